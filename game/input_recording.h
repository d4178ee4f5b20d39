// Recording and replaying a run's input as a timeline of the headless backend: one event per
// line, "<ms> mouse <x> <y> <buttons>", "<ms> key <code> down|up", "<ms> close", with times
// counted from engine start-up. A recording starts with the comment "# seed N": the random seed
// of the recorded run, which a replay uses again so that the targets come up in the same places.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace nepi {

class InputRecorder {
 public:
  ~InputRecorder();
  // Creates the file. False (with the reason on standard error) when it cannot be created.
  bool Open(const std::string& path);
  // Writes the head: a title comment and the run's random seed.
  void Begin(uint32_t seed);
  // Writes the changes since the last call: the pointer and buttons, and every key that went down
  // or up. `ms` counts from start-up.
  void Note(int ms, int x, int y, int buttons, const char keys[256]);
  // The window was closed.
  void NoteClose(int ms);
  // Flushes and closes; false when the file could not be written completely.
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  bool first_ = true;
  int x_ = 0, y_ = 0, buttons_ = 0;
  char keys_[256] = {};
};

// Reads the seed comment of a timeline file. 1 with *seed set, 0 when the file has none, -1 when
// the file cannot be read.
int ReadTimelineSeed(const std::string& path, uint32_t* seed);

}  // namespace nepi
