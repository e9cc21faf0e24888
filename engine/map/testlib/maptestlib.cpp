/*
 * Builds map images and payloads byte by byte, gives tests an archive to keep them in, and sets up
 * terrain, props and ground cover. Header, parameter, dependency and prop payloads are written
 * with MapTestWriter; MapTestImage collects payloads as chunks, and the bytes from its Build() can
 * be stored and read back through MapTestArchive. That archive works through the process-wide
 * default, so it has to stay alive while its files are used, and two must not overlap. The terrain
 * payloads come from the terrain test library instead.
 */
#include "engine/map/testlib/maptestlib.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/handle.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/testlib/trntestlib.h"
#include "engine/map/terrain/testlib/trntestlib_terrain.h"
#include "engine/map/zones/znapi.h"
#include "engine/map/zones/znmapcluster.h"
#include "engine/map/zones/znzone.h"
#include "testing/testdir.h"

// Keeps only the low 8 bits, so the wider writers can pass shifted values without masking them.
MapTestWriter& MapTestWriter::U8(uint32_t v) {
  m_bytes.push_back(uint8_t(v));
  return *this;
}
// Low byte first: 0x1234 is stored as 34 12.
MapTestWriter& MapTestWriter::U16(uint32_t v) { return U8(v).U8(v >> 8); }
MapTestWriter& MapTestWriter::U32(uint32_t v) { return U16(v).U16(v >> 16); }
// Stores the bit pattern, not a converted number: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
MapTestWriter& MapTestWriter::F32(float v) {
  uint32_t bits;
  memcpy(&bits, &v, 4);
  return U32(bits);
}
MapTestWriter& MapTestWriter::Bytes(const MapBytes& b) {
  m_bytes.insert(m_bytes.end(), b.begin(), b.end());
  return *this;
}
MapTestWriter& MapTestWriter::Wide(const std::u16string& s) {
  for (char16_t c : s) U16(c);
  return U16(0);
}

// The stage takes the top four bits of the id, so it must be 0 to 15: kind 12 at stage 1 is
// 0x1000000C.
MapTestImage& MapTestImage::Data(uint32_t kind, int stage, const MapBytes& payload) {
  return Chunk(kind | uint32_t(stage) << 28, payload);
}
// Bit 24 marks the dependency sub-chunk: kind 4 at stage 2 is 0x21000004.
MapTestImage& MapTestImage::Names(uint32_t kind, int stage,
                                  const std::vector<std::u16string>& names, uint32_t signature) {
  return Chunk(kind | 1u << 24 | uint32_t(stage) << 28, MapTestDependencies(names, signature));
}
MapTestImage& MapTestImage::Chunk(uint32_t id, const MapBytes& payload) {
  m_chunks.emplace_back(id, payload);
  return *this;
}
// Five bytes of file head, then each chunk as id, payload size and payload, in the order added.
// Duplicate ids are kept.
MapBytes MapTestImage::Build() const {
  MapTestWriter w;
  w.U8('f').U8('f').U8('z').U8('t').U8(m_fileType);
  for (const auto& [id, payload] : m_chunks) w.U32(id).U32(uint32_t(payload.size())).Bytes(payload);
  return w.Get();
}

MapBytes MapTestHeader(uint32_t version) {
  return MapTestWriter().U32(0x39871124).U32(version).Get();
}

MapBytes MapTestParams(float x0, float y0, float x1, float y1, uint32_t flags, uint32_t guid) {
  MapTestWriter w;
  w.U32(0x5943EEEF).U8(2).F32(x0).F32(y0).F32(x1).F32(y1).U32(flags);
  // The four guid words count up from the argument, so 0 gives 0, 1, 2, 3.
  for (int i = 0; i < 4; ++i) w.U32(guid + uint32_t(i));
  return w.Get();
}

// Unlike MapTestNameList, no empty name closes the list; the payload's end does.
MapBytes MapTestDependencies(const std::vector<std::u16string>& names, uint32_t signature) {
  MapTestWriter w;
  w.U32(signature).U8(1);
  for (const auto& name : names) w.Wide(name);
  return w.Get();
}

MapTestImage MapTestMinimalImage(int stage, uint32_t version) {
  MapTestImage image(3);
  image.Data(0, stage, MapTestHeader())
      .Data(12, stage, MapTestParams(-3072, -3072, 3072, 3072, version << 24));
  return image;
}

// The counter gives each archive of the process its own directory, so a later test does not open
// an earlier one's file.
MapTestArchive::MapTestArchive() {
  unsigned error = 0;
  static unsigned s_count = 0;
  m_archive = FileArchiveOpen(
      TestWidePath(TestMakeDir("maparchive" + std::to_string(++s_count)) + "/content.dat").c_str(),
      FILE_OPEN_WRITE, &error);
  EXPECT_NE(m_archive, nullptr);
  FileArchiveSetDefault(m_archive);
}
// The default is cleared before the handle closes, so it never names a closed archive. It is
// cleared even if another archive has since become the default.
MapTestArchive::~MapTestArchive() {
  FileArchiveSetDefault(nullptr);
  HandleCloseSafe(m_archive);
}
// A failed open ends the function through ASSERT_NE and fails the test, but the caller carries on.
void MapTestArchive::Write(uint32_t fileId, uint8_t stream, const MapBytes& bytes) {
  HFile file = FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  FileWrite(file, bytes.data(), unsigned(bytes.size()));
  HandleClose(file);
}
bool MapTestArchive::Has(uint32_t fileId, uint8_t stream) {
  return FileArchiveHasFile(nullptr, fileId, stream);
}
// A missing file, a failed open and a failed lock all give an empty result, the same as an empty
// file. The bytes are copied while the lock is held, since the pointer belongs to the lock.
MapBytes MapTestArchive::Read(uint32_t fileId, uint8_t stream) {
  MapBytes out;
  if (!Has(fileId, stream)) return out;
  HFile file = FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
  if (!file) return out;
  unsigned bytes = 0;
  const auto* p = static_cast<const uint8_t*>(FileLock(file, &bytes));
  if (p) {
    out.assign(p, p + bytes);
    FileUnlock(file, p);
  }
  HandleClose(file);
  return out;
}

MapBytes MapTestTerrainPayload(const float rect[4],
                               const std::function<float(float x, float y)>& height) {
  TrnTest::BloatedTerrain terrain;
  // Adding 0.5 rounds to the nearest sample count, so float error cannot lose one: a side of 6144
  // gives 64 samples, or 2 chunks of 32. A side that is not whole chunks breaks the tile
  // arithmetic below.
  for (unsigned axis = 0; axis < 2; ++axis)
    terrain.dims[axis] = uint32_t((rect[axis + 2] - rect[axis]) / ITerrain::XY_DIST + 0.5f);
  const uint32_t tilesX = terrain.dims[0] / 32;
  const size_t samples = size_t(terrain.dims[0]) * terrain.dims[1];
  terrain.heights.resize(samples, -100.0f);
  if (height) {
    // Chunk order: tiles row by row, 32 rows of 32 samples each.
    for (size_t i = 0; i < samples; ++i) {
      // With 2 tiles per row, i = 3105 is tile 3, cell 33, which gives x = 32 + 1 = 33 and y = 32
      // + 1 = 33. Rows run down from the rectangle's upper edge, hence rect[3] minus the offset
      // for y.
      const size_t tile = i / 1024, cell = i % 1024;
      const size_t x = tile % tilesX * 32 + cell % 32, y = tile / tilesX * 32 + cell / 32;
      terrain.heights[i] = height(rect[0] + ITerrain::XY_DIST * float(x),
                                  rect[3] - ITerrain::XY_DIST * float(y));
    }
  }
  return TrnTest::BloatedTerrainBuild(terrain);
}

// A failed load is recorded as a test failure, but null is still returned.
ITerrain::CTerrain* MapTestTerrainCreate(const float rect[4], uint32_t mapFlags,
                                         const std::function<float(float x, float y)>& height) {
  if (!height) return TerrainCreate(rect, mapFlags);
  const MapBytes payload = MapTestTerrainPayload(rect, height);
  MsProgress progress;
  MsProgressInit(&progress, nullptr, nullptr);
  ITerrain::CTerrain* terrain = TerrainCreateFromData(rect, mapFlags, unsigned(payload.size()),
                                                      payload.data(), nullptr, &progress);
  EXPECT_NE(terrain, nullptr);
  return terrain;
}

// The 2 x 2 chunks of 3072 units fill the 6144-unit square that MapTestMinimalImage declares.
MapBytes MapTestStrippedTerrain() {
  TrnTest::StrippedTerrain terrain;
  terrain.heightStream = TrnTest::HeightStreamBuild(TrnTest::HeightRollingTerrain(2, 2, 7));
  return TrnTest::StrippedTerrainBuild(terrain);
}

// A prop takes 20 bytes plus 4 for each outline point, whose count is one byte. Tag 4 is written
// even without keys, while texturePairs has no effect unless textures is set.
MapBytes MapTestStrippedProps::Build() const {
  MapTestWriter w;
  w.U32(0x39583392).U8(version).U8(0).U16(uint32_t(props.size()));
  for (const MapTestStrippedProp& p : props) {
    w.U16(p.name).F32(p.x).F32(p.y).F32(p.z).U8(p.a).U8(p.b).U8(p.c).U8(p.scale).U8(p.flags);
    w.U8(uint32_t(p.outline.size()));
    for (auto [dx, dy] : p.outline) w.U16(uint16_t(dx)).U16(uint16_t(dy));
  }
  w.U8(4).U16(uint32_t(keys.size()));
  for (auto [key, index] : keys) w.U16(key).U16(index);
  if (textures) {
    w.U8(6).U8(0).U16(uint32_t(texturePairs.size()));
    for (auto [index, name] : texturePairs) w.U16(index).U16(name);
  }
  w.U8(255);
  return w.Get();
}

// Gives an empty list for a handle without a model, a submodel index out of range or a failed
// stage query.
std::vector<GrStageDef> MapTestSubmodelStages(HandleRec* model, uint32_t submodel) {
  CGrModel* m = GrModelFromHandle(model);
  if (!m || submodel >= m->m_submodel.Count()) return {};
  GrMaterialRenderInfo info{};
  GrMaterialGetRenderInfo(m->m_submodel[submodel].material, &info);
  // Only pass 0 gets room, the size of stages; the other entries start at 0. counts[0] is read
  // back below as the number of stages to return.
  uint32_t counts[SHADER_MAX_PASSES] = {SHADER_MAX_STAGES};
  GrStageDef stages[SHADER_MAX_STAGES] = {};
  uint32_t flags = 0, last = 0;
  if (!IGrMaterialGetPassStages(info.shaderId, 0, counts, stages, &flags, &last)) return {};
  return std::vector<GrStageDef>(stages, stages + counts[0]);
}

void MapTestAddGroundCover(Zones* zones, const char16_t* name, float size, uint32_t count,
                           const Vec2* polygon) {
  using namespace IZones;
  // The definition arrays hold one element per definition, so with a single definition the address
  // of each local serves as an array.
  const uint32_t fadeClass = 0, variations = 1, flags = 0;
  const float spacing = 0, density = 1, scale = 0, weight = 1;
  const uint8_t pattern = 4;
  const wchar* names[1] = {name};
  const ZoneDefArrays arrays = {&fadeClass, &size,       &spacing, &density, &scale,
                                &pattern,   &variations, &weight,  names,     &flags};
  ZoneDefCreate(&zones->defs, 1, nullptr, 1, arrays);
  Zone* zone = ZoneListAddZone(&zones->list, &zones->defs, 1, count, polygon, 17, 0,
                               ZONE_COVERAGE_BUILD, nullptr);
  ZoneListInsert(&zones->list, zone);
  const ZoneSizeClass sizeClass = {16, 16};
  // Uses the same names array as the definition, so the layer and its texture agree on the sprite.
  // The atlas is built last, when the zone, name and size are in place.
  ZoneTextureNamesSet(&zones->models, 1, names, &sizeClass);
  ZoneAtlasBuild(zones);
}
