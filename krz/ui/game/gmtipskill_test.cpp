// The skill tool tip: the stat children each field of a skill record the test
// writes asks for, the description by power type with its hints, the measure
// that widens a narrow header to the description and the renewal on the
// concise-text preference.
#include "krz/ui/game/gmtipskill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/controls/gmctlskstat.h"
#include "krz/ui/game/gmskhelpers.h"
#include "testing/testdir.h"

namespace {

// Each test writes its own record for this skill, so nothing here depends on the values the real
// table holds for it.
constexpr uint32_t kSkill = 5;
constexpr uint32_t kName = 41000;

// Runs each test against a private copy of the skill table. A test sets m_fields, calls Write to
// put them into the table, and then opens a tip on it with Tip.
class GmTipSkillTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    // The whole table is copied, starting from the first record, so skills other than the test's
    // keep their data.
    std::memcpy(m_skills.data(), ConstSkillGetData(0), m_skills.size());
    Record() = {};
    // Write changes m_skills after this call, so the override relies on the table being read in
    // place. The vector must not be resized while it is set.
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    m_parent = Parent("owner", 0, 0, 1024, 768);
  }
  void TearDown() override {
    // The override is taken away before the fixture and its vector are destroyed, or the constants
    // would point at freed memory.
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    PrefSetFlag(50, 0);
    UiCtlFixture::TearDown();
  }
  // The test skill's record, cleared but for its name and title track.
  struct Fields {
    uint16_t adrenaline = 0;
    uint8_t energy = 0, sacrifice = 0, cost3 = 0;
    uint32_t flags = 0, recharge = 0, kind = 0;
    float activation = 0;
  };
  Fields& Record() { return m_fields; }
  // Clears the record and stores the fields at their byte offsets. The name and the title track
  // are set each time because the memset wipes them too.
  void Write() {
    uint8_t* r = m_skills.data() + size_t(kSkill) * CONST_SKILL_BYTES;
    std::memset(r, 0, CONST_SKILL_BYTES);
    StoreU32(r + CONST_SKILL_NAME_BYTE, kName);
    r[CONST_SKILL_TITLE_BYTE] = CONST_SKILL_TITLE_NONE;
    // The 16-bit value is stored low byte first: 300 (0x012C) becomes 0x2C, then 0x01.
    r[CONST_SKILL_ADRENALINE_BYTE] = uint8_t(m_fields.adrenaline);
    r[CONST_SKILL_ADRENALINE_BYTE + 1] = uint8_t(m_fields.adrenaline >> 8);
    r[CONST_SKILL_ENERGY_BYTE] = m_fields.energy;
    r[CONST_SKILL_SACRIFICE_BYTE] = m_fields.sacrifice;
    r[CONST_SKILL_COST3_BYTE] = m_fields.cost3;
    StoreU32(r + CONST_SKILL_FLAGS_BYTE, m_fields.flags);
    StoreU32(r + CONST_SKILL_RECHARGE_BYTE, m_fields.recharge);
    StoreU32(r + CONST_SKILL_KIND_WORD_BYTE, m_fields.kind);
    std::memcpy(r + CONST_SKILL_ACTIVATION_BYTE, &m_fields.activation, 4);
  }
  // The create record is passed by address and is often a temporary of the calling expression. It
  // lasts until this call returns, while later renewals have to work from the tip's own copy.
  FrameId Tip(const TipSkillMsgCreate& create) {
    const FrameId tip = FrameCreate(m_parent, 0, 3, GmTipSkillProc, uintptr_t(&create), nullptr);
    Update();
    return tip;
  }
  // Asks a text child for its coded text. An empty array gives an empty string, so Data is not
  // read as a terminated string when there is none.
  static std::u16string Coded(FrameId tip, int32_t child) {
    TArray<wchar> text;
    FrameSendMessage(FrameGetChild(tip, child), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
    return text.Count() ? std::u16string(text.Data()) : std::u16string();
  }

  std::vector<uint8_t> m_skills;
  Fields m_fields;
  FrameId m_parent = 0;
};

// Finds a table index whose energy is not zero, as index values and amounts differ. CONST_ENERGIES
// means that none was found, which the caller asserts against.
uint32_t FirstEnergyIndex() {
  for (uint32_t i = 0; i < CONST_ENERGIES; ++i)
    if (ConstSkillGetEnergy(i)) return i;
  return CONST_ENERGIES;
}

// Each case sets one aspect of an otherwise empty record and checks the mask first, then that
// exactly the stat children of that mask exist. The cases without a stat cover values that look
// set but must not show.
TEST_F(GmTipSkillTest, StatChildrenFollowTheRecord) {
  struct Case {
    const char* name;
    void (*set)(Fields&, uint8_t energy);
    uint32_t stats;
  };
  const Case cases[] = {
      {"nothing", [](Fields&, uint8_t) {}, 0},
      {"adrenaline", [](Fields& f, uint8_t) { f.adrenaline = 100; }, 1u << 1},
      {"energy", [](Fields& f, uint8_t e) { f.energy = e; }, 1u << 3},
      {"sacrifice", [](Fields& f, uint8_t) { f.sacrifice = 10; }, 1u << 4},
      {"third cost without its flag", [](Fields& f, uint8_t) { f.cost3 = 3; }, 0},
      {"third cost", [](Fields& f, uint8_t) { f.cost3 = 3, f.flags = 1; }, 1u << 9},
      {"recharge", [](Fields& f, uint8_t) { f.recharge = 20; }, 1u << 6},
      {"no recharge", [](Fields& f, uint8_t) { f.recharge = 0x7FFFFFFF; }, 0},
      {"activation", [](Fields& f, uint8_t) { f.activation = 0.25f; }, 1u << 5},
      {"upkeep", [](Fields& f, uint8_t) { f.kind = 0x20000; }, 1u << 7},
      {"other kind", [](Fields& f, uint8_t) { f.kind = 0x10000; }, 0},
      {"energy index beyond the table", [](Fields& f, uint8_t) { f.energy = 200; }, 0},
  };
  const uint32_t energy = FirstEnergyIndex();
  ASSERT_LT(energy, CONST_ENERGIES);
  for (const Case& c : cases) {
    // Starting from cleared fields keeps one case's values out of the next.
    m_fields = {};
    c.set(m_fields, uint8_t(energy));
    Write();
    EXPECT_EQ(GmTipSkillStats(kSkill), c.stats) << c.name;
    const FrameId tip = Tip({kSkill, 0, TipSkillMsgCreate::POWER_TOP, 0, 0});
    // Each type is checked both ways: a set bit needs its child and a clear bit must have none.
    // For recharge the mask is 64, so only type 6 may exist.
    for (uint32_t type = 0; type < GM_CTL_SKILL_STAT_TYPES; ++type)
      EXPECT_EQ(FrameGetChild(tip, int32_t(type)) != 0, (c.stats >> type & 1) != 0) << c.name << " " << type;
    EXPECT_TRUE(FrameGetChild(tip, GM_TIP_SKILL_CHILD_TITLE));
    EXPECT_EQ(Coded(tip, GM_TIP_SKILL_CHILD_TITLE), std::u16string(TextEncode(kName)));
    // Tip gives each frame the same child code under one parent, so the old tip goes before the
    // next case.
    FrameDestroy(tip);
  }
}

TEST_F(GmTipSkillTest, DescriptionByPowerTypeAndHints) {
  Write();
  const std::u16string name = TextEncode(kName);
  const FrameId top = Tip({kSkill, 0, TipSkillMsgCreate::POWER_TOP, 0, 0});
  EXPECT_EQ(Coded(top, GM_TIP_SKILL_CHILD_DESCRIPTION), std::u16string(GmSkillGetMaxRankDescription(kSkill)));
  const FrameId ranked = Tip({kSkill, 0, TipSkillMsgCreate::POWER_RANK, 0, 7});
  EXPECT_EQ(Coded(ranked, GM_TIP_SKILL_CHILD_DESCRIPTION),
            std::u16string(GmSkillGetDescriptionAtRank(kSkill, 7)));
  // A hint follows the description.
  const FrameId hinted =
      Tip({kSkill, TipSkillMsgCreate::FLAG_SHOW_KEY_HINT, TipSkillMsgCreate::POWER_AGENT, 9, 0});
  // The hint contains a key name that depends on the bindings, so only the greater length is
  // checked and not the text.
  EXPECT_GT(Coded(hinted, GM_TIP_SKILL_CHILD_DESCRIPTION).size(),
            std::u16string(GmSkillGetDescriptionAtRank(kSkill, 0)).size());
  // Flags 3 ask for both hints at once, which Description rejects.
  EXPECT_ASSERTS(Tip({kSkill, 3, TipSkillMsgCreate::POWER_TOP, 0, 0}),
                 "!(m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)");
  // 3 is one past the last power type and reaches the default branch of the switch.
  EXPECT_ASSERTS(Tip({kSkill, 0, 3, 0, 0}), "No valid case for switch variable 'm_powerType'");
  EXPECT_ASSERTS(Tip({0, 0, TipSkillMsgCreate::POWER_TOP, 0, 0}), "m_skillId");
}

TEST_F(GmTipSkillTest, NarrowHeaderWidensToTheDescription) {
  Write();
  const FrameId tip = Tip({kSkill, 0, TipSkillMsgCreate::POWER_TOP, 0, 0});
  const Vec2 size = FrameCalcSize(tip, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  const FrameId title = FrameGetChild(tip, GM_TIP_SKILL_CHILD_TITLE);
  const FrameId description = FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION);
  const Vec2 titleSize = FrameCalcSize(title, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  const Vec2 body = FrameCalcSize(description, {200, FRAME_SIZE_UNLIMITED});
  // The record has no stats, so the header is the title plus its gap of 2. With a title 60 wide
  // and a description 150 wide at the limit of 200, the client has to be 150 wide.
  const float expected = std::max(titleSize.x + 2, body.x);
  // The tip skin adds its insets round the measured client.
  const FrameMsgInsets insets = FrameGetInsets(tip);
  EXPECT_FLOAT_EQ(size.x - insets.left - insets.right, expected);
}

TEST_F(GmTipSkillTest, ConcisePreferenceRenewsTheDescription) {
  Write();
  const FrameId tip = Tip({kSkill, 0, TipSkillMsgCreate::POWER_TOP, 0, 0});
  const std::u16string before = Coded(tip, GM_TIP_SKILL_CHILD_DESCRIPTION);
  // The record's concise and full texts are alike (both 0): the renewal is
  // seen as the text set again over a stand-in.
  // (The flag is toggled: setting the value it already holds changes nothing.)
  CtlTextMlSetCodedText(FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION), TextEncode(1));
  const uint32_t concise = PrefGetFlag(50);
  PrefSetFlag(50, concise ? 0 : 1);
  EXPECT_EQ(Coded(tip, GM_TIP_SKILL_CHILD_DESCRIPTION), before);
  PrefSetFlag(50, concise);
  // Another preference leaves the text alone.
  CtlTextMlSetCodedText(FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION), TextEncode(1));
  PrefSetFlag(13, PrefGetFlag(13) ? 0 : 1);
  EXPECT_EQ(Coded(tip, GM_TIP_SKILL_CHILD_DESCRIPTION), std::u16string(TextEncode(1)));
  PrefSetFlag(13, PrefGetFlag(13) ? 0 : 1);
}

}  // namespace
