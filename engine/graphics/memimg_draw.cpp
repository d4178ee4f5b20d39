// Setup shared by the MEMIMG drawing routines: blend state, clipping, loop selection, palette
// expansion and mask weights.
#include "engine/graphics/memimg_draw.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/draw_state.h"

namespace temlo::memimg {
namespace {

// c is at most 255 here, so the product stays within 65025 and the result is at most c.
uint32_t ScaleChannel(uint32_t c, uint8_t bright) { return c * bright / 255; }

// A palette entry with the bright color applied (channel * bright / 255).
uint32_t BrightEntry(uint32_t e, int family, const BlendSetup& b) {
  if (!b.bright) return e;
  // 16-bit entries scale each 5-6-5 field in place, while 32-bit entries keep their top byte.
  if (family == kMemImg16)
    return ScaleChannel((e >> 11) & 31, b.r) << 11 | ScaleChannel((e >> 5) & 63, b.g) << 5 |
           ScaleChannel(e & 31, b.b);
  return (e & 0xFF000000u) | ScaleChannel((e >> 16) & 0xFF, b.r) << 16 |
         ScaleChannel((e >> 8) & 0xFF, b.g) << 8 | ScaleChannel(e & 0xFF, b.b);
}

bool SourceFits(const MEMIMG* target, const MEMIMG* source) {
  // The source must share the drawable target's format family, because a job's pixel sizes and
  // loop are chosen from the source alone.
  return IsDrawableTarget(target) && IsMemImgValid(source) &&
         source->storage->format_type == target->storage->format_type;
}

// Fills what all source jobs share; the caller picks the loop.
void FillCommon(SourceJob* job, const MEMIMG* source, const MEMIMG* mask, const BlendSetup& blend) {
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
}

// The palette expanded for this call: bright applied, and with a key, alpha 0 at the key index and
// 255 elsewhere (so that the alpha loops skip exactly the key's pixels).
void FillPalette(SourceJob* job, const MemImgStorage* s, bool key, const BlendSetup& blend) {
  for (int i = 0; i < 256; ++i) {
    uint32_t e = job->family == kMemImg16 ? static_cast<const uint16_t*>(s->palette)[i]
                                          : static_cast<const uint32_t*>(s->palette)[i];
    e = BrightEntry(e, job->family, blend);
    if (key) {
      // Key pixels get alpha 0 and every other index gets 255. For the 16-bit family the alpha
      // goes in bits 16..23, where the 565A layout keeps it; for the 32-bit family it goes in the
      // top byte.
      const bool hit = static_cast<uint32_t>(i) == s->color_key;
      if (job->family == kMemImg16)
        e = (e & 0xFFFF) | (hit ? 0 : 0xFF0000u);
      else
        e = (e & 0xFFFFFF) | (hit ? 0 : 0xFF000000u);
    }
    job->expand_palette[i] = e;
  }
}

// Alpha and mask combine into one kind, and without either a weight of 255 takes the full-strength
// kind.
int PickWeight(bool alpha, bool mask, int weight) {
  if (alpha) return mask ? kWeightAlphaMask : kWeightAlpha;
  if (mask) return kWeightMask;
  return weight == 255 ? kWeightFull : kWeightConst;
}

}  // namespace

// Fills b from the draw state and returns false for an empty area, an unknown mode or a zero
// weight. param is clamped to 0..255 and replaced by 255 for kBlendNone and kBlendMultiply.
bool PrepareBlend(BlendSetup* b, int param_in) {
  const DrawState& st = g_draw_state;
  if (st.area_empty) return false;
  b->mode_index = ModeIndex(st.blend_mode);
  if (b->mode_index < 0) return false;
  const int param = std::clamp(param_in, 0, 255);
  b->weight = (st.blend_mode == kBlendNone || st.blend_mode == kBlendMultiply) ? 255 : param;
  if (b->weight == 0) return false;  // every formula leaves the target as it is
  b->r = st.bright_r;
  b->g = st.bright_g;
  b->b = st.bright_b;
  // Bright is on when any channel is below 255: 255, 128 and 255 AND to 128.
  b->bright = (b->r & b->g & b->b) != 255;
  return true;
}

// Clips the draw area to the target and returns false when nothing is left.
bool ClipArea(const MEMIMG* target, int* x1, int* y1, int* x2, int* y2) {
  const DrawState& st = g_draw_state;
  *x1 = std::max(st.area_x1, 0);
  *y1 = std::max(st.area_y1, 0);
  *x2 = std::min(st.area_x2, target->width);
  *y2 = std::min(st.area_y2, target->height);
  return *x1 < *x2 && *y1 < *y2;
}

bool IsDrawableTarget(const MEMIMG* target) {
  if (!IsMemImgValid(target)) return false;
  const MemImgStorage* s = target->storage;
  return (s->format_type == kMemImg16 || s->format_type == kMemImg32) && !s->palette_flag &&
         !s->alpha_flag;
}

bool MaskFits(const MEMIMG* mask, const MEMIMG* source) {
  return IsMemImgValid(mask) && mask->storage->format_type == kMemImgGray8 &&
         mask->width >= source->width && mask->height >= source->height;
}

bool PrepareSourceJob(SourceJob* job, const MEMIMG* target, const MEMIMG* source, int trans,
                      const MEMIMG* mask, const BlendSetup& blend) {
  if (!SourceFits(target, source) || (mask && !MaskFits(mask, source))) return false;
  FillCommon(job, source, mask, blend);
  const MemImgStorage* s = source->storage;
  // A key that no pixel of this size can hold makes nothing transparent.
  const uint32_t key_limit = job->src_bytes == 1 ? 0xFF : job->src_bytes == 2 ? 0xFFFF : 0xFFFFFFFFu;
  // A 2-byte source whose key is above 0xFFFF draws without a key.
  const bool key = trans && s->color_key <= key_limit;
  int layout;
  bool alpha = s->alpha_flag != 0;
  bool span_key = key;
  bool bright = blend.bright;
  // The palette is expanded with bright and key baked in, so the span sees neither and reads the
  // key as alpha. A key or the 32-bit family needs 4-byte pixels, and a keyed 16-bit palette uses
  // the 565A layout.
  if (job->palette) {
    FillPalette(job, s, key, blend);
    bright = false;
    alpha = key;  // the key travels as alpha 0 in the expanded pixels
    span_key = false;
    job->expanded_bytes = key || job->family == kMemImg32 ? 4 : 2;
    layout = job->family == kMemImg32 ? kSrc8888 : key ? kSrc565A : kSrc565;
  } else {
    layout = job->family == kMemImg32 ? kSrc8888 : alpha ? kSrc565A : kSrc565;
  }
  // GetSpan gives null for combinations without a loop, such as alpha on the 565 layout, and the
  // job is then refused.
  job->span = GetSpan(layout, PickWeight(alpha, job->mask, blend.weight), blend.mode_index, bright,
                      span_key);
  return job->span != nullptr;
}

// Prepares two keyless jobs over one source. opaque weighs without alpha; translucent uses the
// alpha weight when the source has alpha and otherwise stays identical to opaque. Both need a
// loop.
bool PrepareRunJobs(SourceJob* opaque, SourceJob* translucent, const MEMIMG* target,
                    const MEMIMG* source, const MEMIMG* mask, const BlendSetup& blend) {
  if (!SourceFits(target, source) || (mask && !MaskFits(mask, source))) return false;
  const MemImgStorage* s = source->storage;
  FillCommon(opaque, source, mask, blend);
  int layout = s->format_type == kMemImg32 ? kSrc8888 : s->alpha_flag ? kSrc565A : kSrc565;
  bool bright = blend.bright;
  if (opaque->palette) {
    FillPalette(opaque, s, false, blend);
    bright = false;
    opaque->expanded_bytes = opaque->family == kMemImg32 ? 4 : 2;
  }
  opaque->span = GetSpan(layout, PickWeight(false, opaque->mask, blend.weight), blend.mode_index,
                         bright, false);
  *translucent = *opaque;
  if (s->alpha_flag)
    translucent->span = GetSpan(layout, PickWeight(true, opaque->mask, blend.weight),
                                blend.mode_index, bright, false);
  return opaque->span != nullptr && translucent->span != nullptr;
}

void DrawChunk(const SourceJob& job, uint8_t* dst, const uint8_t* src, const uint8_t* mask_values,
               int n) {
  // n must not exceed kChunk. Indexes expand into these stack buffers at up to 4 bytes a pixel,
  // and mask values map through mask_weights into weights.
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
  job.span(dst, src, weights, n, &job.consts);
}

void DrawRow(const SourceJob& job, uint8_t* dst, const uint8_t* src, const uint8_t* mask_values,
             int n) {
  // Without a palette or mask the whole row goes to the span unweighted. Otherwise it is cut into
  // chunks, so 2 * kChunk + 5 pixels make three calls, the last with 5 pixels.
  if (!job.palette && !job.mask) {
    job.span(dst, src, nullptr, n, &job.consts);
    return;
  }
  for (int x = 0; x < n; x += kChunk) {
    const int m = std::min(kChunk, n - x);
    // Source and target advance by their own pixel sizes, which is one byte per palette index.
    DrawChunk(job, dst + static_cast<ptrdiff_t>(x) * job.dst_bytes,
              src + static_cast<ptrdiff_t>(x) * job.src_bytes, mask_values ? mask_values + x : nullptr, m);
  }
}

}  // namespace temlo::memimg
