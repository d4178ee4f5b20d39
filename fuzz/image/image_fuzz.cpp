// DecodeImageStream on arbitrary bytes. Whatever a decoder accepts is then expanded and
// converted to ARGB, so that an image record whose pitch, size or format does not match its
// pixel block shows up as an out-of-bounds access here rather than in a caller.
#include <cstddef>
#include <cstdint>

#include "engine/image/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace temlo;
  if (size > (1u << 24)) return 0;
  DataStream stream;
  if (MakeMemoryStream(data, static_cast<int>(size), &stream) != 0) return 0;
  StandardImage image{};
  const int decoded = DecodeImageStream(&stream, &image);
  stream.ops.close(stream.data);
  if (decoded != 0) return 0;
  if (ExpandBlockCompressed(&image) == 0 && image.format.pixel_bytes >= 1 &&
      image.format.pixel_bytes <= 4) {
    StandardImage argb{};
    const int w = image.width < 64 ? image.width : 64;
    const int h = image.height < 64 ? image.height : 64;
    if (CreateARGB8Image(w, h, &argb) == 0) {
      // The last rows and columns, where a short block would be overrun first.
      CopyImageRect(&argb, &image, 0, 0, w, h, image.width - w, image.height - h);
      ReleaseStandardImage(&argb);
    }
  }
  ReleaseStandardImage(&image);
  return 0;
}
