// Model debug views: collision hulls and path geosets, the debug material
// modes and the debug effect models.
#include "engine/model/mdldebug.h"

#include <cmath>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/model/mdlmtlset.h"
#include "engine/model/mdlname.h"
#include "engine/model/mdltexdefaults.h"

namespace {

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalize(const Vec3& a) {
  const float len = std::sqrt(Dot(a, a));
  return len > 0 ? Scale(a, 1.0f / len) : Vec3{1, 0, 0};
}

// A geoset of the vertices (stride floats each) and indices, handed over as
// MemAlloc blocks; null when empty.
HandleRec* CreateGeoset(uint32_t fvf, const std::vector<float>& vertices, unsigned stride,
                        const std::vector<uint16_t>& indices) {
  if (indices.empty()) return nullptr;
  void* v = MemAllocCopy(vertices.data(), vertices.size() * sizeof(float), 0, __FILE__, __LINE__);
  void* i = MemAllocCopy(indices.data(), indices.size() * sizeof(uint16_t), 0, __FILE__, __LINE__);
  return GrGeosetCreate(uint32_t(vertices.size() / stride), fvf, v, uint32_t(indices.size()),
                        static_cast<uint16_t*>(i), GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

// Position-only quads, two triangles each, below MDL_DEBUG_MAX_VERTICES.
struct QuadList {
  std::vector<float> vertices;
  std::vector<uint16_t> indices;
  bool Add(const Vec3 (&q)[4]) {
    const size_t base = vertices.size() / 3;
    if (base + 4 > MDL_DEBUG_MAX_VERTICES) return false;
    for (const Vec3& p : q) vertices.insert(vertices.end(), {p.x, p.y, p.z});
    for (unsigned k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(uint16_t(base + k));
    return true;
  }
};

}  // namespace

MdlPathPoint MdlDecodePathPoint(const MdlCollisionRecord& r) {
  MdlPathPoint p;
  memcpy(&p.flags, r.bytes, 2);
  p.kind = r.bytes[2];
  memcpy(&p.position, r.bytes + 4, 12);
  return p;
}

bool MdlDebugPlaneUsable(const MdlCollisionPlane& plane) {
  for (float v : {plane.normal[0], plane.normal[1], plane.normal[2], plane.d})
    if (!std::isfinite(v)) return false;
  const Vec3 n{plane.normal[0], plane.normal[1], plane.normal[2]};
  const Vec3 p0 = Scale(n, -plane.d);
  const float tdist = Dot(n, p0) + plane.d;
  return std::fabs(tdist) < 1e-2f;
}

void MdlDebugClipPolygon(std::vector<Vec3>* polygon, const float plane[4]) {
  std::vector<Vec3>& poly = *polygon;
  const size_t n = poly.size();
  std::vector<float> s(n);
  bool cut = false, above = false;
  for (size_t i = 0; i < n; ++i) {
    s[i] = plane[0] * poly[i].x + plane[1] * poly[i].y + plane[2] * poly[i].z + plane[3];
    if (s[i] < -1e-8f) cut = true;
    if (s[i] > 1e-8f) above = true;
  }
  if (!cut) return;
  if (!above) {
    poly.clear();
    return;
  }
  std::vector<Vec3> out;
  out.reserve(n + 1);
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    if (s[i] >= -1e-8f) out.push_back(poly[i]);
    const bool crosses = (s[i] > 1e-8f && s[j] < -1e-8f) || (s[i] < -1e-8f && s[j] > 1e-8f);
    if (crosses) {
      const float t = s[i] / (s[i] - s[j]);
      out.push_back(Add(poly[i], Scale(Add(poly[j], Scale(poly[i], -1)), t)));
    }
  }
  poly.swap(out);
}

uint32_t MdlDebugHullColour(uint32_t flags) {
  if (!flags) return 0xFF000000;
  uint32_t rgb = 0;
  if (flags & 1) rgb = 0x00FF00;
  else if (flags & 2) rgb = 0x0000FF;
  else if (flags == 12) rgb = (207u << 16) | (96u << 8) | 96u;
  else if (flags & 4) rgb = 0xFFFF00;
  else if (flags & 8) rgb = 0x00FFFF;
  return 0x60000000 | rgb;
}

void MdlDebugBuildHulls(const TArray<uint32_t>& flags, const TArray<uint32_t>& planeCounts,
                        const TArray<MdlCollisionPlane>& planes, const wchar* displayName,
                        std::vector<MdlDebugGeoset>* out) {
  const unsigned hulls = std::min(flags.Count(), planeCounts.Count());
  uint64_t first = 0;
  bool logged = false;
  constexpr unsigned kStride = 8;  // position, normal, one texture set
  for (unsigned h = 0; h < hulls; ++h) {
    const uint32_t c = planeCounts[h];
    const uint64_t begin = first;
    first += c;
    if (first > planes.Count()) break;
    if (c > MDL_DEBUG_MAX_HULL_PLANES) {
      if (!logged) LogMsgA(2, "Model: collision hull of %u planes in '%S' left out", c, displayName);
      logged = true;
      continue;
    }
    const MdlCollisionPlane* set = planes.Data() + begin;
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    std::vector<Vec3> poly;
    for (uint32_t i = 0; i < c; ++i) {
      if (!MdlDebugPlaneUsable(set[i])) continue;
      const Vec3 n{set[i].normal[0], set[i].normal[1], set[i].normal[2]};
      const Vec3 p0 = Scale(n, -set[i].d);
      const Vec3 ref = std::fabs(n.z) > 0.95f ? Vec3{1, 0, 0} : Vec3{0, 0, -1};
      const Vec3 u = Normalize(MathVec3Cross(n, ref));
      const Vec3 v = MathVec3Cross(n, u);
      const Vec3 ru = Scale(u, MDL_DEBUG_HULL_EXTENT), rv = Scale(v, MDL_DEBUG_HULL_EXTENT);
      poly = {Add(Add(p0, ru), rv), Add(Add(p0, Scale(ru, -1)), rv), Add(Add(p0, Scale(ru, -1)), Scale(rv, -1)),
              Add(Add(p0, ru), Scale(rv, -1))};
      for (uint32_t j = 0; j < c && !poly.empty(); ++j) {
        if (j == i || !MdlDebugPlaneUsable(set[j])) continue;
        const float negated[4] = {-set[j].normal[0], -set[j].normal[1], -set[j].normal[2], -set[j].d};
        MdlDebugClipPolygon(&poly, negated);
      }
      if (poly.size() < 3) continue;
      const size_t base = vertices.size() / kStride;
      for (const Vec3& p : poly) vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, 0, 0});
      for (size_t k = 2; k < poly.size(); ++k)
        for (size_t e : {size_t(0), k - 1, k}) indices.push_back(uint16_t(base + e));
    }
    HandleRec* geoset =
        CreateGeoset(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD_FIRST, vertices, kStride, indices);
    if (geoset) out->push_back({geoset, MdlDebugHullColour(flags[h])});
  }
}

void MdlDebugBuildPaths(const TArray<MdlCollisionRecord>& shapes, const wchar* displayName,
                        HandleRec* out[MDL_PATH_GEOSETS]) {
  QuadList lists[MDL_PATH_GEOSETS];
  bool full = false;
  auto add = [&](int list, const Vec3(&q)[4]) {
    if (!lists[list].Add(q)) full = true;
  };
  const unsigned n = shapes.Count();
  for (unsigned i = 0; i < n;) {
    const MdlPathPoint p = MdlDecodePathPoint(shapes[i]);
    if (p.flags & MDL_PATH_FLAG_SINGLE) {
      const Vec3& c = p.position;
      const Vec3 q[4] = {{c.x - 20, c.y - 20, c.z}, {c.x + 20, c.y - 20, c.z}, {c.x + 20, c.y + 20, c.z},
                         {c.x - 20, c.y + 20, c.z}};
      add(MDL_PATH_SINGLES, q);
      ++i;
      continue;
    }
    // A paired point at the list's end, or carrying the end flag, has no partner.
    if (i + 1 >= n || (p.flags & MDL_PATH_FLAG_LIST_END)) {
      ++i;
      continue;
    }
    const MdlPathPoint q = MdlDecodePathPoint(shapes[i + 1]);
    const Vec3 a = p.position, b = q.position;
    const bool kind0 = p.kind == 0;
    const float down = kind0 ? 100.0f : 25.0f, up = kind0 ? 100.0f : 0.0f;  // up is -z
    const Vec3 wall[4] = {{a.x, a.y, a.z + down}, {b.x, b.y, b.z + down}, {b.x, b.y, b.z - up},
                          {a.x, a.y, a.z - up}};
    add(kind0 ? MDL_PATH_VERTICAL0 : MDL_PATH_VERTICAL, wall);
    const float half = kind0 ? 10.0f : 5.0f;
    Vec3 side{-(b.y - a.y), b.x - a.x, 0};
    side = Dot(side, side) > 0 ? Scale(Normalize(side), half) : Vec3{half, 0, 0};
    const Vec3 strip[4] = {Add(a, side), Add(b, side), Add(b, Scale(side, -1)), Add(a, Scale(side, -1))};
    add(kind0 ? MDL_PATH_FLAT0 : MDL_PATH_FLAT, strip);
    i += (q.flags & MDL_PATH_FLAG_PAIR_END) ? 2 : 1;
  }
  if (full) LogMsgA(2, "Model: path view of '%S' cut at %u vertices", displayName, MDL_DEBUG_MAX_VERTICES);
  for (int k = 0; k < MDL_PATH_GEOSETS; ++k) out[k] = CreateGeoset(GR_FVF_POSITION, lists[k].vertices, 3, lists[k].indices);
}

// --- the model's debug switches

uint32_t MdlDebugSubmodelCountColour(uint32_t n) {
  n = std::min<uint32_t>(n, 15);
  uint32_t r, g, b;
  if (n <= 5) {
    r = b = uint32_t(255 - 51 * int(n));
    g = 0xFF;
  } else if (n <= 10) {
    r = 51 * (n - 5);
    g = 0xFF;
    b = 0;
  } else {
    r = 0xFF;
    g = uint32_t(255 - 51 * int(n - 10));
    b = 0;
  }
  return 0xFF000000 | r << 16 | g << 8 | b;
}

uint32_t MdlDebugBoneCountColour(uint32_t bones) {
  switch (bones) {
    case 2: return 0xFFFF0000;
    case 3: return 0xFF00FF00;
    case 4: return 0xFF0000FF;
    default: return 0xFFFFFFFF;
  }
}

namespace {

static_assert(unsigned(MDL_PATH_GEOSETS) == MDL_DEBUG_PATH_GEOSETS, "the geometry keeps every path geoset");

uint32_t SubmodelCount(const CModelGeometry* g) {
  return uint32_t(g->m_geosets.size() + g->m_cloudCount + g->m_cloths.size() + g->m_lightnings.size() +
                  g->m_streaks.size());
}

// The file a geometry's collision data comes from: its own, or for a composite
// geometry (which has no file) the model's skeleton file.
const wchar* CollisionFileName(const CModel* m) {
  return m->m_geom->Name()[0] ? m->m_geom->Name() : m->m_skel->Name();
}

// The hull and path geosets of the geometry, read from the collision file once.
void EnsureCollisionGeosets(const CModel* m) {
  CModelGeometry* g = m->m_geom;
  if (g->m_debugCollisionRead) return;
  g->m_debugCollisionRead = true;
  const wchar* name = CollisionFileName(m);
  TArray<uint32_t> flags, counts;
  TArray<MdlCollisionPlane> planes;
  TArray<MdlCollisionRecord> shapes;
  if (HandleRec* file = ModelOpenCollisionFile(name, nullptr)) {
    ModelReadCollisionData(file, nullptr, nullptr, &shapes, nullptr);
    ModelReadCollisionPlanes(file, &flags, &counts, &planes);
    HandleClose(file);
  }
  CFileDisplayName display(name);
  std::vector<MdlDebugGeoset> hulls;
  MdlDebugBuildHulls(flags, counts, planes, display.Get(), &hulls);
  for (const MdlDebugGeoset& hull : hulls) {
    g->m_debugHulls.push_back(hull.geoset);
    g->m_debugHullColours.push_back(hull.colour);
  }
  MdlDebugBuildPaths(shapes, display.Get(), g->m_debugPaths);
}

// The parts of an effect model: borrowed geometry and material handles (the
// graphics model takes its own references) with colours.
struct Parts {
  std::vector<HandleRec*> geometry, materials;
  std::vector<uint32_t> colours;
  void Add(HandleRec* geoset, HandleRec* material, uint32_t colour = 0xFFFFFFFF) {
    if (!geoset) return;
    geometry.push_back(geoset);
    materials.push_back(material);
    colours.push_back(colour);
  }
  HandleRec* Create() const {
    if (geometry.empty()) return nullptr;
    return GrModelCreate(uint32_t(geometry.size()), geometry.data(), materials.data(), nullptr, colours.data());
  }
};

void AddHulls(const CModelGeometry* g, Parts* parts) {
  for (size_t k = 0; k < g->m_debugHulls.size(); ++k)
    parts->Add(g->m_debugHulls[k], MdlMtlGetDefault(MDL_MTL_FLAT), g->m_debugHullColours[k]);
}

// Gives an effect model that is not posed with the model's bones the identity
// world transform in slot 0 (the pose then moves it with the model); null
// stays null.
HandleRec* PlacedAtIdentity(HandleRec* model) {
  if (!model) return nullptr;
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  return model;
}

// A closed 30-segment cylinder model of one colour, placed with an identity
// world transform (the pose then moves the effect model with the model).
HandleRec* ColouredCylinder(float radius, float z0, float z1, uint32_t colour) {
  HandleRec* material = GrBuildColorMaterial(&colour, 0, 0);
  HandleRec* model = GrBuildCylinderModel(0, 0, radius, z0, z1, MDL_DEBUG_SEGMENTS, material);
  HandleCloseSafe(material);
  ASSERTMSG(model, "m_grEffectModel");
  return PlacedAtIdentity(model);
}

HandleRec* BoundingCylinder(const CModelSkeleton* s, unsigned index) {
  const MdlCylinder& c = s->m_cylinders[index];
  return ColouredCylinder(c.radius, c.bottom, c.top, 0x80808080);
}

// The normal lines of a geoset: per vertex two copies joined as a degenerate
// triangle, the second moved along the normal (a fixed vector without one),
// and the same for the tangent and bitangent when present. Vertices past
// MDL_DEBUG_MAX_VERTICES are left out (*cut set).
HandleRec* NormalLines(const MdlGeoset& g, bool* cut) {
  const uint32_t fvf = g.fvf;
  const unsigned stride = g.stride;
  if (!stride || g.vertices.size() < size_t(g.vertexCount) * stride) return nullptr;
  std::vector<unsigned> offsets;
  offsets.push_back((fvf & GR_FVF_NORMAL) ? GrFvfGetComponentOffset(fvf, GR_FVF_NORMAL) : ~0u);
  if (fvf & GR_FVF_TANGENT) offsets.push_back(GrFvfGetComponentOffset(fvf, GR_FVF_TANGENT));
  if (fvf & GR_FVF_BITANGENT) offsets.push_back(GrFvfGetComponentOffset(fvf, GR_FVF_BITANGENT));
  const size_t perVertex = 2 * offsets.size();
  uint32_t count = g.vertexCount;
  if (count * perVertex > MDL_DEBUG_MAX_VERTICES) {
    count = uint32_t(MDL_DEBUG_MAX_VERTICES / perVertex);
    *cut = true;
  }
  if (!count) return nullptr;
  const size_t total = count * perVertex;
  uint8_t* vertices = static_cast<uint8_t*>(MemAlloc(total * stride, 0, __FILE__, __LINE__));
  uint16_t* indices = static_cast<uint16_t*>(MemAlloc(total / 2 * 3 * sizeof(uint16_t), 0, __FILE__, __LINE__));
  size_t out = 0, ix = 0;
  for (uint32_t v = 0; v < count; ++v) {
    const uint8_t* src = g.vertices.data() + size_t(v) * stride;
    for (unsigned offset : offsets) {
      Vec3 dir{0, 0, -1};
      if (offset != ~0u) memcpy(&dir, src + offset, 12);
      Vec3 p;
      memcpy(&p, src, 12);
      p = Add(p, Scale(dir, MDL_DEBUG_NORMAL_LENGTH));
      memcpy(vertices + out * stride, src, stride);
      memcpy(vertices + (out + 1) * stride, src, stride);
      memcpy(vertices + (out + 1) * stride, &p, 12);
      indices[ix++] = uint16_t(out);
      indices[ix++] = uint16_t(out + 1);
      indices[ix++] = uint16_t(out + 1);
      out += 2;
    }
  }
  return GrGeosetCreateGrouped(uint32_t(total), fvf, vertices, uint32_t(ix), indices, g.groupCount,
                               g.groupCounts.data(), uint32_t(g.transforms.size()), g.transforms.data(),
                               GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

// Whether a geoset's vertex groups are whole: one transform count per group
// and, with a group word in the vertices, a vertex size that matches the
// format (the colour copy converts through it).
bool HasVertexGroups(const MdlGeoset& g) {
  return g.groupCount && g.groupCounts.size() >= g.groupCount && g.vertexCount &&
         g.stride == GrFvfGetVertexSize(g.fvf) && g.vertices.size() >= size_t(g.vertexCount) * g.stride &&
         !g.Indices(0).empty();
}

// The vertex-group colour copy of a geoset: its vertices with a diffuse colour
// added to the format, coloured by the bone count of each vertex's group
// (group 0 for every vertex of a format without a group word), its full-detail
// triangles and its groups.
HandleRec* GroupColours(const MdlGeoset& g) {
  if (!HasVertexGroups(g)) return nullptr;
  const uint32_t fvf = g.fvf | GR_FVF_DIFFUSE;
  const unsigned stride = GrFvfGetVertexSize(fvf);
  uint8_t* vertices = static_cast<uint8_t*>(MemAlloc(size_t(g.vertexCount) * stride, 0, __FILE__, __LINE__));
  ConvertFvf(vertices, fvf, g.vertices.data(), g.fvf, g.vertexCount, nullptr);
  const unsigned colourAt = GrFvfGetComponentOffset(fvf, GR_FVF_DIFFUSE);
  const unsigned groupAt = GrFvfGetComponentOffset(g.fvf, GR_FVF_GROUP);
  for (uint32_t v = 0; v < g.vertexCount; ++v) {
    uint32_t group = 0;
    if (g.fvf & GR_FVF_GROUP) {
      memcpy(&group, g.vertices.data() + size_t(v) * g.stride + groupAt, 4);
      group &= 0xFF;  // the low byte indexes the group
    }
    const uint32_t colour = MdlDebugBoneCountColour(group < g.groupCount ? g.groupCounts[group] : 0);
    memcpy(vertices + size_t(v) * stride + colourAt, &colour, 4);
  }
  const std::vector<uint16_t>& source = g.Indices(0);
  void* indices = MemAllocCopy(source.data(), source.size() * sizeof(uint16_t), 0, __FILE__, __LINE__);
  return GrGeosetCreateGrouped(g.vertexCount, fvf, vertices, uint32_t(source.size()),
                               static_cast<uint16_t*>(indices), g.groupCount, g.groupCounts.data(),
                               uint32_t(g.transforms.size()), g.transforms.data(),
                               GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

void EnsureNormalGeosets(const CModel* m) {
  CModelGeometry* g = m->m_geom;
  if (g->m_debugNormalsBuilt) return;
  g->m_debugNormalsBuilt = true;
  g->m_debugNormals.assign(g->m_geosets.size(), nullptr);
  bool cut = false;
  for (size_t k = 0; k < g->m_geosets.size(); ++k)
    if (g->m_geosets[k].fvf & GR_FVF_POSITION) g->m_debugNormals[k] = NormalLines(g->m_geosets[k], &cut);
  if (cut) {
    CFileDisplayName display(m->m_skel->Name());
    LogMsgA(2, "Model: normal view of '%S' cut at %u vertices", display.Get(), MDL_DEBUG_MAX_VERTICES);
  }
}

void EnsureGroupGeosets(const CModel* m) {
  CModelGeometry* g = m->m_geom;
  if (g->m_debugGroupsBuilt) return;
  g->m_debugGroupsBuilt = true;
  g->m_debugGroups.assign(g->m_geosets.size(), nullptr);
  for (size_t k = 0; k < g->m_geosets.size(); ++k) g->m_debugGroups[k] = GroupColours(g->m_geosets[k]);
}

// An effect model laid out as the model's own graphics model (MODEL_FLAG_DEBUG_LINES):
// submodel k shows geoset k through its replacement with the given material,
// or, where it has none, as the model draws it (its full-detail geoset and its
// material of the opaque set); the clouds, cloths, lightnings and streaks
// follow with their materials. The pose and the visibility tracks then drive
// both models by the same slots and submodel indices. Null when no geoset has
// a replacement (or the model's parts do not match its geometry).
HandleRec* MirrorModel(CModel* m, const std::vector<HandleRec*>& replacements, HandleRec* material) {
  const CModelGeometry* g = m->m_geom;
  const MdlMaterialSet* set = m->m_opaqueMtls;
  const size_t n = g->m_geosets.size();
  bool any = false;
  for (HandleRec* r : replacements) any |= r != nullptr;
  if (!any || !set || replacements.size() != n || g->m_grGeosets.size() < n ||
      m->m_clouds.size() != g->m_clouds.size() || m->m_cloths.size() != g->m_cloths.size() ||
      m->m_lightnings.size() != g->m_lightnings.size() || m->m_streaks.size() != g->m_streaks.size())
    return nullptr;
  const uint32_t count = set->mtls.Count();
  Parts parts;
  auto own = [&](HandleRec* geometry, uint32_t index) {
    if (index >= count || !geometry) return false;
    parts.Add(geometry, set->mtls[index]);
    return true;
  };
  for (size_t k = 0; k < n; ++k) {
    if (replacements[k])
      parts.Add(replacements[k], material);
    else if (!own(g->m_grGeosets[k], g->m_geosets[k].material))
      return nullptr;
  }
  for (size_t c = 0; c < m->m_clouds.size(); ++c)
    if (!own(m->m_clouds[c], g->m_clouds[c][2])) return nullptr;
  for (uint32_t c = 0; c < m->m_cloths.size(); ++c)
    if (!own(m->m_cloths[c], MdlClothMaterial(g, c))) return nullptr;
  for (size_t l = 0; l < m->m_lightnings.size(); ++l)
    if (!own(m->m_lightnings[l], g->m_lightnings[l].words[1])) return nullptr;
  for (size_t s = 0; s < m->m_streaks.size(); ++s)
    if (!own(m->m_streaks[s], g->m_streaks[s][1])) return nullptr;
  HandleRec* effect = parts.Create();
  if (effect) m->m_flags |= MODEL_FLAG_DEBUG_LINES;
  return effect;
}

// The material of the vertex-group view: the white texture modulated by the
// vertex colour, opaque, drawn from both sides like the other debug colours.
// Made through the model materials' mode filter, so that the vertex colour
// takes the same form as in the model's own vertex-coloured layers.
HandleRec* VertexColourMaterial() {
  HandleRec* white = MdlTexGetDefault(MDL_TEX_WHITE);
  const uint32_t op = GR_TEXOP_LOAD;
  const uint32_t flags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_VERTEX;
  return MdlMtlCreateFiltered(1, &white, &op, &flags, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING, 0);
}

// Type 10: per sound event a box of ±5 units around its position and a
// cylinder of its range (0: MDL_DEBUG_SOUND_DEFAULT_RANGE) from z − range to
// z + range, which encloses the sphere the sound is heard in.
HandleRec* SoundRanges(const CModelSkeleton* s) {
  if (s->m_soundBodies.empty()) return nullptr;
  const uint32_t boxColour = 0xA80000FF, rangeColour = 0x7F00FF00;
  HandleRec* boxMaterial = GrBuildColorMaterial(&boxColour, 0, 0);
  HandleRec* rangeMaterial = GrBuildColorMaterial(&rangeColour, 0, 0);
  Parts parts;
  std::vector<HandleRec*> geosets;
  for (const MdlSoundBody& body : s->m_soundBodies) {
    const Vec3 p{float(body.offset[0]), float(body.offset[1]), float(body.offset[2])};
    const float e = MDL_DEBUG_SOUND_BOX;
    geosets.push_back(GrBuildBoxGeoset(Vec3{p.x - e, p.y - e, p.z - e}, Vec3{p.x + e, p.y + e, p.z + e}));
    parts.Add(geosets.back(), boxMaterial);
    const float range = MdlDebugSoundRange(body.distance);
    geosets.push_back(GrBuildCylinderGeoset(p.x, p.y, range, p.z - range, p.z + range, MDL_DEBUG_SEGMENTS));
    parts.Add(geosets.back(), rangeMaterial);
  }
  HandleRec* model = parts.Create();
  for (HandleRec* geoset : geosets) HandleCloseSafe(geoset);
  HandleCloseSafe(boxMaterial);
  HandleCloseSafe(rangeMaterial);
  return PlacedAtIdentity(model);
}

// Types 1-4: hulls, the model's geosets in translucent blue with the vertical
// path geosets, or the flat path geosets.
HandleRec* CollisionModel(CModel* m, uint32_t type) {
  EnsureCollisionGeosets(m);
  const CModelGeometry* g = m->m_geom;
  Parts parts;
  if (type == 2 || type == 3) {
    for (size_t k = 0; k < g->m_geosets.size() && k < g->m_grGeosets.size(); ++k)
      parts.Add(g->m_grGeosets[k], MdlMtlGetDefault(MDL_MTL_BLUE_TRANSLUCENT));
    parts.Add(g->m_debugPaths[MDL_PATH_VERTICAL0], MdlMtlGetDefault(MDL_MTL_RED_TRANSLUCENT));
    parts.Add(g->m_debugPaths[MDL_PATH_VERTICAL], MdlMtlGetDefault(MDL_MTL_GREEN_TRANSLUCENT));
  } else if (type == 4) {
    parts.Add(g->m_debugPaths[MDL_PATH_FLAT0], MdlMtlGetDefault(MDL_MTL_RED));
    parts.Add(g->m_debugPaths[MDL_PATH_FLAT], MdlMtlGetDefault(MDL_MTL_GREEN));
    parts.Add(g->m_debugPaths[MDL_PATH_SINGLES], MdlMtlGetDefault(MDL_MTL_WHITE));
  }
  if (type == 1 || type == 3) AddHulls(g, &parts);
  return parts.Create();
}

}  // namespace

float MdlDebugSoundRange(float distance) {
  // 0 asks for the default; a negative or non-finite range is outside data and
  // shows the default too.
  return std::isfinite(distance) && distance > 0 ? distance : MDL_DEBUG_SOUND_DEFAULT_RANGE;
}

void MdlDebugFreeGeometry(CModelGeometry* g) {
  for (HandleRec* h : g->m_debugHulls) HandleCloseSafe(h);
  for (HandleRec*& h : g->m_debugPaths) {
    HandleCloseSafe(h);
    h = nullptr;
  }
  for (HandleRec* h : g->m_debugNormals) HandleCloseSafe(h);
  for (HandleRec* h : g->m_debugGroups) HandleCloseSafe(h);
  g->m_debugHulls.clear();
  g->m_debugHullColours.clear();
  g->m_debugNormals.clear();
  g->m_debugGroups.clear();
  g->m_debugCollisionRead = g->m_debugNormalsBuilt = g->m_debugGroupsBuilt = false;
}

void ModelSetDebugMaterialMode(HModel model, uint32_t mode) {
  CModel* m = ModelFromHandle(model);
  if (mode > 2 || !(m->m_flags & MODEL_FLAG_BUILT) || !m->m_grModel) return;
  const int32_t projection = int32_t(m->m_skel->m_secondaries.size());
  if (mode == 2) {
    m->m_flags &= ~uint32_t(MODEL_FLAG_EFFECT_COLOR);
    MdlMtlSetAcquire(m->m_geom, MDL_MTLSET_FLAT, m->m_blitTextures, projection, &m->m_opaqueMtls, &m->m_flags);
    const uint32_t n = SubmodelCount(m->m_geom);
    const uint32_t colour = MdlDebugSubmodelCountColour(n);
    for (uint32_t i = 0; i < n; ++i) GrModelSetSubmodelColor(m->m_grModel, i, colour);
    m->m_flags |= MODEL_FLAG_EFFECT_COLOR;
  } else {
    const int32_t type = mode == 1 ? int32_t(MDL_MTLSET_MIPVIEW) : int32_t(ModelEffectKey(m));
    MdlMtlSetAcquire(m->m_geom, type, m->m_blitTextures, projection, &m->m_opaqueMtls, &m->m_flags);
  }
  m->m_debugMaterialMode = mode;
  ModelApplyMaterialSet(m);
}

void ModelSetDebugEffectModel(HModel model, uint32_t type) {
  CModel* m = ModelFromHandle(model);
  HandleCloseSafe(m->m_grEffectModel);
  m->m_grEffectModel = nullptr;
  m->m_flags &= ~MODEL_FLAG_DEBUG_LINES;
  m->m_debugEffectModelType = type;
  ModelRebuildDebugEffectModel(m);
}

void ModelRebuildDebugEffectModel(CModel* m) {
  const uint32_t type = m->m_debugEffectModelType;
  if (!type || !(m->m_flags & MODEL_FLAG_BUILT)) return;
  ASSERTMSG(!m->m_grEffectModel, "!m_grEffectModel");
  if (m->m_grEffectModel) return;
  HandleRec* effect = nullptr;
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4: effect = CollisionModel(m, type); break;
    case 5:
      EnsureNormalGeosets(m);
      effect = MirrorModel(m, m->m_geom->m_debugNormals, MdlMtlGetDefault(MDL_MTL_WHITE_FLAGGED));
      break;
    case 6: {
      EnsureGroupGeosets(m);
      HandleRec* material = VertexColourMaterial();
      effect = MirrorModel(m, m->m_geom->m_debugGroups, material);
      HandleCloseSafe(material);
      break;
    }
    case 7:
    case 8: effect = BoundingCylinder(m->m_skel, type - 7); break;
    case 9:
      if (!m->m_geom->m_lights.empty())
        effect = ColouredCylinder(MDL_DEBUG_LIGHT_RADIUS, -MDL_DEBUG_LIGHT_HALF_HEIGHT, MDL_DEBUG_LIGHT_HALF_HEIGHT,
                                  0xA8FFFF00);
      break;
    case 10: effect = SoundRanges(m->m_skel); break;
    default: break;
  }
  if (!effect) return;
  m->m_grEffectModel = effect;
  m->m_flags |= MODEL_FLAG_POSE_DIRTY;
  GrModelSetDebugTag(effect, FileIdFromPath(m->m_skel->Name()) | MODEL_DEBUG_TAG_EFFECT);
}

// --- the mip-level view textures

void MdlTexRecolour(void* const* levels, uint32_t format, ImgDims dims, unsigned levelCount) {
  static const uint16_t kPairs[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
  const unsigned blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
  const unsigned colourOffset = format == GR_FORMAT_DXT1 ? 0 : 8;
  for (unsigned level = 1; level < levelCount; ++level) {
    const uint32_t x = std::max<uint32_t>(dims.x >> level, 1), y = std::max<uint32_t>(dims.y >> level, 1);
    if (uint64_t(x) * y < 16) break;
    const uint16_t* pair = kPairs[std::min(level, 3u) - 1];
    const size_t blocks = size_t((x + 3) / 4) * ((y + 3) / 4);
    uint8_t* p = static_cast<uint8_t*>(levels[level]);
    for (size_t b = 0; b < blocks; ++b) {
      uint8_t* block = p + b * blockBytes + colourOffset;
      uint16_t c0, c1;
      memcpy(&c0, block, 2);
      memcpy(&c1, block + 2, 2);
      const bool keepOrder = format != GR_FORMAT_DXT1 || c0 > c1;
      const uint16_t first = keepOrder ? pair[0] : pair[1], second = keepOrder ? pair[1] : pair[0];
      memcpy(block, &first, 2);
      memcpy(block + 2, &second, 2);
    }
  }
}

namespace {
bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }
}  // namespace

HandleRec* MdlTex(const wchar* modelFileName, const wchar* textureName) {
  uint32_t fileId = 0;
  wchar path[MDL_NAME_MAX_PATH];
  // A plain-path model's relative names are joined to its folder; other names
  // go through the rules every name of model data follows.
  MdlNameClass cls = MDL_NAME_REFUSED;
  if (!FileIdFromPath(modelFileName)) cls = MdlClassifyName(modelFileName, textureName, MDL_NAME_LINEAGE, &fileId, path);
  if (cls == MDL_NAME_REFUSED) cls = MdlClassifyName(modelFileName, textureName, MDL_NAME_DATA, &fileId, path);
  if (cls == MDL_NAME_FILE_ID) FileIdToPath(fileId, path);
  void** levels = nullptr;
  uint32_t format = 0;
  ImgDims dims{};
  unsigned levelCount = 0;
  if (cls == MDL_NAME_REFUSED || !GrImageLoadFile(path, &levels, nullptr, &format, &dims, &levelCount)) {
    CFileDisplayName display(cls == MDL_NAME_REFUSED ? textureName : path);
    LogMsgA(2, "MdlTex: can't load texture '%S'", display.Get());
    return MdlTexCreateWhiteTexture(0);
  }
  if (!PowerOfTwo(dims.x) || !PowerOfTwo(dims.y)) {
    CFileDisplayName display(path);
    LogMsgA(2, "MdlTex: Invalid texture dimensions for '%S'", display.Get());
    GrImageFree(levels);
    return MdlTexCreateWhiteTexture(0);
  }
  if (format != GR_FORMAT_DXT1 && format != GR_FORMAT_DXT3 && format != GR_FORMAT_DXT5) {
    GrImageFree(levels);
    return MdlTexCreateWhiteTexture(0);
  }
  MdlTexRecolour(levels, format, dims, levelCount);
  // All levels down to the first with a side of 1.
  unsigned used = 1;
  while (used < levelCount && (dims.x >> (used - 1)) > 1 && (dims.y >> (used - 1)) > 1) ++used;
  HandleRec* texture = GrTextureCreate(levels, format, dims, used, GR_TEXTURE_TRANSFER_OWNERSHIP);
  return texture ? texture : MdlTexCreateWhiteTexture(0);
}
