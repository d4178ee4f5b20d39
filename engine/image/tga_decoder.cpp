// TGA decoder: true-color (type 2) and color-mapped (type 1) images, plain or run-length coded
// (types 10 and 9), of 16 (X1R5G5B5), 24 or 32 (ARGB) bits per pixel, up to 8192 x 8192.
//
// The file is hostile: color-map entries beyond the 256-entry table are dropped, run-length
// packets that run past the last pixel are cut short there, and pixel data that ends before the
// last pixel makes the file refused.
#include <algorithm>
#include <cstring>

#include "engine/image/decoder_util.h"
#include "engine/image/image_decode.h"

namespace temlo {
namespace {

constexpr int kHeaderSize = 18;
constexpr int kFooterSize = 26;
constexpr int kMaxTgaDimension = 8192;

struct TgaHeader {
  int id_length, map_type, type;
  int map_first, map_length, map_entry_bits;
  int x_origin, y_origin, width, height, pixel_bits, descriptor;
};

TgaHeader ParseHeader(const unsigned char* p) {
  return TgaHeader{p[0],       p[1],       p[2],       Le16(p + 3), Le16(p + 5), p[7],
                   Le16(p + 8), Le16(p + 10), Le16(p + 12), Le16(p + 14), p[16], p[17]};
}

// A footer is there when the last 26 bytes name the format and give no extension area.
bool HasFooter(DataStream* s, int64_t size) {
  if (size < kHeaderSize + kFooterSize) return false;
  unsigned char f[kFooterSize];
  if (!SeekTo(s, size - kFooterSize) || !ReadExact(s, f, sizeof f)) return false;
  return std::memcmp(f + 8, "TRUEVISION-XFILE", 16) == 0 && Le32(f) == 0;
}

// Run-length packets into `count` values of `bytes` each; false when the data ends first.
bool DecodeRunLength(const unsigned char* data, size_t size, unsigned char* out, size_t count,
                     int bytes) {
  size_t i = 0, done = 0;
  while (done < count) {
    if (i >= size) return false;
    const unsigned h = data[i++];
    const size_t n = std::min<size_t>((h & 0x7F) + 1, count - done);
    if (h & 0x80) {
      if (size - i < static_cast<size_t>(bytes)) return false;
      for (size_t k = 0; k < n; ++k) std::memcpy(out + (done + k) * bytes, data + i, bytes);
      i += bytes;
    } else {
      const size_t run = n * bytes;
      if (size - i < run) return false;
      std::memcpy(out + done * bytes, data + i, run);
      // A raw packet cut short at the last pixel still holds all its values.
      i += ((h & 0x7F) + 1) * static_cast<size_t>(bytes);
    }
    done += n;
  }
  return true;
}

}  // namespace

int DecodeTga(DataStream* s, StandardImage* image) {
  int64_t size;
  if (!StreamSize(s, &size)) return -1;
  const bool footer = HasFooter(s, size);
  unsigned char raw[kHeaderSize];
  if (!SeekTo(s, 0) || !ReadExact(s, raw, sizeof raw)) return -1;
  const TgaHeader h = ParseHeader(raw);

  if ((h.type >= 4 && h.type <= 8) || h.type > 11 || h.type == 0 || h.type == 3 || h.type == 11)
    return -1;
  if (h.x_origin != 0 || h.y_origin != 0) return -1;
  if (h.width > kMaxTgaDimension || h.height > kMaxTgaDimension || !DimensionsOk(h.width, h.height))
    return -1;
  const bool mapped = h.type == 1 || h.type == 9;
  const int pixel_bits = mapped ? h.map_entry_bits : h.pixel_bits;
  if (pixel_bits != 16 && pixel_bits != 24 && pixel_bits != 32) return -1;
  // Color-mapped pixels are read as one index byte each.
  if (mapped && h.pixel_bits != 8) return -1;
  const int bytes = pixel_bits / 8;
  const int stored_bytes = mapped ? 1 : bytes;
  int64_t position = kHeaderSize + h.id_length;

  // The color map: 256 entries, cleared, filled from the first entry index on. A true-color
  // image may carry one too; its bytes are stepped over.
  unsigned char table[256 * 4] = {};
  if (h.map_type == 1) {
    const int entry_bytes = (h.map_entry_bits + 7) / 8;
    const int64_t map_bytes = int64_t{h.map_length} * entry_bytes;
    if (mapped) {
      EngineBlock map;
      if (!map.Allocate(static_cast<size_t>(map_bytes)) || !SeekTo(s, position) ||
          !ReadExact(s, map.get(), static_cast<size_t>(map_bytes)))
        return -1;
      for (int i = 0; i < h.map_length && h.map_first + i < 256; ++i)
        std::memcpy(table + (h.map_first + i) * bytes, map.get() + i * bytes, bytes);
    }
    position += map_bytes;
  }
  if (!SeekTo(s, position)) return -1;

  const size_t count = static_cast<size_t>(h.width) * h.height;
  size_t stored_size, out_size;
  if (!ImageBytes(count, stored_bytes, 1, &stored_size) || !ImageBytes(count, bytes, 1, &out_size))
    return -1;
  EngineBlock stored;
  if (!stored.Allocate(stored_size)) return -1;
  if (h.type == 9 || h.type == 10) {
    const int64_t end = size - (footer ? kFooterSize : 0);
    if (end < position) return -1;
    const size_t data_size = static_cast<size_t>(end - position);
    EngineBlock data;
    if (!data.Allocate(data_size) || !ReadExact(s, data.get(), data_size) ||
        !DecodeRunLength(data.get(), data_size, stored.get(), count, stored_bytes))
      return -1;
  } else if (!ReadExact(s, stored.get(), stored_size)) {
    return -1;
  }

  // Color-mapped: each index becomes its table entry.
  EngineBlock pixels;
  if (mapped) {
    if (!pixels.Allocate(out_size)) return -1;
    for (size_t i = 0; i < count; ++i)
      std::memcpy(pixels.get() + i * bytes, table + stored.get()[i] * bytes, bytes);
    stored.Reset();
  } else {
    pixels.Take(stored);
  }

  // Reorder into top row first, left to right.
  const bool top_first = h.descriptor & 0x20;
  const bool right_to_left = h.descriptor & 0x10;
  const size_t pitch = static_cast<size_t>(h.width) * bytes;
  if (!top_first || right_to_left) {
    EngineBlock ordered;
    if (!ordered.Allocate(out_size)) return -1;
    for (int y = 0; y < h.height; ++y) {
      const unsigned char* src = pixels.get() + y * pitch;
      unsigned char* dst = ordered.get() + (top_first ? y : h.height - 1 - y) * pitch;
      if (!right_to_left) {
        std::memcpy(dst, src, pitch);
        continue;
      }
      for (int x = 0; x < h.width; ++x)
        std::memcpy(dst + (h.width - 1 - x) * bytes, src + x * bytes, bytes);
    }
    pixels.Take(ordered);
  }

  if (bytes == 2) {
    MakeColorFormat(&image->format, 16, 0x7C00, 0x3E0, 0x1F, 0);
  } else if (bytes == 3) {
    MakeRGB24Format(&image->format);
  } else {
    MakeARGB8Format(&image->format);
  }
  image->width = h.width;
  image->height = h.height;
  image->pitch = static_cast<int>(pitch);
  image->pixels = pixels.Release();
  return 0;
}

}  // namespace temlo
