// A plain reference of the software renderer's per-pixel rules, written for the tests in the most
// direct way (one pixel and one channel at a time), and the helpers the drawing tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/graphics/draw_state.h"
#include "engine/graphics/software/memimg.h"
#include "engine/graphics/software/memimg_kernels.h"

namespace temlo::test {

inline uint32_t GetRaw(const MEMIMG& v, int x, int y) {
  const int bytes = MemImgPixelBytes(v.storage);
  uint32_t p = 0;
  std::memcpy(&p, v.pixels + y * v.storage->pitch + x * bytes, bytes);
  return p;
}

inline void SetRaw(MEMIMG& v, int x, int y, uint32_t p) {
  const int bytes = MemImgPixelBytes(v.storage);
  std::memcpy(v.pixels + y * v.storage->pitch + x * bytes, &p, bytes);
}

// The drawing state a reference draw uses.
struct RefState {
  int mode = 0, param = 0;
  int bright[3] = {255, 255, 255};  // r, g, b
  const uint8_t* mask_weights = nullptr;
};

inline int ChannelMax(int family, int c) { return family == kMemImg32 ? 255 : c == 1 ? 63 : 31; }

inline void Split(uint32_t p, int family, int out[3]) {
  if (family == kMemImg32) {
    out[0] = (p >> 16) & 0xFF, out[1] = (p >> 8) & 0xFF, out[2] = p & 0xFF;
  } else {
    out[0] = (p >> 11) & 31, out[1] = (p >> 5) & 63, out[2] = p & 31;
  }
}

inline uint32_t Join(const int c[3], int family) {
  if (family == kMemImg32) return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
  return uint32_t(c[0]) << 11 | uint32_t(c[1]) << 5 | uint32_t(c[2]);
}

// One channel. weighted: the pixel has an alpha or mask weight (modes 0 and 4 then blend).
inline int CombineChannel(int mode, int d, int s, int w, int max, bool weighted) {
  switch (mode) {
    case 0: return weighted ? d + (s - d) * w / 255 : s;
    case 1: return d + (s - d) * w / 255;
    case 2: return std::min(d + s * w / 255, max);
    case 3: return std::max(d - s * w / 255, 0);
    case 4: return weighted ? d - (d - d * s / max) * w / 255 : d * s / max;
    case 10: return d + ((max - s) - d) * w / 255;
    case 11: return d - (d - d * s / max) * w / 255;
  }
  return d;  // the other modes draw nothing
}

// 0..255 as a factor out of 256, with 255 meaning all of it.
inline int Factor(int v) { return v == 255 ? 256 : v; }

// The target pixel after drawing one source color (already through the palette) on it.
// alpha < 0: no alpha; mask_value < 0: no mask. Only r, g, b of 32-bit pixels are compared.
inline uint32_t RefPixel(const RefState& st, int family, uint32_t dst, uint32_t color, int alpha,
                         int mask_value) {
  int d[3], s[3];
  Split(dst, family, d);
  Split(color, family, s);
  for (int c = 0; c < 3; ++c) s[c] = s[c] * st.bright[c] / 255;
  int w = (st.mode == 0 || st.mode == 4) ? 255 : st.param;
  if (alpha >= 0) w = w * Factor(alpha) >> 8;
  if (mask_value >= 0) w = w * Factor(st.mask_weights[mask_value]) >> 8;
  const bool weighted = alpha >= 0 || mask_value >= 0;
  for (int c = 0; c < 3; ++c) d[c] = CombineChannel(st.mode, d[c], s[c], w, ChannelMax(family, c), weighted);
  return Join(d, family);
}

inline uint32_t ColorBits(int family) { return family == kMemImg32 ? 0xFFFFFFu : 0xFFFFu; }

// Every instruction-set level the processor runs, to run a test body under each.
inline std::vector<int> SimdLevels() {
  std::vector<int> levels;
  for (int l = memimg::kSimdSse2; l <= memimg::BestSimdLevel(); ++l) levels.push_back(l);
  return levels;
}

struct SimdLevelScope {
  explicit SimdLevelScope(int level) { memimg::SetSimdLevel(level); }
  ~SimdLevelScope() { memimg::SetSimdLevel(memimg::BestSimdLevel()); }
};

inline void ApplyState(const RefState& st) {
  ResetDrawState(1 << 20, 1 << 20);
  g_draw_state.blend_mode = st.mode;
  g_draw_state.blend_param = st.param;
  g_draw_state.bright_r = static_cast<uint8_t>(st.bright[0]);
  g_draw_state.bright_g = static_cast<uint8_t>(st.bright[1]);
  g_draw_state.bright_b = static_cast<uint8_t>(st.bright[2]);
}

struct OwnedImage {
  MEMIMG view{};
  OwnedImage() = default;
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage() { ReleaseMemImg(&view); }
};

}  // namespace temlo::test
