// The map's occluders (chunk kind 21): flat quadrilaterals placed by the map's
// authors (walls, cliffs) behind which nothing needs to be drawn. Each pass of
// the map asks for the occluders within 20000 units of the camera and hands
// their corners, four per occluder, to the graphics layer. A two-slot ball tree
// over the occluders' centres, rebuilt lazily after additions, keeps the query
// cheap. Occluders at equal distances from a node's two slots are spread
// over both, so many at one centre make a balanced tree; it is built and
// walked with loops all the same, so a deep tree (occluders in a long row
// make a chain) costs no stack.
//
// Payload: u32 "BCUF", u32 version 1, then sections in the Stripped form (a tag
// byte, no length) whatever the chunk's stage: tag 0 holds a u16 count and that
// many records {u8 point count n, u32 value, n points of three floats}; tag 255
// ends. Only records of four points are kept: the graphics layer reads four
// points per occluder, so other records are read past, counted and logged.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "base/rtl/types.h"

struct HandleRec;

constexpr uint32_t OCCLUDERS_SIGNATURE = 0x46554342;  // the bytes "BCUF"
constexpr uint32_t OCCLUDERS_VERSION = 1;
// Occluders whose centre is farther from the query point are not returned.
constexpr float OCCLUDERS_QUERY_DISTANCE = 20000.0f;
constexpr uint32_t OCCLUDER_POINTS = 4;

struct COccluder {
  uint32_t value = 0;  // as stored in the chunk; the client does not read it
  TArray<Vec3> points{21};
  Vec3 centre = {0, 0, 0};  // the mean of the points
  // No debug model in this build.
};

// A tree node: two occluder slots, and per slot the radius covering every
// occluder stored below it, the child holding them (0: none; the root is
// node 0, never a child) and their number.
struct OccluderNode {
  COccluder* m_planes[2];
  float radius[2];
  uint32_t child[2];
  uint32_t count[2];
};

struct COccluders {
  TArray<COccluder*> occluders{64};
  // The ball tree, root first; rebuilt on the first query after a change.
  TArray<OccluderNode> nodes{64};
  uint32_t treeDirty = 1;
  uint32_t debugDraw = 0;  // nothing in this build sets it
  // Work arrays of the collection, kept between queries.
  TArray<uint64_t> stack{64};
  TArray<COccluder*> found{64};
};

COccluders* OccludersCreate();
// Null when the payload is refused (signature, version, truncation, a missing
// end tag).
COccluders* OccludersLoad(unsigned bytes, const void* data, const wchar* fileNames);
// Ignores null.
void OccludersDestroy(COccluders* occluders);
void OccludersClear(COccluders* occluders);
// A new occluder with a copy of the points; count must not be 0.
void OccludersAdd(COccluders* occluders, const Vec3* points, uint32_t count, uint32_t value);
// Appends the points of every occluder whose centre lies within 20000 units of
// `point`, in the tree's walk order; *count receives the number of occluders.
void OccludersQuery(COccluders* occluders, const Vec3& point, TArray<Vec3>* points,
                    uint32_t* count);
// Appends each occluder's debug model when debug drawing is on (never in this
// build).
void OccludersAddDebug(COccluders* occluders, TArray<HandleRec*>* list);
// The map's switch for drawing occluders: only logs that this build has none.
void OccludersDebugToggle();

// The tree: insertion of one occluder and collection (into `found`) around a
// point.
void OccluderTreeInsert(COccluders* occluders, COccluder* occluder);
void OccluderTreeCollect(COccluders* occluders, const Vec3& point, float distance);
