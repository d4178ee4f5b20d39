// Picks the span loops of the best instruction set the processor runs, once, on first use.

#include "engine/graphics/software/memimg_kernels.h"

namespace temlo::memimg {
namespace {

// Detects once, on first use, the best instruction set the processor runs (AVX-512 only when F, BW
// and VL are all present), fills the span table of every level up to it, and makes that level
// active. Each getter indexes the active level's table, so SetSimdLevel redirects all later
// lookups at once. Tables above the best level stay zeroed and are never reached, since the active
// level is clamped to the best.
struct Dispatch {
  SpanTable tables[3];  // one per SimdLevel; filled only for the levels the processor runs
  int best;             // best level the processor runs
  int active;           // level in use
};

Dispatch& GetDispatch() {
  // A function-local static is initialized once, thread-safely, so detection and table filling
  // happen a single time.
  static Dispatch* dispatch = [] {
    static Dispatch d{};
    __builtin_cpu_init();
    d.best = kSimdSse2;
    if (__builtin_cpu_supports("avx2")) d.best = kSimdAvx2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
      d.best = kSimdAvx512;
    FillSpanTableSse2(&d.tables[kSimdSse2]);
    if (d.best >= kSimdAvx2) FillSpanTableAvx2(&d.tables[kSimdAvx2]);
    if (d.best >= kSimdAvx512) FillSpanTableAvx512(&d.tables[kSimdAvx512]);
    d.active = d.best;
    return &d;
  }();
  return *dispatch;
}

}  // namespace

int BestSimdLevel() { return GetDispatch().best; }
int ActiveSimdLevel() { return GetDispatch().active; }

int SetSimdLevel(int level) {
  Dispatch& d = GetDispatch();
  // Clamps into [SSE2, best]: on an AVX2-only processor, 2 gives 1 and -5 gives 0.
  d.active = level < kSimdSse2 ? kSimdSse2 : level > d.best ? d.best : level;
  return d.active;
}

const char* SimdLevelName(int level) {
  switch (level) {
    case kSimdSse2: return "SSE2";
    case kSimdAvx2: return "AVX2";
    case kSimdAvx512: return "AVX-512";
  }
  return "?";
}

SpanFn GetSpan(int layout, int weight, int mode_index, bool bright, bool key) {
  Dispatch& d = GetDispatch();
  // The entry is null for an alpha weight kind with kSrc565, so callers check the result.
  return d.tables[d.active].fn[layout][weight][mode_index][bright ? 1 : 0][key ? 1 : 0];
}

RunRowsFn GetRunRows(int layout, bool alpha, bool full_weight, int mode_index, bool bright) {
  Dispatch& d = GetDispatch();
  return d.tables[d.active].runs[layout][alpha ? 1 : 0][full_weight ? 1 : 0][mode_index][bright ? 1 : 0];
}

RunRowsFn GetAlphaRows8888() {
  Dispatch& d = GetDispatch();
  return d.tables[d.active].alpha_rows_8888;
}

CopyRowsFn GetCopyRows(int pixel_bytes) {
  Dispatch& d = GetDispatch();
  // Any size other than 4 selects the 16-bit entry.
  return d.tables[d.active].copy_rows[pixel_bytes == 4 ? 1 : 0];
}

KeyRowsFn GetKeyRows(int pixel_bytes) {
  Dispatch& d = GetDispatch();
  // Null at the SSE2 level, where the table leaves key_rows empty.
  return d.tables[d.active].key_rows[pixel_bytes == 4 ? 1 : 0];
}

}  // namespace temlo::memimg
