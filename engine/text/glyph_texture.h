// The texture glyph cache of fonts on the hardware device (glyph_texture.cpp).
#pragma once

#include <cstdint>

#include "engine/text/font_entry.h"

namespace temlo {

// Sets the font up for a texture cache: layout, staging image and textures. 0, or -1 with the
// failure logged (the font then caches in memory only).
int StartGlyphTextureCache(FontEntry* font);
// Makes the textures again, empty (after they were lost), and resets the cache. 0 or -1.
int MakeGlyphTextures(FontEntry* font);
void ReleaseGlyphTextureCache(FontEntry* font);
// Clears the cell's square in the staging image (body and edge halves) to transparent white.
void ClearStagingCell(FontEntry* font, int cell_index);
// Writes a glyph (w x h, its rows glyph_pitch bytes apart: coverage levels 0..16 for anti-aliased
// fonts, 1 bit per pixel from the most significant bit otherwise) into the cell's square of the
// staging image at (edge, edge) from its corner: white texels whose alpha is the body's coverage,
// and on edged fonts the edge plane in the right half, every body pixel spreading into the edge
// mask around it.
void WriteStagingGlyph(FontEntry* font, int cell_index, const uint8_t* glyph, int glyph_pitch, int w,
                       int h, int edge);
// Transfers the cell's square of the staging image into the body texture (and the edge texture).
void UploadGlyphCell(FontEntry* font, const GlyphCell& cell);
// True when the font draws from its textures now (making them again first when they were lost).
bool GlyphTexturesReady(FontEntry* font);
// Where the cell of index `index` lies in the textures: column by column.
void CellOrigin(const FontEntry* font, int index, int* x, int* y);

}  // namespace temlo
