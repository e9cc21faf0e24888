// The zones object: creation, load, conversion and destruction, and the
// terrain and environment the map hands it.
#include "engine/map/zones/znapi.h"

#include <atomic>

#include "base/rtl/assert.h"
#include "engine/map/mapparts.h"

namespace {
std::atomic<uint32_t> s_zoneDetail{1};
}  // namespace

// Zero is stored as 1, so a reader never gets 0. Objects that already exist keep the value they
// copied at creation.
void ZonesSetDetail(uint32_t value) { s_zoneDetail.store(value ? value : 1); }
uint32_t ZonesGetDetail() { return s_zoneDetail.load(); }

namespace IZones {

CZones* ZonesCreateObject(const float mapRect[4], uint32_t mapFlags, bool withPartition) {
  auto* zones = new CZones;
  for (unsigned i = 0; i < 4; ++i) zones->mapRect[i] = mapRect[i];
  zones->mapFlags = mapFlags;
  // Read once here, so the definition table and the partition below get the same value even if the
  // process-wide detail changes meanwhile.
  zones->detail = ZonesGetDetail();
  ZoneDefTableInit(&zones->defs, zones->detail);
  ZoneModelTablesInit(&zones->models);
  // The conversion's temporary object has neither partition nor rings.
  if (withPartition) ZoneMapInit(&zones->map, mapRect, mapFlags, zones->detail);
  ZoneListInit(&zones->list, mapRect, withPartition);
  return zones;
}

}  // namespace IZones

Zones* ZonesCreate(const float rect[4], uint32_t flags) {
  return IZones::ZonesCreateObject(rect, flags, true);
}

Zones* ZonesLoad(const float rect[4], uint32_t flags, unsigned bytes, const void* data,
                 const wchar* fileNames) {
  ASSERTMSG(!bytes || data, "!bloatDataLength || bloatData");
  Zones* zones = IZones::ZonesCreateObject(rect, flags, true);
  // A failed import can leave definitions and zones already added, so the whole object is
  // destroyed and the caller gets null.
  if (!ZonesImport(zones, bytes, data, fileNames)) {
    ZonesDestroy(zones);
    return nullptr;
  }
  IZones::ZoneMapRebuild(zones);
  return zones;
}

void ZonesDestroy(Zones* zones) {
  ASSERTMSG(zones, "zones");
  IZones::ZoneListSetPlacementOutput(zones, nullptr, false);
  IZones::ZoneListDestroy(&zones->list);
  // This also runs for objects created without a partition, whose map never went through
  // ZoneMapInit, so it must cope with that state.
  IZones::ZoneMapDestroy(&zones->map);
  zones->emittedPool.Destroy();
  IZones::ZoneModelTablesDestroy(&zones->models);
  // Zones point to their definitions, so the table goes after the list.
  IZones::ZoneDefTableDestroy(&zones->defs);
  delete zones;
}

// The name block and the progress object are unused. Output is appended to dst without clearing
// it, and after a failure dst can hold a partial payload.
bool ZonesBloat(const float rect[4], uint32_t flags, unsigned bytes, const void* data,
                const wchar*, MsProgress*, TArray<uint8_t>* dst) {
  ASSERTMSG(!bytes || data, "!stripDataLength || stripData");
  ASSERTMSG(dst, "buffer");
  return ZonesBloatPayload(rect, flags, bytes, data, dst);
}

void ZonesSetTerrain(Zones* zones, ITerrain::CTerrain* terrain) { zones->list.m_terrain = terrain; }
void ZonesSetEnvironment(Zones* zones, Environment* environment) {
  zones->list.m_environment = environment;
}
