// Listing inside an archive: ".", ".." (below the root) and then the folder's entries in table
// order, each returned when its upper-case name matches the pattern.
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/core/cp932.h"
#include "engine/file/archive_internal.h"
#include "engine/file/os_file.h"
#include "engine/file/path.h"

namespace temlo {

struct ArchiveListing {
  ArchiveState* archive;
  uint32_t folder;                // directory record of the listed folder
  char pattern[kPathBufferSize];  // upper-case name pattern
  uint32_t index;                 // next position: 0 ".", 1 "..", 2 on the entries
};

namespace {

void FillDots(const char* name, FindFileInfo* info) {
  std::memset(info, 0, sizeof *info);
  std::strcpy(info->name, name);
  info->directory = 1;
}

}  // namespace

ArchiveListing* ArchiveFindFirst(ArchiveState* a, const char* pattern, FindFileInfo* info) {
  if (!a->in_use || !pattern || std::strlen(pattern) > static_cast<size_t>(kMaxPathLength))
    return nullptr;
  CompleteArchiveLoad(a);
  // Split at the last '/', '\' or ':' into the folder part and the name pattern.
  char folder[kPathBufferSize];
  std::strcpy(folder, pattern);
  UpperCasePath(folder);
  char* name = folder;
  for (char* p = folder; *p;) {
    if (IsCp932LeadByte(static_cast<unsigned char>(*p)) && p[1]) {
      p += 2;
      continue;
    }
    if (IsPathSeparator(*p) || *p == ':') name = p + 1;
    ++p;
  }
  auto* listing = static_cast<ArchiveListing*>(TEMLO_ALLOC_ZEROED(sizeof(ArchiveListing)));
  if (!listing) return nullptr;
  std::strcpy(listing->pattern, name);
  *name = '\0';
  listing->archive = a;
  if (!WalkToFolder(a, folder, &listing->folder) || ArchiveFindNext(listing, info) != 0) {
    TEMLO_FREE(listing);
    return nullptr;
  }
  return listing;
}

int ArchiveFindNext(ArchiveListing* l, FindFileInfo* info) {
  ArchiveState* a = l->archive;
  CompleteArchiveLoad(a);
  uint32_t count = FolderEntryCount(a, l->folder);
  while (l->index < uint64_t{count} + 2) {
    uint32_t position = l->index++;
    if (position == 0 || position == 1) {
      if (position == 1 && l->folder == kRootRecord) continue;
      const char* dots = position == 0 ? "." : "..";
      if (!MatchArchivePattern(l->pattern, dots)) continue;
      if (info) FillDots(dots, info);
      return 0;
    }
    ArchiveEntry e = DecodeEntry(a, FolderEntry(a, l->folder, position - 2));
    if (!MatchArchivePattern(l->pattern, EntrySearchName(a, e))) continue;
    if (info) {
      std::memset(info, 0, sizeof *info);
      std::strncpy(info->name, ArchiveEntryName(a, e), sizeof info->name - 1);
      info->directory = e.IsFolder() ? 1 : 0;
      info->size_low = static_cast<int>(e.data_size);
      info->created = os::LocalDateFromFileTime(e.created);
      info->last_written = os::LocalDateFromFileTime(e.written);
    }
    return 0;
  }
  return -1;
}

void ArchiveFindClose(ArchiveListing* listing) {
  if (listing) TEMLO_FREE(listing);
}

}  // namespace temlo
