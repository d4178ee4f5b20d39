// The block compressor (hash-chain match finding with one step of lazy matching) and the
// archive writer.
#include "archive_builder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/core/cp932.h"
#include "engine/file/archive.h"
#include "engine/file/decompress.h"
#include "engine/file/os_file.h"
#include "engine/file/path.h"
#include "engine/core/encoding.h"

namespace kra {
namespace {

// Writes the low 16 bits of v in little-endian order, so 0x1234 becomes the bytes 0x34, 0x12. The
// wider writers below are built from this one, so every number in the block and the archive is
// little-endian.
void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(std::string* out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
// Overwrites four bytes already reserved at `at`, in the same little-endian order. This lets sizes
// and offsets be patched once they are known.
void Set32(std::string* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// --- Compression ---------------------------------------------------------------------------------

constexpr int kHashBits = 17;
// The most hash-chain candidates Find examines for one position, which bounds the time spent on
// long runs of repeated data.
constexpr int kMaxChain = 48;
// A match is taken when it saves at least this many bytes; shorter ones cost decoding time for
// little gain.
constexpr long kMinGain = 1;

// A distance d is stored as d - 1 in as few bytes as hold it. Distances 1 to 256 take one byte, up
// to 65536 take two, and larger ones take three; for example, 300 is stored as 299 in two bytes.
size_t DistanceBytes(size_t distance) {
  size_t v = distance - 1;
  return v < 0x100 ? 1 : v < 0x10000 ? 2 : 3;
}

// Bytes a match takes in the block: key code, match code, length extension, distance.
size_t MatchCost(size_t length, size_t distance) {
  // For example, a match under kMinMatchLength + 32 long at distance 100 costs 2 + 0 + 1 = 3
  // bytes. If it is 10 long it saves 7 bytes.
  return 2 + (length - temlo::kMinMatchLength >= 32 ? 1 : 0) + DistanceBytes(distance);
}

struct Match {
  size_t length = 0;
  size_t distance = 0;
  // Gain is the length minus MatchCost. A literal equal to the key code costs two bytes, so this
  // slightly undercounts the saving when escaped bytes are replaced.
  long gain = 0;  // bytes saved against literals
};

class Compressor {
 public:
  // head_ holds one chain head per hash value, and -1 means empty. prev_ links each position to
  // the previous position with the same hash.
  explicit Compressor(std::string_view data)
      : s_(reinterpret_cast<const unsigned char*>(data.data())),
        n_(data.size()),
        key_(ChooseKeyCode(data)),
        head_(size_t{1} << kHashBits, -1),
        prev_(n_, -1) {}

  std::string Run() {
    // The header bytes are reserved first and filled in after the body is written. Offset 0 gets
    // the original size, offset 4 the block size and offset 8 the key code.
    std::string out(temlo::kBlockHeaderSize, '\0');
    out.reserve(n_ + n_ / 128 + 16);
    size_t i = 0;
    while (i < n_) {
      Match m = Find(i);
      if (m.gain >= kMinGain && i + 1 < n_) {
        // If a match starting one byte later saves more than one extra byte, only a literal is
        // written here. The loop then looks at i + 1 again, so that later match can still be taken
        // or deferred.
        Match next = Find(i + 1);  // one step of lazy matching
        if (next.gain > m.gain + 1) {
          Literal(&out, s_[i++]);
          continue;
        }
      }
      if (m.gain >= kMinGain) {
        EmitMatch(&out, m);
        i += m.length;
      } else {
        Literal(&out, s_[i++]);
      }
    }
    Set32(&out, 0, static_cast<uint32_t>(n_));
    Set32(&out, 4, static_cast<uint32_t>(out.size()));
    out[8] = static_cast<char>(key_);
    return out;
  }

 private:
  // Multiplicative hash of the four bytes at i, keeping the top kHashBits bits. The caller must
  // leave four readable bytes at i.
  uint32_t Hash(size_t i) const {
    uint32_t v;
    std::memcpy(&v, s_ + i, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
  }
  // Enters every position before `end` into the hash chains, in order.
  void InsertUpTo(size_t end) {
    // inserted_ only grows, so Find must be called with positions that never go down. Run keeps
    // this because it asks for i, i + 1, then i + 1 again or a later position.
    for (; inserted_ < end; ++inserted_) {
      // Positions within four bytes of the end cannot be hashed. They stay unlinked, so no match
      // can start there.
      if (inserted_ + 4 > n_) continue;
      uint32_t h = Hash(inserted_);
      prev_[inserted_] = head_[h];
      head_[h] = static_cast<int32_t>(inserted_);
    }
  }
  Match Find(size_t i) {
    InsertUpTo(i);
    Match best;
    if (i + temlo::kMinMatchLength > n_) return best;
    size_t limit = std::min<size_t>(n_ - i, temlo::kMaxMatchLength);
    int chain = kMaxChain;
    // Chains run from the nearest earlier position outward, so distances only grow along a chain.
    for (int32_t c = head_[Hash(i)]; c >= 0 && chain-- > 0; c = prev_[c]) {
      size_t distance = i - static_cast<size_t>(c);
      // Every later candidate on the chain is even farther away, so the scan stops instead of
      // skipping.
      if (distance > temlo::kMaxMatchDistance) break;
      // A candidate that differs at the current best length cannot be longer than the best match.
      // Being farther away, it cannot save more bytes, so it is skipped before the full compare.
      if (best.length && (best.length >= limit || s_[c + best.length] != s_[i + best.length]))
        continue;
      size_t length = 0;
      while (length < limit && s_[c + length] == s_[i + length]) ++length;
      if (length < static_cast<size_t>(temlo::kMinMatchLength)) continue;
      long gain = static_cast<long>(length) - static_cast<long>(MatchCost(length, distance));
      if (gain > best.gain) best = Match{length, distance, gain};
      // A match that reaches the limit cannot be improved, so the scan ends early.
      if (length == limit) break;
    }
    return best;
  }
  void Literal(std::string* out, unsigned char b) const {
    out->push_back(static_cast<char>(b));
    // The key code introduces a match, so a literal key byte is written twice to tell it apart.
    if (b == key_) out->push_back(static_cast<char>(b));  // an escaped key code
  }
  void EmitMatch(std::string* out, const Match& m) const {
    size_t l = m.length - temlo::kMinMatchLength;
    size_t value = m.distance - 1;
    unsigned distance_code = static_cast<unsigned>(DistanceBytes(m.distance) - 1);
    // Bits 3 to 7 hold the low five bits of the length excess. Bit 2 marks an extension byte
    // carrying the rest, and bits 0 and 1 hold the number of distance bytes minus one.
    unsigned code = l < 32 ? static_cast<unsigned>(l << 3) | distance_code
                           : static_cast<unsigned>((l & 31) << 3) | 4 | distance_code;
    out->push_back(static_cast<char>(key_));
    // The code is at most 254 here. Codes at or above the key move up by one, so the byte after
    // the key never equals the key and cannot be taken for an escaped literal.
    out->push_back(static_cast<char>(code >= key_ ? code + 1 : code));  // codes skip the key
    if (l >= 32) out->push_back(static_cast<char>(l >> 5));
    for (unsigned i = 0; i <= distance_code; ++i)
      out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }

  const unsigned char* s_;
  size_t n_;
  unsigned char key_;
  std::vector<int32_t> head_;
  std::vector<int32_t> prev_;
  size_t inserted_ = 0;
};

// --- Archive layout ------------------------------------------------------------------------------

constexpr uint32_t kFileAttribute = 0x20;
constexpr uint32_t kNone = 0xFFFFFFFF;

// Upper-cased copy of a name. Duplicate checks and the stored search key both use it, so names
// differing only in letter case count as one.
std::string SearchName(const std::string& name) {
  std::string upper = name;
  temlo::UpperCasePath(upper.data());
  return upper;
}

bool CheckName(const std::string& name, std::string* error) {
  bool separator = false;
  for (size_t i = 0; i < name.size(); ++i) {
    // The trail byte of a two-byte character is stepped over, so a trail byte such as 0x5C is not
    // taken for a backslash.
    if (temlo::IsCp932LeadByte(static_cast<unsigned char>(name[i]))) {
      ++i;
      continue;
    }
    if (name[i] == '\\' || name[i] == '/' || name[i] == '\0') separator = true;
  }
  if (name.empty() || name == "." || name == ".." || separator) {
    *error = "cannot store the name \"" + temlo::Cp932ToUtf8(name) + "\"";
    return false;
  }
  return true;
}

void PutName(std::string* names, const std::string& name) {
  std::string search = SearchName(name);
  // The number of four-byte words for the upper-cased name plus at least one NUL. For example,
  // "ABC" takes one word and "ABCD" takes two.
  size_t n = (search.size() + 4) / 4;
  unsigned parity = 0;
  // The byte sum of the upper-cased name, stored as its low 16 bits.
  for (unsigned char c : search) parity += c;
  Put16(names, static_cast<uint32_t>(n));
  Put16(names, parity & 0xFFFF);
  search.resize(n * 4, '\0');
  *names += search;
  *names += name;
  names->push_back('\0');
}

uint64_t FileTime(const struct statx_timestamp& t) {
  return temlo::os::FileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

bool LoadInto(const std::filesystem::path& dir, Node* node, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  if (ec) {
    *error = "cannot read the folder " + dir.string() + ": " + ec.message();
    return false;
  }
  // Entries are sorted by file name, so archives of the same tree come out in the same order.
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  for (const fs::path& p : entries) {
    Node child;
    std::string utf8 = p.filename().string();
    child.name = temlo::Utf8ToCp932(utf8);
    if (temlo::Cp932ToUtf8(child.name) != utf8) {
      *error = "the name " + p.string() + " cannot be written in Windows-932";
      return false;
    }
    struct statx sx {};
    if (statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
      *error = "cannot read " + p.string();
      return false;
    }
    child.written = FileTime(sx.stx_mtime);
    child.accessed = FileTime(sx.stx_atime);
    child.created = (sx.stx_mask & STATX_BTIME) ? FileTime(sx.stx_btime) : child.written;
    if (S_ISDIR(sx.stx_mode)) {
      child.folder = true;
      if (!LoadInto(p, &child, error)) return false;
    } else if (S_ISREG(sx.stx_mode)) {
      // Files over INT_MAX bytes are refused before they are read into memory.
      if (sx.stx_size > INT_MAX) {
        *error = p.string() + " is too large for an archive (2 GB at most)";
        return false;
      }
      std::ifstream in(p, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      if (!in) {
        *error = "cannot read " + p.string();
        return false;
      }
      child.data = bytes.str();
    } else {
      *error = p.string() + " is neither a file nor a folder";
      return false;
    }
    node->children.push_back(std::move(child));
  }
  return true;
}

}  // namespace

void KeyFromString(const std::string& key_string, unsigned char key[12]) {
  // An empty key string is passed as null, which selects the default key.
  temlo::DeriveArchiveKey(key_string.empty() ? nullptr : key_string.c_str(), key);
}

unsigned char ChooseKeyCode(std::string_view data) {
  std::array<size_t, 256> counts{};
  for (unsigned char c : data) ++counts[c];
  // min_element returns the first of equal counts, so ties go to the lowest byte value. A byte
  // value absent from the data is chosen if there is one, and then no literal needs escaping.
  return static_cast<unsigned char>(std::min_element(counts.begin(), counts.end()) -
                                    counts.begin());
}

std::string CompressBlock(std::string_view data) {
  if (data.empty()) return std::string();
  std::string block = Compressor(data).Run();
  // An empty result tells BuildArchive to store the file uncompressed.
  return block.size() < data.size() ? block : std::string();
}

bool BuildArchive(const Node& root, const PackOptions& options, std::string* out,
                  std::string* error) {
  if (options.version < 0 || options.version > 3) {
    *error = "the version must be 0 to 3";
    return false;
  }
  const bool compress = options.version >= 2 && !options.store;
  struct Folder {
    const Node* node;
    uint32_t record;     // offset of its directory record
    uint32_t own_entry;  // offset of its entry in the file table (kNone for the root)
    uint32_t parent;     // its parent's record (kNone for the root)
  };
  // Folders are handled breadth-first as this list grows. The children of each folder get
  // contiguous entries in `files`, starting at `first`. The root's 16-byte record sits at offset 0
  // of `records`.
  std::vector<Folder> folders{{&root, 0, kNone, kNone}};
  std::string names, files, records(16, '\0'), data;

  for (size_t f = 0; f < folders.size(); ++f) {
    // Taken by value because the push_back below can reallocate the vector.
    const Folder folder = folders[f];
    std::set<std::string> seen;
    uint32_t first = static_cast<uint32_t>(files.size());
    for (const Node& child : folder.node->children) {
      if (!CheckName(child.name, error)) return false;
      if (!seen.insert(SearchName(child.name)).second) {
        *error = "two names in one folder differ only in letter case: \"" +
                 temlo::Cp932ToUtf8(child.name) + "\"";
        return false;
      }
      uint32_t entry = static_cast<uint32_t>(files.size());
      // Each entry holds a name offset, attributes and three 8-byte times, then two fields. A
      // folder stores its record offset and 0, and a file its data offset and original size. From
      // version 2 on, a stored size follows, where kNone means the data is uncompressed.
      Put32(&files, static_cast<uint32_t>(names.size()));
      PutName(&names, child.name);
      Put32(&files, child.folder ? temlo::kFolderAttribute : kFileAttribute);
      Put64(&files, child.created);
      Put64(&files, child.accessed);
      Put64(&files, child.written);
      uint32_t stored_size = kNone;
      if (child.folder) {
        uint32_t record = static_cast<uint32_t>(records.size());
        // The child folder's 16-byte record is reserved now and filled in when its turn in the
        // loop comes.
        records.append(16, '\0');
        folders.push_back({&child, record, entry, folder.record});
        Put32(&files, record);
        Put32(&files, 0);
      } else {
        std::string block = compress ? CompressBlock(child.data) : std::string();
        Put32(&files, static_cast<uint32_t>(data.size()));
        Put32(&files, static_cast<uint32_t>(child.data.size()));
        if (!block.empty()) {
          stored_size = static_cast<uint32_t>(block.size());
          data += block;
        } else {
          data += child.data;
        }
        if (data.size() > INT_MAX) {
          *error = "the archive would be larger than 2 GB";
          return false;
        }
      }
      if (options.version >= 2) Put32(&files, stored_size);
    }
    // Each record holds four values: the folder's own entry, its parent's record, its child count
    // and the offset of its first child entry.
    Set32(&records, folder.record, folder.own_entry);
    Set32(&records, folder.record + 4, folder.parent);
    Set32(&records, folder.record + 8, static_cast<uint32_t>(folder.node->children.size()));
    Set32(&records, folder.record + 12, first);
  }

  // The header is 24 bytes, followed by the file data and then the table block, which is names,
  // then file entries, then folder records.
  uint64_t total = 24 + data.size() + names.size() + files.size() + records.size();
  if (total > INT_MAX) {
    *error = "the archive would be larger than 2 GB";
    return false;
  }
  out->clear();
  out->reserve(total);
  out->append("KR");
  Put16(out, static_cast<uint32_t>(options.version));
  // The header continues with the table block size and the data start. It then gives the table
  // block offset and the offsets of the file table and directory table within that block.
  Put32(out, static_cast<uint32_t>(names.size() + files.size() + records.size()));
  Put32(out, 24);                                                  // data start
  Put32(out, static_cast<uint32_t>(24 + data.size()));             // table block
  Put32(out, static_cast<uint32_t>(names.size()));                 // file table in the block
  Put32(out, static_cast<uint32_t>(names.size() + files.size()));  // directory table
  *out += data;
  *out += names;
  *out += files;
  *out += records;
  // The whole archive, header included, is scrambled with the key, starting at position 0.
  temlo::ScrambleArchiveBytes(out->data(), out->size(), 0, options.key);
  return true;
}

bool LoadFolder(const std::string& path, Node* root, std::string* error) {
  *root = Node{};
  root->folder = true;
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    *error = path + " is not a folder";
    return false;
  }
  return LoadInto(path, root, error);
}

}  // namespace kra
