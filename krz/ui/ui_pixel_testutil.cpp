/*
 * Builds DDS images in memory, sets up an archive, a device, a property context and a root frame
 * around a test, and compares what the frames draw with golden images. SetUp lets WriteArt fill
 * the archive before the device opens; TearDown takes things down from the root frame to the
 * archive. Draw and SettleAndCheck both repeat DrawOnce, which lays out and then renders a frame:
 * Draw until no texture file is pending, SettleAndCheck until the pixels stop changing, after
 * which it calls Draw for the final image. UiPixelInstallStrings stands apart and needs only a
 * directory to write into.
 */
#include "krz/ui/ui_pixel_testutil.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frpixel_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/img/imgfile.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

std::string UiPixelDds(ImgDims dims, const std::function<uint32_t(uint32_t x, uint32_t y)>& colour) {
  std::vector<uint32_t> pixels(size_t(dims.x) * dims.y);
  for (uint32_t y = 0; y < dims.y; ++y)
    for (uint32_t x = 0; x < dims.x; ++x) pixels[y * dims.x + x] = colour(x, y);
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  EXPECT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, dims, 1, &bytes), 1);
  return std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.Count());
}

std::string UiPixelFrameArt(ImgDims dims, uint32_t edge, uint32_t colour, uint32_t inside) {
  return UiPixelDds(dims, [=](uint32_t x, uint32_t y) {
    // The distance in texels to the nearest border. In a 16 x 16 image pixel (14, 5) gives min(14,
    // 5, 1, 10) = 1, so an edge of 2 colours it and an edge of 1 leaves it inside.
    const uint32_t d = std::min(std::min(x, y), std::min(dims.x - 1 - x, dims.y - 1 - y));
    return d < edge ? colour : inside;
  });
}

void UiPixelFixture::SetUp() {
  // The default archive is set from the default module context.
  unsigned error = 0;
  // Counts up over the whole process, so the fixtures of one run do not share a directory.
  static int s_count = 0;
  m_dir = TestMakeDir("ui_pixel_fixture" + std::to_string(++s_count));
  m_archive = FileArchiveOpen(TestWidePath(m_dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(m_archive, nullptr);
  FileArchiveSetDefault(m_archive);
  WriteArt();
  EXPECT_TRUE(FileArchiveFlush(m_archive, &error));
  ASSERT_NO_FATAL_FAILURE(m_gpu.Open({m_screenSize.x, m_screenSize.y, GR_MODE_WINDOWED}));
  m_device = m_gpu.device;
  GrDeviceSetCurrent(m_device);
  m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(m_context);
  TimeUseContextClock();
  TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
  m_root = FramePixelCreateRoot(m_screenSize.x, m_screenSize.y);
  ASSERT_NE(m_root, 0u);
}

void UiPixelFixture::TearDown() {
  if (m_root) FrameDestroy(m_root);
  FrameReleaseIds();
  FrameReleaseArt();
  FrameFontFlush();  // the cached fonts hold text pages of the device
  if (m_device) GrDeviceSetCurrent(nullptr);
  m_gpu.Close();
  TimeUseOsClock();
  PropContextSet(nullptr);
  if (m_context) PropContextDestroy(m_context);
  FileArchiveSetDefault(nullptr);
  HandleCloseSafe(m_archive);
}

void UiPixelFixture::Write(uint32_t fileId, const std::string& bytes) {
  HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  FileWrite(file, bytes.data(), unsigned(bytes.size()));
  HandleClose(file);
}

std::vector<uint8_t> UiPixelFixture::Draw(float x, float y, float w, float h) {
  // Every text the frames wait for first: a loaded machine reads the string
  // files late, and a caption that arrives after the draw is another image.
  EXPECT_TRUE(TextPumpUntilSettled([] { FrRectLayoutPass(); }));
  std::vector<uint32_t> argb;
  DrawOnce(&argb);
  // The wait is bounded, so a texture that never loads ends in the failed expectation below and
  // not in a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (GrTextureFilePendingCount() && std::chrono::steady_clock::now() < deadline) {
    DrawOnce(&argb);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The pending count can reach zero after the last frame was drawn; one more frame shows what
  // arrived in between.
  DrawOnce(&argb);
  EXPECT_EQ(GrTextureFilePendingCount(), 0u);
  // UI y runs up from the bottom, image rows run down from the top: a rect 100 high at y = 10
  // starts at row 768 - 110 = 658.
  return GoldenCropArgb(argb.data(), kWidth, uint32_t(x), kHeight - uint32_t(y + h), uint32_t(w),
                        uint32_t(h));
}

void UiPixelFixture::DrawOnce(std::vector<uint32_t>* argb) {
  FrRectLayoutPass();
  FramePixelDrawOnce(m_device, kWidth, kHeight, 0, argb);
}

std::string UiPixelFixture::SettleAndCheck(const std::string& goldenDir, const std::string& name) {
  std::vector<uint32_t> argb, last;
  for (int i = 0; i < 10; ++i) {
    TextPumpUntil([] { return true; });
    FrContentUpdate(0.05f);
    DrawOnce(&argb);
  }
  int alike = 0;
  for (int i = 0; i < 400 && alike < 10; ++i) {
    TextPumpUntil([] { return true; });
    FrContentUpdate(0);
    DrawOnce(&argb);
    // One differing frame starts the count again. The first pass compares with an empty vector and
    // so counts as different.
    alike = argb == last ? alike + 1 : 0;
    last.swap(argb);
  }
  if (alike < 10) return "the screen never settled";
  const std::vector<uint8_t> rgba = Draw(0, 0, float(kWidth), float(kHeight));
  return GoldenCheck(goldenDir, d3d9::testing::RouteKey(), name, rgba, kWidth, kHeight);
}

void UiPixelInstallStrings(const std::string& dir,
                           const std::vector<std::pair<uint32_t, std::u16string>>& texts) {
  constexpr uint32_t kPerFile = 400;
  uint32_t last = 0;
  for (const auto& [id, text] : texts) last = std::max(last, id);
  // Ids 5 and 850 give 850 / 400 + 1 = 3 files. File 1 is not written, but its slot stays, so that
  // file 2 keeps index 2.
  std::vector<std::u16string> files(last / kPerFile + 1);
  for (const auto& [id, text] : texts) {
    const uint32_t file = id / kPerFile;
    // A path already filled in means an earlier id of the same range had the whole file written.
    if (!files[file].empty()) continue;
    std::string records;
    for (uint32_t k = 0; k < kPerFile; ++k) {
      std::u16string record;
      // The scan does not stop at a match, so of two texts with the same id the later one wins.
      for (const auto& [other, otherText] : texts)
        if (other == file * kPerFile + k) record = otherText;
      records += RecordUtf16(record);
    }
    const std::string name = dir + "/strings" + std::to_string(file) + ".dat";
    TestWriteFile(name, records);
    files[file] = TestWidePath(name);
  }
  std::vector<const wchar*> paths;
  for (const std::u16string& f : files) paths.push_back(f.c_str());
  TextSetDownloadFunc([](uint32_t) {}, kPerFile);
  TextSetLanguageFiles(0, uint32_t(paths.size()), paths.data());
}
