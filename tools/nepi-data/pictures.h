// The game's pictures. Each writer draws one picture and saves it (and its "_a" companion where
// it has one) into the folder `dir`; false when a file could not be written.
#pragma once

#include <string>

namespace nepi_data {

// The color the game makes transparent, (0, 128, 128).
constexpr unsigned kKeyColor = 0x008080;

bool MakePointer(const std::string& dir);     // mouse.png (+ mouse_a.png), 32 x 32
bool MakeTarget(const std::string& dir);      // nepi.png, 32 x 32, on the transparent color
bool MakeLogo(const std::string& dir);        // logo.png, 352 x 224, for a black screen
bool MakePrompt(const std::string& dir);      // starnepi.png, 96 x 32, for a black screen
bool MakeBackground(const std::string& dir);  // gamen.png, 640 x 480
bool MakeScratches(const std::string& dir);   // kizu0.png .. kizu10.png (+ "_a"), 640 x 480

}  // namespace nepi_data
