// Fuzz target: TerrainImport over arbitrary bytes. The first byte chooses the
// rectangle (1..4 x 1..4 chunks) and the name list (none, an empty one, two
// tile names, a shiny and two tile names with map flag 0x08). A terrain that
// imports then textures chunk (0, 0) at levels 0 and 3 through the update:
// whatever its tile grid, variation map and shadow data.
#include <cstddef>
#include <cstdint>

#include "engine/map/services/msprogress.h"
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
      TerrainImport(rect, pick == 3 ? 0x08 : 0, unsigned(size - 1), data + 1, names[pick],
                    &progress, (choice & 0x40) == 0);
  if (terrain) {
    TextureChunk(terrain);
    TerrainDestroy(terrain);
  }
  return 0;
}
