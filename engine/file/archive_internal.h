// Pieces shared by the archive sources: little-endian loads, entry decoding, reads from a
// streamed archive file.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/file/archive.h"

namespace temlo {

inline uint16_t Load16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Load32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Load64(const unsigned char* p) {
  return Load32(p) | (uint64_t{Load32(p + 4)} << 32);
}

constexpr uint32_t kRootRecord = 0;  // offset of the root's directory record
constexpr int kDirectoryRecordSize = 16;

// The directory record at `offset` of the directory table (checked when the archive opened).
inline const unsigned char* DirectoryRecord(const ArchiveState* a, uint32_t offset) {
  return a->table + a->header.directory_table_offset + offset;
}
inline uint32_t FolderEntryCount(const ArchiveState* a, uint32_t record) {
  return Load32(DirectoryRecord(a, record) + 8);
}
// The raw file entry `i` of the folder whose record is at `record`.
inline const unsigned char* FolderEntry(const ArchiveState* a, uint32_t record, uint32_t i) {
  return a->table + a->header.file_table_offset + Load32(DirectoryRecord(a, record) + 12) +
         static_cast<uint64_t>(i) * a->entry_size;
}
ArchiveEntry DecodeEntry(const ArchiveState* a, const unsigned char* raw);
// The upper-case search name of an entry, zero-terminated.
inline const char* EntrySearchName(const ArchiveState* a, const ArchiveEntry& e) {
  return reinterpret_cast<const char*>(a->table + e.name_offset + 4);
}

// Starts reading n bytes at `offset` of a streamed archive file (the read runs on the file's
// thread); false when the file does not hold them.
bool StartArchiveFileRead(ArchiveState* a, int64_t offset, void* dst, size_t n);
// Reads and descrambles them, waiting for the read.
bool ReadArchiveFile(ArchiveState* a, int64_t offset, void* dst, size_t n);

// The directory record of the folder that a path of folder names leads to (the whole of
// `path`, every component a folder); false when one is missing.
bool WalkToFolder(ArchiveState* a, const char* path, uint32_t* record);

}  // namespace temlo
