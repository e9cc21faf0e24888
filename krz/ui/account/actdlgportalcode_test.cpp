// The portal second-factor dialog over a recording connection API: its
// children, the send with the remember flag, the cancel, and the posted login
// results that end it.
#include "krz/ui/account/actdlgportalcode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/account/actdlgauth_testfakes.h"
#include "krz/ui/account/actlogin_testfakes.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "testing/logcapture.h"

namespace {

// Runs the second-factor dialog as child 16 of a recording parent. Make builds it for a prompt
// kind, Click and PostLoginResult act as the user and the connection, and the effects are read
// from the child frames, from g_login and g_auth for calls and the code sent, and from g_told for
// the parent's notifications. The fixture clears these records before each test, and tests that
// loop clear the ones they count again.
constexpr int32_t kDlgCode = 16;
std::vector<uint32_t> g_told;

uintptr_t RecordingParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    // Only the code is kept, because this dialog sends no value with it. Codes below 6 belong to
    // the frame system and would spoil the exact comparisons of g_told.
    if (n->childCode == kDlgCode && n->code >= 6) g_told.push_back(n->code);
  }
  return FrameDefProc(hdr, param, reply);
}

// By default the full record size is stated; a smaller number makes the record look cut short
// while its contents stay valid.
void PostLoginResult(uint32_t code, uint32_t bytes = sizeof(GcResultPortal)) {
  GcResultPortal r{};
  r.result = code;
  FrameMsgPostedData posted{{GC_RESULT_CODE_PORTAL, 0, bytes}, &r};
  CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
}

// Asks the control for its text in encoded form. An empty array has no terminated string to read,
// so it is turned into an empty one.
std::u16string CodedText(FrameId textMl) {
  TArray<wchar> text;
  FrameSendMessage(textMl, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
  return text.Count() ? std::u16string(text.Data()) : std::u16string();
}

class ActDlgPortalCodeTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LoginFakesReset();
    AuthFakesReset();
    g_told.clear();
    m_parent = FrameCreate(0, 0, 1, RecordingParentProc, 0, u"LoginFrame");
    FrameSetRect(m_parent, {0, 0}, {1024, 768});
  }
  // The prompt kind travels in the create parameter as a number, so no storage has to outlive the
  // call.
  FrameId Make(uint32_t promptKind) {
    if (m_dlg) FrameDestroy(m_dlg);
    m_dlg = FrameCreate(m_parent, 0, kDlgCode, ActDlgPortalCodeProc, promptKind, nullptr);
    Update();
    return m_dlg;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_dlg, code); }
  // Sends the click notification straight from the child; no mouse input or layout position is
  // involved.
  void Click(int32_t code) { FrameNotifyParent(Child(code), CTL_BTN_NOTIFY_CLICKED, 0, 0); }

  FrameId m_parent = 0, m_dlg = 0;
};

TEST_F(ActDlgPortalCodeTest, ChildrenByPromptKind) {
  // Kind 4 is the special case; 0 and 3 both have to fall back to the general prompt.
  for (const uint32_t kind : {4u, 0u, 3u}) {
    SCOPED_TRACE(kind);
    Make(kind);
    for (int32_t code = 0; code <= 6; ++code) EXPECT_TRUE(Child(code)) << code;
    EXPECT_EQ(CodedText(Child(ACT_DLG_PORTAL_CODE_CHILD_PROMPT)),
              std::u16string(TextEncode(kind == 4 ? 99707 : 88922)));
    EXPECT_TRUE(CtlBtnGetChecked(Child(ACT_DLG_PORTAL_CODE_CHILD_REMEMBER)));
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_DLG_PORTAL_CODE_CHILD_SEND)));
    EXPECT_TRUE(FrameIsEnabled(Child(ACT_DLG_PORTAL_CODE_CHILD_CANCEL)));
  }
  // The edit takes at most 8 characters.
  CtlEditSetText(Child(ACT_DLG_PORTAL_CODE_CHILD_EDIT), u"1234567890");
  EXPECT_LE(CtlEditGetTextLength(Child(ACT_DLG_PORTAL_CODE_CHILD_EDIT)), 8u);
  // Measured 400 x 200.
  const Vec2 size = FrameCalcSize(m_dlg, {1024, 768});
  EXPECT_EQ(size.x, 400);
  EXPECT_EQ(size.y, 200);
}

TEST_F(ActDlgPortalCodeTest, SendPassesTheRememberFlagAndTheCode) {
  for (const bool remember : {true, false}) {
    SCOPED_TRACE(remember);
    TestLogCapture log;
    // Each pass has its own dialog and an empty call list, so exactly one call is expected and the
    // send button starts enabled again.
    LoginFakesReset();
    Make(0);
    CtlEditSetText(Child(ACT_DLG_PORTAL_CODE_CHILD_EDIT), u"271828");
    CtlBtnSetChecked(Child(ACT_DLG_PORTAL_CODE_CHILD_REMEMBER), remember);
    Click(ACT_DLG_PORTAL_CODE_CHILD_SEND);
    ASSERT_EQ(g_login.calls.size(), 1u);
    EXPECT_EQ(g_login.calls[0], remember ? "GcApiPortalSecondaryAuth 1" : "GcApiPortalSecondaryAuth 0");
    EXPECT_EQ(g_auth.secondFactorCode, u"271828");
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_PORTAL_CODE_CHILD_SEND)));
    // Sending alone must not end the dialog; the parent hears of it only when a login result is
    // posted.
    EXPECT_TRUE(g_told.empty());
    EXPECT_FALSE(log.Contains(u"271828"));
  }
}

TEST_F(ActDlgPortalCodeTest, CancelDisablesItselfAndTellsTheOwner) {
  Make(0);
  Click(ACT_DLG_PORTAL_CODE_CHILD_CANCEL);
  EXPECT_FALSE(FrameIsEnabled(Child(ACT_DLG_PORTAL_CODE_CHILD_CANCEL)));
  EXPECT_EQ(g_told, std::vector<uint32_t>{ACT_DLG_PORTAL_CODE_NOTIFY_DONE});
  // The dialog makes no connection call on cancel; dropping the pending requests is left to its
  // owner.
  EXPECT_TRUE(g_login.calls.empty());
}

TEST_F(ActDlgPortalCodeTest, PostedLoginResults) {
  struct Row {
    uint32_t code;
    bool cancelDisabled;
  } rows[] = {{42, false}, {49, false}, {241, false}, {244, false}, {0, true}, {7, true}, {205, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    g_told.clear();
    Make(0);
    PostLoginResult(r.code);
    EXPECT_EQ(g_told, std::vector<uint32_t>{ACT_DLG_PORTAL_CODE_NOTIFY_DONE});
    EXPECT_EQ(FrameIsEnabled(Child(ACT_DLG_PORTAL_CODE_CHILD_CANCEL)), !r.cancelDisabled);
  }
  // A record too short to hold a code is ignored with a log line.
  g_told.clear();
  Make(0);
  TestLogCapture log;
  // Two bytes cannot hold the 4-byte code, so the 7 that is really there must not be acted on.
  PostLoginResult(7, 2);
  EXPECT_TRUE(g_told.empty());
  EXPECT_TRUE(log.Contains(u"too short"));
}

}  // namespace
