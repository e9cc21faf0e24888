// The chat log drawn for real over the Direct3D 9 back end and compared with
// its golden per route: the log in interactive mode over a dark panel with
// four lines, a system line with its time stamp, a player's line with the
// speaker link, a player's line whose text looks like markup but shows as
// written, and a line with a skill template link and its disclaimer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/controls/ctlshared.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/chat/ctchatlog.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmchatlog.h"
#include "krz/ui/game/gmchatlog_testutil.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

uintptr_t PanelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT) {
    const auto* paint = static_cast<const FrameMsgPaint*>(param);
    if (paint->invalid & 1) CtlAddColorRect(hdr->frameId, paint->frameRect, 0xFF202830u, 0, nullptr);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// Keeps an environment variable for the test and puts it back.
class EnvValue {
 public:
  EnvValue(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    setenv(name, value, 1);
    tzset();
  }
  ~EnvValue() {
    if (m_had)
      setenv(m_name, m_old.c_str(), 1);
    else
      unsetenv(m_name);
    tzset();
  }

 private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

class GmChatLogPixel : public UiCtlPixelFixture {
 protected:
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    GmChatLogTestUseStrings();
    ChatLogCreate();
  }
  void TearDown() override {
    ChatLogDestroy();
    PrefSetFlag(GM_CHAT_PREF_TIME_STAMPS, 0);
    UiCtlPixelFixture::TearDown();
  }
  static std::u16string Literal(const std::u16string& text) {
    return TextEncodeParams(GM_CHAT_TEXT_LITERAL, TEXT_PARAM_LITERAL_1, text.c_str(), 0);
  }
  static void Say(uint32_t channel, const std::u16string& speaker, const std::u16string& text) {
    const std::u16string coded = Literal(text), who = Literal(speaker);
    GmChatNoticeSpeaker notice{channel, coded.c_str(), who.c_str()};
    FrameBroadcast(GM_CHAT_NOTICE_SPEAKER, &notice, nullptr);
  }
};

TEST_F(GmChatLogPixel, InteractiveWithFourLines) {
  // The clock of the time stamp: the context clock's fixed time in UTC, in
  // the C locale's 24-hour form.
  const EnvValue tz("TZ", "UTC"), lcTime("LC_TIME", "C"), lcAll("LC_ALL", "C");
  constexpr float x = 100, y = 100, w = 420, h = 120;
  const FrameId panel = FrameCreate(m_root, 0, 1, PanelProc, 0, nullptr);
  FrameSetRect(panel, {x, y}, {w, h});
  const FrameId log = FrameCreate(panel, 0, 4, GmChatLogFrameProc, 0, nullptr);
  ASSERT_TRUE(log);
  FrameSetRect(log, {0, 0}, {w, h});
  FrameSendMessage(log, GM_CHAT_LOG_MSG_SET_INTERACTIVE, reinterpret_cast<void*>(uintptr_t(1)),
                   nullptr);
  // The first line with its time stamp, the others without.
  PrefSetFlag(GM_CHAT_PREF_TIME_STAMPS, 1);
  {
    const std::u16string coded = Literal(u"Welcome to the outpost.");
    GmChatNoticeText notice{10, coded.c_str()};
    FrameBroadcast(GM_CHAT_NOTICE_TEXT, &notice, nullptr);
  }
  PrefSetFlag(GM_CHAT_PREF_TIME_STAMPS, 0);
  Say(0, u"Ann", u"Hello there!");
  Say(0, u"Eve", u"<b>not bold</b> <quote=2>");
  // The link line last: its bracket reaches below its line.
  Say(0, u"Bob", u"Try [Fire build.;" + GmChatLogTestSkillCode() + u"] tonight");
  ASSERT_TRUE(TextPumpUntilSettled([&] {
    std::vector<uint32_t> argb;
    DrawOnce(&argb);
  }));
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "chat_log", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(panel);
}

}  // namespace
