// The BMP, TGA, DDS and raw BGRA decoders, on files made here, and their refusal of hostile ones.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"

namespace temlo {
namespace {

using test::Bytes;
using test::DecodeBytes;
using test::ExpectRefused;
using test::RowBytes;

// ---- BMP ---------------------------------------------------------------------------------------

TEST(BmpDecoder, BottomUpAndTopDown24BitDecodeAlike) {
  // 2 x 2: rows of 6 bytes padded to 8. Top row blue, green; bottom row red, white.
  const std::string top = Bytes({0xFF, 0, 0, 0, 0xFF, 0, 0, 0});
  const std::string bottom = Bytes({0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  StandardImage up{}, down{};
  ASSERT_EQ(DecodeBytes(test::MakeBmp(24, 2, 2, 0, bottom + top), &up, DecodeBmp), 0);
  ASSERT_EQ(DecodeBytes(test::MakeBmp(24, 2, -2, 0, top + bottom), &down, DecodeBmp), 0);
  for (const StandardImage* image : {&up, &down}) {
    EXPECT_EQ(image->format.bit_depth, 24);
    EXPECT_EQ(image->pitch, 8);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(RowBytes(*image, 0), top.substr(0, 6));
    EXPECT_EQ(RowBytes(*image, 1), bottom.substr(0, 6));
  }
  ReleaseStandardImage(&up);
  ReleaseStandardImage(&down);
}

TEST(BmpDecoder, PalettedFilesKeepOneBytePerPixel) {
  // 8-bit, 3 x 1 (row padded to 4); the palette's fourth bytes are cleared.
  StandardImage image{};
  ASSERT_EQ(DecodeBytes(test::MakeBmp(8, 3, 1, 0, Bytes({2, 0, 1, 0}), {0xFF112233, 0x445566, 0x778899}),
                        &image, DecodeBmp),
            0);
  EXPECT_EQ(image.format.pixel_bytes, 1);
  EXPECT_EQ(RowBytes(image, 0), Bytes({2, 0, 1}));
  EXPECT_EQ(image.format.palette[0].red, 0x11);
  EXPECT_EQ(image.format.palette[0].extra, 0);
  EXPECT_EQ(image.format.palette[2].blue, 0x99);
  EXPECT_EQ(image.format.palette[3].red, 0);  // not given by the file
  ReleaseStandardImage(&image);

  // 4-bit, 3 x 2 bottom-up: nibbles unpacked, high nibble first, rows reordered.
  ASSERT_EQ(DecodeBytes(test::MakeBmp(4, 3, 2, 0, Bytes({0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}),
                                      std::vector<uint32_t>(16, 0x10)),
                        &image, DecodeBmp),
            0);
  EXPECT_EQ(image.pitch, 4);
  EXPECT_EQ(RowBytes(image, 0), Bytes({4, 5, 6}));
  EXPECT_EQ(RowBytes(image, 1), Bytes({1, 2, 3}));
  ReleaseStandardImage(&image);
}

TEST(BmpDecoder, RunLengthCodes) {
  struct Case {
    const char* name;
    int bits, width, height;
    std::string data;
    std::vector<std::string> rows;  // top row first
  } cases[] = {
      // Bottom row: run of 3 x 7, literal 3 bytes (padded), end of row; top row: delta 1 right,
      // run 2 x 5, end of image.
      {"rle8", 8, 6, 2,
       Bytes({3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 0, 2, 5, 0, 1}),
       {Bytes({0, 5, 5, 0, 0, 0}), Bytes({7, 7, 7, 1, 2, 3})}},
      // Delta moving a row on: the write continues on the next (upper) row.
      {"rle8 delta", 8, 2, 2, Bytes({1, 9, 0, 2, 0, 1, 1, 8, 0, 1}),
       {Bytes({0, 8}), Bytes({9, 0})}},
      // Run past the row end and literal past the row end: cut at the row's end.
      {"rle8 clipped", 8, 3, 1, Bytes({200, 4, 0, 0, 0, 1}), {Bytes({4, 4, 4})}},
      {"rle8 literal clipped", 8, 2, 1, Bytes({0, 4, 1, 2, 3, 4, 0, 1}), {Bytes({1, 2})}},
      // Rows beyond the image (end-of-row or delta) end the decoding.
      {"rle8 rows beyond", 8, 1, 1, Bytes({1, 6, 0, 0, 1, 7, 0, 2, 0, 200, 1, 9}), {Bytes({6})}},
      // Data ending early keeps what was decoded.
      {"rle8 truncated", 8, 3, 1, Bytes({2, 4, 0}), {Bytes({4, 4, 0})}},
      // 4-bit: run of 5 alternating nibbles 0xAB, literal 3 nibbles (2 bytes, already even).
      {"rle4", 4, 8, 1, Bytes({5, 0xAB, 0, 3, 0x12, 0x30, 0, 1}),
       {Bytes({0xA, 0xB, 0xA, 0xB, 0xA, 1, 2, 3})}},
      // 4-bit literal of 5 nibbles: 3 bytes padded to 4.
      {"rle4 padded", 4, 6, 1, Bytes({0, 5, 0x12, 0x34, 0x50, 0xFF, 1, 0xC0, 0, 1}),
       {Bytes({1, 2, 3, 4, 5, 0xC})}},
  };
  for (const Case& c : cases) {
    StandardImage image{};
    ASSERT_EQ(DecodeBytes(test::MakeBmp(c.bits, c.width, c.height, c.bits == 8 ? 1 : 2, c.data,
                                        std::vector<uint32_t>(c.bits == 8 ? 256 : 16, 0)),
                          &image, DecodeBmp),
              0)
        << c.name;
    EXPECT_EQ(image.format.pixel_bytes, 1) << c.name;
    EXPECT_EQ(image.pitch, (c.width + 3) & ~3) << c.name;
    for (int y = 0; y < c.height; ++y) EXPECT_EQ(RowBytes(image, y), c.rows[y]) << c.name << y;
    ReleaseStandardImage(&image);
  }
}

TEST(BmpDecoder, OtherDepthsBecome24Bit) {
  struct Case {
    const char* name;
    int bits;
    uint32_t compression;
    std::string pixels;
    std::vector<uint32_t> palette, masks;
    std::string want;  // blue, green, red of the 2 pixels
  } cases[] = {
      {"1-bit", 1, 0, Bytes({0x40, 0, 0, 0}), {0x000000, 0x102030}, {},
       Bytes({0, 0, 0, 0x30, 0x20, 0x10})},
      // 5-5-5 without masks: 31 widens to 255, 16 to 131.
      {"16-bit", 16, 0, Bytes({0xFF, 0x7F, 0x10, 0x42}), {}, {},
       Bytes({255, 255, 255, 131, 131, 131})},
      {"16-bit 5-6-5", 16, 3, Bytes({0x1F, 0x00, 0xE0, 0x07}), {}, {0xF800, 0x7E0, 0x1F},
       Bytes({255, 0, 0, 0, 255, 0})},
      {"32-bit", 32, 0, Bytes({1, 2, 3, 99, 4, 5, 6, 99}), {}, {}, Bytes({1, 2, 3, 4, 5, 6})},
      {"32-bit fields", 32, 3, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), {}, {0xFF, 0xFF00, 0xFF0000},
       Bytes({3, 2, 1, 7, 6, 5})},
  };
  for (const Case& c : cases) {
    StandardImage image{};
    ASSERT_EQ(DecodeBytes(test::MakeBmp(c.bits, 2, 1, c.compression, c.pixels, c.palette, c.masks),
                          &image, DecodeBmp),
              0)
        << c.name;
    EXPECT_EQ(image.format.bit_depth, 24) << c.name;
    EXPECT_EQ(image.pitch, 8) << c.name;
    EXPECT_EQ(RowBytes(image, 0), c.want) << c.name;
    ReleaseStandardImage(&image);
  }
}

TEST(BmpDecoder, TwelveByteHeaderWithThreeByteColorEntries) {
  std::vector<uint32_t> sixteen(16, 0);
  sixteen[4] = 0x405060;
  std::vector<uint32_t> full(256, 0x010203);
  full[2] = 0xA0B0C0;
  struct Case {
    const char* name;
    int bits, width, height;
    std::string pixels;  // bottom row first
    std::vector<uint32_t> palette;
    std::vector<std::string> rows;  // top row first
    int pixel_bytes;
    uint32_t entry;  // palette: 0xRRGGBB of the entry at `index`
    int index;
  } cases[] = {
      // 1-bit files become 24-bit through their two entries.
      {"1-bit", 1, 2, 1, Bytes({0x40, 0, 0, 0}), {0x000000, 0x102030},
       {Bytes({0, 0, 0, 0x30, 0x20, 0x10})}, 3, 0, 0},
      {"4-bit", 4, 3, 2, Bytes({0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}), sixteen,
       {Bytes({4, 5, 6}), Bytes({1, 2, 3})}, 1, 0x405060, 4},
      {"8-bit", 8, 3, 1, Bytes({2, 0, 1, 0}), full, {Bytes({2, 0, 1})}, 1, 0xA0B0C0, 2},
      // Fewer entries than the bit count allows, the pixels right after them: entries the file
      // does not give stay 0.
      {"8-bit short table", 8, 3, 1, Bytes({2, 0, 1, 0}), {0x111111, 0x222222, 0xA0B0C0},
       {Bytes({2, 0, 1})}, 1, 0x000000, 3},
      {"24-bit", 24, 2, 2, Bytes({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}), {},
       {Bytes({7, 8, 9, 10, 11, 12}), Bytes({1, 2, 3, 4, 5, 6})}, 3, 0, 0},
  };
  for (const Case& c : cases) {
    StandardImage image{};
    ASSERT_EQ(DecodeBytes(test::MakeCoreBmp(c.bits, c.width, c.height, c.pixels, c.palette), &image,
                          DecodeBmp),
              0)
        << c.name;
    EXPECT_EQ(image.width, c.width) << c.name;
    EXPECT_EQ(image.height, c.height) << c.name;
    EXPECT_EQ(image.format.pixel_bytes, c.pixel_bytes) << c.name;
    for (int y = 0; y < c.height; ++y) EXPECT_EQ(RowBytes(image, y), c.rows[y]) << c.name << y;
    if (c.pixel_bytes == 1) {
      const PaletteEntry& e = image.format.palette[c.index];
      EXPECT_EQ(static_cast<uint32_t>(e.red << 16 | e.green << 8 | e.blue), c.entry) << c.name;
      EXPECT_EQ(e.extra, 0) << c.name;
    }
    ReleaseStandardImage(&image);
  }
}

TEST(BmpDecoder, HostileFilesAreRefusedAndFreed) {
  const std::string row = Bytes({1, 2, 3, 0});
  const std::string ok = test::MakeBmp(24, 1, 1, 0, row);
  std::string offset_beyond = ok;
  offset_beyond[10] = 100;
  std::string huge = test::MakeBmp(24, 1, 1, 0, row);
  huge[18] = huge[19] = huge[20] = 0x7F;  // width 0x7F7F7F01
  // Information headers of sizes no layout has (the 12-byte one with its size changed).
  const std::string core = test::MakeCoreBmp(24, 1, 1, row);
  auto header_size = [&](char size) {
    std::string s = core;
    s[14] = size;
    return s;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not BM", "BX" + ok.substr(2)},
      {"short header", ok.substr(0, 30)},
      {"pixels missing", test::MakeBmp(24, 4, 4, 0, row)},
      {"pixel offset beyond the end", offset_beyond},
      {"huge width", huge},
      {"zero width", test::MakeBmp(24, 0, 1, 0, row)},
      {"zero height", test::MakeBmp(24, 1, 0, 0, row)},
      {"rle8 claiming 30000 x 30000", test::MakeBmp(8, 30000, 30000, 1, Bytes({0, 1}),
                                                    std::vector<uint32_t>(256, 0))},
      {"rle with 24 bits", test::MakeBmp(24, 1, 1, 1, row)},
      {"jpeg compression", test::MakeBmp(24, 1, 1, 4, row)},
      {"2-bit", test::MakeBmp(2, 1, 1, 0, row, {0, 0, 0, 0})},
      {"header size 0", header_size(0)},
      {"header size 16", header_size(16)},
      {"header size 39", header_size(39)},
      {"12-byte header cut short", core.substr(0, 20)},
      {"12-byte header, pixels missing", test::MakeCoreBmp(24, 4, 4, row)},
      {"12-byte header, 16-bit", test::MakeCoreBmp(16, 2, 1, row)},
      {"12-byte header, 32-bit", test::MakeCoreBmp(32, 1, 1, row)},
      {"12-byte header, zero width", test::MakeCoreBmp(24, 0, 1, row)},
  };
  for (const auto& c : cases) ExpectRefused(c.bytes, DecodeBmp, c.name);
}

// ---- TGA ---------------------------------------------------------------------------------------

TEST(TgaDecoder, PixelOrderIsMadeTopFirstLeftToRight) {
  // 2 x 2, 24-bit, pixels stored 1 2 / 3 4 in file order.
  const std::string data = Bytes({1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});
  const struct {
    const char* name;
    int descriptor;
    std::string row0, row1;
  } cases[] = {
      {"bottom-left", 0x00, Bytes({3, 3, 3, 4, 4, 4}), Bytes({1, 1, 1, 2, 2, 2})},
      {"top-left", 0x20, Bytes({1, 1, 1, 2, 2, 2}), Bytes({3, 3, 3, 4, 4, 4})},
      {"top-right", 0x30, Bytes({2, 2, 2, 1, 1, 1}), Bytes({4, 4, 4, 3, 3, 3})},
      {"bottom-right", 0x10, Bytes({4, 4, 4, 3, 3, 3}), Bytes({2, 2, 2, 1, 1, 1})},
  };
  for (const auto& c : cases) {
    StandardImage image{};
    ASSERT_EQ(DecodeBytes(test::MakeTga(2, 2, 2, 24, c.descriptor, data), &image, DecodeTga), 0)
        << c.name;
    EXPECT_EQ(image.pitch, 6);
    EXPECT_EQ(RowBytes(image, 0), c.row0) << c.name;
    EXPECT_EQ(RowBytes(image, 1), c.row1) << c.name;
    ReleaseStandardImage(&image);
  }
}

TEST(TgaDecoder, RunLengthColorMapsAndLayouts) {
  // Run-length 32-bit: a run of 3, then a raw packet of 2 that runs past the 4th (last) pixel
  // and is cut there. The footer is not taken for pixel data.
  std::string rle = Bytes({0x82, 1, 2, 3, 4, 0x01, 5, 6, 7, 8, 9, 9, 9, 9});
  std::string footer = Bytes({0, 0, 0, 0, 0, 0, 0, 0}) + "TRUEVISION-XFILE" + Bytes({'.', 0});
  StandardImage image{};
  ASSERT_EQ(DecodeBytes(test::MakeTga(10, 4, 1, 32, 0x20, rle + footer), &image, DecodeTga), 0);
  EXPECT_EQ(image.format.alpha_mask, 0xFF000000u);
  EXPECT_EQ(RowBytes(image, 0), Bytes({1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}));
  ReleaseStandardImage(&image);

  // Color-mapped 16-bit, first entry 254, 4 entries: 254 and 255 land in the table, the two
  // beyond it are dropped. Indices 254, 255, 0.
  const std::string map = Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08});
  ASSERT_EQ(DecodeBytes(test::MakeTga(1, 3, 1, 8, 0x20, Bytes({254, 255, 0}), 254, 4, 16, map),
                        &image, DecodeTga),
            0);
  EXPECT_EQ(image.format.red_mask, 0x7C00u);
  EXPECT_EQ(image.format.spare_mask, 0x8000u);
  EXPECT_EQ(RowBytes(image, 0), Bytes({0x11, 0x22, 0x33, 0x44, 0, 0}));
  ReleaseStandardImage(&image);

  // Run-length color-mapped 24-bit: a run of two index-1 pixels.
  ASSERT_EQ(DecodeBytes(test::MakeTga(9, 2, 1, 8, 0x20, Bytes({0x81, 1}), 0, 2, 24,
                                      Bytes({0, 0, 0, 7, 8, 9})),
                        &image, DecodeTga),
            0);
  EXPECT_EQ(RowBytes(image, 0), Bytes({7, 8, 9, 7, 8, 9}));
  ReleaseStandardImage(&image);

  // A true-color image carrying a color map: the map is stepped over.
  ASSERT_EQ(DecodeBytes(test::MakeTga(2, 1, 1, 24, 0x20, Bytes({5, 6, 7}), 0, 1, 24, Bytes({1, 2, 3})),
                        &image, DecodeTga),
            0);
  EXPECT_EQ(RowBytes(image, 0), Bytes({5, 6, 7}));
  ReleaseStandardImage(&image);
}

TEST(TgaDecoder, HostileFilesAreRefusedAndFreed) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"width 8193", test::MakeTga(2, 8193, 1, 24, 0x20, std::string(8193 * 3, 'x'))},
      {"non-zero origin", test::MakeTga(2, 1, 1, 24, 0x20, Bytes({1, 2, 3}), 0, 0, 0, "", 5)},
      {"gray type 3", test::MakeTga(3, 1, 1, 24, 0x20, Bytes({1, 2, 3}))},
      {"15-bit pixels", test::MakeTga(2, 1, 1, 15, 0x20, Bytes({1, 2}))},
      {"plain data short", test::MakeTga(2, 2, 2, 24, 0x20, Bytes({1, 2, 3}))},
      {"run-length data short", test::MakeTga(10, 4, 4, 24, 0x20, Bytes({0x83, 1, 2, 3}))},
      {"run-length value cut", test::MakeTga(10, 1, 1, 24, 0x20, Bytes({0x80, 1}))},
      {"16-bit indices", test::MakeTga(1, 1, 1, 16, 0x20, Bytes({0, 0}), 0, 1, 24, Bytes({1, 2, 3}))},
      {"color map beyond the end", test::MakeTga(1, 1, 1, 8, 0x20, "", 0, 200, 24, Bytes({1, 2, 3}))},
      {"zero height", test::MakeTga(2, 1, 0, 24, 0x20, Bytes({1, 2, 3}))},
  };
  for (const auto& c : cases) ExpectRefused(c.bytes, DecodeTga, c.name);
}

// ---- DDS ---------------------------------------------------------------------------------------

TEST(DdsDecoder, BlocksLevelsAndMaskedLayouts) {
  // DXT1, 8 x 8, no mip maps: 4 blocks of 8 bytes are read.
  test::DdsFields f;
  f.width = f.height = 8;
  f.pf_flags = 0x4;
  f.four_cc = test::FourCc("DXT1");
  std::string blocks(32, '\0');
  for (int i = 0; i < 32; ++i) blocks[i] = static_cast<char>(i);
  StandardImage image{};
  ASSERT_EQ(DecodeBytes(test::MakeDds(f, blocks + "extra bytes"), &image, DecodeDds), 0);
  EXPECT_EQ(image.format.block_format, 1);
  EXPECT_EQ(image.format.bit_depth, 4);
  EXPECT_EQ(image.pitch, 0);
  EXPECT_EQ(image.mip_levels, 0);
  EXPECT_EQ(std::memcmp(image.pixels, blocks.data(), 32), 0);
  ReleaseStandardImage(&image);
  // 31 bytes are not enough for the first level.
  ExpectRefused(test::MakeDds(f, blocks.substr(0, 31)), DecodeDds, "short DXT1");

  // DXT5 8 x 8 with 4 levels: 64 + 16 + 16 + 16 bytes. With only 100 bytes the last level is
  // dropped.
  f.four_cc = test::FourCc("DXT5");
  f.flags |= 0x20000;
  f.caps |= 0x400008;
  f.mip_count = 4;
  ASSERT_EQ(DecodeBytes(test::MakeDds(f, std::string(112, 'x')), &image, DecodeDds), 0);
  EXPECT_EQ(image.mip_levels, 4);
  ReleaseStandardImage(&image);
  ASSERT_EQ(DecodeBytes(test::MakeDds(f, std::string(100, 'x')), &image, DecodeDds), 0);
  EXPECT_EQ(image.mip_levels, 3);
  ReleaseStandardImage(&image);
  // A level count far beyond the size chain is capped at the chain (8 x 8: 4 levels).
  f.mip_count = 0xFFFFFFFF;
  ASSERT_EQ(DecodeBytes(test::MakeDds(f, std::string(4096, 'x')), &image, DecodeDds), 0);
  EXPECT_EQ(image.mip_levels, 4);
  ReleaseStandardImage(&image);

  // Format number 23 (5-6-5), no pitch in the header: rows of width x 2 bytes.
  test::DdsFields n;
  n.pf_flags = 0x4;
  n.four_cc = 23;
  ASSERT_EQ(DecodeBytes(test::MakeDds(n, std::string(32, '\x11')), &image, DecodeDds), 0);
  EXPECT_EQ(image.format.red_mask, 0xF800u);
  EXPECT_EQ(image.pitch, 8);
  ReleaseStandardImage(&image);

  // Masks with the alpha-pixels flag; and plain RGB masks without alpha.
  test::DdsFields m;
  m.pf_flags = 0x41;
  m.bit_count = 32;
  m.masks[0] = 0xFF0000, m.masks[1] = 0xFF00, m.masks[2] = 0xFF, m.masks[3] = 0xFF000000;
  ASSERT_EQ(DecodeBytes(test::MakeDds(m, std::string(64, 'x')), &image, DecodeDds), 0);
  EXPECT_EQ(image.format.alpha_mask, 0xFF000000u);
  EXPECT_EQ(image.pitch, 16);
  ReleaseStandardImage(&image);
  m.pf_flags = 0x40;
  m.bit_count = 16;
  m.masks[0] = 0xF800, m.masks[1] = 0x7E0, m.masks[2] = 0x1F, m.masks[3] = 0x1234;
  ASSERT_EQ(DecodeBytes(test::MakeDds(m, std::string(32, 'x')), &image, DecodeDds), 0);
  EXPECT_EQ(image.format.green_mask, 0x7E0u);
  EXPECT_EQ(image.format.alpha_mask, 0u);  // no alpha pixels: the alpha field is not a mask
  ReleaseStandardImage(&image);
}

TEST(DdsDecoder, EightBitLayoutsKeepTheirColors) {
  // 3-3-2 pixels, by format number and by masks: red, green, blue, and (4, 4, 2) of 7, 7, 3.
  test::DdsFields numbered;
  numbered.width = 4;
  numbered.height = 1;
  numbered.pf_flags = 0x4;
  numbered.four_cc = 27;
  test::DdsFields masked = numbered;
  masked.pf_flags = 0x40;
  masked.four_cc = 0;
  masked.bit_count = 8;
  masked.masks[0] = 0xE0, masked.masks[1] = 0x1C, masked.masks[2] = 0x03;
  const std::string pixels = Bytes({0xE0, 0x1C, 0x03, 0x92});
  const int want[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {145, 145, 170}};
  for (const test::DdsFields* f : {&numbered, &masked}) {
    const char* what = f == &numbered ? "number 27" : "masks";
    StandardImage image{};
    ASSERT_EQ(DecodeBytes(test::MakeDds(*f, pixels), &image, DecodeDds), 0) << what;
    EXPECT_EQ(image.format.pixel_bytes, 1) << what;
    EXPECT_EQ(RowBytes(image, 0), pixels) << what;
    for (int x = 0; x < 4; ++x) {
      int r = -1, g = -1, b = -1, a = -1;
      ASSERT_EQ(GetImagePixel(&image, x, 0, &r, &g, &b, &a), 0);
      EXPECT_EQ(r, want[x][0]) << what << x;
      EXPECT_EQ(g, want[x][1]) << what << x;
      EXPECT_EQ(b, want[x][2]) << what << x;
    }
    ReleaseStandardImage(&image);
  }
}

TEST(DdsDecoder, HostileFilesAreRefusedAndFreed) {
  test::DdsFields pitch_short;
  pitch_short.pf_flags = 0x41;
  pitch_short.bit_count = 32;
  pitch_short.flags |= 0x8;
  pitch_short.pitch = 8;  // 4 pixels of 4 bytes need 16
  test::DdsFields odd_bits = pitch_short;
  odd_bits.flags &= ~0x8u;
  odd_bits.bit_count = 12;
  test::DdsFields unknown;
  unknown.pf_flags = 0x4;
  unknown.four_cc = test::FourCc("ATI2");
  test::DdsFields huge;
  huge.width = huge.height = 0x10000;
  huge.pf_flags = 0x4;
  huge.four_cc = test::FourCc("DXT1");
  test::DdsFields gaps = odd_bits;  // a red mask with a hole, and green overlapping it
  gaps.bit_count = 32;
  gaps.masks[0] = 0x11111111, gaps.masks[1] = 0xFF00, gaps.masks[2] = 0xFF;
  test::DdsFields overlap = gaps;
  overlap.masks[0] = 0xFFFF00;
  test::DdsFields big_pitch = pitch_short;
  big_pitch.pitch = 0x7FFFFFFF;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not DDS", "XDS " + test::MakeDds({}, "").substr(4)},
      {"short description", test::MakeDds({}, "").substr(0, 60)},
      {"pitch shorter than a row", test::MakeDds(pitch_short, std::string(64, 'x'))},
      {"12-bit pixels", test::MakeDds(odd_bits, std::string(64, 'x'))},
      {"unknown code", test::MakeDds(unknown, std::string(64, 'x'))},
      {"65536 x 65536", test::MakeDds(huge, std::string(64, 'x'))},
      {"pitch beyond the data", test::MakeDds(big_pitch, std::string(64, 'x'))},
      {"mask with gaps", test::MakeDds(gaps, std::string(64, 'x'))},
      {"overlapping masks", test::MakeDds(overlap, std::string(64, 'x'))},
  };
  for (const auto& c : cases) ExpectRefused(c.bytes, DecodeDds, c.name);
}

// ---- BGRA --------------------------------------------------------------------------------------

TEST(BgraDecoder, EightAndSixteenBitChannels) {
  auto header = [](uint32_t depth, uint32_t w, uint32_t h) {
    std::string s = "BGRA";
    test::Put32(s, depth);
    test::Put32(s, w);
    test::Put32(s, h);
    return s;
  };
  StandardImage image{};
  ASSERT_EQ(DecodeBytes(header(0x08080808, 2, 1) + Bytes({1, 2, 3, 4, 5, 6, 7, 8}), &image, DecodeBgra), 0);
  EXPECT_EQ(image.format.alpha_mask, 0xFF000000u);
  EXPECT_EQ(image.pitch, 8);
  EXPECT_EQ(RowBytes(image, 0), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  ReleaseStandardImage(&image);
  // 16 bits per channel: the high byte of each.
  ASSERT_EQ(DecodeBytes(header(0x10101010, 1, 1) + Bytes({0x01, 0xA0, 0x02, 0xB0, 0x03, 0xC0, 0x04, 0xD0}),
                        &image, DecodeBgra),
            0);
  EXPECT_EQ(RowBytes(image, 0), Bytes({0xA0, 0xB0, 0xC0, 0xD0}));
  ReleaseStandardImage(&image);

  ExpectRefused(header(0x08080808, 2, 2) + Bytes({1, 2, 3, 4}), DecodeBgra, "pixels short");
  ExpectRefused(header(0x10101010, 1, 2) + std::string(8, 'x'), DecodeBgra, "second row short");
  ExpectRefused(header(0x08080808, 0x40000000, 0x40000000), DecodeBgra, "huge");
  ExpectRefused(header(0x07070707, 1, 1) + Bytes({1, 2, 3, 4}), DecodeBgra, "depth code");
}

}  // namespace
}  // namespace temlo
