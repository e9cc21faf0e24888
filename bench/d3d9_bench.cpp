// The Direct3D 9 stand-in against the same work as raw GL calls on the same
// context:
//   - BM_Draw/<mix> vs BM_Draw_gl/<mix>: a mix is a number of textured,
//     pre-transformed quads drawn one call each; every iteration ends with
//     glFinish, so both sides include the renderer's work.
//   - BM_DynamicLock/<bytes> vs BM_DynamicLock_gl/<bytes>: the dynamic buffer
//     pattern, appending <bytes> per lock with NOOVERWRITE and starting over
//     with DISCARD when the 1 MB buffer is full.
//   - BM_VsTranslate/<slots> vs BM_VsTranslate_gl/<slots>: creating a vs_1_1
//     shader of <slots> instruction slots (decode, validate, emit GLSL) against
//     the renderer compiling that GLSL, which every new shader costs anyway.
//     The same pair on shaders of the back end's generator, by key:
//     BM_VsTranslate/{position,lit_1,lit_3x3_haze,skinned_lit} (generation
//     included on our side).
//   - BM_PsTranslate/<program> vs BM_PsTranslate_gl/<program>: translating a
//     pixel program (decoding and validation, which CreatePixelShader does,
//     then the GLSL of one variant, which the first draw with it does)
//     against the renderer compiling that GLSL and linking it with a vertex
//     program, which every new program costs anyway. Programs:
//     ps11_bumped_env (texbem into an environment map), ps11_cube_reflection
//     (a 3x3 reflection lookup into a cube map), ps14_phases (bem and a
//     dependent lookup) and ps20_lit (per-pixel lighting with nrm and pow).
//   - BM_TextureUpload/{argb,dxt1}_256 vs BM_TextureUpload_gl/...: level 0 of
//     a 256-square managed texture written through LockRect/UnlockRect, against
//     glTexSubImage2D / glCompressedTexSubImage2D of the same bytes.
//   - BM_ReadBack/640x480 vs BM_ReadBack_gl/640x480: a 640x480 X8R8G8B8
//     render-target surface read into a SYSTEMMEM surface with
//     GetRenderTargetData and locked, against glReadPixels of a 640x480 RGBA8
//     renderbuffer into memory.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "engine/gr/dx9/dx9shadergen.h"
#include "platform/d3d9/d3d9pshader.h"
#include "platform/d3d9/d3d9vshader.h"

namespace {

struct Vertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
constexpr uint32_t kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT);

struct Device {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DTexture9* texture = nullptr;
  Device() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The compile anchors measure compiling: the renderer's on-disk shader
    // cache would answer repeats of one source from the second iteration on.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    d3d = Direct3DCreate9(32);
    if (!d3d) return;
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = p.BackBufferHeight = 256;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    if (device) device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
  }
};
Device& Shared() {
  static Device device;
  return device;
}

std::vector<Vertex> Quad(int i) {
  float x = float(i % 16) * 16, y = float(i / 16 % 16) * 16;
  return {{x, y, 0.5f, 1, 0xFFFFFFFF, 0, 0},      {x + 16, y, 0.5f, 1, 0xFFFFFFFF, 1, 0},
          {x, y + 16, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {x + 16, y, 0.5f, 1, 0xFFFFFFFF, 1, 0},
          {x + 16, y + 16, 0.5f, 1, 0xFFFFFFFF, 1, 1}, {x, y + 16, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
}

template <typename T>
T Gl(const char* name) {
  return reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}

void BM_Draw(benchmark::State& state) {
  Device& d = Shared();
  if (!d.device) return state.SkipWithError("no device");
  auto finish = Gl<PFNGLFINISHPROC>("glFinish");
  int quads = int(state.range(0));
  std::vector<std::vector<Vertex>> v;
  for (int i = 0; i < quads; ++i) v.push_back(Quad(i));
  d.device->SetTexture(0, d.texture);
  d.device->SetFVF(kFvf);
  for (auto _ : state) {
    d.device->BeginScene();
    for (int i = 0; i < quads; ++i)
      d.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v[size_t(i)].data(), sizeof(Vertex));
    d.device->EndScene();
    finish();
  }
  state.SetItemsProcessed(state.iterations() * quads);
}

// The anchor: the same buffer upload, attribute set-up, state and draw per quad
// with one program that does the same arithmetic.
void BM_Draw_gl(benchmark::State& state) {
  Device& d = Shared();
  if (!d.device) return state.SkipWithError("no device");
  auto finish = Gl<PFNGLFINISHPROC>("glFinish");
  auto genVao = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
  auto bindVao = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
  auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
  auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
  auto attrib = Gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
  auto enable = Gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
  auto draw = Gl<PFNGLDRAWARRAYSPROC>("glDrawArrays");
  auto createShader = Gl<PFNGLCREATESHADERPROC>("glCreateShader");
  auto source = Gl<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto compile = Gl<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto createProgram = Gl<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  auto attach = Gl<PFNGLATTACHSHADERPROC>("glAttachShader");
  auto bindAttrib = Gl<PFNGLBINDATTRIBLOCATIONPROC>("glBindAttribLocation");
  auto link = Gl<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  auto use = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
  auto uniform4f = Gl<PFNGLUNIFORM4FPROC>("glUniform4f");
  auto location = Gl<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
  const char* vs = R"(#version 330 core
in vec4 aPos; in vec4 aDiffuse; in vec2 aTex0; uniform vec4 uViewport;
out vec4 vDiffuse; out vec2 vTex;
void main() {
  gl_Position = vec4(aPos.x / uViewport.z * 2.0 - 1.0, aPos.y / uViewport.w * 2.0 - 1.0, aPos.z, 1.0);
  vDiffuse = aDiffuse; vTex = aTex0;
})";
  const char* fs = R"(#version 330 core
in vec4 vDiffuse; in vec2 vTex; uniform sampler2D uTex0; out vec4 oColor;
void main() { oColor = texture(uTex0, vTex) * vDiffuse; })";
  GLuint program = createProgram();
  for (auto [type, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vs}, {GLenum(GL_FRAGMENT_SHADER), fs}}) {
    GLuint shader = createShader(type);
    source(shader, 1, &text, nullptr);
    compile(shader);
    attach(program, shader);
  }
  bindAttrib(program, 0, "aPos");
  bindAttrib(program, 1, "aDiffuse");
  bindAttrib(program, 2, "aTex0");
  link(program);
  GLuint vao = 0, vbo = 0;
  genVao(1, &vao);
  genBuffers(1, &vbo);
  int quads = int(state.range(0));
  std::vector<std::vector<Vertex>> v;
  for (int i = 0; i < quads; ++i) v.push_back(Quad(i));
  for (auto _ : state) {
    for (int i = 0; i < quads; ++i) {
      bindVao(vao);
      bindBuffer(GL_ARRAY_BUFFER, vbo);
      bufferData(GL_ARRAY_BUFFER, GLsizeiptr(6 * sizeof(Vertex)), v[size_t(i)].data(), GL_STREAM_DRAW);
      enable(0);
      attrib(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
      enable(1);
      attrib(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
      enable(2);
      attrib(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(20));
      use(program);
      uniform4f(location(program, "uViewport"), 0, 0, 256, 256);
      draw(GL_TRIANGLES, 0, 6);
    }
    bindVao(0);
    finish();
  }
  state.SetItemsProcessed(state.iterations() * quads);
}

constexpr uint32_t kDynamicBytes = 1u << 20;

void BM_DynamicLock(benchmark::State& state) {
  Device& d = Shared();
  if (!d.device) return state.SkipWithError("no device");
  IDirect3DVertexBuffer9* vb = nullptr;
  if (d.device->CreateVertexBuffer(kDynamicBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                   D3DPOOL_DEFAULT, &vb, nullptr) != D3D_OK)
    return state.SkipWithError("no buffer");
  uint32_t bytes = uint32_t(state.range(0));
  std::vector<uint8_t> source(bytes, 0x5A);
  uint32_t head = kDynamicBytes;
  for (auto _ : state) {
    uint32_t flags = D3DLOCK_NOOVERWRITE;
    if (head + bytes > kDynamicBytes) {
      head = 0;
      flags = D3DLOCK_DISCARD;
    }
    void* data = nullptr;
    if (vb->Lock(head, bytes, &data, flags) != D3D_OK) return state.SkipWithError("lock failed");
    memcpy(data, source.data(), bytes);
    vb->Unlock();
    head += bytes;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  vb->Release();
}

void BM_DynamicLock_gl(benchmark::State& state) {
  Device& d = Shared();
  if (!d.device) return state.SkipWithError("no device");
  auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
  auto deleteBuffers = Gl<PFNGLDELETEBUFFERSPROC>("glDeleteBuffers");
  auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
  auto map = Gl<PFNGLMAPBUFFERRANGEPROC>("glMapBufferRange");
  auto unmap = Gl<PFNGLUNMAPBUFFERPROC>("glUnmapBuffer");
  GLuint vbo = 0;
  genBuffers(1, &vbo);
  bindBuffer(GL_COPY_WRITE_BUFFER, vbo);
  bufferData(GL_COPY_WRITE_BUFFER, kDynamicBytes, nullptr, GL_DYNAMIC_DRAW);
  uint32_t bytes = uint32_t(state.range(0));
  std::vector<uint8_t> source(bytes, 0x5A);
  uint32_t head = kDynamicBytes;
  for (auto _ : state) {
    GLbitfield bits = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
    if (head + bytes > kDynamicBytes) {
      head = 0;
      bits = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
    }
    bindBuffer(GL_COPY_WRITE_BUFFER, vbo);
    void* data = map(GL_COPY_WRITE_BUFFER, GLintptr(head), GLsizeiptr(bytes), bits);
    if (!data) return state.SkipWithError("map failed");
    memcpy(data, source.data(), bytes);
    unmap(GL_COPY_WRITE_BUFFER);
    head += bytes;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  deleteBuffers(1, &vbo);
}

// Bytes of a 256-square level: ARGB 4 per texel, DXT1 8 per 4x4 block.
uint32_t UploadBytes(uint32_t format) { return format == D3DFMT_DXT1 ? 64 * 64 * 8 : 256 * 256 * 4; }

void BM_TextureUpload(benchmark::State& state, uint32_t format) {
  Device& d = Shared();
  if (!d.device) return state.SkipWithError("no device");
  IDirect3DTexture9* t = nullptr;
  if (d.device->CreateTexture(256, 256, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr) != D3D_OK)
    return state.SkipWithError("format not offered");
  std::vector<uint8_t> source(UploadBytes(format), 0x5A);
  for (auto _ : state) {
    D3DLOCKED_RECT locked;
    if (t->LockRect(0, &locked, nullptr, 0) != D3D_OK) return state.SkipWithError("lock failed");
    memcpy(locked.pBits, source.data(), source.size());
    t->UnlockRect(0);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  t->Release();
}

void BM_TextureUpload_gl(benchmark::State& state, uint32_t format) {
  Device& d = Shared();
  if (!d.device) return state.SkipWithError("no device");
  auto genTextures = Gl<PFNGLGENTEXTURESPROC>("glGenTextures");
  auto deleteTextures = Gl<PFNGLDELETETEXTURESPROC>("glDeleteTextures");
  auto bindTexture = Gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
  auto texImage = Gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
  auto texSubImage = Gl<PFNGLTEXSUBIMAGE2DPROC>("glTexSubImage2D");
  auto compressedImage = Gl<PFNGLCOMPRESSEDTEXIMAGE2DPROC>("glCompressedTexImage2D");
  auto compressedSubImage = Gl<PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC>("glCompressedTexSubImage2D");
  auto getError = Gl<PFNGLGETERRORPROC>("glGetError");
  const GLenum kDxt1 = 0x83F1;  // COMPRESSED_RGBA_S3TC_DXT1
  std::vector<uint8_t> source(UploadBytes(format), 0x5A);
  GLuint id = 0;
  genTextures(1, &id);
  bindTexture(GL_TEXTURE_2D, id);
  getError();
  if (format == D3DFMT_DXT1)
    compressedImage(GL_TEXTURE_2D, 0, kDxt1, 256, 256, 0, GLsizei(source.size()), source.data());
  else
    texImage(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, source.data());
  if (getError() != GL_NO_ERROR) {
    deleteTextures(1, &id);
    return state.SkipWithError("format not offered");
  }
  for (auto _ : state) {
    bindTexture(GL_TEXTURE_2D, id);
    if (format == D3DFMT_DXT1)
      compressedSubImage(GL_TEXTURE_2D, 0, 0, 0, 256, 256, kDxt1, GLsizei(source.size()),
                         source.data());
    else
      texSubImage(GL_TEXTURE_2D, 0, 0, 0, 256, 256, GL_BGRA, GL_UNSIGNED_BYTE, source.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  deleteTextures(1, &id);
}

void BM_ReadBack(benchmark::State& state, uint32_t width, uint32_t height) {
  Device& d = Shared();
  if (!d.device) return state.SkipWithError("no device");
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* copy = nullptr;
  if (d.device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, 0, 0, 0, &target, nullptr) !=
          D3D_OK ||
      d.device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                            &copy, nullptr) != D3D_OK) {
    if (target) target->Release();
    return state.SkipWithError("no target");
  }
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* depth = nullptr;
  d.device->GetRenderTarget(0, &back);
  d.device->GetDepthStencilSurface(&depth);
  d.device->SetRenderTarget(0, target);
  d.device->SetDepthStencilSurface(nullptr);
  d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1, 0);
  uint32_t sum = 0;
  for (auto _ : state) {
    if (d.device->GetRenderTargetData(target, copy) != D3D_OK)
      return state.SkipWithError("read back failed");
    D3DLOCKED_RECT locked;
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    sum += static_cast<const uint8_t*>(locked.pBits)[0];
    copy->UnlockRect();
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
  d.device->SetRenderTarget(0, back);
  d.device->SetDepthStencilSurface(depth);
  back->Release();
  if (depth) depth->Release();
  copy->Release();
  target->Release();
}

void BM_ReadBack_gl(benchmark::State& state, uint32_t width, uint32_t height) {
  Device& d = Shared();
  if (!d.device) return state.SkipWithError("no device");
  auto genFramebuffers = Gl<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
  auto deleteFramebuffers = Gl<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
  auto bindFramebuffer = Gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  auto genRenderbuffers = Gl<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
  auto deleteRenderbuffers = Gl<PFNGLDELETERENDERBUFFERSPROC>("glDeleteRenderbuffers");
  auto bindRenderbuffer = Gl<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
  auto storage = Gl<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
  auto attach = Gl<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");
  auto clearColor = Gl<PFNGLCLEARCOLORPROC>("glClearColor");
  auto clear = Gl<PFNGLCLEARPROC>("glClear");
  auto pixelStore = Gl<PFNGLPIXELSTOREIPROC>("glPixelStorei");
  auto readPixels = Gl<PFNGLREADPIXELSPROC>("glReadPixels");
  GLuint fbo = 0, rb = 0;
  genRenderbuffers(1, &rb);
  bindRenderbuffer(GL_RENDERBUFFER, rb);
  storage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
  genFramebuffers(1, &fbo);
  bindFramebuffer(GL_FRAMEBUFFER, fbo);
  attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  clearColor(0.2f, 0.4f, 0.6f, 1.0f);
  clear(GL_COLOR_BUFFER_BIT);
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  pixelStore(GL_PACK_ALIGNMENT, 1);
  uint32_t sum = 0;
  for (auto _ : state) {
    readPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    sum += pixels[0];
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
  pixelStore(GL_PACK_ALIGNMENT, 4);
  deleteFramebuffers(1, &fbo);
  deleteRenderbuffers(1, &rb);
}

}  // namespace

// A skinning-like vs_1_1 program: a0 from an input, a relative m4x3, then
// dp3/rsq/mul normalisations and mads filling up to `slots` slots.
std::vector<uint32_t> VsTokens(uint32_t slots) {
  std::vector<uint32_t> t = {0xFFFE0101, 31, 0x80000000, 0x900F0000, 31, 0x80000002, 0x900F0001,
                             31, 0x80000003, 0x900F0002,
                             5, 0x80010000, 0x90AA0001, 0xA0000000,     // mul r0.x, v1.z, c0.x
                             1, 0xB0010000, 0x80000000,                 // mov a0.x, r0.x
                             21, 0xC0070000, 0x90E40000, 0xA0E42035,    // m4x3 oPos.xyz, v0, c[a0.x+53]
                             1, 0xC0080000, 0xA0FF0001};                // mov oPos.w, c1.w
  uint32_t used = 6;
  while (used + 4 <= slots) {
    t.insert(t.end(), {8, 0x80080001, 0x90E40002, 0x90E40002,  // dp3 r1.w, v2, v2
                       7, 0x80080001, 0x80FF0001,              // rsq r1.w, r1.w
                       5, 0x80070002, 0x90E40002, 0x80FF0001,  // mul r2.xyz, v2, r1.w
                       4, 0xD00F0000, 0x80E40002, 0xA0E40002, 0xA0E40003});  // mad oD0, r2, c2, c3
    used += 4;
  }
  t.push_back(0x0000FFFF);
  return t;
}

// A key of the vertex shader generator.
struct VsKey {
  const char* name;
  uint32_t state, fvf;
  std::vector<uint32_t> coords;
  uint32_t bones;
};
const VsKey kVsKeys[] = {
    {"position", 0x80, 0x2, {}, 0},
    {"lit_1", 0x100 | 1 | 0x80, 0x112, {0}, 0},
    {"lit_3x3_haze", 0x100 | 3 | 3 << 3 | 0x40, 0x112, {0x22B, 0}, 0},
    {"skinned_lit", 0x100 | 2 | 0x80, 0x8116, {0}, 20},
};

std::vector<uint32_t> Generated(const VsKey& k, IDx9::DxShaderConstList* constants) {
  std::vector<uint32_t> tokens;
  IDx9::CVertexShaderGen gen;
  gen.Generate(k.fvf, k.state, uint32_t(k.coords.size()), k.coords.data(), k.bones, &tokens,
               constants);
  return tokens;
}

void VsCreateLoop(benchmark::State& state, const VsKey* key) {
  Device& d = Shared();
  if (!d.device) return state.SkipWithError("no device");
  IDx9::DxShaderConstList constants;
  std::vector<uint32_t> tokens = key ? Generated(*key, &constants) : VsTokens(uint32_t(state.range(0)));
  for (auto _ : state) {
    if (key) tokens = Generated(*key, &constants);
    IDirect3DVertexShader9* vs = nullptr;
    if (d.device->CreateVertexShader(tokens.data(), uint32_t(tokens.size()), &vs) != D3D_OK)
      return state.SkipWithError("refused");
    vs->Release();
  }
}

void VsCompileLoop(benchmark::State& state, const VsKey* key) {
  Device& d = Shared();
  if (!d.device) return state.SkipWithError("no device");
  IDx9::DxShaderConstList constants;
  std::vector<uint32_t> tokens = key ? Generated(*key, &constants) : VsTokens(uint32_t(state.range(0)));
  std::string glsl, error;
  if (!d3d9vs::Translate(tokens.data(), tokens.size(), &glsl, nullptr, &error))
    return state.SkipWithError(error.c_str());
  auto createShader = Gl<PFNGLCREATESHADERPROC>("glCreateShader");
  auto source = Gl<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto compile = Gl<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto status = Gl<PFNGLGETSHADERIVPROC>("glGetShaderiv");
  auto destroy = Gl<PFNGLDELETESHADERPROC>("glDeleteShader");
  const char* text = glsl.c_str();
  for (auto _ : state) {
    GLuint shader = createShader(GL_VERTEX_SHADER);
    source(shader, 1, &text, nullptr);
    compile(shader);
    GLint ok = 0;
    status(shader, GL_COMPILE_STATUS, &ok);
    destroy(shader);
    if (!ok) return state.SkipWithError("compile failed");
  }
}

// Representative pixel programs, one per version family, and the texture
// type each stage's sampler finds (1 2-D, 2 cube).
struct PsProgram {
  const char* name;
  const char* text;
  uint8_t textures[4];
};
const PsProgram kPsPrograms[] = {
    {"ps11_bumped_env",
     "ps_1_1\ntex t0\ntexbem t1, t0\ntex t2\nmul r1, t1, c0\nmul_x2 r0.rgb, t2, v0\n+mov r0.a, v0.a\n"
     "lrp r0.rgb, c1, r0, r1\nadd_sat r0.rgb, r0, v1",
     {1, 1, 1, 0}},
    {"ps11_cube_reflection",
     "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\n"
     "mul r0, t3, c0\nmad_sat r0.rgb, v0, c1, r0\n+mov r0.a, v0.a",
     {1, 0, 0, 2}},
    {"ps14_phases",
     "ps_1_4\ndef c7, 0.5, 0.5, 0.5, 1\ntexld r0, t0\ntexcrd r1.rgb, t1_dz\nbem r1.xy, r1, r0\nphase\n"
     "texld r1, r1\ntexld r2, t2\nmul r0.rgb, r1, c0\nmad r0.rgb, r2, v0, r0\ncnd r0.rgb, r2.a, r0, c7\n"
     "+mov r0.a, v0.a",
     {1, 1, 1, 0}},
    {"ps20_lit",
     "ps_2_0\ndcl t0.xy\ndcl t1.xyz\ndcl t2.xyz\ndcl v0\ndcl_2d s0\ndcl_2d s1\ndcl_cube s2\n"
     "texld r0, t0, s0\ntexld r1, t0, s1\ntexld r2, t2, s2\nmad r1, r1, c4.x, c4.y\nnrm r3, r1\nnrm r4, t1\n"
     "dp3_sat r5, r3, r4\npow r6, r5.x, c5.x\nmul r7, r0, v0\nmad r7.rgb, r7, r5.x, c1\nmad r7.rgb, r6.x, c2, r7\n"
     "lrp r7.rgb, c3.x, r2, r7\nmov oC0, r7",
     {1, 1, 2, 0}},
};

std::vector<uint32_t> PsTokens(const PsProgram& p) {
  std::vector<uint32_t> tokens;
  std::string error;
  if (!d3d9ps::Assemble(p.text, &tokens, &error)) tokens.clear();
  return tokens;
}

d3d9ps::Variant PsVariant(const PsProgram& p) {
  d3d9ps::Variant v;
  for (uint32_t i = 0; i < 4; ++i) v.textures[i] = p.textures[i];
  return v;
}

void BM_PsTranslate(benchmark::State& state, const PsProgram* p) {
  std::vector<uint32_t> tokens = PsTokens(*p);
  d3d9ps::Variant variant = PsVariant(*p);
  size_t bytes = 0;
  for (auto _ : state) {
    d3d9ps::Program program;
    std::string error;
    if (!d3d9ps::Decode(tokens.data(), tokens.size(), &program, &error)) return state.SkipWithError(error.c_str());
    std::string glsl = d3d9ps::Emit(program, variant);
    bytes = glsl.size();
    benchmark::DoNotOptimize(glsl.data());
  }
  state.counters["glsl_bytes"] = double(bytes);
}

void BM_PsTranslate_gl(benchmark::State& state, const PsProgram* p) {
  Device& d = Shared();
  if (!d.device) return state.SkipWithError("no device");
  std::vector<uint32_t> tokens = PsTokens(*p);
  d3d9ps::Program program;
  std::string error;
  if (!d3d9ps::Decode(tokens.data(), tokens.size(), &program, &error)) return state.SkipWithError(error.c_str());
  std::string glsl = d3d9ps::Emit(program, PsVariant(*p));
  auto createShader = Gl<PFNGLCREATESHADERPROC>("glCreateShader");
  auto source = Gl<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto compile = Gl<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto shaderStatus = Gl<PFNGLGETSHADERIVPROC>("glGetShaderiv");
  auto deleteShader = Gl<PFNGLDELETESHADERPROC>("glDeleteShader");
  auto createProgram = Gl<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  auto attach = Gl<PFNGLATTACHSHADERPROC>("glAttachShader");
  auto link = Gl<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  auto programStatus = Gl<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
  auto deleteProgram = Gl<PFNGLDELETEPROGRAMPROC>("glDeleteProgram");
  // The vertex side is compiled once: a program writing the varyings the
  // translated pixel programs read.
  const char* vsText = R"(#version 330 core
in vec4 aPos; in vec4 aDiffuse; in vec4 aTex0;
out vec4 vDiffuse; out vec4 vSpecular; out float vFog; out vec4 vTex[8];
void main() {
  gl_Position = aPos; vDiffuse = aDiffuse; vSpecular = vec4(0.0); vFog = 1.0;
  for (int i = 0; i < 8; ++i) vTex[i] = aTex0;
})";
  GLuint vs = createShader(GL_VERTEX_SHADER);
  source(vs, 1, &vsText, nullptr);
  compile(vs);
  const char* text = glsl.c_str();
  for (auto _ : state) {
    GLuint fs = createShader(GL_FRAGMENT_SHADER);
    source(fs, 1, &text, nullptr);
    compile(fs);
    GLint ok = 0;
    shaderStatus(fs, GL_COMPILE_STATUS, &ok);
    GLuint program = createProgram();
    attach(program, vs);
    attach(program, fs);
    link(program);
    GLint linked = 0;
    programStatus(program, GL_LINK_STATUS, &linked);
    deleteShader(fs);
    deleteProgram(program);
    if (!ok || !linked) {
      deleteShader(vs);
      return state.SkipWithError("compile or link failed");
    }
  }
  deleteShader(vs);
  state.counters["glsl_bytes"] = double(glsl.size());
}

BENCHMARK(BM_Draw)->ArgName("quads")->Arg(1)->Arg(64);
BENCHMARK(BM_Draw_gl)->ArgName("quads")->Arg(1)->Arg(64);
BENCHMARK(BM_DynamicLock)->ArgName("bytes")->Arg(1024)->Arg(65536);
BENCHMARK(BM_DynamicLock_gl)->ArgName("bytes")->Arg(1024)->Arg(65536);
void BM_VsTranslate(benchmark::State& state) { VsCreateLoop(state, nullptr); }
void BM_VsTranslate_gl(benchmark::State& state) { VsCompileLoop(state, nullptr); }
BENCHMARK(BM_VsTranslate)->ArgName("slots")->Arg(16)->Arg(128);
BENCHMARK(BM_VsTranslate_gl)->ArgName("slots")->Arg(16)->Arg(128);
const bool kVsKeysRegistered = [] {
  for (const VsKey& k : kVsKeys) {
    benchmark::RegisterBenchmark((std::string("BM_VsTranslate/") + k.name).c_str(),
                                 [&k](benchmark::State& s) { VsCreateLoop(s, &k); });
    benchmark::RegisterBenchmark((std::string("BM_VsTranslate_gl/") + k.name).c_str(),
                                 [&k](benchmark::State& s) { VsCompileLoop(s, &k); });
  }
  return true;
}();
const bool kPsProgramsRegistered = [] {
  for (const PsProgram& p : kPsPrograms) {
    benchmark::RegisterBenchmark((std::string("BM_PsTranslate/") + p.name).c_str(), BM_PsTranslate, &p);
    benchmark::RegisterBenchmark((std::string("BM_PsTranslate_gl/") + p.name).c_str(), BM_PsTranslate_gl, &p);
  }
  return true;
}();
BENCHMARK_CAPTURE(BM_TextureUpload, argb_256, uint32_t(D3DFMT_A8R8G8B8));
BENCHMARK_CAPTURE(BM_TextureUpload, dxt1_256, uint32_t(D3DFMT_DXT1));
BENCHMARK_CAPTURE(BM_TextureUpload_gl, argb_256, uint32_t(D3DFMT_A8R8G8B8));
BENCHMARK_CAPTURE(BM_TextureUpload_gl, dxt1_256, uint32_t(D3DFMT_DXT1));
BENCHMARK_CAPTURE(BM_ReadBack, 640x480, 640u, 480u);
BENCHMARK_CAPTURE(BM_ReadBack_gl, 640x480, 640u, 480u);
BENCHMARK_MAIN();
