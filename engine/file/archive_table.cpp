// The table of open archives: 512 entries with reference counts, shared by every member file
// and listing that needs an archive.
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/file/archive.h"
#include "engine/file/path.h"

namespace temlo {
namespace {

// Each record lives on the heap, so the pointer that GetArchive returns stays valid until that
// entry is closed, even as other entries change.
struct ArchiveRecord {
  int references;  // open member files and listings using the archive
  ArchiveState state;
  char path[kPathBufferSize];  // the path the archive was opened under
};

struct ArchiveTable {
  ArchiveRecord* entries[kMaxArchives];  // none = empty
  int count;                             // occupied entries
};
ArchiveTable g_table;

void CloseEntry(int index) {
  ArchiveRecord* r = g_table.entries[index];
  CloseArchive(&r->state);
  TEMLO_FREE(r);
  g_table.entries[index] = nullptr;
  --g_table.count;
}

}  // namespace

int OpenArchive(int index_hint, const char* path, int preload, int async) {
  return OpenArchiveAs(index_hint, path, path, preload, async);
}

int OpenArchiveAs(int index_hint, const char* path, const char* file_path, int preload, int async) {
  if (!path || std::strlen(path) > static_cast<size_t>(kMaxPathLength)) return -1;
  // A matching hint skips the scan; a wrong or stale hint just falls through to the search.
  if (index_hint >= 0 && index_hint < kMaxArchives && g_table.entries[index_hint] &&
      std::strcmp(g_table.entries[index_hint]->path, path) == 0) {
    ++g_table.entries[index_hint]->references;
    return index_hint;
  }
  // Look for it among the open archives, noting the last empty entry met on the way.
  int last_empty = -1;
  int index = 0;
  // The scan stops once count occupied entries have been seen, so last_empty only covers empty
  // entries before that point.
  for (int seen = 0; seen < g_table.count && index < kMaxArchives; ++index) {
    ArchiveRecord* r = g_table.entries[index];
    if (!r) {
      last_empty = index;
      continue;
    }
    ++seen;
    if (std::strcmp(r->path, path) == 0) {
      ++r->references;
      return index;
    }
  }
  // When the table is full, unreferenced archives are closed. last_empty is then reset because the
  // free entries have changed.
  if (g_table.count == kMaxArchives) {
    ReleaseUnusedArchives();
    if (g_table.count == kMaxArchives) return -1;
    last_empty = -1;
  }
  if (last_empty < 0) {
    // count is below kMaxArchives here, so an empty entry exists and this search stops at the
    // first one.
    for (last_empty = 0; g_table.entries[last_empty]; ++last_empty) {
    }
  }

  auto* r = static_cast<ArchiveRecord*>(TEMLO_ALLOC_ZEROED(sizeof(ArchiveRecord)));
  if (!r) return -1;
  if (OpenArchiveState(&r->state, file_path, preload, async) != 0) {
    TEMLO_FREE(r);
    return -1;
  }
  r->references = 1;
  // path was limited to kMaxPathLength above, so it fits the buffer.
  std::strcpy(r->path, path);
  g_table.entries[last_empty] = r;
  ++g_table.count;
  return last_empty;
}

ArchiveState* GetArchive(int index) {
  if (index < 0 || index >= kMaxArchives || !g_table.entries[index]) return nullptr;
  return &g_table.entries[index]->state;
}

void DropArchiveReference(int index) {
  if (index < 0 || index >= kMaxArchives || !g_table.entries[index]) return;
  // The count never drops below zero. An archive with no references stays open until
  // ReleaseUnusedArchives or ResetArchiveLayer closes it, so reopening it soon costs nothing.
  if (g_table.entries[index]->references > 0) --g_table.entries[index]->references;
}

int GetArchiveReferenceCount(int index) {
  if (index < 0 || index >= kMaxArchives || !g_table.entries[index]) return -1;
  return g_table.entries[index]->references;
}

int ReleaseUnusedArchives() {
  for (int i = 0; i < kMaxArchives; ++i)
    if (g_table.entries[i] && g_table.entries[i]->references <= 0) CloseEntry(i);
  return 0;
}

void ResetArchiveLayer() {
  for (int i = 0; i < kMaxArchives; ++i)
    if (g_table.entries[i]) CloseEntry(i);
  g_table.count = 0;
  ::SetArchiveKeyString(nullptr);
  ::SetArchiveExtension(nullptr);
}

}  // namespace temlo
