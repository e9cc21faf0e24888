// The stat line and its companions: the value text for signed numbers
// (string 4, or string 5 with the magnitude, computed without overflow), the
// value box's least width and look, the placement of name and value, the
// plus button's look and the titled panel's strip and insets.
#include "krz/ui/controls/uictlstat.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictlskin_testutil.h"
#include "testing/testdir.h"

namespace {

using Arts = std::vector<uint32_t>;
using Floats = std::vector<float>;

// Reads back a control's coded text up to its terminator. An empty array holds no terminator to
// stop at, so it gives an empty string instead of being read.
std::u16string Coded(FrameId text) {
  TArray<wchar> coded;
  CtlTextGetCodedText(text, &coded);
  return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
}

class UiCtlStat : public UiCtlSkinFixture {
 protected:
  FrameId Stat() {
    FrameId s = Ctl("stat", UiCtlStatProc, 0, 0, 20, 20, 200, 24);
    Step();
    return s;
  }
};

// One line serves all the cases, so each number must also replace the text of the one before, and
// the sign changes in both directions. The check compares coded texts, which needs no decoding and
// no string file for strings 4 and 5. INT32_MIN is the case whose magnitude does not fit in
// int32_t.
TEST_F(UiCtlStat, NumbersShowStringFourOrStringFiveWithTheMagnitude) {
  struct Case {
    int32_t number;
    uint32_t string;
    uint32_t shown;
  } cases[] = {
      {-3, UI_CTL_STAT_STRING_NEGATIVE, 3},
      {0, UI_CTL_STAT_STRING_NUMBER, 0},
      {12, UI_CTL_STAT_STRING_NUMBER, 12},
      {INT32_MAX, UI_CTL_STAT_STRING_NUMBER, 2147483647u},
      {-1, UI_CTL_STAT_STRING_NEGATIVE, 1},
      {INT32_MIN, UI_CTL_STAT_STRING_NEGATIVE, 2147483648u},
  };
  FrameId s = Stat();
  const FrameId value = FrameGetChild(s, UI_CTL_STAT_CHILD_VALUE);
  ASSERT_NE(value, 0u);
  for (const Case& c : cases) {
    UiCtlStatSetNumber(s, c.number);
    const std::u16string want(
        TextEncodeParams(c.string, uint32_t(TEXT_PARAM_NUMBER_1), c.shown, 0u));
    EXPECT_EQ(Coded(value), want) << c.number;
  }
  // 70 and 71 set the name's and the value's coded texts.
  const std::u16string name = Id(1), text = Id(2);
  // The const_cast only fits the message's untyped parameter; the line's procedure reads the text
  // as const.
  FrameSendMessage(s, UI_CTL_STAT_MSG_SET_NAME, const_cast<wchar*>(name.c_str()), nullptr);
  FrameSendMessage(s, UI_CTL_STAT_MSG_SET_TEXT, const_cast<wchar*>(text.c_str()), nullptr);
  // Both sides are rebuilt from text that ends at its first null, so anything after a terminator
  // cannot make them differ.
  EXPECT_EQ(Coded(FrameGetChild(s, UI_CTL_STAT_CHILD_NAME)), std::u16string(name.c_str()));
  EXPECT_EQ(Coded(value), std::u16string(text.c_str()));
  FrameDestroy(s);
}

TEST_F(UiCtlStat, TheValueBoxIsAtLeast23WideAndSitsAtTheRight) {
  FrameId s = Stat();
  const FrameId value = FrameGetChild(s, UI_CTL_STAT_CHILD_VALUE);
  const FrameId name = FrameGetChild(s, UI_CTL_STAT_CHILD_NAME);
  ASSERT_TRUE(value && name);
  EXPECT_TRUE(FrameHasClass(value, UiCtlStatValueProc));
  EXPECT_EQ(CtlTextGetColor(value), UI_CTL_STAT_VALUE_COLOR);
  EXPECT_EQ(CtlTextGetColor(name), UI_CTL_STAT_NAME_COLOR);
  // A single digit is narrow enough for the minimum width, not the text, to decide the size of the
  // box.
  CtlTextSetText(value, u"7");
  CtlTextSetText(name, u"Strength");
  // The texts changed after the line was first laid out, so it has to be laid out again before the
  // rects are read.
  FrameUpdateLayout(s);
  Step();
  FrameMsgInsets insets = FrameGetInsets(value);
  EXPECT_EQ(R(insets), (Floats{6, 2, 6, 4}));  // the plain panel's, 2 less at the bottom
  const FrameRect vr = FrameLookup(value)->rect.frame;
  // The minimum holds for the content: the insets 6 and 6 are taken off the frame's width first,
  // so a frame 35 wide gives 23.
  EXPECT_FLOAT_EQ(vr.x1 - vr.x0 - insets.left - insets.right, UI_CTL_STAT_VALUE_MIN_WIDTH);
  const FrameRect sr = FrameLookup(s)->rect.client, nr = FrameLookup(name)->rect.frame;
  EXPECT_FLOAT_EQ(vr.x1, sr.x1);
  EXPECT_FLOAT_EQ(nr.x0, sr.x0);
  // Together with the two edge checks this shows the name keeping to the left of the value without
  // overlapping it.
  EXPECT_LE(nr.x1, vr.x0);
  EXPECT_EQ(R(FrameGetInsets(s)), (Floats{0, 2, 0, 2}));
  // Measured: both with 5 units between.
  const Vec2 size = FrameCalcSize(s, {0, 0});
  // Each child's size is asked for by itself, so the sum fails if the line counts the gap twice or
  // not at all.
  const Vec2 vs = FrameCalcSize(value, {0, 0}), ns = FrameCalcSize(name, {0, 0});
  EXPECT_FLOAT_EQ(size.x, vs.x + UI_CTL_STAT_GAP + ns.x);
  // The value box's panel art.
  EXPECT_EQ(LayerArts(value, 0), (Arts{UI_CTL_PANEL_ART_PLAIN}));
  FrameDestroy(s);
}

TEST_F(UiCtlStat, ThePlusButtonIsASmallPushButton) {
  FrameId plus = Ctl("plus", UiCtlPlusBtnProc, 0, 0, 20, 20, 24, 24);
  Step();
  EXPECT_TRUE(FrameLookup(plus)->styles & CTL_BTN_STYLE_PUSHLIKE);
  EXPECT_TRUE(FrameHasClass(plus, UiCtlBtnProc));
  // The small art shows that the class flag set by the plus button reached the button class under
  // it.
  EXPECT_EQ(LayerArts(plus, 0), (Arts{UI_CTL_ART_BTN_SMALL_UP}));
  FrameDestroy(plus);
}

// The plus button's default caption: string 8 with the literal "+" as its
// literal parameter, shown through a string 8 that is that parameter alone;
// a create parameter of its own replaces it.
std::vector<std::u16string> g_captions;
// Added on top of a button, it copies the text of each draw request and passes the message on, so
// the button still draws. A negative length means the text ends at its null; otherwise exactly
// length characters are taken.
uintptr_t CaptionSpyProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CTL_BTN_MSG_DRAW_TEXT && param) {
    const auto* r = static_cast<const FrameTextRecord*>(param);
    g_captions.push_back(r->length < 0 ? std::u16string(r->text)
                                       : std::u16string(r->text, size_t(r->length)));
  }
  return FrameDefProc(hdr, param, reply);
}

TEST_F(UiCtlStat, ThePlusButtonsDefaultCaptionIsTheLiteralPlus) {
  // Text language 1: strings 0..3 as in language 0, 8..11 in a third file
  // where 8 shows its literal parameter.
  std::string first, third = RecordUtf16(kSlotTag[7]);
  for (const char16_t* t : {u"zero", u"one", u"two", u"three"}) first += RecordUtf16(t);
  // With four strings to a file, id 8 is record 0 of file 2 (8 / 4 = 2). The three empty records
  // stand for ids 9 to 11.
  for (int i = 0; i < 3; ++i) third += RecordUtf16(u"");
  const std::string dir = TestMakeDir("uictlstat_plus");
  TestWriteFile(dir + "/0.dat", first);
  TestWriteFile(dir + "/2.dat", third);
  const std::u16string paths[3] = {TestWidePath(dir + "/0.dat"), TestWidePath(dir + "/1.dat"),
                                   TestWidePath(dir + "/2.dat")};
  const wchar* pointers[3] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
  TextSetLanguageFiles(1, 3, pointers);
  // The language is kept to be restored at the end. The checks in the loop are EXPECTs, which do
  // not leave the function on failure, so the restore is still reached.
  const uint32_t language = TextGetLanguage();
  TextSetLanguage(1);
  struct Case {
    uintptr_t createParam;
    std::u16string caption;
  };
  const std::u16string own = Id(1);
  // The first case passes 0 and expects the default; the second passes a coded text for string 1,
  // which reads "one" in this language. That text is held in own, which outlives both buttons.
  for (const Case& c : {Case{0, u"+"}, Case{reinterpret_cast<uintptr_t>(own.c_str()), u"one"}}) {
    FrameId plus = Ctl("plus", UiCtlPlusBtnProc, 0, c.createParam, 20, 20, 40, 24);
    FrameAddClass(plus, CaptionSpyProc, 0);
    // A caption may need several steps to decode, so each round clears the record, forces a redraw
    // and looks at the last text drawn. The empty check must come first, as back() needs an
    // element.
    EXPECT_TRUE(PumpUntil([&] {
      g_captions.clear();
      FrameInvalidate(plus);
      Step();
      return !g_captions.empty() && g_captions.back() == c.caption;
    })) << (g_captions.empty() ? "none" : std::string(g_captions.back().begin(), g_captions.back().end()));
    FrameDestroy(plus);
  }
  TextSetLanguage(language);
}

TEST_F(UiCtlStat, TheTitledPanelDrawsItsStripAboveTheTop) {
  FrameId p = Ctl("panel", UiCtlTitledPanelProc, 0, 0, 20, 20, 200, 100);
  const std::u16string title = Id(1);
  FrameSetTitle(p, title.c_str());
  FrameInvalidate(p);
  Step();
  // The title is drawn on layer 3 once its text is available, which may take several steps. The
  // result of the wait is not used here; the layer count checked further down fails if the title
  // never came.
  PumpUntil([&] {
    Step();
    return LayerCount(p, 3) > 0;
  });
  EXPECT_EQ(R(FrameGetInsets(p)), (Floats{0, 0, 0, 20}));
  // This stops the test unless layer 0 holds exactly one piece of art, so taking its first model
  // below is valid.
  ASSERT_EQ(LayerArts(p, 0), (Arts{UI_CTL_TITLED_PANEL_ART_TITLE}));
  const FrameRect f = FrameRectInClient(p);
  const FrameRect strip = Bounds(Layer(p, 0)[0]);
  // For the panel 200 wide the strip is 5 units in from each side, so 190 wide, and runs from 20
  // below the top edge to 12 above it.
  EXPECT_EQ(R(strip), (Floats{f.x0 - 3 + 8, f.y1 + 12 - 32, f.x1 + 3 - 8, f.y1 + 12}));
  EXPECT_GE(LayerCount(p, 3), 1u);
  FrameDestroy(p);
}

}  // namespace
