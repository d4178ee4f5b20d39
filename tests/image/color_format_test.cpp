// Color formats, color packing, single-pixel access, mirroring, halving and DXT block expansion.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/image/color_format.h"
#include "engine/image/soft_image.h"
#include "fixtures.h"

namespace temlo {
namespace {

// Builds a format of the given bit depth from four channel masks through the fixture; a zero alpha
// mask gives no alpha channel, as the XRGB case below shows with width and shift 0.
ColorFormat Masks(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return test::FormatFromMasks(depth, r, g, b, a);
}

// Each shift is the index of the mask's lowest set bit and each width its bit count: 0x7C00 is
// bits 10 to 14, so shift 10 and width 5. Bits of the depth that no mask covers become the spare
// mask, here bit 15 alone.
TEST(ColorFormat, MakeColorFormatDerivesShiftsWidthsAndSpareBits) {
  const ColorFormat x555 = Masks(16, 0x7C00, 0x3E0, 0x1F, 0);
  EXPECT_EQ(x555.pixel_bytes, 2);
  EXPECT_EQ(x555.red_shift, 10);
  EXPECT_EQ(x555.red_width, 5);
  EXPECT_EQ(x555.spare_mask, 0x8000u);
  EXPECT_EQ(x555.spare_shift, 15);
  EXPECT_EQ(x555.spare_width, 1);

  const ColorFormat xrgb = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
  EXPECT_EQ(xrgb.spare_mask, 0xFF000000u);
  EXPECT_EQ(xrgb.alpha_width, 0);
  EXPECT_EQ(xrgb.alpha_shift, 0);

  // The four masks together fill all 32 bits, so nothing is left for the spare mask.
  const ColorFormat a2r10 = Masks(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000);
  EXPECT_EQ(a2r10.red_shift, 20);
  EXPECT_EQ(a2r10.red_width, 10);
  EXPECT_EQ(a2r10.alpha_shift, 30);
  EXPECT_EQ(a2r10.alpha_width, 2);
  EXPECT_EQ(a2r10.spare_mask, 0u);

  // FixSpareMask works from the masks, not the widths. With green_width wrongly 5, 0xF800 | 0x7E0
  // | 0x1F still makes 0xFFFF, so the spare mask stays 0.
  ColorFormat f = Masks(16, 0xF800, 0x7E0, 0x1F, 0);
  f.green_width = 5;  // widths no longer add up: the spare bits come from the masks
  f.spare_mask = 0;
  FixSpareMask(&f);
  EXPECT_EQ(f.spare_mask, 0u);  // the masks still cover all 16 bits
  f = Masks(16, 0x7C00, 0x3E0, 0x1F, 0);
  f.spare_mask = 0;
  FixSpareMask(&f);
  EXPECT_EQ(f.spare_mask, 0x8000u);
}

TEST(ColorFormat, ConstructorsFillTheirRowsAndTheGrayPalette) {
  ColorFormat f{};
  // The gray palette sets every channel of an entry to its index, so entry 200 reads 200, 200, 200
  // with extra 0.
  MakeGrayPaletteFormat(&f);
  EXPECT_EQ(f.pixel_bytes, 1);
  EXPECT_EQ(f.spare_mask, 0xFF000000u);
  EXPECT_EQ(f.palette[200].red, 200);
  EXPECT_EQ(f.palette[200].blue, 200);
  EXPECT_EQ(f.palette[200].extra, 0);
  // Each constructor on the same format replaces what the previous one set. ARGB8 after the gray
  // palette clears the spare mask, and XRGB8 then moves the top byte from alpha to spare with
  // shift 24.
  MakeARGB8Format(&f);
  EXPECT_EQ(f.alpha_mask, 0xFF000000u);
  EXPECT_EQ(f.spare_mask, 0u);
  MakeXRGB8Format(&f);
  EXPECT_EQ(f.alpha_mask, 0u);
  EXPECT_EQ(f.spare_shift, 24);
  MakeRGB24Format(&f);
  EXPECT_EQ(f.bit_depth, 24);
  EXPECT_EQ(f.pixel_bytes, 3);
}

// Pitch is width times pixel bytes, rounded up to a multiple of 4: 5 x 3 = 15 becomes 16, palette
// 3 becomes 4, ARGB 3 x 4 = 12 stays, and 5-6-5 1 x 2 = 2 becomes 4.
TEST(StandardImage, PitchIsPaddedToFourBytes) {
  struct Case {
    int width;
    ColorFormat format;
    int pitch;
  };
  ColorFormat rgb{}, pal{}, argb{};
  MakeRGB24Format(&rgb);
  MakePaletteFormat(&pal);
  MakeARGB8Format(&argb);
  for (const Case& c : {Case{5, rgb, 16}, Case{3, pal, 4}, Case{4, pal, 4}, Case{3, argb, 12},
                        Case{1, Masks(16, 0xF800, 0x7E0, 0x1F, 0), 4}}) {
    StandardImage image{};
    ASSERT_EQ(CreateStandardImage(c.width, 2, &c.format, &image), 0);
    EXPECT_EQ(image.pitch, c.pitch) << c.width;
    EXPECT_NE(image.pixels, nullptr);
    // Release returns 0 and empties the struct, with null pixels and width 0, so a released image
    // reads as empty.
    EXPECT_EQ(ReleaseStandardImage(&image), 0);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0);
  }
}

// Each 8-bit channel keeps only its top bits, and every spare bit is set. For 5-6-5, 0x87 gives
// 10000 = 16, 0x86 gives 100001 = 33 and 0x0F gives 1, so 16 << 11 | 33 << 5 | 1 = 0x8421. XRGB
// drops alpha 0x99 and writes 0xFF into the spare byte, and x555 black still carries 0x8000.
TEST(ColorFormat, ColorToPixelKeepsTopBitsAndSetsSpareBits) {
  ColorFormat xrgb{}, argb{};
  MakeXRGB8Format(&xrgb);
  MakeARGB8Format(&argb);
  const ColorFormat r565 = Masks(16, 0xF800, 0x7E0, 0x1F, 0);
  const ColorFormat x555 = Masks(16, 0x7C00, 0x3E0, 0x1F, 0);
  const ColorFormat a4 = Masks(16, 0xF00, 0xF0, 0xF, 0xF000);
  struct Case {
    const ColorFormat* f;
    int r, g, b, a;
    uint32_t pixel;
  } cases[] = {
      {&xrgb, 0x12, 0x34, 0x56, 0x99, 0xFF123456},
      {&argb, 0x12, 0x34, 0x56, 0x80, 0x80123456},
      {&r565, 255, 255, 255, 0, 0xFFFF},
      {&r565, 0x87, 0x86, 0x0F, 0, 0x8421},
      {&x555, 0, 0, 0, 0, 0x8000},
      {&a4, 0xFF, 0x10, 0x2F, 0x7F, 0x7F12},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorToPixel(c.f, c.r, c.g, c.b, c.a), c.pixel) << std::hex << c.pixel;
}

// For a palette format the nearest entry is chosen, and on a tie the lower index wins: entries 3
// and 7 match exactly and 3 comes back.
TEST(ColorFormat, ColorToPixelInAPaletteTakesTheLowestNearestEntry) {
  ColorFormat pal{};
  MakePaletteFormat(&pal);
  std::memset(pal.palette, 0xFF, sizeof pal.palette);  // everything far from dark colors
  // The braces list blue, green, red, extra, as the later read of {1, 2, 3, 4} as r 3, g 2, b 1, a
  // 4 shows. So this entry is red 30, green 20, blue 10.
  pal.palette[3] = PaletteEntry{10, 20, 30, 0};
  pal.palette[7] = PaletteEntry{10, 20, 30, 0};
  pal.palette[9] = PaletteEntry{12, 20, 30, 0};
  EXPECT_EQ(ColorToPixel(&pal, 30, 20, 10, 0), 3u);
  EXPECT_EQ(ColorToPixel(&pal, 30, 20, 12, 0), 9u);
}

TEST(ColorFormat, PixelToColorScalesEachChannelToEightBits) {
  const ColorFormat r565 = Masks(16, 0xF800, 0x7E0, 0x1F, 0);
  int r = -1, g = -1, b = -1, a = -1;
  PixelToColor(&r565, 31u << 11 | 32u << 5 | 16u, &r, &g, &b, &a);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 129);  // 32 * 255 / 63
  EXPECT_EQ(b, 131);  // 16 * 255 / 31
  EXPECT_EQ(a, 0);    // no alpha channel
  PixelToColor(&r565, 0xFFFF, nullptr, &g, nullptr, nullptr);  // outputs may be omitted
  EXPECT_EQ(g, 255);
}

// Valid coordinates are 0 to width - 1 and 0 to height - 1. A palette pixel reads as its entry's
// channels, with extra returned as alpha.
TEST(StandardImage, PixelAccessChecksBoundsAndReadsPalettesAsEntries) {
  ColorFormat pal{};
  MakePaletteFormat(&pal);
  pal.palette[5] = PaletteEntry{1, 2, 3, 4};
  StandardImage image{};
  ASSERT_EQ(CreateStandardImage(3, 2, &pal, &image), 0);
  std::memset(image.pixels, 5, static_cast<size_t>(image.pitch) * 2);
  int r, g, b, a;
  ASSERT_EQ(GetImagePixel(&image, 2, 1, &r, &g, &b, &a), 0);
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{3, 2, 1, 4}));
  // Each pair lies just outside one edge of the 3 x 2 image; both the get and the set refuse it
  // with -1.
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, 2}, {0, -1}}) {
    EXPECT_EQ(GetImagePixel(&image, x, y, &r, &g, &b, &a), -1);
    EXPECT_EQ(SetImagePixel(&image, x, y, 0, 0, 0, 0), -1);
  }
  ReleaseStandardImage(&image);

  ASSERT_EQ(CreateARGB8Image(2, 2, &image), 0);
  std::memset(image.pixels, 0xEE, 16);
  // With pitch 8, pixel (1, 1) starts at pitch + 4. It becomes the single word alpha << 24 | r <<
  // 16 | g << 8 | b.
  ASSERT_EQ(SetImagePixel(&image, 1, 1, 0x11, 0x22, 0x33, 0x44), 0);
  uint32_t v;
  std::memcpy(&v, image.pixels + image.pitch + 4, 4);
  EXPECT_EQ(v, 0x44112233u);
  std::memcpy(&v, image.pixels + image.pitch, 4);
  EXPECT_EQ(v, 0xEEEEEEEEu);  // neighbours untouched
  ASSERT_EQ(GetImagePixel(&image, 1, 1, &r, &g, &b, &a), 0);
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{0x11, 0x22, 0x33, 0x44}));
  ReleaseStandardImage(&image);
}

// Each channel's raw bits are shifted to the top of its byte, not scaled: 5-6-5 white gives F8,
// FC, F8 rather than FF, and 0x0821 gives 1 << 3, 1 << 2, 1 << 3. An image without pixels returns
// 0.
TEST(StandardImage, GetImagePixelPackedLeftAlignsEachChannel) {
  const ColorFormat r565 = Masks(16, 0xF800, 0x7E0, 0x1F, 0);
  const ColorFormat a1 = Masks(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
  struct Case {
    const ColorFormat* f;
    uint32_t pixel, packed;
  } cases[] = {{&r565, 0xFFFF, 0x00F8FCF8}, {&r565, 0x0821, 0x00080408}, {&a1, 0x8000, 0x80000000}};
  for (const Case& c : cases) {
    StandardImage image{};
    ASSERT_EQ(CreateStandardImage(1, 1, c.f, &image), 0);
    std::memcpy(image.pixels, &c.pixel, 2);
    EXPECT_EQ(GetImagePixelPacked(&image, 0, 0), c.packed) << std::hex << c.pixel;
    ReleaseStandardImage(&image);
  }
  StandardImage empty{};
  EXPECT_EQ(GetImagePixelPacked(&empty, 0, 0), 0u);
}

TEST(StandardImage, MirrorReversesEveryRow) {
  ColorFormat rgb{};
  MakeRGB24Format(&rgb);
  StandardImage image{};
  ASSERT_EQ(CreateStandardImage(3, 2, &rgb, &image), 0);
  const unsigned char rows[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
  for (int y = 0; y < 2; ++y) std::memcpy(image.pixels + y * image.pitch, rows[y], 9);
  ASSERT_EQ(MirrorImage(&image), 0);
  const unsigned char want[2][9] = {{7, 8, 9, 4, 5, 6, 1, 2, 3},
                                    {16, 17, 18, 13, 14, 15, 10, 11, 12}};
  for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(image.pixels + y * image.pitch, want[y], 9), 0);
  ReleaseStandardImage(&image);
  StandardImage empty{};
  // An image without pixels is refused with -1.
  EXPECT_EQ(MirrorImage(&empty), -1);
}

// The arguments are format, destination, destination pitch, source, source pitch, width and
// height. Each raw field is summed over the 2 x 2 block and divided by 4, truncating: green 63 * 3
// = 189 gives 47.
TEST(StandardImage, HalveImageAveragesRawChannelsRoundingDown) {
  const ColorFormat r565 = Masks(16, 0xF800, 0x7E0, 0x1F, 0);
  // 2 x 2 -> 1: red 1+2+3+4 = 10 -> 2, green 63*3+0 -> 47, blue 31+0+0+0 -> 7.
  const uint16_t src[2][2] = {{1 << 11 | 63 << 5 | 31, 2 << 11 | 63 << 5},
                              {3 << 11 | 63 << 5, 4 << 11}};
  // The 0xAAAA sentinels catch any write past the one output pixel.
  uint16_t out[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  ASSERT_EQ(HalveImage(&r565, out, 2, src, 4, 2, 2), 0);
  EXPECT_EQ(out[0], 2 << 11 | 47 << 5 | 7);
  EXPECT_EQ(out[1], 0xAAAA);  // nothing written beyond the one pixel

  // 1 x 2: the two vertical pixels.
  ColorFormat argb{};
  MakeARGB8Format(&argb);
  const uint32_t column[2] = {0x10203040, 0x30405061};
  uint32_t one = 0;
  // With width 1, only the two vertical pixels are averaged: 0x40 + 0x61 = 0xA1, halved to 0x50.
  ASSERT_EQ(HalveImage(&argb, &one, 4, column, 4, 1, 2), 0);
  EXPECT_EQ(one, 0x20304050u);
  // 1 x 1: copied.
  ASSERT_EQ(HalveImage(&argb, &one, 4, column + 1, 4, 1, 1), 0);
  EXPECT_EQ(one, 0x30405061u);

  // A width or height of 3 is refused, while a dimension of 1 is accepted above.
  EXPECT_EQ(HalveImage(&argb, &one, 4, column, 4, 3, 2), -1);
  EXPECT_EQ(HalveImage(&argb, &one, 4, column, 4, 2, 3), -1);
  ColorFormat rgb{};
  MakeRGB24Format(&rgb);
  one = 0x12345678;
  EXPECT_EQ(HalveImage(&rgb, &one, 4, column, 4, 2, 2), 0);  // 24-bit: nothing written
  EXPECT_EQ(one, 0x12345678u);
}

// A block image as the DDS decoder makes it.
StandardImage BlockImage(int kind, int width, int height, const std::vector<unsigned char>& data) {
  // The image has 32-bit ARGB masks, bit depth 4 for kind 1 and 8 otherwise, and pitch left 0. Its
  // pixels are a copy of the raw block bytes in TEMLO_ALLOC memory, which each test frees with
  // ReleaseStandardImage.
  StandardImage image{};
  MakeColorFormat(&image.format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  image.format.bit_depth = kind == 1 ? 4 : 8;
  image.format.block_format = kind;
  image.width = width;
  image.height = height;
  image.pixels = static_cast<unsigned char*>(TEMLO_ALLOC(data.size()));
  std::memcpy(image.pixels, data.data(), data.size());
  return image;
}

// Only valid after expansion, which sets the pitch; it reads the whole 4-byte pixel at (x, y).
uint32_t PixelAt(const StandardImage& image, int x, int y) {
  uint32_t v;
  std::memcpy(&v, image.pixels + y * image.pitch + x * 4, 4);
  return v;
}

// A DXT1 block holds two 5-6-5 endpoints, then 2-bit codes with pixel 0 in the lowest bits. 0xE4 =
// 11 10 01 00 gives codes 0, 1, 2, 3 across row 0, and the zero bytes make every other pixel code
// 0.
TEST(BlockCompressed, Dxt1FourAndThreeColorBlocks) {
  // color0 = pure red 0xF800 > color1 = pure blue 0x001F: four opaque colors.
  // Codes for row 0: 0, 1, 2, 3.
  StandardImage four = BlockImage(1, 4, 4, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0});
  // Expansion turns the blocks into plain 32-bit pixels: block format 0 and pitch 4 x 4 = 16.
  ASSERT_EQ(ExpandBlockCompressed(&four), 0);
  EXPECT_EQ(four.format.block_format, 0);
  EXPECT_EQ(four.format.bit_depth, 32);
  EXPECT_EQ(four.pitch, 16);
  EXPECT_EQ(PixelAt(four, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(four, 1, 0), 0xFF0000FFu);
  EXPECT_EQ(PixelAt(four, 2, 0), 0xFFAA0055u);  // (2 * 255 + 0) / 3, (0 + 255) / 3
  EXPECT_EQ(PixelAt(four, 3, 0), 0xFF5500AAu);
  EXPECT_EQ(PixelAt(four, 3, 3), 0xFFFF0000u);  // code 0
  ReleaseStandardImage(&four);

  // color0 = blue <= color1 = red: midpoint, and code 3 is transparent black.
  StandardImage three = BlockImage(1, 4, 4, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0});
  ASSERT_EQ(ExpandBlockCompressed(&three), 0);
  EXPECT_EQ(PixelAt(three, 2, 0), 0xFF7F007Fu);
  EXPECT_EQ(PixelAt(three, 3, 0), 0x00000000u);
  ReleaseStandardImage(&three);
}

TEST(BlockCompressed, AlphaHalvesAndPremultipliedColor) {
  // Color half: white / black endpoints, all codes 0 (white).
  const std::vector<unsigned char> white = {0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0};
  // DXT3: first pixel 4-bit alpha 5 -> 85, second 15 -> 255.
  std::vector<unsigned char> dxt3 = {0xF5, 0, 0, 0, 0, 0, 0, 0};
  dxt3.insert(dxt3.end(), white.begin(), white.end());
  StandardImage image = BlockImage(3, 4, 4, dxt3);
  ASSERT_EQ(ExpandBlockCompressed(&image), 0);
  EXPECT_EQ(PixelAt(image, 0, 0), 0x55FFFFFFu);
  EXPECT_EQ(PixelAt(image, 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(image, 2, 0), 0x00FFFFFFu);
  ReleaseStandardImage(&image);

  // DXT5, a0 = 200 > a1 = 100: codes 0, 1, 2 (= (6*200+100)/7 = 185), 7 (= (200+600)/7 = 114).
  // 3-bit codes of pixels 0..3: 0, 1, 2, 7 -> bits 000 001 010 111.
  const uint32_t codes = 0 | 1 << 3 | 2 << 6 | 7 << 9;
  std::vector<unsigned char> dxt5 = {200, 100, static_cast<unsigned char>(codes),
                                     static_cast<unsigned char>(codes >> 8), 0, 0, 0, 0};
  dxt5.insert(dxt5.end(), white.begin(), white.end());
  image = BlockImage(5, 4, 4, dxt5);
  ASSERT_EQ(ExpandBlockCompressed(&image), 0);
  EXPECT_EQ(PixelAt(image, 0, 0) >> 24, 200u);
  EXPECT_EQ(PixelAt(image, 1, 0) >> 24, 100u);
  EXPECT_EQ(PixelAt(image, 2, 0) >> 24, 185u);
  EXPECT_EQ(PixelAt(image, 3, 0) >> 24, 114u);
  ReleaseStandardImage(&image);

  // DXT5, a0 = 10 <= a1 = 20: codes 6 and 7 are 0 and 255.
  const uint32_t low = 6 | 7 << 3 | 2 << 6;
  dxt5 = {10, 20, static_cast<unsigned char>(low), static_cast<unsigned char>(low >> 8), 0, 0, 0, 0};
  dxt5.insert(dxt5.end(), white.begin(), white.end());
  image = BlockImage(5, 4, 4, dxt5);
  ASSERT_EQ(ExpandBlockCompressed(&image), 0);
  EXPECT_EQ(PixelAt(image, 0, 0) >> 24, 0u);
  EXPECT_EQ(PixelAt(image, 1, 0) >> 24, 255u);
  EXPECT_EQ(PixelAt(image, 2, 0) >> 24, 12u);  // (4*10 + 20) / 5
  ReleaseStandardImage(&image);

  // DXT2: color 0x8410 = (131, 129, 131) premultiplied by alpha 8 * 17 = 136 -> c * 255 / 136.
  std::vector<unsigned char> dxt2 = {0x08, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
  image = BlockImage(2, 4, 4, dxt2);
  ASSERT_EQ(ExpandBlockCompressed(&image), 0);
  EXPECT_EQ(PixelAt(image, 0, 0), 136u << 24 | 245u << 16 | 241u << 8 | 245u);
  EXPECT_EQ(PixelAt(image, 1, 0), 0u);  // alpha 0: no color to recover
  ReleaseStandardImage(&image);
}

TEST(BlockCompressed, PartialBlocksAreTransparentBlack) {
  // At width 6 the image needs two block columns, but only the first block's 8 bytes are given,
  // both endpoints red. Pixels in columns 4 and 5, in the block running past the right edge, come
  // out 0.
  StandardImage image = BlockImage(1, 6, 4, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
  ASSERT_EQ(ExpandBlockCompressed(&image), 0);
  EXPECT_EQ(image.pitch, 24);
  EXPECT_EQ(PixelAt(image, 3, 3), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(image, 4, 0), 0u);
  EXPECT_EQ(PixelAt(image, 5, 3), 0u);
  ReleaseStandardImage(&image);
}

TEST(SoftImageHandles, DeletingAHandleOrAllOfThemReleasesTheImages) {
  // Issuing a handle takes the image, leaving image.pixels null; the handle's bits 27 to 30 must
  // read 14. A second delete of the same handle fails with -1.
  const AllocationTotals before = GetAllocationTotals();
  StandardImage image{};
  ASSERT_EQ(CreateARGB8Image(4, 4, &image), 0);
  unsigned char* pixels = image.pixels;
  const int first = IssueSoftImageHandle(&image);
  ASSERT_NE(first, -1);
  EXPECT_EQ(first >> 27 & 0xF, 14);
  EXPECT_EQ(image.pixels, nullptr);  // the handle owns the image now
  ASSERT_NE(GetSoftImage(first), nullptr);
  EXPECT_EQ(GetSoftImage(first)->pixels, pixels);
  EXPECT_EQ(DeleteSoftImageHandle(first), 0);
  EXPECT_EQ(GetSoftImage(first), nullptr);
  EXPECT_EQ(DeleteSoftImageHandle(first), -1);

  ASSERT_EQ(CreateXRGB8Image(8, 8, &image), 0);
  ASSERT_NE(IssueSoftImageHandle(&image), -1);
  // The XRGB image is never deleted by its handle. DeleteAll must free it, or the allocation count
  // would not return to its value before the test.
  GetHandleTable(kHandleSoftImage).DeleteAll();  // as engine shutdown does
  EXPECT_EQ(GetAllocationTotals().count, before.count);
}

}  // namespace
}  // namespace temlo
