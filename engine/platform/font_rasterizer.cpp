// The font rasteriser over fontconfig and FreeType.
//
// Index:
//   Library      the FreeType library (its memory through the engine allocator), fontconfig
//   Face names   Windows face names to installed families, the fall-back chain
//   Fonts        opening a face at a cell height, its metrics
//   Glyphs       rendering one glyph and converting it to the 1-bit or 17-level layout
#include "engine/platform/font_rasterizer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "engine/core/alloc.h"
#include "engine/core/encoding.h"

namespace temlo::platform {

// ---------------------------------------------------------------------------------------------
// Library
// ---------------------------------------------------------------------------------------------
namespace {

// Cell heights beyond this are refused: their glyph caches would not fit in memory.
constexpr int kMaxHeight = 2048;

// FreeType's memory is listed with the engine's; fault injection leaves it alone (FreeType 2.12
// does not survive every refusal inside glyph loading).
void* FtAlloc(FT_Memory, long size) { return TrackedLibraryAlloc(static_cast<size_t>(size)); }
void FtFree(FT_Memory, void* block) { TrackedFree(block); }
void* FtRealloc(FT_Memory, long, long new_size, void* block) {
  return TrackedLibraryRealloc(block, static_cast<size_t>(new_size));
}

// FreeType lives while fonts live: the last font deleted ends it, so that its memory is back
// before the engine's end-of-run report.
struct Library {
  FT_MemoryRec_ memory{nullptr, FtAlloc, FtFree, FtRealloc};
  FT_Library ft = nullptr;
  int fonts = 0;  // live RasterFonts
};
Library g_library;

FT_Library AcquireLibrary() {
  if (!g_library.ft) {
    if (FT_New_Library(&g_library.memory, &g_library.ft) != 0) {
      g_library.ft = nullptr;
      return nullptr;
    }
    FT_Add_Default_Modules(g_library.ft);
  }
  return g_library.ft;
}

void ReleaseLibraryIfUnused() {
  if (g_library.fonts == 0 && g_library.ft) {
    FT_Done_Library(g_library.ft);
    g_library.ft = nullptr;
  }
}

// fontconfig's configuration is loaded once per process (it reads its caches, which is slow the
// first time) and released when the process ends.
bool FontconfigReady() {
  static const bool ready = [] {
    if (FcInit() != FcTrue) return false;
    std::atexit([] { FcFini(); });
    return true;
  }();
  return ready;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Face names
// ---------------------------------------------------------------------------------------------
namespace {

// A face name in a form that compares the way Windows users write it: full-width Latin letters
// and digits made half-width, spaces (half- and full-width) dropped, Latin letters lower-case.
std::string NormaliseFaceName(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Full-width forms U+FF01..U+FF5E are EF BC 81..EF BD 9E.
    if (c == 0xEF && i + 2 < utf8.size()) {
      unsigned char c1 = static_cast<unsigned char>(utf8[i + 1]);
      unsigned char c2 = static_cast<unsigned char>(utf8[i + 2]);
      unsigned cp = ((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
      if (cp >= 0xFF01 && cp <= 0xFF5E) {
        char ascii = static_cast<char>(cp - 0xFF01 + 0x21);
        if (ascii >= 'A' && ascii <= 'Z') ascii = static_cast<char>(ascii - 'A' + 'a');
        out += ascii;
        i += 3;
        continue;
      }
    }
    // Ideographic space U+3000 is E3 80 80.
    if (c == 0xE3 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
        static_cast<unsigned char>(utf8[i + 2]) == 0x80) {
      i += 3;
      continue;
    }
    if (c == ' ') {
      ++i;
      continue;
    }
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    ++i;
  }
  return out;
}

// Installed families that stand in for the Windows Japanese faces, best first, by kind.
constexpr const char* kFixedGothic[] = {"IPAGothic", "IPAexGothic", "Noto Sans Mono CJK JP",
                                        "TakaoGothic", "VL Gothic", nullptr};
constexpr const char* kPropGothic[] = {"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP",
                                       "TakaoPGothic", "VL PGothic", "IPAGothic", nullptr};
constexpr const char* kFixedMincho[] = {"IPAMincho", "IPAexMincho", "Noto Serif CJK JP",
                                        "TakaoMincho", "IPAGothic", nullptr};
constexpr const char* kPropMincho[] = {"IPAPMincho", "IPAexMincho", "Noto Serif CJK JP",
                                       "TakaoPMincho", "IPAMincho", "IPAGothic", nullptr};

// Names are UTF-8 (u8 literals: plain literals are compiled to Windows-932).
struct FaceAlias {
  const char8_t* name;  // normalised (NormaliseFaceName)
  const char* const* families;
};
constexpr FaceAlias kFaceAliases[] = {
    {u8"msゴシック", kFixedGothic},   {u8"msgothic", kFixedGothic},
    {u8"mspゴシック", kPropGothic},   {u8"mspgothic", kPropGothic},
    {u8"msuigothic", kPropGothic},    {u8"メイリオ", kPropGothic},
    {u8"meiryo", kPropGothic},        {u8"meiryoui", kPropGothic},
    {u8"游ゴシック", kPropGothic},    {u8"yugothic", kPropGothic},
    {u8"yugothicui", kPropGothic},    {u8"ms明朝", kFixedMincho},
    {u8"msmincho", kFixedMincho},     {u8"msp明朝", kPropMincho},
    {u8"mspmincho", kPropMincho},     {u8"游明朝", kPropMincho},
    {u8"yumincho", kPropMincho},
};

const char* const* AliasFamilies(const std::string& normalised) {
  for (const FaceAlias& a : kFaceAliases)
    if (normalised == reinterpret_cast<const char*>(a.name)) return a.families;
  return nullptr;
}

const char* LanguageOf(int char_set) {
  switch (char_set) {
    case kCharSetShiftJis: return "ja";
    case kCharSetHangul: return "ko";
    default: return nullptr;
  }
}

struct ResolvedFace {
  std::string file;
  int index = 0;
  std::string family;
};

bool CoversLanguage(FcPattern* match, const char* lang) {
  if (!lang) return true;
  FcLangSet* langs = nullptr;
  if (FcPatternGetLangSet(match, FC_LANG, 0, &langs) != FcResultMatch) return false;
  return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) != FcLangDifferentLang;
}

bool HasFamily(FcPattern* match, const char* family) {
  const std::string wanted = NormaliseFaceName(family);
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    if (NormaliseFaceName(reinterpret_cast<const char*>(name)) == wanted) return true;
  return false;
}

// The best face fontconfig has for a pattern. With `family`, only a face of exactly that family
// counts (fontconfig always offers something, so its answer is checked); with `lang`, only a face
// that covers that language.
bool MatchFace(const char* family, const char* generic, const char* lang, int weight, int italic,
               ResolvedFace* out) {
  if (!FontconfigReady()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  if (family) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  if (generic) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
  if (lang) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  bool ok = false;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      (!family || HasFamily(match, family)) && CoversLanguage(match, lang)) {
    out->file = reinterpret_cast<const char*>(file);
    int index = 0;
    out->index = FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
    FcChar8* name = nullptr;
    out->family = FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch
                      ? reinterpret_cast<const char*>(name)
                      : "";
    ok = true;
  }
  FcPatternDestroy(match);
  return ok;
}

// Face name to face file: a Windows Japanese name through its stand-ins; any other name as
// itself when installed and covering the character set; else IPAGothic; else whatever
// fontconfig finds for the character set's language, then for anything.
bool ResolveFace(const char* face_cp932, int char_set, int weight, int italic, ResolvedFace* out) {
  const char* lang = LanguageOf(char_set);
  if (face_cp932 && face_cp932[0]) {
    std::string utf8 = Cp932ToUtf8(face_cp932);
    if (const char* const* families = AliasFamilies(NormaliseFaceName(utf8))) {
      for (const char* const* f = families; *f; ++f)
        if (MatchFace(*f, nullptr, nullptr, weight, italic, out)) return true;
    } else if (MatchFace(utf8.c_str(), nullptr, lang, weight, italic, out)) {
      return true;
    }
  }
  if (MatchFace("IPAGothic", nullptr, nullptr, weight, italic, out)) return true;
  if (lang && MatchFace(nullptr, "sans-serif", lang, weight, italic, out)) return true;
  return MatchFace(nullptr, "sans-serif", nullptr, weight, italic, out);
}

}  // namespace

std::string ResolveFontFamily(const char* face_cp932, int char_set) {
  ResolvedFace face;
  return ResolveFace(face_cp932, char_set, 400, 0, &face) ? face.family : std::string();
}

// ---------------------------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------------------------
struct RasterFont {
  FT_Face face = nullptr;
  RasterFontMetrics metrics{};
  char family[128] = "";
  bool embolden = false;  // weight asked for bold, the face has none
  bool slant = false;     // italic asked for, the face has none
  // The last glyph rendered, so that the size query and the fetch render it once.
  unsigned last_code = 0;
  GlyphFormat last_format = GlyphFormat::kMono;
  bool last_valid = false;
  GlyphMetrics last_metrics{};
  uint8_t* bitmap = nullptr;  // the last glyph's bitmap in the output layout
  size_t bitmap_capacity = 0;
};

namespace {

int RoundDiv(int64_t numerator, int64_t denominator) {
  return static_cast<int>((numerator * 2 + denominator) / (denominator * 2));
}

// Sets the face's size for the requested height and fills in the metrics the Windows way: the
// cell (ascent + descent) comes from the face's Windows ascent and descent when it has them.
bool SizeFace(RasterFont* font, int height) {
  FT_Face face = font->face;
  if (!FT_IS_SCALABLE(face)) {
    if (face->num_fixed_sizes <= 0) return false;
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i)
      if (std::abs(face->available_sizes[i].height - std::abs(height)) <
          std::abs(face->available_sizes[best].height - std::abs(height)))
        best = i;
    if (FT_Select_Size(face, best) != 0) return false;
    const FT_Size_Metrics& m = face->size->metrics;
    font->metrics.ascent = static_cast<int>((m.ascender + 63) >> 6);
    font->metrics.descent = static_cast<int>((-m.descender + 63) >> 6);
    font->metrics.height = font->metrics.ascent + font->metrics.descent;
    font->metrics.max_char_width = static_cast<int>((m.max_advance + 63) >> 6);
    return true;
  }
  int64_t up_ascent = face->ascender, up_descent = -face->descender;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    up_ascent = os2->usWinAscent;
    up_descent = os2->usWinDescent;
  }
  int64_t cell_units = up_ascent + up_descent;
  if (cell_units <= 0) cell_units = up_ascent = face->units_per_EM;
  const int64_t em_units = face->units_per_EM;
  // The em size in 1/64 pixel, and the cell height in pixels.
  int64_t em64;
  int cell;
  if (height > 0) {
    cell = height;
    em64 = (int64_t{height} * 64 * em_units + cell_units / 2) / cell_units;
    font->metrics.ascent = RoundDiv(up_ascent * height, cell_units);
  } else {
    em64 = int64_t{-height} * 64;
    cell = RoundDiv(cell_units * -height, em_units);
    font->metrics.ascent = RoundDiv(up_ascent * -height, em_units);
  }
  if (em64 < 64) em64 = 64;
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(em64), 72, 72) != 0) return false;
  font->metrics.height = cell;
  font->metrics.descent = cell - font->metrics.ascent;
  font->metrics.max_char_width =
      static_cast<int>((int64_t{face->max_advance_width} * em64 / em_units + 32) >> 6) +
      (font->embolden ? 1 : 0);
  return true;
}

}  // namespace

RasterFont* CreateRasterFont(const RasterFontRequest& request) {
  int height = request.height == 0 ? 16 : request.height;
  if (height > kMaxHeight || height < -kMaxHeight) return nullptr;
  ResolvedFace resolved;
  if (!ResolveFace(request.face, request.char_set, request.weight, request.italic, &resolved))
    return nullptr;
  FT_Library lib = AcquireLibrary();
  if (!lib) return nullptr;
  void* block = TEMLO_ALLOC(sizeof(RasterFont));
  if (!block) return ReleaseLibraryIfUnused(), nullptr;
  auto* font = new (block) RasterFont;
  if (FT_New_Face(lib, resolved.file.c_str(), resolved.index, &font->face) != 0) {
    font->face = nullptr;
    DeleteRasterFont(font);
    return nullptr;
  }
  ++g_library.fonts;
  std::snprintf(font->family, sizeof font->family, "%s", resolved.family.c_str());
  font->embolden = request.weight >= 600 && !(font->face->style_flags & FT_STYLE_FLAG_BOLD);
  font->slant = request.italic && !(font->face->style_flags & FT_STYLE_FLAG_ITALIC);
  if (!SizeFace(font, height)) {
    DeleteRasterFont(font);
    return nullptr;
  }
  return font;
}

void DeleteRasterFont(RasterFont* font) {
  if (!font) return;
  if (font->face) {
    FT_Done_Face(font->face);
    --g_library.fonts;
  }
  TrackedFree(font->bitmap);
  font->~RasterFont();
  TEMLO_FREE(font);
  ReleaseLibraryIfUnused();
}

RasterFontMetrics GetRasterFontMetrics(const RasterFont* font) { return font->metrics; }

const char* GetRasterFontFamily(const RasterFont* font) { return font->family; }

// ---------------------------------------------------------------------------------------------
// Glyphs
// ---------------------------------------------------------------------------------------------
namespace {

int OutputPitch(GlyphFormat format, int width) {
  return format == GlyphFormat::kMono ? (width + 31) / 32 * 4 : (width + 3) & ~3;
}

// Converts FreeType's bitmap (1-bit or 256-level) into the output layout. Other pixel layouts
// (colour glyphs) count as empty.
bool ConvertBitmap(const FT_Bitmap& src, GlyphFormat format, uint8_t* dst, int dst_pitch) {
  const int width = static_cast<int>(src.width), rows = static_cast<int>(src.rows);
  const int src_pitch = src.pitch < 0 ? -src.pitch : src.pitch;
  for (int y = 0; y < rows; ++y) {
    // A negative pitch means the rows run bottom-up in memory.
    const uint8_t* s = src.buffer + static_cast<ptrdiff_t>(src.pitch < 0 ? rows - 1 - y : y) * src_pitch;
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_pitch;
    if (src.pixel_mode == FT_PIXEL_MODE_MONO) {
      if (format == GlyphFormat::kMono) {
        std::memcpy(d, s, static_cast<size_t>((width + 7) / 8));
      } else {
        for (int x = 0; x < width; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7)) & 1) ? 16 : 0;
      }
    } else if (src.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const int grays = src.num_grays > 1 ? src.num_grays - 1 : 255;
      if (format == GlyphFormat::kMono) {
        for (int x = 0; x < width; ++x)
          if (s[x] * 2 >= grays) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        for (int x = 0; x < width; ++x) d[x] = static_cast<uint8_t>((s[x] * 16 + grays / 2) / grays);
      }
    } else {
      return false;
    }
  }
  return true;
}

bool RenderGlyph(RasterFont* font, unsigned code, GlyphFormat format) {
  FT_Face face = font->face;
  const char32_t unicode = Cp932CodeToUnicode(code);
  const FT_UInt index = unicode ? FT_Get_Char_Index(face, unicode) : 0;
  FT_Int32 flags = format == GlyphFormat::kMono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
  if ((font->embolden || font->slant) && FT_IS_SCALABLE(face)) flags |= FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face, index, flags) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (font->slant) {
      // About 12 degrees, leaning right.
      FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
    if (font->embolden) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
  }
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, format == GlyphFormat::kMono ? FT_RENDER_MODE_MONO
                                                          : FT_RENDER_MODE_NORMAL) != 0)
    return false;

  GlyphMetrics& m = font->last_metrics;
  m = GlyphMetrics{};
  m.cell_inc_x = static_cast<int>((slot->advance.x + 32) >> 6) + (font->embolden ? 1 : 0);
  m.cell_inc_y = 0;
  const FT_Bitmap& bitmap = slot->bitmap;
  const bool known_layout =
      bitmap.pixel_mode == FT_PIXEL_MODE_MONO || bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
  if (bitmap.width > 0 && bitmap.rows > 0 && bitmap.buffer && known_layout) {
    const int pitch = OutputPitch(format, static_cast<int>(bitmap.width));
    const size_t size = static_cast<size_t>(pitch) * bitmap.rows;
    if (size > font->bitmap_capacity) {
      auto* grown = static_cast<uint8_t*>(TrackedRealloc(font->bitmap, size, nullptr, 0));
      if (!grown) return false;
      font->bitmap = grown;
      font->bitmap_capacity = size;
    }
    std::memset(font->bitmap, 0, size);
    if (!ConvertBitmap(bitmap, format, font->bitmap, pitch)) return false;
    m.black_box_x = static_cast<int>(bitmap.width);
    m.black_box_y = static_cast<int>(bitmap.rows);
    m.origin_x = slot->bitmap_left;
    m.origin_y = slot->bitmap_top;
    m.pitch = pitch;
  }
  font->last_code = code;
  font->last_format = format;
  font->last_valid = true;
  return true;
}

}  // namespace

long GetRasterGlyph(RasterFont* font, unsigned code, GlyphFormat format, GlyphMetrics* metrics,
                    void* buffer, size_t buffer_size) {
  if (!font) return -1;
  if (!font->last_valid || font->last_code != code || font->last_format != format) {
    font->last_valid = false;
    if (!RenderGlyph(font, code, format)) return -1;
  }
  const GlyphMetrics& m = font->last_metrics;
  const size_t size = static_cast<size_t>(m.pitch) * static_cast<size_t>(m.black_box_y);
  if (metrics) *metrics = m;
  if (buffer) {
    if (buffer_size < size) return -1;
    if (size) std::memcpy(buffer, font->bitmap, size);
  }
  return static_cast<long>(size);
}

}  // namespace temlo::platform
