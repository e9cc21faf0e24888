// The root frame: keys, network graphs, web-page confirmation, placement and
// UI size, the title buttons, timers, chat notices, the frame pump, and the
// quit dialog and options window.
#include "krz/ui/uiroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/time.h"
#include "base/services/url.h"
#include "engine/controls/ctlbtn.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/event/event.h"
#include "engine/event/eventpriv.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grdevice.h"
#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/comm/commcli.h"
#include "krz/const/constfmt.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/dialog/dlgoptions.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uicontext.h"
#include "krz/ui/uidevice.h"
#include "krz/ui/uilanguage.h"
#include "krz/ui/uiroot_testfakes.h"
#include "krz/ui/uiscreen.h"
#include "krz/ui/uishell.h"
#include "krz/ui/uishell_testfakes.h"

namespace {

// Copies the coded text so that tests compare by content and not by pointer. Null gives an empty
// string, as the fake ChatLogAdd does, so both sides of a comparison treat null alike.
std::u16string S(const wchar* coded) { return coded ? std::u16string(coded) : u""; }

// Filled by NoticeListenerProc, one line per notice in order of arrival. It outlives the fixture,
// so SetUp clears it.
std::vector<std::string> g_broadcasts;

// Records the root's outgoing notices.
uintptr_t NoticeListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // A notice needs an entry here, which the create branch registers, and a branch below that
  // writes it to the log.
  static constexpr uint32_t kHeard[] = {UI_ROOT_MSG_URL_DECLINED, UI_ROOT_MSG_URL_OPENED,
                                        UI_ROOT_MSG_WORLD_LEAVING};
  if (hdr->msgId == FRAME_MSG_CREATE)
    for (uint32_t msg : kHeard) FrameRegisterMessage(hdr->frameId, msg);
  if (hdr->msgId == UI_ROOT_MSG_URL_DECLINED)
    g_broadcasts.push_back(std::string("declined ") + static_cast<const char*>(param));
  if (hdr->msgId == UI_ROOT_MSG_URL_OPENED)
    g_broadcasts.push_back(std::string("opened ") + static_cast<const char*>(param));
  // The parameter is an array of two words, and both go into the log in decimal: {1, 0} becomes
  // "leaving 1 0". The quit and return dialog tests tell their outcomes apart by the second word.
  if (hdr->msgId == UI_ROOT_MSG_WORLD_LEAVING) {
    const auto* w = static_cast<const uintptr_t*>(param);
    g_broadcasts.push_back("leaving " + std::to_string(w[0]) + " " + std::to_string(w[1]));
  }
  // Recorded messages fall through to here as well, so listening does not replace the default
  // handling.
  return FrameDefProc(hdr, param, reply);
}

// Each test gets a fresh root and a hidden listener. Tests drive the root by Feed (input records,
// which pass through the key remap table), by Send (a message handed straight to the root) or by
// FrameBroadcast. They then read the results from the root's children, g_root, g_shell and
// g_broadcasts.
class UiRoot : public UiCtlFixture {
 protected:
  // The order counts: the fakes are reset before the frames exist, because creating the root may
  // already call them, and the listener is made before the root so that it can hear the root from
  // the start.
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    RootFakesReset();
    g_broadcasts.clear();
    FrameCreate(0, FRAME_STYLE_HIDDEN, 78, NoticeListenerProc, 0, u"Listener");
    m_ui = FrameCreate(0, FRAME_STYLE_PARENT_CLIENT, 60, UiRootFrameProc, 0, u"Root");
    // Whatever the creation of the root logged is dropped, so a test can compare the whole call
    // list with only what it caused itself.
    g_root.calls.clear();
  }
  // Some tests destroy the root themselves, and the UI context exists only where a test created
  // it, so both are checked first. The root goes before the base fixture is torn down.
  void TearDown() override {
    if (FrameIsValid(m_ui)) FrameDestroy(m_ui);
    if (UiContextExists()) UiContextDestroy();
    UiCtlFixture::TearDown();
  }
  // A key pressed (and released) as the input events bring it.
  void Key(uint32_t key, uint32_t modifiers, bool down = true) {
    // A press is fed together with its release, so no key stays down between calls. A test that
    // needs a held key feeds KeyDownRec alone and releases it later.
    if (down)
      Feed({KeyDownRec(key, 0, modifiers), KeyUpRec(key, modifiers)});
    else
      Feed({KeyUpRec(key, modifiers)});
  }
  // A frame-system message straight to the root's classes.
  void Send(uint32_t msgId, void* param = nullptr, void* reply = nullptr) {
    // This path skips the input events and the remap table, so a key message sent this way must
    // already carry the action code, such as UI_ROOT_ACTION_QUIT, and not an engine key.
    FrameLookup(m_ui)->msg.Send(msgId, param, reply);
  }
  // One rendered frame of the frame system (tick, then render).
  void Render() {
    // The tick and the render share one stop flag. The tick's payload is the elapsed time, 16 ms
    // or about one frame at 60 per second, and its size is passed along with it.
    uint32_t stop = 0;
    const uint32_t ms = 16;
    EventInfo tick{EVENT_MODE_LIVE, 0, sizeof(ms), &stop, nullptr};
    FrameOnTick(&tick, &ms);
    EventRenderOut out{};
    EventInfo render{EVENT_MODE_LIVE, 0, 0, &stop, &out};
    FrameOnRender(&render, nullptr);
  }
  // Keeps the logged calls that begin with one of the names, in the order they were made and not
  // in the order of the names. As only the beginning must match, "MissionCliGetConfigValue" also
  // finds the entry with its argument after it.
  std::vector<std::string> Calls(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const std::string& c : g_root.calls)
      for (const char* n : names)
        if (c.rfind(n, 0) == 0) out.push_back(c);
    return out;
  }
  // Gives 0 when the root has no such child; the tests use this to check that a dialog was not
  // made or is gone.
  FrameId Child(int32_t code) { return FrameGetChild(m_ui, code); }
  static FrameId Button(FrameId dialog, int32_t code) { return FrameGetChild(dialog, code); }

  FrameId m_ui = 0;
};

}  // namespace

TEST_F(UiRoot, CreateMakesTheTitleButtonsAndGame) {
  struct Row {
    int32_t code;
    const char16_t* name;
    uint32_t style;
  };
  const Row rows[] = {{3, u"BtnExit", 0x20000}, {4, u"BtnRestore", 0x1020000},
                      {5, u"BtnMin", 0x820000}};
  for (const Row& row : rows) {
    const FrameId button = Child(row.code);
    ASSERT_TRUE(button) << row.code;
    EXPECT_TRUE(FrameHasClass(button, UiTitleButtonProc));
    // The mask leaves out the low 12 bits, so only the style bits from 0x1000 up are compared.
    EXPECT_EQ(FrameTestStyles(button, 0xFFFFF000u), row.style);
  }
  const FrameId game = Child(UI_ROOT_CHILD_GAME);
  ASSERT_TRUE(game);
  EXPECT_TRUE(FrameHasClass(game, UiGameFrameProc));
  EXPECT_TRUE(FrameHasClass(m_ui, UiRootClassProc));
  EXPECT_NE(DlgMsgGetImageList(), nullptr);
}

TEST_F(UiRoot, KeysByModifiers) {
  struct Row {
    uint32_t key, modifiers;
    bool hidden, graphs;
  };
  // The rows run in order on one root, and each starts from the state the last one left. Key 72
  // acts only with exactly Ctrl and Shift: one of them alone, or Alt added, does nothing. Key 41
  // needs Shift alone. Hiding the interface and showing the graphs are independent, so after row
  // seven both are on and the last row turns off only the first.
  const Row rows[] = {
      {72, FRAME_MODIFIER_CTRL, false, false},
      {72, FRAME_MODIFIER_SHIFT, false, false},
      {72, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT | FRAME_MODIFIER_ALT, false, false},
      {72, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT, true, false},
      {41, 0, true, false},
      {41, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT, true, false},
      {41, FRAME_MODIFIER_SHIFT, true, true},
      {72, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT, false, true},
  };
  for (const Row& row : rows) {
    Key(row.key, row.modifiers);
    EXPECT_EQ(UiRootIsInterfaceHidden(), row.hidden) << row.key << " " << row.modifiers;
    EXPECT_EQ(FrameIsInterfaceShown(), !row.hidden);
    EXPECT_EQ(UiRootGetGraphs().shown, row.graphs) << row.key << " " << row.modifiers;
  }
  // The overlays follow real changes only: hidden once by row four and shown once by row eight,
  // with no call for the rows that change nothing.
  EXPECT_EQ(g_shell.calls, (std::vector<std::string>{"AvHideOverlays", "AvShowOverlays"}));
}

TEST_F(UiRoot, TheAlternateLanguageWhileTheKeyIsHeld) {
  UiLanguageSet(2, 0);
  FrameMsgKey key{UI_ROOT_ACTION_ALT_LANGUAGE, 0, 0};
  Send(FRAME_MSG_KEY_DOWN, &key);
  // Holding the key changes only the effective language. The chosen one stays 2, which is how the
  // release can bring it back.
  EXPECT_EQ(UiLanguageGetEffective(0), 0);
  EXPECT_EQ(UiLanguageGet(0), 2);
  Send(FRAME_MSG_KEY_UP, &key);
  EXPECT_EQ(UiLanguageGetEffective(0), 2);
  // The chosen language is set back to 0 so that it does not carry over into later tests.
  UiLanguageSet(0, 0);
}

TEST_F(UiRoot, QuitAndOptionsByKeyAndNotice) {
  // The state decides whether the dialogs may open: the fake game frame hands this value to the
  // root when asked. In states 0, 1, 7 and 9, for example, a quit request makes no dialog.
  g_root.state = UI_STATE_PREGAME_CHAR_SELECT;
  FrameMsgKey key{UI_ROOT_ACTION_QUIT, 0, 0};
  Send(FRAME_MSG_KEY_DOWN, &key);
  EXPECT_TRUE(Child(UI_ROOT_CHILD_QUIT));
  // The quit dialog is still up here; the two windows do not exclude each other.
  FrameBroadcast(UI_ROOT_MSG_OPTIONS_REQUEST, nullptr, nullptr);
  EXPECT_TRUE(Child(UI_ROOT_CHILD_OPTIONS));
  // The loading screen is coming: both go.
  FrameBroadcast(UI_ROOT_MSG_LOADING_COMING, nullptr, nullptr);
  EXPECT_FALSE(Child(UI_ROOT_CHILD_QUIT));
  EXPECT_FALSE(Child(UI_ROOT_CHILD_OPTIONS));
  FrameBroadcast(UI_ROOT_MSG_QUIT_REQUEST, nullptr, nullptr);
  EXPECT_TRUE(Child(UI_ROOT_CHILD_QUIT));
  key.key = UI_ROOT_ACTION_OPTIONS;
  Send(FRAME_MSG_KEY_DOWN, &key);
  EXPECT_TRUE(Child(UI_ROOT_CHILD_OPTIONS));
  Send(FRAME_MSG_KEY_DOWN, &key);  // toggles off
  EXPECT_FALSE(Child(UI_ROOT_CHILD_OPTIONS));
}

TEST_F(UiRoot, GraphsAreMadeOnceAndOnlyHidden) {
  Key(41, FRAME_MODIFIER_SHIFT);
  // This is a copy, so its pointers can be compared with those read after later key presses.
  const UiRootGraphs first = UiRootGetGraphs();
  ASSERT_NE(first.traffic, nullptr);
  EXPECT_EQ(first.ping, nullptr);  // not a game master
  EXPECT_EQ(first.cpu, nullptr);   // statistics mode 0
  EXPECT_TRUE(first.shown);
  Key(41, FRAME_MODIFIER_SHIFT);
  EXPECT_FALSE(UiRootGetGraphs().shown);
  EXPECT_EQ(UiRootGetGraphs().traffic, first.traffic);
  Key(41, FRAME_MODIFIER_SHIFT);
  const UiRootGraphs third = UiRootGetGraphs();
  EXPECT_TRUE(third.shown);
  EXPECT_EQ(third.traffic, first.traffic);
  FrameDestroy(m_ui);
  // Destroying the root must also clear the graph pointers, or a later caller would be handed
  // graphs that are gone.
  EXPECT_EQ(UiRootGetGraphs().traffic, nullptr);
}

TEST_F(UiRoot, PingAndCpuGraphsForAGameMasterAndStatsModeOne) {
  // Both conditions are set before the first key press, because the graphs are made at that press
  // and later presses only hide or show them.
  g_shell.gameMaster = true;
  g_root.statsMode = 1;
  Key(41, FRAME_MODIFIER_SHIFT);
  const UiRootGraphs graphs = UiRootGetGraphs();
  EXPECT_NE(graphs.ping, nullptr);
  EXPECT_NE(graphs.cpu, nullptr);
  // The fake GcApiGetPing counts its calls, so this number tells how many samples the ping graph
  // has taken.
  EXPECT_EQ(g_root.pings, 1u);  // sampled at once
  Key(41, FRAME_MODIFIER_SHIFT);
  Key(41, FRAME_MODIFIER_SHIFT);
  EXPECT_EQ(g_root.pings, 1u);  // shown again: no second set, no extra sample
}

TEST_F(UiRoot, TheGraphsAreSampledAgainEverySecond) {
  g_shell.gameMaster = true;  // the ping graph counts the samples
  EventContext* context = EventContextGetActive();
  ASSERT_NE(context, nullptr);
  // The context clock moved on, running the timers that came due.
  auto advance = [context](uint32_t ms) {
    context->clock += ms;
    EventTimersRun(&context->timers, context->clock);
  };
  Key(41, FRAME_MODIFIER_SHIFT);
  EXPECT_EQ(g_root.pings, 1u);  // at once
  advance(999);
  EXPECT_EQ(g_root.pings, 1u);
  // 999 + 1 makes exactly 1000 ms, the moment the timer comes due; one millisecond earlier there
  // was still just the first sample.
  advance(1);
  EXPECT_EQ(g_root.pings, 2u);
  advance(1000);
  EXPECT_EQ(g_root.pings, 3u);
  // Hidden graphs keep their samples coming; a destroyed root stops them.
  Key(41, FRAME_MODIFIER_SHIFT);
  advance(1000);
  EXPECT_EQ(g_root.pings, 4u);
  FrameDestroy(m_ui);
  // Five seconds would bring further samples if the timer had outlived the root.
  advance(5000);
  EXPECT_EQ(g_root.pings, 4u);
}

TEST_F(UiRoot, WebPagesAskAsThePreferencesSay) {
  struct Row {
    const char* url;
    uint32_t generic, wiki;
    bool asks;
  };
  // The address picks which preference counts, and the other is ignored. In row two the wiki
  // warning is on, yet the ordinary address opens at once; in row four it is the other way round.
  const Row rows[] = {
      {"https://example.test/a", 1, 1, true},
      {"https://example.test/a", 0, 1, false},
      {"https://wiki.example.test/b", 0, 1, true},
      {"https://wiki.example.test/b", 1, 0, false},
  };
  for (const Row& row : rows) {
    PrefSetFlag(UI_ROOT_PREF_WARN_URL_GENERIC, row.generic);
    PrefSetFlag(UI_ROOT_PREF_WARN_URL_WIKI, row.wiki);
    g_root.opened.clear();
    UiLaunchUrlString(row.url);
    const FrameId dialog = Child(UI_ROOT_CHILD_URL_DIALOG);
    EXPECT_EQ(dialog != 0, row.asks) << row.url;
    // Asking and opening exclude each other: while the dialog waits, nothing may have been opened
    // yet.
    EXPECT_EQ(g_root.opened.empty(), row.asks) << row.url;
    if (dialog) {
      EXPECT_EQ(FrameTestStyles(dialog, 0xFFF000u), 0x2B000u);
      // Removed by hand so that the next row's check for a dialog does not find this one.
      FrameDestroy(dialog);
    }
  }
}

// The root asserts on an empty address: "Krz.ini" cannot give one, as an
// empty value (bare or quoted) keeps the compiled-in address.
TEST_F(UiRoot, AnEmptyAddressInTheSettingsKeepsTheDefault) {
  // With the warning off, UiLaunchUrl opens the address directly, so it lands in g_root.opened
  // without a dialog in between.
  PrefSetFlag(UI_ROOT_PREF_WARN_URL_GENERIC, 0);
  UrlSetLanguage(0);
  std::vector<std::string> defaults;
  // The addresses are read before the settings are applied; read afterwards, they would only be
  // compared with themselves.
  for (unsigned urlId : {17u, 18u}) {
    char url[256];
    UrlGet(urlId, sizeof(url), url);
    defaults.push_back(url);
  }
  UiCtlApplyWebSettings(u"Url17=\nUrl18=\"\"\nPassword0=\"\"\n");
  UiLaunchUrl(17);
  UiLaunchUrl(18);
  UrlResetSettings();
  EXPECT_EQ(g_root.opened, defaults);
}

TEST_F(UiRoot, DecliningOpensNothingAndConfirmingWithTheCheckTurnsTheWarningOff) {
  PrefSetFlag(UI_ROOT_PREF_WARN_URL_GENERIC, 1);
  UiLaunchUrlString("https://example.test/x");
  // A second launch replaces the dialog (the first copy is freed with it).
  UiLaunchUrlString("https://example.test/y");
  FrameId dialog = Child(UI_ROOT_CHILD_URL_DIALOG);
  ASSERT_TRUE(dialog);
  CtlBtnClick(Button(dialog, DLG_MSG_CHILD_BTN_CANCEL));
  EXPECT_TRUE(g_root.opened.empty());
  // The notice names the second address and only that one: replacing the first dialog does not
  // count as declining it.
  EXPECT_EQ(g_broadcasts, (std::vector<std::string>{"declined https://example.test/y"}));
  EXPECT_FALSE(FrameIsValid(dialog));

  g_broadcasts.clear();
  UiLaunchUrlString("https://example.test/z");
  dialog = Child(UI_ROOT_CHILD_URL_DIALOG);
  ASSERT_TRUE(dialog);
  // The check box decides only about future warnings. Left clear, the page opens and the
  // preference stays 1; checked, as in the next round, the page opens and the preference becomes
  // 0.
  DlgMsgSetChecked(dialog, false);
  CtlBtnClick(Button(dialog, DLG_MSG_CHILD_BTN_5));
  EXPECT_EQ(g_root.opened, (std::vector<std::string>{"https://example.test/z"}));
  EXPECT_EQ(PrefGetFlag(UI_ROOT_PREF_WARN_URL_GENERIC), 1u);  // unchecked: still asks

  g_root.opened.clear();
  UiLaunchUrlString("https://example.test/w");
  dialog = Child(UI_ROOT_CHILD_URL_DIALOG);
  ASSERT_TRUE(dialog);
  DlgMsgSetChecked(dialog, true);
  CtlBtnClick(Button(dialog, DLG_MSG_CHILD_BTN_5));
  EXPECT_EQ(g_root.opened, (std::vector<std::string>{"https://example.test/w"}));
  EXPECT_EQ(PrefGetFlag(UI_ROOT_PREF_WARN_URL_GENERIC), 0u);
  // The list was cleared after the decline, so it holds just the two openings, each with its own
  // address.
  EXPECT_EQ(g_broadcasts, (std::vector<std::string>{"opened https://example.test/z",
                                                    "opened https://example.test/w"}));
}

TEST_F(UiRoot, OpeningInFullScreenMinimisesFirst) {
  GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
  // The device may not take the mode, so it is read back, and the test is skipped if full screen
  // did not come about.
  if (GrDeviceGetMode(nullptr) != GR_MODE_FULLSCREEN) GTEST_SKIP() << "no full screen mode";
  UiRootOpenUrl("https://example.test/");
  EXPECT_EQ(Calls({"OsWindowMinimize"}), (std::vector<std::string>{"OsWindowMinimize"}));
  GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
  g_root.calls.clear();
  UiRootOpenUrl("https://example.test/");
  EXPECT_TRUE(Calls({"OsWindowMinimize"}).empty());
  // Only the call list was cleared in between, so g_root.opened holds the openings from both
  // modes: the minimising differs, the opening does not.
  EXPECT_EQ(g_root.opened.size(), 2u);
}

TEST_F(UiRoot, PlacementSetsThePreferencesAndTheTitleButtons) {
  struct Row {
    uint32_t mode, borderless;
    bool buttons;
  };
  // The title buttons appear where the system draws no title bar: in a borderless window and in
  // full screen, even though that row's borderless value is 0. Only the ordinary window goes
  // without them.
  const Row rows[] = {{GR_MODE_WINDOWED, 0, false}, {GR_MODE_WINDOWED, 1, true},
                      {GR_MODE_FULLSCREEN, 0, true}};
  for (const Row& row : rows) {
    GrDeviceSetMode(nullptr, row.mode);
    // Skipping ends the whole test and not just this row; the rows before it have been checked by
    // then.
    if (GrDeviceGetMode(nullptr) != row.mode) GTEST_SKIP() << "mode " << row.mode;
    GrDeviceSetModeMetric(nullptr, row.mode, GR_METRIC_BORDERLESS, row.borderless);
    GrDeviceSetModeMetric(nullptr, row.mode, GR_METRIC_BACKBUFFER_CX, 1280);
    GrDeviceSetModeMetric(nullptr, row.mode, GR_METRIC_BACKBUFFER_CY, 960);
    Send(FRAME_MSG_REMEASURED);
    for (int32_t code : {3, 4, 5}) EXPECT_EQ(FrameIsShown(Child(code)), row.buttons) << row.mode;
    EXPECT_EQ(PrefGetFlag(UI_PREF_WINDOWED), row.mode == GR_MODE_WINDOWED ? 1u : 0u);
    EXPECT_EQ(PrefGetValue(UI_PREF_SCREEN_BORDERLESS), row.borderless);
    // The width is read back from the device and not taken as 1280, in case the device keeps
    // another value. Windowed and full screen sizes go to separate preferences, so the mode also
    // picks which one to compare.
    const uint32_t cx = GrDeviceGetModeMetric(nullptr, row.mode, GR_METRIC_BACKBUFFER_CX);
    EXPECT_EQ(PrefGetValue(row.mode == GR_MODE_WINDOWED ? UI_PREF_WINDOW_SIZE_X
                                                        : UI_PREF_SCREEN_SIZE_X),
              cx);
  }
}

TEST_F(UiRoot, TheUiSizeIsAutomaticAtEightHundredBySixHundred) {
  GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
  const uint32_t mode = GrDeviceGetMode(nullptr);
  // The mode is used as an index for the metrics below, so it must be a valid one.
  ASSERT_LT(mode, GR_MODES);
  PrefSetEnum(UI_PREF_UI_SCALE, 2);
  GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CX, 800);
  GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CY, 600);
  Send(FRAME_MSG_SCREEN_SIZE);
  // The preference asks for step 2, but at 800 by 600 the root uses the step chosen for -1, the
  // automatic setting. At 1600 by 1200 below, the preference counts again.
  EXPECT_EQ(FrameGetUiSizeStep(), UiChooseUiSizeStep(-1, 800, 600));
  GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CX, 1600);
  GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CY, 1200);
  Send(FRAME_MSG_SCREEN_SIZE);
  EXPECT_EQ(FrameGetUiSizeStep(), 2);
}

TEST_F(UiRoot, TitleButtons) {
  GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
  ASSERT_EQ(GrDeviceGetMode(nullptr), uint32_t(GR_MODE_WINDOWED));
  // The window starts borderless so that the restore button has something to undo: it clears this
  // metric and leaves the mode as it was.
  GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 1);
  CtlBtnClick(Child(UI_ROOT_CHILD_BTN_RESTORE));
  EXPECT_EQ(GrDeviceGetMode(nullptr), uint32_t(GR_MODE_WINDOWED));  // stays windowed
  EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS), 0u);
  CtlBtnClick(Child(UI_ROOT_CHILD_BTN_MIN));
  // EventQuit is one of the fakes and only logs its name, so the test process goes on after the
  // click.
  CtlBtnClick(Child(UI_ROOT_CHILD_BTN_EXIT));
  EXPECT_EQ(Calls({"OsWindowMinimize", "EventQuit"}),
            (std::vector<std::string>{"OsWindowMinimize", "EventQuit"}));
}

TEST_F(UiRoot, ThePumpStopsInTheWorldAndResumesWhenItIsLeft) {
  // The order is part of the check, since the lists are compared element by element.
  const std::vector<std::string> pump = {"DownloadPump", "MissionCliGetConfigValue MsgQueueFlushMs",
                                         "GcApiSetSendInterval 16", "SndUpdate"};
  Render();
  EXPECT_EQ(Calls({"DownloadPump", "MissionCliGetConfigValue", "GcApiSetSendInterval",
                   "SndUpdate"}),
            pump);
  g_root.calls.clear();
  FrameBroadcast(UI_ROOT_MSG_WORLD_SHOWN, nullptr, nullptr);
  Render();
  // The whole call list is compared here, not a selection, so this also proves that the rendered
  // frame made no pump call.
  EXPECT_EQ(g_root.calls, (std::vector<std::string>{"ChatLogSetReady"}));
  g_root.calls.clear();
  uintptr_t words[2] = {1, 0};
  FrameBroadcast(UI_ROOT_MSG_WORLD_LEAVING, words, nullptr);
  // The chat log is marked as not ready before the connection is cancelled. The pump itself does
  // not run from the notice; it starts again with the next rendered frame.
  EXPECT_EQ(g_root.calls,
            (std::vector<std::string>{"ChatLogClearReady", "MissionCliCancelConnect"}));
  g_root.calls.clear();
  Render();
  EXPECT_EQ(g_root.calls, pump);
  // Entering again by the other notice stops it too.
  g_root.calls.clear();
  FrameBroadcast(UI_ROOT_MSG_WORLD_ENTERING, nullptr, nullptr);
  Render();
  EXPECT_EQ(g_root.calls, (std::vector<std::string>{"ChatLogSetReady"}));
}

TEST_F(UiRoot, ChatNoticesReachTheChatLog) {
  // Before a world: the chat notices are not heard.
  CommNoticePrint print{3, TextEncode(5)};
  // This print must leave no trace: the list expected at the end starts with the second broadcast
  // of the same notice.
  FrameBroadcast(COMM_NOTICE_PRINT, &print, nullptr);
  EXPECT_TRUE(g_root.chat.empty());
  // The first word decides what happens on the change: with 1 the old lines are freed and the chat
  // starts, while with 0, further down, they are only freed.
  uintptr_t words[2] = {1, 0};
  FrameBroadcast(UI_ROOT_MSG_WORLD_CHANGED, words, nullptr);
  EXPECT_EQ(g_root.calls, (std::vector<std::string>{"CommCliFreeLines", "ChatStart"}));

  const wchar* text = TextEncode(100);
  const wchar* lit = TextEncodeParams(8, 7, u"Bob", 0);
  FrameBroadcast(COMM_NOTICE_PRINT, &print, nullptr);
  CharNoticeTextAgent agent{4, text, lit, 0, 0};
  FrameBroadcast(CHAR_NOTICE_TEXT_AGENT, &agent, nullptr);
  CharNoticeTextNamed named{5, text, u"Bob", u""};
  FrameBroadcast(CHAR_NOTICE_TEXT_NAMED, &named, nullptr);
  // A title is joined to the name first, by text 2067, and the result goes into the line as a
  // coded text. An empty title skips this step, and a null name becomes an empty one.
  CharNoticeTextNamed titled{5, text, u"Bob", u"Sir"};
  FrameBroadcast(CHAR_NOTICE_TEXT_NAMED, &titled, nullptr);
  CharNoticeTextNamed nameless{5, text, nullptr, nullptr};
  FrameBroadcast(CHAR_NOTICE_TEXT_NAMED, &nameless, nullptr);
  // The 7 is a player id, for which the fake CharCliPlayerGetEncodedName gives "Ann".
  CharNoticeTextAbout about{11, text, 7};
  FrameBroadcast(CHAR_NOTICE_TEXT_ABOUT, &about, nullptr);
  // Being an observer changes only the line on channel 11, from text 1643 to 1644. On channel 10
  // the observer still gets 1643, which the last broadcast checks.
  g_shell.observer = true;
  FrameBroadcast(CHAR_NOTICE_TEXT_ABOUT, &about, nullptr);
  about.value = 10;
  FrameBroadcast(CHAR_NOTICE_TEXT_ABOUT, &about, nullptr);

  const wchar* ann = TextEncodeParams(8, 7, u"Ann", 0);
  // One pair of channel and text for each line, in the order of the broadcasts.
  const std::vector<std::pair<uint32_t, std::u16string>> expected = {
      {3, S(TextEncode(5))},
      {4, S(TextEncodeParams(1643, 10, lit, 11, text, 0))},
      {5, S(TextEncodeParams(1643, 7, u"Bob", 11, text, 0))},
      {5, S(TextEncodeParams(1643, 10, TextEncodeParams(2067, 7, u"Bob", 8, u"Sir", 0), 11,
                             text, 0))},
      {5, S(TextEncodeParams(1643, 7, u"", 11, text, 0))},
      {11, S(TextEncodeParams(1643, 10, ann, 11, text, 0))},
      {11, S(TextEncodeParams(1644, 10, ann, 11, text, 0))},
      {10, S(TextEncodeParams(1643, 10, ann, 11, text, 0))},
  };
  EXPECT_EQ(g_root.chat, expected);

  // Leaving for the login: the ring is freed, the chat is not started.
  g_root.calls.clear();
  uintptr_t zero[2] = {0, 0};
  FrameBroadcast(UI_ROOT_MSG_WORLD_CHANGED, zero, nullptr);
  EXPECT_EQ(g_root.calls, (std::vector<std::string>{"CommCliFreeLines"}));
  // A chat-input notice refreshes the name list.
  g_root.calls.clear();
  FrameBroadcast(0x10000121, nullptr, nullptr);
  EXPECT_EQ(g_root.calls, (std::vector<std::string>{"ChatEditRefreshNames"}));
}

TEST_F(UiRoot, ThePlayTimeReminder) {
  UiContextCreate();
  const uint32_t now = TimeGetMinutes();
  struct Row {
    uint32_t sinceNotice, played;
    uint32_t text;  // 0: nothing
  };
  // The last row's seconds pass 32 bits: the largest duration is shown, not
  // a wrapped short one.
  const Row rows[] = {{59, 59, 0},         {60, 60, 31476}, {60, 120, 31476}, {61, 121, 31477},
                      {60, 80000000, 31477}};
  for (const Row& row : rows) {
    g_shell.printed.clear();
    UiContextGet()->lastNotice = now - row.sinceNotice;
    // The subtraction may wrap below zero, which does no harm: taking the result from the current
    // minute, again unsigned, gives the same number of minutes back.
    UiContextGet()->playStart = now - row.played;
    FrameMsgTimer timer{UI_ROOT_TIMER_PLAY_TIME, 300.0f};
    Send(FRAME_MSG_TIMER, &timer);
    if (!row.text) {
      EXPECT_TRUE(g_shell.printed.empty()) << row.played;
      continue;
    }
    ASSERT_EQ(g_shell.printed.size(), 1u) << row.played;
    EXPECT_EQ(g_shell.printed[0].first, 2u);
    // The minute may have turned during the test: compare with both.
    const std::u16string got = g_shell.printed[0].second;
    const uint32_t played = TimeGetMinutes() - UiContextGet()->playStart;
    auto seconds = [](uint32_t minutes) {
      // The product is formed in 64 bits and capped before it is narrowed. Multiplied in 32 bits,
      // it would have wrapped before the cap could see it.
      return uint32_t(std::min<uint64_t>(uint64_t(minutes) * 60, UINT32_MAX));
    };
    EXPECT_TRUE(
        got == S(TextEncodeParams(row.text, 10, ConstTimeFormatElapsed(seconds(row.played)), 0)) ||
        got == S(TextEncodeParams(row.text, 10, ConstTimeFormatElapsed(seconds(played)), 0)))
        << row.played;
    // Showing the reminder restarts the hour; otherwise the next timer would show it again.
    EXPECT_GE(UiContextGet()->lastNotice, now);
  }
}

TEST_F(UiRoot, TheRatingImageOnlyInTerritoryOneAndItFadesAway) {
  struct Row {
    int32_t territory;
    uint32_t pref;
    bool shown;
  };
  // The territory and the preference must both be 1. The row that shows the image comes last, so
  // the image is still there for the fading check below.
  const Row rows[] = {{0, 1, false}, {1, 0, false}, {1, 1, true}};
  for (const Row& row : rows) {
    g_shell.accountTerritory = row.territory;
    PrefSetFlag(UI_ROOT_PREF_RATING_IMAGE, row.pref);
    FrameMsgTimer timer{UI_ROOT_TIMER_RATING, 1.0f};
    Send(FRAME_MSG_TIMER, &timer);
    EXPECT_EQ(Child(UI_ROOT_CHILD_RATING) != 0, row.shown) << row.territory << row.pref;
  }
  const FrameId image = Child(UI_ROOT_CHILD_RATING);
  ASSERT_TRUE(image);
  EXPECT_TRUE(FrameHasClass(image, UiRatingImageProc));
  float t = 0;
  // Both loops count on the same t. The image must still exist after about 3.7 seconds and be gone
  // after about 3.9, which leaves some room for the 0.05 steps and float rounding.
  for (; t < 3.7f; t += 0.05f) Step(0.05f);
  EXPECT_TRUE(FrameIsValid(image));  // fading out
  for (; t < 3.9f; t += 0.05f) Step(0.05f);
  EXPECT_FALSE(FrameIsValid(image));
}

TEST_F(UiRoot, OptionsToggleByStateAndAction) {
  for (uint32_t state = 0; state <= 10; ++state) {
    g_root.state = state;
    // Quit.
    UiOptionsToggle(m_ui, UI_ROOT_ACTION_QUIT);
    const FrameId quit = Child(UI_ROOT_CHILD_QUIT);
    // The quit dialog is made in states 2 to 6, 8 and 10. In state 8 its style has the additional
    // bit 0x1000.
    const bool quitMade = !(state == 0 || state == 1 || state == 7 || state == 9);
    EXPECT_EQ(quit != 0, quitMade) << state;
    if (quit) {
      EXPECT_EQ(FrameTestStyles(quit, 0xFFF000u), state == 8 ? 0x355000u : 0x354000u) << state;
      // The quit dialog is removed so that the options checks and the next state start without it.
      FrameDestroy(quit);
    }
    // Options and customize.
    for (uint32_t action : {UI_ROOT_ACTION_OPTIONS, UI_ROOT_ACTION_CUSTOMIZE}) {
      UiOptionsToggle(m_ui, action);
      const FrameId options = Child(UI_ROOT_CHILD_OPTIONS);
      // The options window is refused in states 7 and 10, and customize works in state 8 only.
      // State 10 thus allows quitting but no options.
      bool made = state != 7 && state != 10;
      if (action == UI_ROOT_ACTION_CUSTOMIZE && state != 8) made = false;
      EXPECT_EQ(options != 0, made) << state << " " << action;
      if (!options) continue;
      uint32_t style = 0x1020;
      // In state 8 the two actions open the same child with different styles, 0x20 and 0x2020;
      // elsewhere options gets 0x1020.
      if (state == 8) style = action == UI_ROOT_ACTION_OPTIONS ? 0x20 : 0x2020;
      EXPECT_EQ(FrameTestStyles(options, 0xFFFFu), style) << state << " " << action;
      EXPECT_TRUE(FrameHasClass(options, UiCtlDlgProc));
      EXPECT_TRUE(FrameHasClass(options, UiOptionsFrameProc));
      UiOptionsToggle(m_ui, action);  // toggles it off
      EXPECT_FALSE(FrameIsValid(options));
    }
  }
}

TEST_F(UiRoot, QuitDialogNotificationsByState) {
  struct Row {
    uint32_t state;
    int32_t button;
    bool closed;
    const char* leaving;  // nullptr: none
    bool resetMasks;
  };
  // Button 6 leaves with words 1 0 in both states. Button 4 only closes the dialog in state 2, but
  // in state 8 it leaves with 1 1 and also resets the chapter masks.
  const Row rows[] = {
      {2, DLG_MSG_CHILD_BTN_CANCEL, true, nullptr, false},  // button 2 absent outside a game
      {2, DLG_MSG_CHILD_BTN_4, true, nullptr, false},
      {2, DLG_MSG_CHILD_BTN_6, true, "leaving 1 0", false},
      {8, DLG_MSG_CHILD_BTN_CANCEL, true, nullptr, false},
      {8, DLG_MSG_CHILD_BTN_4, true, "leaving 1 1", true},
      {8, DLG_MSG_CHILD_BTN_6, true, "leaving 1 0", false},
  };
  for (const Row& row : rows) {
    g_root.state = row.state;
    g_broadcasts.clear();
    g_root.calls.clear();
    UiOptionsToggle(m_ui, UI_ROOT_ACTION_QUIT);
    const FrameId quit = Child(UI_ROOT_CHILD_QUIT);
    ASSERT_TRUE(quit);
    const FrameId button = Button(quit, row.button);
    // A row whose button does not exist in its state checks nothing further.
    if (!button) {
      FrameDestroy(quit);
      continue;
    }
    CtlBtnClick(button);
    EXPECT_EQ(FrameIsValid(quit), !row.closed) << row.state << " " << row.button;
    EXPECT_EQ(g_broadcasts, row.leaving ? std::vector<std::string>{row.leaving}
                                        : std::vector<std::string>{})
        << row.state << " " << row.button;
    EXPECT_EQ(!Calls({"MissionCliResetChapterMasks"}).empty(), row.resetMasks);
    if (FrameIsValid(quit)) FrameDestroy(quit);
  }
}

TEST_F(UiRoot, TheReturnDialogAndItsReplyWord) {
  uintptr_t value = 0;
  FrameBroadcast(UI_ROOT_MSG_RETURN_ASK, &value, nullptr);
  // A value of 0 asks for nothing, so no dialog is made.
  EXPECT_FALSE(Child(UI_ROOT_CHILD_RETURN_DIALOG));
  value = 2;
  FrameBroadcast(UI_ROOT_MSG_RETURN_ASK, &value, nullptr);
  const FrameId dialog = Child(UI_ROOT_CHILD_RETURN_DIALOG);
  ASSERT_TRUE(dialog);
  uintptr_t reply = 0;
  FrameBroadcast(UI_ROOT_MSG_RETURN_REPLY, nullptr, &reply);
  // The reply starts at 0, so the 2 must come from the root. It answers 2 while the dialog is open
  // and 1 once it has been confirmed.
  EXPECT_EQ(reply, 2u);
  CtlBtnClick(Button(dialog, DLG_MSG_CHILD_BTN_5));
  FrameBroadcast(UI_ROOT_MSG_RETURN_REPLY, nullptr, &reply);
  EXPECT_EQ(reply, 1u);
  // Confirming has the same effect as button 4 of the quit dialog in state 8: the same leaving
  // words and one reset of the chapter masks.
  EXPECT_EQ(g_broadcasts, (std::vector<std::string>{"leaving 1 1"}));
  EXPECT_EQ(Calls({"MissionCliResetChapterMasks"}).size(), 1u);
}

TEST_F(UiRoot, TheScreenshotKeyArmsAShotTakenAfterTheRender) {
  FrameMsgKey key{UI_ROOT_ACTION_SCREENSHOT, 0, FRAME_MODIFIER_SHIFT};
  Send(FRAME_MSG_KEY_DOWN, &key);
  EXPECT_FALSE(FrameIsInterfaceShown());  // Shift: hidden for the shot
  EXPECT_TRUE(UiScreenshotIsWaiting());
  // The drawn message ends the wait and also brings back the interface that Shift had hidden.
  // Until it comes, the interface stays hidden.
  Send(FRAME_MSG_DRAWN);  // taken (the recording device has no frame to write)
  EXPECT_FALSE(UiScreenshotIsWaiting());
  EXPECT_TRUE(FrameIsInterfaceShown());
}

TEST_F(UiRoot, TheUiSizeMessageChangesNothingWhenTheStepStays) {
  GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
  const uint32_t mode = GrDeviceGetMode(nullptr);
  ASSERT_LT(mode, GR_MODES);
  PrefSetEnum(UI_PREF_UI_SCALE, 2);
  GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CX, 1600);
  GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CY, 1200);
  Send(FRAME_MSG_SCREEN_SIZE);
  ASSERT_EQ(FrameGetUiSizeStep(), 2);
  // The rects are filled by a layout pass, so one is run to have something to compare.
  FrRectLayoutPass();
  // A new UI size lays every frame out anew (their rects wait for the next
  // pass); the same step leaves the laid-out frames as they are.
  const FrameRect before = FrameLookup(m_ui)->rect.frame;
  // The width must not be zero here, or the check for a cleared rect at the end would pass without
  // proving anything.
  ASSERT_GT(before.x1, before.x0);
  Send(FRAME_MSG_SCREEN_SIZE);
  const FrameRect same = FrameLookup(m_ui)->rect.frame;
  EXPECT_EQ(same.x0, before.x0);
  EXPECT_EQ(same.x1, before.x1);
  EXPECT_EQ(same.y1, before.y1);
  PrefSetEnum(UI_PREF_UI_SCALE, 0);
  Send(FRAME_MSG_SCREEN_SIZE);
  EXPECT_EQ(FrameGetUiSizeStep(), 0);
  const FrameRect changed = FrameLookup(m_ui)->rect.frame;
  EXPECT_EQ(changed.x1, changed.x0);  // cleared until the next pass
  FrRectLayoutPass();
}

// The action keys reach the root as the player's key bindings bring them: the
// remap table turns a pressed engine key into the action.
TEST_F(UiRoot, ActionKeysArriveThroughTheKeyBindings) {
  uint32_t saved[FRAME_KEY_REMAP_COUNT];
  FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, saved);
  uint32_t table[FRAME_KEY_REMAP_COUNT];
  // The full table is copied and only five entries are changed, so the other keys keep their
  // meaning. The saved copy is put back at the end.
  std::copy(std::begin(saved), std::end(saved), std::begin(table));
  // F2..F6 bound to the actions.
  constexpr uint32_t kScreenshot = 33, kLanguage = 34, kQuit = 35, kOptions = 36, kCustomize = 37;
  table[kScreenshot] = UI_ROOT_ACTION_SCREENSHOT;
  table[kLanguage] = UI_ROOT_ACTION_ALT_LANGUAGE;
  table[kQuit] = UI_ROOT_ACTION_QUIT;
  table[kOptions] = UI_ROOT_ACTION_OPTIONS;
  table[kCustomize] = UI_ROOT_ACTION_CUSTOMIZE;
  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);

  // The screenshot with any modifiers; Shift hides the interface for it.
  Key(kScreenshot, FRAME_MODIFIER_SHIFT);
  EXPECT_TRUE(UiScreenshotIsWaiting());
  EXPECT_FALSE(FrameIsInterfaceShown());
  Send(FRAME_MSG_DRAWN);
  EXPECT_FALSE(UiScreenshotIsWaiting());
  EXPECT_TRUE(FrameIsInterfaceShown());

  // The alternate language while the key is held, Ctrl held too.
  UiLanguageSet(2, 0);
  // Only the press is fed, because Key would release it at once and the held state could not be
  // seen.
  Feed({KeyDownRec(kLanguage, 0, FRAME_MODIFIER_CTRL)});
  EXPECT_EQ(UiLanguageGetEffective(0), 0);
  Feed({KeyUpRec(kLanguage, FRAME_MODIFIER_CTRL)});
  EXPECT_EQ(UiLanguageGetEffective(0), 2);
  UiLanguageSet(0, 0);

  // Quit, options and customize on the character screen and in a game.
  g_root.state = UI_STATE_PREGAME_CHAR_SELECT;
  Key(kQuit, 0);
  ASSERT_TRUE(Child(UI_ROOT_CHILD_QUIT));
  FrameDestroy(Child(UI_ROOT_CHILD_QUIT));
  // Alt is held for opening but not for closing: the modifiers do not matter to this action.
  Key(kOptions, FRAME_MODIFIER_ALT);
  const FrameId options = Child(UI_ROOT_CHILD_OPTIONS);
  ASSERT_TRUE(options);
  EXPECT_EQ(FrameTestStyles(options, 0xFFFFu), 0x1020u);
  Key(kOptions, 0);  // toggles it off
  EXPECT_FALSE(Child(UI_ROOT_CHILD_OPTIONS));
  Key(kCustomize, 0);  // only in a game
  EXPECT_FALSE(Child(UI_ROOT_CHILD_OPTIONS));
  // The fake game frame reads the state each time it is asked, so the change takes effect with the
  // next key.
  g_root.state = 8;
  Key(kCustomize, 0);
  ASSERT_TRUE(Child(UI_ROOT_CHILD_OPTIONS));
  EXPECT_EQ(FrameTestStyles(Child(UI_ROOT_CHILD_OPTIONS), 0xFFFFu), 0x2020u);

  FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, saved);
}

TEST_F(UiRoot, ASecondRootIsFatal) {
  // In this style the death test runs in a newly started process, so the exit with code 1 ends
  // that one and not the test run. The first root is the one made by SetUp.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FrameCreate(0, 0, 61, UiRootFrameProc, 0, u"Root2"), testing::ExitedWithCode(1),
              "");
}
