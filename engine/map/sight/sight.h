// Line of sight against the convex collision solids of a map's placed models
// (map chunk kind 17, "Sight"). The Bloated chunk holds a 2-D kd-tree over x and
// y whose nodes list placement indices, the placements (world-to-model rows, a
// model offset and a state key) and the models' convex solids; a query walks
// the tree, tests the segment against every placement it meets and reports the
// nearest hit as a fraction of the segment. Used on the interactive thread
// only: queries write the per-placement stamps and must not overlap.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct Sight;

// The stored layout.
constexpr uint32_t SIGHT_SIGNATURE = 0x53474854;  // "THGS"
constexpr uint32_t SIGHT_VERSION = 2;
constexpr uint32_t SIGHT_PLACEMENT_BYTES = 56;
constexpr uint32_t SIGHT_NO_KEY = 0xFFFFFFFF;
// Solid flags: bit 0 blocks only in state 1, bit 1 only in state 2; bits 2
// and 3 are the kinds a query selects (flags 0 mean kind 8).
constexpr uint32_t SIGHT_SOLID_STATE1 = 1;
constexpr uint32_t SIGHT_SOLID_STATE2 = 2;
constexpr uint32_t SIGHT_KIND_MASK = 0xC;

// An empty sight: every query reports no hit. The rectangles {min x, min y,
// max x, max y} are kept with the data.
Sight* SightCreate(const float rect0[4], const float rect1[4]);
// A sight from a Bloated chunk; null when anything in it is malformed. Every
// node, child link, placement index, model and solid offset is checked here,
// so queries read only in-bounds records.
Sight* SightImport(const float rect0[4], const float rect1[4], const void* data, unsigned bytes);
void SightDestroy(Sight* sight);
// Sets the state of the placement with this key (1 or 2 from the gadgets);
// an unknown key changes nothing.
void SightSetState(Sight* sight, uint32_t key, uint32_t state);
// The segment p0 -> p1 (swept by a sphere of the radius when it is positive)
// against the solids of the kinds in flags: true on a hit, *fraction set to 1
// and lowered to the nearest hit (0 at p0). An empty sight gives false and
// leaves *fraction alone.
bool SightQuerySegment(Sight* sight, const float p0[3], const float p1[3], uint32_t flags,
                       float* fraction, float radius);

// Tests: the query counter (to run queries across its wrap) and the depth of
// the imported tree (root = 1, 0 for none).
void SightSetQueryCounterForTest(Sight* sight, uint32_t counter);
uint32_t SightGetTreeDepth(const Sight* sight);
