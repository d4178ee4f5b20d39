// Replacing a file whole: the new contents go to a temporary file in the target's folder, which is
// flushed to the disk and then renamed over the target. A full disk, a file-size limit, a write
// error or a run cut short leaves the target as it was; only a completed write replaces it, in one
// step. A failed write removes its temporary file.
//
// Paths are native: what the operating system opens as it is (UTF-8 on Linux). A target that is a
// symbolic link has the file it names replaced, the link kept. A target that exists but is no
// regular file (a device, a pipe) cannot be replaced by renaming: it is written straight into.
// A replaced file keeps its permission bits and, where the process may set them, its owner.
#pragma once

#include <cstddef>
#include <cstdio>

namespace temlo {

class SafeFileWriter {
 public:
  SafeFileWriter() = default;
  ~SafeFileWriter();  // a file that was not committed is discarded
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // Starts the new contents of the file at native_path. False (errno set) when the temporary file
  // cannot be made, for example in a folder that does not exist or cannot be written.
  bool Open(const char* native_path);
  // Appends bytes. False once any write failed; the file can then only be discarded.
  bool Write(const void* data, size_t size);
  // The stream being written, for code that writes through stdio itself (null when not open).
  // Its errors are seen by Commit.
  std::FILE* stream() const { return file_; }
  // Flushes the new contents to the disk and puts them in place of the target. False (errno set)
  // on any failure: the temporary file is removed and the target is as it was.
  bool Commit();
  // Drops the new contents; the target stays as it was.
  void Discard();

 private:
  static constexpr size_t kPathSize = 4096;
  std::FILE* file_ = nullptr;
  int error_ = 0;                    // errno of the first failed Write, 0 while all went well
  bool direct_ = false;              // writing straight into a target that is no regular file
  char target_[kPathSize] = "";      // the file to replace (a symbolic link followed)
  char temporary_[kPathSize] = "";   // the new contents until they replace it
};

// Writes `size` bytes as the whole new contents of the file at native_path, replaced as above.
// 0, or -1 (errno set) with the target as it was.
int WriteFileSafely(const char* native_path, const void* data, size_t size);

}  // namespace temlo
