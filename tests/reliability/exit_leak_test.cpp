// Leaks at exit: the game's headless demo under valgrind's memcheck. The engine's own report at
// the end of Log.txt must list no block (every subsystem deletes its handles at shutdown and the
// archives are released before the report), and memcheck must find no block definitely lost and
// no invalid access. Under the sanitizers the game is built with AddressSanitizer, which checks
// leaks at exit by itself (the game tests run it), so this test is skipped there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/engine_fixture.h"
#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TEMLO_TEST_SANITIZED 1
#endif

namespace temlo {
namespace {

namespace fs = std::filesystem;

// The text of the allocation report at the end of a log: the lines between "Alloc memory dump"
// and the totals.
std::string LastReport(const std::string& log, std::string* totals) {
  std::vector<std::string> lines = test::LogLines(log);
  size_t start = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("Alloc memory dump") != std::string::npos) start = i + 1;
  std::string blocks;
  for (size_t i = start; i < lines.size(); ++i) {
    if (lines[i].find("Total size:") != std::string::npos) {
      *totals = lines[i];
      break;
    }
    blocks += lines[i] + "\n";
  }
  return blocks;
}

TEST(ExitLeaks, HeadlessDemoUnderMemcheck) {
#ifdef TEMLO_TEST_SANITIZED
  GTEST_SKIP() << "the game is built with a sanitizer here; valgrind cannot run it";
#else
  if (std::system("valgrind --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no valgrind";
  test::TempDir dir;
  for (const char* name : {"GRAPHIC.KRA", "SOUND.KRA"}) {
    const fs::path archive = fs::path(TEMLO_BINARY_DIR) / "bin" / name;
    ASSERT_TRUE(fs::exists(archive)) << archive << " was not built";
    fs::create_symlink(archive, fs::path(dir.path()) / name);
  }
  // Twelve seconds of game time: the title, a round started by the demo player, creatures
  // shown and hit with their sounds.
  // The program's one-copy lock lives in this test's folder, so that a copy run by another test
  // at the same time does not keep this one from starting.
  const std::string command =
      "XDG_RUNTIME_DIR=" + dir.path() + " valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=3 "
      "--log-file=memcheck.txt " +
      std::string(TEMLO_BINARY_DIR) + "/bin/nepi --headless --demo --seconds 12";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, out)) text += buffer;
  const int status = pclose(out);
  const std::string memcheck = test::ReadFile(dir.File("memcheck.txt"));
  EXPECT_EQ(status, 0) << text << memcheck;
  int hits = -1;
  EXPECT_EQ(std::sscanf(text.c_str(), "rounds=%*d spawned=%*d hits=%d", &hits), 1) << text;
  EXPECT_GE(hits, 1) << text;
  EXPECT_TRUE(memcheck.find("definitely lost: 0 bytes in 0 blocks") != std::string::npos ||
              memcheck.find("All heap blocks were freed") != std::string::npos)
      << memcheck;
  EXPECT_NE(memcheck.find("ERROR SUMMARY: 0 errors"), std::string::npos) << memcheck;

  std::string totals;
  const std::string blocks = LastReport(test::ReadFile(dir.File("Log.txt")), &totals);
  EXPECT_NE(totals.find("Total size:0(0.000kb)  Alloc num:0"), std::string::npos) << totals;
  EXPECT_EQ(blocks.find("size:"), std::string::npos) << "still allocated at exit:\n" << blocks;
#endif
}

}  // namespace
}  // namespace temlo
