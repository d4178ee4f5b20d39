// Expansion of DXT1-DXT5 block data into 32-bit ARGB pixels.
//
// A block covers 4 x 4 pixels. Its color half is two 5-6-5 endpoints and sixteen 2-bit codes; the
// DXT2/DXT3 alpha half is sixteen 4-bit values, the DXT4/DXT5 alpha half two 8-bit endpoints and
// sixteen 3-bit codes. Pixels of a partial block column or row at the right or bottom edge are not
// covered by any whole block; they come out transparent black.
#include <algorithm>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/image/color_format.h"

namespace temlo {
namespace {

struct Rgba {
  uint32_t r, g, b, a;
};

uint32_t Load16(const unsigned char* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }

Rgba Endpoint(uint32_t c) {
  return Rgba{((c >> 11) & 31) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31, 255};
}

// The four colors of a color half. A DXT1 block with color0 <= color1 has three colors (the third
// is the midpoint) and transparent black as its fourth.
void BlockColors(const unsigned char* block, bool dxt1, Rgba out[4]) {
  const uint32_t c0 = Load16(block), c1 = Load16(block + 2);
  const Rgba a = Endpoint(c0), b = Endpoint(c1);
  out[0] = a;
  out[1] = b;
  if (!dxt1 || c0 > c1) {
    out[2] = Rgba{(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255};
    out[3] = Rgba{(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255};
  } else {
    out[2] = Rgba{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255};
    out[3] = Rgba{0, 0, 0, 0};
  }
}

// The eight alpha values of a DXT4/DXT5 alpha half.
void BlockAlphas(const unsigned char* block, uint32_t out[8]) {
  const uint32_t a0 = block[0], a1 = block[1];
  out[0] = a0;
  out[1] = a1;
  if (a0 > a1) {
    for (uint32_t i = 1; i <= 6; ++i) out[1 + i] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (uint32_t i = 1; i <= 4; ++i) out[1 + i] = ((5 - i) * a0 + i * a1) / 5;
    out[6] = 0;
    out[7] = 255;
  }
}

uint64_t Load48(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 5; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

uint64_t Load64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Decodes one block into 16 ARGB values, row by row.
void DecodeBlock(const unsigned char* block, int kind, uint32_t out[16]) {
  const bool dxt1 = kind == 1;
  const unsigned char* color_half = dxt1 ? block : block + 8;
  Rgba colors[4];
  BlockColors(color_half, dxt1, colors);
  uint32_t codes = Load16(color_half + 4) | Load16(color_half + 6) << 16;
  uint32_t alphas[8];
  if (kind == 4 || kind == 5) BlockAlphas(block, alphas);
  const uint64_t alpha_bits = kind == 2 || kind == 3 ? Load64(block) : Load48(block + 2);
  const bool premultiplied = kind == 2 || kind == 4;
  for (int i = 0; i < 16; ++i) {
    Rgba c = colors[(codes >> (2 * i)) & 3];
    if (kind == 2 || kind == 3) c.a = static_cast<uint32_t>((alpha_bits >> (4 * i)) & 15) * 17;
    if (kind == 4 || kind == 5) c.a = alphas[(alpha_bits >> (3 * i)) & 7];
    if (premultiplied) {
      // Fully transparent pixels carry no color to recover: they become black. A channel larger
      // than its alpha (no product of the two) stops at 255.
      auto unmultiply = [&](uint32_t v) { return c.a ? std::min<uint32_t>(255, v * 255 / c.a) : 0; };
      c.r = unmultiply(c.r);
      c.g = unmultiply(c.g);
      c.b = unmultiply(c.b);
    }
    out[i] = c.a << 24 | c.r << 16 | c.g << 8 | c.b;
  }
}

}  // namespace

int ExpandBlockCompressed(StandardImage* image) {
  const int kind = image->format.block_format;
  if (kind == 0) return 0;
  if (kind < 1 || kind > 5 || image->width < 0 || image->height < 0) return -1;
  if (!image->pixels && image->width >= 4 && image->height >= 4) return -1;
  const size_t pitch = static_cast<size_t>(image->width) * 4;
  auto* pixels = static_cast<unsigned char*>(TEMLO_ALLOC_ZEROED(pitch * image->height));
  if (!pixels) return -1;
  const size_t block_bytes = kind == 1 ? 8 : 16;
  const unsigned char* block = image->pixels;
  for (int by = 0; by < image->height / 4; ++by) {
    for (int bx = 0; bx < image->width / 4; ++bx, block += block_bytes) {
      uint32_t out[16];
      DecodeBlock(block, kind, out);
      for (int row = 0; row < 4; ++row)
        std::memcpy(pixels + (static_cast<size_t>(by) * 4 + row) * pitch + bx * 16, out + row * 4, 16);
    }
  }
  if (image->pixels) TEMLO_FREE(image->pixels);
  image->pixels = pixels;
  image->pitch = static_cast<int>(pitch);
  // Only the first level was expanded, so the level count is cleared rather than kept: the record
  // must not promise level data it no longer has.
  image->mip_levels = 0;
  MakeARGB8Format(&image->format);
  return 0;
}

}  // namespace temlo
