// The skill capture, place and tome dialogs drawn for real over the Direct3D
// 9 back end on the game view and compared with their goldens per route: the
// place dialog with slot 3 chosen (the new skill above it), the capture dialog
// with two bosses and three offered skills of which one is owned, and the tome
// dialog of an elite tome. The skill controls are their least forms (flat
// frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/account/cli/acctclipriv.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmagentstatus_pixel_testutil.h"
#include "krz/ui/game/gmchat_testutil.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmskcapture.h"
#include "krz/ui/game/gmskplace_testutil.h"
#include "krz/ui/game/gmskplace.h"
#include "krz/ui/game/gmsktome.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmviewrender.h"
#include "krz/ui/uiicon.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

// Draws three skill dialogs over the game view and compares each picture with a stored golden.
// SetUp points the constant skill and map tables at buffers of the fixture, empties the client
// state that holds owned and unlocked skills, and creates the game frame and its view. A test then
// raises its dialog, by a broadcast notice or a direct call, and passes the window to Check, which
// places, lays out, draws and compares it. State that a dialog depends on, such as names and owned
// skills, is set before the dialog is raised. TearDown undoes the tables and stores so that the
// next test starts empty.
constexpr uint32_t kBossA = 70, kBossB = 71, kTome = 80;
constexpr uint32_t kPlainA = 100, kPlainB = 101, kEliteA = 110, kEliteB = 111;

uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class GmSkDialogsPixel : public UiCtlPixelFixture {
 protected:
  // Extends the base fixture's art. Apart from the ready-made files of GmAgentStatusHudTestArt,
  // the images added here are flat opaque grey; the view's own children are destroyed in SetUp
  // before a picture is taken.
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The art the game view loads whether or not it is drawn (as the game
    // view's other pixel tests): the HUD's chat window, its bars and the
    // target window.
    const auto grey = [](uint32_t, uint32_t) { return 0xFF808080u; };
    for (const GmChatTestArt& art : GmChatTestArtFiles())
      Write(art.fileId, UiPixelDds({art.width, art.height}, grey));
    Write(104946, UiPixelDds({256, 128}, grey));
    for (uint32_t fileId : {277147u, 8976u}) Write(fileId, UiPixelDds({16, 16}, grey));
    for (uint32_t fileId : {265565u, 265566u, 265567u, 265568u, 265569u, 144538u})
      Write(fileId, UiPixelDds({128, 128}, grey));
    Write(9125, UiPixelDds({16, 16}, grey));
    for (const auto& [fileId, dds] : GmAgentStatusHudTestArt()) Write(fileId, dds);
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    GmViewRenderResetForTest();
    UiPixelInstallStrings(TestMakeDir("gmskdialogs_pixel_strings"),
                          {{860, u"Capture a Skill"}, {861, u"Choose one skill of the defeated:"},
                           {863, u"Capture"}, {864, u"Cancel"}, {865, u"Skills offered"},
                           {868, u"Skills"}, {870, u"New Skill"}, {871, u"You learned a skill."},
                           {872, u"Pick a slot for it."}, {873, u"Or place it later."},
                           {874, u"Equip"}, {875, u"Later"}, {58763, u"Learn"}, {24, u"Cancel"},
                           {58898, u"Elite skills"}, {58764, u"Choose a skill to learn."},
                           {9001, u"Grawl Chief"}, {9002, u"Stone Warden"}});
    // A vector member keeps the table's address valid for the whole test. The override below gets
    // an address without a size, so the buffer must hold all CONST_SKILLS records.
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    for (uint32_t s = 0; s < CONST_SKILLS; ++s) {
      uint8_t* r = &m_skills[size_t(s) * CONST_SKILL_BYTES];
      // The none values are written out instead of being left to the zero fill.
      r[CONST_SKILL_TITLE_BYTE] = CONST_SKILL_TITLE_NONE;
      r[CONST_SKILL_ATTRIBUTE_BYTE] = CONST_SKILL_ATTRIBUTE_NONE;
      // Type 17 is one for which GmSkillGetTypeTextId returns GM_SKILL_TEXT_NONE, so descriptions
      // of these skills carry no type line.
      r[CONST_SKILL_TYPE_BYTE] = 17;
      StoreU32(r + CONST_SKILL_LINKED_BYTE, CONST_SKILL_LINKED_NONE);
    }
    for (uint32_t s : {kPlainA, kPlainB, kEliteA, kEliteB}) m_skills[size_t(s) * CONST_SKILL_BYTES + CONST_SKILL_PROFESSION_BYTE] = 3;
    for (uint32_t s : {kEliteA, kEliteB})
      StoreU32(&m_skills[size_t(s) * CONST_SKILL_BYTES + CONST_SKILL_FLAGS_BYTE], CONST_SKILL_FLAG_ELITE);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 0;
    // Map 10 has an all-zero record, so in GmSkillIsAllowedHere neither the map's flags nor its
    // type refuses a skill.
    mission->mapId = mission->ownMapId = 10;
    // Owned skills and unlocks live in contexts outside the fixture. They are cleared here and
    // again in TearDown, or one test's skills would show in the next one's lists.
    CharSkillStoreClear(CharCliGetContext());
    AccountCliGetContext()->skillUnlocks.Clear();
    GmSkPlaceTestRegisterForms();
    GmContextCreate();
    m_game = FrameCreate(0, 0, 2, GameProc, 0, u"Game");
    FrameSetRect(m_game, {0, 0}, {float(kWidth), float(kHeight)});
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
    // Only the dialog over the view: the HUD windows are not drawn.
    std::vector<FrameId> children;
    // The children are gathered first and destroyed afterwards, because destroying the current
    // child would break the step to its next sibling.
    for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
      children.push_back(c);
    for (FrameId c : children) FrameDestroy(c);
  }
  void TearDown() override {
    // The frames go first, while the stores, icons and game context they may use still exist. The
    // handle is still 0 if SetUp stopped before creating the frame.
    if (m_game) FrameDestroy(m_game);
    CharSkillStoreClear(CharCliGetContext());
    AccountCliGetContext()->skillUnlocks.Clear();
    UiIconShutdown();
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlPixelFixture::TearDown();
  }
  static void Own(std::initializer_list<uint32_t> skills) {
    // One bit per skill id: skill 101 is bit 5 of word 3, as 101 = 3 * 32 + 5. The extra word
    // covers the last ids when CONST_SKILLS is no multiple of 32.
    uint32_t words[CONST_SKILLS / 32 + 1] = {};
    for (uint32_t s : skills) words[s / 32] |= 1u << (s % 32);
    CharCliSkillInventorySetOwned(unsigned(std::size(words)), words);
  }
  // The window at the given place and size, laid out and drawn with a margin.
  void Check(FrameId window, Vec2 size, const char* golden) {
    // A zero window means that the dialog did not open, and the check ends here.
    ASSERT_TRUE(window);
    FrameSetRect(window, {60, 60}, size);
    // The layout pass runs as the pump's callback. A false result stops the check before an
    // unsettled picture is compared.
    ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
    const FrameRect r = FrameLookup(window)->rect.frame;
    ASSERT_GT(r.x1 - r.x0, 0.0f);
    // Eight pixels of margin, clamped at the top and left edges. A frame from 60 to 540 gives x =
    // 52 and w = 540 + 8 - 52 = 496; taking w from the clamped x keeps the right margin whole.
    const float x = std::max(0.0f, r.x0 - 8), y = std::max(0.0f, r.y0 - 8);
    const float w = r.x1 + 8 - x, h = r.y1 + 8 - y;
    const std::vector<uint8_t> rgba = Draw(x, y, w, h);
    // GoldenCheck returns an empty string on a match; any other text appears in the failure.
    EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), golden, rgba, uint32_t(w),
                          uint32_t(h)),
              "");
  }
  // The view's floating dialogs are found by child code, the first code plus the row: 43 is the
  // capture dialog and 44 the place dialog.
  FrameId Row(uint32_t row) const { return FrameGetChild(m_view, GMVIEW_CODE_FLOATING_FIRST + int32_t(row)); }
  std::vector<uint8_t> m_skills, m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
};

TEST_F(GmSkDialogsPixel, PlaceDialogWithSlotThreeChosen) {
  const uint32_t question[3] = {kPlainB, 61, 1};
  FrameBroadcast(CHAR_NOTICE_SKILL_OWNED, const_cast<uint32_t*>(question), nullptr);
  const FrameId window = Row(44);
  ASSERT_TRUE(window);
  FrameSetRect(window, {60, 60}, {480, 400});
  FrRectLayoutPass();
  // Raises the slot's notification 5 directly, with no mouse input. The child for the new skill
  // must be shown afterwards, which is tested before the picture is compared.
  FrameLookup(FrameGetChild(window, GM_SKPLACE_CHILD_SLOT_FIRST + 3))->msg.Notify(5, 0, 0);
  EXPECT_TRUE(FrameIsShown(FrameGetChild(window, GM_SKPLACE_CHILD_NEW_SKILL)));
  Check(window, {480, 400}, "skill_place_slot_3");
}

TEST_F(GmSkDialogsPixel, CaptureDialogWithTwoBossesAndThreeSkills) {
  CharCliAgentSetName(kBossA, TextEncode(9001));
  CharCliAgentSetName(kBossB, TextEncode(9002));
  // Of the three skills offered below, kPlainB is the owned one. It is set before the broadcast so
  // that the dialog finds it from the start.
  Own({kPlainB});
  const uint32_t bosses[2] = {kBossA, kBossB}, skills[3] = {kPlainA, kPlainB, kEliteA};
  const CharNoticeAccum52 offer{2, bosses, 3, skills};
  FrameBroadcast(CHAR_NOTICE_ACCUM_52, const_cast<CharNoticeAccum52*>(&offer), nullptr);
  Check(Row(43), {400, 360}, "skill_capture_two_bosses");
}

TEST_F(GmSkDialogsPixel, TomeDialogOfAnEliteTome) {
  // Of the unlocked skills kPlainA is not elite and kEliteB is owned, which leaves kEliteA as the
  // one unlocked elite skill the character lacks.
  for (uint32_t s : {kPlainA, kEliteA, kEliteB}) AccountCliGetContext()->skillUnlocks.SetBit(s);
  Own({kEliteB});
  const GmSkTomeCreate tome{kTome, 3, 1};
  // Opened by row instead of by a notice. The creation data travels as an address in an integer,
  // so tome has to stay alive during the call.
  Check(GmViewShowFloatingDialog(m_view, 45, true, reinterpret_cast<uintptr_t>(&tome)), {360, 320},
        "skill_tome_elite");
}

}  // namespace
