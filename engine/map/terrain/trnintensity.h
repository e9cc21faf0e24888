// The light intensity of the terrain samples: how much each sample faces the
// sun, from the normals of the four triangles around it. Computed for the
// whole terrain by the expansion (TerrainBakeIntensity) and again for a
// rectangle of a terrain whose heights or sun changed (TerrainRelightRect).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/map/terrain/terrain.h"

// The intensity 0..255 of a sample of height centre whose neighbours one
// sample up (-y), left, right and down (+y) have the given heights, lit from
// the unit direction light (z downward): d = n . light clamped to [0, 1] for
// the mean normal n of the four triangles, 255 (1 - (1 - d)^4) rounded.
// Heights must be finite (the import keeps them within 2^20).
uint8_t SampleIntensity(float up, float left, float centre, float right, float down,
                        const Vec3& light);

// Computes dims.x x dims.y intensities from heights stored as 4-byte floats in
// chunk order at heightBytes (no alignment needed) and appends them to out in
// the same order. heightBytes may lie inside out: they are read before out
// grows. Neighbours outside the grid take the centre height. light.y must be 0.
void TerrainBakeIntensity(const uint32_t dims[2], const Vec3& light, const uint8_t* heightBytes,
                          TArray<uint8_t>* out);

// Recomputes the intensity grid of terrain over the sample rectangle
// [x0, x1) x [y0, y1) (x1, y1 clamped to dims + 1) from its height grid, in
// place and without allocating. Neighbours outside the grid (before column or
// row 0, past column dims.x or row dims.y) take the centre height.
void TerrainRelightRect(ITerrain::CTerrain* terrain, const Vec3& light, const MsGridRect& rect);
