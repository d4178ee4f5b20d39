// Audio output: one output device shared by several users, each with a stream of its own.
//
// A user opens a stream with its sample format (channels, rate, bits) and a callback. Whenever the
// device needs sound, every running stream's callback is asked for the next frames in the stream's
// own format; the output converts them to float, resamples streams whose rate differs from the
// device's, mixes them, clips the sum and hands it to the device. The device (stereo, 16-bit, at
// the rate of the first stream that opened it) is opened with the first stream and closed with
// the last.
//
// Backends:
//   sdl       a real SDL audio device; callbacks run on SDL's audio thread. When no device can be
//             opened, streams still open and nothing is ever played: silence, no failure.
//   headless  no device: the mix is captured into memory. Rendering is tied to the clock: each
//             time the clock advances (a clock listener), the output renders up to the new time,
//             on the thread that advanced it. Tests read back what was played and when, and may
//             render up to a time themselves (RenderHeadlessAudioUntil).
//
// Callbacks are called with the output's lock held, one stream after another: a callback must not
// open, close or pause streams. Closing a stream waits for a callback that is running, so after
// CloseAudioStream returns the callback is never called again and its user data may be freed.
//
// Index:
//   Streams           open, close, pause
//   Device            what the device runs at
//   Headless capture  reading back the captured mix
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace temlo::platform {

// --- Streams -------------------------------------------------------------------------------------
// Sample formats of a stream: 8 bits unsigned, 16 bits signed, or 32-bit floats in [-1, 1];
// channels are interleaved (left first).
struct AudioStreamFormat {
  int channels;  // 1 or 2
  int rate;      // frames per second, 8000 to 192000
  int bits;      // 8, 16 or 32 (float)
};

// Fills `frames` frames of the stream's format into `out` (frames * channels samples). What it
// leaves unwritten is silence.
using AudioStreamCallback = void (*)(void* out, int frames, void* user);

constexpr int kMaxAudioStreams = 16;

// Opens a stream and starts calling its callback (paused streams are skipped). `latency_ms` is a
// wish for the device's buffer length, heeded only by the stream that opens the device (0: the
// default, about 23 ms). Returns a stream id (>= 0), or -1 for a bad format or when all
// kMaxAudioStreams streams are in use.
int OpenAudioStream(const AudioStreamFormat& format, int latency_ms, AudioStreamCallback callback,
                    void* user);
// Stops calling the stream's callback; closes the device after the last stream. Unknown ids are
// ignored.
void CloseAudioStream(int stream);
// A paused stream's callback is not called; it contributes silence.
void SetAudioStreamPaused(int stream, bool paused);
int OpenAudioStreamCount();

// --- Device --------------------------------------------------------------------------------------
// True while a device plays the mix (always in the headless backend while a stream is open;
// false on the SDL backend when no audio device could be opened).
bool AudioDevicePlaying();
// The device's frame rate, 0 while it is closed.
int AudioDeviceRate();
// The system's sound driver the device plays through (SDL's audio driver: "pulseaudio", "alsa",
// "dummy" ...), for the log; empty while no device plays, and on the headless backend.
std::string AudioDriverName();

// --- Headless capture ----------------------------------------------------------------------------
// The captured mix is stereo, 16-bit. Frame 0 is the frame played at the time the device opened
// (capture start); frame n at start + n * 1000 / rate ms. A new device start begins a new capture.
// The capture keeps at most the latest kCaptureLimitSeconds of sound; older frames are dropped.
constexpr int kCaptureLimitSeconds = 300;

struct AudioCapture {
  uint32_t start_ms;    // clock time of frame 0
  int rate;             // frames per second (0 when nothing was captured)
  int64_t first_frame;  // index of samples[0..1]: frames before it were dropped
  std::vector<int16_t> samples;  // interleaved left, right
};

// Renders and captures the mix up to clock time `now_ms` (nothing when it is already there). The
// clock listener calls it; tests may too. Does nothing on the SDL backend or with no stream open.
void RenderHeadlessAudioUntil(uint32_t now_ms);
// A copy of the capture so far (the device may have closed since).
AudioCapture GetHeadlessAudioCapture();
// Forgets the capture.
void ClearHeadlessAudioCapture();

}  // namespace temlo::platform
