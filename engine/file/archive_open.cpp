// Opening and closing archives: header, key choice, table block, the checks of the whole tree,
// and member lookup.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/file/archive_internal.h"
#include "engine/file/decompress.h"
#include "engine/file/path.h"
#include "engine/file/plain_file.h"

namespace temlo {
namespace {

// offset + length <= limit, without overflow.
bool Fits(uint64_t offset, uint64_t length, uint64_t limit) {
  // The sum offset + length is never formed, so it cannot wrap. Fits(10, 5, 12) is false and
  // Fits(10, 2, 12) is true.
  return offset <= limit && length <= limit - offset;
}

bool HasMagic(const unsigned char* header) { return header[0] == 'K' && header[1] == 'R'; }

ArchiveHeader ParseHeader(const unsigned char* h) {
  return ArchiveHeader{Load16(h + 2),  Load32(h + 4),  Load32(h + 8),
                       Load32(h + 12), Load32(h + 16), Load32(h + 20)};
}

// Version and the placement of the table block and the data start within the archive.
bool CheckHeader(const unsigned char* raw, const ArchiveHeader& h, int64_t archive_size) {
  // Only the table block must lie wholly inside the archive; data_start only has to be no greater
  // than the size, and each member's range is checked later by CheckTree.
  return HasMagic(raw) && h.version <= 3 && h.data_start <= archive_size &&
         Fits(h.table_offset, h.table_size, archive_size);
}

// A name entry: its search name and stored name inside the table block, the search name
// ending in a zero byte.
bool CheckName(const ArchiveState* a, uint32_t offset) {
  // Layout at offset: a 16-bit word count n, a 16-bit value that FindInFolder compares as parity,
  // n four-byte words of search name, then the stored name. For example, offset 100 with n = 2
  // puts the search name at 104..111 and requires table[111] == 0, with the stored name starting
  // at 112.
  const uint64_t size = a->header.table_size;
  if (!Fits(offset, 4, size)) return false;
  uint16_t n = Load16(a->table + offset);
  uint64_t stored = uint64_t{offset} + 4 + uint64_t{n} * 4;
  if (n == 0 || stored > size || a->table[stored - 1] != 0) return false;
  // The stored name must find its terminator before the end of the table block, so
  // ArchiveEntryName returns a terminated string.
  return std::memchr(a->table + stored, 0, size - stored) != nullptr;
}

// Walks the whole tree from the root record. Each folder record may be reached once only, the
// folders' entry counts together may not exceed what the file table can hold, and every record,
// entry, name and data range must lie inside the table block or the archive.
bool CheckTree(ArchiveState* a) {
  const ArchiveHeader& h = a->header;
  const uint64_t size = h.table_size;
  if (h.file_table_offset > size || !Fits(h.directory_table_offset, kDirectoryRecordSize, size))
    return false;
  // This bounds both the total entry count across all folders and the queue size.
  const uint64_t entry_capacity = (size - h.file_table_offset) / a->entry_size;
  // Offsets at which a whole record fits: 0 .. record_span - 1.
  const uint64_t record_span = size - h.directory_table_offset - kDirectoryRecordSize + 1;

  // One bit for each record offset at which a whole record fits; the root's bit is set before the
  // walk starts.
  auto* seen = static_cast<unsigned char*>(TEMLO_ALLOC_ZEROED(record_span / 8 + 1));
  // The queue holds the root plus at most one push per counted entry. total_entries is checked
  // against entry_capacity before a folder's entries are looked at, so tail never passes
  // entry_capacity + 1.
  auto* queue = static_cast<uint32_t*>(TEMLO_ALLOC((entry_capacity + 1) * sizeof(uint32_t)));
  bool ok = seen && queue;
  uint64_t head = 0, tail = 0, total_entries = 0;
  if (ok) {
    queue[tail++] = kRootRecord;
    seen[0] |= 1;
  }
  while (ok && head < tail) {
    uint32_t record = queue[head++];
    const unsigned char* r = DirectoryRecord(a, record);
    uint32_t count = Load32(r + 8);
    uint32_t first = Load32(r + 12);
    total_entries += count;
    if (total_entries > entry_capacity ||
        !Fits(uint64_t{h.file_table_offset} + first, uint64_t{count} * a->entry_size, size)) {
      ok = false;
      break;
    }
    for (uint32_t i = 0; ok && i < count; ++i) {
      ArchiveEntry e = DecodeEntry(a, FolderEntry(a, record, i));
      if (!CheckName(a, e.name_offset)) {
        ok = false;
      } else if (e.IsFolder()) {
        uint32_t child = e.data_offset;
        // A child offset must leave room for a whole record. The seen bit stops loops and shared
        // folder records, and this is what lets WalkArchive and the listing code walk the tree
        // without their own checks.
        if (child >= record_span || (seen[child / 8] & (1u << (child % 8)))) {
          ok = false;  // outside the table, or a folder reached twice (a loop or a shared record)
        } else {
          seen[child / 8] |= static_cast<unsigned char>(1u << (child % 8));
          queue[tail++] = child;  // every push is a counted entry: tail <= entry_capacity + 1
        }
      } else {
        uint64_t stored = e.IsCompressed() ? e.compressed_size : e.data_size;
        // The data_size limit matches the int positions that member files use. A compressed member
        // must hold at least a block header, and its stored bytes must lie inside the archive.
        ok = e.data_size <= INT_MAX &&
             (!e.IsCompressed() || e.compressed_size >= kBlockHeaderSize) &&
             Fits(uint64_t{h.data_start} + e.data_offset, stored, a->archive_size);
      }
    }
  }
  if (seen) TEMLO_FREE(seen);
  if (queue) TEMLO_FREE(queue);
  return ok;
}

// Points the state at a table block that is in place and checks the tree.
bool SetTables(ArchiveState* a, const unsigned char* table) {
  a->table = table;
  // Entries from version 2 on carry a compressed size at +40; DecodeEntry reads it only when
  // entry_size is 44.
  a->entry_size = a->header.version >= 2 ? 44 : 40;
  return CheckTree(a);
}

// The entry named by one search key among a folder's entries with or without the folder bit.
std::optional<ArchiveEntry> FindInFolder(const ArchiveState* a, uint32_t record,
                                         const SearchKey& key, bool folder) {
  uint32_t count = FolderEntryCount(a, record);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* raw = FolderEntry(a, record, i);
    // Filtering on the folder bit lets a folder and a file of the same name live side by side;
    // each lookup asks for one kind.
    if (((Load32(raw + 4) & kFolderAttribute) != 0) != folder) continue;
    const unsigned char* name = a->table + Load32(raw);
    // The count and parity words are compared before any name bytes, so most mismatches cost two
    // loads.
    if (Load16(name) != key.n || Load16(name + 2) != key.parity) continue;
    const unsigned char* stored = name + 4;
    uint16_t word = 0;
    for (; word < key.n; ++word) {  // four bytes at a time
      uint32_t x, y;
      std::memcpy(&x, stored + word * 4, 4);
      std::memcpy(&y, key.name + word * 4, 4);
      if (x != y) break;
    }
    if (word == key.n) return DecodeEntry(a, raw);
  }
  return std::nullopt;
}

}  // namespace

ArchiveEntry DecodeEntry(const ArchiveState* a, const unsigned char* raw) {
  ArchiveEntry e;
  e.name_offset = Load32(raw);
  e.attributes = Load32(raw + 4);
  e.created = Load64(raw + 8);
  e.accessed = Load64(raw + 16);
  e.written = Load64(raw + 24);
  e.data_offset = Load32(raw + 32);
  e.data_size = Load32(raw + 36);
  // Version 0 and 1 entries have no compressed size and are marked kStoredUncompressed.
  e.compressed_size = a->entry_size >= 44 ? Load32(raw + 40) : kStoredUncompressed;
  return e;
}

bool StartArchiveFileRead(ArchiveState* a, int64_t offset, void* dst, size_t n) {
  PlainFile* f = a->file;
  // PlainFileSeek takes an int, so larger offsets are refused rather than cut short.
  if (offset > INT_MAX) return false;
  // The seek is skipped when the file is already there, as it is for reads that follow one
  // another.
  if (PlainFileTell(f) != offset && PlainFileSeek(f, static_cast<int>(offset), 0) != 0)
    return false;
  return PlainFileRead(dst, 1, n, f) == n;
}

bool ReadArchiveFile(ArchiveState* a, int64_t offset, void* dst, size_t n) {
  if (!StartArchiveFileRead(a, offset, dst, n)) return false;
  PlainFileWaitIdle(a->file);
  // The descramble waits for the read and uses the same offset, so the key positions line up with
  // the file.
  ScrambleArchiveBytes(dst, n, offset, a->key);
  return true;
}

int OpenArchiveState(ArchiveState* a, const char* path, int preload, int async) {
  std::memset(a, 0, sizeof *a);
  a->file = PlainFileOpen(path, 0, 1);
  if (!a->file) return -1;
  a->archive_size = PlainFileSize(a->file);

  unsigned char raw[kArchiveHeaderSize];
  // The configured key is tried first. Only a header that reads but lacks the magic falls back to
  // the second key; a failed read does not.
  DeriveArchiveKey(GetArchiveKeyString(), a->key);
  bool read = ReadArchiveFile(a, 0, raw, sizeof raw);
  if (read && !HasMagic(raw)) {
    SecondArchiveKey(a->key);
    read = ReadArchiveFile(a, 0, raw, sizeof raw);
  }
  // The header is parsed even when the read failed, but nothing uses it unless ok holds.
  a->header = ParseHeader(raw);
  bool ok = read && CheckHeader(raw, a->header, a->archive_size);
  if (ok) {
    a->own_table = static_cast<unsigned char*>(TEMLO_ALLOC(a->header.table_size + 1));
    ok = a->own_table &&
         ReadArchiveFile(a, a->header.table_offset, a->own_table, a->header.table_size) &&
         SetTables(a, a->own_table);
  }
  if (ok && preload) {
    a->image_size = a->archive_size;
    // The whole archive is read in the background and stays scrambled while loading is 1, until
    // CompleteArchiveLoad waits and descrambles it.
    a->image = static_cast<unsigned char*>(TEMLO_ALLOC_ZEROED(a->image_size + 1));
    ok = a->image && StartArchiveFileRead(a, 0, a->image, a->image_size);
    a->loading = ok ? 1 : 0;
  }
  if (!ok) {
    // A read may still be in flight (the image read or an earlier one), so this waits before
    // closing the file and freeing buffers.
    PlainFileWaitIdle(a->file);
    PlainFileClose(a->file);
    if (a->own_table) TEMLO_FREE(a->own_table);
    if (a->image) TEMLO_FREE(a->image);
    std::memset(a, 0, sizeof *a);
    return -1;
  }
  a->in_use = 1;
  // With async, loading stays set; every accessor calls CompleteArchiveLoad before it touches the
  // archive.
  if (preload && !async) CompleteArchiveLoad(a);
  return 0;
}

// After this the archive file is closed and memory_resident is 1, so member reads copy from the
// image instead of the file.
void CompleteArchiveLoad(ArchiveState* a) {
  if (!a->loading) return;
  PlainFileWaitIdle(a->file);
  PlainFileClose(a->file);
  a->file = nullptr;
  ScrambleArchiveBytes(a->image, a->image_size, 0, a->key);
  a->loading = 0;
  a->memory_resident = 1;
}

int OpenArchiveFromMemory(ArchiveState* a, void* image, int size, const char* key_string) {
  // The header is descrambled in a local copy, so a key that fails leaves the caller's image as it
  // was.
  if (a->in_use || !image || size < kArchiveHeaderSize) return -1;
  unsigned char key[kArchiveKeySize];
  unsigned char raw[kArchiveHeaderSize];
  DeriveArchiveKey(key_string, key);
  std::memcpy(raw, image, sizeof raw);
  ScrambleArchiveBytes(raw, sizeof raw, 0, key);
  if (!HasMagic(raw)) {
    SecondArchiveKey(key);
    std::memcpy(raw, image, sizeof raw);
    ScrambleArchiveBytes(raw, sizeof raw, 0, key);
    if (!HasMagic(raw)) return -1;  // the image stays untouched
  }
  std::memset(a, 0, sizeof *a);
  unsigned char* bytes = static_cast<unsigned char*>(image);
  // The image is descrambled in place and the table points into it, so no own_table is allocated.
  ScrambleArchiveBytes(bytes, size, 0, key);
  std::memcpy(a->key, key, sizeof key);
  a->header = ParseHeader(bytes);
  a->archive_size = size;
  if (!CheckHeader(bytes, a->header, size) || !SetTables(a, bytes + a->header.table_offset)) {
    // Scrambling again undoes the in-place XOR and hands the caller's bytes back unchanged.
    ScrambleArchiveBytes(bytes, size, 0, key);
    std::memset(a, 0, sizeof *a);
    return -1;
  }
  a->image = bytes;
  a->image_size = size;
  a->memory_resident = 1;
  a->callers_memory = 1;
  a->in_use = 1;
  return 0;
}

void CloseArchive(ArchiveState* a) {
  if (!a->in_use) return;
  CompleteArchiveLoad(a);
  if (a->file) {
    PlainFileWaitIdle(a->file);
    PlainFileClose(a->file);
  }
  if (a->own_table) TEMLO_FREE(a->own_table);
  if (a->image) {
    // The caller's memory is turned back into its scrambled form instead of being freed.
    if (a->callers_memory)
      ScrambleArchiveBytes(a->image, a->image_size, 0, a->key);
    else
      TEMLO_FREE(a->image);
  }
  std::memset(a, 0, sizeof *a);
}

bool WalkToFolder(ArchiveState* a, const char* path, uint32_t* record) {
  uint32_t folder = kRootRecord;
  // Separators are skipped, so leading, doubled or trailing separators are accepted, and an empty
  // path yields the root record.
  for (const char* p = path; *p;) {
    if (IsPathSeparator(*p)) {
      ++p;
      continue;
    }
    SearchKey key;
    const char* end = MakeSearchKey(p, &key);
    if (!end) return false;
    std::optional<ArchiveEntry> e = FindInFolder(a, folder, key, true);
    if (!e) return false;
    // A folder entry's data_offset is the directory record of its contents.
    folder = e->data_offset;
    p = end;
  }
  *record = folder;
  return true;
}

std::optional<ArchiveEntry> FindMember(ArchiveState* a, const char* path) {
  if (!a->in_use || !path) return std::nullopt;
  CompleteArchiveLoad(a);
  uint32_t folder = kRootRecord;
  const char* p = path;
  for (;;) {
    SearchKey key;
    const char* end = MakeSearchKey(p, &key);
    // Every component but the last is searched as a folder and the last as a file, so a path that
    // names a folder is not found.
    if (!end || end == p) return std::nullopt;  // too long, or an empty component
    bool last = *end == '\0';
    std::optional<ArchiveEntry> e = FindInFolder(a, folder, key, !last);
    if (!e || last) return e;
    folder = e->data_offset;
    // end points at the separator that ended the component; end + 1 moves past it.
    p = end + 1;
  }
}

int GetMemberLocation(ArchiveState* a, const char* path, int64_t* offset, int* size) {
  std::optional<ArchiveEntry> e = FindMember(a, path);
  if (!e) return -1;
  *offset = int64_t{a->header.data_start} + e->data_offset;
  *size = static_cast<int>(e->data_size);
  return 0;
}

unsigned char* GetArchiveImage(ArchiveState* a) {
  if (!a->in_use) return nullptr;
  CompleteArchiveLoad(a);
  return a->memory_resident ? a->image : nullptr;
}

const char* ArchiveEntryName(const ArchiveState* a, const ArchiveEntry& e) {
  // The stored name starts right after the 4-byte header and the n words of search name.
  return reinterpret_cast<const char*>(a->table + e.name_offset + 4 +
                                       Load16(a->table + e.name_offset) * 4);
}

void WalkArchive(ArchiveState* a,
                 const std::function<void(const char* path, const ArchiveEntry& entry)>& visit) {
  if (!a->in_use) return;
  CompleteArchiveLoad(a);
  // The tree was checked when the archive opened: every folder record is reached once.
  std::vector<std::pair<uint32_t, std::string>> pending{{kRootRecord, std::string()}};
  while (!pending.empty()) {
    auto [record, prefix] = std::move(pending.back());
    pending.pop_back();
    uint32_t count = FolderEntryCount(a, record);
    for (uint32_t i = 0; i < count; ++i) {
      ArchiveEntry e = DecodeEntry(a, FolderEntry(a, record, i));
      std::string path = prefix + ArchiveEntryName(a, e);
      visit(path.c_str(), e);
      if (e.IsFolder()) pending.emplace_back(e.data_offset, path + "\\");
    }
  }
}

}  // namespace temlo
