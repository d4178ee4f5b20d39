// The drawing routines against the plain reference of memimg_reference.h, on random images, over
// every combination of format family, source kind, blend mode, parameter, bright, mask,
// transparency and path, under every instruction-set level the processor runs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "memimg_reference.h"

namespace temlo::test {
namespace {

// Chooses which flags Source passes to CreateMemImg: neither, alpha, or palette.
enum SourceKind { kPlain, kAlpha, kPalette };

// One point of the test matrix: family and kind shape the source, mode and param go into RefState,
// bright randomizes the three bright levels, mask adds a gray mask, and trans is the transparency
// argument of the draw call.
struct Combo {
  int family, kind, mode, param;
  bool bright, mask, trans;
  std::string Name() const {
    std::ostringstream s;
    s << "family " << family << " kind " << kind << " mode " << mode << " param " << param
      << " bright " << bright << " mask " << mask << " trans " << trans;
    return s.str();
  }
};

// Every combination of the axes; each mode with a parameter of 0, 255 and one in between.
std::vector<Combo> AllCombos(std::mt19937& rng) {
  // Two families, three kinds, eight modes, three parameters and three boolean axes give 1152
  // combos; the in-between parameter (-1) is drawn again from rng, in 1 to 254, at every call, so
  // each test gets its own values.
  std::vector<Combo> out;
  for (int family : {kMemImg16, kMemImg32})
    for (int kind : {kPlain, kAlpha, kPalette})
      for (int mode : {0, 1, 2, 3, 4, 10, 11, 7})
        for (int param : {0, 255, -1})
          for (bool bright : {false, true})
            for (bool mask : {false, true})
              for (bool trans : {false, true})
                out.push_back({family, kind, mode, param < 0 ? int(rng() % 254) + 1 : param, bright,
                               mask, trans});
  return out;
}

// A random source of the combo's kind, about a quarter of its pixels equal to the key (or, with
// alpha, a third each of alpha 0, 255 and in between), with a valid run table. Some rows hold a
// long band of transparent pixels, some a long band of opaque ones, so that whole runs and whole
// vectors of either kind occur.
struct Source {
  OwnedImage img;
  Source(const Combo& c, int w, int h, std::mt19937& rng) {
    const bool alpha = c.kind == kAlpha, palette = c.kind == kPalette;
    // The run table is rebuilt at the end of construction, once every pixel is final.
    EXPECT_EQ(CreateMemImg(&img.view, w, h, -1, 0, c.family, palette, alpha, 1, nullptr), 0);
    MemImgStorage* s = img.view.storage;
    if (palette) {
      for (int i = 0; i < 256; ++i) {
        if (c.family == kMemImg16) static_cast<uint16_t*>(s->palette)[i] = uint16_t(rng());
        else static_cast<uint32_t*>(s->palette)[i] = uint32_t(rng());
      }
      // A palette key is an index from 0 to 255, and a plain 16-bit key is kept to 16 bits so that
      // pixels can match it; alpha and 32-bit sources take a full 32-bit key.
      s->color_key = rng() % 256;
    } else {
      s->color_key = c.family == kMemImg16 && !alpha ? rng() & 0xFFFF : uint32_t(rng());
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t p = uint32_t(rng());
        if (palette) p &= 0xFF;
        else if (c.family == kMemImg16) p &= alpha ? 0xFFFFFF : 0xFFFF;
        if (alpha) {
          // The alpha is 0 a third of the time; of the rest, half are 255 and half are any value,
          // which can again be 0 or 255.
          const uint32_t a = rng() % 3 == 0 ? 0 : rng() % 2 ? 255 : rng() % 256;
          p = c.family == kMemImg16 ? (p & 0xFFFF) | a << 16 : (p & 0xFFFFFF) | a << 24;
        }
        // This is applied after the alpha, so a key pixel of an alpha source carries the key's own
        // bits as its alpha.
        if (rng() % 4 == 0) p = s->color_key;
        SetRaw(img.view, x, y, p);
      }
    for (int y = 0; y < h; ++y) {
      // Band 0 leaves the row alone, band 1 makes pixels from..to transparent and band 2 makes
      // them opaque; a band is 10 to 69 pixels long and stops at the row's end.
      const int band = int(rng() % 3), from = int(rng() % w), to = from + 10 + int(rng() % 60);
      for (int x = from; x < std::min(to, w) && band != 0; ++x) {
        uint32_t p = GetRaw(img.view, x, y);
        if (band == 1) {
          // A transparent pixel has its alpha cleared or, without alpha, takes the key color.
          p = alpha ? p & (c.family == kMemImg16 ? 0xFFFFu : 0xFFFFFFu) : s->color_key;
        } else if (alpha) {
          p |= c.family == kMemImg16 ? 0xFF0000u : 0xFF000000u;
        } else if (p == s->color_key) {
          // Flipping bit 0 moves an opaque pixel off the key, and a palette index stays within 0
          // to 255.
          p ^= 1;
        }
        SetRaw(img.view, x, y, p);
      }
    }
    // The table is built last so that it describes the final pixels; tests that want the pixel
    // path clear run_table_valid afterwards.
    UpdateMemImgRunTable(s);
  }
  // The color, alpha (-1 without) and key test of the pixel at (x, y).
  void Pixel(int x, int y, uint32_t* color, int* alpha, uint32_t* raw) const {
    const MemImgStorage* s = img.view.storage;
    *raw = GetRaw(img.view, x, y);
    *alpha = -1;
    // A palette source's color is the palette entry at the raw index; other sources use the raw
    // value, with the 16-bit alpha bits stripped, and Check compares only ColorBits of the result.
    if (s->palette_flag) {
      *color = s->format_type == kMemImg16 ? static_cast<const uint16_t*>(s->palette)[*raw]
                                           : static_cast<const uint32_t*>(s->palette)[*raw];
    } else if (s->alpha_flag) {
      *alpha = int(s->format_type == kMemImg16 ? (*raw >> 16) & 0xFF : *raw >> 24);
      *color = s->format_type == kMemImg16 ? *raw & 0xFFFF : *raw;
    } else {
      *color = *raw;
    }
  }
};

void RandomFill(MEMIMG& v, std::mt19937& rng) {
  for (int y = 0; y < v.height; ++y)
    for (int x = 0; x < v.width; ++x) SetRaw(v, x, y, uint32_t(rng()));
}

struct Scene {
  RefState st;
  OwnedImage target, mask;
  std::vector<uint32_t> before;
  int ax1, ay1, ax2, ay2;

  Scene(const Combo& c, int tw, int th, int mw, int mh, std::mt19937& rng) {
    // The state is applied before the images are made, and st keeps a copy so the reference sees
    // the same mode, parameter and bright levels as the drawing code.
    st.mode = c.mode;
    st.param = c.param;
    if (c.bright)
      for (int& b : st.bright) b = int(rng() % 256);
    ApplyState(st);
    EXPECT_EQ(CreateMemImg(&target.view, tw, th, -1, 0, c.family, 0, 0, 0, nullptr), 0);
    RandomFill(target.view, rng);
    for (int y = 0; y < th; ++y)
      for (int x = 0; x < tw; ++x) before.push_back(GetRaw(target.view, x, y));
    if (c.mask) {
      EXPECT_EQ(CreateMemImg(&mask.view, mw, mh, -1, 0, kMemImgGray8, 0, 0, 0, nullptr), 0);
      RandomFill(mask.view, rng);
      // The weights are built into g_draw_state, and st points at the same table, so the drawing
      // code and the reference use one set of weights.
      BuildMaskWeights(int(rng() % 256), int(rng() % 256), g_draw_state.mask_weights);
      st.mask_weights = g_draw_state.mask_weights;
    }
    // A draw area that cuts the target on some sides.
    ax1 = int(rng() % 4), ay1 = int(rng() % 4);
    // ax2 and ay2 fall 0 to 3 short of the target size, so the area trims 0 to 3 pixels from each
    // side.
    ax2 = tw - int(rng() % 4), ay2 = th - int(rng() % 4);
    SetDrawArea(ax1, ay1, ax2, ay2);
  }
  bool InArea(int x, int y) const { return x >= ax1 && x < ax2 && y >= ay1 && y < ay2; }
  // The mask reaches the draw calls only when it was created, so combos without mask draw
  // unmasked.
  const MEMIMG* Mask() const { return IsMemImgValid(&mask.view) ? &mask.view : nullptr; }
  // before is stored row by row with the target's width as the stride.
  uint32_t Before(int x, int y) const { return before[size_t(y) * target.view.width + x]; }

  // Compares the whole target with the expected pixels; stops at the first difference.
  template <typename Expected>
  void Check(Expected expected) const {
    // Only the format's color bits are compared, so alpha or spare bits do not count.
    const uint32_t bits = ColorBits(target.view.storage->format_type);
    for (int y = 0; y < target.view.height; ++y)
      for (int x = 0; x < target.view.width; ++x) {
        const uint32_t want = expected(x, y) & bits, got = GetRaw(target.view, x, y) & bits;
        if (want != got) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": got " << std::hex << got << " want " << want
                        << " (was " << Before(x, y) << ")";
          // Returning at the first difference keeps the report to one line, and the callers then
          // stop the whole test through HasFailure.
          return;
        }
      }
  }
};

TEST(MemImgDraw, BlitMatchesTheReference) {
  std::mt19937 rng(11);
  for (int level : SimdLevels()) {
    SimdLevelScope scope(level);
    for (const Combo& c : AllCombos(rng)) {
      for (bool runs : {false, true}) {
        SCOPED_TRACE(c.Name() + " runs " + std::to_string(runs) + " level " + std::to_string(level));
        const int sw = 1 + int(rng() % 150), sh = 1 + int(rng() % 5);
        Source src(c, sw, sh, rng);
        if (!runs) src.img.view.storage->run_table_valid = 0;
        // The target is 12 pixels larger than the source, and the mask is 0 to 2 pixels larger, so
        // the mask always covers every source coordinate.
        Scene scene(c, sw + 12, sh + 12, sw + int(rng() % 3), sh + int(rng() % 3), rng);
        // With runs the source lies wholly inside the draw area; otherwise anywhere, cut or not.
        const int x = runs ? 4 + int(rng() % 5) : int(rng() % (sw + 16)) - 8;
        const int y = runs ? 4 + int(rng() % 5) : int(rng() % (sh + 16)) - 8;
        bool whole = true;
        for (int yy = y; yy < y + sh; ++yy)
          for (int xx = x; xx < x + sw; ++xx) whole = whole && scene.InArea(xx, yy);
        // With runs the position is 4 to 8 and the area reaches at least tw - 3 = sw + 9, so for
        // sw = 10 a source at x = 8 ends at 18 < 19 and always fits; the run path is expected only
        // when trans is set as well.
        const bool run_path = c.trans && runs && whole;
        MemImgBlit(&scene.target.view, &src.img.view, x, y, c.trans, scene.Mask());
        scene.Check([&](int tx, int ty) -> uint32_t {
          const uint32_t old = scene.Before(tx, ty);
          const int sx = tx - x, sy = ty - y;
          if (!scene.InArea(tx, ty) || sx < 0 || sy < 0 || sx >= sw || sy >= sh) return old;
          uint32_t color, raw;
          int alpha;
          src.Pixel(sx, sy, &color, &alpha, &raw);
          const uint32_t key = src.img.view.storage->color_key;
          // On the run path an alpha source drops pixels of alpha 0 and any other source drops key
          // pixels; on the pixel path only trans drops pixels, and only those equal to the key,
          // whatever their alpha.
          const bool skip = run_path ? (alpha >= 0 ? alpha == 0 : raw == key) : (c.trans && raw == key);
          if (skip) return old;
          // The mask is read at the source coordinates, not at the target's.
          const int m = c.mask ? int(GetRaw(scene.mask.view, sx, sy)) : -1;
          // Without trans the alpha is not used.
          return RefPixel(scene.st, c.family, old, color, c.trans ? alpha : -1, m);
        });
        if (HasFailure()) return;
      }
    }
  }
}

TEST(MemImgDraw, StretchMatchesTheReference) {
  std::mt19937 rng(12);
  for (int level : SimdLevels()) {
    SimdLevelScope scope(level);
    for (const Combo& c : AllCombos(rng)) {
      SCOPED_TRACE(c.Name() + " level " + std::to_string(level));
      const int sw = 1 + int(rng() % 20), sh = 1 + int(rng() % 6);
      Source src(c, sw, sh, rng);
      Scene scene(c, 48, 24, sw, sh, rng);
      // Scaled, possibly mirrored, possibly reaching past the target.
      MemImgRect r;
      do {
        // Corners range over -8 to 47 and -8 to 23, so a box can reach past the 48x24 target;
        // empty boxes and boxes of exactly the source's size are drawn again, since an unscaled
        // stretch runs as the blit.
        r = {int(rng() % 56) - 8, int(rng() % 32) - 8, int(rng() % 56) - 8, int(rng() % 32) - 8};
      } while (r.left == r.right || r.top == r.bottom ||
               (r.right - r.left == sw && r.bottom - r.top == sh));
      MemImgStretch(&scene.target.view, &src.img.view, &r, c.trans, scene.Mask());
      const int x1 = std::min(r.left, r.right), x2 = std::max(r.left, r.right);
      const int y1 = std::min(r.top, r.bottom), y2 = std::max(r.top, r.bottom);
      // The steps are 16.16 fixed point per target pixel: sw = 3 over 6 pixels gives 0x8000, so
      // target offset 5 reads source column 5 * 0x8000 >> 16 = 2.
      const int64_t step_x = (int64_t(sw) << 16) / (x2 - x1), step_y = (int64_t(sh) << 16) / (y2 - y1);
      scene.Check([&](int tx, int ty) -> uint32_t {
        const uint32_t old = scene.Before(tx, ty);
        if (!scene.InArea(tx, ty) || tx < x1 || tx >= x2 || ty < y1 || ty >= y2) return old;
        int sx = int(((tx - x1) * step_x) >> 16), sy = int(((ty - y1) * step_y) >> 16);
        // Reversed corners mirror the source: with sw = 3, target offset 0 reads source column 2.
        if (r.right < r.left) sx = sw - 1 - sx;
        if (r.bottom < r.top) sy = sh - 1 - sy;
        uint32_t color, raw;
        int alpha;
        src.Pixel(sx, sy, &color, &alpha, &raw);
        // The stretch reference drops only key pixels, and only with trans, whatever their alpha.
        if (c.trans && raw == src.img.view.storage->color_key) return old;
        const int m = c.mask ? int(GetRaw(scene.mask.view, sx, sy)) : -1;
        return RefPixel(scene.st, c.family, old, color, c.trans ? alpha : -1, m);
      });
      if (HasFailure()) return;
    }
  }
}

// Two triangles making up a quad draw what the blit and the stretch draw: each pixel once, from
// the source pixel under its centre.
TEST(MemImgDraw, QuadOfTwoTrianglesMatchesBlitAndStretch) {
  std::mt19937 rng(13);
  for (int level : SimdLevels()) {
    SimdLevelScope scope(level);
    for (const Combo& c : AllCombos(rng)) {
      if (c.param != 255 && c.param != 0 && (c.bright || c.mask)) continue;  // keeps the run short
      for (int scale : {1, 2}) {
        SCOPED_TRACE(c.Name() + " scale " + std::to_string(scale) + " level " + std::to_string(level));
        const int sw = 1 + int(rng() % 17), sh = 1 + int(rng() % 9);
        Source src(c, sw, sh, rng);
        // Clearing the table makes the blit below test transparency by the pixel path's key rule
        // rather than the run path's alpha rule.
        src.img.view.storage->run_table_valid = 0;
        // x is at most 8, so a scale-2 quad ends by 2 * sw + 8, inside the 2 * sw + 10 target.
        Scene scene(c, 2 * sw + 10, 2 * sh + 10, sw, sh, rng);
        const int x = int(rng() % 12) - 3, y = int(rng() % 12) - 3;
        const float x2 = float(x + scale * sw), y2 = float(y + scale * sh);
        const float u2 = float(sw), v2 = float(sh);
        // The two triangles share the diagonal from (x, y2) to (x2, y), their corners lie on
        // integer coordinates and u, v span the whole source, so each target pixel samples the
        // texel under its centre.
        const MemImgVertex first[3] = {{float(x), float(y), 0, 0}, {x2, float(y), u2, 0}, {float(x), y2, 0, v2}};
        const MemImgVertex second[3] = {{float(x), y2, 0, v2}, {x2, y2, u2, v2}, {x2, float(y), u2, 0}};
        MemImgTriangle(&scene.target.view, &src.img.view, first, c.trans, scene.Mask());
        MemImgTriangle(&scene.target.view, &src.img.view, second, c.trans, scene.Mask());
        // The triangles' result is saved and the target is restored to its before state, so the
        // blit or stretch starts from the same pixels.
        std::vector<uint32_t> drawn;
        for (int yy = 0; yy < scene.target.view.height; ++yy)
          for (int xx = 0; xx < scene.target.view.width; ++xx) {
            drawn.push_back(GetRaw(scene.target.view, xx, yy));
            SetRaw(scene.target.view, xx, yy, scene.Before(xx, yy));
          }
        if (scale == 1) {
          MemImgBlit(&scene.target.view, &src.img.view, x, y, c.trans, scene.Mask());
        } else {
          const MemImgRect r{x, y, x + 2 * sw, y + 2 * sh};
          MemImgStretch(&scene.target.view, &src.img.view, &r, c.trans, scene.Mask());
        }
        scene.Check([&](int tx, int ty) { return drawn[size_t(ty) * scene.target.view.width + tx]; });
        if (HasFailure()) return;
      }
    }
  }
}

TEST(MemImgDraw, BoxMatchesTheReference) {
  std::mt19937 rng(14);
  for (int level : SimdLevels()) {
    SimdLevelScope scope(level);
    for (const Combo& c : AllCombos(rng)) {
      if (c.kind != kPlain || c.mask || c.trans) continue;  // a box has only a color
      SCOPED_TRACE(c.Name() + " level " + std::to_string(level));
      // The 300-pixel width exceeds one chunk, and the mask size of 0 goes unused because masked
      // combos are skipped.
      Scene scene(c, 300, 4, 0, 0, rng);  // wider than one prepared chunk
      const uint32_t color = uint32_t(rng()) & ColorBits(c.family);
      // The corners may lie outside the target or be reversed, and equal corners give an empty
      // box.
      MemImgRect r{int(rng() % 310) - 5, int(rng() % 6) - 1, int(rng() % 310) - 5, int(rng() % 6) - 1};
      MemImgBox(&scene.target.view, &r, color);
      int lit[3];
      Split(color, c.family, lit);
      // Bright scales each channel: channel 200 with bright 128 gives 200 * 128 >> 8 = 100.
      for (int k = 0; k < 3; ++k) lit[k] = lit[k] * scene.st.bright[k] >> 8;
      // When all three levels are 255 the color is used unchanged rather than scaled by 255/256.
      const bool white = scene.st.bright[0] == 255 && scene.st.bright[1] == 255 && scene.st.bright[2] == 255;
      const uint32_t drawn_color = white ? color : Join(lit, c.family);
      RefState plain = scene.st;
      // The drawn color already includes the bright levels, so the reference runs with them at 255
      // and does not apply them twice.
      plain.bright[0] = plain.bright[1] = plain.bright[2] = 255;
      scene.Check([&](int tx, int ty) -> uint32_t {
        const uint32_t old = scene.Before(tx, ty);
        const bool inside = tx >= std::min(r.left, r.right) && tx < std::max(r.left, r.right) &&
                            ty >= std::min(r.top, r.bottom) && ty < std::max(r.top, r.bottom);
        if (!scene.InArea(tx, ty) || !inside) return old;
        return RefPixel(plain, c.family, old, drawn_color, -1, -1);
      });
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace temlo::test
