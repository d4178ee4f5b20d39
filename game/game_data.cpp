// The game's data: graphs and sounds loaded once and reused, and tunes read through the engine's
// file layer (a folder, or the archive standing in for it).
#include <temlo/temlo.h>
#include <tuneplayer/tuneplayer.h>

#include <vector>

#include "game.h"

namespace nepi {

namespace {

// Tunes are small text files; anything larger is not one of ours.
constexpr int kMaxTuneBytes = 4 << 20;
constexpr float kTuneVolume = 0.25f;

// Reads a whole file through the engine's file layer (a folder or an archive standing in for
// it). False when it cannot be opened or read, or is empty or too large.
bool ReadWholeFile(const char* path, std::vector<char>* out) {
  const int size = LoadDataFile(path, nullptr, 0);
  if (size <= 0 || size > kMaxTuneBytes) return false;
  out->resize(static_cast<size_t>(size));
  return LoadDataFile(path, out->data(), size) == size;
}

}  // namespace

void EnsureGraph(int& handle, const char* path) {
  if (handle != -1 && QueryGraphSize(handle, nullptr, nullptr) == 0) return;
  handle = LoadGraphFile(path, 0);
}

void EnsureSound(int& handle, const char* path) {
  if (handle != -1 && CheckSoundPlaying(handle) != -1) return;
  handle = LoadSoundFile(path, 3, -1);
}

void StartTune(const char* path) {
  std::vector<char> tune;
  if (ReadWholeFile(path, &tune)) {
    pxtone_Tune_Load(tune.data(), static_cast<int>(tune.size()), path);
  } else {
    // The round goes on without music; the player stays silent with no tune loaded.
    LogWriteFormat("右記の曲ファイルを読み込めませんでした：%s", path);
    pxtone_Tune_Release();
  }
  pxtone_Tune_SetVolume(kTuneVolume);
  pxtone_Tune_Start(0, 0);
}

}  // namespace nepi
