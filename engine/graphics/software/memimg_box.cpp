// MemImgBox: a rectangle of one color combined with the target by the blend mode, the blend
// parameter as weight.
#include <algorithm>

#include "engine/graphics/software/memimg.h"
#include "engine/graphics/software/memimg_draw.h"

namespace temlo {
namespace memimg {

// The color with the bright color applied as channel * bright >> 8 (colors of boxes and lines).
uint32_t BrightColor(uint32_t color, int family, const BlendSetup& b) {
  if (!b.bright) return color;
  if (family == kMemImg16)
    return (((color >> 11) & 31) * b.r >> 8) << 11 | (((color >> 5) & 63) * b.g >> 8) << 5 |
           ((color & 31) * b.b >> 8);
  return (color & 0xFF000000u) | (((color >> 16) & 0xFF) * b.r >> 8) << 16 |
         (((color >> 8) & 0xFF) * b.g >> 8) << 8 | ((color & 0xFF) * b.b >> 8);
}

// A row of kChunk pixels of one color, in the target's layout.
void FillColorRow(uint8_t* row, uint32_t color, int family) {
  if (family == kMemImg16) {
    auto* p = reinterpret_cast<uint16_t*>(row);
    std::fill(p, p + kChunk, static_cast<uint16_t>(color));
  } else {
    auto* p = reinterpret_cast<uint32_t*>(row);
    std::fill(p, p + kChunk, color);
  }
}

}  // namespace memimg

void MemImgBox(MEMIMG* target, const MemImgRect* rect, uint32_t color) {
  memimg::BlendSetup blend;
  if (!memimg::IsDrawableTarget(target) || !memimg::PrepareBlend(&blend)) return;
  int x1, y1, x2, y2;
  if (!memimg::ClipArea(target, &x1, &y1, &x2, &y2)) return;
  if (rect) {
    x1 = std::max(x1, std::min(rect->left, rect->right));
    x2 = std::min(x2, std::max(rect->left, rect->right));
    y1 = std::max(y1, std::min(rect->top, rect->bottom));
    y2 = std::min(y2, std::max(rect->top, rect->bottom));
    if (x1 >= x2 || y1 >= y2) return;
  }
  const int family = target->storage->format_type;
  const int bytes = family == kMemImg16 ? 2 : 4;
  alignas(64) uint8_t colors[memimg::kChunk * 4];
  memimg::FillColorRow(colors, memimg::BrightColor(color, family, blend), family);
  memimg::SpanConsts consts{};
  consts.weight = static_cast<uint16_t>(blend.weight);
  const memimg::SpanFn span = memimg::GetSpan(
      family == kMemImg16 ? memimg::kSrc565 : memimg::kSrc8888,
      blend.weight == 255 ? memimg::kWeightFull : memimg::kWeightConst, blend.mode_index, false, false);
  target->storage->run_table_valid = 0;
  for (int y = y1; y < y2; ++y) {
    uint8_t* row = memimg::PixelAt(target, 0, y, bytes);
    for (int x = x1; x < x2; x += memimg::kChunk)
      span(row + static_cast<ptrdiff_t>(x) * bytes, colors, nullptr, std::min(memimg::kChunk, x2 - x), &consts);
  }
}

}  // namespace temlo
