// The engine allocator: a header in front of every block, all live blocks in one list.
#include "engine/core/alloc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace temlo {
namespace {

// Where the report lines go: the log installs itself here (log.cpp); until then they are dropped.
AllocationReportWriter g_report_writer = nullptr;

void Report(const char* text) {
  if (g_report_writer) g_report_writer(text);
}

// Tracker state; lives for the whole process and is never reset by start-up or shutdown.
struct Tracker {
  AllocationHeader list_end{};        // fixed end of the list, never handed out
  AllocationHeader* newest = nullptr; // newest live block, none before the first allocation
  int64_t total_size = 0;             // sum of the sizes of all live blocks
  int count = 0;                      // number of live blocks
  uint16_t next_id = 0;               // ID of the next allocation
  int log_size = 0;                   // blocks of exactly this size are logged
  int64_t fail_at = 0;                // injection: the counted allocation that fails, 0 = off
  bool fail_after = false;            // injection: every counted allocation after fail_at too
  int64_t fail_counted = 0;           // injection: allocations counted since it was set
  int fail_injected = 0;              // injection: allocations refused since it was set
  AllocationHeader fail_site{};       // injection: file and line of the last refusal
  std::recursive_mutex lock;          // re-entrant: the log may allocate inside an operation
};

Tracker& T() {
  static Tracker* tracker = new Tracker;  // never destroyed: used until the very end
  return *tracker;
}

constexpr size_t kCheckedBytes = offsetof(AllocationHeader, check);
static_assert(kCheckedBytes == sizeof(AllocationHeader::check));

void RefreshCheck(AllocationHeader* h) {
  if (h) std::memcpy(h->check, h, kCheckedBytes);
}

void SetSource(AllocationHeader* h, const char* file, int line) {
  std::memset(h->file, 0, sizeof h->file);
  if (file) {
    size_t len = std::strlen(file);
    const char* tail = len > 15 ? file + (len - 15) : file;
    std::memcpy(h->file, tail, std::strlen(tail));
  }
  h->line = static_cast<int16_t>(line);
}

AllocationHeader* HeaderOf(void* p) {
  return reinterpret_cast<AllocationHeader*>(static_cast<unsigned char*>(p) -
                                             kAllocationHeaderSize);
}

void* DataOf(AllocationHeader* h) { return reinterpret_cast<unsigned char*>(h) + kAllocationHeaderSize; }

// Whether injection refuses this allocation (called under the lock).
bool InjectFailure(Tracker& t, const char* file, int line) {
  if (t.fail_at <= 0) return false;
  int64_t number = ++t.fail_counted;
  if (number == t.fail_at || (t.fail_after && number > t.fail_at)) {
    ++t.fail_injected;
    SetSource(&t.fail_site, file, line);
    return true;
  }
  return false;
}

void LogBlock(const char* what, AllocationHeader* h) {
  char line[256];
  Report(what);
  FormatAllocationLine(h, line, sizeof line);
  Report(line);
}

}  // namespace

// The dump line with at most `readable` data bytes shown (a damaged header's size cannot be
// trusted to say how many bytes the block really has).
static void FormatLine(const AllocationHeader* h, int readable, char* out, size_t out_size) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(h) + kAllocationHeaderSize;
  int n = readable < 16 ? (readable < 0 ? 0 : readable) : 16;
  int len = std::snprintf(out, out_size,
                          "\tsize:%d(%.3fkb)  file:%s  line:%d  ID:%d  addr:%08llx  data:<",
                          h->size, h->size / 1024.0, h->file, h->line, h->id,
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data)));
  if (len < 0 || static_cast<size_t>(len) + 16 + 3 + 16 * 3 + 2 >= out_size) {
    if (out_size) out[0] = '\0';
    return;
  }
  char* o = out + len;
  for (int i = 0; i < n; ++i) *o++ = (data[i] < 0x20 || data[i] >= 0x80) ? '.' : static_cast<char>(data[i]);
  *o++ = '>';
  *o++ = ' ';
  *o++ = '[';
  for (int i = 0; i < n; ++i) o += std::sprintf(o, "%02x ", data[i]);
  o[-1] = ']';  // the last space, or the '[' when there are no data bytes
  *o++ = '\n';
  *o = '\0';
}

void FormatAllocationLine(const AllocationHeader* h, char* out, size_t out_size) {
  FormatLine(h, h->size, out, out_size);
}

namespace {

// With `zeroed`, the block comes from calloc: large blocks are fresh pages from the system that
// are zero already, so they are not written twice (once with zeros, once by their owner).
void* Alloc(size_t size, const char* file, int line, bool injectable, bool zeroed = false) {
  Tracker& t = T();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  if (size > static_cast<size_t>(INT32_MAX) - kAllocationHeaderSize) {
    DumpAllocations();
    CheckAllocations();
    return nullptr;
  }
  auto* h = injectable && InjectFailure(t, file, line) ? nullptr
                             : static_cast<AllocationHeader*>(zeroed ? std::calloc(1, size + kAllocationHeaderSize)
                                                                     : std::malloc(size + kAllocationHeaderSize));
  if (!h) {
    DumpAllocations();
    CheckAllocations();
    return nullptr;
  }
  std::memset(h, 0, kAllocationHeaderSize);
  h->size = static_cast<int32_t>(size);
  SetSource(h, file, line);
  h->id = t.next_id++;

  if (!t.newest) t.newest = &t.list_end;
  AllocationHeader* old = t.newest;
  old->newer = h;
  h->older = old;
  h->newer = nullptr;
  t.newest = h;
  RefreshCheck(h);
  RefreshCheck(old);

  t.total_size += h->size;
  t.count += 1;
  if (h->size == t.log_size) LogBlock("mem alloc  ", h);
  return DataOf(h);
}

void* Realloc(void* p, size_t size, const char* file, int line, bool injectable);

}  // namespace

void* TrackedAlloc(size_t size, const char* file, int line) { return Alloc(size, file, line, true); }

void* TrackedRealloc(void* p, size_t size, const char* file, int line) {
  return Realloc(p, size, file, line, true);
}

void* TrackedLibraryAlloc(size_t size) { return Alloc(size, nullptr, 0, false); }

void* TrackedLibraryRealloc(void* p, size_t size) { return Realloc(p, size, nullptr, 0, false); }

void* TrackedAllocZeroed(size_t size, const char* file, int line) {
  return Alloc(size, file, line, true, true);
}

void TrackedFree(void* p) {
  if (!p) return;
  Tracker& t = T();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  AllocationHeader* h = HeaderOf(p);
  t.total_size -= h->size;
  t.count -= 1;
  if (h->newer) h->newer->older = h->older;
  if (h->older) h->older->newer = h->newer;
  if (t.newest == h) t.newest = h->older;
  RefreshCheck(h->newer);
  RefreshCheck(h->older);
  if (h->size == t.log_size) LogBlock("mem free  ", h);
  std::free(h);
}

namespace {

void* Realloc(void* p, size_t size, const char* file, int line, bool injectable) {
  if (!p) return Alloc(size, file, line, injectable);
  Tracker& t = T();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  AllocationHeader* old_h = HeaderOf(p);
  int32_t old_size = old_h->size;
  if (size > static_cast<size_t>(INT32_MAX) - kAllocationHeaderSize) {
    DumpAllocations();
    return nullptr;
  }
  // A block that does not grow is never refused by injection (the heap shrinks in place).
  bool refused = injectable && size > static_cast<size_t>(old_size) && InjectFailure(t, file, line);
  auto* h = refused ? nullptr
                    : static_cast<AllocationHeader*>(std::realloc(old_h, size + kAllocationHeaderSize));
  if (!h) {
    DumpAllocations();
    return nullptr;
  }
  // New bytes start out zero, as the platform heap is asked for.
  if (size > static_cast<size_t>(old_size))
    std::memset(reinterpret_cast<unsigned char*>(DataOf(h)) + old_size, 0, size - old_size);
  SetSource(h, file, line);
  h->id = t.next_id++;
  if (h->older) h->older->newer = h;
  if (h->newer) h->newer->older = h;
  if (t.newest == old_h) t.newest = h;
  t.total_size += static_cast<int64_t>(size) - old_size;
  h->size = static_cast<int32_t>(size);
  RefreshCheck(h);
  RefreshCheck(h->older);
  RefreshCheck(h->newer);
  if (h->size == t.log_size) LogBlock("mem realloc  ", h);
  return DataOf(h);
}

}  // namespace

void LogAllocationTotals() {
  Tracker& t = T();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  char line[128];
  std::snprintf(line, sizeof line, "\tTotal size:%d(%.3fkb)  Alloc num:%d\n",
                static_cast<int>(t.total_size), t.total_size / 1024.0, t.count);
  Report(line);
}

void DumpAllocations() {
  Tracker& t = T();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  char line[256];
  Report("\n");
  Report("Alloc memory dump\n");
  if (t.newest) {
    for (AllocationHeader* h = t.newest; h && h != &t.list_end; h = h->older) {
      FormatAllocationLine(h, line, sizeof line);
      Report(line);
    }
  }
  LogAllocationTotals();
  Report("\n");
}

int CheckAllocations() {
  Tracker& t = T();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  if (!t.newest) return 0;
  for (AllocationHeader* h = t.newest; h && h != &t.list_end; h = h->older) {
    if (std::memcmp(h, h->check, kCheckedBytes) != 0) {
      Report("以下のメモリ確保情報が破損しました");
      // Only as many data bytes as both the header and its copy allow: the damage may be in
      // the size itself.
      int32_t copied_size;
      std::memcpy(&copied_size, h->check + offsetof(AllocationHeader, size), sizeof copied_size);
      char line[256];
      FormatLine(h, std::min(h->size, copied_size), line, sizeof line);
      Report(line);
      return -1;
    }
  }
  return 0;
}

AllocationTotals GetAllocationTotals() {
  Tracker& t = T();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  return {t.total_size, t.count};
}

void SetAllocationReportWriter(AllocationReportWriter writer) { g_report_writer = writer; }

void SetAllocationLogSize(int size) {
  Tracker& t = T();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  t.log_size = size;
}

void SetAllocFailure(int n, bool every_after) {
  Tracker& t = T();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  t.fail_at = n > 0 ? n : 0;
  t.fail_after = every_after;
  t.fail_counted = 0;
  t.fail_injected = 0;
}

const char* GetInjectedFailureSite(int* line) {
  Tracker& t = T();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  if (line) *line = t.fail_site.line;
  return t.fail_site.file;
}

int GetInjectedFailureCount() {
  Tracker& t = T();
  std::lock_guard<std::recursive_mutex> guard(t.lock);
  return t.fail_injected;
}

}  // namespace temlo
