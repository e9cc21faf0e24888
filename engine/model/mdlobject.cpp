// The model object, its handle, the shared data cache with its unused list,
// creation and destruction, and the simple accessors.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdldebug.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdltexdefaults.h"

namespace {

constexpr uint32_t kUnusedKeepMs = 1000;

// The cache of (kind, name), the unused list (oldest first), the live-model
// counter and the keep switch. Interactive thread only.
struct ModelDataState {
  // Both containers link through members inside CModelData and do not own the objects. An object
  // must therefore be unlinked from both before its memory goes.
  THash<CModelData> cache{MemberOffsetIn<CModelData>(&CModelData::m_cacheLink)};
  TList<CModelData> unused{MemberOffsetIn<CModelData>(&CModelData::m_unusedLink)};
  unsigned liveModels = 0;
  uint32_t keepUnused = 0;
};

// Built on first use and never deleted, so destructors that run at program exit can still reach
// it.
ModelDataState& State() {
  static ModelDataState* state = new ModelDataState;
  return *state;
}

// File-id names have no letters and compare without case, as the cache always
// did; plain paths are OS paths and compare exactly.
bool SameName(const wchar* a, const wchar* b) {
  if (FileIdFromPath(a) || FileIdFromPath(b)) return !StrCmpI(a, b);
  return !StrCmp(a, b);
}

}  // namespace

// ------------------------------------------------------------------ data objects

CModelData::CModelData(uint32_t kind, const wchar* name) : m_kind(kind) {
  // The extra element is the terminator, so the stored copy can be handed out as a plain string.
  unsigned length = StrLen(name);
  m_name.SetCount(length + 1);
  memcpy(m_name.Data(), name, (length + 1) * sizeof(wchar));
  HashLinkInit(&m_cacheLink);
}

// The derived destructors have already run Clear, which frees m_block and nulls it, so the block
// is not freed twice here.
CModelData::~CModelData() {
  ASSERTMSG(!m_instanceCount, "!m_instanceCount");
  m_cacheLink.Unlink();
  m_unusedLink.Unlink();
  MemFree(m_block);
}

CModelSkeleton::CModelSkeleton(const wchar* name) : CModelData(MODEL_DATA_SKELETON, name) {
  // The default bounds are in place before any load, so a model whose file is missing still
  // reports a usable cylinder.
  for (MdlCylinder& c : m_cylinders) c = {MODEL_DEFAULT_CYLINDER_RADIUS, MODEL_DEFAULT_CYLINDER_TOP, 0};
}

CModelSkeleton::~CModelSkeleton() { Clear(); }

// Returns the skeleton to its state after construction; the name, cache link and instance count
// stay. Lineage and parent skeletons each hold an instance from this one. They are released, not
// destroyed, so they may join the unused list while this skeleton is itself being destroyed.
void CModelSkeleton::Clear() {
  for (CModelSkeleton* lineage : m_lineage)
    if (lineage) ModelDataReleaseInstance(lineage, false);
  m_lineage.clear();
  if (m_parent) ModelDataReleaseInstance(m_parent, false);
  m_parent = nullptr;
  MemFree(m_block);
  m_block = nullptr;
  m_blockBytes = 0;
  m_skeletonFlags = m_fileFlags = 0;
  m_modelSignature = m_visSignature = m_classFlags = 0;
  for (MdlCylinder& c : m_cylinders) c = {MODEL_DEFAULT_CYLINDER_RADIUS, MODEL_DEFAULT_CYLINDER_TOP, 0};
  m_linkId = 0;
  m_scale = 1.0f;
  m_impostorDistance = 0;
  m_finalPops = 0;
  m_boneWord = 0;
  m_secondaryWord = 0;
  m_words.clear();
  m_sequences.clear();
  m_events.clear();
  m_soundSequences.clear();
  m_soundBodies.clear();
  m_keyTable.clear();
  m_bones.clear();
  m_visTracks.clear();
  m_secondaries.clear();
  m_colourTracks.clear();
  m_cloudScales.clear();
  m_scalarTracks.clear();
  m_byteTracks.clear();
  m_vectorTracks.clear();
  m_deformers.clear();
  m_attachments.clear();
  m_actionPoints.clear();
  m_soundNames.Clear();
  m_lineageNames.Clear();
  m_attachmentNames.Clear();
}

CModelGeometry::CModelGeometry(const wchar* name) : CModelData(MODEL_DATA_GEOMETRY, name) {}

CModelGeometry::~CModelGeometry() { Clear(); }

void CModelGeometry::Clear() {
  // Every set must be free by now, so a model has to release its material sets before it releases
  // its geometry instance.
  MdlMtlSetFreeGeometry(this);
  MdlTexFreeGeometry(this);
  MdlDebugFreeGeometry(this);
  for (HandleRec* geoset : m_collision) HandleCloseSafe(geoset);
  m_collision.clear();
  for (HandleRec* geoset : m_grGeosets) HandleCloseSafe(geoset);
  m_grGeosets.clear();
  MemFree(m_block);
  m_block = nullptr;
  m_blockBytes = 0;
  m_geometryFlags = 0;
  m_modelSignature = m_visSignature = m_classFlags = 0;
  m_groupCount = 0;
  m_worldSlotCount = 0;
  m_words.clear();
  m_bytes.clear();
  m_lights.clear();
  m_lightAnims.clear();
  m_materials.Clear();
  m_bound = false;
  m_clothWords.clear();
  m_cloths.clear();
  m_lightnings.clear();
  m_lightningSources.clear();
  m_lightningTargets.clear();
  m_geosets.clear();
  m_streakCount = 0;
  m_streaks.clear();
  m_streakEmitters.clear();
  m_visLists.clear();
  m_cloudCount = 0;
  m_clouds.clear();
  m_cloudEmitters.clear();
  m_emitterCloud.clear();
  m_emitterIndex.clear();
  m_obstacles.clear();
  m_obstacleTypes.clear();
  m_textureNames.Clear();
  m_materialNames.Clear();
}

// Computes one past the highest world slot that any part of the geometry refers to, so an array of
// that size covers every index. Geosets using slots 0 to 4 give 5; a geometry that refers to none
// gives 0.
void MdlGeometryUpdateWorldSlotCount(CModelGeometry* geom) {
  uint32_t top = 0;
  auto see = [&top](uint32_t index) { top = std::max(top, index + 1); };
  // A word with the top bit set means the slot just after the groups. With 3 groups, 0x80000000
  // maps to slot 3 and raises the count to at least 4.
  auto group = [&](uint32_t word) { see(int32_t(word) < 0 ? geom->m_groupCount : word); };
  for (const MdlGeoset& g : geom->m_geosets)
    for (uint32_t t : g.transforms) see(t);
  for (const auto& c : geom->m_clouds) group(c[1]);
  for (const auto& s : geom->m_streaks) group(s[2]);
  if (!geom->m_lightnings.empty()) see(geom->m_groupCount);
  for (const MdlSpan& span : geom->m_cloths) {
    // The span offset counts bytes, hence the cast before the addition. The record has a fixed
    // head, then n0 four-byte entries that are skipped, then n1 slot ids; with n0 = 2 the ids
    // start 8 bytes after the head. The memcpy reads do not depend on alignment.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(geom->m_clothWords.data()) + span.offset;
    uint32_t n0, n1;
    memcpy(&n0, p + MDL_CLOTH_OFS_N0, 4);
    memcpy(&n1, p + MDL_CLOTH_OFS_N1, 4);
    const uint8_t* ids = p + MDL_CLOTH_HEAD_BYTES + 4 * size_t(n0);
    for (uint32_t i = 0; i < n1; ++i) {
      uint32_t id;
      memcpy(&id, ids + 4 * size_t(i), 4);
      see(id);
    }
  }
  geom->m_worldSlotCount = top;
}

// The hash ignores case for every name, so plain paths that differ only in case share a hash and
// SameName tells them apart. The kind must match too, as the skeleton and the geometry of one file
// are cached under the same name.
CModelData* ModelDataFind(uint32_t kind, const wchar* name) {
  ModelDataState& s = State();
  for (CModelData* data = s.cache.FindFirst(StrHashI(name)); data; data = s.cache.FindNext(data))
    if (data->m_kind == kind && SameName(data->Name(), name)) return data;
  return nullptr;
}

// Adds without looking for an existing entry, so a caller must try ModelDataFind first. The new
// object has no instances and is not on the unused list; the expiry sweep cannot reach it until an
// instance has been taken and released.
CModelData* ModelDataCreate(uint32_t kind, const wchar* name) {
  CModelData* data = kind == MODEL_DATA_SKELETON ? static_cast<CModelData*>(new CModelSkeleton(name))
                                                 : new CModelGeometry(name);
  ASSERTMSG(!data->m_instanceCount, "!m_instanceCount");
  State().cache.Add(data, StrHashI(name));
  return data;
}

// Taking an instance also rescues the object from the unused list; without the unlink the sweep
// could destroy data that is in use.
void ModelDataAddInstance(CModelData* data) {
  data->m_unusedLink.Unlink();
  ++data->m_instanceCount;
}

// Only the release that brings the count to 0 does more than decrement. The object is then
// destroyed at once, or put on the unused list where a later create can still find it through the
// cache.
void ModelDataReleaseInstance(CModelData* data, bool destroyNow) {
  ASSERT(data->m_instanceCount);
  if (--data->m_instanceCount) return;
  if (destroyNow) {
    ModelDataDestroy(data);
    return;
  }
  ASSERTMSG(!data->m_unusedLink.IsLinked(), "!s_unused.IsLinked(this)");
  // Each object goes to the tail with the same keep time added, which keeps the list sorted by
  // expiry.
  State().unused.InsertTail(data);
  data->m_expiry = TimeGetMs() + kUnusedKeepMs;
}

void ModelDataDestroy(CModelData* data) {
  // A composite copy is not in the cache; unlinking an unlinked node is a no-op.
  data->m_cacheLink.Unlink();
  data->m_unusedLink.Unlink();
  delete data;
}

void ModelDataDestroyUnused() {
  // Destroying a skeleton may release its lineage into the list: loop until empty.
  while (CModelData* data = State().unused.Head()) ModelDataDestroy(data);
}

unsigned ModelDataCacheCount() { return State().cache.Count(); }
unsigned ModelDataUnusedCount() { return State().unused.Count(); }

// Stops at the first object still within its time, since those behind it expire no earlier. The
// comparison is strict: an object released at 5000 ms has expiry 6000, stays at 6000 and goes at
// 6001. Lineage released by a destroyed skeleton joins the tail with a fresh expiry and waits its
// turn.
void ModelExpireUnusedData() {
  const uint32_t now = TimeGetMs();
  ModelDataState& s = State();
  while (CModelData* data = s.unused.Head()) {
    if (TimeDiff(now, data->m_expiry) <= 0) break;
    ModelDataDestroy(data);
  }
}

void ModelSetKeepUnusedData(uint32_t keep) { State().keepUnused = keep; }
uint32_t ModelGetKeepUnusedData() { return State().keepUnused; }
unsigned ModelGetLiveCount() { return State().liveModels; }

// Preloads go first, so that data they let go of is already on the unused list when that list is
// emptied.
void ModelShutdown() {
  ModelDestroyPreloads();
  ModelDataDestroyUnused();
  MdlTexShutdown();
}

// ------------------------------------------------------------------ the model object

namespace {

// Sets up a new model from its shared data, before textures and build. It takes one instance of
// the geometry and one of the skeleton, which the destructor gives back, and counts the model as
// live.
void Construct(CModel* m, CModelSkeleton* skel, CModelGeometry* geom, uint32_t flags,
               const float* position) {
  // 1.
  memcpy(m->m_position, position, sizeof(m->m_position));
  m->m_flags = flags | MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ORIENTED;
  // 2.
  ASSERTMSG(!m->m_geom, "!m_geom");
  ++State().liveModels;
  ModelDataAddInstance(geom);
  m->m_geom = geom;
  ModelDataAddInstance(skel);
  m->m_skel = skel;
  // 3.
  m->m_actionPoints.clear();
  // One state per action point of the skeleton, each with its default values.
  m->m_actionPoints.resize(skel->m_actionPoints.size());
  // 4.
  if (!skel->m_sequences.empty()) {
    const MdlSequence* first = &skel->m_sequences[0];
    // The main track keeps a pointer into the skeleton's sequence array. The instance taken above
    // keeps the skeleton alive, but the array must not be refilled while a model points into it.
    m->m_main = {0, first->start, first};
  }
  // 5.
  if ((flags & MODEL_CREATE_NO_IMPOSTOR) || !(skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) {
    m->m_impostorDistance = INFINITY;
  } else {
    m->m_impostor = ModelImpostorCreate(geom, skel, m->m_position, m->m_forward, m->m_up, 8,
                                        flags & MODEL_CREATE_IMPOSTOR_FLAG);
    // No entry (the impostor system is off): the model draws itself at any
    // distance, as with the no-impostor flag.
    if (m->m_impostor) m->m_flags |= MODEL_FLAG_IMPOSTOR;
    // Stored squared: 100 in the file becomes 10000. It is stored even without an entry, where the
    // clear flag is what keeps the impostor off.
    m->m_impostorDistance = skel->m_impostorDistance * skel->m_impostorDistance;
  }
  // 6.
  m->m_params[3][0] = 0.4f;
  m->m_params[3][1] = 0.4f;
  m->m_params[3][2] = 0.5f;
  m->m_params[3][3] = 1.0f;
}

}  // namespace

// The order matters: material sets are released while m_geom is still held, and the shared data
// goes before the live count is tested.
CModel::~CModel() {
  if (m_attachmentDepth) MdlEffectsAttachedModelGone();
  // 1. Material sets, lights, blit textures and sounds.
  if (m_opaqueMtls) MdlMtlSetRelease(m_geom, m_opaqueMtls);
  if (m_translucentMtls) MdlMtlSetRelease(m_geom, m_translucentMtls);
  m_opaqueMtls = m_translucentMtls = nullptr;
  for (HandleRec* light : m_lights) HandleCloseSafe(light);
  m_lights.clear();
  for (HGrTexture& texture : m_blitTextures) {
    HandleCloseSafe(texture);
    texture = nullptr;
  }
  for (HandleRec* sound : m_eventSounds) HandleCloseSafe(sound);
  for (HandleRec* sound : m_ambientSounds) HandleCloseSafe(sound);
  // 2. Children linked at action points.
  for (MdlActionPointState& state : m_actionPoints) {
    for (CModel* child : state.children) {
      // The flag is cleared first because Release may destroy the child when the link held its
      // last reference.
      child->m_flags &= ~uint32_t(MODEL_FLAG_LINKED);
      child->Release();
    }
  }
  m_actionPoints.clear();
  // 3. The drawables and the impostor entry.
  HandleCloseSafe(m_grModel);
  m_grModel = nullptr;
  HandleCloseSafe(m_grEffectModel);
  m_grEffectModel = nullptr;
  ModelFreeParts(this);
  ModelImpostorRelease(m_impostor);
  m_impostor = 0;
  // 4. The shared data.
  if (m_geom) ModelDataReleaseInstance(m_geom, false);
  if (m_skel) ModelDataReleaseInstance(m_skel, false);
  m_geom = nullptr;
  m_skel = nullptr;
  // 5. The last model, without the keep switch, takes the unused data along.
  ModelDataState& s = State();
  ASSERT(s.liveModels);
  // Tested after both releases above, so this model's own skeleton and geometry are on the unused
  // list and go too, unless another holder still has an instance.
  if (!--s.liveModels && !s.keepUnused) {
    ModelDataDestroyUnused();
    MdlTexShutdown();
  }
  // 6.
  m_eventSounds.clear();
  m_soundParams.clear();
  m_ambientSounds.clear();
  m_deformers.clear();
  ASSERTMSG(!RefCount(), "!m_refCount");
}

CModel* ModelFromHandle(HModel model) {
  CModel* object = HandleGet<CModel>(model, MODEL_HANDLE_KEY);
  ASSERTMSG(object, "iModel");
  return object;
}

// The load yields the geometry, the skeleton and possibly an open file. The file stays open until
// the model has been created and is closed afterwards.
HModel ModelCreate(const wchar* fileName, const float* position, uint32_t flags,
                   const HGrTexture* blitTextures) {
  ASSERTMSG(fileName, "fileName");
  CModelGeometry* geom = nullptr;
  CModelSkeleton* skel = nullptr;
  HandleRec* file = nullptr;
  ModelLoadData(fileName, &geom, &skel, &file);
  HModel model = ModelCreateFromData(skel, geom, position, flags, blitTextures);
  HandleCloseSafe(file);
  return model;
}

// The textures are duplicated before ModelBuild runs, so the build can already use them; null
// entries leave their slot empty. The caller keeps its own handles and must close them itself. The
// returned handle keeps the model alive until it is closed.
HModel ModelCreateFromData(CModelSkeleton* skel, CModelGeometry* geom, const float* position,
                           uint32_t flags, const HGrTexture* blitTextures) {
  CModel* model = new CModel;
  Construct(model, skel, geom, flags, position);
  if (blitTextures)
    for (unsigned i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
      if (blitTextures[i]) model->m_blitTextures[i] = HandleDuplicate(blitTextures[i]);
  ModelBuild(model);
  return HandleCreate(model, "HModel", MODEL_HANDLE_KEY, nullptr, nullptr);
}

HModel ModelCreateBasic(const wchar* fileName, const float* position) {
  return ModelCreate(fileName, position, 0, nullptr);
}

// ------------------------------------------------------------------ accessors

uint32_t ModelIsLoaded(HModel model) { return (ModelFromHandle(model)->m_flags & MODEL_FLAG_BUILT) ? 1 : 0; }

uint32_t ModelIsPosed(HModel model) { return (ModelFromHandle(model)->m_flags & MODEL_FLAG_POSED) ? 1 : 0; }

void ModelGetFileName(HModel model, unsigned count, wchar* filename) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(filename, "filename");
  // A count of 0 leaves no room even for a terminator, so nothing is written.
  if (count) StrCopy(filename, m->m_skel->Name(), count);
}

uint32_t ModelGetGeomFlags(HModel model) { return ModelFromHandle(model)->m_geom->m_classFlags; }

uint32_t ModelGetSkeletonClassFlags(HModel model) { return ModelFromHandle(model)->m_skel->m_classFlags; }

float ModelGetSkeletonScale(HModel model) {
  float scale = ModelFromHandle(model)->m_skel->m_scale;
  // A stored scale of 0 reads as 1, so callers can multiply or divide by the result.
  return scale == 0.0f ? 1.0f : scale;
}

void ModelGetBounds(HModel model, unsigned index, float* radius, float* top, float* bottom) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(index < 3, "index < 3");
  const MdlCylinder& c = m->m_skel->m_cylinders[index];
  // Each output is optional; a null pointer skips that value.
  if (radius) *radius = c.radius;
  if (top) *top = c.top;
  if (bottom) *bottom = c.bottom;
}

void ModelGetFiles(HModel model, uint32_t key, TArray<const wchar*>* files) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(files, "files");
  const CModelSkeleton* skel = m->m_skel;
  // Several entries may share a key, so the scan runs to the end. An entry whose name index lies
  // outside the sound names is skipped.
  for (const MdlKeyTableEntry& entry : skel->m_keyTable)
    if (entry.key == key && entry.name < skel->m_soundNames.Count())
      files->Add(skel->m_soundNames.Get(entry.name));
}

uint32_t ModelGetLinkId(HModel model) { return ModelFromHandle(model)->m_skel->m_linkId; }

void ModelSetDrawLayer(HModel model, uint32_t layer) {
  CModel* m = ModelFromHandle(model);
  // The layer is passed on to the drawables that exist now and is not kept in the model, so a
  // drawable made later does not get it from here.
  if (m->m_grModel) GrModelSetLayer(m->m_grModel, layer);
  if (m->m_grEffectModel) GrModelSetLayer(m->m_grEffectModel, layer);
}

// Has no effect on a model that is not built or whose skeleton does not allow an impostor. A
// distance of 0 restores the one from the file.
void ModelSetImpostorDistance(HModel model, float distance) {
  CModel* m = ModelFromHandle(model);
  if (!(m->m_flags & MODEL_FLAG_BUILT) || !(m->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR))
    return;
  if (distance == 0.0f) distance = m->m_skel->m_impostorDistance;
  // Squares the distance but keeps its sign: 50 gives 2500 and -50 gives -2500.
  m->m_impostorDistance = distance * std::fabs(distance);
  // Positive infinity turns the impostor off and marks the pose dirty, as the model must now draw
  // itself. Any other distance turns it back on, provided the model holds an entry.
  if (std::isinf(distance) && distance > 0) {
    m->m_flags &= ~uint32_t(MODEL_FLAG_IMPOSTOR);
    m->m_flags |= MODEL_FLAG_POSE_DIRTY;
  } else if (m->m_impostor) {
    m->m_flags |= MODEL_FLAG_IMPOSTOR;
  }
}
