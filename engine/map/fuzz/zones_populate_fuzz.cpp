// Fuzz target: the zone population over fuzzed polygons. Input: a mode byte
// (bit 0: the payload is Stripped and is converted first; bit 1: the map's
// corner lies on the 384-unit grid, else on a 100-unit one), two signed corner
// bytes, then the zones payload. The map is 2 x 2 chunks with a flat default
// terrain; its dependency names are 64 model names that do not exist. The
// target loads the payload, walks the whole map for placements at minimum
// level 1, then updates the rings once around the map's centre: that runs the
// coverage, the BSP queries, the spacing and terrain tests and the prop pools
// over whatever the payload holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/map/mapparts.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/zones/znapi.h"

namespace {
const std::u16string& Names() {
  static const std::u16string names = [] {
    std::u16string block;
    for (int i = 0; i < 64; ++i) {
      for (char c : "/nonexistent/zone" + std::to_string(i) + ".mdl") block.push_back(char16_t(c));
      block.push_back(0);
    }
    block.push_back(0);
    return block;
  }();
  return names;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t mode = data[0];
  const float unit = (mode & 2) ? 384.0f : 100.0f;
  const float x0 = float(int8_t(data[1])) * unit, y0 = float(int8_t(data[2])) * unit;
  const float rect[4] = {x0, y0, x0 + 6144, y0 + 6144};
  const uint8_t* payload = data + 3;
  unsigned bytes = unsigned(size - 3);
  TArray<uint8_t> bloated;
  if (mode & 1) {
    if (!ZonesBloat(rect, 0, bytes, payload, Names().data(), nullptr, &bloated)) return 0;
    payload = bloated.Data();
    bytes = bloated.Count();
  }
  Zones* zones = ZonesLoad(rect, 0, bytes, payload, Names().data());
  if (!zones) return 0;
  ITerrain::CTerrain* terrain = TerrainCreate(rect, 0);
  ZonesSetTerrain(zones, terrain);
  TArray<IZones::Placement> placements;
  ZonesGetPlacements(zones, 1, true, &placements);
  for (const IZones::Placement& p : placements)
    if (!(p.position.x >= rect[0] && p.position.x < rect[2])) __builtin_trap();
  ZonesUpdate(zones, Vec3{x0 + 3072, y0 + 3072, 0}, Vec3{x0 + 3100, y0 + 3000, 0});
  ZonesDestroy(zones);
  TerrainDestroy(terrain);
  return 0;
}
