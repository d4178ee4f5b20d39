// The font rasteriser: face names to installed faces, the Windows-style cell metrics, and glyphs
// in both layouts with the size-query protocol.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/platform/font_rasterizer.h"

namespace temlo::platform {
namespace {

// Hands each opened font to DeleteRasterFont when the pointer leaves scope, including when a
// failed ASSERT returns early.
struct FontDeleter {
  void operator()(RasterFont* f) const { DeleteRasterFont(f); }
};
using FontPtr = std::unique_ptr<RasterFont, FontDeleter>;

// Weight 400 is the regular weight. A null result from CreateRasterFont becomes an empty pointer,
// which the refusal check tests as false.
FontPtr Open(const char* face, int height, int weight = 400, int italic = 0) {
  RasterFontRequest r;
  r.face = face;
  r.height = height;
  r.weight = weight;
  r.italic = italic;
  return FontPtr(CreateRasterFont(r));
}

struct Glyph {
  long size = -1;
  GlyphMetrics m{};
  std::vector<uint8_t> bits;
  // Bits are packed eight pixels per byte with the leftmost pixel in the highest bit, and rows are
  // pitch bytes apart.
  bool Mono(int x, int y) const { return bits[y * m.pitch + x / 8] & (0x80 >> (x % 8)); }
};

Glyph Render(RasterFont* font, unsigned code, GlyphFormat format) {
  Glyph g;
  // Size query: with no buffer and a size of 0 the call only fills the metrics and returns the
  // bytes needed. The second call must return the same count once the buffer is that large. A
  // result of 0, as for a space, skips the second call.
  g.size = GetRasterGlyph(font, code, format, &g.m, nullptr, 0);
  if (g.size > 0) {
    g.bits.assign(static_cast<size_t>(g.size), 0);
    EXPECT_EQ(GetRasterGlyph(font, code, format, &g.m, g.bits.data(), g.bits.size()), g.size);
  }
  return g;
}

TEST(FontRasterizer, FaceNamesResolveToInstalledFacesOfTheirKind) {
  struct Case {
    const char* face;
    int char_set;
    const char* family;
  } cases[] = {
      {"ＭＳ ゴシック", kCharSetDefault, "IPAGothic"},
      {"MS Gothic", kCharSetShiftJis, "IPAGothic"},
      {"ms  gothic", kCharSetDefault, "IPAGothic"},
      {"ＭＳ Ｐゴシック", kCharSetDefault, "IPAPGothic"},
      {"MS UI Gothic", kCharSetDefault, "IPAPGothic"},
      {"メイリオ", kCharSetShiftJis, "IPAPGothic"},
      {"ＭＳ 明朝", kCharSetDefault, "IPAMincho"},
      {"MS PMincho", kCharSetDefault, "IPAPMincho"},
      {"IPAMincho", kCharSetShiftJis, "IPAMincho"},
      {"", kCharSetDefault, "IPAGothic"},
      {nullptr, kCharSetShiftJis, "IPAGothic"},
      {"No Such Face Anywhere", kCharSetDefault, "IPAGothic"},
  };
  // Full-width and ASCII spellings, extra spaces and case all reach the same family, and
  // proportional names reach the proportional families. Empty, null and unknown names fall back to
  // the same family as the plain gothic name.
  for (const Case& c : cases)
    EXPECT_EQ(ResolveFontFamily(c.face, c.char_set), c.family) << (c.face ? c.face : "(null)");
}

TEST(FontRasterizer, LatinFaceServesDefaultSetButNotShiftJis) {
  // A face meant for Latin text is kept for the default set, but for the Shift-JIS set it is
  // replaced by the fallback; the test is skipped where that face is absent.
  if (ResolveFontFamily("DejaVu Sans", kCharSetDefault) != "DejaVu Sans")
    GTEST_SKIP() << "DejaVu Sans is not installed";
  EXPECT_EQ(ResolveFontFamily("DejaVu Sans", kCharSetShiftJis), "IPAGothic");
}

TEST(FontRasterizer, PositiveHeightIsTheCellNegativeTheEm) {
  // IPAGothic: 2048 units per em, Windows ascent 1802 and descent 401.
  FontPtr cell = Open("ＭＳ ゴシック", 20);
  ASSERT_TRUE(cell);
  RasterFontMetrics m = GetRasterFontMetrics(cell.get());
  EXPECT_EQ(m.height, 20);
  EXPECT_EQ(m.ascent, 16);  // 1802 * 20 / 2203 = 16.4
  // The descent is the rest of the 20-pixel cell after the ascent, 20 - 16.
  EXPECT_EQ(m.descent, 4);
  EXPECT_EQ(m.max_char_width, 19);  // a full-width advance of 18.6 pixels

  FontPtr em = Open("ＭＳ ゴシック", -20);
  ASSERT_TRUE(em);
  m = GetRasterFontMetrics(em.get());
  EXPECT_EQ(m.height, 22);  // 2203 * 20 / 2048 = 21.5
  EXPECT_EQ(m.max_char_width, 20);

  EXPECT_FALSE(Open("ＭＳ ゴシック", 100000)) << "a cell far beyond any cache is refused";
}

TEST(FontRasterizer, GlyphsInBothLayoutsWithTheSizeQuery) {
  FontPtr font = Open("ＭＳ ゴシック", 20);
  ASSERT_TRUE(font);
  Glyph mono = Render(font.get(), 'A', GlyphFormat::kMono);
  ASSERT_GT(mono.size, 0);
  // Rows are padded to whole 4-byte groups, and the size is pitch times rows, with no padding at
  // the end.
  EXPECT_EQ(mono.m.pitch % 4, 0);
  EXPECT_GE(mono.m.pitch * 8, mono.m.black_box_x);
  EXPECT_EQ(mono.size, long{mono.m.pitch} * mono.m.black_box_y);
  int set = 0;
  for (int y = 0; y < mono.m.black_box_y; ++y)
    for (int x = 0; x < mono.m.black_box_x; ++x) set += mono.Mono(x, y);
  EXPECT_GT(set, 20);
  EXPECT_EQ(mono.m.cell_inc_x, 10);  // a half-width advance, hinted
  EXPECT_GT(mono.m.origin_y, 10) << "the top of a capital is well above the baseline";

  // One byte per pixel, with levels 0 to 16 where 16 is full coverage.
  Glyph gray = Render(font.get(), 'A', GlyphFormat::kGray17);
  ASSERT_GT(gray.size, 0);
  EXPECT_EQ(gray.m.pitch % 4, 0);
  EXPECT_GE(gray.m.pitch, gray.m.black_box_x);
  int full = 0, max_level = 0;
  for (uint8_t v : gray.bits) {
    max_level = std::max<int>(max_level, v);
    full += v == 16;
  }
  EXPECT_EQ(max_level, 16);
  EXPECT_GT(full, 10);

  // A buffer smaller than the query said is refused.
  std::vector<uint8_t> small(static_cast<size_t>(mono.size - 1));
  // One byte short of the queried size is enough to be refused.
  EXPECT_EQ(GetRasterGlyph(font.get(), 'A', GlyphFormat::kMono, nullptr, small.data(), small.size()), -1);

  // A double-byte code: a full-width character advances a full em.
  Glyph wide = Render(font.get(), 0x93FA, GlyphFormat::kMono);  // 日
  EXPECT_GT(wide.size, 0);
  EXPECT_EQ(wide.m.cell_inc_x, 19);

  // A space has an advance and no pixels; a code that names no character gives the face's
  // missing-glyph symbol rather than a failure.
  Glyph space = Render(font.get(), ' ', GlyphFormat::kGray17);
  EXPECT_EQ(space.size, 0);
  EXPECT_EQ(space.m.black_box_x, 0);
  EXPECT_EQ(space.m.cell_inc_x, 10);
  // GE 0 accepts a missing-glyph symbol whether or not it has pixels; only a negative failure
  // result would fail.
  EXPECT_GE(Render(font.get(), 0x85FC, GlyphFormat::kMono).size, 0);
}

TEST(FontRasterizer, BoldAndItalicAreMadeWhenTheFaceHasNone) {
  FontPtr regular = Open("ＭＳ ゴシック", 20, 400);
  FontPtr bold = Open("ＭＳ ゴシック", 20, 600);
  FontPtr italic = Open("ＭＳ ゴシック", 20, 400, 1);
  ASSERT_TRUE(regular && bold && italic);
  // Weight 600 makes a bold that is one pixel wider per character, while italic keeps the regular
  // advance.
  EXPECT_EQ(GetRasterFontMetrics(bold.get()).max_char_width,
            GetRasterFontMetrics(regular.get()).max_char_width + 1);

  Glyph r = Render(regular.get(), '|', GlyphFormat::kMono);
  Glyph b = Render(bold.get(), '|', GlyphFormat::kMono);
  Glyph i = Render(italic.get(), '|', GlyphFormat::kMono);
  EXPECT_EQ(b.m.cell_inc_x, r.m.cell_inc_x + 1);
  EXPECT_GT(b.m.black_box_x, r.m.black_box_x) << "emboldened strokes are wider";
  EXPECT_EQ(i.m.cell_inc_x, r.m.cell_inc_x);
  EXPECT_GE(i.m.black_box_x, r.m.black_box_x + 3) << "a slanted bar spans more columns";
  // Slanted right: the top row's ink lies right of the bottom row's.
  auto first_set = [&](int y) {
    for (int x = 0; x < i.m.black_box_x; ++x)
      if (i.Mono(x, y)) return x;
    return -1;
  };
  EXPECT_GT(first_set(0), first_set(i.m.black_box_y - 1));
}

}  // namespace
}  // namespace temlo::platform
