// The font rasteriser: fonts of a given cell height, weight, slant, character set and face, their
// metrics, and one glyph at a time as a black-box bitmap, 1-bit or in 17 gray levels.
//
// Behind it are fontconfig (which face file a name means) and FreeType (outlines to pixels). The
// engine names faces the way programs written for Windows do: "ＭＳ ゴシック", "MS Gothic",
// "ＭＳ 明朝", "MS UI Gothic", "メイリオ" and their kin resolve to an installed Japanese face of
// the same kind (gothic or mincho, fixed or proportional); a face that is not installed, and no
// face at all, resolve to IPAGothic. Character codes are Windows-932: a single byte, or lead byte
// * 256 + trail byte.
//
// Sizes follow the Windows convention: a positive height is the cell height (ascent + descent), a
// negative one the em height. A weight of 600 or more on a face that has no bold style is drawn
// emboldened by one pixel; italic on a face without an italic style is slanted.
//
// Not thread-safe: the engine calls it from its main thread only.
#pragma once

#include <cstddef>
#include <string>

namespace temlo::platform {

// Character sets, by their Windows numbers.
constexpr int kCharSetDefault = 1;
constexpr int kCharSetShiftJis = 128;
constexpr int kCharSetHangul = 129;

struct RasterFontRequest {
  int height = 16;              // > 0 cell height, < 0 em height, 0 the default (16)
  int weight = 400;             // 100..900
  int italic = 0;               // 1: slanted
  int char_set = kCharSetDefault;
  const char* face = nullptr;   // Windows-932 face name; null or "" for the default face
};

struct RasterFontMetrics {
  int height;          // ascent + descent, pixels
  int ascent;          // baseline from the cell top
  int descent;
  int max_char_width;  // widest advance of the face
};

enum class GlyphFormat {
  kMono,    // 1 bit per pixel, most significant bit first, rows padded to 4 bytes
  kGray17,  // one byte per pixel, 0 (empty) to 16 (covered), rows padded to 4 bytes
};

struct GlyphMetrics {
  int black_box_x, black_box_y;  // bitmap size in pixels (0 x 0 for a glyph without pixels)
  int origin_x, origin_y;        // bitmap's top-left corner from the pen on the baseline, y up
  int cell_inc_x, cell_inc_y;    // how far the pen moves
  int pitch;                     // bytes from one bitmap row to the next
};

struct RasterFont;

// A font for the request, or null when no face file could be found or opened.
RasterFont* CreateRasterFont(const RasterFontRequest& request);
void DeleteRasterFont(RasterFont* font);
RasterFontMetrics GetRasterFontMetrics(const RasterFont* font);
// The family name of the face in use (UTF-8).
const char* GetRasterFontFamily(const RasterFont* font);

// One glyph. With buffer null: fills metrics and returns the bytes its bitmap needs
// (pitch * black_box_y, 0 for a glyph without pixels). With a buffer of at least that size:
// writes the bitmap too. -1 when the glyph cannot be rendered or the buffer is too small. A code
// the face has no glyph for gives the face's missing-glyph symbol.
long GetRasterGlyph(RasterFont* font, unsigned code, GlyphFormat format, GlyphMetrics* metrics,
                    void* buffer, size_t buffer_size);

// The family (UTF-8) a face name resolves to for a character set, without opening it; empty
// when nothing can be found.
std::string ResolveFontFamily(const char* face_cp932, int char_set);

}  // namespace temlo::platform
