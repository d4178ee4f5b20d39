// Plain files in direct mode (every operation on the caller's thread) and in threaded mode (one
// file-access thread per file performs opening, reading, seeking and closing on request, with an
// optional 131072-byte read-ahead cache). When the system can tell the file's writes, the thread
// keeps the cache filled ahead of the reads and a read the cache holds is copied out on the
// caller's side; otherwise the thread tops the cache up after 100 ms without a request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace temlo {

constexpr int kReadAheadCacheSize = 131072;
// The least room in the cache for which the thread, asleep with its cache full, is woken to read
// ahead again (awake, it fills the cache to the brim).
constexpr int kReadAheadLeast = 16384;
// Milliseconds without a request after which the file-access thread tops up a cache that is
// not kept filled ahead (the file's writes cannot be told).
constexpr int kReadAheadIdleMs = 100;

struct PlainFile;

// Opens an existing file for reading. Threaded mode when use_cache or asynchronous is given.
// None on failure, with the layer's log line where there is one.
PlainFile* PlainFileOpen(const char* path, int use_cache, int asynchronous);
// Direct mode: -1 when the system's close fails. The record is freed in every case.
int PlainFileClose(PlainFile* file);
int PlainFileTell(const PlainFile* file);
int PlainFileSize(const PlainFile* file);
int PlainFileSeek(PlainFile* file, int offset, int origin);
// Whole elements read. An asynchronous file returns at once; its bytes are there once
// PlainFileReady gives 1.
size_t PlainFileRead(void* dst, size_t size, size_t count, PlainFile* file);
int PlainFileEof(const PlainFile* file);
// 1 when no request is pending, else 0.
int PlainFileReady(PlainFile* file);
// Returns once no request is pending: the blocking form of polling PlainFileReady.
void PlainFileWaitIdle(PlainFile* file);
// How many bytes of the file the read-ahead cache holds now, from *position on; 0 without one.
int PlainFileCachedBytes(PlainFile* file, int64_t* position);

}  // namespace temlo
