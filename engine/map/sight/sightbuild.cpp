// The line-of-sight tree build. Placements join one entry per model name; each
// model's solids come from the provider once, their hull points are found once
// (every plane triple's intersection inside the solid), and a placement's
// rectangle is its model's hull points taken to world x and y. The placements
// go into a 2-D kd-tree over the map rectangle (x at the root, y below, and so
// on), which is written depth-first in three passes: models, placements with
// their world-to-model rows, and nodes with their child offsets.
//
// Model data comes from downloaded collision files: arrays that disagree, a
// solid of more than SIGHT_MAX_SOLID_PLANES planes, a non-finite plane or hull
// point drop the model (logged once). Splitting stops at depth
// SIGHT_MAX_TREE_DEPTH, so placements of zero area at one spot end the build,
// and a placement thinner than 1 : 65536 stops as if it had that width.
#include "engine/map/sight/sightbuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "engine/map/props/props.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/sight/sight.h"
#include "engine/map/zones/znmap.h"
#include "engine/model/mdlplace.h"

namespace {

constexpr uint32_t kNoOffset = 0xFFFFFFFF;
constexpr unsigned kLeafCapacity = 5;

struct Solid {
  uint32_t flags;
  std::vector<MdlCollisionPlane> planes;
};

struct Model {
  std::vector<Solid> solids;
  std::vector<Vec3> hull;  // empty: the model is unusable
  uint32_t offset = kNoOffset;
};

struct Placement {
  Model* model;
  const SightBuildPlacement* in;
  float rect[4];
  uint32_t index = kNoOffset;
};

struct Node {
  int32_t child[2] = {-1, -1};
  float split = 0;
  float rect[4];
  uint32_t axis;
  uint32_t depth;
  std::vector<uint32_t> list;  // placement numbers
  uint32_t offset = 0;
};

bool Finite(float v) { return std::isfinite(v); }

Vec3 Cross(const MdlCollisionPlane& a, const MdlCollisionPlane& b) {
  return {a.normal[1] * b.normal[2] - a.normal[2] * b.normal[1],
          a.normal[2] * b.normal[0] - a.normal[0] * b.normal[2],
          a.normal[0] * b.normal[1] - a.normal[1] * b.normal[0]};
}

float Dot(const float n[3], const Vec3& v) { return n[0] * v.x + n[1] * v.y + n[2] * v.z; }

// The hull points of one solid: every plane triple's intersection that lies
// within 0.01 inside all planes. False when a point is not finite.
bool SolidHull(const Solid& solid, std::vector<Vec3>* points, size_t* kept) {
  const std::vector<MdlCollisionPlane>& p = solid.planes;
  const size_t n = p.size();
  *kept = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      for (size_t k = j + 1; k < n; ++k) {
        const Vec3 jk = Cross(p[j], p[k]), ki = Cross(p[k], p[i]), ij = Cross(p[i], p[j]);
        const float det = Dot(p[i].normal, jk);
        if (det > -0.01f && det < 0.01f) continue;
        const Vec3 point = {-(p[i].d * jk.x + p[j].d * ki.x + p[k].d * ij.x) / det,
                            -(p[i].d * jk.y + p[j].d * ki.y + p[k].d * ij.y) / det,
                            -(p[i].d * jk.z + p[j].d * ki.z + p[k].d * ij.z) / det};
        bool inside = true;
        for (size_t q = 0; q < n && inside; ++q) inside = Dot(p[q].normal, point) + p[q].d <= 0.01f;
        if (!inside) continue;
        if (!Finite(point.x) || !Finite(point.y) || !Finite(point.z)) return false;
        points->push_back(point);
        ++*kept;
      }
  return true;
}

// The model's solids from the provider, checked, and its hull points; an
// unusable model keeps no hull point.
void LoadModel(const wchar* name, SightModelProc provider, void* context, Model* model) {
  SightModelSolids in;
  if (!provider || !provider(context, name, &in)) return;
  const unsigned solids = in.flags.Count();
  const char* fault = nullptr;
  uint64_t total = 0;
  if (in.planeCounts.Count() != solids) fault = "flag and plane-count arrays differ";
  for (unsigned s = 0; !fault && s < solids; ++s) {
    if (in.planeCounts[s] > SIGHT_MAX_SOLID_PLANES) fault = "a solid has too many planes";
    total += in.planeCounts[s];
  }
  if (!fault && total > in.planes.Count()) fault = "fewer planes than the counts";
  for (unsigned i = 0; !fault && i < total; ++i) {
    const MdlCollisionPlane& pl = in.planes[i];
    if (!Finite(pl.normal[0]) || !Finite(pl.normal[1]) || !Finite(pl.normal[2]) || !Finite(pl.d))
      fault = "a plane is not finite";
  }
  std::vector<Vec3> hull;
  unsigned first = 0;
  for (unsigned s = 0; !fault && s < solids; ++s) {
    Solid solid;
    solid.flags = in.flags[s] & 0xF;
    solid.planes.assign(in.planes.Data() + first, in.planes.Data() + first + in.planeCounts[s]);
    first += in.planeCounts[s];
    size_t kept = 0;
    if (!SolidHull(solid, &hull, &kept)) {
      fault = "a hull point is not finite";
      break;
    }
    if (!kept) return;  // no point: the model stays unusable
    model->solids.push_back(std::move(solid));
  }
  if (fault) {
    LogMsgA(2, "Sight: model dropped (%s)", fault);
    model->solids.clear();
    return;
  }
  model->hull = std::move(hull);
}

float Area(const float r[4]) { return (r[2] - r[0]) * (r[3] - r[1]); }

// Whether a placement goes below a node: its area at most a quarter of the
// node's, and so is its longer side squared / 65536. Without the second bound
// a placement of zero area but long extent (a flat solid, or a placement
// stretched far along one axis) would be listed at every node it straddles
// down to the depth limit, 2^24 of them; real props are nowhere near that thin,
// and a non-finite rectangle stays where it is.
bool GoesDown(const float placement[4], const float node[4]) {
  const float quarter = Area(node) / 4;
  const float longer = std::max(placement[2] - placement[0], placement[3] - placement[1]);
  return Area(placement) <= quarter && longer * longer / 65536.0f <= quarter;
}

struct Tree {
  std::vector<Node> nodes;
  std::vector<Placement>* placements;

  void Insert(uint32_t n, uint32_t p) {
    Node& node = nodes[n];
    const bool down = (node.child[0] >= 0 || node.list.size() >= kLeafCapacity) &&
                      GoesDown((*placements)[p].rect, node.rect) &&
                      node.depth < SIGHT_MAX_TREE_DEPTH;
    if (!down) {
      node.list.push_back(p);
      return;
    }
    if (node.child[0] < 0) Split(n);
    Route(n, p);
  }

  void Split(uint32_t n) {
    const uint32_t axis = nodes[n].axis;
    for (int c = 0; c < 2; ++c) {
      Node child;
      memcpy(child.rect, nodes[n].rect, sizeof child.rect);
      child.rect[c == 0 ? axis + 2 : axis] = nodes[n].split;
      child.axis = axis ^ 1;
      child.depth = nodes[n].depth + 1;
      child.split = (child.rect[child.axis] + child.rect[child.axis + 2]) / 2;
      nodes.push_back(std::move(child));
      nodes[n].child[c] = int32_t(nodes.size() - 1);
    }
    std::vector<uint32_t> listed;
    listed.swap(nodes[n].list);
    for (uint32_t p : listed) Route(n, p);
  }

  void Route(uint32_t n, uint32_t p) {
    const Node& node = nodes[n];
    const float* r = (*placements)[p].rect;
    const float split = node.split;
    const uint32_t axis = node.axis;
    const int32_t low = node.child[0], high = node.child[1];
    if (split <= r[axis]) {
      Insert(uint32_t(high), p);
      return;
    }
    Insert(uint32_t(low), p);
    if (split < r[axis + 2]) Insert(uint32_t(high), p);
  }
};

// The nodes depth-first from the root, child 1's subtree before child 0's.
std::vector<uint32_t> WriteOrder(const Tree& tree) {
  std::vector<uint32_t> order, stack{0};
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    order.push_back(n);
    for (int c = 0; c < 2; ++c)
      if (tree.nodes[n].child[c] >= 0) stack.push_back(uint32_t(tree.nodes[n].child[c]));
  }
  return order;
}

void WriteModel(Model* model, TArray<uint8_t>* out) {
  model->offset = out->Count();
  MsAppendU32(out, uint32_t(model->solids.size()));
  const unsigned table = out->Count();
  for (size_t s = 0; s < model->solids.size(); ++s) MsAppendU32(out, 0);
  for (size_t s = 0; s < model->solids.size(); ++s) {
    StoreU32(out->Data() + table + 4 * s, out->Count());
    const Solid& solid = model->solids[s];
    MsAppendU32(out, solid.flags);
    MsAppendU32(out, uint32_t(solid.planes.size()));
    for (const MdlCollisionPlane& pl : solid.planes) {
      for (int i = 0; i < 3; ++i) MsAppendF32(out, pl.normal[i]);
      MsAppendF32(out, pl.d);
    }
  }
}

void PlacementRows(const SightBuildPlacement& in, float rows[3][4]) {
  ModelBuildPlacementMatrix(in.position, in.forward, in.up, in.scale, rows[0], rows[1], rows[2]);
}

// The world-to-model rows: the affine inverse, or the transform itself when
// its 3 x 3 determinant is at most 1e-8.
void InverseRows(const float m[3][4], float inv[3][4]) {
  const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                    m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                    m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!(det > 1e-8f)) {
    memcpy(inv, m, sizeof(float) * 12);
    return;
  }
  const float r = 1.0f / det;
  inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * r;
  inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r;
  inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
  inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * r;
  inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
  inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
  inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * r;
  inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r;
  inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
  for (int i = 0; i < 3; ++i)
    inv[i][3] = -(inv[i][0] * m[0][3] + inv[i][1] * m[1][3] + inv[i][2] * m[2][3]);
}

void WritePlacement(Placement* p, TArray<uint8_t>* out) {
  p->index = out->Count() / SIGHT_PLACEMENT_BYTES;
  float rows[3][4], inv[3][4];
  PlacementRows(*p->in, rows);
  InverseRows(rows, inv);
  MsAppendU32(out, p->model->offset);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) MsAppendF32(out, inv[i][j]);
  MsAppendU32(out, p->in->key);
}

void AppendSection(uint8_t tag, const TArray<uint8_t>& content, TArray<uint8_t>* out) {
  MsChunkWriteTag(MAP_STAGE_BLOAT, tag, content.Count(), nullptr, out);
  MsAppendBytes(out, content.Data(), content.Count());
}

// A model name's key: ASCII letters folded to lower case.
std::u16string FoldName(const wchar* name) {
  std::u16string key;
  for (const wchar* c = name ? name : u""; *c; ++c)
    key.push_back(*c >= u'A' && *c <= u'Z' ? wchar(*c + 32) : *c);
  return key;
}

}  // namespace

void SightBuild(const float mapRect[4], const SightBuildPlacement* in, unsigned count,
                SightModelProc provider, void* context, TArray<uint8_t>* nodeBytes,
                TArray<uint8_t>* placementBytes, TArray<uint8_t>* modelBytes) {
  std::unordered_map<std::u16string, std::unique_ptr<Model>> models;
  std::vector<Placement> placements;
  for (unsigned i = 0; i < count; ++i) {
    if (in[i].flags & 0x80) continue;
    std::unique_ptr<Model>& model = models[FoldName(in[i].model)];
    if (!model) {
      model = std::make_unique<Model>();
      LoadModel(in[i].model, provider, context, model.get());
    }
    if (model->hull.empty()) continue;
    Placement p{model.get(), &in[i], {}};
    float rows[3][4];
    PlacementRows(in[i], rows);
    for (size_t h = 0; h < model->hull.size(); ++h) {
      const Vec3& v = model->hull[h];
      const float x = rows[0][0] * v.x + rows[0][1] * v.y + rows[0][2] * v.z + rows[0][3];
      const float y = rows[1][0] * v.x + rows[1][1] * v.y + rows[1][2] * v.z + rows[1][3];
      if (h == 0 || x < p.rect[0]) p.rect[0] = x;
      if (h == 0 || y < p.rect[1]) p.rect[1] = y;
      if (h == 0 || x > p.rect[2]) p.rect[2] = x;
      if (h == 0 || y > p.rect[3]) p.rect[3] = y;
    }
    placements.push_back(p);
  }

  Tree tree;
  tree.placements = &placements;
  Node root;
  memcpy(root.rect, mapRect, sizeof root.rect);
  root.axis = 0;
  root.depth = 1;
  root.split = (mapRect[0] + mapRect[2]) / 2;
  tree.nodes.push_back(std::move(root));
  for (uint32_t p = 0; p < placements.size(); ++p) tree.Insert(0, p);

  const std::vector<uint32_t> order = WriteOrder(tree);
  for (uint32_t n : order)
    for (uint32_t p : tree.nodes[n].list)
      if (placements[p].model->offset == kNoOffset) WriteModel(placements[p].model, modelBytes);
  for (uint32_t n : order)
    for (uint32_t p : tree.nodes[n].list)
      if (placements[p].index == kNoOffset) WritePlacement(&placements[p], placementBytes);
  for (uint32_t n : order) {
    Node& node = tree.nodes[n];
    node.offset = nodeBytes->Count();
    MsAppendU32(nodeBytes, 0);
    MsAppendU32(nodeBytes, 0);
    MsAppendF32(nodeBytes, node.split);
    MsAppendU32(nodeBytes, uint32_t(node.list.size()));
    for (uint32_t p : node.list) MsAppendU32(nodeBytes, placements[p].index);
  }
  for (uint32_t n : order)
    for (int c = 0; c < 2; ++c)
      if (tree.nodes[n].child[c] >= 0)
        StoreU32(nodeBytes->Data() + tree.nodes[n].offset + 4 * c,
                 tree.nodes[size_t(tree.nodes[n].child[c])].offset);
}

bool SightBloatWith(const float mapRect[4], const SightBuildPlacement* placements, unsigned count,
                    SightModelProc provider, void* context, const void* stripped, unsigned bytes,
                    TArray<uint8_t>* out) {
  const uint8_t* at = static_cast<const uint8_t*>(stripped);
  if (!at || bytes < 8 || LoadU32(at) != SIGHT_SIGNATURE || LoadU32(at + 4) != SIGHT_VERSION)
    return false;
  const uint8_t* cursor = at + 8;
  if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, at + bytes, 255, nullptr)) return false;
  TArray<uint8_t> nodes, placementBytes, models;
  SightBuild(mapRect, placements, count, provider, context, &nodes, &placementBytes, &models);
  MsAppendU32(out, SIGHT_SIGNATURE);
  MsAppendU32(out, SIGHT_VERSION);
  AppendSection(0, nodes, out);
  AppendSection(1, placementBytes, out);
  AppendSection(2, models, out);
  MsChunkWriteTag(MAP_STAGE_BLOAT, 255, 0, nullptr, out);
  return true;
}

bool SightModelFromFile(void*, const wchar* model, SightModelSolids* solids) {
  unsigned error = 0;
  HandleRec* file = ModelOpenCollisionFile(model, &error);
  if (!file) return false;
  ModelReadCollisionPlanes(file, &solids->flags, &solids->planeCounts, &solids->planes);
  HandleClose(file);
  return true;
}

bool SightBloat(const float mapRect[4], const Props* props, Zones* zones, const void* stripped,
                unsigned bytes, TArray<uint8_t>* out) {
  std::vector<SightBuildPlacement> placements;
  if (props) {
    TArray<PropsPlacement> list;
    PropsGetPlacements(props, &list);
    for (unsigned i = 0; i < list.Count(); ++i) {
      const PropsPlacement& p = list[i];
      placements.push_back({p.name,
                            {p.position.x, p.position.y, p.position.z},
                            {p.forward.x, p.forward.y, p.forward.z},
                            {p.up.x, p.up.y, p.up.z},
                            p.scale,
                            uint32_t(p.key),
                            p.flags});
    }
  }
  if (zones) {
    TArray<IZones::Placement> list;
    ZonesGetPlacements(zones, 1, true, &list);
    for (unsigned i = 0; i < list.Count(); ++i) {
      const IZones::Placement& p = list[i];
      placements.push_back({p.modelName,
                            {p.position.x, p.position.y, p.position.z},
                            {0.0f, 1.0f, 0.0f},
                            {p.up.x, p.up.y, p.up.z},
                            p.scale,
                            SIGHT_NO_KEY,
                            0});
    }
  }
  return SightBloatWith(mapRect, placements.data(), unsigned(placements.size()),
                        SightModelFromFile, nullptr, stripped, bytes, out);
}
