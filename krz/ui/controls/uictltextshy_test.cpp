// The shy text: fades started by hover changes into, inside and out of the
// watched sibling, read back as opacity after the steps.
#include "krz/ui/controls/uictltextshy.h"

#include <gtest/gtest.h>

#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlskin_testutil.h"

namespace {

constexpr uint32_t TAKES_MOUSE = 17;

class UiCtlShyText : public UiCtlSkinFixture {
 protected:
  void SetUp() override {
    UiCtlSkinFixture::SetUp();
    m_text = Ctl("shy", UiCtlShyTextProc, 0, 0, 20, 20, 100, 20, 0, 1);
    m_sibling = Ctl("sibling", FrameDefProc, 0, 0, 200, 200, 200, 200, 0, 2);
    m_inner = Ctl("inner", FrameDefProc, 0, 0, 50, 50, 50, 50, m_sibling, 3);
    m_other = Ctl("other", FrameDefProc, 0, 0, 500, 200, 100, 100, 0, 4);
    for (FrameId f : {m_sibling, m_inner, m_other}) FrameSetMouseFlags(f, TAKES_MOUSE, 0);
    FrRectLayoutPass();
    Hover(700, 700);
    UiCtlShyTextWatch(m_text, 2);
  }
  FrameId m_text = 0, m_sibling = 0, m_inner = 0, m_other = 0;
};

TEST_F(UiCtlShyText, FadesOnlyWhenThePointersRelationToTheSiblingChanges) {
  struct Event {
    float x, y;  // where the pointer moves
    float seconds;
    float opacity;  // after the seconds
  };
  const Event events[] = {
      {300, 300, 0.1f, 0.6f},  // into the sibling: 1.0 -> 0.2 in 0.2 s, halfway
      {300, 300, 0.1f, 0.2f},  // done
      {270, 270, 0.3f, 0.2f},  // into its child: still inside, no fade
      {550, 250, 0.3f, 0.6f},  // out, into another frame: 0.2 -> 1.0 in 0.6 s, halfway
      {560, 260, 0.3f, 1.0f},  // moving within the other frame: the fade runs out
      {700, 700, 0.3f, 1.0f},  // nowhere: no fade
      {280, 280, 0.2f, 0.2f},  // into the child directly: fades out
  };
  EXPECT_FLOAT_EQ(FrameGetOpacity(m_text), 1.0f);
  for (const Event& e : events) {
    SCOPED_TRACE(testing::Message() << e.x << "," << e.y);
    Hover(e.x, e.y);
    Step(e.seconds);
    EXPECT_NEAR(FrameGetOpacity(m_text), e.opacity, 0.02f);
  }
}

TEST_F(UiCtlShyText, WatchingTheSiblingUnderThePointerFadesAtOnce) {
  UiCtlShyTextWatch(m_text, -1);
  Hover(300, 300);
  Step(0.3f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(m_text), 1.0f);
  UiCtlShyTextWatch(m_text, 2);
  Step(0.2f);
  EXPECT_NEAR(FrameGetOpacity(m_text), 0.2f, 0.02f);
  // Watching another sibling: the pointer has left the watched one.
  UiCtlShyTextWatch(m_text, 4);
  Step(0.6f);
  EXPECT_NEAR(FrameGetOpacity(m_text), 1.0f, 0.02f);
}

}  // namespace
