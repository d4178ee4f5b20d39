// The block scheme: hand-made blocks for each code, damaged blocks, and round trips through the
// kra compressor.
#include "engine/file/decompress.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archive_builder.h"

namespace temlo {
namespace {

// A block of `coded` bytes with key code `key` that claims `out_size` bytes.
std::string Block(uint32_t out_size, unsigned char key, const std::string& coded) {
  std::string b(9, '\0');
  uint32_t total = static_cast<uint32_t>(9 + coded.size());
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<char>(out_size >> (8 * i));
    b[4 + i] = static_cast<char>(total >> (8 * i));
  }
  b[8] = static_cast<char>(key);
  return b + coded;
}

// Decompresses into a buffer of exactly the claimed size; "<damaged>" on -1.
std::string Decode(const std::string& block, size_t room = SIZE_MAX) {
  int64_t size = DecompressBlock(block.data(), block.size(), nullptr, 0);
  std::string out(room == SIZE_MAX ? static_cast<size_t>(size) : room, '\0');
  int64_t got = DecompressBlock(block.data(), block.size(), out.data(), out.size());
  if (got < 0) return "<damaged>";
  EXPECT_EQ(got, size);
  out.resize(got);
  return out;
}

TEST(DecompressBlock, Codes) {
  const char K = '\x10';
  struct Case {
    const char* what;
    std::string block;
    std::string want;
  } cases[] = {
      {"literals", Block(3, K, "abc"), "abc"},
      {"escaped key code", Block(3, K, std::string("a") + K + K + "b"), std::string("a") + K + "b"},
      // m = (10 - 4) << 3 = 48 > K, stored as 49; one distance byte 0: distance 1.
      {"length 10 at distance 1", Block(11, K, std::string("x") + K + '\x31' + '\0'),
       std::string(11, 'x')},
      // Overlapping repeat of a 3-byte pattern: m = 0 (length 4), distance 3.
      {"overlap", Block(7, K, std::string("abc") + K + '\0' + '\x02'), "abcabca"},
      // m = 4 | (l & 31) << 3 with extension byte e = l >> 5: l = 40 -> m = 68 -> 69, e = 1.
      {"length extension", Block(45, K, std::string("z") + K + '\x45' + '\x01' + '\0'),
       std::string(45, 'z')},
      // Two distance bytes (m = 1): distance 0x0102 + 1 = 259.
      {"two distance bytes",
       Block(263, K, std::string(259, 'q').replace(0, 4, "WXYZ") + K + '\x01' + '\x02' + '\x01'),
       std::string(259, 'q').replace(0, 4, "WXYZ") + "WXYZ"},
      // Low bits 3 repeat the previous distance: m = 3 -> length 4 at distance 2.
      {"repeated distance", Block(10, K, std::string("ab") + K + '\0' + '\x01' + K + '\x03'),
       "ababababab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.block), c.want) << c.what;
  EXPECT_EQ(DecompressBlock(cases[0].block.data(), 9, nullptr, 0), 3) << "size only";
}

TEST(DecompressBlock, LongestMatchesReachTheSizeBound) {
  // A literal, one longest match at distance 1 (m = 31 << 3 | 4, stored one higher; e = 255;
  // distance byte 0), then the longest matches repeating that distance (m = 30 << 3 | 4 | 3: the
  // code 31 << 3 | 7 would be 256 once raised above the key code). Three bytes each: the densest
  // code there is.
  const char K = '\x10';
  std::string coded = std::string("y") + K + '\xFD' + '\xFF' + '\0';
  for (int i = 0; i < 99; ++i) coded += std::string(1, K) + '\xF8' + '\xFF';
  const uint32_t size = 1 + kMaxMatchLength + 99 * (kMaxMatchLength - 1);
  const std::string block = Block(size, K, coded);
  EXPECT_EQ(Decode(block), std::string(size, 'y'));
  EXPECT_LE(size, MaxDecompressedSize(block.size()));
  EXPECT_GT(size, MaxDecompressedSize(block.size()) * 99 / 100) << "the bound is close";
  EXPECT_EQ(MaxDecompressedSize(kBlockHeaderSize), 0u);
  EXPECT_EQ(MaxDecompressedSize(3), 0u);
}

TEST(DecompressBlock, DamagedBlocksAreRefused) {
  const char K = '\x10';
  struct Case {
    const char* what;
    std::string block;
  } cases[] = {
      {"key code at the end", Block(1, K, std::string("a") + K)},
      {"match before the start", Block(6, K, std::string("ab") + K + '\0' + '\x02')},
      {"match past the end", Block(5, K, std::string("ab") + K + '\0' + '\x01')},
      {"literal past the end", Block(2, K, "abc")},
      {"missing distance byte", Block(5, K, std::string("a") + K + '\0')},
      {"missing extension byte", Block(5, K, std::string("a") + K + '\x05')},
      {"repeated distance first", Block(5, K, std::string("a") + K + '\x03')},
      {"short output", Block(4, K, "abc")},
      {"header only, partly", std::string("\x03\0\0\0\x09", 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.block, 64), "<damaged>") << c.what;
  // A block that claims more bytes than it has, and an output that does not fit.
  std::string b = Block(3, K, "abc");
  EXPECT_EQ(DecompressBlock(b.data(), b.size() - 1, b.data(), 3), -1);
  std::string out(2, '\0');
  EXPECT_EQ(DecompressBlock(b.data(), b.size(), out.data(), out.size()), -1);
}

TEST(CompressBlock, RoundTripsAndStoresWhatDoesNotShrink) {
  std::mt19937 rng(7);
  std::string random(50000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  std::string text;
  while (text.size() < 200000) text += "the quick brown fox " + std::to_string(rng() % 1000) + "\n";
  std::string all_bytes;
  for (int r = 0; r < 300; ++r)
    for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i % (r % 7 + 250));
  std::string runs = std::string(20000, '\0') + std::string(9000, 'x') + random.substr(0, 100);

  for (const std::string* data : {&text, &all_bytes, &runs}) {
    std::string block = kra::CompressBlock(*data);
    ASSERT_FALSE(block.empty());
    EXPECT_LT(block.size(), data->size());
    EXPECT_EQ(Decode(block), *data);
  }
  EXPECT_TRUE(kra::CompressBlock(random).empty());
  EXPECT_TRUE(kra::CompressBlock("abc").empty());
  EXPECT_EQ(kra::ChooseKeyCode(std::string("\x01\x01\x00\x02", 4)), 3);
}

}  // namespace
}  // namespace temlo
