// Round, bubbly lettering drawn as strokes: each character is a few centre lines that are stroked
// with a thick round pen, which gives the soft, toy-like letters of the title and the prompt.
#pragma once

#include <string>
#include <vector>

#include "raster.h"

namespace nepi_data {

struct Lettering {
  std::vector<std::vector<Vec2>> lines;  // centre lines in pixels
  float width = 0;                       // advance of the whole text, pen included
};

// Lays out `text` (the characters A C E I K L N O P R S T e s t ' ! and space) with the top of
// the capitals at `top`, cap height `cap` pixels and a pen of half width `pen`, starting at
// `left`. `tracking` adds pixels between characters.
Lettering SetText(const std::string& text, float left, float top, float cap, float pen,
                  float tracking);

}  // namespace nepi_data
