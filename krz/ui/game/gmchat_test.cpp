// The chat's shared helpers: both colour tables over channels 0..15, the log
// inset by language and the action key (key action 148) read from the held
// keys bound to it.
#include "krz/ui/game/gmchat.h"

#include <gtest/gtest.h>

#include <numeric>

#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frkeyremap.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmchatkey.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"

namespace {

TEST(GmChatColors, ChannelAndMessageColoursOverEveryChannel) {
  const struct {
    uint32_t channel, anchor, message;
  } rows[] = {
      {0, 0xFFE0E0E0, 0xFFFFC060},  {1, 0xFFE0E0E0, 0xFF60A0FF},  {2, 0xFFC0D0FF, 0xFFC0D0FF},
      {3, 0xFFFFFFFF, 0xFFFFFF80},  {4, 0xFFB0B0B0, 0xFFCCCCCC},  {5, 0xFF50FFDF, 0xFF50FFDF},
      {6, 0xFFFFFFFF, 0xFFFFFFFF},  {7, 0xFFCCCCCC, 0xFFCCCCCC},  {8, 0xFF50FFDF, 0xFFCCCCCC},
      {9, 0xFFE0E0E0, 0xFF00FF60},  {10, 0xFF80FF80, 0xFF80FF80}, {11, 0xFFE0E0E0, 0xFF80C0FF},
      {12, 0xFFFFC4C0, 0xFFFFC0C4}, {13, 0xFFFF9020, 0xFFFF9020}, {14, 0xFFE0E0E0, 0xFF80C0FF},
      {15, 0xFFCCCCCC, 0xFFCCCCCC},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(GmChatGetChannelColor(row.channel), row.anchor) << row.channel;
    EXPECT_EQ(GmChatGetChannelMessageColor(row.channel), row.message) << row.channel;
  }
}

TEST(GmChatColors, LogInsetIsWiderForTheFourEastAsianLanguages) {
  for (uint32_t language = 0; language < 18; ++language) {
    const bool wide = language == 1 || language == 6 || language == 7 || language == 8;
    EXPECT_EQ(GmChatGetLogInset(language), wide ? 6.0f : 2.0f) << language;
  }
}

class GmChatActionKey : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    WinSoftReset();
    WinCreateInfo info;
    info.width = 64;
    info.height = 64;
    info.proc = [](HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
      return WinDefWindowProc(w, m, wp, lp);
    };
    m_window = WinCreate(info);
    ASSERT_TRUE(m_window);
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_saved);
    // Every key bound to itself: nothing is bound to action 148.
    uint32_t table[FRAME_KEY_REMAP_COUNT];
    std::iota(table, table + FRAME_KEY_REMAP_COUNT, 0u);
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
  }
  void TearDown() override {
    WinInputKey(m_window, kScanD, false, 0, false, false);
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_saved);
    MissionCliGetContext()->playerFlags = 0;
    WinDestroy(m_window);
    UiCtlFixture::TearDown();
  }
  static void Bind(uint32_t key, uint32_t action) {
    uint32_t table[FRAME_KEY_REMAP_COUNT];
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
    table[key] = action;
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
  }
  static constexpr uint32_t kKeyD = 68, kScanD = 0x20, kAction = 148;
  HWindow m_window = nullptr;
  uint32_t m_saved[FRAME_KEY_REMAP_COUNT] = {};
};

TEST_F(GmChatActionKey, HeldOnlyWhileABoundKeyIsHeldAndNeverWhileObserving) {
  // No key bound: a held letter is not the action key.
  WinInputKey(m_window, kScanD, false, 0, true, false);
  EXPECT_FALSE(GmChatIsActionKeyHeld());
  // Action 148 rebound to the letter.
  Bind(kKeyD, kAction);
  EXPECT_TRUE(GmChatIsActionKeyHeld());
  WinInputKey(m_window, kScanD, false, 0, false, false);
  EXPECT_FALSE(GmChatIsActionKeyHeld());
  // An observer never holds it, whatever is pressed.
  WinInputKey(m_window, kScanD, false, 0, true, false);
  MissionCliGetContext()->playerFlags = MISSION_PLAYER_OBSERVER;
  EXPECT_FALSE(GmChatIsActionKeyHeld());
  MissionCliGetContext()->playerFlags = 0;
  EXPECT_TRUE(GmChatIsActionKeyHeld());
}

}  // namespace
