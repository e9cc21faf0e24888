// Draw batches through the whole back end against the same draws as raw GL:
//   - BM_ExecuteBatch/<items>: one command 21 of <items> geoset draws of one
//     material (a lit, one-stage shader whose vertex shader the back end
//     generates), each with its own model colour, through DdiExecute; items
//     per second, every iteration ending with glFinish.
//   - BM_ExecuteBatch_gl/<items>: the same indexed draws of the same geometry
//     issued as raw GL on the same context: one program, the world-view-
//     projection rows and the colour as uniforms per draw, then
//     glDrawElementsBaseVertex; also ending with glFinish.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grstage.h"

namespace {

constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_NORMAL;
struct Vertex {
  float x, y, z, nx, ny, nz;
};
const Vertex kQuad[4] = {{-1, -1, 4, 0, 0, -1}, {1, -1, 4, 0, 0, -1}, {1, 1, 4, 0, 0, -1},
                         {-1, 1, 4, 0, 0, -1}};
const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
int64_t g_draws = 0;  // draw calls the back end reported

IGrCallbackTable Table() {
  IGrCallbackTable t{};
  t.deviceGetMetric = [](uint32_t, uint32_t id, uint32_t* value) {
    *value = 256;
    return id == GR_METRIC_BACKBUFFER_CX || id == GR_METRIC_BACKBUFFER_CY;
  };
  t.deviceGetMode = [](uint32_t, uint32_t* mode) {
    *mode = GR_MODE_WINDOWED;
    return true;
  };
  t.deviceGetParentWindow = [](uint32_t) -> WinHandleTag* { return nullptr; };
  t.deviceGetTitle = [](uint32_t) { return "Batch benchmark"; };
  t.deviceSetMetric = [](uint32_t, uint32_t, uint32_t, uint32_t, bool) {};
  t.deviceSetMode = [](uint32_t, uint32_t, bool) {};
  t.deviceNotifyReset = [](uint32_t) {};
  t.perfAddCounter = [](uint32_t counter, int32_t amount) {
    if (counter == GR_COUNTER_DRAW_CALLS) g_draws += amount;
  };
  t.idMarkUsed = [](uint32_t, uint32_t, uint32_t) {};
  t.materialGetPassStages = [](uint32_t, uint32_t pass, uint32_t* counts, void* out,
                               uint32_t* flags, uint32_t* last) {
    // One stage passing the lit diffuse colour, then the frame blend.
    auto* defs = static_cast<GrStageDef*>(out);
    defs[0] = {0x10 | 0x20, 13, 13, 0, -1, 0, -1, -1, -1};
    defs[1] = {0, 0, GR_TEXOPS, 0, -1, 0, -1, -1, -1};
    counts[pass] = 2;
    *flags = 0;
    *last = 1;
    return pass == 0;
  };
  t.collageGetIds = [](uint32_t, uint32_t* count, const uint32_t** ids) {
    *count = 0;
    *ids = nullptr;
  };
  t.geosetGetIndices = [](uint32_t, uint32_t* count, const uint16_t** indices,
                          uint32_t* vertexCount) {
    *count = 6;
    *indices = kIndices;
    *vertexCount = 4;
  };
  t.geosetGetVertices = [](uint32_t, uint32_t* count, const void** vertices, uint32_t* fvf) {
    *count = 4;
    *vertices = kQuad;
    *fvf = kFvf;
  };
  t.vertexConvert = IGrVertexConvert;
  t.transformGetSnapshot = [](uint32_t, float* view, float* projection, float* eye) {
    memcpy(view, kIdentity, 64);
    const float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -0.1f, 0};
    memcpy(projection, p, 64);
    eye[0] = eye[1] = eye[2] = 0;
  };
  t.modelGetSubmodelMatrices = [](uint32_t, uint32_t, uint32_t* count, const float** m) {
    *count = 1;
    *m = kIdentity;
  };
  return t;
}
const IGrCallbackTable g_table = Table();

std::vector<uint8_t> Record(uint32_t type, uint32_t size) {
  std::vector<uint8_t> r(size, 0);
  DdiPut32(r.data(), DDI_OFS_SIZE, size);
  DdiPut32(r.data(), DDI_OFS_TYPE, type);
  return r;
}
uint32_t Exec(const std::vector<uint8_t>& r) { return DdiExecute(0, uint32_t(r.size()), r.data()); }

// The device context of engine device 0, made once.
bool Context() {
  static const bool ready = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::vector<uint8_t> create = Record(DDI_CMD_CREATE, DdiCreate::SIZE);
    DdiPutPtr(create.data(), DdiCreate::TABLE, &g_table);
    if (Exec(create) != DDI_OK) return false;
    std::vector<uint8_t> settings = Record(DDI_CMD_SETTINGS, DdiSettings::SIZE);
    DdiPut32(settings.data(), DdiSettings::BITS, 0x2080);
    if (Exec(settings) != DDI_OK) return false;
    std::vector<uint8_t> light = Record(DDI_CMD_LIGHT, DdiLight::SIZE);
    DdiPut32(light.data(), DdiLight::LIGHT_TYPE, 0);
    for (uint32_t i = 0; i < 3; ++i) DdiPutF32(light.data(), DdiLight::COLOR + i * 4, 0.8f);
    DdiPutF32(light.data(), DdiLight::VECTOR + 8, 1);
    return Exec(light) == DDI_OK;
  }();
  return ready;
}

std::vector<uint8_t> Batch(uint32_t items) {
  std::vector<uint8_t> b = Record(DDI_CMD_BATCH, DdiBatch::SIZE);
  auto add = [&](const std::vector<uint8_t>& r) { b.insert(b.end(), r.begin(), r.end()); };
  std::vector<uint8_t> shader = Record(DDI_CMD_BATCH_SHADER, DdiBatchShader::SIZE);
  DdiPut32(shader.data(), DdiBatchShader::SHADER, 1);
  DdiPut32(shader.data(), DdiBatchShader::SHADER_FLAGS, 0x80000);
  add(shader);
  add(Record(DDI_CMD_BATCH_COLLAGE, DdiBatchCollage::SIZE));
  for (uint32_t i = 0; i < items; ++i) {
    std::vector<uint8_t> draw = Record(DDI_CMD_DRAW_GEOSET, DdiDraw::SIZE);
    DdiPut32(draw.data(), DdiDraw::GEOMETRY, 1);
    DdiPut32(draw.data(), DdiDraw::SNAPSHOT, 1);
    DdiPut32(draw.data(), DdiDraw::COLOR, 0xFF000000u | (i * 0x010203u));
    DdiPut32(draw.data(), DdiDraw::LIGHT_MASK, 1);
    add(draw);
  }
  DdiPut32(b.data(), DdiBatch::BYTES, uint32_t(b.size()));
  return b;
}

template <typename T>
T Gl(const char* name) {
  return reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}

void BM_ExecuteBatch(benchmark::State& state) {
  if (!Context()) return state.SkipWithError("no device");
  auto finish = Gl<PFNGLFINISHPROC>("glFinish");
  auto items = uint32_t(state.range(0));
  std::vector<uint8_t> batch = Batch(items);
  std::vector<uint8_t> present = Record(DDI_CMD_PRESENT, DdiPresent::SIZE);
  DdiPut32(present.data(), DdiPresent::RESET_NOTICE, 1);  // ends the frame, shows nothing
  g_draws = 0;
  for (auto _ : state) {
    if (Exec(batch) != DDI_OK) return state.SkipWithError("batch failed");
    finish();
    Exec(present);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * items);
  // Draw calls per iteration: every item reached the device.
  state.counters["draws"] = double(g_draws) / double(state.iterations());
}

void BM_ExecuteBatch_gl(benchmark::State& state) {
  if (!Context()) return state.SkipWithError("no device");
  auto finish = Gl<PFNGLFINISHPROC>("glFinish");
  auto genVao = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
  auto bindVao = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
  auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
  auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
  auto attrib = Gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
  auto enable = Gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
  auto draw = Gl<PFNGLDRAWELEMENTSBASEVERTEXPROC>("glDrawElementsBaseVertex");
  auto createShader = Gl<PFNGLCREATESHADERPROC>("glCreateShader");
  auto source = Gl<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto compile = Gl<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto createProgram = Gl<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  auto attach = Gl<PFNGLATTACHSHADERPROC>("glAttachShader");
  auto bindAttrib = Gl<PFNGLBINDATTRIBLOCATIONPROC>("glBindAttribLocation");
  auto link = Gl<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  auto use = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
  auto uniform4fv = Gl<PFNGLUNIFORM4FVPROC>("glUniform4fv");
  auto location = Gl<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
  auto deleteProgram = Gl<PFNGLDELETEPROGRAMPROC>("glDeleteProgram");
  auto deleteBuffers = Gl<PFNGLDELETEBUFFERSPROC>("glDeleteBuffers");
  auto deleteVao = Gl<PFNGLDELETEVERTEXARRAYSPROC>("glDeleteVertexArrays");
  const char* vs = R"(#version 330 core
in vec3 aPos; in vec3 aNormal; uniform vec4 uRows[4]; uniform vec4 uColor; uniform vec4 uLight;
out vec4 vColor;
void main() {
  vec4 p = vec4(aPos, 1.0);
  gl_Position = vec4(dot(p, uRows[0]), dot(p, uRows[1]), dot(p, uRows[2]), dot(p, uRows[3]));
  vColor = uColor * max(dot(aNormal, -uLight.xyz), 0.0);
})";
  const char* fs = R"(#version 330 core
in vec4 vColor; out vec4 oColor;
void main() { oColor = vColor; })";
  GLuint program = createProgram();
  for (auto [type, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vs}, {GLenum(GL_FRAGMENT_SHADER), fs}}) {
    GLuint shader = createShader(type);
    source(shader, 1, &text, nullptr);
    compile(shader);
    attach(program, shader);
  }
  bindAttrib(program, 0, "aPos");
  bindAttrib(program, 1, "aNormal");
  link(program);
  GLuint vao = 0, buffers[2] = {};
  genVao(1, &vao);
  genBuffers(2, buffers);
  bindVao(vao);
  bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  bufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
  bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
  enable(0);
  attrib(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  enable(1);
  attrib(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
  use(program);
  GLint rows = location(program, "uRows"), color = location(program, "uColor"),
        light = location(program, "uLight");
  const float wvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, -0.1f, 0, 0, 1, 0};
  const float direction[4] = {0, 0, 1, 0};
  auto items = uint32_t(state.range(0));
  for (auto _ : state) {
    for (uint32_t i = 0; i < items; ++i) {
      uint32_t c = i * 0x010203u;
      const float rgba[4] = {float((c >> 16) & 0xFF) / 255, float((c >> 8) & 0xFF) / 255,
                             float(c & 0xFF) / 255, 1};
      uniform4fv(rows, 4, wvp);
      uniform4fv(color, 1, rgba);
      uniform4fv(light, 1, direction);
      draw(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 0);
    }
    finish();
  }
  bindVao(0);
  use(0);
  deleteVao(1, &vao);
  deleteBuffers(2, buffers);
  deleteProgram(program);
  state.SetItemsProcessed(int64_t(state.iterations()) * items);
}

}  // namespace

BENCHMARK(BM_ExecuteBatch)->ArgName("items")->Arg(16)->Arg(256);
BENCHMARK(BM_ExecuteBatch_gl)->ArgName("items")->Arg(16)->Arg(256);
