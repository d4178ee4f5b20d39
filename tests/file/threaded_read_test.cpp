// Threaded files against plain ones: every sequence of reads, seeks and changes made to the file
// between them gives the same element counts, bytes, positions and end flags from a threaded
// file (with its read-ahead cache filled before the reads that follow a pause, waited for or
// polled) as from a plain file of the same content.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/file/plain_file.h"
#include "engine/file/read_rule.h"
#include "file_fixture.h"

namespace temlo {
namespace {

constexpr int kFileSize = 300000;

struct Step {
  enum Kind { kRead, kSeek, kPause, kTruncate, kAppend, kOverwrite } kind;
  int a = 0;  // read: element size; seek: offset; truncate: new size; append, overwrite: bytes
  int b = 0;  // read: element count; seek: origin; overwrite: position
};
Step Read(int size, int count) { return {Step::kRead, size, count}; }
Step Seek(int offset, int origin) { return {Step::kSeek, offset, origin}; }
// Lets the thread fill its cache as far as it goes before the next step.
Step Pause() { return {Step::kPause}; }
Step Truncate(int size) { return {Step::kTruncate, size}; }
Step Append(int bytes) { return {Step::kAppend, bytes}; }
Step Overwrite(int bytes, int position) { return {Step::kOverwrite, bytes, position}; }

// Bytes unlike the file's first content, so that a stale byte shows.
std::string NewBytes(int n) { return test::PatternBytes(static_cast<size_t>(n), 11); }

// Waits until the cache holds the rest of the file, or is full but for less room than the thread
// is woken for.
void WaitUntilCacheFilled(PlainFile* f) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int64_t at = 0;
  int held = 0;
  while (std::chrono::steady_clock::now() < give_up) {
    held = PlainFileCachedBytes(f, &at);
    const int64_t rest = PlainFileSize(f) - at;
    if (held >= rest || held > kReadAheadCacheSize - kReadAheadLeast) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the cache holds " << held << " bytes from " << at;
}

// What one file reports after a step.
// How one file is used in a sequence.
struct Role {
  bool changes_file;  // the plain file's turn makes the changes to the file
  bool cached;        // pauses wait for the cache
  bool polled;        // reads answer at once: their count is checked here
  bool counted;       // the count of a read is part of the outcome
};

// What a file reports after a step.
std::string Outcome(PlainFile* f, const Step& s, const std::string& path, const Role& role) {
  std::string out;
  switch (s.kind) {
    case Step::kRead: {
      std::string buffer(static_cast<size_t>(s.a) * s.b + 8, '\xEE');
      // A polled file answers at once with the whole elements that the size taken at open
      // allows; a file that shrank shows only in the bytes that arrive.
      const size_t whole = WholeElementsAvailable(PlainFileTell(f), PlainFileSize(f), s.a, s.b);
      const size_t n = PlainFileRead(buffer.data(), s.a, s.b, f);
      while (PlainFileReady(f) != 1) {
      }
      if (role.polled) {
        EXPECT_EQ(n, whole) << "a polled read's count";
      }
      out = "read " + (role.counted ? std::to_string(n) : std::string("-")) + " " + buffer;
      break;
    }
    case Step::kSeek:
      out = "seek " + std::to_string(PlainFileSeek(f, s.a, s.b));
      break;
    case Step::kPause:
      if (role.cached) WaitUntilCacheFilled(f);
      break;
    case Step::kTruncate:
      if (role.changes_file) {
        EXPECT_EQ(truncate(path.c_str(), s.a), 0);
      }
      break;
    case Step::kAppend:
    case Step::kOverwrite:
      if (role.changes_file) {
        int fd = open(path.c_str(), O_WRONLY | (s.kind == Step::kAppend ? O_APPEND : 0));
        const std::string bytes = NewBytes(s.a);
        EXPECT_EQ(s.kind == Step::kAppend ? write(fd, bytes.data(), bytes.size())
                                          : pwrite(fd, bytes.data(), bytes.size(), s.b),
                  static_cast<ssize_t>(bytes.size()));
        close(fd);
      }
      break;
  }
  return out + " tell " + std::to_string(PlainFileTell(f)) + " eof " +
         std::to_string(PlainFileEof(f));
}

class ThreadedFileTest : public test::FileLayerTest {};

TEST_F(ThreadedFileTest, EverySequenceReadsAsFromAPlainFile) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"reads of mixed sizes, front to back",
       {Read(1, 1), Read(1, 7), Pause(), Read(4096, 1), Read(1, 16384), Read(3, 33333), Pause(),
        Read(1, 200000), Read(7, 10000)}},
      {"seeks inside the cache",
       {Read(1, 1000), Pause(), Seek(5000, 1), Read(1, 100), Seek(-3000, 1), Read(1, 2000),
        Seek(1000, 0), Pause(), Read(1, 60000), Seek(20000, 1), Read(2, 10)}},
      {"seeks outside the cache",
       {Read(1, 100), Pause(), Seek(250000, 0), Read(1, 1000), Seek(-10, 2), Read(4, 10),
        Seek(10, 2), Read(1, 1), Seek(0, 0), Read(1, kReadAheadCacheSize + 5)}},
      {"reads past the end",
       {Seek(-6, 2), Read(4, 10), Read(4, 1), Read(0, 5), Read(1, 2), Read(1, 1),
        Seek(-kFileSize, 1), Pause(), Read(100000, 4), Read(1, 1)}},
      {"the file shrinks between reads",
       {Read(1, 1000), Pause(), Truncate(50000), Read(1, 100000), Read(1, 10), Seek(0, 0),
        Read(1, 60000), Truncate(0), Seek(10, 0), Read(1, 1)}},
      {"the file grows between reads",
       {Read(1, 1000), Pause(), Append(5000), Read(1, 400000), Read(1, 1), Seek(-4, 2),
        Read(1, 10)}},
      {"the file is written over between reads",
       {Read(1, 1000), Pause(), Overwrite(3000, 1500), Read(1, 10000), Pause(),
        Overwrite(100, 20000), Read(1, 30000), Seek(1000, 0), Read(1, 1), Pause(), Truncate(2000),
        Append(1000), Read(1, 2500), Read(1, 1)}},
  };
  struct Mode {
    int cache, asynchronous;
  } modes[] = {{1, 0}, {1, 1}, {0, 1}};

  const std::string path = dir_.File("data.bin");
  for (const Case& c : cases) {
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(c.what) + (m.cache ? ", cached" : ", uncached") +
                   (m.asynchronous ? ", polled" : ", waited for"));
      Write("data.bin", test::PatternBytes(kFileSize, 7));
      PlainFile* plain = PlainFileOpen(path.c_str(), 0, 0);
      PlainFile* threaded = PlainFileOpen(path.c_str(), m.cache, m.asynchronous);
      ASSERT_NE(plain, nullptr);
      ASSERT_NE(threaded, nullptr);
      for (size_t i = 0; i < c.steps.size(); ++i) {
        const bool polled = m.asynchronous != 0;
        const std::string want = Outcome(plain, c.steps[i], path, {true, false, false, !polled});
        const std::string got =
            Outcome(threaded, c.steps[i], path, {false, m.cache != 0, polled, !polled});
        ASSERT_TRUE(got == want) << "step " << i << ": " << got.substr(0, 40) << "... against "
                                 << want.substr(0, 40) << "...";
      }
      EXPECT_EQ(PlainFileClose(plain), 0);
      PlainFileClose(threaded);
    }
  }
  EXPECT_EQ(Log(), "") << "nothing logged";
}

}  // namespace
}  // namespace temlo
