// POSIX files, folders and times for the file layer.
#include "engine/file/os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "engine/core/alloc.h"
#include "engine/core/cp932.h"
#include "engine/core/encoding.h"

namespace temlo::os {
namespace {

// Longest name pattern of a listing, terminator included.
constexpr size_t kFindPatternSize = 260;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600LL;

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool IsKind(const std::string& dir, const dirent* e, mode_t kind) {
  if (e->d_type == DT_DIR) return kind == S_IFDIR;
  if (e->d_type == DT_REG) return kind == S_IFREG;
  struct stat st;  // links and unknown types: ask for the target
  return stat((dir + "/" + e->d_name).c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

FileDate ToLocalDate(time_t t) {
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return FileDate{};
  return FileDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Wildcard match for plain folders: '*' any run, '?' one character (a two-byte character
// counts as one), ASCII letter case ignored.
bool MatchWildcard(const char* pattern, const char* name) {
  auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  auto width = [](const char* s) {
    return IsCp932LeadByte(static_cast<unsigned char>(*s)) && s[1] ? 2 : 1;
  };
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = ++pattern;
      resume = name;
      continue;
    }
    int w = width(name);
    if (*pattern == '?') {
      ++pattern;
      name += w;
      continue;
    }
    if (*pattern && width(pattern) == w &&
        (w == 2 ? pattern[0] == name[0] && pattern[1] == name[1]
                : upper(static_cast<unsigned char>(*pattern)) ==
                      upper(static_cast<unsigned char>(*name)))) {
      pattern += w;
      name += w;
      continue;
    }
    if (!star) return false;
    pattern = star;
    resume += width(resume);
    name = resume;
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace

std::string NativePath(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && !IsCp932LeadByte(static_cast<unsigned char>(path[0])))
    path.remove_prefix(2);
  return ToNativePath(path);
}

int OpenForRead(const char* path, int64_t* size) {
  int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  *size = st.st_size;
  return fd;
}

int64_t ReadAt(int fd, void* dst, size_t n, int64_t offset) {
  if (offset < 0) return -1;
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, static_cast<char*>(dst) + done, n - done, offset + done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

bool SetPosition(int fd, int64_t position) { return lseek(fd, position, SEEK_SET) >= 0; }

int Close(int fd) { return ::close(fd) == 0 ? 0 : -1; }

bool GetCurrentDir(std::string* out) {
  char buffer[4096];
  if (!getcwd(buffer, sizeof buffer)) {
    out->clear();
    return false;
  }
  *out = Utf8ToCp932(buffer);
  return true;
}

bool SetCurrentDir(const char* path) { return path && chdir(NativePath(path).c_str()) == 0; }

void ProbeFolder(const std::string& dir, std::string_view component, std::string_view extension,
                 FolderProbe* found) {
  found->archive.clear();
  found->folder.clear();
  std::string native = dir.empty() ? "/" : NativePath(dir);
  std::string folder_name = Cp932ToUtf8(component);
  std::string archive_name = folder_name + "." + Cp932ToUtf8(extension);
  DIR* d = opendir(native.c_str());
  if (!d) return;
  std::string folder_exact, folder_other, archive;
  while (const dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (archive.empty() && EqualIgnoringAsciiCase(name, archive_name) && IsKind(native, e, S_IFREG))
      archive = name;
    else if (name == folder_name && IsKind(native, e, S_IFDIR))
      folder_exact = name;
    else if (folder_other.empty() && EqualIgnoringAsciiCase(name, folder_name) &&
             IsKind(native, e, S_IFDIR))
      folder_other = name;
  }
  closedir(d);
  if (!archive.empty()) found->archive = Utf8ToCp932(archive);
  const std::string& folder = folder_exact.empty() ? folder_other : folder_exact;
  if (!folder.empty()) found->folder = Utf8ToCp932(folder);
}

FileDate LocalDateFromFileTime(uint64_t file_time) {
  return ToLocalDate(
      static_cast<time_t>(static_cast<int64_t>(file_time / 10000000) - kFileTimeEpochOffset));
}

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  int64_t t = (seconds + kFileTimeEpochOffset) * 10000000 + nanoseconds / 100;
  return t < 0 ? 0 : static_cast<uint64_t>(t);
}

// --- Listing -------------------------------------------------------------------------------------

struct Find {
  DIR* dir;
  char folder[4096];  // native folder path, with a trailing '/'
  char pattern[kFindPatternSize];
};

namespace {

// Fills `info` from the entry when it matches the pattern.
bool Matches(Find* f, const dirent* e, FindFileInfo* info) {
  std::string name = Utf8ToCp932(e->d_name);
  const char* pattern = std::strcmp(f->pattern, "*.*") == 0 ? "*" : f->pattern;
  if (!MatchWildcard(pattern, name.c_str())) return false;
  if (!info) return true;
  std::memset(info, 0, sizeof *info);
  std::strncpy(info->name, name.c_str(), sizeof info->name - 1);
  struct statx sx {};
  std::string full = std::string(f->folder) + e->d_name;
  if (statx(AT_FDCWD, full.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    info->directory = S_ISDIR(sx.stx_mode) ? 1 : 0;
    uint64_t size = info->directory ? 0 : sx.stx_size;
    info->size_low = static_cast<int>(static_cast<uint32_t>(size));
    info->size_high = static_cast<int>(static_cast<uint32_t>(size >> 32));
    info->last_written = ToLocalDate(static_cast<time_t>(sx.stx_mtime.tv_sec));
    // Not every file system keeps a creation time; the last write stands in for it then.
    info->created = (sx.stx_mask & STATX_BTIME)
                        ? ToLocalDate(static_cast<time_t>(sx.stx_btime.tv_sec))
                        : info->last_written;
  } else {
    info->directory = e->d_type == DT_DIR ? 1 : 0;
  }
  return true;
}

}  // namespace

Find* FindFirst(const char* pattern, FindFileInfo* info) {
  if (!pattern) return nullptr;
  // Split at the last separator (two-byte characters stepped over).
  const char* name = pattern;
  for (const char* p = pattern; *p;) {
    if (IsCp932LeadByte(static_cast<unsigned char>(*p)) && p[1]) {
      p += 2;
      continue;
    }
    if (*p == '\\' || *p == '/') name = p + 1;
    ++p;
  }
  if (std::strlen(name) >= kFindPatternSize) return nullptr;
  std::string folder =
      name == pattern ? std::string(".") : NativePath(std::string_view(pattern, name - pattern));
  if (folder.empty()) folder.push_back('/');
  if (folder.back() != '/') folder += '/';
  if (folder.size() >= sizeof(Find::folder)) return nullptr;

  auto* f = static_cast<Find*>(TEMLO_ALLOC_ZEROED(sizeof(Find)));
  if (!f) return nullptr;
  std::memcpy(f->folder, folder.c_str(), folder.size() + 1);
  std::strcpy(f->pattern, name);
  f->dir = opendir(f->folder);
  if (!f->dir || !FindNext(f, info)) {
    FindClose(f);
    return nullptr;
  }
  return f;
}

bool FindNext(Find* f, FindFileInfo* info) {
  if (!f || !f->dir) return false;
  while (const dirent* e = readdir(f->dir))
    if (Matches(f, e, info)) return true;
  return false;
}

void FindClose(Find* f) {
  if (!f) return;
  if (f->dir) closedir(f->dir);
  TEMLO_FREE(f);
}

}  // namespace temlo::os
