// The key searches, the track helpers and the skeleton pose. The pose is
// checked against an independent double-precision oracle that composes the
// bones by parent index with GLM (tests only), from the same key data.
#include "engine/model/mdlpose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <random>
#include <utility>
#include <cmath>
#include <cstring>
#include <vector>

#define GLM_FORCE_SILENT_WARNINGS
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/gr/grcloud.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltracks.h"

namespace {

// ------------------------------------------------------------------ searches

TEST(MdlKeySearch, TwoKeysClampAndInterpolate) {
  const uint32_t times[2] = {0, 100};
  const struct {
    int32_t t;
    uint32_t lo;
    float f;
  } cases[] = {{-5, 0, 0}, {0, 0, 0}, {50, 0, 0.5f}, {100, 0, 1}, {150, 0, 1}};
  for (const auto& c : cases) {
    const MdlKeyPosition k = MdlKeySearch(times, 2, c.t);
    EXPECT_EQ(k.lo, c.lo) << c.t;
    EXPECT_EQ(k.f, c.f) << c.t;
  }
}

TEST(MdlKeySearch, BracketsAndEventsAmongManyKeys) {
  const uint32_t times[5] = {0, 10, 20, 40, 80};
  const struct {
    int32_t t;
    uint32_t lo, event;
    float f;
  } cases[] = {{-1, 0, 0, 0}, {0, 0, 0, 0},  {5, 0, 0, 0.5f},  {10, 1, 1, 0},
               {30, 2, 2, 0.5f}, {79, 3, 3, 39.0f / 40}, {80, 3, 4, 1}, {500, 3, 4, 1}};
  for (const auto& c : cases) {
    const MdlKeyPosition k = MdlKeySearch(times, 5, c.t);
    EXPECT_EQ(k.lo, c.lo) << c.t;
    EXPECT_FLOAT_EQ(k.f, c.f) << c.t;
    EXPECT_EQ(MdlKeySearchEvent(times, 5, c.t), c.event) << c.t;
  }
}

TEST(MdlKeySearch, OneKeyTrackHoldsItsValue) {
  const uint32_t times[1] = {500};
  const float values[3] = {1, 2, 3};
  for (int32_t t : {0, 500, 900}) {
    float out[3] = {9, 9, 9};
    MdlTrackVector(times, values, 1, 3, t, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], 3.0f);
  }
  const float q[4] = {0, 0, 0.6f, 0.8f};
  float out[4] = {};
  MdlTrackQuaternion(times, q, 1, 1000, out);
  EXPECT_EQ(out[2], 0.6f);
  EXPECT_EQ(MdlKeySearchEvent(times, 1, 1000), 0u);
}

TEST(MdlKeySearch, KeysOutOfOrderOrEqualNeverDivideByZero) {
  const std::vector<std::vector<uint32_t>> tracks = {
      {0, 50, 50, 100}, {0, 100, 50, 200}, {0, 30, 20, 10, 100}, {100, 0}, {7, 7, 7}};
  for (const auto& times : tracks)
    for (int32_t t = -10; t <= 210; t += 5) {
      const MdlKeyPosition k = MdlKeySearch(times.data(), uint32_t(times.size()), t);
      EXPECT_TRUE(k.f >= 0 && k.f <= 1) << t;
      EXPECT_LE(k.lo + 2, times.size());
    }
}

// The search against a plain bisection that stops as soon as hi = lo + 1, on
// sorted, repeated and shuffled times: the same bracket and the same factor
// bits at every probe time (before the first key, on each key, between keys,
// after the last).
TEST(MdlKeySearch, SameBracketAsAStepwiseBisection) {
  auto reference = [](const std::vector<uint32_t>& times, int32_t t) {
    const uint32_t n = uint32_t(times.size());
    auto at = [&](uint32_t k) { return int32_t(times[k]); };
    if (n < 2 || t <= at(0)) return MdlKeyPosition{0, 0.0f};
    if (t >= at(n - 1)) return MdlKeyPosition{n - 2, 1.0f};
    uint32_t lo = 0, hi = n - 1;
    while (hi - lo >= 2) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (t < at(mid))
        hi = mid;
      else
        lo = mid;
    }
    return MdlKeyPosition{lo, float(int64_t(t) - at(lo)) / float(int64_t(at(lo + 1)) - at(lo))};
  };
  std::mt19937 rng(7);
  for (uint32_t n = 2; n <= 70; ++n) {
    for (int order = 0; order < 3; ++order) {
      std::vector<uint32_t> times(n);
      for (uint32_t k = 0; k < n; ++k) times[k] = k * 1000 + (order == 1 ? 0 : rng() % 900);
      if (order == 1)
        for (uint32_t k = 1; k + 1 < n; k += 3) times[k] = times[k - 1];  // repeated keys
      if (order == 2) std::shuffle(times.begin() + 1, times.end() - 1, rng);  // out of order inside
      std::vector<int32_t> probes = {INT32_MIN, -1, int32_t(n) * 1000 + 5, INT32_MAX};
      for (uint32_t k = 0; k < n; ++k)
        for (int32_t d : {-1, 0, 1, 450}) probes.push_back(int32_t(times[k]) + d);
      for (int32_t t : probes) {
        const MdlKeyPosition got = MdlKeySearch(times.data(), n, t), want = reference(times, t);
        ASSERT_EQ(got.lo, want.lo) << n << " " << order << " " << t;
        uint32_t gf, wf;
        std::memcpy(&gf, &got.f, 4);
        std::memcpy(&wf, &want.f, 4);
        ASSERT_EQ(gf, wf) << n << " " << order << " " << t;
      }
    }
  }
}

// Key times are stored as u32: their difference can pass the i32 range.
TEST(MdlKeySearch, DifferencesBeyondTheI32RangeInterpolate) {
  const uint32_t times[2] = {uint32_t(-2000000000), 2000000000u};
  const MdlKeyPosition k = MdlKeySearch(times, 2, 0);
  EXPECT_FLOAT_EQ(k.f, 0.5f);
}

TEST(MdlClockLoop, TimesStayInRangePastTheI32Clock) {
  const int64_t big = (int64_t(1) << 31) + 123456;
  EXPECT_EQ(MdlClockLoopTime(big, 50000, 150000), int32_t(big % 100000));
  // Keys in the wrong order: the period's magnitude.
  EXPECT_EQ(MdlClockLoopTime(big, 150000, 50000), int32_t(big % 100000));
  EXPECT_EQ(MdlClockLoopTime(big, 7, 7), 0);
  for (int64_t clock : {int64_t(0), big, int64_t(1) << 40, (int64_t(1) << 62) + 99})
    for (auto [a, b] : {std::pair{0, 1}, {0, 100000}, {INT32_MIN, INT32_MAX}, {-5, 3}}) {
      const int32_t t = MdlClockLoopTime(clock, a, b);
      EXPECT_GE(t, 0);
      EXPECT_LT(int64_t(t), std::llabs(int64_t(b) - a));
    }
}

// ------------------------------------------------------------------ nlerp

float Length(const float q[4]) { return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]); }

TEST(MdlNlerp, QAndMinusQBlendAlike) {
  const float a[4] = {0.2f, -0.1f, 0.3f, 0.927362f};
  const float b[4] = {-0.5f, 0.5f, 0.1f, 0.7f};
  const float nb[4] = {-b[0], -b[1], -b[2], -b[3]};
  for (float f : {0.0f, 0.25f, 0.5f, 0.9f}) {
    float r1[4], r2[4];
    MdlNlerp(a, b, f, r1);
    MdlNlerp(a, nb, f, r2);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(r1[c], r2[c], 1e-6f) << f;
  }
}

TEST(MdlNlerp, ResultsAreUnitInBothNormalisations) {
  const float x[4] = {1, 0, 0, 0}, y[4] = {0, 1, 0, 0}, z[4] = {0, 0, 0, 1};
  // Near-parallel operands take the Newton steps; perpendicular ones at 0.5
  // (|r|^2 = 0.5) the square root.
  const float close[4] = {0.1f, 0, 0, 0.994987f};
  for (const float* b : {y, close}) {
    for (float f : {0.1f, 0.5f, 0.8f}) {
      float r[4];
      MdlNlerp(b == y ? x : z, b, f, r);
      EXPECT_NEAR(Length(r), 1.0f, 2e-5f);
    }
  }
}

// The nlerp against its steps written one float at a time (the sign by a
// branch, the square root of the library): the same bits for operands with
// negative, zero and positive dots, factors 0, 1 and between, and sums of
// squares on both sides of the Newton range's edges.
TEST(MdlNlerp, SameBitsAsTheScalarSteps) {
  auto reference = [](const float a[4], const float b[4], float f, float out[4]) {
    const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    const float s = dot < 0 ? -f : f;
    const float g = 1.0f - f;
    float r[4];
    for (int c = 0; c < 4; ++c) r[c] = g * a[c] + s * b[c];
    const float k = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
    const float h = 3.0f - k;
    const float scale = (k > 1.1f || k < 0.9f) ? 1.0f / std::sqrt(k) : h * (12.0f - k * (h * h)) * 0.0625f;
    for (int c = 0; c < 4; ++c) out[c] = r[c] * scale;
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<std::array<float, 4>> qs = {{0, 0, 0, 1}, {0, 0, 0, -1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {-0.0f, 0, 0, 0}};
  // Lengths that put |r|^2 close to 0.9 and 1.1 (and beyond) for f = 0.
  for (float len : {0.9486f, 0.9487f, 1.0488f, 1.0489f, 0.5f, 1.7f}) qs.push_back({len, 0, 0, 0});
  for (int i = 0; i < 300; ++i) qs.push_back({unit(rng), unit(rng), unit(rng), unit(rng)});
  const float factors[] = {0.0f, 1.0f, 0.3f, 0.5f, 0.999f};
  for (size_t i = 0; i < qs.size(); ++i) {
    const std::array<float, 4>& a = qs[i];
    const std::array<float, 4>& b = qs[(i * 7 + 3) % qs.size()];
    for (float f : factors) {
      float got[4], want[4];
      MdlNlerp(a.data(), b.data(), f, got);
      reference(a.data(), b.data(), f, want);
      for (int c = 0; c < 4; ++c) {
        if (std::isnan(want[c])) {
          EXPECT_TRUE(std::isnan(got[c])) << i << " " << f;
          continue;
        }
        uint32_t g, w;
        std::memcpy(&g, &got[c], 4);
        std::memcpy(&w, &want[c], 4);
        ASSERT_EQ(g, w) << i << " " << f << " " << c;
      }
    }
  }
}

// ------------------------------------------------------------------ colours

TEST(MdlColourTrack, ClockLoopingKeysHoldTheFirstColourForHalfOfEverySecond) {
  const uint32_t times[2] = {50000, 150000};
  const uint32_t colours[2] = {0xFF102030, 0xFF90A0B0};
  for (int64_t second : {int64_t(0), int64_t(7), int64_t(30000)}) {
    for (int64_t within : {0, 20000, 49999}) {
      const int32_t t = MdlTrackClockTime(second * 100000 + within, times, 2);
      EXPECT_EQ(MdlTrackColour(times, colours, 2, t, 1.0f), colours[0]);
    }
    const int32_t t = MdlTrackClockTime(second * 100000 + 75000, times, 2);
    EXPECT_EQ(t, 75000);
    EXPECT_EQ(MdlTrackColour(times, colours, 2, t, 1.0f), 0xFF304050u);
  }
}

TEST(MdlColourTrack, OpacityScalesTheAlpha) {
  const uint32_t times[2] = {0, 100};
  const uint32_t colours[2] = {0xFE000000, 0x80FFFFFF};
  const float half = 128.0f / 255.0f;
  EXPECT_EQ(MdlTrackColour(times, colours, 2, 0, half) >> 24, uint32_t(int32_t(half * 254.0f)));
  EXPECT_EQ(MdlTrackColour(times, colours, 2, 100, half), uint32_t(int32_t(half * 128.0f)) << 24 | 0xFFFFFF);
}

// ------------------------------------------------------------------ the oracle

// A bone as the tests describe it: parent index (-1: the placement), pivot,
// extra flags and its keys.
struct OBone {
  int parent = -1;
  glm::dvec3 pivot{0};
  uint32_t flags = 0;
  std::vector<uint32_t> tt;
  std::vector<glm::dvec3> tv;
  std::vector<uint32_t> rt;
  std::vector<glm::dquat> rv;  // (w, x, y, z)
  std::vector<uint32_t> st;
  std::vector<glm::dvec3> sv;
};

// (lo, f) in double over the times.
std::pair<size_t, double> OSearch(const std::vector<uint32_t>& t, int32_t time) {
  const size_t n = t.size();
  if (n == 1 || time <= int32_t(t[0])) return {0, 0.0};
  if (time >= int32_t(t[n - 1])) return {n - 2, 1.0};
  size_t lo = 0;
  while (!(int32_t(t[lo]) <= time && time < int32_t(t[lo + 1]))) ++lo;
  return {lo, double(time - int32_t(t[lo])) / double(int32_t(t[lo + 1]) - int32_t(t[lo]))};
}
template <typename V>
V OLerp(const std::vector<uint32_t>& t, const std::vector<V>& v, int32_t time) {
  auto [lo, f] = OSearch(t, time);
  if (v.size() == 1) return v[0];
  return v[lo] + f * (v[lo + 1] - v[lo]);
}
glm::dquat ONlerp(glm::dquat a, glm::dquat b, double f) {
  const double s = glm::dot(a, b) < 0 ? -f : f;
  glm::dquat r;
  r.x = (1 - f) * a.x + s * b.x;
  r.y = (1 - f) * a.y + s * b.y;
  r.z = (1 - f) * a.z + s * b.z;
  r.w = (1 - f) * a.w + s * b.w;
  return glm::normalize(r);
}
glm::dquat ORot(const OBone& b, int32_t time) {
  if (b.rt.empty()) return glm::dquat(1, 0, 0, 0);
  auto [lo, f] = OSearch(b.rt, time);
  if (b.rv.size() == 1) return b.rv[0];
  return ONlerp(b.rv[lo], b.rv[lo + 1], f);
}

// The file's quaternions turn the other way round from GLM's cast: the
// matrix rows are the columns of GLM's.
glm::dmat4 ORotation(const glm::dquat& q) { return glm::dmat4(glm::transpose(glm::mat3_cast(q))); }
glm::dmat4 OTranslate(glm::dvec3 v) {
  glm::dmat4 m(1.0);
  m[3] = glm::dvec4(v, 1);
  return m;
}
glm::dmat4 OScale(glm::dvec3 s) {
  glm::dmat4 m(1.0);
  m[0][0] = s.x;
  m[1][1] = s.y;
  m[2][2] = s.z;
  return m;
}

// One side of a bone: its values at a time.
struct OSide {
  glm::dvec3 t{0}, s{1};
  glm::dquat q{1, 0, 0, 0};
  bool hasR = false, hasS = false;
};
OSide OAt(const OBone& b, int32_t time) {
  OSide o;
  if (!b.tt.empty()) o.t = OLerp(b.tt, b.tv, time);
  if (!b.rt.empty()) o.q = ORot(b, time), o.hasR = true;
  if (!b.st.empty()) o.s = OLerp(b.st, b.sv, time), o.hasS = true;
  return o;
}

// The bone's matrix before the -pivot step: parent * T(p) R [billboard] S.
glm::dmat4 OLocal(const OBone& b, const std::vector<std::pair<OSide, double>>& sides,
                  const glm::dmat4& parent, const glm::dmat4* billboard) {
  glm::dmat4 m = parent;
  // sides[0] is the main side at weight 1 - w of each blend partner; with one
  // side only, the plain transform.
  const OSide& a = sides[0].first;
  auto apply = [&](const OSide& x, const OSide* y, double w) {
    glm::dvec3 p = b.pivot + (y ? (1 - w) * x.t + w * y->t : x.t);
    const bool r = x.hasR || (y && y->hasR);
    m = m * OTranslate(p);
    if (r) m = m * ORotation(y ? ONlerp(x.q, y->q, w) : x.q);
    if (billboard) {
      glm::dmat4 stripped(1.0);
      for (int c = 0; c < 3; ++c) stripped[c][c] = glm::length(glm::dvec3(m[0][c], m[1][c], m[2][c]));
      stripped[3] = m[3];
      m = stripped * *billboard;
    }
    const bool s = x.hasS || (y && y->hasS);
    if (s) m = m * OScale(y ? (1 - w) * x.s + w * y->s : x.s);
  };
  if (sides.size() == 1) {
    apply(a, nullptr, 0);
  } else {
    for (size_t i = 1; i < sides.size(); ++i) apply(a, &sides[i].first, sides[i].second);
  }
  return m;
}

// ------------------------------------------------------------------ fixture

class MdlPoseTest : public MdlModelFixture {
 protected:
  void SetUp() override {
    MdlModelFixture::SetUp();
    GrTransformResetForTest();
  }
  void TearDown() override {
    for (HandleRec* h : m_handles) HandleClose(h);
    m_handles.clear();
    GrTransformResetForTest();
    MdlModelFixture::TearDown();
  }

  // The stack codes and final pop count of bones given by parent index.
  static void Codes(const std::vector<OBone>& bones, std::vector<uint32_t>* codes, int32_t* pops) {
    std::vector<uint32_t> depth(bones.size());
    uint32_t previous = 0;
    for (size_t i = 0; i < bones.size(); ++i) {
      const int p = bones[i].parent;
      const uint32_t dp = p < 0 ? 0 : depth[size_t(p)];
      depth[i] = dp + 1;
      const bool child = (p < 0 && i == 0) || (p >= 0 && size_t(p) == i - 1);
      codes->push_back(child ? 0 : previous - dp);
      previous = depth[i];
    }
    *pops = int32_t(previous);
  }

  // A built file-id model of the bones with `slots` world slots, two
  // sequences ([0, 100000) id 1 and [200000, 300000) id 2) and action points.
  HModel Make(uint32_t id, const std::vector<OBone>& bones, uint32_t slots,
              std::vector<std::array<float, 3>> points = {}, std::vector<MdlBytes> lights = {}) {
    MdlTestExpandedSkeleton s;
    std::vector<uint32_t> codes;
    Codes(bones, &codes, &s.finalPops);
    for (size_t i = 0; i < bones.size(); ++i) {
      const OBone& b = bones[i];
      MdlTestBone t;
      t.pivot = {float(b.pivot.x), float(b.pivot.y), float(b.pivot.z)};
      t.flags = codes[i] | b.flags;
      t.translationTimes = b.tt;
      for (auto v : b.tv) t.translations.push_back({float(v.x), float(v.y), float(v.z)});
      t.rotationTimes = b.rt;
      for (auto q : b.rv) t.rotations.push_back({float(q.x), float(q.y), float(q.z), float(q.w)});
      t.scaleTimes = b.st;
      for (auto v : b.sv) t.scales.push_back({float(v.x), float(v.y), float(v.z)});
      s.bones.push_back(t);
    }
    for (size_t k = 0; k < points.size(); ++k) {
      std::array<uint8_t, 24> a = {};
      const uint32_t key = 0x100 + uint32_t(k);
      memcpy(a.data(), &key, 4);
      memcpy(a.data() + 4, points[k].data(), 12);
      s.actionPoints.push_back(a);
    }
    s.sequences.resize(2);
    s.sequences[0].id = 1;
    s.sequences[1].id = 2;
    s.sequences[1].start = 200000;
    s.sequences[1].end = 300000;
    MdlTestExpandedGeometry g = Geometry();
    // Up to four slots in one group; more as groups of one slot each (the
    // vertices then carry a group word, all 0).
    g.geosets[0].groupCounts = {slots};
    if (slots > 4) {
      g.geosets[0].groupCounts.assign(slots, 1);
      g.geosets[0].fvf |= MDL_FVF_GROUP;
      g.geosets[0].vertices.assign(3 * MdlFvfGetVertexSize(g.geosets[0].fvf), 0);
    }
    g.geosets[0].groupTransforms.clear();
    for (uint32_t k = 0; k < slots; ++k) g.geosets[0].groupTransforms.push_back(k);
    if (!lights.empty()) {
      g.lights = lights;
      g.lightsPresent = true;
    }
    WriteStream(id, MDL_STREAM_EXPANDED, Image(Build(g), Build(s)));
    const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(IdPath(id).c_str(), origin, 0, nullptr);
    m_handles.push_back(model);
    Materials(Object(model));
    EXPECT_EQ(ModelIsLoaded(model), 1u);
    return model;
  }
  // One layered material in memory and a rebuild.
  static void Materials(CModel* m) {
    CModelGeometry* g = m->m_geom;
    MdlTestSetMaterials(g, 1);
    Rebuild(m);
  }
  static void Rebuild(CModel* m) {
    ModelFreeBuild(m);
    m->m_flags &= ~uint32_t(MODEL_FLAG_BUILT);
    ModelBuild(m);
  }
  static CGrModel* Gr(CModel* m) { return GrModelFromHandle(m->m_grModel); }

  // The oracle's world matrices (before and after the -pivot step) of every
  // bone: main time t1, previous time t2 at weight w.
  static void Oracle(const std::vector<OBone>& bones, const glm::dmat4& placement, int32_t t1,
                     int32_t t2, double w, std::vector<glm::dmat4>* pre, std::vector<glm::dmat4>* world,
                     const glm::dmat4* billboard = nullptr) {
    pre->clear();
    world->clear();
    for (const OBone& b : bones) {
      const glm::dmat4& parent = b.parent < 0 ? placement : (*world)[size_t(b.parent)];
      std::vector<std::pair<OSide, double>> sides = {{OAt(b, t1), 0.0}};
      if (w != 0) sides.push_back({OAt(b, t2), w});
      const bool bb = b.flags & (MDL_BONE_BILLBOARD | MDL_BONE_BILLBOARD_CYLINDRICAL);
      pre->push_back(OLocal(b, sides, parent, bb ? billboard : nullptr));
      world->push_back(pre->back() * OTranslate(-b.pivot));
    }
  }

  static void Expect(const GrMatrix& m, const glm::dmat4& o, const char* what, double tolerance = 2e-4) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        const double scale = std::max(1.0, std::fabs(o[c][r]));
        EXPECT_NEAR(m.m[r][c], o[c][r], tolerance * scale) << what << " row " << r << " col " << c;
      }
  }

  // Pushes the placement onto world stack 2 (saved below, top unsaved as the
  // render leaves it) and returns it.
  static glm::dmat4 Place() {
    glm::dmat4 p = glm::dmat4(glm::transpose(glm::mat3_cast(glm::angleAxis(0.5, glm::dvec3(0, 0, 1)))));
    p[3] = glm::dvec4(10, 20, 30, 1);
    GrMatrix m;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m.m[r][c] = float(p[c][r]);
    m.flags = GR_MATRIX_ROTATION;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetTop(GR_TRANSFORM_WORLD, m);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) p[c][r] = double(m.m[r][c]);
    return p;
  }

  std::vector<HandleRec*> m_handles;
};

glm::dquat Q(double angle, glm::dvec3 axis) { return glm::angleAxis(angle, glm::normalize(axis)); }

// A four-bone hierarchy: a root with two children, one with a child.
std::vector<OBone> FourBones() {
  std::vector<OBone> b(4);
  b[0].pivot = {1, 2, 3};
  b[0].tt = {0, 100000, 200000, 300000};
  b[0].tv = {{0, 0, 0}, {4, 0, 2}, {-3, 1, 0}, {1, 1, 1}};
  b[0].rt = {0, 50000, 250000};
  b[0].rv = {Q(0.1, {0, 0, 1}), Q(1.2, {1, 1, 0}), Q(-0.7, {0, 1, 1})};
  b[1].parent = 0;
  b[1].pivot = {0, 5, 0};
  b[1].rt = {0, 100000};
  b[1].rv = {Q(0.3, {1, 0, 0}), Q(2.0, {1, 0, 0})};
  b[1].st = {0, 300000};
  b[1].sv = {{1, 1, 1}, {2, 0.5, 3}};
  b[2].parent = 1;
  b[2].pivot = {0, 9, 1};
  b[2].tt = {20000, 80000};
  b[2].tv = {{0, 0, 0}, {0, 3, 0}};
  b[3].parent = 0;
  b[3].pivot = {-2, 0, 4};
  b[3].rt = {0, 300000};
  b[3].rv = {Q(0.0, {0, 0, 1}), Q(3.0, {0, 0, 1})};
  b[3].st = {0, 300000};
  b[3].sv = {{0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}};
  return b;
}

TEST_F(MdlPoseTest, FourBonesMatchTheOracleAtTimesAndBlends) {
  const std::vector<OBone> bones = FourBones();
  HModel model = Make(0x700, bones, 4);
  CModel* m = Object(model);
  const MdlSequence* seq1 = &m->m_skel->m_sequences[0];
  const MdlSequence* seq2 = &m->m_skel->m_sequences[1];
  const glm::dmat4 placement = Place();
  const uint32_t depth = GrTransformGetPushIndexForTest(GR_TRANSFORM_WORLD);
  const struct {
    int32_t t1, t2;
    float w;
  } cases[] = {{0, 0, 0}, {25000, 0, 0}, {50000, 0, 0}, {99999, 0, 0}, {150000, 0, 0},
               {30000, 250000, 0.3f}, {70000, 210000, 0.85f}};
  for (const auto& c : cases) {
    m->m_main = {0, c.t1, seq1};
    m->m_previous = {0, c.t2, seq2};
    MdlPose(m, c.w);
    std::vector<glm::dmat4> pre, world;
    Oracle(bones, placement, c.t1, c.t2, c.w, &pre, &world);
    for (uint32_t i = 0; i < 4; ++i) Expect(*IGrModelGetWorldTransform(Gr(m), i), world[i], "slot");
    EXPECT_EQ(GrTransformGetPushIndexForTest(GR_TRANSFORM_WORLD), depth);
    Expect(*GrTransformGetTop(GR_TRANSFORM_WORLD), placement, "top", 1e-6);
  }
}

// The loader keeps only scale keys above 0, but a blend of the smallest ones
// can still round to 0: that factor never reaches the stack's assertion. The
// bone's scale step is left out and the rest of the pose goes on.
TEST_F(MdlPoseTest, ABlendedScaleThatRoundsTo0IsLeftOut) {
  std::vector<OBone> bones = FourBones();
  bones[1].sv[1] = {double(std::numeric_limits<float>::denorm_min()), 0.5, 3};
  HModel model = Make(0x7E0, bones, 4);
  CModel* m = Object(model);
  std::vector<OBone> unscaled = bones;
  unscaled[1].st.clear();
  unscaled[1].sv.clear();
  const glm::dmat4 placement = Place();
  // After the last key both sides hold the smallest factor; half of it each
  // rounds to 0.
  m->m_main = {0, 300000, &m->m_skel->m_sequences[0]};
  m->m_previous = {0, 320000, &m->m_skel->m_sequences[1]};
  MdlPose(m, 0.5f);
  std::vector<glm::dmat4> pre, world;
  Oracle(unscaled, placement, 300000, 320000, 0.5, &pre, &world);
  for (uint32_t i = 0; i < 4; ++i) Expect(*IGrModelGetWorldTransform(Gr(m), i), world[i], "slot");
  Expect(*GrTransformGetTop(GR_TRANSFORM_WORLD), placement, "top", 1e-6);
}

TEST_F(MdlPoseTest, QAndMinusQSidesBlendAlike) {
  std::vector<OBone> bones(1);
  const glm::dquat q = Q(0.9, {1, 2, 3});
  bones[0].rt = {0, 100000, 200000, 300000};
  bones[0].rv = {q, q, -q, -q};
  HModel model = Make(0x701, bones, 1);
  CModel* m = Object(model);
  m->m_main = {0, 50000, &m->m_skel->m_sequences[0]};
  m->m_previous = {0, 250000, &m->m_skel->m_sequences[1]};
  MdlPose(m, 0.5f);
  const GrMatrix blended = *IGrModelGetWorldTransform(Gr(m), 0);
  MdlPose(m, 0);
  Expect(blended, glm::dmat4(glm::transpose(glm::mat3_cast(q))), "blend", 1e-5);
}

TEST_F(MdlPoseTest, ABoneWithoutSlotLeavesItToTheNext) {
  std::vector<OBone> bones = FourBones();
  bones[1].flags = MDL_BONE_NO_SLOT;
  HModel model = Make(0x702, bones, 3);
  CModel* m = Object(model);
  m->m_main = {0, 40000, &m->m_skel->m_sequences[0]};
  const glm::dmat4 placement = Place();
  MdlPose(m, 0);
  std::vector<glm::dmat4> pre, world;
  Oracle(bones, placement, 40000, 0, 0, &pre, &world);
  Expect(*IGrModelGetWorldTransform(Gr(m), 0), world[0], "bone 0");
  Expect(*IGrModelGetWorldTransform(Gr(m), 1), world[2], "bone 2");
  Expect(*IGrModelGetWorldTransform(Gr(m), 2), world[3], "bone 3");
}

TEST_F(MdlPoseTest, TwoDeformersOnOneBoneApplyInListOrder) {
  const std::vector<OBone> bones = FourBones();
  HModel model = Make(0x703, bones, 4);
  CModel* m = Object(model);
  const MdlSequence* seq1 = &m->m_skel->m_sequences[0];
  const MdlSequence* seq2 = &m->m_skel->m_sequences[1];
  m->m_main = {0, 60000, seq1};
  MdlDeformerState d1, d2;
  d1.time = 220000, d1.sequence = seq2, d1.bone = 1, d1.weight = 0.4f;
  d2.time = 290000, d2.sequence = seq2, d2.bone = 1, d2.weight = 0.7f;
  m->m_deformers = {d1, d2};
  const glm::dmat4 placement = Place();
  MdlPose(m, 0);
  std::vector<glm::dmat4> pre, world;
  Oracle(bones, placement, 60000, 0, 0, &pre, &world);
  // Bone 1 in the oracle: two blended transforms in list order.
  const OBone& b = bones[1];
  glm::dmat4 local = world[0];
  for (const MdlDeformerState* d : {&d1, &d2}) {
    std::vector<std::pair<OSide, double>> sides = {{OAt(b, 60000), 0.0}, {OAt(b, d->time), d->weight}};
    local = OLocal(b, sides, local, nullptr);
  }
  const glm::dmat4 bone1 = local * OTranslate(-b.pivot);
  Expect(*IGrModelGetWorldTransform(Gr(m), 1), bone1, "deformed");
  // Its child follows it.
  std::vector<std::pair<OSide, double>> child = {{OAt(bones[2], 60000), 0.0}};
  Expect(*IGrModelGetWorldTransform(Gr(m), 2), OLocal(bones[2], child, bone1, nullptr) * OTranslate(-bones[2].pivot),
         "child");
  // The previous sequence is not used on a deformed bone.
  m->m_previous = {0, 280000, seq2};
  MdlPose(m, 0.5f);
  Oracle(bones, placement, 60000, 280000, 0.5, &pre, &world);
  Expect(*IGrModelGetWorldTransform(Gr(m), 0), world[0], "blended parent");
  local = world[0];
  for (const MdlDeformerState* d : {&d1, &d2}) {
    std::vector<std::pair<OSide, double>> sides = {{OAt(b, 60000), 0.0}, {OAt(b, d->time), d->weight}};
    local = OLocal(b, sides, local, nullptr);
  }
  Expect(*IGrModelGetWorldTransform(Gr(m), 1), local * OTranslate(-b.pivot), "deformed, with a blend");
  MdlPose(m, 0);
  // The swapped order gives another matrix.
  m->m_deformers = {d2, d1};
  MdlPose(m, 0);
  const GrMatrix swapped = *IGrModelGetWorldTransform(Gr(m), 1);
  double diff = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) diff += std::fabs(swapped.m[r][c] - bone1[c][r]);
  EXPECT_GT(diff, 1e-3);
}

TEST_F(MdlPoseTest, ACylindricalBillboardTurnsOnlyAboutZAndKeepsItsScale) {
  std::vector<OBone> bones(1);
  bones[0].flags = MDL_BONE_BILLBOARD_CYLINDRICAL | MDL_BONE_BILLBOARD;
  bones[0].pivot = {0, 0, 2};
  bones[0].rt = {0, 100000};
  bones[0].rv = {Q(0.8, {1, 0, 0}), Q(0.8, {1, 0, 0})};
  bones[0].st = {0, 100000};
  bones[0].sv = {{2, 2, 2}, {2, 2, 2}};
  HModel model = Make(0x704, bones, 1);
  CModel* m = Object(model);
  ModelSetView(100, 0, 0, -1, 1, -0.5f);
  m->m_main = {0, 10000, &m->m_skel->m_sequences[0]};
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformScaleUniform(GR_TRANSFORM_WORLD, 3);
  MdlPose(m, 0);
  const GrMatrix& r = *IGrModelGetWorldTransform(Gr(m), 0);
  EXPECT_NEAR(r.m[2][0], 0, 1e-6);
  EXPECT_NEAR(r.m[2][1], 0, 1e-6);
  EXPECT_NEAR(r.m[0][2], 0, 1e-6);
  EXPECT_NEAR(r.m[1][2], 0, 1e-6);
  // The stripped rotation's row lengths come from the graphics layer's fast
  // square root (within 0.2 %).
  EXPECT_NEAR(r.m[2][2], 6, 0.02);
  const float a = std::hypot(r.m[0][0], r.m[1][0]), b = std::hypot(r.m[0][1], r.m[1][1]);
  EXPECT_NEAR(a, 6, 0.02);
  EXPECT_NEAR(b, 6, 0.02);
  // The oracle with the view's cylindrical rows.
  const MdlView* view = ModelGetView();
  glm::dmat4 cyl(1.0);
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 4; ++c) cyl[c][i] = view->cylindrical[i][c];
  EXPECT_NE(view->cylindrical[0][1], 0.0f);
  std::vector<glm::dmat4> pre, world;
  Oracle(bones, OScale({3, 3, 3}), 10000, 0, 0, &pre, &world, &cyl);
  Expect(r, world[0], "billboard", 5e-3);
}

TEST_F(MdlPoseTest, LightsActionPointsAndLinkedChildrenLandWhereTheOracleSays) {
  std::vector<OBone> bones = FourBones();
  bones[1].flags = MDL_BONE_LIGHT | (1u << MDL_BONE_ACTION_POINT_SHIFT);
  bones[3].flags = MDL_BONE_LIGHT;
  auto light = [](uint8_t type, float x, float y, float z) {
    MdlBytes r(28, 0);
    r[0] = type;
    r[1] = r[2] = r[3] = 200;
    const float f[] = {1.0f, 0, 0, x, y, z};
    memcpy(r.data() + 4, f, sizeof(f));
    return r;
  };
  HModel model = Make(0x705, bones, 4, {{{1, 2, 3}}}, {light(0, 5, 6, 7), light(1, 0, 1, 0)});
  CModel* m = Object(model);
  ASSERT_EQ(m->m_lights.size(), 2u);
  HModel child = Make(0x706, {OBone{}}, 1);
  HModel placed = Make(0x707, {OBone{}}, 1);
  ModelLink(model, 0x100, child, 0);
  ModelLink(model, 0x100, placed, MODEL_LINK_WORLD);
  m->m_main = {0, 45000, &m->m_skel->m_sequences[0]};
  const glm::dmat4 placement = Place();
  MdlPose(m, 0);
  std::vector<glm::dmat4> pre, world;
  Oracle(bones, placement, 45000, 0, 0, &pre, &world);
  auto expectVec = [](const Vec3& v, glm::dvec3 o, const char* what) {
    EXPECT_NEAR(v.x, o.x, 1e-3 * std::max(1.0, std::fabs(o.x))) << what;
    EXPECT_NEAR(v.y, o.y, 1e-3 * std::max(1.0, std::fabs(o.y))) << what;
    EXPECT_NEAR(v.z, o.z, 1e-3 * std::max(1.0, std::fabs(o.z))) << what;
  };
  expectVec(GrLightFromHandle(m->m_lights[0])->m_vector, glm::dvec3(pre[1] * glm::dvec4(5, 6, 7, 1)), "omni");
  const glm::dvec3 dir = glm::dvec3(pre[3] * glm::dvec4(0, 1, 0, 0));
  const Vec3 lightDir = GrLightFromHandle(m->m_lights[1])->m_vector;
  // Kept as a unit vector by the graphics layer's fast normalisation.
  const glm::dvec3 unit = glm::normalize(dir);
  EXPECT_NEAR(lightDir.x, unit.x, 5e-3);
  EXPECT_NEAR(lightDir.y, unit.y, 5e-3);
  EXPECT_NEAR(lightDir.z, unit.z, 5e-3);
  const glm::dmat4 at = pre[1] * OTranslate({1, 2, 3});
  Expect(*IGrModelGetWorldTransform(Gr(Object(child)), 0), at, "child");
  const MdlActionPointState& state = m->m_actionPoints[0];
  expectVec(Vec3{state.position[0], state.position[1], state.position[2]}, glm::dvec3(at[3]), "point");
  expectVec(Vec3{state.direction[0], state.direction[1], state.direction[2]},
            glm::dvec3(pre[1] * glm::dvec4(0, 1, 0, 0)), "point direction");
  EXPECT_EQ(state.key, 0x100u);
  CModel* p = Object(placed);
  expectVec(Vec3{p->m_position[0], p->m_position[1], p->m_position[2]}, glm::dvec3(at[3]), "placed");
  expectVec(Vec3{p->m_forward[0], p->m_forward[1], p->m_forward[2]}, glm::dvec3(pre[1] * glm::dvec4(0, 1, 0, 0)),
            "forward");
  expectVec(Vec3{p->m_up[0], p->m_up[1], p->m_up[2]}, glm::dvec3(pre[1] * glm::dvec4(0, 0, -1, 0)), "up");
  EXPECT_EQ(p->m_flags & 0x4020000u, 0x4020000u);
  ModelUnlink(model, 0x100, child);
  ModelUnlink(model, 0x100, placed);
}

TEST_F(MdlPoseTest, EmittersReceiveTheirSlotsInverseTimesTheTopAndLeaveTheStack) {
  std::vector<OBone> bones = FourBones();
  bones[1].flags = 3u << MDL_BONE_ACTION_POINT_SHIFT;
  HModel model = Make(0x708, bones, 4, {{{1, 0, 0}}, {{0, 2, 0}}, {{0, 0, 3}}});
  CModel* m = Object(model);
  CModelGeometry* g = m->m_geom;
  // Three clouds of one emitter each: plain (point 0), bit 31 with the root
  // slot (point 1), and bit 31 again after the root slot is gone (point 2).
  std::array<uint32_t, 22> cloud = MdlTestCloud();
  cloud[20] = 1;
  cloud[1] = uint32_t(-1);
  std::array<uint32_t, 22> rooted = cloud;
  rooted[0] = MDL_CLOUD_FLAG_ROOT_SLOT;
  g->m_clouds = {cloud, rooted};
  g->m_cloudCount = 2;
  std::array<uint32_t, 20> emitter = {};
  emitter[MDL_EMITTER_WORD_PERIOD] = MdlTestBits(0.5f);
  emitter[18] = MdlTestBits(1.0f);
  emitter[19] = MdlTestBits(2.0f);
  std::array<uint32_t, 20> second = emitter;
  second[MDL_EMITTER_WORD_ACTION_POINT] = 1;
  g->m_cloudEmitters = {emitter, second};
  g->m_emitterCloud = {0, 1};
  g->m_emitterIndex = {0, 0};
  g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_ROOT_GROUP;
  MdlGeometryUpdateWorldSlotCount(g);
  Rebuild(m);
  ASSERT_EQ(m->m_clouds.size(), 2u);
  ASSERT_EQ(MdlPoseSlotCount(m), 5u);
  const uint32_t root = g->m_groupCount;
  ASSERT_EQ(root, 4u);
  m->m_main = {0, 70000, &m->m_skel->m_sequences[0]};
  const glm::dmat4 placement = Place();
  const uint32_t depth = GrTransformGetPushIndexForTest(GR_TRANSFORM_WORLD);
  MdlPose(m, 0);
  EXPECT_EQ(GrTransformGetPushIndexForTest(GR_TRANSFORM_WORLD), depth);
  Expect(*GrTransformGetTop(GR_TRANSFORM_WORLD), placement, "top", 1e-6);
  std::vector<glm::dmat4> pre, world;
  Oracle(bones, placement, 70000, 0, 0, &pre, &world);
  auto emitted = [&](uint32_t c) { return GrCloudFromHandle(m->m_clouds[c])->Emitters()[0].transform; };
  // Slot 0 was written by bone 0 before bone 1's points.
  Expect(emitted(0), glm::inverse(world[0]) * pre[1] * OTranslate({1, 0, 0}), "slot 0", 1e-3);
  // The root slot holds the identity the build stored.
  Expect(emitted(1), pre[1] * OTranslate({0, 2, 0}), "root slot", 1e-3);
  // Without a root slot the bit-31 cloud takes slot 0.
  g->m_geometryFlags &= ~uint32_t(MODEL_GEOMETRY_FLAG_ROOT_GROUP);
  MdlPose(m, 0);
  Expect(emitted(1), glm::inverse(world[0]) * pre[1] * OTranslate({0, 2, 0}), "no root slot", 1e-3);
  EXPECT_EQ(GrTransformGetPushIndexForTest(GR_TRANSFORM_WORLD), depth);
}

TEST_F(MdlPoseTest, MoreSlottedBonesThanTheGeometryHasSlotsPose) {
  std::vector<OBone> bones = FourBones();
  bones.push_back(bones[3]);
  bones.push_back(bones[3]);
  HModel model = Make(0x709, bones, 2);
  CModel* m = Object(model);
  ASSERT_EQ(MdlPoseSlotCount(m), 2u);
  m->m_main = {0, 30000, &m->m_skel->m_sequences[0]};
  const glm::dmat4 placement = Place();
  MdlPose(m, 0);
  std::vector<glm::dmat4> pre, world;
  Oracle(bones, placement, 30000, 0, 0, &pre, &world);
  Expect(*IGrModelGetWorldTransform(Gr(m), 0), world[0], "slot 0");
  Expect(*IGrModelGetWorldTransform(Gr(m), 1), world[1], "slot 1");
}

// The benchmark's skeleton: 60 bones in a tree by parent index (the previous
// bone 3 in 4, else an ancestor; chains within 12 levels), 20 keys per track,
// with some bones missing a track or holding one key.
std::vector<OBone> SixtyBones() {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<OBone> bones;
  std::vector<int> chain;
  for (int i = 0; i < 60; ++i) {
    if (i > 0 && (rng() % 4 == 0 || chain.size() >= 12)) chain.resize(1 + rng() % chain.size());
    OBone b;
    b.parent = chain.empty() ? -1 : chain.back();
    chain.push_back(i);
    b.pivot = {unit(rng), unit(rng), unit(rng)};
    const uint32_t keys = i % 11 == 4 ? 1 : 20;
    for (uint32_t k = 0; k < keys; ++k) {
      const uint32_t time = keys == 1 ? 5000 : k * 300000 / (keys - 1);
      b.tt.push_back(time);
      b.tv.push_back({unit(rng), unit(rng), unit(rng)});
      b.rt.push_back(time);
      b.rv.push_back(glm::normalize(glm::dquat(unit(rng), unit(rng), unit(rng), unit(rng))));
      b.st.push_back(time);
      b.sv.push_back({1 + 0.2 * unit(rng), 1 + 0.2 * unit(rng), 1 + 0.2 * unit(rng)});
    }
    if (i % 13 == 6) b.tt.clear(), b.tv.clear();
    if (i % 7 == 3) b.rt.clear(), b.rv.clear();
    if (i % 5 == 2) b.st.clear(), b.sv.clear();
    bones.push_back(b);
  }
  return bones;
}

// Every slot of the benchmark's skeleton, posed plain and blended at several
// times and weights, hashed and compared with the values the pose gave when
// they were pinned: any change of the arithmetic's order shows in the bits.
TEST_F(MdlPoseTest, SixtyBonesKeepTheirPinnedMatrices) {
  const std::vector<OBone> bones = SixtyBones();
  HModel model = Make(0x70A, bones, 60);
  CModel* m = Object(model);
  const MdlSequence* seq1 = &m->m_skel->m_sequences[0];
  const MdlSequence* seq2 = &m->m_skel->m_sequences[1];
  const glm::dmat4 placement = Place();
  const struct {
    int32_t t1, t2;
    float w;
    uint64_t hash;
  } cases[] = {{0, 0, 0, 0x15c45ffb38c7fbbaull},
               {4999, 0, 0, 0xa53edda0aa533108ull},
               {37123, 0, 0, 0x9695abd06212adf9ull},
               {99999, 0, 0, 0x6f1c0999b89012c4ull},
               {30000, 250000, 0.3f, 0x1597b58343b1a262ull},
               {70000, 210000, 0.85f, 0x69589320c9776674ull},
               {12345, 299999, 1, 0x91c38941eb43421aull},
               {50000, 200000, -2, 0x55fb9f9b5975d1e1ull},
               {60000, 260000, 0.5f, 0xbc14787f5949d91eull}};
  // The loader marked the bones whose tracks share key times. With every mark
  // cleared (each track searched on its own) the bits are the same.
  uint32_t marked = 0;
  for (const MdlBone& b : m->m_skel->m_bones) marked += b.sharedTimes != 0;
  EXPECT_GT(marked, 40u);
  std::vector<uint32_t> marks;
  for (MdlBone& b : m->m_skel->m_bones) marks.push_back(std::exchange(b.sharedTimes, 0u));
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1)
      for (size_t i = 0; i < marks.size(); ++i) m->m_skel->m_bones[i].sharedTimes = marks[i];
    for (const auto& c : cases) {
      m->m_main = {0, c.t1, seq1};
      m->m_previous = {0, c.t2, seq2};
      MdlPose(m, c.w);
      uint64_t h = 1469598103934665603ull;
      for (uint32_t i = 0; i < 60; ++i) {
        const GrMatrix* slot = IGrModelGetWorldTransform(Gr(m), i);
        const auto* p = reinterpret_cast<const uint8_t*>(slot->m);
        for (size_t k = 0; k < sizeof(slot->m); ++k) h = (h ^ p[k]) * 1099511628211ull;
        h = (h ^ slot->flags) * 1099511628211ull;
      }
      EXPECT_EQ(h, c.hash) << "pass " << pass << ": " << c.t1 << " " << c.t2 << " " << c.w;
      if (h != c.hash) std::printf("{%d, %d, %g, 0x%llxull}\n", c.t1, c.t2, double(c.w), (unsigned long long)h);
      // And the oracle still agrees (the pins are of a right pose).
      std::vector<glm::dmat4> pre, world;
      Oracle(bones, placement, c.t1, c.t2, std::clamp(double(c.w), 0.0, 1.0), &pre, &world);
      for (uint32_t i = 0; i < 60; ++i) Expect(*IGrModelGetWorldTransform(Gr(m), i), world[i], "slot", 2e-3);
    }
  }
}

// Bones whose three tracks share one set of times take the blend's straight
// path; with the marks cleared the same bones take the general one. Both give
// the same bits at times before the first key, on keys, between keys and
// after the last, for weights that mix the sides and that take one side
// whole (the random keys give both signs of every nlerp's dot).
TEST_F(MdlPoseTest, SharedTimesBlendGivesTheGeneralBlendsBits) {
  const std::vector<OBone> bones = SixtyBones();
  HModel model = Make(0x70B, bones, 60);
  CModel* m = Object(model);
  const MdlSequence* seq1 = &m->m_skel->m_sequences[0];
  const MdlSequence* seq2 = &m->m_skel->m_sequences[1];
  const int32_t key = int32_t(bones[0].tt[3]);  // an inner key time
  const int32_t last = int32_t(bones[0].tt.back());
  const struct {
    int32_t t1, t2;
    float w;
  } cases[] = {{-500, 350000, 0.3f}, {0, last, 0.7f},         {key, key + 1, 0.5f}, {key - 1, last - 1, 0.25f},
               {40000, 260000, 1},   {12345, 212345, 0.001f}, {last, -1, 0.9f},     {99999, 200000, 0.3f}};
  auto slots = [&] {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 60; ++i) {
      const GrMatrix* slot = IGrModelGetWorldTransform(Gr(m), i);
      const auto* p = reinterpret_cast<const uint8_t*>(slot);
      bytes.insert(bytes.end(), p, p + sizeof(GrMatrix));
    }
    return bytes;
  };
  uint32_t shared = 0;
  for (const MdlBone& b : m->m_skel->m_bones)
    shared += (b.sharedTimes & (MDL_BONE_TIMES_R_FROM_T | MDL_BONE_TIMES_S_FROM_T)) ==
              (MDL_BONE_TIMES_R_FROM_T | MDL_BONE_TIMES_S_FROM_T);
  EXPECT_GT(shared, 20u);
  std::vector<uint32_t> marks;
  for (const MdlBone& b : m->m_skel->m_bones) marks.push_back(b.sharedTimes);
  for (const auto& c : cases) {
    m->m_main = {0, c.t1, seq1};
    m->m_previous = {0, c.t2, seq2};
    for (size_t i = 0; i < marks.size(); ++i) m->m_skel->m_bones[i].sharedTimes = marks[i];
    MdlPose(m, c.w);
    const std::vector<uint8_t> fast = slots();
    for (MdlBone& b : m->m_skel->m_bones) b.sharedTimes = 0;
    MdlPose(m, c.w);
    EXPECT_TRUE(fast == slots()) << c.t1 << " " << c.t2 << " " << c.w;
  }
  for (size_t i = 0; i < marks.size(); ++i) m->m_skel->m_bones[i].sharedTimes = marks[i];
}

// The marks of tracks that share key times: only times equal word for word,
// of tracks with at least two keys; scale times are matched against the
// translation's first, then the rotation's.
TEST(MdlBoneSharedTimes, MarksOnlyTracksWithEqualTimes) {
  const struct {
    std::vector<uint32_t> t, r, s;
    uint32_t expected;
  } cases[] = {
      {{0, 10, 20}, {0, 10, 20}, {0, 10, 20}, MDL_BONE_TIMES_R_FROM_T | MDL_BONE_TIMES_S_FROM_T},
      {{0, 10, 20}, {0, 10, 21}, {0, 10, 21}, MDL_BONE_TIMES_S_FROM_R},
      {{0, 10, 20}, {0, 10}, {0, 10, 20}, MDL_BONE_TIMES_S_FROM_T},
      {{}, {0, 10}, {0, 10}, MDL_BONE_TIMES_S_FROM_R},
      {{5}, {5}, {5}, 0},
      {{0, 10}, {}, {}, 0},
      {{0, 10}, {0, 11}, {0, 12}, 0},
  };
  for (const auto& c : cases) {
    auto* skel = new CModelSkeleton(u"");
    skel->m_words.push_back(0xDEADBEEF);  // the bone's keys do not start at word 0
    MdlBone bone = {};
    bone.keys = uint32_t(skel->m_words.size());
    bone.translationCount = uint32_t(c.t.size());
    bone.rotationCount = uint32_t(c.r.size());
    bone.scaleCount = uint32_t(c.s.size());
    auto add = [&](const std::vector<uint32_t>& times, size_t width) {
      skel->m_words.insert(skel->m_words.end(), times.begin(), times.end());
      skel->m_words.insert(skel->m_words.end(), width * times.size(), 0x3F800000u);
    };
    add(c.t, 3);
    add(c.r, 4);
    add(c.s, 3);
    EXPECT_EQ(MdlBoneSharedTimes(skel, bone), c.expected) << c.t.size() << " " << c.r.size();
    delete skel;
  }
}

}  // namespace
