// The file layer's reach into Linux: POSIX files, the current directory, folder listing and
// time conversion. Everything Linux-specific of the layer is here, so the rest reads as the
// layer's own logic.
//
// Adaptations: paths arrive as Windows-932 with '\' or '/' separators and are converted to the
// UTF-8 paths the system opens; there are no drive letters (a leading "X:" names the root, which
// stands where the drive stood); the file system is case-sensitive, so archives standing in for
// folders are matched against the directory's entries without regard to letter case, while plain
// files are opened with the case the caller gave.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/file/file.h"

namespace temlo::os {

// A Windows-932 path as the system opens it: UTF-8, '/' separators, a leading drive dropped.
std::string NativePath(std::string_view path);

// Opens an existing regular file for reading. Returns the descriptor and its size, or -1 when it
// does not exist, is a folder or cannot be opened.
int OpenForRead(const char* path, int64_t* size);
// Reads up to n bytes at `offset`; returns the bytes read (fewer at the end), -1 on failure.
int64_t ReadAt(int fd, void* dst, size_t n, int64_t offset);
// Sets the descriptor's position; false when the position is refused (negative).
bool SetPosition(int fd, int64_t position);
// 0, or -1 when the system reports a failure.
int Close(int fd);

// The current directory in Windows-932 (as the system gives it, "/home/a/game"); empty when it
// cannot be read.
bool GetCurrentDir(std::string* out);
bool SetCurrentDir(const char* path);

// What a folder holds for one component of a path walk: an archive named
// component + "." + extension, and the component's own subfolder, each found without regard to
// ASCII letter case (the folder by its exact name first). Empty names when absent.
struct FolderProbe {
  std::string archive;  // entry name of the archive file (Windows-932)
  std::string folder;   // entry name of the subfolder (Windows-932)
};
// `dir` is a Windows-932 folder path ("" = the root).
void ProbeFolder(const std::string& dir, std::string_view component, std::string_view extension,
                 FolderProbe* found);

// 100-ns units since 1601-01-01 UTC to local calendar time, and back from Unix seconds.
FileDate LocalDateFromFileTime(uint64_t file_time);
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

// Listing of a plain folder: the pattern's last component may hold '*' and '?' (letter case
// ignored; "*.*" matches every name, dotted or not).
struct Find;
// None when nothing matches.
Find* FindFirst(const char* pattern, FindFileInfo* info);
bool FindNext(Find* find, FindFileInfo* info);
void FindClose(Find* find);

}  // namespace temlo::os
