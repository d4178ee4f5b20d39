// Graph handles: issuing, GraphImage creation in either mode, deriving, freeing, sizes, painting
// and the graph-creation settings.
#include "engine/graphics/graph.h"

#include <algorithm>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/core/engine_state.h"
#include "temlo/temlo.h"
#include "engine/core/log.h"
#include "engine/graphics/render_device.h"
#include "engine/graphics/graphics_state.h"

namespace temlo {

// The values follow GraphSettings' field order: alpha_test and use_hardware start at 1 and every
// other setting at 0. ResetGraphSettings gives the same values but keeps whatever use_hardware
// holds at that moment.
GraphSettings g_graph_settings{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};

namespace {

// Accepts null. Drops one reference and frees the record only when the last graph sharing it lets
// go.
void ReleaseSourceName(GraphSourceName* name) {
  if (name && --name->ref_count == 0) TEMLO_FREE(name);
}

// Drops one graph's reference. The device resources and the pieces array are released only when no
// graph draws from the image any more, and the device release is skipped when no render device
// exists.
void ReleaseImage(GraphImage* image) {
  if (!image || --image->ref_count > 0) return;
  if (g_render_device) g_render_device->release_image(image);
  TEMLO_FREE(image->pieces);
  TEMLO_FREE(image);
}

// What deleting a graph releases besides the entry itself: its view or draw pieces, its share of
// the image and of the source name.
void ReleaseGraphEntry(HandleEntry* head) {
  auto* entry = static_cast<GraphEntry*>(head);
  // Drawing into a graph that is gone goes to the back screen again.
  if (g_graphics.running && g_graphics.draw_target == entry->handle) SetDrawTarget(kTargetBackScreen);
  // The device detaches the graph before its view and draw pieces are released.
  if (g_render_device) g_render_device->detach_graph(entry);
  ReleaseMemImg(&entry->view);
  TEMLO_FREE(entry->pieces);
  entry->pieces = nullptr;
  ReleaseImage(entry->image);
  ReleaseSourceName(entry->source_name);
}

// The release callback is installed on every access, so deletions through any path run
// ReleaseGraphEntry.
HandleTable& GraphTable() {
  HandleTable& table = GetHandleTable(kHandleGraph);
  table.SetRelease(ReleaseGraphEntry);
  return table;
}

// A new handle with an empty entry; a full table or a failed allocation ends the process.
GraphEntry* IssueGraphEntry() {
  HandleTable& table = GraphTable();
  HandleEntry* head = nullptr;
  if (table.Issue(sizeof(GraphEntry), &head) == -1) {
    // The table's error tells a full table apart from a failed allocation. Any error other than
    // kFull gets the allocation message.
    if (table.last_error() == HandleError::kFull)
      FatalError("グラフィックの数が許容量を越えました終了します");
    FatalError("メモリの確保に失敗しました");
  }
  auto* entry = static_cast<GraphEntry*>(head);
  // Every new graph starts with no movie handle.
  entry->movie = -1;
  return entry;
}

// The screen depth as graphs see it: 16, or 32 for every other depth.
int ScreenGraphBits() { return CurrentScreenMode().bits == 16 ? 16 : 32; }

// Example: hardware mode with alpha=1 and the default settings gives alpha 1 and bits 32, and
// alpha_test is cleared because alpha is set. FormatIndexOf then gives kFormatAlpha32. Software
// mode with alpha=0 on a 16-bit screen gives bits 16 with drawable 1, which maps to kFormatSoft16.
GraphSetup MakeSetup(bool hardware, int mip_levels, int alpha, int palette, int dxt) {
  const GraphSettings& s = g_graph_settings;
  GraphSetup setup{};
  setup.hardware = hardware ? 1 : 0;
  setup.dxt = static_cast<uint8_t>(dxt);
  // A count of zero or less becomes 1, and anything above 255 is capped. For example, 0 gives 1
  // and 300 gives 255.
  setup.mip_levels = static_cast<uint8_t>(std::clamp(mip_levels > 0 ? mip_levels : 1, 1, 255));
  // The drawable setting overrides the caller's alpha, DXT and mip choices, along with alpha test
  // and blend graph.
  if (s.drawable) {
    setup.alpha = s.drawable_alpha ? 1 : 0;
    setup.default_pool = 1;
    setup.drawable = 1;
    setup.dxt = 0;
    setup.mip_levels = 0;
    setup.alpha_test = 0;
    setup.blend_graph = 0;
  } else {
    setup.alpha = alpha ? 1 : 0;
    setup.default_pool = s.default_pool ? 1 : 0;
    setup.alpha_test = s.alpha_test ? 1 : 0;
    setup.blend_graph = s.blend_graph ? 1 : 0;
    setup.drawable = 0;
  }
  // A forced depth is taken only when new_bit_depth is exactly 16 or 32. Any other value, such as
  // 24, falls back to the mode's rules.
  const int forced = s.new_bit_depth == 16 || s.new_bit_depth == 32 ? s.new_bit_depth : 0;
  if (hardware) {
    // Precedence is the forced depth first, then 32 for alpha, then the screen depth.
    setup.bits = static_cast<uint8_t>(forced ? forced : alpha ? 32 : ScreenGraphBits());
    setup.software = 0;
    if (setup.alpha) setup.alpha_test = 0;
    // A blend graph overrides the forced depth and drawability and always carries alpha.
    if (setup.blend_graph) {
      setup.bits = 32;
      setup.alpha = 1;
      setup.alpha_test = 0;
      setup.drawable = 0;
    }
  } else {
    // Software images never use DXT, mips, alpha test or the default pool. A palette is kept only
    // here. Every software graph is drawable unless it is a blend graph.
    setup.dxt = 0;
    setup.bits = static_cast<uint8_t>(forced ? forced : ScreenGraphBits());
    setup.palette = palette ? 1 : 0;
    setup.software = 1;
    setup.default_pool = 0;
    setup.mip_levels = 0;
    setup.alpha_test = 0;
    setup.drawable = setup.blend_graph ? 0 : 1;
  }
  return setup;
}

// The order of checks decides ties: software, then drawable, then DXT, then alpha, then alpha
// test. For example, a hardware setup with dxt 3 gives kFormatDxt1 + 2 = 8. Drawable alpha is
// always the 32-bit class.
int FormatIndexOf(const GraphSetup& s) {
  const bool b32 = s.bits == 32;
  if (s.software) return s.alpha ? (b32 ? kFormatSoft32Alpha : kFormatSoft16Alpha) : (b32 ? kFormatSoft32 : kFormatSoft16);
  if (s.drawable) return s.alpha ? kFormatDrawableAlpha32 : b32 ? kFormatDrawable32 : kFormatDrawable16;
  if (s.dxt >= 1 && s.dxt <= 5) return kFormatDxt1 + s.dxt - 1;
  if (s.alpha) return b32 ? kFormatAlpha32 : kFormatAlpha16;
  if (s.alpha_test) return b32 ? kFormatAlphaTest32 : kFormatAlphaTest16;
  return b32 ? kFormatColor32 : kFormatColor16;
}

// Hardware mode: the texture pieces of a width x height image.
bool DivideImage(GraphImage* image) {
  // This requires a render device, because it is dereferenced without a check.
  const RenderDevice& d = *g_render_device;
  const GraphSettings& s = g_graph_settings;
  const bool user_max = s.user_max_texture_size > 0;
  const int max_size = user_max ? s.user_max_texture_size : d.max_texture_size;
  // Drawable and blend-graph images ask DivideSize for a single texture per dimension.
  const bool single = image->setup.drawable || image->setup.blend_graph;
  const int screen_width = CurrentScreenMode().width;
  int widths[kMaxTexturePieces], heights[kMaxTexturePieces];
  // Each dimension is divided separately, and the pieces form an nw by nh grid of those sizes.
  const int nw = DivideSize(image->width, max_size, screen_width, user_max, s.no_division, single, widths);
  const int nh = DivideSize(image->height, max_size, screen_width, user_max, s.no_division, single, heights);
  TexturePiece pieces[kMaxTexturePieces];
  const int count = LayOutTexturePieces(image->width, image->height, widths, nw, heights, nh,
                                        d.square_only != 0, pieces);
  // A count of -1, meaning more than kMaxTexturePieces would be needed, also fails here.
  if (count <= 0) return false;
  image->pieces = static_cast<TexturePiece*>(TEMLO_ALLOC_ZEROED(sizeof(TexturePiece) * count));
  if (!image->pieces) return false;
  // The stack layout is copied into a heap array of exactly count pieces.
  std::memcpy(image->pieces, pieces, sizeof(TexturePiece) * count);
  image->piece_count = count;
  return true;
}

// Creates the entry's GraphImage; 0, or -1 with the failure logged.
int CreateGraphImage(GraphEntry* entry, int mip_levels, int width, int height, int alpha,
                     int palette, int dxt) {
  const RenderDevice& d = *g_render_device;
  const GraphSetup setup = MakeSetup(d.hardware != 0, mip_levels, alpha, palette, dxt);
  auto* image = static_cast<GraphImage*>(TEMLO_ALLOC_ZEROED(sizeof(GraphImage)));
  // On a failed allocation, LogWrite's result is returned; CreateGraph treats any nonzero return
  // as failure.
  if (!image) return LogWrite("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
  image->ref_count = 1;
  image->setup = setup;
  image->format_index = FormatIndexOf(setup);
  image->transparent_color = g_graph_settings.transparent_color;
  image->width = width;
  image->height = height;
  image->mip_levels = setup.mip_levels;
  // The image is attached before division, so if a later step fails, deleting the handle in
  // CreateGraph releases it through ReleaseGraphEntry.
  entry->image = image;
  entry->width = width;
  entry->height = height;
  if (setup.hardware && !DivideImage(image))
    return LogWrite("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
  // A device failure gives -1; otherwise the result of attaching the graph decides.
  if (d.create_image(image) != 0) return -1;
  return d.attach_graph(entry);
}

}  // namespace

void ResetGraphSettings() {
  const int use_hardware = g_graph_settings.use_hardware;
  // Value-initialisation zeroes every field before the two non-zero defaults are put back.
  g_graph_settings = GraphSettings{};
  g_graph_settings.alpha_test = 1;
  g_graph_settings.use_hardware = use_hardware;
}

GraphEntry* LookupGraph(int handle) { return GraphTable().Get<GraphEntry>(handle); }

int CreateGraph(int mip_levels, int width, int height, int alpha, int palette, int dxt) {
  // Sizes are checked before any handle is issued, so a rejected size leaves no entry behind.
  if (width <= 0 || height <= 0) return -1;
  GraphEntry* entry = IssueGraphEntry();
  const int handle = entry->handle;
  if (CreateGraphImage(entry, mip_levels, width, height, alpha, palette, dxt) != 0) {
    // Deleting the handle releases whatever part of the image was already made.
    GraphTable().Delete(handle);
    return -1;
  }
  return handle;
}

int SetGraphSourceName(GraphEntry* entry, const char* path) {
  // The old name is released first, so when the allocation fails the graph keeps no name.
  ReleaseSourceName(entry->source_name);
  entry->source_name = nullptr;
  if (!path) return 0;
  const size_t length = std::strlen(path);
  // The record's path[1] supplies the byte for the terminator. For "a.png" (length 5) the path
  // area is 6 bytes, and length + 1 bytes are copied.
  auto* name = static_cast<GraphSourceName*>(TEMLO_ALLOC(sizeof(GraphSourceName) + length));
  if (!name)
    return LogWrite("転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
  name->ref_count = 1;
  std::memcpy(name->path, path, length + 1);
  entry->source_name = name;
  return 0;
}

void DeleteAllGraphs() { GraphTable().DeleteAll(); }

}  // namespace temlo

using namespace temlo;

int CreateEmptyGraph(int width, int height) {
  // Returns -1 while graphics are not running.
  if (!g_graphics.running) return -1;
  WaitWhileInactive();
  return CreateGraph(kDefaultMipLevels, width, height, g_graph_settings.empty_alpha, 0, 0);
}

int DeriveGraph(int x, int y, int width, int height, int source) {
  GraphEntry* src = LookupGraph(source);
  // The origin must lie inside the source graph. Width and height are then cut to what remains:
  // from a 100-wide source at x=90, a width of 50 becomes 10.
  if (!src || x < 0 || y < 0 || x >= src->width || y >= src->height) return -1;
  width = std::min(width, src->width - x);
  height = std::min(height, src->height - y);
  if (width <= 0 || height <= 0) return -1;
  GraphEntry* entry = IssueGraphEntry();
  const int handle = entry->handle;
  // The derived graph shares the image and the source name, taking one reference to each. Both
  // references are given back if the handle is deleted.
  entry->image = src->image;
  ++entry->image->ref_count;
  entry->source_name = src->source_name;
  if (entry->source_name) ++entry->source_name->ref_count;
  // The offsets are relative to the source graph and add up, so x and y stay positions in the
  // shared image and source_x and source_y stay positions in the file.
  entry->source_x = x + src->source_x;
  entry->source_y = y + src->source_y;
  entry->mirror = src->mirror;
  entry->x = x + src->x;
  entry->y = y + src->y;
  entry->width = width;
  entry->height = height;
  if (g_render_device->attach_graph(entry) != 0) {
    GraphTable().Delete(handle);
    return -1;
  }
  return handle;
}

int FreeGraph(int graph) { return GraphTable().Delete(graph); }

int FreeAllGraphs() {
  GraphTable().DeleteAll();
  return 0;
}

int SetGraphDeletionFlag(int graph, int* flag) { return GraphTable().SetDeletionFlag(graph, flag); }

int QueryGraphSize(int graph, int* width, int* height) {
  int w, h;
  // The two screen targets report the current screen mode's size.
  if (graph == kTargetBackScreen || graph == kTargetFrontScreen) {
    const ScreenMode mode = CurrentScreenMode();
    w = mode.width;
    h = mode.height;
  } else if (const GraphEntry* entry = LookupGraph(graph)) {
    w = entry->width;
    h = entry->height;
  } else {
    return -1;
  }
  // A null output pointer is skipped, so either size can be asked for alone.
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

int PaintGraph(int graph, int r, int g, int b, int a) {
  GraphEntry* entry = LookupGraph(graph);
  if (!entry) return -1;
  // Each channel is clamped to 0..255: 300 becomes 255 and -5 becomes 0.
  return g_render_device->paint(entry, std::clamp(r, 0, 255), std::clamp(g, 0, 255),
                                std::clamp(b, 0, 255), std::clamp(a, 0, 255));
}

int SetTransparentColor(int r, int g, int b) {
  // In 8-bit screen mode the call changes nothing but still returns 0.
  if (CurrentScreenMode().bits == 8) return 0;
  // Each channel is masked, not clamped, so 256 becomes 0. For example, r=255, g=0, b=128 is
  // stored as 0x00FF0080.
  g_graph_settings.transparent_color = static_cast<uint32_t>((r & 255) << 16 | (g & 255) << 8 | (b & 255));
  return 0;
}

int SetNewGraphBitDepth(int bits) {
  // Any value is stored as given; MakeSetup only honours 16 and 32.
  g_graph_settings.new_bit_depth = bits;
  return 0;
}
int GetNewGraphBitDepth() { return g_graph_settings.new_bit_depth; }

int SetCreateDrawableGraph(int flag) {
  g_graph_settings.drawable = flag;
  return 0;
}
int GetCreateDrawableGraph() { return g_graph_settings.drawable; }

int SetAlphaTestTransparency(int flag) {
  g_graph_settings.alpha_test = flag;
  return 0;
}
int GetAlphaTestTransparency() { return g_graph_settings.alpha_test; }

int SetGraphTexturesUnmanaged(int flag) {
  g_graph_settings.default_pool = flag;
  return 0;
}
int GetGraphTexturesUnmanaged() { return g_graph_settings.default_pool; }

int SetEmptyGraphAlpha(int flag) {
  g_graph_settings.empty_alpha = flag;
  return 0;
}
int GetEmptyGraphAlpha() { return g_graph_settings.empty_alpha; }

int SetUseHardware(int flag) {
  // The mode can only change before the engine starts. Once it has started or is initialising, the
  // call returns -1 and the setting stays unchanged.
  if (g_engine.started || g_engine.initialising) return -1;
  g_graph_settings.use_hardware = flag;
  return 0;
}
int GetUseHardware() { return g_graph_settings.use_hardware; }
