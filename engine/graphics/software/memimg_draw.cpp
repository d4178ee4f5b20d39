// Setup shared by the MEMIMG drawing routines: blend state, clipping, loop selection, palette
// expansion and mask weights.
#include "engine/graphics/software/memimg_draw.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/draw_state.h"

namespace temlo::memimg {
namespace {

uint32_t ScaleChannel(uint32_t c, uint8_t bright) { return c * bright / 255; }

// A palette entry with the bright color applied (channel * bright / 255).
uint32_t BrightEntry(uint32_t e, int family, const BlendSetup& b) {
  if (!b.bright) return e;
  if (family == kMemImg16)
    return ScaleChannel((e >> 11) & 31, b.r) << 11 | ScaleChannel((e >> 5) & 63, b.g) << 5 |
           ScaleChannel(e & 31, b.b);
  return (e & 0xFF000000u) | ScaleChannel((e >> 16) & 0xFF, b.r) << 16 |
         ScaleChannel((e >> 8) & 0xFF, b.g) << 8 | ScaleChannel(e & 0xFF, b.b);
}

bool SourceFits(const MEMIMG* target, const MEMIMG* source) {
  return IsDrawableTarget(target) && IsMemImgValid(source) &&
         source->storage->format_type == target->storage->format_type;
}

void FillPalette(PaletteBuffer* out, const MemImgStorage* s, int family, bool key,
                 const BlendSetup& blend) {
  for (int i = 0; i < 256; ++i) {
    uint32_t e = family == kMemImg16 ? static_cast<const uint16_t*>(s->palette)[i]
                                     : static_cast<const uint32_t*>(s->palette)[i];
    e = BrightEntry(e, family, blend);
    if (key) {
      const bool hit = static_cast<uint32_t>(i) == s->color_key;
      if (family == kMemImg16)
        e = (e & 0xFFFF) | (hit ? 0 : 0xFF0000u);
      else
        e = (e & 0xFFFFFF) | (hit ? 0 : 0xFF000000u);
    }
    out->entries[i] = e;
  }
}

int PickWeight(bool alpha, bool mask, int weight) {
  if (alpha) return mask ? kWeightAlphaMask : kWeightAlpha;
  if (mask) return kWeightMask;
  return weight == 255 ? kWeightFull : kWeightConst;
}

}  // namespace

bool PrepareSourceJob(SourceJob* job, PaletteBuffer* palette, const MEMIMG* target,
                      const MEMIMG* source, int trans, const MEMIMG* mask, const BlendSetup& blend,
                      bool runs) {
  if (!SourceFits(target, source) || (mask && !MaskFits(mask, source))) return false;
  const MemImgStorage* s = source->storage;
  job->family = s->format_type;
  job->src_bytes = MemImgPixelBytes(s);
  job->dst_bytes = job->family == kMemImg16 ? 2 : 4;
  job->palette = s->palette_flag != 0;
  job->mask = mask != nullptr;
  job->mask_weights = g_draw_state.mask_weights;
  job->consts.key = s->color_key;
  job->consts.weight = static_cast<uint16_t>(blend.weight);
  job->consts.bright_r = blend.r;
  job->consts.bright_g = blend.g;
  job->consts.bright_b = blend.b;

  // A key that no pixel of this size can hold makes nothing transparent.
  const uint32_t key_limit = job->src_bytes == 1 ? 0xFF : job->src_bytes == 2 ? 0xFFFF : 0xFFFFFFFFu;
  // Alpha is transparency: without trans an alpha source draws every pixel as it is, its alpha
  // unused, as the hardware device draws it.
  bool alpha = s->alpha_flag != 0 && (trans || runs);
  // The run path takes transparency from the runs: alpha for alpha sources, the key otherwise.
  bool key = (trans || runs) && s->color_key <= key_limit && !(runs && alpha);
  bool bright = blend.bright;
  // The layout is that of the stored pixels, whether their alpha is used or not.
  int layout = job->family == kMemImg32 ? kSrc8888 : s->alpha_flag ? kSrc565A : kSrc565;
  if (job->palette) {
    FillPalette(palette, s, job->family, key, blend);
    job->expand_palette = palette->entries;
    bright = false;
    alpha = key;  // the key travels as alpha 0 in the expanded pixels
    key = false;
    job->expanded_bytes = alpha || job->family == kMemImg32 ? 4 : 2;
    layout = job->family == kMemImg32 ? kSrc8888 : alpha ? kSrc565A : kSrc565;
  }
  int weight = PickWeight(alpha, job->mask, blend.weight);
  // The full-weight copies of 32-bit pixels take the source's top byte along: an unused alpha
  // goes through the weighted loop instead, whose weight 255 gives the same colors with the
  // target's spare byte set.
  if (s->alpha_flag && !alpha && layout == kSrc8888 && weight == kWeightFull) weight = kWeightConst;
  job->span = GetSpan(layout, weight, blend.mode_index, bright, key);
  job->opaque_span = job->palette ? job->span
                                  : GetSpan(layout, PickWeight(false, job->mask, blend.weight),
                                            blend.mode_index, bright, false);
  return job->span && job->opaque_span;
}

void DrawChunk(const SourceJob& job, SpanFn span, uint8_t* dst, const uint8_t* src,
               const uint8_t* mask_values, int n) {
  alignas(64) uint8_t expanded[kChunk * 4];
  alignas(64) uint8_t weights[kChunk];
  if (job.palette) {
    if (job.expanded_bytes == 4) {
      auto* out = reinterpret_cast<uint32_t*>(expanded);
      for (int i = 0; i < n; ++i) out[i] = job.expand_palette[src[i]];
    } else {
      auto* out = reinterpret_cast<uint16_t*>(expanded);
      for (int i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(job.expand_palette[src[i]]);
    }
    src = expanded;
  }
  if (job.mask)
    for (int i = 0; i < n; ++i) weights[i] = job.mask_weights[mask_values[i]];
  span(dst, src, weights, n, &job.consts);
}

void DrawRow(const SourceJob& job, SpanFn span, uint8_t* dst, const uint8_t* src,
             const uint8_t* mask_values, int n) {
  if (!job.palette && !job.mask) {
    span(dst, src, nullptr, n, &job.consts);
    return;
  }
  for (int x = 0; x < n; x += kChunk) {
    const int m = std::min(kChunk, n - x);
    DrawChunk(job, span, dst + static_cast<ptrdiff_t>(x) * job.dst_bytes,
              src + static_cast<ptrdiff_t>(x) * job.src_bytes, mask_values ? mask_values + x : nullptr, m);
  }
}

}  // namespace temlo::memimg
