// MemImgStretch: a source MEMIMG drawn into a rectangle of another size, in 16.16 fixed-point steps,
// mirrored when the corners are given in reverse. Clipping advances the source positions by the
// clipped amount, so a clipped picture lies exactly where the unclipped one would.
#include <algorithm>
#include <cstring>

#include "engine/graphics/software/memimg.h"
#include "engine/graphics/software/memimg_draw.h"

namespace temlo {

using memimg::kChunk;

namespace {

template <typename Pixel>
void Gather(Pixel* out, const uint8_t* row, const int* cols, int n) {
  const auto* in = reinterpret_cast<const Pixel*>(row);
  for (int i = 0; i < n; ++i) out[i] = in[cols[i]];
}

void GatherPixels(uint8_t* out, const uint8_t* row, const int* cols, int n, int bytes) {
  switch (bytes) {
    case 1: Gather(out, row, cols, n); break;
    case 2: Gather(reinterpret_cast<uint16_t*>(out), row, cols, n); break;
    default: Gather(reinterpret_cast<uint32_t*>(out), row, cols, n); break;
  }
}

}  // namespace

// Draws only the part of the rectangle inside the target's clip area, sampling the source by
// nearest pixel, and returns without drawing on a null rect, an invalid image, an empty rectangle
// or a failed setup.
void MemImgStretch(MEMIMG* target, const MEMIMG* source, const MemImgRect* rect, int trans,
                   const MEMIMG* mask) {
  if (!rect || !memimg::IsDrawableTarget(target) || !IsMemImgValid(source)) return;
  const bool mirror_x = rect->right < rect->left, mirror_y = rect->bottom < rect->top;
  const int64_t x1 = std::min(rect->left, rect->right), x2 = std::max(rect->left, rect->right);
  const int64_t y1 = std::min(rect->top, rect->bottom), y2 = std::max(rect->top, rect->bottom);
  const int64_t dw = x2 - x1, dh = y2 - y1;
  if (dw == 0 || dh == 0) return;
  // An unmirrored rectangle of the source's own size needs no scaling, so the plain blit does the
  // work.
  if (!mirror_x && !mirror_y && dw == source->width && dh == source->height) {
    MemImgBlit(target, source, static_cast<int>(x1), static_cast<int>(y1), trans, mask);
    return;
  }
  memimg::BlendSetup blend;
  if (!memimg::PrepareBlend(&blend)) return;
  int ax1, ay1, ax2, ay2;
  if (!memimg::ClipArea(target, &ax1, &ay1, &ax2, &ay2)) return;
  // Clipping is done in 64 bits before narrowing, so rectangle corners far outside the int range
  // still clip correctly.
  const int cx1 = static_cast<int>(std::max<int64_t>(x1, ax1));
  const int cx2 = static_cast<int>(std::min<int64_t>(x2, ax2));
  const int cy1 = static_cast<int>(std::max<int64_t>(y1, ay1));
  const int cy2 = static_cast<int>(std::min<int64_t>(y2, ay2));
  if (cx1 >= cx2 || cy1 >= cy2) return;
  memimg::SourceJob job;
  memimg::PaletteBuffer palette;
  if (!memimg::PrepareSourceJob(&job, &palette, target, source, trans, mask, blend, false)) return;
  // The target's pixels are about to change, so its cached run table and premultiplied data are
  // marked stale.
  target->storage->run_table_valid = 0;
  target->storage->premultiplied_valid = 0;

  const int sw = source->width, sh = source->height;
  // Source pixels per target pixel in 16.16 fixed point: a 100-pixel source stretched to 200 gives
  // 100 * 65536 / 200 = 32768, half a source pixel per step.
  const int64_t step_x = (int64_t{sw} << 16) / dw, step_y = (int64_t{sh} << 16) / dh;
  const int src_pitch = source->storage->pitch, dst_pitch = target->storage->pitch;
  const int mask_pitch = mask ? mask->storage->pitch : 0;

  int cols[kChunk];
  alignas(64) uint8_t pixels[kChunk * 4];
  alignas(64) uint8_t mask_values[kChunk];
  // The source columns for a chunk are computed once and reused for every row of that chunk.
  for (int c0 = cx1; c0 < cx2; c0 += kChunk) {
    const int n = std::min(kChunk, cx2 - c0);
    for (int i = 0; i < n; ++i) {
      // Measured from x1, not from the clipped edge: with step 32768, offset 5 gives (5 * 32768)
      // >> 16 = 2, and offset below dw keeps sx at most sw - 1.
      const int sx = static_cast<int>(((c0 + i - x1) * step_x) >> 16);
      // Mirroring counts from the right edge: sx 2 of a 100-wide source becomes column 97.
      cols[i] = mirror_x ? sw - 1 - sx : sx;
    }
    // When enlarging, consecutive target rows map to the same source row, so its gathered pixels
    // are reused; -1 never equals a real row.
    int fetched_row = -1;
    uint8_t* dst = memimg::PixelAt(target, c0, cy1, job.dst_bytes);
    for (int y = cy1; y < cy2; ++y, dst += dst_pitch) {
      int sy = static_cast<int>(((y - y1) * step_y) >> 16);
      if (mirror_y) sy = sh - 1 - sy;
      if (sy != fetched_row) {
        GatherPixels(pixels, source->pixels + static_cast<ptrdiff_t>(sy) * src_pitch, cols, n,
                     job.src_bytes);
        if (mask) GatherPixels(mask_values, mask->pixels + static_cast<ptrdiff_t>(sy) * mask_pitch, cols, n, 1);
        fetched_row = sy;
      }
      memimg::DrawChunk(job, job.span, dst, pixels, mask_values, n);
    }
  }
}

}  // namespace temlo
