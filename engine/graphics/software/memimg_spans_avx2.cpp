// The span loops compiled for AVX2.
#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "engine/graphics/software/memimg_kernels.h"

// Everything above is compiled for the baseline; the loops below for the wider set.
#pragma GCC target("avx2")

namespace temlo::memimg {
namespace avx2 {
namespace {
#define TEMLO_MEMIMG_ISA 1
#include "engine/graphics/software/memimg_simd.h"
#include "engine/graphics/software/memimg_pixel_ops.h"
}  // namespace
}  // namespace avx2

void FillSpanTableAvx2(SpanTable* table) { avx2::FillTable(table); }

}  // namespace temlo::memimg
