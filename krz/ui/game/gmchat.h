// The chat window "Chat" (game view child 12) and the chat's shared helpers:
// the two colours of a channel and the space below a chat log line.
//
// The window holds the chat log, a tab strip that chooses the channel the
// player writes to, the channel filters, the message edit, the whisper-name
// edit and a button that switches its display state: 0 idle (the log alone,
// the mouse passes through), 1 full (filters and tabs) and 2 typing (tabs and
// the edits). What the player types is composed into the outgoing line of the
// tab's channel, checked against the characters the territory allows (the
// rejected ones are marked and Enter sends nothing), offered to the local
// commands and otherwise sent through the comm client. The state and the tab
// survive a re-creation through preference values 1 and 2, the half-typed
// texts through the chat client's fragments. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

constexpr uint32_t GM_CHAT_TABS = 6;  // CHAT_TABS; 6 is "no tab"
constexpr uint32_t GM_CHAT_STATE_IDLE = 0;
constexpr uint32_t GM_CHAT_STATE_FULL = 1;
constexpr uint32_t GM_CHAT_STATE_TYPING = 2;
constexpr uint32_t GM_CHAT_STATE_NONE = 3;  // before the first state is set

// Children of the window.
enum : int32_t {
  GM_CHAT_CHILD_STATE_BUTTON = 0,  // "BtnStateSwitch"
  GM_CHAT_CHILD_MESSAGE = 1,       // "EditMessage"
  GM_CHAT_CHILD_NAME = 2,          // "EditName"
  GM_CHAT_CHILD_FILTERS = 3,       // "Filters"
  GM_CHAT_CHILD_LOG = 4,           // "Log"
  GM_CHAT_CHILD_TABS = 5,          // "Tabs"
};
// The tip text under an edit.
constexpr int32_t GM_CHAT_CHILD_TIP = 0x1000000;

// Class messages of the window (the game view's chat keys).
enum : uint32_t {
  GM_CHAT_MSG_CLOSE = 70,        // state 0, tab kept
  GM_CHAT_MSG_FOCUS = 71,        // focus the empty name edit, else the message edit
  GM_CHAT_MSG_IS_CLOSED = 72,    // reply uint32_t: state 0
  GM_CHAT_MSG_OPEN_FULL = 73,    // from state 0 to state 1
  GM_CHAT_MSG_OPEN_TYPING = 74,  // from state 0 to state 2
  GM_CHAT_MSG_WHISPER = 75,      // const wchar* name or null
  GM_CHAT_MSG_GET_INFO = 90,     // reply GmChatInfo (tests)
};
struct GmChatInfo {
  uint32_t state;
  uint32_t tab;
  uint32_t checkFlags;
  uint32_t inGuild;
  uint32_t sent;
};

// Class messages the window sends to its edits (GmChatEditTipProc).
enum : uint32_t {
  GM_CHAT_EDIT_MSG_REDRAW = 84,  // invalidate
  GM_CHAT_EDIT_MSG_TIP = 85,     // value: text id of the tip, 100298 for none
};
// Notifications of an edit's tip class to the window.
enum : uint32_t {
  GM_CHAT_EDIT_NOTIFY_COLOR = 12,  // value2: uint32_t* reply, 0 for the edit's own colour
  GM_CHAT_EDIT_NOTIFY_KEY = 13,    // value1: const FrameMsgKey*; value2: uint32_t* handled
};

// Notices.
enum : uint32_t {
  GM_CHAT_NOTICE_INSERT = 0x10000189,         // const wchar* text to append to the message
  GM_CHAT_NOTICE_OPEN_WHISPER = 0x10000090,   // const wchar* name (to the game view)
  GM_CHAT_NOTICE_REPORT = 0x1000006D,         // CharNoticeVoteStart {name, 0}
  GM_CHAT_NOTICE_HELP = 0x10000196,           // const uint32_t* 0
  GM_CHAT_NOTICE_EXAMINE = 0x10000191,        // none
  GM_CHAT_NOTICE_TOGGLE_EXAMINE = 0x10000192, // none
  GM_CHAT_NOTICE_GUILD_JOINED = 0x100000C9,
  GM_CHAT_NOTICE_GUILD_LEFT = 0x100000CA,
};

// Preferences.
enum : unsigned {
  GM_CHAT_PREF_STATE = 1,      // value: the last state
  GM_CHAT_PREF_TAB = 2,        // value: the last tab
  GM_CHAT_PREF_FIRST_USE = 47, // flag: the first-use hint
};

// Texts.
enum : uint32_t {
  GM_CHAT_TEXT_NAME_HINT = 730,
  GM_CHAT_TEXT_WHISPER_HINT = 729,
  GM_CHAT_TEXT_FIRST_USE_HINT = 728,
  GM_CHAT_TEXT_TIP_INVALID = 715,
  GM_CHAT_TEXT_TIP_NOT_ALLOWED = 714,
  GM_CHAT_TEXT_NONE = 100298,
  GM_CHAT_TEXT_TOO_LONG = 63457,
};

// Lengths: the whisper name, the message edit, the whole outgoing line.
constexpr unsigned GM_CHAT_NAME_CHARS = 20;
constexpr unsigned GM_CHAT_MESSAGE_CHARS = 121;
constexpr unsigned GM_CHAT_LINE_CHARS = 122;
// The widest tip text.
constexpr float GM_CHAT_TIP_MAX_WIDTH = 400;

// A row of the tab table, in display order.
struct GmChatTab {
  uint32_t tab;         // the page code
  uint32_t channel;
  wchar designator;
  uint32_t hotKey;      // engine key, held with Shift
  uint32_t flags;       // GM_CHAT_TAB_*
  uint32_t caption;
  uint32_t observerCaption;  // 0: the caption
};
enum : uint32_t {
  GM_CHAT_TAB_NOT_OBSERVING = 0x1,  // disabled while the player observes
  GM_CHAT_TAB_GUILD = 0x2,          // disabled while the player is in no guild
};
extern const GmChatTab GM_CHAT_TAB_TABLE[GM_CHAT_TABS];

// A row of the filter strip: button n, its channel and captions.
struct GmChatFilter {
  uint32_t channel;
  uint32_t caption;
  uint32_t observerCaption;
};
extern const GmChatFilter GM_CHAT_FILTER_TABLE[6];

// The channel of a tab (0..5); 15 (no channel) for any other.
uint32_t GmChatTabToChannel(uint32_t tab);
// The tab of a hot key; 6 (no tab) for any other key.
uint32_t GmChatKeyToTab(uint32_t key);
// Channels whose lines are checked against the territory's characters.
bool GmChatIsCheckedChannel(uint32_t channel);
// The designator of a channel; 0 for a channel without one.
wchar GmChatChannelDesignator(uint32_t channel);
// The message edit's text colour for a tab (0..5).
uint32_t GmChatTabColor(uint32_t tab);

uintptr_t GmChatFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The swapped class of the window: passive (states 0 and 2) swallows paint
// and lets the mouse through, active (state 1) passes everything on.
uintptr_t GmChatPassiveProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmChatActiveProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The filter strip: six check buttons whose checks show or hide channels.
uintptr_t GmChatFiltersProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The class on both edits: keys and colour asked of the window, the tip text.
uintptr_t GmChatEditTipProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The tip text: a markup text in the tool-tip look, never wider than 400.
uintptr_t GmChatTipTextProc(const FrameMsgHeader* hdr, void* param, void* reply);

// ARGB colour of a channel's anchors (speaker names, composed links).
uint32_t GmChatGetChannelColor(uint32_t channel);
// ARGB colour of a channel's message text.
uint32_t GmChatGetChannelMessageColor(uint32_t channel);
// The last inset of a chat log line for a text language.
float GmChatGetLogInset(uint32_t language);
