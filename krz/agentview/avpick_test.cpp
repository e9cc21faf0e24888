// Picking: the world ray through a screen point against the views' cylinders
// and, while no cylinder wins, the models they drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/map/visdata.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/testlib/avtest.h"

namespace {

using namespace IAgentView;

class AvPickTest : public AvTest {
 protected:
  void SetUp() override {
    AvTest::SetUp();
    GrTransformResetForTest();
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 10000, 1, GR_PERSPECTIVE_VERTICAL);
    m_texture = GrTextureCreateBlank(GR_FORMAT_ARGB8888, {4, 4}, 0, 0);
    for (uint32_t set = 0; set < 2; ++set) {
      uint32_t* end = nullptr;
      uint32_t* first = MapVisGetLevelData(set, AV_PARTITION_VIS_LEVEL, &end);
      std::fill(first, end, set ? 0u : 0xFFFFFFFFu);
    }
  }
  void TearDown() override {
    for (HandleRec* h : m_handles) HandleClose(h);
    HandleClose(m_texture);
    for (uint32_t set = 0; set < 2; ++set) {
      uint32_t* end = nullptr;
      uint32_t* first = MapVisGetLevelData(set, AV_PARTITION_VIS_LEVEL, &end);
      std::fill(first, end, 0u);
    }
    AvTest::TearDown();
    GrTransformResetForTest();
  }
  void Camera(const Vec3& eye, const Vec3& target, const Vec3& up) {
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    AvSetCamera(eye, target);
  }
  // A view standing on the ground at (x, y).
  AvTestView* Standing(uint32_t agent, float x, float y, uint32_t filterBits = 1) {
    AvTestView* view = AddView(agent, x + 1, y);
    PlaceAgent(agent, x, y);
    view->filterBits = filterBits;
    return view;
  }
  // A square model of two triangles through the four world corners.
  HandleRec* Square(const Vec3 corners[4]) {
    const float v[4][3] = {{corners[0].x, corners[0].y, corners[0].z},
                           {corners[1].x, corners[1].y, corners[1].z},
                           {corners[2].x, corners[2].y, corners[2].z},
                           {corners[3].x, corners[3].y, corners[3].z}};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    HandleRec* geoset = GrGeosetCreate(4, GR_FVF_POSITION, v, 6, idx, 0);
    const uint32_t op = GR_TEXOP_LOAD, texFlags = 0;
    const int32_t texArray = 0, texTransform = -1;
    HandleRec* material =
        GrMaterialCreate(1, &m_texture, &op, &texFlags, &texArray, &texTransform, 0, 2);
    HandleRec* model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    m_handles.insert(m_handles.end(), {geoset, material, model});
    return model;
  }
  // Updates and gathers a frame, then picks through the screen centre.
  uint32_t Pick() {
    AvUpdate(0.01f);
    TArray<HandleRec*> models;
    unsigned first, count;
    AvRender(0.01f, &models, &first, &count);
    models.Free();
    return AvPickAgent(1, {0, 0});
  }
  HandleRec* m_texture = nullptr;
  std::vector<HandleRec*> m_handles;
};

// The horizontal cases look along +y at z = -150 (the views' bodies span
// -201..-101).
TEST_F(AvPickTest, CylinderHitsNearerThan500WithoutAFocusAreIgnored) {
  Camera({0, -2000, -150}, {0, 0, -150}, {0, 0, -1});
  Standing(2, 0, -1700);  // about 240 from the ray's origin
  Standing(3, 0, 0);
  EXPECT_EQ(Pick(), 3u);
  AvDestroyAgent(3);
  EXPECT_EQ(Pick(), 0u);
}

TEST_F(AvPickTest, WithAFocusViewHitsNearerThanNineTenthsOfItsDistanceAreIgnored) {
  Camera({0, -2000, -150}, {0, 0, -150}, {0, 0, -1});
  Standing(2, 0, 200, 0);  // the focus, no candidate: 0.9 x 2190
  AvSetFocusAgent(2);
  Standing(3, 0, 0);    // 1940
  Standing(4, 0, 600);  // 2540
  EXPECT_EQ(Pick(), 4u);
  AvSetFocusAgent(0);
  EXPECT_EQ(Pick(), 3u);
}

TEST_F(AvPickTest, TheCylinderBeatsANearerModel) {
  Camera({0, -2000, -150}, {0, 0, -150}, {0, 0, -1});
  AvTestView* drawn = Standing(2, 300, -1000);  // its cylinder is off the ray
  const Vec3 wall[4] = {{-40, -1200, -190}, {40, -1200, -190}, {40, -1200, -110},
                        {-40, -1200, -110}};
  drawn->renderModels.push_back(Square(wall));
  drawn->m_state |= VIEW_STATE_DRAWN;
  Standing(3, 0, 0);
  EXPECT_EQ(Pick(), 3u);
  AvDestroyAgent(3);
  EXPECT_EQ(Pick(), 2u);  // by its model
  // Not yet drawn, or faded out: no model test.
  drawn->m_state &= ~VIEW_STATE_DRAWN;
  EXPECT_EQ(Pick(), 0u);
}

TEST_F(AvPickTest, AStraightDownRayPicksByModelOnly) {
  Camera({0, 0, -3000}, {0, 0, 0}, {0, 1, 0});
  Standing(3, 0, 0);  // the ray runs down its axis
  EXPECT_EQ(Pick(), 0u);
  AvTestView* drawn = Standing(2, 300, 0);
  const Vec3 floor[4] = {{-40, 40, -500}, {40, 40, -500}, {40, -40, -500}, {-40, -40, -500}};
  drawn->renderModels.push_back(Square(floor));
  drawn->m_state |= VIEW_STATE_DRAWN;
  EXPECT_EQ(Pick(), 2u);
}

}  // namespace
