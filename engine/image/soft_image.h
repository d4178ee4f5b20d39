// Software-image handles (kind 14): each entry owns one StandardImage, released with the entry.
// Engine shutdown deletes them all with the rest of the handle tables.
#pragma once

#include "engine/core/handle_table.h"
#include "engine/image/color_format.h"

namespace temlo {

// The handle table's bookkeeping (check, handle, deletion flag) comes first.
struct SoftImageEntry : HandleEntry {
  StandardImage image;  // owned: released when the handle is deleted
};

// Issues a handle that takes over `image` (the record moves into the entry and *image is
// cleared). Returns the handle, or -1 when the table is full or memory runs out (the image then
// stays with the caller).
int IssueSoftImageHandle(StandardImage* image);
// The image of a valid handle, or null.
StandardImage* GetSoftImage(int handle);
// Releases the handle's image and frees its entry. 0, or -1 for an invalid handle.
int DeleteSoftImageHandle(int handle);

}  // namespace temlo
