// Least forms of the path expansion, line of sight and the outside library's
// wrapper until they exist: empty objects, nothing read or expanded (the map
// copies the payloads), and no outside library (its queries answer open
// ground: the goal itself, a walk to its end, no altitude); the line of sight
// is never blocked. To be replaced.
//
// The path expansion's least form turns a Stripped path payload into a
// Bloated one without map indexes (nothing is walkable), the seeds and the
// stored checksum copied and marked out of sync, since nothing was rebuilt:
// the import then loads it.
#include "engine/map/path/path.h"
#include "engine/map/mappath.h"

#include "base/rtl/endian.h"
#include "engine/map/services/msbytes.h"

namespace {

constexpr uint32_t kPathMagic = 0xEEFE704C;
constexpr uint8_t kPathType = 12;

// A Bloated section: tag, length, content.
void Section(TArray<uint8_t>* dst, uint8_t tag, const uint8_t* content, uint32_t bytes) {
  MsAppendU8(dst, tag);
  MsAppendU32(dst, bytes);
  MsAppendBytes(dst, content, bytes);
}

}  // namespace

struct SightData {
  int empty = 0;
};
struct PathEngine {
  int empty = 0;
};

bool PathBloat(uint32_t, const MapParams&, uint32_t, unsigned bytes, const void* data,
               ITerrain::CTerrain*, Props*, Zones*, Collision*, MsProgress*, TArray<uint8_t>* dst) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint8_t* end = p + bytes;
  // The header: magic, type, sequence.
  if (!p || end - p < 9 || LoadU32(p) != kPathMagic || p[4] != kPathType) return false;
  const uint32_t sequence = LoadU32(p + 5);
  p += 9;
  // Section 7: the seeds.
  if (end - p < 3 || p[0] != 7) return false;
  const uint32_t seedBytes = 2 + 8 * uint32_t(LoadU16(p + 1));
  if (uint32_t(end - p - 1) < seedBytes) return false;
  const uint8_t* seeds = p + 1;
  p += 1 + seedBytes;
  // Section 14: the checksum and a byte; section 255.
  if (end - p < 7 || p[0] != 14 || p[6] != 255) return false;
  const uint32_t checksum = LoadU32(p + 1);
  MsAppendU32(dst, kPathMagic);
  MsAppendU32(dst, kPathType);
  MsAppendU32(dst, sequence);
  Section(dst, 7, seeds, seedBytes);
  const uint8_t noMaps[4] = {0, 0, 0, 0};
  Section(dst, 8, noMaps, 4);
  Section(dst, 12, noMaps, 2);
  const uint8_t noObstacles[6] = {0, 0, 0, 0, 0, 0};
  Section(dst, 13, noObstacles, 6);
  uint8_t sync[5];
  StoreU32(sync, checksum);
  sync[4] = 1;
  Section(dst, 14, sync, 5);
  Section(dst, 255, nullptr, 0);
  return true;
}

SightData* SightCreate(const uint32_t*, const float*) { return new SightData; }
SightData* SightLoad(const uint32_t*, const float*, unsigned, const void*) { return new SightData; }
void SightDestroy(SightData* sight) { delete sight; }
bool SightBloat(MapBloatState*, uint32_t, unsigned, const void*, Props*, Zones*, MsProgress*,
                TArray<uint8_t>*) {
  return true;
}

PathEngine* PathEngineCreate() { return new PathEngine; }
PathEngine* PathEngineLoad(unsigned, const void*) { return new PathEngine; }
void PathEngineDestroy(PathEngine* engine) { delete engine; }
bool PathEngineIsPresent(const PathEngine*) { return false; }

bool PathEngineAltitude(PathEngine*, const MapPoint&, float, float* altitude) {
  *altitude = 0;
  return false;
}
void PathEngineFindPath(PathEngine*, const MapPoint&, const MapPoint& to, uint32_t, float, unsigned,
                        unsigned* countOut, MapPoint* pointsOut) {
  pointsOut[0] = to;
  *countOut = 1;
}
void PathEngineWalkDir(PathEngine*, const MapPoint& from, const Vec2& direction, uint32_t, unsigned,
                       unsigned* countOut, MapPoint* pointsOut) {
  pointsOut[0] = {from.x + direction.x, from.y + direction.y, from.plane, 0};
  *countOut = 1;
}

bool SightQuery(SightData*, const Vec3&, const Vec3&, uint32_t, float*, float) { return false; }
void SightSetPropState(SightData*, uint32_t, uint32_t) {}
