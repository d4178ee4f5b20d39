// Replacing files whole: what a finished write leaves (contents, permissions, links, pipes), what
// a failed or abandoned one leaves (the file there before, byte for byte, and nothing beside it),
// also when the write is cut off by a file size limit or a full file system.
#include "engine/file/safe_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"
#include "support/write_limits.h"

namespace temlo {
namespace {

namespace fs = std::filesystem;

// WriteFileSafely reports 0 on success; a refusal is -1 with errno set, as the cases below expect.
int Write(const std::string& path, const std::string& bytes) {
  return WriteFileSafely(path.c_str(), bytes.data(), bytes.size());
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // lstat reports a link itself, not the file it names. If lstat fails, st stays zeroed and the
  // mode reads as 0.
  lstat(path.c_str(), &st);
  return st.st_mode;
}

TEST(SafeWrite, FinishedAndRefusedWrites) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::function<void()> before;  // makes what is there first
    const char* path;
    int result;
    int error;                       // errno after a refusal
    std::function<bool()> after;     // what must hold afterwards
    const char* names;               // the folder's names afterwards
  } cases[] = {
      {"a new file, with the permissions of any new file", [] {}, "new.txt", 0, 0,
       [] {
         // umask can only be read by setting it, so it is set to 0 and put straight back. With a
         // mask of 022, the expected mode is 0644.
         const mode_t mask = umask(0);
         umask(mask);
         return test::ReadFile("new.txt") == "new" && (ModeOf("new.txt") & 07777) == (0666 & ~mask);
       },
       "new.txt"},
      {"a file replaced keeps its permissions",
       [] {
         // The old contents are longer than "new", so a tail left behind by writing in place would
         // show.
         test::WriteFile("old.txt", "old contents, longer than the new");
         // 0640 differs from the usual new-file mode, so finding it afterwards shows the
         // permissions were carried over.
         chmod("old.txt", 0640);
       },
       "old.txt", 0, 0,
       [] { return test::ReadFile("old.txt") == "new" && (ModeOf("old.txt") & 07777) == 0640; },
       "old.txt"},
      {"a link keeps linking, the file it names is replaced",
       [] {
         test::WriteFile("real.txt", "old");
         symlink("real.txt", "link.txt");
       },
       "link.txt", 0, 0,
       [] { return S_ISLNK(ModeOf("link.txt")) && test::ReadFile("real.txt") == "new"; },
       "link.txt real.txt"},
      {"a folder that does not exist", [] {}, "nowhere/new.txt", -1, ENOENT,
       [] { return !fs::exists("nowhere"); }, ""},
      {"a folder in the file's place", [] { fs::create_directory("taken"); }, "taken", -1, EISDIR,
       [] { return fs::is_directory("taken") && fs::is_empty("taken"); }, "taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts in an empty folder, so names left by an earlier case cannot reach this
    // case's name check.
    fs::remove_all("case");
    fs::create_directory("case");
    ASSERT_EQ(chdir("case"), 0);
    c.before();
    // errno is cleared first, so a stale value is not taken for the refusal's error.
    errno = 0;
    EXPECT_EQ(Write(c.path, "new"), c.result);
    if (c.result != 0) {
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
    }
    EXPECT_TRUE(c.after());
    EXPECT_EQ(test::FolderNames("."), c.names) << "nothing but the file is left";
    // Going back up is needed before the next case's remove_all of "case".
    ASSERT_EQ(chdir(".."), 0);
  }
}

TEST(SafeWrite, APipeIsWrittenIntoNotReplaced) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const int reader = open("pipe", O_RDWR | O_NONBLOCK);  // a reader, so that writing never waits
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Write("pipe", "through"), 0);
  char got[16] = {};
  // The zero-filled buffer has room for more than the 7 bytes of "through", so a read of exactly 7
  // shows nothing extra was written.
  EXPECT_EQ(read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  EXPECT_TRUE(S_ISFIFO(ModeOf("pipe")));
  EXPECT_EQ(test::FolderNames("."), "pipe");
  close(reader);
}

TEST(SafeWrite, AbandonedWriteLeavesTheFileThereBefore) {
  test::TempDir dir;
  test::WriteFile("keep.txt", "kept");
  {
    SafeFileWriter writer;
    ASSERT_TRUE(writer.Open("keep.txt"));
    // The writer accepts the bytes, so the file is left unchanged only because no commit follows.
    ASSERT_TRUE(writer.Write("replaced", 8));
    EXPECT_EQ(test::ReadFile("keep.txt"), "kept") << "nothing replaces it before the commit";
  }  // gone without a commit
  EXPECT_EQ(test::ReadFile("keep.txt"), "kept");
  EXPECT_EQ(test::FolderNames("."), "keep.txt");
}

TEST(SafeWrite, WritesCutOffLeaveTheFileThereBefore) {
  test::TempDir dir;
  // 256 KiB is four times the 64 KiB limit, so the write cannot complete under either limit.
  const std::string big(256 * 1024, 'x');
  std::string skipped;
  for (const test::WriteLimit limit : {test::WriteLimit::kFileSize, test::WriteLimit::kFullFolder}) {
    SCOPED_TRACE(test::Describe(limit));
    const std::string folder = dir.File(limit == test::WriteLimit::kFileSize ? "limited" : "full");
    fs::create_directory(folder);
    const std::string report = test::RunWithWriteLimit(
        limit, folder, 64 * 1024,
        [&] {
          const std::string path = folder + "/save.dat";
          test::WriteFile(path, "the save there before");
          const int result = Write(path, big);
          // errno is saved at once, because reading the file and listing the folder afterwards may
          // change it.
          const int error = errno;
          return std::to_string(result) + " " + std::strerror(error) + ", " +
                 (test::ReadFile(path) == "the save there before" ? "kept" : "changed") + ", [" +
                 test::FolderNames(folder) + "]";
        },
        &skipped);
    if (report.empty() && !skipped.empty()) continue;
    // A file size limit is expected to fail with EFBIG and a full file system with ENOSPC, and
    // only save.dat may remain.
    const std::string reason = std::strerror(limit == test::WriteLimit::kFileSize ? EFBIG : ENOSPC);
    EXPECT_EQ(report, "-1 " + reason + ", kept, [save.dat]");
  }
  if (!skipped.empty()) GTEST_SKIP() << "full file system not tried: " << skipped;
}

}  // namespace
}  // namespace temlo
