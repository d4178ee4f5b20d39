// The texture glyph cache of fonts on the hardware device. Beside its memory bitmap, a font keeps
// its cells in a staging image of the whole texture and in a texture graph, filled column by column:
// white texels whose alpha is the glyph's coverage (a 4-bit alpha texture for anti-aliased fonts,
// an alpha-test texture for 1-bit ones), the edge plane in a second graph derived from the right
// half of a texture twice as wide. A string is then drawn cell by cell from the texture in the
// current blend mode, with the text color as the bright color, in one batch per plane.
#include <algorithm>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/core/log.h"
#include "engine/graphics/draw_state.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_device.h"
#include "engine/graphics/graphics_state.h"
#include "engine/text/font_entry.h"
#include "engine/text/glyph_layout.h"
#include "engine/text/glyph_texture.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

bool Antialiased(const FontEntry* font) { return (font->type & kFontAntialias) != 0; }
bool Edged(const FontEntry* font) { return (font->type & kFontEdge) != 0; }

// The staging texel of a coverage level 0..15: white, alpha by the texture's layout.
uint16_t Texel(const FontEntry* font, int level) {
  if (Antialiased(font)) return static_cast<uint16_t>(level << 12 | 0x0FFF);  // A4R4G4B4
  return level ? 0xFFFF : 0x7FFF;                                           // A1R5G5B5
}

void ReleaseTextures(FontEntry* font) {
  if (font->edge_graph != -1) FreeGraph(font->edge_graph);
  if (font->body_graph != -1) FreeGraph(font->body_graph);
  font->body_graph = font->edge_graph = -1;
}

}  // namespace

void CellOrigin(const FontEntry* font, int index, int* x, int* y) {
  *x = (index / font->cells_per_column) * font->cell_size;
  *y = (index % font->cells_per_column) * font->cell_size;
}

int MakeGlyphTextures(FontEntry* font) {
  ReleaseTextures(font);
  const GraphSettings saved = g_graph_settings;
  g_graph_settings.drawable = 0;
  g_graph_settings.no_division = 0;
  g_graph_settings.default_pool = 0;
  SetEmptyGraphAlpha(Antialiased(font) ? 1 : 0);
  SetAlphaTestTransparency(Antialiased(font) ? 0 : 1);
  SetNewGraphBitDepth(16);
  const int width = font->texture_width * (Edged(font) ? 2 : 1);
  font->body_graph = CreateEmptyGraph(width, font->texture_height);
  g_graph_settings = saved;
  if (font->body_graph == -1) return -1;
  if (Edged(font)) {
    font->edge_graph = DeriveGraph(font->texture_width, 0, font->texture_width, font->texture_height, font->body_graph);
    if (font->edge_graph == -1) {
      ReleaseTextures(font);
      return -1;
    }
  }
  PaintGraph(font->body_graph, 255, 255, 255, 0);
  const size_t texels = static_cast<size_t>(font->staging_width) * font->staging_height;
  for (size_t i = 0; i < texels; ++i) font->staging[i] = Texel(font, 0);
  font->texture_pending = 0;
  ResetGlyphCache(font);
  return 0;
}

int StartGlyphTextureCache(FontEntry* font) {
  const TextureCacheLayout layout = ComputeTextureCacheLayout(font->cell_size, g_font_settings.cache_size);
  font->texture_width = layout.width;
  font->texture_height = layout.height;
  font->cells_per_column = layout.height / font->cell_size;
  font->capacity = layout.capacity;
  font->staging_width = layout.width * (Edged(font) ? 2 : 1);
  font->staging_height = layout.height;
  font->staging_pitch = font->staging_width * 2;
  MakeColorFormat(&font->texture_format, 16, Antialiased(font) ? 0x0F00 : 0x7C00, Antialiased(font) ? 0x00F0 : 0x03E0,
                  Antialiased(font) ? 0x000F : 0x001F, Antialiased(font) ? 0xF000 : 0x8000);
  font->staging = static_cast<uint16_t*>(
      TEMLO_ALLOC(static_cast<size_t>(font->staging_pitch) * font->staging_height));
  if (!font->staging) return LogWrite("文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
  if (MakeGlyphTextures(font) != 0) {
    TEMLO_FREE(font->staging);
    font->staging = nullptr;
    return LogWrite("テクスチャ文字キャッシュの作成に失敗しました\n");
  }
  font->use_texture = 1;
  return 0;
}

void ReleaseGlyphTextureCache(FontEntry* font) {
  if (g_graphics.running) ReleaseTextures(font);
  font->body_graph = font->edge_graph = -1;
  TEMLO_FREE(font->staging);
  font->staging = nullptr;
  font->use_texture = 0;
}

void ClearStagingCell(FontEntry* font, int cell_index) {
  if (!font->staging) return;
  int cx, cy;
  CellOrigin(font, cell_index, &cx, &cy);
  const int cs = font->cell_size;
  const uint16_t clear = Texel(font, 0);
  for (int y = 0; y < cs; ++y) {
    uint16_t* row = font->staging + static_cast<size_t>(cy + y) * font->staging_width + cx;
    std::fill(row, row + cs, clear);
    if (Edged(font)) std::fill(row + font->texture_width, row + font->texture_width + cs, clear);
  }
}

void WriteStagingGlyph(FontEntry* font, int cell_index, const uint8_t* glyph, int glyph_pitch, int w,
                       int h, int edge) {
  if (!font->staging) return;
  int cx, cy;
  CellOrigin(font, cell_index, &cx, &cy);
  const bool gray = Antialiased(font);
  const size_t stride = static_cast<size_t>(font->staging_width);
  uint16_t* body = font->staging + (static_cast<size_t>(cy) + edge) * stride + cx + edge;
  uint16_t* edge_plane = Edged(font) ? body + font->texture_width : nullptr;
  const int n = edge_plane ? font->edge_size : 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = glyph + static_cast<ptrdiff_t>(y) * glyph_pitch;
    for (int x = 0; x < w; ++x) {
      // Coverage level 1..16 (1-bit glyphs: set bits are full).
      const int level = gray ? std::min<int>(src[x], 16) : (src[x >> 3] & (0x80 >> (x & 7))) ? 16 : 0;
      if (!level) continue;
      // Body: level l becomes alpha l - 1 of the 4-bit channel (a set bit is opaque).
      body[static_cast<size_t>(y) * stride + x] = Texel(font, gray ? level - 1 : 15);
      if (!edge_plane) continue;
      for (int dy = -n; dy <= n; ++dy) {
        uint16_t* row = edge_plane + static_cast<ptrdiff_t>(y + dy) * static_cast<ptrdiff_t>(stride);
        const int hw = EdgeMaskHalfWidth(n, dy);
        for (int px = x - hw; px <= x + hw; ++px) {
          if (!gray) {
            row[px] = Texel(font, 15);
            continue;
          }
          // Coverages combine as independent ones: what both leave uncovered stays uncovered.
          // Full coverage (16) is the channel's top value 15.
          const int a = row[px] >> 12;
          row[px] = Texel(font, std::min(15, (256 - (16 - a) * (16 - level)) / 16));
        }
      }
    }
  }
}

void UploadGlyphCell(FontEntry* font, const GlyphCell& cell) {
  if (!font->use_texture || font->texture_pending || !font->staging) return;
  GraphEntry* body = LookupGraph(font->body_graph);
  if (!body || !g_render_device || !g_render_device->hardware) {
    font->texture_pending = 1;  // made again (and the cache reset) before the next string
    return;
  }
  int cx, cy;
  CellOrigin(font, cell.index, &cx, &cy);
  const int cs = font->cell_size;
  const int edge_x = font->texture_width;
  StandardImage staging{};
  staging.format = font->texture_format;
  staging.width = font->staging_width;
  staging.height = font->staging_height;
  staging.pitch = font->staging_pitch;
  staging.pixels = reinterpret_cast<unsigned char*>(font->staging);
  g_render_device->transfer(body, &staging, nullptr, PixelRect{cx, cy, cx + cs, cy + cs}, cx, cy);
  if (Edged(font)) {
    if (GraphEntry* edge = LookupGraph(font->edge_graph))
      g_render_device->transfer(edge, &staging, nullptr, PixelRect{edge_x + cx, cy, edge_x + cx + cs, cy + cs}, cx, cy);
  }
}

bool GlyphTexturesReady(FontEntry* font) {
  if (!font->use_texture || !g_render_device || !g_render_device->hardware) return false;
  if (!LookupGraph(font->body_graph) || (Edged(font) && !LookupGraph(font->edge_graph))) font->texture_pending = 1;
  if (font->texture_pending && MakeGlyphTextures(font) != 0) return false;
  return true;
}

}  // namespace temlo
