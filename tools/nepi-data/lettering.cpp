// The stroke letters. Each glyph is drawn in a box one unit high (0 the cap line, 1 the
// baseline; lower-case letters stand between 0.45 and 1) and as wide as its `width`.
#include "lettering.h"

#include <cstdio>
#include <numbers>

namespace nepi_data {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct Glyph {
  float width;
  std::vector<std::vector<Vec2>> lines;
};

// An S between y0 and y1, `w` wide: two bowls that meet in the middle.
std::vector<Vec2> SShape(float w, float y0, float y1) {
  float h = y1 - y0, rx = w / 2, ry = h / 4;
  auto top = Arc({rx, y0 + ry}, rx, ry, -0.2f * kPi, -1.5f * kPi);
  auto bottom = Arc({rx, y0 + 3 * ry}, rx, ry, -0.5f * kPi, 0.8f * kPi);
  return Join(top, bottom);
}

// The bowl of P and R: from the stem's top round to the middle.
std::vector<Vec2> Bowl(float w, float mid) {
  float r = mid / 2;
  std::vector<Vec2> line{{0, 0}, {w - r, 0}};
  line = Join(line, Arc({w - r, r}, r, r, -0.5f * kPi, 0.5f * kPi, 20));
  return Join(line, {{w - r, mid}, {0, mid}});
}

Glyph Lookup(char c) {
  switch (c) {
    case 'A': return {0.72f, {{{0, 1}, {0.36f, 0}, {0.72f, 1}}, {{0.14f, 0.66f}, {0.58f, 0.66f}}}};
    case 'C': return {0.78f, {Arc({0.42f, 0.5f}, 0.42f, 0.5f, -0.22f * kPi, -1.78f * kPi)}};
    case 'E': return {0.56f, {{{0.56f, 0}, {0, 0}, {0, 1}, {0.56f, 1}}, {{0, 0.5f}, {0.46f, 0.5f}}}};
    case 'I': return {0.0f, {{{0, 0}, {0, 1}}}};
    case 'K': return {0.62f, {{{0, 0}, {0, 1}}, {{0.6f, 0}, {0.04f, 0.58f}}, {{0.2f, 0.42f}, {0.62f, 1}}}};
    case 'L': return {0.54f, {{{0, 0}, {0, 1}, {0.54f, 1}}}};
    case 'N': return {0.7f, {{{0, 1}, {0, 0}, {0.7f, 1}, {0.7f, 0}}}};
    case 'O': return {0.86f, {Arc({0.43f, 0.5f}, 0.43f, 0.5f, 0, 2 * kPi, 48)}};
    case 'P': return {0.62f, {Join({{0, 1}}, Bowl(0.62f, 0.56f))}};
    case 'R': return {0.64f, {Join({{0, 1}}, Bowl(0.62f, 0.54f)), {{0.3f, 0.54f}, {0.64f, 1}}}};
    case 'S': return {0.6f, {SShape(0.6f, 0, 1)}};
    case 'T': return {0.7f, {{{0, 0}, {0.7f, 0}}, {{0.35f, 0}, {0.35f, 1}}}};
    case 'e':
      // A wide bowl with a wide mouth, so that the bar stays readable under a thick pen.
      return {0.62f,
              {Join({{0.02f, 0.7f}, {0.62f, 0.7f}},
                    Arc({0.31f, 0.69f}, 0.31f, 0.31f, 0, -1.6f * kPi, 40))}};
    case 's': return {0.44f, {SShape(0.44f, 0.45f, 1)}};
    case 't':
      return {0.4f,
              {Join({{0.12f, 0.12f}, {0.12f, 0.8f}}, Arc({0.32f, 0.8f}, 0.2f, 0.2f, kPi, 0.5f * kPi, 12)),
               {{0, 0.45f}, {0.36f, 0.45f}}}};
    case '\'': return {0.0f, {{{0.04f, 0}, {0, 0.26f}}}};
    case '!': return {0.0f, {{{0, 0}, {0, 0.62f}}, {{0, 1}}}};
    case ' ': return {0.22f, {}};
    default:
      std::fprintf(stderr, "nepi-data: no letter for '%c'\n", c);
      return {0.5f, {}};
  }
}

}  // namespace

Lettering SetText(const std::string& text, float left, float top, float cap, float pen,
                  float tracking) {
  Lettering out;
  float x = left + pen;
  for (size_t i = 0; i < text.size(); ++i) {
    Glyph g = Lookup(text[i]);
    for (const auto& line : g.lines) {
      std::vector<Vec2> placed;
      for (Vec2 v : line) placed.push_back({x + v.x * cap, top + v.y * cap});
      out.lines.push_back(std::move(placed));
    }
    x += g.width * cap;
    if (i + 1 < text.size()) x += 2 * pen + tracking;
  }
  out.width = x + pen - left;
  return out;
}

}  // namespace nepi_data
