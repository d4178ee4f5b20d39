// Reading and writing one pixel value: a little-endian unsigned integer of 1 to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace temlo {

inline uint32_t ReadPixelValue(const unsigned char* p, int pixel_bytes) {
  switch (pixel_bytes) {
    case 1:
      return p[0];
    case 2:
      return static_cast<uint32_t>(p[0] | p[1] << 8);
    case 3:
      return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    default: {
      uint32_t v;
      std::memcpy(&v, p, 4);  // the engine runs on little-endian machines
      return v;
    }
  }
}

inline void WritePixelValue(unsigned char* p, int pixel_bytes, uint32_t v) {
  switch (pixel_bytes) {
    case 1:
      p[0] = static_cast<unsigned char>(v);
      break;
    case 2:
      p[0] = static_cast<unsigned char>(v);
      p[1] = static_cast<unsigned char>(v >> 8);
      break;
    case 3:
      p[0] = static_cast<unsigned char>(v);
      p[1] = static_cast<unsigned char>(v >> 8);
      p[2] = static_cast<unsigned char>(v >> 16);
      break;
    default:
      std::memcpy(p, &v, 4);
      break;
  }
}

// The palette entry as a 32-bit value: fourth byte << 24 | red << 16 | green << 8 | blue.
template <typename Entry>
inline uint32_t PaletteValue(const Entry& e) {
  return static_cast<uint32_t>(e.extra) << 24 | static_cast<uint32_t>(e.red) << 16 |
         static_cast<uint32_t>(e.green) << 8 | e.blue;
}

// The same with the pixel size known at compile time, for the inner loops.
template <int N>
inline uint32_t LoadPixel(const unsigned char* p) {
  if constexpr (N == 1) return p[0];
  if constexpr (N == 2) return static_cast<uint32_t>(p[0] | p[1] << 8);
  if constexpr (N == 3) return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
  if constexpr (N == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

template <int N>
inline void StorePixel(unsigned char* p, uint32_t v) {
  if constexpr (N == 4) {
    std::memcpy(p, &v, 4);
  } else if constexpr (N == 2) {
    uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(p, &h, 2);
  } else {
    p[0] = static_cast<unsigned char>(v);
    if constexpr (N == 3) {
      p[1] = static_cast<unsigned char>(v >> 8);
      p[2] = static_cast<unsigned char>(v >> 16);
    }
  }
}

}  // namespace temlo
