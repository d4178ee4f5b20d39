// Handles: the checked integers that name every resource the engine hands out.
//
// A handle is a signed 32-bit value: bit 31 is 0, bits 27-30 the kind, bits 16-26 an 11-bit
// reuse check and bits 0-15 the slot in the kind's table; -1 is no handle. The check makes a stale
// handle (its resource deleted, its slot given to another) fail, and the kind bits make a handle of
// another kind fail, both without touching memory and without a log line.
//
// One HandleTable per kind, engine-wide. Every entry starts with a HandleEntry head; the kind's
// module puts its own fields after it and gives the table a release function that frees what an
// entry holds when it is deleted.
#pragma once

#include <cstddef>
#include <memory>

namespace temlo {

enum HandleKind : int {
  kHandleGraph = 1,
  kHandleSound = 2,
  kHandleMovie = 3,
  kHandleFont = 4,
  kHandleMask = 8,
  kHandleNetwork = 9,
  kHandleTextInput = 10,
  kHandleMusic = 11,
  kHandleLight = 12,
  kHandleDataFile = 13,  // a program's own file opened for reading (OpenDataFile)
  kHandleSoftImage = 14,
};

constexpr int kHandleCheckLimit = 2048;  // checks run 0..2047 and wrap

constexpr int MakeHandle(int kind, int check, int slot) {
  return slot | ((check | (kind << 11)) << 16);
}
constexpr int HandleSlot(int handle) { return handle & 0xFFFF; }
constexpr int HandleCheck(int handle) { return (handle >> 16) & 0x7FF; }
constexpr int HandleKindOf(int handle) { return (handle >> 27) & 0xF; }

// Common head of every entry.
struct HandleEntry {
  int check;           // the check its handle carries
  int handle;          // the entry's complete handle
  int* deletion_flag;  // the caller's int: 0 written when set, 1 when the handle is deleted
};

// Why issuing failed.
enum class HandleError { kNone, kFull, kNoMemory, kSlotTaken };

class HandleTable {
 public:
  // Frees what an entry holds (not the entry itself); may be null.
  using Release = void (*)(HandleEntry* entry);

  int kind() const { return kind_; }
  int capacity() const { return capacity_; }
  int count() const { return count_; }
  int high_water() const { return high_water_; }
  int next_check() const { return next_check_; }
  HandleError last_error() const { return last_error_; }

  void SetRelease(Release release) { release_ = release; }

  // Issues a new handle with a zero-filled entry of entry_size bytes (at least a HandleEntry).
  // Returns the handle, or -1 (last_error says why; nothing is logged here).
  int Issue(size_t entry_size, HandleEntry** entry = nullptr);
  // Issues the requested handle again (its slot and its check), for rebuilding a resource under
  // a handle its owner still holds. -1 when that slot is occupied or the handle is not of this
  // kind. nextCheck is not consumed.
  int IssueAt(int requested, size_t entry_size, HandleEntry** entry = nullptr);

  // The entry of a valid handle, or null.
  HandleEntry* Lookup(int handle) const;
  template <typename Entry>
  Entry* Get(int handle) const {
    return static_cast<Entry*>(Lookup(handle));
  }
  // The entry in a slot (any check), or null; for walks over the table.
  HandleEntry* At(int slot) const;

  // Releases the entry, writes 1 through its deletion flag, frees it and retires its slot.
  // 0, or -1 for a handle that fails validation.
  int Delete(int handle);
  // Deletes every entry (each through Delete, with its handle rebuilt from slot and check).
  void DeleteAll();
  // Sets the entry's deletion flag pointer and writes 0 through it. 0, or -1 for a bad handle.
  int SetDeletionFlag(int handle, int* flag);

  // Sets count and highWater to 0 (the graph table when graphics starts; the table is empty).
  void ResetCounts();

 private:
  friend HandleTable& GetHandleTable(int kind);
  enum class Rule { kGraph, kSound, kScan };  // how slots are chosen and highWater kept
  HandleTable(int kind, int capacity, Rule rule);
  bool SlotInRange(int slot) const;
  int Place(int slot, int check, size_t entry_size, HandleEntry** entry);
  void Retire(int slot);
  int Limit() const { return rule_ == Rule::kScan ? capacity_ : high_water_; }

  int kind_;
  int capacity_;
  Rule rule_;
  Release release_ = nullptr;
  std::unique_ptr<HandleEntry*[]> slots_;  // null = free; made on first use
  int count_ = 0;       // occupied slots
  int high_water_ = 0;  // one past the highest slot that may be occupied
  int next_check_ = 0;  // check of the next new entry; never reset while the process lives
  HandleError last_error_ = HandleError::kNone;
};

// The table of a kind (1, 2, 3, 4, 8, 9, 10, 11, 12, 13 or 14); other kinds are a programming error.
HandleTable& GetHandleTable(int kind);

}  // namespace temlo
