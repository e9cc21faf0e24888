// The tip frame and panel skins: close box, insets and hit code by class
// flag, the tint's border and fill, and the panel's art by class flags.
#include "krz/ui/controls/uictltip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frmouse.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlpanel.h"

namespace {

using Arts = std::vector<uint32_t>;

uintptr_t PlainProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class UiCtlTip : public UiCtlFixture {
 protected:
  // A 200 x 160 frame at (40, 50) of the parent with the skin on top.
  FrameId Skinned(FrameProc skin, uint32_t flags) {
    FrameId id = Ctl("skinned", PlainProc, 0, 0, 40, 50, 200, 160);
    FrameAddClass(id, skin, flags);
    Step();
    return id;
  }
  static uint32_t HitCode(FrameId id, Vec2 point) {
    uint32_t result = 1;
    FrameMsgHitTest msg{point, 200, 160, &result};
    FrameLookup(id)->msg.Send(FRAME_MSG_HIT_TEST, &msg, nullptr);
    return result;
  }
  static void ExpectInsets(FrameId id, FrameMsgInsets want) {
    FrameMsgInsets got = FrameGetInsets(id);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.bottom, want.bottom);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.top, want.top);
  }
};

// Without class flag 1 the tip has no close box, answers no hit code and
// keeps a top inset of 9; with it, the close box sits 4 in from the top right
// corner and the top inset is 20.
TEST_F(UiCtlTip, CloseBoxInsetsAndHitCodeByClassFlag) {
  FrameId plain = Skinned(UiCtlTipProc, 0);
  EXPECT_EQ(LayerCount(plain, 2), 0u);
  EXPECT_EQ(HitCode(plain, {186, 146}), 1u);
  ExpectInsets(plain, {7, 9, 7, 9});

  FrameId closable = Skinned(UiCtlTipProc, UI_CTL_TIP_CLOSABLE);
  ASSERT_EQ(LayerCount(closable, 2), 1u);
  EXPECT_EQ(Bounds(Layer(closable, 2)[0]), (FrameRect{180, 140, 196, 156}));
  for (Vec2 p : {Vec2{186, 146}, Vec2{180, 140}, Vec2{195.5f, 155.5f}})
    EXPECT_EQ(HitCode(closable, p), 2u) << p.x << ", " << p.y;
  for (Vec2 p : {Vec2{179.5f, 146}, Vec2{196, 146}, Vec2{186, 156}, Vec2{186, 139.5f}})
    EXPECT_EQ(HitCode(closable, p), 1u) << p.x << ", " << p.y;
  ExpectInsets(closable, {7, 9, 7, 20});
  // The pointer over the close box shows image 1.
  const FrameRect abs = FrameLookup(closable)->rect.frame;
  Feed({MoveRec(abs.x0 + 188, abs.y0 + 144)});
  Step();
  float u = 2;
  for (const FrVertex& v : FrModelVertices(Layer(closable, 2)[0])) u = std::min(u, v.u);
  EXPECT_EQ(int(u * 4 + 0.01f), 1);
  Feed({LeaveRec()});
  FrameDestroy(plain);
  FrameDestroy(closable);
}

// A tint with alpha draws the tinted border and a fill 2 inside the rect; a
// tint of alpha 0 draws the plain border and no fill.
TEST_F(UiCtlTip, TintChoosesBorderAndFill) {
  FrameId id = Skinned(UiCtlTipProc, 0);
  EXPECT_EQ(LayerArts(id, 1), Arts{UI_CTL_TIP_ART_BORDER});
  EXPECT_EQ(Bounds(Layer(id, 1)[0]), (FrameRect{0, 0, 200, 160}));
  EXPECT_EQ(LayerCount(id, 0), 0u);
  UiCtlSetTint(id, 0x80306090);
  Step();
  EXPECT_EQ(LayerArts(id, 1), Arts{UI_CTL_TIP_ART_BORDER_TINTED});
  ASSERT_EQ(LayerCount(id, 0), 1u);
  EXPECT_TRUE(NearColor(ModelColor(Layer(id, 0)[0]), 0x80306090));
  EXPECT_EQ(Bounds(Layer(id, 0)[0]), (FrameRect{2, 2, 198, 158}));
  // Alpha 0 is no tint, whatever the colour.
  UiCtlSetTint(id, 0x00306090);
  Step();
  EXPECT_EQ(LayerArts(id, 1), Arts{UI_CTL_TIP_ART_BORDER});
  EXPECT_EQ(LayerCount(id, 0), 0u);
  // The same tint again changes nothing.
  UiCtlSetTint(id, 0x00306090);
  EXPECT_EQ(FrameLookup(id)->content.invalid, 0u);
  FrameDestroy(id);
}

// The panel's art by class flags: the overlay on layer 9 with flag 0x1,
// otherwise the first of 0x8, 0x2, 0x4, 0x10 on layer 0; 0x20 makes it half
// transparent.
TEST_F(UiCtlTip, PanelArtByClassFlags) {
  struct Case {
    uint32_t flags;
    uint32_t layer;
    uint32_t art;
  } cases[] = {
      {0x00, 0, UI_CTL_PANEL_ART_PLAIN}, {0x02, 0, UI_CTL_PANEL_ART_2},
      {0x04, 0, UI_CTL_PANEL_ART_4},     {0x10, 0, UI_CTL_PANEL_ART_10},
      {0x08, 0, UI_CTL_PANEL_ART_8},     {0x1E, 0, UI_CTL_PANEL_ART_8},
      {0x16, 0, UI_CTL_PANEL_ART_2},     {0x14, 0, UI_CTL_PANEL_ART_4},
      {0x01, 9, UI_CTL_PANEL_ART_OVERLAY}, {0x09, 9, UI_CTL_PANEL_ART_OVERLAY},
      {0x20, 0, UI_CTL_PANEL_ART_PLAIN}, {0x21, 9, UI_CTL_PANEL_ART_OVERLAY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    FrameId id = Skinned(UiCtlPanelProc, c.flags);
    EXPECT_EQ(LayerArts(id, c.layer), Arts{c.art});
    EXPECT_EQ(LayerCount(id, c.layer == 0 ? 9 : 0), 0u);
    if (LayerCount(id, c.layer) == 1) {
      EXPECT_EQ(Bounds(Layer(id, c.layer)[0]), (FrameRect{0, 0, 200, 160}));
      EXPECT_EQ(SubmodelColor(Layer(id, c.layer)[0]), c.flags & 0x20 ? 0x80ffffffu : 0xffffffffu);
    }
    FrameDestroy(id);
  }
  // The 0x8 background takes its own texture operation.
  FrameId eight = Skinned(UiCtlPanelProc, 0x08);
  FrameId two = Skinned(UiCtlPanelProc, 0x02);
  EXPECT_NE(FrModelMaterialInfo(Layer(eight, 0)[0]).shaderId,
            FrModelMaterialInfo(Layer(two, 0)[0]).shaderId);
  FrameDestroy(eight);
  FrameDestroy(two);
}

TEST_F(UiCtlTip, PanelInsets) {
  FrameId plain = Skinned(UiCtlPanelProc, 0);
  ExpectInsets(plain, {6, 4, 6, 4});
  FrameId eight = Skinned(UiCtlPanelProc, 0x0A);
  ExpectInsets(eight, {4, 9, 4, 10});
  // The overlay leaves the insets to the lower classes.
  FrameId overlay = Skinned(UiCtlPanelProc, 0x09);
  ExpectInsets(overlay, {0, 0, 0, 0});
  for (FrameId id : {plain, eight, overlay}) FrameDestroy(id);
}

// The tip button: its child button, what passes between the two and the
// frame's parent, enabling, insets and measure.
TEST_F(UiCtlTip, TipButtonHoldsASmallProductButton) {
  const std::u16string caption = Id(1);
  FrameId tip = FrameCreate(m_parent, 0x21000 | 0x200 | 0x4, 7, UiCtlTipButtonProc,
                            reinterpret_cast<uintptr_t>(caption.c_str()), nullptr);
  FrameSetRect(tip, {40, 50}, {120, 40});
  Step();
  EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
  const FrameId button = FrameGetChild(tip, 0);
  ASSERT_TRUE(button);
  // Styles from 0x1000 up plus 0x280, and class flag 1 on the button's class.
  EXPECT_EQ(FrameLookup(button)->styles, 0x21000u | 0x280u);
  uint32_t buttonFlags = 0;
  for (const FrameClassEntry& e : FrameLookup(button)->msg.m_classes)
    if (e.proc == UiCtlBtnProc) buttonFlags = e.flags & ~CLASS_FLAG_DISPATCHABLE;
  EXPECT_EQ(buttonFlags, UI_CTL_BTN_FLAG_SMALL);
  // The create parameter is the button's caption.
  EXPECT_TRUE(PumpUntil([&] {
    Step();
    return LayerCount(button, 6) > 0;
  }));
  // The button's notifications from 6 reach the frame's parent unchanged, as
  // the frame's own; lower codes stay.
  FrameNotifyParent(button, 6, 42, 9);
  FrameLookup(button)->msg.Notify(FRAME_NOTIFY_MOUSE_DOWN, 0, 0);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"6 7 42"}));
  // Class messages go to the button.
  CtlBtnSetChecked(button, true);
  uint32_t checked = 0;
  EXPECT_EQ(FrameSendMessage(tip, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked), 0u);
  EXPECT_EQ(checked, 1u);
  // Insets: the tip's {7, 9, 7, 9} less 2; the measured size is the button's.
  FrameMsgInsets insets = FrameGetInsets(tip);
  EXPECT_EQ(insets.left, 5);
  EXPECT_EQ(insets.bottom, 7);
  EXPECT_EQ(insets.right, 5);
  EXPECT_EQ(insets.top, 7);
  Vec2 size{-1, -1};
  FrameMsgMeasure measure{300, 300, &size};
  FrameLookup(tip)->msg.Send(FRAME_MSG_MEASURE, &measure, nullptr);
  const Vec2 buttonSize = FrameCalcSize(button, {300, 300});
  EXPECT_GT(buttonSize.x, 0);
  EXPECT_EQ(size.x, buttonSize.x);
  EXPECT_EQ(size.y, buttonSize.y);
  // Enabling reaches the button; both take the mouse only while enabled.
  FrameEnable(tip, 0);
  EXPECT_FALSE(FrameIsEnabled(button));
  EXPECT_EQ(FrameSetMouseFlags(tip, 0, 0) & 17u, 0u);
  EXPECT_EQ(FrameSetMouseFlags(button, 0, 0) & 17u, 0u);
  FrameEnable(tip, 1);
  EXPECT_TRUE(FrameIsEnabled(button));
  EXPECT_EQ(FrameSetMouseFlags(tip, 0, 0) & 17u, 17u);
  EXPECT_EQ(FrameSetMouseFlags(button, 0, 0) & 17u, 17u);
  FrameDestroy(tip);
}

}  // namespace
