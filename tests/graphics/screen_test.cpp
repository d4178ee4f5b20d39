// The screen: mode results and the mode change with its fall-backs, color values, the front and
// back screen, presentation with the scale factor and the half-size mode, screenshots, display
// modes and the device's start-up lines; and presentation into an SDL window.
#include <SDL.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "engine/app/engine.h"
#include "graphics/graphics_fixture.h"
#include "support/write_limits.h"

namespace temlo::test {
namespace {

namespace headless = platform::headless;

using Screen = GraphicsTest;

TEST_F(Screen, ModeRequestsBeforeStartUpAreCheckedAndStored) {
  EXPECT_EQ(SetScreenMode(0, 480, 16, 60), -1);
  EXPECT_EQ(SetScreenMode(640, 480, 24, 60), -1);
  EXPECT_EQ(SetScreenMode(-640, 480, 16, 0), -1);
  EXPECT_EQ(SetScreenMode(800, 600, 8, 0), 0);
  int w = 0, h = 0, bits = 0;
  EXPECT_EQ(QueryScreenMode(&w, &h, &bits), 0);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(PresentScreen(), -1);
  EXPECT_EQ(SetDrawTarget(-2), -1);
  EXPECT_EQ(LoadGraphFile("nothing.bmp", 0), -1);
}

// Start(16) leaves the back screen as target; the graph's deletion flag and the drawable-graph
// setting are then used to show what a real mode change throws away.
TEST_F(Screen, ModeChangeAfterStartUpRestartsGraphics) {
  Start(16);
  const int g = SolidGraph(8, 8, 0xFF0000);
  ASSERT_NE(g, -1);
  int deleted = -1;
  ASSERT_EQ(SetGraphDeletionFlag(g, &deleted), 0);
  ASSERT_EQ(SetCreateDrawableGraph(1), 0);

  // The same mode again changes nothing.
  EXPECT_EQ(SetScreenMode(640, 480, 16, 0), 0);
  // Called with null outputs, QueryGraphSize here only tests whether the handle is still live: 0
  // while it is, -1 once the graph is gone.
  EXPECT_EQ(QueryGraphSize(g, nullptr, nullptr), 0);
  EXPECT_EQ(deleted, 0);

  // A different size and depth restarts graphics. Every graph is deleted, so the flag set above
  // becomes 1. The drawable-graph setting reads 0 afterwards, and the draw target goes back to -4,
  // the target InitEngine gives in the front-screen test below.
  EXPECT_EQ(SetScreenMode(800, 600, 32, 0), 0);
  int w = 0, h = 0;
  EXPECT_EQ(QueryScreenSize(&w, &h), 0);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  // -2 is the back screen, so its size must follow the new mode.
  EXPECT_EQ(QueryGraphSize(-2, &w, &h), 0);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(QueryGraphSize(g, nullptr, nullptr), -1);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(GetCreateDrawableGraph(), 0);
  EXPECT_EQ(GetAlphaTestTransparency(), 1);
  EXPECT_EQ(GetDrawTarget(), -4);
  EXPECT_EQ(SoftwareScreen()->storage->format_type, kMemImg32);
  EXPECT_EQ(SoftwareScreen()->width, 800);
  const platform::Rect client = headless::GetWindowInfo().client;
  EXPECT_EQ(client.right - client.left, 800);
  EXPECT_EQ(client.bottom - client.top, 600);
  EXPECT_TRUE(LinesInOrder(LogLines(Log()),
                           {"画面モード変更処理を開始します", "画面モード変更処理は正常に終了しました"}));
}

// With window mode off, the requested mode must exist on the display, unlike in the windowed
// tests.
TEST_F(Screen, FullScreenModesTheDisplayLacksFallBack) {
  ChangeWindowMode(0);
  ASSERT_EQ(SetScreenMode(800, 600, 32, 0), 0);
  ASSERT_EQ(InitEngine(), 0);
  // Not a mode of the display: the previous mode comes back.
  EXPECT_EQ(SetScreenMode(1000, 700, 32, 0), -1);
  int w = 0, h = 0, bits = 0;
  QueryScreenMode(&w, &h, &bits);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(bits, 32);
  // 320 x 240 becomes a half-size 640 x 480 screen: not the mode asked for, the last fall-back.
  EXPECT_EQ(SetScreenMode(320, 240, 16, 0), -2);
  QueryScreenMode(&w, &h, &bits);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(SoftwareScreen()->width, 640);
  EXPECT_EQ(SoftwareScreen()->height, 480);
  // The target is set again because the mode change put it back to -4.
  ASSERT_EQ(SetDrawTarget(-2), 0);
  // Right and bottom are exclusive, so this draws the single pixel at (10,10).
  ASSERT_EQ(DrawRectangle(10, 10, 11, 11, MakeColor(255, 255, 255), 1), 0);
  ASSERT_EQ(DrawRectangle(400, 300, 410, 310, MakeColor(255, 255, 255), 1), 0);
  // The frame shows the top-left 320 x 240 of the screen with each pixel doubled. So the pixel at
  // (10,10) covers (20,20) to (21,21), and frame pixel (400,300) comes from screen pixel
  // (200,150), which stays black. The rectangle drawn at (400,300) never reaches the frame.
  const headless::CapturedFrame frame = Presented();
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 480);
  EXPECT_EQ(frame.At(20, 20), 0xFFFFFFFFu);
  EXPECT_EQ(frame.At(21, 21), 0xFFFFFFFFu);
  EXPECT_EQ(frame.At(22, 22), 0xFF000000u);
  EXPECT_EQ(frame.At(19, 19), 0xFF000000u);
  EXPECT_EQ(frame.At(400, 300), 0xFF000000u);
  // The tab-indented lines are attempts nested inside one change process: the failed 1000 x 700
  // attempt, then the restore of 800 x 600.
  EXPECT_TRUE(LinesInOrder(LogLines(Log()),
                           {"画面モードの変更処理を開始します 800 x 600  32 bit 画面解像度を変更します... 成功しました",
                            "画面モード変更処理を開始します",
                            "\t画面モードの変更処理を開始します 1000 x 700  32 bit 画面解像度を変更します... 画面モードの変更に失敗しました",
                            "\t画面モードの変更処理を開始します 800 x 600  32 bit 画面解像度を変更します... 成功しました",
                            "画面モード変更処理は正常に終了しました"}));
}

TEST_F(Screen, ColorValuesFollowTheScreenDepth) {
  struct Case {
    int bits, r, g, b;
    unsigned expected;
  } cases[] = {{16, 255, 255, 255, 0xFFFF},     {16, 0, 0, 0, 0},
               {16, 0, 128, 128, 0x0410},       {16, 256 + 8, 4, 0, 0x0820},
               {32, 255, 255, 255, 0xFFFFFFFF}, {32, 0, 0, 0, 0xFF000000},
               {32, 0, 128, 128, 0xFF008080},   {32, 256 + 8, 4, 0, 0xFF080400}};
  // Only SetScreenMode is called, so MakeColor follows the stored depth without InitEngine. At 16
  // bits, (0,128,128) gives green 128>>2=32 at bit 5 (0x400) and blue 128>>3=16 (0x10), so 0x0410.
  // A component of 264 keeps only its low 8 bits (8): 8>>3=1 at bit 11 gives 0x0800, or 0x08 in
  // the red byte at 32 bits, where alpha 0xFF is also set.
  for (const Case& c : cases) {
    ASSERT_EQ(SetScreenMode(640, 480, c.bits, 0), 0);
    EXPECT_EQ(MakeColor(c.r, c.g, c.b), c.expected) << c.bits << " bits " << c.r << "," << c.g << "," << c.b;
  }
  // White and black must come back exactly at both depths.
  for (int bits : {16, 32}) {
    ASSERT_EQ(SetScreenMode(640, 480, bits, 0), 0);
    int r = -1, g = -1, b = -1;
    EXPECT_EQ(GetColorComponents(MakeColor(255, 255, 255), &r, &g, &b), 0);
    EXPECT_EQ(r + g + b, 3 * 255) << bits;
    EXPECT_EQ(GetColorComponents(MakeColor(0, 0, 0), &r, &g, &b), 0);
    EXPECT_EQ(r + g + b, 0) << bits;
  }
  // The alpha byte is ignored; red, green and blue are read from bits 16-23, 8-15 and 0-7.
  int r = -1, g = -1, b = -1;
  GetColorComponents(0xFF3C5A78, &r, &g, &b);
  EXPECT_EQ(r, 0x3C);
  EXPECT_EQ(g, 0x5A);
  EXPECT_EQ(b, 0x78);
}

// Pumps messages until a frame newer than `after` was captured or `limit_ms` of virtual time
// passed; the frame, if one came.
bool PumpForFrame(uint64_t after, uint32_t limit_ms, headless::CapturedFrame* frame) {
  // The unsigned subtraction keeps the elapsed time right even if the millisecond counter wraps.
  const uint32_t start = headless::MsSinceStart();
  while (headless::MsSinceStart() - start <= limit_ms) {
    // A nonzero result from PumpMessages ends the wait as a failure.
    if (PumpMessages() != 0) return false;
    if (headless::CapturedFrameCount() > after) return headless::GetCapturedFrame(frame);
  }
  return false;
}

// After InitEngine alone the target is the front screen (-4). Drawing there shows up without
// PresentScreen, while the back screen shows only when presented.
TEST_F(Screen, FrontScreenShowsItselfWithin32MsAndBackScreenOnlyWhenPresented) {
  ASSERT_EQ(InitEngine(), 0);
  ASSERT_EQ(GetDrawTarget(), -4);
  ASSERT_EQ(DrawRectangle(0, 0, 10, 10, MakeColor(255, 0, 0), 1), 0);
  const uint32_t drawn = headless::MsSinceStart();
  headless::CapturedFrame frame;
  // The 40 ms limit is above the 32 ms being checked, so a late frame still arrives and fails the
  // EXPECT_LE below rather than the pump.
  ASSERT_TRUE(PumpForFrame(headless::CapturedFrameCount(), 40, &frame));
  EXPECT_LE(frame.at_ms - drawn, 32u);
  EXPECT_EQ(frame.At(5, 5), 0xFFFF0000u);

  ASSERT_EQ(SetDrawTarget(-2), 0);
  ASSERT_EQ(DrawRectangle(20, 0, 30, 10, MakeColor(0, 255, 0), 1), 0);
  const uint64_t count = headless::CapturedFrameCount();
  // 100 ms of pumping must capture nothing while only the back screen was drawn.
  EXPECT_FALSE(PumpForFrame(count, 100, &frame));
  EXPECT_EQ(headless::CapturedFrameCount(), count);
  ASSERT_EQ(PresentScreen(), 0);
  ASSERT_TRUE(headless::GetCapturedFrame(&frame));
  // Exactly one frame is captured by the presentation.
  EXPECT_EQ(frame.number, count + 1);
  EXPECT_EQ(frame.At(25, 5), 0xFF00FF00u);
}

TEST_F(Screen, PresentationWaitsForTheRetraceUnlessVsyncIsOff) {
  Start(16);
  // Only the second presentation is timed; the first one sets the starting point for the retrace
  // wait.
  ASSERT_EQ(PresentScreen(), 0);
  uint32_t before = headless::MsSinceStart();
  ASSERT_EQ(PresentScreen(), 0);
  EXPECT_GE(headless::MsSinceStart() - before, 16u);  // the desktop refreshes at 60 Hz
  ASSERT_EQ(SetVSyncWait(0), 0);
  EXPECT_EQ(GetVSyncWait(), 0);
  before = headless::MsSinceStart();
  ASSERT_EQ(PresentScreen(), 0);
  EXPECT_EQ(headless::MsSinceStart() - before, 0u);
  // Restored so that later tests present with the retrace wait again.
  SetVSyncWait(1);
}

TEST_F(Screen, WindowScaleFactorScalesThePresentedFrame) {
  for (double rate : {2.0, 0.0}) {
    // A rate of 0 must present at scale 1, like no scaling.
    g_settings.window_size_rate = rate;
    Start(32);
    ASSERT_EQ(DrawRectangle(3, 4, 4, 5, MakeColor(255, 255, 255), 1), 0);
    const headless::CapturedFrame frame = Presented();
    const int scale = rate > 0 ? 2 : 1;
    EXPECT_EQ(frame.width, 640 * scale);
    EXPECT_EQ(frame.height, 480 * scale);
    EXPECT_EQ(frame.At(3 * scale, 4 * scale), 0xFFFFFFFFu);
    // With scale 2, the pixel at (3,4) covers (6,8) to (7,9). (9,11) comes from screen pixel
    // (4,5), outside the exclusive rectangle, so it is black.
    EXPECT_EQ(frame.At(4 * scale + scale - 1, 5 * scale + scale - 1), 0xFF000000u);
    EXPECT_EQ(frame.At(3 * scale + scale - 1, 4 * scale + scale - 1), 0xFFFFFFFFu);
    // The engine is ended so that the next Start picks up the new rate.
    EndEngine();
  }
  g_settings.window_size_rate = 1.0;
}

TEST_F(Screen, ScreenshotsHoldTheScreenOrARectangleOfIt) {
  Start(16);
  ASSERT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(0, 0, 255), 1), 0);
  ASSERT_EQ(DrawRectangle(10, 10, 20, 30, MakeColor(255, 0, 0), 1), 0);
  // The exclusive corners (5,5)-(15,25) give a 10 x 20 image. Its pixel (5,5) is screen pixel
  // (10,10), the red rectangle's corner, and (9,19) is screen pixel (14,24).
  ASSERT_EQ(SaveScreenRectToPng("part.png", 5, 5, 15, 25), 0);
  ASSERT_EQ(SaveScreenToPng("whole.png"), 0);
  StandardImage part{}, whole{};
  ASSERT_EQ(LoadStandardImage("part.png", nullptr, 0, 0, 0, 0, &part, nullptr, nullptr), 0);
  ASSERT_EQ(LoadStandardImage("whole.png", nullptr, 0, 0, 0, 0, &whole, nullptr, nullptr), 0);
  EXPECT_EQ(part.width, 10);
  EXPECT_EQ(part.height, 20);
  EXPECT_EQ(whole.width, 640);
  EXPECT_EQ(whole.height, 480);
  EXPECT_EQ(GetImagePixelPacked(&part, 0, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(GetImagePixelPacked(&part, 5, 5) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(GetImagePixelPacked(&part, 9, 19) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(GetImagePixelPacked(&whole, 19, 29) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(GetImagePixelPacked(&whole, 20, 29) & 0xFFFFFF, 0x0000FFu);
  ReleaseStandardImage(&part);
  ReleaseStandardImage(&whole);
  // A zero-width rectangle, one lying past the 640-pixel screen and a folder that does not exist
  // all fail with -1.
  EXPECT_EQ(SaveScreenRectToPng("empty.png", 5, 5, 5, 25), -1);
  EXPECT_EQ(SaveScreenRectToPng("outside.png", 700, 0, 800, 10), -1);
  EXPECT_EQ(SaveScreenToPng("no/such/folder/shot.png"), -1);
}

// A screenshot over an earlier one that cannot be written whole (a file size limit, a full file
// system): the earlier file stays byte for byte and nothing half-written is left beside it.
TEST_F(Screen, ScreenshotsCutOffLeaveTheFileThereBefore) {
  Start(32);
  std::mt19937 rng(5);
  // The fixed seed makes the noise repeat from run to run. Random pixels keep the PNG near its raw
  // 640 x 480 x 3 size, far above the 64 KiB limit below, so the write is always cut off.
  WriteBmp24("noise.bmp", 640, 480, [&](int, int) { return static_cast<uint32_t>(rng()) & 0xFFFFFF; });
  const int noise = LoadGraphFile("noise.bmp", 0);
  ASSERT_NE(noise, -1);
  ASSERT_EQ(DrawGraphAt(0, 0, noise, 0), 0);  // a screen that does not compress
  struct Shot {
    const char* what;
    int (*save)(const char* path);
  } shots[] = {
      {"SaveScreenToPng", [](const char* path) { return SaveScreenToPng(path); }},
      {"SaveScreenRectToPng",
       [](const char* path) { return SaveScreenRectToPng(path, 10, 10, 410, 310); }},
  };
  std::string skipped;
  // Each shot is tried under both limits, each pair in a folder of its own.
  for (const WriteLimit limit : {WriteLimit::kFileSize, WriteLimit::kFullFolder}) {
    for (const Shot& shot : shots) {
      SCOPED_TRACE(std::string(Describe(limit)) + ", " + shot.what);
      const std::string folder = dir_.File(std::string(shot.what) + "-" + Describe(limit));
      std::filesystem::create_directory(folder);
      const std::string report = RunWithWriteLimit(
          limit, folder, 64 * 1024,
          [&] {
            const std::string path = folder + "/shot.png";
            WriteFile(path, "the screenshot there before");
            const int result = shot.save(path.c_str());
            return std::to_string(result) + ", " +
                   (ReadFile(path) == "the screenshot there before" ? "kept" : "changed") + ", [" +
                   FolderNames(folder) + "]";
          },
          &skipped);
      // An empty report with a reason in skipped is treated as a limit that could not be imposed.
      // It is reported as a skip at the end instead of failing here.
      if (report.empty() && !skipped.empty()) continue;
      // Expected: the save fails, the old contents stay, and no other file is left in the folder.
      EXPECT_EQ(report, "-1, kept, [shot.png]");
    }
  }
  // Without a limit the same shots replace the earlier file.
  WriteFile("shot.png", "the screenshot there before");
  ASSERT_EQ(SaveScreenRectToPng("shot.png", 10, 10, 410, 310), 0);
  StandardImage image{};
  ASSERT_EQ(LoadStandardImage("shot.png", nullptr, 0, 0, 0, 0, &image, nullptr, nullptr), 0);
  // 410 - 10 = 400: the earlier file was replaced by the real image.
  EXPECT_EQ(image.width, 400);
  ReleaseStandardImage(&image);
  if (!skipped.empty()) GTEST_SKIP() << "full file system not tried: " << skipped;
}

TEST_F(Screen, FramesAreWrittenAsPngFilesAndShownAgainOnActivation) {
  Start(32);
  ::mkdir("frames", 0755);
  // While a frame folder is set, each captured frame is also written there as frame_ plus its
  // six-digit number.
  headless::SetFrameFolder("frames");
  ASSERT_EQ(DrawRectangle(1, 1, 2, 2, MakeColor(0, 255, 0), 1), 0);
  const uint64_t first = Presented().number;
  // After the folder is cleared, the next presented frame (first + 1) must not be written.
  headless::SetFrameFolder(nullptr);
  ASSERT_EQ(PresentScreen(), 0);
  auto file = [](uint64_t number) {
    char name[64];
    std::snprintf(name, sizeof name, "frames/frame_%06llu.png", static_cast<unsigned long long>(number));
    return std::string(name);
  };
  StandardImage image{};
  ASSERT_EQ(LoadStandardImage(file(first).c_str(), nullptr, 0, 0, 0, 0, &image, nullptr, nullptr), 0);
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(GetImagePixelPacked(&image, 1, 1) & 0xFFFFFF, 0x00FF00u);
  ReleaseStandardImage(&image);
  EXPECT_TRUE(ReadFile(file(first + 1)).empty());

  // A window that becomes active again shows the screen at once.
  const uint64_t count = headless::CapturedFrameCount();
  headless::InjectActivate(false);
  headless::InjectActivate(true, 5);
  // Twenty pumps give the activation time to act; exactly one new frame must come of it.
  for (int i = 0; i < 20; ++i) PumpMessages();
  EXPECT_EQ(headless::CapturedFrameCount(), count + 1);
}

TEST_F(Screen, DisplayModesHaveMoreThan15Bits) {
  const int count = QueryDisplayModeCount();
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    const ScreenDisplayMode m = QueryDisplayMode(i);
    EXPECT_GT(m.bits, 15);
    EXPECT_GT(m.width, 0);
  }
  // Indices below 0 or at count are out of range and return -1 in every field.
  for (int index : {-1, count}) {
    const ScreenDisplayMode m = QueryDisplayMode(index);
    EXPECT_EQ(m.width, -1);
    EXPECT_EQ(m.height, -1);
    EXPECT_EQ(m.bits, -1);
    EXPECT_EQ(m.refresh_rate, -1);
  }
}

TEST_F(Screen, SoftwareDeviceStartsWithItsLogLines) {
  ASSERT_EQ(InitEngine(), 0);
  // The hardware setting cannot change while the engine runs.
  EXPECT_EQ(SetUseHardware(0), -1);
  EndEngine();
  // The first start tries the hardware device; its line ends in failure, after the software device
  // started.
  EXPECT_TRUE(LinesInOrder(LogLines(Log()),
                           {"DirectDraw オブジェクトの取得を行います....  成功",
                            "引き続き初期化処理... 初期化に成功しました",
                            "IDirect3D9 オブジェクトを取得します.... Direct3DCreate9 APIのアドレス取得に失敗しました"}));
  // With hardware switched off the hardware device is not tried at all.
  ASSERT_EQ(SetUseHardware(0), 0);
  // With hardware off before start-up, no hardware line is logged at all.
  ASSERT_EQ(InitEngine(), 0);
  EXPECT_EQ(GetUseHardware(), 0);
  EXPECT_NE(SoftwareScreen(), nullptr);
  EXPECT_EQ(Log().find("IDirect3D9"), std::string::npos);
  EndEngine();
  // Restored so that later tests start with hardware on.
  SetUseHardware(1);
}

class SdlScreen : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // Switches to the SDL backend before any Start, so the window is an SDL window.
    ASSERT_EQ(SetPlatformBackend("sdl"), 0);
    // The software presentation into the window surface (the hardware device has tests of its own).
    ASSERT_EQ(SetUseHardware(0), 0);
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    // Restored after the base TearDown so that later tests start with hardware on.
    SetUseHardware(1);
  }
};

TEST_F(SdlScreen, PresentedFrameReachesTheWindowSurface) {
  Start(16);
  ASSERT_EQ(DrawRectangle(0, 0, 640, 480, MakeColor(0, 0, 255), 1), 0);
  ASSERT_EQ(DrawRectangle(100, 50, 110, 60, MakeColor(255, 0, 0), 1), 0);
  ASSERT_EQ(PresentScreen(), 0);
  auto* window = static_cast<SDL_Window*>(GetMainWindow());
  ASSERT_NE(window, nullptr);
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  ASSERT_NE(surface, nullptr);
  // SDL_GetRGB expands the packed value through the surface's own format, so the check does not
  // depend on the window surface's depth.
  auto pixel = [&](int x, int y) {
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch +
                            x * surface->format->BytesPerPixel,
                surface->format->BytesPerPixel);
    uint8_t r, g, b;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return static_cast<uint32_t>(r << 16 | g << 8 | b);
  };
  EXPECT_EQ(pixel(105, 55), 0xFF0000u);
  // x = 110 is the exclusive right edge, so it shows the blue background.
  EXPECT_EQ(pixel(110, 55), 0x0000FFu);
  EXPECT_EQ(pixel(0, 0), 0x0000FFu);
}

}  // namespace
}  // namespace temlo::test
