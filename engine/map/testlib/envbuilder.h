// Test support: payloads of the environment chunk (kind 9) and the map sound
// chunk (kind 18), record by record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/map/testlib/maptestlib.h"

constexpr uint16_t MAP_TEST_NO_NAME = 0xFFFF;

// A chunk's dependency list as the loads take it: the names one after the
// other, each ended by 0, then an empty name.
std::u16string MapTestNameList(const std::vector<std::u16string>& names);

// The environment payload. It starts with one record in each of the eight
// tables (the defaults below), a base that selects record 0 everywhere with
// sun angle byte 32, and no regions, tags or polygons. Sky records are kept
// 16 bytes long; Build() drops their last byte when the version's high word
// is 0.
struct MapTestEnvPayload {
  MapTestEnvPayload();
  uint32_t version = 0x00010010;
  std::vector<MapBytes> tables[8];
  MapBytes base;
  std::vector<MapBytes> regions, tags, polygons;
  bool polygonSection = true;
  int leaveOut = -1;  // a section tag left out
  MapBytes Build() const;
};

MapBytes MapTestEnvCloud(uint8_t opacity, uint8_t band, uint32_t height, uint8_t scale,
                         uint8_t speed, uint16_t name = MAP_TEST_NO_NAME);
// Colours blue, green, red.
MapBytes MapTestEnvScreen(uint8_t bloom, uint8_t level, uint8_t strength, uint8_t b, uint8_t g,
                          uint8_t r);
MapBytes MapTestEnvFog(uint8_t b, uint8_t g, uint8_t r, uint32_t start, uint32_t end,
                       int32_t hazeStart, int32_t hazeEnd);
MapBytes MapTestEnvLight(const uint8_t ambient[3], uint8_t ambientIntensity, const uint8_t sun[3],
                         uint8_t sunIntensity);
MapBytes MapTestEnvExtra(uint16_t name);
MapBytes MapTestEnvSky(uint8_t value1, const uint16_t layers[3], uint16_t sun, uint8_t value3,
                       uint16_t dome, uint16_t overlay, uint8_t size, uint8_t value2);
MapBytes MapTestEnvWater(uint8_t kind, uint32_t flags, float level, const float params[9],
                         uint32_t colour1, uint32_t colour2, uint16_t texture1 = MAP_TEST_NO_NAME,
                         uint16_t texture2 = MAP_TEST_NO_NAME);
MapBytes MapTestEnvWind(uint8_t azimuth, uint8_t elevation, uint8_t gust, uint8_t speed);
// Eight table indices, in table order.
struct MapTestEnvIndices {
  uint16_t i[8];
};
MapBytes MapTestEnvBase(const MapTestEnvIndices& indices, uint8_t sunAngle);
MapBytes MapTestEnvRegion(const MapTestEnvIndices& indices, int32_t x, int32_t y, uint32_t inner,
                          uint32_t outer);
MapBytes MapTestEnvTag(uint16_t id, uint16_t envIndex, uint8_t flags);
MapBytes MapTestEnvPolygon(uint16_t envIndex, const std::vector<std::pair<float, float>>& points);

// The map sound payload: the map's two sounds and the emitters.
struct MapTestSoundEmitter {
  uint16_t ambient, nearSound;
  float x, y;
  uint32_t inner, outer, middle;
};
MapBytes MapTestSoundPayload(uint16_t ambient, uint16_t nearSound,
                             const std::vector<MapTestSoundEmitter>& emitters);
