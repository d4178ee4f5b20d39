// Helpers shared by the image decoders, which treat every file as hostile: bounded reads from a
// DataStream, overflow-checked sizes, limits on dimensions, and an owner for engine blocks so
// that every early return frees what was taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/alloc.h"
#include "engine/file/file.h"

namespace temlo {

// Largest width or height any decoder accepts, and the largest pixel block it allocates for one
// image (all levels included). Files asking for more are refused before anything is allocated.
constexpr int kMaxImageDimension = 32768;
constexpr int64_t kMaxImageBytes = int64_t{256} << 20;

// a * b * c as a byte count, false when it overflows or exceeds kMaxImageBytes.
inline bool ImageBytes(int64_t a, int64_t b, int64_t c, size_t* out) {
  if (a < 0 || b < 0 || c < 0) return false;
  if (a != 0 && b > kMaxImageBytes / a) return false;
  const int64_t ab = a * b;
  if (ab != 0 && c > kMaxImageBytes / ab) return false;
  *out = static_cast<size_t>(ab * c);
  return true;
}

inline bool DimensionsOk(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageDimension && height <= kMaxImageDimension;
}

inline uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Exactly n bytes, or false.
inline bool ReadExact(DataStream* s, void* dst, size_t n) {
  return n == 0 || s->ops.read(dst, 1, n, s->data) == n;
}
inline bool SeekTo(DataStream* s, int64_t position) {
  return position >= 0 && position <= INT32_MAX &&
         s->ops.seek(s->data, static_cast<int>(position), 0) == 0;
}
// The data size: seek to the end, tell, seek back to the start.
inline bool StreamSize(DataStream* s, int64_t* size) {
  if (s->ops.seek(s->data, 0, 2) != 0) return false;
  const int end = s->ops.tell(s->data);
  if (end < 0 || s->ops.seek(s->data, 0, 0) != 0) return false;
  *size = end;
  return true;
}

// Owns one engine block until it is released to its new owner.
class EngineBlock {
 public:
  EngineBlock() = default;
  ~EngineBlock() { Reset(); }
  EngineBlock(const EngineBlock&) = delete;
  EngineBlock& operator=(const EngineBlock&) = delete;

  // A block of n bytes (zeroed when asked); false when it cannot be had.
  bool Allocate(size_t n, bool zeroed = false) {
    Reset();
    p_ = static_cast<unsigned char*>(zeroed ? TEMLO_ALLOC_ZEROED(n) : TEMLO_ALLOC(n));
    return p_ != nullptr;
  }
  unsigned char* get() const { return p_; }
  // Frees this block and takes over the other's.
  void Take(EngineBlock& other) {
    Reset();
    p_ = other.Release();
  }
  unsigned char* Release() {
    unsigned char* p = p_;
    p_ = nullptr;
    return p;
  }
  void Reset() {
    if (p_) TEMLO_FREE(p_);
    p_ = nullptr;
  }

 private:
  unsigned char* p_ = nullptr;
};

}  // namespace temlo
