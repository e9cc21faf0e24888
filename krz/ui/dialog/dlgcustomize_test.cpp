// The Customize page over a host frame of the tests that stands in for the
// game view: it answers the page's query with three windows (the third always
// visible) and holds the windows the placement handles lie over. Every stored
// placement is recorded through the preferences' broadcast.
#include "krz/ui/dialog/dlgcustomize.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlplace.h"
#include "krz/ui/dialog/dlgoptions.h"
#include "krz/ui/dialog/dlgoptions_testutil.h"
#include "krz/ui/uishell_testfakes.h"
#include "testing/testdir.h"

namespace {

constexpr int32_t kCodes[3] = {30, 31, 32};
constexpr uint8_t kForced[3] = {0, 0, 1};
constexpr uint32_t kPrefs[3] = {12, 13, 14};
constexpr uint32_t kFirstHandle = 135;
const char16_t* const kTitles[3] = {u"Chat", u"Map", u"Bar"};

// What the host answers: the three windows, or a count of 0.
uint32_t g_answerCount = 3;
const uint32_t* g_answerPrefs = kPrefs;
std::vector<uint32_t> g_stored;  // window preferences stored, in order
int g_ended = 0;                 // notices that customizing ended
void (*g_prefBroadcast)(uint32_t, const PrefNotice*) = nullptr;

void RecordBroadcast(uint32_t msgId, const PrefNotice* notice) {
  if (msgId == PREF_MSG_WINDOW) g_stored.push_back(notice->pref);
  g_prefBroadcast(msgId, notice);
}

uintptr_t HostProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == DLG_CUSTOMIZE_MSG_QUERY && reply) {
    auto* info = static_cast<GmViewCustomizeInfo*>(reply);
    *info = {hdr->frameId, g_answerCount, kCodes, kForced, g_answerPrefs, kFirstHandle};
    return 0;
  }
  if (hdr->msgId == DLG_CUSTOMIZE_MSG_ENDED) ++g_ended;
  return FrameDefProc(hdr, param, reply);
}

// A freely sized window: it needs what it is offered.
uintptr_t WindowProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    const auto* msg = static_cast<const FrameMsgMeasure*>(param);
    if (msg->result) *msg->result = {msg->width, msg->height};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

PrefWindowPlacement Stored(uint32_t pref) {
  PrefWindowPlacement p{};
  PrefGetWindow(pref, &p);
  return p;
}

bool Same(const PrefWindowPlacement& a, const PrefWindowPlacement& b) {
  if (a.flags != b.flags) return false;
  for (int i = 0; i < 4; ++i)
    if (a.pos[i] != b.pos[i]) return false;
  return true;
}

class DlgCustomize : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    DlgOptTestReset();
    DlgOptTestUseStrings();
    g_answerCount = 3;
    g_answerPrefs = kPrefs;
    g_stored.clear();
    g_ended = 0;
    PrefServices* services = PrefGetServices();
    g_prefBroadcast = services->broadcast;
    services->broadcast = RecordBroadcast;
    m_root = Parent("root", 0, 0, 1024, 768);
    m_host = FrameCreate(m_root, 0, 6, HostProc, 0, nullptr);
    FrameSetRect(m_host, {0, 0}, {1024, 768});
    FrameRegisterMessage(m_host, DLG_CUSTOMIZE_MSG_QUERY);
    FrameRegisterMessage(m_host, DLG_CUSTOMIZE_MSG_ENDED);
    for (int i = 0; i < 3; ++i) {
      const FrameId w = FrameCreate(m_host, 0, kCodes[i], WindowProc, 0, nullptr);
      FrameSetTitle(w, kTitles[i]);
      FrameSetRect(w, {100.f + 200 * i, 100}, {150, 80});
    }
    for (const uint32_t pref : kPrefs) PrefResetWindow(pref);
    Step(0);
    g_stored.clear();
  }
  void TearDown() override {
    FrameDestroy(m_root);
    for (const uint32_t pref : kPrefs) PrefResetWindow(pref);
    PrefGetServices()->broadcast = g_prefBroadcast;
    UiCtlFixture::TearDown();
  }
  FrameId Create() {
    m_page = FrameCreate(m_root, 0, 1, DlgCustomizeProc, 0, nullptr);
    FrameSetRect(m_page, {0, 0}, {560, 420});
    Step(0);
    return m_page;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
  FrameId List() const { return CtlViewGetPageFrame(Child(DLG_CUSTOMIZE_WINDOWS)); }
  FrameId Check(uint32_t pref) const { return FrameGetChild(List(), int32_t(pref)); }
  FrameId Handle(int i) const { return FrameGetChild(m_host, int32_t(kFirstHandle) + i); }
  FrameId Window(int i) const { return FrameGetChild(m_host, kCodes[i]); }
  // Buttons 0 and 1 enabled, as "00".."11".
  std::string Buttons() const {
    std::string s;
    for (const int32_t code : {DLG_CUSTOMIZE_RESTORE, DLG_CUSTOMIZE_UNDO})
      s += FrameIsEnabled(Child(code)) ? '1' : '0';
    return s;
  }
  // The player drags window i's handle by (dx, dy): the handle's move, then
  // its end.
  void Drag(int i, float dx, float dy) {
    const FrameId handle = Handle(i);
    Vec2 pos, size, parent;
    FrameGetGeometry(handle, &pos, &size, &parent, nullptr);
    FrameSetRect(handle, {pos.x + dx, pos.y + dy}, size);
    Step(0);
    FrameLookup(handle)->msg.Send(FRAME_MSG_MOVE_END, nullptr, nullptr);
    Step(0);
  }
  std::vector<uint32_t> StoredPrefs() { return std::exchange(g_stored, {}); }

  FrameId m_root = 0, m_host = 0, m_page = 0;
};

TEST_F(DlgCustomize, CreationListsTheWindowsAndPutsHiddenHandlesOverThem) {
  Create();
  for (const int32_t code : {DLG_CUSTOMIZE_RESTORE, DLG_CUSTOMIZE_UNDO})
    EXPECT_TRUE(FrameTestStyles(Child(code), 0x20100)) << code;
  for (int32_t code = DLG_CUSTOMIZE_TEXT_1; code <= DLG_CUSTOMIZE_WINDOWS; ++code)
    EXPECT_TRUE(Child(code)) << code;
  // Windows 0 and 1 are listed by their preference; window 2 (always
  // visible) is not.
  for (int i = 0; i < 2; ++i) {
    const FrameId check = Check(kPrefs[i]);
    ASSERT_TRUE(check) << i;
    EXPECT_TRUE(FrameTestStyles(check, 0x8300));
    // These windows are shown by default.
    EXPECT_TRUE(CtlBtnGetChecked(check));
  }
  EXPECT_FALSE(Check(kPrefs[2]));
  // Every window gets a hidden handle, window 2 included; shown, each lies
  // over its window.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Handle(i)) << i;
    EXPECT_FALSE(FrameIsShown(Handle(i)));
  }
  FrameBroadcast(UI_OPTIONS_MSG_CUSTOMIZE_SHOWN, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
  Step(0);
  for (int i = 0; i < 3; ++i) {
    const FrameId handle = Handle(i);
    Vec2 hp, hs, wp, ws, parent;
    FrameGetGeometry(handle, &hp, &hs, &parent, nullptr);
    FrameGetGeometry(Window(i), &wp, &ws, &parent, nullptr);
    EXPECT_EQ(hp.x, wp.x) << i;
    EXPECT_EQ(hp.y, wp.y) << i;
    EXPECT_EQ(hs.x, ws.x) << i;
    EXPECT_EQ(hs.y, ws.y) << i;
  }
  EXPECT_FALSE(Handle(3));
  // Every window at its default: both buttons disabled; nothing stored.
  EXPECT_EQ(Buttons(), "00");
  EXPECT_TRUE(StoredPrefs().empty());
}

TEST_F(DlgCustomize, MovingAWindowEnablesBothButtons) {
  Create();
  Drag(1, 10, -5);
  EXPECT_EQ(StoredPrefs(), std::vector<uint32_t>{kPrefs[1]});
  EXPECT_FALSE(PrefIsWindowDefault(kPrefs[1]));
  EXPECT_EQ(Buttons(), "11");
}

TEST_F(DlgCustomize, UndoAfterRestoreBringsBackThePlacementsOfOpening) {
  // Windows 0 and 2 were placed before the page opened.
  const PrefWindowPlacement a{12, {10, 20, 110, 120}}, c{13, {5, 6, 7, 8}};
  PrefSetWindow(kPrefs[0], a);
  PrefSetWindow(kPrefs[2], c);
  Create();
  EXPECT_EQ(Buttons(), "10");
  StoredPrefs();
  // Restore: in reverse order, every window at its default.
  CtlBtnClick(Child(DLG_CUSTOMIZE_RESTORE));
  EXPECT_EQ(StoredPrefs(), (std::vector<uint32_t>{kPrefs[2], kPrefs[0]}));
  for (const uint32_t pref : kPrefs) EXPECT_TRUE(PrefIsWindowDefault(pref)) << pref;
  EXPECT_EQ(Buttons(), "01");
  // A move after the restore, then undo: the placements of the opening.
  Drag(1, 4, 4);
  StoredPrefs();
  CtlBtnClick(Child(DLG_CUSTOMIZE_UNDO));
  EXPECT_EQ(StoredPrefs(), (std::vector<uint32_t>{kPrefs[0], kPrefs[1], kPrefs[2]}));
  EXPECT_TRUE(Same(Stored(kPrefs[0]), a));
  EXPECT_TRUE(PrefIsWindowDefault(kPrefs[1]));
  EXPECT_TRUE(Same(Stored(kPrefs[2]), c));
  EXPECT_EQ(Buttons(), "10");
}

TEST_F(DlgCustomize, CheckButtonsFollowAndSetTheVisibleBit) {
  const PrefWindowPlacement shown{PREF_WINDOW_VISIBLE | 12, {1, 2, 3, 4}};
  PrefSetWindow(kPrefs[0], {12, {1, 2, 3, 4}});
  PrefSetWindow(kPrefs[1], shown);
  Create();
  EXPECT_FALSE(CtlBtnGetChecked(Check(kPrefs[0])));
  EXPECT_TRUE(CtlBtnGetChecked(Check(kPrefs[1])));
  StoredPrefs();
  // Ticking stores the bit, the placement kept.
  CtlBtnClick(Check(kPrefs[0]));
  EXPECT_TRUE(PrefGetWindowVisible(kPrefs[0]));
  EXPECT_EQ(StoredPrefs(), std::vector<uint32_t>{kPrefs[0]});
  CtlBtnClick(Check(kPrefs[1]));
  EXPECT_FALSE(PrefGetWindowVisible(kPrefs[1]));
  PrefWindowPlacement hidden = shown;
  hidden.flags &= ~PREF_WINDOW_VISIBLE;
  EXPECT_TRUE(Same(Stored(kPrefs[1]), hidden));
  // A change from elsewhere ticks or clears the button, without storing
  // anything more.
  StoredPrefs();
  PrefSetWindowVisible(kPrefs[1], true);
  EXPECT_TRUE(CtlBtnGetChecked(Check(kPrefs[1])));
  PrefSetWindowVisible(kPrefs[0], false);
  EXPECT_FALSE(CtlBtnGetChecked(Check(kPrefs[0])));
  EXPECT_EQ(StoredPrefs(), (std::vector<uint32_t>{kPrefs[1], kPrefs[0]}));
  // A preference of no listed window changes nothing.
  PrefSetWindowVisible(kPrefs[2], true);
  EXPECT_FALSE(Check(kPrefs[2]));
}

TEST_F(DlgCustomize, NoticesShowTheHandlesAndDestructionRemovesThem) {
  Create();
  FrameBroadcast(UI_OPTIONS_MSG_CUSTOMIZE_SHOWN, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(FrameIsShown(Handle(i))) << i;
  FrameBroadcast(UI_OPTIONS_MSG_CUSTOMIZE_SHOWN, nullptr, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(FrameIsShown(Handle(i))) << i;
  FrameDestroy(m_page);
  Step(0);
  EXPECT_EQ(g_ended, 1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Handle(i)) << i;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Window(i)) << i;
}

TEST_F(DlgCustomize, AnEmptyReplyOrAMissingWindow) {
  g_answerCount = 0;
  Create();
  EXPECT_EQ(Buttons(), "00");
  EXPECT_FALSE(Handle(0));
  EXPECT_FALSE(Check(kPrefs[0]));
  FrameDestroy(m_page);
  // A window the host does not have gets a handle (it waits) but no button.
  g_answerCount = 3;
  FrameDestroy(Window(0));
  Create();
  EXPECT_FALSE(Check(kPrefs[0]));
  EXPECT_TRUE(Check(kPrefs[1]));
  EXPECT_TRUE(Handle(0));
}

TEST_F(DlgCustomize, TheLayoutPutsTheButtonsBesideOrBeneathTheTexts) {
  Create();
  const auto rect = [this](int32_t code) { return FrameLookup(Child(code))->rect.frame; };
  // Wide: the buttons 140 wide at the right edge, level with text 2.
  EXPECT_NEAR(rect(DLG_CUSTOMIZE_RESTORE).x1 - rect(DLG_CUSTOMIZE_RESTORE).x0, 140, 0.5);
  EXPECT_NEAR(rect(DLG_CUSTOMIZE_RESTORE).x1, rect(DLG_CUSTOMIZE_WINDOWS).x1, 0.5);
  EXPECT_NEAR(rect(DLG_CUSTOMIZE_RESTORE).y1, rect(DLG_CUSTOMIZE_TEXT_1).y1, 0.5);
  EXPECT_GT(rect(DLG_CUSTOMIZE_HEADER).y0, rect(DLG_CUSTOMIZE_TEXT_1).y1 - 0.5);
  EXPECT_GT(rect(DLG_CUSTOMIZE_UNDO).y0, rect(DLG_CUSTOMIZE_WINDOWS).y1 - 0.5);
  // The window list: the buttons stacked from the top at the list's width.
  const FrameRect first = FrameLookup(Check(kPrefs[0]))->rect.frame;
  const FrameRect second = FrameLookup(Check(kPrefs[1]))->rect.frame;
  EXPECT_NEAR(second.y1, first.y0, 0.5);
  EXPECT_NEAR(first.x1 - first.x0, second.x1 - second.x0, 0.5);
  // Narrow: beneath the texts.
  FrameSetRect(m_page, {0, 0}, {300, 420});
  Step(0);
  EXPECT_NEAR(rect(DLG_CUSTOMIZE_RESTORE).x0, rect(DLG_CUSTOMIZE_TEXT_2).x0, 0.5);
  EXPECT_LT(rect(DLG_CUSTOMIZE_RESTORE).y1, rect(DLG_CUSTOMIZE_TEXT_2).y0 + 0.5);
}

TEST_F(DlgCustomize, TwoWindowsOfOnePreferenceAreFatal) {
  static const uint32_t kTwice[3] = {12, 12, 14};
  g_answerPrefs = kTwice;
  EXPECT_ASSERTS(FrameCreate(m_root, 0, 1, DlgCustomizeProc, 0, nullptr),
                 "!FrameGetChild(frameId, childCode)");
}

}  // namespace
