// The drawing operations and the drawing state they honour. Every graph-drawing operation runs
// the same prologue (empty draw area, graph and blend mask checks, the inactive wait) and then
// hands the graph to the render device.
#include <algorithm>
#include <cmath>

#include "engine/graphics/draw_state.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_device.h"
#include "engine/graphics/graphics_state.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

enum class Prologue { kDraw, kNothing, kFail };

// The common prologue of the graph-drawing operations: kNothing (result 0) while the draw area is
// empty, kFail for an invalid graph or a blend mask that is invalid or smaller than the graph.
Prologue BeginGraphDraw(int graph, GraphEntry** entry) {
  if (!g_graphics.running) return Prologue::kFail;
  if (g_draw_state.area_empty) return Prologue::kNothing;
  *entry = LookupGraph(graph);
  if (!*entry) return Prologue::kFail;
  if (g_draw_state.blend_mask != -1) {
    const GraphEntry* mask = LookupGraph(g_draw_state.blend_mask);
    if (!mask || mask->width < (*entry)->width || mask->height < (*entry)->height) return Prologue::kFail;
  }
  WaitWhileInactive();
  return Prologue::kDraw;
}

// The draw area as it was, put back when the object goes.
class SavedDrawArea {
 public:
  SavedDrawArea()
      : x1_(g_draw_state.area_x1), y1_(g_draw_state.area_y1), x2_(g_draw_state.area_x2),
        y2_(g_draw_state.area_y2) {}
  ~SavedDrawArea() {
    SetDrawArea(x1_, y1_, x2_, y2_);
    if (g_render_device) g_render_device->draw_state_changed();
  }
  // Narrows the area to its intersection with the rectangle (corners ordered).
  void Narrow(int x1, int y1, int x2, int y2) const {
    const int nx1 = std::max(x1, x1_), ny1 = std::max(y1, y1_);
    const int nx2 = std::max(nx1, std::min(x2, x2_)), ny2 = std::max(ny1, std::min(y2, y2_));
    SetDrawArea(nx1, ny1, nx2, ny2);
    g_render_device->draw_state_changed();
  }

 private:
  int x1_, y1_, x2_, y2_;
};

void StateChanged() {
  if (g_render_device) g_render_device->draw_state_changed();
}

// Corners far outside any target are limited, so that the integer bounds stay meaningful.
float LimitCorner(float v) { return std::clamp(v, -16777215.0f, 16777215.0f); }

// One side of the whole graph drawn so that the source span [s, s + n) of a graph `size` wide
// lands on [a, b): the graph's start and end, mirrored (start > end) when b < a.
void PlaceStretched(int a, int b, int s, int n, int size, int* start, int* end) {
  const double f = static_cast<double>(std::abs(b - a)) / n;
  const int before = static_cast<int>(std::trunc(s * f));
  const int after = static_cast<int>(std::trunc(f * (size - s)));
  if (b >= a) {
    *start = a - before;
    *end = a + after;
  } else {
    *start = a + before;
    *end = a - after;
  }
}

// Blend mode 3 on a hardware device without reverse subtraction: the rectangle is inverted (a
// white fill in mode 3, which then multiplies the white by the inverted target), the graph is
// added on top (mode 5 with the caller's parameter) and the rectangle inverted back, which leaves
// target - source x parameter, clamped at 0 as the add was.
bool NeedsSubtractEmulation() {
  return g_render_device->hardware && !g_render_device->blend_op &&
         g_draw_state.blend_mode == kBlendSubtract;
}

template <typename Draw>
int DrawSubtractEmulated(int x1, int y1, int x2, int y2, Draw draw) {
  DrawState& s = g_draw_state;
  const int parameter = s.blend_param;
  const uint8_t r = s.bright_r, g = s.bright_g, b = s.bright_b;
  const unsigned int white = MakeColor(255, 255, 255);
  auto invert = [&] {
    s.blend_mode = kBlendSubtract;
    s.blend_param = 255;
    s.bright_r = s.bright_g = s.bright_b = 255;
    StateChanged();
    g_render_device->fill_rect(x1, y1, x2, y2, white);
  };
  invert();
  s.blend_mode = 5;
  s.blend_param = parameter;
  s.bright_r = r;
  s.bright_g = g;
  s.bright_b = b;
  StateChanged();
  const int result = draw();
  invert();
  s.blend_mode = kBlendSubtract;
  s.blend_param = parameter;
  s.bright_r = r;
  s.bright_g = g;
  s.bright_b = b;
  StateChanged();
  return result;
}

}  // namespace
}  // namespace temlo

using namespace temlo;

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans) {
  GraphEntry* entry = nullptr;
  switch (BeginGraphDraw(graph, &entry)) {
    case Prologue::kFail: return -1;
    case Prologue::kNothing: return 0;
    case Prologue::kDraw: break;
  }
  if (NeedsSubtractEmulation())
    return DrawSubtractEmulated(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2),
                                [&] { return g_render_device->draw_stretched(entry, x1, y1, x2, y2, trans); });
  return g_render_device->draw_stretched(entry, x1, y1, x2, y2, trans);
}

int DrawGraphAt(int x, int y, int graph, int trans) {
  GraphEntry* entry = nullptr;
  switch (BeginGraphDraw(graph, &entry)) {
    case Prologue::kFail: return -1;
    case Prologue::kNothing: return 0;
    case Prologue::kDraw: break;
  }
  if (NeedsSubtractEmulation())
    return DrawSubtractEmulated(x, y, x + entry->width, y + entry->height,
                                [&] { return g_render_device->draw_at(entry, x, y, trans); });
  return g_render_device->draw_at(entry, x, y, trans);
}

int DrawGraphMirrored(int x, int y, int graph, int trans) {
  const GraphEntry* entry = LookupGraph(graph);
  if (!entry) return -1;
  return DrawGraphStretched(x + entry->width, y, x, y + entry->height, graph, trans);
}

int DrawGraphPart(int x, int y, int sx, int sy, int width, int height, int graph, int trans,
                  int turn) {
  const GraphEntry* entry = LookupGraph(graph);
  if (!entry || !g_graphics.running) return -1;
  const SavedDrawArea saved;
  saved.Narrow(x, y, x + width, y + height);
  if (turn) return DrawGraphMirrored(x + sx + width - entry->width, y - sy, graph, trans);
  return DrawGraphAt(x - sx, y - sy, graph, trans);
}

int DrawGraphPartStretched(int x1, int y1, int x2, int y2, int sx, int sy, int width, int height,
                           int graph, int trans) {
  const GraphEntry* entry = LookupGraph(graph);
  if (!entry || !g_graphics.running) return -1;
  if (width <= 0 || height <= 0) return 0;
  const SavedDrawArea saved;
  saved.Narrow(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  int left, right, top, bottom;
  PlaceStretched(x1, x2, sx, width, entry->width, &left, &right);
  PlaceStretched(y1, y2, sy, height, entry->height, &top, &bottom);
  return DrawGraphStretched(left, top, right, bottom, graph, trans);
}

int DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                  int graph, int trans) {
  GraphEntry* entry = nullptr;
  switch (BeginGraphDraw(graph, &entry)) {
    case Prologue::kFail: return -1;
    case Prologue::kNothing: return 0;
    case Prologue::kDraw: break;
  }
  const float corners[8] = {LimitCorner(x1), LimitCorner(y1), LimitCorner(x2), LimitCorner(y2),
                            LimitCorner(x3), LimitCorner(y3), LimitCorner(x4), LimitCorner(y4)};
  if (NeedsSubtractEmulation()) {
    const float xs[4] = {corners[0], corners[2], corners[4], corners[6]};
    const float ys[4] = {corners[1], corners[3], corners[5], corners[7]};
    return DrawSubtractEmulated(static_cast<int>(std::floor(*std::min_element(xs, xs + 4))),
                                static_cast<int>(std::floor(*std::min_element(ys, ys + 4))),
                                static_cast<int>(std::ceil(*std::max_element(xs, xs + 4))),
                                static_cast<int>(std::ceil(*std::max_element(ys, ys + 4))),
                                [&] { return g_render_device->draw_quad(entry, corners, trans); });
  }
  return g_render_device->draw_quad(entry, corners, trans);
}

int DrawRectangle(int x1, int y1, int x2, int y2, unsigned int color, int fill) {
  if (!g_graphics.running) return -1;
  if (g_draw_state.area_empty) return 0;
  WaitWhileInactive();
  const auto draw = [&] {
    return fill ? g_render_device->fill_rect(x1, y1, x2, y2, color)
                : g_render_device->outline_rect(x1, y1, x2, y2, color);
  };
  // Rectangles subtract through the same emulation as graphs: the device's own factors for blend
  // mode 3 without reverse subtraction would multiply the color by the inverted target instead.
  if (NeedsSubtractEmulation())
    return DrawSubtractEmulated(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), draw);
  return draw();
}

int SetBlendMode(int mode, int parameter) {
  parameter = std::clamp(parameter, 0, 255);
  if (mode == g_draw_state.blend_mode && parameter == g_draw_state.blend_param) return 0;
  WaitWhileInactive();
  g_draw_state.blend_mode = mode;
  g_draw_state.blend_param = parameter;
  StateChanged();
  return 0;
}

int SetBrightColor(int r, int g, int b) {
  const auto cr = static_cast<uint8_t>(std::clamp(r, 0, 255));
  const auto cg = static_cast<uint8_t>(std::clamp(g, 0, 255));
  const auto cb = static_cast<uint8_t>(std::clamp(b, 0, 255));
  if (cr == g_draw_state.bright_r && cg == g_draw_state.bright_g && cb == g_draw_state.bright_b) return 0;
  g_draw_state.bright_r = cr;
  g_draw_state.bright_g = cg;
  g_draw_state.bright_b = cb;
  StateChanged();
  return 0;
}

int SetBrightPacked(unsigned int color) {
  g_draw_state.bright_r = static_cast<uint8_t>(color >> 16);
  g_draw_state.bright_g = static_cast<uint8_t>(color >> 8);
  g_draw_state.bright_b = static_cast<uint8_t>(color);
  StateChanged();
  return 0;
}

int SetClipArea(int x1, int y1, int x2, int y2) {
  if (!g_graphics.running) return -1;
  const int target = g_graphics.draw_target;
  int width, height;
  if (target == kTargetBackScreen || target == kTargetFrontScreen) {
    QueryScreenSize(&width, &height);
  } else if (const GraphEntry* entry = LookupGraph(target)) {
    width = entry->width;
    height = entry->height;
  } else {
    return -1;
  }
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  SetDrawArea(std::clamp(x1, 0, width), std::clamp(y1, 0, height), std::clamp(x2, 0, width),
              std::clamp(y2, 0, height));
  StateChanged();
  return 0;
}

int SetTextureFilter(int mode) {
  g_draw_state.texture_filter = mode;
  StateChanged();
  return 0;
}

int SetBlendMask(int graph, int border, int range) {
  border = std::clamp(border, 0, 255);
  range = std::clamp(range, 0, 255);
  if (graph == g_draw_state.blend_mask && border == g_draw_state.mask_border &&
      range == g_draw_state.mask_range)
    return 0;
  if (!g_graphics.running) return -1;
  GraphEntry* mask = nullptr;
  if (graph != -1) {
    mask = LookupGraph(graph);
    if (!mask) return -1;
  }
  WaitWhileInactive();
  // A new mask graph is read again; moving the border of the same mask only changes the weights.
  if (graph != g_draw_state.blend_mask && g_render_device->set_blend_mask(mask) != 0) return -1;
  g_draw_state.blend_mask = graph;
  g_draw_state.mask_border = border;
  g_draw_state.mask_range = range;
  BuildMaskWeights(border, range, g_draw_state.mask_weights);
  return 0;
}
