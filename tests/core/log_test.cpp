// The log writer: line ends, time stamps, indentation, and silence before start-up.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/core/log.h"
#include "support/test_support.h"

namespace temlo {
namespace {

std::string Convert(const std::string& in) {
  std::string out(in.size() * 2 + 1, '\0');
  out.resize(ConvertLineEnds(in, out.data()));
  return out;
}

TEST(LogLineEnds, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", "abc"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb\n", "a\r\nb\n"},        // from the first CR LF on, copied unchanged
      {"x\ny\r\nz\n", "x\r\ny\r\nz\n"},  // converted up to the first CR LF only
      {"\x83\x0A\n", "\x83\x0A\r\n"},    // a trail byte 0x0A is not a line feed
      {"\x83", "\x83"},                  // a lead byte at the very end is copied alone
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.in), c.out) << c.in;
}

// The log file's lines without their time stamps ("%d:" at each line start).
std::string WithoutStamps(const std::string& log) {
  std::string out;
  bool line_start = true;
  for (size_t i = 0; i < log.size(); ++i) {
    if (line_start) {
      size_t j = i;
      while (j < log.size() && isdigit(static_cast<unsigned char>(log[j]))) ++j;
      if (j < log.size() && log[j] == ':' && j > i) i = j + 1;
      line_start = false;
      if (i >= log.size()) break;
    }
    out += log[i];
    if (log[i] == '\n') line_start = true;
  }
  return out;
}

TEST(LogFile, LinesIndentationAndLongTexts) {
  test::TempDir dir;
  SetLogStartFolder(dir.path().c_str());
  StartLog();
  EXPECT_EQ(LogWrite("part one, "), -1);
  LogWrite("part two\n");
  LogIndent();
  LogIndent();
  LogWrite("a\nb\n");
  LogUnindent();
  LogUnindent();
  LogUnindent();  // stays at 0
  LogWrite("top\n");
  std::string long_text(300, 'x');
  LogWrite(long_text.c_str());
  LogWriteFormat("%d%s", 42, "!");
  std::string log = test::ReadFile(dir.File("Log.txt"));
  EXPECT_EQ(WithoutStamps(log),
            "part one, part two\r\n\t\ta\r\nb\r\ntop\r\n" + long_text + "42!\r\n");
  // One time stamp per line start: the second line of "a\nb\n" and the continuation get none.
  EXPECT_EQ(log.substr(0, 2), "0:");

  // A new start deletes the old log.
  StartLog();
  EXPECT_EQ(test::ReadFile(dir.File("Log.txt")), "");
  SetLogStartFolder("");
}

TEST(LogFile, SilentWithoutStartFolder) {
  test::TempDir dir;
  SetLogStartFolder("");
  EXPECT_EQ(LogWrite("dropped\n"), -1);
  EXPECT_FALSE(std::ifstream(dir.File("Log.txt")).good());
}

}  // namespace
}  // namespace temlo
