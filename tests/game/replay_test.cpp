// Recordings as a crash leaves them, sessions on the real clock replayed by the program itself,
// and play across the wrap of the 31-bit millisecond clock.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/headless/headless.h"
#include "game_fixture.h"
#include "temlo/temlo.h"

namespace nepi::test {
namespace {

namespace headless = temlo::platform::headless;

// Where the lines of a recording that stand for one pass through the frame loop each ("<ms>
// frame") end.
std::vector<size_t> FrameLineEnds(const std::string& text) {
  std::vector<size_t> ends;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    const size_t space = line.find(' ');
    if (space != std::string::npos && space > 0 && line.substr(space) == " frame" &&
        line.find_first_not_of("0123456789") == space) {
      ends.push_back(end + 1);
    }
  }
  return ends;
}

// A recording is on disk up to the frame that is running, so a crash keeps all that went before;
// and the replay of such a cut recording ends where it ends.
TEST_F(GameTest, TheRecordingIsOnDiskFrameByFrameAndACutOneReplaysToItsEnd) {
  UseData(Data::kFolders);
  const std::string input = dir_.File("played.txt"), recording = dir_.File("recorded.txt");
  temlo::test::WriteFile(input, "# seed 77\n" + StartRound() +
                                    "4000 mouse 300 200 1\n4100 mouse 300 200 0\n");
  constexpr int kCutAfter = 200;  // frames
  Stats at_cut;
  int checked = 0;
  Options options;
  options.headless = true;
  options.record_path = recording;
  options.seconds = 6;
  setenv("TEMLO_HEADLESS_INPUT", input.c_str(), 1);
  Stats played;
  EXPECT_EQ(RunGame(options, &played, [&](Game& g) {
    if (g.stats.frames == kCutAfter) at_cut = g.stats;
    if (g.stats.frames % 25 == 1) {
      const std::string text = temlo::test::ReadFile(recording);
      EXPECT_EQ(static_cast<int>(FrameLineEnds(text).size()), g.stats.frames);
      EXPECT_TRUE(!text.empty() && text.back() == '\n');
      ++checked;
    }
    return true;
  }), 0);
  unsetenv("TEMLO_HEADLESS_INPUT");
  EXPECT_GE(checked, 10);
  ASSERT_GT(played.frames, kCutAfter + 10);
  EXPECT_GE(at_cut.misses, 1);

  // The recording as a crash after frame kCutAfter would leave it: half a line at its end.
  const std::string text = temlo::test::ReadFile(recording);
  const size_t cut = FrameLineEnds(text)[kCutAfter - 1];
  const std::string crashed = dir_.File("crashed.txt");
  temlo::test::WriteFile(crashed, text.substr(0, cut + 4));
  Options replay;
  replay.replay_path = crashed;
  replay.seconds = 60;  // only a stop for a replay that would not end
  Stats replayed;
  EXPECT_EQ(RunGame(replay, &replayed), 0);
  EXPECT_EQ(FormatSummary(replayed), FormatSummary(at_cut));
}

// The program itself, as a player runs it: a session recorded with --record and replayed with
// --replay prints the same line, frames included, and the replay ends by itself where the
// session ended.
struct ProgramCase {
  const char* name;
  const char* live_env;    // environment of the recorded session
  int64_t live_start;      // where TEMLO_HEADLESS_CLOCK_START in live_env starts the clock, or -1
  int seconds;             // the session's length (--seconds)
  const char* replay_env;  // environment of the replay
};
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class ProgramReplayTest : public GameTest, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  // Runs nepi with the arguments under the environment; the exit status and what it printed. A
  // run that does not end within five minutes is stopped (status 124).
  static std::pair<int, std::string> Nepi(const std::string& env, const std::string& args) {
    const std::string command =
        "env " + env + " timeout 300 " + TEMLO_BINARY_DIR "/bin/nepi " + args;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return {-1, ""};
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, out)) text += buffer;
    const int status = pclose(out);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
  }
};

TEST_P(ProgramReplayTest, TheReplayPrintsTheSessionsLine) {
  const ProgramCase& c = GetParam();
  UseData(Data::kArchives);
  const auto live = Nepi(c.live_env, "--headless --demo --record session.txt --seconds " +
                                         std::to_string(c.seconds));
  ASSERT_EQ(live.first, 0) << live.second;
  int rounds = 0, spawned = 0, hits = 0, frames = 0;
  ASSERT_EQ(std::sscanf(live.second.c_str(),
                        "rounds=%d spawned=%d hits=%d %*s %*s %*s %*s frames=%d", &rounds,
                        &spawned, &hits, &frames),
            4)
      << live.second;
  EXPECT_GE(hits, 1);
  EXPECT_GE(frames, c.seconds * 1000 / 25);
  if (c.live_start >= 0) {
    // The session's seed is the clock just after start-up: the clock started where it was told.
    const std::string text = temlo::test::ReadFile("session.txt");
    const size_t seed_at = text.find("# seed ");
    ASSERT_NE(seed_at, std::string::npos);
    const int64_t seed = std::atoll(text.c_str() + seed_at + 7);
    EXPECT_GE(seed, c.live_start);
    EXPECT_LT(seed, c.live_start + 2000);
  }
  const auto replayed = Nepi(c.replay_env, "--replay session.txt");
  EXPECT_EQ(replayed.first, 0);
  EXPECT_EQ(replayed.second, live.second);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ProgramReplayTest,
    ::testing::Values(
        // Real frames are 17 ms and a little more, never quite alike.
        ProgramCase{"OnTheRealClock", "TEMLO_HEADLESS_CLOCK=real", -1, 8, ""},
        // The session crosses the wrap of the 31-bit clock 8 s in; its replay does not.
        ProgramCase{"SessionAcrossTheWrap", "TEMLO_HEADLESS_CLOCK_START=2147475648", 2147475648,
                    25, ""},
        // The replay crosses the wrap of the 32-bit platform clock (and so of the 31-bit one)
        // 12 s in.
        ProgramCase{"ReplayAcrossTheWrap", "", -1, 25, "TEMLO_HEADLESS_CLOCK_START=4294955296"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same demo session with the millisecond clock wrapping to 0 at some point of it, and far
// from any wrap: the same summary and the same last frame (whose status line shows the round's
// time, level and misses, and the frame rate).
struct WrapCase {
  const char* name;
  uint64_t wrap;      // where the platform's clock wraps the engine's 31-bit one
  int wrap_after_ms;  // how long after the start of the run
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class ClockWrapTest : public GameTest, public ::testing::WithParamInterface<WrapCase> {
 protected:
  struct Result {
    std::string summary;
    uint64_t last_frame = 0;
  };
  // A 30 s demo session that starts with the clock at `clock`.
  Result Play(uint32_t clock) {
    SetPlatformBackend("headless");  // the clock below is the headless one
    headless::AdvanceClock(clock - temlo::platform::TimeMs());
    EXPECT_EQ(temlo::platform::TimeMs(), clock);
    Options options;
    options.demo = true;
    options.seconds = 30;
    Result r;
    r.summary = FormatSummary(Run("# seed 20240607\n", [&](Game&) {
      r.last_frame = FrameHash();
      return true;
    }, options));
    return r;
  }
};

TEST_P(ClockWrapTest, PlayAcrossTheWrapEndsAsPlayFarFromIt) {
  const WrapCase& c = GetParam();
  UseData(Data::kArchives);
  const Result far = Play(1000000);
  const Result across = Play(static_cast<uint32_t>(c.wrap - c.wrap_after_ms));
  EXPECT_GE(std::atoi(far.summary.c_str() + far.summary.find("hits=") + 5), 5) << far.summary;
  EXPECT_EQ(across.summary, far.summary);
  EXPECT_EQ(across.last_frame, far.last_frame);
}

INSTANTIATE_TEST_SUITE_P(
    Wraps, ClockWrapTest,
    ::testing::Values(WrapCase{"DuringStartUp", 1ull << 31, 100},
                      WrapCase{"OnTheTitle", 1ull << 31, 1500},
                      WrapCase{"InPlay", 1ull << 31, 9000},
                      WrapCase{"InPlayAtThe32BitWrap", 1ull << 32, 14000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nepi::test
