// The drawing state: engine-wide settings that every drawing operation honours (blend mode and
// parameter, bright color, draw area, texture filter, blend mask). The drawing operations set it;
// the software renderer (memimg*.cpp) and the render device read it.
#pragma once

#include <cstdint>

namespace temlo {

// Blend modes. 5 to 9 and 12 are hardware-only factor combinations: the software renderer draws
// nothing in them.
enum BlendMode : int {
  kBlendNone = 0,
  kBlendAlpha = 1,
  kBlendAdd = 2,
  kBlendSubtract = 3,
  kBlendMultiply = 4,
  kBlendAddPlain = 5,           // as add; the subtract emulation draws with it
  kBlendOff = 6,                // blending off
  kBlendKeepFactors = 7,        // blending on with the previous mode's factors
  kBlendTargetUnchanged = 8,    // the target keeps its pixels
  kBlendInvertTarget = 9,       // the target's complement
  kBlendInvertedAlpha = 10,
  kBlendWeightedMultiply = 11,
  kBlendReverseSubtract = 12,   // the source taken from the target, weighted by its alpha
};

struct DrawState {
  int blend_mode;          // how source pixels combine with the target (BlendMode, or 5..12)
  int blend_param;         // 0..255, strength for the modes that use it
  uint8_t bright_r;        // every drawn color is multiplied by bright / 255 per channel
  uint8_t bright_g;
  uint8_t bright_b;
  int area_x1, area_y1;    // draw area (clipping rectangle), x2 and y2 exclusive
  int area_x2, area_y2;
  float area_fx1, area_fy1, area_fx2, area_fy2;  // the same as floats
  int area_empty;          // 1 when the area has no width or no height: nothing is drawn
  int texture_filter;      // 0 point, 1 bilinear, 2 anisotropic (hardware)
  int blend_mask;          // GraphHandle of the mask graph, or -1
  int mask_border;         // 0..255: how far the mask has swept in
  int mask_range;          // 0..255: width of the soft edge of the sweep
  uint8_t mask_weights[256];  // weight of a drawn pixel by its mask value m (software)
  float draw_depth;        // z of every 2D vertex (hardware)
  uint32_t diffuse;        // A,R,G,B: bright color and blend strength (hardware)
};

extern DrawState g_draw_state;

// Puts the defaults of graphics start-up in place: mode 0, parameter 0, bright white, no mask,
// point filter, depth 0.2, and a draw area of width x height.
void ResetDrawState(int width, int height);

// Sets the draw area (integers and floats) and its empty mark; callers pass x1 <= x2, y1 <= y2.
void SetDrawArea(int x1, int y1, int x2, int y2);

// Rebuilds the blend-mask weight table for a border and a range (each clamped to 0..255):
// with b = range + 1 and a = border * (65536 / b + 256) / 256,
// weight(m) = clamp(256 * m / b - a + 256, 0, 255). Raising the border from 0 to 255 sweeps the
// picture in along the mask's gradient.
void BuildMaskWeights(int border, int range, uint8_t weights[256]);

}  // namespace temlo
