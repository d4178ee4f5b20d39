// The game as a program: its data from folders or archives, missing files, handles across
// rounds, recording and replaying, the double-start refusal and the command line.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/core/handle_table.h"
#include "engine/platform/headless/headless.h"
#include "game_fixture.h"
#include "temlo/temlo.h"

namespace nepi::test {
namespace {

namespace fs = std::filesystem;

// A few clicks over six seconds: enough for spawns, a miss and the status line to change. The
// seed keeps the targets' places the same from run to run.
const std::string kShortGame = "# seed 20240607\n" + StartRound() +
                               "3000 mouse 200 200 1\n3050 mouse 200 200 0\n"
                               "5000 mouse 400 300 1\n5050 mouse 400 300 0\n";

struct Outcome {
  Stats stats;
  std::vector<std::pair<float, float>> spawns;  // where the targets appeared, in order
  uint64_t last_frame = 0;                      // hash of the last presented frame
  std::vector<int> frame_times;                 // every frame's start, ms after the first one
};

// Runs the game through `run`, noting where targets appear, when every frame starts and the last
// frame.
Outcome Watch(const std::function<Stats(const FrameObserver&)>& run) {
  Outcome out;
  int spawned = 0;
  int first_frame = 0;
  out.stats = run([&](Game& g) {
    if (out.frame_times.empty()) first_frame = g.frame_start;
    out.frame_times.push_back(g.frame_start - first_frame);
    for (; spawned < g.stats.spawned; ++spawned) {
      for (const Target& t : g.play.targets) {
        if (t.active == 1 && t.spawn_time == g.frame_start) out.spawns.emplace_back(t.x, t.y);
      }
    }
    out.last_frame = FrameHash();
    return true;
  });
  return out;
}

class DataTest : public GameTest {
 protected:
  Outcome RunShort() {
    Options options;
    options.seconds = 6;
    return Watch([&](const FrameObserver& observer) { return Run(kShortGame, observer, options); });
  }
};

TEST_F(DataTest, RunsTheSameFromFoldersAndFromArchives) {
  UseData(Data::kFolders);
  const Outcome folders = RunShort();
  for (const char* folder : {"graphic", "sound"}) fs::remove_all(dir_.File(folder));
  UseData(Data::kArchives);
  const Outcome archives = RunShort();
  const std::string log = Log();

  EXPECT_EQ(FormatSummary(archives.stats), FormatSummary(folders.stats));
  EXPECT_GE(folders.stats.spawned, 1);
  EXPECT_EQ(archives.spawns, folders.spawns);
  EXPECT_NE(folders.last_frame, 0u);
  EXPECT_EQ(archives.last_frame, folders.last_frame);
  // Nothing was missing from the archives, the tunes included.
  EXPECT_EQ(log.find("がありません"), std::string::npos);
  EXPECT_EQ(log.find("失敗しました"), std::string::npos);
  EXPECT_EQ(log.find("曲ファイル"), std::string::npos);
}

struct MissingCase {
  const char* name;
  const char* file;
  const char* logged;  // what the log says about it
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }


class MissingFileTest : public GameTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFileTest, IsLoggedAndTheGameGoesOn) {
  UseData(Data::kFolders, GetParam().file);
  Options options;
  options.seconds = 6;
  const Stats stats = Run(kShortGame, {}, options);
  EXPECT_EQ(stats.rounds, 1);
  EXPECT_GE(stats.spawned, 1);
  EXPECT_GE(stats.frames, 6000 / 17);
  const std::string log = Log();
  const size_t at = log.find(GetParam().logged);
  ASSERT_NE(at, std::string::npos) << GetParam().logged;
  EXPECT_NE(log.find(GetParam().file, at), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MissingFileTest,
    ::testing::Values(MissingCase{"Target", "graphic/nepi.png", "グラフィックファイル"},
                      MissingCase{"DamageSound", "sound/damage.mp3", "音声ファイルのロードに失敗"},
                      MissingCase{"PlayTune", "sound/game.pttune", "曲ファイル"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameTest, RoundAfterRoundTakesNoNewHandlesOrMemory) {
  UseData(Data::kFolders);
  struct Sample {
    int graphs, sounds, fonts;
    temlo::AllocationTotals memory;
  };
  std::vector<Sample> samples;
  // The button is held, so each lost round is followed at once by the next; each round is lost
  // in its second frame.
  Run("0 mouse 320 240 1\n", [&](Game& g) {
    if (g.scene_state == kStatePlay && g.frame_start != g.play.round_start) g.play.damage = 10;
    if (RoundStarted(g)) {
      samples.push_back({temlo::GetHandleTable(1).count(), temlo::GetHandleTable(2).count(),
                         temlo::GetHandleTable(4).count(), temlo::GetAllocationTotals()});
    }
    return g.stats.rounds < 40;
  });
  ASSERT_EQ(samples.size(), 40u);
  // The first title and the first round load what every later one reuses.
  const Sample& settled = samples[1];
  for (size_t i = 1; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].graphs, settled.graphs) << "sample " << i;
    EXPECT_EQ(samples[i].sounds, settled.sounds) << "sample " << i;
    EXPECT_EQ(samples[i].fonts, settled.fonts) << "sample " << i;
    EXPECT_EQ(samples[i].memory.count, settled.memory.count) << "sample " << i;
    EXPECT_EQ(samples[i].memory.total_size, settled.memory.total_size) << "sample " << i;
  }
  EXPECT_EQ(settled.graphs, 1 + 2 + 2 + kScratchStages);  // pointer, title, play
  EXPECT_EQ(settled.sounds, 4);
}

// A recorded session is replayed frame for frame, even when its frames did not keep the steady
// 17 ms of the replay's own clock (as live frames on a busy machine do not).
TEST_F(GameTest, ARecordingReplaysTheSameRunFrameForFrame) {
  UseData(Data::kFolders);
  const std::string input = dir_.File("played.txt"), recording = dir_.File("recorded.txt");
  temlo::test::WriteFile(input, kShortGame + "8000 mouse 100 100 1\n8060 mouse 100 100 0\n");
  // First a run whose input comes from a timeline, as a player's would from the mouse, and whose
  // frames take 18 to 21 ms.
  const Outcome played = Watch([&](const FrameObserver& observer) {
    Options options;
    options.headless = true;
    options.record_path = recording;
    options.seconds = 10;
    setenv("TEMLO_HEADLESS_INPUT", input.c_str(), 1);
    uint32_t random = 1;
    Stats stats;
    EXPECT_EQ(RunGame(options, &stats, [&](Game& g) {
      random = random * 1103515245u + 12345u;
      temlo::platform::headless::AdvanceClock(17 + (random >> 16) % 4);
      return observer(g);
    }), 0);
    unsetenv("TEMLO_HEADLESS_INPUT");
    return stats;
  });
  const std::string text = temlo::test::ReadFile(recording);
  EXPECT_NE(text.find("# seed "), std::string::npos);
  EXPECT_NE(text.find(" mouse 400 300 1\n"), std::string::npos);
  // Then its recording played back: the same frames at the same times, the same clicks on the
  // same targets in the same places. The replay ends where the recorded run ended (the limit is
  // only a stop for a replay that would not).
  const Outcome replayed = Watch([&](const FrameObserver& observer) {
    Options options;
    options.replay_path = recording;
    options.seconds = 60;
    Stats stats;
    EXPECT_EQ(RunGame(options, &stats, observer), 0);
    return stats;
  });
  EXPECT_GE(played.stats.spawned, 2);
  EXPECT_EQ(FormatSummary(replayed.stats), FormatSummary(played.stats));
  EXPECT_EQ(replayed.frame_times, played.frame_times);
  EXPECT_EQ(replayed.spawns, played.spawns);
  EXPECT_EQ(replayed.last_frame, played.last_frame);
}

TEST_F(GameTest, ASecondCopyRefusesToStart) {
  UseData(Data::kFolders);
  Options options;
  options.seconds = 0;
  Run("", {}, options);  // leaves the game's lock file in the lock folder
  std::string lock;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    if (entry.path().extension() == ".lock") lock = entry.path();
  }
  ASSERT_FALSE(lock.empty());
  const int fd = open(lock.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);  // another copy is running
  Stats stats;
  stats.frames = -7;
  options.headless = true;
  EXPECT_EQ(RunGame(options, &stats), -1);
  EXPECT_EQ(stats.frames, -7);  // no frame ran, no summary came back
  close(fd);
}

// The program itself, as run.sh runs it without a display.
TEST_F(GameTest, HeadlessDemoPrintsItsSummaryAndSavesScreenshots) {
  UseData(Data::kArchives);
  const std::string command = std::string(TEMLO_BINARY_DIR) +
                              "/bin/nepi --headless --demo --seconds 20 --screenshot-dir shots";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, out)) text += buffer;
  EXPECT_EQ(pclose(out), 0);
  int rounds, spawned, hits, misses, expired, damage, level, frames;
  ASSERT_EQ(std::sscanf(text.c_str(),
                        "rounds=%d spawned=%d hits=%d misses=%d expired=%d damage=%d level=%d "
                        "frames=%d\n",
                        &rounds, &spawned, &hits, &misses, &expired, &damage, &level, &frames),
            8)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(rounds, 1);
  EXPECT_GE(hits, 3);  // the demo player clicks
  EXPECT_GE(frames, 20000 / 17);
  std::vector<std::string> shots;
  for (const auto& entry : fs::directory_iterator(dir_.File("shots"))) {
    shots.push_back(entry.path().filename());
  }
  std::sort(shots.begin(), shots.end());
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0], "000001-title.png");
  EXPECT_NE(shots[1].find("-play.png"), std::string::npos);
  EXPECT_NE(shots[2].find("-end.png"), std::string::npos);
}

TEST(GameOptions, CommandLine) {
  struct Case {
    std::vector<const char*> args;
    int result;
    const char* message_part;
  };
  const Case cases[] = {
      {{}, 0, ""},
      {{"--headless", "--demo", "--seconds", "180", "--screenshot-dir", "out/"}, 0, ""},
      {{"--record", "r.txt"}, 0, ""},
      {{"--replay", "r.txt", "--seconds", "0"}, 0, ""},
      {{"--help"}, 1, "usage"},
      {{"--seconds"}, -1, "--seconds needs"},
      {{"--seconds", "-5"}, -1, "whole number"},
      {{"--seconds", "12x"}, -1, "whole number"},
      {{"--seconds", "99999999999"}, -1, "whole number"},
      {{"--record"}, -1, "needs a path"},
      {{"--screenshot-dir", ""}, -1, "needs a path"},
      {{"--replay", "r.txt", "--demo"}, -1, "cannot go together"},
      {{"--replay", "r.txt", "--record", "s.txt"}, -1, "cannot go together"},
      {{"--fast"}, -1, "unknown option --fast"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("nepi")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    Options options;
    std::string message;
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &message),
              c.result);
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
  }
  Options o;
  std::string message;
  std::vector<const char*> args = {"nepi", "--headless", "--demo", "--seconds", "180",
                                   "--screenshot-dir", "out/", "--record", "r.txt"};
  ASSERT_EQ(ParseOptions(static_cast<int>(args.size()), const_cast<char**>(args.data()), &o,
                         &message),
            0);
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.demo);
  EXPECT_EQ(o.seconds, 180);
  EXPECT_EQ(o.screenshot_dir, "out/");
  EXPECT_EQ(o.record_path, "r.txt");
  EXPECT_TRUE(o.replay_path.empty());
}

}  // namespace
}  // namespace nepi::test
