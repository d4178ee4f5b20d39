#include "support/engine_fixture.h"

#include <cctype>

#include "engine/graphics/screen_settings.h"
#include "temlo/temlo.h"

namespace temlo::test {

void EngineFixture::SetUp() {
  ASSERT_EQ(SetPlatformBackend("headless"), 0);
  // SetUp chooses the headless backend, captions the window with the current test's suite and
  // name, sets window mode 1 and resets the screen mode; TearDown ends the engine and clears the
  // backend selection. LogLines splits the engine's log into lines without their numeric prefixes,
  // and LinesInOrder checks that expected prefixes appear among those lines in the given order.
  // Together they let a test assert on what the engine logged.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  caption_ = std::string("temlo-test ") + info->test_suite_name() + "." + info->name();
  SetWindowCaption(caption_.c_str());
  ChangeWindowMode(1);
  GetScreenModeSetting() = ScreenMode{};
}

void EngineFixture::TearDown() {
  EndEngine();
  SetPlatformBackend(nullptr);
}

// Splits at CRLF and drops a leading run of digits followed by ':', so "12:ready" becomes "ready"
// while "12 ready" stays; a log ending in CRLF yields no empty last line.
std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    if (digits > 0 && digits < line.size() && line[digits] == ':') line.erase(0, digits + 1);
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

::testing::AssertionResult LinesInOrder(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& want : expected) {
    while (at < lines.size() && lines[at].rfind(want, 0) != 0) ++at;
    if (at == lines.size()) {
      std::string all;
      for (const std::string& l : lines) all += l + "\n";
      return ::testing::AssertionFailure() << "no line starting with \"" << want
                                           << "\" after the earlier ones in:\n" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace temlo::test
