// MPEG audio (Layers I to III) into 16-bit PCM through libmpg123's feed interface.
//
// The codec walks the source chunk frame by frame with our own header parser and feeds libmpg123
// whole frames only, with read-ahead off, so every frame's samples come out as soon as it is fed
// and a chunk never leaves decoded samples behind inside the library. Gapless trimming is
// off and an encoder's info frame is decoded like any other frame, so a stream of n frames yields
// exactly n x samples-per-frame samples. Output is forced to the record's rate and channels (no
// resampling); frames of another rate or layer than the first are passed over as junk, and so are
// bytes that hold no frame header.
#include <mpg123.h>

#include <bit>
#include <climits>
#include <mutex>

#include "engine/sound/codec.h"
#include "engine/sound/tracked_object.h"
#include "engine/sound/mpeg_frames.h"

namespace temlo {
namespace {

class MpegCodec final : public CodecStream {
 public:
  MpegCodec(const SourceFormat& s, const PcmFormat& out)
      : rate_(static_cast<int>(s.rate)),
        out_frame_(out.block_align),
        source_avg_bytes_(s.avg_bytes_per_sec) {}
  ~MpegCodec() override {
    if (handle_) mpg123_delete(handle_);
  }

  int Start(int channels) {
    static std::once_flag init;
    std::call_once(init, [] { mpg123_init(); });
    int err = MPG123_OK;
    handle_ = mpg123_new(nullptr, &err);
    if (!handle_) return -1;
    // No gapless trimming: every flag not named here is off.
    long flags = MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME |
                 MPG123_NO_FRANKENSTEIN;
    if constexpr (std::endian::native == std::endian::big) flags |= MPG123_FORCE_ENDIAN;
    if (channels == 1) flags |= MPG123_MONO_MIX;
    if (mpg123_param(handle_, MPG123_FLAGS, flags, 0) != MPG123_OK) return -1;
    if (mpg123_format_none(handle_) != MPG123_OK) return -1;
    if (mpg123_format(handle_, rate_, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK) {
      return -1;
    }
    return mpg123_open_feed(handle_) == MPG123_OK ? 0 : -1;
  }

  int Convert(Chunk* c) override {
    int src = 0, dst = 0;
    // Whole frames that follow one another are fed as one run (fewer calls into the library);
    // a run ends at junk, at a frame cut off by the end of the chunk, or when its output would
    // not fit.
    int run = 0;      // bytes of whole frames from src not fed yet
    int run_out = 0;  // the output those frames make
    auto feed = [&] {
      if (run == 0 || failed_) return;
      if (mpg123_feed(handle_, c->source + src, static_cast<size_t>(run)) != MPG123_OK) {
        failed_ = true;
        return;
      }
      src += run;
      dst += Drain(c->destination + dst, c->destination_size - dst);
      run = run_out = 0;
    };
    while (!failed_) {
      int at = src + run;
      int left = c->source_size - at;
      if (left < 4) {
        feed();
        if (c->last && !failed_) src = c->source_size;  // a few stray bytes at the very end
        break;
      }
      MpegFrameHeader h;
      if (ParseMpegFrameHeader(c->source + at, &h) != 0 || h.sample_rate != rate_ ||
          (layer_ != 0 && h.layer != layer_)) {
        feed();
        if (!failed_) ++src;  // not a frame we can decode: junk
        continue;
      }
      if (h.frame_length > left) {
        feed();
        if (c->last && !failed_) src = c->source_size;  // a frame cut off by the end of the data
        break;
      }
      int out = h.samples_per_frame * out_frame_;
      if (c->destination_size - dst - run_out < out) {
        feed();
        break;
      }
      layer_ = h.layer;
      run += h.frame_length;
      run_out += out;
    }
    c->source_used = src;
    c->destination_used = dst;
    return failed_ && src == 0 && dst == 0 ? -1 : 0;
  }

  int64_t EstimateOutputSize(int64_t source_bytes) const override {
    // From the record's average rate, plus one frame; whole-sound conversion grows its buffer
    // when a variable-rate stream holds more than this.
    int64_t avg = source_avg_bytes_ ? source_avg_bytes_ : 1;
    int64_t samples = source_bytes * rate_ / avg + 1152;
    return std::min<int64_t>(samples * out_frame_, INT_MAX);
  }

 private:
  // Takes every sample the library holds (the frames just fed, which fit in room).
  int Drain(uint8_t* out, int room) {
    int got = 0;
    while (got < room) {
      size_t done = 0;
      int r = mpg123_read(handle_, out + got, static_cast<size_t>(room - got), &done);
      got += static_cast<int>(done);
      if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done > 0)) continue;
      if (r != MPG123_NEED_MORE && r != MPG123_OK) failed_ = true;
      break;
    }
    return got;
  }

  mpg123_handle* handle_ = nullptr;
  int rate_;
  int out_frame_;
  uint32_t source_avg_bytes_;
  int layer_ = 0;  // layer of the first frame fed; 0 before it
  bool failed_ = false;
};

}  // namespace

bool MpegCodecTakes(const SourceFormat& s) {
  return (s.tag == kFormatTagMpegLayer3 || s.tag == kFormatTagMpeg) && s.channels <= 2;
}

CodecStream* OpenMpegCodec(const SourceFormat& s, const PcmFormat& out) {
  MpegCodec* codec = NewTracked<MpegCodec>(s, out);
  if (codec && codec->Start(s.channels) != 0) {
    DeleteTracked(codec);
    return nullptr;
  }
  return codec;
}

}  // namespace temlo
