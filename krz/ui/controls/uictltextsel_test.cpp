// The selectable text skin: its text colours and flags, and the UI highlight
// it asks for per (selected, hovered, enabled).
#include "krz/ui/controls/uictltextsel.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "krz/ui/controls/uictlskin_testutil.h"
#include "krz/ui/uiart.h"

namespace {

using Floats = std::vector<float>;

class UiCtlTextSel : public UiCtlSkinFixture {
 protected:
  // A selectable item showing "Abc" with the number 7 in a 20-wide column.
  FrameId Item() {
    FrameId item = Ctl("item", UiCtlSelectableTextProc, 0, 0, 20, 100, 120, 20);
    CtlTextSelectableSetText(item, u"Abc");
    CtlTextSelectableSetNumber(item, 7, 20);
    Step();
    return item;
  }
  // Sets the three states the skin reads and repaints.
  void Set(FrameId item, bool selected, bool hovered, bool enabled) {
    if (selected != CtlTextSelectableIsSelected(item))
      CtlSend(item, selected ? CTL_TEXTSELECTABLE_MSG_SELECT : CTL_TEXTSELECTABLE_MSG_DESELECT);
    FrameEnable(item, enabled ? 1 : 0);
    // The frame system takes the pointer from a disabled frame; the test sets
    // the state the skin reads.
    if (hovered)
      FrameLookup(item)->state |= FRAME_STATE_MOUSE_OVER;
    else
      FrameLookup(item)->state &= ~FRAME_STATE_MOUSE_OVER;
    FrameInvalidate(item);
    Step();
  }
};

TEST_F(UiCtlTextSel, TextColoursAndTheHighlightPerSelectedHoveredEnabled) {
  struct Case {
    bool selected, hovered, enabled;
    uint32_t highlight;  // art file, 0 none
    uint32_t rgb;
  };
  const Case cases[] = {
      {false, false, true, 0, 0xF0F0F0},
      {false, true, true, UI_ART_FILE_HIGHLIGHT, 0xF0F0F0},
      {true, false, true, UI_ART_FILE_SELECTED, 0xFFEAB8},
      {true, true, true, UI_ART_FILE_SELECTED_HIGHLIGHT, 0xFFEAB8},
      // Disabled: grey text, and the pointer lights nothing.
      {false, true, false, 0, 0xA0A0A0},
      {false, false, false, 0, 0xA0A0A0},
  };
  FrameId item = Item();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selected << c.hovered << c.enabled);
    Set(item, c.selected, c.hovered, c.enabled);
    // The engine's grey selection background is replaced.
    EXPECT_EQ(LayerCount(item, 0), 0u);
    if (c.highlight) {
      ASSERT_EQ(LayerCount(item, UI_CTL_TEXTSEL_HIGHLIGHT_LAYER), 1u);
      EXPECT_EQ(TexelColor(Layer(item, UI_CTL_TEXTSEL_HIGHLIGHT_LAYER)[0]),
                HighlightColor(c.highlight));
      // Round the frame, grown by the highlight frame's 2.
      const FrameRect r = FrameRectInClient(item);
      EXPECT_EQ(R(Bounds(Layer(item, UI_CTL_TEXTSEL_HIGHLIGHT_LAYER)[0])),
                (Floats{r.x0 - 2, r.y0 - 2, r.x1 + 2, r.y1 + 2}));
    } else {
      EXPECT_EQ(LayerCount(item, UI_CTL_TEXTSEL_HIGHLIGHT_LAYER), 0u);
    }
    // The number and the text, both in the state's colour.
    ASSERT_EQ(LayerCount(item, FRAME_LAYER_TEXT), 2u);
    for (HGrModel m : Layer(item, FRAME_LAYER_TEXT))
      EXPECT_TRUE(TextIs(CtlTextRgb(m), c.rgb)) << std::hex << CtlTextRgb(m);
  }
}

// The flags the skin adds, seen by a class stacked above it.
std::vector<uint32_t> g_flags;

uintptr_t FlagsSpyProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CTL_TEXTSELECTABLE_MSG_DRAW_TEXT ||
      hdr->msgId == CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER) {
    auto* r = static_cast<FrameTextRecord*>(param);
    g_flags.push_back(hdr->msgId);
    g_flags.push_back(r->textFlags);
  }
  return FrameDefProc(hdr, param, reply);
}

TEST_F(UiCtlTextSel, InsetsAndTheRecordsTheBaseReceives) {
  FrameId item = Item();
  EXPECT_EQ(R(FrameGetInsets(item)), (Floats{1, 0, 1, 2}));
  EXPECT_TRUE(FrameHasClass(item, CtlTextSelectableProc));
  EXPECT_EQ(UiCtlSelectableTextColor(true, false), 0xFFF0F0F0u);
  EXPECT_EQ(UiCtlSelectableTextColor(true, true), 0xFFFFEAB8u);
  EXPECT_EQ(UiCtlSelectableTextColor(false, true), 0xFFA0A0A0u);
  // A derived skin sees the engine's records (no flags of this skin yet) and
  // the number before the text.
  g_flags.clear();
  FrameAddClass(item, FlagsSpyProc, 0);
  FrameInvalidate(item);
  Step();
  EXPECT_EQ(g_flags, (std::vector<uint32_t>{CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER, 0,
                                            CTL_TEXTSELECTABLE_MSG_DRAW_TEXT, 0}));
  EXPECT_EQ(LayerCount(item, FRAME_LAYER_TEXT), 2u);
}

}  // namespace
