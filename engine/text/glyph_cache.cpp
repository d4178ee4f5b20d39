// The glyph cache of a font: strings cut into characters, characters rendered into the ring of
// cells, and the edges drawn around them. It works on a font's entry and never on its handle.
#include <algorithm>
#include <bitset>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/core/cp932.h"
#include "engine/text/glyph_cache.h"
#include "engine/text/glyph_layout.h"
#include "engine/text/glyph_texture.h"
#include "temlo/temlo.h"

namespace temlo {


// ---------------------------------------------------------------------------------------------
// Characters
// ---------------------------------------------------------------------------------------------
namespace {

struct CharBuffer {
  uint16_t keys[kCharBufferSize];
  bool in_use = false;  // a CharList holds it (a nested cut takes its own buffer)
};
CharBuffer g_char_buffer;

bool IsLeadByte(unsigned char c, int char_set_index) {
  return char_set_index == 2 ? c >= 0x80 : IsCp932LeadByte(c);
}

}  // namespace

CharList::~CharList() {
  if (owned_)
    TEMLO_FREE(keys_);
  else if (keys_)
    g_char_buffer.in_use = false;
}

bool CharList::Cut(const char* text, int length, int char_set_index) {
  // At most one key per byte.
  if (length > kCharBufferSize || g_char_buffer.in_use) {
    keys_ = static_cast<uint16_t*>(TEMLO_ALLOC(sizeof(uint16_t) * static_cast<size_t>(std::max(length, 1))));
    if (!keys_) return false;
    owned_ = true;
  } else {
    keys_ = g_char_buffer.keys;
    g_char_buffer.in_use = true;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  count_ = 0;
  for (int i = 0; i < length;) {
    const unsigned char first = bytes[i];
    if (IsLeadByte(first, char_set_index)) {
      // The second byte is read only inside the length: a lead byte at the end pairs with the
      // terminator.
      const unsigned char second = i + 1 < length ? bytes[i + 1] : 0;
      keys_[count_++] = static_cast<uint16_t>(first | (second << 8));
      i += 2;
    } else {
      keys_[count_++] = first;
      ++i;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Caching
// ---------------------------------------------------------------------------------------------

int CacheCharacters(FontEntry* font, const CharList& chars) {
  // Keys collected for this batch; the bits are cleared again before returning.
  static std::bitset<kCodeTableSize> collected;
  uint16_t stack_batch[kCharBufferSize];
  uint16_t* batch = stack_batch;
  int batch_size = 0;
  const int limit = font->capacity;
  const uint16_t* keys = chars.keys();
  for (int i = 0; i < chars.count() && batch_size < limit; ++i) {
    const uint16_t key = keys[i];
    if (font->code_table[key] || collected[key]) continue;
    if (batch_size == kCharBufferSize && batch == stack_batch) {
      auto* grown = static_cast<uint16_t*>(TEMLO_ALLOC(sizeof(uint16_t) * static_cast<size_t>(limit)));
      if (!grown) break;  // the rest is cached one at a time while drawing
      std::memcpy(grown, stack_batch, sizeof stack_batch);
      batch = grown;
    }
    collected[key] = true;
    batch[batch_size++] = key;
  }
  if (batch_size > 0) RenderGlyphBatch(font, batch, batch_size);
  for (int i = 0; i < batch_size; ++i) collected[batch[i]] = false;
  if (batch != stack_batch) TEMLO_FREE(batch);
  return chars.count();
}

// ---------------------------------------------------------------------------------------------
// Rendering into cells
// ---------------------------------------------------------------------------------------------

namespace {

// Writes one glyph into its cell of the memory bitmap. The glyph (w x h of its bitmap, already
// cut to the cell) lands at (edge, edge) from the cell's corner.
void WriteMemoryCell(FontEntry* font, const GlyphCell& cell, const uint8_t* glyph, int glyph_pitch,
                     int w, int h, int edge) {
  const int pitch = font->bitmap.storage->pitch;
  uint8_t* base = font->bitmap.pixels + static_cast<ptrdiff_t>(cell.index) * font->cell_size * pitch;
  switch (font->type) {
    case 0: {
      // 1 bit per pixel: the glyph rows as they are, cut to w bits.
      const int whole = w / 8, rest = w % 8;
      for (int y = 0; y < h; ++y) {
        uint8_t* row = base + static_cast<ptrdiff_t>(y) * pitch;
        const uint8_t* src = glyph + static_cast<ptrdiff_t>(y) * glyph_pitch;
        std::memcpy(row, src, static_cast<size_t>(whole));
        if (rest) row[whole] = static_cast<uint8_t>(src[whole] & (0xFF00 >> rest));
      }
      break;
    }
    case 2:
      // One byte per pixel: level l stored as l - 1.
      for (int y = 0; y < h; ++y) {
        uint8_t* row = base + static_cast<ptrdiff_t>(y) * pitch;
        const uint8_t* src = glyph + static_cast<ptrdiff_t>(y) * glyph_pitch;
        for (int x = 0; x < w; ++x) row[x] = src[x] ? static_cast<uint8_t>(src[x] - 1) : 0;
      }
      break;
    case 1:
    case 3: {
      const int n = edge;
      const bool gray = font->type == 3;
      for (int y = 0; y < h; ++y) {
        const uint8_t* src = glyph + static_cast<ptrdiff_t>(y) * glyph_pitch;
        for (int x = 0; x < w; ++x) {
          // Body value: 1-bit glyphs 1, gray glyphs l - 1 (levels 0 and 1 cover nothing).
          int level;
          if (gray) {
            if (src[x] < 2) continue;
            level = src[x] - 1;
          } else {
            if (!(src[x >> 3] & (0x80 >> (x & 7)))) continue;
            level = 1;
          }
          const int cx = x + edge, cy = y + edge;
          for (int dy = -n; dy <= n; ++dy) {
            uint8_t* row = base + static_cast<ptrdiff_t>(cy + dy) * pitch;
            const int hw = EdgeMaskHalfWidth(n, dy);
            for (int px = cx - hw; px <= cx + hw; ++px) {
              if (gray) {
                // High nibble: the strongest body pixel that covers this one.
                if ((row[px] >> 4) < level) row[px] = static_cast<uint8_t>((level << 4) | (row[px] & 0x0F));
              } else if (row[px] == 0) {
                row[px] = 2;  // edge where there is no body
              }
            }
          }
          uint8_t* at = base + static_cast<ptrdiff_t>(cy) * pitch + cx;
          *at = gray ? static_cast<uint8_t>(*at | level) : 1;
        }
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void RenderGlyphBatch(FontEntry* font, const uint16_t* keys, int count) {
  const int edge = (font->type & kFontEdge) ? font->edge_size : 0;
  const platform::GlyphFormat format =
      (font->type & kFontAntialias) ? platform::GlyphFormat::kGray17 : platform::GlyphFormat::kMono;
  const bool lead_any = font->char_set_index == 2;
  for (int i = 0; i < count; ++i) {
    const int key = keys[i];
    GlyphCell& cell = font->cells[font->next_cell];
    if (cell.in_use && cell.key >= 0) font->code_table[cell.key] = 0;
    font->code_table[key] = static_cast<uint16_t>(font->next_cell + 1);
    cell.in_use = 1;
    cell.key = key;
    const int cs = font->cell_size;
    if (IsMemImgValid(&font->bitmap)) {
      MemImgRect square{0, cell.index * cs, font->bitmap.width, (cell.index + 1) * cs};
      FillMemImgRaw(&font->bitmap, &square, 0);
    }
    if (font->use_texture) ClearStagingCell(font, cell.index);

    const unsigned first = key & 0xFF, second = key >> 8;
    const bool wide = lead_any ? first >= 0x80 : IsCp932LeadByte(static_cast<unsigned char>(first));
    const unsigned code = wide ? first * 256 + second : first;
    platform::GlyphMetrics m{};
    const long size = platform::GetRasterGlyph(font->raster, code, format, &m, nullptr, 0);
    if (size < 0) FatalError("GetGlyphOutline 関数が失敗しました");
    cell.x_offset = cell.y_offset = 0;
    cell.width = cell.height = 0;
    cell.advance = static_cast<int16_t>(m.cell_inc_x);
    if (key != kKeySpace && key != kKeyWideSpace && size > 0) {
      auto* glyph = static_cast<uint8_t*>(TEMLO_ALLOC_ZEROED(static_cast<size_t>(size)));
      if (!glyph) FatalError("アンチエイリアス文字取得用バッファの確保に失敗しました");
      if (platform::GetRasterGlyph(font->raster, code, format, &m, glyph, static_cast<size_t>(size)) < 0)
        FatalError("GetGlyphOutline 関数が失敗しました");
      // The image never reaches past its cell: a glyph wider or taller than the face's metrics
      // promise (slanted, emboldened, or simply overhanging) is cut at the cell's edge.
      const int w = std::min(m.black_box_x, cs - 2 * edge);
      const int h = std::min(m.black_box_y, cs - 2 * edge);
      if (w > 0 && h > 0) {
        cell.x_offset = static_cast<int16_t>(m.origin_x);
        cell.y_offset = static_cast<int16_t>(font->ascent - m.origin_y);
        cell.width = static_cast<int16_t>(w);
        cell.height = static_cast<int16_t>(h);
        if (IsMemImgValid(&font->bitmap)) WriteMemoryCell(font, cell, glyph, m.pitch, w, h, edge);
        if (font->use_texture) WriteStagingGlyph(font, cell.index, glyph, m.pitch, w, h, edge);
      }
      TEMLO_FREE(glyph);
    }
    cell.width = static_cast<int16_t>(cell.width + 2 * edge);
    cell.height = static_cast<int16_t>(cell.height + 2 * edge);
    cell.advance = static_cast<int16_t>(cell.advance + 2 * edge);
    if (font->use_texture) UploadGlyphCell(font, cell);
    font->next_cell = font->next_cell + 1 >= font->capacity ? 0 : font->next_cell + 1;
  }
}

}  // namespace temlo
