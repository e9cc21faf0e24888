// Material sets: acquire, release, the free list with its trim and purge, the
// effect ids of a model and the binding of submodels to a set.
#include "engine/model/mdlmtlset.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/gr/grmodel.h"
#include "engine/model/amet/amet.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdltexdefaults.h"

namespace {

// Module state, interactive thread only. The clock counts model time units
// (10 microseconds) in 64 bits: it does not wrap in the life of a process.
struct MtlSetState {
  // Holds the sets without references in the order they were released, so the head has been idle
  // longest.
  TListDeclare<MdlMaterialSet, &MdlMaterialSet::freeLink> free;
  int64_t clock = 0;
  unsigned live = 0;
};

MtlSetState& State() {
  // Allocated once and never deleted, so the state stays usable while other statics are destroyed
  // at exit.
  static MtlSetState* state = new MtlSetState;
  return *state;
}

// Needs a set without references. It closes each material handle the set owns and takes the set
// off both its geometry's list and the free list, so neither keeps a dangling link.
void Destroy(MdlMaterialSet* set) {
  ASSERTMSG(!set->refCount, "!refCount");
  for (HGrMaterial& m : set->mtls) HandleCloseSafe(m);
  set->geomLink.Unlink();
  set->freeLink.Unlink();
  ASSERT(State().live);
  --State().live;
  delete set;
}

bool KeyEquals(const MdlMaterialSet* set, int32_t type, const HGrTexture* blitTexs,
               uint32_t mtlFlags) {
  if (set->type != type || set->mtlFlags != mtlFlags) return false;
  for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
    if (set->blitTexs[i] != blitTexs[i]) return false;
  return true;
}

// Replaces the set held in *slot by set, moving the contributed bits.
void Store(CModelGeometry* geom, MdlMaterialSet* set, MdlMaterialSet** slot, uint32_t* modelFlags) {
  // The new set already has its reference counted here. If the slot holds the same set, the count
  // goes from 1 to 2 and back to 1, and the set never touches the free list. Bits that both sets
  // contribute are cleared first and then set again.
  if (*slot) {
    *modelFlags &= ~(*slot)->flags;
    MdlMtlSetRelease(geom, *slot);
  }
  *modelFlags |= set->flags;
  *slot = set;
}

const MdlEffectTable* TableOf(const CModelGeometry* geom) {
  return MdlEffectGetTable((geom->m_geometryFlags & 0x40) ? 1 : 0);
}

// The key's layered effect record flags (0 without one).
uint32_t KeyRecordFlags(const MdlEffectTable* table, uint32_t key) {
  HGrTexture textures[16];
  uint32_t ops[16], flags[16], count = 16, setFlags = 0;
  int32_t texArray[16], values[16];
  const uint8_t* record = nullptr;
  if (!MdlEffectApplyLayers(table, key, textures, ops, flags, texArray, values, &count, 0,
                            &setFlags, &record))
    return 0;
  return MdlEffectRecordFlags(record);
}

// Layered materials take the first slots and binary ones follow, so geosets and cloths can address
// both kinds with one index. Type selects the builder call, and a value outside the four named
// types is itself passed on as the effect key.
void Fill(CModelGeometry* geom, MdlMaterialSet* set) {
  const MdlMaterials& materials = geom->m_materials;
  const uint32_t layered = materials.layered.Count(), binary = materials.binary.Count();
  const uint32_t constCount = materials.consts.Count();
  TArray<const wchar*> names;
  MdlTexSource source = MdlTexSourceOf(geom, set->blitTexs, &names);
  if (set->type == MDL_MTLSET_MIPVIEW) {
    MdlTexLoadMipTextures(geom);
    source.mipTexs = geom->m_mipTexs.data();
  }
  CMdlMtlBuilder builder(materials, source);
  const int32_t type = set->type;
  // Key 0, a set without effects, counts as an effect key too, which is why later tests also ask
  // for a nonzero type.
  const bool effectKey = type != MDL_MTLSET_TRANSLUCENT && type != MDL_MTLSET_EFFECT2 &&
                         type != MDL_MTLSET_MIPVIEW && type != MDL_MTLSET_FLAT;
  const MdlEffectTable* table = TableOf(geom);
  if ((effectKey && type) || type == MDL_MTLSET_TRANSLUCENT) set->table = table->valid ? table : nullptr;
  uint32_t setFlags = 0;
  for (uint32_t i = 0; i < layered; ++i) {
    ASSERTMSG(materials.layered[i].shaderCount < MDLEXP_MAX_MTL_SHADERS,
              "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
    HGrMaterial m;
    switch (type) {
      case MDL_MTLSET_TRANSLUCENT:
        m = builder.Translucent(i, set->projection, set->mtlFlags, table, &setFlags);
        break;
      case MDL_MTLSET_EFFECT2:
        m = builder.Effect2(i, set->mtlFlags);
        break;
      case MDL_MTLSET_MIPVIEW:
        m = builder.MipLayered(i);
        break;
      case MDL_MTLSET_FLAT:
        // Each slot needs its own handle to the shared default, because Destroy closes every slot.
        m = HandleDuplicate(MdlMtlGetDefault(MDL_MTL_FLAT));
        break;
      default:
        m = builder.Layered(i, uint32_t(type), set->projection, set->mtlFlags, table, &setFlags);
        break;
    }
    ASSERTMSG(m, "newMtls->mtls[i]");
    set->mtls[i] = m;
  }
  for (uint32_t b = 0; b < binary; ++b) {
    // With 3 layered materials, binary material 0 goes to slot 3.
    const uint32_t i = layered + b;
    const uint8_t* entry = nullptr;
    HGrMaterial m;
    switch (type) {
      case MDL_MTLSET_TRANSLUCENT:
        m = builder.Binary(b, set->mtlFlags, 1, table, &entry);
        break;
      case MDL_MTLSET_EFFECT2:
        m = builder.Binary(b, set->mtlFlags, 2, table, &entry);
        break;
      case MDL_MTLSET_MIPVIEW:
        m = builder.MipBinary(b);
        break;
      case MDL_MTLSET_FLAT:
        m = HandleDuplicate(MdlMtlGetDefault(MDL_MTL_FLAT));
        break;
      default:
        m = builder.Binary(b, set->mtlFlags, uint32_t(type), table, &entry);
        break;
    }
    ASSERTMSG(m, "material");
    set->mtls[i] = m;
    set->effectEntries[i] = entry;
    // The animated constants of the material.
    const MdlBinaryMtl& d = materials.binary[b];
    // constFirst and constEnd bound this material's half-open run in the one shared animatedConsts
    // array. A material that adds nothing gets two equal bounds.
    set->constFirst[i] = set->animatedConsts.Count();
    if (effectKey || type == MDL_MTLSET_TRANSLUCENT) {
      if (entry) {
        MdlEffectEntryInfo info;
        MdlEffectGetEntry(entry, &info);
        for (uint32_t c = 0; c < info.constCount; ++c) {
          const char* name;
          uint32_t kind, value;
          MdlEffectGetEntryConst(set->table, entry, c, &name, &kind, &value);
          if (kind != MDL_EFFECT_CONST_ANIMATED) continue;
          // The entry's value counts from the material's first constant: value 2 with constFirst 5
          // gives index 7.
          uint32_t index = value + d.constFirst;
          // A sum smaller than value means the 32-bit addition wrapped. A wrapped or out-of-range
          // index is dropped for a translucent set and replaced by 0 for a keyed one.
          if (index < value || index >= constCount) {
            if (type == MDL_MTLSET_TRANSLUCENT) continue;
            index = 0;
          }
          set->animatedConsts.Add(index);
        }
      } else if (effectKey) {
        // Without an effect entry the material's whole range counts as animated, cut off at the
        // constants present: a range from 4 to 9 with 6 constants adds 4 and 5.
        for (uint32_t c = d.constFirst; c < d.constEnd && c < constCount; ++c)
          set->animatedConsts.Add(c);
      }
    } else if (type == MDL_MTLSET_MIPVIEW) {
      for (uint32_t c = d.constFirst; c < d.constEnd && c < constCount; ++c)
        set->animatedConsts.Add(c);
    }
    set->constEnd[i] = set->animatedConsts.Count();
  }
  set->flags = setFlags & (MODEL_FLAG_EFFECT_COLOR | MODEL_FLAG_EFFECT_PROJECTION);
  // Binary() has no setFlags argument, so for binary materials the colour bit is taken from the
  // record of the key.
  if (effectKey && type && binary && (KeyRecordFlags(table, uint32_t(type)) & MDL_EFFECT_TAKES_COLOR))
    set->flags |= MODEL_FLAG_EFFECT_COLOR;
  if (type == MDL_MTLSET_TRANSLUCENT) set->flags |= MODEL_FLAG_RECOLOR;
}

}  // namespace

// Finds a set of this geometry with the same key or builds one, and leaves one counted reference
// in *slot. The set held there before is released, and modelFlags trades the old set's bits for
// the new one's.
void MdlMtlSetAcquire(CModelGeometry* geom, int32_t type, const HGrTexture* blitTexs,
                      int32_t projection, MdlMaterialSet** slot, uint32_t* modelFlags) {
  // 1.
  ASSERTMSG(blitTexs, "blitTexs");
  if (!MdlTexIsInitialized()) MdlTexInitialize();
  // 2.
  const uint32_t flags = *modelFlags;
  // The result is 2 only if the model lacks the no-wait flag and textures are not forced ready;
  // either condition gives 0.
  uint32_t mtlFlags = (flags & MODEL_CREATE_NO_TEXTURE_WAIT) || ModelGetTexturesForcedReady() ? 0 : 2;
  if (flags & MODEL_CREATE_IMPOSTOR_FLAG) mtlFlags |= 0x1000;
  if (flags & MODEL_CREATE_TEXTURE_OPTION1) mtlFlags |= 0x100;
  if (flags & MODEL_CREATE_TEXTURE_OPTION2) mtlFlags |= 0x800;
  // 3.
  for (MdlMaterialSet* set = geom->m_lMtls.Head(); set; set = geom->m_lMtls.Next(set)) {
    if (!KeyEquals(set, type, blitTexs, mtlFlags)) continue;
    // An unreferenced set is still on the free list and must leave it before reuse, or a later
    // trim would destroy it while a model holds it.
    if (!set->refCount) set->freeLink.Unlink();
    ++set->refCount;
    Store(geom, set, slot, modelFlags);
    return;
  }
  // 4.
  MdlMaterialSet* set = new MdlMaterialSet;
  ++State().live;
  set->type = type;
  memcpy(set->blitTexs, blitTexs, sizeof(set->blitTexs));
  set->mtlFlags = mtlFlags;
  set->projection = projection;
  set->mtlCount = geom->m_materials.layered.Count() + geom->m_materials.binary.Count();
  set->mtls.SetCount(set->mtlCount);
  set->constFirst.SetCount(set->mtlCount);
  set->constEnd.SetCount(set->mtlCount);
  set->effectEntries.SetCount(set->mtlCount);
  for (uint32_t i = 0; i < set->mtlCount; ++i) {
    set->mtls[i] = nullptr;
    set->constFirst[i] = set->constEnd[i] = 0;
    set->effectEntries[i] = nullptr;
  }
  // 5.
  Fill(geom, set);
  // 6.
  set->refCount = 1;
  // The set is linked only once it is filled, so a search of the list never meets a half-built
  // one.
  geom->m_lMtls.InsertTail(set);
  Store(geom, set, slot, modelFlags);
}

// Drops one reference. At zero the set is stamped and queued on the free list but stays in the
// geometry's list, so an acquire with the same key can revive it until a trim or purge destroys
// it.
void MdlMtlSetRelease(CModelGeometry* geom, MdlMaterialSet* set) {
  ASSERTMSG(set->refCount, "mtl->refCount");
  --set->refCount;
  ASSERTMSG(set->geomLink.IsLinked(), "m_lMtls.IsLinked(mtl)");
  geom->m_lMtls.Unlink(set);
  geom->m_lMtls.InsertTail(set);
  if (set->refCount) return;
  set->releaseTime = State().clock;
  State().free.InsertTail(set);
}

// Advances the clock and destroys the sets that have been idle for at least MDL_MTLSET_KEEP_UNITS.
// A call with 100000 units moves the clock by one second.
void MdlMtlSetTrim(int64_t units) {
  MtlSetState& s = State();
  s.clock += units;
  // Release times taken before a restart at 0 can't be compared with the new clock, so all idle
  // sets go at once.
  if (s.clock < 0) {
    s.clock = 0;
    MdlMtlSetPurge();
    return;
  }
  while (MdlMaterialSet* set = s.free.Head()) {
    // Later entries were released later, so the first set that is still too young ends the search.
    if (s.clock - set->releaseTime < MDL_MTLSET_KEEP_UNITS) break;
    Destroy(set);
  }
}

// Sets in use are not on the free list and survive; idle ones go whatever their age.
void MdlMtlSetPurge() {
  while (MdlMaterialSet* set = State().free.Head()) Destroy(set);
}

// Each model must have released its sets of this geometry first, since Destroy asserts a zero
// count. The loop ends because Destroy unlinks the head.
void MdlMtlSetFreeGeometry(CModelGeometry* geom) {
  while (MdlMaterialSet* set = geom->m_lMtls.Head()) Destroy(set);
}

// Counts sets in use and idle ones alike.
unsigned MdlMtlSetLiveCount() { return State().live; }
unsigned MdlMtlSetFreeCount() { return State().free.Count(); }
int64_t MdlMtlSetClock() { return State().clock; }

// ------------------------------------------------------------------ effect ids

uint32_t ModelEffectKey(const CModel* model) {
  const uint8_t* ids = model->m_effectIds;
  // Ids {5, 3, 0, 0} give 0x305. As the ids are kept sorted, the order in which effects were added
  // doesn't change the key.
  return uint32_t(ids[0]) | uint32_t(ids[1]) << 8 | uint32_t(ids[2]) << 16 | uint32_t(ids[3]) << 24;
}

// Keeps the ids in descending order without duplicates, zeros last. Adding 6 to {9, 4, 0, 0} gives
// {9, 6, 4, 0}. In a full array the lowest id falls out: {9, 7, 5, 3} becomes {9, 7, 6, 5}. An id
// of 0, one already present, or one below four higher ids changes nothing and returns false.
bool MdlEffectIdsAdd(uint8_t ids[4], uint32_t id) {
  ASSERT(id <= 255);
  unsigned slot = 0;
  while (slot < 4 && ids[slot] > id) ++slot;
  if (slot == 4 || ids[slot] == id) return false;
  for (unsigned i = 3; i > slot; --i) ids[i] = ids[i - 1];
  ids[slot] = uint8_t(id);
  return true;
}

bool MdlEffectIdsRemove(uint8_t ids[4], uint32_t id) {
  ASSERT(id <= 255);
  // Zero marks an empty slot, so it can't be removed as an id.
  if (!id) return false;
  unsigned slot = 0;
  while (slot < 4 && ids[slot] != id) ++slot;
  if (slot == 4) return false;
  // Closing the gap keeps the order and leaves the zeros at the end: {9, 6, 4, 0} without 6
  // becomes {9, 4, 0, 0}.
  for (unsigned i = slot; i < 3; ++i) ids[i] = ids[i + 1];
  ids[3] = 0;
  return true;
}

// ------------------------------------------------------------------ binding

uint32_t MdlClothSubmodel(const CModelGeometry* geom, uint32_t cloth) {
  // Submodels run geosets, then clouds, then cloths: with 4 geosets and 2 clouds, cloth 1 is
  // submodel 7.
  return uint32_t(geom->m_geosets.size()) + geom->m_cloudCount + cloth;
}

uint32_t MdlClothMaterial(const CModelGeometry* geom, uint32_t cloth) {
  const MdlSpan& span = geom->m_cloths[cloth];
  uint32_t material;
  // The span's offset is in bytes, so the word is copied out rather than read through a pointer
  // that might be misaligned.
  memcpy(&material,
         reinterpret_cast<const uint8_t*>(geom->m_clothWords.data()) + span.offset +
             MDL_CLOTH_OFS_MATERIAL,
         sizeof(material));
  return material;
}

void ModelApplyMaterialSet(CModel* model) {
  if (!model->m_grModel) return;
  // A model with the effect colour bit keeps the opaque set even while faded; otherwise an applied
  // opacity below 255 selects the translucent one.
  const MdlMaterialSet* set = (model->m_flags & MODEL_FLAG_EFFECT_COLOR) || model->m_appliedOpacity == 255
                                  ? model->m_opaqueMtls
                                  : model->m_translucentMtls;
  if (!set) return;
  const CModelGeometry* geom = model->m_geom;
  for (uint32_t i = 0; i < geom->m_geosets.size(); ++i) {
    const uint32_t m = geom->m_geosets[i].material;
    ASSERTMSG(m < set->mtlCount, "mtls[mtlIndex]");
    GrModelSetSubmodelMaterial(model->m_grModel, i, set->mtls[m]);
  }
  // Cloud submodels lie between the geosets and the cloths and get no material here.
  for (uint32_t c = 0; c < geom->m_cloths.size(); ++c) {
    const uint32_t m = MdlClothMaterial(geom, c);
    ASSERTMSG(m < set->mtlCount, "mtls[mtlIndex]");
    GrModelSetSubmodelMaterial(model->m_grModel, MdlClothSubmodel(geom, c), set->mtls[m]);
  }
}
