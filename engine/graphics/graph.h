// Graphs: the images the engine can draw, behind checked handles (kind 1).
//
// A GraphEntry (one per handle) shows a rectangle of a GraphImage, the shared record that owns
// the pixels; graphs derived from another share its GraphImage by reference count. In software
// mode the pixels are one MEMIMG per GraphImage and each graph draws through a MEMIMG view of its
// rectangle; in hardware mode they are texture pieces of the render device and each graph draws
// through the parts of those pieces that lie inside its rectangle (DrawPieces). Which mode holds
// is decided when graphics start (screen.cpp) and holds for every graph until the next start.
//
// Files: graph.cpp (handles, GraphImage creation, deriving, freeing, settings, sizes, paint),
// graph_load.cpp (loading files, building from images, transfers, restoring after a device was
// re-created), graph_pieces.cpp (texture division and draw pieces of the hardware mode).
// The public operations are in temlo.h ("Graphs and drawing").
#pragma once

#include <cstdint>

#include "engine/core/handle_table.h"
#include "engine/graphics/software/memimg.h"
#include "engine/image/color_format.h"

namespace temlo {

constexpr int kMaxTexturePieces = 256;  // texture pieces of one GraphImage at most
constexpr int kDefaultMipLevels = 1;

// Format indices of a GraphImage. 0..13 are texture classes of the hardware mode (the render
// device picks a texture format for each); 15..18 are the MEMIMG layouts of the software mode.
enum GraphFormatIndex : int {
  kFormatColor16 = 0,
  kFormatColor32 = 1,
  kFormatAlpha16 = 2,
  kFormatAlpha32 = 3,
  kFormatAlphaTest16 = 4,
  kFormatAlphaTest32 = 5,
  kFormatDxt1 = 6,  // ..10 for DXT5
  kFormatDrawable16 = 11,
  kFormatDrawable32 = 12,
  kFormatDrawableAlpha32 = 13,
  kFormatSoft16 = 15,
  kFormatSoft16Alpha = 16,
  kFormatSoft32 = 17,
  kFormatSoft32Alpha = 18,
};

// The creation choices of a GraphImage, eleven bytes in this order.
struct GraphSetup {
  uint8_t hardware;      // 1: pixels in textures; 0: in a MEMIMG
  uint8_t alpha;         // the image has an alpha channel
  uint8_t drawable;      // the graph can be a draw target
  uint8_t software;      // 1 in software mode
  uint8_t default_pool;  // textures the device does not keep by itself (restored after a loss)
  uint8_t dxt;           // 0, or 1..5 for DXT1..DXT5 storage
  uint8_t mip_levels;    // texture levels (hardware only)
  uint8_t alpha_test;    // transparency by an alpha-test texture
  uint8_t bits;          // 16 or 32
  uint8_t blend_graph;   // an 8-bit single-channel blend graph
  uint8_t palette;       // software only: the MEMIMG holds 8-bit palette indices
};
static_assert(sizeof(GraphSetup) == 11, "GraphSetup is eleven bytes");

// One texture of a hardware GraphImage.
struct TexturePiece {
  void* texture;           // the device's texture object, null while it does not exist
  void* surface;           // its level-0 surface
  void* reserved;
  int32_t x, y;            // where the piece starts in the image
  int32_t used_width;      // min(image width - x, texture width)
  int32_t used_height;     // min(image height - y, texture height)
  int32_t texture_width;   // powers of two
  int32_t texture_height;
};

struct PieceVertex {
  float x, y;  // graph pixel coordinates
  float u, v;  // texture coordinates
};

// The part of one graph that lies inside one TexturePiece.
struct DrawPiece {
  int32_t dest_x, dest_y;     // where the part starts inside the graph
  int32_t texture_x, texture_y;  // where it starts inside the texture
  int32_t width, height;
  PieceVertex vertices[4];    // top-left, top-right, bottom-left, bottom-right
  uint8_t upper_left[4];      // 1 when the vertex lies on or above the graph's rising diagonal
  TexturePiece* piece;
};

// The path a graph's pixels came from: shared by derived graphs.
struct GraphSourceName {
  int32_t ref_count;
  char path[1];  // zero-terminated; the record is allocated with room for the whole path
};

struct GraphImage {
  int32_t ref_count;           // GraphEntries drawing from this image
  int32_t format_index;        // GraphFormatIndex
  GraphSetup setup;
  uint32_t transparent_color;  // 0x00RRGGBB at creation; every transfer into the image uses it
  int32_t width, height;
  int32_t mip_levels;          // hardware: levels of each texture
  int32_t piece_count;         // hardware: TexturePieces
  TexturePiece* pieces;
  MEMIMG memimg;               // software: the pixels
};

// The handle's head (check, handle, deletion flag) comes first.
struct GraphEntry : HandleEntry {
  GraphImage* image;            // shared, reference-counted
  int32_t movie;                // movie handle shown by this graph; -1 (the engine plays none)
  GraphSourceName* source_name; // file the pixels came from, or null
  int32_t source_x, source_y;   // position of this graph's top-left pixel in that file's image
  int32_t mirror;               // 1: loaded mirrored left to right (restores mirror it again)
  int32_t x, y;                 // position inside the GraphImage
  int32_t width, height;
  int32_t piece_count;          // hardware: DrawPieces
  DrawPiece* pieces;
  MEMIMG view;                  // software: the graph's rectangle of the image's MEMIMG
};

// The engine-wide graph-creation settings. Graphics start-up puts in the defaults.
struct GraphSettings {
  uint32_t transparent_color;  // 0x00RRGGBB: pixels of this color become transparent
  int new_bit_depth;           // 0: by the rules of the mode; else 16 or 32
  int drawable;                // graphs are created drawable
  int alpha_test;              // graphs without alpha get an alpha-test texture (hardware)
  int default_pool;            // textures go where the device does not keep them
  int empty_alpha;             // CreateEmptyGraph makes graphs with alpha
  int blend_graph;             // graphs are made blend graphs (no operation sets it)
  int drawable_alpha;          // drawable graphs carry alpha (no operation sets it)
  int no_division;             // texture division switched off: one texture when it fits
  int user_max_texture_size;   // 0: the device's maximum decides the division
  int use_hardware;            // 0 forces software mode; survives graphics restarts
};
extern GraphSettings g_graph_settings;

// Puts in the defaults of graphics start-up (every setting 0, alpha test 1); the hardware
// setting survives.
void ResetGraphSettings();

// The entry of a valid graph handle, or null.
GraphEntry* LookupGraph(int handle);

// Issues a handle and creates its GraphImage and view (or draw pieces): a graph of the size,
// cleared to 0. A full table or a failed entry allocation is fatal. -1 when the image cannot be
// made (the handle is deleted again, the failure logged).
int CreateGraph(int mip_levels, int width, int height, int alpha, int palette, int dxt);

// Stores a path as the graph's source name (a new record, the old one released). 0, or -1 with
// the failure logged (the graph then keeps no source name).
int SetGraphSourceName(GraphEntry* entry, const char* path);

// Converts the rectangle (x, y, graph width, graph height) of the image (alpha supplies the alpha
// channel when given) into the graph; with a file name, records it as the source name together
// with the source position and the mirror flag. 0, or -1 (an empty rectangle, nothing left after
// cutting it to the graph, a failed transfer).
int TransferIntoGraph(GraphEntry* entry, StandardImage* image, StandardImage* alpha, int x, int y,
                      int mirror, const char* file_name);

// Graphs from decoded images (images are not part of the public interface). Block-compressed
// images are expanded in place where the software mode needs their pixels.
// A graph of the image's size holding it; alpha (same size, or null) supplies the alpha channel.
int BuildGraphFromImage(StandardImage* image, StandardImage* alpha);
// Draws a picture in image memory unscaled at (x, y), its alpha as coverage, through a temporary
// graph (image_as_graph.cpp): how a device whose graphs live in textures draws one. 0 or -1.
int DrawImageAsGraph(MEMIMG* image, int x, int y);
// Copies the graph-sized rectangle of the image from (x, y) into the graph and records the
// source position and the mirror flag (mode). 0 or -1.
int TransferImageToGraph(StandardImage* image, StandardImage* alpha, int x, int y, int graph,
                         int mode);
// Replaces the graph's pixels with an image of exactly its size. 0 or -1.
int ReloadGraphFromImage(StandardImage* image, StandardImage* alpha, int graph);

// Deletes every graph (graphics shut-down).
void DeleteAllGraphs();

// The function that the device re-creation runs to refill graphs (default: restore from files).
using GraphRecoveryHandler = int (*)();
GraphRecoveryHandler GetGraphRecoveryHandler();

// --- graph_pieces.cpp (hardware mode) -------------------------------------------------------------
// Splits one dimension into texture sizes (powers of two, at least 8) with the device's (or the
// user's) maximum `max_size`; the single-texture request holds when `single` or when the division
// switch is off or no user maximum is set and size < screen_width. Returns the number of sizes
// written to out (at most kMaxTexturePieces).
int DivideSize(int size, int max_size, int screen_width, bool user_max, bool no_division,
               bool single, int out[kMaxTexturePieces]);
// Lays out the pieces of a width x height image as a grid of the divided sizes (squares only when
// square_only). Returns the number of pieces written (at most kMaxTexturePieces), or -1 when the
// image would need more.
int LayOutTexturePieces(int width, int height, const int* widths, int width_count,
                        const int* heights, int height_count, bool square_only,
                        TexturePiece out[kMaxTexturePieces]);
// The DrawPieces of the graph rectangle (x, y, width, height) over the image's pieces: returns
// their number (written to out when not null).
int BuildDrawPieces(const GraphImage* image, int x, int y, int width, int height, DrawPiece* out);

}  // namespace temlo
