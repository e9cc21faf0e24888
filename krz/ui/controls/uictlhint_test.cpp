// The hint frame: its look, insets and close box per class flags.
#include "krz/ui/controls/uictlhint.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlskin_testutil.h"

namespace {

using Floats = std::vector<float>;
using ArtList = std::vector<uint32_t>;

class UiCtlHint : public UiCtlSkinFixture {};

// Puts the hint class on a plain 200 x 80 frame at (100, 100) for each set of flags, then compares
// insets, layer art and positions with the table.
TEST_F(UiCtlHint, LookInsetsAndCloseBoxPerClassFlags) {
  struct Case {
    uint32_t flags;
    uint32_t border, close;  // close 0: none
    float top;
  };
  // The closable rows expect a top inset of 26 in place of 12, and the alternative look expects
  // the warning's close art.
  const Case cases[] = {
      {0, UI_CTL_ART_HINT, 0, 12},
      {UI_CTL_HINT_CLOSABLE, UI_CTL_ART_HINT, UI_CTL_ART_HINT_CLOSE, 26},
      {UI_CTL_HINT_ALT, UI_CTL_ART_HINT_ALT, 0, 12},
      {UI_CTL_HINT_ALT | UI_CTL_HINT_CLOSABLE, UI_CTL_ART_HINT_ALT,
       UI_CTL_ART_HINT_CLOSE_WARNING, 26},
      {UI_CTL_HINT_WARNING | UI_CTL_HINT_CLOSABLE, UI_CTL_ART_HINT_WARNING,
       UI_CTL_ART_HINT_CLOSE_WARNING, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    FrameId hint = Ctl("hint", FrameDefProc, 0, 0, 100, 100, 200, 80);
    FrameAddClass(hint, UiCtlHintProc, c.flags);
    // The insets are read after a layout pass, and the invalidated frame needs a step to paint
    // before its layers can be examined.
    FrameUpdateLayout(hint);
    FrameInvalidate(hint);
    Step();
    EXPECT_EQ(R(FrameGetInsets(hint)), (Floats{10, 12, 10, c.top}));
    EXPECT_EQ(LayerArts(hint, 1), ArtList{c.border});
    const FrameRect r = FrameRectInClient(hint);
    EXPECT_EQ(R(Bounds(Layer(hint, 1)[0])), R(r));
    if (!c.close) {
      EXPECT_EQ(LayerCount(hint, 2), 0u);
      continue;
    }
    // A fatal check, because the next lines index the layer's first entry.
    ASSERT_EQ(LayerArts(hint, 2), ArtList{c.close});
    // Top right corner 2 left of and 10 below the rect's.
    EXPECT_EQ(R(Bounds(Layer(hint, 2)[0])),
              (Floats{r.x1 - 18, r.y1 - 26, r.x1 - 2, r.y1 - 10}));
    // The two images lie side by side in the 32 x 16 art, so a corner at x 0 means image 0 and at
    // x 16 image 1.
    EXPECT_EQ(ImageCorner(Layer(hint, 2)[0], {32, 16}).x, 0u);
    // Under the pointer the close box shows image 1, and hits code 2.
    Hover(100 + 200 - 10, 100 + 80 - 18);
    // The pointer is at (290, 162), inside the box, which spans 282 to 298 across and 154 to 170
    // up.
    ASSERT_EQ(LayerCount(hint, 2), 1u);
    EXPECT_EQ(ImageCorner(Layer(hint, 2)[0], {32, 16}).x, 16u);
    // Still over the hint but off the box, so the image must fall back.
    Hover(150, 120);
    EXPECT_EQ(ImageCorner(Layer(hint, 2)[0], {32, 16}).x, 0u);
    FrameDestroy(hint);
  }
}

TEST_F(UiCtlHint, TheCloseBoxHitsCodeTwoOnlyWhenClosable) {
  // Checks the geometry by itself, without a frame.
  EXPECT_EQ(R(UiCtlHintCloseBox(200, 80)), (Floats{182, 54, 198, 70}));
  for (uint32_t flags : {0u, uint32_t(UI_CTL_HINT_CLOSABLE)}) {
    FrameId hint = Ctl("hint", FrameDefProc, 0, 0, 100, 100, 200, 80);
    FrameAddClass(hint, UiCtlHintProc, flags);
    FrameUpdateLayout(hint);
    Step();
    // The pointer on the close box's place tracks code 2 only when closable.
    Hover(100 + 190, 100 + 60);
    uint32_t click = 0, track = 0;
    FrameNonclientGetState(hint, &click, &track);
    // One comparison serves both rounds: tracking must be 2 with the closable flag and something
    // else without it.
    EXPECT_EQ(track == 2u, flags != 0);
    // Takes the pointer off the hint before it is destroyed, so the next round starts with nothing
    // under it.
    Hover(700, 700);
    FrameDestroy(hint);
  }
}

}  // namespace
