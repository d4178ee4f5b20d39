// Graphs from files and decoded images, transfers of image pixels into graphs, and the restore of
// graphs from their files after the render device was re-created.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/log.h"
#include "engine/file/file.h"
#include "engine/file/path.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_device.h"
#include "engine/graphics/graphics_state.h"
#include "engine/image/image_decode.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

GraphRecoveryHandler g_recovery_handler = RestoreGraphsFromFiles;

// The path made absolute against the current directory (in the letter case given), so that a
// restore finds the file again wherever the program has gone since; a path too long for that
// stays as it is.
std::string FullPath(const char* path) {
  char full[kPathBufferSize];
  return NormalizePathKeepCase(path, full) < 0 ? std::string(path) : std::string(full);
}

// Two decoded images that are released together.
struct DecodedImages {
  StandardImage image{};
  StandardImage alpha{};
  int result = -1;  // LoadImageWithAlpha: -1 failed, 0 both, 1 image only

  StandardImage* Alpha() { return result == 0 ? &alpha : nullptr; }
  int Load(const char* path, int mirror) {
    Release();
    result = LoadImageWithAlpha(path, nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, mirror);
    return result;
  }
  void Release() {
    if (result >= 0) ReleaseStandardImage(&image);
    if (result == 0) ReleaseStandardImage(&alpha);
    result = -1;
  }
  ~DecodedImages() { Release(); }
};

}  // namespace

int TransferIntoGraph(GraphEntry* entry, StandardImage* image, StandardImage* alpha, int x, int y,
                      int mirror, const char* file_name) {
  if (!image || !image->pixels) return -1;
  int result = 0;
  if (file_name) result = SetGraphSourceName(entry, file_name);
  entry->source_x = x;
  entry->source_y = y;
  entry->mirror = mirror;
  // The graph-sized rectangle at (x, y), cut to the image (and to the alpha image), so that
  // nothing outside either is ever read.
  int x1 = x, y1 = y;
  int x2 = x + entry->width, y2 = y + entry->height;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, image->width);
  y2 = std::min(y2, image->height);
  if (alpha) {
    x2 = std::min(x2, alpha->width);
    y2 = std::min(y2, alpha->height);
  }
  if (x1 >= x2 || y1 >= y2) return -1;
  if (g_render_device->transfer(entry, image, alpha, PixelRect{x1, y1, x2, y2}, x1 - x, y1 - y) != 0)
    return -1;
  return result;
}

int BuildGraphFromImage(StandardImage* image, StandardImage* alpha) {
  if (!g_graphics.running || !image) return -1;
  WaitWhileInactive();
  if (alpha && (alpha->width != image->width || alpha->height != image->height)) return -1;
  // DXT2 and DXT4 blocks hold colors times alpha, and a texture made of them would give those
  // products, while every drawing path takes colors with the alpha not yet applied: they are
  // expanded here, which divides the alpha out, and the graph holds ARGB pixels.
  const int premultiplied = image->format.block_format == 2 || image->format.block_format == 4;
  if (premultiplied && ExpandBlockCompressed(image) != 0)
    return LogWrite("標準イメージ用のメモリ確保に失敗しました\n");
  const ColorFormat& f = image->format;
  const int has_alpha = alpha || f.alpha_width ? 1 : 0;
  const int palette = f.pixel_bytes == 1 && !f.alpha_width && !alpha ? 1 : 0;
  const int handle = CreateGraph(image->mip_levels ? image->mip_levels : kDefaultMipLevels,
                                 image->width, image->height, has_alpha, palette, f.block_format);
  if (handle == -1) return -1;
  // A failed transfer keeps the graph, with whatever pixels were written.
  TransferImageToGraph(image, alpha, 0, 0, handle, 0);
  return handle;
}

int TransferImageToGraph(StandardImage* image, StandardImage* alpha, int x, int y, int graph,
                         int mode) {
  if (!g_graphics.running) return -1;
  GraphEntry* entry = LookupGraph(graph);
  if (!entry) return -1;
  return TransferIntoGraph(entry, image, alpha, x, y, mode, nullptr);
}

int ReloadGraphFromImage(StandardImage* image, StandardImage* alpha, int graph) {
  if (!g_graphics.running || !image) return -1;
  GraphEntry* entry = LookupGraph(graph);
  if (!entry || image->width != entry->width || image->height != entry->height) return -1;
  if (alpha && (alpha->width != image->width || alpha->height != image->height)) return -1;
  return TransferIntoGraph(entry, image, alpha, 0, 0, entry->mirror, nullptr);
}

GraphRecoveryHandler GetGraphRecoveryHandler() { return g_recovery_handler; }

void InstallDefaultGraphRestore() { g_recovery_handler = RestoreGraphsFromFiles; }

}  // namespace temlo

using namespace temlo;

int LoadGraphFile(const char* path, int) {
  if (!g_graphics.running || !path) return -1;
  WaitWhileInactive();
  DecodedImages decoded;
  if (decoded.Load(path, 0) < 0) {
    const FileHandle file = FileOpen(path);
    if (!file) return LogWriteFormat("グラフィックファイル %s がありません", path);
    FileClose(file);
    // The file is there but is no image; the engine plays no movies, so it cannot be one.
    return LogWriteFormat("右記のグラフィックファイルのロードに失敗しました：%s ", path);
  }
  const int handle = BuildGraphFromImage(&decoded.image, decoded.Alpha());
  if (handle == -1) return -1;
  const std::string full = FullPath(path);
  SetGraphSourceName(LookupGraph(handle), full.c_str());
  return handle;
}

int RestoreGraphsFromFiles() {
  LogWrite("グラフィックを復帰します\n");
  HandleTable& table = GetHandleTable(kHandleGraph);
  DecodedImages decoded;
  std::string last_path;
  int last_mirror = -1;
  for (int slot = 0; slot < table.high_water(); ++slot) {
    auto* entry = static_cast<GraphEntry*>(table.At(slot));
    if (!entry || !entry->source_name) continue;
    const std::string path = entry->source_name->path;
    if (path != last_path || entry->mirror != last_mirror || decoded.result < 0) {
      last_path = path;
      last_mirror = entry->mirror;
      if (decoded.Load(path.c_str(), entry->mirror) < 0) continue;
    }
    TransferIntoGraph(entry, &decoded.image, decoded.Alpha(), entry->source_x, entry->source_y,
                      entry->mirror, path.c_str());
  }
  return 0;
}

int SetGraphRecoveryHandler(int (*handler)()) {
  g_recovery_handler = handler ? handler : RestoreGraphsFromFiles;
  return 0;
}
