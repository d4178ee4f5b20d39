// DataStream: the file and memory operation sets.
#include <algorithm>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/file/file.h"
#include "engine/file/read_rule.h"

namespace temlo {
namespace {

MemoryStreamData* M(uintptr_t data) { return reinterpret_cast<MemoryStreamData*>(data); }

int MemTell(uintptr_t data) { return M(data)->position; }

// Clamps whatever target SeekTarget gives to [0, size], so with size 10 a target of 15 lands at 10
// and -3 lands at 0. It never fails, and it clears the end flag.
int MemSeek(uintptr_t data, int offset, int origin) {
  MemoryStreamData* m = M(data);
  int64_t target = SeekTarget(m->position, m->size, offset, origin);
  m->position = static_cast<int>(std::clamp<int64_t>(target, 0, m->size));
  m->at_end = 0;
  return 0;
}

size_t MemRead(void* dst, size_t size, size_t count, uintptr_t data) {
  MemoryStreamData* m = M(data);
  if (size == 0) return 0;
  // The helper may cut count, so the copy below stays inside the block. A zero element size
  // returns 0 and leaves the end flag as it was.
  count = WholeElementsAvailable(m->position, m->size, size, count);
  if (count == 0) {
    m->at_end = 1;
    return 0;
  }
  std::memcpy(dst, m->data + m->position, size * count);
  m->position += static_cast<int>(size * count);
  m->at_end = 0;
  return count;
}

// Reports -1 only after a read that returned nothing, until the next seek or a read that succeeds.
int MemEof(uintptr_t data) { return M(data)->at_end ? -1 : 0; }
int MemReady(uintptr_t) { return 1; }
// Frees only the record; the block it read belongs to the caller.
int MemClose(uintptr_t data) {
  TrackedFree(M(data));
  return 0;
}

// The file stream's data word is the FileHandle itself, passed straight to the installed file
// table.
int FileStreamTell(uintptr_t data) { return FileTell(data); }
int FileStreamSeek(uintptr_t data, int offset, int origin) {
  return FileSeek(data, offset, origin);
}
size_t FileStreamRead(void* dst, size_t size, size_t count, uintptr_t data) {
  return FileRead(dst, size, count, data);
}
int FileStreamEof(uintptr_t data) { return FileEof(data); }
int FileStreamReady(uintptr_t data) { return FileReady(data); }
int FileStreamClose(uintptr_t data) { return FileClose(data); }

}  // namespace

const DataStreamFunctions kFileStreamFunctions = {FileStreamTell, FileStreamSeek,  FileStreamRead,
                                                  FileStreamEof,  FileStreamReady, FileStreamClose};
const DataStreamFunctions kMemoryStreamFunctions = {MemTell, MemSeek,  MemRead,
                                                    MemEof,  MemReady, MemClose};

DataStream MakeFileStream(FileHandle file) { return DataStream{kFileStreamFunctions, file}; }

int MakeMemoryStream(const void* data, int size, DataStream* out) {
  // The zeroed allocation starts the stream at position 0 and not at the end. A negative size
  // becomes 0. On failure, out is left untouched.
  auto* m =
      static_cast<MemoryStreamData*>(TrackedAllocZeroed(sizeof(MemoryStreamData), nullptr, 0));
  if (!m) return -1;
  m->data = static_cast<const unsigned char*>(data);
  m->size = size < 0 ? 0 : size;
  *out = DataStream{kMemoryStreamFunctions, reinterpret_cast<uintptr_t>(m)};
  return 0;
}

}  // namespace temlo
