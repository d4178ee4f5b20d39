// TransferPixels (its cases in order) and the image copies built on it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/image/pixel_transfer.h"
#include "fixtures.h"

namespace temlo {
namespace {

ColorFormat Masks(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return test::FormatFromMasks(depth, r, g, b, a);
}

const ColorFormat kRgb24 = Masks(24, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorFormat kXrgb = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorFormat kArgb = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
const ColorFormat k565 = Masks(16, 0xF800, 0x7E0, 0x1F, 0);
const ColorFormat k555 = Masks(16, 0x7C00, 0x3E0, 0x1F, 0);
const ColorFormat k1555 = Masks(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
const ColorFormat k4444 = Masks(16, 0xF00, 0xF0, 0xF, 0xF000);

ColorFormat Palette() {
  ColorFormat f{};
  MakePaletteFormat(&f);
  f.palette[1] = PaletteEntry{0x56, 0x34, 0x12, 0};  // 0x123456
  f.palette[2] = PaletteEntry{0xFF, 0xFF, 0xFF, 0};
  f.palette[3] = PaletteEntry{0x00, 0x00, 0xFF, 0};  // pure red
  return f;
}

// A row of pixels of one format, and reading back pixel i.
std::vector<unsigned char> Row(const ColorFormat& f, const std::vector<uint32_t>& values) {
  std::vector<unsigned char> out(values.size() * f.pixel_bytes);
  for (size_t i = 0; i < values.size(); ++i)
    std::memcpy(out.data() + i * f.pixel_bytes, &values[i], f.pixel_bytes);
  return out;
}
uint32_t At(const std::vector<unsigned char>& row, const ColorFormat& f, size_t i) {
  uint32_t v = 0;
  std::memcpy(&v, row.data() + i * f.pixel_bytes, f.pixel_bytes);
  return v;
}

struct Options {
  int mirror = 0, use_key = 0;
  uint32_t key = 0;
  int dither = 0, black = 0, alpha_from_red = 0, skip = 0, remap = 0;
};

// Transfers one row of pixels into a destination row pre-filled with `fill`.
std::vector<uint32_t> Convert(const ColorFormat& sf, const std::vector<uint32_t>& src,
                              const ColorFormat& df, Options o = {}, uint32_t fill = 0xAAAAAAAA,
                              int* result = nullptr) {
  std::vector<unsigned char> s = Row(sf, src);
  std::vector<unsigned char> d = Row(df, std::vector<uint32_t>(src.size(), fill));
  const int n = static_cast<int>(src.size());
  int r = TransferPixels(d.data(), n * df.pixel_bytes, &df, s.data(), n * sf.pixel_bytes, &sf,
                         nullptr, 0, nullptr, 0, 0, PixelRect{0, 0, n, 1}, o.mirror, o.use_key,
                         o.key, o.dither, o.black, o.alpha_from_red, o.skip, o.remap);
  if (result) *result = r;
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(At(d, df, i));
  return out;
}

TEST(TransferPixels, EmptyRectangleFailsAndWritesNothing) {
  uint32_t src = 0x123456, dst = 0xAAAAAAAA;
  for (PixelRect r : {PixelRect{0, 0, 0, 1}, PixelRect{0, 0, 1, 0}}) {
    EXPECT_EQ(TransferPixels(&dst, 4, &kXrgb, &src, 4, &kXrgb, nullptr, 0, nullptr, 0, 0, r), -1);
    EXPECT_EQ(dst, 0xAAAAAAAAu);
  }
}

TEST(TransferPixels, ShortcutsGiveTheirTableValues) {
  const ColorFormat pal = Palette();
  struct Case {
    const char* name;
    const ColorFormat* sf;
    const ColorFormat* df;
    int use_key;
    uint32_t key;
    std::vector<uint32_t> src, want;
  } cases[] = {
      {"palette->xrgb", &pal, &kXrgb, 0, 0, {1, 2}, {0xFF123456, 0xFFFFFFFF}},
      {"palette->555", &pal, &k555, 0, 0, {1, 3}, {0x8000 | 2 << 10 | 6 << 5 | 10, 0xFC00}},
      {"palette->565", &pal, &k565, 0, 0, {1, 3}, {2 << 11 | 13 << 5 | 10, 0xF800}},
      {"24->xrgb", &kRgb24, &kXrgb, 0, 0, {0x123456}, {0xFF123456}},
      {"24->argb", &kRgb24, &kArgb, 0, 0, {0x123456}, {0xFF123456}},
      {"24->565", &kRgb24, &k565, 0, 0, {0xFFFFFF, 0x123456}, {0xFFFF, 2 << 11 | 13 << 5 | 10}},
      {"24->555", &kRgb24, &k555, 0, 0, {0x000000, 0xFFFFFF}, {0x8000, 0xFFFF}},
      {"xrgb->565", &kXrgb, &k565, 0, 0, {0xAB123456}, {2 << 11 | 13 << 5 | 10}},
      // Green 0x1F becomes 0x3F and 0x10 becomes 0x20: its lowest bit is repeated.
      {"555->565", &k555, &k565, 0, 0, {0x1F << 5, 0x10 << 5, 0x7C00}, {0x3F << 5, 0x20 << 5, 0xF800}},
      {"565->xrgb", &k565, &kXrgb, 0, 0, {0xFFFF}, {0x00F8FCF8}},
      {"565->555", &k565, &k555, 0, 0, {0xFFFF, 0x0020}, {0x7FFF, 0x0000}},
      {"565->24", &k565, &kRgb24, 0, 0, {0xFFFF}, {0xF8FCF8}},
      {"palette->argb key", &pal, &kArgb, 1, 0x123456, {1, 2}, {0x00123456, 0xFFFFFFFF}},
      {"palette->1555 key", &pal, &k1555, 1, 0xFFFFFF, {2, 3}, {0x7FFF, 0xFC00}},
      {"565->1555 key", &k565, &k1555, 1, 0xFFFFFF, {0xFFFF, 0xF800}, {0x7FFF, 0xFC00}},
      {"24->argb key", &kRgb24, &kArgb, 1, 0x123456, {0x123456, 0x123457}, {0x00123456, 0xFF123457}},
      // 0x123456 is the key (alpha bit clear), 0x123457 is not; both truncate to one color.
      {"24->1555 key", &kRgb24, &k1555, 1, 0x123456, {0x123456, 0x123457},
       {2 << 10 | 6 << 5 | 10, 0x8000 | 2 << 10 | 6 << 5 | 10}},
  };
  for (const Case& c : cases) {
    Options o;
    o.use_key = c.use_key;
    o.key = c.key;
    EXPECT_EQ(Convert(*c.sf, c.src, *c.df, o), c.want) << c.name;
  }
}

TEST(TransferPixels, GeneralRuleWidensExactlyAndFillsAlpha) {
  struct Case {
    const char* name;
    const ColorFormat* sf;
    const ColorFormat* df;
    std::vector<uint32_t> src, want;
  } cases[] = {
      // 5-6-5 to ARGB: 31 -> 255, 63 -> 255, full alpha.
      {"565->argb", &k565, &kArgb, {0xFFFF, 0x0821}, {0xFFFFFFFF, 0xFF080408}},
      // ARGB to 4-4-4-4 keeps the top bits of every channel, alpha included.
      {"argb->4444", &kArgb, &k4444, {0x80FF7F10}, {0x8F71}},
      // 4-4-4-4 to ARGB widens alpha too: 0x8 -> 0x88.
      {"4444->argb", &k4444, &kArgb, {0x8F71}, {0x88FF7711}},
      // ARGB to XRGB: no destination alpha, spare bits set.
      {"argb->1555 alpha", &kArgb, &k1555, {0x7FFFFFFF, 0x80000000}, {0x7FFF, 0x8000}},
      // Source without alpha into 5-5-5 with an alpha bit: full alpha.
      {"xrgb->1555", &kXrgb, &k1555, {0x00FFFFFF}, {0xFFFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(*c.sf, c.src, *c.df), c.want) << c.name;
}

TEST(TransferPixels, MirrorSkipAndSameLayoutCopies) {
  // Same layout copy, mirrored: the leftmost source pixel lands rightmost.
  EXPECT_EQ(Convert(kRgb24, {1, 2, 3}, kRgb24, Options{.mirror = 1}),
            (std::vector<uint32_t>{3, 2, 1}));
  // Mirror through the general rule and the palette index copy too.
  EXPECT_EQ(Convert(k565, {0x001F, 0xF800}, kArgb, Options{.mirror = 1}),
            (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF}));
  const ColorFormat pal = Palette();
  EXPECT_EQ(Convert(pal, {1, 2, 3}, pal, Options{.mirror = 1}, 0),
            (std::vector<uint32_t>{3, 2, 1}));
  // Skipping: pixels of the given value keep the destination's old value.
  EXPECT_EQ(Convert(k565, {0x1234, 0xF81F, 0x0001}, k565, Options{.key = 0xF81F, .skip = 1}, 0x5555),
            (std::vector<uint32_t>{0x1234, 0x5555, 0x0001}));
  // Skipping through the general rule (24-bit to 5-6-5 would otherwise be a shortcut), with the
  // key cut to the source pixel size.
  EXPECT_EQ(Convert(kRgb24, {0xFF00FF, 0xFFFFFF}, k565, Options{.key = 0x7AFF00FF, .skip = 1}, 0x5555),
            (std::vector<uint32_t>{0x5555, 0xFFFF}));
}

TEST(TransferPixels, PaletteCases) {
  const ColorFormat pal = Palette();
  // Same palette: indices copied, the result is the largest index.
  int result = 0;
  EXPECT_EQ(Convert(pal, {2, 3, 1}, pal, {}, 0, &result), (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_EQ(result, 3);
  // Different palette with remap: nearest destination entries.
  ColorFormat other{};
  MakePaletteFormat(&other);
  other.palette[7] = PaletteEntry{0, 0, 0xF0, 0};   // nearly red
  other.palette[9] = PaletteEntry{0xF0, 0xF0, 0xF0, 0};  // nearly white
  EXPECT_EQ(Convert(pal, {3, 2, 0}, other, Options{.remap = 1}, 0, &result),
            (std::vector<uint32_t>{7, 9, 0}));
  EXPECT_EQ(result, 0);
  // Without remap the indices are copied as they are.
  EXPECT_EQ(Convert(pal, {3, 2}, other, {}, 0), (std::vector<uint32_t>{3, 2}));
  // Colors into a palette: nearest entry (5- and 6-bit channels brought to 8 bits first).
  EXPECT_EQ(Convert(kRgb24, {0xFE0101, 0x123455, 0xF0F0F0}, pal, {}, 0),
            (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_EQ(Convert(k565, {0xF800, 0xFFFF}, pal, {}, 0), (std::vector<uint32_t>{3, 2}));
}

TEST(TransferPixels, TransparentColorBlackAndAlphaFromRed) {
  // 24-bit to ARGB with a transparent color through the general rule (mirror rules out the
  // shortcut): that exact color gets alpha 0 and keeps its color.
  EXPECT_EQ(Convert(kRgb24, {0x00FF00, 0x00FE00}, kArgb, Options{.mirror = 1, .use_key = 1, .key = 0x00FF00}),
            (std::vector<uint32_t>{0xFF00FE00, 0x0000FF00}));
  // 5-6-5 source: the key is compared after being packed into the source format.
  EXPECT_EQ(Convert(k565, {0x07E0, 0x07C0}, kArgb, Options{.use_key = 1, .key = 0x00FC00}),
            (std::vector<uint32_t>{0x0000FF00, 0xFF00FA00}));
  // The transparent color is ignored when the destination has no alpha.
  EXPECT_EQ(Convert(k565, {0x07E0}, kXrgb, Options{.mirror = 1, .use_key = 1, .key = 0x00FF00}),
            (std::vector<uint32_t>{0xFF00FF00}));
  // Black: color channels 0, alpha kept.
  EXPECT_EQ(Convert(kArgb, {0x80123456}, kArgb, Options{.black = 1}),
            (std::vector<uint32_t>{0x80000000}));
  // Alpha from red: the raw source red value becomes the alpha.
  EXPECT_EQ(Convert(kXrgb, {0x00C01020}, kArgb, Options{.alpha_from_red = 1}),
            (std::vector<uint32_t>{0xC0C01020}));
}

TEST(TransferPixels, AlphaImageSuppliesAlphaFromItsRedChannel) {
  ColorFormat gray{};
  MakeGrayPaletteFormat(&gray);
  const uint32_t src[2] = {0x00102030, 0x00405060};
  const unsigned char alpha[2] = {0x00, 0x99};
  uint32_t dst[2] = {0, 0};
  ASSERT_EQ(TransferPixels(dst, 8, &kArgb, src, 8, &kXrgb, alpha, 2, &gray, 0, 0,
                           PixelRect{0, 0, 2, 1}),
            0);
  EXPECT_EQ(dst[0], 0x00102030u);
  EXPECT_EQ(dst[1], 0x99405060u);
  // Into 4-4-4-4 the alpha image's 8-bit red narrows to 4 bits.
  uint16_t small[2] = {0, 0};
  ASSERT_EQ(TransferPixels(small, 4, &k4444, src, 8, &kXrgb, alpha, 2, &gray, 0, 0,
                           PixelRect{0, 0, 2, 1}),
            0);
  EXPECT_EQ(small[1], 0x9456);
}

// Sources with byte channels go through per-channel tables; a mirrored transfer never does, so
// each row converted as it is must be the mirrored row read backwards, for every destination
// layout and every source of alpha.
TEST(TransferPixels, ByteChannelSourcesAgreeWithTheGeneralRule) {
  ColorFormat gray{};
  MakeGrayPaletteFormat(&gray);
  const ColorFormat tinted = Palette();  // red channel differs from the index
  const ColorFormat k565a = Masks(32, 0xF800, 0x7E0, 0x1F, 0xFF0000);  // 5-6-5 with an alpha byte
  const ColorFormat k2101010 = Masks(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000);
  const ColorFormat kAbgr = Masks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
  constexpr int kCount = 67;
  constexpr uint32_t kKey = 0x00102030;
  std::vector<uint32_t> src(kCount);
  std::vector<unsigned char> alpha(kCount);
  uint32_t seed = 99;
  for (int i = 0; i < kCount; ++i) {
    seed = seed * 1664525u + 1013904223u;
    src[i] = i % 5 == 0 ? (seed & 0xFF000000) | kKey : seed;
    alpha[i] = static_cast<unsigned char>(i % 4 == 0 ? i : seed >> 8);
  }
  const ColorFormat* sources[] = {&kRgb24, &kXrgb, &kArgb};
  const ColorFormat* targets[] = {&kArgb, &kXrgb, &k565, &k555, &k1555, &k4444, &k565a, &k2101010, &kAbgr};
  const ColorFormat* alpha_images[] = {nullptr, &gray, &tinted};
  for (const ColorFormat* sf : sources)
    for (const ColorFormat* df : targets)
      for (const ColorFormat* af : alpha_images)
        for (int use_key : {0, 1}) {
          const std::vector<unsigned char> s = Row(*sf, src);
          std::vector<unsigned char> as_is(kCount * df->pixel_bytes, 0xAA), mirrored = as_is;
          for (int mirror : {0, 1})
            ASSERT_EQ(TransferPixels(mirror ? mirrored.data() : as_is.data(), kCount * df->pixel_bytes, df,
                                     s.data(), kCount * sf->pixel_bytes, sf, af ? alpha.data() : nullptr,
                                     kCount, af, 0, 0, PixelRect{0, 0, kCount, 1}, mirror, use_key, kKey),
                      0);
          for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(At(as_is, *df, i), At(mirrored, *df, kCount - 1 - i))
                << "source " << sf->bit_depth << "/" << std::hex << sf->alpha_mask << " target "
                << df->red_mask << "/" << df->alpha_mask << " alpha image " << (af ? af->palette[1].red : -1)
                << " key " << use_key << " pixel " << std::dec << i;
        }
}

TEST(TransferPixels, DitheringAddsOneWhereTheDroppedBitsExceedTheThreshold) {
  // Red 0x0C into 5 bits: kept value 1, dropped part 4 of 3 bits. Ordered thresholds along row 0
  // are (8 * {0, 8, 2, 10}) >> 4 = {0, 4, 1, 5}; along row 1 {6, 2, 7, 3}.
  ColorFormat f = kRgb24;
  std::vector<unsigned char> src(4 * 3 * 2);
  for (int i = 0; i < 8; ++i) src[i * 3 + 2] = 0x0C;
  uint16_t dst[8] = {};
  ASSERT_EQ(TransferPixels(dst, 8, &k565, src.data(), 12, &f, nullptr, 0, nullptr, 0, 0,
                           PixelRect{0, 0, 4, 2}, 0, 0, 0, 1),
            0);
  std::vector<int> red;
  for (uint16_t v : dst) red.push_back(v >> 11);
  EXPECT_EQ(red, (std::vector<int>{2, 1, 2, 1, 1, 2, 1, 2}));

  // Running remainder: 4, 8 (> 7: add one, keep 0), 4, 8 ... carried across rows.
  ASSERT_EQ(TransferPixels(dst, 8, &k565, src.data(), 12, &f, nullptr, 0, nullptr, 0, 0,
                           PixelRect{0, 0, 4, 2}, 0, 0, 0, 2),
            0);
  red.clear();
  for (uint16_t v : dst) red.push_back(v >> 11);
  EXPECT_EQ(red, (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2}));

  // A value at the top of its range stays within the channel's mask.
  EXPECT_EQ(Convert(kRgb24, {0xFFFFFF}, k565, Options{.dither = 2}), (std::vector<uint32_t>{0xFFFF}));
  EXPECT_EQ(Convert(kRgb24, {0xFFFFFF}, k565, Options{.dither = 1}), (std::vector<uint32_t>{0xFFFF}));
}

TEST(TransferPixels, RectangleAndPositionsAddressTheRightPixels) {
  // 4 x 3 source of distinct values; copy its middle 2 x 2 to (1, 1) of a 4 x 4 destination.
  uint32_t src[3][4], dst[4][4];
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) src[y][x] = static_cast<uint32_t>(y * 16 + x);
  std::memset(dst, 0, sizeof dst);
  ASSERT_EQ(TransferPixels(dst, 16, &kXrgb, src, 16, &kXrgb, nullptr, 0, nullptr, 1, 1,
                           PixelRect{1, 1, 3, 3}),
            0);
  EXPECT_EQ(dst[1][1], 0x11u);
  EXPECT_EQ(dst[2][2], 0x22u);
  EXPECT_EQ(dst[1][3], 0u);
  EXPECT_EQ(dst[3][1], 0u);
}

TEST(ImageCopy, CopyImageRectClipsAgainstBothImages) {
  StandardImage src{}, dst{};
  ASSERT_EQ(CreateXRGB8Image(3, 3, &src), 0);
  ASSERT_EQ(CreateXRGB8Image(4, 4, &dst), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) SetImagePixel(&src, x, y, x * 10, y * 10, 0, 0);
  std::memset(dst.pixels, 0, 64);
  // (-1, -1): the rectangle shrinks and the source start moves to (1, 1); it is then cut at the
  // source's right and bottom edge.
  ASSERT_EQ(CopyImageRect(&dst, &src, -1, -1, 10, 10, 0, 0), 0);
  EXPECT_EQ(GetImagePixelPacked(&dst, 0, 0), 0x000A0A00u);  // XRGB: no alpha byte
  EXPECT_EQ(GetImagePixelPacked(&dst, 1, 1), 0x00141400u);
  EXPECT_EQ(GetImagePixelPacked(&dst, 2, 2), 0u);
  // Nothing left: 0 and nothing written.
  EXPECT_EQ(CopyImageRect(&dst, &src, 4, 0, 2, 2, 0, 0), 0);
  EXPECT_EQ(CopyImageRect(&dst, &src, 0, 0, 2, 2, 3, 0), 0);
  EXPECT_EQ(GetImagePixelPacked(&dst, 3, 3), 0u);
  ReleaseStandardImage(&src);
  ReleaseStandardImage(&dst);
}

TEST(ImageCopy, ScaleImageRectNearestAndSmooth) {
  StandardImage src{}, dst{};
  ASSERT_EQ(CreateARGB8Image(2, 1, &src), 0);
  SetImagePixel(&src, 0, 0, 0, 0, 0, 255);
  SetImagePixel(&src, 1, 0, 200, 100, 40, 255);
  ASSERT_EQ(CreateARGB8Image(4, 1, &dst), 0);

  ASSERT_EQ(ScaleImageRect(&src, 0, 0, 2, 1, &dst, 0, 0, 4, 1, 0), 0);
  const uint32_t nearest[4] = {0xFF000000, 0xFF000000, 0xFFC86428, 0xFFC86428};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(GetImagePixelPacked(&dst, x, 0), nearest[x]) << x;

  // Smooth: step 0.5. x = 1 sits halfway between the two pixels; x = 3 is at the last pixel,
  // where the pixel beyond the rectangle is the edge pixel itself.
  ASSERT_EQ(ScaleImageRect(&src, 0, 0, 2, 1, &dst, 0, 0, 4, 1, 1), 0);
  int r, g, b, a;
  GetImagePixel(&dst, 1, 0, &r, &g, &b, &a);
  // weight of (x+1) = (0xFFFF * 0x8000) >> 16 = 0x7FFF; 200 * 0x7FFF >> 16 = 99.
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{99, 49, 19, 254}));
  GetImagePixel(&dst, 3, 0, &r, &g, &b, &a);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{199, 99, 39}));

  EXPECT_EQ(ScaleImageRect(&src, 0, 0, 3, 1, &dst, 0, 0, 4, 1, 0), -1);  // outside the source
  EXPECT_EQ(ScaleImageRect(&src, 0, 0, 2, 1, &dst, 2, 0, 2, 1, 0), -1);  // empty destination
  ReleaseStandardImage(&src);
  ReleaseStandardImage(&dst);
}

TEST(ImageCopy, MakeDIBFromImageSharesOrConvertsRows) {
  ColorFormat pal = Palette();
  StandardImage image{};
  ASSERT_EQ(CreateStandardImage(4, 2, &pal, &image), 0);
  std::memset(image.pixels, 3, 8);
  DibInfo info{};
  void* bits = nullptr;
  EXPECT_EQ(MakeDIBFromImage(&image, &info, &bits, 0, 0), 0);
  EXPECT_EQ(bits, image.pixels);
  EXPECT_EQ(info.header.bit_count, 8);
  EXPECT_EQ(info.header.height, -2);
  EXPECT_EQ(info.colors[3].red, 0xFF);

  // Forced true color: a new 24-bit block, rows of 12 bytes.
  EXPECT_EQ(MakeDIBFromImage(&image, &info, &bits, 0, 1), 1);
  ASSERT_NE(bits, image.pixels);
  EXPECT_EQ(info.header.bit_count, 24);
  const auto* rgb = static_cast<const unsigned char*>(bits);
  EXPECT_EQ(rgb[12 + 9], 0x00);
  EXPECT_EQ(rgb[12 + 11], 0xFF);  // blue, green, red: red last
  TEMLO_FREE(bits);
  ReleaseStandardImage(&image);

  // A 5-6-5 image is converted (by the 5-6-5 to 24-bit shortcut, low bits 0); rows of
  // ((3 * 3 + 3) / 4) * 4 = 12 bytes.
  ASSERT_EQ(CreateStandardImage(3, 1, &k565, &image), 0);
  const uint16_t px[3] = {0xF800, 0x07E0, 0x001F};
  std::memcpy(image.pixels, px, 6);
  EXPECT_EQ(MakeDIBFromImage(&image, &info, &bits, 0, 0), 1);
  EXPECT_EQ(info.header.size_image, 12u);
  const unsigned char want[9] = {0, 0, 0xF8, 0, 0xFC, 0, 0xF8, 0, 0};
  EXPECT_EQ(std::memcmp(bits, want, 9), 0);
  TEMLO_FREE(bits);
  ReleaseStandardImage(&image);
}

}  // namespace
}  // namespace temlo
