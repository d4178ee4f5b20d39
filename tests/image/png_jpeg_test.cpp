// The PNG and JPEG decoders on files written here with their libraries.
#include <gtest/gtest.h>

#include <csetjmp>

#include "fixtures.h"

namespace temlo {
namespace {

using test::Bytes;
using test::DecodeBytes;
using test::RowBytes;

// ---- PNG ---------------------------------------------------------------------------------------

TEST(PngDecoder, OutputLayoutsByColorType) {
  // Each case pairs a PNG built from its spec with the pixel size, alpha mask and row bytes the
  // decoder must produce; rows are compared only up to `rows.size()`.
  struct Case {
    const char* name;
    test::PngSpec spec;
    int pixel_bytes;
    uint32_t alpha_mask;
    std::vector<std::string> rows;  // decoded rows, width * pixel_bytes bytes each
  };
  // The transparent color equals the first pixel (10, 20, 30), so that pixel decodes with alpha 0
  // and the second with 255, and the output widens to four bytes in blue-green-red-alpha order.
  test::PngSpec rgb_key{2, 1, PNG_COLOR_TYPE_RGB, 8, {Bytes({10, 20, 30, 40, 50, 60})}};
  rgb_key.trans_color = true;
  rgb_key.trans_value.red = 10, rgb_key.trans_value.green = 20, rgb_key.trans_value.blue = 30;
  // The gray key 8 matches only the second sample, so the decoded pairs are (7, 255) and (8, 0).
  test::PngSpec gray_key{2, 1, PNG_COLOR_TYPE_GRAY, 8, {Bytes({7, 8})}};
  gray_key.trans_color = true;
  gray_key.trans_value.gray = 8;
  // With width 3 only indices 0, 1 and 2 of the packed byte are decoded; the trailing index 3 is
  // row padding.
  test::PngSpec indexed{3, 1, PNG_COLOR_TYPE_PALETTE, 2, {Bytes({0x1B})}};  // indices 0 1 2 3
  indexed.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  test::PngSpec indexed_alpha = indexed;
  // A single alpha entry covers index 0 only; the other indices decode as opaque, alpha 255.
  indexed_alpha.trans_alpha = {0x80};

  // Low depths are scaled to 8 bits: the 4-bit samples 0x1 and 0xF become 1×17 = 17 and 15×17 =
  // 255. The 16-bit case keeps each sample's high byte (0x12, 0x34, 0x56) and stores them
  // reversed.
  const Case cases[] = {
      // 1-bit gray: one byte per pixel, 0 or 255.
      {"gray 1-bit", {2, 2, PNG_COLOR_TYPE_GRAY, 1, {Bytes({0x80}), Bytes({0x40})}}, 1, 0,
       {Bytes({255, 0}), Bytes({0, 255})}},
      {"gray 4-bit", {2, 1, PNG_COLOR_TYPE_GRAY, 4, {Bytes({0x1F})}}, 1, 0, {Bytes({17, 255})}},
      {"rgb", {2, 1, PNG_COLOR_TYPE_RGB, 8, {Bytes({10, 20, 30, 40, 50, 60})}}, 3, 0,
       {Bytes({30, 20, 10, 60, 50, 40})}},
      {"rgb with transparency chunk", rgb_key, 4, 0xFF000000,
       {Bytes({30, 20, 10, 0, 60, 50, 40, 255})}},
      {"rgb 16-bit", {1, 1, PNG_COLOR_TYPE_RGB, 16, {Bytes({0x12, 0xFF, 0x34, 0x00, 0x56, 0x80})}},
       3, 0, {Bytes({0x56, 0x34, 0x12})}},
      {"rgba", {1, 1, PNG_COLOR_TYPE_RGBA, 8, {Bytes({1, 2, 3, 4})}}, 4, 0xFF000000,
       {Bytes({3, 2, 1, 4})}},
      {"palette", indexed, 1, 0, {Bytes({0, 1, 2})}},
      {"palette with transparency", indexed_alpha, 4, 0xFF000000,
       {Bytes({3, 2, 1, 0x80, 6, 5, 4, 255, 9, 8, 7, 255})}},
      // Gray with alpha keeps its alpha in the second byte.
      {"gray alpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {Bytes({9, 100, 200, 0})}}, 2, 0xFF00,
       {Bytes({9, 100, 200, 0})}},
      {"gray with transparency chunk", gray_key, 2, 0xFF00, {Bytes({7, 255, 8, 0})}},
  };
  // `ASSERT_EQ` stops the whole test at the first case that fails to decode; otherwise each image
  // is released before the next case.
  for (const Case& c : cases) {
    StandardImage image{};
    ASSERT_EQ(DecodeBytes(test::MakePng(c.spec), &image, DecodePng), 0) << c.name;
    EXPECT_EQ(image.format.pixel_bytes, c.pixel_bytes) << c.name;
    EXPECT_EQ(image.format.alpha_mask, c.alpha_mask) << c.name;
    for (size_t y = 0; y < c.rows.size(); ++y) EXPECT_EQ(RowBytes(image, y), c.rows[y]) << c.name;
    ReleaseStandardImage(&image);
  }

  // The palette is kept as blue, green, red, 0; entries beyond the file's are 0.
  StandardImage image{};
  // The paletted file is decoded again so its palette entries can be checked directly.
  ASSERT_EQ(DecodeBytes(test::MakePng(indexed), &image, DecodePng), 0);
  EXPECT_EQ(image.format.palette[3].blue, 12);
  EXPECT_EQ(image.format.palette[3].red, 10);
  EXPECT_EQ(image.format.palette[3].extra, 0);
  // Entry 4 lies past the file's four colors.
  EXPECT_EQ(image.format.palette[4].red, 0);
  ReleaseStandardImage(&image);
}

TEST(PngDecoder, DamagedFilesAreRefusedAndFreed) {
  // Each row holds 48 bytes, 16 pixels × 3 samples.
  test::PngSpec spec{16, 16, PNG_COLOR_TYPE_RGB, 8, std::vector<std::string>(16, std::string(48, 'x'))};
  const std::string good = test::MakePng(spec);
  std::string bad_crc = good;
  // The header chunk's data occupies bytes 16 to 28, so byte 30 falls in its check value and only
  // that value no longer matches.
  bad_crc[30] ^= 1;  // inside the header chunk
  std::string huge = good;
  huge[16] = 0x7F;  // width 0x7F000010
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut in the image data", good.substr(0, good.size() - 30)},
      {"cut after the signature", good.substr(0, 8)},
      {"header check value", bad_crc},
      {"huge width", huge},
  };
  for (const auto& c : cases) test::ExpectRefused(c.bytes, DecodePng, c.name);
}

// ---- JPEG --------------------------------------------------------------------------------------

// libjpeg's own decoding of the same bytes, as interleaved samples.
std::string LibraryDecode(const std::string& bytes, int* components) {
  // The error manager is the library's standard one, so this helper is used only on files
  // generated here that the library reads without error.
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  *components = d.output_components;
  // The buffer holds width × height × components bytes, and each scanline is written at `scanline
  // × width × components`.
  std::string out(static_cast<size_t>(d.output_width) * d.output_height * d.output_components, '\0');
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(out.data()) +
                   static_cast<size_t>(d.output_scanline) * d.output_width * d.output_components;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// Each sample is `x*20 + y*7 + c*60`, truncated to a byte. For example, x=2, y=4, c=2 gives 188.
std::string Gradient(int width, int height, int components) {
  std::string s;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) s.push_back(static_cast<char>(x * 20 + y * 7 + c * 60));
  return s;
}

TEST(JpegDecoder, ColorAndGrayMatchTheLibrary) {
  // Color, 3 pixels wide: rows of exactly 9 bytes, blue-green-red.
  const std::string color = test::MakeJpeg(3, 5, 3, Gradient(3, 5, 3), 90);
  int components = 0;
  const std::string want = LibraryDecode(color, &components);
  StandardImage image{};
  ASSERT_EQ(DecodeBytes(color, &image, DecodeJpeg), 0);
  // A pitch of 9 means three pixels of 3 bytes with no row padding.
  EXPECT_EQ(image.pitch, 9);
  EXPECT_EQ(image.format.bit_depth, 24);
  for (int y = 0; y < 5; ++y) {
    std::string rgb = RowBytes(image, y);
    // The decoder stores blue-green-red, so the first and third bytes of each pixel are swapped
    // before comparing with the library's red-green-blue.
    for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    EXPECT_EQ(rgb, want.substr(y * 9, 9)) << y;
  }
  ReleaseStandardImage(&image);

  // Gray: the 8-bit gray palette, samples unchanged.
  const std::string gray = test::MakeJpeg(5, 2, 1, Gradient(5, 2, 1), 90);
  const std::string gray_want = LibraryDecode(gray, &components);
  ASSERT_EQ(DecodeBytes(gray, &image, DecodeJpeg), 0);
  EXPECT_EQ(image.pitch, 5);
  EXPECT_EQ(image.format.pixel_bytes, 1);
  // The gray palette is an identity ramp, so index 77 has the value 77.
  EXPECT_EQ(image.format.palette[77].green, 77);
  // Two 5-byte rows joined must equal the library's 10 samples.
  EXPECT_EQ(RowBytes(image, 0) + RowBytes(image, 1), gray_want);
  ReleaseStandardImage(&image);
}

TEST(JpegDecoder, TruncatedDataEndsTheImageButBrokenHeadersAreRefused) {
  const std::string whole = test::MakeJpeg(64, 64, 3, Gradient(64, 64, 3), 90);
  // Cut inside the scan data: the image ends early but still decodes at its full size.
  StandardImage image{};
  // Keeping two thirds of the bytes cuts the file inside the scan data, past the headers.
  ASSERT_EQ(DecodeBytes(whole.substr(0, whole.size() * 2 / 3), &image, DecodeJpeg), 0);
  EXPECT_EQ(image.width, 64);
  EXPECT_EQ(image.height, 64);
  ReleaseStandardImage(&image);

  std::string huge = whole;  // the frame header's height and width: 0xFFFF
  // After the FF C0 marker come two length bytes, one precision byte, then height at offsets 5–6
  // and width at offsets 7–8.
  const size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = huge[sof + 6] = huge[sof + 7] = huge[sof + 8] = '\xFF';
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut inside the header", whole.substr(0, 100)},
      {"not a JPEG", "GIF89a" + std::string(100, '\0')},
      {"65535 x 65535", huge},
  };
  for (const auto& c : cases) test::ExpectRefused(c.bytes, DecodeJpeg, c.name);
}

TEST(JpegDecoder, FourComponentFilesAreRefused) {
  // A 2×2 image with 4 components needs 16 sample bytes.
  test::ExpectRefused(test::MakeJpeg(2, 2, 4, std::string(16, '\x40'), 90), DecodeJpeg, "CMYK");
}

}  // namespace
}  // namespace temlo
