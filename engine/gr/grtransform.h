// The transforms' side of the driver's callback table and of the device's
// destruction. Until the transform snapshots land, the slots fail with "Not
// implemented" and the shutdown does nothing (grtransform.cpp).
#pragma once

#include <cstdint>

struct GrMatrix;

// When the last device goes: frees the snapshot cache.
void GrTransformShutdown();

// Callback slots 38 to 43 (matrices are 4 x 4 floats).
void IGrTransformGetSnapshot(uint32_t snapshotId, float* view, float* projection, float* eye);
void IGrTransformGetSubmodelView(uint32_t snapshotId, uint32_t modelId, uint32_t submodel,
                                 const float** planes);
void IGrModelGetSubmodelTransforms(uint32_t modelId, uint32_t submodel,
                                   const GrMatrix** transforms);
void IGrModelGetSubmodelMatrices(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                 const float** matrices);
void IGrModelGetBumpMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                             float* out);
void IGrModelGetTexCoordMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                                 const uint32_t* flags3d, float* out);
