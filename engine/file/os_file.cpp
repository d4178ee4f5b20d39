// POSIX files, folders and times for the file layer.
#include "engine/file/os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/core/cp932.h"
#include "engine/core/encoding.h"

namespace temlo::os {
namespace {

// Longest name pattern of a listing, terminator included.
constexpr size_t kFindPatternSize = 260;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600LL;

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// Whether the entry `name` of type `type` (a d_type) in the native folder `dir` is of `kind`.
bool IsKind(const std::string& dir, const std::string& name, unsigned char type, mode_t kind) {
  if (type == DT_DIR) return kind == S_IFDIR;
  if (type == DT_REG) return kind == S_IFREG;
  struct stat st;  // links and unknown types: ask for the target, at every probe
  return stat((dir + "/" + name).c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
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

int64_t ReadAtInTwo(int fd, void* first, size_t first_n, void* second, size_t second_n,
                    int64_t offset) {
  if (offset < 0) return -1;
  const size_t total = first_n + second_n;
  size_t done = 0;
  while (done < total) {  // the system may stop short: go on after what it gave
    iovec pieces[2];
    int count = 0;
    if (done < first_n) pieces[count++] = {static_cast<char*>(first) + done, first_n - done};
    size_t into_second = done > first_n ? done - first_n : 0;
    if (into_second < second_n)
      pieces[count++] = {static_cast<char*>(second) + into_second, second_n - into_second};
    ssize_t r = preadv(fd, pieces, count, offset + static_cast<int64_t>(done));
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

// --- Change notices and kept folder listings -----------------------------------------------------

namespace {

// A folder's entries as one listing gave them.
struct FolderListing {
  struct Entry {
    std::string name;    // UTF-8, as on disk
    unsigned char type;  // d_type
  };
  std::vector<Entry> entries;  // in the order the system listed them
  // (upper-cased name, index in entries), sorted: the entries a name matches without regard to
  // ASCII letter case are one run, in listing order.
  std::vector<std::pair<std::string, uint32_t>> by_upper;

  // Calls take(entry) for the entries named `name` without regard to case, in listing order,
  // until it returns true.
  template <typename Take>
  void ForEachNamed(std::string_view name, Take take) const {
    const std::string upper = UpperAscii(name);
    auto it =
        std::lower_bound(by_upper.begin(), by_upper.end(), upper,
                         [](const auto& item, const std::string& key) { return item.first < key; });
    for (; it != by_upper.end() && it->first == upper; ++it)
      if (take(entries[it->second])) return;
  }
};

// Events that change which names a folder holds (IN_ATTRIB: the folder's own permissions).
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

struct Watch {
  bool folder = false;             // a folder's names, else a file's writes
  int files = 0;                   // files: the open files that share the watch
  uint64_t writes = 0;             // files: writes seen
  bool ended = false;              // files: the system ended the watch
  std::vector<std::string> paths;  // folders: native paths whose kept listings it guards
};

// The process's one inotify instance, the watches on it and the folder listings they guard.
// Used from the engine thread (walks) and from every thread that reads threaded files.
struct ChangeWatch {
  std::mutex lock;
  int fd = -2;  // the instance; -2 before the first use, -1 when the system refused it
  std::unordered_map<int, Watch> watches;                   // by watch descriptor
  std::unordered_map<std::string, FolderListing> listings;  // by native folder path
  std::unordered_map<std::string, uint64_t> times_listed;   // by native folder path
  uint64_t generation = 0;  // counts the times kept listings were dropped
};

// Made once and never destroyed, so that threads still running at exit find it whole.
ChangeWatch& Changes() {
  static ChangeWatch* changes = new ChangeWatch;
  return *changes;
}

bool HaveInstance(ChangeWatch& c) {
  if (c.fd == -2) {
    c.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (c.fd < 0) c.fd = -1;
  }
  return c.fd >= 0;
}

std::string JoinPath(const std::string& folder, const char* name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

// Drops the listing kept for `path` and those of every folder below it: a folder renamed,
// removed or replaced takes the paths under it along.
void DropListingsFrom(ChangeWatch& c, const std::string& path) {
  const std::string below = path == "/" ? path : path + "/";
  for (auto it = c.listings.begin(); it != c.listings.end();) {
    if (it->first == path || it->first.compare(0, below.size(), below) == 0)
      it = c.listings.erase(it);
    else
      ++it;
  }
}

void Note(ChangeWatch& c, const inotify_event& e) {
  if (e.mask & IN_Q_OVERFLOW) {  // notices were lost: anything may have changed
    for (auto& [wd, w] : c.watches) {
      ++w.writes;
      w.paths.clear();
    }
    c.listings.clear();
    ++c.generation;
    return;
  }
  auto it = c.watches.find(e.wd);
  if (it == c.watches.end()) return;  // a watch given up already
  Watch& w = it->second;
  if (!w.folder) {
    if (e.mask & IN_IGNORED)
      w.ended = true;
    else
      ++w.writes;
    return;
  }
  if (e.len > 0) {
    // A name inside the folder: its listing goes, and whatever was listed below that name (a
    // folder, or a link to one, that was removed, renamed or replaced).
    if (e.mask & IN_ATTRIB) return;  // the names are still the same
    ++c.generation;
    for (const std::string& path : w.paths) {
      c.listings.erase(path);
      DropListingsFrom(c, JoinPath(path, e.name));
    }
  } else {
    // The folder itself was removed, renamed or changed its permissions, or its watch ended.
    ++c.generation;
    for (const std::string& path : w.paths) DropListingsFrom(c, path);
  }
  w.paths.clear();
  if (e.mask & IN_IGNORED) c.watches.erase(it);
}

// Takes in every notice that has arrived.
void TakeInNotices(ChangeWatch& c) {
  if (c.fd < 0) return;
  int waiting = 0;  // asking costs the system less than a read that finds nothing
  if (ioctl(c.fd, FIONREAD, &waiting) == 0 && waiting == 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = read(c.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: none left
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      Note(c, *e);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

bool ListFolder(const std::string& native, FolderListing* out) {
  DIR* d = opendir(native.c_str());
  if (!d) return false;
  while (const dirent* e = readdir(d)) {
    out->by_upper.emplace_back(UpperAscii(e->d_name), static_cast<uint32_t>(out->entries.size()));
    out->entries.push_back({e->d_name, e->d_type});
  }
  closedir(d);
  std::sort(out->by_upper.begin(), out->by_upper.end());
  return true;
}

// The listing of `native`: the kept one, or one made now and kept when `keep` allows and the
// folder can be watched, or else one made for this probe alone in `scratch`. None when the
// folder cannot be listed. *kept tells whether the listing is (now) kept.
const FolderListing* ListingOf(ChangeWatch& c, const std::string& native, bool keep,
                               FolderListing* scratch, bool* kept) {
  *kept = false;
  if (keep) {
    auto it = c.listings.find(native);
    if (it != c.listings.end()) {
      *kept = true;
      return &it->second;
    }
  }
  ++c.times_listed[native];
  // The watch comes first: a change made while the folder is listed is then reported.
  int wd = keep && HaveInstance(c) ? inotify_add_watch(c.fd, native.c_str(), kFolderEvents) : -1;
  if (wd < 0) return ListFolder(native, scratch) ? scratch : nullptr;
  Watch& w = c.watches[wd];
  w.folder = true;
  FolderListing listing;
  if (!ListFolder(native, &listing)) return nullptr;
  if (std::find(w.paths.begin(), w.paths.end(), native) == w.paths.end()) w.paths.push_back(native);
  *kept = true;
  return &c.listings.emplace(native, std::move(listing)).first->second;
}

}  // namespace

int WatchFile(int fd) {
  ChangeWatch& c = Changes();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!HaveInstance(c)) return -1;
  // Through the descriptor's own name, so the watch is on exactly the file it reads.
  char name[64];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
  int wd = inotify_add_watch(c.fd, name, IN_MODIFY);
  if (wd < 0) return -1;
  Watch& w = c.watches[wd];
  if (w.folder) return -1;  // cannot happen: a file is no folder
  ++w.files;
  return wd;
}

void UnwatchFile(int watch) {
  if (watch < 0) return;
  ChangeWatch& c = Changes();
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.watches.find(watch);
  if (it == c.watches.end() || it->second.folder || --it->second.files > 0) return;
  if (!it->second.ended) inotify_rm_watch(c.fd, watch);
  c.watches.erase(it);
}

bool CountFileWrites(int watch, uint64_t* writes) {
  ChangeWatch& c = Changes();
  std::lock_guard<std::mutex> guard(c.lock);
  TakeInNotices(c);
  auto it = c.watches.find(watch);
  if (it == c.watches.end() || it->second.folder || it->second.ended) return false;
  *writes = it->second.writes;
  return true;
}

uint64_t BeginFolderWalk() {
  ChangeWatch& c = Changes();
  std::lock_guard<std::mutex> guard(c.lock);
  TakeInNotices(c);
  return c.generation;
}

bool ProbeFolder(const std::string& dir, std::string_view component, std::string_view extension,
                 bool keep, FolderProbe* found) {
  found->archive.clear();
  found->folder.clear();
  found->by_names = true;
  const std::string native = dir.empty() ? "/" : NativePath(dir);
  const std::string folder_name = Cp932ToUtf8(component);
  const std::string archive_name = folder_name + "." + Cp932ToUtf8(extension);

  ChangeWatch& c = Changes();
  std::lock_guard<std::mutex> guard(c.lock);
  FolderListing scratch;
  bool kept = false;
  const FolderListing* listing = ListingOf(c, native, keep, &scratch, &kept);
  if (!listing) return false;
  // Whether an entry is of a kind, noting when the system had to be asked.
  auto is = [&](const FolderListing::Entry& e, mode_t kind) {
    if (e.type != DT_DIR && e.type != DT_REG) found->by_names = false;
    return IsKind(native, e.name, e.type, kind);
  };
  const FolderListing::Entry* archive = nullptr;
  listing->ForEachNamed(archive_name, [&](const FolderListing::Entry& e) {
    if (!is(e, S_IFREG)) return false;
    archive = &e;
    return true;
  });
  const FolderListing::Entry* folder = nullptr;  // the exact name first, else the first other
  listing->ForEachNamed(folder_name, [&](const FolderListing::Entry& e) {
    if (!is(e, S_IFDIR)) return false;
    if (!folder || e.name == folder_name) folder = &e;
    return e.name == folder_name;
  });
  if (archive) found->archive = Utf8ToCp932(archive->name);
  if (folder) found->folder = Utf8ToCp932(folder->name);
  return kept;
}

void ForgetFolderListings() {
  ChangeWatch& c = Changes();
  std::lock_guard<std::mutex> guard(c.lock);
  TakeInNotices(c);
  for (auto it = c.watches.begin(); it != c.watches.end();) {
    if (!it->second.folder) {
      ++it;
      continue;
    }
    inotify_rm_watch(c.fd, it->first);
    it = c.watches.erase(it);
  }
  c.listings.clear();
  ++c.generation;
}

uint64_t TimesFolderListed(const std::string& native_folder) {
  ChangeWatch& c = Changes();
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.times_listed.find(native_folder);
  return it == c.times_listed.end() ? 0 : it->second;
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
