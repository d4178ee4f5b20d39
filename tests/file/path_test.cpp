// NormalizePath, search keys and the archive listing's wildcard rule.
#include "engine/file/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace temlo {
namespace {

std::string Normalize(const char* path, const char* current, bool keep_case = false) {
  char out[kPathBufferSize];
  int n = NormalizePathWith(path, current, keep_case, out);
  EXPECT_EQ(n, n < 0 ? -1 : static_cast<int>(std::strlen(out)));
  return n < 0 ? "<too long>" : std::string(out);
}

TEST(NormalizePath, Table) {
  struct Case {
    const char* path;
    const char* current;
    const char* want;
  } cases[] = {
      {"graphic/mouse.png", "/home/Game", "\\HOME\\GAME\\GRAPHIC\\MOUSE.PNG"},
      {".\\graphic\\..\\Graphic/./a.png", "/home/Game", "\\HOME\\GAME\\GRAPHIC\\A.PNG"},
      {"graphic//a.png", "/home/game/", "\\HOME\\GAME\\GRAPHIC\\A.PNG"},  // empty components
      {"/data/x", "/home/game", "\\DATA\\X"},      // from the root of the current drive
      {"C:\\data\\x", "/home/game", "\\DATA\\X"},  // no drives here: the root
      {"\\\\server\\share\\x", "/home/game", "\\\\SERVER\\SHARE\\X"},
      {"../../../../x", "/home/game", "\\X"},  // never above the root
      {"a/..", "/g", "\\G\\A\\.."},            // a last "." or ".." stays
      {"a/.", "/g", "\\G\\A\\."},
      {nullptr, "/home/game", "\\HOME\\GAME"},  // the current directory
      // Windows-style current directories keep their drive.
      {"\\x", "C:\\GAME", "C:\\X"},
      {"d:x", "C:\\GAME", "D:\\X"},
      {"..\\..\\..\\x", "C:\\GAME\\BIN", "C:\\X"},
      // Two-byte characters: a trail byte '\' (0x5C) is no separator, a trail 'a' no letter.
      {"\x95\x5C/\x83\x61\x62", "/g", "\\G\\\x95\x5C\\\x83\x61\x42"},  // 0x62 'b', 0x42 'B'
  };
  for (const Case& c : cases)
    EXPECT_EQ(Normalize(c.path, c.current), c.want) << (c.path ? c.path : "(none)");
}

TEST(NormalizePath, KeepsCaseWhenAskedAndRefusesLongResults) {
  EXPECT_EQ(Normalize("Graphic/Mouse.png", "/home/Game", true), "\\home\\Game\\Graphic\\Mouse.png");
  std::string name(250, 'a');
  EXPECT_EQ(Normalize(name.c_str(), "/x"), "\\X\\" + std::string(250, 'A'));  // 253 bytes
  EXPECT_EQ(Normalize(name.c_str(), "/xyz/w"), "<too long>");                 // 257 bytes
}

TEST(SearchKey, PaddingParityAndCase) {
  struct Case {
    const char* component;
    const char* name;  // upper-cased bytes
    int n;
  } cases[] = {
      {"abcd", "ABCD", 2},  // exactly 4 bytes: four zero bytes of padding
      {"a.b", "A.B", 1},
      {"x.PNG\\rest", "X.PNG", 2},    // stops at the separator
      {"\x83\x61z", "\x83\x61Z", 1},  // a two-byte character is copied as it is
  };
  for (const Case& c : cases) {
    SearchKey key;
    std::memset(&key, 0xEE, sizeof key);
    const char* end = MakeSearchKey(c.component, &key);
    size_t len = std::strlen(c.name);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end, c.component + len);
    EXPECT_EQ(key.n, c.n) << c.component;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key.name), len), c.name);
    unsigned sum = 0;
    for (size_t i = 0; i < len; ++i) sum += static_cast<unsigned char>(c.name[i]);
    EXPECT_EQ(key.parity, sum & 0xFFFF);
    for (size_t i = len; i < static_cast<size_t>(c.n) * 4; ++i) EXPECT_EQ(key.name[i], 0) << i;
  }
  SearchKey key;
  EXPECT_EQ(MakeSearchKey(std::string(1021, 'a').c_str(), &key), nullptr);  // no room to pad
  EXPECT_NE(MakeSearchKey(std::string(1020, 'a').c_str(), &key), nullptr);
}

TEST(ArchivePattern, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "ABC", true},
      {"*", ".", true},
      {"*.*", "ABC", false},
      {"*.*", "A.B", true},
      {"*.*", "A.", false},
      {"?", "A", true},
      {"?", "AB", false},
      {"??", "A", false},
      {"A?C", "ABC", true},
      {"A*", "A", false},  // the name ended while a '*' remained
      {"*B", "AB", true},
      {"*B", "ABB", false},  // only the first 'B' is tried
      {"*.PNG", "X.PNG", true},
      {"*.PNG", "X.Y.PNG", false},
      {"ABC", "ABC", true},
      {"ABC", "ABCD", false},
      {"\x83\x41*",
       "\x83\x41"
       "B",
       true},
      {"\x83\x41", "\x83\x42", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchArchivePattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

}  // namespace
}  // namespace temlo
