// Graphics models: the drawable unit of the graphics layer. A model (HGrModel,
// "grmd", driver id type 5) is a list of submodels, each a piece of geometry (a
// geoset or dynamic geometry) drawn with one material, one ARGB colour and a
// visibility flag; numbered world transform slots moved through the model's
// combiner, numbered texture transform slots, the transform snapshot it is drawn
// with, a light zone, a layer and a debug tag. Nothing is drawn here: the device
// gathers models into render items (GrModelQueueRender) and the driver reads them
// back by id. Interactive thread only; misuse is a fatal assertion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/types.h"
#include "engine/gr/grid.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/gr/grbound.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"

struct HandleRec;
class CGrLightZone;
using HGrModel = HandleRec*;

constexpr uint32_t GR_MODEL_TAG = MakeTag("grmd");

class CGrDynamicGeometry;
class CGrGeoset;
class CGrMaterial;
class CGrTransformSnapshot;
struct CGrSphere;

// The submodel record: the render item the device sorts and reads, followed by
// the references the model holds for it.
struct GrSubmodel : GrRenderItem {
  // Beside the bounds: a submodel that the gathering culls costs it one or two
  // cache lines.
  uint32_t visible;  // 0: skipped by the gather and the ray test
  uint32_t constantAlloc;  // room of the constant block, in entries
  CGrMaterial* material;
  CGrDynamicGeometry* dynamicGeometry;
  CGrGeoset* geoset;
  CGrGeoset* rayGeoset;  // a second reference to the geoset, what ray tests use
};

// The cull record of four submodels (submodels 4k .. 4k + 3 in block k), kept
// contiguous per model: what the gathering reads of a submodel that it skips
// or culls, so that such a submodel never costs it the submodel record, and
// what its walk reads of a kept one, so that the walk only writes the render
// item's fields. A copy of the records' bounds, visible flags, materials,
// sort orders and kinds of geometry with one writer, GrCombinerSyncCull,
// called wherever one of these fields is written; lanes past the last
// submodel stay hidden.
struct GrCullBlock {
  // What the cull reads of every block with a visible lane.
  uint32_t visible;  // bit i: lane i's visible flag is not 0
  // Lane i's sort order, 255 for any above 254 (the walk's tests of the order,
  // = 16 and < 17, answer alike): the walk's.
  uint8_t sortOrder[4];
  GrBoundQuad bounds;
  CGrMaterial* material[4];
  // The material of every visible lane where they all have one (null where
  // they differ or none is visible): one compare tells the cull whether the
  // lanes' ready tests are all answered by the last material found ready.
  CGrMaterial* sharedMaterial;
  // What the walk reads of a kept lane.
  uint32_t geosetLanes;  // bit i: lane i draws a geoset (else dynamic geometry)
  // The sort order of every visible lane where they all have one (255 where
  // they differ or none is visible): the walk of a block's kept lanes then
  // appends them to one group.
  uint8_t sharedOrder;
  uint8_t unused[3];  // 0: no padding, so that blocks compare bit for bit
  // The geoset lanes' triangle and active vertex counts as the walk last read
  // them from the geosets: right while countsGeneration is
  // GrGeosetGeneration() (grgeo.h; never 0). Not part of the copy: 0 when the
  // records are built, which every change of a submodel's geometry does.
  uint64_t countsGeneration;
  // Bit i: lane i is a geoset lane whose counts are both above 0 (read with
  // the counts): a kept lane the walk gathers with no further test.
  uint32_t countedLanes;
  uint32_t unusedToo;
  // Side by side, so that the walk adds the kept lanes' two counts to its sums
  // in one register.
  struct Counts {
    uint32_t triangles;
    uint32_t vertices;
  } counts[4];
};
static_assert(sizeof(GrCullBlock) == 184, "no padding");
// The bytes of a block that copy the submodel records.
constexpr size_t GR_CULL_BLOCK_COPY = offsetof(GrCullBlock, countsGeneration);

// Where a dynamic geometry's bound goes on every update: the object and the
// index of its entry in m_combinedBound (an index, so a copy of the combiner
// never writes into the original's array).
struct GrDynasetBound {
  CGrDynamicGeometry* object;
  uint32_t entry;
};

// The combiner: turns the world transform slots into one transform per vertex
// group (a group of several slots takes their element-wise average) through a
// small program compiled when the geometry is set, and keeps the groups' and
// submodels' world bounds.
struct GrCombiner {
  // The gathering's per-model reads first: whether an update is due (also on
  // every gather while dynamic geometry bounds are refreshed), and the cull
  // records.
  uint32_t m_combinedDirty = 0;
  uint32_t m_dynasetCount = 0;  // m_dynasetToBound.Count(), set with it
  // The submodels' cull records (GrCullBlock), m_cullCount of them, sized by
  // GrCombinerBuild: the first here, beside the model's other per-gather
  // fields (a model of up to four submodels needs no other allocation for
  // its cull, nor a load of its address), the rest in m_cullMore. Use
  // CullBlock(b).
  uint32_t m_cullCount = 0;
  GrCullBlock m_cullFirst{};
  TArray<GrCullBlock> m_cullMore{1};
  TArray<GrDynasetBound> m_dynasetToBound{4};

  GrCullBlock& CullBlock(uint32_t b) { return b ? m_cullMore.Data()[b - 1] : m_cullFirst; }
  const GrCullBlock& CullBlock(uint32_t b) const {
    return b ? m_cullMore.Data()[b - 1] : m_cullFirst;
  }
  // Whether a gather or a read of the spheres brings the combiner up to date first.
  bool UpdateDue() const { return m_combinedDirty || m_dynasetCount; }
  // Per world slot: the combined transform that holds it.
  TArray<uint32_t> m_worldToCombined{8};
  TArray<CGrBound> m_combinedBound{8};  // per group, in geometry space
  // Submodel count + 1 entries: the first global group index of each submodel,
  // then the total group count (the combined transform range).
  TArray<uint32_t> m_groupOffsets{8};
  // The groups' transforms, then the world slots that no group entry holds.
  TArray<GrMatrix> m_combined{8};
  TArray<CGrSphere> m_combinedTransformedBound{8};  // per group: its world sphere
  // Four phases {dest, a, b, c, d}, {dest, a, b, c}, {dest, a, b}, {dest, a},
  // each ended by 0xFFFFFFFF.
  TArray<uint32_t> m_instructions{16};

  uint32_t Range() const { return m_groupOffsets.Count() ? *(m_groupOffsets.end() - 1) : 0; }
};

// The base of every object of driver id type 5: what the device's sort and the
// transform reads need of a model. CGrModel is the model; the render-sort tests
// derive scripted models from it whose items carry chosen sort keys.
class CGrModelBase : public CGrIdObject {
 public:
  CGrModelBase() : CGrIdObject(DDI_ID_MODEL) {}
  // A model still on a render list would leave the list naming freed memory.
  ~CGrModelBase() override {
    ASSERTMSG(!m_renderRefCount, "Model closed while in render queue");
  }

  // The submodel's combined group transforms, brought up to date first.
  virtual const GrMatrix* GetSubmodelTransforms(uint32_t submodel, uint32_t* count) = 0;
  virtual const GrMatrix* GetTextureTransforms(uint32_t* count) = 0;
  virtual const GrMatrix* GetSecondTextureTransforms(uint32_t* count) = 0;
  // GrModelGatherRenderItems for this model.
  virtual void GatherRenderItems(uint32_t deviceId, float* layerTotals, uint32_t layerMask,
                                 uint32_t flags, GrSortGroups& groups) = 0;
  // The last render list let the model go: what queued draws read may be freed.
  // Called only while m_releasePending is set.
  virtual void OnRenderReleased() {}

  // Devices whose render lists hold the model: while it is not 0 the render
  // items and their constant blocks stay where they are.
  uint32_t m_renderRefCount = 0;
  // The model has something for OnRenderReleased to let go (the release of the
  // render lists skips the call for every other model).
  bool m_releasePending = false;
  // A CGrModel: a run of models is gathered without the virtual entry.
  bool m_plainModel = false;
};

class CGrModel final : public CGrModelBase {
 public:
  CGrModel();
  ~CGrModel() override;

  const GrMatrix* GetSubmodelTransforms(uint32_t submodel, uint32_t* count) override;
  const GrMatrix* GetTextureTransforms(uint32_t* count) override;
  const GrMatrix* GetSecondTextureTransforms(uint32_t* count) override;
  void GatherRenderItems(uint32_t deviceId, float* layerTotals, uint32_t layerMask,
                         uint32_t flags, GrSortGroups& groups) override;
  void OnRenderReleased() override { FreeRetired(); }

  // What the render gathering and the release of the render list read of every
  // model comes first, beside the base's render count: a model costs them two
  // cache lines (three where its allocation starts late in a line), from the
  // render count to the combiner's cull records.
  uint32_t m_layer = 0;
  // m_texture.Count() + m_combiner.m_worldToCombined.Count(), the transform
  // counter's share of the model in each gather: set by GrModelSyncTransformCount
  // wherever either count changes (the debug build checks it on every gather).
  uint32_t m_transformCount = 0;
  uint32_t m_debugTag = 0;
  CGrTransformSnapshot* m_frustum = nullptr;  // one reference
  CGrLightZone* m_lightZone = nullptr;        // one reference
  TArray<GrSubmodel> m_submodel{1};
  GrCombiner m_combiner;
  uint32_t m_cachedCount = 0;
  TArray<GrMatrix> m_texture{4};  // from transform stack 3
  // Constant blocks replaced while the model was queued: the queued draws may
  // still read them; freed when the last render list lets the model go.
  TArray<GrModelConstant*> m_retired{4};
  TArray<GrMatrix> m_secondTexture{4};  // from transform stack 4

  void FreeRetired();
};

// --- handle operations (every one resolves "grmd" and asserts a model type)

// geometry: geosets or dynamic geometry ("grgm"); materials "grmt"; visible and
// colors may be null (1 and 0xFFFFFFFF).
HGrModel GrModelCreate(uint32_t count, const HandleRec* const* geometry,
                       const HandleRec* const* materials, const uint32_t* visible,
                       const uint32_t* colors);
// One submodel whose geoset merges the geosets with their world transforms (rows
// of four floats) and texture transforms (u and v rows of three) baked in;
// texCoordModes: one 4-bit field per texture set (1: the placement's (x, y)
// where the geoset lacks the set, 2: zero).
HGrModel GrModelCreateTransformed(uint32_t count, const HandleRec* const* geosets,
                                  HandleRec* material, const float (*xWorld)[4],
                                  const float (*yWorld)[4], const float (*zWorld)[4],
                                  const float (*uTexture)[3], const float (*vTexture)[3],
                                  uint32_t texCoordModes);
HGrModel GrModelClone(HGrModel model);
void GrModelSetColor(HGrModel model, uint32_t argb);
void GrModelSetOpacity(HGrModel model, uint32_t alpha);
void GrModelSetSubmodelColor(HGrModel model, uint32_t index, uint32_t argb);
void GrModelSetVisible(HGrModel model, uint32_t visible);
void GrModelSetSubmodelVisible(HGrModel model, uint32_t index, uint32_t visible);
void GrModelSetDebugTag(HGrModel model, uint32_t tag);
void GrModelSetLayer(HGrModel model, uint32_t layer);
void GrModelSetMaterial(HGrModel model, HandleRec* material);
void GrModelSetSubmodelMaterial(HGrModel model, uint32_t index, HandleRec* material);
void GrModelSetSubmodelGeoset(HGrModel model, uint32_t index, HandleRec* geometry);
void GrModelSetGeosets(HGrModel model, uint32_t count, const HandleRec* const* geometry);
// The slot from the top of transform stack 2 / into it.
void GrModelSetWorldTransform(HGrModel model, uint32_t slot);
void GrModelLoadWorldTransform(HGrModel model, uint32_t slot);
void GrModelSetTextureTransform(HGrModel model, uint32_t slot);
void GrModelSetSecondTextureTransform(HGrModel model, uint32_t slot);
void GrModelSetSubmodelConstant(HGrModel model, uint32_t index, uint32_t key,
                                const float value[4]);
void GrModelCaptureTransforms(HGrModel model);
void GrModelsCaptureTransforms(uint32_t count, const HGrModel* models);
void GrModelsSetLightZone(uint32_t count, const HGrModel* models, HandleRec* zone);
void GrModelsSetCurrentLightZone(uint32_t count, const HGrModel* models);
void GrModelsCache(uint32_t count, const HGrModel* models);
void GrModelsUncache(uint32_t count, const HGrModel* models);
// The nearest point where the ray (spread 0) or the widening cone meets the
// model's geosets: *dist is lowered on a nearer hit; true when it was. Flag bit 0
// leaves out submodels whose shader flags have 0x4000000.
bool GrModelIntersectRay(HGrModel model, const Vec3& origin, const Vec3& direction, float spread,
                         float* dist, uint32_t flags);
// How wide (from the centre's vertical axis) and how tall the models stand,
// over their world spheres: radius 0 and z range +inf..-inf with none.
void GrBoundMeasureModels(uint32_t count, const HGrModel* models, const Vec2& centre,
                          float* radius, float* lowest, float* highest);

// --- object-level forms

// Sets the model's m_transformCount from its texture slots and world slots.
inline void GrModelSyncTransformCount(CGrModel* model) {
  model->m_transformCount = model->m_texture.Count() + model->m_combiner.m_worldToCombined.Count();
}
// Brings the model's combiner up to date (GrCombinerUpdate) and its transform
// count with it: an invalid program rebuilds the combiner, which may size its
// world slots anew.
void GrModelUpdateCombiner(CGrModel* model);

CGrModel* GrModelFromHandle(HGrModel model);
// The construction from resolved objects, returned with one reference.
CGrModel* GrModelCreateObject(uint32_t count, CGrIdObject* const* geometry,
                              CGrMaterial* const* materials, const uint32_t* visible,
                              const uint32_t* colors);
HGrModel GrModelCreateHandle(CGrModel* model);
void GrModelObjectSetLayer(CGrModel* model, uint32_t layer);
void GrModelObjectResetWorldTransform(CGrModel* model, uint32_t slot);
// GrModelSetWorldTransform with the model resolved and the matrix given.
void GrModelObjectSetWorldTransform(CGrModel* model, uint32_t slot, const GrMatrix& matrix);
uint32_t GrModelObjectGetTag(const CGrModel* model);

// The driver's and the device's reads.
inline const GrMatrix* IGrModelGetSubmodelTransforms(CGrModelBase* model, uint32_t submodel,
                                                     uint32_t* count) {
  return model->GetSubmodelTransforms(submodel, count);
}
inline const GrMatrix* IGrModelGetTextureTransforms(CGrModelBase* model, uint32_t* count) {
  return model->GetTextureTransforms(count);
}
inline const GrMatrix* IGrModelGetSecondTextureTransforms(CGrModelBase* model,
                                                          uint32_t* count) {
  return model->GetSecondTextureTransforms(count);
}
CGrIdObject* IGrModelGetSubmodelGeometry(CGrModel* model, uint32_t submodel);
const GrMatrix* IGrModelGetWorldTransform(CGrModel* model, uint32_t slot);
const CGrSphere* IGrModelGetSpheres(CGrModel* model, uint32_t* count);

// --- the combiner

void GrCombinerBuild(GrCombiner* combiner, uint32_t count, GrSubmodel* submodels);
void GrCombinerUpdate(GrCombiner* combiner, uint32_t count, GrSubmodel* submodels,
                      uint32_t debugTag);
void GrCombinerReportInvalid(GrCombiner* combiner, uint32_t count, GrSubmodel* submodels,
                             uint32_t position, uint32_t debugTag);
const GrMatrix* GrCombinerGetSubmodelRange(GrCombiner* combiner, uint32_t submodel,
                                           uint32_t* count);
void GrCombinerSaveWorld(const GrCombiner* combiner);
void GrCombinerRestoreWorld(GrCombiner* combiner);
// Writes submodel index's lane of the cull records from its record: after any
// change of its bounds, visible flag or material.
void GrCombinerSyncCull(GrCombiner* combiner, uint32_t index, const GrSubmodel& submodel);
// Whether the cull records hold exactly what the submodel records do (the
// debug build checks it after every update and before every gather).
bool GrCombinerCullMatches(const GrCombiner& combiner, uint32_t count,
                           const GrSubmodel* submodels);
// Copies every array of src into dest.
void GrCombinerCopy(GrCombiner* dest, const GrCombiner& src);
// Writes the slot (the bad-transform check first) and marks the combiner dirty.
void GrCombinerSetWorld(GrCombiner* combiner, uint32_t slot, const GrMatrix& matrix,
                        uint32_t debugTag);
// Tests: the process-wide count of bad world transforms back to 0.
void GrCombinerResetBadCountForTest();

// --- render gathering

// Counts the model as queued on the device (until GrModelsReleaseRenderList) and
// gathers its render items into the sort groups.
void GrModelQueueRender(uint32_t deviceId, CGrModelBase* model, float* layerTotals,
                        uint32_t layerMask, uint32_t flags, GrSortGroups& groups);
// GrModelQueueRender of each model of a run in turn, with the same results: the
// gathering's memo is kept from model to model and the counters are added once
// at the end (to the open counter batch, if one is). What the render call uses.
void GrModelsQueueRender(uint32_t deviceId, uint32_t count, CGrModelBase* const* models,
                         float* layerTotals, uint32_t layerMask, uint32_t flags,
                         GrSortGroups& groups);
// The inner step: appends the visible submodels that pass the frustum of the
// model's snapshot, with their depths, snapshot id and light zone.
void GrModelGatherRenderItems(CGrModel* model, uint32_t deviceId, float* layerTotals,
                              uint32_t layerMask, uint32_t flags, GrSortGroups& groups);
// Gathering adds its counters (1 and 10 to 13) once per model, each an atomic
// add, whose barriers cost more than the rest of a small model's gather. While
// a batch lives, the gathers sum them instead and the batch's end adds each sum
// once: a render call's models together give the same totals. Interactive thread
// only; one batch at a time.
class GrModelCounterBatch {
 public:
  GrModelCounterBatch();
  ~GrModelCounterBatch();
  GrModelCounterBatch(const GrModelCounterBatch&) = delete;
  GrModelCounterBatch& operator=(const GrModelCounterBatch&) = delete;
};
// The number of models queued on the device now.
uint32_t GrModelsQueuedCount(uint32_t deviceId);
// Ends the queued state of every model queued on the device: after its queues
// are flushed, at the end of a frame and at its destruction.
void GrModelsReleaseRenderList(uint32_t deviceId);

// Callback slots 14 to 17 and 19 (10 to 13 are in grdyn.h). The last waits for
// the models.
void IGrVertexGetPlaneDistances(float* distances, const void* vertices, uint32_t vertexFormat,
                                uint32_t count, const float* planes);
void IGrVertexConvert(void* dest, uint32_t destFormat, const void* source, uint32_t sourceFormat,
                      uint32_t count, const GrMatrix* groupTransforms);
void IGrGeosetGetIndices(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                         uint32_t* vertexCount);
void IGrGeosetGetVertices(uint32_t geosetId, uint32_t* vertexCount, const void** vertices,
                          uint32_t* vertexFormat);
// Callback slot 19: the model's debug tag.
uint32_t IGrModelGetTag(uint32_t modelId);
