/*
 * Makes inputs for the path build and turns them into loaded paths. The cell generators paint a
 * grid of walkable cells; its Walls become the build's segments and its seed functions give points
 * inside. PathTestGenPropRows emits segments directly. PathTestBuildAndLoad runs PathBuildMap over
 * the inputs in order, gathers the output in one byte array, splices it into a chunk written
 * without maps and loads the result. The random generators draw from std::mt19937 by plain
 * remainders, so equal arguments give equal cells on every platform.
 */
#include "engine/map/path/testlib/pathbuildtestlib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>

#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/services/mschunk.h"

// The chunk is written with a declared map count but no maps, so section 8 holds just that count,
// and the built sections are then spliced in behind it.
std::vector<uint8_t> PathTestChunkWithMaps(const TArray<uint8_t>& mapBytes, uint32_t mapCount) {
  PathTestChunk chunk;
  chunk.mapCount = mapCount;
  std::vector<uint8_t> bytes = PathTestWrite(chunk);
  // Header (12), section 7 (tag, length, u16 count, the start points), then
  // section 8's tag, length and map count.
  const size_t section8 = 12 + 5 + 2 + 8 * chunk.starts.size();
  // With no start points section 8 begins at byte 19, its length at 20 and its map count at 24, so
  // the maps go in at 28. memcpy uses the host's byte order, which has to be little-endian like
  // the chunk.
  uint32_t length;
  memcpy(&length, &bytes[section8 + 1], 4);
  length += mapBytes.Count();
  memcpy(&bytes[section8 + 1], &length, 4);
  bytes.insert(bytes.begin() + long(section8 + 9), mapBytes.begin(), mapBytes.end());
  return bytes;
}

PathSegment PathTestSegment(double x0, double y0, double x1, double y1, int16_t portal,
                            uint16_t map) {
  // After the swap dy is never positive, and dx is never positive on a level segment. The segment
  // (0, 0) to (0, 10) is stored from (0, 10) with dy -10.
  if (y0 < y1 || (y0 == y1 && x0 < x1)) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  return PathSegment{x0, y0, x1, y1, x1 - x0, y1 - y0, map, portal};
}

std::vector<PathSegment> PathTestPolygon(std::initializer_list<std::pair<double, double>> points,
                                         uint16_t map) {
  std::vector<std::pair<double, double>> p(points);
  std::vector<PathSegment> out;
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& a = p[i];
    // The remainder joins the last point to the first. PathTestSegment orients each edge by
    // itself, so the winding of the points does not matter.
    const auto& c = p[(i + 1) % p.size()];
    out.push_back(PathTestSegment(a.first, a.second, c.first, c.second, -1, map));
  }
  return out;
}

PathTestCells::PathTestCells(int w, int h, double cellSize)
    : width(w), height(h), cell(cellSize), walkable(size_t(w) * size_t(h), 0) {}

// Clamped to the grid because Set does no range check; a rectangle outside the grid changes
// nothing.
void PathTestCells::Fill(int x0, int y0, int x1, int y1, bool on) {
  for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) Set(x, y, on);
}

bool PathTestCells::Inside(double x, double y) const {
  // floor is needed because a plain cast would put -0.5 in cell 0. The range is tested on the
  // doubles, before any conversion to int. A point on a shared edge belongs to the right or upper
  // cell.
  const double cx = std::floor((x - originX) / cell), cy = std::floor((y - originY) / cell);
  if (cx < 0 || cy < 0 || cx >= width || cy >= height) return false;
  return At(int(cx), int(cy));
}

// Only the walkable side of an edge emits it, so no wall appears twice, and At is false outside
// the grid, which closes the border. A lone cell gives 4 segments, two side by side give 6. The
// portal callback is asked about these edges alone, never about one between two walkable cells.
std::vector<PathSegment> PathTestCells::Walls(uint16_t map,
                                              int16_t (*portal)(int, int, int, const void*),
                                              const void* user) const {
  std::vector<PathSegment> out;
  auto px = [&](int x) { return originX + x * cell; };
  auto py = [&](int y) { return originY + y * cell; };
  auto edge = [&](int x, int y, int side, double x0, double y0, double x1, double y1) {
    const int16_t p = portal ? portal(x, y, side, user) : int16_t(-1);
    out.push_back(PathTestSegment(x0, y0, x1, y1, p, map));
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!At(x, y)) continue;
      if (!At(x - 1, y)) edge(x, y, 0, px(x), py(y), px(x), py(y + 1));
      if (!At(x + 1, y)) edge(x, y, 1, px(x + 1), py(y), px(x + 1), py(y + 1));
      if (!At(x, y - 1)) edge(x, y, 2, px(x), py(y), px(x + 1), py(y));
      if (!At(x, y + 1)) edge(x, y, 3, px(x), py(y + 1), px(x + 1), py(y + 1));
    }
  }
  return out;
}

std::vector<double> PathTestCells::SeedsEveryCell() const {
  std::vector<double> out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (At(x, y)) {
        out.push_back(originX + (x + 0.5) * cell);
        out.push_back(originY + (y + 0.5) * cell);
      }
  return out;
}

std::vector<double> PathTestCells::SeedsPerArea() const {
  std::vector<double> out;
  std::vector<uint8_t> seen(walkable.size(), 0);
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!At(x, y) || seen[size_t(y) * size_t(width) + size_t(x)]) continue;
      out.push_back(originX + (x + 0.5) * cell);
      out.push_back(originY + (y + 0.5) * cell);
      // Marked when pushed and not when popped, so a cell enters the stack only once.
      seen[size_t(y) * size_t(width) + size_t(x)] = 1;
      stack.push_back({x, y});
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k) {
          const int nx = cx + dx[k], ny = cy + dy[k];
          // At has to come first: it rejects neighbours outside the grid, whose index into seen
          // would be wrong.
          if (!At(nx, ny) || seen[size_t(ny) * size_t(width) + size_t(nx)]) continue;
          seen[size_t(ny) * size_t(width) + size_t(nx)] = 1;
          stack.push_back({nx, ny});
        }
      }
    }
  }
  return out;
}

PathTestCells PathTestGenRoom(int w, int h) {
  PathTestCells c(w, h);
  c.Fill(0, 0, w, h, true);
  return c;
}

PathTestCells PathTestGenRoomWithHole(int w, int h, int hole) {
  PathTestCells c = PathTestGenRoom(w, h);
  // An odd remainder goes to the right and the top: w 9 with hole 4 blocks columns 2 to 5, leaving
  // 2 on the left and 3 on the right.
  c.Fill((w - hole) / 2, (h - hole) / 2, (w - hole) / 2 + hole, (h - hole) / 2 + hole, false);
  return c;
}

PathTestCells PathTestGenCorridor(int size, int length, int width) {
  PathTestCells c(2 * size + length, size);
  c.Fill(0, 0, size, size, true);
  c.Fill(size + length, 0, 2 * size + length, size, true);
  c.Fill(size, (size - width) / 2, size + length, (size - width) / 2 + width, true);
  return c;
}

PathTestCells PathTestGenRandomCells(int w, int h, int fillPercent, uint32_t seed) {
  std::mt19937 rng(seed);
  PathTestCells c(w, h);
  for (auto& v : c.walkable) v = int(rng() % 100) < fillPercent;
  return c;
}

PathTestCells PathTestGenMaze(int rooms, int roomSize, int extraPercent, uint32_t seed) {
  std::mt19937 rng(seed);
  const int pitch = roomSize + 1;
  // The wall after the last room is left off: 3 rooms of 4 cells have pitch 5 and a side of 14
  // cells, with walls at 4 and 9.
  PathTestCells c(rooms * pitch - 1, rooms * pitch - 1);
  for (int ry = 0; ry < rooms; ++ry)
    for (int rx = 0; rx < rooms; ++rx)
      c.Fill(rx * pitch, ry * pitch, rx * pitch + roomSize, ry * pitch + roomSize, true);
  // A door between room (rx, ry) and its neighbour in direction k: one cell of
  // the dividing wall, at a random place along it.
  auto door = [&](int rx, int ry, int k) {
    const int along = int(rng() % unsigned(roomSize));
    if (k == 0)
      c.Set(rx * pitch + roomSize, ry * pitch + along, true);
    else
      c.Set(rx * pitch + along, ry * pitch + roomSize, true);
  };
  // A random spanning tree by depth-first search on an explicit stack.
  std::vector<uint8_t> seen(size_t(rooms) * size_t(rooms), 0);
  std::vector<std::pair<int, int>> stack = {{0, 0}};
  seen[0] = 1;
  while (!stack.empty()) {
    // A room stays on the stack until all its neighbours are seen, so the walk backs up to the
    // last room with a way on. Each push opens one door, rooms * rooms - 1 in all.
    const auto [rx, ry] = stack.back();
    int options[4], count = 0;
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (int k = 0; k < 4; ++k) {
      const int nx = rx + dx[k], ny = ry + dy[k];
      if (nx >= 0 && ny >= 0 && nx < rooms && ny < rooms && !seen[size_t(ny) * size_t(rooms) + size_t(nx)])
        options[count++] = k;
    }
    if (!count) {
      stack.pop_back();
      continue;
    }
    const int k = options[rng() % unsigned(count)];
    const int nx = rx + dx[k], ny = ry + dy[k];
    // door knows only the walls to the right (0) and above (1) of a room, so a step left or down
    // opens the neighbour's wall instead.
    if (k == 0) door(rx, ry, 0);
    if (k == 1) door(nx, ny, 0);
    if (k == 2) door(rx, ry, 1);
    if (k == 3) door(nx, ny, 1);
    seen[size_t(ny) * size_t(rooms) + size_t(nx)] = 1;
    stack.push_back({nx, ny});
  }
  // Visits each dividing wall once. A wall that already has a door may get a second cell or draw
  // the same one again.
  for (int ry = 0; ry < rooms; ++ry)
    for (int rx = 0; rx < rooms; ++rx)
      for (int k = 0; k < 2; ++k)
        if ((k == 0 ? rx + 1 < rooms : ry + 1 < rooms) && int(rng() % 100) < extraPercent)
          door(rx, ry, k);
  return c;
}

PathTestCells PathTestGenMazeOfSegments(unsigned segments, uint32_t seed) {
  // Rooms of 4 x 4 cells give about 14 wall segments a room.
  int rooms = 1;
  while (unsigned(rooms + 1) * unsigned(rooms + 1) * 14u <= segments) ++rooms;
  // For 1000 segments this is 8 rooms a side: 64 * 14 = 896 fits, 81 * 14 = 1134 does not.
  return PathTestGenMaze(rooms, 4, 10, seed);
}

std::vector<PathSegment> PathTestGenPropRows(int columns, int rows, double spacing, double size,
                                             std::vector<double>* seeds) {
  std::vector<PathSegment> out;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const double x = c * spacing, y = r * spacing;
      const auto square = PathTestPolygon({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}});
      out.insert(out.end(), square.begin(), square.end());
    }
  }
  // With 2 columns, spacing 10 and size 4 the last square ends at 14 and the room at 20. size must
  // stay below spacing, or the squares touch each other and the room.
  const double x1 = columns * spacing, y1 = rows * spacing;
  const auto room = PathTestPolygon({{-spacing, -spacing}, {x1, -spacing}, {x1, y1}, {-spacing, y1}});
  out.insert(out.end(), room.begin(), room.end());
  if (seeds) *seeds = {-spacing / 2, -spacing / 2};
  return out;
}

namespace {

struct DeckPortal {
  int column, from, to;
  int side;  // the cell edge side that is the portal
};

int16_t DeckPortalEdge(int x, int y, int side, const void* user) {
  const DeckPortal& p = *static_cast<const DeckPortal*>(user);
  // 0 is the index of the one portal each of the two maps declares.
  return x == p.column && side == p.side && y >= p.from && y < p.to ? int16_t(0) : int16_t(-1);
}

}  // namespace

PathState* PathTestBuildAndLoad(const std::vector<PathTestMapInput>& maps) {
  TArray<uint8_t> bytes;
  // One table is shared by all the builds, so it has to outlive the loop; it is destroyed after a
  // failed build too.
  PortalEdgeTable* edges = PortalEdgeTableCreate();
  bool built = true;
  for (size_t m = 0; m < maps.size() && built; ++m) {
    const PathTestMapInput& in = maps[m];
    built = PathBuildMap(MAP_STAGE_BLOAT, uint16_t(m), in.segments.data(), unsigned(in.segments.size()),
                         in.portals.data(), unsigned(in.portals.size()), in.seeds.data(),
                         unsigned(in.seeds.size() / 2), nullptr, edges, &bytes);
  }
  PortalEdgeTableDestroy(edges);
  // After a failed build the bytes gathered so far are dropped and not loaded. The caller owns the
  // returned path.
  return built ? PathTestLoadBytes(PathTestChunkWithMaps(bytes, unsigned(maps.size()))) : nullptr;
}

std::vector<PathTestMapInput> PathTestGenGroundAndDeck(int w, int h, int deckW, int portalFrom,
                                                      int portalTo) {
  std::vector<PathTestMapInput> out(2);
  PathTestCells ground = PathTestGenRoom(w, h);
  const DeckPortal groundSide{w - 1, portalFrom, portalTo, 1};
  out[0].segments = ground.Walls(0, DeckPortalEdge, &groundSide);
  out[0].portals = {PathPortalDefinition{0, 1, 1, 0, {0, 0}}};
  out[0].seeds = {w / 2.0, h / 2.0};
  PathTestCells deck = PathTestGenRoom(deckW, h);
  // The deck numbers its own columns from 0, so moving its origin by w lays its left side on the
  // ground's right side at x = w.
  deck.originX = w;
  const DeckPortal deckSide{0, portalFrom, portalTo, 0};
  out[1].segments = deck.Walls(1, DeckPortalEdge, &deckSide);
  out[1].portals = {PathPortalDefinition{1, 0, 1, 0, {0, 0}}};
  out[1].seeds = {w + deckW / 2.0, h / 2.0};
  return out;
}
