// The button control: clicks by mouse, keys and request with the notification
// log, check boxes and radio groups, hot keys, registered keys, measuring,
// blinking, captions across a language change and the draw hooks.
#include "engine/controls/ctlbtn.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmodel.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

// A skin class above a button: answers the check mark size and counts the
// caption draws and mark requests; passes everything on.
CtlBtnCheckSize g_checkSize{};
int g_markDraws = 0;
FrameRect g_markRect{};
std::vector<FrameTextRecord> g_captions;
uintptr_t SkinProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CTL_BTN_MSG_CHECK_SIZE) {
    *static_cast<CtlBtnCheckSize*>(reply) = g_checkSize;
    return 0;
  }
  if (hdr->msgId == CTL_BTN_MSG_DRAW_TEXT) g_captions.push_back(*static_cast<FrameTextRecord*>(param));
  if (hdr->msgId == FRAME_MSG_DRAW_ELEMENT) {
    auto* r = static_cast<FrameDrawElementRecord*>(param);
    if (r->element == 1) {
      ++g_markDraws;
      g_markRect = r->rect;
    }
  }
  return FrameDefProc(hdr, param, reply);
}

class CtlBtn : public CtlViewFixture {
 protected:
  FrameId Btn(const std::string& label, uint32_t styles = 0, const wchar* coded = nullptr,
              int32_t code = 0, FrameId parent = 0) {
    return Ctl(label, CtlBtnProc, styles, reinterpret_cast<uintptr_t>(coded), 10, 10, 100, 30,
               parent, code);
  }
  // The frame's key registrations as "key/flags" (without the registered mark).
  static Lines Keys(FrameId id) {
    Lines out;
    FrKeyPart& part = FrameLookup(id)->key;
    for (FrKeyRegistration* r = part.m_registerList.Head(); r; r = part.m_registerList.Next(r))
      out.push_back(std::to_string(r->key) + "/" +
                    std::to_string(r->flags & ~FRAME_KEY_FLAG_REGISTERED));
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string Key(uint32_t key, uint32_t flags) {
    return std::to_string(key) + "/" + std::to_string(flags);
  }
  // The client size the button asks for (the frame size less its 4-unit insets).
  static Vec2 Measure(FrameId id) {
    Vec2 size = FrameCalcSize(id, {1000, 1000});
    return {size.x - 8, size.y - 8};
  }
};

TEST_F(CtlBtn, AReleaseClicksOnlyOverTheButton) {
  FrameId b = Btn("b");
  // Press inside, release outside: no click, and the button is not pushed.
  Feed({DownRec(0, 50, 20, 1)});
  EXPECT_TRUE(CtlBtnIsPushed(b));
  Feed({MoveRec(300, 200, 1)});
  EXPECT_FALSE(CtlBtnIsPushed(b));
  Feed({UpRec(0, 300, 200, 0)});
  EXPECT_EQ(Notes(), Lines{});
  // Moving back in before the release clicks.
  Feed({DownRec(0, 50, 20, 1), MoveRec(300, 200, 1), MoveRec(60, 25, 1), UpRec(0, 60, 25, 0)});
  EXPECT_EQ(Notes(), Lines{"6 0 0"});
  EXPECT_FALSE(CtlBtnIsPushed(b));
  // Click on press: the press clicks, the release does not.
  FrameId p = Ctl("p", CtlBtnProc, CTL_BTN_STYLE_CLICK_ON_PRESS, 0, 200, 10, 50, 30, 0, 1);
  Feed({DownRec(0, 220, 20, 1)});
  EXPECT_EQ(Notes(), Lines{"6 1 0"});
  Feed({UpRec(0, 220, 20, 0)});
  EXPECT_EQ(Notes(), Lines{});
  (void)p;
}

TEST_F(CtlBtn, ACheckBoxTogglesAndNotifiesBeforeItsClick) {
  FrameId c = Btn("c", CTL_BTN_STYLE_CHECK, nullptr, 3);
  CtlBtnClick(c);
  EXPECT_TRUE(CtlBtnGetChecked(c));
  CtlBtnClick(c);
  EXPECT_FALSE(CtlBtnGetChecked(c));
  EXPECT_EQ(Notes(), (Lines{"7 3 0", "6 3 0", "8 3 0", "6 3 0"}));
  CtlBtnSetChecked(c, true);
  EXPECT_TRUE(CtlBtnGetChecked(c));
  EXPECT_EQ(Notes(), Lines{});
}

TEST_F(CtlBtn, DisabledOrPushedButtonsIgnoreClickRequests) {
  FrameId b = Btn("b", CTL_BTN_STYLE_CHECK);
  FrameEnable(b, 0);
  CtlBtnClick(b);
  EXPECT_FALSE(CtlBtnGetChecked(b));
  FrameEnable(b, 1);
  Feed({DownRec(0, 50, 20, 1)});
  ASSERT_TRUE(CtlBtnIsPushed(b));
  CtlBtnClick(b);
  EXPECT_FALSE(CtlBtnGetChecked(b));
  EXPECT_EQ(Notes(), Lines{});
}

TEST_F(CtlBtn, ARadioClickClearsItsGroupOnly) {
  const uint32_t R = CTL_BTN_STYLE_RADIO, G = CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_GROUP;
  struct Case {
    const char* name;
    std::vector<int> kinds;  // 0 plain frame, 1 radio, 2 radio starting a group
    int clicked;
    std::vector<bool> after;  // checked states after the click (radios only)
  } cases[] = {
      {"two groups", {2, 1, 1, 2, 1}, 2, {false, false, true, true, true}},
      {"a plain frame ends the walk", {1, 0, 1, 1}, 3, {true, false, false, true}},
      {"a group start is the last one cleared backward", {1, 2, 1, 1}, 3, {true, false, false, true}},
      {"forward up to the next group", {2, 1, 1, 2}, 0, {true, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FrameId> ids;
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      int k = c.kinds[i];
      FrameProc proc = k ? CtlBtnProc : ProcC;
      ids.push_back(Ctl("r" + std::to_string(i), proc, k == 2 ? G : k == 1 ? R : 0, 0,
                        10 + 40 * float(i), 10, 30, 20, 0, int32_t(i)));
      if (k) CtlBtnSetChecked(ids.back(), true);
    }
    Notes();
    if (c.clicked == 0) CtlBtnSetChecked(ids[0], false);
    CtlBtnClick(ids[size_t(c.clicked)]);
    std::string n = std::to_string(c.clicked);
    EXPECT_EQ(Notes(), c.clicked == 0 ? (Lines{"7 0 0", "6 0 0"}) : (Lines{"6 " + n + " 0"}));
    for (size_t i = 0; i < ids.size(); ++i) {
      if (!c.kinds[i]) continue;
      EXPECT_EQ(CtlBtnGetChecked(ids[i]), c.after[i]) << i;
    }
    for (FrameId id : ids) FrameDestroy(id);
  }
  // An unchecked radio is checked first: 7, then 6.
  FrameId r = Btn("r", R, nullptr, 9);
  CtlBtnClick(r);
  EXPECT_EQ(Notes(), (Lines{"7 9 0", "6 9 0"}));
}

TEST_F(CtlBtn, HotKeysComeFromTheCaption) {
  EXPECT_EQ(CtlBtnHotKey(u"_save"), u'S');
  EXPECT_EQ(CtlBtnHotKey(u"Slot _2"), u'2');
  EXPECT_EQ(CtlBtnHotKey(u"Quit_"), 0);
  EXPECT_EQ(CtlBtnHotKey(u"_ x"), 0);
  EXPECT_EQ(CtlBtnHotKey(u"no marker"), 0);
  EXPECT_EQ(CtlBtnHotKey(u"a_b_c"), u'B');
  FrameId b = Btn("b");
  CtlBtnSetLiteralText(b, u"_save");
  EXPECT_EQ(Keys(b), (Lines{Key('S', 0), Key('S', 3)}));
  CtlBtnSetLiteralText(b, u"Slot _2");
  EXPECT_EQ(Keys(b), (Lines{Key('2', 0), Key('2', 3)}));
  CtlBtnSetLiteralText(b, u"Quit_");
  EXPECT_EQ(Keys(b), Lines{});
  // The hot key clicks the button, plain and with Alt.
  CtlBtnSetLiteralText(b, u"_ok");
  Feed({KeyDownRec('O'), KeyUpRec('O'), KeyDownRec('O', 0, FRAME_MODIFIER_ALT),
        KeyUpRec('O', FRAME_MODIFIER_ALT)});
  EXPECT_EQ(Notes(), (Lines{"6 0 0", "6 0 0"}));
  // A coded caption replaces the literal one: the old keys go at once, the
  // new ones come with the decoded text.
  std::u16string coded = Id(1);  // "one"
  CtlBtnSetText(b, coded.c_str());
  EXPECT_EQ(Keys(b), Lines{});
}

TEST_F(CtlBtn, RegisteredKeysFollowTheStyles) {
  FrameId keys = Btn("keys", CTL_BTN_STYLE_KEYS);
  FrameId def = Btn("def", CTL_BTN_STYLE_DEFAULT);
  FrameId cancel = Btn("cancel", CTL_BTN_STYLE_CANCEL, nullptr, 2);
  EXPECT_EQ(Keys(keys), (Lines{Key(105, 0), Key(20, 0), Key(21, 0)}));
  EXPECT_EQ(Keys(def), (Lines{Key(105, 1), Key(20, 1), Key(21, 0)}));
  EXPECT_EQ(Keys(cancel), (Lines{Key(9, 1)}));
  FrameDestroy(def);
  // Escape reaches the cancel button while another frame has the focus.
  FrameId edit = F("edit", m_parent);
  FrameSetFocus(edit);
  Feed({KeyDownRec(9), KeyUpRec(9)});
  EXPECT_EQ(Notes(), Lines{"6 2 0"});
  // Space goes to the focused frame, and to the keys button without a focus.
  Feed({KeyDownRec(21), KeyUpRec(21)});
  EXPECT_EQ(Notes(), Lines{});
  FrameSetFocus(0);
  Feed({KeyDownRec(21), KeyUpRec(21)});
  EXPECT_EQ(Notes(), Lines{"6 0 0"});
  // A focused button clicks on any key it receives.
  FrameSetFocus(keys);
  Feed({KeyDownRec('X'), KeyUpRec('X')});
  EXPECT_EQ(Notes(), Lines{"6 0 0"});
}

TEST_F(CtlBtn, MeasureKeepsTheWidthAtLeastTheHeightTimesTheFactor) {
  float fh = FrameTextStyleGetHeight(0);
  FrameId plain = Btn("plain");
  CtlBtnSetLiteralText(plain, u"ab");
  Vec2 text = FrameMeasureText(plain, u"ab", 0xFFFFFFFF, {0, 0, 1000, 1000},
                               FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
  ASSERT_LT(text.x, text.y);
  EXPECT_EQ(Measure(plain).x, text.y);
  EXPECT_EQ(Measure(plain).y, text.y);
  FrameId wide = Btn("wide", 0x200000);
  CtlBtnSetLiteralText(wide, u"ab");
  EXPECT_EQ(Measure(wide).x, text.y * 4.5f);
  FrameId six = Btn("six", 0x300000);
  CtlBtnSetLiteralText(six, u"ab");
  EXPECT_EQ(Measure(six).x, text.y * 6);
  // Without a caption: a square of the font height.
  FrameId empty = Btn("empty");
  EXPECT_EQ(Measure(empty).x, fh);
  EXPECT_EQ(Measure(empty).y, fh);
  // A check box adds the mark its class reports, and is at least as high.
  g_checkSize = {40, 18, 4};
  FrameId check = Btn("check", CTL_BTN_STYLE_CHECK);
  FrameAddClass(check, SkinProc, CLASS_FLAG_DISPATCHABLE);
  CtlBtnSetLiteralText(check, u"ab");
  EXPECT_EQ(Measure(check).x, text.y + 22);
  EXPECT_EQ(Measure(check).y, 40);
  // Push-like: no mark area.
  FrameId pushlike = Btn("pushlike", CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_PUSHLIKE);
  FrameAddClass(pushlike, SkinProc, CLASS_FLAG_DISPATCHABLE);
  CtlBtnSetLiteralText(pushlike, u"ab");
  EXPECT_EQ(Measure(pushlike).x, text.y);
  g_checkSize = {};
}

TEST_F(CtlBtn, TheCaptionBlinksEachIntervalUntilStopped) {
  FrameId b = Btn("b");
  CtlBtnSetLiteralText(b, u"ab");
  Step();
  EXPECT_GT(LayerCount(b, 6), 0u);
  float interval = 0.5f;
  CtlBtnSetBlink(b, &interval);
  Step();
  EXPECT_EQ(LayerCount(b, 6), 0u);  // the blink starts hidden
  std::vector<bool> shown;
  for (int i = 0; i < 4; ++i) {
    Step(0.5f);
    shown.push_back(LayerCount(b, 6) > 0);
  }
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
  CtlBtnSetBlink(b, nullptr);
  Step();
  EXPECT_GT(LayerCount(b, 6), 0u);
  Step(0.5f);
  Step(0.5f);
  EXPECT_GT(LayerCount(b, 6), 0u);
}

TEST_F(CtlBtn, ALanguageChangeDecodesACodedCaptionAgainAndKeepsALiteralOne) {
  std::u16string coded = Id(4);  // in the late file
  FrameId b = Btn("b", 0, coded.c_str());
  FrameId lit = Btn("lit");
  CtlBtnSetLiteralText(lit, u"_lit");
  Step();
  EXPECT_EQ(LayerCount(b, 6), 0u);  // nothing before the decoded caption
  EXPECT_EQ(Keys(b), Lines{});
  WriteLateStrings({u"_four"});
  ASSERT_TRUE(PumpUntil([&] {
    Step();
    return LayerCount(b, 6) > 0;
  }));
  // The decoded caption brings its hot key.
  EXPECT_EQ(Keys(b), (Lines{Key('F', 0), Key('F', 3)}));
  EXPECT_EQ(Keys(lit), (Lines{Key('L', 0), Key('L', 3)}));
  FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_LAYOUT);
  ASSERT_TRUE(PumpUntil([&] {
    Step();
    return LayerCount(b, 6) > 0;
  }));
  EXPECT_EQ(Keys(b), (Lines{Key('F', 0), Key('F', 3)}));
  EXPECT_GT(LayerCount(lit, 6), 0u);
  EXPECT_EQ(Keys(lit), (Lines{Key('L', 0), Key('L', 3)}));
}

// Each channel within 2 (the colour textures are block-compressed).
bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d < -2 || d > 2) return false;
  }
  return true;
}

TEST_F(CtlBtn, TheBackgroundFollowsTheCheckedState) {
  FrameId b = Btn("b", CTL_BTN_STYLE_CHECK);
  CtlBtnSetLiteralText(b, u"ab");
  for (bool checked : {false, true}) {
    CtlBtnSetChecked(b, checked);
    Step();
    ASSERT_EQ(LayerCount(b, 0), 1u);
    uint32_t color = ModelColor(LayerModel(b, 0, 0));
    EXPECT_TRUE(Near(color, checked ? 0xFF8080FFu : 0xFF404040u)) << std::hex << color;
  }
}

TEST_F(CtlBtn, ASkinDrawsTheMarkAndGetsTheCaptionRecord) {
  g_checkSize = {12, 10, 4};
  g_markDraws = 0;
  g_captions.clear();
  FrameId c = Btn("c", CTL_BTN_STYLE_CHECK);
  FrameAddClass(c, SkinProc, CLASS_FLAG_DISPATCHABLE);
  CtlBtnSetLiteralText(c, u"ab");
  Step();
  // The mark sits at the left edge, centred in the 22-high client area.
  EXPECT_EQ(g_markDraws, 1);
  EXPECT_EQ(g_markRect.x0, 0);
  EXPECT_EQ(g_markRect.x1, 10);
  EXPECT_EQ(g_markRect.y0, 5);
  EXPECT_EQ(g_markRect.y1, 17);
  ASSERT_EQ(g_captions.size(), 1u);
  EXPECT_EQ(g_captions[0].rect.x0, 14);  // after the mark and the gap
  EXPECT_EQ(g_captions[0].layoutFlags, 0x4u);
  EXPECT_EQ(g_captions[0].textFlags, 2u);
  EXPECT_EQ(g_captions[0].reserved, 0u);
  // While the blink phase hides the caption, the record says so and the
  // default drawing adds nothing.
  float interval = 1;
  CtlBtnSetBlink(c, &interval);
  Step();
  ASSERT_EQ(g_captions.size(), 2u);
  EXPECT_EQ(g_captions[1].reserved, 1u);
  EXPECT_EQ(LayerCount(c, 6), 0u);
  g_checkSize = {};
}

TEST_F(CtlBtn, AParentMayDestroyTheButtonInsideItsNotifications) {
  for (uint32_t code : {CTL_BTN_NOTIFY_CHECKED, CTL_BTN_NOTIFY_CLICKED}) {
    s_destroyOn = code;
    FrameId c = Btn("c", CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_PRESS);
    Feed({DownRec(0, 50, 20, 1), UpRec(0, 50, 20, 0)});
    EXPECT_FALSE(FrameIsValid(c));
    EXPECT_EQ(Notes().back(), std::to_string(code) + " 0 0");
  }
  s_destroyOn = 0;
}

TEST_F(CtlBtn, SendersAssertTheirArguments) {
  EXPECT_ASSERTS(CtlBtnSetText(0, u"x"), "frameId");
  FrameId b = Btn("b");
  EXPECT_ASSERTS(CtlBtnSetText(b, nullptr), "codedText");
  EXPECT_ASSERTS(CtlBtnSetLiteralText(b, nullptr), "text");
  EXPECT_ASSERTS(FrameSendMessage(b, CTL_BTN_MSG_GET_CHECKED, nullptr, nullptr), "checked");
  EXPECT_ASSERTS(FrameSendMessage(b, CTL_BTN_MSG_IS_PUSHED, nullptr, nullptr), "pushed");
}

}  // namespace
