// nepi: "Let's NEPI!". Runs from the folder that holds its data: the current folder when it
// has graphic/ and sound/ (or the archives GRAPHIC.KRA and SOUND.KRA), otherwise the program's
// own folder (where Log.txt is then written too). Prints the run's summary line at exit.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "game.h"

namespace {

// True when the folder holds the game's data, as folders or archives (letter case ignored).
bool HoldsData(const std::filesystem::path& folder) {
  std::error_code error;
  bool graphic = false, sound = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    graphic = graphic || name == "graphic" || name == "graphic.kra";
    sound = sound || name == "sound" || name == "sound.kra";
  }
  return graphic && sound;
}

void GoToData() {
  if (HoldsData(".")) return;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && HoldsData(self.parent_path())) {
    std::filesystem::current_path(self.parent_path(), error);
    if (!error) return;
  }
  std::fprintf(stderr, "nepi: no game data (graphic/ and sound/, or GRAPHIC.KRA and SOUND.KRA) "
                       "here or beside the program; playing without it\n");
}

}  // namespace

int main(int argc, char** argv) {
  nepi::Options options;
  std::string message;
  const int parsed = nepi::ParseOptions(argc, argv, &options, &message);
  if (parsed != 0) {
    std::fputs(message.c_str(), parsed > 0 ? stdout : stderr);
    return parsed > 0 ? 0 : 2;
  }
  // Paths on the command line are meant from where the program was started.
  for (std::string* path : {&options.record_path, &options.replay_path, &options.screenshot_dir}) {
    if (!path->empty()) *path = std::filesystem::absolute(*path).string();
  }
  GoToData();
  nepi::Stats stats;
  if (nepi::RunGame(options, &stats) != 0) return -1;
  std::printf("%s\n", nepi::FormatSummary(stats).c_str());
  return 0;
}
