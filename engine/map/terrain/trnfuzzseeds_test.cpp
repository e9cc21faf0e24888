// Seeds of the terrain's fuzz targets, written by hand:
// terrain_test --gtest_also_run_disabled_tests --gtest_filter=TrnFuzzSeeds.*
// with KRZ_SEED_DIR naming the folder that holds height/, shadow/, tile/,
// import/ and bloat/.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/gr/img/imgfmt.h"
#include "base/rtl/array.h"
#include "engine/map/terrain/testlib/trntestlib.h"
#include "engine/map/terrain/testlib/trntestlib_terrain.h"
#include "engine/map/terrain/trnshadowcodec.h"
#include "engine/map/terrain/trntiletex.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Write(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

Bytes Prefixed(std::initializer_list<uint8_t> head, const Bytes& body) {
  Bytes bytes(head);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

TEST(TrnFuzzSeeds, DISABLED_Write) {
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  const std::string root(dir);

  // trn_height_fuzz: chunks per axis (byte % 8 + 1), then the stream.
  std::mt19937 random(17);
  std::vector<TrnTest::HeightChunk> one(1);
  TrnTest::HeightChunkSetRandomCode(&one[0], &random, 30);
  TrnTest::HeightChunkRandomBlocks(&one[0], &random);
  Write(root + "/height/random_1x1", Prefixed({0, 0}, TrnTest::HeightStreamBuild(one)));
  Write(root + "/height/rolling_2x1", Prefixed({1, 0}, TrnTest::HeightStreamBuild(TrnTest::HeightRollingTerrain(2, 1, 3))));
  std::vector<TrnTest::HeightChunk> flat(1);
  TrnTest::HeightChunkSetChainCode(&flat[0], {1023, 0, 1022});
  flat[0].escBits = 16;
  Write(root + "/height/flat_1x1", Prefixed({0, 0}, TrnTest::HeightStreamBuild(flat)));

  // trn_shadow_fuzz: coded 272 x 272 images.
  Bytes blank;
  for (unsigned r = 0; r < SHADOW_SIDE; ++r) blank.insert(blank.end(), {255, 18});
  Write(root + "/shadow/blank", blank);
  Bytes image(SHADOW_SIDE * SHADOW_STRIDE);
  for (uint8_t& b : image) b = random() % 4 ? 0 : uint8_t(random());
  Bytes coded(SHADOW_SIDE * (SHADOW_SIDE + 1));
  size_t count = 0;
  ASSERT_TRUE(ShadowRowsEncode(image.data(), SHADOW_SIDE, SHADOW_STRIDE, SHADOW_SIDE, coded.size(),
                               coded.data(), &count));
  coded.resize(count);
  Write(root + "/shadow/noisy", coded);

  // trn_tile_fuzz: mode 0 and a downloaded file; mode 1 and the tail of a
  // bloated file (chunk file and trailer) that follows the target's own image.
  const Bytes file = TrnTest::TileAttxFile(1);
  Write(root + "/tile/download", Prefixed({0}, file));
  Write(root + "/tile/small", Prefixed({0}, TrnTest::TileAttxFile(2, 1, GR_FORMAT_DXT3, 64)));
  TArray<uint8_t> bloated;
  ASSERT_TRUE(TileTextureBloat(file.data(), unsigned(file.size()), &bloated));
  const uint32_t offset = LoadU32(bloated.Data() + bloated.Count() - 12);
  Write(root + "/tile/tail", Prefixed({1}, Bytes(bloated.begin() + offset, bloated.end())));
}

// trn_import_fuzz (first byte: rectangle 2 x 2 chunks = 0x05, names) and
// trn_bloat_fuzz: payloads of 2 x 2 chunks.
TEST(TrnFuzzSeeds, DISABLED_WritePayloads) {
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  const std::string root(dir);
  TrnTest::BloatedTerrain bloated;
  Write(root + "/import/plain", Prefixed({0x05}, TrnTest::BloatedTerrainBuild(bloated)));
  bloated.shiny = TrnTest::ShinyValues();
  bloated.tileBytes = {1, 2};
  bloated.tileValues = {3, 4};
  bloated.tiles.assign(64 * 64, 1);
  Write(root + "/import/shiny_names", Prefixed({0x35}, TrnTest::BloatedTerrainBuild(bloated)));
  TrnTest::StrippedTerrain stripped;
  stripped.heightStream = TrnTest::HeightStreamBuild(TrnTest::HeightRollingTerrain(2, 2, 5));
  Write(root + "/bloat/rolling", TrnTest::StrippedTerrainBuild(stripped));
  stripped.shiny = TrnTest::ShinyValues();
  stripped.tileBytes = {1, 3, 2};
  stripped.tileBytesWidth = 2;
  Write(root + "/bloat/shiny_lists", TrnTest::StrippedTerrainBuild(stripped));
}

}  // namespace
