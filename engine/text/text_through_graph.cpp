// Text on the hardware device: the string is composed by the software text path into a layer of
// the screen's size, and the part it covered goes to the device as a graph with alpha (covered
// pixels opaque, the rest transparent) drawn under the caller's blend mode. Anti-aliased edges are
// composed against the layer's key color, so they come out opaque.
#include <algorithm>
#include <cstring>

#include "engine/core/log.h"
#include "engine/graphics/draw_state.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/memimg.h"
#include "engine/graphics/screen.h"
#include "engine/image/color_format.h"
#include "engine/text/text_draw.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

constexpr uint32_t kKey = 0xFF010203u;  // a layer pixel no string writes (bar a near-black 1, 2, 3)

}  // namespace

int DrawStringThroughGraph(int x, int y, const char* text, int length, uint32_t color,
                           FontEntry* font, uint32_t edge_color, int vertical) {
  const ScreenMode mode = CurrentScreenMode();
  MEMIMG layer{};
  if (CreateScreenMemImg(&layer, mode.width, mode.height, kMemImg32) != 0) return -1;
  FillMemImgRaw(&layer, nullptr, kKey);
  DrawState& st = g_draw_state;
  const int saved_mode = st.blend_mode, saved_param = st.blend_param;
  st.blend_mode = 0;
  st.blend_param = 0;
  const int width = DrawStringToMemImg(&layer, x, y, text, length, color, font, edge_color, vertical);
  st.blend_mode = saved_mode;
  st.blend_param = saved_param;
  // The box of what the string covered.
  int x1 = layer.width, y1 = layer.height, x2 = 0, y2 = 0;
  for (int py = 0; py < layer.height; ++py) {
    const auto* row = reinterpret_cast<const uint32_t*>(layer.pixels + static_cast<ptrdiff_t>(py) * layer.storage->pitch);
    for (int px = 0; px < layer.width; ++px) {
      if (row[px] == kKey) continue;
      x1 = std::min(x1, px);
      x2 = std::max(x2, px + 1);
      y1 = std::min(y1, py);
      y2 = std::max(y2, py + 1);
    }
  }
  if (x1 < x2 && y1 < y2) {
    StandardImage image{};
    if (CreateARGB8Image(x2 - x1, y2 - y1, &image) == 0) {
      for (int py = y1; py < y2; ++py) {
        const auto* row = reinterpret_cast<const uint32_t*>(layer.pixels + static_cast<ptrdiff_t>(py) * layer.storage->pitch);
        auto* out = reinterpret_cast<uint32_t*>(image.pixels + static_cast<ptrdiff_t>(py - y1) * image.pitch);
        for (int px = x1; px < x2; ++px) out[px - x1] = row[px] == kKey ? 0u : (row[px] | 0xFF000000u);
      }
      // A plain graph with alpha, whatever the program set for graphs it creates.
      const GraphSettings saved = g_graph_settings;
      g_graph_settings.drawable = 0;
      g_graph_settings.new_bit_depth = 32;
      g_graph_settings.default_pool = 0;
      const int graph = BuildGraphFromImage(&image, nullptr);
      g_graph_settings = saved;
      ReleaseStandardImage(&image);
      if (graph != -1) {
        // The colors already carry the bright color.
        const uint8_t r = st.bright_r, g = st.bright_g, b = st.bright_b;
        SetBrightColor(255, 255, 255);
        DrawGraphAt(x1, y1, graph, 1);
        SetBrightColor(r, g, b);
        FreeGraph(graph);
      }
    }
  }
  ReleaseMemImg(&layer);
  return width;
}

}  // namespace temlo
