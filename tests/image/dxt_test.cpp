// DXT1-DXT5 files: decoded by LoadStandardImage into their block format, expanded to the pixels
// worked out by hand, and loaded by LoadGraphFile into software graphs holding the same pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/graphics/graph.h"
#include "graphics/graphics_fixture.h"
#include "image/dxt_fixtures.h"

namespace temlo::test {
namespace {

// Reads the 4 bytes of pixel (x, y), stepping rows by pitch, into a host-order word, which the
// test compares directly with the 0xAARRGGBB table entries.
uint32_t ImagePixel(const StandardImage& image, int x, int y) {
  uint32_t v;
  std::memcpy(&v, image.pixels + static_cast<size_t>(y) * image.pitch + x * 4, 4);
  return v;
}

TEST(DxtImages, BlocksOfEveryKindExpandToTheWorkedOutPixels) {
  for (const DxtCase& c : kDxtCases) {
    for (bool small : {true, false}) {
      const std::string what = std::string(c.name) + (small ? " 4x4" : " 8x8");
      const std::string file = DxtFile(c, small);
      const int side = small ? 4 : 8;
      StandardImage image{};
      // Mirror is passed as 0: with mirror set the loader expands DXT data itself, as the mirror
      // test shows, and the block format checked below would already be 0.
      ASSERT_EQ(LoadStandardImage(nullptr, file.data(), static_cast<int>(file.size()), 1, 0, 0,
                                  &image, nullptr, nullptr),
                0)
          << what;
      EXPECT_EQ(image.format.block_format, c.kind) << what;
      // A DXT1 block packs 16 pixels into 8 bytes (4 bits each); the other kinds add an 8-byte
      // alpha half, giving 8 bits each.
      EXPECT_EQ(image.format.bit_depth, c.kind == 1 ? 4 : 8) << what;
      EXPECT_EQ(image.width, side) << what;
      EXPECT_EQ(image.height, side) << what;
      ASSERT_EQ(ExpandBlockCompressed(&image), 0) << what;
      // Expansion leaves a plain 32-bit format with an alpha byte on top, and the pitch check
      // means each row holds exactly side pixels.
      EXPECT_EQ(image.format.block_format, 0) << what;
      EXPECT_EQ(image.format.alpha_mask, 0xFF000000u) << what;
      ASSERT_EQ(image.pitch, side * 4) << what;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          EXPECT_EQ(ImagePixel(image, x, y), DxtExpected(c, small, x, y))
              << what << " at " << x << "," << y;
      ReleaseStandardImage(&image);
    }
  }
}

class DxtGraphs : public GraphicsTest {};

TEST_F(DxtGraphs, SoftwareGraphsHoldTheWorkedOutPixels) {
  Start(32);
  for (const DxtCase& c : kDxtCases) {
    for (bool small : {true, false}) {
      const std::string what = std::string(c.name) + (small ? " 4x4" : " 8x8");
      // Each case and size gets its own file, e.g. "DXT3s.dds" for the 4 x 4 and "DXT3b.dds" for
      // the 8 x 8.
      const std::string name = std::string(c.name) + (small ? "s.dds" : "b.dds");
      WriteFile(name, DxtFile(c, small));
      const int graph = LoadGraphFile(name.c_str(), 0);
      ASSERT_NE(graph, -1) << what;
      const int side = small ? 4 : 8;
      int w = 0, h = 0;
      EXPECT_EQ(QueryGraphSize(graph, &w, &h), 0);
      EXPECT_EQ(w, side) << what;
      EXPECT_EQ(h, side) << what;
      const GraphEntry* entry = LookupGraph(graph);
      // The tables' alpha bytes are compared below, so the graph must be set up with alpha.
      ASSERT_EQ(entry->image->setup.alpha, 1) << what;
      const MEMIMG& view = entry->view;
      ASSERT_EQ(view.storage->format_type, kMemImg32) << what;
      for (int y = 0; y < side; ++y) {
        // Each row starts pitch bytes after the last; only its first side words are compared.
        const auto* row = reinterpret_cast<const uint32_t*>(view.pixels + y * view.storage->pitch);
        for (int x = 0; x < side; ++x)
          EXPECT_EQ(row[x], DxtExpected(c, small, x, y)) << what << " at " << x << "," << y;
      }
      EXPECT_EQ(FreeGraph(graph), 0);
    }
  }
}

}  // namespace
}  // namespace temlo::test
