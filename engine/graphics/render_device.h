// The render device: what actually holds graph pixels, draws and presents. The graph, screen and
// drawing logic (graph*.cpp, screen.cpp, present.cpp, draw.cpp) reaches it only through the table
// of operations below, so that a hardware device slots in beside the software one.
//
// CreateRenderDevice (graphics start-up) tries the hardware device, when one is built in and
// hardware use is allowed, and otherwise falls back to the software device (software_device.cpp),
// which keeps the screen in a MEMIMG, draws with the MEMIMG renderer and presents through the
// platform layer. Files: render_device.cpp (creation, release, the full-screen display mode of the
// software mode), software_device.cpp.
#pragma once

#include <cstdint>

#include "engine/graphics/graph.h"
#include "engine/image/pixel_transfer.h"

namespace temlo {

// What the presentation shows: the source rectangle of the screen scaled to the destination size
// at the window's top-left corner.
struct PresentRequest {
  PixelRect source;
  int dst_width, dst_height;
  int wait_retrace;  // 1: keep the minimum interval between presentations first
};

struct RenderDevice {
  const char* name;
  int hardware;  // 1: graphs live in textures (GraphSetup.hardware)

  // --- Device ---
  // Read-only values for graph creation: the largest texture side, and whether textures must be
  // square (texture division, hardware only).
  int max_texture_size;
  int square_only;
  // 1 when the device sets reverse subtraction as a blend operation; 0 makes the drawing logic
  // emulate blend mode 3 by inverting the target around an additive draw.
  int blend_op;
  // Releases everything the device holds; the device is unusable afterwards.
  void (*release)();

  // --- Screen ---
  // Creates the screen of the given size and depth, filled with the background color, as the
  // draw target.
  int (*start_screen)(int width, int height, int bits);
  // Shows the screen in the window; 0, or -1 when the window cannot show it.
  int (*present)(const PresentRequest& request);
  // Writes a rectangle of the screen as a PNG file (a path of the operating system). 0 or -1.
  int (*save_screen)(const PixelRect& rect, const char* native_path);

  // --- Graph images ---
  // The pixels of a new GraphImage (setup, size and format index filled), cleared to 0.
  int (*create_image)(GraphImage* image);
  void (*release_image)(GraphImage* image);
  // Makes the entry drawable from its rectangle of its image (view or draw pieces); 0 or -1.
  int (*attach_graph)(GraphEntry* entry);
  void (*detach_graph)(GraphEntry* entry);
  // Converts the rectangle `rect` of the image (with the alpha image as alpha source when given)
  // to (dst_x, dst_y) inside the graph; the rectangle fits the graph. 0 or -1.
  int (*transfer)(GraphEntry* entry, StandardImage* image, StandardImage* alpha,
                  const PixelRect& rect, int dst_x, int dst_y);
  // Fills the graph with a color (components 0..255). 0 or -1.
  int (*paint)(GraphEntry* entry, int r, int g, int b, int a);

  // --- Draw target ---
  // Makes the graph (null: the screen) the target of every drawing operation.
  int (*set_target)(GraphEntry* graph);
  // Fills the target with the background color.
  int (*clear_target)();
  // Copies the rectangle of the target into a graph of the rectangle's size. 0 or -1.
  int (*copy_target)(const PixelRect& rect, GraphEntry* graph);

  // --- Drawing (the drawing state of draw_state.h applies) ---
  // The graph stretched to the corners (reversed corners mirror it).
  int (*draw_stretched)(GraphEntry* entry, int x1, int y1, int x2, int y2, int trans);
  // The graph unscaled with its top-left pixel at (x, y).
  int (*draw_at)(GraphEntry* entry, int x, int y, int trans);
  // The graph mapped onto the quadrilateral top-left, top-right, bottom-right, bottom-left
  // (x, y pairs).
  int (*draw_quad)(GraphEntry* entry, const float corners[8], int trans);
  // A rectangle x1 <= x < x2, y1 <= y < y2 (corners in any order) in a color value of the screen.
  int (*fill_rect)(int x1, int y1, int x2, int y2, uint32_t color);
  // Its outline one pixel wide: rows y1 and y2 - 1, columns x1 and x2 - 1.
  int (*outline_rect)(int x1, int y1, int x2, int y2, uint32_t color);
  // The blend mode, parameter, bright color, draw area or filter changed.
  void (*draw_state_changed)();
  // Uses the graph as blend mask from now on (null: no mask). 0 or -1.
  int (*set_blend_mask)(GraphEntry* mask);

  // --- Pictures in image memory (text composes each string into one) ---
  // The size of the draw target and the pixel family (kMemImg16 or kMemImg32) a picture for it
  // is composed in; 0 x 0 when nothing can be drawn into it.
  void (*image_target)(int* width, int* height, int* family);
  // Draws the picture unscaled at (x, y), its alpha as coverage, under the drawing state (the
  // blend mask left out). 0 or -1.
  int (*draw_image)(MEMIMG* image, int x, int y);

  // --- Full screen ---
  // Makes the screen's frame survive presentation from now on (the hardware device draws into a
  // sub back buffer that presentation copies back first). 0, or -1 with the failure logged. Null
  // where every frame survives anyway (the software screen lives in memory).
  int (*keep_frame)();
};

// The device in use while graphics run, else null.
extern const RenderDevice* g_render_device;

// The OpenGL 3.3 device (gl/device.cpp): the hardware device built into every engine. Creates
// itself, logging each step, and returns its table; null, having logged why and released what it
// took, when no usable context can be made on the window (the headless backend has none).
const RenderDevice* CreateGlRenderDevice();

// Testing and diagnosis: the hardware device reports no blend-operation support even where the
// context has it, so that the subtract emulation runs. Read when the device is created.
void SetPretendNoBlendOperation(int flag);
int GetPretendNoBlendOperation();

// Testing: the hardware device fails to make the sub back buffer (its failure path runs).
void SetFailSubBackBuffer(int flag);
extern int g_fail_sub_back_buffer;

// Sends every cached device state again at the next draw (after anything outside the state cache
// touched the device). Nothing to do in software mode.
void ReapplyDeviceStates();

// Creates the render device: the hardware one when it is there, allowed and starts, else the
// software one (which, in full-screen mode, changes the display mode). 0, or -1 when neither can
// run. Sets g_render_device.
int CreateRenderDevice();
// Releases the device (and the software full-screen display mode).
void ReleaseRenderDevice();

// The software device's table (software_device.cpp).
const RenderDevice* SoftwareRenderDevice();
// The software screen (null while graphics do not run in software mode).
MEMIMG* SoftwareScreen();

}  // namespace temlo
