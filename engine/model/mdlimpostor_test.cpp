// Model impostors on the recording device: the octant rule, the quad, target
// set sharing and moves, the cross-fade, the render's use, device resets, the
// device without impostor support, a full pool and the sets that make no
// picture.
#include "engine/model/mdlimpostor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/testlib/grrecorder.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdltex.h"

namespace {

constexpr float kOrigin[3] = {0, 0, 0};
constexpr uint32_t kImpostorBit = 0x100000;

std::array<uint8_t, 16> Cylinder(float radius, float top, float bottom) {
  std::array<uint8_t, 16> b{};
  const float f[4] = {0, radius, top, bottom};  // a word before the three values
  std::memcpy(b.data(), f, sizeof f);
  return b;
}

class MdlImpostor : public MdlModelFixture {
 protected:
  void SetUp() override {
    MdlModelFixture::SetUp();
    SetMetric(kImpostorBit);
    ModelImpostorsStart();
    ASSERT_TRUE(ModelImpostorsRunning());
  }
  void TearDown() override {
    for (uint32_t id : m_ids) ModelImpostorRelease(id);
    for (HandleRec* h : m_handles) HandleClose(h);
    ModelImpostorFailMaterialsForTest(false);
    while (ModelGetTexturesForcedReady() > 0) ModelSetTexturesForcedReady(0);
    ModelImpostorsStop();
    MdlModelFixture::TearDown();
  }
  void SetMetric(uint32_t bits) {
    if (GrDeviceGetMode(m_device) >= GR_MODES) GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, bits);
  }
  // A loaded model file with impostor permission; its model keeps an entry.
  HModel Model(uint32_t id, float radius = 60, float top = 100, float bottom = 0,
               float distance = 1000) {
    MdlTestExpandedSkeleton s = Skeleton();
    s.flags = 0x2;  // impostor allowed
    s.impostorDistance = distance;
    s.cylinders = {Cylinder(radius, top, bottom)};
    MdlTestExpandedGeometry g = Geometry();
    for (auto& list : g.geosets[0].indices) list.resize(300, 0);  // not trivial
    WriteStream(id, MDL_STREAM_EXPANDED, Image(Build(g), Build(s)));
    HModel model = ModelCreateBasic(IdPath(id).c_str(), kOrigin);
    m_handles.push_back(model);
    return model;
  }
  uint32_t Create(HModel model, const float forward[3], uint32_t flags = 0) {
    CModel* m = Object(model);
    const float up[3] = {0, 0, 1};
    const uint32_t id = ModelImpostorCreate(m->m_geom, m->m_skel, kOrigin, forward, up, 8, flags);
    if (id) m_ids.push_back(id);
    return id;
  }
  void Release(uint32_t id) {
    ModelImpostorRelease(id);
    m_ids.erase(std::find(m_ids.begin(), m_ids.end(), id));
  }
  // Decides with the eye at distance d from the origin, seen from angle
  // (the eye on that angle's side).
  static uint32_t Decide(uint32_t id, float d, int64_t now, uint32_t flags = 0, float D2 = 1e6f,
                         uint32_t angle = 0, uint32_t* considered = nullptr) {
    const float a = -0.3926991f - 0.7853982f * float(angle);
    MdlView view;
    view.eye[0] = d * std::cos(a);
    view.eye[1] = d * std::sin(a);
    uint32_t c = 0;
    const uint32_t r = ModelImpostorDecide(id, &view, D2, now, flags, &c);
    if (considered) *considered = c;
    return r;
  }

  struct Ask {
    uint32_t id, angle;
  };
  // The models of files a and b, each facing the eight octants with and
  // without the impostor flag: 32 sets, every angle of which is one ask (256
  // asks, more than the pool's 224 cells).
  std::vector<Ask> EveryAngleOf32Sets(uint32_t a, uint32_t b) {
    std::vector<Ask> asks;
    for (HModel model : {Model(a), Model(b)})
      for (uint32_t o = 0; o < 8; ++o) {
        const float turn = 0.7853982f * float(o) + 0.1f;
        const float f[3] = {std::cos(turn), std::sin(turn), 0};
        for (uint32_t flag : {0u, uint32_t(MODEL_CREATE_IMPOSTOR_FLAG)}) {
          const uint32_t id = Create(model, f, flag);
          for (uint32_t angle = 0; angle < 8; ++angle) asks.push_back({id, angle});
        }
      }
    return asks;
  }

  std::vector<uint32_t> m_ids;
  std::vector<HandleRec*> m_handles;
};

TEST(MdlImpostorOctant, DirectionsAndTies) {
  // The view direction from the eye to the model picks the angle whose
  // camera lies on the eye's side: -a_i gives i.
  const float dirs[8][2] = {{0.8924f, -0.3696f}, {0.3696f, -0.8924f}, {-0.3696f, -0.8924f},
                            {-0.8924f, -0.3696f}, {-0.8924f, 0.3696f}, {-0.3696f, 0.8924f},
                            {0.3696f, 0.8924f},   {0.8924f, 0.3696f}};
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(ModelImpostorOctant(-dirs[i][0], -dirs[i][1]), i) << i;
  struct Tie {
    float x, y;
    uint32_t octant;
  };
  const Tie ties[] = {{1, 1, 2},  {-1, 1, 1}, {1, -1, 5}, {-1, -1, 6}, {0, 0, 5},
                      {1, 0, 4},  {-1, 0, 7}, {0, 1, 2},  {0, -1, 5},  {-0.0f, 1, 2}};
  for (const Tie& t : ties) EXPECT_EQ(ModelImpostorOctant(t.x, t.y), t.octant) << t.x << "," << t.y;
}

TEST_F(MdlImpostor, QuadVerticesForKnownBoundsAndDistance) {
  HModel model = Model(0x401, 60, 100, 0, 1000);
  const uint32_t id = Object(model)->m_impostor;
  // The bounds and distance as loaded.
  const MdlCylinder& cyl = Object(model)->m_skel->m_cylinders[0];
  const double R = Object(model)->m_skel->m_impostorDistance, radius = cyl.radius, top = cyl.top,
               bottom = cyl.bottom;
  ASSERT_NE(id, 0u);
  float v[4][5];
  ASSERT_TRUE(ModelImpostorQuadVerticesForTest(id, v));
  // The camera of the projection: a look-at from (0.9659258 R, 0, -205.4) to
  // (0, 0, -76) with up (0, 0, -1), depth along the view.
  const double ex = 0.9659258 * R, ez = -205.4;
  double zx = -ex, zz = -76 - ez;
  const double zl = std::sqrt(zx * zx + zz * zz);
  zx /= zl;
  zz /= zl;
  // x axis = up × z normalised: (0, 0, -1) × (zx, 0, zz) = (0, -zx, 0) with
  // -zx > 0, so (0, 1, 0); y axis = z × x = (-zz, 0, zx).
  const double xy = 1;
  const double yx = -zz, yz = zx;
  double depth = -1e30;
  double p[8][3];
  for (int i = 0; i < 8; ++i) {
    const double c[3] = {i & 1 ? radius : -radius, i & 2 ? radius : -radius, i & 4 ? -bottom : -top};
    const double d[3] = {c[0] - ex, c[1], c[2] - ez};
    p[i][0] = d[1] * xy;
    p[i][1] = d[0] * yx + d[2] * yz;
    p[i][2] = d[0] * zx + d[2] * zz;
    depth = std::max(depth, p[i][2]);
  }
  double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
  for (auto& c : p) {
    const double x = c[0] * depth / c[2], y = c[1] * depth / c[2];
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  const double a = R * 0.9659258 / depth, cz = -(top + bottom) / 2, h = a * (maxY - minY) / 2;
  const double expect[4][5] = {{a * minX, 0, cz - h, 1, 1},
                               {a * maxX, 0, cz - h, 0, 1},
                               {a * minX, 0, cz + h, 1, 0},
                               {a * maxX, 0, cz + h, 0, 0}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(v[i][k], expect[i][k], 0.02) << i << "," << k;
  // The box is symmetric about the plane of the eye: so is the quad.
  EXPECT_NEAR(v[0][0], -v[1][0], 0.01);
  EXPECT_GT(v[1][0], 0);
}

TEST_F(MdlImpostor, ModelsOfOneOctantShareASet) {
  HModel model = Model(0x402);
  const float north[3] = {0, 1, 0}, nearNorth[3] = {0.1f, 0.995f, 0}, south[3] = {0, -1, 0};
  const uint32_t a = Create(model, north), b = Create(model, nearNorth), c = Create(model, south);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(ModelImpostorSetOf(a), ModelImpostorSetOf(b));
  EXPECT_NE(ModelImpostorSetOf(a), ModelImpostorSetOf(c));
  // The creation flag 0x40 is part of the key.
  const uint32_t d = Create(model, north, MODEL_CREATE_IMPOSTOR_FLAG);
  EXPECT_NE(ModelImpostorSetOf(a), ModelImpostorSetOf(d));
  // A set lives while any entry uses it: its pictures survive one release.
  const uint32_t live = HandleLiveCount();
  const uint32_t e = Create(model, south);
  EXPECT_EQ(ModelImpostorSetOf(c), ModelImpostorSetOf(e));
  ASSERT_EQ(Decide(c, 5000, 100), 1u);
  EXPECT_EQ(ModelImpostorCellCount(), 1u);
  Release(c);
  EXPECT_EQ(ModelImpostorCellCount(), 1u);
  Release(e);
  EXPECT_EQ(ModelImpostorCellCount(), 0u);
  // Every handle of the picture (its model, cell and material) and of the
  // two entries (their quads) is closed.
  EXPECT_EQ(HandleLiveCount(), live - 1);  // c's quad too
}

TEST_F(MdlImpostor, TurningAcrossAnOctantUsesTheOtherSetsPictures) {
  HModel model = Model(0x403);
  const float north[3] = {0, 1, 0}, south[3] = {0, -1, 0}, up[3] = {0, 0, 1};
  const uint32_t a = Create(model, north), b = Create(model, south);
  ASSERT_EQ(Decide(a, 5000, 100), 1u);
  ASSERT_EQ(Decide(b, 5000, 100), 1u);
  const uint32_t pictures = ModelImpostorPictureCount();
  const uint32_t southSet = ModelImpostorSetOf(b);
  ModelImpostorMove(a, kOrigin, south, up);
  EXPECT_EQ(ModelImpostorSetOf(a), southSet);
  EXPECT_EQ(Decide(a, 5000, 200), 1u);
  EXPECT_EQ(ModelImpostorPictureCount(), pictures);
  // Within one octant nothing changes.
  const float southish[3] = {0.2f, -0.98f, 0};
  ModelImpostorMove(a, kOrigin, southish, up);
  EXPECT_EQ(ModelImpostorSetOf(a), southSet);
}

TEST_F(MdlImpostor, TransitionRampsAndFreezes) {
  HModel model = Model(0x404);
  const uint32_t id = Object(model)->m_impostor;
  ASSERT_NE(id, 0u);
  EXPECT_EQ(ModelImpostorTransition(id), -1);
  // Far: decided fully impostor at once.
  ASSERT_EQ(Decide(id, 5000, 1000), 1u);
  EXPECT_EQ(ModelImpostorTransition(id), 150000);
  // Inward (the eye at 500 < 1000): down by the elapsed units.
  Decide(id, 500, 51000);
  EXPECT_EQ(ModelImpostorTransition(id), 100000);
  // Render flag 0x2 freezes it.
  Decide(id, 500, 91000, MODEL_RENDER_KEEP_DETAIL);
  EXPECT_EQ(ModelImpostorTransition(id), 100000);
  Decide(id, 500, 191000);
  EXPECT_EQ(ModelImpostorTransition(id), 0);
  uint32_t considered = 0;
  Decide(id, 500, 300000, 0, 1e6f, 0, &considered);
  EXPECT_EQ(ModelImpostorTransition(id), 0);
  EXPECT_EQ(considered, 1u);
  // Outward: up linearly, clamped.
  Decide(id, 5000, 337500);
  EXPECT_EQ(ModelImpostorTransition(id), 37500);
  Decide(id, 5000, 1000000);
  EXPECT_EQ(ModelImpostorTransition(id), 150000);
  // Opacity follows w: half way, half of each.
  Decide(id, 500, 1075000);
  EXPECT_EQ(ModelImpostorTransition(id), 75000);
  uint32_t modelOpacity = 0;
  EXPECT_EQ(ModelImpostorOpacity(id, 200, &modelOpacity), 0u);
  EXPECT_EQ(modelOpacity, 100u);
  Decide(id, 5000, 1300000);
  EXPECT_EQ(ModelImpostorOpacity(id, 200, &modelOpacity), 1u);
  EXPECT_EQ(modelOpacity, 0u);
}

TEST_F(MdlImpostor, FlagOneQueuesTheImpostorAlone) {
  ModelSetTexturesForcedReady(1);
  HModel model = Model(0x405);
  CModel* m = Object(model);
  ASSERT_NE(m->m_impostor, 0u);
  ModelSetView(5000, 0, 0, -1, 0, 0);
  ModelRenderList list;
  ModelRender(model, 0, &list, MODEL_RENDER_IMPOSTOR_ALONE);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0], ModelImpostorQuad(m->m_impostor));
  // Near, with flag 0x1, the model draws itself and no picture is made.
  ModelSetView(100, 0, 0, -1, 0, 0);
  list.Clear();
  ModelRender(model, 0, &list, MODEL_RENDER_IMPOSTOR_ALONE);
  ASSERT_GE(list.Count(), 1u);
  EXPECT_NE(list[0], ModelImpostorQuad(m->m_impostor));
}

TEST_F(MdlImpostor, DeviceResetRendersEveryReadyPictureAgain) {
  HModel model = Model(0x406);
  const uint32_t id = Object(model)->m_impostor;
  ASSERT_EQ(Decide(id, 5000, 100, 0, 1e6f, 0), 1u);
  ASSERT_EQ(Decide(id, 5000, 100, 0, 1e6f, 3), 1u);
  const uint32_t pictures = ModelImpostorPictureCount();
  ModelImpostorTick(200);
  EXPECT_EQ(ModelImpostorPictureCount(), pictures);
  GrDeviceReset(m_device);
  ModelImpostorTick(300);
  EXPECT_EQ(ModelImpostorPictureCount(), pictures + 2);
  EXPECT_EQ(Decide(id, 5000, 400, 0, 1e6f, 3), 1u);
  // A reset that loses the support shuts the system down.
  SetMetric(0);
  GrDeviceReset(m_device);
  ModelImpostorTick(500);
  EXPECT_FALSE(ModelImpostorsRunning());
  EXPECT_EQ(ModelImpostorCellCount(), 0u);
  EXPECT_EQ(Decide(id, 5000, 600), 0u);
}

TEST_F(MdlImpostor, WithoutDeviceSupportNoModelGetsAnImpostor) {
  ModelImpostorsStop();
  SetMetric(0);
  ModelImpostorsStart();
  EXPECT_FALSE(ModelImpostorsRunning());
  ModelSetTexturesForcedReady(1);
  HModel model = Model(0x407);
  EXPECT_EQ(Object(model)->m_impostor, 0u);
  const float north[3] = {0, 1, 0};
  EXPECT_EQ(Create(model, north), 0u);
  ModelSetView(5000, 0, 0, -1, 0, 0);
  ModelRenderList list;
  ModelRender(model, 0, &list, 0);
  EXPECT_GE(list.Count(), 1u);
}

TEST_F(MdlImpostor, AFullPoolDrawsTheModel) {
  // 64 × 64 cells: 16 per sheet, 224 in all. Two files × 16 sets × 8 angles
  // ask for more.
  HModel models[2] = {Model(0x408), Model(0x409)};
  const float up[3] = {0, 0, 1};
  uint32_t granted = 0, refused = 0;
  for (HModel model : models) {
    for (uint32_t o = 0; o < 8; ++o) {
      const float a = 0.7853982f * float(o) + 0.1f;
      const float f[3] = {std::cos(a), std::sin(a), 0};
      for (uint32_t flag : {0u, uint32_t(MODEL_CREATE_IMPOSTOR_FLAG)}) {
        const uint32_t id = Create(model, f, flag);
        (void)up;
        for (uint32_t angle = 0; angle < 8; ++angle) {
          uint32_t considered = 0;
          if (Decide(id, 5000, 100, 0, 1e6f, angle, &considered))
            ++granted;
          else
            ++refused;
        }
      }
    }
  }
  EXPECT_EQ(granted, 224u);
  EXPECT_EQ(refused, 256u - 224u);
  EXPECT_EQ(ModelImpostorCellCount(), 224u);
}

TEST_F(MdlImpostor, TheSweepGivesUnrequestedCellsToRequestedPictures) {
  std::vector<Ask> refused;
  for (const Ask& a : EveryAngleOf32Sets(0x40C, 0x40D))
    if (!Decide(a.id, 5000, 100, 0, 1e6f, a.angle)) refused.push_back(a);
  ASSERT_EQ(refused.size(), 32u);
  // Half a second later only the refused pictures are asked for: the sweep
  // frees the cells nobody asked for, and the next asks get them.
  for (const Ask& a : refused) EXPECT_EQ(Decide(a.id, 5000, 60000, 0, 1e6f, a.angle), 0u);
  ModelImpostorTick(60000);
  EXPECT_EQ(ModelImpostorCellCount(), 224u - 32u);
  uint32_t granted = 0;
  for (const Ask& a : refused) granted += Decide(a.id, 5000, 60001, 0, 1e6f, a.angle);
  EXPECT_EQ(granted, 32u);
  EXPECT_EQ(ModelImpostorCellCount(), 224u);
}

TEST_F(MdlImpostor, DegenerateSetMakesNoPicture) {
  HModel model = Model(0x40A, 60, 300, 0);
  CModel* m = Object(model);
  const float north[3] = {0, 1, 0};
  // The eye (0.9659258 R, 0, -205.4) inside the bounds (R = 10 with radius 60
  // and height 300), and a distance that is not a number.
  for (float R : {10.0f, NAN}) {
    const float saved = m->m_skel->m_impostorDistance;
    m->m_skel->m_impostorDistance = R;
    const uint32_t id = Create(model, north, MODEL_CREATE_IMPOSTOR_FLAG);
    m->m_skel->m_impostorDistance = saved;
    ASSERT_NE(id, 0u);
    const uint32_t pictures = ModelImpostorPictureCount();
    EXPECT_EQ(Decide(id, 5000, 100), 0u) << R;
    EXPECT_EQ(ModelImpostorCellCount(), 0u);
    EXPECT_EQ(ModelImpostorPictureCount(), pictures);
    EXPECT_EQ(ModelImpostorQuad(id), nullptr);
    Release(id);
  }
}

TEST_F(MdlImpostor, AMaterialThatCannotBeMadeReleasesItsCell) {
  HModel model = Model(0x40B);
  const uint32_t id = Object(model)->m_impostor;
  ModelImpostorFailMaterialsForTest(true);
  EXPECT_EQ(Decide(id, 5000, 100), 0u);
  EXPECT_EQ(ModelImpostorCellCount(), 0u);
  EXPECT_EQ(ModelImpostorAngleStatus(ModelImpostorSetOf(id), 0), MODEL_IMPOSTOR_NOT_AVAILABLE);
  ModelImpostorFailMaterialsForTest(false);
  EXPECT_EQ(Decide(id, 5000, 200), 1u);
  EXPECT_EQ(ModelImpostorCellCount(), 1u);
}

}  // namespace

namespace {

TEST_F(MdlImpostor, APictureIsDrawnIntoItsCell) {
  HModel model = Model(0x40E);
  const uint32_t id = Object(model)->m_impostor;
  m_rec.Clear();
  ASSERT_EQ(Decide(id, 5000, 100), 1u);
  const std::vector<uint32_t> types = GrRecordTypes(m_rec.Records());
  // The cell's sheet becomes the target, the viewport the cell, and the cell
  // is cleared before the model is drawn.
  auto at = [&](uint32_t type) {
    return std::find(types.begin(), types.end(), type) - types.begin();
  };
  const auto target = at(DDI_CMD_RENDER_TARGET), viewport = at(DDI_CMD_VIEWPORT),
             clear = at(DDI_CMD_CLEAR);
  ASSERT_LT(size_t(clear), types.size());
  EXPECT_LT(target, clear);
  EXPECT_LT(viewport, clear);
}

// The world and view transforms in force when the picture of the entry's
// angle 0 is drawn.
struct PictureTransforms {
  GrMatrix world, view;
};

TEST_F(MdlImpostor, APictureShowsTheModelUprightFromItsAnglesCamera) {
  // A model facing +y at the origin: its placement is the identity, so the
  // world transform its picture is drawn with must be too (not turned over).
  HModel model = Model(0x40F);
  const uint32_t id = Object(model)->m_impostor;
  std::vector<PictureTransforms> atDraw;
  m_rec.onRecord = [&](uint32_t, const uint8_t* record) {
    uint32_t type;
    std::memcpy(&type, record + DDI_OFS_TYPE, 4);
    if (type == DDI_CMD_DRAW_GEOSET)
      atDraw.push_back(
          {*GrTransformGetTop(GR_TRANSFORM_WORLD), *GrTransformGetTop(GR_TRANSFORM_VIEW)});
  };
  ASSERT_EQ(Decide(id, 5000, 100), 1u);
  m_rec.onRecord = nullptr;
  ASSERT_FALSE(atDraw.empty());
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(atDraw[0].world.m[r][c], r == c ? 1 : 0, 1e-6) << r << "," << c;
  // The camera of angle 0 is R times that angle's direction (already of
  // length 0.9659258, as the projection's eye) from the model, 205.4 up: the
  // view takes it to its origin.
  const float R = Object(model)->m_skel->m_impostorDistance;
  const float camera[3] = {0.8924f * R, -0.3696f * R, -205.4f};
  const GrMatrix& v = atDraw[0].view;
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR(v.m[r][0] * camera[0] + v.m[r][1] * camera[1] + v.m[r][2] * camera[2] + v.m[r][3],
                0, 0.5)
        << r;
}

TEST_F(MdlImpostor, TheSweepGivesNoCellToADegenerateSet) {
  // The pool full of pictures that are all still asked for ...
  std::vector<Ask> granted;
  for (const Ask& a : EveryAngleOf32Sets(0x411, 0x412))
    if (Decide(a.id, 5000, 100, 0, 1e6f, a.angle)) granted.push_back(a);
  ASSERT_EQ(ModelImpostorCellCount(), 224u);
  // ... and a set whose projection is degenerate asked for most.
  HModel odd = Model(0x413);
  CModel* m = Object(odd);
  const float saved = m->m_skel->m_impostorDistance;
  m->m_skel->m_impostorDistance = NAN;
  const float north[3] = {0, 1, 0};
  const uint32_t degenerate = Create(odd, north, MODEL_CREATE_IMPOSTOR_FLAG);
  m->m_skel->m_impostorDistance = saved;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Decide(degenerate, 5000, 60000), 0u);
  for (const Ask& a : granted) EXPECT_EQ(Decide(a.id, 5000, 60000, 0, 1e6f, a.angle), 1u);
  const uint32_t pictures = ModelImpostorPictureCount();
  ModelImpostorTick(60000);
  EXPECT_EQ(ModelImpostorAngleStatus(ModelImpostorSetOf(degenerate), 0),
            MODEL_IMPOSTOR_NOT_AVAILABLE);
  EXPECT_EQ(ModelImpostorPictureCount(), pictures);
  EXPECT_EQ(ModelImpostorCellCount(), 224u);
}

TEST_F(MdlImpostor, AModelWhoseImpostorIsNotDrawnShowsAtItsOwnOpacity) {
  ModelSetTexturesForcedReady(1);
  HModel model = Model(0x414);
  CModel* m = Object(model);
  MdlTestSetMaterials(m->m_geom, 1);  // built, so that it takes opacities
  ModelFreeBuild(m);
  ModelBuild(m);
  ASSERT_EQ(ModelIsLoaded(model), 1u);
  ModelRenderList list;
  // Far: the impostor alone; then half way in: both at half.
  ModelSetClockForTest(1000);
  ModelSetView(5000, 0, 0, -1, 0, 0);
  ModelRender(model, 0, &list, 0);
  ModelSetClockForTest(76000);
  ModelSetView(500, 0, 0, -1, 0, 0);
  list.Clear();
  ModelRender(model, 0, &list, 0);
  ASSERT_EQ(ModelImpostorTransition(m->m_impostor), 75000);
  ASSERT_EQ(m->m_appliedOpacity, 128u);
  // The picture is lost (a reset whose picture cannot be made again): no
  // impostor is drawn, so the model must not stay half transparent.
  ModelImpostorFailMaterialsForTest(true);
  GrDeviceReset(m_device);
  ModelImpostorTick(76000);
  list.Clear();
  ModelRender(model, 0, &list, 0);
  EXPECT_EQ(std::count(list.Data(), list.Data() + list.Count(), ModelImpostorQuad(m->m_impostor)),
            0);
  EXPECT_EQ(m->m_appliedOpacity, 255u);
}

}  // namespace
