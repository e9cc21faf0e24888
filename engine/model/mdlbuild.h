// The model build: turns a constructed model into something drawable. The
// geometry's geosets become three level-of-detail geoset lists once per
// geometry; each model gets its own clouds, cloths, lightnings, streaks,
// lights, material sets, ambient sounds and one graphics model whose submodels
// are, in this order, the geosets, the clouds, the cloths, the lightnings and
// the streaks. Before anything is made the skeleton and the geometry are
// checked against each other; a model that fails (or has nothing to draw, or a
// skeleton without sequences) draws the placeholder cylinder and is not built.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

struct HandleRec;
class CModel;
class CModelGeometry;
class CModelSkeleton;

// The line logged (once per 10 s) when the skeleton and the geometry of a
// model do not fit each other.
constexpr const char* MODEL_BUILD_MISMATCH = "Model %S: skeleton and geometry do not match";
// The line logged when a permanent attachment is skipped because its file is
// already being built further up, or the chain is too deep.
constexpr const char* MODEL_BUILD_ATTACH_SKIPPED =
    "Model %S: permanent attachment '%S' skipped (its file is already being built, or nesting "
    "is too deep)";
constexpr unsigned MODEL_BUILD_MAX_NESTING = 16;

// Debug tags of the graphics model: the skeleton's file id with one of these.
constexpr uint32_t MODEL_DEBUG_TAG_FILE = 0xF0000000;
constexpr uint32_t MODEL_DEBUG_TAG_COMPOSITE = 0xE0000000;

// Model flags the build sets.
constexpr uint32_t MODEL_FLAG_AMBIENT_SOUNDS = 0x400000;
constexpr uint32_t MODEL_FLAG_COLOUR_TRACKS = 0x40000000;
constexpr uint32_t MODEL_FLAG_BINARY_MATERIALS = 0x80000000;

// The play flags of the ambient sounds.
constexpr uint32_t MODEL_AMBIENT_SOUND_FLAGS = 0x811;

// Creates the geometry's level-of-detail geosets once (m_grGeosets: level 1,
// 2 and 4, entry level × geoset count + k; equal index counts share one
// object through duplicate handles).
void GeometryBuildGeosets(CModelGeometry* geom);

// Checks the skeleton and the geometry of a model against each other (and the
// effect parameters the graphics objects assert). False with a short reason
// when they do not fit.
bool MdlBuildCheck(const CModelSkeleton* skel, const CModelGeometry* geom, bool fileSkeleton,
                   const char** reason);

// Closes the model's clouds, cloths, lightnings and streaks.
void ModelFreeParts(CModel* model);
// Undoes the build: the graphics model, the parts, the lights and the two
// material sets (a composite rebuild starts from here).
void ModelFreeBuild(CModel* model);
