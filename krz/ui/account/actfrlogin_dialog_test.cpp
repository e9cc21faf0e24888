// The login frame over the real login dialog and a recording connection API:
// the automatic login's password reaches the portal login and nothing else,
// and a posted success reaches the pregame frame as the frame's own copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/install/install.h"
#include "base/rtl/archive_testutil.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "krz/const/constprogram.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/account/actctllogin.h"
#include "krz/ui/account/actdlglogin.h"
#include "krz/ui/account/actfrlogin.h"
#include "krz/ui/account/actlogin_testfakes.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uiapicalls.h"
#include "testing/testdir.h"

// The message-of-the-day panel's sound plays nothing.
const UiApiCalls& UiApiGetCalls() {
  static const UiApiCalls calls = [] {
    // Value-initialised, so each entry other than sndPlay stays null; a test path that needs
    // another call has to fill it in here.
    UiApiCalls c{};
    c.sndPlay = [](const wchar*, uint32_t) -> HandleRec* { return nullptr; };
    return c;
  }();
  return calls;
}

namespace {

// Account names from the done notifications, in order of arrival. It sits outside the fixture
// because PregameProc is a plain function, so SetUp has to clear it for each test.
std::vector<std::u16string> g_done;

uintptr_t PregameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    // value1 carries the address of a pointer to the result, hence the two dereferences. The name
    // is copied into a string, so the check does not depend on how long the result lives.
    if (n->code == ACT_FR_LOGIN_NOTIFY_DONE)
      g_done.push_back((*reinterpret_cast<const GcResultPortal* const*>(n->value1))->accountName);
  }
  return FrameDefProc(hdr, param, reply);
}

class ActFrLoginDialog : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // Named after the running test, so tests do not share a home directory.
    const std::string home =
        TestMakeDir(std::string("frlogin_") +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      setenv(name, home.c_str(), 1);
    InstallResetForTest();
    const char* texts[INSTALL_TEXT_COUNT] = {};
    const uint8_t gameId[16] = {};
    InstallInit(texts, gameId);
    LoginFakesReset();
    g_done.clear();
    PrefSetFlag(45, 0);
    // The parent has to be PregameProc, since the login frame's notifications are recorded there.
    m_pregame = FrameCreate(0, 0, 1, PregameProc, 0, u"Pregame");
    FrameSetRect(m_pregame, {0, 0}, {1024, 768});
    m_frame = FrameCreate(m_pregame, 128, 0, ActFrLoginProc, 0, u"Login");
    Update();
    m_dialog = FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_LOGIN);
    m_control = FrameGetChild(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN);
  }

  FrameId m_pregame = 0, m_frame = 0, m_dialog = 0, m_control = 0;
};

}  // namespace

TEST_F(ActFrLoginDialog, TheAutomaticLoginsPasswordReachesOnlyThePortalLogin) {
  ASSERT_TRUE(m_control);
  TestLog log;
  CtlEditSetText(FrameGetChild(m_control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT), u"me@example.org");
  ActFrLoginSendPassword(m_frame, u"pa55word");
  ASSERT_FALSE(g_login.calls.empty());
  // rfind with position 0 matches only at the start, so this checks the call's prefix and leaves
  // its remaining arguments open.
  EXPECT_EQ(g_login.calls.back().rfind("GcApiLoginPortal me@example.org", 0), 0u);
  EXPECT_EQ(g_login.password, u"pa55word");
  for (const std::string& line : log.Take()) EXPECT_EQ(line.find("pa55word"), std::string::npos);

  // The portal login's success: the pregame frame gets the frame's copy.
  GcResultPortal result{};
  // 14 characters and the terminator at two bytes each: 15 * 2 = 30.
  std::memcpy(result.accountName, u"me@example.org", 30);
  // The account accepted the current agreement of its territory.
  const int32_t territory = GcApiGetAccountTerritory();
  // The range check guards the cast, which would turn -1 into a huge index. Outside 0 to 6, value8
  // stays 0.
  if (territory >= 0 && territory < 7) result.value8 = ConstEulaGet(unsigned(territory))->version;
  FrameMsgPostedData posted{{GC_RESULT_CODE_PORTAL, 0, sizeof(result)}, &result};
  CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
  // Comparing the whole vector also fails on a second notification, not just on a missing or wrong
  // one.
  EXPECT_EQ(g_done, (std::vector<std::u16string>{u"me@example.org"}));
  EXPECT_FALSE(FrameIsEnabled(m_frame));
}
