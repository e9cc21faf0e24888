// The props object: its tables, the visible lists of the update against the
// visibility grid set to known bits, the render passes on models drawn into a
// recording device, the fading timeline and the ray queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/grtexref.h"
#include "engine/map/mapapi.h"
#include "engine/map/props/props.h"
#include "engine/map/visdata.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdldebug.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlseq.h"
#include "engine/services/postproc/postproc.h"
#include "testing/logcapture.h"

namespace {

using IProps::Prop;

constexpr float kRect[4] = {-3072, -3072, 3072, 3072};  // 4 x 4 cells of 1536

// The level-3 rows: 50 cells a side, two words a row. With the eye at the
// map's centre the partition's cell (cx, cy) is window cell (22 + cx, 22 + cy).
void ClearVis() {
  // The visibility grid is not part of a Props object: it is reached through the set number alone,
  // so bits set by one test would still be there in the next. Both sets are therefore cleared, and
  // the fixtures do so before and after each test.
  for (uint32_t set = 0; set < 2; ++set) {
    uint32_t* end = nullptr;
    uint32_t* first = MapVisGetLevelData(set, PROPS_VIS_LEVEL, &end);
    std::fill(first, end, 0u);
  }
}
void SetVis(uint32_t set, uint32_t cx, uint32_t cy) {
  // Example: cell (3, 0) is window cell (25, 22), so bit 25 of word 22 * 2 + 0 = 44. The four map
  // columns give window columns 22 to 25, which stay in the first of a row's two words.
  const uint32_t wx = 22 + cx, wy = 22 + cy;
  MapVisGetLevelData(set, PROPS_VIS_LEVEL, nullptr)[wy * 2 + (wx >> 5)] |= 1u << (wx & 31);
}
void SetAllVis() {
  // Setting both sets gives the 16 cells of the map visibility code 3, so a prop in a cell within
  // the query radius goes to the main and the reflection list.
  for (uint32_t set = 0; set < 2; ++set)
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x) SetVis(set, x, y);
}

// The default name stands for a model that cannot be loaded, which is enough for tests that never
// render. The up vector comes before the forward vector in the call, and up is -z: a smaller z is
// higher throughout these tests.
Prop* Add(Props* props, uint32_t index, float x, float y, uint32_t flags = 0, float radius = 0,
          const wchar* name = u"no/such/model.mdl") {
  return IProps::PropsAddProp(props, index, name, Vec3{x, y, 0}, Vec3{0, 0, -1}, Vec3{0, 1, 0},
                              1.0f, radius, flags);
}

// Keeps the list's order, so comparing the result checks the order of the props as well as which
// ones are listed.
std::vector<uint32_t> Indices(const TArray<Prop*>& list) {
  std::vector<uint32_t> out;
  for (const Prop* p : list) out.push_back(p->index);
  return out;
}

class PropsLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearVis();
    m_props = PropsCreate(kRect);
  }
  void TearDown() override {
    PropsDestroy(m_props);
    ClearVis();
  }
  void Update(float viewDistance = 1e9f) {
    // The eye stands at x = y = 0 because the cell numbers of SetVis hold only for an eye at the
    // map's centre. The default view distance is far larger than the 6144-unit map, leaving the
    // choice of cells to the visibility bits.
    PropsUpdate(m_props, Vec3{0, 0, -100}, Vec3{0, 100, 0}, viewDistance);
  }
  Props* m_props = nullptr;
};

TEST_F(PropsLists, CreationState) {
  // The last of the seven modes is the starting one, so the first PropsCycleVisMode wraps round to
  // mode 0.
  EXPECT_EQ(m_props->visMode, 6u);
  EXPECT_EQ(m_props->range, 21504.0f);
  EXPECT_EQ(m_props->partition.m_dims[0], 4u);
  EXPECT_EQ(m_props->queryRadius, 14u);  // ceil(21504 / 1536)
  EXPECT_EQ(m_props->renderCounter, 1u);
  // The factor is not tied to an object and applies to those created afterwards. It has to be put
  // back to 1 below, or props created by later tests would get the wider range.
  PropsSetRangeFactor(2);
  Props* wide = PropsCreate(kRect);
  EXPECT_EQ(wide->range, 36864.0f);  // min(2 x 21504, 36864)
  PropsDestroy(wide);
  PropsSetRangeFactor(0);  // back to 1
  Props* again = PropsCreate(kRect);
  EXPECT_EQ(again->range, 21504.0f);
  PropsDestroy(again);
}

TEST_F(PropsLists, RadiusZeroPlacesWithTheDefault) {
  Prop* prop = Add(m_props, 0, 0, 0);
  // 200 around the centre touches the four middle cells.
  EXPECT_EQ(prop->entry.range[0], 1u);
  // The range is half open, as first x, first y, end x, end y. The left edge is at (-200 + 3072) /
  // 1536 = 1.87, cell 1, and the right edge at (200 + 3072) / 1536 = 2.13, cell 2, so the end is
  // 3.
  EXPECT_EQ(prop->entry.range[1], 1u);
  EXPECT_EQ(prop->entry.range[2], 3u);
  EXPECT_EQ(prop->entry.range[3], 3u);
  // With radius 10 the prop spans 690 to 710, which is 2.45 to 2.46 cells from the map's edge, so
  // it lies in one column.
  Prop* small = Add(m_props, 1, 700, 700, 0, 10);
  EXPECT_EQ(small->entry.range[2] - small->entry.range[0], 1u);
}

TEST_F(PropsLists, PropOverFourCellsIsListedOnce) {
  Add(m_props, 0, 0, 0);
  // This prop lies wholly in cell (0, 0), which is visited before the middle cells that hold prop
  // 0. That is why index 1 comes first in the lists.
  Add(m_props, 1, -2500, 2500);
  SetAllVis();
  Update();
  EXPECT_EQ(Indices(m_props->mainList), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(Indices(m_props->reflectionList), (std::vector<uint32_t>{1, 0}));
  Update();  // a new stamp lists them again
  EXPECT_EQ(m_props->mainList.Count(), 2u);
}

TEST_F(PropsLists, CellCodesChooseTheLists) {
  // Rows count down from the largest y: y = 2500 is in row 0 and y = -2500 in row 3, while columns
  // count up with x.
  Add(m_props, 0, -2500, 2500);  // cell (0, 0)
  Add(m_props, 1, 2500, 2500);   // cell (3, 0)
  Add(m_props, 2, 2500, -2500);  // cell (3, 3)
  // Set 0 feeds the main list and set 1 the reflection list. They become bits 1 and 2 of a cell's
  // visCode, so cell (3, 3), set in both, gets code 3 and its prop appears in both lists.
  SetVis(0, 0, 0);
  SetVis(1, 3, 0);
  SetVis(0, 3, 3);
  SetVis(1, 3, 3);
  Update();
  EXPECT_EQ(Indices(m_props->mainList), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(Indices(m_props->reflectionList), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(m_props->partition.Cell(0, 0).visCode, 1u);
  EXPECT_EQ(m_props->partition.Cell(3, 0).visCode, 2u);
  EXPECT_EQ(m_props->partition.Cell(3, 3).visCode, 3u);
  // A short view distance takes one cell around the eye's: [1, 3).
  Update(1000);
  EXPECT_EQ(m_props->queryRadius, 1u);
  // The three props sit in corner cells, whose column and row are 0 or 3, so none falls into the
  // window although their visibility bits are still set.
  EXPECT_TRUE(m_props->mainList.Empty());
}

TEST_F(PropsLists, AlwaysVisiblePropsAreInBothListsAndNeverInThePartition) {
  Prop* always = Add(m_props, 0, 3000, -3000, PROP_FLAG_ALWAYS_VISIBLE);
  Add(m_props, 1, 0, 0);
  EXPECT_TRUE(always->entry.tags.Empty());
  // The second round shows that the lists are rebuilt by each update: the prop is neither lost nor
  // added a second time.
  for (int i = 0; i < 2; ++i) {
    Update(10);  // nothing of the partition is visible
    EXPECT_EQ(Indices(m_props->mainList), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Indices(m_props->reflectionList), (std::vector<uint32_t>{0}));
  }
}

TEST_F(PropsLists, EyeOnTheTargetKeepsTheDirection) {
  Add(m_props, 0, 0, 0);
  // Gives the camera a known direction, +x, that differs from the initial +y. The next update has
  // eye and target at one point, where there is no direction to normalise, so this one must
  // survive.
  PropsUpdate(m_props, Vec3{0, 0, 0}, Vec3{10, 0, 0}, 1e9f);
  EXPECT_EQ(m_props->unitDirection.x, 1.0f);
  PropsUpdate(m_props, Vec3{5, 5, 5}, Vec3{5, 5, 5}, 1e9f);
  EXPECT_EQ(m_props->unitDirection.x, 1.0f);
  EXPECT_EQ(m_props->eyeDistance, 0.0f);
  // The fading test of a prop on that camera blocks nothing.
  PropModelData* data = m_props->propArray[0]->modelData;
  // A prop 36 units tall or less never fades, so the height is raised to keep that rule from
  // deciding the result.
  data->top = 100;
  data->radius = 50;
  // One second of blocking would have lowered the delay from 1.5 to 0.5, so an unchanged delay
  // proves that the prop was taken as clear.
  IProps::UpdateOpacity(m_props, 1.0f, m_props->propArray[0]);
  EXPECT_EQ(m_props->propArray[0]->fadeDelay, 1.5f);
}

// ------------------------------------------------------------------ tables

void Callback(HGrTexture, uintptr_t, uint32_t) {}
// A second function with the same empty body: the tests only look at which table entry a prop
// gets, and this one differs from the first as a key.
void OtherCallback(HGrTexture, uintptr_t, uint32_t) {}

TEST_F(PropsLists, ColourEntriesAreSharedByValue) {
  Add(m_props, 0, 0, 0);
  Add(m_props, 1, 0, 0);
  const float a[5] = {0.1f, 1, 0.5f, 1, 1};
  // Differs from a in the last value alone, which must be enough for a new entry.
  const float b[5] = {0.1f, 1, 0.5f, 1, 2};
  PropsSetColorAdjust(m_props, 0, a);
  PropsSetColorAdjust(m_props, 1, a);
  EXPECT_EQ(m_props->propArray[0]->colorIndex, 1);
  EXPECT_EQ(m_props->propArray[1]->colorIndex, 1);
  PropsSetColorAdjust(m_props, 1, b);
  EXPECT_EQ(m_props->propArray[1]->colorIndex, 2);
  // Entry 0 is reserved for props without an adjustment, so two distinct value sets make a count
  // of 3 and the first index handed out is 1.
  EXPECT_EQ(m_props->colorTable.Count(), 3u);
  // -0 and 0 differ in their bits but compare equal as floats.
  const float c[5] = {0, 1, 1, 1, 1};
  // The hash is the exclusive or of the value words. The four words of 1.0 cancel out, so c hashes
  // to 0 and d to the sign bit 0x80000000, which keeps the two apart where a float comparison
  // would not.
  const float d[5] = {-0.0f, 1, 1, 1, 1};
  PropsSetColorAdjust(m_props, 0, c);
  PropsSetColorAdjust(m_props, 1, d);
  EXPECT_EQ(m_props->propArray[0]->colorIndex, 3);
  EXPECT_EQ(m_props->propArray[1]->colorIndex, 4);  // another hash word
}

TEST_F(PropsLists, CallbackEntriesAreKeyedByCallbackAndValue) {
  Add(m_props, 0, 0, 0);
  Add(m_props, 1, 0, 0);
  Add(m_props, 2, 0, 0);
  PropsSetBlitCallback(m_props, 0, Callback, 1);  // team 1
  PropsSetBlitCallback(m_props, 1, Callback, 2);  // team 2
  PropsSetBlitCallback(m_props, 2, Callback, 1);
  EXPECT_EQ(m_props->propArray[0]->callbackIndex, 1);
  EXPECT_EQ(m_props->propArray[1]->callbackIndex, 2);
  EXPECT_EQ(m_props->propArray[2]->callbackIndex, 1);
  EXPECT_EQ(m_props->callbackTable[2].userValue, 2u);
  PropsSetBlitCallback(m_props, 2, OtherCallback, 1);
  EXPECT_EQ(m_props->propArray[2]->callbackIndex, 3);
  // A null callback puts the prop back on reserved entry 0, whatever the user value.
  PropsSetBlitCallback(m_props, 2, nullptr, 7);
  EXPECT_EQ(m_props->propArray[2]->callbackIndex, 0);
  // The table holds 65535 entries; a new pair beyond leaves the prop as it was.
  for (uintptr_t v = 3; m_props->callbackTable.Count() <= PROPS_TABLE_MAX; ++v)
    PropsSetBlitCallback(m_props, 2, Callback, 1000 + v);
  // The count includes reserved entry 0, so the last pair has index 65535, the largest that the
  // 16-bit callbackIndex of a prop can hold.
  EXPECT_EQ(m_props->callbackTable.Count(), 65536u);
  PropsSetBlitCallback(m_props, 0, Callback, 1);
  const uint16_t before = m_props->propArray[2]->callbackIndex;
  // Capturing starts once the table is full, so the messages counted below come from the two
  // refused pairs. They belong to different props but share one props object, hence a single line.
  TestLogCapture log;
  PropsSetBlitCallback(m_props, 2, Callback, 99999999);
  PropsSetBlitCallback(m_props, 1, Callback, 99999998);
  EXPECT_EQ(m_props->propArray[2]->callbackIndex, before);
  EXPECT_EQ(m_props->propArray[1]->callbackIndex, 2);
  unsigned lines = 0;
  for (const std::u16string& m : log.Messages())
    lines += m.find(u"texture callback table is full") != std::u16string::npos;
  EXPECT_EQ(lines, 1u);
  // A known pair still finds its entry.
  PropsSetBlitCallback(m_props, 1, Callback, 1);
  EXPECT_EQ(m_props->propArray[1]->callbackIndex, 1);
}

// ------------------------------------------------------------------ fading

TEST(PropsFade, Timeline) {
  // The first two fields are the input of a step, the others the state expected after it and the
  // return value. Blocking first uses up the delay, then lowers the opacity by 2 a second down to
  // 0.2. A clear view first raises the delay to 0.5, then the opacity by 4 a second; reaching 1
  // sets the delay back to 1.5.
  struct Step {
    bool blocked;
    float seconds;
    float opacity, delay;
    bool sent;
  };
  // Opacity and delay are the starting state. The steps of a case build on each other, each
  // continuing from what the one before left in the prop.
  struct Case {
    const char* what;
    float opacity, delay;
    std::vector<Step> steps;
  } cases[] = {
      {"blocked 1.0 s, then clear once",
       1.0f,
       1.5f,
       {{true, 0.5f, 1.0f, 1.0f, false},
        {true, 0.5f, 1.0f, 0.5f, false},
        {false, 0.1f, 1.0f, 1.5f, false}}},
      {"a long block rests at 0.2",
       1.0f,
       1.5f,
       {{true, 1.5f, 1.0f, 0.0f, false},
        {true, 0.25f, 0.5f, 0.0f, true},
        {true, 0.25f, 0.2f, 0.0f, true},
        {true, 1.0f, 0.2f, 0.0f, false}}},
      {"clear: the delay climbs to 0.5, then 0.2 s back",
       0.2f,
       0.0f,
       {{false, 0.25f, 0.2f, 0.25f, false},
        {false, 0.25f, 0.2f, 0.5f, false},
        {false, 0.1f, 0.6f, 0.5f, true},
        {false, 0.1f, 1.0f, 1.5f, true}}},
      {"seconds 0 sends nothing",
       0.6f,
       0.5f,
       {{false, 0.0f, 0.6f, 0.5f, false}, {true, 0.0f, 0.6f, 0.5f, false}}},
  };
  for (const Case& c : cases) {
    // The step function takes no Props object, so a bare prop with these two fields set will do.
    Prop prop;
    prop.opacity = c.opacity;
    prop.fadeDelay = c.delay;
    int n = 0;
    for (const Step& s : c.steps) {
      // This call must come first: it moves the state that the next two checks read.
      EXPECT_EQ(IProps::PropFadeStep(&prop, s.blocked, s.seconds), s.sent) << c.what << " " << n;
      EXPECT_NEAR(prop.opacity, s.opacity, 1e-6) << c.what << " " << n;
      EXPECT_NEAR(prop.fadeDelay, s.delay, 1e-6) << c.what << " " << n;
      ++n;
    }
  }
  // 0.2 * 255 = 51 is the lowest value a fading model is given.
  EXPECT_EQ(IProps::PropFadeOpacityByte(0.2f), 51u);
  EXPECT_EQ(IProps::PropFadeOpacityByte(1.0f), 255u);
}

// ------------------------------------------------------------------ ray queries

TEST_F(PropsLists, RayBoundsOfTheCylinder) {
  Prop* prop = Add(m_props, 0, 0, 0);
  // Writing the fields directly does not move the prop in the partition, which is fine here
  // because the bounds test reads the prop by index and never looks at cells.
  prop->position.z = 0;
  prop->scale = 2;
  prop->modelData->radius = 10;  // 20 wide at scale 2
  prop->modelData->top = 50;     // z from -100 ...
  prop->modelData->bottom = 0;   // ... to 0
  // The field after is the distance expected on return, which a miss leaves as it was. Through the
  // side, the ray enters the circle of radius 20 at x = -20, so t0 = 80 / 200 = 0.4 and the
  // distance is 0.4 * 200 = 80. The distance of 0.05 fails the 0.1 minimum even though its start
  // is inside the cylinder.
  struct Case {
    const char* what;
    Vec3 start, direction;
    float dist;
    bool hit;
    float after;
  } cases[] = {
      {"through the side", {-100, 0, -50}, {1, 0, 0}, 200, true, 80},
      {"too short", {-100, 0, -50}, {1, 0, 0}, 50, false, 50},
      {"above the top", {-100, 0, -150}, {1, 0, 0}, 200, false, 200},
      {"below the bottom", {-100, 0, 10}, {1, 0, 0}, 200, false, 200},
      {"beside it", {-100, 30, -50}, {1, 0, 0}, 200, false, 200},
      {"a distance of 0.05", {-15, 0, -50}, {1, 0, 0}, 0.05f, false, 0.05f},
      {"from inside", {0, 0, -50}, {1, 0, 0}, 200, true, 0},
  };
  for (const Case& c : cases) {
    // The call uses the distance both as the ray's length and as its result, so each case works on
    // a copy.
    float dist = c.dist;
    EXPECT_EQ(PropsTestRayBounds(m_props, 0, c.start, c.direction, &dist), c.hit) << c.what;
    EXPECT_NEAR(dist, c.after, 1e-3) << c.what;
  }
}

TEST_F(PropsLists, RayQueriesSkipPropsWithoutModelsOrNotDrawn) {
  // The prop gets into the main list by the update, but without a render it has no model, and that
  // is the state the three queries must cope with.
  Add(m_props, 0, 0, 0);
  SetAllVis();
  Update();
  ASSERT_EQ(m_props->mainList.Count(), 1u);
  float dist = 25000;
  // Values other than 0 show that the query itself clears its outputs on a miss; the altitude
  // below starts at 5 for the same reason.
  uint32_t index = 9, layer = 9;
  EXPECT_FALSE(PropsQueryRayHit(m_props, Vec3{0, -500, -10}, Vec3{0, 1, 0}, &dist, &index, &layer));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(layer, 0u);
  EXPECT_EQ(dist, 25000.0f);
  EXPECT_FALSE(PropsTestRayGraphics(m_props, 0, Vec3{0, -500, -10}, Vec3{0, 1, 0}, &dist));
  float altitude = 5;
  EXPECT_EQ(PropsQueryAltitude(m_props, 0, 0, Vec3{0, 0, 0}, 100, &altitude), 0u);
  EXPECT_EQ(altitude, 0.0f);
}

// ------------------------------------------------------------------ render passes

class PropsRenderTest : public MdlModelFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first because the lines below need its directory for the model file.
    MdlModelFixture::SetUp();
    ModelSetTexturesForcedReady(1);
    MdlTestLitModelOptions options;
    options.textured = false;
    m_model = TestWidePath(MdlTestWriteLitSkinnedModel(m_dir, "prop", options));
    ClearVis();
    SetAllVis();
    m_props = PropsCreate(kRect);
  }
  void TearDown() override {
    // The props go first, while the device and files of the base fixture still exist; its own
    // TearDown has to come last.
    PropsDestroy(m_props);
    ClearVis();
    ModelSetTexturesForcedReady(0);
    MdlModelFixture::TearDown();
  }
  Prop* AddModel(uint32_t index, float x, float y, uint32_t flags = 0) {
    Prop* prop = Add(m_props, index, x, y, flags, 0, m_model.c_str());
    // The model is created at the first render, so the sequence is requested before there is a
    // model and has to wait in the prop. The clock checks depend on it.
    PropsPlaySequence(m_props, index, 1, 0);
    return prop;
  }
  void Update() { PropsUpdate(m_props, Vec3{0, -2000, -100}, Vec3{0, 0, -100}, 1e9f); }
  void RenderMain(float seconds, uint32_t frame) {
    // A new list for each call makes m_drawn the count of this render alone, while m_second is a
    // member so that tests can look into it afterwards.
    ModelRenderList list;
    PropsRender(m_props, 0, seconds, frame, &list, &m_second);
    m_drawn = list.Count();
  }
  void RenderReflection(float seconds, uint32_t frame) {
    ModelRenderList list;
    // The reflection pass has no use for a second list, so null is passed.
    PropsRender(m_props, 1, seconds, frame, &list, nullptr);
  }
  static int64_t Time(const Prop* prop) { return Object(prop->model)->m_main.time; }

  std::u16string m_model;
  Props* m_props = nullptr;
  ModelRenderList m_second;
  unsigned m_drawn = 0;
};

TEST_F(PropsRenderTest, FactorsFollowTheFrameAndAnimateOncePerFrame) {
  AddModel(0, -200, 0);
  AddModel(1, 200, 0);
  Update();
  ASSERT_EQ(m_props->mainList.Count(), 2u);
  RenderMain(0.1f, 9);
  const Prop* first = m_props->mainList[0];
  const Prop* second = m_props->mainList[1];
  ASSERT_NE(first->model, nullptr);
  // The same 0.1 seconds advance the two models by 0.101 and 0.105, since the main pass picks a
  // factor for each place in the list.
  EXPECT_EQ(Time(first), ModelSecondsToUnits(0.1f * 1.01f));
  EXPECT_EQ(Time(second), ModelSecondsToUnits(0.1f * 1.05f));
  EXPECT_GT(m_drawn, 0u);
  // The two props' ranges together account for everything the pass queued.
  EXPECT_EQ(first->grCount + second->grCount, m_drawn);
  // This equality marks a prop as drawn by the latest main render, and PropsTestRayGraphics turns
  // away props without it.
  EXPECT_EQ(first->renderStamp, m_props->renderCounter);
  // A second main render of the frame does not advance.
  RenderMain(0.1f, 9);
  EXPECT_EQ(Time(first), ModelSecondsToUnits(0.1f * 1.01f));
  // Reflection first in frame 10: the main pass then uses step 0.
  RenderReflection(0.1f, 10);
  const int64_t afterReflection = Time(first);
  // The reflection pass advances by the plain 0.1 without a factor. Each step is turned into clock
  // units before it is added, so the two conversions are summed here rather than the seconds,
  // which could round differently.
  EXPECT_EQ(afterReflection, ModelSecondsToUnits(0.1f * 1.01f) + ModelSecondsToUnits(0.1f));
  RenderMain(0.1f, 10);
  EXPECT_EQ(Time(first), afterReflection);
  // The model's bounds now place the prop and feed the model data.
  EXPECT_TRUE(first->modelData->state & PROP_MODEL_BOUNDS_READ);
  // Above the 36-unit limit, so props with this model are tall enough to fade.
  EXPECT_GT(first->modelData->top, 36.0f);
  EXPECT_NE(PropsGetModelName(m_props, 0), nullptr);
  HModel duplicate = PropsGetModel(m_props, 0);
  EXPECT_NE(duplicate, nullptr);
  HandleClose(duplicate);
}

TEST_F(PropsRenderTest, AlwaysVisiblePropStaysOutOfThePartitionAfterItsModel) {
  // Once a model exists its bounds place the prop anew. That step must leave out props with this
  // flag, or the prop would also be found through its cell.
  Prop* always = AddModel(0, 2900, 2900, PROP_FLAG_ALWAYS_VISIBLE);
  Update();
  RenderMain(0.1f, 1);
  ASSERT_NE(always->model, nullptr);
  EXPECT_TRUE(always->entry.tags.Empty());
  Update();
  EXPECT_EQ(m_props->mainList.Count(), 1u);
}

TEST_F(PropsRenderTest, DisplayModesCycle) {
  Prop* plain = AddModel(0, 0, 0);
  Prop* outline = AddModel(1, 0, 0, PROP_FLAG_NO_MODEL_OUTLINE);
  Prop* display = AddModel(2, 0, 0, PROP_FLAG_DISPLAY);
  Update();
  RenderMain(0.1f, 1);
  // Reads the models anew at each call, in the order plain, outline, display, which is also the
  // column order of the table below.
  auto modes = [&] {
    return std::vector<uint32_t>{Object(plain->model)->m_debugEffectModelType,
                                 Object(outline->model)->m_debugEffectModelType,
                                 Object(display->model)->m_debugEffectModelType};
  };
  EXPECT_EQ(modes(), (std::vector<uint32_t>{0, 0, 0}));  // mode 6
  // Rows are modes 0 to 6. The outline flag turns the effect off in modes 0 and 2, the display
  // flag in modes 1 and 2; from mode 3 on the flags make no difference.
  const std::vector<std::vector<uint32_t>> want = {
      {2, 0, 2}, {1, 1, 0}, {3, 0, 0}, {9, 9, 9}, {10, 10, 10}, {0, 0, 0}, {0, 0, 0}};
  for (uint32_t mode = 0; mode < 7; ++mode) {
    PropsCycleVisMode(m_props);
    EXPECT_EQ(m_props->visMode, mode);
    EXPECT_EQ(modes(), want[mode]) << mode;
  }
  // A model made while in mode 1 gets that mode at creation.
  PropsCycleVisMode(m_props);
  // The loop ended in mode 6, so the single cycle above wraps to mode 0, where a prop without
  // flags gets effect type 2.
  Prop* late = AddModel(3, 0, 0);
  Update();
  RenderMain(0.1f, 2);
  EXPECT_EQ(Object(late->model)->m_debugEffectModelType, 2u);
}

TEST_F(PropsRenderTest, SceneTargetPropsReachTheSecondList) {
  AddModel(0, -200, 0, PROP_FLAG_SCENE_TARGET);
  AddModel(1, 200, 0);
  Update();
  RenderMain(0.1f, 1);
  const Prop* scene = m_props->propArray[0];
  EXPECT_EQ(m_second.Count(), scene->grCount);
  // Without this the equality above would also hold if nothing had been drawn at all.
  EXPECT_GT(m_second.Count(), 0u);
}

TEST_F(PropsRenderTest, SceneTargetPropsFollowANewTarget) {
  Prop* scene = AddModel(0, -200, 0, PROP_FLAG_SCENE_TARGET);
  Prop* plain = AddModel(1, 200, 0);
  Update();
  RenderMain(0.1f, 1);
  // The model is created while the target does not exist yet, so its slot starts out empty and has
  // to be filled by a later render.
  ASSERT_EQ(PostProcGetTarget(PROPS_SCENE_TARGET), nullptr);
  EXPECT_EQ(Object(scene->model)->m_blitTextures[5], nullptr);
  for (uint32_t metric : {uint32_t(GR_METRIC_BACKBUFFER_CX), uint32_t(GR_METRIC_BACKBUFFER_CY)})
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, metric, 256);
  GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
  // The argument is a bit mask of targets: 1 << 3 asks for target 3 alone. The 256 x 256 back
  // buffer is set up before the target is made.
  PostProcInit(1u << PROPS_SCENE_TARGET);
  HGrTexture target = PostProcGetTarget(PROPS_SCENE_TARGET);
  ASSERT_NE(target, nullptr);
  RenderMain(0.1f, 2);
  ASSERT_NE(Object(scene->model)->m_blitTextures[5], nullptr);
  // Compares the textures behind the handles, because the model's slot may hold a handle of its
  // own to the same texture.
  EXPECT_EQ(GrTextureRefFromHandle(Object(scene->model)->m_blitTextures[5]),
            GrTextureRefFromHandle(target));
  EXPECT_EQ(Object(plain->model)->m_blitTextures[5], nullptr);
  // A prop made now gets the target at creation.
  Prop* late = AddModel(2, 0, 300, PROP_FLAG_SCENE_TARGET);
  Update();
  RenderMain(0.1f, 3);
  ASSERT_NE(Object(late->model)->m_blitTextures[5], nullptr);
  EXPECT_EQ(GrTextureRefFromHandle(Object(late->model)->m_blitTextures[5]),
            GrTextureRefFromHandle(target));
  // The targets do not belong to the fixture, so they are released here, before TearDown takes the
  // device away.
  PostProcShutdown();
}

TEST_F(PropsRenderTest, BlockingPropFadesAfterTheDelay) {
  // The eye looks along +y at a target behind the prop at the origin.
  Prop* prop = AddModel(0, 0, 0);
  Prop* flat = AddModel(1, 1000, 0);
  // The Update helper aims at the prop itself; here the target lies 1000 units behind it, so the
  // line of sight passes right through.
  PropsUpdate(m_props, Vec3{0, -1000, -40}, Vec3{0, 1000, -40}, 1e9f);
  // Three steps of 0.5 seconds use up exactly the 1.5 second delay, and the opacity has not moved
  // yet.
  for (uint32_t frame = 1; frame <= 3; ++frame) RenderMain(0.5f, frame);
  EXPECT_EQ(prop->fadeDelay, 0.0f);
  EXPECT_EQ(prop->opacity, 1.0f);
  RenderMain(0.25f, 4);
  EXPECT_EQ(prop->opacity, 0.5f);
  // 0.5 * 255 = 127.5, which is rounded up to 128.
  EXPECT_EQ(Object(prop->model)->m_opacity, 128u);
  // Beside the segment: never blocked.
  EXPECT_EQ(flat->fadeDelay, 1.5f);
  // With fading off the prop comes back.
  PropsEnableFading(m_props, false);
  // Two steps bring the delay from 0 to 0.5 and the third lifts the opacity from 0.5 to 1, which
  // also restores the delay of 1.5. The last two change nothing more.
  for (uint32_t frame = 5; frame <= 9; ++frame) RenderMain(0.25f, frame);
  EXPECT_EQ(prop->opacity, 1.0f);
  EXPECT_EQ(prop->fadeDelay, 1.5f);
}

// Models with collision layers: a triangle in the plane z = 0 around the origin.
MdlTestCollisionLayer Triangle(float z = 0) {
  MdlTestCollisionLayer layer;
  layer.indices = {0, 2, 1};  // facing the downward (+z) queries
  // At y = 0 the triangle reaches from x = -50 to 50, so a vertical ray through the origin meets
  // it well inside and the hit distance is simply the difference in z.
  layer.vertices = {{-100, -100, z}, {100, -100, z}, {0, 100, z}};
  return layer;
}

class PropsRayTest : public PropsRenderTest {
 protected:
  std::u16string LayeredModel(const std::string& name,
                              const std::vector<MdlTestCollisionLayer>& layers) {
    MdlTestExpandedGeometry g = Geometry();
    g.collision = layers;
    // The layers count only with this flag, which is set apart from the list itself.
    g.collisionPresent = true;
    return WriteFile(name, Image(Build(g), Build(Skeleton())));
  }
  Prop* AddAt(uint32_t index, const std::u16string& model, float z) {
    return IProps::PropsAddProp(m_props, index, model.c_str(), Vec3{0, 0, z}, Vec3{0, 0, -1},
                                Vec3{0, 1, 0}, 1.0f, 0, 0);
  }
};

TEST_F(PropsRayTest, NearerPropWinsWhateverTheListOrder) {
  const std::u16string one = LayeredModel("one.mdl", {Triangle()});
  AddAt(0, one, 30);  // hit at 80 from z = -50
  AddAt(1, one, 0);   // hit at 50
  Update();
  RenderMain(0.1f, 1);
  ASSERT_EQ(m_props->mainList.Count(), 2u);
  const Vec3 start{0, 0, -50}, down{0, 0, 1};
  for (int order = 0; order < 2; ++order) {
    // Each hit shortens the distance that the next model is asked with. If prop 1 comes first,
    // prop 0 at 80 is beyond the remaining 50; if it comes second, it replaces the hit at 80.
    if (order) std::swap(m_props->mainList[0], m_props->mainList[1]);
    float dist = 25000;
    uint32_t index = 9, layer = 9;
    EXPECT_TRUE(PropsQueryRayHit(m_props, start, down, &dist, &index, &layer)) << order;
    EXPECT_EQ(index, 1u) << order;
    // Reported layers count from 1, while PropsQueryAltitude takes them from 0 and adds 1 itself.
    EXPECT_EQ(layer, 1u);
    EXPECT_NEAR(dist, 50, 1e-3);
  }
  // Shorter than the nearest: no hit, zero outputs.
  float dist = 40;
  uint32_t index = 9, layer = 9;
  EXPECT_FALSE(PropsQueryRayHit(m_props, start, down, &dist, &index, &layer));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(layer, 0u);
  // The altitude of the surface below a point of prop 0 (at z = 30).
  float altitude = 0;
  EXPECT_EQ(PropsQueryAltitude(m_props, 0, 0, Vec3{0, 0, -5}, 0, &altitude), 1u);
  // The result is the z of the surface, 30, and not the 35 units between it and the point.
  EXPECT_NEAR(altitude, 30, 1e-2);
  // Index 1 asks for a second layer, which this model lacks. The altitude still holds 30 from the
  // call before, so the 0 below shows that it is cleared on failure.
  EXPECT_EQ(PropsQueryAltitude(m_props, 0, 1, Vec3{0, 0, -5}, 0, &altitude), 0u);
  EXPECT_EQ(altitude, 0.0f);
}

TEST_F(PropsRayTest, FirstHittingLayerOfAModelWins) {
  // Layer 1 lies behind layer 2: layer 1 is reported.
  const std::u16string two = LayeredModel("two.mdl", {Triangle(40), Triangle(0)});
  // From z = -50 layer 1 is at 90 and layer 2 at 50. The nearest hit wins between props, but
  // within one model the order of the layers decides.
  AddAt(0, two, 0);
  Update();
  RenderMain(0.1f, 1);
  float dist = 25000;
  uint32_t index = 9, layer = 9;
  EXPECT_TRUE(PropsQueryRayHit(m_props, Vec3{0, 0, -50}, Vec3{0, 0, 1}, &dist, &index, &layer));
  EXPECT_EQ(layer, 1u);
  EXPECT_NEAR(dist, 90, 1e-3);
}

TEST_F(PropsRenderTest, GraphicsTestOnlyForPropsOfTheLastMainRender) {
  AddModel(0, 0, 0);
  AddModel(1, 2900, 2900);
  Update();
  RenderMain(0.1f, 1);
  const Vec3 start{0, -1000, -40}, along{0, 1, 0};
  float dist = 5000;
  EXPECT_TRUE(PropsTestRayGraphics(m_props, 0, start, along, &dist));
  // The ray starts 1000 units before the prop's centre, so a hit on its near side must come out
  // shorter than that.
  EXPECT_LT(dist, 1000.0f);
  // Not drawn in the next main render (out of the lists): never passes.
  ClearVis();
  // The prop keeps its model and its old range of graphics models. What excludes it after the next
  // render is its stamp, which no longer matches the render counter.
  Update();
  RenderMain(0.1f, 2);
  dist = 5000;
  EXPECT_FALSE(PropsTestRayGraphics(m_props, 0, start, along, &dist));
  EXPECT_EQ(dist, 5000.0f);
}

}  // namespace
