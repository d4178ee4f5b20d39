// Decoding a 640 x 480 PNG and a quality-90 JPEG through LoadStandardImage against calling the
// libraries directly on the same bytes; TransferPixels for frequent conversions against memcpy
// of the destination size. Rates are in pixels per second (items_per_second).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/image/image_decode.h"
#include "tests/image/image_writers.h"

namespace temlo {
namespace {

constexpr int kWidth = 640, kHeight = 480;

// A picture with smooth areas, edges and some noise, like game artwork: RGB samples.
const std::string& Picture() {
  // Built once, on the first call, by the immediately invoked lambda: 640 x 480 x 3 = 921,600
  // bytes, three bytes per pixel in R, G, B order, rows packed with no padding.
  static const std::string rgb = [] {
    std::string s(static_cast<size_t>(kWidth) * kHeight * 3, '\0');
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // A linear congruential step. The top four bits become the noise, so noise lies in 0..15,
        // and the largest sums (120 + 15 and 200 + 15) still fit in a byte.
        seed = seed * 1103515245 + 12345;
        const int noise = static_cast<int>(seed >> 28);
        // A disc of radius 150 around the image centre (320, 240). Its flat colour gives the PNG
        // and JPEG encoders edges and smooth areas to work on.
        const bool disc = (x - 320) * (x - 320) + (y - 240) * (y - 240) < 150 * 150;
        unsigned char* p = reinterpret_cast<unsigned char*>(&s[(static_cast<size_t>(y) * kWidth + x) * 3]);
        // Outside the disc, red is a horizontal gradient: x = 639 gives 639 * 255 / 640 = 254.
        p[0] = static_cast<unsigned char>(disc ? 230 : x * 255 / kWidth);
        p[1] = static_cast<unsigned char>(disc ? 120 + noise : y * 255 / kHeight);
        // Blue is a checkerboard of 32-pixel squares, alternating 40 and 200, plus noise.
        p[2] = static_cast<unsigned char>(((x / 32 + y / 32) % 2 ? 200 : 40) + noise);
      }
    return s;
  }();
  return rgb;
}

const std::string& PngBytes() {
  static const std::string png = [] {
    test::PngSpec spec{kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, {}};
    // Each row is one substring of kWidth * 3 = 1,920 bytes cut from the packed samples, as the
    // PNG writer takes rows one by one.
    for (int y = 0; y < kHeight; ++y) spec.rows.push_back(Picture().substr(y * kWidth * 3, kWidth * 3));
    return test::MakePng(spec);
  }();
  return png;
}

const std::string& JpegBytes() {
  static const std::string jpeg = test::MakeJpeg(kWidth, kHeight, 3, Picture(), 90);
  return jpeg;
}

// Every iteration decodes the whole image into a fresh StandardImage and releases it, so
// allocation is timed along with decoding. Items count pixels: 307,200 per iteration.
void LoadThroughEngine(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    StandardImage image{};
    if (LoadStandardImage(nullptr, bytes.data(), static_cast<int>(bytes.size()), 1, 0, 0, &image,
                          nullptr, nullptr) != 0)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.pixels);
    ReleaseStandardImage(&image);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Png_LoadStandardImage(benchmark::State& state) { LoadThroughEngine(state, PngBytes()); }
void BM_Jpeg_LoadStandardImage(benchmark::State& state) { LoadThroughEngine(state, JpegBytes()); }

// libpng by itself: a memory read function, whole image into one buffer.
void BM_Png_LibraryDirect(benchmark::State& state) {
  const std::string& bytes = PngBytes();
  // The read position within the encoded bytes. It is reached through libpng's io pointer, because
  // the read callback below is a lambda with no captures, which is what lets it convert to the
  // plain function pointer png_set_read_fn takes.
  struct Source {
    const std::string* bytes;
    size_t at;
  };
  for (auto _ : state) {
    Source src{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &src, [](png_structp p, png_bytep out, size_t n) {
      auto* s = static_cast<Source*>(png_get_io_ptr(p));
      std::memcpy(out, s->bytes->data() + s->at, n);
      s->at += n;
    });
    png_read_info(png, info);
    // Updating the info before png_get_rowbytes makes the row size reflect any requested
    // transformations. None are requested here, so a row is 640 * 3 = 1,920 bytes.
    png_read_update_info(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    // One block holds the whole image, and each row pointer points into it, so png_read_image
    // fills it in a single call.
    auto* pixels = static_cast<unsigned char*>(std::malloc(row_bytes * kHeight));
    std::vector<png_bytep> rows(kHeight);
    for (int y = 0; y < kHeight; ++y) rows[y] = pixels + y * row_bytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// libjpeg by itself: memory source, default output, one scanline at a time into one buffer.
void BM_Jpeg_LibraryDirect(benchmark::State& state) {
  const std::string& bytes = JpegBytes();
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    // libjpeg requires the error manager to be attached before jpeg_create_decompress.
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    // Output rows are packed: width times components, 640 * 3 = 1,920 bytes for this picture.
    const size_t pitch = static_cast<size_t>(d.output_width) * d.output_components;
    auto* pixels = static_cast<unsigned char*>(std::malloc(pitch * d.output_height));
    while (d.output_scanline < d.output_height) {
      // jpeg_read_scanlines advances output_scanline, so the target row is recomputed from it on
      // each pass.
      JSAMPROW row = pixels + d.output_scanline * pitch;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

ColorFormat Format(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  ColorFormat f{};
  MakeColorFormat(&f, depth, r, g, b, a);
  return f;
}

// With `alpha`, an 8-bit gray image of the same size supplies the alpha (an "_a" companion).
void Transfer(benchmark::State& state, const ColorFormat& src_format, const ColorFormat& dst_format,
              int use_key, const ColorFormat* alpha = nullptr) {
  // Source bytes repeat Picture's samples cyclically. For a 4-byte format the 1,228,800-byte
  // buffer wraps Picture's 921,600 bytes once, so pixel boundaries need not match Picture's
  // pixels.
  std::vector<unsigned char> src(static_cast<size_t>(kWidth) * kHeight * src_format.pixel_bytes);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(Picture()[i % Picture().size()]);
  std::vector<unsigned char> dst(static_cast<size_t>(kWidth) * kHeight * dst_format.pixel_bytes);
  std::vector<unsigned char> gray(static_cast<size_t>(kWidth) * kHeight);
  // The companion's alpha is the green sample of each pixel, at index i * 3 + 1. The last index,
  // 921,598, stays inside Picture.
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<unsigned char>(Picture()[i * 3 + 1]);
  for (auto _ : state) {
    // Both pitches are kWidth times the pixel size, with no padding. The rectangle covers the
    // whole image, and the alpha plane is passed only when a companion format is given.
    TransferPixels(dst.data(), kWidth * dst_format.pixel_bytes, &dst_format, src.data(),
                   kWidth * src_format.pixel_bytes, &src_format, alpha ? gray.data() : nullptr, kWidth,
                   alpha, 0, 0, PixelRect{0, 0, kWidth, kHeight}, 0, use_key, 0x00E67800);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  // Bytes are counted on the destination side, which makes the rate directly comparable with
  // BM_Memcpy_Destination at 2 or 4 bytes per pixel.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dst.size()));
}

// The masks select each channel's bits within a pixel. A zero alpha mask means the format carries
// no alpha.
const ColorFormat kRgb24 = Format(24, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorFormat kArgb = Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
const ColorFormat kXrgb = Format(32, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorFormat k565 = Format(16, 0xF800, 0x7E0, 0x1F, 0);
// The software renderer's 16-bit pixels with alpha: 5-6-5 and an alpha byte above them.
const ColorFormat k565Alpha = Format(32, 0xF800, 0x7E0, 0x1F, 0xFF0000);
// MakeGrayPaletteFormat fills its argument through a pointer, so an immediately invoked lambda
// turns it into a constant.
const ColorFormat kGray = [] {
  ColorFormat f{};
  MakeGrayPaletteFormat(&f);
  return f;
}();

void BM_Transfer_24_To_565(benchmark::State& state) { Transfer(state, kRgb24, k565, 0); }
void BM_Transfer_24_To_Argb_Key(benchmark::State& state) { Transfer(state, kRgb24, kArgb, 1); }
void BM_Transfer_565_To_Xrgb(benchmark::State& state) { Transfer(state, k565, kXrgb, 0); }
// The general rule, for comparison: 5-6-5 to ARGB widens exactly and fills alpha.
void BM_Transfer_565_To_Argb_General(benchmark::State& state) { Transfer(state, k565, kArgb, 0); }
// Sprites with an alpha companion, and alpha sprites on a 16-bit software screen.
void BM_Transfer_24_Gray_To_Argb(benchmark::State& state) { Transfer(state, kRgb24, kArgb, 0, &kGray); }
void BM_Transfer_Argb_To_565Alpha(benchmark::State& state) { Transfer(state, kArgb, k565Alpha, 0); }

// memcpy of the destination's size (2 or 4 bytes per pixel).
void BM_Memcpy_Destination(benchmark::State& state) {
  // range(0) is the destination's bytes per pixel: 2 gives 614,400 bytes and 4 gives 1,228,800.
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * state.range(0);
  std::vector<unsigned char> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    // DoNotOptimize together with ClobberMemory keeps the compiler from dropping a copy whose
    // result is never read.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// Decoders report in milliseconds and the pixel loops in microseconds, because the two differ by
// orders of magnitude in cost.
BENCHMARK(BM_Png_LoadStandardImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_LibraryDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_LoadStandardImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_LibraryDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transfer_24_To_565)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Transfer_24_To_Argb_Key)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Transfer_565_To_Xrgb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Transfer_565_To_Argb_General)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Transfer_24_Gray_To_Argb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Transfer_Argb_To_565Alpha)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy_Destination)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace temlo

BENCHMARK_MAIN();
