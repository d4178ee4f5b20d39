// Handle tables: layout, validation order, slot choice, highWater, checks and deletion flags.
#include <gtest/gtest.h>

#include "engine/core/alloc.h"
#include "engine/core/handle_table.h"
#include "support/engine_fixture.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

// Tables are engine-wide and live for the process; each test leaves the tables it used empty.
struct Emptied {
  HandleTable& t;
  explicit Emptied(int kind) : t(GetHandleTable(kind)) { t.DeleteAll(); }
  ~Emptied() { t.DeleteAll(); }
};

TEST(Handles, LayoutAndValidation) {
  Emptied g(kHandleGraph), s(kHandleSound);
  int graph = g.t.Issue(sizeof(HandleEntry));
  int sound = s.t.Issue(sizeof(HandleEntry));
  EXPECT_EQ(HandleKindOf(graph), 1);
  EXPECT_EQ(HandleKindOf(sound), 2);
  EXPECT_EQ(HandleSlot(graph), 0);
  EXPECT_EQ(MakeHandle(1, 0, 0), 0x08000000);
  EXPECT_EQ(MakeHandle(2, 0, 0), 0x10000000);
  EXPECT_EQ(g.t.Lookup(graph)->handle, graph);

  struct Case {
    const char* what;
    int handle;
  } refused[] = {
      {"no handle", -1},
      {"negative", INT32_MIN | graph},
      {"wrong kind", sound},
      {"bit 15 on a graph handle", graph | 0x8000},
      {"empty slot", graph + 1},
      {"other check", MakeHandle(1, (HandleCheck(graph) + 1) & 0x7FF, 0)},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(g.t.Lookup(c.handle), nullptr) << c.what;
    EXPECT_EQ(g.t.Delete(c.handle), -1) << c.what;
    EXPECT_EQ(g.t.SetDeletionFlag(c.handle, nullptr), -1) << c.what;
  }
  EXPECT_EQ(s.t.Lookup(graph), nullptr);
  EXPECT_NE(g.t.Lookup(graph), nullptr);  // refusals touched nothing
  // A sound slot at or beyond 4096 is out of range.
  EXPECT_EQ(s.t.Lookup(MakeHandle(2, HandleCheck(sound), 4096)), nullptr);
}

TEST(Handles, StaleAfterReuseAndCheckWrap) {
  Emptied f(kHandleFont);
  int first = f.t.Issue(sizeof(HandleEntry));
  ASSERT_EQ(f.t.Delete(first), 0);
  int reused = f.t.Issue(sizeof(HandleEntry));
  EXPECT_EQ(HandleSlot(reused), HandleSlot(first));  // same slot, new check
  EXPECT_EQ(f.t.Lookup(first), nullptr);
  EXPECT_NE(f.t.Lookup(reused), nullptr);
  // 2048 issues later the check comes round again, and issuing goes on without error.
  int check = HandleCheck(reused);
  f.t.Delete(reused);
  for (int i = 0; i < kHandleCheckLimit - 1; ++i) f.t.Delete(f.t.Issue(sizeof(HandleEntry)));
  int again = f.t.Issue(sizeof(HandleEntry));
  EXPECT_EQ(HandleCheck(again), check);
  EXPECT_EQ(again, reused);  // the old handle is accepted again: same slot, same check
}

TEST(Handles, HighWaterAndSlotChoice) {
  Emptied g(kHandleGraph);
  int h[4];
  for (int& x : h) x = g.t.Issue(sizeof(HandleEntry));
  EXPECT_EQ(g.t.high_water(), 4);
  g.t.Delete(h[1]);
  g.t.Delete(h[2]);
  EXPECT_EQ(g.t.high_water(), 4);  // a hole below the top keeps highWater
  g.t.Delete(h[3]);                // the topmost: highWater drops past the empty slots
  EXPECT_EQ(g.t.high_water(), 1);
  EXPECT_EQ(HandleSlot(g.t.Issue(sizeof(HandleEntry))), 1);  // appended at highWater
  g.t.DeleteAll();
  EXPECT_EQ(g.t.high_water(), 0);
  EXPECT_EQ(g.t.count(), 0);
  EXPECT_EQ(HandleSlot(g.t.Issue(sizeof(HandleEntry))), 0);
}

TEST(Handles, LowestFreeSlotOnceHighWaterReachesCapacity) {
  Emptied f(kHandleSoftImage);  // 8192 slots, count and highWater like graphs
  for (int i = 0; i < 8192; ++i) ASSERT_NE(f.t.Issue(sizeof(HandleEntry)), -1);
  EXPECT_EQ(f.t.Issue(sizeof(HandleEntry)), -1);
  EXPECT_EQ(f.t.last_error(), HandleError::kFull);
  f.t.Delete(f.t.At(7)->handle);
  f.t.Delete(f.t.At(3)->handle);
  EXPECT_EQ(HandleSlot(f.t.Issue(sizeof(HandleEntry))), 3);
  EXPECT_EQ(HandleSlot(f.t.Issue(sizeof(HandleEntry))), 7);
}

TEST(Handles, FontsTakeTheLowestFreeSlotAndStopAt40) {
  Emptied f(kHandleFont);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(HandleSlot(f.t.Issue(sizeof(HandleEntry))), i);
  EXPECT_EQ(f.t.Issue(sizeof(HandleEntry)), -1);
  f.t.Delete(f.t.At(12)->handle);
  EXPECT_EQ(HandleSlot(f.t.Issue(sizeof(HandleEntry))), 12);
}

TEST(Handles, IssueAtRequestedHandle) {
  Emptied s(kHandleSound);
  int h = s.t.Issue(sizeof(HandleEntry));
  s.t.Delete(h);
  int next_check = s.t.next_check();
  EXPECT_EQ(s.t.IssueAt(h, sizeof(HandleEntry)), h);  // rebuilt under the same handle
  EXPECT_EQ(s.t.next_check(), next_check);
  EXPECT_EQ(s.t.IssueAt(h, sizeof(HandleEntry)), -1);  // its slot is taken now
  EXPECT_EQ(s.t.last_error(), HandleError::kSlotTaken);

  // A table that keeps highWater like graphs: a slot requested above it stays in reach of
  // DeleteAll, and deleting it brings highWater back down.
  Emptied f(kHandleSoftImage);
  const AllocationTotals before = GetAllocationTotals();
  int above = f.t.IssueAt(MakeHandle(kHandleSoftImage, 5, 10), sizeof(HandleEntry));
  ASSERT_NE(above, -1);
  EXPECT_EQ(f.t.high_water(), 11);
  f.t.DeleteAll();
  EXPECT_EQ(f.t.Lookup(above), nullptr);
  EXPECT_EQ(f.t.high_water(), 0);
  EXPECT_EQ(GetAllocationTotals().count, before.count);
}

TEST(Handles, DeletionFlagsAndRelease) {
  Emptied g(kHandleGraph);
  static int released = 0;
  released = 0;
  g.t.SetRelease([](HandleEntry*) { ++released; });
  int a = g.t.Issue(sizeof(HandleEntry)), b = g.t.Issue(sizeof(HandleEntry));
  int fa = -5, fb = -5;
  g.t.SetDeletionFlag(a, &fa);
  g.t.SetDeletionFlag(b, &fb);
  EXPECT_EQ(fa, 0);
  EXPECT_EQ(fb, 0);
  g.t.Delete(a);
  EXPECT_EQ(fa, 1);
  EXPECT_EQ(fb, 0);
  g.t.DeleteAll();
  EXPECT_EQ(fb, 1);
  EXPECT_EQ(released, 2);
  g.t.SetRelease(nullptr);
}

TEST(Handles, EntriesComeFromTheEngineAllocator) {
  Emptied g(kHandleGraph);
  AllocationTotals before = GetAllocationTotals();
  int h = g.t.Issue(64);
  EXPECT_EQ(GetAllocationTotals().count, before.count + 1);
  g.t.Delete(h);
  EXPECT_EQ(GetAllocationTotals().count, before.count);
}

// nextCheck belongs to the process: a handle issued after a restart differs from the one the
// same slot had before the shutdown.
using HandlesAcrossRestart = test::EngineFixture;
TEST_F(HandlesAcrossRestart, CheckCounterSurvivesShutdownAndRestart) {
  HandleTable& t = GetHandleTable(kHandleSoftImage);
  ASSERT_EQ(InitEngine(), 0);
  const int before = t.Issue(sizeof(HandleEntry));
  ASSERT_NE(before, -1);
  EndEngine();  // deletes every software image
  EXPECT_EQ(t.count(), 0);
  ASSERT_EQ(InitEngine(), 0);
  const int after = t.Issue(sizeof(HandleEntry));
  EXPECT_EQ(HandleSlot(after), HandleSlot(before));
  EXPECT_EQ(HandleCheck(after), (HandleCheck(before) + 1) % kHandleCheckLimit);
  EXPECT_EQ(t.Lookup(before), nullptr);
}

}  // namespace
}  // namespace temlo
