// The placement container and the frame queue, as event tables: what the
// queued frames receive and what the queue broadcasts.
#include "krz/ui/uiframequeue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/ui/uiplacementcontainer.h"

namespace {

std::vector<std::string> g_events;
std::map<FrameId, std::string> g_names;
// What a frame answers to message 71 (the reply word), by name.
std::map<std::string, uintptr_t> g_removeReply;

std::string NameOf(FrameId id) {
  auto it = g_names.find(id);
  return it == g_names.end() ? "?" : it->second;
}

// A queued frame: natural size 50 x 20; logs the queue's class messages.
uintptr_t ItemProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      g_names[hdr->frameId] = reinterpret_cast<const char*>(*static_cast<const uintptr_t*>(param));
      break;
    case FRAME_MSG_MEASURE: {
      auto* m = static_cast<const FrameMsgMeasure*>(param);
      *m->result = {50, 20};
      return 0;
    }
    case UI_FRAME_QUEUE_ITEM_ACTIVATE:
    case UI_FRAME_QUEUE_ITEM_WAITING:
      g_events.push_back(NameOf(hdr->frameId) + " " + std::to_string(hdr->msgId));
      return 0;
    case UI_FRAME_QUEUE_ITEM_REMOVE: {
      g_events.push_back(NameOf(hdr->frameId) + " 71");
      auto it = g_removeReply.find(NameOf(hdr->frameId));
      if (it != g_removeReply.end()) *static_cast<uintptr_t*>(reply) = it->second;
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// Logs the shown notice.
uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMessage(hdr->frameId, UI_FRAME_QUEUE_NOTICE_SHOWN);
  if (hdr->msgId == UI_FRAME_QUEUE_NOTICE_SHOWN)
    g_events.push_back("notice " + std::to_string(reinterpret_cast<uintptr_t>(param)));
  return FrameDefProc(hdr, param, reply);
}

class UiFrameQueueTest : public CtlFixture {
 protected:
  void SetUp() override {
    CtlFixture::SetUp();
    g_events.clear();
    g_names.clear();
    g_removeReply.clear();
    m_parent = Parent("parent", 0, 0, 800, 600);
    FrameCreate(0, 0, 90, ListenerProc, 0, u"Listener");
  }
  FrameId Queue(int32_t code, uint32_t priority, uint32_t styles = 0) {
    const FrameId q = FrameCreate(m_parent, styles, code, UiFrameQueueProc, uintptr_t(&priority),
                                  nullptr);
    FrameSetRect(q, {0, 0}, {800, 600});
    return q;
  }
  FrameId Enqueue(FrameId queue, const std::string& name, int32_t code) {
    UiPlacementItemCreate item{0, code, ItemProc, uintptr_t(name.c_str())};
    FrameId frame = 0;
    FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &item, &frame);
    return frame;
  }
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    out.swap(g_events);
    return out;
  }
  static uintptr_t Ask(FrameId child, uint32_t code) {
    uintptr_t answer = 7;
    FrameNotifyParent(child, code, 0, uintptr_t(&answer));
    return answer;
  }

  FrameId m_parent = 0;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(UiFrameQueueTest, HigherPriorityFirstThenArrivalAcrossQueues) {
  const FrameId q3a = Queue(1, 3), q3b = Queue(2, 3), q0 = Queue(3, 0);
  const FrameId a = Enqueue(q3a, "A", 10);
  EXPECT_EQ(Events(), (Lines{"A 70", "notice 1"}));
  // B waits in the low queue; C arrives later in the other priority 3 queue.
  const FrameId b = Enqueue(q0, "B", 10);
  const FrameId c = Enqueue(q3b, "C", 10);
  EXPECT_EQ(Events(), Lines{});
  EXPECT_FALSE(FrameIsShown(b));
  EXPECT_FALSE(FrameIsShown(c));
  EXPECT_EQ(UiFrameQueueGetActive(), a);
  // A is done and hides: C (priority 3) comes before the older B.
  FrameNotifyParent(a, UI_FRAME_QUEUE_NOTIFY_DONE_HIDE, 0, 0);
  EXPECT_EQ(Events(), (Lines{"notice 0", "C 70", "notice 1"}));
  EXPECT_FALSE(FrameIsShown(a));
  EXPECT_EQ(FrameGetUserData(a), uintptr_t(UI_FRAME_QUEUE_NOT_QUEUED));
  // C is done but stays shown: B is activated as well.
  FrameNotifyParent(c, UI_FRAME_QUEUE_NOTIFY_DONE, 0, 0);
  EXPECT_EQ(Events(), (Lines{"B 70", "notice 1"}));
  EXPECT_TRUE(FrameIsShown(c));
  EXPECT_TRUE(FrameIsShown(b));
  EXPECT_EQ(UiFrameQueueGetActive(), b);
}

TEST_F(UiFrameQueueTest, WaitingMessageOnlyToTheActiveFrameOfTheSameQueue) {
  const FrameId q1 = Queue(1, 1), q2 = Queue(2, 1);
  const FrameId a = Enqueue(q1, "A", 10);
  Events();
  Enqueue(q2, "B", 10);
  EXPECT_EQ(Events(), Lines{});
  Enqueue(q1, "C", 11);
  EXPECT_EQ(Events(), (Lines{"A 72"}));
  // The answers a queued frame asks for.
  EXPECT_EQ(Ask(a, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE), 1u);
  EXPECT_EQ(Ask(FrameGetChild(q1, 11), UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE), 0u);
  EXPECT_EQ(Ask(a, UI_FRAME_QUEUE_NOTIFY_IS_SIBLING_QUEUED), 1u);
  EXPECT_EQ(Ask(FrameGetChild(q1, 11), UI_FRAME_QUEUE_NOTIFY_IS_SIBLING_QUEUED), 0u);
}

TEST_F(UiFrameQueueTest, RemovingByCode) {
  const FrameId q = Queue(1, 0);
  const FrameId a = Enqueue(q, "A", 10);
  const FrameId b = Enqueue(q, "B", 11);
  const FrameId c = Enqueue(q, "C", 12);
  Events();
  // A waiting frame is destroyed; its destruction dequeues it.
  FrameSendMessage(q, UI_FRAME_QUEUE_MSG_REMOVE, reinterpret_cast<void*>(intptr_t(11)), nullptr);
  EXPECT_FALSE(FrameIsValid(b));
  EXPECT_EQ(Events(), (Lines{"notice 0"}));
  EXPECT_EQ(UiFrameQueueGetActive(), a);
  // The active one answering 0 stays shown, and the next is activated too.
  g_removeReply["A"] = 0;
  FrameSendMessage(q, UI_FRAME_QUEUE_MSG_REMOVE, reinterpret_cast<void*>(intptr_t(10)), nullptr);
  EXPECT_EQ(Events(), (Lines{"A 71", "C 70", "notice 1"}));
  EXPECT_TRUE(FrameIsShown(a));
  EXPECT_EQ(UiFrameQueueGetActive(), c);
  // The active one keeping the preset reply hides; nothing is left to show.
  FrameSendMessage(q, UI_FRAME_QUEUE_MSG_REMOVE, reinterpret_cast<void*>(intptr_t(12)), nullptr);
  EXPECT_EQ(Events(), (Lines{"C 71", "notice 0"}));
  EXPECT_FALSE(FrameIsShown(c));
  EXPECT_EQ(UiFrameQueueGetActive(), 0u);
  // A shown frame that is not queued, and a missing code, are left alone.
  FrameSendMessage(q, UI_FRAME_QUEUE_MSG_REMOVE, reinterpret_cast<void*>(intptr_t(10)), nullptr);
  FrameSendMessage(q, UI_FRAME_QUEUE_MSG_REMOVE, reinterpret_cast<void*>(intptr_t(99)), nullptr);
  EXPECT_EQ(Events(), Lines{});
  EXPECT_TRUE(FrameIsValid(a));
}

TEST_F(UiFrameQueueTest, HiddenActiveFrameStaysActiveAndRequeueWaitsItsTurn) {
  const FrameId q = Queue(1, 0);
  const FrameId a = Enqueue(q, "A", 10);
  const FrameId b = Enqueue(q, "B", 11);
  Events();
  FrameNotifyParent(a, UI_FRAME_QUEUE_NOTIFY_HIDE, 0, 0);
  EXPECT_EQ(Events(), (Lines{"notice 0"}));
  EXPECT_EQ(UiFrameQueueGetActive(), a);
  // Requeueing the active frame does nothing.
  FrameNotifyParent(a, UI_FRAME_QUEUE_NOTIFY_REQUEUE, 0, 0);
  EXPECT_EQ(FrameGetUserData(a), 0u);
  FrameNotifyParent(a, UI_FRAME_QUEUE_NOTIFY_DONE_HIDE, 0, 0);
  EXPECT_EQ(Events(), (Lines{"notice 0", "B 70", "notice 1"}));
  // A dequeued frame asks again: it gets a new number behind B and waits.
  FrameNotifyParent(a, UI_FRAME_QUEUE_NOTIFY_REQUEUE, 0, 0);
  EXPECT_EQ(FrameGetUserData(a), 2u);
  EXPECT_EQ(Events(), Lines{});
  FrameNotifyParent(b, UI_FRAME_QUEUE_NOTIFY_DONE_HIDE, 0, 0);
  EXPECT_EQ(Events(), (Lines{"notice 0", "A 70", "notice 1"}));
}

TEST_F(UiFrameQueueTest, CounterRestartsWhenTheFirstQueueOfAnEmptyRegistryIsMade) {
  FrameId q = Queue(1, 0);
  EXPECT_EQ(FrameGetUserData(Enqueue(q, "A", 10)), 0u);
  EXPECT_EQ(FrameGetUserData(Enqueue(q, "B", 11)), 1u);
  // A second queue joins a registry that is not empty: no restart.
  const FrameId other = Queue(2, 0);
  EXPECT_EQ(FrameGetUserData(Enqueue(other, "C", 10)), 2u);
  FrameDestroy(other);
  FrameDestroy(q);
  EXPECT_EQ(UiFrameQueueGetActive(), 0u);
  q = Queue(1, 0);
  EXPECT_EQ(FrameGetUserData(Enqueue(q, "D", 10)), 0u);
  EXPECT_EQ(UiFrameQueueGetActive(), FrameGetChild(q, 10));
}

TEST_F(UiFrameQueueTest, AutoDestroyingQueueGoesWithItsLastChild) {
  const FrameId q = Queue(1, 0, UI_FRAME_QUEUE_STYLE_AUTO_DESTROY);
  const FrameId a = Enqueue(q, "A", 10);
  const FrameId b = Enqueue(q, "B", 11);
  FrameDestroy(a);
  EXPECT_TRUE(FrameIsValid(q));
  EXPECT_EQ(UiFrameQueueGetActive(), b);
  FrameDestroy(b);
  EXPECT_FALSE(FrameIsValid(q));
  EXPECT_EQ(UiFrameQueueGetActive(), 0u);
  // A queue destroyed with waiting children activates none of them.
  const FrameId q2 = Queue(2, 0);
  Enqueue(q2, "C", 10);
  Enqueue(q2, "D", 11);
  Events();
  FrameDestroy(q2);
  EXPECT_EQ(UiFrameQueueGetActive(), 0u);
  for (const std::string& e : Events()) EXPECT_NE(e, "D 70");
}

TEST_F(UiFrameQueueTest, ClearAndGet) {
  const FrameId q = Queue(1, 0);
  const FrameId a = Enqueue(q, "A", 10);
  FrameId got = 0;
  FrameSendMessage(q, UI_FRAME_QUEUE_MSG_GET, reinterpret_cast<void*>(intptr_t(10)), &got);
  EXPECT_EQ(got, a);
  FrameSendMessage(q, UI_FRAME_QUEUE_MSG_CLEAR, nullptr, nullptr);
  EXPECT_FALSE(FrameIsValid(a));
  EXPECT_EQ(UiFrameQueueGetActive(), 0u);
  FrameSendMessage(q, UI_FRAME_QUEUE_MSG_GET, reinterpret_cast<void*>(intptr_t(10)), &got);
  EXPECT_EQ(got, 0u);
}

namespace {

// The child's rect within its container after a layout.
FrameRect ChildRect(FrameId child) {
  Vec2 pos{}, size{}, parent{};
  uint32_t flags = 0;
  FrameGetGeometry(child, &pos, &size, &parent, &flags);
  return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
}

}  // namespace

TEST_F(UiFrameQueueTest, ContainerPlacesChildrenAgainstItsNearestEdges) {
  struct Case {
    Vec2 pos, size;
    FrameRect child;
  };
  const Case cases[] = {
      // Bottom right of the 800 x 600 parent: the child in that corner.
      {{600, 0}, {200, 100}, {150, 0, 200, 20}},
      // Top left.
      {{0, 500}, {200, 100}, {0, 80, 50, 100}},
      // The middle: centred on both axes.
      {{300, 250}, {200, 100}, {75, 40, 125, 60}},
  };
  for (const Case& c : cases) {
    const FrameId box = FrameCreate(m_parent, 0, 5, UiPlacementContainerProc, 0, nullptr);
    const FrameId child = UiPlacementContainerAddItem(box, 0, 1, ItemProc, uintptr_t("X"));
    EXPECT_EQ(UiPlacementContainerGetItem(box, 1), child);
    EXPECT_TRUE(FrameTestStyles(child, 0x300) == 0x300);
    FrameSetRect(box, c.pos, c.size);
    Update();
    EXPECT_EQ(ChildRect(child), c.child) << c.pos.x << "," << c.pos.y;
    // It measures as the offered size.
    EXPECT_EQ(FrameCalcSize(box, {320, 240}).x, 320);
    FrameSendMessage(box, UI_PLACEMENT_MSG_REMOVE, reinterpret_cast<void*>(intptr_t(1)), nullptr);
    EXPECT_FALSE(FrameIsValid(child));
    FrameDestroy(box);
  }
}
