// A font's entry in the font handle table, with its glyph cache, and the engine-wide font
// settings: the records every piece of the text folder works on.
#pragma once

#include <cstdint>

#include "engine/core/handle_table.h"
#include "engine/graphics/software/memimg.h"
#include "engine/image/color_format.h"
#include "engine/platform/font_rasterizer.h"

namespace temlo {

constexpr int kMaxFonts = 40;            // slots of the font handle table
constexpr int kGlyphCellCount = 2025;    // cells in every entry; capacity of them are used
constexpr int kMaxCacheCapacity = 2024;  // most characters one cache holds
constexpr int kCodeTableSize = 65536;    // one entry per 16-bit character key
constexpr int kFaceNameSize = 256;       // face name buffers, terminator included

// Font type bits.
constexpr int kFontEdge = 1;       // an outline of edge-size pixels drawn in a second colour
constexpr int kFontAntialias = 2;  // 17-level coverage instead of 1 bit

// Character keys of the two spaces, which take a cell but have no pixels.
constexpr int kKeySpace = 0x20;
constexpr int kKeyWideSpace = 0x81 | (0x40 << 8);

struct GlyphCell {
  uint16_t in_use;   // 1 while a character lives in the cell
  int16_t x_offset;  // image's left edge from the pen position
  int16_t y_offset;  // image's top edge from the cell top of the line
  int16_t advance;   // how far the pen moves (edge included)
  int index;         // position in the cache, fixed at reset; -1 for the cell past the capacity
  int16_t width;     // image size (edge included); 0 x 0 for nothing to draw
  int16_t height;
  int32_t key;       // the character key whose code-table entry points here, -1 for none
};

struct FontEntry : HandleEntry {
  GlyphCell cells[kGlyphCellCount];
  int capacity;   // cells in use, at most kMaxCacheCapacity
  int next_cell;  // ring index of the cell filled next
  // Per character key: 0 when not cached, else its cell's index + 1.
  uint16_t code_table[kCodeTableSize];

  char face[kFaceNameSize];  // as given (Windows-932); empty when none was given
  int size;                  // pixel height passed to the rasteriser
  int thickness;             // weight / 100
  int cell_height;           // character height (+ 2 * edge when edged), rounded up to even
  int italic;
  int spacing;               // extra pixels added to every advance
  int cell_size;             // side of the square cell
  platform::RasterFont* raster;
  int ascent;                // baseline from the cell top, for the glyphs' y offsets
  int type;                  // kFontEdge | kFontAntialias
  int char_set_index;        // 0, 1 or 2
  int edge_size;

  // Cache in a texture (hardware renderer).
  int use_texture;
  int texture_width, texture_height;
  int cells_per_column;       // texture height / cell size
  int body_graph, edge_graph; // GraphHandles, -1 for none
  int texture_pending;        // 1 while the texture is still to be made
  ColorFormat texture_format;
  uint16_t* staging;          // the whole texture (twice as wide when edged: edge on the right)
  int staging_width, staging_height, staging_pitch;

  // Cache in memory (software renderer): one cell wide, capacity cells tall; 1 bit per pixel for
  // type 0 (a Gray8 image whose width is the row's bytes), 8 bits for the others.
  MEMIMG bitmap;
  int bitmap_bits;
  int bitmap_pitch;  // (bits * cell size + 7) / 8
};

// Settings of the default font and of fonts made from now on (engine-wide; may be set before
// start-up).
struct FontSettings {
  char face[kFaceNameSize] = "";  // default font's face (Windows-932), empty for the fixed one
  int size = 16;
  int thickness = 6;
  int type = 0;
  int char_set_index = 1;
  int edge_size = 1;
  int italic = 0;
  int spacing = 0;
  int default_font = -1;  // the default font's handle, -1 when none
  int cache_size = 0;     // characters per cache for fonts made from now on; 0 automatic
};
extern FontSettings g_font_settings;

// Clears the glyph cache: the code table and every cell; numbers the cells; next cell = 0.
void ResetGlyphCache(FontEntry* font);

}  // namespace temlo
