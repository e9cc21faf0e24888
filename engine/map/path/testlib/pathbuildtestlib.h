// Test support of the path build: segments and polygons oriented for the
// build, the Bloated chunk of the test writer with built map index sections in
// section 8 (for reading back through PathLoad), and a generator of segment
// sets (rooms, holes, corridors, decks with portal sides, random cell areas,
// mazes) shared by the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/rtl/array.h"
#include "engine/map/path/path.h"
#include "engine/map/path/pathbuild.h"

// mapBytes holds mapCount map indexes' ten sections each, as PathBuildMap
// appends them.
std::vector<uint8_t> PathTestChunkWithMaps(const TArray<uint8_t>& mapBytes, uint32_t mapCount);

// The segment between two points, oriented downward (the start is the greater
// point in (y, then x) order).
PathSegment PathTestSegment(double x0, double y0, double x1, double y1, int16_t portal = -1,
                            uint16_t map = 0);
// The closed outline through the points, one segment an edge.
std::vector<PathSegment> PathTestPolygon(std::initializer_list<std::pair<double, double>> points,
                                         uint16_t map = 0);

// A test input of one map index, as PathBuildMap takes it.
struct PathTestMapInput {
  std::vector<PathSegment> segments;
  std::vector<PathPortalDefinition> portals;
  std::vector<double> seeds;  // x, y pairs
};

// Walkable cells of a grid of cell x cell units from (originX, originY), row
// 0 at the bottom. Walls are the edges between a walkable cell and a blocked
// one (or the grid's border), one segment per cell edge: split at every
// junction, so the build's room for two pieces per segment always suffices.
struct PathTestCells {
  int width = 0, height = 0;
  double cell = 1, originX = 0, originY = 0;
  std::vector<uint8_t> walkable;  // row by row

  PathTestCells() = default;
  PathTestCells(int w, int h, double cellSize = 1);
  bool At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && walkable[size_t(y) * size_t(width) + size_t(x)];
  }
  void Set(int x, int y, bool on) { walkable[size_t(y) * size_t(width) + size_t(x)] = on; }
  void Fill(int x0, int y0, int x1, int y1, bool on);  // cells x0..x1-1, y0..y1-1
  // The cell holding (x, y), when walkable.
  bool Inside(double x, double y) const;
  // The walls, in rows from the bottom: per cell left, right, bottom, top.
  // portal(x, y, side) gives the portal index of a cell edge (side 0 left,
  // 1 right, 2 bottom, 3 top), -1 for a wall; null: every edge is a wall.
  std::vector<PathSegment> Walls(uint16_t map = 0,
                                 int16_t (*portal)(int x, int y, int side, const void* user) = nullptr,
                                 const void* user = nullptr) const;
  // The centre of every walkable cell.
  std::vector<double> SeedsEveryCell() const;
  // The centre of the first walkable cell of each connected area (4-neighbours).
  std::vector<double> SeedsPerArea() const;
};

// A room of w x h cells.
PathTestCells PathTestGenRoom(int w, int h);
// A room with a square hole of hole x hole cells in its middle.
PathTestCells PathTestGenRoomWithHole(int w, int h, int hole);
// Two rooms of size x size cells joined by a corridor of length x width cells.
PathTestCells PathTestGenCorridor(int size, int length, int width);
// Random areas: each cell walkable with fillPercent chance (simple polygons
// with holes on the integer grid).
PathTestCells PathTestGenRandomCells(int w, int h, int fillPercent, uint32_t seed);
// A maze of rooms x rooms rooms of roomSize x roomSize cells, separated by
// walls one cell thick, every room reachable through doors one cell wide (a
// random spanning tree, plus extra doors with extraPercent chance).
PathTestCells PathTestGenMaze(int rooms, int roomSize, int extraPercent, uint32_t seed);
// The maze whose wall segment count is about segments (the benchmarks' mazes).
PathTestCells PathTestGenMazeOfSegments(unsigned segments, uint32_t seed);

// Props as an editor places them: columns x rows squares of size units,
// spacing units apart from (0, 0), each outlined by four segments, in rows from
// the bottom (every square of a row shares its top and bottom heights), inside
// a room one spacing larger all round (its walls last). seeds (optional)
// receives a point between the room and the first square.
std::vector<PathSegment> PathTestGenPropRows(int columns, int rows, double spacing, double size,
                                             std::vector<double>* seeds = nullptr);

// A ground (map index 0, w x h cells) and a deck (map index 1, deckW x h cells
// right of it) joined along their shared edge x = w from row portalFrom to
// portalTo - 1 by a portal pair of id 1; each map index seeded in its middle.
std::vector<PathTestMapInput> PathTestGenGroundAndDeck(int w, int h, int deckW, int portalFrom,
                                                      int portalTo);

// Builds the map indexes in order with one portal edge table, as the
// expansion does, and loads them; null when a build or the load fails.
PathState* PathTestBuildAndLoad(const std::vector<PathTestMapInput>& maps);
