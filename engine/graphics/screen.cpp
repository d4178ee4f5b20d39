// The screen: its mode, graphics start-up and shut-down, the draw target with the front-screen
// timer, color values, clearing and copying the target, and the display-mode list. The mode
// change, which restarts graphics and the fonts with them, is the application layer's
// (engine/app/screen_mode.cpp).
#include "engine/graphics/screen.h"

#include <algorithm>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/core/engine_state.h"
#include "engine/platform/platform.h"
#include "temlo/temlo.h"
#include "engine/core/log.h"
#include "engine/graphics/draw_state.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/software/memimg.h"
#include "engine/graphics/render_device.h"

namespace temlo {

namespace {

// The desktop's display modes of more than 15 bits per pixel, read on first use.
struct DisplayModeList {
  int read;                     // 1 once the list was read
  int count;
  platform::DisplayMode* modes; // engine allocation
};
DisplayModeList g_display_modes;

void FreeDisplayModeList() {
  TEMLO_FREE(g_display_modes.modes);
  g_display_modes = DisplayModeList{};
}

const DisplayModeList& DisplayModes() {
  if (g_display_modes.read) return g_display_modes;
  platform::DisplayMode all[512];
  const int n = platform::GetDisplayModes(all, 512);
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (all[i].bits > 15) all[kept++] = all[i];
  g_display_modes.read = 1;
  if (kept > 0) {
    g_display_modes.modes = static_cast<platform::DisplayMode*>(TEMLO_ALLOC(sizeof(platform::DisplayMode) * kept));
    if (g_display_modes.modes) {
      std::memcpy(g_display_modes.modes, all, sizeof(platform::DisplayMode) * kept);
      g_display_modes.count = kept;
    }
  }
  return g_display_modes;
}

}  // namespace

bool SameScreenMode(const ScreenMode& a, const ScreenMode& b) {
  return a.width == b.width && a.height == b.height && a.bits == b.bits && a.refresh == b.refresh;
}

int StartGraphics() {
  if (g_graphics.running) return 0;
  GetHandleTable(kHandleGraph).ResetCounts();
  if (CreateRenderDevice() != 0) {
    EndGraphics();
    return -1;
  }
  g_graphics.running = 1;
  // The device may have changed the mode (a full-screen display without the size asked for).
  const ScreenMode mode = CurrentScreenMode();
  // The renderer's tables come first: the screen and everything drawn later use them.
  if (InitMemImgRenderer(mode.bits == 16 ? 16 : 32) != 0 ||
      g_render_device->start_screen(mode.width, mode.height, mode.bits) != 0) {
    EndGraphics();
    return -1;
  }
  ResetGraphSettings();
  ResetDrawState(mode.width, mode.height);
  g_graphics.draw_target = kTargetBackScreen;
  g_graphics.target_width = mode.width;
  g_graphics.target_height = mode.height;
  g_graphics.last_present_ms = GetMillisecondCount();
  SetDrawTarget(kTargetFrontScreen);
  return 0;
}

int EndGraphics() {
  if (g_graphics.running) {
    DeleteAllGraphs();
    platform::KillWindowTimer(kFrontScreenTimerId);
  }
  ReleaseRenderDevice();
  EndMemImgRenderer();
  FreeDisplayModeList();
  g_graphics.running = 0;
  g_graphics.draw_target = kTargetBackScreen;
  return 0;
}

void OnWindowTimer(int id) {
  if (id != kFrontScreenTimerId) return;
  platform::KillWindowTimer(kFrontScreenTimerId);
  if (!g_graphics.running || g_graphics.draw_target != kTargetFrontScreen) return;
  // A full-screen hardware frame is presented again and again while drawing goes on: it is kept
  // in a buffer of its own that presentation copies from.
  if (!g_settings.windowed && g_render_device->keep_frame) g_render_device->keep_frame();
  PresentScreen();
  platform::SetWindowTimer(kFrontScreenTimerId, kFrontScreenIntervalMs);
}

}  // namespace temlo

using namespace temlo;

int QueryScreenMode(int* width, int* height, int* bits) {
  const ScreenMode& m = GetScreenModeSetting();
  if (width) *width = m.width;
  if (height) *height = m.height;
  if (bits) *bits = m.bits;
  return 0;
}

int QueryScreenSize(int* width, int* height) {
  const ScreenMode m = CurrentScreenMode();
  if (width) *width = m.width;
  if (height) *height = m.height;
  return 0;
}

int SetHalfSizeMode(int flag) {
  GetScreenModeSetting().half_size = flag ? 1 : 0;
  return 0;
}

int SetVSyncWait(int flag) {
  GetScreenModeSetting().no_vsync = flag ? 0 : 1;
  return 0;
}

int GetVSyncWait() { return GetScreenModeSetting().no_vsync ? 0 : 1; }

int QueryDisplayModeCount() { return DisplayModes().count; }

ScreenDisplayMode QueryDisplayMode(int index) {
  const DisplayModeList& list = DisplayModes();
  if (index < 0 || index >= list.count) return ScreenDisplayMode{-1, -1, -1, -1};
  const platform::DisplayMode& m = list.modes[index];
  return ScreenDisplayMode{m.width, m.height, m.bits, m.refresh};
}

unsigned int MakeColor(int r, int g, int b) {
  const uint32_t cr = static_cast<uint32_t>(r) & 255, cg = static_cast<uint32_t>(g) & 255,
                 cb = static_cast<uint32_t>(b) & 255;
  if (CurrentScreenMode().bits == 16) return (cr >> 3) << 11 | (cg >> 2) << 5 | cb >> 3;
  return 0xFF000000u | cr << 16 | cg << 8 | cb;
}

int GetColorComponents(unsigned int color, int* r, int* g, int* b) {
  ColorComponents(color, r, g, b);
  return 0;
}

int SetDrawTarget(int target) {
  if (!g_graphics.running) return -1;
  WaitWhileInactive();
  GraphEntry* graph = LookupGraph(target);
  if (graph && !graph->image->setup.drawable) return -1;
  if (!graph && (target > -2 || target < -5)) return -1;
  if (g_render_device->set_target(graph) != 0) return -1;
  g_graphics.draw_target = target;
  if (target == kTargetFrontScreen)
    platform::SetWindowTimer(kFrontScreenTimerId, kFrontScreenIntervalMs);
  // -3 and -5 draw into the back screen as -2 does, so they take the screen's size.
  int width, height;
  if (graph) {
    width = graph->width;
    height = graph->height;
  } else {
    QueryScreenSize(&width, &height);
  }
  if (width != g_graphics.target_width || height != g_graphics.target_height) {
    g_graphics.target_width = width;
    g_graphics.target_height = height;
    SetDrawArea(0, 0, width, height);
  }
  g_render_device->draw_state_changed();
  return 0;
}

int GetDrawTarget() { return g_graphics.draw_target; }

int ClearTarget() {
  if (!g_graphics.running) return -1;
  return g_render_device->clear_target();
}

int GetDrawScreenGraph(int x1, int y1, int x2, int y2, int graph) {
  if (!g_graphics.running) return -1;
  GraphEntry* entry = LookupGraph(graph);
  if (!entry || x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > g_graphics.target_width ||
      y2 > g_graphics.target_height || entry->width != x2 - x1 || entry->height != y2 - y1)
    return -1;
  return g_render_device->copy_target(PixelRect{x1, y1, x2, y2}, entry);
}
