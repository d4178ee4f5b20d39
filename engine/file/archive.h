// KRA archives: a folder tree packed into one file that can stand in for a folder of the same
// name. Every byte of the file is scrambled with a 12-byte key (byte o XOR key[o % 12]); member
// files may be compressed with the block scheme of decompress.h.
//
// Layout (little-endian): a 24-byte header ("KR", u16 version 0-3, u32 table block size, u32 data
// start, u32 table block offset, u32 file table offset and u32 directory table offset inside the
// block); the table block holds the name table (at its start), the file table (40-byte entries,
// 44 from version 2 with the compressed size) and the directory table (16-byte records, the root
// first). docs/kra-format.md describes it field by field.
//
// The archive is untrusted input. Opening checks the header, the table block and the whole
// folder tree: every record, entry, name and data range must lie inside what holds it, the total
// of the folders' entries must fit the file table, and no folder record may be reached twice (so
// no walk can loop). An archive that fails does not open; a compressed block that fails its
// checks makes its member fail. Nothing is logged for either.
//
// Open archives live in a table of 512 entries with reference counts: a member file or listing
// holds one reference, and an archive whose count reached 0 stays open until
// ReleaseUnusedArchives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/file/file.h"
#include "temlo/temlo.h"

namespace temlo {

constexpr int kMaxArchives = 512;
constexpr int kArchiveKeySize = 12;
constexpr int kArchiveHeaderSize = 24;
// The fill byte from which the default key is derived, and the byte of the second built-in key
// (12 equal bytes used as they are). Every archive the engine reads is scrambled with one of the
// keys made from these, or with a key string the program sets.
constexpr unsigned char kDefaultKeyByte = 0x5E;
constexpr unsigned char kSecondKeyByte = 0xC9;
constexpr uint32_t kFolderAttribute = 0x10;
constexpr uint32_t kStoredUncompressed = 0xFFFFFFFF;

// --- Keys and scrambling -------------------------------------------------------------------------

// The key made from a key string (none or empty: the default key).
void DeriveArchiveKey(const char* key_string, unsigned char key[kArchiveKeySize]);
void SecondArchiveKey(unsigned char key[kArchiveKeySize]);
// XORs n bytes that sit at `offset` of the archive with the key; scrambling and descrambling are
// the same operation.
void ScrambleArchiveBytes(void* data, size_t n, int64_t offset,
                          const unsigned char key[kArchiveKeySize]);

// Layer settings (set through SetArchiveKeyString and SetArchiveExtension of the public header,
// cleared at engine start-up).
const char* GetArchiveKeyString();  // none when not set
const char* GetArchiveExtension();  // "KRA" unless set

// --- One archive ---------------------------------------------------------------------------------

struct ArchiveHeader {
  uint16_t version;
  uint32_t table_size;
  uint32_t data_start;
  uint32_t table_offset;
  uint32_t file_table_offset;
  uint32_t directory_table_offset;
};

// One file entry, decoded.
struct ArchiveEntry {
  uint32_t name_offset;                 // of its name entry in the name table
  uint32_t attributes;                  // kFolderAttribute marks a folder
  uint64_t created, accessed, written;  // 100-ns units since 1601-01-01 UTC
  uint32_t data_offset;      // files: from the data start; folders: their directory record
  uint32_t data_size;        // size as read
  uint32_t compressed_size;  // kStoredUncompressed, always for versions 0 and 1
  bool IsFolder() const { return (attributes & kFolderAttribute) != 0; }
  bool IsCompressed() const { return compressed_size != kStoredUncompressed; }
};

struct PlainFile;

struct ArchiveState {
  int in_use;  // 1 from a successful open to CloseArchive
  ArchiveHeader header;
  unsigned char key[kArchiveKeySize];
  PlainFile* file;             // the archive file (threaded, asynchronous), none when in memory
  int64_t archive_size;        // bytes of the file or image: the bound of every data range
  const unsigned char* table;  // the table block (own allocation, or inside the image)
  unsigned char* own_table;    // the table block when this state allocated it
  int entry_size;              // 40, or 44 from version 2
  int memory_resident;         // 1 when the whole archive is held descrambled in memory
  int callers_memory;          // 1 when that memory belongs to the caller
  unsigned char* image;        // the memory image
  int64_t image_size;
  int loading;  // 1 while an asynchronous whole-archive read is running
};

// Opens the archive file at `path` (streamed, or preloaded into memory with preload 1; with
// async 1 the preload read keeps running). 0, or -1 when it is no archive for either key or
// fails the checks.
int OpenArchiveState(ArchiveState* state, const char* path, int preload, int async);
// Opens an archive held in the caller's memory, descrambling it in place; CloseArchive scrambles
// it back. Fails when the state is in use; leaves the image as it was on failure.
int OpenArchiveFromMemory(ArchiveState* state, void* image, int size, const char* key_string);
// Waits for a running load, then releases everything and clears the state.
void CloseArchive(ArchiveState* state);
// Finishes a running asynchronous preload (every operation on a state does this first).
void CompleteArchiveLoad(ArchiveState* state);

// The file entry that an inner path ('\' or '/' separators, any letter case) names: every
// component but the last a folder, the last a file.
std::optional<ArchiveEntry> FindMember(ArchiveState* state, const char* path);
// offset = data start + the entry's data offset; size = its data size. 0 or -1.
int GetMemberLocation(ArchiveState* state, const char* path, int64_t* offset, int* size);
// The descrambled image of a memory-resident archive, else none.
unsigned char* GetArchiveImage(ArchiveState* state);

// Calls `visit` for every entry of the tree, folders before their contents, with the entry's
// path (stored names joined by '\'). For tools and checks.
void WalkArchive(ArchiveState* state,
                 const std::function<void(const char* path, const ArchiveEntry& entry)>& visit);

// The stored (letter-case) name of an entry, zero-terminated inside the table block.
const char* ArchiveEntryName(const ArchiveState* state, const ArchiveEntry& entry);

// --- The archive table ---------------------------------------------------------------------------

// Returns the index of the archive opened under exactly `path`, adding a reference, or opens it.
// -1 on failure.
int OpenArchive(int index_hint, const char* path, int preload, int async);
// The same with the table path (the name the archive is known by) apart from the file to open.
int OpenArchiveAs(int index_hint, const char* path, const char* file_path, int preload, int async);
ArchiveState* GetArchive(int index);
// Lowers the reference count by one, not below 0.
void DropArchiveReference(int index);
int GetArchiveReferenceCount(int index);
// Closes every archive whose reference count is 0 or less. Returns 0.
int ReleaseUnusedArchives();
// Engine start-up: closes whatever a previous run left and clears the table and the settings.
void ResetArchiveLayer();

// --- Member files --------------------------------------------------------------------------------

struct ArchiveMember;
ArchiveMember* OpenArchiveMember(ArchiveState* state, const char* inner_path, int asynchronous);
size_t ArchiveMemberRead(void* dst, size_t size, size_t count, ArchiveMember* member);
int ArchiveMemberSeek(ArchiveMember* member, int offset, int origin);
int ArchiveMemberTell(ArchiveMember* member);
int ArchiveMemberEof(ArchiveMember* member);
int ArchiveMemberReady(ArchiveMember* member);
void CloseArchiveMember(ArchiveMember* member);

// --- Listing -------------------------------------------------------------------------------------

struct ArchiveListing;
// The first entry of the pattern's folder that matches its last component; none when nothing
// does or the folder is not there.
ArchiveListing* ArchiveFindFirst(ArchiveState* state, const char* pattern, FindFileInfo* info);
int ArchiveFindNext(ArchiveListing* listing, FindFileInfo* info);
void ArchiveFindClose(ArchiveListing* listing);

}  // namespace temlo
