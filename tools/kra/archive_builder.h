// Building KRA archives: the block compressor and the archive writer behind `kra pack`. Tests,
// benchmarks and fuzzing seeds use the same code to make their archives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kra {

// One file or folder of the tree to pack.
struct Node {
  std::string name;  // Windows-932, with the letter case to store
  bool folder = false;
  uint64_t created = 0, accessed = 0, written = 0;  // 100-ns units since 1601-01-01 UTC
  std::string data;                                 // files
  std::vector<Node> children;                       // folders, in the order they are stored
};

struct PackOptions {
  int version = 3;             // 0-3; versions 0 and 1 cannot hold compressed files
  bool store = false;          // never compress
  unsigned char key[12] = {};  // scrambling key (see KeyFromString)
};

// The key an archive is scrambled with for a key string (empty: the default key).
void KeyFromString(const std::string& key_string, unsigned char key[12]);

// The least frequent byte value of `data` (the lowest on ties): the key code of its block.
unsigned char ChooseKeyCode(std::string_view data);
// Compresses `data` into one block (header included). Empty when the block would not be smaller
// than the data, so that the file is better stored as it is.
std::string CompressBlock(std::string_view data);

// Builds the scrambled archive of the tree under `root` (the root's own name is not stored).
// False with a message when a name cannot be stored or the archive would be too large.
bool BuildArchive(const Node& root, const PackOptions& options, std::string* out,
                  std::string* error);

// Reads a folder tree from disk: names converted to Windows-932, times from the file system.
// Entries are sorted by name. False with a message on a name that Windows-932 cannot write, a
// file that cannot be read, or anything that is neither file nor folder.
bool LoadFolder(const std::string& path, Node* root, std::string* error);

}  // namespace kra
