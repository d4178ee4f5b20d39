// Drawing cases the reference comparison does not show by itself: formats that do not fit, the
// modes that draw nothing, mirroring, an unscaled stretch, triangle coverage and lines.
#include <gtest/gtest.h>

#include "memimg_reference.h"

namespace temlo::test {
namespace {

struct Canvas {
  OwnedImage img;
  Canvas(int w, int h, int type, uint32_t fill, int palette = 0, int alpha = 0) {
    EXPECT_EQ(CreateMemImg(&img.view, w, h, -1, 0, type, palette, alpha, 1, nullptr), 0);
    FillMemImgRaw(&img.view, nullptr, fill);
  }
  MEMIMG* operator->() { return &img.view; }
  MEMIMG* get() { return &img.view; }
  uint32_t At(int x, int y) const { return GetRaw(img.view, x, y); }
};

TEST(MemImgCases, FormatsThatDoNotFitDrawNothing) {
  ApplyState(RefState{});
  Canvas src16(4, 4, kMemImg16, 0xFFFF), src32(4, 4, kMemImg32, 0xFFFFFF);
  Canvas tgt32(8, 8, kMemImg32, 0x123456);
  Canvas palette_tgt(8, 8, kMemImg32, 3, 1), alpha_tgt(8, 8, kMemImg32, 0x11223344, 0, 1);
  Canvas gray_tgt(8, 8, kMemImgGray8, 9);
  Canvas small_mask(3, 4, kMemImgGray8, 255), wrong_mask(4, 4, kMemImg32, 0);
  const MemImgRect r{0, 0, 8, 8};
  const MemImgVertex tri[3] = {{0, 0, 0, 0}, {8, 0, 4, 0}, {0, 8, 0, 4}};
  MemImgBlit(tgt32.get(), src16.get(), 0, 0, 0, nullptr);
  MemImgStretch(tgt32.get(), src16.get(), &r, 0, nullptr);
  MemImgTriangle(tgt32.get(), src16.get(), tri, 0, nullptr);
  MemImgBlit(tgt32.get(), src32.get(), 0, 0, 0, small_mask.get());
  MemImgBlit(tgt32.get(), src32.get(), 0, 0, 0, wrong_mask.get());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(tgt32.At(x, y), 0x123456u) << x << "," << y;
  for (Canvas* t : {&palette_tgt, &alpha_tgt, &gray_tgt}) {
    const uint32_t before = t->At(0, 0);
    MemImgBlit(t->get(), src32.get(), 0, 0, 0, nullptr);
    MemImgBox(t->get(), nullptr, 0);
    const MemImgLine line{0, 0, 7, 7, 0, 255};
    MemImgLines(t->get(), &line, 1);
    EXPECT_EQ(t->At(0, 0), before);
  }
}

TEST(MemImgCases, HardwareOnlyModesAndAnEmptyAreaDrawNothing) {
  Canvas src(4, 4, kMemImg32, 0xFFFFFF), tgt(4, 4, kMemImg32, 0x102030);
  const MemImgRect r{0, 0, 4, 4};
  for (int mode : {5, 6, 7, 8, 9, 12, 13, -1}) {
    RefState st;
    st.mode = mode;
    st.param = 255;
    ApplyState(st);
    MemImgBlit(tgt.get(), src.get(), 0, 0, 0, nullptr);
    MemImgBox(tgt.get(), &r, 0xFFFFFF);
    EXPECT_EQ(tgt.At(1, 1), 0x102030u) << "mode " << mode;
  }
  ApplyState(RefState{});
  SetDrawArea(2, 0, 2, 4);
  MemImgBlit(tgt.get(), src.get(), 0, 0, 0, nullptr);
  EXPECT_EQ(tgt.At(2, 1), 0x102030u);
}

TEST(MemImgCases, StretchWithReversedCornersMirrors) {
  ApplyState(RefState{});
  Canvas src(3, 2, kMemImg16, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) SetRaw(src.img.view, x, y, uint32_t(10 * y + x + 1));
  Canvas tgt(3, 2, kMemImg16, 0);
  const MemImgRect both{3, 2, 0, 0};
  MemImgStretch(tgt.get(), src.get(), &both, 0, nullptr);
  EXPECT_EQ(tgt.At(0, 0), 13u);  // bottom-right lands top-left
  EXPECT_EQ(tgt.At(2, 0), 11u);
  EXPECT_EQ(tgt.At(0, 1), 3u);
  const MemImgRect across{3, 0, 0, 2};
  MemImgStretch(tgt.get(), src.get(), &across, 0, nullptr);
  EXPECT_EQ(tgt.At(0, 0), 3u);
  EXPECT_EQ(tgt.At(1, 1), 12u);
}

// An unscaled, unmirrored stretch is the blit, run-table path included.
TEST(MemImgCases, UnscaledStretchIsTheBlit) {
  RefState st;
  st.mode = 1;
  st.param = 200;
  ApplyState(st);
  Canvas src(20, 6, kMemImg32, 0xFF336699, 0, 1);
  for (int x = 0; x < 20; ++x) SetRaw(src.img.view, x, 2, uint32_t(x * 13) << 24 | 0xABCDEF);
  UpdateMemImgRunTable(src->storage);
  Canvas a(30, 10, kMemImg32, 0x808080), b(30, 10, kMemImg32, 0x808080);
  SetDrawArea(0, 0, 30, 10);
  MemImgBlit(a.get(), src.get(), 5, 2, 1, nullptr);
  const MemImgRect r{5, 2, 25, 8};
  MemImgStretch(b.get(), src.get(), &r, 1, nullptr);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(a.At(x, y) & 0xFFFFFF, b.At(x, y) & 0xFFFFFF) << x << "," << y;
  EXPECT_NE(a.At(6, 4), 0x808080u);  // alpha 13 of the third row
}

// Triangles whose corners lie on pixel centres: a quad of two of them adds 1 to each covered
// pixel exactly once, and a right triangle covers the pixels whose centre lies inside it.
TEST(MemImgCases, TriangleCoverage) {
  RefState st;
  st.mode = 2;
  st.param = 255;
  ApplyState(st);
  Canvas one(4, 4, kMemImg32, 0x010101);
  Canvas tgt(16, 16, kMemImg32, 0);
  const MemImgVertex a[3] = {{2.5f, 1.5f, 0, 0}, {9.5f, 1.5f, 4, 0}, {2.5f, 7.5f, 0, 4}};
  const MemImgVertex b[3] = {{2.5f, 7.5f, 0, 4}, {9.5f, 7.5f, 4, 4}, {9.5f, 1.5f, 4, 0}};
  MemImgTriangle(tgt.get(), one.get(), a, 0, nullptr);
  MemImgTriangle(tgt.get(), one.get(), b, 0, nullptr);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 2 && x < 9 && y >= 1 && y < 7;  // left and top edges belong in
      ASSERT_EQ(tgt.At(x, y) & 0xFFFFFF, inside ? 0x010101u : 0u) << x << "," << y;
    }

  Canvas tri(10, 10, kMemImg32, 0);
  const MemImgVertex right[3] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}};
  MemImgTriangle(tri.get(), one.get(), right, 0, nullptr);
  int covered = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool lit = tri.At(x, y) != 0;
      covered += lit;
      EXPECT_EQ(lit, x + y <= 6) << x << "," << y;  // centre (x + .5) + (y + .5) < 8
    }
  EXPECT_EQ(covered, 28);
  const MemImgVertex flat[3] = {{0, 0, 0, 0}, {4, 4, 1, 1}, {8, 8, 2, 2}};
  Canvas untouched(10, 10, kMemImg32, 0);
  MemImgTriangle(untouched.get(), one.get(), flat, 0, nullptr);
  EXPECT_EQ(untouched.At(4, 4), 0u);
  // Nearly flat, with huge texture gradients, or far outside: texels stay inside the source.
  const MemImgVertex sliver[3] = {{0, 0, 0, 0}, {9, 0.0001f, 1e9f, -1e9f}, {0, 9, 0, 3}};
  const MemImgVertex huge[3] = {{-1e7f, -1e7f, 0, 0}, {1e7f, -1e7f, 4, 0}, {0, 1e7f, 2, 4}};
  MemImgTriangle(untouched.get(), one.get(), sliver, 0, nullptr);
  MemImgTriangle(untouched.get(), one.get(), huge, 0, nullptr);
  EXPECT_EQ(untouched.At(5, 5) & 0xFFFFFF, 0x010101u);
}

TEST(MemImgCases, LinesAreClippedAlongTheLineAndBlended) {
  for (int family : {kMemImg16, kMemImg32}) {
    SCOPED_TRACE(family);
    ApplyState(RefState{});
    Canvas tgt(20, 10, family, 0);
    SetDrawArea(2, 1, 18, 9);
    const uint32_t white = family == kMemImg16 ? 0xFFFF : 0xFFFFFF;
    const MemImgLine lines[] = {
        {-5, 3, 30, 3, white, 0},   // cut at both ends of the area
        {4, -4, 12, 4, white, 0},   // 45 degrees, entering through the top
        {30, 0, 40, 5, white, 0},   // wholly outside
    };
    MemImgLines(tgt.get(), lines, 3);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(tgt.At(x, 3) != 0, x >= 2 && x < 18) << x;
    for (int y = 1; y <= 4; ++y) EXPECT_EQ(tgt.At(8 + y, y), white) << y;  // from (9, 1) to (12, 4)
    EXPECT_EQ(tgt.At(8, 0), 0u);
    EXPECT_EQ(tgt.At(13, 5), 0u);
    int lit = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) lit += tgt.At(x, y) != 0;
    EXPECT_EQ(lit, 16 + 4 - 1);  // the row, the diagonal, one pixel shared

    RefState st;
    st.mode = 1;
    ApplyState(st);
    FillMemImgRaw(tgt.get(), nullptr, 0);
    const MemImgLine half{0, 0, 0, 5, white, 128};  // the line's own parameter is the weight
    MemImgLines(tgt.get(), &half, 1);
    st.param = 128;
    EXPECT_EQ(tgt.At(0, 5) & ColorBits(family), RefPixel(st, family, 0, white, -1, -1));
    EXPECT_EQ(tgt.At(0, 6), 0u);
    const MemImgLine dot{3, 3, 3, 3, white, 255};
    MemImgLines(tgt.get(), &dot, 1);
    EXPECT_EQ(tgt.At(3, 3), white);
  }
}

}  // namespace
}  // namespace temlo::test

namespace temlo::test {
namespace {

// A source of w x h random pixels: with alpha, a third each transparent, opaque and translucent;
// without, a third of the pixels equal to the key. The kind is drawn for each pixel, or with
// in_runs for stretches of 1 to 64 pixels (runs of every length the run table holds).
void FillRandomSource(MEMIMG& v, std::mt19937& rng, bool in_runs) {
  const MemImgStorage* s = v.storage;
  int kind = 0, left = 0;
  for (int y = 0; y < v.height; ++y)
    for (int x = 0; x < v.width; ++x) {
      uint32_t p = uint32_t(rng());
      if (!in_runs || left-- == 0) {
        kind = int(rng() % 3);
        left = in_runs ? int(rng() % 64) : 0;
      }
      if (s->alpha_flag) {
        const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : 1 + rng() % 254;
        p = s->format_type == kMemImg16 ? (p & 0xFFFF) | a << 16 : (p & 0xFFFFFF) | a << 24;
      } else {
        if (s->format_type == kMemImg16) p &= 0xFFFF;
        if (kind == 0) p = s->color_key;
      }
      SetRaw(v, x, y, p);
    }
}

// Large pictures (many batches of translucent pixels, long runs) drawn whole through the run table
// give what the per-pixel path gives; and rows that follow one another without a gap, drawn as one
// long row, give what row-by-row drawing gives.
TEST(MemImgCases, RunPathAndLongRowsMatchThePixelPath) {
  std::mt19937 rng(21);
  for (int level : SimdLevels()) {
    SimdLevelScope scope(level);
    for (int family : {kMemImg16, kMemImg32})
      for (int alpha : {0, 1})
        for (int mode : {0, 1, 2, 4, 10})
          for (int param : {77, 255})
          for (bool bright : {false, true})
          for (bool in_runs : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " family " << family << " alpha "
                                              << alpha << " mode " << mode << " param " << param
                                              << " bright " << bright << " in runs " << in_runs);
            RefState st;
            st.mode = mode;
            st.param = param;
            if (bright) st.bright[1] = 99;
            ApplyState(st);
            OwnedImage src, a, b;
            ASSERT_EQ(CreateMemImg(&src.view, 240, 40, -1, 0x1234, family, 0, alpha, 1, nullptr), 0);
            FillRandomSource(src.view, rng, in_runs);
            ASSERT_EQ(CreateMemImg(&a.view, 240, 40, -1, 0, family, 0, 0, 0, nullptr), 0);
            ASSERT_EQ(CreateMemImg(&b.view, 248, 40, -1, 0, family, 0, 0, 0, nullptr), 0);
            for (int y = 0; y < 40; ++y)
              for (int x = 0; x < 240; ++x) {
                const uint32_t p = uint32_t(rng());
                SetRaw(a.view, x, y, p);
                SetRaw(b.view, x, y, p);
              }
            UpdateMemImgRunTable(src.view.storage);
            MemImgBlit(&a.view, &src.view, 0, 0, 1, nullptr);  // through the runs
            src.view.storage->run_table_valid = 0;
            MemImgBlit(&b.view, &src.view, 0, 0, 1, nullptr);  // pixel by pixel, row by row
            for (int y = 0; y < 40; ++y)
              for (int x = 0; x < 240; ++x)
                ASSERT_EQ(GetRaw(a.view, x, y) & ColorBits(family), GetRaw(b.view, x, y) & ColorBits(family))
                    << x << "," << y;
            MemImgBlit(&a.view, &src.view, 0, 0, 0, nullptr);  // one long row: same pitches
            MemImgBlit(&b.view, &src.view, 0, 0, 0, nullptr);
            for (int y = 0; y < 40; ++y)
              for (int x = 0; x < 240; ++x)
                ASSERT_EQ(GetRaw(a.view, x, y) & ColorBits(family), GetRaw(b.view, x, y) & ColorBits(family))
                    << x << "," << y;
          }
  }
}

// A 16-bit source whose key does not fit in 16 bits has no transparent pixel, not even those equal
// to the key's low half: drawn whole through the run table, clipped, and pixel by pixel, under every
// loop set and at widths that fill a vector, leave a tail, or exceed a few vectors.
TEST(MemImgCases, KeyWiderThanTheSourcePixelMakesNothingTransparent) {
  for (int level : SimdLevels()) {
    SimdLevelScope scope(level);
    for (int width : {7, 32, 33, 150})
      for (bool table : {true, false})
        for (int x : {0, -3}) {
          SCOPED_TRACE(::testing::Message() << "level " << level << " width " << width << " table " << table
                                            << " x " << x);
          RefState st;
          ApplyState(st);
          OwnedImage src;
          ASSERT_EQ(CreateMemImg(&src.view, width, 3, -1, 0x1F81F, kMemImg16, 0, 0, 1, nullptr), 0);
          for (int y = 0; y < 3; ++y)
            for (int i = 0; i < width; ++i) SetRaw(src.view, i, y, i % 2 ? 0xF81F : 0x1234 + i);
          UpdateMemImgRunTable(src.view.storage);
          if (!table) src.view.storage->run_table_valid = 0;
          Canvas tgt(width + 8, 5, kMemImg16, 0x0841);
          MemImgBlit(tgt.get(), &src.view, x, 1, 1, nullptr);
          for (int y = 0; y < 5; ++y)
            for (int tx = 0; tx < width + 8; ++tx) {
              const bool inside = y >= 1 && y < 4 && tx >= x && tx < x + width;
              ASSERT_EQ(tgt.At(tx, y), inside ? GetRaw(src.view, tx - x, y - 1) : 0x0841u) << tx << "," << y;
            }
        }
  }
}

}  // namespace
}  // namespace temlo::test
