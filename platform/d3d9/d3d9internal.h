// Internal state of the Direct3D 9 stand-in, shared by its source files (the
// device core, textures and formats, buffers and draws). Nothing outside
// platform/d3d9 includes it.
#pragma once

#include <SDL.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9gl.h"
#include "platform/d3d9/d3d9pshader.h"
#include "platform/d3d9/d3d9vshader.h"

namespace d3d9i {

extern D3d9Gl g_gl;
constexpr GLuint kUnknownBinding = 0xFFFFFFFFu;
// GL debug messages of the error and undefined-behaviour types, and shader
// compile or link failures (tests fail on them).
extern std::vector<std::string> g_glErrors;

D3dResult Injected(d3d9::testing::Op op);
// Every SDL call given a device's window takes it through here: the test seam
// counts the calls that name a watched window.
SDL_Window* Named(SDL_Window* window);
D3dResult Logged(D3dResult result, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Bytes per texel of an uncompressed format, 0 for block or unknown formats.
uint32_t BytesPerPixel(uint32_t format);
// S3TC is offered by the renderer and not hidden by the test switch.
bool S3tcUsable();
// The renderer's maximum anisotropy (1 without the extension).
float MaxAnisotropy();

// A texture format: its GL storage and how the platform's texel layout maps.
struct TexFormat {
  uint32_t d3d;
  GLenum internal, format, type;
  GLint swizzle[4];
  uint32_t bytes;   // per texel, or per 4x4 block when `block`
  bool block;       // S3TC
  bool expandA4L4;  // uploaded through a CPU expansion to two bytes
};
const TexFormat* FindTexFormat(uint32_t d3d);

// A vertex layout: a declaration's elements (or an FVF's), with what the draw
// path needs precomputed.
struct D3d9Layout {
  std::vector<D3DVERTEXELEMENT9> elements;  // without the end marker
  uint32_t serial = 0;                      // unique per layout, for the vertex array cache
  uint32_t streamMask = 0;                  // streams the elements read
  uint32_t streamEnd[16] = {};              // per stream: the end of its last element
  bool pretransformed = false;              // POSITIONT present
  bool hasPosition = false;                 // POSITION or POSITIONT present
};
// Bytes of an element type, 0 for types this stand-in does not take.
uint32_t ElementBytes(uint8_t type);

// The generated program of a stage set-up, with its uniform locations.
struct ProgramInfo {
  GLuint id = 0;
  GLint viewport = -1, tfactor = -1, alpha = -1, fog = -1, bump = -1, depthBias = -1, clip = -1;
  GLint bumpL = -1;
  // The uniform values last set (a program keeps them): unchanged ones are not
  // sent again.
  struct Values {
    float viewport[4], depth[4], tfactor[4], fog[4], bump[8][4], clip[6][4], bumpL[8][2];
    GLint alpha[4];
  };
  Values last{};
  bool set = false;
};

// A translated vertex program: its GLSL and the inputs it declares.
struct VertexShaderInfo {
  std::vector<uint32_t> tokens;
  std::string glsl;
  std::vector<d3d9vs::InputDecl> inputs;
  uint32_t serial = 0;  // unique per shader: programs and vertex arrays are keyed by it
};
// A translated pixel program: its tokens and decoded form (its GLSL depends
// on the textures bound, so programs are emitted per variant).
struct PixelShaderInfo {
  std::vector<uint32_t> tokens;
  d3d9ps::Program program;
  uint32_t serial = 0;  // unique per shader, from the vertex shaders' counter
};
struct ShaderAccess {
  static const VertexShaderInfo* Info(const IDirect3DVertexShader9* v) { return v->m_info; }
  static const PixelShaderInfo* Info(const IDirect3DPixelShader9* p) { return p->m_info; }
};
inline const PixelShaderInfo* PixelShaderOf(const IDirect3DPixelShader9* p) {
  return ShaderAccess::Info(p);
}
inline const VertexShaderInfo* VertexShaderOf(const IDirect3DVertexShader9* v) {
  return ShaderAccess::Info(v);
}
// Deletes the cached framebuffers with this renderbuffer or texture attached
// (before GL deletes it, since names are reused).
void ForgetFramebuffers(D3d9DeviceState& s, GLuint name, bool texture);
void ForgetAllFramebuffers(D3d9DeviceState& s);
// The colour formats that can be render targets: those the probe's framebuffer
// takes, never one stored with a swizzle (its output would land in the wrong
// channel).
bool TargetFormatUsable(uint32_t format);
// The GL storage of a render-target surface or texture of this format.
GLenum TargetStorage(uint32_t format);
// Sets alpha to 1 in a rectangle of the bound framebuffer (X8 targets).
void OpaqueAlpha(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Deletes the linked programs of a vertex shader serial.
void ForgetVertexShader(D3d9DeviceState& s, uint32_t serial);
// Deletes the linked programs of a pixel shader that goes away.
void ForgetPixelShader(D3d9DeviceState& s, uint32_t serial);

struct TextureAccess {
  static GLuint Gl(IDirect3DBaseTexture9* t) { return t->m_gl; }
  static uint32_t Faces(IDirect3DBaseTexture9* t) { return t->m_faces; }
  static IDirect3DBaseTexture9::Level* LevelOf(IDirect3DBaseTexture9* t, uint32_t face,
                                               uint32_t level) {
    return &t->m_levels[face * t->m_levelCount + level];
  }
  static uint32_t Usage(IDirect3DBaseTexture9* t) { return t->m_usage; }
  static bool Cube(IDirect3DBaseTexture9* t) { return t->m_faces == 6; }
  static uint32_t Levels(IDirect3DBaseTexture9* t) { return t->m_levelCount; }
  static uint32_t Lod(IDirect3DBaseTexture9* t) { return t->m_lod; }
  static int32_t& AppliedBase(IDirect3DBaseTexture9* t) { return t->m_applied[4]; }
};
// The current colour target and depth-stencil surface and their framebuffer.
struct TargetAccess {
  // Binds the framebuffer of the current (target, depth-stencil) pair, made
  // and cached on first use; false (with one log line) when GL finds the pair
  // incomplete, and the draw or clear is skipped.
  static bool BindCurrent(D3d9DeviceState& s);
  // The texture the current colour target is a level of, or null.
  static IDirect3DBaseTexture9* TargetTexture(const D3d9DeviceState& s);
  // The current target's format has an alpha channel to write.
  static bool TargetHasAlpha(const D3d9DeviceState& s);
  // The current depth-stencil surface's format, 0 without one.
  static uint32_t DepthFormat(const D3d9DeviceState& s);
  static uint32_t TargetWidth(const D3d9DeviceState& s);
  static uint32_t TargetHeight(const D3d9DeviceState& s);
};

struct BufferAccess {
  static GLuint Gl(const D3d9Buffer* b) { return b->m_gl; }
  static uint32_t Length(const D3d9Buffer* b) { return b->m_length; }
  static bool Locked(const D3d9Buffer* b) { return b->m_locked; }
  // Fills a new buffer of `device` and gives it its GL storage.
  static void Init(D3d9Buffer* b, IDirect3DDevice9* device, uint32_t length, uint32_t usage,
                   uint32_t format, uint32_t pool, bool index);
};

}  // namespace d3d9i

struct D3d9DeviceState {
  SDL_Window* window = nullptr;  // the window the context is made current on
  bool ownsWindow = false;
  // The caller's window went (D3d9DeviceDetachWindow): nothing is shown any more.
  bool detached = false;
  SDL_GLContext context = nullptr;  // null once a detach without a window dropped it
  D3DPRESENT_PARAMETERS params{};
  uint32_t behaviour = 0;
  GLuint fbo = 0, colorRb = 0, depthRb = 0;  // the back buffer (multisampled when asked)
  GLuint resolveFbo = 0, resolveRb = 0;      // its single-sample resolve
  uint32_t width = 0, height = 0, samples = 0;
  D3DVIEWPORT9 viewport{};
  bool inScene = false;
  int lost = 0;  // 0 operational, 1 lost, 2 ready for Reset
  uint32_t renderStates[D3DRS_STATE_COUNT] = {};
  uint32_t samplerStates[16][D3DSAMP_STATE_COUNT] = {};
  uint32_t stageStates[D3D_MAX_STAGES][D3DTSS_STATE_COUNT] = {};
  D3DMATERIAL9 material{};
  float clipPlanes[6][4] = {};
  D3DGAMMARAMP gamma{};
  bool dialogBoxMode = false;
  IDirect3DSurface9* backBuffer = nullptr;
  IDirect3DSurface9* depth = nullptr;
  uint32_t defaultPoolObjects = 0;
  // The current colour target and depth-stencil surface (held by the device;
  // depthStencil may be null), and the framebuffers made for (colour, depth)
  // attachment pairs. currentFbo 0: look it up again before the next use.
  IDirect3DSurface9* renderTarget = nullptr;
  IDirect3DSurface9* depthStencil = nullptr;
  std::map<std::pair<uint64_t, uint64_t>, std::pair<GLuint, bool>> framebuffers;
  GLuint currentFbo = 0;
  bool currentComplete = false;
  // Drawing.
  IDirect3DBaseTexture9* textures[D3D_MAX_STAGES] = {};
  uint32_t fvf = 0;
  struct Stream {
    IDirect3DVertexBuffer9* buffer = nullptr;
    uint32_t offset = 0, stride = 0;
  };
  Stream streams[16];
  IDirect3DIndexBuffer9* indices = nullptr;
  // The current layout (from SetFVF or SetVertexDeclaration); the device owns
  // every layout it made, so a released declaration's layout stays valid.
  const d3d9i::D3d9Layout* layout = nullptr;
  std::vector<std::unique_ptr<d3d9i::D3d9Layout>> layouts;
  std::map<uint32_t, const d3d9i::D3d9Layout*> fvfLayouts;
  std::map<std::string, const d3d9i::D3d9Layout*> layoutsByElements;
  uint32_t nextLayoutSerial = 1;
  GLuint vao = 0, ring = 0;
  // The stream buffer of DrawPrimitiveUP: draws append at `ringHead` and the
  // storage is orphaned only when it is full.
  size_t ringSize = 0, ringHead = 0;
  // What the vertex array holds: the layout and, per stream, buffer, offset
  // and stride.
  uint32_t vaoSerial = 0;
  uint32_t vaoStreams[16][3] = {};
  GLuint vaoIndices = 0;
  std::map<std::string, d3d9i::ProgramInfo> programs;
  d3d9i::ProgramInfo* lastProgram = nullptr;  // the program of the last stage set-up
  uint32_t lastInputs[D3D_MAX_STAGES][9] = {};
  GLuint boundTextures[D3D_MAX_STAGES] = {};
  // GL states kept as last applied (fill mode, multisampling, clip plane
  // enables), kUnknownBinding before the first draw.
  uint32_t appliedFill = d3d9i::kUnknownBinding, appliedMultisample = d3d9i::kUnknownBinding;
  uint32_t appliedClip = d3d9i::kUnknownBinding;  // per unit; kUnknownBinding after others bound
  // Sampler objects, cached by their state tuple; what each unit has bound.
  std::map<std::array<uint32_t, 8>, GLuint> samplers;
  GLuint boundSamplers[D3D_MAX_STAGES] = {};
  // Shader constants and their uniform buffers (binding 0 vertex, 1 pixel),
  // with the dirty register ranges [first, end) still to upload.
  float vsConstants[256][4] = {};
  float psConstants[32][4] = {};
  uint32_t vsDirty[2] = {0, 0}, psDirty[2] = {0, 0};
  GLuint constantBuffers[2] = {};
  // The vertex shader drawn with (not held: a released shader unsets itself),
  // the serial the last program and the vertex array were made for.
  IDirect3DVertexShader9* vertexShader = nullptr;
  uint32_t nextShaderSerial = 1;
  uint32_t lastVsSerial = 0, vaoVsSerial = 0;
  uint32_t liveVertexShaders = 0;
  // The pixel shader drawn with (not held either), and the one the last
  // program was made for.
  IDirect3DPixelShader9* pixelShader = nullptr;
  uint32_t lastPsSerial = 0;
  uint32_t livePixelShaders = 0;
};
