// PNG encoding, through the installed libpng: pixels of any 16-, 24- or 32-bit ColorFormat written
// as an 8-bit RGB PNG file (no alpha), for screenshots and captured frames.
#pragma once

#include "engine/image/color_format.h"

namespace temlo {

// Writes width x height pixels (rows `pitch` bytes apart, top row first) to the file at
// native_path (a path the operating system opens as it is), replacing a file there only once the
// new one is whole on the disk. 0, or -1 when the file cannot be written (a file there before is
// left as it was, nothing partly written stays).
int SavePngFile(const char* native_path, const void* pixels, int width, int height, int pitch,
                const ColorFormat* format);

}  // namespace temlo
