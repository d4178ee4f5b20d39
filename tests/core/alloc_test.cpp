// The engine allocator: header contents, list order, IDs, dump lines and damage detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/alloc.h"
#include "engine/core/log.h"
#include "support/test_support.h"

namespace temlo {
namespace {

// Steps back kAllocationHeaderSize bytes from a pointer that TrackedAlloc returned, to the
// bookkeeping header in front of it. It is meaningful only for a live block from the tracked
// allocator.
AllocationHeader* Header(void* p) {
  return reinterpret_cast<AllocationHeader*>(static_cast<char*>(p) - kAllocationHeaderSize);
}

// Formats one block's dump line into a 256-byte stack buffer. It returns the line as a string, so
// tests compare exactly the text the allocation dump writes for that block.
std::string DumpLine(void* p) {
  char line[256];
  FormatAllocationLine(Header(p), line, sizeof line);
  return line;
}

TEST(Allocator, SourceNamesKeepTheirLast15Characters) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {
      {"abcdefghijklmno", "abcdefghijklmno"},       // 15: whole
      {"abcdefghijklmnopqrst", "fghijklmnopqrst"},  // 20: last 15
      {nullptr, ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    void* p = TrackedAlloc(4, c.given, 7);
    EXPECT_STREQ(Header(p)->file, c.stored);
    EXPECT_EQ(Header(p)->line, 7);
    TrackedFree(p);
  }
}

TEST(Allocator, TotalsIdsAndWrap) {
  AllocationTotals before = GetAllocationTotals();
  void* first = TrackedAlloc(10, "x", 1);
  // IDs are 16-bit, so after 65536 further allocations the counter comes back round to this one.
  uint16_t id = Header(first)->id;
  EXPECT_EQ(GetAllocationTotals().count, before.count + 1);
  EXPECT_EQ(GetAllocationTotals().total_size, before.total_size + 10);
  TrackedFree(first);
  // These 65535 pairs and the one allocation below make 65536 allocations after `first`. Each is
  // freed at once, so the totals do not drift.
  for (int i = 0; i < 65535; ++i) TrackedFree(TrackedAlloc(1, nullptr, 0));
  void* again = TrackedAlloc(1, nullptr, 0);
  EXPECT_EQ(Header(again)->id, id);  // the 65537th allocation repeats the first ID
  TrackedFree(again);
  // Once every block made here is freed, count and total size are back at their starting values.
  // The final TrackedFree(nullptr) must simply return.
  EXPECT_EQ(GetAllocationTotals().count, before.count);
  EXPECT_EQ(GetAllocationTotals().total_size, before.total_size);
  TrackedFree(nullptr);
}

TEST(Allocator, DumpLineFormat) {
  void* p = TrackedAlloc(3, "file.cpp", 12);
  // Copies "ab" with its terminating zero. The zero is not printable, so it shows as a dot in the
  // text part and as 00 in the hex part.
  std::memcpy(p, "ab", 3);
  std::string line = DumpLine(p);
  // An rfind at position 0 tests for a prefix. The size appears in bytes and in kilobytes at three
  // decimals (3 bytes gives 0.003kb), followed by file, line and the start of the ID; the ID and
  // address vary, so only the address label is checked.
  EXPECT_EQ(line.rfind("\tsize:3(0.003kb)  file:file.cpp  line:12  ID:", 0), 0u) << line;
  EXPECT_NE(line.find("  addr:"), std::string::npos);
  EXPECT_TRUE(line.ends_with("data:<ab.> [61 62 00]\n")) << line;
  TrackedFree(p);

  void* empty = TrackedAlloc(0, nullptr, 0);
  // A zero-size block has empty angle brackets and no hex bytes, so only the space before the
  // closing bracket remains.
  EXPECT_TRUE(DumpLine(empty).ends_with("data:<> ]\n"));
  TrackedFree(empty);

  void* big = TrackedAlloc(40, nullptr, 0);
  // 0x80 is not printable, so each byte shows as a dot. Only the first 16 of the 40 bytes are
  // shown, in both the text part and the hex part.
  std::memset(big, 0x80, 40);
  EXPECT_TRUE(DumpLine(big).ends_with(
      "data:<................> [80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80]\n"));
  TrackedFree(big);
}

TEST(Allocator, ReallocKeepsDataAndListPlaceWithNewId) {
  void* a = TrackedAlloc(4, "a", 1);
  void* b = TrackedAlloc(4, "b", 2);
  void* c = TrackedAlloc(4, "c", 3);
  std::memcpy(b, "wxyz", 4);
  uint16_t old_id = Header(b)->id;
  AllocationTotals before = GetAllocationTotals();
  // Grows b from 4 to 4096 bytes under a new file name and line. The block may move, so only b2 is
  // used from here on.
  void* b2 = TrackedRealloc(b, 4096, "b2", 9);
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(std::memcmp(b2, "wxyz", 4), 0);
  EXPECT_EQ(static_cast<unsigned char*>(b2)[4095], 0);  // grown bytes are zero
  EXPECT_NE(Header(b2)->id, old_id);
  EXPECT_STREQ(Header(b2)->file, "b2");
  // Only the growth is added to the total (4096 - 4 = 4092). The count stays the same because the
  // block is replaced, not added.
  EXPECT_EQ(GetAllocationTotals().total_size, before.total_size + 4092);
  // `older` leads from newer blocks to older ones and `newer` leads back. The moved block keeps
  // b's place between c and a instead of moving to the newest end.
  EXPECT_EQ(Header(c)->older, Header(b2));
  EXPECT_EQ(Header(b2)->older, Header(a));
  EXPECT_EQ(Header(a)->newer, Header(b2));
  // CheckAllocations returns 0 when every header in the list passes its check.
  EXPECT_EQ(CheckAllocations(), 0);
  TrackedFree(a);
  TrackedFree(b2);
  TrackedFree(c);
}

TEST(Allocator, DamagedHeaderIsFoundAndLogged) {
  // Points the log at a temporary folder, and StartLog creates a fresh Log.txt there. The closing
  // SetLogStartFolder("") turns logging off again, so later tests write nowhere.
  test::TempDir dir;
  SetLogStartFolder(dir.path().c_str());
  StartLog();
  void* p = TrackedAlloc(8, "victim", 5);
  std::memcpy(p, "ABCDEFGH", 8);
  EXPECT_EQ(CheckAllocations(), 0);
  // A header size that no longer fits its block makes the next check return -1 and write that
  // header's dump line, with the wrong size, after the damage message.
  Header(p)->size = 9999;  // overwritten by a stray write
  EXPECT_EQ(CheckAllocations(), -1);
  std::string log = test::ReadFile(dir.File("Log.txt"));
  EXPECT_NE(log.find("以下のメモリ確保情報が破損しました\tsize:9999"), std::string::npos) << log;
  // The data shown stops at the block's real end, not at the damaged size.
  EXPECT_NE(log.find("data:<ABCDEFGH> [41 42 43 44 45 46 47 48]\r\n"), std::string::npos) << log;
  // Restoring the true size makes the check pass again, so the block can be freed the normal way.
  Header(p)->size = 8;
  EXPECT_EQ(CheckAllocations(), 0);
  TrackedFree(p);
  SetLogStartFolder("");
}

TEST(Allocator, LogSizeWritesAllocAndFree) {
  test::TempDir dir;
  SetLogStartFolder(dir.path().c_str());
  StartLog();
  void* p = TrackedAlloc(0, nullptr, 0);  // the default log size is 0
  TrackedFree(p);
  std::string log = test::ReadFile(dir.File("Log.txt"));
  // With a log size of 0, every allocation and every free writes its dump line. The log file ends
  // lines with CR LF, as the third match shows.
  EXPECT_NE(log.find("mem alloc  \tsize:0"), std::string::npos) << log;
  EXPECT_NE(log.find("mem free  \tsize:0"), std::string::npos) << log;
  EXPECT_NE(log.find("data:<> ]\r\n"), std::string::npos) << log;
  SetLogStartFolder("");
}

TEST(Allocator, RefusedAllocationWritesTheReportAndReturnsNone) {
  test::TempDir dir;
  SetLogStartFolder(dir.path().c_str());
  StartLog();
  void* live = TrackedAlloc(5, "still_here.cpp", 3);
  AllocationTotals before = GetAllocationTotals();
  // A request of SIZE_MAX - 8 bytes is refused. The call returns null instead of aborting, and
  // nothing is added to the totals.
  EXPECT_EQ(TrackedAlloc(SIZE_MAX - 8, "huge.cpp", 1), nullptr);
  EXPECT_EQ(TrackedRealloc(live, SIZE_MAX - 8, "huge.cpp", 2), nullptr);  // the old block stays
  EXPECT_EQ(GetAllocationTotals().count, before.count);
  EXPECT_EQ(Header(live)->size, 5);
  std::string log = test::ReadFile(dir.File("Log.txt"));
  // A refusal writes the whole allocation dump to the log. The dump lists every live block, here
  // the one from still_here.cpp.
  EXPECT_NE(log.find("Alloc memory dump\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("file:still_here.cpp  line:3"), std::string::npos) << log;
  TrackedFree(live);
  SetLogStartFolder("");
}

// Fault injection: which of the allocations counted from SetAllocFailure are refused.
TEST(Allocator, InjectedFailuresRefuseTheCountedAllocations) {
  // n is the 1-based position of the first refused allocation, counted from SetAllocFailure.
  // every_after also refuses all later ones. An n of 0 or below refuses nothing, with or without
  // every_after.
  struct Case {
    int n;
    bool every_after;
    const char* refused;  // one character per allocation: 'x' refused, '.' granted
  } cases[] = {
      {1, false, "x....."}, {3, false, "..x..."}, {3, true, "..xxxx"},
      {0, false, "......"}, {0, true, "......"}, {-2, true, "......"},
  };
  test::TempDir dir;
  SetLogStartFolder(dir.path().c_str());
  StartLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + (c.every_after ? " and after" : ""));
    AllocationTotals before = GetAllocationTotals();
    SetAllocFailure(c.n, c.every_after);
    std::string got;
    void* blocks[6];
    for (void*& p : blocks) {
      p = TrackedAlloc(8, "counted.cpp", 40);
      // Builds a string with one character per attempt, in order, so a mismatch shows exactly
      // which allocation went the wrong way.
      got += p ? '.' : 'x';
    }
    // The count of refusals is read while injection is still set, before SetAllocFailure(0).
    int refused = GetInjectedFailureCount();
    SetAllocFailure(0);
    EXPECT_EQ(got, c.refused);
    EXPECT_EQ(refused, static_cast<int>(std::count(got.begin(), got.end(), 'x')));
    // Refused slots hold null, and freeing null does nothing, so all six slots are freed alike.
    // The totals must then return to where they were.
    for (void* p : blocks) TrackedFree(p);
    EXPECT_EQ(GetAllocationTotals().count, before.count);
    EXPECT_EQ(GetAllocationTotals().total_size, before.total_size);
  }
  SetLogStartFolder("");
}

// A refused growth keeps the old block as a heap refusal would; shrinking is never refused, and a
// refusal writes the same report as the heap's.
TEST(Allocator, InjectedFailuresOnReallocation) {
  test::TempDir dir;
  SetLogStartFolder(dir.path().c_str());
  StartLog();
  void* p = TrackedAlloc(16, "grow.cpp", 1);
  std::memcpy(p, "keep me", 8);
  // From the next counted allocation on, every one is refused, and a growth counts as an
  // allocation.
  SetAllocFailure(1, true);
  EXPECT_EQ(TrackedRealloc(p, 64, "grow.cpp", 2), nullptr);
  // The refused growth leaves both p's contents and its header size untouched.
  EXPECT_STREQ(static_cast<char*>(p), "keep me");
  EXPECT_EQ(Header(p)->size, 16);
  // Shrinking from 16 to 8 bytes succeeds although refusals are still on. "keep me" with its zero
  // is exactly 8 bytes, so it survives the shrink.
  void* smaller = TrackedRealloc(p, 8, "grow.cpp", 3);
  ASSERT_NE(smaller, nullptr);
  EXPECT_STREQ(static_cast<char*>(smaller), "keep me");
  EXPECT_EQ(TrackedRealloc(nullptr, 4, "grow.cpp", 4), nullptr);  // a new block is counted
  int line = 0;
  EXPECT_STREQ(GetInjectedFailureSite(&line), "grow.cpp");
  EXPECT_EQ(line, 4);
  // Library memory is never refused.
  void* library = TrackedLibraryAlloc(32);
  EXPECT_NE(library, nullptr);
  // Two refusals are counted: the growth and the new block. The shrink and the library allocation
  // are not counted.
  EXPECT_EQ(GetInjectedFailureCount(), 2);
  SetAllocFailure(0);
  TrackedFree(library);
  TrackedFree(smaller);
  std::string log = test::ReadFile(dir.File("Log.txt"));
  EXPECT_NE(log.find("Alloc memory dump\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("file:grow.cpp  line:3"), std::string::npos) << log;
  SetLogStartFolder("");
}

}  // namespace
}  // namespace temlo
