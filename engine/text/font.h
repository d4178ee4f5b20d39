// Fonts, inside view: font handles and their entries, the default font and its settings, and the
// glyph cache every font owns. The public operations are in temlo.h ("Text").
//
// A font renders each character once with the platform rasteriser and keeps the image in its
// cache, a ring of square cells found through a table indexed by the character's 16-bit key
// (first byte + 256 * second byte). When every cell is taken the oldest is reused. The cache is a
// bitmap in memory for the software renderer (a column of cells, one cell wide) or, with the
// hardware renderer, a texture filled column by column.
//
// Files, from the bottom: font_entry.h (the entry and the settings), glyph_layout.cpp (cell and
// cache sizes, edge masks), glyph_texture.cpp (the texture cache), glyph_cache.cpp (cutting
// strings into characters, rendering glyphs into cells, edges), font.cpp (handles, creation and
// deletion, the default font, start-up and shutdown of the font system, rebuilds), text_draw.cpp
// (drawing strings).
#pragma once

#include <cstdint>

#include "engine/text/font_entry.h"
#include "engine/text/glyph_cache.h"

namespace temlo {

FontEntry* GetFontEntry(int font);
// CreateFontToHandle, optionally at a requested handle (its slot and check): used by the
// rebuilds so that handles stay valid. requested = -1 takes the lowest free slot.
int CreateFontAt(const char* face, int size, int thickness, int type, int char_set_index,
                 int edge_size, int italic, int requested);
// The character-set index that -1 stands for: 2 under a Korean system code page, else 1.
int DefaultCharSetIndex();
// Start-up and shutdown of the font system, with graphics start-up and shutdown. Ending a font
// system that is not running does nothing.
int InitFontSystem();
int EndFontSystem();
// Deletes and re-creates every font at its slot and check (after the render device was made
// anew): handles, spacing and deletion flags stay.
int RebuildAllFonts();

// The same for a string (cut with the font's rule); -1 for a bad handle or no memory.
int CacheStringGlyphs(int font, const char* text, int length);

}  // namespace temlo
