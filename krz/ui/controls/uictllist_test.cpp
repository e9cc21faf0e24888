// The drop list, drop popup and list skins on frames of the recording device,
// each art file an image of its own colour: the drop list's art by state with
// its hover highlight and text colour, the popup reply and the list metrics,
// the open list's look, and the list's selection highlight and text colours.
#include "krz/ui/controls/uictllist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctllist.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlskin_testutil.h"
#include "krz/ui/uiart.h"

namespace {

using ArtList = std::vector<uint32_t>;
using Floats = std::vector<float>;


class UiCtlList : public UiCtlSkinFixture {
 protected:
  // A drop list of "zero", "one" and "two" at {20, 200, 140, 232}, its texts
  // decoded.
  FrameId Drop() {
    m_coded.clear();
    for (uint32_t i : {0u, 1u, 2u}) m_coded += std::u16string(Id(i).c_str()) + u'\0';
    m_coded += u'\0';
    FrameId drop = Ctl("drop", UiCtlDropListProc, 0, reinterpret_cast<uintptr_t>(m_coded.c_str()),
                       20, 200, 120, 32);
    EXPECT_TRUE(PumpUntil([&] {
      Step();
      return LayerCount(drop, 6) == 1;
    }));
    return drop;
  }
  std::u16string m_coded;
};

TEST_F(UiCtlList, TheDropListsArtFollowsItsStateAndTheHoverHighlightLiesInside) {
  FrameId drop = Drop();
  EXPECT_EQ(LayerArts(drop, 0), ArtList{UI_CTL_ART_DROPLIST});
  EXPECT_EQ(R(Bounds(Layer(drop, 0)[0])), R(FrameRectInClient(drop)));
  EXPECT_TRUE(TextIs(CtlTextRgb(Layer(drop, 6)[0]), 0xFFFFFF));
  // Under the pointer: the highlight, 3 inside the art on every side.
  Hover(80, 216);
  ASSERT_EQ(LayerArts(drop, 0), (ArtList{UI_CTL_ART_DROPLIST, UI_CTL_ART_BTN_HOVER}));
  EXPECT_TRUE(NineSlice(Layer(drop, 0)[0]));
  EXPECT_FALSE(NineSlice(Layer(drop, 0)[1]));
  EXPECT_EQ(R(Bounds(Layer(drop, 0)[1])), (Floats{-11, -6, 103, 20}));
  // Disabled with the pointer over it: the disabled art, the highlight and
  // grey text. (The frame system takes the pointer from a disabled frame, so
  // the test sets the state the skin reads; the skin itself never asks
  // whether the frame is enabled before it draws the highlight.)
  FrameEnable(drop, 0);
  FrameLookup(drop)->state |= FRAME_STATE_MOUSE_OVER;
  FrameInvalidate(drop);
  Step();
  ASSERT_EQ(LayerArts(drop, 0), (ArtList{UI_CTL_ART_DROPLIST_DISABLED, UI_CTL_ART_BTN_HOVER}));
  EXPECT_EQ(R(Bounds(Layer(drop, 0)[1])), (Floats{-11, -6, 103, 20}));
  ASSERT_EQ(LayerCount(drop, 6), 1u);
  EXPECT_TRUE(TextIs(CtlTextRgb(Layer(drop, 6)[0]), 0xA0A0A0));
  // Without the pointer, no highlight.
  FrameLookup(drop)->state &= ~FRAME_STATE_MOUSE_OVER;
  FrameInvalidate(drop);
  Step();
  EXPECT_EQ(LayerArts(drop, 0), ArtList{UI_CTL_ART_DROPLIST_DISABLED});
  // Open, the open art whatever the pointer does.
  FrameEnable(drop, 1);
  CtlDropListOpen(drop);
  Step();
  EXPECT_EQ(LayerArts(drop, 0), ArtList{UI_CTL_ART_DROPLIST_OPEN});
  CtlDropListClose(drop);
}

TEST_F(UiCtlList, ThePopupReplyAndTheListMetricsReadBackFieldByField) {
  FrameId drop = Drop();
  const CtlDropListPopup popup = CtlQuery<CtlDropListPopup>(drop, CTL_DROPLIST_MSG_POPUP);
  EXPECT_EQ(popup.listProc, UiCtlDropPopupProc);
  EXPECT_EQ(popup.xOffset, 4);
  EXPECT_EQ(popup.widthExtra, -4);
  EXPECT_EQ(popup.yOffsetBelow, 5);
  EXPECT_EQ(popup.yOffsetAbove, -5);
  // The open list wears the popup's look over the list's.
  CtlDropListOpen(drop);
  Step();
  FrameId list = FrameGetChild(drop, CTL_LIST);
  ASSERT_NE(list, 0u);
  EXPECT_TRUE(FrameHasClass(list, UiCtlDropPopupProc));
  EXPECT_TRUE(FrameHasClass(list, UiCtlListProc));
  const CtlListMetrics m = CtlQuery<CtlListMetrics>(list, CTL_LIST_MSG_METRICS);
  EXPECT_EQ(m.scrollClass, UiCtlScrollProc);
  EXPECT_EQ(m.leftBorder, 4);
  EXPECT_EQ(m.bottomBorder, 2);
  EXPECT_EQ(m.rightBorder, 4);
  EXPECT_EQ(m.topBorder, 2);
  EXPECT_EQ(m.rowSpacing, 2);
  EXPECT_EQ(m.columnSpacing, 2);
  const FrameMsgInsets insets = FrameGetInsets(list);
  EXPECT_EQ(insets.left, 4);
  EXPECT_EQ(insets.bottom, 4);
  EXPECT_EQ(insets.right, 4);
  EXPECT_EQ(insets.top, 2);
  EXPECT_EQ(LayerArts(list, 0), ArtList{UI_CTL_ART_DROP_POPUP});
  FrameId bar = FrameGetChild(list, CTL_LIST_CHILD_SCROLL);
  ASSERT_NE(bar, 0u);
  EXPECT_TRUE(FrameHasClass(bar, UiCtlScrollProc));
  CtlDropListClose(drop);
}

// The rect of each selection element the list asks for, seen above its skin.
std::vector<FrameRect> g_selectionRects;

TEST_F(UiCtlList, TheSelectedRowsHighlightAndTheTextColours) {
  FrameId list = Ctl("list", UiCtlListProc, 0, 0, 10, 10, 200, 100);
  FrameAddClass(list, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
  g_selectionRects.clear();
  g_skin[FRAME_MSG_DRAW_ELEMENT] = [](const FrameMsgHeader* hdr, void* param, void* reply) {
    const auto* r = static_cast<const FrameDrawElementRecord*>(param);
    if (r->element == CTL_LIST_DRAW_SELECTION) g_selectionRects.push_back(r->rect);
    return FrameDefProc(hdr, param, reply);
  };
  const std::u16string texts[3] = {Id(0), Id(1), Id(2)};
  for (uint32_t i = 0; i < 3; ++i) {
    CtlListItem row{};
    row.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_TEXT_FLAGS;
    row.index = CTL_LIST_INDEX_NULL;
    row.text = const_cast<wchar*>(texts[i].c_str());
    row.textFlags = i == 2 ? uint32_t(CtlListItem::TEXT_UNSELECTABLE) : 0u;
    CtlListInsertRow(list, &row);
  }
  CtlListSelect(list, 1);
  // Until every row's text has arrived (a row waiting for it shows a line).
  auto decoded = [&] {
    for (uint32_t i = 0; i < 3; ++i) {
      wchar buffer[16] = {};
      CtlListItem item{};
      item.fieldMask = CtlListItem::FIELD_TEXT;
      item.index = i;
      item.textCapacity = 16;
      item.text = buffer;
      CtlListGetItem(list, &item);
      if (!buffer[0]) return false;
    }
    return true;
  };
  ASSERT_TRUE(PumpUntil([&] {
    Step();
    return decoded();
  }));
  Step();
  ASSERT_EQ(LayerCount(list, 6), 3u);
  // The last highlight asked for (each paint of the layer asks again).
  ASSERT_FALSE(g_selectionRects.empty());
  const FrameRect row = g_selectionRects.back();
  // The skin asks for the row grown by {3, 1, 5, 1}; the highlight frame adds 2.
  ASSERT_EQ(LayerCount(list, 4), 1u);
  EXPECT_EQ(TexelColor(Layer(list, 4)[0]), HighlightColor(UI_ART_FILE_SELECTED));
  EXPECT_EQ(R(Bounds(Layer(list, 4)[0])),
            (Floats{row.x0 - 3 - 2, row.y0 - 1 - 2, row.x1 + 5 + 2, row.y1 + 1 + 2}));
  // Rows top down: normal, selected, unselectable.
  std::vector<uint32_t> colours;
  for (HGrModel m : Layer(list, 6)) colours.push_back(CtlTextRgb(m));
  EXPECT_TRUE(TextIs(colours[0], 0xF0F0F0)) << std::hex << colours[0];
  EXPECT_TRUE(TextIs(colours[1], 0xFFEAB8)) << std::hex << colours[1];
  EXPECT_TRUE(TextIs(colours[2], 0xA0A0A0)) << std::hex << colours[2];
  g_skin.clear();
}

}  // namespace
