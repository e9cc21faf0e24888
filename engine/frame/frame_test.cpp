// Frame ids and the lifecycle: creation, the close request, destruction.
#include <algorithm>
#include <cmath>

#include "engine/frame/frame_testutil.h"
#include "testing/testdir.h"

using Lines = std::vector<std::string>;

namespace {

// A handler answers through the word that reply points to, not through its return value. The
// handlers that refuse nothing also return 0, so the 1 written here is the only difference the
// close request can see.
uintptr_t SetHandled(void* reply) {
  *static_cast<uintptr_t*>(reply) = 1;
  return 0;
}

}  // namespace

// Ids persist across the tests of one binary: the death-test child is a fresh
// process that runs only this test.
TEST(FrameIdDeathTest, TheRootIsIdOneAndIdZeroIsNeverGiven) {
  // The child reports all its checks as one exit code, 0 or 3. Both frames are created with 0 as
  // the parent argument: the first becomes the root, and the second gets id 2 and hangs under id
  // 1, so parent 0 means the root once there is one.
  EXPECT_EXIT(
      {
        IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
        FrameId child = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
        bool ok = root->msg.m_id == 1 && child == 2 && !FrameIsValid(0) &&
                  FrameGetParent(child) == 1 && FrameGetParent(1) == 0 &&
                  (root->state & FRAME_STATE_CREATED);
        _exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

using FrameLifecycle = FrameFixture;

// Destroying a frame ends its id at once but does not free the number. Until FrameReleaseIds runs,
// a stale id held elsewhere cannot come to mean a new frame.
TEST_F(FrameLifecycle, AnIdStaysInvalidUntilReleasedAndIsThenReusedLastFirst) {
  FrameId a = Make("a");
  FrameId b = Make("b");
  FrameDestroy(a);
  FrameDestroy(b);
  EXPECT_FALSE(FrameIsValid(a));
  EXPECT_FALSE(FrameIsValid(b));
  EXPECT_EQ(IdMgrGetRef(a), IDMGR_DESTROYED);
  // Destroying a stale id is not misuse.
  FrameDestroy(a);
  FrameId c = Make("c");
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  // The ids a and b were destroyed in that order, so b is handed out first and a second. The
  // repeated FrameDestroy(a) above must not queue a again, or a would come back ahead of b.
  FrameReleaseIds();
  EXPECT_EQ(Make("d"), b);
  EXPECT_EQ(Make("e"), a);
}

// The look-up reads the id table directly: it must follow the table as it
// grows (and moves) and see a destroyed or released id as gone.
TEST_F(FrameLifecycle, LookupFollowsTheIdTableAsItGrows) {
  std::vector<FrameId> ids;
  for (int i = 0; i < 600; ++i) ids.push_back(Make("n"));
  for (FrameId id : ids) {
    ASSERT_NE(IdMgrFindInline(id), nullptr);
    EXPECT_EQ(FrameLookup(id)->msg.m_id, id);
  }
  // These are the two ends of the range: id 0 is never given out, and the table's count is the
  // first index past its last entry. Both must give null, not a read outside the used entries.
  EXPECT_EQ(IdMgrFindInline(0), nullptr);
  EXPECT_EQ(IdMgrFindInline(IdMgrCount()), nullptr);
  FrameDestroy(ids[7]);
  // The result must be null in both stages, first while the id is marked destroyed and then after
  // it is released for reuse. The neighbour ids[8] shows that the release leaves other entries
  // alone.
  EXPECT_EQ(IdMgrFindInline(ids[7]), nullptr);
  FrameReleaseIds();
  EXPECT_EQ(IdMgrFindInline(ids[7]), nullptr);
  EXPECT_EQ(FrameLookup(ids[8])->msg.m_id, ids[8]);
}

TEST_F(FrameLifecycle, CreationBuildsTheChainBaseFirstAndNotifiesTheParent) {
  FrameId parent = Make("p", ProcC);
  g_rec.Take();
  // A names B as its base, with its own flags and create parameter for B.
  g_rec.On('A', FRAME_MSG_CLASS_INFO, [](const FrameMsgHeader*, void* param, void*) {
    auto* info = static_cast<FrameClassInfo*>(param);
    // The base's parameter starts out as the frame's own, 77, so a class that names a base without
    // setting baseParam passes its own value down. Here it is replaced by 88, which shows up as
    // w88 in B's create line.
    EXPECT_EQ(info->createParam, 77u);
    EXPECT_EQ(*info->baseParam, 77u);
    *info->baseProc = ProcB;
    *info->baseFlags = 0x1000;
    *info->baseParam = 88;
    *info->styles |= 0x2000;
    return uintptr_t(0);
  });
  uint32_t baseFlagsAt9 = 0;
  g_rec.On('B', FRAME_MSG_CREATE, [&](const FrameMsgHeader* hdr, void*, void*) {
    baseFlagsAt9 = hdr->flags;
    // Only the base is dispatchable yet.
    FrameSendMessage(hdr->frameId, FRAME_MSG_EX, nullptr, nullptr);
    return uintptr_t(0);
  });
  FrameId x = FrameCreate(parent, 0, 5, ProcA, 77, nullptr);
  g_rec.Label(x, "x");
  // Classes are first resolved from the top down: A registers and names B, then B registers.
  // Creation runs the other way, with B getting message 9 with 88 before A gets it with 77. The
  // nested message 70 reaches B alone. Only when both classes are built does the notice with code
  // 2 go to the frame itself and then to its parent, followed by message 10.
  EXPECT_EQ(g_rec.Take(), (Lines{
                              "A - m5 c0",
                              "A - m4 c0",
                              "B - m5 c0",
                              "B - m4 c0",
                              "B x m9 c0 w88",
                              "B x m70 c0",
                              "A x m9 c0 w77",
                              "A x m47 c1 n2 x",
                              "C p m46 c0 n2 x",
                              "A x m10 c1",
                          }));
  // The create message shows B just the 0x1000 that A asked for, while the stored entry checked
  // below also carries CLASS_FLAG_DISPATCHABLE. Class order in the array is base first, so index 0
  // is B and index 1 is A.
  EXPECT_EQ(baseFlagsAt9, 0x1000u);
  IFrame* frame = FrameLookup(x);
  ASSERT_EQ(frame->msg.m_classes.Count(), 2u);
  EXPECT_EQ(frame->msg.m_classes[0].proc, ProcB);
  EXPECT_EQ(frame->msg.m_classes[0].flags, 0x1000u | CLASS_FLAG_DISPATCHABLE);
  EXPECT_EQ(frame->msg.m_classes[1].proc, ProcA);
  EXPECT_EQ(frame->styles, 0x2000u);
  EXPECT_EQ(frame->state, FRAME_STATE_INITIAL | FRAME_STATE_CREATED);
  EXPECT_EQ(FrameGetChildCode(x), 5);

  // A second frame of the same procedures registers nothing.
  g_rec.On('B', FRAME_MSG_CREATE, nullptr);
  g_rec.Take();
  FrameCreate(parent, 0, 0, ProcA, 77, nullptr);
  // Registration is per procedure, not per frame: A and B were registered by the first frame, so a
  // second one with the same chain sends no message 5.
  EXPECT_EQ(g_rec.Take({FRAME_MSG_CLASS_REGISTER}), Lines{});
}

TEST_F(FrameLifecycle, CreationStylesSetTheInitialState) {
  FrameId parent = Make("p");
  FrameId hidden = Make("h", ProcA, parent, FRAME_STYLE_HIDDEN);
  FrameId disabled = Make("d", ProcA, parent, FRAME_STYLE_DISABLED);
  FrameId inner = Make("i", ProcA, hidden);
  EXPECT_EQ(FrameLookup(hidden)->state & (FRAME_STATE_HIDDEN | FRAME_STATE_DISABLED),
            FRAME_STATE_HIDDEN);
  EXPECT_EQ(FrameLookup(disabled)->state & (FRAME_STATE_HIDDEN | FRAME_STATE_DISABLED),
            FRAME_STATE_DISABLED);
  EXPECT_FALSE(FrameIsVisible(hidden));
  // The inner frame was created without the hidden style, so this result comes from its parent.
  // Hiding does not spread to enabling: the same frame still counts as enabled in the tree below.
  EXPECT_FALSE(FrameIsVisible(inner));
  EXPECT_TRUE(FrameIsVisible(disabled));
  EXPECT_FALSE(FrameIsEnabledInTree(disabled));
  EXPECT_TRUE(FrameIsEnabledInTree(inner));
}

TEST_F(FrameLifecycle, VisibilityAndEnablingFollowTheAncestors) {
  struct Case {
    uint32_t parentState;  // set on the parent
    uint32_t childStyles;
    bool visible;
    bool enabled;
  };
  const Case cases[] = {
      {0, 0, true, true},
      {FRAME_STATE_HIDDEN, 0, false, true},
      {FRAME_STATE_CLIPPED, 0, false, true},
      {FRAME_STATE_TRANSPARENT, 0, false, true},
      {FRAME_STATE_FOCUS | FRAME_STATE_MOUSE_OVER, 0, true, true},
      {FRAME_STATE_DISABLED, 0, true, false},
      // A popup or overlay ends the enabling walk, after itself.
      {FRAME_STATE_DISABLED, FRAME_STYLE_POPUP, true, true},
      {FRAME_STATE_DISABLED, FRAME_STYLE_OVERLAY, true, true},
      {FRAME_STATE_DISABLED, FRAME_STYLE_POPUP | FRAME_STYLE_DISABLED, true, false},
  };
  for (const Case& c : cases) {
    FrameId parent = Make("p");
    FrameId child = Make("c", ProcA, parent, c.childStyles);
    // The state is changed after the child exists and only on the parent, so whatever the child
    // reports must come from walking up the ancestors at the time of the question, not from a
    // value copied at creation.
    FrameStateChange(FrameLookup(parent), c.parentState, 0, 0);
    EXPECT_EQ(FrameIsVisible(child), c.visible) << c.parentState;
    EXPECT_EQ(FrameIsEnabledInTree(child), c.enabled) << c.parentState << " " << c.childStyles;
    FrameDestroy(parent);
  }
}

TEST_F(FrameLifecycle, StateChangeSetsClearsThenToggles) {
  IFrame* frame = FrameLookup(Make("x"));
  frame->state = FRAME_STATE_CREATED | 0x30;
  // A bit in set and clear stays set; the toggle applies last.
  FrameStateChange(frame, 0x41, 0x60, 0x300);
  // Worked through without the created bit: 0x30 loses 0x20 to the clear mask and keeps 0x10, the
  // set mask adds 0x41 to make 0x51, and toggling 0x300 gives 0x351. Bit 0x40 is in both the set
  // and clear masks and survives.
  EXPECT_EQ(frame->state, FRAME_STATE_CREATED | 0x351u);
}

TEST_F(FrameLifecycle, CloseRequestsCanBeRefusedByTheFrameOrVetoedByTheParent) {
  struct Case {
    bool refuse;
    bool veto;
    Lines log;
    bool destroyed;
  };
  // Each case goes one stage further. A refusal ends at message 7, before anybody is notified. A
  // veto comes after the close notice, code 1, has gone to the frame and then the parent. With
  // neither, the destroying notice, code 3, follows in the same order, and then message 11.
  const Case cases[] = {
      {true, false, {"A x m7 c0"}, false},
      {false, true, {"A x m7 c0", "A x m47 c0 n1 x", "C p m46 c0 n1 x"}, false},
      {false, false,
       {"A x m7 c0", "A x m47 c0 n1 x", "C p m46 c0 n1 x", "A x m47 c0 n3 x",
        "C p m46 c0 n3 x", "A x m11 c0"},
       true},
  };
  for (const Case& c : cases) {
    FrameId parent = Make("p", ProcC);
    FrameId x = Make("x", ProcA, parent);
    g_rec.Take();
    g_rec.On('A', FRAME_MSG_QUERY_CLOSE, [&](const FrameMsgHeader*, void*, void* reply) {
      return c.refuse ? SetHandled(reply) : 0;
    });
    g_rec.On('C', FRAME_MSG_NOTIFY, [&](const FrameMsgHeader*, void* param, void*) {
      auto* record = static_cast<FrameNotifyRecord*>(param);
      // For a close notice value2 holds the address of the parent's answer, and writing 1 there
      // vetoes the close. The code must be tested first, because this handler also receives the
      // destroying notice for the same frame.
      if (record->code == FRAME_NOTIFY_CLOSE && c.veto)
        *reinterpret_cast<uintptr_t*>(record->value2) = 1;
      return uintptr_t(0);
    });
    EXPECT_EQ(FrameCloseInternal(FrameLookup(x)), c.destroyed);
    EXPECT_EQ(g_rec.Take(), c.log);
    EXPECT_EQ(FrameIsValid(x), !c.destroyed);
    FrameDestroy(parent);
  }
}

TEST_F(FrameLifecycle, AFrameThatDestroysItselfOnItsCloseQueryCountsAsDestroyed) {
  FrameId x = Make("x");
  g_rec.On('A', FRAME_MSG_QUERY_CLOSE, [](const FrameMsgHeader* hdr, void*, void* reply) {
    FrameDestroy(hdr->frameId);
    // The reply says refused although the frame is already gone. The close request must let the
    // destruction win and return true, so it cannot rely on the reply alone or go on using the
    // frame after the query.
    return SetHandled(reply);
  });
  EXPECT_TRUE(FrameCloseInternal(FrameLookup(x)));
  EXPECT_FALSE(FrameIsValid(x));
}

TEST_F(FrameLifecycle, DestructionTakesTheLastChildFirstAndNotifiesBeforeTheClassesGo) {
  FrameId parent = Make("p", ProcC);
  Make("x1", ProcA, parent);
  Make("x2", ProcA, parent);
  FrameId x3 = Make("x3", ProcA, parent);
  Make("g", ProcB, x3);
  g_rec.Take();
  FrameDestroy(parent);
  // Each frame announces its destruction to itself and its parent, then takes down its children,
  // and gets its own message 11 last. So x3 still has its class when it hears that g is going, and
  // p stays until x3, x2 and x1 are finished.
  EXPECT_EQ(g_rec.Take({FRAME_MSG_NOTIFY, FRAME_MSG_NOTIFY_SELF, FRAME_MSG_DESTROY}),
            (Lines{
                "C p m47 c0 n3 p",
                "A x3 m47 c0 n3 x3",
                "C p m46 c0 n3 x3",
                "B g m47 c0 n3 g",
                "A x3 m46 c0 n3 g",
                "B g m11 c0",
                "A x3 m11 c0",
                "A x2 m47 c0 n3 x2",
                "C p m46 c0 n3 x2",
                "A x2 m11 c0",
                "A x1 m47 c0 n3 x1",
                "C p m46 c0 n3 x1",
                "A x1 m11 c0",
                "C p m11 c0",
            }));
  EXPECT_EQ(FrameGetRelative(m_root, FRAME_REL_FIRST_CHILD, 0), 0u);
}

TEST_F(FrameLifecycle, DestroyChildrenKeepsTheFrame) {
  FrameId parent = Make("p", ProcC);
  Make("x1", ProcA, parent);
  Make("x2", ProcA, parent);
  g_rec.Take();
  FrameDestroyChildren(parent);
  // Only the children get message 11. The kept frame must not be left marked as being destroyed,
  // which is checked below together with its empty child list.
  EXPECT_EQ(g_rec.Take({FRAME_MSG_DESTROY}), (Lines{"A x2 m11 c0", "A x1 m11 c0"}));
  EXPECT_TRUE(FrameIsValid(parent));
  EXPECT_FALSE(FrameIsDestroying(parent));
  EXPECT_EQ(FrameGetRelative(parent, FRAME_REL_FIRST_CHILD, 0), 0u);
  FrameDestroyChildren(12345678);  // stale: nothing
}

TEST_F(FrameLifecycle, AParentThatDestroysTheChildOnItsDestroyingNoticeEndsTheDestruction) {
  FrameId parent = Make("p", ProcC);
  FrameId x = Make("x", ProcA, parent);
  Make("y", ProcB, x);
  g_rec.Take();
  g_rec.On('C', FRAME_MSG_NOTIFY, [](const FrameMsgHeader*, void* param, void*) {
    auto* record = static_cast<FrameNotifyRecord*>(param);
    // This destroys x from inside the notice that x is being destroyed. When the outer call
    // regains control the frame no longer exists, so it has to check for that before it touches
    // the frame again. A missed check could show as a second notice or a second message 11.
    if (record->code == FRAME_NOTIFY_DESTROYING) FrameDestroy(record->childId);
    return uintptr_t(0);
  });
  FrameDestroy(x);
  // One notice; the inner destruction does the rest, the outer stops at once.
  EXPECT_EQ(g_rec.Take(), (Lines{
                              "A x m47 c0 n3 x",
                              "C p m46 c0 n3 x",
                              "B y m47 c0 n3 y",
                              "A x m46 c0 n3 y",
                              "B y m11 c0",
                              "A x m11 c0",
                          }));
  EXPECT_FALSE(FrameIsValid(x));
}

TEST_F(FrameLifecycle, AClassThatDestroysItsFrameOnDestroyIsToldOnce) {
  // Chain A (base) and B (top); B destroys the frame again from its 11.
  g_rec.On('B', FRAME_MSG_CLASS_INFO, [](const FrameMsgHeader*, void* param, void*) {
    *static_cast<FrameClassInfo*>(param)->baseProc = ProcA;
    return uintptr_t(0);
  });
  g_rec.On('B', FRAME_MSG_DESTROY, [](const FrameMsgHeader* hdr, void*, void*) {
    FrameDestroy(hdr->frameId);
    return uintptr_t(0);
  });
  FrameId x = Make("x", ProcB);
  Make("c", ProcC, x);
  g_rec.Take();
  FrameDestroy(x);
  // The child c goes first, then the classes from the top down, the reverse of creation. The
  // nested FrameDestroy in B's handler must neither send B a second message 11 nor keep A from
  // getting its own.
  EXPECT_EQ(g_rec.Take({FRAME_MSG_DESTROY}), (Lines{"C c m11 c0", "B x m11 c0", "A x m11 c0"}));
  EXPECT_FALSE(FrameIsValid(x));
}

TEST_F(FrameLifecycle, ProceduresHearOfUnregistrationOnlyAfterTheRootIsGone) {
  Make("x", ProcA);
  Make("y", ProcB);
  Make("z", ProcA);
  FrameId root = m_root;
  std::vector<uintptr_t> told;
  for (char proc : {'A', 'B'}) {
    g_rec.On(proc, FRAME_MSG_CLASS_UNREGISTER, [&, root](const FrameMsgHeader* hdr, void*, void*) {
      // The message belongs to a procedure and not to any frame, so its id is 0. By then the root
      // can no longer be looked up, and a handler must not expect to reach any frame through it.
      EXPECT_EQ(hdr->frameId, 0u);
      EXPECT_FALSE(FrameIsValid(root));
      EXPECT_EQ(FrRelationGetRoot(), nullptr);
      return uintptr_t(0);
    });
  }
  g_rec.Take();
  FrameDestroy(root);
  Lines unregistered = g_rec.Take({FRAME_MSG_CLASS_UNREGISTER});
  // Highest procedure address first.
  bool aHigher = reinterpret_cast<uintptr_t>(ProcA) > reinterpret_cast<uintptr_t>(ProcB);
  // Which of the two procedures has the higher address depends on how the binary is laid out, so
  // the expected order is chosen at run time. ProcA served both x and z but is told once.
  Lines expected = aHigher ? Lines{"A - m6 c0", "B - m6 c0"}
                                 : Lines{"B - m6 c0", "A - m6 c0"};
  EXPECT_EQ(unregistered, expected);

  // The registry starts again empty: the next root's frames register anew.
  SetUp();
  Make("w", ProcA);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_CLASS_REGISTER}), Lines{"A - m5 c0"});
}

// Misuse is fatal.
using FrameContractDeathTest = FrameFixture;

TEST_F(FrameContractDeathTest, MisuseIsAnAssertion) {
  FrameId x = Make("x");
  FrameId stale = Make("s");
  FrameDestroy(stale);
  // Asking about a stale id is fatal, unlike destroying one, which FrameDestroy quietly accepts.
  EXPECT_ASSERTS(FrameGetParent(stale), "Validate(id)");
  EXPECT_ASSERTS(FrameValidate(stale), "Validate(id)");
  EXPECT_ASSERTS(FrameSendMessage(0, FRAME_MSG_EX, nullptr, nullptr), "frameId");
  // Messages below FRAME_MSG_EX are reserved for the frame system; callers may send or broadcast
  // only from that value up. FrameNotifyParent has the same kind of limit at FRAME_NOTIFY_EX.
  EXPECT_ASSERTS(FrameSendMessage(x, FRAME_MSG_TIMER, nullptr, nullptr), "msgId >= FRAME_MSG_EX");
  EXPECT_ASSERTS(FrameBroadcast(FRAME_MSG_SCREEN_SIZE, nullptr, nullptr),
                 "msgId >= FRAME_MSG_EX");
  EXPECT_ASSERTS(Make("po", ProcA, 0, FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY),
                 "A frame cannot be both a popup and an overlay.");
  // Every comparison with NaN is false, so the check for seconds >= 0 also catches NaN. Infinity
  // passes that check and needs the upper bound tested two lines below.
  EXPECT_ASSERTS(FrameSetTimer(x, 1, NAN), "seconds >= 0");
  EXPECT_ASSERTS(FrameSetTimer(x, 1, -1), "seconds >= 0");
  EXPECT_ASSERTS(FrameSetTimer(x, 1, INFINITY), "seconds < (float)HUGE_VAL");
  EXPECT_ASSERTS(FrameNotifyParent(x, FRAME_NOTIFY_SIZE, 0, 0), "notifyId >= FRAME_NOTIFY_EX");
  EXPECT_ASSERTS(FrameGetRelative(x, 8, 0), "No valid case for switch variable 'relation'");
  EXPECT_ASSERTS(FrameGetRelative(x, FRAME_REL_NEXT_SIBLING, 0), "node");
  EXPECT_ASSERTS(FrameSetChildOrder(m_root, 0, 0), "parent");
}

TEST_F(FrameContractDeathTest, ClassMisuseIsAnAssertion) {
  FrameId x = Make("x", ProcA);
  FrameAddClass(x, ProcB, 0);
  // The chain is ProcA at index 0 with ProcB added on top at index 1. Only the last class may be
  // removed, because the ones below it are the base it was built on.
  EXPECT_ASSERTS(FrameRemoveClass(x, 0), "index == m_classes.Count() - 1");
  EXPECT_ASSERTS(FrameSetClassFlags(x, ProcA, CLASS_FLAG_DISPATCHABLE, 0),
                 "!(set & CLASS_FLAG_DISPATCHABLE)");
  EXPECT_ASSERTS(FrameSetClassFlags(x, nullptr, 1, 0), "subclassFrameProc");
  // A nonzero param stands for state the class still holds. Putting another procedure in its place
  // would leave that state with nobody to release it, so the class must clear param first.
  FrameLookup(x)->msg.m_classes[0].param = 5;  // a class state not released
  EXPECT_ASSERTS(FrameSetClass(x, 0, ProcC, 0), "!m_classes[index].param");
  FrameLookup(x)->msg.m_classes[0].param = 0;
  // A class that names itself as its base.
  g_rec.On('D', FRAME_MSG_CLASS_INFO, [](const FrameMsgHeader*, void* param, void*) {
    *static_cast<FrameClassInfo*>(param)->baseProc = ProcD;
    return uintptr_t(0);
  });
  EXPECT_ASSERTS(Make("d", ProcD), "baseProc != proc");
  // Destroying a frame that has not finished its creation.
  g_rec.On('C', FRAME_MSG_CREATE, [](const FrameMsgHeader* hdr, void*, void*) {
    // The created bit is set only after the create messages have gone through the chain, so a
    // handler of message 9 cannot destroy its own frame.
    FrameDestroy(hdr->frameId);
    return uintptr_t(0);
  });
  EXPECT_ASSERTS(Make("c", ProcC), "frame->state.Test(FRAME_STATE_CREATED)");
}

TEST_F(FrameLifecycle, ChildrenMadeWhileTheParentIsDestroyedGoWithIt) {
  FrameId late = 0;
  g_rec.On('A', FRAME_MSG_DESTROY, [&](const FrameMsgHeader* hdr, void*, void*) {
    // Existing children are destroyed before their parent gets message 11, so this child arrives
    // after that pass. Destruction has to look for children again afterwards, or the new frame
    // would outlive its parent.
    late = FrameCreate(hdr->frameId, 0, 0, ProcB, 0, nullptr);
    g_rec.Label(late, "late");
    return uintptr_t(0);
  });
  FrameId x = Make("x", ProcA);
  g_rec.Take();
  FrameDestroy(x);
  ASSERT_NE(late, 0u);
  EXPECT_FALSE(FrameIsValid(late));
  EXPECT_EQ(g_rec.Take({FRAME_MSG_DESTROY}), (Lines{"A x m11 c0", "B late m11 c0"}));
}
