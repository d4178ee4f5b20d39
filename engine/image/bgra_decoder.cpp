// The engine's raw "BGRA" format: "BGRA", a u32 depth code (0x08080808: 8 bits per channel,
// 0x10101010: 16 bits per channel, little-endian), u32 width, u32 height, then the pixels from
// the top row, each blue, green, red, alpha. 16-bit channels keep their high byte.
#include <cstring>

#include "engine/image/decoder_util.h"
#include "engine/image/image_decode.h"

namespace temlo {

int DecodeBgra(DataStream* s, StandardImage* image) {
  unsigned char header[16];
  if (!ReadExact(s, header, sizeof header) || std::memcmp(header, "BGRA", 4) != 0) return -1;
  const uint32_t depth = Le32(header + 4);
  if (depth != 0x08080808 && depth != 0x10101010) return -1;
  const uint32_t width = Le32(header + 8), height = Le32(header + 12);
  size_t bytes;
  if (!DimensionsOk(width, height) || !ImageBytes(width, height, 4, &bytes)) return -1;
  EngineBlock pixels;
  if (!pixels.Allocate(bytes)) return -1;
  if (depth == 0x08080808) {
    if (!ReadExact(s, pixels.get(), bytes)) return -1;
  } else {
    const size_t row_bytes = static_cast<size_t>(width) * 8;
    EngineBlock row;
    if (!row.Allocate(row_bytes)) return -1;
    for (uint32_t y = 0; y < height; ++y) {
      if (!ReadExact(s, row.get(), row_bytes)) return -1;
      unsigned char* out = pixels.get() + static_cast<size_t>(y) * width * 4;
      for (size_t i = 0; i < static_cast<size_t>(width) * 4; ++i) out[i] = row.get()[i * 2 + 1];
    }
  }
  MakeARGB8Format(&image->format);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pitch = static_cast<int>(width) * 4;
  image->pixels = pixels.Release();
  return 0;
}

}  // namespace temlo
