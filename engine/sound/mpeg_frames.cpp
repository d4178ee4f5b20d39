// MPEG audio frame headers, ID3 tags and the frame scan.
#include "engine/sound/mpeg_frames.h"

#include <algorithm>
#include <cstring>

namespace temlo {
namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer - 1][bitrate index]; index 0 is free format, 15 refused.
constexpr int16_t kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
// Indexed by [MPEG-1 ? 0 : 1][sampling index]; index 3 is refused before this table is read.
constexpr int kRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

}  // namespace

// Reads exactly four bytes from the header pointer, so the caller must have four bytes there. For
// MPEG-1 Layer III at 128 kbit/s, 44100 Hz and no padding, the length is 144 * 128000 / 44100 =
// 417 bytes after truncation.
int ParseMpegFrameHeader(const uint8_t* h, MpegFrameHeader* out) {
  if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) return kMpegNotAHeader;
  MpegFrameHeader f{};
  f.mpeg1 = (h[1] >> 3) & 1;
  // Layer bits 3, 2 and 1 give Layers I, II and III; 0 is reserved.
  int layer_bits = (h[1] >> 1) & 3;
  if (layer_bits == 0) return kMpegHeaderRefused;
  f.layer = 4 - layer_bits;
  int bitrate_index = h[2] >> 4;
  if (bitrate_index == 15) return kMpegHeaderRefused;
  int rate_index = (h[2] >> 2) & 3;
  if (rate_index == 3) return kMpegHeaderRefused;
  int v = f.mpeg1 ? 0 : 1;
  f.bitrate_kbps = kBitrates[v][f.layer - 1][bitrate_index];
  f.sample_rate = kRates[v][rate_index];
  f.padding = (h[2] >> 1) & 1;
  f.channels = (h[3] >> 6) == 3 ? 1 : 2;
  unsigned bitrate = static_cast<unsigned>(f.bitrate_kbps) * 1000;
  unsigned rate = static_cast<unsigned>(f.sample_rate);
  unsigned pad = static_cast<unsigned>(f.padding);
  if (f.layer == 1) {
    f.frame_length = static_cast<int>((12 * bitrate / rate + pad) * 4);
    f.samples_per_frame = 384;
  } else if (f.layer == 2 || f.mpeg1) {
    f.frame_length = static_cast<int>(144 * bitrate / rate + pad);
    f.samples_per_frame = 1152;
  } else {
    // MPEG-2 Layer III has half the samples and half the factor: at 64 kbit/s and 22050 Hz, 72 *
    // 64000 / 22050 truncates to 208.
    f.frame_length = static_cast<int>(72 * bitrate / rate + pad);
    f.samples_per_frame = 576;
  }
  *out = f;
  // The header is still written for a free-format frame, with bitrate 0 and a length of only the
  // padding.
  return bitrate_index == 0 ? kMpegHeaderFreeFormat : 0;
}

int64_t Id3v2TagSize(std::span<const uint8_t> image) {
  if (image.size() < 3 || image[0] != 'I' || image[1] != 'D' || image[2] != '3') return 0;
  if (image.size() < 10) return static_cast<int64_t>(image.size());  // a cut tag: nothing after it
  int version = image[3];
  int flags = image[5];
  int64_t size = 0;
  // Each size byte carries 7 bits with the top bit dropped: bytes 00 00 02 01 give 2 << 7 | 1 =
  // 257, so the skip is 267.
  for (int i = 6; i < 10; ++i) size = (size << 7) | (image[i] & 0x7F);
  int64_t skip = size + 10;
  if (version == 4 && (flags & 0x10)) skip += 10;
  return skip;
}

int Id3v1TagSize(std::span<const uint8_t> image) {
  // An image of exactly 128 bytes gives 0, so a lone tag is never cut from it.
  if (image.size() <= 128) return 0;
  const uint8_t* t = image.data() + image.size() - 128;
  return t[0] == 'T' && t[1] == 'A' && t[2] == 'G' ? 128 : 0;
}

int ScanMpegFrames(std::span<const uint8_t> image, MpegScan* out) {
  const int64_t size = static_cast<int64_t>(image.size());
  const int64_t limit = size - Id3v1TagSize(image);
  const uint8_t* p = image.data();
  int64_t pos = Id3v2TagSize(image);
  MpegScan scan{-1, -1, 0, {}};
  while (pos < size) {
    const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(p + pos, 0xFF, size - pos));
    if (!ff) break;
    int64_t at = ff - p;
    if (at + 1 >= size) break;
    if ((p[at + 1] & 0xF0) != 0xF0) {
      // The byte after 0xFF failed the nibble test, so it cannot be 0xFF itself and can be skipped
      // along with it.
      pos = at + 2;
      continue;
    }
    if (at + 4 > size) break;
    MpegFrameHeader h;
    int r = ParseMpegFrameHeader(p + at, &h);
    if (r == kMpegHeaderFreeFormat) {
      pos = at + 2;
      continue;
    }
    // A refused header ends the scan with failure even after good frames were found.
    if (r != 0) return -1;
    if (scan.first_frame < 0) {
      scan.first_frame = static_cast<int>(at);
      scan.first = h;
    }
    scan.total_samples += h.samples_per_frame;
    int64_t end = at + h.frame_length;
    // A frame running past the ID3v1 tag or the image end is clamped but still counted: a frame at
    // 1000 of length 417 with limit 1300 gives data_end 1300.
    if (end >= limit) {
      scan.data_end = static_cast<int>(std::min(end, limit));
      break;
    }
    scan.data_end = static_cast<int>(end);
    pos = end;
  }
  if (scan.first_frame < 0 || scan.data_end <= scan.first_frame) return -1;
  *out = scan;
  return 0;
}

}  // namespace temlo
