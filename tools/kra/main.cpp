// kra: makes, lists, checks and unpacks KRA archives.
//
//   kra pack <folder> <out.kra> [--key STR] [--store] [--version 0-3]
//   kra unpack <archive> <folder> [--key STR]
//   kra list <archive> [--key STR]
//   kra test <archive> [--key STR]
//
// Exit status: 0 on success, 1 when the work fails (a bad archive, an unreadable file), 2 on bad
// arguments.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "engine/core/cp932.h"
#include "engine/file/archive.h"
#include "engine/file/os_file.h"
#include "engine/core/encoding.h"
#include "engine/file/safe_write.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage:\n"
    "  kra pack <folder> <out.kra> [--key STR] [--store] [--version 0-3]\n"
    "  kra unpack <archive> <folder> [--key STR]\n"
    "  kra list <archive> [--key STR]\n"
    "  kra test <archive> [--key STR]\n";

struct Arguments {
  std::string command;
  std::vector<std::string> paths;
  std::string key;
  bool store = false;
  int version = 3;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "kra: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "kra: %s\n", message.c_str());
  return kExitFailure;
}

// The message for a file that could not be written, with the system's reason (from errno); the
// file there before, if any, is unchanged.
std::string CannotWrite(const std::string& path) {
  return "cannot write " + path + " (" + std::strerror(errno) + "); it is left as it was";
}

// Parses the arguments; returns 0, or the exit status of a usage error.
int Parse(int argc, char** argv, Arguments* a) {
  if (argc < 2) return UsageError("no command given");
  a->command = argv[1];
  bool has_version = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--key") {
      if (++i >= argc) return UsageError("--key needs a string");
      a->key = argv[i];
    } else if (arg == "--store") {
      a->store = true;
    } else if (arg == "--version") {
      if (++i >= argc) return UsageError("--version needs a number from 0 to 3");
      std::string v = argv[i];
      if (v.size() != 1 || v[0] < '0' || v[0] > '3')
        return UsageError("--version needs a number from 0 to 3");
      a->version = v[0] - '0';
      has_version = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else {
      a->paths.push_back(arg);
    }
  }
  size_t wanted;
  if (a->command == "pack" || a->command == "unpack")
    wanted = 2;
  else if (a->command == "list" || a->command == "test")
    wanted = 1;
  else
    return UsageError("unknown command " + a->command);
  if (a->paths.size() != wanted) return UsageError("wrong number of paths for " + a->command);
  if (a->command != "pack" && (a->store || has_version))
    return UsageError("--store and --version belong to pack");
  return 0;
}

int Pack(const Arguments& a) {
  kra::Node root;
  std::string error;
  if (!kra::LoadFolder(a.paths[0], &root, &error)) return Failure(error);
  kra::PackOptions options;
  options.version = a.version;
  options.store = a.store;
  kra::KeyFromString(a.key, options.key);
  std::string bytes;
  if (!kra::BuildArchive(root, options, &bytes, &error)) return Failure(error);
  // The archive replaces the file there only once it is whole on the disk.
  if (temlo::WriteFileSafely(a.paths[1].c_str(), bytes.data(), bytes.size()) != 0)
    return Failure(CannotWrite(a.paths[1]));
  return 0;
}

// An archive opened for reading, closed when it goes.
class OpenedArchive {
 public:
  ~OpenedArchive() { temlo::CloseArchive(&state_); }
  // False with a message on stderr.
  bool Open(const std::string& path, const std::string& key) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      Failure("cannot read " + path);
      return false;
    }
    SetArchiveKeyString(key.c_str());
    if (temlo::OpenArchiveState(&state_, temlo::Utf8ToCp932(path).c_str(), 0, 0) != 0) {
      Failure(path + " is not a KRA archive, was packed with another key, or is damaged");
      return false;
    }
    return true;
  }
  temlo::ArchiveState* state() { return &state_; }

 private:
  temlo::ArchiveState state_{};
};

// Reads a whole member; false when it cannot be opened or gives fewer bytes than its size.
bool ReadMember(temlo::ArchiveState* state, const char* path, const temlo::ArchiveEntry& entry,
                std::string* data) {
  temlo::ArchiveMember* m = temlo::OpenArchiveMember(state, path, 0);
  if (!m) return false;
  data->assign(entry.data_size, '\0');
  size_t got = entry.data_size ? temlo::ArchiveMemberRead(data->data(), 1, entry.data_size, m) : 0;
  // Nothing may follow the last byte.
  char extra;
  bool at_end = temlo::ArchiveMemberRead(&extra, 1, 1, m) == 0 && temlo::ArchiveMemberEof(m) == -1;
  temlo::CloseArchiveMember(m);
  return got == entry.data_size && at_end;
}

int List(const Arguments& a) {
  OpenedArchive archive;
  if (!archive.Open(a.paths[0], a.key)) return kExitFailure;
  std::printf("%10s %10s  %-16s  %s\n", "size", "stored", "written", "name");
  temlo::WalkArchive(archive.state(), [](const char* path, const temlo::ArchiveEntry& e) {
    std::string name = temlo::Cp932ToUtf8(path);
    for (char& c : name)
      if (c == '\\') c = '/';
    temlo::FileDate d = temlo::os::LocalDateFromFileTime(e.written);
    char stored[16] = "";
    if (!e.IsFolder())
      std::snprintf(stored, sizeof stored, "%u",
                    e.IsCompressed() ? e.compressed_size : e.data_size);
    std::printf("%10s %10s  %04d-%02d-%02d %02d:%02d  %s%s\n",
                e.IsFolder() ? "" : std::to_string(e.data_size).c_str(), stored, d.year, d.month,
                d.day, d.hour, d.minute, name.c_str(), e.IsFolder() ? "/" : "");
  });
  return 0;
}

int Test(const Arguments& a) {
  OpenedArchive archive;
  if (!archive.Open(a.paths[0], a.key)) return kExitFailure;
  int files = 0, folders = 0, bad = 0;
  uint64_t bytes = 0;
  temlo::WalkArchive(archive.state(), [&](const char* path, const temlo::ArchiveEntry& e) {
    if (e.IsFolder()) {
      ++folders;
      return;
    }
    ++files;
    std::string data;
    if (!ReadMember(archive.state(), path, e, &data)) {
      ++bad;
      std::fprintf(stderr, "kra: %s: cannot be read back\n",
                   temlo::Cp932ToUtf8(path).c_str());
      return;
    }
    bytes += data.size();
  });
  if (bad)
    return Failure(std::to_string(bad) + " of " + std::to_string(files) + " files are damaged");
  std::printf("OK: %d files, %d folders, %llu bytes\n", files, folders,
              static_cast<unsigned long long>(bytes));
  return 0;
}

// A name safe to create inside the target folder: no separators, not "." or "..".
bool SafeName(const std::string& utf8) {
  return !utf8.empty() && utf8 != "." && utf8 != ".." && utf8.find('/') == std::string::npos &&
         utf8.find('\\') == std::string::npos;
}

// The components of a Windows-932 path joined by '\' (two-byte characters stepped over).
std::vector<std::string> SplitPath(const char* path) {
  std::vector<std::string> parts(1);
  for (const char* p = path; *p; ++p) {
    if (temlo::IsCp932LeadByte(static_cast<unsigned char>(*p)) && p[1]) {
      parts.back() += p[0];
      parts.back() += *++p;
    } else if (*p == '\\') {
      parts.emplace_back();
    } else {
      parts.back() += *p;
    }
  }
  return parts;
}

int Unpack(const Arguments& a) {
  OpenedArchive archive;
  if (!archive.Open(a.paths[0], a.key)) return kExitFailure;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(a.paths[1], ec);
  if (!fs::is_directory(a.paths[1], ec)) return Failure("cannot make the folder " + a.paths[1]);
  int failures = 0;
  temlo::WalkArchive(archive.state(), [&](const char* path, const temlo::ArchiveEntry& e) {
    // Every component must stay inside the target folder.
    std::string name;
    for (const std::string& component : SplitPath(path)) {
      name = temlo::Cp932ToUtf8(component);
      if (!SafeName(name)) {
        std::fprintf(stderr, "kra: refusing to write the name \"%s\"\n", name.c_str());
        ++failures;
        return;
      }
    }
    std::string relative = temlo::Cp932ToUtf8(path);
    for (char& c : relative)
      if (c == '\\') c = '/';
    fs::path target = fs::path(a.paths[1]) / relative;
    if (e.IsFolder()) {
      fs::create_directories(target, ec);
      if (ec) ++failures;
      return;
    }
    std::string data;
    if (!ReadMember(archive.state(), path, e, &data)) {
      std::fprintf(stderr, "kra: %s: cannot be read back\n", relative.c_str());
      ++failures;
      return;
    }
    // Each file replaces the one there only once it is whole on the disk.
    if (temlo::WriteFileSafely(target.c_str(), data.data(), data.size()) != 0) {
      std::fprintf(stderr, "kra: %s\n", CannotWrite(target.string()).c_str());
      ++failures;
      return;
    }
    auto to_timespec = [](uint64_t file_time) {
      int64_t t = static_cast<int64_t>(file_time) - 116444736000000000LL;  // to Unix, 100 ns
      struct timespec ts;
      ts.tv_sec = t / 10000000;
      ts.tv_nsec = (t % 10000000) * 100;
      if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        --ts.tv_sec;
      }
      return ts;
    };
    struct timespec times[2] = {to_timespec(e.accessed), to_timespec(e.written)};
    utimensat(AT_FDCWD, target.c_str(), times, 0);
  });
  if (failures) return Failure(std::to_string(failures) + " entries could not be unpacked");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments a;
  if (int status = Parse(argc, argv, &a)) return status;
  if (a.command == "pack") return Pack(a);
  if (a.command == "unpack") return Unpack(a);
  if (a.command == "list") return List(a);
  return Test(a);
}
