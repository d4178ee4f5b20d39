// The PNG peer suite: every valid file decodes through the decoder chain to the same 8-bit RGBA
// pixels as libpng's simplified reading of the same bytes; every corrupted file (x*.png) is
// refused, leaving nothing allocated.
//
// The engine does no color management, so the comparison reads the files without their color
// space chunks (gAMA, cHRM, sRGB, iCCP); the simplified reader would otherwise convert them.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support/test_support.h"

namespace temlo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> SuiteFiles(char corrupt) {
  std::vector<std::string> names;
  if (!fs::is_directory(TEMLO_PNGSUITE_DIR)) return names;
  for (const auto& entry : fs::directory_iterator(TEMLO_PNGSUITE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".png" && (name[0] == 'x') == (corrupt == 'x'))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The PNG bytes without the chunks that ask a reader to convert colors.
std::string WithoutColorSpaceChunks(const std::string& png) {
  std::string out = png.substr(0, 8);
  size_t i = 8;
  while (i + 12 <= png.size()) {
    const uint32_t length = static_cast<uint32_t>(static_cast<unsigned char>(png[i]) << 24 |
                                                  static_cast<unsigned char>(png[i + 1]) << 16 |
                                                  static_cast<unsigned char>(png[i + 2]) << 8 |
                                                  static_cast<unsigned char>(png[i + 3]));
    const std::string type = png.substr(i + 4, 4);
    const size_t chunk = 12 + static_cast<size_t>(length);
    if (i + chunk > png.size()) break;
    if (type != "gAMA" && type != "cHRM" && type != "sRGB" && type != "iCCP")
      out += png.substr(i, chunk);
    i += chunk;
  }
  return out;
}

// libpng's own reading of the file as 8-bit RGBA, one entry per pixel channel, with the
// tolerance each channel is compared with (-1: not compared).
//
// 8-bit files are read as 8-bit RGBA. 16-bit files are read with 16 bits per channel, as stored
// (the simplified reader's own 16-to-8-bit path takes such files for linear and re-encodes them,
// and gives wrong values for interlaced ones), and cut to their high byte as the engine does.
// Its 16-bit colors come premultiplied by alpha: opaque pixels compare exactly, others within 1
// after dividing the alpha out, and nearly transparent ones (alpha below 1/255) by alpha only.
struct Reference {
  int width = 0, height = 0;
  std::vector<int> rgba, tolerance;
};

Reference ReadReference(const std::string& bytes) {
  Reference ref;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return ref;
  const bool sixteen = bytes.size() > 24 && bytes[24] == 16;
  image.format = sixteen ? PNG_FORMAT_LINEAR_RGB_ALPHA : PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return ref;
  ref.width = static_cast<int>(image.width);
  ref.height = static_cast<int>(image.height);
  const size_t count = static_cast<size_t>(ref.width) * ref.height;
  for (size_t i = 0; i < count; ++i) {
    if (!sixteen) {
      for (int c = 0; c < 4; ++c) ref.rgba.push_back(pixels[i * 4 + c]);
      ref.tolerance.insert(ref.tolerance.end(), 4, 0);
      continue;
    }
    uint16_t v[4];
    std::memcpy(v, pixels.data() + i * 8, 8);
    const uint32_t a = v[3];
    for (int c = 0; c < 3; ++c) {
      const uint32_t color = a == 0 ? 0 : (v[c] * 65535u + a / 2) / a;
      ref.rgba.push_back(static_cast<int>(std::min<uint32_t>(color, 65535) >> 8));
      ref.tolerance.push_back(a == 65535 ? 0 : a >= 256 ? 1 : -1);
    }
    ref.rgba.push_back(static_cast<int>(a >> 8));
    ref.tolerance.push_back(0);
  }
  return ref;
}

// The decoded image converted to 8-bit RGBA through the engine's own pixel transfer.
std::vector<unsigned char> EngineRgba(StandardImage* image) {
  StandardImage argb{};
  if (CreateARGB8Image(image->width, image->height, &argb) != 0) return {};
  CopyImageRect(&argb, image, 0, 0, image->width, image->height, 0, 0);
  std::vector<unsigned char> out;
  for (int y = 0; y < argb.height; ++y) {
    const unsigned char* p = argb.pixels + y * argb.pitch;
    for (int x = 0; x < argb.width; ++x, p += 4) out.insert(out.end(), {p[2], p[1], p[0], p[3]});
  }
  ReleaseStandardImage(&argb);
  return out;
}

TEST(PngSuite, ValidFilesMatchTheLibrarysOwnReading) {
  const std::vector<std::string> names = SuiteFiles('v');
  if (names.empty()) GTEST_SKIP() << "no PNG suite at " << TEMLO_PNGSUITE_DIR;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string bytes =
        WithoutColorSpaceChunks(test::ReadFile(std::string(TEMLO_PNGSUITE_DIR) + "/" + name));
    const Reference want = ReadReference(bytes);
    ASSERT_FALSE(want.rgba.empty());
    StandardImage image{};
    ASSERT_EQ(test::DecodeBytes(bytes, &image), 0);
    EXPECT_EQ(image.width, want.width);
    EXPECT_EQ(image.height, want.height);
    const std::vector<unsigned char> got = EngineRgba(&image);
    ReleaseStandardImage(&image);
    ASSERT_EQ(got.size(), want.rgba.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (want.tolerance[i] < 0 || std::abs(got[i] - want.rgba[i]) <= want.tolerance[i]) continue;
      if (differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first at byte " << first << ": " << int(got[first]) << " vs "
                             << want.rgba[first];
  }
}

TEST(PngSuite, CorruptFilesAreRefused) {
  const std::vector<std::string> names = SuiteFiles('x');
  if (names.empty()) GTEST_SKIP() << "no PNG suite at " << TEMLO_PNGSUITE_DIR;
  for (const std::string& name : names) {
    const std::string bytes = test::ReadFile(std::string(TEMLO_PNGSUITE_DIR) + "/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    test::ExpectRefused(bytes, nullptr, name.c_str());
  }
}

}  // namespace
}  // namespace temlo
