// The path chunk's expansion (pathbloat.h): PathBloat gathers the map's parts,
// PathBloatFromInput reads the Stripped payload, floods the ground, turns the
// source records into segments, seeds and portal definitions, builds the map
// indexes in order and writes the Bloated payload. Everything it reads is
// downloaded: a bad value fails the expansion with a log line.
#include "engine/map/path/pathbloat.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/crc32.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/map/mapparams.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathflood.h"
#include "engine/map/props/props.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/zones/znmap.h"

namespace {

constexpr uint32_t kPathMagic = 0xEEFE704C;
constexpr uint8_t kPathType = 12;
constexpr uint32_t kFastSaveSequence = 0xFFFFFFFF;
constexpr float kSeedLimit = 131071.0f;
constexpr uint32_t kSourceSeed = 0x1, kSourceEnd = 0x2, kSourcePortal = 0x4;
constexpr uint32_t kSourceSideA = 0x8, kSourceSideB = 0x10;

bool BloatFail(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool BloatFail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  LogMsgA(2, "Path bloat: %s", text);
  return false;
}

// The Stripped payload: header, section 7, section 14, section 255.
struct Stripped {
  uint32_t sequence = 0;
  const uint8_t* seedSection = nullptr;  // u16 n, then n points
  uint32_t seedSectionBytes = 0;
  std::vector<Vec2> seeds;
  uint32_t checksum = 0;
};

bool ReadStripped(const uint8_t* p, size_t bytes, Stripped* out) {
  const uint8_t* end = p + bytes;
  if (!p || bytes < 9) return BloatFail("the stripped header is cut short");
  if (LoadU32(p) != kPathMagic || p[4] != kPathType)
    return BloatFail("the stripped header has magic 0x%08x and type %u", LoadU32(p),
                     unsigned(p[4]));
  out->sequence = LoadU32(p + 5);
  // The import refuses this sequence: a payload carrying it could never load.
  if (out->sequence == kFastSaveSequence)
    return BloatFail("the stripped sequence 0x%08x marks a fast save", out->sequence);
  p += 9;
  if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 7, nullptr)) return BloatFail("no seed section");
  if (end - p < 2) return BloatFail("the seed section is cut short");
  const uint32_t count = LoadU16(p);
  out->seedSectionBytes = 2 + 8 * count;
  if (size_t(end - p) < out->seedSectionBytes) return BloatFail("the seed section is cut short");
  out->seedSection = p;
  out->seeds.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const Vec2 seed = {MsLoadF32(p + 2 + 8 * i), MsLoadF32(p + 6 + 8 * i)};
    // The flood runs first and meets every seed: check them here.
    if (!(seed.x < kSeedLimit && seed.x > -kSeedLimit && seed.y < kSeedLimit &&
          seed.y > -kSeedLimit))
      return BloatFail("seed (%g, %g) outside (-131071, 131071)", double(seed.x),
                       double(seed.y));
    out->seeds[i] = seed;
  }
  p += out->seedSectionBytes;
  if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 14, nullptr) || end - p < 5)
    return BloatFail("no checksum section");
  out->checksum = LoadU32(p);
  p += 5;
  if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, 255, nullptr)) return BloatFail("no end section");
  return true;
}

// The build input of every map index, each list grouped by map index.
struct BuildInput {
  std::vector<PathSegment> segments;
  std::vector<PathPortalDefinition> portals;
  std::vector<double> seedsXY;
  std::vector<uint16_t> seedMaps;
};

void AddSeed(BuildInput* b, double x, double y, uint16_t map) {
  b->seedsXY.push_back(x);
  b->seedsXY.push_back(y);
  b->seedMaps.push_back(map);
}

// The source records' seeds, segments and portal definitions.
bool WalkSources(const MapCollisionPoint* sources, unsigned count, BuildInput* b) {
  std::vector<uint16_t> portalCounts;
  for (unsigned i = 0; i < count; ++i) {
    const MapCollisionPoint& r = sources[i];
    const uint16_t map = uint16_t(r.outlineId & 0xFFFF);
    if (r.flags & kSourceSeed) {
      AddSeed(b, double(r.x), double(r.y), map);
      continue;
    }
    if (r.flags & kSourceEnd) continue;
    if (i + 1 == count) {
      // A prop's outline ends with the flags of its model file: the list's
      // end ends the polyline.
      LogMsgA(1, "Path bloat: the last source record (%g, %g) ends no polyline", double(r.x),
              double(r.y));
      continue;
    }
    const MapCollisionPoint& n = sources[i + 1];
    const double x0 = r.x, y0 = r.y, x1 = n.x, y1 = n.y;
    if (x0 == x1 && y0 == y1) {
      LogMsgA(0, "Degenerate pathing segment at (%g, %g)", x0, y0);
      continue;
    }
    const bool kept = y0 > y1 || (y0 == y1 && x0 > x1);
    PathSegment s;
    s.startX = kept ? x0 : x1;
    s.startY = kept ? y0 : y1;
    s.endX = kept ? x1 : x0;
    s.endY = kept ? y1 : y0;
    s.vectorX = s.endX - s.startX;
    s.vectorY = s.endY - s.startY;
    s.map = map;
    s.portal = -1;
    if (r.flags & kSourcePortal) {
      if (portalCounts.size() <= map) portalCounts.resize(size_t(map) + 1, 0);
      if (portalCounts[map] >= PATH_BUILD_MAX_PORTALS)
        return BloatFail("more than %u portal sides in map index %u", PATH_BUILD_MAX_PORTALS,
                         unsigned(map));
      s.portal = int16_t(portalCounts[map]++);
      uint8_t flags = 0;
      if (r.flags & kSourceSideA) flags |= kept ? 1 : 2;
      if (r.flags & kSourceSideB) flags |= kept ? 2 : 1;
      b->portals.push_back({map, r.secondOutlineId, r.portalId, flags, {0, 0}});
    }
    b->segments.push_back(s);
  }
  return true;
}

// Pops the pushed progress range on every path out.
struct ProgressScope {
  MsProgress* progress;
  ProgressScope(MsProgress* p, float cost) : progress(p) {
    if (progress) MsProgressPush(progress, cost);
  }
  ~ProgressScope() { End(); }
  void End() {
    if (progress) MsProgressPop(progress);
    progress = nullptr;
  }
};

// Section 8: every map index from 0 up, the ground with all the progress.
bool BuildMaps(const BuildInput& b, unsigned pathableCount, MsProgress* progress,
               TArray<uint8_t>* dst, uint32_t* crc) {
  size_t lengthAt;
  MsChunkWriteTag(MAP_STAGE_BLOAT, 8, 0, &lengthAt, dst);
  const size_t contentAt = dst->Count();
  MsAppendU32(dst, 0);
  PortalEdgeTable* edges = PortalEdgeTableCreate();
  size_t segment = 0, portal = 0, seed = 0;
  uint32_t built = 0;
  bool ok = true;
  for (uint32_t map = 0;; ++map) {
    const size_t segment0 = segment, portal0 = portal, seed0 = seed;
    while (segment < b.segments.size() && b.segments[segment].map == map) ++segment;
    while (portal < b.portals.size() && b.portals[portal].map == map) ++portal;
    while (seed < b.seedMaps.size() && b.seedMaps[seed] == map) ++seed;
    ProgressScope scope(map == 0 ? progress : nullptr, 0.8f);
    if (!PathBuildMap(MAP_STAGE_BLOAT, uint16_t(map), b.segments.data() + segment0,
                      unsigned(segment - segment0), b.portals.data() + portal0,
                      unsigned(portal - portal0), b.seedsXY.data() + 2 * seed0,
                      unsigned(seed - seed0), scope.progress, edges, dst)) {
      LogMsgA(2, "Failed to build path map for map index %d", int(map));
      ok = false;
      break;
    }
    ++built;
    if (segment == b.segments.size()) break;
    if (b.segments[segment].map != map + 1) {
      ok = BloatFail("segments of map index %u follow map index %u",
                     unsigned(b.segments[segment].map), unsigned(map));
      break;
    }
  }
  PortalEdgeTableDestroy(edges);
  if (!ok) return false;
  StoreU32(dst->Data() + contentAt, built);
  MsChunkEndTag(MAP_STAGE_BLOAT, lengthAt, dst);
  if (built < pathableCount) {
    LogMsgA(2,
            "This map has %u pathable props but only %u pathing maps were built. This can happen "
            "when there are props that have nothing but degenerate pathing segments. Check for "
            "props that have been placed in ways that would invalidate their pathing.  For "
            "example a horizontal walkable plane that has been rotated making it vertical would "
            "cause this error.Check MapEdit.log for the locations of the degenerate pathing data.",
            pathableCount, unsigned(built));
    return false;
  }
  *crc = Crc32(0, dst->Data() + contentAt, dst->Count() - contentAt);
  return true;
}

bool Bloat(const PathBloatInput& in, MsProgress* progress, TArray<uint8_t>* dst) {
  // 1, 2. The header and the seeds; the rest of the stripped payload is
  // checked too before anything is built.
  Stripped stripped;
  if (!ReadStripped(in.stripped, in.strippedBytes, &stripped)) return false;
  MsAppendU32(dst, kPathMagic);
  MsAppendU32(dst, kPathType);
  MsAppendU32(dst, stripped.sequence);
  MsChunkWriteTag(MAP_STAGE_BLOAT, 7, stripped.seedSectionBytes, nullptr, dst);
  MsAppendBytes(dst, stripped.seedSection, stripped.seedSectionBytes);

  // 3. The build input, then the map indexes.
  BuildInput b;
  {
    ProgressScope scope(progress, 0.2f);
    unsigned blockingCount = in.blockingCount;
    if (blockingCount % 2) {
      LogMsgA(1, "Path bloat: the last of %u blocking points has no partner", blockingCount);
      --blockingCount;
    }
    PathFloodInput flood;
    flood.classWord = in.classWord;
    flood.heights = in.heights;
    flood.width = in.heightDims[0];
    flood.height = in.heightDims[1];
    flood.originX = in.mapRect[0] - PATH_TILE_SIZE;
    flood.originY = in.mapRect[3] + PATH_TILE_SIZE;
    flood.seeds = stripped.seeds.data();
    flood.seedCount = unsigned(stripped.seeds.size());
    flood.blocking = in.blocking;
    flood.blockingCount = blockingCount;
    TArray<PathSegment> ground;
    if (!PathFloodTerrain(flood, &ground)) return BloatFail("the terrain flood failed");
    if (ground.Empty()) return BloatFail("the terrain's seeds flood no ground");
    b.segments.assign(ground.Data(), ground.Data() + ground.Count());
    // The ground's seeds on a 4-unit lattice. The flood's ground reaches a
    // tile past the map's max x and min y edges (the grid's copied column and
    // row) but ends on its min x and max y edges, the first tiles' outer
    // sides: a lattice point there or beyond lies on the ground's outline or
    // outside it, where the build floods the open plane or nothing. Such a
    // point moves one lattice step inside (no other point moves: what
    // expanded before keeps its bytes).
    const float groundMinX = flood.originX + PATH_TILE_SIZE;
    const float groundMaxY = flood.originY - PATH_TILE_SIZE;
    for (const Vec2& s : stripped.seeds) {
      int32_t x = int16_t(MathRound(s.x) / 4), y = int16_t(MathRound(s.y) / 4);
      if (double(x * 4) <= double(groundMinX)) ++x;
      if (double(y * 4) >= double(groundMaxY)) --y;
      AddSeed(&b, double(x * 4), double(y * 4), 0);
    }
    if (!WalkSources(in.sources, in.sourceCount, &b)) return false;
  }
  uint32_t accumulator = 0, crc = 0;
  if (!BuildMaps(b, in.pathableCount, progress, dst, &crc)) return false;
  accumulator ^= crc;

  // 4. The pathable props.
  if (in.pathableCount > 0xFFFF)
    return BloatFail("%u pathable props do not fit the prop list", in.pathableCount);
  MsChunkWriteTag(MAP_STAGE_BLOAT, 12, 2 + 2 * in.pathableCount, nullptr, dst);
  MsAppendU16(dst, uint16_t(in.pathableCount));
  for (unsigned i = 0; i < in.pathableCount; ++i) MsAppendU16(dst, in.pathable[i]);

  // 5. The obstacles.
  const size_t obstaclesAt = dst->Count();
  if (!PathObstacleBuild(in.mapRect, in.circles, in.circleCount, dst))
    return BloatFail("the map rectangle holds no obstacle grid");
  const size_t contentAt = obstaclesAt + 5;
  accumulator ^= Crc32(0, dst->Data() + contentAt, dst->Count() - contentAt);

  // 6, 7. The checksum and the end.
  MsChunkWriteTag(MAP_STAGE_BLOAT, 14, 5, nullptr, dst);
  MsAppendU32(dst, stripped.checksum);
  MsAppendU8(dst, stripped.checksum != accumulator ? 1 : 0);
  MsChunkWriteTag(MAP_STAGE_BLOAT, 255, 0, nullptr, dst);
  return true;
}

}  // namespace

bool PathBloatFromInput(const PathBloatInput& input, MsProgress* progress, TArray<uint8_t>* dst) {
  ASSERTMSG(dst, "buffer");
  const unsigned before = dst->Count();
  if (Bloat(input, progress, dst)) return true;
  dst->Cut(before);
  return false;
}

bool PathBloat(uint32_t, const MapParams& params, uint32_t flags, unsigned bytes, const void* data,
               ITerrain::CTerrain* terrain, Props* props, Zones* zones, Collision* collision,
               MsProgress* progress, TArray<uint8_t>* dst) {
  ASSERTMSG(dst, "buffer");
  ASSERTMSG(data || !bytes, "stripData || !stripDataLength");
  if (!terrain || !props) {
    LogMsgA(2, "Path bloat: the map has no %s", terrain ? "props" : "terrain");
    return false;
  }
  PathBloatInput in;
  for (int k = 0; k < 4; ++k) in.mapRect[k] = params.rect[k];
  in.classWord = flags;
  in.stripped = static_cast<const uint8_t*>(data);
  in.strippedBytes = bytes;
  TArray<float> heights;
  TerrainCopyHeights(terrain, in.heightDims, &heights);
  in.heights = heights.Data();
  // Collision first, then the props.
  TArray<MapCollisionPoint> sources;
  TArray<Vec2> blocking;
  CollisionGetPoints(collision, &sources, &blocking);
  PropsGetCollisionPoints(props, &sources, &blocking);
  in.sources = sources.Data();
  in.sourceCount = sources.Count();
  in.blocking = blocking.Data();
  in.blockingCount = blocking.Count();
  uint32_t pathableCount = 0;
  in.pathable = PropsGetOutlineOwners(props, &pathableCount);
  in.pathableCount = pathableCount;
  // The circles in the zones' own order (never sorted): it decides section
  // 13's bytes and so the checksum.
  TArray<IZones::Placement> placements;
  if (zones) ZonesGetPlacements(zones, 2, true, &placements);
  std::vector<PathObstacle> circles;
  circles.reserve(placements.Count());
  for (const IZones::Placement& p : placements)
    circles.push_back({p.position.x, p.position.y, p.radius});
  in.circles = circles.data();
  in.circleCount = unsigned(circles.size());
  return PathBloatFromInput(in, progress, dst);
}
