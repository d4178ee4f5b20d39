// Pixels into MEMIMGs through the pixel converter: copies between MEMIMGs of any layouts, and
// rectangles of decoded images loaded into a MEMIMG (with its palette, run table and premultiplied
// plane brought up to date).
#include <algorithm>
#include <cstring>

#include "engine/graphics/software/memimg.h"
#include "engine/image/pixel_io.h"
#include "engine/image/pixel_transfer.h"

namespace temlo {
namespace {

// The storage's layout with its palette in the record, as the converter reads palettes there: the
// family's entries read as 32-bit values (R5G6B5 or X8R8G8B8).
void StorageFormat(const MemImgStorage* s, ColorFormat* out) {
  *out = *s->format;
  if (!s->palette_flag) return;
  for (int i = 0; i < 256; ++i) {
    const uint32_t e = s->format_type == kMemImg16 ? static_cast<const uint16_t*>(s->palette)[i]
                                                   : static_cast<const uint32_t*>(s->palette)[i];
    std::memcpy(&out->palette[i], &e, 4);
  }
}

// An 8-bit single-channel image takes each pixel's red, as 0..255. (The converter would take an
// 8-bit destination for a palette and match colors to it.)
void LoadRed8(const StandardImage* image, MEMIMG* view, int sx, int sy, int width, int height, int x,
              int y) {
  const ColorFormat& f = image->format;
  for (int row = 0; row < height; ++row) {
    const unsigned char* in = image->pixels + static_cast<ptrdiff_t>(sy + row) * image->pitch +
                              static_cast<ptrdiff_t>(sx) * f.pixel_bytes;
    uint8_t* out = view->pixels + static_cast<ptrdiff_t>(y + row) * view->storage->pitch + x;
    for (int i = 0; i < width; ++i, in += f.pixel_bytes) {
      const uint32_t v = ReadPixelValue(in, f.pixel_bytes);
      int red = 0;
      if (f.pixel_bytes == 1)
        red = f.palette[v].red;
      else
        PixelToColor(&f, v, &red, nullptr, nullptr, nullptr);
      out[i] = static_cast<uint8_t>(red);
    }
  }
}

bool Inside(int x, int y, int w, int h, int width, int height) {
  return x >= 0 && y >= 0 && w > 0 && h > 0 && w <= width - x && h <= height - y;
}

}  // namespace

void CopyMemImgConverted(MEMIMG* target, const MEMIMG* source, const MemImgRect* rect, int x,
                         int y) {
  if (!IsMemImgValid(target) || !IsMemImgValid(source)) return;
  // The converter does not clip: the rectangle is cut to the source, then to the target, moving
  // the other side along.
  int64_t left = 0, top = 0, right = source->width, bottom = source->height;
  if (rect) {
    left = std::max<int64_t>(left, rect->left);
    top = std::max<int64_t>(top, rect->top);
    right = std::min<int64_t>(right, rect->right);
    bottom = std::min<int64_t>(bottom, rect->bottom);
  }
  int64_t dx = int64_t{x} + (left - (rect ? rect->left : 0));
  int64_t dy = int64_t{y} + (top - (rect ? rect->top : 0));
  if (dx < 0) left -= dx, dx = 0;
  if (dy < 0) top -= dy, dy = 0;
  right = std::min<int64_t>(right, left + (target->width - dx));
  bottom = std::min<int64_t>(bottom, top + (target->height - dy));
  if (left >= right || top >= bottom) return;

  ColorFormat dst_format, src_format;
  StorageFormat(target->storage, &dst_format);
  StorageFormat(source->storage, &src_format);
  const PixelRect r{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                    static_cast<int>(bottom)};
  TransferPixels(target->pixels, target->storage->pitch, &dst_format, source->pixels,
                 source->storage->pitch, &src_format, nullptr, 0, nullptr, static_cast<int>(dx),
                 static_cast<int>(dy), r);
  target->storage->run_table_valid = 0;
  target->storage->premultiplied_valid = 0;
}

int LoadImageIntoMemImg(const StandardImage* image, const StandardImage* alpha, MEMIMG* view, int sx,
                        int sy, int width, int height, int x, int y, int key) {
  if (!image || !image->pixels || image->format.block_format != 0 || !IsMemImgValid(view)) return -1;
  // The converter does not clip: both rectangles must lie inside their images.
  if (!Inside(sx, sy, width, height, image->width, image->height) ||
      !Inside(x, y, width, height, view->width, view->height))
    return -1;
  if (alpha && (!alpha->pixels || !Inside(sx, sy, width, height, alpha->width, alpha->height)))
    return -1;
  MemImgStorage* s = view->storage;
  ColorFormat dst_format;
  StorageFormat(s, &dst_format);
  const PixelRect r{sx, sy, sx + width, sy + height};
  int result;
  if (s->format_type == kMemImgGray8) {
    LoadRed8(image, view, sx, sy, width, height, x, y);
    result = 0;
  } else if (s->format_type == kMemImgGray16) {
    result = TransferPixels(view->pixels, s->pitch, &dst_format, image->pixels, image->pitch,
                            &image->format, nullptr, 0, nullptr, x, y, r,
                            {.black = 1, .alpha_from_red = 1});
  } else {
    // The key is a pixel of the storage's layout; the converter takes a color 0x00RRGGBB.
    uint32_t color = s->color_key & 0xFFFFFF;
    if (s->format_type == kMemImg16 && !s->palette_flag) {
      int cr, cg, cb;
      PixelToColor(s->format, s->color_key & 0xFFFF, &cr, &cg, &cb, nullptr);
      color = static_cast<uint32_t>(cr) << 16 | static_cast<uint32_t>(cg) << 8 | static_cast<uint32_t>(cb);
    }
    result = TransferPixels(view->pixels, s->pitch, &dst_format, image->pixels, image->pitch,
                            &image->format, alpha ? alpha->pixels : nullptr, alpha ? alpha->pitch : 0,
                            alpha ? &alpha->format : nullptr, x, y, r,
                            {.use_transparent_color = key ? 1 : 0, .transparent_color = key ? color : 0});
    if (result >= 0 && s->palette_flag && !alpha) s->palette_entries_used = result + 1;
  }
  if (result < 0) return result;

  if (s->palette_flag && image->format.pixel_bytes == 1) {
    for (int i = 0; i < 256; ++i) {
      const PaletteEntry& e = image->format.palette[i];
      if (s->format_type == kMemImg16)
        static_cast<uint16_t*>(s->palette)[i] =
            static_cast<uint16_t>((e.red >> 3) << 11 | (e.green >> 2) << 5 | e.blue >> 3);
      else
        std::memcpy(static_cast<uint32_t*>(s->palette) + i, &e, 4);
    }
    std::memcpy(s->working_palette, s->palette, s->format_type == kMemImg16 ? 512 : 1024);
  }

  s->premultiplied_valid = 0;
  s->run_table_valid = 0;
  if (width == view->width && height == view->height && s->run_table &&
      (s->format_type == kMemImg16 || s->format_type == kMemImg32)) {
    UpdateMemImgPremultiplied(s);
    UpdateMemImgRunTable(s);
  }
  return 0;
}

}  // namespace temlo
