// Fuzz target: the trapezoid build of two map indexes in order. The input is
// read as, per map index, a byte of segment count, a byte of seed count, a
// byte of portal definition count, then two bytes a segment (four nibbles: the
// endpoints on a 16 x 16 grid, so walls are often collinear and touching; the
// segment count's top bit passes them unoriented, for the input checks), a
// byte a seed (two nibbles, the cell's centre) and two bytes a portal
// definition: A (bit 0 the target map index, bits 1-2 the side marks, bit 3
// pairs a portal of map index 1 toward 0 with one of map index 0 toward 1,
// bits 4-7 + 1 the number of consecutive segments that are its sides) and B
// (the first of them; 0x7F names a definition beyond the count, for the input
// check). Portal ids are chosen so that no two portals claim one partner,
// which the import refuses. What builds must load through PathLoad and locate
// each of its seeds, and its bytes must be the same with the insertion's
// point location through the index and down the query graph alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/path/testlib/pathbuildtestlib.h"
#include "engine/map/services/mschunk.h"

namespace {

struct MapInput {
  std::vector<PathSegment> segments;
  std::vector<PathPortalDefinition> portals;
  std::vector<double> seeds;
};

// Builds the map indexes in order into out; the count built before the first
// failure (which appends nothing).
unsigned BuildAll(const MapInput (&maps)[2], bool locateIndex, TArray<uint8_t>* out) {
  PortalEdgeTable* edges = PortalEdgeTableCreate();
  unsigned built = 0;
  for (uint16_t map = 0; map < 2; ++map) {
    const MapInput& m = maps[map];
    const unsigned before = out->Count();
    const bool ok = PathBuildMapLocating(locateIndex, MAP_STAGE_BLOAT, map, m.segments.data(),
                                         unsigned(m.segments.size()), m.portals.data(),
                                         unsigned(m.portals.size()), m.seeds.data(),
                                         unsigned(m.seeds.size() / 2), nullptr, edges, out);
    // A failed map index appends nothing; the driver abandons the map.
    if (!ok) {
      if (out->Count() != before) __builtin_trap();
      break;
    }
    ++built;
  }
  PortalEdgeTableDestroy(edges);
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PathTestReader in{data, size};
  MapInput maps[2];
  std::vector<uint16_t> towardOne;  // ids of map index 0's portals toward 1, unpaired yet
  for (uint16_t map = 0; map < 2; ++map) {
    const uint8_t segmentByte = in.Next();
    const unsigned segmentCount = segmentByte & 0x7F;
    const bool raw = segmentByte & 0x80;
    const unsigned seedCount = in.Next() & 0x0F;
    const unsigned portalCount = in.Next() & 0x03;
    std::vector<PathSegment>& segments = maps[map].segments;
    for (unsigned i = 0; i < segmentCount; ++i) {
      const uint8_t a = in.Next(), b = in.Next();
      double x0 = a & 15, y0 = a >> 4, x1 = b & 15, y1 = b >> 4;
      if (!raw && (y0 < y1 || (y0 == y1 && x0 < x1))) {
        std::swap(x0, x1);
        std::swap(y0, y1);
      }
      segments.push_back({x0, y0, x1, y1, x1 - x0, y1 - y0, map, -1});
    }
    for (unsigned i = 0; i < seedCount; ++i) {
      const uint8_t s = in.Next();
      maps[map].seeds.push_back((s & 15) + 0.5);
      maps[map].seeds.push_back((s >> 4) + 0.5);
    }
    for (unsigned i = 0; i < portalCount; ++i) {
      const uint8_t a = in.Next(), b = in.Next();
      PathPortalDefinition d{map, uint16_t(a & 1), 0, uint8_t((a >> 1) & 3), {0, 0}};
      if (map == 0) {
        d.id = uint16_t(i);
        if (d.targetMap == 1) towardOne.push_back(d.id);
      } else if (d.targetMap == 0 && (a & 8) && !towardOne.empty()) {
        d.id = towardOne.front();
        towardOne.erase(towardOne.begin());
      } else {
        d.id = uint16_t(16 + i);
      }
      maps[map].portals.push_back(d);
      if (b == 0x7F && !segments.empty()) {
        segments[0].portal = int16_t(portalCount);
        continue;
      }
      for (unsigned k = 0; k <= unsigned(a >> 4) && !segments.empty(); ++k)
        segments[(b + k) % segments.size()].portal = int16_t(i);
    }
  }
  TArray<uint8_t> out, unindexed;
  const unsigned built = BuildAll(maps, true, &out);
  // The insertion's point location through the index gives what the query
  // graph's root gives: the same bytes.
  if (BuildAll(maps, false, &unindexed) != built || unindexed.Count() != out.Count() ||
      (out.Count() && memcmp(out.Data(), unindexed.Data(), out.Count()) != 0))
    __builtin_trap();
  if (built < 2) return 0;
  const std::vector<uint8_t> chunk = PathTestChunkWithMaps(out, 2);
  const uint32_t guid[4] = {1, 2, 3, 4};
  PathState* path = PathLoad(guid, unsigned(chunk.size()), chunk.data(), nullptr);
  if (!path) __builtin_trap();
  for (uint32_t map = 0; map < 2; ++map) {
    if (!path->staticData || map >= path->staticData->map.Count()) break;
    if (!path->staticData->map[map].root) continue;  // the empty form
    const std::vector<double>& seeds = maps[map].seeds;
    for (size_t i = 0; i + 1 < seeds.size(); i += 2) {
      PathPoint located;
      if (!PathLocatePoint(path, {float(seeds[i]), float(seeds[i + 1]), map, 0}, &located))
        __builtin_trap();
    }
  }
  PathDestroy(path);
  return 0;
}
