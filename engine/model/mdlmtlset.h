// Material sets: all materials of one geometry for one key (the set type, the
// six blit textures by identity and the material flags), shared by every model
// of that geometry with that key. A geometry keeps its sets in m_lMtls, oldest
// first; a set whose last model let go waits on the module's free list, to be
// reused or destroyed by the trim once it has been unused for 10 seconds of
// model time. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"

struct HandleRec;
using HGrMaterial = HandleRec*;
using HGrTexture = HandleRec*;
struct MdlEffectTable;
class CModelGeometry;
class CModel;

// Model flags a material set contributes (the model flags word).
enum : uint32_t {
  MODEL_FLAG_EFFECT_PROJECTION = 0x800,  // a projection material effect is active
  MODEL_FLAG_EFFECT_COLOR = 0x1000,      // a material effect takes the model colour
  MODEL_FLAG_RECOLOR = 0x20000000,       // parameter 3 or the opacity changed: recolour
  MODEL_MTLSET_FLAGS = MODEL_FLAG_EFFECT_PROJECTION | MODEL_FLAG_EFFECT_COLOR | MODEL_FLAG_RECOLOR,
};

// Set types besides effect keys (0.., the model's effect ids read as one word).
enum : int32_t {
  MDL_MTLSET_TRANSLUCENT = 1,
  MDL_MTLSET_EFFECT2 = 2,
  MDL_MTLSET_MIPVIEW = -1,
  MDL_MTLSET_FLAT = -2,
};

constexpr int64_t MDL_MTLSET_KEEP_UNITS = 1000000;  // 10 s in model time units

struct MdlMaterialSet {
  TLink<MdlMaterialSet> geomLink;  // in the geometry's m_lMtls
  TLink<MdlMaterialSet> freeLink;  // in the module's free list
  // The key.
  int32_t type = 0;
  HGrTexture blitTexs[6] = {};  // compared by identity, not owned
  uint32_t mtlFlags = 0;
  int32_t projection = 0;  // the projection value the set was made with
  // The model flag bits this set contributes (MODEL_MTLSET_FLAGS).
  uint32_t flags = 0;
  // Per material (layered first, then binary): the material (owned), its
  // range in animatedConsts and the binary effect entry that replaced it.
  uint32_t mtlCount = 0;
  TArray<HGrMaterial> mtls;
  TArray<uint32_t> constFirst, constEnd;
  TArray<const uint8_t*> effectEntries;
  const MdlEffectTable* table = nullptr;  // the effects table used, or none
  // Indices into the geometry's binary-material constants, animated by the
  // material-constant tracks.
  TArray<uint32_t> animatedConsts{64};
  uint32_t refCount = 0;
  int64_t releaseTime = 0;  // material-set clock when refCount last reached 0
};

// The geometry's list of sets (for CModelGeometry::m_lMtls).
using MdlMaterialSetList = TListDeclare<MdlMaterialSet, &MdlMaterialSet::geomLink>;

// The shared set of the key: type, the six blit textures (required), the
// projection value (the skeleton's animated texture-transform count) and the
// model flags word, whose creation bits choose the material flags. The set held
// in *set (if any) is released and its bits cleared from *modelFlags; the new
// set's bits are set.
void MdlMtlSetAcquire(CModelGeometry* geom, int32_t type, const HGrTexture* blitTexs,
                      int32_t projection, MdlMaterialSet** set, uint32_t* modelFlags);
// Drops one reference; at 0 the set joins the free list, stamped with the clock.
void MdlMtlSetRelease(CModelGeometry* geom, MdlMaterialSet* set);
// Advances the material-set clock by elapsed model time units and destroys the
// free sets released at least 10 s ago.
void MdlMtlSetTrim(int64_t units);
// Destroys every free set.
void MdlMtlSetPurge();
// Destroys the geometry's sets when its contents go (every one must be free).
void MdlMtlSetFreeGeometry(CModelGeometry* geom);
// Counts, for tests and the effects-table reload check.
unsigned MdlMtlSetLiveCount();
unsigned MdlMtlSetFreeCount();
int64_t MdlMtlSetClock();

// The model's effect key: its four effect ids read as a little-endian word.
uint32_t ModelEffectKey(const CModel* model);
// Inserts / removes an effect id in a sorted id array (largest first, 0 empty).
// True when the ids changed.
bool MdlEffectIdsAdd(uint8_t ids[4], uint32_t id);
bool MdlEffectIdsRemove(uint8_t ids[4], uint32_t id);

// Binds every submodel of the model's graphics model to its material in the
// opaque set (flag 0x1000 or applied opacity 255) or the translucent set:
// geosets first, then cloth c at submodel geoset count + cloud count + c.
void ModelApplyMaterialSet(CModel* model);
// The submodel of cloth c in the model's graphics model, and its material index.
uint32_t MdlClothSubmodel(const CModelGeometry* geom, uint32_t cloth);
uint32_t MdlClothMaterial(const CModelGeometry* geom, uint32_t cloth);
