// The bundle button and the server notice blurb: the button's fades over the
// character client's bundle notices and its drop; the blurb as scripted
// sessions with its queue (the notices through the character client's text
// list rows, the queue's notifications recorded by a class over the queue,
// the arrival sound by the sound fake, the context clock).
#include "krz/ui/game/gmbundle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/testlib/gminputfakes.h"
#include "krz/ui/uiframequeue.h"
#include "krz/ui/uiplacementcontainer.h"

namespace {

constexpr uint32_t kPlayer = 4, kAgent = 50, kOther = 51;

// ---------------------------------------------------------------- bundle

class GmBundleTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kAgent, data, u"Player");
    MissionCliGetContext()->playerId = kPlayer;
    GmInputFakeReset();
    GmInputFakeEngage(true);
    m_bundle =
        FrameCreate(Parent("owner", 0, 0, 1024, 768), 0, 11, GmBundleFrameProc, 0, u"Bundle");
    FrameSetRect(m_bundle, {10, 10}, {120, 30});
  }
  void TearDown() override {
    GmInputFakeReset();
    if (FrameIsValid(m_bundle)) FrameDestroy(m_bundle);
    MissionCliGetContext()->playerId = 0;
    CharCliContextReset();
    UiCtlFixture::TearDown();
  }
  FrameId Button() const { return FrameGetChild(m_bundle, 0); }
  static void PickUp(uint32_t agent, uint32_t bundle) {
    CharNoticeAgentValue notice{agent, bundle};
    FrameBroadcast(CHAR_NOTICE_BUNDLE_EQUIPPED, &notice, nullptr);
  }
  static void Drop(uint32_t agent) {
    CharNoticeAgent notice{agent};
    FrameBroadcast(CHAR_NOTICE_BUNDLE_REMOVED, &notice, nullptr);
  }

  FrameId m_bundle = 0;
};

// Picked up: the button fades in within 0.15 s and takes clicks; a second
// bundle only changes the id (no new fade); another agent's notices change
// nothing; the drop fades it out and disables it.
TEST_F(GmBundleTest, FadesWithTheControlledCharactersBundle) {
  ASSERT_TRUE(Button());
  EXPECT_FALSE(FrameIsEnabled(Button()));
  EXPECT_EQ(FrameGetOpacity(Button()), 0.0f);
  // The window itself takes no mouse.
  EXPECT_EQ(FrameSetMouseFlags(m_bundle, 0, 0), 0u);

  PickUp(kOther, 900);
  Step(0.2f);
  EXPECT_FALSE(FrameIsEnabled(Button()));
  EXPECT_EQ(FrameGetOpacity(Button()), 0.0f);

  PickUp(kAgent, 900);
  EXPECT_TRUE(FrameIsEnabled(Button()));
  Step(0.05f);
  const float during = FrameGetOpacity(Button());
  EXPECT_GT(during, 0.0f);
  EXPECT_LT(during, 1.0f);
  Step(0.15f);
  EXPECT_EQ(FrameGetOpacity(Button()), 1.0f);

  PickUp(kAgent, 901);
  Step(0.05f);
  EXPECT_EQ(FrameGetOpacity(Button()), 1.0f);
  EXPECT_TRUE(FrameIsEnabled(Button()));

  Drop(kOther);
  Step(0.2f);
  EXPECT_EQ(FrameGetOpacity(Button()), 1.0f);

  Drop(kAgent);
  EXPECT_FALSE(FrameIsEnabled(Button()));
  Step(0.2f);
  EXPECT_EQ(FrameGetOpacity(Button()), 0.0f);
  // A second drop notice has nothing to hide.
  Drop(kAgent);
  Step(0.05f);
  EXPECT_EQ(FrameGetOpacity(Button()), 0.0f);
}

// The button's click asks the character client to drop the bundle; the
// window measures at least as its button.
TEST_F(GmBundleTest, ClickDropsTheBundleAndMeasureHoldsTheButton) {
  PickUp(kAgent, 900);
  FrameNotifyParent(Button(), 6, 0, 0);
  EXPECT_EQ(GmInputFakeTake(), std::vector<std::string>{"send.dropbundle"});
  const Vec2 button = FrameCalcSize(Button(), {1000, 1000});
  const Vec2 window = FrameCalcSize(m_bundle, {1000, 1000});
  EXPECT_GE(window.x, button.x);
  EXPECT_GE(window.y, button.y);
  EXPECT_GT(button.x, 0.0f);
}

// ---------------------------------------------------------------- blurb

std::vector<uint32_t> g_queueNotes;
FrameId g_blurb = 0;

// A class over the queue: records the blurb's notifications to it.
uintptr_t QueueRecorder(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY && param) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    // The frame system's own notifications (below 6) are not the blurb's.
    if (n->code >= 6 && (n->childId == g_blurb || (!g_blurb && n->childCode == 0)))
      g_queueNotes.push_back(n->code);
  }
  return FrameDefProc(hdr, param, reply);
}

// A frame that stands in another queue of higher priority, to be shown
// instead of the blurb.
uintptr_t OtherEntryProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    const auto* m = static_cast<const FrameMsgMeasure*>(param);
    if (m->result) *m->result = {50, 20};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class GmNoticeBlurbTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    g_queueNotes.clear();
    g_blurb = 0;
    MapTestFakesReset();
    CharCliTextListReset();
    m_parent = Parent("owner", 0, 0, 1024, 768);
    static const uint32_t kPriority = 0;
    m_queue = FrameCreate(m_parent, 0, 94, UiFrameQueueProc, uintptr_t(&kPriority), u"Blurb");
    FrameSetRect(m_queue, {0, 0}, {1024, 768});
    FrameAddClass(m_queue, QueueRecorder, 0);
  }
  void TearDown() override {
    g_blurb = 0;
    if (FrameIsValid(m_queue)) FrameDestroy(m_queue);
    if (m_other && FrameIsValid(m_other)) FrameDestroy(m_other);
    CharCliTextListReset();
    CharCliContextReset();
    MapTestFakesReset();
    UiCtlFixture::TearDown();
  }
  // The blurb registered with the queue as the game view's HUD does.
  FrameId Enqueue() {
    UiPlacementItemCreate entry{0, 0, GmServerNoticeBlurbProc, 0};
    FrameId blurb = 0;
    FrameSendMessage(m_queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &entry, &blurb);
    g_blurb = blurb;
    return blurb;
  }
  // Another queue of higher priority shows a frame of its own.
  void ShowOther() {
    static const uint32_t kPriority = 5;
    m_other = FrameCreate(m_parent, 0, 95, UiFrameQueueProc, uintptr_t(&kPriority), u"Other");
    FrameSetRect(m_other, {0, 0}, {1024, 768});
    UiPlacementItemCreate entry{0, 0, OtherEntryProc, 0};
    FrameSendMessage(m_other, UI_FRAME_QUEUE_MSG_ENQUEUE, &entry, nullptr);
  }
  std::vector<uint32_t> Notes() {
    std::vector<uint32_t> notes;
    notes.swap(g_queueNotes);
    return notes;
  }
  unsigned Arrivals() {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(GM_NOTICE_SOUND_ARRIVED, path);
    unsigned count = 0;
    for (const MapTestSound& sound : MapTestFakes().plays) count += sound.name == path;
    MapTestFakes().plays.clear();
    return count;
  }
  // The entries of the blurb's list, top down: {heading, bullet shown}.
  struct Entry {
    std::u16string coded;
    int32_t textStyle;
    bool bullet;  // a bullet child exists and is shown
    bool operator==(const Entry&) const = default;
  };
  static std::vector<Entry> Entries(FrameId blurb) {
    std::vector<Entry> out;
    const FrameId list = FrameGetChild(blurb, 0);
    TArray<FrameId> items;
    CtlFrameListCollectItems(list, &items);
    for (FrameId item : items) {
      const FrameId text = FrameGetChild(item, 0);
      TArray<wchar> coded;
      CtlTextMlGetCodedText(text, &coded);
      const FrameId bullet = FrameGetChild(item, 1);
      out.push_back({coded.Count() ? std::u16string(coded.Data()) : std::u16string(),
                     FrameLookup(text)->textStyle, bullet && FrameIsShown(bullet)});
    }
    return out;
  }
  void Wait(float seconds) {
    for (float t = 0; t < seconds - 1e-4f; t += 0.25f) Step(0.25f);
  }

  FrameId m_parent = 0, m_queue = 0, m_other = 0;
};

// With no notice stored the blurb is done at once.
TEST_F(GmNoticeBlurbTest, NoStoredNoticeIsDoneAtCreation) {
  Enqueue();
  EXPECT_EQ(Notes(), std::vector<uint32_t>{UI_FRAME_QUEUE_NOTIFY_DONE_HIDE});
}

// One stored notice: no bullet; shown by the queue it fades in with no
// sound. A second notice while shown: bullets on, the arrival sound, shown
// again. 21 s later the fade-out (7), a second after it the end (8).
TEST_F(GmNoticeBlurbTest, NoticesWhileShownAndTheTimers) {
  const std::u16string first = TextEncode(5001), second = TextEncode(5002);
  CharCliTextListAdd(first.c_str(), 0);
  const FrameId blurb = Enqueue();
  EXPECT_EQ(Notes(), std::vector<uint32_t>{});
  EXPECT_EQ(Entries(blurb), (std::vector<Entry>{{first, 7, false}}));
  EXPECT_EQ(UiFrameQueueGetActive(), blurb);
  Step(0.5f);
  EXPECT_GT(FrameGetOpacity(blurb), 0.0f);
  EXPECT_EQ(Arrivals(), 0u);

  CharCliTextListAdd(second.c_str(), 0);
  EXPECT_EQ(Notes(), std::vector<uint32_t>{UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE});
  EXPECT_EQ(Entries(blurb), (std::vector<Entry>{{first, 7, true}, {second, 7, true}}));
  EXPECT_EQ(Arrivals(), 1u);
  Wait(20.5f);
  EXPECT_EQ(Notes(), std::vector<uint32_t>{});
  EXPECT_EQ(FrameGetOpacity(blurb), 1.0f);
  Wait(0.75f);
  EXPECT_EQ(Notes(), std::vector<uint32_t>{UI_FRAME_QUEUE_NOTIFY_DONE});
  Wait(1.0f);
  EXPECT_EQ(Notes(), std::vector<uint32_t>{UI_FRAME_QUEUE_NOTIFY_HIDE});
  EXPECT_EQ(FrameGetOpacity(blurb), 0.0f);
}

// A heading starts the list afresh, in style 8 without a bullet; the plain
// entries after it carry bullets.
TEST_F(GmNoticeBlurbTest, HeadingStartsTheListAfresh) {
  const std::u16string old = TextEncode(5000), heading = TextEncode(5001), a = TextEncode(5002),
                       b = TextEncode(5003);
  CharCliTextListAdd(old.c_str(), 0);
  const FrameId blurb = Enqueue();
  CharCliTextListAdd(heading.c_str(), GM_NOTICE_FLAG_HEADING);
  CharCliTextListAdd(a.c_str(), 0);
  CharCliTextListAdd(b.c_str(), 0);
  EXPECT_EQ(Entries(blurb), (std::vector<Entry>{{heading, 8, false}, {a, 7, true}, {b, 7, true}}));
}

// A notice arriving while another queue's frame is shown asks to be shown
// (9) and plays the arrival sound when the queue shows it.
TEST_F(GmNoticeBlurbTest, NoticeWhileAnotherIsShownWaitsWithItsSound) {
  const std::u16string first = TextEncode(5001), second = TextEncode(5002);
  ShowOther();
  CharCliTextListAdd(first.c_str(), 0);
  const FrameId blurb = Enqueue();
  EXPECT_NE(UiFrameQueueGetActive(), blurb);
  Notes();
  CharCliTextListAdd(second.c_str(), 0);
  EXPECT_EQ(Notes(), (std::vector<uint32_t>{UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE,
                                            UI_FRAME_QUEUE_NOTIFY_REQUEUE}));
  EXPECT_EQ(Arrivals(), 0u);
  EXPECT_EQ(FrameGetOpacity(blurb), 0.0f);
  // The other frame goes: the blurb is shown, with the sound.
  FrameDestroy(m_other);
  m_other = 0;
  Step(0.25f);
  EXPECT_EQ(UiFrameQueueGetActive(), blurb);
  EXPECT_EQ(Arrivals(), 1u);
  EXPECT_GT(FrameGetOpacity(blurb), 0.0f);
}

// The list's clearing fades the blurb out (7, then 8 a second later); the
// next notice starts a fresh list.
TEST_F(GmNoticeBlurbTest, ClearFadesOutAndTheNextNoticeStartsAfresh) {
  const std::u16string first = TextEncode(5001), second = TextEncode(5002);
  CharCliTextListAdd(first.c_str(), 0);
  const FrameId blurb = Enqueue();
  Step(1.0f);
  Notes();
  CharCliTextListReset();
  EXPECT_EQ(Notes(), std::vector<uint32_t>{UI_FRAME_QUEUE_NOTIFY_DONE});
  Wait(1.0f);
  EXPECT_EQ(Notes(), std::vector<uint32_t>{UI_FRAME_QUEUE_NOTIFY_HIDE});
  EXPECT_EQ(FrameGetOpacity(blurb), 0.0f);
  CharCliTextListAdd(second.c_str(), 0);
  EXPECT_EQ(Entries(blurb), (std::vector<Entry>{{second, 7, false}}));
}

// A click with the first button or a close request ends it at once: timers
// stopped, transparent, done (6); the close is refused.
TEST_F(GmNoticeBlurbTest, ClickAndCloseEndIt) {
  const std::u16string first = TextEncode(5001);
  CharCliTextListAdd(first.c_str(), 0);
  const FrameId blurb = Enqueue();
  Step(0.5f);
  Notes();
  FrameMsgMouse mouse{FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
  FrameLookup(blurb)->msg.Send(FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
  EXPECT_EQ(Notes(), std::vector<uint32_t>{UI_FRAME_QUEUE_NOTIFY_DONE_HIDE});
  EXPECT_EQ(FrameGetOpacity(blurb), 0.0f);
  Wait(22);
  EXPECT_EQ(Notes(), std::vector<uint32_t>{});

  uintptr_t refused = 0;
  FrameLookup(blurb)->msg.Send(FRAME_MSG_QUERY_CLOSE, nullptr, &refused);
  EXPECT_NE(refused, 0u);
  EXPECT_EQ(Notes(), std::vector<uint32_t>{UI_FRAME_QUEUE_NOTIFY_DONE_HIDE});
  EXPECT_TRUE(FrameIsValid(blurb));
}

// The list is measured at most 500 wide.
TEST_F(GmNoticeBlurbTest, MeasuresWithin500) {
  const std::u16string first = TextEncode(5001);
  CharCliTextListAdd(first.c_str(), 0);
  const FrameId blurb = Enqueue();
  const Vec2 size = FrameCalcSize(blurb, {2000, 2000});
  EXPECT_LE(size.x, 500.0f + 40.0f);  // the tip's insets around the list
}

}  // namespace
