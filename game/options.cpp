// The command line and the summary line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game.h"

namespace nepi {

namespace {
// Game time is counted in milliseconds in an int.
constexpr long kMaxSeconds = 2000000;
}  // namespace

// Printed for --help and appended to every error message.
const char kUsage[] =
    "usage: nepi [options]\n"
    "Without options: the game in a window. Left-click the creatures before they vanish.\n"
    "  --headless            no window and no audio device: virtual clock, software rendering\n"
    "  --software            draw with the software renderer instead of the graphics card\n"
    "  --demo                the built-in player plays (moves the pointer and clicks)\n"
    "  --record FILE         record this run (its input and every frame's time) to FILE\n"
    "  --replay FILE         play a recording back exactly, frames included (runs headless)\n"
    "  --seconds N           end as if Escape were pressed after N seconds of game time\n"
    "  --screenshot-dir DIR  save a PNG of the screen at every scene change and at the end\n"
    "  --help                this text\n"
    "At exit one line: rounds=R spawned=S hits=H misses=M expired=E damage=D level=L frames=F\n"
    "The data (graphic/ and sound/ folders, or GRAPHIC.KRA and SOUND.KRA) is looked for in the\n"
    "current folder, then beside the program.\n";

std::string FormatSummary(const Stats& s) {
  char line[256];
  // snprintf cuts the line to 255 characters if the counts ever make it longer.
  std::snprintf(line, sizeof line,
                "rounds=%d spawned=%d hits=%d misses=%d expired=%d damage=%d level=%d frames=%d",
                s.rounds, s.spawned, s.hits, s.misses, s.expired, s.damage, s.level, s.frames);
  return line;
}

int ParseOptions(int argc, char** argv, Options* options, std::string* message) {
  // Built locally so that *options is left untouched when parsing fails.
  Options o;
  // -1 sends the message to standard error, where main exits with status 2.
  auto fail = [message](const std::string& why) {
    *message = "nepi: " + why + "\n" + kUsage;
    return -1;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      // An empty next argument counts as missing and is not consumed. Any other next argument is
      // taken, even one starting with "--": "--record --demo" records to a file named "--demo".
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return nullptr;
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      *message = kUsage;
      // 1 prints the usage on standard output, and main exits with status 0.
      return 1;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--software") {
      o.software = true;
    } else if (arg == "--demo") {
      o.demo = true;
    } else if (arg == "--record" || arg == "--replay" || arg == "--screenshot-dir") {
      const char* v = value();
      if (!v) return fail(arg + " needs a path");
      (arg == "--record" ? o.record_path : arg == "--replay" ? o.replay_path : o.screenshot_dir) = v;
    } else if (arg == "--seconds") {
      const char* v = value();
      if (!v) return fail("--seconds needs a number of seconds");
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(v, &end, 10);
      // A digit first rejects signs and spaces, so n is never negative. The limit keeps
      // milliseconds within an int: 2000000 s is 2000000000 ms, below 2147483647.
      if (*v < '0' || *v > '9' || *end != '\0' || errno != 0 || n > kMaxSeconds) {
        return fail(std::string("--seconds needs a whole number of seconds, not ") + v);
      }
      o.seconds = static_cast<int>(n);
    } else {
      return fail("unknown option " + arg);
    }
  }
  // Checked after the loop, so the order of the options on the command line makes no difference.
  if (!o.replay_path.empty() && o.demo) return fail("--replay and --demo cannot go together");
  if (!o.replay_path.empty() && !o.record_path.empty()) {
    return fail("--replay and --record cannot go together");
  }
  *options = o;
  return 0;
}

}  // namespace nepi
