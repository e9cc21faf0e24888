// Model debug views: collision hulls and path geosets.
#include "engine/model/mdldebug.h"

#include <cmath>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/log.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"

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
