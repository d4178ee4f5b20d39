// Pixel layouts, image records and the packing of colors into pixels.
#include "engine/image/color_format.h"

#include <cstring>

#include "engine/core/alloc.h"

namespace temlo {
namespace {

// Lowest set bit and the run of set bits from there; a zero mask gives 0 and 0.
void MaskShape(uint32_t mask, uint8_t* shift, uint8_t* width) {
  *shift = 0;
  *width = 0;
  // A zero mask returns here because the first loop would never end on it. For example, 0x7E0
  // gives shift 5 and width 6.
  if (mask == 0) return;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++*shift;
  }
  while (mask & 1u) {
    mask >>= 1;
    ++*width;
  }
}

// A 0..255 channel reduced to `width` bits, keeping its top bits (widths above 8 scale up).
uint32_t Narrow(int v, int width) {
  // For example, 200 in a 5-bit channel is 200 >> 3 = 25. A width of 0 shifts all eight bits out
  // and gives 0.
  uint32_t u = static_cast<uint32_t>(v) & 0xFF;
  return width <= 8 ? u >> (8 - width) : u << (width - 8);
}

// 32 is handled apart because shifting a 32-bit 1 by 32 is undefined; 24 gives 0xFFFFFF.
uint32_t LowBits(int bit_depth) { return bit_depth >= 32 ? 0xFFFFFFFFu : (1u << bit_depth) - 1u; }

// Fills an 8-bit 0x00RRGGBB layout with no alpha and ordinary pixels; callers set the depth, byte
// count and spare fields around it.
void SetChannels8(ColorFormat* f) {
  f->red_width = f->green_width = f->blue_width = 8;
  f->red_shift = 16;
  f->green_shift = 8;
  f->blue_shift = 0;
  f->red_mask = 0xFF0000;
  f->green_mask = 0xFF00;
  f->blue_mask = 0xFF;
  f->alpha_width = 0;
  f->alpha_shift = 0;
  f->alpha_mask = 0;
  f->block_format = 0;
}

}  // namespace

void MakeColorFormat(ColorFormat* f, int bit_depth, uint32_t red_mask, uint32_t green_mask,
                     uint32_t blue_mask, uint32_t alpha_mask) {
  // The byte count truncates, so depths below 8 give 0. The spare mask is every pixel bit no
  // channel covers: depth 16 with 5-6-5 masks leaves 0.
  f->bit_depth = static_cast<uint16_t>(bit_depth);
  f->pixel_bytes = static_cast<uint16_t>(bit_depth / 8);
  f->block_format = 0;
  f->red_mask = red_mask;
  f->green_mask = green_mask;
  f->blue_mask = blue_mask;
  f->alpha_mask = alpha_mask;
  f->spare_mask = LowBits(bit_depth) & ~(red_mask | green_mask | blue_mask | alpha_mask);
  MaskShape(red_mask, &f->red_shift, &f->red_width);
  MaskShape(green_mask, &f->green_shift, &f->green_width);
  MaskShape(blue_mask, &f->blue_shift, &f->blue_width);
  MaskShape(alpha_mask, &f->alpha_shift, &f->alpha_width);
  MaskShape(f->spare_mask, &f->spare_shift, &f->spare_width);
}

void FixSpareMask(ColorFormat* f) {
  // When the widths fill the pixel nothing is spare; otherwise the mask is rebuilt, while the
  // spare shift and width stay as they were.
  if (f->red_width + f->green_width + f->blue_width + f->alpha_width == f->bit_depth)
    f->spare_mask = 0;
  else
    f->spare_mask =
        LowBits(f->bit_depth) & ~(f->red_mask | f->green_mask | f->blue_mask | f->alpha_mask);
}

void MakePaletteFormat(ColorFormat* f) {
  f->bit_depth = 8;
  f->pixel_bytes = 1;
  SetChannels8(f);
  // The channel masks describe palette entries read as 0x00RRGGBB, so their top byte is the spare
  // part.
  f->spare_mask = 0xFF000000;
}

void MakeGrayPaletteFormat(ColorFormat* f) {
  MakePaletteFormat(f);
  for (int i = 0; i < 256; ++i) {
    uint8_t v = static_cast<uint8_t>(i);
    f->palette[i] = PaletteEntry{v, v, v, 0};
  }
}

void MakeXRGB8Format(ColorFormat* f) {
  f->bit_depth = 32;
  f->pixel_bytes = 4;
  SetChannels8(f);
  f->spare_mask = 0xFF000000;
  f->spare_shift = 24;
  f->spare_width = 8;
}

void MakeARGB8Format(ColorFormat* f) {
  f->bit_depth = 32;
  f->pixel_bytes = 4;
  SetChannels8(f);
  f->alpha_width = 8;
  f->alpha_shift = 24;
  f->alpha_mask = 0xFF000000;
  f->spare_mask = 0;
}

void MakeRGB24Format(ColorFormat* f) {
  f->bit_depth = 24;
  f->pixel_bytes = 3;
  SetChannels8(f);
  f->spare_mask = 0;
}

int CreateStandardImage(int width, int height, const ColorFormat* format, StandardImage* image) {
  image->format = *format;
  image->width = width;
  image->height = height;
  image->mip_levels = 0;
  image->pixels = nullptr;
  if (width < 0 || height < 0) return -1;
  // Rows are padded to a multiple of 4 bytes, so 5 pixels of 3 bytes take 16. The 64-bit sums keep
  // large sizes from overflowing before the check.
  int64_t pitch = ((static_cast<int64_t>(width) * format->pixel_bytes + 3) / 4) * 4;
  int64_t bytes = pitch * height;
  if (pitch > INT32_MAX || bytes > INT32_MAX) return -1;
  image->pitch = static_cast<int>(pitch);
  image->pixels = static_cast<unsigned char*>(TEMLO_ALLOC(static_cast<size_t>(bytes)));
  return image->pixels ? 0 : -1;
}

int CreateARGB8Image(int width, int height, StandardImage* image) {
  ColorFormat f{};
  MakeARGB8Format(&f);
  return CreateStandardImage(width, height, &f, image);
}

int CreateXRGB8Image(int width, int height, StandardImage* image) {
  ColorFormat f{};
  MakeXRGB8Format(&f);
  return CreateStandardImage(width, height, &f, image);
}

int ReleaseStandardImage(StandardImage* image) {
  if (image->pixels) TEMLO_FREE(image->pixels);
  // Zeroing the whole record, format included, leaves pixels null, so a second release frees
  // nothing.
  std::memset(image, 0, sizeof *image);
  return 0;
}

uint32_t ColorToPixel(const ColorFormat* f, int r, int g, int b, int a) {
  // Palette formats return the entry nearest in squared RGB distance, with alpha ignored. The
  // strict compare gives ties to the lowest index, and the starting best exceeds 3 x 255 x 255.
  if (f->pixel_bytes == 1) {
    int best = 0xFFFFFF;
    uint32_t index = 0;
    for (int i = 0; i < 256; ++i) {
      const PaletteEntry& e = f->palette[i];
      int d = (e.blue - b) * (e.blue - b) + (e.green - g) * (e.green - g) + (e.red - r) * (e.red - r);
      if (d < best) {
        best = d;
        index = static_cast<uint32_t>(i);
      }
    }
    return index;
  }
  // The spare mask is added so that bits in no channel come out set: XRGB8 with r 1, g 2, b 3
  // gives 0xFF010203.
  uint32_t p = (Narrow(b, f->blue_width) << f->blue_shift) +
               (Narrow(g, f->green_width) << f->green_shift) +
               (Narrow(r, f->red_width) << f->red_shift) + f->spare_mask;
  if (f->alpha_width) p += Narrow(a, f->alpha_width) << f->alpha_shift;
  return p;
}

void PixelToColor(const ColorFormat* f, uint32_t pixel, int* r, int* g, int* b, int* a) {
  auto channel = [pixel](uint32_t mask, int shift, int width) -> int {
    if (width == 0) return 0;
    uint32_t max = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    // The channel maximum maps to 255, truncating: 16 in a 5-bit channel gives 16 x 255 / 31 =
    // 131. The 64-bit product covers 32-bit widths.
    return static_cast<int>(static_cast<uint64_t>((pixel & mask) >> shift) * 255 / max);
  };
  if (r) *r = channel(f->red_mask, f->red_shift, f->red_width);
  if (g) *g = channel(f->green_mask, f->green_shift, f->green_width);
  if (b) *b = channel(f->blue_mask, f->blue_shift, f->blue_width);
  if (a) *a = channel(f->alpha_mask, f->alpha_shift, f->alpha_width);
}

}  // namespace temlo
