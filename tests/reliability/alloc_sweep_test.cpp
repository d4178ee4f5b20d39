// Allocation-failure sweeps: each operation runs with engine allocation number N refused, for
// N = 1, 2, 3, ... until it runs without meeting a refusal. Every N runs in a child process forked
// from a started engine, so that a failure the engine treats as fatal (FatalError ends the
// process) is seen as it is and every N starts from the same state.
//
// At every N the operation must either fail with its failure value and its log line, leaving the
// allocator's totals and the handle counts as they were and the engine able to run the operation
// again, or end the process through FatalError with one of its fatal lines.
//
// Only the engine's own allocations are refused: the libraries behind the decoders and the fonts
// (libpng, libjpeg, vorbis, mpg123, FreeType) take their memory from malloc directly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "engine/core/alloc.h"
#include "engine/core/handle_table.h"
#include "engine/file/archive.h"
#include "engine/file/file.h"
#include "engine/text/font.h"
#include "engine/text/text_draw.h"
#include "fixtures.h"
#include "image_writers.h"
#include "sound_fixtures.h"
#include "support/engine_fixture.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

// How a child's run at one N ended (its exit code).
enum Outcome : int {
  kFailedCleanly = 10,  // the operation failed as it should, and everything checked out
  kNoRefusal = 11,      // N was past the operation's last allocation: it succeeded untouched
  kAbsorbed = 12,       // a refusal met, yet the operation succeeded (a fallback took over)
  kBroken = 13,         // a check failed; the child wrote why to sweep_message.txt
  kFatal = 255,         // FatalError's exit code (-1)
};

struct Operation {
  std::string name;
  std::function<int()> run;            // the operation; its result
  std::function<bool(int)> succeeded;  // whether a result is a success
  int failure;                         // the failure value
  std::function<void(int)> undo;       // releases what a success made
  std::vector<std::string> lines;      // a failure logs a line beginning with one of these
  std::vector<std::string> fatal;      // FatalError's lines on the paths that end the process
  std::function<void()> settle = [] {};  // run before totals are compared (caches let go)
  // Whether a refusal may be got over (a fall-back, or a part the operation can do without).
  bool may_absorb = true;
};

struct Counts {
  AllocationTotals totals;
  int graphs, sounds, fonts;
  bool operator==(const Counts& o) const {
    return totals.count == o.totals.count && totals.total_size == o.totals.total_size &&
           graphs == o.graphs && sounds == o.sounds && fonts == o.fonts;
  }
};

// Live entries of a kind, counted slot by slot (not every table keeps a count).
int LiveHandles(int kind) {
  const HandleTable& table = GetHandleTable(kind);
  int n = 0;
  for (int slot = 0; slot < table.capacity(); ++slot) n += table.At(slot) != nullptr;
  return n;
}

Counts Measure() {
  return {GetAllocationTotals(), LiveHandles(kHandleGraph), LiveHandles(kHandleSound),
          LiveHandles(kHandleFont)};
}

std::string Describe(const Counts& c) {
  char text[160];
  std::snprintf(text, sizeof text, "%d blocks of %lld bytes, %d graphs, %d sounds, %d fonts",
                c.totals.count, static_cast<long long>(c.totals.total_size), c.graphs, c.sounds,
                c.fonts);
  return text;
}

// Whether one of the lines (time stamps taken off) of `log` begins with one of `wanted`.
bool HasLine(const std::string& log, const std::vector<std::string>& wanted) {
  for (const std::string& line : test::LogLines(log))
    for (const std::string& w : wanted)
      if (line.rfind(w, 0) == 0) return true;
  return false;
}

// The lines of a log outside the allocation reports, empty ones left out.
std::vector<std::string> MessageLines(const std::string& log) {
  std::vector<std::string> lines;
  bool in_report = false;
  for (const std::string& line : test::LogLines(log)) {
    if (line.find("Alloc memory dump") != std::string::npos) in_report = true;
    if (!in_report && !line.empty()) lines.push_back(line);
    if (line.find("\tTotal size:") != std::string::npos) in_report = false;
  }
  return lines;
}

// The last message lines of a log, for messages.
std::string Tail(const std::string& log) {
  std::vector<std::string> lines = MessageLines(log);
  std::string out;
  for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
    out += "  | " + lines[i] + "\n";
  return out;
}

class AllocationSweep : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ(SetUseHardware(0), 0);
    ASSERT_EQ(InitEngine(), 0) << Log();
  }
  void TearDown() override {
    SetCreateSoundType(0);
    EngineFixture::TearDown();
  }

  // The child's side of one N; never returns.
  [[noreturn]] void Child(const Operation& op, int n, bool every_after) {
    std::string site_text;
    auto broken = [&](const std::string& why) {
      test::WriteFile(dir_.File("sweep_message.txt"), "refused at " + site_text + ": " + why);
      std::_Exit(kBroken);
    };
    size_t log_start = Log().size();
    Counts before = Measure();
    SetAllocFailure(n, every_after);
    int result = op.run();
    int refused = GetInjectedFailureCount();
    SetAllocFailure(0);
    int site_line = 0;
    const char* site = GetInjectedFailureSite(&site_line);
    site_text = std::string(site) + ":" + std::to_string(site_line);
    test::WriteFile(dir_.File("sweep_site.txt"), site_text);
    std::string log = Log().substr(log_start);
    if (refused == 0) {
      if (!op.succeeded(result)) broken("failed with no refusal: " + std::to_string(result));
      std::_Exit(kNoRefusal);
    }
    int outcome = kFailedCleanly;
    if (op.succeeded(result)) {
      if (!op.may_absorb) broken("succeeded although an allocation was refused");
      outcome = kAbsorbed;
      op.undo(result);
    } else if (result != op.failure) {
      broken("returned " + std::to_string(result) + ", not " + std::to_string(op.failure));
    } else if (!HasLine(log, op.lines)) {
      broken("no failure line in the log; it ends with:\n" + Tail(log));
    }
    std::vector<std::string> lines = MessageLines(log);
    test::WriteFile(dir_.File("sweep_last_line.txt"), lines.empty() ? "" : lines.back());
    op.settle();
    Counts after = Measure();
    if (!(after == before))
      broken("left " + Describe(after) + " behind, before: " + Describe(before));
    if (CheckAllocations() != 0) broken("an allocation header is damaged");
    // The engine still works: the same operation succeeds and gives everything back.
    int again = op.run();
    if (!op.succeeded(again)) broken("the engine fails afterwards: " + std::to_string(again));
    op.undo(again);
    op.settle();
    Counts end = Measure();
    if (!(end == before))
      broken("the run after left " + Describe(end) + " behind, before: " + Describe(before));
    std::_Exit(outcome);
  }

  // Runs the sweep twice: refusing only allocation N, and refusing N and every one after it (so
  // that clean-up paths which allocate are met too). Prints how each N ended.
  void Sweep(const Operation& op) {
    SweepMode(op, false);
    SweepMode(op, true);
  }

  void SweepMode(const Operation& op, bool every_after) {
    SCOPED_TRACE(op.name + (every_after ? ", N and after" : ", N alone"));
    int failed = 0, absorbed = 0, fatal = 0;
    std::set<std::string> last_lines;  // the last line of each clean failure
    std::set<std::string> absorbed_at;  // where the refusals were that the operation got over
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 5000) << "the operation never got through";
      size_t log_start = Log().size();
      std::fflush(nullptr);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) Child(op, n, every_after);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << "N=" << n << ": the child died of signal "
                                     << WTERMSIG(status) << "\n" << Tail(Log().substr(log_start));
      int code = WEXITSTATUS(status);
      if (code == kNoRefusal) {
        std::printf("%s, %s: %d allocations; %d failed cleanly, %d absorbed, %d fatal\n",
                    op.name.c_str(), every_after ? "N and after" : "N alone", n - 1, failed,
                    absorbed, fatal);
        for (const std::string& line : last_lines) std::printf("  last line: %s\n", line.c_str());
        for (const std::string& site : absorbed_at) std::printf("  absorbed: %s\n", site.c_str());
        EXPECT_GT(n, 1) << "the operation allocates nothing";
        return;
      }
      if (code == kFatal) {
        std::string log = Log().substr(log_start);
        std::vector<std::string> lines = MessageLines(log);
        std::printf("  N=%d fatal: %s\n", n, lines.empty() ? "" : lines.front().c_str());
        EXPECT_TRUE(!op.fatal.empty() && HasLine(log, op.fatal))
            << "N=" << n << ": ended through FatalError with another line:\n" << Tail(log);
        ++fatal;
        continue;
      }
      ASSERT_NE(code, kBroken) << "N=" << n << ": "
                               << test::ReadFile(dir_.File("sweep_message.txt"));
      ASSERT_TRUE(code == kFailedCleanly || code == kAbsorbed) << "N=" << n << ": exit " << code;
      (code == kFailedCleanly ? failed : absorbed) += 1;
      if (code == kFailedCleanly) last_lines.insert(test::ReadFile(dir_.File("sweep_last_line.txt")));
      if (code == kAbsorbed) absorbed_at.insert(test::ReadFile(dir_.File("sweep_site.txt")));
    }
  }

  Operation LoadGraph(const std::string& name, const std::string& path) {
    return {name,
            [path] { return LoadGraphFile(path.c_str(), 0); },
            [](int r) { return r != -1; },
            -1,
            [](int r) { FreeGraph(r); },
            {"右記のグラフィックファイルのロードに失敗しました", "グラフィックファイル " + path,
             "グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました",
             "メモリイメージの作成に失敗しました"},
            {"メモリの確保に失敗しました"}};
  }

  Operation LoadSound(const std::string& name, const std::string& path, int type) {
    return {name,
            [path, type] {
              SetCreateSoundType(type);
              int r = LoadSoundFile(path.c_str(), 2, -1);
              SetCreateSoundType(0);
              return r;
            },
            [](int r) { return r != -1; },
            -1,
            [](int r) { DeleteSoundHandle(r); },
            {"右記の音声ファイルのロードに失敗しました", "右記のＷＡＶファイルのロードに失敗しました",
             "右記のＷＡＶファイルのセットアップに失敗しました",
             "メモリ領域の確保に失敗しました in AddSoundData"},
            {"DirectSoundBuffer の作成に失敗しました",
             "ストリーム風サウンドバッファの作成に失敗しました"}};
  }
};

// A 48 x 40 picture with every pixel different enough to keep the encoders busy.
std::string RgbPixels(int w, int h, int channels) {
  std::string s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) s.push_back(static_cast<char>(x * 5 + y * 3 + c * 70));
  return s;
}

TEST_F(AllocationSweep, LoadGraphFile) {
  const int w = 48, h = 40;
  test::PngSpec png{w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}};
  std::string rgba = RgbPixels(w, h, 4);
  for (int y = 0; y < h; ++y) png.rows.push_back(rgba.substr(y * w * 4, w * 4));
  test::WriteFile(dir_.File("pic.png"), test::MakePng(png));
  test::WriteFile(dir_.File("pic.jpg"), test::MakeJpeg(w, h, 3, RgbPixels(w, h, 3), 90));
  // Bottom-up 24-bit rows (48 * 3 bytes, already a multiple of four) and a gray companion.
  test::WriteFile(dir_.File("pic.bmp"), test::MakeBmp(24, w, h, 0, RgbPixels(w, h, 3)));
  test::WriteFile(dir_.File("pic_a.bmp"), test::MakeBmp(24, w, h, 0, RgbPixels(w, h, 3)));
  // The PNG again as a compressed member of an archive standing in for its folder.
  kra::Node root, member;
  root.folder = true;
  member.name = "packed.png";
  member.data = test::ReadFile(dir_.File("pic.png"));
  root.children = {member};
  kra::PackOptions options;
  kra::KeyFromString("", options.key);
  std::string archive, error;
  ASSERT_TRUE(kra::BuildArchive(root, options, &archive, &error)) << error;
  test::WriteFile(dir_.File("graphic.kra"), archive);
  Operation from_archive = LoadGraph("PNG in an archive", "graphic/packed.png");
  from_archive.settle = [] { ReleaseUnusedArchives(); };
  Sweep(from_archive);
  Sweep(LoadGraph("PNG", "pic.png"));
  Sweep(LoadGraph("JPEG", "pic.jpg"));
  Sweep(LoadGraph("BMP with alpha companion", "pic.bmp"));
}

TEST_F(AllocationSweep, LoadSoundFile) {
  const int rate = 22050;
  std::vector<int16_t> sine = test::Sine(rate / 2, 2, rate, 440);
  test::WriteFile(dir_.File("s.wav"), test::PcmWave(sine, 2, rate));
  test::WriteFile(dir_.File("s.mp3"), test::EncodeMp3(sine, {rate, 2, 64, false}));
  test::WriteFile(dir_.File("s.ogg"), test::EncodeOgg(sine, 2, rate));
  struct Case {
    const char* file;
    int type;
  } cases[] = {{"s.wav", 0}, {"s.wav", 1}, {"s.wav", 2}, {"s.wav", 3},
               {"s.mp3", 0}, {"s.mp3", 2}, {"s.mp3", 3},
               {"s.ogg", 0}, {"s.ogg", 2}, {"s.ogg", 3}};
  for (const Case& c : cases)
    Sweep(LoadSound(std::string(c.file) + " type " + std::to_string(c.type), c.file, c.type));
}

TEST_F(AllocationSweep, OpenArchiveMember) {
  std::string packed, stored(3000, '\0');
  for (int i = 0; packed.size() < 6000; ++i) packed += "line " + std::to_string(i % 40) + " of text\n";
  std::mt19937 random(7);
  for (char& c : stored) c = static_cast<char>(random());  // noise does not compress: stored
  kra::Node root;
  root.folder = true;
  kra::Node a, b;
  a.name = "packed.txt";
  a.data = packed;
  b.name = "noise.bin";
  b.data = stored;
  root.children = {a, b};
  kra::PackOptions options;
  kra::KeyFromString("", options.key);
  std::string archive, error;
  ASSERT_TRUE(kra::BuildArchive(root, options, &archive, &error)) << error;
  test::WriteFile(dir_.File("data.kra"), archive);
  const std::pair<std::string, std::string> members[] = {{"data/packed.txt", packed},
                                                         {"data/noise.bin", stored}};
  for (const auto& [path, want] : members) {
    Sweep({path,
           [path, want] {
             FileHandle f = FileOpen(path.c_str());
             if (!f) return -1;
             std::string got(want.size() + 1, '\0');
             size_t n = FileRead(got.data(), 1, got.size(), f);
             FileClose(f);
             return n == want.size() && got.compare(0, n, want) == 0 ? 0 : -2;
           },
           [](int r) { return r == 0; },
           -1,
           [](int) {},
           // A refusal inside the archive's own opening is logged by nothing but the
           // allocation report: the archive then does not open, and the plain file (there is
           // none here) is tried in its place.
           {"ファイルの情報を格納するメモリの確保に失敗しました", "Alloc memory dump"},
           {},
           [] { ReleaseUnusedArchives(); },
           false});
  }
}

TEST_F(AllocationSweep, CreateFontToHandle) {
  Sweep({"anti-aliased, edged",
         [] { return CreateFontToHandle("MS Gothic", 20, 6, 3, -1, 2, 0); },
         [](int r) { return r != -1; },
         -1,
         [](int r) { DeleteFontToHandle(r); },
         {"フォント管理用メモリ領域の確保に失敗しました", "指定のフォントの作成に失敗しました",
          "フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle"},
         {}});
}

TEST_F(AllocationSweep, DrawFormattedTextWithAnEmptyCache) {
  ASSERT_EQ(SetDrawTarget(-2), 0);
  Sweep({"DrawFormattedText",
         [] { return DrawFormattedText(4, 4, MakeColor(255, 255, 255), "Score %d 日本", 1234); },
         [](int r) { return r > 0; },
         -1,
         [](int) {},
         {"テキストキャッシュの作成に失敗しました", "テキスト描画用の一時イメージの作成に失敗しました"},
         {"アンチエイリアス文字取得用バッファの確保に失敗しました", "GetGlyphOutline 関数が失敗しました"},
         // The glyphs cached before the refusal and the face's glyph-loading state stay with the
         // font, the temporary image with the text layer: a fresh default font and no temporary
         // image make the state the operation started from.
         [] {
           RebuildAllFonts();
           ReleaseTextScratch();
         },
         // Text that could not be drawn is a failure, not a width.
         false});
}

}  // namespace
}  // namespace temlo
