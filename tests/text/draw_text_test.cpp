// Text on the screen: DrawStringToHandle and DrawFormattedText into the back screen, checked in
// the frames the headless backend captured.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/platform/headless/headless.h"
#include "engine/text/font.h"
#include "temlo/temlo.h"
#include "text_fixture.h"

namespace temlo {
namespace {

namespace headless = platform::headless;

class ScreenText : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    test::ResetFontSettings();
  }
  // The game's set-up: a 640 x 480 screen of `bits`, the back screen, the default font's face and
  // size.
  void Start(int bits) {
    ASSERT_EQ(SetScreenMode(640, 480, bits, 60), 0);
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(SetDefaultFontFace("ＭＳ ゴシック", -1), 0);
    ASSERT_EQ(SetDefaultFontSize(20), 0);
  }
  static headless::CapturedFrame Present() {
    headless::CapturedFrame frame;
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_TRUE(headless::GetCapturedFrame(&frame));
    return frame;
  }
  static int Lit(const headless::CapturedFrame& f, int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) n += (f.At(x, y) & 0xFFFFFF) != 0;
    return n;
  }
};

// FNV-1a over the cell's pixels, row by row.
uint32_t CellChecksum(const headless::CapturedFrame& f, int x1, int y1, int x2, int y2) {
  uint32_t h = 2166136261u;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) {
      const uint32_t px = f.At(x, y) & 0xFFFFFF;
      for (int shift = 0; shift < 24; shift += 8) h = (h ^ ((px >> shift) & 0xFF)) * 16777619u;
    }
  return h;
}

// The frame's top-left width x height, as a PNG for a look by eye (when asked for).
void SaveFramePng(const headless::CapturedFrame& f, const std::string& name, int width, int height) {
  test::Target t(width, height, kMemImg32);
  for (int y = 0; y < height; ++y)
    std::memcpy(t.image.pixels + static_cast<ptrdiff_t>(y) * t.image.storage->pitch,
                &f.pixels[static_cast<size_t>(y) * f.width], static_cast<size_t>(width) * 4);
  test::SavePngIfAsked(t, name);
}

TEST_F(ScreenText, GameStatusLineGlyphByGlyph) {
  Start(16);
  const unsigned white = MakeColor(255, 255, 255);
  ClearTarget();
  const int width = DrawFormattedText(0, 0, white, "damage=%d time=%d level=%d interval=%d miss=%d",
                                      0, 0, 0, 3500, 0);
  const char* line = "damage=0 time=0 level=0 interval=3500 miss=0";
  const int n = static_cast<int>(std::strlen(line));
  ASSERT_EQ(n, 44);
  // IPAGothic at a cell height of 20, emboldened: 10 + 1 pixels a character.
  const int advance = 11;
  EXPECT_EQ(width, n * advance);
  const headless::CapturedFrame frame = Present();
  SaveFramePng(frame, "status_line", 500, 24);
  EXPECT_EQ(Lit(frame, 0, 20, 640, 480), 0) << "nothing below the line";
  EXPECT_EQ(Lit(frame, width, 0, 640, 20), 0) << "nothing right of the line";

  // One checksum per character cell. The same character gives the same cell; spaces are empty;
  // every other character has ink; and each cell is as recorded when the line was checked by eye
  // (IPAGothic 003.03 through FreeType 2.12 on Debian 12).
  const uint32_t golden[44] = {
      0x912AB625, 0x5EE48EF8, 0x2FBAB4E6, 0x5EE48EF8, 0x06232870, 0x9C247D1C,
      0x079B8125, 0x1DC5DD1C, 0x9D7C8655, 0xE1711C2D, 0xD54AD06D, 0x2FBAB4E6,
      0x9C247D1C, 0x079B8125, 0x1DC5DD1C, 0x9D7C8655, 0x0C481B41, 0x9C247D1C,
      0xA8D8165A, 0x9C247D1C, 0x0C481B41, 0x079B8125, 0x1DC5DD1C, 0x9D7C8655,
      0xD54AD06D, 0xE217256E, 0xE1711C2D, 0x9C247D1C, 0x83AB7789, 0xA8D8165A,
      0x5EE48EF8, 0x0C481B41, 0x079B8125, 0x0849E551, 0x45101BF1, 0x1DC5DD1C,
      0x1DC5DD1C, 0x9D7C8655, 0x2FBAB4E6, 0xD54AD06D, 0xBAA9D6AF, 0xBAA9D6AF,
      0x079B8125, 0x1DC5DD1C};
  const uint32_t empty = CellChecksum(frame, 600, 400, 600 + advance, 420);
  uint32_t by_char[256] = {};
  std::string sums;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const uint32_t sum = CellChecksum(frame, i * advance, 0, (i + 1) * advance, 20);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X, ", sum);
    sums += hex;
    if (c == ' ') {
      EXPECT_EQ(sum, empty) << "space at " << i;
    } else {
      EXPECT_NE(sum, empty) << "'" << c << "' at " << i;
      EXPECT_GT(Lit(frame, i * advance, 0, (i + 1) * advance, 20), 8) << "'" << c << "' at " << i;
    }
    if (by_char[c]) {
      EXPECT_EQ(sum, by_char[c]) << "'" << c << "' at " << i;
    }
    by_char[c] = sum;
    EXPECT_EQ(sum, golden[i]) << "'" << c << "' at " << i;
  }
  RecordProperty("cell_checksums", sums);
}

TEST_F(ScreenText, JapaneseLineOneGlyphPerDoubleByteCharacter) {
  Start(32);
  const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 2, -1, -1, 0);
  ASSERT_NE(font, -1);
  ClearTarget();
  // 9 double-byte characters (one of them the double-byte space) and a half-width katakana.
  const char* line = "日本語の　テキスト\xB1";
  const int width = DrawStringToHandle(4, 30, line, MakeColor(255, 255, 0), font, 0, 0);
  EXPECT_EQ(width, 9 * 20 + 11);
  const headless::CapturedFrame frame = Present();
  SaveFramePng(frame, "japanese_line", 220, 54);
  for (int i = 0; i < 10; ++i) {
    const int x = 4 + i * 20;
    const int ink = Lit(frame, x, 30, x + (i == 9 ? 11 : 20), 50);
    if (i == 4) {
      EXPECT_EQ(ink, 0) << "the double-byte space";
    } else {
      EXPECT_GT(ink, 25) << "character " << i;
    }
  }
  // Anti-aliased yellow: full coverage is the color, partial coverage darker yellow.
  int full = 0, partial = 0;
  for (int y = 30; y < 50; ++y)
    for (int x = 4; x < 4 + width; ++x) {
      const uint32_t px = frame.At(x, y) & 0xFFFFFF;
      if (!px) continue;
      ASSERT_EQ(px & 0xFF, 0u);
      ASSERT_EQ(px >> 16, (px >> 8) & 0xFF) << "red and green alike";
      (px == 0xFFFF00 ? full : partial) += 1;
    }
  EXPECT_GT(full, 200);
  EXPECT_GT(partial, 50);
}

TEST_F(ScreenText, FormattedTextFollowsTheDefaultFontAndCutsLongOutput) {
  Start(16);
  const unsigned white = MakeColor(255, 255, 255);
  EXPECT_EQ(DrawFormattedText(0, 0, white, "%s", ""), 0);
  EXPECT_EQ(DrawFormattedText(0, 0, white, "%d", 42), 22);

  // A new size or face is used by the next call.
  ASSERT_EQ(SetDefaultFontSize(30), 0);
  ClearTarget();
  const int wide = DrawFormattedText(0, 0, white, "%d", 42);
  EXPECT_GT(wide, 22);
  headless::CapturedFrame frame = Present();
  EXPECT_GT(Lit(frame, 0, 20, 40, 30), 10) << "a 30-pixel font reaches below row 20";
  ASSERT_EQ(SetDefaultFontFace("ＭＳ 明朝", -1), 0);
  ClearTarget();
  DrawFormattedText(0, 0, white, "%s", "\x93\xFA");  // 日
  const headless::CapturedFrame mincho = Present();
  ClearTarget();
  SetDefaultFontFace("ＭＳ ゴシック", -1);
  DrawFormattedText(0, 0, white, "%s", "\x93\xFA");
  const headless::CapturedFrame gothic = Present();
  EXPECT_NE(CellChecksum(mincho, 0, 0, 40, 40), CellChecksum(gothic, 0, 0, 40, 40));

  // Output beyond 2047 bytes is cut, never inside a double-byte character.
  SetDefaultFontSize(20);
  const std::string a2047(2047, 'a'), a2046(2046, 'a');
  EXPECT_EQ(DrawFormattedText(0, 0, white, "%s", (a2047 + "bcd").c_str()), 2047 * 11);
  EXPECT_EQ(DrawFormattedText(0, 0, white, "%s\x82\xA0", a2046.c_str()), 2046 * 11);
  EXPECT_EQ(DrawFormattedText(0, 0, white, "%s\x82\xA0", std::string(2045, 'a').c_str()),
            2045 * 11 + 20);
}

TEST_F(ScreenText, BadHandlesStoppedGraphicsAndTheDrawingState) {
  Start(32);
  EXPECT_EQ(DrawStringToHandle(0, 0, "x", 0xFFFFFFFF, -1, 0, 0), -1);
  EXPECT_EQ(DrawStringToHandle(0, 0, "x", 0xFFFFFFFF, 0x08000000, 0, 0), -1);
  EXPECT_NE(Log().find("フォントハンドル値が異常です\r\n"), std::string::npos);
  EXPECT_EQ(DrawStringToHandle(0, 0, "", 0xFFFFFFFF, -1, 0, 0), 0) << "nothing to draw comes first";
  EXPECT_EQ(DrawStringToHandle(0, 0, nullptr, 0xFFFFFFFF, -1, 0, 0), 0);

  // Bright color, blend mode and clip area apply to text as to any drawing.
  const int font = CreateFontToHandle("ＭＳ ゴシック", 20, -1, 0, -1, -1, 0);
  ClearTarget();
  SetBrightColor(255, 0, 255);
  SetBlendMode(1, 128);
  SetClipArea(0, 0, 15, 480);
  const int width = DrawStringToHandle(0, 0, "MM", MakeColor(255, 255, 255), font, 0, 0);
  SetClipArea(0, 0, 640, 480);
  SetBlendMode(0, 0);
  SetBrightColor(255, 255, 255);
  EXPECT_EQ(width, 22);
  const headless::CapturedFrame frame = Present();
  EXPECT_GT(Lit(frame, 0, 0, 15, 20), 10);
  EXPECT_EQ(Lit(frame, 15, 0, 640, 480), 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 15; ++x) {
      const uint32_t px = frame.At(x, y) & 0xFFFFFF;
      if (px) {
        ASSERT_EQ(px, 0x800080u) << "half-strength magenta";
      }
    }

  // Once graphics have ended, text draws nothing.
  EndEngine();
  EXPECT_EQ(DrawFormattedText(0, 0, 0xFFFFFFFF, "late"), 0);
}

// A mode change restarts graphics with their fonts: fonts made by the program are deleted (their
// flags say so), the default font comes back with its face, size and thickness, and text draws on
// the new screen.
TEST_F(ScreenText, ModeChangeDeletesFontsAndKeepsTheDefaultFont) {
  Start(16);
  const int mine = CreateFontToHandle("ＭＳ 明朝", 24, 3, -1, -1, -1, 0);
  ASSERT_NE(mine, -1);
  int flag = 0;
  SetFontDeletionFlag(mine, &flag);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(CheckFontHandle(mine), 0);
  const FontEntry* font = GetFontEntry(g_font_settings.default_font);
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->face, "ＭＳ ゴシック");
  EXPECT_EQ(font->size, 20);
  ASSERT_EQ(SetDrawTarget(-2), 0);
  ClearTarget();
  const int width = DrawFormattedText(0, 0, MakeColor(255, 255, 255), "level=%d", 3);
  EXPECT_EQ(width, 7 * 11);
  const headless::CapturedFrame frame = Present();
  EXPECT_GT(Lit(frame, 0, 0, width, 20), 40);
  EXPECT_EQ(Lit(frame, width, 0, 640, 480), 0);
}

}  // namespace
}  // namespace temlo
