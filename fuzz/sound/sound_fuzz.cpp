// Opens arbitrary bytes as a sound file and converts them whole; then seeks about and reads
// again, so the restart of compressed audio and the buffer skips are exercised too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/sound/sound_converter.h"

using namespace temlo;

// A whole-sound buffer above this is read in pieces instead (a hostile file may announce far
// more than it holds; the converter then only decodes what is there).
constexpr int kWholeLimit = 64 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DataStream stream;
  if (MakeMemoryStream(data, static_cast<int>(size), &stream) != 0) return 0;
  SoundConverter c;
  if (OpenSoundConverter(stream, &c) == 0) {
    PcmFormat format;
    GetSoundConverterFormat(&c, &format);
    int pcm_size = GetSoundConverterPcmSize(&c);
    if (pcm_size >= 0 && pcm_size <= kWholeLimit) {
      uint8_t* pcm = nullptr;
      int got = 0;
      if (ConvertWholeSound(&c, &pcm, &got, &format) == 0) TrackedFree(pcm);
    } else {
      std::vector<uint8_t> piece(65536);
      for (int total = 0; total < kWholeLimit;) {
        int n = ReadSoundConverter(&c, piece.data(), static_cast<int>(piece.size()));
        if (n <= 0) break;
        total += n;
      }
    }
    std::vector<uint8_t> piece(4096);
    for (int sample : {1000, 10, 0, 5000}) {
      SeekSoundConverter(&c, sample);
      ReadSoundConverter(&c, piece.data(), static_cast<int>(piece.size()));
    }
    CloseSoundConverter(&c);
  }
  stream.ops.close(stream.data);
  return 0;
}
