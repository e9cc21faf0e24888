// Test support of the texture compositor (tests only): a recording opener of
// tile files, and a 2 x 2-chunk terrain with two synthetic tiles whose chunks
// and texture tasks the phase tests drive by hand.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"
#include "engine/map/terrain/testlib/trntestlib.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnshadowcodec.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trnterrain.h"
#include "engine/map/terrain/trntexmgr.h"
#include "testing/testdir.h"

namespace TrnTest {

// The opener the tile list uses in tests: records every call and opens the
// file placed for the name (none: the open fails).
struct TileOpenRecord {
  std::u16string name;
  unsigned flags;
};
inline std::vector<TileOpenRecord>& TileOpens() {
  static std::vector<TileOpenRecord> opens;
  return opens;
}
inline std::map<std::u16string, std::string>& TileFiles() {
  static std::map<std::u16string, std::string> files;
  return files;
}
inline HFile RecordingTileOpen(const wchar* name, unsigned flags) {
  TileOpens().push_back({name, flags});
  const auto it = TileFiles().find(name);
  if (it == TileFiles().end()) return nullptr;
  return FileOpen(TestWidePath(it->second).c_str(), flags, nullptr);
}
// Two ATTX tile files (seeds 1 and 2) in a test folder.
inline std::vector<std::string> WriteTileFiles() {
  const std::string dir = TestMakeDir("tilefiles");
  std::vector<std::string> paths;
  for (uint32_t seed : {1u, 2u}) {
    const std::vector<uint8_t> file = TileAttxFile(seed);
    const std::string path = dir + "/tile" + std::to_string(seed) + ".attx";
    TestWriteFile(path, std::string(file.begin(), file.end()));
    paths.push_back(path);
  }
  return paths;
}

// A terrain of 2 x 2 chunks with tiles "a" (drawing order 0) and "b" (1).
class TrnTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TileOpens().clear();
    TileFiles().clear();
    m_previous = ITerrain::TexMgrSetTileOpen(RecordingTileOpen);
    const std::vector<std::string> paths = WriteTileFiles();
    TileFiles()[u"a"] = paths[0];
    TileFiles()[u"b"] = paths[1];
    const float rect[4] = {0.0f, 0.0f, 64 * 96.0f, 64 * 96.0f};
    m_terrain = TerrainCreate(rect, 0);
    const uint8_t orders[2] = {0, 1};
    ITerrain::TerrainMapSetTileBytes(&m_terrain->mapMgr, 2, orders);
    const wchar* names[2] = {u"a", u"b"};
    ITerrain::TexMgrSetTiles(m_terrain, 2, names);
  }
  void TearDown() override {
    TerrainDestroy(m_terrain);
    ITerrain::TexMgrSetTileOpen(m_previous);
  }
  ITerrain::CTexMgr& Tex() { return m_terrain->texMgr; }
  // Chunk (x, y) being textured at `level`.
  ITerrain::CChunk* Chunk(uint32_t x, uint32_t y, int32_t level, bool detail = false) {
    ITerrain::CChunk* chunk = m_terrain->chunkMgr.Get(x, y);
    if (!chunk) {
      chunk = ITerrain::ChunkMgrAcquire(&m_terrain->chunkMgr, x, y);
      const uint32_t coord[2] = {x, y};
      ITerrain::ChunkSetCoord(chunk, coord, m_terrain->mapRect);
    }
    chunk->texLevelBuilt = level;
    if (detail)
      chunk->flags |= ITerrain::CHUNK_FLAG_DETAIL;
    else
      chunk->flags &= ~ITerrain::CHUNK_FLAG_DETAIL;
    return chunk;
  }
  // Gives chunk (x, y) a coded shadow image of its own (SHADOW_SIDE rows of
  // SHADOW_STRIDE bytes).
  void SetShadow(uint32_t x, uint32_t y, const uint8_t* image) {
    ITerrain::CShadowStore& store = m_terrain->mapMgr.shadows;
    std::vector<uint8_t> coded(64 * 1024);
    size_t count = 0;
    ASSERT_TRUE(ShadowRowsEncode(image, SHADOW_SIDE, SHADOW_STRIDE, SHADOW_SIDE, coded.size(),
                                 coded.data(), &count));
    const uint32_t offset = store.data.Count();
    for (size_t i = 0; i < count; ++i) store.data.Add(coded[i]);
    store.records[y * store.chunkDims[0] + x] = {uint32_t(count), offset};
  }

  ITerrain::CTerrain* m_terrain = nullptr;
  ITerrain::TexTileOpenFn m_previous = nullptr;
};

}  // namespace TrnTest
