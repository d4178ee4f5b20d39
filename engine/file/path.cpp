// NormalizePath, search keys and the archive listing's wildcard match.
#include "engine/file/path.h"

#include <cstring>
#include <string>

#include "engine/core/cp932.h"
#include "engine/file/os_file.h"

namespace temlo {
namespace {

bool IsLead(const char* p) { return IsCp932LeadByte(static_cast<unsigned char>(p[0])) && p[1]; }

// A path under construction that refuses to grow past kMaxPathLength.
struct PathBuilder {
  char* out;
  int length = 0;
  bool overflow = false;

  void Append(const char* text, size_t n) {
    if (overflow || length + n > static_cast<size_t>(kMaxPathLength)) {
      overflow = true;
      return;
    }
    std::memcpy(out + length, text, n);
    length += static_cast<int>(n);
  }
  // Cuts the last component (from its separator on), but never below `base` bytes.
  void DropLastComponent(int base) {
    int last = -1;
    for (int i = 0; i < length;) {
      if (IsCp932LeadByte(static_cast<unsigned char>(out[i])) && i + 1 < length) {
        i += 2;
        continue;
      }
      if (out[i] == '\\') last = i;
      ++i;
    }
    length = last >= base ? last : base;
  }
};

// Length of the drive ("C:") at the start of a directory, 0 when it has none (Linux).
int DriveLength(const std::string& dir) {
  return dir.size() >= 2 && dir[1] == ':' && !IsCp932LeadByte(static_cast<unsigned char>(dir[0]))
             ? 2
             : 0;
}

}  // namespace

void UpperCasePath(char* text) {
  for (char* p = text; *p;) {
    if (IsLead(p)) {
      p += 2;
      continue;
    }
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    ++p;
  }
}

int NormalizePathWith(const char* path, const char* current_dir, bool keep_case, char* out) {
  // The current directory with '\' separators ('/' is never a trail byte, so no stepping needed).
  std::string current = current_dir ? current_dir : "";
  for (char& c : current)
    if (c == '/') c = '\\';

  PathBuilder result{out};
  int base = 0;  // the result never shrinks below its drive or network prefix
  const char* rest = path;
  if (!path) {
    result.Append(current.data(), current.size());
    rest = "";
  } else if (IsPathSeparator(path[0]) && path[1] == path[0]) {
    result.Append("\\", 1);
    base = 1;
    rest = path + 2;
  } else if (IsPathSeparator(path[0])) {
    base = DriveLength(current);
    result.Append(current.data(), base);
    rest = path + 1;
  } else if (path[0] && !IsCp932LeadByte(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    // A drive letter; without drives on this system it names the root.
    if (DriveLength(current)) {
      char drive[2] = {path[0], ':'};
      result.Append(drive, 2);
      base = 2;
    }
    rest = path + (path[2] == '\\' ? 3 : 2);
  } else {
    size_t n = current.size();
    if (n > 0 && current[n - 1] == '\\') --n;  // at most one trailing separator
    result.Append(current.data(), n);
    base = DriveLength(current);
  }

  for (const char* s = rest; *s;) {
    if (IsPathSeparator(*s)) {  // empty components are skipped
      ++s;
      continue;
    }
    const char* start = s;
    while (*s && !IsPathSeparator(*s)) s += IsLead(s) ? 2 : 1;
    size_t n = static_cast<size_t>(s - start);
    bool is_folder = *s != '\0';
    if (is_folder && n == 1 && start[0] == '.') continue;
    if (is_folder && n == 2 && start[0] == '.' && start[1] == '.') {
      result.DropLastComponent(base);
      continue;
    }
    result.Append("\\", 1);
    result.Append(start, n);
  }

  if (result.overflow) {
    out[0] = '\0';
    return -1;
  }
  out[result.length] = '\0';
  if (!keep_case) UpperCasePath(out);
  return result.length;
}

int NormalizePath(const char* path, char* out) {
  std::string current;
  os::GetCurrentDir(&current);
  return NormalizePathWith(path, current.c_str(), false, out);
}

int NormalizePathKeepCase(const char* path, char* out) {
  std::string current;
  os::GetCurrentDir(&current);
  return NormalizePathWith(path, current.c_str(), true, out);
}

const char* MakeSearchKey(const char* component, SearchKey* key) {
  size_t length = 0;
  unsigned sum = 0;
  const char* s = component;
  while (*s && !IsPathSeparator(*s)) {
    int step = IsLead(s) ? 2 : 1;
    if (length + step > sizeof key->name - 4) return nullptr;  // no room left for the padding
    for (int i = 0; i < step; ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (step == 1 && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
      key->name[length++] = c;
      sum += c;
    }
    s += step;
  }
  size_t padded = (length + 4) / 4 * 4;
  std::memset(key->name + length, 0, padded - length);
  key->parity = static_cast<uint16_t>(sum);
  key->n = static_cast<uint16_t>(padded / 4);
  return s;
}

bool MatchArchivePattern(const char* pattern, const char* name) {
  const char* p = pattern;
  const char* n = name;
  while (*p) {
    if (IsLead(p)) {
      if (n[0] != p[0] || n[1] != p[1]) return false;
      p += 2;
      n += 2;
      continue;
    }
    if (*p == '?') {
      if (!*n) return false;
      ++p;
      ++n;
      continue;
    }
    if (*p == '*') {
      if (!*n) return false;  // the name ended while pattern characters remain
      while (*p == '*') ++p;
      if (!*p) return true;
      // Move the name past the first occurrence of the character after the run; no later
      // occurrence is tried.
      size_t x = IsLead(p) ? 2 : 1;
      const char* found = std::strstr(n, std::string(p, x).c_str());
      if (!found) return false;
      n = found + x;
      p += x;
      continue;
    }
    if (*n != *p) return false;
    ++p;
    ++n;
  }
  return *n == '\0';
}

}  // namespace temlo
