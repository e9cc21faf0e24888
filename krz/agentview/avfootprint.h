// Footprints and path markers. Each footstep lays a small textured quad under
// the foot, cut along the terrain's triangle grid so that every piece lies on
// one terrain triangle, into the vertex set of its 3072 x 3072 world square (a
// chunk of at most 512 vertices, recycling its oldest footprints when full; at
// most 256 chunks, the least recently drawn or created goes first). The path
// markers are a grid of 1152-unit cells over the map in which the player
// leaves at most one marker per cell, none within 1152 units of another, for
// the world map. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/map/mappath.h"

struct HandleRec;

// A footprint of the foot kind (0..3: bit 1 picks the image pair, odd kinds
// are mirrored) at the foot position, facing (x, y), sized by the model's
// scale; the ground point names the plane and the surface.
void AvFootprintAdd(const MapPoint& ground, const Vec3& foot, const Vec2& facing, float size,
                    uint32_t kind);
// Appends the models of the chunks of the 3 x 3 squares around the eye.
void AvFootprintGather(const Vec3& eye, TArray<HandleRec*>* models);

// A path marker at (x, y) when its cell is free and no marker lies within
// 1152 units.
void AvPathMarkAdd(float x, float y);
// The grid (width x height entries, row by row; 0 none, else 0x8000 | y63 << 6
// | x63: the position inside the cell in 63rds); null without a map.
const uint16_t* AvGetPathMarkers(uint32_t* width, uint32_t* height);

// What the tests look at.
struct AvFootprintTestChunk {
  int32_t cellX, cellY;
  uint32_t vertexCount, indexCount, writeIndex, freeVertices, footprints;
  float minZ, maxZ;
  HandleRec* dynaset;
  HandleRec* model;
};
// The live chunks, least recently used first.
uint32_t AvFootprintTestChunks(AvFootprintTestChunk* out, uint32_t max);
bool AvFootprintTestDetailed();
// Overrides the random bit of the image variant (0 or 1; -1 back to random).
void AvFootprintTestSetVariant(int32_t variant);
// Answers the surface type in place of the map (null: the map's).
void AvFootprintTestSetSurface(uint32_t (*query)(const MapPoint& point));
// The rectangle footprints must stay inside (the map's until the next reset).
void AvFootprintTestSetRect(const float rect[4]);
