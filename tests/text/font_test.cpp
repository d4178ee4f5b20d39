// Font handles and the glyph cache: handles and their limits, the default font, rebuilds, cache
// layout and the ring of cells, strings cut into characters, and what the cells hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/graphics/screen_settings.h"
#include "engine/platform/font_rasterizer.h"
#include "engine/text/font.h"
#include "engine/text/glyph_layout.h"
#include "temlo/temlo.h"
#include "text_fixture.h"

namespace temlo {
namespace {

using test::LinesInOrder;
using test::LogLines;

// Clears the cache size that the ring and batch tests set, before the base TearDown shuts the
// engine down, so fonts in later tests get the capacity computed from their cell size again (568
// for a 24-pixel cell).
class Fonts : public test::TextFixture {
 protected:
  void TearDown() override {
    SetFontCacheSize(0);
    TextFixture::TearDown();
  }
};

// n distinct double-byte characters (kanji from lead byte 0x89 on).
std::string DistinctChars(int n) {
  std::string s;
  // Takes trail bytes 0x40 to 0xFC under each lead byte in turn, skipping 0x7F, which gives 188
  // characters per lead; n = 442 uses all of 0x89 and 0x8A and 66 of 0x8B, 884 bytes in all.
  for (int lead = 0x89; n > 0; ++lead)
    for (int trail = 0x40; trail <= 0xFC && n > 0; ++trail) {
      if (trail == 0x7F) continue;
      s += static_cast<char>(lead);
      s += static_cast<char>(trail);
      --n;
    }
  return s;
}

// Packs the bytes at i and i + 1 into a key with the first byte low, as CharList cuts them, so
// bytes 0x82 0xA0 give 0xA082; i + 1 must lie inside the string.
int KeyAt(const std::string& s, size_t i) {
  return static_cast<unsigned char>(s[i]) | static_cast<unsigned char>(s[i + 1]) << 8;
}

TEST(GlyphCacheLayout, CellSizeAndCapacities) {
  // These values match what the rasteriser test expects for a 20-pixel cell: height 20, ascent 16,
  // descent 4 and widest character 19. The returned size is the cell width, and the height comes
  // back through the pointer.
  platform::RasterFontMetrics m{20, 16, 4, 19};
  int cell_height = 0;
  EXPECT_EQ(ComputeCellSize(m, 0, 1, &cell_height), 24);  // 19 + 2 -> 24 wide, 20 high
  EXPECT_EQ(cell_height, 20);
  EXPECT_EQ(ComputeCellSize(m, 1, 3, &cell_height), 32);  // 19 + 2 + 6 -> 32 wide
  EXPECT_EQ(cell_height, 26);
  m = {31, 25, 6, 5};
  // With a widest character of only 5, the returned size of 32 is set by the rounded height
  // instead.
  EXPECT_EQ(ComputeCellSize(m, 0, 1, &cell_height), 32);  // height 31 rounded up to even
  EXPECT_EQ(cell_height, 32);

  struct Case {
    int cell, setting, width, height, capacity;
  } textures[] = {
      {24, 0, 512, 512, 441},      // 21 x 21 cells
      {16, 0, 512, 512, 1024},
      {8, 0, 512, 512, 2024},      // 4096 cells, at most 2024 used
      {200, 0, 1024, 512, 10},     // doubled until 10 cells fit: 5 x 2
      {24, 100, 512, 512, 441},    // (10 + 1) * 24 = 264 -> 512
      {24, 3, 64, 64, 4},          // (1 + 1) * 24 = 48 -> 64
      {1, 1, 8, 8, 64},            // at least 8
  };
  // With setting 0 each texture is 512 by 512 unless fewer than 10 cells fit, and then it is
  // widened. A nonzero setting sizes each side as the whole square root of the setting plus one,
  // in cells, rounded up to a power of two and no smaller than 8. Capacity is every cell that
  // fits, capped at 2024, not the setting itself.
  for (const Case& c : textures) {
    TextureCacheLayout t = ComputeTextureCacheLayout(c.cell, c.setting);
    EXPECT_EQ(t.width, c.width) << c.cell << " " << c.setting;
    EXPECT_EQ(t.height, c.height) << c.cell << " " << c.setting;
    EXPECT_EQ(t.capacity, c.capacity) << c.cell << " " << c.setting;
  }
  // With setting 0 the capacity is the byte budget over the cell area, 0x50000 / (24 * 24) = 568.
  // A 200-pixel cell is held up at 20 although 0x50000 / 40000 is only 8, an 8-pixel cell is
  // capped at 2024, and a nonzero setting is used as it is up to that same cap.
  EXPECT_EQ(ComputeMemoryCacheCapacity(24, 0), 568);  // 0x50000 / 576
  EXPECT_EQ(ComputeMemoryCacheCapacity(200, 0), 20);
  EXPECT_EQ(ComputeMemoryCacheCapacity(8, 0), 2024);
  EXPECT_EQ(ComputeMemoryCacheCapacity(24, 441), 441);
  EXPECT_EQ(ComputeMemoryCacheCapacity(24, 5000), 2024);
}

TEST(GlyphCacheLayout, EdgeMasks) {
  // Each picture is the mask of one edge size, '#' for the pixels a body pixel spreads to.
  struct Case {
    int n;
    const char* rows[11];
  } cases[] = {
      {1, {".#.", "###", ".#."}},
      {2, {".###.", "#####", "#####", "#####", ".###."}},
      {3, {"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."}},
      {4, {"..#####..", ".#######.", "#########", "#########", "#########", "#########",
           "#########", ".#######.", "..#####.."}},
      {5, {"###########", "###########", "###########", "###########", "###########",
           "###########", "###########", "###########", "###########", "###########",
           "###########"}},
  };
  for (const Case& c : cases)
    for (int dy = -c.n; dy <= c.n; ++dy) {
      std::string row(2 * c.n + 1, '.');
      // EdgeMaskHalfWidth gives how far the mask reaches left and right on row offset dy. The row
      // is filled over that span around column n, so size 1 at dy = 0 has half width 1 and reads
      // "###".
      const int hw = EdgeMaskHalfWidth(c.n, dy);
      for (int dx = -hw; dx <= hw; ++dx) row[dx + c.n] = '#';
      EXPECT_EQ(row, c.rows[dy + c.n]) << "size " << c.n << " row " << dy;
    }
}

TEST(CharList, CutsStringsIntoKeys) {
  struct Case {
    const char* text;
    int length;
    int char_set_index;
    std::vector<int> keys;
  } cases[] = {
      {"ab", 2, 1, {'a', 'b'}},
      {"\x82\xA0z", 3, 1, {0xA082, 'z'}},          // あ, then z
      {"a\x82", 2, 1, {'a', 0x0082}},              // a lead byte at the end pairs with the terminator
      {"\x82\xA0\x82\xA2", 3, 1, {0xA082, 0x0082}}, // the length cuts the second character
      {"\xA1\xA2", 2, 1, {0xA1, 0xA2}},            // half-width kana are single bytes
      {"\xA1\xA2", 2, 2, {0xA2A1}},                // but lead bytes under the Hangul rule
      {"\x81\x40 ", 3, 1, {kKeyWideSpace, kKeySpace}},
  };
  // The length counts bytes, but a lead byte that is the last counted byte still takes the next
  // byte as its trail. That is why "a\x82" ends in 0x0082 from the terminator, and why the fourth
  // case's second character gets only its lead.
  for (const Case& c : cases) {
    CharList chars;
    ASSERT_TRUE(chars.Cut(c.text, c.length, c.char_set_index));
    std::vector<int> keys(chars.keys(), chars.keys() + chars.count());
    EXPECT_EQ(keys, c.keys) << c.text;
  }
  // Longer than the engine-wide buffer, and two lists alive at once.
  std::string long_text(1000, 'x');
  CharList a, b;
  ASSERT_TRUE(a.Cut(long_text.c_str(), 1000, 1));
  ASSERT_TRUE(b.Cut("yz", 2, 1));
  ASSERT_EQ(a.count(), 1000);
  // b's first key is read after a was filled and b was cut, which shows the two lists keep
  // separate storage.
  EXPECT_EQ(a.keys()[999], 'x');
  EXPECT_EQ(b.keys()[0], 'y');
}

TEST_F(Fonts, HandlesAccessorsAndDeletion) {
  const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, -1, -1, -1, 0);
  ASSERT_NE(font, -1);
  // Bits 27 to 30 of a handle hold its kind, 4 for fonts, and the low 16 bits hold the slot.
  EXPECT_EQ((font >> 27) & 0xF, 4);
  EXPECT_EQ(CheckFontHandle(font), 1);
  EXPECT_EQ(GetFontSizeToHandle(font), 20);
  char face[256] = "junk";
  int size = 0, thickness = 0;
  EXPECT_EQ(GetFontStateToHandle(face, &size, &thickness, font), 0);
  EXPECT_STREQ(face, "ＭＳ ゴシック");
  EXPECT_EQ(size, 20);
  // A thickness of -1 comes back as 6.
  EXPECT_EQ(thickness, 6);
  FontEntry* entry = GetFontEntry(font);
  // A cell of 24 and a capacity of 568 are the layout test's numbers for a 20-pixel cell with no
  // cache size set; type -1 is stored as 0.
  EXPECT_EQ(entry->cell_size, 24);
  EXPECT_EQ(entry->capacity, 568);
  EXPECT_EQ(entry->type, 0);
  EXPECT_EQ(entry->char_set_index, 1);

  // The flag is set to 0 at once and set to 1 on deletion through the same pointer, so the int
  // must outlive the font.
  int flag = -1;
  EXPECT_EQ(SetFontDeletionFlag(font, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(DeleteFontToHandle(font), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(DeleteFontToHandle(font), -1);
  // The slot is taken again with another check: the old handle stays refused.
  const int again = CreateFontToHandle(nullptr, -1, -1, -1, -1, -1, 0);
  ASSERT_NE(again, -1);
  // The slot in the low 16 bits repeats, but the rest of the handle differs, which is why the old
  // handle is refused below.
  EXPECT_EQ(again & 0xFFFF, font & 0xFFFF);
  EXPECT_EQ(CheckFontHandle(font), 0);
  char empty[256] = "junk";
  EXPECT_EQ(GetFontStateToHandle(empty, nullptr, nullptr, again), 0);
  EXPECT_STREQ(empty, "") << "a font made without a face keeps none";

  // Each of these is refused: -1, the deleted handle, the live slot under kind 1 instead of 4, and
  // slot 40, one past the last of the kMaxFonts slots.
  for (int bad : {-1, font, 0x08000000 | (again & 0xFFFF), again + 40 - (again & 0xFFFF)}) {
    EXPECT_EQ(CheckFontHandle(bad), 0) << std::hex << bad;
    EXPECT_EQ(GetFontSizeToHandle(bad), -1);
    EXPECT_EQ(GetFontStateToHandle(face, &size, &thickness, bad), -1);
    EXPECT_EQ(SetFontSpaceToHandle(2, bad), -1);
    EXPECT_EQ(SetFontDeletionFlag(bad, &flag), -1);
  }
}

TEST_F(Fonts, TypesEdgesAndOddArguments) {
  struct Case {
    int type, edge, want_type, want_edge;
  } cases[] = {
      {-1, -1, 0, 1}, {2, -1, 2, 1}, {0, 2, 1, 2}, {2, 3, 3, 3}, {1, 1, 1, 1},
      {7, -1, 3, 1},   // only the two type bits count
      {0, -5, 0, 0},   // a negative edge is none
  };
  // An edge of -1 leaves the type as it is and records size 1. A positive edge turns an even type
  // into the next odd one (0 to 1, 2 to 3), and a negative edge other than -1 records size 0.
  for (const Case& c : cases) {
    const int font = CreateFontToHandle(nullptr, 16, -1, c.type, -1, c.edge, 0);
    ASSERT_NE(font, -1);
    EXPECT_EQ(GetFontEntry(font)->type, c.want_type) << c.type << " " << c.edge;
    EXPECT_EQ(GetFontEntry(font)->edge_size, c.want_edge) << c.type << " " << c.edge;
    // Only type 0 keeps 1 bit per pixel; every other type stores 8.
    EXPECT_EQ(GetFontEntry(font)->bitmap_bits, c.want_type == 0 ? 1 : 8);
    DeleteFontToHandle(font);
  }
  // On an 8-bit screen anti-aliased types are made as their plain counterparts.
  GetScreenModeSetting().bits = 8;
  const int eight = CreateFontToHandle(nullptr, 16, -1, 3, -1, -1, 0);
  // The bit depth is restored before any ASSERT can return early, so a failure here cannot leave
  // later cases on an 8-bit screen.
  GetScreenModeSetting().bits = 0;
  ASSERT_NE(eight, -1);
  EXPECT_EQ(GetFontEntry(eight)->type, 1);
  DeleteFontToHandle(eight);
  // Odd sizes and thicknesses: size 0 is the rasteriser's default, thicknesses outside 1..9
  // still make a font, and a cell far too large for any cache fails with its line.
  for (auto [size, thickness] : {std::pair{0, 6}, {1, 6}, {16, -5}, {16, 100}}) {
    const int odd = CreateFontToHandle(nullptr, size, thickness, -1, -1, -1, 0);
    EXPECT_NE(odd, -1) << size << " " << thickness;
    DeleteFontToHandle(odd);
  }
  EXPECT_EQ(CreateFontToHandle(nullptr, 100000, -1, -1, -1, -1, 0), -1);
  EXPECT_EQ(CreateFontToHandle("Arial", 100000, -1, -1, -1, -1, 0), -1);
  // A failure with no face and a failure with a named face write different lines, and both are
  // searched for in the same log.
  EXPECT_NE(Log().find("フォントの作成に失敗しました\r\n"), std::string::npos);
  EXPECT_NE(Log().find("指定のフォントの作成に失敗しました\r\n"), std::string::npos);
  // A character-set index outside 0..2 is the system's.
  const int font = CreateFontToHandle(nullptr, 16, -1, -1, 7, -1, 0);
  ASSERT_NE(font, -1);
  EXPECT_EQ(GetFontEntry(font)->char_set_index, DefaultCharSetIndex());
}

TEST_F(Fonts, FortyFirstFontFailsWithItsLine) {
  // The default font is one of the 40.
  ASSERT_EQ(CheckFontHandle(g_font_settings.default_font), 1);
  // The loop starts at 1 because the default font already takes one of the kMaxFonts slots, so the
  // next create is the 41st.
  for (int i = 1; i < kMaxFonts; ++i) ASSERT_NE(CreateFontToHandle(nullptr, 12, -1, -1, -1, -1, 0), -1) << i;
  EXPECT_EQ(CreateFontToHandle(nullptr, 12, -1, -1, -1, -1, 0), -1);
  EXPECT_NE(Log().find("作成できるフォントハンドル数 40 の限界を超えました\r\n"), std::string::npos);
}

TEST_F(Fonts, RingOfCellsReusesTheOldestWhenFull) {
  // With setting 441 and a 24-pixel cell the layout gives 21 by 21 cells, a capacity of exactly
  // 441.
  SetFontCacheSize(441);
  const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, -1, -1, -1, 0);
  ASSERT_NE(font, -1);
  FontEntry* e = GetFontEntry(font);
  ASSERT_EQ(e->cell_size, 24);
  ASSERT_EQ(e->capacity, 441);
  const std::string chars = DistinctChars(442);
  // The call returns the number of characters handled. After cells 0 to 440 are filled, next_cell
  // wraps to 0, the oldest cell.
  EXPECT_EQ(CacheStringGlyphs(font, chars.c_str(), 441 * 2), 441);
  EXPECT_EQ(e->next_cell, 0);
  EXPECT_EQ(CachedCell(e, KeyAt(chars, 0)), &e->cells[0]);
  EXPECT_EQ(CachedCell(e, KeyAt(chars, 440 * 2)), &e->cells[440]);
  EXPECT_EQ(e->cells[441].index, -1) << "the cell past the capacity is never used";

  // Caching again costs nothing; the 442nd character takes cell 0 from the first.
  EXPECT_EQ(CacheStringGlyphs(font, chars.c_str(), 441 * 2), 441);
  EXPECT_EQ(e->next_cell, 0);
  // The single new key goes to cell 0, evicting the first character, and next_cell steps to 1;
  // every other key keeps its cell.
  EXPECT_EQ(CacheStringGlyphs(font, chars.c_str() + 441 * 2, 2), 1);
  EXPECT_EQ(CachedCell(e, KeyAt(chars, 441 * 2)), &e->cells[0]);
  EXPECT_EQ(CachedCell(e, KeyAt(chars, 0)), nullptr);
  EXPECT_EQ(CachedCell(e, KeyAt(chars, 2)), &e->cells[1]);
  EXPECT_EQ(e->next_cell, 1);
}

TEST_F(Fonts, BatchStopsAtTheCapacity) {
  SetFontCacheSize(20);
  const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, -1, -1, -1, 0);
  ASSERT_NE(font, -1);
  FontEntry* e = GetFontEntry(font);
  // 25 distinct characters, one of them twice: counted twice, cached once.
  std::string chars = DistinctChars(25);
  // Prepends a copy of the second character, giving 26 characters in 52 bytes.
  chars.insert(0, chars.substr(2, 2));
  EXPECT_EQ(CacheStringGlyphs(font, chars.c_str(), static_cast<int>(chars.size())), 26);
  int cached = 0;
  // Positions 0 and 2 are the same key, so 20 distinct keys fill 21 positions.
  for (size_t i = 0; i < chars.size(); i += 2) cached += CachedCell(e, KeyAt(chars, i)) != nullptr;
  EXPECT_EQ(cached, 21) << "20 distinct characters, one of them twice";
  // Within one call the cache stops once all 20 cells are used instead of wrapping. The character
  // at position 20 is the 20th distinct key and takes cell 19, and the next one is left out.
  EXPECT_EQ(CachedCell(e, KeyAt(chars, 20 * 2)), &e->cells[19]);
  EXPECT_EQ(CachedCell(e, KeyAt(chars, 21 * 2)), nullptr);
  // An invalid handle gives -1 before anything is cut.
  EXPECT_EQ(CacheStringGlyphs(-1, chars.c_str(), 2), -1);
}

TEST_F(Fonts, SpacesTakeACellWithoutPixels) {
  const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 3, -1, 1, 0);
  ASSERT_NE(font, -1);
  FontEntry* e = GetFontEntry(font);
  // The five bytes cut into four characters (space, space, wide space, space). That makes a result
  // of 4, but only two keys, so only two cells are taken.
  EXPECT_EQ(CacheStringGlyphs(font, "  \x81\x40 ", 5), 4);
  EXPECT_EQ(e->next_cell, 2);
  const GlyphCell* narrow = CachedCell(e, kKeySpace);
  const GlyphCell* wide = CachedCell(e, kKeyWideSpace);
  ASSERT_TRUE(narrow && wide);
  EXPECT_EQ(narrow->advance, 10 + 1 + 2);  // half width, emboldened, and the edge on both sides
  EXPECT_EQ(wide->advance, 19 + 1 + 2);
  // Nothing was written into either cell.
  const int pitch = e->bitmap.storage->pitch;
  for (const GlyphCell* cell : {narrow, wide})
    for (int y = 0; y < e->cell_size; ++y)
      for (int x = 0; x < e->bitmap.width; ++x)
        ASSERT_EQ(e->bitmap.pixels[(cell->index * e->cell_size + y) * pitch + x], 0);
}

// The body and edge planes of one cell of an edged font, for a glyph with ink.
struct CellPlanes {
  // Reads 0 outside the cell, so the mask may reach past the border without a bounds check at each
  // call.
  int size;
  std::vector<uint8_t> v;
  int At(int x, int y) const {
    return x < 0 || y < 0 || x >= size || y >= size ? 0 : v[static_cast<size_t>(y * size + x)];
  }
};

CellPlanes ReadCell(FontEntry* e, int key) {
  // The key must already be cached, because the cell pointer is used without a null check.
  CellPlanes p{e->cell_size, {}};
  const GlyphCell* cell = CachedCell(e, key);
  const int pitch = e->bitmap.storage->pitch;
  for (int y = 0; y < e->cell_size; ++y)
    for (int x = 0; x < e->cell_size; ++x)
      p.v.push_back(e->bitmap.pixels[(cell->index * e->cell_size + y) * pitch + x]);
  return p;
}

TEST_F(Fonts, EdgeCellsHoldTheBodySpreadByTheMask) {
  for (int edge : {1, 2, 3}) {
    // 1-bit glyphs: 1 for the body, 2 for the edge around it.
    const int plain = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 1, -1, edge, 0);
    ASSERT_NE(plain, -1);
    FontEntry* e = GetFontEntry(plain);
    CacheStringGlyphs(plain, "\x82\xA0", 2);  // あ
    CellPlanes p = ReadCell(e, 0xA082);
    int body = 0, spread = 0;
    for (int y = 0; y < p.size; ++y)
      for (int x = 0; x < p.size; ++x) {
        bool near = false;
        // The expected value of each pixel is 1 where the glyph has body, 2 where a body pixel
        // lies inside the mask around it, and 0 elsewhere.
        for (int dy = -edge; dy <= edge && !near; ++dy)
          for (int dx = -EdgeMaskHalfWidth(edge, dy); dx <= EdgeMaskHalfWidth(edge, dy); ++dx)
            near |= p.At(x + dx, y + dy) == 1;
        const int want = p.At(x, y) == 1 ? 1 : near ? 2 : 0;
        ASSERT_EQ(p.At(x, y), want) << "edge " << edge << " at " << x << "," << y;
        body += want == 1;
        spread += want == 2;
      }
    // These floors keep an empty or edgeless cell from passing the check above trivially.
    EXPECT_GT(body, 30);
    EXPECT_GT(spread, body / 2);

    // 17-level glyphs: body level - 1 low, the strongest covering body level - 1 high.
    const int smooth = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 3, -1, edge, 0);
    ASSERT_NE(smooth, -1);
    e = GetFontEntry(smooth);
    CacheStringGlyphs(smooth, "\x82\xA0", 2);
    p = ReadCell(e, 0xA082);
    int partial = 0;
    for (int y = 0; y < p.size; ++y)
      for (int x = 0; x < p.size; ++x) {
        int strongest = 0;
        // The mask includes its own centre, so a pixel's high nibble is never below its own low
        // nibble.
        for (int dy = -edge; dy <= edge; ++dy)
          for (int dx = -EdgeMaskHalfWidth(edge, dy); dx <= EdgeMaskHalfWidth(edge, dy); ++dx)
            strongest = std::max(strongest, p.At(x + dx, y + dy) & 0x0F);
        ASSERT_EQ(p.At(x, y) >> 4, strongest) << "edge " << edge << " at " << x << "," << y;
        // Counts levels strictly between none and full, 1 to 14 in the low nibble.
        partial += (p.At(x, y) & 0x0F) > 0 && (p.At(x, y) & 0x0F) < 15;
      }
    EXPECT_GT(partial, 5) << "anti-aliased glyphs have partly covered pixels";
    DeleteFontToHandle(plain);
    DeleteFontToHandle(smooth);
  }
}

TEST_F(Fonts, DefaultFontFollowsItsSettings) {
  const int first = g_font_settings.default_font;
  ASSERT_EQ(CheckFontHandle(first), 1);
  // The default font made by InitEngine is 16 pixels.
  EXPECT_EQ(GetFontSizeToHandle(first), 16);

  EXPECT_EQ(SetDefaultFontSize(16), 0);
  EXPECT_EQ(g_font_settings.default_font, first) << "the same size does not make a new font";
  EXPECT_EQ(SetDefaultFontFace("ＭＳ ゴシック", -1), 0);
  const int with_face = g_font_settings.default_font;
  // A new face replaces the default font, and the handle it replaced is refused afterwards.
  EXPECT_NE(with_face, first);
  EXPECT_EQ(CheckFontHandle(first), 0);
  EXPECT_EQ(SetDefaultFontSize(20), 0);
  const int sized = g_font_settings.default_font;
  EXPECT_NE(sized, with_face);
  EXPECT_EQ(GetFontSizeToHandle(sized), 20);
  char face[256];
  GetFontStateToHandle(face, nullptr, nullptr, sized);
  EXPECT_STREQ(face, "ＭＳ ゴシック");
  // Setting the same size and face again, or refreshing while the default still lives, keeps the
  // same handle.
  EXPECT_EQ(SetDefaultFontSize(20), 0);
  EXPECT_EQ(SetDefaultFontFace("ＭＳ ゴシック", 1), 0);
  EXPECT_EQ(g_font_settings.default_font, sized);
  EXPECT_EQ(RefreshDefaultFont(), 0);
  EXPECT_EQ(g_font_settings.default_font, sized);
  // A default font deleted behind its back is made again.
  DeleteFontToHandle(sized);
  EXPECT_EQ(RefreshDefaultFont(), 0);
  EXPECT_EQ(CheckFontHandle(g_font_settings.default_font), 1);
  // A size of -1 brings the default back to 16.
  EXPECT_EQ(SetDefaultFontSize(-1), 0);
  EXPECT_EQ(GetFontSizeToHandle(g_font_settings.default_font), 16);
}

TEST_F(Fonts, StartAndEndRebuildTheDefaultFont) {
  EXPECT_TRUE(LinesInOrder(LogLines(Log()), {"フォントの初期化を行います", "フォントの初期化は正常に終了しました"}));
  SetDefaultFontSize(20);
  const int other = CreateFontToHandle(nullptr, 12, -1, -1, -1, -1, 0);
  int flag = -1;
  SetFontDeletionFlag(other, &flag);
  EndFontSystem();
  // The font made at 385 was never deleted by the test itself, so its flag shows that
  // EndFontSystem deleted it.
  EXPECT_EQ(flag, 1) << "every font is deleted";
  EXPECT_EQ(g_font_settings.default_font, -1);
  for (int slot = 0; slot < kMaxFonts; ++slot) EXPECT_EQ(GetHandleTable(kHandleFont).At(slot), nullptr);
  const std::vector<std::string> lines = LogLines(Log());
  int starts = 0;
  for (const std::string& l : lines) starts += l == "フォントの初期化を行います";
  EXPECT_EQ(starts, 2);
  InitFontSystem();  // for the fixture's own shutdown
}

TEST_F(Fonts, RebuildKeepsHandlesSpacingAndFlags) {
  // The arguments are face, size 24, thickness 3, type 3, char set 1, edge 2 and italic 1, in the
  // order the other tests use.
  const int font = CreateFontToHandle("ＭＳ 明朝", 24, 3, 3, 1, 2, 1);
  ASSERT_NE(font, -1);
  SetFontSpaceToHandle(4, font);
  int flag = -1;
  SetFontDeletionFlag(font, &flag);
  CacheStringGlyphs(font, "abc", 3);
  EXPECT_EQ(RebuildAllFonts(), 0);
  EXPECT_EQ(CheckFontHandle(font), 1);
  EXPECT_EQ(flag, 0) << "the handle lives on, so its owner is not told it was deleted";
  FontEntry* e = GetFontEntry(font);
  EXPECT_EQ(e->spacing, 4);
  EXPECT_EQ(e->size, 24);
  EXPECT_EQ(e->thickness, 3);
  EXPECT_EQ(e->type, 3);
  EXPECT_EQ(e->edge_size, 2);
  EXPECT_EQ(e->italic, 1);
  EXPECT_STREQ(e->face, "ＭＳ 明朝");
  EXPECT_EQ(CachedCell(e, 'a'), nullptr) << "the cache starts empty";
  EXPECT_EQ(CheckFontHandle(g_font_settings.default_font), 1);
  DeleteFontToHandle(font);
  // The deletion flag pointer is carried across the rebuild, so the final delete still sets it to
  // 1.
  EXPECT_EQ(flag, 1);
}

}  // namespace
}  // namespace temlo
