// The decoder chain, LoadStandardImage (files, memory, mirror, bitmap description) and
// LoadImageWithAlpha with its "_a" companion.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "support/test_support.h"

namespace temlo {
namespace {

using test::Bytes;
using test::RowBytes;

// A 2 x 1 RGB PNG: red, green.
std::string RedGreenPng() {
  return test::MakePng({2, 1, PNG_COLOR_TYPE_RGB, 8, {Bytes({255, 0, 0, 0, 255, 0})}});
}

class ImageLoad : public ::testing::Test {
 protected:
  void SetUp() override { StartFileLayer(); }
  void TearDown() override {
    EndFileLayer();
    ClearImageDecoders();
  }
  test::TempDir dir_;
};

TEST_F(ImageLoad, ThePngNamedBmpDecodesAsPng) {
  std::filesystem::create_directory("graphic");
  test::WriteFile("graphic/picture.bmp", RedGreenPng());
  StandardImage image{};
  ASSERT_EQ(LoadStandardImage("graphic/picture.bmp", nullptr, 0, 0, 0, 0, &image, nullptr, nullptr), 0);
  EXPECT_EQ(image.format.bit_depth, 24);
  EXPECT_EQ(RowBytes(image, 0), Bytes({0, 0, 255, 0, 255, 0}));
  ReleaseStandardImage(&image);
  EXPECT_EQ(LoadStandardImage("graphic/missing.png", nullptr, 0, 0, 0, 0, &image, nullptr, nullptr), -1);
}

TEST_F(ImageLoad, TheChainClearsTheRecordAndTriesAddedDecodersFirst) {
  StandardImage image{};
  image.width = 99;
  EXPECT_EQ(test::DecodeBytes(std::string(64, '\x01'), &image), -1);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.pixels, nullptr);

  // An added decoder that takes everything wins over the built-in PNG decoder.
  ASSERT_EQ(AddImageDecoder([](DataStream* s, StandardImage* out) {
              unsigned char first = 0;
              s->ops.read(&first, 1, 1, s->data);
              out->width = first;  // the stream was put back at 0 for this try
              out->height = 1;
              return 0;
            }),
            0);
  ASSERT_EQ(test::DecodeBytes(RedGreenPng(), &image), 0);
  EXPECT_EQ(image.width, 0x89);  // first byte of the PNG signature
  for (int i = 1; i < 10; ++i) EXPECT_EQ(AddImageDecoder(DecodeBmp), 0);
  EXPECT_EQ(AddImageDecoder(DecodeBmp), -1);  // ten at most
}

TEST_F(ImageLoad, MirrorReversesRowsOfEveryLayout) {
  const std::string png = RedGreenPng();
  StandardImage image{};
  ASSERT_EQ(LoadStandardImage(nullptr, png.data(), static_cast<int>(png.size()), 1, 0, 1, &image,
                              nullptr, nullptr),
            0);
  EXPECT_EQ(RowBytes(image, 0), Bytes({0, 255, 0, 0, 0, 255}));
  ReleaseStandardImage(&image);

  // A palette BMP: indices reversed.
  const std::string bmp = test::MakeBmp(8, 3, 1, 0, Bytes({1, 2, 3, 0}), std::vector<uint32_t>(4, 0));
  ASSERT_EQ(LoadStandardImage(nullptr, bmp.data(), static_cast<int>(bmp.size()), 1, 0, 1, &image,
                              nullptr, nullptr),
            0);
  EXPECT_EQ(RowBytes(image, 0), Bytes({3, 2, 1}));
  ReleaseStandardImage(&image);

  // DXT1 with mip levels: expanded to ARGB, mirrored, and only the first level is left.
  test::DdsFields f;
  f.width = 8;
  f.pf_flags = 0x4;
  f.four_cc = test::FourCc("DXT1");
  f.flags |= 0x20000;
  f.caps |= 0x400008;
  f.mip_count = 2;
  // Left block all color0 (red), right block all color1 (blue, code 1 everywhere).
  const std::string dds = test::MakeDds(f, Bytes({0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0,
                                                  0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55}) +
                                               std::string(8, '\0'));
  ASSERT_EQ(LoadStandardImage(nullptr, dds.data(), static_cast<int>(dds.size()), 1, 0, 1, &image,
                              nullptr, nullptr),
            0);
  EXPECT_EQ(image.format.block_format, 0);
  EXPECT_EQ(image.mip_levels, 0);
  EXPECT_EQ(GetImagePixelPacked(&image, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(GetImagePixelPacked(&image, 7, 3), 0xFFFF0000u);
  ReleaseStandardImage(&image);
}

TEST_F(ImageLoad, BitmapDescriptionOwnsOrSharesTheRows) {
  const AllocationTotals before = GetAllocationTotals();
  const std::string png = RedGreenPng();  // 24-bit, rows of 6 bytes: not a bitmap's 8
  DibInfo* info = nullptr;
  void* bits = nullptr;
  ASSERT_EQ(LoadStandardImage(nullptr, png.data(), static_cast<int>(png.size()), 1, 1, 0, nullptr,
                              &info, &bits),
            0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->header.bit_count, 24);
  EXPECT_EQ(info->header.width, 2);
  EXPECT_EQ(std::string(static_cast<char*>(bits), 8), Bytes({0, 0, 255, 0, 255, 0, 0, 0}));
  TEMLO_FREE(bits);
  TEMLO_FREE(info);
  // An 8-bit BMP with 4-byte rows: the bitmap uses the decoded rows themselves.
  const std::string bmp = test::MakeBmp(8, 4, 1, 0, Bytes({1, 2, 3, 4}), std::vector<uint32_t>(4, 0x112233));
  ASSERT_EQ(LoadStandardImage(nullptr, bmp.data(), static_cast<int>(bmp.size()), 1, 1, 0, nullptr,
                              &info, &bits),
            0);
  EXPECT_EQ(info->header.bit_count, 8);
  EXPECT_EQ(info->colors[2].green, 0x22);
  EXPECT_EQ(std::string(static_cast<char*>(bits), 4), Bytes({1, 2, 3, 4}));
  TEMLO_FREE(bits);
  TEMLO_FREE(info);
  EXPECT_EQ(GetAllocationTotals().count, before.count);
}

TEST_F(ImageLoad, AlphaCompanionByNameOrFromMemory) {
  std::filesystem::create_directory("graphic");
  const std::string png = RedGreenPng();
  const std::string gray = test::MakePng({2, 1, PNG_COLOR_TYPE_GRAY, 8, {Bytes({0, 200})}});
  test::WriteFile("graphic/mouse.png", png);
  test::WriteFile("graphic/mouse_a.png", gray);
  test::WriteFile("graphic/cursor.png", png);
  test::WriteFile("noext", png);
  test::WriteFile("noext_a", gray);
  // A folder with a '.' in its name: the companion of "dir.x/noext" is "dir.x/noext_a", never a
  // file in another folder.
  std::filesystem::create_directory("dir.x");
  std::filesystem::create_directory("dir_a.x");
  test::WriteFile("dir.x/noext", png);
  test::WriteFile("dir.x/noext_a", gray);
  test::WriteFile("dir_a.x/noext", test::MakePng({2, 1, PNG_COLOR_TYPE_GRAY, 8, {Bytes({9, 9})}}));
  test::WriteFile("dir.x/pic.v2.png", png);
  test::WriteFile("dir.x/pic.v2_a.png", gray);

  struct Case {
    const char* path;
    int result;
  } cases[] = {{"graphic/mouse.png", 0}, {"graphic/cursor.png", 1}, {"noext", 0},
               {"graphic/absent.png", -1}, {"dir.x/noext", 0}, {"dir.x\\noext", 0},
               {"dir.x/pic.v2.png", 0}};
  for (const Case& c : cases) {
    StandardImage image{}, alpha{};
    EXPECT_EQ(LoadImageWithAlpha(c.path, nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), c.result)
        << c.path;
    if (c.result == 0) {
      EXPECT_EQ(RowBytes(alpha, 0), Bytes({0, 200})) << c.path;
    } else {
      EXPECT_EQ(alpha.pixels, nullptr) << c.path;
    }
    ReleaseStandardImage(&image);
    ReleaseStandardImage(&alpha);
  }

  // From memory: the alpha block is used when given; without it there is no alpha image.
  StandardImage image{}, alpha{};
  const int size = static_cast<int>(png.size());
  EXPECT_EQ(LoadImageWithAlpha(nullptr, png.data(), size, 1, gray.data(),
                               static_cast<int>(gray.size()), 1, &image, &alpha, 1),
            0);
  EXPECT_EQ(RowBytes(alpha, 0), Bytes({200, 0}));  // mirrored like the image
  ReleaseStandardImage(&image);
  ReleaseStandardImage(&alpha);
  EXPECT_EQ(LoadImageWithAlpha(nullptr, png.data(), size, 1, nullptr, 0, 1, &image, &alpha, 0), 1);
  ReleaseStandardImage(&image);
  EXPECT_EQ(LoadImageWithAlpha(nullptr, png.data(), size, 1, "junk", 4, 1, &image, &alpha, 0), 1);
  ReleaseStandardImage(&image);
}

TEST(AlphaCompanionPath, MarkGoesIntoTheFileNameOnly) {
  const struct {
    const char* path;
    const char* companion;
  } cases[] = {
      {"graphic/mouse.png", "graphic/mouse_a.png"},
      {"noext", "noext_a"},
      {"dir.x/noext", "dir.x/noext_a"},
      {"dir.x\\noext", "dir.x\\noext_a"},
      {"dir.x/pic.v2.png", "dir.x/pic.v2_a.png"},
      {"a.b\\c.d/e", "a.b\\c.d/e_a"},
      {"dir/.png", "dir/_a.png"},
      // Windows-932: the second byte of a two-byte character (0x95 0x5C) is no separator.
      {"a.\x95\x5C" "b", "a_a.\x95\x5C" "b"},
      {"d\x95\x5C/x.png", "d\x95\x5C/x_a.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(AlphaCompanionPath(c.path), c.companion) << c.path;
}

}  // namespace
}  // namespace temlo
