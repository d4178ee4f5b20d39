// Recording a run and replaying it.
//
// A recording is text, one line at a time, written and flushed frame by frame so that a crash
// keeps everything up to the frame that was running. Its head names the run's random seed
// ("# seed N"), which a replay uses again so that the targets come up in the same places, and
// the line "# replay frame by frame". Then, for every pass through the frame loop, the input that
// changed since the previous frame, in the notation of the headless backend's timeline:
//   <ms> mouse <x> <y> <buttons>
//   <ms> key <code> down|up
// followed by the frame itself, "<ms> frame", with the frame's start on the millisecond clock
// (counted from just before engine start-up). The last line says how the run ended: "<ms> end"
// (Escape, the time limit) or "<ms> close" (the window was closed).
//
// A replay runs one frame per frame line, at the recorded time and with the recorded input, so
// it plays the session again exactly, frames included, and stops where the session stopped (or
// where a recording cut short by a crash ends). A file without the "replay frame by frame" line
// (a recording of an earlier version, or a hand-written timeline) is not read here: the game
// hands it to the headless backend as an input timeline.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <string>

namespace nepi {

class InputRecorder {
 public:
  ~InputRecorder();
  // Creates the file. False (with the reason on standard error) when it cannot be created.
  bool Open(const std::string& path);
  // Writes the head: a title comment, the run's random seed and the replay tag.
  void Begin(uint32_t seed);
  // Writes one frame: the changes since the previous frame (the pointer and buttons, every key
  // that went down or up), then the frame line. `ms` is the frame's start.
  void NoteFrame(int ms, int x, int y, int buttons, const char keys[256]);
  // The run ended by Escape or the time limit / by a closed window.
  void NoteEnd(int ms);
  void NoteClose(int ms);
  // Flushes and closes; false when the file could not be written completely.
  bool Close();

 private:
  void Flush();

  std::FILE* file_ = nullptr;
  bool first_ = true;
  int x_ = 0, y_ = 0, buttons_ = 0;
  char keys_[256] = {};
};

// What the head of a recording or timeline file says.
struct RecordingHead {
  std::optional<uint32_t> seed;  // "# seed N"
  bool frame_by_frame = false;   // "# replay frame by frame": replayed by RecordingPlayer
  bool earlier_recording = false;  // a recording of the version that kept no frame times
};
// Reads the head of a file / of a recording's text. False when the file cannot be read.
bool ReadRecordingHead(const std::string& path, RecordingHead* head);
void ReadRecordingHead(std::istream& in, RecordingHead* head);

// One frame of a recording: its start and the input as it stood then.
struct RecordedFrame {
  int ms = 0;  // 0 .. 2^31 - 1
  int x = 0, y = 0;
  int buttons = 0;
  char keys[256] = {};  // 1 = held
};

class RecordingPlayer {
 public:
  // Opens the recording. False (with the reason on standard error) when it cannot be read.
  bool Open(const std::string& path);
  // Reads the recording from its text instead.
  void OpenText(std::string text);
  // The next frame. False at the end: an end or close line, or the end of the file. A line that
  // cannot be read is skipped (with a note on standard error when the recording is a file).
  bool Next(RecordedFrame* frame);
  int skipped_lines() const { return skipped_; }

 private:
  std::unique_ptr<std::istream> in_;
  std::string path_;  // the file, named in notes on standard error; empty for a text
  int line_ = 0;
  int skipped_ = 0;
  bool ended_ = false;
  RecordedFrame state_;  // the input as the lines so far leave it
};

}  // namespace nepi
