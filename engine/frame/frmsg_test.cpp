// Class chains, sending, passing down, notifications and global messages.
#include "engine/frame/frame_testutil.h"

using Lines = std::vector<std::string>;

namespace {

// The logs print this id as m100. A log line gives the procedure's letter, the frame's name, the
// message and the class index.
constexpr uint32_t MSG = FRAME_MSG_EX + 30;

// Chains: C's base is B, B's base is A.
void ChainCBA() {
  // The handler answers by writing the base procedure through the baseProc pointer in param.
  // ChainCBA has to run before a frame is made with ProcC; x then gets A at index 0, B at 1 and C
  // at 2.
  g_rec.On('C', FRAME_MSG_CLASS_INFO, [](const FrameMsgHeader*, void* param, void*) {
    *static_cast<FrameClassInfo*>(param)->baseProc = ProcB;
    return uintptr_t(0);
  });
  g_rec.On('B', FRAME_MSG_CLASS_INFO, [](const FrameMsgHeader*, void* param, void*) {
    *static_cast<FrameClassInfo*>(param)->baseProc = ProcA;
    return uintptr_t(0);
  });
}

}  // namespace

using FrameClasses = FrameFixture;

TEST_F(FrameClasses, DefProcPassesToTheNextLowerProcedureEvenAfterItsDestroy) {
  ChainCBA();
  FrameId x = Make("x", ProcC);
  // Each handler adds its own amount to the reply from below, so the sum shows who ran: A gives 0
  // + 100, B makes it 110 and C 111.
  g_rec.On('C', MSG, [](const FrameMsgHeader* hdr, void* param, void* reply) {
    return FrameDefProc(hdr, param, reply) + 1;
  });
  g_rec.On('B', MSG, [](const FrameMsgHeader* hdr, void* param, void* reply) {
    return FrameDefProc(hdr, param, reply) + 10;
  });
  g_rec.On('A', MSG, [](const FrameMsgHeader* hdr, void* param, void* reply) {
    // From the base class there is nothing lower.
    return FrameDefProc(hdr, param, reply) + 100;
  });
  // Empties the log, so that the lines from making the frame don't count in the comparison below.
  g_rec.Take();
  EXPECT_EQ(FrameSendMessage(x, MSG, nullptr, nullptr), 111u);
  EXPECT_EQ(g_rec.Take(), (Lines{"C x m100 c2", "B x m100 c1", "A x m100 c0"}));

  // A header built by hand whose last field, 2, puts the caller at C's place. Only the reply to
  // the create message is checked here; whatever was logged is dropped by the Take before the
  // destroy.
  FrameMsgHeader create{x, FRAME_MSG_CREATE, nullptr, 0, 0, 2};
  EXPECT_EQ(FrameDefProc(&create, nullptr, nullptr), 0u);

  // While A handles 11, B and C have handled theirs and are no longer
  // dispatchable; passing down from C's place still reaches B.
  uintptr_t passed = 0;
  uint32_t bFlags = 0;
  // Runs inside FrameDestroy(x) below, after C and B have handled the same message. It captures by
  // reference because the results are checked after the frame is gone.
  g_rec.On('A', FRAME_MSG_DESTROY, [&](const FrameMsgHeader* hdr, void*, void*) {
    bFlags = FrameLookup(hdr->frameId)->msg.m_classes[1].flags;
    EXPECT_EQ(FrameSendMessage(hdr->frameId, MSG, nullptr, nullptr), 100u);  // A itself
    // Index 2 again stands for C. The next lower procedure is B, which adds 10 to A's 100, hence
    // 110, although a plain send at this moment goes straight to A.
    FrameMsgHeader fromC{hdr->frameId, MSG, nullptr, 0, 0, 2};
    passed = FrameDefProc(&fromC, nullptr, nullptr);
    return uintptr_t(0);
  });
  g_rec.Take();
  FrameDestroy(x);
  EXPECT_EQ(bFlags & CLASS_FLAG_DISPATCHABLE, 0u);
  EXPECT_EQ(passed, 110u);
  // The frame first hears of its own end as notification n3, then message 11 goes from the top
  // class down to the base. The last three lines come from A's handler: one for its plain send,
  // two for passing down from C's place.
  EXPECT_EQ(g_rec.Take(), (Lines{
                              "C x m47 c2 n3 x",
                              "C x m11 c0",
                              "B x m11 c0",
                              "A x m11 c0",
                              "A x m100 c0",
                              "B x m100 c1",
                              "A x m100 c0",
                          }));
  // The header still carries the id of x, which no longer names a live frame; the reply has to be
  // 0.
  FrameMsgHeader stale{x, MSG, nullptr, 0, 0, 0};
  EXPECT_EQ(FrameDefProc(&stale, nullptr, nullptr), 0u);
}

TEST_F(FrameClasses, SetClassReplacesTheProcedureAndReturnsItsCreateReply) {
  FrameId x = Make("x", ProcA);
  // A class finds its flags in the header: the value given to FrameSetClass joined with the
  // dispatchable bit. The 42 returned here has to come back as the result of FrameSetClass.
  g_rec.On('B', FRAME_MSG_CREATE, [](const FrameMsgHeader* hdr, void*, void*) {
    EXPECT_EQ(hdr->flags, 0x2000u | CLASS_FLAG_DISPATCHABLE);
    return uintptr_t(42);
  });
  g_rec.Take();
  EXPECT_EQ(FrameSetClass(x, 0, ProcB, 0x2000), 42u);
  // The old class is torn down first. Then B is registered, which happens without a frame and so
  // logs a dash for the name, and last B gets its create message.
  EXPECT_EQ(g_rec.Take(), (Lines{"A x m11 c0", "B - m5 c0", "B x m9 c0 w0"}));
  EXPECT_FALSE(FrameHasClass(x, ProcA));
  EXPECT_TRUE(FrameHasClass(x, ProcB));
  // A is registered already: no message 5.
  EXPECT_EQ(FrameSetClass(x, 0, ProcA, 0), 0u);
  EXPECT_EQ(g_rec.Take(), (Lines{"B x m11 c0", "A x m9 c0 w0"}));
  // No procedure: nothing receives messages.
  EXPECT_EQ(FrameSetClass(x, 0, nullptr, 0), 0u);
  // With a null procedure the only line is A's teardown; the send below then answers 0 and logs
  // nothing.
  EXPECT_EQ(g_rec.Take(), (Lines{"A x m11 c0"}));
  EXPECT_EQ(FrameSendMessage(x, MSG, nullptr, nullptr), 0u);
  EXPECT_EQ(g_rec.Take(), Lines{});
}

TEST_F(FrameClasses, AddedClassesTakeMessagesUntilRemoved) {
  FrameId x = Make("x", ProcA);
  g_rec.On('C', MSG, [](const FrameMsgHeader* hdr, void*, void*) {
    EXPECT_EQ(hdr->flags, 0x4000u | CLASS_FLAG_DISPATCHABLE);
    // Reads back the 9 that the create handler below stores, so the word behind hdr->param lasts
    // from one message to the next.
    EXPECT_EQ(*hdr->param, 9u);
    return uintptr_t(3);
  });
  g_rec.On('C', FRAME_MSG_CREATE, [](const FrameMsgHeader* hdr, void*, void*) {
    *hdr->param = 9;  // the class's state word
    return uintptr_t(0);
  });
  g_rec.Take();
  // The result is the new class's index: ProcA holds 0, so C gets 1. FrameRemoveClass below takes
  // that index, not the procedure.
  EXPECT_EQ(FrameAddClass(x, ProcC, 0x4000), 1u);
  EXPECT_EQ(FrameSendMessage(x, MSG, nullptr, nullptr), 3u);
  // Message 100 shows up for C alone. C's handler doesn't call FrameDefProc, so A, one place
  // lower, sees nothing of it.
  EXPECT_EQ(g_rec.Take(), (Lines{"C - m5 c0", "C x m9 c1 w0", "C x m100 c1"}));
  EXPECT_TRUE(FrameHasClass(x, ProcC));
  FrameRemoveClass(x, 1);
  EXPECT_FALSE(FrameHasClass(x, ProcC));
  FrameSendMessage(x, MSG, nullptr, nullptr);
  EXPECT_EQ(g_rec.Take(), (Lines{"A x m100 c0"}));
  // A frame without classes answers 0.
  EXPECT_EQ(FrameSendMessage(m_root, MSG, nullptr, nullptr), 0u);
}

TEST_F(FrameClasses, SetClassFlagsSetsWinOverClears) {
  FrameId x = Make("x", ProcA);
  FrameAddClass(x, ProcB, 0x4000 | 0x1000);
  // The third argument is set, the fourth cleared. B starts with 0x5000; clearing 0x5000 leaves 0
  // and setting 0x3000 gives 0x3000. Bit 0x1000 is in both and stays set, which would fail if the
  // clear came last.
  FrameSetClassFlags(x, ProcB, 0x3000, 0x1000 | 0x4000);
  EXPECT_EQ(FrameLookup(x)->msg.m_classes[1].flags, 0x3000u | CLASS_FLAG_DISPATCHABLE);
  // The class is picked by its procedure, so A at index 0 keeps its flags.
  EXPECT_EQ(FrameLookup(x)->msg.m_classes[0].flags, CLASS_FLAG_DISPATCHABLE);
}

TEST_F(FrameClasses, TextMessagesCarryOneRecord) {
  FrameId x = Make("x", ProcA);
  static const wchar text[] = u"Hi";
  int models = 0;
  g_rec.On('A', MSG, [&](const FrameMsgHeader*, void* param, void* reply) {
    auto* r = static_cast<FrameTextRecord*>(param);
    EXPECT_EQ(reply, nullptr);
    // Both sides are pointers, so this compares addresses: the handler gets the caller's own text,
    // and a length of -1 arrives as it was given.
    EXPECT_EQ(r->text, text);
    EXPECT_EQ(r->length, -1);
    EXPECT_EQ(r->rect.x0, 1.0f);
    EXPECT_EQ(r->rect.y1, 4.0f);
    EXPECT_EQ(r->layoutFlags, 0x11u);
    EXPECT_EQ(r->textFlags, 0x22u);
    EXPECT_EQ(r->reserved, 0x33u);
    EXPECT_EQ(r->params, nullptr);
    EXPECT_EQ(r->models, &models);
    return uintptr_t(5);
  });
  FrameRect rect{1, 2, 3, 4};
  EXPECT_EQ(FrameSendTextMessage(x, MSG, text, -1, &rect, 0x11, 0x22, 0x33, nullptr, &models), 5u);
}

TEST_F(FrameClasses, NotificationsReachTheChildFirstAndTheParentUnlessHandled) {
  struct Case {
    bool handled;  // the child marks message 47 handled
    bool destroy;  // the child destroys itself on message 47
    Lines log;
    uintptr_t result;
  };
  // Unhandled, the notification goes on to the parent, whose 99 is the result. Handled, it stops
  // at the child with 0. When the child destroys itself, the n3 notification runs nested inside
  // n6, and the n6 one no longer reaches the parent.
  const Case cases[] = {
      {false, false, {"A x m47 c0 n6 x", "C p m46 c0 n6 x"}, 99},
      {true, false, {"A x m47 c0 n6 x"}, 0},
      {false, true, {"A x m47 c0 n6 x", "A x m47 c0 n3 x", "C p m46 c0 n3 x", "A x m11 c0"}, 0},
  };
  for (const Case& c : cases) {
    FrameId parent = Make("p", ProcC);
    // The last argument is the child's code, which the record must carry back as childCode.
    FrameId x = Make("x", ProcA, parent, 0, -7);
    g_rec.On('A', FRAME_MSG_NOTIFY_SELF, [&](const FrameMsgHeader* hdr, void* param, void* reply) {
      auto* r = static_cast<FrameNotifyRecord*>(param);
      // Destroying the frame below sends n3 to this same handler. Without this test that nested
      // call would fail the value checks and call FrameDestroy again.
      if (r->code != FRAME_NOTIFY_EX) return uintptr_t(0);
      EXPECT_EQ(r->childCode, -7);
      EXPECT_EQ(r->value1, 11u);
      EXPECT_EQ(r->value2, ~uintptr_t(0));
      // A nonzero word in the reply slot is what marks the notification as handled; the handler's
      // return value stays 0 in all cases.
      if (c.handled) *static_cast<uintptr_t*>(reply) = 1;
      if (c.destroy) FrameDestroy(hdr->frameId);
      return uintptr_t(0);
    });
    g_rec.On('C', FRAME_MSG_NOTIFY, [](const FrameMsgHeader*, void*, void*) {
      return uintptr_t(99);
    });
    g_rec.Take();
    EXPECT_EQ(FrameNotifyParent(x, FRAME_NOTIFY_EX, 11, ~uintptr_t(0)), c.result);
    EXPECT_EQ(g_rec.Take(), c.log);
    FrameDestroy(parent);
    // Drops the lines from destroying the parent, so that the next case starts with an empty log.
    g_rec.Take();
  }
}

// --- global messages

using FrameBroadcasts = FrameFixture;

TEST_F(FrameBroadcasts, SubscribersAreCalledOnceEachInSubscriptionOrder) {
  FrameBroadcast(MSG, nullptr, nullptr);  // never subscribed: nothing
  FrameId a = Make("a", ProcA);
  FrameId b = Make("b", ProcB);
  FrameRegisterMessage(b, MSG);
  FrameRegisterMessage(a, MSG);
  // The second registration of b adds no second delivery and doesn't move it: b is still called
  // once, ahead of a.
  FrameRegisterMessage(b, MSG);
  int param = 0;
  uintptr_t reply = 0;
  g_rec.On('A', MSG, [&](const FrameMsgHeader*, void* p, void* r) {
    // Subscribers get the caller's own param and reply pointers.
    EXPECT_EQ(p, &param);
    EXPECT_EQ(r, &reply);
    return uintptr_t(0);
  });
  g_rec.Take();
  FrameBroadcast(MSG, &param, &reply);
  EXPECT_EQ(g_rec.Take(), (Lines{"B b m100 c0", "A a m100 c0"}));
  // a is unregistered once and b as often as it was registered; after that the broadcast finds no
  // subscriber.
  FrameUnregisterMessage(a, MSG);
  FrameUnregisterMessage(b, MSG);
  FrameUnregisterMessage(b, MSG);
  FrameBroadcast(MSG, nullptr, nullptr);
  EXPECT_EQ(g_rec.Take(), Lines{});
  // The engine's own ids go through the internal broadcast.
  FrameRegisterMessage(a, FRAME_MSG_TICK);
  FrameMsgTick tick{0.5f, 0.25f};
  CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  EXPECT_EQ(g_rec.Take(), (Lines{"A a m61 c0"}));
}

TEST_F(FrameBroadcasts, ChangesDuringDeliveryLeaveTheOtherDeliveriesIntact) {
  enum Change { UNSUBSCRIBE_NEXT, DESTROY_SELF, DESTROY_NEXT, SUBSCRIBE_NEW };
  struct Case {
    Change change;
    Lines first;   // the broadcast during which b makes the change
    Lines second;  // the next broadcast
  };
  // A subscriber that is removed before its turn is missing from the running broadcast too, while
  // b destroying itself doesn't keep c from being called. In the last case a and b have already
  // moved to the back when d is added behind them, and c moves back last, which gives a, b, d, c
  // next time.
  const Case cases[] = {
      {UNSUBSCRIBE_NEXT, {"A a m100 c0", "B b m100 c0"}, {"A a m100 c0", "B b m100 c0"}},
      {DESTROY_SELF,
       {"A a m100 c0", "B b m100 c0", "C c m100 c0"},
       {"A a m100 c0", "C c m100 c0"}},
      {DESTROY_NEXT, {"A a m100 c0", "B b m100 c0"}, {"A a m100 c0", "B b m100 c0"}},
      // The new subscriber lands right after b, ahead of c.
      {SUBSCRIBE_NEW,
       {"A a m100 c0", "B b m100 c0", "C c m100 c0"},
       {"A a m100 c0", "B b m100 c0", "D d m100 c0", "C c m100 c0"}},
  };
  for (const Case& k : cases) {
    FrameId a = Make("a", ProcA);
    FrameId b = Make("b", ProcB);
    FrameId c = Make("c", ProcC);
    FrameId d = Make("d", ProcD);
    // d is left out, so that the last case has a frame to subscribe.
    for (FrameId f : {a, b, c}) FrameRegisterMessage(f, MSG);
    // b makes its change in the first broadcast alone; the second one then shows the list that the
    // change left behind.
    bool done = false;
    g_rec.On('B', MSG, [&](const FrameMsgHeader* hdr, void*, void*) {
      if (done) return uintptr_t(0);
      done = true;
      switch (k.change) {
        case UNSUBSCRIBE_NEXT:
          FrameUnregisterMessage(c, MSG);
          break;
        case DESTROY_SELF:
          FrameDestroy(hdr->frameId);
          break;
        case DESTROY_NEXT:
          FrameDestroy(c);
          break;
        case SUBSCRIBE_NEW:
          FrameRegisterMessage(d, MSG);
          break;
      }
      return uintptr_t(0);
    });
    g_rec.Take();
    FrameBroadcast(MSG, nullptr, nullptr);
    // Take is limited to MSG here, since the destroying cases also log notifications and message
    // 11.
    EXPECT_EQ(g_rec.Take({MSG}), k.first) << k.change;
    FrameBroadcast(MSG, nullptr, nullptr);
    EXPECT_EQ(g_rec.Take({MSG}), k.second) << k.change;
    // Covers the frames a case has already destroyed as well, so FrameDestroy gets dead ids here.
    for (FrameId f : {a, b, c, d}) FrameDestroy(f);
    g_rec.Take();
  }
}

TEST_F(FrameBroadcasts, ANestedBroadcastReachesOnlyTheNodesAlreadyMovedBack) {
  FrameId a = Make("a", ProcA);
  FrameId b = Make("b", ProcB);
  FrameId c = Make("c", ProcC);
  for (FrameId f : {a, b, c}) FrameRegisterMessage(f, MSG);
  int depth = 0;
  g_rec.On('B', MSG, [&](const FrameMsgHeader*, void*, void*) {
    // Only the first call nests. Without the counter each nested broadcast would reach b again and
    // start another one without end.
    if (depth++ == 0) FrameBroadcast(MSG, nullptr, nullptr);
    return uintptr_t(0);
  });
  g_rec.Take();
  FrameBroadcast(MSG, nullptr, nullptr);
  // The outer broadcast calls a and b. The one nested in b's handler calls a and b again but not
  // c, which is still waiting; then the outer one goes on to c.
  EXPECT_EQ(g_rec.Take(),
            (Lines{"A a m100 c0", "B b m100 c0", "A a m100 c0", "B b m100 c0", "C c m100 c0"}));
  // The nesting leaves the order of the list as it was: a, b, c.
  FrameBroadcast(MSG, nullptr, nullptr);
  EXPECT_EQ(g_rec.Take(), (Lines{"A a m100 c0", "B b m100 c0", "C c m100 c0"}));
}

TEST_F(FrameBroadcasts, DestroyedFramesLeaveEverySubscription) {
  FrameId a = Make("a", ProcA);
  // b is a child of a, so destroying a alone has to remove b's two subscriptions along with a's
  // own.
  FrameId b = Make("b", ProcB, a);
  FrameRegisterMessage(b, MSG);
  FrameRegisterMessage(b, MSG + 1);
  FrameRegisterMessage(a, MSG);
  FrameDestroy(a);
  g_rec.Take();
  FrameBroadcast(MSG, nullptr, nullptr);
  FrameBroadcast(MSG + 1, nullptr, nullptr);
  EXPECT_EQ(g_rec.Take(), Lines{});
}
