// The account edit wizard: the page chosen by the account kind or the reset
// style, the pages each state shows, the topic buttons and the next button
// that opens the account page (a recording launcher over notice 0x1000017B),
// the link, the reset page and the cancel that ends the wizard.
#include "krz/ui/account/actedit.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/services/url.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uishell_testfakes.h"

namespace {

// Drives the account edit wizard through messages and notifications and checks what it shows,
// which addresses it opens and what its parent hears. Open sets the account kind, creates the
// wizard as child 2 of m_parent and discards earlier notifications of code 6, so a test sees those
// caused by its own clicks. Shown and TitleCoded read the state back from the live frames, and the
// shell fakes gather opened addresses in g_shell.urls. Url yields the text of an address id for
// comparison with that list.
std::string Url(unsigned id) {
  char url[512] = {};
  // The buffer starts zeroed, so the result is an empty string if nothing is written to it.
  UrlGet(id, sizeof(url), url);
  return url;
}

class ActEdit : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    // Comes after the reset, so that the list of addresses starts empty for the test.
    ShellFakesListenUrls();
    m_parent = Parent("game", 0, 0, 1024, 768);
  }
  void TearDown() override {
    GcApiSetAccountKind(0);
    UiCtlFixture::TearDown();
  }

  // The kind has to be set before FrameCreate, since the wizard chooses its first state while it
  // is created.
  FrameId Open(uint32_t accountKind, uint32_t styles = 0) {
    GcApiSetAccountKind(accountKind);
    m_wizard = FrameCreate(m_parent, styles, 2, ActEditProc, 0, nullptr);
    FrameSetRect(m_wizard, {0, 0}, {1024, 768});
    Update();
    TakeNotifications(6);
    return m_wizard;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_wizard, code); }
  // The rows shown now.
  std::set<int32_t> Shown() const {
    // Rows that were not created and rows that are hidden are both left out, so the set describes
    // what a user can see.
    std::set<int32_t> shown;
    for (int32_t code = 0; code < ACT_EDIT_ROWS; ++code)
      if (const FrameId child = Child(code); child && FrameIsVisible(child)) shown.insert(code);
    return shown;
  }
  // Reads the encoded text, not the resolved words, so the tests can compare text ids without
  // waiting for strings to load.
  std::u16string TitleCoded() const {
    TArray<wchar> coded;
    CtlTextGetCodedText(Child(ACT_EDIT_CHILD_TITLE), &coded);
    // An empty array may have no data to point to, hence the count is tested first.
    return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
  }
  void Click(int32_t code) { FrameSendMessage(Child(code), CTL_BTN_MSG_CLICK, nullptr, nullptr); }

  FrameId m_parent = 0, m_wizard = 0;
};

TEST_F(ActEdit, TheStateByAccountKindOrResetStyle) {
  const std::set<int32_t> topics = {ACT_EDIT_CHILD_BOTTOM_BAR,      ACT_EDIT_CHILD_CANCEL,
                                    ACT_EDIT_CHILD_NEXT,            ACT_EDIT_CHILD_TITLE,
                                    ACT_EDIT_CHILD_TYPE_EXPLAIN,    ACT_EDIT_CHILD_PASSWORD_BTN,
                                    ACT_EDIT_CHILD_ADDRESS_BTN,     ACT_EDIT_CHILD_LINKED_EXPLAIN};
  std::set<int32_t> topicsWithName = topics;
  topicsWithName.insert(ACT_EDIT_CHILD_ACCOUNT_NAME_BTN);
  // One row gives the kind, the styles, the expected state and title text, and the visible
  // children. Kinds 7 and 0 share state 15. Kind 4 gives state 19 by itself but 13 with the reset
  // style, so the style outranks the kind.
  const struct {
    uint32_t kind, styles, state, title;
    std::set<int32_t> shown;
  } cases[] = {
      {4, 0, 19, 150, topics},
      {8, 0, 21, 153, topics},
      {9, 0, 18, 151, topics},
      {10, 0, 16, 47370, {ACT_EDIT_CHILD_BOTTOM_BAR, ACT_EDIT_CHILD_CANCEL, ACT_EDIT_CHILD_TITLE}},
      {12, 0, 16, 47370, {ACT_EDIT_CHILD_BOTTOM_BAR, ACT_EDIT_CHILD_CANCEL, ACT_EDIT_CHILD_TITLE}},
      {13, 0, 19, 150, topics},
      {7, 0, 15, 149, topicsWithName},
      {0, 0, 15, 149, topicsWithName},
      {4, ACT_EDIT_STYLE_PASSWORD_RESET, 13, 339,
       {ACT_EDIT_CHILD_BOTTOM_BAR, ACT_EDIT_CHILD_CANCEL, ACT_EDIT_CHILD_RESET, ACT_EDIT_CHILD_TITLE,
        ACT_EDIT_CHILD_PASSWORD_RESET}},
  };
  // Each row is checked twice: through the plain state functions, then on a real wizard.
  for (const auto& c : cases) {
    EXPECT_EQ(ActEditInitialState(c.styles, c.kind), c.state) << c.kind;
    EXPECT_EQ(ActEditStateTitle(c.state), c.title);
    Open(c.kind, c.styles);
    EXPECT_EQ(Shown(), c.shown) << c.kind << " " << c.styles;
    EXPECT_EQ(TitleCoded(), std::u16string(TextEncode(c.title))) << c.kind;
    // Child code 2 has to be free again before the next row opens its wizard.
    FrameDestroy(m_wizard);
  }
  // Any other kind the server names gets the default topics.
  for (uint32_t kind : {1u, 11u, 14u, 0xFFFFFFFFu}) EXPECT_EQ(ActEditInitialState(0, kind), 15u);
  EXPECT_EQ(std::u16string(ActEditStateForm(15)), u"ActEdit-TypeDefault");
  EXPECT_EQ(std::u16string(ActEditStateForm(19)), u"ActEdit-TypeMGCoin");
  EXPECT_EQ(std::u16string(ActEditStateForm(21)), u"ActEdit-TypeVorlink");
  EXPECT_EQ(std::u16string(ActEditStateForm(13)), u"ActEdit-Base");
  EXPECT_EQ(std::u16string(ActEditStateForm(16)), u"ActEdit-Base");
  // States end at ACT_EDIT_STATES - 1. The first value past them has to end the process with code
  // 1, which the test observes in a child process.
  EXPECT_EXIT(ActEditStateTitle(ACT_EDIT_STATES), testing::ExitedWithCode(1), "");
}

TEST_F(ActEdit, NextWaitsForATopicThenOpensTheAccountPageEachTimeAndStays) {
  Open(7);
  EXPECT_FALSE(FrameIsEnabled(Child(ACT_EDIT_CHILD_NEXT)));
  const std::set<int32_t> before = Shown();
  for (int32_t topic : {ACT_EDIT_CHILD_ACCOUNT_NAME_BTN, ACT_EDIT_CHILD_PASSWORD_BTN,
                        ACT_EDIT_CHILD_ADDRESS_BTN}) {
    Click(topic);
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_EDIT_CHILD_NEXT))) << topic;
    Click(ACT_EDIT_CHILD_NEXT);
    Click(ACT_EDIT_CHILD_NEXT);
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(TitleCoded(), std::u16string(TextEncode(149)));
  }
  // Three topics with two clicks on Next each give six openings of the same address.
  EXPECT_EQ(g_shell.urls, std::vector<std::string>(6, Url(ACT_EDIT_URL_ACCOUNT)));
  EXPECT_TRUE(TakeNotifications(6).empty());
}

TEST_F(ActEdit, TheLinkOpensItsPage) {
  Open(8);
  FrameNotifyParent(Child(ACT_EDIT_CHILD_LINKED_EXPLAIN), CTL_TEXTML_NOTIFY_CLICKED, 2, 0);
  // Value 2 opens nothing, while the same notification with value 1 below opens the page.
  EXPECT_TRUE(g_shell.urls.empty());
  FrameNotifyParent(Child(ACT_EDIT_CHILD_LINKED_EXPLAIN), CTL_TEXTML_NOTIFY_CLICKED, 1, 0);
  EXPECT_EQ(g_shell.urls, std::vector<std::string>{Url(ACT_EDIT_URL_LINK)});
}

TEST_F(ActEdit, TheResetPageKeepsItsButtonDisabledAndOnlyCancelLeaves) {
  Open(0, ACT_EDIT_STYLE_PASSWORD_RESET);
  EXPECT_FALSE(FrameIsEnabled(Child(ACT_EDIT_CHILD_RESET)));
  // The page's notifications (its 71 among them) change nothing.
  const FrameId web = Child(ACT_EDIT_CHILD_PASSWORD_RESET);
  // Hiding and showing again makes the page send its notification 71 to the wizard.
  FrameShow(web, 0);
  FrameShow(web, 1);
  FrameNotifyParent(web, 7, 0, 0);
  Click(ACT_EDIT_CHILD_RESET);
  EXPECT_EQ(TitleCoded(), std::u16string(TextEncode(339)));
  EXPECT_TRUE(FrameIsVisible(web));
  EXPECT_TRUE(TakeNotifications(6).empty());
  EXPECT_TRUE(g_shell.urls.empty());
  // Cancel: the parent hears 6 once, and the wizard fades out and goes.
  Click(ACT_EDIT_CHILD_CANCEL);
  // The second click arrives while the wizard is fading and must not notify the parent again.
  Click(ACT_EDIT_CHILD_CANCEL);
  // The record begins with the notification code 6 and the wizard's child code 2.
  EXPECT_EQ(TakeNotifications(6), std::vector<std::string>{"6 2 0"});
  EXPECT_TRUE(FrameIsValid(m_wizard));
  // At most 20 steps of 0.05, one second in all, so a wizard that stays fails the test instead of
  // hanging it.
  for (int i = 0; i < 20 && FrameIsValid(m_wizard); ++i) Step(0.05f);
  EXPECT_FALSE(FrameIsValid(m_wizard));
}

TEST_F(ActEdit, TheWebPageTellsItsOwnerOnCreationAndWhenShown) {
  // Created directly under the test's parent, so that the parent, not a wizard, receives the
  // notifications.
  const FrameId web = FrameCreate(m_parent, 0, 16, ActEditWebProc, 0, u"PasswordReset");
  ASSERT_TRUE(web);
  std::vector<std::string> told = TakeNotifications(71);
  ASSERT_EQ(told.size(), 1u);
  // Code 71 from child 16; the value that follows is not compared.
  EXPECT_EQ(told[0].substr(0, 6), "71 16 ");
  FrameShow(web, 0);
  EXPECT_TRUE(TakeNotifications(71).empty());
  FrameShow(web, 1);
  EXPECT_EQ(TakeNotifications(71).size(), 1u);
  const FrameId title = FrameGetChild(web, ACT_EDIT_WEB_CHILD_TITLE);
  ASSERT_TRUE(title);
  TArray<wchar> coded;
  CtlTextGetCodedText(title, &coded);
  EXPECT_EQ(std::u16string(coded.Data()), std::u16string(TextEncode(97913)));
}

}  // namespace
