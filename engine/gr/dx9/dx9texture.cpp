// Driver textures (see dx9texture.h). Every engine texture id the device
// meets gets an object built on first use: the engine's candidate formats are
// tried in order until the device supports one, the Direct3D texture is made
// and every level is pulled from the engine. The objects of a context live in
// a side table keyed by the context; they outlive a device reset (default-pool
// objects are made again afterwards) and go with the context.
#include "engine/gr/dx9/dx9texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <unordered_map>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9target.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grid.h"
#include "engine/gr/grtex2d.h"

namespace IDx9 {

// The texture flags the driver reads.
enum : uint32_t {
  TEX_SKIP_ONE_LESS = 0x8,
  TEX_NO_SKIP = 0x10,
  // Covers two bits, 0x10 and 0x20. Since 0x10 is also TEX_NO_SKIP, a texture that refuses a LOD
  // skip is left out of balancing too, while 0x20 alone keeps it out of balancing but still lets
  // the detail level apply.
  TEX_NO_BALANCE = 0x30,
  TEX_DXT1_CHECK = 0x80,
  TEX_HIGH_PRIORITY = 0x200,
  TEX_RENDER_TARGET = 0x10000,
  TEX_RELEASE_BITS = 0x20000,
};

// One engine texture as the device sees it. The object is reachable both from texArray, by id, and
// from the recency list, and Destroy must take it out of both. It may exist with a null `texture`
// when Direct3D could not make one or while a reset is under way, so users test the pointer first.
struct CTexture {
  IDirect3DBaseTexture9* texture = nullptr;  // 2-D or cube, by m_type
  // System-memory twin of a default-pool texture, made on demand by a region update or a read back
  // and then kept for the next one.
  IDirect3DTexture9* m_bufferStaging = nullptr;
  DxContext* m_context = nullptr;
  // The smallest value given by the uses of the frame in `stamp`. Infinity means no use has given
  // a finite one. When memory is short, larger values lose detail first.
  float useValue = std::numeric_limits<float>::infinity();
  uint32_t pool = D3DPOOL_MANAGED;
  uint32_t width = 0, height = 0;
  uint32_t flags = 0;
  uint32_t m_format = DX_TEXTURE_FORMAT_NONE;
  uint32_t bitsPerPixel = 0;
  // The frame counter at the last Use. It keeps a texture from being counted twice in one frame
  // and tells the balancer which textures the current frame needs.
  uint32_t stamp = 0;
  uint32_t levels = 0;
  uint32_t lodSkip = 0;
  uint32_t m_textureId = DDI_INVALID_ID;
  uint32_t m_type = DDI_TEXTURE_2D;
  // Memory estimate for the current lodSkip, so it has to be recomputed whenever the skip changes.
  uint64_t bytes = 0;
  // The object's own position in TexState::list. List iterators survive a splice, so moving and
  // erasing need no search.
  std::list<CTexture*>::iterator link;
};

}  // namespace IDx9

using IDx9::CTexture;
using IDx9::DxContext;

namespace {

// Headroom that must remain before detail is given back, so that a texture just raised does not
// push the next frame over the budget again.
constexpr uint32_t kBalanceMargin = 1048576;
constexpr uint32_t kRecoveryFrames = 600;
constexpr uint32_t kMaxRaisesPerFrame = 4;

// Everything kept for one context. References to it stay valid while other contexts are added,
// because an unordered_map does not move its elements on a rehash.
struct TexState {
  std::vector<CTexture*> texArray;
  std::list<CTexture*> list;  // least recently used first
  uint32_t supportedFormats = 0, supportedRenderTargets = 0;
  uint32_t detail = 0;
  // How many textures have a lodSkip above `detail`, that is, were reduced by the balancer. Zero
  // lets the recovery path leave early.
  uint32_t reducedCount = 0;
  uint32_t lastReduceFrame = 0;
  // The ids shown on each sampler. Ids rather than pointers, so Bind can compare them with a
  // request without touching a texture object.
  uint32_t bound[DX_MAX_SAMPLERS] = {DDI_INVALID_ID, DDI_INVALID_ID, DDI_INVALID_ID,
                                     DDI_INVALID_ID, DDI_INVALID_ID, DDI_INVALID_ID,
                                     DDI_INVALID_ID};
  uint32_t boundCount = 0;
  // The bytes of textures used in the frame `bytesFrame`, in 64 bits.
  uint64_t frameBytes = 0;
  uint32_t bytesFrame = 0;
};

// A function-local static is built on first call, so the table is usable whatever order the static
// initialisers of the program run in.
std::unordered_map<const DxContext*, TexState>& States() {
  static std::unordered_map<const DxContext*, TexState> states;
  return states;
}

// Looking up an unknown context adds an empty entry for it. IDxTextureReleaseAll uses find
// instead, so that tearing down does not create state.
TexState& State(DxContext* c) { return States()[c]; }

const IGrCallbackTable* Callbacks(DxContext* c) { return c->callbacks; }

void Report(D3dResult r, const char* file, int line) {
  if (r != D3D_OK) IDxReportFailureAt(r, file, line);
}
#define DX_REPORT(expr) Report((expr), __FILE__, __LINE__)

// These are D3DFORMAT values: 23 to 26 are R5G6B5, X1R5G5B5, A1R5G5B5 and A4R4G4B4, and 30 is
// X4R4G4B4.
bool Is16BitBackBuffer(uint32_t format) { return (format >= 23 && format <= 26) || format == 30; }

bool TooSmallToSkip(const CTexture* t) { return t->width <= 4 && t->height <= 4; }

IDirect3DTexture9* Texture2d(const CTexture* t) {
  return t->m_type == DDI_TEXTURE_2D ? static_cast<IDirect3DTexture9*>(t->texture) : nullptr;
}

void RecomputeBytes(CTexture* t) {
  t->bytes = IDxTextureMemoryBytes(t->width, t->height, t->bitsPerPixel, t->levels, t->lodSkip);
}

// Applies a LOD skip; false when refused or unchanged.
bool SetLodSkip(TexState& s, CTexture* t, uint32_t skip) {
  // SetLOD has an effect on managed textures only, so a skip recorded for another pool would make
  // the byte estimate wrong.
  if (!t->texture || (t->flags & IDx9::TEX_NO_SKIP) || t->pool != D3DPOOL_MANAGED ||
      TooSmallToSkip(t) || skip == t->lodSkip)
    return false;
  // At least one level must remain: with 4 levels a skip of 5 becomes 3. The clamp can land on the
  // current value, hence the second comparison.
  skip = std::min(skip, t->levels ? t->levels - 1 : 0);
  if (skip == t->lodSkip) return false;
  uint32_t old = t->lodSkip;
  t->texture->SetLOD(skip);
  t->lodSkip = skip;
  // Only crossing the detail level changes the count. With detail 1, going from 1 to 2 adds one, 2
  // to 3 changes nothing, and 2 to 1 takes one away. The test of reducedCount keeps the unsigned
  // count from wrapping after IDxTextureSetDetail has zeroed it.
  if (old <= s.detail && skip > s.detail) {
    ++s.reducedCount;
  } else if (old > s.detail && skip <= s.detail && s.reducedCount) {
    --s.reducedCount;
  }
  RecomputeBytes(t);
  return true;
}

// At detail 2 a texture skips two levels, or one with TEX_SKIP_ONE_LESS. The early return for 0
// also keeps `detail - 1` from wrapping.
uint32_t DetailSkip(uint32_t detail, uint32_t flags) {
  if (!detail) return 0;
  return (flags & IDx9::TEX_SKIP_ONE_LESS) ? detail - 1 : detail;
}

// Pulls the whole chain from the engine straight into the locked levels. A level that cannot be
// locked is passed over and the others are still filled.
void Upload(DxContext* c, CTexture* t) {
  const IGrCallbackTable* cb = Callbacks(c);
  uint32_t levels = t->texture->GetLevelCount();
  if (IDirect3DTexture9* target = Texture2d(t)) {
    for (uint32_t level = 0; level < levels; ++level) {
      D3DLOCKED_RECT lr{};
      if (target->LockRect(level, &lr, nullptr, 0) != D3D_OK) continue;
      if (cb && cb->textureBlt)
        cb->textureBlt(t->m_textureId, lr.pBits, t->m_format, uint32_t(lr.Pitch), level);
      target->UnlockRect(level);
    }
  } else {
    // Face by face, each with its whole chain.
    auto* cube = static_cast<IDirect3DCubeTexture9*>(t->texture);
    for (uint32_t face = 0; face < 6; ++face)
      for (uint32_t level = 0; level < levels; ++level) {
        D3DLOCKED_RECT lr{};
        if (cube->LockRect(face, level, &lr, nullptr, 0) != D3D_OK) continue;
        if (cb && cb->textureCubeBlt)
          cb->textureCubeBlt(t->m_textureId, face, lr.pBits, t->m_format, uint32_t(lr.Pitch),
                             level);
        cube->UnlockRect(face, level);
      }
  }
  // This has to come after the last level, since the engine may drop the source bits from here on.
  if ((t->flags & IDx9::TEX_RELEASE_BITS) && cb && cb->textureReleaseBits)
    cb->textureReleaseBits(t->m_textureId);
}

// Builds and registers the object for an id that has none yet. The object is registered even if
// Direct3D refuses the texture, so later uses find it and do not try again each time. A new
// attempt comes with IDxTextureRecreate, or after the id is freed.
CTexture* Create(DxContext* c, TexState& s, uint32_t id) {
  if (id >= s.texArray.size()) s.texArray.resize(size_t(id) + 1, nullptr);
  ASSERTMSG(!s.texArray[id], "!context->texArray[textureId]");
  const IGrCallbackTable* cb = Callbacks(c);
  auto* t = new CTexture();
  t->m_context = c;
  t->m_textureId = id;
  // What stands if the engine supplies no information callback: a 4 x 4 texture with one level.
  uint32_t dims[2] = {4, 4};
  uint32_t levels = 1;
  if (cb && cb->textureGetType) t->m_type = cb->textureGetType(id);
  if (cb && cb->textureGetInfo) cb->textureGetInfo(id, dims, &levels, &t->flags);
  t->width = dims[0];
  t->height = dims[1];
  // Without adapter caps bit 0x1 a texture that is not 2-D gets its top level only.
  if (t->m_type != DDI_TEXTURE_2D && !(c->adapter.caps & 0x1)) levels = 1;
  t->levels = std::max(levels, 1u);
  bool renderTarget = (t->flags & IDx9::TEX_RENDER_TARGET) != 0;

  // The engine's candidates, first supported wins; else the last one given.
  uint32_t compat = c->adapter.compatFlags;
  // Each candidate is stored before it is judged, so when all are refused the last one offered
  // stays in m_format.
  for (uint32_t n = 0; cb && cb->textureGetUploadFormat; ++n) {
    uint32_t format = DX_TEXTURE_FORMAT_NONE, bpp = 0;
    if (!cb->textureGetUploadFormat(id, n, &format, &bpp)) break;
    t->m_format = format;
    t->bitsPerPixel = bpp;
    // Engine format 15 maps to DXT1. A texture with TEX_DXT1_CHECK passes over it when the
    // compatibility flag is set.
    if (format == 15 && (t->flags & IDx9::TEX_DXT1_CHECK) && (compat & 0x200000)) continue;
    // With this compatibility flag a 16-bit target is accepted only when the back buffer is 16-bit
    // as well.
    if (renderTarget && bpp == 16 && (compat & 0x4) &&
        !Is16BitBackBuffer(c->backBufferDesc.Format))
      continue;
    // Bit n of the set stands for engine format n. The range test comes first because shifting a
    // 32-bit value by 32 or more is undefined.
    uint32_t set = renderTarget ? s.supportedRenderTargets : s.supportedFormats;
    if (format < 32 && (set >> format) & 1) break;
  }
  if (renderTarget && !(t->m_format < 32 && (s.supportedRenderTargets >> t->m_format) & 1)) {
    LogMsgA(1, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x\n",
            t->m_format, c->backBufferDesc.Format, s.supportedFormats, s.supportedRenderTargets,
            c->adapter.caps);
    ASSERTMSG(false, "context->texSupportedRenderTargets & (1 << m_format)");
  }

  uint32_t d3dFormat = IDxTextureD3dFormat(t->m_format);
  D3dResult created = D3DERR_NOTAVAILABLE;
  if (c->device && t->m_type != DDI_TEXTURE_2D && t->m_type != DDI_TEXTURE_CUBE) {
    // The engine makes 2-D and cube textures only.
    LOG_MSG_ONCE_A(1, "Texture %u: type %u is not made on this device\n", id, t->m_type);
  } else if (c->device) {
    bool cube = t->m_type == DDI_TEXTURE_CUBE;
    uint32_t width = t->width, height = t->height, levelCount = t->levels, format = d3dFormat;
    uint32_t usage = renderTarget ? uint32_t(D3DUSAGE_RENDERTARGET) : 0u;
    // Direct3D 9 demands the default pool for render targets. Such objects must be released before
    // a device reset, whereas managed ones survive it.
    t->pool = renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    if (!d3dFormat) {
      // No Direct3D format: a 4 x 4 placeholder, never a target.
      t->flags &= ~uint32_t(IDx9::TEX_RENDER_TARGET);
      renderTarget = false;
      t->pool = D3DPOOL_MANAGED;
      width = height = 4;
      levelCount = 1;
      usage = 0;
      format = D3DFMT_A4R4G4B4;
    }
    // Runs up to twice, and each run writes t->texture, so a failed first attempt leaves no stale
    // pointer behind.
    auto make = [&] {
      if (cube) {
        IDirect3DCubeTexture9* made = nullptr;
        D3dResult r =
            c->device->CreateCubeTexture(width, levelCount, usage, format, t->pool, &made, nullptr);
        t->texture = r == D3D_OK ? made : nullptr;
        return r;
      }
      IDirect3DTexture9* made = nullptr;
      D3dResult r = c->device->CreateTexture(width, height, levelCount, usage, format, t->pool,
                                             &made, nullptr);
      t->texture = r == D3D_OK ? made : nullptr;
      return r;
    };
    created = make();
    // Only targets get a second attempt, after room has been made. If that fails too, the object
    // stays without a texture.
    if (created != D3D_OK && renderTarget) {
      // Room for the target: managed copies leave video memory, and the
      // buffers go too unless a batch still draws from them.
      c->device->EvictManagedResources();
      if (!c->drawInBatch && IDxGetHooks().bufferDestroyAll) IDxGetHooks().bufferDestroyAll(c);
      created = make();
    }
  }
  if (created != D3D_OK) t->texture = nullptr;

  if (t->texture) {
    // The count the device really made replaces the requested one. A placeholder has a single
    // level whatever the engine said, and the clamp of the skip below depends on this number.
    t->levels = t->texture->GetLevelCount();
    if (t->flags & IDx9::TEX_HIGH_PRIORITY) {
      t->texture->SetPriority(1);
      t->texture->PreLoad();
    }
    // The skip is set directly and not through SetLodSkip: it never exceeds `detail`, so
    // reducedCount must not change.
    if (s.detail && t->pool == D3DPOOL_MANAGED && !(t->flags & IDx9::TEX_NO_SKIP) &&
        !TooSmallToSkip(t)) {
      uint32_t skip = std::min(DetailSkip(s.detail, t->flags), t->levels - 1);
      t->texture->SetLOD(skip);
      t->lodSkip = skip;
    }
    // A placeholder has no format to fill it in, and a target gets its contents by being drawn
    // into.
    if (d3dFormat && !renderTarget) Upload(c, t);
  }
  RecomputeBytes(t);
  s.texArray[id] = t;
  t->link = s.list.insert(s.list.end(), t);
  if (cb && cb->idMarkUsed) cb->idMarkUsed(c->deviceId, DDI_ID_TEXTURE, id);
  return t;
}

// Frees the object and drops its Direct3D references. Callers deal with the samplers beforehand,
// as this does not touch `bound`. A texture the balancer had reduced also leaves reducedCount.
void Destroy(TexState& s, CTexture* t) {
  ASSERTMSG(t->m_textureId < s.texArray.size() && s.texArray[t->m_textureId] == t,
            "this == m_context->texArray[m_textureId]");
  s.texArray[t->m_textureId] = nullptr;
  if (t->lodSkip > s.detail && s.reducedCount) --s.reducedCount;
  if (t->texture) t->texture->Release();
  if (t->m_bufferStaging) t->m_bufferStaging->Release();
  // The list node goes before the object, because the iterator is stored in the object.
  s.list.erase(t->link);
  delete t;
}

CTexture* Find(TexState& s, uint32_t id) { return id < s.texArray.size() ? s.texArray[id] : nullptr; }

// Returns null only for DDI_INVALID_ID without an object. A non-null result may still have no
// Direct3D texture.
CTexture* GetOrCreate(DxContext* c, TexState& s, uint32_t id) {
  if (CTexture* t = Find(s, id)) return t;
  if (id == DDI_INVALID_ID) return nullptr;
  return Create(c, s, id);
}

// Records a use. The first one in a frame adds the texture's bytes to the totals and replaces
// useValue, while later ones in the same frame only lower it. Values of 8, then 3, then 5 leave 3.
void Use(DxContext* c, TexState& s, CTexture* t, float value) {
  if (s.bytesFrame != c->frameCounter) {
    s.bytesFrame = c->frameCounter;
    s.frameBytes = 0;
  }
  if (t->stamp != c->frameCounter) {
    t->stamp = c->frameCounter;
    s.frameBytes += t->bytes;
    // Added in 64 bits and held at the 32-bit maximum, so a large total does not wrap to a small
    // one.
    c->resourceBytes =
        uint32_t(std::min<uint64_t>(uint64_t(c->resourceBytes) + t->bytes, 0xFFFFFFFFu));
    t->useValue = value;
  } else {
    t->useValue = std::min(t->useValue, value);
  }
  // Moves the node to the most recently used end without copying it, so `link` stays valid.
  s.list.splice(s.list.end(), s.list, t->link);
}

void Unbind(DxContext* c, TexState& s, uint32_t sampler) {
  if (s.bound[sampler] == DDI_INVALID_ID) return;
  if (c->device) DX_REPORT(c->device->SetTexture(sampler, nullptr));
  s.bound[sampler] = DDI_INVALID_ID;
}

// Keeps the object with its id, flags and bytes. The null `texture` is what IDxTextureRecreate
// looks for after the reset.
void ReleaseD3d(CTexture* t) {
  if (t->texture) t->texture->Release();
  if (t->m_bufferStaging) t->m_bufferStaging->Release();
  t->texture = nullptr;
  t->m_bufferStaging = nullptr;
}

uint32_t ReleaseIdHook(DxContext* c, uint32_t type, uint32_t id);
// The handler found in the hook table at installation. ReleaseIdHook deals with textures itself
// and passes other id types on to it.
uint32_t (*s_previousRelease)(DxContext*, uint32_t, uint32_t) = nullptr;

uint32_t ReleaseIdHook(DxContext* c, uint32_t type, uint32_t id) {
  if (type == DDI_ID_TEXTURE) {
    if (c) IDxTextureFree(c, id);
    return DDI_OK;
  }
  return s_previousRelease ? s_previousRelease(c, type, id) : DDI_OK;
}

// Installs the hooks during static initialisation. s_previousRelease has a constant initialiser,
// so it is set up before this runs and the handler saved here is not overwritten.
const bool s_installed = [] {
  IDxTextureInstallHooks(IDxGetHooks());
  return true;
}();

}  // namespace

// Maps an engine format, used as the index, to a D3DFORMAT value. 0 means there is no counterpart,
// which makes Create fall back to its placeholder. Several engine formats may share one result:
// 19, 21 and 22 all give DXT5.
uint32_t IDxTextureD3dFormat(uint32_t engineFormat) {
  static const uint32_t kMap[] = {
      D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, 25, 20, 23, 24, 114, 51, 52, 0, 50, 28,
      0, 60, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, 0, D3DFMT_DXT5,
      D3DFMT_DXT5};
  return engineFormat < std::size(kMap) ? kMap[engineFormat] : 0;
}

// Takes an engine format, not a D3DFORMAT. The answer feeds the caps bit for render targets with
// alpha.
bool IDxTextureFormatHasAlpha(uint32_t f) {
  return f == 0 || f == 2 || f == 3 || f == 8 || f == 9 || f == 12 || (f >= 15 && f <= 20);
}

// Takes a D3DFORMAT. The compressed formats give their average: DXT1 stores a 4 x 4 block in 8
// bytes, so 4 bits a pixel, and DXT2 to DXT5 use 16 bytes, so 8 bits. A format not listed gives 0
// and then counts as no memory in IDxSurfaceBytes.
uint32_t IDxFormatBitsPerPixel(uint32_t d) {
  switch (d) {
    case 20:
      return 24;
    case 21: case 22: case 34: case 64:
      return 32;
    case 23: case 24: case 25: case 26: case 29: case 30: case 40: case 60:
      return 16;
    case 27: case 28: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
      return 8;
    case D3DFMT_DXT1:
      return 4;
    default:
      return 0;
  }
}

uint64_t IDxSurfaceBytes(const D3DSURFACE_DESC& desc) {
  return uint64_t(desc.Width) * desc.Height * IDxFormatBitsPerPixel(desc.Format) / 8;
}

// Estimates the memory after a LOD skip, taking a mip chain as 4/3 of its top level. 256 x 256 at
// 32 bits with 9 levels and skip 1 gives 128 * 128 * 4 = 65536, then 87381 bytes. With one level
// the skip is ignored, and limiting it to 31 keeps the shift defined.
uint64_t IDxTextureMemoryBytes(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                               uint32_t levels, uint32_t skip) {
  uint32_t s = levels > 1 ? std::min(skip, 31u) : 0;
  uint64_t bytes =
      uint64_t(std::max(width >> s, 1u)) * std::max(height >> s, 1u) * bitsPerPixel / 8;
  return levels > 1 ? bytes * 4 / 3 : bytes;
}

// Asks the device which engine formats work as textures and as render targets. It needs a live
// device with a depth surface set, since a target format counts only if it matches that surface.
void IDxTextureUpdateFormats(DxContext* c) {
  TexState& s = State(c);
  IDirect3D9* d3d = IDxD3DGet();
  ASSERTMSG(d3d && c->device, "context->device");
  IDirect3DSurface9* depth = nullptr;
  c->device->GetDepthStencilSurface(&depth);
  ASSERTMSG(depth, "depthBuffer");
  D3DSURFACE_DESC depthDesc{};
  depth->GetDesc(&depthDesc);
  depth->Release();
  D3DDISPLAYMODE mode{};
  c->device->GetDisplayMode(0, &mode);
  // The two caps bits are derived below, so they are cleared first: this runs again after every
  // recreate. 0x80000 means some format can be a target, and 0x100000 that one with alpha can.
  c->adapter.caps &= ~uint32_t(0x80000 | 0x100000);
  s.supportedFormats = s.supportedRenderTargets = 0;
  uint32_t compat = c->adapter.compatFlags;
  for (uint32_t f = 0; f < 32; ++f) {
    uint32_t d3dFormat = IDxTextureD3dFormat(f);
    if (!d3dFormat) continue;
    // Under this flag engine formats 0, 1 and 4 (A8R8G8B8, X8R8G8B8, R8G8B8) are withheld both as
    // textures and as targets.
    if ((compat & 0x8000) && (f == 0 || f == 1 || f == 4)) continue;
    D3dResult r = d3d->CheckDeviceFormat(c->adapter.ordinal, c->adapter.deviceType, mode.Format,
                                         0, D3DRTYPE_TEXTURE, d3dFormat);
    ASSERTMSG(r == D3D_OK || r == D3DERR_NOTAVAILABLE,
              "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
    if (r == D3D_OK) s.supportedFormats |= 1u << f;
    // Under this flag no format is offered as a render target.
    if (compat & 0x1000) continue;
    r = d3d->CheckDeviceFormat(c->adapter.ordinal, c->adapter.deviceType, mode.Format,
                               D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, d3dFormat);
    ASSERTMSG(r == D3D_OK || r == D3DERR_NOTAVAILABLE,
              "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
    if (r != D3D_OK) continue;
    r = d3d->CheckDepthStencilMatch(c->adapter.ordinal, c->adapter.deviceType, mode.Format,
                                    d3dFormat, depthDesc.Format);
    ASSERTMSG(r == D3D_OK || r == D3DERR_NOTAVAILABLE,
              "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
    if (r != D3D_OK) continue;
    s.supportedRenderTargets |= 1u << f;
    c->adapter.caps |= 0x80000;
    if (IDxTextureFormatHasAlpha(f)) c->adapter.caps |= 0x100000;
  }
}

uint32_t IDxTextureSupportedFormats(DxContext* c) { return State(c).supportedFormats; }
uint32_t IDxTextureSupportedRenderTargets(DxContext* c) {
  return State(c).supportedRenderTargets;
}

void IDxTextureBind(DxContext* c, float useValue, uint32_t count, const uint32_t* ids) {
  ASSERTMSG(count <= DX_MAX_SAMPLERS, "count <= SHADER_MAX_STAGES");
  TexState& s = State(c);
  // Samplers beyond `count`, or given the invalid id, are cleared first. Their `bound` entry is
  // then invalid as well, so the loop below passes over them and its assertion holds.
  for (uint32_t i = 0; i < DX_MAX_SAMPLERS; ++i)
    if (i >= count || ids[i] == DDI_INVALID_ID) Unbind(c, s, i);
  for (uint32_t i = count; i-- > 0;) {
    // A texture already on the sampler is passed over entirely, so Use is not called for it here.
    if (ids[i] == s.bound[i]) continue;
    ASSERTMSG(ids[i] != DDI_INVALID_ID, "textureId[index] != DDI_INVALID_ID");
    CTexture* t = GetOrCreate(c, s, ids[i]);
    Use(c, s, t, useValue);
    if (t->texture && c->device) DX_REPORT(c->device->SetTexture(i, t->texture));
    s.bound[i] = ids[i];
  }
  s.boundCount = count;
}

void IDxTextureUnbindAll(DxContext* c) {
  TexState& s = State(c);
  for (uint32_t i = 0; i < DX_MAX_SAMPLERS; ++i) Unbind(c, s, i);
  s.boundCount = 0;
}

// Reads a bit set of texture ids: bit b of word w is id w * 32 + b, so bit 3 of word 1 is id 35.
// Missing textures are built here. Infinity cannot lower a useValue already given in the frame.
uint32_t IDxTextureMarkUsed(DxContext* c, const void* record) {
  if (!c) return DDI_ERR_NO_DEVICE;
  TexState& s = State(c);
  uint32_t words = DdiGet32(record, DdiTextureUse::COUNT);
  for (uint32_t w = 0; w < words; ++w) {
    uint32_t bits = DdiGet32(record, DdiTextureUse::WORDS + w * 4);
    for (uint32_t b = 0; b < 32; ++b) {
      if (!((bits >> b) & 1)) continue;
      CTexture* t = GetOrCreate(c, s, w * 32 + b);
      Use(c, s, t, std::numeric_limits<float>::infinity());
    }
  }
  return DDI_OK;
}

// Copies a changed rectangle from the engine into an existing texture. An id without an object
// needs nothing.
uint32_t IDxTextureUpdateRegion(DxContext* c, const void* record) {
  if (!c) return DDI_ERR_NO_DEVICE;
  TexState& s = State(c);
  uint32_t id = DdiGet32(record, DdiTextureRegion::TEXTURE);
  CTexture* t = Find(s, id);
  if (!t) return DDI_OK;
  // While the device is lost the texture goes; its next use builds it anew.
  if (c->devLost) {
    IDxTextureFree(c, id);
    return DDI_OK;
  }
  ASSERTMSG(t->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
  if (!t->texture || !c->device) return DDI_OK;
  if (t->pool == D3DPOOL_DEFAULT && !t->m_bufferStaging) {
    // A render target is written through a system-memory copy of its chain.
    if (c->device->CreateTexture(t->width, t->height, t->levels, 0,
                                 IDxTextureD3dFormat(t->m_format), D3DPOOL_SYSTEMMEM,
                                 &t->m_bufferStaging, nullptr) != D3D_OK) {
      t->m_bufferStaging = nullptr;
      return DDI_OK;
    }
  }
  uint32_t rect[4];
  for (uint32_t i = 0; i < 4; ++i) rect[i] = DdiGet32(record, DdiTextureRegion::RECT + i * 4);
  // Clamped to the texture: {4, 8, 12, 40} on a 32 x 32 texture becomes {4, 8, 12, 32}. A
  // rectangle that is empty afterwards ends the update.
  rect[2] = std::min(rect[2], t->width);
  rect[3] = std::min(rect[3], t->height);
  if (!(rect[0] < rect[2] && rect[1] < rect[3])) return DDI_OK;
  IDirect3DTexture9* target = t->m_bufferStaging ? t->m_bufferStaging : Texture2d(t);
  // Bounded by the size of the two arrays below.
  uint32_t levels = std::min<uint32_t>(target->GetLevelCount(), 16);
  void* bits[16] = {};
  uint32_t pitches[16] = {};
  for (uint32_t level = 0; level < levels; ++level) {
    D3DLOCKED_RECT lr{};
    // A plain lock would mark the whole level as changed. For a staging copy that still holds an
    // older frame, the update would then overwrite the target outside the rectangle, so the dirty
    // area is added by hand below.
    target->LockRect(level, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE);
    ASSERTMSG(lr.pBits, "lock.pBits");
    bits[level] = lr.pBits;
    pitches[level] = uint32_t(lr.Pitch);
  }
  const IGrCallbackTable* cb = Callbacks(c);
  uint32_t point[2] = {rect[0], rect[1]};
  uint32_t size[2] = {t->width, t->height};
  if (cb && cb->textureBltRect)
    cb->textureBltRect(id, bits, t->m_format, point, size, pitches, rect, levels);
  for (uint32_t level = 0; level < levels; ++level) target->UnlockRect(level);
  D3DRECT dirty{int32_t(rect[0]), int32_t(rect[1]), int32_t(rect[2]), int32_t(rect[3])};
  // Given in top-level coordinates, and it must precede UpdateTexture, which transfers the dirty
  // regions.
  DX_REPORT(target->AddDirtyRect(&dirty));
  // A render target takes only the dirty rectangle from its staging copy.
  if (t->m_bufferStaging) DX_REPORT(c->device->UpdateTexture(t->m_bufferStaging, t->texture));
  return DDI_OK;
}

// Does nothing for an id without an object. The current render target must be changed before its
// texture is freed.
void IDxTextureFree(DxContext* c, uint32_t textureId) {
  TexState& s = State(c);
  CTexture* t = Find(s, textureId);
  if (!t) return;
  if (t->flags & IDx9::TEX_RENDER_TARGET)
    ASSERTMSG(textureId != c->devRenderTarget,
              "textureId != IDxDeviceGetRenderTarget(context)");
  // A sampler that still shows it lets go first, so a new texture of the id binds again.
  for (uint32_t i = 0; i < DX_MAX_SAMPLERS; ++i)
    if (s.bound[i] == textureId) Unbind(c, s, i);
  Destroy(s, t);
}

void IDxTextureSetDetail(DxContext* c, uint32_t level) {
  TexState& s = State(c);
  if (level == s.detail) return;
  // Stored before the loop because SetLodSkip compares with it. All skips are set from the new
  // level, which also undoes the balancer's reductions, so the count starts at zero.
  s.detail = level;
  s.reducedCount = 0;
  if (c->devLost) return;
  for (CTexture* t : s.list) SetLodSkip(s, t, DetailSkip(level, t->flags));
}

// Run at the end of a frame to keep the textures used in it within the video memory budget. Over
// budget, it takes a level from up to four of them. After a long enough calm it gives one level
// back to one texture per call.
void IDxTextureBalanceMemory(DxContext* c, uint64_t deviceSurfaceBytes) {
  TexState& s = State(c);
  uint64_t budget = c->videoMemoryAtReset;
  // With an unknown budget, or with surfaces taking 7/8 of it or more, lowering textures is not
  // attempted. For a budget of 64 MiB that limit is 56 MiB.
  if (budget == 0 || deviceSurfaceBytes * 8 >= budget * 7) return;
  // If no texture was used in this frame the stored sum belongs to an earlier one and counts as
  // zero.
  uint64_t frameBytes = s.bytesFrame == c->frameCounter ? s.frameBytes : 0;
  uint64_t used = frameBytes + deviceSurfaceBytes;
  auto eligible = [&](const CTexture* t) {
    return t->stamp == c->frameCounter && t->pool == D3DPOOL_MANAGED &&
           !(t->flags & IDx9::TEX_NO_BALANCE);
  };
  std::vector<CTexture*> candidates;
  if (used > budget) {
    // Set on every frame over budget, even when nothing can be reduced, so the wait before
    // recovery starts anew.
    s.lastReduceFrame = c->frameCounter;
    for (CTexture* t : s.list)
      if (eligible(t) && t->texture && !TooSmallToSkip(t) && t->lodSkip + 1 < t->levels)
        candidates.push_back(t);
    // Textures that have lost least come first, and among those the largest useValue. Ties keep
    // the list order, so the least recently used goes first.
    std::stable_sort(candidates.begin(), candidates.end(), [](const CTexture* a, const CTexture* b) {
      if (a->lodSkip != b->lodSkip) return a->lodSkip < b->lodSkip;
      return a->useValue > b->useValue;
    });
    for (size_t i = 0; i < candidates.size() && i < kMaxRaisesPerFrame && used > budget; ++i) {
      CTexture* t = candidates[i];
      uint64_t before = t->bytes;
      // SetLodSkip has refreshed t->bytes, so the running total follows and the loop stops as soon
      // as the frame fits.
      if (SetLodSkip(s, t, t->lodSkip + 1)) used = used - before + t->bytes;
    }
    return;
  }
  // Recovery needs a reduced texture, more than 600 frames since the last one over budget, and
  // more than the margin free.
  if (!s.reducedCount || c->frameCounter - s.lastReduceFrame <= kRecoveryFrames ||
      used + kBalanceMargin >= budget)
    return;
  for (CTexture* t : s.list)
    if (eligible(t) && t->lodSkip > s.detail) candidates.push_back(t);
  // The reverse of the reduction order: the most reduced first, then the smallest useValue.
  std::stable_sort(candidates.begin(), candidates.end(), [](const CTexture* a, const CTexture* b) {
    if (a->lodSkip != b->lodSkip) return a->lodSkip > b->lodSkip;
    return a->useValue < b->useValue;
  });
  for (CTexture* t : candidates) {
    // Each candidate has lodSkip above `detail`, so subtracting 1 cannot wrap. For a 256 x 256
    // texture at 32 bits with mip levels, going from skip 1 to 0 raises the estimate from 87381 to
    // 349525 bytes. One that does not fit is passed over for the next.
    uint64_t grown =
        IDxTextureMemoryBytes(t->width, t->height, t->bitsPerPixel, t->levels, t->lodSkip - 1);
    if (used + (grown - t->bytes) + kBalanceMargin < budget) {
      SetLodSkip(s, t, t->lodSkip - 1);
      return;
    }
  }
}

// With `destroy` the context's whole state goes. Without it, only default-pool textures lose their
// Direct3D objects, as a reset requires, and IDxTextureRecreate builds them again.
void IDxTextureReleaseAll(DxContext* c, bool destroy) {
  // The targets' surfaces go first: the device must not keep drawing into a
  // texture that is released, and the render-target depth surface is a
  // default-pool object too.
  if (destroy) {
    IDxTargetReleaseAll(c);
  } else {
    IDxTargetReleaseDefault(c);
  }
  auto it = States().find(c);
  if (it == States().end()) return;
  TexState& s = it->second;
  if (c->device) IDxTextureUnbindAll(c);
  // Covers the case without a device, where the unbinding above is skipped.
  for (uint32_t& b : s.bound) b = DDI_INVALID_ID;
  if (destroy) {
    while (!s.list.empty()) Destroy(s, s.list.front());
    // Erasing the entry ends the life of `s`, so it must be the last step.
    States().erase(it);
    return;
  }
  for (CTexture* t : s.list)
    if (t->pool == D3DPOOL_DEFAULT) ReleaseD3d(t);
}

// Rebuilds every object that has no Direct3D texture, including managed ones whose creation failed
// earlier. Formats are refreshed first because Create chooses by them.
void IDxTextureRecreate(DxContext* c) {
  IDxTextureUpdateFormats(c);
  TexState& s = State(c);
  struct Entry {
    uint32_t id, flags;
    uint64_t bytes;
  };
  // Copies of the values, since Destroy frees the objects and both it and Create change the list.
  std::vector<Entry> again;
  for (CTexture* t : s.list)
    if (!t->texture) again.push_back({t->m_textureId, t->flags, t->bytes});
  // Render targets come first, then high priority, then the largest, so the default-pool objects
  // are placed before managed textures take up video memory.
  std::stable_sort(again.begin(), again.end(), [](const Entry& a, const Entry& b) {
    bool ra = a.flags & IDx9::TEX_RENDER_TARGET, rb = b.flags & IDx9::TEX_RENDER_TARGET;
    if (ra != rb) return ra;
    bool pa = a.flags & IDx9::TEX_HIGH_PRIORITY, pb = b.flags & IDx9::TEX_HIGH_PRIORITY;
    if (pa != pb) return pa;
    return a.bytes > b.bytes;
  });
  for (const Entry& e : again) {
    Destroy(s, s.texArray[e.id]);
    Create(c, s, e.id);
  }
}

uint32_t IDxTextureGetSize(DxContext* c, uint32_t textureId, uint32_t* width, uint32_t* height) {
  CTexture* t = Find(State(c), textureId);
  if (!t || !t->texture) {
    *width = *height = 0;
    return 0;
  }
  *width = t->width;
  *height = t->height;
  return 1;
}

// Hands out the top-level surface, or with `copy` a system-memory copy of a render target's top
// level. On DDI_OK the caller owns a reference and must release it; on failure the surface is
// null. Format and size may be filled in even when the call fails.
uint32_t IDxTextureGetSurface(DxContext* c, uint32_t textureId, bool copy, uint32_t* format,
                              uint32_t* width, uint32_t* height, IDirect3DSurface9** surface) {
  *surface = nullptr;
  *format = DX_TEXTURE_FORMAT_NONE;
  *width = *height = 0;
  CTexture* t = GetOrCreate(c, State(c), textureId);
  if (!t || !t->texture || !c->device) return DDI_ERR_OUT_OF_VIDMEM;
  *format = t->m_format;
  *width = t->width;
  *height = t->height;
  if (!copy) {
    // For a cube this is the positive X face.
    D3dResult r = Texture2d(t) ? Texture2d(t)->GetSurfaceLevel(0, surface)
                               : static_cast<IDirect3DCubeTexture9*>(t->texture)
                                     ->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, surface);
    if (r != D3D_OK) {
      *surface = nullptr;
      return DDI_ERR_OUT_OF_VIDMEM;
    }
    return DDI_OK;
  }
  // Only 2-D targets have a system-memory twin.
  if (!(t->flags & IDx9::TEX_RENDER_TARGET) || !Texture2d(t)) return DDI_ERR_NOT_POSSIBLE;
  if (!t->m_bufferStaging &&
      c->device->CreateTexture(t->width, t->height, t->levels, 0,
                               IDxTextureD3dFormat(t->m_format), D3DPOOL_SYSTEMMEM,
                               &t->m_bufferStaging, nullptr) != D3D_OK) {
    t->m_bufferStaging = nullptr;
    return DDI_ERR_OUT_OF_VIDMEM;
  }
  IDirect3DSurface9 *source = nullptr, *dest = nullptr;
  D3dResult r = Texture2d(t)->GetSurfaceLevel(0, &source);
  if (r == D3D_OK) r = t->m_bufferStaging->GetSurfaceLevel(0, &dest);
  // Direct3D needs source and destination of equal size and format, which is why the twin is
  // created from the texture's own values.
  if (r == D3D_OK) r = c->device->GetRenderTargetData(source, dest);
  // The source reference is needed for the copy alone. The one on `dest` passes to the caller on
  // success and is released below on failure.
  if (source) source->Release();
  if (r == D3D_OK) {
    *surface = dest;
    return DDI_OK;
  }
  if (dest) dest->Release();
  switch (r) {
    case D3DERR_DEVICELOST:
      return DDI_DEVICE_LOST;
    case D3DERR_DRIVERINTERNALERROR:
      // The flag leaves the reset to later handling; this call only reports that one is pending.
      c->devResetRequested = true;
      return DDI_RESET_PENDING;
    case D3DERR_NOTAVAILABLE:
      return DDI_ERR_NOT_POSSIBLE;
    default:
      return DDI_ERR_BAD_COMMAND;
  }
}

// Builds the texture if needed. Null comes back for a cube or when creation failed, and no
// reference is added, so the caller must not release the result.
IDirect3DTexture9* IDxTextureGetD3d(DxContext* c, uint32_t textureId) {
  CTexture* t = GetOrCreate(c, State(c), textureId);
  return t ? Texture2d(t) : nullptr;
}

DxTextureInfo IDxTextureInspect(DxContext* c, uint32_t textureId) {
  DxTextureInfo info;
  CTexture* t = Find(State(c), textureId);
  if (!t) return info;
  info.exists = true;
  info.hasD3d = t->texture != nullptr;
  info.pool = t->pool;
  info.width = t->width;
  info.height = t->height;
  info.flags = t->flags;
  info.format = t->m_format;
  info.levels = t->levels;
  info.lodSkip = t->lodSkip;
  info.stamp = t->stamp;
  info.useValue = t->useValue;
  info.bytes = t->bytes;
  return info;
}

// `count` holds the room in `ids` on entry and the number written on return. The least recently
// used id comes first.
void IDxTextureRecency(DxContext* c, uint32_t* ids, uint32_t* count) {
  uint32_t n = 0;
  for (CTexture* t : State(c).list)
    if (n < *count) ids[n++] = t->m_textureId;
  *count = n;
}

void IDxTextureInstallHooks(IDxHooks& hooks) {
  (void)s_installed;
  // Installing twice into the same table must not save ReleaseIdHook as its own predecessor, or
  // releasing another id type would recurse without end.
  if (hooks.releaseId != ReleaseIdHook) s_previousRelease = hooks.releaseId;
  hooks.releaseId = ReleaseIdHook;
  hooks.textureReleaseAll = [](DxContext* c) { IDxTextureReleaseAll(c, true); };
  hooks.textureReleaseDefault = [](DxContext* c) { IDxTextureReleaseAll(c, false); };
  hooks.textureRecreateDefault = [](DxContext* c) { IDxTextureRecreate(c); };
  hooks.textureSetReduce = [](DxContext* c, uint32_t level) { IDxTextureSetDetail(c, level); };
  hooks.textureEndFrame = [](DxContext* c, uint32_t estimate) {
    IDxTextureBalanceMemory(c, estimate);
  };
  hooks.textureUse = IDxTextureMarkUsed;
  hooks.textureRegion = IDxTextureUpdateRegion;
}

bool IDxTextureHooksRegistered() { return s_installed; }
