// The archive layer on its own: keys, memory and preloaded archives, and archives that lie.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "archive_builder.h"
#include "engine/file/archive_internal.h"
#include "file_fixture.h"

namespace temlo {
namespace {

using test::FileNode;
using test::FolderNode;

// A small tree with a stored file, a compressed file and a subfolder.
kra::Node SmallTree() {
  // Mixed-case names let lookups be tested with other cases. The 5000-byte file is the compressed
  // one, and Sub holds a file and an empty folder.
  return FolderNode(
      "", {FileNode("Stored.bin", "0123456789"), FileNode("packed.txt", test::PatternBytes(5000)),
           FolderNode("Sub", {FileNode("deep.txt", "deep"), FolderNode("Empty", {})})});
}

// Opens the member synchronously (third argument 0) and reads it in one call into a buffer larger
// than any member here. "<missing>" marks a member that could not be opened.
std::string ReadMemberWhole(ArchiveState* a, const char* path) {
  ArchiveMember* m = OpenArchiveMember(a, path, 0);
  if (!m) return "<missing>";
  std::string out(100000, '\0');
  out.resize(ArchiveMemberRead(out.data(), 1, out.size(), m));
  CloseArchiveMember(m);
  return out;
}

TEST(ArchiveKey, DerivationFromStringsAndDefault) {
  unsigned char a[12], b[12], c[12];
  DeriveArchiveKey("ab", a);
  DeriveArchiveKey("abababababab", b);  // the string repeats to 12 bytes
  EXPECT_EQ(std::memcmp(a, b, 12), 0);
  DeriveArchiveKey("abababababab-ignored", c);  // only the first 12 bytes count
  EXPECT_EQ(std::memcmp(a, c, 12), 0);
  // Each byte's transform, for the fill byte 'a' (0x61).
  const unsigned char want[12] = {0x9E, 0x16, 0x61 ^ 0x8A, 0xE9,        0x9E,        0x61 ^ 0xAC,
                                  0x9E, 0xD3, 0x0B,        0x61 ^ 0x7F, 0x16 ^ 0xD6, 0x61 ^ 0xCC};
  unsigned char k[12];
  DeriveArchiveKey("a", k);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(k[i], want[i]) << i;
  // An empty key string and a null key give the same key. Its first byte is the complement of
  // kDefaultKeyByte.
  DeriveArchiveKey("", b);  // empty = none = the default byte
  DeriveArchiveKey(nullptr, c);
  EXPECT_EQ(std::memcmp(b, c, 12), 0);
  EXPECT_EQ(c[0], static_cast<unsigned char>(~kDefaultKeyByte));
}

// Each byte is XORed with key[(offset + i) % 12], so a second pass restores the data. The offsets
// cover both sides of the 12-byte key boundary.
TEST(ArchiveKey, ScramblingIsItsOwnInverseAtAnyOffset) {
  std::string data = test::PatternBytes(200);
  unsigned char key[12];
  DeriveArchiveKey("key", key);
  for (int offset : {0, 5, 11, 12, 13}) {
    std::string s = data;
    // Starting 3 bytes into the buffer shows that the key position comes from offset, not from the
    // buffer's address.
    ScrambleArchiveBytes(s.data() + 3, 150, offset, key);
    for (int i = 0; i < 150; ++i)
      ASSERT_EQ(static_cast<unsigned char>(s[3 + i]),
                static_cast<unsigned char>(data[3 + i]) ^ key[(offset + i) % 12]);
    ScrambleArchiveBytes(s.data() + 3, 150, offset, key);
    EXPECT_EQ(s, data);
  }
}

TEST(ArchiveMemory, OpensInPlaceAndScramblesBackOnClose) {
  std::string bytes = test::MakeArchive(SmallTree());
  std::string image = bytes;
  ArchiveState a{};
  // Opens on the caller's buffer without copying it. The image is descrambled in place, so its
  // first two bytes show the "KR" magic.
  ASSERT_EQ(OpenArchiveFromMemory(&a, image.data(), static_cast<int>(image.size()), nullptr), 0);
  EXPECT_EQ(image.substr(0, 2), "KR");  // descrambled in place
  EXPECT_EQ(GetArchiveImage(&a), reinterpret_cast<unsigned char*>(image.data()));
  // A state already in use refuses a second open.
  EXPECT_EQ(OpenArchiveFromMemory(&a, image.data(), static_cast<int>(image.size()), nullptr), -1)
      << "a state in use";
  // Member lookups ignore case, both in file names and in folder names.
  EXPECT_EQ(ReadMemberWhole(&a, "stored.BIN"), "0123456789");
  EXPECT_EQ(ReadMemberWhole(&a, "packed.txt"), test::PatternBytes(5000));
  EXPECT_EQ(ReadMemberWhole(&a, "sub/DEEP.TXT"), "deep");
  EXPECT_EQ(ReadMemberWhole(&a, "Sub"), "<missing>") << "a folder is no member";
  EXPECT_EQ(ReadMemberWhole(&a, "Sub/Empty/x"), "<missing>");
  int64_t offset = 0;
  int size = 0;
  // Gives the member's byte offset and size within the image, so its stored bytes can be read
  // straight from the buffer.
  ASSERT_EQ(GetMemberLocation(&a, "STORED.BIN", &offset, &size), 0);
  EXPECT_EQ(image.substr(offset, size), "0123456789");
  CloseArchive(&a);
  // CloseArchive scrambles the image back, leaving the caller's buffer byte for byte as it was
  // given.
  EXPECT_EQ(image, bytes);
  EXPECT_EQ(a.in_use, 0);
}

TEST(ArchiveMemory, KeysVersionsAndTheSecondBuiltInKey) {
  std::string keyed = test::MakeArchive(SmallTree(), 3, "secret");
  ArchiveState a{};
  // Opening without the key fails and leaves the buffer scrambled as it came.
  EXPECT_EQ(OpenArchiveFromMemory(&a, keyed.data(), static_cast<int>(keyed.size()), nullptr), -1);
  EXPECT_EQ(keyed, test::MakeArchive(SmallTree(), 3, "secret")) << "left untouched";
  ASSERT_EQ(OpenArchiveFromMemory(&a, keyed.data(), static_cast<int>(keyed.size()), "secret"), 0);
  EXPECT_EQ(ReadMemberWhole(&a, "sub/deep.txt"), "deep");
  CloseArchive(&a);

  kra::PackOptions second;
  // The archive is built with the built-in second key. It opens even when a different key string
  // is given.
  SecondArchiveKey(second.key);
  std::string bytes, error;
  ASSERT_TRUE(kra::BuildArchive(SmallTree(), second, &bytes, &error));
  ASSERT_EQ(OpenArchiveFromMemory(&a, bytes.data(), static_cast<int>(bytes.size()), "other"), 0);
  EXPECT_EQ(ReadMemberWhole(&a, "packed.txt"), test::PatternBytes(5000));
  CloseArchive(&a);

  for (int version = 0; version <= 4; ++version) {
    std::string v = test::MakeArchive(SmallTree(), version == 4 ? 3 : version);
    // Scrambling is an XOR, so XORing a scrambled byte changes the plain byte by the same amount.
    // For the last round, 3 ^ 7 = 4 turns the version byte from 3 into 4; the other rounds XOR
    // with 0.
    v[2] ^= static_cast<char>((version == 4 ? 3 : 0) ^ (version == 4 ? 4 : 0));  // 3 -> 4
    int result = OpenArchiveFromMemory(&a, v.data(), static_cast<int>(v.size()), nullptr);
    // Versions 0 to 3 open; version 4 is refused.
    EXPECT_EQ(result, version <= 3 ? 0 : -1) << "version " << version;
    if (result == 0) {
      EXPECT_EQ(ReadMemberWhole(&a, "packed.txt"), test::PatternBytes(5000));
      CloseArchive(&a);
    }
  }
}

// Descrambles an archive, lets `edit` change it, and scrambles it again.
std::string Edited(const std::string& archive, const std::function<void(std::string&)>& edit) {
  // The first pass with the default key descrambles the archive, and the second scrambles the
  // edited bytes again, because the scramble is its own inverse.
  unsigned char key[12];
  DeriveArchiveKey(nullptr, key);
  std::string s = archive;
  ScrambleArchiveBytes(s.data(), s.size(), 0, key);
  edit(s);
  ScrambleArchiveBytes(s.data(), s.size(), 0, key);
  return s;
}

// Writes v little-endian at byte offset `at`.
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t Get32(const std::string& s, size_t at) {
  return Load32(reinterpret_cast<const unsigned char*>(s.data()) + at);
}

// Positions inside a descrambled SmallTree archive.
struct Layout {
  // Reads the header: offset 12 holds the table block's position, and offsets 16 and 20 hold the
  // file table and directory table, relative to that block. Each file entry is 44 bytes.
  explicit Layout(const std::string& s)
      : table(Get32(s, 12)), files(table + Get32(s, 16)), dirs(table + Get32(s, 20)) {}
  size_t Entry(int i) const { return files + 44 * i; }  // root: Stored.bin, packed.txt, Sub
  size_t table, files, dirs;
};

TEST(ArchiveChecks, ArchivesThatLieDoNotOpen) {
  const std::string good = test::MakeArchive(SmallTree());
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
  } cases[] = {
      {"table block past the end", [](std::string& s) { Put32(s, 4, Get32(s, 4) + 1); }},
      {"table offset past the end", [](std::string& s) { Put32(s, 12, 0xFFFFFFF0); }},
      {"file table outside the block", [](std::string& s) { Put32(s, 16, Get32(s, 4) + 1); }},
      {"directory table outside the block", [](std::string& s) { Put32(s, 20, Get32(s, 4) - 8); }},
      {"data start past the end", [](std::string& s) { Put32(s, 8, s.size() + 1); }},
      {"entry count beyond the table",
       [](std::string& s) { Put32(s, Layout(s).dirs + 8, 0x10000000); }},
      {"first entry outside the table",
       [](std::string& s) { Put32(s, Layout(s).dirs + 12, 0xFFFFFF00); }},
      {"name outside the table", [](std::string& s) { Put32(s, Layout(s).Entry(0), Get32(s, 4)); }},
      {"search name without its zero byte",
       [](std::string& s) { s[Layout(s).table + 4 + 3 * 4 - 1] = 'X'; }},  // "STORED.BIN" n = 3
      {"file data past the end",
       [](std::string& s) { Put32(s, Layout(s).Entry(0) + 36, s.size()); }},
      {"compressed data past the end",
       [](std::string& s) { Put32(s, Layout(s).Entry(1) + 40, s.size()); }},
      {"compressed size below a block header",
       [](std::string& s) { Put32(s, Layout(s).Entry(1) + 40, 8); }},
      {"folder that is its own ancestor (a loop)",
       [](std::string& s) { Put32(s, Layout(s).Entry(2) + 32, 0); }},
      {"folder record outside the table",
       [](std::string& s) { Put32(s, Layout(s).Entry(2) + 32, 0x7FFFFFFF); }},
      {"two folders sharing a record",
       [](std::string& s) {  // make Stored.bin a folder pointing at Sub's record
         // Marks Stored.bin as a folder (attribute at +4) and points its folder record (at +32) at
         // Sub's record, so two folders share one record.
         Layout l(s);
         Put32(s, l.Entry(0) + 4, kFolderAttribute);
         Put32(s, l.Entry(0) + 32, Get32(s, l.Entry(2) + 32));
       }},
  };
  // Each case changes exactly one field of the good archive. Opening must fail, and the image must
  // still be scrambled as it was given. CloseArchive is also called after each failed open.
  for (const Case& c : cases) {
    std::string bytes = Edited(good, c.edit);
    std::string image = bytes;
    ArchiveState a{};
    EXPECT_EQ(OpenArchiveFromMemory(&a, image.data(), static_cast<int>(image.size()), nullptr), -1)
        << c.what;
    EXPECT_EQ(image, bytes) << c.what << ": scrambled back";
    CloseArchive(&a);
  }
  std::string image = good;  // the unedited archive opens
  ArchiveState a{};
  EXPECT_EQ(OpenArchiveFromMemory(&a, image.data(), static_cast<int>(image.size()), nullptr), 0);
  CloseArchive(&a);
  // Only 23 bytes of the valid image are offered, fewer than a header needs.
  EXPECT_EQ(OpenArchiveFromMemory(&a, image.data(), 23, nullptr), -1) << "shorter than a header";
}

TEST(ArchiveChecks, DamagedCompressedBlockFailsOnlyItsMember) {
  const std::string good = test::MakeArchive(SmallTree());
  // The data start at offset 8, plus the member's data offset at entry +32, gives the position of
  // packed.txt's compressed block header.
  auto block_at = [](const std::string& s) {
    Layout l(s);
    return Get32(s, 8) + Get32(s, l.Entry(1) + 32);
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
  } cases[] = {
      {"claims another size", [&](std::string& s) { Put32(s, block_at(s), 4999); }},
      {"claims more bytes than stored",
       [&](std::string& s) { Put32(s, block_at(s) + 4, Get32(s, block_at(s) + 4) + 1); }},
      {"match reaching before the start",
       [&](std::string& s) {  // the first coded bytes become a match at the largest distance
         // The byte at block +8 is copied to +9, where coded data starts, so decoding begins with
         // a match. The next byte selects three distance bytes, and 0xFF in each makes the
         // distance larger than the output so far.
         size_t at = block_at(s) + 9;
         unsigned char key = static_cast<unsigned char>(s[block_at(s) + 8]);
         s[at] = static_cast<char>(key);
         s[at + 1] = static_cast<char>(key <= 2 ? 3 : 2);  // three distance bytes
         s[at + 2] = s[at + 3] = s[at + 4] = '\xFF';
       }},
  };
  for (const Case& c : cases) {
    std::string image = Edited(good, c.edit);
    ArchiveState a{};
    ASSERT_EQ(OpenArchiveFromMemory(&a, image.data(), static_cast<int>(image.size()), nullptr), 0)
        << c.what;
    // Opening succeeds; only the damaged member fails to read, and the stored member still reads
    // in full.
    EXPECT_EQ(ReadMemberWhole(&a, "packed.txt"), "<missing>") << c.what;
    EXPECT_EQ(ReadMemberWhole(&a, "stored.bin"), "0123456789") << c.what;
    CloseArchive(&a);
  }
}

class ArchiveFileTest : public test::FileLayerTest {};

// A compressed member whose entry and block state a size far beyond what its few stored bytes
// can decode to is refused when it is opened, before its buffer is taken or a byte is read.
TEST_F(ArchiveFileTest, CompressedMemberClaimingAnImpossibleSizeIsRefusedAtOpen) {
  // Sets both the entry's size (at +36) and the block header's size to the same 1500000000, so the
  // two claims agree and only their impossibility against the few stored bytes can refuse the
  // member.
  const std::string bomb = Edited(test::MakeArchive(SmallTree()), [](std::string& s) {
    const uint32_t huge = 1500000000;
    Put32(s, Layout(s).Entry(1) + 36, huge);
    Put32(s, Get32(s, 8) + Get32(s, Layout(s).Entry(1) + 32), huge);
  });
  Write("bomb.kra", bomb);
  const int index = OpenArchive(-1, "bomb.kra", 0, 0);
  ASSERT_GE(index, 0);
  ArchiveState* a = GetArchive(index);
  const AllocationTotals before = GetAllocationTotals();
  EXPECT_EQ(OpenArchiveMember(a, "packed.txt", 1), nullptr) << "asynchronous: no pending read";
  EXPECT_EQ(OpenArchiveMember(a, "packed.txt", 0), nullptr);
  // Neither refused open kept any tracked memory.
  EXPECT_EQ(GetAllocationTotals().total_size, before.total_size);
  EXPECT_EQ(ReadMemberWhole(a, "stored.bin"), "0123456789");
  DropArchiveReference(index);
  ReleaseUnusedArchives();
}

TEST_F(ArchiveFileTest, PreloadedArchivesServeFromMemory) {
  Write("pre.kra", test::MakeArchive(SmallTree()));
  for (int async : {0, 1}) {
    // The third argument preloads the archive. With async set, the load is still running right
    // after the open returns.
    int index = OpenArchive(-1, "pre.kra", 1, async);
    ASSERT_GE(index, 0);
    ArchiveState* a = GetArchive(index);
    EXPECT_EQ(a->loading, async);
    EXPECT_EQ(ReadMemberWhole(a, "sub/deep.txt"), "deep");  // finishes a running load first
    EXPECT_EQ(a->loading, 0);
    ASSERT_NE(GetArchiveImage(a), nullptr);
    EXPECT_EQ(std::memcmp(GetArchiveImage(a), "KR", 2), 0);
    EXPECT_EQ(ReadMemberWhole(a, "STORED.BIN"), "0123456789");
    // Dropping the last reference and releasing unused archives frees the slot, so its index no
    // longer resolves.
    DropArchiveReference(index);
    ReleaseUnusedArchives();
    EXPECT_EQ(GetArchive(index), nullptr);
  }
  EXPECT_EQ(OpenArchive(-1, "missing.kra", 0, 0), -1);
  Write("junk.kra", std::string(100, 'j'));
  // A file that is not an archive does not open, just like a missing file.
  EXPECT_EQ(OpenArchive(-1, "junk.kra", 0, 0), -1);
}

TEST_F(ArchiveFileTest, TableSharesArchivesByPathAndReleasesUnusedOnes) {
  Write("a.kra", test::MakeArchive(SmallTree()));
  int first = OpenArchive(-1, "a.kra", 0, 0);
  ASSERT_GE(first, 0);
  // Opening the same path again returns the same index and adds a reference, whether or not the
  // index is passed in.
  EXPECT_EQ(OpenArchive(-1, "a.kra", 0, 0), first);
  EXPECT_EQ(OpenArchive(first, "a.kra", 0, 0), first);
  EXPECT_EQ(GetArchiveReferenceCount(first), 3);
  for (int i = 0; i < 4; ++i) DropArchiveReference(first);
  EXPECT_EQ(GetArchiveReferenceCount(first), 0) << "never below 0";
  EXPECT_NE(GetArchive(first), nullptr) << "stays open until released";
  ReleaseUnusedArchives();
  EXPECT_EQ(GetArchive(first), nullptr);
}

}  // namespace
}  // namespace temlo
