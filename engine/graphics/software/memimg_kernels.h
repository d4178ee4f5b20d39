// The software renderer's inner loops: one span function per combination of source layout,
// weighting, blend mode, bright and color key, generated from templates (memimg_pixel_ops.h) once
// for each instruction set (SSE2 baseline, AVX2, AVX-512) and picked once per call. A span
// combines n source pixels with n target pixels laid out one after the other; the drawing routines
// bring sources that are not laid out so (palette indices, stretched or texture-mapped pixels,
// mask values) into that shape first.
#pragma once

#include <cstdint>

namespace temlo::memimg {

// How source pixels are laid out; the target is R5G6B5 for the first two, X8R8G8B8 for the third.
enum SrcLayout : int {
  kSrc565 = 0,   // 16-bit R5G6B5
  kSrc565A = 1,  // 32-bit: R5G6B5 in the low half, alpha in bits 16..23
  kSrc8888 = 2,  // 32-bit: X8R8G8B8 or A8R8G8B8
  kSrcLayoutCount = 3,
};

// Where the weight of each pixel comes from.
enum WeightKind : int {
  kWeightFull = 0,       // 255 for every pixel: the mode's plain formula
  kWeightConst = 1,      // SpanConsts::weight for every pixel
  kWeightMask = 2,       // SpanConsts::weight times the pixel's mask weight
  kWeightAlpha = 3,      // SpanConsts::weight times the source pixel's alpha
  kWeightAlphaMask = 4,  // both
  kWeightKindCount = 5,
};

// Blend modes that draw, in loop-table order.
constexpr int kModeCount = 7;
// The loop-table index of a blend mode (0..4, 10, 11), or -1 for the modes that draw nothing.
inline int ModeIndex(int mode) {
  if (mode >= 0 && mode <= 4) return mode;
  if (mode == 10) return 5;
  if (mode == 11) return 6;
  return -1;
}

struct SpanConsts {
  uint32_t key;        // source pixel value that leaves the target unchanged (with the key loops)
  uint16_t weight;     // 0..255: the weight of kWeightConst and the base of the per-pixel weights
  uint16_t bright_r;   // 0..255 each: source channels are multiplied by bright / 255
  uint16_t bright_g;
  uint16_t bright_b;
};

// dst: n target pixels; src: n source pixels; weights: n mask weights (0..255) for the mask kinds.
using SpanFn = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int n,
                        const SpanConsts* c);

// A whole source drawn through its run table (memimg.h), whose runs add up to each row's width:
// source and target rows pitch bytes apart, transparent runs stepped over, opaque runs weighted by
// SpanConsts::weight (or 255 for the full-weight loops), translucent runs by their alpha as well.
using RunRowsFn = void (*)(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch,
                           const uint8_t* runs, int width, int height, const SpanConsts* c);

// A rectangle copied unchanged: width pixels (of the size the table entry is for) on each of height
// rows, rows pitch bytes apart.
using CopyRowsFn = void (*)(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, int width,
                            int height);

// The same with a color key: source pixels equal to key leave the target as it is.
using KeyRowsFn = void (*)(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch, int width,
                           int height, uint32_t key);

struct SpanTable {
  // [layout][source has alpha][full weight][mode index][bright not white]
  RunRowsFn runs[kSrcLayoutCount][2][2][kModeCount][2];
  // 32-bit alpha sources drawn whole in blend mode 0 without bright: the same result as the run
  // loop, from the alpha of each vector of pixels (null where the set has no such loop).
  RunRowsFn alpha_rows_8888;
  // [0] 16-bit pixels, [1] 32-bit pixels.
  CopyRowsFn copy_rows[2];
  // [0] 16-bit pixels, [1] 32-bit pixels; with masked stores (AVX-512) the target is only written,
  // with AVX2 it is read and written back; null for SSE2.
  KeyRowsFn key_rows[2];
  // [layout][weight kind][mode index][bright not white][key]; null for a layout without alpha
  // with the alpha kinds.
  SpanFn fn[kSrcLayoutCount][kWeightKindCount][kModeCount][2][2];
};

enum SimdLevel : int { kSimdSse2 = 0, kSimdAvx2 = 1, kSimdAvx512 = 2 };

// The best level this processor runs, and the level in use (the best, unless lowered for tests or
// comparisons). SetSimdLevel clamps to what the processor runs and returns the level set.
int BestSimdLevel();
int ActiveSimdLevel();
int SetSimdLevel(int level);
const char* SimdLevelName(int level);

SpanFn GetSpan(int layout, int weight, int mode_index, bool bright, bool key);
RunRowsFn GetRunRows(int layout, bool alpha, bool full_weight, int mode_index, bool bright);
RunRowsFn GetAlphaRows8888();
CopyRowsFn GetCopyRows(int pixel_bytes);
KeyRowsFn GetKeyRows(int pixel_bytes);

// Run-table bytes, as in memimg.h.
constexpr uint8_t kRunOpaque = 0x40, kRunTranslucent = 0x80, kRunEnd = 0xC0;

void FillSpanTableSse2(SpanTable* table);
void FillSpanTableAvx2(SpanTable* table);
void FillSpanTableAvx512(SpanTable* table);

}  // namespace temlo::memimg
