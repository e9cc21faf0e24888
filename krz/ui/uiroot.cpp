// The root frame "Root" and its second class: see uiroot.h.
#include "krz/ui/uiroot.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <iterator>

#include "base/os/oswindow.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/os/exe/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/services/url.h"
#include "engine/controls/ctlbtn.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/event/event.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grperfgraph.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/chat/ctchatedit.h"
#include "krz/chat/ctchatlog.h"
#include "krz/comm/commcli.h"
#include "krz/const/constfmt.h"
#include "krz/download/dnapi.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/dialog/dlgoptions.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uicontext.h"
#include "krz/ui/uidevice.h"
#include "krz/ui/uidnstat.h"
#include "krz/ui/uilanguage.h"
#include "krz/ui/uimsgdlg.h"
#include "krz/ui/uiscreen.h"
#include "krz/ui/uishell.h"
#include "net/msg/msgconn.h"

namespace {

// --- content (art file ids)

// Six cursors: the arrow, the pointing hand, then four 32 x 32 cursors whose
// hot spot is their centre.
constexpr uint32_t kArtCursors[6] = {192405, 192406, 192407, 192408, 192409, 192410};
// Row i belongs to entry i of kArtCursors. UiRootCreate walks both tables with one index taken
// from the size of kArtCursors, so they must keep the same length and order.
constexpr int32_t kCursorHotSpots[6][2] = {{0, 0}, {8, 0}, {16, 16}, {16, 16}, {16, 16}, {16, 16}};
// The message dialogs' three 64 x 64 icons in a 256 x 64 art.
constexpr uint32_t kArtDialogIcons = 144535;
// The title buttons' six 21 x 21 images in a 128 x 32 art (released and
// pushed: exit, restore, minimise).
constexpr uint32_t kArtTitleButtons = 192404;
// The age-rating image, 256 x 128.
constexpr uint32_t kArtRating = 192411;

// The icon art is cut into cells of 64, so 256 / 64 gives four cells across. UiRootCreate asks for
// three images.
constexpr ImgDims kIconImage{64, 64};
constexpr ImgDims kIconArt{256, 64};
constexpr ImgDims kTitleImage{21, 21};
constexpr ImgDims kTitleArt{128, 32};
// Six cells of 21 take 126 of the 128 pixels across. The order matters: UiTitleButtonProc computes
// an index from 0 to 5 into it.
constexpr uint32_t kTitleImages = 6;
constexpr ImgDims kRatingArt{256, 128};
constexpr uint32_t kArtTexOp = 7;

// --- styles and texts

constexpr uint32_t kStyleBtnExit = 0x20000;
// This is kStyleBtnExit with kTitleStyleRestore added: 0x20000 | 0x1000000. UiTitleButtonProc
// tests the added bit to know which picture to draw.
constexpr uint32_t kStyleBtnRestore = 0x1020000;
// Likewise 0x20000 | 0x800000, the second part being kTitleStyleMin. The exit button carries
// neither mark and is the default case when drawing.
constexpr uint32_t kStyleBtnMin = 0x820000;
constexpr uint32_t kTitleStyleRestore = 0x1000000;
constexpr uint32_t kTitleStyleMin = 0x800000;
constexpr uint32_t kStyleUrlDialog = 0x2B000;
constexpr uint32_t kStyleReturnDialog = 0x89000;
constexpr uint32_t kStyleQuitDialog = 0x354000;
// Added to kStyleQuitDialog while in game, giving 0x355000. UiOptionsToggle labels a third button
// in that case.
constexpr uint32_t kStyleQuitDialogInGame = 0x1000;
constexpr uint32_t kStyleRating = FRAME_STYLE_POPUP;
constexpr uint32_t kOptionsDlgFlags = 89;  // closable, resizable both ways, title bar

constexpr uint32_t kTextOk = 23;
constexpr uint32_t kTextCancel = 24;
constexpr uint32_t kTextQuit = 25;
constexpr uint32_t kTextQuitCancel = 26;
constexpr uint32_t kTextQuitToSelection = 58772;
constexpr uint32_t kTextQuitAsk = 1145;
constexpr uint32_t kTextOptionsTitle = 1345;
constexpr uint32_t kTextUrlAsk = 68604;
constexpr uint32_t kTextUrlCheck = 68605;
constexpr uint32_t kTextBreak = 7;
constexpr uint32_t kTextUrlWiki = 69099;
constexpr uint32_t kTextReturnAsk = 87737;
constexpr uint32_t kTextChatLine = 1643;
constexpr uint32_t kTextChatLineObserver = 1644;
constexpr uint32_t kTextNameTitle = 2067;
constexpr uint32_t kChannelObserver = 11;

constexpr uint32_t kAppInfoFileId = 4;
constexpr float kRatingFade = 0.25f;
constexpr float kRatingShown = 3.5f;
// A timer code of the rating image's own frame. It is separate from the UI_ROOT_TIMER_ codes,
// which are set on the root.
constexpr uint32_t kRatingTimer = 0;
constexpr float kGraphPeriod = 1.0f;

// Notices whose record is two words.
struct TwoWords {
  // LeaveWorld sends 1 in first and its argument in second. OnWorldChanged takes a record with
  // both words zero the same way as no record.
  uintptr_t first, second;
};

// --- state (one root at a time)

int s_count = 0;
FrameId s_root = 0;
bool s_interfaceHidden = false;
// Tells whether kPumpNotices are registered on the root. SetPumping trusts it to skip repeated
// work, so it has to change together with the registrations.
bool s_pumping = false;
bool s_netGraphShown = false;
HGrPerfGraph s_netGraph = nullptr;
HGrPerfGraph s_pingGraph = nullptr;
HGrPerfGraph s_cpuGraph = nullptr;
// Holds the word given by UI_ROOT_MSG_RETURN_ASK until the dialog is confirmed, which makes it 1.
// UI_ROOT_MSG_RETURN_REPLY reads it back.
uintptr_t s_returnReply = 0;
// One image list shared by the three title buttons. It lives from the button class's registration
// to its unregistration, not with a single button.
HFrameImageList s_titleImages = nullptr;

// The render notice drives Pump, and the two world notices switch the pump off. They are wanted
// just while pumping, so the three come and go as one group.
constexpr uint32_t kPumpNotices[] = {FRAME_MSG_RENDER, UI_ROOT_MSG_WORLD_ENTERING,
                                     UI_ROOT_MSG_WORLD_SHOWN};
// OnWorldChanged registers these once a world is reported. Until then the root does not receive
// them.
constexpr uint32_t kChatNotices[] = {COMM_NOTICE_PRINT, CHAR_NOTICE_TEXT_AGENT,
                                     CHAR_NOTICE_TEXT_NAMED, CHAR_NOTICE_TEXT_ABOUT};

struct ArtPath {
  explicit ArtPath(uint32_t fileId) { FileIdToPath(fileId, path); }
  wchar path[FILE_ID_MAX_PATH];
};

// Without a device the result is GR_MODES, which is no valid mode. Callers that go on to read mode
// metrics must first reject mode >= GR_MODES.
uint32_t CurrentMode() { return GrDeviceExists() ? GrDeviceGetMode(nullptr) : GR_MODES; }

// The early return keeps registrations balanced: two calls with the same value register or
// unregister once.
void SetPumping(FrameId root, bool on) {
  if (s_pumping == on) return;
  s_pumping = on;
  for (uint32_t msg : kPumpNotices) {
    if (on)
      FrameRegisterMessage(root, msg);
    else
      FrameUnregisterMessage(root, msg);
  }
}

// --- window moves

void OnWindowMoved(const EventInfo*, const void* data) {
  // Moves in other modes, or without a device, must not overwrite the position remembered for
  // windowed mode.
  if (!data || CurrentMode() != GR_MODE_WINDOWED) return;
  uint32_t xy[2];
  // The data is read as two 32-bit words, x and then y. Copying them puts no alignment demand on
  // the sender's buffer.
  memcpy(xy, data, sizeof(xy));
  PrefSetValue(UI_PREF_WINDOW_POS_X, xy[0]);
  PrefSetValue(UI_PREF_WINDOW_POS_Y, xy[1]);
}

// --- network graphs

void SampleGraphs() {
  // The traffic graph is required, since CreateGraphs makes it before the first sample. The other
  // two are optional and are skipped when null.
  ASSERTMSG(s_netGraph, "s_netGraph");
  // The order of the values must match the order of the names in CreateGraphs: received first for
  // "Bytes in", sent second for "Bytes out".
  const float traffic[2] = {float(MsgPerfGetRate(MSGPERF_RECV)), float(MsgPerfGetRate(MSGPERF_SEND))};
  GrPerfGraphUpdate(s_netGraph, traffic);
  if (s_pingGraph) {
    uint32_t last = 0, average = 0;
    GcApiGetPing(&last, &average);
    const float ping[2] = {float(last), float(average)};
    GrPerfGraphUpdate(s_pingGraph, ping);
  }
  if (s_cpuGraph) {
    // The load is a fraction and the graph's range is 0 to 100, so a load of 0.25 is plotted as
    // 25.
    const float cpu[1] = {GcApiGetServerLoad() * 100.0f};
    GrPerfGraphUpdate(s_cpuGraph, cpu);
  }
}

// Keeps the sampling going by adding the next timer at each firing. Cancelling the pending one, as
// DestroyGraphs does, ends the chain.
void OnGraphTimer(const EventInfo*, const EventTimerInfo*) {
  SampleGraphs();
  EventTimerAdd(kGraphPeriod, OnGraphTimer, 0);
}

// Runs at the first showing. Which optional graphs exist is decided here: a later change of game
// master or stats mode adds none until DestroyGraphs has cleared s_netGraph and the graphs are
// shown again.
void CreateGraphs() {
  {
    const wchar* names[2] = {u"Bytes in", u"Bytes out"};
    const uint32_t colors[2] = {0xFFCDCD00, 0xFF00CDCD};
    const float range[2] = {0.0f, 2000.0f};
    s_netGraph = GrPerfGraphCreate(u"Network Traffic", 2, names, colors, range, 0, nullptr);
  }
  if (MissionCliIsGameMaster()) {
    const wchar* names[2] = {u"Current", u"Average"};
    const uint32_t colors[2] = {0xFF00CDCD, 0xFFFFFF00};
    const float range[2] = {0.0f, 1000.0f};
    s_pingGraph = GrPerfGraphCreate(u"Ping (ms)", 2, names, colors, range, 0, nullptr);
  }
  if (GcApiGetStatsMode() == 1) {
    const wchar* names[1] = {u"Last CPU"};
    const uint32_t colors[1] = {0xFFCDCD00};
    const float range[2] = {0.0f, 100.0f};
    s_cpuGraph = GrPerfGraphCreate(u"Srv Context Cpu", 1, names, colors, range, 0, nullptr);
  }
  // A first sample is taken at once, so the graphs do not wait a full kGraphPeriod for their first
  // values.
  SampleGraphs();
  EventTimerAdd(kGraphPeriod, OnGraphTimer, 0);
}

// Hiding changes the device's debug mode and leaves the graphs and their timer running. Shown
// again, they therefore include the samples taken while hidden.
void ToggleGraphs() {
  s_netGraphShown = !s_netGraphShown;
  if (GrDeviceExists()) GrDeviceSetDebugMode(nullptr, s_netGraphShown ? 1 : 0);
  if (s_netGraphShown && !s_netGraph) CreateGraphs();
}

void DestroyGraphs() {
  // The timer exists exactly when s_netGraph does, as CreateGraphs makes both. This test has to
  // come before the loop below clears the handle.
  if (s_netGraph) EventTimerCancel(OnGraphTimer, 0);
  for (HGrPerfGraph* graph : {&s_netGraph, &s_pingGraph, &s_cpuGraph}) {
    if (*graph) GrPerfGraphDestroy(*graph);
    *graph = nullptr;
  }
  // The flag is still needed here to know whether the debug mode was switched on, so it is cleared
  // last.
  if (s_netGraphShown && GrDeviceExists()) GrDeviceSetDebugMode(nullptr, 0);
  s_netGraphShown = false;
}

// --- the interface toggle

void ToggleInterface() {
  // Frames and agent view overlays are hidden by separate calls, and both must follow the same
  // flag. UiRootIsInterfaceHidden reports that flag to other code.
  s_interfaceHidden = !s_interfaceHidden;
  if (s_interfaceHidden) {
    FrameShowInterface(0);
    AvHideOverlays();
  } else {
    FrameShowInterface(1);
    AvShowOverlays();
  }
}

// --- web pages

unsigned UrlWarnPref(const char* url) {
  // Wiki pages and other pages have separate warning flags, so silencing one kind leaves the
  // warning for the other in place.
  return UiUrlIsWiki(url) ? UI_ROOT_PREF_WARN_URL_WIKI : UI_ROOT_PREF_WARN_URL_GENERIC;
}

// Shared by the web page, return and quit dialogs. A dialog already open under the same child code
// is destroyed first, so there is at most one per code and a repeated request starts afresh.
FrameId CreateMessageDialog(FrameId root, uint32_t style, int32_t childCode, const wchar* coded) {
  if (const FrameId old = FrameGetChild(root, childCode)) FrameDestroy(old);
  const FrameId dialog =
      FrameCreate(root, style, childCode, UiMsgDlgBodyProc, uintptr_t(coded), nullptr);
  FrameAddClass(dialog, UiCtlDlgProc, 0);
  return dialog;
}

// With the warning flag off for this kind of page, it opens at once. Otherwise a dialog asks
// first, and OnUrlDialogNotify finishes the job from the dialog's own copy of the address.
void OnLaunchUrl(FrameId root, const char* url) {
  ASSERTMSG(url, "url");
  ASSERTMSG(url[0], "url[0]");
  if (!PrefGetFlag(UrlWarnPref(url))) {
    UiRootOpenUrl(url);
    return;
  }
  const wchar* text = TextEncode(kTextUrlAsk);
  // For a wiki page the text becomes three coded pieces in order: the question, a break and the
  // extra wiki line.
  if (UiUrlIsWiki(url)) text = TextAppend(TextAppend(text, kTextBreak), kTextUrlWiki);
  // The old dialog's copy is freed by its notification 3 while it goes.
  const FrameId dialog = CreateMessageDialog(root, kStyleUrlDialog, UI_ROOT_CHILD_URL_DIALOG, text);
  // The dialog outlives this call, while the sender's string may not, so it gets a duplicate. The
  // user data owns that copy until FRAME_NOTIFY_DESTROYING.
  FrameSetUserData(dialog, uintptr_t(StrDupA(url)));
  // Starts unticked, so the warning stays on unless the player ticks the box and then confirms.
  DlgMsgSetChecked(dialog, false);
  DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_CHECK_TEXT, TextEncode(kTextUrlCheck));
  DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncode(kTextOk));
  DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN2_TEXT, TextEncode(kTextCancel));
}

// The address copy is read back from the dialog's user data. Both buttons just use it; freeing
// happens in one place, when the dialog goes, whichever way it was closed.
void OnUrlDialogNotify(const FrameNotifyRecord& n) {
  auto* urlCopy = reinterpret_cast<char*>(FrameGetUserData(n.childId));
  switch (n.code) {
    case DLG_MSG_NOTIFY_BTN5:
      ASSERTMSG(urlCopy, "urlCopy");
      // A ticked box turns off the warning for this address's kind. It counts on confirming;
      // declining leaves the flag as it was.
      if (DlgMsgGetChecked(n.childId)) PrefSetFlag(UrlWarnPref(urlCopy), 0);
      UiRootOpenUrl(urlCopy);
      break;
    case DLG_MSG_NOTIFY_BTN2:
      ASSERTMSG(urlCopy, "urlCopy");
      FrameBroadcast(UI_ROOT_MSG_URL_DECLINED, urlCopy, nullptr);
      break;
    case FRAME_NOTIFY_DESTROYING:
      ASSERTMSG(urlCopy, "urlCopy");
      // The pointer is cleared before the memory is freed, so the dialog does not hold a dangling
      // address.
      FrameSetUserData(n.childId, 0);
      FREE(urlCopy);
      break;
    default:
      break;
  }
}

// --- placement and UI size

void OnPlacement(FrameId root) {
  // Runs when the root is measured again. It brings the title buttons and the saved display
  // settings in line with the device's present mode.
  const uint32_t mode = CurrentMode();
  if (mode >= GR_MODES) return;
  const uint32_t borderless = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BORDERLESS);
  // The root's own exit, restore and minimise buttons are shown in fullscreen and in a borderless
  // window. An ordinary window hides them.
  const bool buttons = mode == GR_MODE_FULLSCREEN || borderless;
  for (int32_t code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
    if (const FrameId button = FrameGetChild(root, code)) FrameShow(button, buttons ? 1 : 0);
  const bool windowed = mode == GR_MODE_WINDOWED;
  PrefSetFlag(UI_PREF_WINDOWED, windowed ? 1 : 0);
  PrefSetValue(UI_PREF_SCREEN_BORDERLESS, borderless);
  const uint32_t cx = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CX);
  const uint32_t cy = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CY);
  // Windowed and other sizes go to separate preferences. A 1280 x 720 window and a 1920 x 1080
  // screen are both remembered, and switching modes does not overwrite one with the other.
  PrefSetValue(windowed ? UI_PREF_WINDOW_SIZE_X : UI_PREF_SCREEN_SIZE_X, cx);
  PrefSetValue(windowed ? UI_PREF_WINDOW_SIZE_Y : UI_PREF_SCREEN_SIZE_Y, cy);
}

void OnScreenSize() {
  const uint32_t mode = CurrentMode();
  if (mode >= GR_MODES) return;
  const uint32_t cx = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CX);
  const uint32_t cy = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CY);
  // Small back buffers ignore the player's scale and pass -1. 800 x 600 does so, and 1024 x 600 as
  // well because one short side is enough; 801 x 601 already uses the preference.
  const int32_t scale = cx < 801 || cy < 601 ? -1 : PrefGetEnum(UI_PREF_UI_SCALE);
  const int32_t step = UiChooseUiSizeStep(scale, cx, cy);
  // The size is set just when the step differs, which spares a needless change of the whole
  // interface at each screen size notice.
  if (step != FrameGetUiSizeStep()) FrameSetUiSize(step);
}

// --- title buttons and the return dialog

void MinimizeGameWindow() {
  if (!GrDeviceExists()) return;
  OsWindowMinimize(GrDeviceGetWindow(nullptr));
}

// The second word tells the two ways of leaving apart: 1 on returning to selection or confirming
// the return dialog, 0 on quitting. The record is on the stack, so a receiver must copy what it
// wants to keep. The root hears this broadcast too and resumes pumping.
void LeaveWorld(uintptr_t second) {
  TwoWords words{1, second};
  FrameBroadcast(UI_ROOT_MSG_WORLD_LEAVING, &words, nullptr);
}

// Handles the web page dialog, the title buttons and the return dialog. The quit dialog is left to
// UiRootClassProc.
void OnChildNotify(FrameId root, const FrameNotifyRecord& n) {
  switch (n.childCode) {
    case UI_ROOT_CHILD_URL_DIALOG:
      OnUrlDialogNotify(n);
      break;
    case UI_ROOT_CHILD_BTN_EXIT:
      if (n.code == CTL_BTN_NOTIFY_CLICKED) EventQuit();
      break;
    case UI_ROOT_CHILD_BTN_RESTORE: {
      if (n.code != CTL_BTN_NOTIFY_CLICKED) break;
      // Restoring means one step back towards an ordinary window: a borderless window gets its
      // border back, and fullscreen changes to windowed mode.
      const uint32_t mode = CurrentMode();
      if (mode == GR_MODE_WINDOWED)
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 0);
      else if (mode == GR_MODE_FULLSCREEN)
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
      break;
    }
    case UI_ROOT_CHILD_BTN_MIN:
      if (n.code == CTL_BTN_NOTIFY_CLICKED) MinimizeGameWindow();
      break;
    case UI_ROOT_CHILD_RETURN_DIALOG:
      if (n.code == DLG_MSG_NOTIFY_BTN5) {
        // Set before the broadcast, so a listener that asks with UI_ROOT_MSG_RETURN_REPLY while
        // the world is being left already reads 1.
        s_returnReply = 1;
        MissionCliResetChapterMasks();
        LeaveWorld(1);
      }
      break;
    default:
      break;
  }
  (void)root;
}

// --- timers

void OnRatingTimer(FrameId root) {
  // The first firing comes one second after UI_ROOT_MSG_RATING_START; from here on the longer
  // UI_ROOT_RATING_PERIOD applies. The timer is set again before the territory and preference are
  // tested, so a later change of either is still noticed.
  FrameKillTimer(root, UI_ROOT_TIMER_RATING);
  FrameSetTimer(root, UI_ROOT_TIMER_RATING, UI_ROOT_RATING_PERIOD);
  if (GcApiGetAccountTerritory() != 1 || !PrefGetFlag(UI_ROOT_PREF_RATING_IMAGE)) return;
  // The image destroys itself after its fade-out, so as a rule a new one is made. One that is
  // still there is used again instead of being doubled.
  FrameId image = FrameGetChild(root, UI_ROOT_CHILD_RATING);
  if (!image)
    image = FrameCreate(root, kStyleRating, UI_ROOT_CHILD_RATING, UiRatingImageProc, 0,
                        u"RatingKorea");
  FrameSetLayer(image, 1);
  FrameFadeOpacity(image, 0.0f, 1.0f, kRatingFade, FRAME_FADE_FROM_SOURCE);
  // The form is applied again because the image is a child that may not have existed when the form
  // was last set.
  FrameSetForm(root, u"UiRoot");
}

void OnPlayTimeTimer(FrameId root) {
  // Set again before the early returns, so the check keeps running even when no context exists yet
  // or no notice is due.
  FrameKillTimer(root, UI_ROOT_TIMER_PLAY_TIME);
  FrameSetTimer(root, UI_ROOT_TIMER_PLAY_TIME, UI_ROOT_PLAY_TIME_PERIOD);
  if (!UiContextExists()) return;
  const uint32_t now = TimeGetMinutes();
  // Both values are minutes, and the unsigned difference stays right if the counter wraps. At 59
  // minutes since the last notice nothing happens; at 60 the next one is printed.
  if (now - UiContextGetLastNotice() < 60) return;
  UiContextSetLastNotice(now);
  const uint32_t played = now - UiContextGetPlayStart();
  // Exactly 120 minutes still gets the normal text; the long one starts at 121.
  const uint32_t text = played > 120 ? UI_ROOT_TEXT_PLAY_TIME_LONG : UI_ROOT_TEXT_PLAY_TIME;
  // Seconds in 64 bits: a count of minutes beyond 32 bits of seconds shows the
  // largest duration instead of wrapping to a short one.
  const uint64_t seconds = uint64_t(played) * 60;
  // 90 minutes give 5400 seconds. 71582788 minutes still fit, as 4294967280 seconds, and one
  // minute more is limited to UINT32_MAX.
  const uint32_t shown = seconds > UINT32_MAX ? UINT32_MAX : uint32_t(seconds);
  CommCliPrintMessage(UI_ROOT_PLAY_TIME_CHANNEL,
                      TextEncodeParams(text, TEXT_PARAM_SEGMENT_1, ConstTimeFormatElapsed(shown), 0));
}

// --- chat notices

const wchar* OrEmpty(const wchar* text) {
  // Static, so the returned pointer stays valid after the call. It replaces a null sender, which
  // leaves the text encoder with a real string to read.
  static const wchar kEmpty[] = {0};
  return text ? text : kEmpty;
}

// The message id decides which record type param points to, so the two must match. The cases
// differ in how they build the line, and then add it to the chat log under the record's channel.
// The caller has already dropped a null param.
void OnChatNotice(uint32_t msgId, const void* param) {
  switch (msgId) {
    case COMM_NOTICE_PRINT: {
      const auto* r = static_cast<const CommNoticePrint*>(param);
      ChatLogAdd(r->coded, r->channel);
      break;
    }
    case CHAR_NOTICE_TEXT_AGENT: {
      const auto* r = static_cast<const CharNoticeTextAgent*>(param);
      ChatLogAdd(TextEncodeParams(kTextChatLine, TEXT_PARAM_SEGMENT_1, r->data,
                                  TEXT_PARAM_SEGMENT_1 + 1, r->text, 0),
                 r->value);
      break;
    }
    case CHAR_NOTICE_TEXT_NAMED: {
      const auto* r = static_cast<const CharNoticeTextNamed*>(param);
      const wchar* text;
      // With null or empty data the sender's name stands alone in the line. Otherwise name and
      // data are first joined by kTextNameTitle, and that result is nested as the line's first
      // segment.
      if (!r->data || !r->data[0])
        text = TextEncodeParams(kTextChatLine, TEXT_PARAM_LITERAL_1, OrEmpty(r->sender),
                                TEXT_PARAM_SEGMENT_1 + 1, r->text, 0);
      else
        text = TextEncodeParams(kTextChatLine, TEXT_PARAM_SEGMENT_1,
                                TextEncodeParams(kTextNameTitle, TEXT_PARAM_LITERAL_1,
                                                 OrEmpty(r->sender),
                                                 TEXT_PARAM_LITERAL_1 + 1, r->data, 0),
                                TEXT_PARAM_SEGMENT_1 + 1, r->text, 0);
      ChatLogAdd(text, r->value);
      break;
    }
    case CHAR_NOTICE_TEXT_ABOUT: {
      const auto* r = static_cast<const CharNoticeTextAbout*>(param);
      // The observer wording needs both conditions: channel 11 and a player who is observing. In
      // other cases the usual chat line is used.
      const uint32_t line = r->value == kChannelObserver && MissionCliIsObserver()
                                ? kTextChatLineObserver
                                : kTextChatLine;
      ChatLogAdd(TextEncodeParams(line, TEXT_PARAM_SEGMENT_1,
                                  CharCliPlayerGetEncodedName(r->playerId),
                                  TEXT_PARAM_SEGMENT_1 + 1, r->text, 0),
                 r->value);
      break;
    }
    default:
      break;
  }
}

// Old lines and the play-time timer are dropped on any world change, even one that reports no
// world. Chat and the timer start again just for a record with a nonzero word.
void OnWorldChanged(FrameId root, const TwoWords* words) {
  CommCliFreeLines();
  FrameKillTimer(root, UI_ROOT_TIMER_PLAY_TIME);
  if (!words || (!words->first && !words->second)) return;
  ChatStart();
  for (uint32_t msg : kChatNotices) {
    // Unregistering first means that a second world change does not register the same notice
    // twice, which could add each chat line twice.
    FrameUnregisterMessage(root, msg);
    FrameRegisterMessage(root, msg);
  }
  FrameSetTimer(root, UI_ROOT_TIMER_PLAY_TIME, UI_ROOT_PLAY_TIME_PERIOD);
}

// --- the frame pump

void Pump(const FrameMsgRender* render) {
  // The per-frame work while SetPumping has the render notice registered: downloads, text, the
  // network send interval and sound.
  DownloadPump();
  // Seconds become whole milliseconds, rounded to the nearest: 0.0166 gives 17. Without a record
  // the text system is told that no time has passed.
  TextUpdate(uint32_t(std::lround(render ? render->smoothed * 1000.0f : 0.0f)));
  TextRecycleBuffers();
  // Read again at each pump, so a changed configuration value is applied on the next frame.
  GcApiSetSendInterval(MissionCliGetConfigValue("MsgQueueFlushMs", 16));
  SndUpdate();
}

void OnDestroy(FrameId root) {
  ChatLogClear();
  DestroyGraphs();
  // The handler was registered outside the frame system, so it has to be removed by hand; it would
  // otherwise stay registered after the root is gone.
  EventHandlerUnregister(EVENT_WINDOW_MOVED, OnWindowMoved);
  s_pumping = false;
  s_root = 0;
  (void)root;
  ASSERTMSG(!--s_count, "!--s_count");
}

// Returns true when the key has been used up. False lets UiRootFrameProc pass it on to
// FrameDefProc.
bool HandleKeyDown(FrameId root, const FrameMsgKey* key) {
  switch (key->key) {
    case UI_ROOT_KEY_F10:
      // The modifiers must match exactly: Shift+F10 toggles the graphs, while Ctrl+Shift+F10 is
      // passed on.
      if (key->modifiers != FRAME_MODIFIER_SHIFT) return false;
      ToggleGraphs();
      return true;
    case UI_ROOT_KEY_H:
      if (key->modifiers != (FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT)) return false;
      ToggleInterface();
      return true;
    case UI_ROOT_ACTION_SCREENSHOT:
      // Shift turns the argument to false. The picture is not taken here: the drawn notice
      // registered below leads to UiScreenshotCapture after a frame has been drawn.
      UiScreenshotBegin(!(key->modifiers & FRAME_MODIFIER_SHIFT));
      FrameRegisterMessage(root, FRAME_MSG_DRAWN);
      return true;
    case UI_ROOT_ACTION_ALT_LANGUAGE:
      // The switch lasts while the key is held. Its release reaches UiRootFrameProc, which
      // restores the primary language.
      UiLanguageSwitchAlternate();
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- the root

void UiRootCreate(FrameId root) {
  // 1. Window moves are saved in windowed mode.
  EventHandlerRegister(EVENT_WINDOW_MOVED, OnWindowMoved, 0);
  // 2. The crash report's application name and flag.
  OsSetAppInfo("Kestrune", FileArchiveHasFile(nullptr, kAppInfoFileId, 0) ? 1 : 0);
  // 3. The message dialogs' icons.
  {
    const ArtPath art(kArtDialogIcons);
    HFrameImageList icons =
        FrameImageListCreateFromArt(0, kArtTexOp, 0, kIconImage, kIconArt, art.path, 3);
    // The list is handed to the message dialogs before any of them is created. The root closes its
    // own handle right after and keeps no reference.
    DlgMsgSetImageList(icons);
    HandleCloseSafe(icons);
  }
  // 4. The frame cursors.
  for (uint32_t i = 0; i < std::size(kArtCursors); ++i) {
    // The index serves as the system cursor number as well as the table row, so reordering
    // kArtCursors would change which cursor appears where.
    const ArtPath art(kArtCursors[i]);
    FrameSetSystemCursor(i, art.path, kCursorHotSpots[i][0], kCursorHotSpots[i][1]);
  }
  // 5. The keys.
  FrameRegisterKey(root, UI_ROOT_ACTION_SCREENSHOT,
                   FRAME_KEY_FLAG_PRIORITY | FRAME_KEY_FLAG_ANY_MODIFIERS);
  FrameRegisterKey(root, UI_ROOT_ACTION_ALT_LANGUAGE,
                   FRAME_KEY_FLAG_PRIORITY | FRAME_KEY_FLAG_ANY_MODIFIERS);
  // The modifiers given here are the same ones HandleKeyDown tests; changing a shortcut means
  // changing both places.
  FrameRegisterKey(root, UI_ROOT_KEY_H,
                   FRAME_KEY_FLAG_PRIORITY | FRAME_KEY_FLAG_CTRL | FRAME_KEY_FLAG_SHIFT);
  FrameRegisterKey(root, UI_ROOT_KEY_F10, FRAME_KEY_FLAG_PRIORITY | FRAME_KEY_FLAG_SHIFT);
  // 6. The world notices and the frame pump.
  FrameRegisterMessage(root, UI_ROOT_MSG_WORLD_ENTERING);
  FrameRegisterMessage(root, UI_ROOT_MSG_WORLD_SHOWN);
  FrameRegisterMessage(root, UI_ROOT_MSG_WORLD_CHANGED);
  FrameRegisterMessage(root, UI_ROOT_MSG_WORLD_LEAVING);
  FrameRegisterMessage(root, UI_ROOT_MSG_RATING_START);
  FrameRegisterMessage(root, UI_ROOT_MSG_RATING_STOP);
  FrameRegisterMessage(root, UI_ROOT_MSG_RETURN_ASK);
  FrameRegisterMessage(root, UI_ROOT_MSG_RETURN_REPLY);
  FrameRegisterMessage(root, FRAME_MSG_RENDER);
  // The pump notices were registered directly above, not through SetPumping, so the flag is set by
  // hand. Left false, the next SetPumping(root, false) would return early and the pump would run
  // on.
  s_pumping = true;
  // 7. Background downloads are wanted.
  UiSetBackgroundDownloadFlag(1);
  // 8. The title buttons, then "Game".
  FrameCreate(root, kStyleBtnExit, UI_ROOT_CHILD_BTN_EXIT, UiTitleButtonProc, 0, u"BtnExit");
  // The three buttons share one procedure and differ in style and child code. OnPlacement finds
  // them by that code to show or hide them.
  FrameCreate(root, kStyleBtnRestore, UI_ROOT_CHILD_BTN_RESTORE, UiTitleButtonProc, 0,
              u"BtnRestore");
  FrameCreate(root, kStyleBtnMin, UI_ROOT_CHILD_BTN_MIN, UiTitleButtonProc, 0, u"BtnMin");
  // "Game" fills the root: the form places it when one is loaded, and with no
  // form file (none yet in the content) the screens still get the window.
  const FrameId game = FrameCreate(root, FRAME_STYLE_PARENT_CLIENT, UI_ROOT_CHILD_GAME,
                                   UiGameFrameProc, 0, u"Game");
  FrameSetLayer(game, -1);
  // 9. The quit and options class, and the form.
  FrameAddClass(root, UiRootClassProc, 0);
  // Set after the title buttons and "Game" exist, so that the form finds those children to place.
  FrameSetForm(root, u"UiRoot");
  // 10. The chat-input notices, web pages, and last the screen size.
  for (uint32_t msg : UI_ROOT_CHAT_INPUT_NOTICES) FrameRegisterMessage(root, msg);
  FrameRegisterMessage(root, UI_MSG_LAUNCH_URL);
  FrameRegisterMessage(root, FRAME_MSG_SCREEN_SIZE);
}

// Messages that return 0 end here, while those that break also reach FrameDefProc. Creation,
// destruction, notifications and timers take the second way, so the default handling still runs
// for them.
uintptr_t UiRootFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId root = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      ASSERTMSG(!s_count++, "!s_count++");
      s_root = root;
      UiRootCreate(root);
      break;
    case FRAME_MSG_DESTROY:
      OnDestroy(root);
      break;
    case FRAME_MSG_KEY_DOWN:
      if (HandleKeyDown(root, static_cast<const FrameMsgKey*>(param))) return 0;
      break;
    case FRAME_MSG_KEY_UP:
      // The other half of UI_ROOT_ACTION_ALT_LANGUAGE in HandleKeyDown. The modifiers are not
      // looked at, so the release is recognised even if they changed meanwhile.
      if (static_cast<const FrameMsgKey*>(param)->key == UI_ROOT_ACTION_ALT_LANGUAGE) {
        UiLanguageRestorePrimary();
        return 0;
      }
      break;
    case FRAME_MSG_NOTIFY:
      OnChildNotify(root, *static_cast<const FrameNotifyRecord*>(param));
      break;
    case FRAME_MSG_REMEASURED:
      OnPlacement(root);
      break;
    case FRAME_MSG_TIMER: {
      const auto* timer = static_cast<const FrameMsgTimer*>(param);
      if (timer->code == UI_ROOT_TIMER_RATING) OnRatingTimer(root);
      if (timer->code == UI_ROOT_TIMER_PLAY_TIME) OnPlayTimeTimer(root);
      break;
    }
    case FRAME_MSG_RENDER:
      Pump(static_cast<const FrameMsgRender*>(param));
      break;
    case FRAME_MSG_DRAWN:
      // One drawn notice is wanted per screenshot request, so the registration is removed as soon
      // as it arrives.
      FrameUnregisterMessage(root, FRAME_MSG_DRAWN);
      if (UiScreenshotIsWaiting()) UiScreenshotCapture();
      break;
    case FRAME_MSG_SCREEN_SIZE:
      OnScreenSize();
      break;
    case UI_ROOT_MSG_WORLD_ENTERING:
    case UI_ROOT_MSG_WORLD_SHOWN:
      // The first of the two notices to arrive stops the pump. SetPumping then unregisters both,
      // and the other one is not heard until UI_ROOT_MSG_WORLD_LEAVING turns pumping on again.
      SetPumping(root, false);
      ChatLogSetReady();
      return 0;
    case UI_ROOT_MSG_WORLD_LEAVING:
      ChatLogClearReady();
      // A connection still being made is cancelled before the root takes up its frame work again.
      MissionCliCancelConnect();
      SetPumping(root, true);
      return 0;
    case UI_ROOT_MSG_WORLD_CHANGED:
      OnWorldChanged(root, static_cast<const TwoWords*>(param));
      return 0;
    case COMM_NOTICE_PRINT:
    case CHAR_NOTICE_TEXT_AGENT:
    case CHAR_NOTICE_TEXT_NAMED:
    case CHAR_NOTICE_TEXT_ABOUT:
      if (param) OnChatNotice(hdr->msgId, param);
      return 0;
    case UI_ROOT_MSG_RATING_START:
      // Killing the timer first makes a repeated start begin the one-second wait anew.
      FrameKillTimer(root, UI_ROOT_TIMER_RATING);
      FrameSetTimer(root, UI_ROOT_TIMER_RATING, 1.0f);
      return 0;
    case UI_ROOT_MSG_RATING_STOP:
      FrameKillTimer(root, UI_ROOT_TIMER_RATING);
      return 0;
    case UI_MSG_LAUNCH_URL:
      OnLaunchUrl(root, static_cast<const char*>(param));
      return 0;
    case UI_ROOT_MSG_RETURN_ASK: {
      // A null param or a zero word clears the stored reply and opens no dialog. A nonzero word is
      // kept and remains the reply unless the player confirms.
      s_returnReply = param ? *static_cast<const uintptr_t*>(param) : 0;
      if (!s_returnReply) return 0;
      const FrameId dialog = CreateMessageDialog(root, kStyleReturnDialog,
                                                 UI_ROOT_CHILD_RETURN_DIALOG,
                                                 TextEncode(kTextReturnAsk));
      DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncode(kTextOk));
      DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN2_TEXT, TextEncode(kTextCancel));
      return 0;
    }
    case UI_ROOT_MSG_RETURN_REPLY:
      if (reply) *static_cast<uintptr_t*>(reply) = s_returnReply;
      return 0;
    default:
      // These ids are held in a list shared with UiRootCreate, so they are searched here instead
      // of being cases. A message found in it refreshes the names in the chat input.
      for (uint32_t msg : UI_ROOT_CHAT_INPUT_NOTICES)
        if (hdr->msgId == msg) {
          ChatEditRefreshNames();
          return 0;
        }
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

void UiRootOpenUrl(const char* url) {
  ASSERTMSG(url && url[0], "url");
  // In fullscreen the game would cover the browser, so its window is minimised first. A borderless
  // window counts as windowed mode and stays up.
  if (CurrentMode() == GR_MODE_FULLSCREEN) MinimizeGameWindow();
  UrlOpenA(url);
  // Listeners hear of the page after it was opened. The cast merely fits the broadcast's parameter
  // type, and receivers must not write to the string.
  FrameBroadcast(UI_ROOT_MSG_URL_OPENED, const_cast<char*>(url), nullptr);
}

// The handles are lent, and any of them may be null. They become invalid once DestroyGraphs has
// run, so callers should ask again instead of storing them.
UiRootGraphs UiRootGetGraphs() { return {s_netGraph, s_pingGraph, s_cpuGraph, s_netGraphShown}; }
bool UiRootIsInterfaceHidden() { return s_interfaceHidden; }

// --- quit and options

namespace {

// One list serves registration, removal and the key test in UiRootClassProc, so an action added
// here is covered in all three.
constexpr uint32_t kRootActions[] = {UI_ROOT_ACTION_CUSTOMIZE, UI_ROOT_ACTION_OPTIONS,
                                     UI_ROOT_ACTION_QUIT};
constexpr uint32_t kRootClassNotices[] = {UI_ROOT_MSG_LOADING_COMING, UI_ROOT_MSG_QUIT_REQUEST,
                                          UI_ROOT_MSG_OPTIONS_REQUEST};

void DestroyChild(FrameId root, int32_t code) {
  if (const FrameId child = FrameGetChild(root, code)) FrameDestroy(child);
}

// Answers are ignored in the states where UiOptionsToggle could not be acting for a running
// session: login, loading and leaving. This prevents a late click from sending a second leave
// notice while one is in progress.
void OnQuitDialogNotify(FrameId root, uint32_t code) {
  const uint32_t state = UiGetState();
  if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING ||
      state == UI_STATE_LEAVING_GAME)
    return;
  switch (code) {
    case DLG_MSG_NOTIFY_BTN2:
      DestroyChild(root, UI_ROOT_CHILD_QUIT);
      break;
    case DLG_MSG_NOTIFY_BTN4:
      // This button has two meanings. Outside the game it is labelled as cancel and just closes
      // the dialog; in game it leads back to selection, which needs the steps below.
      if (state != UI_STATE_GAME) {
        DestroyChild(root, UI_ROOT_CHILD_QUIT);
        break;
      }
      // Both windows are closed before the broadcast, so they are gone when listeners start to
      // leave the world.
      DestroyChild(root, UI_ROOT_CHILD_QUIT);
      DestroyChild(root, UI_ROOT_CHILD_OPTIONS);
      MissionCliResetChapterMasks();
      LeaveWorld(1);
      break;
    case DLG_MSG_NOTIFY_BTN6:
      DestroyChild(root, UI_ROOT_CHILD_QUIT);
      DestroyChild(root, UI_ROOT_CHILD_OPTIONS);
      // Zero in the second word marks a real quit, unlike the return to selection above. The
      // chapter masks are not reset on this path.
      LeaveWorld(0);
      break;
    default:
      break;
  }
}

}  // namespace

// Added to the root by UiRootCreate, this class handles the quit and options windows. Keys and
// request notices both end in UiOptionsToggle, so the state rules are kept in one place.
uintptr_t UiRootClassProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId root = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      for (uint32_t action : kRootActions) FrameRegisterKey(root, action, FRAME_KEY_FLAG_ANY_MODIFIERS);
      for (uint32_t msg : kRootClassNotices) FrameRegisterMessage(root, msg);
      break;
    case FRAME_MSG_DESTROY:
      // The flags must be the same as at registration, so that the call names the same key
      // entries.
      for (uint32_t action : kRootActions)
        FrameUnregisterKey(root, action, FRAME_KEY_FLAG_ANY_MODIFIERS);
      for (uint32_t msg : kRootClassNotices) FrameUnregisterMessage(root, msg);
      break;
    case FRAME_MSG_KEY_DOWN: {
      const uint32_t key = static_cast<const FrameMsgKey*>(param)->key;
      for (uint32_t action : kRootActions)
        if (key == action) {
          UiOptionsToggle(root, key);
          return 0;
        }
      break;
    }
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->childCode == UI_ROOT_CHILD_QUIT) {
        OnQuitDialogNotify(root, n->code);
        return 0;
      }
      break;
    }
    case UI_ROOT_MSG_QUIT_REQUEST:
      UiOptionsToggle(root, UI_ROOT_ACTION_QUIT);
      return 0;
    case UI_ROOT_MSG_OPTIONS_REQUEST:
      UiOptionsToggle(root, UI_ROOT_ACTION_OPTIONS);
      return 0;
    // Open quit and options windows are closed before loading. Their buttons and style were chosen
    // for the state in which they were opened.
    case UI_ROOT_MSG_LOADING_COMING:
      DestroyChild(root, UI_ROOT_CHILD_QUIT);
      DestroyChild(root, UI_ROOT_CHILD_OPTIONS);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// Opens the quit question or toggles the options window, depending on the UI state. A second quit
// request replaces the open question, while a second options or customise request closes the
// options window.
void UiOptionsToggle(FrameId root, uint32_t action) {
  const uint32_t state = UiGetState();
  if (action == UI_ROOT_ACTION_QUIT) {
    if (state == UI_STATE_ACCOUNT_EDIT || state == UI_STATE_PREGAME_LOGIN ||
        state == UI_STATE_LOADING || state == UI_STATE_LEAVING_GAME)
      return;
    const bool inGame = state == UI_STATE_GAME;
    const FrameId dialog = CreateMessageDialog(
        root, kStyleQuitDialog | (inGame ? kStyleQuitDialogInGame : 0), UI_ROOT_CHILD_QUIT,
        TextEncode(kTextQuitAsk));
    // The buttons depend on the state. In game, 6 quits, 4 returns to selection and 2 cancels;
    // elsewhere 6 quits and 4 cancels. OnQuitDialogNotify has to agree with this layout.
    DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncode(kTextQuit));
    if (inGame) {
      DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncode(kTextQuitToSelection));
      DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN2_TEXT, TextEncode(kTextQuitCancel));
    } else {
      DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncode(kTextQuitCancel));
    }
    return;
  }
  if (action != UI_ROOT_ACTION_OPTIONS && action != UI_ROOT_ACTION_CUSTOMIZE) return;
  if (state == UI_STATE_LOADING || state == UI_STATE_NONE) return;
  // Customising needs a running game, while options also open before one. Outside the game the
  // pregame style is used.
  if (action == UI_ROOT_ACTION_CUSTOMIZE && state != UI_STATE_GAME) return;
  uint32_t style = UI_OPTIONS_STYLE_PREGAME | FRAME_STYLE_POPUP;
  if (state == UI_STATE_GAME)
    style = action == UI_ROOT_ACTION_OPTIONS ? FRAME_STYLE_POPUP
                                             : FRAME_STYLE_POPUP | UI_OPTIONS_STYLE_CUSTOMIZE;
  // One window serves both actions, so either one closes it, whichever opened it. The state tests
  // above come first, so during loading this request does not close it.
  if (const FrameId open = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
    FrameDestroy(open);
    return;
  }
  const FrameId options =
      FrameCreate(root, style, UI_ROOT_CHILD_OPTIONS, UiOptionsFrameProc, 0, u"Options");
  FrameAddClass(options, UiCtlDlgProc, kOptionsDlgFlags);
  FrameSetTitle(options, TextEncode(kTextOptionsTitle));
  // Enumeration starts at index 0 and takes the first key bound to the options action. With no key
  // bound, the window gets no hotkey text.
  uint32_t index = 0, osKey = 0;
  if (FrameEnumKeys(UI_ROOT_ACTION_OPTIONS, &index, &osKey))
    FrameSetHotkeyText(options, ConstKeyGetName(osKey));
  // The window's own layout (its form), not the root's.
  FrameSetForm(options, u"UiOptions");
}

// --- title buttons

uintptr_t UiTitleButtonProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Draws the title buttons from a shared image list and leaves clicks and other button behaviour
  // to UiCtlBtnProc, named as the base class.
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = UiCtlBtnProc;
      break;
    case FRAME_MSG_CLASS_REGISTER: {
      const ArtPath art(kArtTitleButtons);
      // An earlier list is closed before the variable is overwritten, so registering the class
      // again does not leak it.
      HandleCloseSafe(s_titleImages);
      s_titleImages = FrameImageListCreateFromArt(0, kArtTexOp, 0, kTitleImage, kTitleArt,
                                                  art.path, kTitleImages);
      break;
    }
    case FRAME_MSG_CLASS_UNREGISTER:
      HandleCloseSafe(s_titleImages);
      s_titleImages = nullptr;
      break;
    case FRAME_MSG_DRAW_ELEMENT: {
      auto* record = static_cast<FrameDrawElementRecord*>(param);
      // Just element 0 is replaced by the picture. Other elements, and element 0 when the images
      // are missing, go on to the base class.
      if (record->element != 0 || !s_titleImages) break;
      const FrameId id = hdr->frameId;
      // The images come in pairs, released before pushed. The pushed index is chosen first, 1 for
      // exit, 3 for restore and 5 for minimise, and one is subtracted when the button is up: a
      // released restore button draws image 2.
      uint32_t image = 1;
      if (FrameTestStyles(id, kTitleStyleRestore)) image = 3;
      else if (FrameTestStyles(id, kTitleStyleMin)) image = 5;
      if (!CtlBtnIsPushed(id)) --image;
      FrameContentAddImage(id, record->rect, s_titleImages, image, record->layer, record->model);
      return 0;
    }
    case FRAME_MSG_INSETS:
      // Without insets the picture gets the whole of the measured 21 x 21 frame.
      if (reply) *static_cast<FrameMsgInsets*>(reply) = {0, 0, 0, 0};
      return 0;
    case FRAME_MSG_MEASURE: {
      auto* measure = static_cast<FrameMsgMeasure*>(param);
      if (measure->result) *measure->result = {float(kTitleImage.x), float(kTitleImage.y)};
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// --- the age-rating image

uintptr_t UiRatingImageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The image manages its own life: shown for 3.5 seconds from creation, it then fades out over
  // 0.25 and is destroyed by that fade. The root only creates it and fades it in.
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      FrameSetTimer(hdr->frameId, kRatingTimer, kRatingShown);
      break;
    case FRAME_MSG_HIT_TEST:
      // The mouse passes through to what lies below.
      if (const auto* msg = static_cast<const FrameMsgHitTest*>(param); msg && msg->result)
        *msg->result = 0;
      return 0;
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // The shift binds tighter than the and, so this tests the background layer's bit. The art is
      // added when that layer needs new content and is left alone otherwise.
      if (paint->invalid & 1u << FRAME_LAYER_BACKGROUND) {
        const ArtPath art(kArtRating);
        FrameContentAddArt(hdr->frameId, paint->frameRect, art.path, kRatingArt, {0, 0},
                           kRatingArt, kArtTexOp, 0, FRAME_LAYER_BACKGROUND, nullptr);
      }
      break;
    }
    case FRAME_MSG_MEASURE: {
      auto* measure = static_cast<FrameMsgMeasure*>(param);
      // Asks for the full size of the art, 256 x 128, so the picture is drawn unscaled if the form
      // grants that size.
      if (measure->result) *measure->result = {float(kRatingArt.x), float(kRatingArt.y)};
      return 0;
    }
    case FRAME_MSG_TIMER:
      if (static_cast<const FrameMsgTimer*>(param)->code == kRatingTimer)
        FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, kRatingFade, FRAME_FADE_DESTROY);
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
