// A font's glyph cache: strings cut into characters, characters rendered into the ring of cells
// (the memory bitmap, and the texture cache's staging image for fonts that have one). Works on
// font entries, never on handles.
#pragma once

#include <cstdint>

#include "engine/text/font_entry.h"

namespace temlo {

// A string cut into characters: each character's key (first byte + 256 * second byte).
// Strings of up to kCharBufferSize characters use one engine-wide buffer; longer ones a buffer
// taken for the call and freed with the object.
constexpr int kCharBufferSize = 256;
class CharList {
 public:
  CharList() = default;
  ~CharList();
  CharList(const CharList&) = delete;
  CharList& operator=(const CharList&) = delete;
  // Cuts `length` bytes of `text`. A lead byte takes the next byte with it; a lead byte at the
  // end takes 0 (the terminator) as its second byte. Returns false when memory runs out.
  bool Cut(const char* text, int length, int char_set_index);
  int count() const { return count_; }
  const uint16_t* keys() const { return keys_; }

 private:
  uint16_t* keys_ = nullptr;
  int count_ = 0;
  bool owned_ = false;
};

// Caches the characters of `chars` that are not cached yet, at most capacity of them, as one
// batch. Returns the number of characters.
int CacheCharacters(FontEntry* font, const CharList& chars);
// Renders characters into the next cells of the ring, in order. Rasteriser failures end the
// engine (FatalError).
void RenderGlyphBatch(FontEntry* font, const uint16_t* keys, int count);
// The cell of a key, or null when it is not cached.
inline GlyphCell* CachedCell(FontEntry* font, int key) {
  uint16_t slot = font->code_table[key];
  return slot ? &font->cells[slot - 1] : nullptr;
}

}  // namespace temlo
