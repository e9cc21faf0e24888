// Built primitives: a box, a flat disc, a closed cylinder, a sphere and a flat quad as
// geosets or one-submodel models, and textures and materials of one ARGB
// colour held in a single 4 x 4 DXT block. Vertices are 0x105 (position,
// normal, one texture set), indices triangle lists. Interactive thread only;
// bad arguments are fatal assertions.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"

struct HandleRec;
using HGrGeoset = HandleRec*;
using HGrModel = HandleRec*;
using HGrMaterial = HandleRec*;
using HGrTexture = HandleRec*;
using HGrTextureCube = HandleRec*;

// The shapes' vertex format: GR_FVF_POSITION | GR_FVF_NORMAL | one texture set.
constexpr uint32_t GR_BUILD_FVF = 0x105;

// 26 vertices and 48 indices: fans on the bottom and top, two triangles a side.
HGrGeoset GrBuildBoxGeoset(const Vec3& minPoint, const Vec3& maxPoint);
// A disc facing -z with segments rim vertices; layout 1 maps the texture onto
// the disc, any other gives (cos, sin).
HGrModel GrBuildDiscModel(const Vec3& centre, float radius, uint32_t segments, uint32_t layout,
                          HGrMaterial material);
// A closed cylinder around (x, y) from z0 to z1.
HGrGeoset GrBuildCylinderGeoset(float x, float y, float radius, float z0, float z1,
                                uint32_t segments);
HGrModel GrBuildCylinderModel(float x, float y, float radius, float z0, float z1,
                              uint32_t segments, HGrMaterial material);
// A sphere of rings latitude rings (3 <= rings < 255) and as many segments
// around z, from its top (centre.z - radius: a smaller z is higher) to its
// bottom; normals point outward and the triangles face outward. The texture
// coordinate runs over (0..1) x (0..1), segments then rings from the top,
// multiplied by textureScale; the seam repeats the first segment.
HGrModel GrBuildSphereModel(const Vec3& centre, float radius, const Vec2& textureScale,
                            uint32_t rings, HGrMaterial material);
// rect = {x0, y0, x1, y1}; layout 1 maps (0..1), any other (-1..1).
HGrGeoset GrBuildQuadGeoset(const float rect[4], float z, uint32_t layout);
HGrModel GrBuildQuadModel(const float rect[4], float z, uint32_t layout, HGrMaterial material);

// The DXT block of one colour: alpha 0 and 255 give DXT1 (8 bytes), any other
// alpha DXT5 (16 bytes).
void GrBuildColorBlock(const uint32_t* argb, uint32_t* format, uint8_t block[16]);
// 4 x 4 textures of three levels, all the one block.
HGrTexture GrBuildColorTexture(const uint32_t* argb);
HGrTexture GrBuildColorTextureEx(const uint32_t* argb, uint32_t textureFlags);
HGrTextureCube GrBuildColorTextureCube(const uint32_t* argb, uint32_t textureFlags);
// One layer over a colour texture: operation 0 when opaque, 7 (blend by the
// texture's alpha) otherwise; sort order 0.
HGrMaterial GrBuildSolidMaterial(const uint32_t* argb);
HGrMaterial GrBuildColorMaterial(const uint32_t* argb, uint32_t materialFlags,
                                 uint32_t textureFlags);
