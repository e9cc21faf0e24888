// The line-of-sight data of a map: the import with its checks and the query.
// The chunk comes from the local archive and may be damaged or crafted, so the
// import walks the whole node tree once (records fit, children lie after their
// parent, no node has two parents, indices in range) and checks every model and
// solid a placement reaches; the query then reads records at byte offsets
// without further checks, with an explicit stack sized from the tree's depth.
#include "engine/map/sight/sight.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/endian.h"
#include "base/rtl/hash.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"

namespace {

constexpr float kSolidEpsilon = 1e-8f;
constexpr uint64_t kNodeHeaderBytes = 16;

// A placement's state key and its index, found by the key's byte hash.
struct StateEntry : THashKeyVal<uint32_t> {
  uint32_t placement = 0;
  THashLink<StateEntry> link;
};
using StateHash = THashTableDeclare<StateEntry, THashKeyVal<uint32_t>, &StateEntry::link>;

// The imported buffers, shared by reference count (one owner today: the Sight).
struct SightData {
  virtual ~SightData() {
    hash.Clear();
    delete[] entries;
  }
  uint32_t refs = 1;
  float rect0[4] = {};
  float rect1[4] = {};
  TArray<uint8_t> nodes;
  TArray<uint8_t> placements;
  TArray<uint8_t> models;
  StateEntry* entries = nullptr;  // one per keyed placement, linked into hash
  StateHash hash;
  uint32_t depth = 0;  // nodes on the longest root path
};

void DataRelease(SightData* data) {
  if (data && --data->refs == 0) delete data;
}

// One pending node of a walk: its offset, its axis (0 = x) and the parameter
// interval [t0, t1] of p0 -> p1 that reaches it.
struct WalkEntry {
  uint32_t node;
  uint32_t axis;
  float t0;
  float t1;
};

}  // namespace

struct Sight {
  SightData* data = nullptr;
  uint32_t counter = 0;
  TArray<uint32_t> stamps;
  TArray<uint32_t> states;
  TArray<WalkEntry> stack;  // depth + 1 entries, reused by every query
};

namespace {

Sight* NewSight(const float rect0[4], const float rect1[4]) {
  Sight* sight = new Sight;
  sight->data = new SightData;
  for (int i = 0; i < 4; ++i) {
    sight->data->rect0[i] = rect0 ? rect0[i] : 0.0f;
    sight->data->rect1[i] = rect1 ? rect1[i] : 0.0f;
  }
  return sight;
}

// A tagged Bloated section whose content fits, copied.
bool CopySection(const uint8_t** at, const uint8_t* end, unsigned tag, TArray<uint8_t>* out) {
  uint32_t length = 0;
  if (!MsChunkReadTag(MAP_STAGE_BLOAT, at, end, tag, &length)) return false;
  if (length > size_t(end - *at)) return false;
  out->SetCountExact(length);
  if (length) memcpy(out->Data(), *at, length);
  *at += length;
  return true;
}

bool Fits(uint64_t offset, uint64_t bytes, uint64_t size) {
  return offset <= size && bytes <= size - offset;
}

// The node tree: every reachable record fits, children lie after their
// parent (no cycles), no node is reached twice, every index is in range.
// Sets the depth.
bool CheckNodes(SightData* data, uint32_t placementCount) {
  const uint8_t* nodes = data->nodes.Data();
  const uint64_t size = data->nodes.Count();
  if (size == 0) return true;
  TArray<uint8_t> reached;
  reached.SetCount(unsigned(size));
  memset(reached.Data(), 0, size);
  struct Pending {
    uint32_t offset;
    uint32_t depth;
  };
  TArray<Pending> pending;
  pending.Push({0, 1});
  uint32_t depth = 0;
  while (!pending.Empty()) {
    const Pending node = pending[pending.Count() - 1];
    pending.SetCount(pending.Count() - 1);
    if (!Fits(node.offset, kNodeHeaderBytes, size) || reached[node.offset]) return false;
    reached[node.offset] = 1;
    const uint8_t* p = nodes + node.offset;
    const uint32_t count = LoadU32(p + 12);
    if (!Fits(node.offset + kNodeHeaderBytes, 4ull * count, size)) return false;
    for (uint32_t i = 0; i < count; ++i)
      if (LoadU32(p + 16 + 4 * i) >= placementCount) return false;
    depth = std::max(depth, node.depth);
    for (int c = 0; c < 2; ++c) {
      const uint32_t child = LoadU32(p + 4 * c);
      if (child == 0) continue;
      if (child <= node.offset) return false;
      pending.Push({child, node.depth + 1});
    }
  }
  data->depth = depth;
  return true;
}

// Every model a placement names fits with its solid offsets, and every solid
// with its planes. Each distinct model is checked once.
bool CheckModels(const SightData* data) {
  const uint32_t count = data->placements.Count() / SIGHT_PLACEMENT_BYTES;
  TArray<uint32_t> offsets;
  offsets.SetCount(count);
  for (uint32_t i = 0; i < count; ++i)
    offsets[i] = LoadU32(data->placements.Data() + i * SIGHT_PLACEMENT_BYTES);
  std::sort(offsets.Data(), offsets.Data() + count);
  const uint32_t* last = std::unique(offsets.Data(), offsets.Data() + count);
  const uint8_t* models = data->models.Data();
  const uint64_t size = data->models.Count();
  for (const uint32_t* o = offsets.Data(); o != last; ++o) {
    if (!Fits(*o, 4, size)) return false;
    const uint32_t solids = LoadU32(models + *o);
    if (!Fits(uint64_t(*o) + 4, 4ull * solids, size)) return false;
    for (uint32_t s = 0; s < solids; ++s) {
      const uint32_t solid = LoadU32(models + *o + 4 + 4 * s);
      if (!Fits(solid, 8, size)) return false;
      if (!Fits(uint64_t(solid) + 8, 16ull * LoadU32(models + solid + 4), size)) return false;
    }
  }
  return true;
}

struct Vec3f {
  float x, y, z;
};

// The world-to-model rows of a placement applied to a point.
Vec3f ToModel(const uint8_t* placement, const float p[3]) {
  float v[3];
  for (int i = 0; i < 3; ++i) {
    const uint8_t* row = placement + 4 + 16 * i;
    v[i] = MsLoadF32(row) * p[0] + MsLoadF32(row + 4) * p[1] + MsLoadF32(row + 8) * p[2] +
           MsLoadF32(row + 12);
  }
  return {v[0], v[1], v[2]};
}

// The segment a -> b against a convex solid (radius 0), or a sphere of the
// radius swept along it against the solid's planes pushed out by the radius.
// A hit gives its fraction along a -> b.
bool SolidHit(const uint8_t* solid, const Vec3f& a, const Vec3f& b, float radius, float* hit) {
  const uint32_t planes = LoadU32(solid + 4);
  float enter = -1.0f, leave = 1.0f;
  bool startsOutside = false, endsOutside = false;
  for (uint32_t i = 0; i < planes; ++i) {
    const uint8_t* p = solid + 8 + 16 * i;
    const float nx = MsLoadF32(p), ny = MsLoadF32(p + 4), nz = MsLoadF32(p + 8);
    const float d = MsLoadF32(p + 12);
    const float t = nx * a.x + ny * a.y + nz * a.z + d - radius;
    const float u = nx * b.x + ny * b.y + nz * b.z + d - radius;
    if (t > 0 && u > 0) return false;
    if (t > 0) startsOutside = true;
    bool update = !(t < 0 && u < 0);
    if (radius > 0) update = update && nx * (b.x - a.x) + ny * (b.y - a.y) + nz * (b.z - a.z) < 0;
    if (update) {
      if (t > u)
        enter = std::max(enter, (t - kSolidEpsilon) / (t - u));
      else
        leave = std::min(leave, (t + kSolidEpsilon) / (t - u));
    }
    if (u > 0) endsOutside = true;
  }
  if (!startsOutside) {
    if (radius > 0) {
      *hit = 0.0f;
      return true;
    }
    return false;
  }
  if ((enter >= leave && endsOutside) || enter <= -1.0f) return false;
  *hit = std::max(enter, 0.0f);
  return true;
}

// Tests one placement (once per query) against the whole segment.
void TestPlacement(Sight* sight, uint32_t index, const float p0[3], const float p1[3],
                   uint32_t flags, float radius, float* fraction) {
  if (sight->stamps[index] == sight->counter) return;
  sight->stamps[index] = sight->counter;
  const SightData* data = sight->data;
  const uint8_t* placement = data->placements.Data() + uint64_t(index) * SIGHT_PLACEMENT_BYTES;
  const uint8_t* models = data->models.Data();
  const uint8_t* model = models + LoadU32(placement);
  const uint32_t state = sight->states[index];
  const uint32_t solids = LoadU32(model);
  bool transformed = false;
  Vec3f a{}, b{};
  for (uint32_t s = 0; s < solids; ++s) {
    const uint8_t* solid = models + LoadU32(model + 4 + 4 * s);
    const uint32_t solidFlags = LoadU32(solid);
    if (!(solidFlags & flags & SIGHT_KIND_MASK)) continue;
    if ((solidFlags & SIGHT_SOLID_STATE1) && state != 1) continue;
    if ((solidFlags & SIGHT_SOLID_STATE2) && state != 2) continue;
    if (!transformed) {
      a = ToModel(placement, p0);
      b = ToModel(placement, p1);
      transformed = true;
    }
    float hit;
    if (SolidHit(solid, a, b, radius, &hit) && hit < *fraction) *fraction = hit;
  }
}

// The part of [t0, t1] where the coordinate c0 + t * dc is at most limit
// (below = true) or at least limit; false when it is empty.
bool Clip(float c0, float dc, float limit, bool below, float* t0, float* t1) {
  if (dc == 0.0f) return below ? c0 <= limit : c0 >= limit;
  const float t = (limit - c0) / dc;
  if ((dc > 0) == below)
    *t1 = std::min(*t1, t);
  else
    *t0 = std::max(*t0, t);
  return *t0 <= *t1;
}

}  // namespace

Sight* SightCreate(const float rect0[4], const float rect1[4]) { return NewSight(rect0, rect1); }

Sight* SightImport(const float rect0[4], const float rect1[4], const void* data, unsigned bytes) {
  if (!data && bytes) return nullptr;
  const uint8_t* at = static_cast<const uint8_t*>(data);
  const uint8_t* end = at + bytes;
  if (bytes < 8 || LoadU32(at) != SIGHT_SIGNATURE || LoadU32(at + 4) != SIGHT_VERSION)
    return nullptr;
  at += 8;
  Sight* sight = NewSight(rect0, rect1);
  SightData* d = sight->data;
  uint32_t endLength = 0;
  if (!CopySection(&at, end, 0, &d->nodes) || !CopySection(&at, end, 1, &d->placements) ||
      d->placements.Count() % SIGHT_PLACEMENT_BYTES != 0 ||
      !CopySection(&at, end, 2, &d->models) ||
      !MsChunkReadTag(MAP_STAGE_BLOAT, &at, end, 255, &endLength) || endLength > size_t(end - at)) {
    SightDestroy(sight);
    return nullptr;
  }
  const uint32_t count = d->placements.Count() / SIGHT_PLACEMENT_BYTES;
  if (!CheckNodes(d, count) || !CheckModels(d)) {
    SightDestroy(sight);
    return nullptr;
  }
  unsigned keyed = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (LoadU32(d->placements.Data() + i * SIGHT_PLACEMENT_BYTES + 52) != SIGHT_NO_KEY) ++keyed;
  d->entries = new StateEntry[keyed];
  unsigned next = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t key = LoadU32(d->placements.Data() + i * SIGHT_PLACEMENT_BYTES + 52);
    if (key == SIGHT_NO_KEY) continue;
    StateEntry* entry = &d->entries[next++];
    entry->m_value = key;
    entry->placement = i;
    d->hash.Add(entry);
  }
  sight->stamps.SetCount(count);
  sight->states.SetCount(count);
  if (count) {
    memset(sight->stamps.Data(), 0, 4ull * count);
    memset(sight->states.Data(), 0, 4ull * count);
  }
  sight->stack.SetCount(d->depth + 1);
  return sight;
}

void SightDestroy(Sight* sight) {
  if (!sight) return;
  DataRelease(sight->data);
  delete sight;
}

void SightSetState(Sight* sight, uint32_t key, uint32_t state) {
  if (!sight || !sight->data) return;
  if (StateEntry* entry = sight->data->hash.Find(THashKeyVal<uint32_t>(key)))
    sight->states[entry->placement] = state;
}

bool SightQuerySegment(Sight* sight, const float p0[3], const float p1[3], uint32_t flags,
                       float* fraction, float radius) {
  if (!sight || sight->data->nodes.Empty()) return false;
  if (flags == 0) flags = 8;
  *fraction = 1.0f;
  if (++sight->counter == 0) {
    if (!sight->stamps.Empty()) memset(sight->stamps.Data(), 0, 4ull * sight->stamps.Count());
    sight->counter = 1;
  }
  // The pieces steer the walk only: each placement is tested on the whole
  // segment, so fractions are measured along p0 -> p1 whichever node meets a
  // placement first. A piece goes to the low child where its coordinate is at
  // most split + r and to the high child where it is at least split - r, at
  // every level, so a placement within the radius of the path is always met.
  const float r = radius > 0 ? radius : 0.0f;
  const uint8_t* nodes = sight->data->nodes.Data();
  WalkEntry* stack = sight->stack.Data();
  const unsigned capacity = sight->stack.Count();
  unsigned top = 0;
  stack[top++] = {0, 0, 0.0f, 1.0f};
  while (top) {
    const WalkEntry e = stack[--top];
    const uint8_t* node = nodes + e.node;
    const uint32_t count = LoadU32(node + 12);
    for (uint32_t i = 0; i < count; ++i)
      TestPlacement(sight, LoadU32(node + 16 + 4 * i), p0, p1, flags, radius, fraction);
    const float split = MsLoadF32(node + 8);
    const float c0 = p0[e.axis], dc = p1[e.axis] - p0[e.axis];
    for (int c = 0; c < 2; ++c) {
      const uint32_t child = LoadU32(node + 4 * c);
      if (!child) continue;
      float t0 = e.t0, t1 = e.t1;
      const bool low = c == 0;
      if (!Clip(c0, dc, low ? split + r : split - r, low, &t0, &t1)) continue;
      if (top < capacity) stack[top++] = {child, e.axis ^ 1u, t0, t1};
    }
  }
  return *fraction < 1.0f;
}

void SightSetQueryCounterForTest(Sight* sight, uint32_t counter) { sight->counter = counter; }

uint32_t SightGetTreeDepth(const Sight* sight) { return sight ? sight->data->depth : 0; }
