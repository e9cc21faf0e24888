// The e-mail and password page: its four rules as a table, and the page over
// the product controls' test archive: the marks, the wizard's notifications,
// message 70's record and the rule texts that focus their fields.
#include "krz/ui/account/actcremail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "base/rtl/str.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frinput_testutil.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/ui/account/actbanner.h"
#include "krz/ui/controls/uictl_testutil.h"

namespace {

// The child of the parent that bears the name.
FrameId Named(FrameId parent, const char16_t* name) {
  IFrame* f = FrRelationFindNamed(FrameLookup(parent), StrHashI(name));
  return f ? f->msg.m_id : 0;
}

TEST(ActCrEmailRules, Table) {
  struct Case {
    const char16_t *address, *again, *password, *passwordAgain;
    bool holds[4];
  } cases[] = {
      {u"a@b.cd", u"a@b.cd", u"1234567", u"1234567", {true, true, true, true}},
      // Six characters are too few; the repeat of a failed password fails too.
      {u"a@b.cd", u"a@b.cd", u"123456", u"123456", {true, true, false, false}},
      // The repeat is compared case-sensitively.
      {u"a@b.cd", u"A@b.cd", u"1234567", u"1234567", {true, false, true, true}},
      {u"A@b.cd", u"a@b.cd", u"1234567", u"1234567", {true, false, true, true}},
      // An invalid first address fails the repeat even when both are equal.
      {u"a@b", u"a@b", u"1234567", u"1234567", {false, false, true, true}},
      {u"a b@c.de", u"a b@c.de", u"1234567", u"1234567", {false, false, true, true}},
      // The address check folds case: capitals pass the first rule.
      {u"Me@Example.org", u"Me@Example.org", u"1234567", u"1234567", {true, true, true, true}},
      // Different passwords.
      {u"a@b.cd", u"a@b.cd", u"1234567", u"1234568", {true, true, true, false}},
      {u"", u"", u"", u"", {false, false, false, false}},
  };
  for (const Case& c : cases) {
    bool holds[4];
    ActCrEmailEvaluate(c.address, c.again, c.password, c.passwordAgain, holds);
    for (int r = 0; r < 4; ++r)
      EXPECT_EQ(holds[r], c.holds[r]) << "rule " << r + 1 << " of case " << (&c - cases);
  }
}

class ActCrEmailTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    if (HasFatalFailure()) return;
    TakeNotifications(0);
  }
  FrameId Page() {
    const FrameId parent = Parent("parent", 0, 0, 1024, 768);
    const FrameId page = FrameCreate(parent, 0, 4, ActCrEmailProc, 0, u"Email");
    FrameSetRect(page, {10, 10}, {600, 460});
    EXPECT_TRUE(TextPumpUntilSettled([this] { Update(); }));
    return page;
  }
  // Sets the text and sends the edit's change notification, as typing does.
  void Type(FrameId page, int32_t code, const std::u16string& text) {
    const FrameId edit = FrameGetChild(page, code);
    CtlEditSetText(edit, text.c_str());
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    Update();
  }
  void Fill(FrameId page, const std::u16string& a, const std::u16string& b,
            const std::u16string& p, const std::u16string& q) {
    Type(page, ACT_CR_EMAIL_CHILD_EMAIL, a);
    Type(page, ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, b);
    Type(page, ACT_CR_EMAIL_CHILD_PASSWORD, p);
    Type(page, ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, q);
  }
  static std::vector<uint32_t> Images(FrameId page) {
    std::vector<uint32_t> out;
    for (int32_t r = 0; r < 4; ++r)
      out.push_back(CtlImageListGetImageIndex(FrameGetChild(page, ACT_CR_EMAIL_CHILD_RULE_IMAGE + r)));
    return out;
  }
  // The page's notifications to the wizard since the last call.
  static std::vector<std::string> Heard() {
    std::vector<std::string> out;
    for (const std::string& n : TakeNotifications(6))
      if (n.find(" 4 ") != std::string::npos) out.push_back(n.substr(0, 1));
    return out;
  }
};

TEST_F(ActCrEmailTest, ChildrenAtCreation) {
  const FrameId page = Page();
  const struct {
    int32_t code;
    const char16_t* name;
  } names[] = {{0, u"EmailExplain"},        {1, u"EmailPolicyText"},
               {2, u"EmailAgeText"},        {3, u"EmailText"},
               {4, u"EmailEdit"},           {5, u"EmailVerifyText"},
               {6, u"EmailVerifyEdit"},     {7, u"PasswordText"},
               {8, u"PasswordEdit"},        {9, u"PasswordVerifyText"},
               {10, u"PasswordVerifyEdit"}, {11, u"Border"},
               {12, u"ErrorEmailImg"},      {13, u"ErrorEmailVerifyImg"},
               {14, u"ErrorPasswordImg"},   {15, u"ErrorPasswordVerifyImg"},
               {17, u"ErrorEmail"},         {18, u"ErrorEmailVerify"},
               {19, u"ErrorPassword"},      {20, u"ErrorPasswordVerify"}};
  for (const auto& n : names) {
    const FrameId child = FrameGetChild(page, n.code);
    ASSERT_NE(child, 0u) << n.code;
    EXPECT_EQ(Named(page, n.name), child) << n.code;
  }
  EXPECT_EQ(FrameGetChild(page, 16), 0u);
  // Every rule starts crossed; the password rule's text names the length 7.
  EXPECT_EQ(Images(page), (std::vector<uint32_t>{3, 3, 3, 3}));
  TArray<wchar> coded;
  CtlTextGetCodedText(FrameGetChild(page, 19), &coded);
  EXPECT_EQ(std::u16string(coded.Data()),
            std::u16string(TextEncodeParams(297, TEXT_PARAM_NUMBER_1, 7u, 0)));
  EXPECT_TRUE(FrameHasClass(page, CtlDefDlgProc));
  EXPECT_TRUE(FrameHasClass(page, ActBannerArtProc));
  // Nothing is told before the first change.
  EXPECT_TRUE(Heard().empty());
}

TEST_F(ActCrEmailTest, EveryChangeMarksTheRulesAndTellsTheWizard) {
  const FrameId page = Page();
  Type(page, ACT_CR_EMAIL_CHILD_EMAIL, u"a@b.cd");
  EXPECT_EQ(Images(page), (std::vector<uint32_t>{1, 3, 3, 3}));
  EXPECT_EQ(Heard(), (std::vector<std::string>{"7"}));
  Type(page, ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"a@b.cd");
  Type(page, ACT_CR_EMAIL_CHILD_PASSWORD, u"1234567");
  EXPECT_EQ(Heard(), (std::vector<std::string>{"7", "7"}));
  Type(page, ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"1234567");
  EXPECT_EQ(Images(page), (std::vector<uint32_t>{1, 1, 1, 1}));
  EXPECT_EQ(Heard(), (std::vector<std::string>{"6"}));
  // Shortening the password crosses rules 3 and 4 again.
  Type(page, ACT_CR_EMAIL_CHILD_PASSWORD, u"123456");
  EXPECT_EQ(Images(page), (std::vector<uint32_t>{1, 1, 3, 3}));
  EXPECT_EQ(Heard(), (std::vector<std::string>{"7"}));
  // A change of another child is not a change of the input.
  FrameNotifyParent(FrameGetChild(page, ACT_CR_EMAIL_CHILD_EXPLAIN), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
  EXPECT_TRUE(Heard().empty());
}

TEST_F(ActCrEmailTest, MessageSeventyGivesTheAddressAndThePassword) {
  const FrameId page = Page();
  Fill(page, u"me@example.org", u"me@example.org", u"secret-password", u"secret-password");
  ActCrEmailRecord record;
  std::fill(std::begin(record.address), std::end(record.address), u'x');
  std::fill(std::begin(record.password), std::end(record.password), u'x');
  FrameSendMessage(page, ACT_CR_EMAIL_MSG_GET_RECORD, &record, nullptr);
  EXPECT_EQ(std::u16string(record.address), u"me@example.org");
  EXPECT_EQ(std::u16string(record.password), u"secret-password");
  // The rest of each field is zero.
  EXPECT_EQ(record.address[63], 0);
  EXPECT_EQ(record.password[100], 0);
}

TEST_F(ActCrEmailTest, ClickingARuleTextFocusesItsField) {
  const FrameId page = Page();
  for (int32_t r = 3; r >= 0; --r) {
    const FrameId text = FrameGetChild(page, ACT_CR_EMAIL_CHILD_RULE_TEXT + r);
    Vec2 pos, size, parent;
    uint32_t flags = 0;
    FrameGetGeometry(text, &pos, &size, &parent, &flags);
    // The page sits at (10, 10) of a parent at the origin.
    const float x = 10 + pos.x + 4, y = 10 + pos.y + size.y / 2;
    Feed({MoveRec(x, y), DownRec(0, x, y, 1), UpRec(0, x, y, 0)});
    const int32_t edits[] = {4, 6, 8, 10};
    EXPECT_EQ(FrameGetFocus(), FrameGetChild(page, edits[r])) << r;
  }
}

TEST_F(ActCrEmailTest, TheImageListLivesWhileAPageDoes) {
  // Two pages share the list; it goes with the last (the leak check at the
  // end sees a list kept past it), and a new page makes it again.
  const FrameId a = Page();
  const FrameId b = Page();
  FrameDestroy(a);
  Update();
  EXPECT_EQ(Images(b), (std::vector<uint32_t>{3, 3, 3, 3}));
  FrameDestroy(b);
  Update();
  const FrameId c = Page();
  EXPECT_EQ(Images(c), (std::vector<uint32_t>{3, 3, 3, 3}));
}

}  // namespace
