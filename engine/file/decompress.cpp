// DecompressBlock: literals eight at a time while no key code is among them, matches in 16- or
// 8-byte steps when they do not overlap within a step; every read and write checked against the
// block and the output.
#include "engine/file/decompress.h"

#include <cstring>

namespace temlo {
namespace {

inline uint32_t Load32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Index of the first byte of the little-endian word `w` that equals `byte`, or 8.
inline unsigned FirstByteEqual(uint64_t w, unsigned char byte) {
  uint64_t x = w ^ (kOnes * byte);
  uint64_t zero = (x - kOnes) & ~x & kHighs;  // the lowest flag is always a true zero byte
  return zero ? static_cast<unsigned>(__builtin_ctzll(zero)) >> 3 : 8;
}

}  // namespace

int64_t DecompressBlock(const void* block, size_t block_size, void* destination,
                        size_t destination_size) {
  if (!block || block_size < kBlockHeaderSize) return -1;
  const unsigned char* b = static_cast<const unsigned char*>(block);
  uint32_t out_size = Load32(b);
  uint32_t total = Load32(b + 4);
  const unsigned char key = b[8];
  if (!destination) return out_size;
  if (total < kBlockHeaderSize || total > block_size || out_size > destination_size) return -1;

  const unsigned char* in = b + kBlockHeaderSize;
  const unsigned char* const in_end = b + total;
  unsigned char* const out_begin = static_cast<unsigned char*>(destination);
  unsigned char* out = out_begin;
  unsigned char* const out_end = out_begin + out_size;
  size_t previous_distance = 0;  // none yet in this block

  while (in < in_end) {
    if (*in != key) {
      if (in_end - in >= 8 && out_end - out >= 8) {
        uint64_t w = Load64(in);
        unsigned n = FirstByteEqual(w, key);  // at least 1: *in is no key code
        std::memcpy(out, &w, 8);              // bytes past n are overwritten later
        out += n;
        in += n;
        continue;
      }
      if (out == out_end) return -1;
      *out++ = *in++;
      continue;
    }

    if (++in == in_end) return -1;
    unsigned m = *in++;
    if (m == key) {  // an escaped key code
      if (out == out_end) return -1;
      *out++ = key;
      continue;
    }
    if (m > key) --m;  // match codes skip the value of the key code
    size_t length = m >> 3;
    if (m & 4) {
      if (in == in_end) return -1;
      length |= static_cast<size_t>(*in++) << 5;
    }
    length += kMinMatchLength;
    size_t distance;
    unsigned distance_bytes = (m & 3) + 1;
    if (distance_bytes == 4) {
      if (previous_distance == 0) return -1;
      distance = previous_distance;
    } else {
      if (static_cast<size_t>(in_end - in) < distance_bytes) return -1;
      uint32_t value = in[0];
      if (distance_bytes > 1) value |= in[1] << 8;
      if (distance_bytes > 2) value |= in[2] << 16;
      in += distance_bytes;
      distance = static_cast<size_t>(value) + 1;
    }
    previous_distance = distance;
    if (distance > static_cast<size_t>(out - out_begin) ||
        length > static_cast<size_t>(out_end - out))
      return -1;

    const unsigned char* src = out - distance;
    unsigned char* const match_end = out + length;
    if (distance >= 16 && static_cast<size_t>(out_end - out) >= length + 16) {
      do {  // each 16-byte step reads bytes that are already final
        std::memcpy(out, src, 16);
        out += 16;
        src += 16;
      } while (out < match_end);
    } else if (distance >= 8 && static_cast<size_t>(out_end - out) >= length + 8) {
      do {
        std::memcpy(out, src, 8);
        out += 8;
        src += 8;
      } while (out < match_end);
    } else if (distance == 1) {
      std::memset(out, *src, length);
    } else {
      for (size_t i = 0; i < length; ++i) out[i] = src[i];
    }
    out = match_end;
  }
  return out == out_end ? static_cast<int64_t>(out_size) : -1;
}

}  // namespace temlo
