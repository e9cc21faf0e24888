// Transform feedback of translated vertex programs: the translation with its
// outputs copied to captured varyings just before the epilogue, drawn as
// points with rasterization off.
#include "platform/d3d9/testlib/vsfeedback.h"

#include <SDL.h>

#include <GL/glcorearb.h>

#include <cstring>

namespace d3d9vs {
namespace {

// Looks a GL entry point up by name; T must be the type that belongs to that name, since the cast
// hides a mismatch. Null when SDL finds none.
template <typename T>
T Gl(const char* name) {
  return reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}

// Floats per captured vertex: oPos, oD0, oD1, oFog, oT0..oT7.
constexpr uint32_t kFloats = 4 + 4 + 4 + 1 + 8 * 4;
// The order fixes the layout of a captured vertex and must match kFloats and the offsets
// CaptureOutputs unpacks: xPos at float 0, xD0 at 4, xD1 at 8, xFog at 12, xT0 at 13.
const char* const kVaryings[] = {"xPos", "xD0", "xD1", "xFog", "xT0", "xT1",
                                 "xT2",  "xT3", "xT4", "xT5",  "xT6", "xT7"};
constexpr uint32_t kBinding = 15;  // a uniform buffer binding the device leaves alone

// Replaces the first occurrence only. False leaves the string alone and tells the caller that an
// expected piece of text is absent.
bool Replace(std::string* s, const std::string& what, const std::string& with) {
  size_t at = s->find(what);
  if (at == std::string::npos) return false;
  s->replace(at, what.size(), with);
  return true;
}

}  // namespace

// Translates the tokens, adds varyings to the GLSL, draws the vertices as points and reads the
// feedback buffer back. constants must point to 256 rows of four floats, as the upload copies them
// all. On success out has one entry per vertex, in order; on failure it is not touched.
bool CaptureOutputs(const uint32_t* tokens, size_t count, const std::vector<VsInputs>& vertices,
                    const float (*constants)[4], std::vector<VsOutputs>* out, std::string* error) {
  std::string glsl;
  Program program;
  if (!Translate(tokens, count, &glsl, &program, error)) return false;
  std::string outs = "out vec4 xPos;\nout vec4 xD0;\nout vec4 xD1;\nout float xFog;\n";
  std::string copies = "  xPos = oPos;\n  xD0 = oD0;\n  xD1 = oD1;\n  xFog = oFog;\n";
  for (uint32_t i = 0; i < 8; ++i) {
    outs += "out vec4 xT" + std::to_string(i) + ";\n";
    copies += "  xT" + std::to_string(i) + " = oT[" + std::to_string(i) + "];\n";
  }
  // The declarations go in ahead of the helper function C, at global scope, and the copies ahead
  // of the diffuse clamp, so a colour of 1.5 is captured as 1.5. If either text is missing the
  // function gives up before any GL call.
  if (!Replace(&glsl, "vec4 C(int i) {", outs + "vec4 C(int i) {") ||
      !Replace(&glsl, "  vDiffuse = clamp(oD0, 0.0, 1.0);", copies + "  vDiffuse = clamp(oD0, 0.0, 1.0);")) {
    *error = "the translation's layout changed";
    return false;
  }
  auto getIntegerv = Gl<PFNGLGETINTEGERVPROC>("glGetIntegerv");
  auto isEnabled = Gl<PFNGLISENABLEDPROC>("glIsEnabled");
  auto enable = Gl<PFNGLENABLEPROC>("glEnable");
  auto disable = Gl<PFNGLDISABLEPROC>("glDisable");
  auto createShader = Gl<PFNGLCREATESHADERPROC>("glCreateShader");
  auto shaderSource = Gl<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto compileShader = Gl<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto getShaderiv = Gl<PFNGLGETSHADERIVPROC>("glGetShaderiv");
  auto getShaderInfoLog = Gl<PFNGLGETSHADERINFOLOGPROC>("glGetShaderInfoLog");
  auto deleteShader = Gl<PFNGLDELETESHADERPROC>("glDeleteShader");
  auto createProgram = Gl<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  auto attachShader = Gl<PFNGLATTACHSHADERPROC>("glAttachShader");
  auto feedbackVaryings = Gl<PFNGLTRANSFORMFEEDBACKVARYINGSPROC>("glTransformFeedbackVaryings");
  auto linkProgram = Gl<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  auto getProgramiv = Gl<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
  auto getProgramInfoLog = Gl<PFNGLGETPROGRAMINFOLOGPROC>("glGetProgramInfoLog");
  auto deleteProgram = Gl<PFNGLDELETEPROGRAMPROC>("glDeleteProgram");
  auto useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
  auto getUniformBlockIndex = Gl<PFNGLGETUNIFORMBLOCKINDEXPROC>("glGetUniformBlockIndex");
  auto uniformBlockBinding = Gl<PFNGLUNIFORMBLOCKBINDINGPROC>("glUniformBlockBinding");
  auto getUniformLocation = Gl<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
  auto uniform4f = Gl<PFNGLUNIFORM4FPROC>("glUniform4f");
  auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
  auto deleteBuffers = Gl<PFNGLDELETEBUFFERSPROC>("glDeleteBuffers");
  auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  auto bindBufferBase = Gl<PFNGLBINDBUFFERBASEPROC>("glBindBufferBase");
  auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
  auto getBufferSubData = Gl<PFNGLGETBUFFERSUBDATAPROC>("glGetBufferSubData");
  auto genVertexArrays = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
  auto deleteVertexArrays = Gl<PFNGLDELETEVERTEXARRAYSPROC>("glDeleteVertexArrays");
  auto bindVertexArray = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
  auto enableAttrib = Gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
  auto attribPointer = Gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
  auto beginFeedback = Gl<PFNGLBEGINTRANSFORMFEEDBACKPROC>("glBeginTransformFeedback");
  auto endFeedback = Gl<PFNGLENDTRANSFORMFEEDBACKPROC>("glEndTransformFeedback");
  auto drawArrays = Gl<PFNGLDRAWARRAYSPROC>("glDrawArrays");
  if (!getIntegerv || !drawArrays || !feedbackVaryings) {
    *error = "no GL context";
    return false;
  }
  // What the device had bound.
  GLint oldProgram = 0, oldVao = 0, oldArray = 0, oldUniform = 0, oldFeedback = 0;
  getIntegerv(GL_CURRENT_PROGRAM, &oldProgram);
  getIntegerv(GL_VERTEX_ARRAY_BINDING, &oldVao);
  getIntegerv(GL_ARRAY_BUFFER_BINDING, &oldArray);
  getIntegerv(GL_UNIFORM_BUFFER_BINDING, &oldUniform);
  getIntegerv(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, &oldFeedback);
  // Nothing is bound before this point, and the compile and link failures below return before
  // anything is, so they only have to delete their own objects.
  GLboolean oldDiscard = isEnabled(GL_RASTERIZER_DISCARD);

  GLuint vs = createShader(GL_VERTEX_SHADER);
  const char* text = glsl.c_str();
  shaderSource(vs, 1, &text, nullptr);
  compileShader(vs);
  GLint ok = 0;
  getShaderiv(vs, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    getShaderInfoLog(vs, sizeof(log), nullptr, log);
    deleteShader(vs);
    *error = std::string("compile: ") + log;
    return false;
  }
  GLuint prog = createProgram();
  attachShader(prog, vs);
  // Feedback varyings take effect at link time, so they must be named before linkProgram.
  // Interleaved puts the 12 outputs of a vertex side by side in one buffer.
  feedbackVaryings(prog, 12, kVaryings, GL_INTERLEAVED_ATTRIBS);
  linkProgram(prog);
  // The attached shader is only marked for deletion here; GL frees it with the program.
  deleteShader(vs);
  getProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    getProgramInfoLog(prog, sizeof(log), nullptr, log);
    deleteProgram(prog);
    *error = std::string("link: ") + log;
    return false;
  }
  useProgram(prog);
  GLuint block = getUniformBlockIndex(prog, "VsConstants");
  // GL_INVALID_INDEX means the linked program has no such active block, so there is nothing to
  // bind.
  if (block != GL_INVALID_INDEX) uniformBlockBinding(prog, block, kBinding);
  if (GLint at = getUniformLocation(prog, "uViewport"); at >= 0) uniform4f(at, 0, 0, 64, 64);
  GLuint buffers[3];
  genBuffers(3, buffers);
  bindBuffer(GL_UNIFORM_BUFFER, buffers[0]);
  bufferData(GL_UNIFORM_BUFFER, 256 * 16, constants, GL_STATIC_DRAW);
  bindBufferBase(GL_UNIFORM_BUFFER, kBinding, buffers[0]);
  GLuint vao = 0;
  genVertexArrays(1, &vao);
  bindVertexArray(vao);
  bindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  bufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(VsInputs)), vertices.data(),
             GL_STATIC_DRAW);
  // Only the registers the program declares are enabled. Register v3 starts at byte 48 of a
  // vertex, and the stride of 256 bytes leads to the next VsInputs.
  for (const InputDecl& d : program.inputs) {
    enableAttrib(d.reg);
    attribPointer(d.reg, 4, GL_FLOAT, GL_FALSE, sizeof(VsInputs),
                  reinterpret_cast<const void*>(uintptr_t(d.reg) * 16));
  }
  bindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffers[2]);
  // Room for 45 floats, 180 bytes, per vertex; points make one captured vertex per input vertex.
  bufferData(GL_TRANSFORM_FEEDBACK_BUFFER, GLsizeiptr(vertices.size() * kFloats * 4), nullptr,
             GL_STATIC_READ);
  bindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffers[2]);
  // Feedback captures vertices before rasterization, so the discard keeps the points out of the
  // device's framebuffer without losing any output.
  enable(GL_RASTERIZER_DISCARD);
  beginFeedback(GL_POINTS);
  drawArrays(GL_POINTS, 0, GLsizei(vertices.size()));
  // Feedback must end before the buffer is read; getBufferSubData then waits for the draw to
  // finish.
  endFeedback();
  std::vector<float> captured(vertices.size() * kFloats);
  getBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, GLsizeiptr(captured.size() * 4),
                   captured.data());
  out->assign(vertices.size(), VsOutputs());
  for (size_t i = 0; i < vertices.size(); ++i) {
    const float* f = captured.data() + i * kFloats;
    VsOutputs& o = (*out)[i];
    memcpy(o.pos, f, 16);
    memcpy(o.d[0], f + 4, 16);
    memcpy(o.d[1], f + 8, 16);
    o.fog = f[12];
    memcpy(o.t, f + 13, sizeof(o.t));
  }
  // Back to what the device had.
  if (!oldDiscard) disable(GL_RASTERIZER_DISCARD);
  // bindBufferBase sets the general binding as well as the indexed one, so the indexed point is
  // cleared first and the old general binding restored after it.
  bindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
  bindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, GLuint(oldFeedback));
  bindVertexArray(GLuint(oldVao));
  bindBuffer(GL_ARRAY_BUFFER, GLuint(oldArray));
  bindBufferBase(GL_UNIFORM_BUFFER, kBinding, 0);
  bindBuffer(GL_UNIFORM_BUFFER, GLuint(oldUniform));
  // The old program is made current before the temporary one is deleted; a program still in use
  // would only be marked for deletion.
  useProgram(GLuint(oldProgram));
  deleteVertexArrays(1, &vao);
  deleteBuffers(3, buffers);
  deleteProgram(prog);
  return true;
}

}  // namespace d3d9vs
