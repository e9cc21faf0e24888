// The start menu drawn for real over the Direct3D 9 back end and compared
// with its golden per route: the bar in the lower left of the screen with
// its popup open above it on an outpost-like map, the entries with their
// icons and titles, the inventory's key name, the three separators, and the
// score chart (no score data) grey.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frrect.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/const/constfmt.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictldropmenu.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmstartmenu.h"
#include "krz/ui/game/gmstartmenubase.h"
#include "krz/ui/game/gmstartmenuicon.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

uint32_t NoKeyChar(uint32_t) { return 0; }

// A key bound to the inventory's action, named by its key-name text.
constexpr std::pair<uint32_t, uint32_t> kKeys[] = {{50, 139}};

class GmStartMenuPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The icons: 24 x 24 cells in rows of ten, each its own colour with a
    // light frame, the hot and pushed images brighter.
    Write(GM_START_MENU_ART_ICONS, UiPixelDds({256, 256}, [](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t col = x / 24, row = y / 24, cx = x % 24, cy = y % 24;
            if (col >= 10) return 0;
            const uint32_t image = row * 10 + col, group = image / 4, state = image % 4;
            if (cx < 2 || cy < 2 || cx > 20 || cy > 20) return cx > 20 || cy > 20 ? 0 : 0xFFE0E0E0u;
            const uint32_t r = 40 + (group * 53) % 200, g = 40 + (group * 97) % 200,
                           b = 40 + (group * 31) % 200;
            const uint32_t lift = state * 12;
            if (cx == cy) return 0xFFFFFFFFu;
            return 0xFF000000u | (r + lift) << 16 | (g + lift) << 8 | (b + lift);
          }));
    // The bar: four 128 x 27 images, a dark body with a coloured band.
    const uint32_t bands[4] = {0xFF4080C0u, 0xFF60A0E0u, 0xFFC08040u, 0xFFE0A060u};
    Write(GM_START_MENU_ART_BAR, UiPixelDds({128, 128}, [&](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t image = y / 27, cy = y % 27;
            if (image >= 4) return 0;
            if (cy < 3 || cy > 23) return 0;
            return (cy < 7 || x < 4) ? bands[image] : 0xFF202830u;
          }));
    Write(GM_START_MENU_ART_POPUP, UiPixelFrameArt({128, 128}, 6, 0xFF8A7A50u, 0xF0181C22u));
    Write(UI_CTL_SEPARATOR_ART, UiPixelDds({32, 32}, [](uint32_t, uint32_t y) {
            return y < 4 ? 0xFFB0A070u : 0u;
          }));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    ConstKeySetCharSource(NoKeyChar);
    std::vector<std::pair<uint32_t, std::u16string>> texts = {
        {842, u"Menu"},        {843, u"All Bags"},     {844, u"Attributes"},
        {35893, u"Decks"},     {846, u"Quit"},         {847, u"Friends"},
        {848, u"Guild"},       {69098, u"Help"},       {849, u"Inventory"},
        {850, u"World Map"},   {851, u"Mission Map"},  {852, u"Observe"},
        {854, u"Options"},     {47732, u"Party Search"}, {856, u"Quest Log"},
        {1151, u"Scores"},     {ConstKeyNameGet(50), u"F7"}};
    UiPixelInstallStrings(TestMakeDir("gmstartmenu_pixel_strings"), texts);
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_savedKeys);
    uint32_t table[FRAME_KEY_REMAP_COUNT] = {};
    for (const auto& [key, action] : kKeys) table[key] = action;
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 0;
    mission->mapId = mission->ownMapId = 10;
    mission->playerFlags = 0;
  }
  void TearDown() override {
    if (m_bar) FrameDestroy(m_bar);
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_savedKeys);
    ConstKeySetCharSource(nullptr);
    UiCtlPixelFixture::TearDown();
  }
  std::vector<uint8_t> m_maps;
  uint32_t m_savedKeys[FRAME_KEY_REMAP_COUNT] = {};
  FrameId m_bar = 0;
};

TEST_F(GmStartMenuPixel, TheBarWithItsPopupOpen) {
  m_bar = FrameCreate(m_root, 0, 110, GmStartMenuBarProc, 0, u"StartMenuBar");
  FrameSetRect(m_bar, {20, 20}, {84, 21});
  FrRectLayoutPass();
  GmStartMenuBarToggle(m_bar);
  const FrameId popup = FrameGetChild(m_bar, 0);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  FrRectLayoutPass();
  const FrameRect r = FrameLookup(popup)->rect.frame;
  const float x = 0, y = 0, w = std::max(r.x1, 140.0f) + 16, h = r.y1 + 16;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "start_menu_popup", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
}

}  // namespace
