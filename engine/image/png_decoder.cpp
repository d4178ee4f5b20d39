// PNG decoder, through the installed libpng.
//
// Transformations: 16-bit channels stripped to 8 bits, sub-byte pixels unpacked to one byte
// each, palette / low-depth gray / transparency chunk expanded only where needed, color channels
// in blue-green-red order. Results: 8-bit palette, 24-bit blue-green-red, 32-bit ARGB, 8-bit gray
// palette, or gray with a second byte holding its alpha. Rows are read straight into the
// engine-allocated pixel block.
//
// libpng reports errors by jumping back to the setjmp point, so the function that sets it holds
// nothing that needs a destructor; what it allocates sits in a plain record freed by its caller.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "engine/core/log.h"
#include "engine/image/decoder_util.h"
#include "engine/image/image_decode.h"

namespace temlo {
namespace {

struct PngSource {
  DataStream* stream;
  int64_t left;  // bytes from the set-up position to the end
};

// What the decoding allocated, and what it found out.
struct PngResult {
  unsigned char* pixels;
  png_bytep* rows;
  png_uint_32 width, height;
  size_t row_bytes;
  int channels, color_type;
};

void ReadData(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (static_cast<int64_t>(n) > src->left || !ReadExact(src->stream, out, n))
    png_error(png, "Read Error");
  src->left -= static_cast<int64_t>(n);
}

void ReportError(png_structp png, png_const_charp message) {
  DebugOutput(std::string("PNG: ") + message + "\n");
  png_longjmp(png, 1);
}

void ReportWarning(png_structp, png_const_charp message) {
  DebugOutput(std::string("PNG warning: ") + message + "\n");
}

// Reads the whole image into result->pixels; false after a library error.
bool ReadImage(png_structp png, png_infop info, PngResult* result) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_sig_bytes(png, 0);
  png_set_user_limits(png, kMaxImageDimension, kMaxImageDimension);
  png_read_info(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  const int color_type = png_get_color_type(png, info);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_strip_16(png);
  png_set_packing(png);
  png_set_packswap(png);
  if ((color_type == PNG_COLOR_TYPE_GRAY && bit_depth <= 8) || transparency) png_set_expand(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  result->width = png_get_image_width(png, info);
  result->height = png_get_image_height(png, info);
  result->row_bytes = png_get_rowbytes(png, info);
  result->channels = png_get_channels(png, info);
  result->color_type = png_get_color_type(png, info);
  size_t bytes, row_table;
  if (!DimensionsOk(result->width, result->height) ||
      !ImageBytes(static_cast<int64_t>(result->row_bytes), result->height, 1, &bytes) ||
      !ImageBytes(result->height, sizeof(png_bytep), 1, &row_table))
    return false;
  result->pixels = static_cast<unsigned char*>(TEMLO_ALLOC(bytes));
  result->rows = static_cast<png_bytep*>(TEMLO_ALLOC(row_table));
  if (!result->pixels || !result->rows) return false;
  for (png_uint_32 y = 0; y < result->height; ++y)
    result->rows[y] = result->pixels + y * result->row_bytes;
  png_read_image(png, result->rows);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

int DecodePng(DataStream* s, StandardImage* image) {
  unsigned char signature[8];
  if (!ReadExact(s, signature, sizeof signature) || png_sig_cmp(signature, 0, sizeof signature))
    return -1;
  int64_t size;
  if (!StreamSize(s, &size)) return -1;
  PngSource source{s, size};

  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ReportError, ReportWarning);
  if (!png) return -1;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return -1;
  }
  png_set_read_fn(png, &source, ReadData);
  PngResult r{};
  const bool ok = ReadImage(png, info, &r);
  if (r.rows) TEMLO_FREE(r.rows);
  if (!ok) {
    if (r.pixels) TEMLO_FREE(r.pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }

  ColorFormat& f = image->format;
  if (r.color_type == PNG_COLOR_TYPE_PALETTE) {
    MakePaletteFormat(&f);
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) == PNG_INFO_PLTE) {
      for (int i = 0; i < count && i < 256; ++i)
        f.palette[i] = PaletteEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
    }
  } else if (r.color_type & PNG_COLOR_MASK_COLOR) {
    MakeRGB24Format(&f);
    if (r.channels == 4) MakeARGB8Format(&f);
  } else if (r.row_bytes < 2 * static_cast<size_t>(r.width)) {
    MakeGrayPaletteFormat(&f);
  } else {
    // Gray with alpha keeps its alpha rather than leaving the second byte unused, so that its
    // transparency is not lost: the gray byte is every color channel, the second byte the alpha.
    MakeColorFormat(&f, 16, 0xFF, 0xFF, 0xFF, 0xFF00);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  image->width = static_cast<int>(r.width);
  image->height = static_cast<int>(r.height);
  image->pitch = static_cast<int>(r.row_bytes);
  image->pixels = r.pixels;
  return 0;
}

}  // namespace temlo
