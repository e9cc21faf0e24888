// The debug walls' pieces, for the model build and its tests.
#pragma once

#include <vector>

#include "engine/map/path/pathdata.h"

// A wall along the ground from (x0, y0) to (x1, y1).
struct PathWallSegment {
  float x0, y0, x1, y1;
};

// Quads per geoset: four vertices each within 16-bit indices.
constexpr unsigned PATH_DEBUG_MAX_QUADS = 16384;

// The walls of one trapezoid: its sides without a portal (longer than a
// point), its top without an upper neighbour and its bottom without a lower
// one (the opposite edge instead where that edge is a point between two
// portals), and the pieces of its top that the upper neighbours leave open.
void PathDebugWalls(const PathTrapezoid& t, TArray<PathWallSegment>* out);
// Geosets of the walls' quads, PATH_DEBUG_MAX_QUADS at most each.
void PathDebugBuildGeosets(const PathWallSegment* walls, unsigned count,
                           std::vector<HandleRec*>* geosets);
