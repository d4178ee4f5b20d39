// MemImgLines: lines of one color each, clipped to the draw area (end points moved along the line),
// then stepped from end point to end point (both drawn) and combined with the target by the blend
// mode, the line's own parameter as weight.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/graphics/draw_state.h"
#include "engine/graphics/software/memimg.h"
#include "engine/graphics/software/memimg_draw.h"

namespace temlo {
namespace {

// Cuts the segment to [xmin, xmax] x [ymin, ymax] (inclusive); false when nothing is left.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double xmin, double ymin,
                 double xmax, double ymax) {
  const double dx = x2 - x1, dy = y2 - y1;
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - xmin, xmax - x1, y1 - ymin, ymax - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const double ox = x1, oy = y1;
  x1 = ox + t0 * dx;
  y1 = oy + t0 * dy;
  x2 = ox + t1 * dx;
  y2 = oy + t1 * dy;
  return true;
}

}  // namespace

void MemImgLines(MEMIMG* target, const MemImgLine* lines, int count) {
  memimg::BlendSetup blend;
  if (!lines || count <= 0 || !memimg::IsDrawableTarget(target) || !memimg::PrepareBlend(&blend, 255))
    return;
  int ax1, ay1, ax2, ay2;
  if (!memimg::ClipArea(target, &ax1, &ay1, &ax2, &ay2)) return;
  const int family = target->storage->format_type;
  const int bytes = family == kMemImg16 ? 2 : 4;
  target->storage->run_table_valid = 0;

  alignas(64) uint8_t colors[memimg::kChunk * 4];
  alignas(64) uint8_t pixels[memimg::kChunk * 4];
  uint8_t* where[memimg::kChunk];
  for (int li = 0; li < count; ++li) {
    const MemImgLine& line = lines[li];
    if (!memimg::PrepareBlend(&blend, line.param)) continue;
    const int weight = blend.weight;
    double fx1 = line.x1, fy1 = line.y1, fx2 = line.x2, fy2 = line.y2;
    if (!ClipSegment(fx1, fy1, fx2, fy2, ax1, ay1, ax2 - 1, ay2 - 1)) continue;
    const int x1 = std::clamp(static_cast<int>(fx1), ax1, ax2 - 1);
    const int y1 = std::clamp(static_cast<int>(fy1), ay1, ay2 - 1);
    const int x2 = std::clamp(static_cast<int>(fx2), ax1, ax2 - 1);
    const int y2 = std::clamp(static_cast<int>(fy2), ay1, ay2 - 1);

    memimg::FillColorRow(colors, memimg::BrightColor(line.color, family, blend), family);
    memimg::SpanConsts consts{};
    consts.weight = static_cast<uint16_t>(weight);
    const memimg::SpanFn span = memimg::GetSpan(
        family == kMemImg16 ? memimg::kSrc565 : memimg::kSrc8888,
        weight == 255 ? memimg::kWeightFull : memimg::kWeightConst, blend.mode_index, false, false);

    // Bresenham from (x1, y1) to (x2, y2); every point lies in the clipped box, so inside the area.
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy, x = x1, y = y1;
    bool done = false;
    while (!done) {
      int n = 0;
      while (n < memimg::kChunk) {
        where[n] = memimg::PixelAt(target, x, y, bytes);
        std::memcpy(pixels + n * bytes, where[n], static_cast<size_t>(bytes));
        ++n;
        if (x == x2 && y == y2) {
          done = true;
          break;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
      }
      span(pixels, colors, nullptr, n, &consts);
      for (int i = 0; i < n; ++i) std::memcpy(where[i], pixels + i * bytes, static_cast<size_t>(bytes));
    }
  }
}

}  // namespace temlo
