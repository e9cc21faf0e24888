// The zones object of a map (chunk kind 3): zone definitions, model tables
// and the zone list with its polygons, coverage and BSP trees. The entry
// points the map file calls are declared in engine/map/mapparts.h.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/map/zones/zndef.h"
#include "engine/map/zones/znmap.h"
#include "engine/map/zones/znzone.h"

struct Zones {
  IZones::CDefTable defs;
  IZones::CModelTable models;
  IZones::CZoneMap map;
  IZones::CZoneList list;
  // Population scratch and output: the candidates of one cell, the placement
  // output and its flag, the cells already emitted.
  TArray<IZones::Candidate> candidates{21};
  TArray<IZones::Placement>* placements = nullptr;
  bool skipZeroRadius = false;
  HASH_DECLARE(IZones::PlacementChunk, link) emitted;
  TBlockPool<IZones::PlacementChunk> emittedPool;
  float mapRect[4] = {0, 0, 0, 0};
  uint32_t mapFlags = 0;
  // The zone detail copied at creation.
  uint32_t detail = 1;
};

namespace IZones {
using CZones = ::Zones;

constexpr uint32_t ZONES_SIGNATURE = 0x59220320;
constexpr uint32_t ZONES_VERSION = 10;
// Size class (width, height) of each 4-bit texture size code; the 17th entry
// is the ground-cover atlas's.
constexpr ZoneSizeClass ZONE_SIZE_CLASSES[17] = {
    {8, 8},       {16, 8},     {16, 16},    {32, 16},     {32, 32},    {64, 32},
    {64, 64},     {128, 64},   {128, 128},  {256, 128},   {256, 256},  {512, 256},
    {512, 512},   {1024, 512}, {1024, 1024}, {2048, 1024}, {2048, 2048}};
// Stripped altitude codes spread -25000..+25000 over 16 bits.
constexpr float ZONE_ALTITUDE_STEP = 0.762939453125f;
constexpr float ZONE_ALTITUDE_BASE = -25000.0f;

// An empty zones object; withPartition for objects that populate (not the
// conversion's temporary one).
CZones* ZonesCreateObject(const float mapRect[4], uint32_t mapFlags, bool withPartition);
}  // namespace IZones

// The process-wide zone detail (1 or 2; 0 stands for 1), copied by each
// zones object at creation.
void ZonesSetDetail(uint32_t value);
uint32_t ZonesGetDetail();

// The import and conversion of the zones chunk (zndataimport, zndatabloat).
bool ZonesImport(Zones* zones, unsigned bytes, const void* data, const wchar* fileNames);
bool ZonesBloatPayload(const float mapRect[4], uint32_t mapFlags, unsigned bytes, const void* data,
                       TArray<uint8_t>* dst);
