// The art helpers on frames of a recording graphics device: the geometry and
// texture coordinates they add, the art each state chooses, and the classes'
// answers.
#include "krz/ui/uiart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "testing/testdir.h"

namespace {

// Art is read by file id from the default archive: an empty one (every art
// file missing draws the device's placeholder texture).
class UiArt : public CtlFixture {
 protected:
  void SetUp() override {
    // The default archive is set from the default module context.
    unsigned error = 0;
    static int s_count = 0;
    const std::string dir = TestMakeDir("uiart" + std::to_string(++s_count));
    m_archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(m_archive, nullptr);
    FileArchiveSetDefault(m_archive);
    CtlFixture::SetUp();
  }
  void TearDown() override {
    UiArtRelease();
    CtlFixture::TearDown();
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
  }
  // A frame of ProcA at (100, 200) sized 300 x 100 whose paint runs paint.
  FrameId Painted(const std::function<void(FrameId)>& paint) {
    FrameId id = Placed("P", 100, 200, 300, 100);
    On('A', FRAME_MSG_PAINT, [paint](const FrameMsgHeader* hdr, void*, void*) {
      paint(hdr->frameId);
      return uintptr_t(0);
    });
    FrameInvalidate(id);
    Update();
    return id;
  }
  HArchive m_archive = nullptr;
};

std::vector<FrVertex> BannerVertices(const Vec2& size) {
  UiArtBannerVertex v[UI_ART_BANNER_VERTICES];
  uint16_t idx[UI_ART_BANNER_INDICES];
  UiArtBuildLoadingBanner(size, v, idx);
  std::vector<FrVertex> out;
  for (const UiArtBannerVertex& x : v) out.push_back({x.x, x.y, x.z, x.u, x.v});
  return out;
}

TEST_F(UiArt, LoadingBannerVerticesForAWideAndANarrowRect) {
  constexpr float lo = 1.0f / 256, hi = 255.0f / 256, first = 1.0f / 1024;
  // 1024 wide: segments of 384 with 0.75 of the texture and a middle part.
  EXPECT_EQ(BannerVertices({1024, 768}), (std::vector<FrVertex>{
                                              {0, 768, 0, first, lo},
                                              {0, 640, 0, first, hi},
                                              {384, 768, 0, 0.75f, lo},
                                              {384, 640, 0, 0.75f, hi},
                                              {640, 768, 0, 0.75f, lo},
                                              {640, 640, 0, 0.75f, hi},
                                              {1024, 768, 0, 0, lo},
                                              {1024, 640, 0, 0, hi},
                                          }));
  // 600 wide: two halves of 300 with 300 / 384 of the texture, no middle.
  EXPECT_EQ(BannerVertices({600, 128}), (std::vector<FrVertex>{
                                             {0, 128, 0, first, lo},
                                             {0, 0, 0, first, hi},
                                             {300, 128, 0, 0.78125f, lo},
                                             {300, 0, 0, 0.78125f, hi},
                                             {300, 128, 0, 0.78125f, lo},
                                             {300, 0, 0, 0.78125f, hi},
                                             {600, 128, 0, 0, lo},
                                             {600, 0, 0, 0, hi},
                                         }));
  // Exactly 768: the middle part has no width but the segments stay 384.
  EXPECT_EQ(BannerVertices({768, 128})[2].x, 384);
  EXPECT_EQ(BannerVertices({768, 128})[4].x, 384);
  // Coordinates off the pixel grid go up to whole pixels.
  std::vector<FrVertex> odd = BannerVertices({601, 130.5f});
  EXPECT_EQ(odd[2].x, 301);   // 300.5
  EXPECT_EQ(odd[4].x, 301);   // 300.5
  EXPECT_EQ(odd[6].x, 601);
  EXPECT_EQ(odd[0].y, 131);
  EXPECT_EQ(odd[1].y, 3);
}

TEST_F(UiArt, LoadingBannerModelIsThreeQuadsOfOneMaterial) {
  FrameId id = Painted([](FrameId f) { UiArtAddLoadingBanner(f, {1024, 128}, 3); });
  ASSERT_EQ(LayerCount(id, 3), 1u);
  HGrModel model = Layer(id, 3)[0];
  EXPECT_EQ(FrModelVertices(model), BannerVertices({1024, 128}));
  EXPECT_EQ(FrModelIndices(model), (std::vector<uint16_t>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4,
                                                          6, 7, 4, 7, 5}));
  EXPECT_EQ(FrModelMaterialInfo(model).materialFlags, 0x3E0u);
  EXPECT_EQ(FrModelTextureIds(model).size(), 1u);
  FrameDestroy(id);
}

TEST_F(UiArt, QuadGeosetFormatIndicesAndCornerTable) {
  const Vec2 extents[2] = {{1, 1}, {0.5f, 0.25f}};
  const Vec2 origins[2] = {{0, 0}, {0.25f, 0.5f}};
  for (uint32_t count : {1u, 2u}) {
    HGrGeoset geoset = UiCreateQuadGeoset({64, 32}, count, extents, origins);
    const GrGeosetData* d = GrGeosetFromHandle(geoset)->m_data;
    EXPECT_EQ(d->vertexFvf, 1u | ((1u << count) - 1) << 8) << count;
    ASSERT_EQ(d->vertexCount, 4u);
    ASSERT_EQ(d->stride, (3 + 2 * count) * 4);
    EXPECT_EQ(std::vector<uint16_t>(d->indices, d->indices + d->indexCount),
              (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    std::vector<std::vector<float>> rows;
    for (uint32_t v = 0; v < 4; ++v) {
      const auto* f = reinterpret_cast<const float*>(d->vertices + v * d->stride);
      rows.emplace_back(f, f + 3 + 2 * count);
    }
    if (count == 1) {
      EXPECT_EQ(rows, (std::vector<std::vector<float>>{
                          {0, 32, 0, 0, 0}, {64, 32, 0, 1, 0}, {0, 0, 0, 0, 1}, {64, 0, 0, 1, 1}}));
    } else {
      EXPECT_EQ(rows, (std::vector<std::vector<float>>{{0, 32, 0, 0, 0, 0.25f, 0.5f},
                                                       {64, 32, 0, 1, 0, 0.75f, 0.5f},
                                                       {0, 0, 0, 0, 1, 0.25f, 0.75f},
                                                       {64, 0, 0, 1, 1, 0.75f, 0.75f}}));
    }
    HandleClose(geoset);
  }
}

TEST_F(UiArt, OutlineGeosetScalesTheOutlineFansItAndMapsTheTextureRect) {
  // The unit square over a 24 x 16 size and the texture rect {0.25, 0.5, 0.75, 1}.
  const Vec2 square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  HGrGeoset geoset = UiCreateOutlineGeoset(square, 4, {24, 16}, FrameRect{0.25f, 0.5f, 0.75f, 1.0f});
  const GrGeosetData* d = GrGeosetFromHandle(geoset)->m_data;
  EXPECT_EQ(d->vertexFvf, 0x101u);
  ASSERT_EQ(d->vertexCount, 4u);
  EXPECT_EQ(std::vector<uint16_t>(d->indices, d->indices + d->indexCount),
            (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
  std::vector<std::vector<float>> rows;
  for (uint32_t v = 0; v < 4; ++v) {
    const auto* f = reinterpret_cast<const float*>(d->vertices + v * d->stride);
    rows.emplace_back(f, f + 5);
  }
  EXPECT_EQ(rows, (std::vector<std::vector<float>>{{0, 0, 0, 0.25f, 1},
                                                   {24, 0, 0, 0.75f, 1},
                                                   {24, 16, 0, 0.75f, 0.5f},
                                                   {0, 16, 0, 0.25f, 0.5f}}));
  HandleClose(geoset);
  // A triangle is one face.
  const Vec2 triangle[3] = {{0, 0}, {1, 0}, {0.5f, 1}};
  geoset = UiCreateOutlineGeoset(triangle, 3, {8, 8}, FrameRect{0, 0, 1, 1});
  EXPECT_EQ(GrGeosetFromHandle(geoset)->m_data->indexCount, 3u);
  HandleClose(geoset);
}

TEST_F(UiArt, HighlightChoosesItsArtByTheFlagsAndGrowsTheRect) {
  EXPECT_EQ(UiArtHighlightIndex(true, true), 2);
  EXPECT_EQ(UiArtHighlightIndex(true, false), 1);
  EXPECT_EQ(UiArtHighlightIndex(false, true), 0);
  EXPECT_EQ(UiArtHighlightIndex(false, false), -1);
  HGrModel out = reinterpret_cast<HGrModel>(uintptr_t(1));
  // Neither flag: nothing, the out model cleared, and no "highlighted" assertion.
  FrameId none = Painted([&](FrameId f) { UiArtAddHighlight(f, {10, 10, 50, 30}, 2, false, false, &out); });
  EXPECT_EQ(LayerCount(none, 2), 0u);
  EXPECT_EQ(out, nullptr);
  FrameDestroy(none);
  // Both: a nine-slice frame over the rect grown by 2, the caller's own reference.
  FrameId both = Painted([&](FrameId f) { UiArtAddHighlight(f, {10, 10, 50, 30}, 2, true, true, &out); });
  ASSERT_EQ(LayerCount(both, 2), 1u);
  EXPECT_EQ(GrModelFromHandle(out), GrModelFromHandle(Layer(both, 2)[0]));
  std::vector<FrVertex> v = FrModelVertices(out);
  ASSERT_EQ(v.size(), 16u);
  EXPECT_EQ(v.front().x, 8);
  EXPECT_EQ(v.front().y, 8);
  EXPECT_EQ(v.back().x, 52);
  EXPECT_EQ(v.back().y, 32);
  HandleClose(out);
  FrameDestroy(both);
}

TEST_F(UiArt, SmallButtonImageByState) {
  struct Case {
    bool enabled, hovered, checked, pushed;
    uint32_t image;
  };
  const Case cases[] = {
      {true, false, false, false, 0}, {true, true, false, false, 1},
      {true, false, true, false, 1},  {true, false, false, true, 1},
      {true, true, true, true, 1},    {false, false, false, false, 2},
      {false, true, true, true, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UiArtSmallButtonImage(c.enabled, c.hovered, c.checked, c.pushed), c.image)
        << c.enabled << c.hovered << c.checked << c.pushed;
}

TEST_F(UiArt, SmallButtonDrawsTheChosenImageAndMeasures32By16) {
  FrameId parent = Parent("parent", 0, 0, 400, 300);
  FrameId button = FrameCreate(parent, 0, 1, UiArtSmallButtonProc, 0, nullptr);
  FrameSetRect(button, {20, 20}, {32, 16});
  Update();
  EXPECT_TRUE(FrameHasClass(button, CtlBtnProc));
  // The whole frame is the image: no insets.
  Vec2 size = FrameCalcSize(button, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  EXPECT_EQ(size.x, 32);
  EXPECT_EQ(size.y, 16);
  // The image's place in the 64 x 32 art shows in the first vertex's texture
  // coordinates (the quarter of the art they start in): image 0 at (0, 0),
  // 1 at (32, 0), 2 at (0, 16).
  auto corner = [&] {
    Update();
    EXPECT_EQ(LayerCount(button, FRAME_LAYER_BACKGROUND), 1u);
    if (!LayerCount(button, FRAME_LAYER_BACKGROUND)) return std::pair{-1.0f, -1.0f};
    std::vector<FrVertex> v = FrModelVertices(Layer(button, FRAME_LAYER_BACKGROUND)[0]);
    float u = v[0].u, w = v[0].v;
    for (const FrVertex& x : v) {
      u = std::min(u, x.u);
      w = std::min(w, x.v);
    }
    return std::pair{std::floor(u * 2) * 32, std::floor(w * 2) * 16};
  };
  EXPECT_EQ(corner(), (std::pair{0.0f, 0.0f}));
  CtlBtnSetChecked(button, true);
  EXPECT_EQ(corner(), (std::pair{32.0f, 0.0f}));
  CtlBtnSetChecked(button, false);
  FrameEnable(button, 0);
  EXPECT_EQ(corner(), (std::pair{0.0f, 16.0f}));
  FrameDestroy(parent);
}

TEST_F(UiArt, PanelBorderInsetsAndHitTest) {
  FrameId id = Placed("P", 100, 200, 300, 100);
  FrameAddClass(id, UiArtPanelProc, CLASS_FLAG_DISPATCHABLE);
  FrameMsgInsets insets = FrameGetInsets(id);
  EXPECT_EQ(insets.left, 8);
  EXPECT_EQ(insets.bottom, 10);
  EXPECT_EQ(insets.right, 16);
  EXPECT_EQ(insets.top, 14);
  // Message 21 stops at the panel; the class below still gets the paint.
  Log();
  g_rec.Take();
  EXPECT_EQ(FrRectHitTest(FrameLookup(id), {105, 205}), 1u);
  EXPECT_TRUE(g_rec.Take({FRAME_MSG_HIT_TEST}).empty());
  FrameInvalidate(id);
  Update();
  EXPECT_FALSE(g_rec.Take({FRAME_MSG_PAINT}).empty());
  // A nine-slice border over the frame rect (with the insets, it reaches
  // outside the client rect).
  ASSERT_EQ(LayerCount(id, FRAME_LAYER_BACKGROUND), 1u);
  std::vector<FrVertex> v = FrModelVertices(Layer(id, FRAME_LAYER_BACKGROUND)[0]);
  ASSERT_EQ(v.size(), 16u);
  EXPECT_EQ(v.back().x - v.front().x, 300);
  EXPECT_EQ(v.back().y - v.front().y, 100);
  FrameDestroy(id);
}

TEST_F(UiArt, BulletSitsLeftOfTheTopEdge) {
  FrameId id = Placed("P", 100, 200, 300, 100);
  FrameAddClass(id, UiArtBulletProc, CLASS_FLAG_DISPATCHABLE);
  FrameInvalidate(id);
  Update();
  ASSERT_EQ(LayerCount(id, FRAME_LAYER_BACKGROUND), 1u);
  std::vector<FrVertex> v = FrModelVertices(Layer(id, FRAME_LAYER_BACKGROUND)[0]);
  ASSERT_EQ(v.size(), 4u);
  // {x0 - 16, y1 - 12, x0, y1 + 4} in the frame's own coordinates.
  EXPECT_EQ(v[0].x, -16);
  EXPECT_EQ(v[0].y, 88);
  EXPECT_EQ(v[2].x, 0);
  EXPECT_EQ(v[2].y, 104);
  FrameDestroy(id);
}

}  // namespace
