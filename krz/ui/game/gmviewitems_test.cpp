// The game view's item confirmations: dropping an item or gold, moving a
// stack into a bag and the item client's combination requests, as decision
// tables over the item, the trade state and the remembered tool; the dialogs
// they open and the answers of those dialogs, with the character and item
// clients' sends recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemcode.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/trade/tradecli.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/testlib/gminputfakes.h"
#include "krz/ui/game/testlib/gmitemsplitfakes.h"
#include "krz/char/testlib/charwire.h"
#include "krz/ui/game/gmitemsplit.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "krz/ui/game/testlib/gmwindowfakes.h"
#include "krz/ui/uimsgdlgbody.h"

namespace {

// The player's typing into an edit: its new text and its change notification.
void Type(FrameId edit, const char16_t* text) {
  CtlEditSetText(edit, text);
  FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
}


using Lines = std::vector<std::string>;

class GmViewItemsTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // Refusals are logged once per 10 s of the clock, and the clock starts
    // alike in every test: forget what the tests before this one logged.
    LogMsgOnceForgetForTest();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    m_game = Parent("Game", 0, 0, 1024, 768);
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 1;
    mission->mapId = mission->ownMapId = 10;
    ParamSetFlag(PARAM_FLAG_PERF, 0);
    for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row)
      if (s_floatingDialogs[row].windowPref < GMVIEW_DLG_NO_PREF)
        PrefSetWindowVisible(s_floatingDialogs[row].windowPref, false);
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
    GmWindowFakeClear();
    GmInputFakeReset();
    GmInputFakeEngage(true);
    g_gmItemFakesEngaged = true;
    g_gmItemFakeCalls.clear();
    g_gmFakeActionKeyHeld = false;
    m_log = LogQueueCreate(0);
    m_wire = std::make_unique<CharWire>();
  }
  void TearDown() override {
    m_wire.reset();
    LogQueueDestroy(m_log);
    g_gmItemFakesEngaged = false;
    g_gmItemFakeCalls.clear();
    GmInputFakeReset();
    GmWindowFakeClear();
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    ItemCliReset();
    GmCamReset();
    GmContextDestroy();
    MissionCliGetContext()->map = 0;
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }

  // An item with a name, quantity, flags, formula and tool kind (10 none).
  static void MakeItem(uint32_t id, uint32_t quantity, uint32_t flags = 0, uint32_t formula = 1498,
                       uint32_t tool = 10) {
    // The server's formula word is the formula + 1 (0 none).
    ItemCliGeneral(ItemGeneral{id, 300, 2, 0, 0, formula == 1498 ? 0 : formula + 1, 0, flags, 0});
    const std::u16string name = TextEncode(37000);
    const uint32_t words[1] = {ItemCodeMake(ITEM_CODE_TOOL, tool << 8)};
    ItemCliDetail(ItemCliFindItem(id), 0, quantity, name.c_str(), tool == 10 ? 0 : 1, words);
  }

  // The item client's requests on the test connection since the last call:
  // "112 item bag cell" (a move), "115 item quantity bag cell" (a split).
  Lines Wire() {
    const std::vector<uint8_t> bytes = m_wire->Take();
    Lines out;
    size_t at = 0;
    while (at + 2 <= bytes.size()) {
      const uint32_t id = bytes[at] | bytes[at + 1] << 8;
      at += 2;
      std::vector<unsigned> widths;
      if (id == 0x70) widths = {4, 2, 1};
      else if (id == 0x73) widths = {4, 4, 2, 1};
      else {
        out.push_back("? " + std::to_string(id));
        break;
      }
      std::string line = std::to_string(id);
      for (unsigned w : widths) {
        uint32_t v = 0;
        for (unsigned b = 0; b < w && at + b < bytes.size(); ++b) v |= uint32_t(bytes[at + b]) << (8 * b);
        at += w;
        line += " " + std::to_string(v);
      }
      out.push_back(line);
    }
    return out;
  }
  // The player's inventory with bag 102 in bag slot 1, the item in its cell 0.
  static void PlaceInBackpack(uint32_t item) {
    ItemClient::CInventory* player = ItemCliCreateInventory(50, 0);
    ItemClient::CBag* bag = ItemCliCreateBag(ITEM_BAG_BASIC, 1, 102, 10, nullptr);
    ItemCliInstallBag(player, bag);
    ItemCliPlaceItem(ItemCliFindItem(item), bag, 0);
  }
  // The prompt of a quantity dialog (its child 0), coded.
  static std::u16string SplitPrompt(FrameId dialog) {
    TArray<wchar> coded;
    CtlTextGetCodedText(FrameGetChild(dialog, 0), &coded);
    return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
  }
  // The sends of the character client (input fakes) and of the item client
  // and the chat prints (item fakes) since the last call.
  Lines Sends() {
    Lines lines = GmInputFakeTake();
    lines.insert(lines.end(), g_gmItemFakeCalls.begin(), g_gmItemFakeCalls.end());
    g_gmItemFakeCalls.clear();
    return lines;
  }
  // The game view's log lines (the texts of this fixture's string files are
  // not all known: the text service's own lines are left out).
  std::vector<std::u16string> LogLines() {
    std::vector<std::u16string> lines;
    int severity = 0;
    while (const wchar* text = LogQueueNext(m_log, &severity))
      if (severity == 2 && std::u16string_view(text).starts_with(u"GmView")) lines.push_back(text);
    return lines;
  }
  void Notify(int32_t code, uint32_t notification, uintptr_t value1 = 0, uintptr_t value2 = 0) {
    const FrameId child = FrameGetChild(m_view, code);
    ASSERT_TRUE(child) << code;
    FrameNotifyParent(child, notification, value1, value2);
  }
  // The coded text of a message dialog's body.
  static std::u16string DialogText(FrameId dialog) {
    TArray<wchar> coded;
    CtlTextMlGetCodedText(CtlViewGetPageFrame(FrameGetChild(dialog, DLG_MSG_CHILD_VIEW)), &coded);
    return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
  }
  static std::u16string Expected(uint32_t text, uint32_t item, uint32_t nameFlags) {
    const std::u16string name = ItemCliGetName(item, nameFlags, 0);
    return TextEncodeParams(text, TEXT_PARAM_SEGMENT_1, name.c_str(), 0);
  }
  // The trade window open: a trade shown at once runs, a request prompt does
  // not yet.
  void OpenTrade(bool running) {
    const TradeNoticeOpened record{running ? 0u : 1u, 7};
    GmViewShowFloatingDialog(m_view, DLG_TRADE, true, reinterpret_cast<uintptr_t>(&record));
  }

  std::vector<uint8_t> m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
  LogQueue* m_log = nullptr;
  std::unique_ptr<CharWire> m_wire;
};

constexpr uint32_t kItem = 500;

// A single item asks while a trade runs (1111) and within a minute of the
// last trade activity (1112); later, with no trade, it drops at once. The
// trade activity time wraps with the 32-bit clock.
TEST_F(GmViewItemsTest, SingleItemDropAsksNearATrade) {
  struct Case {
    const char* what;
    bool tradeOpen, tradeRunning;
    uint32_t msSinceTrade;
    uint32_t text;  // 0: dropped at once
  };
  const Case cases[] = {
      {"long after a trade", false, false, 60000, 0},
      {"a trade window with no trade, long after", true, false, 120000, 0},
      {"just after a trade event", false, false, 1000, 1112},
      {"59999 ms after", false, false, 59999, 1112},
      {"the view's start (now - 7500)", false, false, 7500, 1112},
      {"a trade running", true, true, 120000, 1111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeItem(kItem, 1);
    if (c.tradeOpen) OpenTrade(c.tradeRunning);
    GmViewGetState().lastTradeMs = TimeGetMs() - c.msSinceTrade;
    GmViewConfirmItemDrop(m_view, kItem);
    const FrameId dialog = FrameGetChild(m_view, GMVIEW_CODE_ITEM_DROP_CONFIRM);
    if (!c.text) {
      EXPECT_EQ(Sends(), Lines{"send.drop 500"});
      EXPECT_FALSE(dialog);
    } else {
      EXPECT_EQ(Sends(), Lines{});
      ASSERT_TRUE(dialog);
      EXPECT_EQ(FrameGetUserData(dialog), kItem);
      EXPECT_EQ(DialogText(dialog), Expected(c.text, kItem, 0));
      // "No" drops nothing and closes; "yes" drops the item.
      Notify(GMVIEW_CODE_ITEM_DROP_CONFIRM, DLG_MSG_NOTIFY_BTN4);
      EXPECT_EQ(Sends(), Lines{});
      GmViewConfirmItemDrop(m_view, kItem);
      Notify(GMVIEW_CODE_ITEM_DROP_CONFIRM, DLG_MSG_NOTIFY_BTN6);
      EXPECT_EQ(Sends(), Lines{"send.drop 500"});
      if (const FrameId open = FrameGetChild(m_view, GMVIEW_CODE_ITEM_DROP_CONFIRM)) FrameDestroy(open);
    }
    if (const FrameId trade = FrameGetChild(m_view, GMVIEW_CODE_FLOATING_FIRST + int32_t{DLG_TRADE}))
      FrameDestroy(trade);
    GmWindowFakeClear();
  }
  for (const auto& line : LogLines()) ADD_FAILURE() << std::string(line.begin(), line.end());
}

// The trade window's activity (its notification 6) restarts the minute.
TEST_F(GmViewItemsTest, TradeActivityRestartsTheMinute) {
  MakeItem(kItem, 1);
  GmViewGetState().lastTradeMs = TimeGetMs() - 100000;
  OpenTrade(false);
  FrameNotifyParent(FrameGetChild(m_view, GMVIEW_CODE_FLOATING_FIRST + int32_t{DLG_TRADE}), 6, 0, 0);
  GmViewConfirmItemDrop(m_view, kItem);
  EXPECT_TRUE(FrameGetChild(m_view, GMVIEW_CODE_ITEM_DROP_CONFIRM));
  EXPECT_EQ(Sends(), Lines{});
}

// A stack asks for the quantity (child 106: prompt 807, confirm 806); the
// dialog's answer drops the chosen quantity. A second drop replaces the open
// dialog.
TEST_F(GmViewItemsTest, StackDropAsksForTheQuantity) {
  MakeItem(kItem, 7);
  GmViewConfirmItemDrop(m_view, kItem);
  const FrameId first = FrameGetChild(m_view, GMVIEW_CODE_ITEM_SPLIT);
  ASSERT_TRUE(first);
  GmViewConfirmItemDrop(m_view, kItem);
  EXPECT_FALSE(FrameIsValid(first));
  const FrameId dialog = FrameGetChild(m_view, GMVIEW_CODE_ITEM_SPLIT);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(FrameTestStyles(dialog, 0x30u), 0x30u);
  EXPECT_EQ(SplitPrompt(dialog), std::u16string(TextEncode(807)));
  EXPECT_EQ(Sends(), Lines{});
  // The player asks for 4 and confirms.
  Type(FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_EDIT), u"4");
  FrameNotifyParent(FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_OK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_EQ(Sends(), Lines{"send.dropq 500 4"});
  EXPECT_FALSE(FrameIsValid(dialog));
}

// An item the item client no longer knows (gone while dragged, or a notice
// naming any id) is refused and logged once; nothing is sent or opened.
TEST_F(GmViewItemsTest, UnknownItemsAreRefused) {
  GmViewConfirmItemDrop(m_view, 4711);
  GmViewConfirmItemDrop(m_view, 0);
  uint32_t move[4] = {4711, 3, 255, 1};
  FrameSendMessage(m_view, 0x1000019E, move, nullptr);
  FrameSendMessage(m_view, 0x1000019E, move, nullptr);
  uint32_t combine[4] = {1, 4711, 0, 0};
  FrameSendMessage(m_view, 0x100000FB, combine, nullptr);
  FrameSendMessage(m_view, 0x100000FB, nullptr, nullptr);
  EXPECT_EQ(Sends(), Lines{});
  EXPECT_EQ(Wire(), Lines{});
  for (int32_t code : {GMVIEW_CODE_ITEM_DROP_CONFIRM, GMVIEW_CODE_ITEM_SPLIT, GMVIEW_CODE_STACK_SPLIT})
    EXPECT_FALSE(FrameGetChild(m_view, code)) << code;
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], u"GmView: drop of unknown item 4711 ignored");
  EXPECT_EQ(lines[1], u"GmView: drop of unknown item 0 ignored");
  EXPECT_EQ(lines[2], u"GmView: notice 0x1000019e ignored: ItemCliValidate(itemId)");
  EXPECT_EQ(lines[3], u"GmView: notice 0x100000fb ignored: ItemCliValidate(itemId)");
}

// Notice 0x1000019E: without the split flag the whole stack moves (the item
// client's move, 0x70); with it the quantity dialog (child 107: prompt 32945,
// confirm 32942) keeps the bag and slot, and its answer moves the chosen part
// there (0x73).
TEST_F(GmViewItemsTest, MoveWithAndWithoutSplit) {
  MakeItem(kItem, 9);
  PlaceInBackpack(kItem);
  uint32_t whole[4] = {kItem, 1, 255, 0};
  FrameSendMessage(m_view, 0x1000019E, whole, nullptr);
  EXPECT_EQ(Wire(), Lines{"112 500 102 255"});
  EXPECT_FALSE(FrameGetChild(m_view, GMVIEW_CODE_STACK_SPLIT));

  uint32_t split[4] = {kItem, 1, 2, 1};
  FrameSendMessage(m_view, 0x1000019E, split, nullptr);
  const FrameId dialog = FrameGetChild(m_view, GMVIEW_CODE_STACK_SPLIT);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(SplitPrompt(dialog), std::u16string(TextEncode(32945)));
  EXPECT_EQ(Wire(), Lines{});
  Type(FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_EDIT), u"5");
  FrameNotifyParent(FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_OK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_EQ(Wire(), Lines{"115 500 5 102 2"});
  EXPECT_EQ(Sends(), Lines{});
  FrameDestroy(dialog);

  // A split asked for a stack the server has since brought down to one moves
  // the one item: the quantity dialog needs more than one to choose from.
  MakeItem(kItem, 1);
  FrameSendMessage(m_view, 0x1000019E, split, nullptr);
  EXPECT_FALSE(FrameGetChild(m_view, GMVIEW_CODE_STACK_SPLIT));
  EXPECT_EQ(Wire(), Lines{"112 500 102 2"});
}

// Dropping carried gold: below 2 gold one gold at once; else the amount
// dialog (child 105, texts 809 and 808), whose answer drops the amount.
// Without an inventory nothing happens (logged once).
TEST_F(GmViewItemsTest, GoldDrop) {
  GmViewDropGold(m_view);
  EXPECT_EQ(Sends(), Lines{});
  EXPECT_EQ(LogLines(), std::vector<std::u16string>{u"GmView: gold drop without an inventory ignored"});
  ItemCliCreateInventory(50, 0);
  for (const uint32_t coins : {0u, 1u}) {
    ItemCliGetContext()->player->coins = coins;
    GmViewDropGold(m_view);
    EXPECT_EQ(Sends(), Lines{"send.dropgold 1"});
  }
  EXPECT_FALSE(FrameGetChild(m_view, GMVIEW_CODE_GOLD_SPLIT));
  ItemCliGetContext()->player->coins = 2;
  GmViewDropGold(m_view);
  EXPECT_EQ(Sends(), Lines{});
  const FrameId dialog = FrameGetChild(m_view, GMVIEW_CODE_GOLD_SPLIT);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(SplitPrompt(dialog), std::u16string(TextEncode(809)));
  // The player takes the most and confirms.
  FrameNotifyParent(FrameGetChild(dialog, GM_GOLD_SPLIT_CHILD_MAX), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_EQ(Sends(), Lines{});
  FrameNotifyParent(FrameGetChild(dialog, GM_GOLD_SPLIT_CHILD_OK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_EQ(Sends(), Lines{"send.dropgold 2"});
  EXPECT_FALSE(FrameIsValid(dialog));
}

// Notice 0x100000FB with the tool remembered from 0x10000100: (formula, item
// flags, tool kind) -> the item client's message (118 cancel, 120 salvage),
// the "Salvage" window or the confirmation 98 (31618) or 99 (44178).
TEST_F(GmViewItemsTest, CombineDecisions) {
  constexpr uint32_t kTool = 600, kNone = 1498, kFormula = 5;
  enum Effect { CANCEL, SALVAGE, WINDOW, CONFIRM_98, CONFIRM_99 };
  struct Case {
    uint32_t formula, flags, toolKind;
    Effect effect;
  };
  const Case cases[] = {
      {kNone, 0, 3, CANCEL},                     // no formula, no salvage flag
      {kFormula, 0x100, 3, CANCEL},              // not combinable
      {kFormula, 0x1000, 1, CANCEL},
      {kFormula, 0, 3, SALVAGE},                 // tool 3 on a plain item
      {kFormula, 0x20000, 3, CONFIRM_98},        // tool 3 on a protected item
      {kFormula, 0x400000, 3, CONFIRM_98},
      {kNone, 0x10000, 3, SALVAGE},              // salvage flag, tool 3, not protected
      {kFormula, 0, 1, SALVAGE},                 // another tool on a combinable item
      {kFormula, 0, 10, SALVAGE},                // no tool kind
      {kNone, 0x10000, 1, WINDOW},               // not combinable but salvageable
      {kFormula, 0x4000000, 1, WINDOW},
      {kFormula, 0x20000, 1, WINDOW},            // protected
      {kFormula, 0x800000, 1, CONFIRM_99},       // rare
      {kNone, 0x100000 | 0x800000, 1, CONFIRM_99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "formula " << c.formula << " flags 0x" << std::hex << c.flags
                                    << std::dec << " tool " << c.toolKind);
    MakeItem(kItem, 1, c.flags, c.formula);
    MakeItem(kTool, 1, 0, kNone, c.toolKind);
    uint32_t tool[2] = {kTool, kItem};
    FrameSendMessage(m_view, 0x10000100, tool, nullptr);
    GmViewSalvageRecord seen{};
    GmWindowFakeSetHook([&seen](const GmWindowFakeEvent& event, void* param, void*, uintptr_t*) {
      if (event.proc == "Salvage" && event.msg == FRAME_MSG_CREATE)
        std::memcpy(&seen, param, sizeof seen);
      return false;
    });
    uint32_t combine[4] = {2, kItem, 31, 32};
    FrameSendMessage(m_view, 0x100000FB, combine, nullptr);
    const Lines sends = Sends();
    const FrameId c98 = FrameGetChild(m_view, GMVIEW_CODE_TOOL_CONFIRM);
    const FrameId c99 = FrameGetChild(m_view, GMVIEW_CODE_SALVAGE_CONFIRM);
    const size_t windows = GmWindowFakeEvents("Salvage", FRAME_MSG_CREATE).size();
    switch (c.effect) {
      case CANCEL: {
        const std::u16string text = TextEncode(2516);
        std::string print = "chat.print 7";
        for (const char16_t ch : text) print += " " + std::to_string(unsigned(ch));
        EXPECT_EQ(sends, (Lines{print, "item.salvagecancel"}));
        break;
      }
      case SALVAGE:
        EXPECT_EQ(sends, Lines{"item.salvageitem"});
        break;
      case WINDOW:
        EXPECT_EQ(sends, Lines{});
        ASSERT_EQ(windows, 1u);
        EXPECT_EQ(seen.item, kItem);
        EXPECT_EQ(seen.word2, 31u);
        EXPECT_EQ(seen.word3, 32u);
        EXPECT_EQ(seen.kind, 2u);
        EXPECT_EQ(seen.toolItem, kTool);
        EXPECT_EQ(seen.toolTarget, kItem);
        break;
      case CONFIRM_98:
      case CONFIRM_99: {
        EXPECT_EQ(sends, Lines{});
        const FrameId dialog = c.effect == CONFIRM_98 ? c98 : c99;
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(c.effect == CONFIRM_98 ? c99 : c98);
        EXPECT_EQ(FrameTestStyles(dialog, 0x254030u), 0x254030u);
        EXPECT_EQ(DialogText(dialog),
                  Expected(c.effect == CONFIRM_98 ? 31618 : 44178, kItem, 255));
        // The answers: "no" cancels (118); "yes" salvages (120) on 98 and
        // sends 119 on 99.
        Notify(c.effect == CONFIRM_98 ? GMVIEW_CODE_TOOL_CONFIRM : GMVIEW_CODE_SALVAGE_CONFIRM,
               DLG_MSG_NOTIFY_BTN4);
        EXPECT_EQ(Sends(), Lines{"item.salvagecancel"});
        Notify(c.effect == CONFIRM_98 ? GMVIEW_CODE_TOOL_CONFIRM : GMVIEW_CODE_SALVAGE_CONFIRM,
               DLG_MSG_NOTIFY_BTN6);
        EXPECT_EQ(Sends(), Lines{c.effect == CONFIRM_98 ? "item.salvageitem" : "item.request119"});
        break;
      }
    }
    if (c.effect != WINDOW) {
      EXPECT_EQ(windows, 0u);
    }
    if (c.effect != CONFIRM_98 && c.effect != CONFIRM_99) {
      EXPECT_FALSE(c98 || c99);
    }
    if (c98) FrameDestroy(c98);
    if (c99) FrameDestroy(c99);
    if (const FrameId salvage = FrameGetChild(m_view, GMVIEW_CODE_FLOATING_FIRST + 40))
      FrameDestroy(salvage);
    GmWindowFakeClear();
    ItemCliReset();
  }
}

// A tool the item client no longer knows counts as no tool kind.
TEST_F(GmViewItemsTest, CombineWithAForgottenTool) {
  MakeItem(kItem, 1, 0x20000, 5);
  uint32_t tool[2] = {4711, kItem};
  FrameSendMessage(m_view, 0x10000100, tool, nullptr);
  uint32_t combine[4] = {2, kItem, 0, 0};
  FrameSendMessage(m_view, 0x100000FB, combine, nullptr);
  EXPECT_EQ(GmWindowFakeEvents("Salvage", FRAME_MSG_CREATE).size(), 1u);
  EXPECT_EQ(Sends(), Lines{});
}

}  // namespace
