// Graph handles in software mode: loading with alpha companions and failures, deriving and
// sharing, deletion, palette graphs, painting, creation settings, transfers, restoring from files;
// and the texture division of the hardware mode.
#include <unistd.h>

#include <array>

#include <sys/stat.h>

#include "engine/core/alloc.h"
#include "engine/graphics/graph.h"
#include "graphics/graphics_fixture.h"

namespace temlo::test {
namespace {

// Fixture that starts a 32-bit screen for every graph test.
class Graphs : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Start(32);
  }
};

// Every pixel of a 640-wide picture tells where it is: red x mod 256, blue 100 per 256 columns.
uint32_t Gradient(int x, int y) { return static_cast<uint32_t>((x & 255) << 16 | (y * 4 & 255) << 8 | (x >> 8) * 100); }

TEST_F(Graphs, DeriveCutsToTheSourceAndSharesItsPixels) {
  WriteBmp24("wide.bmp", 640, 60, Gradient);
  const int g = LoadGraphFile("wide.bmp", 0);
  ASSERT_NE(g, -1);
  // A 100-wide cut starting at x 600 of the 640-wide source is cut to 640 - 600 = 40 columns. The
  // height of 50 fits within 60.
  const int d = DeriveGraph(600, 0, 100, 50, g);
  ASSERT_NE(d, -1);
  int w = 0, h = 0;
  EXPECT_EQ(QueryGraphSize(d, &w, &h), 0);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 50);
  // Cuts that start at the right or bottom edge, at a negative x, or with zero width are refused.
  EXPECT_EQ(DeriveGraph(640, 0, 10, 10, g), -1);
  EXPECT_EQ(DeriveGraph(0, 60, 10, 10, g), -1);
  EXPECT_EQ(DeriveGraph(-1, 0, 10, 10, g), -1);
  EXPECT_EQ(DeriveGraph(0, 0, 0, 10, g), -1);
  // source_x and source_y count from the original image: 600 + 10 = 610 and 0 + 5 = 5.
  const int dd = DeriveGraph(10, 5, 20, 20, d);  // a graph derived from a derived one
  ASSERT_NE(dd, -1);
  EXPECT_EQ(LookupGraph(dd)->source_x, 610);
  EXPECT_EQ(LookupGraph(dd)->source_y, 5);

  // Deleting the source leaves the derived graphs drawable.
  ASSERT_EQ(FreeGraph(g), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, dd, 0), 0);
  ASSERT_EQ(DrawGraphAt(100, 0, d, 0), 0);
  // The colors are masked to 24 bits. dd at (0,0) shows image pixel (610,5), and its corner
  // (19,19) shows (629,24). d at x 100 ends at column 139, image column 639.
  EXPECT_EQ(Px(0, 0), Gradient(610, 5) & 0xFFFFFF);
  EXPECT_EQ(Px(19, 19), Gradient(629, 24) & 0xFFFFFF);
  EXPECT_EQ(Px(139, 49), Gradient(639, 49) & 0xFFFFFF);
  // Painting through one graph shows in the others that share the pixels.
  ASSERT_EQ(PaintGraph(d, 0, 255, 0, 255), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, dd, 0), 0);
  // dd lies inside d's area, so the green painted through d shows when dd is drawn.
  EXPECT_EQ(Px(5, 5), 0x00FF00u);
}

TEST_F(Graphs, ImageIsFreedWithTheLastGraphThatDrawsFromIt) {
  WriteBmp24("pic.bmp", 64, 64, Gradient);
  const AllocationTotals before = GetAllocationTotals();
  const int g = LoadGraphFile("pic.bmp", 0);
  const int d = DeriveGraph(8, 8, 16, 16, g);
  ASSERT_NE(d, -1);
  ASSERT_EQ(FreeGraph(g), 0);
  // After the source is freed, d still holds at least the 64 x 64 x 4 bytes of pixels.
  EXPECT_GT(GetAllocationTotals().total_size, before.total_size + 64 * 64 * 4);
  ASSERT_EQ(FreeGraph(d), 0);
  // Freeing the last graph brings the allocation count and size back exactly to where they were
  // before loading. A second free of the same handle fails.
  EXPECT_EQ(GetAllocationTotals().count, before.count);
  EXPECT_EQ(GetAllocationTotals().total_size, before.total_size);
  EXPECT_EQ(FreeGraph(d), -1);
}

TEST_F(Graphs, AlphaCompanionFileGivesTheAlphaAndMustHaveTheSameSize) {
  WriteBmp24("pic.bmp", 4, 1, [](int, int) { return 0xFFFFFFu; });
  // The companion's gray levels 0, 128, 255 and 255 become the alpha of the four white pixels.
  WriteBmp24("pic_a.bmp", 4, 1, [](int x, int) { return std::array<uint32_t, 4>{0, 0x808080, 0xFFFFFF, 0xFFFFFF}[x]; });
  const int g = LoadGraphFile("pic.bmp", 0);
  const int same = LoadGraphFile("pic.bmp", 1);  // the flag changes nothing
  ASSERT_NE(g, -1);
  ASSERT_NE(same, -1);
  EXPECT_EQ(LookupGraph(g)->image->setup.alpha, 1);
  ASSERT_EQ(DrawGraphAt(0, 0, g, 1), 0);
  ASSERT_EQ(DrawGraphAt(0, 1, same, 1), 0);
  EXPECT_EQ(Px(0, 0), 0u);
  // White at alpha 128 over black gives about 128 per channel. A margin of 2 allows for rounding.
  EXPECT_NEAR(static_cast<int>(Px(1, 0) & 0xFF), 128, 2);
  EXPECT_EQ(Px(2, 0), 0xFFFFFFu);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Px(x, 1), Px(x, 0));

  WriteBmp24("odd.bmp", 4, 1, [](int, int) { return 0xFFFFFFu; });
  WriteBmp24("odd_a.bmp", 4, 2, [](int, int) { return 0xFFFFFFu; });
  const size_t log_size = Log().size();
  // The companion is 4 x 2 while the picture is 4 x 1, so the load fails.
  EXPECT_EQ(LoadGraphFile("odd.bmp", 0), -1);
  EXPECT_EQ(Log().size(), log_size);  // refused without a log line
}

TEST_F(Graphs, ImageThatCannotBeMadeDeletesItsHandleAgain) {
  const AllocationTotals before = GetAllocationTotals();
  // Creation fails both for an image too large to allocate and for one of zero width. Neither may
  // leave an allocation or a graph handle behind.
  EXPECT_EQ(CreateEmptyGraph(100000, 100000), -1);
  EXPECT_EQ(CreateEmptyGraph(0, 10), -1);
  EXPECT_EQ(GetAllocationTotals().count, before.count);
  EXPECT_EQ(GetHandleTable(kHandleGraph).count(), 0);
  EXPECT_TRUE(LinesInOrder(LogLines(Log()), {"メモリイメージの作成に失敗しました"}));
}

// Runs without the fixture: the totals are taken before InitEngine, and EndEngine must free every
// block that the graph, the derived graph, the blend mask and the draw target took.
TEST(GraphLifetime, EndingTheEngineFreesEverythingGraphicsTook) {
  TempDir dir;
  ASSERT_EQ(SetPlatformBackend("headless"), 0);
  SetWindowCaption("temlo-test GraphLifetime");
  ChangeWindowMode(1);
  const AllocationTotals before = GetAllocationTotals();
  ASSERT_EQ(InitEngine(), 0);
  const int g = CreateEmptyGraph(16, 16);
  const int d = DeriveGraph(0, 0, 8, 8, g);
  ASSERT_NE(d, -1);
  ASSERT_EQ(SetBlendMask(d, 10, 10), 0);
  ASSERT_EQ(SetDrawTarget(g), 0);
  ASSERT_EQ(QueryDisplayModeCount() > 0, true);
  ASSERT_EQ(SetDrawTarget(-4), 0);
  ASSERT_EQ(PresentScreen(), 0);
  EndEngine();
  EXPECT_EQ(GetAllocationTotals().count, before.count);
  EXPECT_EQ(GetAllocationTotals().total_size, before.total_size);
  SetPlatformBackend(nullptr);
}

TEST_F(Graphs, FilesThatAreMissingOrNoImageAreLogged) {
  WriteFile("junk.bmp", "this is no image at all");
  // Missing and unreadable files both fail and log one line each, in that order.
  EXPECT_EQ(LoadGraphFile("missing.bmp", 0), -1);
  EXPECT_EQ(LoadGraphFile("junk.bmp", 0), -1);
  EXPECT_TRUE(LinesInOrder(LogLines(Log()), {"グラフィックファイル missing.bmp がありません",
                                             "右記のグラフィックファイルのロードに失敗しました：junk.bmp "}));
}

TEST_F(Graphs, DeletionFlagsAndHandlesOfOtherKinds) {
  const int a = CreateEmptyGraph(4, 4), b = CreateEmptyGraph(4, 4), c = CreateEmptyGraph(4, 4);
  int fa = -1, fb = -1, fc = -1;
  ASSERT_EQ(SetGraphDeletionFlag(a, &fa), 0);
  ASSERT_EQ(SetGraphDeletionFlag(b, &fb), 0);
  ASSERT_EQ(SetGraphDeletionFlag(c, &fc), 0);
  // Each flag starts at -1 and reads 0 once it is set, so setting the flag writes 0 at once.
  EXPECT_EQ(fa + fb + fc, 0);
  ASSERT_EQ(FreeGraph(a), 0);
  EXPECT_EQ(fa, 1);
  EXPECT_EQ(fb, 0);
  // FreeAllGraphs sets the flags of the remaining graphs, the same way FreeGraph did for a.
  ASSERT_EQ(FreeAllGraphs(), 0);
  EXPECT_EQ(fb, 1);
  EXPECT_EQ(fc, 1);
  EXPECT_EQ(SetGraphDeletionFlag(a, &fa), -1);
  const int sound_kind = 0x10000000;  // kind 2, slot 0, check 0
  // A handle of another kind is refused by deletion, drawing and size queries alike.
  EXPECT_EQ(FreeGraph(sound_kind), -1);
  EXPECT_EQ(DrawGraphAt(0, 0, sound_kind, 0), -1);
  EXPECT_EQ(QueryGraphSize(sound_kind, nullptr, nullptr), -1);
  EXPECT_EQ(QueryGraphSize(-3, nullptr, nullptr), -1);
  int w = 0;
  // -4 is accepted and reports a width of 640, the screen's width.
  EXPECT_EQ(QueryGraphSize(-4, &w, nullptr), 0);
  EXPECT_EQ(w, 640);
}

TEST_F(Graphs, PaletteGraphsTakeTheirKeyFromThePalette) {
  const std::vector<uint32_t> palette = {0x000000, 0x008080, 0xFF0000};
  // A 3 x 1 eight-bit picture whose pixel x uses palette entry x. Entry 1 is (0,128,128).
  WriteBmp8("pal.bmp", 3, 1, palette, [](int x, int) { return x; });
  ASSERT_EQ(SetTransparentColor(0, 128, 128), 0);
  const int keyed = LoadGraphFile("pal.bmp", 0);
  // The second load uses a key found in no palette entry, so that graph gets no transparent
  // pixels.
  ASSERT_EQ(SetTransparentColor(0, 255, 0), 0);  // in no entry of the palette
  const int unkeyed = LoadGraphFile("pal.bmp", 0);
  ASSERT_NE(keyed, -1);
  ASSERT_NE(unkeyed, -1);
  EXPECT_EQ(LookupGraph(keyed)->image->setup.palette, 1);
  ASSERT_EQ(DrawRectangle(0, 0, 10, 10, MakeColor(0, 0, 255), 1), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, keyed, 1), 0);
  // Stretched at the same width, it checks that the palette key also holds on the per-pixel path
  // for row 1.
  ASSERT_EQ(DrawGraphStretched(0, 1, 3, 2, keyed, 1), 0);
  ASSERT_EQ(DrawGraphAt(0, 2, unkeyed, 1), 0);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(Px(0, y), 0x000000u);
    EXPECT_EQ(Px(1, y), 0x0000FFu);  // the transparent entry
    EXPECT_EQ(Px(2, y), 0xFF0000u);
  }
  // Without an entry of the transparent color nothing is transparent.
  EXPECT_EQ(Px(0, 2), 0x000000u);
  EXPECT_EQ(Px(1, 2), 0x008080u);
}

TEST_F(Graphs, PaintFillsInTheGraphsOwnLayout) {
  const int plain = CreateEmptyGraph(4, 4);
  // Only graphs created after this call have alpha, so plain keeps none.
  ASSERT_EQ(SetEmptyGraphAlpha(1), 0);
  const int alpha = CreateEmptyGraph(4, 4);
  ASSERT_NE(alpha, -1);
  EXPECT_EQ(LookupGraph(alpha)->image->setup.alpha, 1);
  // The components 300 and -5 are out of range. Painting succeeds, and the graph comes out pure
  // red (0xFF0000), as the draw below shows.
  ASSERT_EQ(PaintGraph(plain, 300, -5, 0, 0), 0);
  ASSERT_EQ(PaintGraph(alpha, 255, 255, 255, 0), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, plain, 1), 0);
  ASSERT_EQ(DrawGraphAt(10, 0, alpha, 1), 0);
  EXPECT_EQ(Px(3, 3), 0xFF0000u);
  EXPECT_EQ(Px(10, 0), 0u);  // white at alpha 0 leaves the target as it is
  EXPECT_EQ(PaintGraph(plain + 7, 0, 0, 0, 0), -1);
}

TEST_F(Graphs, CreationSettingsHaveDefaultsGettersAndEffects) {
  EXPECT_EQ(GetNewGraphBitDepth(), 0);
  EXPECT_EQ(GetCreateDrawableGraph(), 0);
  EXPECT_EQ(GetAlphaTestTransparency(), 1);
  EXPECT_EQ(GetGraphTexturesUnmanaged(), 0);
  EXPECT_EQ(GetEmptyGraphAlpha(), 0);
  EXPECT_EQ(SetGraphTexturesUnmanaged(1), 0);
  EXPECT_EQ(GetGraphTexturesUnmanaged(), 1);
  ASSERT_EQ(SetNewGraphBitDepth(16), 0);
  EXPECT_EQ(GetNewGraphBitDepth(), 16);
  const int g = CreateEmptyGraph(4, 4);
  ASSERT_NE(g, -1);
  const GraphImage* image = LookupGraph(g)->image;
  EXPECT_EQ(image->setup.bits, 16);
  EXPECT_EQ(image->setup.software, 1);
  EXPECT_EQ(image->setup.drawable, 1);  // every software graph can be a target
  EXPECT_EQ(image->format_index, kFormatSoft16);
  // A 16-bit graph on a 32-bit screen: colors reach it in its own layout.
  ASSERT_EQ(SetDrawTarget(g), 0);
  ASSERT_EQ(DrawRectangle(0, 0, 4, 4, MakeColor(255, 0, 0), 1), 0);
  ASSERT_EQ(SetDrawTarget(-2), 0);
  // Different families are not drawn onto each other by the software renderer.
  ASSERT_EQ(DrawGraphAt(0, 0, g, 0), 0);
  EXPECT_EQ(Px(0, 0), 0u);
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(LookupGraph(g)->view.pixels), 0xF800);
}

TEST_F(Graphs, TransparentColorIsIgnoredOnAnEightBitScreen) {
  // Restarts the engine on an 8-bit screen in place of the fixture's 32-bit one.
  EndEngine();
  ASSERT_EQ(SetScreenMode(640, 480, 8, 0), 0);
  ASSERT_EQ(InitEngine(), 0);
  ASSERT_EQ(SetTransparentColor(0, 128, 128), 0);
  EXPECT_EQ(g_graph_settings.transparent_color, 0u);
  // An 8-bit screen is drawn in the 32-bit layout.
  EXPECT_EQ(MakeColor(1, 2, 3), 0xFF010203u);
  EXPECT_EQ(SoftwareScreen()->storage->format_type, kMemImg32);
}

TEST_F(Graphs, TransfersAreCutToTheImageAndReloadsNeedTheExactSize) {
  StandardImage image{}, other{};
  ASSERT_EQ(CreateXRGB8Image(8, 8, &image), 0);
  ASSERT_EQ(CreateXRGB8Image(4, 8, &other), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) SetImagePixel(&image, x, y, x * 30, y * 30, 0, 255);
  // Red is x x 30 and green is y x 30, so image pixel (6,0) has red 180 and (7,1) has red 210 and
  // green 30.
  const int g = BuildGraphFromImage(&image, nullptr);
  ASSERT_NE(g, -1);
  // The second image is 4 x 8 against 8 x 8, and building with it alongside the first is refused.
  EXPECT_EQ(BuildGraphFromImage(&image, &other), -1);
  // Reloading needs an image of the graph's exact size: 4 x 8 fails and 8 x 8 succeeds.
  EXPECT_EQ(ReloadGraphFromImage(&other, nullptr, g), -1);
  EXPECT_EQ(ReloadGraphFromImage(&image, nullptr, g), 0);
  // A rectangle reaching past the image transfers what lies inside it.
  const int small = CreateEmptyGraph(4, 4);
  // The 4 x 4 rectangle at (6,-2) covers image x 6..9 and y -2..1. Only x 6..7 and y 0..1 lie
  // inside, and they land at graph columns 0..1, rows 2..3. The last argument appears as the
  // graph's mirror field.
  ASSERT_EQ(TransferImageToGraph(&image, nullptr, 6, -2, small, 1), 0);
  EXPECT_EQ(LookupGraph(small)->mirror, 1);
  EXPECT_EQ(LookupGraph(small)->source_x, 6);
  // Starting at x 8, the rectangle lies wholly right of the 8-wide image and is refused.
  EXPECT_EQ(TransferImageToGraph(&image, nullptr, 8, 0, small, 0), -1);
  ASSERT_EQ(DrawGraphAt(0, 0, small, 0), 0);
  EXPECT_EQ(Px(0, 0), 0u);                // above the image: left as it was
  EXPECT_EQ(Px(0, 2), 180u << 16);        // image pixel (6, 0)
  EXPECT_EQ(Px(1, 3), 210u << 16 | 30u << 8);
  EXPECT_EQ(Px(2, 2), 0u);                // right of the image
  ReleaseStandardImage(&image);
  ReleaseStandardImage(&other);
}

TEST_F(Graphs, RestoreLoadsFileGraphsAgainFromAnywhere) {
  WriteBmp24("pic.bmp", 8, 8, Gradient);
  const int g = LoadGraphFile("pic.bmp", 0);
  const int d = DeriveGraph(2, 2, 4, 4, g);
  const int empty = CreateEmptyGraph(4, 4);
  ASSERT_NE(d, -1);
  // Both graphs are painted over, so only a reload can bring the gradient back.
  ASSERT_EQ(PaintGraph(g, 255, 255, 255, 255), 0);
  ASSERT_EQ(PaintGraph(empty, 0, 0, 255, 255), 0);
  mkdir("elsewhere", 0755);
  // Restoring from another working directory still finds pic.bmp, so it does not depend on the
  // name resolving from the current directory.
  ASSERT_EQ(chdir("elsewhere"), 0);
  EXPECT_EQ(RestoreGraphsFromFiles(), 0);
  ASSERT_EQ(chdir(".."), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, g, 0), 0);
  ASSERT_EQ(DrawGraphAt(20, 0, d, 0), 0);
  ASSERT_EQ(DrawGraphAt(30, 0, empty, 0), 0);
  EXPECT_EQ(Px(7, 7), Gradient(7, 7));
  // d shares g's pixels, so after the restore it shows the gradient from (2,2) again.
  EXPECT_EQ(Px(20, 0), Gradient(2, 2));
  EXPECT_EQ(Px(30, 0), 0x0000FFu);  // not from a file: kept as it was
  EXPECT_TRUE(LinesInOrder(LogLines(Log()), {"グラフィックを復帰します"}));

  // The unary plus turns the lambda, which captures nothing, into a plain function pointer that
  // can be compared with the getter's result.
  auto handler = +[]() { return 7; };
  EXPECT_EQ(SetGraphRecoveryHandler(handler), 0);
  EXPECT_EQ(GetGraphRecoveryHandler(), handler);
  EXPECT_EQ(SetGraphRecoveryHandler(nullptr), 0);
  // Setting nullptr brings back RestoreGraphsFromFiles as the handler.
  EXPECT_EQ(GetGraphRecoveryHandler(), &RestoreGraphsFromFiles);
}

// Texture division of the hardware mode (device maximum 4096, screen 640 wide unless stated).
TEST(TextureDivision, SizesFollowThePowerOfTwoRules) {
  struct Case {
    int size, max;
    bool user_max, single;
    std::vector<int> expected;
  } cases[] = {
      {300, 4096, false, false, {512}},    {640, 4096, false, false, {512, 128}},
      {480, 4096, false, false, {512}},    {5000, 4096, false, false, {4096, 1024}},
      {32, 4096, false, false, {32}},      {9, 4096, false, false, {16}},
      {5, 4096, false, false, {8}},        {640, 4096, false, true, {1024}},
      {700, 256, true, false, {256, 256, 128, 64}},  // the last 28 fill more than 3/4 of 32
      {600, 256, true, false, {256, 256, 64, 16, 8}},
  };
  // For the user-maximum cases the pieces are 256 + 256, and then the remainder is split. For 600:
  // 600 - 512 = 88 takes a 64, and the last 24 is not more than 3/4 of 32, so it splits into 16 +
  // 8. For 700: 188 takes a 128, and the 60 left is 32 + 28, where 28 exceeds 24, so one 64 is
  // used.
  for (const Case& c : cases) {
    int out[kMaxTexturePieces];
    const int n = DivideSize(c.size, c.max, 640, c.user_max, false, c.single, out);
    // n is clamped at 0 so that a negative return compares as an empty list.
    EXPECT_EQ(std::vector<int>(out, out + std::max(n, 0)), c.expected) << c.size << " max " << c.max;
  }
  int out[kMaxTexturePieces];
  // 100000 in pieces of at most 256 needs far more than kMaxTexturePieces, and the returned count
  // reports that it does not fit.
  EXPECT_GT(DivideSize(100000, 256, 640, true, false, false, out), kMaxTexturePieces);
}

TEST(TextureDivision, PiecesFormAGridAndGraphsDrawFromTheirOverlap) {
  int widths[kMaxTexturePieces], heights[kMaxTexturePieces];
  const int nw = DivideSize(640, 4096, 640, false, false, false, widths);
  const int nh = DivideSize(480, 4096, 640, false, false, false, heights);
  TexturePiece pieces[kMaxTexturePieces];
  // The widths are 512 and 128 and the height is 512, giving one row of two pieces. Each piece
  // uses only as much of its texture as the 640 x 480 image covers.
  const int n = LayOutTexturePieces(640, 480, widths, nw, heights, nh, false, pieces);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(pieces[0].texture_width, 512);
  EXPECT_EQ(pieces[0].used_width, 512);
  EXPECT_EQ(pieces[0].used_height, 480);
  EXPECT_EQ(pieces[1].x, 512);
  EXPECT_EQ(pieces[1].texture_width, 128);
  EXPECT_EQ(pieces[1].texture_height, 512);
  EXPECT_EQ(pieces[1].used_width, 128);

  GraphImage image{};
  image.piece_count = n;
  image.pieces = pieces;
  // With no output array the call only counts the pieces a rectangle overlaps: 2 for the whole
  // image, 1 for a 32 x 32 box inside the first piece.
  EXPECT_EQ(BuildDrawPieces(&image, 0, 0, 640, 480, nullptr), 2);
  EXPECT_EQ(BuildDrawPieces(&image, 100, 100, 32, 32, nullptr), 1);
  DrawPiece d[2];
  // x 500..539 crosses the boundary at 512. That gives 12 columns from texture x 500, then 28 from
  // texture x 0 of the second piece, placed 12 columns in.
  ASSERT_EQ(BuildDrawPieces(&image, 500, 10, 40, 20, d), 2);
  EXPECT_EQ(d[0].dest_x, 0);
  EXPECT_EQ(d[0].texture_x, 500);
  EXPECT_EQ(d[0].width, 12);
  EXPECT_EQ(d[1].dest_x, 12);
  EXPECT_EQ(d[1].texture_x, 0);
  EXPECT_EQ(d[1].width, 28);
  // Texture coordinates are fractions of the texture: the right edge is at 28 of 128, and the
  // bottom at y 10 + 20 = 30 of 512.
  EXPECT_FLOAT_EQ(d[1].vertices[1].u, 28.0f / 128);
  EXPECT_FLOAT_EQ(d[1].vertices[3].v, 30.0f / 512);
  // Against the graph's diagonal from bottom-left to top-right: above, on it, on it, below.
  EXPECT_EQ(d[0].upper_left[0], 1);
  EXPECT_EQ(d[0].upper_left[2], 1);
  EXPECT_EQ(d[1].upper_left[1], 1);
  EXPECT_EQ(d[1].upper_left[3], 0);

  // Square-only devices: the 128 x 512 piece becomes four 128 squares, the last cut to the image.
  const int sq = LayOutTexturePieces(640, 480, widths, nw, heights, nh, true, pieces);
  ASSERT_EQ(sq, 5);
  EXPECT_EQ(pieces[1].texture_height, 128);
  EXPECT_EQ(pieces[4].y, 384);
  EXPECT_EQ(pieces[4].used_height, 96);
}

}  // namespace
}  // namespace temlo::test
