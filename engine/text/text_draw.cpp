// Text drawing from the memory cache: the string's glyphs are composed into a scratch image (the
// text color with the glyph's coverage in alpha) and the render device draws it into the target,
// so that text honours the blend mode, the draw area and the target's format like any other
// drawing.
#include "engine/text/text_draw.h"
#include "engine/text/glyph_texture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstring>

#include "engine/graphics/draw_state.h"
#include "engine/core/cp932.h"
#include "engine/graphics/render_device.h"
#include "engine/graphics/graphics_state.h"
#include "engine/text/font.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

// Scratch images with alpha, one per format family, grown to the largest string drawn.
MEMIMG g_scratch[2];

// A view of w x h of the family's scratch image, its pixels cleared to alpha 0.
bool ScratchView(int family, int w, int h, MEMIMG* view) {
  MEMIMG& scratch = g_scratch[family];
  if (!IsMemImgValid(&scratch) || scratch.width < w || scratch.height < h) {
    const int nw = std::max(w, IsMemImgValid(&scratch) ? scratch.width : 256);
    const int nh = std::max(h, IsMemImgValid(&scratch) ? scratch.height : 32);
    ReleaseMemImg(&scratch);
    std::memset(&scratch, 0, sizeof scratch);
    if (CreateMemImg(&scratch, nw, nh, -1, 0, family, 0, 1, 0, nullptr) != 0) return false;
  }
  std::memset(view, 0, sizeof *view);
  MakeMemImgView(view, &scratch, 0, 0, w, h);
  if (!IsMemImgValid(view)) return false;
  const int pitch = scratch.storage->pitch;
  for (int y = 0; y < h; ++y) std::memset(view->pixels + static_cast<ptrdiff_t>(y) * pitch, 0, static_cast<size_t>(w) * 4);
  return true;
}

// The color split into 8-bit channels of the target's layout, times the bright color, packed
// again; the alpha is added per pixel.
uint32_t ApplyBright(uint32_t color, int family) {
  const DrawState& st = g_draw_state;
  uint32_t r, g, b;
  if (family == kMemImg16) {
    r = ((color >> 11) & 0x1F) << 3;
    g = ((color >> 5) & 0x3F) << 2;
    b = (color & 0x1F) << 3;
  } else {
    r = (color >> 16) & 0xFF;
    g = (color >> 8) & 0xFF;
    b = color & 0xFF;
  }
  r = r * st.bright_r / 255;
  g = g * st.bright_g / 255;
  b = b * st.bright_b / 255;
  if (family == kMemImg16) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  return (r << 16) | (g << 8) | b;
}

// Scratch pixels for the 16 coverage levels of one color (level 15 fully opaque).
void LevelPixels(uint32_t color, int family, uint32_t out[16]) {
  const int shift = family == kMemImg16 ? 16 : 24;
  for (int v = 0; v < 16; ++v) out[v] = color | (static_cast<uint32_t>(v * 17) << shift);
}

bool IsDrawn(int key, const GlyphCell& cell) {
  return key != kKeySpace && key != kKeyWideSpace && (cell.width != 0 || cell.height != 0);
}

// The cell of a key, rendering it alone when it is not cached (it did not fit into the batch, or
// a later character of the same string took its cell).
GlyphCell* CellFor(FontEntry* font, int key) {
  if (GlyphCell* cell = CachedCell(font, key)) return cell;
  const uint16_t one = static_cast<uint16_t>(key);
  RenderGlyphBatch(font, &one, 1);
  return CachedCell(font, key);
}

// How far the pen moves after a character: its advance across, the character height down (so
// that stacked characters never overlap), plus the font's spacing.
int Step(const FontEntry* font, const GlyphCell& cell, int vertical) {
  return (vertical ? font->cell_height : cell.advance) + font->spacing;
}

// Positions are 64-bit: a long string's pen, or a far-away (x, y), never overflows.
struct Box {
  int64_t x1, y1, x2, y2;  // x2, y2 exclusive
};

// Which plane a pass draws.
enum class Plane { kBody, kEdge };

// Writes one cell's pixels of a plane into the scratch view. (gx, gy) is the cell image's place
// in scratch coordinates; only the part inside the view is written.
void ComposeCell(const FontEntry* font, const GlyphCell& cell, int64_t cell_x, int64_t cell_y,
                 Plane plane, const uint32_t pixels[16], MEMIMG* view) {
  if (cell_x >= view->width || cell_y >= view->height || cell_x + cell.width <= 0 ||
      cell_y + cell.height <= 0)
    return;
  // Inside the view from here on, so the cell's place fits an int.
  const int gx = static_cast<int>(cell_x), gy = static_cast<int>(cell_y);
  const int x1 = std::max(gx, 0), y1 = std::max(gy, 0);
  const int x2 = std::min(gx + cell.width, view->width), y2 = std::min(gy + cell.height, view->height);
  if (x1 >= x2 || y1 >= y2) return;
  const int src_pitch = font->bitmap.storage->pitch;
  const uint8_t* src_base =
      font->bitmap.pixels + static_cast<ptrdiff_t>(cell.index) * font->cell_size * src_pitch;
  const int dst_pitch = view->storage->pitch;
  const uint32_t full = pixels[15];
  for (int y = y1; y < y2; ++y) {
    const uint8_t* src = src_base + static_cast<ptrdiff_t>(y - gy) * src_pitch;
    auto* dst = reinterpret_cast<uint32_t*>(view->pixels + static_cast<ptrdiff_t>(y) * dst_pitch);
    switch (font->type) {
      case 0:
        for (int x = x1; x < x2; ++x) {
          const int sx = x - gx;
          if (src[sx >> 3] & (0x80 >> (sx & 7))) dst[x] = full;
        }
        break;
      case 1: {
        const uint8_t want = plane == Plane::kBody ? 1 : 2;
        for (int x = x1; x < x2; ++x)
          if (src[x - gx] == want) dst[x] = full;
        break;
      }
      case 2:
        for (int x = x1; x < x2; ++x)
          if (const uint8_t v = src[x - gx]) dst[x] = pixels[v];
        break;
      default: {
        const int shift = plane == Plane::kBody ? 0 : 4;
        for (int x = x1; x < x2; ++x)
          if (const int v = (src[x - gx] >> shift) & 0x0F) dst[x] = pixels[v];
        break;
      }
    }
  }
}

// Text is drawn without the blend mask: the mask is switched off for the string and set again
// afterwards. (The memory path blits without a mask of its own accord.)
class BlendMaskOff {
 public:
  BlendMaskOff() : mask_(g_draw_state.blend_mask) {
    if (mask_ == -1) return;
    g_render_device->set_blend_mask(nullptr);
    g_draw_state.blend_mask = -1;
  }
  ~BlendMaskOff() {
    if (mask_ == -1) return;
    GraphEntry* mask = LookupGraph(mask_);
    if (mask && g_render_device->set_blend_mask(mask) == 0) g_draw_state.blend_mask = mask_;
  }
  BlendMaskOff(const BlendMaskOff&) = delete;
  BlendMaskOff& operator=(const BlendMaskOff&) = delete;

 private:
  int mask_;
};

}  // namespace

void ReleaseTextScratch() {
  for (MEMIMG& scratch : g_scratch) {
    ReleaseMemImg(&scratch);
    std::memset(&scratch, 0, sizeof scratch);
  }
}

int DrawStringComposed(const TextSink& sink, int x, int y, const char* text, int length,
                       uint32_t color, FontEntry* font, uint32_t edge_color, int vertical) {
  CharList chars;
  if (!chars.Cut(text, length, font->char_set_index)) return -1;
  CacheCharacters(font, chars);
  const uint16_t* keys = chars.keys();

  // Measure: the pen's travel and the box of everything drawn, relative to (x, y).
  Box box{0, 0, 0, 0};
  bool any = false;
  int64_t pos = 0;
  for (int i = 0; i < chars.count(); ++i) {
    GlyphCell* cell = CellFor(font, keys[i]);
    if (!cell) return LogWrite("テキストキャッシュの作成に失敗しました");
    if (IsDrawn(keys[i], *cell)) {
      const int64_t gx = (vertical ? 0 : pos) + cell->x_offset;
      const int64_t gy = (vertical ? pos : 0) + cell->y_offset;
      const Box b{gx, gy, gx + cell->width, gy + cell->height};
      box = any ? Box{std::min(box.x1, b.x1), std::min(box.y1, b.y1), std::max(box.x2, b.x2),
                      std::max(box.y2, b.y2)}
                : b;
      any = true;
    }
    pos += Step(font, *cell, vertical);
  }
  const int width = static_cast<int>(std::min<int64_t>(pos, INT_MAX));
  if (!any || sink.width <= 0 || sink.height <= 0 || g_draw_state.area_empty) return width;

  // Only the part inside the draw area and the target is composed.
  box.x1 = std::max<int64_t>(box.x1, int64_t{std::max(g_draw_state.area_x1, 0)} - x);
  box.y1 = std::max<int64_t>(box.y1, int64_t{std::max(g_draw_state.area_y1, 0)} - y);
  box.x2 = std::min<int64_t>(box.x2, int64_t{std::min(g_draw_state.area_x2, sink.width)} - x);
  box.y2 = std::min<int64_t>(box.y2, int64_t{std::min(g_draw_state.area_y2, sink.height)} - y);
  if (box.x1 >= box.x2 || box.y1 >= box.y2) return width;

  const int family = sink.family;
  uint32_t body[16], edge[16];
  LevelPixels(ApplyBright(color, family), family, body);
  LevelPixels(ApplyBright(edge_color, family), family, edge);
  const Plane planes[2] = {Plane::kEdge, Plane::kBody};
  const bool edged = (font->type & kFontEdge) != 0;

  DrawState& st = g_draw_state;
  const uint8_t saved_r = st.bright_r, saved_g = st.bright_g, saved_b = st.bright_b;
  for (int p = edged ? 0 : 1; p < 2; ++p) {
    MEMIMG view;
    // The box now lies inside the target: its sizes and its place there fit an int.
    // Without the temporary image nothing can be drawn: that is a failure, not a width.
    if (!ScratchView(family, static_cast<int>(box.x2 - box.x1), static_cast<int>(box.y2 - box.y1), &view))
      return LogWrite("テキスト描画用の一時イメージの作成に失敗しました\n");
    int64_t pen = 0;
    for (int i = 0; i < chars.count(); ++i) {
      GlyphCell* cell = CellFor(font, keys[i]);
      if (!cell) {
        ReleaseMemImg(&view);
        return LogWrite("テキストキャッシュの作成に失敗しました");
      }
      if (IsDrawn(keys[i], *cell)) {
        const int64_t gx = (vertical ? 0 : pen) + cell->x_offset - box.x1;
        const int64_t gy = (vertical ? pen : 0) + cell->y_offset - box.y1;
        ComposeCell(font, *cell, gx, gy, planes[p], planes[p] == Plane::kBody ? body : edge, &view);
      }
      pen += Step(font, *cell, vertical);
    }
    // The colors already carry the bright color.
    st.bright_r = st.bright_g = st.bright_b = 255;
    sink.emit(&view, static_cast<int>(x + box.x1), static_cast<int>(y + box.y1), sink.user);
    st.bright_r = saved_r;
    st.bright_g = saved_g;
    st.bright_b = saved_b;
    ReleaseMemImg(&view);
  }
  return width;
}

int DrawStringOnDevice(int x, int y, const char* text, int length, uint32_t color, FontEntry* font,
                       uint32_t edge_color, int vertical) {
  TextSink sink{0, 0, kMemImg32, nullptr, nullptr};
  g_render_device->image_target(&sink.width, &sink.height, &sink.family);
  sink.emit = [](MEMIMG* view, int vx, int vy, void*) { g_render_device->draw_image(view, vx, vy); };
  return DrawStringComposed(sink, x, y, text, length, color, font, edge_color, vertical);
}

}  // namespace temlo

using namespace temlo;

int DrawStringToHandle(int x, int y, const char* string, unsigned int color, int font,
                       unsigned int edge_color, int vertical) {
  if (!string || !string[0] || !g_graphics.running) return 0;
  if (!GetFontEntry(font)) return LogWrite("フォントハンドル値が異常です\n");
  WaitWhileInactive();
  // The wait pumps messages: look the font up again.
  FontEntry* entry = GetFontEntry(font);
  if (!entry) return LogWrite("フォントハンドル値が異常です\n");
  // Fonts cache in memory: the string is composed there and the device draws the picture. On the
  // hardware device a font with a texture cache draws from its textures instead. Text is drawn
  // without the blend mask.
  const int length = static_cast<int>(std::strlen(string));
  if (g_render_device->hardware) {
    const BlendMaskOff no_mask;
    if (GlyphTexturesReady(entry))
      return DrawStringFromTexture(x, y, string, length, color, entry, edge_color, vertical);
    return DrawStringOnDevice(x, y, string, length, color, entry, edge_color, vertical);
  }
  return DrawStringOnDevice(x, y, string, length, color, entry, edge_color, vertical);
}

int DrawFormattedText(int x, int y, unsigned int color, const char* format, ...) {
  if (!format) return 0;
  char text[kFormattedTextSize];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return 0;
  if (n >= static_cast<int>(sizeof text)) {
    // Cut: never leave half a double-byte character at the end.
    int end = 0;
    for (int i = 0; text[i];) {
      const int step = IsCp932LeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
      if (step == 2 && !text[i + 1]) break;
      i += step;
      end = i;
    }
    text[end] = '\0';
  }
  RefreshDefaultFont();
  return DrawStringToHandle(x, y, text, color, g_font_settings.default_font, 0, 0);
}
