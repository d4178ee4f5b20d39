// Font handles: creation with the platform rasteriser and a glyph cache, deletion, accessors, the
// default font and its settings, and the start-up, shutdown and rebuilds of the font system.
#include "engine/text/font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/core/cp932.h"
#include "engine/core/engine_state.h"
#include "temlo/temlo.h"
#include "engine/core/log.h"
#include "engine/graphics/render_device.h"
#include "engine/text/glyph_cache.h"
#include "engine/text/glyph_layout.h"
#include "engine/text/glyph_texture.h"
#include "engine/graphics/screen_settings.h"
#include "engine/platform/platform.h"

namespace temlo {


namespace {
int g_font_system_running = 0;  // between InitFontSystem and EndFontSystem
}  // namespace

namespace {

// The face that fonts without a face name ask for first.
constexpr const char* kFallbackFace = "ＭＳ ゴシック";

// Platform character sets by character-set index.
constexpr int kCharSets[3] = {platform::kCharSetDefault, platform::kCharSetShiftJis,
                              platform::kCharSetHangul};

HandleTable& FontTable() { return GetHandleTable(kHandleFont); }

// Copies a Windows-932 string into a buffer of `size` bytes, cut at a character boundary.
void CopyFaceName(char* out, const char* face, size_t size) {
  size_t n = 0;
  if (face) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(face);
    while (bytes[n]) {
      const size_t step = IsCp932LeadByte(bytes[n]) && bytes[n + 1] ? 2 : 1;
      if (n + step > size - 1) break;
      n += step;
    }
    std::memcpy(out, face, n);
  }
  out[n] = '\0';
}

// Frees what a font holds; the table frees the entry. Also runs on entries that failed half-way.
void ReleaseFont(HandleEntry* head) {
  auto* font = static_cast<FontEntry*>(head);
  platform::DeleteRasterFont(font->raster);
  font->raster = nullptr;
  ReleaseMemImg(&font->bitmap);
  ReleaseGlyphTextureCache(font);
}

void InstallRelease() {
  static bool installed = false;
  if (!installed) {
    FontTable().SetRelease(ReleaseFont);
    installed = true;
  }
}

// The platform font for an entry, with the fall-backs: a given face is tried with the index's
// character set, then the default set, then Shift-JIS; without a face the fixed fall-back face
// with the index's set, then with the default set and upright, then no face at all.
platform::RasterFont* OpenPlatformFont(const FontEntry* font, const char* face) {
  platform::RasterFontRequest request;
  request.height = font->size;
  request.weight = font->thickness * 100;
  request.italic = font->italic;
  const int char_set = kCharSets[font->char_set_index];
  if (face && face[0]) {
    request.face = face;
    const int sets[3] = {char_set, platform::kCharSetDefault, platform::kCharSetShiftJis};
    for (int set : sets) {
      request.char_set = set;
      if (platform::RasterFont* raster = platform::CreateRasterFont(request)) return raster;
    }
    LogWrite("指定のフォントの作成に失敗しました\n");
    return nullptr;
  }
  request.face = kFallbackFace;
  request.char_set = char_set;
  if (platform::RasterFont* raster = platform::CreateRasterFont(request)) return raster;
  request.char_set = platform::kCharSetDefault;
  request.italic = 0;
  if (platform::RasterFont* raster = platform::CreateRasterFont(request)) return raster;
  request.face = nullptr;
  request.italic = font->italic;
  if (platform::RasterFont* raster = platform::CreateRasterFont(request)) return raster;
  LogWrite("フォントの作成に失敗しました\n");
  return nullptr;
}

// The memory cache: a bitmap one cell wide and capacity cells tall. A font with a texture cache
// keeps the texture's capacity (its glyphs are rendered here as well, for drawing through a graph
// while its textures cannot be made).
int MakeMemoryCache(FontEntry* font) {
  if (!font->use_texture) font->capacity = ComputeMemoryCacheCapacity(font->cell_size, g_font_settings.cache_size);
  font->bitmap_bits = font->type == 0 ? 1 : 8;
  font->bitmap_pitch = (font->bitmap_bits * font->cell_size + 7) / 8;
  std::memset(&font->bitmap, 0, sizeof font->bitmap);
  const int64_t rows = int64_t{font->capacity} * font->cell_size;
  if (rows > 0x7FFFFFFF ||
      CreateMemImg(&font->bitmap, font->bitmap_pitch, static_cast<int>(rows), font->bitmap_pitch, 0,
                   kMemImgGray8, 0, 0, 0, nullptr) != 0)
    return LogWrite("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
  return 0;
}

}  // namespace

int DefaultCharSetIndex() { return platform::OemCodePage() == 949 ? 2 : 1; }

FontEntry* GetFontEntry(int font) { return FontTable().Get<FontEntry>(font); }

int CreateFontAt(const char* face, int size, int thickness, int type, int char_set_index,
                 int edge_size, int italic, int requested) {
  if (g_engine.destroyed) return -1;
  InstallRelease();
  if (size == -1) size = 16;
  if (thickness == -1) thickness = 6;
  // Only the edge and anti-alias bits mean anything.
  type = type == -1 ? 0 : type & (kFontEdge | kFontAntialias);
  if (char_set_index < 0 || char_set_index > 2) char_set_index = DefaultCharSetIndex();
  if (edge_size == -1) edge_size = 1;
  if (edge_size < 0) edge_size = 0;
  if (edge_size > 1) type |= kFontEdge;

  HandleTable& table = FontTable();
  HandleEntry* head = nullptr;
  const int handle = requested == -1 ? table.Issue(sizeof(FontEntry), &head)
                                     : table.IssueAt(requested, sizeof(FontEntry), &head);
  if (handle == -1) {
    if (table.last_error() == HandleError::kFull)
      return LogWriteFormat("作成できるフォントハンドル数 %d の限界を超えました", kMaxFonts);
    if (table.last_error() == HandleError::kNoMemory)
      return LogWrite("フォント管理用メモリ領域の確保に失敗しました\n");
    return -1;
  }
  auto* font = static_cast<FontEntry*>(head);
  font->body_graph = font->edge_graph = -1;

  if (EffectiveScreenMode().bits == 8) type &= ~kFontAntialias;
  font->use_texture = 0;

  font->size = size;
  font->thickness = thickness;
  font->italic = italic;
  font->type = type;
  font->char_set_index = char_set_index;
  font->edge_size = edge_size;
  CopyFaceName(font->face, face, sizeof font->face);
  font->raster = OpenPlatformFont(font, face);
  if (!font->raster) {
    table.Delete(handle);
    return -1;
  }
  const platform::RasterFontMetrics metrics = platform::GetRasterFontMetrics(font->raster);
  font->ascent = metrics.ascent;
  font->cell_size = ComputeCellSize(metrics, type, edge_size, &font->cell_height);

  // On the hardware device glyphs also go into a texture; without one the font caches in memory
  // only (the failure is logged).
  if (g_render_device && g_render_device->hardware) StartGlyphTextureCache(font);
  if (MakeMemoryCache(font) != 0) {
    table.Delete(handle);
    return -1;
  }
  ResetGlyphCache(font);
  return handle;
}

int RebuildAllFonts() {
  HandleTable& table = FontTable();
  for (int slot = 0; slot < kMaxFonts; ++slot) {
    auto* font = static_cast<FontEntry*>(table.At(slot));
    if (!font) continue;
    const int handle = font->handle;
    char face[kFaceNameSize];
    std::memcpy(face, font->face, sizeof face);
    const int size = font->size, thickness = font->thickness, type = font->type;
    const int index = font->char_set_index, edge = font->edge_size, italic = font->italic;
    const int spacing = font->spacing;
    // The handle stays valid, so its owner's deletion flag is carried over, not set.
    int* flag = font->deletion_flag;
    font->deletion_flag = nullptr;
    table.Delete(handle);
    if (CreateFontAt(face, size, thickness, type, index, edge, italic, handle) == -1) {
      if (flag) *flag = 1;  // the font is gone after all
      continue;
    }
    FontEntry* rebuilt = GetFontEntry(handle);
    rebuilt->spacing = spacing;
    rebuilt->deletion_flag = flag;
  }
  return 0;
}

namespace {

// Deletes every font and makes the default font again: from the one there was, else from the
// defaults.
void RebuildDefaultFont() {
  LogWrite("フォントの初期化を行います\n");
  LogIndent();
  char face[kFaceNameSize] = "";
  int size = 16, thickness = 6, type = -1, index = -1, edge = -1, italic = 0;
  if (FontEntry* font = GetFontEntry(g_font_settings.default_font)) {
    std::memcpy(face, font->face, sizeof face);
    size = font->size;
    thickness = font->thickness;
    type = font->type;
    index = font->char_set_index;
    edge = font->edge_size;
    italic = font->italic;
  }
  FontTable().DeleteAll();
  g_font_settings.default_font = CreateFontToHandle(face, size, thickness, type, index, edge, italic);
  LogUnindent();
  LogWrite("フォントの初期化は正常に終了しました\n");
}

}  // namespace

int InitFontSystem() {
  InstallRelease();
  FontTable().DeleteAll();
  // Every setting returns to its default but the face and the cache size.
  const FontSettings kept = g_font_settings;
  g_font_settings = FontSettings{};
  std::memcpy(g_font_settings.face, kept.face, sizeof kept.face);
  g_font_settings.cache_size = kept.cache_size;
  RebuildDefaultFont();
  g_font_system_running = 1;
  return 0;
}

int EndFontSystem() {
  if (!g_font_system_running) return 0;
  g_font_system_running = 0;
  RebuildDefaultFont();
  DeleteFontToHandle(g_font_settings.default_font);
  g_font_settings.default_font = -1;
  return 0;
}

int CacheStringGlyphs(int font, const char* text, int length) {
  FontEntry* entry = GetFontEntry(font);
  if (!entry) return -1;
  if (!text || length <= 0) return 0;
  CharList chars;
  if (!chars.Cut(text, length, entry->char_set_index)) return -1;
  return CacheCharacters(entry, chars);
}

}  // namespace temlo

using namespace temlo;

int CreateFontToHandle(const char* face, int size, int thickness, int font_type, int char_set,
                       int edge_size, int italic) {
  return CreateFontAt(face, size, thickness, font_type, char_set, edge_size, italic, -1);
}

int DeleteFontToHandle(int font) { return FontTable().Delete(font); }

int CheckFontHandle(int font) { return GetFontEntry(font) ? 1 : 0; }

int SetFontDeletionFlag(int font, int* flag) { return FontTable().SetDeletionFlag(font, flag); }

int SetFontSpaceToHandle(int spacing, int font) {
  FontEntry* entry = GetFontEntry(font);
  if (!entry) return -1;
  entry->spacing = spacing;
  return 0;
}

int GetFontSizeToHandle(int font) {
  FontEntry* entry = GetFontEntry(font);
  return entry ? entry->size : -1;
}

int GetFontStateToHandle(char* face, int* size, int* thickness, int font) {
  FontEntry* entry = GetFontEntry(font);
  if (!entry) return -1;
  if (face) std::memcpy(face, entry->face, std::strlen(entry->face) + 1);
  if (size) *size = entry->size;
  if (thickness) *thickness = entry->thickness;
  return 0;
}

int SetFontCacheSize(int count) {
  g_font_settings.cache_size = std::clamp(count, 0, kMaxCacheCapacity);
  return 0;
}

int RefreshDefaultFont() {
  FontSettings& s = g_font_settings;
  if (FontEntry* font = GetFontEntry(s.default_font)) {
    if (std::strcmp(font->face, s.face) == 0 && font->type == s.type && font->size == s.size &&
        font->thickness == s.thickness && font->char_set_index == s.char_set_index &&
        font->edge_size == s.edge_size && font->italic == s.italic)
      return 0;
    DeleteFontToHandle(s.default_font);
  }
  s.default_font = CreateFontToHandle(s.face, s.size, s.thickness, s.type, s.char_set_index,
                                      (s.type & kFontEdge) ? s.edge_size : -1, s.italic);
  if (s.default_font == -1) return -1;
  GetFontEntry(s.default_font)->spacing = s.spacing;
  return 0;
}

int SetDefaultFontSize(int size) {
  g_font_settings.size = size == -1 ? 16 : size;
  return RefreshDefaultFont();
}

int SetDefaultFontFace(const char* face, int char_set) {
  CopyFaceName(g_font_settings.face, face, sizeof g_font_settings.face);
  g_font_settings.char_set_index = char_set < 0 || char_set > 2 ? DefaultCharSetIndex() : char_set;
  return RefreshDefaultFont();
}
