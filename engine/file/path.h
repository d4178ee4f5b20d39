// Path rules of the file layer: NormalizePath, the search key by which archive members are
// looked up, and the wildcard match of archive listings.
//
// Paths are Windows-932 bytes. A byte 0x81-0x9F or 0xE0-0xFC starts a two-byte character whose
// bytes are copied together, never upper-cased and never taken for a separator; single bytes
// 'a'-'z' become 'A'-'Z'. Both '\' and '/' separate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace temlo {

// Longest normalised path, archive path or inner path, in bytes without the terminator.
constexpr int kMaxPathLength = 255;
constexpr size_t kPathBufferSize = kMaxPathLength + 1;

constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Upper-cases `text` in place with the character rule above.
void UpperCasePath(char* text);

// Writes `path` made absolute against `current_dir`: '\' separators, "." and ".." components of
// folders folded, upper-cased unless keep_case. A path of none gives the current directory. A
// leading drive ("C:") or a single separator means the root of the current directory's drive;
// on Linux the current directory has no drive, so both mean "/". Two leading equal separators
// start a network path. `out` holds kPathBufferSize bytes. Returns the length, or -1 when the
// result would be longer than kMaxPathLength (then `out` is the empty string).
int NormalizePathWith(const char* path, const char* current_dir, bool keep_case, char* out);

// NormalizePathWith against the process's current directory, upper-cased.
int NormalizePath(const char* path, char* out);
// The same without upper-casing: the path with the letter case the caller gave.
int NormalizePathKeepCase(const char* path, char* out);

// The search key of one path component: its bytes up to the next separator or the end,
// upper-cased, zero-padded to the next multiple of 4 strictly greater than its length.
struct SearchKey {
  unsigned char name[1024];
  uint16_t parity;  // sum of the component's bytes modulo 65536
  uint16_t n;       // padded length in 4-byte units
};
// Builds the key of the component at `component` and returns where it ends (at the separator
// or the terminator), or none when the component does not fit the 1024-byte key.
const char* MakeSearchKey(const char* component, SearchKey* key);

// The archive listing's wildcard rule over bytes: '?' matches one byte; a run of '*' at the end
// matches the rest; a run of '*' before a character x moves the name to just after the first x;
// a two-byte character must equal the next two name bytes; anything else matches itself. The
// match succeeds when both end together.
bool MatchArchivePattern(const char* pattern, const char* name);

}  // namespace temlo
