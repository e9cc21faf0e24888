// The frame background painter: the fill and the four border bands per
// parameter, read back from the frame's background layer.
#include "krz/ui/controls/uictlframeborder.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictl_testutil.h"

namespace {

uintptr_t PlainProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class UiCtlFrameBorder : public UiCtlFixture {};

TEST_F(UiCtlFrameBorder, EachParameterFillsItsRectAndDrawsItsBorderBands) {
  struct Case {
    uint32_t param;
    std::vector<FrameRect> rects;  // fill first (when drawn), then bottom, top, left, right
    std::vector<uint32_t> colors;
  };
  const Case cases[] = {
      {0,
       {{0, 0, 200, 160}, {0, 0, 200, 1}, {0, 159, 200, 160}, {0, 1, 1, 159}, {199, 1, 200, 159}},
       {0xC0101418, 0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A}},
      {1,  // no fill: the border alone, two units wide
       {{0, 0, 200, 2}, {0, 158, 200, 160}, {0, 2, 2, 158}, {198, 2, 200, 158}},
       {0xFF7A6A50, 0xFF7A6A50, 0xFF7A6A50, 0xFF7A6A50}},
      {4,
       {{0, 0, 200, 160}, {0, 0, 200, 1}, {0, 159, 200, 160}, {0, 1, 1, 159}, {199, 1, 200, 159}},
       {0x60000000, 0x40A0A0A0, 0x40A0A0A0, 0x40A0A0A0, 0x40A0A0A0}},
      {36,
       {{0, 0, 200, 160}, {0, 0, 200, 1}, {0, 159, 200, 160}, {0, 1, 1, 159}, {199, 1, 200, 159}},
       {0xD0181818, 0xFF6E6E6E, 0xFF6E6E6E, 0xFF6E6E6E, 0xFF6E6E6E}},
      {7, {}, {}},  // a parameter of no row draws nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    const FrameId id = Ctl("bordered", PlainProc, 0, 0, 40, 50, 200, 160);
    FrameAddClass(id, UiCtlFrameBorderProc, c.param);
    Repaint(id);
    ASSERT_EQ(LayerCount(id, FRAME_LAYER_BACKGROUND), c.rects.size());
    for (size_t i = 0; i < c.rects.size(); ++i) {
      EXPECT_EQ(Bounds(Layer(id, FRAME_LAYER_BACKGROUND)[i]), c.rects[i]) << i;
      EXPECT_TRUE(NearColor(ModelColor(Layer(id, FRAME_LAYER_BACKGROUND)[i]), c.colors[i])) << i;
    }
    FrameDestroy(id);
  }
}

TEST_F(UiCtlFrameBorder, OtherMessagesReachTheClassesBelow) {
  // The frame's own procedure still measures: the painter passes 52 on.
  static int s_measured = 0;
  const FrameId id = Ctl(
      "bordered",
      [](const FrameMsgHeader* hdr, void* param, void* reply) -> uintptr_t {
        if (hdr->msgId == FRAME_MSG_MEASURE) ++s_measured;
        return FrameDefProc(hdr, param, reply);
      },
      0, 0, 0, 0, 50, 50);
  FrameAddClass(id, UiCtlFrameBorderProc, 4);
  s_measured = 0;
  FrameCalcNaturalSize(id);
  EXPECT_GT(s_measured, 0);
  FrameDestroy(id);
}

}  // namespace
