// Fuzz target: the path expansion (PathBloatFromInput) on a small map. The
// input is read as: two bytes of height grid dimensions (1 + b % 8 samples a
// side, so grids too small to flood occur), a class byte (bit 0 the height
// rule, bits 1-2 the slope class), a height a sample (a signed byte times 3:
// walkable, steep and blocked triangles), a byte of source record count (low
// six bits) and four bytes a record (x and y in 4-unit steps, a byte of map
// index (bits 0-1) and flags (bits 2-6), a byte of portal id (bits 0-1) and
// target map index (bits 2-3)), a byte of blocking point count (low four bits,
// odd counts too) and two bytes a point, a byte of pathable prop count (low
// two bits), a byte of circle count (low two bits) and three bytes a circle;
// the rest is the Stripped payload. What bloats is imported (the import may
// still refuse it: two portals claiming one partner) and located at its seeds.
// The terrain flood seeded at the source records' points must give the same
// segments tracing only what each seed's ground touches as tracing the whole
// grid.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/map/path/pathbloat.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/pathflood.h"
#include "engine/map/path/testlib/pathtestlib.h"

namespace {

// The flood's segments seed by seed; false when the grid or a trace fails.
bool FloodAll(const PathFloodInput& in, bool wholeGrid, TArray<PathSegment>* out) {
  PathTileFlood flood;
  flood.TraceWholeGrid(wholeGrid);
  if (!flood.Init(in)) return false;
  for (unsigned i = 0; i < in.seedCount; ++i)
    if (!flood.RunSeed(i, out)) return false;
  return true;
}

void CompareTraces(const PathBloatInput& bloat, const std::vector<MapCollisionPoint>& sources) {
  std::vector<Vec2> seeds;
  for (const MapCollisionPoint& r : sources) seeds.push_back({r.x, r.y});
  PathFloodInput in;
  in.classWord = bloat.classWord;
  in.heights = bloat.heights;
  in.width = bloat.heightDims[0];
  in.height = bloat.heightDims[1];
  in.originX = bloat.mapRect[0] - PATH_TILE_SIZE;
  in.originY = bloat.mapRect[3] + PATH_TILE_SIZE;
  in.seeds = seeds.data();
  in.seedCount = unsigned(seeds.size());
  in.blocking = bloat.blocking;
  in.blockingCount = bloat.blockingCount & ~1u;
  TArray<PathSegment> whole, changed;
  const bool wholeOk = FloodAll(in, true, &whole);
  if (FloodAll(in, false, &changed) != wholeOk) __builtin_trap();
  if (!wholeOk) return;
  if (whole.Count() != changed.Count()) __builtin_trap();
  for (unsigned i = 0; i < whole.Count(); ++i) {
    const PathSegment& a = whole[i];
    const PathSegment& b = changed[i];
    if (a.startX != b.startX || a.startY != b.startY || a.endX != b.endX || a.endY != b.endY)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PathTestReader in{data, size};
  const uint32_t w = 1 + in.Next() % 8, h = 1 + in.Next() % 8;
  const uint8_t classByte = in.Next();
  std::vector<float> heights(size_t(w) * h);
  for (float& v : heights) v = float(int8_t(in.Next())) * 3.0f;
  std::vector<MapCollisionPoint> sources(in.Next() & 0x3F);
  for (MapCollisionPoint& r : sources) {
    const uint8_t x = in.Next(), y = in.Next(), m = in.Next(), p = in.Next();
    r = {float(x) * 4.0f, float(y) * 4.0f, 0, uint32_t(m & 3), uint32_t(m >> 2) & 0x1F,
         uint16_t(p & 3), uint16_t((p >> 2) & 3)};
  }
  std::vector<Vec2> blocking(in.Next() & 0x0F);
  for (Vec2& v : blocking) v = {float(in.Next()) * 4.0f, float(in.Next()) * 4.0f};
  std::vector<uint16_t> pathable(in.Next() & 3);
  for (size_t i = 0; i < pathable.size(); ++i) pathable[i] = uint16_t(7 * i);
  std::vector<PathObstacle> circles(in.Next() & 3);
  for (PathObstacle& c : circles)
    c = {float(in.Next()) * 4.0f, float(in.Next()) * 4.0f, float(in.Next())};

  PathBloatInput input;
  input.mapRect[2] = 96.0f * float(w - 1);
  input.mapRect[3] = 96.0f * float(h - 1);
  input.classWord = uint32_t((classByte >> 1) & 3) << 24 | (classByte & 1);
  input.stripped = in.data;
  input.strippedBytes = in.size;
  input.heights = heights.data();
  input.heightDims[0] = w;
  input.heightDims[1] = h;
  input.sources = sources.data();
  input.sourceCount = unsigned(sources.size());
  input.blocking = blocking.data();
  input.blockingCount = unsigned(blocking.size());
  input.pathable = pathable.data();
  input.pathableCount = unsigned(pathable.size());
  input.circles = circles.data();
  input.circleCount = unsigned(circles.size());
  CompareTraces(input, sources);
  TArray<uint8_t> out;
  out.Push(0xAB);
  const bool ok = PathBloatFromInput(input, nullptr, &out);
  // A failed expansion appends nothing.
  if (!ok) {
    if (out.Count() != 1) __builtin_trap();
    return 0;
  }
  const uint32_t guid[4] = {1, 2, 3, 4};
  PathState* path = PathLoad(guid, out.Count() - 1, out.Data() + 1, nullptr);
  if (!path) return 0;
  const PathMap& ground = path->staticData->map[0];
  for (uint32_t i = 0; i < ground.seedCount; ++i)
    PathIsPointNear(path, {ground.seeds[i].x, ground.seeds[i].y, 0, 0});
  PathDestroy(path);
  return 0;
}
