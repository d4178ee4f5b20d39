// Drawing operations in software mode, checked on the pixels of the screen: rectangles, stretching
// and mirroring, transparency, bright, blend modes, the draw area, parts, quads, blend masks and
// graphs as draw targets.
#include <functional>
#include <vector>

#include "engine/graphics/software/memimg_kernels.h"
#include "graphics/graphics_fixture.h"

namespace temlo::test {
namespace {

// Fixture for tests that take the screen bit depth as their parameter. Each test starts the engine
// with it, so every case here runs on both a 16-bit and a 32-bit screen, as instantiated below.
class Draw : public GraphicsTest, public ::testing::WithParamInterface<int> {};

TEST_P(Draw, RectangleFillsExactlyItsAreaAndOutlinesItsEdges) {
  Start(GetParam());
  const uint32_t white = C(255, 255, 255), black = C(0, 0, 0);
  // DrawRectangle takes two corners with the far one exclusive, and a last argument of 1 fills.
  // (10,10)-(20,20) therefore covers 10 x 10 = 100 pixels, and counting the whole 40 x 40 area
  // proves that none lands outside them.
  ASSERT_EQ(DrawRectangle(10, 10, 20, 20, MakeColor(255, 255, 255), 1), 0);
  EXPECT_EQ(CountColor(0, 0, 40, 40, white), 100);
  EXPECT_EQ(CountColor(10, 10, 20, 20, white), 100);

  ASSERT_EQ(ClearTarget(), 0);
  ASSERT_EQ(DrawRectangle(10, 10, 20, 20, MakeColor(255, 255, 255), 0), 0);
  // With the last argument 0 only the border of columns and rows 10..19 is drawn. The loop also
  // covers a 5-pixel margin around it, which must stay black.
  for (int y = 5; y < 25; ++y) {
    for (int x = 5; x < 25; ++x) {
      const bool inside = x >= 10 && x <= 19 && y >= 10 && y <= 19;
      const bool edge = inside && (x == 10 || x == 19 || y == 10 || y == 19);
      EXPECT_EQ(Px(x, y), edge ? white : black) << x << "," << y;
    }
  }
  // Corners given in reverse outline the same rectangle.
  ASSERT_EQ(ClearTarget(), 0);
  ASSERT_EQ(DrawRectangle(20, 20, 10, 10, MakeColor(255, 255, 255), 0), 0);
  // An outline of the 10 x 10 square has 100 - 8 x 8 = 36 pixels, the same count as for corners
  // given in order.
  EXPECT_EQ(CountColor(0, 0, 40, 40, white), 36);
  EXPECT_EQ(Px(19, 10), white);
}

TEST_P(Draw, BlendedOutlineBlendsItsCornersOnce) {
  Start(GetParam());
  // Blend mode 1 at parameter 128 mixes the outline half into the black background. If an edge
  // were drawn twice where it overlaps another, its corners would come out brighter than the
  // middle of an edge.
  ASSERT_EQ(SetBlendMode(1, 128), 0);
  ASSERT_EQ(DrawRectangle(10, 10, 20, 20, MakeColor(255, 255, 255), 0), 0);
  const uint32_t edge = Px(15, 10);
  EXPECT_NE(edge, C(0, 0, 0));
  // Checks the four corners and one point on each of the other three edges against the top edge's
  // color.
  for (auto [x, y] : {std::pair{10, 10}, {19, 10}, {10, 19}, {19, 19}, {10, 15}, {19, 15}, {15, 19}})
    EXPECT_EQ(Px(x, y), edge) << x << "," << y;
}

TEST_P(Draw, ReversedCornersMirrorTheStretchedGraph) {
  Start(GetParam());
  const uint32_t cols[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  // A 4 x 2 graph whose column x has color cols[x]. The helper c converts such a color to the
  // screen's own layout through C, so the checks hold on both depths.
  WriteBmp24("cols.bmp", 4, 2, [&](int x, int) { return cols[x]; });
  const int g = LoadGraphFile("cols.bmp", 0);
  ASSERT_NE(g, -1);
  auto c = [&](int i) { return C(cols[i] >> 16, cols[i] >> 8 & 255, cols[i] & 255); };

  ASSERT_EQ(DrawGraphStretched(0, 0, 4, 2, g, 0), 0);
  // With the left corner right of the right one, the graph is drawn over x 10..13 and mirrored, so
  // destination column 10 + i shows source column 3 - i.
  ASSERT_EQ(DrawGraphStretched(14, 0, 10, 2, g, 0), 0);   // x mirrored
  // (20,0)-(28,4) is 8 x 4, twice the source. Each source column i fills the two columns 20 + 2i
  // and 21 + 2i, which the loop checks on different rows.
  ASSERT_EQ(DrawGraphStretched(20, 0, 28, 4, g, 0), 0);   // twice the size
  ASSERT_EQ(DrawGraphMirrored(30, 0, g, 0), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Px(i, 0), c(i));
    EXPECT_EQ(Px(10 + i, 1), c(3 - i));
    EXPECT_EQ(Px(20 + 2 * i, 3), c(i));
    EXPECT_EQ(Px(21 + 2 * i, 0), c(i));
    EXPECT_EQ(Px(30 + i, 0), c(3 - i));
  }
}

TEST_P(Draw, TransparentColorCapturedAtCreationIsLeftOutWithTrans) {
  Start(GetParam());
  // The transparent color is set before loading, so the left two columns of key.bmp, which are
  // (0,128,128), become the graph's key.
  ASSERT_EQ(SetTransparentColor(0, 128, 128), 0);
  WriteBmp24("key.bmp", 4, 4, [](int x, int) { return x < 2 ? 0x008080u : 0xFF0000u; });
  const int g = LoadGraphFile("key.bmp", 0);
  ASSERT_NE(g, -1);
  ASSERT_EQ(SetTransparentColor(255, 0, 0), 0);  // later settings do not reach the graph
  const uint32_t blue = C(0, 0, 255), red = C(255, 0, 0), teal = C(0, 128, 128);
  ASSERT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(0, 0, 255), 1), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, g, 1), 0);                  // unscaled (transparency runs)
  // Stretched to 8 x 8 at x 10, the two keyed source columns cover x 10..13. Pixel (13,7) must
  // stay blue and (14,7) must be red, which checks the key pixel by pixel on the scaled path.
  ASSERT_EQ(DrawGraphStretched(10, 0, 18, 8, g, 1), 0);   // stretched (per pixel)
  // With trans 0 the key color itself is drawn, so pixel (21,0) shows teal.
  ASSERT_EQ(DrawGraphAt(20, 0, g, 0), 0);
  EXPECT_EQ(Px(0, 0), blue);
  EXPECT_EQ(Px(1, 3), blue);
  EXPECT_EQ(Px(2, 0), red);
  EXPECT_EQ(Px(13, 7), blue);
  EXPECT_EQ(Px(14, 7), red);
  EXPECT_EQ(Px(21, 0), teal);
  EXPECT_EQ(Px(22, 0), red);
}

TEST_P(Draw, BrightHalvesEveryChannelOfAGraph) {
  Start(GetParam());
  const int g = SolidGraph(4, 4, 0xFFFFFF);
  ASSERT_NE(g, -1);
  // Bright 128 scales each channel by 128/255 with integer division. On the 16-bit screen 31
  // becomes 15 and 63 becomes 31, which gives the RGB565 value expected below. On 32 bits 255
  // becomes 0x80.
  ASSERT_EQ(SetBrightColor(128, 128, 128), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, g, 0), 0);
  // Resets bright to full so that the second copy, and later tests in the same engine, are drawn
  // unchanged.
  ASSERT_EQ(SetBrightColor(255, 255, 255), 0);
  ASSERT_EQ(DrawGraphAt(10, 0, g, 0), 0);
  if (GetParam() == 16) {
    EXPECT_EQ(Px(0, 0), (31u * 128 / 255) << 11 | (63u * 128 / 255) << 5 | 31u * 128 / 255);
  } else {
    EXPECT_EQ(Px(0, 0), 0x808080u);
  }
  EXPECT_EQ(Px(10, 0), C(255, 255, 255));
}

INSTANTIATE_TEST_SUITE_P(Depths, Draw, ::testing::Values(16, 32));

// Fixture for tests that only need a 32-bit screen, so raw pixel values can be compared as
// 0xRRGGBB.
class DrawOn32 : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Start(32);
  }
};

TEST_F(DrawOn32, BlendModesAlphaAndAddAtTheirExtremes) {
  const int g = SolidGraph(2, 2, 0xC86432);  // 200, 100, 50
  ASSERT_NE(g, -1);
  struct Case {
    int mode, param;
    uint32_t expected;
  } cases[] = {
      {1, 0, 0x285078},    // background 40, 80, 120 unchanged
      {1, 255, 0xC86432},  // the graph itself, as in mode 0
      {2, 0, 0x285078},
      {2, 255, 0xF0B4AA},  // 240, 180, 170
      {0, 0, 0xC86432},
  };
  // Each case first switches to mode 0 to fill the 4 x 4 background plainly. It then draws the 2 x
  // 2 graph over (1,1)-(3,3) in the case's mode. Mode 2 adds the channels, capped per channel: 40
  // + 200, 80 + 100 and 120 + 50 give 0xF0B4AA.
  for (const Case& c : cases) {
    ASSERT_EQ(SetBlendMode(0, 0), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 4, 4, MakeColor(40, 80, 120), 1), 0);
    ASSERT_EQ(SetBlendMode(c.mode, c.param), 0);
    ASSERT_EQ(DrawGraphAt(1, 1, g, 0), 0);
    EXPECT_EQ(Px(1, 1), c.expected) << "mode " << c.mode << " parameter " << c.param;
    // Pixel (0,0) lies outside the graph and must keep the background in every mode.
    EXPECT_EQ(Px(0, 0), 0x285078u);
  }
}

TEST_F(DrawOn32, GraphIsCutExactlyAtTheDrawArea) {
  // A 30 x 30 graph in which red grows with x and green with y, so every pixel is distinct and a
  // shifted sample shows up.
  WriteBmp24("grad.bmp", 30, 30, [](int x, int y) { return static_cast<uint32_t>(x * 8 << 16 | y * 8 << 8 | 40); });
  const int g = LoadGraphFile("grad.bmp", 0);
  ASSERT_NE(g, -1);
  using Draw = std::function<int()>;
  // Three draws: unscaled at (5,5), stretched to 60 x 60, and stretched with the x corners swapped
  // so that it is mirrored.
  const Draw draws[] = {[&] { return DrawGraphAt(5, 5, g, 0); },
                        [&] { return DrawGraphStretched(5, 5, 65, 65, g, 0); },
                        [&] { return DrawGraphStretched(65, 5, 5, 65, g, 0); }};
  // For each draw a reference frame is taken with the full draw area. The same draw clipped must
  // then match it exactly inside the area and leave black everywhere else. Clipping must cut
  // pixels away without moving where the rest are sampled from.
  for (const Draw& draw : draws) {
    ASSERT_EQ(SetClipArea(0, 0, 640, 480), 0);
    ASSERT_EQ(ClearTarget(), 0);
    ASSERT_EQ(draw(), 0);
    std::vector<uint32_t> whole;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x) whole.push_back(Px(x, y));
    ASSERT_EQ(ClearTarget(), 0);
    // The corners (30,20) and (12,41) are taken as x 12..29 and y 20..40, matching the inside test
    // below.
    ASSERT_EQ(SetClipArea(30, 20, 12, 41), 0);  // corners in any order
    ASSERT_EQ(draw(), 0);
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        const bool inside = x >= 12 && x < 30 && y >= 20 && y < 41;
        ASSERT_EQ(Px(x, y), inside ? whole[y * 80 + x] : 0u) << x << "," << y;
      }
    }
  }
}

TEST_F(DrawOn32, EmptyDrawAreaDrawsNothingAndSucceeds) {
  const int g = SolidGraph(16, 16, 0xFFFFFF);
  ASSERT_NE(g, -1);
  // Left and right are both 100, so the draw area has zero width. Every kind of draw below must
  // still return 0 while leaving the whole screen black.
  ASSERT_EQ(SetClipArea(100, 100, 100, 200), 0);
  EXPECT_EQ(DrawGraphStretched(0, 0, 640, 480, g, 0), 0);
  EXPECT_EQ(DrawGraphAt(100, 150, g, 0), 0);
  EXPECT_EQ(DrawGraphMirrored(100, 150, g, 0), 0);
  EXPECT_EQ(DrawGraphPart(100, 150, 0, 0, 8, 8, g, 0, 0), 0);
  EXPECT_EQ(DrawGraphPartStretched(0, 0, 640, 480, 0, 0, 8, 8, g, 0), 0);
  EXPECT_EQ(DrawGraphQuad(0, 0, 640, 0, 640, 480, 0, 480, g, 0), 0);
  EXPECT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(255, 255, 255), 1), 0);
  EXPECT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(255, 255, 255), 0), 0);
  EXPECT_EQ(CountColor(0, 0, 640, 480, 0), 640 * 480);
  // The empty area is looked at first; with an area again, an invalid graph fails.
  EXPECT_EQ(DrawGraphAt(0, 0, g + 1, 0), 0);
  ASSERT_EQ(SetClipArea(0, 0, 640, 480), 0);
  EXPECT_EQ(DrawGraphAt(0, 0, g + 1, 0), -1);
}

TEST_F(DrawOn32, PartsLandOnTheirDestinationPlainAndMirrored) {
  WriteBmp24("row.bmp", 8, 1, [](int x, int) { return static_cast<uint32_t>((x + 1) * 30) << 16; });
  const int g = LoadGraphFile("row.bmp", 0);
  ASSERT_NE(g, -1);
  auto c = [](int i) { return static_cast<uint32_t>((i + 1) * 30) << 16; };
  // Takes source columns 2..4 (3 x 1) to x 100. The same part with the last argument 1 at x 200
  // comes out reversed.
  ASSERT_EQ(DrawGraphPart(100, 0, 2, 0, 3, 1, g, 0, 0), 0);
  ASSERT_EQ(DrawGraphPart(200, 0, 2, 0, 3, 1, g, 0, 1), 0);
  // The part is stretched to 6 x 2, so each source column fills two columns and the part also
  // fills row 1, which is checked afterwards.
  ASSERT_EQ(DrawGraphPartStretched(300, 0, 306, 2, 2, 0, 3, 1, g, 0), 0);
  ASSERT_EQ(DrawGraphPartStretched(406, 0, 400, 2, 2, 0, 3, 1, g, 0), 0);
  const uint32_t want[4][6] = {{c(2), c(3), c(4)},
                               {c(4), c(3), c(2)},
                               {c(2), c(2), c(3), c(3), c(4), c(4)},
                               {c(4), c(4), c(3), c(3), c(2), c(2)}};
  const int width[4] = {3, 3, 6, 6};
  // Part k lands at x0 = 100, 200, 300, 400. The pixel just before it and the one just after it
  // must stay black, and every pixel in between must match want.
  for (int k = 0; k < 4; ++k) {
    const int x0 = 100 * (k + 1);
    EXPECT_EQ(Px(x0 - 1, 0), 0u) << k;
    EXPECT_EQ(Px(x0 + width[k], 0), 0u) << k;
    for (int i = 0; i < width[k]; ++i) EXPECT_EQ(Px(x0 + i, 0), want[k][i]) << k << " at " << i;
  }
  EXPECT_EQ(Px(300, 1), c(2));
  // The draw area is back to the whole screen afterwards.
  ASSERT_EQ(DrawGraphAt(500, 0, g, 0), 0);
  // The eighth column of the row is c(7), (8 x 30) << 16, which appears only if the whole graph
  // was drawn.
  EXPECT_EQ(Px(507, 0), c(7));
}

TEST_F(DrawOn32, AxisAlignedQuadMatchesTheStretch) {
  WriteBmp24("quad.bmp", 4, 4, [](int x, int y) { return static_cast<uint32_t>(x * 60 << 16 | y * 60 << 8); });
  const int g = LoadGraphFile("quad.bmp", 0);
  ASSERT_NE(g, -1);
  ASSERT_EQ(DrawGraphStretched(0, 0, 8, 8, g, 0), 0);
  // The four corners run clockwise from the top left and form the same 8 x 8 rectangle as the
  // stretch. The quad must therefore reproduce it pixel for pixel.
  ASSERT_EQ(DrawGraphQuad(20, 0, 28, 0, 28, 8, 20, 8, g, 0), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Px(20 + x, y), Px(x, y)) << x << "," << y;
  // The right and bottom corner coordinates are exclusive, as for rectangles.
  EXPECT_EQ(Px(28, 0), 0u);
  EXPECT_EQ(Px(20, 8), 0u);
}

TEST_F(DrawOn32, BlendMaskSweepsAlongItsRedChannel) {
  // The mask's red channel is 255 in columns 0..1 and 0 in columns 2..3. With parameter 128, the
  // white graph shows only where the mask is full.
  WriteBmp24("mask.bmp", 4, 1, [](int x, int) { return x < 2 ? 0xFF0000u : 0u; });
  const int mask = LoadGraphFile("mask.bmp", 0);
  // A 2 x 1 graph derived from the mask, narrower than the 4-wide graph drawn later.
  const int small = DeriveGraph(0, 0, 2, 1, mask);
  const int g = SolidGraph(4, 1, 0xFFFFFF);
  ASSERT_NE(mask, -1);
  ASSERT_NE(g, -1);
  ASSERT_EQ(SetBlendMask(mask, 128, 0), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, g, 0), 0);
  EXPECT_EQ(Px(0, 0), 0xFFFFFFu);
  EXPECT_EQ(Px(1, 0), 0xFFFFFFu);
  EXPECT_EQ(Px(2, 0), 0u);
  EXPECT_EQ(Px(3, 0), 0u);
  // A mask smaller than the graph refuses the drawing; an invalid one is refused when set.
  ASSERT_EQ(SetBlendMask(small, 128, 0), 0);
  EXPECT_EQ(DrawGraphAt(0, 2, g, 0), -1);
  EXPECT_EQ(SetBlendMask(g + 1, 0, 0), -1);
  // Handle -1 clears the mask, after which the whole graph is drawn again, including column 3.
  ASSERT_EQ(SetBlendMask(-1, 0, 0), 0);
  ASSERT_EQ(DrawGraphAt(0, 2, g, 0), 0);
  EXPECT_EQ(Px(3, 2), 0xFFFFFFu);
}

TEST_F(DrawOn32, GraphAsDrawTargetAndScreenCopies) {
  const int target = CreateEmptyGraph(8, 8);
  ASSERT_NE(target, -1);
  ASSERT_EQ(SetDrawTarget(target), 0);
  EXPECT_EQ(GetDrawTarget(), target);
  // The draw area follows the target's size.
  ASSERT_EQ(DrawRectangle(-10, -10, 4, 100, MakeColor(255, 0, 0), 1), 0);
  EXPECT_EQ(SetDrawTarget(-7), -1);
  EXPECT_EQ(GetDrawTarget(), target);
  // After -2 is set, draws land on the screen that Px reads.
  ASSERT_EQ(SetDrawTarget(-2), 0);
  ASSERT_EQ(DrawGraphAt(100, 100, target, 0), 0);
  EXPECT_EQ(Px(100, 100), 0xFF0000u);
  EXPECT_EQ(Px(103, 107), 0xFF0000u);
  EXPECT_EQ(Px(104, 100), 0u);
  EXPECT_EQ(Px(100, 108), 0u);

  // GetDrawScreenGraph copies a rectangle of the screen into a graph of exactly its size.
  const int copy = CreateEmptyGraph(4, 4);
  ASSERT_NE(copy, -1);
  // The rectangle (102,102)-(106,106) is exactly 4 x 4. One column wider (107) is refused, as is a
  // rectangle past the 640-wide screen edge.
  EXPECT_EQ(GetDrawScreenGraph(102, 102, 106, 106, copy), 0);
  EXPECT_EQ(GetDrawScreenGraph(102, 102, 107, 106, copy), -1);
  EXPECT_EQ(GetDrawScreenGraph(638, 0, 642, 4, copy), -1);
  ASSERT_EQ(DrawGraphAt(200, 200, copy, 0), 0);
  // Copy column 0 holds screen pixel (102,102) and column 1 holds (103,102), both red. Column 2
  // holds (104,102), black.
  EXPECT_EQ(Px(201, 200), 0xFF0000u);
  EXPECT_EQ(Px(202, 200), 0u);
  // A deleted target is refused and the target stays.
  ASSERT_EQ(FreeGraph(target), 0);
  EXPECT_EQ(SetDrawTarget(target), -1);
  // The earlier -2 is still the target after the deleted handle is refused.
  EXPECT_EQ(GetDrawTarget(), -2);
}

// An alpha graph drawn without trans shows every pixel as it is, its alpha unused (as on the
// hardware device), unscaled, stretched and in the multiplying mode; with trans its alpha blends.
TEST_F(DrawOn32, AlphaGraphWithoutTransDrawsItsPixelsAsTheyAre) {
  // ramp.bmp has one color, and ramp_a.bmp serves as its alpha: 0 in columns 0..3 and 255 in
  // columns 4..7.
  WriteBmp24("ramp.bmp", 8, 8, [](int, int) { return 0xC86432u; });  // 200, 100, 50
  WriteBmp24("ramp_a.bmp", 8, 8, [](int x, int) { return x < 4 ? 0u : 0xFFFFFFu; });
  const int g = LoadGraphFile("ramp.bmp", 0);
  ASSERT_NE(g, -1);
  struct Case {
    int mode, trans;
    bool stretched;
    uint32_t transparent_half, opaque_half;
  } cases[] = {
      {0, 0, false, 0xC86432, 0xC86432}, {0, 0, true, 0xC86432, 0xC86432},
      {4, 0, false, 0x643219, 0x643219},  // 128 x (200, 100, 50) / 255
      {0, 1, false, 0x808080, 0xC86432}, {4, 1, true, 0x808080, 0x643219},
  };
  // Each case repaints a gray background with mode 0 before drawing. Without trans both halves
  // match. With trans the alpha-0 half leaves the gray 0x808080. Mode 4 multiplies against the
  // gray: 200 x 128 / 255 = 100, 100 -> 50 and 50 -> 25.
  for (const Case& c : cases) {
    ASSERT_EQ(SetBlendMode(0, 0), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 32, 32, MakeColor(128, 128, 128), 1), 0);
    ASSERT_EQ(SetBlendMode(c.mode, 0), 0);
    ASSERT_EQ(c.stretched ? DrawGraphStretched(0, 0, 16, 16, g, c.trans) : DrawGraphAt(0, 0, g, c.trans), 0);
    EXPECT_EQ(Px(1, 1), c.transparent_half) << "mode " << c.mode << " trans " << c.trans;
    // Column 7 lies in the opaque half, and when stretched to 16 wide that column lands at 14 or
    // 15, so 14 is checked.
    EXPECT_EQ(Px(c.stretched ? 14 : 7, 1), c.opaque_half) << "mode " << c.mode << " trans " << c.trans;
  }
  ASSERT_EQ(SetBlendMode(0, 0), 0);
}

// The top byte of a 32-bit pixel is no channel, but every pixel the renderer writes keeps it set,
// as conversions and MakeColor set it: a color key is compared on whole pixels, so a blend that
// changed it (subtracting and complementing clear it, alpha weights move it) would leave a pixel of
// the key's color that no longer matches the key. Every blend mode with boxes, plain and alpha
// graphs (with and without trans), mirrored and with bright, under every instruction-set level
// the processor runs.
TEST_F(DrawOn32, BlendedPixelsKeepTheirTopByteSet) {
  // Three 16 x 16 pictures. tint_a.bmp gives tint.bmp an alpha of x x 17, from 0 to 255 across the
  // columns. flat.bmp has no companion and loads as a plain graph.
  WriteBmp24("tint.bmp", 16, 16, [](int x, int y) { return static_cast<uint32_t>(0x30A0F0 ^ (x * 16 << 8 | y * 12)); });
  WriteBmp24("tint_a.bmp", 16, 16, [](int x, int) { return static_cast<uint32_t>(x * 17 * 0x010101); });
  WriteBmp24("flat.bmp", 16, 16, [](int x, int y) { return static_cast<uint32_t>(0xF0E040 ^ (x * 4 << 16 | y * 8)); });
  const int alpha = LoadGraphFile("tint.bmp", 0), plain = LoadGraphFile("flat.bmp", 0);
  ASSERT_NE(alpha, -1);
  ASSERT_NE(plain, -1);
  struct Source {
    const char* name;
    std::function<void()> draw;  // over (0, 0)-(16, 16)
  };
  const Source sources[] = {
      {"box", [] { DrawRectangle(0, 0, 16, 16, MakeColor(250, 128, 30), 1); }},
      {"plain", [&] { DrawGraphAt(0, 0, plain, 0); }},
      {"plain keyed", [&] { DrawGraphAt(0, 0, plain, 1); }},
      {"alpha", [&] { DrawGraphAt(0, 0, alpha, 1); }},
      {"alpha without trans", [&] { DrawGraphAt(0, 0, alpha, 0); }},
      {"alpha mirrored", [&] { DrawGraphStretched(16, 0, 0, 16, alpha, 1); }},
      {"alpha with bright", [&] {
         // Bright is set for this one draw and reset right after, so it does not reach the next
         // source or mode.
         SetBrightColor(200, 100, 255);
         DrawGraphAt(0, 0, alpha, 1);
         SetBrightColor(255, 255, 255);
       }},
  };
  const int modes[][2] = {{0, 0}, {1, 128}, {1, 255}, {2, 200}, {3, 160}, {3, 255}, {4, 0}, {10, 180}, {10, 255}, {11, 100}};
  // Repeats every combination at each SIMD level from SSE2 up to the best the processor offers, so
  // that each kernel variant is checked.
  for (int level = memimg::kSimdSse2; level <= memimg::BestSimdLevel(); ++level) {
    memimg::SetSimdLevel(level);
    for (const Source& source : sources) {
      for (const auto& [mode, param] : modes) {
        ASSERT_EQ(SetBlendMode(0, 0), 0);
        // The background is the teal key color, filled in mode 0 so that it starts with the top
        // byte set.
        ASSERT_EQ(DrawRectangle(0, 0, 16, 16, MakeColor(0, 128, 128), 1), 0);
        ASSERT_EQ(SetBlendMode(mode, param), 0);
        source.draw();
        int cleared = 0;
        const MEMIMG* screen = SoftwareScreen();
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x)
            cleared += reinterpret_cast<const uint32_t*>(screen->pixels + y * screen->storage->pitch)[x] >> 24 != 0xFF;
        EXPECT_EQ(cleared, 0) << source.name << ", mode " << mode << " parameter " << param << ", level " << level;
      }
    }
  }
  // Returns to the best level so that later tests draw with it.
  memimg::SetSimdLevel(memimg::BestSimdLevel());
  ASSERT_EQ(SetBlendMode(0, 0), 0);
}

}  // namespace
}  // namespace temlo::test
