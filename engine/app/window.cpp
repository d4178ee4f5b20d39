// The main window: its start-up (memory report, time base, double-start check, creation) and
// shutdown, the window procedure that answers each dispatched message, the window mode, the
// caption, the cursor and the size rate.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/char_buffer.h"
#include "engine/core/cp932.h"
#include "engine/app/engine.h"
#include "engine/core/handle_table.h"
#include "engine/core/log.h"
#include "engine/app/absent_facilities.h"
#include "engine/core/random.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_settings.h"
#include "engine/input/input.h"

namespace temlo {

namespace {

uint32_t Ms31() { return platform::TimeMs() & 0x7FFFFFFF; }

// Copies at most size - 1 bytes of a Windows-932 text, never splitting a two-byte character.
void CopyText(char* dst, size_t size, const char* src) {
  size_t n = 0;
  while (src[n] && n + 1 < size) {
    size_t step = IsCp932LeadByte(static_cast<unsigned char>(src[n])) && src[n + 1] ? 2 : 1;
    if (n + step > size - 1) break;
    n += step;
  }
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// The client size: the screen size times the window size rate, truncated toward zero.
void ClientSize(int* w, int* h) {
  ScreenMode mode = EffectiveScreenMode();
  double rate = GetWindowSizeRate();
  *w = static_cast<int>(mode.width * rate);
  *h = static_cast<int>(mode.height * rate);
}

// Clears the window part of the engine state; settings, the log, the start folder and what
// start-up found about the machine stay.
void ClearWindowState() {
  EngineState& e = g_engine;
  e.main_window = 0;
  e.class_name[0] = '\0';
  e.active = 0;
  e.quit_requested = 0;
  e.closing = 0;
  e.destroyed = 0;
  e.creating_window = 0;
  e.changing_mode = 0;
  e.painting = 0;
  e.display_changed = 0;
  e.fitted_once = 0;
  e.client_rect = platform::Rect{};
  e.cursor_visible = 0;
  e.screen_width = 0;
  e.screen_height = 0;
  e.desktop_bits = 0;
  e.char_set_index = 1;
  ClearEngineMessages();
}

void LogMemory() {
  uint64_t total = 0, available = 0;
  platform::GetMemoryStatus(&total, &available);
  LogWriteFormat("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", total * (1.0 / 1048576),
                 available * (1.0 / 1048576));
  char debug[64];
  std::snprintf(debug, sizeof debug, "%.2fMB\n", available * (1.0 / 1048576));
  DebugOutput(debug);
}

// What really runs beneath the window: the platform backend (with the library it is built on)
// and the window system's driver.
void LogPlatform() {
  const std::string library = platform::BackendLibrary();
  const std::string video = platform::VideoDriverName();
  if (library.empty())
    LogWriteFormat("プラットフォーム：%s", platform::BackendName());
  else
    LogWriteFormat("プラットフォーム：%s（%s）", platform::BackendName(), library.c_str());
  LogWriteFormat("ビデオドライバ：%s", video.empty() ? "なし" : video.c_str());
}

// Puts the window into the style of the current mode (ChangeWindowMode and the first fit).
void RestyleWindow() {
  if (g_settings.windowed) {
    LogWrite("ウインドウスタイルをウインドウモード用に変更します... ");
    platform::SetMainWindowFullscreen(false);
    platform::SetMainWindowClient(CentredClientRect());
    platform::Rect c = platform::GetMainWindowClient();
    if (c.left < 0 || c.top < 0) {
      // Back onto the screen, keeping the size.
      int dx = c.left < 0 ? -c.left : 0;
      int dy = c.top < 0 ? -c.top : 0;
      c = platform::Rect{c.left + dx, c.top + dy, c.right + dx, c.bottom + dy};
      platform::SetMainWindowClient(c);
    }
    g_engine.client_rect = platform::GetMainWindowClient();
    SetCursorVisible(1);
  } else {
    LogWrite("ウインドウスタイルをフルスクリーンモード用に変更します... ");
    platform::SetMainWindowFullscreen(true);
    platform::ShowMainWindow();
    ScreenMode mode = EffectiveScreenMode();
    platform::SetMainWindowClient(platform::Rect{0, 0, mode.width, mode.height});
    SetCursorVisible(0);
  }
  LogWrite("完了\n");
}

// The window was destroyed: the message loop is to end.
void OnDestroy() {
  LogWrite("ウインドウが破棄されようとしています\n");
  g_engine.destroyed = 1;
  PostEngineMessage(platform::Message{platform::MessageType::kQuit, 0, 0, 0});
  g_engine.quit_requested = 1;
  LogWrite("ソフトを終了する準備が整いました\n");
}

void OnClose() {
  LogWrite("ウインドウを閉じようとしています\n");
  platform::DestroyMainWindow();
  OnDestroy();
}

// The engine asks its own window to close (through the queue, as a posted message).
void PostClose() {
  g_engine.closing = 1;
  if (!PostEngineMessage(platform::Message{platform::MessageType::kClose, 0, 0, 0})) OnClose();
}

void OnActivate(bool active) {
  if (g_engine.creating_window) return;
  g_engine.active = active ? 1 : 0;
  if (active) {
    OnWindowActivation(true);
    ReacquireInput();
  } else {
    OnWindowActivation(false);
    if (!g_settings.windowed) {
      if (!KeepDeviceWhileInactive()) {
        LogWrite("復元関数が登録されていないため終了します\n");
        PostClose();
      }
    } else {
      ReacquireInput();
    }
  }
  DrawSavedScreenImage();
}

void OnDisplayChange(int width, int height, int bits) {
  if (g_settings.windowed && !g_engine.changing_mode) {
    bool differs = width != g_engine.screen_width || height != g_engine.screen_height ||
                   bits != g_engine.desktop_bits;
    ScreenMode mode = EffectiveScreenMode();
    bool cannot_follow = bits == 24 || (bits == 8 && g_engine.desktop_bits > 8) ||
                         width < mode.width || height < mode.height;
    if (differs && cannot_follow) {
      LogWrite("復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
      LogWrite("またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
      PostClose();
    }
    g_engine.screen_width = width;
    g_engine.screen_height = height;
    g_engine.desktop_bits = bits;
  }
  g_engine.display_changed = 1;
}

}  // namespace

void ApplyWindowStyle() { RestyleWindow(); }

platform::Rect CentredClientRect() {
  int w, h;
  ClientSize(&w, &h);
  // The window is the client area plus its frame; the whole window is centred on the desktop.
  platform::Rect frame = platform::GetWindowFrameInsets();
  int window_w = w + frame.left + frame.right;
  int window_h = h + frame.top + frame.bottom;
  int left = (g_engine.screen_width - window_w) / 2 + frame.left;
  int top = (g_engine.screen_height - window_h) / 2 + frame.top;
  return platform::Rect{left, top, left + w, top + h};
}

void FitWindowToScreen() {
  if (!platform::HasMainWindow()) return;
  int w, h;
  ClientSize(&w, &h);
  platform::Rect c = platform::GetMainWindowClient();
  if (c.right - c.left != w || c.bottom - c.top != h)
    platform::SetMainWindowClient(platform::Rect{c.left, c.top, c.left + w, c.top + h});
  if (g_settings.windowed && !g_engine.fitted_once) {
    g_engine.fitted_once = 1;
    RestyleWindow();
  }
}

int StartWindow() {
  ClearWindowState();
  CopyText(g_engine.class_name, sizeof g_engine.class_name,
           g_settings.caption[0] ? g_settings.caption : kDefaultClassName);
  g_engine.main_thread = std::this_thread::get_id();
  LogMemory();

  platform::DisplayMode desktop{};
  if (platform::GetDesktopMode(&desktop) == 0) {
    g_engine.screen_width = desktop.width;
    g_engine.screen_height = desktop.height;
    g_engine.desktop_bits = desktop.bits;
  }
  StartTimeBase();
  SeedRandom(static_cast<uint32_t>(GetMillisecondCount()));
  platform::SetScreenSaverEnabled(false);

  LogWrite("ソフトの二重起動検査... ");
  // The lock was asked for when start-up began, before the log started.
  if (!platform::HoldsInstanceLock()) {
    LogWrite("二重起動されています、ソフトを終了します\n");
    g_engine.quit_requested = 1;
    return -1;
  }
  LogWrite("二重起動はされていませんでした\n");

  // The class is the instance lock just taken: registering it cannot fail here.
  g_engine.creating_window = 1;
  LogWrite("ウインドウクラスを登録します... ");
  LogWrite("登録に成功しました\n");

  if (!g_settings.caption[0]) CopyText(g_settings.caption, kCaptionSize, kDefaultCaption);
  platform::WindowDesc desc{g_settings.caption, {}, !g_settings.windowed};
  // A window that can carry the hardware render device's context, unless hardware is off.
  desc.opengl = g_graph_settings.use_hardware != 0;
  if (g_settings.windowed) {
    LogWrite("ウインドウモード起動用のウインドウを作成します\n");
    desc.client = CentredClientRect();
  } else {
    LogWrite("フルスクリーンモード用のウインドウを作成します\n");
    ScreenMode mode = EffectiveScreenMode();
    desc.client = platform::Rect{0, 0, mode.width, mode.height};
  }
  if (platform::CreateMainWindow(desc) != 0) {
    LogWrite("ウインドウの作成に失敗しました\n");
    g_engine.quit_requested = 1;
    g_engine.creating_window = 0;
    platform::ReleaseInstanceLock();
    return -1;
  }
  LogWrite("ウインドウの作成に成功しました\n");
  LogPlatform();
  g_engine.main_window = 1;
  platform::ShowMainWindow();
  g_engine.closing = 0;
  g_engine.destroyed = 0;
  g_engine.active = 1;

  if (!g_settings.windowed) {
    LogWrite("カーソルを不可視にしました\n");
    platform::SetCursorShown(false);
  }
  LogWrite("ＩＭＥを無効にしました\n");
  platform::SetTextInputEnabled(false);
  if (g_settings.windowed) g_engine.client_rect = platform::GetMainWindowClient();
  g_engine.char_set_index = platform::OemCodePage() == 949 ? 2 : 1;
  SetCursorVisible(g_settings.windowed ? 1 : 0);

  // Let the window system show the window before anything is drawn.
  platform::RaiseMainWindow();
  const uint32_t start = Ms31();
  while (((Ms31() - start) & 0x7FFFFFFF) < 200) PumpMessagesUnlocked();

  FitWindowToClient();
  g_engine.creating_window = 0;
  return 0;
}

void EndWindow() {
  if (!g_engine.main_window) return;
  platform::SetScreenSaverEnabled(true);
  platform::SetTextInputEnabled(true);
  platform::SetCursorShown(true);

  if (!g_engine.closing) {
    PostClose();
    while (!g_engine.destroyed && PumpMessagesUnlocked() != -1) {
    }
  }
  platform::DestroyMainWindow();  // in case the close never reached it
  platform::ReleaseInstanceLock();

  GetHandleTable(kHandleTextInput).DeleteAll();
  EndTimeBase();
  g_engine.main_window = 0;
}

void HandleWindowMessage(const platform::Message& m) {
  using platform::MessageType;
  // Messages for a window that is gone are not delivered (the quit message is the thread's).
  if (m.type != MessageType::kQuit && !platform::HasMainWindow()) return;
  switch (m.type) {
    case MessageType::kClose:
      OnClose();
      break;
    case MessageType::kMove:
      if (g_settings.windowed && !g_engine.changing_mode) {
        platform::Rect& r = g_engine.client_rect;
        platform::Rect now = platform::GetMainWindowClient();
        r = platform::Rect{m.x, m.y, m.x + (now.right - now.left), m.y + (now.bottom - now.top)};
      }
      break;
    case MessageType::kSize:
      if (m.value != 1) FitWindowToClient();
      break;
    case MessageType::kPaint:
      if (g_settings.windowed) {
        g_engine.painting = 1;
        PaintWindow();
        g_engine.painting = 0;
      }
      break;
    case MessageType::kActivate:
      OnActivate(m.value != 0);
      break;
    case MessageType::kMouseMove:
    case MessageType::kMouseButton:
      if (!g_engine.cursor_visible) platform::SetCursorShown(false);
      break;
    case MessageType::kDisplayChange:
      OnDisplayChange(m.x, m.y, m.value);
      break;
    case MessageType::kChar:
      StoreCharInput(m.value);
      break;
    case MessageType::kKeyDown:
    case MessageType::kKeyUp:
      OnKeyboardMessage();
      break;
    case MessageType::kTimer:
      OnWindowTimer(m.value);
      break;
    case MessageType::kNone:
    case MessageType::kQuit:
      break;
  }
}

}  // namespace temlo

using namespace temlo;

int SetWindowCaption(const char* caption) {
  CopyText(g_settings.caption, kCaptionSize, caption ? caption : "");
  if (g_engine.main_window) platform::SetMainWindowCaption(g_settings.caption);
  return 0;
}

int ChangeWindowMode(int windowed) {
  windowed = windowed ? 1 : 0;
  LogWrite("ChangeWindowMode実行 \n");
  if (windowed == g_settings.windowed) return 0;
  g_settings.windowed = windowed;
  LogWrite(windowed ? "ウインドウモードフラグが立てられました\n"
                    : "ウインドウモードフラグが倒されました\n");
  if (!g_engine.main_window) return 0;

  g_engine.changing_mode = 1;
  g_engine.display_changed = 0;
  RestyleWindow();
  // Where the new mode cannot start, the mode change puts the window back into the mode it came
  // from: the switch did not happen.
  int result = ResetScreenMode(windowed ? 0 : 1);
  if (g_settings.windowed != windowed) result = -1;
  // Wait for the display to report its new mode; a display that never reports one (the mode did
  // not really change) ends the wait after a second.
  const uint32_t start = Ms31();
  while (!g_engine.display_changed && ((Ms31() - start) & 0x7FFFFFFF) < 1000) {
    if (PumpMessagesUnlocked() == -1) break;
  }
  g_engine.changing_mode = 0;
  return result;
}

double GetWindowSizeRate() {
  if (!g_settings.windowed) return 1.0;
  if (g_settings.window_size_rate <= 0) g_settings.window_size_rate = 1.0;
  return g_settings.window_size_rate;
}

void* GetMainWindow() { return g_engine.main_window ? platform::GetNativeWindowHandle() : nullptr; }

int SetCursorVisible(int visible) {
  if (visible != -1) g_engine.cursor_visible = visible ? 1 : 0;
  platform::SetCursorShown(g_engine.cursor_visible != 0);
  return 0;
}
