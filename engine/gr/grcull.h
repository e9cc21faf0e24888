// Culling against grid lines: which cells of a regular ground grid (the x-y
// plane, z up) the current view volume can reach. The volume is projected
// straight down, its outline is described by at most five lines, and each wanted
// row of the grid gets the first and last column the outline can reach. The
// answer is conservative: every cell the view volume covers lies inside its
// row's column range, which may hold a few cells more. Interactive thread only;
// no allocation. Every failed check is a fatal assertion.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"

// Rows min .. max - 1 are wanted.
struct GrCullRowRange {
  int32_t min, max;
};
// The column range of one row: columns x0 .. x1 (both {0, 0} for a row the view
// cannot reach).
struct GrCullRowSpan {
  int32_t x0, x1;
};
// The grid cells of the volume's extremes: columns minCol .. maxCol, rows
// minRow .. maxRow (the maxima rounded up).
struct GrCullBounds {
  int32_t minCol, minRow, maxCol, maxRow;
};

// A ground line a*x + b*y + c = 0 with (a, b) of unit length (to the precision of
// the table inverse square root); the projected volume lies where the sum <= 0.
struct GrCullLine {
  float a, b, c;
};
constexpr uint32_t GR_CULL_MAX_LINES = 5;
// How far a row's lower column bound may pass its upper one before that counts
// as a broken outline.
constexpr float GR_CULL_TOLERANCE = 0.1f;

// Fills rowData (range.max - range.min entries, entry r is row range.min + r;
// may be null when the range is empty) and bounds (may be null) from the view
// volume of the current transform snapshot. gridStep: cell width along x and y,
// both > 0. Needs a graphics device.
void GrCullViewToGrid(const Vec2& gridStep, const GrCullRowRange& range, GrCullRowSpan* rowData,
                      GrCullBounds* bounds);

// The same over a given view volume: planes 0..3 the side planes through point 0
// (plane 0 through far corners 1 and 4, 1 through 2 and 1, 2 through 3 and 2, 3
// through 4 and 3), plane 4 the far plane, normals outward; point 0 the centre of
// the near plane, points 1..4 the far corners at clip (-1, -1), (1, -1), (1, 1),
// (-1, 1).
void GrCullVolumeToGrid(const MathPlane planes[5], const Vec3 points[5], const Vec2& gridStep,
                        const GrCullRowRange& range, GrCullRowSpan* rowData, GrCullBounds* bounds);

// Appends the outline line of edge 0..7 of the volume (the four edges from point
// 0, then the far edges 1-4, 2-1, 3-2, 4-3) when it is a silhouette edge seen
// from above and not already present. Exposed for tests.
void GrCullEdgeToLine(uint32_t* lineCount, GrCullLine lines[GR_CULL_MAX_LINES],
                      const MathPlane planes[5], const Vec3 points[5], uint32_t edge);
