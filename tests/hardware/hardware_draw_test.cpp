// The OpenGL device against the software renderer: the same scenes drawn in both modes agree pixel
// for pixel where the arithmetic is the same, and within a stated tolerance where the GPU rounds
// blends differently; alpha test, bilinear transparency, the subtract emulation, texture division.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <epoxy/gl.h>

#include "engine/app/engine.h"
#include "engine/graphics/draw_state.h"
#include "engine/graphics/gl/device.h"
#include "engine/image/color_format.h"
#include "engine/image/image_decode.h"
#include "engine/text/font.h"
#include "engine/text/glyph_texture.h"
#include "engine/graphics/graph.h"
#include "hardware/hardware_fixture.h"
#include "temlo/temlo.h"

namespace temlo::test {
namespace {

using HardwareDevice = HardwareTest;

constexpr uint32_t kTeal = 0x008080;  // the transparent color of the scenes

// The graphs of the scenes, from files as the game makes them.
struct SceneGraphs {
  int background, sprite, keyed;
};

SceneGraphs LoadSceneGraphs(HardwareTest&) {
  // A background of colored bands, a 40 x 30 sprite with a soft alpha companion, and a 32 x 32
  // sprite on the transparent color (an alpha-test texture in hardware mode).
  HardwareTest::Bmp24("bg.bmp", 640, 480, [](int x, int y) {
    return static_cast<uint32_t>((x * 255 / 639) << 16 | (y * 255 / 479) << 8 | ((x + y) & 255));
  });
  HardwareTest::Bmp24("sprite.bmp", 40, 30, [](int x, int y) {
    return static_cast<uint32_t>(0xC00000 | (x * 6) << 8 | (y * 8));
  });
  HardwareTest::Bmp24("sprite_a.bmp", 40, 30, [](int x, int) {
    const uint32_t a = static_cast<uint32_t>(x * 255 / 39);
    return a << 16 | a << 8 | a;
  });
  HardwareTest::Bmp24("keyed.bmp", 32, 32, [](int x, int y) {
    const int dx = x - 16, dy = y - 16;
    return dx * dx + dy * dy < 14 * 14 ? 0x30C040u | static_cast<uint32_t>(x * 4) << 16 : kTeal;
  });
  EXPECT_EQ(SetTransparentColor(0, 128, 128), 0);
  SceneGraphs g{LoadGraphFile("bg.bmp", 0), LoadGraphFile("sprite.bmp", 0), LoadGraphFile("keyed.bmp", 0)};
  EXPECT_NE(g.background, -1);
  EXPECT_NE(g.sprite, -1);
  EXPECT_NE(g.keyed, -1);
  return g;
}

// Sprites at several places (one partly outside a narrowed draw area), rectangles filled and
// outlined, all in one blend mode and parameter. The alpha sprites are drawn with sprite_trans:
// 0 draws them as they are, their alpha unused.
void DrawScene(HardwareTest& t, int mode, int parameter, bool alpha_sprites = true, int sprite_trans = 1) {
  const SceneGraphs g = LoadSceneGraphs(t);
  ASSERT_EQ(DrawGraphAt(0, 0, g.background, 0), 0);
  ASSERT_EQ(SetBlendMode(mode, parameter), 0);
  for (int i = 0; i < 6; ++i) {
    if (alpha_sprites) {
      EXPECT_EQ(DrawGraphAt(20 + i * 97, 40 + i * 61, g.sprite, sprite_trans), 0);
    }
    EXPECT_EQ(DrawGraphAt(60 + i * 89, 300 - i * 37, g.keyed, 1), 0);
    EXPECT_EQ(DrawGraphAt(600 - i * 90, 420 - i * 13, g.keyed, 0), 0);
  }
  EXPECT_EQ(DrawRectangle(100, 200, 180, 260, MakeColor(40, 90, 200), 1), 0);
  EXPECT_EQ(DrawRectangle(300, 100, 340, 130, MakeColor(250, 250, 20), 0), 0);
  EXPECT_EQ(SetClipArea(200, 150, 260, 190), 0);
  EXPECT_EQ(DrawGraphAt(190, 140, alpha_sprites ? g.sprite : g.keyed, alpha_sprites ? sprite_trans : 1), 0);  // cut at the area's top-left
  EXPECT_EQ(DrawGraphAt(240, 175, g.keyed, 1), 0);    // cut at its bottom-right
  EXPECT_EQ(DrawRectangle(180, 130, 230, 170, MakeColor(255, 0, 255), 1), 0);
  EXPECT_EQ(SetClipArea(0, 0, 640, 480), 0);
  EXPECT_EQ(SetBrightColor(128, 255, 64), 0);
  EXPECT_EQ(DrawGraphAt(500, 60, alpha_sprites ? g.sprite : g.keyed, alpha_sprites ? sprite_trans : 0), 0);
  // Rectangle colors take the bright color as channel x bright / 255 on the device and as
  // channel x bright / 256 in the software renderer: one step apart.
  if (alpha_sprites) {
    EXPECT_EQ(DrawRectangle(400, 400, 470, 450, MakeColor(200, 200, 200), 1), 0);
  }
  EXPECT_EQ(SetBrightColor(255, 255, 255), 0);
  EXPECT_EQ(SetBlendMode(0, 0), 0);
}

// A blend that leaves the target's colors as they were: the screen is filled with the transparent
// color, a box and a graph are blended over it in the mode with the color that changes nothing
// there (black subtracted, the complement of the transparent color inverted), the screen copied
// into a graph and that graph drawn keyed over red: the transparent color must still be the key.
void DrawKeyAfterBlend(int mode, int parameter) {
  ASSERT_EQ(SetTransparentColor(0, 128, 128), 0);
  const uint32_t neutral = mode == 3 ? 0x000000u : 0xFF7F7Fu;
  HardwareTest::Bmp24("neutral.bmp", 200, 50, [&](int, int) { return neutral; });
  const int graph = LoadGraphFile("neutral.bmp", 0);
  const int copy = CreateEmptyGraph(200, 100);
  ASSERT_NE(graph, -1);
  ASSERT_NE(copy, -1);
  ASSERT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(0, 128, 128), 1), 0);
  ASSERT_EQ(SetBlendMode(mode, parameter), 0);
  ASSERT_EQ(DrawRectangle(0, 0, 200, 50, MakeColor(neutral >> 16, neutral >> 8 & 255, neutral & 255), 1), 0);
  ASSERT_EQ(DrawGraphAt(0, 50, graph, 0), 0);
  ASSERT_EQ(SetBlendMode(0, 0), 0);
  ASSERT_EQ(GetDrawScreenGraph(0, 0, 200, 100, copy), 0);
  ASSERT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(200, 40, 40), 1), 0);
  ASSERT_EQ(DrawGraphAt(100, 200, copy, 1), 0);
}

struct ModeCase {
  int mode, parameter;
  bool alpha_sprites;    // the scene has graphs with an alpha channel
  int tolerance;         // largest channel difference allowed (0: exact)
  int sprite_trans = 1;  // the alpha sprites drawn with transparency (0: as they are)
  bool key_after_blend = false;  // the scene of DrawKeyAfterBlend instead
};

// Mode 0 without alpha channels is exact: unblended graphs, alpha-test graphs, the bright color on
// graphs, clipping and rectangles. Every blend (alpha channels, the parameter of modes 1, 3, 10,
// 11, the products of modes 4 and 11) rounds to nearest on the GPU and by shifts in the software
// renderer: at most two steps apart per channel; modes 2 and 10 (which add or complement after
// rounding) at most three. Alpha graphs drawn without trans keep their alpha out of the blend
// (mode 0 copies, mode 4 multiplies by the color alone), and the color key still matches after
// the blends that leave the colors but would clear the top byte of the software renderer's
// 32-bit pixels (modes 3 and 10).
class SceneInBothModes : public HardwareTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SceneInBothModes, HardwareMatchesSoftware) {
  const ModeCase c = GetParam();
  Picture software, hardware;
  DrawInBothModes(
      [&] {
        if (c.key_after_blend)
          DrawKeyAfterBlend(c.mode, c.parameter);
        else
          DrawScene(*this, c.mode, c.parameter, c.alpha_sprites, c.sprite_trans);
      },
      &software, &hardware);
  ASSERT_EQ(software.width, 640);
  ASSERT_EQ(hardware.width, 640);
  const Difference d = Compare(software, hardware);
  EXPECT_LE(d.max_channel, c.tolerance) << d.pixels << " pixels differ";
  // The scene must have drawn something beyond the background in both.
  EXPECT_NE(software.At(120, 230), 0u);
  if (c.key_after_blend) {
    EXPECT_EQ(software.At(150, 250), 0xC82828u);  // the copy's transparent color left out
  }
}

INSTANTIATE_TEST_SUITE_P(BlendModes, SceneInBothModes,
                         ::testing::Values(ModeCase{0, 0, false, 0}, ModeCase{0, 0, true, 2},
                                           ModeCase{1, 128, true, 2}, ModeCase{1, 255, true, 2},
                                           ModeCase{2, 200, true, 3}, ModeCase{3, 160, true, 2},
                                           ModeCase{4, 0, true, 2}, ModeCase{10, 180, true, 3},
                                           ModeCase{11, 100, true, 2}, ModeCase{0, 0, true, 2, 0},
                                           ModeCase{4, 0, true, 2, 0}, ModeCase{1, 128, true, 2, 0},
                                           ModeCase{3, 255, false, 0, 1, true},
                                           ModeCase{10, 255, false, 0, 1, true}),
                         [](const auto& info) {
                           const ModeCase& c = info.param;
                           return "Mode" + std::to_string(c.mode) + "Param" + std::to_string(c.parameter) +
                                  (c.key_after_blend ? "KeyAfterBlend"
                                   : !c.alpha_sprites ? "Opaque"
                                   : c.sprite_trans   ? "Alpha"
                                                      : "AlphaWithoutTrans");
                         });

TEST_F(HardwareDevice, StartsWithItsLogLinesAndA32BitScreen) {
  ASSERT_EQ(SetScreenMode(640, 480, 16, 0), 0);
  ASSERT_EQ(InitEngine(), 0);
  ASSERT_NE(g_render_device, nullptr);
  EXPECT_EQ(g_render_device->hardware, 1);
  EXPECT_GE(g_render_device->max_texture_size, 4096);
  EXPECT_EQ(g_render_device->blend_op, 1);
  int bits = 0;
  QueryScreenMode(nullptr, nullptr, &bits);
  EXPECT_EQ(bits, 32);  // windowed: the screen follows the 32-bit desktop
  EXPECT_EQ(MakeColor(255, 255, 255), 0xFFFFFFFFu);
  EndEngine();
  EXPECT_TRUE(LinesInOrder(LogLines(Log()),
                           {"IDirect3D9 オブジェクトを取得します.... 成功",
                            "IDirect3DDevice9 オブジェクトを取得します.... ハードウエア頂点演算を使用します",
                            "成功", "画面のフォーマットは D3DFMT_X8R8G8B8 です",
                            "Ｚバッファのフォーマットは D3DFMT_D16 です",
                            "16bit カラーフォーマットは K_D3DFMT_R5G6B5 です",
                            "32bit カラーフォーマットは K_D3DFMT_X8R8G8B8 です",
                            "アルファ付き 16bit カラーフォーマットは K_D3DFMT_A4R4G4B4 です",
                            "アルファ付き 32bit カラーフォーマットは K_D3DFMT_A8R8G8B8 です",
                            "アルファテスト用 16bit カラーフォーマットは K_D3DFMT_A1R5G5B5 です",
                            "アルファテスト用 32bit カラーフォーマットは K_D3DFMT_A8R8G8B8 です",
                            "ＤＸＴ１テクスチャフォーマットは K_D3DFMT_DXT1 です",
                            "ＤＸＴ５テクスチャフォーマットは K_D3DFMT_DXT5 です",
                            "描画用 32bit カラーフォーマットは K_D3DFMT_X8R8G8B8 です",
                            "描画用アルファ付き 32bit カラーフォーマットは K_D3DFMT_A8R8G8B8 です",
                            "Ｚバッファを作成します.... 成功",
                            "プログラマブルシェーダーを使用しません"}));
}

// Full screen: the device itself puts the display into the screen's mode (the software mode's
// display change is not run) and presents into the full-screen window.
TEST_F(HardwareDevice, FullScreenStartsWithTheScreensMode) {
  ChangeWindowMode(0);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
  ASSERT_EQ(InitEngine(), 0);
  EXPECT_EQ(g_render_device->hardware, 1);
  int w = 0, h = 0, bits = 0;
  QueryScreenMode(&w, &h, &bits);
  EXPECT_EQ((std::array<int, 3>{w, h, bits}), (std::array<int, 3>{640, 480, 32}));
  EXPECT_EQ(SetDrawTarget(-2), 0);
  EXPECT_EQ(PresentScreen(), 0);
  EndEngine();
  EXPECT_EQ(Log().find("画面モードの変更処理を開始します"), std::string::npos);
  ChangeWindowMode(1);
}

TEST_F(HardwareDevice, TextureDivisionExamples) {
  struct Case {
    int size;
    std::vector<int> pieces;
  };
  const Case cases[] = {{300, {512}}, {640, {512, 128}}, {480, {512}}, {5000, {4096, 1024}},
                        {32, {32}}, {9, {16}}, {5, {8}}};
  for (const Case& c : cases) {
    int out[kMaxTexturePieces];
    const int n = DivideSize(c.size, 4096, 640, false, false, false, out);
    EXPECT_EQ(std::vector<int>(out, out + std::max(n, 0)), c.pieces) << "size " << c.size;
  }
}

TEST_F(HardwareDevice, A640x480ImageBecomesTwoPiecesWithTheirUsedSizes) {
  StartIn(true);
  WriteBmp24("wide.bmp", 640, 480, [](int x, int) { return x < 512 ? 0xFF0000u : 0x0000FFu; });
  const int g = LoadGraphFile("wide.bmp", 0);
  ASSERT_NE(g, -1);
  const GraphImage* image = LookupGraph(g)->image;
  ASSERT_EQ(image->piece_count, 2);
  const TexturePiece& a = image->pieces[0];
  const TexturePiece& b = image->pieces[1];
  using Six = std::array<int, 6>;
  EXPECT_EQ((Six{a.x, a.y, a.texture_width, a.texture_height, a.used_width, a.used_height}),
            (Six{0, 0, 512, 512, 512, 480}));
  EXPECT_EQ((Six{b.x, b.y, b.texture_width, b.texture_height, b.used_width, b.used_height}),
            (Six{512, 0, 128, 512, 128, 480}));
  // A graph derived from one piece's area draws from that piece alone; the whole image, drawn,
  // shows both pieces joined without a seam.
  const int left = DeriveGraph(10, 10, 100, 100, g);
  EXPECT_EQ(LookupGraph(left)->piece_count, 1);
  ASSERT_EQ(DrawGraphAt(0, 0, g, 0), 0);
  const Picture p = Screen();
  EXPECT_EQ(p.At(511, 240), 0xFF0000u);
  EXPECT_EQ(p.At(512, 240), 0x0000FFu);
  EXPECT_EQ(p.At(639, 479), 0x0000FFu);
}

TEST_F(HardwareDevice, AlphaTestGraphsShowNoTransparentColorWithTrans) {
  StartIn(true);
  const SceneGraphs g = LoadSceneGraphs(*this);
  EXPECT_EQ(LookupGraph(g.keyed)->image->setup.alpha_test, 1);
  ASSERT_EQ(DrawGraphStretched(0, 0, 320, 320, g.keyed, 1), 0);
  ASSERT_EQ(DrawGraphAt(400, 100, g.keyed, 0), 0);
  const Picture p = Screen();
  int teal_with_trans = 0, teal_without = 0, drawn = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 320; ++x) {
      teal_with_trans += p.At(x, y) == kTeal;
      drawn += p.At(x, y) != 0;
    }
  for (int y = 100; y < 132; ++y)
    for (int x = 400; x < 432; ++x) teal_without += p.At(x, y) == kTeal;
  EXPECT_EQ(teal_with_trans, 0);
  EXPECT_GT(drawn, 300 * 300 / 2);        // the disc itself was drawn
  EXPECT_GT(teal_without, 32 * 32 / 4);   // without trans the key color is drawn as it is
}

TEST_F(HardwareDevice, BilinearFilterDrawsAlphaTestGraphsByBlending) {
  StartIn(true);
  const SceneGraphs g = LoadSceneGraphs(*this);
  // Point sampling: every pixel is either the background or a texel color. Bilinear: the disc's
  // edge mixes into the black background with partial coverage.
  const auto soft_edge_pixels = [&](int filter) {
    ClearTarget();
    SetTextureFilter(filter);
    EXPECT_EQ(DrawGraphStretched(0, 0, 256, 256, g.keyed, 1), 0);
    const Picture p = Screen();
    int mixed = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint32_t c = p.At(x, y);
        const uint32_t green = c >> 8 & 255;
        if (c != 0 && green < 0xC0 - 8 && c != kTeal) ++mixed;  // darker than the disc: partly covered
      }
    return mixed;
  };
  EXPECT_EQ(soft_edge_pixels(0), 0);
  EXPECT_GT(soft_edge_pixels(1), 100);
}

TEST_F(HardwareDevice, SubtractGivesTheSamePictureWithAndWithoutBlendOperation) {
  Picture with_op, without_op, software;
  const auto scene = [&] { DrawScene(*this, 3, 200); };
  StartIn(false);
  scene();
  software = Screen("software.png");
  EndEngine();
  StartIn(true);
  scene();
  with_op = Screen("with.png");
  EndEngine();
  SetPretendNoBlendOperation(1);
  StartIn(true);
  EXPECT_EQ(g_render_device->blend_op, 0);
  scene();
  without_op = Screen("without.png");
  const Difference between = Compare(with_op, without_op);
  EXPECT_LE(between.max_channel, 1) << between.pixels;
  EXPECT_LE(Compare(software, without_op).max_channel, 3);
}

// After a forced re-creation the textures are new and empty; graphs from files show their
// images again (derived graphs too), graphs without a file are cleared.
TEST_F(HardwareDevice, RecreationRestoresFileGraphsAndClearsTheOthers) {
  StartIn(true);
  WriteBmp24("sheet.bmp", 64, 32, [](int x, int) { return x < 32 ? 0xFF8000u : 0x2040FFu; });
  const int sheet = LoadGraphFile("sheet.bmp", 0);
  const int right = DeriveGraph(32, 0, 32, 32, sheet);
  const int empty = CreateEmptyGraph(32, 32);
  ASSERT_NE(empty, -1);
  // The empty graph gets pixels from the screen: a white square.
  ASSERT_EQ(DrawRectangle(0, 0, 32, 32, MakeColor(255, 255, 255), 1), 0);
  ASSERT_EQ(GetDrawScreenGraph(0, 0, 32, 32, empty), 0);
  ASSERT_EQ(RecreateRenderDevice(), 0);
  EXPECT_NE(LookupGraph(sheet)->image->pieces[0].texture, nullptr);
  EXPECT_EQ(g_render_device->hardware, 1);
  EXPECT_EQ(GetDrawTarget(), -2);
  ASSERT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(0, 255, 0), 1), 0);
  ASSERT_EQ(DrawGraphAt(100, 100, sheet, 0), 0);
  ASSERT_EQ(DrawGraphAt(200, 100, right, 0), 0);
  ASSERT_EQ(DrawGraphAt(300, 100, empty, 0), 0);
  const Picture p = Screen();
  EXPECT_EQ(p.At(110, 110), 0xFF8000u);
  EXPECT_EQ(p.At(140, 110), 0x2040FFu);
  EXPECT_EQ(p.At(210, 110), 0x2040FFu);
  EXPECT_EQ(p.At(310, 110), 0x000000u);  // cleared, not white
  EXPECT_EQ(p.At(50, 50), 0x00FF00u);
  EXPECT_TRUE(LinesInOrder(LogLines(Log()), {"グラフィックを復帰します"}));
}

// Restoring after a re-creation decodes a file once for graphs of it that follow one another (a
// sheet and the graphs derived from it), and again where another file came between.
int g_decodes = 0;
int CountingDecoder(DataStream* stream, StandardImage* image) {
  ++g_decodes;
  return DecodeBmp(stream, image);
}

TEST_F(HardwareDevice, RestoreDecodesEachFileOnceForConsecutiveGraphs) {
  StartIn(true);
  WriteBmp24("a.bmp", 64, 32, [](int x, int) { return x < 32 ? 0xFF0000u : 0x00FF00u; });
  WriteBmp24("b.bmp", 16, 16, [](int, int) { return 0x0000FFu; });
  const int sheet = LoadGraphFile("a.bmp", 0);
  const int left = DeriveGraph(0, 0, 32, 32, sheet);
  const int right = DeriveGraph(32, 0, 32, 32, sheet);
  const int other = LoadGraphFile("b.bmp", 0);
  const int again = LoadGraphFile("a.bmp", 0);
  for (int g : {sheet, left, right, other, again}) ASSERT_NE(g, -1);
  ASSERT_EQ(AddImageDecoder(CountingDecoder), 0);
  g_decodes = 0;
  const int result = RecreateRenderDevice();
  ClearImageDecoders();
  ASSERT_EQ(result, 0);
  EXPECT_EQ(g_decodes, 3);  // a.bmp for the first three, b.bmp, a.bmp again
  ASSERT_EQ(DrawGraphAt(0, 0, left, 0), 0);
  ASSERT_EQ(DrawGraphAt(40, 0, right, 0), 0);
  ASSERT_EQ(DrawGraphAt(80, 0, other, 0), 0);
  ASSERT_EQ(DrawGraphAt(100, 0, again, 0), 0);
  const Picture p = Screen();
  EXPECT_EQ(p.At(10, 10), 0xFF0000u);
  EXPECT_EQ(p.At(50, 10), 0x00FF00u);
  EXPECT_EQ(p.At(90, 10), 0x0000FFu);
  EXPECT_EQ(p.At(150, 10), 0x00FF00u);
}

// What the window itself shows: the screen scaled by the window's scale factor, and in half-size
// mode the screen's top-left quarter doubled.
TEST_F(HardwareDevice, WindowShowsTheScaledAndTheHalfSizeScreen) {
  g_settings.window_size_rate = 2.0;
  StartIn(true);
  int w = 0, h = 0;
  platform::GetGlDrawableSize(&w, &h);
  EXPECT_EQ((std::array<int, 2>{w, h}), (std::array<int, 2>{1280, 960}));
  ASSERT_EQ(DrawRectangle(3, 4, 4, 5, MakeColor(255, 255, 255), 1), 0);
  ASSERT_EQ(DrawRectangle(639, 479, 640, 480, MakeColor(255, 0, 0), 1), 0);
  ASSERT_EQ(PresentScreen(), 0);
  for (int y = 8; y < 10; ++y)
    for (int x = 6; x < 8; ++x) EXPECT_EQ(WindowPixel(x, y), 0xFFFFFFu) << x << ", " << y;
  EXPECT_EQ(WindowPixel(5, 8), 0u);
  EXPECT_EQ(WindowPixel(8, 10), 0u);
  EXPECT_EQ(WindowPixel(1278, 958), 0xFF0000u);
  EXPECT_EQ(WindowPixel(1279, 959), 0xFF0000u);
  EndEngine();
  g_settings.window_size_rate = 1.0;

  ASSERT_EQ(SetHalfSizeMode(1), 0);
  StartIn(true);
  ASSERT_EQ(DrawRectangle(100, 50, 101, 51, MakeColor(0, 255, 0), 1), 0);
  ASSERT_EQ(DrawRectangle(319, 239, 320, 240, MakeColor(0, 0, 255), 1), 0);
  ASSERT_EQ(DrawRectangle(400, 300, 420, 320, MakeColor(255, 0, 0), 1), 0);  // outside the quarter
  ASSERT_EQ(PresentScreen(), 0);
  SetHalfSizeMode(0);
  for (int y = 100; y < 102; ++y)
    for (int x = 200; x < 202; ++x) EXPECT_EQ(WindowPixel(x, y), 0x00FF00u) << x << ", " << y;
  EXPECT_EQ(WindowPixel(202, 100), 0u);
  EXPECT_EQ(WindowPixel(639, 479), 0x0000FFu);
  EXPECT_EQ(WindowPixel(638, 478), 0x0000FFu);
  EXPECT_EQ(WindowPixel(637, 479), 0u);
  EXPECT_EQ(WindowPixel(410, 310), 0u);
}

// Drawable graphs are render targets: what is drawn into one shows when the graph is drawn, and
// GetDrawScreenGraph copies the target into drawable and plain graphs alike.
TEST_F(HardwareDevice, DrawableGraphsAreRenderTargets) {
  StartIn(true);
  ASSERT_EQ(SetCreateDrawableGraph(1), 0);
  const int canvas = CreateEmptyGraph(100, 60);
  ASSERT_EQ(SetCreateDrawableGraph(0), 0);
  ASSERT_NE(canvas, -1);
  ASSERT_EQ(SetDrawTarget(canvas), 0);
  ASSERT_EQ(ClearTarget(), 0);
  ASSERT_EQ(DrawRectangle(10, 10, 50, 30, MakeColor(255, 0, 0), 1), 0);
  ASSERT_EQ(SetDrawTarget(-2), 0);
  ASSERT_EQ(DrawGraphAt(200, 200, canvas, 0), 0);
  const int copy = CreateEmptyGraph(40, 20);
  ASSERT_EQ(GetDrawScreenGraph(210, 210, 250, 230, copy), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, copy, 0), 0);
  ASSERT_EQ(PaintGraph(canvas, 0, 0, 255, 255), 0);
  ASSERT_EQ(DrawGraphAt(400, 0, canvas, 0), 0);
  const Picture p = Screen();
  EXPECT_EQ(p.At(215, 215), 0xFF0000u);  // drawn into the graph at (10, 10)
  EXPECT_EQ(p.At(205, 205), 0x000000u);  // the graph's cleared part
  EXPECT_EQ(p.At(249, 229), 0xFF0000u);
  EXPECT_EQ(p.At(250, 215), 0x000000u);
  EXPECT_EQ(p.At(0, 0), 0xFF0000u);      // the copy
  EXPECT_EQ(p.At(39, 19), 0xFF0000u);
  EXPECT_EQ(p.At(450, 30), 0x0000FFu);   // painted
}

// DXT data goes to the device as blocks (the texture is compressed) and draws as the software
// renderer's expansion of the same blocks.
TEST_F(HardwareDevice, DxtImagesAreUploadedCompressed) {
  DdsFields f;
  f.width = f.height = 16;
  f.pf_flags = 0x4;
  f.four_cc = FourCc("DXT1");
  std::string blocks;
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) {
      Put16(blocks, 0xF800);                        // red
      Put16(blocks, 0x001F);                        // blue
      Put32(blocks, bx < 2 ? 0x00000000u : 0x55555555u);  // left half red, right half blue
    }
  WriteFile("tile.dds", MakeDds(f, blocks));
  Picture software, hardware;
  GLint compressed = 0;
  DrawInBothModes(
      [&] {
        const int g = LoadGraphFile("tile.dds", 0);
        ASSERT_NE(g, -1);
        if (g_render_device->hardware) {
          EXPECT_EQ(LookupGraph(g)->image->format_index, kFormatDxt1);
          glBindTexture(GL_TEXTURE_2D, gl::TextureOf(&LookupGraph(g)->image->pieces[0]));
          glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
          ReapplyDeviceStates();
        }
        ASSERT_EQ(DrawGraphAt(10, 10, g, 0), 0);
      },
      &software, &hardware);
  EXPECT_EQ(compressed, 1);
  EXPECT_EQ(hardware.At(10, 10), 0xFF0000u);
  EXPECT_EQ(hardware.At(25, 25), 0x0000FFu);
  EXPECT_EQ(Compare(software, hardware).pixels, 0);
}

// The blend mask as second texture: the same weights per mask value as the software renderer,
// a sweep from the border with a soft edge of the range.
TEST_F(HardwareDevice, BlendMaskSweepsLikeTheSoftwareRenderer) {
  Picture software, hardware;
  const auto scene = [&] {
    HardwareTest::Bmp24("mask.bmp", 256, 64, [](int x, int) { return static_cast<uint32_t>(x * 0x010101); });
    HardwareTest::Bmp24("pic.bmp", 256, 64, [](int x, int y) { return static_cast<uint32_t>(0xFF0000 | (y * 4) << 8 | x); });
    const int mask = LoadGraphFile("mask.bmp", 0);
    const int pic = LoadGraphFile("pic.bmp", 0);
    ASSERT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(0, 0, 90), 1), 0);
    ASSERT_EQ(SetBlendMask(mask, 128, 64), 0);
    ASSERT_EQ(DrawGraphAt(20, 20, pic, 0), 0);
    ASSERT_EQ(SetBlendMask(mask, 200, 0), 0);  // a hard edge
    ASSERT_EQ(DrawGraphAt(20, 120, pic, 0), 0);
    ASSERT_EQ(SetBlendMask(-1, 0, 0), 0);
  };
  DrawInBothModes(scene, &software, &hardware);
  const Difference d = Compare(software, hardware);
  EXPECT_LE(d.max_channel, 2) << d.pixels;
  // Bright mask values are swept in first: the dark end still shows the background.
  EXPECT_EQ(hardware.At(25, 30), 0x00005Au);
  EXPECT_GE(hardware.At(270, 30) >> 16, 0xF0u);
  EXPECT_EQ(hardware.At(25, 130), 0x00005Au);
}

// Text is drawn without the blend mask: the mask is switched off for the string and set again
// after it, on the device as in software mode, for fonts drawn from their texture cache and for
// fonts drawn through a graph (the device's fall-back when a texture cache cannot be made). Under
// the mask's dark end a masked glyph would vanish.
TEST_F(HardwareDevice, TextUnderABlendMaskIsDrawnWithoutIt) {
  Picture software, hardware;
  const auto scene = [&] {
    HardwareTest::Bmp24("mask.bmp", 256, 64, [](int x, int) { return static_cast<uint32_t>(x * 0x010101); });
    HardwareTest::Bmp24("pic.bmp", 256, 64, [](int x, int y) { return static_cast<uint32_t>(0xFF0000 | (y * 4) << 8 | x); });
    const int mask = LoadGraphFile("mask.bmp", 0);
    const int pic = LoadGraphFile("pic.bmp", 0);
    const int font = CreateFontToHandle(nullptr, 16, 6, 0, -1, 0, 0);
    ASSERT_NE(font, -1);
    ASSERT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(0, 0, 90), 1), 0);
    ASSERT_EQ(SetBlendMask(mask, 128, 64), 0);
    ASSERT_EQ(DrawGraphAt(20, 20, pic, 0), 0);
    EXPECT_GT(DrawFormattedText(24, 24, MakeColor(255, 255, 255), "masked %d", 42), 0);
    FontEntry* entry = GetFontEntry(font);
    const int use_texture = entry->use_texture;
    entry->use_texture = 0;  // the memory cache, drawn through a graph
    EXPECT_GT(DrawStringToHandle(24, 48, "through a graph", MakeColor(255, 255, 0), font, 0, 0), 0);
    entry->use_texture = use_texture;
    ASSERT_EQ(DrawGraphAt(20, 120, pic, 0), 0);  // the mask is set again
    ASSERT_EQ(SetBlendMask(-1, 0, 0), 0);
    ASSERT_EQ(DeleteFontToHandle(font), 0);
  };
  DrawInBothModes(scene, &software, &hardware);
  const Difference d = Compare(software, hardware);
  EXPECT_LE(d.max_channel, 2) << d.pixels;
  int white = 0, yellow = 0;
  for (int y = 24; y < 44; ++y)
    for (int x = 24; x < 120; ++x) white += hardware.At(x, y) == 0xFFFFFFu;
  for (int y = 48; y < 68; ++y)
    for (int x = 24; x < 160; ++x) yellow += hardware.At(x, y) == 0xFFFF00u;
  EXPECT_GT(white, 40);
  EXPECT_GT(yellow, 40);
  EXPECT_EQ(hardware.At(25, 130), 0x00005Au);  // still masked: the dark end shows the background
}

// Two graphs derived from one drawable graph share its texture on the device: each is a draw
// target of its own rectangle (drawing, the draw area and its scissor, clearing, painting and
// copies out of it stay there), as each is a view of its rectangle in software mode.
TEST_F(HardwareDevice, DerivedDrawableGraphsAreTargetsOfTheirOwnRectangles) {
  Picture software, hardware;
  const auto scene = [&] {
    ASSERT_EQ(SetTransparentColor(0, 128, 128), 0);
    HardwareTest::Bmp24("dot.bmp", 16, 16, [](int x, int y) {
      return (x - 8) * (x - 8) + (y - 8) * (y - 8) < 36 ? 0xFF8000u : kTeal;
    });
    const int dot = LoadGraphFile("dot.bmp", 0);
    ASSERT_EQ(SetCreateDrawableGraph(1), 0);
    const int parent = CreateEmptyGraph(160, 100);
    ASSERT_EQ(SetCreateDrawableGraph(0), 0);
    const int left = DeriveGraph(10, 20, 60, 50, parent);
    const int right = DeriveGraph(90, 30, 60, 60, parent);
    const int copy = CreateEmptyGraph(20, 20);
    for (int g : {dot, parent, left, right, copy}) ASSERT_NE(g, -1);
    ASSERT_EQ(PaintGraph(parent, 40, 80, 160, 255), 0);
    ASSERT_EQ(PaintGraph(right, 200, 200, 0, 255), 0);
    ASSERT_EQ(SetDrawTarget(left), 0);
    ASSERT_EQ(ClearTarget(), 0);
    ASSERT_EQ(DrawRectangle(-10, -10, 20, 15, MakeColor(255, 0, 0), 1), 0);   // cut at its top-left
    ASSERT_EQ(DrawRectangle(40, 30, 200, 200, MakeColor(0, 255, 0), 1), 0);  // cut at its bottom-right
    ASSERT_EQ(DrawRectangle(5, 5, 55, 45, MakeColor(255, 255, 255), 0), 0);
    ASSERT_EQ(DrawGraphAt(30, 5, dot, 1), 0);
    ASSERT_EQ(DrawGraphAt(50, -8, dot, 0), 0);  // half outside
    ASSERT_EQ(SetDrawTarget(right), 0);
    ASSERT_EQ(SetClipArea(10, 10, 50, 50), 0);
    ASSERT_EQ(DrawGraphStretched(0, 0, 64, 64, dot, 1), 0);
    ASSERT_EQ(DrawRectangle(-5, 45, 30, 70, MakeColor(255, 0, 255), 0), 0);  // an outline the area cuts
    ASSERT_EQ(SetClipArea(0, 0, 60, 60), 0);
    ASSERT_EQ(GetDrawScreenGraph(0, 0, 20, 20, copy), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, parent, 0), 0);
    ASSERT_EQ(DrawGraphAt(200, 0, left, 0), 0);
    ASSERT_EQ(DrawGraphAt(300, 0, right, 0), 0);
    ASSERT_EQ(DrawGraphAt(400, 0, copy, 0), 0);
  };
  DrawInBothModes(scene, &software, &hardware);
  EXPECT_EQ(Compare(software, hardware).pixels, 0);
  struct Spot {
    int x, y;
    uint32_t color;
  } spots[] = {
      {5, 5, 0x2850A0},                   // the parent's paint, outside both graphs
      {10, 20, 0xFF0000}, {29, 34, 0xFF0000}, {30, 35, 0x000000},  // left: the red box from its corner
      {69, 69, 0x00FF00}, {70, 69, 0x2850A0},                      // the green box stops at its edge
      {90, 30, 0xC8C800}, {149, 89, 0xC8C800},                      // right: painted yellow
      {400, 0, 0xC8C800},                                          // the copy of right's corner
  };
  for (const Spot& s : spots) EXPECT_EQ(hardware.At(s.x, s.y), s.color) << s.x << "," << s.y;
}

// Text on the device comes from the fonts' texture glyph caches: the same glyphs in the same
// places as in software mode (anti-aliased ones within a step of rounding), and again after the
// device was re-created. The edges of anti-aliased fonts are the one planned difference: the
// texture cache combines the coverage of every body pixel around an edge pixel, the memory cache
// keeps the strongest, so a black edge is as dark or darker on the device, never lighter.
TEST_F(HardwareDevice, TextFromTheTextureCacheLooksAsInSoftwareMode) {
  Picture software, hardware;
  int smooth = -1;
  const auto scene = [&] {
    ASSERT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(30, 60, 90), 1), 0);
    EXPECT_GT(DrawFormattedText(10, 10, MakeColor(255, 255, 255), "damage=%d time=%d", 3, 12345), 0);
    if (!GetFontEntry(smooth)) smooth = CreateFontToHandle(nullptr, 24, 6, 3, -1, 2, 0);  // anti-aliased, edged
    ASSERT_NE(smooth, -1);
    EXPECT_GT(DrawStringToHandle(10, 60, "Let's NEPI!", MakeColor(250, 200, 40), smooth, MakeColor(0, 0, 0), 0), 0);
    ASSERT_EQ(SetBlendMode(1, 128), 0);
    EXPECT_GT(DrawFormattedText(10, 120, MakeColor(255, 0, 0), "half"), 0);
    ASSERT_EQ(SetBlendMode(0, 0), 0);
  };
  DrawInBothModes(scene, &software, &hardware);
  const FontEntry* font = GetFontEntry(smooth);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->use_texture, 1);
  EXPECT_NE(LookupGraph(font->body_graph), nullptr);
  EXPECT_NE(LookupGraph(font->edge_graph), nullptr);
  // The edged string's rows (60 to 100) apart, the pictures agree within rounding.
  int max_channel = 0, darker = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      for (int shift : {0, 8, 16}) {
        const int s = static_cast<int>(software.At(x, y) >> shift & 255);
        const int h = static_cast<int>(hardware.At(x, y) >> shift & 255);
        if (y < 60 || y >= 100) {
          max_channel = std::max(max_channel, std::abs(s - h));
        } else {
          EXPECT_LE(h, s + 2) << x << "," << y;
          darker += h < s - 2;
        }
      }
    }
  }
  EXPECT_LE(max_channel, 2);
  EXPECT_GT(darker, 0);
  int lit = 0;
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 200; ++x) lit += hardware.At(x, y) == 0xFFFFFFu;
  EXPECT_GT(lit, 100);  // the plain string is there, in full white
  // The cache's texture holds white glyphs on transparent texels.
  ASSERT_EQ(ClearTarget(), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, font->body_graph, 1), 0);
  int white = 0;
  const Picture cache = Screen("cache.png");
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < font->cell_size; ++x) white += cache.At(x, y) == 0xFFFFFFu;
  EXPECT_GT(white, 20);
  // Re-created: the fonts are made again and draw the same.
  ASSERT_EQ(RecreateRenderDevice(), 0);
  scene();
  EXPECT_EQ(Compare(hardware, Screen("again.png")).pixels, 0);
}

// A glyph written into a texture cache's staging image, read back texel by texel. Body texels
// carry coverage level l as alpha l - 1; every body pixel of level l turns the edge alpha a of
// each pixel of its edge mask into (256 - (16 - a)(16 - l)) / 16, at most 15. With 1-bit glyphs
// the body and its edge mask are simply opaque.
TEST_F(HardwareDevice, GlyphEdgesCombineTheCoverageOfEveryBodyPixel) {
  StartIn(true);
  const auto alpha = [](const FontEntry* f, int x, int y, bool edge) {
    const uint16_t texel = f->staging[static_cast<size_t>(y) * f->staging_width + x + (edge ? f->texture_width : 0)];
    return f->type & kFontAntialias ? texel >> 12 : texel >> 15;
  };
  FontEntry* gray = GetFontEntry(CreateFontToHandle(nullptr, 16, 6, 3, -1, 1, 0));  // edge size 1: a cross
  ASSERT_NE(gray, nullptr);
  ASSERT_TRUE(gray->use_texture && gray->staging);
  ClearStagingCell(gray, 0);
  const uint8_t levels[] = {8, 8, 0, 0, 16, 1};  // one row, at (1, 1) of cell 0
  WriteStagingGlyph(gray, 0, levels, 6, 6, 1, 1);
  struct Case {
    int x, y, body, edge;
  };
  const Case cases[] = {
      {1, 1, 7, 12},  // level 8 under the cross of two level-8 pixels: 8, then 8 + 8 * 8 / 16
      {2, 1, 7, 12}, {3, 1, 0, 8}, {1, 0, 0, 8}, {0, 1, 0, 8}, {0, 0, 0, 0},  // a corner is outside the cross
      {4, 1, 0, 15},                                                           // 16 is the channel's 15
      {5, 1, 15, 15}, {6, 1, 0, 15}, {5, 0, 0, 15},
      {7, 1, 0, 1}, {6, 0, 0, 1},  // level 1: no body, an edge of 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(alpha(gray, c.x, c.y, false), c.body) << c.x << "," << c.y;
    EXPECT_EQ(alpha(gray, c.x, c.y, true), c.edge) << c.x << "," << c.y;
  }
  FontEntry* mono = GetFontEntry(CreateFontToHandle(nullptr, 16, 6, 1, -1, 1, 0));
  ASSERT_NE(mono, nullptr);
  ASSERT_TRUE(mono->use_texture && mono->staging);
  ClearStagingCell(mono, 0);
  const uint8_t bit = 0x80;
  WriteStagingGlyph(mono, 0, &bit, 1, 1, 1, 1);
  EXPECT_EQ(alpha(mono, 1, 1, false), 1);
  EXPECT_EQ(alpha(mono, 2, 1, false), 0);
  for (const auto& [x, y] : {std::pair{1, 1}, {0, 1}, {2, 1}, {1, 0}, {1, 2}}) EXPECT_EQ(alpha(mono, x, y, true), 1);
  EXPECT_EQ(alpha(mono, 0, 0, true), 0);
}

// Further texture levels of an image that carries only its first are made by halving the
// converted level 0.
TEST_F(HardwareDevice, MipLevelsAreMadeByHalving) {
  StartIn(true);
  StandardImage image{};
  ASSERT_EQ(CreateARGB8Image(8, 8, &image), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) SetImagePixel(&image, x, y, x % 2 ? 255 : 0, 0, 200, 255);
  const int g = CreateGraph(3, 8, 8, 1, 0, 0);
  ASSERT_NE(g, -1);
  ASSERT_EQ(TransferImageToGraph(&image, nullptr, 0, 0, g, 0), 0);
  ReleaseStandardImage(&image);
  ASSERT_EQ(LookupGraph(g)->image->mip_levels, 3);
  glBindTexture(GL_TEXTURE_2D, gl::TextureOf(&LookupGraph(g)->image->pieces[0]));
  uint32_t level1[16] = {}, level2[4] = {};
  glGetTexImage(GL_TEXTURE_2D, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, level1);
  glGetTexImage(GL_TEXTURE_2D, 2, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, level2);
  ReapplyDeviceStates();
  for (uint32_t texel : level1) EXPECT_NEAR(static_cast<int>(texel >> 16 & 255), 127, 1);
  for (uint32_t texel : level2) EXPECT_NEAR(static_cast<int>(texel >> 16 & 255), 127, 1);
  EXPECT_EQ(level2[0] & 255, 200u);
}

// Levels a file carries become the texture's levels as they are, not made by halving: an ARGB image
// whose smaller levels are other colors than its red first level, and DXT1 blocks per level. A
// graph drawn at half size samples its second level.
TEST_F(HardwareDevice, MipLevelsTheFileCarriesAreCopied) {
  StartIn(true);
  // The first `count` texels of the level's top row (the whole level when it is that wide).
  const auto texels = [](int graph, int level, int count) {
    glBindTexture(GL_TEXTURE_2D, gl::TextureOf(&LookupGraph(graph)->image->pieces[0]));
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (!out.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out.data());
    ReapplyDeviceStates();
    out.resize(std::min(out.size(), static_cast<size_t>(count)));
    for (uint32_t& t : out) t &= 0xFFFFFF;
    return out;
  };
  const auto all = [](const std::vector<uint32_t>& v, uint32_t color) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [&](uint32_t t) { return t == color; });
  };
  DdsFields f;
  f.flags |= 0x20000;  // mip count
  f.caps = 0x401008;   // complex | mip map | texture
  f.width = f.height = 8;
  f.mip_count = 4;
  f.pf_flags = 0x41;  // RGB with alpha pixels
  f.bit_count = 32;
  f.masks[0] = 0xFF0000, f.masks[1] = 0xFF00, f.masks[2] = 0xFF, f.masks[3] = 0xFF000000;
  std::string pixels;
  const uint32_t level_colors[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  for (int level = 0, side = 8; level < 4; ++level, side /= 2)
    for (int i = 0; i < side * side; ++i) Put32(pixels, level_colors[level]);
  WriteFile("levels.dds", MakeDds(f, pixels));
  const int argb = LoadGraphFile("levels.dds", 0);
  ASSERT_NE(argb, -1);
  ASSERT_EQ(LookupGraph(argb)->image->mip_levels, 4);
  EXPECT_TRUE(all(texels(argb, 0, 64), 0xFF0000u));
  EXPECT_TRUE(all(texels(argb, 1, 16), 0x00FF00u));
  EXPECT_TRUE(all(texels(argb, 2, 4), 0x0000FFu));
  EXPECT_TRUE(all(texels(argb, 3, 1), 0xFFFFFFu));

  DdsFields d = f;
  d.width = d.height = 16;
  d.mip_count = 5;
  d.pf_flags = 0x4;
  d.four_cc = FourCc("DXT1");
  d.bit_count = 0;
  std::string blocks;
  const uint16_t block_colors[5] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFE0};
  for (int level = 0, count = 16; level < 5; ++level, count = std::max(1, count / 4))
    for (int i = 0; i < count; ++i) {
      Put16(blocks, block_colors[level]);
      Put16(blocks, 0x0000);
      Put32(blocks, 0);  // every texel color 0
    }
  WriteFile("levels_dxt.dds", MakeDds(d, blocks));
  const int dxt = LoadGraphFile("levels_dxt.dds", 0);
  ASSERT_NE(dxt, -1);
  ASSERT_EQ(LookupGraph(dxt)->image->mip_levels, 5);
  EXPECT_TRUE(all(texels(dxt, 0, 256), 0xFF0000u));
  EXPECT_TRUE(all(texels(dxt, 1, 64), 0x00FF00u));
  EXPECT_TRUE(all(texels(dxt, 2, 16), 0x0000FFu));
  EXPECT_TRUE(all(texels(dxt, 4, 1), 0xFFFF00u));

  // An 8 x 2 image: its levels share the data by quarters (64, 16, 4 and 1 bytes), which holds
  // levels 0 and 1 but not the 2 x 1 and 1 x 1 ones; those are made by halving level 1 instead of
  // being read past the data.
  DdsFields n = f;
  n.width = 8;
  n.height = 2;
  std::string narrow;
  for (int i = 0; i < 16; ++i) Put32(narrow, 0xFFFF0000u);
  for (int i = 0; i < 4; ++i) Put32(narrow, 0xFF00FF00u);
  narrow.append(5, '\xFF');
  WriteFile("narrow.dds", MakeDds(n, narrow));
  const int thin = LoadGraphFile("narrow.dds", 0);
  ASSERT_NE(thin, -1);
  ASSERT_EQ(LookupGraph(thin)->image->mip_levels, 4);
  EXPECT_TRUE(all(texels(thin, 1, 4), 0x00FF00u));
  EXPECT_TRUE(all(texels(thin, 2, 2), 0x00FF00u));
  EXPECT_TRUE(all(texels(thin, 3, 1), 0x00FF00u));
  EXPECT_EQ(Log().find("ミップマップテクスチャのロックに失敗しました"), std::string::npos);

  ASSERT_EQ(DrawGraphAt(0, 0, argb, 0), 0);
  ASSERT_EQ(DrawGraphStretched(20, 0, 24, 4, argb, 0), 0);
  ASSERT_EQ(DrawGraphStretched(40, 0, 48, 8, dxt, 0), 0);
  const Picture p = Screen();
  EXPECT_EQ(p.At(3, 3), 0xFF0000u);
  EXPECT_EQ(p.At(21, 1), 0x00FF00u);
  EXPECT_EQ(p.At(43, 3), 0x00FF00u);
}

// Full screen, front screen: the timer's first tick keeps the frame in a sub back buffer (made from
// the back buffer as it was); drawing then goes into it, clearing clears it, and presentation
// copies it back and shows it. A re-created device starts without one and the timer makes it again.
TEST_F(HardwareDevice, FullScreenFrontScreenDrawsIntoTheSubBackBuffer) {
  StartAsFullScreen();
  const gl::Device& dev = gl::g_dev;
  EXPECT_EQ(dev.sub_fbo, 0u);
  ASSERT_EQ(DrawRectangle(0, 0, 10, 10, MakeColor(255, 0, 0), 1), 0);
  ASSERT_TRUE(PumpUntil([&] { return dev.sub_fbo != 0; }, 1000));
  EXPECT_EQ(dev.target_fbo, dev.sub_fbo);
  EXPECT_EQ(FramebufferPixel(dev.sub_fbo, 5, 5), 0xFF0000u);  // copied from the back buffer
  EXPECT_EQ(WindowPixel(5, 5), 0xFF0000u);
  ASSERT_EQ(DrawRectangle(20, 0, 30, 10, MakeColor(0, 255, 0), 1), 0);
  gl::Flush();  // the batch reaches its target
  EXPECT_EQ(FramebufferPixel(dev.sub_fbo, 25, 5), 0x00FF00u);
  EXPECT_EQ(FramebufferPixel(dev.back_fbo, 25, 5), 0x000000u);  // not in the back buffer yet
  // The drawing target stays the sub back buffer across target changes.
  ASSERT_EQ(SetDrawTarget(-2), 0);
  EXPECT_EQ(dev.target_fbo, dev.sub_fbo);
  ASSERT_EQ(PresentScreen(), 0);
  EXPECT_EQ(FramebufferPixel(dev.back_fbo, 25, 5), 0x00FF00u);
  EXPECT_EQ(WindowPixel(25, 5), 0x00FF00u);
  EXPECT_EQ(WindowPixel(5, 5), 0xFF0000u);
  EXPECT_EQ(Screen().At(25, 5), 0x00FF00u);
  ASSERT_EQ(ClearTarget(), 0);
  EXPECT_EQ(FramebufferPixel(dev.sub_fbo, 25, 5), 0x000000u);
  ASSERT_EQ(PresentScreen(), 0);
  EXPECT_EQ(WindowPixel(25, 5), 0x000000u);

  ASSERT_EQ(SetDrawTarget(-4), 0);
  g_settings.windowed = 1;  // the device is made again in the window it has (see the fixture)
  ASSERT_EQ(RecreateRenderDevice(), 0);
  g_settings.windowed = 0;
  EXPECT_EQ(dev.sub_fbo, 0u);
  EXPECT_EQ(dev.target_fbo, dev.back_fbo);
  ASSERT_EQ(DrawRectangle(40, 0, 50, 10, MakeColor(0, 0, 255), 1), 0);
  ASSERT_TRUE(PumpUntil([&] { return dev.sub_fbo != 0; }, 1000));
  EXPECT_EQ(dev.target_fbo, dev.sub_fbo);
  EXPECT_EQ(WindowPixel(45, 5), 0x0000FFu);
  EXPECT_EQ(Log().find("サブバックバッファの作成に失敗しました"), std::string::npos);
}

// When the sub back buffer cannot be made, the failure is logged and drawing stays on the back
// buffer, whose frames still reach the window.
TEST_F(HardwareDevice, FullScreenWithoutSubBackBufferKeepsDrawingToTheBackBuffer) {
  SetFailSubBackBuffer(1);
  StartAsFullScreen();
  ASSERT_EQ(DrawRectangle(0, 0, 10, 10, MakeColor(255, 255, 0), 1), 0);
  ASSERT_TRUE(PumpUntil([&] { return Log().find("サブバックバッファの作成に失敗しました") != std::string::npos; }, 1000));
  EXPECT_EQ(gl::g_dev.sub_fbo, 0u);
  EXPECT_EQ(gl::g_dev.target_fbo, gl::g_dev.back_fbo);
  ASSERT_TRUE(PumpUntil([&] { return WindowPixel(5, 5) == 0xFFFF00u; }, 1000));
}

}  // namespace
}  // namespace temlo::test
