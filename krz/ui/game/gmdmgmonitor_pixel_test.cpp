// The damage monitor drawn for real over the Direct3D 9 back end and compared
// with its golden per route: two rows, the first skill hit twice (its count
// over the icon's corner), the second once, the icons arrived.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/agentview/avnotice.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmdmgmonitor.h"
#include "krz/ui/game/gmhelpguide.h"
#include "krz/ui/uiicon.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

// Draws the damage monitor with made-up art, names and skill records and compares the pixels with
// a stored picture. The fixture writes the art and puts a small skill table in place of the real
// one, so the picture depends on no game data. The test lays the window out, sends three hits,
// lets texts, icon arrivals and fades finish, and only then draws, since a picture taken in
// mid-animation would depend on timing.
constexpr uint32_t kOverlayFile = 104946;
constexpr uint32_t kIconA = 0x7401, kIconB = 0x7402;
constexpr uint32_t kSkillA = 21, kSkillB = 22, kNameA = 60021, kNameB = 60022;

class DmgMonitorPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The overlays: image 0 (the skill's frame) a thin light edge, the rest
    // see-through.
    Write(kOverlayFile, UiPixelDds({256, 128}, [](uint32_t x, uint32_t y) -> uint32_t {
            // Only the first 56 by 56 texels carry the edge, 2 texels thick: (54, 10) is coloured,
            // while (30, 30) and (60, 10) are see-through.
            if (x >= 56 || y >= 56) return 0;
            return x < 2 || y < 2 || x >= 54 || y >= 54 ? 0xFFE0D0A0u : 0;
          }));
    Write(kIconA, UiPixelFrameArt({64, 64}, 8, 0xFFC04030u, 0xFF602018u));
    Write(kIconB, UiPixelFrameArt({64, 64}, 8, 0xFF3080C0u, 0xFF183060u));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    UiPixelInstallStrings(TestMakeDir("gmdmgmonitor_pixel_strings"),
                          {{kNameA, u"Searing Brand"},
                           {kNameB, u"Frost Needle"},
                           {GM_DMGMON_TEXT_COUNT, kSlotTag[1]}});
    // Sized for the whole table, so every skill below CONST_SKILLS has a record, zeroed except for
    // the two filled in here.
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    Record(kSkillA, kNameA, kIconA);
    Record(kSkillB, kNameB, kIconB);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    // Must exist before the first hit, because the monitor reports each accepted skill to the help
    // guide.
    GmHelpGuideContextCreate();
    UiIconInitOverlays();
  }
  void TearDown() override {
    // The monitor goes first, while the icon overlays, the help guide and the skill table its rows
    // use are still in place.
    if (m_monitor && FrameIsValid(m_monitor)) FrameDestroy(m_monitor);
    UiIconShutdown();
    GmHelpGuideContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    UiCtlPixelFixture::TearDown();
  }
  void Record(uint32_t skill, uint32_t name, uint32_t icon) {
    uint8_t* r = &m_skills[size_t(skill) * CONST_SKILL_BYTES];
    StoreU32(r + CONST_SKILL_NAME_BYTE, name);
    StoreU32(r + CONST_SKILL_FILE_A_BYTE, icon);
  }
  static void Hit(uint32_t damage, uint32_t skill) {
    AvNoticeDamage notice{damage, skill};
    FrameBroadcast(AV_NOTICE_DAMAGE, &notice, nullptr);
  }

  std::vector<uint8_t> m_skills;
  FrameId m_monitor = 0;
};

TEST_F(DmgMonitorPixel, TwoRowsOneWithACount) {
  constexpr float kLeft = 200, kBottom = 300, kWidth = 260;
  m_monitor = FrameCreate(0, 0, 14, GmDmgMonitorProc, 0, u"DamageMonitor");
  const float rowHeight = GmDmgMonitorRowHeight(FrameGetFontHeight(m_monitor));
  // Exactly two whole rows, so the second skill gets its own row instead of replacing the first.
  const float height = rowHeight * 2;
  FrameSetRect(m_monitor, {kLeft, kBottom}, {kWidth, height});
  // The monitor learns its height in this pass; with the height still 0 the hits would find no
  // room and make no rows.
  FrRectLayoutPass();
  Hit(120, kSkillA);
  Hit(80, kSkillB);
  // Joins the first row, which then holds 165 damage and count 2; the second row keeps count 1 and
  // shows no number.
  Hit(45, kSkillA);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  // The icons' arrival runs its course, the rows' fade-in too.
  const FrameId list = FrameGetChild(m_monitor, GM_DMGMON_CHILD_LIST);
  // Goes well past the last arrival key at 0.3.
  const FrameMsgTick tick{1, 1};
  for (FrameId row = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); row;
       row = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, row)) {
    const FrameId icon = FrameGetChild(row, GM_DMGMON_ROW_CHILD_ICON);
    ASSERT_TRUE(icon);
    FrameLookup(icon)->msg.Send(FRAME_MSG_TICK, const_cast<FrameMsgTick*>(&tick), nullptr);
  }
  // Longer than the 0.25 second fade, yet far below the 4.75 seconds after which rows fade out.
  FrContentUpdate(0.5f);
  FrRectLayoutPass();
  // A margin of 8 on each side takes in anything drawn just outside the window.
  const float x = kLeft - 8, y = kBottom - 8, w = kWidth + 16, h = height + 16;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "damage_monitor_two_rows", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
}

}  // namespace
