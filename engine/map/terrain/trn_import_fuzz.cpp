// Fuzz target: TerrainImport over arbitrary bytes. The first byte chooses the
// rectangle (1..4 x 1..4 chunks) and the name list (none, an empty one, two
// tile names, a shiny and two tile names with map flag 0x08); its top bit adds
// map flag 0x1 (the floor). A terrain that imports then answers the altitude,
// segment, ray, line, normal, light and sample queries at fixed points inside,
// on the edges of and outside the map, and points that are not numbers, and
// textures chunk (0, 0) at levels 0 and 3 through the update: whatever its tile
// grid, variation map and shadow data.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "base/rtl/math.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnimport.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/map/terrain/trnwindow.h"

namespace {

void RunQueued(ITerrain::CTerrain* terrain) {
  for (int guard = 0; guard < 200 && terrain->taskMgr.m_taskCount; ++guard)
    ITerrain::UpdateMgrRun(terrain, 5000);
}

// Builds chunk (0, 0), then textures it at levels 0 and 3.
void TextureChunk(ITerrain::CTerrain* terrain) {
  ITerrain::UpdateMgrQueueLoad(terrain, {0, 0, 1, 1}, 0);
  RunQueued(terrain);
  for (int32_t level : {0, 3}) {
    ITerrain::CChunk* chunk = terrain->chunkMgr.Get(0, 0);
    if (!chunk || !chunk->FlagTest(ITerrain::CHUNK_FLAG_BUILT)) return;
    chunk->texLevel = level;
    ITerrain::UpdateMgrQueueRefresh(terrain, {0, 0, 1, 1}, ITerrain::TERRAIN_LOAD_HEIGHTS);
    RunQueued(terrain);
  }
}

}  // namespace

namespace {

void RunQueries(const ITerrain::CTerrain* terrain) {
  const float* r = terrain->mapRect;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float mx = (r[0] + r[2]) / 2, my = (r[1] + r[3]) / 2;
  const Vec2 points[] = {
      {mx, my},          {r[0], r[1]},     {r[2], r[3]},          {r[0], r[3]},
      {r[2], r[1]},      {r[2] - 0.001f, r[1]}, {r[0] - 40, my},   {r[0] - 50, my},
      {r[2] + 47, r[1] - 47}, {1e9f, -1e9f}, {nan, my},           {mx, inf},
  };
  for (const Vec2& p : points) {
    for (float radius : {0.0f, 1.0f, 200.0f}) {
      float altitude;
      Vec3 normal;
      TerrainQueryAltitude(terrain, MathCircle{p.x, p.y, radius}, &altitude, &normal);
    }
    Vec3 normal;
    TerrainQueryNormalPoint(terrain, p, &normal);
    TerrainQueryNormalArea(terrain, MathCircle{p.x, p.y, 300}, &normal);
    TerrainIsPointUnlit(terrain, p);
    uint32_t x, y;
    TerrainGetSampleAt(terrain, p, &x, &y);
    float fraction;
    TerrainQuerySegment(terrain, Vec3{p.x, p.y, -3e6f}, Vec3{p.x, p.y, 3e6f}, &fraction);
    TerrainQuerySegment(terrain, Vec3{p.x, p.y, -10}, Vec3{mx, my, 10}, &fraction);
    float distance = 1e9f;
    TerrainQueryRay(terrain, Vec3{p.x, p.y, -5000}, Vec3{0.3f, -0.2f, 1}, &distance);
    TArray<Vec3> line;
    TerrainQueryLineVertices(terrain, Vec3{p.x, p.y, 0}, Vec3{mx + 700, my - 300, 0}, &line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const float rect[4] = {0.0f, 0.0f, 3072.0f * float(1 + (choice & 3)),
                         3072.0f * float(1 + ((choice >> 2) & 3))};
  static const wchar kEmpty[] = {0};
  static const wchar kTwo[] = {u'a', 0, u'b', 0, 0};
  static const wchar kThree[] = {u's', 0, u'a', 0, u'b', 0, 0};
  const wchar* names[4] = {nullptr, kEmpty, kTwo, kThree};
  const unsigned pick = (choice >> 4) & 3;
  MsProgress progress;
  MsProgressInit(&progress, nullptr, nullptr);
  ITerrain::CTerrain* terrain =
      TerrainImport(rect, (pick == 3 ? 0x08u : 0u) | (choice & 0x80 ? 0x1u : 0u), unsigned(size - 1),
                    data + 1, names[pick], &progress, (choice & 0x40) == 0);
  if (terrain) {
    RunQueries(terrain);
    TextureChunk(terrain);
    TerrainDestroy(terrain);
  }
  return 0;
}
