// MemImgTriangle: a texture-mapped triangle, filled scanline by scanline in fixed point with 18
// fraction bits. A pixel is drawn when its centre lies inside the triangle, left and top edges
// included and right and bottom edges excluded, so that triangles sharing an edge (the two halves
// of a quad) cover every pixel along it exactly once. Each pixel takes the source pixel under its
// centre's (u, v), clamped to the source, and is combined by the same rules as the blit.
#include <algorithm>
#include <cmath>

#include "engine/graphics/software/memimg.h"
#include "engine/graphics/software/memimg_draw.h"

namespace temlo {
namespace {

constexpr int kFracBits = 18;
constexpr int64_t kOne = int64_t{1} << kFracBits;
constexpr int64_t kHalf = kOne / 2;
constexpr double kScale = static_cast<double>(kOne);
// Coordinates beyond this many pixels are refused (the fixed-point products must fit).
constexpr double kCoordLimit = 1 << 28;

int64_t FloorDiv(__int128 a, int64_t b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return static_cast<int64_t>(q);
}

// The first pixel index whose centre is at or after the fixed-point position p.
int64_t FirstCentreAtOrAfter(int64_t p) { return FloorDiv(p - kHalf + kOne - 1, kOne); }

// A fixed-point value from a double, limited so that stepping it across a chunk cannot overflow
// (a nearly flat triangle has enormous gradients; its texels are clamped to the source anyway).
int64_t ToFixed(double v) {
  constexpr double kLimit = static_cast<double>(int64_t{1} << 52);
  return static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

struct Point {
  int64_t x, y;
};

template <typename Pixel, bool kMask>
void GatherTexels(uint8_t* out_bytes, uint8_t* mask_out, const MEMIMG* src, const MEMIMG* mask,
                  int64_t u, int64_t v, int64_t du, int64_t dv, int n) {
  auto* out = reinterpret_cast<Pixel*>(out_bytes);
  const int64_t umax = src->width - 1, vmax = src->height - 1;
  const int pitch = src->storage->pitch;
  for (int i = 0; i < n; ++i, u += du, v += dv) {
    const int64_t tx = std::clamp<int64_t>(u >> kFracBits, 0, umax);
    const int64_t ty = std::clamp<int64_t>(v >> kFracBits, 0, vmax);
    out[i] = reinterpret_cast<const Pixel*>(src->pixels + ty * pitch)[tx];
    if constexpr (kMask) mask_out[i] = mask->pixels[ty * mask->storage->pitch + tx];
  }
}

template <bool kMask>
void Gather(int bytes, uint8_t* out, uint8_t* mask_out, const MEMIMG* src, const MEMIMG* mask,
            int64_t u, int64_t v, int64_t du, int64_t dv, int n) {
  switch (bytes) {
    case 1: GatherTexels<uint8_t, kMask>(out, mask_out, src, mask, u, v, du, dv, n); break;
    case 2: GatherTexels<uint16_t, kMask>(out, mask_out, src, mask, u, v, du, dv, n); break;
    default: GatherTexels<uint32_t, kMask>(out, mask_out, src, mask, u, v, du, dv, n); break;
  }
}

}  // namespace

void MemImgTriangle(MEMIMG* target, const MEMIMG* source, const MemImgVertex points[3], int trans,
                    const MEMIMG* mask) {
  if (!points || !memimg::IsDrawableTarget(target) || !IsMemImgValid(source)) return;
  memimg::BlendSetup blend;
  if (!memimg::PrepareBlend(&blend)) return;
  int ax1, ay1, ax2, ay2;
  if (!memimg::ClipArea(target, &ax1, &ay1, &ax2, &ay2)) return;
  for (int i = 0; i < 3; ++i) {
    const MemImgVertex& p = points[i];
    if (!(std::fabs(p.x) < kCoordLimit && std::fabs(p.y) < kCoordLimit &&
          std::fabs(p.u) < kCoordLimit && std::fabs(p.v) < kCoordLimit))
      return;
  }
  const MemImgVertex& a = points[0];
  const MemImgVertex& b = points[1];
  const MemImgVertex& c = points[2];
  const double det = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                     (static_cast<double>(c.x) - a.x) * (static_cast<double>(b.y) - a.y);
  if (det == 0.0) return;
  memimg::SourceJob job;
  memimg::PaletteBuffer palette;
  if (!memimg::PrepareSourceJob(&job, &palette, target, source, trans, mask, blend, false)) return;

  // Gradients of u and v across x and y.
  const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
  const double dudx = ((b.u - a.u) * cy - (c.u - a.u) * by) / det;
  const double dudy = ((c.u - a.u) * bx - (b.u - a.u) * cx) / det;
  const double dvdx = ((b.v - a.v) * cy - (c.v - a.v) * by) / det;
  const double dvdy = ((c.v - a.v) * bx - (b.v - a.v) * cx) / det;
  const int64_t du = ToFixed(dudx * kScale), dv = ToFixed(dvdx * kScale);

  Point p[3];
  for (int i = 0; i < 3; ++i)
    p[i] = {static_cast<int64_t>(std::floor(static_cast<double>(points[i].x) * kScale)),
            static_cast<int64_t>(std::floor(static_cast<double>(points[i].y) * kScale))};
  // Edges with their upper end first, so that an edge shared by two triangles is computed alike.
  Point top[3], bottom[3];
  int edges = 0;
  for (int i = 0; i < 3; ++i) {
    Point e0 = p[i], e1 = p[(i + 1) % 3];
    if (e0.y == e1.y) continue;
    if (e1.y < e0.y || (e1.y == e0.y && e1.x < e0.x)) std::swap(e0, e1);
    top[edges] = e0;
    bottom[edges] = e1;
    ++edges;
  }
  const int64_t ymin = std::min({p[0].y, p[1].y, p[2].y}), ymax = std::max({p[0].y, p[1].y, p[2].y});
  const int64_t row_first = std::max<int64_t>(FirstCentreAtOrAfter(ymin), ay1);
  const int64_t row_end = std::min<int64_t>(FirstCentreAtOrAfter(ymax), ay2);
  if (row_first >= row_end) return;
  target->storage->run_table_valid = 0;

  alignas(64) uint8_t pixels[memimg::kChunk * 4];
  alignas(64) uint8_t mask_values[memimg::kChunk];
  for (int64_t row = row_first; row < row_end; ++row) {
    const int64_t yc = row * kOne + kHalf;
    int64_t xs[3];
    int found = 0;
    for (int e = 0; e < edges; ++e) {
      if (yc < top[e].y || yc >= bottom[e].y) continue;
      xs[found++] = top[e].x + FloorDiv(static_cast<__int128>(yc - top[e].y) * (bottom[e].x - top[e].x),
                                        bottom[e].y - top[e].y);
    }
    if (found < 2) continue;
    const int64_t xl = std::min(xs[0], xs[1]), xr = std::max(xs[0], xs[1]);
    const int64_t px_first = std::max<int64_t>(FirstCentreAtOrAfter(xl), ax1);
    const int64_t px_end = std::min<int64_t>(FirstCentreAtOrAfter(xr), ax2);
    for (int64_t x0 = px_first; x0 < px_end; x0 += memimg::kChunk) {
      const int n = static_cast<int>(std::min<int64_t>(memimg::kChunk, px_end - x0));
      const double xc = static_cast<double>(x0) + 0.5 - a.x, ycd = static_cast<double>(row) + 0.5 - a.y;
      const int64_t u = ToFixed(std::floor((a.u + dudx * xc + dudy * ycd) * kScale));
      const int64_t v = ToFixed(std::floor((a.v + dvdx * xc + dvdy * ycd) * kScale));
      if (job.mask)
        Gather<true>(job.src_bytes, pixels, mask_values, source, mask, u, v, du, dv, n);
      else
        Gather<false>(job.src_bytes, pixels, mask_values, source, mask, u, v, du, dv, n);
      memimg::DrawChunk(job, job.span, memimg::PixelAt(target, static_cast<int>(x0), static_cast<int>(row), job.dst_bytes),
                        pixels, mask_values, n);
    }
  }
}

}  // namespace temlo
