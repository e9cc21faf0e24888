// The path build, point location and search on the generator's mazes of about
// 1k, 10k and 50k wall segments (cells of 8 units, rooms of 4 x 4 cells,
// doors one cell wide, the walls in a fixed shuffled order), against Recast
// and Detour on the same mazes:
// - BM_PathBuildMap/maze-N: PathBuildMap of the walls (items: segments;
//   counters: trapezoids and query nodes, whose growth beyond n log n shows
//   since insertion is not randomised), against BM_PathBuildMap_recast/maze-N:
//   Recast's whole chain (rasterise, filter, compact, regions, contours, poly
//   and detail mesh) to dtCreateNavMeshData for every tile of 256 x 256 cells
//   of 2 units, added to one dtNavMesh. Recast's input is the floor (a quad per
//   row run of walkable cells) plus every wall as a vertical quad 10 units
//   tall (walls of zero thickness are invisible to a floor-only
//   voxelisation); agent radius 0, height 2. Map (x, y) is Recast's (x, h, -y).
// - BM_PathLocate/maze-N: PathLocatePoint on 10,000 fixed random points,
//   against BM_PathLocate_detour/maze-N: findNearestPoly with horizontal half
//   extents of 50 units (our buffer distance).
// - BM_PathQuery/maze-N: PathQuery (maxCount 20, no distance limit) on 1,000
//   fixed pairs of walkable points, against BM_PathQuery_detour/maze-N:
//   findNearestPoly twice, findPath (a buffer of 16384 polygons), and
//   findStraightPath of 20 points, on a dtNavMeshQuery of 65535 nodes.
//   Counters: corners per path, our path length over Detour's, Detour's
//   partial results, and allocs_per_query (heap allocations inside our
//   queries; the goal is 0).
// Two pairs against our own reference:
// - BM_PathBuildRows/maze-N: PathBuildMap of the maze's walls in row order,
//   against BM_PathBuildRows_shuffled/maze-N, the same walls shuffled (goal:
//   within 3x).
// - BM_PathQueryPortal/deck-450: routes from a ground into a deck along a
//   portal of 450 cell edges, against BM_PathQueryPortal_scan/deck-450, the
//   same routes scanning every partner ref for each portal expansion.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/pathquery_internal.h"
#include "engine/map/path/testlib/pathbuildtestlib.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/services/mschunk.h"

namespace {

constexpr float kNoRect[4] = {-1e30f, -1e30f, 1e30f, 1e30f};
constexpr double kCell = 8;
constexpr float kRecastCell = 2, kRecastHeight = 0.5f, kWallHeight = 10, kAgentHeight = 2;
constexpr int kTileCells = 256;

struct RecastInput {
  std::vector<float> verts;  // x, h, z
  std::vector<int> tris;
  float bmin[3], bmax[3];
};

void AddQuad(RecastInput* in, const float (&q)[4][3]) {
  const int base = int(in->verts.size() / 3);
  for (const auto& v : q) in->verts.insert(in->verts.end(), v, v + 3);
  for (int i : {0, 1, 2, 2, 1, 3}) in->tris.push_back(base + i);
}

// Floor quads per row run (upward normals in Recast's winding) and a
// vertical quad per wall segment.
RecastInput RecastGeometry(const PathTestCells& cells, const std::vector<PathSegment>& walls) {
  RecastInput in;
  for (int y = 0; y < cells.height; ++y) {
    for (int x = 0; x < cells.width;) {
      if (!cells.At(x, y)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < cells.width && cells.At(end, y)) ++end;
      const float x0 = float(x * kCell), x1 = float(end * kCell);
      const float z0 = -float((y + 1) * kCell), z1 = -float(y * kCell);
      AddQuad(&in, {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z0}, {x1, 0, z1}});
      x = end;
    }
  }
  for (const PathSegment& s : walls) {
    const float ax = float(s.startX), az = -float(s.startY), bx = float(s.endX), bz = -float(s.endY);
    AddQuad(&in, {{ax, 0, az}, {ax, kWallHeight, az}, {bx, 0, bz}, {bx, kWallHeight, bz}});
  }
  rcCalcBounds(in.verts.data(), int(in.verts.size() / 3), in.bmin, in.bmax);
  return in;
}

struct NavMeshDeleter {
  void operator()(dtNavMesh* mesh) const { dtFreeNavMesh(mesh); }
};
using NavMeshPtr = std::unique_ptr<dtNavMesh, NavMeshDeleter>;

// One tile of Recast's chain; false when a step fails.
bool BuildTile(rcContext* ctx, const RecastInput& in, const std::vector<int>& tris, int tx, int ty,
               dtNavMesh* mesh) {
  rcConfig cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.cs = kRecastCell;
  cfg.ch = kRecastHeight;
  cfg.walkableSlopeAngle = 45;
  cfg.walkableHeight = int(std::ceil(kAgentHeight / cfg.ch));
  cfg.walkableClimb = 1;
  cfg.walkableRadius = 0;
  cfg.maxEdgeLen = int(12 / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.tileSize = kTileCells;
  cfg.borderSize = cfg.walkableRadius + 3;
  cfg.width = cfg.height = cfg.tileSize + 2 * cfg.borderSize;
  cfg.detailSampleDist = cfg.cs * 6;
  cfg.detailSampleMaxError = cfg.ch;
  const float tileWorld = float(kTileCells) * cfg.cs;
  cfg.bmin[0] = in.bmin[0] + float(tx) * tileWorld - float(cfg.borderSize) * cfg.cs;
  cfg.bmin[1] = in.bmin[1] - 1;
  cfg.bmin[2] = in.bmin[2] + float(ty) * tileWorld - float(cfg.borderSize) * cfg.cs;
  cfg.bmax[0] = in.bmin[0] + float(tx + 1) * tileWorld + float(cfg.borderSize) * cfg.cs;
  cfg.bmax[1] = in.bmax[1] + 1;
  cfg.bmax[2] = in.bmin[2] + float(ty + 1) * tileWorld + float(cfg.borderSize) * cfg.cs;

  bool ok = false;
  rcHeightfield* hf = rcAllocHeightfield();
  rcCompactHeightfield* chf = rcAllocCompactHeightfield();
  rcContourSet* cset = rcAllocContourSet();
  rcPolyMesh* pmesh = rcAllocPolyMesh();
  rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
  std::vector<unsigned char> areas(tris.size() / 3, 0);
  const int nverts = int(in.verts.size() / 3), ntris = int(tris.size() / 3);
  do {
    if (!rcCreateHeightfield(ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) break;
    rcMarkWalkableTriangles(ctx, cfg.walkableSlopeAngle, in.verts.data(), nverts, tris.data(), ntris,
                            areas.data());
    if (!rcRasterizeTriangles(ctx, in.verts.data(), nverts, tris.data(), areas.data(), ntris, *hf,
                              cfg.walkableClimb))
      break;
    rcFilterLowHangingWalkableObstacles(ctx, cfg.walkableClimb, *hf);
    rcFilterLedgeSpans(ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(ctx, cfg.walkableHeight, *hf);
    if (!rcBuildCompactHeightfield(ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf)) break;
    if (!rcBuildDistanceField(ctx, *chf)) break;
    if (!rcBuildRegions(ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) break;
    if (!rcBuildContours(ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) break;
    if (!rcBuildPolyMesh(ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) break;
    if (!rcBuildPolyMeshDetail(ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError,
                               *dmesh))
      break;
    ok = true;
    if (!pmesh->npolys) break;
    for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = 1;
    dtNavMeshCreateParams params;
    memset(&params, 0, sizeof(params));
    params.verts = pmesh->verts;
    params.vertCount = pmesh->nverts;
    params.polys = pmesh->polys;
    params.polyAreas = pmesh->areas;
    params.polyFlags = pmesh->flags;
    params.polyCount = pmesh->npolys;
    params.nvp = pmesh->nvp;
    params.detailMeshes = dmesh->meshes;
    params.detailVerts = dmesh->verts;
    params.detailVertsCount = dmesh->nverts;
    params.detailTris = dmesh->tris;
    params.detailTriCount = dmesh->ntris;
    params.walkableHeight = kAgentHeight;
    params.walkableRadius = 0;
    params.walkableClimb = cfg.ch;
    params.tileX = tx;
    params.tileY = ty;
    rcVcopy(params.bmin, pmesh->bmin);
    rcVcopy(params.bmax, pmesh->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) {
      ok = false;
      break;
    }
    if (dtStatusFailed(mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr))) {
      dtFree(data);
      ok = false;
    }
  } while (false);
  rcFreePolyMeshDetail(dmesh);
  rcFreePolyMesh(pmesh);
  rcFreeContourSet(cset);
  rcFreeCompactHeightfield(chf);
  rcFreeHeightField(hf);
  return ok;
}

// The whole mesh, tile by tile; null when a step fails.
NavMeshPtr BuildNavMesh(const RecastInput& in) {
  const float tileWorld = float(kTileCells) * kRecastCell;
  const int tw = int(std::ceil((in.bmax[0] - in.bmin[0]) / tileWorld));
  const int th = int(std::ceil((in.bmax[2] - in.bmin[2]) / tileWorld));
  // The triangles of each tile (their bounds touching it with its border).
  std::vector<std::vector<int>> tileTris(size_t(tw * th));
  const float border = 3 * kRecastCell;
  for (size_t t = 0; t < in.tris.size(); t += 3) {
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (int k = 0; k < 3; ++k) {
      const float* v = &in.verts[size_t(in.tris[t + size_t(k)]) * 3];
      lo[0] = std::min(lo[0], v[0]);
      hi[0] = std::max(hi[0], v[0]);
      lo[1] = std::min(lo[1], v[2]);
      hi[1] = std::max(hi[1], v[2]);
    }
    const int x0 = std::max(0, int((lo[0] - border - in.bmin[0]) / tileWorld));
    const int x1 = std::min(tw - 1, int((hi[0] + border - in.bmin[0]) / tileWorld));
    const int y0 = std::max(0, int((lo[1] - border - in.bmin[2]) / tileWorld));
    const int y1 = std::min(th - 1, int((hi[1] + border - in.bmin[2]) / tileWorld));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        tileTris[size_t(y * tw + x)].insert(tileTris[size_t(y * tw + x)].end(), &in.tris[t],
                                            &in.tris[t] + 3);
  }
  NavMeshPtr mesh(dtAllocNavMesh());
  dtNavMeshParams params;
  memset(&params, 0, sizeof(params));
  rcVcopy(params.orig, in.bmin);
  params.tileWidth = params.tileHeight = tileWorld;
  int tileBits = 0;
  while ((1 << tileBits) < tw * th) ++tileBits;
  params.maxTiles = 1 << tileBits;
  params.maxPolys = 1 << (22 - tileBits);
  if (dtStatusFailed(mesh->init(&params))) return nullptr;
  rcContext ctx(false);
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x)
      if (!BuildTile(&ctx, in, tileTris[size_t(y * tw + x)], x, y, mesh.get())) return nullptr;
  return mesh;
}

struct Maze {
  PathTestCells cells;
  std::vector<PathSegment> walls;
  std::vector<double> seeds;
  RecastInput recast;
  uint32_t trapezoids = 0, nodes = 0;
  PathTestPtr path;
  NavMeshPtr mesh;
  std::unique_ptr<dtNavMeshQuery, void (*)(dtNavMeshQuery*)> query{nullptr, dtFreeNavMeshQuery};
  std::vector<PathPoint> points;
  std::vector<std::pair<PathPoint, PathPoint>> pairs;
};

uint32_t Word(const TArray<uint8_t>& bytes, int i) {
  uint32_t v;
  memcpy(&v, &bytes[5 + 4 * unsigned(i)], 4);
  return v;
}

Maze& TheMaze(unsigned segments) {
  static std::map<unsigned, std::unique_ptr<Maze>> mazes;
  std::unique_ptr<Maze>& slot = mazes[segments];
  if (slot) return *slot;
  slot = std::make_unique<Maze>();
  Maze& m = *slot;
  m.cells = PathTestGenMazeOfSegments(segments, 7);
  m.cells.cell = kCell;
  m.walls = m.cells.Walls();
  // In a fixed shuffled order, as the terrain flood hands over the ground's
  // segments: in row order the query graph becomes a deep chain (every
  // location in the build walks it), which real inputs do not produce.
  std::mt19937 order(3);
  for (size_t i = m.walls.size(); i > 1; --i) std::swap(m.walls[i - 1], m.walls[order() % i]);
  m.seeds = m.cells.SeedsPerArea();
  TArray<uint8_t> bytes;
  if (!PathBuildMap(MAP_STAGE_BLOAT, 0, m.walls.data(), unsigned(m.walls.size()), nullptr, 0,
                    m.seeds.data(), unsigned(m.seeds.size() / 2), nullptr, nullptr, &bytes))
    return m;
  m.trapezoids = Word(bytes, 2);
  m.nodes = Word(bytes, 3) + Word(bytes, 4) + Word(bytes, 5);
  m.path.reset(PathTestLoadBytes(PathTestChunkWithMaps(bytes, 1)));
  m.recast = RecastGeometry(m.cells, m.walls);
  m.mesh = BuildNavMesh(m.recast);
  if (m.mesh) {
    m.query.reset(dtAllocNavMeshQuery());
    if (dtStatusFailed(m.query->init(m.mesh.get(), 65535))) m.query.reset();
  }
  std::mt19937 random(11);
  const float w = float(m.cells.width * kCell), h = float(m.cells.height * kCell);
  std::uniform_real_distribution<float> x(0, w), y(0, h);
  while (m.points.size() < 10000) m.points.push_back({x(random), y(random), 0, 0});
  while (m.pairs.size() < 1000) {
    const PathPoint a = {x(random), y(random), 0, 0}, b = {x(random), y(random), 0, 0};
    if (m.cells.Inside(a.x, a.y) && m.cells.Inside(b.x, b.y)) m.pairs.push_back({a, b});
  }
  return m;
}

void ToRecast(const PathPoint& p, float* out) {
  out[0] = p.x;
  out[1] = 0;
  out[2] = -p.y;
}

const float kExtents[3] = {50, 20, 50};

void BM_PathBuildMap(benchmark::State& state, unsigned n) {
  Maze& m = TheMaze(n);
  for (auto _ : state) {
    TArray<uint8_t> bytes;
    const bool ok = PathBuildMap(MAP_STAGE_BLOAT, 0, m.walls.data(), unsigned(m.walls.size()), nullptr,
                                 0, m.seeds.data(), unsigned(m.seeds.size() / 2), nullptr, nullptr,
                                 &bytes);
    if (!ok) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(bytes.Data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.walls.size()));
  state.counters["trapezoids"] = m.trapezoids;
  state.counters["nodes"] = m.nodes;
}

void BM_PathBuildMap_recast(benchmark::State& state, unsigned n) {
  Maze& m = TheMaze(n);
  for (auto _ : state) {
    NavMeshPtr mesh = BuildNavMesh(m.recast);
    if (!mesh) state.SkipWithError("Recast failed");
    benchmark::DoNotOptimize(mesh.get());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.walls.size()));
}

void BM_PathLocate(benchmark::State& state, unsigned n) {
  Maze& m = TheMaze(n);
  if (!m.path) return state.SkipWithError("no path data");
  size_t found = 0;
  for (auto _ : state) {
    for (const PathPoint& p : m.points) {
      PathPoint out;
      found += PathLocatePoint(m.path.get(), p, &out) != nullptr;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.points.size()));
  state.counters["located"] = double(found) / double(state.iterations() * m.points.size());
}

void BM_PathLocate_detour(benchmark::State& state, unsigned n) {
  Maze& m = TheMaze(n);
  if (!m.query) return state.SkipWithError("no mesh");
  dtQueryFilter filter;
  size_t found = 0;
  for (auto _ : state) {
    for (const PathPoint& p : m.points) {
      float centre[3], nearest[3];
      ToRecast(p, centre);
      dtPolyRef ref = 0;
      m.query->findNearestPoly(centre, kExtents, &filter, &ref, nearest);
      found += ref != 0;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.points.size()));
  state.counters["located"] = double(found) / double(state.iterations() * m.points.size());
}

uint64_t s_allocations = 0;
bool CountAllocation(size_t) {
  ++s_allocations;
  return false;
}

float Length(const PathPoint& start, const PathPoint* points, unsigned count) {
  float length = 0, x = start.x, y = start.y;
  for (unsigned i = 0; i < count; ++i) {
    length += std::hypot(points[i].x - x, points[i].y - y);
    x = points[i].x;
    y = points[i].y;
  }
  return length;
}

float DetourLength(const float* start, const float* points, int count) {
  float length = 0;
  const float* prev = start;
  for (int i = 0; i < count; ++i) {
    length += std::hypot(points[3 * i] - prev[0], points[3 * i + 2] - prev[2]);
    prev = &points[3 * i];
  }
  return length;
}

struct DetourRoute {
  int corners = 0;
  bool partial = false;
  float length = 0;
};

DetourRoute DetourQuery(Maze& m, const std::pair<PathPoint, PathPoint>& pair, dtPolyRef* polys,
                        float* straight) {
  static const dtQueryFilter filter;
  float s[3], e[3], sn[3], en[3];
  ToRecast(pair.first, s);
  ToRecast(pair.second, e);
  dtPolyRef from = 0, to = 0;
  m.query->findNearestPoly(s, kExtents, &filter, &from, sn);
  m.query->findNearestPoly(e, kExtents, &filter, &to, en);
  DetourRoute r;
  int npolys = 0;
  const dtStatus status = m.query->findPath(from, to, sn, en, &filter, polys, &npolys, 16384);
  r.partial = dtStatusDetail(status, DT_PARTIAL_RESULT);
  if (npolys)
    m.query->findStraightPath(sn, en, polys, npolys, straight, nullptr, nullptr, &r.corners, 20);
  r.length = DetourLength(sn, straight, r.corners);
  return r;
}

void BM_PathQuery(benchmark::State& state, unsigned n) {
  Maze& m = TheMaze(n);
  if (!m.path) return state.SkipWithError("no path data");
  PathPoint out[20];
  size_t i = 0, corners = 0, queries = 0;
  s_allocations = 0;
  for (auto _ : state) {
    const auto& [a, b] = m.pairs[i++ % m.pairs.size()];
    unsigned count = 0;
    MemSetFailHook(CountAllocation);
    PathQueryRect(m.path.get(), kNoRect, 0, a, b, 1e9f, 20, &count, out);
    MemSetFailHook(nullptr);
    benchmark::DoNotOptimize(out[0]);
    corners += count;
    ++queries;
  }
  state.SetItemsProcessed(int64_t(queries));
  state.counters["corners"] = double(corners) / double(queries ? queries : 1);
  state.counters["allocs_per_query"] = double(s_allocations) / double(queries ? queries : 1);
  // Route lengths over Detour's on the same pairs (outside the timing).
  if (m.query) {
    std::vector<dtPolyRef> polys(16384);
    float straight[3 * 20];
    double ours = 0, theirs = 0;
    for (const auto& pair : m.pairs) {
      unsigned count = 0;
      PathQueryRect(m.path.get(), kNoRect, 0, pair.first, pair.second, 1e9f, 20, &count, out);
      const DetourRoute r = DetourQuery(m, pair, polys.data(), straight);
      if (r.partial || !count) continue;
      ours += Length(pair.first, out, count);
      theirs += r.length;
    }
    state.counters["length_over_detour"] = theirs > 0 ? ours / theirs : 0;
  }
}

void BM_PathQuery_detour(benchmark::State& state, unsigned n) {
  Maze& m = TheMaze(n);
  if (!m.query) return state.SkipWithError("no mesh");
  std::vector<dtPolyRef> polys(16384);
  float straight[3 * 20];
  size_t i = 0, corners = 0, partial = 0, queries = 0;
  for (auto _ : state) {
    const DetourRoute r = DetourQuery(m, m.pairs[i++ % m.pairs.size()], polys.data(), straight);
    corners += size_t(r.corners);
    partial += r.partial;
    ++queries;
  }
  state.SetItemsProcessed(int64_t(queries));
  state.counters["corners"] = double(corners) / double(queries ? queries : 1);
  state.counters["partial"] = double(partial) / double(queries ? queries : 1);
}

// The same maze with its walls in row order (as Walls() gives them, the way
// an editor's grid of props keeps its order), against the fixed shuffled order:
// the build's point location must not walk the chain that row order makes of
// the query graph (goal: within 3x of the shuffled order).
struct RowMaze {
  std::vector<PathSegment> rows, shuffled;
  std::vector<double> seeds;
};

const RowMaze& TheRowMaze(unsigned segments) {
  static std::map<unsigned, std::unique_ptr<RowMaze>> mazes;
  std::unique_ptr<RowMaze>& slot = mazes[segments];
  if (slot) return *slot;
  slot = std::make_unique<RowMaze>();
  PathTestCells cells = PathTestGenMazeOfSegments(segments, 7);
  cells.cell = kCell;
  slot->rows = cells.Walls();
  slot->shuffled = slot->rows;
  std::mt19937 order(3);
  for (size_t i = slot->shuffled.size(); i > 1; --i)
    std::swap(slot->shuffled[i - 1], slot->shuffled[order() % i]);
  slot->seeds = cells.SeedsPerArea();
  return *slot;
}

void BuildRowMaze(benchmark::State& state, unsigned n, bool shuffled) {
  const RowMaze& m = TheRowMaze(n);
  const std::vector<PathSegment>& walls = shuffled ? m.shuffled : m.rows;
  for (auto _ : state) {
    TArray<uint8_t> bytes;
    if (!PathBuildMap(MAP_STAGE_BLOAT, 0, walls.data(), unsigned(walls.size()), nullptr, 0,
                      m.seeds.data(), unsigned(m.seeds.size() / 2), nullptr, nullptr, &bytes))
      state.SkipWithError("build failed");
    benchmark::DoNotOptimize(bytes.Data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(walls.size()));
}
void BM_PathBuildRows(benchmark::State& state, unsigned n) { BuildRowMaze(state, n, false); }
void BM_PathBuildRows_shuffled(benchmark::State& state, unsigned n) { BuildRowMaze(state, n, true); }

// A ground and a deck joined by a portal along 450 cell edges (each side
// lists some 900 trapezoids, zero-height ones between rows), 200
// fixed routes from one to the other: the search expands every trapezoid
// beside the portal into the partner's refs. Against the same routes scanning
// all of the partner's refs for each expansion (as the search did before it
// bisected them).
struct PortalMap {
  PathTestPtr path;
  std::vector<std::pair<PathPoint, PathPoint>> pairs;
};

PortalMap& ThePortalMap() {
  static PortalMap m = [] {
    PortalMap map;
    map.path.reset(PathTestBuildAndLoad(PathTestGenGroundAndDeck(40, 450, 20, 0, 450)));
    std::mt19937 random(17);
    std::uniform_real_distribution<float> y(0.5f, 449.5f), ground(0.5f, 39.5f), deck(40.5f, 59.5f);
    while (map.pairs.size() < 200)
      map.pairs.push_back({{ground(random), y(random), 0, 0}, {deck(random), y(random), 1, 0}});
    return map;
  }();
  return m;
}

void QueryPortalMap(benchmark::State& state, bool bisect) {
  PortalMap& m = ThePortalMap();
  if (!m.path) return state.SkipWithError("no path data");
  for (uint32_t map = 0; map < m.path->staticData->map.Count(); ++map) {
    const PathMap& pm = m.path->staticData->map[map];
    for (uint32_t i = 0; i < pm.portalCount; ++i) pm.portals[i].refsDescend = bisect;
  }
  PathPoint out[20];
  size_t i = 0, corners = 0;
  for (auto _ : state) {
    const auto& [a, b] = m.pairs[i++ % m.pairs.size()];
    unsigned count = 0;
    PathQueryRect(m.path.get(), kNoRect, 0, a, b, 1e9f, 20, &count, out);
    benchmark::DoNotOptimize(out[0]);
    corners += count;
  }
  // The import's own finding, for whatever runs next.
  for (uint32_t map = 0; map < m.path->staticData->map.Count(); ++map) {
    const PathMap& pm = m.path->staticData->map[map];
    for (uint32_t k = 0; k < pm.portalCount; ++k) pm.portals[k].refsDescend = true;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["corners"] = double(corners) / double(state.iterations() ? state.iterations() : 1);
}
void BM_PathQueryPortal(benchmark::State& state) { QueryPortalMap(state, true); }
void BM_PathQueryPortal_scan(benchmark::State& state) { QueryPortalMap(state, false); }

const bool kRegistered = [] {
  for (unsigned n : {1000u, 10000u, 50000u}) {
    const std::string input = "/maze-" + std::to_string(n);
    benchmark::RegisterBenchmark(("BM_PathBuildMap" + input).c_str(), BM_PathBuildMap, n)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_PathBuildMap_recast" + input).c_str(), BM_PathBuildMap_recast, n)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_PathLocate" + input).c_str(), BM_PathLocate, n);
    benchmark::RegisterBenchmark(("BM_PathLocate_detour" + input).c_str(), BM_PathLocate_detour, n);
    benchmark::RegisterBenchmark(("BM_PathQuery" + input).c_str(), BM_PathQuery, n);
    benchmark::RegisterBenchmark(("BM_PathQuery_detour" + input).c_str(), BM_PathQuery_detour, n);
  }
  for (unsigned n : {10000u, 50000u}) {
    const std::string input = "/maze-" + std::to_string(n);
    benchmark::RegisterBenchmark(("BM_PathBuildRows" + input).c_str(), BM_PathBuildRows, n)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_PathBuildRows_shuffled" + input).c_str(),
                                 BM_PathBuildRows_shuffled, n)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_PathQueryPortal/deck-450", BM_PathQueryPortal);
  benchmark::RegisterBenchmark("BM_PathQueryPortal_scan/deck-450", BM_PathQueryPortal_scan);
  return true;
}();

}  // namespace
