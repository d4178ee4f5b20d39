// The geometry of glyph caches: cell size, texture and memory cache sizes, edge masks.
#pragma once

#include "engine/platform/font_rasterizer.h"
#include "engine/text/font_entry.h"

namespace temlo {

// Texture cache size for a cell and a cache-size setting (0 automatic).
struct TextureCacheLayout {
  int width, height, capacity;
};
TextureCacheLayout ComputeTextureCacheLayout(int cell_size, int cache_size_setting);
// Memory cache capacity for a cell and a cache-size setting.
int ComputeMemoryCacheCapacity(int cell_size, int cache_size_setting);
// Cell size from the rasteriser's metrics.
int ComputeCellSize(const platform::RasterFontMetrics& metrics, int type, int edge_size,
                    int* cell_height);
// Half-width of the edge mask of size n in row dy (-n..n): the pixels around a body pixel that
// its edge covers. Size 1 is a cross, sizes 2 to 4 round masks, larger sizes the full square.
int EdgeMaskHalfWidth(int n, int dy);

}  // namespace temlo
