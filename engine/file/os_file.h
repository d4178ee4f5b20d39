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
// The same into two pieces of memory, `first` and then `second`, in one call to the system.
int64_t ReadAtInTwo(int fd, void* first, size_t first_n, void* second, size_t second_n,
                    int64_t offset);
// Sets the descriptor's position; false when the position is refused (negative).
bool SetPosition(int fd, int64_t position);
// 0, or -1 when the system reports a failure.
int Close(int fd);

// The current directory in Windows-932 (as the system gives it, "/home/a/game"); empty when it
// cannot be read.
bool GetCurrentDir(std::string* out);
bool SetCurrentDir(const char* path);

// --- Change notices ------------------------------------------------------------------------------
// One watch of the process (inotify) tells when a watched file is written and when a watched
// folder's names change. The system reports a change before the call that made it returns, so a
// change made before a check is always seen by that check (writes through shared memory maps and
// changes made by other machines to network folders are not reported).

// Watches the file open as `fd` for writes (its content written, truncated or extended). -1 when
// the file cannot be watched.
int WatchFile(int fd);
void UnwatchFile(int watch);
// Takes in the notices that have arrived and gives the count of writes seen on the watched file
// so far. False when the watch has stopped working: then no change can be ruled out.
bool CountFileWrites(int watch, uint64_t* writes);

// --- Path walks through plain folders -----------------------------------------------------------

// What a folder holds for one component of a path walk: an archive named
// component + "." + extension, and the component's own subfolder, each found without regard to
// ASCII letter case (the folder by its exact name first). Empty names when absent.
struct FolderProbe {
  std::string archive;  // entry name of the archive file (Windows-932)
  std::string folder;   // entry name of the subfolder (Windows-932)
  // The answer follows from the listed names and types alone: no entry that mattered was a link
  // or of a type the listing did not give, whose target can change without the folder changing.
  bool by_names = true;
};
// Folder listings are kept between walks, each until a name in its folder changes or a folder
// above it is renamed or removed, so a walk lists a folder only the first time it passes it.
// A listing is kept only when every folder above it is watched, so that no such change goes
// unseen; other folders are listed at every probe. Call once before a walk from the root down:
// takes in the change notices that arrived and drops the listings they make stale. Returns the
// count of drops so far: while it stays the same, every kept listing is as it was.
uint64_t BeginFolderWalk();
// `dir` is a Windows-932 folder path ("" = the root). `keep`: the folders above were all kept
// (true for the root). Returns whether this folder's listing is kept.
bool ProbeFolder(const std::string& dir, std::string_view component, std::string_view extension,
                 bool keep, FolderProbe* found);
// Drops every kept listing and its watch (the layer does at start and end).
void ForgetFolderListings();
// How many times ProbeFolder has listed the folder (a native path, "/home/game") in this process.
uint64_t TimesFolderListed(const std::string& native_folder);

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
