// The .pttune reader on arbitrary bytes; a tune it accepts is also played for a moment, so that
// odd but valid settings reach the synthesiser. Neither may crash, hang or read out of bounds,
// and what is played must be finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tuneplayer/src/synth.h"
#include "tuneplayer/src/tune_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tuneplayer::Tune tune;
  std::string error;
  if (!tuneplayer::ParseTune(std::string_view(reinterpret_cast<const char*>(data), size), &tune,
                             &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  tuneplayer::Synth synth(22050);
  synth.SetTune(&tune, true);
  synth.Start(0);
  std::vector<float> out(2 * 2205);
  synth.Render(out.data(), 2205);
  for (float v : out) {
    if (!std::isfinite(v)) std::abort();
  }
  return 0;
}
