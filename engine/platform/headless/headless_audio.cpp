// The headless backend's audio device: no sound leaves the process. The mix is rendered as the
// clock moves on (a clock listener renders up to each new time) and kept in memory, so that a
// test can read back what was played and when.
//
// The capture is a diagnostic record, not engine memory: it outlives the device (a test reads it
// after the program released its streams) and is held in an ordinary vector.
#include <algorithm>
#include <mutex>

#include "engine/platform/audio_device.h"
#include "engine/platform/audio_output.h"
#include "engine/platform/platform.h"

namespace temlo::platform {
namespace {

struct HeadlessAudio {
  std::mutex lock;           // everything below; taken before the output's mix lock
  bool open;                 // the device runs
  int rate;                  // frames per second
  uint32_t start_ms;         // clock time of frame 0
  int64_t rendered;          // frames rendered since start
  AudioCapture capture;      // what was rendered (the latest kCaptureLimitSeconds of it)
};

HeadlessAudio& State() {
  static HeadlessAudio state;
  return state;
}

void OnClock(uint32_t now_ms, void*) { RenderHeadlessAudioUntil(now_ms); }

bool OpenDevice(int rate, int) {
  HeadlessAudio& s = State();
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.open = true;
    s.rate = rate;
    s.start_ms = TimeMs();
    s.rendered = 0;
    s.capture.start_ms = s.start_ms;
    s.capture.rate = rate;
    s.capture.first_frame = 0;
    s.capture.samples.clear();
  }
  AddClockListener(OnClock, nullptr);
  return true;
}

void CloseDevice() {
  RemoveClockListener(OnClock, nullptr);
  HeadlessAudio& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.open = false;
}

}  // namespace

const AudioDevice& HeadlessAudioDevice() {
  static const AudioDevice device{"headless", OpenDevice, CloseDevice, nullptr};
  return device;
}

void RenderHeadlessAudioUntil(uint32_t now_ms) {
  HeadlessAudio& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.open) return;
  // The clock is 32 bits and may wrap; a time "before" the start (a difference of 2^31 or more)
  // renders nothing.
  const uint32_t elapsed = now_ms - s.start_ms;
  if (elapsed >= 0x80000000u) return;
  const int64_t due = static_cast<int64_t>(elapsed) * s.rate / 1000;
  if (due <= s.rendered) return;

  const int64_t limit = static_cast<int64_t>(kCaptureLimitSeconds) * s.rate;
  int64_t frames = due - s.rendered;
  std::vector<int16_t>& samples = s.capture.samples;
  while (frames > 0) {
    const int n = static_cast<int>(std::min<int64_t>(frames, 4096));
    const size_t at = samples.size();
    samples.resize(at + static_cast<size_t>(n) * 2);
    MixAudioOutput(samples.data() + at, n);
    frames -= n;
    s.rendered += n;
    // Over the limit: drop the oldest frames, a quarter of the limit at a time, so that the
    // copying stays rare.
    const int64_t held = static_cast<int64_t>(samples.size() / 2);
    if (held > limit) {
      const int64_t drop = held - limit + limit / 4;
      samples.erase(samples.begin(), samples.begin() + drop * 2);
      s.capture.first_frame += drop;
    }
  }
}

AudioCapture GetHeadlessAudioCapture() {
  HeadlessAudio& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.capture;
}

void ClearHeadlessAudioCapture() {
  HeadlessAudio& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.capture.first_frame += static_cast<int64_t>(s.capture.samples.size() / 2);
  s.capture.samples.clear();
}

}  // namespace temlo::platform
