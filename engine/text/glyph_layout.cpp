// The geometry of glyph caches: the cell a font's characters fit, the size of a texture cache and
// of a memory cache, and the shape of the edge drawn around each glyph.
#include "engine/text/glyph_layout.h"

#include <algorithm>

namespace temlo {

// Width adds 2 pixels and the edge on both sides, rounded up to a multiple of 8; height adds the
// edges, rounded up to even. Example: max_char_width 13, height 16, edge 2 gives width 24, height
// 20, so 24 is returned.
int ComputeCellSize(const platform::RasterFontMetrics& metrics, int type, int edge_size,
                    int* cell_height) {
  const int edge = (type & kFontEdge) ? edge_size : 0;
  const int width = (metrics.max_char_width + 2 + 2 * edge + 7) / 8 * 8;
  const int height = (metrics.height + 2 * edge + 1) / 2 * 2;
  if (cell_height) *cell_height = height;
  return std::max(width, height);
}

TextureCacheLayout ComputeTextureCacheLayout(int cell_size, int cache_size_setting) {
  TextureCacheLayout layout{512, 512, 0};
  if (cache_size_setting > 0) {
    int root = 0;
    while ((root + 1) * (root + 1) <= cache_size_setting) ++root;
    const int64_t want = int64_t{root + 1} * cell_size;
    int64_t side = 8;
    while (side < want) side <<= 1;
    layout.width = layout.height = static_cast<int>(side);
  } else {
    // Doubles the height while it is the shorter side, otherwise the width, until 10 cells fit.
    while ((layout.width / cell_size) * (layout.height / cell_size) < 10) {
      if (layout.height < layout.width)
        layout.height *= 2;
      else
        layout.width *= 2;
    }
  }
  const int64_t cells = int64_t{layout.width / cell_size} * (layout.height / cell_size);
  layout.capacity = static_cast<int>(std::min<int64_t>(cells, kMaxCacheCapacity));
  return layout;
}

int ComputeMemoryCacheCapacity(int cell_size, int cache_size_setting) {
  int capacity = cache_size_setting > 0
                     ? cache_size_setting
                     : std::max<int>(20, static_cast<int>(0x50000 / (int64_t{cell_size} * cell_size)));
  return std::min(capacity, kMaxCacheCapacity);
}

int EdgeMaskHalfWidth(int n, int dy) {
  const int a = dy < 0 ? -dy : dy;
  switch (n) {
    case 1: return a == 1 ? 0 : 1;
    case 2: return a == 2 ? 1 : 2;
    // Size 3: a single pixel at |dy| 3, the widest row at 0.
    case 3: return a == 3 ? 0 : a == 0 ? 3 : 2;
    case 4: return a == 4 ? 2 : a == 3 ? 3 : 4;
    default: return n;
  }
}

}  // namespace temlo
