// Writes that cannot complete: a child process whose files may not grow past a size limit, or one
// that sees a small file system of its own that fills up. Each runs a piece of work in the child
// and hands back what the work reported, so that a test checks the outcome in its own process.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace temlo::test {

// How a write is cut off.
enum class WriteLimit {
  kFileSize,    // no file may grow past the limit (writes past it fail with EFBIG)
  kFullFolder,  // the folder is an empty file system of the limit's size of its own
};

const char* Describe(WriteLimit limit);

// Runs `work` in a child process where writes into `folder` (an existing, empty folder) are
// limited to `bytes` as `limit` says, and returns the text that `work` returned. SIGXFSZ is
// ignored there and in what the child starts, so that writes past a size limit fail instead of
// ending the process. Returns an empty string when the child could not report; sets `skip` (when
// not null) to a reason when the machine does not allow the limit (a file system needs the right
// to mount one).
std::string RunWithWriteLimit(WriteLimit limit, const std::string& folder, long bytes,
                              const std::function<std::string()>& work, std::string* skip = nullptr);

// Runs a program with arguments and returns its exit status (-1 when it did not exit normally).
// Its standard output goes nowhere, its standard error to the file `error_file`.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& error_file = "/dev/null");

// The names in a folder, sorted and joined by spaces.
std::string FolderNames(const std::string& folder);

}  // namespace temlo::test
