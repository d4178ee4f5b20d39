// Operations on whole images and on single pixels of an image: clearing, pixel access, mirroring
// and halving (mip levels).
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/image/color_format.h"
#include "engine/image/pixel_io.h"

namespace temlo {
namespace {

bool Inside(const StandardImage* image, int x, int y) {
  return image->pixels && x >= 0 && y >= 0 && x < image->width && y < image->height;
}

unsigned char* PixelAddress(const StandardImage* image, int x, int y) {
  return image->pixels + static_cast<ptrdiff_t>(y) * image->pitch +
         static_cast<ptrdiff_t>(x) * image->format.pixel_bytes;
}

// A raw channel value moved so that its top bit is bit 7 (channels wider than 8 bits lose their
// low bits).
uint32_t AlignToByte(uint32_t raw, int width) {
  return width <= 8 ? raw << (8 - width) : raw >> (width - 8);
}

}  // namespace

int ClearImageRect(StandardImage* image, int x, int y, int width, int height) {
  const int bytes = image->format.pixel_bytes;
  for (int row = 0; row < height; ++row)
    std::memset(PixelAddress(image, x, y + row), 0, static_cast<size_t>(width) * bytes);
  return 0;
}

int SetImagePixel(StandardImage* image, int x, int y, int r, int g, int b, int a) {
  if (ExpandBlockCompressed(image) != 0) return -1;
  if (!Inside(image, x, y)) return -1;
  WritePixelValue(PixelAddress(image, x, y), image->format.pixel_bytes,
                  ColorToPixel(&image->format, r, g, b, a));
  return 0;
}

int GetImagePixel(StandardImage* image, int x, int y, int* r, int* g, int* b, int* a) {
  if (ExpandBlockCompressed(image) != 0) return -1;
  if (!Inside(image, x, y)) return -1;
  const ColorFormat& f = image->format;
  uint32_t value = ReadPixelValue(PixelAddress(image, x, y), f.pixel_bytes);
  if (f.pixel_bytes == 1) {
    const PaletteEntry& e = f.palette[value];
    if (r) *r = e.red;
    if (g) *g = e.green;
    if (b) *b = e.blue;
    if (a) *a = e.extra;
    return 0;
  }
  PixelToColor(&f, value, r, g, b, a);
  return 0;
}

uint32_t GetImagePixelPacked(const StandardImage* image, int x, int y) {
  // Block data has no addressable pixels until it is expanded, which a const image cannot be.
  if (!Inside(image, x, y) || image->format.block_format != 0) return 0;
  const ColorFormat& f = image->format;
  uint32_t v = ReadPixelValue(PixelAddress(image, x, y), f.pixel_bytes);
  if (f.pixel_bytes == 1) return PaletteValue(f.palette[v]);
  uint32_t packed = AlignToByte((v & f.blue_mask) >> f.blue_shift, f.blue_width) |
                    AlignToByte((v & f.green_mask) >> f.green_shift, f.green_width) << 8 |
                    AlignToByte((v & f.red_mask) >> f.red_shift, f.red_width) << 16;
  if (f.alpha_width) packed |= AlignToByte((v & f.alpha_mask) >> f.alpha_shift, f.alpha_width) << 24;
  return packed;
}

int MirrorImage(StandardImage* image) {
  if (image->width == 0 || image->height == 0) return -1;
  // Block data would be reversed as if it were pixels (and its rows have no pitch): expand first.
  if (ExpandBlockCompressed(image) != 0 || !image->pixels) return -1;
  const int bytes = image->format.pixel_bytes;
  if (bytes < 1 || bytes > 4) return -1;
  for (int y = 0; y < image->height; ++y) {
    unsigned char* left = PixelAddress(image, 0, y);
    unsigned char* right = PixelAddress(image, image->width - 1, y);
    while (left < right) {
      unsigned char t[4];
      std::memcpy(t, left, bytes);
      std::memcpy(left, right, bytes);
      std::memcpy(right, t, bytes);
      left += bytes;
      right -= bytes;
    }
  }
  return 0;
}

int HalveImage(const ColorFormat* f, void* dst, int dst_pitch, const void* src, int src_pitch,
               int width, int height) {
  if ((width != 1 && width % 2 != 0) || (height != 1 && height % 2 != 0)) return -1;
  if (f->bit_depth != 16 && f->bit_depth != 32) return 0;
  const int bytes = f->bit_depth / 8;
  const int step_x = width == 1 ? 0 : 1;   // second source column, if there is one
  const int step_y = height == 1 ? 0 : 1;  // second source row, if there is one
  // With one column or row the same pixels are read twice, so dividing the four by 4 gives the
  // average of two (or the pixel itself) with the same rounding.
  const uint32_t masks[4] = {f->red_mask, f->green_mask, f->blue_mask, f->alpha_mask};
  const int shifts[4] = {f->red_shift, f->green_shift, f->blue_shift, f->alpha_shift};
  const int out_w = std::max(1, width / 2), out_h = std::max(1, height / 2);
  const auto* s = static_cast<const unsigned char*>(src);
  auto* d = static_cast<unsigned char*>(dst);
  for (int y = 0; y < out_h; ++y) {
    const unsigned char* row0 = s + static_cast<ptrdiff_t>(y) * 2 * src_pitch;
    const unsigned char* row1 = row0 + step_y * src_pitch;
    unsigned char* out = d + static_cast<ptrdiff_t>(y) * dst_pitch;
    for (int x = 0; x < out_w; ++x) {
      const int x0 = x * 2 * bytes, x1 = x0 + step_x * bytes;
      const uint32_t p[4] = {ReadPixelValue(row0 + x0, bytes), ReadPixelValue(row0 + x1, bytes),
                             ReadPixelValue(row1 + x0, bytes), ReadPixelValue(row1 + x1, bytes)};
      uint32_t value = 0;
      for (int c = 0; c < 4; ++c) {
        if (!masks[c]) continue;
        // Channels are added at their raw value (64-bit: a channel may be 32 bits wide).
        uint64_t sum = 0;
        for (int i = 0; i < 4; ++i) sum += (p[i] & masks[c]) >> shifts[c];
        value |= static_cast<uint32_t>(sum / 4 << shifts[c]) & masks[c];
      }
      WritePixelValue(out + x * bytes, bytes, value);
    }
  }
  return 0;
}

}  // namespace temlo
