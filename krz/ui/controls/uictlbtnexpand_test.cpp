// The expand button's images and the group header built on it: toggling from
// the button and from the name, the notifications, the fixed style and the
// class messages.
#include "krz/ui/controls/uictlbtnexpand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlgroupheader.h"
#include "krz/ui/controls/uictlskin_testutil.h"

namespace {

constexpr ImgDims EXPAND_ART{32, 32};

class UiCtlExpand : public UiCtlSkinFixture {
 protected:
  // The expand image the button's model shows (16 x 16 cells, two per row).
  uint32_t ShownImage(FrameId b) {
    for (uint32_t layer = 0; layer < 10; ++layer)
      for (HGrModel m : Layer(b, layer))
        if (ArtOf(m) == UI_CTL_ART_BTN_EXPAND) {
          const ImgPoint corner = ImageCorner(m, EXPAND_ART);
          return corner.y / 16 * 2 + corner.x / 16;
        }
    return ~0u;
  }
  static void SetHover(FrameId f, bool on) {
    if (on)
      FrameLookup(f)->state |= FRAME_STATE_MOUSE_OVER;
    else
      FrameLookup(f)->state &= ~FRAME_STATE_MOUSE_OVER;
    FrameInvalidate(f);
  }
};

TEST_F(UiCtlExpand, TheImageFollowsHoverAndCheck) {
  struct Case {
    bool hovered, checked;
    uint32_t image;
  };
  const Case cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
  FrameId b = Ctl("expand", UiCtlBtnExpandProc, 0, 0, 20, 20, 16, 16);
  EXPECT_EQ(FrameTestStyles(b, CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_PRESS),
            CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_PRESS);
  EXPECT_EQ(R(FrameGetInsets(b)), (std::vector<float>{0, 0, 0, 0}));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hovered << c.checked);
    CtlBtnSetChecked(b, c.checked);
    SetHover(b, c.hovered);
    Step();
    EXPECT_EQ(ShownImage(b), c.image);
    EXPECT_EQ(UiCtlBtnExpandImage(c.hovered, c.checked), c.image);
  }
  // A press checks it (the click comes on the press).
  SetHover(b, false);
  CtlBtnSetChecked(b, false);
  Feed({DownRec(0, 28, 28, 1), UpRec(0, 28, 28, 0)});
  Step();
  EXPECT_TRUE(CtlBtnGetChecked(b));
}

class UiCtlGroupHeader : public UiCtlExpand {
 protected:
  FrameId Header(uint32_t styles) {
    m_name = Id(0);
    FrameId h = Ctl("header", UiCtlGroupHeaderProc, styles,
                    reinterpret_cast<uintptr_t>(m_name.c_str()), 20, 300, 200, 20);
    EXPECT_TRUE(PumpUntil([&] {
      Step();
      return CtlTextBtnGetTextLength(FrameGetChild(h, UI_CTL_GROUPHEADER_CHILD_NAME)) > 0;
    }));
    Notes();
    return h;
  }
  std::u16string m_name;
};

TEST_F(UiCtlGroupHeader, TheNameAndTheButtonToggleTheGroupAndTellTheParent) {
  FrameId h = Header(0);
  FrameId expand = FrameGetChild(h, UI_CTL_GROUPHEADER_CHILD_EXPAND);
  FrameId name = FrameGetChild(h, UI_CTL_GROUPHEADER_CHILD_NAME);
  ASSERT_TRUE(expand && name);
  EXPECT_TRUE(FrameHasClass(expand, UiCtlBtnExpandProc));
  EXPECT_EQ(CtlTextBtnGetColor(name), UI_CTL_GROUPHEADER_NAME_COLOR);
  EXPECT_EQ(CtlTextBtnGetHoverColor(name), UI_CTL_GROUPHEADER_LINK_COLOR);
  // The button on the left, the name beside it.
  const IFrame* e = FrameLookup(expand);
  const IFrame* n = FrameLookup(name);
  EXPECT_LT(e->rect.frame.x1, n->rect.frame.x0 + 0.5f);
  EXPECT_FALSE(UiCtlGroupHeaderIsOpen(h));
  // A left press on the name opens it, a second closes it.
  const float nx = (n->rect.frame.x0 + n->rect.frame.x1) / 2;
  const float ny = (n->rect.frame.y0 + n->rect.frame.y1) / 2;
  Feed({DownRec(0, nx, ny, 1), UpRec(0, nx, ny, 0)});
  Step();
  EXPECT_TRUE(UiCtlGroupHeaderIsOpen(h));
  EXPECT_EQ(ShownImage(expand) & 2u, 2u);
  Feed({DownRec(0, nx, ny, 1), UpRec(0, nx, ny, 0)});
  Step();
  EXPECT_FALSE(UiCtlGroupHeaderIsOpen(h));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"6 0 1", "6 0 0"}));
  // The right button does nothing.
  Feed({DownRec(1, nx, ny, 2), UpRec(1, nx, ny, 0)});
  Step();
  EXPECT_FALSE(UiCtlGroupHeaderIsOpen(h));
  // 72 opens it as the button does; 71 reads the decoded name.
  UiCtlGroupHeaderSetOpen(h, true);
  EXPECT_TRUE(UiCtlGroupHeaderIsOpen(h));
  TArray<wchar> text;
  FrameSendMessage(h, UI_CTL_GROUPHEADER_MSG_GET_NAME, &text, nullptr);
  EXPECT_EQ(std::u16string(text.Data()), u"zero");
}

TEST_F(UiCtlGroupHeader, TheFixedStyleHidesTheButtonAndDisablesTheName) {
  FrameId h = Header(UI_CTL_GROUPHEADER_STYLE_FIXED);
  EXPECT_FALSE(FrameIsVisible(FrameGetChild(h, UI_CTL_GROUPHEADER_CHILD_EXPAND)));
  EXPECT_FALSE(FrameIsEnabled(FrameGetChild(h, UI_CTL_GROUPHEADER_CHILD_NAME)));
  FrameId plain = Header(0);
  EXPECT_TRUE(FrameIsVisible(FrameGetChild(plain, UI_CTL_GROUPHEADER_CHILD_EXPAND)));
  EXPECT_TRUE(FrameIsEnabled(FrameGetChild(plain, UI_CTL_GROUPHEADER_CHILD_NAME)));
}

}  // namespace
