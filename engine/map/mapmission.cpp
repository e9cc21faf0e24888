/*
 * Reads a map's start points and camera from a packed block of bytes and answers queries about
 * them for the current map. MapMissionInit sets the defaults; MapMissionLoad then replaces the
 * camera and appends starts to the lists, which the MapGet functions read. One cursor moves
 * through the block, so the sections must be read in stored order: header, camera, start types 0
 * and 1, then type 2 with its shorter records.
 */
#include <cmath>
#include <numbers>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapparams.h"
#include "engine/map/services/msbytes.h"

namespace {
// Two 4-byte integers, a signed angle byte and a 4-byte value: 4 + 4 + 1 + 4.
constexpr size_t kStartRecordBytes = 13;
constexpr size_t kWordStartRecordBytes = 8;
constexpr size_t kCameraOffset = 5;

bool ReadCount(const uint8_t** cursor, const uint8_t* end, unsigned* count) {
  if (size_t(end - *cursor) < 2) return false;
  *count = LoadU16(*cursor);
  *cursor += 2;
  return true;
}

const MapMission& CurrentMission() {
  WorldMap* map = MapGetCurrent();
  ASSERTMSG(map, "map");
  return map->mission;
}
}  // namespace

unsigned MapMissionInit(MapMission* mission) {
  for (auto& list : mission->starts) {
    list.Clear();
    // Loading appends, so this zero start keeps index 0 and the loaded ones follow from index 1.
    list.Add({0, 0, 0, 0});
  }
  mission->cameraPos[0] = mission->cameraPos[1] = 0;
  mission->cameraPos[2] = -7000;
  mission->cameraTarget[0] = 0;
  mission->cameraTarget[1] = 1;
  mission->cameraTarget[2] = 0;
  return 0;
}

bool MapMissionReadStarts(MapMission* mission, unsigned type, const float* offset,
                          const uint8_t** cursor, const uint8_t* end) {
  ASSERT(type < 2);
  unsigned count;
  if (!ReadCount(cursor, end, &count)) return false;
  // Checked before memory is reserved: a count of 3 needs 39 more bytes.
  if (uint64_t(count) * kStartRecordBytes > uint64_t(end - *cursor)) return false;
  TArray<MapMissionStart>& list = mission->starts[type];
  list.ReserveExtra(count);
  const uint8_t* p = *cursor;
  for (unsigned i = 0; i < count; ++i, p += kStartRecordBytes) {
    MapMissionStart start;
    start.x = float(int32_t(LoadU32(p)));
    start.y = float(int32_t(LoadU32(p + 4)));
    if (offset) {
      start.x += offset[0];
      start.y += offset[1];
    }
    // The byte spans half a turn each way: 127 gives pi, 64 about 1.58 radians.
    start.angle = float(int8_t(p[8])) * std::numbers::pi_v<float> / 127.0f;
    start.value = LoadU32(p + 9);
    list.Add(start);
  }
  *cursor = p;
  return true;
}

bool MapMissionLoad(MapMission* mission, unsigned bytes, const void* data) {
  if (!data || bytes < kCameraOffset) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  const uint8_t* end = p + bytes;
  if (LoadU32(p) != MAP_MISSION_SIGNATURE || p[4] != MAP_MISSION_VERSION) return false;
  const uint8_t* cursor = p + kCameraOffset;
  if (size_t(end - cursor) < 24) return false;
  // Gathered in a local array first, so a non-finite value fails the load with the mission's
  // camera untouched.
  float camera[6];
  for (unsigned i = 0; i < 6; ++i) {
    camera[i] = MsLoadF32(cursor + 4 * i);
    // The loading screen points the visibility grid at this camera.
    if (!std::isfinite(camera[i])) return false;
  }
  for (unsigned i = 0; i < 3; ++i) {
    mission->cameraPos[i] = camera[i];
    mission->cameraTarget[i] = camera[3 + i];
  }
  cursor += 24;
  // A start list that does not fit does not fail the load; the camera and the starts already read
  // are kept.
  MapMissionReadStarts(mission, 0, nullptr, &cursor, end);
  MapMissionReadStarts(mission, 1, nullptr, &cursor, end);
  unsigned count;
  if (ReadCount(&cursor, end, &count) &&
      uint64_t(count) * kWordStartRecordBytes <= uint64_t(end - cursor)) {
    TArray<MapMissionStart>& list = mission->starts[2];
    list.ReserveExtra(count);
    for (unsigned i = 0; i < count; ++i, cursor += kWordStartRecordBytes) {
      // Two words kept bit for bit in the first two fields.
      MapMissionStart start{};
      start.x = MsLoadF32(cursor);
      start.y = MsLoadF32(cursor + 4);
      list.Add(start);
    }
  }
  return true;
}

void MapGetCamera(float posOut[3], float targetOut[3]) {
  const MapMission& mission = CurrentMission();
  for (unsigned i = 0; i < 3; ++i) {
    posOut[i] = mission.cameraPos[i];
    targetOut[i] = mission.cameraTarget[i];
  }
}

// The result points into the mission's own list, so the caller must not free it; an index past the
// end gives null.
const MapMissionStart* MapGetStart(unsigned type, unsigned index) {
  ASSERTMSG(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
  const TArray<MapMissionStart>& list = CurrentMission().starts[type];
  return index < list.Count() ? &list[index] : nullptr;
}

// The zero start from MapMissionInit is counted too: three loaded records give 4.
unsigned MapGetStartCount(unsigned type) {
  ASSERTMSG(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
  return CurrentMission().starts[type].Count();
}
