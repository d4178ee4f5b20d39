// Shared by the file tests: archive trees in a few lines, and a fixture that runs each test in a
// fresh folder with the file layer started and checks that everything it took was given back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.h"
#include "engine/core/alloc.h"
#include "engine/core/log.h"
#include "engine/file/archive.h"
#include "engine/file/file.h"
#include "support/test_support.h"

namespace temlo::test {

inline kra::Node FileNode(const std::string& name, const std::string& data) {
  kra::Node n;
  n.name = name;
  n.data = data;
  n.written = 133000000000000000ull;  // 2022-06-15
  n.created = n.written;
  return n;
}

inline kra::Node FolderNode(const std::string& name, std::vector<kra::Node> children) {
  kra::Node n;
  n.name = name;
  n.folder = true;
  n.children = std::move(children);
  return n;
}

// The scrambled bytes of an archive of `root`'s children.
inline std::string MakeArchive(const kra::Node& root, int version = 3, const std::string& key = "",
                               bool store = false) {
  kra::PackOptions options;
  options.version = version;
  options.store = store;
  kra::KeyFromString(key, options.key);
  std::string out, error;
  EXPECT_TRUE(kra::BuildArchive(root, options, &out, &error)) << error;
  return out;
}

// Bytes that compress well and contain every byte value, so key codes get escaped.
inline std::string PatternBytes(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i % 97 < 50) ? (i * seed) % 251 : "temlo archive "[i % 14]);
  return s;
}

class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_ = GetAllocationTotals().count;
    SetLogStartFolder(dir_.path().c_str());
    StartLog();
    StartFileLayer();
  }
  void TearDown() override {
    EndFileLayer();
    ReleaseUnusedArchives();
    EXPECT_EQ(GetAllocationTotals().count, baseline_) << "blocks left behind";
  }
  std::string Log() const { return ReadFile(dir_.File("Log.txt")); }
  void Write(const std::string& name, const std::string& bytes) {
    WriteFile(dir_.File(name), bytes);
  }

  TempDir dir_;
  int baseline_ = 0;
};

// Reads a whole file through the file layer; empty with ok false when it does not open.
inline std::string ReadThroughLayer(const char* path, bool* ok, int cache = 0, int async = 0) {
  FileHandle h = FileOpen(path, cache, 1, async);
  *ok = h != 0;
  if (!h) return std::string();
  std::string out;
  char buf[777];  // an odd size, so reads straddle every boundary
  for (;;) {
    size_t n = FileRead(buf, 1, sizeof buf, h);
    while (async && FileReady(h) == 0) {
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  FileClose(h);
  return out;
}

}  // namespace temlo::test
