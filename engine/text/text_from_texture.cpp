// Text on the hardware device from a font's texture cache: every character's cell is a view of
// the cache texture, drawn like a graph with the text color as its bright color (the edge plane
// first, then the body).
#include <algorithm>

#include "engine/graphics/draw_state.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/graphics_state.h"
#include "engine/graphics/render_device.h"
#include "engine/text/glyph_cache.h"
#include "engine/text/glyph_texture.h"
#include "engine/text/text_draw.h"

namespace temlo {

int DrawStringFromTexture(int x, int y, const char* text, int length, uint32_t color,
                          FontEntry* font, uint32_t edge_color, int vertical) {
  CharList chars;
  if (!chars.Cut(text, length, font->char_set_index)) return -1;
  CacheCharacters(font, chars);
  const uint16_t* keys = chars.keys();
  // Make sure every character has its cell before drawing (a string longer than the cache
  // renders the rest one at a time, as the characters come).
  DrawState& st = g_draw_state;
  const uint8_t saved_r = st.bright_r, saved_g = st.bright_g, saved_b = st.bright_b;
  const bool edged = (font->type & kFontEdge) != 0;
  int64_t pen_end = 0;
  for (int plane = edged ? 0 : 1; plane < 2; ++plane) {
    GraphEntry* graph = LookupGraph(plane == 0 ? font->edge_graph : font->body_graph);
    if (!graph) break;
    // The text color, times the bright color, becomes the bright color of the white glyphs.
    int r, g, b;
    ColorComponents(plane == 0 ? edge_color : color, &r, &g, &b);
    st.bright_r = static_cast<uint8_t>(r * saved_r / 255);
    st.bright_g = static_cast<uint8_t>(g * saved_g / 255);
    st.bright_b = static_cast<uint8_t>(b * saved_b / 255);
    g_render_device->draw_state_changed();
    int64_t pen = 0;
    for (int i = 0; i < chars.count(); ++i) {
      GlyphCell* cell = CachedCell(font, keys[i]);
      if (!cell) {
        const uint16_t one = keys[i];
        RenderGlyphBatch(font, &one, 1);
        cell = CachedCell(font, keys[i]);
        if (!cell) break;
      }
      const bool drawn = keys[i] != kKeySpace && keys[i] != kKeyWideSpace && cell->width > 0 && cell->height > 0;
      const int64_t gx = x + (vertical ? 0 : pen) + cell->x_offset;
      const int64_t gy = y + (vertical ? pen : 0) + cell->y_offset;
      if (drawn && gx > -0x40000000 && gx < 0x40000000 && gy > -0x40000000 && gy < 0x40000000) {
        // The cell as a graph of its own: a view of the texture, drawn like any graph.
        int cx, cy;
        CellOrigin(font, cell->index, &cx, &cy);
        GraphEntry view = *graph;
        DrawPiece piece;
        view.x = graph->x + cx;
        view.y = graph->y + cy;
        view.width = cell->width;
        view.height = cell->height;
        if (BuildDrawPieces(graph->image, view.x, view.y, view.width, view.height, nullptr) == 1) {
          BuildDrawPieces(graph->image, view.x, view.y, view.width, view.height, &piece);
          view.pieces = &piece;
          view.piece_count = 1;
          g_render_device->draw_at(&view, static_cast<int>(gx), static_cast<int>(gy), 1);
        }
      }
      pen += (vertical ? font->cell_height : cell->advance) + font->spacing;
    }
    pen_end = pen;
  }
  st.bright_r = saved_r;
  st.bright_g = saved_g;
  st.bright_b = saved_b;
  g_render_device->draw_state_changed();
  return static_cast<int>(std::min<int64_t>(pen_end, 0x7FFFFFFF));
}

}  // namespace temlo
