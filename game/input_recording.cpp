// The recording's writer, its head reader and its frame-by-frame reader.
#include "input_recording.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace nepi {

namespace {

constexpr char kTitle[] = "# Let's NEPI! recording (replay with: nepi --replay FILE)";
// The first line of recordings of the version that wrote no frame lines.
constexpr char kEarlierTitle[] = "# Let's NEPI! input timeline";
// The trailing space is part of the tag, so the seed's digits start right after it: "# seed 42"
// gives 42.
constexpr char kSeedTag[] = "# seed ";
constexpr char kFrameByFrameTag[] = "# replay frame by frame";

// rfind from position 0 can only match at the start, so this is a prefix test that never searches
// the rest of the line.
bool StartsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// A whole decimal (or, with base 16, hexadecimal) number within [lo, hi].
bool ParseInt(const std::string& word, int base, long lo, long hi, int* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(word.c_str(), &end, base);
  // The *end test rejects trailing text ("12x"), and errno catches overflow. With base 16, strtol
  // also takes a "0x" prefix, so "0x1C" gives 28.
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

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

void InputRecorder::Flush() {
  if (file_) std::fflush(file_);
}

void InputRecorder::Begin(uint32_t seed) {
  if (!file_) return;
  std::fprintf(file_, "%s\n%s%" PRIu32 "\n%s\n", kTitle, kSeedTag, seed, kFrameByFrameTag);
  Flush();
}

void InputRecorder::NoteFrame(int ms, int x, int y, int buttons, const char keys[256]) {
  if (!file_) return;
  // first_ makes the first frame always write the pointer line, so every recording states the
  // starting pointer and buttons, even 0 0 0.
  if (first_ || x != x_ || y != y_ || buttons != buttons_) {
    std::fprintf(file_, "%d mouse %d %d %d\n", ms, x, y, buttons);
    x_ = x, y_ = y, buttons_ = buttons;
  }
  for (int k = 0; k < 256; ++k) {
    // Only held versus not held counts: a byte going from 1 to 2 writes nothing. The code is
    // written as two hex digits, which the player reads back with base 16.
    if ((keys[k] != 0) != (keys_[k] != 0)) {
      std::fprintf(file_, "%d key 0x%02X %s\n", ms, k, keys[k] ? "down" : "up");
      keys_[k] = keys[k];
    }
  }
  first_ = false;
  // The frame line comes after that frame's changes; the player applies the changes it has read
  // and hands out the state when it meets this line.
  std::fprintf(file_, "%d frame\n", ms);
  Flush();
}

void InputRecorder::NoteEnd(int ms) {
  if (!file_) return;
  std::fprintf(file_, "%d end\n", ms);
  Flush();
}

void InputRecorder::NoteClose(int ms) {
  if (!file_) return;
  std::fprintf(file_, "%d close\n", ms);
  Flush();
}

bool InputRecorder::Close() {
  if (!file_) return true;
  // The stream's error flag is read before fclose, because the stream cannot be used afterwards;
  // it reports failed writes from any earlier frame.
  const bool ok = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  // Cleared so that a second Close, or the destructor after Close, returns true and closes nothing
  // again.
  file_ = nullptr;
  return ok && closed;
}

bool ReadRecordingHead(const std::string& path, RecordingHead* head) {
  std::ifstream in(path);
  if (!in) return false;
  ReadRecordingHead(in, head);
  // Only bad() fails here; stopping at the end of the file sets eof/fail, which is normal.
  return !in.bad();
}

void ReadRecordingHead(std::istream& in, RecordingHead* head) {
  *head = RecordingHead{};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Dropping a trailing CR lets files with CR LF line ends match the tags exactly.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && StartsWith(line, kEarlierTitle)) head->earlier_recording = true;
    if (line == kFrameByFrameTag) head->frame_by_frame = true;
    // Only the first well-formed seed line counts.
    if (!head->seed && StartsWith(line, kSeedTag)) {
      // sizeof counts the terminating NUL, hence the -1.
      const char* digits = line.c_str() + sizeof kSeedTag - 1;
      errno = 0;
      char* end = nullptr;
      const unsigned long long value = std::strtoull(digits, &end, 10);
      // Requiring a digit first rejects the sign and spaces strtoull would take, so "-1" cannot
      // wrap around; "# seed 4294967296" is above UINT32_MAX and leaves the seed empty.
      if (*digits >= '0' && *digits <= '9' && *end == '\0' && errno == 0 && value <= UINT32_MAX) {
        head->seed = static_cast<uint32_t>(value);
      }
    }
    // The head is the comments before the first event.
    const size_t first = line.find_first_not_of(" \t");
    // Blank lines and comments stay in the head; the first other line ends it, after being checked
    // against the tags above.
    if (first != std::string::npos && line[first] != '#') break;
  }
}

bool RecordingPlayer::Open(const std::string& path) {
  in_ = std::make_unique<std::ifstream>(path);
  path_ = path;
  if (!*in_) {
    std::fprintf(stderr, "nepi: cannot read the recording %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

void RecordingPlayer::OpenText(std::string text) {
  in_ = std::make_unique<std::istringstream>(std::move(text));
  path_.clear();
}

bool RecordingPlayer::Next(RecordedFrame* frame) {
  std::string line;
  // ended_ makes every call after the end return false without reading.
  while (!ended_ && in_ && std::getline(*in_, line)) {
    ++line_;
    // Cutting at '#' allows a comment after an event on the same line.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string ms, kind, a, b, c, extra;
    if (!(words >> ms)) continue;  // empty or a comment
    words >> kind;
    int at = 0, x = 0, y = 0, value = 0;
    // The time is checked for every kind, so a bad time skips even a key line, though only frame
    // lines use it.
    bool ok = ParseInt(ms, 10, 0, 0x7FFFFFFF, &at);
    if (kind == "mouse") {
      words >> a >> b >> c;
      ok = ok && ParseInt(a, 10, -1000000, 1000000, &x) && ParseInt(b, 10, -1000000, 1000000, &y) &&
           ParseInt(c, 10, 0, 0xFF, &value);
    } else if (kind == "key") {
      words >> a >> b;
      ok = ok && ParseInt(a, 16, 0, 0xFF, &value) && (b == "down" || b == "up");
    } else if (kind != "frame" && kind != "end" && kind != "close") {
      ok = false;
    }
    // For example "5 frame x" is skipped. A skipped line leaves state_ as it was.
    if (!ok || (words >> extra)) {  // nothing may follow an event
      ++skipped_;
      if (!path_.empty()) {
        std::fprintf(stderr, "nepi: line %d of the recording %s skipped\n", line_, path_.c_str());
      }
      continue;
    }
    if (kind == "mouse") {
      state_.x = x, state_.y = y, state_.buttons = value;
    } else if (kind == "key") {
      state_.keys[value] = b == "down" ? 1 : 0;
    } else if (kind == "frame") {
      state_.ms = at;
      *frame = state_;
      return true;
    } else {
      break;  // end or close
    }
  }
  // Reached at the end of the input or at an end or close line.
  ended_ = true;
  return false;
}

}  // namespace nepi
