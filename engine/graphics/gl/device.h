// The hardware render device on OpenGL 3.3 core: what its files share. The device keeps the
// screen in a framebuffer object of its own (the back buffer), every TexturePiece in one texture,
// and draws pre-transformed vertices in three batches through one small shader program that does
// what a fixed-function texture stage would (modulate, alpha test, complement, blend mask).
//
// Files: gl_device.cpp (creation with its log lines and fall-back, the format table by probing,
// back buffer and sub back buffer, presentation, release, the device table), gl_shaders.cpp (the
// shader program), gl_batch.cpp (vertex batches and the state cache), gl_textures.cpp (textures
// of graphs, uploads, render targets, copies), gl_draw.cpp (graphs, quads and rectangles as
// vertices).
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

#include "engine/graphics/graph.h"
#include "engine/graphics/render_device.h"
#include "engine/image/color_format.h"

namespace temlo::gl {

// --- Formats -------------------------------------------------------------------------------------
// The texture and surface formats the device offers under their usual names; each maps onto an
// OpenGL internal format with an upload layout of the same bytes.
enum class Format : int {
  kNone = 0,
  kR5G6B5,
  kX1R5G5B5,
  kA1R5G5B5,
  kA4R4G4B4,
  kX8R8G8B8,
  kA8R8G8B8,
  kDxt1,
  kDxt2,
  kDxt3,
  kDxt4,
  kDxt5,
  kD16,
  kD24X8,
  kD32,
};

struct FormatInfo {
  GLenum internal_format;
  GLenum format;      // upload format (or 0 for compressed formats)
  GLenum type;        // upload type
  int bits;           // bits per pixel of the upload layout (4 or 8 for blocks)
  bool opaque;        // the alpha bits are padding: sampled alpha is 1
  int dxt;            // 1..5 for block formats
  uint32_t r, g, b, a;  // the upload layout's masks
};
const FormatInfo& Describe(Format f);
// The layout the engine writes into textures of the format.
void LayoutOf(Format f, ColorFormat* out);

constexpr int kFormatSlots = 17;  // format indices 0..15 and the Z buffer at 16
constexpr int kZFormatIndex = 16;

// --- Vertices ------------------------------------------------------------------------------------
// Pre-transformed vertices: x and y in pixels of the target (pixel centres at +0.5), z the draw
// depth, rhw 1; colors as 0xAARRGGBB.
struct Vertex0 {  // rectangles, lines, points
  float x, y, z, rhw;
  uint32_t diffuse;
};
struct Vertex1 {  // graphs
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
struct Vertex2 {  // graphs with a blend mask
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v, u2, v2;
};
static_assert(sizeof(Vertex0) == 20 && sizeof(Vertex1) == 28 && sizeof(Vertex2) == 40);
constexpr int kBatchCapacity[3] = {3225, 2340, 1638};  // about 64 KB each

// kQuadList: four vertices per quad (top-left, top-right, bottom-left, bottom-right) drawn as the
// triangles (0, 1, 2) and (3, 2, 1) through a fixed index buffer: a third fewer vertices to write
// and to transform than a triangle list of the same quads.
enum class Primitive : int { kNone = 0, kPointList, kLineList, kLineStrip, kTriangleList, kTriangleStrip, kTriangleFan, kQuadList };
constexpr int kMaxBatchQuads = 3225 / 4;  // quads of the largest batch

// --- Stage and blend state -----------------------------------------------------------------------
// What the shader does with the diffuse color and the texture.
struct StageState {
  GLuint texture;        // 0: untextured
  GLuint mask_texture;   // 0: no blend mask
  int color_op;          // 0 texture x diffuse, 1 complemented texture, 2 texture moved toward white
  int texture_alpha;     // 1: alpha = texture alpha x diffuse alpha; 0: diffuse alpha
  int alpha_test;        // 0 off, 1 alpha > ref, 2 alpha >= ref
  int alpha_ref;         // 0..255
  int mask_b, mask_a;    // blend-mask weight rule: b = range + 1, a from the border
  float toward_white;    // the parameter p / 255 of color op 2
  int multiply_alpha;    // 1 in the multiplying blend modes: texture alpha moves color toward white
  int filter;            // 0 point, 1 bilinear, 2 anisotropic
  bool operator==(const StageState&) const = default;
};
struct BlendState {
  int enabled;
  GLenum src, dst, equation;
  bool operator==(const BlendState&) const = default;
};

// --- Shader programs -----------------------------------------------------------------------------
// One program per combination of what the stage does (texture or not, color op, texture alpha,
// alpha test, blend mask, multiplying alpha), each without branches: the rasteriser runs the
// plainest code for the plain cases.
constexpr int kProgramVariants = 256;
struct Program {
  GLuint id;  // 0 until made
  GLint u_target, u_origin, u_alpha_ref, u_mask_b, u_mask_a, u_toward_white;
};
int ProgramKey(const StageState& s);

// --- The device ----------------------------------------------------------------------------------
struct Device {
  int created;
  int screen_width, screen_height, bits;
  Format display_format;         // the back buffer's format
  Format formats[kFormatSlots];  // per format index; kNone where none was found
  int max_texture_size;
  int blend_op;                  // 1: reverse subtraction can be set as a blend operation
  int wait_retrace;              // the swap interval last asked for
  int display_mode_set;          // full screen: the display was put into the screen's mode

  GLuint back_fbo, back_color;   // the back buffer: a framebuffer object with a color texture
  GLuint depth;                  // the Z buffer (a renderbuffer of power-of-two size)
  GLuint sub_fbo, sub_color;     // the sub back buffer, once made
  GLuint read_fbo;               // for copies out of textures

  GLuint target_fbo;             // the current render target
  int target_width, target_height;  // its storage size
  int target_x, target_y;        // where the target graph lies in its texture (a derived graph
                                 // shares its parent's): vertices and the draw area are relative
                                 // to this point; 0 for the screen
  GraphEntry* target_graph;      // the target graph, or null for the screen

  Program programs[kProgramVariants];  // made on first use
  Program* program;              // the one in use
  GLuint vao[3], vbo[3];
  GLuint quad_indices;           // the index buffer of kQuadList, shared by the three arrays
  GLuint samplers[2];            // clamped point and bilinear sampling

  // The batch waiting to be drawn.
  int batch_type;                // vertex type 0..2
  Primitive batch_primitive;
  int batch_count;
  Vertex0 batch0[3225];
  Vertex1 batch1[2340];
  Vertex2 batch2[1638];

  // The state cache: what was last sent, and whether everything must be sent again.
  StageState stage_sent, stage_wanted;
  BlendState blend_sent, blend_wanted;
  int scissor_sent[4], scissor_wanted[4];
  int force;
};
extern Device g_dev;

// True while the device's context exists: the window (and its context) can go before graphics
// shut down, and nothing may then touch OpenGL.
bool Live();

// Attaches the texture as the color buffer of the framebuffer (left bound to GL_FRAMEBUFFER) and
// tells whether the framebuffer is complete, i.e. can be drawn into.
bool AttachColorTexture(GLuint fbo, GLuint texture);

// --- gl_shaders.cpp --------------------------------------------------------------------------------
// Builds the plain program (the others follow on first use) and the vertex arrays. 0, or -1 with
// the failure logged.
int CreateShaders();
void ReleaseShaders();
// The program of the stage, made when needed (null when it cannot be built).
Program* ProgramFor(const StageState& s);

// --- gl_batch.cpp ----------------------------------------------------------------------------------
// Draws what is waiting and empties the batch.
void Flush();
// Room for n vertices of the type and primitive, flushing first when the batch holds another
// kind or is full; applies the wanted state (flushing before any change). Returns where to write.
Vertex0* Reserve0(Primitive p, int n);
Vertex1* Reserve1(Primitive p, int n);
Vertex2* Reserve2(Primitive p, int n);
// Sends every cached state again at the next draw (ReapplyDeviceStates).
void ForceStates();
// Makes the framebuffer the render target (flushing first); width and height are its storage size.
// Drawing starts at the storage's origin; a target graph that lies elsewhere in its texture sets
// target_x and target_y afterwards.
void BindTarget(GLuint fbo, int width, int height);
// The blend factors of a blend mode (transparency in mode 0 handled by the caller).
BlendState BlendFactors(int mode, const BlendState& previous);

// --- gl_textures.cpp -------------------------------------------------------------------------------
int CreateImage(GraphImage* image);
void ReleaseImage(GraphImage* image);
int AttachGraph(GraphEntry* entry);
void DetachGraph(GraphEntry* entry);
int Transfer(GraphEntry* entry, StandardImage* image, StandardImage* alpha, const PixelRect& rect,
             int dst_x, int dst_y);
int Paint(GraphEntry* entry, int r, int g, int b, int a);
int SetTarget(GraphEntry* graph);
int ClearTarget();
int CopyTarget(const PixelRect& rect, GraphEntry* graph);
// The texture of a piece.
inline GLuint TextureOf(const TexturePiece* p) { return static_cast<GLuint>(reinterpret_cast<uintptr_t>(p->texture)); }
inline GLuint FramebufferOf(const TexturePiece* p) { return static_cast<GLuint>(reinterpret_cast<uintptr_t>(p->surface)); }

// --- gl_draw.cpp -----------------------------------------------------------------------------------
int DrawStretched(GraphEntry* entry, int x1, int y1, int x2, int y2, int trans);
int DrawAt(GraphEntry* entry, int x, int y, int trans);
int DrawQuad(GraphEntry* entry, const float corners[8], int trans);
int FillRect(int x1, int y1, int x2, int y2, uint32_t color);
int OutlineRect(int x1, int y1, int x2, int y2, uint32_t color);
void DrawStateChanged();
int SetBlendMask(GraphEntry* mask);
GraphEntry* BlendMaskGraph();

}  // namespace temlo::gl
