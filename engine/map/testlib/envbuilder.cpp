/*
 * Packs plain values into the bytes of the environment and map sound payloads, so that tests can
 * give a loader complete or deliberately incomplete data. Each record function returns one
 * little-endian record without padding; MapTestEnvPayload keeps such records in its tables, and
 * Build() frames them with tags and counts. A test constructs the payload, changes records or
 * switches, then calls Build(), which leaves the fields as they are and can be called again.
 * Indices are not checked against the tables.
 */
#include "engine/map/testlib/envbuilder.h"

namespace {
const float kDefaultWater[9] = {1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f};
const uint16_t kNoLayers[3] = {MAP_TEST_NO_NAME, MAP_TEST_NO_NAME, MAP_TEST_NO_NAME};
const uint8_t kGrey[3] = {0x80, 0x80, 0x80};

// A section is its tag byte, a 16-bit record count and the records back to back. No record length
// is stored, so the reader has to know it. cut drops that many bytes from the end of each record,
// and no record may be shorter than that.
void Table(MapTestWriter& w, unsigned tag, const std::vector<MapBytes>& records, size_t cut) {
  w.U8(tag).U16(uint32_t(records.size()));
  for (const MapBytes& r : records) w.Bytes(MapBytes(r.begin(), r.end() - ptrdiff_t(cut)));
}
}  // namespace

// The names a and b give a, 0, b, 0, 0; an empty list gives a single 0.
std::u16string MapTestNameList(const std::vector<std::u16string>& names) {
  std::u16string list;
  for (const std::u16string& name : names) list += name + u'\0';
  return list + u'\0';
}

MapTestEnvPayload::MapTestEnvPayload() {
  tables[0] = {MapTestEnvCloud(255, 0, 1600, 51, 128)};
  tables[1] = {MapTestEnvScreen(0, 255, 0, 255, 255, 255)};
  tables[2] = {MapTestEnvFog(0x80, 0x80, 0x60, 5000, 15000, -1000, -1000)};
  tables[3] = {MapTestEnvLight(kGrey, 128, kGrey, 200)};
  tables[4] = {MapTestEnvExtra(MAP_TEST_NO_NAME)};
  tables[5] = {MapTestEnvSky(255, kNoLayers, MAP_TEST_NO_NAME, 0, 32768, 32768, 0, 0)};
  tables[6] = {MapTestEnvWater(1, 7, 0, kDefaultWater, 0xC080B0D0u, 0x60808080u)};
  tables[7] = {MapTestEnvWind(0, 0, 0, 0)};
  // The eight zero indices match the one record put in each table above; a test that empties a
  // table leaves its index 0 without a record.
  base = MapTestEnvBase({{0, 0, 0, 0, 0, 0, 0, 0}}, 32);
}

MapBytes MapTestEnvPayload::Build() const {
  MapTestWriter w;
  w.U32(0x92991030u).U32(version);
  // A table's tag is its position in tables[]. The default version 0x00010010 has high word 1, so
  // sky records keep their 16 bytes; 0x00000010 cuts value2 and leaves 15.
  for (unsigned t = 0; t < 8; ++t)
    if (int(t) != leaveOut) Table(w, t, tables[t], t == 5 && !(version >> 16) ? 1 : 0);
  // The base is a single 17-byte record without a count, so it does not go through Table().
  if (leaveOut != 8) w.U8(8).Bytes(base);
  if (leaveOut != 9) Table(w, 9, regions, 0);
  if (leaveOut != 11) Table(w, 11, tags, 0);
  if (polygonSection) Table(w, 12, polygons, 0);
  w.U8(255);
  return w.Get();
}

MapBytes MapTestEnvCloud(uint8_t opacity, uint8_t band, uint32_t height, uint8_t scale,
                         uint8_t speed, uint16_t name) {
  MapTestWriter w;
  w.U8(opacity).U8(band).U32(height).U8(scale).U8(speed).U16(name);
  return w.Get();
}

MapBytes MapTestEnvScreen(uint8_t bloom, uint8_t level, uint8_t strength, uint8_t b, uint8_t g,
                          uint8_t r) {
  return MapBytes{bloom, level, strength, b, g, r};
}

MapBytes MapTestEnvFog(uint8_t b, uint8_t g, uint8_t r, uint32_t start, uint32_t end,
                       int32_t hazeStart, int32_t hazeEnd) {
  MapTestWriter w;
  w.U8(b).U8(g).U8(r).U32(start).U32(end).I32(hazeStart).I32(hazeEnd);
  return w.Get();
}

MapBytes MapTestEnvLight(const uint8_t ambient[3], uint8_t ambientIntensity, const uint8_t sun[3],
                         uint8_t sunIntensity) {
  return MapBytes{ambient[0], ambient[1], ambient[2], ambientIntensity,
                  sun[0],     sun[1],     sun[2],     sunIntensity};
}

MapBytes MapTestEnvExtra(uint16_t name) {
  MapTestWriter w;
  w.U16(name);
  return w.Get();
}

MapBytes MapTestEnvSky(uint8_t value1, const uint16_t layers[3], uint16_t sun, uint8_t value3,
                       uint16_t dome, uint16_t overlay, uint8_t size, uint8_t value2) {
  MapTestWriter w;
  w.U8(value1).U16(layers[0]).U16(layers[1]).U16(layers[2]).U16(sun).U8(value3);
  w.U16(dome).U16(overlay).U8(size).U8(value2);
  return w.Get();
}

MapBytes MapTestEnvWater(uint8_t kind, uint32_t flags, float level, const float params[9],
                         uint32_t colour1, uint32_t colour2, uint16_t texture1,
                         uint16_t texture2) {
  MapTestWriter w;
  w.U8(kind).U32(flags).F32(level);
  for (int i = 0; i < 9; ++i) w.F32(params[i]);
  w.U32(colour1).U32(colour2).U16(texture1).U16(texture2);
  return w.Get();
}

MapBytes MapTestEnvWind(uint8_t azimuth, uint8_t elevation, uint8_t gust, uint8_t speed) {
  return MapBytes{azimuth, elevation, gust, speed};
}

MapBytes MapTestEnvBase(const MapTestEnvIndices& indices, uint8_t sunAngle) {
  MapTestWriter w;
  for (uint16_t i : indices.i) w.U16(i);
  w.U8(sunAngle);
  return w.Get();
}

MapBytes MapTestEnvRegion(const MapTestEnvIndices& indices, int32_t x, int32_t y, uint32_t inner,
                          uint32_t outer) {
  MapTestWriter w;
  for (uint16_t i : indices.i) w.U16(i);
  w.I32(x).I32(y).U32(inner).U32(outer);
  return w.Get();
}

MapBytes MapTestEnvTag(uint16_t id, uint16_t envIndex, uint8_t flags) {
  MapTestWriter w;
  w.U16(id).U16(envIndex).U8(flags);
  return w.Get();
}

// The point count is one byte, so 255 points is the limit: 256 would be written as 0. A triangle
// takes 3 + 3 * 8 = 27 bytes.
MapBytes MapTestEnvPolygon(uint16_t envIndex, const std::vector<std::pair<float, float>>& points) {
  MapTestWriter w;
  w.U8(uint32_t(points.size())).U16(envIndex);
  for (const auto& [x, y] : points) w.F32(x).F32(y);
  return w.Get();
}

MapBytes MapTestSoundPayload(uint16_t ambient, uint16_t nearSound,
                             const std::vector<MapTestSoundEmitter>& emitters) {
  MapTestWriter w;
  w.U32(0x6D736E64u).U32(2).U8(0).U16(ambient).U16(nearSound);
  w.U8(1).U16(uint32_t(emitters.size()));
  // An emitter takes 24 bytes, and middle is stored after outer.
  for (const MapTestSoundEmitter& e : emitters)
    w.U16(e.ambient).U16(e.nearSound).F32(e.x).F32(e.y).U32(e.inner).U32(e.outer).U32(e.middle);
  w.U8(255);
  return w.Get();
}
