// The software renderer against pixman (pixman_image_composite32) and SDL2's surface blitter
// (SDL_BlitSurface, SDL_BlitScaled, with and without run-length acceleration), on RGB565 and
// XRGB8888 targets: a 640x480 full-frame blit and 10,000 32x32 sprites at random positions, each
// opaque, with a color key, with per-pixel alpha, with 50 % constant alpha and additive; a 2x
// stretched blit; and memcpy of the same bytes as the physical limit. Every result is in megapixels
// (source pixels) per second, counter "Mpix/s".
//
// The pictures: a 32x32 sprite is a disc of radius 15 on a transparent surround (color key or
// alpha 0), with a soft one-pixel edge in the alpha version (about 70 % of its pixels are opaque);
// the full frame is that sprite tiled 20 x 15 times. pixman has no color key: it gets the key
// picture as alpha 0 / 255 with OVER, the usual way to draw keyed sprites with it.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/graphics/draw_state.h"
#include "engine/graphics/software/memimg.h"
#include "engine/graphics/software/memimg_kernels.h"

namespace {

using namespace temlo;

// Builds one set of test pictures in three pixel stores (the MEMIMG images, pixman images and SDL
// surfaces) and times each library drawing them onto a 640x480 target. The runs cover both depths,
// two scenes and five blend operations, with a memcpy baseline and a 2x stretch. PictureArgb and
// MakePicture produce straight-alpha ARGB, and MakeOurs, PixmanImage and SdlSurface convert it to
// their own format. Each benchmark function sets up its source and destination once, then loops
// over one full-frame draw or 10,000 sprites at positions shared through SpritePositions. Report
// turns the fixed pixel count per iteration into a rate, and RegisterAll names every case before
// main runs them.
constexpr int kScreenW = 640, kScreenH = 480, kSprite = 32, kSprites = 10000;
// kKey16 equals To565(kKey32): 31<<11 | 0<<5 | 31 = 0xF81F. Both depths therefore key on the same
// color.
constexpr uint32_t kKey32 = 0x00FF00FF, kKey16 = 0xF81F;

// kOpNames is indexed by Op, so the two lists must keep the same order; kOpCount bounds the loop
// in RegisterAll.
enum Op { kOpaque, kKey, kAlpha, kHalf, kAdd, kOpCount };
const char* const kOpNames[] = {"opaque", "colorkey", "alpha", "const50", "add"};

// The ARGB color and alpha of a picture pixel: a color gradient, a disc of radius 15.
uint32_t PictureArgb(int x, int y, bool soft) {
  // Coordinates taken modulo kSprite tile the disc, so a 640x480 picture is 20 x 15 copies of the
  // 32x32 sprite; 15.5 is the center between pixels 15 and 16.
  const double dx = (x % kSprite) - 15.5, dy = (y % kSprite) - 15.5;
  const double dist = std::sqrt(dx * dx + dy * dy);
  // Soft edge: full alpha inside 14.5, none beyond 15.5, a linear ramp between. For example, dist
  // 15.0 gives int(255 * 0.5) = 127.
  int a = dist <= 14.5 ? 255 : dist >= 15.5 ? 0 : int(255 * (15.5 - dist));
  // The hard version overrides the ramp with a single cut at radius 15, leaving only 0 or 255.
  if (!soft) a = dist <= 15.0 ? 255 : 0;
  // Channels wrap through & 0xFF, so the gradient repeats; x = 40 gives r = 280 & 255 = 24.
  const uint32_t r = (x * 7) & 0xFF, g = (y * 5) & 0xFF, b = ((x + y) * 3) & 0xFF;
  return uint32_t(a) << 24 | r << 16 | g << 8 | b;
}

uint16_t To565(uint32_t argb) {
  // Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha. For example, 0xFFFF8040
  // becomes 31<<11 | 32<<5 | 8 = 0xFC08.
  return uint16_t(((argb >> 19) & 31) << 11 | ((argb >> 10) & 63) << 5 | ((argb >> 3) & 31));
}

// Pixels are stored row-major, with pixel (x, y) at index y * w + x.
struct Picture {
  int w, h;
  std::vector<uint32_t> argb;  // straight alpha
};

Picture MakePicture(int w, int h, bool soft) {
  Picture p{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.argb[size_t(y) * w + x] = PictureArgb(x, y, soft);
  return p;
}

// --- Ours -----------------------------------------------------------------------------------------
struct OurImage {
  // Owns the MEMIMG and releases it when the wrapper goes out of scope, so each benchmark's images
  // are freed on return.
  MEMIMG v{};
  ~OurImage() { ReleaseMemImg(&v); }
};

// kind: 0 opaque (no key pixels), 1 keyed, 2 alpha.
void MakeOurs(OurImage* img, const Picture& p, int family, int kind) {
  const bool alpha = kind == 2;
  const uint32_t key = family == kMemImg16 ? kKey16 : kKey32;
  CreateMemImg(&img->v, p.w, p.h, -1, key, family, 0, alpha, 1, nullptr);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const uint32_t c = p.argb[size_t(y) * p.w + x];
      // Only keyed pictures get key pixels; for kind 0 the transparent surround keeps its gradient
      // color and is drawn opaque.
      const bool hole = kind == 1 && (c >> 24) == 0;
      uint32_t v;
      // For 16-bit images with alpha, the alpha byte sits in bits 16 to 23 above the 565 color.
      if (family == kMemImg16) v = hole ? kKey16 : alpha ? To565(c) | (c >> 24) << 16 : To565(c);
      else v = hole ? kKey32 : alpha ? c : (c | 0xFF000000u);
      // Addresses use the storage's pitch and pixel size, so the writes follow whatever row layout
      // CreateMemImg chose.
      std::memcpy(img->v.pixels + y * img->v.storage->pitch + x * MemImgPixelBytes(img->v.storage), &v,
                  MemImgPixelBytes(img->v.storage));
    }
  // Called once, after every pixel is written, so the table is built from the final picture.
  UpdateMemImgRunTable(img->v.storage);
}

void SetOurState(Op op) {
  ResetDrawState(kScreenW, kScreenH);
  // Colorkey and per-pixel alpha are chosen by the trans argument to MemImgBlit, not here; only
  // const50 and add change the blend mode.
  g_draw_state.blend_mode = op == kHalf ? kBlendAlpha : op == kAdd ? kBlendAdd : kBlendNone;
  // 128 of 255 gives the 50 % constant alpha.
  g_draw_state.blend_param = op == kHalf ? 128 : 255;
}

// --- pixman ---------------------------------------------------------------------------------------
pixman_image_t* PixmanImage(const Picture& p, int family, bool with_alpha, std::vector<uint32_t>* store) {
  // The 565 format is used only without alpha; keyed and alpha pictures stay a8r8g8b8 even for a
  // 565 target, and pixman converts while compositing.
  if (family == kMemImg16 && !with_alpha) {
    // pixman needs a row stride that is a multiple of 4 bytes. w = 32 gives 64, and w = 320 gives
    // 640.
    const int stride = ((p.w * 2 + 3) / 4) * 4;
    // The store holds 32-bit words, so each row takes stride / 4 of them.
    store->assign(size_t(stride / 4) * p.h, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(store->data());
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const uint16_t v = To565(p.argb[size_t(y) * p.w + x]);
        std::memcpy(bytes + y * stride + 2 * x, &v, 2);
      }
    // pixman draws from the vector's memory in place, so the store must outlive the image and must
    // not be resized while it exists.
    return pixman_image_create_bits(PIXMAN_r5g6b5, p.w, p.h, store->data(), stride);
  }
  store->resize(p.argb.size());
  for (size_t i = 0; i < p.argb.size(); ++i) {
    // Example of the premultiply: a = 127 and red 200 give 200 * 127 / 255 = 99.
    const uint32_t c = p.argb[i], a = c >> 24;
    // pixman works on premultiplied colors.
    (*store)[i] = with_alpha ? a << 24 | (((c >> 16) & 0xFF) * a / 255) << 16 |
                                   (((c >> 8) & 0xFF) * a / 255) << 8 | ((c & 0xFF) * a / 255)
                             : c | 0xFF000000u;
  }
  return pixman_image_create_bits(with_alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, p.w, p.h,
                                  store->data(), p.w * 4);
}

// --- SDL2 -----------------------------------------------------------------------------------------
SDL_Surface* SdlSurface(const Picture& p, int family, int kind, bool rle) {
  const bool alpha = kind == 2;
  // Alpha pictures are ARGB8888 even for a 565 target; SDL converts during the blit.
  const Uint32 format = alpha ? SDL_PIXELFORMAT_ARGB8888
                              : family == kMemImg16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_XRGB8888;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, p.w, p.h, 32, format);
  // For RGB565, the surface is created again with depth 16.
  if (format == SDL_PIXELFORMAT_RGB565) {
    SDL_FreeSurface(s);
    s = SDL_CreateRGBSurfaceWithFormat(0, p.w, p.h, 16, format);
  }
  // The pixels are written directly, so the surface is locked around the writes.
  SDL_LockSurface(s);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const uint32_t c = p.argb[size_t(y) * p.w + x];
      const bool hole = kind == 1 && (c >> 24) == 0;
      // Rows are addressed through s->pitch, which can be wider than w times the pixel size.
      auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
      if (format == SDL_PIXELFORMAT_RGB565) {
        const uint16_t v = hole ? uint16_t(kKey16) : To565(c);
        std::memcpy(row + 2 * x, &v, 2);
      } else {
        // SDL's BLEND mode works on straight alpha, so the alpha picture goes in unchanged.
        const uint32_t v = alpha ? c : hole ? kKey32 : (c | 0xFF000000u);
        std::memcpy(row + 4 * x, &v, 4);
      }
    }
  SDL_UnlockSurface(s);
  // The key is set after the pixels are written and matches the value written into the holes at
  // each depth.
  if (kind == 1) SDL_SetColorKey(s, SDL_TRUE, family == kMemImg16 ? kKey16 : kKey32);
  // RegisterAll requests RLE only for the colorkey case.
  if (rle) SDL_SetSurfaceRLE(s, 1);
  return s;
}

void SetSdlBlend(SDL_Surface* s, Op op) {
  switch (op) {
    case kOpaque:
    // The color key still masks pixels under BLENDMODE_NONE.
    case kKey: SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE); break;
    case kAlpha: SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND); break;
    case kHalf:
      SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
      // const50 uses an opaque picture, so this modulation is the only alpha applied.
      SDL_SetSurfaceAlphaMod(s, 128);
      break;
    case kAdd: SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_ADD); break;
    default: break;
  }
}

// --- The scenes -----------------------------------------------------------------------------------
struct Positions {
  std::vector<int> x, y;
  Positions() {
    // A fixed seed gives every library and every run the same sprite layout.
    std::mt19937 rng(2024);
    for (int i = 0; i < kSprites; ++i) {
      // x ranges over -16..655 and y over -16..495, so some sprites are clipped and those with x
      // >= 640 lie fully outside the target.
      x.push_back(int(rng() % (kScreenW + kSprite)) - kSprite / 2);
      y.push_back(int(rng() % (kScreenH + kSprite)) - kSprite / 2);
    }
  }
};
const Positions& SpritePositions() {
  // Built on the first call and shared by all benchmarks.
  static const Positions p;
  return p;
}

void Report(benchmark::State& state, int64_t pixels_per_iteration) {
  // kIsRate divides by elapsed time. A frame of 307,200 pixels drawn 1000 times in one second
  // gives 307.2 Mpix/s.
  state.counters["Mpix/s"] = benchmark::Counter(double(pixels_per_iteration) * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}

// const50 and add draw the opaque picture, and only colorkey and alpha get transparent pixels.
int PictureKind(Op op) { return op == kKey ? 1 : op == kAlpha ? 2 : 0; }

void Ours(benchmark::State& state, int family, Op op, bool sprites) {
  // Only the alpha op uses the soft edge; every other op gets the hard disc.
  const Picture pic = MakePicture(sprites ? kSprite : kScreenW, sprites ? kSprite : kScreenH, op == kAlpha);
  OurImage src, dst;
  MakeOurs(&src, pic, family, PictureKind(op));
  CreateMemImg(&dst.v, kScreenW, kScreenH, -1, 0, family, 0, 0, 0, nullptr);
  // To565(0x404040) = 0x4208, so both depths start from the same gray as pixman's and SDL's
  // targets.
  FillMemImgRaw(&dst.v, nullptr, family == kMemImg16 ? 0x4208 : 0xFF404040);
  SetOurState(op);
  const int trans = op == kKey || op == kAlpha;
  const Positions& pos = SpritePositions();
  // The destination is not cleared between iterations, so blended and additive results build up
  // over the run.
  for (auto _ : state) {
    if (sprites)
      for (int i = 0; i < kSprites; ++i) MemImgBlit(&dst.v, &src.v, pos.x[i], pos.y[i], trans, nullptr);
    else
      MemImgBlit(&dst.v, &src.v, 0, 0, trans, nullptr);
    benchmark::DoNotOptimize(dst.v.pixels[0]);
  }
  // Sprites count 10,000 * 32 * 32 = 10,240,000 pixels, including the clipped parts; a frame
  // counts 307,200.
  Report(state, sprites ? int64_t{kSprites} * kSprite * kSprite : kScreenW * kScreenH);
}

void Pixman(benchmark::State& state, int family, Op op, bool sprites) {
  const Picture pic = MakePicture(sprites ? kSprite : kScreenW, sprites ? kSprite : kScreenH, op == kAlpha);
  // The store is sized for 4 bytes per pixel; with a 565 target, only half of it is used through
  // the kScreenW * 2 stride.
  std::vector<uint32_t> src_store, dst_store(size_t(kScreenW) * kScreenH, 0x40404040u);
  pixman_image_t* src = PixmanImage(pic, family, op == kKey || op == kAlpha, &src_store);
  pixman_image_t* dst = pixman_image_create_bits(family == kMemImg16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8,
                                                 kScreenW, kScreenH, dst_store.data(),
                                                 family == kMemImg16 ? kScreenW * 2 : kScreenW * 4);
  pixman_image_t* mask = nullptr;
  pixman_op_t pop = PIXMAN_OP_SRC;
  // Key pixels have alpha 0 in pixman's picture, so OVER leaves the target unchanged there.
  if (op == kKey || op == kAlpha) pop = PIXMAN_OP_OVER;
  if (op == kAdd) pop = PIXMAN_OP_ADD;
  if (op == kHalf) {
    pop = PIXMAN_OP_OVER;
    // pixman_color_t is 16 bits per channel, so alpha 0x8080 is about half. As a mask, it scales
    // the source before OVER.
    const pixman_color_t half = {0, 0, 0, 0x8080};
    mask = pixman_image_create_solid_fill(&half);
  }
  const Positions& pos = SpritePositions();
  for (auto _ : state) {
    if (sprites)
      for (int i = 0; i < kSprites; ++i)
        pixman_image_composite32(pop, src, mask, dst, 0, 0, 0, 0, pos.x[i], pos.y[i], kSprite, kSprite);
    else
      pixman_image_composite32(pop, src, mask, dst, 0, 0, 0, 0, 0, 0, kScreenW, kScreenH);
    benchmark::DoNotOptimize(dst_store[0]);
  }
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  Report(state, sprites ? int64_t{kSprites} * kSprite * kSprite : kScreenW * kScreenH);
}

void Sdl(benchmark::State& state, int family, Op op, bool sprites, bool rle) {
  const Picture pic = MakePicture(sprites ? kSprite : kScreenW, sprites ? kSprite : kScreenH, op == kAlpha);
  SDL_Surface* src = SdlSurface(pic, family, PictureKind(op), rle);
  // The destination has the target depth, while the source may differ; SDL converts between them.
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, kScreenW, kScreenH, family == kMemImg16 ? 16 : 32,
                                                    family == kMemImg16 ? SDL_PIXELFORMAT_RGB565
                                                                        : SDL_PIXELFORMAT_XRGB8888);
  SDL_FillRect(dst, nullptr, SDL_MapRGB(dst->format, 64, 64, 64));
  SetSdlBlend(src, op);
  const Positions& pos = SpritePositions();
  for (auto _ : state) {
    if (sprites) {
      for (int i = 0; i < kSprites; ++i) {
        // SDL_BlitSurface may write the clipped result back into r, so the rectangle is rebuilt
        // for each sprite.
        SDL_Rect r{pos.x[i], pos.y[i], kSprite, kSprite};
        SDL_BlitSurface(src, nullptr, dst, &r);
      }
    } else {
      SDL_Rect r{0, 0, kScreenW, kScreenH};
      SDL_BlitSurface(src, nullptr, dst, &r);
    }
    benchmark::DoNotOptimize(static_cast<uint8_t*>(dst->pixels)[0]);
  }
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
  Report(state, sprites ? int64_t{kSprites} * kSprite * kSprite : kScreenW * kScreenH);
}

// memcpy of the bytes a blit moves: one frame, or each sprite's rows at its place. Called through
// a pointer, so that it is the C library's copy and not one the compiler writes in line.
void* (*volatile g_memcpy)(void*, const void*, size_t) = std::memcpy;

void Memcpy(benchmark::State& state, int family, bool sprites) {
  // Bytes per pixel for the target depth.
  const int bytes = family == kMemImg16 ? 2 : 4;
  std::vector<uint8_t> src(size_t(kScreenW) * kScreenH * bytes, 1), dst(src.size(), 0);
  const Positions& pos = SpritePositions();
  for (auto _ : state) {
    if (sprites) {
      for (int i = 0; i < kSprites; ++i) {
        // Positions are clamped so that every sprite is copied in full inside the buffers; unlike
        // the blits, nothing is clipped.
        const int x = std::clamp(pos.x[i], 0, kScreenW - kSprite), y = std::clamp(pos.y[i], 0, kScreenH - kSprite);
        for (int r = 0; r < kSprite; ++r)
          g_memcpy(&dst[(size_t(y + r) * kScreenW + x) * bytes], &src[size_t(r) * kSprite * bytes], kSprite * bytes);
      }
    } else {
      g_memcpy(dst.data(), src.data(), dst.size());
    }
    benchmark::DoNotOptimize(dst[0]);
    // Makes the copied bytes count as observed so the copies are not dropped.
    benchmark::ClobberMemory();
  }
  Report(state, sprites ? int64_t{kSprites} * kSprite * kSprite : kScreenW * kScreenH);
}

// 2x stretch: a 320x240 picture onto the whole 640x480 target, opaque.
void OursStretch(benchmark::State& state, int family) {
  // 320x240 source, so every source pixel covers 2x2 target pixels.
  const Picture pic = MakePicture(kScreenW / 2, kScreenH / 2, false);
  OurImage src, dst;
  MakeOurs(&src, pic, family, 0);
  CreateMemImg(&dst.v, kScreenW, kScreenH, -1, 0, family, 0, 0, 0, nullptr);
  SetOurState(kOpaque);
  const MemImgRect r{0, 0, kScreenW, kScreenH};
  for (auto _ : state) {
    MemImgStretch(&dst.v, &src.v, &r, 0, nullptr);
    benchmark::DoNotOptimize(dst.v.pixels[0]);
  }
  // Each stretch case reports the 640 * 480 pixels of the target per iteration.
  Report(state, kScreenW * kScreenH);
}

void PixmanStretch(benchmark::State& state, int family) {
  const Picture pic = MakePicture(kScreenW / 2, kScreenH / 2, false);
  std::vector<uint32_t> src_store, dst_store(size_t(kScreenW) * kScreenH, 0);
  pixman_image_t* src = PixmanImage(pic, family, false, &src_store);
  pixman_image_t* dst = pixman_image_create_bits(family == kMemImg16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8,
                                                 kScreenW, kScreenH, dst_store.data(),
                                                 family == kMemImg16 ? kScreenW * 2 : kScreenW * 4);
  pixman_transform_t t;
  // pixman's transform maps target coordinates to source ones, so a 0.5 scale enlarges by 2;
  // nearest filtering duplicates pixels without blending.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kScreenW, kScreenH);
    benchmark::DoNotOptimize(dst_store[0]);
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  Report(state, kScreenW * kScreenH);
}

void SdlStretch(benchmark::State& state, int family) {
  const Picture pic = MakePicture(kScreenW / 2, kScreenH / 2, false);
  SDL_Surface* src = SdlSurface(pic, family, 0, false);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, kScreenW, kScreenH, family == kMemImg16 ? 16 : 32,
                                                    family == kMemImg16 ? SDL_PIXELFORMAT_RGB565
                                                                        : SDL_PIXELFORMAT_XRGB8888);
  // Without blending, the scaled blit overwrites the target.
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  for (auto _ : state) {
    SDL_Rect r{0, 0, kScreenW, kScreenH};
    // The rectangle covers the whole target.
    SDL_BlitScaled(src, nullptr, dst, &r);
    benchmark::DoNotOptimize(static_cast<uint8_t*>(dst->pixels)[0]);
  }
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
  Report(state, kScreenW * kScreenH);
}

void RegisterAll() {
  // Names take the form depth/scene/op/library, for example "565/sprites/colorkey/ours".
  for (int family : {kMemImg16, kMemImg32}) {
    const std::string depth = family == kMemImg16 ? "565" : "8888";
    for (bool sprites : {false, true}) {
      const std::string scene = sprites ? "sprites" : "frame";
      for (int o = 0; o < kOpCount; ++o) {
        const Op op = Op(o);
        const std::string base = depth + "/" + scene + "/" + kOpNames[o] + "/";
        benchmark::RegisterBenchmark((base + "ours").c_str(), Ours, family, op, sprites);
        benchmark::RegisterBenchmark((base + "pixman").c_str(), Pixman, family, op, sprites);
        benchmark::RegisterBenchmark((base + "sdl").c_str(), Sdl, family, op, sprites, false);
        // RLE is benchmarked only with the color key.
        if (op == kKey) benchmark::RegisterBenchmark((base + "sdl_rle").c_str(), Sdl, family, op, sprites, true);
      }
      // The memcpy baseline depends on depth and scene but not on the op, so it is registered once
      // per scene.
      benchmark::RegisterBenchmark((depth + "/" + scene + "/memcpy").c_str(), Memcpy, family, sprites);
    }
    // Stretch cases are opaque only, at both depths.
    benchmark::RegisterBenchmark((depth + "/stretch2x/opaque/ours").c_str(), OursStretch, family);
    benchmark::RegisterBenchmark((depth + "/stretch2x/opaque/pixman").c_str(), PixmanStretch, family);
    benchmark::RegisterBenchmark((depth + "/stretch2x/opaque/sdl").c_str(), SdlStretch, family);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An integer in TEMLO_MEMIMG_SIMD chooses the kernel level before any benchmark runs; atoi turns
  // a non-numeric value into 0.
  if (const char* level = std::getenv("TEMLO_MEMIMG_SIMD")) temlo::memimg::SetSimdLevel(std::atoi(level));
  // Records the active level in the benchmark context so results show which kernel path was
  // measured.
  benchmark::AddCustomContext("memimg_simd", temlo::memimg::SimdLevelName(temlo::memimg::ActiveSimdLevel()));
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
