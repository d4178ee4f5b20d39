// Loading decoded images into MEMIMGs and converting copies between MEMIMGs.
#include <gtest/gtest.h>

#include "engine/image/color_format.h"
#include "memimg_reference.h"

namespace temlo::test {
namespace {

// Owns one decoded image for a test and releases it in the destructor, so an ASSERT that returns
// early still frees it.
struct Decoded {
  StandardImage img{};
  ~Decoded() { ReleaseStandardImage(&img); }
};

// Copies the four bytes of v in host byte order to column x of row y, with pitch bytes per row;
// there is no bounds check, so x and y must lie inside the image.
void SetArgb(StandardImage& img, int x, int y, uint32_t v) {
  std::memcpy(img.pixels + y * img.pitch + x * 4, &v, 4);
}

// Runs of each row, concatenated.
std::vector<uint8_t> Runs(const MemImgStorage* s) {
  std::vector<uint8_t> out;
  // Walks the table row by row, and the do-while pushes every byte including each row's
  // kMemImgRunEnd, so row boundaries stay visible in the result; it needs a valid table with one
  // terminated list for each of the height rows.
  const uint8_t* p = s->run_table;
  for (int row = 0; row < s->height; ++row)
    do out.push_back(*p); while (*p++ != kMemImgRunEnd);
  return out;
}

TEST(MemImgConvert, AlphaImageGetsPixelsRunTableAndPremultipliedPlane) {
  Decoded argb;
  ASSERT_EQ(CreateARGB8Image(3, 2, &argb.img), 0);
  // Row 0 holds alpha 0, 255 and 0x80, and row 1 holds two opaque whites and alpha 1, so the
  // expected runs cover all three kinds and row 1 needs one entry fewer for its two neighbouring
  // opaque pixels.
  const uint32_t px[6] = {0x00112233, 0xFF445566, 0x80FF8040, 0xFFFFFFFF, 0xFFFFFFFF, 0x01000000};
  for (int i = 0; i < 6; ++i) SetArgb(argb.img, i % 3, i / 3, px[i]);
  for (int family : {kMemImg32, kMemImg16}) {
    SCOPED_TRACE(family);
    OwnedImage m;
    ASSERT_EQ(CreateMemImg(&m.view, 3, 2, -1, 0, family, 0, 1, 1, nullptr), 0);
    ASSERT_EQ(LoadImageIntoMemImg(&argb.img, nullptr, &m.view, 0, 0, 3, 2, 0, 0, 0), 0);
    EXPECT_EQ(m.view.storage->run_table_valid, 1);
    EXPECT_EQ(m.view.storage->premultiplied_valid, 1);
    EXPECT_EQ(Runs(m.view.storage), (std::vector<uint8_t>{0x00, 0x40, 0x80, 0xC0, 0x41, 0x80, 0xC0}));
    uint32_t pre;
    // The plane holds four bytes per pixel in both families, so offset 8 is pixel (2, 0), the
    // 0x80FF8040 one.
    std::memcpy(&pre, m.view.alpha_plane + 8, 4);
    if (family == kMemImg32) {
      EXPECT_EQ(GetRaw(m.view, 1, 0), 0xFF445566u);
      // Each channel is multiplied by the alpha and shifted right by 8: 0xFF gives 0x7F, 0x80
      // gives 0x40 and 0x40 gives 0x20, so pre is 0x807F4020.
      EXPECT_EQ(pre, 0x80u << 24 | (0xFFu * 0x80 >> 8) << 16 | (0x80u * 0x80 >> 8) << 8 | (0x40u * 0x80 >> 8));
    } else {
      // The bits outside the channels are set, as the converter sets spare bits.
      EXPECT_EQ(GetRaw(m.view, 1, 0), 0xFFFF0000u | (0x44u >> 3) << 11 | (0x55u >> 2) << 5 | 0x66u >> 3);
      // The 16-bit entry keeps the alpha in bits 16 to 23 and premultiplies the packed channels:
      // red 31 becomes 15, green 32 becomes 16 and blue 8 becomes 4.
      EXPECT_EQ(pre, 0x800000u | (31u * 0x80 >> 8) << 11 | (32u * 0x80 >> 8) << 5 | (8u * 0x80 >> 8));
    }
  }
}

TEST(MemImgConvert, KeyMakesTransparentPixelsOfTheKeyColor) {
  Decoded rgb;
  ColorFormat f{};
  MakeRGB24Format(&f);
  ASSERT_EQ(CreateStandardImage(2, 1, &f, &rgb.img), 0);
  const uint8_t bytes[6] = {0xFF, 0x00, 0xFF, 0x10, 0x20, 0x30};  // magenta, then a color
  // Magenta reads the same whether the bytes are taken as RGB or BGR, so this check does not
  // depend on the channel order.
  std::memcpy(rgb.img.pixels, bytes, 6);
  for (int family : {kMemImg32, kMemImg16}) {
    SCOPED_TRACE(family);
    OwnedImage keyed;
    const uint32_t key = family == kMemImg32 ? 0xFFFF00FFu : 0xFFF81Fu;  // magenta with alpha 255
    ASSERT_EQ(CreateMemImg(&keyed.view, 2, 1, -1, key, family, 0, 1, 1, nullptr), 0);
    // Unlike the other loads, this one passes 1 as its last argument: the magenta pixel ends with
    // alpha 0 and the other with 255, and the runs show one transparent pixel followed by one
    // opaque pixel.
    ASSERT_EQ(LoadImageIntoMemImg(&rgb.img, nullptr, &keyed.view, 0, 0, 2, 1, 0, 0, 1), 0);
    const uint32_t alpha_bits = family == kMemImg32 ? 0xFF000000u : 0xFF0000u;
    EXPECT_EQ(GetRaw(keyed.view, 0, 0) & alpha_bits, 0u);
    EXPECT_EQ(GetRaw(keyed.view, 1, 0) & alpha_bits, alpha_bits);
    EXPECT_EQ(Runs(keyed.view.storage), (std::vector<uint8_t>{0x00, 0x40, 0xC0}));
  }
}

TEST(MemImgConvert, PaletteImagesTakeThePaletteAndCountTheirEntries) {
  Decoded pal;
  ColorFormat f{};
  MakePaletteFormat(&f);
  // Entry i holds {i, 255 - i, 0x80, 0}, and the 16-bit check below puts the first field in blue
  // and the third in red, so entry 9 is red 0x80, green 246 and blue 9.
  for (int i = 0; i < 256; ++i) f.palette[i] = {uint8_t(i), uint8_t(255 - i), 0x80, 0};
  ASSERT_EQ(CreateStandardImage(4, 1, &f, &pal.img), 0);
  const uint8_t idx[4] = {3, 9, 7, 3};
  std::memcpy(pal.img.pixels, idx, 4);
  for (int family : {kMemImg16, kMemImg32}) {
    SCOPED_TRACE(family);
    OwnedImage m;
    ASSERT_EQ(CreateMemImg(&m.view, 4, 1, -1, 3, family, 1, 0, 1, nullptr), 0);
    ASSERT_EQ(LoadImageIntoMemImg(&pal.img, nullptr, &m.view, 0, 0, 4, 1, 0, 0, 0), 0);
    EXPECT_EQ(GetRaw(m.view, 1, 0), 9u);
    // The count is ten, not three: it is the highest index used (9) plus one, not the number of
    // distinct indices {3, 7, 9}.
    EXPECT_EQ(m.view.storage->palette_entries_used, 10);
    const MemImgStorage* s = m.view.storage;
    if (family == kMemImg16) {
      EXPECT_EQ(static_cast<uint16_t*>(s->palette)[9], (0x80 >> 3) << 11 | (246 >> 2) << 5 | 9 >> 3);
      // The working palette starts as a byte copy of the palette: 256 entries of 2 bytes here and
      // of 4 bytes in the 32-bit case.
      EXPECT_EQ(std::memcmp(s->palette, s->working_palette, 512), 0);
    } else {
      EXPECT_EQ(static_cast<uint32_t*>(s->palette)[9] & 0xFFFFFF, 0x80F609u);
      EXPECT_EQ(std::memcmp(s->palette, s->working_palette, 1024), 0);
    }
    EXPECT_EQ(Runs(s), (std::vector<uint8_t>{0x00, 0x41, 0x00, 0xC0}));  // index 3 is the key
  }
}

TEST(MemImgConvert, MaskImagesTakeTheRedChannelAndRectanglesMustFit) {
  Decoded argb;
  ASSERT_EQ(CreateARGB8Image(2, 2, &argb.img), 0);
  // Red is i * 60, so the four pixels carry 0, 60, 120 and 180, while green and blue stay 0x77;
  // only the red channel can then explain the values read back.
  for (int i = 0; i < 4; ++i) SetArgb(argb.img, i % 2, i / 2, 0xFF000000u | uint32_t(i * 60) << 16 | 0x7777);
  OwnedImage mask;
  ASSERT_EQ(CreateMemImg(&mask.view, 2, 2, -1, 0, kMemImgGray8, 0, 0, 0, nullptr), 0);
  FillMemImgRaw(&mask.view, nullptr, 0xEE);
  // Each failing load shifts the 2x2 rectangle by one pixel so it no longer fits a 2x2 image, and
  // both return -1 before writing anything, as the 0xEE check shows.
  EXPECT_EQ(LoadImageIntoMemImg(&argb.img, nullptr, &mask.view, 1, 0, 2, 2, 0, 0, 0), -1);
  EXPECT_EQ(LoadImageIntoMemImg(&argb.img, nullptr, &mask.view, 0, 0, 2, 2, 1, 0, 0), -1);
  EXPECT_EQ(GetRaw(mask.view, 0, 0), 0xEEu);  // nothing written
  ASSERT_EQ(LoadImageIntoMemImg(&argb.img, nullptr, &mask.view, 0, 0, 2, 2, 0, 0, 0), 0);
  // Pixel (1, 1) is i = 3, so its red is 3 * 60 = 180.
  EXPECT_EQ(GetRaw(mask.view, 1, 1), 180u);
}

TEST(MemImgConvert, CopyConvertsAndClipsToBothImages) {
  OwnedImage src, dst;
  ASSERT_EQ(CreateMemImg(&src.view, 4, 4, -1, 0, kMemImg16, 0, 0, 0, nullptr), 0);
  ASSERT_EQ(CreateMemImg(&dst.view, 3, 3, -1, 0, kMemImg32, 0, 0, 0, nullptr), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetRaw(src.view, x, y, uint32_t(x == y ? 0xFFFF : 0xF800));
  FillMemImgRaw(&dst.view, nullptr, 0x12345678);
  // The rectangle takes source columns and rows 1 to 3 and is placed at (-1, 1), so source (x, y)
  // lands at (x - 2, y); source column 1 is cut off on the left, and destination row 0 is never
  // written.
  const MemImgRect r{1, 1, 4, 4};
  CopyMemImgConverted(&dst.view, &src.view, &r, -1, 1);  // source (1,1) would land at (-1, 1)
  EXPECT_EQ(GetRaw(dst.view, 0, 0), 0x12345678u);
  EXPECT_EQ(GetRaw(dst.view, 0, 1) & 0xFFFFFF, 0xF80000u);  // source (2, 1)
  // The 16-bit white 0xFFFF widens by shifting each channel left without filling the low bits, so
  // 31 becomes 0xF8 and 63 becomes 0xFC.
  EXPECT_EQ(GetRaw(dst.view, 0, 2) & 0xFFFFFF, 0xF8FCF8u);  // source (2, 2), white
  EXPECT_EQ(GetRaw(dst.view, 1, 2) & 0xFFFFFF, 0xF80000u);  // source (3, 2)
  EXPECT_EQ(GetRaw(dst.view, 2, 1), 0x12345678u);           // past the source's right edge
}

}  // namespace
}  // namespace temlo::test
