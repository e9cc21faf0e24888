// The character model helpers: the stance table on models written with chosen
// sequences, the weapon rules of dressing a slot, and the shared light.
#include "krz/ui/uicharmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grlight.h"
#include "engine/model/mdlmatbuild.h"
#include "krz/ui/char/uichar_testutil.h"
#include "testing/testdir.h"

namespace {

using UiCharModelTest = UiCharModelFixture;
using Strings = std::vector<std::string>;

HCompositePlayer const kComposite = reinterpret_cast<HCompositePlayer>(uintptr_t(0x10));

TEST_F(UiCharModelTest, StanceFollowsTheLetterOrderOfTheItemType) {
  struct Row {
    unsigned type;
    const char* order;
  } rows[] = {
      {1, "wstuhcr"},  {2, "wstuhcr"},  {12, "wstuhcr"}, {27, "wstuhcr"}, {5, "bswuhcr"},
      {6, "phbuscr"},  {15, "hbwsucr"}, {22, "rswcubh"}, {24, "stuhbcr"}, {26, "crswuhb"},
      {28, "tsrcubh"}, {32, "dswtuhc"}, {35, "yhcwsur"}, {36, "atrswch"}, {3, "usthbcr"},
      {46, "usthbcr"},
  };
  uint32_t file = 0x700;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_STREQ(UiCharModelStanceOrder(row.type), row.order);
    // The model has the second and third letters' sequences, not the first
    // one's: the second letter wins.
    const uint32_t second = UiCharModelStanceSequence(row.order[1]);
    const uint32_t third = UiCharModelStanceSequence(row.order[2]);
    ASSERT_NE(second, 0u);
    HModel model = Make(++file, {{0x1111, 1}, {third, 1}, {second, 1}});
    ASSERT_EQ(ModelIsLoaded(model), 1u);
    const uint32_t item = 100 + row.type;
    g_charFakes.items[item] = {uint8_t(row.type), 0};
    UiCharModelPlayStance(model, row.type == UI_CHAR_MODEL_TYPE_NONE ? 0 : item, false);
    EXPECT_EQ(PlayingId(model), second);
    EXPECT_EQ(PlayingFlags(model), 16u);
  }
}

TEST_F(UiCharModelTest, StanceFallsBackToTheZeroLetterThenIndexZero) {
  HModel zero = Make(0x601, {{0x1111, 1}, {UI_CHAR_MODEL_SEQUENCE_NONE, 1}});
  UiCharModelPlayStance(zero, 0, true);
  EXPECT_EQ(PlayingId(zero), UI_CHAR_MODEL_SEQUENCE_NONE);
  EXPECT_EQ(PlayingFlags(zero), 18u);
  HModel none = Make(0x602, {{0x1111, 1}, {0x2222, 1}});
  UiCharModelPlayStance(none, 0, false);
  EXPECT_EQ(PlayingId(none), 0x1111u);
  // An unknown item counts as none.
  HModel unknown = Make(0x603, {{0x1111, 1}, {UiCharModelStanceSequence('u'), 1}});
  UiCharModelPlayStance(unknown, 777, false);
  EXPECT_EQ(PlayingId(unknown), UiCharModelStanceSequence('u'));
}

TEST_F(UiCharModelTest, DressingFollowsTheWeaponRules) {
  const uint32_t r = UiCharModelStanceSequence('r'), s = UiCharModelStanceSequence('s'),
                 b = UiCharModelStanceSequence('b');
  HModel model = Make(0x610, {{0x1111, 1}, {r, 1}, {s, 1}, {b, 1}});
  g_charFakes.items[10] = {5, UI_CHAR_MODEL_ITEM_TWO_HANDED};  // a bow
  g_charFakes.items[12] = {22, 0};                              // main hand: r first
  g_charFakes.items[13] = {24, 0};                              // off hand: s first
  g_charFakes.items[14] = {0, 0};
  const uint32_t colours[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

  // A two-handed main hand empties the off hand, also for a call on slot 1.
  uint32_t bow[9] = {10, 13};
  UiCharModelSetItemSlot(kComposite, model, bow, colours, 1, 0);
  EXPECT_EQ(g_charFakes.slotCalls, (Strings{"slot 1 item 0 colour 0", "slot 0 item 10 colour 1"}));
  EXPECT_EQ(PlayingId(model), b);

  // An off-hand change ends with the main hand's stance.
  g_charFakes.slotCalls.clear();
  uint32_t pair[9] = {12, 13};
  UiCharModelSetItemSlot(kComposite, model, pair, nullptr, 1, UI_CHAR_MODEL_STANCE_BLEND);
  EXPECT_EQ(g_charFakes.slotCalls, (Strings{"slot 1 item 13 colour 0", "slot 0 item 12 colour 0"}));
  EXPECT_EQ(PlayingId(model), r);
  EXPECT_EQ(PlayingFlags(model), 18u);
  // A main-hand change plays its own stance; an unknown off hand is emptied.
  g_charFakes.slotCalls.clear();
  uint32_t offOnly[9] = {0, 999};
  UiCharModelSetItemSlot(kComposite, model, offOnly, colours, 0, 0);
  EXPECT_EQ(g_charFakes.slotCalls, (Strings{"slot 1 item 0 colour 2", "slot 0 item 0 colour 1"}));

  // Other slots: known items with their colour, unknown ones emptied, and the
  // flags' slots kept empty.
  struct Case {
    unsigned slot;
    uint32_t item;
    uint32_t flags;
    const char* call;
  } cases[] = {
      {4, 14, 0, "slot 4 item 14 colour 5"},
      {4, 999, 0, "slot 4 item 0 colour 5"},
      {4, 14, UI_CHAR_MODEL_NO_SLOT4, "slot 4 item 0 colour 0"},
      {7, 14, UI_CHAR_MODEL_NO_SLOT7, "slot 7 item 0 colour 0"},
      {8, 14, UI_CHAR_MODEL_NO_SLOT8, "slot 8 item 0 colour 0"},
      {7, 14, UI_CHAR_MODEL_NO_SLOT4 | UI_CHAR_MODEL_NO_SLOT8, "slot 7 item 14 colour 8"},
  };
  for (const Case& c : cases) {
    g_charFakes.slotCalls.clear();
    uint32_t items[9] = {};
    items[c.slot] = c.item;
    UiCharModelSetItemSlot(kComposite, model, items, colours, c.slot, c.flags);
    EXPECT_EQ(g_charFakes.slotCalls, Strings{c.call}) << c.slot << " " << c.flags;
  }
}

// The two lights' colours (channel = intensity × byte / 255) and second colours.
std::vector<std::vector<float>> Lights() {
  std::vector<std::vector<float>> out;
  CGrLightZone* zone = GrLightZoneSelect(UiCharLightGetZone());
  for (CGrLight* l = zone->m_lights.Head(); l; l = l->m_zoneLink.Next())
    out.push_back({l->m_color.x, l->m_color.y, l->m_color.z, l->m_color2.x, l->m_vector.y});
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(UiCharModelTest, TheLightIsSharedAndHalvedUnderAMaterialMode) {
  const uint32_t handles = HandleLiveCount();
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    ModelSetMaterialMode(mode);
    UiCharLightAcquire();
    HGrLightZone zone = UiCharLightGetZone();
    ASSERT_NE(zone, nullptr);
    UiCharLightAcquire();
    EXPECT_EQ(UiCharLightGetZone(), zone);
    EXPECT_EQ(UiCharLightGetRefCount(), 2u);
    const float s = mode ? 0.5f : 1.0f;
    const auto lights = Lights();
    ASSERT_EQ(lights.size(), 2u);
    // Light 1 (blue-grey, its second colour 112 × s / 255).
    EXPECT_NEAR(lights[0][0], 0.347f * s * 134 / 255, 1e-5);
    EXPECT_NEAR(lights[0][3], s * 112 / 255, 1e-5);
    EXPECT_NEAR(lights[0][4], -0.845841f, 0.01);
    EXPECT_NEAR(lights[1][0], 0.323232f * s, 1e-5);
    EXPECT_NEAR(lights[1][3], 0, 1e-6);
    EXPECT_NEAR(lights[1][4], -1, 0.01);
    UiCharLightRelease();
    EXPECT_EQ(UiCharLightGetZone(), zone);
    UiCharLightRelease();
    EXPECT_EQ(UiCharLightGetZone(), nullptr);
    EXPECT_EQ(HandleLiveCount(), handles);
  }
  ModelSetMaterialMode(0);
}

TEST_F(UiCharModelTest, LightReleaseWithoutAReferenceIsFatal) {
  EXPECT_ASSERTS(UiCharLightRelease(), "s_charLightRefCount");
  HGrModel none = nullptr;
  EXPECT_ASSERTS(UiCharLightApply(1, &none), "s_charLightRefCount");
  UiCharLightAcquire();
  EXPECT_ASSERTS(UiCharLightApply(0, nullptr), "count && models");
  UiCharLightRelease();
}

}  // namespace
