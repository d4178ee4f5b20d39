// PNG encoding: each row converted to 8-bit R, G, B with TransferPixels and handed to libpng.
//
// libpng reports errors by jumping back to the setjmp point, so the function that sets it holds
// nothing that needs a destructor.
#include "engine/image/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstddef>

#include "engine/core/alloc.h"
#include "engine/file/safe_write.h"
#include "engine/image/pixel_transfer.h"

namespace temlo {
namespace {

void ReportError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ReportWarning(png_structp, png_const_charp) {}

// Writes the rows; false after a library error.
bool WriteRows(png_structp png, png_infop info, FILE* file, const unsigned char* pixels, int width,
               int height, int pitch, const ColorFormat* format, unsigned char* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Bytes R, G, B in memory order.
  ColorFormat rgb{};
  MakeColorFormat(&rgb, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
  for (int y = 0; y < height; ++y) {
    TransferPixels(row, width * 3, &rgb, pixels + static_cast<ptrdiff_t>(y) * pitch, pitch, format,
                   nullptr, 0, nullptr, 0, 0, PixelRect{0, 0, width, 1});
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

int SavePngFile(const char* native_path, const void* pixels, int width, int height, int pitch,
                const ColorFormat* format) {
  if (!native_path || !pixels || !format || width <= 0 || height <= 0 ||
      width > PNG_USER_WIDTH_MAX || height > PNG_USER_HEIGHT_MAX || format->block_format != 0 ||
      format->pixel_bytes < 2 || format->pixel_bytes > 4)
    return -1;
  auto* row = static_cast<unsigned char*>(TEMLO_ALLOC(static_cast<size_t>(width) * 3));
  if (!row) return -1;
  // The picture replaces a file of the same name only once it is whole on the disk: a write cut
  // short leaves the file there as it was.
  SafeFileWriter file;
  png_structp png = file.Open(native_path) ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                                                     ReportError, ReportWarning)
                                           : nullptr;
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool written = info && WriteRows(png, info, file.stream(),
                                         static_cast<const unsigned char*>(pixels), width, height,
                                         pitch, format, row);
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  TEMLO_FREE(row);
  return written && file.Commit() ? 0 : -1;
}

}  // namespace temlo
