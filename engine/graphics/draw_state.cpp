// The engine-wide drawing state and the blend-mask weight table.
#include "engine/graphics/draw_state.h"

#include <algorithm>

namespace temlo {

// Keeps one shared DrawState. ResetDrawState goes through SetDrawArea and BuildMaskWeights, so
// after a reset the float copy of the area, its empty mark and the weight table all match the
// integer settings.
DrawState g_draw_state;

void ResetDrawState(int width, int height) {
  g_draw_state.blend_mode = kBlendNone;
  g_draw_state.blend_param = 0;
  g_draw_state.bright_r = g_draw_state.bright_g = g_draw_state.bright_b = 255;
  g_draw_state.texture_filter = 0;
  g_draw_state.blend_mask = -1;
  g_draw_state.mask_border = 0;
  g_draw_state.mask_range = 0;
  BuildMaskWeights(0, 0, g_draw_state.mask_weights);
  g_draw_state.draw_depth = 0.2f;
  g_draw_state.diffuse = 0xFFFFFFFFu;
  SetDrawArea(0, 0, width, height);
}

void SetDrawArea(int x1, int y1, int x2, int y2) {
  g_draw_state.area_x1 = x1;
  g_draw_state.area_y1 = y1;
  g_draw_state.area_x2 = x2;
  g_draw_state.area_y2 = y2;
  g_draw_state.area_fx1 = static_cast<float>(x1);
  g_draw_state.area_fy1 = static_cast<float>(y1);
  g_draw_state.area_fx2 = static_cast<float>(x2);
  g_draw_state.area_fy2 = static_cast<float>(y2);
  // An area such as x1 = x2 = 5 is marked empty, and the graph and rectangle operations then
  // return 0 without drawing.
  g_draw_state.area_empty = (x1 >= x2 || y1 >= y2) ? 1 : 0;
}

void BuildMaskWeights(int border, int range, uint8_t weights[256]) {
  border = std::clamp(border, 0, 255);
  range = std::clamp(range, 0, 255);
  const int b = range + 1;
  // With range 0 (b = 1), border 0 gives a = 0 and a weight of 255 for every m. Border 255 gives a
  // = 65535, so weight(m) = 256m - 65279: 0 below m = 255 and 1 at m = 255.
  const int a = border * (65536 / b + 256) / 256;
  for (int m = 0; m < 256; ++m) weights[m] = static_cast<uint8_t>(std::clamp(256 * m / b - a + 256, 0, 255));
}

}  // namespace temlo
