// The read rule shared by plain files, archive members and memory streams: only whole elements
// are read, and a read that finds no whole element left sets the end flag and returns 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace temlo {

// How many whole elements of `size` bytes a read of `count` takes at `position` of `total`
// bytes; 0 when none fits (or size is 0).
inline size_t WholeElementsAvailable(int64_t position, int64_t total, size_t size, size_t count) {
  if (size == 0 || position >= total) return 0;
  uint64_t left = static_cast<uint64_t>(total - position);
  return count > left / size ? static_cast<size_t>(left / size) : count;
}

// The position a seek asks for: offset from the start (origin 0), the current position (1) or
// the end (2).
inline int64_t SeekTarget(int64_t position, int64_t size, int offset, int origin) {
  return (origin == 0 ? 0 : origin == 1 ? position : size) + static_cast<int64_t>(offset);
}

}  // namespace temlo
