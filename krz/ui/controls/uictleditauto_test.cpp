// The auto-completion edit's list record and the popup's insets and art per
// placement below or above its edit.
#include "krz/ui/controls/uictleditauto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/controls/ctleditauto.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlskin_testutil.h"
#include "krz/ui/controls/uictltextsel.h"

namespace {

using Floats = std::vector<float>;
using ArtList = std::vector<uint32_t>;

class UiCtlEditAuto : public UiCtlSkinFixture {};

TEST_F(UiCtlEditAuto, TheListRecordNamesTheSkinsAndKeepsThePreset) {
  FrameId edit = Ctl("edit", UiCtlEditAutoCompleteProc, 0, 0, 20, 300, 200, 24);
  // Both classes start null and the five numbers all differ, so a class left unset, or a preset
  // overwritten or swapped, shows in the checks below.
  CtlEditAutoListInfo info{nullptr, nullptr, 1, 2, 3, 4, 5};
  FrameSendMessage(edit, CTL_EDITAUTO_MSG_QUERY_LIST, nullptr, &info);
  EXPECT_EQ(info.itemProc, UiCtlSelectableTextProc);
  EXPECT_EQ(info.viewProc, UiCtlAutoCompletePopupProc);
  EXPECT_EQ((Floats{info.xOffset, info.widthExtra, info.yOffsetFar, info.yOffsetBelow,
                    info.maxHeight}),
            (Floats{1, 2, 3, 4, 5}));
}

TEST_F(UiCtlEditAuto, TheEditWearsTheEditBoxSkin) {
  FrameId edit = Ctl("edit", UiCtlEditAutoCompleteProc, 0, 0, 20, 300, 200, 24);
  Step();
  EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
  EXPECT_EQ(R(FrameGetInsets(edit)), (Floats{6, 3, 6, 3}));
  // The background art by focus, as on the product edit.
  auto arts = [&] {
    // Gathers the nonzero arts of layers 0 to 9 in layer order. The whole list is compared, so a
    // second art on any of these layers fails the test too.
    ArtList all;
    for (uint32_t layer = 0; layer < 10; ++layer)
      for (uint32_t art : LayerArts(edit, layer))
        if (art) all.push_back(art);
    return all;
  };
  EXPECT_EQ(arts(), ArtList{UI_CTL_EDIT_ART_BACKGROUND});
  FrameSetFocus(edit);
  Step();
  EXPECT_EQ(arts(), ArtList{UI_CTL_EDIT_ART_BACKGROUND_FOCUSED});
  FrameSetFocus(0);
}

TEST_F(UiCtlEditAuto, ThePopupsInsetsAndArtTurnWhenItLiesAboveItsEdit) {
  struct Case {
    float y;  // the popup's bottom in its parent's client
    bool flipped;
    Floats insets;
  };
  // The edit is 24 high, its middle at 12, and the popup 100 high: at y -100 its centre is -50,
  // below the middle; at 30 it is 80, above it.
  const Case cases[] = {{-100, false, {4, 4, 4, 2}}, {30, true, {4, 2, 4, 4}}};
  // A plain frame will do as the parent, since the flip depends on geometry alone.
  FrameId edit = Ctl("edit", FrameDefProc, 0, 0, 20, 300, 200, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    FrameId popup = Ctl("popup", UiCtlAutoCompletePopupProc, 0, 0, 0, c.y, 200, 100, edit, 1);
    // Layout is settled before the step, because both the insets and the drawing depend on where
    // the popup lies.
    FrRectLayoutPass();
    Step();
    EXPECT_TRUE(FrameHasClass(popup, UiCtlViewProc));
    EXPECT_EQ(UiCtlAutoCompletePopupFlipped(popup), c.flipped);
    EXPECT_EQ(R(FrameGetInsets(popup)), c.insets);
    ASSERT_EQ(LayerArts(popup, 0), ArtList{UI_CTL_ART_AUTO_POPUP});
    // The art's top row lies at the rect's top, or at its bottom when flipped.
    HGrModel art = Layer(popup, 0)[0];
    const FrameRect r = FrameRectInClient(popup);
    // Starts above the texture range of 0 to 1. If no vertex lay on the edge that should carry the
    // art's top, the 2 would remain and the first check below would fail.
    float vAtTop = 2, vAtBottom = 2;
    for (const FrVertex& v : FrModelVertices(art)) {
      if (v.y == r.y1) vAtTop = std::min(vAtTop, v.v);
      if (v.y == r.y0) vAtBottom = std::min(vAtBottom, v.v);
    }
    // v is 0 at the art's top, so the edge with the small v carries the art's top row and the
    // opposite edge must have a large one.
    EXPECT_LT(c.flipped ? vAtBottom : vAtTop, 0.1f);
    EXPECT_GT(c.flipped ? vAtTop : vAtBottom, 0.5f);
    // Frees child code 1 of the shared edit for the next case's popup.
    FrameDestroy(popup);
  }
}

}  // namespace
