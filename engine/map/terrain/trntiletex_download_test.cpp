// A tile texture file through the content download's expansion, with the
// real expanders: the stored file is the bloated one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/map/terrain/testlib/trntestlib.h"
#include "engine/map/terrain/trntiletex.h"
#include "krz/download/dnbloat.h"
#include "testing/logcapture.h"

namespace {

TEST(TrnTileTextureDownload, DownloadBloatFileStoresTheBloatedFile) {
  // A file with all its levels: the expansion regenerates them.
  const std::vector<uint8_t> file = TrnTest::TileAttxFile(9, HTILE_LEVELS);
  TestLogCapture log;
  TArray<uint8_t> out;
  unsigned corrupt = 99;
  DownloadBloatFile(0x5678, unsigned(file.size()), file.data(), &corrupt, &out, nullptr);
  EXPECT_EQ(corrupt, 0u);
  ASSERT_GT(out.Count(), 12u);
  const uint8_t* end = out.Data() + out.Count();
  EXPECT_EQ(LoadU32(end - 8), 0u);
  EXPECT_EQ(LoadU32(end - 4), TILE_TRAILER_SIGNATURE);
  EXPECT_EQ(memcmp(out.Data(), "ATTX", 4), 0);
  // The output begins with a freshly encoded image whose levels differ from
  // the downloaded ones: the download logs the mismatch.
  EXPECT_TRUE(log.Contains(u"Bloating mismatch 0x5678 type 6"));
  ITerrain::CTileTexture record;
  TArray<uint8_t> expanded;
  EXPECT_TRUE(TileTextureLoadBytes(&record, out.Data(), out.Count(), &expanded));
  EXPECT_EQ(expanded.Count(), 0u);
}

}  // namespace
