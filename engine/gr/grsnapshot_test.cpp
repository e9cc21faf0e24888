// Transform snapshots and the driver's transform reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/grcallback.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_internal.h"
#include "engine/gr/grtransform_test_seams.h"
#include "testing/testdir.h"

namespace {

// Gives each test one device and freshly reset transform stacks. The spare count is read only
// after the base class has torn the devices down, because that is what empties the cache; a spare
// left behind fails the test that left it.
class GrSnapshot : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    GrTransformResetForTest();
    Create();
  }
  void TearDown() override {
    GrTransformResetForTest();
    GrDeviceFixture::TearDown();  // the last device frees the snapshot cache
    EXPECT_EQ(GrTransformGetSpareCountForTest(), 0u);
  }
};

// Positive on the side the normal points to, zero on the plane. For frustum planes positive
// therefore means outside, and for an occluder's face it means the side of the eye.
float Side(const MathPlane& plane, const Vec3& p) {
  return plane.nx * p.x + plane.ny * p.y + plane.nz * p.z + plane.distance;
}

void ExpectNear(const Vec3& actual, const Vec3& expected, float tol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

// One tolerance serves the normal and the distance, so callers scale it by the distance they
// expect: 0.01f * 12 for a plane 12 units from the origin.
void ExpectPlaneNear(const MathPlane& actual, const MathPlane& expected, float tol) {
  EXPECT_NEAR(actual.nx, expected.nx, tol);
  EXPECT_NEAR(actual.ny, expected.ny, tol);
  EXPECT_NEAR(actual.nz, expected.nz, tol);
  EXPECT_NEAR(actual.distance, expected.distance, tol);
}

// Camera space to world through the view top.
Vec3 ToWorld(const Vec3& camera) {
  return GrMatrixInvTransformPoint(*GrTransformGetTop(GR_TRANSFORM_VIEW), camera);
}

// Checks the sign and the order of the five planes, first with the view as the fixture leaves it
// and then with a tilted one, so that a plane left in camera space would show in the second pass.
TEST_F(GrSnapshot, FrustumPlanesPointOutwards) {
  // Half extents 0.2 and 0.1 per unit depth, depth 10.
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-2, -1, 2, 1}, 10);
  for (bool withView : {false, true}) {
    SCOPED_TRACE(withView);
    if (withView) GrTransformLookAt(GR_TRANSFORM_VIEW, {5, 6, -7}, {-3, 2, 1}, {0, 0.6f, 0.8f});
    const MathPlane* planes;
    const Vec3* points;
    // Fetched again in each pass: the new view drops the old snapshot, and these pointers lead
    // into the snapshot itself.
    GrSnapshotGetFrustum(GrTransformGetSnapshot(), &planes, &points);
    // At depth 5 the limits are 1.0 and 0.5, so (0.9, 0.4) is just inside; at depth 9.9 they are
    // 1.98 and 0.99, which leaves (-1.9, -0.9) just inside as well.
    for (const Vec3& inside : {Vec3{0, 0, 5}, Vec3{0.9f, 0.4f, 5}, Vec3{-1.9f, -0.9f, 9.9f}})
      for (int i = 0; i < 5; ++i) EXPECT_LT(Side(planes[i], ToWorld(inside)), 0) << i;
    // Beyond the left, bottom, right, top and far faces, in plane order.
    const Vec3 beyond[5] = {{-1.5f, 0, 5}, {0, -0.7f, 5}, {1.5f, 0, 5}, {0, 0.7f, 5}, {0, 0, 11}};
    // Each point lies outside one plane only. At depth 5, x = -1.5 passes the left limit of -1.0
    // while y = 0 stays within 0.5. Testing the other four planes for a negative side also fixes
    // the order of the array.
    for (int i = 0; i < 5; ++i) {
      EXPECT_GT(Side(planes[i], ToWorld(beyond[i])), 0) << i;
      for (int j = 0; j < 5; ++j) {
        if (j == i) continue;
        EXPECT_LT(Side(planes[j], ToWorld(beyond[i])), 0) << i << j;
      }
    }
  }
}

TEST_F(GrSnapshot, CornersAndDepthSpan) {
  // The rectangle reaches 2 to the left and 3 to the right, so swapped corners or a centre assumed
  // on the axis would show.
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-2, -1, 3, 1}, 10);
  GrTransformTranslate(GR_TRANSFORM_VIEW, {-1, -2, -3});  // the eye at (1, 2, 3)
  const MathPlane* planes;
  const Vec3* points;
  CGrTransformSnapshot* snapshot = GrTransformGetSnapshot();
  GrSnapshotGetFrustum(snapshot, &planes, &points);
  // The rectangle is cut at the depth: far corners at (-2, -1, 10) .. (3, 1, 10)
  // from the eye.
  const Vec3 expected[5] = {{1, 2, 3}, {-1, 1, 13}, {4, 1, 13}, {4, 3, 13}, {-1, 3, 13}};
  // Each corner is the eye plus its offset: (1, 2, 3) + (-2, -1, 10) gives (-1, 1, 13) for point
  // 1.
  for (int i = 0; i < 5; ++i) ExpectNear(points[i], expected[i], 1e-4f);
  uint32_t id, occluderCount;
  float span;
  const MathPlane *cullPlanes, *occluders;
  // Both getters return pointers into the same snapshot, so the planes compare equal by address.
  // The span expected below comes to about 10.0027.
  GrSnapshotGetCullInfo(snapshot, &id, &cullPlanes, &span, &occluderCount, &occluders);
  EXPECT_EQ(id, snapshot->GetId());
  EXPECT_EQ(cullPlanes, planes);
  EXPECT_EQ(occluderCount, 0u);
  // From the centre of the near plane (0.5, 0, 10) / 1024 to the centre of the
  // far corners (0.5, 0, 10), camera space.
  EXPECT_NEAR(span, (1 - 1.0f / 1024) * std::sqrt(0.25f + 100), 1e-4f);
  // The whole struct is compared, flags included, so the snapshot must hold an exact copy of the
  // view on top of the stack.
  EXPECT_TRUE(memcmp(GrSnapshotGetView(snapshot), GrTransformGetTop(GR_TRANSFORM_VIEW),
                     sizeof(GrMatrix)) == 0);
}

TEST_F(GrSnapshot, OrthographicSnapshot) {
  GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-4, -3, 4, 3}, 20);
  const MathPlane* planes;
  const Vec3* points;
  GrSnapshotGetFrustum(GrTransformGetSnapshot(), &planes, &points);
  // Point 0 is no apex here but the centre of the depth 0 plane, and the far corners keep the full
  // rectangle of 8 x 6.
  const Vec3 expected[5] = {{0, 0, 0}, {-4, -3, 20}, {4, -3, 20}, {4, 3, 20}, {-4, 3, 20}};
  for (int i = 0; i < 5; ++i) ExpectNear(points[i], expected[i], 1e-4f);
  // The sides are parallel to the depth axis.
  const MathPlane sides[5] = {{-1, 0, 0, -4}, {0, -1, 0, -3}, {1, 0, 0, -4}, {0, 1, 0, -3},
                              {0, 0, 1, -20}};
  // The tolerance follows the largest distance: 0.2 for the far plane at 20, and 0.04 for the
  // sides at 3 and 4.
  for (int i = 0; i < 5; ++i) ExpectPlaneNear(planes[i], sides[i], 0.01f * (i == 4 ? 20 : 4));
  const Vec3 beyond[5] = {{-5, 0, 10}, {0, -3.5f, 1}, {4.5f, 2, 19}, {0, 3.5f, 10}, {0, 0, 21}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_GT(Side(planes[i], beyond[i]), 0) << i;
    // The inside point sits 0.1 from the right and bottom faces and 1 from the far one, so a plane
    // that is off by more than that fails.
    EXPECT_LT(Side(planes[i], {3.9f, -2.9f, 19}), 0) << i;
  }
}

// Runs each kind of change while a second holder keeps the old snapshot. The cases share the
// stacks and run in the order listed, so each starts from what the one before it left.
TEST_F(GrSnapshot, ChangesOfProjectionOrViewBuildANewSnapshot) {
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-2, -1, 2, 1}, 10);
  // The extra levels give the pop and restore cases below something to go back to.
  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  GrMatrix view;
  GrMatrixIdentity(&view);
  view.m[0][3] = 4;
  const Vec3 axis = {0, 0, 1};
  const Case cases[] = {
      {"push view", [] { GrTransformPush(GR_TRANSFORM_VIEW); }},
      {"pop view", [] { GrTransformPop(GR_TRANSFORM_VIEW, 1); }},
      {"restore projection", [] { GrTransformRestore(GR_TRANSFORM_PROJECTION, 1); }},
      {"load identity view", [] { GrTransformLoadIdentity(GR_TRANSFORM_VIEW); }},
      {"set top view", [&] { GrTransformSetTop(GR_TRANSFORM_VIEW, view); }},
      {"set top projection", [] {
         // Setting the top to its own value still counts as a change: a new snapshot follows from
         // the call, not from a comparison of contents.
         GrTransformSetTop(GR_TRANSFORM_PROJECTION, *GrTransformGetTop(GR_TRANSFORM_PROJECTION));
       }},
      {"translate view", [] { GrTransformTranslate(GR_TRANSFORM_VIEW, {1, 0, 0}); }},
      {"rotate view", [&] { GrTransformRotate(GR_TRANSFORM_VIEW, 0.3f, axis); }},
      {"scale projection", [] { GrTransformScaleUniform(GR_TRANSFORM_PROJECTION, 1.5f); }},
      {"normalize projection", [] { GrTransformNormalize(GR_TRANSFORM_PROJECTION, 0x1); }},
      {"multiply inverse view", [] { GrTransformMultiplyInverseView(GR_TRANSFORM_PROJECTION); }},
      {"pop inverse view", [] {
         GrTransformPush(GR_TRANSFORM_VIEW);
         GrTransformPopInverse(GR_TRANSFORM_VIEW);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    CGrTransformSnapshot* held = GrTransformGetSnapshot();
    // Raises the count to 2, so the change only takes the cache's reference away. Without it the
    // old snapshot would become a spare and come straight back as the next one, and the two
    // pointers would be equal.
    held->AddRef();  // as queued drawing does
    uint32_t id = held->GetId();
    GrMatrix heldView = held->m_view;
    test.change();
    CGrTransformSnapshot* next = GrTransformGetSnapshot();
    EXPECT_NE(next, held);
    EXPECT_NE(next->GetId(), id);
    EXPECT_EQ(memcmp(&next->m_view, GrTransformGetTop(GR_TRANSFORM_VIEW), sizeof(GrMatrix)), 0);
    // The held one keeps its id and its contents until its holder lets go.
    EXPECT_EQ(held->GetId(), id);
    EXPECT_EQ(GrIdResolve(DDI_ID_SNAPSHOT, id), held);
    EXPECT_EQ(memcmp(&held->m_view, &heldView, sizeof(GrMatrix)), 0);
    // This is now the last reference, so the snapshot goes to the spare list. It is not deleted,
    // which is why its id can still be read on the next line.
    GrTransformReleaseSnapshot(held);
    EXPECT_EQ(held->GetId(), DDI_INVALID_ID);
  }
  // Stacks 2 to 4 and the queries keep the current snapshot.
  CGrTransformSnapshot* current = GrTransformGetSnapshot();
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformRotate(GR_TRANSFORM_TEXTURE, 0.5f, axis);
  GrTransformScaleUniform(GR_TRANSFORM_BUMP_ENV, 2);
  GrTransformGetTop(GR_TRANSFORM_VIEW);
  Vec3 p = {1, 2, 3};
  GrTransformPoints(GR_TRANSFORM_PROJECTION, 1, 1, &p);
  GrTransformScreenToWorld(&p, 0, 0, 1);
  EXPECT_EQ(GrTransformGetSnapshot(), current);
}

// With no other holder, a change of view sends the snapshot to the spare list, and the next
// request takes it from there under a valid id.
TEST_F(GrSnapshot, TheLastReleaseRecyclesTheSnapshotWithoutItsId) {
  CGrTransformSnapshot* first = GrTransformGetSnapshot();
  uint32_t id = first->GetId();
  EXPECT_EQ(first->GetType(), uint32_t(DDI_ID_SNAPSHOT));
  GrTransformPush(GR_TRANSFORM_VIEW);  // the cache held the only reference
  EXPECT_EQ(first->GetId(), DDI_INVALID_ID);
  EXPECT_EQ(first->GetType(), uint32_t(DDI_IDS));
  EXPECT_FALSE(GrIdMgr(DDI_ID_SNAPSHOT).IsValid(id));
  // A spare keeps its one reference, ready for the cache to take over without another AddRef.
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(GrTransformGetSpareCountForTest(), 1u);
  CGrTransformSnapshot* second = GrTransformGetSnapshot();
  EXPECT_EQ(second, first);
  EXPECT_NE(second->GetId(), DDI_INVALID_ID);
  EXPECT_EQ(GrIdResolve(DDI_ID_SNAPSHOT, second->GetId()), second);
  EXPECT_EQ(GrTransformGetSpareCountForTest(), 0u);
}

// Both windings of one square must give the same planes. The first has the raw normal (0, 0, -1),
// and the eye at z = 2 is 10 in front of it. The second has (0, 0, 1), which puts the eye behind,
// so all five of its planes are negated.
TEST_F(GrSnapshot, AnOccluderSeenFromBehindIsFlipped) {
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-2, -1, 2, 1}, 100);
  const Vec3 eye = {1, -1, 2};
  GrTransformTranslate(GR_TRANSFORM_VIEW, {-eye.x, -eye.y, -eye.z});
  // A unit square in the plane z = 12, wound so that its raw normal faces the
  // eye, then the same square wound the other way.
  const Vec3 quads[8] = {{0, 0, 12}, {0, 1, 12}, {1, 1, 12}, {1, 0, 12},
                         {1, 0, 12}, {1, 1, 12}, {0, 1, 12}, {0, 0, 12}};
  GrTransformSetOccluders(2, quads);
  uint32_t id, count;
  float span;
  const MathPlane *planes, *occluders;
  GrSnapshotGetCullInfo(GrTransformGetSnapshot(), &id, &planes, &span, &count, &occluders);
  ASSERT_EQ(count, 10u);
  // Planes 0 to 4 belong to the first quad and 5 to 9 to the second, the face leading in each
  // group.
  ExpectPlaneNear(occluders[0], {0, 0, -1, 12}, 0.01f * 12);
  ExpectPlaneNear(occluders[5], occluders[0], 1e-6f);
  EXPECT_GT(Side(occluders[0], eye), 0);
  EXPECT_GT(Side(occluders[5], eye), 0);
  // The back-facing quad's edges are those of the front-facing one, negated
  // back: edge k of the reversed winding is edge 2 - k (edge 3 stays edge 3).
  const int match[4] = {2, 1, 0, 3};
  // Edge 0 of the second quad runs from (1, 0) to (1, 1), which is edge 2 of the first run
  // backwards.
  for (int k = 0; k < 4; ++k) ExpectPlaneNear(occluders[6 + k], occluders[1 + match[k]], 1e-5f);
  // Edge planes pass through the eye and their edge, the square's centre on the
  // negative side.
  for (int k = 0; k < 4; ++k) {
    // Edge planes all contain the eye, so together they bound the region that the square hides
    // from it.
    EXPECT_NEAR(Side(occluders[1 + k], eye), 0, 1e-4f);
    EXPECT_NEAR(Side(occluders[1 + k], quads[k]), 0, 1e-4f);
    EXPECT_LT(Side(occluders[1 + k], {0.5f, 0.5f, 12}), 0);
  }
  // A second call with fewer quads keeps the storage and lowers the count.
  GrTransformSetOccluders(1, quads + 4);
  GrSnapshotGetCullInfo(GrTransformGetSnapshot(), &id, &planes, &span, &count, &occluders);
  EXPECT_EQ(count, 5u);
  ExpectPlaneNear(occluders[0], {0, 0, -1, 12}, 0.01f * 12);
}

// Uses no fixture, so there is no device. GrTransformGetSnapshot returns an existing snapshot
// before it looks at the device count, so the test also needs the cache to be empty at this point.
TEST(GrSnapshotNoDevice, GetSnapshotWithoutADeviceIsFatal) {
  ASSERT_EQ(IGrDeviceGetCount(), 0u);
  EXPECT_ASSERTS(GrTransformGetSnapshot(), "IGrDeviceGetCount()");
}

TEST_F(GrSnapshot, ANewDeviceGetsAFreshSnapshot) {
  CGrTransformSnapshot* first = GrTransformGetSnapshot();
  EXPECT_NE(first->GetId(), DDI_INVALID_ID);
  // The first pointer must not be used after this, since emptying the cache deletes the snapshot.
  // The new one is checked by its id and contents, as its address might be the same.
  Destroy(m_devices.back());  // the last device: the cache is freed
  EXPECT_EQ(GrTransformGetSpareCountForTest(), 0u);
  GrTransformTranslate(GR_TRANSFORM_WORLD, {1, 0, 0});  // no snapshot to drop
  Create();
  GrTransformTranslate(GR_TRANSFORM_VIEW, {0, 0, -5});
  CGrTransformSnapshot* second = GrTransformGetSnapshot();
  EXPECT_NE(second->GetId(), DDI_INVALID_ID);
  EXPECT_EQ(GrIdResolve(DDI_ID_SNAPSHOT, second->GetId()), second);
  // The view moves the world by -5 in z, so the point it maps to the origin, the eye, is (0, 0,
  // 5).
  ExpectNear(second->m_points[0], {0, 0, 5}, 1e-5f);
}

TEST_F(GrSnapshot, PerspectiveScreenTakesTheBackBufferAspect) {
  const float fov = 1.0f, depth = 10;
  struct Case {
    uint32_t width, height;
    float aspect;
  };
  // The aspect falls back to 1 while either side of the back buffer is 0. With 1600 x 900 it is
  // about 1.778, so a vertical tangent of tan(0.5), about 0.546, goes with a horizontal one of
  // about 0.971.
  const Case cases[] = {{0, 0, 1}, {1600, 0, 1}, {1600, 900, 1600.0f / 900}};
  uint32_t id = GrDeviceGetCurrentId();
  GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
  for (const Case& test : cases) {
    g_grCallbackTable.deviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX, test.width,
                                      false);
    g_grCallbackTable.deviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CY, test.height,
                                      false);
    // Starts each case from reset stacks, so the tangents read below come from this case's
    // projection.
    GrTransformResetForTest();
    GrTransformPerspectiveScreen(GR_TRANSFORM_PROJECTION, fov, depth, GR_PERSPECTIVE_VERTICAL);
    Vec2 tangents;
    GrTransformGetFovTangents(&tangents);
    EXPECT_NEAR(tangents.y, std::tan(fov / 2), 1e-6f);
    EXPECT_NEAR(tangents.x / tangents.y, test.aspect, 1e-5f) << test.width << "x" << test.height;
  }
}

// --- driver reads

class CFakeModel : public CGrModelBase {
 public:
  // The call to at() rejects a bad submodel index before the plain lookup. The pointer leads into
  // the vector, so the list must not be changed while a result is in use.
  const GrMatrix* GetSubmodelTransforms(uint32_t submodel, uint32_t* count) override {
    *count = uint32_t(submodels.at(submodel).size());
    return submodels[submodel].data();
  }
  const GrMatrix* GetTextureTransforms(uint32_t* count) override {
    *count = uint32_t(texture.size());
    return texture.data();
  }
  const GrMatrix* GetSecondTextureTransforms(uint32_t* count) override {
    *count = uint32_t(bump.size());
    return bump.data();
  }
  void GatherRenderItems(uint32_t, float*, uint32_t, uint32_t, GrSortGroups&) override {}
  std::vector<std::vector<GrMatrix>> submodels;
  std::vector<GrMatrix> texture, bump;
};

// Entry [r][c] is base + 4 * r + c, so a value tells where it came from: with base 20, 24 is
// m[1][0] and 23 is m[0][3].
GrMatrix Numbered(float base) {
  GrMatrix m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = base + float(r * 4 + c);
  m.flags = 0x7;
  return m;
}

// Adds one model to the snapshot fixture. It is created once the device exists and released before
// the base class takes the device down; the fixture holds its own reference in between.
class GrTransformReads : public GrSnapshot {
 protected:
  void SetUp() override {
    GrSnapshot::SetUp();
    m_model = new CFakeModel;
    m_model->AddRef();
  }
  void TearDown() override {
    m_model->Release();
    GrSnapshot::TearDown();
  }
  CFakeModel* m_model = nullptr;
};

TEST_F(GrTransformReads, SnapshotSlotGivesViewProjectionAndEye) {
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-2, -1, 2, 1}, 50);
  const Vec3 eye = {3, -4, 5};
  GrTransformLookAt(GR_TRANSFORM_VIEW, eye, {0, 0, 0}, {0, 0, 1});
  CGrTransformSnapshot* snapshot = GrTransformGetSnapshot();
  float view[16], projection[16], position[3], expected[16];
  g_grCallbackTable.transformGetSnapshot(snapshot->GetId(), view, projection, position);
  // The eye is compared with a tolerance because it is worked back from the view. The matrices are
  // compared bit for bit, since both sides put the same input through the same conversion.
  ExpectNear({position[0], position[1], position[2]}, eye, 1e-4f);
  GrMatrixTo4x4(*GrTransformGetTop(GR_TRANSFORM_VIEW), expected);
  EXPECT_EQ(memcmp(view, expected, sizeof(view)), 0);
  GrMatrixProjectionTo4x4(*GrTransformGetTop(GR_TRANSFORM_PROJECTION), expected);
  EXPECT_EQ(memcmp(projection, expected, sizeof(projection)), 0);
  // An orthographic projection goes out as it stands.
  GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-2, -1, 2, 1}, 50);
  // The new projection dropped the old snapshot and its id with it, so the driver's read needs the
  // new id.
  snapshot = GrTransformGetSnapshot();
  g_grCallbackTable.transformGetSnapshot(snapshot->GetId(), view, projection, position);
  GrMatrixTo4x4(*GrTransformGetTop(GR_TRANSFORM_PROJECTION), expected);
  EXPECT_EQ(memcmp(projection, expected, sizeof(projection)), 0);
}

// Compares each returned plane, applied to a model-space point, with the same point taken step by
// step through world, view and the projection's row 2.
TEST_F(GrTransformReads, SubmodelViewPlaneGivesTheClipW) {
  uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-2, -1, 3, 1.5f}, 80);
  GrTransformLookAt(GR_TRANSFORM_VIEW, {3, -4, 5}, {-1, 2, 0}, {0, 0, 1});
  // Submodel 0 stays empty and the transforms go into submodel 1, so a read that ignored the index
  // would not find them.
  m_model->submodels.resize(2);
  for (int i = 0; i < 6; ++i) {
    float rows[3][4];
    for (auto& row : rows)
      for (float& value : row) value = uniform(-3, 3);
    GrMatrix w;
    GrMatrixFromRows(&w, rows[0], rows[1], rows[2]);
    m_model->submodels[1].push_back(w);
  }
  CGrTransformSnapshot* snapshot = GrTransformGetSnapshot();
  const float* planes = nullptr;
  g_grCallbackTable.transformGetSubmodelView(snapshot->GetId(), m_model->GetId(), 1, &planes);
  const GrMatrix& projection = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
  for (int i = 0; i < 6; ++i) {
    for (int n = 0; n < 4; ++n) {
      Vec3 p = {uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)};
      Vec3 clip = p;
      // Projection * view * world, point by point.
      const GrMatrix& w = m_model->submodels[1][i];
      clip = {w.m[0][0] * clip.x + w.m[0][1] * clip.y + w.m[0][2] * clip.z + w.m[0][3],
              w.m[1][0] * clip.x + w.m[1][1] * clip.y + w.m[1][2] * clip.z + w.m[1][3],
              w.m[2][0] * clip.x + w.m[2][1] * clip.y + w.m[2][2] * clip.z + w.m[2][3]};
      // The projection is left out here: only its row 2 is wanted, and the next statement applies
      // that by hand.
      GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &clip);
      float clipW = projection.m[2][0] * clip.x + projection.m[2][1] * clip.y +
                    projection.m[2][2] * clip.z + projection.m[2][3];
      const float* plane = planes + i * 4;
      float value = plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
      // The tolerance is scaled by 80, the depth of the frustum, since the values grow with the
      // depth.
      EXPECT_NEAR(value, clipW, 1e-5f * 80) << i;
    }
  }
}

TEST_F(GrTransformReads, SubmodelMatricesInBothLayouts) {
  // The two submodels differ in length, so a count of 3 shows that index 1 was read.
  m_model->submodels = {{Numbered(0)}, {Numbered(100), Numbered(200), Numbered(300)}};
  const GrMatrix* transforms = nullptr;
  g_grCallbackTable.modelGetSubmodelTransforms(m_model->GetId(), 1, &transforms);
  EXPECT_EQ(transforms, m_model->submodels[1].data());
  uint32_t count4 = 0, count3 = 0;
  const float *m4 = nullptr, *m3 = nullptr;
  g_grCallbackTable.modelGetSubmodelMatrices(m_model->GetId(), 1, &count4, &m4);
  IGrModelGetSubmodelMatrices3x4(m_model->GetId(), 1, &count3, &m3);
  ASSERT_EQ(count4, 3u);
  ASSERT_EQ(count3, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const GrMatrix& m = m_model->submodels[1][i];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        // For i = 1, r = 1, c = 2 the value is 206. It sits at 12 + 4 + 2 = 18 in the row layout
        // and at 16 + 8 + 1 = 25 in the 4x4 one, which runs column by column.
        EXPECT_EQ(m3[i * 12 + r * 4 + c], m.m[r][c]);
        EXPECT_EQ(m4[i * 16 + c * 4 + r], m.m[r][c]);
      }
    EXPECT_EQ(m4[i * 16 + 15], 1);
    EXPECT_EQ(m4[i * 16 + 3], 0);
  }
}

TEST_F(GrTransformReads, BumpMatricesSkipUnlistedEntries) {
  m_model->bump = {Numbered(10), Numbered(20)};
  // 0x101 masked with 0xFF is 1, so both entries must come from the second matrix.
  const uint32_t both[2] = {1, 0x100 | 1};  // high bits are flags of the driver
  const float* out = nullptr;
  g_grCallbackTable.modelGetBumpMatrices(m_model->GetId(), 2, both, &out);
  const std::vector<float> second = {20, 24, 21, 25};  // m00, m10, m01, m11
  EXPECT_EQ(std::vector<float>(out, out + 4), second);
  EXPECT_EQ(std::vector<float>(out + 4, out + 8), second);
  const uint32_t skipFirst[2] = {DDI_INVALID_ID, 0};
  // Entry 0 is skipped and must still hold what the call before wrote, so these two calls have to
  // stay in this order.
  g_grCallbackTable.modelGetBumpMatrices(m_model->GetId(), 2, skipFirst, &out);
  EXPECT_EQ(std::vector<float>(out, out + 4), second);  // kept
  EXPECT_EQ(std::vector<float>(out + 4, out + 8), (std::vector<float>{10, 14, 11, 15}));
  // Two matrices are listed, so 2 is the first index out of range.
  const uint32_t beyond[1] = {2};
  EXPECT_ASSERTS(g_grCallbackTable.modelGetBumpMatrices(m_model->GetId(), 1, beyond, &out),
                 "index < transformCount");
}

TEST_F(GrTransformReads, TexCoordMatricesIn2dAnd3dForm) {
  m_model->texture = {Numbered(0), Numbered(40)};
  // Entry 1 is skipped, and its floats are left unchecked because they depend on earlier calls.
  // Entry 2 starts at float 32, as a skipped entry still takes up its 16 floats.
  const uint32_t indices[3] = {1, DDI_INVALID_ID, 0};
  const uint32_t flags3d[3] = {0, 0, 1};
  const float* out = nullptr;
  g_grCallbackTable.modelGetTexCoordMatrices(m_model->GetId(), 3, indices, flags3d, &out);
  // Transform 1 in the 2-D texture form: (m00, m10, 0, 0), (m01, m11, 0, 0),
  // (m03, m13, 1, 0), (0, 0, 0, 1).
  const std::vector<float> form2d = {40, 44, 0, 0, 41, 45, 0, 0, 43, 47, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::vector<float>(out, out + 16), form2d);
  float form3d[16];
  GrMatrixTo4x4(m_model->texture[0], form3d);
  EXPECT_EQ(memcmp(out + 32, form3d, sizeof(form3d)), 0);
  // Masked to 2, which is past the two listed transforms: the range check applies to the low byte,
  // not to the whole value.
  const uint32_t beyond[1] = {0x102};
  EXPECT_ASSERTS(
      g_grCallbackTable.modelGetTexCoordMatrices(m_model->GetId(), 1, beyond, flags3d, &out),
      "index < transformCount");
}

}  // namespace
