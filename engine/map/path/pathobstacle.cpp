// The obstacle grid: circles of the map's zones in cells of 1024 x 1024
// units, built into section 13 of the path payload, read back at import, and
// asked whether a point lies in a circle and where a moving circle first
// touches one.
#include <cmath>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/services/gridwalk.h"

namespace {

constexpr float kCellSize = 1024.0f;
// The query looks only at cells under the moving circle's centre. This margin lists a circle in
// neighbouring cells too, so that a mover with a radius up to 100 finds it in the cell where the
// two touch.
constexpr float kInfluence = 100.0f;  // added around each circle's square
constexpr unsigned kSectionTag = 13;
constexpr uint32_t kMaxCells = 65535;  // per side, as stored

bool Finite(float v) { return std::isfinite(v); }

// Cells along a side of extent units; false when the side cannot be stored.
bool SideCells(float extent, uint32_t* cells) {
  // Sides round up: 2500 units give 3 cells, the last reaching past the map, and 0 gives 0 cells
  // and still succeeds. The negated test also turns away NaN.
  const float count = extent / kCellSize;
  if (!(count >= 0.0f && count <= float(kMaxCells))) return false;
  *cells = MathCeilUnsigned(count);
  return *cells <= kMaxCells;
}

// The cell index along an axis of a point at distance units from the grid's
// origin; false outside [0, cells).
bool CellOf(float distance, uint32_t cells, uint32_t* cell) {
  const float at = distance / kCellSize;
  if (!(at >= 0.0f && at < float(cells))) return false;
  *cell = MathFloorUnsigned(at);
  return *cell < cells;
}

}  // namespace

// Lists each usable circle in the cells its widened, clipped square overlaps, then appends the
// section to out: sizes, a count and first index per cell, and the entries cell by cell. A circle
// in four cells is stored four times. A false return comes before anything is written.
bool PathObstacleBuild(const float mapRect[4], const PathObstacle* circles, unsigned count,
                       TArray<uint8_t>* out) {
  for (unsigned k = 0; k < 4; ++k)
    if (!Finite(mapRect[k])) return false;
  uint32_t width, height;
  if (!SideCells(mapRect[2] - mapRect[0], &width) || !SideCells(mapRect[3] - mapRect[1], &height))
    return false;
  std::vector<std::vector<PathObstacle>> cells(size_t(width) * height);
  for (unsigned i = 0; i < count; ++i) {
    const PathObstacle& c = circles[i];
    if (c.radius == 0.0f) continue;
    if (!(c.radius > 0.0f) || !Finite(c.radius) || !Finite(c.x) || !Finite(c.y)) {
      PathLog(1, u"Path: obstacle at (%g, %g) with radius %g skipped", double(c.x), double(c.y),
              double(c.radius));
      continue;
    }
    const float reach = c.radius + kInfluence;
    MathRect square = {c.x - reach, c.y - reach, c.x + reach, c.y + reach};
    // Clipping keeps the distances below from going negative, which unsigned cell numbers can't
    // hold.
    if (square.left < mapRect[0]) square.left = mapRect[0];
    if (square.top < mapRect[1]) square.top = mapRect[1];
    if (square.right > mapRect[2]) square.right = mapRect[2];
    if (square.bottom > mapRect[3]) square.bottom = mapRect[3];
    // Empty, inverted (a circle outside the map) or of zero area.
    if (!(square.right > square.left && square.bottom > square.top)) continue;
    // Rows count down from the map's largest y, so bottom, the square's larger y, gives the first
    // row; the end row and column are exclusive. On a map from 0 to 2048, a circle at (1024, 1024)
    // with radius 5 has a square from 919 to 1129, giving rows and columns 0 and 1.
    const uint32_t row0 = MathFloorUnsigned((mapRect[3] - square.bottom) / kCellSize);
    const uint32_t row1 = MathCeilUnsigned((mapRect[3] - square.top) / kCellSize);
    const uint32_t column0 = MathFloorUnsigned((square.left - mapRect[0]) / kCellSize);
    const uint32_t column1 = MathCeilUnsigned((square.right - mapRect[0]) / kCellSize);
    for (uint32_t row = row0; row < row1 && row < height; ++row)
      for (uint32_t column = column0; column < column1 && column < width; ++column)
        cells[size_t(row) * width + column].push_back(c);
  }
  size_t lengthAt;
  MsChunkWriteTag(MAP_STAGE_BLOAT, kSectionTag, 0, &lengthAt, out);
  size_t total = 0;
  for (const auto& cell : cells) total += cell.size();
  // The counts are stored in 8 and 16 bits as they come; the reader keeps
  // inside the entries whatever they say.
  MsAppendU16(out, uint16_t(width));
  MsAppendU16(out, uint16_t(height));
  MsAppendU16(out, uint16_t(total));
  size_t first = 0;
  for (const auto& cell : cells) {
    MsAppendU8(out, uint8_t(cell.size()));
    MsAppendU16(out, uint16_t(first));
    first += cell.size();
  }
  for (const auto& cell : cells)
    for (const PathObstacle& c : cell) {
      MsAppendF32(out, c.x);
      MsAppendF32(out, c.y);
      MsAppendF32(out, c.radius);
    }
  MsChunkEndTag(MAP_STAGE_BLOAT, lengthAt, out);
  return true;
}

// Expects the payload without tag and length: 6 bytes of sizes, 3 per cell and 12 per entry, so 66
// for 2 x 2 cells with 4 entries. Spare bytes at the end are accepted. After a false return the
// grid may be partly filled.
bool PathObstacleRead(const uint8_t* data, size_t bytes, PathObstacleGrid* grid) {
  if (bytes < 6) return false;
  const uint32_t width = LoadU16(data), height = LoadU16(data + 2), count = LoadU16(data + 4);
  const uint64_t cells = uint64_t(width) * height;
  // Summed in 64 bits, as 65535 x 65535 cells of 3 bytes don't fit in 32.
  if (6 + cells * 3 + uint64_t(count) * 12 > bytes) return false;
  const uint8_t* p = data + 6;
  const uint8_t* entries = p + cells * 3;
  grid->entries.SetCount(count);
  for (uint32_t i = 0; i < count; ++i) {
    const PathObstacle c = {MsLoadF32(entries + 12 * i), MsLoadF32(entries + 12 * i + 4),
                            MsLoadF32(entries + 12 * i + 8)};
    if (!Finite(c.x) || !Finite(c.y) || !Finite(c.radius) || !(c.radius >= 0.0f)) return false;
    grid->entries[i] = c;
  }
  grid->width = width;
  grid->height = height;
  grid->cells.SetCount(unsigned(cells));
  bool logged = false;
  for (uint32_t i = 0; i < cells; ++i, p += 3) {
    PathObstacleCell cell = {p[0], LoadU16(p + 1)};
    // Keeps first + count within the entries for the cells stored, which lets the lookups below
    // index them without a check of their own.
    if (cell.first + cell.count > count) {
      if (!logged)
        PathLog(1, u"Path: obstacle cell %u lists entries %u..%u of %u; read as empty", i,
                cell.first, cell.first + cell.count, count);
      logged = true;
      cell = {0, 0};
    }
    grid->cells[i] = cell;
  }
  return true;
}

// One cell is enough, because the builder lists a circle in each cell its square overlaps. A point
// on the map's border or exactly on a circle is not inside, and NaN coordinates give false.
bool PathObstacleContains(const PathObstacleGrid& grid, const float mapRect[4], float x, float y) {
  if (!grid.width || !grid.height) return false;
  if (!(x > mapRect[0] && x < mapRect[2] && y > mapRect[1] && y < mapRect[3])) return false;
  uint32_t column, row;
  if (!CellOf(x - mapRect[0], grid.width, &column) || !CellOf(mapRect[3] - y, grid.height, &row))
    return false;
  const PathObstacleCell& cell = grid.cells[row * grid.width + column];
  for (uint32_t i = 0; i < cell.count; ++i) {
    const PathObstacle& c = grid.entries[cell.first + i];
    const float dx = x - c.x, dy = y - c.y;
    if (c.radius * c.radius > dx * dx + dy * dy) return true;
  }
  return false;
}

// Returns the first touch found as a multiple of vector, not limited to 1: larger values lie past
// the end of the move, and INFINITY means none. The outputs are set before the first return, so
// they are defined then as well.
float PathQueryObstacle(PathState* path, const float mapRect[4], const Vec2& start,
                        const Vec2& vector, float radius, const float searchRect[4],
                        Vec2* obstacleCenter, float* obstacleRadius) {
  ASSERTMSG(obstacleCenter, "obstacleCenter");
  ASSERTMSG(obstacleRadius, "obstacleRadius");
  *obstacleCenter = {INFINITY, INFINITY};
  *obstacleRadius = 0;
  const PathObstacleGrid& grid = path->staticData->obstacles;
  if (vector.x == 0.0f && vector.y == 0.0f) return INFINITY;
  if (!grid.width || !grid.height) return INFINITY;
  for (unsigned k = 0; k < 4; ++k)
    if (!Finite(mapRect[k]) || !Finite(searchRect[k])) return INFINITY;
  if (!Finite(start.x) || !Finite(start.y) || !Finite(vector.x) || !Finite(vector.y))
    return INFINITY;
  // The grid hangs from the map's left side and largest y. For y from -500 to 1500 its 2 rows
  // reach down to -548.
  const float gridRect[4] = {mapRect[0], mapRect[3] - float(grid.height) * kCellSize,
                             mapRect[0] + float(grid.width) * kCellSize, mapRect[3]};
  const uint32_t dims[2] = {grid.width, grid.height};
  Vec2 direction = vector;
  MathVec2NormalizeFast(&direction);
  GridWalker walker;
  walker.Init(gridRect, dims);
  if (!walker.BeginRay(start, direction, searchRect)) return INFINITY;
  const float lengthSq = vector.x * vector.x + vector.y * vector.y;
  do {
    const uint32_t column = walker.m_cell[0], row = walker.m_cell[1];
    // In a do-while, continue goes on to walker.Next(), so the walk moves past such a cell.
    if (column >= grid.width || row >= grid.height) continue;
    const PathObstacleCell& cell = grid.cells[row * grid.width + column];
    float bestT = INFINITY;
    const PathObstacle* best = nullptr;
    for (uint32_t i = 0; i < cell.count; ++i) {
      const PathObstacle& c = grid.entries[cell.first + i];
      const float dx = start.x - c.x, dy = start.y - c.y;
      const float m = dx * vector.x + dy * vector.y;
      // m is negative while the mover approaches the centre. Circles it leaves or passes sideways
      // are dropped even if they overlap it, so it can move out of an overlap.
      if (m >= 0.0f) continue;
      const float reach = radius + c.radius;
      const float distanceSq = dx * dx + dy * dy;
      if (reach * reach > distanceSq) {
        *obstacleCenter = {c.x, c.y};
        *obstacleRadius = c.radius;
        return 0.0f;
      }
      const float cc = distanceSq - reach * reach;
      if (!(cc >= 0.0f)) continue;  // a NaN radius
      const float disc = m * m - lengthSq * cc;
      if (!(disc > 0.0f)) continue;
      // The smaller root of lengthSq * t * t + 2 * m * t + cc = 0, where the centres are reach
      // apart. From (100, 500) along (100, 0) with radius 5 to a circle of radius 10 at (500,
      // 500): m = -40000, cc = 159775, disc = 2250000, t = (40000 - 1500) / 10000 = 3.85.
      const float t = (-m - std::sqrt(disc)) / lengthSq;
      if (t < 0.0f) continue;
      if (t < bestT) {
        bestT = t;
        best = &c;
      }
    }
    // The first cell on the way with a touch ends the search; circles listed only in later cells
    // are not looked at.
    if (best) {
      *obstacleCenter = {best->x, best->y};
      *obstacleRadius = best->radius;
      return bestT;
    }
  } while (walker.Next());
  return INFINITY;
}
