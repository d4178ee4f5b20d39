// Text on the hardware device: the string is composed by the software text path (the memory
// glyph cache, coverage in alpha) and each composed plane goes to the device as a graph with
// alpha, drawn under the caller's blend mode.
#include <cstring>

#include "engine/graphics/draw_state.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/software/memimg.h"
#include "engine/graphics/graphics_state.h"
#include "engine/image/color_format.h"
#include "engine/image/pixel_transfer.h"
#include "engine/text/text_draw.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

// One composed plane drawn at (x, y): converted to an ARGB image, made a graph, drawn with
// transparency and freed again.
void DrawPlane(MEMIMG* view, int x, int y, void*) {
  StandardImage image{};
  if (CreateARGB8Image(view->width, view->height, &image) != 0) return;
  ColorFormat argb;
  MakeARGB8Format(&argb);
  TransferPixels(image.pixels, image.pitch, &argb, view->pixels, view->storage->pitch,
                 view->storage->format, nullptr, 0, nullptr, 0, 0,
                 PixelRect{0, 0, view->width, view->height});
  // A plain graph with alpha, whatever the program set for the graphs it creates.
  const GraphSettings saved = g_graph_settings;
  g_graph_settings.drawable = 0;
  g_graph_settings.new_bit_depth = 32;
  g_graph_settings.default_pool = 0;
  g_graph_settings.no_division = 0;
  const int graph = BuildGraphFromImage(&image, nullptr);
  g_graph_settings = saved;
  ReleaseStandardImage(&image);
  if (graph == -1) return;
  // The colors already carry the bright color.
  DrawState& st = g_draw_state;
  const uint8_t r = st.bright_r, g = st.bright_g, b = st.bright_b;
  SetBrightColor(255, 255, 255);
  DrawGraphAt(x, y, graph, 1);
  SetBrightColor(r, g, b);
  FreeGraph(graph);
}

}  // namespace

int DrawStringThroughGraph(int x, int y, const char* text, int length, uint32_t color,
                           FontEntry* font, uint32_t edge_color, int vertical) {
  const ScreenMode mode = CurrentScreenMode();
  int width = mode.width, height = mode.height;
  QueryGraphSize(g_graphics.draw_target, &width, &height);
  const TextSink sink{width, height, mode.bits == 16 ? kMemImg16 : kMemImg32, DrawPlane, nullptr};
  return DrawStringComposed(sink, x, y, text, length, color, font, edge_color, vertical);
}

}  // namespace temlo
