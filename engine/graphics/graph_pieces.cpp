// Hardware mode: how an image is divided into power-of-two textures, and which parts of them a
// graph draws. Texture memory stays close to the image size: an image narrower than the screen
// fits one texture; a larger one is cut into power-of-two pieces, the last piece enlarged when it
// would be more than three quarters full.
#include <algorithm>

#include "engine/graphics/graph.h"

namespace temlo {

// Returns how many sizes in out cover size pixels along one axis, or kMaxTexturePieces + 1 when
// more pieces would be needed. With max_size 512 and size 1100, the loop gives 512, 512, 64, 8, 8,
// and the last two merge into 16, so four pieces.
int DivideSize(int size, int max_size, int screen_width, bool user_max, bool no_division,
               bool single, int out[kMaxTexturePieces]) {
  if (size <= 8) {
    out[0] = 8;
    return 1;
  }
  if (max_size < 8) max_size = 8;
  // e is max_size halved until it is no more than size or no longer above 8. For example, size 600
  // and max_size 2048 give 512.
  int e = max_size;
  while (e > 8 && e > size) e /= 2;
  // One texture of side e, or 2e when e falls short, if 2e fits max_size. When this case applies,
  // 600 becomes a single 1024.
  if (no_division || single || (!user_max && size < screen_width)) {
    if (2 * e <= max_size) {
      out[0] = e < size ? 2 * e : e;
      return 1;
    }
  }
  int i = 0;
  for (;;) {
    out[i] = e;
    size -= e;
    if (size <= 0) break;
    // A remainder above three quarters of e doubles the current piece instead of adding more. For
    // size 900 and e 512, 388 is left, which is above 384, so out[0] becomes 1024 and one piece is
    // returned.
    if (size > (3 * e) / 4 && e < max_size) {
      out[i] = 2 * e;
      break;
    }
    while (size < e && e > 8) e /= 2;
    if (++i == kMaxTexturePieces) return kMaxTexturePieces + 1;  // more pieces than allowed
  }
  // Only the last two pieces are compared, and equal ones become one piece of twice the size if
  // that stays within max_size.
  if (i > 0 && out[i - 1] == out[i] && 2 * out[i - 1] <= max_size) {
    out[i - 1] *= 2;
    --i;
  }
  return i + 1;
}

int LayOutTexturePieces(int width, int height, const int* widths, int width_count,
                        const int* heights, int height_count, bool square_only,
                        TexturePiece out[kMaxTexturePieces]) {
  // The grid must fit out, otherwise -1 is returned before anything is written.
  if (width_count <= 0 || height_count <= 0 || width_count > kMaxTexturePieces ||
      height_count > kMaxTexturePieces || width_count * height_count > kMaxTexturePieces)
    return -1;
  int count = 0;
  int y = 0;
  for (int row = 0; row < height_count; y += heights[row++]) {
    int x = 0;
    for (int col = 0; col < width_count; x += widths[col++]) {
      TexturePiece& p = out[count++];
      p = TexturePiece{};
      p.x = x;
      p.y = y;
      p.texture_width = widths[col];
      p.texture_height = heights[row];
    }
  }
  // Each non-square piece becomes squares of its shorter side appended to out. A 256 x 64 piece
  // keeps (x, y) as 64 x 64 and adds three more at x + 64, x + 128 and x + 192.
  if (square_only) {
    const int grid = count;
    for (int i = 0; i < grid; ++i) {
      const int w = out[i].texture_width, h = out[i].texture_height;
      if (w == h) continue;
      const int side = std::min(w, h);
      const int extra = std::max(w, h) / side - 1;
      if (count + extra > kMaxTexturePieces) return -1;
      out[i].texture_width = out[i].texture_height = side;
      for (int k = 1; k <= extra; ++k) {
        TexturePiece& p = out[count++];
        p = out[i];
        if (w < h)
          p.y += k * side;
        else
          p.x += k * side;
      }
    }
  }
  // Used sizes clipped to the image; squares that lie wholly outside it are dropped.
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    TexturePiece p = out[i];
    p.used_width = std::min(width - p.x, p.texture_width);
    p.used_height = std::min(height - p.y, p.texture_height);
    if (p.used_width > 0 && p.used_height > 0) out[kept++] = p;
  }
  return kept;
}

// Fills one DrawPiece for each piece that overlaps the rectangle, when out is given, and returns
// the count, so a null out sizes the array. An empty rectangle skips every piece, so width and
// height are positive wherever they divide.
int BuildDrawPieces(const GraphImage* image, int x, int y, int width, int height, DrawPiece* out) {
  int count = 0;
  for (int i = 0; i < image->piece_count; ++i) {
    TexturePiece* p = &image->pieces[i];
    const int x1 = std::max(x, p->x), y1 = std::max(y, p->y);
    const int x2 = std::min(x + width, p->x + p->used_width);
    const int y2 = std::min(y + height, p->y + p->used_height);
    if (x1 >= x2 || y1 >= y2) continue;
    if (out) {
      DrawPiece& d = out[count];
      d.dest_x = x1 - x;
      d.dest_y = y1 - y;
      d.texture_x = x1 - p->x;
      d.texture_y = y1 - p->y;
      d.width = x2 - x1;
      d.height = y2 - y1;
      const float left = static_cast<float>(d.dest_x), right = static_cast<float>(d.dest_x + d.width);
      const float top = static_cast<float>(d.dest_y), bottom = static_cast<float>(d.dest_y + d.height);
      const float tw = static_cast<float>(p->texture_width), th = static_cast<float>(p->texture_height);
      // UVs divide by the full texture size, not the used size. Drawing from x 500 with width 100
      // over a piece at x 512 with a 128-wide texture gives dest_x 12, width 88, and u from 0 to
      // 0.6875.
      const float u1 = d.texture_x / tw, u2 = (d.texture_x + d.width) / tw;
      const float v1 = d.texture_y / th, v2 = (d.texture_y + d.height) / th;
      d.vertices[0] = {left, top, u1, v1};
      d.vertices[1] = {right, top, u2, v1};
      d.vertices[2] = {left, bottom, u1, v2};
      d.vertices[3] = {right, bottom, u2, v2};
      const float gw = static_cast<float>(width), gh = static_cast<float>(height);
      // Marks vertices on or above the line from the rectangle's bottom-left corner to its
      // top-right corner.
      for (int k = 0; k < 4; ++k)
        d.upper_left[k] = d.vertices[k].y <= gh - (gh / gw) * d.vertices[k].x ? 1 : 0;
      d.piece = p;
    }
    ++count;
  }
  return count;
}

}  // namespace temlo
