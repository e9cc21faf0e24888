// Render targets of the stand-in: render-target and depth-stencil surfaces,
// the framebuffer of the current (colour, depth-stencil) pair, StretchRect and
// the read back of targets.
#include <algorithm>
#include <cstring>

#include "base/rtl/log.h"
#include "platform/d3d9/d3d9internal.h"

using namespace d3d9i;

namespace {

// These are the two formats CreateDepthStencilSurface accepts. MakeSurface and Framebuffer test
// for D16 alone and treat the rest as D24S8, so a format added here needs a branch in both.
bool IsDepthFormat(uint32_t format) { return format == D3DFMT_D24S8 || format == D3DFMT_D16; }

// How a SYSTEMMEM surface of this format is read from a colour target.
struct ReadFormat {
  // The format of the destination surface, which GetRenderTargetData matches; the target's own
  // format plays no part in the lookup.
  uint32_t d3d;
  // Passed to ReadPixels as they are, so GL converts from the target's storage to the
  // destination's layout while reading.
  GLenum format, type;
};
// A destination format without a row here makes GetRenderTargetData answer INVALIDCALL. The _REV
// types put the first component in the lowest bits: GL_BGRA with 1_5_5_5_REV has blue in bits 0 to
// 4 and alpha in bit 15, which is the D3D layout.
const ReadFormat kReadFormats[] = {
    {D3DFMT_A8R8G8B8, GL_BGRA, GL_UNSIGNED_BYTE},
    {D3DFMT_X8R8G8B8, GL_BGRA, GL_UNSIGNED_BYTE},
    {D3DFMT_R8G8B8, GL_BGR, GL_UNSIGNED_BYTE},
    {D3DFMT_R5G6B5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {D3DFMT_A1R5G5B5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {D3DFMT_X1R5G5B5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {D3DFMT_A4R4G4B4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV},
    {D3DFMT_R32F, GL_RED, GL_FLOAT},
};

}  // namespace

namespace d3d9i {

// The lookup result is dereferenced at once, so the format must be one that FindTexFormat knows.
// CreateRenderTarget filters with TargetFormatUsable before MakeSurface gets here.
GLenum TargetStorage(uint32_t format) { return FindTexFormat(format)->internal; }

// X8 targets keep alpha 1 in their RGBA8 storage, so that reads need no pass
// over the pixels (an RGB8 storage reads back at half the speed): they start
// opaque, draws mask alpha, clears write 1, and copies into them (which
// ignore the write mask) are followed by this, on the bound framebuffer.
void OpaqueAlpha(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // With only alpha writable, the clear below leaves the colours alone. Nothing is put back
  // afterwards: the mask stays alpha only and the clear colour opaque black, so later code has to
  // set its own.
  g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  g_gl.ClearColor(0, 0, 0, 1);
  // A clear ignores the viewport but obeys the scissor, which is how it is kept to the rectangle.
  // The corners become an origin and a size: (2, 3, 5, 6) gives Scissor(2, 3, 3, 3).
  g_gl.Enable(GL_SCISSOR_TEST);
  g_gl.Scissor(x1, y1, x2 - x1, y2 - y1);
  g_gl.Clear(GL_COLOR_BUFFER_BIT);
  g_gl.Disable(GL_SCISSOR_TEST);
}

// Attachment identities of surfaces, and the framebuffers made of them.
struct TargetImpl {
  // A colour surface: the back buffer, a render-target surface or a level of a
  // render-target texture.
  static bool IsColor(const IDirect3DSurface9* s) {
    // A texture level counts only when the usage equals D3DUSAGE_RENDERTARGET exactly, so levels
    // of ordinary textures are refused by SetRenderTarget, StretchRect and GetRenderTargetData.
    return s->m_kind == 1 || s->m_kind == 4 ||
           (s->m_kind == 3 && TextureAccess::Usage(s->m_texture) == D3DUSAGE_RENDERTARGET);
  }
  // Framebuffer attaches depth surfaces through m_rb without looking at the kind, so a kind
  // accepted here must be backed by a renderbuffer.
  static bool IsDepth(const IDirect3DSurface9* s) { return s->m_kind == 2 || s->m_kind == 5; }
  // 0 for none; renderbuffers by name; texture levels by name, face and level
  // with the top bit set.
  static uint64_t Key(const IDirect3DSurface9* s) {
    // GL names are never 0 for a real object, so 0 is free to mean that the pair has no such
    // surface.
    if (!s) return 0;
    // Bits 0 to 7 hold the level, 8 to 15 the face, 16 to 47 the GL name. Face 3, level 0 of
    // texture 5 gives 0x8000000000050300. ForgetFramebuffers takes the name out of the same
    // layout, so the two must change together.
    if (s->m_kind == 3)
      return (1ull << 63) | (uint64_t(TextureAccess::Gl(s->m_texture)) << 16) |
             (uint64_t(s->m_face) << 8) | s->m_level;
    // Renderbuffers and textures are numbered separately in GL, so both can have the name 5; the
    // top bit is what keeps their keys apart.
    return s->m_rb;
  }
  // Attaches to whatever is bound to GL_FRAMEBUFFER, so the new framebuffer must be bound before
  // the call.
  static void AttachColor(const IDirect3DSurface9* s) {
    if (s->m_kind == 3) {
      // Six faces mean a cube map. GL numbers its face targets consecutively in the order +X, -X,
      // +Y, -Y, +Z, -Z, so adding the face index picks the target: face 3 is -Y.
      GLenum target = TextureAccess::Faces(s->m_texture) == 6
                          ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->m_face)
                          : GL_TEXTURE_2D;
      g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target,
                                TextureAccess::Gl(s->m_texture), GLint(s->m_level));
    } else {
      g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->m_rb);
    }
  }
  // The framebuffer of a (colour, depth) pair; the back buffer's own pair is
  // the back buffer's framebuffer. Leaves it bound to GL_FRAMEBUFFER.
  static std::pair<GLuint, bool> Framebuffer(D3d9DeviceState& s, const IDirect3DSurface9* color,
                                             const IDirect3DSurface9* depth) {
    // Both halves must match. The back buffer asked for without depth, as StretchRect does, falls
    // through and gets a cached colour-only framebuffer of its own when the device has a depth
    // surface.
    if (color == s.backBuffer && depth == s.depth) {
      g_gl.BindFramebuffer(GL_FRAMEBUFFER, s.fbo);
      return {s.fbo, true};
    }
    // The cache is keyed by GL storage and not by surface pointer, so two surface objects for one
    // texture level share a framebuffer. Entries stay until ForgetFramebuffers or
    // ForgetAllFramebuffers drops them.
    const std::pair<uint64_t, uint64_t> key{Key(color), Key(depth)};
    auto found = s.framebuffers.find(key);
    if (found != s.framebuffers.end()) {
      g_gl.BindFramebuffer(GL_FRAMEBUFFER, found->second.first);
      return found->second;
    }
    // First use of this pair: build the framebuffer, leave it bound and remember it.
    GLuint fbo = 0;
    g_gl.GenFramebuffers(1, &fbo);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (color) AttachColor(color);
    // D16 has no stencil bits. Attached to the combined depth-stencil point it would make the
    // framebuffer incomplete, so it goes to the depth point alone.
    if (depth)
      g_gl.FramebufferRenderbuffer(
          GL_FRAMEBUFFER,
          depth->m_desc.Format == D3DFMT_D16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
          GL_RENDERBUFFER, depth->m_rb);
    // The answer is stored with the framebuffer, so GL is asked once per pair. Incomplete pairs
    // are cached too, which spares rebuilding them and lets the Forget functions delete them like
    // the others.
    bool complete = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    s.framebuffers.emplace(key, std::pair<GLuint, bool>{fbo, complete});
    return {fbo, complete};
  }
  // The GL storage of a colour surface.
  static GLenum Storage(const IDirect3DSurface9* s) {
    // The back buffer does not take its storage from the format table: R5G6B5 is kept as RGB8, the
    // rest as RGBA8. StretchRect compares these values to decide whether a multisampled source can
    // be resolved directly.
    if (s->m_kind == 1) return s->m_desc.Format == D3DFMT_R5G6B5 ? GL_RGB8 : GL_RGBA8;
    return TargetStorage(s->m_desc.Format);
  }
  // A single-sample framebuffer holding the pixels of a colour surface: its
  // own, or a temporary resolve of the same format (deleted by the caller
  // through `temp`) when it is multisampled.
  static GLuint Readable(D3d9DeviceState& s, IDirect3DSurface9* color, GLuint temp[2]) {
    // Cleared before any return, so a caller may hand an uninitialised array in and call FreeTemp
    // whatever happened here.
    temp[0] = temp[1] = 0;
    if (color == s.backBuffer) {
      // The back buffer has a resolve of its own.
      if (!s.samples) return s.fbo;
      // Copies the samples down into the device's permanent resolve framebuffer. Since temp stays
      // zero, FreeTemp will not delete it.
      g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo);
      g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s.resolveFbo);
      // Blits are clipped by the scissor, and a test left on by an earlier draw would resolve only
      // part of the image.
      g_gl.Disable(GL_SCISSOR_TEST);
      g_gl.BlitFramebuffer(0, 0, GLint(s.width), GLint(s.height), 0, 0, GLint(s.width),
                           GLint(s.height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
      return s.resolveFbo;
    }
    // Reading needs no depth, so the colour-only framebuffer is used whatever depth surface is
    // current. An incomplete one is reported as 0, which callers treat as nothing to read.
    auto [fbo, complete] = Framebuffer(s, color, nullptr);
    if (!complete) return 0;
    if (color->m_desc.MultiSampleType == 0) return fbo;
    const GLenum internal = Storage(color);
    // temp[1] is the renderbuffer and temp[0] the framebuffer around it. Size and internal format
    // equal those of the source, because a multisample resolve may neither scale nor convert.
    g_gl.GenRenderbuffers(1, &temp[1]);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, temp[1]);
    g_gl.RenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(color->m_desc.Width),
                             GLsizei(color->m_desc.Height));
    g_gl.GenFramebuffers(1, &temp[0]);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, temp[0]);
    g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, temp[1]);
    // Binding GL_FRAMEBUFFER above set both the read and the draw side to the temporary, so the
    // two sides are now bound separately.
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, temp[0]);
    g_gl.Disable(GL_SCISSOR_TEST);
    GLint w = GLint(color->m_desc.Width), h = GLint(color->m_desc.Height);
    g_gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return temp[0];
  }
  // Zero entries are skipped, so this is right after each path through Readable. Deleting a bound
  // framebuffer makes GL fall back to framebuffer 0, which is why the callers also reset
  // currentFbo.
  static void FreeTemp(GLuint temp[2]) {
    if (temp[0]) g_gl.DeleteFramebuffers(1, &temp[0]);
    if (temp[1]) g_gl.DeleteRenderbuffers(1, &temp[1]);
  }
};

// Makes the current pair the draw target. A false result means there is no target or the pair
// cannot be drawn to, and the caller has to skip its draw.
bool TargetAccess::BindCurrent(D3d9DeviceState& s) {
  if (!s.renderTarget) return false;
  // currentFbo 0 means "look the pair up again". Code that changes the pair, or disturbs the
  // framebuffer binding on its way, sets it to 0. Framebuffer leaves its result bound, so this
  // branch needs no bind.
  if (!s.currentFbo) {
    auto [fbo, complete] = TargetImpl::Framebuffer(s, s.renderTarget, s.depthStencil);
    s.currentFbo = fbo;
    s.currentComplete = complete;
  } else {
    // Most draws follow a draw to the same target: bind only after a change.
    GLint bound = 0;
    // Only the draw binding is compared. When it already matches, the read binding is left as it
    // is and may name another framebuffer.
    g_gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    if (GLuint(bound) != s.currentFbo) g_gl.BindFramebuffer(GL_FRAMEBUFFER, s.currentFbo);
  }
  if (!s.currentComplete)
    LOG_MSG_ONCE_A(1, "d3d9: the target and depth-stencil pair is incomplete; draws are skipped");
  return s.currentComplete;
}

// No reference is added for the caller: the pointer is good only while the target stays bound.
// Null means no target, or one that is not a texture level.
IDirect3DBaseTexture9* TargetAccess::TargetTexture(const D3d9DeviceState& s) {
  return s.renderTarget && s.renderTarget->m_kind == 3 ? s.renderTarget->m_texture : nullptr;
}

// Without a target the format is 0, which matches none of the three. GetRenderTargetData has the
// same list in sourceAlpha; a new alpha format belongs in both.
bool TargetAccess::TargetHasAlpha(const D3d9DeviceState& s) {
  uint32_t f = s.renderTarget ? s.renderTarget->m_desc.Format : 0;
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4;
}

// 0 stands for no depth-stencil surface.
uint32_t TargetAccess::DepthFormat(const D3d9DeviceState& s) {
  return s.depthStencil ? s.depthStencil->m_desc.Format : 0;
}
// Without a bound target the size is that of the device's back buffer, here and in TargetHeight.
uint32_t TargetAccess::TargetWidth(const D3d9DeviceState& s) {
  return s.renderTarget ? s.renderTarget->m_desc.Width : s.width;
}
uint32_t TargetAccess::TargetHeight(const D3d9DeviceState& s) {
  return s.renderTarget ? s.renderTarget->m_desc.Height : s.height;
}

// Drops the cached framebuffers that use a GL object which is going away. GL hands deleted names
// out again, so an entry left behind would be found for a later, unrelated object of the same
// name.
void ForgetFramebuffers(D3d9DeviceState& s, GLuint name, bool texture) {
  auto matches = [&](uint64_t key) {
    // Key 0 is an absent surface and matches nothing. The top bit has to agree with the kind of
    // name asked for, since texture 5 and renderbuffer 5 are different objects.
    if (key == 0 || ((key >> 63) != 0) != texture) return false;
    // Face and level are ignored, so one call covers all levels and faces of a texture. The mask
    // removes the flag bit, which the shift moves from bit 63 to bit 47: 0x8000000000050300 gives
    // 5.
    return texture ? GLuint((key >> 16) & 0xFFFFFFFFu) == name : GLuint(key) == name;
  };
  // Erasing invalidates the iterator, so the loop goes on from the one erase returns and steps by
  // itself only when nothing was erased.
  for (auto it = s.framebuffers.begin(); it != s.framebuffers.end();) {
    if (matches(it->first.first) || matches(it->first.second)) {
      GLuint fbo = it->second.first;
      // Otherwise BindCurrent would bind a deleted framebuffer, or a new one that was given the
      // same name.
      if (s.currentFbo == fbo) s.currentFbo = 0;
      g_gl.DeleteFramebuffers(1, &fbo);
      it = s.framebuffers.erase(it);
    } else {
      ++it;
    }
  }
}

// The back buffer's own fbo and resolveFbo are not in this map and stay alive.
void ForgetAllFramebuffers(D3d9DeviceState& s) {
  for (auto& [key, value] : s.framebuffers) g_gl.DeleteFramebuffers(1, &value.first);
  s.framebuffers.clear();
  s.currentFbo = 0;
}

}  // namespace d3d9i

// --- creation
D3dResult IDirect3DDevice9::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                               uint32_t multiSample, uint32_t multiSampleQuality,
                                               int32_t lockable, IDirect3DSurface9** surface,
                                               void*) {
  // A nonzero CheckMultiSample result is a refusal, and a lockable target may not be multisampled.
  // Bad arguments return before *surface is written; failures after this point leave it null.
  if (!surface || width == 0 || height == 0 || width > 16384 || height > 16384 ||
      !TargetFormatUsable(format) || (multiSample && (lockable || CheckMultiSample(multiSample))))
    return Logged(D3DERR_INVALIDCALL, "CreateRenderTarget(%u, %u, %u, %u)", width, height, format,
                  multiSample);
  *surface = nullptr;
  // Injected comes after the argument checks, so a wrong call answers INVALIDCALL even while a
  // test has a failure waiting. Zero means carry on.
  if (D3dResult r = Injected(d3d9::testing::Op::CreateRenderTarget))
    return Logged(r, "CreateRenderTarget(%u, %u, %u, %u)", width, height, format, multiSample);
  return Logged(MakeSurface(4, width, height, format, multiSample, multiSampleQuality, surface),
                "CreateRenderTarget(%u, %u, %u, %u)", width, height, format, multiSample);
}

D3dResult IDirect3DDevice9::CreateDepthStencilSurface(uint32_t width, uint32_t height,
                                                      uint32_t format, uint32_t multiSample,
                                                      uint32_t multiSampleQuality, int32_t,
                                                      IDirect3DSurface9** surface, void*) {
  // Unlike for a colour target, the int parameter after the quality is ignored and so cannot rule
  // out multisampling.
  if (!surface || width == 0 || height == 0 || width > 16384 || height > 16384 ||
      !IsDepthFormat(format) || (multiSample && CheckMultiSample(multiSample)))
    return Logged(D3DERR_INVALIDCALL, "CreateDepthStencilSurface(%u, %u, %u, %u)", width, height,
                  format, multiSample);
  *surface = nullptr;
  if (D3dResult r = Injected(d3d9::testing::Op::CreateDepthStencilSurface))
    return Logged(r, "CreateDepthStencilSurface(%u, %u, %u, %u)", width, height, format,
                  multiSample);
  return Logged(MakeSurface(5, width, height, format, multiSample, multiSampleQuality, surface),
                "CreateDepthStencilSurface(%u, %u, %u, %u)", width, height, format, multiSample);
}

// A render-target (kind 4) or depth-stencil (kind 5) surface: a renderbuffer
// in the DEFAULT pool.
D3dResult IDirect3DDevice9::MakeSurface(int kind, uint32_t width, uint32_t height,
                                        uint32_t format, uint32_t samples, uint32_t quality,
                                        IDirect3DSurface9** surface) {
  // GL calls need the device's context to be current, so this comes before anything is created.
  if (!MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  GLenum internal = kind == 5 ? (format == D3DFMT_D16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8)
                              : TargetStorage(format);
  GLuint rb = 0;
  // Takes away an error left by earlier calls, which the check after the allocation would
  // otherwise mistake for its own.
  g_gl.GetError();
  g_gl.GenRenderbuffers(1, &rb);
  g_gl.BindRenderbuffer(GL_RENDERBUFFER, rb);
  if (samples)
    g_gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(samples), internal,
                                        GLsizei(width), GLsizei(height));
  else
    g_gl.RenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(width), GLsizei(height));
  // The surface object does not exist yet, so deleting the renderbuffer undoes everything.
  if (g_gl.GetError() == GL_OUT_OF_MEMORY) {
    g_gl.DeleteRenderbuffers(1, &rb);
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  // Fresh renderbuffer storage has undefined contents, while X8 targets must have alpha 1 from the
  // start. A framebuffer is made just for that clear.
  if (format == D3DFMT_X8R8G8B8) {
    GLuint fbo = 0;
    g_gl.GenFramebuffers(1, &fbo);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    OpaqueAlpha(0, 0, int32_t(width), int32_t(height));
    g_gl.DeleteFramebuffers(1, &fbo);
    // Deleting the bound framebuffer left framebuffer 0 bound, so the current pair has to be
    // looked up before the next draw.
    m_state->currentFbo = 0;
  }
  auto* s = new IDirect3DSurface9();
  s->m_device = this;
  // Each surface made here holds a reference to its device, taken as it stores the pointer.
  AddRef();
  s->m_pool = D3DPOOL_DEFAULT;
  s->m_kind = kind;
  s->m_rb = rb;
  // The quality is recorded only for multisampled surfaces; a single-sample one reports 0 whatever
  // was passed in.
  s->m_desc = {format,
               D3DRTYPE_SURFACE,
               kind == 4 ? D3DUSAGE_RENDERTARGET : D3DUSAGE_DEPTHSTENCIL,
               D3DPOOL_DEFAULT,
               samples,
               samples ? quality : 0,
               width,
               height};
  // Counted only when nothing can fail any more, so the error returns above need not lower it
  // again.
  ++m_state->defaultPoolObjects;
  *surface = s;
  return D3D_OK;
}

// --- binding
D3dResult IDirect3DDevice9::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) {
  D3d9DeviceState& s = *m_state;
  // There is one target slot, and it cannot be emptied through this call: null is refused here,
  // while SetDepthStencilSurface accepts it.
  if (index != 0 || !surface || surface->m_device != this || !TargetImpl::IsColor(surface))
    return Logged(D3DERR_INVALIDCALL, "SetRenderTarget(%u)", index);
  if (D3dResult r = Injected(d3d9::testing::Op::SetRenderTarget))
    return Logged(r, "SetRenderTarget(%u)", index);
  // The new reference is taken before the old one is dropped. When the same surface is set again,
  // the other order could destroy it in between.
  surface->AddRef();
  if (s.renderTarget) s.renderTarget->Release();
  s.renderTarget = surface;
  // The bound depth surface is not compared with the new target here. SetDepthStencilSurface
  // compares against the target of that moment, so callers set the target first and the depth
  // second.
  s.currentFbo = 0;
  // The viewport becomes the whole target, as on the platform.
  s.viewport = {0, 0, surface->m_desc.Width, surface->m_desc.Height, 0.0f, 1.0f};
  return Logged(D3D_OK, "SetRenderTarget(%u, kind %d, %ux%u)", index, surface->m_kind,
                surface->m_desc.Width, surface->m_desc.Height);
}

D3dResult IDirect3DDevice9::GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) {
  if (!surface || index != 0) return Logged(D3DERR_INVALIDCALL, "GetRenderTarget(%u)", index);
  *surface = m_state->renderTarget;
  // With no target the caller gets null and NOTFOUND; otherwise the reference added below is the
  // caller's to release.
  if (!*surface) return Logged(D3DERR_NOTFOUND, "GetRenderTarget(%u)", index);
  (*surface)->AddRef();
  return Logged(D3D_OK, "GetRenderTarget(%u)", index);
}

D3dResult IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  D3d9DeviceState& s = *m_state;
  // Null is valid and unbinds depth. Otherwise a 512x1024 target accepts a 2048x2048 surface but
  // not a 512x512 one, and with no target bound the size and sample checks are skipped.
  if (surface) {
    const IDirect3DSurface9* target = s.renderTarget;
    // A larger depth surface is fine, as on the platform; a smaller one or one
    // of another sample count cannot go with the target.
    if (surface->m_device != this || !TargetImpl::IsDepth(surface) ||
        (target && (surface->m_desc.Width < target->m_desc.Width ||
                    surface->m_desc.Height < target->m_desc.Height ||
                    surface->m_desc.MultiSampleType != target->m_desc.MultiSampleType)))
      return Logged(D3DERR_INVALIDCALL, "SetDepthStencilSurface(%ux%u)", surface->m_desc.Width,
                    surface->m_desc.Height);
    // Taken before the old surface is released, for the same reason as in SetRenderTarget.
    surface->AddRef();
  }
  if (s.depthStencil) s.depthStencil->Release();
  s.depthStencil = surface;
  s.currentFbo = 0;
  if (!surface) return Logged(D3D_OK, "SetDepthStencilSurface(null)");
  return Logged(D3D_OK, "SetDepthStencilSurface(kind %d, %ux%u)", surface->m_kind,
                surface->m_desc.Width, surface->m_desc.Height);
}

D3dResult IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = m_state->depthStencil;
  if (!*surface) return Logged(D3DERR_NOTFOUND, "GetDepthStencilSurface()");
  (*surface)->AddRef();
  return Logged(D3D_OK, "GetDepthStencilSurface()");
}

// Drops the device's hold on its current target and depth-stencil surface.
void IDirect3DDevice9::ReleaseBindings() {
  // The fields are emptied before the releases, so if a release destroys its surface, the state no
  // longer points at it.
  D3d9DeviceState& s = *m_state;
  IDirect3DSurface9* target = std::exchange(s.renderTarget, nullptr);
  IDirect3DSurface9* depth = std::exchange(s.depthStencil, nullptr);
  s.currentFbo = 0;
  if (target) target->Release();
  if (depth) depth->Release();
}

// Binds the back buffer and its depth surface.
void IDirect3DDevice9::BindDefaultTargets() {
  D3d9DeviceState& s = *m_state;
  // This also resets currentFbo, so the default pair is looked up at the next BindCurrent. The
  // viewport is not touched here.
  ReleaseBindings();
  s.renderTarget = s.backBuffer;
  // The binding has its own reference besides the one behind s.backBuffer, because ReleaseBindings
  // and the setters release whatever is bound.
  if (s.renderTarget) s.renderTarget->AddRef();
  s.depthStencil = s.depth;
  if (s.depthStencil) s.depthStencil->AddRef();
}

// --- copies
D3dResult IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const D3DRECT* sourceRect,
                                        IDirect3DSurface9* dest, const D3DRECT* destRect,
                                        uint32_t filter) {
  D3d9DeviceState& s = *m_state;
  auto whole = [](const IDirect3DSurface9* surface) {
    return D3DRECT{0, 0, int32_t(surface->m_desc.Width), int32_t(surface->m_desc.Height)};
  };
  // Empty and mirrored rectangles are refused. The sign checks come first and make the unsigned
  // casts valid: x2 > x1 >= 0. On a 16x16 surface {0, 0, 17, 16} fails because 17 > 16.
  auto inside = [](const D3DRECT& r, const IDirect3DSurface9* surface) {
    return r.x1 >= 0 && r.y1 >= 0 && r.x2 > r.x1 && r.y2 > r.y1 &&
           uint32_t(r.x2) <= surface->m_desc.Width && uint32_t(r.y2) <= surface->m_desc.Height;
  };
  // Sameness is judged by Key, so two surface objects for one texture level are refused as well as
  // one pointer passed twice. The destination must be single-sample.
  if (!source || !dest || source->m_device != this || dest->m_device != this ||
      !TargetImpl::IsColor(source) || !TargetImpl::IsColor(dest) ||
      TargetImpl::Key(source) == TargetImpl::Key(dest) || dest->m_desc.MultiSampleType != 0 ||
      filter > D3DTEXF_LINEAR)
    return Logged(D3DERR_INVALIDCALL, "StretchRect()");
  const D3DRECT from = sourceRect ? *sourceRect : whole(source);
  const D3DRECT to = destRect ? *destRect : whole(dest);
  if (!inside(from, source) || !inside(to, dest))
    return Logged(D3DERR_INVALIDCALL, "StretchRect(rect)");
  // Arguments are judged first, then the injected failure, then the lost state, so a lost device
  // answers DEVICELOST only to calls that are valid otherwise.
  if (D3dResult r = Injected(d3d9::testing::Op::StretchRect)) return Logged(r, "StretchRect()");
  if (s.lost) return Logged(D3DERR_DEVICELOST, "StretchRect()");
  if (!MakeCurrent()) return Logged(D3DERR_DRIVERINTERNALERROR, "StretchRect()");
  // GL resolves a multisampled framebuffer only unscaled into the same
  // format: anything else first resolves into a same-format temporary.
  GLuint temp[2] = {0, 0};
  // Stays 0 when neither branch below finds a readable framebuffer, and that is tested together
  // with the destination.
  GLuint read = 0;
  const bool sameSize = from.x2 - from.x1 == to.x2 - to.x1 && from.y2 - from.y1 == to.y2 - to.y1;
  // For example, a 4-sample 16x16 source copied to an 8x8 target is resolved at 16x16 first, and
  // the blit below then scales the single-sample result.
  if (source->m_desc.MultiSampleType &&
      (!sameSize || TargetImpl::Storage(source) != TargetImpl::Storage(dest)))
    read = TargetImpl::Readable(s, source, temp);
  else if (auto [fbo, ok] = TargetImpl::Framebuffer(s, source, nullptr); ok)
    read = fbo;
  auto [draw, complete] = TargetImpl::Framebuffer(s, dest, nullptr);
  // The lookups have changed the binding even though nothing is copied, so currentFbo is reset on
  // this path too.
  if (!read || !complete) {
    TargetImpl::FreeTemp(temp);
    s.currentFbo = 0;
    return Logged(D3DERR_INVALIDCALL, "StretchRect(incomplete)");
  }
  // The lookup of dest bound it to both sides, so the source has to be bound for reading again.
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, read);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
  // A scissor left from drawing would cut the copy off.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Both are stored top row first, so the rectangles need no flip.
  g_gl.BlitFramebuffer(from.x1, from.y1, from.x2, from.y2, to.x1, to.y1, to.x2, to.y2,
                       GL_COLOR_BUFFER_BIT, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
  // The blit may have brought alpha from an A8 source. Only the written rectangle needs repair, as
  // the rest of an X8 target is opaque already.
  if (dest->m_desc.Format == D3DFMT_X8R8G8B8) {
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, draw);
    OpaqueAlpha(to.x1, to.y1, to.x2, to.y2);
  }
  TargetImpl::FreeTemp(temp);
  s.currentFbo = 0;  // rebind before the next draw
  return Logged(D3D_OK, "StretchRect(%d, %d, %d, %d -> %d, %d, %d, %d, filter %u)", from.x1,
                from.y1, from.x2, from.y2, to.x1, to.y1, to.x2, to.y2, filter);
}

D3dResult IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                                IDirect3DSurface9* dest) {
  D3d9DeviceState& s = *m_state;
  // This call neither scales nor resolves: the sizes must be equal and the target single-sample. A
  // multisampled target goes through StretchRect into a plain one first.
  if (!renderTarget || !dest || renderTarget->m_device != this || dest->m_device != this ||
      !TargetImpl::IsColor(renderTarget) || renderTarget->m_desc.MultiSampleType != 0 ||
      dest->m_pool != D3DPOOL_SYSTEMMEM || (dest->m_kind != 0 && dest->m_kind != 3) ||
      dest->m_desc.Width != renderTarget->m_desc.Width ||
      dest->m_desc.Height != renderTarget->m_desc.Height)
    return Logged(D3DERR_INVALIDCALL, "GetRenderTargetData()");
  // The destination's bytes: an offscreen plain surface's or a texture level's.
  uint8_t* bits = nullptr;
  uint32_t pitch = 0;
  if (dest->m_kind == 0) {
    // A caller holding a lock has a pointer to these bytes, so they must not be overwritten under
    // it.
    if (dest->m_locked) return Logged(D3DERR_INVALIDCALL, "GetRenderTargetData(locked)");
    bits = dest->m_bits.data();
    pitch = dest->m_pitch;
  } else {
    auto* level = TextureAccess::LevelOf(dest->m_texture, dest->m_face, dest->m_level);
    if (level->locked) return Logged(D3DERR_INVALIDCALL, "GetRenderTargetData(locked)");
    bits = level->bits.data();
    pitch = level->pitch;
  }
  const ReadFormat* rf = nullptr;
  for (const ReadFormat& f : kReadFormats)
    if (f.d3d == dest->m_desc.Format) rf = &f;
  if (!rf)
    return Logged(D3DERR_INVALIDCALL, "GetRenderTargetData(format %u)", dest->m_desc.Format);
  if (D3dResult r = Injected(d3d9::testing::Op::GetRenderTargetData))
    return Logged(r, "GetRenderTargetData()");
  if (s.lost) return Logged(D3DERR_DEVICELOST, "GetRenderTargetData()");
  if (!MakeCurrent()) return Logged(D3DERR_DRIVERINTERNALERROR, "GetRenderTargetData()");
  auto [fbo, complete] = TargetImpl::Framebuffer(s, renderTarget, nullptr);
  // Reset before the completeness check, because the lookup has changed the binding on either
  // outcome.
  s.currentFbo = 0;
  if (!complete) return Logged(D3DERR_INVALIDCALL, "GetRenderTargetData(incomplete)");
  const uint32_t bpp = BytesPerPixel(rf->d3d);
  const uint32_t width = dest->m_desc.Width, height = dest->m_desc.Height;
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  // At the default alignment of 4, GL would pad rows: three R8G8B8 pixels take 9 bytes and would
  // be written with a stride of 12.
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  // Tight rows need no row length (which costs the renderer a slower path).
  const bool tight = pitch == width * bpp;
  // GL counts the row length in pixels and the pitch is in bytes: a 16-bit surface with pitch 12
  // gives a row length of 6.
  if (!tight) g_gl.PixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / bpp));
  g_gl.ReadPixels(0, 0, GLsizei(width), GLsizei(height), rf->format, rf->type, bits);
  // Row length and alignment go back to GL's defaults, 0 and 4, so this read does not change how
  // later ones are laid out.
  if (!tight) g_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  // Formats without alpha read it as opaque. X8 targets keep alpha 1 (see
  // OpaqueAlpha), so only a source with alpha needs the pass over the pixels.
  const uint32_t from = renderTarget->m_desc.Format;
  const bool sourceAlpha =
      from == D3DFMT_A8R8G8B8 || from == D3DFMT_A1R5G5B5 || from == D3DFMT_A4R4G4B4;
  // Sources without an alpha component come back from GL with alpha 1, so they need no pass
  // either.
  if (rf->d3d == D3DFMT_X8R8G8B8 && sourceAlpha) {
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = bits + size_t(y) * pitch;
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t v;
        memcpy(&v, row + x * 4, 4);
        // Sets the alpha byte and keeps the colour: 0x40112233 becomes 0xFF112233. The memcpy
        // avoids assumptions about the alignment of the row.
        v |= 0xFF000000u;
        memcpy(row + x * 4, &v, 4);
      }
    }
  } else if (rf->d3d == D3DFMT_X1R5G5B5) {
    // Unlike the pass above, this one runs whatever the source format is. It sets bit 15, so
    // 0x7C00 becomes 0xFC00.
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = bits + size_t(y) * pitch;
      for (uint32_t x = 0; x < width; ++x) {
        uint16_t v;
        memcpy(&v, row + x * 2, 2);
        v |= 0x8000;
        memcpy(row + x * 2, &v, 2);
      }
    }
  }
  return Logged(D3D_OK, "GetRenderTargetData()");
}

// Returns tightly packed RGBA8, top row first, of the current target or, without one, the back
// buffer. Multisampled targets are resolved on the way, which GetRenderTargetData refuses to do.
std::vector<uint8_t> IDirect3DDevice9::TestReadColor(uint32_t* width, uint32_t* height) {
  D3d9DeviceState& s = *m_state;
  IDirect3DSurface9* target = s.renderTarget ? s.renderTarget : s.backBuffer;
  *width = target->m_desc.Width;
  *height = target->m_desc.Height;
  // The cast comes first so that the product is computed in size_t. The vector starts zeroed, and
  // stays so if there is no readable framebuffer; it is empty only when the context cannot be made
  // current.
  std::vector<uint8_t> rgba(size_t(*width) * *height * 4);
  if (!MakeCurrent()) return {};
  GLuint temp[2];
  GLuint source = TargetImpl::Readable(s, target, temp);
  if (source) {
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source);
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.ReadPixels(0, 0, GLsizei(*width), GLsizei(*height), GL_RGBA, GL_UNSIGNED_BYTE,
                    rgba.data());
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  }
  TargetImpl::FreeTemp(temp);
  // Readable and FreeTemp may have changed the binding, so the next draw has to look its
  // framebuffer up.
  s.currentFbo = 0;
  return rgba;
}
