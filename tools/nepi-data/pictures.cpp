// The game's pictures, drawn from shapes with fixed random seeds so that every run writes the
// same files.
//
// Palette: a night garden in deep blues and greens, with warm pinks and yellows for everything
// the player should look at (the creature, the lettering, the pointer), outlined in dark plum.
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "lettering.h"
#include "raster.h"

namespace nepi_data {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The palette.
const Color kPlum = Hex(0x3b1e3f);        // outlines
const Color kInk = Hex(0x24122a);         // eyes, deepest shadow
const Color kPinkLight = Hex(0xffdce8);
const Color kPink = Hex(0xff9cbd);
const Color kPinkDeep = Hex(0xe0608e);
const Color kBlush = Hex(0xff5f8a);
const Color kLeafLight = Hex(0x9be89a);
const Color kLeaf = Hex(0x4fae62);
const Color kCream = Hex(0xfff3c4);
const Color kYellow = Hex(0xffd85e);
const Color kOrange = Hex(0xff9a4d);
const Color kMint = Hex(0xa6f3d6);
const Color kSky = Hex(0x55c1ea);
const Color kWhite = Hex(0xffffff);
const Color kBlack = Hex(0x000000);

std::string Join(const std::string& dir, const char* name) { return dir + "/" + name; }

// Light from the upper left: a crescent of highlight along the top of a shape. `depth` is how
// far the lit band reaches into the shape.
Distance TopHighlight(const Distance& shape, float inset, float depth) {
  return Subtract(Grow(shape, -inset), Translate(shape, {depth * 0.4f, depth}));
}

// A four-pointed sparkle.
Distance Sparkle(Vec2 c, float r) {
  std::vector<Vec2> star;
  for (int i = 0; i < 8; ++i) {
    float a = i * kPi / 4 - kPi / 2;
    float rr = (i % 2 == 0) ? r : r * 0.28f;
    star.push_back({c.x + rr * std::cos(a), c.y + rr * std::sin(a)});
  }
  return Polygon(star);
}

//-------------------------------------------------------------------------------------------------
// Nepi, the creature
//-------------------------------------------------------------------------------------------------

// Draws Nepi in a 32 x 32 design box placed at `origin` and enlarged `s` times: a round pink
// blob with a sprout on its head, big eyes and blushing cheeks.
void DrawNepi(Canvas& c, Vec2 origin, float s) {
  // The drawing is made on a 32-unit grid and drawn 7% smaller about its middle, which leaves a
  // margin for the outline inside the box.
  const float zoom = s;
  auto P = [&](float x, float y) {
    return Vec2{origin.x + (16 + (x - 16) * 0.93f) * zoom,
                origin.y + (16.6f + (y - 16.6f) * 0.93f) * zoom};
  };
  s *= 0.93f;  // sizes below are on the smaller grid too
  const float outline = 0.9f * s;

  // Sprout: a stem and two leaves, behind the body.
  auto stem = Stroke(Bezier(P(16, 9), P(16, 6.5f), P(16.8f, 5), P(17.2f, 4)), 0.75f * s);
  auto leaf_left = Intersect(Circle(P(13.5f, 6.8f), 4.3f * s), Circle(P(11.2f, 1.2f), 4.3f * s));
  auto leaf_right = Intersect(Circle(P(20.6f, 6.4f), 4.6f * s), Circle(P(23.2f, 0.8f), 4.6f * s));
  auto leaves = Union(leaf_left, leaf_right);
  c.Fill(Grow(Union(stem, leaves), outline), Solid(kPlum));
  c.Fill(leaves, LinearGradient(P(12, 0), kLeafLight, P(20, 7), kLeaf));
  c.Fill(stem, Solid(kLeaf));
  c.Fill(Stroke({P(18.3f, 4.3f), P(21.6f, 3.2f)}, 0.35f * s), Solid(Hex(0x3d8f4e, 0.8f)));
  c.Fill(Stroke({P(12.2f, 3.4f), P(15.4f, 4.8f)}, 0.35f * s), Solid(Hex(0x3d8f4e, 0.8f)));

  // Feet, then the body over them.
  auto feet = Union(Ellipse(P(10.5f, 28.6f), 3.6f * s, 2.2f * s), Ellipse(P(21.5f, 28.6f), 3.6f * s, 2.2f * s));
  auto body = Ellipse(P(16, 18.2f), 13.2f * s, 11.2f * s);
  c.Fill(Grow(Union(feet, body), outline), Solid(kPlum));
  c.Fill(feet, Solid(kPinkDeep));
  c.Fill(body, RadialGradient(P(11, 12), 20 * s, kPinkLight, kPink));
  // Shade along the lower right, inside the body.
  c.Fill(Subtract(body, Translate(body, Vec2{-1.6f * s, -2.0f * s})), Solid(kPinkDeep, 0.55f), 1.6f);
  // Glossy spot.
  c.Fill(Ellipse(P(9.6f, 11.8f), 2.6f * s, 1.5f * s), Solid(kWhite, 0.75f));

  // Face: cheeks, eyes with a shine, a small smile.
  c.Fill(Ellipse(P(7.6f, 21.2f), 2.4f * s, 1.4f * s), Solid(kBlush, 0.55f), 1.2f);
  c.Fill(Ellipse(P(24.4f, 21.2f), 2.4f * s, 1.4f * s), Solid(kBlush, 0.55f), 1.2f);
  for (float ex : {11.4f, 20.6f}) {
    c.Fill(Ellipse(P(ex, 17.2f), 2.2f * s, 3.0f * s), Solid(kInk));
    c.Fill(Circle(P(ex + 0.7f, 15.8f), 0.95f * s), Solid(kWhite));
    c.Fill(Circle(P(ex - 0.6f, 18.9f), 0.45f * s), Solid(kWhite, 0.8f));
  }
  c.Fill(Strokes({Arc(P(14.6f, 21.4f), 1.4f * s, 1.2f * s, 0.1f * kPi, 0.9f * kPi, 10),
                  Arc(P(17.4f, 21.4f), 1.4f * s, 1.2f * s, 0.1f * kPi, 0.9f * kPi, 10)},
                 0.5f * s),
         Solid(kInk));
}

//-------------------------------------------------------------------------------------------------
// Lettering with an outline, a glossy fill and a drop shadow
//-------------------------------------------------------------------------------------------------

struct LetterStyle {
  Color top, bottom;  // fill gradient
  float outline;      // outline width beyond the pen
  float shadow;       // drop-shadow offset
};

void DrawLettering(Canvas& c, const Lettering& text, float pen, float top, float cap,
                   const LetterStyle& style) {
  auto shape = Strokes(text.lines, pen);
  auto outer = Grow(shape, style.outline);
  c.Fill(Translate(outer, {style.shadow * 0.6f, style.shadow}), Solid(kBlack, 0.7f), 3.0f);
  c.Fill(outer, Solid(kPlum));
  c.Fill(shape, LinearGradient({0, top}, style.top, {0, top + cap}, style.bottom));
  c.Fill(Subtract(shape, Translate(shape, {-pen * 0.25f, -pen * 0.4f})), Solid(kPlum, 0.25f), 1.5f);
  c.Fill(TopHighlight(shape, pen * 0.28f, pen * 0.55f), Solid(kWhite, 0.7f), 1.2f);
}

}  // namespace

//-------------------------------------------------------------------------------------------------
// The pictures
//-------------------------------------------------------------------------------------------------

bool MakeTarget(const std::string& dir) {
  Canvas c(32, 32);
  DrawNepi(c, {0, 0}, 1.0f);
  return c.SaveKeyed(Join(dir, "nepi.png"), Hex(kKeyColor), 0.5f);
}

bool MakePointer(const std::string& dir) {
  // A round sight whose centre is the hot spot: the game centres the 32 x 32 picture on the
  // mouse, so the middle of pixel 16 is where a click lands.
  Canvas c(32, 32);
  const Vec2 o{16.5f, 16.5f};
  std::vector<std::vector<Vec2>> ticks;
  for (int i = 0; i < 4; ++i) {
    float a = i * kPi / 2;
    Vec2 d{std::cos(a), std::sin(a)};
    ticks.push_back({o + d * 10.5f, o + d * 13.0f});
  }
  auto ring = Outline(Circle(o, 8.2f), 1.25f);
  auto marks = Strokes(ticks, 1.25f);
  auto dot = Circle(o, 2.1f);
  auto all = Union(Union(ring, marks), dot);
  c.Fill(Grow(all, 1.3f), Solid(kPlum, 0.9f));
  c.Fill(Union(ring, marks), LinearGradient({8, 6}, kWhite, {24, 27}, kCream));
  c.Fill(dot, RadialGradient({15.8f, 15.6f}, 2.8f, kPinkLight, kBlush));
  return c.SaveWithAlphaCompanion(Join(dir, "mouse.png"), Join(dir, "mouse_a.png"),
                                  Hex(kKeyColor));
}

bool MakeLogo(const std::string& dir) {
  Canvas c(352, 224);
  // "Let's" on the first line with Nepi beside it, "NEPI!" large below.
  const float cap1 = 58, pen1 = 7.0f, top1 = 16;
  const float cap2 = 82, pen2 = 12.5f, top2 = 108;
  Lettering line1 = SetText("Let's", 0, top1, cap1, pen1, 3);
  Lettering line2 = SetText("NEPI!", 0, top2, cap2, pen2, 9);
  float left1 = 30, left2 = (352 - line2.width) / 2;
  line1 = SetText("Let's", left1, top1, cap1, pen1, 3);
  line2 = SetText("NEPI!", left2, top2, cap2, pen2, 9);

  // A soft glow behind everything, then sparkles.
  auto all = Union(Strokes(line1.lines, pen1), Strokes(line2.lines, pen2));
  c.Fill(Grow(all, 10), Solid(Hex(0x7a2a6a), 0.55f), 18.0f);
  Random rnd(0x4e455049);
  for (Vec2 p : {Vec2{12, 96}, Vec2{338, 22}, Vec2{340, 100}, Vec2{16, 206}, Vec2{226, 18},
                 Vec2{300, 214}}) {
    float r = rnd.Uniform(6, 11);
    c.Fill(Sparkle(p, r), Solid(kYellow, 0.95f));
    c.Fill(Sparkle(p, r * 0.45f), Solid(kWhite));
  }
  DrawLettering(c, line1, pen1, top1, cap1, {kMint, kSky, 2.5f, 5});
  DrawLettering(c, line2, pen2, top2, cap2, {kCream, kPink, 4.5f, 7});
  // Nepi waves from the end of the first line.
  DrawNepi(c, {left1 + line1.width + 20, 8}, 2.6f);
  return c.SaveOverKeyed(Join(dir, "logo.png"), kBlack, Hex(kKeyColor));
}

bool MakePrompt(const std::string& dir) {
  Canvas c(96, 32);
  const float cap = 10, pen = 1.7f;
  Lettering a = SetText("CLICK TO", 0, 3, cap, pen, 1.2f);
  Lettering b = SetText("START!", 0, 18, cap, pen, 1.6f);
  a = SetText("CLICK TO", (96 - a.width) / 2, 3, cap, pen, 1.2f);
  b = SetText("START!", (96 - b.width) / 2, 18, cap, pen, 1.6f);
  auto shape = Union(Strokes(a.lines, pen), Strokes(b.lines, pen));
  c.Fill(Grow(shape, 3), Solid(Hex(0xff7a59), 0.35f), 5.0f);
  c.Fill(Grow(shape, 1.3f), Solid(kPlum));
  c.Fill(shape, LinearGradient({0, 2}, kWhite, {0, 30}, kYellow));
  return c.SaveOverKeyed(Join(dir, "starnepi.png"), kBlack, Hex(kKeyColor));
}

bool MakeBackground(const std::string& dir) {
  const int w = 640, h = 480;
  Canvas c(w, h);
  Random rnd(0x67616d656e);
  // Night sky: deep blue at the top warming to violet at the horizon.
  c.Fill([](Vec2) { return -1.0f; },
         LinearGradient({0, 0}, Hex(0x12163a), {0, 330}, Hex(0x4a3372)));
  // Stars, small and many, a few large with a twinkle.
  for (int i = 0; i < 170; ++i) {
    Vec2 p{rnd.Uniform(0, w), rnd.Uniform(0, 300)};
    float r = rnd.Uniform(0.45f, 1.15f);
    float fade = 1.0f - p.y / 360.0f;
    c.Fill(Circle(p, r), Solid(Mix(kCream, kWhite, rnd.Uniform(0, 1)), 0.9f * fade));
  }
  for (int i = 0; i < 9; ++i) {
    Vec2 p{rnd.Uniform(20, w - 20), rnd.Uniform(20, 230)};
    c.Fill(Circle(p, 5), Solid(kCream, 0.18f), 6.0f);
    c.Fill(Sparkle(p, rnd.Uniform(4, 6.5f)), Solid(kCream, 0.9f));
  }
  // The moon with its halo and a few soft craters.
  const Vec2 moon{520, 92};
  c.Fill(Circle(moon, 60), Solid(Hex(0xfff1c9), 0.12f), 70.0f);
  c.Fill(Circle(moon, 38), RadialGradient({506, 78}, 52, Hex(0xfffbe6), Hex(0xf4dca0)));
  for (auto [x, y, r] : {std::tuple{530.f, 80.f, 7.f}, {508.f, 104.f, 5.f}, {536.f, 110.f, 4.f},
                         {500.f, 76.f, 3.f}}) {
    c.Fill(Circle({x, y}, r), Solid(Hex(0xe8c98a), 0.55f), 2.0f);
  }
  // Rolling hills, far to near: each a sum of slow waves, lit a little from the moon.
  struct Hill {
    float base, amp, freq, phase;
    Color top, bottom;
  };
  const Hill hills[] = {
      {300, 26, 0.011f, 1.3f, Hex(0x3a3570), Hex(0x2a2858)},
      {340, 30, 0.008f, 4.1f, Hex(0x24506a), Hex(0x1b3a52)},
      {392, 22, 0.013f, 2.2f, Hex(0x2f6e56), Hex(0x1f4a3e)},
  };
  for (const Hill& hill : hills) {
    auto ground = [hill](Vec2 p) {
      float top = hill.base - hill.amp * std::sin(p.x * hill.freq + hill.phase) -
                  hill.amp * 0.4f * std::sin(p.x * hill.freq * 2.7f + hill.phase * 1.7f);
      return top - p.y;
    };
    c.Fill(ground, LinearGradient({0, hill.base - hill.amp}, hill.top, {0, 480}, hill.bottom));
    c.Fill(Outline(ground, 1.0f), Solid(Mix(hill.top, kCream, 0.35f), 0.5f));
  }
  // Grass tufts and flowers on the nearest hill.
  std::vector<std::vector<Vec2>> blades;
  for (int i = 0; i < 140; ++i) {
    float x = rnd.Uniform(0, w), y = rnd.Uniform(410, 478);
    float lean = rnd.Uniform(-4, 4), tall = rnd.Uniform(6, 13);
    blades.push_back(Bezier({x, y}, {x, y - tall * 0.5f}, {x + lean * 0.5f, y - tall * 0.8f},
                            {x + lean, y - tall}, 6));
  }
  c.Fill(Strokes(blades, 0.8f), Solid(Hex(0x58a860), 0.8f));
  for (int i = 0; i < 34; ++i) {
    Vec2 p{rnd.Uniform(10, w - 10), rnd.Uniform(414, 470)};
    Color petal = (i % 3 == 0) ? kYellow : (i % 3 == 1 ? kPink : kCream);
    c.Fill(Stroke({p, p + Vec2{0, 7}}, 0.7f), Solid(kLeaf));
    for (int k = 0; k < 5; ++k) {
      float a = k * 2 * kPi / 5;
      c.Fill(Circle(p + Vec2{2.2f * std::cos(a), 2.2f * std::sin(a)}, 1.7f), Solid(petal));
    }
    c.Fill(Circle(p, 1.2f), Solid(kOrange));
  }
  // Fireflies drifting over the meadow.
  for (int i = 0; i < 16; ++i) {
    Vec2 p{rnd.Uniform(20, w - 20), rnd.Uniform(260, 440)};
    c.Fill(Circle(p, 6), Solid(Hex(0xe6ff8a), 0.25f), 8.0f);
    c.Fill(Circle(p, 1.5f), Solid(Hex(0xf4ffc0)));
  }
  // A soft vignette keeps the eye in the middle.
  c.Shade([w, h](Vec2 p) {
    float dx = (p.x - w / 2.0f) / (w / 2.0f), dy = (p.y - h / 2.0f) / (h / 2.0f);
    return Color{0.02f, 0.02f, 0.08f, 0.35f * SmoothStep(0.6f, 1.5f, dx * dx + dy * dy)};
  });
  return c.SaveOver(Join(dir, "gamen.png"), kBlack);
}

//-------------------------------------------------------------------------------------------------
// Scratches: the screen cracks a little more with every damage
//-------------------------------------------------------------------------------------------------

namespace {

struct Crack {
  std::vector<Vec2> points;
  float width;  // pen half width at its start; it thins toward the end
};

// A jagged line from `from` heading `angle`, `length` pixels long.
std::vector<Vec2> Jagged(Random& rnd, Vec2 from, float angle, float length, float wobble) {
  std::vector<Vec2> points{from};
  Vec2 p = from;
  float travelled = 0;
  while (travelled < length) {
    float step = rnd.Uniform(10, 22);
    angle += rnd.Uniform(-wobble, wobble);
    p = p + Vec2{std::cos(angle), std::sin(angle)} * step;
    points.push_back(p);
    travelled += step;
  }
  return points;
}

// One impact: rays from the centre, branches off them and rings joining neighbouring rays.
std::vector<Crack> Impact(Random& rnd, Vec2 centre, float size) {
  std::vector<Crack> cracks;
  int rays = 5 + rnd.Below(4);
  float base = rnd.Uniform(0, 2 * kPi);
  std::vector<std::vector<Vec2>> ray_points;
  for (int i = 0; i < rays; ++i) {
    float angle = base + i * 2 * kPi / rays + rnd.Uniform(-0.3f, 0.3f);
    auto line = Jagged(rnd, centre, angle, size * rnd.Uniform(0.55f, 1.0f), 0.12f);
    cracks.push_back({line, 1.2f});
    ray_points.push_back(line);
    // Branches.
    for (size_t k = 2 + rnd.Below(2); k + 1 < line.size(); k += 3 + rnd.Below(4)) {
      float side = rnd.Below(2) ? 1.0f : -1.0f;
      Vec2 d = line[k + 1] - line[k];
      float a = std::atan2(d.y, d.x) + side * rnd.Uniform(0.35f, 0.7f);
      cracks.push_back({Jagged(rnd, line[k], a, rnd.Uniform(18, 50), 0.15f), 0.75f});
    }
  }
  // Rings: short links between neighbouring rays at three distances, the web of broken glass.
  for (size_t at : {1, 2, 4}) {
    for (int i = 0; i < rays; ++i) {
      const auto& a = ray_points[i];
      const auto& b = ray_points[(i + 1) % rays];
      if (a.size() <= at || b.size() <= at || rnd.Below(10) < 3) continue;
      Vec2 p = a[at], q = b[at];
      Vec2 mid = (p + q) * 0.5f + Vec2{rnd.Uniform(-2, 2), rnd.Uniform(-2, 2)};
      cracks.push_back({{p, mid, q}, 0.7f});
    }
  }
  return cracks;
}

void DrawCrack(Canvas& c, const Crack& crack) {
  const auto& pts = crack.points;
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (Vec2 p : pts) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  c.Clip(int(x0) - 6, int(y0) - 6, int(x1) + 7, int(y1) + 7);
  // Each segment thins along the crack: a dark shadow below, a bright edge of broken glass on top.
  for (size_t i = 1; i < pts.size(); ++i) {
    float t = float(i) / pts.size();
    float wd = std::max(0.35f, crack.width * (1.0f - 0.7f * t));
    std::vector<Vec2> seg{pts[i - 1], pts[i]};
    c.Fill(Translate(Stroke(seg, wd + 0.8f), {1.0f, 1.2f}), Solid(Hex(0x0c0a1c), 0.55f), 1.4f);
  }
  for (size_t i = 1; i < pts.size(); ++i) {
    float t = float(i) / pts.size();
    float wd = std::max(0.3f, crack.width * (1.0f - 0.7f * t));
    std::vector<Vec2> seg{pts[i - 1], pts[i]};
    c.Fill(Stroke(seg, wd), Solid(Hex(0xeef6ff), 0.92f));
  }
  c.Unclip();
}

}  // namespace

bool MakeScratches(const std::string& dir) {
  const int w = 640, h = 480;
  // The impacts of all ten stages, decided once, so each stage keeps the cracks of the one before.
  Random rnd(0x6b697a75);
  const Vec2 spots[10] = {{420, 250}, {180, 320}, {300, 120}, {540, 400}, {90, 150},
                          {360, 380}, {580, 180}, {210, 210}, {470, 90},  {120, 420}};
  std::vector<std::vector<Crack>> impacts;
  for (int i = 0; i < 10; ++i) {
    Vec2 centre = spots[i] + Vec2{rnd.Uniform(-20, 20), rnd.Uniform(-20, 20)};
    impacts.push_back(Impact(rnd, centre, 90 + 12 * i));
  }

  Canvas c(w, h);
  for (int stage = 0; stage <= 10; ++stage) {
    if (stage > 0) {
      const Vec2 centre = impacts[stage - 1].front().points.front();
      for (const Crack& crack : impacts[stage - 1]) DrawCrack(c, crack);
      // The white bruise where it hit.
      c.Clip(int(centre.x) - 16, int(centre.y) - 16, int(centre.x) + 17, int(centre.y) + 17);
      c.Fill(Circle(centre, 6), Solid(Hex(0xf4f8ff), 0.55f), 6.0f);
      c.Fill(Circle(centre, 2.2f), Solid(kWhite, 0.9f));
      c.Unclip();
    }
    // A red rim around the screen that deepens with every damage. It is painted on a copy, so
    // the rims do not pile up from stage to stage.
    Canvas out = c;
    if (stage > 0) {
      float strength = 0.05f + 0.04f * stage;
      out.Shade([=](Vec2 p) {
        float edge = std::min({p.x, p.y, w - p.x, h - p.y});
        return Color{0.75f, 0.08f, 0.16f, strength * (1.0f - SmoothStep(0, 48, edge))};
      });
    }
    std::string name = "kizu" + std::to_string(stage);
    if (!out.SaveWithAlphaCompanion(dir + "/" + name + ".png", dir + "/" + name + "_a.png",
                                    Hex(kKeyColor))) {
      return false;
    }
  }
  return true;
}

}  // namespace nepi_data
