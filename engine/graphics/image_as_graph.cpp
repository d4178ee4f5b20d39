// A picture in image memory drawn as a temporary graph: converted to an ARGB image, made a graph
// with alpha, drawn with transparency under the caller's blend mode and freed again. The way a
// device whose graphs live in textures draws what text composes in memory.
#include "engine/graphics/draw_state.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/software/memimg.h"
#include "engine/image/color_format.h"
#include "engine/image/pixel_transfer.h"
#include "temlo/temlo.h"

namespace temlo {

int DrawImageAsGraph(MEMIMG* view, int x, int y) {
  StandardImage image{};
  if (CreateARGB8Image(view->width, view->height, &image) != 0) return -1;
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
  if (graph == -1) return -1;
  // The colors already carry the bright color.
  DrawState& st = g_draw_state;
  const uint8_t r = st.bright_r, g = st.bright_g, b = st.bright_b;
  SetBrightColor(255, 255, 255);
  DrawGraphAt(x, y, graph, 1);
  SetBrightColor(r, g, b);
  FreeGraph(graph);
  return 0;
}

}  // namespace temlo
