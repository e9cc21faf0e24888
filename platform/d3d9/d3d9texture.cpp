// The stand-in's 2-D textures and their formats: MANAGED textures keep a CPU
// copy of every level and upload what a lock changed; SYSTEMMEM textures are
// CPU memory only. Block formats (S3TC) are stored as the platform stores them,
// one row of 4x4 blocks per pitch.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9internal.h"

using namespace d3d9i;

namespace {

constexpr GLenum kDxt1 = 0x83F1, kDxt3 = 0x83F2, kDxt5 = 0x83F3;  // S3TC RGBA internal formats
// Each swizzle entry names the stored channel to read, or a constant. A8 keeps its byte in the red
// channel, so {ZERO, ZERO, ZERO, R} samples as black with that byte as alpha.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;
// The GL swizzle supplies the components a format lacks as the platform
// samples them.
const TexFormat kFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}, 4, false, false},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, ONE}, 4, false, false},
    {D3DFMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, ONE}, 3, false, false},
    {D3DFMT_R5G6B5, GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}, 2, false, false},
    {D3DFMT_X1R5G5B5,
     GL_RGB5_A1,
     GL_BGRA,
     GL_UNSIGNED_SHORT_1_5_5_5_REV,
     {R, G, B, ONE},
     2,
     false,
     false},
    {D3DFMT_A1R5G5B5,
     GL_RGB5_A1,
     GL_BGRA,
     GL_UNSIGNED_SHORT_1_5_5_5_REV,
     {R, G, B, A},
     2,
     false,
     false},
    {D3DFMT_A4R4G4B4,
     GL_RGBA4,
     GL_BGRA,
     GL_UNSIGNED_SHORT_4_4_4_4_REV,
     {R, G, B, A},
     2,
     false,
     false},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}, 1, false, false},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}, 1, false, false},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, 2, false, false},
    // One byte, luminance in the low nibble: expanded to (L, A) bytes on upload.
    {D3DFMT_A4L4, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, 1, false, true},
    // Signed (du, dv): U in the low byte.
    {D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, {R, G, ONE, ONE}, 2, false, false},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, {R, ONE, ONE, ONE}, 4, false, false},
    // Premultiplied DXT2 and DXT4 are stored as DXT3 and DXT5.
    {D3DFMT_DXT1, kDxt1, 0, 0, {R, G, B, A}, 8, true, false},
    {D3DFMT_DXT2, kDxt3, 0, 0, {R, G, B, A}, 16, true, false},
    {D3DFMT_DXT3, kDxt3, 0, 0, {R, G, B, A}, 16, true, false},
    {D3DFMT_DXT4, kDxt5, 0, 0, {R, G, B, A}, 16, true, false},
    {D3DFMT_DXT5, kDxt5, 0, 0, {R, G, B, A}, 16, true, false},
};

// Uploads rows [y1, y2) of a level (the whole width; block rows for S3TC) to
// `target` (GL_TEXTURE_2D or a cube face) of the texture bound to unit 0.
// `create` allocates the level.
void Upload(GLenum target, const TexFormat& f, uint32_t level, uint32_t width, uint32_t height,
            uint32_t pitch, const uint8_t* bits, uint32_t y1, uint32_t y2, bool create) {
  // Texel rows are widened to whole block rows, since a block cannot be sent in part: y1 = 5, y2 =
  // 9 gives b1 = 1, b2 = 3, which is texel rows 4 to 11.
  if (f.block) {
    uint32_t b1 = y1 / 4, b2 = (y2 + 3) / 4;
    const uint8_t* src = bits + size_t(b1) * pitch;
    GLsizei bytes = GLsizei(size_t(b2 - b1) * pitch);
    // Allocation describes the whole level, so a creating call must pass y1 = 0 and y2 = height;
    // otherwise the byte count would not match the size.
    if (create) {
      g_gl.CompressedTexImage2D(target, GLint(level), f.internal, GLsizei(width), GLsizei(height),
                                0, bytes, src);
    } else {
      // The last block row may reach past the level. A level 2 texels high still has one block
      // row, and the region must end at 2, not 4, to stay inside the level.
      uint32_t top = b1 * 4, bottom = std::min(b2 * 4, height);
      g_gl.CompressedTexSubImage2D(target, GLint(level), 0, GLint(top), GLsizei(width),
                                   GLsizei(bottom - top), f.internal, bytes, src);
    }
    return;
  }
  const uint8_t* src = bits + size_t(y1) * pitch;
  std::vector<uint8_t> expanded;
  // The GL format of this entry takes two bytes per texel while the CPU copy has one, so the rows
  // go through a temporary buffer. It starts at row y1, as `src` does, and has no padding.
  if (f.expandA4L4) {
    // A4L4 → (L, A) byte pairs: each nibble n becomes n * 17.
    expanded.resize(size_t(width) * (y2 - y1) * 2);
    for (uint32_t y = 0; y < y2 - y1; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        // For v = 0x3F the low nibble gives L = 15 * 17 = 255 and the high one A = 3 * 17 = 51, so
        // 0 to 15 spreads exactly over 0 to 255.
        uint8_t v = src[size_t(y) * pitch + x];
        expanded[(size_t(y) * width + x) * 2] = uint8_t((v & 0xF) * 17);
        expanded[(size_t(y) * width + x) * 2 + 1] = uint8_t((v >> 4) * 17);
      }
    src = expanded.data();
  }
  // Rows are packed without padding. Three 16-bit texels take 6 bytes, but with GL's default
  // alignment of 4 it would step 8 bytes per row and skew the image.
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (create)
    g_gl.TexImage2D(target, GLint(level), GLint(f.internal), GLsizei(width), GLsizei(height), 0,
                    f.format, f.type, src);
  else
    g_gl.TexSubImage2D(target, GLint(level), 0, GLint(y1), GLsizei(width), GLsizei(y2 - y1),
                       f.format, f.type, src);
}

// Uploads exactly the rectangle [x1, x2) x [y1, y2) of CPU rows into a level
// (render-target textures keep no CPU copy: nothing outside may be written).
// Uncompressed formats without CPU expansion only.
void UploadRect(GLenum target, const TexFormat& f, uint32_t level, uint32_t pitch,
                const uint8_t* bits, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL counts the row length in texels, hence the division. It lets GL step over full CPU rows
  // while reading only x2 - x1 texels from each.
  g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / f.bytes));
  g_gl.TexSubImage2D(target, GLint(level), GLint(x1), GLint(y1), GLsizei(x2 - x1),
                     GLsizei(y2 - y1), f.format, f.type,
                     bits + size_t(y1) * pitch + size_t(x1) * f.bytes);
  // Upload does not set the row length and relies on it being 0, so it must be put back here.
  g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

GLenum BindTarget(uint32_t faces) { return faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }
GLenum FaceTarget(uint32_t faces, uint32_t face) {
  // The six cube face enums are consecutive, so the face index can simply be added to the first.
  return faces == 6 ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GL_TEXTURE_2D;
}

}  // namespace

namespace d3d9i {
// Returns a pointer into the static table, or null for an unknown format. MakeTexture refuses
// unknown formats, which is why later lookups by a texture's m_format use the result without a
// null test.
const TexFormat* FindTexFormat(uint32_t d3d) {
  for (const TexFormat& f : kFormats)
    if (f.d3d == d3d) return &f;
  return nullptr;
}
}  // namespace d3d9i

// Shared by CreateTexture and CreateCubeTexture: checks the arguments, fills
// the levels (CPU copies for MANAGED and SYSTEMMEM) and makes the GL texture
// (MANAGED and DEFAULT).
D3dResult IDirect3DDevice9::MakeTexture(IDirect3DBaseTexture9* t, uint32_t width, uint32_t height,
                                        uint32_t levels, uint32_t usage, uint32_t format,
                                        uint32_t pool, d3d9::testing::Op op) {
  // Usage must be 0 or exactly D3DUSAGE_RENDERTARGET. Targets must be in DEFAULT and all others in
  // MANAGED or SYSTEMMEM, so from here on a DEFAULT texture is a render target, which LockFace and
  // UpdateTexture depend on.
  const TexFormat* f = FindTexFormat(format);
  const bool target = usage == D3DUSAGE_RENDERTARGET;
  if (!f || width == 0 || height == 0 || width > 16384 || height > 16384 ||
      (usage != 0 && !target) || (f->block && (width % 4 || height % 4)) ||
      (target ? pool != D3DPOOL_DEFAULT
              : (pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM)))
    return D3DERR_INVALIDCALL;
  // Formats stored with a swizzle (and block formats) cannot be targets:
  // CheckDeviceFormat answers NOTAVAILABLE for them, creation INVALIDCALL.
  if (target && !TargetFormatUsable(format)) return D3DERR_INVALIDCALL;
  // Without S3TC the adapter refuses DXT formats, and so does creation.
  if (f->block && !S3tcUsable()) return D3DERR_NOTAVAILABLE;
  // A nonzero result is returned as the creation's failure. It is asked for after the argument
  // checks and before the texture or device changes, so there is nothing to undo.
  if (D3dResult r = Injected(op)) return r;
  // Counts the levels down to 1x1, with the shorter side staying at 1: 256x64 needs 9, the last
  // two being 2x1 and 1x1.
  uint32_t full = 1;
  for (uint32_t w = width, h = height; w > 1 || h > 1;
       w = std::max(w / 2, 1u), h = std::max(h / 2, 1u))
    ++full;
  // Zero asks for the full chain, and a count that is too large is cut to it, not refused.
  if (levels == 0 || levels > full) levels = full;
  // This is the last step that can fail. m_device is still unset, so deleting the texture after a
  // failure neither releases the device nor lowers the DEFAULT pool count.
  if (pool != D3DPOOL_SYSTEMMEM && !MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  // From here the texture holds a reference on the device, which its destructor gives back.
  t->m_device = this;
  AddRef();
  t->m_pool = pool;
  t->m_format = format;
  t->m_usage = usage;
  t->m_levelCount = levels;
  // Levels are stored face after face, so a level is found at face * levels + level. In a cube
  // with 3 levels, face 2 level 1 is entry 7. Other methods index by the same rule.
  for (uint32_t face = 0; face < t->m_faces; ++face) {
    for (uint32_t i = 0, w = width, h = height; i < levels; ++i) {
      // A block level takes at least one block each way: a DXT1 level 2 texels wide has a pitch of
      // 8 bytes, the size of one block.
      uint32_t pitch = f->block ? std::max(1u, (w + 3) / 4) * f->bytes : w * f->bytes;
      uint32_t rows = f->block ? std::max(1u, (h + 3) / 4) : h;
      // Render targets live in GL only.
      t->m_levels.push_back(
          {w, h, pitch, std::vector<uint8_t>(target ? 0 : size_t(pitch) * rows, 0), false, {}});
      w = std::max(w / 2, 1u);
      h = std::max(h / 2, 1u);
    }
  }
  // A SYSTEMMEM texture gets no GL id. UnlockFace and AddDirtyFace test m_gl to skip their uploads
  // for it.
  if (pool == D3DPOOL_SYSTEMMEM) return D3D_OK;
  // The destructor takes this count back for textures in the DEFAULT pool, so the two places must
  // stay matched.
  if (target) ++m_state->defaultPoolObjects;
  const GLenum bind = BindTarget(t->m_faces);
  GLuint id = 0;
  g_gl.GenTextures(1, &id);
  t->m_gl = id;
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(bind, id);
  for (uint32_t face = 0; face < t->m_faces; ++face) {
    for (uint32_t i = 0; i < levels; ++i) {
      const IDirect3DBaseTexture9::Level& l = t->m_levels[face * levels + i];
      if (target) {
        // Render targets start black, as the platform's do in practice (X8
        // ones with alpha 1, which they keep: see OpaqueAlpha).
        std::vector<uint8_t> zero(size_t(l.pitch) * l.height, 0);
        // Texels lie in memory as B, G, R, X, so bytes 3, 7, 11 and so on land in the alpha
        // channel.
        if (format == D3DFMT_X8R8G8B8)
          for (size_t b = 3; b < zero.size(); b += 4) zero[b] = 0xFF;
        g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        g_gl.TexImage2D(FaceTarget(t->m_faces, face), GLint(i), GLint(TargetStorage(format)),
                        GLsizei(l.width), GLsizei(l.height), 0, f->format, f->type, zero.data());
      } else {
        Upload(FaceTarget(t->m_faces, face), *f, i, l.width, l.height, l.pitch, l.bits.data(), 0,
               l.height, true);
      }
    }
  }
  // The swizzle belongs to the texture object, so setting it once at creation covers every level
  // and face.
  g_gl.TexParameteriv(bind, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);
  // Without the top level set, a short chain is incomplete and samples black.
  g_gl.TexParameteri(bind, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
  // Unit 0 was bound directly, past the record of bindings. Marking the entry unknown keeps it
  // from naming a texture that is no longer bound there.
  m_state->boundTextures[0] = kUnknownBinding;
  return D3D_OK;
}

D3dResult IDirect3DDevice9::CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                          uint32_t usage, uint32_t format, uint32_t pool,
                                          IDirect3DTexture9** texture, void*) {
  // Checked first because the pointer is written at once: the caller gets null in it on any later
  // failure.
  if (!texture)
    return Logged(D3DERR_INVALIDCALL, "CreateTexture(%u, %u, %u, %u)", width, height, levels,
                  format);
  *texture = nullptr;
  auto* t = new IDirect3DTexture9();
  D3dResult r = MakeTexture(t, width, height, levels, usage, format, pool,
                            d3d9::testing::Op::CreateTexture);
  if (r != D3D_OK) {
    delete t;  // never given out: nothing else holds it
    return Logged(r, "CreateTexture(%u, %u, %u, %u)", width, height, levels, format);
  }
  *texture = t;
  // Logs the level count actually made, which differs from the request when that was 0 or too
  // large.
  return Logged(D3D_OK, "CreateTexture(%u, %u, %u, %u, usage %u, pool %u)", width, height,
                t->m_levelCount, format, usage, pool);
}

D3dResult IDirect3DDevice9::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage,
                                              uint32_t format, uint32_t pool,
                                              IDirect3DCubeTexture9** texture, void*) {
  if (!texture) return Logged(D3DERR_INVALIDCALL, "CreateCubeTexture(%u, %u)", edge, format);
  *texture = nullptr;
  auto* t = new IDirect3DCubeTexture9();
  // Must be set before MakeTexture, which uses it to size the level list and to choose between the
  // cube and 2-D targets.
  t->m_faces = 6;
  D3dResult r = MakeTexture(t, edge, edge, levels, usage, format, pool,
                            d3d9::testing::Op::CreateCubeTexture);
  if (r != D3D_OK) {
    // MakeTexture fails only before it sets m_device, so the destructor returns early and touches
    // no device state.
    delete t;
    return Logged(r, "CreateCubeTexture(%u, %u, %u)", edge, levels, format);
  }
  *texture = t;
  return Logged(D3D_OK, "CreateCubeTexture(%u, %u, %u, usage %u, pool %u)", edge, t->m_levelCount,
                format, usage, pool);
}

IDirect3DBaseTexture9::~IDirect3DBaseTexture9() {
  if (!m_device) return;  // failed creation
  D3d9DeviceState& s = *m_device->m_state;
  // SetTexture stores the pointer without calling AddRef, so a texture can be destroyed while
  // still set on a stage. Its slots are cleared here so that none is left dangling.
  for (auto& bound : s.textures)
    if (bound == this) bound = nullptr;
  if (m_gl && m_device->MakeCurrent()) {
    GLuint id = m_gl;
    // Done while the id still belongs to this texture; once it is deleted, GL may hand the same
    // number to a new one.
    ForgetFramebuffers(s, id, true);
    g_gl.DeleteTextures(1, &id);
    // Deleting unbinds it from every unit.
    for (GLuint& unit : s.boundTextures)
      if (unit == id) unit = 0;
  }
  if (m_pool == D3DPOOL_DEFAULT) --s.defaultPoolObjects;
  // Must come last: `s` lives in the device, and this may drop the device's final reference.
  m_device->Release();
}

// Gives the caller a pointer straight into the CPU copy. The rectangle and flags are kept in the
// level, because UnlockFace receives neither and needs them to decide what to upload.
D3dResult IDirect3DBaseTexture9::LockFace(uint32_t face, uint32_t level, D3DLOCKED_RECT* locked,
                                          const D3DRECT* rect, uint32_t flags) {
  // DEFAULT textures have empty `bits`, so there is no memory to point at.
  if (!locked || face >= m_faces || level >= m_levelCount || m_pool == D3DPOOL_DEFAULT)
    return D3DERR_INVALIDCALL;
  Level& l = m_levels[face * m_levelCount + level];
  if (l.locked) return D3DERR_INVALIDCALL;
  const TexFormat* f = FindTexFormat(m_format);
  D3DRECT r{0, 0, int32_t(l.width), int32_t(l.height)};
  if (rect) {
    // A rectangle that is empty or leaves the level is refused here, whereas AddDirtyFace clips
    // it.
    if (rect->x1 < 0 || rect->y1 < 0 || rect->x2 <= rect->x1 || rect->y2 <= rect->y1 ||
        uint32_t(rect->x2) > l.width || uint32_t(rect->y2) > l.height)
      return D3DERR_INVALIDCALL;
    // Block formats lock whole blocks.
    if (f->block &&
        (rect->x1 % 4 || rect->y1 % 4 || (rect->x2 % 4 && uint32_t(rect->x2) != l.width) ||
         (rect->y2 % 4 && uint32_t(rect->y2) != l.height)))
      return D3DERR_INVALIDCALL;
    r = *rect;
  }
  // The level changes only after every check has passed, so a refused lock leaves it as it was.
  l.locked = true;
  l.lockedRect = r;
  l.readOnly = (flags & D3DLOCK_READONLY) != 0;
  l.noDirtyUpdate = (flags & D3DLOCK_NO_DIRTY_UPDATE) != 0;
  // The region is marked dirty when the lock is taken, not when it ends. UpdateTexture refuses
  // locked levels, so it cannot copy the region before the writing is finished.
  if (!l.readOnly && !l.noDirtyUpdate) {
    // The level's rectangle in level-0 texels.
    const Level& top = m_levels[face * m_levelCount];
    // At level 2, texels 1 to 3 become 4 to 12. The limit matters once a side has stopped at 1:
    // for an 8x2 texture, level 2 is 2x1, and y2 = 1 << 2 = 4 is cut to 2.
    AddDirty(face, {std::min(r.x1 << level, int32_t(top.width)),
                    std::min(r.y1 << level, int32_t(top.height)),
                    std::min(r.x2 << level, int32_t(top.width)),
                    std::min(r.y2 << level, int32_t(top.height))});
  }
  locked->Pitch = int32_t(l.pitch);
  // For DXT1 at width 64 the pitch is 16 * 8 = 128. A lock starting at x = 8, y = 4 then begins at
  // 1 * 128 + 2 * 8 = 144 bytes.
  size_t offset = f->block ? size_t(r.y1 / 4) * l.pitch + size_t(r.x1 / 4) * f->bytes
                           : size_t(r.y1) * l.pitch + size_t(r.x1) * f->bytes;
  locked->pBits = l.bits.data() + offset;
  return D3D_OK;
}

D3dResult IDirect3DBaseTexture9::UnlockFace(uint32_t face, uint32_t level) {
  if (face >= m_faces || level >= m_levelCount) return D3DERR_INVALIDCALL;
  Level& l = m_levels[face * m_levelCount + level];
  if (!l.locked) return D3DERR_INVALIDCALL;
  // Cleared before the upload, so the level counts as unlocked even if the context cannot be made
  // current.
  l.locked = false;
  // Changes made under D3DLOCK_NO_DIRTY_UPDATE stay in the CPU copy only. For a MANAGED texture,
  // AddDirtyFace can send them to GL later.
  if (m_gl && !l.readOnly && !l.noDirtyUpdate) {
    if (!m_device->MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
    const TexFormat* f = FindTexFormat(m_format);
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(BindTarget(m_faces), m_gl);
    // Sends the locked rows at full width; texels beside the rectangle go again unchanged from the
    // CPU copy.
    Upload(FaceTarget(m_faces, face), *f, level, l.width, l.height, l.pitch, l.bits.data(),
           uint32_t(l.lockedRect.y1), uint32_t(l.lockedRect.y2), false);
    m_device->m_state->boundTextures[0] = kUnknownBinding;
  }
  return D3D_OK;
}

// Marks a region of level 0 as changed, the whole face if `rect` is null. For MANAGED textures it
// also uploads the matching rows of every level of that face at once.
D3dResult IDirect3DBaseTexture9::AddDirtyFace(uint32_t face, const D3DRECT* rect) {
  if (m_levels.empty() || face >= m_faces) return D3DERR_INVALIDCALL;
  const Level& top = m_levels[face * m_levelCount];
  D3DRECT r{0, 0, int32_t(top.width), int32_t(top.height)};
  if (rect) {
    r.x1 = std::max(rect->x1, 0);
    r.y1 = std::max(rect->y1, 0);
    r.x2 = std::min(rect->x2, int32_t(top.width));
    r.y2 = std::min(rect->y2, int32_t(top.height));
    // A rectangle wholly outside the texture is accepted and does nothing.
    if (r.x2 <= r.x1 || r.y2 <= r.y1) return D3D_OK;
  }
  AddDirty(face, r);
  // SYSTEMMEM: nothing on the GL side; DEFAULT: no CPU copy to upload from.
  if (!m_gl || m_pool != D3DPOOL_MANAGED) return D3D_OK;
  if (!m_device->MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  const TexFormat* f = FindTexFormat(m_format);
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(BindTarget(m_faces), m_gl);
  for (uint32_t i = 0; i < m_levelCount; ++i) {
    const Level& l = m_levels[face * m_levelCount + i];
    // Rows scaled to the level and rounded out (the upload takes whole rows,
    // and whole block rows for S3TC).
    uint32_t y1 = std::min(uint32_t(r.y1) >> i, l.height - 1);
    // Rows 10 to 20 at level 3 give y1 = 1 and y2 = (20 + 7) >> 3 = 3. With odd sizes the limits
    // matter: row 4 of a 5-row texture maps to row 2 of level 1, which has only 2 rows, so its
    // last row is sent.
    uint32_t y2 = std::min((uint32_t(r.y2) + (1u << i) - 1) >> i, l.height);
    if (y2 <= y1) y2 = y1 + 1;
    Upload(FaceTarget(m_faces, face), *f, i, l.width, l.height, l.pitch, l.bits.data(), y1, y2,
           false);
  }
  m_device->m_state->boundTextures[0] = kUnknownBinding;
  return D3D_OK;
}

// Rectangles are in level-0 texels whatever level was changed; UpdateTexture scales them down to
// each level.
void IDirect3DBaseTexture9::AddDirty(uint32_t face, const D3DRECT& rect) {
  if (rect.x2 <= rect.x1 || rect.y2 <= rect.y1) return;
  std::vector<D3DRECT>& dirty = m_dirty[face];
  // A long list folds into its bounding rectangle: copying more is harmless.
  if (dirty.size() >= 16) {
    // Starts from the new rectangle so that it is covered too. With 16 entries stored, the next
    // one leaves a single entry, so the list never grows beyond 16.
    D3DRECT all = rect;
    for (const D3DRECT& d : dirty)
      all = {std::min(all.x1, d.x1), std::min(all.y1, d.y1), std::max(all.x2, d.x2),
             std::max(all.y2, d.y2)};
    dirty.assign(1, all);
    return;
  }
  dirty.push_back(rect);
}

// Copies the dirty regions of a SYSTEMMEM texture into a MANAGED or DEFAULT one. A MANAGED
// destination has its CPU copy changed first and then uploaded; a DEFAULT one is written in GL
// directly.
D3dResult IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9* source,
                                          IDirect3DBaseTexture9* dest) {
  // With equal level-0 sizes, levels of the same index match in size too. The source may have more
  // levels than the destination; the extra ones are not read.
  if (!source || !dest || source->m_pool != D3DPOOL_SYSTEMMEM ||
      dest->m_pool == D3DPOOL_SYSTEMMEM || source->m_format != dest->m_format ||
      source->m_faces != dest->m_faces || source->m_levels.empty() || dest->m_levels.empty() ||
      source->m_levels[0].width != dest->m_levels[0].width ||
      source->m_levels[0].height != dest->m_levels[0].height ||
      source->GetLevelCount() < dest->GetLevelCount())
    return Logged(D3DERR_INVALIDCALL, "UpdateTexture()");
  for (const auto& l : source->m_levels)
    if (l.locked) return Logged(D3DERR_INVALIDCALL, "UpdateTexture(locked)");
  for (const auto& l : dest->m_levels)
    if (l.locked) return Logged(D3DERR_INVALIDCALL, "UpdateTexture(locked)");
  if (!MakeCurrent()) return Logged(D3DERR_DRIVERINTERNALERROR, "UpdateTexture()");
  const TexFormat* f = FindTexFormat(dest->m_format);
  const bool target = dest->m_pool == D3DPOOL_DEFAULT;
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(BindTarget(dest->m_faces), dest->m_gl);
  for (uint32_t face = 0; face < dest->m_faces; ++face) {
    for (const D3DRECT& d : source->m_dirty[face]) {
      for (uint32_t i = 0; i < dest->m_levelCount; ++i) {
        // Each texture is indexed with its own level count, as they may differ: with 5 source and
        // 3 destination levels, face 1 level 2 is entry 7 in one and 5 in the other.
        const auto& from = source->m_levels[face * source->m_levelCount + i];
        auto& to = dest->m_levels[face * dest->m_levelCount + i];
        // Scaled to the level and rounded out; block formats by whole blocks.
        uint32_t x1 = uint32_t(d.x1) >> i, y1 = uint32_t(d.y1) >> i;
        // Columns 10 to 13 at level 2 give x1 = 2 and x2 = (13 + 3) >> 2 = 4, so each texel that
        // the region touches is included.
        uint32_t x2 = std::min((uint32_t(d.x2) + (1u << i) - 1) >> i, to.width);
        uint32_t y2 = std::min((uint32_t(d.y2) + (1u << i) - 1) >> i, to.height);
        if (x2 <= x1) x2 = std::min(x1 + 1, to.width);
        if (y2 <= y1) y2 = std::min(y1 + 1, to.height);
        const GLenum faceTarget = FaceTarget(dest->m_faces, face);
        if (target) {
          // No CPU copy: exactly the rectangle goes to GL.
          UploadRect(faceTarget, *f, i, from.pitch, from.bits.data(), x1, y1, x2, y2);
          // The upload also wrote the source's unused X bytes into alpha, which X8 targets keep at
          // 1. OpaqueAlpha takes only a rectangle, so the level is first attached to a temporary
          // framebuffer.
          if (dest->m_format == D3DFMT_X8R8G8B8) {
            GLuint fbo = 0;
            g_gl.GenFramebuffers(1, &fbo);
            g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
            g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, faceTarget, dest->m_gl,
                                      GLint(i));
            OpaqueAlpha(int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2));
            // Deleting the bound framebuffer makes GL fall back to framebuffer 0, and currentFbo
            // is set to match.
            g_gl.DeleteFramebuffers(1, &fbo);
            m_state->currentFbo = 0;
          }
          continue;
        }
        size_t offset, bytes;
        uint32_t rowFirst, rowEnd;
        // Offsets and sizes count whole blocks. For DXT1, columns 5 to 9 touch blocks 1 and 2,
        // giving offset = 8 and bytes = 16.
        if (f->block) {
          rowFirst = y1 / 4;
          rowEnd = (y2 + 3) / 4;
          offset = size_t(x1 / 4) * f->bytes;
          bytes = size_t((x2 + 3) / 4 - x1 / 4) * f->bytes;
        } else {
          rowFirst = y1;
          rowEnd = y2;
          offset = size_t(x1) * f->bytes;
          bytes = size_t(x2 - x1) * f->bytes;
        }
        for (uint32_t row = rowFirst; row < rowEnd; ++row)
          memcpy(to.bits.data() + size_t(row) * to.pitch + offset,
                 from.bits.data() + size_t(row) * from.pitch + offset, bytes);
        // Must follow the copy: Upload sends full rows from the destination's own bits, so columns
        // outside the rectangle keep the destination's content.
        Upload(faceTarget, *f, i, to.width, to.height, to.pitch, to.bits.data(), y1, y2, false);
      }
    }
    // The list is emptied only after all its rectangles have reached every destination level. A
    // second call, even with another destination, copies nothing for this face until the source is
    // marked dirty again.
    source->m_dirty[face].clear();
  }
  m_state->boundTextures[0] = kUnknownBinding;
  return Logged(D3D_OK, "UpdateTexture()");
}

// Returns the previous value, as the caller may want to restore it. Only MANAGED textures take a
// new one, limited to the last level: with 4 levels, 9 becomes 3.
uint32_t IDirect3DBaseTexture9::SetLOD(uint32_t lod) {
  uint32_t old = m_lod;
  if (m_pool == D3DPOOL_MANAGED) m_lod = std::min(lod, GetLevelCount() - 1);
  return old;
}

// Reads the size from face 0, which serves cubes as well because all faces have the same level
// sizes.
D3dResult IDirect3DBaseTexture9::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= m_levelCount) return D3DERR_INVALIDCALL;
  *desc = {m_format, D3DRTYPE_SURFACE, m_usage, m_pool, 0, 0, m_levels[level].width,
           m_levels[level].height};
  return D3D_OK;
}

D3dResult IDirect3DBaseTexture9::FaceSurface(uint32_t face, uint32_t level,
                                             IDirect3DSurface9** surface) {
  if (!surface || face >= m_faces || level >= m_levelCount) return D3DERR_INVALIDCALL;
  // Each call makes a new surface object, even for a level that was asked for before.
  auto* s = new IDirect3DSurface9();
  s->m_device = m_device;
  s->m_pool = m_pool;
  s->m_kind = 3;
  s->m_texture = this;
  s->m_face = face;
  s->m_level = level;
  // The surface points at this texture, so it takes a reference to keep it alive. The texture in
  // turn holds one on the device, which covers the m_device pointer copied above.
  AddRef();
  GetLevelDesc(level, &s->m_desc);
  *surface = s;
  return D3D_OK;
}

D3dResult IDirect3DTexture9::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const D3DRECT* rect,
                                      uint32_t flags) {
  // A 2-D texture is treated as face 0 of the shared code, which does all the checking.
  return LockFace(0, level, locked, rect, flags);
}
D3dResult IDirect3DTexture9::UnlockRect(uint32_t level) { return UnlockFace(0, level); }
D3dResult IDirect3DTexture9::AddDirtyRect(const D3DRECT* rect) { return AddDirtyFace(0, rect); }
D3dResult IDirect3DTexture9::GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) {
  return FaceSurface(0, level, surface);
}

D3dResult IDirect3DCubeTexture9::LockRect(uint32_t face, uint32_t level, D3DLOCKED_RECT* locked,
                                          const D3DRECT* rect, uint32_t flags) {
  // The face comes from the caller unchecked; LockFace refuses one outside m_faces.
  return LockFace(face, level, locked, rect, flags);
}
D3dResult IDirect3DCubeTexture9::UnlockRect(uint32_t face, uint32_t level) {
  return UnlockFace(face, level);
}
D3dResult IDirect3DCubeTexture9::AddDirtyRect(uint32_t face, const D3DRECT* rect) {
  return AddDirtyFace(face, rect);
}
D3dResult IDirect3DCubeTexture9::GetCubeMapSurface(uint32_t face, uint32_t level,
                                                   IDirect3DSurface9** surface) {
  return FaceSurface(face, level, surface);
}

D3dResult IDirect3DDevice9::SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) {
  // SYSTEMMEM textures have no GL texture to sample from, so they cannot be set on a stage. Null
  // is allowed and empties the stage.
  if (stage >= D3D_MAX_STAGES || (texture && texture->m_pool == D3DPOOL_SYSTEMMEM))
    return Logged(D3DERR_INVALIDCALL, "SetTexture(%u)", stage);
  // Only records the choice and makes no GL call. No reference is taken, so the entry relies on
  // the texture's destructor to clear it.
  m_state->textures[stage] = texture;
  return Logged(D3D_OK, "SetTexture(%u, %s)", stage,
                !texture ? "null" : texture->m_faces == 6 ? "cube" : "texture");
}
