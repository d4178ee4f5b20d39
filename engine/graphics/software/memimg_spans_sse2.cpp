// The span loops compiled for SSE2 baseline.
#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "engine/graphics/software/memimg_kernels.h"

namespace temlo::memimg {
namespace sse2 {
namespace {
#define TEMLO_MEMIMG_ISA 0
#include "engine/graphics/software/memimg_simd.h"
#include "engine/graphics/software/memimg_pixel_ops.h"
}  // namespace
}  // namespace sse2

void FillSpanTableSse2(SpanTable* table) { sse2::FillTable(table); }

}  // namespace temlo::memimg
