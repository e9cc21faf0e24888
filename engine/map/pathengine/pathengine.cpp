// The outside path-finding library's wrapper. The library answers in integer
// positions we do not control: every value from it that is rounded or stored
// is range-checked first (a move ends where one is out of range), integer
// products are taken in 64 bits, a negative point count is 0 and null texts
// print as "(null)".
#include "engine/map/pathengine/pathengine.h"

#include <dlfcn.h>

#include <cmath>
#include <string>

#include "base/os/ospath.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/path.h"
#include "engine/map/pathengine/peabi.h"

namespace {

// Answers altitude, path and move queries by calling a library loaded at run time through tables
// of function pointers. PeCreate loads it, gets its root and makes one shape; PeCreateFromChunk
// adds the mesh and prepares it for that shape, which path and move queries then pass back. A
// query first turns its float points into library positions with Lookup and gives up where the
// start's or goal's cell is -1. Paths and collisions are released here once their data is copied
// out.
constexpr int32_t kSearchHeight = 50000;
constexpr float kRoundLimit = float(0x001FFFFF);  // MathRound's range
const int32_t kShape[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

std::u16string g_libraryPath;  // empty: the program folder's default

int32_t Report(PeErrorHandler*, const char* type, const char* text, void*) {
  LogMsgA(2, "Path error (%s): %s", type ? type : "(null)", text ? text : "(null)");
  return 0;
}
void DestroyHandler(PeErrorHandler*) {}
const PeErrorHandlerOps kHandlerOps = {DestroyHandler, Report};

// A NaN fails both comparisons, so it is refused like a value that is too large.
bool Roundable(double v) { return v >= -kRoundLimit && v <= kRoundLimit; }

// The library file's OS path: absolute only.
bool LibraryPath(std::string* out) {
  std::u16string path = g_libraryPath;
  if (path.empty()) {
    wchar dir[1024];
    PathGetProgramDir(dir, 1024);
    path = std::u16string(dir) + u"PathEngine.so";
  }
  char os[4096];
  // Given a name without a slash, dlopen would search the system's library folders.
  if (!PathToOs(os, sizeof os, path.c_str()) || os[0] != '/') return false;
  *out = os;
  return true;
}

}  // namespace

// Owns the module and the root. The library gets the address of handler, so the object must stay
// in place and outlive the root.
struct PeObject {
  void* module = nullptr;
  PeRoot* root = nullptr;
  PeMesh* mesh = nullptr;
  PeShape* shape = nullptr;
  PeErrorHandler handler{&kHandlerOps};
};

void PeSetLibraryPath(const wchar* path) { g_libraryPath = path ? path : u""; }

PeObject* PeCreate() {
  PeObject* object = new PeObject;
  std::string path;
  if (!LibraryPath(&path)) {
    LogMsgA(2, "Path library not loaded: its path is not absolute");
    return object;
  }
  object->module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!object->module) return object;
  const PeEntryProc entry = reinterpret_cast<PeEntryProc>(dlsym(object->module, PE_ENTRY_NAME));
  object->root = entry ? entry(&object->handler) : nullptr;
  if (!object->root) {
    dlclose(object->module);
    // Cleared so that PeDestroy does not close the module again.
    object->module = nullptr;
    return object;
  }
  object->shape = object->root->ops->newShape(object->root, 6, kShape);
  return object;
}

PeObject* PeCreateFromChunk(unsigned bytes, const void* data) {
  PeObject* object = PeCreate();
  if (object->mesh) {
    object->root->ops->release(object->root);
    object->mesh = nullptr;
  }
  if (bytes == 0 || !object->root) return object;
  object->mesh = object->root->ops->loadMesh(object->root, "tok", data, bytes, nullptr);
  if (!object->mesh) {
    // Null is kept for refused bytes; a missing library gives an object without a mesh instead.
    PeDestroy(object);
    return nullptr;
  }
  object->mesh->ops->prepareCollision(object->mesh, object->shape, nullptr);
  object->mesh->ops->preparePaths(object->mesh, object->shape, nullptr);
  return object;
}

void PeDestroy(PeObject* object) {
  if (!object) return;
  // The root's release runs code inside the module, so it must come before dlclose.
  if (object->root) object->root->ops->release(object->root);
  if (object->module) dlclose(object->module);
  delete object;
}

bool PeHasMesh(const PeObject* object) { return object && object->mesh; }

namespace {

// The library's position under a point; cell -1 when the point cannot be
// rounded or lies off the mesh.
PePosition Lookup(PeObject* object, double x, double y) {
  if (!Roundable(x) || !Roundable(y)) return {0, 0, -1};
  return object->mesh->ops->position(object->mesh, MathRound(float(x)), MathRound(float(y)),
                                     kSearchHeight);
}

void Append(unsigned maxCount, unsigned* count, float (*points)[4], double x, double y) {
  if (*count >= maxCount) return;
  points[*count][0] = float(x);
  points[*count][1] = float(y);
  points[*count][2] = 0;
  points[*count][3] = 0;
  ++*count;
}

// One unit toward the left of the edge E when (px, py) lies strictly on its
// right: the first form moves contact points, the second the slide vector.
bool RightOf(int64_t px, int64_t py, const PeEdge& e, int64_t ex, int64_t ey) {
  return (px - e.x0) * ey > (py - e.y0) * ex;
}

}  // namespace

bool PeQueryAltitude(PeObject* object, const float point[2], float* altitude) {
  *altitude = 0;
  if (!PeHasMesh(object)) return false;
  // The point (300.4, 199.6) is looked up as (300, 200); with a library height of 50 there, the
  // altitude is -50.
  const PePosition p = Lookup(object, point[0], point[1]);
  if (p.cell == -1) return false;
  *altitude = -object->mesh->ops->height(object->mesh, &p);
  return true;
}

void PeQueryPath(PeObject* object, const float start[2], const float goal[2], bool smooth, float,
                 unsigned maxCount, unsigned* count, float (*points)[4]) {
  *count = 0;
  if (!PeHasMesh(object)) return;
  const PePosition a = Lookup(object, start[0], start[1]);
  const PePosition b = Lookup(object, goal[0], goal[1]);
  if (a.cell == -1 || b.cell == -1) return;
  PeMesh* mesh = object->mesh;
  PePath* path = mesh->ops->findPath(mesh, object->shape, nullptr, &a, &b);
  if (!path) return;
  // The first path is smoothPath's input, so it is released only afterwards. When smoothing gives
  // null, the unsmoothed path is returned.
  if (smooth) {
    PePath* smoothed =
        mesh->ops->smoothPath(mesh, object->shape, path, nullptr, nullptr, nullptr, 20, 0.3f, 0.4f);
    if (smoothed) {
      path->ops->release(path, 1);
      path = smoothed;
    }
  }
  const int32_t n = path->ops->count(path);
  const PePosition* positions = path->ops->positions(path);
  const unsigned available = positions && n > 0 ? unsigned(n) : 0;
  for (unsigned i = 0; i < available && i < maxCount; ++i)
    Append(maxCount, count, points, positions[i].x, positions[i].y);
  path->ops->release(path, 1);
}

// The first pass tries the whole vector. If an edge blocks it, the second pass starts at the
// contact with the whole vector projected on that edge, not just the part left over.
void PeQueryMove(PeObject* object, const float start[2], const float vector[2], bool stopAtContact,
                 unsigned maxCount, unsigned* count, float (*points)[4]) {
  *count = 0;
  if (!PeHasMesh(object)) return;
  PeMesh* mesh = object->mesh;
  PePosition pos = Lookup(object, start[0], start[1]);
  if (pos.cell == -1) return;
  double vx = vector[0], vy = vector[1];
  for (int pass = 0; pass < 2; ++pass) {
    const float sx = float(pos.x) + float(vx), sy = float(pos.y) + float(vy);
    if (!Roundable(sx) || !Roundable(sy)) return;
    const int32_t tx = MathRound(sx), ty = MathRound(sy);
    int32_t cell = -1;
    PeCollision* collision = mesh->ops->firstCollision(mesh, object->shape, nullptr, &pos, tx, ty,
                                                       &cell);
    if (!collision) {
      Append(maxCount, count, points, tx, ty);
      return;
    }
    PeEdge e{};
    collision->ops->edge(collision, &e);
    collision->ops->release(collision, 1);
    const int64_t ex = int64_t(e.x1) - e.x0, ey = int64_t(e.y1) - e.y0;
    const int64_t mx = int64_t(tx) - pos.x, my = int64_t(ty) - pos.y;
    // The cross product is 0 when move and edge are parallel or one has no length. The contact is
    // then the current position.
    const double h = double(my * ex - mx * ey);
    double cx = pos.x, cy = pos.y;
    if (h != 0) {
      // s is the crossing's fraction along the edge. Moving from (0, 5) by (20, 0) against the
      // edge (10, 0) to (10, 10) gives h = -200, s = -100 / -200 = 0.5 and the contact (10, 5).
      const double s = double(mx * (int64_t(e.y0) - pos.y) - my * (int64_t(e.x0) - pos.x)) / h;
      cx = std::trunc(double(e.x0) + double(ex) * s);
      cy = std::trunc(double(e.y0) + double(ey) * s);
    }
    if (!Roundable(cx) || !Roundable(cy)) return;
    int64_t ix = int64_t(cx), iy = int64_t(cy);
    // Truncation can leave the contact on the edge's right side. It is moved one unit left along
    // the axis that crosses the edge more steeply: x for a mostly vertical edge, else y.
    if (RightOf(ix, iy, e, ex, ey)) {
      if (std::llabs(ey) > std::llabs(ex))
        ix += ey > 0 ? -1 : 1;
      else
        iy += ex >= 0 ? 1 : -1;
    }
    Append(maxCount, count, points, double(ix), double(iy));
    // An edge without length has no direction to slide in, and would make the divisor of q 0.
    if (stopAtContact || (ex == 0 && ey == 0)) return;
    if (pass == 1) return;
    pos = Lookup(object, double(ix), double(iy));
    // Keeps only the part of the vector along the edge: for edge (0, 10) and vector (20, 5), q =
    // 50 / 100 = 0.5 and the slide is (0, 5).
    const double q = (double(ex) * vx + double(ey) * vy) / (double(ex * ex) + double(ey * ey));
    vx = double(ex) * q;
    vy = double(ey) * q;
    if (!Roundable(vx) || !Roundable(vy)) return;
    const int64_t slideX = int64_t(pos.x) + MathRound(float(vx));
    const int64_t slideY = int64_t(pos.y) + MathRound(float(vy));
    // The correction goes into the vector, not the position, because the next pass computes its
    // target from pos and the vector again.
    if (RightOf(slideX, slideY, e, ex, ey)) {
      if (std::llabs(ey) > std::llabs(ex))
        vx += ey <= 0 ? 1 : -1;
      else
        vy += ex >= 0 ? 1 : -1;
    }
  }
}
