// The headless backend: a window that exists only as a record, a virtual clock, and input from a
// timeline. Deterministic: the same program with the same timeline runs the same way every time,
// as fast as the processor allows.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "engine/platform/backend.h"
#include "engine/platform/headless/headless.h"

namespace temlo::platform {
namespace headless {
namespace {

// Backend state. The clock is atomic (other threads read it); the rest is guarded by `lock`.
struct HeadlessState {
  // Stored once, inside the call_once in RealClock; after that first use the fast path reads it
  // without touching the once_flag.
  std::atomic<int> clock_mode{-1};            // -1 not read yet, 0 virtual, 1 real
  // Starts at kHeadlessClockStart and is replaced by TEMLO_HEADLESS_CLOCK_START only in virtual
  // mode, before clock_mode leaves -1.
  std::atomic<uint32_t> virtual_ms{kHeadlessClockStart};  // the virtual clock
  // The chosen start minus the real time at first use, with unsigned wrap. For example, a start of
  // 5000 read when RealTimeMs is 2000 stores 3000, so Now returns 5000 at that moment and then
  // moves with the real clock.
  std::atomic<uint32_t> real_offset{0};       // added to the real clock (its chosen start)
  // Set by SleepMs and swapped back to false by PumpStarted, which then skips its own 1 ms step.
  std::atomic<bool> slept_since_pump{false};  // a sleep happened since the last message pump

  std::mutex lock;
  bool started = false;     // between start and end
  uint32_t start_ms = 0;    // TimeMs at start: timeline times count from here
  // Delivered events stay in the vector below `next` until End swaps it out; ScheduleLocked only
  // inserts after `next`.
  Timeline pending;         // scheduled events, ordered by time (ties in arrival order)
  size_t next = 0;          // first event of `pending` not yet delivered

  bool window = false;      // the main window exists
  bool shown = false;
  bool fullscreen = false;
  std::string caption;      // Windows-932
  Rect client{};            // client area, screen coordinates
  bool cursor_shown = true;
  bool screen_saver_enabled = true;
  bool text_input_enabled = true;

  // Deliver writes index value & 0xFF and stores only 0x80 or 0.
  uint8_t keys[kKeyCount] = {};  // bit 7 while held
  int buttons = 0;               // held mouse buttons
  int cursor_x = 0, cursor_y = 0;  // cursor in client coordinates
  std::string clipboard;         // Windows-932; empty: no text
  // Built by PresentFrame for 2-byte frames only, and rebuilt when the frame's masks differ from
  // wide16_masks.
  std::vector<uint32_t> wide16;  // 16-bit pixel value -> 0xFFRRGGBB for the masks below
  uint32_t wide16_masks[3] = {};

  CapturedFrame frame;           // the last presented frame
  std::string frame_folder;      // where every frame is written as PNG; empty: nowhere
  FrameFileWriter frame_writer = nullptr;  // writes those files; none: nothing is written
};
HeadlessState& S() {
  // The pointer is never deleted, so no destructor runs at exit; initialising a function-local
  // static makes the first call safe from any thread.
  static HeadlessState* state = new HeadlessState;  // lives until the very end of the process
  return *state;
}

// TEMLO_HEADLESS_CLOCK_START: where the clock starts, 0 .. 2^32 - 1 ms (so that a test can run
// a program across the clock's wraps); none when unset or unreadable.
std::optional<uint32_t> ClockStart() {
  const char* env = std::getenv("TEMLO_HEADLESS_CLOCK_START");
  // Unset and empty both mean no chosen start.
  if (!env || !*env) return std::nullopt;
  char* end = nullptr;
  // Cleared so that an ERANGE from strtoull can be told apart from a leftover errno.
  errno = 0;
  const unsigned long long v = std::strtoull(env, &end, 10);
  // The first-character test rejects leading spaces and signs, which strtoull would accept ("-1"
  // would wrap to a huge value). For example, "4294967296" parses but exceeds UINT32_MAX and is
  // rejected.
  if (*env < '0' || *env > '9' || *end != '\0' || errno != 0 || v > UINT32_MAX) {
    std::fprintf(stderr,
                 "temlo: TEMLO_HEADLESS_CLOCK_START=%s is not a number of ms from 0 to %u\n", env,
                 UINT32_MAX);
    return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// The clock's mode and start are read from the environment once, on the first use of the clock.
bool RealClock() {
  HeadlessState& s = S();
  // Fast path: once the mode is stored, later calls skip call_once.
  int mode = s.clock_mode.load();
  if (mode < 0) {
    // Concurrent first users all wait here until the one thread reading the environment has
    // finished.
    static std::once_flag once;
    std::call_once(once, [&s] {
      const char* env = std::getenv("TEMLO_HEADLESS_CLOCK");
      // Only the exact text "real" selects the real clock; any other value, or none, gives the
      // virtual clock.
      const bool real = env && std::strcmp(env, "real") == 0;
      if (const std::optional<uint32_t> start = ClockStart()) {
        if (real) {
          // The unsigned subtraction wraps, so adding the offset to RealTimeMs later yields the
          // chosen start.
          s.real_offset.store(*start - RealTimeMs());
        } else {
          s.virtual_ms.store(*start);
        }
      }
      // Stored last, so any thread that sees a mode of 0 or 1 also sees the offset or the virtual
      // start stored before it.
      s.clock_mode.store(real ? 1 : 0);
    });
    mode = s.clock_mode.load();
  }
  return mode == 1;
}

uint32_t Now() {
  return RealClock() ? RealTimeMs() + S().real_offset.load() : S().virtual_ms.load();
}

void Advance(uint32_t ms) {
  // Zero moves nothing, so the listeners are not called without time passing.
  if (RealClock() || ms == 0) return;
  // fetch_add returns the old value; adding ms gives the new time, which wraps at 2^32 and is
  // passed to the listeners, such as the audio renderer.
  uint32_t now = S().virtual_ms.fetch_add(ms) + ms;
  NotifyClockListeners(now);
}

// The unsigned difference stays right across the 32-bit wrap: a start of 0xFFFFFF00 and a Now of
// 0x100 give 0x200, 512 ms. Before Start it is 0.
uint32_t SinceStartLocked(const HeadlessState& s) { return s.started ? Now() - s.start_ms : 0; }

void ScheduleLocked(HeadlessState& s, const InputEvent& e) {
  // The search begins at `next`, so delivered events never move. upper_bound places the new event
  // after existing ones with equal times: with pending times 10, 20, 20, a new 20 goes after the
  // second 20.
  auto pos = std::upper_bound(s.pending.begin() + s.next, s.pending.end(), e.at_ms,
                              [](uint32_t t, const InputEvent& x) { return t < x.at_ms; });
  s.pending.insert(pos, e);
}

void Schedule(InputEvent e, uint32_t delay_ms) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // Counted from the current time since start; a delay of 0 makes the event due at the next
  // PollMessage.
  e.at_ms = SinceStartLocked(s) + delay_ms;
  // The insert can throw bad_alloc; the event is then dropped with a message instead of the
  // exception reaching the caller.
  try {
    ScheduleLocked(s, e);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "temlo: headless input event dropped (no memory)\n");
  }
}

// Applies a delivered event to the input state and says which message the window gets.
Message Deliver(HeadlessState& s, const InputEvent& e) {
  switch (e.kind) {
    case EventKind::kMouse: {
      // A mask equal to the held buttons makes a move message; any difference makes a button
      // message that carries the new mask.
      bool changed = e.value != s.buttons;
      s.cursor_x = e.x;
      s.cursor_y = e.y;
      s.buttons = e.value;
      return Message{changed ? MessageType::kMouseButton : MessageType::kMouseMove, e.value, e.x,
                     e.y};
    }
    case EventKind::kKey:
      // The code is masked to 0..255, so it always indexes within the table.
      s.keys[e.value & 0xFF] = e.down ? 0x80 : 0;
      return Message{e.down ? MessageType::kKeyDown : MessageType::kKeyUp, e.value, 0, 0};
    case EventKind::kActivate:
      // Activation leaves the input state as it is.
      return Message{MessageType::kActivate, e.value, 0, 0};
    case EventKind::kClose:
      break;
  }
  // kClose breaks out of the switch and reaches this line.
  return Message{MessageType::kClose, 0, 0, 0};
}

// --- Timeline text -------------------------------------------------------------------------------

bool ParseInt(const std::string& word, int base, long lo, long hi, int* out) {
  // Needed: strtol on an empty string returns 0 with end at the terminator, which would pass the
  // checks below.
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(word.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseLine(const std::string& line, InputEvent* e) {
  std::istringstream in(line);
  std::string ms, kind, a, b, c, extra;
  in >> ms >> kind;
  int at = 0;
  // Times are limited to 0..0x7FFFFFFF, so a timeline's times stay below 2^31.
  if (!ParseInt(ms, 10, 0, 0x7FFFFFFF, &at)) return false;
  *e = InputEvent{static_cast<uint32_t>(at), EventKind::kClose, 0, 0, 0, false};
  if (kind == "mouse") {
    in >> a >> b >> c;
    e->kind = EventKind::kMouse;
    // Base 0 lets the button mask be decimal, 0x hexadecimal, or octal with a leading 0.
    if (!ParseInt(a, 10, -1000000, 1000000, &e->x) || !ParseInt(b, 10, -1000000, 1000000, &e->y) ||
        !ParseInt(c, 0, 0, 0xFF, &e->value))
      return false;
  } else if (kind == "key") {
    in >> a >> b;
    e->kind = EventKind::kKey;
    // strtol in base 16 accepts the code with or without a 0x prefix, so "0x1C" and "1C" both read
    // as 28.
    if (!ParseInt(a, 16, 0, 0xFF, &e->value) || (b != "down" && b != "up")) return false;
    e->down = b == "down";
  } else if (kind == "activate") {
    in >> a;
    e->kind = EventKind::kActivate;
    if (!ParseInt(a, 10, 0, 1, &e->value)) return false;
  } else if (kind != "close") {
    return false;
  }
  // A further word fails the line, so "10 close now" is counted as unreadable.
  return !(in >> extra);  // nothing may follow the event
}

}  // namespace

void ParseTimeline(std::string_view text, Timeline* out, std::vector<int>* bad_lines) {
  int number = 0;
  while (!text.empty()) {
    // npos when the last line has no newline; substr then takes the rest of the text.
    size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    // A final newline leaves the text empty and ends the loop, so it adds no numbered line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    // The comment is cut before the blank test, so "   # note" is skipped without being counted as
    // bad, though its number is still counted.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    // Blank lines, including a lone CR from CRLF text, are skipped but keep the numbering.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    InputEvent e;
    if (ParseLine(line, &e)) {
      // push_back can throw bad_alloc; LoadTimeline catches it.
      out->push_back(e);
    } else if (bad_lines) {
      bad_lines->push_back(number);
    }
  }
}

int LoadTimeline(std::string_view text) {
  std::vector<int> bad;
  try {
    // Parsed into a local first, so the lock is held only while scheduling. If memory runs out
    // during scheduling, the events already inserted stay scheduled.
    Timeline events;
    ParseTimeline(text, &events, &bad);
    HeadlessState& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const InputEvent& e : events) ScheduleLocked(s, e);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "temlo: headless timeline not loaded (no memory)\n");
    // -1 marks running out of memory, apart from any count of skipped lines.
    return -1;
  }
  // Reported after the lock is released.
  for (int line : bad) std::fprintf(stderr, "temlo: headless timeline line %d skipped\n", line);
  return static_cast<int>(bad.size());
}

void InjectMouse(int x, int y, int buttons, uint32_t delay_ms) {
  Schedule(InputEvent{0, EventKind::kMouse, x, y, buttons, false}, delay_ms);
}
void InjectKey(int code, bool down, uint32_t delay_ms) {
  Schedule(InputEvent{0, EventKind::kKey, 0, 0, code & 0xFF, down}, delay_ms);
}
void InjectActivate(bool active, uint32_t delay_ms) {
  Schedule(InputEvent{0, EventKind::kActivate, 0, 0, active ? 1 : 0, false}, delay_ms);
}
void InjectClose(uint32_t delay_ms) {
  Schedule(InputEvent{0, EventKind::kClose, 0, 0, 0, false}, delay_ms);
}

void AdvanceClock(uint32_t ms) { Advance(ms); }

// 0 before Start and after End.
uint32_t MsSinceStart() {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return SinceStartLocked(s);
}

uint64_t CapturedFrameCount() {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.frame.number;
}

bool GetCapturedFrame(CapturedFrame* out) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // End resets the frame, so this is false again until a frame is presented in the next run.
  if (s.frame.number == 0) return false;
  *out = s.frame;
  return true;
}

void SetFrameFolder(const char* folder) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // Null becomes empty, which stops the writing in PresentFrame.
  s.frame_folder = folder ? folder : "";
}

void SetFrameFileWriter(FrameFileWriter writer) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.frame_writer = writer;
}

WindowInfo GetWindowInfo() {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return WindowInfo{s.window,       s.shown,        s.fullscreen,
                    s.caption,      s.client,       s.cursor_shown,
                    s.screen_saver_enabled, s.text_input_enabled};
}

// --- Backend operations --------------------------------------------------------------------------
namespace {

int Start(const char*) {
  HeadlessState& s = S();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.started = true;
    // Timeline times count from here, so MsSinceStart begins at 0 whatever the clock's start
    // value.
    s.start_ms = Now();
    // Keys and buttons are cleared; the cursor position and the clipboard keep their values.
    std::memset(s.keys, 0, sizeof s.keys);
    s.buttons = 0;
  }
  if (const char* folder = std::getenv("TEMLO_HEADLESS_FRAMES")) SetFrameFolder(folder);
  const char* path = std::getenv("TEMLO_HEADLESS_INPUT");
  if (path && *path) {
    // CR bytes from CRLF files stay in the text; the stream reads in ParseLine treat them as
    // spaces.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "temlo: headless input timeline %s cannot be read\n", path);
    } else {
      std::ostringstream text;
      text << in.rdbuf();
      // The skipped count is dropped here; LoadTimeline already reports each skipped line on
      // stderr.
      LoadTimeline(text.str());
    }
  }
  return 0;
}

void End() {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // Swapping with an empty vector releases the capacity, which clear would keep.
  Timeline().swap(s.pending);  // gives the memory back before the end-of-run report
  // The frame count starts again from 0; the 16-bit table and the frame folder are kept.
  s.frame = CapturedFrame{};
  s.next = 0;
  s.window = false;
  s.shown = false;
  s.started = false;
}

int CreateWindow(const WindowDesc& desc) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // Only one window, and only after Start; otherwise -1.
  if (!s.started || s.window) return -1;
  s.window = true;
  // Hidden until ShowWindow.
  s.shown = false;
  s.fullscreen = desc.fullscreen;
  s.caption = desc.caption ? desc.caption : "";
  s.client = desc.client;
  return 0;
}

void DestroyWindow() {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.window = false;
  s.shown = false;
}

bool HasWindow() {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.window;
}

void* NativeHandle() {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // The handle is only the state's address, non-null while the window exists.
  return s.window ? &s : nullptr;
}

int PollMessage(Message* out) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // One event per call, so several due events need several calls; 0 when none is due.
  if (!s.started || s.next >= s.pending.size()) return 0;
  if (s.pending[s.next].at_ms > SinceStartLocked(s)) return 0;
  *out = Deliver(s, s.pending[s.next++]);
  return 1;
}

uint32_t TimeMs() { return Now(); }

uint64_t CounterNs() {
  // Derived from milliseconds, so it moves in whole-millisecond steps: 100000 ms gives
  // 100000000000 ns.
  return RealClock() ? RealCounterNs() : static_cast<uint64_t>(S().virtual_ms.load()) * 1000000ull;
}

void SleepMs(int ms) {
  if (RealClock()) {
    RealSleepMs(ms);
    // On the real clock the listeners hear the real time after each sleep.
    NotifyClockListeners(Now());
    return;
  }
  // Zero or negative is a yield: no time passes and the flag stays as it was.
  if (ms <= 0) return;  // a yield: no time passes
  S().slept_since_pump.store(true);
  // No real waiting takes place in virtual mode.
  Advance(static_cast<uint32_t>(ms));
}

void BusyWaitMs(int ms) {
  // The spin happens on either clock; Advance then moves the virtual clock by the same amount, and
  // does nothing on the real clock.
  RealBusyWaitMs(ms);
  if (ms > 0) Advance(static_cast<uint32_t>(ms));
}

void PumpStarted() {
  if (RealClock()) {
    NotifyClockListeners(Now());
    return;
  }
  // exchange clears the flag. A loop that never sleeps still moves 1 ms per pump, so code polling
  // for time makes progress.
  if (!S().slept_since_pump.exchange(false)) Advance(1);
}

int GetDesktopMode(DisplayMode* out) {
  *out = kHeadlessDesktop;
  return 0;
}

int GetDisplayModes(DisplayMode* out, int max) {
  static const int kSizes[][2] = {{640, 480},   {800, 600},   {1024, 768},
                                  {1280, 720},  {1280, 1024}, {1920, 1080}};
  int n = 0;
  // 6 sizes at 2 depths give 12 modes, cut off at max; returns how many were written.
  for (const auto& size : kSizes)
    for (int bits : {16, 32})
      if (n < max) out[n++] = DisplayMode{size[0], size[1], bits, 60};
  return n;
}

// One channel of a frame pixel widened exactly to 8 bits (value * 255 / maximum).
struct FrameChannel {
  uint32_t mask;
  int shift, width;
  uint8_t lut[256];
  explicit FrameChannel(uint32_t m) : mask(m), shift(0), width(0), lut{} {
    // A zero mask leaves width 0 and the table all zero, so Get always returns 0.
    if (m == 0) return;
    while (!(m >> shift & 1)) ++shift;
    while (shift + width < 32 && (m >> (shift + width) & 1)) ++width;
    if (width <= 8) {
      // For a 5-bit channel, max is 31: 16 widens to 16*255/31 = 131 and 31 widens to 255.
      const uint32_t max = (1u << width) - 1;
      for (uint32_t v = 0; v <= max; ++v) lut[v] = static_cast<uint8_t>(v * 255 / max);
    }
  }
  uint32_t Get(uint32_t pixel) const {
    const uint32_t v = (pixel & mask) >> shift;
    // A channel wider than 8 bits keeps its top 8 bits.
    return width <= 8 ? lut[v] : v >> (width - 8);
  }
};

// Captures a presented frame: the source rectangle scaled to the destination size (nearest
// pixel), as 0xFFRRGGBB.
int PresentFrame(const FrameImage& frame, const Rect& source, int dst_width, int dst_height) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.window) return -1;
  const FrameChannel red(frame.red_mask), green(frame.green_mask), blue(frame.blue_mask);
  // Bytes per pixel: 32 bits give 4, 24 give 3, 16 give 2.
  const int bytes = frame.bits / 8;
  const int sw = source.right - source.left, sh = source.bottom - source.top;
  CapturedFrame& out = s.frame;
  try {
    out.pixels.resize(static_cast<size_t>(dst_width) * dst_height);
  } catch (const std::bad_alloc&) {
    // The frame number is kept so the count continues; the pixels go and the size reads 0 x 0.
    const uint64_t number = out.number;
    out = CapturedFrame{};
    out.number = number;
    return -1;
  }
  // The source column of every destination column, once per frame rather than per pixel.
  std::vector<int> columns(static_cast<size_t>(dst_width));
  for (int x = 0; x < dst_width; ++x) {
    // Nearest source column by integer scaling, stored as a byte offset: with sw 320 and dst_width
    // 640, x 3 maps to column 1.
    columns[x] = (source.left + static_cast<int>(int64_t{x} * sw / dst_width)) * bytes;
  }
  // 16-bit frames go through a table of all 65536 pixel values, kept while the masks stay.
  if (bytes == 2) {
    const uint32_t masks[3] = {frame.red_mask, frame.green_mask, frame.blue_mask};
    // Rebuilt only when the table is empty or the masks have changed since it was built.
    if (s.wide16.empty() || std::memcmp(masks, s.wide16_masks, sizeof masks) != 0) {
      s.wide16.resize(65536);
      for (uint32_t p = 0; p < 65536; ++p) {
        s.wide16[p] = 0xFF000000u | red.Get(p) << 16 | green.Get(p) << 8 | blue.Get(p);
      }
      std::memcpy(s.wide16_masks, masks, sizeof masks);
    }
  }
  for (int y = 0; y < dst_height; ++y) {
    // Rows are scaled the same way; pitch is the byte stride between rows.
    const int sy = source.top + static_cast<int>(int64_t{y} * sh / dst_height);
    const auto* row = static_cast<const uint8_t*>(frame.pixels) + static_cast<ptrdiff_t>(sy) * frame.pitch;
    uint32_t* dst = &out.pixels[static_cast<size_t>(y) * dst_width];
    if (bytes == 2) {
      for (int x = 0; x < dst_width; ++x) {
        uint16_t p;
        // memcpy reads the pixel whatever the alignment of the row.
        std::memcpy(&p, row + columns[x], 2);
        dst[x] = s.wide16[p];
      }
      continue;
    }
    for (int x = 0; x < dst_width; ++x) {
      uint32_t p = 0;
      // Copies only `bytes` bytes into p, so for 3-byte pixels the rest of p stays 0.
      std::memcpy(&p, row + columns[x], static_cast<size_t>(bytes));
      dst[x] = 0xFF000000u | red.Get(p) << 16 | green.Get(p) << 8 | blue.Get(p);
    }
  }
  out.width = dst_width;
  out.height = dst_height;
  // Stamped with the time since start at capture.
  out.at_ms = SinceStartLocked(s);
  ++out.number;
  if (!s.frame_folder.empty() && s.frame_writer) {
    char name[32];
    // Zero-padded to six digits: frame 42 becomes /frame_000042.png, joined to the folder with a
    // slash.
    std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(out.number));
    const std::string path = s.frame_folder + name;
    // Called with the state lock held; a failure is only reported, and the frame still counts.
    if (s.frame_writer(path.c_str(), out.pixels.data(), dst_width, dst_height) != 0)
      std::fprintf(stderr, "temlo: frame %s not written\n", path.c_str());
  }
  return 0;
}

void ShowWindow() {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // Becomes shown only while a window exists.
  s.shown = s.window;
}

void SetCaption(const char* caption) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.window) s.caption = caption;
}

void SetClient(const Rect& client) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.window) s.client = client;
}

void SetFullscreen(bool fullscreen) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.window) s.fullscreen = fullscreen;
}

Rect GetClient() {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // With no window, an empty rectangle.
  return s.window ? s.client : Rect{0, 0, 0, 0};
}

void GetKeyState(uint8_t out[kKeyCount]) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  std::memcpy(out, s.keys, kKeyCount);
}

int GetMouseButtons() {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.buttons;
}

void GetCursorScreenPos(int* x, int* y) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  *x = s.client.left + s.cursor_x;
  *y = s.client.top + s.cursor_y;
}

void SetCursorShown(bool shown) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.cursor_shown = shown;
}

void SetScreenSaverEnabled(bool enabled) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.screen_saver_enabled = enabled;
}

void SetTextInputEnabled(bool enabled) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.text_input_enabled = enabled;
}

int GetClipboardText(std::string* out) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // An empty clipboard means no text: -1, and out is left untouched.
  if (s.clipboard.empty()) return -1;
  *out = s.clipboard;
  return 0;
}

int SetClipboardText(const char* text) {
  HeadlessState& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.clipboard = text;
  return 0;
}

}  // namespace
}  // namespace headless

// Constant-initialised, so it is complete before any code of the program runs.
constinit const Backend kHeadlessBackend{
    .name = "headless",
    .start = headless::Start,
    .end = headless::End,
    .create_window = headless::CreateWindow,
    .destroy_window = headless::DestroyWindow,
    .has_window = headless::HasWindow,
    .native_handle = headless::NativeHandle,
    .poll_message = headless::PollMessage,
    .library = nullptr,       // nothing beneath it
    .video_driver = nullptr,
    .time_ms = headless::TimeMs,
    .counter_ns = headless::CounterNs,
    .sleep_ms = headless::SleepMs,
    .busy_wait_ms = headless::BusyWaitMs,
    .pump_started = headless::PumpStarted,
    .get_desktop_mode = headless::GetDesktopMode,
    .get_display_modes = headless::GetDisplayModes,
    .show_window = headless::ShowWindow,
    .raise_window = nullptr,
    .set_caption = headless::SetCaption,
    .set_client = headless::SetClient,
    .set_fullscreen = headless::SetFullscreen,
    .get_client = headless::GetClient,
    .get_frame_insets = nullptr,  // no frame
    .present_frame = headless::PresentFrame,
    .set_display_mode = nullptr,  // the listed modes
    .gl_create_context = nullptr,  // no graphics context: software rendering only
    .gl_destroy_context = nullptr,
    .gl_has_context = nullptr,
    .gl_swap = nullptr,
    .gl_set_swap_interval = nullptr,
    .gl_drawable_size = nullptr,
    .gl_describe = nullptr,
    .get_key_state = headless::GetKeyState,
    .get_mouse_buttons = headless::GetMouseButtons,
    .get_cursor_screen_pos = headless::GetCursorScreenPos,
    .set_cursor_shown = headless::SetCursorShown,
    .set_screen_saver_enabled = headless::SetScreenSaverEnabled,
    .set_text_input_enabled = headless::SetTextInputEnabled,
    .get_clipboard_text = headless::GetClipboardText,
    .set_clipboard_text = headless::SetClipboardText,
    .count_pads = nullptr,  // no game controllers: tests never depend on the machine's
    .open_pad = nullptr,
    .close_pad = nullptr,
    .end_pads = nullptr,
};

}  // namespace temlo::platform
