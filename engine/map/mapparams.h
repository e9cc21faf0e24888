// The map parameters (chunk kind 12) and the mission data (chunk kind 7): two
// small payloads that live inside the map record. The parameters give every
// other kind the map's rectangle and flags; the mission holds the start points
// and the camera of the loading-screen picture.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// The edge of one terrain chunk in world units; map sizes are whole multiples.
constexpr float CHUNK_DIMS = 3072.0f;
// The most chunks along one axis: a spatial partition of 1536-unit cells holds
// fewer than 256 cells per axis.
constexpr unsigned MAP_MAX_CHUNKS = 127;
// World coordinates stay within this many units of the origin.
constexpr float MAP_MAX_COORD = 2097151.0f;
constexpr uint32_t MAP_PARAMS_SIGNATURE = 0x5943EEEF;
constexpr uint8_t MAP_PARAMS_VERSION = 2;
constexpr unsigned MAP_PARAMS_PAYLOAD_BYTES = 41;
// The name whose hash combines with the stored guid while a map is expanded.
// Stored path data depends on it: never change it.
inline constexpr wchar MAP_BLOAT_PARAMS_NAME[] = u"BLOT";

struct MapDims {
  float x, y;
};

struct MapParams {
  float rect[4];   // min x, min y, max x, max y
  uint32_t flags;  // top byte: the version; 0x20: version 3 or more
  uint32_t guid[4];
};

inline uint32_t MapParamsVersion(const MapParams& params) { return params.flags >> 24; }

// A map of dims (whole chunks) centred on the origin, version 3; sets the
// models' material mode 1.
void MapParamsInit(MapParams* params, const MapDims& dims);
// Reads a parameters payload for the map file name; false when it is refused
// (size, signature, version or a rectangle the map cannot hold). A version 0
// reads as 1 and sets the models' material mode 0.
bool MapParamsLoad(MapParams* params, const wchar* name, unsigned bytes, const void* data);
// MapParamsLoad without touching the material mode (expansions).
bool MapParamsParse(MapParams* params, const wchar* name, unsigned bytes, const void* data);

// --- mission
constexpr unsigned MAP_MISSION_START_TYPES = 3;
constexpr uint32_t MAP_MISSION_SIGNATURE = 0x40010020;
constexpr uint8_t MAP_MISSION_VERSION = 10;

struct MapMissionStart {
  float x, y;
  float angle;  // radians
  uint32_t value;
};

struct MapMission {
  TArray<MapMissionStart> starts[MAP_MISSION_START_TYPES] = {
      TArray<MapMissionStart>(16), TArray<MapMissionStart>(16), TArray<MapMissionStart>(16)};
  float cameraPos[3] = {};
  float cameraTarget[3] = {};
};

// One zero record per start list; camera (0, 0, -7000) looking at (0, 1, 0).
unsigned MapMissionInit(MapMission* mission);
// Reads a mission payload; false unless the signature, version and a finite
// camera are there. Start lists that do not fit stay empty.
bool MapMissionLoad(MapMission* mission, unsigned bytes, const void* data);
// One start list of type 0 or 1 at the cursor; offset (may be null) is added
// to x and y. False (nothing added) when the list does not fit.
bool MapMissionReadStarts(MapMission* mission, unsigned type, const float* offset,
                          const uint8_t** cursor, const uint8_t* end);

// The current map's mission camera.
void MapGetCamera(float posOut[3], float targetOut[3]);
// The start record, or null when index >= count.
const MapMissionStart* MapGetStart(unsigned type, unsigned index);
unsigned MapGetStartCount(unsigned type);
