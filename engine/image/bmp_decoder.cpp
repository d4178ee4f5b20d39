// BMP decoder.
//
// Information headers of 40 bytes and longer, and the 12-byte header of the oldest layout (with
// 3-byte color entries); headers of any other size are not taken.
//
// Kept as stored: 8-bit and 24-bit files (rows reordered to top first). Expanded to one byte per
// pixel with their palette: 4-bit files and run-length coded 8-bit and 4-bit files. Converted to
// 24-bit blue-green-red: 1-bit, 16-bit and 32-bit files (through their channel masks, or 5-5-5
// and 8-8-8 without masks). Run-length data that would write beyond a row or below the last row
// is cut short there; plain pixel data shorter than its rows is refused.
#include <algorithm>
#include <cstring>

#include "engine/core/log.h"
#include "engine/image/decoder_util.h"
#include "engine/image/image_decode.h"

namespace temlo {
namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kCoreHeaderSize = 12;

struct BmpHeader {
  int width, height;        // height is the absolute value
  bool bottom_up;
  int bit_count;
  uint32_t compression;     // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
  int64_t data_offset;
  int64_t stride;           // bytes per stored row
  uint32_t masks[3];        // red, green, blue, for 16- and 32-bit files
  PaletteEntry palette[256];
};

// Output row of `row` in file order.
int ImageRow(const BmpHeader& h, int row) { return h.bottom_up ? h.height - 1 - row : row; }

void MakePalettedImage(const BmpHeader& h, unsigned char* pixels, int pitch, StandardImage* image) {
  MakePaletteFormat(&image->format);
  std::memcpy(image->format.palette, h.palette, sizeof h.palette);
  image->width = h.width;
  image->height = h.height;
  image->pitch = pitch;
  image->pixels = pixels;
}

// Run-length data, 8-bit (nibbles = false) or 4-bit, into rows of one byte per pixel.
void DecodeRunLength(const BmpHeader& h, const unsigned char* data, size_t size, bool nibbles,
                     unsigned char* out, int pitch) {
  int x = 0, row = 0;
  auto put = [&](unsigned char value) {
    if (x < h.width) out[static_cast<size_t>(ImageRow(h, row)) * pitch + x] = value;
    if (x < h.width) ++x;
  };
  size_t i = 0;
  while (i + 2 <= size && row < h.height) {
    const unsigned count = data[i], code = data[i + 1];
    i += 2;
    if (count > 0) {
      for (unsigned k = 0; k < count && x < h.width; ++k)
        put(nibbles ? static_cast<unsigned char>(k % 2 ? code & 15 : code >> 4)
                    : static_cast<unsigned char>(code));
    } else if (code == 0) {  // end of row
      x = 0;
      ++row;
    } else if (code == 1) {  // end of image
      break;
    } else if (code == 2) {  // move right and down
      if (i + 2 > size) break;
      x = std::min(x + data[i], h.width);
      row += data[i + 1];
      i += 2;
    } else {  // `code` literal pixels, padded to an even number of bytes
      const size_t bytes = nibbles ? (code + 1) / 2 : code;
      const size_t have = std::min(bytes, size - i);
      for (unsigned k = 0; k < code && x < h.width; ++k) {
        if ((nibbles ? k / 2 : k) >= have) break;
        const unsigned char b = data[i + (nibbles ? k / 2 : k)];
        put(nibbles ? static_cast<unsigned char>(k % 2 ? b & 15 : b >> 4) : b);
      }
      i += bytes + (bytes & 1);
    }
  }
}

// Widens a raw channel of `width` bits to 8 bits (exactly: v * 255 / (2^width - 1)).
struct MaskChannel {
  uint32_t mask;
  int shift, width;
  explicit MaskChannel(uint32_t m) : mask(m), shift(0), width(0) {
    if (!m) return;
    while (!(m >> shift & 1)) ++shift;
    while (shift + width < 32 && (m >> (shift + width) & 1)) ++width;
  }
  unsigned char Get(uint32_t v) const {
    if (!width) return 0;
    const uint64_t max = (uint64_t{1} << width) - 1;
    return static_cast<unsigned char>(((v & mask) >> shift) * 255 / max);
  }
};

// 1-, 16- and 32-bit rows into 24-bit blue-green-red, top row first.
void ConvertTo24(const BmpHeader& h, const unsigned char* data, unsigned char* out, int pitch) {
  uint32_t masks[3] = {0x7C00, 0x3E0, 0x1F};
  if (h.bit_count == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (h.compression == 3) std::memcpy(masks, h.masks, sizeof masks);
  const MaskChannel r(masks[0]), g(masks[1]), b(masks[2]);
  for (int row = 0; row < h.height; ++row) {
    const unsigned char* s = data + row * h.stride;
    unsigned char* d = out + static_cast<size_t>(ImageRow(h, row)) * pitch;
    for (int x = 0; x < h.width; ++x, d += 3) {
      if (h.bit_count == 1) {
        const PaletteEntry& e = h.palette[s[x / 8] >> (7 - x % 8) & 1];
        d[0] = e.blue, d[1] = e.green, d[2] = e.red;
        continue;
      }
      const uint32_t v = h.bit_count == 16 ? Le16(s + x * 2) : Le32(s + x * 4);
      d[0] = b.Get(v), d[1] = g.Get(v), d[2] = r.Get(v);
    }
  }
}

// Reads the headers, the color table and the masks; false when this is not a BMP file this
// decoder can take.
bool ReadHeader(DataStream* s, int64_t size, BmpHeader* h) {
  unsigned char fh[kFileHeaderSize];
  if (!ReadExact(s, fh, sizeof fh) || fh[0] != 'B' || fh[1] != 'M') return false;
  unsigned char ih[kInfoHeaderSize + 4];
  if (!ReadExact(s, ih, 4)) return false;
  const uint32_t header_size = Le32(ih);
  int32_t width, height;
  uint32_t colors_used = 0;
  const bool core = header_size == kCoreHeaderSize;
  if (core) {
    // The oldest layout: 16-bit unsigned width and height (rows always stored bottom row first),
    // planes, bit count; no compression, and color entries of three bytes.
    if (!ReadExact(s, ih + 4, kCoreHeaderSize - 4)) return false;
    width = Le16(ih + 4);
    height = Le16(ih + 6);
    h->bit_count = Le16(ih + 10);
    h->compression = 0;
    if (h->bit_count != 1 && h->bit_count != 4 && h->bit_count != 8 && h->bit_count != 24)
      return false;
  } else {
    // The 40-byte header, or a later one that extends it. Any other size is a layout this decoder
    // does not know.
    if (header_size < kInfoHeaderSize || header_size > size) return false;
    if (!ReadExact(s, ih + 4, kInfoHeaderSize)) return false;
    width = static_cast<int32_t>(Le32(ih + 4));
    height = static_cast<int32_t>(Le32(ih + 8));
    h->bit_count = Le16(ih + 14);
    h->compression = Le32(ih + 16);
    colors_used = Le32(ih + 32);
  }
  if (height == INT32_MIN || !DimensionsOk(width, height < 0 ? -int64_t{height} : height))
    return false;
  h->width = width;
  h->height = height < 0 ? -height : height;
  h->bottom_up = height > 0;
  h->data_offset = Le32(fh + 10);
  h->stride = (int64_t{h->bit_count} * width + 31) / 32 * 4;

  std::memset(h->palette, 0, sizeof h->palette);
  if (h->bit_count <= 8) {
    // The color table follows the information header, whatever its size; entries the file
    // does not give stay 0, and the fourth byte of each is 0.
    const int64_t table = kFileHeaderSize + int64_t{header_size};
    int64_t entries = int64_t{1} << h->bit_count;
    if (colors_used > 0 && colors_used < entries) entries = colors_used;
    if (!SeekTo(s, table)) return false;
    if (core) {
      // The 12-byte layout has no count of colors used; a table shorter than the bit count allows
      // ends where the pixels begin.
      if (h->data_offset >= table) entries = std::min(entries, (h->data_offset - table) / 3);
      unsigned char rgb[256 * 3];
      const size_t got = s->ops.read(rgb, 3, static_cast<size_t>(entries), s->data);
      for (size_t i = 0; i < got && i < 256; ++i)
        h->palette[i] = PaletteEntry{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0};
    } else {
      s->ops.read(h->palette, 4, static_cast<size_t>(entries), s->data);
    }
    for (PaletteEntry& e : h->palette) e.extra = 0;
  }
  // Channel masks follow the 40-byte header (or sit inside a longer one) only with bit fields;
  // other 16- and 32-bit files use the fixed 5-5-5 and 8-8-8 layouts.
  if (h->compression == 3) {
    unsigned char m[12];
    if (!SeekTo(s, kFileHeaderSize + kInfoHeaderSize) || !ReadExact(s, m, sizeof m)) return false;
    for (int i = 0; i < 3; ++i) h->masks[i] = Le32(m + 4 * i);
  }
  return h->data_offset <= size;
}

}  // namespace

int DecodeBmp(DataStream* s, StandardImage* image) {
  int64_t size;
  if (!StreamSize(s, &size)) return -1;
  BmpHeader h;
  if (!ReadHeader(s, size, &h)) return -1;
  const int bits = h.bit_count;
  const uint32_t c = h.compression;
  const bool run_length = (c == 1 && bits == 8) || (c == 2 && bits == 4);
  const bool kept = c == 0 && (bits == 4 || bits == 8 || bits == 24);
  const bool converted = (c == 0 && (bits == 1 || bits == 16 || bits == 32)) ||
                         (c == 3 && (bits == 16 || bits == 32));
  if (!run_length && !kept && !converted) return LogWrite("ＤＩＢの作成に失敗しました3\n");
  if (!SeekTo(s, h.data_offset)) return -1;
  const int64_t available = size - h.data_offset;

  EngineBlock out;
  if (run_length) {
    const int pitch = (h.width + 3) & ~3;
    size_t out_bytes;
    if (!ImageBytes(pitch, h.height, 1, &out_bytes) || !out.Allocate(out_bytes, true)) return -1;
    EngineBlock data;
    if (!data.Allocate(static_cast<size_t>(available)) ||
        !ReadExact(s, data.get(), static_cast<size_t>(available)))
      return -1;
    DecodeRunLength(h, data.get(), static_cast<size_t>(available), c == 2, out.get(), pitch);
    MakePalettedImage(h, out.Release(), pitch, image);
    return 0;
  }

  // Plain rows: all of them must be in the file.
  size_t data_bytes;
  if (!ImageBytes(h.stride, h.height, 1, &data_bytes) || static_cast<int64_t>(data_bytes) > available)
    return -1;

  if (kept && bits != 4) {
    if (!out.Allocate(data_bytes) || !ReadExact(s, out.get(), data_bytes)) return -1;
    if (h.bottom_up) {
      for (int top = 0, bottom = h.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(out.get() + top * h.stride, out.get() + (top + 1) * h.stride,
                         out.get() + bottom * h.stride);
    }
    if (bits == 8) {
      MakePalettedImage(h, out.Release(), static_cast<int>(h.stride), image);
    } else {
      MakeRGB24Format(&image->format);
      image->width = h.width;
      image->height = h.height;
      image->pitch = static_cast<int>(h.stride);
      image->pixels = out.Release();
    }
    return 0;
  }

  EngineBlock data;
  if (!data.Allocate(data_bytes) || !ReadExact(s, data.get(), data_bytes)) return -1;
  if (bits == 4) {
    const int pitch = (h.width + 3) & ~3;
    size_t out_bytes;
    if (!ImageBytes(pitch, h.height, 1, &out_bytes) || !out.Allocate(out_bytes, true)) return -1;
    for (int row = 0; row < h.height; ++row) {
      const unsigned char* src = data.get() + row * h.stride;
      unsigned char* dst = out.get() + static_cast<size_t>(ImageRow(h, row)) * pitch;
      for (int x = 0; x < h.width; ++x) dst[x] = x % 2 ? src[x / 2] & 15 : src[x / 2] >> 4;
    }
    MakePalettedImage(h, out.Release(), pitch, image);
    return 0;
  }

  const int64_t pitch = (int64_t{h.width} * 3 + 3) / 4 * 4;
  size_t out_bytes;
  if (!ImageBytes(pitch, h.height, 1, &out_bytes) || !out.Allocate(out_bytes, true))
    return LogWrite("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
  ConvertTo24(h, data.get(), out.get(), static_cast<int>(pitch));
  MakeRGB24Format(&image->format);
  image->width = h.width;
  image->height = h.height;
  image->pitch = static_cast<int>(pitch);
  image->pixels = out.Release();
  return 0;
}

}  // namespace temlo
