// The effect floater: its tracks (a single key, linear then ease-in
// segments, a held key), the end reported once, and the drawing (alpha,
// the image centred on the position at the display size, parent units).
#include "krz/ui/game/gmeffectfloater.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlpanel.h"

namespace {

float At(const GmEffectFloaterTrack& track, float t) {
  float x = 0, y = 0;
  track.Evaluate(t, &x, &y);
  return x;
}

TEST(GmEffectFloaterTrack, OneKeyHoldsItsValue) {
  const GmEffectFloaterKey key{3, GM_EFFECT_FLOATER_LINEAR, 0.25f};
  const GmEffectFloaterTrack track = GmEffectFloaterMakeTrack(&key, 1);
  EXPECT_EQ(track.End(), 0.0f);  // the first key's duration is taken as 0
  for (float t : {0.0f, 0.5f, 10.0f}) EXPECT_EQ(At(track, t), 0.25f) << t;
}

TEST(GmEffectFloaterTrack, LinearThenEaseInAndAHeldKey) {
  const GmEffectFloaterKey keys[] = {{7, 0, 0}, {0.5f, GM_EFFECT_FLOATER_LINEAR, 1},
                                     {0.5f, GM_EFFECT_FLOATER_EASE_IN, 3}};
  const GmEffectFloaterTrack track = GmEffectFloaterMakeTrack(keys, 3);
  EXPECT_FLOAT_EQ(track.End(), 1.0f);
  struct Case {
    float t, value;
  } cases[] = {{0, 0},    {0.25f, 0.5f}, {0.5f, 1},
               {0.75f, 1 + 2 * 0.125f},  // f = 0.5 eased in: f^3
               {1, 3},    {2, 3}};
  for (const Case& c : cases) EXPECT_NEAR(At(track, c.t), c.value, 1e-5f) << c.t;
  // Ease out is the cube root; any other kind holds the earlier value and
  // jumps when its key is reached.
  const GmEffectFloaterKey out[] = {{0, 0, 0}, {1, GM_EFFECT_FLOATER_EASE_OUT, 1}, {1, 0, 5}};
  const GmEffectFloaterTrack eased = GmEffectFloaterMakeTrack(out, 3);
  EXPECT_NEAR(At(eased, 0.125f), 0.5f, 1e-5f);
  EXPECT_EQ(At(eased, 1.5f), 1.0f);
  EXPECT_EQ(At(eased, 1.999f), 1.0f);
  EXPECT_EQ(At(eased, 2.0f), 5.0f);
  // Two-dimensional keys move both coordinates alike.
  const GmEffectFloaterKey2 points[] = {{0, 0, 0, 10}, {2, GM_EFFECT_FLOATER_LINEAR, 4, 20}};
  float x = 0, y = 0;
  GmEffectFloaterMakeTrack(points, 2).Evaluate(1, &x, &y);
  EXPECT_FLOAT_EQ(x, 2);
  EXPECT_FLOAT_EQ(y, 15);
}

std::vector<std::string> g_done;
uintptr_t OwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* rec = static_cast<const FrameNotifyRecord*>(param);
    if (rec->code >= FRAME_NOTIFY_EX) g_done.push_back(std::to_string(rec->code));
  }
  return FrameDefProc(hdr, param, reply);
}

class GmEffectFloaterTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    g_done.clear();
    m_owner = FrameCreate(0, 0, 30, OwnerProc, 0, nullptr);
    FrameSetRect(m_owner, {100, 100}, {400, 200});
    // The image: the first model a panel draws.
    const FrameId source = FrameCreate(0, 0, 31, UiCtlPanelProc, 0, nullptr);
    FrameSetRect(source, {0, 0}, {10, 10});
    Repaint(source);
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS && !m_model; ++layer)
      if (Layer(source, layer).Count()) m_model = HandleDuplicate(Layer(source, layer)[0]);
    ASSERT_TRUE(m_model);
  }
  void TearDown() override {
    HandleCloseSafe(m_model);
    UiCtlFixture::TearDown();
  }
  FrameId Floater(uint32_t styles, const GmEffectFloaterKey2& position) {
    static const GmEffectFloaterKey opacity[] = {{0, 0, 0}, {1, GM_EFFECT_FLOATER_LINEAR, 1}};
    static const GmEffectFloaterKey scale[] = {{0, 0, 2}};
    const GmEffectFloaterKey2 positions[] = {position};
    const GmEffectFloaterCreate create{m_model, 0, 0, 10, 10, 20, 30, opacity, 2, positions, 1, scale, 1};
    const FrameId f = FrameCreate(m_owner, styles, 1, GmEffectFloaterProc, uintptr_t(&create), nullptr);
    FrameSetRect(f, {0, 0}, {400, 200});
    return f;
  }
  static void Tick(float seconds) {
    FrameMsgTick tick{seconds, seconds};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  }
  // The drawn model's world transform: scale and offset of x and y.
  static std::vector<float> Transform(HGrModel model) {
    const GrMatrix* m = IGrModelGetWorldTransform(GrModelFromHandle(model), 0);
    return {m->m[0][0], m->m[1][1], m->m[0][3], m->m[1][3]};
  }
  FrameId m_owner = 0;
  HGrModel m_model = nullptr;
};

TEST_F(GmEffectFloaterTest, EndsOnceAndDrawsTheImageCentredOnItsPosition) {
  const FrameId f = Floater(0, {0, 0, 50, 60});
  Repaint(f);
  ASSERT_EQ(Layer(f, GM_EFFECT_FLOATER_LAYER).Count(), 1u);
  EXPECT_EQ(SubmodelColor(Layer(f, GM_EFFECT_FLOATER_LAYER)[0]) >> 24, 0u);
  Tick(0.5f);
  EXPECT_TRUE(g_done.empty());
  Repaint(f);
  const HGrModel drawn = Layer(f, GM_EFFECT_FLOATER_LAYER)[0];
  EXPECT_EQ(SubmodelColor(drawn) >> 24, 128u);  // 127.5 rounded
  // 20 x 30 at scale 2 from a 10 x 10 rect, its centre (5, 5) on (50, 60).
  EXPECT_EQ(Transform(drawn), (std::vector<float>{4, 6, 50 - 20, 60 - 30}));
  Tick(0.5f);
  EXPECT_EQ(g_done, std::vector<std::string>{"6"});
  Tick(0.5f);
  Tick(2);
  EXPECT_EQ(g_done, std::vector<std::string>{"6"});
  Repaint(f);
  EXPECT_EQ(SubmodelColor(Layer(f, GM_EFFECT_FLOATER_LAYER)[0]) >> 24, 255u);
}

TEST_F(GmEffectFloaterTest, ParentUnitsCentreAHalfKeyInTheParent) {
  const FrameId f = Floater(GM_EFFECT_FLOATER_STYLE_PARENT_UNITS, {0, 0, 0.5f, 0.5f});
  Repaint(f);
  // The owner's client is 400 x 200: the size becomes 20 * 2 * 400 by 30 * 2 * 200.
  EXPECT_EQ(Transform(Layer(f, GM_EFFECT_FLOATER_LAYER)[0]),
            (std::vector<float>{1600, 1200, 200 - 5 * 1600, 100 - 5 * 1200}));
}

}  // namespace
