// Test support of the map subsystems: a builder of map images (chunk files of
// kinds, stages, chunk types, dependency names and payloads) with its own
// little-endian writer, a temporary default archive, and the fakes' records
// (terrain over a height function, path, sight and sound recording their
// calls; a test lists testlib/terrainfake.cpp, pathfake.cpp and soundfake.cpp
// in place of the least forms).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/rtl/file.h"

using MapBytes = std::vector<uint8_t>;

// Little-endian writer of payloads.
class MapTestWriter {
 public:
  MapTestWriter& U8(uint32_t v);
  MapTestWriter& U16(uint32_t v);
  MapTestWriter& U32(uint32_t v);
  MapTestWriter& I32(int32_t v) { return U32(uint32_t(v)); }
  MapTestWriter& F32(float v);
  MapTestWriter& Bytes(const MapBytes& b);
  MapTestWriter& Wide(const std::u16string& s);  // with its terminator
  const MapBytes& Get() const { return m_bytes; }

 private:
  MapBytes m_bytes;
};

class MapTestImage {
 public:
  explicit MapTestImage(uint32_t fileType = 3) : m_fileType(fileType) {}
  // The payload of a kind at a stage (chunk type 0).
  MapTestImage& Data(uint32_t kind, int stage, const MapBytes& payload);
  // The dependency sub-chunk of a kind at a stage.
  MapTestImage& Names(uint32_t kind, int stage, const std::vector<std::u16string>& names,
                      uint32_t signature = 0x29939830);
  // Any chunk by id.
  MapTestImage& Chunk(uint32_t id, const MapBytes& payload);
  MapBytes Build() const;

 private:
  uint32_t m_fileType;
  std::vector<std::pair<uint32_t, MapBytes>> m_chunks;
};

MapBytes MapTestHeader(uint32_t version = 3);
// A parameters payload (41 bytes): rect, flags (top byte the version), guid as stored.
MapBytes MapTestParams(float x0, float y0, float x1, float y1, uint32_t flags = 3u << 24,
                       uint32_t guid = 0);
MapBytes MapTestDependencies(const std::vector<std::u16string>& names,
                             uint32_t signature = 0x29939830);
// A map with only a header and parameters (-3072, -3072, 3072, 3072) at the stage.
MapTestImage MapTestMinimalImage(int stage, uint32_t version = 3);

// A fresh archive as the process's default, cleared again at destruction.
class MapTestArchive {
 public:
  MapTestArchive();
  ~MapTestArchive();
  MapTestArchive(const MapTestArchive&) = delete;
  MapTestArchive& operator=(const MapTestArchive&) = delete;
  void Write(uint32_t fileId, uint8_t stream, const MapBytes& bytes);
  bool Has(uint32_t fileId, uint8_t stream);
  MapBytes Read(uint32_t fileId, uint8_t stream);

 private:
  HArchive m_archive;
};

// --- the fakes' records
struct HandleRec;
// A sound the sound fake started: its name, flags and handle.
struct MapTestSound {
  std::u16string name;
  uint32_t flags;
  HandleRec* sound;
};
struct MapTestFakeCalls {
  unsigned terrainCreate = 0, terrainFromData = 0, terrainForExpansion = 0, terrainBloat = 0;
  unsigned pathBloat = 0, sightBloat = 0;
  std::vector<const void*> pathBloatZones, sightBloatZones;  // the zones each call got
  std::vector<uint32_t> stopAllFades;
  // The sound fake: sounds started, stops (handle, fade) and volumes set
  // (handle, volume), in order; SndPlay of a name in failingSounds gives none.
  std::vector<MapTestSound> plays;
  std::vector<std::pair<HandleRec*, uint32_t>> stops;
  std::vector<std::pair<HandleRec*, float>> volumes;
  std::vector<std::u16string> failingSounds;
  unsigned openTerrains = 0;
};
MapTestFakeCalls& MapTestFakes();
void MapTestFakesReset();
// The terrain fake's heights (default: -100 everywhere).
void MapTestSetTerrainHeight(std::function<float(float x, float y)> height);
// The terrain fake's normals (default: up, (0, 0, -1)) and unlit points
// (default: none), for the zone population's terrain rules.
struct Vec3;
void MapTestSetTerrainNormal(std::function<Vec3(float x, float y)> normal);
void MapTestSetTerrainUnlit(std::function<bool(float x, float y)> unlit);

// --- props (kind 4)
// A Stripped placement record and payload: header, tag 0, tag 4, optional
// tag 6, tag 255.
struct MapTestStrippedProp {
  uint16_t name = 0;
  float x = 0, y = 0, z = 0;
  uint8_t a = 0, b = 0, c = 0, scale = 128, flags = 0;
  std::vector<std::pair<int16_t, int16_t>> outline;
};
struct MapTestStrippedProps {
  uint8_t version = 17;
  std::vector<MapTestStrippedProp> props;
  std::vector<std::pair<uint16_t, uint16_t>> keys;  // (key, prop index)
  bool textures = false;
  std::vector<std::pair<uint16_t, uint16_t>> texturePairs;  // (prop index, name index)
  MapBytes Build() const;
};
