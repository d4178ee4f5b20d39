// Sound files made at test time: RIFF/WAVE images built chunk by chunk, MP3 through libmp3lame
// and Ogg Vorbis through libvorbisenc, all from a known test signal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace temlo::test {

// Interleaved 16-bit samples of a sine of `hz` at amplitude `amp`, the same on every channel.
std::vector<int16_t> Sine(int frames, int channels, int rate, double hz, double amp = 12000);
std::string Bytes(const std::vector<int16_t>& samples);

std::string Le16(uint16_t v);
std::string Le32(uint32_t v);
// A chunk: id, declared size (the payload's length unless given) and payload, padded to even.
std::string Chunk(const std::string& id, const std::string& payload, int64_t declared = -1);
// "RIFF" + size + "WAVE" + the chunks given.
std::string Riff(const std::string& chunks);
// An 18-byte (or 16-byte when `short_record`) format record.
std::string FmtRecord(uint16_t tag, int channels, uint32_t rate, int block_align, int bits,
                      bool short_record = false);
// A PCM WAVE file of 16-bit samples.
std::string PcmWave(const std::vector<int16_t>& samples, int channels, int rate);

struct Mp3Options {
  int rate = 44100;
  int channels = 2;
  int bitrate_kbps = 128;
  bool info_frame = false;  // let the encoder write its leading info frame
};
// An MP3 stream (no tags) of the samples.
std::string EncodeMp3(const std::vector<int16_t>& samples, const Mp3Options& options);
// Number of MPEG frames in a stream made by EncodeMp3, counted by walking its headers.
int CountMpegFrames(const std::string& stream);

// An Ogg Vorbis file of the samples; with packets_per_page, a page is closed after every that many
// audio packets (else the library decides where pages end).
std::string EncodeOgg(const std::vector<int16_t>& samples, int channels, int rate,
                      float quality = 0.3f, int packets_per_page = 0);
// The Ogg file with the granule position of its last page replaced (the page's checksum made
// anew), as a damaged or hostile file may have it.
std::string WithLastGranule(std::string ogg, int64_t granule);

}  // namespace temlo::test
