// Plain files: direct mode and threaded mode with the file-access thread.
//
// A threaded file with a read-ahead cache whose writes the system reports (os::WatchFile) keeps
// its thread reading ahead whenever the cache has room, also while requests come, and a read
// takes what the cache holds on the caller's side, checking first that the file has not been
// written since (so the bytes are those a plain read would get); only the rest of the read goes
// to the thread, which reads it while the caller copies. Seeks stay on the caller's side: reads
// find their bytes by position. Without such a watch, and for files without a cache, every
// request goes to the thread as before, and the cache is topped up after kReadAheadIdleMs
// without a request.
#include "engine/file/plain_file.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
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

// Longest path a file is opened by, terminator included.
constexpr size_t kMaxOpenPath = 4096;

// Most bytes the thread asks the system for in one read ahead, so that a request waits for at
// most one such read before the thread turns to it.
constexpr int kReadAheadChunk = 65536;

struct PlainFile {
  int fd = -1;           // os file (direct mode)
  int threaded = 0;      // 1 when a file-access thread serves the file
  int use_cache = 0;     // the open's cache flag
  int asynchronous = 0;  // the open's asynchronous flag
  int at_end = 0;        // end flag reported by PlainFileEof
  int position = 0;      // caller-visible read position
  int size = 0;          // file size taken at open time

  // Threaded mode. The caller and the thread hand requests over as two manual-reset events
  // would: the caller waits until `done`, writes the command and its arguments, clears `done`
  // and sets `requested`; the thread takes the request, performs it and sets `done` again.
  std::thread thread;
  std::mutex lock;                    // guards the fields below but the thread's own os file
  std::condition_variable to_thread;  // a request was posted, or the cache has room again
  std::condition_variable to_caller;  // the thread is done
  bool requested = false;             // a request waits for the thread
  bool done = true;                   // no request pending: set while the thread is idle
  int command = 0;
  bool open_failed = false;
  int thread_fd = -1;          // the thread's own os file
  const char* path = nullptr;  // path of the open request (the caller's, while it waits)
  unsigned char* read_destination = nullptr;
  int64_t read_position = 0;
  size_t read_length = 0;
  int64_t read_result = 0;  // bytes the last read got, -1 when it failed
  int64_t seek_target = 0;

  // Read-ahead cache, a ring: cache_fill bytes of the file from cache_position on, held from
  // cache + cache_start on and wrapping at the end. Only the thread writes the ring, into the
  // room after the held bytes, which it adds to the cache afterwards. Held bytes are taken only
  // by the caller while no request is pending and by the thread while it serves one, and are
  // copied out without the lock: the thread gives them up once copied, the caller at once but
  // keeps them lent (the room ends where they start) until its copy is over, so that it can
  // copy them while the thread reads what the cache did not hold.
  unsigned char* cache = nullptr;
  int64_t cache_position = 0;
  int cache_start = 0;
  int cache_fill = 0;
  int lent_at = 0;             // ring index of the first byte lent to the caller
  int lent = 0;                // bytes lent to the caller, 0 when none
  uint64_t cache_round = 0;    // counts restarts: a read ahead begun in an earlier round is dropped
  bool ahead_stopped = false;  // a read ahead came back short: no more until a restart
  // The watch on the file's writes, -1 when there is none. With it the thread keeps the cache
  // filled ahead and the caller takes from it; without it the cache is topped up only after
  // kReadAheadIdleMs without a request and used by the thread alone.
  int watch = -1;
  uint64_t writes_seen = 0;  // writes of the file known at the last check of the cache
};

namespace {

PlainFile* NewRecord() {
  void* p = TEMLO_ALLOC_ZEROED(sizeof(PlainFile));
  return p ? new (p) PlainFile : nullptr;
}

void FreeRecord(PlainFile* f) {
  os::UnwatchFile(f->watch);
  if (f->cache) TEMLO_FREE(f->cache);
  f->~PlainFile();
  TEMLO_FREE(f);
}

using Held = std::unique_lock<std::mutex>;

// The cache's helpers run with the lock held.

void RestartCache(PlainFile* f, int64_t position) {
  // While bytes are lent to the caller the ring's start stays, just after them.
  if (f->lent == 0) f->cache_start = 0;
  f->cache_position = position;
  f->cache_fill = 0;
  ++f->cache_round;
  f->ahead_stopped = false;
}

// Checking the cache takes two steps, so that the system is asked without the lock held (the
// other side may want the lock meanwhile): the writes of the file seen so far, asked for after
// the read began and before held bytes are used; then, under the lock, the cache is emptied and
// restarted at `position` when they are more than it knew. Each asking takes in every write
// made before it, so held bytes that pass are the file's bytes at that moment: the read a plain
// file would make.
constexpr uint64_t kWatchEnded = ~uint64_t{0};

uint64_t WritesSoFar(const PlainFile* f) {
  uint64_t writes = 0;
  return os::CountFileWrites(f->watch, &writes) ? writes : kWatchEnded;
}

void CheckCache(PlainFile* f, uint64_t writes, int64_t position) {
  if (writes == kWatchEnded) {  // nothing held can be trusted any more
    RestartCache(f, position);
    f->ahead_stopped = true;
    return;
  }
  if (writes <= f->writes_seen) return;  // (less: the other side asked later)
  f->writes_seen = writes;
  RestartCache(f, position);
}

// Bytes a read ahead may write after the held ones: up to the lent bytes, else the whole rest.
int Room(const PlainFile* f) {
  if (f->lent == 0) return kReadAheadCacheSize - f->cache_fill;
  const int write_at = (f->cache_start + f->cache_fill) % kReadAheadCacheSize;
  return (f->lent_at - write_at + kReadAheadCacheSize) % kReadAheadCacheSize;
}

// Whether the thread should read ahead: the cache is kept filled ahead, the file goes on after
// its bytes, and it has room of at least `least` bytes or for the rest of the file. Awake, the
// thread fills the cache to the brim; asleep, it is woken when there is room worth a read.
bool WantsReadAhead(const PlainFile* f, int least) {
  if (!f->cache || f->watch < 0 || f->thread_fd < 0 || f->ahead_stopped) return false;
  const int64_t left = f->size - (f->cache_position + f->cache_fill);
  const int room = Room(f);
  return left > 0 && room > 0 && (room >= least || left <= room);
}

// The thread reads up to `most` bytes of the file after the cache's bytes into its room, with
// the lock released while the system reads.
void ReadAhead(PlainFile* f, Held& held, int64_t most) {
  const int64_t from = f->cache_position + f->cache_fill;
  int64_t want = std::min<int64_t>(Room(f), most);
  want = std::min<int64_t>(want, f->size - from);
  if (want <= 0 || f->thread_fd < 0) return;
  const int at = (f->cache_start + f->cache_fill) % kReadAheadCacheSize;
  const size_t first = std::min<size_t>(static_cast<size_t>(want), kReadAheadCacheSize - at);
  const size_t second = static_cast<size_t>(want) - first;
  const uint64_t round = f->cache_round;
  const int fd = f->thread_fd;
  held.unlock();
  int64_t got = os::ReadAtInTwo(fd, f->cache + at, first, f->cache, second, from);
  held.lock();
  if (f->cache_round != round) return;  // restarted meanwhile: the bytes may be stale
  if (got > 0) f->cache_fill += static_cast<int>(got);
  if (got < want) f->ahead_stopped = true;
}

// Where the cache holds bytes of the `length` at `position` (from their start on): the ring
// index of the first and how many. None when it does not hold the first byte.
struct HeldRun {
  int at = 0;
  size_t n = 0;
  int used = 0;  // held bytes given up by taking them: those skipped before them, and them
};
HeldRun FindHeld(const PlainFile* f, int64_t position, size_t length) {
  HeldRun h;
  const int64_t skip = position - f->cache_position;
  if (skip < 0 || skip >= f->cache_fill) return h;
  h.n = std::min<size_t>(length, static_cast<size_t>(f->cache_fill - skip));
  h.at = static_cast<int>((f->cache_start + skip) % kReadAheadCacheSize);
  h.used = static_cast<int>(skip + static_cast<int64_t>(h.n));
  return h;
}

void GiveUp(PlainFile* f, int used) {
  f->cache_start = (f->cache_start + used) % kReadAheadCacheSize;
  f->cache_fill -= used;
  f->cache_position += used;
}

void CopyOut(const PlainFile* f, int at, size_t n, unsigned char* dst) {
  const size_t first = std::min<size_t>(n, kReadAheadCacheSize - at);
  std::memcpy(dst, f->cache + at, first);
  std::memcpy(dst + first, f->cache, n - first);
}

void ServeRead(PlainFile* f, Held& held) {
  unsigned char* dst = f->read_destination;
  int64_t position = f->read_position;
  size_t length = f->read_length;
  int64_t total = 0;
  if (f->cache) {  // the caller is waiting: the held bytes are the thread's to copy
    if (f->watch >= 0 && FindHeld(f, position, length).n > 0) {
      held.unlock();
      const uint64_t writes = WritesSoFar(f);
      held.lock();
      CheckCache(f, writes, position);
    }
    const HeldRun h = FindHeld(f, position, length);
    const size_t n = h.n;
    if (n > 0) {
      held.unlock();
      CopyOut(f, h.at, n, dst);
      held.lock();
      GiveUp(f, h.used);
    }
    dst += n;
    position += static_cast<int64_t>(n);
    length -= n;
    total += static_cast<int64_t>(n);
  }
  if (length > 0) {
    // The cache restarts after the bytes still wanted. Kept filled ahead, it takes a chunk of
    // what follows a short read in the same read from the file, so that the reads after it find
    // their bytes. After a long read it is not filled ahead: reads that long would find little
    // of theirs in it, and each byte would be copied twice; the next short read starts it again.
    const int64_t end = position + static_cast<int64_t>(length);
    int at = 0;
    size_t ahead = 0;
    if (f->cache) {
      RestartCache(f, end);
      if (length > static_cast<size_t>(kReadAheadChunk)) {
        f->ahead_stopped = true;
      } else if (WantsReadAhead(f, 1)) {
        at = f->cache_start;
        ahead = static_cast<size_t>(std::min<int64_t>(
            std::min({Room(f), kReadAheadCacheSize - at, kReadAheadChunk}), f->size - end));
      }
    }
    const uint64_t round = f->cache_round;
    const int fd = f->thread_fd;
    held.unlock();
    int64_t got = os::ReadAtInTwo(fd, dst, length, f->cache + at, ahead, position);
    held.lock();
    if (f->cache && f->cache_round == round) {
      if (got >= static_cast<int64_t>(length)) {
        f->cache_fill = static_cast<int>(got - static_cast<int64_t>(length));
        if (f->cache_fill < static_cast<int64_t>(ahead)) f->ahead_stopped = true;
      } else {
        RestartCache(f, position + (got > 0 ? got : 0));
      }
    }
    if (got < 0) {
      f->read_result = -1;
      return;
    }
    total += std::min<int64_t>(got, static_cast<int64_t>(length));
  }
  f->read_result = total;
}

// Performs one request; true when the thread ends after it.
bool Perform(PlainFile* f, Held& held) {
  switch (f->command) {
    case kCommandOpen: {
      held.unlock();
      int64_t size = 0;
      int fd = os::OpenForRead(f->path, &size);
      int watch = fd >= 0 && f->cache ? os::WatchFile(fd) : -1;
      uint64_t writes = 0;
      if (watch >= 0 && !os::CountFileWrites(watch, &writes)) {
        os::UnwatchFile(watch);
        watch = -1;
      }
      held.lock();
      f->thread_fd = fd;
      f->watch = watch;
      f->writes_seen = writes;
      f->open_failed = fd < 0;
      return fd < 0;
    }
    case kCommandCloseFile:
      if (f->thread_fd >= 0) os::Close(f->thread_fd);
      f->thread_fd = -1;
      return false;
    case kCommandRead:
      ServeRead(f, held);
      return false;
    case kCommandSeek:
      if (f->thread_fd >= 0) os::SetPosition(f->thread_fd, f->seek_target);
      if (f->cache) RestartCache(f, f->seek_target);
      return false;
    case kCommandCloseAndEnd:
      if (f->thread_fd >= 0) os::Close(f->thread_fd);
      f->thread_fd = -1;
      return true;
    default:
      return false;
  }
}

void FileAccessThread(PlainFile* f) {
  Held held(f->lock);
  for (;;) {
    if (!f->requested) {
      if (WantsReadAhead(f, 1)) {
        ReadAhead(f, held, kReadAheadChunk);
      } else if (f->cache && f->watch < 0 && f->thread_fd >= 0) {
        if (!f->to_thread.wait_for(held, std::chrono::milliseconds(kReadAheadIdleMs),
                                   [f] { return f->requested; }))
          ReadAhead(f, held, kReadAheadCacheSize);  // idle: top the cache up
      } else {
        f->to_thread.wait(held, [f] { return f->requested || WantsReadAhead(f, kReadAheadLeast); });
      }
      continue;
    }
    f->requested = false;
    const bool end = Perform(f, held);
    f->done = true;
    f->to_caller.notify_all();
    if (end) return;
  }
}

// Hands a request to the thread: waits until it is idle, lets `fill` write the arguments and
// posts it. Called with the lock held.
template <typename Fill>
void Post(PlainFile* f, Held& held, int command, Fill fill) {
  f->to_caller.wait(held, [f] { return f->done; });
  fill();
  f->command = command;
  f->done = false;
  f->requested = true;
  f->to_thread.notify_one();
}

void WaitDone(PlainFile* f, Held& held) {
  f->to_caller.wait(held, [f] { return f->done; });
}

void EndThread(PlainFile* f) {
  {
    Held held(f->lock);
    WaitDone(f, held);
  }
  f->thread.join();
}

// The caller takes reads and seeks upon itself when the cache is kept filled ahead.
bool CallerUsesCache(const PlainFile* f) { return f->cache && f->watch >= 0; }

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
  if (fd < 0 || std::strlen(path) >= kMaxOpenPath) {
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
  bool failed;
  {
    Held held(f->lock);
    Post(f, held, kCommandOpen, [&] { f->path = path; });
    WaitDone(f, held);
    f->path = nullptr;
    failed = f->open_failed;
  }
  if (failed) {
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
    {
      Held held(f->lock);
      Post(f, held, kCommandCloseAndEnd, [] {});
    }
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
    Held held(f->lock);
    // With a cache kept filled ahead the next read finds its bytes by their position: the thread
    // learns of a seek from the read that follows it.
    if (!CallerUsesCache(f)) Post(f, held, kCommandSeek, [&] { f->seek_target = target; });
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
    auto* out = static_cast<unsigned char*>(dst);
    Held held(f->lock);
    WaitDone(f, held);
    // What the cache holds is copied here, while the thread reads the rest when there is any.
    HeldRun h;
    if (CallerUsesCache(f) && FindHeld(f, position, bytes).n > 0) {
      held.unlock();
      const uint64_t writes = WritesSoFar(f);
      held.lock();
      CheckCache(f, writes, position);
      h = FindHeld(f, position, bytes);
      if (h.n > 0) {
        GiveUp(f, h.used);
        f->lent_at = h.at;
        f->lent = static_cast<int>(h.n);
      }
    }
    if (h.n < bytes) {
      Post(f, held, kCommandRead, [&] {
        f->read_destination = out + h.n;
        f->read_position = position + static_cast<int64_t>(h.n);
        f->read_length = bytes - h.n;
      });
    }
    if (h.n > 0) {
      held.unlock();
      CopyOut(f, h.at, h.n, out);
      held.lock();
      f->lent = 0;
      if (WantsReadAhead(f, kReadAheadLeast)) f->to_thread.notify_one();
    }
    if (h.n == bytes || f->asynchronous) return count;
    WaitDone(f, held);
    got = f->read_result < 0 ? -1 : static_cast<int64_t>(h.n) + f->read_result;
  } else {
    got = os::ReadAt(f->fd, dst, bytes, position);
  }
  // A file that shrank or failed under us gives only the elements it really delivered.
  return got <= 0 ? 0 : static_cast<size_t>(got) / size;
}

int PlainFileReady(PlainFile* f) {
  if (!f->threaded) return 1;
  Held held(f->lock);
  return f->done ? 1 : 0;
}

void PlainFileWaitIdle(PlainFile* f) {
  if (!f->threaded) return;
  Held held(f->lock);
  WaitDone(f, held);
}

int PlainFileCachedBytes(PlainFile* f, int64_t* position) {
  *position = 0;
  if (!f->cache) return 0;
  Held held(f->lock);
  *position = f->cache_position;
  return f->cache_fill;
}

}  // namespace temlo
