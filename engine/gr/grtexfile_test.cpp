// 2-D textures from files: the cache by name and key, the decode errors with
// their placeholder, and the blocking poll. Files are written by a small codec
// of the test's own into the test's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grimagecodec.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexfilecache.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/testlib/grtestcodec.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

bool NeverReady(HFile) { return false; }

class GrTextureFile : public testing::Test {
 protected:
  void SetUp() override {
    GrImageSetCodecs(&GrTestCodecs());
    g_grTestCodecDecodes = 0;
    m_dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    GrTextureFileSetReadyProbe(nullptr);
    GrImageSetCodecs(nullptr);
  }
  std::u16string Write(const std::string& name, const std::string& bytes) {
    TestWriteFile(m_dir + "/" + name, bytes);
    return TestWidePath(m_dir + "/" + name);
  }
  static CIGrTexture2dData* DataOf(HGrTexture texture) {
    return static_cast<CIGrTexture2dData*>(GrTextureRefFromHandle(texture)->Data());
  }
  std::string m_dir;
};

TEST_F(GrTextureFile, OneNameAndKeySharesOneDataReadOnce) {
  const std::u16string path = Write("a.tst", GrTestImageFile(8, 8, 0xFF102030u));
  HGrTexture a = GrTextureCreateFromFile(path.c_str(), 0);
  HGrTexture b = GrTextureCreateFromFile(path.c_str(), 0);
  HGrTexture single = GrTextureCreateFromFile(path.c_str(), 0x20);
  EXPECT_EQ(DataOf(a), DataOf(b));
  EXPECT_EQ(GrTextureRefFromHandle(a), GrTextureRefFromHandle(b));
  EXPECT_NE(DataOf(a), DataOf(single));
  // The blocking poll finishes the load.
  GrTextureRefPrepare(GrTextureRefFromHandle(a));
  GrTextureRefPrepare(GrTextureRefFromHandle(single));
  EXPECT_EQ(g_grTestCodecDecodes, 2);
  EXPECT_TRUE(DataOf(a)->IsReady());
  EXPECT_EQ(DataOf(a)->m_levels, 4u);
  EXPECT_EQ(DataOf(single)->m_levels, 1u);
  std::vector<uint32_t> out(64, 0);
  DdiTextureBlt(GrTextureRefGetId(GrTextureRefFromHandle(b)), out.data(), GR_FORMAT_ARGB8888,
                32, 0);
  EXPECT_EQ(out[63], 0xFF102030u);
  HandleClose(a);
  HandleClose(b);
  HandleClose(single);
  // The last owner's end takes the entry: the next creation reads again.
  HGrTexture again = GrTextureCreateFromFile(path.c_str(), 0);
  GrTextureRefPrepare(GrTextureRefFromHandle(again));
  EXPECT_EQ(g_grTestCodecDecodes, 3);
  HandleClose(again);
}

TEST_F(GrTextureFile, BadFilesLogAndShowThePlaceholder) {
  const struct {
    std::string bytes;
    std::u16string message;
  } cases[] = {
      {GrTestImageFile(2, 8, 0xFFFFFFFFu), u"dimensions too small"},
      {GrTestImageFile(12, 4, 0xFFFFFFFFu), u"dimensions not a power of two"},
      {"GIF89a", u"format unrecognized"},
  };
  int n = 0;
  for (const auto& c : cases) {
    TestLogCapture log;
    const std::u16string path = Write("bad" + std::to_string(n++), c.bytes);
    HGrTexture texture = GrTextureCreateFromFile(path.c_str(), 0);
    GrTextureRefPrepare(GrTextureRefFromHandle(texture));
    EXPECT_TRUE(log.Contains(c.message)) << n;
    CIGrTexture2dData* data = DataOf(texture);
    EXPECT_TRUE(data->IsReady());
    EXPECT_FALSE(data->m_hasData);
    // Slot 31 converts the placeholder: transparent.
    uint32_t out[16];
    DdiTextureBlt(GrTextureRefGetId(GrTextureRefFromHandle(texture)), out, GR_FORMAT_ARGB8888, 16,
                  0);
    EXPECT_EQ(out[0] >> 24, 0u);
    HandleClose(texture);
  }
  TestLogCapture log;
  const std::u16string missing = TestWidePath(m_dir + "/missing.tst");
  HGrTexture texture = GrTextureCreateFromFile(missing.c_str(), 0);
  EXPECT_TRUE(log.Contains(u"file not found"));
  EXPECT_TRUE(DataOf(texture)->IsReady());
  EXPECT_EQ(GrTextureFilePendingCount(), 0u);
  HandleClose(texture);
}

TEST_F(GrTextureFile, AMissingArchiveFileStaysPendingAndABlockingWaitReturns) {
  unsigned error = 99;
  HArchive archive = FileArchiveOpen(TestWidePath(m_dir + "/test.arc").c_str(),
                                     FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
  ASSERT_TRUE(archive);
  FileArchiveSetDefault(archive);
  wchar name[FILE_ID_MAX_PATH];
  FileIdToPath(0x1234, name);
  HGrTexture texture = GrTextureCreateFromFile(name, 0);
  EXPECT_EQ(GrTextureFilePendingCount(), 1u);
  // Waiting for it ends after one poll instead of looping on the open.
  GrTextureRefPrepare(GrTextureRefFromHandle(texture));
  EXPECT_FALSE(DataOf(texture)->IsReady());
  for (int frame = 0; frame < 25; ++frame) GrTextureFileFrameStep();
  EXPECT_EQ(GrTextureFilePendingCount(), 1u);
  uint32_t dims[2], levels, flags;
  IGrTextureGetInfo(GrTextureRefGetId(GrTextureRefFromHandle(texture)), dims, &levels, &flags);
  EXPECT_EQ(dims[0], 4u);
  HandleClose(texture);
  EXPECT_EQ(GrTextureFilePendingCount(), 0u);
  HandleClose(archive);
}

// An open file counts as read only when the test says so: the first polls
// open the files, the test waits until the engine has read them all, and the
// frame steps then decode at most about 64 KB each.
TEST_F(GrTextureFile, AStepDecodesAbout64KbAndRetriesAfterTenFrames) {
  GrTextureFileSetReadyProbe(NeverReady);
  std::string bytes = GrTestImageFile(8, 8, 0xFF000000u);
  bytes.resize(30 * 1024, '\0');
  std::vector<HGrTexture> textures;
  for (int i = 0; i < 5; ++i) {
    const std::u16string path = Write("f" + std::to_string(i), bytes);
    textures.push_back(GrTextureCreateFromFile(path.c_str(), 0));
  }
  EXPECT_EQ(GrTextureFilePendingCount(), 5u);
  for (HGrTexture t : textures) {
    ASSERT_TRUE(DataOf(t)->m_file && DataOf(t)->m_file->m_file);
    HFile file = DataOf(t)->m_file->m_file;
    ASSERT_TRUE(TestWaitUntil([file] { return FileIsReady(file); }));
  }
  GrTextureFileSetReadyProbe(nullptr);
  // Nothing is looked at again before ten frames have passed.
  for (int frame = 0; frame < 9; ++frame) GrTextureFileFrameStep();
  EXPECT_EQ(g_grTestCodecDecodes, 0);
  GrTextureFileFrameStep();
  EXPECT_EQ(g_grTestCodecDecodes, 3);  // 90 KB: the step ends after the third
  GrTextureFileFrameStep();
  EXPECT_EQ(g_grTestCodecDecodes, 5);
  EXPECT_EQ(GrTextureFilePendingCount(), 0u);
  for (HGrTexture t : textures) {
    EXPECT_TRUE(DataOf(t)->IsReady());
    HandleClose(t);
  }
}

TEST_F(GrTextureFile, AMissingArchiveFileIsOpenedAgainAfterTenFrames) {
  GrTextureFileSetReadyProbe(NeverReady);
  unsigned error = 99;
  HArchive archive = FileArchiveOpen(TestWidePath(m_dir + "/test.arc").c_str(),
                                     FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
  ASSERT_TRUE(archive);
  FileArchiveSetDefault(archive);
  wchar name[FILE_ID_MAX_PATH];
  FileIdToPath(0x4321, name);
  HGrTexture texture = GrTextureCreateFromFile(name, 0);
  CGrTextureFileEntry* entry = DataOf(texture)->m_file;
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->m_file);
  // The file arrives; the entry tries again only ten frames after its first
  // attempt.
  const std::string bytes = GrTestImageFile(8, 8, 0xFF445566u);
  HFile out = FileOpenArchiveId(archive, 0x4321, 0, FILE_OPEN_WRITE, &error);
  ASSERT_TRUE(out);
  FileWrite(out, bytes.data(), unsigned(bytes.size()));
  HandleClose(out);
  for (int frame = 0; frame < 9; ++frame) GrTextureFileFrameStep();
  EXPECT_FALSE(entry->m_file);
  GrTextureFileFrameStep();
  EXPECT_TRUE(entry->m_file);
  // A blocking wait now reads it.
  GrTextureFileSetReadyProbe(nullptr);
  GrTextureRefPrepare(GrTextureRefFromHandle(texture));
  EXPECT_EQ(g_grTestCodecDecodes, 1);
  EXPECT_TRUE(DataOf(texture)->m_hasData);
  HandleClose(texture);
  HandleClose(archive);
}

// A texture handed to the device drops its pixels (slot 30) and reads its
// file again when the driver or a caller needs them.
TEST_F(GrTextureFile, PixelsHandedToTheDeviceAreReadAgainFromTheFile) {
  const std::u16string path = Write("d.tst", GrTestImageFile(8, 8, 0x80102030u));
  HGrTexture texture = GrTextureCreateFromFile(path.c_str(), DDI_TEXTURE_TRANSFER_DEVICE);
  GrTextureRefPrepare(GrTextureRefFromHandle(texture));
  ASSERT_EQ(g_grTestCodecDecodes, 1);
  const uint32_t id = GrTextureRefGetId(GrTextureRefFromHandle(texture));
  IGrTextureReleaseBits(id);
  EXPECT_FALSE(DataOf(texture)->m_bits);
  // The description stays the file's, and slot 31 reads the file again.
  uint32_t dims[2], levels, flags;
  IGrTextureGetInfo(id, dims, &levels, &flags);
  EXPECT_EQ(dims[0], 8u);
  EXPECT_EQ(levels, 4u);
  std::vector<uint32_t> out(64, 0);
  DdiTextureBlt(id, out.data(), GR_FORMAT_ARGB8888, 32, 0);
  EXPECT_EQ(g_grTestCodecDecodes, 2);
  EXPECT_EQ(out[63], 0x80102030u);
  // Dropped again, sampling reads it once more.
  IGrTextureReleaseBits(id);
  EXPECT_EQ(GrTextureSampleAlpha(texture, {0.5f, 0.5f}, 0), 0x80u);
  EXPECT_EQ(g_grTestCodecDecodes, 3);

  // Created again as a blit source: read again at once, and kept from then on.
  IGrTextureReleaseBits(id);
  HGrTexture source = GrTextureCreateFromFile(path.c_str(), GR_TEXTURE_BLIT_SOURCE);
  EXPECT_EQ(DataOf(source), DataOf(texture));
  EXPECT_EQ(g_grTestCodecDecodes, 4);
  EXPECT_TRUE(DataOf(source)->m_bits);
  EXPECT_FALSE(DataOf(source)->GetFlags() & DDI_TEXTURE_TRANSFER_DEVICE);
  IGrTextureReleaseBits(id);
  EXPECT_TRUE(DataOf(source)->m_bits);
  HandleClose(source);
  HandleClose(texture);
}

// The file changed under the device's copy: its pixels no longer fit the
// description the driver built its texture from, so they are not used (the
// driver's buffer is sized for the old ones) and the placeholder shows.
TEST_F(GrTextureFile, AFileThatChangedSizeIsNotReadIntoTheOldDescription) {
  const std::u16string path = Write("c.tst", GrTestImageFile(8, 8, 0xFF102030u));
  HGrTexture texture = GrTextureCreateFromFile(path.c_str(), DDI_TEXTURE_TRANSFER_DEVICE);
  GrTextureRefPrepare(GrTextureRefFromHandle(texture));
  const uint32_t id = GrTextureRefGetId(GrTextureRefFromHandle(texture));
  IGrTextureReleaseBits(id);
  Write("c.tst", GrTestImageFile(16, 16, 0xFF102030u));
  std::vector<uint32_t> out(64, 0xDEADBEEFu);
  DdiTextureBlt(id, out.data(), GR_FORMAT_ARGB8888, 32, 0);
  EXPECT_EQ(g_grTestCodecDecodes, 2);
  EXPECT_FALSE(DataOf(texture)->m_hasData);
  EXPECT_EQ(out[0] >> 24, 0u);               // the transparent placeholder
  EXPECT_EQ(out[4 * 8 + 4], 0xDEADBEEFu);    // nothing past its 4 x 4
  HandleClose(texture);
}

}  // namespace
