// TransferPixels: the five cases in their order (see pixel_transfer.h).
#include "engine/image/pixel_transfer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/image/pixel_io.h"

namespace temlo {
namespace {

// Red, green and blue masks, in that order, of the three layouts the shortcuts recognize by exact
// match: 8-8-8, 5-6-5 and 5-5-5.
constexpr uint32_t k888[3] = {0xFF0000, 0xFF00, 0xFF};
constexpr uint32_t k565[3] = {0xF800, 0x7E0, 0x1F};
constexpr uint32_t k555[3] = {0x7C00, 0x3E0, 0x1F};

// Only the depth and the three color masks are compared. Callers test the alpha mask themselves
// where it matters.
bool HasMasks(const ColorFormat& f, int depth, const uint32_t (&m)[3]) {
  return f.bit_depth == depth && f.red_mask == m[0] && f.green_mask == m[1] && f.blue_mask == m[2];
}

// A format counts as a palette by its depth and size alone: 8 bits in one byte. Its masks are not
// consulted.
bool IsPalette(const ColorFormat& f) { return f.bit_depth == 8 && f.pixel_bytes == 1; }

// The 32-bit case is handled apart because shifting 1u by 32 is undefined. LowMask(0) is 0.
uint32_t LowMask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// A raw channel value of `from` bits in `to` bits: narrowing keeps the top bits, widening repeats
// the value's bit pattern downwards exactly (v * (2^to - 1) / (2^from - 1), rounded down).
uint32_t ChangeWidth(uint32_t v, int from, int to) {
  // Narrowing 8 to 5 bits: 255 >> 3 gives 31. Widening 5 to 8: 31 gives 248 + 31*7/31 = 255, and
  // 16 gives 128 + 112/31 = 131.
  if (to < from) return v >> (from - to);
  if (to == from) return v;
  // A zero-width source channel widens to 0, which also keeps LowMask(from) = 0 out of the
  // division below.
  if (from == 0) return 0;
  const int k = to - from;
  // The 64-bit intermediate keeps v << k and v * LowMask(k) from overflowing when the channels are
  // wide.
  return static_cast<uint32_t>((static_cast<uint64_t>(v) << k) +
                               static_cast<uint64_t>(v) * LowMask(k) / LowMask(from));
}

// Everything a transfer needs, fixed before the first pixel.
struct Transfer {
  unsigned char* dst;
  int dst_pitch;
  // The formats are held by reference, so a Transfer must not outlive the ColorFormat objects it
  // was built from.
  const ColorFormat& df;
  const unsigned char* src;
  int src_pitch;
  const ColorFormat& sf;
  // Points at the rectangle's corner in the alpha image, or is null when there is no alpha image.
  const unsigned char* alpha;
  int alpha_pitch;
  const ColorFormat* af;
  int width, height;  // of the rectangle
  // Each flag has already been settled by TransferPixels from the options and the two formats, so
  // the cases below need not re-derive it.
  bool mirror, use_key, skip, black, alpha_from_red, alpha_out, alpha_from_image;
  int dither;
  uint32_t key;       // 0x00RRGGBB with use_key, else the source pixel value to skip

  // The row offset is computed in ptrdiff_t so that y * pitch cannot overflow int, and a negative
  // pitch steps upwards through memory.
  const unsigned char* SrcRow(int y) const { return src + static_cast<ptrdiff_t>(y) * src_pitch; }
  unsigned char* DstRow(int y) const { return dst + static_cast<ptrdiff_t>(y) * dst_pitch; }
  const unsigned char* AlphaRow(int y) const {
    return alpha + static_cast<ptrdiff_t>(y) * alpha_pitch;
  }
};

// ---- Cases 1 and 2: palettes ------------------------------------------------------------------

// Writes lut[index] for every source index (mirrored when asked); returns the largest index.
int MapIndices(const Transfer& t, const uint8_t* lut) {
  // The largest index seen is what TransferPixels returns for the plain 8-bit-to-8-bit index copy.
  int largest = 0;
  for (int y = 0; y < t.height; ++y) {
    const unsigned char* s = t.SrcRow(y);
    unsigned char* d = t.DstRow(y);
    for (int x = 0; x < t.width; ++x) {
      const int i = s[x];
      largest = std::max(largest, i);
      // With mirroring, a row of width 4 sends source x = 0 to destination x = 3.
      d[t.mirror ? t.width - 1 - x : x] = lut[i];
    }
  }
  return largest;
}

// Colors of a 16-, 24- or 32-bit source matched to the nearest destination palette entry. The raw
// channels are brought to 8 bits first, so that 5- and 6-bit channels meet the palette's scale.
void MatchToPalette(const Transfer& t) {
  const ColorFormat& sf = t.sf;
  const int bytes = sf.pixel_bytes;
  // Runs of equal pixel values reuse the last palette lookup. have_last forces a lookup on the
  // first pixel, so the initial last_index is never written.
  uint32_t last_value = 0;
  uint32_t last_index = ColorToPixel(&t.df, 0, 0, 0, 0);
  bool have_last = false;
  for (int y = 0; y < t.height; ++y) {
    const unsigned char* s = t.SrcRow(y);
    unsigned char* d = t.DstRow(y);
    for (int x = 0; x < t.width; ++x) {
      const uint32_t v = ReadPixelValue(s + x * bytes, bytes);
      if (!have_last || v != last_value) {
        // For a 5-6-5 source, full red 31 becomes 255 and full green 63 becomes 255, on the same
        // scale as the palette's 8-bit entries.
        const int r = ChangeWidth((v & sf.red_mask) >> sf.red_shift, sf.red_width, 8);
        const int g = ChangeWidth((v & sf.green_mask) >> sf.green_shift, sf.green_width, 8);
        const int b = ChangeWidth((v & sf.blue_mask) >> sf.blue_shift, sf.blue_width, 8);
        last_index = ColorToPixel(&t.df, r, g, b, 0);
        last_value = v;
        have_last = true;
      }
      d[t.mirror ? t.width - 1 - x : x] = static_cast<unsigned char>(last_index);
    }
  }
}

// ---- Case 3: same layout -----------------------------------------------------------------------

void CopySameLayout(const Transfer& t) {
  // Mirroring takes precedence over skipping here. TransferPixels already clears skip whenever
  // mirror is set.
  const int bytes = t.sf.pixel_bytes;
  const size_t row_bytes = static_cast<size_t>(t.width) * bytes;
  for (int y = 0; y < t.height; ++y) {
    const unsigned char* s = t.SrcRow(y);
    unsigned char* d = t.DstRow(y);
    if (t.mirror) {
      for (int x = 0; x < t.width; ++x)
        std::memcpy(d + static_cast<size_t>(t.width - 1 - x) * bytes, s + x * bytes, bytes);
    } else if (t.skip) {
      // The whole raw pixel is compared with the key, which was cut to the source's pixel size in
      // TransferPixels. Skipped pixels leave the destination untouched.
      for (int x = 0; x < t.width; ++x)
        if (ReadPixelValue(s + x * bytes, bytes) != t.key)
          std::memcpy(d + x * bytes, s + x * bytes, bytes);
    } else {
      // memmove keeps a row correct when source and destination overlap within one buffer.
      std::memmove(d, s, row_bytes);
    }
  }
}

// ---- Case 4: shortcuts -------------------------------------------------------------------------

// Calls visit(x, value) for the `width` pixels of a row of 3-byte pixels. Four pixels are taken
// from three 32-bit loads (the same twelve bytes), not from twelve byte loads.
template <typename Visit>
inline void ForEachPixel24(const unsigned char* s, int width, Visit visit) {
  // Little-endian loads: pixel 1 is byte 3 of w0 with bytes 0 and 1 of w1, and pixel 2 is bytes 2
  // and 3 of w1 with byte 0 of w2. Widths not divisible by 4 finish one pixel at a time.
  int x = 0;
  for (; x + 4 <= width; x += 4, s += 12) {
    const uint32_t w0 = LoadPixel<4>(s), w1 = LoadPixel<4>(s + 4), w2 = LoadPixel<4>(s + 8);
    visit(x, w0 & 0xFFFFFF);
    visit(x + 1, (w0 >> 24 | w1 << 8) & 0xFFFFFF);
    visit(x + 2, (w1 >> 16 | w2 << 16) & 0xFFFFFF);
    visit(x + 3, w2 >> 8);
  }
  for (; x < width; ++x, s += 3) visit(x, LoadPixel<3>(s));
}

// SB and DB are the source and destination pixel sizes in bytes. f maps one source value to one
// destination value.
template <int SB, int DB, typename F>
void MapPixels(const Transfer& t, F f) {
  for (int y = 0; y < t.height; ++y) {
    const unsigned char* s = t.SrcRow(y);
    unsigned char* d = t.DstRow(y);
    if constexpr (SB == 3 && DB == 4) {  // (into 2-byte pixels the compiler's own loop is as fast)
      ForEachPixel24(s, t.width, [d, &f](int x, uint32_t v) { StorePixel<DB>(d + x * DB, f(v)); });
    } else {
      for (int x = 0; x < t.width; ++x, s += SB, d += DB) StorePixel<DB>(d, f(LoadPixel<SB>(s)));
    }
  }
}

template <int DB>
void MapPaletteLut(const Transfer& t, const uint32_t* lut) {
  MapPixels<1, DB>(t, [lut](uint32_t i) { return lut[i]; });
}

// Each channel keeps its top bits. 0xFF8040 becomes 0xF800 | 0x400 | 0x8 = 0xFC08.
inline uint32_t Rgb24To565(uint32_t v) {
  return (v >> 8 & 0xF800) | (v >> 5 & 0x7E0) | (v >> 3 & 0x1F);
}
inline uint32_t Rgb24To555(uint32_t v) {
  return (v >> 9 & 0x7C00) | (v >> 6 & 0x3E0) | (v >> 3 & 0x1F);
}
// The low bits of each channel are left zero, so full red 0x1F becomes 0xF8 rather than the 0xFF
// that ChangeWidth gives. The top byte stays 0.
inline uint32_t From565To8888(uint32_t v) {
  return (v & 0xF800) << 8 | (v & 0x7E0) << 5 | (v & 0x1F) << 3;
}
// Red and green move down one bit, which drops green's lowest bit. Blue is unchanged.
inline uint32_t From565To555(uint32_t v) { return (v >> 1 & 0x7FE0) | (v & 0x1F); }

// Tries the shortcut table; true when one of its rows did the transfer.
bool TryShortcut(const Transfer& t) {
  const ColorFormat& sf = t.sf;
  const ColorFormat& df = t.df;
  const bool key = t.use_key;
  const uint32_t k = t.key;
  const bool src_palette = IsPalette(sf);
  const bool src_24 = HasMasks(sf, 24, k888);
  // A 16-bit source qualifies only without an alpha mask. The 24-bit test does not look at alpha.
  const bool src_565 = HasMasks(sf, 16, k565) && sf.alpha_mask == 0;
  const bool dst_32 = HasMasks(df, 32, k888);
  const bool dst_24 = HasMasks(df, 24, k888);
  const bool dst_565 = HasMasks(df, 16, k565) && df.alpha_mask == 0;
  const bool dst_555 = HasMasks(df, 16, k555) && df.alpha_mask == 0;
  // 5-5-5 with its one alpha bit at the top, the only keyed 16-bit destination the table handles.
  const bool dst_555a = HasMasks(df, 16, k555) && df.alpha_mask == 0x8000;
  const bool dst_32a = dst_32 && df.alpha_mask == 0xFF000000;

  // The conditions below depend only on the key and the destination, never on i. Either every one
  // of the 256 entries uses the same row, or the first entry returns false.
  if (src_palette) {
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) {
      const uint32_t e = PaletteValue(sf.palette[i]);
      // The top byte is forced to 0xFF even though the destination has no alpha mask. With a key,
      // an entry whose 32-bit value equals the key keeps its own top byte, and every other entry
      // gets 0xFF.
      if (!key && dst_32 && df.alpha_mask == 0) lut[i] = e | 0xFF000000;
      else if (!key && dst_555) lut[i] = 0x8000 | Rgb24To555(e);
      else if (!key && dst_565) lut[i] = Rgb24To565(e);
      else if (key && dst_32a) lut[i] = e != k ? (e | 0xFF000000) : e;
      else if (key && dst_555a) lut[i] = Rgb24To555(e) | (e != k ? 0x8000 : 0);
      else return false;
    }
    // The destination flags leave only 32-bit or 16-bit destinations here.
    if (df.pixel_bytes == 4) MapPaletteLut<4>(t, lut);
    else MapPaletteLut<2>(t, lut);
    return true;
  }
  if (src_24) {
    if (!key && dst_32) MapPixels<3, 4>(t, [](uint32_t v) { return v | 0xFF000000; });
    else if (!key && dst_565) MapPixels<3, 2>(t, Rgb24To565);
    else if (!key && dst_555) MapPixels<3, 2>(t, [](uint32_t v) { return 0x8000 | Rgb24To555(v); });
    else if (key && dst_32a)
      MapPixels<3, 4>(t, [k](uint32_t v) { return v != k ? v | 0xFF000000 : v; });
    else if (key && dst_555a)
      MapPixels<3, 2>(t, [k](uint32_t v) { return Rgb24To555(v) | (v != k ? 0x8000 : 0); });
    else return false;
    return true;
  }
  // Only one combination is handled when there is a key or alpha output: a keyed 5-6-5 source into
  // 5-5-5 with an alpha bit. Every other such case goes to the general rule.
  if (key || t.alpha_out) {
    if (src_565 && dst_555a && key) {
      // The key is compared after conversion to 5-5-5, so two 5-6-5 colors that differ only in
      // green's lowest bit both match. A key of 0xFF00FF becomes 0x7C1F.
      const uint32_t k555 = Rgb24To555(k);
      MapPixels<2, 2>(t, [k555](uint32_t v) {
        const uint32_t c = From565To555(v);
        return c | (c != k555 ? 0x8000 : 0);
      });
      return true;
    }
    return false;
  }
  // Rgb24To565 serves 32-bit sources too, because its masks discard the top byte.
  if (HasMasks(sf, 32, k888) && sf.alpha_mask == 0 && dst_565) {
    MapPixels<4, 2>(t, Rgb24To565);
  } else if (HasMasks(sf, 16, k555) && sf.alpha_mask == 0 && dst_565) {
    // Green's lowest bit is repeated into the sixth bit.
    MapPixels<2, 2>(t, [](uint32_t v) {
      // A 5-bit green of 0x1F becomes 0x3F, and 0x10 becomes 0x20. Red moves up one bit into the
      // 5-6-5 position.
      const uint32_t g5 = v >> 5 & 0x1F;
      return (v & 0x7C00) << 1 | (g5 << 1 | (g5 & 1)) << 5 | (v & 0x1F);
    });
  } else if (src_565 && dst_32 && df.alpha_mask == 0) {
    MapPixels<2, 4>(t, From565To8888);
  } else if (src_565 && dst_555) {
    MapPixels<2, 2>(t, From565To555);
  } else if (src_565 && dst_24) {
    // StorePixel<3> writes only the low three bytes of the widened value.
    MapPixels<2, 3>(t, From565To8888);
  } else {
    return false;
  }
  return true;
}

// ---- Case 5: the general rule ------------------------------------------------------------------

constexpr int kOrderedMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// One color channel of a general transfer: where it sits in the source and the destination, and
// how its width changes.
struct Channel {
  uint32_t src_mask;
  int src_shift, src_width;
  int dst_shift, dst_width;
  uint32_t dst_max;
  int dropped;        // bits lost in narrowing, 0 when not narrowed
  uint32_t carry;     // running remainder of the dropped parts (dither 2)
  uint32_t lut[256];  // raw source value -> width-changed value, for source widths up to 8

  void Init(uint32_t mask, int shift, int width, int to_shift, int to_width) {
    src_mask = mask;
    src_shift = shift;
    src_width = width;
    dst_shift = to_shift;
    dst_width = to_width;
    dst_max = LowMask(to_width);
    // Going from 8 bits to 5 drops 3 bits. Widening drops none.
    dropped = std::max(0, width - to_width);
    carry = 0;
    // The table is filled only for source widths up to 8. Wider channels are computed by
    // ChangeWidth on every call.
    if (width <= 8)
      for (uint32_t v = 0; v <= LowMask(width); ++v) lut[v] = ChangeWidth(v, width, to_width);
  }
  // Limited to the channel's width, so that a mask with gaps cannot index beyond the table.
  uint32_t Raw(uint32_t value) const {
    return (value & src_mask) >> src_shift & LowMask(src_width);
  }
  uint32_t Changed(uint32_t raw) const {
    // Only narrowing or widening is done here. The result is not yet shifted into the destination
    // position.
    return src_width <= 8 ? lut[raw] : ChangeWidth(raw, src_width, dst_width);
  }
  // Adds the dithering step to a narrowed value (raw is the source value before narrowing).
  uint32_t Dither(uint32_t raw, uint32_t narrowed, int mode, int row, int column) {
    // Widened or same-width channels are never dithered.
    if (dropped == 0) return narrowed;
    const uint32_t low = LowMask(dropped);
    const uint32_t part = raw & low;
    // Ordered mode. With 3 dropped bits the threshold is 8*m/16 = m/2, so a dropped part of 5
    // rounds up where the matrix holds 8 (threshold 4) but not where it holds 12 (threshold 6).
    if (mode == 1) {
      const uint64_t threshold =
          (static_cast<uint64_t>(low) + 1) * kOrderedMatrix[row & 3][column & 3] >> 4;
      if (part > threshold) ++narrowed;
    } else {
      // Otherwise the dropped parts add up across pixels and rows, never reset. With low = 7, a
      // carry of 5 plus 5 gives 10: the value rounds up and carry becomes 2.
      carry += part;
      if (carry > low) {
        ++narrowed;
        carry &= low;
      }
    }
    // The clamp keeps a rounded-up maximum inside the field, so 31 + 1 stays 31 for 5 bits.
    return std::min(narrowed, dst_max);
  }
};

// Handles any masks, one pixel at a time, and applies every option: key, skip, alpha sources,
// dithering, black, alpha from red and mirroring.
void GeneralRule(const Transfer& t) {
  const ColorFormat& sf = t.sf;
  const ColorFormat& df = t.df;
  const int sb = sf.pixel_bytes;
  const int db = df.pixel_bytes;
  // A palette source is recognized here by its one-byte pixels, not by its depth.
  const bool src_palette = sb == 1;

  Channel ch[3];  // red, green, blue
  ch[0].Init(sf.red_mask, sf.red_shift, sf.red_width, df.red_shift, df.red_width);
  ch[1].Init(sf.green_mask, sf.green_shift, sf.green_width, df.green_shift, df.green_width);
  ch[2].Init(sf.blue_mask, sf.blue_shift, sf.blue_width, df.blue_shift, df.blue_width);

  // Where the alpha comes from.
  const uint32_t full_alpha = df.alpha_width ? df.alpha_mask >> df.alpha_shift : 0;
  // full_alpha is the destination's alpha mask shifted down, for example 0xFF000000 to 0xFF. It is
  // 0 when the destination has no alpha.
  Channel alpha_ch{};  // the width-changed alpha source, when there is one
  bool alpha_from_source = false;
  // An alpha image supplies its red channel as the alpha, scaled to the destination's alpha width.
  if (!t.use_key && t.alpha_from_image) {
    alpha_ch.Init(t.af->red_mask, t.af->red_shift, t.af->red_width, df.alpha_shift, df.alpha_width);
  } else if (!t.use_key && sf.alpha_width && df.alpha_width) {
    alpha_ch.Init(sf.alpha_mask, sf.alpha_shift, sf.alpha_width, df.alpha_shift, df.alpha_width);
    alpha_from_source = true;
  }

  // The transparent color as raw source channels. A palette source compares the entry's color.
  uint32_t key_raw[3] = {0, 0, 0};
  // Keyed pixels are found by comparing raw channels, so the key is first turned into a source
  // pixel. For a palette source, its low 24 bits are compared with the entry's color instead.
  if (t.use_key) {
    const int kr = t.key >> 16 & 0xFF, kg = t.key >> 8 & 0xFF, kb = t.key & 0xFF;
    const uint32_t kp = src_palette ? (t.key & 0xFFFFFF) : ColorToPixel(&sf, kr, kg, kb, 255);
    for (int c = 0; c < 3; ++c) key_raw[c] = ch[c].Raw(kp);
  }

  const bool dither = t.dither == 1 || t.dither == 2;
  // ab is 0 when there is no alpha format. It is read only when alpha_from_image is set.
  const int ab = t.af ? t.af->pixel_bytes : 0;
  for (int y = 0; y < t.height; ++y) {
    const unsigned char* s = t.SrcRow(y);
    const unsigned char* a = t.alpha_from_image ? t.AlphaRow(y) : nullptr;
    unsigned char* drow = t.DstRow(y);
    for (int x = 0; x < t.width; ++x, s += sb) {
      uint32_t value = ReadPixelValue(s, sb);
      // A skipped pixel still advances s through the loop increment, and its destination pixel is
      // left untouched.
      if (t.skip && value == t.key) continue;
      // For a palette source, the channel masks are then applied to the entry's 32-bit value
      // instead of the index.
      if (src_palette) value = PaletteValue(sf.palette[value]);

      uint32_t raw[3], out[3];
      for (int c = 0; c < 3; ++c) raw[c] = ch[c].Raw(value);

      uint32_t alpha;
      if (t.use_key) {
        // A key match needs all three raw channels equal, which is at the source's precision.
        alpha = raw[0] == key_raw[0] && raw[1] == key_raw[1] && raw[2] == key_raw[2] ? 0 : full_alpha;
      } else if (t.alpha_from_image) {
        uint32_t av = ReadPixelValue(a + x * ab, ab);
        // A one-byte alpha image is read as palette indices, whose entries carry the alpha in
        // their red byte.
        if (ab == 1) av = PaletteValue(t.af->palette[av]);
        const uint32_t ar = alpha_ch.Raw(av);
        alpha = alpha_ch.Changed(ar);
        if (dither) alpha = alpha_ch.Dither(ar, alpha, t.dither, y, x);
      } else if (!sf.alpha_width) {
        alpha = full_alpha;
      } else if (alpha_from_source) {
        const uint32_t ar = alpha_ch.Raw(value);
        alpha = alpha_ch.Changed(ar);
        if (dither) alpha = alpha_ch.Dither(ar, alpha, t.dither, y, x);
      } else {
        // Reached only when the source has alpha but the destination has no alpha width.
        alpha = 0;
      }
      // Red is used raw, at the source's width, without scaling to the alpha width. Shifting and
      // masking below fit it into the destination.
      if (t.alpha_from_red) alpha = raw[0];

      // Only the colors are blacked out. The alpha computed above is kept.
      if (t.black) {
        out[0] = out[1] = out[2] = 0;
      } else {
        for (int c = 0; c < 3; ++c) {
          out[c] = ch[c].Changed(raw[c]);
          if (dither) out[c] = ch[c].Dither(raw[c], out[c], t.dither, y, x);
        }
      }

      // Alpha is masked into place. The color channels are not masked, since Changed and Dither
      // keep them within each destination width.
      uint32_t packed = ((alpha << df.alpha_shift) & df.alpha_mask) | out[0] << df.red_shift |
                        out[1] << df.green_shift | out[2] << df.blue_shift;
      // Two- and four-byte destinations get their spare_mask bits set.
      if (db == 2 || db == 4) packed |= df.spare_mask;
      // Mirroring changes only where the pixel is written. Reading and dithering still use x.
      const int dx = t.mirror ? t.width - 1 - x : x;
      WritePixelValue(drow + static_cast<ptrdiff_t>(dx) * db, db, packed);
    }
  }
}

// ---- Case 5, by tables: sources with whole-byte channels ----------------------------------------

// Where the alpha of one destination pixel comes from in the table-driven rule.
enum class AlphaFrom { kConstant, kKey, kImage, kSource };

// The general rule for a source whose color channels are bytes 0-2 (24-bit, or 32-bit with or
// without an alpha byte on top) into a 2- or 4-byte destination, each channel's widening or
// narrowing done once per byte value, shifted into place in a table. Same results as the general
// rule, which still does dithering, black, alpha from red, mirroring, skipping and every other
// source.
struct ByteChannelTables {
  // Each entry is already shifted into the destination position, so a pixel is the OR of one
  // lookup per channel.
  uint32_t red[256], green[256], blue[256];
  uint32_t alpha[256];  // by alpha-image index or source alpha byte, shifted and masked
  uint32_t alpha_constant, alpha_keyed, spare;
  uint32_t key;  // the transparent color as the source's three color bytes
};

// SB is the source pixel size in bytes, DB is the destination's, and A is where the alpha comes
// from. Choosing A at compile time removes the per-pixel branch.
template <int SB, int DB, AlphaFrom A>
void MapByteChannels(const Transfer& t, const ByteChannelTables& m) {
  for (int y = 0; y < t.height; ++y) {
    const unsigned char* s = t.SrcRow(y);
    const unsigned char* a = A == AlphaFrom::kImage ? t.AlphaRow(y) : nullptr;
    unsigned char* d = t.DstRow(y);
    auto visit = [a, d, &m](int x, uint32_t v) {
      // With 8-8-8 masks, bits 16 to 23 of v hold red, 8 to 15 green and 0 to 7 blue.
      uint32_t out = m.red[v >> 16 & 0xFF] | m.green[v >> 8 & 0xFF] | m.blue[v & 0xFF] | m.spare;
      if constexpr (A == AlphaFrom::kConstant) out |= m.alpha_constant;
      // Only the three color bytes are compared, so a 32-bit source's alpha byte does not affect
      // the key match.
      if constexpr (A == AlphaFrom::kKey) out |= (v & 0xFFFFFF) == m.key ? m.alpha_keyed : m.alpha_constant;
      // The alpha image's byte is an index into the table built from its palette.
      if constexpr (A == AlphaFrom::kImage) out |= m.alpha[a[x]];
      // The source's top byte is its alpha.
      if constexpr (A == AlphaFrom::kSource) out |= m.alpha[v >> 24];
      StorePixel<DB>(d + x * DB, out);
    };
    if constexpr (SB == 3) {
      ForEachPixel24(s, t.width, visit);
    } else {
      for (int x = 0; x < t.width; ++x) visit(x, LoadPixel<4>(s + x * 4));
    }
  }
}

// Turns the alpha source, known only at run time, into one of the four compiled loops.
template <int SB, int DB>
void MapByteChannelsFrom(const Transfer& t, const ByteChannelTables& m, AlphaFrom from) {
  switch (from) {
    case AlphaFrom::kConstant: return MapByteChannels<SB, DB, AlphaFrom::kConstant>(t, m);
    case AlphaFrom::kKey: return MapByteChannels<SB, DB, AlphaFrom::kKey>(t, m);
    case AlphaFrom::kImage: return MapByteChannels<SB, DB, AlphaFrom::kImage>(t, m);
    case AlphaFrom::kSource: return MapByteChannels<SB, DB, AlphaFrom::kSource>(t, m);
  }
}

// True when the transfer was done by tables.
bool TryByteChannels(const Transfer& t) {
  const ColorFormat& sf = t.sf;
  const ColorFormat& df = t.df;
  // Either 24-bit without alpha in 3 bytes, or 32-bit with no alpha or a full top-byte alpha in 4
  // bytes.
  const bool source_bytes = (HasMasks(sf, 24, k888) && sf.pixel_bytes == 3 && sf.alpha_mask == 0) ||
                            (HasMasks(sf, 32, k888) && sf.pixel_bytes == 4 &&
                             (sf.alpha_mask == 0 || sf.alpha_mask == 0xFF000000));
  if (!source_bytes || (df.pixel_bytes != 2 && df.pixel_bytes != 4)) return false;
  // These options are left to the general rule.
  if (t.dither == 1 || t.dither == 2 || t.black || t.alpha_from_red || t.mirror || t.skip) return false;
  // The kImage loop indexes a 256-entry table by one byte, so other alpha images are refused. With
  // a key, the alpha image is not used.
  if (t.alpha_from_image && !t.use_key && t.af->pixel_bytes != 1) return false;

  ByteChannelTables m;
  Channel ch[3];
  ch[0].Init(sf.red_mask, sf.red_shift, sf.red_width, df.red_shift, df.red_width);
  ch[1].Init(sf.green_mask, sf.green_shift, sf.green_width, df.green_shift, df.green_width);
  ch[2].Init(sf.blue_mask, sf.blue_shift, sf.blue_width, df.blue_shift, df.blue_width);
  // Source widths are 8 here, so Changed always takes its table path.
  for (uint32_t v = 0; v < 256; ++v) {
    m.red[v] = ch[0].Changed(v) << df.red_shift;
    m.green[v] = ch[1].Changed(v) << df.green_shift;
    m.blue[v] = ch[2].Changed(v) << df.blue_shift;
  }
  m.spare = df.spare_mask;
  const uint32_t full_alpha = df.alpha_width ? df.alpha_mask >> df.alpha_shift : 0;
  auto place = [&df](uint32_t alpha) { return (alpha << df.alpha_shift) & df.alpha_mask; };
  m.alpha_constant = place(full_alpha);
  // Keyed pixels get alpha 0. All others get full_alpha through alpha_constant.
  m.alpha_keyed = place(0);
  m.key = 0;
  AlphaFrom from = AlphaFrom::kConstant;
  Channel alpha_ch{};
  if (t.use_key) {
    from = AlphaFrom::kKey;
    const int kr = t.key >> 16 & 0xFF, kg = t.key >> 8 & 0xFF, kb = t.key & 0xFF;
    const uint32_t kp = ColorToPixel(&sf, kr, kg, kb, 255);
    // The key is rebuilt as raw source bytes in the same order as v, for the comparison with v's
    // low 24 bits.
    m.key = ch[0].Raw(kp) << 16 | ch[1].Raw(kp) << 8 | ch[2].Raw(kp);
  } else if (t.alpha_from_image) {
    from = AlphaFrom::kImage;
    alpha_ch.Init(t.af->red_mask, t.af->red_shift, t.af->red_width, df.alpha_shift, df.alpha_width);
    // Same as the general rule: the alpha image's palette entry, read through its red channel and
    // scaled.
    for (int i = 0; i < 256; ++i) m.alpha[i] = place(alpha_ch.Changed(alpha_ch.Raw(PaletteValue(t.af->palette[i]))));
  } else if (!sf.alpha_width) {
    from = AlphaFrom::kConstant;
  } else if (df.alpha_width) {
    from = AlphaFrom::kSource;
    alpha_ch.Init(sf.alpha_mask, sf.alpha_shift, sf.alpha_width, df.alpha_shift, df.alpha_width);
    for (uint32_t v = 0; v < 256; ++v) m.alpha[v] = place(alpha_ch.Changed(v));
  } else {
    // The source has alpha but the destination has no alpha width, so the constant alpha is 0.
    m.alpha_constant = place(0);
  }
  if (sf.pixel_bytes == 3) {
    if (df.pixel_bytes == 4) MapByteChannelsFrom<3, 4>(t, m, from);
    else MapByteChannelsFrom<3, 2>(t, m, from);
  } else {
    if (df.pixel_bytes == 4) MapByteChannelsFrom<4, 4>(t, m, from);
    else MapByteChannelsFrom<4, 2>(t, m, from);
  }
  return true;
}

}  // namespace

// Packs the separate arguments into TransferOptions and calls the overload below.
int TransferPixels(void* dst, int dst_pitch, const ColorFormat* dst_format, const void* src,
                   int src_pitch, const ColorFormat* src_format, const void* alpha,
                   int alpha_pitch, const ColorFormat* alpha_format, int dst_x, int dst_y,
                   const PixelRect& rect, int mirror, int use_transparent_color,
                   uint32_t transparent_color, int dither, int black, int alpha_from_red,
                   int skip_transparent, int remap_palette) {
  const TransferOptions options{mirror,         use_transparent_color, transparent_color,
                                dither,         black,                 alpha_from_red,
                                skip_transparent, remap_palette};
  return TransferPixels(dst, dst_pitch, dst_format, src, src_pitch, src_format, alpha, alpha_pitch,
                        alpha_format, dst_x, dst_y, rect, options);
}

int TransferPixels(void* dst, int dst_pitch, const ColorFormat* dst_format, const void* src,
                   int src_pitch, const ColorFormat* src_format, const void* alpha,
                   int alpha_pitch, const ColorFormat* alpha_format, int dst_x, int dst_y,
                   const PixelRect& rect, const TransferOptions& options) {
  const int mirror = options.mirror, use_transparent_color = options.use_transparent_color;
  const uint32_t transparent_color = options.transparent_color;
  const int dither = options.dither, black = options.black, alpha_from_red = options.alpha_from_red;
  const int skip_transparent = options.skip_transparent, remap_palette = options.remap_palette;
  // An empty or inverted rectangle is the only input refused, and returns -1.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return -1;
  const ColorFormat& df = *dst_format;
  const ColorFormat& sf = *src_format;
  // An alpha image without a format is ignored.
  if (!alpha_format) alpha = nullptr;

  const bool dst_alpha = df.alpha_width != 0;
  const bool src_alpha = sf.alpha_width != 0;
  // alpha_out means the destination has alpha and either the alpha image or the source supplies
  // it.
  const bool alpha_out = dst_alpha && (alpha || src_alpha);
  // An alpha image is used only when the source has no alpha of its own. Source alpha takes
  // precedence.
  const bool alpha_from_image = dst_alpha && alpha && !src_alpha;
  // A key sets alpha, so it applies only when the destination has alpha and nothing else supplies
  // it.
  const bool use_key = use_transparent_color && !alpha_out && dst_alpha && !alpha_from_red;
  // Skipping is turned off whenever alpha is written or the image is mirrored.
  const bool skip = skip_transparent && !alpha_out && !mirror;
  uint32_t key = transparent_color;
  // An unkeyed value is compared with whole source pixels, so it is cut to the pixel size: for
  // 2-byte pixels, 0x12345678 becomes 0x5678.
  if (!use_key) key &= LowMask(sf.pixel_bytes * 8);

  // The source starts at the rectangle's corner, the destination at (dst_x, dst_y). Only the
  // rectangle's size is carried over.
  const auto* s = static_cast<const unsigned char*>(src) +
                  static_cast<ptrdiff_t>(rect.top) * src_pitch +
                  static_cast<ptrdiff_t>(rect.left) * sf.pixel_bytes;
  auto* d = static_cast<unsigned char*>(dst) + static_cast<ptrdiff_t>(dst_y) * dst_pitch +
            static_cast<ptrdiff_t>(dst_x) * df.pixel_bytes;
  const unsigned char* a = nullptr;
  if (alpha)
    a = static_cast<const unsigned char*>(alpha) + static_cast<ptrdiff_t>(rect.top) * alpha_pitch +
        static_cast<ptrdiff_t>(rect.left) * alpha_format->pixel_bytes;

  const Transfer t{d,           dst_pitch,      df,       s,    src_pitch,
                   sf,          a,              alpha_pitch, alpha_format,
                   rect.right - rect.left,      rect.bottom - rect.top,
                   mirror != 0, use_key,        skip,     black != 0,
                   alpha_from_red != 0,         alpha_out, alpha_from_image,
                   dither,      key};

  // 1. Palette remap.
  if (remap_palette && sf.pixel_bytes == 1 && df.pixel_bytes == 1 &&
      std::memcmp(sf.palette, df.palette, sizeof sf.palette) != 0) {
    // Each source entry's color is mapped to a destination index through ColorToPixel. Identical
    // palettes skip this and reach the index copy below.
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i) {
      const PaletteEntry& e = sf.palette[i];
      lut[i] = static_cast<uint8_t>(ColorToPixel(&df, e.red, e.green, e.blue, 0));
    }
    MapIndices(t, lut);
    return 0;
  }

  // 2. Palette destination.
  if (df.bit_depth == 8) {
    // A 16-, 24- or 32-bit source going into an 8-bit destination is always color-matched, and
    // every option except mirror is ignored.
    if (sf.bit_depth == 16 || sf.bit_depth == 24 || sf.bit_depth == 32) {
      MatchToPalette(t);
      return 0;
    }
    if (sf.bit_depth == 8 && !t.black && !t.skip) {
      uint8_t identity[256];
      for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
      // Without remap, indices are copied unchanged even when the palettes differ. The return
      // value is the largest index, not 0.
      return MapIndices(t, identity);
    }
  }

  // 3. Same layout.
  if (!use_key && !alpha && !t.black && !t.alpha_from_red && sf.bit_depth == df.bit_depth &&
      sf.pixel_bytes == df.pixel_bytes && sf.red_mask == df.red_mask &&
      sf.green_mask == df.green_mask && sf.blue_mask == df.blue_mask &&
      sf.alpha_mask == df.alpha_mask) {
    // The layouts match exactly, so only mirroring or skipping changes the bytes.
    CopySameLayout(t);
    return 0;
  }

  // 4. Shortcuts.
  if (!alpha && !dither && !t.black && !t.alpha_from_red && !t.mirror && !t.skip &&
      TryShortcut(t))
    return 0;

  // 5. The general rule (by tables where the source's channels are bytes).
  if (TryByteChannels(t)) return 0;
  // Reached only when no earlier case or the byte tables took the transfer.
  GeneralRule(t);
  return 0;
}

}  // namespace temlo
