// The chat window drawn for real over the Direct3D 9 back end and compared
// with its golden per route: full on the whisper tab (filters, tab strip,
// name and message edits) with a rejected character marked and its tip, and
// idle with only the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text_testutil.h"
#include "krz/chat/ctchatedit.h"
#include "krz/chat/ctchatlog.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictleditauto.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictltabs.h"
#include "krz/ui/game/gmchat.h"
#include "krz/ui/game/gmchatbtn.h"
#include "krz/ui/game/gmchatpage.h"
#include "krz/ui/game/gmchat_testutil.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

class GmChatPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The state button's two images (idle, open) and the tab pages' border.
    Write(GM_CHAT_BTN_ART, UiCtlPixelStripArt({64, 64}, 32, {0xFF3070B0u, 0xFFB07030u}));
    Write(GM_CHAT_PAGE_ART_BORDER, UiPixelFrameArt({32, 32}, 2, 0xFF708090u, 0x80101820u));
    // The edits' backgrounds, their language indicator and name list popup.
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 2, 0xFF808890u, 0xE0182028u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED, UiPixelFrameArt({32, 16}, 2, 0xFFC0C8D0u, 0xE0202838u));
    Write(UI_CTL_EDIT_ART_INDICATOR, UiCtlPixelStripArt({128, 128}, 17, {0xFF405060u}));
    Write(UI_CTL_ART_AUTO_POPUP, UiPixelFrameArt({32, 32}, 2, 0xFF9090A0u, 0xE0202030u));
    // The tabs: the page and the checked and unchecked tab buttons.
    Write(UI_CTL_ART_TAB_PAGE, UiPixelFrameArt({32, 32}, 2, 0xFF607080u, 0x60102030u));
    Write(UI_CTL_ART_TAB_BTN_CHECKED, UiPixelFrameArt({32, 32}, 2, 0xFFD0B070u, 0xFF504020u));
    Write(UI_CTL_ART_TAB_BTN_UNCHECKED, UiPixelFrameArt({32, 32}, 2, 0xFF807060u, 0xFF302820u));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    GmChatTestUseStrings();
    GmChatTestRegisterForms();
    ChatStart();
    GcApiSetTerritory(0);
    PrefSetFlag(GM_CHAT_PREF_FIRST_USE, 0);
  }
  void TearDown() override {
    ChatLogClear();
    PrefSetValue(GM_CHAT_PREF_STATE, 0);
    PrefSetValue(GM_CHAT_PREF_TAB, 0);
    UiCtlPixelFixture::TearDown();
  }
  // The window at (100, 300), 400 x 260, in the state and tab of the preferences.
  FrameId Create(uint32_t state, uint32_t tab) {
    PrefSetValue(GM_CHAT_PREF_STATE, state);
    PrefSetValue(GM_CHAT_PREF_TAB, tab);
    const FrameId chat = FrameCreate(m_root, 0, 12, GmChatFrameProc, 0, u"Chat");
    FrameSetRect(chat, {kX, kY}, {kW, kH});
    return chat;
  }
  void Check(const char* golden, float w, float h) {
    ASSERT_TRUE(TextPumpUntilSettled([&] {
      std::vector<uint32_t> argb;
      DrawOnce(&argb);
    }));
    const std::vector<uint8_t> rgba = Draw(kX, kY, w, h);
    EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), golden, rgba,
                          uint32_t(w), uint32_t(h)),
              "");
  }
  static constexpr float kX = 100, kY = 300, kW = 400, kH = 260;
};

TEST_F(GmChatPixel, FullOnTheWhisperTabWithARejectedCharacterAndItsTip) {
  ChatEditSetWhisperNameFragment(u"Bob", false);
  const FrameId chat = Create(GM_CHAT_STATE_FULL, 5);
  GmChatInfo info{};
  FrameSendMessage(chat, GM_CHAT_MSG_GET_INFO, nullptr, &info);
  ASSERT_EQ(info.state, GM_CHAT_STATE_FULL);
  ASSERT_EQ(info.tab, 5u);
  FrameBroadcast(GM_CHAT_NOTICE_INSERT, const_cast<wchar*>(u"see\uFFFFyou"), nullptr);
  FrameSendMessage(chat, GM_CHAT_MSG_GET_INFO, nullptr, &info);
  ASSERT_NE(info.checkFlags, 0u);
  // The tip sits above and to the right of the message edit: the capture
  // reaches past the window.
  Check("chat_full_whisper", 800, 300);
  FrameDestroy(chat);
}

TEST_F(GmChatPixel, IdleWithOnlyTheLog) {
  const FrameId chat = Create(GM_CHAT_STATE_IDLE, 0);
  Check("chat_idle", kW, kH);
  FrameDestroy(chat);
}

}  // namespace
