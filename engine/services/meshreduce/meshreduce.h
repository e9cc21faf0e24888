// Mesh reduction for levels of detail: the triangle adjacency of an indexed
// list (by vertex index and by welded position) and the quadric edge-collapse
// reducer that uses it. Every call keeps all of its working state in its own
// objects, so any number of reductions may run at once on different threads.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct MeshAdjacency {
  // One entry per index: entry 3t + k is the triangle across edge k of
  // triangle t (corner k to corner k + 1), or -1.
  TArray<int32_t> adjacency;        // found by vertex index
  TArray<int32_t> weldedAdjacency;  // found by welded position
  // One block per welded group of two or more vertices: the count n, then the
  // n vertex indices (the last welded vertex first, the group's maker last).
  TArray<uint16_t> shared;
};

// Builds the adjacency of indexCount indices (three per triangle) over
// vertexCount vertices of vertexSize bytes whose first 12 bytes are the
// position; vertices within tolerance of each other weld. Returns 1 when a
// directed edge between two welded positions occurs in more than one triangle,
// else 0. Input that breaks the preconditions (vertexSize below 12, an index
// count that is not a multiple of 3, an index at or beyond vertexCount) gives
// lists of -1, no shared blocks and 0.
int MeshReduceBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void* vertices,
                             unsigned indexCount, const uint16_t* indices, float tolerance,
                             MeshAdjacency* result);

// Reduces until the cheapest remaining collapse costs at least threshold and
// appends the surviving triangles (three u16 each, in input order) to out.
// fvf is the vertex format (GR_FVF_*): it gives the stride and, with the
// first texture set, the texture term. adjacency must be the one built over the
// same vertices and indices. Locked vertices never move. Returns false and
// appends nothing when the input breaks the preconditions (an index or a locked
// vertex at or beyond vertexCount, an index count not a multiple of 3, an
// adjacency of another size or with overlapping groups).
bool MeshReduceToCost(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
                      const uint16_t* indices, unsigned lockedCount, const uint16_t* lockedVertices,
                      const MeshAdjacency& adjacency, float threshold, float borderWeight,
                      float seamWeight, TArray<uint16_t>* out);

// The same, making (indexCount / 3 - targetTriangles) / 2 collapses, fewer
// when no collapse is left (a target above the triangle count makes none).
bool MeshReduceToCount(uint32_t fvf, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                       const uint16_t* lockedVertices, const MeshAdjacency& adjacency,
                       unsigned targetTriangles, float borderWeight, float seamWeight,
                       TArray<uint16_t>* out);
