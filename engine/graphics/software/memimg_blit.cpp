// MemImgBlit: a source MEMIMG drawn unscaled at (x, y). Sources with a valid run table that are
// drawn whole with transparency go through their runs (transparent runs are skipped, opaque runs
// drawn at full strength, translucent runs weighted by their alpha); everything else pixel by pixel.
// Plain sources copied unchanged, keyed or not, have loops of their own for both paths.
#include <algorithm>

#include "engine/graphics/software/memimg.h"
#include "engine/graphics/software/memimg_draw.h"

namespace temlo {

using memimg::BlendSetup;
using memimg::SourceJob;

namespace {

// Transparent runs at least this long are stepped over; shorter ones are drawn through together
// with their neighbours, where the loop leaves their pixels as they are (key or alpha 0). One call
// per stretch of visible pixels costs far less than one per run.
constexpr int kSkipRun = 16;

// Keyed rows up to this many bytes are compared with the key a vector at a time even where the
// target must be read back (no masked stores) and runs could be used: measured faster for 32 x 32
// sprites, slower for full-screen pictures.
constexpr int kKeyRowsBeatRunsBytes = 256;

void BlitRuns(const SourceJob& job, uint8_t* dst, int dst_pitch, const MEMIMG* source,
              const uint8_t* mask, int mask_pitch) {
  const MemImgStorage* s = source->storage;
  const uint8_t* runs = s->run_table;
  const int width = source->width;
  const int sb = job.src_bytes, db = job.dst_bytes;
  auto skipped = [](uint8_t b) { return (b & 0xC0) == kMemImgRunTransparent && (b & 63) + 1 >= kSkipRun; };
  for (int y = 0; y < source->height; ++y, dst += dst_pitch) {
    const uint8_t* src = source->pixels + static_cast<ptrdiff_t>(y) * s->pitch;
    const uint8_t* mrow = mask ? mask + static_cast<ptrdiff_t>(y) * mask_pitch : nullptr;
    int x = 0;
    for (uint8_t b; (b = *runs++) != kMemImgRunEnd;) {
      if (skipped(b)) {
        x += (b & 63) + 1;
        continue;
      }
      const int start = x;
      bool mixed = (b & 0xC0) != kMemImgRunOpaque;
      x += (b & 63) + 1;
      for (; *runs != kMemImgRunEnd && !skipped(*runs); ++runs) {
        mixed |= (*runs & 0xC0) != kMemImgRunOpaque;
        x += (*runs & 63) + 1;
      }
      // The table is built from these pixels, but a span never reaches past the row.
      const int end = std::min(x, width);
      if (end > start)
        memimg::DrawRow(job, mixed ? job.span : job.opaque_span, dst + static_cast<ptrdiff_t>(start) * db,
                        src + static_cast<ptrdiff_t>(start) * sb, mrow ? mrow + start : nullptr, end - start);
    }
  }
}

// Everything but the copies and the common run loops: set up a span job (palette, mask weights)
// and draw row by row or run by run. Kept out of line, with its buffers, so that the frequent small
// blits do not pay for setting up its stack.
[[gnu::noinline]] void BlitPixels(MEMIMG* target, const MEMIMG* source, int trans, const MEMIMG* mask,
                                  const BlendSetup& blend, bool runs, uint8_t* dst, int sx, int sy, int w,
                                  int h) {
  const MemImgStorage* s = source->storage;
  const MemImgStorage* t = target->storage;
  SourceJob job;
  memimg::PaletteBuffer palette;
  if (!memimg::PrepareSourceJob(&job, &palette, target, source, trans, mask, blend, runs)) return;
  const uint8_t* mask_pixels = mask ? mask->pixels : nullptr;
  const int mask_pitch = mask ? mask->storage->pitch : 0;
  if (runs) {
    BlitRuns(job, dst, t->pitch, source, mask_pixels, mask_pitch);
    return;
  }
  const uint8_t* src = memimg::PixelAt(source, sx, sy, job.src_bytes);
  const uint8_t* mrow = mask_pixels ? memimg::PixelAt(mask, sx, sy, 1) : nullptr;
  if (!mask && !job.palette && s->pitch == w * job.src_bytes && t->pitch == w * job.dst_bytes) {
    // Rows that follow one another without a gap in both images are one long row.
    job.span(dst, src, nullptr, w * h, &job.consts);
    return;
  }
  for (int row = 0; row < h; ++row) {
    memimg::DrawRow(job, job.span, dst, src, mrow, w);
    dst += t->pitch;
    src += s->pitch;
    if (mrow) mrow += mask_pitch;
  }
}

}  // namespace

void MemImgBlit(MEMIMG* target, const MEMIMG* source, int x, int y, int trans, const MEMIMG* mask) {
  BlendSetup blend;
  if (!memimg::IsDrawableTarget(target) || !IsMemImgValid(source) || !memimg::PrepareBlend(&blend))
    return;
  const MemImgStorage* s = source->storage;
  if (s->format_type != target->storage->format_type || (mask && !memimg::MaskFits(mask, source)))
    return;
  int ax1, ay1, ax2, ay2;
  if (!memimg::ClipArea(target, &ax1, &ay1, &ax2, &ay2)) return;
  const int64_t dx1 = std::max<int64_t>(x, ax1), dy1 = std::max<int64_t>(y, ay1);
  const int64_t dx2 = std::min<int64_t>(int64_t{x} + source->width, ax2);
  const int64_t dy2 = std::min<int64_t>(int64_t{y} + source->height, ay2);
  if (dx1 >= dx2 || dy1 >= dy2) return;
  const int sx = static_cast<int>(dx1 - x), sy = static_cast<int>(dy1 - y);
  const int w = static_cast<int>(dx2 - dx1), h = static_cast<int>(dy2 - dy1);
  MemImgStorage* t = target->storage;
  t->run_table_valid = 0;
  t->premultiplied_valid = 0;
  const int dst_bytes = t->format_type == kMemImg16 ? 2 : 4;
  uint8_t* dst = memimg::PixelAt(target, static_cast<int>(dx1), static_cast<int>(dy1), dst_bytes);

  // The run path: transparency from the runs, for a source drawn whole that its runs describe.
  const bool runs = trans && w == source->width && h == source->height && s->run_table &&
                    s->run_table_valid && source->pixels == s->pixel_buffer &&
                    source->width == s->width && source->height == s->height;

  // Sources copied unchanged but for their transparent pixels: no weight, bright, mask, palette or
  // alpha. The key transparency of the per-pixel path is that of the runs here (they are built from
  // these pixels by the same comparison), and a key no pixel can hold leaves nothing transparent.
  if (!mask && !s->palette_flag && !s->alpha_flag && blend.mode_index <= 1 && blend.weight == 255 &&
      !blend.bright) {
    const uint8_t* src = memimg::PixelAt(source, sx, sy, dst_bytes);
    const bool key = trans && (dst_bytes == 4 || s->color_key <= 0xFFFF);
    if (!key) {
      memimg::GetCopyRows(dst_bytes)(dst, t->pitch, src, s->pitch, w, h);
      return;
    }
    // Compared with the key a vector at a time, whole or clipped: with masked stores a compare and
    // a store per vector cost less than decoding the runs, even though transparent runs are read as
    // well. Without them the target is read and written back as well, which pays on sprite-sized
    // rows and where there are no runs, but loses to the runs on wide pictures.
    memimg::KeyRowsFn key_rows = memimg::GetKeyRows(dst_bytes);
    if (key_rows && (memimg::ActiveSimdLevel() == memimg::kSimdAvx512 || !runs ||
                     w * dst_bytes <= kKeyRowsBeatRunsBytes)) {
      key_rows(dst, t->pitch, src, s->pitch, w, h, s->color_key);
      return;
    }
  }
  if (runs && !s->palette_flag && !mask) {
    // The common case: its run loop is compiled together with its pixel loops.
    memimg::SpanConsts consts;
    consts.key = s->color_key;
    consts.weight = static_cast<uint16_t>(blend.weight);
    consts.bright_r = blend.r;
    consts.bright_g = blend.g;
    consts.bright_b = blend.b;
    const int layout = t->format_type == kMemImg32 ? memimg::kSrc8888
                       : s->alpha_flag             ? memimg::kSrc565A
                                                   : memimg::kSrc565;
    memimg::RunRowsFn rows = memimg::GetRunRows(layout, s->alpha_flag != 0, blend.weight == 255, blend.mode_index, blend.bright);
    if (layout == memimg::kSrc8888 && s->alpha_flag && blend.mode_index == 0 && !blend.bright &&
        memimg::GetAlphaRows8888())
      rows = memimg::GetAlphaRows8888();
    rows(dst, t->pitch, source->pixels, s->pitch, s->run_table, source->width, source->height, &consts);
    return;
  }

  BlitPixels(target, source, trans, mask, blend, runs, dst, sx, sy, w, h);
}

}  // namespace temlo
