// Strings drawn from the memory cache into MEMIMG targets, checked pixel by pixel against glyphs
// asked of the rasteriser directly.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/graphics/draw_state.h"
#include "engine/graphics/software/memimg_draw.h"
#include "engine/platform/font_rasterizer.h"
#include "engine/text/font.h"
#include "engine/text/text_draw.h"
#include "temlo/temlo.h"
#include "text_fixture.h"

namespace temlo {
namespace {

using Pixels = std::set<std::pair<int, int>>;

class Compose : public test::TextFixture {
 protected:
  void TearDown() override {
    SetFontCacheSize(0);
    TextFixture::TearDown();
  }
  int Draw(test::Target& t, int x, int y, const std::string& s, uint32_t color, int font,
           uint32_t edge = 0, int vertical = 0) {
    // Composed as the device path composes it, blitted into the test's own target.
    TextSink sink{t.image.width, t.image.height, t.image.storage->format_type, nullptr, &t.image};
    sink.emit = [](MEMIMG* view, int vx, int vy, void* user) {
      MemImgBlit(static_cast<MEMIMG*>(user), view, vx, vy, 1, nullptr);
    };
    return DrawStringComposed(sink, x, y, s.c_str(), static_cast<int>(s.size()), color,
                              GetFontEntry(font), edge, vertical);
  }
};

// The glyph the font's cache is built from, straight from the rasteriser, placed as the text
// layout places it with the pen at (x, y) (cell top left).
struct Reference {
  platform::GlyphMetrics m{};
  std::vector<uint8_t> bits;
  int ascent = 0;
  Reference(const char* face, int weight, unsigned code, platform::GlyphFormat format) {
    platform::RasterFontRequest r;
    r.face = face;
    r.height = 20;
    r.weight = weight;
    r.char_set = platform::kCharSetShiftJis;
    platform::RasterFont* f = platform::CreateRasterFont(r);
    ascent = platform::GetRasterFontMetrics(f).ascent;
    const long size = platform::GetRasterGlyph(f, code, format, &m, nullptr, 0);
    bits.resize(static_cast<size_t>(size));
    platform::GetRasterGlyph(f, code, format, &m, bits.data(), bits.size());
    platform::DeleteRasterFont(f);
  }
  int Level(int x, int y) const { return bits[static_cast<size_t>(y * m.pitch + x)]; }
  bool Mono(int x, int y) const { return bits[static_cast<size_t>(y * m.pitch + x / 8)] & (0x80 >> (x % 8)); }
  // Covered pixels in target coordinates (mono: set bits; gray: level >= min_level).
  Pixels Placed(int x, int y, bool mono, int min_level = 2) const {
    Pixels p;
    for (int j = 0; j < m.black_box_y; ++j)
      for (int i = 0; i < m.black_box_x; ++i)
        if (mono ? Mono(i, j) : Level(i, j) >= min_level)
          p.insert({x + m.origin_x + i, y + ascent - m.origin_y + j});
    return p;
  }
};

Pixels LitWith(const test::Target& t, uint32_t value) {
  Pixels p;
  for (int y = 0; y < t.image.height; ++y)
    for (int x = 0; x < t.image.width; ++x)
      if (t.At(x, y) == value) p.insert({x, y});
  return p;
}

TEST_F(Compose, PlainGlyphsLandWhereTheRasteriserPutsThem) {
  const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 0, -1, -1, 0);
  ASSERT_NE(font, -1);
  test::Target t(200, 60, kMemImg16);
  const Reference a("ＭＳ ゴシック", 600, 'A', platform::GlyphFormat::kMono);
  const Reference kanji("ＭＳ ゴシック", 600, 0x93FA, platform::GlyphFormat::kMono);  // 日
  ASSERT_FALSE(a.bits.empty());
  // "A", a space, then 日: each at the pen position the advances before it give.
  EXPECT_EQ(Draw(t, 7, 5, "A \x93\xFA", 0xFFFF, font), a.m.cell_inc_x * 2 + kanji.m.cell_inc_x);
  Pixels want = a.Placed(7, 5, true);
  const Pixels second = kanji.Placed(7 + 2 * a.m.cell_inc_x, 5, true);
  want.insert(second.begin(), second.end());
  EXPECT_EQ(LitWith(t, 0xFFFF), want);
  EXPECT_EQ(t.Lit(0, 0, 200, 60), static_cast<int>(want.size())) << "every lit pixel is the color";
  test::SavePngIfAsked(t, "plain");
}

TEST_F(Compose, GrayLevelsBecomeCoverage) {
  const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 2, -1, -1, 0);
  ASSERT_NE(font, -1);
  test::Target t(60, 40, kMemImg32);
  const Reference g("ＭＳ ゴシック", 600, 0x82A0, platform::GlyphFormat::kGray17);  // あ
  Draw(t, 3, 2, "\x82\xA0", 0xFFFFFF, font);
  // The same level always gives the same gray, a higher level a lighter one; level 16 is the
  // color itself and levels 0 and 1 leave the target black.
  int by_level[17];
  std::fill(std::begin(by_level), std::end(by_level), -1);
  int seen = 0;
  for (int j = 0; j < g.m.black_box_y; ++j)
    for (int i = 0; i < g.m.black_box_x; ++i) {
      const int level = g.Level(i, j);
      const uint32_t px = t.At(3 + g.m.origin_x + i, 2 + g.ascent - g.m.origin_y + j);
      ASSERT_TRUE((px & 0xFF) == (px >> 8 & 0xFF) && (px & 0xFF) == (px >> 16)) << "gray";
      const int v = static_cast<int>(px & 0xFF);
      if (by_level[level] == -1) {
        ++seen;
      } else {
        ASSERT_EQ(v, by_level[level]) << "level " << level;
      }
      by_level[level] = v;
    }
  EXPECT_GT(seen, 8);
  EXPECT_EQ(by_level[16], 255);
  EXPECT_EQ(by_level[0], 0);
  int last = 0;
  for (int level = 2; level <= 16; ++level)
    if (by_level[level] != -1) {
      EXPECT_GT(by_level[level], last) << "level " << level;
      last = by_level[level];
    }
  test::SavePngIfAsked(t, "gray");
}

TEST_F(Compose, EdgeLiesUnderTheBodyAndWidensEachAdvance) {
  const int plain = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 0, -1, -1, 0);
  const int edged = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 1, -1, 1, 0);
  ASSERT_NE(edged, -1);
  test::Target p(120, 40, kMemImg32), e(120, 40, kMemImg32);
  const int plain_width = Draw(p, 4, 4, "AW", 0xFFFFFF, plain);
  EXPECT_EQ(Draw(e, 4, 4, "AW", 0xFFFFFF, edged, 0xFF0000), plain_width + 2 * 2);

  // The body is the plain text moved by the edge (and each later character by 2 more pixels);
  // the edge is every pixel next to the body (the cross of edge size 1) that is not body.
  const Reference a("ＭＳ ゴシック", 600, 'A', platform::GlyphFormat::kMono);
  const Reference w("ＭＳ ゴシック", 600, 'W', platform::GlyphFormat::kMono);
  Pixels body = a.Placed(5, 5, true);
  const Pixels second = w.Placed(5 + a.m.cell_inc_x + 2, 5, true);
  body.insert(second.begin(), second.end());
  Pixels edge;
  for (auto [x, y] : body)
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
      if (!body.count({x + dx, y + dy})) edge.insert({x + dx, y + dy});
  EXPECT_EQ(LitWith(e, 0xFFFFFF), body);
  EXPECT_EQ(LitWith(e, 0xFF0000), edge);
  EXPECT_EQ(e.Lit(0, 0, 120, 40), static_cast<int>(body.size() + edge.size()));
  test::SavePngIfAsked(e, "edge");
}

TEST_F(Compose, BrightColorAreaAndVerticalLayout) {
  const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 0, -1, -1, 0);
  test::Target t(100, 100, kMemImg32);
  g_draw_state.bright_r = 128;
  g_draw_state.bright_g = 255;
  g_draw_state.bright_b = 0;
  const int width = Draw(t, 0, 0, "MM", 0xFFFFFF, font);
  EXPECT_EQ(g_draw_state.bright_r, 128) << "the bright color is restored";
  EXPECT_EQ(g_draw_state.bright_b, 0);
  const int lit = t.Lit(0, 0, 100, 100);
  EXPECT_GT(lit, 20);
  EXPECT_EQ(static_cast<int>(LitWith(t, 0x80FF00).size()), lit);
  ResetDrawState(640, 480);

  // Only the draw area is touched, and the width is the whole string's all the same.
  test::Target clipped(100, 100, kMemImg32);
  SetDrawArea(0, 0, 12, 100);
  EXPECT_EQ(Draw(clipped, 0, 0, "MM", 0xFFFFFF, font), width);
  EXPECT_GT(clipped.Lit(0, 0, 12, 100), 10);
  EXPECT_EQ(clipped.Lit(12, 0, 100, 100), 0);
  ResetDrawState(640, 480);
  EXPECT_EQ(Draw(clipped, -300, 0, "MM", 0xFFFFFF, font), width) << "wholly outside";
  EXPECT_EQ(Draw(clipped, INT_MAX - 5, INT_MIN + 5, "MM", 0xFFFFFF, font), width);
  EXPECT_EQ(Draw(clipped, INT_MIN, 0, "MM", 0xFFFFFF, font), width);
  EXPECT_EQ(clipped.Lit(12, 0, 100, 100), 0);

  // Vertical: the second character one character height (20) below the first, the same shape.
  test::Target v(40, 100, kMemImg32);
  EXPECT_EQ(Draw(v, 0, 0, "MM", 0xFFFFFF, font, 0, 1), 40);
  Pixels first, second;
  for (auto [x, y] : LitWith(v, 0xFFFFFF)) (y < 20 ? first : second).insert({x, y < 20 ? y : y - 20});
  EXPECT_GT(first.size(), 20u);
  EXPECT_EQ(first, second);
}

TEST_F(Compose, SpacesLoneLeadBytesAndStringsLargerThanTheCache) {
  const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 0, -1, -1, 0);
  test::Target t(640, 40, kMemImg16);
  EXPECT_EQ(Draw(t, 0, 0, "  \x81\x40", 0xFFFF, font), 11 * 2 + 20);
  EXPECT_EQ(t.Lit(0, 0, 640, 40), 0);

  // A lead byte at the end is drawn as one character with the terminator as its second byte.
  const int lone = Draw(t, 0, 0, "\x82", 0xFFFF, font);
  const GlyphCell* cell = CachedCell(GetFontEntry(font), 0x0082);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(lone, cell->advance);

  // 25 distinct characters through a cache of 20: every one is drawn.
  SetFontCacheSize(20);
  const int small = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 0, -1, -1, 0);
  std::string chars;
  for (int i = 0; i < 25; ++i) chars += std::string("\x89") + static_cast<char>(0x40 + i);
  test::Target wide(640, 40, kMemImg16);
  EXPECT_EQ(Draw(wide, 0, 0, chars, 0xFFFF, small), 25 * 20);
  for (int i = 0; i < 25; ++i) EXPECT_GT(wide.Lit(i * 20, 0, i * 20 + 20, 40), 10) << i;
  test::SavePngIfAsked(wide, "kanji");
}

}  // namespace
}  // namespace temlo
