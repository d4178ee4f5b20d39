// DecompressBlock: literal runs sixteen (or eight) bytes at a time up to the next key code,
// matches in 16- or 8-byte steps from at least that far back, short distances widened to a whole
// number of periods first; every read and write checked against the block and the output.
#include "engine/file/decompress.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Masks of the 1, 2 or 3 distance bytes of a match.
constexpr uint64_t kDistanceMasks[4] = {0, 0xFF, 0xFFFF, 0xFFFFFF};

#if !defined(__SSE2__)
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Index of the first byte of the little-endian word `w` that equals `byte`, or 8 (the literal
// copy without SSE2).
inline unsigned FirstByteEqual(uint64_t w, unsigned char byte) {
  uint64_t x = w ^ (kOnes * byte);
  uint64_t zero = (x - kOnes) & ~x & kHighs;  // the lowest flag is always a true zero byte
  return zero ? static_cast<unsigned>(__builtin_ctzll(zero)) >> 3 : 8;
}
#endif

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
      // A run of literals, copied a word at a time up to the next key code; the bytes copied
      // past it are overwritten by what follows.
#if defined(__SSE2__)
      const __m128i keys = _mm_set1_epi8(static_cast<char>(key));
      while (in_end - in >= 16 && out_end - out >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, keys)));
        unsigned n = hits ? static_cast<unsigned>(__builtin_ctz(hits)) : 16;
        in += n;
        out += n;
        if (hits) break;
      }
#else
      while (in_end - in >= 8 && out_end - out >= 8) {
        uint64_t w = Load64(in);
        std::memcpy(out, &w, 8);
        unsigned n = FirstByteEqual(w, key);
        in += n;
        out += n;
        if (n < 8) break;
      }
#endif
      while (in < in_end && *in != key) {  // near the ends of input and output
        if (out == out_end) return -1;
        *out++ = *in++;
      }
      if (in == in_end) break;
    }

    if (++in == in_end) return -1;
    unsigned m = *in++;
    if (m == key) {  // an escaped key code
      if (out == out_end) return -1;
      *out++ = key;
      continue;
    }
    m -= m > key ? 1 : 0;  // match codes skip the value of the key code
    size_t length;
    size_t distance;
    const unsigned has_extension = (m >> 2) & 1;
    const unsigned distance_bytes = (m & 3) + 1;
    if (distance_bytes != 4 && in_end - in >= 8) {
      // Enough input for one word: extension and distance without a branch on their sizes.
      uint64_t w = Load64(in);
      length = (m >> 3) + ((w & 0xFF) << 5 & (0 - static_cast<uint64_t>(has_extension)));
      w >>= 8 * has_extension;
      distance = (w & kDistanceMasks[distance_bytes]) + 1;
      in += has_extension + distance_bytes;
    } else {
      length = m >> 3;
      if (has_extension) {
        if (in == in_end) return -1;
        length |= static_cast<size_t>(*in++) << 5;
      }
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
    }
    length += kMinMatchLength;
    previous_distance = distance;
    if (distance > static_cast<size_t>(out - out_begin) ||
        length > static_cast<size_t>(out_end - out))
      return -1;

    const unsigned char* src = out - distance;
    unsigned char* const match_end = out + length;
    const size_t room = static_cast<size_t>(out_end - out);
    if (distance >= 16 && room >= length + 32) {
      // Two 16-byte steps cover most matches without a loop; each step reads bytes that are
      // already final.
      std::memcpy(out, src, 16);
      std::memcpy(out + 16, src + 16, 16);
      for (out += 32, src += 32; out < match_end; out += 16, src += 16) std::memcpy(out, src, 16);
    } else if (distance >= 8 && room >= length + 8) {
      do {
        std::memcpy(out, src, 8);
        out += 8;
        src += 8;
      } while (out < match_end);
    } else if (distance == 1) {
      std::memset(out, *src, length);
    } else if (room >= length + 16) {
      // The last `distance` bytes repeat. Write them byte after byte up to a whole number of
      // periods of at least 16 bytes, then go on in 16-byte steps from that far back.
      size_t period = distance * ((16 + distance - 1) / distance);
      size_t head = std::min(period, length);
      for (size_t i = 0; i < head; ++i) out[i] = src[i];
      for (out += head; out < match_end; out += 16) std::memcpy(out, out - period, 16);
    } else {
      for (size_t i = 0; i < length; ++i) out[i] = src[i];
    }
    out = match_end;
  }
  return out == out_end ? static_cast<int64_t>(out_size) : -1;
}

}  // namespace temlo
