// The login dialog over a recording connection API: the local account check,
// the login start, the result codes and their effects, the posted values, the
// territory choice, the children's notifications and the password's reach.
#include "krz/ui/account/actdlglogin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/install/install.h"
#include "base/rtl/path.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/account/actctllogin.h"
#include "krz/ui/account/actlogin_testfakes.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uierror.h"
#include "net/diaglib/diaglib.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Runs the login dialog as child 11 of a recording parent frame. A fixture test builds it with
// Make, fills the fields, then fires child notifications or broadcasts posted records the way the
// connection would. Outcomes are read from the dialog's own child frames, from the call lines kept
// in g_login and from g_told, which holds what the parent was told. SetUp empties these records
// before each test; a test that goes through several cases resets what it needs and calls Make
// again, which destroys the previous dialog.
constexpr int32_t kDlgCode = 11;

// What the parent was told.
struct Told {
  uint32_t code;
  // The first value of the notification as sent. For the done code it is an address, so tests read
  // result and emailStatus instead, which are filled for that code only and stay zero for the
  // others.
  uintptr_t value;
  GcResultPortal result;
  uint32_t emailStatus;
};
std::vector<Told> g_told;
std::vector<std::u16string> g_diagPaths;

// Records what the login dialog reports and still hands every message to FrameDefProc, so
// recording takes nothing away from the parent's normal handling.
uintptr_t RecordingParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->childCode == kDlgCode && n->code >= 6) {  // the frame system's own codes are below 6
      Told t{n->code, n->value1, {}, 0};
      // Only the done code carries the address of a record in value1; a second-factor notification
      // carries a plain number there, which must not be dereferenced. The record is copied while
      // the notification is being handled, so later checks do not depend on how long the dialog
      // keeps it.
      if (n->code == ACT_DLG_LOGIN_NOTIFY_DONE) {
        const auto* done = reinterpret_cast<const ActDlgLoginDone*>(n->value1);
        t.result = *done->result;
        t.emailStatus = done->emailStatus;
      }
      g_told.push_back(t);
    }
  }
  return FrameDefProc(hdr, param, reply);
}

// Takes the place of the diagnostics launcher: it keeps the path and returns 0 without starting a
// process.
int RecordingDiagRun(const wchar* path) {
  g_diagPaths.push_back(path);
  return 0;
}

GcResultPortal Result(uint32_t code) {
  GcResultPortal r{};
  r.result = code;
  std::memcpy(r.accountName, u"Me@Example.org", 30);
  std::memcpy(r.secondName, u"Hero", 10);
  return r;
}

// The size in words[2] is whatever the caller states, independent of what data really holds; that
// is how the short-record cases are made. The data is only borrowed for the length of the
// broadcast.
void Post(uint32_t code, const void* data, uint32_t bytes) {
  FrameMsgPostedData posted{{code, 0, bytes}, data};
  CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
}

class ActDlgLoginTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // The installation's registry folder (no territory recorded) and a data
    // folder of the test's own.
    const std::string home =
        TestMakeDir(std::string("login_") +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder name carries the running test's name, for example login_ChildrenAfterCreate, so
    // tests of this fixture do not share one. The variables are set before the installation state
    // is reset and initialised again.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) setenv(name, home.c_str(), 1);
    InstallResetForTest();
    const char* texts[INSTALL_TEXT_COUNT] = {};
    const uint8_t gameId[16] = {};
    InstallInit(texts, gameId);
    LoginFakesReset();
    g_told.clear();
    g_diagPaths.clear();
    ActDlgLoginSetDiagRunForTest(RecordingDiagRun);
    // Flag 45 is the choice to remember the account: with it set, a successful login stores the
    // names in strings 0 and 2. It is cleared here so that a value left by another test does not
    // count.
    PrefSetFlag(45, 0);
    m_parent = FrameCreate(0, 0, 1, RecordingParentProc, 0, u"LoginFrame");
    FrameSetRect(m_parent, {0, 0}, {1024, 768});
  }
  void TearDown() override {
    ActDlgLoginSetDiagRunForTest(nullptr);
    UiCtlFixture::TearDown();
  }
  // Builds a fresh dialog and stores it in m_dlg, which Child, Control, Account and Password read;
  // they are therefore of use only after a first Make. Frame ids fetched before a later Make
  // belong to the destroyed dialog and must be fetched again.
  FrameId Make() {
    if (m_dlg) FrameDestroy(m_dlg);
    m_dlg = FrameCreate(m_parent, 0, kDlgCode, ActDlgLoginProc, 0, u"Login");
    FrameSetRect(m_dlg, {300, 200}, {400, 300});
    Update();
    return m_dlg;
  }
  // Yields 0 for a child that does not exist, so the tests use the result directly as an existence
  // check.
  FrameId Child(int32_t code) const { return FrameGetChild(m_dlg, code); }
  FrameId Control() const { return Child(ACT_DLG_LOGIN_CHILD_LOGIN); }
  FrameId Account() const { return FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT); }
  FrameId Password() const { return FrameGetChild(Control(), ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD); }
  std::u16string PasswordText() const {
    wchar text[ACT_CTL_LOGIN_PASSWORD_CHARS] = {};
    CtlEditGetText(Password(), text, ACT_CTL_LOGIN_PASSWORD_CHARS);
    return text;
  }
  // Writes the fields directly, without key strokes, so neither field needs the focus.
  void Enter(const char16_t* account, const char16_t* password) {
    CtlEditSetText(Account(), account);
    CtlEditSetText(Password(), password);
  }
  // Presses the login button (its click notification).
  void Login() { FrameNotifyParent(Child(ACT_DLG_LOGIN_CHILD_BTN_LOGIN), 6, 0, 0); }
  void PostResult(uint32_t code) {
    const GcResultPortal r = Result(code);
    Post(GC_RESULT_CODE_PORTAL, &r, sizeof(r));
  }
  bool Called(const std::string& line) const {
    for (const std::string& c : g_login.calls)
      if (c == line) return true;
    return false;
  }

  FrameId m_parent = 0, m_dlg = 0;
};

}  // namespace

// Covers the two territory functions without any frames. Language 7 gives entry 1 whatever the
// server says, even for server 6; with the other languages tried, server 5 gives entry 1, server 6
// entry 2 and the rest entry 0.
TEST(ActDlgLoginTerritory, EntryAndVisibility) {
  struct Row {
    uint32_t language;
    int32_t server;
    unsigned entry;
  } rows[] = {{0, -1, 0}, {0, 5, 1}, {0, 6, 2}, {0, 0, 0}, {0, 1, 0},
              {0, 7, 0},  {7, -1, 1}, {7, 6, 1}, {3, 6, 2}};
  for (const Row& r : rows)
    EXPECT_EQ(ActDlgLoginTerritoryEntryFor(r.language, r.server), r.entry)
        << r.language << " " << r.server;
  EXPECT_EQ(g_actDlgLoginTerritories[1].itemData, 1u);
  EXPECT_EQ(g_actDlgLoginTerritories[2].serverTerritory, 6);
  struct Shown {
    // The list is shown for territories 5 and 6, and also for language 7 when the territory is 0.
    // Territories 0, 1 and -1 with languages 0 and 1 keep it hidden.
    int32_t territory;
    uint32_t language;
    bool shown;
  } shown[] = {{5, 0, true}, {6, 3, true}, {0, 7, true}, {0, 0, false}, {1, 1, false}, {-1, 0, false}};
  for (const Shown& s : shown)
    EXPECT_EQ(ActDlgLoginTerritoryShown(s.territory, s.language), s.shown)
        << s.territory << " " << s.language;
}

// A name passes with a backslash or with an '@'; the host needs no dot, as me@host shows. A '!' is
// refused even in an otherwise well-formed address, and so are a name with neither mark and an
// empty one. The message pointer is set exactly when the name is refused.
TEST_F(ActDlgLoginTest, AccountNamesAsTheLoginChecksThem) {
  struct Row {
    const char16_t* account;
    bool passes;
  } rows[] = {{u"name\\domain", true}, {u"Me@Example.org", true}, {u"me@host", true},
              {u"a!b@c.d", false},     {u"nobody", false},        {u"", false}};
  for (const Row& r : rows) {
    const wchar* text = nullptr;
    EXPECT_EQ(ActDlgLoginCheckAccount(r.account, &text), r.passes) << Narrow(r.account);
    EXPECT_EQ(text == nullptr, r.passes);
  }
  // The refused copy shows '#' in place of the refused character.
  const wchar* text = nullptr;
  ASSERT_FALSE(ActDlgLoginCheckAccount(u"a!b@c.d", &text));
  EXPECT_NE(std::u16string(text).find(u"a#b@c.d"), std::u16string::npos);
}

TEST_F(ActDlgLoginTest, ChildrenAfterCreate) {
  Make();
  for (int32_t code : {1, 2, 3, 4, 5, 6, 8, 9}) EXPECT_TRUE(Child(code)) << code;
  EXPECT_TRUE(FrameHasClass(Control(), ActCtlLoginProc));
  EXPECT_EQ(CtlDropListGetCount(Child(ACT_DLG_LOGIN_CHILD_DRP_TERRITORY)), 3u);
  EXPECT_FALSE(Child(ACT_DLG_LOGIN_CHILD_NET_CANCEL));
  // Nothing typed: the login button waits for complete credentials.
  EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_LOGIN_CHILD_BTN_LOGIN)));
  // The characters go through the focused account field as key input. The password stays empty, so
  // a name with a backslash is complete by itself; an e-mail name with no password is not, as the
  // end of ResultCodesAndTheirEffects shows.
  FrameSetFocus(Account());
  Feed(TypingScript(u"a\\b"));
  EXPECT_TRUE(FrameIsEnabled(Child(ACT_DLG_LOGIN_CHILD_BTN_LOGIN)));
}

TEST_F(ActDlgLoginTest, TerritorySelectionFollowsTheServer) {
  // The greeting plays the territory the server reports: 6 selects entry 2, as in the row {0, 6,
  // 2} above.
  g_login.greeting = 6;
  Make();
  EXPECT_EQ(CtlDropListGetSelection(Child(ACT_DLG_LOGIN_CHILD_DRP_TERRITORY)), 2);
  // The expected visibility is computed from the territory the installation reports, so the check
  // holds whichever one that is.
  const bool shown = ActDlgLoginTerritoryShown(InstallGetTerritory(), 0);
  EXPECT_EQ(FrameIsVisible(Child(ACT_DLG_LOGIN_CHILD_DRP_TERRITORY)), shown);
  EXPECT_EQ(FrameIsVisible(Child(ACT_DLG_LOGIN_CHILD_TXT_TERRITORY)), shown);
  // The new value is picked up on the language message, which makes the dialog choose its entry
  // again: 0 leads back to entry 0.
  g_login.greeting = 0;
  FrameMsgLanguage language{0, 0};
  CMsg::Broadcast(FRAME_MSG_LANGUAGE, &language, nullptr);
  EXPECT_EQ(CtlDropListGetSelection(Child(ACT_DLG_LOGIN_CHILD_DRP_TERRITORY)), 0);
}

// Takes one full login per row and follows it to its end. Code 0 finishes the dialog, with and
// without the remember flag. Code 1 shows no error and gives the dialog back at once. Code 3039
// has an error child of its own, 10, and also leaves the dialog enabled. Codes 8 and 248 open the
// general error, child 12, and keep the dialog disabled until that is closed; of these only 8 also
// logs out.
TEST_F(ActDlgLoginTest, ResultCodesAndTheirEffects) {
  struct Row {
    uint32_t code;
    uint32_t remember;
    int32_t errorChild;  // -1 none
    bool logout, reenabledAtOnce, done;
  } rows[] = {
      {0, 1, -1, false, false, true}, {0, 0, -1, false, false, true},
      {1, 0, -1, false, true, false}, {8, 0, 12, true, false, false},
      {3039, 0, 10, false, true, false}, {248, 0, 12, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    TestLogCapture log;
    PrefSetFlag(45, r.remember);
    // Old values are planted first, so that the three outcomes differ: replaced by the server's
    // names, emptied, or left alone after a failure.
    PrefSetString(0, u"old@example.org");
    PrefSetString(2, u"Old");
    LoginFakesReset();
    g_told.clear();
    Make();
    Enter(u"me@example.org", u"secret");
    Login();
    EXPECT_TRUE(Called("FriendListReset"));
    EXPECT_TRUE(Called("GcApiLoginPortal me@example.org "));
    EXPECT_EQ(g_login.password, u"secret");
    EXPECT_EQ(g_login.secondName, u"");
    EXPECT_TRUE(Child(ACT_DLG_LOGIN_CHILD_NET_CANCEL));
    EXPECT_FALSE(FrameIsEnabled(m_dlg));
    // The notice is posted before the login result, because the dialog has to hold the value and
    // pass it on as emailStatus when the login succeeds.
    const uint32_t status = 3;
    Post(GC_NOTICE_ACCOUNT_KIND, &status, 4);
    PostResult(r.code);
    EXPECT_FALSE(Child(ACT_DLG_LOGIN_CHILD_NET_CANCEL));
    EXPECT_EQ(Called("GcApiLogout"), r.logout);
    const std::string line = "OnAccountLogin err=" + std::to_string(r.code);
    // A failure leaves a log line with its code and a success leaves none; the password must
    // appear in neither case.
    EXPECT_EQ(log.Contains(std::u16string(line.begin(), line.end())), r.code != 0);
    EXPECT_FALSE(log.Contains(u"secret"));
    if (r.done) {
      ASSERT_EQ(g_told.size(), 1u);
      EXPECT_EQ(g_told[0].code, ACT_DLG_LOGIN_NOTIFY_DONE);
      EXPECT_EQ(std::u16string(g_told[0].result.accountName), u"Me@Example.org");
      EXPECT_EQ(g_told[0].emailStatus, 3u);
      EXPECT_TRUE(Called("MissionCliResetChapterMasks"));
      // With the flag set the server's spelling is stored, not the typed one; without it the old
      // name is erased rather than kept.
      EXPECT_EQ(std::u16string(PrefGetString(0)), r.remember ? u"Me@Example.org" : u"");
      EXPECT_EQ(std::u16string(PrefGetString(2)), r.remember ? u"Hero" : u"");
      continue;
    }
    EXPECT_TRUE(g_told.empty());
    EXPECT_FALSE(Called("MissionCliResetChapterMasks"));
    EXPECT_EQ(std::u16string(PrefGetString(0)), u"old@example.org");
    EXPECT_EQ(Child(ACT_DLG_LOGIN_CHILD_ERROR_3039) != 0, r.errorChild == 10);
    EXPECT_EQ(Child(ACT_DLG_LOGIN_CHILD_ERROR) != 0, r.errorChild == 12);
    EXPECT_EQ(FrameIsEnabled(m_dlg), r.reenabledAtOnce);
    if (r.errorChild == 12) {
      EXPECT_TRUE(FrameHasClass(Child(ACT_DLG_LOGIN_CHILD_ERROR), UiErrorDlgProc));
      FrameNotifyParent(Child(ACT_DLG_LOGIN_CHILD_ERROR), UI_ERROR_NOTIFY_CLOSED, 0, 0);
      EXPECT_FALSE(Child(ACT_DLG_LOGIN_CHILD_ERROR));
    }
    // Re-enabled: the name stays, the password is cleared, the focus waits on it.
    EXPECT_TRUE(FrameIsEnabled(m_dlg));
    EXPECT_TRUE(FrameIsEnabled(Control()));
    EXPECT_TRUE(FrameIsEnabled(Account()));
    EXPECT_EQ(PasswordText(), u"");
    EXPECT_EQ(FrameGetFocus(), Password());
    // An e-mail name with an empty password is incomplete again, so the button waits for new
    // input.
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_LOGIN_CHILD_BTN_LOGIN)));
  }
}

TEST_F(ActDlgLoginTest, ARefusedNameNeverReachesTheServer) {
  Make();
  Enter(u"a!b@c.d", u"secret");
  Login();
  // Not even FriendListReset is recorded, so the name is checked before the login start touches
  // anything else.
  EXPECT_TRUE(g_login.calls.empty());
  const FrameId error = Child(ACT_DLG_LOGIN_CHILD_ERROR);
  ASSERT_TRUE(error);
  EXPECT_TRUE(FrameHasClass(error, UiErrorDlgProc));
  EXPECT_FALSE(Child(ACT_DLG_LOGIN_CHILD_NET_CANCEL));
  EXPECT_FALSE(FrameIsEnabled(m_dlg));
  // The error frame covers the login dialog's client area, whatever its size;
  // its message dialog is centred on the screen.
  Update();
  EXPECT_EQ(FrameLookup(error)->rect.frame, FrameLookup(m_dlg)->rect.client);
  const FrameRect inner = FrameLookup(FrameGetChild(error, 0))->rect.frame;
  // The two edges add up to twice the centre: a centre of 512 gives 1024, and 384 gives 768. The
  // dialog itself lies off the screen's centre, so centring on it would miss these sums.
  EXPECT_NEAR(inner.x0 + inner.x1, 1024.0f, 1.0f);
  EXPECT_NEAR(inner.y0 + inner.y1, 768.0f, 1.0f);
  FrameNotifyParent(error, UI_ERROR_NOTIFY_CLOSED, 0, 0);
  EXPECT_TRUE(FrameIsEnabled(m_dlg));
  EXPECT_EQ(PasswordText(), u"");
  // Blanks never reach the account field.
  EXPECT_TRUE(FrameTestStyles(Account(), CTL_EDIT_STYLE_NO_WHITESPACE));
}

TEST_F(ActDlgLoginTest, NamesThatPassTheLocalCheck) {
  for (const char16_t* name : {u"name\\domain", u"Me@Example.org"}) {
    LoginFakesReset();
    Make();
    // Login sends the click notification itself, whatever the button's state, so names with an
    // empty password reach the connection call here.
    Enter(name, u"");
    Login();
    EXPECT_TRUE(Called("GcApiLoginPortal " + Narrow(name) + " ")) << Narrow(name);
    EXPECT_FALSE(Child(ACT_DLG_LOGIN_CHILD_ERROR));
  }
}

TEST_F(ActDlgLoginTest, MessageSeventyLogsInWithTheGivenPassword) {
  Make();
  Enter(u"me@example.org", u"typed");
  // The message brings only a password; the name still comes from the account field. The given
  // password wins over the typed one.
  FrameSendMessage(m_dlg, ACT_DLG_LOGIN_MSG_LOGIN, const_cast<wchar*>(u"given"), nullptr);
  EXPECT_TRUE(Called("GcApiLoginPortal me@example.org "));
  EXPECT_EQ(g_login.password, u"given");
  // A second start while the first runs is dropped: one cancel dialog, one call.
  FrameSendMessage(m_dlg, ACT_DLG_LOGIN_MSG_LOGIN, const_cast<wchar*>(u"again"), nullptr);
  EXPECT_EQ(g_login.calls.size(), 2u);  // FriendListReset, GcApiLoginPortal
  EXPECT_EQ(g_login.password, u"given");
  EXPECT_TRUE(Child(ACT_DLG_LOGIN_CHILD_NET_CANCEL));
}

TEST_F(ActDlgLoginTest, HidingClearsThePasswordAndShowingFocuses) {
  Make();
  Enter(u"me@example.org", u"secret");
  FrameShow(m_dlg, 0);
  EXPECT_EQ(PasswordText(), u"");
  EXPECT_EQ(CtlEditGetTextLength(Account()), 14u);
  FrameShow(m_dlg, 1);
  EXPECT_EQ(FrameGetFocus(), Password());
  // Focusing the dialog hands the focus on to the control's field.
  FrameSetFocus(0);
  // The focus was taken away just before, so the next check cannot pass on what FrameShow left
  // behind.
  FrameSetFocus(m_dlg);
  EXPECT_EQ(FrameGetFocus(), Password());
  // While a login runs, neither does anything.
  CtlEditSetText(Password(), u"secret");
  Login();
  FrameShow(m_dlg, 0);
  FrameShow(m_dlg, 1);
  EXPECT_EQ(PasswordText(), u"secret");
}

TEST_F(ActDlgLoginTest, PostedValuesWhileALoginRuns) {
  Make();
  Enter(u"me@example.org", u"secret");
  Login();
  const uint32_t kind = 4;
  // The prompt kind reaches the parent as the number itself, not as an address, and the login goes
  // on: the cancel dialog is still there afterwards.
  Post(GC_RESULT_CODE_PORTAL_SECONDARY, &kind, 4);
  ASSERT_EQ(g_told.size(), 1u);
  EXPECT_EQ(g_told[0].code, ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR);
  EXPECT_EQ(g_told[0].value, 4u);
  // Short records (a recorded playback can hold them) are logged and ignored.
  TestLogCapture log;
  // The contents are valid and only the stated sizes are too small, so it is the size check that
  // drops these records. None of them may end the login or reach the parent.
  const GcResultPortal r = Result(0);
  Post(GC_RESULT_CODE_PORTAL, &r, 100);
  Post(GC_RESULT_CODE_PORTAL_SECONDARY, &kind, 2);
  Post(GC_NOTICE_ACCOUNT_KIND, &kind, 0);
  EXPECT_EQ(g_told.size(), 1u);
  EXPECT_TRUE(Child(ACT_DLG_LOGIN_CHILD_NET_CANCEL));
  EXPECT_TRUE(log.Contains(u"too short"));
  PostResult(0);
  ASSERT_EQ(g_told.size(), 2u);
  // The zero-length notice pointed at a 4; had it been accepted, 4 would show up here.
  EXPECT_EQ(g_told[1].emailStatus, 0u);
}

TEST_F(ActDlgLoginTest, ChildNotifications) {
  Make();
  Enter(u"me@example.org", u"secret");
  Login();
  // The cancel dialog's button: pending logins are cancelled.
  const FrameId cancel = Child(ACT_DLG_LOGIN_CHILD_NET_CANCEL);
  ASSERT_TRUE(cancel);
  // Cancelling only asks the connection to give up pending requests of kind 1 and disables the
  // cancel dialog. The login ends when its result arrives, posted here as code 1.
  FrameNotifyParent(cancel, 7, 0, 0);
  EXPECT_TRUE(Called("GcApiCancelRequests 1"));
  EXPECT_FALSE(FrameIsEnabled(cancel));
  PostResult(1);
  // Create account: the parent is told 7.
  FrameNotifyParent(Child(ACT_DLG_LOGIN_CHILD_BTN_CREATE), 6, 0, 0);
  ASSERT_FALSE(g_told.empty());
  EXPECT_EQ(g_told.back().code, ACT_DLG_LOGIN_NOTIFY_CREATE_ACCOUNT);
  // Network diagnostics: sounds fade, the utility runs on the data folder's log.
  FrameNotifyParent(Child(ACT_DLG_LOGIN_CHILD_BTN_NETDIAG), 6, 0, 0);
  EXPECT_TRUE(Called("SndStopAll 100"));
  ASSERT_EQ(g_diagPaths.size(), 1u);
  wchar dir[260], path[260];
  InstallGetUserDataPath(dir, 260);
  PathCombine(path, dir, DiagGetLogName(), 260);
  EXPECT_EQ(g_diagPaths[0], std::u16string(path));
  // The territory list sends its entry's item data to the control.
  const FrameId drop = Child(ACT_DLG_LOGIN_CHILD_DRP_TERRITORY);
  // The selection is followed by a notification sent by hand, which is what the dialog acts on.
  CtlDropListSelect(drop, 2);
  FrameNotifyParent(drop, CTL_DROPLIST_NOTIFY_SELECTED, 2, 0);
  // The table is indexed by territory, not by list entry: entry 2 stands for territory 6, so only
  // slot 6 is filled, and the notification is repeated once the table is in place.
  const wchar* suffixes[ACT_LOGIN_SUFFIX_TERRITORIES] = {nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, u"@cn6.example"};
  ActLoginSetDomainSuffixes(suffixes);
  FrameNotifyParent(drop, CTL_DROPLIST_NOTIFY_SELECTED, 2, 0);
  ActCtlLoginCredentials c;
  FrameSendMessage(m_dlg, ACT_DLG_LOGIN_MSG_GET_CREDENTIALS, &c, nullptr);
  EXPECT_EQ(std::u16string(c.account), u"me@example.org");  // an '@' typed: no suffix
  CtlEditSetText(Account(), u"me");
  FrameSendMessage(m_dlg, ACT_DLG_LOGIN_MSG_GET_CREDENTIALS, &c, nullptr);
  EXPECT_EQ(std::u16string(c.account), u"me@cn6.example");
  // The suffixes are set through a free function, not on the dialog, so the one used here is
  // replaced before later tests run.
  const wchar* none[ACT_LOGIN_SUFFIX_TERRITORIES] = {nullptr, u"", nullptr, u"", u"", u"", u""};
  ActLoginSetDomainSuffixes(none);
  // 71 clears both fields.
  FrameSendMessage(m_dlg, ACT_DLG_LOGIN_MSG_CLEAR_ALL, nullptr, nullptr);
  EXPECT_EQ(CtlEditGetTextLength(Account()), 0u);
}
