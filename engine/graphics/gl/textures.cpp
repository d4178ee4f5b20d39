// Textures of hardware graphs: one per TexturePiece in the format the device chose for the image's
// format index, cleared at creation; uploads through TransferPixels into the format's layout (block
// data uploaded as blocks; further mip levels copied from the image when it carries them, else
// made by halving); drawable graphs as render targets with a framebuffer object each; clearing,
// painting and copying render targets.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/core/log.h"
#include "engine/graphics/draw_state.h"
#include "engine/graphics/gl/device.h"
#include "engine/graphics/graphics_state.h"
#include "engine/image/pixel_transfer.h"

namespace temlo::gl {
namespace {

Format FormatOfImage(const GraphImage* image) {
  const int index = image->format_index;
  return index >= 0 && index < kFormatSlots ? g_dev.formats[index] : Format::kNone;
}

int LevelsOf(const GraphImage* image) { return std::max(1, image->mip_levels); }

void* AsPointer(GLuint name) { return reinterpret_cast<void*>(static_cast<uintptr_t>(name)); }

// A texture of the piece's size with every level cleared to 0; for drawable images also its
// framebuffer object. 0 or -1.
int CreatePieceTexture(TexturePiece* p, Format format, int levels, bool drawable) {
  const FormatInfo& info = Describe(format);
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Uncompressed levels are cleared by the device where it can (no buffer of zeros to fill and
  // send); block levels, which it cannot clear, get zero blocks.
  const bool device_clears = !info.dxt && epoxy_gl_version() >= 44;
  const size_t bytes = device_clears ? 0 : static_cast<size_t>(p->texture_width) * p->texture_height * 4;
  std::vector<uint8_t> zeros(bytes, 0);
  for (int level = 0; level < levels; ++level) {
    const int w = std::max(1, p->texture_width >> level), h = std::max(1, p->texture_height >> level);
    if (device_clears) {
      glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(info.internal_format), w, h, 0, info.format,
                   info.type, nullptr);
      glClearTexImage(texture, level, info.format, info.type, nullptr);
    } else if (info.dxt) {
      const int size = ((w + 3) / 4) * ((h + 3) / 4) * (info.dxt == 1 ? 8 : 16);
      glCompressedTexImage2D(GL_TEXTURE_2D, level, info.internal_format, w, h, 0, size, zeros.data());
    } else {
      glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(info.internal_format), w, h, 0,
                   info.format, info.type, zeros.data());
    }
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
  // Padding bits read as opaque, as the device's X formats do.
  if (info.opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  glBindTexture(GL_TEXTURE_2D, g_dev.stage_sent.texture);
  bool ok = glGetError() == GL_NO_ERROR;
  p->texture = AsPointer(texture);
  if (ok && drawable) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    ok = AttachColorTexture(fbo, texture);
    glBindFramebuffer(GL_FRAMEBUFFER, g_dev.target_fbo);
    p->surface = AsPointer(fbo);
  }
  return ok ? 0 : -1;
}

// The target graph's framebuffer and storage size.
GLuint TargetFramebuffer() { return g_dev.target_fbo; }

// Uploads rows of the texture's layout (level, x, y, w, h) from pixels with the pitch.
void UploadRows(const FormatInfo& info, int level, int x, int y, int w, int h, const void* pixels, int pitch) {
  const int bytes = info.bits / 8;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / bytes);
  glTexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, info.format, info.type, pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Block data of the image's rectangle (block-aligned at its left and top) into the texture at
// (tx, ty). False when the rectangle does not start on a block.
bool UploadBlocks(const FormatInfo& info, const StandardImage* image, int sx, int sy, int w, int h,
                  int tx, int ty) {
  if (sx % 4 || sy % 4 || tx % 4 || ty % 4) return false;
  const int block_bytes = info.dxt == 1 ? 8 : 16;
  const int image_blocks_x = image->width / 4, image_blocks_y = image->height / 4;
  const int bx = sx / 4, by = sy / 4;
  const int bw = std::min((w + 3) / 4, image_blocks_x - bx), bh = std::min((h + 3) / 4, image_blocks_y - by);
  if (bw <= 0 || bh <= 0) return true;  // only partial blocks: nothing stored for them
  std::vector<uint8_t> blocks(static_cast<size_t>(bw) * bh * block_bytes);
  const size_t row = static_cast<size_t>(image_blocks_x) * block_bytes;
  for (int y = 0; y < bh; ++y)
    std::memcpy(blocks.data() + static_cast<size_t>(y) * bw * block_bytes,
                image->pixels + (by + y) * row + static_cast<size_t>(bx) * block_bytes,
                static_cast<size_t>(bw) * block_bytes);
  glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, tx, ty, bw * 4, bh * 4, info.internal_format,
                            static_cast<GLsizei>(blocks.size()), blocks.data());
  return true;
}

// A further level the image carries after its first one, as a view of the image's data. The
// levels lie one after another: the first pitch x height bytes (for blocks, its whole blocks),
// each further one a quarter of the one before (at least one block), rows packed. A level whose
// rows would not fit in its share is not there (an image whose sides are not powers of two).
struct LevelView {
  const uint8_t* pixels;
  int width, height, pitch;
};
bool CarriedLevel(const StandardImage* image, int level, LevelView* out) {
  if (level < 1 || level >= image->mip_levels || !image->pixels) return false;
  const int block_bytes = image->format.block_format == 0 ? 0 : image->format.block_format == 1 ? 8 : 16;
  int64_t offset = 0, size = block_bytes ? int64_t{image->width / 4} * (image->height / 4) * block_bytes
                                          : int64_t{image->pitch} * image->height;
  for (int n = 1; n <= level; ++n) {
    offset += size;
    size = block_bytes ? std::max<int64_t>(block_bytes, size / 4) : size / 4;
  }
  const int w = std::max(1, image->width >> level), h = std::max(1, image->height >> level);
  int64_t pitch, rows;
  if (block_bytes) {
    pitch = int64_t{(w + 3) / 4} * block_bytes;
    rows = (h + 3) / 4;
  } else {
    pitch = int64_t{w} * image->format.pixel_bytes;
    rows = h;
  }
  if (pitch * rows > size) return false;
  *out = LevelView{image->pixels + offset, w, h, static_cast<int>(pitch)};
  return true;
}

// True when pixels of `a` are stored exactly as those of `b` (a transfer would copy bytes).
bool SameLayout(const ColorFormat& a, const ColorFormat& b) {
  return a.block_format == 0 && b.block_format == 0 && a.bit_depth == b.bit_depth &&
         a.pixel_bytes == b.pixel_bytes && a.red_mask == b.red_mask && a.green_mask == b.green_mask &&
         a.blue_mask == b.blue_mask && a.alpha_mask == b.alpha_mask;
}

// Whether the graph shows its whole image (else it is a rectangle of it, as derived graphs are).
bool CoversItsImage(const GraphEntry* entry) {
  const GraphImage* image = entry->image;
  return entry->x == 0 && entry->y == 0 && entry->width == image->width && entry->height == image->height;
}

int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p *= 2;
  return p;
}

}  // namespace

int CreateImage(GraphImage* image) {
  const Format format = FormatOfImage(image);
  if (format == Format::kNone)
    return LogWrite("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
  if (!Live()) return LogWrite("テクスチャの作成に失敗しました\n");
  Flush();
  for (int i = 0; i < image->piece_count; ++i) {
    TexturePiece* p = &image->pieces[i];
    if (p->texture) continue;
    if (CreatePieceTexture(p, format, LevelsOf(image), image->setup.drawable != 0) != 0)
      return LogWrite("テクスチャの作成に失敗しました\n");
  }
  return 0;
}

void ReleaseImage(GraphImage* image) {
  if (!Live()) {
    // The context went with its objects: only the names are forgotten.
    for (int i = 0; i < image->piece_count; ++i) image->pieces[i].texture = image->pieces[i].surface = nullptr;
    return;
  }
  Flush();
  for (int i = 0; i < image->piece_count; ++i) {
    TexturePiece* p = &image->pieces[i];
    if (FramebufferOf(p) == g_dev.target_fbo && p->surface) SetTarget(nullptr);
    GLuint fbo = FramebufferOf(p), texture = TextureOf(p);
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (texture) glDeleteTextures(1, &texture);
    if (texture == g_dev.stage_sent.texture) g_dev.stage_sent.texture = g_dev.stage_wanted.texture = 0, ForceStates();
    if (texture == g_dev.stage_sent.mask_texture) g_dev.stage_sent.mask_texture = g_dev.stage_wanted.mask_texture = 0, ForceStates();
    p->texture = p->surface = nullptr;
  }
}

int AttachGraph(GraphEntry* entry) {
  const int count = BuildDrawPieces(entry->image, entry->x, entry->y, entry->width, entry->height, nullptr);
  if (count <= 0) return LogWrite("テクスチャ描画情報の作成に失敗しました\n");
  auto* pieces = static_cast<DrawPiece*>(TEMLO_ALLOC_ZEROED(sizeof(DrawPiece) * count));
  if (!pieces) return LogWrite("画像描画情報格納用メモリの確保に失敗しました\n");
  BuildDrawPieces(entry->image, entry->x, entry->y, entry->width, entry->height, pieces);
  TEMLO_FREE(entry->pieces);
  entry->pieces = pieces;
  entry->piece_count = count;
  return 0;
}

void DetachGraph(GraphEntry* entry) {
  if (g_dev.target_graph == entry) SetTarget(nullptr);
  if (BlendMaskGraph() == entry) SetBlendMask(nullptr);
}

int Transfer(GraphEntry* entry, StandardImage* image, StandardImage* alpha, const PixelRect& rect,
             int dst_x, int dst_y) {
  if (!Live()) return -1;
  Flush();
  GraphImage* gi = entry->image;
  const Format format = FormatOfImage(gi);
  const FormatInfo& info = Describe(format);
  const bool block_copy = info.dxt && image->format.block_format == info.dxt;
  if (!block_copy && (ExpandBlockCompressed(image) != 0 || (alpha && ExpandBlockCompressed(alpha) != 0) ||
                      !image->pixels || (alpha && !alpha->pixels)))
    return LogWrite("標準イメージ用のメモリ確保に失敗しました\n");
  ColorFormat layout;
  LayoutOf(format, &layout);
  const int levels = LevelsOf(gi);
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  int result = 0;
  for (int i = 0; i < entry->piece_count; ++i) {
    const DrawPiece& dp = entry->pieces[i];
    // The part of the transferred rectangle inside this piece, in graph coordinates.
    const int x1 = std::max(dst_x, dp.dest_x), y1 = std::max(dst_y, dp.dest_y);
    const int x2 = std::min(dst_x + w, dp.dest_x + dp.width), y2 = std::min(dst_y + h, dp.dest_y + dp.height);
    if (x1 >= x2 || y1 >= y2) continue;
    const int ow = x2 - x1, oh = y2 - y1;
    const int sx = rect.left + (x1 - dst_x), sy = rect.top + (y1 - dst_y);
    const int tx = dp.texture_x + (x1 - dp.dest_x), ty = dp.texture_y + (y1 - dp.dest_y);
    glBindTexture(GL_TEXTURE_2D, TextureOf(dp.piece));
    if (info.dxt) {
      if (!block_copy || !UploadBlocks(info, image, sx, sy, ow, oh, tx, ty)) {
        LogWrite("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        continue;
      }
      if (levels == 1) continue;
      // Further levels come only from the image, as blocks, and only for a part that is the whole
      // texture: blocks cannot be halved.
      const TexturePiece* piece = dp.piece;
      const bool whole = tx == 0 && ty == 0 && ow == piece->texture_width && oh == piece->texture_height;
      for (int level = 1; level < levels; ++level) {
        LevelView carried;
        if (!whole || !CarriedLevel(image, level, &carried)) {
          LogWrite("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
          break;
        }
        glCompressedTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, carried.width, carried.height,
                                  info.internal_format, carried.pitch * ((carried.height + 3) / 4),
                                  carried.pixels);
      }
      if (glGetError() != GL_NO_ERROR) result = LogWrite("ミップマップテクスチャのロックに失敗しました\n");
      continue;
    }
    const int bytes = info.bits / 8;
    // A single level whose pixels are in the texture's layout already goes up from the image.
    if (levels == 1 && !alpha && SameLayout(image->format, layout) && image->pitch % bytes == 0) {
      UploadRows(info, 0, tx, ty, ow, oh,
                 image->pixels + static_cast<ptrdiff_t>(sy) * image->pitch + static_cast<ptrdiff_t>(sx) * bytes,
                 image->pitch);
      if (glGetError() != GL_NO_ERROR) result = LogWrite("テクスチャのロックに失敗しました\n");
      continue;
    }
    // Level 0 converted into a buffer whose sides are powers of two, so that every further level
    // is made from the previous one by halving. A single level fills its buffer whole, so only
    // the halving needs it cleared.
    const int bw = levels > 1 ? NextPowerOfTwo(ow) : ow, bh = levels > 1 ? NextPowerOfTwo(oh) : oh;
    const size_t buffer_bytes = static_cast<size_t>(bw) * bh * bytes;
    std::vector<uint8_t> buffer;
    std::unique_ptr<uint8_t[]> single;
    uint8_t* first;
    if (levels > 1) {
      buffer.assign(buffer_bytes, 0);
      first = buffer.data();
    } else {
      single.reset(new uint8_t[buffer_bytes]);
      first = single.get();
    }
    const int pitch = bw * bytes;
    TransferPixels(first, pitch, &layout, image->pixels, image->pitch, &image->format,
                   alpha ? alpha->pixels : nullptr, alpha ? alpha->pitch : 0,
                   alpha ? &alpha->format : nullptr, 0, 0, PixelRect{sx, sy, sx + ow, sy + oh},
                   {.use_transparent_color = layout.alpha_width && !alpha ? 1 : 0,
                    .transparent_color = gi->transparent_color});
    UploadRows(info, 0, tx, ty, ow, oh, first, pitch);
    if (levels > 1) {
      // Each further level is the image's own when it carries one (converted like the first),
      // else made from the level before by halving.
      std::vector<uint8_t> half(buffer.size(), 0);
      const bool carries = !alpha && image->mip_levels >= levels;
      int lw = bw, lh = bh;
      for (int level = 1; level < levels && (lw > 1 || lh > 1); ++level) {
        const int pw = lw, ph = lh;  // the level before
        lw = std::max(1, lw / 2);
        lh = std::max(1, lh / 2);
        const int lx = sx >> level, ly = sy >> level;
        const int low = std::max(1, ow >> level), loh = std::max(1, oh >> level);
        LevelView carried;
        if (carries && CarriedLevel(image, level, &carried) && lx + low <= carried.width &&
            ly + loh <= carried.height) {
          std::fill(half.begin(), half.end(), uint8_t{0});
          TransferPixels(half.data(), pitch, &layout, carried.pixels, carried.pitch, &image->format,
                         nullptr, 0, nullptr, 0, 0, PixelRect{lx, ly, lx + low, ly + loh},
                         {.use_transparent_color = layout.alpha_width ? 1 : 0,
                          .transparent_color = gi->transparent_color});
        } else {
          HalveImage(&layout, half.data(), pitch, buffer.data(), pitch, pw, ph);
        }
        buffer.swap(half);
        UploadRows(info, level, tx >> level, ty >> level, low, loh, buffer.data(), pitch);
      }
    }
    if (glGetError() != GL_NO_ERROR) result = LogWrite("テクスチャのロックに失敗しました\n");
  }
  glBindTexture(GL_TEXTURE_2D, g_dev.stage_sent.texture);
  return result;
}

int Paint(GraphEntry* entry, int r, int g, int b, int a) {
  GraphImage* image = entry->image;
  if (!image->setup.drawable) return 0;  // only render targets can be filled
  if (!Live()) return -1;
  Flush();
  // A graph that is part of its image (a derived graph shares the textures with its parent)
  // fills only its rectangle of each texture; a whole image fills its textures whole.
  if (CoversItsImage(entry))
    glDisable(GL_SCISSOR_TEST);
  else
    glEnable(GL_SCISSOR_TEST);
  glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
  for (int i = 0; i < image->piece_count; ++i) {
    const TexturePiece& p = image->pieces[i];
    glBindFramebuffer(GL_FRAMEBUFFER, FramebufferOf(&p));
    glScissor(entry->x - p.x, entry->y - p.y, entry->width, entry->height);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, g_dev.target_fbo);
  ForceStates();
  return 0;
}

int SetTarget(GraphEntry* graph) {
  if (!Live()) return -1;
  if (graph && graph->image->piece_count > 0 && FramebufferOf(&graph->image->pieces[0])) {
    const TexturePiece& p = graph->image->pieces[0];
    BindTarget(FramebufferOf(&p), p.texture_width, p.texture_height);
    g_dev.target_x = graph->x - p.x;
    g_dev.target_y = graph->y - p.y;
    g_dev.target_graph = graph;
    return 0;
  }
  if (graph) return -1;
  if (g_dev.sub_fbo)
    BindTarget(g_dev.sub_fbo, g_dev.screen_width, g_dev.screen_height);
  else
    BindTarget(g_dev.back_fbo, g_dev.screen_width, g_dev.screen_height);
  g_dev.target_graph = nullptr;
  return 0;
}

int ClearTarget() {
  if (!Live()) return -1;
  Flush();
  glBindFramebuffer(GL_FRAMEBUFFER, TargetFramebuffer());
  // A target graph that is part of its image (a derived graph shares the texture with its
  // parent) is cleared in its own rectangle only.
  if (const GraphEntry* graph = g_dev.target_graph; graph && !CoversItsImage(graph)) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(g_dev.target_x, g_dev.target_y, graph->width, graph->height);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  glClearColor(0, 0, 0, 1);
  // Only the color: the Z buffer was cleared to 1.0 when it was made, and no drawing tests or
  // writes depth (the depth test stays off), so it holds 1.0 still.
  glClear(GL_COLOR_BUFFER_BIT);
  ForceStates();
  return 0;
}

int CopyTarget(const PixelRect& target_rect, GraphEntry* graph) {
  if (!Live()) return -1;
  Flush();
  // The rectangle in the target's storage: a target graph starts at its place in its texture.
  const PixelRect rect{target_rect.left + g_dev.target_x, target_rect.top + g_dev.target_y,
                       target_rect.right + g_dev.target_x, target_rect.bottom + g_dev.target_y};
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  GraphImage* image = graph->image;
  glDisable(GL_SCISSOR_TEST);
  if (image->setup.drawable && image->piece_count > 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.target_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, FramebufferOf(&image->pieces[0]));
    glBlitFramebuffer(rect.left, rect.top, rect.right, rect.bottom, graph->x, graph->y,
                      graph->x + w, graph->y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, g_dev.target_fbo);
    ForceStates();
    return 0;
  }
  // Any other graph: the pixels are read back and converted into its textures like an image.
  StandardImage pixels{};
  if (CreateXRGB8Image(w, h, &pixels) != 0)
    return LogWrite("GetDrawScreenGraph 用システムメモリサーフェスの作成に失敗しました\n");
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g_dev.target_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, pixels.pitch / 4);
  glReadPixels(rect.left, rect.top, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.pixels);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, g_dev.target_fbo);
  ForceStates();
  const int result = Transfer(graph, &pixels, nullptr, PixelRect{0, 0, w, h}, 0, 0);
  ReleaseStandardImage(&pixels);
  return result;
}

}  // namespace temlo::gl
