// MPEG audio files for the converter: the file is read into memory whole, scanned frame by frame
// (ID3v2 tag skipped, a trailing ID3v1 tag excluded) and decoded through a codec stream from a
// Layer-3 format record built from the first frame.
#include <climits>

#include "engine/core/alloc.h"
#include "engine/sound/codec.h"
#include "engine/sound/converter_base.h"
#include "engine/sound/converter_kinds.h"
#include "engine/sound/mpeg_frames.h"

namespace temlo {

int OpenMpegAudio(SoundConverter* c) {
  const DataStream& s = c->stream;
  int64_t length = StreamLength(s);
  if (length <= 4 || length > INT_MAX) return -1;
  int size = static_cast<int>(length);
  auto* image = static_cast<uint8_t*>(TEMLO_ALLOC(size));
  if (!image) return -1;
  MpegScan scan;
  if (s.ops.seek(s.data, 0, 0) != 0 || StreamRead(s, image, size) != size ||
      ScanMpegFrames({image, static_cast<size_t>(size)}, &scan) != 0) {
    TEMLO_FREE(image);
    return -1;
  }
  const MpegFrameHeader& h = scan.first;
  // The PCM size of the whole sound must be countable in an int.
  if (scan.total_samples * h.channels * 2 > INT_MAX) {
    TEMLO_FREE(image);
    return -1;
  }
  // The MPEG Layer-3 record: the 18-byte head, then id, flags (the first frame's padding bit),
  // block size (the first frame's length), frames per block and codec delay.
  auto* record = static_cast<uint8_t*>(TEMLO_ALLOC_ZEROED(kMpegLayer3FormatSize));
  if (!record) {
    TEMLO_FREE(image);
    return -1;
  }
  PcmFormat head{};
  head.format_tag = kFormatTagMpegLayer3;
  head.channels = static_cast<uint16_t>(h.channels);
  head.samples_per_sec = static_cast<uint32_t>(h.sample_rate);
  head.avg_bytes_per_sec = static_cast<uint32_t>(h.bitrate_kbps * 1000 / 8);
  head.block_align = 1;
  head.bits_per_sample = 0;
  head.extra_size = 12;
  PcmFormatToBytes(head, record);
  WriteLe16(record + 18, 1);
  WriteLe32(record + 20, static_cast<uint32_t>(h.padding));
  WriteLe16(record + 24, static_cast<uint16_t>(h.frame_length));
  WriteLe16(record + 26, 1);
  WriteLe16(record + 28, 700);

  c->data_start = scan.first_frame;
  c->data_size = scan.data_end - scan.first_frame;
  if (StartCodecKind(c, record, kMpegLayer3FormatSize, image, image + scan.first_frame,
                     c->data_size) != 0) {
    return -1;
  }
  c->total_samples = static_cast<int>(scan.total_samples);
  return 0;
}

}  // namespace temlo
