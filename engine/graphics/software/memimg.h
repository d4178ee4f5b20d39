// MEMIMG: the engine's images in ordinary memory and the software renderer that draws into them.
//
// A MEMIMG is a view record onto a reference-counted MemImgStorage: several views (a graph and the
// graphs derived from it, the screen and its parts) share one pixel buffer. Drawing routines take a
// target view and a source view of the same format family (16-bit R5G6B5 or 32-bit X8R8G8B8) and
// honour the drawing state (draw_state.h): blend mode and parameter, bright color, draw area, blend
// mask. Every call picks its inner loop once, from all its axes, out of a table of loops generated
// from templates for the processor's best instruction set (memimg_kernels.h).
//
// Per pixel and per color channel (5/6/5 bits in the 16-bit family, 8 bits in the 32-bit family),
// with s the source channel (through the palette for palette sources, times bright / 255 when the
// bright color is not white), d the target channel, max the channel maximum and / truncating:
//   weight w = the blend parameter (255 in modes 0 and 4), times alpha' / 256 for sources with
//   alpha drawn with trans, times mask' / 256 when a blend mask is set, where alpha' and mask'
//   are the 0..255 value with 255 counted as 256 (so that an opaque pixel is drawn at full
//   strength);
//   mode 0  d = s; with per-pixel weights d + (s - d) * w / 255
//   mode 1  d + (s - d) * w / 255
//   mode 2  min(d + s * w / 255, max)
//   mode 3  max(d - s * w / 255, 0)
//   mode 4  d * s / max; with per-pixel weights d - (d - d * s / max) * w / 255
//   mode 10 d + ((max - s) - d) * w / 255
//   mode 11 d - (d - d * s / max) * w / 255
// Modes 5 to 9, 12 and above draw nothing. With trans, source pixels equal to the color key (the
// palette index for palette sources) leave the target as it is; without trans the alpha of a
// source is not used. The top byte of a 32-bit target pixel carries no color: blended pixels get
// it set (as conversions set it), so that a color key compared on whole pixels still matches;
// pixels copied unchanged keep the source's.
#pragma once

#include <cstdint>

#include "engine/image/color_format.h"

namespace temlo {

constexpr uint32_t kMemImgMagic = 0x12345678;

// Format types.
enum MemImgType : int {
  kMemImg16 = 0,       // R5G6B5 (with alpha: 32-bit pixels, R5G6B5 low, alpha in bits 16..23)
  kMemImg32 = 1,       // X8R8G8B8 (with alpha: A8R8G8B8)
  kMemImgGray8 = 2,    // one 8-bit channel (blend masks)
  kMemImgGray16 = 3,   // one 16-bit channel
};

// One image's pixels and what is derived from them; freed when its last view is released.
struct MemImgStorage {
  int32_t ref_count;             // number of views on this storage
  int32_t width, height;         // size of the whole image
  int32_t pitch;                 // bytes from one row to the next
  int32_t pitch_shift;           // log2(pitch) when the pitch is a power of two, else -1
  const ColorFormat* format;     // pixel layout (one shared record per layout)
  uint32_t color_key;            // pixel value (palette index for palette images) that is transparent
  int32_t format_type;           // MemImgType
  int32_t palette_flag;          // 1: 8-bit indices into the palette
  int32_t palette_entries_used;  // highest palette index in use + 1
  int32_t alpha_flag;            // 1: pixels carry alpha (never for palette and single-channel types)
  int32_t premultiplied_valid;   // 1 while the premultiplied plane matches the pixels
  int32_t run_table_valid;       // 1 while the run table matches the pixels
  int32_t external_pixels;       // 1: the pixel buffer belongs to the caller
  void* palette;                 // 256 entries (uint16_t R5G6B5 or uint32_t X8R8G8B8), then 1024
  void* working_palette;         // bytes further the working copy
  uint8_t* pixel_buffer;         // pitch * height bytes
  uint8_t* premultiplied;        // alpha images with extra planes: colors times alpha / 256
  uint8_t* run_table;            // (width + 5) * height bytes of transparency runs, or null
  void* pixel_block;             // the allocation holding pixel_buffer, which starts at a multiple
                                 // of 64 bytes in it (whole cache lines for the vector loops)
};

// A view: a rectangle of a storage.
struct MEMIMG {
  uint32_t magic;          // kMemImgMagic while the view is valid
  int32_t width, height;   // size of the view
  uint8_t* pixels;         // first pixel of the view
  uint8_t* alpha_plane;    // the view's first byte in the premultiplied plane, or null
  MemImgStorage* storage;
};

struct MemImgRect {
  int left, top, right, bottom;  // right and bottom exclusive
};

// A triangle corner: target position and source position, in pixels.
struct MemImgVertex {
  float x, y, u, v;
};

struct MemImgLine {
  int x1, y1, x2, y2;  // both end points are drawn
  uint32_t color;      // pixel value in the target's layout
  int param;           // blend parameter of this line
};

// Run-table bytes: kind in bits 6-7, run length - 1 in bits 0-5; kMemImgRunEnd ends a row.
enum : uint8_t {
  kMemImgRunTransparent = 0x00,
  kMemImgRunOpaque = 0x40,
  kMemImgRunTranslucent = 0x80,
  kMemImgRunEnd = 0xC0,
};

// --- Renderer tables -----------------------------------------------------------------------------
// Built once at graphics start-up. mul[k][n] = n * k / 255; signed_mul[p][x + 255] = p * x / 255;
// mix6[a][n][k] = (n * a + k * (63 - a)) / 63. The drawing loops compute the same products
// arithmetically (exactly, without division); the tables serve code that works on single values.
struct MemImgTables {
  uint32_t (*mul)[256];
  int32_t (*signed_mul)[511];
  uint8_t (*mix6)[64][64];
  int screen_bits;  // 16 or 32: the family CreateScreenMemImg picks for type -1
};
extern MemImgTables g_memimg_tables;

// Builds the tables (0, or -1 when they cannot be allocated) and records the screen's depth.
int InitMemImgRenderer(int screen_bits);
void EndMemImgRenderer();

// --- Storage and views ---------------------------------------------------------------------------
// step: pitch in bytes, -1 for automatic (row bytes rounded up to 16). extra = 1 also allocates the
// premultiplied plane (alpha images) and the run table (all types but 2). pixels, when not null, is
// the pixel buffer (not freed). Returns 0, or -1 when the view is already valid, a size is not
// positive, the step is smaller than a row, or an allocation fails (nothing is kept then).
int CreateMemImg(MEMIMG* view, int width, int height, int step, uint32_t key, int type, int palette,
                 int alpha, int extra, void* pixels);
// Automatic pitch, key 0, no palette, no alpha, no extra planes; type -1 picks the screen's family.
int CreateScreenMemImg(MEMIMG* view, int width, int height, int type);
// The view shows (x, y, width, height) of the parent; nothing happens when that rectangle does not
// lie inside the parent or the parent is invalid.
void MakeMemImgView(MEMIMG* view, const MEMIMG* parent, int x, int y, int width, int height);
// Lowers the storage's count (freeing it at 0) and invalidates the view; no effect on invalid views.
void ReleaseMemImg(MEMIMG* view);
inline bool IsMemImgValid(const MEMIMG* view) { return view && view->magic == kMemImgMagic; }
int MemImgPixelBytes(const MemImgStorage* storage);

// Writes the raw pixel value into rect intersected with the view (the whole view for null): no
// blending, no draw area.
void FillMemImgRaw(MEMIMG* view, const MemImgRect* rect, uint32_t pixel);

// Copies rect of source (null: all of it) to (x, y) of target, converting between their layouts;
// the rectangle is clipped to both images.
void CopyMemImgConverted(MEMIMG* target, const MEMIMG* source, const MemImgRect* rect, int x, int y);

// Converts the rectangle (sx, sy, width, height) of image (with alpha, when given, as the source of
// alpha) into the view at (x, y): single-channel types take the image's red as their value (block
// data must be expanded first); with
// key = 1 pixels of the storage's color key become transparent in alpha images. A palette image
// takes the image's palette. When the rectangle covers the whole view, the run table and the
// premultiplied plane are rebuilt. Returns 0, -1 when a rectangle does not lie inside its image,
// or the converter's negative result.
int LoadImageIntoMemImg(const StandardImage* image, const StandardImage* alpha, MEMIMG* view, int sx,
                        int sy, int width, int height, int x, int y, int key);

// Rebuilds the run table (rows of runs of at most 64 pixels, each row ended by kMemImgRunEnd) and,
// for alpha images, the premultiplied plane from the pixels, and marks them valid. Does nothing for
// storages without a run table or of the single-channel types.
void UpdateMemImgRunTable(MemImgStorage* storage);
void UpdateMemImgPremultiplied(MemImgStorage* storage);

// --- Drawing -------------------------------------------------------------------------------------
// Each routine clips against the draw area and the target, and draws nothing when the formats do
// not fit (different families, a palette or alpha target, a mask that is not an 8-bit single
// channel image at least as large as the source). mask may be null.
void MemImgBlit(MEMIMG* target, const MEMIMG* source, int x, int y, int trans, const MEMIMG* mask);
// rect: destination corners; x2 < x1 mirrors horizontally, y2 < y1 vertically.
void MemImgStretch(MEMIMG* target, const MEMIMG* source, const MemImgRect* rect, int trans,
                   const MEMIMG* mask);
void MemImgTriangle(MEMIMG* target, const MEMIMG* source, const MemImgVertex points[3], int trans,
                    const MEMIMG* mask);
// rect null: the whole target. color: a pixel value in the target's layout.
void MemImgBox(MEMIMG* target, const MemImgRect* rect, uint32_t color);
void MemImgLines(MEMIMG* target, const MemImgLine* lines, int count);

}  // namespace temlo
