/*
 * Support for the text tests. TextFixture starts the engine after putting g_font_settings back to
 * their defaults, so a default font chosen by an earlier test in the same process is not carried
 * into the next. Target owns a MEMIMG and reads its pixels through At, which Lit, LitBounds and
 * the PNG writer all share. SavePngIfAsked writes a target out only when an environment folder is
 * named.
 */
#include "text_fixture.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/graphics/draw_state.h"
#include "engine/text/font.h"
#include "temlo/temlo.h"

namespace temlo::test {

void ResetFontSettings() { g_font_settings = FontSettings{}; }

void TextFixture::SetUp() {
  EngineFixture::SetUp();
  ResetFontSettings();
  ASSERT_EQ(InitEngine(), 0);
}

void TextFixture::TearDown() { EngineFixture::TearDown(); }

Target::Target(int width, int height, int type) {
  CreateMemImg(&image, width, height, -1, 0, type, 0, 0, 0, nullptr);
}

Target::~Target() { ReleaseMemImg(&image); }

uint32_t Target::At(int x, int y) const {
  // Rows are pitch bytes apart. memcpy reads a pixel without assuming alignment, and 32-bit pixels
  // lose their top byte, so only the 24 colour bits decide whether a pixel is lit.
  const uint8_t* row = image.pixels + static_cast<ptrdiff_t>(y) * image.storage->pitch;
  if (image.storage->format_type == kMemImg16) {
    uint16_t v;
    std::memcpy(&v, row + x * 2, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, row + x * 4, 4);
  return v & 0xFFFFFF;
}

int Target::Lit(int x1, int y1, int x2, int y2) const {
  int n = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) n += At(x, y) != 0;
  return n;
}

void Target::LitBounds(int* x1, int* y1, int* x2, int* y2) const {
  *x1 = *y1 = *x2 = *y2 = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (!At(x, y)) continue;
      if (*x1 < 0 || x < *x1) *x1 = x;
      // Rows are scanned top-down, so the first lit row sets y1 and the last sets y2. Both x2 and
      // y2 are exclusive, and all four stay -1 when nothing is lit.
      if (*y1 < 0) *y1 = y;
      if (x + 1 > *x2) *x2 = x + 1;
      *y2 = y + 1;
    }
}

void SavePngIfAsked(const Target& target, const std::string& name) {
  const char* dir = std::getenv("TEMLO_TEXT_PNG_DIR");
  if (!dir || !*dir) return;
  const std::string path = std::string(dir) + "/" + name + ".png";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports write errors by jumping back here, and the handler frees both structs and
  // closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return;
  }
  png_init_io(png, f);
  // TEMLO_TEXT_PNG_SCALE enlarges every pixel to a square of that many pixels.
  const char* scale_text = std::getenv("TEMLO_TEXT_PNG_SCALE");
  // The scale is clamped to 1 through 16, and text that is not a number reads as 0 and so becomes
  // 1.
  const int scale = scale_text ? std::max(1, std::min(16, std::atoi(scale_text))) : 1;
  const int w = target.image.width * scale, h = target.image.height * scale;
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  const bool is16 = target.image.storage->format_type == kMemImg16;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = target.At(x / scale, y / scale);
      // 16-bit pixels are read as 5-6-5 fields, each stretched to 0..255, so a green of 63 gives
      // 255 and a green of 32 gives 129.
      row[x * 3 + 0] = static_cast<png_byte>(is16 ? ((c >> 11) & 31) * 255 / 31 : (c >> 16) & 255);
      row[x * 3 + 1] = static_cast<png_byte>(is16 ? ((c >> 5) & 63) * 255 / 63 : (c >> 8) & 255);
      row[x * 3 + 2] = static_cast<png_byte>(is16 ? (c & 31) * 255 / 31 : c & 255);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

}  // namespace temlo::test
