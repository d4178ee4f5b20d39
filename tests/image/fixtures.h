// Image files made in the tests: little writers for BMP, TGA, DDS and BGRA bytes, PNG and JPEG
// files written with their libraries, and decoding through a memory stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/image/image_decode.h"
#include "image_writers.h"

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

// A BMP file with the 12-byte header of the oldest layout (16-bit width and height, rows always
// bottom row first): `palette` (0xRRGGBB) as 3-byte entries, then `pixels`.
inline std::string MakeCoreBmp(int bit_count, int width, int height, const std::string& pixels,
                               const std::vector<uint32_t>& palette = {}) {
  std::string table;
  for (uint32_t c : palette) {
    Put16(table, c & 0xFFFF);
    Put8(table, c >> 16);
  }
  std::string s = "BM";
  const uint32_t offset = 14 + 12 + static_cast<uint32_t>(table.size());
  Put32(s, offset + static_cast<uint32_t>(pixels.size()));
  Put32(s, 0);
  Put32(s, offset);
  Put32(s, 12);
  Put16(s, static_cast<unsigned>(width));
  Put16(s, static_cast<unsigned>(height));
  Put16(s, 1);
  Put16(s, static_cast<unsigned>(bit_count));
  return s + table + pixels;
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

// A format made from channel masks.
inline ColorFormat FormatFromMasks(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  ColorFormat f{};
  MakeColorFormat(&f, depth, r, g, b, a);
  return f;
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
