// Whole-file decoding of ten seconds of MP3 and Ogg Vorbis (44.1 kHz stereo): through the sound
// converter, and through each library's own decoding loop on the same bytes with the same output
// (16-bit, every frame decoded). Items are sample frames; compare the two items_per_second.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/sound/sound_converter.h"
#include "sound_fixtures.h"

namespace {

using namespace temlo;

// Ten seconds at 44100 Hz. The library benchmarks size their output for one second more, at 4
// bytes per 16-bit stereo frame: (441000 + 44100) * 4 = 1940400 bytes.
constexpr int kFrames = 441000;

const std::string& Mp3File() {
  // The static makes the encoding run once per process, on the first call; every later call
  // returns the same bytes.
  static const std::string file =
      test::EncodeMp3(test::Sine(kFrames, 2, 44100, 440), {44100, 2, 128, true});
  return file;
}
const std::string& OggFile() {
  static const std::string file = test::EncodeOgg(test::Sine(kFrames, 2, 44100, 440), 2, 44100, 0.4f);
  return file;
}

// Each iteration opens a memory stream and a converter over the bytes, decodes the whole sound and
// counts its frames. It then frees the PCM buffer and closes the converter before the stream. If
// the open fails, the run is marked as an error and the loop stops.
void ConvertWhole(benchmark::State& state, const std::string& file) {
  int64_t frames = 0;
  for (auto _ : state) {
    DataStream stream;
    MakeMemoryStream(file.data(), static_cast<int>(file.size()), &stream);
    SoundConverter c;
    if (OpenSoundConverter(stream, &c) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    uint8_t* pcm;
    int size;
    PcmFormat f;
    ConvertWholeSound(&c, &pcm, &size, &f);
    benchmark::DoNotOptimize(pcm);
    // Bytes divided by block_align gives frames; for 16-bit stereo, 1764000 bytes / 4 = 441000
    // frames.
    frames += size / f.block_align;
    TrackedFree(pcm);
    CloseSoundConverter(&c);
    stream.ops.close(stream.data);
  }
  state.SetItemsProcessed(frames);
}

void BM_ConverterMp3(benchmark::State& state) { ConvertWhole(state, Mp3File()); }
void BM_ConverterOgg(benchmark::State& state) { ConvertWhole(state, OggFile()); }

void BM_LibraryMp3(benchmark::State& state) {
  const std::string& file = Mp3File();
  int64_t frames = 0;
  for (auto _ : state) {
    // A fresh output buffer each time, as the converter allocates one for each whole sound.
    std::unique_ptr<unsigned char[]> out(new unsigned char[static_cast<size_t>(kFrames + 44100) * 4]);
    size_t room = static_cast<size_t>(kFrames + 44100) * 4;
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
    mpg123_open_feed(mh);
    mpg123_feed(mh, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    size_t total = 0;
    // The whole file is fed at once, so reading goes on through format announcements and stops at
    // the first other result, which is the end of the data or an error.
    for (int r = MPG123_OK; r == MPG123_OK || r == MPG123_NEW_FORMAT;) {
      size_t done = 0;
      // The space offered shrinks by what earlier reads filled, so each read appends after the
      // last.
      r = mpg123_read(mh, out.get() + total, room - total, &done);
      total += done;
    }
    mpg123_delete(mh);
    frames += static_cast<int64_t>(total / 4);
  }
  state.SetItemsProcessed(frames);
}

// A read position into borrowed bytes; MemRead and MemSeek keep at within [0, size].
struct MemoryFile {
  const std::string* bytes;
  size_t at;
};
size_t MemRead(void* p, size_t size, size_t count, void* source) {
  auto* m = static_cast<MemoryFile*>(source);
  // A read asks for at most what remains: with 10 bytes left, a request for 4096 copies 10.
  size_t n = std::min(size * count, m->bytes->size() - m->at);
  std::memcpy(p, m->bytes->data() + m->at, n);
  m->at += n;
  // The count is whole elements of `size` bytes, and 0 when size is 0.
  return size ? n / size : 0;
}
int MemSeek(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<MemoryFile*>(source);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->bytes->size());
  // The target is clamped to the data and the seek always reports success: SEEK_END with -100 on
  // 1000 bytes lands at 900.
  m->at = static_cast<size_t>(std::clamp<int64_t>(base + offset, 0, int64_t(m->bytes->size())));
  return 0;
}
long MemTell(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->at); }

void BM_LibraryOgg(benchmark::State& state) {
  int64_t frames = 0;
  for (auto _ : state) {
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(kFrames + 44100) * 4]);
    MemoryFile m{&OggFile(), 0};
    OggVorbis_File vf;
    // There is no close callback; the MemoryFile lives for the iteration on the stack.
    ov_open_callbacks(&m, &vf, nullptr, 0, {MemRead, MemSeek, nullptr, MemTell});
    size_t total = 0;
    int link;
    // Each call asks for at most 4096 bytes of little-endian, signed 16-bit samples; 0 ends the
    // stream and a negative result stops the loop.
    while (long got = ov_read(&vf, out.get() + total, 4096, 0, 2, 1, &link)) {
      if (got < 0) break;
      total += static_cast<size_t>(got);
    }
    ov_clear(&vf);
    frames += static_cast<int64_t>(total / 4);
  }
  state.SetItemsProcessed(frames);
}

BENCHMARK(BM_ConverterMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryOgg)->Unit(benchmark::kMillisecond);

}  // namespace


