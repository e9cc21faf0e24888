// The models' side of the graphics device and of the driver's callback table:
// dynamic geometry, geosets and models. The least forms live in grmodel.cpp until
// the models land.
#pragma once

#include <cstdint>

#include "engine/gr/grid.h"

struct GrMatrix;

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
};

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

// Ends the queued state of every model queued for drawing on the device.
void GrModelsReleaseRenderList(uint32_t deviceId);

// Callback slots 10 to 17 and 19.
uint32_t IGrDynasetGetVertexFormat(uint32_t dynasetId);
uint32_t IGrDynasetGetIndexCount(uint32_t dynasetId);
uint32_t IGrDynasetGetVertexCount(uint32_t dynasetId);
// The last word is the fill's render flags: the driver passes the draw flags.
void IGrDynasetFillBuffers(uint32_t vertexCount, void* vertices, uint32_t vertexFormat,
                           uint32_t indexCount, uint16_t* indices, uint32_t dynasetId,
                           uint32_t snapshotId, const GrMatrix* groupTransforms,
                           uint32_t* transformed, uint32_t renderFlags);
void IGrVertexGetPlaneDistances(float* distances, const void* vertices, uint32_t vertexFormat,
                                uint32_t count, const float* planes);
void IGrVertexConvert(void* dest, uint32_t destFormat, const void* source, uint32_t sourceFormat,
                      uint32_t count, const GrMatrix* groupTransforms);
void IGrGeosetGetIndices(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                         uint32_t* vertexCount);
void IGrGeosetGetVertices(uint32_t geosetId, uint32_t* vertexCount, const void** vertices,
                          uint32_t* vertexFormat);
uint32_t IGrModelGetDebugTag(uint32_t modelId);
