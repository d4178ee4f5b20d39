// A program's own files read through the file layer: OpenDataFile and the calls on its handle,
// and LoadDataFile for a whole file. The files come from folders or from the archives standing in
// for them, exactly as the engine's own images and sounds do.
//
// Each open file is an entry of the data-file handle table (kind 13), so a stale or foreign
// handle fails without touching memory; files a program leaves open are closed at shutdown.
#include <climits>

#include "engine/core/handle_table.h"
#include "engine/core/log.h"
#include "engine/file/file.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

struct DataFileEntry : HandleEntry {
  FileHandle file;  // the file layer's handle, never 0 while the entry lives
};

void ReleaseDataFile(HandleEntry* entry) {
  auto* e = static_cast<DataFileEntry*>(entry);
  if (e->file != 0) FileClose(e->file);
  e->file = 0;
}

HandleTable& Table() {
  HandleTable& table = GetHandleTable(kHandleDataFile);
  table.SetRelease(ReleaseDataFile);
  return table;
}

FileHandle FileOf(int handle) {
  auto* e = Table().Get<DataFileEntry>(handle);
  return e ? e->file : 0;
}

// The size of an open file; its position is kept. -1 when the layer cannot tell.
int SizeOf(FileHandle file) {
  const int position = FileTell(file);
  if (position < 0 || FileSeek(file, 0, 2) != 0) return -1;
  const int size = FileTell(file);
  if (FileSeek(file, position, 0) != 0) return -1;
  return size;
}

}  // namespace

void CloseAllDataFiles() { Table().DeleteAll(); }

}  // namespace temlo

using namespace temlo;

int OpenDataFile(const char* path) {
  if (!path || !*path) return LogWrite("データファイルのパスが空です\n");
  FileHandle file = FileOpen(path);
  if (file == 0) {
    LogWriteFormat("データファイル %s を開けませんでした", path);
    return -1;
  }
  DataFileEntry* entry = nullptr;
  const int handle = Table().Issue(sizeof(DataFileEntry), reinterpret_cast<HandleEntry**>(&entry));
  if (handle == -1) {
    FileClose(file);
    LogWriteFormat("データファイル %s のハンドルを作れませんでした", path);
    return -1;
  }
  entry->file = file;
  return handle;
}

int ReadDataFile(int file, void* buffer, int size) {
  const FileHandle f = FileOf(file);
  if (f == 0 || size < 0 || (!buffer && size > 0)) return -1;
  if (size == 0) return 0;
  return static_cast<int>(FileRead(buffer, 1, static_cast<size_t>(size), f));
}

int SeekDataFile(int file, int offset, int origin) {
  const FileHandle f = FileOf(file);
  if (f == 0 || origin < 0 || origin > 2) return -1;
  return FileSeek(f, offset, origin) == 0 ? 0 : -1;
}

int TellDataFile(int file) {
  const FileHandle f = FileOf(file);
  return f == 0 ? -1 : FileTell(f);
}

int GetDataFileSize(int file) {
  const FileHandle f = FileOf(file);
  return f == 0 ? -1 : SizeOf(f);
}

int CloseDataFile(int file) { return Table().Delete(file); }

int LoadDataFile(const char* path, void* buffer, int buffer_size) {
  if (buffer && buffer_size < 0) return -1;
  const int handle = OpenDataFile(path);
  if (handle == -1) return -1;
  const FileHandle f = FileOf(handle);
  int result = SizeOf(f);
  if (result < 0) {
    LogWriteFormat("データファイル %s の大きさが分かりませんでした", path);
  } else if (buffer) {
    const int wanted = result < buffer_size ? result : buffer_size;
    result = static_cast<int>(FileRead(buffer, 1, static_cast<size_t>(wanted), f));
    if (result != wanted) {
      LogWriteFormat("データファイル %s を読み込めませんでした", path);
      result = -1;
    }
  }
  CloseDataFile(handle);
  return result;
}
