// Copies between whole images built on TransferPixels: clipped copies, scaled copies and the
// bitmap description for the platform's bitmap functions.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/image/pixel_transfer.h"

namespace temlo {

int CopyImageRect(StandardImage* dst, StandardImage* src, int dst_x, int dst_y, int width,
                  int height, int src_x, int src_y) {
  // Block data cannot be read per pixel, so both images are expanded to ARGB8 first; other images
  // return 0 at once.
  if (ExpandBlockCompressed(dst) != 0 || ExpandBlockCompressed(src) != 0) return -1;
  // A negative position on either side shrinks the rectangle and moves the other side with it.
  auto clip_start = [](int& a, int& b, int& size) {
    // For example, dst_x -3, src_x 10 and width 20 become dst_x 0, src_x 13 and width 17.
    if (a < 0) {
      size += a;
      b -= a;
      a = 0;
    }
    if (b < 0) {
      size += b;
      a -= b;
      b = 0;
    }
  };
  clip_start(dst_x, src_x, width);
  clip_start(dst_y, src_y, height);
  // The width is then cut to what fits in both images; a position past either edge leaves it zero
  // or negative.
  width = std::min({width, dst->width - dst_x, src->width - src_x});
  height = std::min({height, dst->height - dst_y, src->height - src_y});
  // A fully clipped rectangle, or an image without pixels, is no error: nothing is copied and 0 is
  // returned.
  if (width <= 0 || height <= 0 || !dst->pixels || !src->pixels) return 0;
  // The source rectangle is given as left, top, right and bottom edges; the destination is given
  // only by its top-left corner.
  TransferPixels(dst->pixels, dst->pitch, &dst->format, src->pixels, src->pitch, &src->format,
                 nullptr, 0, nullptr, dst_x, dst_y,
                 PixelRect{src_x, src_y, src_x + width, src_y + height});
  return 0;
}

int ScaleImageRect(StandardImage* src, int src_left, int src_top, int src_right, int src_bottom,
                   StandardImage* dst, int dst_left, int dst_top, int dst_right, int dst_bottom,
                   int smooth) {
  auto valid = [](const StandardImage* image, int l, int t, int r, int b) {
    // Each rectangle must be non-empty and lie wholly inside its image, because this path does no
    // clipping.
    return l >= 0 && t >= 0 && l < r && t < b && r <= image->width && b <= image->height;
  };
  if (!valid(src, src_left, src_top, src_right, src_bottom) ||
      !valid(dst, dst_left, dst_top, dst_right, dst_bottom))
    return -1;
  const int sw = src_right - src_left, sh = src_bottom - src_top;
  const int dw = dst_right - dst_left, dh = dst_bottom - dst_top;
  // Equal sizes need no resampling, so the copy above does the work, including the block
  // expansion.
  if (sw == dw && sh == dh)
    return CopyImageRect(dst, src, dst_left, dst_top, dw, dh, src_left, src_top);
  if (ExpandBlockCompressed(dst) != 0 || ExpandBlockCompressed(src) != 0) return -1;

  // 16.16 fixed point steps through the source rectangle.
  const int64_t step_x = (static_cast<int64_t>(sw) << 16) / dw;
  // For example, 10 source pixels over 20 give a step of 0x8000, which is half a source pixel. dw
  // and dh are at least 1 after the checks.
  const int64_t step_y = (static_cast<int64_t>(sh) << 16) / dh;
  int64_t fy_pos = static_cast<int64_t>(src_top) << 16;
  for (int y = dst_top; y < dst_bottom; ++y, fy_pos += step_y) {
    int64_t fx_pos = static_cast<int64_t>(src_left) << 16;
    const int sy = static_cast<int>(fy_pos >> 16);
    for (int x = dst_left; x < dst_right; ++x, fx_pos += step_x) {
      // Nearest mode takes the pixel under the integer part of the position.
      const int sx = static_cast<int>(fx_pos >> 16);
      int r, g, b, a;
      if (!smooth) {
        GetImagePixel(src, sx, sy, &r, &g, &b, &a);
        SetImagePixel(dst, x, y, r, g, b, a);
        continue;
      }
      // The four pixels around the step position; the one beyond the rectangle's right or bottom
      // edge is the edge pixel itself, so nothing outside the rectangle bleeds in.
      const uint32_t fx = static_cast<uint32_t>(fx_pos & 0xFFFF);
      const uint32_t fy = static_cast<uint32_t>(fy_pos & 0xFFFF);
      const int sx1 = std::min(sx + 1, src_right - 1), sy1 = std::min(sy + 1, src_bottom - 1);
      // Each weight is below 65536, so four weights times channels of at most 255 fit in 32 bits;
      // shifting the sum by 16 gives the blended channel.
      const uint32_t w[4] = {((0xFFFF - fy) * (0xFFFF - fx)) >> 16, ((0xFFFF - fy) * fx) >> 16,
                             (fy * (0xFFFF - fx)) >> 16, (fy * fx) >> 16};
      const int px[4] = {sx, sx1, sx, sx1}, py[4] = {sy, sy, sy1, sy1};
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        int c[4] = {0, 0, 0, 0};
        GetImagePixel(src, px[i], py[i], &c[0], &c[1], &c[2], &c[3]);
        for (int k = 0; k < 4; ++k) sum[k] += w[i] * static_cast<uint32_t>(c[k]);
      }
      SetImagePixel(dst, x, y, static_cast<int>(sum[0] >> 16), static_cast<int>(sum[1] >> 16),
                    static_cast<int>(sum[2] >> 16), static_cast<int>(sum[3] >> 16));
    }
  }
  return 0;
}

int MakeDIBFromImage(StandardImage* image, DibInfo* info, void** bits, int force_copy,
                     int force_true_color) {
  if (ExpandBlockCompressed(image) != 0) return -1;
  std::memset(info, 0, sizeof *info);
  const bool palette = image->format.pixel_bytes == 1 && !force_true_color;
  // Bitmap rows pad to 4 bytes: width 5 gives 8 as a palette or 16 as 24-bit, which is also
  // CreateStandardImage's pitch for 3-byte pixels.
  const int64_t stride = palette ? (static_cast<int64_t>(image->width) + 3) / 4 * 4
                                 : (static_cast<int64_t>(image->width) * 3 + 3) / 4 * 4;
  const int64_t size = stride * image->height;
  if (size > INT32_MAX) return -1;
  DibHeader& h = info->header;
  h.size = sizeof(DibHeader);
  h.width = image->width;
  h.height = -image->height;  // rows run from the top, as in the image
  h.planes = 1;
  h.bit_count = palette ? 8 : 24;
  h.size_image = static_cast<uint32_t>(size);
  if (palette) {
    h.colors_used = 256;
    std::memcpy(info->colors, image->format.palette, sizeof info->colors);
  }

  ColorFormat bgr{};
  MakeRGB24Format(&bgr);
  const ColorFormat& f = image->format;
  // A palette image is used as it is; a true color image only when it already has
  // MakeRGB24Format's masks.
  const bool same_layout =
      palette || (f.bit_depth == 24 && f.pixel_bytes == 3 && f.red_mask == bgr.red_mask &&
                  f.green_mask == bgr.green_mask && f.blue_mask == bgr.blue_mask);
  // Here the bitmap shares the image's own pixels and 0 is returned, so the caller must not free
  // them apart from the image.
  if (same_layout && image->pitch == stride && !force_copy) {
    *bits = image->pixels;
    return 0;
  }
  // Otherwise a new zeroed block is returned with 1, and its row padding stays zero.
  auto* out = static_cast<unsigned char*>(TEMLO_ALLOC_ZEROED(static_cast<size_t>(size)));
  if (!out) return -1;
  if (image->width > 0 && image->height > 0) {
    const PixelRect all{0, 0, image->width, image->height};
    if (palette) {
      for (int y = 0; y < image->height; ++y)
        std::memcpy(out + y * stride, image->pixels + static_cast<ptrdiff_t>(y) * image->pitch,
                    static_cast<size_t>(image->width));
    } else {
      // Other layouts, and palette images with true color forced, are converted into the 24-bit
      // layout.
      TransferPixels(out, static_cast<int>(stride), &bgr, image->pixels, image->pitch, &f, nullptr,
                     0, nullptr, 0, 0, all);
    }
  }
  *bits = out;
  return 1;
}

}  // namespace temlo
