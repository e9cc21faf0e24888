// The path chunk's expansion: the Stripped payload as downloaded (header, the
// terrain's seed points, the server's checksum) becomes the Bloated one, with
// the ground flooded from the terrain, every map index built from the ground's
// and the props' segments, the pathable prop list, the obstacle grid, and the
// checksum compared with the CRC-32 of what was built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/map/collision/collision.h"
#include "engine/map/path/pathdata.h"

struct MsProgress;

// What PathBloat gathers from the map's parts. Every pointer may be null with
// a count of 0.
struct PathBloatInput {
  float mapRect[4] = {0, 0, 0, 0};  // min x, min y, max x, max y
  uint32_t classWord = 0;  // the map's flags: top byte the slope class, bit 0 the height rule
  const uint8_t* stripped = nullptr;
  size_t strippedBytes = 0;
  // The terrain's samples, row by row from the map's top edge.
  const float* heights = nullptr;
  uint32_t heightDims[2] = {0, 0};
  // Collision outlines first, then the props' outlines, seeds and portal sides.
  const MapCollisionPoint* sources = nullptr;
  unsigned sourceCount = 0;
  // Blocking point pairs: collision first, then props.
  const Vec2* blocking = nullptr;
  unsigned blockingCount = 0;
  // One prop id per map index (entry 0 the ground).
  const uint16_t* pathable = nullptr;
  unsigned pathableCount = 0;
  // The zones' obstacle circles in the order the zones gave them.
  const PathObstacle* circles = nullptr;
  unsigned circleCount = 0;
};

// Appends the Bloated payload to dst. False, with a log line and nothing
// appended, on a damaged stripped payload, a seed outside (-131071, 131071),
// a flood that cannot run or floods nothing, a map index that fails its build
// or does not follow the previous one, too few map indexes for the pathable
// props, or more than 32767 portal sides in one map index.
bool PathBloatFromInput(const PathBloatInput& input, MsProgress* progress, TArray<uint8_t>* dst);
