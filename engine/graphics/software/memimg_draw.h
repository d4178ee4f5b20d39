// What the MEMIMG drawing routines share: the checks that a source, target and mask fit together,
// the clipping rectangle, and the span job that turns source pixels laid out one after the other
// (in the source's own layout) into blended target pixels, chunk by chunk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/graphics/draw_state.h"
#include "engine/graphics/software/memimg.h"
#include "engine/graphics/software/memimg_kernels.h"

namespace temlo::memimg {

// Longest run of pixels the routines prepare on the stack at once.
constexpr int kChunk = 256;

// The blend state of the call: nothing is drawn when PrepareBlend returns false. param is the blend
// parameter to weigh with: the drawing state's, or a line's own.
struct BlendSetup {
  int mode_index;   // loop-table index of the blend mode
  int weight;       // base weight: the parameter, or 255 in modes 0 and 4
  bool bright;      // bright color is not white
  uint8_t r, g, b;  // bright color
};
inline bool PrepareBlend(BlendSetup* b, int param_in) {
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
  b->bright = (b->r & b->g & b->b) != 255;
  return true;
}
inline bool PrepareBlend(BlendSetup* blend) { return PrepareBlend(blend, g_draw_state.blend_param); }

// The target rectangle the routines may write: the draw area intersected with the target.
// Returns false when it is empty.
inline bool ClipArea(const MEMIMG* target, int* x1, int* y1, int* x2, int* y2) {
  const DrawState& st = g_draw_state;
  *x1 = std::max(st.area_x1, 0);
  *y1 = std::max(st.area_y1, 0);
  *x2 = std::min(st.area_x2, target->width);
  *y2 = std::min(st.area_y2, target->height);
  return *x1 < *x2 && *y1 < *y2;
}

// A target the routines draw into: valid, of the 16- or 32-bit family, neither palette nor alpha.
inline bool IsDrawableTarget(const MEMIMG* target) {
  if (!IsMemImgValid(target)) return false;
  const MemImgStorage* s = target->storage;
  return (s->format_type == kMemImg16 || s->format_type == kMemImg32) && !s->palette_flag &&
         !s->alpha_flag;
}

inline uint8_t* PixelAt(const MEMIMG* v, int x, int y, int bytes) {
  return v->pixels + static_cast<ptrdiff_t>(y) * v->storage->pitch + static_cast<ptrdiff_t>(x) * bytes;
}

// Drawing from a source MEMIMG onto a target.
struct SourceJob {
  SpanFn span;            // per-pixel path: the loop; run path: spans holding transparent or
                          // translucent pixels (key or alpha 0 left as it is, alpha weighted)
  SpanFn opaque_span;     // run path: spans of opaque runs only
  SpanConsts consts;
  int family;             // 0: 16-bit, 1: 32-bit
  int src_bytes;          // bytes per pixel in the source buffer
  int dst_bytes;          // bytes per target pixel
  bool palette;           // source pixels are indices, expanded through expand_palette
  int expanded_bytes;     // bytes per expanded palette pixel (2 or 4)
  const uint32_t* expand_palette;
  bool mask;              // mask values are turned into weights through mask_weights
  const uint8_t* mask_weights;
};

// The palette of a palette source for one call: bright already applied, and with a key, alpha 0
// at the key index and 255 elsewhere (so that the alpha loops skip exactly the key's pixels).
struct PaletteBuffer {
  alignas(64) uint32_t entries[256];
};

// Sets the job up. trans asks for the color key on the per-pixel path; runs = true sets it up for
// the run-table path instead, where the runs (key or alpha) decide transparency. Returns false
// when nothing can be drawn (formats that do not fit, an unusable mask).
bool PrepareSourceJob(SourceJob* job, PaletteBuffer* palette, const MEMIMG* target,
                      const MEMIMG* source, int trans, const MEMIMG* mask, const BlendSetup& blend,
                      bool runs);

// Draws n <= kChunk source pixels (source layout; mask values when the job has a mask) onto n
// target pixels with span.
void DrawChunk(const SourceJob& job, SpanFn span, uint8_t* dst, const uint8_t* src,
               const uint8_t* mask_values, int n);

// Draws a whole row of any length, in chunks when the job needs preparation.
void DrawRow(const SourceJob& job, SpanFn span, uint8_t* dst, const uint8_t* src,
             const uint8_t* mask_values, int n);

// A mask fits a source when it is a valid 8-bit single-channel image at least as large.
inline bool MaskFits(const MEMIMG* mask, const MEMIMG* source) {
  return IsMemImgValid(mask) && mask->storage->format_type == kMemImgGray8 &&
         mask->width >= source->width && mask->height >= source->height;
}

}  // namespace temlo::memimg

namespace temlo::memimg {

// A box or line color with the bright color applied (channel * bright >> 8).
uint32_t BrightColor(uint32_t color, int family, const BlendSetup& blend);
// Fills kChunk pixels of the target's layout with one color.
void FillColorRow(uint8_t* row, uint32_t color, int family);

}  // namespace temlo::memimg
