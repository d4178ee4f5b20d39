// The .pttune reader: text in, a Tune out, or a message saying where and why the text is wrong.
// The text is treated as hostile: sizes, counts, nesting and the work of unrolling repeats are
// capped, so that no input makes it crash, hang or take unbounded memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tuneplayer/src/tune.h"

namespace tuneplayer {

constexpr size_t kMaxTuneBytes = 256 * 1024;
constexpr int kMaxInstruments = 32;
constexpr int kMaxChannels = 16;
constexpr int kMaxNameLength = 31;
constexpr int kMaxRepeatDepth = 8;
constexpr int kMaxRepeatCount = 99;
constexpr int kMaxNotes = 65536;            // in the whole tune, repeats unrolled
constexpr int kMaxUnrollSteps = 4000000;    // symbols read while unrolling all channels
constexpr int kMaxTuneSeconds = 1800;       // the longest channel at the tune's tempo

// Reads a whole tune. On success fills *out and returns true. On failure returns false, leaves
// *out as it was and sets *error to "line L, column C: what is wrong".
bool ParseTune(std::string_view text, Tune* out, std::string* error);

}  // namespace tuneplayer
