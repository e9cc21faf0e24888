// A chunk's level of detail: a coarse level 0..3 per chunk (which also picks
// full-detail geometry and the texture level) and a fine subdivision of its
// quadtree of boxes refined by the distance to the camera and the chunk's
// error field. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/map/terrain/terrain.h"

// lodScale = 1 / max(x, 0.1): larger x refines farther out. With a terrain,
// its level of detail is re-evaluated on the next update.
void TerrainSetLodScale(ITerrain::CTerrain* terrain, float scale);

namespace ITerrain {

// The distance near which a chunk is level 0, by texture quality.
constexpr float LOD_NEAR_LOW_QUALITY = 1535.69287109375f;   // qualities 0 and 1
constexpr float LOD_NEAR_HIGH_QUALITY = 3071.69287109375f;  // qualities 2 to 4
// An error byte above this keeps a node one level finer than its distance asks.
constexpr uint8_t LOD_ROUGH_ERROR = 40;
// Siblings may be this much below their parent's error and still merge.
constexpr int LOD_COARSEN_SLACK = 6;

float TerrainGetLodScale();
// Back to the start value, 1 (tests).
void LodScaleReset();
// The refinement metric of a point: (d + 1e-13 s^2) / (5000 lodScale), s the
// squared distance from the eye, d its root.
float LodMetric(const float eye[3], const float point[3]);
// Sets lodDistance, texLevel and the detail flags against the eye; returns 0,
// 1 (geometry to rebuild) or 2 (texture to rebuild).
uint32_t ChunkEvaluateLod(CTerrain* terrain, CChunk* chunk, const float eye[3]);
// Refines box 0 against the eye (box 1 keeps the previous refinement); a
// changed chunk, and the neighbours on edges whose splits changed, await
// triangulation and join decimateList.
void ChunkRefine(CTerrain* terrain, CChunk* chunk, const float eye[3]);
// The distance-and-error refinement of box 0; *edges: the edge bits of nodes
// whose split state changed. Returns whether the boxes differ.
bool ChunkRefineBoxes(CChunk* chunk, const float eye[3], uint32_t* edges);

}  // namespace ITerrain
