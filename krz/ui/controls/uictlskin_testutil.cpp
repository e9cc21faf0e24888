#include "krz/ui/controls/uictlskin_testutil.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/gr/img/imgfile.h"
#include "krz/ui/uiart.h"

namespace {

// The highlight frames the list skin draws through the UI's art helpers,
// 16 x 16.
const uint32_t kHighlightArts[] = {UI_ART_FILE_HIGHLIGHT, UI_ART_FILE_SELECTED,
                                   UI_ART_FILE_SELECTED_HIGHLIGHT};

}  // namespace

void UiCtlSkinFixture::SetUp() {
  UiCtlFixture::SetUp();
  constexpr ImgDims dims{16, 16};
  for (uint32_t fileId : kHighlightArts) {
    std::vector<uint32_t> pixels(size_t(dims.x) * dims.y, HighlightColor(fileId));
    const void* levels[1] = {pixels.data()};
    TArray<uint8_t> bytes(1024);
    ASSERT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, dims, 1, &bytes), 1);
    HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.begin(), bytes.Count());
    HandleClose(file);
  }
}

bool UiCtlSkinFixture::NineSlice(HGrModel model) { return FrModelVertices(model).size() == 16; }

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
