// Culling against grid lines (see grcull.h).
#include "engine/gr/grcull.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "engine/gr/grtransform.h"

namespace {

// An edge of the view volume: the two planes meeting at it, its end points, the
// other vertex of face A (a triangle: given twice) and the other vertices of
// face B (the far face for edges 4..7).
struct CullEdge {
  uint8_t planeA, planeB;
  uint8_t pa, pb;
  uint8_t f1, f2;
  uint8_t g1, g2;
};

constexpr CullEdge kEdges[8] = {
    {0, 1, 0, 1, 4, 4, 2, 2}, {1, 2, 0, 2, 1, 1, 3, 3}, {2, 3, 0, 3, 2, 2, 4, 4},
    {3, 0, 0, 4, 3, 3, 1, 1}, {0, 4, 1, 4, 0, 0, 3, 2}, {1, 4, 2, 1, 0, 0, 4, 4},
    {2, 4, 3, 2, 0, 0, 1, 4}, {3, 4, 4, 3, 0, 0, 2, 1},
};

float DistSq(const Vec3& p, const Vec3& q) {
  float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  return dx * dx + dy * dy + dz * dz;
}

// Whether a vertical face keeps the edge pa-pb: only its longest edge does.
bool IsLongestEdge(const Vec3& pa, const Vec3& pb, const Vec3& o1, const Vec3& o2) {
  float len = DistSq(pa, pb);
  return !(DistSq(pa, o1) > len || DistSq(pb, o1) > len || DistSq(pa, o2) > len ||
           DistSq(pb, o2) > len);
}

}  // namespace

void GrCullEdgeToLine(uint32_t* lineCount, GrCullLine lines[GR_CULL_MAX_LINES],
                      const MathPlane planes[5], const Vec3 points[5], uint32_t edge) {
  ASSERT(edge < 8);
  const CullEdge& e = kEdges[edge];
  const MathPlane& A = planes[e.planeA];
  const MathPlane& B = planes[e.planeB];
  const Vec3& pa = points[e.pa];
  const Vec3& pb = points[e.pb];
  if (pa.x == pb.x && pa.y == pb.y) return;  // vertical: projects to a point
  // Both faces looking up, or both down: not on the outline.
  if ((A.nz < 0 && B.nz < 0) || (A.nz > 0 && B.nz > 0)) return;
  if (A.nz == 0 && !IsLongestEdge(pa, pb, points[e.f1], points[e.f2])) return;
  if (B.nz == 0 && !IsLongestEdge(pa, pb, points[e.g1], points[e.g2])) return;

  float dy = pa.y - pb.y;
  float dx = pb.x - pa.x;
  float k = dx * dx + dy * dy;
  MathInvSqrt(k);
  GrCullLine line;
  line.a = dy * k;
  line.b = dx * k;
  line.c = -(line.a * pa.x + line.b * pa.y);
  if (line.a == 0) return;  // runs along x: bounds no column

  // Point the line's normal to the side of the two faces' outward normals.
  float nx = A.nx + B.nx, ny = A.ny + B.ny;
  float ex = pb.x - pa.x, ey = pb.y - pa.y;
  bool facesRight = nx * ey - ny * ex > 0;
  bool lineRight = line.a * ey - line.b * ex > 0;
  if (facesRight != lineRight) {
    line.a = -line.a;
    line.b = -line.b;
    line.c = -line.c;
  }
  for (uint32_t i = 0; i < *lineCount; ++i)
    if (lines[i].a == line.a && lines[i].b == line.b && lines[i].c == line.c) return;
  ASSERTMSG(*lineCount < GR_CULL_MAX_LINES, "*lineCount < MAX_LINE_COUNT");
  lines[(*lineCount)++] = line;
}

void GrCullVolumeToGrid(const MathPlane planes[5], const Vec3 points[5], const Vec2& gridStep,
                        const GrCullRowRange& range, GrCullRowSpan* rowData, GrCullBounds* bounds) {
  ASSERT(gridStep.x > 0);
  ASSERT(gridStep.y > 0);
  ASSERTMSG(rowData || range.min == range.max,
            "horzLineData || (horzLineRange.min == horzLineRange.max)");
  ASSERTMSG(rowData || bounds, "horzLineData || overallBounds");

  float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (int i = 1; i < 5; ++i) {
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  const float invX = 1.0f / gridStep.x;
  const float invY = 1.0f / gridStep.y;
  const int32_t minCol = MathFloorInt(minX * invX);
  const int32_t minRow = MathFloorInt(minY * invY);
  const int32_t maxCol = MathCeilInt(maxX * invX);
  const int32_t maxRow = MathCeilInt(maxY * invY);

  GrCullLine lines[GR_CULL_MAX_LINES];
  uint32_t lineCount = 0;
  for (uint32_t edge = 0; edge < 8; ++edge)
    GrCullEdgeToLine(&lineCount, lines, planes, points, edge);

  if (rowData) {
    const int32_t first = std::max(range.min, minRow);
    const int32_t end = std::min(maxRow, range.max);
    bool started = false;
    float y0 = 0;
    for (int32_t row = range.min; row < range.max; ++row) {
      GrCullRowSpan& span = rowData[row - range.min];
      if (row < first || row >= end) {
        span = {0, 0};
        continue;
      }
      // Each row starts where the last one ended, so no strip is skipped.
      if (!started) {
        y0 = float(row) * gridStep.y;
        started = true;
      }
      const float y1 = y0 + gridStep.y;
      float x0 = minX, x1 = maxX;
      for (uint32_t i = 0; i < lineCount; ++i) {
        const GrCullLine& line = lines[i];
        ASSERTMSG(line.a != 0, "curr->x");
        // Where the line's bound on x is loosest over the strip y0..y1.
        const float y = line.b > 0 ? y0 : y1;
        const float x = (-line.b * y - line.c) / line.a;
        if (line.a < 0)
          x0 = std::max(x0, x);
        else
          x1 = std::min(x1, x);
      }
      ASSERTMSG(x1 + GR_CULL_TOLERANCE >= x0, "x1 + TOLERANCE >= x0");
      span = {MathFloorInt(x0 * invX), MathCeilInt(x1 * invX)};
      y0 = y1;
    }
  }
  if (bounds) *bounds = {minCol, minRow, maxCol, maxRow};
}

void GrCullViewToGrid(const Vec2& gridStep, const GrCullRowRange& range, GrCullRowSpan* rowData,
                      GrCullBounds* bounds) {
  const MathPlane* planes;
  const Vec3* points;
  // Read during this call only: no reference is taken.
  GrSnapshotGetFrustum(GrTransformGetSnapshot(), &planes, &points);
  GrCullVolumeToGrid(planes, points, gridStep, range, rowData, bounds);
}
