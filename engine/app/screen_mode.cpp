// The screen-mode change: graphics end and start again in the new mode (every graph deleted, the
// fonts with them), with its fall-backs, the window restyled and fitted, and the default font
// made again. It crosses graphics, text and the window, so it lives here above them.
#include <cstring>

#include "engine/app/engine.h"
#include "engine/core/log.h"
#include "engine/graphics/screen.h"
#include "engine/text/font.h"
#include "engine/text/text_draw.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

// Starts graphics in the stored mode; the size and depth that are not set get their defaults.
int StartInStoredMode() {
  ScreenMode& m = GetScreenModeSetting();
  if (m.width == 0) m.width = 640;
  if (m.height == 0) m.height = 480;
  if (m.bits == 0) m.bits = 16;
  return StartGraphicsWithFonts();
}

// The mode change: -1 keeps a value. Ends and restarts graphics (deleting every graph), falling
// back to a half-size 640 x 480 screen for 320 x 240, then to the previous mode, then to 640 x 480
// x 16; when nothing starts the process ends. previous_windowed is the window mode the change
// comes from when it also changes that (-1 when not): the previous mode is then the previous
// window mode too, so the window goes back to it before graphics start again.
int ChangeScreenMode(int width, int height, int bits, int force, int refresh,
                     int previous_windowed = -1) {
  ScreenMode& m = GetScreenModeSetting();
  const ScreenMode previous = m;
  ScreenMode wanted = m;
  if (width != -1) wanted.width = width;
  if (height != -1) wanted.height = height;
  if (bits != -1) wanted.bits = bits;
  if (refresh != -1) wanted.refresh = refresh;
  if (!force && SameScreenMode(wanted, previous)) return 0;
  LogWrite("画面モード変更処理を開始します\n");
  LogIndent();
  // The restart deletes every font; the default font comes back with its face, size and
  // thickness.
  char default_face[kFaceNameSize] = "";
  int default_size = 0, default_thickness = 0;
  bool had_default_font = false;
  if (g_graphics.running) {
    if (const FontEntry* font = GetFontEntry(g_font_settings.default_font)) {
      std::memcpy(default_face, font->face, sizeof default_face);
      default_size = font->size;
      default_thickness = font->thickness;
      had_default_font = true;
    }
  }
  if (!g_engine.initialising && !g_engine.started) {
    LogUnindent();
    return 0;
  }
  if (g_graphics.running) EndGraphicsWithFonts();
  m = wanted;
  if (StartInStoredMode() != 0) {
    bool started = false;
    if (wanted.width == 320 && wanted.height == 240) {
      m.width = 640;
      m.height = 480;
      m.half_size = 1;
      started = StartInStoredMode() == 0;
    }
    if (!started) {
      m = previous;
      if (previous_windowed != -1 && previous_windowed != g_settings.windowed) {
        LogWrite("新しいモードで起動できないため、元のウインドウモードに戻します\n");
        g_settings.windowed = previous_windowed;
        ApplyWindowStyle();
      }
      started = StartInStoredMode() == 0;
    }
    if (!started) {
      m.width = 640;
      m.height = 480;
      m.bits = 16;
      m.refresh = 0;
      started = StartInStoredMode() == 0;
    }
    if (!started) FatalError("予期せぬ画面モード変更不能現象が起きました2");
  }
  if (g_settings.windowed) FitWindowToClient();
  if (had_default_font) {
    std::memcpy(g_font_settings.face, default_face, sizeof default_face);
    g_font_settings.size = default_size;
    g_font_settings.thickness = default_thickness;
    RefreshDefaultFont();
  }
  LogUnindent();
  LogWrite("画面モード変更処理は正常に終了しました\n");
  PumpMessagesUnlocked();
  return 0;
}

}  // namespace

int StartGraphicsWithFonts() {
  if (StartGraphics() != 0) return -1;
  // The fonts draw into this screen: they start with it (and end with it, below).
  InitFontSystem();
  return 0;
}

int EndGraphicsWithFonts() {
  EndFontSystem();
  ReleaseTextScratch();
  return EndGraphics();
}

int ResetScreenMode(int previous_windowed) {
  return ChangeScreenMode(-1, -1, -1, 1, -1, previous_windowed);
}

}  // namespace temlo

using namespace temlo;

int SetScreenMode(int width, int height, int bits, int refresh_rate) {
  // A size that is not positive could never be a screen: refused like a zero size.
  if (width <= 0 || height <= 0 || (bits != 8 && bits != 16 && bits != 32)) return -1;
  if (!g_engine.started && !g_engine.initialising) {
    ScreenMode& m = GetScreenModeSetting();
    m.width = width;
    m.height = height;
    m.bits = bits;
    m.refresh = refresh_rate;
    return 0;
  }
  const ScreenMode before = CurrentScreenMode();
  ChangeScreenMode(width, height, bits, 0, refresh_rate);
  const ScreenMode now = CurrentScreenMode();
  if (SameScreenMode(now, ScreenMode{width, height, bits, refresh_rate})) return 0;
  if (SameScreenMode(now, before)) return -1;
  if (SameScreenMode(now, ScreenMode{640, 480, 16, 0})) return -2;
  return -1;
}
