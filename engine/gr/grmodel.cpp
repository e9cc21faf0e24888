/*
 * Builds, changes and reads models, each an array of submodels that pair one geometry with one
 * material and share texture transform slots, a transform combiner, a snapshot and a light zone.
 * Creation fills the submodels, sizes the slots, builds the combiner and passes the object's
 * reference to a handle; later calls resolve that handle first. Submodels hold counted references,
 * so replacements take the new one before dropping the old. While a model is queued for render,
 * its geometry, material, zone and snapshot may not change, and replaced constant blocks are kept
 * until their release.
 */
#include "engine/gr/grmodel.h"

#include <algorithm>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtransform_internal.h"

namespace {

// Constant blocks grow by this many entries.
constexpr uint32_t CONSTANT_CHUNK = 12;
// Merged geometry stays addressable by 16-bit indices.
constexpr uint32_t MERGE_VERTEX_LIMIT = 65536;
// Shader flag: the material reads the second texture transforms.
constexpr uint32_t SHADER_SECOND_TEXTURE = 0x4000;

// Callers use the result at once without a null test, so the handle must name a live model.
CGrModel* Resolve(HGrModel handle) {
  return static_cast<CGrModel*>(GrIdResolveHandle(handle, GR_MODEL_TAG, DDI_ID_MODEL));
}

// Any geometry ("grgm"): a geoset (type 4) or dynamic geometry (type 2).
CGrIdObject* ResolveGeometry(const HandleRec* handle) {
  // Both kinds of geometry share one tag, so a match does not tell them apart; SetGeometry does
  // that by m_type.
  return HandleGet<CGrIdObject>(const_cast<HandleRec*>(handle), GR_GEOSET_TAG);
}

void InvalidateDrivers(CGrModel* model) { GrIdRecords().ReleaseNotice(DDI_ID_MODEL, model->m_id); }

void DropGeometry(GrSubmodel* sub) {
  // The geoset and the ray geoset are released separately even when they are the same object,
  // because SetGeometry took one reference for each. The ids are left alone; the caller overwrites
  // them or discards the submodel.
  if (sub->dynamicGeometry) sub->dynamicGeometry->Release();
  if (sub->geoset) sub->geoset->Release();
  if (sub->rayGeoset) sub->rayGeoset->Release();
  sub->dynamicGeometry = nullptr;
  sub->geoset = sub->rayGeoset = nullptr;
}

// Construction step 3's geometry half: slots, ids and references.
void SetGeometry(GrSubmodel* sub, CGrIdObject* geometry) {
  // Exactly one kind of geometry is set, and the other kind gets a null pointer and an invalid id.
  // Old pointers are overwritten without a release, so sub must be empty or a scratch copy whose
  // original still gets its DropGeometry.
  if (geometry->m_type == DDI_ID_GEOSET) {
    auto* geoset = static_cast<CGrGeoset*>(geometry);
    sub->geoset = sub->rayGeoset = geoset;
    geoset->AddRef();
    geoset->AddRef();
    sub->geosetId = geoset->m_id;
    sub->dynasetId = DDI_INVALID_ID;
    sub->dynamicGeometry = nullptr;
  } else {
    ASSERTMSG(geometry->m_type == DDI_ID_DYNASET, "ptr->m_type == type");
    auto* dynamic = static_cast<CGrDynamicGeometry*>(geometry);
    dynamic->AddRef();
    sub->dynamicGeometry = dynamic;
    sub->dynasetId = dynamic->m_id;
    sub->geosetId = DDI_INVALID_ID;
    sub->geoset = sub->rayGeoset = nullptr;
  }
}

// Construction step 3's material half: the reference and the render values.
void SetMaterial(GrSubmodel* sub, CGrMaterial* material) {
  // Taken before the old one is released: when both are the same material and this submodel held
  // the last reference, the other order would destroy it in between.
  GrMaterialAddRef(material);
  if (sub->material) GrMaterialRelease(sub->material);
  sub->material = material;
  GrMaterialRenderInfo info;
  GrMaterialGetRenderInfo(material, &info);
  // These values are copies taken now. A later change inside the material does not reach them
  // until SetMaterial runs again.
  sub->sortOrder = info.sortOrder;
  sub->shaderId = info.shaderId;
  sub->shaderFlags = info.shaderFlags;
  sub->collageId = info.collageId;
  sub->drawFlags = info.materialFlags;
}

// Grows the array to count slots, the new ones zero-filled.
void GrowSlots(TArray<GrMatrix>* slots, uint32_t count) {
  const unsigned old = slots->Count();
  // The array never shrinks, so changing to a material with fewer transforms keeps the old slots
  // and their contents.
  if (count <= old) return;
  slots->SetCount(count);
  memset(slots->Data() + old, 0, (count - old) * sizeof(GrMatrix));
}

// Construction step 4: slots for what the materials read.
void SizeTextureSlots(CGrModel* model) {
  // Slots are shared by all submodels, so the counts are joined by maximum and not added:
  // materials reading 2 and 3 transforms need 3 slots. The second array counts only submodels
  // whose shader flags ask for it, so SetMaterial must have run on each submodel before.
  uint32_t texture = 0, second = 0;
  for (GrSubmodel& sub : model->m_submodel) {
    const uint32_t n = GrMaterialGetTextureTransformCount(sub.material);
    texture = std::max(texture, n);
    if (sub.shaderFlags & SHADER_SECOND_TEXTURE) second = std::max(second, n);
  }
  GrowSlots(&model->m_texture, texture);
  GrowSlots(&model->m_secondTexture, second);
}

void InitSubmodel(GrSubmodel* sub, CGrModel* model, uint32_t index) {
  // Zeroing comes first: SetMaterial releases whatever material pointer it finds, and the constant
  // list must start as null with no entries. The fields whose neutral value is not zero follow.
  memset(static_cast<void*>(sub), 0, sizeof(*sub));
  sub->modelId = model->m_id;
  sub->submodel = index;
  sub->snapshotId = DDI_INVALID_ID;
  sub->color = 0xFFFFFFFFu;
  sub->visible = 1;
}

// Takes over the caller's reference. After this call the handle keeps the model alive, and the
// caller may use the pointer only while the handle lives.
HGrModel NewHandle(CGrModel* model) {
  ASSERT(PropIsInteractive());
  HGrModel handle = HandleCreate(model, "HGrModel", GR_MODEL_TAG, nullptr, nullptr);
  model->Release();  // the handle holds it now
  return handle;
}

GrSubmodel& Submodel(CGrModel* model, uint32_t index) {
  ASSERTMSG(index < model->m_submodel.Count(), "index < m_submodel.Count()");
  return model->m_submodel[index];
}

// Guards the state that must hold still while the model sits in the render queue. Colour,
// visibility and constants have no such guard and may change at that time.
void CheckNotQueued(const CGrModel* model) {
  ASSERTMSG(model->m_renderRefCount == 0, "m_renderRefCount == 0");
}

void SetZone(CGrModel* model, CGrLightZone* zone) {
  CheckNotQueued(model);
  // The new zone is referenced before the old one is released, so setting the same zone again
  // cannot destroy it. A null zone leaves the model without one.
  if (zone) zone->AddRef();
  if (model->m_lightZone) model->m_lightZone->Release();
  model->m_lightZone = zone;
}

void BindSnapshot(CGrModel* model, CGrTransformSnapshot* snapshot) {
  CheckNotQueued(model);
  // Same order as in SetZone, but the snapshot may not be null.
  snapshot->AddRef();
  if (model->m_frustum) GrTransformReleaseSnapshot(model->m_frustum);
  model->m_frustum = snapshot;
}

// A fresh block for count entries (rounded up to the growth chunk).
GrModelConstant* AllocConstants(uint32_t count, uint32_t* alloc) {
  *alloc = (count + CONSTANT_CHUNK - 1) / CONSTANT_CHUNK * CONSTANT_CHUNK;
  // Rounding up leaves room for later keys: 1 to 12 entries take a block of 12, and 13 take 24.
  // The caller must record the capacity, since it decides when the next block is needed.
  return static_cast<GrModelConstant*>(ALLOC(size_t(*alloc) * sizeof(GrModelConstant)));
}

}  // namespace

// ---------------------------------------------------------------------------
// The object

CGrModel::CGrModel() { m_plainModel = true; }

CGrModel::~CGrModel() {
  // A model may go away only after its queued draws are done and each GrModelsCache has been
  // matched by GrModelsUncache. The log line carries the debug tag so that the model can be told
  // from others.
  if (m_renderRefCount) {
    LogMsgA(2, "Model 0x%x closed while queued for render.\n", m_debugTag);
    ASSERTMSG(false, "Model closed while in render queue");
  }
  if (m_cachedCount) {
    LogMsgA(2, "Model 0x%x closed while cached.\n", m_debugTag);
    ASSERTMSG(false, "Model closed while cached");
  }
  for (unsigned i = m_submodel.Count(); i-- > 0;) {
    GrSubmodel& sub = m_submodel[i];
    if (sub.material) GrMaterialRelease(sub.material);
    DropGeometry(&sub);
    FREE(sub.constants);
  }
  if (m_frustum) GrTransformReleaseSnapshot(m_frustum);
  if (m_lightZone) m_lightZone->Release();
  // Blocks replaced while a draw was queued are in no submodel any more, so the loop above misses
  // them.
  FreeRetired();
  m_texture.Free();
  m_secondTexture.Free();
  m_submodel.Free();
}

// Must run only when no queued draw still reads the old blocks. It also clears the pending mark
// that GrModelSetSubmodelConstant sets.
void CGrModel::FreeRetired() {
  for (GrModelConstant* block : m_retired) FREE(block);
  m_retired.Clear();
  m_releasePending = false;
}

const GrMatrix* CGrModel::GetSubmodelTransforms(uint32_t submodel, uint32_t* count) {
  ASSERTMSG(submodel < m_submodel.Count(), "submodel < m_submodel.Count()");
  // Transforms are combined on demand: a change only marks the combiner dirty, and the first read
  // after it pays for the update. The range is looked up afterwards so that it describes the fresh
  // result.
  if (m_combiner.m_combinedDirty) GrModelUpdateCombiner(this);
  return GrCombinerGetSubmodelRange(&m_combiner, submodel, count);
}

const GrMatrix* CGrModel::GetTextureTransforms(uint32_t* count) {
  *count = m_texture.Count();
  // Points straight into the model's own array; a call that adds slots may move the data, so the
  // pointer should not be kept across one.
  return m_texture.Data();
}

const GrMatrix* CGrModel::GetSecondTextureTransforms(uint32_t* count) {
  *count = m_secondTexture.Count();
  return m_secondTexture.Data();
}

// ---------------------------------------------------------------------------
// Creation

CGrModel* GrModelCreateObject(uint32_t count, CGrIdObject* const* geometry,
                              CGrMaterial* const* materials, const uint32_t* visible,
                              const uint32_t* colors) {
  ASSERTMSG(geometry, "geoset");
  ASSERTMSG(materials, "material");
  auto* model = new CGrModel;
  // This is the reference the caller receives. It must end in NewHandle or in a release.
  model->AddRef();
  model->m_submodel.SetCount(count);
  for (uint32_t i = 0; i < count; ++i) {
    GrSubmodel* sub = &model->m_submodel[i];
    InitSubmodel(sub, model, i);
    ASSERTMSG(geometry[i] && materials[i], "result");
    SetGeometry(sub, geometry[i]);
    SetMaterial(sub, materials[i]);
    // Both arrays are optional: without them InitSubmodel's values stand, visible and opaque
    // white.
    if (visible) sub->visible = visible[i];
    if (colors) sub->color = colors[i];
  }
  // The order counts here. The slot counts come from the materials and the combiner from the
  // finished submodels, so both wait for the loop, and the transform count is synchronised last,
  // when both are in place.
  SizeTextureSlots(model);
  GrCombinerBuild(&model->m_combiner, count, model->m_submodel.Data());
  GrModelSyncTransformCount(model);
  return model;
}

HGrModel GrModelCreateHandle(CGrModel* model) { return NewHandle(model); }

HGrModel GrModelCreate(uint32_t count, const HandleRec* const* geometry,
                       const HandleRec* const* materials, const uint32_t* visible,
                       const uint32_t* colors) {
  ASSERTMSG(geometry, "geoset");
  ASSERTMSG(materials, "material");
  TArray<CGrIdObject*> geo(count ? count : 1);
  TArray<CGrMaterial*> mat(count ? count : 1);
  geo.SetCount(count);
  mat.SetCount(count);
  // Handles are resolved into plain arrays first, so that handle callers and callers with objects
  // share GrModelCreateObject.
  for (uint32_t i = 0; i < count; ++i) {
    geo[i] = ResolveGeometry(geometry[i]);
    mat[i] = GrMaterialFromHandle(const_cast<HandleRec*>(materials[i]));
    ASSERTMSG(geo[i] && mat[i], "result");
  }
  CGrModel* model = GrModelCreateObject(count, geo.Data(), mat.Data(), visible, colors);
  geo.Free();
  mat.Free();
  return NewHandle(model);
}

// Bakes several geosets into one geoset and one submodel with a single material. Each source
// brings its own world rows and texture rows; its vertices are converted to a common format,
// transformed and appended, and its indices are shifted to match. The geosets must be static and
// have at most one group, since only vertices and indices are copied.
HGrModel GrModelCreateTransformed(uint32_t count, const HandleRec* const* geosets,
                                  HandleRec* materialHandle, const float (*xWorld)[4],
                                  const float (*yWorld)[4], const float (*zWorld)[4],
                                  const float (*uTexture)[3], const float (*vTexture)[3],
                                  uint32_t modes) {
  ASSERTMSG(geosets, "geoset");
  ASSERTMSG(xWorld, "xWorldTransform");
  ASSERTMSG(yWorld, "yWorldTransform");
  ASSERTMSG(zWorld, "zWorldTransform");
  ASSERTMSG(uTexture, "xTextureTransform");
  ASSERTMSG(vTexture, "yTextureTransform");
  CGrMaterial* material = GrMaterialFromHandle(materialHandle);
  ASSERTMSG(material, "result");

  // The geosets in order up to the first that would bring the vertex total past
  // what 16-bit indices address: that one and the rest are left out.
  uint32_t taken = 0, vertexCount = 0, indexCount = 0;
  TArray<CGrGeoset*> geo(count ? count : 1);
  geo.SetCount(count);
  for (uint32_t i = 0; i < count; ++i) {
    geo[i] = HandleGet<CGrGeoset>(const_cast<HandleRec*>(geosets[i]), GR_GEOSET_TAG);
    ASSERTMSG(geo[i] && geo[i]->m_type == DDI_ID_GEOSET, "result");
    ASSERTMSG(IGrGeosetGetGroupCount(geo[i]) <= 1, "IGrGeosetGetGroupCount(**geosetCurr) <= 1");
  }
  for (; taken < count; ++taken) {
    const uint32_t active = IGrGeosetGetVertexCount(geo[taken]);
    // A total of exactly 65536 passes, because the highest index is then 65535. The loop stops at
    // the first geoset that does not fit, even if a smaller one follows.
    if (vertexCount + active > MERGE_VERTEX_LIMIT) break;
    vertexCount += active;
    indexCount += IGrGeosetGetIndexCount(geo[taken]);
  }
  if (taken < count)
    LogMsgA(2, "GrModelCreateTransformed(): %u of %u geosets left out, over 65536 vertices",
            count - taken, count);

  // Texture sets: the material's, or up to the highest non-zero mode field.
  uint32_t modeSets = 0;
  // Each texture set has a 4-bit mode field, lowest set first: modes 0x200 has its only non-zero
  // field at k = 2 and so asks for 3 sets.
  for (uint32_t k = 0; k < 8; ++k)
    if ((modes >> (4 * k)) & 0xF) modeSets = k + 1;
  const uint32_t sets = std::max(GrMaterialGetTexCoordCount(material), modeSets);
  unsigned stride = 0;
  const uint32_t fvf = GrFvfMake(true, sets, 1, &stride);

  // The minimum sizes keep the requests above zero bytes when no vertices or indices were taken,
  // and the size_t products keep large totals from wrapping.
  auto* vertices = static_cast<uint8_t*>(ALLOC(std::max<size_t>(1, size_t(vertexCount) * stride)));
  auto* indices = static_cast<uint16_t*>(ALLOC(std::max<size_t>(2, size_t(indexCount) * 2)));
  uint32_t v = 0, ix = 0;
  for (uint32_t i = 0; i < taken; ++i) {
    const GrGeosetData& data = *geo[i]->m_data;
    GrMatrix world, texture;
    GrMatrixFromRows(&world, xWorld[i], yWorld[i], zWorld[i]);
    GrMatrixFrom2dRows(&texture, {uTexture[i][0], uTexture[i][1], uTexture[i][2]},
                       {vTexture[i][0], vTexture[i][1], vTexture[i][2]});
    // Only the active vertices: the indices address no others, and the totals
    // counted no others.
    const uint32_t active = data.activeVertexCount;
    ConvertFvf(vertices, v, fvf, data.vertices, data.vertexFvf, active, &world, true);
    if (sets) GrFvfTransformTexCoords(vertices, v, fvf, 0, active, texture);
    // Indices start at 0 in each source and are moved past the vertices already written: index 5
    // of a geoset appended at v = 100 becomes 105. The vertex limit above keeps the sum within 16
    // bits.
    for (uint32_t k = 0; k < data.indexCount; ++k) indices[ix + k] = uint16_t(v + data.indices[k]);
    const uint32_t own = GR_FVF_TEXCOORD_COUNT(data.vertexFvf);
    for (uint32_t k = 0; k < modeSets; ++k) {
      const uint32_t mode = (modes >> (4 * k)) & 0xF;
      // Only sets the source lacks are filled; a set it brought along keeps its coordinates, and
      // modes other than 1 and 2 write nothing.
      if ((mode != 1 && mode != 2) || k < own) continue;
      // Mode 1 gives every vertex of the geoset the x and y of its world translation, so a piece
      // placed at (10, 20) gets (10, 20) throughout. Mode 2 gives (0, 0).
      const float uv[2] = {mode == 1 ? world.m[0][3] : 0.0f, mode == 1 ? world.m[1][3] : 0.0f};
      const unsigned offset = GrFvfGetTexCoordOffset(fvf, k);
      for (uint32_t n = 0; n < active; ++n)
        memcpy(vertices + size_t(v + n) * stride + offset, uv, sizeof(uv));
    }
    v += active;
    ix += data.indexCount;
  }
  // The buffers were sized from totals of the accessor functions and filled from the data's own
  // counts, so the two must agree.
  ASSERTMSG(v == vertexCount, "vertexOffset == vertexCount");
  ASSERTMSG(ix == indexCount, "indexOffset == indexCount");
  geo.Free();

  // Both buffers are handed over by the adopt flags, which is why they are not freed here.
  CGrGeoset* merged = GrGeosetCreateObject(vertexCount, fvf, vertices, indexCount, indices,
                                           GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
  CGrIdObject* geometry = merged;
  CGrModel* model = GrModelCreateObject(1, &geometry, &material, nullptr, nullptr);
  merged->Release();  // the submodel holds its own references
  return NewHandle(model);
}

HGrModel GrModelClone(HGrModel handle) {
  CGrModel* src = Resolve(handle);
  auto* model = new CGrModel;
  model->AddRef();
  // The combiner is copied instead of rebuilt, so the clone starts with the source's transforms.
  GrCombinerCopy(&model->m_combiner, src->m_combiner);
  model->m_texture.SetCount(src->m_texture.Count());
  if (src->m_texture.Count())
    memcpy(model->m_texture.Data(), src->m_texture.Data(), src->m_texture.Bytes());
  model->m_secondTexture.SetCount(src->m_secondTexture.Count());
  if (src->m_secondTexture.Count())
    memcpy(model->m_secondTexture.Data(), src->m_secondTexture.Data(),
           src->m_secondTexture.Bytes());
  GrModelSyncTransformCount(model);
  model->m_submodel.SetCount(src->m_submodel.Count());
  for (unsigned i = 0; i < src->m_submodel.Count(); ++i) {
    GrSubmodel& sub = model->m_submodel[i];
    // The plain copy duplicates pointers without owning them. What follows puts that right: the
    // model id is the clone's own, the constants get a separate block, and each shared object
    // gains a reference. A pointer field added to the submodel needs the same care.
    sub = src->m_submodel[i];
    sub.modelId = model->m_id;
    // Sharing the block would let both destructors free it and let one model's constants change
    // the other's. The copied constantCount stays valid and sizes the new block, which may be
    // smaller than the source's.
    sub.constants = nullptr;
    sub.constantAlloc = 0;
    if (sub.constantCount) {
      sub.constants = AllocConstants(sub.constantCount, &sub.constantAlloc);
      memcpy(sub.constants, src->m_submodel[i].constants,
             sub.constantCount * sizeof(GrModelConstant));
    }
    if (sub.dynamicGeometry) sub.dynamicGeometry->AddRef();
    if (sub.geoset) sub.geoset->AddRef();
    if (sub.rayGeoset) sub.rayGeoset->AddRef();
    // SetMaterial would not do here: it would release the copied pointer, for which the clone
    // holds no reference yet.
    GrMaterialAddRef(sub.material);
  }
  if (src->m_frustum) {
    src->m_frustum->AddRef();
    model->m_frustum = src->m_frustum;
  }
  if (src->m_lightZone) {
    src->m_lightZone->AddRef();
    model->m_lightZone = src->m_lightZone;
  }
  // Tag, layer and cache count are not carried over; the clone keeps those it was constructed
  // with.
  return NewHandle(model);
}

// ---------------------------------------------------------------------------
// Changes

void GrModelSetColor(HGrModel handle, uint32_t argb) {
  CGrModel* model = Resolve(handle);
  for (unsigned i = model->m_submodel.Count(); i-- > 0;) model->m_submodel[i].color = argb;
}

void GrModelSetOpacity(HGrModel handle, uint32_t alpha) {
  CGrModel* model = Resolve(handle);
  for (unsigned i = model->m_submodel.Count(); i-- > 0;) {
    uint32_t& color = model->m_submodel[i].color;
    // Only the top byte changes, and only the low 8 bits of alpha count: 0x80 turns 0xFF112233
    // into 0x80112233.
    color = (color & 0x00FFFFFFu) | ((alpha & 0xFF) << 24);
  }
}

void GrModelSetSubmodelColor(HGrModel handle, uint32_t index, uint32_t argb) {
  Submodel(Resolve(handle), index).color = argb;
}

void GrModelSetVisible(HGrModel handle, uint32_t visible) {
  CGrModel* model = Resolve(handle);
  for (unsigned i = model->m_submodel.Count(); i-- > 0;) {
    model->m_submodel[i].visible = visible;
    // The combiner keeps its own cull state per submodel and reads it from the submodel, so the
    // new visibility must be stored first.
    GrCombinerSyncCull(&model->m_combiner, i, model->m_submodel[i]);
  }
}

void GrModelSetSubmodelVisible(HGrModel handle, uint32_t index, uint32_t visible) {
  CGrModel* model = Resolve(handle);
  GrSubmodel& sub = Submodel(model, index);
  sub.visible = visible;
  GrCombinerSyncCull(&model->m_combiner, index, sub);
}

void GrModelSetDebugTag(HGrModel handle, uint32_t tag) { Resolve(handle)->m_debugTag = tag; }

void GrModelSetLayer(HGrModel handle, uint32_t layer) {
  GrModelObjectSetLayer(Resolve(handle), layer);
}

void GrModelObjectSetLayer(CGrModel* model, uint32_t layer) {
  // The limit of 32 gives layers 0 to 31.
  ASSERTMSG(layer < 32, "layer < 32");
  model->m_layer = layer;
}

uint32_t GrModelObjectGetTag(const CGrModel* model) { return model->m_debugTag; }

namespace {

void ChangeMaterial(CGrModel* model, uint32_t index, CGrMaterial* material) {
  GrSubmodel& sub = Submodel(model, index);
  CheckNotQueued(model);
  SetMaterial(&sub, material);
  // The cull state is refreshed after SetMaterial because it is derived from the submodel, whose
  // render values have just changed.
  GrCombinerSyncCull(&model->m_combiner, index, sub);
  const uint32_t n = GrMaterialGetTextureTransformCount(material);
  // Both arrays grow to the material's count here, whatever its shader flags say; SizeTextureSlots
  // is stricter at creation.
  GrowSlots(&model->m_texture, n);
  GrowSlots(&model->m_secondTexture, n);
  GrModelSyncTransformCount(model);
}

void ChangeGeometry(CGrModel* model, uint32_t first, uint32_t count,
                    const HandleRec* const* geometry) {
  for (uint32_t i = 0; i < count; ++i) {
    CGrIdObject* geo = ResolveGeometry(geometry[i]);
    ASSERTMSG(geo, "geometryPtr");
    GrSubmodel& sub = model->m_submodel[first + i];
    // The new references first: the old geometry may be the same object.
    GrSubmodel fresh = sub;
    SetGeometry(&fresh, geo);
    // The old references are dropped only now, and then the geometry fields alone are copied back.
    // Colour, visibility, material and constants in the submodel are not touched.
    DropGeometry(&sub);
    sub.dynamicGeometry = fresh.dynamicGeometry;
    sub.geoset = fresh.geoset;
    sub.rayGeoset = fresh.rayGeoset;
    sub.geosetId = fresh.geosetId;
    sub.dynasetId = fresh.dynasetId;
  }
  // The combiner depends on the geometry and has to be rebuilt. The world transforms are saved
  // before and restored after, so that new geometry does not lose the pose already set.
  GrCombinerSaveWorld(&model->m_combiner);
  GrCombinerBuild(&model->m_combiner, model->m_submodel.Count(), model->m_submodel.Data());
  GrCombinerRestoreWorld(&model->m_combiner);
  GrModelSyncTransformCount(model);
  InvalidateDrivers(model);
}

}  // namespace

void GrModelSetMaterial(HGrModel handle, HandleRec* materialHandle) {
  CGrModel* model = Resolve(handle);
  CGrMaterial* material = GrMaterialFromHandle(materialHandle);
  ASSERTMSG(material, "materialPtr");
  for (unsigned i = model->m_submodel.Count(); i-- > 0;) ChangeMaterial(model, i, material);
  // Sent once after the loop, when all submodels have their new material, and not once for each.
  InvalidateDrivers(model);
}

void GrModelSetSubmodelMaterial(HGrModel handle, uint32_t index, HandleRec* materialHandle) {
  CGrModel* model = Resolve(handle);
  CGrMaterial* material = GrMaterialFromHandle(materialHandle);
  ASSERTMSG(material, "materialPtr");
  ChangeMaterial(model, index, material);
  InvalidateDrivers(model);
}

void GrModelSetSubmodelGeoset(HGrModel handle, uint32_t index, HandleRec* geometry) {
  CGrModel* model = Resolve(handle);
  // Checks the handle before anything changes; ChangeGeometry resolves it again for its own use.
  ASSERTMSG(ResolveGeometry(geometry), "geometryPtr");
  ASSERTMSG(index < model->m_submodel.Count(), "index < m_submodel.Count()");
  CheckNotQueued(model);
  const HandleRec* one = geometry;
  ChangeGeometry(model, index, 1, &one);
}

void GrModelSetGeosets(HGrModel handle, uint32_t count, const HandleRec* const* geometry) {
  CGrModel* model = Resolve(handle);
  ASSERT(count);
  ASSERTMSG(geometry, "geoset");
  // A count below the number of submodels replaces the first ones and leaves the rest as they are.
  ASSERTMSG(count <= model->m_submodel.Count(), "count <= m_submodel.Count()");
  CheckNotQueued(model);
  ChangeGeometry(model, 0, count, geometry);
}

void GrModelSetTextureTransform(HGrModel handle, uint32_t slot) {
  CGrModel* model = Resolve(handle);
  // Setting slot 4 of a model with 2 slots makes 5; slots 2 and 3 stay zero matrices until they
  // are set. Growing must come before the write, which indexes the array.
  GrowSlots(&model->m_texture, slot + 1);
  GrModelSyncTransformCount(model);
  // Copies the top of the stack as it is now, so later pushes or changes there do not affect the
  // model.
  model->m_texture[slot] = *GrTransformGetTop(GR_TRANSFORM_TEXTURE);
}

void GrModelSetSecondTextureTransform(HGrModel handle, uint32_t slot) {
  CGrModel* model = Resolve(handle);
  GrowSlots(&model->m_secondTexture, slot + 1);
  // The second array takes its matrix from the bump environment stack and not from the texture
  // stack.
  model->m_secondTexture[slot] = *GrTransformGetTop(GR_TRANSFORM_BUMP_ENV);
}

// Keeps the constants sorted by key without duplicates, so a binary search finds the place. With
// keys 2, 5 and 9, key 7 gets pos 2 and 9 moves to index 3, while key 5 only has its value
// replaced. The first constant meets a null block with count and capacity 0 and takes the
// allocation path.
void GrModelSetSubmodelConstant(HGrModel handle, uint32_t index, uint32_t key,
                                const float value[4]) {
  CGrModel* model = Resolve(handle);
  GrSubmodel& sub = Submodel(model, index);
  // The first entry whose key is not below the given one.
  GrModelConstant* begin = sub.constants;
  GrModelConstant* end = begin + sub.constantCount;
  GrModelConstant* at = std::lower_bound(
      begin, end, key, [](const GrModelConstant& c, uint32_t k) { return c.key < k; });
  if (at != end && at->key == key) {
    // Neither the address nor the count changes, so this needs no new block even while a draw is
    // queued.
    memcpy(at->value, value, sizeof(at->value));
    return;
  }
  const uint32_t pos = uint32_t(at - begin);
  const uint32_t count = sub.constantCount;
  // A queued model gets a fresh block even if the old one has room, since shifting entries in
  // place would alter the list a draw is going to read. Otherwise only a full block is replaced,
  // for instance 12 of 12 by one of 24.
  if (model->m_renderRefCount || count == sub.constantAlloc) {
    // A queued draw keeps the block's address and count until the flush: the new
    // list goes into a fresh block and the old one waits for the release.
    uint32_t alloc = 0;
    GrModelConstant* block = AllocConstants(count + 1, &alloc);
    if (pos) memcpy(block, begin, pos * sizeof(GrModelConstant));
    // The tail is copied one place further on, which leaves the gap at pos for the new entry.
    if (count > pos) memcpy(block + pos + 1, begin + pos, (count - pos) * sizeof(GrModelConstant));
    if (begin) {
      if (model->m_renderRefCount) {
        model->m_retired.Add(begin);
        model->m_releasePending = true;
      } else {
        FREE(begin);
      }
    }
    sub.constants = block;
    sub.constantAlloc = alloc;
  } else if (count > pos) {
    // Source and destination overlap, so memmove is needed where the fresh block could use memcpy.
    memmove(begin + pos + 1, begin + pos, (count - pos) * sizeof(GrModelConstant));
  }
  // Both paths meet here with a gap at pos. The values are read through sub.constants because
  // begin may be the block just freed or retired.
  sub.constants[pos].key = key;
  memcpy(sub.constants[pos].value, value, sizeof(sub.constants[pos].value));
  sub.constantCount = count + 1;
}

void GrModelCaptureTransforms(HGrModel handle) {
  CGrModel* model = Resolve(handle);
  CheckNotQueued(model);
  BindSnapshot(model, GrTransformGetSnapshot());
}

void GrModelsCaptureTransforms(uint32_t count, const HGrModel* models) {
  ASSERT(!count || models);
  // Taken once, so that all the models share one snapshot.
  CGrTransformSnapshot* snapshot = GrTransformGetSnapshot();
  for (uint32_t i = 0; i < count; ++i) BindSnapshot(Resolve(models[i]), snapshot);
}

void GrModelsSetLightZone(uint32_t count, const HGrModel* models, HandleRec* zoneHandle) {
  CGrLightZone* zone = nullptr;
  // A null handle is allowed and removes the zone from the models. A given one is resolved before
  // the loop, so the check comes before the first model changes.
  if (zoneHandle) {
    zone = HandleGet<CGrLightZone>(zoneHandle, GR_LIGHT_ZONE_TAG);
    ASSERTMSG(zone, "zonePtr");
  }
  for (uint32_t i = 0; i < count; ++i) SetZone(Resolve(models[i]), zone);
}

void GrModelsSetCurrentLightZone(uint32_t count, const HGrModel* models) {
  CGrLightZone* zone = GrLightZoneGetCurrent();
  for (uint32_t i = 0; i < count; ++i) SetZone(Resolve(models[i]), zone);
}

void GrModelsCache(uint32_t count, const HGrModel* models) {
  // A counter and not a flag: a model listed twice needs two uncache entries before it may be
  // closed.
  for (uint32_t i = 0; i < count; ++i) ++Resolve(models[i])->m_cachedCount;
}

void GrModelsUncache(uint32_t count, const HGrModel* models) {
  for (uint32_t i = 0; i < count; ++i) {
    CGrModel* model = Resolve(models[i]);
    // Checked before the decrement, so that an unmatched uncache is reported instead of running
    // below zero.
    ASSERTMSG(model->m_cachedCount, "m_cachedCount");
    --model->m_cachedCount;
  }
}

// ---------------------------------------------------------------------------
// Reads

CGrModel* GrModelFromHandle(HGrModel handle) { return Resolve(handle); }

CGrIdObject* IGrModelGetSubmodelGeometry(CGrModel* model, uint32_t submodel) {
  GrSubmodel& sub = Submodel(model, submodel);
  // Dynamic geometry comes first, then the geoset, and the ray geoset only when neither is set. No
  // reference is added for the caller.
  if (sub.dynamicGeometry) return sub.dynamicGeometry;
  if (sub.geoset) return sub.geoset;
  return sub.rayGeoset;
}

void GrModelUpdateCombiner(CGrModel* model) {
  GrCombinerUpdate(&model->m_combiner, model->m_submodel.Count(), model->m_submodel.Data(),
                   model->m_debugTag);
  // The update may change the combiner's contents, so the model's transform count is brought in
  // line right after it.
  GrModelSyncTransformCount(model);
}

const GrMatrix* IGrModelGetWorldTransform(CGrModel* model, uint32_t slot) {
  GrCombiner& c = model->m_combiner;
  ASSERTMSG(slot < c.m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
  // World slots reach the combined matrices through an index map: if slot 1 maps to 4, the result
  // is the address of m_combined[4]. No update is triggered here, unlike in IGrModelGetSpheres.
  return &c.m_combined[c.m_worldToCombined[slot]];
}

const CGrSphere* IGrModelGetSpheres(CGrModel* model, uint32_t* count) {
  GrCombiner& c = model->m_combiner;
  // Runs before the count and the pointer are read, so that both describe the same updated array.
  if (c.UpdateDue()) GrModelUpdateCombiner(model);
  *count = c.m_combinedTransformedBound.Count();
  return c.m_combinedTransformedBound.Data();
}

uint32_t IGrModelGetTag(uint32_t modelId) {
  // Looks the model up by its id, for callers that hold no handle.
  return GrIdGet<CGrModel>(DDI_ID_MODEL, modelId)->m_debugTag;
}
