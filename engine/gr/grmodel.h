// The models' side of the graphics device and of the driver's callback table:
// dynamic geometry, geosets and models. The least forms live in grmodel.cpp until
// the models land.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/gr/grid.h"
#include "engine/gr/grrender.h"

struct GrMatrix;
struct HandleRec;
using HGrModel = HandleRec*;

constexpr uint32_t GR_MODEL_TAG = MakeTag("grmd");

// The base of the models (driver id type 5): the transform lists that the
// transforms module hands to the driver. The models derive from it; until they
// land, tests do with fixed lists.
class CGrModelBase : public CGrIdObject {
 public:
  CGrModelBase() : CGrIdObject(DDI_ID_MODEL) {}

  // The submodel's world transforms, brought up to date first.
  virtual const GrMatrix* GetSubmodelTransforms(uint32_t submodel, uint32_t* count) = 0;
  // The texture-coordinate transform list (filled from transform stack 3).
  virtual const GrMatrix* GetTextureTransforms(uint32_t* count) = 0;
  // The bump-environment transform list (filled from transform stack 4).
  virtual const GrMatrix* GetSecondTextureTransforms(uint32_t* count) = 0;

  // Appends the render items of the visible submodels to the sort groups, each
  // with its depth, snapshot id and light zones filled, and adds their triangle
  // counts to layerTotals[layer]. With GR_RENDER_LAST_ORDER in the flags only the
  // items of sort order 16 are taken, without it none of them. Called through
  // GrModelQueueRender, which holds the model while it is queued.
  virtual void GatherRenderItems(uint32_t deviceId, float* layerTotals, uint32_t layerMask,
                                 uint32_t flags, GrSortGroups& groups) = 0;

  // Devices whose queues may still name this model's render items: the render
  // items and their constant tables must stay where they are while it is not 0.
  uint32_t m_renderRefCount = 0;
};

// Queues the model for drawing on the device (raising its render reference and
// holding a reference on the object until the device releases its render list),
// then gathers its render items.
void GrModelQueueRender(uint32_t deviceId, CGrModelBase* model, float* layerTotals,
                        uint32_t layerMask, uint32_t flags, GrSortGroups& groups);
// The number of models queued on the device now.
uint32_t GrModelsQueuedCount(uint32_t deviceId);

// The model's lists: count and address. The submodel form taking a model id is
// callback slot 40 (grtransform.h).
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

// Ends the queued state of every model queued for drawing on the device: after
// its queues are flushed, at the end of a frame and at its destruction.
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
uint32_t IGrModelGetDebugTag(uint32_t modelId);
