// The tab skins, the bullet and the plain text skin.
#include "krz/ui/controls/uictltabs.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/handle.h"

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/ui/controls/uictlbullet.h"
#include "krz/ui/controls/uictlskin_testutil.h"
#include "krz/ui/controls/uictltextshy.h"

namespace {

using Floats = std::vector<float>;
using ArtList = std::vector<uint32_t>;

class UiCtlTabs : public UiCtlSkinFixture {};

TEST_F(UiCtlTabs, TheTabRecordPerVariant) {
  FrameId tabs = Ctl("tabs", UiCtlTabsProc, 0, 0, 20, 20, 300, 200);
  // The last argument is the variant that reaches the skin as param: 0 here, 1 in the second query
  // below.
  const CtlPageMetrics m = CtlQuery<CtlPageMetrics>(tabs, CTL_PAGE_MSG_METRICS, 0);
  EXPECT_EQ(m.pageClass, UiCtlTabPageProc);
  EXPECT_EQ(m.tabClass, UiCtlTabBtnProc);
  EXPECT_EQ((Floats{m.leftMargin, m.tabSpacing, m.pageGap, m.tabHeight, m.minTabWidth}),
            (Floats{8, 0, -2, 26, 0}));
  // Variant 1 must give null classes as well as zero measures, so the whole record is checked.
  const CtlPageMetrics zero = CtlQuery<CtlPageMetrics>(tabs, CTL_PAGE_MSG_METRICS, 1);
  EXPECT_EQ(zero.pageClass, nullptr);
  EXPECT_EQ(zero.tabClass, nullptr);
  EXPECT_EQ((Floats{zero.leftMargin, zero.tabSpacing, zero.pageGap, zero.tabHeight,
                    zero.minTabWidth}),
            (Floats{0, 0, 0, 0, 0}));
  EXPECT_EQ(R(FrameGetInsets(tabs)), (Floats{0, 0, 0, 0}));
}

TEST_F(UiCtlTabs, PagesAndTabButtonsWearTheirArtAndInsets) {
  FrameId tabs = Ctl("tabs", UiCtlTabsProc, 0, 0, 20, 20, 300, 200);
  const wchar* captions[] = {u"One", u"Two"};
  // A page's child code is its page code and its tab button's is the complement: page 0 has button
  // -1, page 1 has button -2. The two ranges therefore never meet under the one parent.
  for (int32_t code = 0; code < 2; ++code) {
    CtlPageAddRecord rec{};
    rec.pageCode = code;
    rec.pageProc = FrameDefProc;
    FrameSendMessage(tabs, CTL_PAGE_MSG_ADD_PAGE, &rec, nullptr);
    CtlBtnSetLiteralText(FrameGetChild(tabs, ~code), captions[code]);
  }
  // Layout and a step must run before the layers are read, since the art and captions exist only
  // after a paint.
  FrRectLayoutPass();
  Step();
  FrameId page = FrameGetChild(tabs, 0);
  // No page is selected explicitly; the test relies on the first page added being the checked one.
  FrameId checked = FrameGetChild(tabs, ~0);
  FrameId unchecked = FrameGetChild(tabs, ~1);
  ASSERT_TRUE(page && checked && unchecked);
  EXPECT_EQ(LayerArts(page, 0), ArtList{UI_CTL_ART_TAB_PAGE});
  EXPECT_EQ(R(FrameGetInsets(page)), (Floats{8, 8, 8, 12}));
  EXPECT_EQ(LayerArts(checked, 0), ArtList{UI_CTL_ART_TAB_BTN_CHECKED});
  EXPECT_EQ(LayerArts(unchecked, 0), ArtList{UI_CTL_ART_TAB_BTN_UNCHECKED});
  // The checked and unchecked insets differ only vertically, 4 and 12 against 2 and 14, with the
  // same sum of 16.
  EXPECT_EQ(R(FrameGetInsets(checked)), (Floats{16, 4, 16, 12}));
  EXPECT_EQ(R(FrameGetInsets(unchecked)), (Floats{16, 2, 16, 14}));
  // Exactly one model shows that the engine's caption was not drawn beside the skin's.
  ASSERT_EQ(LayerCount(checked, FRAME_LAYER_TEXT), 1u);
  EXPECT_TRUE(TextIs(CtlTextRgb(Layer(checked, FRAME_LAYER_TEXT)[0]), 0xFFFFFF));
  // The unchecked button is disabled and repainted. A count of one then shows that the grey
  // caption replaced the white one instead of joining it.
  FrameEnable(unchecked, 0);
  Step();
  ASSERT_EQ(LayerCount(unchecked, FRAME_LAYER_TEXT), 1u);
  EXPECT_TRUE(TextIs(CtlTextRgb(Layer(unchecked, FRAME_LAYER_TEXT)[0]), 0xA0A0A0));
}

TEST_F(UiCtlTabs, TheBulletShowsImageZeroOnAndOneOffInTenByTen) {
  FrameId bullet = Ctl("bullet", UiCtlBulletProc, 0, 0, 20, 20, 10, 10);
  Step();
  CtlImageListImage image{};
  FrameSendMessage(bullet, CTL_IMAGELIST_MSG_GET_IMAGE, nullptr, &image);
  ASSERT_NE(image.imageList, nullptr);
  EXPECT_EQ(image.imageIndex, 0u);
  // The image query hands its caller a handle to the list, so the test closes it. The index-only
  // query below returns nothing to close.
  HandleCloseSafe(image.imageList);
  UiCtlBulletSetOn(bullet, false);
  // Starts at 9, which is neither expected answer, so a message left unanswered would fail the
  // check.
  uint32_t index = 9;
  FrameSendMessage(bullet, CTL_IMAGELIST_MSG_GET_IMAGE_INDEX, nullptr, &index);
  EXPECT_EQ(index, 1u);
  UiCtlBulletSetOn(bullet, true);
  FrameSendMessage(bullet, CTL_IMAGELIST_MSG_GET_IMAGE_INDEX, nullptr, &index);
  EXPECT_EQ(index, 0u);
  // 10 x 10 inside its insets.
  const Vec2 size = FrameCalcSize(bullet, {100, 100});
  // The right inset of 2 widens the 10 x 10 image to 12 x 10.
  EXPECT_EQ((Floats{size.x, size.y}), (Floats{10 + 2, 10}));
  EXPECT_EQ(R(FrameGetInsets(bullet)), (Floats{0, 0, 2, 0}));
}

TEST_F(UiCtlTabs, ThePlainTextsInsetsAreHalfAFontHeightWhenCentred) {
  FrameId plain = Ctl("text", UiCtlTextProc, 0, 0, 20, 20, 100, 40);
  FrameId centred = Ctl("text", UiCtlTextProc, CTLTEXT_STYLE_VCENTER, 0, 20, 80, 100, 40);
  const float half = FrameGetFontHeight(centred) / 2;
  // A zero font height would make both texts' insets equal and the centred case meaningless.
  EXPECT_GT(half, 0);
  EXPECT_EQ(R(FrameGetInsets(plain)), (Floats{0, 0, 0, 0}));
  EXPECT_EQ(R(FrameGetInsets(centred)), (Floats{0, half, 0, half}));
}

}  // namespace
