// Member files: compressed members are decompressed whole when they open; stored members are
// read from the archive on demand (from the image of a memory-resident archive, else from the
// archive file, descrambled with the file position they came from).
#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/file/archive_internal.h"
#include "engine/file/decompress.h"
#include "engine/file/plain_file.h"
#include "engine/file/read_rule.h"

namespace temlo {

enum MemberPending : int {
  kPendingNothing = 0,
  kPendingCompressed = 1,  // the compressed block is being read
  kPendingStored = 2,      // stored bytes are being read into the caller's buffer
};

struct ArchiveMember {
  ArchiveState* archive;
  ArchiveEntry entry;
  int64_t data_position;      // archive offset of the member's data
  unsigned char* data;        // the decompressed data (compressed members)
  unsigned char* compressed;  // the compressed block while its read is pending
  int damaged;                // 1 when the compressed block failed its checks
  int at_end;
  int position;
  int asynchronous;
  int pending;               // MemberPending
  int64_t pending_position;  // archive offset, destination and length of a pending read
  unsigned char* pending_destination;
  size_t pending_length;
};

namespace {

// Decompresses a descrambled block into the member's data buffer. The block must state the
// entry's size.
bool Decompress(ArchiveMember* m, const unsigned char* block, size_t block_size) {
  return DecompressBlock(block, block_size, nullptr, 0) == m->entry.data_size &&
         DecompressBlock(block, block_size, m->data, m->entry.data_size) == m->entry.data_size;
}

void FinishCompressed(ArchiveMember* m) {
  ScrambleArchiveBytes(m->compressed, m->entry.compressed_size, m->pending_position,
                       m->archive->key);
  if (!Decompress(m, m->compressed, m->entry.compressed_size)) m->damaged = 1;
  TEMLO_FREE(m->compressed);
  m->compressed = nullptr;
}

void WaitPending(ArchiveMember* m) {
  if (m->pending == kPendingNothing) return;
  PlainFileWaitIdle(m->archive->file);
  ArchiveMemberReady(m);
}

void FreeMember(ArchiveMember* m) {
  if (m->data) TEMLO_FREE(m->data);
  if (m->compressed) TEMLO_FREE(m->compressed);
  TEMLO_FREE(m);
}

}  // namespace

ArchiveMember* OpenArchiveMember(ArchiveState* a, const char* inner_path, int asynchronous) {
  std::optional<ArchiveEntry> e = FindMember(a, inner_path);
  if (!e) return nullptr;
  auto* m = static_cast<ArchiveMember*>(TEMLO_ALLOC_ZEROED(sizeof(ArchiveMember)));
  if (!m) return nullptr;
  m->archive = a;
  m->entry = *e;
  m->asynchronous = asynchronous;
  m->data_position = int64_t{a->header.data_start} + e->data_offset;
  if (a->header.version < 2 || !e->IsCompressed()) return m;

  // A size that no block of the stored size can reach is refused before its buffer is taken (a
  // few damaged bytes must not cost gigabytes).
  if (e->data_size > MaxDecompressedSize(e->compressed_size)) {
    FreeMember(m);
    return nullptr;
  }
  // Zero-filled, so that nothing stale can be read even from a block that turns out damaged.
  m->data = static_cast<unsigned char*>(TEMLO_ALLOC_ZEROED(e->data_size + 1));
  if (!m->data) {
    FreeMember(m);
    return nullptr;
  }
  if (a->memory_resident) {
    if (!Decompress(m, a->image + m->data_position, e->compressed_size)) {
      FreeMember(m);
      return nullptr;
    }
    return m;
  }
  m->compressed = static_cast<unsigned char*>(TEMLO_ALLOC(e->compressed_size));
  m->pending_position = m->data_position;
  if (!m->compressed ||
      !StartArchiveFileRead(a, m->data_position, m->compressed, e->compressed_size)) {
    if (m->compressed) PlainFileWaitIdle(a->file);
    FreeMember(m);
    return nullptr;
  }
  if (asynchronous) {
    m->pending = kPendingCompressed;
    return m;
  }
  PlainFileWaitIdle(a->file);
  FinishCompressed(m);
  if (m->damaged) {
    FreeMember(m);
    return nullptr;
  }
  return m;
}

size_t ArchiveMemberRead(void* dst, size_t size, size_t count, ArchiveMember* m) {
  ArchiveState* a = m->archive;
  CompleteArchiveLoad(a);
  WaitPending(m);
  if (size == 0) return 0;
  count = WholeElementsAvailable(m->position, m->entry.data_size, size, count);
  if (count == 0 || m->damaged) {
    m->at_end = 1;
    return 0;
  }
  size_t bytes = size * count;
  if (m->data) {
    std::memcpy(dst, m->data + m->position, bytes);
  } else if (a->memory_resident) {
    std::memcpy(dst, a->image + m->data_position + m->position, bytes);
  } else {
    int64_t at = m->data_position + m->position;
    if (!StartArchiveFileRead(a, at, dst, bytes)) {
      PlainFileWaitIdle(a->file);
      m->at_end = 1;
      return 0;
    }
    if (m->asynchronous) {
      m->pending = kPendingStored;
      m->pending_position = at;
      m->pending_destination = static_cast<unsigned char*>(dst);
      m->pending_length = bytes;
    } else {
      PlainFileWaitIdle(a->file);
      ScrambleArchiveBytes(dst, bytes, at, a->key);
    }
  }
  m->position += static_cast<int>(bytes);
  m->at_end = 0;
  return count;
}

int ArchiveMemberSeek(ArchiveMember* m, int offset, int origin) {
  CompleteArchiveLoad(m->archive);
  int64_t target = SeekTarget(m->position, m->entry.data_size, offset, origin);
  m->position = static_cast<int>(std::clamp<int64_t>(target, 0, m->entry.data_size));
  m->at_end = 0;
  return 0;
}

int ArchiveMemberTell(ArchiveMember* m) { return m->position; }
int ArchiveMemberEof(ArchiveMember* m) { return m->at_end ? -1 : 0; }

int ArchiveMemberReady(ArchiveMember* m) {
  CompleteArchiveLoad(m->archive);
  if (!m->asynchronous || m->pending == kPendingNothing) return 1;
  if (!PlainFileReady(m->archive->file)) return 0;
  if (m->pending == kPendingCompressed)
    FinishCompressed(m);
  else
    ScrambleArchiveBytes(m->pending_destination, m->pending_length, m->pending_position,
                         m->archive->key);
  m->pending = kPendingNothing;
  return 1;
}

void CloseArchiveMember(ArchiveMember* m) {
  if (!m) return;
  CompleteArchiveLoad(m->archive);
  WaitPending(m);
  FreeMember(m);
}

}  // namespace temlo
