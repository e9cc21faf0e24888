// The root frame "Root" (UiRootFrameProc, uishell.h): the window-title
// buttons, the "Game" frame, the keys that work everywhere (screenshot,
// interface toggle, network graphs, alternate language, quit and options), the
// confirmation before a web page opens, the window placement and UI size, the
// frame pump while no world is shown, the play-time reminder and the age-rating
// image. A second class on the same frame (UiRootClassProc) handles the quit
// dialog and the options window. Interactive thread only; one root at a time.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Content made on the root's message 9.
void UiRootCreate(FrameId root);
// Opens a web page (http and https only, through UrlOpenA): in full screen the
// game window is minimised first; then notice 0x1000017D {url} is broadcast.
void UiRootOpenUrl(const char* url);
// The second class of the root: keys 135, 141, 193 and the quit dialog.
uintptr_t UiRootClassProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Quit dialog (action 135) or options window (actions 141 and 193).
void UiOptionsToggle(FrameId root, uint32_t action);
// The class of the three title buttons (over the product button).
uintptr_t UiTitleButtonProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The age-rating image: its art over its rect, mouse passes through, fades out
// and is destroyed 3.5 s after it was made.
uintptr_t UiRatingImageProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The root's children by child code.
enum : int32_t {
  UI_ROOT_CHILD_OPTIONS = 0,
  UI_ROOT_CHILD_QUIT = 1,
  UI_ROOT_CHILD_BTN_EXIT = 3,
  UI_ROOT_CHILD_BTN_RESTORE = 4,
  UI_ROOT_CHILD_BTN_MIN = 5,
  UI_ROOT_CHILD_RATING = 6,
  UI_ROOT_CHILD_URL_DIALOG = 8,
  UI_ROOT_CHILD_RETURN_DIALOG = 9,
};

// The root's key registrations: actions and engine keys.
constexpr uint32_t UI_ROOT_ACTION_SCREENSHOT = 174;
constexpr uint32_t UI_ROOT_ACTION_ALT_LANGUAGE = 187;
constexpr uint32_t UI_ROOT_ACTION_QUIT = 135;
constexpr uint32_t UI_ROOT_ACTION_OPTIONS = 141;
constexpr uint32_t UI_ROOT_ACTION_CUSTOMIZE = 193;
constexpr uint32_t UI_ROOT_KEY_H = 72;
constexpr uint32_t UI_ROOT_KEY_F10 = 41;

// Global notices the root handles or sends. Records: "uintptr_t[2]" is a
// pointer to two words; chat records are CommNoticePrint (commcli.h) and the
// CharNoticeText* records (charclinotice.h).
enum : uint32_t {
  UI_ROOT_MSG_WORLD_ENTERING = 0x10000013,   // none
  UI_ROOT_MSG_WORLD_SHOWN = 0x1000006F,      // none
  UI_ROOT_MSG_WORLD_CHANGED = 0x10000050,    // uintptr_t[2] {entering, second word}
  UI_ROOT_MSG_WORLD_LEAVING = 0x1000009B,    // uintptr_t[2] (UI_MSG_RETURN_TO_LOGIN)
  UI_ROOT_MSG_RATING_START = 0x10000142,     // none (character selection shown)
  UI_ROOT_MSG_RATING_STOP = 0x10000143,      // none
  UI_ROOT_MSG_URL_DECLINED = 0x1000017C,     // const char* url
  UI_ROOT_MSG_URL_OPENED = 0x1000017D,       // const char* url
  UI_ROOT_MSG_RETURN_ASK = 0x1000017E,       // const uintptr_t* value
  UI_ROOT_MSG_RETURN_REPLY = 0x10000180,     // reply: uintptr_t
  UI_ROOT_MSG_LOADING_COMING = 0x1000010F,   // none
  UI_ROOT_MSG_QUIT_REQUEST = 0x1000016C,     // none
  UI_ROOT_MSG_OPTIONS_REQUEST = 0x1000016D,  // none
};

// The chat-input notices (party, friends and guild changes): the chat input
// line's name list is rebuilt.
constexpr uint32_t UI_ROOT_CHAT_INPUT_NOTICES[] = {0x100000C9, 0x100000CA, 0x100000D6,
                                                   0x100000D7, 0x100000D8, 0x10000112,
                                                   0x10000121, 0x10000126};

// Preferences the root reads and writes.
constexpr unsigned UI_ROOT_PREF_WARN_URL_GENERIC = 67;  // flag "WarnOnUrlLaunchGeneric"
constexpr unsigned UI_ROOT_PREF_WARN_URL_WIKI = 68;     // flag "WarnOnUrlLaunchWiki"
constexpr unsigned UI_ROOT_PREF_RATING_IMAGE = 18;      // flag: show the age-rating image

// Timers of the root, and their periods in seconds.
constexpr uint32_t UI_ROOT_TIMER_RATING = 0;
constexpr uint32_t UI_ROOT_TIMER_PLAY_TIME = 1;
constexpr float UI_ROOT_RATING_PERIOD = 3600.0f;
constexpr float UI_ROOT_PLAY_TIME_PERIOD = 300.0f;

// The play-time reminder: chat channel and texts.
constexpr uint32_t UI_ROOT_PLAY_TIME_CHANNEL = 2;
constexpr uint32_t UI_ROOT_TEXT_PLAY_TIME = 31476;
constexpr uint32_t UI_ROOT_TEXT_PLAY_TIME_LONG = 31477;

// The network graphs (created on the first Shift+F10), for tests.
struct HandleRec;
struct UiRootGraphs {
  HandleRec* traffic;  // also the sign that the graphs exist
  HandleRec* ping;     // game masters only
  HandleRec* cpu;      // statistics mode 1 only
  bool shown;
};
UiRootGraphs UiRootGetGraphs();
bool UiRootIsInterfaceHidden();
