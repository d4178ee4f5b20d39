// Device re-creation: what a lost device costs the program. Every texture is released with the
// old device and made again (empty) with the new one; then the target, the device states and the
// blend mask are set again, both buffers are cleared to black, and the restore function refills
// the graphs (by default from their files). Software graphs keep their pixels throughout.
#include "engine/app/engine.h"
#include "engine/core/handle_table.h"
#include "engine/core/log.h"
#include "engine/graphics/draw_state.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_device.h"
#include "engine/graphics/screen.h"
#include "engine/input/input.h"
#include "engine/text/font.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

// Calls fn once for every GraphImage that a graph holds (derived graphs share theirs).
template <typename Fn>
void ForEachImage(Fn fn) {
  HandleTable& table = GetHandleTable(kHandleGraph);
  for (int slot = 0; slot < table.high_water(); ++slot) {
    auto* entry = static_cast<GraphEntry*>(table.At(slot));
    if (!entry || !entry->image) continue;
    bool seen = false;
    for (int earlier = 0; earlier < slot && !seen; ++earlier) {
      auto* other = static_cast<GraphEntry*>(table.At(earlier));
      seen = other && other->image == entry->image;
    }
    if (!seen) fn(entry->image);
  }
}

}  // namespace

int RecreateRenderDevice() {
  if (!g_graphics.running || !g_render_device) return -1;
  const int hardware = g_render_device->hardware;
  if (hardware) ForEachImage([](GraphImage* image) { g_render_device->release_image(image); });
  ReleaseRenderDevice();
  ReacquireInput();
  if (CreateRenderDevice() != 0 || g_render_device->hardware != hardware) {
    // The graphs belong to a device of the other kind (or to none): graphics start again from
    // nothing, as a mode change does.
    return ResetScreenMode() == 0 && g_graphics.running ? 0 : -1;
  }
  const ScreenMode mode = CurrentScreenMode();
  if (g_render_device->start_screen(mode.width, mode.height, mode.bits) != 0) return -1;
  int failed = 0;
  if (hardware)
    ForEachImage([&failed](GraphImage* image) { failed |= g_render_device->create_image(image); });
  const int target = g_graphics.draw_target;
  if (SetDrawTarget(target) != 0) SetDrawTarget(kTargetBackScreen);
  ReapplyDeviceStates();
  g_render_device->draw_state_changed();
  if (g_draw_state.blend_mask != -1) g_render_device->set_blend_mask(LookupGraph(g_draw_state.blend_mask));
  ClearTarget();
  PresentScreen();
  ClearTarget();
  PresentScreen();
  if (GraphRecoveryHandler restore = GetGraphRecoveryHandler()) restore();
  // The fonts' texture caches came back empty: the fonts are made again at their handles.
  if (hardware) RebuildAllFonts();
  return failed ? -1 : 0;
}

}  // namespace temlo
