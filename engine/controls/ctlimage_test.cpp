// The image controls: crop, crop-origin and fit placement with the texture
// rect drawn, measuring, point mapping, texture transforms, and the
// image-list image's references, messages and notifications.
#include "engine/controls/ctlimage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/rtl/handle.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

// Each test runs against real image controls in the view fixture: Img creates one and runs a step,
// then the helpers read back what the control made of it, the placement through the point mapping
// and the texture part through the model's vertices.
class CtlImage : public CtlViewFixture {
 protected:
  void SetUp() override {
    CtlViewFixture::SetUp();
    const uint32_t color = 0xFF808080;
    m_material = GrBuildSolidMaterial(&color);
  }
  void TearDown() override {
    // The base fixture is torn down before the material handle is closed, the reverse of the order
    // in SetUp.
    CtlViewFixture::TearDown();
    HandleClose(m_material);
  }
  // A 100 x 100 image control showing a 200 x 100 image over the whole texture.
  FrameId Img(uint32_t styles) {
    // The record lives on this stack frame and goes in by address as the create parameter, so that
    // address is good only until Img returns.
    CtlImgImage image{m_material, {1, 1}, {0, 0}, {200, 100}};
    FrameId id = Ctl("img", CtlImgProc, styles, reinterpret_cast<uintptr_t>(&image), 10, 10, 100,
                     100);
    // Without this step nothing would be painted, and the mapping and the layer model that the
    // tests read would not be there yet.
    Step();
    return id;
  }
  static Vec2 Measure(FrameId id, float w, float h) {
    // Preset to -1, so a reply that was never written can't pass for a measured size.
    Vec2 size{-1, -1};
    FrameMsgMeasure msg{w, h, &size};
    FrameLookup(id)->msg.Send(FRAME_MSG_MEASURE, &msg, nullptr);
    return size;
  }
  // The extent of the drawn model's texture coordinates {u0, v0, u1, v1}.
  static FrameRect TexRect(FrameId id) {
    std::vector<FrVertex> v = FrModelVertices(LayerModel(id, 5, 0));
    // The bounds start inverted, so the first vertex sets all four; a model without vertices
    // leaves them inverted and fails the comparison.
    FrameRect r{1e9f, 1e9f, -1e9f, -1e9f};
    for (const FrVertex& p : v) {
      r.x0 = std::min(r.x0, p.u);
      r.y0 = std::min(r.y0, p.v);
      r.x1 = std::max(r.x1, p.u);
      r.y1 = std::max(r.y1, p.v);
    }
    return r;
  }
  // The drawn rect, read back through the image-to-control mapping.
  static FrameRect Drawn(FrameId id) {
    // Image v grows downward while control y grows upward, so the control's low left corner is
    // image point (0, 1) and its upper right is (1, 0).
    Vec2 lowLeft = CtlImgImageToControl(id, {0, 1});
    Vec2 upRight = CtlImgImageToControl(id, {1, 0});
    return {lowLeft.x, lowLeft.y, upRight.x, upRight.y};
  }

  HGrMaterial m_material = nullptr;
};

void ExpectRect(const FrameRect& r, float x0, float y0, float x1, float y1) {
  EXPECT_FLOAT_EQ(r.x0, x0);
  EXPECT_FLOAT_EQ(r.y0, y0);
  EXPECT_FLOAT_EQ(r.x1, x1);
  EXPECT_FLOAT_EQ(r.y1, y1);
}

TEST_F(CtlImage, AspectStylesPlaceTheImage) {
  {
    SCOPED_TRACE("fit");
    // The scale is the smaller of 100/200 and 100/100, so the image becomes 100 x 50 and is
    // centred from y 25 to 75.
    FrameId id = Img(CTL_IMG_STYLE_FIT);
    ExpectRect(Drawn(id), 0, 25, 100, 75);
    ExpectRect(TexRect(id), 0, 0, 1, 1);
    FrameDestroy(id);
  }
  {
    SCOPED_TRACE("crop");
    // The larger ratio, 1, fills the control: the image stays 200 wide and starts at (100 - 200) /
    // 2 = -50. The mapping reports this whole rect, but the model holds just the visible part,
    // 50/200 to 150/200.
    FrameId id = Img(CTL_IMG_STYLE_CROP);
    ExpectRect(Drawn(id), -50, 0, 150, 100);
    ExpectRect(TexRect(id), 0.25f, 0, 0.75f, 1);  // half the width, centred
    FrameDestroy(id);
  }
  {
    SCOPED_TRACE("crop origin");
    // The scale is 1 as for the centred crop, but the image starts at 0, so the visible part is 0
    // to 100/200.
    FrameId id = Img(CTL_IMG_STYLE_CROP_ORIGIN | CTL_IMG_STYLE_CROP);
    ExpectRect(Drawn(id), 0, 0, 200, 100);
    ExpectRect(TexRect(id), 0, 0, 0.5f, 1);  // the texture position kept
    FrameDestroy(id);
  }
  {
    SCOPED_TRACE("stretched");
    // With no aspect style the axes scale apart, here x by 0.5 and y by 1.
    FrameId id = Img(0);
    ExpectRect(Drawn(id), 0, 0, 100, 100);
    ExpectRect(TexRect(id), 0, 0, 1, 1);
  }
}

TEST_F(CtlImage, MeasureScalesDownKeepingTheAspect) {
  FrameId id = Img(0);
  // The tighter limit sets one factor for both axes: 50/200 = 0.25 gives 50 x 25, and below 20/100
  // = 0.2 gives 40 x 20. The factor stops at 1, so a roomy limit returns the image's own size.
  Vec2 size = Measure(id, 50, 100);
  EXPECT_FLOAT_EQ(size.x, 50);
  EXPECT_FLOAT_EQ(size.y, 25);
  size = Measure(id, 1000, 20);
  EXPECT_FLOAT_EQ(size.x, 40);
  EXPECT_FLOAT_EQ(size.y, 20);
  size = Measure(id, 1000, 1000);
  EXPECT_FLOAT_EQ(size.x, 200);
  EXPECT_FLOAT_EQ(size.y, 100);
}

TEST_F(CtlImage, PointMappingRoundTripsAndAnEmptyRectGivesZero) {
  // Before a paint nothing is drawn: control points map to (0, 0).
  FrameId bare = Ctl("bare", CtlImgProc, 0, 0, 0, 0, 10, 10);
  Vec2 none = CtlImgControlToImage(bare, {5, 5});
  EXPECT_EQ(none.x, 0);
  EXPECT_EQ(none.y, 0);
  FrameId id = Img(CTL_IMG_STYLE_FIT);
  // The image is drawn from (0, 25) to (100, 75). Point (10, 30) maps to u 0.1 and v (75 - 30) /
  // 50 = 0.9, and back again.
  for (Vec2 p : {Vec2{10, 30}, Vec2{0, 25}, Vec2{99, 74}}) {
    Vec2 back = CtlImgImageToControl(id, CtlImgControlToImage(id, p));
    EXPECT_FLOAT_EQ(back.x, p.x);
    EXPECT_FLOAT_EQ(back.y, p.y);
  }
  // The image's top left is its origin (v grows downward).
  Vec2 topLeft = CtlImgControlToImage(id, {0, 75});
  EXPECT_FLOAT_EQ(topLeft.x, 0);
  EXPECT_FLOAT_EQ(topLeft.y, 0);
}

TEST_F(CtlImage, TextureTransformsReachTheModelSlots) {
  FrameId id = Img(0);
  // The record's leading 1 is the texture slot, which is why the values are looked for in m[1]
  // below.
  CtlImgTransform t{1, {{2, 0, 0, 0.5f}, {0, 3, 0, 0}, {0, 0, 1, 0}}};
  CtlImgSetTransforms(id, 1, &t);
  Step();
  uint32_t count = 0;
  const GrMatrix* m = GrModelFromHandle(LayerModel(id, 5, 0))->GetTextureTransforms(&count);
  // This must stop the test, since m[1] is read next.
  ASSERT_GE(count, 2u);
  EXPECT_EQ(m[1].m[0][0], 2);
  EXPECT_EQ(m[1].m[0][3], 0.5f);
  EXPECT_EQ(m[1].m[1][1], 3);
}

TEST_F(CtlImage, ImagesAreTransparentToTheMouseAndReportInput) {
  FrameId id = Img(0);
  // A new image control has no mouse flags; the next line gives it the defaults so that it can
  // report input.
  EXPECT_EQ(FrameSetMouseFlags(id, 0, 0), 0u);
  FrameSetMouseFlags(id, FRAME_MOUSE_FLAGS_DEFAULT, 0);
  // Four input records give three notifications: the pair of 6s, with 1 and then 0, encloses a
  // single 7, so the press and the release don't report one each.
  Feed({MoveRec(50, 50), DownRec(0, 50, 50, 1), UpRec(0, 50, 50, 0), MoveRec(300, 250)});
  EXPECT_EQ(Notes(), (Lines{"6 0 1", "7 0 0", "6 0 0"}));
}

TEST_F(CtlImage, TheImageListImageKeepsItsOwnReference) {
  HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, {16, 8}, 0);
  CtlImageListImage create{list, FrameImageListAllocIndex(list)};
  // The first index handed out is 0, and the SetImage call below relies on that.
  ASSERT_EQ(create.imageIndex, 0u);
  const uint32_t argb = 0xFF00FF00;
  HGrTexture texture = GrBuildColorTexture(&argb);
  FrameImageListSetImage(list, 0, texture, {0, 0}, 0, 0);
  HandleClose(texture);
  FrameId id = Ctl("il", CtlImageListProc, 0, reinterpret_cast<uintptr_t>(&create), 0, 0, 40, 40);
  HandleClose(list);  // the control holds its own
  EXPECT_EQ(FrameSetMouseFlags(id, 0, 0), 0u);
  Step();
  EXPECT_EQ(LayerCount(id, 5), 1u);
  Vec2 size = Measure(id, 100, 100);
  EXPECT_EQ(size.x, 16);
  EXPECT_EQ(size.y, 8);
  HFrameImageList got = nullptr;
  // Preset to a wrong index, so reading 0 afterwards proves that the call wrote it.
  uint32_t index = 9;
  CtlImageListGetImage(id, &got, &index);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(FrameImageListGetDims(got).x, 16);
  // The handle from CtlImageListGetImage is the caller's to close.
  HandleClose(got);
  // This index means no image: the layer goes away at the next step and the measured size drops to
  // 0.
  CtlImageListSetImageIndex(id, 0xFFFFFFFF);
  EXPECT_EQ(CtlImageListGetImageIndex(id), 0xFFFFFFFFu);
  Step();
  EXPECT_EQ(LayerCount(id, 5), 0u);
  size = Measure(id, 100, 100);
  EXPECT_EQ(size.x, 0);
}

TEST_F(CtlImage, ImageListMisuseIsFatal) {
  // A create parameter of 0 leaves the control without an image list, which is what the first
  // assertion below needs.
  FrameId id = Ctl("il", CtlImageListProc, 0, 0, 0, 0, 40, 40);
  EXPECT_ASSERTS(CtlImageListSetImageIndex(id, 1), "m_imageList");
  EXPECT_ASSERTS(CtlImageListSetImage(id, nullptr, 0), "image.imageList");
  EXPECT_ASSERTS(FrameSendMessage(id, CTL_IMAGELIST_MSG_GET_IMAGE, nullptr, nullptr), "image");
  EXPECT_ASSERTS(FrameSendMessage(id, CTL_IMAGELIST_MSG_GET_IMAGE_INDEX, nullptr, nullptr),
                 "imageIndex");
}

}  // namespace
