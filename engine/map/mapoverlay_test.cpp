// Overlays on the current map: creation minimums, when the geometry is
// rebuilt (terrain fake, a prop's walkable layer), the animation of colour
// and texture transform, the caller errors, and overlays outliving the map
// that listed them.
#include "engine/map/mapoverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapquery_testutil.h"

namespace {

using Corners = std::vector<std::pair<float, float>>;
Corners Quad(size_t i) {
  Corners out;
  for (const Vec2& v : MapTestFakes().terrainQuads.at(i)) out.push_back({v.x, v.y});
  return out;
}

class MapOverlayTest : public MapTestFixture {
 protected:
  void SetUp() override {
    MapTestFixture::SetUp();
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    for (HandleRec*& t : m_textures) t = GrTextureCreateBlank(GR_FORMAT_RGB565, ImgDims{4, 4}, 0, 0);
  }
  void TearDown() override {
    for (HMapOverlay o : m_open) HandleClose(o);
    for (HandleRec* t : m_textures) HandleClose(t);
    MapTestFixture::TearDown();
  }
  HMapOverlay Sized(float size, uint32_t layers = 1, const uint32_t* flags = nullptr) {
    return Keep(MapCreateOverlayBySize(size, layers, m_textures, flags));
  }
  HMapOverlay Keep(HMapOverlay o) {
    m_open.push_back(o);
    return o;
  }
  HMapOverlay Rect(float x0, float y0, float x1, float y1, uint32_t layers = 1,
                   const uint32_t* flags = nullptr) {
    const float rect[4] = {x0, y0, x1, y1};
    return Keep(MapCreateOverlay(rect, layers, m_textures, flags));
  }
  // One render; the models drawn.
  std::vector<HandleRec*> Render(float seconds = 0) {
    TArray<HandleRec*> models;
    MapOverlaysRender(MapGetCurrent(), seconds, &models);
    return std::vector<HandleRec*>(models.Data(), models.Data() + models.Count());
  }
  std::vector<HMapOverlay> m_open;
  HandleRec* m_textures[2] = {};
};

TEST_F(MapOverlayTest, SmallRectanglesAndSizesWidenToOneUnit) {
  HMapOverlay thin = Rect(0, 0, 0.2f, 5);
  MapOverlaySetPosition(thin, MapPoint{100, 200, 0, 0}, Vec2{0, 1});
  HMapOverlay small = Sized(0.3f);
  MapOverlaySetPosition(small, MapPoint{-50, 0, 0, 0}, Vec2{0, 1});
  EXPECT_EQ(Render().size(), 2u);
  ASSERT_EQ(MapTestFakes().terrainQuads.size(), 1u);
  EXPECT_EQ(Quad(0), (Corners{{100, 200}, {100, 205}, {101, 205}, {101, 200}}));
  ASSERT_EQ(MapTestFakes().terrainCircles.size(), 1u);
  EXPECT_EQ(MapTestFakes().terrainCircles[0].z, 1.0f);
  // A heading of (1, 0) turns the rectangle a quarter.
  MapOverlaySetPosition(thin, MapPoint{100, 200, 0, 0}, Vec2{1, 0});
  Render();
  ASSERT_EQ(MapTestFakes().terrainQuads.size(), 2u);
  EXPECT_EQ(Quad(1), (Corners{{100, 200}, {95, 200}, {95, 201}, {100, 201}}));
}

// Sizes come from the agent view and the server: one that is negative or not
// a number acts as one unit, at creation and when set, so the ground queries
// (which refuse a negative radius) get a sound one.
TEST_F(MapOverlayTest, BrokenSizesActAsOneUnit) {
  for (float size : {-5.0f, NAN, 0.0f}) {
    MapTestFakes().terrainCircles.clear();
    HMapOverlay o = Sized(size);
    MapOverlaySetPosition(o, MapPoint{10, 20, 0, 0}, Vec2{0, 1});
    Render();
    MapOverlaySetSize(o, 4);
    Render();
    MapOverlaySetSize(o, size);
    Render();
    MapOverlayHide(o);
    ASSERT_EQ(MapTestFakes().terrainCircles.size(), 3u) << size;
    EXPECT_EQ(MapTestFakes().terrainCircles[0].z, 1.0f) << size;
    EXPECT_EQ(MapTestFakes().terrainCircles[1].z, 4.0f) << size;
    EXPECT_EQ(MapTestFakes().terrainCircles[2].z, 1.0f) << size;
  }
  // On a prop's layer the size is the altitude query's radius too.
  LoadWithPath(GroundAndPropPlane());
  AddLayeredProp(-200);
  HMapOverlay o = Sized(-5);
  MapOverlaySetPosition(o, MapPoint{0, 0, 1, 0}, Vec2{0, 1});
  EXPECT_EQ(Render().size(), 1u);
}

TEST_F(MapOverlayTest, RebuiltOnlyWhenMovedOrAfterTheCameraMoved) {
  HMapOverlay a = Rect(-5, -5, 5, 5), b = Rect(-5, -5, 5, 5), hidden = Rect(-5, -5, 5, 5);
  for (HMapOverlay o : {a, b, hidden}) MapOverlaySetPosition(o, MapPoint{10, 10, 0, 0}, Vec2{0, 1});
  MapOverlayHide(hidden);
  EXPECT_EQ(Render().size(), 2u);
  EXPECT_EQ(MapTestFakes().terrainGeoQueries, 2u);
  MapOverlaySetPosition(a, MapPoint{10, 10, 0, 0}, Vec2{0, 1});  // the same again
  Render();
  EXPECT_EQ(MapTestFakes().terrainGeoQueries, 2u);
  MapOverlaysMarkRebuild(MapGetCurrent()->overlays);  // the camera moved
  Render();
  EXPECT_EQ(MapTestFakes().terrainGeoQueries, 4u);
  Render();
  EXPECT_EQ(MapTestFakes().terrainGeoQueries, 4u);
  // Alpha 0: neither drawn nor rebuilt.
  MapOverlaySetAlpha(b, 0);
  MapOverlaysMarkRebuild(MapGetCurrent()->overlays);
  const std::vector<HandleRec*> drawn = Render();
  EXPECT_EQ(MapTestFakes().terrainGeoQueries, 5u);
  EXPECT_EQ(drawn.size(), 1u);
  MapOverlayShow(hidden);
  EXPECT_EQ(Render().size(), 2u);
}

TEST_F(MapOverlayTest, AlphaPulseSwingsBetweenZeroAndTheAlpha) {
  const uint32_t flags = MAP_OVERLAY_ALPHA_PULSE;
  HMapOverlay o = Rect(-5, -5, 5, 5, 1, &flags);
  const MapOverlayParam params[] = {{0, MAP_OVERLAY_ALPHA_DEPTH, 1},
                                    {0, MAP_OVERLAY_ALPHA_FREQUENCY, 0.5f}};
  MapOverlaySetParams(o, 2, params);
  const uint8_t color[4] = {10, 20, 30, 200};
  MapOverlaySetColor(o, color);
  MapOverlaySetPosition(o, MapPoint{0, 0, 0, 0}, Vec2{0, 1});
  // A period of 2 s: 0 at the start of each, the full alpha half way.
  struct Step {
    float seconds;
    uint32_t alpha;
  } steps[] = {{0, 0}, {1, 200}, {0.5f, 100}, {0.5f, 0}};
  for (const Step& s : steps) {
    const std::vector<HandleRec*> drawn = Render(s.seconds);
    ASSERT_EQ(drawn.size(), 1u);
    const uint32_t argb = GrModelFromHandle(drawn[0])->m_submodel[0].color;
    EXPECT_EQ(argb >> 24, s.alpha) << s.seconds;
    EXPECT_EQ(argb & 0xFFFFFF, 0x1E140Au);
  }
}

// Where the layer's texture transform takes the ground point (x, y): the
// material generates the view-space position, so the point goes through the
// current view first.
Vec2 TexturePoint(HandleRec* model, uint32_t layer, float x, float y) {
  const GrMatrix& m = GrModelFromHandle(model)->m_texture[layer];
  Vec3 p = {x, y, -100};
  GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
  auto row = [&](int r) { return m.m[r][0] * p.x + m.m[r][1] * p.y + m.m[r][2] * p.z + m.m[r][3]; };
  return {row(0), row(1)};
}

// Seen by a camera away from the origin, as the frame draws them.
TEST_F(MapOverlayTest, TextureTurnsAndPulsesAroundTheOverlay) {
  GrTransformPush(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, {300, -400, -600}, {100, 50, -100}, {0, 0, -1});
  const uint32_t flags[2] = {MAP_OVERLAY_ROTATE, MAP_OVERLAY_SCALE_PULSE};
  HMapOverlay o = Sized(10, 2, flags);
  const float pi = std::numbers::pi_v<float>;
  const MapOverlayParam params[] = {{0, MAP_OVERLAY_ROTATION_SPEED, pi / 2},
                                    {1, MAP_OVERLAY_SCALE_DEPTH, 0.5f},
                                    {1, MAP_OVERLAY_SCALE_FREQUENCY, 0.25f}};
  MapOverlaySetParams(o, 3, params);
  MapOverlaySetPosition(o, MapPoint{100, 50, 0, 0}, Vec2{0, 1});
  struct Step {
    float seconds;
    Vec2 turned;  // layer 0: the point 10 units east of the centre
    Vec2 pulsed;  // layer 1
  } steps[] = {
      // t = 0: heading (1, 0) turns east to v; the pulse doubles the scale.
      {0, {0.5f, 1.0f}, {1.5f, 0.5f}},
      // t = 1: heading (0, 1) leaves it east; the pulse is half way (x 4/3).
      {1, {1.0f, 0.5f}, {0.5f + 2.0f / 3, 0.5f}},
      // t = 2: heading (-1, 0); no pulse.
      {1, {0.5f, 0.0f}, {1.0f, 0.5f}},
  };
  for (const Step& s : steps) {
    const std::vector<HandleRec*> drawn = Render(s.seconds);
    ASSERT_EQ(drawn.size(), 1u);
    const Vec2 centre = TexturePoint(drawn[0], 0, 100, 50);
    EXPECT_NEAR(centre.x, 0.5f, 1e-5);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5);
    const Vec2 turned = TexturePoint(drawn[0], 0, 110, 50);
    EXPECT_NEAR(turned.x, s.turned.x, 1e-5) << s.seconds;
    EXPECT_NEAR(turned.y, s.turned.y, 1e-5) << s.seconds;
    const Vec2 pulsed = TexturePoint(drawn[0], 1, 110, 50);
    EXPECT_NEAR(pulsed.x, s.pulsed.x, 1e-5) << s.seconds;
    EXPECT_NEAR(pulsed.y, s.pulsed.y, 1e-5) << s.seconds;
  }
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

TEST_F(MapOverlayTest, GeometryOnAPropsWalkableLayer) {
  LoadWithPath(GroundAndPropPlane());
  AddLayeredProp(-200);
  HMapOverlay o = Sized(20);
  MapOverlaySetPosition(o, MapPoint{0, 0, 1, 0}, Vec2{0, 1});
  const std::vector<HandleRec*> drawn = Render();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(MapTestFakes().terrainGeoQueries, 0u);
  EXPECT_TRUE(GrModelFromHandle(drawn[0])->m_submodel[0].geoset != nullptr);
  // A plane without a prop model: no geometry, nothing drawn.
  MapOverlaySetPosition(o, MapPoint{0, 0, 7, 0}, Vec2{0, 1});
  EXPECT_TRUE(Render().empty());
}

TEST_F(MapOverlayTest, BrokenParametersAndLayerIndexesAreFatal) {
  const uint32_t flags[2] = {MAP_OVERLAY_ALPHA_PULSE, MAP_OVERLAY_ALPHA_PULSE};
  HMapOverlay o = Rect(-5, -5, 5, 5, 2, flags);
  const MapOverlayParam depthZero = {0, MAP_OVERLAY_ALPHA_DEPTH, 0};
  const MapOverlayParam unequal = {1, MAP_OVERLAY_ALPHA_PHASE, 0.5f};
  const MapOverlayParam badLayer = {2, 0, 0.5f};
  const MapOverlayParam badParam = {0, MAP_OVERLAY_PARAMS, 0.5f};
  EXPECT_DEATH(MapOverlaySetParams(o, 1, &depthZero), "");
  EXPECT_DEATH(MapOverlaySetParams(o, 1, &unequal), "");
  EXPECT_DEATH(MapOverlaySetParams(o, 1, &badLayer), "");
  EXPECT_DEATH(MapOverlaySetParams(o, 1, &badParam), "");
  EXPECT_DEATH(MapOverlaySetTexture(o, 2, nullptr), "");
  EXPECT_DEATH(Rect(0, 0, 0, 5), "");
  EXPECT_DEATH(MapOverlaySetScale(o, 2), "");
}

TEST_F(MapOverlayTest, OverlaysOutliveTheMapThatListedThem) {
  HMapOverlay gone = MapCreateOverlayBySize(5, 1, m_textures, nullptr);
  HMapOverlay kept = MapCreateOverlayBySize(5, 1, m_textures, nullptr);
  MapOverlaySetPosition(gone, MapPoint{0, 0, 0, 0}, Vec2{0, 1});
  MapOverlaySetPosition(kept, MapPoint{0, 0, 0, 0}, Vec2{0, 1});
  EXPECT_EQ(Render().size(), 2u);
  HandleClose(gone);  // the last handle: unlinked and freed
  EXPECT_EQ(Render().size(), 1u);
  MapDestroy();  // with a handle still open
  const uint8_t color[4] = {1, 2, 3, 4};
  MapOverlaySetColor(kept, color);
  MapOverlaySetPosition(kept, MapPoint{9, 9, 0, 0}, Vec2{1, 0});
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  EXPECT_TRUE(Render().empty());  // not on the new map's list
  HandleClose(kept);
}

}  // namespace
