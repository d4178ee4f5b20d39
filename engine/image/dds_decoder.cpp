// DDS decoder: DXT1-DXT5 block data (kept as blocks, expanded on demand), the numbered formats of
// the four-character code field, and layouts given by channel masks (one-byte layouts as a palette
// of their 256 values); with their mip levels.
//
// A first level larger than the data makes the file refused; further levels that the data does
// not hold are dropped (the level count is lowered to what is there).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/image/decoder_util.h"
#include "engine/image/image_decode.h"

namespace temlo {
namespace {

constexpr int kDescriptionSize = 124;
constexpr uint32_t kPitchFlag = 0x8;
constexpr uint32_t kMipCountFlag = 0x20000;
constexpr uint32_t kMipCaps = 0x400008;  // complex | mip map
constexpr uint32_t kAlphaPixels = 0x1;
constexpr uint32_t kFourCcFlag = 0x4;
constexpr uint32_t kRgbFlag = 0x40;

struct NumberedFormat {
  uint32_t number;
  int depth;
  uint32_t r, g, b, a;
};
constexpr NumberedFormat kNumberedFormats[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {23, 16, 0xF800, 0x7E0, 0x1F, 0},
    {24, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {27, 8, 0xE0, 0x1C, 0x3, 0},
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {30, 16, 0xF00, 0xF0, 0xF, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
};

uint32_t FourCc(const char* s) { return Le32(reinterpret_cast<const unsigned char*>(s)); }

// Channel masks from a file must each be one run of bits inside the pixel, and must not overlap:
// everything that reads pixels takes a channel as (pixel & mask) >> shift of `width` bits.
bool MasksUsable(const uint32_t (&masks)[4], uint32_t bit_count) {
  uint32_t seen = 0;
  for (uint32_t m : masks) {
    if (m == 0) continue;
    const uint32_t run = m >> __builtin_ctz(m);
    if ((run & (run + 1)) != 0 || (seen & m) != 0) return false;
    if (bit_count < 32 && (m >> bit_count) != 0) return false;
    seen |= m;
  }
  return true;
}

// One-byte pixels are palette indices wherever images are read, so a one-byte layout of channel
// masks (3-3-2 and the like) becomes a palette of its 256 values, each entry holding that value's
// channels widened to 8 bits. A palette has no alpha: an alpha mask of such a layout is dropped.
void MakeMaskPalette(ColorFormat* format) {
  ColorFormat palette{};
  MakePaletteFormat(&palette);
  for (uint32_t v = 0; v < 256; ++v) {
    int r, g, b;
    PixelToColor(format, v, &r, &g, &b, nullptr);
    palette.palette[v] = PaletteEntry{static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                      static_cast<uint8_t>(r), 0};
  }
  *format = palette;
}

}  // namespace

int DecodeDds(DataStream* s, StandardImage* image) {
  int64_t size;
  if (!StreamSize(s, &size)) return -1;
  unsigned char magic[4];
  if (!ReadExact(s, magic, 4) || std::memcmp(magic, "DDS", 3) != 0) return -1;
  unsigned char d[kDescriptionSize];
  if (!ReadExact(s, d, sizeof d)) return -1;
  const uint32_t flags = Le32(d + 4), height = Le32(d + 8), width = Le32(d + 12);
  const uint32_t file_pitch = Le32(d + 16), mip_count = Le32(d + 24);
  const uint32_t pf_flags = Le32(d + 76), four_cc = Le32(d + 80), bit_count = Le32(d + 84);
  const uint32_t masks[4] = {Le32(d + 88), Le32(d + 92), Le32(d + 96), Le32(d + 100)};
  const uint32_t caps = Le32(d + 104);
  if (!DimensionsOk(width, height)) return -1;

  ColorFormat format{};
  int block_bytes = 0;  // 0 for ordinary pixels
  const bool dxt = (four_cc & 0xFFFFFF) == (FourCc("DXT1") & 0xFFFFFF) &&
                   four_cc >= FourCc("DXT1") && four_cc <= FourCc("DXT5");
  if ((pf_flags & kFourCcFlag) && dxt) {
    // The digit is the code's last character, its top byte.
    const int kind = static_cast<int>(four_cc >> 24) - '0';
    MakeColorFormat(&format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    format.bit_depth = kind == 1 ? 4 : 8;
    format.block_format = kind;
    block_bytes = kind == 1 ? 8 : 16;
  } else if (pf_flags == kFourCcFlag) {
    const NumberedFormat* row = std::find_if(std::begin(kNumberedFormats), std::end(kNumberedFormats),
                                             [&](const NumberedFormat& f) { return f.number == four_cc; });
    if (row == std::end(kNumberedFormats)) return -1;
    MakeColorFormat(&format, row->depth, row->r, row->g, row->b, row->a);
  } else if (!(pf_flags & kFourCcFlag)) {
    if (bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32) return -1;
    // An RGB layout without alpha pixels is accepted (such files are common) and described by its
    // three color masks alone; its alpha field is not a mask.
    const uint32_t alpha_mask = (pf_flags & kRgbFlag) && !(pf_flags & kAlphaPixels) ? 0 : masks[3];
    const uint32_t used[4] = {masks[0], masks[1], masks[2], alpha_mask};
    if (!MasksUsable(used, bit_count)) return -1;
    MakeColorFormat(&format, static_cast<int>(bit_count), masks[0], masks[1], masks[2], alpha_mask);
  } else {
    return -1;
  }
  if (format.pixel_bytes == 1) MakeMaskPalette(&format);

  // The level count, capped at the levels a chain down to one pixel can have.
  int levels = 0;
  if ((flags & kMipCountFlag) && (caps & kMipCaps) == kMipCaps) {
    int most = 1;
    for (uint32_t m = std::max(width, height); m > 1; m >>= 1) ++most;
    levels = static_cast<int>(std::min<uint32_t>(mip_count, static_cast<uint32_t>(most)));
  }

  // Level sizes: blocks of the first level, each further level a quarter (at least one block);
  // or pitch x height, each further level a quarter.
  int64_t pitch = 0, first = 0;
  if (block_bytes) {
    first = int64_t{width / 4} * (height / 4) * block_bytes;
  } else {
    const int64_t row_bytes = int64_t{width} * format.pixel_bytes;
    pitch = (flags & kPitchFlag) && file_pitch != 0 ? file_pitch : row_bytes;
    // Rows shorter than their pixels would make every later reader run past them.
    if (pitch < row_bytes) return -1;
    size_t bytes;
    if (!ImageBytes(pitch, height, 1, &bytes)) return -1;
    first = static_cast<int64_t>(bytes);
  }
  const int64_t available = size - 4 - kDescriptionSize;
  if (first > available || first > kMaxImageBytes) return -1;
  int64_t total = first, level_size = first;
  int kept = 1;
  for (; kept < levels; ++kept) {
    level_size = block_bytes ? std::max<int64_t>(block_bytes, level_size / 4) : level_size / 4;
    if (total + level_size > available) break;
    total += level_size;
  }
  if (levels > 0) levels = kept;

  EngineBlock data;
  if (!data.Allocate(static_cast<size_t>(total)) ||
      !ReadExact(s, data.get(), static_cast<size_t>(total)))
    return -1;
  image->format = format;
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pitch = static_cast<int>(pitch);
  image->pixels = data.Release();
  image->mip_levels = levels;
  return 0;
}

}  // namespace temlo
