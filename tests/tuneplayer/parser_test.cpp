// The .pttune reader: what good tunes turn into, what malformed ones are refused with, and that
// hostile input neither crashes nor runs away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tuneplayer/src/tune_parser.h"

namespace tuneplayer {
namespace {

// A tune of one channel "m" with the given note text, on the instruments "a" and "b".
std::string OneChannel(const std::string& notes, const std::string& header = "") {
  return "pttune 1\n" + header +
         "instrument a square\ninstrument b sine\nchannel m a\n" + notes + "\nend\n";
}

// One expected note, compared field by field against the parsed channel's notes.
struct N {
  int64_t start, gate;
  int key;
};

// Each case shows that a quarter note is 480 ticks and a whole note 1920. "c8." is 240 + 120 =
// 360, "c12" is 1920 / 12 = 160, and "c.." is 480 + 240 + 120 = 840. Keys follow 12 × (octave + 1)
// + pitch, with the default octave 4: o0 c is 12 and o8 b is 119. A channel's length also counts
// trailing rests, so "r4 c2 r8" is 480 + 960 + 240 = 1680.
TEST(TuneParser, NotesTable) {
  struct Case {
    const char* notes;
    std::vector<N> expected;  // start tick, gate ticks, key
    int64_t length;
  } cases[] = {
      {"c d e", {{0, 480, 60}, {480, 480, 62}, {960, 480, 64}}, 1440},
      {"c8. d16 l8 e c12", {{0, 360, 60}, {360, 120, 62}, {480, 240, 64}, {720, 160, 60}}, 880},
      {"c+ d- e+ b-- c..", {{0, 480, 61}, {480, 480, 61}, {960, 480, 65}, {1440, 480, 69},
                           {1920, 840, 60}}, 2760},
      {"o5 c > c < < c o0 c o8 b", {{0, 480, 72}, {480, 480, 84}, {960, 480, 60},
                                    {1440, 480, 12}, {1920, 480, 119}}, 2400},
      {"r4 c2 r8", {{480, 960, 60}}, 1680},
      {"c4&c8 & c8 d", {{0, 960, 60}, {960, 480, 62}}, 1440},        // ties join
      {"q50 c4 & c4 q25 d2", {{0, 480, 60}, {960, 240, 62}}, 1920},  // gate of the whole tie
      {"[c d]3", {{0, 480, 60}, {480, 480, 62}, {960, 480, 60}, {1440, 480, 62},
                  {1920, 480, 60}, {2400, 480, 62}}, 2880},
      {"[c : d]3", {{0, 480, 60}, {480, 480, 62}, {960, 480, 60}, {1440, 480, 62},
                    {1920, 480, 60}}, 2400},  // the part after ':' is left out the last time
      {"[[c]2 d]2", {{0, 480, 60}, {480, 480, 60}, {960, 480, 62}, {1440, 480, 60},
                     {1920, 480, 60}, {2400, 480, 62}}, 2880},
      {"[c >]2 c", {{0, 480, 60}, {480, 480, 72}, {960, 480, 84}}, 1440},  // state carries on
      {"c1 | # a comment [ ] |\r\n d1 |", {{0, 1920, 60}, {1920, 1920, 62}}, 3840},
      {"[c#]\n]", {{0, 480, 60}, {480, 480, 60}}, 960},  // '#' starts a comment everywhere
  };
  // Both the case's note text and the parser's error go into every failure message, so a broken
  // row can be found in the table.
  for (const Case& c : cases) {
    Tune tune;
    std::string error;
    // ASSERT ends the whole test at the first row that fails to parse, because the later checks
    // would index notes that are not there.
    ASSERT_TRUE(ParseTune(OneChannel(c.notes), &tune, &error)) << c.notes << ": " << error;
    ASSERT_EQ(tune.channels.size(), 1u);
    const Channel& ch = tune.channels[0];
    EXPECT_EQ(ch.length, c.length) << c.notes;
    ASSERT_EQ(ch.notes.size(), c.expected.size()) << c.notes;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(ch.notes[i].start, c.expected[i].start) << c.notes << " note " << i;
      EXPECT_EQ(ch.notes[i].gate, c.expected[i].gate) << c.notes << " note " << i;
      EXPECT_EQ(ch.notes[i].key, c.expected[i].key) << c.notes << " note " << i;
    }
  }
}

// With meter 3/4 a bar is 3 × 480 = 1440 ticks. So "loop 2" puts the loop at tick 1440, and the
// two bars of "c2." give a length of 2880. The second channel's single bar does not shorten that.
TEST(TuneParser, HeaderInstrumentsAndChannels) {
  const char* text =
      "pttune 1   # first line\n"
      "tempo 90\n"
      "meter 3/4\n"
      "loop 2\n"
      "instrument lead square duty=0.25 attack=3 decay=80 sustain=0.5 release=120.5 "
      "volume=0.4 pan=-0.5 sweep=-12 sweep_time=40 vibrato=15 vibrato_rate=6 vibrato_delay=200\n"
      "instrument hat noise volume=0.2\n"
      "channel one lead\n  v50 c2. | @hat c2. |\nend\n"
      "channel two hat\n  r2. |\nend\n";
  Tune tune;
  std::string error;
  ASSERT_TRUE(ParseTune(text, &tune, &error)) << error;
  EXPECT_EQ(tune.tempo, 90);
  EXPECT_EQ(tune.bar_ticks, 1440);
  EXPECT_TRUE(tune.loops);
  EXPECT_EQ(tune.loop_tick, 1440);
  EXPECT_EQ(tune.length, 2880);
  ASSERT_EQ(tune.instruments.size(), 2u);
  const Instrument& lead = tune.instruments[0];
  EXPECT_EQ(lead.wave, Wave::kSquare);
  EXPECT_FLOAT_EQ(lead.duty, 0.25f);
  EXPECT_FLOAT_EQ(lead.release_ms, 120.5f);
  EXPECT_FLOAT_EQ(lead.pan, -0.5f);
  EXPECT_FLOAT_EQ(lead.sweep, -12.0f);
  EXPECT_FLOAT_EQ(lead.vibrato_delay_ms, 200.0f);
  EXPECT_EQ(tune.instruments[1].wave, Wave::kNoise);
  // Only volume is set on "hat", so its sustain shows the parser's default.
  EXPECT_FLOAT_EQ(tune.instruments[1].sustain, 0.7f);  // the default
  ASSERT_EQ(tune.channels.size(), 2u);
  const Channel& one = tune.channels[0];
  ASSERT_EQ(one.notes.size(), 2u);
  // "v50" maps to a velocity of 0.5.
  EXPECT_FLOAT_EQ(one.notes[0].velocity, 0.5f);
  EXPECT_EQ(one.notes[0].instrument, 0);
  // "@hat" switches the channel to the instrument at index 1 for the notes after it.
  EXPECT_EQ(one.notes[1].instrument, 1);

  // The same Tune is reused, so a successful parse must overwrite every field it fills. Here loops
  // goes from true to false and then back to true.
  ASSERT_TRUE(ParseTune(OneChannel("c", "loop off\n"), &tune, &error)) << error;
  EXPECT_FALSE(tune.loops);
  ASSERT_TRUE(ParseTune(OneChannel("c"), &tune, &error)) << error;
  EXPECT_TRUE(tune.loops);  // from the start unless told otherwise
  EXPECT_EQ(tune.loop_tick, 0);
  EXPECT_EQ(tune.tempo, 120);
}

TEST(TuneParser, MalformedTable) {
  // One byte over the size limit; filled with spaces, so size is the only reason to refuse it.
  const std::string big(kMaxTuneBytes + 1, ' ');
  std::string deep;
  // Nine nested '[' against a limit of 8.
  for (int i = 0; i < 9; ++i) deep += "[";
  deep += "c";
  for (int i = 0; i < 9; ++i) deep += "]";
  std::string many_channels = "pttune 1\ninstrument a sine\n";
  // Seventeen well-formed channels against a limit of 16.
  for (int i = 0; i < 17; ++i) many_channels += "channel c" + std::to_string(i) + " a\nc\nend\n";

  // Messages are matched as substrings. Columns count from 1 and point at the offending word or
  // value: in "instrument x square volume=1.5" the 1.5 starts at column 28. The work limits are
  // reached by nesting: "[[[[c1]99]99]99]99" asks for 99⁴ notes, and eight levels of "[r1]99" make
  // no notes but 99⁸ passes. "[[r1]99]2" at tempo 20 is 198 whole rests of 12 s each, about 40
  // minutes.
  struct Case {
    std::string text;
    const char* message;  // part of the error
  } cases[] = {
      {"", "line 1, column 1: not a tune"},
      {"ptune 1\n", "not a tune"},
      {"pttune 2\n", "unsupported version"},
      {"pttune 1\n", "no channel"},
      {"pttune 1\nspeed 90\n", "line 2, column 1: unknown directive 'speed'"},
      {OneChannel("c", "tempo 10\n"), "tempo needs"},
      {OneChannel("c", "tempo 90\ntempo 90\n"), "tempo given twice"},
      {OneChannel("c", "meter 4/5\n"), "meter needs"},
      {OneChannel("c", "loop 0\n"), "loop needs"},
      {OneChannel("c1 c1", "loop 3\n"), "line 2, column 1: the loop starts at bar 3, which is not"},
      {"pttune 1\ninstrument x sqare\n", "line 2, column 14: unknown wave 'sqare'"},
      {"pttune 1\ninstrument x square loud=1\n", "unknown setting 'loud'"},
      {"pttune 1\ninstrument x square volume=1.5\n", "column 28: volume needs a number from 0 to 1"},
      {"pttune 1\ninstrument x square duty=abc\n", "duty needs a number"},
      {"pttune 1\ninstrument x square\ninstrument x sine\n", "instrument defined twice"},
      {"pttune 1\ninstrument 9x square\n", "an instrument name is"},
      {"pttune 1\ninstrument a sine\nchannel m z\nc\nend\n", "no instrument named 'z'"},
      {"pttune 1\ninstrument a sine\nchannel m a\nc\n", "channel without its closing \"end\""},
      {"pttune 1\nend\n", "\"end\" without a channel"},
      {OneChannel("c r") + "tempo 90\n", "tempo must come before the channels"},
      {OneChannel(""), "the tune is empty"},
      {OneChannel("c x"), "line 5, column 3: unexpected 'x' in the notes"},
      {OneChannel("c\x01"), "unexpected byte 0x01"},
      {OneChannel("c2 | c"), "line 5, column 4: bar line in the middle of bar 1"},
      {OneChannel("[c"), "'[' without its ']'"},
      {OneChannel("c]"), "']' without its '['"},
      {OneChannel("[c]0"), "a repeat count needs a number from 1 to 99"},
      {OneChannel("[c]100"), "a repeat count needs"},
      {OneChannel(deep), "nested more than 8 deep"},
      {OneChannel("c : d"), "':' outside a repeat"},
      {OneChannel("[c : d : e]"), "a second ':'"},
      {OneChannel("c & d"), "a tie joins two notes of the same pitch"},
      {OneChannel("c &"), "a tie must be followed"},
      {OneChannel("c & r"), "a tie must be followed"},
      {OneChannel("r & c"), "'&' must follow a note"},
      {OneChannel("c7"), "length 7 does not divide"},
      {OneChannel("c0"), "a length needs"},
      {OneChannel("c64...."), "too many dots"},
      {OneChannel("o9 c"), "an octave needs"},
      {OneChannel("o8 > c"), "octave out of range"},
      {OneChannel("o0 c---------------"), "outside the playable range"},
      {OneChannel("l c"), "'l' needs a length"},
      {OneChannel("v101 c"), "a volume 'v' needs"},
      {OneChannel("q0 c"), "a gate 'q' needs"},
      {OneChannel("@nobody c"), "no instrument named 'nobody'"},
      {OneChannel("[[[[c1]99]99]99]99"), "more than 65536 notes"},
      {OneChannel("[[[[[[[[r1]99]99]99]99]99]99]99]99"), "too much work"},
      {OneChannel("[[r1]99]2", "tempo 20\n"), "longer than 30 minutes"},
      {many_channels, "more than 16 channels"},
      {big, "larger than 256 KiB"},
  };
  for (const Case& c : cases) {
    Tune tune;
    // Sets a sentinel value that no case's text produces, so any field written before the parse
    // failed would show up.
    tune.tempo = 77;  // a failed parse leaves the tune as it was
    std::string error;
    EXPECT_FALSE(ParseTune(c.text, &tune, &error)) << c.text.substr(0, 200);
    EXPECT_NE(error.find(c.message), std::string::npos)
        << "text: " << c.text.substr(0, 200) << "\nerror: " << error << "\nwanted: " << c.message;
    EXPECT_EQ(tune.tempo, 77);
  }
}

// Every prefix of a good tune and every single-byte change of it is either read or refused with
// a message: nothing crashes or reads past the text (the sanitizer build watches the latter).
TEST(TuneParser, DamagedTunesAreRefusedCleanly) {
  // A tune with repeats, a ':' ending, ties, dotted lengths, a gate, an instrument change and a
  // volume. Every byte of it is damaged in turn below.
  const std::string good = OneChannel("o4 l8 [c d e : f]2 g | q80 g4 & g8. r16 c2 | @b v70 [c+ d-]2 c2 |",
                                      "tempo 100\nmeter 4/4\nloop 1\n");
  Tune tune;
  std::string error;
  ASSERT_TRUE(ParseTune(good, &tune, &error)) << error;
  // Each replacement is a byte that means something to the parser (brackets, ':', '&', '|', a
  // digit, '.', '#', newline), a NUL, or a letter it does not know.
  const char replacements[] = {'\0', '[', ']', ':', '&', '|', '9', '.', '#', '\n', 'z'};
  for (size_t i = 0; i < good.size(); ++i) {
    Tune t;
    std::string e;
    // Prefix 0 is the empty text. A prefix may parse or be refused; only a refusal needs a
    // message.
    if (!ParseTune(std::string_view(good).substr(0, i), &t, &e)) {
      EXPECT_FALSE(e.empty());
    }
    for (char r : replacements) {
      std::string damaged = good;
      damaged[i] = r;
      // Each damaged copy is parsed into the same Tune and error string, since only the result and
      // the message are checked.
      if (!ParseTune(damaged, &t, &e)) {
        // rfind from position 0 checks that the error begins with "line ". Every refusal of the
        // full-length damaged text must therefore carry a position.
        EXPECT_EQ(e.rfind("line ", 0), 0u) << e;
      }
    }
  }
}

}  // namespace
}  // namespace tuneplayer
