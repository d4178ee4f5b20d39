// The game's data: graphs and sounds loaded once and reused, and tunes read through the engine's
// file layer.
#include <temlo/temlo.h>
#include <tuneplayer/tuneplayer.h>

#include <vector>

#include "engine/file/file.h"
#include "game.h"

namespace nepi {

namespace {

// Tunes are small text files; anything larger is not one of ours.
constexpr int kMaxTuneBytes = 4 << 20;
constexpr float kTuneVolume = 0.25f;

// Reads a whole file through the engine's file layer (a folder or an archive standing in for
// it). False when it cannot be opened or read, or is empty or too large.
bool ReadWholeFile(const char* path, std::vector<char>* out) {
  temlo::FileHandle file = temlo::FileOpen(path);
  if (file == 0) return false;
  bool ok = false;
  if (temlo::FileSeek(file, 0, 2) == 0) {
    const int size = temlo::FileTell(file);
    if (size > 0 && size <= kMaxTuneBytes && temlo::FileSeek(file, 0, 0) == 0) {
      out->resize(static_cast<size_t>(size));
      ok = temlo::FileRead(out->data(), 1, out->size(), file) == out->size();
    }
  }
  temlo::FileClose(file);
  return ok;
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
