// The surf strip of one chain inside one cell: two vertices per point (outer
// edge offset along the averaged normal, inner edge on the water line), two
// triangles per segment, the texture repeated along the chain.
#include <cmath>

#include "base/rtl/assert.h"
#include "engine/gr/grgeo.h"
#include "engine/map/shore/shrapi.h"

namespace {

constexpr uint32_t kEdgeColor = 0x00FFFFFFu;
constexpr size_t kMaxVertices = 65536;

}  // namespace

Vec2 ShoreNormal(uint32_t n, const Vec2* points, bool loop, uint32_t index) {
  if (loop)
    index %= n;
  else
    ASSERTMSG(index < n, "loop || index < pointCount");
  const int32_t b = loop && n < 8 ? 1 : 2;
  Vec2 sum{0, 0};
  for (int32_t c = int32_t(index) - b; c <= int32_t(index) + b - 1; ++c) {
    int32_t i0 = c, i1 = c + 1;
    if (loop) {
      i0 = ((c % int32_t(n)) + int32_t(n)) % int32_t(n);
      i1 = (i0 + 1) % int32_t(n);
    } else if (c < 0 || c + 1 >= int32_t(n)) {
      continue;
    }
    const Vec2& p = points[i0];
    const Vec2& q = points[i1];
    sum.x += -(q.y - p.y);
    sum.y += q.x - p.x;
  }
  Vec2 out{0, 0};
  MathVec2NormalizeTo(&out, sum);
  return out;
}

bool ShoreBuildStrip(const float cell[4], uint32_t n, const Vec2* points, float height, bool loop,
                     const uint32_t size[2], float opacity, std::vector<ShoreVertex>* vertices,
                     std::vector<uint16_t>* indices, bool* truncated) {
  ASSERTMSG(points, "points");
  ASSERTMSG(n >= 2, "pointCount >= 2");
  vertices->clear();
  indices->clear();
  *truncated = false;
  const float E = float(size[1]) * 96.0f / 112.0f;
  const float lineZ = height - 1, outerZ = (height - 1) * 0.5f;
  const uint32_t innerColor = (uint32_t(std::floor(opacity * 255.0f)) << 24) | 0xFFFFFFu;
  auto inside = [&](const Vec2& p) {
    return cell[0] <= p.x && cell[1] <= p.y && p.x < cell[2] && p.y < cell[3];
  };
  auto append = [&](uint32_t i, float u) {
    const Vec2& p = points[i];
    const Vec2 N = ShoreNormal(n, points, loop, i);
    const bool edge = !loop && (i == 0 || i == n - 1);
    vertices->push_back({p.x + E * N.x, p.y + E * N.y, outerZ, kEdgeColor, u, 1});
    vertices->push_back({p.x, p.y, lineZ, edge ? kEdgeColor : innerColor, u, 0});
  };
  const uint32_t segments = loop ? n : n - 1;
  float u = 0;
  bool pairPending = false;  // the previous segment left its end pair for this one
  for (uint32_t i = 0; i < segments; ++i) {
    const uint32_t j = (i + 1) % n;
    const Vec2& P = points[i];
    const Vec2& Q = points[j];
    if (!inside(P)) {
      pairPending = false;
      continue;
    }
    // Room for this segment's pair and its end pair.
    if (vertices->size() + (pairPending ? 2 : 4) > kMaxVertices) {
      *truncated = true;  // a pending pair already ends the strip made so far
      break;
    }
    if (!pairPending) append(i, u);
    const uint32_t s = uint32_t(vertices->size()) - 2;
    u += std::sqrt((Q.x - P.x) * (Q.x - P.x) + (Q.y - P.y) * (Q.y - P.y)) / 96.0f * 112.0f /
         float(size[0]);
    for (uint32_t k : {s, s + 3, s + 1, s, s + 2, s + 3}) indices->push_back(uint16_t(k));
    // Q's pair: always appended; the next segment starting at Q (inside the
    // cell) shares it.
    append(j, u);
    pairPending = i + 1 < segments && inside(Q);
  }
  if (vertices->empty()) return false;
  // Fold repair: a segment whose outer edge runs backwards swaps its outer
  // vertices.
  for (size_t k = 3; k + 2 < indices->size(); k += 6) {
    ShoreVertex& A = (*vertices)[(*indices)[k]];
    ShoreVertex& B = (*vertices)[(*indices)[k + 1]];
    const ShoreVertex& C = (*vertices)[(*indices)[k + 2]];
    const float d1x = A.x - B.x, d1y = A.y - B.y, d2x = C.x - B.x, d2y = C.y - B.y;
    float t = d2x * d1y - d1x * d2y;
    float len2 = (d1x * d1x + d1y * d1y) * (d2x * d2x + d2y * d2y);
    if (len2 > 0) {
      MathInvSqrt(len2);
      t *= len2;
    }
    if (t >= 0) std::swap(A, B);
  }
  return true;
}

HandleRec* ShoreBuildGeoset(const float cell[4], uint32_t n, const Vec2* points, float height,
                            bool loop, const uint32_t size[2], float opacity, bool* truncated) {
  std::vector<ShoreVertex> vertices;
  std::vector<uint16_t> indices;
  if (!ShoreBuildStrip(cell, n, points, height, loop, size, opacity, &vertices, &indices,
                       truncated))
    return nullptr;
  return GrGeosetCreate(uint32_t(vertices.size()), 0x109, vertices.data(),
                        uint32_t(indices.size()), indices.data(), 0);
}
