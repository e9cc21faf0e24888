// Item pictures: their size with and without a colour, the white answer for a
// composite without geometry, unpacking a model file's pictures on first use,
// the picture of an ordinary path's chunk 4003 and the broken chunks that give
// none, and the fallback pair.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/services/riff.h"
#include "engine/model/mdlformat.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpstest_itemgeometry.h"
#include "krz/composite/cpstex_testutil.h"
#include "krz/composite/cpstest_model.h"
#include "testing/logcapture.h"

namespace {

constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;
constexpr uint32_t FALLBACK_PICTURE = 54560, FALLBACK_MASK = 54561;

// Bytes of a one-level image in the test codec's format.
std::string TestImage(ImgDims dims, uint32_t pixel, uint32_t format = GR_FORMAT_ARGB8888) {
  if (format == GR_FORMAT_ARGB8888) return GrTestImageFile(dims.x, dims.y, pixel);
  void* argb[1] = {nullptr};
  std::vector<uint32_t> texels(size_t(dims.x) * dims.y, pixel);
  argb[0] = texels.data();
  void** image = ImgMemAlloc(format, dims, 1, nullptr);
  unsigned passes = 0;
  ImgBlt(image, nullptr, format, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, 1, 0,
         &passes);
  std::string bytes = "TST0";
  const uint32_t header[4] = {format, dims.x, dims.y, 1};
  bytes.append(reinterpret_cast<const char*>(header), sizeof header);
  bytes.append(static_cast<const char*>(image[0]), ImgCalcFormatLevelSize(format, dims, 0));
  MemFree(image);
  return bytes;
}

// A picture chunk: the head {w0, 0, w2, offset} then the bytes.
std::string PictureChunk(const std::string& image, uint32_t offset = 16, uint32_t w0 = 1,
                         uint32_t w2 = 1) {
  std::string chunk(16, '\0');
  const uint32_t head[4] = {w0, 0, w2, offset};
  memcpy(chunk.data(), head, sizeof head);
  return chunk + image;
}

// A chunk file of the type holding the given chunks.
std::string ChunkFile(uint32_t type, const std::vector<std::pair<uint32_t, std::string>>& chunks) {
  HRiff riff = RiffCreate(type);
  for (const auto& [id, bytes] : chunks) {
    TArray<uint8_t>* buffer = RiffChunkWriteBegin(riff, id);
    for (char c : bytes) buffer->Push(uint8_t(c));
    RiffChunkWriteEnd(riff, id);
  }
  TArray<uint8_t> out;
  RiffSave(riff, &out);
  HandleClose(riff);
  return std::string(reinterpret_cast<const char*>(out.Data()), out.Count());
}

void WriteArchive(uint32_t fileId, uint8_t stream, const std::string& bytes) {
  HFile file = FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  FileWrite(file, bytes.data(), unsigned(bytes.size()));
  HandleClose(file);
}

class CpsUiTextureTest : public CpsModelTest {
 protected:
  void SetUp() override {
    CpsModelTest::SetUp();
    m_setup.Install();
    CpsTestItemGeometry().clear();
  }
  void TearDown() override {
    CpsTestItemGeometry().clear();
    m_setup.Remove();
    CpsModelTest::TearDown();
  }
  // A model file's expanded pictures: a 32 x 32 picture and, when asked, a
  // mask whose left half takes the colour.
  static void WritePictures(uint32_t fileId, bool withMask) {
    WriteArchive(fileId, MDL_STREAM_PICTURE, TestImage({32, 32}, 0xFF808080u, GR_FORMAT_DXT5));
    if (withMask) WriteArchive(fileId, MDL_STREAM_PICTURE2, TestImage({32, 32}, 0xFFFFFFFFu, GR_FORMAT_DXT5));
  }
  // Side, format, texels of an answer (settled); closes it.
  static CpsTexPixels Take(HGrTexture texture, uint32_t* format = nullptr) {
    EXPECT_NE(texture, nullptr);
    if (!texture) return {};
    CpsTexSettle();
    CpsTexPixels p = CpsTexRead(texture);
    if (format) *format = CpsTexData(texture)->m_format;
    HandleClose(texture);
    return p;
  }
  static bool IsFile(HGrTexture texture, uint32_t fileId, uint8_t stream) {
    wchar path[FILE_ID_MAX_PATH];
    if (stream)
      FileIdToStreamPath(fileId, stream, path);
    else
      FileIdToPath(fileId, path);
    HGrTexture same = GrTextureCreateFromFile(path, 0x70);
    const bool is = CpsTexData(same) == CpsTexData(texture);
    HandleClose(same);
    return is;
  }
  CpsTexSetup m_setup;
};

constexpr uint32_t MODEL = 0x900;

TEST_F(CpsUiTextureTest, TheIdentityColourAnswersThePictureAndAColourA64By64Picture) {
  WritePictures(MODEL, true);
  EXPECT_EQ(Take(CompositeLoadUiTextureFile(MODEL)).dims, (ImgDims{32, 32}));
  EXPECT_EQ(Take(CompositeLoadUiTextureColored(MODEL, 0, 0, 0)).dims, (ImgDims{32, 32}));
  // Not dye-based: 57400 is the identity.
  CpsFakes().items[5] = ItemData{MODEL, 3, 0, 57400, 0, 0, 0};
  EXPECT_EQ(Take(CompositeLoadItemUiTexture(5)).dims, (ImgDims{32, 32}));
  uint32_t format = 0;
  const CpsTexPixels colored = Take(CompositeLoadUiTextureColored(MODEL, 0, 0x0012, 4), &format);
  EXPECT_EQ(colored.dims, (ImgDims{64, 64}));
  EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT3));
  CpsFakes().items[6] = ItemData{MODEL, 3, 0, 0x1234, 0, 0, 0};
  EXPECT_EQ(Take(CompositeLoadItemUiTexture(6)).dims, (ImgDims{64, 64}));
  // Without a mask the colour has nowhere to go: the picture as it is.
  WritePictures(MODEL + 0x10, false);
  EXPECT_EQ(Take(CompositeLoadUiTextureColored(MODEL + 0x10, 0, 0x0012, 4)).dims,
            (ImgDims{32, 32}));
}

TEST_F(CpsUiTextureTest, ACompositeWithoutGeometryAnswersAWhite4By4) {
  WritePictures(MODEL, true);
  CpsTestItemGeometry()[77] = 0;
  CpsTestItemGeometry()[78] = MODEL;
  TestLogCapture log;
  const CpsTexPixels white = Take(CompositeLoadUiTextureFlags(77, ITEM_FLAG_COMPOSITE));
  EXPECT_EQ(white.dims, (ImgDims{4, 4}));
  EXPECT_EQ(white.At(3, 3), 0xFFFFFFFFu);
  EXPECT_TRUE(log.Contains(u"LoadUiTexture(): Composite 77 does not have geometry."));
  EXPECT_EQ(Take(CompositeLoadUiTextureFlags(78, ITEM_FLAG_COMPOSITE)).dims, (ImgDims{32, 32}));
  // An item the item client no longer knows draws the same.
  EXPECT_EQ(Take(CompositeLoadItemUiTexture(404)).dims, (ImgDims{4, 4}));
}

TEST_F(CpsUiTextureTest, AFileIdWithoutPictureStreamsIsUnpackedOnFirstUse) {
  WriteArchive(MODEL, 0,
        ChunkFile(2, {{MDL_CHUNK_PICTURE, PictureChunk(TestImage({16, 16}, 0xFF00FF00u))},
                      {MDL_CHUNK_PICTURE2, PictureChunk(TestImage({16, 16}, 0xFFFFFFFFu))}}));
  EXPECT_FALSE(FileArchiveHasFile(nullptr, MODEL, MDL_STREAM_PICTURE));
  TestLogCapture log;
  HGrTexture picture = CompositeLoadUiTextureFile(MODEL);
  EXPECT_TRUE(FileArchiveHasFile(nullptr, MODEL, MDL_STREAM_PICTURE));
  EXPECT_TRUE(FileArchiveHasFile(nullptr, MODEL, MDL_STREAM_PICTURE2));
  EXPECT_TRUE(IsFile(picture, MODEL, MDL_STREAM_PICTURE));
  EXPECT_FALSE(log.Contains(u"missing ui texture"));
  HandleClose(picture);
}

TEST_F(CpsUiTextureTest, AModelWithoutPicturesTakesTheFallbackPair) {
  WriteArchive(FALLBACK_PICTURE, 0, TestImage({16, 16}, 0xFF112233u));
  WriteArchive(FALLBACK_MASK, 0, TestImage({16, 16}, 0xFFFFFFFFu));
  TestLogCapture log;
  HGrTexture picture = CompositeLoadUiTextureFile(MODEL);
  EXPECT_TRUE(IsFile(picture, FALLBACK_PICTURE, 0));
  HandleClose(picture);
  EXPECT_TRUE(log.Contains(u"LoadUiTexture(): Model (fileId = 0x900) missing ui texture."));
}

// The fallback names the model file it waits for only while that file is not
// in the archive (not downloaded yet); a model file there without pictures, a
// picture found and a composite without geometry wait for nothing.
TEST_F(CpsUiTextureTest, TheFallbackNamesTheModelFileNotDownloadedYet) {
  WriteArchive(FALLBACK_PICTURE, 0, TestImage({16, 16}, 0xFF112233u));
  WriteArchive(FALLBACK_MASK, 0, TestImage({16, 16}, 0xFFFFFFFFu));
  uint32_t wait = 1;
  CpsFakes().items[7] = ItemData{MODEL, 3, 0, 57400, 0, 0, 0};
  HandleClose(CompositeLoadItemUiTexture(7, &wait));
  EXPECT_EQ(wait, MODEL);
  wait = 1;
  HandleClose(CompositeLoadUiTextureColored(MODEL, 0, 0x0012, 4, &wait));
  EXPECT_EQ(wait, MODEL);
  // The file arrives without pictures: the fallback is final.
  WriteArchive(MODEL, 0, ChunkFile(2, {}));
  HandleClose(CompositeLoadItemUiTexture(7, &wait));
  EXPECT_EQ(wait, 0u);
  wait = 1;
  WritePictures(MODEL + 0x10, true);
  HandleClose(CompositeLoadUiTextureFlags(MODEL + 0x10, 0, &wait));
  EXPECT_EQ(wait, 0u);
  wait = 1;
  CpsTestItemGeometry()[77] = 0;
  HandleClose(CompositeLoadUiTextureFlags(77, ITEM_FLAG_COMPOSITE, &wait));
  EXPECT_EQ(wait, 0u);
}

class CpsUiImpostorPathTest : public CpsUiTextureTest {
 protected:
  // The picture of an ordinary path holding the bytes (null for none).
  HGrTexture PathPicture(const std::string& bytes, HGrTexture* mask = nullptr) {
    const std::u16string path = WriteFile("model.bin", MdlBytes(bytes.begin(), bytes.end()));
    HGrTexture picture = nullptr;
    LoadUiImpostor(path.c_str(), &picture, 0x70, mask, 2);
    return picture;
  }
};

TEST_F(CpsUiImpostorPathTest, AnOrdinaryPathDecodesItsPictureChunk) {
  for (uint32_t type : {2u, 5u}) {
    HGrTexture mask = reinterpret_cast<HGrTexture>(1);
    const CpsTexPixels p = Take(PathPicture(
        ChunkFile(type, {{MDL_CHUNK_PICTURE, PictureChunk(TestImage({8, 8}, 0xFF00FF00u))},
                         {MDL_CHUNK_PICTURE2, PictureChunk(TestImage({8, 8}, 0xFFFFFFFFu))}}),
        &mask));
    EXPECT_EQ(p.dims, (ImgDims{8, 8})) << type;
    EXPECT_EQ(p.At(4, 4), 0xFF00FF00u);
    EXPECT_EQ(mask, nullptr);  // ordinary paths never give a mask
  }
  // An image with a mip chain gives its first level.
  std::string chain = TestImage({8, 8}, 0xFF00FF00u);
  const uint32_t levels = 2;
  memcpy(chain.data() + 16, &levels, 4);
  chain += std::string(4 * 4 * 4, '\x7F');
  EXPECT_EQ(Take(PathPicture(ChunkFile(2, {{MDL_CHUNK_PICTURE, PictureChunk(chain)}}))).dims,
            (ImgDims{8, 8}));
  // A head whose image lies further on: the image is read at its offset.
  std::string spaced = PictureChunk(std::string(8, 'x') + TestImage({8, 8}, 0xFF0000FFu), 24);
  EXPECT_EQ(Take(PathPicture(ChunkFile(2, {{MDL_CHUNK_PICTURE, spaced}}))).At(1, 1), 0xFF0000FFu);
}

TEST_F(CpsUiImpostorPathTest, BrokenChunksGiveNoPictureAndBadImagesThePlaceholder) {
  const std::string image = TestImage({8, 8}, 0xFF00FF00u);
  const std::string good = PictureChunk(image);
  struct Case {
    const char* name;
    std::string file;
  };
  const Case broken[] = {
      {"under 16 bytes", ChunkFile(2, {{MDL_CHUNK_PICTURE, good.substr(0, 12)}})},
      {"offset 12", ChunkFile(2, {{MDL_CHUNK_PICTURE, PictureChunk(image, 12)}})},
      {"offset past the end", ChunkFile(2, {{MDL_CHUNK_PICTURE, PictureChunk(image, 5000)}})},
      {"offset at the end",
       ChunkFile(2, {{MDL_CHUNK_PICTURE, PictureChunk(image, uint32_t(16 + image.size()))}})},
      {"first word", ChunkFile(2, {{MDL_CHUNK_PICTURE, PictureChunk(image, 16, 2)}})},
      {"third word", ChunkFile(2, {{MDL_CHUNK_PICTURE, PictureChunk(image, 16, 1, 0)}})},
      {"no chunk", ChunkFile(2, {{MDL_CHUNK_PICTURE2, good}})},
      {"another file type", ChunkFile(3, {{MDL_CHUNK_PICTURE, good}})},
      {"not a chunk file", good},
  };
  for (const Case& c : broken) {
    HGrTexture picture = PathPicture(c.file);
    EXPECT_EQ(picture, nullptr) << c.name;
    HandleCloseSafe(picture);
  }
  // A sound head over bytes no reader takes: the 4 x 4 placeholder.
  const CpsTexPixels p =
      Take(PathPicture(ChunkFile(2, {{MDL_CHUNK_PICTURE, PictureChunk("not an image")}})));
  EXPECT_EQ(p.dims, (ImgDims{4, 4}));
  EXPECT_EQ(p.At(0, 0), 0xFFFFFFFFu);
  // A picture no texture can hold (not a power of two) is the placeholder too.
  EXPECT_EQ(
      Take(PathPicture(ChunkFile(2, {{MDL_CHUNK_PICTURE, PictureChunk(TestImage({6, 6}, 1))}}))).dims,
      (ImgDims{4, 4}));
}

}  // namespace
