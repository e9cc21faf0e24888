/*
 * Adds plain 16 x 16 highlight images to the test archive and reads back where and from which
 * texels a skin drew. SetUp needs the base fixture set up first, then encodes and writes one image
 * per file id; the readers work from a model's vertices or a frame's stored rects.
 */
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
  // The start value 2 lies above texture coordinates in 0 to 1, so the first vertex replaces it. A
  // smallest u of 0.25 in art 128 wide gives texel 32.
  float u = 2, v = 2;
  for (const FrVertex& vertex : FrModelVertices(model)) {
    u = std::min(u, vertex.u);
    v = std::min(v, vertex.v);
  }
  return {uint32_t(std::floor(u * float(artDims.x))), uint32_t(std::floor(v * float(artDims.y)))};
}

FrameRect UiCtlSkinFixture::FrameRectInClient(FrameId frameId) {
  const IFrame* frame = FrameLookup(frameId);
  const FrameRect& c = frame->rect.client;
  const FrameRect& f = frame->rect.frame;
  // With the client at x 26 and the frame at x 20, x0 becomes -6: a border lies at negative
  // coordinates.
  return {f.x0 - c.x0, f.y0 - c.y0, f.x1 - c.x0, f.y1 - c.y0};
}

void UiCtlSkinFixture::Hover(float x, float y) {
  Feed({MoveRec(x, y, 0)});
  Step();
}
