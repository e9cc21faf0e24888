/*
 * Exercises focus navigation, clicks, activation and enabling on a small dialog tree, and then the
 * control instance template with a window that lays out two children. FocusTest builds the tree
 * afresh for each test and feeds input records through the fixture, so keys and clicks take the
 * normal route to the control procedures. Names given to the frames make the expected focus
 * readable. The instance tests count callbacks in two globals, which the test that reads them
 * resets first. The last group calls the template with hand-made headers to reach its assertions.
 */
#include "engine/controls/ctldef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlinstance.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frinput_testutil.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "testing/testdir.h"

namespace {

// One dialog tree: a tab stop, a plain container holding an enabled, a
// disabled and a hidden tab stop, a control without the tab-stop style, a
// second tab stop, and a popup under a disabled container holding a tab stop.
// Beside the dialog, a tab stop outside any dialog.
class FocusTest : public FrameInputFixture {
 public:
  FrameId dlg = 0, t1 = 0, box = 0, e = 0, d = 0, h = 0, n = 0, t2 = 0, q = 0, p = 0, pt = 0,
          out = 0;

 protected:
  // The order of creation is the sibling order that the navigation tests rely on: t1, box, n, t2,
  // q under the dialog and e, d, h under box. The focus is cleared at the end so that no test
  // inherits one.
  void SetUp() override {
    FrameInputFixture::SetUp();
    dlg = Placed("dlg", 0, 0, 500, 400, 0, FRAME_STYLE_POPUP, CtlDefDlgProc);
    FrameSetMouseFlags(dlg, 0x7, 0);
    t1 = Placed("t1", 10, 10, 20, 20, dlg, CTL_STYLE_TABSTOP, CtlDefProc);
    box = Placed("box", 40, 10, 200, 50, dlg, 0, ProcA);
    e = Placed("e", 0, 0, 20, 20, box, CTL_STYLE_TABSTOP, CtlDefProc);
    // d and h each fail one condition of a candidate, enabled and visible, so a walk that offered
    // either would show which check is missing.
    d = Placed("d", 30, 0, 20, 20, box, CTL_STYLE_TABSTOP | FRAME_STYLE_DISABLED, CtlDefProc);
    h = Placed("h", 60, 0, 20, 20, box, CTL_STYLE_TABSTOP | FRAME_STYLE_HIDDEN, CtlDefProc);
    n = Placed("n", 250, 10, 20, 20, dlg, 0, CtlDefProc);
    t2 = Placed("t2", 280, 10, 20, 20, dlg, CTL_STYLE_TABSTOP, CtlDefProc);
    q = Placed("q", 10, 100, 200, 200, dlg, FRAME_STYLE_DISABLED, ProcA);
    // The popup sits under a disabled container, yet its control pt is expected to be reachable by
    // Tab and to count as enabled.
    p = Placed("p", 300, 300, 100, 100, q, FRAME_STYLE_POPUP, ProcA);
    pt = Placed("pt", 10, 10, 20, 20, p, CTL_STYLE_TABSTOP, CtlDefProc);
    out = Placed("out", 600, 10, 20, 20, 0, CTL_STYLE_TABSTOP, CtlDefProc);
    for (FrameId id : {t1, e, n, t2, pt, out}) FrameSetMouseFlags(id, 0x7, 0);
    FrameSetFocus(0);
  }
  void TearDown() override {
    FrameSetFocus(0);
    FrameInputFixture::TearDown();
  }
  void Key(uint32_t key, uint32_t modifiers) {
    Feed({KeyDownRec(key, 0, modifiers), KeyUpRec(key, modifiers)});
  }
  // A click with button at the absolute point (x, y).
  void Click(uint32_t button, float x, float y) {
    // The press record carries the mask of held buttons, 1u << button: 1 for button 0 and 4 for
    // button 2. The release carries 0.
    Feed({MoveRec(x, y), DownRec(button, x, y, 1u << button), UpRec(button, x, y, 0)});
  }
  std::string Focus() { return Name(FrameGetFocus()); }
};

TEST_F(FocusTest, TabAndShiftTabFollowTreeOrderAndWrapAtTheDialog) {
  struct Case {
    FrameId FocusTest::* start;
    uint32_t key;
    uint32_t modifiers;
    const char* focused;
  } cases[] = {
      {&FocusTest::t1, CTL_KEY_TAB, 0, "e"},
      {&FocusTest::e, CTL_KEY_TAB, 0, "t2"},
      {&FocusTest::t2, CTL_KEY_TAB, 0, "pt"},  // the popup's control is reachable
      {&FocusTest::pt, CTL_KEY_TAB, 0, "t1"},  // wrap at the dialog's end
      {&FocusTest::t1, CTL_KEY_TAB, FRAME_MODIFIER_SHIFT, "pt"},
      {&FocusTest::pt, CTL_KEY_TAB, FRAME_MODIFIER_SHIFT, "t2"},
      {&FocusTest::t2, CTL_KEY_TAB, FRAME_MODIFIER_SHIFT, "e"},
      {&FocusTest::e, CTL_KEY_TAB, FRAME_MODIFIER_SHIFT, "t1"},
      {&FocusTest::t1, CTL_KEY_TAB, FRAME_MODIFIER_CTRL, "t1"},
      {&FocusTest::t1, CTL_KEY_TAB, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT, "t1"},
      {&FocusTest::t1, CTL_KEY_TAB, FRAME_MODIFIER_ALT, "t1"},
      {&FocusTest::t1, 23, 0, "t1"},             // not Tab
      {&FocusTest::out, CTL_KEY_TAB, 0, "out"},  // outside a dialog
  };
  for (const Case& c : cases) {
    // Each case sets its own starting focus, so a failing one does not disturb those after it.
    FrameSetFocus(this->*c.start);
    Key(c.key, c.modifiers);
    EXPECT_EQ(Focus(), c.focused) << "from " << Name(this->*c.start) << " key " << c.key
                                  << " modifiers " << c.modifiers;
  }
}

TEST_F(FocusTest, ContainersAreLeftAndReenteredInOrder) {
  // With e disabled too, Tab from t1 passes over the whole container.
  FrameEnable(e, 0);
  FrameSetFocus(t1);
  Key(CTL_KEY_TAB, 0);
  EXPECT_EQ(Focus(), "t2");
  FrameEnable(e, 1);
  // d becomes a candidate and follows e directly, so Tab now stays inside the container.
  FrameShow(d, 1), FrameEnable(d, 1);
  FrameSetFocus(e);
  Key(CTL_KEY_TAB, 0);
  EXPECT_EQ(Focus(), "d");
}

// The walk offers the plain control, which CtlDefTakeFocus refuses, and then meets its start
// again. CtlDefNavigate returns false and the focus stays where it was, in both directions.
TEST_F(FocusTest, DialogWithOneTabStopKeepsTheFocus) {
  FrameId one = Placed("one", 0, 500, 100, 100, 0, FRAME_STYLE_POPUP, CtlDefDlgProc);
  FrameId only = Placed("only", 0, 0, 20, 20, one, CTL_STYLE_TABSTOP, CtlDefProc);
  Placed("plain", 30, 0, 20, 20, one, 0, CtlDefProc);
  FrameSetFocus(only);
  Key(CTL_KEY_TAB, 0);
  EXPECT_EQ(Focus(), "only");
  Key(CTL_KEY_TAB, FRAME_MODIFIER_SHIFT);
  EXPECT_EQ(Focus(), "only");
}

TEST_F(FocusTest, ActivationFocusesTheFirstTabStopOnlyFromOutside) {
  FrameId other = Placed("other", 600, 300, 50, 50, 0, FRAME_STYLE_POPUP, ProcA);
  FrameSetFocus(out);
  // Another frame is activated first, so that activating the dialog is a real change and its
  // procedure is told.
  FrameActivate(other);
  FrameActivate(dlg);
  EXPECT_EQ(Focus(), "t1");
  FrameSetFocus(t2);
  FrameActivate(other);
  FrameActivate(dlg);
  EXPECT_EQ(Focus(), "t2");
}

TEST_F(FocusTest, ClicksFocusTabStopsAndTheDialogsFirstStop) {
  // A click on the dialog's own area with the focus outside.
  FrameSetFocus(out);
  // The point (450, 380) lies in the dialog's 500 by 400 area but on none of its direct children,
  // so the dialog itself gets the press. The right button serves as well as the left one here.
  Click(2, 450, 380);
  EXPECT_EQ(Focus(), "t1");
  // Inside: kept.
  FrameSetFocus(t2);
  Click(0, 450, 380);
  EXPECT_EQ(Focus(), "t2");
  // A left click on a tab stop takes the focus; a right click does not.
  Click(2, 20, 20);
  EXPECT_EQ(Focus(), "t2");
  Click(0, 20, 20);
  EXPECT_EQ(Focus(), "t1");
  // A control without the style leaves it.
  Click(0, 260, 20);
  EXPECT_EQ(Focus(), "t1");
}

TEST_F(FocusTest, DialogPassesItsOwnFocusOnOrClearsIt) {
  FrameSetFocus(t2);
  FrameSetFocus(dlg);
  EXPECT_EQ(Focus(), "t1");
  FrameId empty = Placed("empty", 0, 500, 100, 100, 0, FRAME_STYLE_POPUP, CtlDefDlgProc);
  Placed("plain", 30, 0, 20, 20, empty, 0, CtlDefProc);
  // The only child has no tab stop, so the dialog cannot pass the focus on and ends with none at
  // all instead of holding it.
  FrameSetFocus(empty);
  EXPECT_EQ(FrameGetFocus(), 0u);
}

TEST_F(FocusTest, DisablingTheDialogSparesThePopup) {
  FrameEnable(dlg, 0);
  for (FrameId id : {t1, box, e, d, h, n, t2, q}) EXPECT_FALSE(FrameIsEnabled(id)) << Name(id);
  EXPECT_TRUE(FrameIsEnabled(p));
  EXPECT_TRUE(FrameIsEnabled(pt));
  // Enabling does not bring back earlier states: d and q were created disabled and are enabled
  // now, because every descendant outside a popup gets the same value.
  FrameEnable(dlg, 1);
  for (FrameId id : {t1, box, e, d, h, n, t2, q, p, pt}) EXPECT_TRUE(FrameIsEnabled(id)) << Name(id);
}

TEST_F(FocusTest, NavigationOffersCandidatesInOrder) {
  std::vector<FrameId> offered;
  // Returning 0 refuses every candidate, so the walk runs its full round and the vector shows the
  // whole order. The lambda captures nothing, as it must convert to a plain function pointer; the
  // vector travels in user.
  auto record = [](FrameId id, uintptr_t user) -> int32_t {
    reinterpret_cast<std::vector<FrameId>*>(user)->push_back(id);
    return 0;
  };
  EXPECT_FALSE(CtlDefNavigate(t1, 0, record, reinterpret_cast<uintptr_t>(&offered)));
  std::vector<std::string> names;
  for (FrameId id : offered) names.push_back(Name(id));
  // Children before their container; the start is offered first, then the
  // walk goes once round the dialog and stops at it.
  EXPECT_EQ(names, (std::vector<std::string>{"t1", "e", "n", "t2", "pt"}));

  // A subtree search offers its candidates and stops at the stop frame.
  offered.clear();
  uintptr_t user = reinterpret_cast<uintptr_t>(&offered);
  // box is no CtlDefProc frame and is not offered itself, which leaves e alone.
  EXPECT_EQ(CtlDefSearchSubtree(box, 0, 0, record, user), 0);
  EXPECT_EQ(offered, (std::vector<FrameId>{e}));
  offered.clear();
  // e is the first child and also the stop, so the result is 1 although nothing was offered.
  EXPECT_EQ(CtlDefSearchSubtree(box, e, 0, record, user), 1);
  EXPECT_TRUE(offered.empty());
  // Backward from t2, skipping its own subtree: n, e, then round to pt.
  offered.clear();
  // Inside box the backward walk meets h and d before e and passes over both. After t1 it wraps to
  // the dialog's last child q and goes down through p to pt.
  EXPECT_FALSE(CtlDefNavigate(t2, CTL_NAV_BACKWARD | CTL_NAV_SKIP_START, record, user));
  names.clear();
  for (FrameId id : offered) names.push_back(Name(id));
  EXPECT_EQ(names, (std::vector<std::string>{"n", "e", "t1", "pt"}));
}

TEST_F(FocusTest, BackgroundDrawRequestAddsNothing) {
  HGrModel model = nullptr;
  EXPECT_EQ(FrameDrawElement(t1, 0, 0, {0, 0, 10, 10}, 0, &model), 0u);
  EXPECT_EQ(model, nullptr);
}

TEST_F(FocusTest, CreateChecksTheChain) {
  EXPECT_TRUE(FrameHasClass(t1, CtlDefProc));
  EXPECT_TRUE(FrameHasClass(t1, FrameBaseProc));
  EXPECT_TRUE(FrameHasClass(dlg, CtlDefDlgProc));
  // The search for a dialog goes up through the popup p and the container q, so neither ends it.
  EXPECT_TRUE(CtlDefHasDialogAncestor(pt));
  EXPECT_FALSE(CtlDefHasDialogAncestor(out));
}

// ---------------------------------------------------------------------------
// The engine control instance

int g_layoutCalls = 0;
int g_destroyed = 0;

// A window whose layout stacks two children in a column.
struct TestWindow : CtlInstance {
  static FrameProc Base() { return CtlDefDlgProc; }
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    created = createParam;
    // The children get the codes 1 and 2, by which the layout below refers to them.
    for (int32_t code : {1, 2}) FrameCreate(hdr->frameId, 0, code, Child, 0, nullptr);
    m_layout.BeginColumn(0, 0, false);
    m_layout.AddFrame(1, 0, 0, true);
    m_layout.AddFrame(2, 0, 0, true)->SetMargins(0, 0, 0, 5);
    m_layout.End();
  }
  void OnLayout(Ui::CLayout& layout) override {
    EXPECT_EQ(&layout, &m_layout);
    ++g_layoutCalls;
  }
  void OnDestroy(const FrameMsgHeader*) { ++g_destroyed; }
  static uintptr_t Child(const FrameMsgHeader* hdr, void* param, void* reply) {
    // Both children report a fixed 40 by 20, which makes the sizes expected by the tests exact.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
      *static_cast<FrameMsgMeasure*>(param)->result = {40, 20};
      return 0;
    }
    return FrameDefProc(hdr, param, reply);
  }
  uintptr_t created = 0;
};

class InstanceTest : public FrameInputFixture {};

TEST_F(InstanceTest, WindowCreatesArrangesAndMeasuresItsLayout) {
  g_layoutCalls = g_destroyed = 0;
  FrameId win = FrameCreate(0, 0, 0, CtlInstanceProc<TestWindow>, 77, nullptr);
  EXPECT_TRUE(FrameHasClass(win, CtlDefDlgProc));
  EXPECT_EQ(g_layoutCalls, 1);
  EXPECT_EQ(FrameCalcSize(win, {0, 0}).x, 40);
  // Two heights of 20 and the margin of 5 make 45; the width is that of the widest child.
  EXPECT_EQ(FrameCalcSize(win, {0, 0}).y, 45);
  FrameSetRect(win, {0, 0}, {100, 100});
  FrRectLayoutPass();
  Vec2 pos, size;
  FrameGetGeometry(FrameGetChild(win, 2), &pos, &size, nullptr, nullptr);
  EXPECT_EQ(pos.x, 0);
  // The column fills from the top and y grows upwards: 100 - 20 - 5 - 20 = 55 is the lower edge of
  // the second child.
  EXPECT_EQ(pos.y, 55);
  EXPECT_EQ(size.x, 40);
  FrameDestroy(win);
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(InstanceTest, EmptyLayoutLeavesTheMeasureToTheFrame) {
  struct Bare : CtlInstance {};
  FrameId win = FrameCreate(0, 0, 0, CtlInstanceProc<Bare>, 0, nullptr);
  // With the minimum size at zero, the expected 0 by 0 shows that the offered 30 by 30 is not
  // simply returned.
  FrameSetMinSize(win, 0, 0);
  Vec2 size = FrameCalcSize(win, {30, 30});
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.y, 0);
  FrameDestroy(win);
}

void CreateTwice() {
  FrameId win = FrameCreate(0, 0, 0, CtlInstanceProc<TestWindow>, 0, nullptr);
  // A non-zero word stands for state that already exists, which a second create must refuse.
  uintptr_t word = 1;
  uintptr_t createParam = 0;
  FrameMsgHeader hdr{win, FRAME_MSG_CREATE, &word, 0, 0, 0};
  CtlInstanceProc<TestWindow>(&hdr, &createParam, nullptr);
}
void MessageWithoutState() {
  // A zero word on an ordinary message means that the state was not created.
  uintptr_t word = 0;
  FrameMsgHeader hdr{1, FRAME_MSG_KEY_DOWN, &word, 0, 0, 0};
  CtlInstanceProc<TestWindow>(&hdr, nullptr, nullptr);
}
void GetWithoutWord() {
  FrameMsgHeader hdr{1, FRAME_MSG_KEY_DOWN, nullptr, 0, 0, 0};
  CtlInstanceGet(&hdr);
}

using InstanceDeathTest = InstanceTest;

TEST_F(InstanceDeathTest, SecondCreateAndMissingStateAreFatal) {
  EXPECT_ASSERTS(CreateTwice(), "!*hdr.param");
  EXPECT_ASSERTS(MessageWithoutState(), "hdr.param == NULL || *hdr.param != NULL");
  EXPECT_ASSERTS(GetWithoutWord(), "hdr.param");
}

}  // namespace
