// MPEG audio streams as byte images: the 4-byte frame header (MPEG-1 and MPEG-2, Layers I to III),
// the ID3v2 tag in front and the ID3v1 tag behind, and the frame scan that finds the first frame,
// the end of the audio data and the total sample count.
#pragma once

#include <cstdint>
#include <span>

namespace temlo {

struct MpegFrameHeader {
  int mpeg1;              // 1 MPEG-1, 0 MPEG-2
  int layer;              // 1, 2 or 3
  int bitrate_kbps;
  int sample_rate;        // Hz
  int padding;            // 0 or 1
  int channels;           // 1 for single channel mode, else 2
  int frame_length;       // bytes, header included
  int samples_per_frame;  // 384, 1152 or 576
};

// Results of ParseMpegFrameHeader besides 0.
constexpr int kMpegHeaderRefused = -1;     // layer 0, bitrate index 15 or sampling index 3
constexpr int kMpegNotAHeader = -2;        // no frame sync (MPEG 2.5 streams never match)
constexpr int kMpegHeaderFreeFormat = -3;  // bitrate index 0: the frame length is not in the header

int ParseMpegFrameHeader(const uint8_t* header, MpegFrameHeader* out);

// Bytes taken by an ID3v2 tag at the start of the image (its header, its body and, for version 4
// with the footer flag, its footer), or 0 without one.
int64_t Id3v2TagSize(std::span<const uint8_t> image);
// 128 when the image ends in an ID3v1 "TAG" block, else 0.
int Id3v1TagSize(std::span<const uint8_t> image);

struct MpegScan {
  int first_frame;        // offset of the first frame
  int data_end;           // offset one past the audio data
  int64_t total_samples;  // the samples per frame of every frame found
  MpegFrameHeader first;  // the first frame's header
};

// Scans the image from behind its ID3v2 tag, frame by frame, up to its ID3v1 tag. A sync word
// whose header is refused fails the scan; a free-format header is passed over (its length is
// unknown, so it cannot be stepped over). 0, or -1 when the scan fails or finds no frame.
int ScanMpegFrames(std::span<const uint8_t> image, MpegScan* out);

}  // namespace temlo
