// The speech bubble frame: hidden until its text is decoded, then the
// cleaned text, the fade timer's lifetime, the filter level change and the
// measure.
#include <gtest/gtest.h>

#include <string>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/ui/game/agenttext/atavoid.h"
#include "krz/ui/game/agenttext/atmonolog.h"
#include "krz/ui/game/agenttext/attexttest.h"
#include "krz/ui/game/gmapi.h"

namespace {

class AtMonologTest : public AtTextTest {
 protected:
  FrameId Make(uint32_t agent, uint32_t lifetime, uint32_t shorten) {
    const std::u16string coded = TextEncode(1);  // "A longer description", 20 characters
    const AtMonologCreate create{agent, coded.c_str(), lifetime, shorten};
    return FrameCreate(m_view, 0, int32_t(0x2000000 + agent), AtMonologFrameProc,
                       reinterpret_cast<uintptr_t>(&create), nullptr);
  }
  bool WaitDecoded(FrameId frame) {
    return TextPumpUntil([&] { return AtMonologGetText(frame) != nullptr; });
  }
};

TEST_F(AtMonologTest, HiddenUntilDecodedThenShowsTheCleanedText) {
  AddView(1, 10, 0);
  const FrameId frame = Make(1, 0, 0);
  ASSERT_TRUE(frame);
  // A string already in the text cache decodes at once.
  if (!AtMonologGetText(frame)) {
    EXPECT_FALSE(FrameIsShown(frame));
  }
  const AtAvoid* text = AtAvoidFind(frame);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->flags & AT_FLAG_ABOVE_HEAD);
  EXPECT_FALSE(text->flags & AT_FLAG_SUBCLASS);
  ASSERT_TRUE(WaitDecoded(frame));
  EXPECT_EQ(std::u16string(AtMonologGetText(frame)), u"A longer description");
  EXPECT_TRUE(FrameIsShown(frame));
  // The 20 characters' display time: 1 + 0.075 x 20 = 2.5 s.
  EXPECT_FLOAT_EQ(GmApiGetTextSeconds(AtMonologGetText(frame)), 2.5f);
}

bool Fading(FrameId frame) { return FrameLookup(frame)->content.fadeState != FrContent::FADE_NONE; }

TEST_F(AtMonologTest, FadeStartsAfterTheDisplayTimeOrTheExplicitLifetime) {
  AddView(1, 10, 0);
  AddView(2, 20, 0);
  const FrameId byText = Make(1, 0, 0);
  const FrameId explicitLife = Make(2, 4000, 0);
  ASSERT_TRUE(WaitDecoded(byText) && WaitDecoded(explicitLife));
  // 20 characters: 1 + 0.075 x 20 = 2.5 s.
  FrTimerAdvance(2.4f);
  EXPECT_FALSE(Fading(byText));
  FrTimerAdvance(0.2f);
  EXPECT_TRUE(Fading(byText));
  EXPECT_EQ(FrameLookup(byText)->content.fadeFlags & FRAME_FADE_DESTROY, FRAME_FADE_DESTROY);
  // The explicit 4 s win over the display time.
  EXPECT_FALSE(Fading(explicitLife));
  FrTimerAdvance(1.5f);
  EXPECT_TRUE(Fading(explicitLife));
}

TEST_F(AtMonologTest, ShortenFlagAndExplicitLifetime) {
  AddView(1, 10, 0);
  const FrameId frame = Make(1, 4000, 1);
  const AtAvoid* text = AtAvoidFind(frame);
  EXPECT_TRUE(text->flags & AT_FLAG_SUBCLASS);
  EXPECT_TRUE(text->flags & AT_FLAG_SHORTEN);
  ASSERT_TRUE(WaitDecoded(frame));
  // 20 characters stay whole under the shortening.
  EXPECT_EQ(std::u16string(AtMonologGetText(frame)), u"A longer description");
}

TEST_F(AtMonologTest, FilterLevelChangeCleansAgainFromTheRawText) {
  AddView(1, 10, 0);
  const FrameId frame = Make(1, 0, 0);
  ASSERT_TRUE(WaitDecoded(frame));
  for (uintptr_t level : {3u, 0u, 2u}) {
    FrameSendMessage(frame, AT_MONOLOG_MSG_FILTER_LEVEL, reinterpret_cast<void*>(level), nullptr);
    EXPECT_EQ(std::u16string(AtMonologGetText(frame)), u"A longer description") << level;
  }
}

TEST_F(AtMonologTest, MeasureIsTheTextWithinTheWidthLimitPlusTwo) {
  AddView(1, 10, 0);
  const FrameId frame = Make(1, 0, 0);
  // The frame's size holds the insets (4 left and right, 10 below, 4 above).
  if (!AtMonologGetText(frame)) {
    EXPECT_EQ(FrameCalcSize(frame, {1000, 1000}).x, 8.0f);
  }
  ASSERT_TRUE(WaitDecoded(frame));
  const Vec2 wide = FrameCalcSize(frame, {1000, 1000});
  EXPECT_GT(wide.x, 2.0f);
  EXPECT_LE(wide.x, 256.0f + 2 + 8);
  const Vec2 narrow = FrameCalcSize(frame, {48, 1000});
  EXPECT_LE(narrow.x, 40.0f + 2 + 8);
  EXPECT_GT(narrow.y, wide.y);  // wrapped onto more lines
}

}  // namespace
