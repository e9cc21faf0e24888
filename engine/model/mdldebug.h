// Model debug views: the debug material modes and the debug effect models
// with the geosets they show, built from a model's collision data, geosets,
// lights and sound events and kept with the geometry once made. Collision data
// is outside data: planes and path points that break its limits are skipped,
// and every geoset keeps below 65536 vertices so its 16-bit indices never
// wrap. Interactive thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/mdlcollide.h"

struct HandleRec;

// The most planes a hull may have: a hull of c planes makes up to c × (c + 3)
// vertices (and c³ clip steps), so 254 keeps its geoset below 65536 vertices.
constexpr uint32_t MDL_DEBUG_MAX_HULL_PLANES = 254;
// The most vertices of a path or normal-line geoset.
constexpr uint32_t MDL_DEBUG_MAX_VERTICES = 65536;
// The half-size of the square each hull plane starts from.
constexpr float MDL_DEBUG_HULL_EXTENT = 100000.0f;
// The length of the normal lines.
constexpr float MDL_DEBUG_NORMAL_LENGTH = 10.0f;
// The segments of every cylinder of the effect models.
constexpr uint32_t MDL_DEBUG_SEGMENTS = 30;
// Type 9: the cylinder shown for a geometry with lights.
constexpr float MDL_DEBUG_LIGHT_RADIUS = 100.0f;
constexpr float MDL_DEBUG_LIGHT_HALF_HEIGHT = 5000.0f;
// Type 10: the half-size of the box at a sound event and the range shown for
// a distance of 0.
constexpr float MDL_DEBUG_SOUND_BOX = 5.0f;
constexpr float MDL_DEBUG_SOUND_DEFAULT_RANGE = 1080.0f;

// A path point of the collision file's shape records (chunk 4004), 16 bytes:
// {u16 flags, u8 kind, u8 reserved, f32 x, y, z}.
enum : uint16_t {
  MDL_PATH_FLAG_SINGLE = 0x1,    // stands alone
  MDL_PATH_FLAG_PAIR_END = 0x2,  // ends the pair before it: the pair takes both points
  MDL_PATH_FLAG_LIST_END = 0x8000,
};
struct MdlPathPoint {
  uint16_t flags;
  uint8_t kind;
  Vec3 position;
};
MdlPathPoint MdlDecodePathPoint(const MdlCollisionRecord& record);

// A hull plane is used when its values are finite and it holds its own point
// p0 = −d · n: |n · p0 + d| < 0.01 (planes of collision data have unit normals).
bool MdlDebugPlaneUsable(const MdlCollisionPlane& plane);
// Clips the polygon by the plane (a, b, c, d), keeping where a x + b y + c z + d
// is not below −1e-8 and adding the crossing points.
void MdlDebugClipPolygon(std::vector<Vec3>* polygon, const float plane[4]);
// The hull colour (ARGB) of a plane-set flag (the mapped kind).
uint32_t MdlDebugHullColour(uint32_t flags);

// One geoset of a debug view with its colour.
struct MdlDebugGeoset {
  HandleRec* geoset = nullptr;
  uint32_t colour = 0;
};
// One geoset per hull of the plane sets (flags[i], planeCounts[i] planes in
// order), vertex format position, normal and one texture set. A hull without
// triangles gives no geoset; a hull past MDL_DEBUG_MAX_HULL_PLANES is left out
// (one log line naming displayName per call). Appends to out.
void MdlDebugBuildHulls(const TArray<uint32_t>& flags, const TArray<uint32_t>& planeCounts,
                        const TArray<MdlCollisionPlane>& planes, const wchar* displayName,
                        std::vector<MdlDebugGeoset>* out);

// The path geosets (position only; null when empty): the vertical quads of
// kind-0 pairs and of other pairs, the flat strips of kind-0 pairs and of
// other pairs, and the squares of single points.
enum { MDL_PATH_VERTICAL0, MDL_PATH_VERTICAL, MDL_PATH_FLAT0, MDL_PATH_FLAT, MDL_PATH_SINGLES, MDL_PATH_GEOSETS };
void MdlDebugBuildPaths(const TArray<MdlCollisionRecord>& shapes, const wchar* displayName,
                        HandleRec* out[MDL_PATH_GEOSETS]);

// --- the model's debug switches

// Model flag of the effect models laid out as the model's own graphics model
// (types 5 and 6: normal lines, vertex-group colours): the pose sets their
// world transforms and the visibility tracks their submodels with the model's.
constexpr uint32_t MODEL_FLAG_DEBUG_LINES = 0x400;
// The effect model's debug tag: the file id with these bits.
constexpr uint32_t MODEL_DEBUG_TAG_EFFECT = 0xD0000000;

// The flat view's colour of a geometry with n submodels: white to green (up to
// 5), green to yellow (up to 10), yellow to red (15 and more).
uint32_t MdlDebugSubmodelCountColour(uint32_t n);
// Mode 0 normal, 1 the mip-level view (material set type -1), 2 the flat view
// (type -2, every submodel coloured by the submodel count). Other modes, and a
// model not built, change nothing.
void ModelSetDebugMaterialMode(HModel model, uint32_t mode);
// Closes the effect model, stores the type and builds the effect model of it.
void ModelSetDebugEffectModel(HModel model, uint32_t type);
// Builds the effect model of the stored type (none for 0) on a built model
// without one: 1 collision hulls, 2 the geosets in translucent blue with the
// two path geosets, 3 both, 4 the flat path geosets, 5 normal lines of
// MDL_DEBUG_NORMAL_LENGTH and 6 vertex-group colours (both with flag
// MODEL_FLAG_DEBUG_LINES; geosets without lines or groups show as the model
// draws them, and the model's other parts follow), 7 and 8 the skeleton's
// bounding cylinder 0 or 1, 9 a tall cylinder when the geometry has lights,
// 10 a box and a range cylinder per sound event. A type that makes nothing
// leaves no effect model. The geosets of types 1-6 are made once per geometry
// and kept with it (the collision file is read once).
void ModelRebuildDebugEffectModel(CModel* model);
// The colour of a vertex whose group blends `bones` transforms: 1 white,
// 2 red, 3 green, 4 blue (any other count white).
uint32_t MdlDebugBoneCountColour(uint32_t bones);
// The range type 10 shows for a sound's distance parameter: the distance, or
// MDL_DEBUG_SOUND_DEFAULT_RANGE for 0 (and for a negative or non-finite one).
float MdlDebugSoundRange(float distance);
// Closes the debug geosets kept with the geometry (its contents are cleared).
void MdlDebugFreeGeometry(CModelGeometry* geometry);

// The mip-level view texture of a texture name of the model file: a DXT1, DXT3
// or DXT5 image of power-of-two sides whose levels from 1 on (of at least 16
// texels) have every block's colours replaced by red (level 1), green (2) or
// blue (3 and beyond), DXT1 blocks keeping their mode. Any other image, and
// every failure, gives a new handle of the white texture.
HandleRec* MdlTex(const wchar* modelFileName, const wchar* textureName);
// The recolouring alone, on the levels of an image (exposed for tests).
void MdlTexRecolour(void* const* levels, uint32_t format, ImgDims dims, unsigned levelCount);
