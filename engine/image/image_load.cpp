// The decoder chain and the image loaders.
#include <cstring>
#include <string>

#include "engine/core/alloc.h"
#include "engine/core/cp932.h"
#include "engine/file/path.h"
#include "engine/image/image_decode.h"

namespace temlo {
namespace {

constexpr int kMaxAddedDecoders = 10;

// Decoders added by the program, tried before the built-in ones in the order they were added.
struct DecoderTable {
  int count;                                // used entries of `decoders`
  ImageDecoder decoders[kMaxAddedDecoders];
};
DecoderTable g_decoders;

// Built-in decoders, strong signatures first and TGA, which has none, near the end.
constexpr ImageDecoder kBuiltInDecoders[] = {DecodeBmp,  DecodeJpeg, DecodePng,
                                             DecodeBgra, DecodeTga,  DecodeDds};

bool TryDecoder(ImageDecoder decoder, DataStream* stream, StandardImage* image) {
  std::memset(image, 0, sizeof *image);
  if (stream->ops.seek(stream->data, 0, 0) != 0) return false;
  if (decoder(stream, image) == 0) return true;
  std::memset(image, 0, sizeof *image);
  return false;
}

// Reverses every row through a new block (block data is expanded first).
int MirrorDecodedImage(StandardImage* image) {
  if (ExpandBlockCompressed(image) != 0) return -1;
  if (image->width <= 0 || image->height <= 0) return 0;
  const size_t bytes = static_cast<size_t>(image->pitch) * image->height;
  auto* mirrored = static_cast<unsigned char*>(TEMLO_ALLOC(bytes));
  if (!mirrored) return -1;
  TransferPixels(mirrored, image->pitch, &image->format, image->pixels, image->pitch,
                 &image->format, nullptr, 0, nullptr, 0, 0,
                 PixelRect{0, 0, image->width, image->height}, {.mirror = 1});
  TEMLO_FREE(image->pixels);
  image->pixels = mirrored;
  image->mip_levels = 0;  // only the first level was carried over
  return 0;
}

}  // namespace

int AddImageDecoder(ImageDecoder decoder) {
  if (!decoder || g_decoders.count >= kMaxAddedDecoders) return -1;
  g_decoders.decoders[g_decoders.count++] = decoder;
  return 0;
}

void ClearImageDecoders() { g_decoders = DecoderTable{}; }

int DecodeImageStream(DataStream* stream, StandardImage* image) {
  for (int i = 0; i < g_decoders.count; ++i)
    if (TryDecoder(g_decoders.decoders[i], stream, image)) return 0;
  for (ImageDecoder decoder : kBuiltInDecoders)
    if (TryDecoder(decoder, stream, image)) return 0;
  return -1;
}

int LoadStandardImage(const char* path, const void* memory, int memory_size, int from_memory,
                      int make_dib, int mirror, StandardImage* image, DibInfo** dib_info,
                      void** dib_bits) {
  DataStream stream;
  if (from_memory) {
    if (MakeMemoryStream(memory, memory_size, &stream) != 0) return -1;
  } else {
    const FileHandle file = FileOpen(path, 0, 1, 0);
    if (!file) return -1;
    stream = MakeFileStream(file);
  }
  StandardImage decoded{};
  const int result = DecodeImageStream(&stream, &decoded);
  stream.ops.close(stream.data);
  if (result != 0) return -1;

  if (mirror == 1 && MirrorDecodedImage(&decoded) != 0) {
    ReleaseStandardImage(&decoded);
    return -1;
  }
  if (make_dib) {
    auto* info = static_cast<DibInfo*>(TEMLO_ALLOC(sizeof(DibInfo)));
    void* bits = nullptr;
    const int made = info ? MakeDIBFromImage(&decoded, info, &bits, 0, 0) : -1;
    if (made < 0) {
      if (info) TEMLO_FREE(info);
      ReleaseStandardImage(&decoded);
      return -1;
    }
    // The rows now belong to the caller through dib_bits: either the image's own block or a
    // converted copy, in which case the image's block is no longer needed.
    if (made == 1) ReleaseStandardImage(&decoded);
    *dib_info = info;
    *dib_bits = bits;
    return 0;
  }
  *image = decoded;
  return 0;
}

std::string AlphaCompanionPath(const char* path) {
  // "_a" goes before the last '.' of the file name, or at its end when the name has none; a '.'
  // in a folder name is not the file's. The second byte of a two-byte character may look like '\'
  // and is passed over with its first.
  std::string alpha_path = path;
  size_t dot = std::string::npos;
  for (size_t i = 0; i < alpha_path.size(); ++i) {
    const char c = alpha_path[i];
    if (IsCp932LeadByte(static_cast<unsigned char>(c)) && i + 1 < alpha_path.size()) {
      ++i;
    } else if (IsPathSeparator(c)) {
      dot = std::string::npos;
    } else if (c == '.') {
      dot = i;
    }
  }
  if (dot == std::string::npos) {
    alpha_path += "_a";
  } else {
    alpha_path.insert(dot, "_a");
  }
  return alpha_path;
}

int LoadImageWithAlpha(const char* path, const void* memory, int memory_size, int from_memory,
                       const void* alpha_memory, int alpha_size, int alpha_from_memory,
                       StandardImage* image, StandardImage* alpha_image, int mirror) {
  if (LoadStandardImage(path, memory, memory_size, from_memory, 0, mirror, image, nullptr,
                        nullptr) != 0)
    return -1;
  if (alpha_from_memory) {
    if (!alpha_memory) return 1;
    return LoadStandardImage(nullptr, alpha_memory, alpha_size, 1, 0, mirror, alpha_image,
                             nullptr, nullptr) == 0
               ? 0
               : 1;
  }
  if (!path) return 1;
  const std::string alpha_path = AlphaCompanionPath(path);
  return LoadStandardImage(alpha_path.c_str(), nullptr, 0, 0, 0, mirror, alpha_image, nullptr,
                           nullptr) == 0
             ? 0
             : 1;
}

}  // namespace temlo
