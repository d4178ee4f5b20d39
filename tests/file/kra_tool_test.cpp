// The kra tool: random folder trees packed by it and read back byte for byte through the file
// layer (and by its own unpack), its answers to bad arguments and bad archives, and writes that
// cannot complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "engine/core/encoding.h"
#include "file_fixture.h"
#include "support/write_limits.h"

namespace temlo {
namespace {

namespace fs = std::filesystem;

// Path of the built kra tool; every test runs it as a separate program, so only its exit status
// and the files it leaves are checked.
const std::string kKra = TEMLO_BINARY_DIR "/bin/kra";

int RunKra(const std::string& arguments) {
  // Output and errors are discarded, so only the wait status from std::system matters; a tool
  // killed by a signal is reported as -1, which no expected status uses.
  int status = std::system((kKra + " " + arguments + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names of every kind that matters: exactly 4 bytes, letter case, dots, two-byte characters
// (two with a trail byte '\', 0x5C), a single byte. The literals are Windows-932 bytes.
const char* const kNames[] = {"abcd", "Mixed.Case.dat",  "日本語.txt", "表示",
                              "x",    "LONGER_NAME.bin", "ソフト",     "e.e.e"};

// Writes a random tree under `root` and returns its files (relative Windows-932 path -> bytes).
void MakeTree(std::mt19937& rng, const fs::path& root, const std::string& prefix, int depth,
              std::map<std::string, std::string>* files) {
  std::vector<std::string> names(std::begin(kNames), std::end(kNames));
  std::shuffle(names.begin(), names.end(), rng);
  // At depth 0 all eight names are kept. Deeper folders keep 0 to 5 of them, so an empty folder
  // can occur, and the files map never lists it.
  if (depth > 0) names.resize(rng() % 6);  // every name at least once, at the top
  for (const std::string& name : names) {
    std::string relative = prefix + name;
    // About one name in three becomes a folder. The depth < 3 check caps nesting at three levels
    // below the root.
    if (depth < 3 && rng() % 3 == 0) {
      // On disk the Windows-932 path is turned into a host (UTF-8) name. The map keeps the
      // Windows-932 form, because reads through the file layer use that form.
      fs::create_directory(root / Cp932ToUtf8(relative));
      MakeTree(rng, root, relative + "/", depth + 1, files);
      continue;
    }
    std::string data;
    switch (rng() % 4) {
      case 0:
        break;  // empty
      case 1:
        data = test::PatternBytes(rng() % 40000, rng() % 7 + 1);
        break;
      default:
        data.resize(rng() % 20000);
        // Each byte draws twice: half the time any of 256 values, otherwise only 0 to 3. This
        // gives sizes 0 to 19999 with highly repetitive contents.
        for (char& c : data) c = static_cast<char>(rng() % (rng() % 2 ? 256 : 4));
    }
    test::WriteFile((root / Cp932ToUtf8(relative)).string(), data);
    (*files)[relative] = data;
  }
}

class KraToolTest : public test::FileLayerTest {};

TEST_F(KraToolTest, PackedTreesReadBackIdentically) {
  // The seed is fixed, so a failing tree can be rebuilt exactly.
  std::mt19937 rng(2024);
  for (int version = 0; version <= 3; ++version) {
    for (const std::string key : {"", "pass"}) {
      SCOPED_TRACE("version " + std::to_string(version) + " key '" + key + "'");
      // Each version and key pair gets its own names, such as "game2k", so archives and folders
      // from earlier passes are not reused.
      std::string name = "game" + std::to_string(version) + (key.empty() ? "" : "k");
      fs::path src = dir_.File(name + "_src");
      fs::create_directory(src);
      std::map<std::string, std::string> files;
      MakeTree(rng, src, "", 0, &files);

      std::string key_option = key.empty() ? "" : " --key " + key;
      ASSERT_EQ(RunKra("pack " + src.string() + " " + dir_.File(name + ".kra") + " --version " +
                       std::to_string(version) + key_option),
                0);
      EXPECT_EQ(RunKra("test " + dir_.File(name + ".kra") + key_option), 0);

      // The file layer has to know the key before any read of an archive packed with --key.
      SetArchiveKeyString(key.c_str());
      for (const auto& [relative, data] : files) {
        bool ok = false;
        // The file layer reaches an entry of game<v>.kra through the archive's base name used as a
        // folder.
        std::string path = name + "/" + relative;
        EXPECT_TRUE(test::ReadThroughLayer(path.c_str(), &ok) == data) << relative;
        EXPECT_TRUE(ok) << relative;
      }
      // An entry missing from the archive opens as handle 0.
      EXPECT_EQ(FileOpen((name + "/not-there").c_str()), 0u);

      fs::path out = dir_.File(name + "_out");
      ASSERT_EQ(RunKra("unpack " + dir_.File(name + ".kra") + " " + out.string() + key_option), 0);
      for (const auto& [relative, data] : files)
        EXPECT_TRUE(test::ReadFile((out / Cp932ToUtf8(relative)).string()) == data)
            << relative;
      ReleaseUnusedArchives();
    }
  }
}

TEST_F(KraToolTest, PackKeepsFileTimes) {
  fs::create_directory(dir_.File("t"));
  Write("t/old.txt", "old");
  // utimensat takes access time first, modification time second. Only the modification time
  // (1234567890) is checked after the pack and unpack round trip.
  struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.File("t/old.txt").c_str(), times, 0), 0);
  ASSERT_EQ(RunKra("pack " + dir_.File("t") + " " + dir_.File("t.kra")), 0);
  ASSERT_EQ(RunKra("unpack " + dir_.File("t.kra") + " " + dir_.File("u")), 0);
  struct stat st;
  ASSERT_EQ(stat(dir_.File("u/old.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1234567890);
}

TEST_F(KraToolTest, BadArgumentsAndBadArchivesFail) {
  fs::create_directory(dir_.File("src"));
  Write("src/a.txt", "a");
  // 64 bytes of 'j' are not an archive, so listing them has to fail as a bad archive rather than a
  // usage error.
  Write("junk.kra", std::string(64, 'j'));
  ASSERT_EQ(RunKra("pack " + dir_.File("src") + " " + dir_.File("good.kra")), 0);
  // The table holds three exit codes: 2 for usage errors (unknown command, missing operand,
  // version 4, unknown or misplaced option), 1 for failures at run time (missing input, junk,
  // wrong key), 0 for success.
  struct Case {
    std::string arguments;
    int status;
  } cases[] = {
      {"", 2},
      {"frobnicate x", 2},
      {"pack " + dir_.File("src"), 2},
      {"pack " + dir_.File("src") + " x.kra --version 4", 2},
      {"list " + dir_.File("good.kra") + " --store", 2},
      {"list " + dir_.File("good.kra") + " --bogus", 2},
      {"list " + dir_.File("missing.kra"), 1},
      {"list " + dir_.File("junk.kra"), 1},
      {"test " + dir_.File("good.kra") + " --key wrong", 1},
      {"pack " + dir_.File("missing") + " x.kra", 1},
      {"list " + dir_.File("good.kra"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RunKra(c.arguments), c.status) << c.arguments;
}

TEST_F(KraToolTest, UnpackWritesNothingOutsideItsFolder) {
  // A folder renamed ".." inside the archive (search name and stored name) must not lead out.
  std::string bytes = test::MakeArchive(
      test::FolderNode("", {test::FolderNode("XX", {test::FileNode("escape.txt", "gotcha")}),
                            test::FileNode("ok.txt", "ok")}));
  unsigned char key[12];
  DeriveArchiveKey(nullptr, key);
  // The same call is applied before and after the edit, so this relies on the scramble undoing
  // itself with the same key and offset 0. DeriveArchiveKey(nullptr) gives the key of a pack
  // without --key.
  ScrambleArchiveBytes(bytes.data(), bytes.size(), 0, key);
  size_t search = bytes.find(std::string("XX\0\0XX\0", 7));
  ASSERT_NE(search, std::string::npos);
  // The edit starts two bytes before the match and covers nine bytes: the 16-bit value ahead of
  // the search name, then both names. The length stays the same, so no other offset in the archive
  // moves.
  bytes.replace(search - 2, 9, std::string("\x5C\x00..\0\0..\0", 9));  // parity '.' + '.' = 0x5C
  ScrambleArchiveBytes(bytes.data(), bytes.size(), 0, key);
  fs::create_directory(dir_.File("deep"));
  Write("deep/evil.kra", bytes);
  // Exit status 1 together with the check on ok.txt below means the ".." folder is refused but the
  // unpack carries on.
  EXPECT_EQ(RunKra("unpack " + dir_.File("deep/evil.kra") + " " + dir_.File("deep/out")), 1);
  // From deep/out, ".." leads into deep, so this is where an escaped file would appear.
  EXPECT_FALSE(fs::exists(dir_.File("deep/escape.txt")));
  EXPECT_EQ(test::ReadFile(dir_.File("deep/out/ok.txt")), "ok") << "the rest is unpacked";
}

// Packing over an archive and unpacking over files where the writes cannot complete (a file size
// limit, a full file system): the files there before stay byte for byte, nothing half-written or
// temporary is left beside them, and the tool fails with a message.
TEST_F(KraToolTest, WritesCutOffLeaveTheFilesThereBefore) {
  std::mt19937 rng(7);
  // 200000 random bytes is more than the 65536-byte limit even after packing.
  std::string big(200000, '\0');  // does not compress
  for (char& c : big) c = static_cast<char>(rng());
  fs::create_directory(dir_.File("src"));
  Write("src/big.bin", big);
  Write("src/small.txt", "small");
  ASSERT_EQ(RunKra("pack " + dir_.File("src") + " " + dir_.File("new.kra")), 0);
  fs::create_directory(dir_.File("old"));
  Write("old/old.txt", "the archive there before");
  ASSERT_EQ(RunKra("pack " + dir_.File("old") + " " + dir_.File("old.kra")), 0);
  // The old archive's bytes are kept here to compare against after the failed pack over it.
  const std::string old_archive = test::ReadFile(dir_.File("old.kra"));

  std::string skipped;
  for (const test::WriteLimit limit : {test::WriteLimit::kFileSize, test::WriteLimit::kFullFolder}) {
    SCOPED_TRACE(test::Describe(limit));
    const std::string small = dir_.File(limit == test::WriteLimit::kFileSize ? "limited" : "full");
    const std::string out = small + "/out";
    fs::create_directory(small);
    // RunWithWriteLimit gets a 64 KiB limit. When a limit cannot be set up it returns an empty
    // report and fills skipped.
    const std::string report = test::RunWithWriteLimit(
        limit, small, 64 * 1024,
        [&] {
          test::WriteFile(small + "/game.kra", old_archive);
          fs::create_directory(out);
          test::WriteFile(out + "/big.bin", "the file there before");
          // The pack writes over game.kra; its exit status is expected to be 1.
          const int packed = test::RunProgram(kKra, {"pack", dir_.File("src"), small + "/game.kra"},
                                              dir_.File("pack.err"));
          // The unpack of new.kra into out has to fail on big.bin yet still write small.txt.
          const int unpacked = test::RunProgram(kKra, {"unpack", dir_.File("new.kra"), out},
                                                dir_.File("unpack.err"));
          const bool archive_kept = test::ReadFile(small + "/game.kra") == old_archive;
          const bool file_kept = test::ReadFile(out + "/big.bin") == "the file there before";
          // Everything is put into one string, so a single EXPECT_EQ shows every difference at
          // once.
          return "pack " + std::to_string(packed) + ", " + (archive_kept ? "kept" : "changed") +
                 ", [" + test::FolderNames(small) + "]; unpack " + std::to_string(unpacked) + ", " +
                 (file_kept ? "kept" : "changed") + ", small.txt '" +
                 test::ReadFile(out + "/small.txt") + "', [" + test::FolderNames(out) + "]";
        },
        &skipped);
    // Only a limit that could not be tried is passed over; an empty report with nothing skipped
    // still fails the comparison.
    if (report.empty() && !skipped.empty()) continue;
    EXPECT_EQ(report,
              "pack 1, kept, [game.kra out]; unpack 1, kept, small.txt 'small', [big.bin small.txt]");
    // Each tool's standard error went to its own file, so the messages can be checked after the
    // run.
    EXPECT_NE(test::ReadFile(dir_.File("pack.err")).find("cannot write"), std::string::npos);
    EXPECT_NE(test::ReadFile(dir_.File("unpack.err")).find("big.bin"), std::string::npos);
  }
  // The skip comes after both limits have been tried, so a file-size result is still checked when
  // the full-file-system case is unavailable.
  if (!skipped.empty()) GTEST_SKIP() << "full file system not tried: " << skipped;
}

}  // namespace
}  // namespace temlo
