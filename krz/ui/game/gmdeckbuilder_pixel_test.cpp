// The deck builder drawn for real over the Direct3D 9 back end and compared
// with its golden per route: the player's builder in an outpost in the
// description view, opened by the game view, with the attribute panel, the
// profession list, the caption, the picker with the player's doll, the view
// toggle and the eight rows of the empty bar's slots.
// The skill images, the attribute list and the storage menu are the least
// forms' flat colours.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/testlib/cpstestmodels.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmagentstatus_pixel_testutil.h"
#include "krz/ui/game/gmchat_testutil.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmdeckbuilder.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmviewrender.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kPlayer = 3, kAgent = 42;
constexpr uint32_t kSkeleton = 0x7200, kParts = 0x7210, kOrange = 0x7230, kCream = 0x7231;
constexpr uint32_t kDeckRow = 10, kDeckPref = 56;
constexpr float kLeft = 200, kBottom = 150, kRight = 800, kTop = 600;

uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class GmDeckBuilderPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The art the game view loads whether or not it is drawn (as its other
    // pixel tests).
    for (const GmChatTestArt& art : GmChatTestArtFiles())
      Write(art.fileId, UiPixelDds({art.width, art.height}, [](uint32_t, uint32_t) { return 0xFF808080u; }));
    const auto grey = [](uint32_t, uint32_t) { return 0xFF808080u; };
    Write(104946, UiPixelDds({256, 128}, grey));
    for (uint32_t fileId : {277147u, 8976u}) Write(fileId, UiPixelDds({16, 16}, grey));
    for (uint32_t fileId : {265565u, 265566u, 265567u, 265568u, 265569u, 144538u})
      Write(fileId, UiPixelDds({128, 128}, grey));
    Write(9125, UiPixelDds({16, 16}, grey));
    for (const auto& [fileId, dds] : GmAgentStatusHudTestArt()) Write(fileId, dds);
    // The player's composite models for the picker's doll: an orange body.
    Write(kOrange, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFFE07020u; }));
    Write(kCream, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFFF0E0C0u; }));
    const uint32_t partTextures[2] = {kOrange, kCream};
    MdlTestLitCylinderOptions body;
    body.height = 40;
    body.texture = kOrange;
    for (const CpsTestModelFile& f : CpsTestPlayerModelFiles(kSkeleton, kParts, body, partTextures)) {
      HFile file = FileOpenArchiveId(nullptr, f.file, uint8_t(f.stream), FILE_OPEN_WRITE, nullptr);
      ASSERT_NE(file, nullptr);
      FileWrite(file, f.bytes.data(), unsigned(f.bytes.size()));
      HandleClose(file);
    }
    // The divider's line, the disabled drop list and the skill bar's slots
    // and edges (the bar is made, hidden, in the description view).
    for (uint32_t fileId : {143760u, 294789u, 329728u, 134698u})
      Write(fileId, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0xFF607080u; }));
    Write(300838, UiPixelFrameArt({128, 32}, 3, 0xFF707070u, 0xFF404040u));
    for (uint32_t fileId : {143021u, 143022u, 143023u, 143024u}) Write(fileId, UiPixelDds({256, 64}, grey));
    for (uint32_t fileId : {9075u, 8957u, 89820u}) Write(fileId, UiPixelDds({32, 32}, grey));
    // The attribute panel's expand button: four 16 x 16 images.
    Write(193142, UiPixelDds({32, 32}, [](uint32_t x, uint32_t y) -> uint32_t {
            return (x / 16 + y / 16) % 2 ? 0xFFD0C080u : 0xFF806040u;
          }));
    // The selected doll's highlight and the drag highlight.
    Write(257163, UiPixelFrameArt({32, 32}, 3, 0xFFF0D050u, 0));
    Write(265544, UiPixelFrameArt({32, 32}, 3, 0xFF50D0F0u, 0));
    // The dolls' background.
    for (uint32_t fileId : {16900396u, 16900397u})
      Write(fileId, UiPixelDds({64, 64}, [](uint32_t, uint32_t) { return 0xFF405070u; }));
    // The view toggle: four images of 64 x 16 stacked, each its own colour.
    Write(DECK_TOGGLE_ART, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) -> uint32_t {
            static const uint32_t kColors[4] = {0xFF2050A0u, 0xFF3070C0u, 0xFFA05020u, 0xFFC07030u};
            return x < 2 || x > 61 ? 0xFF101010u : kColors[y / 16];
          }));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    GmViewRenderResetForTest();
    UiPixelInstallStrings(TestMakeDir("gmdeckbuilder_pixel_strings"),
                          {{DECK_TEXT_TITLE, u"Skills"},
                           {DECK_TEXT_TITLE_AGENT, u"Skills: Me"},
                           {DECK_TEXT_CAPTION, u"Secondary"},
                           {DECK_TEXT_SLOT_EMPTY, u"Empty slot"},
                           {DECK_TEXT_NONE, u"-"}});
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 0;
    mission->mapId = mission->ownMapId = 10;
    const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(kSkeleton, kParts));
    ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kAgent, data, u"Me");
    mission->playerId = kPlayer;
    PrefSetFlag(DECK_PREF_LIST_VIEW, 0);
    PrefSetFlag(DECK_PREF_ATTRIBUTES_OPEN, 1);
    GmContextCreate();
    m_game = FrameCreate(0, 0, 2, GameProc, 0, u"Game");
    FrameSetRect(m_game, {0, 0}, {float(kWidth), float(kHeight)});
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
  }
  void TearDown() override {
    if (m_game) FrameDestroy(m_game);
    GmContextDestroy();
    CharCliPlayerRemove(kPlayer);
    MissionCliGetContext()->playerId = 0;
    CompositeDataFree();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlPixelFixture::TearDown();
  }
  std::vector<uint8_t> m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
};

TEST_F(GmDeckBuilderPixel, DescriptionViewForThePlayerInAnOutpost) {
  PrefWindowPlacement placement = {};
  PrefWindowSetFromLayout(kDeckPref, PrefWindowLayout{0x2 | 0x4, {kLeft, kBottom, kRight, kTop}}, &placement);
  PrefSetWindow(kDeckPref, placement);
  uint32_t agent = kAgent;
  uintptr_t record = reinterpret_cast<uintptr_t>(&agent);
  const FrameId deck = GmViewShowFloatingDialog(m_view, kDeckRow, true, reinterpret_cast<uintptr_t>(&record));
  ASSERT_TRUE(deck);
  ASSERT_EQ(GmDeckBuilderGetAgent(deck), kAgent);
  // Only the window: the HUD windows' art is not in the test archive.
  std::vector<FrameId> others;
  for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
    if (c != deck) others.push_back(c);
  for (FrameId c : others) FrameDestroy(c);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  const FrameRect r = FrameLookup(deck)->rect.frame;
  const float x = r.x0 - 8, y = r.y0 - 8, w = r.x1 - r.x0 + 16, h = r.y1 - r.y0 + 24;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "deck_builder_description", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
}

}  // namespace
