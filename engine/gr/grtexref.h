// Texture handle objects. An HGrTexture (tag "grtx") names a small handle
// object that refers to texture data. A read-only texture keeps one shared
// handle object; a changeable one (GR_TEXTURE_ENABLE_MODIFICATION) gives every
// reference its own, so that a change first gives that reference a private
// copy of the data.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/types.h"
#include "engine/gr/grid.h"

struct HandleRec;
using HGrTexture = HandleRec*;

constexpr uint32_t GR_TEXTURE_TAG = MakeTag("grtx");
// The texture data flag that makes a texture changeable.
constexpr uint32_t GR_TEXTURE_ENABLE_MODIFICATION = 0x40;

enum : uint32_t {
  GR_TEXTURE_TYPE_2D = 0,
  GR_TEXTURE_TYPE_CUBE = 2,
};

class CGrTextureRef;

// Texture data: the pixels and their driver id (type DDI_ID_TEXTURE), shared by
// the handle objects that own it (each owner holds one reference). 2-D and cube
// data implement the operations.
class CIGrTextureData : public CGrIdObject {
 public:
  CIGrTextureData() : CGrIdObject(DDI_ID_TEXTURE) {}

  // Owners. A second owner is refused unless the data are changeable, and a
  // second read-only owner always.
  virtual void RegisterOwner(CGrTextureRef* owner, bool readOnly) = 0;
  virtual void UnregisterOwner(CGrTextureRef* owner) = 0;
  // A private copy with the given flags, holding one reference for the caller.
  virtual CIGrTextureData* Clone(uint32_t flags) = 0;
  // Finishes a pending file load and pending modifications.
  virtual void Prepare() = 0;
  virtual uint32_t GetFlags() const = 0;
  virtual uint32_t GetType() const = 0;
  virtual bool IsReady() const = 0;
  virtual bool HasSingleOwner() const = 0;

  // Its file-cache entry when made from a file (grtexfilecache.h).
  struct CGrTextureFileEntry* m_file = nullptr;
};

// The handle object: the data (one reference), two caller words and an
// optional procedure that runs when the object goes (texture sheets free their
// rectangle with it).
class CGrTextureRef final : public CHandleObject {
 public:
  using ReleaseProc = void (*)(void* context);

  explicit CGrTextureRef(CIGrTextureData* data, bool readOnly);
  ~CGrTextureRef() override;

  CIGrTextureData* Data() const { return m_data; }
  uintptr_t UserWord(int i) const { return m_user[i]; }
  void SetReleaseProc(ReleaseProc proc, void* context) {
    m_releaseProc = proc;
    m_releaseContext = context;
  }

 private:
  friend void GrTextureRefMakePrivate(CGrTextureRef* ref);
  friend void GrTextureRefSetUser(CGrTextureRef* ref, uintptr_t word0, uintptr_t word1);

  CIGrTextureData* m_data;
  uintptr_t m_user[2] = {0, 0};
  ReleaseProc m_releaseProc = nullptr;
  void* m_releaseContext = nullptr;
};

// A second handle: on a read-only texture to the same handle object, on a
// changeable one to a new handle object on the same data.
HGrTexture GrTextureCreateReference(HGrTexture texture);
// A new handle object on the data, registered as an owner.
CGrTextureRef* GrTextureRefCreate(CIGrTextureData* data, bool readOnly);
// A new handle ("HGrTexture", tag "grtx") on the handle object; takes a reference.
HGrTexture GrTextureRefCreateHandle(CGrTextureRef* ref);
// The handle's object; a handle that does not resolve asserts "texturePtr".
CGrTextureRef* GrTextureRefFromHandle(HGrTexture texture);
void GrTextureRefPrepare(CGrTextureRef* ref);
uint32_t GrTextureRefGetId(const CGrTextureRef* ref);
uint32_t GrTextureRefGetType(const CGrTextureRef* ref);
bool GrTextureRefIsReady(const CGrTextureRef* ref);
// Before a change of a changeable texture: when other handle objects share the
// data, this one gets a private copy and the copy count rises by one.
void GrTextureRefMakePrivate(CGrTextureRef* ref);
void GrTextureRefSetUser(CGrTextureRef* ref, uintptr_t word0, uintptr_t word1);
// The number of private copies made so far: the only event that replaces the
// data (and so the driver id) behind a handle object, which materials and
// collages compare.
uint32_t GrTextureGetCopyCount();
