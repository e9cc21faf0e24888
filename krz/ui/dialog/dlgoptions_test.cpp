// The Options window: its pages by the way it was opened, the page it starts
// on and the notice that tells whether Customize shows, the remembered page,
// the header, its layout and its saved placement.
#include "krz/ui/dialog/dlgoptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/dialog/dlgoptgeneral.h"
#include "krz/ui/dialog/dlgoptions_testutil.h"
#include "krz/ui/uishell_testfakes.h"

namespace {

// 0x1020 contains UI_OPTIONS_STYLE_PREGAME (0x1000) and 0x2020 contains UI_OPTIONS_STYLE_CUSTOMIZE
// (0x2000), while 0x20 has neither. WindowPref looks only at the pregame bit, so kCustomize shares
// window preference 69 with kInGame.
constexpr uint32_t kInGame = 0x20, kPregame = 0x1020, kCustomize = 0x2020;
constexpr uint32_t kDialogFlags = 89;  // closable, resizable, title bar
constexpr uint32_t kTitle = 1345;

// Notice values in order of arrival. They live outside the fixture because ListenerProc is a plain
// function with no fixture pointer, so SetUp has to clear them between tests.
std::vector<uintptr_t> g_customize;

// The value travels in the pointer itself: BroadcastPage casts 1 or 0 to void*, so param is cast
// back here and must not be dereferenced.
uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == UI_OPTIONS_MSG_CUSTOMIZE_SHOWN) g_customize.push_back(uintptr_t(param));
  return FrameDefProc(hdr, param, reply);
}

class UiOptions : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    DlgOptTestUseStrings();
    DlgOptTestReset();
    // The remembered page is process-wide, so without this reset a test would start on whatever
    // page an earlier one clicked last.
    UiOptionsSetRememberedPageForTest(0);
    g_customize.clear();
    m_root = Parent("root", 0, 0, 1024, 768);
    // Child code 99 keeps code 0 free for the window. The listener must be in place before Open,
    // since the window sends its first notice while handling its create message.
    m_listener = FrameCreate(m_root, 0, 99, ListenerProc, 0, nullptr);
    FrameRegisterMessage(m_listener, UI_OPTIONS_MSG_CUSTOMIZE_SHOWN);
  }
  void TearDown() override {
    FrameDestroy(m_root);
    UiOptionsSetRememberedPageForTest(0);
    UiCtlFixture::TearDown();
  }

  // Opened as the root frame opens it.
  FrameId Open(uint32_t styles) {
    const FrameId id = FrameCreate(m_root, styles, 0, UiOptionsFrameProc, 0, u"Options");
    FrameAddClass(id, UiCtlDlgProc, kDialogFlags);
    FrameSetTitle(id, TextEncode(kTitle));
    FrameSetForm(id, u"UiOptions");
    // The root's form places its child 0 (registered once per process).
    static const FrameFormControl kWindow{
        0, 50, 40, 560, 520, FRAME_FORM_REGISTERED | FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
    FrameRegisterForm(m_root, u"UiOptionsTestRoot", 1024, 768, 1, &kWindow);
    Step();
    return id;
  }
  static FrameId Pages(FrameId window) { return FrameGetChild(window, UI_OPTIONS_CHILD_PAGES); }
  // Lists enabled pages in ascending order, so the result compares directly with the tables'
  // lists.
  static std::vector<int32_t> EnabledTabs(FrameId window) {
    std::vector<int32_t> enabled;
    for (int32_t page = 0; page < UI_OPTIONS_PAGES; ++page)
      if (CtlPageIsPageEnabled(Pages(window), page)) enabled.push_back(page);
    return enabled;
  }
  // Frame y grows upward, so in the returned rect y1 is the top edge and y0 the bottom edge.
  static FrameRect Rect(FrameId id) { return FrameLookup(id)->rect.frame; }
  // Returns what has arrived since the last call and empties the list. Tests also call it bare,
  // just to drop the notice sent on opening.
  std::vector<uintptr_t> Notices() { return std::exchange(g_customize, {}); }

  FrameId m_root = 0;
  FrameId m_listener = 0;
};

using Codes = std::vector<int32_t>;
using Values = std::vector<uintptr_t>;

// Each row opens a window with a preset remembered page. For example, kCustomize with 2 remembered
// must select page 4 and send a single 1, because the customize style wins over the remembered
// page. The exact lists also prove that opening sends no second notice for the same selection.
TEST_F(UiOptions, TheFirstPageByStylesAndRememberedPage) {
  struct Case {
    uint32_t styles;
    int32_t remembered;
    int32_t selected;
    Codes enabled;
    Values notices;
  } cases[] = {
      {kInGame, 0, 0, {0, 1, 2, 3, 4}, {0}},
      {kInGame, 2, 2, {0, 1, 2, 3, 4}, {0}},
      {kInGame, 3, 3, {0, 1, 2, 3, 4}, {0}},
      {kInGame, 4, 4, {0, 1, 2, 3, 4}, {1}},
      {kPregame, 0, 0, {0, 1, 2}, {0}},
      {kPregame, 2, 2, {0, 1, 2}, {0}},
      // Keys and Customize are disabled outside a game: the control's own
      // first page and no notice.
      {kPregame, 3, 0, {0, 1, 2}, {}},
      {kPregame, 4, 0, {0, 1, 2}, {}},
      {kCustomize, 0, 4, {0, 1, 2, 3, 4}, {1}},
      {kCustomize, 2, 4, {0, 1, 2, 3, 4}, {1}},
      {kCustomize, 3, 4, {0, 1, 2, 3, 4}, {1}},
      {kCustomize, 4, 4, {0, 1, 2, 3, 4}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("styles " + std::to_string(c.styles) + " page " + std::to_string(c.remembered));
    UiOptionsSetRememberedPageForTest(c.remembered);
    const FrameId window = Open(c.styles);
    EXPECT_EQ(CtlPageGetSelection(Pages(window)), c.selected);
    EXPECT_EQ(EnabledTabs(window), c.enabled);
    EXPECT_EQ(Notices(), c.notices);
    // Opening alone must not write the remembered page. Pregame with 4 remembered shows page 0,
    // yet 4 has to survive for the next window opened in a game.
    EXPECT_EQ(UiOptionsGetRememberedPage(), c.remembered);
    // Five tabs always; outside a game Keys and Customize have no content.
    for (int32_t page = 0; page < UI_OPTIONS_PAGES; ++page) {
      const FrameId frame = CtlPageGetPageFrame(Pages(window), page);
      ASSERT_TRUE(frame) << page;
      // A page's tab button has the complement of the page code as its child code: page 0 is -1
      // and page 4 is -5.
      EXPECT_TRUE(FrameGetChild(Pages(window), ~page)) << page;
      // Outside a game only the tab skin's page class, else the page below it.
      if (page >= UI_OPTIONS_PAGE_KEYS) {
        EXPECT_EQ(FrameLookup(frame)->msg.m_classes.Count(), c.styles == kPregame ? 1u : 2u)
            << page;
      }
    }
    // Every case opens its window as child 0 of the same root, so the previous one is removed
    // first.
    FrameDestroy(window);
  }
}

TEST_F(UiOptions, TheViewPagesHoldTheirPageAsTheOnlyItemOfAFrameList) {
  const FrameId window = Open(kInGame);
  // Stops at Audio because pages 0 to 2 are the ones AddPages wraps in a scroll view; Keys and
  // Customize run their procedures directly on the page.
  for (int32_t page = 0; page <= UI_OPTIONS_PAGE_AUDIO; ++page) {
    const FrameId view = CtlPageGetPageFrame(Pages(window), page);
    EXPECT_TRUE(FrameHasClass(view, CtlViewProc)) << page;
    const FrameId list = CtlViewGetPageFrame(view);
    ASSERT_TRUE(list) << page;
    EXPECT_TRUE(FrameHasClass(list, CtlFrameListProc));
    FrameId first = 0, last = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, nullptr);
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_LAST, 0, &last, nullptr);
    ASSERT_TRUE(first) << page;
    // The same item being both first and last shows that the list holds exactly one.
    EXPECT_EQ(first, last);
    // Compares two truth values, so the General procedure must be on page 0 and must also be
    // absent from pages 1 and 2.
    EXPECT_EQ(FrameHasClass(first, DlgOptGeneralProc), page == UI_OPTIONS_PAGE_GENERAL);
  }
  FrameDestroy(window);
}

TEST_F(UiOptions, PageChangesAreRememberedAndNoticed) {
  FrameId window = Open(kInGame);
  Notices();
  // The window opens on page 0 and no code repeats its predecessor, so every click is a real
  // change with one notice. Ending on 3 gives the reopened window a page other than the default to
  // restore.
  for (int32_t page : {2, 4, 0, 3}) {
    // The click makes the page control notify its parent, and UiOptionsFrameProc then stores the
    // selection and broadcasts.
    CtlBtnClick(FrameGetChild(Pages(window), ~page));
    EXPECT_EQ(CtlPageGetSelection(Pages(window)), page);
    EXPECT_EQ(UiOptionsGetRememberedPage(), page);
    EXPECT_EQ(Notices(), Values{page == 4 ? 1u : 0u}) << page;
  }
  FrameDestroy(window);
  // The remembered page outlives the window.
  window = Open(kInGame);
  EXPECT_EQ(CtlPageGetSelection(Pages(window)), 3);
  FrameDestroy(window);
}

TEST_F(UiOptions, OpenedToCustomizeItNeverChangesTheRememberedPage) {
  UiOptionsSetRememberedPageForTest(2);
  const FrameId window = Open(kCustomize);
  Notices();
  // The remembered page 2 is not among the clicked ones, so a single wrong write would show in the
  // final check. Notices must still follow each click.
  for (int32_t page : {0, 1, 4, 3}) {
    CtlBtnClick(FrameGetChild(Pages(window), ~page));
    EXPECT_EQ(CtlPageGetSelection(Pages(window)), page);
    EXPECT_EQ(Notices(), Values{page == 4 ? 1u : 0u}) << page;
  }
  EXPECT_EQ(UiOptionsGetRememberedPage(), 2);
  FrameDestroy(window);
}

TEST_F(UiOptions, TheHeaderReadsTheBuildNumberAndTheProductName) {
  const FrameId window = Open(kInGame);
  const FrameId header = FrameGetChild(window, UI_OPTIONS_CHILD_HEADER);
  ASSERT_TRUE(header);
  EXPECT_TRUE(FrameHasClass(header, CtlTextProc));
  TArray<wchar> text;
  // The text may arrive only after some pumping. It is read below as a terminated string, so the
  // wait asks for more than one element.
  ASSERT_TRUE(PumpUntil([&] {
    CtlTextGetDecodedText(header, &text);
    return text.Count() > 1;
  }));
  EXPECT_EQ(std::u16string(text.Data()), u"Build 37,116 of Krz");
  FrameDestroy(window);
}

TEST_F(UiOptions, TheHeaderSitsOnTopOfTheTabsAtEverySize) {
  const FrameId window = Open(kInGame);
  const FrameId header = FrameGetChild(window, UI_OPTIONS_CHILD_HEADER);
  ASSERT_TRUE(PumpUntil([&] {
    TArray<wchar> text;
    CtlTextGetDecodedText(header, &text);
    return text.Count() > 1;
  }));
  // Every caption in: a tab caption arriving between two sizes would move the
  // header under the check.
  ASSERT_TRUE(TextPumpUntilSettled([] { FrRectLayoutPass(); }));
  for (Vec2 size : {Vec2{560, 520}, Vec2{300, 200}, Vec2{900, 700}, Vec2{200, 120}}) {
    SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
    FrameSetRect(window, {40, 40}, size);
    Step();
    const FrameRect client = FrameLookup(window)->rect.client;
    const FrameRect top = Rect(header), pages = Rect(Pages(window));
    // Without this check a header of zero height would pass the edge comparisons below.
    EXPECT_GT(top.y1 - top.y0, 0);
    EXPECT_FLOAT_EQ(top.y1, client.y1);
    // Layout places the header first and lets it use up the top of the rectangle; the pages fill
    // the rest, so the two must meet without gap or overlap.
    EXPECT_FLOAT_EQ(top.y0, pages.y1);
    EXPECT_FLOAT_EQ(pages.y0, client.y0);
    EXPECT_FLOAT_EQ(top.x0, client.x0);
    EXPECT_FLOAT_EQ(top.x1, client.x1);
    EXPECT_FLOAT_EQ(pages.x0, client.x0);
    EXPECT_FLOAT_EQ(pages.x1, client.x1);
  }
  FrameDestroy(window);
}

class UiOptionsPlacement : public UiOptions {
 protected:
  // A drag of the title strip by (dx, dy), its records in one batch: the
  // release comes before the next layout pass.
  void Drag(FrameId window, float dx, float dy) {
    const FrameRect r = Rect(window);
    const float x = (r.x0 + r.x1) / 2, y = r.y1 - 5;
    // With dx 130 and dy -90 the pointer passes (+65, -45) before the full offset. Since no layout
    // pass runs between the last move and the release, SavePlacement has to run one itself to
    // store the final rect.
    Feed({MoveRec(x, y), DownRec(0, x, y, 1), MoveRec(x + dx / 2, y + dy / 2, 1),
          MoveRec(x + dx, y + dy, 1), UpRec(0, x + dx, y + dy, 0)});
    Step();
  }
};

// Place applies a record only if its flags without the visible bit equal 12. Flags 2 and 3 both
// reduce to 2, so the form's 560 by 520 rect stands until the drag stores a real placement.
TEST_F(UiOptionsPlacement, DefaultsLeaveTheWindowToItsFormAndAMoveIsStored) {
  struct Case {
    uint32_t styles;
    unsigned pref;
    uint32_t storedFlags;
  } cases[] = {
      {kInGame, UI_OPTIONS_PREF_WINDOW_GAME, 2},     {kInGame, UI_OPTIONS_PREF_WINDOW_GAME, 3},
      {kPregame, UI_OPTIONS_PREF_WINDOW_PREGAME, 2}, {kPregame, UI_OPTIONS_PREF_WINDOW_PREGAME, 3},
      {kCustomize, UI_OPTIONS_PREF_WINDOW_GAME, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("styles " + std::to_string(c.styles) + " flags " + std::to_string(c.storedFlags));
    const unsigned other = c.pref == UI_OPTIONS_PREF_WINDOW_GAME ? UI_OPTIONS_PREF_WINDOW_PREGAME
                                                                 : UI_OPTIONS_PREF_WINDOW_GAME;
    PrefSetWindow(c.pref, {c.storedFlags, {1, 2, 3, 4}});
    // Flags 2 here would turn into 12 or 13 if the move were stored under the wrong preference.
    PrefSetWindow(other, {2, {5, 6, 7, 8}});
    FrameId window = Open(c.styles);
    FramePlacement placement{};
    FrameGetPosition(window, &placement);
    EXPECT_TRUE(placement.flags & FRAME_PLACE_UNPLACED);
    const FrameRect formRect = Rect(window);
    EXPECT_FLOAT_EQ(formRect.x1 - formRect.x0, 560);
    EXPECT_FLOAT_EQ(formRect.y1 - formRect.y0, 520);

    // A negative dy moves the window down, as y grows upward.
    Drag(window, 130, -90);
    const FrameRect moved = Rect(window);
    EXPECT_FLOAT_EQ(moved.x0, formRect.x0 + 130);
    EXPECT_FLOAT_EQ(moved.y0, formRect.y0 - 90);
    PrefWindowPlacement stored{};
    PrefGetWindow(c.pref, &stored);
    // The visible bit stays as it was.
    EXPECT_EQ(stored.flags, c.storedFlags == 3 ? 13u : 12u);
    const FrameRect parent = FrameLookup(m_root)->rect.client;
    const float left = moved.x0 - parent.x0, bottom = moved.y0 - parent.y0;
    const float w = moved.x1 - moved.x0, h = moved.y1 - moved.y0, ph = parent.y1 - parent.y0;
    // The record holds left, top, right and bottom, with the vertical pair measured down from the
    // parent's top. In a parent 768 high, a window 520 high whose bottom is at 100 stores 768 -
    // 620 = 148 and 768 - 100 = 668.
    EXPECT_FLOAT_EQ(stored.pos[0], left);
    EXPECT_FLOAT_EQ(stored.pos[1], ph - (bottom + h));
    EXPECT_FLOAT_EQ(stored.pos[2], left + w);
    EXPECT_FLOAT_EQ(stored.pos[3], ph - bottom);
    // The other preference is untouched.
    PrefWindowPlacement untouched{};
    PrefGetWindow(other, &untouched);
    EXPECT_EQ(untouched.flags, 2u);
    FrameDestroy(window);

    // Opened again, it lands on the same rect.
    window = Open(c.styles);
    // The stored flags are now 12 or 13, so Place applies the record and the form no longer
    // decides the rect.
    const FrameRect again = Rect(window);
    EXPECT_NEAR(again.x0, moved.x0, 1);
    EXPECT_NEAR(again.y0, moved.y0, 1);
    EXPECT_NEAR(again.x1 - again.x0, w, 1);
    EXPECT_NEAR(again.y1 - again.y0, h, 1);
    FrameDestroy(window);
  }
}

TEST_F(UiOptionsPlacement, AResizeIsStoredAndRestored) {
  PrefSetWindow(UI_OPTIONS_PREF_WINDOW_GAME, {2, {0, 0, 0, 0}});
  FrameId window = Open(kInGame);
  FrameSetRect(window, {100, 150}, {610, 470});
  Step();
  // Sent by hand in place of a resize gesture's end; this message is what makes the window store
  // its rect.
  FrameLookup(window)->msg.Send(FRAME_MSG_RESIZE_END, nullptr, nullptr);
  PrefWindowPlacement stored{};
  PrefGetWindow(UI_OPTIONS_PREF_WINDOW_GAME, &stored);
  EXPECT_EQ(stored.flags, 12u);
  const FrameRect r = Rect(window);
  FrameDestroy(window);
  window = Open(kInGame);
  const FrameRect again = Rect(window);
  EXPECT_NEAR(again.x0, r.x0, 1);
  EXPECT_NEAR(again.y0, r.y0, 1);
  EXPECT_NEAR(again.x1, r.x1, 1);
  EXPECT_NEAR(again.y1, r.y1, 1);
  FrameDestroy(window);
}

}  // namespace

namespace {

// Flags 12 and 13 get past the check in Place, so these rects really reach FrameSetPlacement; with
// flags 2 the form would take over and nothing would be tested. Only the window's survival is
// required, not a particular size.
TEST_F(UiOptionsPlacement, AStoredRectTurnedInsideOutOrTinyDoesNotBreakTheWindow) {
  const PrefWindowPlacement stored[] = {
      {12, {500, 100, 100, 50}},  // right of its right edge, bottom above its top
      {12, {10, 10, 11, 11}},     // one unit square
      {13, {-4000, -4000, 40000, 40000}},
  };
  for (const PrefWindowPlacement& p : stored) {
    PrefSetWindow(UI_OPTIONS_PREF_WINDOW_GAME, p);
    const FrameId window = Open(kInGame);
    Step();
    EXPECT_TRUE(FrameIsValid(window));
    FrameDestroy(window);
  }
}

TEST_F(UiOptions, ATinyWindowStillLaysOut) {
  const FrameId window = Open(kInGame);
  // At such sizes the client area may shrink to nothing. The window skips Layout when client width
  // or height is zero, and otherwise divides whatever little is left.
  for (Vec2 size : {Vec2{1, 1}, Vec2{20, 20}, Vec2{60, 30}}) {
    FrameSetRect(window, {40, 40}, size);
    Step();
    EXPECT_TRUE(FrameIsValid(window));
  }
  FrameDestroy(window);
}

}  // namespace
