#include "krz/ui/controls/uictlskin_testutil.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/rtl/handle.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/img/imgfile.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/uiart.h"
#include "testing/testdir.h"

namespace {

struct Art {
  uint32_t fileId;
  ImgDims dims;
};

// Every art of the skins at its real size.
const Art kArts[] = {
    {UI_CTL_ART_BTN_CHECK_IMAGES, {128, 32}},
    {UI_CTL_ART_BTN_HOVER, {32, 32}},
    {UI_CTL_ART_BTN_DEFAULT_DOWN, {32, 32}},
    {UI_CTL_ART_BTN_DEFAULT_UP, {32, 32}},
    {UI_CTL_ART_BTN_DISABLED, {32, 32}},
    {UI_CTL_ART_BTN_DOWN, {32, 32}},
    {UI_CTL_ART_BTN_UP, {32, 32}},
    {UI_CTL_ART_BTN_SMALL_DISABLED, {32, 32}},
    {UI_CTL_ART_BTN_SMALL_DOWN, {32, 32}},
    {UI_CTL_ART_BTN_SMALL_UP, {32, 32}},
    {UI_CTL_ART_BANNER_TEXT, {512, 32}},
    {UI_CTL_ART_SLIDER_TRACK, {32, 16}},
    {UI_CTL_ART_SLIDER_TRACK_DISABLED, {32, 16}},
    {UI_CTL_ART_SLIDER_THUMB, {32, 32}},
    {UI_CTL_ART_SLIDER_THUMB_DISABLED, {32, 32}},
    {UI_CTL_ART_SCROLL_ARROWS, {64, 16}},
    {UI_CTL_ART_SCROLL_ARROWS_HORZ, {64, 16}},
    {UI_CTL_ART_SCROLL_THUMB, {16, 16}},
    {UI_CTL_ART_SCROLL_THUMB_HORZ, {16, 16}},
    {UI_CTL_ART_SCROLL_TRACK, {16, 16}},
    {UI_CTL_ART_SCROLL_TRACK_HORZ, {16, 16}},
    {UI_CTL_ART_DROPLIST_OPEN, {128, 32}},
    {UI_CTL_ART_DROPLIST, {128, 32}},
    {UI_CTL_ART_DROPLIST_DISABLED, {128, 32}},
    {UI_CTL_ART_DROP_POPUP, {32, 32}},
    {UI_ART_FILE_HIGHLIGHT, {16, 16}},
    {UI_ART_FILE_SELECTED, {16, 16}},
    {UI_ART_FILE_SELECTED_HIGHLIGHT, {16, 16}},
};

std::string SolidDds(ImgDims dims, uint32_t argb) {
  std::vector<uint32_t> pixels(size_t(dims.x) * dims.y, argb);
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  EXPECT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, dims, 1, &bytes), 1);
  return std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.Count());
}

}  // namespace

void UiCtlSkinFixture::SetUp() {
  // The default archive is read through the default module context.
  static int s_count = 0;
  const std::string dir = TestMakeDir("uictlskin" + std::to_string(++s_count));
  unsigned error = 0;
  m_archive =
      FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(m_archive, nullptr);
  FileArchiveSetDefault(m_archive);
  for (const Art& art : kArts) {
    HFile file = FileOpenArchiveId(nullptr, art.fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    const std::string bytes = SolidDds(art.dims, 0xFF000000u | art.fileId);
    FileWrite(file, bytes.data(), unsigned(bytes.size()));
    HandleClose(file);
  }
  EXPECT_TRUE(FileArchiveFlush(m_archive, &error));
  CtlViewFixture::SetUp();
  // Each art's textures loaded now (the art's and the image lists' flags), so
  // the models made later read their pixels at once.
  for (const Art& art : kArts) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(art.fileId, path);
    for (uint32_t flags : {FRAME_ART_TEXTURE_FLAGS, FRAME_IMAGE_LIST_TEXTURE_FLAGS}) {
      HGrTexture texture = GrTextureCreateFromFile(path, flags);
      GrTextureRefPrepare(GrTextureRefFromHandle(texture));
      m_textures.push_back(texture);
    }
  }
}

void UiCtlSkinFixture::TearDown() {
  for (HandleRec* texture : m_textures) HandleClose(texture);
  m_textures.clear();
  CtlViewFixture::TearDown();
  FileArchiveSetDefault(nullptr);
  HandleCloseSafe(m_archive);
}

uint32_t UiCtlSkinFixture::ArtOf(HGrModel model) {
  const std::vector<uint32_t> ids = FrModelTextureIds(model);
  if (ids.empty()) return 0;
  // Read at the pitch of the largest art (512 wide); the first texel is all
  // that counts.
  return FrReadTexture(ids[0], {512, 512}).at(0) & 0xFFFFFFu;
}

std::vector<uint32_t> UiCtlSkinFixture::Arts(FrameId frameId, uint32_t layer) {
  std::vector<uint32_t> out;
  if (LayerCount(frameId, layer) == 0) return out;
  for (HGrModel model : Layer(frameId, layer)) out.push_back(ArtOf(model));
  return out;
}

FrameRect UiCtlSkinFixture::Bounds(HGrModel model) {
  FrameRect r{1e9f, 1e9f, -1e9f, -1e9f};
  for (const FrVertex& v : FrModelVertices(model)) {
    r.x0 = std::min(r.x0, v.x);
    r.y0 = std::min(r.y0, v.y);
    r.x1 = std::max(r.x1, v.x);
    r.y1 = std::max(r.y1, v.y);
  }
  return r;
}

ImgPoint UiCtlSkinFixture::ImageCorner(HGrModel model, ImgDims artDims) {
  float u = 2, v = 2;
  for (const FrVertex& vertex : FrModelVertices(model)) {
    u = std::min(u, vertex.u);
    v = std::min(v, vertex.v);
  }
  return {uint32_t(std::floor(u * float(artDims.x))), uint32_t(std::floor(v * float(artDims.y)))};
}

uint32_t UiCtlSkinFixture::TextRgb(HGrModel model) {
  const std::vector<uint32_t> ids = FrModelTextureIds(model);
  if (ids.empty()) return 0;
  constexpr uint32_t side = 256;
  const std::vector<uint32_t> texels = FrReadTexture(ids[0], {side, side});
  float u0 = 1, v0 = 1, u1 = 0, v1 = 0;
  for (const FrVertex& v : FrModelVertices(model)) {
    u0 = std::min(u0, v.u), u1 = std::max(u1, v.u);
    v0 = std::min(v0, v.v), v1 = std::max(v1, v.v);
  }
  uint32_t best = 0;
  bool found = false;
  for (uint32_t y = uint32_t(v0 * side); y < uint32_t(v1 * side); ++y)
    for (uint32_t x = uint32_t(u0 * side); x < uint32_t(u1 * side); ++x) {
      const uint32_t t = texels[y * side + x];
      if (!found || t >> 24 > best >> 24) best = t, found = true;
    }
  return best & 0xFFFFFFu;
}

bool UiCtlSkinFixture::NearRgb(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d < -17 || d > 17) return false;
  }
  return true;
}

FrameRect UiCtlSkinFixture::FrameRectInClient(FrameId frameId) {
  const IFrame* frame = FrameLookup(frameId);
  const FrameRect& c = frame->rect.client;
  const FrameRect& f = frame->rect.frame;
  return {f.x0 - c.x0, f.y0 - c.y0, f.x1 - c.x0, f.y1 - c.y0};
}

void UiCtlSkinFixture::Hover(float x, float y) {
  Feed({MoveRec(x, y, 0)});
  Step();
}
