// DXT1-DXT5 files loaded by LoadGraphFile into hardware graphs: the textures hold the pixels worked
// out by hand, whether the device keeps the blocks (and decodes them itself) or the engine expands
// them first (the kinds that hold colors times alpha).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <epoxy/gl.h>

#include "engine/graphics/graph.h"
#include "hardware/hardware_fixture.h"
#include "image/dxt_fixtures.h"

namespace temlo::test {
namespace {

using HardwareDxt = HardwareTest;

// The texture of a graph's first draw piece read back as 0xAARRGGBB, with the part the graph
// covers starting at (*x0, *y0).
std::vector<uint32_t> GraphTexture(int graph, int* width, int* x0, int* y0) {
  const GraphEntry* entry = LookupGraph(graph);
  if (!entry || entry->piece_count < 1) return {};
  const DrawPiece& piece = entry->pieces[0];
  *width = piece.piece->texture_width;
  *x0 = piece.texture_x;
  *y0 = piece.texture_y;
  std::vector<uint32_t> pixels(static_cast<size_t>(piece.piece->texture_width) *
                               piece.piece->texture_height);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<uintptr_t>(piece.piece->texture)));
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return pixels;
}

// Whether every channel of two 0xAARRGGBB values differs by at most `tolerance`.
::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int g = static_cast<int>(got >> shift & 255), w = static_cast<int>(want >> shift & 255);
    if (std::abs(g - w) > tolerance) {
      char text[64];
      std::snprintf(text, sizeof text, "%08X is not %08X", got, want);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(HardwareDxt, GraphTexturesHoldTheWorkedOutPixels) {
  StartIn(true);
  for (const DxtCase& c : kDxtCases) {
    for (bool small : {true, false}) {
      const std::string what = std::string(c.name) + (small ? " 4x4" : " 8x8");
      const std::string name = std::string(c.name) + (small ? "s.dds" : "b.dds");
      WriteFile(name, DxtFile(c, small));
      const int graph = LoadGraphFile(name.c_str(), 0);
      ASSERT_NE(graph, -1) << what;
      const int side = small ? 4 : 8;
      int w = 0, h = 0;
      EXPECT_EQ(QueryGraphSize(graph, &w, &h), 0);
      EXPECT_EQ(w, side) << what;
      EXPECT_EQ(h, side) << what;
      // DXT1, DXT3 and DXT5 stay blocks that the device decodes; its interpolations may round
      // the other way (one step). DXT2 and DXT4 are expanded by the engine: exact.
      const int kept = LookupGraph(graph)->image->setup.dxt;
      EXPECT_EQ(kept, c.kind == 2 || c.kind == 4 ? 0 : c.kind) << what;
      const int tolerance = kept ? 1 : 0;
      int tw = 0, x0 = 0, y0 = 0;
      const std::vector<uint32_t> texture = GraphTexture(graph, &tw, &x0, &y0);
      ASSERT_FALSE(texture.empty()) << what;
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          EXPECT_TRUE(Near(texture[static_cast<size_t>(y0 + y) * tw + x0 + x],
                           DxtExpected(c, small, x, y), tolerance))
              << what << " at " << x << "," << y;
      EXPECT_EQ(FreeGraph(graph), 0);
    }
  }
}

}  // namespace
}  // namespace temlo::test
