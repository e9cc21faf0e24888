// The dialog frame class: insets and hit codes by class flags, the close key
// against the preference, the tint, the art of each layer, the title with its
// hot key and the close box's images.
#include "krz/ui/controls/uictldlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlart.h"

namespace {

using Arts = std::vector<uint32_t>;

std::vector<uintptr_t> g_placed;  // parameters of notice 0x10000083
uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == UI_CTL_DLG_MSG_PLACED) g_placed.push_back(reinterpret_cast<uintptr_t>(param));
  return FrameDefProc(hdr, param, reply);
}

uintptr_t PlainProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class UiCtlDlg : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0);
    g_placed.clear();
  }
  // A 320 x 200 dialog at (40, 50) of the parent.
  FrameId Dlg(uint32_t flags) {
    FrameId id = Ctl("dlg", PlainProc, 0, 0, 40, 50, 320, 200);
    FrameAddClass(id, UiCtlDlgProc, flags);
    Step();
    return id;
  }
  static uint32_t HitCode(FrameId id, Vec2 point, uint32_t given = 1) {
    uint32_t result = given;
    FrameMsgHitTest msg{point, 320, 200, &result};
    FrameLookup(id)->msg.Send(FRAME_MSG_HIT_TEST, &msg, nullptr);
    return result;
  }
  // The frame's registrations of the close key.
  static int CloseKeys(FrameId id) {
    int n = 0;
    FrKeyPart& part = FrameLookup(id)->key;
    for (FrKeyRegistration* r = part.m_registerList.Head(); r; r = part.m_registerList.Next(r))
      n += r->key == UI_CTL_DLG_CLOSE_KEY;
    return n;
  }
  static FrameRect Abs(FrameId id) { return FrameLookup(id)->rect.frame; }
  // The close box image: its texture's left u in quarters of the art.
  static int ImageIndex(HGrModel model) {
    float u = 2;
    for (const FrVertex& v : FrModelVertices(model)) u = std::min(u, v.u);
    return int(u * 4 + 0.01f);
  }
};

TEST_F(UiCtlDlg, InsetsByClassFlags) {
  struct Case {
    uint32_t flags;
    FrameMsgInsets insets;
  } cases[] = {
      {0x00, {14, 16, 14, 10}}, {0x20, {9, 10, 9, 3}},   {0x01, {14, 16, 14, 16}},
      {0x21, {9, 10, 9, 16}},   {0x40, {14, 16, 14, 30}}, {0x08, {14, 16, 14, 30}},
      {0x10, {14, 16, 14, 30}}, {0x59, {14, 16, 14, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    FrameId id = Dlg(c.flags);
    FrameMsgInsets got = FrameGetInsets(id);
    EXPECT_EQ(got.left, c.insets.left);
    EXPECT_EQ(got.bottom, c.insets.bottom);
    EXPECT_EQ(got.right, c.insets.right);
    EXPECT_EQ(got.top, c.insets.top);
    FrameDestroy(id);
  }
}

TEST_F(UiCtlDlg, HitCodesByFlagsAndPoint) {
  struct Case {
    uint32_t flags;
    Vec2 point;
    uint32_t code;
  } cases[] = {
      // The grip: 28 x 24 at the bottom right.
      {0x18, {310, 10}, 6},
      {0x08, {310, 10}, 9},
      {0x10, {310, 10}, 10},
      {0x18, {292, 0}, 6},
      {0x18, {291.5f, 10}, 1},
      {0x18, {310, 24}, 1},
      {0x00, {310, 10}, 1},
      // The close box: 16 x 16 with its top right at (312, 198) with a title
      // bar, at (310, 202) without.
      {0x41, {300, 190}, 2},
      {0x41, {296, 182}, 2},
      {0x41, {312, 190}, 12},
      {0x01, {300, 190}, 2},
      {0x01, {294, 201}, 2},
      {0x01, {290, 190}, 1},
      {0x01, {300, 185}, 1},
      {0x40, {300, 190}, 12},
      // The title strip: the top 20 units.
      {0x40, {0, 180}, 12},
      {0x40, {100, 179}, 1},
      {0x59, {100, 190}, 12},
      {0x59, {310, 5}, 6},
      {0x59, {300, 190}, 2},
      // Elsewhere the code stays as it came.
      {0x59, {100, 100}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " at " + std::to_string(c.point.x) + ", " +
                 std::to_string(c.point.y));
    FrameId id = Dlg(c.flags);
    EXPECT_EQ(HitCode(id, c.point), c.code);
    FrameDestroy(id);
  }
  // A code left alone is the one that came, whatever it is.
  FrameId id = Dlg(0x59);
  EXPECT_EQ(HitCode(id, {100, 100}, 0), 0u);
  FrameDestroy(id);
}

TEST_F(UiCtlDlg, CloseKeyFollowsFlagsAndPreference) {
  struct Case {
    uint32_t flags;
    uint32_t pref;
    int keys;
  } cases[] = {
      {0x01, 0, 1}, {0x03, 0, 0}, {0x01, 1, 0}, {0x03, 1, 0}, {0x00, 0, 0}, {0x40, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " pref " + std::to_string(c.pref));
    PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, c.pref);
    FrameId id = Dlg(c.flags);
    EXPECT_EQ(CloseKeys(id), c.keys);
    FrameDestroy(id);
  }
  PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0);
  // Switched while the dialog is open; a run that keeps it registered leaves
  // one registration.
  FrameId id = Dlg(0x01);
  FrameId keyless = Dlg(0x03);
  PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 1);
  EXPECT_EQ(CloseKeys(id), 0);
  PrefSetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0);
  EXPECT_EQ(CloseKeys(id), 1);
  PrefNotice other{UI_CTL_DLG_PREF_NO_CLOSE_KEY, 0};
  FrameBroadcast(PREF_MSG_FLAG, &other, nullptr);
  EXPECT_EQ(CloseKeys(id), 1);
  EXPECT_EQ(CloseKeys(keyless), 0);
  // The key closes the frame.
  FrameMsgKey key{UI_CTL_DLG_CLOSE_KEY, 0, 0};
  FrameLookup(id)->msg.Send(FRAME_MSG_KEY_DOWN, &key, nullptr);
  EXPECT_FALSE(FrameIsValid(id));
  FrameDestroy(keyless);
}

TEST_F(UiCtlDlg, SameTintTwiceInvalidatesOnce) {
  FrameId id = Dlg(0x58);
  EXPECT_EQ(FrameLookup(id)->content.invalid, 0u);
  UiCtlSetTint(id, 0x80102030);
  EXPECT_NE(FrameLookup(id)->content.invalid, 0u);
  Step();
  UiCtlSetTint(id, 0x80102030);
  EXPECT_EQ(FrameLookup(id)->content.invalid, 0u);
  UiCtlSetTint(id, 0);
  EXPECT_NE(FrameLookup(id)->content.invalid, 0u);
  FrameDestroy(id);
}

TEST_F(UiCtlDlg, PlacementNoticeAfterMoveOrResizeUnlessFlag4) {
  FrameId listener = Ctl("listener", ListenerProc, 0, 0, 0, 0, 10, 10);
  FrameRegisterMessage(listener, UI_CTL_DLG_MSG_PLACED);
  FrameId plain = Dlg(0x40);
  FrameId quiet = Dlg(0x44);
  for (FrameId id : {plain, quiet}) {
    FrameLookup(id)->msg.Send(FRAME_MSG_MOVE_END, nullptr, nullptr);
    FrameLookup(id)->msg.Send(FRAME_MSG_RESIZE_END, nullptr, nullptr);
  }
  EXPECT_EQ(g_placed, (std::vector<uintptr_t>{plain, plain}));
  FrameDestroy(plain);
  FrameDestroy(quiet);
}

// The art of each layer for a flag set of each body art, relative to the
// frame rect {0, 0, 320, 200}: decoration {-3, -5, 323, 212}, title strip
// its top 32 units, the body below it.
TEST_F(UiCtlDlg, PaintDrawsTheArtOfEachLayer) {
  struct Case {
    uint32_t flags;
    uint32_t tint;
    Arts border;  // layer 1
  } cases[] = {
      {0x00, 0, {UI_CTL_DLG_ART_FRAME}},
      {0x40, 0, {UI_CTL_DLG_ART_TITLE, UI_CTL_DLG_ART_BODY}},
      {0x41, 0x80102030, {UI_CTL_DLG_ART_TITLE, UI_CTL_DLG_ART_BODY}},
      {0x18, 0, {UI_CTL_DLG_ART_TITLE, UI_CTL_DLG_ART_BODY_RESIZE}},
      {0x08, 0, {UI_CTL_DLG_ART_TITLE, UI_CTL_DLG_ART_BODY_RESIZE_H}},
      {0x10, 0, {UI_CTL_DLG_ART_TITLE, UI_CTL_DLG_ART_BODY_RESIZE_V}},
      {0x10, 0x80102030, {UI_CTL_DLG_ART_TITLE, UI_CTL_DLG_ART_BODY_TINTED}},
      {0x18, 0x00102030, {UI_CTL_DLG_ART_TITLE, UI_CTL_DLG_ART_BODY_RESIZE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " tint " + std::to_string(c.tint));
    FrameId id = Dlg(c.flags);
    UiCtlSetTint(id, c.tint);
    Step();
    EXPECT_EQ(LayerArts(id, 1), c.border);
    const auto& border = Layer(id, 1);
    if (c.border.size() == 1) {
      EXPECT_EQ(Bounds(border[0]), (FrameRect{-3, -5, 323, 212}));
      EXPECT_EQ(SubmodelColor(border[0]), 0xffffffffu);
      EXPECT_EQ(LayerCount(id, 0), 0u);
    } else {
      EXPECT_EQ(Bounds(border[0]), (FrameRect{-3, 180, 323, 212}));
      EXPECT_EQ(Bounds(border[1]), (FrameRect{-3, -5, 323, 180}));
      // The tint fill: the body less 10 left, 14 below and 10 right.
      if (c.tint >> 24) {
        ASSERT_EQ(LayerCount(id, 0), 1u);
        EXPECT_TRUE(NearColor(ModelColor(Layer(id, 0)[0]), c.tint));
        EXPECT_EQ(Bounds(Layer(id, 0)[0]), (FrameRect{7, 9, 313, 180}));
      } else {
        EXPECT_EQ(LayerCount(id, 0), 0u);
      }
    }
    FrameDestroy(id);
  }
  // Without title bar, flag 0x80 draws the border half transparent.
  FrameId id = Dlg(0x80);
  ASSERT_EQ(LayerCount(id, 1), 1u);
  EXPECT_EQ(SubmodelColor(Layer(id, 1)[0]), 0x50ffffffu);
  FrameDestroy(id);
}

}  // namespace

namespace {

class UiCtlDlgTitle : public UiCtlDlg {
 protected:
  void SetUp() override {
    UiCtlDlg::SetUp();
    // Ids 4, 5 and 6.
    WriteLateStrings({u"Title", u"K", std::u16string(70, u'x')});
  }
  // A dialog with the decoded title and hot key of the string ids (-1: none).
  FrameId Titled(uint32_t flags, int title, int hotkey) {
    FrameId id = Dlg(flags);
    if (title >= 0) FrameSetTitle(id, Id(uint32_t(title)).c_str());
    if (hotkey >= 0) FrameSetHotkeyText(id, Id(uint32_t(hotkey)).c_str());
    EXPECT_TRUE(PumpUntil([&] {
      return (title < 0 || *FrameGetTitle(id)) && (hotkey < 0 || *FrameGetHotkeyText(id));
    }));
    Repaint(id);
    return id;
  }
  // The title's extent on layer 3 (characters are 4 wide).
  static FrameRect TitleBounds(FrameId id) {
    FrameRect r{1e9f, 1e9f, -1e9f, -1e9f};
    for (HGrModel m : Layer(id, 3)) {
      FrameRect b = Bounds(m);
      r = {std::min(r.x0, b.x0), std::min(r.y0, b.y0), std::max(r.x1, b.x1), std::max(r.y1, b.y1)};
    }
    return r;
  }
};

// The title with its hot key in the title rect, in the title colour; cut at
// 64 characters; nothing without a title bar.
TEST_F(UiCtlDlgTitle, TitleWithHotKeyIsDrawnAndCut) {
  auto width = [](FrameId id) {
    FrameRect b = TitleBounds(id);
    return b.x1 - b.x0;
  };
  FrameId plain = Titled(0x40, 4, -1);
  FrameId withKey = Titled(0x41, 4, 5);
  FrameId longTitle = Titled(0x40, 6, -1);
  FrameId longWithKey = Titled(0x40, 6, 5);
  // "Title" and "Title  [K]": five characters more, 4 units each.
  const float title = width(plain);
  EXPECT_FLOAT_EQ(width(withKey) - title, 20);
  EXPECT_FLOAT_EQ(width(longTitle) - title, 59 * 4);
  EXPECT_FLOAT_EQ(width(longWithKey), width(longTitle));
  // The title rect: from x0 + 16, in the top 20 units.
  for (FrameId id : {plain, withKey}) {
    ASSERT_EQ(LayerCount(id, 3), 1u);
    FrameRect b = TitleBounds(id);
    EXPECT_FLOAT_EQ(b.x0, 16);
    EXPECT_GE(b.y0, 180);
    EXPECT_LE(b.y1, 200);
    EXPECT_TRUE(NearColor(CtlTextRgb(Layer(id, 3)[0]), 0xdcdcdc, 17));
  }
  // No title bar: no title.
  FrameId bare = Titled(0x01, 4, 5);
  EXPECT_EQ(LayerCount(bare, 3), 0u);
  for (FrameId id : {plain, withKey, longTitle, longWithKey, bare}) FrameDestroy(id);
}

// The close box's image follows the pointer and the press over it.
TEST_F(UiCtlDlg, CloseBoxImagesFollowTheNonClientState) {
  for (uint32_t flags : {0x41u, 0x01u}) {
    SCOPED_TRACE(flags);
    FrameId id = Dlg(flags);
    ASSERT_EQ(LayerCount(id, 2), 1u);
    const FrameRect box = flags & 0x40 ? FrameRect{296, 182, 312, 198} : FrameRect{294, 186, 310, 202};
    EXPECT_EQ(Bounds(Layer(id, 2)[0]), box);
    EXPECT_EQ(ImageIndex(Layer(id, 2)[0]), 0);
    const FrameRect abs = Abs(id);
    const float x = abs.x0 + (box.x0 + box.x1) / 2, y = abs.y0 + (box.y0 + box.y1) / 2 - 4;
    Feed({MoveRec(x, y)});
    Step();
    EXPECT_EQ(ImageIndex(Layer(id, 2)[0]), 1);
    Feed({DownRec(0, x, y, 1)});
    Step();
    EXPECT_EQ(ImageIndex(Layer(id, 2)[0]), 2);
    // Dragged off the close box while pressed, then released elsewhere.
    Feed({MoveRec(abs.x0 + 100, abs.y0 + 100, 1)});
    Step();
    EXPECT_EQ(ImageIndex(Layer(id, 2)[0]), 0);
    Feed({UpRec(0, abs.x0 + 100, abs.y0 + 100, 0), LeaveRec()});
    Step();
    ASSERT_TRUE(FrameIsValid(id));
    EXPECT_EQ(ImageIndex(Layer(id, 2)[0]), 0);
    FrameDestroy(id);
  }
}

}  // namespace
