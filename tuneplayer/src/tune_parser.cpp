// The .pttune reader.
//
// The file is read line by line for its directives (pttune, tempo, meter, loop, instrument,
// channel ... end). A channel's note text, the lines between "channel" and "end", is read in two
// passes: the first matches the repeat brackets and reads their counts, the second plays the text
// through, jumping back for repeats, and writes each note at its tick. Every failure is reported
// as "line L, column C: message" at the place it was found.
#include "tuneplayer/src/tune_parser.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <utility>

namespace tuneplayer {
namespace {

// A failure carried up to ParseTune: where (an offset into the text) and what.
struct ParseError {
  // Offsets count bytes from the start of the whole text; ParseTune turns one into a line and a
  // column. An offset equal to the text size points just past the last byte, which is where
  // end-of-file failures are reported.
  size_t offset;
  std::string message;
};

// '\r' counts as space, so a line ending in "\r\n" reads the same as one ending in "\n": LineEnd
// stops at the '\n' and the '\r' is skipped.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

// How a byte is shown in a message: itself when printable, else as hex.
std::string Shown(char c) {
  char buf[16];
  const unsigned char u = static_cast<unsigned char>(c);
  // Space, control bytes and bytes of 0x7F and above are shown as hex, so a stray tab or a
  // non-ASCII byte is visible in the message.
  if (u >= 0x21 && u <= 0x7E) {
    std::snprintf(buf, sizeof buf, "'%c'", c);
  } else {
    std::snprintf(buf, sizeof buf, "byte 0x%02X", u);
  }
  return buf;
}

// A word of a directive line and where it starts.
struct Word {
  // A view into the parser's text, so it is valid only while that text lives; offset is into the
  // whole text, not into the line.
  std::string_view text;
  size_t offset;
};

bool ValidName(std::string_view s) {
  // The first character may not be a digit, so a name never reads as a number.
  if (s.empty() || s.size() > static_cast<size_t>(kMaxNameLength) || !IsNameStart(s[0])) {
    return false;
  }
  return std::all_of(s.begin(), s.end(), IsNameChar);
}

// A decimal number: optional sign, digits, optional fraction. No exponent, at most 9 digits
// before the point and 6 after, so that the value is exact enough and never overflows.
bool ParseNumber(std::string_view s, double* out) {
  size_t i = 0;
  bool negative = false;
  // A sign alone, a lone '.', or an empty value fails the digit count check below. "5." and ".5"
  // are both accepted.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  double value = 0;
  int whole_digits = 0, fraction_digits = 0;
  while (i < s.size() && IsDigit(s[i])) {
    if (++whole_digits > 9) return false;
    // Nine whole digits are at most 999999999, which a double holds exactly. For example "-2.5"
    // gives 2 here, 2.5 after the fraction, and -2.5 out.
    value = value * 10 + (s[i++] - '0');
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < s.size() && IsDigit(s[i])) {
      if (++fraction_digits > 6) return false;
      value += (s[i++] - '0') * scale;
      scale /= 10;
    }
  }
  if (i != s.size() || whole_digits + fraction_digits == 0) return false;
  *out = negative ? -value : value;
  return true;
}

bool ParseInt(std::string_view s, int min, int max, int* out) {
  // No sign is accepted. Nine digits keep v below 10^9, within int, before the range check;
  // leading zeros are allowed, so "007" is 7.
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), IsDigit)) return false;
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

// The settings an instrument line may give, with their ranges.
struct InstrumentKey {
  const char* key;
  // A pointer to a float member of Instrument, so ReadInstrument can store any setting through one
  // table lookup.
  float Instrument::*field;
  float min, max;
};
// Each key is looked up by exact text, and the value is checked against min and max before it is
// stored.
constexpr InstrumentKey kInstrumentKeys[] = {
    {"volume", &Instrument::volume, 0.0f, 1.0f},
    {"pan", &Instrument::pan, -1.0f, 1.0f},
    {"attack", &Instrument::attack_ms, 0.0f, 10000.0f},
    {"decay", &Instrument::decay_ms, 0.0f, 10000.0f},
    {"sustain", &Instrument::sustain, 0.0f, 1.0f},
    {"release", &Instrument::release_ms, 0.0f, 10000.0f},
    {"duty", &Instrument::duty, 0.01f, 0.99f},
    {"sweep", &Instrument::sweep, -60.0f, 60.0f},
    {"sweep_time", &Instrument::sweep_ms, 1.0f, 10000.0f},
    {"vibrato", &Instrument::vibrato_cents, 0.0f, 200.0f},
    {"vibrato_rate", &Instrument::vibrato_hz, 0.1f, 20.0f},
    {"vibrato_delay", &Instrument::vibrato_delay_ms, 0.0f, 10000.0f},
};

struct WaveName {
  const char* name;
  Wave wave;
};
constexpr WaveName kWaves[] = {{"square", Wave::kSquare},
                               {"triangle", Wave::kTriangle},
                               {"saw", Wave::kSaw},
                               {"sine", Wave::kSine},
                               {"noise", Wave::kNoise}};

// Reads one text once: Run fills tune_ and, on success, moves it out, so a Parser is not reused.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool Run(Tune* tune, ParseError* error);

 private:
  // Directive lines.
  void ReadHeader(const std::vector<Word>& words);
  void ReadTempo(const std::vector<Word>& words);
  void ReadMeter(const std::vector<Word>& words);
  void ReadLoop(const std::vector<Word>& words);
  void ReadInstrument(const std::vector<Word>& words);
  void ReadChannel(const std::vector<Word>& words, size_t body_begin, size_t body_end);

  // Channel note text.
  struct Repeat {
    size_t close;   // offset of the matching ']'
    int count;      // times the body is played
  };
  void MatchBrackets(size_t begin, size_t end, std::map<size_t, Repeat>* repeats);
  int ReadCount(size_t* i, size_t end, int min, int max, const char* what);
  int64_t ReadLength(size_t* i, size_t end, int64_t default_length);
  size_t SkipSpaceAndComments(size_t i, size_t end) const;

  // Every check throws; Run catches the ParseError, so parsing stops at the first failure, and
  // only that failure is reported.
  [[noreturn]] void Fail(size_t offset, std::string message) {
    throw ParseError{offset, std::move(message)};
  }
  void Expect(bool ok, size_t offset, const char* message) {
    if (!ok) Fail(offset, message);
  }
  size_t LineEnd(size_t i) const {
    // The returned offset is the '\n' itself (or the text end), so the newline is never part of a
    // line's words.
    const size_t nl = text_.find('\n', i);
    return nl == std::string_view::npos ? text_.size() : nl;
  }
  std::vector<Word> SplitWords(size_t begin, size_t end) const;
  int FindInstrument(std::string_view name) const;

  std::string_view text_;
  Tune tune_;
  bool seen_header_ = false;
  bool seen_tempo_ = false, seen_meter_ = false, seen_loop_ = false;
  // Starts at 1, so a tune without a loop line loops from its start.
  int loop_bar_ = 1;          // 0 when the tune does not loop
  size_t loop_offset_ = 0;    // where the loop was given, for its error
  int total_notes_ = 0;
  // Shared by all channels, so the unrolling limit bounds the work for the whole file, not per
  // channel.
  int steps_ = 0;             // symbols read while unrolling, in all channels
};

// '#' ends the line's words even inside a word: "tempo 120#fast" splits into "tempo" and "120".
std::vector<Word> Parser::SplitWords(size_t begin, size_t end) const {
  std::vector<Word> words;
  size_t i = begin;
  while (i < end) {
    while (i < end && IsSpace(text_[i])) ++i;
    if (i >= end || text_[i] == '#') break;
    const size_t start = i;
    while (i < end && !IsSpace(text_[i]) && text_[i] != '#') ++i;
    words.push_back({text_.substr(start, i - start), start});
  }
  return words;
}

int Parser::FindInstrument(std::string_view name) const {
  for (size_t i = 0; i < tune_.instruments.size(); ++i) {
    if (tune_.instruments[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

bool Parser::Run(Tune* tune, ParseError* error) {
  try {
    // Checked before any line is read, so an oversized text costs no parsing work.
    if (text_.size() > kMaxTuneBytes) {
      Fail(0, "the file is larger than " + std::to_string(kMaxTuneBytes / 1024) + " KiB");
    }
    size_t i = 0;
    while (i < text_.size()) {
      const size_t line_end = LineEnd(i);
      std::vector<Word> words = SplitWords(i, line_end);
      // For a last line without a newline this is one past the text size, which ends the loop
      // below.
      size_t next = line_end + 1;
      if (!words.empty()) {
        const std::string_view keyword = words[0].text;
        // Blank and comment-only lines have no words, so the header is the first line that has
        // any, whatever its keyword.
        if (!seen_header_) {
          ReadHeader(words);
        } else if (keyword == "tempo") {
          ReadTempo(words);
        } else if (keyword == "meter") {
          ReadMeter(words);
        } else if (keyword == "loop") {
          ReadLoop(words);
        } else if (keyword == "instrument") {
          ReadInstrument(words);
        } else if (keyword == "channel") {
          // The note text runs up to a line that holds only "end".
          size_t body_end = next;
          // Scans whole lines from the one after "channel"; the "end" line may carry a trailing
          // comment, since SplitWords drops it. When no such line exists, body_end runs past the
          // text and found stays false.
          bool found = false;
          while (body_end < text_.size()) {
            const size_t e = LineEnd(body_end);
            std::vector<Word> w = SplitWords(body_end, e);
            if (w.size() == 1 && w[0].text == "end") {
              found = true;
              next = e + 1;
              break;
            }
            body_end = e + 1;
          }
          Expect(found, words[0].offset, "channel without its closing \"end\" line");
          // The note text is the bytes from the line after "channel" up to the start of the "end"
          // line, clipped to the text. Scanning resumes after the "end" line.
          ReadChannel(words, std::min(line_end + 1, text_.size()), std::min(body_end, text_.size()));
        } else if (keyword == "end") {
          Fail(words[0].offset, "\"end\" without a channel");
        } else {
          Fail(words[0].offset, "unknown directive '" + std::string(keyword) +
                                    "' (tempo, meter, loop, instrument, channel)");
        }
      }
      i = next;
    }
    Expect(seen_header_, 0, "not a tune: the first line must be \"pttune 1\"");
    Expect(!tune_.channels.empty(), text_.size(), "the tune has no channel");
    // The tune is as long as its longest channel, trailing rests included.
    for (const Channel& c : tune_.channels) tune_.length = std::max(tune_.length, c.length);
    Expect(tune_.length > 0, text_.size(), "the tune is empty: no channel holds a note or rest");
    // The time limit is turned into ticks at the tune's tempo; at tempo 120 one second is 120 *
    // 480 / 60 = 960 ticks.
    const int64_t max_ticks =
        static_cast<int64_t>(kMaxTuneSeconds) * tune_.tempo * kTicksPerQuarter / 60;
    Expect(tune_.length <= max_ticks, text_.size(),
           "the tune is longer than 30 minutes");
    tune_.loops = loop_bar_ > 0;
    // Bars are counted from 1, so the loop bar is worked out only here, after any meter line. In
    // 3/4 (1440 ticks to a bar) "loop 3" gives tick 2880.
    tune_.loop_tick = tune_.loops ? static_cast<int64_t>(loop_bar_ - 1) * tune_.bar_ticks : 0;
    // The loop point must fall strictly inside the tune. The error points at the loop line that
    // was saved when it was read.
    if (tune_.loops && tune_.loop_tick >= tune_.length) {
      Fail(loop_offset_, "the loop starts at bar " + std::to_string(loop_bar_) +
                             ", which is not before the end of the tune");
    }
  } catch (ParseError& e) {
    *error = std::move(e);
    // *tune is left as it was whenever parsing fails.
    return false;
  } catch (const std::bad_alloc&) {
    *error = ParseError{0, "out of memory"};
    return false;
  }
  *tune = std::move(tune_);
  return true;
}

// Called for the first line with words, so a missing header and a wrong version are both caught
// here.
void Parser::ReadHeader(const std::vector<Word>& words) {
  Expect(words[0].text == "pttune", words[0].offset,
         "not a tune: the first line must be \"pttune 1\"");
  Expect(words.size() == 2 && words[1].text == "1", words[0].offset,
         "unsupported version: this player reads \"pttune 1\"");
  seen_header_ = true;
}

void Parser::ReadTempo(const std::vector<Word>& words) {
  Expect(!seen_tempo_, words[0].offset, "tempo given twice");
  // Tempo, meter and loop are each allowed only once, and only before any channel line.
  Expect(tune_.channels.empty(), words[0].offset, "tempo must come before the channels");
  Expect(words.size() == 2 && ParseInt(words[1].text, 20, 400, &tune_.tempo), words[0].offset,
         "tempo needs one whole number of quarter notes per minute, 20 to 400");
  seen_tempo_ = true;
}

void Parser::ReadMeter(const std::vector<Word>& words) {
  Expect(!seen_meter_, words[0].offset, "meter given twice");
  // Meter must be known before channels, because their bar lines are checked against bar_ticks as
  // each channel is read.
  Expect(tune_.channels.empty(), words[0].offset, "meter must come before the channels");
  int beats = 0, unit = 0;
  bool ok = words.size() == 2;
  if (ok) {
    const std::string_view m = words[1].text;
    const size_t slash = m.find('/');
    // The unit must be a power of two that divides 1920. 6/8 gives 6 * 240 = 1440 ticks to a bar.
    // 3 divides 1920 but is rejected as not a power of two.
    ok = slash != std::string_view::npos && ParseInt(m.substr(0, slash), 1, 32, &beats) &&
         ParseInt(m.substr(slash + 1), 1, 32, &unit) && kTicksPerWhole % unit == 0 &&
         (unit & (unit - 1)) == 0;
  }
  Expect(ok, words[0].offset,
         "meter needs beats/unit, for example 4/4, 3/4 or 6/8 (unit 1, 2, 4, 8, 16 or 32)");
  tune_.bar_ticks = beats * (kTicksPerWhole / unit);
  seen_meter_ = true;
}

void Parser::ReadLoop(const std::vector<Word>& words) {
  Expect(!seen_loop_, words[0].offset, "loop given twice");
  Expect(tune_.channels.empty(), words[0].offset, "loop must come before the channels");
  bool ok = words.size() == 2;
  // words[1] is read only when the line has exactly two words; the && on the other branch keeps
  // that true too.
  if (ok && words[1].text == "off") {
    loop_bar_ = 0;
  } else {
    ok = ok && ParseInt(words[1].text, 1, 100000, &loop_bar_);
  }
  Expect(ok, words[0].offset, "loop needs the bar the loop starts at (1 is the start) or \"off\"");
  // Kept so that the check against the tune's length, made only after all channels, can point back
  // here.
  loop_offset_ = words[0].offset;
  seen_loop_ = true;
}

void Parser::ReadInstrument(const std::vector<Word>& words) {
  // The name is checked for form, then for clashes, then against the instrument limit, before the
  // wave is read.
  Expect(words.size() >= 3, words[0].offset, "instrument needs a name and a wave");
  Expect(ValidName(words[1].text), words[1].offset,
         "an instrument name is 1 to 31 letters, digits or '_', not starting with a digit");
  Expect(FindInstrument(words[1].text) < 0, words[1].offset, "instrument defined twice");
  Expect(tune_.instruments.size() < static_cast<size_t>(kMaxInstruments), words[0].offset,
         "more than 32 instruments");
  Instrument ins;
  ins.name = std::string(words[1].text);
  bool wave_ok = false;
  for (const WaveName& w : kWaves) {
    if (words[2].text == w.name) {
      ins.wave = w.wave;
      wave_ok = true;
    }
  }
  if (!wave_ok) {
    Fail(words[2].offset, "unknown wave '" + std::string(words[2].text) +
                              "' (square, triangle, saw, sine, noise)");
  }
  // Each further word is key=value. A setting given twice keeps its last value, since every
  // occurrence is written in turn.
  for (size_t k = 3; k < words.size(); ++k) {
    const std::string_view w = words[k].text;
    const size_t eq = w.find('=');
    Expect(eq != std::string_view::npos, words[k].offset, "expected setting=value");
    const std::string_view key = w.substr(0, eq);
    const InstrumentKey* found = nullptr;
    for (const InstrumentKey& ik : kInstrumentKeys) {
      if (key == ik.key) found = &ik;
    }
    if (found == nullptr) {
      Fail(words[k].offset,
           "unknown setting '" + std::string(key) +
               "' (volume, pan, attack, decay, sustain, release, duty, sweep, sweep_time, "
               "vibrato, vibrato_rate, vibrato_delay)");
    }
    double v = 0;
    // The error points just past the '=', at the value; "volume=2" fails at the '2'.
    if (!ParseNumber(w.substr(eq + 1), &v) || v < found->min || v > found->max) {
      char range[96];
      std::snprintf(range, sizeof range, "%s needs a number from %g to %g", found->key,
                    static_cast<double>(found->min), static_cast<double>(found->max));
      Fail(words[k].offset + eq + 1, range);
    }
    ins.*(found->field) = static_cast<float>(v);
  }
  tune_.instruments.push_back(std::move(ins));
}

// A '#' skips to its line end, clipped to end, so a comment on the last body line cannot run past
// the channel.
size_t Parser::SkipSpaceAndComments(size_t i, size_t end) const {
  while (i < end) {
    if (IsSpace(text_[i])) {
      ++i;
    } else if (text_[i] == '#') {
      i = std::min(LineEnd(i), end);
    } else {
      break;
    }
  }
  return i;
}

// First pass over the note text: records, by each '[' offset, its matching ']' and count, so that
// the second pass can jump without searching. Characters other than brackets and ':' are ignored
// here and checked in the second pass.
void Parser::MatchBrackets(size_t begin, size_t end, std::map<size_t, Repeat>* repeats) {
  struct Open {
    size_t offset;
    bool has_colon;
  };
  std::vector<Open> open;
  size_t i = begin;
  while ((i = SkipSpaceAndComments(i, end)) < end) {
    const char c = text_[i];
    if (c == '[') {
      Expect(open.size() < static_cast<size_t>(kMaxRepeatDepth), i,
             "repeats nested more than 8 deep");
      open.push_back({i, false});
    } else if (c == ':') {
      Expect(!open.empty(), i, "':' outside a repeat");
      Expect(!open.back().has_colon, i, "a second ':' in one repeat");
      open.back().has_colon = true;
    } else if (c == ']') {
      Expect(!open.empty(), i, "']' without its '['");
      size_t j = i + 1;
      int count = 2;
      // A count follows ']' directly; without one the body plays twice, so "[ab]3" plays three
      // times and "[ab]" twice. Its digits are then passed over one by one, as they are ignored in
      // this pass.
      if (j < end && IsDigit(text_[j])) count = ReadCount(&j, end, 1, kMaxRepeatCount, "a repeat count");
      (*repeats)[open.back().offset] = Repeat{i, count};
      open.pop_back();
    }
    ++i;
  }
  // Only the innermost unclosed '[' is reported.
  if (!open.empty()) Fail(open.back().offset, "'[' without its ']'");
}

// A whole number of at most three digits from min to max at *i.
int Parser::ReadCount(size_t* i, size_t end, int min, int max, const char* what) {
  // Reads at most four digits and fails if there were more than three, so "o1000" fails on its
  // length rather than overflowing. Leading zeros count as digits.
  const size_t start = *i;
  int v = 0, digits = 0;
  while (*i < end && IsDigit(text_[*i])) {
    v = v * 10 + (text_[(*i)++] - '0');
    if (++digits > 3) break;
  }
  if (digits == 0 || digits > 3 || v < min || v > max) {
    Fail(start, std::string(what) + " needs a number from " + std::to_string(min) + " to " +
                    std::to_string(max));
  }
  return v;
}

// A note length at *i: a number n for 1/n of a whole note (n dividing 1920, such as 1, 2, 4, 8,
// 16, 32, 64 or 3, 6, 12, 24 for triplets), or nothing for the default; then dots, each adding
// half of what the previous part added.
int64_t Parser::ReadLength(size_t* i, size_t end, int64_t default_length) {
  // "4" gives 1920 / 4 = 480 ticks and "3" gives 640. "4." adds half of that, 720, and "4.." adds
  // another quarter, 840. Dots with no number extend the default length.
  int64_t length = default_length;
  if (*i < end && IsDigit(text_[*i])) {
    const size_t start = *i;
    const int n = ReadCount(i, end, 1, 192, "a length");
    if (kTicksPerWhole % n != 0) {
      Fail(start, "length " + std::to_string(n) + " does not divide a whole note evenly");
    }
    length = kTicksPerWhole / n;
  }
  int64_t part = length;
  while (*i < end && text_[*i] == '.') {
    // The part halved must stay even, so that lengths stay whole ticks: "64" is 30 ticks, one dot
    // adds 15, and a second dot fails.
    Expect(part % 2 == 0, *i, "too many dots for this length");
    part /= 2;
    length += part;
    ++*i;
  }
  return length;
}

void Parser::ReadChannel(const std::vector<Word>& words, size_t begin, size_t end) {
  // The line is "channel", its name, and the instrument its notes start with.
  Expect(words.size() == 3, words[0].offset, "channel needs a name and its first instrument");
  Expect(ValidName(words[1].text), words[1].offset,
         "a channel name is 1 to 31 letters, digits or '_', not starting with a digit");
  for (const Channel& c : tune_.channels) {
    Expect(c.name != words[1].text, words[1].offset, "channel defined twice");
  }
  Expect(tune_.channels.size() < static_cast<size_t>(kMaxChannels), words[0].offset,
         "more than 16 channels");
  int instrument = FindInstrument(words[2].text);
  if (instrument < 0) {
    Fail(words[2].offset, "no instrument named '" + std::string(words[2].text) + "'");
  }

  std::map<size_t, Repeat> repeats;
  MatchBrackets(begin, end, &repeats);

  // One entry per repeat being played; nested repeats stack, and the innermost is at the back.
  struct Pass {
    size_t body;    // offset just after the '['
    size_t close;   // offset of the ']'
    int count;
    int pass;       // 1 on the first time through
  };
  std::vector<Pass> stack;
  Channel channel;
  channel.name = std::string(words[1].text);
  // Every channel starts from the same state: octave 4, quarter notes, full velocity and full
  // gate.
  int octave = 4;
  int64_t default_length = kTicksPerQuarter;
  float velocity = 1.0f;
  int gate_percent = 100;
  int64_t tick = 0;
  // The last note, while a '&' after it may still lengthen it.
  bool tie_pending = false;
  size_t tie_offset = 0;
  int64_t last_length = 0;   // its whole length so far
  int last_gate_percent = 100;

  size_t i = begin;
  while ((i = SkipSpaceAndComments(i, end)) < end) {
    // Counts every symbol each time it is replayed, so nested repeats whose counts multiply hit
    // this limit rather than running on.
    Expect(++steps_ <= kMaxUnrollSteps, i, "the repeats unroll to too much work");
    const size_t at = i;
    const char c = text_[i++];
    if (c >= 'a' && c <= 'g') {
      static constexpr int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
      // Octave 4 c is 5 * 12 + 0 = 60, and octave 4 a is 69. Each '+' raises the key a semitone
      // and each '-' lowers it, and the range is checked after every step.
      int key = (octave + 1) * 12 + kSemitone[c - 'a'];
      while (i < end && (text_[i] == '+' || text_[i] == '-')) {
        key += text_[i++] == '-' ? -1 : 1;
        Expect(key >= 0 && key <= 127, at, "the note is outside the playable range");
      }
      Expect(key >= 0 && key <= 127, at, "the note is outside the playable range");
      const int64_t length = ReadLength(&i, end, default_length);
      // A tie lengthens the previous note instead of adding one. The gate is recomputed from the
      // whole length with the first note's gate percent: "q50 c4 & c4" gives 960 ticks held for
      // 480. The second note's velocity and instrument are not used.
      if (tie_pending) {
        Note& last = channel.notes.back();
        Expect(last.key == key, at, "a tie joins two notes of the same pitch");
        last_length += length;
        // A gate never drops below one tick, even for very short notes under a small q.
        last.gate = std::max<int64_t>(1, last_length * last_gate_percent / 100);
        tie_pending = false;
      } else {
        Expect(total_notes_ < kMaxNotes, at, "the tune holds more than 65536 notes");
        ++total_notes_;
        last_length = length;
        last_gate_percent = gate_percent;
        channel.notes.push_back(
            Note{tick, std::max<int64_t>(1, length * gate_percent / 100), key, velocity,
                 instrument});
      }
      // Time advances by the full written length; the gate only shortens how long the note is
      // held.
      tick += length;
    } else if (c == 'r') {
      // A rest right after '&' fails at the '&' itself.
      Expect(!tie_pending, tie_offset, "a tie must be followed by a note of the same pitch");
      tick += ReadLength(&i, end, default_length);
    } else if (c == '&') {
      // The start-plus-length check makes sure nothing that took time came between the last note
      // and the '&', so "c r &" is rejected.
      Expect(!channel.notes.empty() && !tie_pending && last_length > 0 &&
                 channel.notes.back().start + last_length == tick,
             at, "'&' must follow a note");
      tie_pending = true;
      tie_offset = at;
    } else if (c == 'o') {
      octave = ReadCount(&i, end, 0, 8, "an octave");
    } else if (c == '>' || c == '<') {
      // Each '<' or '>' is range-checked at once, so the octave never leaves 0 to 8.
      octave += c == '>' ? 1 : -1;
      Expect(octave >= 0 && octave <= 8, at, "octave out of range 0 to 8");
    } else if (c == 'l') {
      // Unlike a note, 'l' requires digits; dots may follow, and they make the new default dotted.
      Expect(i < end && IsDigit(text_[i]), at, "'l' needs a length, for example l8");
      default_length = ReadLength(&i, end, default_length);
    } else if (c == 'v') {
      // "v0" to "v100" maps onto a velocity of 0 to 1.
      velocity = static_cast<float>(ReadCount(&i, end, 0, 100, "a volume 'v'")) / 100.0f;
    } else if (c == 'q') {
      // Gate percent for the notes that follow; ties keep the percent of the note they extend.
      gate_percent = ReadCount(&i, end, 1, 100, "a gate 'q'");
    } else if (c == '@') {
      const size_t start = i;
      while (i < end && IsNameChar(text_[i])) ++i;
      instrument = FindInstrument(text_.substr(start, i - start));
      // A bare '@' looks up an empty name, which no instrument has, and fails here.
      if (instrument < 0) {
        Fail(at, "no instrument named '" + std::string(text_.substr(start, i - start)) + "'");
      }
    } else if (c == '|') {
      // A bar line must fall exactly on a bar boundary; with 4/4, after 2400 ticks the message
      // names bar 2 holding 480 of 1920 ticks.
      if (tick % tune_.bar_ticks != 0) {
        Fail(at, "bar line in the middle of bar " + std::to_string(tick / tune_.bar_ticks + 1) +
                     ": the bar before it holds " +
                     std::to_string(tick % tune_.bar_ticks) + " ticks of " +
                     std::to_string(tune_.bar_ticks) + " (480 to a quarter note)");
      }
    } else if (c == '[') {
      const auto r = repeats.find(at);
      Expect(r != repeats.end(), at, "'[' without its ']'");
      // Starts pass 1 with the body just after the '['. When ':' is met on the last pass, reading
      // jumps to the ']', so "[ab:c]3" plays abc abc ab.
      stack.push_back({i, r->second.close, r->second.count, 1});
    } else if (c == ':') {
      // On the last time through, the part after ':' is left out.
      if (stack.back().pass == stack.back().count) i = stack.back().close;
    } else if (c == ']') {
      // Below the count, reading jumps back to the body; on the last pass the repeat is popped and
      // its count digits are skipped, since they were already read in the first pass.
      Pass& p = stack.back();
      if (p.pass < p.count) {
        ++p.pass;
        i = p.body;
      } else {
        stack.pop_back();
        while (i < end && IsDigit(text_[i])) ++i;
      }
    } else {
      Fail(at, "unexpected " + Shown(c) + " in the notes");
    }
    // Keep the time line far from overflow; the real limit is checked at the end.
    Expect(tick <= int64_t{1} << 40, at, "the channel is far too long");
  }
  // A '&' at the end of the text, with no note after it, fails here at the '&'.
  Expect(!tie_pending, tie_offset, "a tie must be followed by a note of the same pitch");
  // The length counts trailing rests, so a channel of rests alone still gives the tune a length.
  channel.length = tick;
  tune_.channels.push_back(std::move(channel));
}

}  // namespace

// Runs the parser and, on failure, turns its byte offset into a "line L, column C" message.
bool ParseTune(std::string_view text, Tune* out, std::string* error) {
  Parser parser(text);
  ParseError e;
  if (parser.Run(out, &e)) return true;
  // Line and column of the offset, both counted from 1.
  int line = 1, column = 1;
  // Columns count bytes, so a tab or a '\r' counts as one column, and a multi-byte character
  // counts as several.
  for (size_t i = 0; i < e.offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  *error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
           e.message;
  return false;
}

}  // namespace tuneplayer
