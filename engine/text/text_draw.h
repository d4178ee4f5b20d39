// Text drawing, inside view: a string composed from a font's memory cache and drawn by the render
// device. The public operations (DrawStringToHandle, DrawFormattedText) are in temlo.h.
#pragma once

#include <cstdint>

#include "engine/graphics/software/memimg.h"
#include "engine/text/font.h"

namespace temlo {

// DrawFormattedText's buffer, terminator included: longer text is cut.
constexpr int kFormattedTextSize = 2048;

// Draws `length` bytes of `text` with the font's memory cache into the draw target at (x, y) (the
// top left of the first character's cell) under the current drawing state: color and edge_color
// are pixel values of the target's layout, multiplied by the bright color here. The glyphs of the
// string are composed into a scratch image with coverage in alpha and the render device draws
// it, one picture per plane (the edge first, then the body). Vertical stacks the characters
// downward, one character height apart. Returns the advance of the whole string (its width, or
// its height when vertical), or -1 when a character cannot be cached.
int DrawStringOnDevice(int x, int y, const char* text, int length, uint32_t color, FontEntry* font,
                       uint32_t edge_color, int vertical);

// Where a composed string goes: a target of the size (0 x 0: the string is only measured) and
// pixel family, and what takes each composed plane (a scratch view with coverage in alpha, and
// its place in the target).
struct TextSink {
  int width, height;
  int family;  // kMemImg16 or kMemImg32
  void (*emit)(MEMIMG* view, int x, int y, void* user);
  void* user;
};
// The composition of DrawStringOnDevice, with the drawing left to the sink.
int DrawStringComposed(const TextSink& sink, int x, int y, const char* text, int length,
                       uint32_t color, FontEntry* font, uint32_t edge_color, int vertical);

// The same from the font's texture cache on the hardware device (text_from_texture.cpp); the
// font's textures are ready (GlyphTexturesReady).
int DrawStringFromTexture(int x, int y, const char* text, int length, uint32_t color,
                          FontEntry* font, uint32_t edge_color, int vertical);

// Frees the scratch images (font system shutdown).
void ReleaseTextScratch();

}  // namespace temlo
