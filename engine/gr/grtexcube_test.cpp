// Cube textures: hand-made DDS cube maps through the image library's DDS
// reader, the cube cache, the placeholder for bad files and slot 33.
#include "engine/gr/grtexcube.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grimagecodec.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/testlib/grtestcodec.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Six solid DXT1 colours (RGB 565 colour 0, all indices 0) and their ARGB.
const uint16_t kFace565[6] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xF81F, 0x07FF};
// Each 565 channel here is either zero or full, so widening to 8 bits is exact (0xF81F gives
// 0xFFFF00FF) and the tests can compare for equality without a tolerance.
const uint32_t kFaceArgb[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                               0xFFFFFFFFu, 0xFFFF00FFu, 0xFF00FFFFu};

// A DDS cube (or with cube false a 2-D image) of the six face colours.
std::string Dds(uint32_t w, uint32_t h, bool cube = true) {
  return GrTestDdsFile(w, h, cube, kFace565);
}

// Counts decoder runs, which is how the tests tell a cache hit from a second read of the file;
// SetUp resets it for each test.
int s_cubeDecodes = 0;
// Stands in for the table's cube decoder with the same signature, counts the call and passes it
// on, so the real DDS reader still produces the pixels.
bool CountingDecodeCube(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                        unsigned levels, void* const* const* faces) {
  ++s_cubeDecodes;
  return ImgDdsDecodeCube(bytes, byteCount, format, dims, levels, faces);
}

// Installs the counting decoder, gives each test its own folder and checks at the end that no cube
// data leaked.
class GrTextureCubeFile : public testing::Test {
 protected:
  void SetUp() override {
    // Starts from the current table so that the other codecs keep working and just the cube entry
    // is replaced. The table is passed by address, so it is a member and lives until TearDown has
    // reset it.
    m_codecs = GrImageGetCodecs();
    m_codecs.decodeCube = CountingDecodeCube;
    GrImageSetCodecs(&m_codecs);
    s_cubeDecodes = 0;
    // A baseline rather than zero, so cubes that live outside the test do not matter; a test that
    // forgets a HandleClose fails in TearDown.
    m_liveBefore = GrTextureCubeGetLiveCount();
    m_dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    GrImageSetCodecs(nullptr);
    EXPECT_EQ(GrTextureCubeGetLiveCount(), m_liveBefore);
  }
  std::u16string Write(const std::string& name, const std::string& bytes) {
    TestWriteFile(m_dir + "/" + name, bytes);
    return TestWidePath(m_dir + "/" + name);
  }
  // The cast is unchecked: pass cube handles only, since 2-D textures use the same handle type.
  static CIGrTextureCubeData* DataOf(HGrTextureCube texture) {
    return static_cast<CIGrTextureCubeData*>(GrTextureRefFromHandle(texture)->Data());
  }
  static uint32_t IdOf(HGrTextureCube texture) {
    return GrTextureRefGetId(GrTextureRefFromHandle(texture));
  }
  // Slot 34, which waits for a file being read.
  static void Info(HGrTextureCube texture, uint32_t* dims, uint32_t* levels) {
    uint32_t flags;
    IGrTextureGetInfo(IdOf(texture), dims, levels, &flags);
  }
  GrImageCodecs m_codecs{};
  uint32_t m_liveBefore = 0;
  std::string m_dir;
};

TEST_F(GrTextureCubeFile, ADdsCubeLoadsAndSlot33ConvertsItsFaces) {
  const std::u16string path = Write("sky.dds", Dds(4, 4));
  HGrTextureCube texture = GrTextureCubeCreateFromFile(path.c_str(), 0);
  EXPECT_EQ(GrTextureCubeGetLiveCount(), m_liveBefore + 1);
  EXPECT_EQ(IGrTextureGetType(IdOf(texture)), uint32_t(GR_TEXTURE_TYPE_CUBE));
  uint32_t dims[2], levels;
  // Has to come before the checks below: creation may return while the file is still being read,
  // and this call waits for it.
  Info(texture, dims, &levels);
  EXPECT_TRUE(DataOf(texture)->IsReady());
  EXPECT_TRUE(DataOf(texture)->m_hasData);
  EXPECT_EQ(dims[0], 4u);
  EXPECT_EQ(dims[1], 4u);
  EXPECT_EQ(levels, 3u);  // the missing levels generated
  uint32_t format, bits;
  ASSERT_TRUE(IGrTextureGetUploadFormat(IdOf(texture), 0, &format, &bits));
  EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT1));
  for (uint32_t face = 0; face < 6; ++face) {
    uint32_t out[16] = {};
    // A pitch of 16 is four ARGB pixels of 4 bytes. Elements 0 and 15 are opposite corners of the
    // 4 x 4 face.
    DdiTextureCubeBlt(IdOf(texture), face, out, GR_FORMAT_ARGB8888, 16, 0);
    EXPECT_EQ(out[0], kFaceArgb[face]) << face;
    EXPECT_EQ(out[15], kFaceArgb[face]) << face;
    uint32_t small[4] = {};
    // Level 1 is 2 x 2, hence four pixels and a pitch of 8; a solid face must keep its colour in
    // the smaller level.
    DdiTextureCubeBlt(IdOf(texture), face, small, GR_FORMAT_ARGB8888, 8, 1);
    EXPECT_EQ(small[0], kFaceArgb[face]) << face;
  }
  EXPECT_EQ(GrTextureCubeFilePendingCount(), 0u);
  HandleClose(texture);
}

TEST_F(GrTextureCubeFile, BadFilesLogAndShowThePlaceholder) {
  // Each file breaks one rule and passes the others: 2 x 2 is square and a power of two, 8 x 4 is
  // large enough with power-of-two sides, 12 x 12 is square. The level count is that of the 4 x 4
  // placeholder: 4, 2, 1 makes three, or one with GR_TEXTURE_SINGLE_LEVEL.
  const struct {
    std::string bytes;
    uint32_t flags;
    std::u16string message;
    uint32_t levels;
  } cases[] = {
      {Dds(2, 2), 0, u"dimensions too small", 3},
      {Dds(2, 2), GR_TEXTURE_SINGLE_LEVEL, u"dimensions too small", 1},
      {Dds(4, 4, false), 0, u"format unrecognized", 3},
      {Dds(8, 4), 0, u"faces not square", 3},
      {Dds(12, 12), 0, u"dimensions not a power of two", 3},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new capture for each case, so a message logged for an earlier file cannot satisfy this
    // one.
    TestLogCapture log;
    // n is raised here, so failure output counts from one: "bad0.dds" is reported as 1.
    const std::u16string path = Write("bad" + std::to_string(n++) + ".dds", c.bytes);
    HGrTextureCube texture = GrTextureCubeCreateFromFile(path.c_str(), c.flags);
    uint32_t dims[2], levels;
    Info(texture, dims, &levels);
    EXPECT_TRUE(log.Contains(u"Cube texture '")) << n;
    EXPECT_TRUE(log.Contains(c.message)) << n;
    CIGrTextureCubeData* data = DataOf(texture);
    EXPECT_TRUE(data->IsReady()) << n;
    EXPECT_FALSE(data->m_hasData) << n;
    EXPECT_EQ(dims[0], 4u) << n;
    EXPECT_EQ(levels, c.levels) << n;
    // Every face and level is transparent.
    for (uint32_t face = 0; face < 6; ++face)
      for (uint32_t level = 0; level < levels; ++level) {
        uint32_t out[16];
        // The fill has alpha 0xAB, so a blit that wrote nothing would fail the transparency check.
        memset(out, 0xAB, sizeof(out));
        DdiTextureCubeBlt(IdOf(texture), face, out, GR_FORMAT_ARGB8888, 16, level);
        EXPECT_EQ(out[0] >> 24, 0u) << n << " " << face << " " << level;
      }
    HandleClose(texture);
  }
  TestLogCapture log;
  const std::u16string missing = TestWidePath(m_dir + "/missing.dds");
  // A missing path on disk fails during creation: the message, the ready state and the empty
  // pending list are checked without any wait, unlike a missing archive id.
  HGrTextureCube texture = GrTextureCubeCreateFromFile(missing.c_str(), 0);
  EXPECT_TRUE(log.Contains(u"Cube texture '"));
  EXPECT_TRUE(log.Contains(u"file not found"));
  EXPECT_TRUE(DataOf(texture)->IsReady());
  EXPECT_EQ(GrTextureCubeFilePendingCount(), 0u);
  HandleClose(texture);
}

TEST_F(GrTextureCubeFile, OneNameAndKeySharesOneDataReadOnce) {
  const std::u16string path = Write("env.dds", Dds(4, 4));
  HGrTextureCube a = GrTextureCubeCreateFromFile(path.c_str(), 0);
  // The key depends on GR_TEXTURE_SINGLE_LEVEL alone, so this request finds the first entry, and
  // its blit flag is added to the data both handles share.
  HGrTextureCube b = GrTextureCubeCreateFromFile(path.c_str(), GR_TEXTURE_BLIT_SOURCE);
  HGrTextureCube single = GrTextureCubeCreateFromFile(path.c_str(), GR_TEXTURE_SINGLE_LEVEL);
  EXPECT_EQ(GrTextureRefFromHandle(a), GrTextureRefFromHandle(b));
  EXPECT_EQ(DataOf(a), DataOf(b));
  EXPECT_NE(DataOf(a), DataOf(single));
  EXPECT_TRUE(DataOf(a)->GetFlags() & GR_TEXTURE_BLIT_SOURCE);
  EXPECT_FALSE(DataOf(single)->GetFlags() & GR_TEXTURE_BLIT_SOURCE);
  uint32_t dims[2], levels;
  Info(a, dims, &levels);
  EXPECT_EQ(levels, 3u);
  Info(b, dims, &levels);
  Info(single, dims, &levels);
  EXPECT_EQ(levels, 1u);
  // One decode for each key; asking through b after a caused no further read.
  EXPECT_EQ(s_cubeDecodes, 2);
  HandleClose(a);
  HandleClose(b);
  HandleClose(single);
  // The end of the data takes the entry: a new creation reads again.
  HGrTextureCube again = GrTextureCubeCreateFromFile(path.c_str(), 0);
  // Waits for the load, so that the decode has happened before the counter is checked.
  Info(again, dims, &levels);
  EXPECT_EQ(s_cubeDecodes, 3);
  HandleClose(again);
}

TEST_F(GrTextureCubeFile, ALoadingCubeConvertsThePlaceholderAndAMissingIdStaysPending) {
  unsigned error = 99;
  HArchive archive = FileArchiveOpen(TestWidePath(m_dir + "/test.arc").c_str(),
                                     FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
  ASSERT_TRUE(archive);
  FileArchiveSetDefault(archive);
  wchar name[FILE_ID_MAX_PATH];
  // Nothing is ever written under this id, so the archive is valid but opening the file keeps
  // failing.
  FileIdToPath(0x4321, name);
  HGrTextureCube texture = GrTextureCubeCreateFromFile(name, 0);
  EXPECT_EQ(GrTextureCubeFilePendingCount(), 1u);
  EXPECT_FALSE(DataOf(texture)->IsReady());
  // The description does not wait on a file that cannot be opened.
  uint32_t dims[2], levels;
  Info(texture, dims, &levels);
  EXPECT_FALSE(DataOf(texture)->IsReady());
  EXPECT_EQ(dims[0], 4u);
  // One level is the description of a cube that has no pixels yet; the failed-load placeholder
  // would report three here.
  EXPECT_EQ(levels, 1u);
  uint32_t out[16];
  memset(out, 0xAB, sizeof(out));
  DdiTextureCubeBlt(IdOf(texture), 3, out, GR_FORMAT_ARGB8888, 16, 0);
  EXPECT_EQ(out[0] >> 24, 0u);
  // Enough steps for repeated attempts to open the file; none of them may give up and drop the
  // entry.
  for (int frame = 0; frame < 25; ++frame) GrTextureCubeFileFrameStep();
  EXPECT_EQ(GrTextureCubeFilePendingCount(), 1u);
  // Closing the last handle while the load is still pending must also take the entry off the
  // pending list.
  HandleClose(texture);
  EXPECT_EQ(GrTextureCubeFilePendingCount(), 0u);
  // Cleared before the archive is closed, so the default does not go on naming a closed handle in
  // later tests.
  FileArchiveSetDefault(nullptr);
  HandleClose(archive);
}

TEST(GrTextureCube, FromBitsTakesTheBlockAndGeneratesMips) {
  const uint32_t before = GrTextureCubeGetLiveCount();
  void** block = ImgMemAllocCube(GR_FORMAT_ARGB8888, {8, 8}, 1);
  for (unsigned face = 0; face < 6; ++face) {
    // The block begins with a table of six faces, each pointing to its level table, hence the cast
    // before indexing by face and level.
    auto* level0 = static_cast<uint32_t*>(reinterpret_cast<void***>(block)[face][0]);
    for (unsigned i = 0; i < 64; ++i) level0[i] = kFaceArgb[face];
  }
  // The block passes to the texture, which frees it even when it has to copy it, so the test must
  // not free it.
  HGrTextureCube texture = GrTextureCubeCreate(block, GR_FORMAT_ARGB8888, {8, 8}, 1,
                                               GR_TEXTURE_TRANSFER_OWNERSHIP);
  auto* data = static_cast<CIGrTextureCubeData*>(GrTextureRefFromHandle(texture)->Data());
  EXPECT_TRUE(data->IsReady());
  // One level was given; 8, 4, 2 and 1 make four.
  EXPECT_EQ(data->m_levels, 4u);
  const uint32_t id = GrTextureRefGetId(GrTextureRefFromHandle(texture));
  for (uint32_t face = 0; face < 6; ++face) {
    uint32_t out = 0;
    // Level 3 is 1 x 1, so a single pixel with a pitch of 4 is enough; a larger level would write
    // past out.
    DdiTextureCubeBlt(id, face, &out, GR_FORMAT_ARGB8888, 4, 3);
    EXPECT_EQ(out, kFaceArgb[face]) << face;
  }
  HandleClose(texture);
  EXPECT_EQ(GrTextureCubeGetLiveCount(), before);
}

TEST(GrTextureCubeDeathTest, BadArgumentsAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The size is valid, so the modification flag alone can trigger the assertion.
  EXPECT_ASSERTS(
      {
        void** block = ImgMemAllocCube(GR_FORMAT_ARGB8888, {4, 4}, 1);
        GrTextureCubeCreate(block, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_ENABLE_MODIFICATION);
      },
      "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
  // Both sides are powers of two and at least 4; just their inequality is wrong.
  EXPECT_ASSERTS(
      {
        void** block = ImgMemAllocCube(GR_FORMAT_ARGB8888, {4, 8}, 1);
        GrTextureCubeCreate(block, GR_FORMAT_ARGB8888, {4, 8}, 1, 0);
      },
      "CheckDimsError");
  // 2-D and cube textures share one driver id type, so the compiler cannot catch a flat texture
  // passed to the cube blit; the check has to happen at run time.
  EXPECT_ASSERTS(
      {
        void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
        HGrTexture flat = GrTextureCreate(image, GR_FORMAT_ARGB8888, {4, 4}, 1, 0);
        uint32_t out[16];
        DdiTextureCubeBlt(GrTextureRefGetId(GrTextureRefFromHandle(flat)), 0, out,
                          GR_FORMAT_ARGB8888, 16, 0);
      },
      "DDI_TEXTURE_CUBE");
}

}  // namespace
