// The input timeline writer and the seed reader.
#include "input_recording.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace nepi {

namespace {
constexpr char kSeedTag[] = "# seed ";
}

InputRecorder::~InputRecorder() { Close(); }

bool InputRecorder::Open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    std::fprintf(stderr, "nepi: cannot create the recording %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

void InputRecorder::Begin(uint32_t seed) {
  if (!file_) return;
  std::fprintf(file_, "# Let's NEPI! input timeline (replay with: nepi --replay FILE)\n");
  std::fprintf(file_, "%s%" PRIu32 "\n", kSeedTag, seed);
}

void InputRecorder::Note(int ms, int x, int y, int buttons, const char keys[256]) {
  if (!file_) return;
  if (ms < 0) ms = 0;
  if (first_ || x != x_ || y != y_ || buttons != buttons_) {
    std::fprintf(file_, "%d mouse %d %d %d\n", ms, x, y, buttons);
    x_ = x, y_ = y, buttons_ = buttons;
  }
  for (int k = 0; k < 256; ++k) {
    if ((keys[k] != 0) != (keys_[k] != 0)) {
      std::fprintf(file_, "%d key 0x%02X %s\n", ms, k, keys[k] ? "down" : "up");
      keys_[k] = keys[k];
    }
  }
  first_ = false;
}

void InputRecorder::NoteClose(int ms) {
  if (file_) std::fprintf(file_, "%d close\n", ms < 0 ? 0 : ms);
}

bool InputRecorder::Close() {
  if (!file_) return true;
  const bool ok = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok && closed;
}

int ReadTimelineSeed(const std::string& path, uint32_t* seed) {
  std::ifstream in(path);
  if (!in) return -1;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(kSeedTag, 0) != 0) continue;
    const char* digits = line.c_str() + sizeof kSeedTag - 1;
    errno = 0;
    const unsigned long long value = std::strtoull(digits, nullptr, 10);
    if (*digits < '0' || *digits > '9' || errno != 0 || value > UINT32_MAX) continue;
    *seed = static_cast<uint32_t>(value);
    return 1;
  }
  return 0;
}

}  // namespace nepi
