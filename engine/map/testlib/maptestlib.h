// Test support of the map subsystems: a builder of map images (chunk files of
// kinds, stages, chunk types, dependency names and payloads) with its own
// little-endian writer, a temporary default archive, terrain payloads and
// terrains made by the terrain test library, and the fakes' records (the
// terrain queries over height, normal and unlit functions, the path expansion and
// sound recording their calls, the line of sight answering per segment; a test
// lists testlib/terrainfake.cpp, pathfake.cpp, soundfake.cpp and sightfake.cpp
// in place of the real terrain queries, path expansion, sound calls and sight).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/math.h"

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
// A segment the sight fake was asked about.
struct MapTestSightQuery {
  Vec3 a, b;
  uint32_t flags;
  float radius;
};
// A sound the sound fake started: its name, flags and handle.
struct MapTestSound {
  std::u16string name;
  uint32_t flags;
  HandleRec* sound;
};
struct MapTestFakeCalls {
  unsigned pathBloat = 0;
  std::vector<const void*> pathBloatZones;  // the zones each call got
  std::vector<uint32_t> stopAllFades;
  // The sound fake: sounds started, stops (handle, fade) and volumes set
  // (handle, volume), in order; SndPlay of a name in failingSounds gives none.
  std::vector<MapTestSound> plays;
  std::vector<std::pair<HandleRec*, uint32_t>> stops;
  std::vector<std::pair<HandleRec*, float>> volumes;
  std::vector<std::u16string> failingSounds;
  // The terrain fake: ground geometry queries (and the quads' corners),
  // display modes, overlay texture dims; probes:
  // the names of recorded calls of the frame in order.
  unsigned terrainGeoQueries = 0;
  std::vector<std::vector<Vec2>> terrainQuads;
  std::vector<Vec3> terrainCircles;  // x, y, radius
  // The altitude queries: their number and the last one's disc (x, y, radius).
  unsigned terrainAltitudeQueries = 0;
  Vec3 terrainAltitudeDisc = {0, 0, 0};
  std::vector<std::string> probes;
  // The sound fake's listener placements: position and direction.
  std::vector<std::pair<Vec3, Vec3>> listeners;
  // The sight fake's segment queries, in order.
  std::vector<MapTestSightQuery> sightQueries;
};
MapTestFakeCalls& MapTestFakes();
void MapTestFakesReset();
// The terrain queries' heights (default: -100 everywhere). The grids of a
// real terrain come from MapTestTerrainPayload or MapTestTerrainCreate.
void MapTestSetTerrainHeight(std::function<float(float x, float y)> height);
// The terrain line queries' profile (default: none): the points the function
// appends for the line a..b.
void MapTestSetTerrainLine(std::function<void(const Vec3& a, const Vec3& b, TArray<Vec3>* out)> line);
// The sight fake's answer to each segment query (default: no hit): true for
// a hit, with the fraction of the segment (0 at its start) stored.
void MapTestSetSight(std::function<bool(const MapTestSightQuery& query, float* fraction)> sight);
// A Bloated terrain payload, made by the terrain test library, for the map
// rectangle (whole chunks per axis): each height sampled from height at the
// sample's world position (x0 + 96 i, y1 - 96 j), every one -100 without a
// function; tile 0 of value 0, intensity 200, blank shadows.
MapBytes MapTestTerrainPayload(const float rect[4],
                               const std::function<float(float x, float y)>& height);
// A real terrain of such a payload (TerrainCreateFromData without names), or
// TerrainCreate's empty one without a function.
namespace ITerrain {
struct CTerrain;
}
ITerrain::CTerrain* MapTestTerrainCreate(const float rect[4], uint32_t mapFlags,
                                         const std::function<float(float x, float y)>& height);
// A Stripped terrain payload of 2 x 2 chunks (MapTestMinimalImage's rectangle).
MapBytes MapTestStrippedTerrain();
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

// The first pass's stage definitions (texture stages, then the frame-blend
// stage) of a model's submodel material, as the device reads them.
struct GrStageDef;
std::vector<GrStageDef> MapTestSubmodelStages(HandleRec* model, uint32_t submodel);

// --- zones
// Ground cover in a zone over the polygon (count points): definition 1, one
// layer of the sprite `name` (16 x 16, placeholder without a file) at size
// `size`, full density; the atlas built.
struct Zones;
void MapTestAddGroundCover(Zones* zones, const char16_t* name, float size, uint32_t count,
                           const Vec2* polygon);
