// The file tables: which file a path names, the open limit, the read/seek/end rules of every kind
// of source, threaded and asynchronous reads, listing, and the table switch.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/file/os_file.h"
#include "engine/file/plain_file.h"
#include "file_fixture.h"

namespace temlo {
namespace {

using test::FileNode;
using test::FolderNode;
using test::ReadThroughLayer;

class FileTableTest : public test::FileLayerTest {
 protected:
  std::string Read(const std::string& path) {
    bool ok = false;
    std::string s = ReadThroughLayer(path.c_str(), &ok);
    return ok ? s : "<no file>";
  }
  void MakeDir(const std::string& name) { ASSERT_EQ(mkdir(dir_.File(name).c_str(), 0755), 0); }
};

// Each spelling of the path is normalized to the same member: forward or back slashes, any letter
// case, "." and ".." steps, doubled slashes, or an absolute path. All reach the archived
// "Mouse.png" rather than the plain file beside it.
TEST_F(FileTableTest, ArchiveBesideAFolderStandsInForIt) {
  MakeDir("graphic");
  Write("graphic/mouse.png", "plain mouse");
  Write("graphic/only_plain.png", "plain only");
  // On disk the archive's name has its own letter case; it is still found.
  Write("Graphic.Kra",
        test::MakeArchive(
            FolderNode("", {FileNode("Mouse.png", "archived mouse"),
                            FolderNode("sub", {FileNode("x.txt", test::PatternBytes(3000))})})));

  const std::string absolute = dir_.path() + "/graphic/mouse.png";
  for (const std::string& path :
       {std::string("graphic/mouse.png"), std::string("GRAPHIC\\MOUSE.PNG"),
        std::string("./graphic/../Graphic//mouse.png"), absolute}) {
    EXPECT_EQ(Read(path), "archived mouse") << path;
  }
  EXPECT_EQ(Read("graphic/sub/X.TXT"), test::PatternBytes(3000));
  // The archive lacks the member: no plain file is tried in its place.
  EXPECT_EQ(Read("graphic/only_plain.png"), "<no file>");
  // The last component is never taken for an archive (and a folder is no file).
  EXPECT_EQ(FileOpen("graphic"), 0u);
  // Archive 0 is the one opened by the reads above; its count is back to zero although it is still
  // held.
  EXPECT_EQ(GetArchiveReferenceCount(0), 0)
      << "every failed or closed open gave its reference back";
  EXPECT_EQ(Log(), "") << "nothing logged";
}

// Three candidates for game/bin/data.txt: the plain file, game/bin.kra, and game.kra higher up.
// The walk meets game.kra first, so the ancestor wins, whether the path is relative to game/bin or
// absolute.
TEST_F(FileTableTest, AnAncestorsArchiveIsFoundFirst) {
  MakeDir("game");
  MakeDir("game/bin");
  Write("game/bin/data.txt", "plain");
  Write("game/bin.kra", test::MakeArchive(FolderNode("", {FileNode("data.txt", "nearer")})));
  Write("game.kra",
        test::MakeArchive(FolderNode("", {FolderNode("bin", {FileNode("data.txt", "ancestor")}),
                                          FileNode("top.txt", "top")})));
  // The later relative paths resolve against game/bin.
  ASSERT_EQ(chdir(dir_.File("game/bin").c_str()), 0);
  EXPECT_EQ(Read("data.txt"), "ancestor");
  EXPECT_EQ(Read("../top.txt"), "top");
  EXPECT_EQ(Read(dir_.path() + "/game/bin/data.txt"), "ancestor") << "from the root";
  // The fixture's folder is made current again so that nothing after the test depends on game/bin.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
}

TEST_F(FileTableTest, NamesThatDifferOnlyInCaseAreTakenAsWritten) {
  MakeDir("data");
  MakeDir("DATA");
  MakeDir("data/pack");
  Write("data/x.txt", "data x");
  Write("DATA/x.txt", "DATA x");
  Write("data/a.txt", "a");
  Write("data/A.TXT", "A");
  Write("data/pack/f", "plain f");
  // Only the upper-case DATA folder has a pack archive, so "data/pack/f" stays a plain file while
  // "DATA/PACK/F" is served from the archive.
  Write("DATA/pack.kra", test::MakeArchive(FolderNode("", {FileNode("f", "archived f")})));
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"data/x.txt", "data x"},
      {"DATA/x.txt", "DATA x"},
      {"data/a.txt", "a"},
      {"data/A.TXT", "A"},
      {"data/A.txt", "<no file>"},  // plain files keep the case they are given
      {"data/pack/f", "plain f"},   // the walk goes through "data", which has no pack archive
      // Last: the folder of an archive found is remembered upper-cased, so after this the
      // layer's shortcut would take the "data" paths for the archive's folder too.
      {"DATA/PACK/F", "archived f"},
  };
  // The order of the cases matters, as the last one notes; run in another order, the plain-file
  // expectations could change.
  for (const Case& c : cases) EXPECT_EQ(Read(c.path), c.want) << c.path;
}

// os::TimesFolderListed counts the listings the layer makes of a given folder path, so the vectors
// below are {root, game, game/graphic}.
TEST_F(FileTableTest, EachFolderIsListedOnceUntilItChanges) {
  MakeDir("game");
  MakeDir("game/graphic");
  Write("game/graphic/mouse.png", "plain mouse");
  const std::string game = dir_.File("game");
  auto listed = [&] {
    return std::vector<uint64_t>{os::TimesFolderListed(dir_.path()), os::TimesFolderListed(game),
                                 os::TimesFolderListed(dir_.File("game/graphic"))};
  };
  using V = std::vector<uint64_t>;
  // Each folder on the way is listed once (the file's own folder never: the last component is
  // never taken for an archive), and not again while nothing in it changes.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Read("game/graphic/mouse.png"), "plain mouse");
  EXPECT_EQ(listed(), (V{1, 1, 0}));
  // A new name in a folder: that folder alone is listed again.
  Write("game/notes.txt", "");
  EXPECT_EQ(Read("game/graphic/mouse.png"), "plain mouse");
  // Writing game/notes.txt changes only game's entries, so game alone goes from 1 to 2 listings.
  EXPECT_EQ(listed(), (V{1, 2, 0}));
  // The folder renamed and another made in its place, with an archive standing in for
  // graphic: the walk sees the new folder, not the listing of the old one.
  ASSERT_EQ(rename(game.c_str(), dir_.File("game_old").c_str()), 0);
  MakeDir("game");
  MakeDir("game/graphic");
  Write("game/graphic/mouse.png", "new plain mouse");
  Write("game/Graphic.kra",
        test::MakeArchive(FolderNode("", {FileNode("mouse.png", "archived mouse")})));
  EXPECT_EQ(Read("game/graphic/mouse.png"), "archived mouse");
  // Root was listed again because game_old appeared in it, and game once more because it is a new
  // folder. That gives {2, 3, 0}, and the newly found Graphic.kra now stands in for graphic.
  EXPECT_EQ(listed(), (V{2, 3, 0}));
}

// Closing the last member drops the archive's count to zero but keeps it loaded. Only
// ReleaseUnusedArchives frees it.
TEST_F(FileTableTest, ClosedMembersLeaveTheirArchiveOpenUntilReleased) {
  Write("graphic.kra",
        test::MakeArchive(FolderNode("", {FileNode("a.txt", "A"), FileNode("b.txt", "B")})));
  EXPECT_EQ(Read("graphic/a.txt"), "A");
  ASSERT_NE(GetArchive(0), nullptr);
  EXPECT_EQ(GetArchiveReferenceCount(0), 0);
  // The archive is not read again: with its file gone from the folder, it still serves.
  ASSERT_EQ(rename(dir_.File("graphic.kra").c_str(), dir_.File("moved").c_str()), 0);
  EXPECT_EQ(Read("graphic/b.txt"), "B");
  ReleaseUnusedArchives();
  // Released, and with graphic.kra renamed away, the path no longer resolves.
  EXPECT_EQ(Read("graphic/b.txt"), "<no file>");
  ASSERT_EQ(rename(dir_.File("moved").c_str(), dir_.File("graphic.kra").c_str()), 0);
  EXPECT_EQ(Read("graphic/b.txt"), "B") << "opened again through the remembered path";
}

// The archive extension and the key are layer settings. Changing either affects the next lookup.
TEST_F(FileTableTest, KeyStringAndExtensionSettings) {
  Write("data.kra", test::MakeArchive(FolderNode("", {FileNode("f", "default")})));
  Write("keyed.dat", test::MakeArchive(FolderNode("", {FileNode("f", "keyed")}), 3, "pass"));
  Write("keyed.kra", test::MakeArchive(FolderNode("", {FileNode("f", "default")})));
  Write("other.dat", test::MakeArchive(FolderNode("", {FileNode("f", "other")})));
  EXPECT_EQ(Read("data/f"), "default");
  EXPECT_EQ(Read("other/f"), "<no file>") << "no archive with the extension in use";
  SetArchiveExtension("DAT");
  EXPECT_EQ(Read("other/f"), "other") << "the folder is looked at again for the new extension";
  // keyed.kra would open with the default key, but once the extension is DAT only keyed.dat is
  // considered.
  EXPECT_EQ(Read("keyed/f"), "<no file>") << "packed with another key";
  SetArchiveKeyString("pass");
  EXPECT_EQ(Read("keyed/f"), "keyed");
}

// Handles carry 0xF0000000 in their top bits and the slot index below. 512 slots give handles
// 0xF0000000 through 0xF00001FF, and a 513th open returns 0.
TEST_F(FileTableTest, FiveHundredTwelveOpenFilesAtMost) {
  Write("f.txt", "x");
  std::vector<FileHandle> handles;
  for (int i = 0; i < 512; ++i) {
    handles.push_back(FileOpen("f.txt"));
    ASSERT_EQ(handles.back(), static_cast<FileHandle>(i) | 0xF0000000) << i;
  }
  EXPECT_EQ(FileOpen("f.txt"), 0u);
  // The refusal leaves this message in the log.
  EXPECT_NE(Log().find("同時に開けるファイルの数が限界を超えました"), std::string::npos);
  char c = 0;
  EXPECT_EQ(FileRead(&c, 1, 1, handles[511]), 1u) << "the open files stay usable";
  EXPECT_EQ(FileClose(handles[100]), 0);
  EXPECT_EQ(FileOpen("f.txt"), handles[100]) << "the lowest free slot";
  for (FileHandle h : handles) EXPECT_EQ(FileClose(h), 0);
  // Empty, out-of-range and foreign handles.
  for (FileHandle bad : {FileHandle{0}, FileHandle{0xF0000000}, FileHandle{0xF0000000 | 512},
                         FileHandle{0xF0000000 | 0x0FFFFFFF}, FileHandle{5}}) {
    EXPECT_EQ(FileTell(bad), -1);
    EXPECT_EQ(FileSeek(bad, 0, 0), -1);
    EXPECT_EQ(FileRead(&c, 1, 1, bad), 0u);
    EXPECT_EQ(FileEof(bad), -1);
    EXPECT_EQ(FileReady(bad), -1);
    EXPECT_EQ(FileClose(bad), -1);
  }
}

// The same 46 bytes from every kind of source, through the stream interface.
TEST_F(FileTableTest, ReadEndAndSeekRulesOfEverySource) {
  std::string bytes;
  for (int i = 0; i < 23; ++i) bytes += "ab";
  Write("plain.bin", bytes);
  Write("stored.kra", test::MakeArchive(FolderNode("", {FileNode("f", bytes)}), 3, "", true));
  Write("packed.kra", test::MakeArchive(FolderNode("", {FileNode("f", bytes)})));
  // No archive is loaded before the streams below open theirs.
  ASSERT_TRUE(GetArchive(0) == nullptr);

  struct Source {
    const char* what;
    bool plain;  // plain files keep the end flag until a seek and take any seek target
    DataStream stream;
  };
  std::vector<Source> sources;
  sources.push_back({"direct plain file", true, MakeFileStream(FileOpen("plain.bin"))});
  sources.push_back({"threaded plain file", true, MakeFileStream(FileOpen("plain.bin", 1))});
  sources.push_back({"stored member", false, MakeFileStream(FileOpen("stored/f"))});
  // The fourth argument asks for asynchronous reads, so the read at each ready loop below may
  // still be in flight.
  sources.push_back({"compressed member", false, MakeFileStream(FileOpen("packed/f", 0, 1, 1))});
  DataStream memory;
  // MakeMemoryStream returns 0 on success and fills the stream over the caller's bytes.
  ASSERT_EQ(MakeMemoryStream(bytes.data(), static_cast<int>(bytes.size()), &memory), 0);
  sources.push_back({"memory stream", false, memory});

  for (Source& s : sources) {
    SCOPED_TRACE(s.what);
    const DataStreamFunctions& f = s.stream.ops;
    uintptr_t d = s.stream.data;
    // A data value of 0 would mean the open behind this source failed.
    ASSERT_NE(d, 0u);
    char buf[64] = {};
    EXPECT_EQ(f.seek(d, 40, 0), 0);
    // Position 40 of 46 leaves 6 bytes. A request for ten 4-byte elements yields one element, and
    // the 2 extra bytes are not consumed, so tell reads 44.
    EXPECT_EQ(f.read(buf, 4, 10, d), 1u) << "6 bytes left: one whole element";
    while (f.ready(d) != 1) {
    }
    EXPECT_EQ(std::string(buf, 4), "abab");
    EXPECT_EQ(f.tell(d), 44);
    // A whole element no longer fits, so nothing is read and the end flag is set.
    EXPECT_EQ(f.read(buf, 4, 1, d), 0u);
    EXPECT_EQ(f.eof(d), -1);
    // An element size of 0 reads nothing.
    EXPECT_EQ(f.read(buf, 0, 5, d), 0u);
    EXPECT_EQ(f.read(buf, 1, 2, d), 2u) << "the two bytes that are left";
    EXPECT_EQ(f.eof(d), s.plain ? -1 : 0) << "a successful read clears the flag of members";
    EXPECT_EQ(f.read(buf, 1, 1, d), 0u) << "at the exact end";
    EXPECT_EQ(f.eof(d), -1);
    EXPECT_EQ(f.seek(d, -46, 1), 0);
    EXPECT_EQ(f.eof(d), 0) << "a seek clears the flag";
    EXPECT_EQ(f.tell(d), 0);
    // Position 46 + 10 gives 56 for plain files; members and memory stop at the size, 46.
    EXPECT_EQ(f.seek(d, 10, 2), 0);
    EXPECT_EQ(f.tell(d), s.plain ? 56 : 46) << "members and memory clamp";
    // Position 46 - 3 = 43. Bytes 43, 44 and 45 of the "ab" repeat are b, a, b.
    EXPECT_EQ(f.seek(d, -3, 2), 0);
    EXPECT_EQ(f.read(buf, 1, 3, d), 3u);
    while (f.ready(d) != 1) {
    }
    EXPECT_EQ(std::string(buf, 3), "bab");
    EXPECT_EQ(f.close(d), 0);
  }
  // MakeFileStream fills the stream with the shared file-stream function table.
  EXPECT_EQ(sources[0].stream.ops.seek == kFileStreamFunctions.seek, true);
}

// Every source is read both with and without the threaded cache, and both synchronously and
// asynchronously. All eight combinations must give identical bytes.
TEST_F(FileTableTest, ThreadedAndAsynchronousReadsGiveTheSameBytes) {
  const std::string data = test::PatternBytes(300000, 3);
  Write("big.bin", data);
  Write("stored.kra", test::MakeArchive(FolderNode("", {FileNode("big.bin", data)}), 3, "", true));
  Write("packed.kra", test::MakeArchive(FolderNode("", {FileNode("big.bin", data)})));
  for (const char* path : {"big.bin", "stored/big.bin", "packed/big.bin"}) {
    for (int cache : {0, 1}) {
      for (int async : {0, 1}) {
        bool ok = false;
        EXPECT_EQ(ReadThroughLayer(path, &ok, cache, async) == data, true)
            << path << " cache " << cache << " async " << async;
        EXPECT_TRUE(ok);
      }
    }
  }
}

// Opening with cache 1 starts a reading thread. The thread refills only after kReadAheadIdleMs
// without reads, so the loop sleeps twice that before every third read.
TEST_F(FileTableTest, ReadAheadCacheServesSequentialReadsAfterIdleTime) {
  const std::string data = test::PatternBytes(400000, 5);
  Write("big.bin", data);
  FileHandle h = FileOpen("big.bin", 1);
  ASSERT_NE(h, 0u);
  std::string got;
  std::string buf(50000, '\0');
  int reads = 0;
  while (got.size() < data.size()) {
    if (reads++ % 3 == 0)  // idle long enough for the thread to top its cache up
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * kReadAheadIdleMs));
    size_t n = FileRead(buf.data(), 1, buf.size(), h);
    ASSERT_GT(n, 0u);
    got.append(buf, 0, n);
  }
  EXPECT_TRUE(got == data);
  // A seek back restarts the cache where it points.
  ASSERT_EQ(FileSeek(h, 1234, 0), 0);
  buf.resize(200000);
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kReadAheadIdleMs));
  ASSERT_EQ(FileRead(buf.data(), 1, 200000, h), 200000u);
  EXPECT_TRUE(buf.compare(0, 200000, data, 1234, 200000) == 0);
  EXPECT_EQ(FileClose(h), 0);
}

std::vector<std::string> List(const char* pattern, std::vector<FindFileInfo>* infos = nullptr) {
  std::vector<std::string> names;
  FindFileInfo info;
  intptr_t find = FileFindFirst(pattern, &info);
  if (find == -1) return {"<none>"};
  do {
    names.push_back(info.name);
    if (infos) infos->push_back(info);
  } while (FileFindNext(find, &info) == 0);
  EXPECT_EQ(FileFindClose(find), 0);
  return names;
}

TEST_F(FileTableTest, ListingInsideArchivesFollowsThePatternRules) {
  Write("arc.kra", test::MakeArchive(FolderNode(
                       "", {FileNode("A.txt", "12345"), FileNode("noext", ""),
                            FolderNode("Sub", {FileNode("x.png", "x"), FileNode("y.PNG", "y")}),
                            FileNode("ab.c", "")})));
  using V = std::vector<std::string>;
  std::vector<FindFileInfo> infos;
  // Inside an archive the first entry is "." and the rest follow the archive's own order. The
  // archive's top level has no "..".
  EXPECT_EQ(List("arc/*", &infos), (V{".", "A.txt", "noext", "Sub", "ab.c"}));
  EXPECT_EQ(infos[0].directory, 1);
  EXPECT_EQ(infos[1].directory, 0);
  EXPECT_EQ(infos[1].size_low, 5);
  EXPECT_EQ(infos[1].last_written.year, 2022);
  EXPECT_EQ(infos[3].directory, 1);
  // "*.*" needs a dot in the name, so noext and Sub are left out.
  EXPECT_EQ(List("arc/*.*"), (V{"A.txt", "ab.c"})) << "no match without a '.'";
  // Folder names and patterns ignore case and accept backslashes; a sub-folder lists both "." and
  // "..".
  EXPECT_EQ(List("ARC\\sub\\*"), (V{".", "..", "x.png", "y.PNG"}));
  EXPECT_EQ(List("arc/sub/*.png"), (V{"x.png", "y.PNG"}));
  // Each '?' matches one character: A.txt and noext have five, Sub and ab.c fewer.
  EXPECT_EQ(List("arc/?????"), (V{"A.txt", "noext"}));
  EXPECT_EQ(List("arc/missing/*"), (V{"<none>"}));
  EXPECT_EQ(List("arc/*.zzz"), (V{"<none>"}));
  EXPECT_EQ(GetArchiveReferenceCount(0), 0) << "closed listings gave their references back";
}

TEST_F(FileTableTest, ListingPlainFolders) {
  MakeDir("plain");
  Write("plain/a.txt", "123");
  Write("plain/noext", "");
  MakeDir("plain/Inner");
  // Plain-folder listings come in the file system's order, so names are sorted before comparing.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  using V = std::vector<std::string>;
  std::vector<FindFileInfo> infos;
  // Unlike in archives, "*.*" here also matches names with no dot.
  EXPECT_EQ(sorted(List("plain/*.*", &infos)), (V{".", "..", "Inner", "a.txt", "noext"}));
  for (const FindFileInfo& i : infos) {
    if (std::strcmp(i.name, "a.txt") == 0) {
      EXPECT_EQ(i.size_low, 3);
    }
    if (std::strcmp(i.name, "Inner") == 0) {
      EXPECT_EQ(i.directory, 1);
    }
  }
  EXPECT_EQ(sorted(List("plain/?.TXT")), (V{"a.txt"}));
  EXPECT_EQ(List("plain/*.zzz"), (V{"<none>"}));
  EXPECT_EQ(List("nowhere/*"), (V{"<none>"}));
}

// Stands in as an installed table's open; its fixed result proves the call went through the
// installed table.
FileHandle CountingOpen(const char*, int, int, int) { return 77; }

TEST_F(FileTableTest, DirectTableAndInstalledTables) {
  MakeDir("graphic");
  Write("graphic/mouse.png", "plain mouse");
  Write("graphic.kra", test::MakeArchive(FolderNode("", {FileNode("mouse.png", "archived")})));
  char buffer[260];
  // With the default table, 0 comes back and the buffer holds the current folder.
  EXPECT_EQ(FileGetCurrentDir(buffer), 0);
  EXPECT_EQ(std::string(buffer), dir_.path());
  EXPECT_EQ(FileSetCurrentDir("graphic"), 0);
  EXPECT_EQ(FileSetCurrentDir(".."), 0);

  // With archives off, installing nullptr selects the direct table, whose results differ from the
  // default table's, as the expected values show.
  SetUseArchives(0);
  InstallFileAccessTable(nullptr);
  EXPECT_EQ(Read("graphic/mouse.png"), "plain mouse") << "archives are not looked for";
  EXPECT_EQ(FileGetCurrentDir(buffer), static_cast<int>(dir_.path().size()));
  EXPECT_NE(FileSetCurrentDir("graphic"), 0);
  EXPECT_EQ(FileSetCurrentDir("no such folder"), 0);
  EXPECT_NE(FileSetCurrentDir(dir_.path().c_str()), 0);
  SetUseArchives(1);

  FileAccessTable custom = {};
  InstallFileAccessTable(nullptr);
  FileAccessTable saved = {};
  saved.open = CountingOpen;
  custom = saved;
  // FileOpen goes through the installed table until nullptr is installed again.
  InstallFileAccessTable(&custom);
  EXPECT_EQ(FileOpen("anything"), 77u);
  // With archives back on, nullptr restores the archive-aware table, so graphic.kra is served
  // again.
  InstallFileAccessTable(nullptr);
  EXPECT_EQ(Read("graphic/mouse.png"), "archived");
}

TEST_F(FileTableTest, ShutdownRestoresTheStartFolderAndReleasesArchives) {
  MakeDir("elsewhere");
  Write("graphic.kra", test::MakeArchive(FolderNode("", {FileNode("m", "m")})));
  FileHandle kept = FileOpen("graphic/m");
  EXPECT_EQ(Read("graphic/m"), "m");
  ASSERT_EQ(chdir(dir_.File("elsewhere").c_str()), 0);
  // Shutting down returns to the folder current at start, even though the test moved elsewhere.
  EndFileLayer();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir_.path());
  // The open member keeps its archive loaded through shutdown. Only after it closes does a second
  // EndFileLayer free the archive.
  EXPECT_NE(GetArchive(0), nullptr) << "still used by an open member";
  FileClose(kept);
  EndFileLayer();
  EXPECT_EQ(GetArchive(0), nullptr);
  // Restarted so the fixture's TearDown finds a running layer to end.
  StartFileLayer();
}

}  // namespace
}  // namespace temlo
