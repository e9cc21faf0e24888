// The e-mail validation error dialog: the account name, the links and the
// button, and the re-send under the network-cancel dialog with its results.
#include "krz/ui/account/actdlgvalidation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/account/actdlglogin.h"
#include "krz/ui/account/actlogin_testfakes.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uierror.h"

namespace {

// The fixture gives each test a fresh parent frame and reset login fakes. Dialog() creates the
// dialog under child code 14, Notify() plays a control's notification to it, and Posted() plays
// the network's answer. The tests then compare what the parent heard and which API calls the fakes
// recorded.
class ActDlgValidation : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LoginFakesReset();
    // The zero fill is what ends the name: the copy below brings its 17 characters without a
    // terminator.
    std::memset(&m_result, 0, sizeof(m_result));
    const std::u16string name = u"alice@example.org";
    std::memcpy(m_result.accountName, name.data(), name.size() * sizeof(char16_t));
    m_parent = Parent("login", 0, 0, 1024, 768);
  }

  // The create parameter is a local, which is enough because the dialog reads it during the create
  // only. The result it points to is a member and outlives the call.
  FrameId Dialog(uint32_t status = 2) {
    const ActDlgLoginDone done{&m_result, status};
    const FrameId dialog = FrameCreate(m_parent, 0, 14, ActDlgValidationErrorProc,
                                       uintptr_t(&done), u"ValidationError");
    FrameSetRect(dialog, {200, 200}, {500, 300});
    Update();
    // Drops whatever the create and the first update told the parent, so that a test sees only
    // what its own steps cause.
    TakeNotifications(6);
    return dialog;
  }
  static void Notify(FrameId dialog, int32_t child, uint32_t code) {
    FrameNotifyParent(FrameGetChild(dialog, child), code, 0, 0);
  }
  // The size is passed apart from the data, so that a test can announce a record shorter than the
  // dialog expects.
  static void Posted(uint32_t code, const void* data, uint32_t bytes) {
    FrameMsgPostedData posted{{code, 0, bytes}, data};
    CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
  }
  // The code's address is that of the parameter, so it is good only while the broadcast runs.
  static void PostCode(uint32_t code) { Posted(GC_RESULT_CODE_VALIDATION, &code, 4); }
  // An empty array reads as an empty string, without touching its data pointer.
  static std::u16string Coded(FrameId text) {
    TArray<wchar> coded;
    FrameSendMessage(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
    return std::u16string(coded.Count() ? coded.Data() : u"");
  }

  GcResultPortal m_result;
  FrameId m_parent = 0;
};

TEST_F(ActDlgValidation, NamesTheAccountCutAtItsField) {
  const FrameId dialog = Dialog();
  EXPECT_EQ(Coded(FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_ACCOUNT)),
            std::u16string(TextEncodeParams(ACT_DLG_VALIDATION_TEXT_ACCOUNT, TEXT_PARAM_LITERAL_1,
                                            u"alice@example.org", 0)));
  // Both dialogs use child code 14 of the same parent, so the first must go before the second is
  // created.
  FrameDestroy(dialog);
  // A name that fills the field has no terminator: 64 characters are shown.
  for (char16_t& c : m_result.accountName) c = u'x';
  const FrameId full = Dialog(3);
  EXPECT_EQ(Coded(FrameGetChild(full, ACT_DLG_VALIDATION_CHILD_ACCOUNT)),
            std::u16string(TextEncodeParams(ACT_DLG_VALIDATION_TEXT_ACCOUNT, TEXT_PARAM_LITERAL_1,
                                            std::u16string(64, u'x').c_str(), 0)));
}

// A heard entry reads code, child, value: "6 14 0" is notification 6 from child 14 with value 0.
// The last two cases send codes that are no click and must stay unheard.
TEST_F(ActDlgValidation, TheLinksAndTheButtonTellTheOwner) {
  const struct {
    int32_t child;
    uint32_t code;
    std::vector<std::string> heard;
  } cases[] = {
      {ACT_DLG_VALIDATION_CHILD_CHANGE, CTL_TEXTML_NOTIFY_CLICKED, {"6 14 0"}},
      {ACT_DLG_VALIDATION_CHILD_CONTINUE, CTL_TEXTML_NOTIFY_CLICKED, {"8 14 0"}},
      {ACT_DLG_VALIDATION_CHILD_CANCEL, CTL_BTN_NOTIFY_CLICKED, {"7 14 0"}},
      {ACT_DLG_VALIDATION_CHILD_CHANGE, CTL_TEXTML_NOTIFY_LINKS, {}},
      {ACT_DLG_VALIDATION_CHILD_CANCEL, 7, {}},
  };
  const FrameId dialog = Dialog();
  // One dialog serves all the cases. Taking the notifications in each round keeps one case's
  // result out of the next.
  for (const auto& c : cases) {
    Notify(dialog, c.child, c.code);
    EXPECT_EQ(TakeNotifications(6), c.heard) << c.child << " " << c.code;
  }
  // These controls only tell the owner; none of them may start a request by itself.
  EXPECT_TRUE(g_login.calls.empty());
}

TEST_F(ActDlgValidation, TheResendRunsUnderTheCancelDialogAndItsCancelEndsKindThree) {
  const FrameId dialog = Dialog();
  Notify(dialog, ACT_DLG_VALIDATION_CHILD_RESEND, CTL_TEXTML_NOTIFY_CLICKED);
  EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiRequestValidation"});
  EXPECT_FALSE(FrameIsEnabled(dialog));
  const FrameId cancel = FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_NET_CANCEL);
  ASSERT_TRUE(cancel);
  Notify(dialog, ACT_DLG_VALIDATION_CHILD_NET_CANCEL, DLG_MSG_NOTIFY_BTN2);
  EXPECT_EQ(g_login.calls.back(), "GcApiCancelRequests 3");
  // Cancelling only asks for the end of the request. The cancel dialog stays, disabled, until the
  // result arrives.
  EXPECT_FALSE(FrameIsEnabled(cancel));
  // A record too short is ignored; then the cancelled result re-enables.
  Posted(GC_RESULT_CODE_VALIDATION, "\1", 1);
  // The result is a four-byte code, so a record of one byte must leave the wait as it was.
  EXPECT_TRUE(FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_NET_CANCEL));
  // Code 1 ends the wait without a notification to the owner.
  PostCode(1);
  EXPECT_FALSE(FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_NET_CANCEL));
  EXPECT_TRUE(FrameIsEnabled(dialog));
  EXPECT_TRUE(TakeNotifications(6).empty());
  // Not listening any more.
  PostCode(0);
  // A late success must not reach the owner as 9 once the wait has ended.
  EXPECT_TRUE(TakeNotifications(6).empty());
}

// The same dialog sends again after a success and after a failure, which also shows that it
// listens anew for each request.
TEST_F(ActDlgValidation, ResendResults) {
  const FrameId dialog = Dialog();
  // Sent: the owner hears 9.
  Notify(dialog, ACT_DLG_VALIDATION_CHILD_RESEND, CTL_TEXTML_NOTIFY_CLICKED);
  PostCode(0);
  EXPECT_EQ(TakeNotifications(6), std::vector<std::string>{"9 14 0"});
  EXPECT_FALSE(FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_ERROR));
  // Failed: the error box; its retry sends again, its close re-enables.
  g_login.calls.clear();
  Notify(dialog, ACT_DLG_VALIDATION_CHILD_RESEND, CTL_TEXTML_NOTIFY_CLICKED);
  // Code 5 is neither sent (0) nor cancelled (1), so it takes the failure path.
  PostCode(5);
  ASSERT_TRUE(FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_ERROR));
  EXPECT_FALSE(FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_NET_CANCEL));
  EXPECT_TRUE(TakeNotifications(6).empty());
  Notify(dialog, ACT_DLG_VALIDATION_CHILD_ERROR, UI_ERROR_NOTIFY_RETRY);
  // The calls were cleared before the click, so the two entries are the click's request and the
  // retry's.
  EXPECT_EQ(g_login.calls,
            (std::vector<std::string>{"GcApiRequestValidation", "GcApiRequestValidation"}));
  EXPECT_TRUE(FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_NET_CANCEL));
  PostCode(5);
  Notify(dialog, ACT_DLG_VALIDATION_CHILD_ERROR, UI_ERROR_NOTIFY_CLOSED);
  EXPECT_TRUE(FrameIsEnabled(dialog));
  EXPECT_FALSE(FrameGetChild(dialog, ACT_DLG_VALIDATION_CHILD_ERROR));
}

}  // namespace
