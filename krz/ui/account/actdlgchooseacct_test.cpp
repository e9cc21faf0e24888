// The game-account choice over a recording portal account list: the sorted
// items, the choose button's rule, the items' selection look and mouse, and
// the notifications to the owner; with the selection frame and the
// account-name order it is built from.
#include "krz/ui/account/actdlgchooseacct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/account/actdlgchooseacct_testfakes.h"
#include "krz/ui/account/actlogin_testfakes.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/controls/selectionframe.h"
#include "krz/ui/game/vendor/vnacctname.h"

namespace {

// Builds the account dialog under a recording parent frame and drives it with mouse messages and
// button clicks. The global g_chooseAcct is the input: a test fills it and then calls Make, which
// replaces the dialog. Results are read from g_told, where the parent stores the dialog's
// notifications, and from the dialog's frames through the fixture's helpers. The last two tests
// leave the dialog out and exercise the selection frame and the name comparison directly.
constexpr int32_t kDlgCode = 15;
// One notification as the parent received it. The name is an owned copy, because the pointer that
// comes with it ends with the notification.
struct Told {
  uint32_t code;
  std::u16string name;
};
std::vector<Told> g_told;

// Records only what child 15 sends with code 6 or above, and passes each message on to the default
// procedure whether it was recorded or not.
uintptr_t RecordingParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->childCode == kDlgCode && n->code >= 6) {
      // value1 is read as a name pointer for each recorded code, so a null one is stored as an
      // empty string.
      const auto* name = reinterpret_cast<const wchar*>(n->value1);
      g_told.push_back({n->code, name ? std::u16string(name) : u""});
    }
  }
  return FrameDefProc(hdr, param, reply);
}

class ActDlgChooseAcctTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // These globals outlive a test, so they are cleared here. The reset also installs the fake
    // logged-in look-up, which has to be in place before Make because the button's first state
    // depends on it.
    LoginFakesReset();
    ChooseAcctFakesReset();
    g_told.clear();
    m_parent = FrameCreate(0, 0, 1, RecordingParentProc, 0, u"LoginFrame");
    FrameSetRect(m_parent, {0, 0}, {1024, 768});
  }
  // The old dialog is destroyed first, so that two children with code 15 never exist side by side.
  // Update runs before the caller looks at any frame.
  void Make() {
    if (m_dlg) FrameDestroy(m_dlg);
    m_dlg = FrameCreate(m_parent, 0, kDlgCode, ActDlgChooseAcctProc, 0, u"ChooseAccount");
    Update();
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_dlg, code); }
  // The list is the page inside the scroll view, so item queries go to that page and not to the
  // child itself.
  FrameId List() const { return CtlViewGetPageFrame(Child(ACT_DLG_CHOOSE_ACCT_CHILD_LIST)); }
  bool ChooseEnabled() const { return FrameIsEnabled(Child(ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE)); }
  std::u16string Name(FrameId item) const {
    // Zeroed, so that an item that does not answer the query yields an empty name.
    wchar name[VN_ACCT_NAME_CHARS] = {};
    VnAcctNameQuery q{name, VN_ACCT_NAME_CHARS};
    FrameSendMessage(item, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME, &q, nullptr);
    return name;
  }
  // The item names from the top.
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> names;
    FrameId item = 0;
    int32_t code = 0;
    CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
    while (item) {
      names.push_back(Name(item));
      // The call below writes the next item's code over this one, so the reference is copied
      // first. The item is set to 0 because a call at the end of the list may write nothing, and 0
      // is what ends the loop.
      const int32_t at = code;
      item = 0;
      CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_NEXT, at, &item, &code);
    }
    return names;
  }
  FrameId Selected() const {
    int32_t code = 0;
    // The list reports its selection as an item code, which is turned into a frame id here; 0
    // stands for no selection.
    return CtlFrameListGetSelection(List(), &code) ? CtlFrameListGetItemFrameId(List(), code) : 0;
  }
  // Returns the first item from the top with exactly this name, or 0 when there is none. The
  // comparison uses the item's own copy, so a name longer than 64 characters would have to be
  // asked for in its cut form.
  FrameId ItemNamed(const std::u16string& name) const {
    FrameId item = 0;
    int32_t code = 0;
    CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
    while (item && Name(item) != name) {
      const int32_t at = code;
      item = 0;
      CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_NEXT, at, &item, &code);
    }
    return item;
  }
  // Frame messages below 70 as the input system delivers them.
  static void Input(FrameId frame, uint32_t msg, void* param) {
    CMsg::Lookup(frame)->msg.Send(msg, param, nullptr);
  }
  // The last parameter tells the item whether the pointer is over it; passing 0 imitates a press
  // that happens elsewhere.
  static void MouseDown(FrameId item, uint32_t button, uint32_t doubleClick, uint32_t over = 1) {
    FrameMsgMouse m{button, doubleClick, 0, 0, over, 1, 0};
    Input(item, FRAME_MSG_MOUSE_DOWN, &m);
  }
  void Click(int32_t code) { CtlBtnClick(Child(code)); }

  FrameId m_parent = 0, m_dlg = 0;
};

TEST_F(ActDlgChooseAcctTest, ListsThePortalsAccountsSortedWithTheFirstSelected) {
  // At 70 units the name fills its whole 64-unit block, so the reader has to stop at the block's
  // end by itself.
  const std::u16string longName(70, u'x');
  g_chooseAcct.accounts = {u"zeta", u"Alpha", longName, u"beta"};
  Make();
  for (int32_t code = 0; code <= 3; ++code) EXPECT_TRUE(Child(code)) << code;
  // Code-unit order; the name without a terminator in its block is cut at 64.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Alpha", u"beta", longName.substr(0, 64), u"zeta"}));
  ASSERT_TRUE(Selected());
  EXPECT_EQ(Name(Selected()), u"Alpha");
  EXPECT_TRUE(ChooseEnabled());
}

// Each row is judged on the item selected at the start, which is the first in sorted order. In the
// fourth row "alt" sorts before "main", so the logged-in account is not the selected one and the
// button is enabled.
TEST_F(ActDlgChooseAcctTest, TheChooseButtonsRule) {
  struct Case {
    const char* what;
    bool listed;
    std::vector<std::u16string> accounts;
    std::u16string loggedIn;
    bool enabled;
  };
  const Case cases[] = {
      {"no list", false, {u"a"}, u"", false},
      {"an empty list", true, {}, u"", false},
      {"the logged-in account only", true, {u"main"}, u"main", false},
      {"another account first", true, {u"alt", u"main"}, u"main", true},
      {"no logged-in account known", true, {u"main"}, u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_chooseAcct.listed = c.listed;
    g_chooseAcct.accounts = c.accounts;
    g_chooseAcct.loggedIn = c.loggedIn;
    Make();
    EXPECT_EQ(ChooseEnabled(), c.enabled);
  }
  // Selecting the logged-in account disables the button again.
  g_chooseAcct.accounts = {u"alt", u"main"};
  // The last row left listed true, so only the accounts and the logged-in name need setting before
  // the rebuild.
  g_chooseAcct.loggedIn = u"main";
  Make();
  MouseDown(ItemNamed(u"main"), FRAME_MOUSE_BUTTON_LEFT, 0);
  EXPECT_EQ(Name(Selected()), u"main");
  EXPECT_FALSE(ChooseEnabled());
  MouseDown(ItemNamed(u"alt"), FRAME_MOUSE_BUTTON_LEFT, 0);
  EXPECT_TRUE(ChooseEnabled());
}

TEST_F(ActDlgChooseAcctTest, ChoosingTellsTheOwnerOnceWithTheName) {
  g_chooseAcct.accounts = {u"beta", u"alpha"};
  Make();
  // "beta" sorts second and is therefore not the initial selection; its name in the notification
  // shows that the press moved the selection.
  MouseDown(ItemNamed(u"beta"), FRAME_MOUSE_BUTTON_LEFT, 0);
  Click(ACT_DLG_CHOOSE_ACCT_CHILD_CHOOSE);
  ASSERT_EQ(g_told.size(), 1u);
  EXPECT_EQ(g_told[0].code, ACT_DLG_CHOOSE_ACCT_NOTIFY_CHOSEN);
  EXPECT_EQ(g_told[0].name, u"beta");
  // The request is issued: the button stays disabled whatever is selected,
  // and a double click cannot press it again.
  EXPECT_FALSE(ChooseEnabled());
  MouseDown(ItemNamed(u"alpha"), FRAME_MOUSE_BUTTON_LEFT, 0);
  EXPECT_FALSE(ChooseEnabled());
  MouseDown(ItemNamed(u"alpha"), FRAME_MOUSE_BUTTON_LEFT, 1);
  EXPECT_EQ(g_told.size(), 1u);
}

TEST_F(ActDlgChooseAcctTest, ADoubleClickChoosesAndCancelTellsSeven) {
  g_chooseAcct.accounts = {u"one", u"two"};
  Make();
  const FrameId two = ItemNamed(u"two");
  // Only the left button over the item counts.
  MouseDown(two, FRAME_MOUSE_BUTTON_RIGHT, 0);
  MouseDown(two, FRAME_MOUSE_BUTTON_LEFT, 0, 0);
  // "one" is selected from the start, so finding it still selected shows that neither press above
  // had an effect.
  EXPECT_EQ(Name(Selected()), u"one");
  // A double click is played as a plain press, which selects, followed by a press with the flag
  // set, which chooses.
  MouseDown(two, FRAME_MOUSE_BUTTON_LEFT, 0);
  MouseDown(two, FRAME_MOUSE_BUTTON_LEFT, 1);
  ASSERT_EQ(g_told.size(), 1u);
  EXPECT_EQ(g_told[0].name, u"two");
  Make();
  // Drops the notification of the first half, so that the count below covers the cancel button
  // alone.
  g_told.clear();
  Click(ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL);
  ASSERT_EQ(g_told.size(), 1u);
  EXPECT_EQ(g_told[0].code, ACT_DLG_CHOOSE_ACCT_NOTIFY_CANCELLED);
}

TEST_F(ActDlgChooseAcctTest, ItemsShowSelectionAndHover) {
  g_chooseAcct.accounts = {u"a", u"b"};
  Make();
  const FrameId a = ItemNamed(u"a"), b = ItemNamed(u"b");
  const FrameId selA = FrameGetChild(a, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_SELECTION);
  const FrameId selB = FrameGetChild(b, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_SELECTION);
  const FrameId textA = FrameGetChild(a, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_NAME);
  const FrameId textB = FrameGetChild(b, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_NAME);
  // The selected look has two parts, the bits of the selection frame and the colour of the name.
  // Both are checked on both items, since a press has to take the look off one and put it on the
  // other.
  EXPECT_EQ(SelectionFrameGetBits(selA), SELECTION_FRAME_BIT_SELECTED);
  EXPECT_EQ(SelectionFrameGetBits(selB), 0u);
  EXPECT_EQ(CtlTextGetColor(textA), ACT_DLG_CHOOSE_ACCT_ITEM_COLOR_SELECTED);
  EXPECT_EQ(CtlTextGetColor(textB), ACT_DLG_CHOOSE_ACCT_ITEM_COLOR);
  MouseDown(b, FRAME_MOUSE_BUTTON_LEFT, 0);
  EXPECT_EQ(SelectionFrameGetBits(selA), 0u);
  EXPECT_EQ(SelectionFrameGetBits(selB), SELECTION_FRAME_BIT_SELECTED);
  EXPECT_EQ(CtlTextGetColor(textA), ACT_DLG_CHOOSE_ACCT_ITEM_COLOR);
  EXPECT_EQ(CtlTextGetColor(textB), ACT_DLG_CHOOSE_ACCT_ITEM_COLOR_SELECTED);
  // The flag travels in the pointer value itself: 1 for entering, null for leaving. Item a is no
  // longer selected here, so the hover bit stands alone.
  Input(a, FRAME_MSG_MOUSE_OVER, reinterpret_cast<void*>(uintptr_t(1)));
  EXPECT_EQ(SelectionFrameGetBits(selA), SELECTION_FRAME_BIT_HOVER);
  Input(a, FRAME_MSG_MOUSE_OVER, nullptr);
  EXPECT_EQ(SelectionFrameGetBits(selA), 0u);
  // Items are 32 high; the notices the dialog listens to change nothing.
  EXPECT_EQ(FrameCalcSize(a, {300, 0}).y, ACT_DLG_CHOOSE_ACCT_ITEM_HEIGHT);
  CMsg::Broadcast(ACT_DLG_CHOOSE_ACCT_NOTICE_B4, nullptr, nullptr);
  CMsg::Broadcast(ACT_DLG_CHOOSE_ACCT_NOTICE_B9, nullptr, nullptr);
  EXPECT_EQ(Name(Selected()), u"b");
  EXPECT_TRUE(g_told.empty());
}

TEST_F(ActDlgChooseAcctTest, TheSelectionFrameTakesNoMouseAndKeepsItsBits) {
  const FrameId frame = FrameCreate(m_parent, 0, 2, SelectionFrameProc, 0, nullptr);
  EXPECT_EQ(FrameSetMouseFlags(frame, 0, 0), 0u);
  // Each row continues from the state the row before left. Hover on gives 1, select with the value
  // 5 adds only bit 2 and gives 3, hover off leaves 2, a repeated hover off changes nothing, and
  // select off returns to 0.
  const struct {
    uint32_t msg;
    uintptr_t value;
    uint32_t bits;
  } steps[] = {
      {SELECTION_FRAME_MSG_HOVER, 1, 1},  {SELECTION_FRAME_MSG_SELECT, 5, 3},
      {SELECTION_FRAME_MSG_HOVER, 0, 2},  {SELECTION_FRAME_MSG_HOVER, 0, 2},
      {SELECTION_FRAME_MSG_SELECT, 0, 0},
  };
  for (const auto& s : steps) {
    FrameSendMessage(frame, s.msg, reinterpret_cast<void*>(s.value), nullptr);
    EXPECT_EQ(SelectionFrameGetBits(frame), s.bits);
  }
  FrameDestroy(frame);
}

// The first differing code unit within the shorter length decides. "B" (0x42) comes before "a"
// (0x61), so case matters. A name that begins the other compares equal, as "Bob" and "Bobby" do,
// so a result of 0 does not mean that the names are the same.
TEST(VnAcctNameTest, ComparesOverTheShorterLength) {
  const struct {
    const char16_t* a;
    const char16_t* b;
    int order;
  } cases[] = {
      {u"abc", u"abd", -1}, {u"abd", u"abc", 1}, {u"Bob", u"Bobby", 0}, {u"Bobby", u"Bob", 0},
      {u"", u"x", 0},       {u"B", u"a", -1},    {u"same", u"same", 0},
  };
  for (const auto& c : cases) {
    // The trace takes narrow text; the names are plain ASCII, so narrowing each unit loses
    // nothing.
    SCOPED_TRACE(std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a)));
    EXPECT_EQ(VnAcctNameOrder(c.a, c.b), c.order);
  }
}

}  // namespace
