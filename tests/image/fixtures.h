// Image files made in the tests: little writers for BMP, TGA, DDS and BGRA bytes, PNG and JPEG
// files written with their libraries, and decoding through a memory stream.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/image/image_decode.h"

namespace temlo::test {

inline void Put8(std::string& s, unsigned v) { s.push_back(static_cast<char>(v & 0xFF)); }
inline void Put16(std::string& s, unsigned v) {
  Put8(s, v);
  Put8(s, v >> 8);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) Put8(s, static_cast<unsigned>(v));
  return s;
}

// A BMP file: 40-byte header, `palette` (0x00RRGGBB entries) or `masks`, then `pixels` as given.
inline std::string MakeBmp(int bit_count, int width, int height, uint32_t compression,
                           const std::string& pixels, const std::vector<uint32_t>& palette = {},
                           const std::vector<uint32_t>& masks = {}) {
  std::string extra;
  for (uint32_t c : palette) Put32(extra, c);
  for (uint32_t m : masks) Put32(extra, m);
  std::string s = "BM";
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(extra.size());
  Put32(s, offset + static_cast<uint32_t>(pixels.size()));
  Put32(s, 0);
  Put32(s, offset);
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(width));
  Put32(s, static_cast<uint32_t>(height));
  Put16(s, 1);
  Put16(s, static_cast<unsigned>(bit_count));
  Put32(s, compression);
  Put32(s, static_cast<uint32_t>(pixels.size()));
  Put32(s, 2835);
  Put32(s, 2835);
  Put32(s, static_cast<uint32_t>(palette.size()));
  Put32(s, 0);
  return s + extra + pixels;
}

// A TGA file: header, optional color map (entries of map_bits), then `data` as given.
inline std::string MakeTga(int type, int width, int height, int pixel_bits, int descriptor,
                           const std::string& data, int map_first = 0, int map_length = 0,
                           int map_bits = 0, const std::string& map = "", int x_origin = 0) {
  std::string s;
  Put8(s, 0);
  Put8(s, map_length ? 1 : 0);
  Put8(s, static_cast<unsigned>(type));
  Put16(s, static_cast<unsigned>(map_first));
  Put16(s, static_cast<unsigned>(map_length));
  Put8(s, static_cast<unsigned>(map_bits));
  Put16(s, static_cast<unsigned>(x_origin));
  Put16(s, 0);
  Put16(s, static_cast<unsigned>(width));
  Put16(s, static_cast<unsigned>(height));
  Put8(s, static_cast<unsigned>(pixel_bits));
  Put8(s, static_cast<unsigned>(descriptor));
  return s + map + data;
}

// A DDS file header (128 bytes) followed by `data`.
struct DdsFields {
  uint32_t flags = 0x1007;  // caps | height | width | pixel format
  uint32_t height = 4, width = 4, pitch = 0, mip_count = 0;
  uint32_t pf_flags = 0, four_cc = 0, bit_count = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  uint32_t caps = 0x1000;
};
inline std::string MakeDds(const DdsFields& f, const std::string& data) {
  std::string s = "DDS ";
  Put32(s, 124);
  Put32(s, f.flags);
  Put32(s, f.height);
  Put32(s, f.width);
  Put32(s, f.pitch);
  Put32(s, 0);
  Put32(s, f.mip_count);
  s.append(44, '\0');
  Put32(s, 32);
  Put32(s, f.pf_flags);
  Put32(s, f.four_cc);
  Put32(s, f.bit_count);
  for (uint32_t m : f.masks) Put32(s, m);
  Put32(s, f.caps);
  s.append(16, '\0');
  EXPECT_EQ(s.size(), 128u);
  return s + data;
}
inline uint32_t FourCc(const char* c) {
  return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
         static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(c[3]) << 24;
}

// A PNG file written by libpng: rows of raw packed samples as the format stores them.
struct PngSpec {
  int width, height, color_type, bit_depth;
  std::vector<std::string> rows;
  std::vector<png_color> palette = {};
  std::vector<unsigned char> trans_alpha = {};  // palette transparency
  bool trans_color = false;                // gray / RGB transparency chunk
  png_color_16 trans_value{};
};
inline std::string MakePng(const PngSpec& spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "writing a PNG fixture failed";
    return "";
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty())
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.trans_alpha.empty())
    png_set_tRNS(png, info, spec.trans_alpha.data(), static_cast<int>(spec.trans_alpha.size()),
                 nullptr);
  if (spec.trans_color) png_set_tRNS(png, info, nullptr, 0, &spec.trans_value);
  png_write_info(png, info);
  for (const std::string& row : spec.rows)
    png_write_row(png, reinterpret_cast<png_const_bytep>(row.data()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A JPEG file written by libjpeg from interleaved samples (1 or 3 components).
inline std::string MakeJpeg(int width, int height, int components, const std::string& samples,
                            int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(samples.data())) +
                   static_cast<size_t>(c.next_scanline) * width * components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// Decodes bytes with one decoder (or the whole chain) through a memory stream.
inline int DecodeBytes(const std::string& bytes, StandardImage* image,
                       ImageDecoder decoder = nullptr) {
  DataStream stream;
  if (MakeMemoryStream(bytes.data(), static_cast<int>(bytes.size()), &stream) != 0) return -1;
  *image = StandardImage{};
  int r = decoder ? decoder(&stream, image) : DecodeImageStream(&stream, image);
  stream.ops.close(stream.data);
  return r;
}

// Row y of an image as bytes (width * pixel_bytes of them).
inline std::string RowBytes(const StandardImage& image, int y) {
  return std::string(reinterpret_cast<const char*>(image.pixels) + y * image.pitch,
                     static_cast<size_t>(image.width) * image.format.pixel_bytes);
}

// Fails the test when a decode that is expected to fail leaves blocks behind or succeeds.
inline void ExpectRefused(const std::string& bytes, ImageDecoder decoder, const char* what) {
  const AllocationTotals before = GetAllocationTotals();
  StandardImage image{};
  EXPECT_NE(DecodeBytes(bytes, &image, decoder), 0) << what;
  EXPECT_EQ(image.pixels, nullptr) << what;
  const AllocationTotals after = GetAllocationTotals();
  EXPECT_EQ(after.count, before.count) << what << ": blocks left behind";
  ReleaseStandardImage(&image);
}

}  // namespace temlo::test
