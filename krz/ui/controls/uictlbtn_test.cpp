// The button, banner text, view, scroll bar and slider skins on frames of the
// recording device, each art file an image of its own colour: the art each
// state draws, the check mark images, the insets and the caption's place and
// colour, the measured width, the scroll bar's arrows and pieces in both arts,
// the view's bars and the slider's art by enabling.
#include "krz/ui/controls/uictlbtn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/ui/controls/uictlskin_testutil.h"

namespace {

using ArtList = std::vector<uint32_t>;
using Floats = std::vector<float>;

constexpr uint32_t PUSHLIKE = CTL_BTN_STYLE_PUSHLIKE;
constexpr ImgDims CHECK_ART{128, 32};
constexpr ImgDims ARROW_ART{64, 16};


class UiCtlBtn : public UiCtlSkinFixture {
 protected:
  // A button at {20, 20, 140, 52} with class flags on its skin's entry.
  FrameId Btn(uint32_t styles, uint32_t classFlags = 0, const wchar* caption = nullptr) {
    FrameId b = Ctl("b", UiCtlBtnProc, styles, 0, 20, 20, 120, 32);
    if (classFlags) FrameSetClassFlags(b, UiCtlBtnProc, classFlags, 0);
    FrameUpdateLayout(b);
    if (caption) CtlBtnSetLiteralText(b, caption);
    FrameInvalidate(b);
    FrRectLayoutPass();
    Step();
    return b;
  }
  // Holds the left button down over the button (it is pushed while held).
  void Press() {
    Feed({DownRec(0, 80, 36, 1)});
    Step();
  }
  void Release() {
    Feed({UpRec(0, 380, 280, 0)});
    Step();
  }
};

TEST_F(UiCtlBtn, TheBackgroundArtFollowsTheFlagsStylesAndState) {
  struct Case {
    uint32_t classFlags, styles;
    bool disabled, checked, pushed;
    uint32_t art;
  } cases[] = {
      {0, 0, false, false, false, UI_CTL_ART_BTN_UP},
      {0, 0, false, true, false, UI_CTL_ART_BTN_DOWN},
      {0, 0, false, false, true, UI_CTL_ART_BTN_DOWN},
      {0, 0, true, true, false, UI_CTL_ART_BTN_DISABLED},
      {0, CTL_BTN_STYLE_DEFAULT, false, false, false, UI_CTL_ART_BTN_DEFAULT_UP},
      {0, CTL_BTN_STYLE_DEFAULT, false, true, false, UI_CTL_ART_BTN_DEFAULT_DOWN},
      {0, CTL_BTN_STYLE_KEYS, false, false, false, UI_CTL_ART_BTN_DEFAULT_UP},
      {0, CTL_BTN_STYLE_KEYS, false, false, true, UI_CTL_ART_BTN_DEFAULT_DOWN},
      {0, CTL_BTN_STYLE_DEFAULT, true, false, false, UI_CTL_ART_BTN_DISABLED},
      {UI_CTL_BTN_FLAG_SMALL, 0, false, false, false, UI_CTL_ART_BTN_SMALL_UP},
      {UI_CTL_BTN_FLAG_SMALL, CTL_BTN_STYLE_DEFAULT, false, false, false, UI_CTL_ART_BTN_SMALL_UP},
      {UI_CTL_BTN_FLAG_SMALL, 0, false, true, false, UI_CTL_ART_BTN_SMALL_DOWN},
      {UI_CTL_BTN_FLAG_SMALL, 0, false, false, true, UI_CTL_ART_BTN_SMALL_DOWN},
      {UI_CTL_BTN_FLAG_SMALL, 0, true, true, false, UI_CTL_ART_BTN_SMALL_DISABLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.classFlags) + " " + std::to_string(c.styles) + " " +
                 std::to_string(c.disabled) + std::to_string(c.checked) +
                 std::to_string(c.pushed));
    FrameId b = Btn(PUSHLIKE | c.styles, c.classFlags);
    if (c.checked) CtlBtnSetChecked(b, true);
    if (c.disabled) FrameEnable(b, 0);
    if (c.pushed) Press();
    Step();
    EXPECT_EQ(CtlBtnIsPushed(b), c.pushed);
    // While pressed the pointer is over the button: the hover highlight follows.
    const ArtList want = c.pushed ? ArtList{c.art, UI_CTL_ART_BTN_HOVER} : ArtList{c.art};
    EXPECT_EQ(LayerArts(b, 0), want);
    ASSERT_FALSE(LayerArts(b, 0).empty());
    EXPECT_EQ(R(Bounds(Layer(b, 0)[0])), R(FrameRectInClient(b)));
    if (c.pushed) Release();
    FrameDestroy(b);
  }
}

TEST_F(UiCtlBtn, TheHoverHighlightCoversTheBackgroundOnlyWhileThePointerIsOver) {
  FrameId b = Btn(PUSHLIKE);
  EXPECT_EQ(LayerArts(b, 0), ArtList{UI_CTL_ART_BTN_UP});
  Hover(80, 36);
  ASSERT_EQ(LayerArts(b, 0), (ArtList{UI_CTL_ART_BTN_UP, UI_CTL_ART_BTN_HOVER}));
  EXPECT_EQ(R(Bounds(Layer(b, 0)[1])), R(Bounds(Layer(b, 0)[0])));
  // The background is nine-slice, the highlight one stretched piece.
  EXPECT_TRUE(NineSlice(Layer(b, 0)[0]));
  EXPECT_FALSE(NineSlice(Layer(b, 0)[1]));
  Hover(300, 250);
  EXPECT_EQ(LayerArts(b, 0), ArtList{UI_CTL_ART_BTN_UP});
}

TEST_F(UiCtlBtn, CheckMarksShowImagesZeroToFive) {
  struct Case {
    bool disabled, checked, pushed;
    uint32_t image;
  } cases[] = {
      {false, false, false, 0}, {false, false, true, 1}, {false, true, false, 2},
      {false, true, true, 3},   {true, true, false, 4},  {true, false, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    FrameId b = Btn(CTL_BTN_STYLE_CHECK);
    if (c.checked) CtlBtnSetChecked(b, true);
    if (c.disabled) FrameEnable(b, 0);
    if (c.pushed) Press();
    Step();
    ASSERT_EQ(LayerCount(b, 4), 1u);
    HGrModel mark = Layer(b, 4)[0];
    EXPECT_EQ(ArtOf(mark), UI_CTL_ART_BTN_CHECK_IMAGES);
    // Six 21 x 21 images in the art's top row.
    const ImgPoint corner = ImageCorner(mark, CHECK_ART);
    EXPECT_EQ(corner.x, c.image * 21);
    EXPECT_EQ(corner.y, 0u);
    // The mark is 18 x 18, centred on the left edge.
    EXPECT_EQ(R(Bounds(mark)), (Floats{0, 7, 18, 25}));
    if (c.pushed) Release();
    FrameDestroy(b);
  }
}

TEST_F(UiCtlBtn, WithoutThePushlikeStyleOnlyTheMarkAndCaptionShow) {
  FrameId b = Btn(CTL_BTN_STYLE_CHECK, 0, u"zero");
  Hover(80, 36);
  EXPECT_EQ(LayerCount(b, 0), 0u);
  EXPECT_EQ(R(FrameGetInsets(b)), (Floats{0, 0, 0, 0}));
  EXPECT_EQ(LayerArts(b, 4), ArtList{UI_CTL_ART_BTN_CHECK_IMAGES});
  ASSERT_EQ(LayerCount(b, 6), 1u);
  // The caption starts after the 18-unit mark and its 4-unit gap.
  EXPECT_EQ(Bounds(Layer(b, 6)[0]).x0, 22);
  // The same button as a pushlike one gets the insets.
  FrameId p = Btn(CTL_BTN_STYLE_CHECK | PUSHLIKE, 0, u"zero");
  EXPECT_EQ(R(FrameGetInsets(p)), (Floats{10, 11, 10, 9}));
  FrameSetClassFlags(p, UiCtlBtnProc, UI_CTL_BTN_FLAG_SMALL, 0);
  FrameUpdateLayout(p);
  EXPECT_EQ(R(FrameGetInsets(p)), (Floats{6, 5, 8, 6}));
}

TEST_F(UiCtlBtn, PressingMovesTheCaptionRightAndDown) {
  // The caption lies where it did in the client area, which moves.
  struct Case {
    uint32_t classFlags;
    Floats down;
    float dx, dy;
  } cases[] = {
      {0, {11, 10, 9, 10}, 1, -1},
      {UI_CTL_BTN_FLAG_SMALL, {6, 4, 8, 7}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classFlags);
    FrameId b = Btn(PUSHLIKE, c.classFlags, u"zero");
    ASSERT_EQ(LayerCount(b, 6), 1u);
    const Floats caption = R(Bounds(Layer(b, 6)[0]));
    const FrameRect up = FrameLookup(b)->rect.client;
    Press();
    EXPECT_EQ(R(FrameGetInsets(b)), c.down);
    const FrameRect down = FrameLookup(b)->rect.client;
    EXPECT_EQ(R(down), (Floats{up.x0 + c.dx, up.y0 + c.dy, up.x1 + c.dx, up.y1 + c.dy}));
    ASSERT_EQ(LayerCount(b, 6), 1u);
    EXPECT_EQ(R(Bounds(Layer(b, 6)[0])), caption);
    Release();
    EXPECT_EQ(R(FrameLookup(b)->rect.client), R(up));
    // Checked holds the same offset.
    CtlBtnSetChecked(b, true);
    EXPECT_EQ(R(FrameGetInsets(b)), c.down);
    FrameDestroy(b);
  }
}

TEST_F(UiCtlBtn, MeasureKeepsTheFlagsMinimumWidth) {
  // The caption "zero" measures 16 x 16; flag 2 wins over flag 4.
  const std::pair<uint32_t, float> cases[] = {{0, 16}, {2, 100}, {4, 120}, {6, 100}};
  for (const auto& [flags, width] : cases) {
    SCOPED_TRACE(flags);
    FrameId b = Btn(0, flags, u"zero");
    const Vec2 size = FrameCalcSize(b, {1000, 1000});
    EXPECT_EQ(size.x, width);
    EXPECT_EQ(size.y, 16);
    FrameDestroy(b);
  }
}

TEST_F(UiCtlBtn, CaptionsAreWhiteAndGreyWhileDisabledOrInTheBlinksOffPhase) {
  FrameId b = Btn(PUSHLIKE, 0, u"zero");
  auto caption = [&] {
    Step();
    EXPECT_EQ(LayerCount(b, 6), 1u);
    return LayerCount(b, 6) ? CtlTextRgb(Layer(b, 6)[0]) : 0u;
  };
  EXPECT_TRUE(TextIs(caption(), 0xFFFFFF));
  FrameEnable(b, 0);
  EXPECT_TRUE(TextIs(caption(), 0xA0A0A0));
  FrameEnable(b, 1);
  EXPECT_TRUE(TextIs(caption(), 0xFFFFFF));
  // The blink starts in its off phase, then turns on after one interval (a
  // timer re-armed by its handler takes that step's time too, so the steps
  // are shorter than the interval).
  const float interval = 0.5f;
  CtlBtnSetBlink(b, &interval);
  EXPECT_TRUE(TextIs(caption(), 0xA0A0A0));
  Step(0.25f);
  EXPECT_TRUE(TextIs(caption(), 0xA0A0A0));
  Step(0.25f);
  EXPECT_TRUE(TextIs(caption(), 0xFFFFFF));
  CtlBtnSetBlink(b, nullptr);
}

TEST_F(UiCtlBtn, CheckSizeReplyIsEighteenSquareWithAGapOfFour) {
  FrameId b = Btn(CTL_BTN_STYLE_CHECK);
  CtlBtnCheckSize size{};
  FrameSendMessage(b, CTL_BTN_MSG_CHECK_SIZE, nullptr, &size);
  EXPECT_EQ(size.height, 18);
  EXPECT_EQ(size.width, 18);
  EXPECT_EQ(size.gap, 4);
}

TEST_F(UiCtlBtn, TheBannerTextIsWhiteOnItsStrip) {
  FrameId t = Ctl("t", UiCtlBannerTextProc, 0, 0, 10, 100, 200, 40);
  CtlTextSetText(t, u"title");
  FrameInvalidate(t);
  Step();
  EXPECT_EQ(CtlTextGetColor(t), 0xFFFFFFFFu);
  EXPECT_EQ(FrameLookup(t)->textStyle, 8);
  EXPECT_EQ(R(FrameGetInsets(t)), (Floats{12, 8, 12, 8}));
  ASSERT_EQ(LayerArts(t, 2), ArtList{UI_CTL_ART_BANNER_TEXT});
  // Over the whole frame, insets included.
  EXPECT_EQ(R(Bounds(Layer(t, 2)[0])), (Floats{-12, -8, 188, 32}));
}

class UiCtlScroll : public UiCtlSkinFixture {
 protected:
  // A bar of 100 positions, a page of 10, at {50, 50} sized w x h.
  FrameId Bar(uint32_t styles, float w, float h) {
    FrameId bar = Ctl("bar", UiCtlScrollProc, styles, 0, 50, 50, w, h);
    CtlScrollSetRange(bar, {0, 99});
    CtlScrollSetPageSize(bar, 10);
    CtlScrollSetPos(bar, 20);
    Step();
    return bar;
  }
  // The arrow images of layer 4 (start then far) and the pieces' arts.
  std::vector<uint32_t> ArrowImages(FrameId bar) {
    std::vector<uint32_t> images;
    for (HGrModel m : Layer(bar, 4))
      if (ArtOf(m) == UI_CTL_ART_SCROLL_ARROWS || ArtOf(m) == UI_CTL_ART_SCROLL_ARROWS_HORZ)
        images.push_back(ImageCorner(m, ARROW_ART).x / 16);
    return images;
  }
};

TEST_F(UiCtlScroll, ArrowsTrackAndThumbInBothArts) {
  struct Case {
    uint32_t styles;
    float w, h;
    // Points on the start and the far arrow.
    float startX, startY, farX, farY;
    uint32_t arrows, track, thumb;
  } cases[] = {
      {0, 16, 200, 58, 242, 58, 58, UI_CTL_ART_SCROLL_ARROWS, UI_CTL_ART_SCROLL_TRACK,
       UI_CTL_ART_SCROLL_THUMB},
      {CTL_SCROLL_STYLE_HORZ, 200, 16, 58, 58, 242, 58, UI_CTL_ART_SCROLL_ARROWS_HORZ,
       UI_CTL_ART_SCROLL_TRACK_HORZ, UI_CTL_ART_SCROLL_THUMB_HORZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.styles);
    FrameId bar = Bar(c.styles, c.w, c.h);
    // The arrows are 16 long; the track between them, the thumb above it.
    EXPECT_EQ(LayerArts(bar, 4), (ArtList{c.track, c.arrows, c.arrows}));
    EXPECT_EQ(LayerArts(bar, 5), ArtList{c.thumb});
    EXPECT_TRUE(NineSlice(Layer(bar, 4)[0]));
    EXPECT_FALSE(NineSlice(Layer(bar, 5)[0]));
    const FrameRect track = Bounds(Layer(bar, 4)[0]);
    EXPECT_EQ(c.styles ? track.x1 - track.x0 : track.y1 - track.y0, 200 - 32);
    EXPECT_EQ(ArrowImages(bar), (std::vector<uint32_t>{0, 1}));
    Feed({DownRec(0, c.startX, c.startY, 1)});
    Step();
    EXPECT_EQ(CtlScrollGetElement(bar), CTL_SCROLL_ELEMENT_START_ARROW);
    EXPECT_EQ(ArrowImages(bar), (std::vector<uint32_t>{2, 1}));
    Feed({UpRec(0, c.startX, c.startY, 0)});
    Feed({DownRec(0, c.farX, c.farY, 1)});
    Step();
    EXPECT_EQ(CtlScrollGetElement(bar), CTL_SCROLL_ELEMENT_FAR_ARROW);
    EXPECT_EQ(ArrowImages(bar), (std::vector<uint32_t>{0, 3}));
    Feed({UpRec(0, c.farX, c.farY, 0)});
    Step();
    EXPECT_EQ(ArrowImages(bar), (std::vector<uint32_t>{0, 1}));
    // The bar is 16 thick with 16-long arrows.
    const CtlScrollMetrics metrics = CtlQuery<CtlScrollMetrics>(bar, CTL_SCROLL_MSG_METRICS);
    EXPECT_EQ(metrics.thickness, 16);
    EXPECT_EQ(metrics.arrowLength, 16);
    FrameDestroy(bar);
  }
}

uintptr_t TallPageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    auto* m = static_cast<FrameMsgMeasure*>(param);
    if (m->result) *m->result = {100, 1000};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

TEST_F(UiCtlScroll, TheViewsBarsWearTheScrollSkin) {
  FrameProc skin = nullptr;
  FrameId view = Ctl("view", UiCtlViewProc, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 0, 10, 10, 150, 120);
  FrameSendMessage(view, CTL_VIEW_MSG_GET_SCROLL_SKIN, nullptr, &skin);
  EXPECT_EQ(skin, UiCtlScrollProc);
  CtlViewSetContent(view, 0, TallPageProc, 0);
  Step();
  Step();
  FrameId bar = FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL);
  ASSERT_NE(bar, 0u);
  EXPECT_TRUE(FrameHasClass(bar, UiCtlScrollProc));
  EXPECT_EQ(LayerArts(bar, 5), ArtList{UI_CTL_ART_SCROLL_THUMB});
}

TEST_F(UiCtlScroll, TheSlidersArtFollowsEnabling) {
  const CtlSliderRange range{0, 10};
  FrameId s = Ctl("s", UiCtlSliderProc, 0, reinterpret_cast<uintptr_t>(&range), 20, 20, 200, 40);
  Step();
  const CtlSliderMetrics metrics = CtlQuery<CtlSliderMetrics>(s, CTL_SLIDER_MSG_METRICS);
  EXPECT_EQ(metrics.trackThickness, 16);
  EXPECT_EQ(metrics.knobHeight, 32);
  EXPECT_EQ(metrics.knobWidth, 32);
  ASSERT_EQ(LayerArts(s, 4), ArtList{UI_CTL_ART_SLIDER_TRACK});
  ASSERT_EQ(LayerArts(s, 5), ArtList{UI_CTL_ART_SLIDER_THUMB});
  EXPECT_TRUE(NineSlice(Layer(s, 4)[0]));
  EXPECT_FALSE(NineSlice(Layer(s, 5)[0]));
  // A 16-high track across the middle, a 32 x 32 thumb.
  EXPECT_EQ(R(Bounds(Layer(s, 4)[0])), (Floats{0, 12, 200, 28}));
  const FrameRect thumb = Bounds(Layer(s, 5)[0]);
  EXPECT_EQ(thumb.x1 - thumb.x0, 32);
  EXPECT_EQ(thumb.y1 - thumb.y0, 32);
  FrameEnable(s, 0);
  Step();
  EXPECT_EQ(LayerArts(s, 4), ArtList{UI_CTL_ART_SLIDER_TRACK_DISABLED});
  EXPECT_EQ(LayerArts(s, 5), ArtList{UI_CTL_ART_SLIDER_THUMB_DISABLED});
  FrameEnable(s, 1);
  Step();
  EXPECT_EQ(LayerArts(s, 4), ArtList{UI_CTL_ART_SLIDER_TRACK});
  EXPECT_EQ(LayerArts(s, 5), ArtList{UI_CTL_ART_SLIDER_THUMB});
}

}  // namespace
