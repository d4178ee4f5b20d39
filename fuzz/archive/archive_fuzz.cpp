// Any byte string as a KRA archive: opened from memory (as it is, and read as an unscrambled
// archive under the default key) and from a file (streamed and preloaded); every folder listed
// and every member read, synchronously and asynchronously. Nothing may be read or written
// outside the buffers, nothing may hang, and an image must come back scrambled as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/file/archive.h"

namespace {

using temlo::ArchiveEntry;
using temlo::ArchiveState;

void ReadEverything(ArchiveState* a) {
  std::vector<std::string> folders{""};
  temlo::WalkArchive(a, [&](const char* path, const ArchiveEntry& e) {
    if (e.IsFolder()) {
      folders.push_back(std::string(path) + "\\");
      return;
    }
    int64_t offset = 0;
    int size = 0;
    temlo::GetMemberLocation(a, path, &offset, &size);
    for (int async = 0; async <= 1; ++async) {
      temlo::ArchiveMember* m = temlo::OpenArchiveMember(a, path, async);
      if (!m) continue;
      char buffer[4096];
      while (temlo::ArchiveMemberRead(buffer, 1, sizeof buffer, m) > 0) {
        while (temlo::ArchiveMemberReady(m) == 0) {
        }
      }
      temlo::ArchiveMemberSeek(m, -7, 2);
      temlo::ArchiveMemberRead(buffer, 3, 5, m);
      temlo::CloseArchiveMember(m);
    }
  });
  for (const std::string& folder : folders) {
    temlo::FindFileInfo info;
    temlo::ArchiveListing* l = temlo::ArchiveFindFirst(a, (folder + "*").c_str(), &info);
    if (!l) continue;
    while (temlo::ArchiveFindNext(l, &info) == 0) {
    }
    temlo::ArchiveFindClose(l);
  }
}

void FromMemory(const uint8_t* data, size_t size, bool unscrambled) {
  std::vector<uint8_t> image(data, data + size);
  if (unscrambled) {
    unsigned char key[temlo::kArchiveKeySize];
    temlo::DeriveArchiveKey(nullptr, key);
    temlo::ScrambleArchiveBytes(image.data(), image.size(), 0, key);
  }
  const std::vector<uint8_t> original = image;
  ArchiveState a{};
  if (temlo::OpenArchiveFromMemory(&a, image.data(), static_cast<int>(image.size()), nullptr) ==
      0) {
    ReadEverything(&a);
    temlo::CloseArchive(&a);
  }
  if (image != original) std::abort();  // the caller's memory must come back as it was
}

void FromFile(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/temlo-fuzz-" + std::to_string(getpid()) + ".kra";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (int preload = 0; preload <= 1; ++preload) {
    int index = temlo::OpenArchive(-1, path.c_str(), preload, preload);
    if (index < 0) continue;
    ReadEverything(temlo::GetArchive(index));
    temlo::DropArchiveReference(index);
    temlo::ReleaseUnusedArchives();
  }
  unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  FromMemory(data, size, false);
  FromMemory(data, size, true);
  FromFile(data, size);
  return 0;
}
