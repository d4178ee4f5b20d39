// nepi-data: draws and synthesises the data of "Let's NEPI!" and writes it into a data folder
// (graphic/ and sound/ below it). Everything is made from fixed random seeds, so two runs write
// the same files. Run by hand after changing the drawings or sounds:
//
//   build/bin/nepi-data game/data
//
// The MPEG effects need the `lame` command.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "pictures.h"
#include "sounds.h"

namespace {

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  std::fprintf(stderr, "nepi-data: cannot create %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: nepi-data DATA_FOLDER   (writes DATA_FOLDER/graphic and /sound)\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string graphic = root + "/graphic", sound = root + "/sound";
  if (!MakeFolder(root) || !MakeFolder(graphic) || !MakeFolder(sound)) return 1;

  using namespace nepi_data;
  bool ok = MakePointer(graphic) && MakeTarget(graphic) && MakeLogo(graphic) &&
            MakePrompt(graphic) && MakeBackground(graphic) && MakeScratches(graphic) &&
            MakePop(sound) && MakeAttack(sound) && MakeDamage(sound);
  if (!ok) return 1;
  std::printf("nepi-data: wrote %s and %s\n", graphic.c_str(), sound.c_str());
  return 0;
}
