// A small vector painter for the game's pictures: shapes are signed distance functions, painted
// with anti-aliased edges onto a floating-point RGBA canvas and saved as 8-bit PNG files.
//
// Conventions: x to the right, y downward, in pixels; a pixel's centre is at (i + 0.5, j + 0.5).
// A distance function returns a negative value inside the shape, positive outside, roughly in
// pixels, so `0.5 - d` is the pixel's coverage near the edge.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nepi_data {

struct Vec2 {
  float x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float Length(Vec2 a) { return std::sqrt(Dot(a, a)); }

// Straight (not premultiplied) color, each channel 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
};
// A color from 0xRRGGBB and an opacity.
Color Hex(uint32_t rgb, float alpha = 1.0f);
Color Mix(Color a, Color b, float t);
float Clamp01(float v);
float SmoothStep(float edge0, float edge1, float v);

using Distance = std::function<float(Vec2)>;
using Paint = std::function<Color(Vec2)>;

// Shapes.
Distance Circle(Vec2 centre, float radius);
Distance Ellipse(Vec2 centre, float rx, float ry);
Distance RoundedBox(Vec2 centre, Vec2 half_size, float radius);
// A stroke of the given half width along a polyline (round caps and joins).
Distance Stroke(std::vector<Vec2> points, float half_width);
// Distance to the nearest of several polylines, each stroked with the half width.
Distance Strokes(std::vector<std::vector<Vec2>> lines, float half_width);
Distance Polygon(std::vector<Vec2> points);
Distance Union(Distance a, Distance b);
Distance Intersect(Distance a, Distance b);
Distance Subtract(Distance a, Distance b);
Distance Translate(Distance d, Vec2 offset);
// Grows (positive) or shrinks (negative) a shape by a distance.
Distance Grow(Distance d, float amount);
// The band of the given half width around the shape's edge.
Distance Outline(Distance d, float half_width);

// Paints.
Paint Solid(Color c);
// The color at the given opacity.
Paint Solid(Color c, float opacity);
Paint LinearGradient(Vec2 from, Color c0, Vec2 to, Color c1);
Paint RadialGradient(Vec2 centre, float radius, Color inner, Color outer);

// Points along curves, for strokes.
// An elliptical arc from angle a0 to a1 (radians, y downward, so -pi/2 is the top).
std::vector<Vec2> Arc(Vec2 centre, float rx, float ry, float a0, float a1, int steps = 32);
std::vector<Vec2> Bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int steps = 24);
// Appends b to a (dropping b's first point when it repeats a's last).
std::vector<Vec2> Join(std::vector<Vec2> a, const std::vector<Vec2>& b);

class Canvas {
 public:
  Canvas(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }

  // Paints the shape over what is there (source-over), with edges softened over `soft` pixels
  // (1 gives a crisp anti-aliased edge; more gives a blur-like falloff).
  void Fill(const Distance& shape, const Paint& paint, float soft = 1.0f);
  // Calls `shade` for every pixel and composites its result over the canvas.
  void Shade(const std::function<Color(Vec2)>& shade);
  // Fills the whole canvas with one color, replacing what is there.
  void Clear(Color c);
  // Limits Fill and Shade to the pixels of a rectangle (x1, y1 exclusive) until Unclip. A shape
  // known to lie inside a rectangle is painted much faster that way.
  void Clip(int x0, int y0, int x1, int y1);
  void Unclip() { Clip(0, 0, width_, height_); }

  Color At(int x, int y) const;
  void Set(int x, int y, Color c);

  // Every writer below makes 8-bit RGB PNGs and nudges colors that would turn into the key on a
  // 5-6-5 or 8-8-8 screen, so that exactly the intended pixels come out transparent.
  //
  // Hard-edged sprite: pixels with coverage below `threshold` become `key`; the others are
  // written opaque in their own (un-premultiplied) color.
  bool SaveKeyed(const std::string& path, Color key, float threshold) const;
  // For pictures shown on a known backdrop (the title's black): the canvas composited over the
  // backdrop, so soft edges and glows blend exactly; only untouched pixels become `key`.
  bool SaveOverKeyed(const std::string& path, Color backdrop, Color key) const;
  // Writes the canvas over an opaque backdrop as an RGB PNG (no transparency at all).
  bool SaveOver(const std::string& path, Color backdrop) const;
  // Writes two RGB PNGs: the colors (the key where fully transparent) and beside them the
  // "_a" companion, whose gray level is the pixel's opacity.
  bool SaveWithAlphaCompanion(const std::string& path, const std::string& alpha_path,
                              Color key) const;

 private:
  int width_, height_;
  std::vector<Color> pixels_;  // premultiplied
  int clip_x0_, clip_y0_, clip_x1_, clip_y1_;
};

// True when two colors become the same pixel value on a 5-6-5 screen.
bool SameAt565(uint8_t r0, uint8_t g0, uint8_t b0, uint8_t r1, uint8_t g1, uint8_t b1);
bool WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

// A reproducible random source (SplitMix64), so the pictures come out the same on every run.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  float Uniform(float lo, float hi);  // [lo, hi)
  int Below(int n);                   // 0..n-1

 private:
  uint64_t state_;
};

}  // namespace nepi_data
