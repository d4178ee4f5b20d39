/*
 * Gives each game test its own runtime folder, links the game's data into it, runs the whole game
 * from a timeline written to input.txt, and inspects the last presented frame by counting pixels
 * or hashing it.
 */
#include "game_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/platform/headless/headless.h"

namespace nepi::test {

namespace fs = std::filesystem;

// The last argument 1 overwrites any inherited value, so the lock file always lands in this test's
// folder.
void GameTest::SetUp() { setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }

void GameTest::UseData(Data data, const std::string& leave_out) {
  const fs::path source = fs::path(TEMLO_SOURCE_DIR) / "game" / "data";
  const fs::path here = dir_.path();
  if (data == Data::kArchives) {
    for (const char* name : {"GRAPHIC.KRA", "SOUND.KRA"}) {
      const fs::path archive = fs::path(TEMLO_BINARY_DIR) / "bin" / name;
      ASSERT_TRUE(fs::exists(archive)) << archive << " was not built";
      fs::create_symlink(archive, here / name);
    }
    return;
  }
  for (const char* folder : {"graphic", "sound"}) {
    fs::create_directory(here / folder);
    for (const auto& entry : fs::directory_iterator(source / folder)) {
      const std::string name = std::string(folder) + "/" + entry.path().filename().string();
      // Names are compared as "folder/file", so only a file directly inside graphic/ or sound/ can
      // be left out; the archive branch ignores leave_out.
      if (name != leave_out) fs::create_symlink(entry.path(), here / name);
    }
  }
}

Stats GameTest::Run(const std::string& timeline, const FrameObserver& observer, Options options) {
  const std::string path = dir_.File("input.txt");
  temlo::test::WriteFile(path, timeline);
  options.replay_path = path;
  if (options.seconds < 0) options.seconds = 300;  // a test that waits in vain still ends
  Stats stats;
  EXPECT_EQ(RunGame(options, &stats, observer), 0);
  return stats;
}

std::string StartRound(int release_ms) {
  return "0 mouse 320 240 1\n" + std::to_string(release_ms) + " mouse 320 240 0\n";
}

int CountFramePixels(int x1, int y1, int x2, int y2, uint32_t rgb) {
  temlo::platform::headless::CapturedFrame frame;
  if (!temlo::platform::headless::GetCapturedFrame(&frame)) return -1;
  int n = 0;
  for (int y = y1; y < y2; ++y) {
    // The top byte is masked off, so only the 0xRRGGBB part must match; the rectangle is
    // half-open, x1 <= x < x2.
    for (int x = x1; x < x2; ++x) n += (frame.At(x, y) & 0xFFFFFF) == rgb ? 1 : 0;
  }
  return n;
}

uint64_t FrameHash() {
  temlo::platform::headless::CapturedFrame frame;
  // With no captured frame this returns 0; otherwise each pixel word is folded in with an
  // xor-then-multiply step.
  if (!temlo::platform::headless::GetCapturedFrame(&frame)) return 0;
  uint64_t hash = 1469598103934665603ull;
  for (uint32_t p : frame.pixels) hash = (hash ^ p) * 1099511628211ull;
  return hash;
}

}  // namespace nepi::test
