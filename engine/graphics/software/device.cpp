// The software render device: the screen is a MEMIMG of the screen's size and depth, every
// GraphImage one MEMIMG (with transparency runs), every graph a view of its rectangle; drawing
// goes through the MEMIMG renderer and presentation through the platform layer, after a minimum
// interval since the previous frame taken from the display's refresh rate.
#include <algorithm>
#include <cstring>

#include "engine/core/log.h"
#include "engine/graphics/draw_state.h"
#include "engine/graphics/software/memimg_draw.h"
#include "engine/graphics/render_device.h"
#include "engine/graphics/graphics_state.h"
#include "engine/image/pixel_io.h"
#include "engine/image/png_encoder.h"
#include "engine/platform/platform.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

struct SoftwareState {
  MEMIMG screen;             // the back screen
  MEMIMG* target;            // the draw target: &screen or a graph's view
  MEMIMG mask;               // the blend mask as one 8-bit channel, while a mask is set
  int retrace_interval_ms;   // minimum time between two presentations
};
SoftwareState g_soft;

int FamilyOf(const MEMIMG* view) { return view->storage->format_type; }

// The storage's layout with its palette filled in, so that conversions into and out of palette
// images match colors against the image's own entries.
void LayoutWithPalette(const MemImgStorage* s, ColorFormat* out) {
  *out = *s->format;
  if (!s->palette_flag) return;
  for (int i = 0; i < 256; ++i) {
    uint32_t e;
    if (s->format_type == kMemImg16) {
      const uint32_t v = static_cast<const uint16_t*>(s->palette)[i];
      e = ((v >> 11 & 31) * 255 / 31) << 16 | ((v >> 5 & 63) * 255 / 63) << 8 | (v & 31) * 255 / 31;
    } else {
      e = static_cast<const uint32_t*>(s->palette)[i];
    }
    out->palette[i] = PaletteEntry{static_cast<uint8_t>(e), static_cast<uint8_t>(e >> 8),
                                   static_cast<uint8_t>(e >> 16), 0};
  }
}

// Copies a decoded image's palette into a palette storage and chooses its color key: the first
// entry of the transparent color, or none (a key no index holds) when no entry has it.
void TakePalette(MemImgStorage* s, const ColorFormat& source, uint32_t transparent_color) {
  const bool wide = s->format_type == kMemImg32;
  const uint32_t key565 = (transparent_color >> 19 & 31) << 11 | (transparent_color >> 10 & 63) << 5 |
                          (transparent_color >> 3 & 31);
  s->color_key = 0xFFFFFFFFu;
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& p = source.palette[i];
    if (wide) {
      const uint32_t e = 0xFF000000u | uint32_t{p.red} << 16 | uint32_t{p.green} << 8 | p.blue;
      static_cast<uint32_t*>(s->palette)[i] = e;
      if (s->color_key == 0xFFFFFFFFu && (e & 0xFFFFFF) == (transparent_color & 0xFFFFFF))
        s->color_key = static_cast<uint32_t>(i);
    } else {
      const auto e = static_cast<uint16_t>((p.red >> 3) << 11 | (p.green >> 2) << 5 | p.blue >> 3);
      static_cast<uint16_t*>(s->palette)[i] = e;
      if (s->color_key == 0xFFFFFFFFu && e == key565) s->color_key = static_cast<uint32_t>(i);
    }
  }
  std::memcpy(s->working_palette, s->palette, wide ? 1024 : 512);
}

// A color value of the screen in the pixel layout of the view.
uint32_t ToViewColor(uint32_t color, const MEMIMG* view) {
  const int screen_family = CurrentScreenMode().bits == 16 ? kMemImg16 : kMemImg32;
  if (FamilyOf(view) == screen_family) return color;
  int r, g, b;
  ColorComponents(color, &r, &g, &b);
  return ColorToPixel(view->storage->format, r, g, b, 255);
}

uint32_t BackgroundPixel(const MEMIMG* view) {
  ColorFormat f;
  LayoutWithPalette(view->storage, &f);
  return ColorToPixel(&f, 0, 0, 0, 255);
}

// The transparency runs of a source changed since they were made: build them again before the
// source is drawn whole with transparency. (The premultiplied plane is left invalid: no drawing
// loop reads it.)
void RefreshRuns(const MEMIMG* view) {
  MemImgStorage* s = view->storage;
  if (!s->run_table || s->run_table_valid || view->pixels != s->pixel_buffer ||
      view->width != s->width || view->height != s->height)
    return;
  UpdateMemImgRunTable(s);
}

const MEMIMG* Mask() { return IsMemImgValid(&g_soft.mask) ? &g_soft.mask : nullptr; }

void WaitForRetrace() {
  auto since_last = [] { return (GetMillisecondCount() - g_graphics.last_present_ms) & 0x7FFFFFFF; };
  if (since_last() < g_soft.retrace_interval_ms) {
    while (since_last() < g_soft.retrace_interval_ms) platform::SleepMs(1);
  } else {
    platform::SleepMs(0);
  }
  g_graphics.last_present_ms = GetMillisecondCount();
}

// --- Device operations ----------------------------------------------------------------------------

void Release() {
  ReleaseMemImg(&g_soft.screen);
  ReleaseMemImg(&g_soft.mask);
  g_soft.target = nullptr;
}

int StartScreen(int width, int height, int bits) {
  Release();
  std::memset(&g_soft.screen, 0, sizeof g_soft.screen);
  if (CreateScreenMemImg(&g_soft.screen, width, height, bits == 16 ? kMemImg16 : kMemImg32) != 0)
    FatalError("プライマリサーフェス用の MEMIMG の作成に失敗しました");
  FillMemImgRaw(&g_soft.screen, nullptr, BackgroundPixel(&g_soft.screen));
  g_soft.target = &g_soft.screen;
  platform::DisplayMode desktop{};
  const int refresh = platform::GetDesktopMode(&desktop) == 0 && desktop.refresh > 0 ? desktop.refresh : 60;
  g_soft.retrace_interval_ms = 1000 / refresh;
  return 0;
}

int Present(const PresentRequest& request) {
  if (!IsMemImgValid(&g_soft.screen)) return -1;
  if (request.wait_retrace) WaitForRetrace();
  const MemImgStorage* s = g_soft.screen.storage;
  const ColorFormat& f = *s->format;
  const platform::FrameImage frame{g_soft.screen.pixels, g_soft.screen.width, g_soft.screen.height,
                                   s->pitch, f.bit_depth, f.red_mask, f.green_mask, f.blue_mask};
  const PixelRect& r = request.source;
  return platform::PresentFrame(frame, platform::Rect{r.left, r.top, r.right, r.bottom},
                                request.dst_width, request.dst_height);
}

int SaveScreen(const PixelRect& rect, const char* native_path) {
  MEMIMG* screen = &g_soft.screen;
  if (!IsMemImgValid(screen) || rect.left < 0 || rect.top < 0 || rect.right > screen->width ||
      rect.bottom > screen->height)
    return -1;
  const MemImgStorage* s = screen->storage;
  return SavePngFile(native_path, memimg::PixelAt(screen, rect.left, rect.top, MemImgPixelBytes(s)),
                     rect.right - rect.left, rect.bottom - rect.top, s->pitch, s->format);
}

int CreateImage(GraphImage* image) {
  const GraphSetup& setup = image->setup;
  if (CreateMemImg(&image->memimg, image->width, image->height, -1, 0,
                   setup.bits == 16 ? kMemImg16 : kMemImg32, setup.palette, setup.alpha, 1,
                   nullptr) != 0)
    return LogWrite("メモリイメージの作成に失敗しました\n");
  MemImgStorage* s = image->memimg.storage;
  const uint32_t t = image->transparent_color;
  // Palette images get their key with their palette; the others compare whole pixels, as the
  // transfers write them (spare bits set).
  s->color_key = s->palette_flag ? 0xFFFFFFFFu : ColorToPixel(s->format, t >> 16 & 255, t >> 8 & 255, t & 255, 255);
  return 0;
}

void ReleaseImage(GraphImage* image) { ReleaseMemImg(&image->memimg); }

int AttachGraph(GraphEntry* entry) {
  MakeMemImgView(&entry->view, &entry->image->memimg, entry->x, entry->y, entry->width, entry->height);
  return IsMemImgValid(&entry->view) ? 0 : -1;
}

void DetachGraph(GraphEntry* entry) {
  if (g_soft.target == &entry->view) g_soft.target = &g_soft.screen;
  ReleaseMemImg(&entry->view);
}

int Transfer(GraphEntry* entry, StandardImage* image, StandardImage* alpha, const PixelRect& rect,
             int dst_x, int dst_y) {
  if (ExpandBlockCompressed(image) != 0 || (alpha && ExpandBlockCompressed(alpha) != 0) ||
      !image->pixels || (alpha && !alpha->pixels))
    return LogWrite("標準イメージ用のメモリ確保に失敗しました\n");
  MEMIMG* view = &entry->view;
  MemImgStorage* s = view->storage;
  const bool palette_copy = s->palette_flag && image->format.pixel_bytes == 1;
  if (palette_copy) TakePalette(s, image->format, entry->image->transparent_color);
  ColorFormat layout;
  LayoutWithPalette(s, &layout);
  const int result = TransferPixels(
      view->pixels, s->pitch, &layout, image->pixels, image->pitch, &image->format,
      alpha ? alpha->pixels : nullptr, alpha ? alpha->pitch : 0, alpha ? &alpha->format : nullptr,
      dst_x, dst_y, rect,
      {.use_transparent_color = 1, .transparent_color = entry->image->transparent_color});
  if (palette_copy && result >= 0) s->palette_entries_used = std::max(s->palette_entries_used, result + 1);
  // Pixels copied as they are keep whatever their spare byte held; the color key compares whole
  // pixels, so 32-bit pixels without alpha get theirs set as every conversion sets it. The
  // conversions from 24-bit pixels set it already.
  if (s->format_type == kMemImg32 && !s->alpha_flag && !s->palette_flag && image->format.pixel_bytes != 3) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(memimg::PixelAt(view, dst_x, dst_y + y, 4));
      for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
    }
  }
  s->run_table_valid = 0;
  s->premultiplied_valid = 0;
  return 0;
}

int Paint(GraphEntry* entry, int r, int g, int b, int a) {
  ColorFormat layout;
  LayoutWithPalette(entry->view.storage, &layout);
  FillMemImgRaw(&entry->view, nullptr, ColorToPixel(&layout, r, g, b, a));
  return 0;
}

int SetTarget(GraphEntry* graph) {
  g_soft.target = graph ? &graph->view : &g_soft.screen;
  return 0;
}

int ClearTarget() {
  if (!g_soft.target) return -1;
  FillMemImgRaw(g_soft.target, nullptr, BackgroundPixel(g_soft.target));
  return 0;
}

int CopyTarget(const PixelRect& rect, GraphEntry* graph) {
  MEMIMG* src = g_soft.target;
  if (!src || rect.left < 0 || rect.top < 0 || rect.right > src->width || rect.bottom > src->height)
    return -1;
  ColorFormat from, to;
  LayoutWithPalette(src->storage, &from);
  LayoutWithPalette(graph->view.storage, &to);
  TransferPixels(graph->view.pixels, graph->view.storage->pitch, &to, src->pixels, src->storage->pitch,
                 &from, nullptr, 0, nullptr, 0, 0, rect,
                 {.use_transparent_color = 1, .transparent_color = graph->image->transparent_color});
  graph->view.storage->run_table_valid = 0;
  graph->view.storage->premultiplied_valid = 0;
  return 0;
}

int DrawStretched(GraphEntry* entry, int x1, int y1, int x2, int y2, int trans) {
  const MemImgRect rect{x1, y1, x2, y2};
  if (trans) RefreshRuns(&entry->view);
  MemImgStretch(g_soft.target, &entry->view, &rect, trans, Mask());
  return 0;
}

int DrawAt(GraphEntry* entry, int x, int y, int trans) {
  if (trans) RefreshRuns(&entry->view);
  MemImgBlit(g_soft.target, &entry->view, x, y, trans, Mask());
  return 0;
}

int DrawQuad(GraphEntry* entry, const float c[8], int trans) {
  const float w = static_cast<float>(entry->width), h = static_cast<float>(entry->height);
  const MemImgVertex top_left{c[0], c[1], 0, 0}, top_right{c[2], c[3], w, 0};
  const MemImgVertex bottom_right{c[4], c[5], w, h}, bottom_left{c[6], c[7], 0, h};
  const MemImgVertex first[3] = {top_left, top_right, bottom_left};
  const MemImgVertex second[3] = {bottom_left, bottom_right, top_right};
  MemImgTriangle(g_soft.target, &entry->view, first, trans, Mask());
  MemImgTriangle(g_soft.target, &entry->view, second, trans, Mask());
  return 0;
}

int FillRect(int x1, int y1, int x2, int y2, uint32_t color) {
  const MemImgRect rect{x1, y1, x2, y2};
  MemImgBox(g_soft.target, &rect, ToViewColor(color, g_soft.target));
  return 0;
}

// Four lines that meet without overlapping, so that a blended outline is blended once at its
// corners too: the top and bottom rows whole, the columns between them.
int OutlineRect(int x1, int y1, int x2, int y2, uint32_t color) {
  const int left = std::min(x1, x2), right = std::max(x1, x2) - 1;
  const int top = std::min(y1, y2), bottom = std::max(y1, y2) - 1;
  if (right < left || bottom < top) return 0;
  const uint32_t c = ToViewColor(color, g_soft.target);
  const int p = g_draw_state.blend_param;
  MemImgLine lines[4];
  int n = 0;
  lines[n++] = {left, top, right, top, c, p};
  if (bottom > top) lines[n++] = {left, bottom, right, bottom, c, p};
  if (bottom - top >= 2) {
    lines[n++] = {left, top + 1, left, bottom - 1, c, p};
    if (right > left) lines[n++] = {right, top + 1, right, bottom - 1, c, p};
  }
  MemImgLines(g_soft.target, lines, n);
  return 0;
}

void DrawStateChanged() {}

// The mask graph's red channel as an 8-bit single-channel image of the graph's size.
int SetBlendMask(GraphEntry* mask) {
  ReleaseMemImg(&g_soft.mask);
  if (!mask) return 0;
  const MEMIMG* v = &mask->view;
  const MemImgStorage* s = v->storage;
  if (CreateMemImg(&g_soft.mask, v->width, v->height, -1, 0, kMemImgGray8, 0, 0, 0, nullptr) != 0)
    return LogWrite("ブレンド画像用メモリイメージの作成に失敗しました\n");
  ColorFormat layout;
  LayoutWithPalette(s, &layout);
  const int bytes = MemImgPixelBytes(s);
  for (int y = 0; y < v->height; ++y) {
    const uint8_t* src = memimg::PixelAt(v, 0, y, bytes);
    uint8_t* dst = memimg::PixelAt(&g_soft.mask, 0, y, 1);
    for (int x = 0; x < v->width; ++x) {
      uint32_t value = ReadPixelValue(src + static_cast<ptrdiff_t>(x) * bytes, bytes);
      if (s->palette_flag) {
        const PaletteEntry& e = layout.palette[value];
        dst[x] = e.red;
        continue;
      }
      int r;
      PixelToColor(s->format, value, &r, nullptr, nullptr, nullptr);
      dst[x] = static_cast<uint8_t>(r);
    }
  }
  return 0;
}

void ImageTarget(int* width, int* height, int* family) {
  MEMIMG* target = g_soft.target;
  const bool drawable = target && memimg::IsDrawableTarget(target);
  *width = drawable ? target->width : 0;
  *height = drawable ? target->height : 0;
  *family = drawable ? target->storage->format_type : kMemImg32;
}

// The picture's alpha is its coverage: drawn with transparency, without the blend mask.
int DrawImage(MEMIMG* image, int x, int y) {
  if (!g_soft.target) return -1;
  MemImgBlit(g_soft.target, image, x, y, 1, nullptr);
  return 0;
}

const RenderDevice kSoftwareDevice{
    .name = "software",
    .hardware = 0,
    .max_texture_size = 0,
    .square_only = 0,
    .blend_op = 1,
    .release = Release,
    .start_screen = StartScreen,
    .present = Present,
    .save_screen = SaveScreen,
    .create_image = CreateImage,
    .release_image = ReleaseImage,
    .attach_graph = AttachGraph,
    .detach_graph = DetachGraph,
    .transfer = Transfer,
    .paint = Paint,
    .set_target = SetTarget,
    .clear_target = ClearTarget,
    .copy_target = CopyTarget,
    .draw_stretched = DrawStretched,
    .draw_at = DrawAt,
    .draw_quad = DrawQuad,
    .fill_rect = FillRect,
    .outline_rect = OutlineRect,
    .draw_state_changed = DrawStateChanged,
    .set_blend_mask = SetBlendMask,
    .image_target = ImageTarget,
    .draw_image = DrawImage,
    .keep_frame = nullptr,  // the screen lives in memory: every frame survives presentation
};

}  // namespace

const RenderDevice* SoftwareRenderDevice() { return &kSoftwareDevice; }

MEMIMG* SoftwareScreen() {
  return g_render_device == &kSoftwareDevice && IsMemImgValid(&g_soft.screen) ? &g_soft.screen : nullptr;
}

}  // namespace temlo
