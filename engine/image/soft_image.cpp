// Software-image handles.
#include "engine/image/soft_image.h"

namespace temlo {
namespace {

void ReleaseSoftImage(HandleEntry* entry) {
  ReleaseStandardImage(&static_cast<SoftImageEntry*>(entry)->image);
}

// The table, with the release of its images installed before any entry exists.
HandleTable& SoftImageTable() {
  HandleTable& table = GetHandleTable(kHandleSoftImage);
  table.SetRelease(ReleaseSoftImage);
  return table;
}

}  // namespace

int IssueSoftImageHandle(StandardImage* image) {
  HandleEntry* head = nullptr;
  const int handle = SoftImageTable().Issue(sizeof(SoftImageEntry), &head);
  if (handle == -1) return -1;
  auto* entry = static_cast<SoftImageEntry*>(head);
  entry->image = *image;
  *image = StandardImage{};
  return handle;
}

StandardImage* GetSoftImage(int handle) {
  auto* entry = SoftImageTable().Get<SoftImageEntry>(handle);
  return entry ? &entry->image : nullptr;
}

int DeleteSoftImageHandle(int handle) { return SoftImageTable().Delete(handle); }

}  // namespace temlo
