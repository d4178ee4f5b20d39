// Vertex batches and the state cache of the OpenGL device. Drawing operations reserve room for
// their vertices in the batch of their vertex type; the batch is drawn in one call when the next
// primitive does not fit or is of another kind, and before any change of state, texture or render
// target. The cache remembers what was last sent: unchanged states are not sent again, and a
// change first draws what is waiting under the old state.
#include <cstring>

#include "engine/graphics/draw_state.h"
#include "engine/graphics/gl/device.h"

namespace temlo::gl {
namespace {

GLenum ModeOf(Primitive p) {
  switch (p) {
    case Primitive::kPointList: return GL_POINTS;
    case Primitive::kLineList: return GL_LINES;
    case Primitive::kLineStrip: return GL_LINE_STRIP;
    case Primitive::kTriangleStrip: return GL_TRIANGLE_STRIP;
    case Primitive::kTriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Sends the stage: the program of its variant (with every uniform when it changes) and what
// differs.
void SendStage(const StageState& w, const StageState& s, bool all) {
  Device& d = g_dev;
  Program* program = ProgramFor(w);
  if (!program) program = d.program;  // cannot happen with a working compiler; keep drawing
  if (program != d.program || all) {
    d.program = program;
    glUseProgram(program->id);
    glUniform2f(program->u_target, static_cast<float>(d.target_width), static_cast<float>(d.target_height));
    glUniform2f(program->u_origin, static_cast<float>(d.target_x), static_cast<float>(d.target_y));
    all = true;
  }
  if (all || w.texture != s.texture) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, w.texture);
  }
  if (all || w.mask_texture != s.mask_texture) {
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, w.mask_texture);
    glActiveTexture(GL_TEXTURE0);
  }
  if (all || w.filter != s.filter) glBindSampler(0, d.samplers[w.filter == 0 ? 0 : 1]);
  if (all) glBindSampler(1, d.samplers[0]);
  if (all || w.alpha_ref != s.alpha_ref) glUniform1i(program->u_alpha_ref, w.alpha_ref);
  if (all || w.mask_b != s.mask_b) glUniform1i(program->u_mask_b, w.mask_b > 0 ? w.mask_b : 1);
  if (all || w.mask_a != s.mask_a) glUniform1i(program->u_mask_a, w.mask_a);
  if (all || w.toward_white != s.toward_white) glUniform1f(program->u_toward_white, w.toward_white);
}

void SendBlend(const BlendState& w, const BlendState& s, bool all) {
  if (all || w.enabled != s.enabled) {
    if (w.enabled)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
  }
  // The back buffer's alpha is never shown: it takes the usual over operator.
  if (all || w.src != s.src || w.dst != s.dst) glBlendFuncSeparate(w.src, w.dst, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  if (all || w.equation != s.equation) glBlendEquation(w.equation);
}

// The draw area as the scissor rectangle, in the storage from the target's origin; an area that
// covers the whole storage needs no test. (A target graph's area lies inside the graph, so the
// test also keeps drawing off the rest of a texture it shares.)
void SendScissor(const int* w) {
  const Device& d = g_dev;
  const int x1 = w[0] + d.target_x, y1 = w[1] + d.target_y, x2 = w[2] + d.target_x, y2 = w[3] + d.target_y;
  if (x1 <= 0 && y1 <= 0 && x2 >= d.target_width && y2 >= d.target_height) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  glEnable(GL_SCISSOR_TEST);
  glScissor(x1, y1, x2 - x1, y2 - y1);
}

// Sends the wanted states that differ from the sent ones, drawing the waiting batch first.
void ApplyStates() {
  Device& d = g_dev;
  const bool all = d.force != 0;
  const bool stage = all || !(d.stage_wanted == d.stage_sent);
  const bool blend = all || !(d.blend_wanted == d.blend_sent);
  const bool scissor = all || std::memcmp(d.scissor_wanted, d.scissor_sent, sizeof d.scissor_sent) != 0;
  if (!stage && !blend && !scissor) return;
  Flush();
  if (all) glViewport(0, 0, d.target_width, d.target_height);
  if (stage) SendStage(d.stage_wanted, d.stage_sent, all);
  if (blend) SendBlend(d.blend_wanted, d.blend_sent, all);
  if (scissor) SendScissor(d.scissor_wanted);
  d.stage_sent = d.stage_wanted;
  d.blend_sent = d.blend_wanted;
  std::memcpy(d.scissor_sent, d.scissor_wanted, sizeof d.scissor_sent);
  d.force = 0;
}

// Room for n vertices of the type: flushes when the batch holds another kind or is full.
void Prepare(int type, Primitive p, int n) {
  Device& d = g_dev;
  ApplyStates();
  if (d.batch_count > 0 && (d.batch_type != type || d.batch_primitive != p ||
                            d.batch_count + n > kBatchCapacity[type]))
    Flush();
  d.batch_type = type;
  d.batch_primitive = p;
}

}  // namespace

void Flush() {
  Device& d = g_dev;
  if (d.batch_count == 0) return;
  if (!Live()) {
    d.batch_count = 0;
    return;
  }
  const int type = d.batch_type;
  const void* data = type == 0 ? static_cast<const void*>(d.batch0)
                     : type == 1 ? static_cast<const void*>(d.batch1)
                                 : static_cast<const void*>(d.batch2);
  const size_t stride = type == 0 ? sizeof(Vertex0) : type == 1 ? sizeof(Vertex1) : sizeof(Vertex2);
  glBindVertexArray(d.vao[type]);
  glBindBuffer(GL_ARRAY_BUFFER, d.vbo[type]);
  // A fresh store each time, so that the driver never waits for the previous draw to finish.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(stride * kBatchCapacity[type]), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(stride * d.batch_count), data);
  if (d.batch_primitive == Primitive::kQuadList)
    glDrawElements(GL_TRIANGLES, d.batch_count / 4 * 6, GL_UNSIGNED_SHORT, nullptr);
  else
    glDrawArrays(ModeOf(d.batch_primitive), 0, d.batch_count);
  d.batch_count = 0;
}

Vertex0* Reserve0(Primitive p, int n) {
  Prepare(0, p, n);
  Vertex0* v = g_dev.batch0 + g_dev.batch_count;
  g_dev.batch_count += n;
  return v;
}

Vertex1* Reserve1(Primitive p, int n) {
  Prepare(1, p, n);
  Vertex1* v = g_dev.batch1 + g_dev.batch_count;
  g_dev.batch_count += n;
  return v;
}

Vertex2* Reserve2(Primitive p, int n) {
  Prepare(2, p, n);
  Vertex2* v = g_dev.batch2 + g_dev.batch_count;
  g_dev.batch_count += n;
  return v;
}

void ForceStates() { g_dev.force = 1; }

void BindTarget(GLuint fbo, int width, int height) {
  Device& d = g_dev;
  Flush();
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  d.target_fbo = fbo;
  d.target_width = width;
  d.target_height = height;
  d.target_x = d.target_y = 0;
  // The viewport and the mapping of vertices follow the target.
  d.force = 1;
}

BlendState BlendFactors(int mode, const BlendState& previous) {
  switch (mode) {
    case kBlendAlpha:
    case kBlendInvertedAlpha: return {1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD};
    case kBlendAdd:
    case kBlendAddPlain: return {1, GL_SRC_ALPHA, GL_ONE, GL_FUNC_ADD};
    case kBlendSubtract:
      return g_dev.blend_op ? BlendState{1, GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT}
                            : BlendState{1, GL_ONE_MINUS_DST_COLOR, GL_ZERO, GL_FUNC_ADD};
    case kBlendMultiply:
    case kBlendWeightedMultiply: return {1, GL_ZERO, GL_SRC_COLOR, GL_FUNC_ADD};
    case kBlendKeepFactors:
      return {1, previous.src ? previous.src : GL_ONE, previous.dst ? previous.dst : GL_ZERO,
              previous.equation ? previous.equation : GL_FUNC_ADD};
    case kBlendTargetUnchanged: return {1, GL_ZERO, GL_ONE, GL_FUNC_ADD};
    case kBlendInvertTarget: return {1, GL_ONE_MINUS_DST_COLOR, GL_ZERO, GL_FUNC_ADD};
    case kBlendReverseSubtract: return {1, GL_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT};
    default:  // none, blending off, and modes without factors
      return {0, previous.src ? previous.src : GL_ONE, previous.dst ? previous.dst : GL_ZERO,
              previous.equation ? previous.equation : GL_FUNC_ADD};
  }
}

}  // namespace temlo::gl
