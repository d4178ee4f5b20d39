// Placeholder file layer: plain files through stdio and the directory operations, until the
// archive-aware table lands. Replaced as a whole by the real layer.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/alloc.h"
#include "engine/file/file.h"
#include "engine/platform/encoding.h"

namespace temlo {
namespace {

struct StdFile {
  std::FILE* f;
  int size;
  int position;
  int at_end;
};
StdFile* S(FileHandle h) { return reinterpret_cast<StdFile*>(h); }

}  // namespace

int InstallFileAccessTable(const FileAccessTable*) { return 0; }
void StartFileLayer() {}
void EndFileLayer() {}

FileHandle FileOpen(const char* path, int, int, int) {
  std::FILE* f = std::fopen(platform::ToNativePath(path).c_str(), "rb");
  if (!f) return 0;
  auto* s = static_cast<StdFile*>(TrackedAllocZeroed(sizeof(StdFile), nullptr, 0));
  if (!s) {
    std::fclose(f);
    return 0;
  }
  std::fseek(f, 0, SEEK_END);
  s->f = f;
  s->size = static_cast<int>(std::ftell(f));
  std::fseek(f, 0, SEEK_SET);
  return reinterpret_cast<FileHandle>(s);
}
int FileClose(FileHandle h) {
  if (!h) return -1;
  std::fclose(S(h)->f);
  TrackedFree(S(h));
  return 0;
}
int FileTell(FileHandle h) { return h ? S(h)->position : -1; }
int FileSeek(FileHandle h, int offset, int origin) {
  if (!h) return -1;
  StdFile* s = S(h);
  s->position = origin == 0 ? offset : origin == 1 ? s->position + offset : s->size + offset;
  s->at_end = 0;
  return std::fseek(s->f, s->position, SEEK_SET) == 0 ? 0 : -1;
}
size_t FileRead(void* dst, size_t size, size_t count, FileHandle h) {
  if (!h || size == 0) return 0;
  StdFile* s = S(h);
  if (s->position >= s->size) {
    s->at_end = 1;
    return 0;
  }
  size_t left = static_cast<size_t>(s->size - s->position);
  if (count > left / size) count = left / size;
  if (count == 0) {
    s->at_end = 1;
    return 0;
  }
  std::fseek(s->f, s->position, SEEK_SET);
  size_t got = std::fread(dst, size, count, s->f);
  s->position += static_cast<int>(size * count);
  return got == count ? count : 0;
}
int FileEof(FileHandle h) { return h && S(h)->at_end ? -1 : 0; }
int FileReady(FileHandle h) { return h ? 1 : -1; }
int FileSetCurrentDir(const char* path) {
  return chdir(platform::ToNativePath(path).c_str()) == 0 ? 0 : -1;
}
int FileGetCurrentDir(char* buffer) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  std::string s = platform::Utf8ToCp932(cwd);
  std::snprintf(buffer, 256, "%s", s.c_str());
  return 0;
}
intptr_t FileFindFirst(const char*, FindFileInfo*) { return -1; }
int FileFindNext(intptr_t, FindFileInfo*) { return -1; }
int FileFindClose(intptr_t) { return 0; }

}  // namespace temlo
