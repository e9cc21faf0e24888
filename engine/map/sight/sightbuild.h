// The line-of-sight tree build on a plain input: placements with their model
// names and a provider that answers a model name with its convex solids. The
// map's SightBloat fills the input from its props and zones and answers names
// from the models' collision files; tests and the fuzz target use their own.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/model/mdlcollide.h"

struct Props;
struct Zones;

struct SightBuildPlacement {
  const wchar* model;  // the model file name, compared without ASCII case
  float position[3];
  float forward[3];  // vector A
  float up[3];       // vector B
  float scale;
  uint32_t key;    // SIGHT_NO_KEY for none
  uint32_t flags;  // bit 7: left out of the line of sight
};

// A model's solids as the collision file gives them: per solid its flags and
// plane count, then all planes in order.
struct SightModelSolids {
  TArray<uint32_t> flags;
  TArray<uint32_t> planeCounts;
  TArray<MdlCollisionPlane> planes;
};
// Fills solids for a model name; false when the model has none.
using SightModelProc = bool (*)(void* context, const wchar* model, SightModelSolids* solids);

// Solids of more planes make their model unusable (the hull-point search is
// quartic in the plane count); so does a tree deeper than this stop splitting.
constexpr uint32_t SIGHT_MAX_SOLID_PLANES = 256;
constexpr uint32_t SIGHT_MAX_TREE_DEPTH = 48;

// The three buffers of the Bloated chunk (node tree, placements, models).
void SightBuild(const float mapRect[4], const SightBuildPlacement* placements, unsigned count,
                SightModelProc provider, void* context, TArray<uint8_t>* nodes,
                TArray<uint8_t>* placementBytes, TArray<uint8_t>* models);
// The Bloated chunk from the Stripped one (signature, version, end tag):
// false, with nothing appended, when the stripped bytes are malformed.
bool SightBloatWith(const float mapRect[4], const SightBuildPlacement* placements, unsigned count,
                    SightModelProc provider, void* context, const void* stripped, unsigned bytes,
                    TArray<uint8_t>* out);
// The map's expansion of kind 17: props (bit 7 skipped) then zone models
// (vector A (0, 1, 0), no key; zones may be null), solids from the models'
// collision files, every file closed again.
bool SightBloat(const float mapRect[4], const Props* props, Zones* zones, const void* stripped,
                unsigned bytes, TArray<uint8_t>* out);
// The provider over ModelOpenCollisionFile and ModelReadCollisionPlanes.
bool SightModelFromFile(void* context, const wchar* model, SightModelSolids* solids);
