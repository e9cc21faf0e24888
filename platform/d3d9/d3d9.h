// The Direct3D 9 stand-in over OpenGL 3.3 core: the objects and calls the
// graphics back end uses, answered by one GL context per device. Only this
// folder (and the window layer) calls SDL or GL. Every call runs on the thread
// that created the device. Constants carry the platform's numbers because
// content stores them; result codes are our own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// --- results
using D3dResult = int32_t;
enum : int32_t {
  D3D_OK = 0,
  D3DERR_INVALIDCALL = int32_t(0x88760001u),
  D3DERR_DEVICELOST = int32_t(0x88760002u),
  D3DERR_DEVICENOTRESET = int32_t(0x88760003u),
  D3DERR_NOTAVAILABLE = int32_t(0x88760004u),
  D3DERR_OUTOFVIDEOMEMORY = int32_t(0x88760005u),
  D3DERR_DRIVERINTERNALERROR = int32_t(0x88760006u),
  D3DERR_NOTFOUND = int32_t(0x88760007u),
  D3DERR_OUTOFMEMORY = int32_t(0x88760008u),
};

// --- formats (the platform's numbers)
enum : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_A8 = 28,
  D3DFMT_L8 = 50,
  D3DFMT_A8L8 = 51,
  D3DFMT_A4L4 = 52,
  D3DFMT_V8U8 = 60,
  D3DFMT_D24S8 = 75,
  D3DFMT_D16 = 80,
  D3DFMT_R32F = 114,
  D3DFMT_DXT1 = 0x31545844,
  D3DFMT_DXT2 = 0x32545844,
  D3DFMT_DXT3 = 0x33545844,
  D3DFMT_DXT4 = 0x34545844,
  D3DFMT_DXT5 = 0x35545844,
};

enum : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
enum : uint32_t { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };
enum : uint32_t {
  D3DLOCK_READONLY = 0x10,
  D3DLOCK_NOSYSLOCK = 0x800,
  D3DLOCK_NOOVERWRITE = 0x1000,
  D3DLOCK_DISCARD = 0x2000,
  D3DLOCK_NO_DIRTY_UPDATE = 0x8000,
};
enum : uint32_t {
  D3DPRESENT_INTERVAL_DEFAULT = 0,
  D3DPRESENT_INTERVAL_ONE = 1,
  D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
};
enum : uint32_t {
  D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
  D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
  D3DCREATE_MIXED_VERTEXPROCESSING = 0x80,
};
enum : uint32_t { D3DDEVTYPE_HAL = 1 };

// Render states with a meaning here (the platform's numbers).
enum : uint32_t {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_LASTPIXEL = 16,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_FOGCOLOR = 34,
  D3DRS_FOGTABLEMODE = 35,
  D3DRS_FOGSTART = 36,
  D3DRS_FOGEND = 37,
  D3DRS_FOGDENSITY = 38,
  D3DRS_STENCILENABLE = 52,
  D3DRS_STENCILFAIL = 53,
  D3DRS_STENCILZFAIL = 54,
  D3DRS_STENCILPASS = 55,
  D3DRS_STENCILFUNC = 56,
  D3DRS_STENCILREF = 57,
  D3DRS_STENCILMASK = 58,
  D3DRS_STENCILWRITEMASK = 59,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_AMBIENT = 139,
  D3DRS_COLORVERTEX = 141,
  D3DRS_LOCALVIEWER = 142,
  D3DRS_NORMALIZENORMALS = 143,
  D3DRS_CLIPPLANEENABLE = 152,
  D3DRS_MULTISAMPLEANTIALIAS = 161,
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_DEPTHBIAS = 195,
  D3DRS_STATE_COUNT = 256,
};

enum : uint32_t { D3DSAMP_STATE_COUNT = 14, D3DTSS_STATE_COUNT = 33, D3D_MAX_STAGES = 8 };

struct D3DVIEWPORT9 {
  uint32_t X, Y, Width, Height;
  float MinZ, MaxZ;
};
struct D3DRECT {
  int32_t x1, y1, x2, y2;
};
struct D3DDISPLAYMODE {
  uint32_t Width, Height, RefreshRate, Format;
};
struct D3DGAMMARAMP {
  uint16_t red[256], green[256], blue[256];
};
struct D3DMATERIAL9 {
  float diffuse[4], ambient[4], specular[4], emissive[4], power;
};
struct D3DLOCKED_RECT {
  int32_t Pitch;
  void* pBits;
};
struct D3DSURFACE_DESC {
  uint32_t Format, Type, Usage, Pool, MultiSampleType, MultiSampleQuality, Width, Height;
};
struct D3DPRESENT_PARAMETERS {
  uint32_t BackBufferWidth, BackBufferHeight, BackBufferFormat, BackBufferCount;
  uint32_t MultiSampleType, MultiSampleQuality, SwapEffect;
  void* hDeviceWindow;  // the device window's SDL window, or null for a hidden one of its own
  int32_t Windowed, EnableAutoDepthStencil;
  uint32_t AutoDepthStencilFormat, Flags, FullScreen_RefreshRateInHz, PresentationInterval;
};

// Capability record of the adapter (the words the back end reads).
struct D3DCAPS9 {
  uint32_t DeviceType, AdapterOrdinal;
  uint32_t DevCaps;              // 0x80000 hardware rasterisation, 0x10000 hardware T&L
  uint32_t VertexShaderVersion;  // 0xFFFE0000 | major << 8 | minor
  uint32_t PixelShaderVersion;   // 0xFFFF0000 | major << 8 | minor
  uint32_t MaxVertexShaderConst;
  uint32_t MaxTextureBlendStages, MaxSimultaneousTextures, MaxUserClipPlanes;
  uint32_t MaxAnisotropy, MaxTextureWidth, MaxTextureHeight;
  uint32_t TextureCaps, RasterCaps, PrimitiveMiscCaps, Caps2;
};
enum : uint32_t { D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000, D3DDEVCAPS_HWRASTERIZATION = 0x80000 };

struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  uint64_t DriverVersion;
  uint32_t VendorId, DeviceId, SubSysId, Revision;
};

namespace d3d9::testing {
enum class Op;
}
class IDirect3DDevice9;
class IDirect3DSurface9;
class IDirect3DTexture9;
namespace d3d9i {
struct TextureAccess;
struct TargetAccess;
struct TargetImpl;
struct BufferAccess;
struct D3d9Layout;
struct VertexShaderInfo;
struct PixelShaderInfo;
struct ShaderAccess;
}  // namespace d3d9i

// Reference counting shared by every object.
class ID3dUnknown {
 public:
  uint32_t AddRef();
  uint32_t Release();

 protected:
  ID3dUnknown();
  virtual ~ID3dUnknown();
  uint32_t m_refs = 1;
};

class IDirect3D9 : public ID3dUnknown {
 public:
  uint32_t GetAdapterCount();
  D3dResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* id);
  uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format);
  D3dResult EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode,
                             D3DDISPLAYMODE* out);
  D3dResult GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* out);
  D3dResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, D3DCAPS9* caps);
  // usage 1 = render target, 2 = depth stencil; resourceType 3 = texture.
  D3dResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                              uint32_t usage, uint32_t resourceType, uint32_t format);
  // A depth format goes with a render-target format when both are offered.
  D3dResult CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                   uint32_t renderTargetFormat, uint32_t depthStencilFormat);
  D3dResult CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t format,
                                       int32_t windowed, uint32_t samples, uint32_t* quality);
  D3dResult CreateDevice(uint32_t adapter, uint32_t deviceType, void* focusWindow,
                         uint32_t behaviourFlags, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice9** device);
};

// Null when SDL video or a 3.3 core context is missing.
IDirect3D9* Direct3DCreate9(uint32_t sdkVersion);

// The adapter's settings (section "Graphics" of "Krz.ini"; the client's loader
// passes them, tests call this directly). Empty text or 0 means "not set".
struct D3d9AdapterSettings {
  uint32_t vendorId = 0, deviceId = 0;
  uint64_t driverVersion = 0;
  std::string description;   // default: GL_RENDERER
  std::string videoMemory;   // diagnostic text, e.g. "256.0 MB"
  uint32_t desktopWidth = 0, desktopHeight = 0, desktopRefresh = 0;  // headless desktop mode
  std::vector<D3DDISPLAYMODE> displayModes;                          // headless mode list
};
void D3d9SetAdapterSettings(const D3d9AdapterSettings& settings);
// Parses the diagnostic text of video memory: a leading unsigned number (base by
// prefix: 0x hex, 0 octal), megabytes, clamped to 0xFFF00000. 0 when absent.
uint32_t D3d9ParseVideoMemory(const char* text);
// The adapter's video memory in bytes (setting, GL extension, else 256 MB).
uint32_t D3d9AdapterVideoMemory();

class IDirect3DResource9 : public ID3dUnknown {
 public:
  IDirect3DDevice9* GetDevice() const { return m_device; }
  // The managed pool is GL's own here: both succeed and do nothing.
  void PreLoad() {}
  uint32_t SetPriority(uint32_t priority) { return std::exchange(m_priority, priority); }

 protected:
  IDirect3DDevice9* m_device = nullptr;
  uint32_t m_pool = D3DPOOL_MANAGED;
  uint32_t m_priority = 0;
  friend class IDirect3DDevice9;
  friend class IDirect3DBaseTexture9;
};

// Multisample types, StretchRect filters and cube faces (the platform's numbers).
enum : uint32_t { D3DMULTISAMPLE_NONE = 0 };
enum : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };
enum : uint32_t {
  D3DCUBEMAP_FACE_POSITIVE_X = 0,
  D3DCUBEMAP_FACE_NEGATIVE_X = 1,
  D3DCUBEMAP_FACE_POSITIVE_Y = 2,
  D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
  D3DCUBEMAP_FACE_POSITIVE_Z = 4,
  D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

class IDirect3DBaseTexture9;

// A surface: the back buffer, a depth-stencil surface, a render-target surface
// (a GL renderbuffer, multisampled when asked), a SYSTEMMEM offscreen plain
// surface, or a level (and face) of a texture.
class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  D3dResult GetDesc(D3DSURFACE_DESC* desc);
  // SYSTEMMEM surfaces and levels of lockable textures; others INVALIDCALL.
  D3dResult LockRect(D3DLOCKED_RECT* locked, const D3DRECT* rect, uint32_t flags);
  D3dResult UnlockRect();

 private:
  friend class IDirect3DDevice9;
  friend class IDirect3DBaseTexture9;
  friend class IDirect3DTexture9;
  friend class IDirect3DCubeTexture9;
  friend struct d3d9i::TextureAccess;
  friend struct d3d9i::TargetAccess;
  friend struct d3d9i::TargetImpl;
  ~IDirect3DSurface9() override;
  D3DSURFACE_DESC m_desc{};
  std::vector<uint8_t> m_bits;  // SYSTEMMEM surfaces
  uint32_t m_pitch = 0;
  bool m_locked = false;
  // 0 offscreen plain, 1 back buffer, 2 the device's depth surface, 3 texture
  // level, 4 render-target surface, 5 created depth-stencil surface.
  int m_kind = 0;
  IDirect3DBaseTexture9* m_texture = nullptr;  // kind 3: the texture (referenced), face, level
  uint32_t m_face = 0, m_level = 0;
  uint32_t m_rb = 0;  // kinds 4 and 5: the GL renderbuffer
};

// What 2-D and cube textures share. MANAGED textures keep a CPU copy of every
// level (per face) and upload what a lock changed; SYSTEMMEM textures are CPU
// memory only; DEFAULT textures are render targets, GL only, and cannot be
// locked.
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  uint32_t GetLevelCount() const { return m_levelCount; }
  uint32_t SetLOD(uint32_t lod);
  uint32_t GetLOD() const { return m_lod; }
  // D3DRTYPE_TEXTURE or D3DRTYPE_CUBETEXTURE.
  uint32_t GetType() const { return m_faces == 6 ? 5u : 3u; }
  D3dResult GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc);

 protected:
  friend class IDirect3DDevice9;
  friend class IDirect3DSurface9;
  friend struct d3d9i::TextureAccess;
  ~IDirect3DBaseTexture9() override;
  struct Level {
    uint32_t width, height, pitch;
    std::vector<uint8_t> bits;
    bool locked;
    D3DRECT lockedRect;
    bool readOnly = false;
    bool noDirtyUpdate = false;
  };
  // Levels of face f are m_levels[f * m_levelCount ...].
  std::vector<Level> m_levels;
  // Per face: level-0 rectangles changed since the last UpdateTexture.
  std::vector<D3DRECT> m_dirty[6];
  void AddDirty(uint32_t face, const D3DRECT& rect);
  D3dResult LockFace(uint32_t face, uint32_t level, D3DLOCKED_RECT* locked, const D3DRECT* rect,
                     uint32_t flags);
  D3dResult UnlockFace(uint32_t face, uint32_t level);
  D3dResult AddDirtyFace(uint32_t face, const D3DRECT* rect);
  D3dResult FaceSurface(uint32_t face, uint32_t level, IDirect3DSurface9** surface);
  uint32_t m_format = 0, m_lod = 0, m_usage = 0;
  uint32_t m_faces = 1, m_levelCount = 0;
  uint32_t m_gl = 0;
  int32_t m_applied[5] = {-1, -1, -1, -1, -1};  // GL wrap s, t, min, mag, base level
};

// A 2-D texture.
class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  D3dResult LockRect(uint32_t level, D3DLOCKED_RECT* locked, const D3DRECT* rect, uint32_t flags);
  D3dResult UnlockRect(uint32_t level);
  // The level as a surface (which holds a reference to the texture); its
  // LockRect and UnlockRect lock the level. A level of a render-target texture
  // is a render target.
  D3dResult GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface);
  // Marks a rectangle of level 0 changed: a MANAGED texture uploads it in every
  // level (scaled per level, rounded out to blocks). Locks with
  // D3DLOCK_NO_DIRTY_UPDATE leave their upload to this call.
  D3dResult AddDirtyRect(const D3DRECT* rect);

 private:
  friend class IDirect3DDevice9;
  ~IDirect3DTexture9() override = default;
};

// A cube texture: six square faces (D3DCUBEMAP_FACE_*), sampled as a GL cube
// map, face i stored unflipped in POSITIVE_X + i.
class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  D3dResult LockRect(uint32_t face, uint32_t level, D3DLOCKED_RECT* locked, const D3DRECT* rect,
                     uint32_t flags);
  D3dResult UnlockRect(uint32_t face, uint32_t level);
  D3dResult GetCubeMapSurface(uint32_t face, uint32_t level, IDirect3DSurface9** surface);
  D3dResult AddDirtyRect(uint32_t face, const D3DRECT* rect);

 private:
  friend class IDirect3DDevice9;
  ~IDirect3DCubeTexture9() override = default;
};

enum : uint32_t {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};
enum : uint32_t {
  D3DFVF_XYZ = 0x2,
  D3DFVF_XYZRHW = 0x4,
  D3DFVF_DIFFUSE = 0x40,
  D3DFVF_SPECULAR = 0x80,
  D3DFVF_TEXCOUNT_SHIFT = 8,
};

enum : uint32_t { D3DUSAGE_RENDERTARGET = 1, D3DUSAGE_DEPTHSTENCIL = 2, D3DUSAGE_WRITEONLY = 8,
                  D3DUSAGE_SOFTWAREPROCESSING = 0x10, D3DUSAGE_DYNAMIC = 0x200 };
enum : uint32_t { D3DFMT_INDEX16 = 101, D3DFMT_INDEX32 = 102 };
enum : uint32_t { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3, D3DRTYPE_CUBETEXTURE = 5,
                  D3DRTYPE_VERTEXBUFFER = 6, D3DRTYPE_INDEXBUFFER = 7 };

// More render states (the platform's numbers).
enum : uint32_t {
  D3DRS_FOGVERTEXMODE = 140,
  D3DRS_SLOPESCALEDEPTHBIAS = 175,
};
// Texture stage states (the platform's numbers).
enum : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_BUMPENVMAT00 = 7,
  D3DTSS_BUMPENVMAT01 = 8,
  D3DTSS_BUMPENVMAT10 = 9,
  D3DTSS_BUMPENVMAT11 = 10,
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_BUMPENVLSCALE = 22,
  D3DTSS_BUMPENVLOFFSET = 23,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
};
// Sampler states (the platform's numbers).
enum : uint32_t {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MIPMAPLODBIAS = 8,
  D3DSAMP_MAXMIPLEVEL = 9,
  D3DSAMP_MAXANISOTROPY = 10,
};
enum : uint32_t {
  D3DFVF_XYZB1 = 0x6,
  D3DFVF_NORMAL = 0x10,
  D3DFVF_LASTBETA_D3DCOLOR = 0x8000,
};

// Vertex declarations (the platform's numbers).
struct D3DVERTEXELEMENT9 {
  uint16_t Stream, Offset;
  uint8_t Type, Method, Usage, UsageIndex;
};
enum : uint8_t {
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UBYTE4 = 5,
  D3DDECLTYPE_SHORT2 = 6,
  D3DDECLTYPE_SHORT4 = 7,
  D3DDECLTYPE_UBYTE4N = 8,
  D3DDECLTYPE_SHORT2N = 9,
  D3DDECLTYPE_SHORT4N = 10,
  D3DDECLTYPE_USHORT2N = 11,
  D3DDECLTYPE_USHORT4N = 12,
  D3DDECLTYPE_FLOAT16_2 = 15,
  D3DDECLTYPE_FLOAT16_4 = 16,
  D3DDECLTYPE_UNUSED = 17,
};
enum : uint8_t {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_BLENDWEIGHT = 1,
  D3DDECLUSAGE_BLENDINDICES = 2,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_PSIZE = 4,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_TANGENT = 6,
  D3DDECLUSAGE_BINORMAL = 7,
  D3DDECLUSAGE_TESSFACTOR = 8,
  D3DDECLUSAGE_POSITIONT = 9,
  D3DDECLUSAGE_COLOR = 10,
  D3DDECLUSAGE_FOG = 11,
  D3DDECLUSAGE_DEPTH = 12,
  D3DDECLUSAGE_SAMPLE = 13,
};
// The element that ends a declaration.
constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

class IDirect3DVertexDeclaration9 : public ID3dUnknown {
 public:
  D3dResult GetDeclaration(D3DVERTEXELEMENT9* elements, uint32_t* count);

 private:
  friend class IDirect3DDevice9;
  ~IDirect3DVertexDeclaration9() override;
  IDirect3DDevice9* m_device = nullptr;
  const d3d9i::D3d9Layout* m_layout = nullptr;  // owned by the device
};

struct D3DVERTEXBUFFER_DESC {
  uint32_t Format, Type, Usage, Pool, Size, FVF;
};
struct D3DINDEXBUFFER_DESC {
  uint32_t Format, Type, Usage, Pool, Size;
};

// Vertex and index buffers are GL buffer objects (SYSTEMMEM ones too). Lock maps
// them: DISCARD orphans the storage, NOOVERWRITE maps without waiting for draws
// (the caller promises not to touch what they read), no flags maps and waits,
// READONLY maps for reading.
class D3d9Buffer : public IDirect3DResource9 {
 public:
  D3dResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
  D3dResult Unlock();

 protected:
  friend class IDirect3DDevice9;
  friend struct d3d9i::BufferAccess;
  ~D3d9Buffer() override;
  uint32_t m_length = 0, m_usage = 0, m_format = 0;  // FVF or index format
  uint32_t m_gl = 0;
  bool m_locked = false;
  bool m_index = false;
};
class IDirect3DVertexBuffer9 : public D3d9Buffer {
 public:
  D3dResult GetDesc(D3DVERTEXBUFFER_DESC* desc);
};
class IDirect3DIndexBuffer9 : public D3d9Buffer {
 public:
  D3dResult GetDesc(D3DINDEXBUFFER_DESC* desc);
};

// A vs_1_1 program, translated to GLSL when created. Programs are linked per
// (vertex shader, fixed-function pixel set-up).
class IDirect3DVertexShader9 : public ID3dUnknown {
 public:
  // The tokens it was created from (size in bytes).
  D3dResult GetFunction(void* data, uint32_t* size);

 private:
  friend class IDirect3DDevice9;
  friend struct d3d9i::ShaderAccess;
  ~IDirect3DVertexShader9() override;
  IDirect3DDevice9* m_device = nullptr;
  d3d9i::VertexShaderInfo* m_info = nullptr;
};
// A translated ps_1_1-1_4 or ps_2_0 program.
class IDirect3DPixelShader9 : public ID3dUnknown {
 public:
  // The tokens it was created from (size in bytes).
  D3dResult GetFunction(void* data, uint32_t* size);

 private:
  friend class IDirect3DDevice9;
  friend struct d3d9i::ShaderAccess;
  ~IDirect3DPixelShader9() override;
  IDirect3DDevice9* m_device = nullptr;
  d3d9i::PixelShaderInfo* m_info = nullptr;
};

struct D3d9DeviceState;

class IDirect3DDevice9 : public ID3dUnknown {
 public:
  D3dResult TestCooperativeLevel();
  D3dResult Reset(D3DPRESENT_PARAMETERS* params);
  D3dResult Present(const void* sourceRect, const void* destRect, void* window,
                    const void* dirtyRegion);
  D3dResult BeginScene();
  D3dResult EndScene();
  D3dResult Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, uint32_t color,
                  float z, uint32_t stencil);
  D3dResult GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode);
  D3dResult SetDialogBoxMode(int32_t enable);
  void SetGammaRamp(uint32_t swapChain, uint32_t flags, const D3DGAMMARAMP* ramp);
  void GetGammaRamp(uint32_t swapChain, D3DGAMMARAMP* ramp);
  D3dResult EvictManagedResources();
  D3dResult GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type,
                          IDirect3DSurface9** surface);
  // The current depth-stencil surface (referenced), NOTFOUND when none is set.
  D3dResult GetDepthStencilSurface(IDirect3DSurface9** surface);
  // Render-target surfaces (renderbuffers; multiSample 0 or 2, 4, 8 as the
  // adapter offers) and depth-stencil surfaces (D24S8 or D16). DEFAULT pool:
  // a Reset needs them released.
  D3dResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                               uint32_t multiSample, uint32_t multiSampleQuality, int32_t lockable,
                               IDirect3DSurface9** surface, void* shared);
  D3dResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                      uint32_t multiSample, uint32_t multiSampleQuality,
                                      int32_t discard, IDirect3DSurface9** surface, void* shared);
  // Index 0 only. The device holds the surface while it is set; the viewport
  // becomes the whole target. Draws and clears go to the framebuffer of the
  // (target, depth-stencil) pair, cached. Set the back buffer (and its depth
  // surface) again before the device's last release.
  D3dResult SetRenderTarget(uint32_t index, IDirect3DSurface9* surface);
  D3dResult GetRenderTarget(uint32_t index, IDirect3DSurface9** surface);
  // Null sets none. A surface smaller than the current target, or of another
  // sample count, is INVALIDCALL; a larger one is fine.
  D3dResult SetDepthStencilSurface(IDirect3DSurface9* surface);
  // Copies (and scales) a rectangle between colour targets (back buffer,
  // render-target surfaces, levels of render-target textures): null rectangles
  // are the whole surface; filter D3DTEXF_NONE/POINT or LINEAR. From a
  // multisampled source into another size or format it resolves into a
  // same-format temporary first.
  D3dResult StretchRect(IDirect3DSurface9* source, const D3DRECT* sourceRect,
                        IDirect3DSurface9* dest, const D3DRECT* destRect, uint32_t filter);
  D3dResult SetViewport(const D3DVIEWPORT9* viewport);
  D3dResult GetViewport(D3DVIEWPORT9* viewport);
  D3dResult SetClipPlane(uint32_t index, const float* plane);
  D3dResult SetRenderState(uint32_t state, uint32_t value);
  D3dResult GetRenderState(uint32_t state, uint32_t* value);
  D3dResult SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value);
  D3dResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
  D3dResult SetMaterial(const D3DMATERIAL9* material);
  D3dResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format,
                                        uint32_t pool, IDirect3DSurface9** surface, void* shared);
  // Reads a single-sample colour target (the back buffer, a render-target
  // surface or a level of a render-target texture) into a SYSTEMMEM surface
  // (offscreen plain, or a level of a SYSTEMMEM texture) of the same size and
  // format (X8 and A8 variants mix); X8 alpha reads 0xFF.
  D3dResult GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest);
  // usage 0 (MANAGED or SYSTEMMEM) or D3DUSAGE_RENDERTARGET (DEFAULT, a format
  // CheckDeviceFormat takes as a target).
  D3dResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          uint32_t format, uint32_t pool, IDirect3DTexture9** texture,
                          void* shared);
  // Cube textures: MANAGED or SYSTEMMEM (usage 0), or DEFAULT render targets.
  D3dResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                              uint32_t pool, IDirect3DCubeTexture9** texture, void* shared);
  // MANAGED textures and render-target textures (DEFAULT, usage RENDERTARGET).
  // A texture that is also the current render target samples (0, 0, 0, 1).
  D3dResult SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture);
  // Copies the source's dirty rectangles (scaled per level, rounded out to
  // blocks) into a texture of the same type, format and top size, then clears
  // them. The source is a SYSTEMMEM texture; the destination is MANAGED or a
  // render target (only the rectangles are written).
  D3dResult UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest);
  D3dResult SetFVF(uint32_t fvf);
  // Pre-transformed (XYZRHW) vertices with diffuse, specular and up to 8 sets of
  // 2-D coordinates; stream 0 is unset afterwards.
  D3dResult DrawPrimitiveUP(uint32_t type, uint32_t primitives, const void* vertices,
                            uint32_t stride);
  // Buffers and draws from them. Untransformed positions need a vertex shader:
  // without one the draw is skipped (with a log line).
  D3dResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                               IDirect3DVertexBuffer9** buffer, void* shared);
  D3dResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                              IDirect3DIndexBuffer9** buffer, void* shared);
  D3dResult SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                            uint32_t stride);
  D3dResult SetIndices(IDirect3DIndexBuffer9* buffer);
  D3dResult CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration);
  D3dResult SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
  D3dResult DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitives);
  D3dResult DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                 uint32_t vertices, uint32_t startIndex, uint32_t primitives);
  // The constant files of shaders: 256 vertex and 32 pixel vec4 registers, device
  // state whatever shader is set, uploaded to uniform buffers before a draw.
  D3dResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
  D3dResult GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count);
  D3dResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
  D3dResult GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count);
  // vs_1_1 token streams of `tokens` tokens (the end token included); what
  // vs_1_1 refuses answers INVALIDCALL. The device does not hold the shader it
  // draws with: releasing it unsets it.
  D3dResult CreateVertexShader(const uint32_t* function, uint32_t tokens,
                               IDirect3DVertexShader9** shader);
  D3dResult SetVertexShader(IDirect3DVertexShader9* shader);
  D3dResult GetVertexShader(IDirect3DVertexShader9** shader);
  // Only none (null) is taken: the fixed-function pixel path.
  D3dResult SetPixelShader(IDirect3DPixelShader9* shader);
  D3dResult CreatePixelShader(const uint32_t* function, uint32_t tokens,
                              IDirect3DPixelShader9** shader);
  D3dResult GetPixelShader(IDirect3DPixelShader9** shader);

  // --- for tests
  // Reads the current colour target as RGBA8 rows, top row first.
  std::vector<uint8_t> TestReadColor(uint32_t* width, uint32_t* height);
  // Reads the uniform buffer of the vertex (false) or pixel (true) constants as
  // the last draw left it.
  std::vector<float> TestReadConstantBuffer(bool pixel);
  // Programs linked so far.
  uint32_t TestProgramCount() const;

 private:
  friend class IDirect3D9;
  friend class IDirect3DSurface9;
  friend class IDirect3DBaseTexture9;
  friend class IDirect3DTexture9;
  friend class IDirect3DCubeTexture9;
  friend class D3d9Buffer;
  friend class IDirect3DVertexDeclaration9;
  friend class IDirect3DVertexShader9;
  friend class IDirect3DPixelShader9;
  friend struct d3d9i::TextureAccess;
  friend struct d3d9i::TargetAccess;
  friend struct d3d9i::BufferAccess;
  friend D3dResult D3d9DeviceDetachWindow(IDirect3DDevice9* device);
  IDirect3DDevice9() = default;
  ~IDirect3DDevice9() override;
  D3dResult Build(D3DPRESENT_PARAMETERS* params);
  D3dResult MakeSurface(int kind, uint32_t width, uint32_t height, uint32_t format,
                        uint32_t samples, uint32_t quality, IDirect3DSurface9** surface);
  void ReleaseBindings();
  void BindDefaultTargets();
  D3dResult MakeTexture(IDirect3DBaseTexture9* texture, uint32_t width, uint32_t height,
                        uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                        d3d9::testing::Op op);
  static D3dResult CheckMultiSample(uint32_t samples);
  // Frees the back buffer and its framebuffers; without GL (no current context)
  // only the records go.
  void FreeTargets(bool gl = true);
  void SetDefaults();
  bool MakeCurrent();
  void ApplyStates();
  // Binds the vertex layout, states and program of a draw.
  void PrepareDraw();
  void ReleaseDrawObjects(bool gl = true);
  D3d9DeviceState* m_state = nullptr;
};

// The device window is about to be destroyed (the caller's window procedure,
// before the window layer lets the window go): the device's GL context moves to
// a hidden 1 x 1 window of the stand-in's own, so that no later call (clears,
// draws, resets, texture creation, the device's release) names the destroyed
// window. The device keeps every object and goes on drawing into its back
// buffer; Present shows nothing from then on and answers D3D_OK. Where that
// window cannot be made, the device frees its GL objects while the context is
// still current on the old window, drops the context and stays lost
// (D3DERR_DEVICELOST is returned; Present answers DEVICELOST, draws and clears
// do nothing, Reset fails). A device on a window of its own has nothing to do.
D3dResult D3d9DeviceDetachWindow(IDirect3DDevice9* device);

// --- test support
namespace d3d9::testing {
// Operations that injection can fail.
enum class Op {
  CreateDevice,
  CreateDeviceD24S8,
  CreateDeviceD16,
  Reset,
  ResetD24S8,
  ResetD16,
  PresentLost,
  TestCooperativeLevel,
  GetAdapterDisplayMode,
  GetRenderTargetData,
  CreateOffscreenPlainSurface,
  CreateRenderTarget,
  CreateDepthStencilSurface,
  SetRenderTarget,
  StretchRect,
  CreateCubeTexture,
  CreateVertexBuffer,
  CreateIndexBuffer,
  LockBuffer,
  Draw,
  CreateTexture,
  CreateVertexDeclaration,
  DetachWindow,  // any failure: the window the context would move to is not made
  Count,
};
// The call to op number `after` + 1, and the count - 1 after it, answer result.
void Inject(Op op, D3dResult result, uint32_t after = 0, uint32_t count = 1);
void ClearInjections();
// Ends an injected loss: TestCooperativeLevel then answers DEVICENOTRESET.
void MakeDeviceReady();
// The call log: one line per call ("SetRenderState(27, 1) = 0").
void LogEnable(bool on);
std::vector<std::string> LogTake();
// Live objects of every device (devices included).
uint32_t LiveObjects();
// Adapter caps override and extra adapters (copies of the first with these caps).
void OverrideCaps(const D3DCAPS9* caps);  // null: the probe's own
void SetExtraAdapters(const std::vector<D3DCAPS9>& caps);
void HideS3tc(bool hide);
// GL debug messages of the error and undefined-behaviour types seen so far.
std::vector<std::string> TakeGlErrors();
// The renderer's name and version (for golden route keys).
std::string RouteKey();
// Counts, from now on, the stand-in's SDL calls that name `window` (an
// SDL_Window; null stops counting). The count starts at 0.
void WatchWindow(const void* window);
uint32_t WatchedWindowCalls();
}  // namespace d3d9::testing
