// Creating and releasing the render device: the presentation channel first, then the hardware
// device when one is built in and allowed, else the software device, which in full-screen mode
// puts the display into the screen's mode itself.
#include "engine/graphics/render_device.h"

#include <cstdio>

#include "engine/core/engine_state.h"
#include "engine/platform/platform.h"
#include "temlo/temlo.h"
#include "engine/core/log.h"
#include "engine/graphics/graphics_state.h"

namespace temlo {

const RenderDevice* g_render_device = nullptr;

namespace {

int g_pretend_no_blend_op = 0;
bool g_display_mode_set = false;  // the software device changed the display mode

// The channel through which frames reach the window (and the retrace wait is kept): it needs the
// main window.
int OpenPresentation() {
  LogWrite("DirectDraw オブジェクトの取得を行います....  ");
  if (!platform::HasMainWindow()) return LogWrite("オブジェクトの取得に失敗しました\n");
  LogWrite("成功\n");
  LogWrite("引き続き初期化処理... ");
  LogWrite("初期化に成功しました\n");
  return 0;
}

// What really draws: the OpenGL implementation beneath the hardware device.
void LogGlContext() {
  platform::GlDescription gl;
  if (!platform::DescribeGlContext(&gl)) return;
  LogWriteFormat("OpenGL バージョン：%s", gl.version.c_str());
  LogWriteFormat("OpenGL レンダラ：%s", gl.renderer.c_str());
  LogWriteFormat("OpenGL ベンダ：%s", gl.vendor.c_str());
}

int TryDisplayMode(const ScreenMode& m) {
  const platform::DisplayMode mode{m.width, m.height, m.bits, m.refresh};
  return platform::SetDisplayMode(&mode);
}

// Full-screen software mode: the display takes the screen's mode, without the refresh rate if it
// must, and 320 x 240 becomes a half-size 640 x 480 screen when the display has no such mode.
int SetFullScreenDisplayMode() {
  ScreenMode& m = GetScreenModeSetting();
  const ScreenMode mode = CurrentScreenMode();
  char line[128];
  std::snprintf(line, sizeof line, "画面モードの変更処理を開始します %u x %u  %u bit ",
                static_cast<unsigned>(mode.width), static_cast<unsigned>(mode.height),
                static_cast<unsigned>(mode.bits));
  LogWrite(line);
  LogIndent();
  if (mode.bits != 16 && mode.bits != 32) {
    LogUnindent();
    return -1;
  }
  LogWrite("画面解像度を変更します... ");
  bool retried = false;
  if (TryDisplayMode(CurrentScreenMode()) != 0) {
    retried = true;
    m.refresh = 0;
    if (TryDisplayMode(CurrentScreenMode()) != 0) {
      bool set = false;
      if (m.width == 320 && m.height == 240) {
        m.width = 640;
        m.height = 480;
        m.half_size = 1;
        set = TryDisplayMode(CurrentScreenMode()) == 0;
      }
      if (!set) {
        LogWrite("画面モードの変更に失敗しました\n");
        LogUnindent();
        return -1;
      }
    }
  }
  if (retried) FitWindowToClient();
  LogWrite("成功しました\n");
  LogUnindent();
  g_display_mode_set = true;
  return 0;
}

}  // namespace


void SetPretendNoBlendOperation(int flag) { g_pretend_no_blend_op = flag ? 1 : 0; }
int GetPretendNoBlendOperation() { return g_pretend_no_blend_op; }

int g_fail_sub_back_buffer = 0;
void SetFailSubBackBuffer(int flag) { g_fail_sub_back_buffer = flag ? 1 : 0; }

int CreateRenderDevice() {
  if (g_render_device) ReleaseRenderDevice();
  if (OpenPresentation() != 0) return -1;
  if (g_graph_settings.use_hardware) {
    if (const RenderDevice* hardware = CreateGlRenderDevice()) {
      g_render_device = hardware;
      LogGlContext();
      return 0;
    }
  }
  if (!g_settings.windowed && SetFullScreenDisplayMode() != 0) return -1;
  g_render_device = SoftwareRenderDevice();
  LogWrite("ソフトウエアレンダラで描画します\n");
  return 0;
}

void ReleaseRenderDevice() {
  if (g_render_device) g_render_device->release();
  g_render_device = nullptr;
  if (g_display_mode_set) {
    platform::SetDisplayMode(nullptr);
    g_display_mode_set = false;
  }
}

}  // namespace temlo
