// The vector painter: distance functions, paints, the canvas and the PNG writer.
#include "raster.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

namespace nepi_data {

// Splits 0xRRGGBB into its three bytes and scales each to 0..1. For example, 0x008080 gives (0,
// 128/255, 128/255) at the given alpha.
Color Hex(uint32_t rgb, float alpha) {
  return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, alpha};
}

// Interpolates all four channels linearly: t = 0 gives a and t = 1 gives b. Because t is not
// clamped, values outside 0..1 extrapolate.
Color Mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Clamps v's position between the edges to 0..1, then applies 3t² − 2t³, which is flat at both
// ends. Example: edges 0 and 2 with v = 1 give t = 0.5 and a result of 0.5. The two edges must
// differ.
float SmoothStep(float edge0, float edge1, float v) {
  float t = Clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

//-------------------------------------------------------------------------------------------------
// Shapes
//-------------------------------------------------------------------------------------------------

Distance Circle(Vec2 centre, float radius) {
  // An exact signed distance. Centre (10, 10) with radius 4 at p = (10, 16) gives 2.
  return [=](Vec2 p) { return Length(p - centre) - radius; };
}

Distance Ellipse(Vec2 centre, float rx, float ry) {
  // A first-order approximation of the true distance; exact on the edge, which is what the
  // anti-aliasing needs.
  return [=](Vec2 p) {
    Vec2 q = p - centre;
    float k0 = std::sqrt((q.x / rx) * (q.x / rx) + (q.y / ry) * (q.y / ry));
    float k1 = std::sqrt((q.x / (rx * rx)) * (q.x / (rx * rx)) + (q.y / (ry * ry)) * (q.y / (ry * ry)));
    // At the centre k1 is zero and the formula would be 0/0, so the deepest inside value is
    // returned instead.
    if (k1 < 1e-6f) return -std::min(rx, ry);
    // k0 is the point's size in radius units (1 on the edge), and dividing k0(k0 − 1) by the
    // gradient length k1 turns it into roughly pixels. Example: rx = ry = 4 and q = (8, 0) give k0
    // = 2 and k1 = 0.5, so the result is 4, the exact distance.
    return k0 * (k0 - 1.0f) / k1;
  };
}

Distance RoundedBox(Vec2 centre, Vec2 half_size, float radius) {
  return [=](Vec2 p) {
    // fabs folds p into one quadrant, and qx, qy are how far p lies beyond the box shrunk by the
    // radius on each axis.
    float qx = std::fabs(p.x - centre.x) - half_size.x + radius;
    float qy = std::fabs(p.y - centre.y) - half_size.y + radius;
    float outside = Length({std::max(qx, 0.0f), std::max(qy, 0.0f)});
    // Outside, the Euclidean gap counts; inside, the larger axis gap counts; subtracting the
    // radius rounds the corners. Example: half size (10, 5), radius 2 and p = (12, 0) give qx = 4
    // and qy = −3, so the result is 4 + 0 − 2 = 2.
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
  };
}

namespace {

// Clamping h to 0..1 makes the segment ends act as round caps, and a zero-length segment measures
// from a. Example: a = (0, 0), b = (10, 0) and p = (15, 3) clamp h to 1 and give |(5, 3)| ≈ 5.83.
float SegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
  Vec2 pa = p - a, ba = b - a;
  float len2 = Dot(ba, ba);
  float h = len2 > 0 ? Clamp01(Dot(pa, ba) / len2) : 0.0f;
  return Length(pa - ba * h);
}

struct Polyline {
  std::vector<Vec2> points;
  float x0, y0, x1, y1;  // bounding box
};

Polyline MakePolyline(std::vector<Vec2> points) {
  // The box starts inverted at ±1e9 so the first point sets every side; Strokes only passes
  // non-empty lists.
  Polyline line{std::move(points), 1e9f, 1e9f, -1e9f, -1e9f};
  for (Vec2 v : line.points) {
    line.x0 = std::min(line.x0, v.x);
    line.y0 = std::min(line.y0, v.y);
    line.x1 = std::max(line.x1, v.x);
    line.y1 = std::max(line.y1, v.y);
  }
  return line;
}

// Returns the smaller of best and p's distance to this polyline, where best is the running minimum
// over earlier polylines.
float PolylineDistance(Vec2 p, const Polyline& line, float best) {
  // Skip the segments when even the bounding box is farther than the best distance so far.
  float dx = std::max({line.x0 - p.x, 0.0f, p.x - line.x1});
  float dy = std::max({line.y0 - p.y, 0.0f, p.y - line.y1});
  // dx and dy are zero inside the box, so such points always reach the segments; comparing squares
  // avoids a sqrt.
  if (dx * dx + dy * dy >= best * best) return best;
  // A single point has no segments, so it becomes a round dot of the stroke's width.
  if (line.points.size() == 1) return std::min(best, Length(p - line.points[0]));
  for (size_t i = 1; i < line.points.size(); ++i) {
    best = std::min(best, SegmentDistance(p, line.points[i - 1], line.points[i]));
  }
  return best;
}

}  // namespace

Distance Stroke(std::vector<Vec2> points, float half_width) {
  return Strokes({std::move(points)}, half_width);
}

Distance Strokes(std::vector<std::vector<Vec2>> lines, float half_width) {
  std::vector<Polyline> polylines;
  for (auto& line : lines) {
    // Empty lists are dropped here. With no polylines left, every point gets 1e9 − half_width and
    // nothing is painted.
    if (!line.empty()) polylines.push_back(MakePolyline(std::move(line)));
  }
  return [polylines = std::move(polylines), half_width](Vec2 p) {
    float best = 1e9f;
    for (const Polyline& line : polylines) best = PolylineDistance(p, line, best);
    // Subtracting the half width turns the distance to the centreline into a stroke: 1 px from the
    // line with half width 3 gives −2, which is inside.
    return best - half_width;
  };
}

Distance Polygon(std::vector<Vec2> v) {
  // The unsigned part is the distance to the nearest edge. The sign flips for each edge crossing
  // p's row on the counted side, so inside comes out negative. v[0] is read, so at least one
  // vertex is required.
  return [v = std::move(v)](Vec2 p) {
    float d = Dot(p - v[0], p - v[0]);
    float s = 1.0f;
    // j trails i and starts at the last vertex, so the edge from the last point back to the first
    // closes the shape.
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
      Vec2 e = v[j] - v[i], w = p - v[i];
      Vec2 b = w - e * Clamp01(Dot(w, e) / Dot(e, e));
      d = std::min(d, Dot(b, b));
      bool c0 = p.y >= v[i].y, c1 = p.y < v[j].y, c2 = e.x * w.y > e.y * w.x;
      // c0 and c1 test whether the edge spans p's row in one direction or the other, and c2 tells
      // which side of the edge p lies on.
      if ((c0 && c1 && c2) || (!c0 && !c1 && !c2)) s = -s;
    }
    return s * std::sqrt(d);
  };
}

Distance Union(Distance a, Distance b) {
  // Keeps points that are inside either shape; the zero edge is exact, which is all the coverage
  // needs.
  return [=](Vec2 p) { return std::min(a(p), b(p)); };
}
Distance Intersect(Distance a, Distance b) {
  return [=](Vec2 p) { return std::max(a(p), b(p)); };
}
Distance Subtract(Distance a, Distance b) {
  // Negating b makes its inside positive, so the max removes it from a.
  return [=](Vec2 p) { return std::max(a(p), -b(p)); };
}
Distance Translate(Distance d, Vec2 offset) {
  // Moves the shape by the offset by sampling the original at p − offset.
  return [=](Vec2 p) { return d(p - offset); };
}
Distance Grow(Distance d, float amount) {
  return [=](Vec2 p) { return d(p) - amount; };
}
Distance Outline(Distance d, float half_width) {
  // fabs gives both sides of the edge the same distance, so the band is 2 · half_width wide and
  // straddles the edge.
  return [=](Vec2 p) { return std::fabs(d(p)) - half_width; };
}

//-------------------------------------------------------------------------------------------------
// Paints and curves
//-------------------------------------------------------------------------------------------------

Paint Solid(Color c) {
  return [=](Vec2) { return c; };
}

Paint Solid(Color c, float opacity) {
  // Only the straight alpha is scaled; Over multiplies the color by it when compositing.
  c.a *= opacity;
  return Solid(c);
}

Paint LinearGradient(Vec2 from, Color c0, Vec2 to, Color c1) {
  Vec2 axis = to - from;
  float len2 = std::max(Dot(axis, axis), 1e-6f);
  // t is p's projection along from→to over the squared length: 0 at from, 1 at to, clamped beyond.
  // From (0, 0) to (10, 0) at p = (5, 7) gives 0.5. The 1e-6 floor keeps equal endpoints from
  // dividing by zero.
  return [=](Vec2 p) { return Mix(c0, c1, Clamp01(Dot(p - from, axis) / len2)); };
}

Paint RadialGradient(Vec2 centre, float radius, Color inner, Color outer) {
  return [=](Vec2 p) { return Mix(inner, outer, Clamp01(Length(p - centre) / radius)); };
}

std::vector<Vec2> Arc(Vec2 centre, float rx, float ry, float a0, float a1, int steps) {
  std::vector<Vec2> points;
  for (int i = 0; i <= steps; ++i) {
    // Both ends are included, giving steps + 1 points, so steps must be positive; a1 below a0
    // walks backwards.
    float a = a0 + (a1 - a0) * i / steps;
    points.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
  }
  return points;
}

std::vector<Vec2> Bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int steps) {
  std::vector<Vec2> points;
  for (int i = 0; i <= steps; ++i) {
    // The four Bernstein weights sum to 1, so t = 0 gives exactly p0 and t = 1 gives exactly p3.
    float t = float(i) / steps, u = 1 - t;
    points.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) +
                     p3 * (t * t * t));
  }
  return points;
}

std::vector<Vec2> Join(std::vector<Vec2> a, const std::vector<Vec2>& b) {
  size_t start = 0;
  // A shared joint within 1e-4 is kept once.
  if (!a.empty() && !b.empty() && Length(a.back() - b.front()) < 1e-4f) start = 1;
  a.insert(a.end(), b.begin() + start, b.end());
  return a;
}

//-------------------------------------------------------------------------------------------------
// Canvas
//-------------------------------------------------------------------------------------------------

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(size_t(width) * height, Color{0, 0, 0, 0}) {
  // The clip fields hold nothing until this call sets them to the whole canvas.
  Unclip();
}

void Canvas::Clip(int x0, int y0, int x1, int y1) {
  clip_x0_ = std::clamp(x0, 0, width_);
  clip_y0_ = std::clamp(y0, 0, height_);
  // x1 and y1 are clamped to at least x0 and y0, so an inverted rectangle becomes empty. Example:
  // Clip(−5, 10, 700, 5) on 640 × 480 gives x 0..640 and y 10..10, which paints nothing.
  clip_x1_ = std::clamp(x1, clip_x0_, width_);
  clip_y1_ = std::clamp(y1, clip_y0_, height_);
}

namespace {

// Composites a straight src over a premultiplied dst. Transparent black under red at alpha 0.5 and
// full coverage becomes (0.5, 0, 0, 0.5).
void Over(Color& dst, Color src, float coverage) {
  float a = src.a * coverage;
  if (a <= 0) return;
  dst.r = src.r * a + dst.r * (1 - a);
  dst.g = src.g * a + dst.g * (1 - a);
  dst.b = src.b * a + dst.b * (1 - a);
  dst.a = a + dst.a * (1 - a);
}

}  // namespace

void Canvas::Fill(const Distance& shape, const Paint& paint, float soft) {
  for (int y = clip_y0_; y < clip_y1_; ++y) {
    for (int x = clip_x0_; x < clip_x1_; ++x) {
      Vec2 p{x + 0.5f, y + 0.5f};
      // d = 0 gives 0.5, half a pixel inside gives 1, half outside gives 0. With soft 4, the ramp
      // spans d from −2 to 2.
      float coverage = Clamp01(0.5f - shape(p) / soft);
      if (coverage > 0) Over(pixels_[size_t(y) * width_ + x], paint(p), coverage);
    }
  }
}

void Canvas::Shade(const std::function<Color(Vec2)>& shade) {
  for (int y = clip_y0_; y < clip_y1_; ++y) {
    for (int x = clip_x0_; x < clip_x1_; ++x) {
      // A result with zero alpha leaves the pixel unchanged through Over's early return.
      Over(pixels_[size_t(y) * width_ + x], shade({x + 0.5f, y + 0.5f}), 1.0f);
    }
  }
}

void Canvas::Clear(Color c) {
  for (Color& p : pixels_) p = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

Color Canvas::At(int x, int y) const {
  Color p = pixels_[size_t(y) * width_ + x];
  if (p.a <= 0) return {0, 0, 0, 0};
  // Un-premultiplies the stored color; zero alpha returns transparent black rather than dividing
  // by zero.
  return {p.r / p.a, p.g / p.a, p.b / p.a, p.a};
}

void Canvas::Set(int x, int y, Color c) {
  // Replaces the pixel rather than compositing, storing it premultiplied like Clear.
  pixels_[size_t(y) * width_ + x] = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

bool SameAt565(uint8_t r0, uint8_t g0, uint8_t b0, uint8_t r1, uint8_t g1, uint8_t b1) {
  // Compares the top 5, 6 and 5 bits, the ones a 5-6-5 screen keeps. Example: (4, 130, 130)
  // against the key (0, 128, 128) gives 0, 32, 16 on both, so the two match.
  return (r0 >> 3) == (r1 >> 3) && (g0 >> 2) == (g1 >> 2) && (b0 >> 3) == (b1 >> 3);
}

namespace {

uint8_t ToByte(float v) { return uint8_t(std::lround(Clamp01(v) * 255.0f)); }

// Appends one opaque pixel; a color the screen would confuse with the key is moved away from it
// by one step of red, which no eye notices.
void PushOpaque(std::vector<uint8_t>& rgb, Color c, Color key) {
  uint8_t r = ToByte(c.r), g = ToByte(c.g), b = ToByte(c.b);
  uint8_t kr = ToByte(key.r), kg = ToByte(key.g), kb = ToByte(key.b);
  // A change of 8 always changes r >> 3, so the pixel then differs at 5-6-5 and therefore also at
  // 8-8-8; the direction keeps it within 0..255.
  if (SameAt565(r, g, b, kr, kg, kb)) r = r >= 128 ? uint8_t(r - 8) : uint8_t(r + 8);
  rgb.insert(rgb.end(), {r, g, b});
}

void PushKey(std::vector<uint8_t>& rgb, Color key) {
  // The key is written exactly and is never nudged.
  rgb.insert(rgb.end(), {ToByte(key.r), ToByte(key.g), ToByte(key.b)});
}

}  // namespace

bool Canvas::SaveKeyed(const std::string& path, Color key, float threshold) const {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      Color c = At(x, y);
      // threshold is compared with the straight alpha from At.
      if (c.a < threshold) {
        PushKey(rgb, key);
      } else {
        PushOpaque(rgb, c, key);
      }
    }
  }
  return WriteRgbPng(path, width_, height_, rgb);
}

bool Canvas::SaveOverKeyed(const std::string& path, Color backdrop, Color key) const {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      Color c = At(x, y);
      // An alpha below 0.5/255 would round to byte 0, so only untouched pixels become the key.
      if (c.a < 0.5f / 255.0f) {
        PushKey(rgb, key);
      } else {
        PushOpaque(rgb, Mix(backdrop, c, c.a), key);
      }
    }
  }
  return WriteRgbPng(path, width_, height_, rgb);
}

bool Canvas::SaveOver(const std::string& path, Color backdrop) const {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      Color c = At(x, y);
      // Colors are written as they round, with no key test.
      Color out = Mix(backdrop, c, c.a);
      rgb.insert(rgb.end(), {ToByte(out.r), ToByte(out.g), ToByte(out.b)});
    }
  }
  return WriteRgbPng(path, width_, height_, rgb);
}

bool Canvas::SaveWithAlphaCompanion(const std::string& path, const std::string& alpha_path,
                                    Color key) const {
  std::vector<uint8_t> rgb, alpha;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      Color c = At(x, y);
      uint8_t a = ToByte(c.a);
      if (a == 0) {
        PushKey(rgb, key);
      } else {
        PushOpaque(rgb, c, key);
      }
      // The companion's gray uses the same byte as the key test, so gray 0 marks exactly the keyed
      // pixels.
      alpha.insert(alpha.end(), {a, a, a});
    }
  }
  // The companion is written only if the color file succeeded.
  return WriteRgbPng(path, width_, height_, rgb) && WriteRgbPng(alpha_path, width_, height_, alpha);
}

bool WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.format = PNG_FORMAT_RGB;
  // The stride of width·3 matches the packed rows built above; on failure, libpng puts the reason
  // in image.message.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr)) {
    std::fprintf(stderr, "nepi-data: cannot write %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

//-------------------------------------------------------------------------------------------------
// Random
//-------------------------------------------------------------------------------------------------

uint64_t Random::Next() {
  // SplitMix64 steps the state by a fixed odd constant and then mixes it, so equal seeds give
  // equal sequences.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

float Random::Uniform(float lo, float hi) {
  // The top 24 bits fit a float exactly, and dividing by 2^24 gives [0, 1). Example: 2^23 gives
  // 0.5, so Uniform(2, 4) returns 3.
  return lo + (hi - lo) * float(Next() >> 40) / float(1ull << 24);
}

// n ≤ 0 returns 0 rather than taking a modulo by zero.
int Random::Below(int n) { return n <= 0 ? 0 : int(Next() % uint64_t(n)); }

}  // namespace nepi_data
