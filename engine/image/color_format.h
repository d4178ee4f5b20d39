// Pixel layouts (ColorFormat) and in-memory images (StandardImage).
//
// A pixel value is a little-endian unsigned integer of pixel_bytes bytes; a channel's raw value is
// (pixel & mask) >> shift. With pixel_bytes 1 the pixel is an index into the 256-entry palette and
// the channel fields describe palette entries read as 32-bit values (0x00RRGGBB).
#pragma once

#include <cstdint>

namespace temlo {

struct PaletteEntry {
  uint8_t blue, green, red, extra;
};

struct ColorFormat {
  uint16_t bit_depth;    // 8, 16, 24 or 32 (4 or 8 for block-compressed data)
  uint16_t pixel_bytes;  // 1, 2, 3 or 4
  uint8_t red_width, green_width, blue_width, alpha_width;  // alpha_width 0: no alpha
  uint8_t red_shift, green_shift, blue_shift, alpha_shift;
  uint32_t red_mask, green_mask, blue_mask, alpha_mask;
  uint32_t spare_mask;   // pixel bits that belong to no channel
  PaletteEntry palette[256];
  uint8_t spare_shift, spare_width;
  int block_format;      // 0 ordinary pixels; 1..5 DXT1..DXT5 blocks
};

struct StandardImage {
  ColorFormat format;
  int width;
  int height;
  int pitch;               // bytes from one row to the next, top row first
  unsigned char* pixels;   // engine allocator; owned by the image
  int mip_levels;          // levels stored one after another; 0 and 1 mean just the image
};

// Format constructors: each writes the fields of its layout and block_format = 0.
void MakeColorFormat(ColorFormat* format, int bit_depth, uint32_t red_mask, uint32_t green_mask,
                     uint32_t blue_mask, uint32_t alpha_mask);
void FixSpareMask(ColorFormat* format);
void MakePaletteFormat(ColorFormat* format);
void MakeGrayPaletteFormat(ColorFormat* format);
void MakeXRGB8Format(ColorFormat* format);
void MakeARGB8Format(ColorFormat* format);
void MakeRGB24Format(ColorFormat* format);

// Images. Each returns 0, or -1 when the pixels cannot be allocated.
int CreateStandardImage(int width, int height, const ColorFormat* format, StandardImage* image);
int CreateARGB8Image(int width, int height, StandardImage* image);
int CreateXRGB8Image(int width, int height, StandardImage* image);
int ReleaseStandardImage(StandardImage* image);
int ClearImageRect(StandardImage* image, int x, int y, int width, int height);

// Colors and pixels (channels 0..255).
uint32_t ColorToPixel(const ColorFormat* format, int r, int g, int b, int a);
void PixelToColor(const ColorFormat* format, uint32_t pixel, int* r, int* g, int* b, int* a);
int SetImagePixel(StandardImage* image, int x, int y, int r, int g, int b, int a);
int GetImagePixel(StandardImage* image, int x, int y, int* r, int* g, int* b, int* a);
uint32_t GetImagePixelPacked(const StandardImage* image, int x, int y);

// Whole images.
int MirrorImage(StandardImage* image);
int HalveImage(const ColorFormat* format, void* dst, int dst_pitch, const void* src, int src_pitch,
               int width, int height);
int ExpandBlockCompressed(StandardImage* image);

}  // namespace temlo
