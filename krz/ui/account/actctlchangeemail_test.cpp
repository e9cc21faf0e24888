// The change-of-e-mail dialog: the submit button's rule, the local checks in
// their order, the request with its password wiped, and the results.
#include "krz/ui/account/actctlchangeemail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/account/actlogin_testfakes.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uierror.h"

namespace {

class ActCtlChangeEmail : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LoginFakesReset();
    m_parent = Parent("login", 0, 0, 1024, 768);
    m_dialog = FrameCreate(m_parent, 0, 13, ActCtlChangeEmailProc, 0, u"Rename");
    FrameSetRect(m_dialog, {200, 200}, {400, 194});
    Update();
    TakeNotifications(6);
  }

  FrameId Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
  void Notify(int32_t child, uint32_t code) { FrameNotifyParent(Child(child), code, 0, 0); }
  void Fill(const std::u16string& a, const std::u16string& b, const std::u16string& pass) {
    CtlEditSetText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL1), a.c_str());
    CtlEditSetText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL2), b.c_str());
    CtlEditSetText(Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASS), pass.c_str());
    // A set text is no typing: tell the dialog as an edit does.
    Notify(ACT_CTL_CHANGE_EMAIL_CHILD_PASS, CTL_EDIT_NOTIFY_CHANGED);
  }
  void Submit() {
    FrameSendMessage(Child(ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
  }
  static void Posted(const void* data, uint32_t bytes) {
    FrameMsgPostedData posted{{GC_RESULT_CODE_CHANGE_EMAIL, 0, bytes}, data};
    CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
  }
  bool SubmitEnabled() const { return FrameIsEnabled(Child(ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT)); }

  FrameId m_parent = 0, m_dialog = 0;
};

TEST_F(ActCtlChangeEmail, SubmitNeedsAllThreeFields) {
  const struct {
    std::u16string a, b, pass;
    bool enabled;
  } cases[] = {
      {u"", u"", u"", false},
      {u"new@example.org", u"", u"pw", false},
      {u"new@example.org", u"new@example.org", u"", false},
      {u"", u"new@example.org", u"pw", false},
      {u"new@example.org", u"x", u"pw", true},
  };
  EXPECT_FALSE(SubmitEnabled());
  for (const auto& c : cases) {
    Fill(c.a, c.b, c.pass);
    EXPECT_EQ(SubmitEnabled(), c.enabled) << Narrow(c.a.c_str()) << "|" << Narrow(c.b.c_str());
  }
}

TEST_F(ActCtlChangeEmail, LocalChecksShowTheirTextAndSendNothing) {
  const struct {
    std::u16string a, b;
    std::u16string text;
  } cases[] = {
      {u"a b@c.d", u"a b@c.d",
       TextEncodeParams(ACT_CTL_CHANGE_EMAIL_TEXT_BAD_ADDRESS, TEXT_PARAM_LITERAL_1, u"a#b@c.d", 0)},
      {u"nodomain", u"nodomain",
       TextEncodeParams(ACT_CTL_CHANGE_EMAIL_TEXT_BAD_ADDRESS, TEXT_PARAM_LITERAL_1, u"nodomain", 0)},
      {u"old@example.org", u"old@example.org", TextEncode(ACT_CTL_CHANGE_EMAIL_TEXT_SAME_ADDRESS)},
      {u"new@example.org", u"new@example.com", TextEncode(ACT_CTL_CHANGE_EMAIL_TEXT_MISMATCH)},
  };
  for (const auto& c : cases) {
    Fill(c.a, c.b, u"secret");
    Submit();
    const FrameId error = Child(ACT_CTL_CHANGE_EMAIL_CHILD_ERROR);
    ASSERT_TRUE(error) << Narrow(c.a.c_str());
    EXPECT_TRUE(g_login.calls.empty());
    // Closing the error clears the password and gives the dialog back.
    Notify(ACT_CTL_CHANGE_EMAIL_CHILD_ERROR, UI_ERROR_NOTIFY_CLOSED);
    EXPECT_FALSE(Child(ACT_CTL_CHANGE_EMAIL_CHILD_ERROR));
    EXPECT_EQ(CtlEditGetTextLength(Child(ACT_CTL_CHANGE_EMAIL_CHILD_PASS)), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_dialog));
    EXPECT_FALSE(SubmitEnabled());
  }
}

TEST_F(ActCtlChangeEmail, TheCurrentAddressIsComparedCaseSensitively) {
  Fill(u"Old@example.org", u"Old@example.org", u"secret");
  Submit();
  EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiChangeEmail Old@example.org"});
}

TEST_F(ActCtlChangeEmail, TheRequestRunsUnderTheCancelDialogAndItsResults) {
  Fill(u"new@example.org", u"new@example.org", u"secret");
  Submit();
  EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiChangeEmail new@example.org"});
  EXPECT_EQ(g_login.password, u"secret");
  EXPECT_FALSE(FrameIsEnabled(m_dialog));
  ASSERT_TRUE(Child(ACT_CTL_CHANGE_EMAIL_CHILD_NET_CANCEL));
  Notify(ACT_CTL_CHANGE_EMAIL_CHILD_NET_CANCEL, DLG_MSG_NOTIFY_BTN2);
  EXPECT_EQ(g_login.calls.back(), "GcApiCancelRequests 2");
  // Cancelled: the typed addresses stay.
  const uint32_t cancelled = 1;
  Posted(&cancelled, 4);
  EXPECT_FALSE(Child(ACT_CTL_CHANGE_EMAIL_CHILD_NET_CANCEL));
  EXPECT_TRUE(FrameIsEnabled(m_dialog));
  EXPECT_EQ(CtlEditGetTextLength(Child(ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL1)), 15u);
  EXPECT_TRUE(TakeNotifications(6).empty());
  // A failure: the error box; its retry sends again.
  g_login.calls.clear();
  Submit();
  const uint32_t failed = 7;
  Posted(&failed, 4);
  ASSERT_TRUE(Child(ACT_CTL_CHANGE_EMAIL_CHILD_ERROR));
  Notify(ACT_CTL_CHANGE_EMAIL_CHILD_ERROR, UI_ERROR_NOTIFY_RETRY);
  EXPECT_EQ(g_login.calls, (std::vector<std::string>{"GcApiChangeEmail new@example.org",
                                                      "GcApiChangeEmail new@example.org"}));
  // Changed: the owner hears 6 with the record.
  GcResultChangeEmail rec;
  std::memset(&rec, 0, sizeof(rec));
  std::memcpy(rec.accountName, u"old@example.org", 15 * 2);
  std::memcpy(rec.newName, u"new@example.org", 15 * 2);
  Posted(&rec, sizeof(rec));
  const auto heard = TakeNotifications(6);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].substr(0, 5), "6 13 ");
}

TEST_F(ActCtlChangeEmail, ShortResultsAndCancelButton) {
  Fill(u"new@example.org", u"new@example.org", u"secret");
  Submit();
  Posted("\0", 2);
  EXPECT_TRUE(Child(ACT_CTL_CHANGE_EMAIL_CHILD_NET_CANCEL));
  FrameSendMessage(Child(ACT_CTL_CHANGE_EMAIL_CHILD_CANCEL), CTL_BTN_MSG_CLICK, nullptr, nullptr);
  EXPECT_EQ(TakeNotifications(6), std::vector<std::string>{"7 13 0"});
}

}  // namespace
