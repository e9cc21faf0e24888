// The tests' path library (loaded at run time like the real one, never
// installed or linked): a square mesh from (0, 0) to (1000, 1000) with one wall
// from (500, 800) to (600, 200). Chunks must start with "wall"; other bytes are
// refused with an error report. Paths run straight (two points, three when
// smoothed). It counts its live path and collision objects, and a hook replaces
// the wall the collisions report. Built with PE_TEST_NO_ROOT its entry gives no
// root.
#include <cstdint>
#include <cstring>

#include "engine/map/pathengine/peabi.h"

namespace {

// Stands in for the path library behind the same function tables the wrapper calls. The entry
// stores the error handler and hands out a static root, whose loadMesh gives a static mesh; only
// paths and collisions are allocated, and g_live counts them up on creation and down on release.
// Several functions check their arguments against fixed values and answer null or cell -1 when the
// caller passes others.
int g_live = 0;
PeEdge g_wall = {500, 800, 600, 200};
bool g_edgeOverride = false;
PeEdge g_edge{};
PeErrorHandler* g_handler = nullptr;

struct TestPath : PePath {
  PePosition points[3];
  int32_t count;
};
struct TestCollision : PeCollision {
  PeEdge edge;
};

void ReleasePath(PePath* path, int32_t) {
  --g_live;
  delete static_cast<TestPath*>(path);
}
int32_t PathCount(PePath* path) { return static_cast<TestPath*>(path)->count; }
const PePosition* PathPositions(PePath* path) { return static_cast<TestPath*>(path)->points; }
// The null slots are entries the wrapper does not call; a new call there needs a function here
// first.
const PePathOps kPathOps = {ReleasePath, nullptr, PathCount, {nullptr, nullptr}, PathPositions};

void ReleaseCollision(PeCollision* c, int32_t) {
  --g_live;
  delete static_cast<TestCollision*>(c);
}
void CollisionEdge(PeCollision* c, PeEdge* edge) { *edge = static_cast<TestCollision*>(c)->edge; }
const PeCollisionOps kCollisionOps = {ReleaseCollision, nullptr, CollisionEdge};

int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; }

PePosition Position(PeMesh*, int32_t x, int32_t y, int32_t height) {
  // The bounds are inclusive, so (1000, 1000) is on the mesh. A search height other than 50000
  // finds nothing.
  if (height != 50000 || x < 0 || y < 0 || x > 1000 || y > 1000) return {x, y, -1};
  return {x, y, 0};
}
float Height(PeMesh*, const PePosition* p) { return float(p->x + p->y) / 10; }
void Prepare(PeMesh*, PeShape*, void*) {}

PeCollision* FirstCollision(PeMesh*, PeShape*, void*, const PePosition* from, int32_t x,
                            int32_t y, int32_t*) {
  const PeEdge& w = g_wall;
  const int64_t ex = w.x1 - w.x0, ey = w.y1 - w.y0;
  const int64_t d1 = Cross(ex, ey, from->x - w.x0, from->y - w.y0);
  const int64_t d2 = Cross(ex, ey, x - w.x0, y - w.y0);
  const int64_t mx = x - from->x, my = y - from->y;
  const int64_t d3 = Cross(mx, my, w.x0 - from->x, w.y0 - from->y);
  const int64_t d4 = Cross(mx, my, w.x1 - from->x, w.y1 - from->y);
  // The ends must lie strictly on opposite sides of the wall's line, while passing through a wall
  // end counts as a hit. From (100, 500) to (900, 510), d1 = -270000 and d2 = 211000, with d3 and
  // d4 also of opposite signs: blocked. The slide from (550, 505) to (570, 385) has d1 = d2 = 500:
  // free.
  if (!((d1 < 0 && d2 > 0) || (d1 > 0 && d2 < 0)) || !((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0)))
    return nullptr;
  ++g_live;
  TestCollision* c = new TestCollision;
  c->ops = &kCollisionOps;
  // The override changes only the edge reported; whether a move is blocked still depends on
  // g_wall.
  c->edge = g_edgeOverride ? g_edge : g_wall;
  return c;
}

TestPath* NewPath(const PePosition& a, const PePosition& b, bool smoothed) {
  ++g_live;
  TestPath* path = new TestPath;
  path->ops = &kPathOps;
  path->points[0] = a;
  // The added 1 puts the middle point off the straight line: (100, 100) to (900, 900) gives (500,
  // 501), which shows that smoothing took place.
  if (smoothed) path->points[1] = {(a.x + b.x) / 2, (a.y + b.y) / 2 + 1, 0};
  path->points[smoothed ? 2 : 1] = b;
  path->count = smoothed ? 3 : 2;
  return path;
}
PePath* FindPath(PeMesh*, PeShape*, void*, const PePosition* a, const PePosition* b) {
  return NewPath(*a, *b, false);
}
PePath* SmoothPath(PeMesh*, PeShape*, PePath* path, void*, void*, void*, float distance, float f1,
                   float f2) {
  // On null the wrapper keeps its straight path, so changed smoothing values show up as two points
  // instead of three.
  if (distance != 20 || f1 != 0.3f || f2 != 0.4f) return nullptr;
  const TestPath* p = static_cast<TestPath*>(path);
  return NewPath(p->points[0], p->points[p->count - 1], true);
}

PeMeshOps MakeMeshOps() {
  PeMeshOps ops{};
  ops.position = Position;
  ops.height = Height;
  ops.prepareCollision = Prepare;
  ops.preparePaths = Prepare;
  ops.firstCollision = FirstCollision;
  ops.findPath = FindPath;
  ops.smoothPath = SmoothPath;
  return ops;
}
const PeMeshOps kMeshOps = MakeMeshOps();
PeMesh g_mesh = {&kMeshOps};
// Just a non-null token for the wrapper to pass back. It points at the mesh and must not be used
// as a shape.
PeShape* const kShape = reinterpret_cast<PeShape*>(&g_mesh);

PeShape* NewShape(PeRoot*, int32_t count, const int32_t* coords) {
  static const int32_t want[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};
  return count == 6 && memcmp(coords, want, sizeof want) == 0 ? kShape : nullptr;
}
PeMesh* LoadMesh(PeRoot*, const char* format, const void* data, uint32_t bytes, void*) {
  if (strcmp(format, "tok") != 0 || bytes < 4 || memcmp(data, "wall", 4) != 0) {
    // The null text makes the wrapper's handler print its "(null)" replacement.
    g_handler->ops->report(g_handler, "Mesh", nullptr, nullptr);
    return nullptr;
  }
  return &g_mesh;
}
// Nothing to free: root, mesh and shape are static.
void Release(PeRoot*) {}

PeRootOps MakeRootOps() {
  PeRootOps ops{};
  ops.newShape = NewShape;
  ops.loadMesh = LoadMesh;
  ops.release = Release;
  return ops;
}
const PeRootOps kRootOps = MakeRootOps();
PeRoot g_root = {&kRootOps};

}  // namespace

extern "C" __attribute__((visibility("default"))) PeRoot* PathLibraryEntry(PeErrorHandler* handler) {
  // Must be set before loadMesh can run, since a refused chunk is reported through it.
  g_handler = handler;
#ifdef PE_TEST_NO_ROOT
  return nullptr;
#else
  return &g_root;
#endif
}

extern "C" __attribute__((visibility("default"))) int PeTestLiveObjects() { return g_live; }

// Makes collisions report this edge (x0 == x1 && y0 == y1 included).
extern "C" __attribute__((visibility("default"))) void PeTestSetEdge(int32_t x0, int32_t y0,
                                                                     int32_t x1, int32_t y1) {
  // Nothing here switches the override off again, so it holds for all later collisions while the
  // library stays loaded.
  g_edgeOverride = true;
  g_edge = {x0, y0, x1, y1};
}
