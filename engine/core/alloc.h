// The engine allocator: every block the engine takes carries a header with the requesting source
// file, line, a running ID and its size. The headers link all live blocks into one list (newest
// first), and a copy of each header's fields sits behind them so that damage can be found. The
// list of live blocks goes to the log at shutdown (leaks) and when an allocation fails (what
// filled the memory).
//
// The header keeps the field order of the engine's 32-bit design (file name, ID, line, size,
// older, newer, check copy); on a 64-bit machine the two links are pointers, so it is 80 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace temlo {

struct AllocationHeader {
  char file[16];             // last 15 characters of the source file name, zero-terminated
  uint16_t id;               // running allocation number, wraps after 65535
  int16_t line;              // source line given by the caller
  int32_t size;              // bytes requested by the caller
  AllocationHeader* older;   // the live block allocated before this one, or the list end
  AllocationHeader* newer;   // the live block allocated after this one, or none
  unsigned char check[40];   // byte copy of everything above
};
static_assert(sizeof(AllocationHeader) == 80, "header layout");
constexpr size_t kAllocationHeaderSize = sizeof(AllocationHeader);

void* TrackedAlloc(size_t size, const char* file, int line);
void* TrackedAllocZeroed(size_t size, const char* file, int line);
void TrackedFree(void* p);
// On failure returns null and the old block stays valid.
void* TrackedRealloc(void* p, size_t size, const char* file, int line);

// As TrackedAlloc / TrackedRealloc, for the memory a library takes through its allocation hooks:
// listed and counted like every block, but never refused by fault injection (below), since how
// the library copes with a refusal is the library's own affair.
void* TrackedLibraryAlloc(size_t size);
void* TrackedLibraryRealloc(void* p, size_t size);

// The allocator's report lines (the dump, the totals, the logged blocks, a damaged header) go to
// one writer, the log, which installs itself at program start; the allocator itself does not
// depend on the log. Null drops the lines.
using AllocationReportWriter = int (*)(const char* text);
void SetAllocationReportWriter(AllocationReportWriter writer);

// Writes every live block to the log, newest first, then the totals.
void DumpAllocations();
// 0 when all headers are intact, -1 at the first damaged one (logged).
int CheckAllocations();
void LogAllocationTotals();

// Totals of the live blocks, for tests and leak checks.
struct AllocationTotals {
  int64_t total_size;
  int count;
};
AllocationTotals GetAllocationTotals();

// The size whose allocations, reallocations and frees are logged (default 0).
void SetAllocationLogSize(int size);

// Fault injection, for tests: counting the allocations and growing reallocations from this call,
// number `n` (1 for the next one) is refused as if the heap had refused it, and with
// `every_after` so is every one after it. A refusal behaves exactly like the heap's (the report
// and the check go to the log, the caller gets none). n <= 0 turns injection off. Off, it costs
// one compare per allocation.
void SetAllocFailure(int n, bool every_after = false);
// Allocations refused by injection since the last SetAllocFailure.
int GetInjectedFailureCount();
// The source file (as the header would store it) and line of the last refused allocation.
const char* GetInjectedFailureSite(int* line);

// Formats one block's dump line into `out` (at least 256 bytes); exposed for tests.
void FormatAllocationLine(const AllocationHeader* h, char* out, size_t out_size);

// A standard-library allocator over the engine allocator, so that containers the engine keeps
// appear in the end-of-run report like every other engine block.
template <typename T>
struct TrackedStdAllocator {
  using value_type = T;
  TrackedStdAllocator() = default;
  template <typename U>
  TrackedStdAllocator(const TrackedStdAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    void* p = TrackedAlloc(n * sizeof(T), nullptr, 0);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { TrackedFree(p); }
  template <typename U>
  bool operator==(const TrackedStdAllocator<U>&) const { return true; }
};

}  // namespace temlo

// Allocation with the caller's source position.
#define TEMLO_ALLOC(size) ::temlo::TrackedAlloc((size), __FILE__, __LINE__)
#define TEMLO_ALLOC_ZEROED(size) ::temlo::TrackedAllocZeroed((size), __FILE__, __LINE__)
#define TEMLO_REALLOC(p, size) ::temlo::TrackedRealloc((p), (size), __FILE__, __LINE__)
#define TEMLO_FREE(p) ::temlo::TrackedFree(p)
