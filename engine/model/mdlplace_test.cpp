// Placement, the placement matrix and world transform, and the view stack
// with its billboard matrices.
#include "engine/model/mdlplace.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/gr/grtransform.h"
#include "engine/model/mdlmodel_fixture.h"

namespace {

// Checks placements by loading a model's world transform and comparing the stack top with rows
// worked out by hand, and checks the view stack through its public functions. The placement tests
// share a fixture that creates one model at (1, 2, 3) from a stream it writes first. The view
// tests need no model, but they use the module's single view stack, so they must return it to
// depth 1 for whatever runs next.
const float kOrigin[3] = {0, 0, 0};

void ExpectRows(const GrMatrix& m, const float (&rows)[3][4]) {
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], rows[r][c], 1e-6f) << r << "," << c;
}

class MdlPlaceTest : public MdlModelFixture {
 protected:
  void SetUp() override {
    MdlModelFixture::SetUp();
    // The stream has to exist before ModelCreate opens the path built from the same number.
    WriteStream(0x950, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
    const float at[3] = {1, 2, 3};
    m_model = ModelCreate(IdPath(0x950).c_str(), at, 0, nullptr);
  }
  void TearDown() override {
    // The model is closed while the base fixture is still set up.
    HandleClose(m_model);
    MdlModelFixture::TearDown();
  }
  const GrMatrix& World() {
    // Rebuilds the transform on each call, so the returned reference shows the latest placement;
    // the next call overwrites what it refers to. With store false the graphics models are not
    // written.
    ModelLoadWorldTransform(Object(m_model), false);
    return *GrTransformGetTop(GR_TRANSFORM_WORLD);
  }
  HModel m_model = nullptr;
};

TEST_F(MdlPlaceTest, TheDefaultPlacementIsTheIdentityAtThePosition) {
  const float rows[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}};
  ExpectRows(World(), rows);
  float r[3][4];
  const float f[3] = {0, 1, 0}, u[3] = {0, 0, -1};
  ModelBuildPlacementMatrix(kOrigin, f, u, 1.0f, r[0], r[1], r[2]);
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  // Exact comparison works here although the sign flips yield some negative zeros, since -0 equals
  // 0.
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(r[i][c], identity[i][c]);
}

TEST_F(MdlPlaceTest, ATurnedPlacementAndItsScale) {
  // Forward along +x, up the default: local +y goes to +x.
  const float p[3] = {10, 20, 30}, f[3] = {1, 0, 0}, u[3] = {0, 0, -1};
  EXPECT_EQ(ModelSetPosition(m_model, p, f, u), 0);
  ModelSetScale(m_model, 2.0f);
  EXPECT_EQ(ModelGetScale(m_model), 2.0f);
  // The scale of 2 multiplies the three rotation columns, while the position column stays 10, 20,
  // 30.
  const float rows[3][4] = {{0, 2, 0, 10}, {-2, 0, 0, 20}, {0, 0, 2, 30}};
  ExpectRows(World(), rows);
  float r[3][4];
  ModelBuildPlacementMatrix(p, f, u, 2.0f, r[0], r[1], r[2]);
  ExpectRows(GrMatrix{{{r[0][0], r[0][1], r[0][2], r[0][3]},
                       {r[1][0], r[1][1], r[1][2], r[1][3]},
                       {r[2][0], r[2][1], r[2][2], r[2][3]}},
                      0},
             rows);
  // Position only: translated (and scaled), never turned.
  Object(m_model)->m_flags &= ~MODEL_FLAG_POSE_DIRTY;
  EXPECT_EQ(ModelSetPositionOnly(m_model, p), 0);
  CModel* m = Object(m_model);
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_ORIENTED);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_POSE_DIRTY);
  // The diagonal is 2 because the scale set earlier is still stored; the position setters do not
  // reset it.
  const float translated[3][4] = {{2, 0, 0, 10}, {0, 2, 0, 20}, {0, 0, 2, 30}};
  ExpectRows(World(), translated);
  // Both limits are exclusive, so 0 and 10000 themselves end the process. The exit happens in the
  // death test's child process, and the model here is unaffected.
  EXPECT_EXIT(ModelSetScale(m_model, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ModelSetScale(m_model, 10000.0f), testing::ExitedWithCode(1), "");
}

TEST_F(MdlPlaceTest, AnOffUnitForwardIsLoggedAndReplacedOrKept) {
  CModel* m = Object(m_model);
  const float f[3] = {0, 2, 0}, u[3] = {0, 0, -1}, turned[3] = {1, 0, 0};
  // Turns the model away from the default first, so that a forward y of 1 further down can only
  // come from the replacement.
  ModelSetPosition(m_model, kOrigin, turned, u);
  {
    TestLogCapture log;
    ModelSetPosition(m_model, kOrigin, f, u);
    EXPECT_TRUE(
        log.Contains(u"ModelSetPosition: Invalid forward(0.000000,2.000000,0.000000) mag "
                     u"4.000000 or up(0.000000,0.000000,-1.000000) mag 1.000000"));
  }
  EXPECT_EQ(m->m_forward[1], 1.0f);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_ORIENTED);
  {
    TestLogCapture log;
    ModelSetPositionForward(m_model, kOrigin, f);
    EXPECT_TRUE(log.Contains(u"ModelSetPosition: Invalid forward(0.000000,2.000000,0.000000)"));
  }
  // The forward-only setter logs the same vector but stores it as given, length 2 included.
  EXPECT_EQ(m->m_forward[1], 2.0f);
  EXPECT_EQ(m->m_up[2], -1.0f);
  // Within 0.01 of unit length nothing is logged.
  const float near[3] = {0, 1.004f, 0};
  TestLogCapture log;
  // The squared length is 1.008016, which is inside the tolerance, and the vector is stored
  // without being normalized.
  ModelSetPosition(m_model, kOrigin, near, u);
  EXPECT_TRUE(log.Messages().empty());
  EXPECT_EQ(m->m_forward[1], 1.004f);
}

TEST(MdlView, BillboardsFaceTheEyeAndKeepTheirTurnLookingStraightDown) {
  // Guards against an earlier test that left a view pushed.
  ASSERT_EQ(ModelGetViewDepth(), 1u);
  ModelPushView();
  // Looking along -x: the eye lies toward +x, so local +y (column 1) points
  // to +x and local +x along h = (n.y, -n.x) = (0, -1).
  ModelSetView(5, 6, 7, -1, 0, 0);
  // Fetched once and reused below: the later ModelSetView calls write into this same entry.
  const MdlView* v = ModelGetView();
  EXPECT_EQ(v->eye[0], 5);
  const float spherical[3][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}};
  const float cylindrical[3][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}};
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 4; ++c) {
      EXPECT_NEAR(v->spherical[r][c], spherical[r][c], 1e-6f);
      EXPECT_NEAR(v->cylindrical[r][c], cylindrical[r][c], 1e-6f);
    }
  // Straight down: the eye moves, the matrices stay.
  ModelSetView(1, 1, 1, 0, 0, 3);
  EXPECT_EQ(v->eye[2], 1);
  // The -1 is left over from the first ModelSetView call, as a direction without a horizontal part
  // returns before the matrices are written.
  EXPECT_NEAR(v->spherical[1][0], -1, 1e-6f);
  // A tilted view: rows of unit length, the cylindrical one about z only.
  ModelSetView(0, 0, 0, 3, 4, -5);
  // c selects a column, and the length is taken down the three rows.
  for (unsigned c = 0; c < 3; ++c) {
    const float len = std::hypot(v->spherical[0][c], v->spherical[1][c], v->spherical[2][c]);
    EXPECT_NEAR(len, 1.0f, 1e-6f) << c;
  }
  // Here n is (-3, -4, 5) before normalizing, with length sqrt(50), and column 1 of the spherical
  // matrix holds n.
  EXPECT_NEAR(v->spherical[2][1], 5 / std::sqrt(50.0f), 1e-6f);
  EXPECT_EQ(v->cylindrical[2][2], 1.0f);
  EXPECT_NEAR(v->cylindrical[0][0], -0.8f, 1e-6f);  // h = (n.y, -n.x) / |n.xy| with n = -dir
  ModelPopView();
  EXPECT_EQ(ModelGetViewDepth(), 1u);
}

TEST(MdlView, TheTenthPushAndAPopOfTheBaseAreFatal) {
  // The base entry counts toward the limit, so nine pushes fill the ten entries and the next one
  // is fatal.
  for (unsigned i = 1; i < MODEL_VIEW_ABUSE; ++i) ModelPushView();
  EXPECT_EQ(ModelGetViewDepth(), MODEL_VIEW_ABUSE);
  EXPECT_EXIT(ModelPushView(), testing::ExitedWithCode(1), "");
  for (unsigned i = 1; i < MODEL_VIEW_ABUSE; ++i) ModelPopView();
  EXPECT_EXIT(ModelPopView(), testing::ExitedWithCode(1), "");
  // The fatal push and pop ran in child processes, so this process still holds just the base
  // entry.
  EXPECT_EQ(ModelGetViewDepth(), 1u);
}

}  // namespace
