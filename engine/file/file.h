// The file layer: one table of twelve operations over plain files and KRA archive members, and
// the six-operation DataStream through which the image and sound decoders read files or memory.
//
// Callers hold an opaque non-zero FileHandle (0 = no file) and call the operations of the
// installed table; they never see whether a file came from a folder or from an archive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace temlo {

// 0 means no file. Archive-aware handles are slot | 0xF0000000; direct-table handles are the
// address of the file's record, so the type is as wide as a pointer.
using FileHandle = uintptr_t;

// Year, month (1-12), day, hour, minute, second, in local time.
struct FileDate {
  int year, month, day, hour, minute, second;
};

struct FindFileInfo {
  char name[260];  // entry name without folder, zero-terminated (Windows-932)
  int directory;   // 1 for a folder
  int size_low;    // low and high 32 bits of the size (high is 0 for archive members)
  int size_high;
  FileDate created;
  FileDate last_written;
};

// The twelve operations, in the fixed order of a caller-supplied table.
struct FileAccessTable {
  FileHandle (*open)(const char* path, int use_cache, int reserved, int asynchronous);
  int (*close)(FileHandle file);
  int (*tell)(FileHandle file);
  int (*seek)(FileHandle file, int offset, int origin);  // origin 0 start, 1 current, 2 end
  size_t (*read)(void* dst, size_t size, size_t count, FileHandle file);
  int (*eof)(FileHandle file);
  int (*ready)(FileHandle file);
  int (*set_current_dir)(const char* path);
  int (*get_current_dir)(char* buffer);
  intptr_t (*find_first)(const char* pattern, FindFileInfo* info);
  int (*find_next)(intptr_t find, FindFileInfo* info);
  int (*find_close)(intptr_t find);
};

// Installs a table (its operations as they stand), or with none the archive-aware table (or the
// direct table when archives are switched off). Returns 0.
int InstallFileAccessTable(const FileAccessTable* table);

// The operations of the installed table.
FileHandle FileOpen(const char* path, int use_cache = 0, int reserved = 1, int asynchronous = 0);
int FileClose(FileHandle file);
int FileTell(FileHandle file);
int FileSeek(FileHandle file, int offset, int origin);
size_t FileRead(void* dst, size_t size, size_t count, FileHandle file);
int FileEof(FileHandle file);
int FileReady(FileHandle file);
int FileSetCurrentDir(const char* path);
int FileGetCurrentDir(char* buffer);  // buffer of at least 260 bytes
intptr_t FileFindFirst(const char* pattern, FindFileInfo* info);
int FileFindNext(intptr_t find, FindFileInfo* info);
int FileFindClose(intptr_t find);

// Engine start-up: clears the archive layer and the open-file table, installs the default table,
// saves the start directory and fills in the stream operation sets. Shutdown: restores the start
// directory and releases archives no longer in use.
void StartFileLayer();
void EndFileLayer();

// Closes every file a program opened with OpenDataFile and left open (shutdown).
void CloseAllDataFiles();

// --- DataStream ----------------------------------------------------------------------------------

// Six operations and the data word each receives.
struct DataStreamFunctions {
  int (*tell)(uintptr_t data);
  int (*seek)(uintptr_t data, int offset, int origin);
  size_t (*read)(void* dst, size_t size, size_t count, uintptr_t data);
  int (*eof)(uintptr_t data);    // -1 at the end, else 0
  int (*ready)(uintptr_t data);  // 1 when idle
  int (*close)(uintptr_t data);
};

struct DataStream {
  DataStreamFunctions ops;
  uintptr_t data;
};

// A memory stream reads a block it does not own; its close frees only this record.
struct MemoryStreamData {
  const unsigned char* data;
  int size;
  int position;
  int at_end;
};

// The two ready-made operation sets.
extern const DataStreamFunctions kFileStreamFunctions;
extern const DataStreamFunctions kMemoryStreamFunctions;

// A stream over an open file (its close closes the file).
DataStream MakeFileStream(FileHandle file);
// A stream over (data, size) from position 0; 0 on success, -1 when the record cannot be made.
int MakeMemoryStream(const void* data, int size, DataStream* out);

}  // namespace temlo
