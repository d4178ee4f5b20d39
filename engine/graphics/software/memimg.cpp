// MEMIMG storages and views, raw fills, run tables, the premultiplied plane and the renderer tables.
#include "engine/graphics/software/memimg.h"

#include <cstddef>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/image/pixel_io.h"

namespace temlo {

// Shared by the whole renderer: InitMemImgRenderer fills it, EndMemImgRenderer frees its tables
// and nulls their pointers, and CreateScreenMemImg reads screen_bits from it.
MemImgTables g_memimg_tables;

namespace {

// 256 entries of at most 4 bytes fill the first 1024 bytes, which is why the working copy starts
// there.
constexpr size_t kPaletteBlockBytes = 2048;  // palette, then the working copy 1024 bytes further
// CreateMemImg keeps pitch * height below this. With height at least 1 the pitch then also fits
// the int32_t pitch field.
constexpr int64_t kMaxBufferBytes = int64_t{1} << 31;
// Pixel buffers start at a multiple of this. CreateMemImg over-allocates by kLineBytes - 1 so that
// the aligned start still has size bytes behind it.
constexpr size_t kLineBytes = 64;

// The pixel layouts by type, alpha and palette flag.
const ColorFormat* LayoutFormat(int type, int alpha, int palette) {
  struct Layouts {
    ColorFormat f[8];
  };
  // Built on the first call only. Storages keep pointers into these records, and a function-local
  // static outlives them all.
  static const Layouts layouts = [] {
    Layouts l{};
    MakeColorFormat(&l.f[0], 16, 0xF800, 0x07E0, 0x001F, 0);
    MakeColorFormat(&l.f[1], 32, 0xF800, 0x07E0, 0x001F, 0xFF0000);
    // 16-bit family palette: indices into R5G6B5 entries.
    MakeColorFormat(&l.f[2], 16, 0xF800, 0x07E0, 0x001F, 0);
    // The masks describe the R5G6B5 palette entries, but the pixels themselves are one-byte
    // indices, so depth and size are overridden.
    l.f[2].bit_depth = 8;
    l.f[2].pixel_bytes = 1;
    MakeXRGB8Format(&l.f[3]);
    MakeARGB8Format(&l.f[4]);
    MakePaletteFormat(&l.f[5]);
    MakeColorFormat(&l.f[6], 8, 0xFF, 0xFF, 0xFF, 0xFF);
    MakeColorFormat(&l.f[7], 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    return l;
  }();
  switch (type) {
    // A palette takes precedence over alpha. For example, kMemImg16 with alpha and no palette
    // gives f[1].
    case kMemImg16: return &layouts.f[palette ? 2 : alpha ? 1 : 0];
    case kMemImg32: return &layouts.f[palette ? 5 : alpha ? 4 : 3];
    case kMemImgGray8: return &layouts.f[6];
    // CreateMemImg lets through only kMemImgGray16 besides the three types above.
    default: return &layouts.f[7];
  }
}

// Must agree with LayoutFormat. A 16-bit pixel with alpha takes 4 bytes, with R5G6B5 in the low
// half.
int PixelBytesOf(int type, int alpha, int palette) {
  if (palette) return 1;
  switch (type) {
    case kMemImg16: return alpha ? 4 : 2;
    case kMemImg32: return 4;
    case kMemImgGray8: return 1;
    default: return 2;
  }
}

// Also used on storages that are only partly built. Pointers not yet set are still null from the
// zeroed allocation. Caller-owned pixels are never in pixel_block, and working_palette lies inside
// palette, so neither is freed here.
void FreeStorage(MemImgStorage* s) {
  TEMLO_FREE(s->pixel_block);
  TEMLO_FREE(s->premultiplied);
  TEMLO_FREE(s->run_table);
  TEMLO_FREE(s->palette);
  TEMLO_FREE(s);
}

}  // namespace

int InitMemImgRenderer(int screen_bits) {
  // Frees the tables of any earlier start-up, so calling this again does not leak them.
  EndMemImgRenderer();
  MemImgTables& t = g_memimg_tables;
  t.mul = static_cast<uint32_t(*)[256]>(TEMLO_ALLOC(sizeof(uint32_t) * 256 * 256));
  t.signed_mul = static_cast<int32_t(*)[511]>(TEMLO_ALLOC(sizeof(int32_t) * 256 * 511));
  t.mix6 = static_cast<uint8_t(*)[64][64]>(TEMLO_ALLOC(64 * 64 * 64));
  // On a partial failure, the tables that were allocated are freed and all three pointers are
  // nulled.
  if (!t.mul || !t.signed_mul || !t.mix6) {
    EndMemImgRenderer();
    return -1;
  }
  // Truncating division: for example, mul[128][255] = 128 and mul[128][1] = 0.
  for (int k = 0; k < 256; ++k)
    for (int n = 0; n < 256; ++n) t.mul[k][n] = static_cast<uint32_t>(n * k / 255);
  // x + 255 maps -255..255 onto 0..510. Division truncates toward zero, so signed_mul[128][0] =
  // 128 * -255 / 255 = -128.
  for (int p = 0; p < 256; ++p)
    for (int x = -255; x <= 255; ++x) t.signed_mul[p][x + 255] = p * x / 255;
  // a = 63 yields n and a = 0 yields k; values in between mix the two.
  for (int a = 0; a < 64; ++a)
    for (int n = 0; n < 64; ++n)
      for (int k = 0; k < 64; ++k) t.mix6[a][n][k] = static_cast<uint8_t>((n * a + k * (63 - a)) / 63);
  t.screen_bits = screen_bits;
  return 0;
}

void EndMemImgRenderer() {
  MemImgTables& t = g_memimg_tables;
  TEMLO_FREE(t.mul);
  TEMLO_FREE(t.signed_mul);
  TEMLO_FREE(t.mix6);
  t.mul = nullptr;
  t.signed_mul = nullptr;
  t.mix6 = nullptr;
}

int MemImgPixelBytes(const MemImgStorage* s) {
  return PixelBytesOf(s->format_type, s->alpha_flag, s->palette_flag);
}

int CreateMemImg(MEMIMG* view, int width, int height, int step, uint32_t key, int type, int palette,
                 int alpha, int extra, void* pixels) {
  // A view that is already valid holds a storage reference, and overwriting it would lose that
  // reference. The caller must therefore pass a view whose magic is not kMemImgMagic.
  if (!view || view->magic == kMemImgMagic) return -1;
  if (width <= 0 || height <= 0 || type < kMemImg16 || type > kMemImgGray16) return -1;
  if (type >= kMemImgGray8) alpha = palette = 0;
  palette = palette ? 1 : 0;
  // A palette cancels alpha, so a storage never has both flags set.
  alpha = (alpha && !palette) ? 1 : 0;

  const int bytes = PixelBytesOf(type, alpha, palette);
  const int64_t row = int64_t{width} * bytes;
  // Automatic pitch rounds up to 16 bytes. For example, width 10 of kMemImg16 without alpha gives
  // a row of 20 bytes and a pitch of 32.
  const int64_t pitch = step == -1 ? (row + 15) & ~int64_t{15} : step;
  if (pitch < row || pitch * height >= kMaxBufferBytes) return -1;
  const size_t size = static_cast<size_t>(pitch * height);

  // Zeroing leaves every pointer null for FreeStorage and both valid flags at 0, so the derived
  // data starts out stale.
  auto* s = static_cast<MemImgStorage*>(TEMLO_ALLOC_ZEROED(sizeof(MemImgStorage)));
  if (!s) return -1;
  s->ref_count = 1;
  s->width = width;
  s->height = height;
  s->color_key = key;
  s->format_type = type;
  s->palette_flag = palette;
  s->alpha_flag = alpha;
  // A failed allocation frees everything taken so far: the view never became valid, so nothing
  // else could release it.
  if (palette) {
    s->palette = TEMLO_ALLOC_ZEROED(kPaletteBlockBytes);
    if (!s->palette) return FreeStorage(s), -1;
    s->working_palette = static_cast<uint8_t*>(s->palette) + 1024;
  }
  s->pitch = static_cast<int32_t>(pitch);
  // Finds the smallest power of two at least as large as the row. A row of 20 bytes with pitch 32
  // gives pitch_shift 5; with pitch 48 it gives -1.
  int64_t pow2 = 1;
  int shift = 0;
  while (pow2 < row) pow2 <<= 1, ++shift;
  s->pitch_shift = pow2 == pitch ? shift : -1;
  s->format = LayoutFormat(type, alpha, palette);
  if (pixels) {
    s->pixel_buffer = static_cast<uint8_t*>(pixels);
    s->external_pixels = 1;
  } else {
    // For example, a block at address 0x1010 yields a buffer at 0x1040, using 48 of the 63 spare
    // bytes.
    s->pixel_block = TEMLO_ALLOC_ZEROED(size + kLineBytes - 1);
    if (!s->pixel_block) return FreeStorage(s), -1;
    const auto start = reinterpret_cast<uintptr_t>(s->pixel_block);
    s->pixel_buffer = reinterpret_cast<uint8_t*>((start + kLineBytes - 1) & ~uintptr_t{kLineBytes - 1});
  }
  if (extra) {
    if (alpha) {
      // The same size and pitch as the pixels, so one offset addresses both; MakeMemImgView relies
      // on this.
      s->premultiplied = static_cast<uint8_t*>(TEMLO_ALLOC_ZEROED(size));
      if (!s->premultiplied) return FreeStorage(s), -1;
    }
    if (type != kMemImgGray8) {
      // Each row needs at most width run bytes plus its kMemImgRunEnd byte, so width + 5 bytes per
      // row leaves room to spare.
      s->run_table = static_cast<uint8_t*>(TEMLO_ALLOC(static_cast<size_t>(width + 5) * height));
      if (!s->run_table) return FreeStorage(s), -1;
    }
  }
  // Set only after every allocation has succeeded, so a failed create leaves the view invalid.
  view->magic = kMemImgMagic;
  view->width = width;
  view->height = height;
  view->pixels = s->pixel_buffer;
  view->alpha_plane = s->premultiplied;
  view->storage = s;
  return 0;
}

int CreateScreenMemImg(MEMIMG* view, int width, int height, int type) {
  if (!view) return -1;
  // Clearing magic lets CreateMemImg accept the view.
  std::memset(view, 0, sizeof *view);
  if (type == -1) type = g_memimg_tables.screen_bits == 16 ? kMemImg16 : kMemImg32;
  return CreateMemImg(view, width, height, -1, 0, type, 0, 0, 0, nullptr);
}

void MakeMemImgView(MEMIMG* view, const MEMIMG* parent, int x, int y, int width, int height) {
  if (!view || view->magic == kMemImgMagic || !IsMemImgValid(parent)) return;
  // Comparing against parent->width - x instead of x + width avoids overflowing int.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || width > parent->width - x ||
      height > parent->height - y)
    return;
  MemImgStorage* s = parent->storage;
  // parent->pixels already carries the parent's own offset, so views of views nest. For example, x
  // = 3, y = 2, pitch 64 and 2 bytes per pixel give an offset of 134.
  const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * s->pitch + static_cast<ptrdiff_t>(x) * MemImgPixelBytes(s);
  view->width = width;
  view->height = height;
  view->pixels = parent->pixels + offset;
  view->alpha_plane = parent->alpha_plane ? parent->alpha_plane + offset : nullptr;
  view->storage = s;
  ++s->ref_count;
  view->magic = kMemImgMagic;
}

void ReleaseMemImg(MEMIMG* view) {
  if (!IsMemImgValid(view)) return;
  MemImgStorage* s = view->storage;
  // The last view frees the storage. Other views keep it alive.
  if (--s->ref_count == 0) FreeStorage(s);
  std::memset(view, 0, sizeof *view);
}

void FillMemImgRaw(MEMIMG* view, const MemImgRect* rect, uint32_t pixel) {
  if (!IsMemImgValid(view)) return;
  int x1 = 0, y1 = 0, x2 = view->width, y2 = view->height;
  if (rect) {
    if (rect->left > x1) x1 = rect->left;
    if (rect->top > y1) y1 = rect->top;
    if (rect->right < x2) x2 = rect->right;
    if (rect->bottom < y2) y2 = rect->bottom;
  }
  if (x1 >= x2 || y1 >= y2) return;
  MemImgStorage* s = view->storage;
  // The run table and premultiplied plane no longer match the pixels until UpdateMemImgRunTable or
  // UpdateMemImgPremultiplied runs again.
  s->run_table_valid = 0;
  s->premultiplied_valid = 0;
  const int bytes = MemImgPixelBytes(s);
  const int n = x2 - x1;
  for (int y = y1; y < y2; ++y) {
    uint8_t* row = view->pixels + static_cast<ptrdiff_t>(y) * s->pitch + static_cast<ptrdiff_t>(x1) * bytes;
    // One-byte pixels take the low byte of pixel, two-byte pixels take the low 16 bits, and
    // four-byte pixels take all of it. memcpy writes without assuming alignment.
    if (bytes == 1) {
      std::memset(row, static_cast<int>(pixel & 0xFF), static_cast<size_t>(n));
    } else if (bytes == 2) {
      const auto v = static_cast<uint16_t>(pixel);
      for (int i = 0; i < n; ++i) std::memcpy(row + 2 * i, &v, 2);
    } else {
      for (int i = 0; i < n; ++i) std::memcpy(row + 4 * i, &pixel, 4);
    }
  }
}

void UpdateMemImgRunTable(MemImgStorage* s) {
  if (!s || !s->run_table || (s->format_type != kMemImg16 && s->format_type != kMemImg32)) return;
  const int bytes = MemImgPixelBytes(s);
  const int alpha_shift = s->format_type == kMemImg16 ? 16 : 24;
  uint8_t* out = s->run_table;
  for (int y = 0; y < s->height; ++y) {
    const uint8_t* row = s->pixel_buffer + static_cast<ptrdiff_t>(y) * s->pitch;
    int x = 0;
    while (x < s->width) {
      // Alpha storages classify pixels by alpha, with 255 as opaque. Others compare the whole
      // pixel value, a palette index for palette images, with color_key.
      auto kind_at = [&](int i) -> uint8_t {
        const uint32_t v = ReadPixelValue(row + static_cast<ptrdiff_t>(i) * bytes, bytes);
        if (s->alpha_flag) {
          const uint32_t a = (v >> alpha_shift) & 0xFF;
          return a == 0 ? kMemImgRunTransparent : a == 255 ? kMemImgRunOpaque : kMemImgRunTranslucent;
        }
        return v == s->color_key ? kMemImgRunTransparent : kMemImgRunOpaque;
      };
      const uint8_t kind = kind_at(x);
      // Runs are capped at 64 so that the length - 1 fits in bits 0-5. For example, 100 opaque
      // pixels become 0x7F and then 0x63.
      int n = 1;
      while (n < 64 && x + n < s->width && kind_at(x + n) == kind) ++n;
      *out++ = static_cast<uint8_t>(kind | (n - 1));
      x += n;
    }
    *out++ = kMemImgRunEnd;
  }
  s->run_table_valid = 1;
}

void UpdateMemImgPremultiplied(MemImgStorage* s) {
  if (!s || !s->premultiplied || !s->alpha_flag) return;
  for (int y = 0; y < s->height; ++y) {
    const uint8_t* src = s->pixel_buffer + static_cast<ptrdiff_t>(y) * s->pitch;
    uint8_t* dst = s->premultiplied + static_cast<ptrdiff_t>(y) * s->pitch;
    for (int x = 0; x < s->width; ++x) {
      uint32_t v;
      // Storages with alpha always have 4-byte pixels, in both families.
      std::memcpy(&v, src + 4 * x, 4);
      uint32_t out;
      if (s->format_type == kMemImg32) {
        // Multiplies by alpha and shifts right by 8 rather than dividing by 255. For example, red
        // 200 at alpha 128 becomes 100, and 255 at alpha 255 becomes 254.
        const uint32_t a = v >> 24;
        out = (a << 24) | ((((v >> 16) & 0xFF) * a >> 8) << 16) | ((((v >> 8) & 0xFF) * a >> 8) << 8) |
              ((v & 0xFF) * a >> 8);
      } else {
        // Channels stay in their 5/6/5 bit positions, and alpha stays in bits 16..23.
        const uint32_t a = (v >> 16) & 0xFF;
        out = (a << 16) | ((((v >> 11) & 31) * a >> 8) << 11) | ((((v >> 5) & 63) * a >> 8) << 5) |
              ((v & 31) * a >> 8);
      }
      std::memcpy(dst + 4 * x, &out, 4);
    }
  }
  s->premultiplied_valid = 1;
}

}  // namespace temlo
