// DXT1-DXT5 files with pixels worked out by hand, for the decoder, the software graphs and the
// hardware graphs: a 4 x 4 file of one block whose sixteen pixels all differ, and an 8 x 8 file of
// four solid blocks (placement, the DXT1 three-color rule, the four-color rule of the others).
//
// Endpoints: 0xFAA0 (red 31, green 21, blue 0: 255, 85, 0), 0x000A (blue 10: 0, 0, 82) and 0x5540
// (red 10, green 42: 82, 170, 0). Their channels widen to the same 8 bits whether by
// v * 255 / max or by repeating the top bits, and the DXT1 midpoint below has even sums, so a
// decoder on the graphics device, which may round differently, must give exactly these values.
// Pair A, color0 = 0xFAA0 > color1 = 0x000A: code 2 = (170, 56, 27), code 3 = (85, 28, 54).
// Pair B, color0 = 0x000A <= color1 = 0x5540: four colors code 2 = (27, 56, 54), code 3 =
// (54, 113, 27); DXT1 three colors: code 2 the midpoint (41, 85, 41), code 3 transparent black.
// DXT2 and DXT4 hold colors times alpha; each channel decodes to min(255, c * 255 / alpha), and
// alpha 0 to black.
#pragma once

#include <cstdint>
#include <string>

#include "image/fixtures.h"

namespace temlo::test {

struct DxtCase {
  const char* name;
  int kind;                // 1..5
  uint32_t four_small[16];  // the 4 x 4 file, row by row, 0xAARRGGBB
  uint32_t four_big[4];     // the 8 x 8 file: its blocks top-left, top-right, bottom-left, bottom-right
};

// 4 x 4: the code of the pixel in row r, column c is (c + r) & 3. DXT2/DXT3 alpha of pixel i
// (row by row) is the nibble i, times 17. DXT4/DXT5 alpha: a0 = 255 > a1 = 0, code i & 7 gives
// 255, 0, 218, 182, 145, 109, 72, 36.
// 8 x 8: block b (0..3) is all code b; blocks 0 and 1 have pair A, blocks 2 and 3 pair B. DXT2/DXT3 nibbles 15, 8, 4, 0 (alpha 255, 136, 68, 0). DXT4/DXT5:
// a0 = 40 <= a1 = 200 (the six-value rule: 40, 200, 72, 104, 136, 168, 0, 255), codes 7, 6, 4, 2
// (alpha 255, 0, 136, 72).
inline const DxtCase kDxtCases[] = {
    {"DXT1", 1,
     {0xFFFF5500, 0xFF000052, 0xFFAA381B, 0xFF551C36, 0xFF000052, 0xFFAA381B, 0xFF551C36, 0xFFFF5500,
      0xFFAA381B, 0xFF551C36, 0xFFFF5500, 0xFF000052, 0xFF551C36, 0xFFFF5500, 0xFF000052, 0xFFAA381B},
     {0xFFFF5500, 0xFF000052, 0xFF295529, 0x00000000}},
    {"DXT2", 2,
     {0x00000000, 0x110000FF, 0x22FFFFCA, 0x33FF8CFF, 0x440000FF, 0x55FFA851, 0x66D44687, 0x77FFB600,
      0x88FF6932, 0x998D2E5A, 0xAAFF7F00, 0xBB00006F, 0xCC6A2343, 0xDDFF6200, 0xEE000057, 0xFFAA381B},
     {0xFFFF5500, 0x88000099, 0x4465D2CA, 0x00000000}},
    {"DXT3", 3,
     {0x00FF5500, 0x11000052, 0x22AA381B, 0x33551C36, 0x44000052, 0x55AA381B, 0x66551C36, 0x77FF5500,
      0x88AA381B, 0x99551C36, 0xAAFF5500, 0xBB000052, 0xCC551C36, 0xDDFF5500, 0xEE000052, 0xFFAA381B},
     {0xFFFF5500, 0x88000052, 0x441B3836, 0x0036711B}},
    {"DXT4", 4,
     {0xFFFF5500, 0x00000000, 0xDAC6411F, 0xB677274B, 0x91000090, 0x6DFF833F, 0x48FF63BF, 0x24FFFF00,
      0xFFAA381B, 0x00000000, 0xDAFF6300, 0xB6000072, 0x9195315E, 0x6DFFC600, 0x480000FF, 0x24FFFFBF},
     {0xFFFF5500, 0x00000000, 0x88326965, 0x48BFFF5F}},
    {"DXT5", 5,
     {0xFFFF5500, 0x00000052, 0xDAAA381B, 0xB6551C36, 0x91000052, 0x6DAA381B, 0x48551C36, 0x24FF5500,
      0xFFAA381B, 0x00551C36, 0xDAFF5500, 0xB6000052, 0x91551C36, 0x6DFF5500, 0x48000052, 0x24AA381B},
     {0xFFFF5500, 0x00000052, 0x881B3836, 0x4836711B}},
};

// One block: the alpha half (DXT2-DXT5) and the color half.
inline std::string DxtBlock(int kind, const std::string& alpha_half, bool pair_b,
                            const std::string& codes) {
  std::string color;
  Put16(color, pair_b ? 0x000A : 0xFAA0);
  Put16(color, pair_b ? 0x5540 : 0x000A);
  return (kind == 1 ? "" : alpha_half) + color + codes;
}

// A DXT4/DXT5 alpha half: the two endpoints and sixteen 3-bit codes.
inline std::string DxtAlphaCodes(unsigned a0, unsigned a1, const int (&codes)[16]) {
  std::string s;
  Put8(s, a0);
  Put8(s, a1);
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint64_t>(codes[i]) << (3 * i);
  for (int i = 0; i < 6; ++i) Put8(s, static_cast<unsigned>(bits >> (8 * i)));
  return s;
}

inline std::string DxtSmallBlocks(int kind) {
  std::string alpha;
  if (kind == 2 || kind == 3) {
    alpha = Bytes({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE});
  } else {
    alpha = DxtAlphaCodes(255, 0, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7});
  }
  return DxtBlock(kind, alpha, false, Bytes({0xE4, 0x39, 0x4E, 0x93}));
}

inline std::string DxtBigBlocks(int kind) {
  const int nibbles[4] = {15, 8, 4, 0}, alpha_codes[4] = {7, 6, 4, 2};
  std::string s;
  for (int b = 0; b < 4; ++b) {
    std::string alpha;
    if (kind == 2 || kind == 3) {
      alpha = std::string(8, static_cast<char>(nibbles[b] * 0x11));
    } else {
      int codes[16];
      for (int& c : codes) c = alpha_codes[b];
      alpha = DxtAlphaCodes(40, 200, codes);
    }
    s += DxtBlock(kind, alpha, b >= 2, std::string(4, static_cast<char>(b * 0x55)));
  }
  return s;
}

// The DDS file of a case: 4 x 4 (small) or 8 x 8.
inline std::string DxtFile(const DxtCase& c, bool small) {
  DdsFields f;
  f.width = f.height = small ? 4 : 8;
  f.pf_flags = 0x4;
  f.four_cc = FourCc(c.name);
  return MakeDds(f, small ? DxtSmallBlocks(c.kind) : DxtBigBlocks(c.kind));
}

// The expected pixel (x, y) of a case's file.
inline uint32_t DxtExpected(const DxtCase& c, bool small, int x, int y) {
  return small ? c.four_small[y * 4 + x] : c.four_big[(y / 4) * 2 + x / 4];
}

}  // namespace temlo::test
