// The first, pointer-linked form of the adjacency and the reducer, built into
// the tests only. The library's flat forms must give exactly the same results;
// the differential tests compare the two on generated meshes.
#pragma once

#include <cstdint>

#include "engine/services/meshreduce/meshreduce.h"

int MeshReferenceBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void* vertices,
                                unsigned indexCount, const uint16_t* indices, float tolerance,
                                MeshAdjacency* result);
bool MeshReferenceToCost(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
                         const uint16_t* indices, unsigned lockedCount, const uint16_t* lockedVertices,
                         const MeshAdjacency& adjacency, float threshold, float borderWeight,
                         float seamWeight, TArray<uint16_t>* out);
bool MeshReferenceToCount(uint32_t fvf, unsigned vertexCount, const void* vertices,
                          unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                          const uint16_t* lockedVertices, const MeshAdjacency& adjacency,
                          unsigned targetTriangles, float borderWeight, float seamWeight,
                          TArray<uint16_t>* out);
