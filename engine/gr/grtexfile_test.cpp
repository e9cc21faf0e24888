// 2-D textures from files: the cache by name and key, the decode errors with
// their placeholder, and the blocking poll. Files are written by a small codec
// of the test's own into the test's folder.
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
#include "engine/gr/img/imgmem.h"
#include "testing/testdir.h"

namespace {

int s_decodes = 0;

// "TST0", format, width, height, levels, then the levels (no palettes).
bool Decode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims, unsigned levels,
            void* const* levelBits, uint32_t*) {
  ++s_decodes;
  const uint8_t* p = static_cast<const uint8_t*>(bytes) + 20;
  const uint8_t* end = static_cast<const uint8_t*>(bytes) + byteCount;
  for (unsigned l = 0; l < levels; ++l) {
    const uint32_t size = ImgCalcFormatLevelSize(format, dims, l);
    if (size_t(end - p) < size) return false;
    memcpy(levelBits[l], p, size);
    p += size;
  }
  return true;
}
GrImageDecodeFn Sniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                      unsigned* levels) {
  if (byteCount < 20 || memcmp(bytes, "TST0", 4) != 0) return nullptr;
  uint32_t h[4];
  memcpy(h, static_cast<const uint8_t*>(bytes) + 4, 16);
  if (!h[1] || !h[2] || h[1] > 16384 || h[2] > 16384 || !h[3] || h[0] >= GR_FORMATS)
    return nullptr;
  *format = h[0];
  *dims = {h[1], h[2]};
  *levels = h[3];
  return Decode;
}
bool NoCube(const void*, size_t, uint32_t*, ImgDims*, unsigned*) { return false; }
bool NoCubeDecode(const void*, size_t, uint32_t, ImgDims, unsigned, void* const* const*) {
  return false;
}
GrImageWriteFn NoWriter(int) { return nullptr; }
int NoAtex(const void*, size_t, TArray<uint8_t>*, void**) { return 0; }
const GrImageCodecs s_codecs = {Sniff, NoCube, NoCubeDecode, NoWriter, NoAtex};

std::string ImageFile(uint32_t width, uint32_t height, uint32_t pixel) {
  std::string bytes = "TST0";
  const uint32_t h[4] = {GR_FORMAT_ARGB8888, width, height, 1};
  bytes.append(reinterpret_cast<const char*>(h), 16);
  for (uint32_t i = 0; i < width * height; ++i)
    bytes.append(reinterpret_cast<const char*>(&pixel), 4);
  return bytes;
}

class LogCapture {
 public:
  LogCapture() : m_queue(LogQueueCreate(0)) {}
  ~LogCapture() { LogQueueDestroy(m_queue); }
  bool Saw(const std::u16string& text) {
    int severity = 0;
    while (const wchar* message = LogQueueNext(m_queue, &severity)) m_seen.push_back(message);
    for (const std::u16string& s : m_seen)
      if (s.find(text) != std::u16string::npos) return true;
    return false;
  }

 private:
  LogQueue* m_queue;
  std::vector<std::u16string> m_seen;
};

class GrTextureFile : public testing::Test {
 protected:
  void SetUp() override {
    GrImageSetCodecs(&s_codecs);
    s_decodes = 0;
    m_dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { GrImageSetCodecs(nullptr); }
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
  const std::u16string path = Write("a.tst", ImageFile(8, 8, 0xFF102030u));
  HGrTexture a = GrTextureCreateFromFile(path.c_str(), 0);
  HGrTexture b = GrTextureCreateFromFile(path.c_str(), 0);
  HGrTexture single = GrTextureCreateFromFile(path.c_str(), 0x20);
  EXPECT_EQ(DataOf(a), DataOf(b));
  EXPECT_EQ(GrTextureRefFromHandle(a), GrTextureRefFromHandle(b));
  EXPECT_NE(DataOf(a), DataOf(single));
  // The blocking poll finishes the load.
  GrTextureRefPrepare(GrTextureRefFromHandle(a));
  GrTextureRefPrepare(GrTextureRefFromHandle(single));
  EXPECT_EQ(s_decodes, 2);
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
  EXPECT_EQ(s_decodes, 3);
  HandleClose(again);
}

TEST_F(GrTextureFile, BadFilesLogAndShowThePlaceholder) {
  const struct {
    std::string bytes;
    std::u16string message;
  } cases[] = {
      {ImageFile(2, 8, 0xFFFFFFFFu), u"dimensions too small"},
      {ImageFile(12, 4, 0xFFFFFFFFu), u"dimensions not a power of two"},
      {"GIF89a", u"format unrecognized"},
  };
  int n = 0;
  for (const auto& c : cases) {
    LogCapture log;
    const std::u16string path = Write("bad" + std::to_string(n++), c.bytes);
    HGrTexture texture = GrTextureCreateFromFile(path.c_str(), 0);
    GrTextureRefPrepare(GrTextureRefFromHandle(texture));
    EXPECT_TRUE(log.Saw(c.message)) << n;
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
  LogCapture log;
  const std::u16string missing = TestWidePath(m_dir + "/missing.tst");
  HGrTexture texture = GrTextureCreateFromFile(missing.c_str(), 0);
  EXPECT_TRUE(log.Saw(u"file not found"));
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

}  // namespace
