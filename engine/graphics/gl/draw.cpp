// Drawing on the OpenGL device: graphs (stretched, unscaled, onto quadrilaterals) as two triangles
// per draw piece, and rectangles filled and outlined, all into the batches under the state that
// the drawing state asks for.
//
// Coordinates: the drawing logic works with pixel centres on integer coordinates and shifts graph
// vertices by half a pixel so that texel centres land on pixel centres; OpenGL puts pixel centres
// at +0.5, so a shifted graph vertex is x - 0.5 + 0.5 here, and a rectangle's integer corners are
// pixel edges. Either way every edge falls between pixel centres and the covered pixels are
// exactly those of the software renderer.
#include <algorithm>
#include <cmath>

#include "engine/graphics/draw_state.h"
#include "engine/graphics/gl/device.h"
#include "engine/graphics/graphics_state.h"

namespace temlo::gl {
namespace {

constexpr float kPixelCentre = 0.5f;  // OpenGL's pixel centre relative to the logic's
constexpr int kAlphaTestRef = 16;     // a texel is drawn when its alpha exceeds this

GraphEntry* g_mask = nullptr;  // the blend mask graph, while one is set

bool DrawsNothing(int mode) { return mode < 0 || mode > 12; }

// The diffuse color: the bright color, and the blend parameter as alpha when blending.
uint32_t Diffuse() {
  const DrawState& s = g_draw_state;
  const uint32_t a = s.blend_mode != kBlendNone ? static_cast<uint32_t>(s.blend_param) : 255u;
  return a << 24 | uint32_t{s.bright_r} << 16 | uint32_t{s.bright_g} << 8 | s.bright_b;
}

// The draw area as the scissor rectangle.
void WantScissor() {
  const DrawState& s = g_draw_state;
  int* w = g_dev.scissor_wanted;
  w[0] = s.area_x1;
  w[1] = s.area_y1;
  w[2] = s.area_x2;
  w[3] = s.area_y2;
}

// The blend-mask part of the stage: the mask's texture and its weight rule.
void WantMask(StageState* s) {
  if (!g_mask) return;
  s->mask_texture = TextureOf(g_mask->pieces[0].piece);
  s->mask_b = g_draw_state.mask_range + 1;
  s->mask_a = g_draw_state.mask_border * (65536 / s->mask_b + 256) / 256;
}

// The state of a graph drawn with (or without) transparency.
void WantGraphState(const GraphSetup& setup, GLuint texture, int trans) {
  const DrawState& ds = g_draw_state;
  const int mode = ds.blend_mode;
  const bool bilinear = ds.texture_filter == 1;
  bool blend_alpha = false, test_alpha = false;
  if (trans && (setup.alpha || setup.alpha_test)) {
    if ((mode != kBlendNone && mode != kBlendTargetUnchanged) || bilinear)
      blend_alpha = true;
    else if (setup.alpha_test)
      test_alpha = true;
    else
      blend_alpha = true;
  }
  StageState s{};
  s.texture = texture;
  s.texture_alpha = blend_alpha || test_alpha ? 1 : 0;
  s.alpha_test = test_alpha ? 1 : 0;
  s.alpha_ref = kAlphaTestRef;
  s.filter = ds.texture_filter;
  if (mode == kBlendInvertedAlpha) s.color_op = 1;
  if (mode == kBlendWeightedMultiply) {
    s.color_op = 2;
    s.toward_white = ds.blend_param / 255.0f;
  }
  s.multiply_alpha = mode == kBlendMultiply || mode == kBlendWeightedMultiply ? 1 : 0;
  WantMask(&s);
  g_dev.stage_wanted = s;
  BlendState b = BlendFactors(mode, g_dev.blend_sent);
  if (mode == kBlendNone && (blend_alpha || s.mask_texture)) b = {1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD};
  g_dev.blend_wanted = b;
  WantScissor();
}

void WantUntexturedState() {
  StageState s{};
  s.filter = g_draw_state.texture_filter;
  if (g_draw_state.blend_mode == kBlendInvertedAlpha) s.color_op = 1;
  if (g_draw_state.blend_mode == kBlendWeightedMultiply) {
    s.color_op = 2;
    s.toward_white = g_draw_state.blend_param / 255.0f;
  }
  g_dev.stage_wanted = s;
  g_dev.blend_wanted = BlendFactors(g_draw_state.blend_mode, g_dev.blend_sent);
  WantScissor();
}

// One graph vertex after the clamp into the area: its texture coordinates move with it.
struct Corner {
  float x, y, u, v;
};
Corner Clamp(Corner c, float ax1, float ay1, float ax2, float ay2, float du_dx, float dv_dy) {
  const float x = std::clamp(c.x, ax1, ax2), y = std::clamp(c.y, ay1, ay2);
  c.u += (x - c.x) * du_dx;
  c.v += (y - c.y) * dv_dy;
  c.x = x;
  c.y = y;
  return c;
}

// Two triangles (top-left, top-right, bottom-left) and (bottom-right, bottom-left, top-right), as
// one quad of the batch.
void EmitQuad(const Corner q[4], const float mask_uv[4][2], uint32_t diffuse) {
  const float z = g_draw_state.draw_depth;
  if (mask_uv) {
    Vertex2* v = Reserve2(Primitive::kQuadList, 4);
    for (int i = 0; i < 4; ++i)
      v[i] = Vertex2{q[i].x, q[i].y, z, 1.0f, diffuse, 0xFFFFFFFFu, q[i].u, q[i].v, mask_uv[i][0], mask_uv[i][1]};
    return;
  }
  Vertex1* v = Reserve1(Primitive::kQuadList, 4);
  for (int i = 0; i < 4; ++i) v[i] = Vertex1{q[i].x, q[i].y, z, 1.0f, diffuse, q[i].u, q[i].v};
}

void EmitRect(float x1, float y1, float x2, float y2, uint32_t diffuse) {
  const float z = g_draw_state.draw_depth;
  Vertex0* v = Reserve0(Primitive::kQuadList, 4);
  v[0] = {x1, y1, z, 1.0f, diffuse};
  v[1] = {x2, y1, z, 1.0f, diffuse};
  v[2] = {x1, y2, z, 1.0f, diffuse};
  v[3] = {x2, y2, z, 1.0f, diffuse};
}

// The rectangle color: the color value's components times the bright color, the diffuse alpha.
uint32_t RectColor(uint32_t color) {
  int r, g, b;
  ColorComponents(color, &r, &g, &b);
  const DrawState& s = g_draw_state;
  r = r * s.bright_r / 255;
  g = g * s.bright_g / 255;
  b = b * s.bright_b / 255;
  return (Diffuse() & 0xFF000000u) | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

// The mask's texture coordinates of a graph point (vx, vy), the mask lying over the graph from its
// top-left corner.
void MaskUv(float vx, float vy, float out[2]) {
  const TexturePiece* p = g_mask->pieces[0].piece;
  out[0] = vx / static_cast<float>(p->texture_width);
  out[1] = vy / static_cast<float>(p->texture_height);
}

}  // namespace

int DrawStretched(GraphEntry* entry, int x1, int y1, int x2, int y2, int trans) {
  if (!Live() || x1 == x2 || y1 == y2) return -1;
  const DrawState& ds = g_draw_state;
  if (DrawsNothing(ds.blend_mode)) return 0;
  const float sx = static_cast<float>(x2 - x1) / static_cast<float>(entry->width);
  const float sy = static_cast<float>(y2 - y1) / static_cast<float>(entry->height);
  const float ox = static_cast<float>(x1) - 0.5f + kPixelCentre;
  const float oy = static_cast<float>(y1) - 0.5f + kPixelCentre;
  const bool clip = !(std::min(x1, x2) >= ds.area_x1 && std::min(y1, y2) >= ds.area_y1 &&
                      std::max(x1, x2) <= ds.area_x2 && std::max(y1, y2) <= ds.area_y2);
  const float ax1 = ds.area_fx1 - 0.5f + kPixelCentre, ay1 = ds.area_fy1 - 0.5f + kPixelCentre;
  const float ax2 = ds.area_fx2 - 0.5f + kPixelCentre, ay2 = ds.area_fy2 - 0.5f + kPixelCentre;
  const uint32_t diffuse = Diffuse();
  const GraphSetup& setup = entry->image->setup;
  for (int i = 0; i < entry->piece_count; ++i) {
    const DrawPiece& dp = entry->pieces[i];
    WantGraphState(setup, TextureOf(dp.piece), trans);
    Corner q[4];
    float mask_uv[4][2];
    for (int k = 0; k < 4; ++k) {
      const PieceVertex& pv = dp.vertices[k];
      q[k] = Corner{ox + sx * pv.x, oy + sy * pv.y, pv.u, pv.v};
      if (g_mask) MaskUv(pv.x, pv.y, mask_uv[k]);
    }
    if (clip) {
      const float du_dx = 1.0f / (static_cast<float>(dp.piece->texture_width) * sx);
      const float dv_dy = 1.0f / (static_cast<float>(dp.piece->texture_height) * sy);
      for (Corner& c : q) c = Clamp(c, ax1, ay1, ax2, ay2, du_dx, dv_dy);
      if (g_mask) {
        // The mask moves with the graph's pixels: its coordinates follow the clamp as well.
        for (int k = 0; k < 4; ++k) {
          const float gx = (q[k].x - ox) / sx, gy = (q[k].y - oy) / sy;
          MaskUv(gx, gy, mask_uv[k]);
        }
      }
    }
    EmitQuad(q, g_mask ? mask_uv : nullptr, diffuse);
  }
  return 0;
}

int DrawAt(GraphEntry* entry, int x, int y, int trans) {
  return DrawStretched(entry, x, y, x + entry->width, y + entry->height, trans);
}

int DrawQuad(GraphEntry* entry, const float c[8], int trans) {
  if (!Live()) return -1;
  if (DrawsNothing(g_draw_state.blend_mode)) return 0;
  const uint32_t diffuse = Diffuse();
  const float w = static_cast<float>(entry->width), h = static_cast<float>(entry->height);
  for (int i = 0; i < entry->piece_count; ++i) {
    const DrawPiece& dp = entry->pieces[i];
    WantGraphState(entry->image->setup, TextureOf(dp.piece), trans);
    Corner q[4];
    float mask_uv[4][2];
    for (int k = 0; k < 4; ++k) {
      const PieceVertex& pv = dp.vertices[k];
      // Bilinear placement of the piece's vertex inside the quadrilateral (corners top-left,
      // top-right, bottom-right, bottom-left); one piece takes the corners themselves.
      const float u = pv.x / w, v = pv.y / h;
      const float lx = c[0] + (c[6] - c[0]) * v, ly = c[1] + (c[7] - c[1]) * v;
      const float rx = c[2] + (c[4] - c[2]) * v, ry = c[3] + (c[5] - c[3]) * v;
      q[k] = Corner{lx + (rx - lx) * u, ly + (ry - ly) * u, pv.u, pv.v};
      if (g_mask) MaskUv(pv.x, pv.y, mask_uv[k]);
    }
    EmitQuad(q, g_mask ? mask_uv : nullptr, diffuse);
  }
  return 0;
}

int FillRect(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!Live()) return -1;
  const DrawState& ds = g_draw_state;
  if (DrawsNothing(ds.blend_mode)) return 0;
  const int left = std::max(std::min(x1, x2), ds.area_x1), right = std::min(std::max(x1, x2), ds.area_x2);
  const int top = std::max(std::min(y1, y2), ds.area_y1), bottom = std::min(std::max(y1, y2), ds.area_y2);
  if (left >= right || top >= bottom) return 0;
  WantUntexturedState();
  EmitRect(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
           static_cast<float>(bottom), RectColor(color));
  return 0;
}

// Four one-pixel quads that meet without overlapping (a blended outline is blended once at its
// corners too): the top and bottom rows whole, the columns between them. The scissor of the draw
// area cuts them.
int OutlineRect(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!Live()) return -1;
  if (DrawsNothing(g_draw_state.blend_mode)) return 0;
  const int left = std::min(x1, x2), right = std::max(x1, x2);
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  if (right <= left || bottom <= top) return 0;
  WantUntexturedState();
  const uint32_t c = RectColor(color);
  const auto f = [](int v) { return static_cast<float>(v); };
  EmitRect(f(left), f(top), f(right), f(top + 1), c);
  if (bottom - top > 1) EmitRect(f(left), f(bottom - 1), f(right), f(bottom), c);
  if (bottom - top > 2) {
    EmitRect(f(left), f(top + 1), f(left + 1), f(bottom - 1), c);
    if (right - left > 1) EmitRect(f(right - 1), f(top + 1), f(right), f(bottom - 1), c);
  }
  return 0;
}

void DrawStateChanged() {
  // States are compared at each draw; nothing is computed ahead.
}

GraphEntry* BlendMaskGraph() { return g_mask; }

int SetBlendMask(GraphEntry* mask) {
  if (mask && (mask->piece_count <= 0 || !mask->pieces[0].piece->texture)) return -1;
  g_mask = mask;
  return 0;
}

}  // namespace temlo::gl
