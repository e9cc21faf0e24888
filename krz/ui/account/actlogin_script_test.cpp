// The login screen end to end: a player types an account name and a password
// into the login frame, presses the login button, and the real connection API
// logs in through the scripted portal provider against the loopback
// authentication server. One interactive event context runs both the frames
// and the connection API: every frame step and every check runs on its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/os/install/install.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "krz/const/constprogram.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctledit.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "krz/friend/friendcli.h"
#include "krz/mission/missioncli.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcportal.h"
#include "krz/net/cli/gcportal_testscript.h"
#include "krz/net/cli/gcresults.h"
#include "krz/net/cli/gctest_util.h"
#include "krz/pref/prapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/dialog/dlgmsg.h"
#include "krz/ui/account/actctlchangeemail.h"
#include "krz/ui/account/actctllogin.h"
#include "krz/ui/account/actdlgchooseacct.h"
#include "krz/ui/account/actdlgeula.h"
#include "krz/ui/account/actdlgportalcode.h"
#include "krz/ui/account/actdlgvalidation.h"
#include "krz/ui/account/actdlglogin.h"
#include "krz/ui/account/actfrlogin.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uiapicalls.h"
#include "krz/ui/uierror.h"
#include "net/msg/msgconn.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

// The message-of-the-day panel's sound plays nothing.
const UiApiCalls& UiApiGetCalls() {
  static const UiApiCalls calls = [] {
    UiApiCalls c{};
    c.sndPlay = [](const wchar*, uint32_t) -> HandleRec* { return nullptr; };
    return c;
  }();
  return calls;
}

// The friend and mission clients (game module clients this executable leaves
// out) count the login's resets.
std::atomic<int> g_friendResets{0};
std::atomic<int> g_chapterResets{0};
void FriendListReset() { ++g_friendResets; }
void MissionCliResetChapterMasks() { ++g_chapterResets; }
void MissionCliGetReconnectTarget(uint8_t target[MISSION_TARGET_BYTES]) {
  memset(target, 0, MISSION_TARGET_BYTES);
}

namespace {

constexpr char16_t kAccount[] = u"me@example.org";
constexpr char16_t kPassword[] = u"pa55word";
constexpr uint32_t kAgreementFile = 0x7E11;

// The agreement file: little-endian UTF-16 in the test's archive.
void WriteAgreement(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kAgreementFile, path);
  unsigned error = 0;
  HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
  ASSERT_NE(file, nullptr);
  FileWrite(file, bytes.data(), unsigned(bytes.size()));
  HandleClose(file);
}

// What the login frame's parent heard: the size the copy is declared with and
// its account name, for each notification 6.
struct Done {
  size_t bytes;
  std::u16string account;
  uint32_t result;
};
std::vector<Done> g_done;

uintptr_t RecordingPregameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->code == ACT_FR_LOGIN_NOTIFY_DONE) {
      const GcResultPortal* copy = *reinterpret_cast<const GcResultPortal* const*>(n->value1);
      g_done.push_back({sizeof(*copy), copy->accountName, copy->result});
    }
  }
  return FrameDefProc(hdr, param, reply);
}

// The product-control fixture run on the connection harness's context: set up,
// stepped and torn down on its thread, with the context's own properties.
class ActLoginScript : public UiCtlFixture {
 protected:
  void SetUp() override {
    g_portalScript = &m_script;
    m_provider = PortalScriptedProvider();
    GcPortalSetProviderForTest(&m_provider);
    FakeAuthUseTestKeys();
    GcAuthCmdResetForTest();
    UseLookupProbe();
    g_done.clear();
    g_friendResets = 0;
    g_chapterResets = 0;
    m_home = TestMakeDir(std::string("loginscript_") +
                         testing::UnitTest::GetInstance()->current_test_info()->name());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      setenv(name, m_home.c_str(), 1);
    OpenArchive();
    m_harness = std::make_unique<ApiHarness>();
    m_adoptPropContext = true;
    OnContext([&] {
      CtlViewFixture::SetUp();
      // Posted results reach the frames as they do in the program.
      EventHandlerRegister(EVENT_POSTED, FrameGetEventHandler(EVENT_POSTED), 0);
      InstallResetForTest();
      const char* texts[INSTALL_TEXT_COUNT] = {};
      const uint8_t gameId[16] = {};
      InstallInit(texts, gameId);
      PrefSetFlag(45, 1);  // remember the account
      PrefSetString(0, u"old@example.org");
      PrefSetString(2, u"Old");
      m_pregame = FrameCreate(0, 0, 1, RecordingPregameProc, 0, u"Pregame");
      FrameSetRect(m_pregame, {0, 0}, {1024, 768});
      m_frame = FrameCreate(m_pregame, 128, 0, ActFrLoginProc, 0, u"Login");
      Update();
    });
  }
  void TearDown() override {
    OnContext([&] {
      EventHandlerUnregister(EVENT_POSTED, FrameGetEventHandler(EVENT_POSTED));
      CtlViewFixture::TearDown();
    });
    m_harness.reset();  // shuts the connection API down with its context
    CloseArchive();
    RestoreLookup();
    MsgResetKeyParams();
    MsgResetFoldConstants();
    m_script.Join();
    GcPortalSetProviderForTest(nullptr);
    g_portalScript = nullptr;
  }

  // Runs fn on the context's thread and waits for it.
  void OnContext(const std::function<void()>& fn) { m_harness->Run(fn); }
  // Steps the context (a layout and content pass each time) until done holds
  // there; false when it did not within 10 s.
  bool StepUntil(const std::function<bool()>& done) {
    return WaitUntil([&] {
      bool held = false;
      OnContext([&] {
        Update();
        held = done();
      });
      return held;
    });
  }

  FrameId FollowUp(int32_t code) const { return FrameGetChild(m_frame, code); }
  FrameId Dialog() const { return FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_LOGIN); }
  FrameId DialogChild(int32_t code) const { return FrameGetChild(Dialog(), code); }
  FrameId Edit(int32_t code) const {
    return FrameGetChild(DialogChild(ACT_DLG_LOGIN_CHILD_LOGIN), code);
  }

  // The authentication fake as the only server, greeted, then logged out as
  // the portal tests do before a portal login.
  void Connect(FakeAuthServer& server) {
    const std::u16string text = server.AddressText();
    OnContext([&] {
      EXPECT_TRUE(GcApiSetAuthServer(text.c_str()));
      EXPECT_TRUE(GcApiInitialize(6112));
    });
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.WaitFor(2));
    server.Send({1, 77, 5, 0, 0});
    ASSERT_TRUE(server.WaitFor(35));
    ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_GREETING));
    OnContext([] { GcApiLogout(); });
  }

  // Types the account name and the password into the login control and
  // clicks the login button.
  void TypeAndLogIn() {
    OnContext([&] {
      FrameSetFocus(Edit(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT));
      Feed(TypingScript(kAccount));
      FrameSetFocus(Edit(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD));
      Feed(TypingScript(kPassword));
      Update();
      wchar typed[ACT_CTL_LOGIN_ACCOUNT_CHARS] = {};
      CtlEditGetText(Edit(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT), typed, ACT_CTL_LOGIN_ACCOUNT_CHARS);
      EXPECT_EQ(std::u16string(typed), kAccount);
      const FrameId button = DialogChild(ACT_DLG_LOGIN_CHILD_BTN_LOGIN);
      ASSERT_TRUE(FrameIsEnabled(button));  // the credentials are complete
      const FrameRect r = FrameLookup(button)->rect.frame;
      ASSERT_GT(r.x1 - r.x0, 4);
      const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
      Feed({MoveRec(x, y), DownRec(0, x, y, 1), UpRec(0, x, y, 0)});
    });
  }

  // The server's side of the login: message 56 arrives with the portal's
  // identity; the fake answers the e-mail status (20 with 0), the
  // authentication data (22), two characters (7), the account (17) and the
  // completion (27) with the code.
  void AnswerLogin(FakeAuthServer& server, uint32_t code, uint32_t emailStatus = 0,
                   uint32_t territory = 5, uint32_t agreement = 1) {
    FakeMsg login;
    ASSERT_TRUE(server.WaitFor(56, 1, &login));
    EXPECT_EQ(0, memcmp(login.record.data() + 8, kPortalScriptUserId, 16));
    EXPECT_EQ(0, memcmp(login.record.data() + 24, kPortalScriptToken, 16));
    const uint32_t id = login.U32(4);
    server.Send({20, id, emailStatus});
    uint8_t blob[5] = {1, 2, 3, 4, 5};
    server.Send({22, id, 5, PtrOf(blob)});
    uint8_t ident[16] = {9, 9, 9};
    server.Send({7, id, PtrOf(ident), 61, PtrOf(u"Hero"), 3, PtrOf(blob)});
    ident[0] = 8;
    server.Send({7, id, PtrOf(ident), 62, PtrOf(u"Alt"), 3, PtrOf(blob)});
    uint8_t blank[200] = {};
    uint8_t block[16] = {0xB1, 0xB2};
    uint8_t features[4] = {7, 0, 2, 0};
    server.Send({17, id, territory, 6, PtrOf(blank), PtrOf(blank), PtrOf(block), PtrOf(ident),
                 0x40, 4, PtrOf(features), agreement, 2});
    server.Send({27, id, 70, 71, code});
  }

  void ExpectNoPasswordIn(TestLogCapture& log) {
    EXPECT_FALSE(log.Contains(kPassword));
    EXPECT_TRUE(m_script.Called("Login"));
  }

  PortalScript m_script;
  PortalProvider m_provider{};
  std::unique_ptr<ApiHarness> m_harness;
  std::string m_home;
  FrameId m_pregame = 0, m_frame = 0;
};

}  // namespace

TEST_F(ActLoginScript, ATypedLoginReachesTheParentAsTheServersResult) {
  TestLogCapture log;
  FakeAuthServer server;
  Connect(server);
  TypeAndLogIn();
  AnswerLogin(server, 0);
  ASSERT_TRUE(StepUntil([] { return !g_done.empty(); }));
  // The e-mail status came as the account kind's notice, with message 20's value.
  const std::vector<HarnessPost> kinds = m_harness->Posts(GC_NOTICE_ACCOUNT_KIND);
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_EQ(kinds[0].U32(0), 0u);
  OnContext([&] {
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].bytes, 344u);
    EXPECT_EQ(g_done[0].account, kAccount);
    EXPECT_EQ(g_done[0].result, 0u);
    EXPECT_EQ(g_friendResets, 1);
    EXPECT_EQ(g_chapterResets, 1);
    // Remembered: the account name and the (empty) second name.
    EXPECT_EQ(std::u16string(PrefGetString(0)), kAccount);
    EXPECT_EQ(std::u16string(PrefGetString(2)), u"");
    EXPECT_FALSE(FrameIsEnabled(m_frame));
    EXPECT_FALSE(DialogChild(ACT_DLG_LOGIN_CHILD_NET_CANCEL));
    EXPECT_FALSE(DialogChild(ACT_DLG_LOGIN_CHILD_ERROR));
  });
  ExpectNoPasswordIn(log);
}

TEST_F(ActLoginScript, AFailedLoginShowsTheErrorAndReenablesTheDialogWhenDismissed) {
  TestLogCapture log;
  FakeAuthServer server;
  Connect(server);
  TypeAndLogIn();
  AnswerLogin(server, 5);
  ASSERT_TRUE(StepUntil([&] { return DialogChild(ACT_DLG_LOGIN_CHILD_ERROR) != 0; }));
  OnContext([&] {
    EXPECT_TRUE(g_done.empty());
    EXPECT_EQ(g_friendResets, 1);
    EXPECT_EQ(g_chapterResets, 0);
    EXPECT_FALSE(DialogChild(ACT_DLG_LOGIN_CHILD_NET_CANCEL));
    EXPECT_FALSE(FrameIsEnabled(Dialog()));
    EXPECT_EQ(std::u16string(PrefGetString(0)), u"old@example.org");
    EXPECT_EQ(std::u16string(PrefGetString(2)), u"Old");
    const FrameId error = DialogChild(ACT_DLG_LOGIN_CHILD_ERROR);
    EXPECT_TRUE(FrameHasClass(error, UiErrorDlgProc));
    FrameNotifyParent(error, UI_ERROR_NOTIFY_CLOSED, 0, 0);
  });
  ASSERT_TRUE(StepUntil([&] { return FrameIsEnabled(Dialog()); }));
  OnContext([&] {
    EXPECT_FALSE(DialogChild(ACT_DLG_LOGIN_CHILD_ERROR));
    wchar text[ACT_CTL_LOGIN_PASSWORD_CHARS] = {};
    CtlEditGetText(Edit(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD), text, ACT_CTL_LOGIN_PASSWORD_CHARS);
    EXPECT_EQ(std::u16string(text), u"");
    EXPECT_EQ(FrameGetFocus(), Edit(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD));
  });
  EXPECT_TRUE(log.Contains(u"OnAccountLogin err=5"));
  ExpectNoPasswordIn(log);
}

// The follow-up requests against the server: the agreement's acceptance
// (message 38), the validation mail sent again (23) and its cancel, and the
// change of e-mail address (5).
TEST_F(ActLoginScript, AcceptingTheAgreementSendsItsVersionAndCompletes) {
  // Territory 0's row with a file of its own: the dialog keeps the version
  // of a text it could load.
  static const ConstEula row{0, 17, {kAgreementFile}};
  ActDlgEulaSetRowsForTest([](unsigned) { return &row; });
  WriteAgreement(u"\xFEFFThe terms.");
  FakeAuthServer server;
  Connect(server);
  TypeAndLogIn();
  // Territory 0 (agreement version 17) with version 16 accepted so far.
  AnswerLogin(server, 0, 0, 0, 16);
  ASSERT_TRUE(StepUntil([&] { return FollowUp(ACT_FR_LOGIN_CHILD_EULA) != 0; }));
  OnContext([&] {
    EXPECT_TRUE(g_done.empty());
    EXPECT_FALSE(FrameIsShown(Dialog()));
    const FrameId accept = FrameGetChild(FollowUp(ACT_FR_LOGIN_CHILD_EULA), ACT_DLG_EULA_CHILD_ACCEPT);
    ASSERT_TRUE(FrameIsEnabled(accept));
    FrameNotifyParent(accept, CTL_BTN_NOTIFY_CLICKED, 0, 0);
  });
  FakeMsg answer;
  ASSERT_TRUE(server.WaitFor(38, 1, &answer));
  // The version, as an 8-bit value in the message's second word.
  EXPECT_EQ(answer.U32(4), 17u);
  ASSERT_TRUE(StepUntil([] { return !g_done.empty(); }));
  OnContext([&] { EXPECT_FALSE(FollowUp(ACT_FR_LOGIN_CHILD_EULA)); });
  ActDlgEulaSetRowsForTest(nullptr);
}

TEST_F(ActLoginScript, TheValidationMailIsSentAgainOrCancelled) {
  FakeAuthServer server;
  Connect(server);
  TypeAndLogIn();
  AnswerLogin(server, 0, 2);
  ASSERT_TRUE(StepUntil([&] { return FollowUp(ACT_FR_LOGIN_CHILD_VALIDATION) != 0; }));
  auto resend = [&] {
    OnContext([&] {
      const FrameId dialog = FollowUp(ACT_FR_LOGIN_CHILD_VALIDATION);
      FrameNotifyParent(FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_RESEND),
                        CTL_TEXTML_NOTIFY_CLICKED, 0, 0);
    });
  };
  // Cancelled: the re-send's own kind ends and the dialog comes back.
  resend();
  FakeMsg sent;
  ASSERT_TRUE(server.WaitFor(23, 1, &sent));
  OnContext([&] {
    const FrameId dialog = FollowUp(ACT_FR_LOGIN_CHILD_VALIDATION);
    EXPECT_FALSE(FrameIsEnabled(dialog));
    FrameNotifyParent(FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_NET_CANCEL),
                      DLG_MSG_NOTIFY_BTN2, 0, 0);
  });
  ASSERT_TRUE(StepUntil([&] {
    const FrameId dialog = FollowUp(ACT_FR_LOGIN_CHILD_VALIDATION);
    return dialog && FrameIsEnabled(dialog) &&
           !FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_NET_CANCEL);
  }));
  OnContext([&] { EXPECT_FALSE(FrameGetChild(FollowUp(ACT_FR_LOGIN_CHILD_VALIDATION),
                                             ACT_DLG_VALIDATION_CHILD_ERROR)); });
  // The re-send's own kind was cancelled: its result came back as code 1.
  const std::vector<HarnessPost> results = m_harness->Posts(GC_RESULT_CODE_VALIDATION);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].U32(0), uint32_t(GC_RESULT_CANCELLED));
  // Sent: the server's success gives the information dialog with the login
  // dialog back.
  resend();
  ASSERT_TRUE(server.WaitFor(23, 2, &sent));
  server.Send({3, sent.U32(4), 0});
  ASSERT_TRUE(StepUntil([&] { return FollowUp(ACT_FR_LOGIN_CHILD_INFO) != 0; }));
  OnContext([&] {
    EXPECT_FALSE(FollowUp(ACT_FR_LOGIN_CHILD_VALIDATION));
    EXPECT_TRUE(FrameIsShown(Dialog()));
    EXPECT_TRUE(g_done.empty());
  });
}

TEST_F(ActLoginScript, AChangedAddressIsSentAndReported) {
  TestLogCapture log;
  FakeAuthServer server;
  Connect(server);
  TypeAndLogIn();
  AnswerLogin(server, 0, 3);
  ASSERT_TRUE(StepUntil([&] { return FollowUp(ACT_FR_LOGIN_CHILD_VALIDATION) != 0; }));
  OnContext([&] {
    FrameNotifyParent(FrameGetChild(FollowUp(ACT_FR_LOGIN_CHILD_VALIDATION),
                                    ACT_DLG_VALIDATION_CHILD_CHANGE),
                      CTL_TEXTML_NOTIFY_CLICKED, 0, 0);
  });
  ASSERT_TRUE(StepUntil([&] { return FollowUp(ACT_FR_LOGIN_CHILD_CHANGE_EMAIL) != 0; }));
  OnContext([&] {
    const FrameId dialog = FollowUp(ACT_FR_LOGIN_CHILD_CHANGE_EMAIL);
    CtlEditSetText(FrameGetChild(dialog, ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL1), u"new@example.org");
    CtlEditSetText(FrameGetChild(dialog, ACT_CTL_CHANGE_EMAIL_CHILD_EMAIL2), u"new@example.org");
    CtlEditSetText(FrameGetChild(dialog, ACT_CTL_CHANGE_EMAIL_CHILD_PASS), kPassword);
    FrameNotifyParent(FrameGetChild(dialog, ACT_CTL_CHANGE_EMAIL_CHILD_PASS),
                      CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    const FrameId submit = FrameGetChild(dialog, ACT_CTL_CHANGE_EMAIL_CHILD_SUBMIT);
    ASSERT_TRUE(FrameIsEnabled(submit));
    FrameSendMessage(submit, CTL_BTN_MSG_CLICK, nullptr, nullptr);
  });
  FakeMsg sent;
  ASSERT_TRUE(server.WaitFor(5, 1, &sent));
  // The request carries the new address (and digests, never the password).
  ASSERT_GE(sent.record.size(), 52u + 2 * 15);
  EXPECT_EQ(0, memcmp(sent.record.data() + 52, u"new@example.org", 2 * 15));
  server.Send({3, sent.U32(4), 0});
  ASSERT_TRUE(StepUntil([&] { return FollowUp(ACT_FR_LOGIN_CHILD_CHANGED_INFO) != 0; }));
  OnContext([&] {
    EXPECT_FALSE(FollowUp(ACT_FR_LOGIN_CHILD_CHANGE_EMAIL));
    EXPECT_TRUE(FrameIsShown(Dialog()));
    EXPECT_TRUE(g_done.empty());
  });
  ExpectNoPasswordIn(log);
}

// The portal's second factor and the game-account choice through the scripted
// provider: the prompt opens the portal-code dialog; the code goes out with
// the remember flag; the provider's second prompt replaces the open dialog;
// the completed login closes it. A chosen game account reaches the provider's
// token request by name.
TEST_F(ActLoginScript, ThePortalCodeAndTheGameAccountChoiceReachTheProvider) {
  TestLogCapture log;
  FakeAuthServer server;
  Connect(server);
  TypeAndLogIn();
  ASSERT_TRUE(server.WaitFor(56));
  PortalNotification prompt{};
  prompt.value = 4;
  m_script.Notify(PORTAL_NOTIFY_SECONDARY_AUTH, prompt);
  ASSERT_TRUE(StepUntil([&] { return FollowUp(ACT_FR_LOGIN_CHILD_PORTAL_CODE) != 0; }));
  FrameId first = 0;
  OnContext([&] {
    first = FollowUp(ACT_FR_LOGIN_CHILD_PORTAL_CODE);
    EXPECT_FALSE(FrameIsShown(Dialog()));
    CtlEditSetText(FrameGetChild(first, ACT_DLG_PORTAL_CODE_CHILD_EDIT), u"135790");
    FrameSendMessage(FrameGetChild(first, ACT_DLG_PORTAL_CODE_CHILD_REMEMBER), CTL_BTN_MSG_CLICK,
                     nullptr, nullptr);  // unticked
    FrameNotifyParent(FrameGetChild(first, ACT_DLG_PORTAL_CODE_CHILD_SEND), CTL_BTN_NOTIFY_CLICKED,
                      0, 0);
  });
  // The provider prompts again (a wrong code): a new dialog in its place.
  ASSERT_TRUE(StepUntil([&] {
    const FrameId open = FollowUp(ACT_FR_LOGIN_CHILD_PORTAL_CODE);
    return open && open != first;
  }));
  EXPECT_EQ(m_script.lastSecondaryFlag, 0u);
  EXPECT_EQ(m_script.lastSecondaryCode, u"135790");
  OnContext([&] { EXPECT_FALSE(FrameIsValid(first)); });
  // The login completes: the prompt closes and the parent takes over.
  AnswerLogin(server, 0);
  ASSERT_TRUE(StepUntil([] { return !g_done.empty(); }));
  OnContext([&] { EXPECT_FALSE(FollowUp(ACT_FR_LOGIN_CHILD_PORTAL_CODE)); });
  // The account choice's dialog, played by a plain frame with its child code.
  m_script.answerToken = false;
  OnContext([&] {
    const FrameId choice = FrameCreate(m_frame, 0, ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT, FrameDefProc,
                                       0, u"ChooseAccountStandIn");
    std::u16string name = u"SecondAccount";
    FrameNotifyParent(choice, ACT_DLG_CHOOSE_ACCT_NOTIFY_CHOSEN, uintptr_t(name.c_str()), 0);
    name.assign(name.size(), u'x');  // the dialog's text is gone after the notification
    EXPECT_FALSE(FollowUp(ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT));
  });
  EXPECT_TRUE(m_script.Called("RequestGameToken"));
  EXPECT_EQ(m_script.lastGameAccount, u"SecondAccount");
  EXPECT_FALSE(log.Contains(u"135790"));
  ExpectNoPasswordIn(log);
}
