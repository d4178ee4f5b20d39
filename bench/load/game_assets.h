// The assets of a whole game, made once and kept under the build tree: 200 PNG sprites (a third
// with "_a" alpha companions), 10 JPEG backgrounds, 30 WAV effects and 3 Ogg Vorbis tunes, in a
// plain folder and in two KRA archives of the same files (compressed and stored).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace load_bench {

enum class AssetKind {
  kSprite,           // RGBA PNG with a soft alpha edge
  kCompanionSprite,  // RGB PNG with an "_a" gray PNG holding its alpha
  kKeyedSprite,      // RGB PNG whose surround is the transparent color (black)
  kBackground,       // JPEG
  kEffect,           // 16-bit stereo 44.1 kHz PCM WAVE
  kTune,             // Ogg Vorbis, 44.1 kHz stereo
};

struct Asset {
  AssetKind kind;
  std::string name;  // inside its folder, e.g. "spr017.png"
  std::string folder;  // "graphic" or "sound"
  bool IsImage() const { return kind <= AssetKind::kBackground; }
  // The companion's name ("spr017_a.png"), empty when the asset has none.
  std::string CompanionName() const;
};

// Where the three copies of the game lie: `folder` holds graphic/ and sound/; `stored` and
// `compressed` hold graphic.kra and sound.kra, standing in for those folders.
struct GameRoots {
  std::string folder, stored, compressed;
};

// The asset list (the same on every run).
const std::vector<Asset>& GameAssets();

// Makes the files under `base` unless a finished set of this generator's version is there.
// False with a message on failure.
bool PrepareGame(const std::string& base, GameRoots* roots, std::string* error);

// Every file the game reads from the plain folder, the archives, and the bytes on disk.
std::vector<std::string> FolderFiles(const GameRoots& roots);
std::vector<std::string> ArchiveFiles(const std::string& root);
int64_t TotalBytes(const std::vector<std::string>& files);

// Drops the files' pages from the page cache (posix_fadvise DONTNEED of a synced file). True when
// afterwards none of their pages is resident (checked with mincore), that is when a cold read
// is what the next load gets.
bool EvictFromPageCache(const std::vector<std::string>& files);
// Reads the files once so that they are in the page cache.
void WarmPageCache(const std::vector<std::string>& files);

}  // namespace load_bench
