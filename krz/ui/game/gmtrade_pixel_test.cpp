// The player trade window drawn for real over the Direct3D 9 back end on the
// game view and compared with its golden per route: both offers shown, the
// partner's submitted after he changed it (his caption, his gold, his cart of
// a stack and a single item under the red warning), the player's own cart of
// two items and gold, and the button row (submit, cancel, accept disabled).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/model/mdlformat.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/char/charcli.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/trade/cli/trdclipriv.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/game/controls/gmctlitemimage.h"
#include "krz/ui/game/gmagentstatus_pixel_testutil.h"
#include "krz/ui/game/gmchat_testutil.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmgold.h"
#include "krz/ui/game/gmgoldedit.h"
#include "krz/ui/game/gmtrade.h"
#include "krz/ui/game/gmtrade_testutil.h"
#include "krz/ui/game/gmtradecart.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmviewrender.h"
#include "krz/ui/uiicon.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kOwnAgent = 50, kPartner = 7, kPartnerAgent = 40;
// The items: the player's staff and shield, the partner's potions and gem.
constexpr uint32_t kStaff = 41, kShield = 42, kPotions = 60, kGem = 61;
constexpr uint32_t kStaffFile = 0x7100, kShieldFile = 0x7101, kPotionFile = 0x7102, kGemFile = 0x7103;

uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class GmTradePixel : public UiCtlPixelFixture {
 protected:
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
    // The item images: plates with coloured edges, no state frames.
    Write(GM_CTL_ITEM_IMAGE_ART_BASE, UiPixelDds({128, 128}, [](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t col = x / 52, row = y / 64;
            if (col > 1) return 0;
            const uint32_t cx = x % 52, cy = y % 64;
            const bool edge = cx < 3 || cy < 3 || cx + 3 >= 52 || cy + 3 >= 64;
            return edge ? (row ? 0xFF60A040u : 0xFF4060A0u) : 0xFF303030u;
          }));
    Write(GM_CTL_ITEM_IMAGE_ART_STATE, UiPixelDds({128, 128}, [](uint32_t, uint32_t) { return 0u; }));
    Write(GM_CTL_ITEM_IMAGE_ART_KEY, UiPixelDds({128, 128}, [](uint32_t, uint32_t) { return 0u; }));
    Write(GM_CTL_ITEM_IMAGE_ART_DIGITS, UiPixelDds({128, 64}, [](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t col = x / 20, row = y / 20, cx = x % 20, cy = y % 20;
            if (col > 5 || row > 1) return 0;
            const uint32_t cell = row * 6 + col;
            if (cx >= 3 && cx < 7 && cy >= 5 && cy < 5 + cell && cell > 0) return 0xFFFFFFFFu;
            return 0;
          }));
    Write(GM_CTL_ITEM_IMAGE_ART_OVERLAY_B, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0u; }));
    Write(GM_CTL_ITEM_IMAGE_ART_FIXED_ICON, UiPixelDds({64, 64}, [](uint32_t, uint32_t) { return 0u; }));
    Write(GM_CTL_ITEM_IMAGE_ART_PLACEHOLDER, UiPixelDds({64, 64}, [](uint32_t, uint32_t) { return 0xFF303030u; }));
    // The items' pictures: a blade, a shield, a flask, a gem.
    WritePicture(kStaffFile, [](uint32_t x, uint32_t y) -> uint32_t {
      return (x + y > 56 && x + y < 72 && x > 8 && x < 56) ? 0xFFC0C0C0u : 0;
    });
    WritePicture(kShieldFile, [](uint32_t x, uint32_t y) -> uint32_t {
      return (x > 16 && x < 48 && y > 12 && y < 52) ? 0xFF4080C0u : 0;
    });
    WritePicture(kPotionFile, [](uint32_t x, uint32_t y) -> uint32_t {
      return (x > 22 && x < 42 && y > 20 && y < 50) ? 0xFFC04040u : 0;
    });
    WritePicture(kGemFile, [](uint32_t x, uint32_t y) -> uint32_t {
      const int dx = int(x) - 32, dy = int(y) - 32;
      return (dx * dx + dy * dy < 160) ? 0xFF40E080u : 0;
    });
    // The coins (image 0 platinum, 1 gold); the edits' backgrounds.
    Write(GM_GOLD_ART_COINS, UiPixelDds({64, 32}, [](uint32_t x, uint32_t y) -> uint32_t {
            const int dx = int(x % 32) - 16, dy = int(y) - 16;
            if (dx * dx + dy * dy >= 100) return 0;
            return x < 32 ? 0xFFD0D8E0u : 0xFFE0C040u;
          }));
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 2, 0xFF9098A0u, 0xFF202428u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED, UiPixelFrameArt({32, 16}, 2, 0xFFC0C8D0u, 0xFF202428u));
  }
  template <class F>
  void WritePicture(uint32_t file, F texel) {
    Write(file, UiPixelDds({4, 4}, [](uint32_t, uint32_t) { return 0xFF000000u; }));
    const std::string picture = UiPixelDds({64, 64}, texel);
    HFile handle = FileOpenArchiveId(nullptr, file, MDL_STREAM_PICTURE, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(handle, nullptr);
    FileWrite(handle, picture.data(), unsigned(picture.size()));
    HandleClose(handle);
  }
  // The gold edit's form (the program's comes with its content): platinum
  // edit, coin and spinner, then gold edit, coin and spinner.
  static void RegisterGoldEditForm() {
    static bool s_registered = false;
    if (s_registered) return;
    s_registered = true;
    constexpr uint32_t kTopLeft = FRAME_FORM_LEFT | FRAME_FORM_TOP;
    const FrameFormControl controls[] = {
        {GM_GOLD_EDIT_CHILD_PLATINUM, 0, 0, 48, 24, kTopLeft, 0, 0},
        {GM_GOLD_EDIT_CHILD_PLATINUM_ICON, 50, 4, 16, 16, kTopLeft, 0, 0},
        {GM_GOLD_EDIT_CHILD_SPIN_PLATINUM, 66, 0, 12, 24, kTopLeft, 0, 0},
        {GM_GOLD_EDIT_CHILD_GOLD, 82, 0, 48, 24, kTopLeft, 0, 0},
        {GM_GOLD_EDIT_CHILD_GOLD_ICON, 132, 4, 16, 16, kTopLeft, 0, 0},
        {GM_GOLD_EDIT_CHILD_SPIN_GOLD, 148, 0, 12, 24, kTopLeft, 0, 0},
    };
    const FrameId holder = FrameCreate(0, FRAME_STYLE_HIDDEN, 0x7FFF, nullptr, 0, u"GmTradeForms");
    FrameRegisterForm(holder, u"GmGoldEdit", 160, 24, 6, controls);
    FrameDestroy(holder);
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    RegisterGoldEditForm();
    GmViewRenderResetForTest();
    const std::map<uint32_t, std::u16string>& texts = GmTradeTestTexts();
    UiPixelInstallStrings(TestMakeDir("gmtrade_pixel_strings"), {texts.begin(), texts.end()});
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 0;
    mission->mapId = mission->ownMapId = 10;
    GmContextCreate();
    m_game = FrameCreate(0, 0, 2, GameProc, 0, u"Game");
    FrameSetRect(m_game, {0, 0}, {float(kWidth), float(kHeight)});
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
  }
  void TearDown() override {
    if (m_game) FrameDestroy(m_game);
    TradeCliReset();
    TradeCliSetPartnerName(nullptr);
    ItemCliReset();
    UiIconShutdown();
    CharCliPlayerRemove(kPartner);
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlPixelFixture::TearDown();
  }
  static void MakeItem(uint32_t id, uint32_t file, uint32_t name, uint32_t quantity, uint32_t flags) {
    ItemCliGeneral({id, file, 2, 0, 0, 0, 0, flags, 0});
    const std::u16string coded = TextEncode(GM_TRADE_TEST_ITEM_NAME + name);
    ItemCliDetail(ItemCliFindItem(id), 0, quantity, coded.c_str(), 0, nullptr);
  }
  std::vector<uint8_t> m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
};

TEST_F(GmTradePixel, BothOffersWithThePartnerSubmittedAfterAChange) {
  // Only the trade window over the view: the HUD windows are not drawn.
  std::vector<FrameId> children;
  for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
    children.push_back(c);
  for (FrameId c : children) FrameDestroy(c);
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(kPartner, kPartnerAgent, data, u"Ann");
  ItemClient::CInventory* inventory = ItemCliCreateInventory(kOwnAgent, 0);
  inventory->coins = 5000;
  MakeItem(kStaff, kStaffFile, 0, 1, 0);
  MakeItem(kShield, kShieldFile, 1, 1, 0);
  MakeItem(kPotions, kPotionFile, 3, 3, GM_TRADE_ITEM_FLAG_STACK);
  MakeItem(kGem, kGemFile, 6, 1, 0);
  // The trade opens at once (as the trade client's message 5 announces it).
  TradeCliContext* trade = TradeCliGetContext();
  trade->flags = TRADE_FLAG_OPEN;
  TradeNoticeOpened opened{0, kPartner};
  FrameBroadcast(TRADE_NOTICE_OPENED, &opened, nullptr);
  const FrameId window = FrameGetChild(m_view, GMVIEW_CODE_FLOATING_FIRST + int32_t{DLG_TRADE});
  ASSERT_TRUE(window);
  // The inventory the trade opened beside it is not part of the picture.
  if (const FrameId inv = FrameGetChild(m_view, GMVIEW_CODE_FLOATING_FIRST + int32_t{DLG_INVENTORY}))
    FrameDestroy(inv);
  // The player's offer: two items in the cart and 2,500 gold.
  for (uint32_t item : {kStaff, kShield}) {
    const uint32_t words[2] = {item, 1};
    FrameSendMessage(FrameGetChild(window, GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_MSG_ADD,
                     const_cast<uint32_t*>(words), nullptr);
  }
  uint32_t gold = 2500;
  FrameSendMessage(FrameGetChild(window, GM_TRADE_CHILD_GOLD_EDIT_PLAYER), GM_GOLD_EDIT_MSG_SET_VALUE, &gold,
                   nullptr);
  // The partner submitted, took his offer back, and submitted again.
  trade->partner.items.Add({kGem, 1});
  FrameBroadcast(TRADE_NOTICE_PARTNER_GOLD, nullptr, nullptr);
  TradeCliClearOffer(&trade->partner);
  FrameBroadcast(TRADE_NOTICE_PARTNER_CLEARED, nullptr, nullptr);
  trade->partner.items.Add({kPotions, 3});
  trade->partner.items.Add({kGem, 1});
  trade->partner.gold = 1500;
  FrameBroadcast(TRADE_NOTICE_PARTNER_GOLD, nullptr, nullptr);
  GmTradeStateInfo info{};
  FrameSendMessage(window, GM_TRADE_MSG_GET_STATE, nullptr, &info);
  EXPECT_EQ(info.partnerFlags, GM_TRADE_PARTNER_CHANGED | GM_TRADE_PARTNER_SUBMITTED);
  EXPECT_TRUE(FrameIsShown(FrameGetChild(window, GM_TRADE_CHILD_TXT_WARN_MODIFIED)));
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  const FrameRect r = FrameLookup(window)->rect.frame;
  ASSERT_GT(r.x1 - r.x0, 0.0f);
  const float x = std::max(0.0f, r.x0 - 8), y = std::max(0.0f, r.y0 - 8);
  const float w = r.x1 + 8 - x, h = r.y1 + 8 - y;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "trade_window", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
}

}  // namespace
