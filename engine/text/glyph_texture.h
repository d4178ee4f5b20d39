// The texture glyph cache of fonts on the hardware device (glyph_texture.cpp).
#pragma once

#include <cstdint>

#include "engine/text/font.h"

namespace temlo {

// Sets the font up for a texture cache: layout, staging image and textures. 0, or -1 with the
// failure logged (the font then caches in memory only).
int StartGlyphTextureCache(FontEntry* font);
// Makes the textures again, empty (after they were lost), and resets the cache. 0 or -1.
int MakeGlyphTextures(FontEntry* font);
void ReleaseGlyphTextureCache(FontEntry* font);
// Copies a cell just rendered into the memory bitmap into the textures.
void UploadGlyphCell(FontEntry* font, const GlyphCell& cell);
// True when the font draws from its textures now (making them again first when they were lost).
bool GlyphTexturesReady(FontEntry* font);
// Draws a string from the textures (see DrawStringToMemImg); returns its advance, or -1.
int DrawStringFromTexture(int x, int y, const char* text, int length, uint32_t color,
                          FontEntry* font, uint32_t edge_color, int vertical);

}  // namespace temlo
