// The mouse part: hit tests over the draw order, implicit capture, the
// mouse-over frame, ephemeral frames and drag and drop, fed as event records
// in the event system's layout.
#include <cstring>
#include <limits>

#include "base/os/osinput.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frinput_testutil.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

// Tests feed input records and compare the log of the messages the frames got. A line such as "a
// m42 b5 (50,50) o1 s0" holds the frame, the message id, the button field, the position, the over
// flag and the frame's held buttons. Log() hands out only the lines added since its previous call,
// so a bare call drops the setup's messages before the step under test.
class FrameMouse : public FrameInputFixture {
 protected:
  void SetUp() override {
    FrameInputFixture::SetUp();
    // Start every test with the mouse over nothing (the root has no procedure).
    Feed({MoveRec(1000, 700)});
  }
  // A drag belongs to no fixture object, so one left running would reach into the next test: it is
  // cancelled before the base teardown. The two checks come last, so they see what the base
  // teardown leaves behind.
  void TearDown() override {
    FrameDragCancel();
    FrameInputFixture::TearDown();
    EXPECT_EQ(FrameGetMouseOver(), 0u);
    EXPECT_EQ(FrKeyPressedCount(), 0u);
  }
  static void Disable(FrameId id) { FrameStateChange(FrameLookup(id), FRAME_STATE_DISABLED, 0, 0); }
};

TEST_F(FrameMouse, AClickPassesThroughAFrameWithoutTheButtonFlagButNotBelowAModalFrame) {
  Placed("below", 0, 0, 100, 100);
  FrameId above = Placed("above", 0, 0, 100, 100);
  // Only the left flag goes; the over flag stays. So a plain move still finds this frame, while
  // the search for a left press skips it.
  FrameSetMouseFlags(above, 0, FRAME_MOUSE_FLAG_LEFT);
  Feed({MoveRec(50, 50)});
  EXPECT_EQ(Log(), (Lines{"above m35 v1", "above m42 b5 (50,50) o1 s0"}));
  Log();
  Feed({DownRec(0, 50, 50, 1), UpRec(0, 50, 50, 0)});
  // The press goes to the mouse-over frame it found: the frame below.
  EXPECT_EQ(Log(), (Lines{"above m35 v0", "below m35 v1", "below m34 b0 (50,50) o1 s1",
                          "below m44 b0 (50,50) o1 s0"}));
  // A modal frame elsewhere ends every search: nothing below it is hit.
  FrameId modal = Placed("modal", 500, 500, 50, 50, 0, FRAME_STYLE_MODAL);
  // The modal frame covers 500 to 550 and the click is at 50, yet the search ends without a hit.
  // The frame below loses the mouse-over and gets no press, and so no release either.
  Feed({DownRec(0, 50, 50, 1), UpRec(0, 50, 50, 0)});
  EXPECT_EQ(Log(), Lines{"below m35 v0"});
  EXPECT_EQ(FrameGetMouseOver(), 0u);
  FrameDestroy(modal);
}

TEST_F(FrameMouse, APressKeepsTheButtonWithItsFrameUntilTheRelease) {
  Placed("a", 0, 0, 100, 100);
  FrameId b = Placed("b", 200, 0, 100, 100);
  Feed({MoveRec(50, 50)});
  Log();
  // The move and the release at x 250 lie over b but go to a, which holds the button. Their
  // positions stay relative to a and the over field is 0.
  Feed({DownRec(0, 50, 50, 1), MoveRec(250, 50, 1), UpRec(0, 250, 50, 0)});
  EXPECT_EQ(Log(), (Lines{"a m34 b0 (50,50) o1 s1", "a m42 b5 (250,50) o0 s1",
                          "a m44 b0 (250,50) o0 s0"}));
  EXPECT_FALSE(FrameIsMouseOver(b));
  // B becomes the mouse-over frame at the next move without buttons.
  Feed({MoveRec(251, 50)});
  EXPECT_EQ(Log(), (Lines{"a m35 v0", "b m35 v1", "b m42 b5 (51,50) o1 s0"}));
  EXPECT_TRUE(FrameIsMouseOver(b));
}

TEST_F(FrameMouse, TwoButtonsHeldOnOneFrameGetOneMove) {
  FrameId a = Placed("a", 0, 0, 100, 100);
  FrameSetMouseFlags(a, FRAME_MOUSE_FLAG_RIGHT, 0);
  Feed({MoveRec(10, 10)});
  Log();
  // The last argument is the mask of held buttons: left is 1, right is 4, so both give 5. The
  // frame captures two buttons, but the move must reach it once, not once per button. Each release
  // then removes its own bit: 5, 1, 0.
  Feed({DownRec(0, 10, 10, 1), DownRec(2, 10, 10, 5), MoveRec(20, 10, 5), UpRec(2, 20, 10, 1),
        UpRec(0, 20, 10, 0)});
  EXPECT_EQ(Log(), (Lines{"a m34 b0 (10,10) o1 s1", "a m34 b2 (10,10) o1 s5",
                          "a m42 b5 (20,10) o1 s5", "a m44 b2 (20,10) o1 s1",
                          "a m44 b0 (20,10) o1 s0"}));
}

TEST_F(FrameMouse, TheRightButtonHitsOnlyFramesWithTheRightButtonsFlag) {
  FrameId right = Placed("right", 0, 0, 100, 100);
  FrameId middle = Placed("middle", 0, 0, 100, 100);
  // The default flags 0x11 become 0x14 here: right and over. The frame "middle" ends up with 0x12
  // and lies on top, so it takes the plain move, but a right press searches with mask 1 << 2 and
  // passes through it.
  FrameSetMouseFlags(right, FRAME_MOUSE_FLAG_RIGHT, FRAME_MOUSE_FLAG_LEFT);
  FrameSetMouseFlags(middle, FRAME_MOUSE_FLAG_MIDDLE, FRAME_MOUSE_FLAG_LEFT);
  Feed({MoveRec(10, 10)});
  Log();
  Feed({DownRec(FRAME_MOUSE_BUTTON_RIGHT, 10, 10, 4), UpRec(FRAME_MOUSE_BUTTON_RIGHT, 10, 10, 0)});
  EXPECT_EQ(Log(), (Lines{"middle m35 v0", "right m35 v1", "right m34 b2 (10,10) o1 s4",
                          "right m44 b2 (10,10) o1 s0"}));
  Feed({DownRec(FRAME_MOUSE_BUTTON_MIDDLE, 10, 10, 2),
        UpRec(FRAME_MOUSE_BUTTON_MIDDLE, 10, 10, 0)});
  EXPECT_EQ(Log(), (Lines{"right m35 v0", "middle m35 v1", "middle m34 b1 (10,10) o1 s2",
                          "middle m44 b1 (10,10) o1 s0"}));
}

TEST_F(FrameMouse, AnOutsideClickClosesTheEphemeralFrameButAClickOnItsParentDoesNot) {
  FrameId parent = Placed("parent", 0, 0, 300, 300);
  Placed("other", 400, 0, 100, 100);
  struct Case {
    const char* what;
    float x, y;
    bool closes;
  };
  for (const Case& c : {Case{"inside", 10, 10, false}, Case{"parent", 200, 200, false},
                        Case{"other frame", 450, 50, true}, Case{"nothing", 800, 600, true}}) {
    SCOPED_TRACE(c.what);
    FrameId menu = Placed("menu", 0, 0, 50, 50, parent, FRAME_STYLE_EPHEMERAL);
    Feed({MoveRec(c.x, c.y), DownRec(0, c.x, c.y, 1), UpRec(0, c.x, c.y, 0)});
    EXPECT_EQ(FrameIsValid(menu), !c.closes);
    EXPECT_TRUE(FrameIsValid(parent));
    FrameDestroy(menu);
  }
  // A new ephemeral frame closes the old one unless it lies inside it.
  FrameId menu = Placed("menu", 0, 0, 50, 50, parent, FRAME_STYLE_EPHEMERAL);
  FrameId sub = Placed("sub", 0, 0, 20, 20, menu, FRAME_STYLE_EPHEMERAL);
  EXPECT_TRUE(FrameIsValid(menu));
  // Closing the inner one hands the role back to the outer one.
  FrameDestroy(sub);
  // This frame lies in the parent, not in the first menu, so it must close that menu. Had
  // destroying the inner frame left no ephemeral frame on record, the first menu would survive
  // here.
  Placed("menu2", 100, 100, 50, 50, parent, FRAME_STYLE_EPHEMERAL);
  EXPECT_FALSE(FrameIsValid(menu));
}

// Each test starts with a drag of kind 7 in progress: the left button is down on the source and no
// data is attached. Only the target frame takes part in the drop search.
class FrameDrag : public FrameMouse {
 protected:
  void SetUp() override {
    FrameMouse::SetUp();
    m_source = Placed("source", 0, 0, 100, 100);
    m_target = Placed("target", 200, 0, 100, 100);
    FrameSetMouseFlags(m_target, FRAME_MOUSE_FLAG_DROP, 0);
    // The press comes before the drag starts, so the source has captured the button. With drag
    // flags 0 the drag lasts until that button goes up, and the source still gets its ordinary
    // release afterwards.
    Feed({MoveRec(50, 50), DownRec(0, 50, 50, 1)});
    FrameDragStart(m_source, 0, 0, 7, nullptr, 0);
  }
  FrameId m_source = 0, m_target = 0;
};

TEST_F(FrameDrag, EscapeEndsTheDragWithResultZeroAndIsConsumed) {
  FrameId edit = F("edit");
  FrameSetFocus(edit);
  Log();
  // The focused frame logs neither the key down nor the key up, which shows that Escape was
  // consumed. The button capture outlives the drag: the later release still reaches the source.
  Feed({KeyDownRec(FRAME_KEY_ESCAPE), KeyUpRec(FRAME_KEY_ESCAPE)});
  EXPECT_EQ(Log(), Lines{"source m36 r0 k7"});
  Feed({UpRec(0, 50, 50, 0)});
  EXPECT_EQ(Log(), Lines{"source m44 b0 (50,50) o1 s0"});
  FrameSetFocus(0);
}

TEST_F(FrameDrag, TheSourceKeepsTheMouseOverWhileTargetsAreOffered) {
  Placed("plain", 400, 0, 100, 100);
  Log();
  // The order matters: the target hears that it was entered, then it is asked for a result, and
  // only then is the source told of the move with that result, here 0.
  Feed({MoveRec(250, 50, 1)});
  EXPECT_EQ(Log(), (Lines{"target m39 v1", "target m40 (50,50) k7", "source m37 r0 k7"}));
  Feed({MoveRec(450, 50, 1)});  // no drop flag: no target
  EXPECT_EQ(Log(), (Lines{"target m39 v0", "source m37 r0 k7"}));
  EXPECT_EQ(FrameGetMouseOver(), m_source);
  Feed({UpRec(0, 450, 50, 0)});
  EXPECT_EQ(Log(), (Lines{"source m36 r0 k7", "source m44 b0 (450,50) o0 s0"}));
}

TEST_F(FrameDrag, ATargetThatWritesAResultGetsTheDropAndOneThatLeavesZeroDoesNot) {
  bool first = true;
  for (int32_t result : {5, 0}) {
    SCOPED_TRACE(result);
    if (!first) {  // the second round starts a new drag
      Feed({DownRec(0, 50, 50, 1)});
      FrameDragStart(m_source, 0, 0, 7, nullptr, 0);
    }
    first = false;
    // The handler answers through resultPtr. At the release the target is asked once more: a
    // result of 5 brings the drop message and then the end message with 5, while 0 skips the drop
    // and ends the drag with 0. The target is told it was left only after the source's end
    // message.
    On('A', FRAME_MSG_DRAG_OVER, [result](const FrameMsgHeader*, void* param, void*) {
      *static_cast<FrameMsgDrag*>(param)->resultPtr = result;
      return uintptr_t(0);
    });
    Feed({MoveRec(250, 50, 1)});
    Log();
    Feed({UpRec(0, 250, 50, 0)});
    Lines expected{"target m40 (50,50) k7"};
    if (result) expected.push_back("target m38 (50,50) k7");
    expected.push_back("source m36 r" + std::to_string(result) + " k7");
    expected.push_back("target m39 v0");
    expected.push_back("source m44 b0 (250,50) o0 s0");
    EXPECT_EQ(Log(), expected);
    On('A', FRAME_MSG_DRAG_OVER, nullptr);
    Feed({MoveRec(50, 50)});
  }
}

TEST_F(FrameDrag, DataWithASizeIsCopied) {
  char buffer[8] = "payload";
  // This ends the drag begun in the setup. The size of 8 covers the seven letters and the
  // terminator, so the handler can read the copy as a string even after the buffer is overwritten.
  FrameDragStart(m_source, 0, 0, 9, buffer, sizeof(buffer));
  std::memset(buffer, 'x', sizeof(buffer));
  std::string seen;
  const void* pointer = nullptr;
  On('A', FRAME_MSG_DRAG_MOVE, [&](const FrameMsgHeader*, void* param, void*) {
    pointer = static_cast<FrameMsgDrag*>(param)->data;
    seen = static_cast<const char*>(pointer);
    return uintptr_t(0);
  });
  Feed({MoveRec(60, 50, 1)});
  EXPECT_NE(pointer, static_cast<const void*>(buffer));
  EXPECT_EQ(seen, "payload");
  // The handler captures local variables by reference, so it must be removed before they go out of
  // scope.
  On('A', FRAME_MSG_DRAG_MOVE, nullptr);
  // Without a size the pointer itself is passed.
  FrameDragStart(m_source, 0, 0, 9, buffer, 0);
  // The buffer now holds eight times 'x' and no terminator, so this handler keeps the pointer and
  // does not read the text.
  On('A', FRAME_MSG_DRAG_MOVE, [&](const FrameMsgHeader*, void* param, void*) {
    pointer = static_cast<FrameMsgDrag*>(param)->data;
    return uintptr_t(0);
  });
  Feed({MoveRec(61, 50, 1)});
  EXPECT_EQ(pointer, static_cast<const void*>(buffer));
  On('A', FRAME_MSG_DRAG_MOVE, nullptr);
  Feed({UpRec(0, 61, 50, 0)});
}

TEST_F(FrameDrag, ASourceDestroyedDuringTheDragEndsIt) {
  Feed({MoveRec(250, 50, 1)});
  Log();
  // The target is told that the drag left it, but the source gets no end message. Its button
  // capture goes with it, so the release that follows reaches no frame.
  FrameDestroy(m_source);
  EXPECT_EQ(Log(), Lines{"target m39 v0"});
  Feed({UpRec(0, 250, 50, 0)});
  EXPECT_EQ(Log(), Lines{});
}

TEST_F(FrameMouse, TheExtraButtonsAreKeys) {
  FrameId edit = Placed("edit", 0, 0, 100, 100);
  FrameSetFocus(edit);
  Feed({MoveRec(10, 10)});
  Log();
  Feed({DownRec(FRAME_MOUSE_BUTTON_4, 10, 10, 8, 0, MODIFIER_CTRL),
        UpRec(FRAME_MOUSE_BUTTON_4, 10, 10, 0, MODIFIER_CTRL),
        DownRec(FRAME_MOUSE_BUTTON_5, 10, 10, 16), UpRec(FRAME_MOUSE_BUTTON_5, 10, 10, 0)});
  EXPECT_EQ(Log(), (Lines{"edit m30 k110 0 m2", "edit m32 k110 0 m2", "edit m30 k111 0 m0",
                          "edit m32 k111 0 m0"}));
  FrameSetFocus(0);
}

TEST_F(FrameMouse, AFrameShownUnderAStillMouseBecomesTheMouseOverFrameAtTheDeferredUpdate) {
  FrameId a = Placed("a", 0, 0, 100, 100, 0, FRAME_STYLE_HIDDEN);
  Feed({MoveRec(50, 50)});
  FrMouseUpdateDeferred();
  EXPECT_EQ(Log(), Lines{});
  // Showing the frame sends nothing by itself; it only marks the mouse-over as dirty. The deferred
  // update then repeats the last move at (50,50), which brings both the mouse-over and the move
  // message.
  FrameStateChange(FrameLookup(a), 0, FRAME_STATE_HIDDEN, 0);
  EXPECT_EQ(Log(), Lines{});
  FrMouseUpdateDeferred();
  EXPECT_EQ(Log(), (Lines{"a m35 v1", "a m42 b5 (50,50) o1 s0"}));
  FrMouseUpdateDeferred();  // no longer dirty
  EXPECT_EQ(Log(), Lines{});
}

TEST_F(FrameMouse, TheWheelReachesAnEnabledFrameWithTheWheelFlag) {
  FrameId a = Placed("a", 0, 0, 100, 100);
  Feed({WheelRec(120, 10, 10)});
  EXPECT_EQ(Log(), Lines{});
  FrameSetMouseFlags(a, FRAME_MOUSE_FLAG_WHEEL, 0);
  // The signed wheel delta travels in the button field. No mouse-over message is logged, so the
  // wheel finds its frame without changing the mouse-over frame.
  Feed({WheelRec(-120, 10, 10)});
  EXPECT_EQ(Log(), Lines{"a m45 b-120 (10,10) o1 s0"});
  Disable(a);
  Feed({WheelRec(120, 10, 10)});
  EXPECT_EQ(Log(), Lines{});
}

TEST_F(FrameMouse, MessageSixtyFiveNamesNoPreviousFrameWhenItDestroyedItself) {
  FrameId watcher = F("watcher", 0, 0, ProcB);
  FrameRegisterMessage(watcher, FRAME_MSG_MOUSE_OVER_FRAME);
  FrameId a = Placed("a", 0, 0, 100, 100);
  Placed("b", 200, 0, 100, 100, 0, 0, ProcC);
  Feed({MoveRec(50, 50)});
  EXPECT_EQ(Log(), (Lines{"a m35 v1", "watcher m65 a root", "a m42 b5 (50,50) o1 s0"}));
  // The frame destroys itself while it is being told that the mouse left, before message 65 goes
  // out. The watcher therefore gets no previous frame, where the first move named the root. The
  // other two frames use different procedures, so this handler does not run for them.
  On('A', FRAME_MSG_MOUSE_OVER, [a](const FrameMsgHeader*, void* param, void*) {
    if (!param) FrameDestroy(a);
    return uintptr_t(0);
  });
  Feed({MoveRec(250, 50)});
  EXPECT_EQ(Log(), (Lines{"a m35 v0", "b m35 v1", "watcher m65 b -", "b m42 b5 (50,50) o1 s0"}));
  Feed({LeaveRec()});
  EXPECT_EQ(Log(), (Lines{"b m35 v0", "watcher m65 - b"}));
}

TEST_F(FrameMouse, AFrameThatDestroysItselfOnThePressGivesNoNotification) {
  FrameId parent = Placed("parent", 0, 0, 300, 300, 0, 0, ProcB);
  FrameId child = Placed("child", 0, 0, 100, 100, parent);
  Feed({MoveRec(50, 50)});
  Log();
  Feed({DownRec(0, 50, 50, 1), UpRec(0, 50, 50, 0)});
  EXPECT_EQ(Log(), (Lines{"child m34 b0 (50,50) o1 s1", "parent m46 n5 child",
                          "child m44 b0 (50,50) o1 s0"}));
  // With the child gone inside its own press handler, neither the parent's notification nor the
  // child's release may follow.
  On('A', FRAME_MSG_MOUSE_DOWN, [child](const FrameMsgHeader*, void*, void*) {
    FrameDestroy(child);
    return uintptr_t(0);
  });
  Feed({DownRec(0, 50, 50, 1), UpRec(0, 50, 50, 0)});
  EXPECT_EQ(Log(), Lines{"child m34 b0 (50,50) o1 s1"});
  EXPECT_FALSE(FrameIsValid(child));
}

TEST_F(FrameMouse, AFrameDisabledWhilePressedGetsTheReleaseFromTheLastMove) {
  FrameId a = Placed("a", 0, 0, 100, 100);
  Feed({MoveRec(50, 50), DownRec(0, 50, 50, 1, 1), MoveRec(70, 40, 1)});
  Log();
  // Disabling ends the capture at once with a made-up release at the last move's position,
  // (70,40), and only then takes the mouse-over away. The real release finds no capture and is
  // dropped.
  Disable(a);
  EXPECT_EQ(Log(), (Lines{"a m44 b0 (70,40) o0 s0", "a m35 v0"}));
  Feed({UpRec(0, 70, 40, 0)});
  EXPECT_EQ(Log(), Lines{});
}

TEST_F(FrameMouse, ReplayedRelativeMovesWithoutButtonsAndDoubledPressesAreIgnored) {
  Placed("a", 0, 0, 100, 100);
  Feed({MoveRec(50, 50)});
  Log();
  Feed({DeltaRec(5, 5, 0)});
  EXPECT_EQ(Log(), Lines{});
  Feed({DownRec(0, 50, 50, 1), DownRec(0, 50, 50, 1), DeltaRec(16, 8, 1), UpRec(0, 50, 50, 0)});
  EXPECT_EQ(Log(), (Lines{"a m34 b0 (50,50) o1 s1", "a m43 b5 (16,8) o0 s1",
                          "a m44 b0 (50,50) o1 s0"}));
}

TEST_F(FrameMouse, APressUnderTheCursorLockHasNoPositionAndHitsNothing) {
  Placed("a", 0, 0, 100, 100);
  Feed({MoveRec(50, 50)});
  Log();
  FrameEventRecord press = DownRec(0, 0, 0, 1);
  // Word 2 of the record is x, after the button and the flags. An infinite x lies inside no frame.
  press.words[2] = FloatBits(std::numeric_limits<float>::infinity());
  Feed({press, UpRec(0, 50, 50, 0)});
  // Nothing is hit: the frame under the mouse is none, so no press is delivered.
  EXPECT_EQ(Log(), Lines{"a m35 v0"});
}

TEST_F(FrameMouse, AThreeDViewFrameGetsPositionsNormalisedOverItsClientArea) {
  FrameId view = Placed("view", 100, 100, 100, 50, 0, FRAME_STYLE_3D_VIEW);
  FrameSetMouseFlags(view, FRAME_MOUSE_FLAG_WHEEL, 0);
  // The view starts at (100,100) and is 100 by 50. For x, 75 of 100 gives 0.75 * 2 - 1 = 0.5; for
  // y, 25 of 50 gives 0. The wheel at the corner gives (-1,-1).
  Feed({MoveRec(175, 125), WheelRec(1, 100, 100)});
  EXPECT_EQ(Log(), (Lines{"view m35 v1", "view m42 b5 (0.5,0) o1 s0", "view m45 b1 (-1,-1) o1 s0"}));
}

TEST_F(FrameMouse, ArgumentChecksAreFatal) {
  EXPECT_ASSERTS(FrameSetMouseFlags(0, 1, 0), "frameId");
  EXPECT_ASSERTS(FrameDragStart(0, 0, 0, 0, nullptr, 0), "sourceFrameId");
}

}  // namespace
