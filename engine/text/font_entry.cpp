// The engine-wide font settings, and clearing a font's glyph cache.
#include "engine/text/font_entry.h"

#include <cstring>

namespace temlo {

FontSettings g_font_settings;

void ResetGlyphCache(FontEntry* font) {
  std::memset(font->code_table, 0, sizeof font->code_table);
  for (int i = 0; i < kGlyphCellCount; ++i) {
    GlyphCell& cell = font->cells[i];
    cell = GlyphCell{};
    cell.index = i < font->capacity ? i : -1;
    cell.key = -1;
  }
  font->next_cell = 0;
}

}  // namespace temlo
