// The skill image's least form: what its messages send is kept and read back
// through the test accessor; it has no icon model.
#include "krz/ui/game/controls/skillimage.h"

#include <gtest/gtest.h>

#include "engine/frame/frapi.h"
#include "engine/gr/grbuild.h"
#include "krz/ui/controls/uictl_testutil.h"

namespace {

// Drives one skill image frame through its messages and checks the kept state through the test
// accessor, then the layers it paints. The steps build on each other: the disabled flag and the
// recharge set at the start are what later put the cover on layer 1. They are then taken away one
// at a time to show that either is enough to keep it.
constexpr uint32_t kSkill = 100;

class SkillImageTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    m_parent = Parent("owner", 0, 0, 1024, 768);
  }
  FrameId m_parent = 0;
};

TEST_F(SkillImageTest, KeepsWhatItsMessagesSendAndHasNoModel) {
  const FrameId image = FrameCreate(m_parent, 0, 3, SkillImageProc, 0, nullptr);
  FrameSendMessage(image, SKILL_IMAGE_MSG_SKILL, reinterpret_cast<void*>(uintptr_t(kSkill)), nullptr);
  FrameSendMessage(image, SKILL_IMAGE_MSG_DISABLED, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
  SkillImageTimes recharge{2.5f, 10};
  FrameSendMessage(image, SKILL_IMAGE_MSG_RECHARGE, &recharge, nullptr);
  SkillImageAdrenaline adrenaline{50, 100};
  FrameSendMessage(image, SKILL_IMAGE_MSG_ADRENALINE, &adrenaline, nullptr);
  FrameSendMessage(image, SKILL_IMAGE_MSG_KEY_LABEL, reinterpret_cast<void*>(uintptr_t(68)), nullptr);
  FrameSendMessage(image, SKILL_IMAGE_MSG_FLASH, nullptr, nullptr);
  // Starts non-null so that the null check below proves the control wrote the reply.
  HGrModel model = reinterpret_cast<HGrModel>(uintptr_t(1));
  FrameSendMessage(image, SKILL_IMAGE_MSG_GET_MODEL, nullptr, &model);
  EXPECT_EQ(model, nullptr);
  SkillImageState s;
  ASSERT_TRUE(SkillImageGetStateForTest(image, &s));
  EXPECT_EQ(s.skill, kSkill);
  EXPECT_TRUE(s.disabled);
  EXPECT_EQ(s.recharge.remaining, 2.5f);
  EXPECT_TRUE(s.hasAdrenaline);
  EXPECT_EQ(s.adrenaline.cost, 100u);
  EXPECT_EQ(s.keyLabel, 68u);
  EXPECT_EQ(s.flashes, 1u);
  FrameSendMessage(image, SKILL_IMAGE_MSG_ADRENALINE, nullptr, nullptr);
  ASSERT_TRUE(SkillImageGetStateForTest(image, &s));
  EXPECT_FALSE(s.hasAdrenaline);
  // The accessor checks only that the frame is valid, so the false comes from the parent not
  // answering the state query with 1.
  EXPECT_FALSE(SkillImageGetStateForTest(m_parent, &s));
  // Painted as flat colours: the frame, and the cover while disabled or
  // recharging.
  FrameSetRect(image, {0, 0}, {40, 40});
  Repaint(image);
  ASSERT_EQ(LayerCount(image, 0), 1u);
  EXPECT_TRUE(NearColor(TexelColor(Layer(image, 0)[0]), 0xFF404040));
  ASSERT_EQ(LayerCount(image, 1), 1u);
  EXPECT_TRUE(NearColor(TexelColor(Layer(image, 1)[0]), 0x80000000));
  // Clearing the flag leaves recharge.remaining at 2.5, which is above 0, so the cover must stay.
  FrameSendMessage(image, SKILL_IMAGE_MSG_DISABLED, nullptr, nullptr);
  Repaint(image);
  EXPECT_EQ(LayerCount(image, 1), 1u);  // still recharging
  // With nothing remaining and the flag already off, neither condition holds and layer 1 ends up
  // empty.
  recharge = {0, 0};
  FrameSendMessage(image, SKILL_IMAGE_MSG_RECHARGE, &recharge, nullptr);
  Repaint(image);
  EXPECT_EQ(LayerCount(image, 1), 0u);
  FrameDestroy(image);
}

}  // namespace
