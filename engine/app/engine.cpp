// InitEngine and EndEngine: every start-up step in its order, and the shutdown steps in the
// reverse order. Start-up and shutdown run under the engine lock; FatalError runs the shutdown
// steps without it.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/core/alloc.h"
#include "engine/core/char_buffer.h"
#include "engine/core/encoding.h"
#include "engine/app/engine.h"
#include "engine/app/engine_lock.h"
#include "engine/core/handle_table.h"
#include "engine/core/log.h"
#include "engine/app/absent_facilities.h"
#include "engine/file/file.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_settings.h"
#include "engine/image/color_format.h"
#include "engine/image/png_encoder.h"
#include "engine/input/input.h"
#include "engine/platform/headless/headless.h"
#include "engine/text/debug_text.h"
#include "engine/text/font.h"

namespace temlo {
namespace {

// True when the display offers a mode of the screen size (full-screen needs one).
bool DisplayOffersScreenSize() {
  ScreenMode mode = EffectiveScreenMode();
  platform::DisplayMode modes[512];
  int n = platform::GetDisplayModes(modes, static_cast<int>(std::size(modes)));
  for (int i = 0; i < n; ++i)
    if (modes[i].width == mode.width && modes[i].height == mode.height) return true;
  return false;
}

// The double-start check's lock, taken before the log starts: a copy of the program that already
// runs in this folder writes this folder's Log.txt, which a refused start must leave as it is, so
// that start is refused here and says so on standard error. A copy running in another folder
// leaves this start a log of its own, where the window start-up reports the refusal. False when
// start-up is to end here.
bool TakeInstanceLock() {
  const char* class_name = g_settings.caption[0] ? g_settings.caption : kDefaultClassName;
  const platform::InstanceLockResult result = platform::AcquireInstanceLock(class_name);
  if (result == platform::InstanceLockResult::kTaken) return true;
  const bool here = result == platform::InstanceLockResult::kHeldHere;
  std::fprintf(stderr, "temlo: \"%s\" is already running%s; this start is refused\n",
               Cp932ToUtf8(class_name).c_str(),
               here ? " in this folder (its Log.txt is left as it is)" : "");
  return !here;
}

void CaptureStartFolder() {
  char folder[260] = "";
  FileGetCurrentDir(folder);
  std::memcpy(g_engine.start_folder, folder, sizeof g_engine.start_folder - 1);
  g_engine.start_folder[sizeof g_engine.start_folder - 1] = '\0';
  SetLogStartFolder(g_engine.start_folder);
}

bool RefuseTwentyFourBits() {
  platform::DisplayMode desktop{};
  int desktop_bits = platform::GetDesktopMode(&desktop) == 0 ? desktop.bits : 0;
  return (g_settings.windowed && desktop_bits == 24) || EffectiveScreenMode().bits == 24;
}

// Frames the headless backend is asked to keep are written as PNG files by the image layer.
int WriteFramePng(const char* native_path, const uint32_t* pixels, int width, int height) {
  ColorFormat format{};
  MakeXRGB8Format(&format);
  return SavePngFile(native_path, pixels, width, height, width * 4, &format);
}

// The components of the system need no set-up here; the step keeps its place and its lines.
void StartComponents() {
  if (g_engine.com_initialised) return;
  LogWrite("ＣＯＭの初期化... ");
  LogWrite("成功しました\n");
  g_engine.com_initialised = 1;
}

// A start-up step failed: undo what the steps before it did (the window, the instance lock,
// the subsystems), so that nothing stays behind and a later InitEngine can start afresh.
int FailStartup() {
  RunShutdownSteps(/*after_failed_start=*/true);
  g_engine.initialising = 0;
  return -1;
}

}  // namespace

void RunShutdownSteps(bool after_failed_start) {
  if ((!g_engine.started && !after_failed_start) || g_engine.ending) return;
  g_engine.ending = 1;
  DeleteDebugTextFont();

  // Network, 3D models and movies have nothing to end: the engine has none of them.
  StopMusic();
  // Graphics end with their fonts.
  EndGraphicsWithFonts();
  EndInput();
  EndSoundSystem();
  EndWindow();
  platform::ReleaseInstanceLock();  // also when start-up failed before the window was made
  if (g_engine.com_initialised) {
    LogWrite("ＣＯＭを終了... 完了\n");
    g_engine.com_initialised = 0;
  }
  GetHandleTable(kHandleSoftImage).DeleteAll();

  g_engine.started = 0;
  while (g_engine.main_window && !g_engine.quit_requested && !g_engine.destroyed &&
         PumpMessagesUnlocked() != -1) {
  }
  platform::EndPlatform();

  FileSetCurrentDir(g_engine.start_folder);
  EndFileLayer();
  DumpAllocations();
  g_engine.ending = 0;
}

}  // namespace temlo

using namespace temlo;

int InitEngine() {
  EngineLockGuard lock;
  if (g_engine.started) return 0;
  g_engine.initialising = 1;
  // The backend starts first: everything below may ask the machine. A backend that cannot start
  // shows in the log as the window that cannot be created. Its name for the program is the
  // window class name (the caption, else the default class name).
  platform::headless::SetFrameFileWriter(WriteFramePng);
  platform::StartPlatform(g_settings.caption[0] ? g_settings.caption : kDefaultClassName);
  if (!TakeInstanceLock()) {
    // Nothing else has started; the log stays silent, as this folder's log is the other copy's.
    SetLogStartFolder("");
    g_engine.quit_requested = 1;
    g_engine.initialising = 0;
    platform::EndPlatform();
    return -1;
  }

  if (!g_settings.windowed && !DisplayOffersScreenSize()) ChangeWindowMode(1);
  StartFileLayer();
  CaptureStartFolder();
  SetLogClock(platform::TimeMs);
  StartLog();

  if (RefuseTwentyFourBits()) {
    LogWrite("ＴＥＭＬＯは２４ビットカラーモードに対応していません\n");
    g_engine.initialising = 0;
    platform::ReleaseInstanceLock();
    platform::EndPlatform();
    return -1;
  }
  g_engine.perf_counter_used = platform::CounterFrequency() != 0 ? 1 : 0;
  LogSystemInfo();
  InstallFileAccessTable(nullptr);
  InstallDefaultGraphRestore();
  StartComponents();

  if (StartWindow() == -1) return FailStartup();
  if (InitInput() == -1) return FailStartup();
  InitSoundSystem();  // the program runs on without sound when it fails
  if (StartGraphicsWithFonts() < 0) return FailStartup();
  InitCharBuffer();
  g_engine.started = 1;

  // A full-screen window goes in front of everything.
  if (!g_settings.windowed) platform::RaiseMainWindow();
  PrepareDebugText();
  SetDrawTarget(kTargetBackScreen);
  SetDrawTarget(kTargetFrontScreen);
  BuildGraphicsSineTable();
  g_engine.initialising = 0;
  return 0;
}

int EndEngine() {
  EngineLockGuard lock;
  RunShutdownSteps(/*after_failed_start=*/false);
  return 0;
}

int SetPlatformBackend(const char* name) {
  if (g_engine.started || g_engine.initialising) return -1;
  return platform::SetBackendSetting(name);
}

const char* GetPlatformBackend() { return platform::BackendName(); }
