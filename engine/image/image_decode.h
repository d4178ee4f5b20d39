// Image file decoding: a chain of decoders tried in order on one DataStream (caller-registered
// decoders first, then BMP, JPEG, PNG, raw BGRA, TGA, DDS), and the loaders that open a file or a
// memory block, decode it, optionally mirror it or describe it as a bitmap, and find the "_a"
// alpha companion.
//
// A decoder leaves the pixels in the layout cheapest for its file type, rows from the top, and
// describes it in the image's ColorFormat. The pixels belong to the caller (ReleaseStandardImage).
#pragma once

#include <string>

#include "engine/file/file.h"
#include "engine/image/color_format.h"
#include "engine/image/pixel_transfer.h"

namespace temlo {

// A decoder fills `image` and returns 0, or returns anything else, having freed all it took.
using ImageDecoder = int (*)(DataStream* stream, StandardImage* image);

int DecodeBmp(DataStream* stream, StandardImage* image);
int DecodeJpeg(DataStream* stream, StandardImage* image);
int DecodePng(DataStream* stream, StandardImage* image);
int DecodeBgra(DataStream* stream, StandardImage* image);
int DecodeTga(DataStream* stream, StandardImage* image);
int DecodeDds(DataStream* stream, StandardImage* image);

// Adds a decoder tried before the built-in ones (up to 10). Returns 0, -1 when the table is full.
int AddImageDecoder(ImageDecoder decoder);
// Forgets the added decoders.
void ClearImageDecoders();

// Runs the chain; before each try the stream is put back at 0 and the image record cleared.
// Returns 0 when a decoder accepted the data, -1 when none did (nothing is logged).
int DecodeImageStream(DataStream* stream, StandardImage* image);

// Decodes the file at `path` (or, with from_memory, the memory_size bytes at `memory`). With
// mirror the rows are reversed left to right. With make_dib the result is a bitmap description
// in a new engine block *dib_info and its rows *dib_bits (both engine blocks the caller frees);
// otherwise the decoded image goes to *image. Returns 0 or -1.
int LoadStandardImage(const char* path, const void* memory, int memory_size, int from_memory,
                      int make_dib, int mirror, StandardImage* image, DibInfo** dib_info,
                      void** dib_bits);

// The name of a file's alpha companion: the path with "_a" before the last '.' of its file name
// (a '.' in a folder name does not count), or with "_a" appended when the file name has none.
std::string AlphaCompanionPath(const char* path);

// Loads the image, then its alpha companion: the file AlphaCompanionPath names, or with
// alpha_from_memory the block at alpha_memory.
// Returns -1 when the image fails, 0 when both were loaded, 1 when there is no alpha image.
int LoadImageWithAlpha(const char* path, const void* memory, int memory_size, int from_memory,
                       const void* alpha_memory, int alpha_size, int alpha_from_memory,
                       StandardImage* image, StandardImage* alpha_image, int mirror);

}  // namespace temlo
