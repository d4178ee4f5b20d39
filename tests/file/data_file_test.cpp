// A program's own files through the public calls: the same bytes from a folder and from the
// archive standing in for it, positions and sizes, whole-file loads, and handles that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/handle_table.h"
#include "file_fixture.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

class DataFileTest : public test::FileLayerTest {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }

  // Reads a whole file through the streamed calls, in pieces of 7 bytes.
  static std::string ReadAll(int file) {
    std::string out;
    char piece[7];
    int n;
    while ((n = ReadDataFile(file, piece, sizeof piece)) > 0) out.append(piece, n);
    EXPECT_EQ(n, 0) << "the end reads 0 bytes";
    return out;
  }
};

TEST_F(DataFileTest, FolderAndArchiveServeTheSameBytes) {
  const std::string level = test::PatternBytes(1000);
  std::filesystem::create_directory(Path("plain"));
  Write("plain/level.txt", level);
  Write("packed.kra", test::MakeArchive(test::FolderNode("", {test::FileNode("LEVEL.TXT", level)})));

  for (const std::string& name : {Path("plain/level.txt"), Path("packed/level.txt")}) {
    SCOPED_TRACE(name);
    const int file = OpenDataFile(name.c_str());
    ASSERT_NE(file, -1);
    EXPECT_EQ(GetDataFileSize(file), 1000);
    EXPECT_EQ(ReadAll(file), level);
    EXPECT_EQ(TellDataFile(file), 1000);

    ASSERT_EQ(SeekDataFile(file, -10, 2), 0);
    char tail[16];
    EXPECT_EQ(ReadDataFile(file, tail, sizeof tail), 10) << "a read is cut at the end";
    EXPECT_EQ(std::string(tail, 10), level.substr(990));
    ASSERT_EQ(SeekDataFile(file, 100, 0), 0);
    ASSERT_EQ(SeekDataFile(file, 5, 1), 0);
    EXPECT_EQ(TellDataFile(file), 105);
    EXPECT_EQ(GetDataFileSize(file), 1000);
    EXPECT_EQ(TellDataFile(file), 105) << "asking the size keeps the position";

    // Whole-file loads: the size first, then the bytes; a smaller buffer takes the start.
    EXPECT_EQ(LoadDataFile(name.c_str(), nullptr, 0), 1000);
    std::string whole(1000, '\0');
    EXPECT_EQ(LoadDataFile(name.c_str(), whole.data(), 1000), 1000);
    EXPECT_EQ(whole, level);
    char head[4];
    EXPECT_EQ(LoadDataFile(name.c_str(), head, sizeof head), 4);
    EXPECT_EQ(std::string(head, 4), level.substr(0, 4));

    EXPECT_EQ(CloseDataFile(file), 0);
    EXPECT_EQ(ReadDataFile(file, tail, 1), -1) << "a closed handle";
    EXPECT_EQ(CloseDataFile(file), -1);
  }
}

TEST_F(DataFileTest, MissingFilesAndBadArgumentsFail) {
  Write("a.txt", "abc");
  EXPECT_EQ(OpenDataFile(Path("missing.txt").c_str()), -1);
  EXPECT_NE(Log().find(Path("missing.txt")), std::string::npos) << "the failure is logged";
  EXPECT_EQ(LoadDataFile(Path("missing.txt").c_str(), nullptr, 0), -1);
  EXPECT_EQ(OpenDataFile(nullptr), -1);
  EXPECT_EQ(OpenDataFile(""), -1);

  const int file = OpenDataFile(Path("a.txt").c_str());
  ASSERT_NE(file, -1);
  char c;
  EXPECT_EQ(ReadDataFile(file, &c, -1), -1);
  EXPECT_EQ(ReadDataFile(file, nullptr, 1), -1);
  EXPECT_EQ(ReadDataFile(file, &c, 0), 0);
  EXPECT_EQ(SeekDataFile(file, 0, 3), -1) << "no such origin";
  EXPECT_EQ(ReadDataFile(file + 1, &c, 1), -1) << "another slot's handle";
  EXPECT_EQ(ReadDataFile(MakeHandle(kHandleGraph, HandleCheck(file), HandleSlot(file)), &c, 1), -1)
      << "another kind";
  EXPECT_EQ(LoadDataFile(Path("a.txt").c_str(), &c, -1), -1);
  // Left open on purpose: shutting the file layer down closes it (the fixture checks that
  // nothing stays allocated).
}

}  // namespace
}  // namespace temlo
