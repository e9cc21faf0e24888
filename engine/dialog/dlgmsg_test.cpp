// The message dialog driven by key and mouse records: its buttons by style,
// what each reports and whether it closes, the check button, link clicks,
// the measure, the icon, skins of a derived class and the modal focus.
#include "engine/dialog/dlgmsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/event/event.h"
#include "engine/event/eventpriv.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frrect.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t KEY_ENTER = 20;
constexpr uint32_t KEY_ESCAPE = FRAME_KEY_ESCAPE;
// The dialog's child code under the fixture's parent, which becomes the middle field of each
// logged notification.
constexpr int32_t DLG_CODE = 5;

// Adds to the controls fixture what these tests share: creating a dialog, feeding it clicks and
// keys, and building the expected notification lines.
class DlgMsg : public CtlViewFixture {
 protected:
  // Passes the coded text as the create parameter, then sets a rect and steps once, so that the
  // children have their places before a test clicks them. proc lets a test create a derived
  // dialog.
  FrameId Dialog(uint32_t styles, const wchar* coded = nullptr, FrameProc proc = DlgMsgProc) {
    FrameId id = FrameCreate(m_parent, styles, DLG_CODE, proc, uintptr_t(coded), nullptr);
    FrameSetRect(id, {20, 20}, {360, 200});
    Step();
    return id;
  }
  // Lists the existing children 2 to 6 in ascending code order, not in screen order. A check
  // button would appear as 3.
  static std::vector<int32_t> ButtonCodes(FrameId dlg) {
    std::vector<int32_t> out;
    for (int32_t code = 2; code <= 6; ++code)
      if (FrameGetChild(dlg, code)) out.push_back(code);
    return out;
  }
  static FrameRect Rect(FrameId id) { return FrameLookup(id)->rect.frame; }
  // Clicks the centre of the frame's current rect, moving there first so that the pointer is over
  // the control before the press. The frame must have been laid out.
  void Click(FrameId id) {
    FrameRect r = Rect(id);
    float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    Feed({MoveRec(x, y), DownRec(0, x, y, 1), UpRec(0, x, y, 0)});
  }
  void Key(uint32_t key) { Feed({KeyDownRec(key), KeyUpRec(key)}); }
  // Builds a line in the form Notes() returns: Note(7, 0) is "7 5 0", the code, the dialog's child
  // code and the value.
  static std::string Note(uint32_t code, uint32_t value) {
    return std::to_string(code) + " " + std::to_string(DLG_CODE) + " " + std::to_string(value);
  }
  // Sends the measure message directly and returns the answer. The size starts at -1, so a message
  // nobody answers fails the checks on minimum sizes.
  static Vec2 MeasureOf(FrameId id, float w, float h) {
    Vec2 size{-1, -1};
    FrameMsgMeasure msg{w, h, &size};
    FrameLookup(id)->msg.Send(FRAME_MSG_MEASURE, &msg, nullptr);
    return size;
  }
};

// One dialog per key, since the first key press closes the dialog.
TEST_F(DlgMsg, WithoutButtonStylesOneButtonAnswersEnterAndEscape) {
  for (uint32_t key : {KEY_ENTER, KEY_ESCAPE}) {
    FrameId dlg = Dialog(0);
    EXPECT_EQ(ButtonCodes(dlg), std::vector<int32_t>{2});
    FrameId btn = FrameGetChild(dlg, 2);
    EXPECT_TRUE(FrameTestStyles(btn, CTL_BTN_STYLE_DEFAULT));
    EXPECT_TRUE(FrameTestStyles(btn, CTL_BTN_STYLE_CANCEL));
    EXPECT_TRUE(FrameTestStyles(btn, CTL_BTN_STYLE_PUSHLIKE));
    EXPECT_TRUE(FrameGetChild(dlg, 1));
    EXPECT_FALSE(FrameGetChild(dlg, 0));
    // Empties the log, so that the next call returns just what the key causes.
    Notes();
    Key(key);
    // Button 2 reports 7 whichever key pressed it.
    EXPECT_EQ(Notes(), Lines{Note(7, 0)}) << key;
    EXPECT_FALSE(FrameIsValid(dlg));
  }
}

// Enter presses the default button 5, which reports 10, and Escape the cancel button 2, which
// reports 7.
TEST_F(DlgMsg, TwoButtonsEnterReportsTenAndEscapeSeven) {
  for (auto [key, code] : {std::pair{KEY_ENTER, 10u}, std::pair{KEY_ESCAPE, 7u}}) {
    FrameId dlg = Dialog(0x8000 | 0x1000);
    EXPECT_EQ(ButtonCodes(dlg), (std::vector<int32_t>{2, 5}));
    Notes();
    Key(key);
    EXPECT_EQ(Notes(), Lines{Note(code, 0)});
    EXPECT_FALSE(FrameIsValid(dlg));
  }
  // Button 5 alone (0x8000 without 0x1000) is the one button for both keys.
  FrameId dlg = Dialog(0x8000);
  EXPECT_EQ(ButtonCodes(dlg), std::vector<int32_t>{5});
  Notes();
  Key(KEY_ESCAPE);
  // Button 5 has the cancel role here as well, so Escape reports 10 and not 7.
  EXPECT_EQ(Notes(), Lines{Note(10, 0)});
}

TEST_F(DlgMsg, ThreeButtonsStandSixFourTwoAndFourReportsNine) {
  FrameId dlg = Dialog(0x10000 | 0x4000 | 0x1000);
  EXPECT_EQ(ButtonCodes(dlg), (std::vector<int32_t>{2, 4, 6}));
  FrameRect b6 = Rect(FrameGetChild(dlg, 6)), b4 = Rect(FrameGetChild(dlg, 4)),
            b2 = Rect(FrameGetChild(dlg, 2));
  // Neighbouring buttons may touch; the half unit allows for rounding at the shared edge.
  EXPECT_LT(b6.x1, b4.x0 + 0.5f);
  EXPECT_LT(b4.x1, b2.x0 + 0.5f);
  // Along the bottom edge, at least 120 wide, the cancel button at the right.
  FrameRect d = Rect(dlg);
  // Coordinates grow upwards, so y0 is the bottom edge.
  EXPECT_FLOAT_EQ(b2.y0, d.y0);
  EXPECT_FLOAT_EQ(b2.x1, d.x1);
  EXPECT_GE(b4.x1 - b4.x0, 120);
  EXPECT_FALSE(
      FrameTestStyles(FrameGetChild(dlg, 4), CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_CANCEL));
  Notes();
  // Button 4 is neither default nor cancel in this set, so it is pressed with the mouse.
  Click(FrameGetChild(dlg, 4));
  EXPECT_EQ(Notes(), Lines{Note(9, 0)});
  EXPECT_FALSE(FrameIsValid(dlg));
  // Without 0x1000: 6 (default) and 4 (cancel).
  dlg = Dialog(0x10000 | 0x4000);
  EXPECT_EQ(ButtonCodes(dlg), (std::vector<int32_t>{4, 6}));
  Notes();
  Key(KEY_ENTER);
  // Button 6 is the default and reports 11.
  EXPECT_EQ(Notes(), Lines{Note(11, 0)});
}

TEST_F(DlgMsg, StayOpenReportsAndStays) {
  FrameId dlg = Dialog(0x100000);
  Notes();
  Click(FrameGetChild(dlg, 2));
  EXPECT_EQ(Notes(), Lines{Note(7, 0)});
  // The same click closes a dialog without 0x100000.
  EXPECT_TRUE(FrameIsValid(dlg));
}

// Checks the state from both sides: clicks are read back through the dialog's message, and a state
// set through the dialog is read from the button itself.
TEST_F(DlgMsg, TheCheckButtonReportsEightAndStays) {
  FrameId dlg = Dialog(DLG_MSG_STYLE_BTN_CHECK);
  FrameId check = FrameGetChild(dlg, 3);
  ASSERT_TRUE(check);
  EXPECT_TRUE(FrameTestStyles(check, CTL_BTN_STYLE_CHECK));
  Notes();
  Click(check);
  // The value carries the new state: 1 after the first click, 0 after the second.
  EXPECT_EQ(Notes(), Lines{Note(8, 1)});
  EXPECT_TRUE(DlgMsgGetChecked(dlg));
  Click(check);
  EXPECT_EQ(Notes(), Lines{Note(8, 0)});
  EXPECT_FALSE(DlgMsgGetChecked(dlg));
  EXPECT_TRUE(FrameIsValid(dlg));
  DlgMsgSetChecked(dlg, true);
  EXPECT_TRUE(CtlBtnGetChecked(check));
  // The check sits above the buttons, left of the column.
  EXPECT_GT(Rect(check).y0, Rect(FrameGetChild(dlg, 2)).y1);
}

TEST_F(DlgMsg, CheckMessagesWithoutTheCheckStyleAreFatal) {
  // The threadsafe style runs each death test in a freshly started process, which matters as the
  // text service reads files on other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FrameId dlg = Dialog(0x100000);
  // The exits happen in the child process, so the dialog here lives on for the next check.
  EXPECT_EXIT(DlgMsgGetChecked(dlg), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(DlgMsgSetChecked(dlg, true), testing::ExitedWithCode(1), "");
  FrameId checked = Dialog(DLG_MSG_STYLE_BTN_CHECK);
  // This dialog does have the check button; what fails is the null reply.
  EXPECT_EXIT(FrameSendMessage(checked, DLG_MSG_MSG_GET_CHECKED, nullptr, nullptr),
              testing::ExitedWithCode(1), "");
}

// Sends captions for three buttons this dialog lacks and for the two it has. The checks cover that
// the dialog survives and that no button appears; the caption texts themselves are not compared.
TEST_F(DlgMsg, CaptionsGoToTheirButtonsAndAMissingButtonIsIgnored) {
  FrameId dlg = Dialog(0x8000 | 0x1000);
  DlgMsgSetButtonText(dlg, DLG_MSG_MSG_SET_BTN6_TEXT, Id(2).c_str());   // no button 6
  DlgMsgSetButtonText(dlg, DLG_MSG_MSG_SET_BTN4_TEXT, Id(2).c_str());   // no button 4
  DlgMsgSetButtonText(dlg, DLG_MSG_MSG_SET_CHECK_TEXT, Id(2).c_str());  // no check button
  DlgMsgSetButtonText(dlg, DLG_MSG_MSG_SET_BTN5_TEXT, Id(1).c_str());
  DlgMsgSetButtonText(dlg, DLG_MSG_MSG_SET_BTN2_TEXT, Id(3).c_str());
  EXPECT_TRUE(FrameIsValid(dlg));
  EXPECT_EQ(ButtonCodes(dlg), (std::vector<int32_t>{2, 5}));
}

// The link is a child button of the markup page inside the view, so its click passes through the
// page and the view before the dialog reports it and closes.
TEST_F(DlgMsg, ALinkClickReportsSixWithItsId) {
  WriteLateStrings({u"Open the <a=42>quest log</a> now?"});
  std::u16string coded = Id(4);
  FrameId dlg = Dialog(0, coded.c_str());
  // The text is decoded asynchronously, and the link's button appears once the page has its text;
  // each try therefore steps the layout as well as the text service.
  ASSERT_TRUE(PumpUntil([&] {
    Step();
    FrameId page = CtlViewGetPageFrame(FrameGetChild(dlg, 1));
    return page && FrameGetChild(page, 2) != 0;
  }));
  FrameId page = CtlViewGetPageFrame(FrameGetChild(dlg, 1));
  EXPECT_TRUE(FrameHasClass(page, CtlTextMlProc));
  Notes();
  Click(FrameGetChild(page, 2));
  // 42 comes from the a=42 tag in the text and arrives as the value of code 6.
  EXPECT_EQ(Notes(), Lines{Note(6, 42)});
  EXPECT_FALSE(FrameIsValid(dlg));
}

// Measures a one-word message against the lower limits, then a long one with both column widths.
TEST_F(DlgMsg, AShortMessageMeasuresAtLeastTheMinimumAndWideWidens) {
  FrameId dlg = Dialog(0, Id(0).c_str());
  // Without the decoded text the measure would see an empty page. A count above 1 means more than
  // the terminator.
  PumpUntil([&] {
    TArray<wchar> text;
    CtlTextMlGetDecodedText(CtlViewGetPageFrame(FrameGetChild(dlg, 1)), &text);
    return text.Count() > 1;
  });
  Vec2 size = MeasureOf(dlg, 1000, 1000);
  EXPECT_GE(size.x, 330);
  EXPECT_GE(size.y, 130);
  // A long message fills the column: 360, or 560 when wide.
  std::u16string words;
  // A hundred words are far wider than either column, so the text has to wrap.
  for (int i = 0; i < 100; ++i) words += u"word ";
  WriteLateStrings({words});
  std::u16string coded = Id(4);
  // Creates a dialog with the long text, waits until it is decoded and measures it. The offered
  // 2000 x 2000 is larger than both columns, so the style alone sets the width.
  auto column = [&](uint32_t styles) {
    FrameId d = Dialog(styles, coded.c_str());
    FrameId page = CtlViewGetPageFrame(FrameGetChild(d, 1));
    PumpUntil([&] {
      TArray<wchar> text;
      CtlTextMlGetDecodedText(page, &text);
      return text.Count() > 1;
    });
    return MeasureOf(d, 2000, 2000);
  };
  Vec2 narrow = column(0), wide = column(DLG_MSG_STYLE_WIDE);
  // More than the 330 minimum shows that the text, not the lower limit, decided the width.
  EXPECT_GT(narrow.x, 330);
  EXPECT_LE(narrow.x, 360);
  EXPECT_GT(wide.x, 500);
  EXPECT_LE(wide.x, 560);
  // The same text needs more lines in the narrower column.
  EXPECT_GT(narrow.y, wide.y);
}

// Tells the images apart by their texture position, as the art is one plain colour. Image i starts
// at 16 * i / 64, which is 0, 0.25 or 0.5.
TEST_F(DlgMsg, TheIconShowsTheImageOfItsStyle) {
  // Three 16 x 16 images side by side in one art file.
  const std::u16string art = FrWriteArt(m_dir, "icons.dds", {64, 16}, 0xFF808080);
  HFrameImageList list =
      FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, {16, 16}, {64, 16}, art.c_str(), 3);
  DlgMsgSetImageList(list);
  // Setting the list that is already set must keep it alive.
  DlgMsgSetImageList(list);
  EXPECT_TRUE(DlgMsgGetImageList());
  // Returns the smallest u of the icon's vertices, the left edge of its image in the art.
  auto leftU = [&](uint32_t styles) {
    FrameId dlg = Dialog(styles);
    FrameId icon = FrameGetChild(dlg, 0);
    EXPECT_TRUE(icon);
    if (!icon) return -1.0f;
    FrameRect r = Rect(icon);
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 56);
    EXPECT_FLOAT_EQ(r.y1 - r.y0, 56);
    // Starts above the 0 to 1 range of the art, so an icon that draws nothing returns 2 and fails
    // the comparisons.
    float u = 2;
    IFrame* f = FrameLookup(icon);
    for (uint32_t layer = 0; layer < f->content.layerCount; ++layer)
      for (HGrModel model : f->content.layers[layer])
        for (const FrVertex& v : FrModelVertices(model)) u = std::min(u, v.u);
    FrameDestroy(dlg);
    return u;
  };
  // The combined styles also check the precedence: image 2 wins over 0, and 0 over 1.
  float u2 = leftU(0x20000 | 0x80000), u0 = leftU(0x80000 | 0x40000), u1 = leftU(0x40000);
  EXPECT_NEAR(u0, 0.0f, 0.01f);   // half a texel inside
  EXPECT_NEAR(u1, 0.25f, 0.01f);  // half a texel inside
  EXPECT_NEAR(u2, 0.5f, 0.01f);   // half a texel inside
  // Closes the test's own reference first; the dialog code still holds its own until the release
  // below.
  HandleClose(list);
  DlgMsgReleaseImageList();
  EXPECT_EQ(DlgMsgGetImageList(), nullptr);
}

// Passes everything on: the test needs just a distinct class it can find with FrameHasClass.
uintptr_t ButtonSkin(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
uintptr_t ViewSkin(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
// A game dialog built on the message dialog: answers 70 with its skins.
uintptr_t DerivedProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = DlgMsgProc;
      break;
    case DLG_MSG_MSG_GET_SKINS:
      // Answers, then passes the message on as every class may.
      *static_cast<DlgMsgSkins*>(reply) = {ButtonSkin, ViewSkin};
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

TEST_F(DlgMsg, ADerivedClassPutsItsSkinsOnTheButtonsAndTheView) {
  FrameId dlg = Dialog(0x10000 | 0x4000 | 0x1000 | DLG_MSG_STYLE_BTN_CHECK, nullptr, DerivedProc);
  // The check button, code 3, counts as a button for the skins.
  for (int32_t code : {2, 3, 4, 6})
    EXPECT_TRUE(FrameHasClass(FrameGetChild(dlg, code), ButtonSkin));
  EXPECT_TRUE(FrameHasClass(FrameGetChild(dlg, 1), ViewSkin));
  EXPECT_FALSE(FrameHasClass(FrameGetChild(dlg, 1), ButtonSkin));
  // The plain dialog adds none.
  FrameId plain = Dialog(0);
  EXPECT_FALSE(FrameHasClass(FrameGetChild(plain, 2), ButtonSkin));
}

// Focus moves into the dialog when it opens and returns to the previously focused button when
// Escape closes it.
TEST_F(DlgMsg, TheModalPopupTakesTheFocusAndGivesItBack) {
  FrameId other = Ctl("other", CtlBtnProc, CTL_STYLE_TABSTOP, 0, 300, 10, 80, 20);
  FrameSetFocus(other);
  ASSERT_EQ(FrameGetFocus(), other);
  FrameId dlg = Dialog(0);
  EXPECT_TRUE(FrameTestStyles(dlg, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL));
  EXPECT_NE(FrameGetFocus(), other);
  Notes();
  Key(KEY_ESCAPE);
  EXPECT_FALSE(FrameIsValid(dlg));
  EXPECT_EQ(FrameGetFocus(), other);
}

}  // namespace

// The icon list on a real interactive context: set twice, it holds one
// reference, and the context's end (event 6) releases it.
namespace {

// An empty handle object is enough in place of a real image list, because this test counts
// references and draws nothing.
struct DummyList : CHandleObject {};
// These globals carry results from the event handlers, which are plain functions, to the test,
// which reads them after the context has ended.
HandleRec* g_list = nullptr;
int32_t g_refsAfterSet = 0;
bool g_setOnContext = false;

bool g_heldAtProbe = false;
// Registered between the two sets: the second set moves the list's handler
// behind it, so the list is still held when it runs. A first registration
// left in place would run before it and release the list.
void Probe(const EventInfo*, const void*) { g_heldAtProbe = DlgMsgGetImageList() != nullptr; }

// Ends the context at its first render event, after creation has finished and all handlers are
// registered.
void EndAtFirstRender(const EventInfo*, const void*) { EventContextShutdown(); }
// Sets the list, registers Probe, then sets the list again. This order is what lets Probe see
// whether the second set moved the release handler.
void OnContextCreate(const EventInfo*, const void*) {
  DlgMsgSetImageList(g_list);
  EventHandlerRegister(EVENT_SHUTDOWN, Probe, 0);
  DlgMsgSetImageList(g_list);
  g_setOnContext = DlgMsgGetImageList() != nullptr;
  g_refsAfterSet = g_list->object->RefCount();
  EventHandlerRegister(EVENT_RENDER, EndAtFirstRender, 0);
}

// Runs a whole context from creation to shutdown and then checks the recorded values and the
// list's references.
TEST(DlgMsgImageList, TheContextsEndReleasesTheList) {
  ASSERT_EQ(0u, EventSchedulerContextCount());
  EventSchedulerResetForTest();
  g_list = HandleCreate(new DummyList, "HFrameImageList", 0, nullptr, nullptr);
  EventContextCreate(OnContextCreate, 0, nullptr, nullptr);
  // The handlers have run once the context count is back to zero; reading the results earlier
  // would race with them.
  ASSERT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
  EventSchedulerResetForTest();
  EXPECT_TRUE(g_setOnContext);
  EXPECT_TRUE(g_heldAtProbe);
  EXPECT_EQ(g_refsAfterSet, 2);  // the test's and the dialog's one
  EXPECT_EQ(DlgMsgGetImageList(), nullptr);
  // The one left is the test's own reference, closed below; 2 here would mean the shutdown kept
  // the dialog's.
  EXPECT_EQ(g_list->object->RefCount(), 1);
  HandleClose(g_list);
}

}  // namespace
