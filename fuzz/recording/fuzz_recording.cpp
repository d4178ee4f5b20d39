// The game's recording reader on arbitrary bytes: the head and then every frame. Neither may
// crash, hang or read out of bounds, and every frame it gives must hold what a replay can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "input_recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream head_text(text);
  nepi::RecordingHead head;
  nepi::ReadRecordingHead(head_text, &head);

  nepi::RecordingPlayer player;
  player.OpenText(text);
  nepi::RecordedFrame frame;
  size_t frames = 0;
  while (player.Next(&frame)) {
    if (frame.ms < 0 || frame.buttons < 0 || frame.buttons > 0xFF) std::abort();
    for (char key : frame.keys) {
      if (key != 0 && key != 1) std::abort();
    }
    if (++frames > size) std::abort();  // every frame takes a line of its own
  }
  if (player.Next(&frame)) std::abort();  // the end stays the end
  return 0;
}
