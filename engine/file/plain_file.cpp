// Plain files: direct mode and threaded mode with the file-access thread.
#include "engine/file/plain_file.h"

#include <climits>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "engine/core/alloc.h"
#include "engine/core/log.h"
#include "engine/file/os_file.h"
#include "engine/file/read_rule.h"

namespace temlo {

// Requests the caller hands to the file-access thread.
enum FileCommand : int {
  kCommandOpen = 0,
  kCommandCloseFile = 1,  // close the os file only; no caller issues it
  kCommandRead = 2,
  kCommandSeek = 3,
  kCommandCloseAndEnd = 4,
};

struct PlainFile {
  int fd = -1;           // os file (direct mode)
  int threaded = 0;      // 1 when a file-access thread serves the file
  int use_cache = 0;     // the open's cache flag
  int asynchronous = 0;  // the open's asynchronous flag
  int at_end = 0;        // end flag reported by PlainFileEof
  int position = 0;      // caller-visible read position
  int size = 0;          // file size taken at open time

  // Threaded mode. The caller writes a command and its arguments only while `done` is
  // signalled; the thread reads them only after `request` is signalled.
  std::thread thread;
  ManualResetEvent request{false};
  ManualResetEvent done{true};
  int command = 0;
  bool open_failed = false;
  int thread_fd = -1;    // the thread's own os file
  char path[4096] = {};  // path of the open request
  unsigned char* read_destination = nullptr;
  int64_t read_position = 0;
  size_t read_length = 0;
  int64_t read_result = 0;  // bytes the last read got, -1 when it failed
  int64_t seek_target = 0;
  // Read-ahead cache: cache_fill bytes of the file from cache_position on, held at
  // cache + cache_start. Touched by the thread alone.
  unsigned char* cache = nullptr;
  int64_t cache_position = 0;
  int cache_start = 0;
  int cache_fill = 0;
};

namespace {

PlainFile* NewRecord() {
  void* p = TEMLO_ALLOC_ZEROED(sizeof(PlainFile));
  return p ? new (p) PlainFile : nullptr;
}

void FreeRecord(PlainFile* f) {
  if (f->cache) TEMLO_FREE(f->cache);
  f->~PlainFile();
  TEMLO_FREE(f);
}

// Tops the cache up from where its data end.
void TopUpCache(PlainFile* f) {
  if (f->thread_fd < 0 || f->cache_fill >= kReadAheadCacheSize) return;
  if (f->cache_start > 0) {  // keep the data at the start so the whole free room can be read
    std::memmove(f->cache, f->cache + f->cache_start, f->cache_fill);
    f->cache_start = 0;
  }
  int64_t got = os::ReadAt(f->thread_fd, f->cache + f->cache_fill,
                           kReadAheadCacheSize - f->cache_fill, f->cache_position + f->cache_fill);
  if (got > 0) f->cache_fill += static_cast<int>(got);
}

void ServeRead(PlainFile* f) {
  unsigned char* dst = f->read_destination;
  int64_t position = f->read_position;
  size_t length = f->read_length;
  int64_t total = 0;
  if (f->cache && position == f->cache_position && f->cache_fill > 0) {
    size_t n = length < static_cast<size_t>(f->cache_fill) ? length : f->cache_fill;
    std::memcpy(dst, f->cache + f->cache_start, n);
    dst += n;
    position += n;
    length -= n;
    total += n;
    f->cache_position += n;
    f->cache_start += static_cast<int>(n);
    f->cache_fill -= static_cast<int>(n);
    if (f->cache_fill == 0) f->cache_start = 0;
  }
  if (length > 0) {
    int64_t got = os::ReadAt(f->thread_fd, dst, length, position);
    if (f->cache) {  // the cache restarts empty after the bytes just read
      f->cache_position = position + (got > 0 ? got : 0);
      f->cache_start = 0;
      f->cache_fill = 0;
    }
    if (got < 0) {
      f->read_result = -1;
      return;
    }
    total += got;
  }
  f->read_result = total;
}

void FileAccessThread(PlainFile* f) {
  for (;;) {
    if (!f->cache) {
      f->request.Wait();
    } else if (!f->request.WaitFor(kReadAheadIdleMs)) {
      TopUpCache(f);
      continue;
    }
    f->request.Reset();
    f->done.Reset();
    switch (f->command) {
      case kCommandOpen: {
        int64_t size = 0;
        f->thread_fd = os::OpenForRead(f->path, &size);
        if (f->thread_fd < 0) {
          f->open_failed = true;
          f->done.Set();
          return;
        }
        break;
      }
      case kCommandCloseFile:
        if (f->thread_fd >= 0) os::Close(f->thread_fd);
        f->thread_fd = -1;
        break;
      case kCommandRead:
        ServeRead(f);
        break;
      case kCommandSeek:
        if (f->thread_fd >= 0) os::SetPosition(f->thread_fd, f->seek_target);
        if (f->cache) {
          f->cache_position = f->seek_target;
          f->cache_start = 0;
          f->cache_fill = 0;
        }
        break;
      case kCommandCloseAndEnd:
        if (f->thread_fd >= 0) os::Close(f->thread_fd);
        f->thread_fd = -1;
        f->done.Set();
        return;
      default:
        break;
    }
    f->done.Set();
  }
}

// A request: wait until the thread is idle, let the caller fill in the arguments, hand it over.
template <typename Fill>
void Issue(PlainFile* f, int command, Fill fill) {
  f->done.Wait();
  fill();
  f->command = command;
  f->done.Reset();
  f->request.Set();
}

void EndThread(PlainFile* f) {
  f->done.Wait();
  f->thread.join();
}

}  // namespace

PlainFile* PlainFileOpen(const char* path, int use_cache, int asynchronous) {
  if (!path) return nullptr;
  PlainFile* f = NewRecord();
  if (!f) return nullptr;
  f->threaded = (use_cache || asynchronous) ? 1 : 0;
  f->use_cache = use_cache;
  f->asynchronous = asynchronous;

  int64_t size = 0;
  int fd = os::OpenForRead(path, &size);
  // Positions and sizes are ints: a file of 2 GB or more cannot be served.
  if (fd >= 0 && size > INT_MAX) {
    os::Close(fd);
    fd = -1;
  }
  if (fd < 0 || std::strlen(path) >= sizeof f->path) {
    if (fd >= 0) os::Close(fd);
    FreeRecord(f);
    return nullptr;
  }
  f->size = static_cast<int>(size);
  if (!f->threaded) {
    f->fd = fd;
    return f;
  }
  os::Close(fd);  // the thread opens its own

  if (use_cache) {
    f->cache = static_cast<unsigned char*>(TEMLO_ALLOC(kReadAheadCacheSize));
    if (!f->cache) {
      LogWrite("ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      FreeRecord(f);
      return nullptr;
    }
  }
  try {
    f->thread = std::thread(FileAccessThread, f);
  } catch (const std::system_error&) {
    LogWrite("ファイルアクセス専用スレッドの作成に失敗しました\n");
    FreeRecord(f);
    return nullptr;
  }
  Issue(f, kCommandOpen, [&] { std::strcpy(f->path, path); });
  f->done.Wait();
  if (f->open_failed) {
    EndThread(f);
    LogWrite("ファイルのオープンに失敗しました\n");
    FreeRecord(f);
    return nullptr;
  }
  return f;
}

int PlainFileClose(PlainFile* f) {
  int result = 0;
  if (f->threaded) {
    Issue(f, kCommandCloseAndEnd, [] {});
    EndThread(f);
  } else {
    result = os::Close(f->fd);
  }
  FreeRecord(f);
  return result;
}

int PlainFileTell(const PlainFile* f) { return f->position; }
int PlainFileSize(const PlainFile* f) { return f->size; }
int PlainFileEof(const PlainFile* f) { return f->at_end ? -1 : 0; }

int PlainFileSeek(PlainFile* f, int offset, int origin) {
  int64_t target = SeekTarget(f->position, f->size, offset, origin);
  if (target > INT_MAX || target < INT_MIN) return -1;
  if (f->threaded) {
    Issue(f, kCommandSeek, [&] { f->seek_target = target; });
  } else if (!os::SetPosition(f->fd, target)) {
    return -1;
  }
  f->position = static_cast<int>(target);
  f->at_end = 0;
  return 0;
}

size_t PlainFileRead(void* dst, size_t size, size_t count, PlainFile* f) {
  if (size == 0) return 0;
  count = WholeElementsAvailable(f->position, f->size, size, count);
  if (count == 0) {
    f->at_end = 1;
    return 0;
  }
  size_t bytes = size * count;
  int64_t position = f->position;
  f->position += static_cast<int>(bytes);
  int64_t got;
  if (f->threaded) {
    Issue(f, kCommandRead, [&] {
      f->read_destination = static_cast<unsigned char*>(dst);
      f->read_position = position;
      f->read_length = bytes;
    });
    if (f->asynchronous) return count;
    f->done.Wait();
    got = f->read_result;
  } else {
    got = os::ReadAt(f->fd, dst, bytes, position);
  }
  // A file that shrank or failed under us gives only the elements it really delivered.
  return got <= 0 ? 0 : static_cast<size_t>(got) / size;
}

int PlainFileReady(PlainFile* f) { return !f->threaded || f->done.IsSet() ? 1 : 0; }

void PlainFileWaitIdle(PlainFile* f) {
  if (f->threaded) f->done.Wait();
}

}  // namespace temlo
