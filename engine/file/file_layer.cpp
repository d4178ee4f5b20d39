// The two file tables and the layer around them.
//
// The direct table works on plain files only; its handles are PlainFile records. The
// archive-aware table (the default) first looks, from the root of the path down, for an archive
// standing in for a folder on the path and serves the file out of it; only when none opens does it
// open the plain file. Its handles are slot | 0xF0000000 for 512 slots.
//
// [SECTION] Layer state
// [SECTION] Direct table
// [SECTION] Path resolution
// [SECTION] Archive-aware table
// [SECTION] Installed table, start-up and shutdown
#include <cstring>
#include <string>
#include <unordered_set>

#include "engine/core/alloc.h"
#include "engine/core/cp932.h"
#include "engine/core/log.h"
#include "engine/file/archive.h"
#include "engine/file/file.h"
#include "engine/file/os_file.h"
#include "engine/file/path.h"
#include "engine/file/plain_file.h"

namespace temlo {
namespace {

//-------------------------------------------------------------------------------------------------
// [SECTION] Layer state
//-------------------------------------------------------------------------------------------------

constexpr int kMaxOpenFiles = 512;
constexpr FileHandle kSlotTag = 0xF0000000;
constexpr FileHandle kSlotMask = 0x0FFFFFFF;

// What one slot of the archive-aware table serves.
struct OpenFileEntry {
  int in_archive;         // 1 for an archive member, 0 for a plain file
  PlainFile* plain;       // plain files
  int archive;            // index in the archive table (members)
  ArchiveMember* member;  // members
};

// The folder prefix under which the last archive was found, so that the next file under it needs
// no walk and no probing of candidate files.
struct LastArchive {
  int prefix_length;             // 0 = nothing remembered
  char prefix[kPathBufferSize];  // normalised folder path the archive stands in for
  char path[kPathBufferSize];    // the archive's path in the archive table
  std::string file;              // the archive file as found on disk
  int index;                     // its index in the archive table
};

// Folders whose walk from the root met no archive name, as the caller's paths name them
// (normalised, letter case kept), so that the next file in one of them needs no walk while the
// folder listings the walks went by stay as they were.
struct PlainFolders {
  uint64_t generation;    // of the kept folder listings (os::BeginFolderWalk) the walks used
  std::string extension;  // the archive extension the walks looked for
  std::unordered_set<std::string> folders;
};
constexpr size_t kMaxPlainFolders = 1024;

// A find handle of the archive-aware table.
struct FindRecord {
  int in_archive;           // 1 when listing inside an archive
  int archive;              // index in the archive table
  os::Find* os_find;        // plain folders
  ArchiveListing* listing;  // inside an archive
};

struct FileLayer {
  int use_archives = 1;                 // 0: start-up installs the direct table
  OpenFileEntry* slots[kMaxOpenFiles];  // archive-aware table, none = empty
  int open_count;                       // occupied slots
  LastArchive last_archive;
  PlainFolders plain_folders;
  char start_dir[260];  // current directory when the engine started
};
FileLayer g_layer;

// Copies a current directory into a buffer of `capacity` bytes, not splitting a character.
int CopyCurrentDir(char* buffer, size_t capacity) {
  std::string dir;
  os::GetCurrentDir(&dir);
  size_t n = 0;
  while (n < dir.size()) {
    size_t w = IsCp932LeadByte(static_cast<unsigned char>(dir[n])) && n + 1 < dir.size() ? 2 : 1;
    if (n + w > capacity - 1) break;
    n += w;
  }
  std::memcpy(buffer, dir.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

//-------------------------------------------------------------------------------------------------
// [SECTION] Direct table
//-------------------------------------------------------------------------------------------------

PlainFile* Plain(FileHandle h) { return reinterpret_cast<PlainFile*>(h); }

FileHandle DirectOpen(const char* path, int use_cache, int, int asynchronous) {
  return reinterpret_cast<FileHandle>(PlainFileOpen(path, use_cache, asynchronous));
}
int DirectClose(FileHandle h) { return h ? PlainFileClose(Plain(h)) : -1; }
int DirectTell(FileHandle h) { return h ? PlainFileTell(Plain(h)) : -1; }
int DirectSeek(FileHandle h, int offset, int origin) {
  return h ? PlainFileSeek(Plain(h), offset, origin) : -1;
}
size_t DirectRead(void* dst, size_t size, size_t count, FileHandle h) {
  return h ? PlainFileRead(dst, size, count, Plain(h)) : 0;
}
int DirectEof(FileHandle h) { return h ? PlainFileEof(Plain(h)) : -1; }
int DirectReady(FileHandle h) { return h ? PlainFileReady(Plain(h)) : -1; }
int DirectSetCurrentDir(const char* path) { return os::SetCurrentDir(path) ? 1 : 0; }
int DirectGetCurrentDir(char* buffer) { return CopyCurrentDir(buffer, 260); }
intptr_t DirectFindFirst(const char* pattern, FindFileInfo* info) {
  os::Find* f = os::FindFirst(pattern, info);
  return f ? reinterpret_cast<intptr_t>(f) : -1;
}
int DirectFindNext(intptr_t find, FindFileInfo* info) {
  return find != -1 && os::FindNext(reinterpret_cast<os::Find*>(find), info) ? 0 : -1;
}
int DirectFindClose(intptr_t find) {
  if (find != -1) os::FindClose(reinterpret_cast<os::Find*>(find));
  return 0;
}

constexpr FileAccessTable kDirectTable = {DirectOpen,      DirectClose,         DirectTell,
                                          DirectSeek,      DirectRead,          DirectEof,
                                          DirectReady,     DirectSetCurrentDir, DirectGetCurrentDir,
                                          DirectFindFirst, DirectFindNext,      DirectFindClose};

//-------------------------------------------------------------------------------------------------
// [SECTION] Path resolution
//-------------------------------------------------------------------------------------------------

struct Resolution {
  int archive = -1;             // the archive standing in for a folder on the path, or -1
  const char* inner = nullptr;  // the rest of the path inside it
  char full[kPathBufferSize];   // the normalised path
};

// Length of the folder part of a normalised path (before its last separator).
size_t FolderLength(const char* path) {
  size_t folder = 0;
  for (size_t i = 0; path[i];) {
    if (IsCp932LeadByte(static_cast<unsigned char>(path[i])) && path[i + 1]) {
      i += 2;
      continue;
    }
    if (path[i] == '\\') folder = i;
    ++i;
  }
  return folder;
}

// Remembers where an archive was found.
void RememberArchive(const char* full, int prefix_length, const char* path, const std::string& file,
                     int index) {
  LastArchive& last = g_layer.last_archive;
  std::memcpy(last.prefix, full, prefix_length);
  last.prefix[prefix_length] = '\0';
  last.prefix_length = prefix_length;
  std::strcpy(last.path, path);
  last.file = file;
  last.index = index;
}

// Finds the archive, if any, that stands in for a folder on `path`. The walk starts at the root,
// so an archive standing in for an ancestor folder is found first; the last component names the
// file itself and is never taken for an archive. An archive found takes one reference. Folders
// are looked at through the listings os_file keeps between walks, so a walk lists a folder only
// when it has not seen it before or it has changed since; and a folder whose walk met no archive
// name is not walked again while those listings stay as they were.
void Resolve(const char* path, Resolution* r) {
  std::string current;
  os::GetCurrentDir(&current);
  char kept[kPathBufferSize];  // the same path with the caller's letter case, for the disk
  if (NormalizePathWith(path, current.c_str(), true, kept) < 0)
    return;  // too long to stand under an archive: a plain file
  std::memcpy(r->full, kept, sizeof kept);
  UpperCasePath(r->full);
  const char* full = r->full;

  LastArchive& last = g_layer.last_archive;
  if (last.prefix_length > 0 && std::strncmp(full, last.prefix, last.prefix_length) == 0 &&
      IsPathSeparator(full[last.prefix_length])) {
    int index = OpenArchiveAs(last.index, last.path, last.file.c_str(), 0, 0);
    if (index >= 0) {
      last.index = index;
      r->archive = index;
      r->inner = full + last.prefix_length + 1;
    }
    return;  // when the reopen fails, no walk is made
  }

  const std::string extension = GetArchiveExtension();
  PlainFolders& plain = g_layer.plain_folders;
  const uint64_t generation = os::BeginFolderWalk();
  if (plain.generation != generation || plain.extension != extension ||
      plain.folders.size() >= kMaxPlainFolders) {
    plain.folders.clear();
    plain.generation = generation;
    plain.extension = extension;
  }
  const std::string folder(kept, FolderLength(kept));
  if (plain.folders.count(folder)) return;

  bool all_kept = true;  // every folder passed so far has its listing kept
  bool by_names = true;  // and every probe was answered by their names alone, with no archive
  std::string disk_dir;  // the folder reached so far, as named on disk ("" = the root)
  size_t pos = 0;
  if (full[0] == '\\') pos = full[1] == '\\' ? 2 : 1;  // the root, or a network path
  for (;;) {
    size_t end = pos;
    while (full[end] && full[end] != '\\')
      end += IsCp932LeadByte(static_cast<unsigned char>(full[end])) && full[end + 1] ? 2 : 1;
    if (end == pos) return;   // an empty component
    if (full[end] == '\0') {  // the last component: no archive on the way
      if (by_names) plain.folders.insert(folder);
      return;
    }
    std::string component(kept + pos, end - pos);
    std::string candidate = std::string(full, end) + "." + extension;
    os::FolderProbe probe;
    all_kept = os::ProbeFolder(disk_dir, component, extension, all_kept, &probe);
    by_names = by_names && all_kept && probe.by_names && probe.archive.empty();
    if (!probe.archive.empty() && candidate.size() <= static_cast<size_t>(kMaxPathLength)) {
      std::string file = disk_dir + "\\" + probe.archive;
      int index = OpenArchiveAs(-1, candidate.c_str(), file.c_str(), 0, 0);
      if (index >= 0) {
        RememberArchive(full, static_cast<int>(end), candidate.c_str(), file, index);
        r->archive = index;
        r->inner = full + end + 1;
        return;
      }
    }
    disk_dir += "\\" + (probe.folder.empty() ? component : probe.folder);
    pos = end + 1;
  }
}

//-------------------------------------------------------------------------------------------------
// [SECTION] Archive-aware table
//-------------------------------------------------------------------------------------------------

OpenFileEntry* EntryOf(FileHandle h) {
  if ((h & ~kSlotMask) != kSlotTag) return nullptr;
  FileHandle slot = h & kSlotMask;
  return slot < kMaxOpenFiles ? g_layer.slots[slot] : nullptr;
}

FileHandle ArchiveAwareOpen(const char* path, int use_cache, int, int asynchronous) {
  if (g_layer.open_count >= kMaxOpenFiles) {
    LogWrite("同時に開けるファイルの数が限界を超えました\n");
    return 0;
  }
  int slot = 0;
  while (g_layer.slots[slot]) ++slot;
  auto* entry = static_cast<OpenFileEntry*>(TEMLO_ALLOC_ZEROED(sizeof(OpenFileEntry)));
  if (!entry) {
    LogWrite("ファイルの情報を格納するメモリの確保に失敗しました\n");
    return 0;
  }
  if (!path) {
    TEMLO_FREE(entry);
    return 0;
  }
  Resolution r;
  Resolve(path, &r);
  if (r.archive < 0) {
    entry->plain = PlainFileOpen(path, use_cache, asynchronous);
    if (!entry->plain) {
      TEMLO_FREE(entry);
      return 0;
    }
  } else {
    // The archive stands in for the folder: a missing member fails, with no plain-file attempt.
    entry->in_archive = 1;
    entry->archive = r.archive;
    entry->member = OpenArchiveMember(GetArchive(r.archive), r.inner, asynchronous);
    if (!entry->member) {
      DropArchiveReference(r.archive);
      TEMLO_FREE(entry);
      return 0;
    }
  }
  g_layer.slots[slot] = entry;
  ++g_layer.open_count;
  return static_cast<FileHandle>(slot) | kSlotTag;
}

int ArchiveAwareClose(FileHandle h) {
  OpenFileEntry* e = EntryOf(h);
  if (!e) return -1;
  int result = 0;
  if (e->in_archive) {
    CloseArchiveMember(e->member);
    DropArchiveReference(e->archive);  // the archive itself stays open until released
  } else {
    result = PlainFileClose(e->plain);
  }
  TEMLO_FREE(e);
  g_layer.slots[h & kSlotMask] = nullptr;
  --g_layer.open_count;
  return result;
}

int ArchiveAwareTell(FileHandle h) {
  OpenFileEntry* e = EntryOf(h);
  if (!e) return -1;
  return e->in_archive ? ArchiveMemberTell(e->member) : PlainFileTell(e->plain);
}

int ArchiveAwareSeek(FileHandle h, int offset, int origin) {
  OpenFileEntry* e = EntryOf(h);
  if (!e) return -1;
  return e->in_archive ? ArchiveMemberSeek(e->member, offset, origin)
                       : PlainFileSeek(e->plain, offset, origin);
}

size_t ArchiveAwareRead(void* dst, size_t size, size_t count, FileHandle h) {
  OpenFileEntry* e = EntryOf(h);
  if (!e) return 0;
  return e->in_archive ? ArchiveMemberRead(dst, size, count, e->member)
                       : PlainFileRead(dst, size, count, e->plain);
}

int ArchiveAwareEof(FileHandle h) {
  OpenFileEntry* e = EntryOf(h);
  if (!e) return -1;
  return e->in_archive ? ArchiveMemberEof(e->member) : PlainFileEof(e->plain);
}

int ArchiveAwareReady(FileHandle h) {
  OpenFileEntry* e = EntryOf(h);
  if (!e) return -1;
  return e->in_archive ? ArchiveMemberReady(e->member) : PlainFileReady(e->plain);
}

int ArchiveAwareSetCurrentDir(const char* path) {
  os::SetCurrentDir(path);
  return 0;
}

int ArchiveAwareGetCurrentDir(char* buffer) {
  CopyCurrentDir(buffer, 256);
  return 0;
}

intptr_t ArchiveAwareFindFirst(const char* pattern, FindFileInfo* info) {
  if (!pattern) return -1;
  auto* f = static_cast<FindRecord*>(TEMLO_ALLOC_ZEROED(sizeof(FindRecord)));
  if (!f) return -1;
  Resolution r;
  Resolve(pattern, &r);
  if (r.archive >= 0) {
    f->in_archive = 1;
    f->archive = r.archive;
    f->listing = ArchiveFindFirst(GetArchive(r.archive), r.inner, info);
    if (!f->listing) DropArchiveReference(r.archive);
  } else {
    f->os_find = os::FindFirst(pattern, info);
  }
  if (!f->listing && !f->os_find) {
    TEMLO_FREE(f);
    return -1;
  }
  return reinterpret_cast<intptr_t>(f);
}

int ArchiveAwareFindNext(intptr_t find, FindFileInfo* info) {
  if (find == -1 || find == 0) return -1;
  auto* f = reinterpret_cast<FindRecord*>(find);
  if (f->in_archive) return ArchiveFindNext(f->listing, info);
  return os::FindNext(f->os_find, info) ? 0 : -1;
}

int ArchiveAwareFindClose(intptr_t find) {
  if (find == -1 || find == 0) return 0;
  auto* f = reinterpret_cast<FindRecord*>(find);
  if (f->in_archive) {
    ArchiveFindClose(f->listing);
    DropArchiveReference(f->archive);
  } else {
    os::FindClose(f->os_find);
  }
  TEMLO_FREE(f);
  return 0;
}

constexpr FileAccessTable kArchiveAwareTable = {
    ArchiveAwareOpen,      ArchiveAwareClose,         ArchiveAwareTell,
    ArchiveAwareSeek,      ArchiveAwareRead,          ArchiveAwareEof,
    ArchiveAwareReady,     ArchiveAwareSetCurrentDir, ArchiveAwareGetCurrentDir,
    ArchiveAwareFindFirst, ArchiveAwareFindNext,      ArchiveAwareFindClose};

// The installed operations; usable before start-up, which installs them again.
FileAccessTable g_installed = kArchiveAwareTable;

}  // namespace

//-------------------------------------------------------------------------------------------------
// [SECTION] Installed table, start-up and shutdown
//-------------------------------------------------------------------------------------------------

int InstallFileAccessTable(const FileAccessTable* table) {
  if (table)
    g_installed = *table;
  else
    g_installed = g_layer.use_archives ? kArchiveAwareTable : kDirectTable;
  return 0;
}

void StartFileLayer() {
  // Whatever a previous run of the engine left open is closed before the tables are cleared.
  for (int i = 0; i < kMaxOpenFiles; ++i)
    if (g_layer.slots[i]) ArchiveAwareClose(static_cast<FileHandle>(i) | kSlotTag);
  ResetArchiveLayer();
  g_layer.open_count = 0;
  g_layer.last_archive.prefix_length = 0;
  g_layer.last_archive.file.clear();
  os::ForgetFolderListings();
  InstallFileAccessTable(nullptr);
  FileGetCurrentDir(g_layer.start_dir);
}

void EndFileLayer() {
  CloseAllDataFiles();
  FileSetCurrentDir(g_layer.start_dir);
  ReleaseUnusedArchives();
  os::ForgetFolderListings();
}

FileHandle FileOpen(const char* path, int use_cache, int reserved, int asynchronous) {
  return g_installed.open(path, use_cache, reserved, asynchronous);
}
int FileClose(FileHandle file) { return g_installed.close(file); }
int FileTell(FileHandle file) { return g_installed.tell(file); }
int FileSeek(FileHandle file, int offset, int origin) {
  return g_installed.seek(file, offset, origin);
}
size_t FileRead(void* dst, size_t size, size_t count, FileHandle file) {
  return g_installed.read(dst, size, count, file);
}
int FileEof(FileHandle file) { return g_installed.eof(file); }
int FileReady(FileHandle file) { return g_installed.ready(file); }
int FileSetCurrentDir(const char* path) { return g_installed.set_current_dir(path); }
int FileGetCurrentDir(char* buffer) { return g_installed.get_current_dir(buffer); }
intptr_t FileFindFirst(const char* pattern, FindFileInfo* info) {
  return g_installed.find_first(pattern, info);
}
int FileFindNext(intptr_t find, FindFileInfo* info) { return g_installed.find_next(find, info); }
int FileFindClose(intptr_t find) { return g_installed.find_close(find); }

}  // namespace temlo

int SetUseArchives(int use) {
  temlo::g_layer.use_archives = use ? 1 : 0;
  return 0;
}
