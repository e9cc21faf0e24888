// The account creation wizard end to end: its pages walked back and forth,
// and the creation request over the real connection API against the loopback
// authentication server, with each answer the server can give. One
// interactive event context runs the frames and the connection API: every
// frame step and every check runs on its thread.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/text/text.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcresults.h"
#include "krz/net/cli/gctest_util.h"
#include "krz/ui/account/actcreate.h"
#include "krz/ui/account/actcremail.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uierror.h"
#include "net/gamelib/gmcrypt.h"
#include "net/msg/msgconn.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Plays the user and the authentication server against one wizard frame and checks what each side
// sees. The fixture creates the wizard under a recording parent on the harness context; OnContext
// carries frame work to that thread and StepUntil keeps the frames moving while a test waits. A
// test of the request calls Connect, then CreateWith, sends the server's answer built from the
// returned message, and steps until the wizard shows its reaction. What the wizard reports to its
// parent collects in g_heard, which SetUp clears for each test.
constexpr char16_t kAddress[] = u"new@example.org";
constexpr char16_t kPassword[] = u"secret-password";

// The wizard's notifications to its parent, "<code> <value>".
std::vector<std::string> g_heard;

// Records only extended notifications from child 1, the code the wizard is created with, and
// passes every message on to the default procedure. A notification of code 6 with value 0 is kept
// as "6 0".
uintptr_t RecordingGameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->childCode == 1 && n->code >= FRAME_NOTIFY_EX)
      g_heard.push_back(std::to_string(n->code) + " " + std::to_string(n->value1));
  }
  return FrameDefProc(hdr, param, reply);
}

// Owns the harness and the two frames. The helpers that touch frames do not switch threads
// themselves, so tests call them inside OnContext or a StepUntil condition.
class ActCreateScript : public UiCtlFixture {
 protected:
  void SetUp() override {
    FakeAuthUseTestKeys();
    GcAuthCmdResetForTest();
    UseLookupProbe();
    g_heard.clear();
    OpenArchive();
    // The harness must exist before the first OnContext, which runs through it.
    m_harness = std::make_unique<ApiHarness>();
    m_adoptPropContext = true;
    OnContext([&] {
      // The view fixture's set-up is called here, on the context thread, because the frames are
      // created and stepped there.
      CtlViewFixture::SetUp();
      // Connects posted events of this context to the frame code, so that results posted by the
      // connection API reach the wizard. TearDown removes the same handler.
      EventHandlerRegister(EVENT_POSTED, FrameGetEventHandler(EVENT_POSTED), 0);
      m_game = FrameCreate(0, 0, 1, RecordingGameProc, 0, u"Game");
      FrameSetRect(m_game, {0, 0}, {1024, 768});
      const int32_t territory = -1;
      m_wizard = FrameCreate(m_game, 0, 1, ActCreateProc, uintptr_t(&territory), nullptr);
      Update();
    });
  }
  void TearDown() override {
    OnContext([&] {
      // Frames go first, while the handler and the view fixture still exist; a test may already
      // have seen the wizard destroy itself.
      if (FrameIsValid(m_game)) FrameDestroy(m_game);
      EventHandlerUnregister(EVENT_POSTED, FrameGetEventHandler(EVENT_POSTED));
      CtlViewFixture::TearDown();
    });
    // Comes after the last OnContext, since there is no context to run on once the harness is
    // gone.
    m_harness.reset();
    CloseArchive();
    RestoreLookup();
    MsgResetKeyParams();
    MsgResetFoldConstants();
  }

  // Callers capture locals by reference and read them on the next line, so this relies on Run
  // returning only when fn has finished.
  void OnContext(const std::function<void()>& fn) { m_harness->Run(fn); }
  // Each poll advances the frames by one step of 0.05 and tests the condition in the same visit to
  // the context, so done may look at frames directly. Returns false when WaitUntil gives up.
  bool StepUntil(const std::function<bool()>& done) {
    return WaitUntil([&] {
      bool held = false;
      OnContext([&] {
        Step(0.05f);
        held = done();
      });
      return held;
    });
  }

  // Takes the connection to the point where a request can be sent. The server address is set
  // before the API starts, and each later step waits for the one before: the answer goes out only
  // after message 2 has come, and the greeting is awaited after message 35.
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
  }

  FrameId Child(int32_t code) const { return FrameGetChild(m_wizard, code); }
  FrameId EmailChild(int32_t code) const {
    return FrameGetChild(Child(ACT_CREATE_CHILD_EMAIL), code);
  }
  // False for a missing child as well as for a hidden one, so a test that needs to know a page was
  // not made checks Child too.
  bool Shown(int32_t code) const { return Child(code) && FrameIsShown(Child(code)); }
  bool Enabled(int32_t code) const { return Child(code) && FrameIsEnabled(Child(code)); }
  // Returns the coded text, not the decoded one, so it is compared with a TextEncode result. An
  // empty array gives an empty string without touching its data.
  std::u16string Title() const {
    TArray<wchar> coded;
    CtlTextGetCodedText(Child(ACT_CREATE_CHILD_TITLE), &coded);
    return coded.Count() ? std::u16string(coded.Data()) : u"";
  }
  void Click(int32_t code) {
    CtlBtnClick(Child(code));
    Update();
  }
  void ChooseCreate() {
    CtlBtnClick(FrameGetChild(Child(ACT_CREATE_CHILD_INTRO), ACT_CREATE_INTRO_CHILD_BTN_CREATE));
    Update();
  }
  // Setting the text is followed by the change notification, since that is what makes the page
  // evaluate its rules and the wizard update its create button.
  void Type(int32_t code, const std::u16string& text) {
    const FrameId edit = EmailChild(code);
    CtlEditSetText(edit, text.c_str());
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    Update();
  }
  void FillEmail(const std::u16string& password = kPassword) {
    Type(ACT_CR_EMAIL_CHILD_EMAIL, kAddress);
    Type(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, kAddress);
    Type(ACT_CR_EMAIL_CHILD_PASSWORD, password);
    Type(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, password);
  }
  std::u16string EditText(int32_t code) const {
    // Zeroed, so the result is an empty string if nothing is written into it.
    wchar text[128] = {};
    CtlEditGetText(EmailChild(code), text, 128);
    return text;
  }
  // To the e-mail page, filled, then create; returns the message sent.
  FakeMsg CreateWith(FakeAuthServer& server) {
    OnContext([&] {
      ChooseCreate();
      Click(ACT_CREATE_CHILD_BTN_NEXT);
      FillEmail();
      EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_BTN_CREATE));
      Click(ACT_CREATE_CHILD_BTN_CREATE);
      // The request is under way as soon as the click has been handled: the cancel dialog is up
      // and the controls behind it are disabled before the server has answered.
      EXPECT_TRUE(Child(ACT_CREATE_CHILD_NET_CANCEL));
      for (int32_t code : {ACT_CREATE_CHILD_EMAIL, ACT_CREATE_CHILD_BTN_PREV,
                           ACT_CREATE_CHILD_BTN_CREATE, ACT_CREATE_CHILD_TITLE})
        EXPECT_FALSE(FrameIsEnabled(Child(code))) << code;
    });
    FakeMsg sent;
    // Waits outside OnContext, because the connection API needs the context thread to get the
    // message out.
    EXPECT_TRUE(server.WaitFor(GC_AUTH_MSG_CREATE_ACCOUNT, 1, &sent));
    return sent;
  }
  // Shared by the cancelled and the failed request: the dialog is gone, the controls work again,
  // and the typed address and password are still there.
  void ExpectPagesEnabledAgain() {
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_NET_CANCEL));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_EMAIL));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_BTN_PREV));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_BTN_CREATE));
    EXPECT_EQ(EditText(ACT_CR_EMAIL_CHILD_EMAIL), kAddress);
    EXPECT_EQ(EditText(ACT_CR_EMAIL_CHILD_PASSWORD), kPassword);
  }

  std::unique_ptr<ApiHarness> m_harness;
  FrameId m_game = 0, m_wizard = 0;
};

}  // namespace

// Needs no server: a request that was wrongly started would show as the network-cancel dialog,
// whose absence is checked.
TEST_F(ActCreateScript, NextWaitsForTheCreateChoiceAndBackKeepsThePage) {
  OnContext([&] {
    // State 1: the introduction, cancel and a disabled next; no e-mail page yet.
    EXPECT_EQ(Title(), std::u16string(TextEncode(ACT_CREATE_TITLE_INTRO)));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_INTRO));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_BTN_CANCEL));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_BOTTOM_BAR));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_BTN_NEXT));
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_BTN_NEXT));
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_EMAIL));
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_BTN_CREATE));
    // Next does nothing while disabled; the choice enables it.
    FrameNotifyParent(Child(ACT_CREATE_CHILD_BTN_NEXT), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_INTRO));
    ChooseCreate();
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_BTN_NEXT));
    Click(ACT_CREATE_CHILD_BTN_NEXT);
    // State 2: the e-mail page focused, back, and create disabled.
    EXPECT_EQ(Title(), std::u16string(TextEncode(ACT_CREATE_TITLE_EMAIL)));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_EMAIL));
    EXPECT_TRUE(FrameIsAncestor(Child(ACT_CREATE_CHILD_EMAIL), FrameGetFocus()) ||
                FrameGetFocus() == Child(ACT_CREATE_CHILD_EMAIL));
    EXPECT_FALSE(Shown(ACT_CREATE_CHILD_INTRO));
    EXPECT_FALSE(Shown(ACT_CREATE_CHILD_BTN_CANCEL));
    EXPECT_FALSE(Shown(ACT_CREATE_CHILD_BTN_NEXT));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_BTN_PREV));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_BTN_CREATE));
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_BTN_CREATE));
    // A create that reaches the wizard without valid input sends nothing.
    FrameNotifyParent(Child(ACT_CREATE_CHILD_BTN_CREATE), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_NET_CANCEL));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_EMAIL));
    // The create button follows the page's validity on every change.
    FillEmail();
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_BTN_CREATE));
    // Only the last rule fails here, which is enough to disable the button; typing the right
    // password again brings it back.
    Type(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"other-password");
    EXPECT_FALSE(Enabled(ACT_CREATE_CHILD_BTN_CREATE));
    Type(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, kPassword);
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_BTN_CREATE));
    // Back and forward again: the same page with its contents.
    const FrameId page = Child(ACT_CREATE_CHILD_EMAIL);
    Click(ACT_CREATE_CHILD_BTN_PREV);
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_INTRO));
    EXPECT_FALSE(Shown(ACT_CREATE_CHILD_EMAIL));
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_BTN_NEXT));
    Click(ACT_CREATE_CHILD_BTN_NEXT);
    EXPECT_EQ(Child(ACT_CREATE_CHILD_EMAIL), page);
    EXPECT_EQ(EditText(ACT_CR_EMAIL_CHILD_EMAIL), kAddress);
    EXPECT_EQ(EditText(ACT_CR_EMAIL_CHILD_PASSWORD), kPassword);
    EXPECT_TRUE(Enabled(ACT_CREATE_CHILD_BTN_CREATE));
    // Moving between pages is the wizard's own affair and is not reported to the parent.
    EXPECT_TRUE(g_heard.empty());
  });
}

TEST_F(ActCreateScript, CancelEndsTheWizardWithAFade) {
  FakeAuthServer server;
  Connect(server);
  OnContext([&] {
    Click(ACT_CREATE_CHILD_BTN_CANCEL);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"6 0"}));
    // A second cancel during the fade does nothing more.
    FrameNotifyParent(Child(ACT_CREATE_CHILD_BTN_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_EQ(g_heard.size(), 1u);
    // The parent hears of the end at once, but the frame lives on, disabled, until the fade is
    // over; stepping the frames below carries it there.
    EXPECT_TRUE(FrameIsValid(m_wizard));
    EXPECT_FALSE(FrameIsEnabled(m_wizard));
  });
  EXPECT_TRUE(StepUntil([&] { return !FrameIsValid(m_wizard); }));
  // The authentication connection was dropped.
  EXPECT_TRUE(m_harness->WaitPosts(GC_NOTICE_LOGIN_STATE));
}

TEST_F(ActCreateScript, CreatedShowsTheMessageWhoseDismissalEndsTheWizard) {
  TestLogCapture log;
  FakeAuthServer server;
  Connect(server);
  const FakeMsg sent = CreateWith(server);
  // Message 4: {id, 0, the digest of (address, password), address, "", ""}.
  uint8_t digest[GM_DIGEST_BYTES];
  GmCredentialDigest(kAddress, kPassword, digest);
  // The request number is at byte 4, this zero at 8, the digest at 12 and the address at 32.
  EXPECT_EQ(sent.U32(8), 0u);
  EXPECT_EQ(0, memcmp(sent.record.data() + 12, digest, GM_DIGEST_BYTES));
  std::u16string address;
  // Reads one 16-bit character at a time up to the terminator, or to the end of the record if
  // there is none. The 15 characters of the address fill bytes 32 to 61 and the zero stands at 62.
  for (size_t i = 32; i + 1 < sent.record.size(); i += 2) {
    char16_t c;
    memcpy(&c, sent.record.data() + i, 2);
    if (!c) break;
    address += c;
  }
  EXPECT_EQ(address, kAddress);
  // The answer repeats the request number taken from byte 4 of the message; the last word 0
  // reports success, where the error test sends 5.
  server.Send({3, sent.U32(4), 0});
  ASSERT_TRUE(StepUntil([&] { return Child(ACT_CREATE_CHILD_DONE) != 0; }));
  OnContext([&] {
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_NET_CANCEL));
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_ERROR));
    // Success alone does not end the wizard: the parent hears nothing until the message is
    // dismissed.
    EXPECT_TRUE(g_heard.empty());
    // The player dismisses the message with its button.
    const FrameId dialog = FrameGetRelative(Child(ACT_CREATE_CHILD_DONE), FRAME_REL_FIRST_CHILD, 0);
    ASSERT_TRUE(dialog);
    // The button belongs to the dialog inside the DONE child, so it is looked up one level further
    // down.
    const FrameId ok = FrameGetChild(dialog, DLG_MSG_CHILD_BTN_5);
    ASSERT_TRUE(ok);
    CtlBtnClick(ok);
    Update();
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_DONE));
    EXPECT_EQ(g_heard, (std::vector<std::string>{"6 0"}));
  });
  EXPECT_TRUE(StepUntil([&] { return !FrameIsValid(m_wizard); }));
  EXPECT_TRUE(m_harness->WaitPosts(GC_NOTICE_LOGIN_STATE));
  // The log is captured from before the connection, so this covers the whole run of the request.
  for (const std::u16string& m : log.Messages())
    EXPECT_EQ(m.find(kPassword), std::u16string::npos) << std::string(m.begin(), m.end());
}

TEST_F(ActCreateScript, ACancelledRequestReenablesThePagesWithoutADialog) {
  FakeAuthServer server;
  Connect(server);
  CreateWith(server);
  // The network-cancel dialog's cancel ends request kind 0, which completes
  // with code 1.
  OnContext([&] {
    FrameNotifyParent(Child(ACT_CREATE_CHILD_NET_CANCEL), DLG_MSG_NOTIFY_BTN2, 0, 0);
  });
  // The server never answers in this test; the dialog goes away because the cancelled request
  // completes by itself.
  ASSERT_TRUE(StepUntil([&] { return !Child(ACT_CREATE_CHILD_NET_CANCEL); }));
  OnContext([&] {
    ExpectPagesEnabledAgain();
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_ERROR));
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_DONE));
    EXPECT_TRUE(g_heard.empty());
  });
  const std::vector<HarnessPost> posts = m_harness->Posts(GC_RESULT_CODE_CREATE_ACCOUNT);
  // Exactly one result may be posted for the request, carrying the cancelled code.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].U32(0), uint32_t(GC_RESULT_CANCELLED));
}

TEST_F(ActCreateScript, AServerErrorShowsTheErrorBoxAndKeepsTheValues) {
  FakeAuthServer server;
  Connect(server);
  const FakeMsg sent = CreateWith(server);
  // A nonzero last word takes the error path.
  server.Send({3, sent.U32(4), 5});
  ASSERT_TRUE(StepUntil([&] { return Child(ACT_CREATE_CHILD_ERROR) != 0; }));
  OnContext([&] {
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_NET_CANCEL));
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_DONE));
    EXPECT_EQ(EditText(ACT_CR_EMAIL_CHILD_EMAIL), kAddress);
    // Dismissing the box enables the pages again.
    FrameNotifyParent(Child(ACT_CREATE_CHILD_ERROR), UI_ERROR_NOTIFY_CLOSED, 0, 0);
    Update();
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_ERROR));
    ExpectPagesEnabledAgain();
    EXPECT_TRUE(g_heard.empty());
  });
}

// Posts a result with code 0 while the wizard is still on its introduction. The second visit steps
// the frames so the post can be handled, and the wizard must neither show the done message nor
// leave the page.
TEST_F(ActCreateScript, AResultWithNoRequestWaitingIsIgnored) {
  OnContext([&] {
    const GcResultCode rec{0};
    GcApiPost(GC_RESULT_CODE_CREATE_ACCOUNT, &rec, sizeof(rec));
  });
  OnContext([&] {
    Step(0.05f);
    EXPECT_FALSE(Child(ACT_CREATE_CHILD_DONE));
    EXPECT_TRUE(Shown(ACT_CREATE_CHILD_INTRO));
  });
}
