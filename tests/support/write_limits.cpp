/*
 * Runs a piece of work in a forked child under a write limit and carries its text back through a
 * pipe, so the test process keeps its own limits and mounts. Limit prepares the child: either an
 * RLIMIT_FSIZE cap, or a private mount namespace with a tmpfs of the given size over the folder. A
 * report that begins with kSkipMark stands for a limit the child could not set.
 */
#include "support/write_limits.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace temlo::test {
namespace {

// The parent tells a skip from a work result by this prefix alone.
constexpr char kSkipMark[] = "SKIP:";

// Sets the child's limit; empty, or why it cannot be set.
std::string Limit(WriteLimit limit, const std::string& folder, long bytes) {
  signal(SIGXFSZ, SIG_IGN);
  if (limit == WriteLimit::kFileSize) {
    // Soft and hard limits are both set to bytes.
    const rlimit r{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return std::string("setrlimit: ") + std::strerror(errno);
    return {};
  }
  // A mount namespace of the child's own: the file system goes with the child, whatever happens.
  if (unshare(CLONE_NEWNS) != 0)
    return std::string("no mount namespace of its own: ") + std::strerror(errno);
  // Making every mount private first keeps the tmpfs mounted next from propagating out to the
  // parent's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("mounts cannot be made private: ") + std::strerror(errno);
  // For example, bytes 65536 gives "size=65536,mode=0755".
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return std::string("no tmpfs can be mounted: ") + std::strerror(errno);
  return {};
}

}  // namespace

const char* Describe(WriteLimit limit) {
  return limit == WriteLimit::kFileSize ? "file size limit" : "full file system";
}

std::string RunWithWriteLimit(WriteLimit limit, const std::string& folder, long bytes,
                              const std::function<std::string()>& work, std::string* skip) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string why = Limit(limit, folder, bytes);
    // The report is either the work's text or the prefix and reason, as in "SKIP:no tmpfs can be
    // mounted: Operation not permitted".
    const std::string report = why.empty() ? work() : kSkipMark + why;
    size_t done = 0;
    // write may take only part of the report, so it loops until all is sent or a write fails.
    while (done < report.size()) {
      const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  // Closing the parent's write end lets read see end-of-file once the child exits.
  close(fds[1]);
  std::string report;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // A failed fork reaches this point too: with the write end closed the read ends at once, and
  // this check returns empty.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return {};
  if (report.rfind(kSkipMark, 0) == 0) {
    // sizeof counts the terminator, so the reason starts right after the five characters of the
    // prefix.
    if (skip) *skip = report.substr(sizeof kSkipMark - 1);
    return {};
  }
  return report;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& error_file) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    const int error = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 1);
    dup2(error, 2);
    // Exit status 127 marks an exec that failed.
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no set order, so sorting makes the joined text comparable; an
  // unreadable folder leaves ec set and yields an empty string.
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

}  // namespace temlo::test
