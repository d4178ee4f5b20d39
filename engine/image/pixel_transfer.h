// Pixel transfer: copying a rectangle of pixels between two buffers of any two ColorFormats, and
// the image-level copies built on it.
//
// TransferPixels tries, in this order, and the first that applies does the whole transfer:
//   1. palette remap (remap_palette, both palette formats, palettes differ): each index becomes
//      the nearest entry of the destination palette;
//   2. palette destination: colors matched to the nearest entry, or indices copied as they are
//      (the result is then the largest index copied);
//   3. same layout: bytes copied (mirror reverses rows, skip_transparent leaves pixels of the
//      key value unwritten);
//   4. fixed shortcuts for frequent pairs (24-bit to 5-6-5, 5-6-5 to XRGB, palette to 16/32 bits,
//      24-bit to ARGB with a transparent color...), without alpha image, dither, black,
//      alpha_from_red, mirror or skipping;
//   5. the general per-pixel rule: raw channels, alpha from the source, an alpha image, a
//      transparent color or the red channel, exact widening, black, dithering (1 ordered 4 x 4,
//      2 running remainder), spare bits set; for sources whose channels are whole bytes (24-bit,
//      32-bit with or without alpha) into 2- or 4-byte pixels, without dithering, black,
//      alpha_from_red, mirror or skipping, the same rule is done through per-channel tables.
#pragma once

#include <cstdint>

#include "engine/image/color_format.h"

namespace temlo {

// Right and bottom are exclusive.
struct PixelRect {
  int left, top, right, bottom;
};

// What a transfer does besides converting, by name (the positional form below takes the same
// values in this order).
struct TransferOptions {
  int mirror = 0;                 // each row reversed
  int use_transparent_color = 0;  // pixels of transparent_color get alpha 0 (destinations with alpha)
  uint32_t transparent_color = 0; // 0x00RRGGBB; with skip_transparent, the source value left out
  int dither = 0;                 // 1 ordered 4 x 4, 2 running remainder
  int black = 0;                  // every color written black (alpha kept)
  int alpha_from_red = 0;         // the alpha taken from the source's red channel
  int skip_transparent = 0;       // pixels of the key value left unwritten
  int remap_palette = 0;          // palette to palette through the nearest entries
};

// Copies src_rect of src to (dst_x, dst_y) of dst, converting. `alpha` (optional) is an image
// whose pixel at the source position supplies the alpha when the source has none. There is no
// clipping: both rectangles must lie inside their buffers. Returns -1 when the rectangle is empty,
// the largest index for a palette index copy, else 0.
int TransferPixels(void* dst, int dst_pitch, const ColorFormat* dst_format, const void* src,
                   int src_pitch, const ColorFormat* src_format, const void* alpha,
                   int alpha_pitch, const ColorFormat* alpha_format, int dst_x, int dst_y,
                   const PixelRect& src_rect, int mirror = 0, int use_transparent_color = 0,
                   uint32_t transparent_color = 0, int dither = 0, int black = 0,
                   int alpha_from_red = 0, int skip_transparent = 0, int remap_palette = 0);
// The same with the options by name: TransferPixels(..., rect, {.use_transparent_color = 1, ...}).
int TransferPixels(void* dst, int dst_pitch, const ColorFormat* dst_format, const void* src,
                   int src_pitch, const ColorFormat* src_format, const void* alpha,
                   int alpha_pitch, const ColorFormat* alpha_format, int dst_x, int dst_y,
                   const PixelRect& src_rect, const TransferOptions& options);

// Copies a width x height rectangle from (src_x, src_y) of src to (dst_x, dst_y) of dst,
// converting, clipped against both images. Block data is expanded first. Returns 0 (also when
// nothing is left after clipping), -1 when block data cannot be expanded.
int CopyImageRect(StandardImage* dst, StandardImage* src, int dst_x, int dst_y, int width,
                  int height, int src_x, int src_y);

// Scales the source rectangle onto the destination rectangle (nearest pixel, or with `smooth` a
// mix of the four pixels around each step position; beyond the rectangle's right and bottom edge
// the edge pixel is used). Both rectangles must be non-empty and inside their images, else -1.
int ScaleImageRect(StandardImage* src, int src_left, int src_top, int src_right, int src_bottom,
                   StandardImage* dst, int dst_left, int dst_top, int dst_right, int dst_bottom,
                   int smooth);

// A device-independent bitmap description: the 40-byte header and a 256-entry color table.
struct DibHeader {
  uint32_t size;          // 40
  int32_t width;
  int32_t height;         // negative: rows run from the top
  uint16_t planes;        // 1
  uint16_t bit_count;     // 8 or 24
  uint32_t compression;   // 0
  uint32_t size_image;    // bytes of pixel rows
  int32_t x_pixels_per_meter, y_pixels_per_meter;
  uint32_t colors_used, colors_important;
};
static_assert(sizeof(DibHeader) == 40, "bitmap header layout");

struct DibInfo {
  DibHeader header;
  PaletteEntry colors[256];
};

// Describes `image` as an 8-bit (palette images, unless force_true_color) or 24-bit
// blue-green-red top-down bitmap. When the image's rows can be used as they are and force_copy is
// 0, *bits points into the image and the result is 0; otherwise *bits is a new engine-allocated
// block (the caller frees it) and the result is 1. -1 when an allocation fails.
int MakeDIBFromImage(StandardImage* image, DibInfo* info, void** bits, int force_copy,
                     int force_true_color);

}  // namespace temlo
