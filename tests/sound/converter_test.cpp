// The sound converter over memory images: recognition, the WAVE chunk walk, the WAVE codecs,
// MPEG audio with its tags and frame scan, Ogg Vorbis, reading, seeking and whole-sound conversion.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/sound/mpeg_frames.h"
#include "engine/sound/sound_converter.h"
#include "sound_fixtures.h"

namespace temlo {
namespace {

using test::Bytes;
using test::Chunk;
using test::FmtRecord;
using test::Le16;
using test::Le32;
using test::Riff;
using test::Sine;

// An open converter over a memory image that lives as long as it does.
class Opened {
 public:
  // Moves the image into the member before the memory stream is made over it, so the stream points
  // at bytes that live as long as this object, and keeps the open's result for result() and the
  // destructor.
  explicit Opened(std::string image) : image_(std::move(image)) {
    MakeMemoryStream(image_.data(), static_cast<int>(image_.size()), &stream_);
    result_ = OpenSoundConverter(stream_, &c_);
  }
  ~Opened() {
    // The converter is closed only after an open that returned 0; the memory stream was made
    // either way, so it is always closed, after the converter that reads from it.
    if (result_ == 0) CloseSoundConverter(&c_);
    stream_.ops.close(stream_.data);
  }
  int result() const { return result_; }
  SoundConverter* operator->() { return &c_; }
  SoundConverter* get() { return &c_; }

  // Converts the whole sound into a buffer the call allocates and this frees with TEMLO_FREE; a
  // failure gives "<failed>", which no expected PCM equals, so the comparison fails instead of
  // crashing.
  std::string Whole() {
    uint8_t* pcm = nullptr;
    int size = 0;
    PcmFormat f;
    if (ConvertWholeSound(&c_, &pcm, &size, &f) != 0) return "<failed>";
    std::string s(reinterpret_cast<char*>(pcm), static_cast<size_t>(size));
    TEMLO_FREE(pcm);
    return s;
  }
  // Everything that reads in pieces of `step` bytes give, up to the end.
  std::string ReadAll(int step) {
    // Appends each piece until a read gives 0, the end; the last piece may be shorter than step,
    // which is why only n bytes are taken.
    std::string s;
    std::vector<char> piece(static_cast<size_t>(step));
    while (int n = ReadSoundConverter(&c_, piece.data(), step)) s.append(piece.data(), n);
    return s;
  }

 private:
  std::string image_;
  DataStream stream_;
  SoundConverter c_;
  int result_;
};

// Reinterprets the bytes as 16-bit samples in host order; an odd trailing byte is dropped by the
// division.
std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

// The root mean square of the samples from index from on; when from is at or past the end it gives
// 0 instead of dividing by zero.
double Rms(const std::vector<int16_t>& v, size_t from = 0) {
  double sum = 0;
  for (size_t i = from; i < v.size(); ++i) sum += double(v[i]) * v[i];
  return v.size() > from ? std::sqrt(sum / double(v.size() - from)) : 0;
}

// Rises from below -1000 to above 1000 in channel 0: the cycles of a sine (noise near zero and
// silence do not count).
int Cycles(const std::vector<int16_t>& v, int channels) {
  int crossings = 0;
  bool low = false;
  size_t frames = v.size() / channels;
  // The low flag makes a rise count only after a dip below -1000, so -2000, 500, 2000 counts one
  // cycle while 2000, 2000 counts none.
  for (size_t i = 0; i < frames; ++i) {
    int x = v[i * channels];
    if (x < -1000) low = true;
    if (x > 1000 && low) {
      ++crossings;
      low = false;
    }
  }
  return crossings;
}

// --- WAVE --------------------------------------------------------------------------------------

TEST(SoundConverterWave, PcmIsReadAsItIsAcrossAnOddChunkAndEndsCleanly) {
  // 3000 stereo frames of 16-bit samples are 3000 * 2 * 2 = 12000 bytes, the PCM size checked
  // below.
  std::vector<int16_t> pcm = Sine(3000, 2, 22050, 440);
  Opened c(Riff(Chunk("fmt ", FmtRecord(1, 2, 22050, 4, 16)) + Chunk("LIST", "abc") +
                Chunk("data", Bytes(pcm))));
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->kind, kSoundPcmWave);
  PcmFormat f;
  ASSERT_EQ(GetSoundConverterFormat(c.get(), &f), 0);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samples_per_sec, 22050u);
  EXPECT_EQ(f.bits_per_sample, 16);
  EXPECT_EQ(f.avg_bytes_per_sec, 22050u * 4);
  EXPECT_EQ(c->data_start, 12 + 26 + 12 + 8);  // the odd LIST chunk takes its pad byte
  EXPECT_EQ(GetSoundConverterPcmSize(c.get()), 12000);
  EXPECT_EQ(c.ReadAll(1000), Bytes(pcm));
  char byte;
  EXPECT_EQ(ReadSoundConverter(c.get(), &byte, 1), 0);  // after the end: nothing, again
  EXPECT_EQ(c.Whole(), Bytes(pcm));                     // from the start, whatever was read
}

TEST(SoundConverterWave, SixteenByteFmtTakesItsSampleWidthFromTheBlock) {
  // The record says 12 bits per sample; the block of 2 bytes a channel says 16.
  Opened c(Riff(Chunk("fmt ", FmtRecord(1, 2, 8000, 4, 12, /*short_record=*/true)) +
                Chunk("data", std::string(40, '\x01'))));
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->format.bits_per_sample, 16);
  // The 16-byte record has no extra-size field, so the extra size reads as 0.
  EXPECT_EQ(c->format.extra_size, 0);
}

TEST(SoundConverterWave, FmtNotRightAfterWaveIsNotAWaveButMayStillBeMpeg) {
  std::string fmt = Chunk("fmt ", FmtRecord(1, 1, 8000, 2, 16));
  Opened plain(Riff(Chunk("LIST", "xx") + fmt + Chunk("data", std::string(100, '\0'))));
  // The fmt chunk must follow WAVE directly; with a LIST chunk before it the WAVE reader refuses
  // and, with no MPEG frames in the zeroed data, so does the open.
  EXPECT_EQ(plain.result(), -1);
  // The same layout with an MPEG stream in its data chunk is found by the MPEG reader.
  std::string mp3 = test::EncodeMp3(Sine(11025, 1, 22050, 300), {22050, 1, 32, false});
  Opened mpeg(Riff(Chunk("LIST", "xx") + fmt + Chunk("data", mp3)));
  ASSERT_EQ(mpeg.result(), 0);
  EXPECT_EQ(mpeg->kind, kSoundCodec);
  // MPEG-2 Layer III at 22050 Hz has 576 samples a frame, so the length is the frame count times
  // 576.
  EXPECT_EQ(mpeg->total_samples, test::CountMpegFrames(mp3) * 576);
}

TEST(SoundConverterWave, HostileLayoutsAreRefusedOrCut) {
  std::string fmt = Chunk("fmt ", FmtRecord(1, 1, 8000, 2, 16));
  std::string data = std::string(64, '\x10');
  struct Case {
    const char* what;
    std::string image;
    int result;
    int data_size;  // when it opens
  } cases[] = {
      {"data chunk longer than the file", Riff(fmt + Chunk("data", data, 0x7FFFFFF0)), 0, 64},
      {"data size with its top bit set", Riff(fmt + Chunk("data", data, 0xFFFFFFF0u)), 0, 64},
      {"chunk before data reaching past the end",
       Riff(fmt + Chunk("junk", "", 0xFFFFFF00u) + Chunk("data", data)), -1, 0},
      {"no data chunk", Riff(fmt + Chunk("junk", data)), -1, 0},
      {"fmt chunk larger than any record", Riff(Chunk("fmt ", FmtRecord(1, 1, 8000, 2, 16), 1 << 30)), -1, 0},
      {"no channels", Riff(Chunk("fmt ", FmtRecord(1, 0, 8000, 2, 16)) + Chunk("data", data)), -1, 0},
      {"no block", Riff(Chunk("fmt ", FmtRecord(1, 1, 8000, 0, 16)) + Chunk("data", data)), -1, 0},
      {"rate 0", Riff(Chunk("fmt ", FmtRecord(1, 1, 0, 2, 16)) + Chunk("data", data)), -1, 0},
      {"block of 6 bytes a channel", Riff(Chunk("fmt ", FmtRecord(1, 1, 8000, 6, 48)) + Chunk("data", data)), -1, 0},
      {"unknown codec", Riff(Chunk("fmt ", FmtRecord(0x1234, 1, 8000, 2, 16)) + Chunk("data", data)), -1, 0},
      {"cut inside the fmt chunk", Riff(fmt).substr(0, 30), -1, 0},
      {"24-bit PCM", Riff(Chunk("fmt ", FmtRecord(1, 2, 8000, 6, 24)) + Chunk("data", data)), 0, 60},
  };
  // A data size past the file is cut to the 64 bytes present, while a chunk before data that
  // reaches past the end refuses the open; for 24-bit stereo the 64 bytes hold 10 whole blocks of
  // 6, so both sizes are 60.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Opened c(k.image);
    ASSERT_EQ(c.result(), k.result);
    if (k.result == 0) {
      // For these PCM layouts the converted sound is exactly the reported PCM size.
      EXPECT_EQ(GetSoundConverterPcmSize(c.get()), k.data_size);
      EXPECT_EQ(c.Whole().size(), size_t(k.data_size));
    }
  }
}

// --- WAVE codecs ---------------------------------------------------------------------------------

std::string CodecWave(uint16_t tag, int channels, int rate, int block_align, int bits,
                      const std::string& extra, const std::string& data) {
  // Keeps the first 16 bytes of the record (tag through bits per sample), then the extra-size
  // field and the extra bytes, so each codec's own data sits at the end of the fmt chunk.
  std::string fmt = FmtRecord(tag, channels, rate, block_align, bits).substr(0, 16) +
                    Le16(static_cast<uint16_t>(extra.size())) + extra;
  return Riff(Chunk("fmt ", fmt) + Chunk("data", data));
}

// Each float's bit pattern as a little-endian 32-bit word, as a float WAVE stores it.
std::string Floats(std::initializer_list<float> values) {
  std::string s;
  for (float f : values) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    s += Le32(bits);
  }
  return s;
}

// An IMA ADPCM block of one channel: predictor, step index, then the nibbles (low first).
std::string ImaHeader(int16_t predictor, uint8_t index) {
  // Four bytes: the 16-bit first sample, the step index, then a reserved zero byte.
  return Le16(static_cast<uint16_t>(predictor)) + std::string(1, char(index)) + std::string(1, '\0');
}

TEST(SoundConverterCodecs, DecodeToKnownSamples) {
  // IMA, hand-worked: from 0 at step index 0 the nibble 7 adds 0+1+3+7 = 11 and moves to index 8
  // (step 16), where 7 adds 2+4+8+16 = 30. Stereo groups are 4 bytes a channel, channel by channel.
  std::string ima_stereo = ImaHeader(0, 0) + ImaHeader(100, 0) + std::string(4, '\x77') +
                           std::string(4, '\x00');  // left rises, right nibbles 0: 100 + 0
  // Nine samples a block: the header sample plus 8 nibbles from the 4 data bytes each channel has
  // in a 16-byte stereo block.
  std::string ima_extra = Le16(9);
  // MS ADPCM, hand-worked: predictor 0 (256, 0), delta 16, samples s1 = 100, s2 = 50. Nibble 1
  // gives 100*256/256 + 1*16 = 116, then delta = 230*16/256 -> 16 (its floor); nibble 0xF (-1)
  // gives 116 - 16 = 100.
  std::string ms_block = std::string(1, '\0') + Le16(16) + Le16(100) + Le16(50) + "\x1F";
  // Four samples a block (s2, s1 and the data byte's two nibbles) and 7 coefficient pairs, the
  // first being the (256, 0) that predictor 0 picks; the block is 1 + 2 + 2 + 2 + 1 = 8 bytes.
  std::string ms_extra = Le16(4) + Le16(7) + Le16(256) + Le16(0) + Le16(512) + Le16(0xFF00) +
                         Le16(0) + Le16(0) + Le16(192) + Le16(64) + Le16(240) + Le16(0) +
                         Le16(460) + Le16(0xFF30) + Le16(392) + Le16(0xFF18);
  struct Case {
    const char* what;
    std::string image;
    std::vector<int16_t> expected;
  } cases[] = {
      {"mu-law", CodecWave(7, 1, 8000, 1, 8, "", std::string("\xFF\x00\x80\x7F", 4)), {0, -32124, 32124, 0}},
      {"A-law", CodecWave(6, 1, 8000, 1, 8, "", "\xD5\x55\xAA\x2A"), {8, -8, 32256, -32256}},
      {"float, clipped, NaN silent", CodecWave(3, 1, 8000, 4, 32, "", Floats({0.5f, -1.0f, 2.0f, NAN})),
       {16384, -32768, 32767, 0}},
      {"IMA ADPCM stereo", CodecWave(0x11, 2, 8000, 16, 4, ima_extra, ima_stereo),
       {0, 100, 11, 100, 41, 100}},
      {"MS ADPCM mono", CodecWave(2, 1, 8000, 8, 4, ms_extra, ms_block), {50, 100, 116, 100}},
  };
  // The float case scales by 32768, so 0.5 gives 16384 and -1.0 gives -32768, while 2.0 is held at
  // 32767 and NaN becomes 0.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Opened c(k.image);
    ASSERT_EQ(c.result(), 0);
    EXPECT_EQ(c->kind, kSoundCodec);
    EXPECT_EQ(c->format.bits_per_sample, 16);
    std::vector<int16_t> got = Samples(c.Whole());
    // Only the leading samples are compared, since the decoded sound may be longer than the
    // hand-worked part.
    ASSERT_GE(got.size(), k.expected.size());
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + k.expected.size()), k.expected);
  }
}

TEST(SoundConverterCodecs, BlocksLargerThanAChunkAndAShortLastBlockAreDecoded) {
  // Mono IMA blocks of 4100 bytes (8193 samples), two and a half of them.
  const int block = 4100;
  std::string one = ImaHeader(1000, 0) + std::string(block - 4, '\0');
  std::string data = one + one + one.substr(0, 2052);  // the last: 4 + 2048 bytes, 4097 samples
  // A block of 4100 bytes is a 4-byte header and 4096 data bytes, 8192 nibbles plus the header
  // sample: the 8193 given in the extra data.
  Opened c(CodecWave(0x11, 1, 8000, block, 4, Le16(8193), data));
  ASSERT_EQ(c.result(), 0);
  std::vector<int16_t> got = Samples(c.Whole());
  // Two full blocks of 8193 samples and the short one of 4097 (4 + 2048 bytes, 4096 nibbles plus
  // one).
  ASSERT_EQ(got.size(), size_t(8193 * 2 + 4097));
  EXPECT_EQ(got.front(), 1000);
  EXPECT_EQ(got.back(), 1000);  // nibble 0 adds step / 8 = 0 at step index 0
}

TEST(SoundConverterCodecs, MsAdpcmPredictorOutsideTheTableEndsTheSound) {
  std::string good = std::string(1, '\0') + Le16(16) + Le16(0) + Le16(0) + "\x00";
  std::string bad = std::string(1, '\x09') + Le16(16) + Le16(0) + Le16(0) + "\x00";
  // The coefficient table has one pair, so the second block's predictor 9 is outside it; each good
  // 8-byte block yields 4 samples, and decoding stops at the bad one.
  Opened c(CodecWave(2, 1, 8000, 8, 4, Le16(4) + Le16(1) + Le16(256) + Le16(0), good + bad + good));
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c.Whole().size(), 4u * 2);  // the first block only
}

// --- Seeking -------------------------------------------------------------------------------------

TEST(SoundConverterSeek, DeadZoneForwardAndBackward) {
  // PCM, IMA ADPCM and MPEG audio, each long enough for several refills of the decode buffer.
  std::vector<int16_t> sine = Sine(40000, 1, 8000, 300);
  std::string blocks;
  for (int b = 0; b < 80; ++b) {
    // 80 blocks of 256 bytes, 4 header bytes and 252 data bytes, give 504 nibbles plus one: 505
    // samples a block and 40400 in all; the first samples follow the sine and the nibbles vary.
    blocks += ImaHeader(sine[b * 500], 40);
    for (int i = 0; i < 252; ++i) blocks += char(0x17 + (b + i) % 5);
  }
  std::string mp3 = test::EncodeMp3(Sine(40000, 1, 16000, 300), {16000, 1, 32, false});
  for (std::string image : {test::PcmWave(sine, 1, 8000),
                            CodecWave(0x11, 1, 8000, 256, 4, Le16(505), blocks), mp3}) {
    Opened c(image);
    ASSERT_EQ(c.result(), 0);
    std::string whole = c.Whole();
    // Seek positions are in sample frames, 2 bytes each in these mono sounds, so frame 30000 is
    // byte 60000 and needs more than 60000 bytes.
    ASSERT_GT(whole.size(), 60000u);
    Opened r(image);
    char piece[100];
    ASSERT_EQ(ReadSoundConverter(r.get(), piece, 100), 100);
    SeekSoundConverter(r.get(), 57);  // 114 bytes: within 16 of 100, nothing moves
    ASSERT_EQ(ReadSoundConverter(r.get(), piece, 100), 100);
    EXPECT_EQ(std::string(piece, 100), whole.substr(100, 100));
    // Frame 30000 is byte 60000, well past the decode buffer's current contents.
    SeekSoundConverter(r.get(), 30000);  // forward, past what the buffer holds
    ASSERT_EQ(ReadSoundConverter(r.get(), piece, 100), 100);
    EXPECT_EQ(std::string(piece, 100), whole.substr(60000, 100));
    while (ReadSoundConverter(r.get(), piece, 100) > 0) {
    }
    SeekSoundConverter(r.get(), 10);  // backward, after the end: a restart from the start
    ASSERT_EQ(ReadSoundConverter(r.get(), piece, 100), 100);
    // Frame 10 is byte 20 of the whole sound.
    EXPECT_EQ(std::string(piece, 100), whole.substr(20, 100));
  }
}

// --- MPEG audio ----------------------------------------------------------------------------------

TEST(MpegFrameHeader, FieldsAndRefusals) {
  struct Case {
    const char* what;
    uint8_t h[4];
    int result;
    int layer, rate, channels, length, samples;
  } cases[] = {
      {"MPEG-1 Layer III 128k 44.1k padded", {0xFF, 0xFB, 0x92, 0x40}, 0, 3, 44100, 2, 418, 1152},
      {"MPEG-2 Layer III 32k 22.05k mono", {0xFF, 0xF3, 0x40, 0xC0}, 0, 3, 22050, 1, 104, 576},
      {"MPEG-1 Layer II 192k 48k", {0xFF, 0xFD, 0xA4, 0x00}, 0, 2, 48000, 2, 576, 1152},
      {"MPEG-1 Layer I 448k 32k padded", {0xFF, 0xFF, 0xEA, 0x00}, 0, 1, 32000, 2, 676, 384},
      {"layer bits 00", {0xFF, 0xF9, 0x90, 0x00}, kMpegHeaderRefused, 0, 0, 0, 0, 0},
      {"bitrate index 15", {0xFF, 0xFB, 0xF0, 0x00}, kMpegHeaderRefused, 0, 0, 0, 0, 0},
      {"sampling index 3", {0xFF, 0xFB, 0x9C, 0x00}, kMpegHeaderRefused, 0, 0, 0, 0, 0},
      {"MPEG 2.5 sync", {0xFF, 0xE3, 0x90, 0x00}, kMpegNotAHeader, 0, 0, 0, 0, 0},
      {"free format", {0xFF, 0xFB, 0x00, 0x00}, kMpegHeaderFreeFormat, 0, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MpegFrameHeader h;
    ASSERT_EQ(ParseMpegFrameHeader(k.h, &h), k.result);
    if (k.result != 0) continue;
    EXPECT_EQ(h.layer, k.layer);
    EXPECT_EQ(h.sample_rate, k.rate);
    EXPECT_EQ(h.channels, k.channels);
    EXPECT_EQ(h.frame_length, k.length);
    EXPECT_EQ(h.samples_per_frame, k.samples);
  }
}

// A 10-byte ID3v2 header whose body size is written as four 7-bit bytes, most significant first:
// 300 becomes 0, 0, 2, 44.
std::string Id3v2(int version, int flags, int body) {
  std::string t = "ID3" + std::string(1, char(version)) + '\0' + char(flags);
  for (int shift : {21, 14, 7, 0}) t += char((body >> shift) & 0x7F);
  return t + std::string(static_cast<size_t>(body), '\xFF');  // a body full of false syncs
}

TEST(SoundConverterMpeg, TagsAreSkippedAndEveryFrameDecodes) {
  std::vector<int16_t> sine = Sine(44100, 2, 44100, 440);
  std::string mp3 = test::EncodeMp3(sine, {44100, 2, 128, /*info_frame=*/true});
  int frames = test::CountMpegFrames(mp3);
  std::string tag_v1 = "TAG" + std::string(125, '\xFF');
  std::string footer(10, '\0');
  // Flags 0x10 mark a footer, so the header, the 300-byte body and the 10-byte footer put the
  // frames at byte 320; the 128-byte TAG at the end is left out of the data size.
  Opened c(Id3v2(4, 0x10, 300) + footer + mp3 + tag_v1);
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->kind, kSoundCodec);
  EXPECT_EQ(c->data_start, 20 + 300);
  EXPECT_EQ(c->data_size, int(mp3.size()));
  EXPECT_EQ(c->total_samples, frames * 1152);
  EXPECT_EQ(GetSoundConverterPcmSize(c.get()), frames * 1152 * 4);
  std::vector<int16_t> pcm = Samples(c.Whole());
  ASSERT_EQ(pcm.size(), size_t(frames) * 1152 * 2);  // the info frame decodes too, as silence
  // Skips the first 44100 values, so the start of the decoding is left out of the loudness
  // comparison.
  EXPECT_NEAR(Rms(pcm, 44100), Rms(sine), Rms(sine) * 0.1);
  EXPECT_NEAR(Cycles(pcm, 2), 440, 2);  // one second of 440 Hz
  // The same samples as the library's own decoding of the whole stream, gapless off.
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  // Ignoring the info frame makes the library decode it as an ordinary frame, as the converter
  // does, so both outputs line up sample for sample.
  mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
  mpg123_open_feed(mh);
  std::vector<int16_t> reference(pcm.size() + 4096);
  mpg123_feed(mh, reinterpret_cast<const unsigned char*>(mp3.data()), mp3.size());
  size_t total = 0;
  // Reads until the library returns anything other than OK or a new format, such as a need for
  // more input after the fed stream ends.
  for (int r = MPG123_OK; r == MPG123_OK || r == MPG123_NEW_FORMAT;) {
    size_t done = 0;
    r = mpg123_read(mh, reinterpret_cast<char*>(reference.data()) + total,
                    reference.size() * 2 - total, &done);
    total += done;
  }
  mpg123_delete(mh);
  reference.resize(total / 2);
  // The reference must cover more than half the converter's samples, and is compared with the same
  // count of the converter's leading samples.
  ASSERT_GT(reference.size(), pcm.size() / 2);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), pcm.begin()));
}

TEST(SoundConverterMpeg, HostileStreamsEndTheOpen) {
  std::string mp3 = test::EncodeMp3(Sine(4608, 1, 22050, 300), {22050, 1, 32, false});
  std::string free_format;
  for (int i = 0; i < 20000; ++i) free_format += std::string("\xFF\xFB\x00\x00", 4);
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"a refused header after the frames", mp3 + "\xFF\xF9\x90\x00" + std::string(200, '\0')},
      {"only free-format headers", free_format},
      {"an ID3v2 size past the end", Id3v2(3, 0, 100).substr(0, 50) + mp3.substr(0, 10)},
      {"a frame inside the trailing TAG only", std::string(200, '\0') + "TAG" + mp3.substr(0, 125)},
      {"nothing but sync bytes", std::string(5000, '\xFF')},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Opened c(k.image);
    EXPECT_EQ(c.result(), -1);
  }
  // A stream cut inside its last frame decodes the whole frames and counts the cut one.
  Opened cut(mp3.substr(0, mp3.size() - 20));
  ASSERT_EQ(cut.result(), 0);
  int frames = test::CountMpegFrames(mp3);
  EXPECT_EQ(cut->total_samples, frames * 576);
  EXPECT_EQ(cut.Whole().size(), size_t(frames - 1) * 576 * 2);
}

// --- Ogg Vorbis ----------------------------------------------------------------------------------

TEST(SoundConverterOgg, ExactSizeRoomToSpareAndSeek) {
  std::vector<int16_t> sine = Sine(30000, 2, 32000, 500);
  Opened c(test::EncodeOgg(sine, 2, 32000));
  ASSERT_EQ(c.result(), 0);
  EXPECT_EQ(c->kind, kSoundOggVorbis);
  // 30000 stereo frames of 16-bit samples are 120000 bytes; the PCM size adds room for 44100
  // frames more, 176400 bytes.
  EXPECT_EQ(c->data_size, 30000 * 4);
  EXPECT_EQ(GetSoundConverterPcmSize(c.get()), (30000 + 44100) * 4);
  std::string whole = c.Whole();
  ASSERT_EQ(whole.size(), 30000u * 4);
  std::vector<int16_t> pcm = Samples(whole);
  EXPECT_NEAR(Rms(pcm), Rms(sine), Rms(sine) * 0.1);
  // 30000 frames at 32000 Hz of a 500 Hz sine hold 30000 * 500 / 32000 = 468 whole cycles in
  // integer arithmetic.
  EXPECT_NEAR(Cycles(pcm, 2), 30000 * 500 / 32000, 2);
  SeekSoundConverter(c.get(), 20000);
  char piece[64];
  ASSERT_EQ(ReadSoundConverter(c.get(), piece, 64), 64);
  // Frame 20000 is byte 80000 at 4 bytes a stereo frame.
  EXPECT_EQ(std::string(piece, 64), whole.substr(80000, 64));
}

TEST(SoundConverterOgg, CutFileDecodesWhatItHolds) {
  std::string ogg = test::EncodeOgg(Sine(30000, 1, 22050, 500), 1, 22050);
  for (size_t keep : {ogg.size() / 2, ogg.size() - 7}) {
    Opened c(ogg.substr(0, keep));
    // A cut file either is refused at open or decodes no more than the size it reported.
    if (c.result() != 0) continue;  // too little left to know its length: refused
    std::string whole = c.Whole();
    EXPECT_LE(whole.size(), size_t(GetSoundConverterPcmSize(c.get())));
  }
}

TEST(SoundConverterOgg, LengthsBeyondAnIntAreRefused) {
  // Three audio pages: the decoder takes the last page's granule position as the length.
  const std::string ogg = test::EncodeOgg(Sine(4000, 1, 22050, 500), 1, 22050, 0.3f, 4);
  const struct {
    const char* name;
    int64_t granule;
    int result;
  } cases[] = {
      {"as encoded", 4000, 0},
      {"the room to spare just fits", (INT32_MAX / 2) - 44100, 0},
      {"one frame more than an int holds", (INT32_MAX / 2) - 44100 + 1, -1},
      {"bytes wrap to a small number in 64 bits", int64_t{1} << 62, -1},
      {"the room to spare overflows 64 bits", INT64_MAX - 8, -1},
  };
  // Mono 16-bit gives 2 bytes a frame: (INT32_MAX / 2 - 44100 + 44100) * 2 = 2147483646 still fits
  // an int, one frame more gives 2147483648 and is refused; the last two granules overflow in 64
  // bits.
  for (const auto& c : cases) {
    const AllocationTotals before = GetAllocationTotals();
    {
      Opened opened(test::WithLastGranule(ogg, c.granule));
      EXPECT_EQ(opened.result(), c.result) << c.name;
      if (opened.result() == 0) {
        EXPECT_EQ(opened->data_size, static_cast<int>(c.granule * 2)) << c.name;
        EXPECT_EQ(GetSoundConverterPcmSize(opened.get()), static_cast<int>((c.granule + 44100) * 2))
            << c.name;
      }
    }
    // The allocation count is checked after each case, so a refused open must free all it took.
    EXPECT_EQ(GetAllocationTotals().count, before.count) << c.name;
  }
}

TEST(SoundConverter, ClosedConverterRefusesAndNothingLeaks) {
  AllocationTotals before = GetAllocationTotals();
  {
    Opened c(test::EncodeOgg(Sine(8000, 1, 8000, 300), 1, 8000));
    ASSERT_EQ(c.result(), 0);
    c.Whole();
  }
  {
    Opened c(test::EncodeMp3(Sine(8000, 1, 16000, 300), {16000, 1, 32, false}));
    ASSERT_EQ(c.result(), 0);
    c.Whole();
  }
  { Opened c("not a sound at all"); }
  // Three opens, one of them of text that is no sound, leave the allocation count where it
  // started.
  EXPECT_EQ(GetAllocationTotals().count, before.count);
  // A zeroed converter was never opened, so reading, closing and asking its size all give -1.
  SoundConverter closed{};
  char b[4];
  EXPECT_EQ(ReadSoundConverter(&closed, b, 4), -1);
  EXPECT_EQ(CloseSoundConverter(&closed), -1);
  EXPECT_EQ(GetSoundConverterPcmSize(&closed), -1);
}

}  // namespace
}  // namespace temlo
