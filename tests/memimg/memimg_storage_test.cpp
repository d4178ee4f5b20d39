// MEMIMG storages and views: pitch, view rectangles, reference counts, raw fills, run tables and
// the renderer tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/graphics/software/memimg.h"

namespace temlo {
namespace {

struct Image {
  MEMIMG view{};
  ~Image() { ReleaseMemImg(&view); }
};

// A step of -1 lets CreateMemImg pick the pitch; the expected values fit a row padded up to a
// multiple of 16 bytes, and pitch_shift is its base-two log only when that pitch equals the row's
// next power of two, else -1. For example, 10 pixels of 4 bytes are 40 bytes, padded to 48, while
// the next power of two is 64, so the shift is -1.
TEST(MemImgStorage, PitchAndPitchShift) {
  struct Case {
    int width, height, type, alpha, palette, step;
    int pitch, shift;
  } cases[] = {
      {10, 10, kMemImg32, 0, 0, -1, 48, -1},   // 40 bytes padded to 48, not a power of two
      {16, 16, kMemImg32, 0, 0, -1, 64, 6},    // exactly a power of two
      {10, 4, kMemImg16, 0, 0, -1, 32, 5},     // 20 bytes: 32 is the next power of two and the pitch
      {10, 4, kMemImg16, 1, 0, -1, 48, -1},    // 16-bit with alpha: 4 bytes per pixel
      {10, 4, kMemImg32, 0, 1, -1, 16, 4},     // palette: 1 byte per pixel
      {3, 2, kMemImgGray16, 0, 0, -1, 16, -1}, // 6 bytes: 8 would be the power of two
      {16, 2, kMemImg32, 0, 0, 100, 100, -1},  // a given step is kept
  };
  for (const Case& c : cases) {
    Image img;
    ASSERT_EQ(CreateMemImg(&img.view, c.width, c.height, c.step, 0, c.type, c.palette, c.alpha, 0,
                           nullptr), 0);
    EXPECT_EQ(img.view.storage->pitch, c.pitch) << c.width << "x" << c.height << " type " << c.type;
    EXPECT_EQ(img.view.storage->pitch_shift, c.shift) << c.width << " type " << c.type;
    EXPECT_EQ(img.view.storage->format->pixel_bytes * 8, img.view.storage->format->bit_depth);
  }
}

// A create on a view that is already valid returns -1 and leaves its storage in place; a create
// with a bad size or step fails without allocating and leaves the view invalid.
TEST(MemImgStorage, CreateRefusesValidViewsBadSizesAndShortSteps) {
  Image img;
  ASSERT_EQ(CreateMemImg(&img.view, 4, 4, -1, 0, kMemImg32, 0, 0, 0, nullptr), 0);
  MemImgStorage* first = img.view.storage;
  EXPECT_EQ(CreateMemImg(&img.view, 4, 4, -1, 0, kMemImg32, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(img.view.storage, first);

  const AllocationTotals before = GetAllocationTotals();
  MEMIMG v{};
  EXPECT_EQ(CreateMemImg(&v, 0, 4, -1, 0, kMemImg32, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(CreateMemImg(&v, 4, -1, -1, 0, kMemImg32, 0, 0, 0, nullptr), -1);
  // Four 4-byte pixels take 16 bytes, so a step of 15 cannot hold a row.
  EXPECT_EQ(CreateMemImg(&v, 4, 4, 15, 0, kMemImg32, 0, 0, 0, nullptr), -1);  // row needs 16
  // 2^20 by 2^12 pixels at 4 bytes each is 16 GiB.
  EXPECT_EQ(CreateMemImg(&v, 1 << 20, 1 << 12, -1, 0, kMemImg32, 0, 0, 0, nullptr), -1);
  EXPECT_FALSE(IsMemImgValid(&v));
  EXPECT_EQ(GetAllocationTotals().count, before.count);
}

// An 8-bit gray image drops the palette, alpha and run-table flags it was given; a palette image
// drops alpha; a 16-bit image with alpha gets a premultiplied plane.
TEST(MemImgStorage, TypeRulesAndExtraPlanes) {
  Image gray, pal, alpha16;
  ASSERT_EQ(CreateMemImg(&gray.view, 5, 5, -1, 0, kMemImgGray8, 1, 1, 1, nullptr), 0);
  EXPECT_EQ(gray.view.storage->palette_flag, 0);
  EXPECT_EQ(gray.view.storage->alpha_flag, 0);
  EXPECT_EQ(gray.view.storage->run_table, nullptr);  // no run table for the 8-bit single channel

  ASSERT_EQ(CreateMemImg(&pal.view, 5, 5, -1, 0, kMemImg16, 1, 1, 1, nullptr), 0);
  EXPECT_EQ(pal.view.storage->alpha_flag, 0);  // a palette image has no alpha
  ASSERT_NE(pal.view.storage->palette, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(pal.view.storage->working_palette),
            static_cast<uint8_t*>(pal.view.storage->palette) + 1024);
  EXPECT_NE(pal.view.storage->run_table, nullptr);
  EXPECT_EQ(pal.view.storage->premultiplied, nullptr);

  ASSERT_EQ(CreateMemImg(&alpha16.view, 5, 5, -1, 0, kMemImg16, 0, 1, 1, nullptr), 0);
  EXPECT_NE(alpha16.view.storage->premultiplied, nullptr);
  EXPECT_EQ(alpha16.view.alpha_plane, alpha16.view.storage->premultiplied);
  // The alpha sits in the third byte, above the 16 color bits of a 4-byte pixel.
  EXPECT_EQ(alpha16.view.storage->format->alpha_mask, 0xFF0000u);
}

// With a caller's buffer and step 64 (16 pixels of 4 bytes), the view writes into that buffer, and
// the release frees nothing that the caller owns.
TEST(MemImgStorage, ExternalPixelsAreUsedAndNotFreed) {
  std::vector<uint32_t> pixels(16 * 4, 0x12345678u);
  const AllocationTotals before = GetAllocationTotals();
  {
    Image img;
    ASSERT_EQ(CreateMemImg(&img.view, 16, 4, 64, 0, kMemImg32, 0, 0, 0, pixels.data()), 0);
    EXPECT_EQ(img.view.pixels, reinterpret_cast<uint8_t*>(pixels.data()));
    FillMemImgRaw(&img.view, nullptr, 0xAABBCCDDu);
  }
  EXPECT_EQ(GetAllocationTotals().count, before.count);
  // Index 63 is the last pixel of the 16 by 4 buffer, so the fill reached its end.
  EXPECT_EQ(pixels[63], 0xAABBCCDDu);  // still ours to read after the release
}

// Each valid view adds one reference to the shared storage; the storage is freed only when the
// last reference goes.
TEST(MemImgStorage, ViewsShareTheStorageUntilTheLastRelease) {
  MEMIMG parent{}, outside{}, inside{}, part{};
  ASSERT_EQ(CreateMemImg(&parent, 10, 10, -1, 0, kMemImg32, 0, 0, 0, nullptr), 0);
  MemImgStorage* s = parent.storage;

  // A 10 by 10 rectangle at 5,5 overruns the 10 by 10 parent, so the view stays invalid and takes
  // no reference.
  MakeMemImgView(&outside, &parent, 5, 5, 10, 10);
  EXPECT_FALSE(IsMemImgValid(&outside));
  MakeMemImgView(&outside, &parent, -1, 0, 5, 5);
  EXPECT_FALSE(IsMemImgValid(&outside));
  EXPECT_EQ(s->ref_count, 1);

  MakeMemImgView(&inside, &parent, 0, 0, 10, 10);
  ASSERT_TRUE(IsMemImgValid(&inside));
  EXPECT_EQ(s->ref_count, 2);
  MakeMemImgView(&part, &inside, 2, 3, 4, 4);
  ASSERT_TRUE(IsMemImgValid(&part));
  // The part view is 2,3 inside a view at 0,0, so it starts 3 rows and two 4-byte pixels into the
  // parent.
  EXPECT_EQ(part.pixels, parent.pixels + 3 * s->pitch + 2 * 4);
  EXPECT_EQ(s->ref_count, 3);

  const AllocationTotals alive = GetAllocationTotals();
  ReleaseMemImg(&parent);
  EXPECT_FALSE(IsMemImgValid(&parent));
  ReleaseMemImg(&parent);  // a second release of an invalid view does nothing
  EXPECT_EQ(s->ref_count, 2);
  FillMemImgRaw(&part, nullptr, 0x01020304u);  // the storage is still there to write
  ReleaseMemImg(&inside);
  EXPECT_EQ(GetAllocationTotals().count, alive.count);
  ReleaseMemImg(&part);
  EXPECT_LT(GetAllocationTotals().count, alive.count);
}

// The rectangle {4, -3, 10, 2} is clipped to columns 4 and 5 of rows 0 and 1, and only the pixel's
// own bytes are written: one byte of 0x5A, two of 0xF81F, four of 0x7FF81F.
TEST(MemImgStorage, FillRawClipsToTheViewAndWritesEachSize) {
  struct Case {
    int type, palette, alpha;
    uint32_t pixel;
  } cases[] = {{kMemImg32, 0, 0, 0x80FF0102u}, {kMemImg16, 0, 0, 0xF81Fu},
               {kMemImg16, 0, 1, 0x7FF81Fu},   {kMemImg32, 1, 0, 0x5Au},
               {kMemImgGray16, 0, 0, 0xBEEFu}};
  for (const Case& c : cases) {
    Image img;
    ASSERT_EQ(CreateMemImg(&img.view, 6, 5, -1, 0, c.type, c.palette, c.alpha, 0, nullptr), 0);
    const int bytes = MemImgPixelBytes(img.view.storage);
    const MemImgRect rect{4, -3, 10, 2};  // reaches past the right and top edges
    FillMemImgRaw(&img.view, &rect, c.pixel);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        uint32_t v = 0;
        std::memcpy(&v, img.view.pixels + y * img.view.storage->pitch + x * bytes, bytes);
        // For 4-byte pixels the mask is written out as ~0u, because shifting 1u by 32 is
        // undefined.
        const uint32_t want = (x >= 4 && y < 2) ? c.pixel & (bytes == 4 ? ~0u : (1u << (8 * bytes)) - 1) : 0;
        EXPECT_EQ(v, want) << "type " << c.type << " at " << x << "," << y;
      }
  }
}

// Run bytes of one row, up to and including the end byte.
std::vector<uint8_t> RowRuns(const MemImgStorage* s, int row) {
  // The run table holds the rows back to back, each closed by the end byte, so reaching a row
  // means skipping that many end bytes.
  const uint8_t* p = s->run_table;
  for (int r = 0; r < row; ++r)
    while (*p++ != kMemImgRunEnd) {}
  std::vector<uint8_t> out;
  do out.push_back(*p); while (*p++ != kMemImgRunEnd);
  return out;
}

// Each run byte keeps its kind in the top two bits (00 transparent, 01 opaque, 10 translucent, 11
// end) and the run length minus one in the low six bits, so one run covers at most 64 pixels. For
// example, 100 opaque pixels give 0x40+63 and then 0x40+35.
TEST(MemImgStorage, RunTableRowsByKeyIndexAndAlpha) {
  {
    Image img;  // 100 opaque pixels: runs of 64 and 36
    ASSERT_EQ(CreateMemImg(&img.view, 100, 2, -1, 0, kMemImg32, 0, 0, 1, nullptr), 0);
    FillMemImgRaw(&img.view, nullptr, 0xFF123456u);
    const MemImgRect second{0, 1, 3, 2};
    FillMemImgRaw(&img.view, &second, 0);  // the key
    UpdateMemImgRunTable(img.view.storage);
    EXPECT_EQ(img.view.storage->run_table_valid, 1);
    EXPECT_EQ(RowRuns(img.view.storage, 0), (std::vector<uint8_t>{0x7F, 0x63, 0xC0}));
    EXPECT_EQ(RowRuns(img.view.storage, 1), (std::vector<uint8_t>{0x02, 0x7F, 0x60, 0xC0}));
    FillMemImgRaw(&img.view, &second, 1);
    // A raw fill marks the run table as stale, so UpdateMemImgRunTable must run again before the
    // runs are read.
    EXPECT_EQ(img.view.storage->run_table_valid, 0);  // pixels changed
  }
  {
    Image img;  // palette: index equal to the key is transparent
    ASSERT_EQ(CreateMemImg(&img.view, 5, 1, -1, 7, kMemImg16, 1, 0, 1, nullptr), 0);
    const uint8_t idx[5] = {7, 7, 1, 7, 2};
    std::memcpy(img.view.pixels, idx, 5);
    UpdateMemImgRunTable(img.view.storage);
    // The key 7 makes indices 7,7,1,7,2 into 2 transparent, 1 opaque, 1 transparent and 1 opaque
    // pixel.
    EXPECT_EQ(RowRuns(img.view.storage, 0), (std::vector<uint8_t>{0x01, 0x40, 0x00, 0x40, 0xC0}));
  }
  {
    Image img;  // alpha: 0 transparent, 255 opaque, anything else translucent
    ASSERT_EQ(CreateMemImg(&img.view, 6, 1, -1, 0, kMemImg16, 0, 1, 1, nullptr), 0);
    const uint32_t px[6] = {0x00FFFF, 0xFF0000, 0xFF1234, 0x800000, 0x010000, 0x00FFFF};
    std::memcpy(img.view.pixels, px, sizeof px);
    UpdateMemImgRunTable(img.view.storage);
    UpdateMemImgPremultiplied(img.view.storage);
    // The alpha bytes 0, 255, 255, 0x80, 1 and 0 give runs of 1 transparent, 2 opaque, 2
    // translucent and 1 transparent pixel.
    EXPECT_EQ(RowRuns(img.view.storage, 0), (std::vector<uint8_t>{0x00, 0x41, 0x81, 0x00, 0xC0}));
    uint32_t pre[6];
    std::memcpy(pre, img.view.alpha_plane, sizeof pre);
    // Each 5/6/5 channel is scaled by alpha times c shifted right by 8, so even alpha 255 changes
    // it: 0x1234 has channels 2, 17 and 20, which become 1, 16 and 19.
    EXPECT_EQ(pre[2], 0xFF0000u | ((0x1234 >> 11) * 255 >> 8) << 11 | (((0x1234 >> 5) & 63) * 255 >> 8) << 5 |
                          ((0x1234 & 31) * 255 >> 8));
    EXPECT_EQ(pre[3], 0x800000u);
  }
}

// mul[a][b] is a*b/255 truncated; signed_mul[a][i] matches a*(i-255)/255 truncated toward zero;
// mix6[w][a][b] is b+(a-b)*w/63, giving a at w 63 and b at w 0.
TEST(MemImgStorage, RendererTables) {
  ASSERT_EQ(InitMemImgRenderer(16), 0);
  const MemImgTables& t = g_memimg_tables;
  EXPECT_EQ(t.mul[255][200], 200u);
  EXPECT_EQ(t.mul[128][255], 128u);
  EXPECT_EQ(t.mul[100][3], 1u);  // 300 / 255
  EXPECT_EQ(t.signed_mul[255][0], -255);
  EXPECT_EQ(t.signed_mul[100][255 - 3], -1);  // truncated toward zero
  EXPECT_EQ(t.mix6[63][10][50], 10);
  EXPECT_EQ(t.mix6[0][10][50], 50);
  EXPECT_EQ(t.mix6[32][63][0], 32);

  MEMIMG screen{};
  // Unlike CreateMemImg, which refuses a view whose magic is already set, the screen image
  // overwrites such a record without a storage.
  screen.magic = kMemImgMagic;  // a stale record: the screen image clears it first
  ASSERT_EQ(CreateScreenMemImg(&screen, 8, 8, -1), 0);
  EXPECT_EQ(screen.storage->format_type, kMemImg16);
  EXPECT_EQ(screen.storage->run_table, nullptr);
  ReleaseMemImg(&screen);
  EndMemImgRenderer();
  // Ending the renderer frees the tables and leaves mul null.
  EXPECT_EQ(t.mul, nullptr);
}

}  // namespace
}  // namespace temlo
