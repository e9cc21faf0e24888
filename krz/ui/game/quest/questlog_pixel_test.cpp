// The quest log drawn for real over the Direct3D 9 back end and compared with
// its golden per route: two groups of quests (one collapsed-free main group
// and a region group), the selected quest's detail pane with three task
// lines (the middle one completed), the giver line and the description, and
// the abandon button of an outpost, in the product dialog frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictlbtnexpand.h"
#include "krz/ui/controls/uictlbullet.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/game/gmwindowprocs.h"
#include "krz/ui/game/quest/quest_internal.h"
#include "krz/ui/uiart.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

// String ids for this test only, counted up from 1130 to kDescription at 1135.
// UiPixelInstallStrings gives each one its text in SetUp.
enum : uint32_t { kNameA = 1130, kNameB, kNameC, kRegion, kGiver, kDescription };
// Place and size of the log in the scene. The golden is 8 larger on every side, so it measures 376
// by 496.
constexpr float kLeft = 200, kBottom = 120, kLogWidth = 360, kLogHeight = 480;

class QuestLogPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    // The base fixture's art is written first; the files below are those the quest log needs on
    // top of it.
    UiCtlPixelFixture::WriteArt();
    Write(UI_CTL_ART_BTN_EXPAND,
          UiCtlPixelStripArt({32, 32}, 16, {0xFF607080u, 0xFF8090A0u, 0xFFC0A040u, 0xFFE0C060u}));
    Write(UI_CTL_ART_BULLET, UiCtlPixelStripArt({32, 16}, 13, {0xFF40C040u, 0xFF505050u}));
    Write(UI_CTL_PANEL_ART_PLAIN, UiPixelFrameArt({32, 32}, 2, 0xFF8088A0u, 0xFF202430u));
    Write(UI_ART_FILE_HIGHLIGHT, UiPixelFrameArt({16, 16}, 2, 0xFFFFFFFFu, 0x30FFFFFFu));
    Write(UI_ART_FILE_SELECTED_HIGHLIGHT, UiPixelFrameArt({16, 16}, 2, 0xFFFFE080u, 0x40FFE080u));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    // The tag marks where a parameter goes in a string, so the region caption comes out as
    // "Region: Ascalon" and the giver line as "From Captain Arlen".
    const std::u16string slot = kSlotTag[7];
    UiPixelInstallStrings(
        TestMakeDir("questlog_pixel_strings"),
        {{QUEST_TEXT_LITERAL, slot},
         {QUEST_TEXT_EMPTY, u""},
         {QUEST_TEXT_ABANDON, u"Abandon"},
         {QUEST_TEXT_LABEL_QUESTS, u"Quests"},
         {QUEST_TEXT_LABEL_DETAILS, u"Details"},
         {QUEST_TEXT_GROUP_1, u"Main quests"},
         {QUEST_TEXT_GROUP_OTHER, u"Region: " + slot},
         {QUEST_TEXT_GIVER_OR_MAP, u"From " + slot},
         {kNameA, u"The Lost Caravan"},
         {kNameB, u"Wolves at the Gate"},
         {kNameC, u"A Letter Home"},
         {kRegion, u"Ascalon"},
         {kGiver, u"Captain Arlen"},
         {kDescription, u"The wolves grow bold. Drive them off before the caravan arrives."}});
    // An outpost map, so the abandon button of the selected quest is drawn enabled and without a
    // tip.
    MissionCliGetContext()->map = MISSION_MAP_GATHER;
    // Quests and group flags outlive a single window, so both are reset to keep an earlier test in
    // the same program from changing the picture.
    CharCliChallengeReset(CharCliGetContext());
    QuestGroupResetForTest();
    // Quest 20 goes to the main group by its flag. Quests 21 and 22 have no flags and share one
    // region, so they form the second group.
    CharCliChallengeAddInfo(20, QUEST_FLAG_GROUP_1, TextEncode(kNameA), TextEncode(kRegion),
                            nullptr, CHAR_CHALLENGE_MAP_NONE);
    CharCliChallengeAddInfo(21, 0, TextEncode(kNameB), TextEncode(kRegion), TextEncode(kGiver),
                            CHAR_CHALLENGE_MAP_NONE);
    CharCliChallengeAddInfo(22, 0, TextEncode(kNameC), TextEncode(kRegion), nullptr,
                            CHAR_CHALLENGE_MAP_NONE);
    // The three tokens cut this into three lines, and {sc} marks the middle one as completed.
    const std::u16string task = TextEncodeParams(
        QUEST_TEXT_LITERAL, TEXT_PARAM_LITERAL_1,
        u"{s}Speak with the captain.{sc}Drive off the wolves.{s}Return to the gate.", 0);
    // Set before the window exists, so the detail pane finds its text when it is first built.
    CharCliChallengeSetDetails(21, TextEncode(kDescription), task.c_str());
    // Makes quest 21 active with a real marker position, which is what lets the window choose it
    // as its first selection.
    CharCliChallengeSetActivePosition(21, {1, 2, 0, 0}, CHAR_CHALLENGE_MAP_NONE);
  }
  void TearDown() override {
    // The window goes before the quest data it shows is reset, and the base fixture is taken down
    // last.
    if (m_log) FrameDestroy(m_log);
    CharCliChallengeReset(CharCliGetContext());
    QuestGroupResetForTest();
    UiCtlPixelFixture::TearDown();
  }
  FrameId m_log = 0;
};

TEST_F(QuestLogPixel, TwoGroupsAndAChallengesDetails) {
  // Created after the quests, so the window fills itself from the table and not through notices.
  m_log = FrameCreate(0, 0, 40, QuestFrameProc, 0, nullptr);
  FrameAddClass(m_log, UiCtlDlgProc, UI_CTL_DLG_CLOSABLE | UI_CTL_DLG_TITLE);
  FrameSetRect(m_log, {kLeft, kBottom}, {kLogWidth, kLogHeight});
  // Captions and task lines are decoded over several rounds, with a layout pass in each. Drawing
  // before they settle would compare unfinished text, so a failure ends the test here.
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  // Starts 8 left of and below the log, so the dialog frame's edge and some background are
  // compared too.
  const std::vector<uint8_t> rgba = Draw(kLeft - 8, kBottom - 8, kLogWidth + 16, kLogHeight + 16);
  // Each rendering route has its own golden, picked by the route key. An empty result means the
  // picture matched.
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "quest_log", rgba,
                        uint32_t(kLogWidth + 16), uint32_t(kLogHeight + 16)),
            "");
}

}  // namespace
