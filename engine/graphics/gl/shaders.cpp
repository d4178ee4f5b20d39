// The shader programs that stand in for the fixed-function texture stage of 2D drawing, and the
// vertex arrays of the three vertex types.
//
// The program maps pre-transformed vertices (pixels of the render target) to clip space and
// computes: color = texture color times the diffuse color (then complemented for blend mode 10,
// moved toward white for mode 11); alpha = texture alpha times diffuse alpha when the texture's alpha is
// used, else the diffuse alpha; then the alpha test (alpha > ref, or >= ref) on the 8-bit value,
// the multiplying modes (4, 11) move transparent texels toward white; and with a blend mask the mask's weight of the software renderer multiplied into alpha.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/core/log.h"
#include "engine/graphics/gl/device.h"

namespace temlo::gl {
namespace {

constexpr const char* kVertexShader = R"(
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec4 a_diffuse;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec2 a_uv2;
uniform vec2 u_target;
uniform vec2 u_origin;
out vec4 v_diffuse;
out vec2 v_uv;
out vec2 v_uv2;
void main() {
  // Colors arrive as bytes B, G, R, A (0xAARRGGBB in memory).
  v_diffuse = a_diffuse.zyxw;
  v_uv = a_uv;
  v_uv2 = a_uv2;
  // Target row 0 is storage row 0, the bottom of clip space; a target graph starts at u_origin
  // of its storage.
  vec2 p = a_position.xy + u_origin;
  gl_Position = vec4(p.x * 2.0 / u_target.x - 1.0, p.y * 2.0 / u_target.y - 1.0, 0.0, 1.0);
}
)";

// The fragment stage; the defines in front of it choose what the variant does.
constexpr const char* kFragmentShader = R"(
in vec4 v_diffuse;
in vec2 v_uv;
in vec2 v_uv2;
uniform sampler2D u_texture;
uniform sampler2D u_mask;
uniform int u_alpha_ref;
uniform int u_mask_b;
uniform int u_mask_a;
uniform float u_toward_white;
out vec4 o_color;
void main() {
#if USE_TEXTURE && TEXTURE_ALPHA && !MULTIPLY_ALPHA && !COLOR_OP && !ALPHA_TEST && !USE_MASK
  // The plainest case as one product, the form the rasteriser runs fastest.
  o_color = texture(u_texture, v_uv) * v_diffuse;
}
#else
  vec4 c = v_diffuse;
#if USE_TEXTURE
  vec4 t = texture(u_texture, v_uv);
  c.rgb = t.rgb * v_diffuse.rgb;
#if TEXTURE_ALPHA
  c.a = t.a * v_diffuse.a;
#if MULTIPLY_ALPHA
  // The multiplying modes ignore alpha in their factors: a texel's transparency is its color
  // moved toward white, which leaves the target as it is.
  c.rgb = mix(vec3(1.0), c.rgb, t.a);
#endif
#endif
#endif
  // Modes 10 and 11 work on the source color after the bright color (textured or not), as the
  // software renderer's rules do.
#if COLOR_OP == 1
  c.rgb = vec3(1.0) - c.rgb;
#elif COLOR_OP == 2
  c.rgb = mix(vec3(1.0), c.rgb, u_toward_white);
#endif
#if ALPHA_TEST == 1
  if (int(c.a * 255.0 + 0.5) <= u_alpha_ref) discard;
#elif ALPHA_TEST == 2
  if (int(c.a * 255.0 + 0.5) < u_alpha_ref) discard;
#endif
#if USE_MASK
  int m = int(texture(u_mask, v_uv2).r * 255.0 + 0.5);
  int w = clamp(256 * m / u_mask_b - u_mask_a + 256, 0, 255);
  c.a *= float(w) / 256.0;
#endif
  o_color = c;
}
#endif
)";

GLuint Compile(GLenum type, const char* defines, const char* source) {
  GLuint shader = glCreateShader(type);
  const char* parts[2] = {defines, source};
  glShaderSource(shader, 2, parts, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[1024] = {};
    glGetShaderInfoLog(shader, sizeof text - 1, nullptr, text);
    LogWriteFormat("%s\n", text);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

void SetUpArray(int type) {
  glBindVertexArray(g_dev.vao[type]);
  glBindBuffer(GL_ARRAY_BUFFER, g_dev.vbo[type]);
  const GLsizei stride = type == 0 ? sizeof(Vertex0) : type == 1 ? sizeof(Vertex1) : sizeof(Vertex2);
  glBufferData(GL_ARRAY_BUFFER, stride * kBatchCapacity[type], nullptr, GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(16));
  if (type == 1) {
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex1, u)));
  } else if (type == 2) {
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex2, u)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex2, u2)));
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_dev.quad_indices);  // part of the array's state
  glBindVertexArray(0);
}

// The indices of kQuadList batches: (0, 1, 2), (3, 2, 1) for every quad.
void MakeQuadIndices() {
  uint16_t indices[kMaxBatchQuads * 6];
  for (int q = 0; q < kMaxBatchQuads; ++q) {
    const uint16_t v = static_cast<uint16_t>(q * 4);
    const uint16_t quad[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                              static_cast<uint16_t>(v + 3), static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 1)};
    std::memcpy(indices + q * 6, quad, sizeof quad);
  }
  glGenBuffers(1, &g_dev.quad_indices);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_dev.quad_indices);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
}

// Compiles and links the variant of the key. 0 or -1.
int BuildProgram(int key, Program* out) {
  char defines[256];
  std::snprintf(defines, sizeof defines,
                "#version 330 core\n#define USE_TEXTURE %d\n#define COLOR_OP %d\n#define TEXTURE_ALPHA %d\n"
                "#define ALPHA_TEST %d\n#define USE_MASK %d\n#define MULTIPLY_ALPHA %d\n",
                key & 1, key >> 1 & 3, key >> 3 & 1, key >> 4 & 3, key >> 6 & 1, key >> 7 & 1);
  const GLuint vs = Compile(GL_VERTEX_SHADER, defines, kVertexShader);
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, defines, kFragmentShader);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return -1;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(program);
    return -1;
  }
  out->id = program;
  out->u_target = glGetUniformLocation(program, "u_target");
  out->u_origin = glGetUniformLocation(program, "u_origin");
  out->u_alpha_ref = glGetUniformLocation(program, "u_alpha_ref");
  out->u_mask_b = glGetUniformLocation(program, "u_mask_b");
  out->u_mask_a = glGetUniformLocation(program, "u_mask_a");
  out->u_toward_white = glGetUniformLocation(program, "u_toward_white");
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
  glUniform1i(glGetUniformLocation(program, "u_mask"), 1);
  if (g_dev.program) glUseProgram(g_dev.program->id);
  return 0;
}

}  // namespace

int ProgramKey(const StageState& s) {
  return (s.texture ? 1 : 0) | (s.color_op & 3) << 1 | (s.texture_alpha ? 1 : 0) << 3 |
         (s.alpha_test & 3) << 4 | (s.mask_texture ? 1 : 0) << 6 | (s.multiply_alpha ? 1 : 0) << 7;
}

Program* ProgramFor(const StageState& s) {
  Program* p = &g_dev.programs[ProgramKey(s)];
  if (!p->id && BuildProgram(ProgramKey(s), p) != 0) return nullptr;
  return p;
}

int CreateShaders() {
  Device& d = g_dev;
  const StageState plain{};
  Program* program = ProgramFor(plain);
  if (!program) return -1;
  d.program = program;
  glUseProgram(program->id);
  glGenVertexArrays(3, d.vao);
  glGenBuffers(3, d.vbo);
  MakeQuadIndices();
  for (int type = 0; type < 3; ++type) SetUpArray(type);
  glGenSamplers(2, d.samplers);
  for (int i = 0; i < 2; ++i) {
    // The mip filter follows the texture filter: a graph drawn smaller samples the level nearest
    // its size (point) or blends the two nearest (bilinear).
    const GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
    const GLint min_filter = i == 0 ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    glSamplerParameteri(d.samplers[i], GL_TEXTURE_MIN_FILTER, min_filter);
    glSamplerParameteri(d.samplers[i], GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(d.samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(d.samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  return 0;
}

void ReleaseShaders() {
  Device& d = g_dev;
  if (d.program) {
    glUseProgram(0);
    for (Program& p : d.programs)
      if (p.id) glDeleteProgram(p.id);
    glDeleteVertexArrays(3, d.vao);
    glDeleteBuffers(3, d.vbo);
    glDeleteBuffers(1, &d.quad_indices);
    glDeleteSamplers(2, d.samplers);
  }
  std::memset(d.programs, 0, sizeof d.programs);
  d.program = nullptr;
}

}  // namespace temlo::gl
