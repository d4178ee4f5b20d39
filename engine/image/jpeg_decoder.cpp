// JPEG decoder, through the version-62 interface of the installed libjpeg.
//
// The library reads through a source manager over the DataStream (4096-byte pieces). Its fatal
// errors come back here by a jump; its messages go to the engine's debugger output. Results:
// 24-bit blue-green-red rows of exactly width x 3 bytes (the pitch is not padded), or 8-bit gray
// palette rows for one-component files. Four-component (CMYK) files are refused.
//
// The function that sets the jump point holds nothing that needs a destructor.
#include <algorithm>
#include <csetjmp>
#include <cstdio>

// jpeglib.h expects size_t and FILE to be declared.
#include <jerror.h>
#include <jpeglib.h>

#include "engine/core/log.h"
#include "engine/image/decoder_util.h"
#include "engine/image/image_decode.h"

namespace temlo {
namespace {

// The stream is read in 4096-byte pieces. One buffer fill gathers up to 16 of them, because the
// library's fast entropy decoder steps aside for its slow one near every buffer end: with
// single-piece buffers a decode takes about 14 % longer.
constexpr size_t kPieceSize = 4096;
constexpr size_t kBufferSize = 16 * kPieceSize;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

struct SourceManager {
  jpeg_source_mgr pub;
  DataStream* stream;
  int64_t size;  // bytes from the set-up position to the end
  int64_t left;
  JOCTET buffer[kBufferSize];
};

void OutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX + 1];
  cinfo->err->format_message(cinfo, text);
  DebugOutput(text);
  DebugOutput("\n");
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  cinfo->err->output_message(cinfo);
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  size_t got = 0;
  while (got < kBufferSize && src->left - static_cast<int64_t>(got) > 0) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(kPieceSize, src->left - static_cast<int64_t>(got)));
    const size_t piece = src->stream->ops.read(src->buffer + got, 1, want, src->stream->data);
    got += piece;
    if (piece < want) {  // the stream ended before its size said
      src->left = static_cast<int64_t>(got);
      break;
    }
  }
  if (got == 0) {
    if (src->size == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // Out of data: warn and end the image here.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
    src->left = 0;
  } else {
    src->left -= static_cast<int64_t>(got);
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = got;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// What the decoding allocated and found out; freed by the caller after a failure.
struct JpegResult {
  unsigned char* pixels;
  int width, height, components;
};

bool Decompress(jpeg_decompress_struct* cinfo, ErrorManager* err, JpegResult* result) {
  if (setjmp(err->jump)) return false;
  jpeg_read_header(cinfo, TRUE);
  // Anything beyond gray or color (CMYK, YCCK) has no meaningful layout here.
  if (cinfo->out_color_space == JCS_RGB) {
    cinfo->out_color_space = JCS_EXT_BGR;  // stored blue, green, red
  } else if (cinfo->out_color_space != JCS_GRAYSCALE) {
    return false;
  }
  const int components = cinfo->out_color_space == JCS_GRAYSCALE ? 1 : 3;
  size_t bytes;
  if (!DimensionsOk(cinfo->image_width, cinfo->image_height) ||
      !ImageBytes(cinfo->image_width, cinfo->image_height, components, &bytes))
    return false;
  // Whole-image buffers of progressive files count against the same limit.
  cinfo->mem->max_memory_to_use = kMaxImageBytes;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_components != components) return false;
  result->pixels = static_cast<unsigned char*>(TEMLO_ALLOC(bytes));
  if (!result->pixels) return false;
  result->width = static_cast<int>(cinfo->output_width);
  result->height = static_cast<int>(cinfo->output_height);
  result->components = components;
  const size_t pitch = static_cast<size_t>(result->width) * components;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = result->pixels + cinfo->output_scanline * pitch;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace

int DecodeJpeg(DataStream* s, StandardImage* image) {
  const int start = s->ops.tell(s->data);
  int64_t end = 0;
  if (start < 0 || s->ops.seek(s->data, 0, 2) != 0) return -1;
  end = s->ops.tell(s->data);
  if (end < start || !SeekTo(s, start)) return -1;
  // Every JPEG file starts with its start-of-image marker; anything else is declined before the
  // library is set up (it would refuse it at the same place).
  unsigned char marker[2];
  if (end - start >= 2) {
    if (!ReadExact(s, marker, 2) || marker[0] != 0xFF || marker[1] != 0xD8) return -1;
    if (!SeekTo(s, start)) return -1;
  }

  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = OutputMessage;
  jpeg_create_decompress(&cinfo);

  auto* src = static_cast<SourceManager*>(TEMLO_ALLOC(sizeof(SourceManager)));
  if (!src) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->stream = s;
  src->size = end - start;
  src->left = src->size;
  cinfo.src = &src->pub;

  JpegResult r{};
  const bool ok = Decompress(&cinfo, &err, &r);
  jpeg_destroy_decompress(&cinfo);
  TEMLO_FREE(src);
  if (!ok) {
    if (r.pixels) TEMLO_FREE(r.pixels);
    return -1;
  }
  if (r.components == 1) {
    MakeGrayPaletteFormat(&image->format);
  } else {
    MakeRGB24Format(&image->format);
  }
  image->width = r.width;
  image->height = r.height;
  image->pitch = r.width * r.components;
  image->pixels = r.pixels;
  return 0;
}

}  // namespace temlo
