// The hardware render device on OpenGL 3.3 core: creation (the context object, the device with its
// back buffer and format table, the Z buffer) with the log lines of each step and the fall-back to
// software mode, the caps the graph logic reads, presentation and release.
//
// The back buffer is a framebuffer object of the screen's size. Its rows are kept top row first
// (a target row y is storage row y), like every texture the engine uploads, so that drawable graphs
// and the screen read the same way; presentation flips it into the window's framebuffer.
#include "engine/graphics/gl/device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "temlo/temlo.h"
#include "engine/core/log.h"
#include "engine/graphics/draw_state.h"
#include "engine/graphics/graphics_state.h"
#include "engine/image/png_encoder.h"
#include "engine/platform/platform.h"

namespace temlo {
namespace gl {

Device g_dev;

bool Live() { return g_dev.created && platform::HasGlContext(); }

namespace {

// --- Formats ---------------------------------------------------------------------------------------

constexpr GLenum kDxt1 = 0x83F1, kDxt3 = 0x83F2, kDxt5 = 0x83F3;  // the S3TC internal formats

const FormatInfo kFormats[] = {
    /* kNone     */ {0, 0, 0, 0, false, 0, 0, 0, 0, 0},
    /* kR5G6B5   */ {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, 0, 0xF800, 0x07E0, 0x001F, 0},
    /* kX1R5G5B5 */ {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 16, true, 0, 0x7C00, 0x03E0, 0x001F, 0},
    /* kA1R5G5B5 */ {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 16, false, 0, 0x7C00, 0x03E0, 0x001F, 0x8000},
    /* kA4R4G4B4 */ {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 16, false, 0, 0x0F00, 0x00F0, 0x000F, 0xF000},
    /* kX8R8G8B8 */ {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 32, true, 0, 0xFF0000, 0xFF00, 0xFF, 0},
    /* kA8R8G8B8 */ {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 32, false, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    /* kDxt1     */ {kDxt1, 0, 0, 4, false, 1, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    /* kDxt2     */ {kDxt3, 0, 0, 8, false, 2, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    /* kDxt3     */ {kDxt3, 0, 0, 8, false, 3, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    /* kDxt4     */ {kDxt5, 0, 0, 8, false, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    /* kDxt5     */ {kDxt5, 0, 0, 8, false, 5, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    /* kD16      */ {GL_DEPTH_COMPONENT16, 0, 0, 16, false, 0, 0, 0, 0, 0},
    /* kD24X8    */ {GL_DEPTH_COMPONENT24, 0, 0, 32, false, 0, 0, 0, 0, 0},
    /* kD32      */ {GL_DEPTH_COMPONENT32, 0, 0, 32, false, 0, 0, 0, 0, 0},
};

// Whether a texture of the format can be made (and, for render targets, drawn into): a small one
// is made, checked and deleted again.
bool Probe(Format f, bool render_target) {
  const FormatInfo& info = Describe(f);
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  bool ok;
  if (info.dxt) {
    if (!epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) {
      glDeleteTextures(1, &texture);
      return false;
    }
    const uint8_t blocks[4 * 16] = {};
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, info.internal_format, 8, 8, 0, info.dxt == 1 ? 32 : 64, blocks);
    ok = glGetError() == GL_NO_ERROR;
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info.internal_format), 8, 8, 0, info.format,
                 info.type, nullptr);
    GLint red = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &red);
    ok = glGetError() == GL_NO_ERROR && red > 0;
    if (ok && info.a && !info.opaque) {
      GLint alpha = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alpha);
      ok = alpha > 0;
    }
    if (ok && render_target) {
      GLuint fbo = 0;
      glGenFramebuffers(1, &fbo);
      ok = AttachColorTexture(fbo, texture);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &texture);
  return ok;
}

bool ProbeDepth(Format f) {
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint rb = 0;
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, Describe(f).internal_format, 8, 8);
  GLint depth = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &depth);
  const bool ok = glGetError() == GL_NO_ERROR && depth > 0;
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glDeleteRenderbuffers(1, &rb);
  return ok;
}

struct Candidate {
  Format format;
  const char* name;
};

// The first candidate that passes its probe, logging "line" with its name; kNone when none does.
Format Choose(const Candidate* candidates, int count, bool render_target, const char* line) {
  for (int i = 0; i < count; ++i) {
    if (!Probe(candidates[i].format, render_target)) continue;
    if (line) LogWriteFormat(line, candidates[i].name);
    return candidates[i].format;
  }
  return Format::kNone;
}

const char* ColorName(Format f) {
  switch (f) {
    case Format::kR5G6B5: return "K_D3DFMT_R5G6B5";
    case Format::kX1R5G5B5: return "K_D3DFMT_X1R5G5B5";
    case Format::kX8R8G8B8: return "K_D3DFMT_X8R8G8B8";
    case Format::kA4R4G4B4: return "K_D3DFMT_A4R4G4B4";
    case Format::kA8R8G8B8: return "K_D3DFMT_A8R8G8B8";
    case Format::kA1R5G5B5: return "K_D3DFMT_A1R5G5B5";
    default: return "";
  }
}

// The format table: every index probed in its order of candidates, each logged. 0, or -1 with
// the message of the first class that has no format.
int FillFormatTable() {
  Format* t = g_dev.formats;
  std::fill(t, t + kFormatSlots, Format::kNone);
  {
    const Candidate z[] = {{Format::kD16, "D3DFMT_D16"}, {Format::kD24X8, "D3DFMT_D24X8"}, {Format::kD32, "D3DFMT_D32"}};
    for (const Candidate& c : z) {
      if (!ProbeDepth(c.format)) continue;
      t[kZFormatIndex] = c.format;
      LogWriteFormat("Ｚバッファのフォーマットは %s です\n", c.name);
      break;
    }
    if (t[kZFormatIndex] == Format::kNone) return LogWrite("使用できる Zバッファフォーマットが見つかりませんでした\n");
  }
  const Candidate c16[] = {{Format::kR5G6B5, "K_D3DFMT_R5G6B5"}, {Format::kX1R5G5B5, "K_D3DFMT_X1R5G5B5"}};
  t[kFormatColor16] = Choose(c16, 2, false, "16bit カラーフォーマットは %s です\n");
  if (t[kFormatColor16] == Format::kNone) return LogWrite("使用できる 16bit カラーフォーマットが見つかりませんでした\n");
  const Candidate c32[] = {{Format::kX8R8G8B8, "K_D3DFMT_X8R8G8B8"}};
  t[kFormatColor32] = Choose(c32, 1, false, "32bit カラーフォーマットは %s です\n");
  if (t[kFormatColor32] == Format::kNone) {
    t[kFormatColor32] = t[kFormatColor16];
    LogWriteFormat("32bit カラーフォーマットは %s です\n", ColorName(t[kFormatColor16]));
  }
  const Candidate a16[] = {{Format::kA4R4G4B4, "K_D3DFMT_A4R4G4B4"}, {Format::kA8R8G8B8, "K_D3DFMT_A8R8G8B8"}};
  t[kFormatAlpha16] = Choose(a16, 2, false, "アルファ付き 16bit カラーフォーマットは %s です\n");
  if (t[kFormatAlpha16] == Format::kNone) return LogWrite("使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n");
  const Candidate a32[] = {{Format::kA8R8G8B8, "K_D3DFMT_A8R8G8B8"}, {Format::kA4R4G4B4, "K_D3DFMT_A4R4G4B4"}};
  t[kFormatAlpha32] = Choose(a32, 2, false, "アルファ付き 32bit カラーフォーマットは %s です\n");
  if (t[kFormatAlpha32] == Format::kNone) return LogWrite("使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n");
  const Candidate t16[] = {{Format::kA1R5G5B5, "K_D3DFMT_A1R5G5B5"}, {Format::kA8R8G8B8, "K_D3DFMT_A8R8G8B8"}, {Format::kA4R4G4B4, "K_D3DFMT_A4R4G4B4"}};
  t[kFormatAlphaTest16] = Choose(t16, 3, false, "アルファテスト用 16bit カラーフォーマットは %s です\n");
  if (t[kFormatAlphaTest16] == Format::kNone) return LogWrite("使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n");
  const Candidate t32[] = {{Format::kA8R8G8B8, "K_D3DFMT_A8R8G8B8"}, {Format::kA1R5G5B5, "K_D3DFMT_A1R5G5B5"}, {Format::kA4R4G4B4, "K_D3DFMT_A4R4G4B4"}};
  t[kFormatAlphaTest32] = Choose(t32, 3, false, "アルファテスト用 32bit カラーフォーマットは %s です\n");
  if (t[kFormatAlphaTest32] == Format::kNone) return LogWrite("使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n");
  static const char* const kDxtLines[] = {"ＤＸＴ１テクスチャフォーマットは%s\n", "ＤＸＴ２テクスチャフォーマットは%s\n",
                                           "ＤＸＴ３テクスチャフォーマットは%s\n", "ＤＸＴ４テクスチャフォーマットは%s\n",
                                           "ＤＸＴ５テクスチャフォーマットは%s\n"};
  static const char* const kDxtNames[] = {" K_D3DFMT_DXT1 です", " K_D3DFMT_DXT2 です", " K_D3DFMT_DXT3 です",
                                          " K_D3DFMT_DXT4 です", " K_D3DFMT_DXT5 です"};
  for (int i = 0; i < 5; ++i) {
    const Format dxt = static_cast<Format>(static_cast<int>(Format::kDxt1) + i);
    const bool ok = Probe(dxt, false);
    t[kFormatDxt1 + i] = ok ? dxt : i == 0 ? t[kFormatAlphaTest16] : t[kFormatAlpha32];
    LogWriteFormat(kDxtLines[i], ok ? kDxtNames[i] : "使えません");
  }
  // Drawable formats: a missing one only leaves its index empty.
  const bool back565 = g_dev.display_format == Format::kR5G6B5;
  {
    const Candidate first565[] = {{Format::kR5G6B5, "D3DFMT_R5G6B5"}, {Format::kX1R5G5B5, "D3DFMT_R5G5B5"}, {Format::kX8R8G8B8, "K_D3DFMT_X8R8G8B8"}};
    const Candidate first555[] = {{Format::kX1R5G5B5, "K_D3DFMT_R5G5B5"}, {Format::kR5G6B5, "K_D3DFMT_R5G6B5"}, {Format::kX8R8G8B8, "K_D3DFMT_X8R8G8B8"}};
    t[kFormatDrawable16] = Choose(back565 ? first565 : first555, 3, true, "描画用 16bit カラーフォーマットは %s です\n");
    if (t[kFormatDrawable16] == Format::kNone) LogWrite("使用できる描画用 16bit カラーフォーマットがありませんでした\n");
  }
  const Candidate d32[] = {{Format::kX8R8G8B8, "K_D3DFMT_X8R8G8B8"}, {Format::kR5G6B5, "D3DFMT_R5G6B5"}, {Format::kX1R5G5B5, "D3DFMT_R5G5B5"}};
  t[kFormatDrawable32] = Choose(d32, 3, true, "描画用 32bit カラーフォーマットは %s です\n");
  if (t[kFormatDrawable32] == Format::kNone) {
    LogWrite("使用できる描画用 32bit カラーフォーマットがありませんでした\n");
  } else {
    const Candidate da32[] = {{Format::kA8R8G8B8, "K_D3DFMT_A8R8G8B8"}, {Format::kA4R4G4B4, "D3DFMT_A4R4G4B4"}};
    t[kFormatDrawableAlpha32] = Choose(da32, 2, true, "描画用アルファ付き 32bit カラーフォーマットは %s です\n");
    if (t[kFormatDrawableAlpha32] == Format::kNone) LogWrite("使用できる描画用 32bit カラーフォーマットがありませんでした\n");
  }
  const bool screen32 = g_dev.bits == 32;
  t[14] = screen32 ? t[kFormatDrawable32] : t[kFormatDrawable16];
  t[15] = screen32 ? t[kFormatAlphaTest32] : t[kFormatAlphaTest16];
  return 0;
}

// --- Back buffer and Z buffer ----------------------------------------------------------------------

int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p *= 2;
  return p;
}

// A texture of the screen's size in the back buffer's format, with nearest sampling; 0 when it
// cannot be made.
GLuint CreateScreenTexture() {
  const FormatInfo& info = Describe(g_dev.display_format);
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info.internal_format), g_dev.screen_width,
               g_dev.screen_height, 0, info.format, info.type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, g_dev.stage_sent.texture);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &texture);
    return 0;
  }
  return texture;
}

int CreateBackBuffer() {
  g_dev.back_color = CreateScreenTexture();
  glGenFramebuffers(1, &g_dev.back_fbo);
  const bool ok = g_dev.back_color && AttachColorTexture(g_dev.back_fbo, g_dev.back_color);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glGenFramebuffers(1, &g_dev.read_fbo);
  return ok ? 0 : -1;
}

int CreateZBuffer() {
  LogWrite("Ｚバッファを作成します.... ");
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenRenderbuffers(1, &g_dev.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, g_dev.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, Describe(g_dev.formats[kZFormatIndex]).internal_format,
                        NextPowerOfTwo(g_dev.screen_width), NextPowerOfTwo(g_dev.screen_height));
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, g_dev.back_fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g_dev.depth);
  const bool ok = glGetError() == GL_NO_ERROR &&
                  glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (ok) {
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!ok) return LogWrite("Ｚバッファの作成に失敗しました\n");
  LogWrite("成功\n");
  return 0;
}

// Shows the rectangle of the back buffer (or black when nothing was drawn yet) in the window.
int ShowInWindow(const PixelRect& source, int dst_width, int dst_height) {
  int window_w = 0, window_h = 0;
  platform::GetGlDrawableSize(&window_w, &window_h);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  if (dst_width < window_w || dst_height < window_h) {
    // The part of the window the frame does not cover shows black.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.back_fbo);
  // Storage row 0 is the screen's top row; the window's framebuffer counts rows from its bottom.
  glBlitFramebuffer(source.left, source.top, source.right, source.bottom, 0, window_h,
                    dst_width, window_h - dst_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, g_dev.target_fbo);
  ForceStates();
  return platform::SwapGlBuffers();
}

// The sub back buffer: a second screen-sized render target that drawing goes to once a full-screen
// frame must survive presentation; presentation copies it into the back buffer first. Made once,
// from a copy of the back buffer, with the Z buffer attached as the back buffer has it. 0, or -1
// with the failure logged (drawing then stays on the back buffer).
int CreateSubBackBuffer() {
  if (!Live()) return -1;
  if (g_dev.sub_fbo) return 0;
  Flush();
  const GLuint texture = g_fail_sub_back_buffer ? 0 : CreateScreenTexture();
  GLuint fbo = 0;
  if (texture) {
    glGenFramebuffers(1, &fbo);
    bool ok = AttachColorTexture(fbo, texture);
    if (ok && g_dev.depth) {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g_dev.depth);
      ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!ok) {
      glDeleteFramebuffers(1, &fbo);
      glDeleteTextures(1, &texture);
      fbo = 0;
    }
  }
  if (!fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, g_dev.target_fbo);
    return LogWrite("サブバックバッファの作成に失敗しました\n");
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.back_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, g_dev.screen_width, g_dev.screen_height, 0, 0, g_dev.screen_width,
                    g_dev.screen_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g_dev.sub_fbo = fbo;
  g_dev.sub_color = texture;
  // It replaces the back buffer as the screen's render target; a graph stays the target it is.
  if (g_dev.target_fbo == g_dev.back_fbo)
    BindTarget(fbo, g_dev.screen_width, g_dev.screen_height);
  else
    glBindFramebuffer(GL_FRAMEBUFFER, g_dev.target_fbo);
  ForceStates();
  return 0;
}

// --- Device operations -----------------------------------------------------------------------------

void ReleaseObjects() {
  if (!Live()) return;
  ReleaseShaders();
  const GLuint textures[] = {g_dev.back_color, g_dev.sub_color};
  const GLuint fbos[] = {g_dev.back_fbo, g_dev.sub_fbo, g_dev.read_fbo};
  if (platform::HasGlContext()) {
    glDeleteTextures(2, textures);
    glDeleteFramebuffers(3, fbos);
    if (g_dev.depth) glDeleteRenderbuffers(1, &g_dev.depth);
  }
}

void Release() {
  if (!g_dev.created) return;
  g_dev.batch_count = 0;  // nothing waiting is drawn any more
  ReleaseObjects();
  platform::DestroyGlContext();
  if (g_dev.display_mode_set) platform::SetDisplayMode(nullptr);
  std::memset(&g_dev, 0, sizeof g_dev);
}

int StartScreen(int width, int height, int) {
  if (!Live()) return -1;
  // The back buffer was made with the device at the screen's size; start-up only clears it.
  if (width != g_dev.screen_width || height != g_dev.screen_height) return -1;
  BindTarget(g_dev.back_fbo, width, height);
  g_dev.target_graph = nullptr;
  return ClearTarget();
}

int Present(const PresentRequest& request) {
  if (!Live()) return -1;
  Flush();
  if (g_dev.sub_fbo) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.sub_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_dev.back_fbo);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, g_dev.screen_width, g_dev.screen_height, 0, 0, g_dev.screen_width,
                      g_dev.screen_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, g_dev.target_fbo);
    ForceStates();
  }
  // The retrace wait is the swap interval.
  if (request.wait_retrace != g_dev.wait_retrace) {
    platform::SetGlSwapInterval(request.wait_retrace);
    g_dev.wait_retrace = request.wait_retrace;
  }
  return ShowInWindow(request.source, request.dst_width, request.dst_height);
}

int SaveScreen(const PixelRect& rect, const char* native_path) {
  if (!Live()) return -1;
  Flush();
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.sub_fbo ? g_dev.sub_fbo : g_dev.back_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(rect.left, rect.top, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, g_dev.target_fbo);
  ColorFormat layout;
  MakeXRGB8Format(&layout);
  return SavePngFile(native_path, pixels.data(), w, h, w * 4, &layout);
}

// Text composed in memory is drawn as a graph: the size of the target, the screen's family.
void ImageTarget(int* width, int* height, int* family) {
  const ScreenMode mode = CurrentScreenMode();
  *width = mode.width;
  *height = mode.height;
  QueryGraphSize(g_graphics.draw_target, width, height);
  *family = mode.bits == 16 ? kMemImg16 : kMemImg32;
}

RenderDevice g_table{
    .name = "opengl",
    .hardware = 1,
    .max_texture_size = 0,
    .square_only = 0,
    .blend_op = 1,
    .release = Release,
    .start_screen = StartScreen,
    .present = Present,
    .save_screen = SaveScreen,
    .create_image = CreateImage,
    .release_image = ReleaseImage,
    .attach_graph = AttachGraph,
    .detach_graph = DetachGraph,
    .transfer = Transfer,
    .paint = Paint,
    .set_target = SetTarget,
    .clear_target = ClearTarget,
    .copy_target = CopyTarget,
    .draw_stretched = DrawStretched,
    .draw_at = DrawAt,
    .draw_quad = DrawQuad,
    .fill_rect = FillRect,
    .outline_rect = OutlineRect,
    .draw_state_changed = DrawStateChanged,
    .set_blend_mask = SetBlendMask,
    .image_target = ImageTarget,
    .draw_image = DrawImageAsGraph,
    .keep_frame = CreateSubBackBuffer,
};

// The context object: an OpenGL 3.3 core context on the main window.
int CreateContextObject() {
  LogWrite("IDirect3D9 オブジェクトを取得します.... ");
  std::string why;
  if (platform::CreateGlContext(&why) != 0) {
    // A backend without any graphics context is a machine without the interface at all.
    if (!platform::HasMainWindow() || platform::IsHeadless())
      return LogWrite("Direct3DCreate9 APIのアドレス取得に失敗しました\n");
    return LogWrite("IDirect3D9 オブジェクトの取得に失敗しました\n");
  }
  if (epoxy_gl_version() < 33) {
    platform::DestroyGlContext();
    return LogWrite("IDirect3D9 オブジェクトの取得に失敗しました\n");
  }
  LogWrite("成功\n");
  return 0;
}

// The device: the back buffer format, the shaders and vertex arrays, the back buffer cleared to
// black three times, the caps and the format table.
int CreateDevice() {
  LogWrite("IDirect3DDevice9 オブジェクトを取得します.... ");
  ScreenMode& mode = GetScreenModeSetting();
  const ScreenMode effective = CurrentScreenMode();
  g_dev.screen_width = effective.width;
  g_dev.screen_height = effective.height;
  if (g_settings.windowed) {
    // The back buffer takes the desktop's format, and the screen's depth follows it.
    platform::DisplayMode desktop{};
    const int desktop_bits = platform::GetDesktopMode(&desktop) == 0 ? desktop.bits : 32;
    g_dev.bits = desktop_bits == 16 ? 16 : 32;
    g_dev.display_format = g_dev.bits == 16 ? Format::kR5G6B5 : Format::kX8R8G8B8;
    mode.bits = g_dev.bits;
  } else {
    if (effective.bits != 16 && effective.bits != 32)
      return LogWrite("非対応のバックバッファービット深度が指定されました\n");
    // Full screen: the display takes the screen's mode (and refresh rate) with the device, and
    // gets the desktop's back when the device goes.
    const platform::DisplayMode wanted{effective.width, effective.height, effective.bits, effective.refresh};
    if (platform::SetDisplayMode(&wanted) != 0) return LogWrite("Direct3DDevice9 の作成に失敗しました\n");
    g_dev.display_mode_set = 1;
    g_dev.bits = effective.bits;
    g_dev.display_format = g_dev.bits == 32 ? Format::kX8R8G8B8
                           : Probe(Format::kR5G6B5, true) ? Format::kR5G6B5
                                                          : Format::kX1R5G5B5;
  }
  if (CreateShaders() != 0 || CreateBackBuffer() != 0) return LogWrite("Direct3DDevice9 の作成に失敗しました\n");
  LogWrite("ハードウエア頂点演算を使用します\n");
  glDisable(GL_DEPTH_TEST);  // 2D drawing: depth stays what the Z buffer was cleared to
  glDisable(GL_CULL_FACE);
  glDisable(GL_DITHER);
  BindTarget(g_dev.back_fbo, g_dev.screen_width, g_dev.screen_height);
  for (int i = 0; i < 3; ++i) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ShowInWindow(PixelRect{0, 0, g_dev.screen_width, g_dev.screen_height}, g_dev.screen_width, g_dev.screen_height);
  }
  LogWrite("成功\n");
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  g_dev.max_texture_size = max_size > 0 ? max_size : 256;
  g_dev.blend_op = GetPretendNoBlendOperation() ? 0 : 1;  // core since 1.4
  switch (g_dev.display_format) {
    case Format::kX8R8G8B8: LogWrite("画面のフォーマットは D3DFMT_X8R8G8B8 です\n"); break;
    case Format::kR5G6B5: LogWrite("画面のフォーマットは D3DFMT_R5G6B5 です\n"); break;
    case Format::kX1R5G5B5: LogWrite("画面のフォーマットは D3DFMT_X1R5G5B5 です\n"); break;
    default: LogWriteFormat("バックバッファが対応していないフォーマット %d です\n", static_cast<int>(g_dev.display_format));
  }
  return FillFormatTable();
}

}  // namespace

const FormatInfo& Describe(Format f) { return kFormats[static_cast<int>(f)]; }

bool AttachColorTexture(GLuint fbo, GLuint texture) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void LayoutOf(Format f, ColorFormat* out) {
  const FormatInfo& info = Describe(f);
  if (info.dxt) {
    MakeARGB8Format(out);
    return;
  }
  MakeColorFormat(out, info.bits, info.r, info.g, info.b, info.a);
}

}  // namespace gl

const RenderDevice* CreateGlRenderDevice() {
  using namespace gl;
  std::memset(&g_dev, 0, sizeof g_dev);
  if (CreateContextObject() != 0) return nullptr;
  g_dev.created = 1;
  if (CreateDevice() != 0 || CreateZBuffer() != 0) {
    Release();
    return nullptr;
  }
  LogWrite("プログラマブルシェーダーを使用しません\n");
  g_dev.wait_retrace = -1;
  g_table.max_texture_size = g_dev.max_texture_size;
  g_table.square_only = 0;
  g_table.blend_op = g_dev.blend_op;
  ForceStates();
  return &g_table;
}

void ReapplyDeviceStates() {
  if (gl::g_dev.created) gl::ForceStates();
}

}  // namespace temlo
