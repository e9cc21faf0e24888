// The re-authentication dialog over a recording connection API: its initial
// names, the login it starts, the posted results and their error boxes, the
// network-cancel dialog and the secrets' reach.
#include "krz/ui/account/actdlgauth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/account/actctllogin.h"
#include "krz/ui/account/actdlgauth_testfakes.h"
#include "krz/ui/account/actlogin_testfakes.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uierror.h"
#include "testing/logcapture.h"

namespace {

// Drives the dialog by frame notifications and broadcast results, with fakes in place of the
// connection API and of the map's character. The fixture creates a parent that records what the
// dialog reports; each test sets the fakes, calls Make and then plays the button, the
// network-cancel child or the error box. Checks read the child frames, the fakes' call list and
// g_told. Names have to be set before Make, because the dialog reads them while it is created.
constexpr int32_t kDlgCode = 0;
// Codes the dialog sent to its parent, in order; cleared in SetUp and for each row of the result
// table.
std::vector<uint32_t> g_told;

uintptr_t RecordingParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    // Codes below 6 are skipped, which leaves the dialog's own DONE (6) and CANCELLED (7).
    if (n->childCode == kDlgCode && n->code >= 6) g_told.push_back(n->code);
  }
  return FrameDefProc(hdr, param, reply);
}

void PostResult(uint32_t code) {
  GcResultPortal r{};
  r.result = code;
  // words[2] carries the full record size, so the record passes the length check in OnPosted. Both
  // records are locals and end with this call.
  FrameMsgPostedData posted{{GC_RESULT_CODE_PORTAL, 0, sizeof(r)}, &r};
  CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
}

class ActDlgAuthTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // The resets come before the account name is set, so they cannot undo it. AuthFakesReset also
    // installs the fake call table in the dialog.
    LoginFakesReset();
    AuthFakesReset();
    g_login.accountName = u"me@example.org";
    // Preference 2 is the one CharacterName falls back to.
    PrefSetString(2, u"Remembered");
    g_told.clear();
    m_parent = FrameCreate(0, 0, 1, RecordingParentProc, 0, u"Reauth");
    FrameSetRect(m_parent, {0, 0}, {1024, 768});
  }
  FrameId Make() {
    // Drops the previous dialog first, so a table row starts with a fresh one under the same child
    // code.
    if (m_dlg) FrameDestroy(m_dlg);
    m_dlg = FrameCreate(m_parent, 0, kDlgCode, ActDlgAuthProc, 0, u"ActDlgAuth");
    FrameSetRect(m_dlg, {300, 200}, {400, 300});
    Update();
    return m_dlg;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_dlg, code); }
  FrameId Control() const { return Child(ACT_DLG_AUTH_CHILD_LOGIN); }
  FrameId Account() const { return FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT); }
  FrameId Password() const { return FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD); }
  std::u16string AccountText() const {
    wchar text[ACT_CTL_LOGIN_ACCOUNT_CHARS] = {};
    CtlEditGetText(Account(), text, ACT_CTL_LOGIN_ACCOUNT_CHARS);
    return text;
  }
  uint32_t ControlStyles() const { return FrameLookup(Control())->styles; }
  // Sends the button's notification directly instead of simulating mouse input.
  void Click(int32_t code) { FrameNotifyParent(Child(code), CTL_BTN_NOTIFY_CLICKED, 0, 0); }
  void LoginWith(const char16_t* password) {
    CtlEditSetText(Password(), password);
    Click(ACT_DLG_AUTH_CHILD_BTN_LOGIN);
  }
  // Compares whole lines, arguments included, as in "GcApiCancelRequests 1".
  bool Called(const std::string& line) const {
    for (const std::string& c : g_login.calls)
      if (c == line) return true;
    return false;
  }

  FrameId m_parent = 0, m_dlg = 0;
};

// In the third row the player exists but has no name, so the fake returns false; the preference is
// empty too, which leaves 0x5000.
TEST_F(ActDlgAuthTest, InitialNamesAndTheLoginControlsStyle) {
  struct Row {
    uint32_t playerId;
    const char16_t* character;  // the character client's name of the player
    const char16_t* pref;       // string preference 2
    uint32_t styles;
  } rows[] = {
      {7, u"Hero [Tag]", u"Remembered", 0x7000},  // the map's character, tag cut
      {0, u"", u"Remembered", 0x7000},            // no map: the remembered name
      {7, u"", u"", 0x5000},                      // no name at all
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.styles);
    g_auth.playerId = r.playerId;
    g_auth.characterName = r.character;
    PrefSetString(2, r.pref);
    Make();
    for (int32_t code = 0; code <= 3; ++code) EXPECT_TRUE(Child(code)) << code;
    // The mask keeps the four bits that tell the two styles apart from the rest, so other style
    // bits do not matter.
    EXPECT_EQ(ControlStyles() & 0xF000u, r.styles);
    EXPECT_EQ(AccountText(), u"me@example.org");
    EXPECT_FALSE(FrameIsEnabled(Account()));  // the account is fixed
    // No password has been typed yet, so the credentials are incomplete.
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_AUTH_CHILD_BTN_LOGIN)));
  }
  // The login button follows the credentials' completeness.
  FrameNotifyParent(Control(), ACT_CTL_LOGIN_NOTIFY_CHANGED, 1, 0);
  EXPECT_TRUE(FrameIsEnabled(Child(ACT_DLG_AUTH_CHILD_BTN_LOGIN)));
  FrameNotifyParent(Control(), ACT_CTL_LOGIN_NOTIFY_CHANGED, 0, 0);
  EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_AUTH_CHILD_BTN_LOGIN)));
}

TEST_F(ActDlgAuthTest, LoginStartsThePortalLoginWithTheFixedAccount) {
  // The capture starts before the dialog exists, so the search for the password at the end covers
  // the whole login.
  TestLogCapture log;
  g_auth.playerId = 7;
  g_auth.characterName = u"Hero";
  Make();
  LoginWith(u"hunter2");
  // The "(null)" is the null third argument of the login call. The password is checked in a field
  // of its own and is not part of the line.
  EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiLoginPortal me@example.org (null)"});
  EXPECT_EQ(g_login.password, u"hunter2");
  EXPECT_EQ(g_login.secondName, u"");
  EXPECT_TRUE(Child(ACT_DLG_AUTH_CHILD_NET_CANCEL));
  EXPECT_FALSE(FrameIsEnabled(m_dlg));
  // A second press while it runs starts nothing.
  Click(ACT_DLG_AUTH_CHILD_BTN_LOGIN);
  EXPECT_EQ(g_login.calls.size(), 1u);
  // The network-cancel dialog's cancel cancels pending logins.
  FrameNotifyParent(Child(ACT_DLG_AUTH_CHILD_NET_CANCEL), 7, 0, 0);
  EXPECT_TRUE(Called("GcApiCancelRequests 1"));
  // The cancel ends nothing by itself: the child is still there, only disabled, until result 1 is
  // posted below.
  EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_AUTH_CHILD_NET_CANCEL)));
  PostResult(1);
  EXPECT_FALSE(Child(ACT_DLG_AUTH_CHILD_NET_CANCEL));
  EXPECT_TRUE(FrameIsEnabled(m_dlg));
  EXPECT_TRUE(g_told.empty());
  for (const std::u16string& m : log.Messages()) EXPECT_EQ(m.find(u"hunter2"), std::u16string::npos);
}

// Code 5 has no case of its own in OnLoginResult and stands for the default branch. Code 8 gets
// the same box as 5 but logs out first.
TEST_F(ActDlgAuthTest, ResultsAndTheirErrorBoxes) {
  struct Row {
    uint32_t code;
    int32_t box;  // -1 none
    bool logout;
    uint32_t told;  // 0 none
  } rows[] = {
      {0, -1, false, ACT_DLG_AUTH_NOTIFY_DONE}, {1, -1, false, 0}, {8, 7, true, 0},
      {11, 5, false, 0}, {3039, 6, false, 0}, {5, 7, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    // Clears the call list for each row; otherwise the GcApiLogout of row 8 would still be found
    // in the rows after it.
    LoginFakesReset();
    g_told.clear();
    Make();
    LoginWith(u"pw");
    PostResult(r.code);
    EXPECT_FALSE(Child(ACT_DLG_AUTH_CHILD_NET_CANCEL));
    EXPECT_EQ(Called("GcApiLogout"), r.logout);
    EXPECT_EQ(Called("MissionCliResetChapterMasks"), r.code == 0);
    EXPECT_EQ(g_told, r.told ? std::vector<uint32_t>{r.told} : std::vector<uint32_t>{});
    // Checks the three box codes in both directions: the expected box exists and the other two do
    // not.
    for (int32_t box = 5; box <= 7; ++box) EXPECT_EQ(Child(box) != 0, box == r.box) << box;
    // A result after the login ended is not ours.
    PostResult(0);
    // Had the late success been accepted, DONE would be added: the count has to stay at 1 for row
    // 0 and at 0 for the others.
    EXPECT_EQ(g_told.size(), r.told ? 1u : 0u);
    if (r.box < 0) continue;
    // The dialog remains disabled under the box and is enabled only when the box reports that it
    // was closed.
    EXPECT_FALSE(FrameIsEnabled(m_dlg));
    FrameNotifyParent(Child(r.box), UI_ERROR_NOTIFY_CLOSED, 0, 0);
    EXPECT_FALSE(Child(r.box));
    EXPECT_TRUE(FrameIsEnabled(m_dlg));
    // Box 5 focuses the password (1075), boxes 6 and 7 the account (1074).
    if (r.box == 5) EXPECT_EQ(FrameGetFocus(), Password());
    else EXPECT_NE(FrameGetFocus(), Password());
  }
}

TEST_F(ActDlgAuthTest, CancelTellsTheParent) {
  Make();
  Click(ACT_DLG_AUTH_CHILD_BTN_CANCEL);
  EXPECT_EQ(g_told, std::vector<uint32_t>{ACT_DLG_AUTH_NOTIFY_CANCELLED});
  // Giving up before a login was started makes no call to the connection API.
  EXPECT_TRUE(g_login.calls.empty());
}

}  // namespace
