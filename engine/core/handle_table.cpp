// Handle tables: issue, validate, delete and retire, the same way for every kind.
#include "engine/core/handle_table.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/alloc.h"

namespace temlo {

HandleTable::HandleTable(int kind, int capacity, Rule rule)
    : kind_(kind), capacity_(capacity), rule_(rule) {}

// Each table is a function-local static, built on the first call for any kind and then kept for
// the process. A kind outside the eleven listed aborts, since no table exists to return.
HandleTable& GetHandleTable(int kind) {
  // Capacities per kind. Graph, sound, light, music and software images keep count and
  // highWater; fonts, movies and the rest take the lowest free slot.
  static HandleTable graph(kHandleGraph, 32768, HandleTable::Rule::kGraph);
  static HandleTable sound(kHandleSound, 4096, HandleTable::Rule::kSound);
  static HandleTable movie(kHandleMovie, 100, HandleTable::Rule::kScan);
  static HandleTable font(kHandleFont, 40, HandleTable::Rule::kScan);
  static HandleTable mask(kHandleMask, 512, HandleTable::Rule::kScan);
  static HandleTable network(kHandleNetwork, 4097, HandleTable::Rule::kScan);
  static HandleTable text_input(kHandleTextInput, 256, HandleTable::Rule::kScan);
  static HandleTable music(kHandleMusic, 256, HandleTable::Rule::kGraph);
  static HandleTable light(kHandleLight, 4096, HandleTable::Rule::kGraph);
  static HandleTable soft_image(kHandleSoftImage, 8192, HandleTable::Rule::kGraph);
  static HandleTable data_file(kHandleDataFile, 256, HandleTable::Rule::kScan);
  switch (kind) {
    case kHandleGraph: return graph;
    case kHandleSound: return sound;
    case kHandleMovie: return movie;
    case kHandleFont: return font;
    case kHandleMask: return mask;
    case kHandleNetwork: return network;
    case kHandleTextInput: return text_input;
    case kHandleMusic: return music;
    case kHandleLight: return light;
    case kHandleSoftImage: return soft_image;
    case kHandleDataFile: return data_file;
  }
  std::abort();
}

// HandleSlot already limits a slot to 16 bits, so for the graph table clearing bit 15 bounds it to
// 0..32767, its capacity; other kinds compare with capacity directly.
bool HandleTable::SlotInRange(int slot) const {
  // The graph table's slot field has 16 bits but only 15 are valid: bit 15 must be 0.
  if (kind_ == kHandleGraph) return (slot & 0x8000) == 0;
  return slot < capacity_;
}

HandleEntry* HandleTable::Lookup(int handle) const {
  if (handle < 0) return nullptr;
  // Example: kind 1, check 5, slot 3 gives 0x08050003; its kind bits 0x08000000 equal 1 << 27, so
  // it passes here.
  if ((handle & 0x78000000) != (kind_ << 27)) return nullptr;
  int slot = HandleSlot(handle);
  if (!SlotInRange(slot) || !slots_) return nullptr;
  HandleEntry* e = slots_[slot];
  if (!e) return nullptr;
  // A stale handle carries the check of an earlier occupant, so it fails here even when its slot
  // holds a new entry.
  if ((e->check << 16) != (handle & 0x07FF0000)) return nullptr;
  return e;
}

HandleEntry* HandleTable::At(int slot) const {
  if (slot < 0 || slot >= capacity_ || !slots_) return nullptr;
  return slots_[slot];
}

int HandleTable::Place(int slot, int check, size_t entry_size, HandleEntry** entry) {
  // The slot array is allocated on first placement and value-initialised, so every slot starts
  // null (free).
  if (!slots_) slots_ = std::make_unique<HandleEntry*[]>(capacity_);
  auto* e = static_cast<HandleEntry*>(
      TrackedAllocZeroed(std::max(entry_size, sizeof(HandleEntry)), nullptr, 0));
  if (!e) {
    last_error_ = HandleError::kNoMemory;
    return -1;
  }
  e->check = check;
  e->handle = MakeHandle(kind_, check, slot);
  slots_[slot] = e;
  // Scan-rule tables keep no count or highWater; they search all slots instead.
  if (rule_ != Rule::kScan) {
    ++count_;
    // Issue takes highWater or a slot below it, so a graph-rule table grows by one at most; a
    // slot requested above highWater (IssueAt) raises it past that slot, so that the entry stays
    // in reach of DeleteAll and of the retiring of slots.
    if (rule_ == Rule::kSound)
      high_water_ = std::max({high_water_, slot + 1, count_});
    else if (slot >= high_water_)
      high_water_ = slot + 1;
  }
  if (entry) *entry = e;
  last_error_ = HandleError::kNone;
  return e->handle;
}

int HandleTable::Issue(size_t entry_size, HandleEntry** entry) {
  int slot = -1;
  if (rule_ != Rule::kScan) {
    // Counted tables are full when count reaches capacity, even if highWater could point at a free
    // slot.
    if (count_ >= capacity_) {
      last_error_ = HandleError::kFull;
      return -1;
    }
    // With highWater at capacity, the search below takes the lowest free slot left by deletions.
    if (high_water_ < capacity_) slot = high_water_;
  }
  if (slot < 0) {
    // A null slot array means nothing was placed yet, so slot 0 is taken.
    for (int s = 0; s < capacity_; ++s)
      if (!slots_ || !slots_[s]) {
        slot = s;
        break;
      }
    if (slot < 0) {
      last_error_ = HandleError::kFull;
      return -1;
    }
  }
  int check = next_check_;
  int handle = Place(slot, check, entry_size, entry);
  // The check advances only on success and wraps from 2047 to 0.
  if (handle != -1) next_check_ = next_check_ + 1 >= kHandleCheckLimit ? 0 : next_check_ + 1;
  return handle;
}

int HandleTable::IssueAt(int requested, size_t entry_size, HandleEntry** entry) {
  int slot = HandleSlot(requested);
  // Every rejection, including a wrong kind or an out-of-range slot, reports kSlotTaken.
  if (requested < 0 || HandleKindOf(requested) != kind_ || !SlotInRange(slot) || slot >= capacity_) {
    last_error_ = HandleError::kSlotTaken;
    return -1;
  }
  if (slots_ && slots_[slot]) {
    last_error_ = HandleError::kSlotTaken;
    return -1;
  }
  // The check comes from the requested handle, so the owner's old handle validates again.
  return Place(slot, HandleCheck(requested), entry_size, entry);
}

void HandleTable::Retire(int slot) {
  slots_[slot] = nullptr;
  if (rule_ == Rule::kScan) return;
  --count_;
  // Only emptying the top slot lowers highWater. Example: slots 0, 1 and 3 occupied, highWater 4;
  // retiring 3 walks down past empty slot 2 and sets highWater to 2.
  if (slot == high_water_ - 1) {
    if (count_ == 0) {
      high_water_ = 0;
    } else {
      int top = slot;
      while (top > 0 && !slots_[top - 1]) --top;
      high_water_ = top;
    }
  }
}

int HandleTable::Delete(int handle) {
  HandleEntry* e = Lookup(handle);
  if (!e) return -1;
  // The release function runs before the entry is freed, while its fields are still readable.
  if (release_) release_(e);
  // The flag pointer lives in the entry, so it is written before TrackedFree.
  if (e->deletion_flag) *e->deletion_flag = 1;
  TrackedFree(e);
  Retire(HandleSlot(handle));
  return 0;
}

void HandleTable::DeleteAll() {
  if (!slots_) return;
  // Counted tables walk only below highWater, which covers every occupied slot.
  for (int slot = 0; slot < Limit(); ++slot)
    if (HandleEntry* e = slots_[slot]) Delete(MakeHandle(kind_, e->check, slot));
}

int HandleTable::SetDeletionFlag(int handle, int* flag) {
  HandleEntry* e = Lookup(handle);
  if (!e) return -1;
  e->deletion_flag = flag;
  // The caller's int reads 0 until Delete writes 1.
  if (flag) *flag = 0;
  return 0;
}

void HandleTable::ResetCounts() {
  // Only the counters are cleared; the slot array and next_check_ stay as they are.
  count_ = 0;
  high_water_ = 0;
}

}  // namespace temlo
