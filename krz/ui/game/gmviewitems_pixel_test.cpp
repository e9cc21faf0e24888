// The item drop confirmation drawn for real over the Direct3D 9 back end and
// compared with its golden per route: a single item dropped on the world
// just after a trade event asks (child 91, text 1112 with the item's name)
// with the captions 25 and 26, over the game view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/time.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmagentstatus_pixel_testutil.h"
#include "krz/ui/game/gmchat_testutil.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewrender.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kItem = 700;
constexpr uint32_t kItemName = 37000;
constexpr uint32_t kTextAsk = 1112, kTextYes = 25, kTextNo = 26;

uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class GmViewItemsPixel : public UiCtlPixelFixture {
 protected:
  // The art the game view loads whether or not it is drawn (as the game
  // view's other pixel tests).
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The HUD's chat window.
    for (const GmChatTestArt& art : GmChatTestArtFiles())
      Write(art.fileId, UiPixelDds({art.width, art.height}, [](uint32_t, uint32_t) { return 0xFF808080u; }));
    const auto grey = [](uint32_t, uint32_t) { return 0xFF808080u; };
    Write(104946, UiPixelDds({256, 128}, grey));
    for (uint32_t fileId : {277147u, 8976u}) Write(fileId, UiPixelDds({16, 16}, grey));
    for (uint32_t fileId : {265565u, 265566u, 265567u, 265568u, 265569u, 144538u})
      Write(fileId, UiPixelDds({128, 128}, grey));
    Write(9125, UiPixelDds({16, 16}, grey));
    // The HUD's health and energy bars and the target window.
    for (const auto& [fileId, dds] : GmAgentStatusHudTestArt()) Write(fileId, dds);
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    // The world's model lists of an earlier game view name models of a device
    // gone with its test: this view draws no world.
    GmViewRenderResetForTest();
    // Text 1112 takes the item's name as its first segment parameter.
    UiPixelInstallStrings(TestMakeDir("gmviewitems_pixel_strings"),
                          {{kTextAsk, u"Drop your " + kSlotTag[7] + u" on the ground?"},
                           {kTextYes, u"Yes"},
                           {kTextNo, u"No"},
                           {kItemName, u"Iron Pickaxe"}});
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 1;
    mission->mapId = mission->ownMapId = 10;
    GmContextCreate();
    m_game = FrameCreate(0, 0, 2, GameProc, 0, u"Game");
    FrameSetRect(m_game, {0, 0}, {float(kWidth), float(kHeight)});
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
  }
  void TearDown() override {
    if (m_game) FrameDestroy(m_game);
    ItemCliReset();
    GmContextDestroy();
    MissionCliGetContext()->map = 0;
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlPixelFixture::TearDown();
  }
  std::vector<uint8_t> m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
};

TEST_F(GmViewItemsPixel, TheItemDropConfirmation) {
  ItemCliGeneral(ItemGeneral{kItem, 300, 2, 0, 0, 0, 0, 0, 0});
  ItemCliDetail(ItemCliFindItem(kItem), 0, 1, TextEncode(kItemName), 0, nullptr);
  // Only the dialog over the view: the HUD windows' art is not in the test
  // archive.
  std::vector<FrameId> children;
  for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
    children.push_back(c);
  for (FrameId c : children) FrameDestroy(c);
  // A trade event this very moment: the drop asks first.
  GmViewGetState().lastTradeMs = TimeGetMs();
  GmViewConfirmItemDrop(m_view, kItem);
  const FrameId dialog = FrameGetChild(m_view, GMVIEW_CODE_ITEM_DROP_CONFIRM);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  const FrameRect r = FrameLookup(dialog)->rect.frame;
  ASSERT_GT(r.x1 - r.x0, 0.0f);
  const float x = r.x0 - 16, y = r.y0 - 16, w = r.x1 - r.x0 + 32, h = r.y1 - r.y0 + 32;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "item_drop_confirmation",
                        rgba, uint32_t(w), uint32_t(h)),
            "");
}

}  // namespace
