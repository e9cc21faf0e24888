// The gold and item split dialogs: their children, the gold split's answer
// by amount and its maximum's caption, the item split's count over typed
// texts and spinner steps, its stack's changes and removal, and the answers
// their parents receive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctledit_internal.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/text/text.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/game/gmgoldedit.h"
#include "krz/ui/game/gmitemsplit.h"

namespace {

constexpr uint32_t kAgent = 50, kItem = 20;

// The parent's answers: {code, value1, value2}.
struct Answer {
  uint32_t code;
  uintptr_t value1, value2;
  bool operator==(const Answer&) const = default;
};
std::vector<Answer> g_answers;
uintptr_t AnswerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY && param) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    // The frame system's own notifications (below 6) are not answers.
    if (n->code >= 6) g_answers.push_back({n->code, n->value1, n->value2});
  }
  return FrameDefProc(hdr, param, reply);
}

// The captions a button is given from now on (a class over the button).
std::vector<std::u16string> g_captions;
uintptr_t CaptionRecorder(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CTL_BTN_MSG_SET_TEXT && param)
    g_captions.emplace_back(static_cast<const wchar*>(param));
  return FrameDefProc(hdr, param, reply);
}

CtlEdit* SplitEditState(FrameId id) {
  for (const FrameClassEntry& e : FrameLookup(id)->msg.m_classes)
    if (e.proc == CtlEditProc) return reinterpret_cast<CtlEdit*>(e.param);
  return nullptr;
}

std::u16string CodedText(FrameId text) {
  TArray<wchar> coded;
  CtlTextGetCodedText(text, &coded);
  return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
}

class GmSplitTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    g_answers.clear();
    g_captions.clear();
    m_parent = FrameCreate(Parent("owner", 0, 0, 1024, 768), 0, 1, AnswerProc, 0, u"Answers");
    FrameSetRect(m_parent, {0, 0}, {1024, 768});
    m_inventory = ItemCliCreateInventory(kAgent, 0);
    m_backpack = ItemCliCreateBag(ITEM_BAG_BASIC, 0, 101, 10, nullptr);
    ItemCliInstallBag(m_inventory, m_backpack);
  }
  void TearDown() override {
    if (FrameIsValid(m_parent)) FrameDestroy(m_parent);
    ItemCliReset();
    g_answers.clear();
    UiCtlFixture::TearDown();
  }
  // A stack of the item in the backpack (as the item client's rows make it).
  void MakeStack(uint32_t quantity) {
    ItemCliGeneral({kItem, 300, 2, 0, 0, 0, 0, 0, 0});
    const std::u16string name = TextEncode(37000);
    ItemCliDetail(ItemCliFindItem(kItem), 0, quantity, name.c_str(), 0, nullptr);
    ItemCliPlaceItem(ItemCliFindItem(kItem), m_backpack, 0);
  }
  FrameId ItemSplit() {
    const std::u16string prompt = TextEncode(807), caption = TextEncode(806);
    GmItemSplitCreate create{kItem, prompt.c_str(), caption.c_str()};
    m_dialog = FrameCreate(m_parent, 0, 106, GmItemSplitProc, reinterpret_cast<uintptr_t>(&create),
                           nullptr);
    FrameAddClass(m_dialog, UiCtlDlgProc, 0);
    FrameSetRect(m_dialog, {100, 100}, {300, 150});
    return m_dialog;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
  std::u16string EditText() {
    wchar text[32] = {};
    CtlEditGetText(Child(GM_ITEM_SPLIT_CHILD_EDIT), text, 32);
    return text;
  }
  // The player's typing: the edit's new text and its change notification.
  void Type(const std::u16string& text) {
    const FrameId edit = Child(GM_ITEM_SPLIT_CHILD_EDIT);
    CtlEditSetText(edit, text.c_str());
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
  }
  void Spin(uint32_t code) { FrameNotifyParent(Child(GM_ITEM_SPLIT_CHILD_SPINNER), code, 0, 0); }
  void Click(int32_t code) { FrameNotifyParent(Child(code), CTL_BTN_NOTIFY_CLICKED, 0, 0); }
  std::vector<Answer> Answers() {
    std::vector<Answer> out;
    out.swap(g_answers);
    return out;
  }
  static std::u16string MaxCaption(uint32_t n) {
    return TextEncodeParams(GM_ITEM_SPLIT_TEXT_MAX, TEXT_PARAM_NUMBER_1, n, 0);
  }

  FrameId m_parent = 0, m_dialog = 0;
  ItemClient::CInventory* m_inventory = nullptr;
  ItemClient::CBag* m_backpack = nullptr;
};

constexpr uint32_t UP = CTL_SCROLL_NOTIFY_LINE_PREV, DOWN = CTL_SCROLL_NOTIFY_LINE_NEXT;

// The children, the styles 0x30, the count 1 in the focused edit.
TEST_F(GmSplitTest, ItemSplitIsMadeWithItsChildren) {
  MakeStack(12);
  const FrameId dialog = ItemSplit();
  EXPECT_EQ(FrameTestStyles(dialog, 0x30u), 0x30u);
  EXPECT_EQ(CodedText(Child(GM_ITEM_SPLIT_CHILD_PROMPT)), std::u16string(TextEncode(807)));
  struct Case {
    int32_t code;
    uint32_t styles;
  } cases[] = {{GM_ITEM_SPLIT_CHILD_EDIT, 0x800000},
               {GM_ITEM_SPLIT_CHILD_OK, 0x224000},
               {GM_ITEM_SPLIT_CHILD_MAX, 0x220000},
               {GM_ITEM_SPLIT_CHILD_CANCEL, 0x222000}};
  for (const Case& c : cases)
    EXPECT_EQ(FrameTestStyles(Child(c.code), c.styles), c.styles) << c.code;
  EXPECT_TRUE(Child(GM_ITEM_SPLIT_CHILD_SPINNER));
  EXPECT_EQ(EditText(), u"1");
  EXPECT_TRUE(FrameIsEnabled(Child(GM_ITEM_SPLIT_CHILD_OK)));
  EXPECT_TRUE(FrameHasFocus(Child(GM_ITEM_SPLIT_CHILD_EDIT)));
  // Seven characters at most (the limit counts the terminator).
  EXPECT_EQ(SplitEditState(Child(GM_ITEM_SPLIT_CHILD_EDIT))->m_maxCharCount, 8u);
}

// Typed texts and spinner steps -> the count shown and the OK state, over a
// stack of 12.
TEST_F(GmSplitTest, ItemSplitCountFollowsTypingAndTheSpinner) {
  MakeStack(12);
  ItemSplit();
  struct Step {
    const char* what;
    const char16_t* typed;  // null: a spinner step
    uint32_t spin;
    const char16_t* shown;
    bool ok;
  } steps[] = {
      {"a number", u"5", 0, u"5", true},
      {"the edit takes digits only", u"x7", 0, u"7", true},
      {"octal by its leading zero", u"010", 0, u"8", true},
      {"above the stack keeps the count", u"13", 0, u"8", true},
      {"the stack itself", u"12", 0, u"12", true},
      {"the spinner stops at the stack", nullptr, UP, u"12", true},
      {"and steps down", nullptr, DOWN, u"11", true},
      {"nothing typed is 0", u"", 0, u"", false},
      {"the spinner never reaches 0", nullptr, DOWN, u"", false},
      {"and steps up from it", nullptr, UP, u"1", true},
      {"not below 1", nullptr, DOWN, u"1", true},
      {"a leading zero alone", u"0", 0, u"", false},
  };
  for (const Step& s : steps) {
    if (s.typed)
      Type(s.typed);
    else
      Spin(s.spin);
    EXPECT_EQ(EditText(), s.shown) << s.what;
    EXPECT_EQ(FrameIsEnabled(Child(GM_ITEM_SPLIT_CHILD_OK)), s.ok) << s.what;
  }
  EXPECT_EQ(Answers(), std::vector<Answer>{});
}

// BtnMax takes the stack; OK tells the parent {item, count} and closes.
TEST_F(GmSplitTest, ItemSplitMaxThenOk) {
  MakeStack(12);
  const FrameId dialog = ItemSplit();
  Type(u"3");
  Click(GM_ITEM_SPLIT_CHILD_MAX);
  EXPECT_EQ(EditText(), u"12");
  EXPECT_TRUE(FrameHasFocus(Child(GM_ITEM_SPLIT_CHILD_EDIT)));
  Click(GM_ITEM_SPLIT_CHILD_OK);
  EXPECT_EQ(Answers(), (std::vector<Answer>{{6, kItem, 12}}));
  EXPECT_FALSE(FrameIsValid(dialog));
}

TEST_F(GmSplitTest, ItemSplitCancelClosesWithoutAnAnswer) {
  MakeStack(4);
  const FrameId dialog = ItemSplit();
  Click(GM_ITEM_SPLIT_CHILD_CANCEL);
  EXPECT_FALSE(FrameIsValid(dialog));
  EXPECT_EQ(Answers(), std::vector<Answer>{});
}

// A stack that shrinks below the count lowers it, and BtnMax's caption
// follows the stack; a change of another item changes nothing; the item
// leaving its bag slot closes the dialog.
TEST_F(GmSplitTest, ItemSplitFollowsTheStack) {
  MakeStack(12);
  const FrameId dialog = ItemSplit();
  FrameAddClass(Child(GM_ITEM_SPLIT_CHILD_MAX), CaptionRecorder, 0);
  Type(u"9");
  ItemClient::CItem* item = ItemCliFindItem(kItem);
  item->quantity = 6;
  ItemCliItemChanged(item);
  EXPECT_EQ(EditText(), u"6");
  EXPECT_EQ(g_captions, std::vector<std::u16string>{MaxCaption(6)});
  item->quantity = 8;
  ItemCliItemChanged(item);
  EXPECT_EQ(EditText(), u"6");
  EXPECT_EQ(g_captions.back(), MaxCaption(8));
  ItemNoticeSlot other{kAgent, 21, 0, 1};
  FrameBroadcast(ITEM_NOTICE_TAKEN_OUT, &other, nullptr);
  EXPECT_TRUE(FrameIsValid(dialog));
  ItemCliTakeOut(item);
  EXPECT_FALSE(FrameIsValid(dialog));
  EXPECT_EQ(Answers(), std::vector<Answer>{});
}

// The creator's two words come back unchanged.
TEST_F(GmSplitTest, ItemSplitKeepsTheCreatorsWords) {
  MakeStack(3);
  const FrameId dialog = ItemSplit();
  uint32_t stored[2] = {0xFFFFFFFFu, 0x80000001u};
  FrameSendMessage(dialog, GM_ITEM_SPLIT_MSG_SET_SLOT, stored, nullptr);
  uint32_t read[2] = {};
  FrameSendMessage(dialog, GM_ITEM_SPLIT_MSG_GET_SLOT, nullptr, read);
  EXPECT_EQ(read[0], 0xFFFFFFFFu);
  EXPECT_EQ(read[1], 0x80000001u);
}

TEST_F(GmSplitTest, ItemSplitCallerErrorsAreFatal) {
  MakeStack(1);
  GmItemSplitCreate single{kItem, u"", u""};
  EXPECT_EXIT(
      FrameCreate(m_parent, 0, 106, GmItemSplitProc, reinterpret_cast<uintptr_t>(&single), nullptr),
      testing::ExitedWithCode(1), "");
  GmItemSplitCreate none{0, u"", u""};
  EXPECT_EXIT(
      FrameCreate(m_parent, 0, 106, GmItemSplitProc, reinterpret_cast<uintptr_t>(&none), nullptr),
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(FrameCreate(m_parent, 0, 106, GmItemSplitProc, 0, nullptr),
              testing::ExitedWithCode(1), "");
}

// The gold split: the edit limited to the carried gold, OK enabled by a
// non-zero amount, BtnMax's caption from the edit's maximum, BtnMax giving
// the maximum, OK answering the amount.
TEST_F(GmSplitTest, GoldSplitByAmount) {
  m_inventory->coins = 2500;
  const std::u16string prompt = TextEncode(809), caption = TextEncode(808);
  GmGoldSplitCreate create{prompt.c_str(), caption.c_str()};
  m_dialog =
      FrameCreate(m_parent, 0, 105, GmGoldSplitProc, reinterpret_cast<uintptr_t>(&create), nullptr);
  FrameAddClass(m_dialog, UiCtlDlgProc, 0);
  EXPECT_EQ(FrameTestStyles(m_dialog, 0x30u), 0x30u);
  EXPECT_EQ(CodedText(Child(GM_GOLD_SPLIT_CHILD_PROMPT)), prompt);
  const FrameId edit = Child(GM_GOLD_SPLIT_CHILD_EDIT);
  EXPECT_EQ(FrameTestStyles(edit, 0x7000u), uint32_t{GM_GOLD_EDIT_STYLE_CARRIED});
  EXPECT_EQ(FrameTestStyles(Child(GM_GOLD_SPLIT_CHILD_OK), 0x24000u), 0x24000u);
  EXPECT_EQ(FrameTestStyles(Child(GM_GOLD_SPLIT_CHILD_CANCEL), 0x22000u), 0x22000u);
  EXPECT_FALSE(FrameIsEnabled(Child(GM_GOLD_SPLIT_CHILD_OK)));
  uint32_t maximum = 0;
  FrameSendMessage(edit, GM_GOLD_EDIT_MSG_GET_MAXIMUM, nullptr, &maximum);
  EXPECT_EQ(maximum, 2500u);

  // The edit's maximum follows the money: the caption follows it.
  FrameAddClass(Child(GM_GOLD_SPLIT_CHILD_MAX), CaptionRecorder, 0);
  FrameNotifyParent(edit, GM_GOLD_EDIT_NOTIFY_MAXIMUM, 3000, 0);
  const std::u16string coins = ItemCliFormatCoins(3000, true);
  EXPECT_EQ(g_captions, std::vector<std::u16string>{TextEncodeParams(
                            GM_GOLD_SPLIT_TEXT_MAX, TEXT_PARAM_SEGMENT_1, coins.c_str(), 0)});

  uint32_t amount = 700;
  FrameSendMessage(edit, GM_GOLD_EDIT_MSG_SET_VALUE, &amount, nullptr);
  EXPECT_TRUE(FrameIsEnabled(Child(GM_GOLD_SPLIT_CHILD_OK)));
  amount = 0;
  FrameSendMessage(edit, GM_GOLD_EDIT_MSG_SET_VALUE, &amount, nullptr);
  EXPECT_FALSE(FrameIsEnabled(Child(GM_GOLD_SPLIT_CHILD_OK)));
  Click(GM_GOLD_SPLIT_CHILD_MAX);
  EXPECT_TRUE(FrameIsEnabled(Child(GM_GOLD_SPLIT_CHILD_OK)));
  Answers();
  Click(GM_GOLD_SPLIT_CHILD_OK);
  EXPECT_EQ(Answers(), (std::vector<Answer>{{6, 2500, 0}}));
  EXPECT_FALSE(FrameIsValid(m_dialog));
}

// The storage styles of the dialog reach the edit; the edit's maximum falling
// below its minimum closes the dialog; cancel closes it without an answer.
TEST_F(GmSplitTest, GoldSplitLimitsAndClosing) {
  GmGoldSplitCreate create{u"", u""};
  for (uint32_t style :
       {uint32_t{GM_GOLD_EDIT_STYLE_DEPOSIT}, uint32_t{GM_GOLD_EDIT_STYLE_WITHDRAW}}) {
    m_dialog = FrameCreate(m_parent, style, 105, GmGoldSplitProc,
                           reinterpret_cast<uintptr_t>(&create), nullptr);
    EXPECT_EQ(FrameTestStyles(Child(GM_GOLD_SPLIT_CHILD_EDIT), 0x7000u), style);
    FrameNotifyParent(Child(GM_GOLD_SPLIT_CHILD_EDIT), GM_GOLD_EDIT_NOTIFY_BELOW_MIN, 0, 0);
    EXPECT_FALSE(FrameIsValid(m_dialog));
  }
  m_dialog =
      FrameCreate(m_parent, 0, 105, GmGoldSplitProc, reinterpret_cast<uintptr_t>(&create), nullptr);
  Answers();
  Click(GM_GOLD_SPLIT_CHILD_CANCEL);
  EXPECT_FALSE(FrameIsValid(m_dialog));
  EXPECT_EQ(Answers(), std::vector<Answer>{});
}

}  // namespace
