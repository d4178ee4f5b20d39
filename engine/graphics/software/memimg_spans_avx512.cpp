// The span loops compiled for AVX-512 (F, BW, VL).
#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "engine/graphics/software/memimg_kernels.h"

// Everything above is compiled for the baseline; the loops below for the wider set.
#pragma GCC target("avx512f,avx512bw,avx512vl")
// GCC 12 takes the undefined upper halves inside some AVX-512 intrinsics for uninitialised values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace temlo::memimg {
namespace avx512 {
namespace {
#define TEMLO_MEMIMG_ISA 2
#include "engine/graphics/software/memimg_simd.h"
#include "engine/graphics/software/memimg_pixel_ops.h"
}  // namespace
}  // namespace avx512

void FillSpanTableAvx512(SpanTable* table) { avx512::FillTable(table); }

}  // namespace temlo::memimg
