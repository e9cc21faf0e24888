// The chat window and the chat's shared helpers: the two colours of a channel
// and the space below a chat log line.
#include "krz/ui/game/gmchat.h"

#include <algorithm>
#include <string>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "base/services/tokentable.h"
#include "base/services/url.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctleditauto.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charclinotice.h"
#include "krz/chat/ctapi.h"
#include "krz/chat/ctchatedit.h"
#include "krz/chat/ctchatlog.h"
#include "krz/comm/commcli.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditauto.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlframeborder.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmchatbtn.h"
#include "krz/ui/game/gmchatlog.h"
#include "krz/ui/game/gmchatpage.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiframequeue.h"
#include "net/gamelib/gmchattext.h"

namespace {

// The colour of a channel that a switch below does not name: 7 in both, 4 and 8 for the message
// colour, and numbers above 14.
constexpr uint32_t kFallback = 0xFFCCCCCC;

}  // namespace

uint32_t GmChatGetChannelColor(uint32_t channel) {
  switch (channel) {
    case 0: case 1: case 9: case 11: case 14: return 0xFFE0E0E0;
    case 2: return 0xFFC0D0FF;
    case 3: case 6: return 0xFFFFFFFF;
    case 4: return 0xFFB0B0B0;
    case 5: case 8: return 0xFF50FFDF;
    case 10: return 0xFF80FF80;
    case 12: return 0xFFFFC4C0;
    case 13: return 0xFFFF9020;
    default: return kFallback;
  }
}

// The text colour next to the channel's own colour. Channels 2, 6, 10 and 13 use one colour for
// both, so a change in GmChatGetChannelColor shows in the two places.
uint32_t GmChatGetChannelMessageColor(uint32_t channel) {
  switch (channel) {
    case 0: return 0xFFFFC060;
    case 1: return 0xFF60A0FF;
    case 2: case 6: case 10: case 13: return GmChatGetChannelColor(channel);
    case 3: return 0xFFFFFF80;
    case 5: return 0xFF50FFDF;
    case 9: return 0xFF00FF60;
    case 11: case 14: return 0xFF80C0FF;
    case 12: return 0xFFFFC0C4;
    default: return kFallback;
  }
}

float GmChatGetLogInset(uint32_t language) {
  // Korean, traditional and simplified Chinese and Japanese lines need more room below.
  return language == 1 || language == 6 || language == 7 || language == 8 ? 6.0f : 2.0f;
}

// ---------------------------------------------------------------------------
// The chat window


const GmChatTab GM_CHAT_TAB_TABLE[GM_CHAT_TABS] = {
    {0, 3, u'!', 49, GM_CHAT_TAB_NOT_OBSERVING, 722, 0},
    {2, 9, u'@', 50, GM_CHAT_TAB_GUILD, 723, 0},
    {3, 11, u'#', 51, 0, 725, 724},
    {4, 12, u'$', 52, GM_CHAT_TAB_NOT_OBSERVING, 726, 0},
    {1, 0, u'%', 53, GM_CHAT_TAB_GUILD, 16194, 0},
    {5, 14, u'"', 3, 0, 727, 0},
};

// The row index doubles as the check button's child code in GmChatFiltersProc, so the row order
// sets both the place from left to right and the channel a click changes.
const GmChatFilter GM_CHAT_FILTER_TABLE[6] = {
    {3, 718, 718}, {9, 717, 717}, {11, 720, 719}, {12, 721, 721}, {0, 27504, 27504}, {6, 716, 716},
};

namespace {

// What GmChatTabToChannel returns for a tab that has no row; ComposeLine asserts against it.
constexpr uint32_t kNoChannel = COMM_TYPES;
// The tab whose line also carries a name, so it shows the name edit and has a shorter message
// limit.
constexpr uint32_t kWhisperTab = 5;
constexpr uint32_t kKeyAction = 192;
constexpr uint32_t kKeyEscape = 9, kKeyEnter = 20, kKeyTab = 22, kKeyDown = 28, kKeyUp = 31,
                   kKeyPadEnter = 105;
// Registered with Shift, because the tab keys double as the keys that type the designators;
// OnHotKey tests Shift itself for keys that arrive through an edit.
constexpr uint32_t kHotKeyFlags = FRAME_KEY_FLAG_SHIFT;
constexpr uint32_t kActionKeyFlags = FRAME_KEY_FLAG_ANY_MODIFIERS;
constexpr uint32_t kCaptureFlags = FRAME_KEY_FLAG_PRIORITY | FRAME_KEY_FLAG_ANY_MODIFIERS;
constexpr uint32_t kStyleButton = 0x10000, kStyleMessage = 0x2020000, kStyleName = 0x492E000,
                   kStyleFilterButton = CTL_BTN_STYLE_CHECK, kStyleTip = 288;
constexpr uint32_t kBorderParam = 4;
constexpr uint32_t kErrorChannel = 7;
constexpr uint32_t kUrlWiki = 20;
constexpr unsigned kUrlChars = 256;
// The flag preferences whose change rebuilds the tab strip (6, the local
// channel's, does not).
constexpr uint32_t kRebuildPrefs[] = {4, 7, 8, 9, 10};

// The state of one chat window. It is allocated on FRAME_MSG_CREATE, kept in the frame's parameter
// slot and deleted on FRAME_MSG_DESTROY. Until the first SetState the state is GM_CHAT_STATE_NONE
// and the tab is GM_CHAT_TABS, which is not a valid tab, so code that can run that early tests the
// tab first.
struct ChatWindow {
  FrameId id = 0;
  // Set by the first chat line sent, which also stores the tab preference; SetState leaves that
  // preference alone when it selects the window's first tab.
  bool sent = false;
  uint32_t state = GM_CHAT_STATE_NONE;
  uint32_t tab = GM_CHAT_TABS;
  // The class entry added last in CreateChildren, whose procedure SetState swaps between
  // GmChatActiveProc and GmChatPassiveProc.
  uint32_t classIndex = 0;
  // The flags of the last CheckLine. While they are nonzero, Enter does not send and the text is
  // drawn white.
  uint32_t checkFlags = 0;
  // Assumed true until a guild notice says otherwise; RebuildTabs reads it to disable the guild
  // tabs.
  bool inGuild = true;
};

// Gives null when the header has no slot or the slot is zero, as it is after FRAME_MSG_DESTROY, so
// the message handlers test the result.
ChatWindow* WindowOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ChatWindow*>(*hdr->param) : nullptr;
}

FrameId Child(const ChatWindow* w, int32_t code) { return FrameGetChild(w->id, code); }

// The buffer has one unit more than the text for the terminator, and is then cut at the
// terminator, so size() is the number of typed units. A missing edit reads as empty text.
std::u16string EditText(FrameId edit) {
  if (!edit) return {};
  const uint32_t length = CtlEditGetTextLength(edit);
  std::u16string text(length + 1, u'\0');
  CtlEditGetText(edit, text.data(), length + 1);
  text.resize(StrLen(text.c_str()));
  return text;
}

// Codes 9 to 13 are the tab, the line breaks and the carriage return.
bool IsBlank(wchar c) { return c == u' ' || (c >= 9 && c <= 13); }

// The six designators of GM_CHAT_TAB_TABLE and the slash of commands. A new tab row needs its
// designator here too, or ComposeLine will put a second one in front of it.
bool IsLineDesignator(wchar c) {
  return c == u'!' || c == u'"' || c == u'#' || c == u'$' || c == u'%' || c == u'/' || c == u'@';
}

// True on one map and until the preference is cleared, which SendLine does after the first line.
bool FirstUseHint() {
  return MissionCliGetMap() == MISSION_MAP_GATHER && PrefGetFlag(GM_CHAT_PREF_FIRST_USE);
}

// --- the tab strip

FrameId Tabs(const ChatWindow* w) { return Child(w, GM_CHAT_CHILD_TABS); }

// False without a strip, for a tab number out of range and for a disabled page, so it can be asked
// during creation and with GM_CHAT_TABS.
bool PageUsable(const ChatWindow* w, uint32_t tab) {
  const FrameId tabs = Tabs(w);
  return tabs && tab < GM_CHAT_TABS && CtlPageGetPageFrame(tabs, int32_t(tab)) &&
         CtlPageIsPageEnabled(tabs, int32_t(tab));
}

// Keeps a usable tab, otherwise takes the lowest usable tab number. For an observer outside a
// guild, tabs 0, 1 and 2 are disabled, so a wanted tab 2 becomes 3. Tabs 3 and 5 carry no
// disabling flag, so a complete strip has a tab to offer.
uint32_t ChooseTab(const ChatWindow* w, uint32_t tab) {
  if (PageUsable(w, tab)) return tab;
  uint32_t chosen = GM_CHAT_TABS;
  for (uint32_t t = 0; t < GM_CHAT_TABS && chosen == GM_CHAT_TABS; ++t)
    if (PageUsable(w, t)) chosen = t;
  ASSERTMSG(chosen != GM_CHAT_TABS, "chosenTab != CHAT_TABS");
  return chosen;
}

// --- the line

uint32_t MessageLimit(const ChatWindow* w, uint32_t tab) {
  // Other tabs have the full length; a whisper shares it with the name and the comma after it.
  if (tab != kWhisperTab) return GM_CHAT_MESSAGE_CHARS;
  const uint32_t name = uint32_t(EditText(Child(w, GM_CHAT_CHILD_NAME)).size());
  // A name of 10 characters leaves GM_CHAT_MESSAGE_CHARS - 11. The comparison comes first because
  // the subtraction is unsigned and would wrap for a long name.
  return name < GM_CHAT_MESSAGE_CHARS - 1 ? GM_CHAT_MESSAGE_CHARS - 1 - name : 0;
}

// Builds the line as it is sent, and hands out the typed message and the whisper name as they
// stand; a null output is skipped. On the whisper tab the name Abc and the text hi give "Abc,hi
// with the leading quote as designator. The tab must have a row in the table, otherwise the
// asserts fire.
void ComposeLine(const ChatWindow* w, uint32_t tab, std::u16string* line, std::u16string* message,
                 std::u16string* name) {
  const uint32_t channel = GmChatTabToChannel(tab);
  ASSERTMSG(channel != kNoChannel, "COMM_TYPES != commType");
  const wchar designator = GmChatChannelDesignator(channel);
  ASSERTMSG(designator, "commDesignator");
  const std::u16string text = EditText(Child(w, GM_CHAT_CHILD_MESSAGE));
  const std::u16string whisper =
      tab == kWhisperTab ? EditText(Child(w, GM_CHAT_CHILD_NAME)) : std::u16string();
  if (line) {
    // A designator typed by the user wins over the tab's: @hi typed on tab 0 stays @hi and does
    // not become !@hi. On the whisper tab the name is then left out of the line as well.
    if (!text.empty() && IsLineDesignator(text[0])) {
      *line = text;
    } else {
      line->assign(1, designator);
      if (tab == kWhisperTab) *line += whisper + u",";
      *line += text;
    }
  }
  if (message) *message = text;
  if (name) *name = whisper;
}

void SetTip(FrameId edit, uint32_t textId) {
  FrameSendMessage(edit, GM_CHAT_EDIT_MSG_TIP, reinterpret_cast<void*>(uintptr_t(textId)), nullptr);
}

// Validates the typed message for the channel of the tab, marks the characters that fail and shows
// or removes the tip. It must run after each change of the text or the tab, since Enter and the
// text colour rely on checkFlags. The tab is a parameter because SetState calls this before it
// stores the new one.
void CheckLine(ChatWindow* w, uint32_t tab) {
  if (tab >= GM_CHAT_TABS) return;
  const FrameId edit = Child(w, GM_CHAT_CHILD_MESSAGE);
  if (!edit) return;
  std::u16string message;
  ComposeLine(w, tab, nullptr, &message, nullptr);
  // The restriction applies on channels 3, 11 and 12, to a player who is not observing, on a
  // mission that does not allow all characters.
  const bool restricted = GmChatIsCheckedChannel(GmChatTabToChannel(tab)) &&
                          !MissionCliIsObserver() && !MissionCliChatAllowsAllCharacters();
  wchar copy[GM_CHAT_LINE_CHARS];
  unsigned flags = 0;
  GmChatTextValidate(copy, message.c_str(), GM_CHAT_LINE_CHARS, unsigned(GcApiGetTerritory()),
                     !restricted, &flags);
  const size_t copied = StrLen(copy);
  // One mark for each typed unit, set where the validated copy differs or has already ended: abc
  // copied as ab gives 0, 0, 1.
  std::basic_string<uint32_t> marks(message.size(), 0);
  bool marked = false;
  for (size_t i = 0; i < message.size(); ++i) {
    marks[i] = i >= copied || copy[i] != message[i] ? 1 : 0;
    marked = marked || marks[i];
  }
  if (marked)
    CtlEditSetMarks(edit, uint32_t(marks.size()), marks.data());
  else
    CtlEditSetMarks(edit, 0, nullptr);
  // The tip is touched only when the flags change, so typing on with the same failure does not set
  // it again. The control failure goes before the not-allowed one, and flags with neither remove
  // the tip.
  if (flags != w->checkFlags) {
    w->checkFlags = flags;
    SetTip(edit, flags & GM_CHAT_FAILURE_CONTROL       ? GM_CHAT_TEXT_TIP_INVALID
                 : flags & GM_CHAT_FAILURE_NOT_ALLOWED ? GM_CHAT_TEXT_TIP_NOT_ALLOWED
                                                       : GM_CHAT_TEXT_NONE);
  }
}

// Needed whenever the name changes, because a longer name leaves less room for the message. Before
// a tab is chosen the limit of tab 0 is used, which is the full length.
void UpdateMessageLimit(ChatWindow* w) {
  if (const FrameId edit = Child(w, GM_CHAT_CHILD_MESSAGE))
    CtlEditSetMaxChars(edit, MessageLimit(w, w->tab < GM_CHAT_TABS ? w->tab : 0) + 1);
  CheckLine(w, w->tab);
}

// --- state and tabs

void SetState(ChatWindow* w, uint32_t state, uint32_t tab);

// A child that does not exist is passed over, so callers need not know how far creation has come.
void ShowChild(const ChatWindow* w, int32_t code, bool shown) {
  if (const FrameId child = Child(w, code)) FrameShow(child, shown ? 1 : 0);
}

void Focus(const ChatWindow* w, int32_t code) {
  if (const FrameId child = Child(w, code)) FrameSetFocus(child);
}

// Replaces the strip by a new one, since captions and disabled pages depend on observing and on
// the guild. The old strip's selection and visibility are carried over, and at the end the window
// moves off its tab if that has just been disabled.
void RebuildTabs(ChatWindow* w) {
  // Not a page number, so on the first build PageUsable refuses it below and no page is selected
  // from here.
  int32_t page = int32_t(GM_CHAT_TABS);
  bool shown = true;
  if (const FrameId old = Tabs(w)) {
    page = CtlPageGetSelection(old);
    shown = FrameIsShown(old);
    FrameDestroy(old);
  }
  const FrameId tabs = FrameCreate(w->id, 0, GM_CHAT_CHILD_TABS, GmChatPageProc, 0, u"Tabs");
  FrameSetLayer(tabs, -1);
  FrameSetForm(w->id, u"GmChat");
  const bool observing = MissionCliIsObserver();
  for (const GmChatTab& row : GM_CHAT_TAB_TABLE) {
    // An observer caption of 0 means the normal one serves for both: tab 3 shows 724 to an
    // observer and 725 otherwise, tab 2 shows 723 to both.
    const uint32_t caption = observing && row.observerCaption ? row.observerCaption : row.caption;
    CtlPageAddPage(tabs, reinterpret_cast<uintptr_t>(TextEncode(caption)), 0, int32_t(row.tab),
                   nullptr, 0);
  }
  // A tab that is not allowed stays in the strip as a disabled page; ChooseTab and SelectTab pass
  // over it through PageUsable.
  for (const GmChatTab& row : GM_CHAT_TAB_TABLE) {
    if (((row.flags & GM_CHAT_TAB_NOT_OBSERVING) && observing) ||
        ((row.flags & GM_CHAT_TAB_GUILD) && !w->inGuild))
      CtlPageDisablePage(tabs, int32_t(row.tab));
  }
  // The selection is tested for a negative value before the cast, which would turn it into a large
  // tab number.
  if (page >= 0 && PageUsable(w, uint32_t(page))) CtlPageSelectPage(tabs, page);
  FrameShow(tabs, shown ? 1 : 0);
  // The new strip has not been told the window's state, and SetState below returns early when
  // neither state nor tab changes.
  FrameSendMessage(tabs, GM_CHAT_PAGE_MSG_SET_STATE, reinterpret_cast<void*>(uintptr_t(w->state)),
                   nullptr);
  // During creation the state is still NONE, and CreateChildren makes the first SetState itself
  // once it has read the preferences.
  if (w->state != GM_CHAT_STATE_NONE) SetState(w, w->state, ChooseTab(w, w->tab));
}

// The single place that changes w->state and w->tab. It brings the children, the form, the class,
// the hint and the limit in line with the new pair, and then stores it. An unchanged pair returns
// at once. Both fields keep their old values until the end, because the page selection and the
// preferences below compare against them.
void SetState(ChatWindow* w, uint32_t state, uint32_t tab) {
  if (state == w->state && tab == w->tab) return;
  ASSERTMSG(state <= GM_CHAT_STATE_TYPING, "No valid case for switch variable 'state'");
  ASSERTMSG(tab < GM_CHAT_TABS, "No valid case for switch variable 'tab'");
  const bool whisper = tab == kWhisperTab;
  // 1. and 2.: the children of the state.
  ShowChild(w, GM_CHAT_CHILD_FILTERS, state == GM_CHAT_STATE_FULL);
  // The strip and the message edit show in the full and the typing state; the name edit joins them
  // on the whisper tab.
  ShowChild(w, GM_CHAT_CHILD_TABS, state != GM_CHAT_STATE_IDLE);
  ShowChild(w, GM_CHAT_CHILD_MESSAGE, state != GM_CHAT_STATE_IDLE);
  ShowChild(w, GM_CHAT_CHILD_NAME, state != GM_CHAT_STATE_IDLE && whisper);
  // The log is created hidden and is shown from the first SetState on, even when idle; it is
  // interactive in the full state alone.
  ShowChild(w, GM_CHAT_CHILD_LOG, true);
  if (const FrameId log = Child(w, GM_CHAT_CHILD_LOG))
    FrameSendMessage(log, GM_CHAT_LOG_MSG_SET_INTERACTIVE,
                     reinterpret_cast<void*>(uintptr_t(state == GM_CHAT_STATE_FULL)), nullptr);
  // 3. The form and the class.
  FrameSetForm(w->id, state == GM_CHAT_STATE_IDLE ? u""
                      : whisper                    ? u"GmChat-NameAndMessage"
                                                   : u"GmChat-MessageOnly");
  // In the full state the window behaves like an ordinary frame; otherwise the passive class
  // suppresses its painting and hit tests.
  FrameSetClass(w->id, w->classIndex,
                state == GM_CHAT_STATE_FULL ? GmChatActiveProc : GmChatPassiveProc, 0);
  FrameInvalidate(w->id);
  FrameUpdateLayout(w->id);
  // 4. The button, the strip and the message edit's hint.
  if (const FrameId button = Child(w, GM_CHAT_CHILD_STATE_BUTTON))
    FrameSendMessage(button, GM_CHAT_BTN_MSG_SET_STATE, reinterpret_cast<void*>(uintptr_t(state)),
                     nullptr);
  if (const FrameId tabs = Tabs(w))
    FrameSendMessage(tabs, GM_CHAT_PAGE_MSG_SET_STATE, reinterpret_cast<void*>(uintptr_t(state)),
                     nullptr);
  const FrameId edit = Child(w, GM_CHAT_CHILD_MESSAGE);
  if (edit) {
    // The whisper hint goes before the first-use hint, and null takes away a hint left from the
    // previous tab.
    const wchar* hint = whisper          ? TextEncode(GM_CHAT_TEXT_WHISPER_HINT)
                        : FirstUseHint() ? TextEncode(GM_CHAT_TEXT_FIRST_USE_HINT)
                                         : nullptr;
    CtlEditSetDefaultText(edit, hint);
    FrameSendMessage(edit, GM_CHAT_EDIT_MSG_REDRAW, nullptr, nullptr);
    // 5. The limit and the check for the new tab.
    CtlEditSetMaxChars(edit, MessageLimit(w, tab) + 1);
  }
  // The new tab is passed on, as w->tab still holds the old one here.
  CheckLine(w, tab);
  // 6. and 7.
  if (tab != w->tab)
    if (const FrameId tabs = Tabs(w)) CtlPageSelectPage(tabs, int32_t(tab));
  // Also runs on the first call, so a state corrected at creation is written back to the
  // preferences.
  if (state != w->state) PrefSetValue(GM_CHAT_PREF_STATE, state);
  // The first tab of a window is not stored here, so a substitute picked by ChooseTab does not
  // overwrite the stored choice just because the window was made.
  if (tab != w->tab && w->tab != GM_CHAT_TABS) PrefSetValue(GM_CHAT_PREF_TAB, tab);
  // 8.
  w->state = state;
  w->tab = tab;
}

// Choosing a tab opens a closed window for typing, but leaves a full window full.
uint32_t OpenState(const ChatWindow* w) {
  return w->state == GM_CHAT_STATE_IDLE || w->state == GM_CHAT_STATE_NONE ? GM_CHAT_STATE_TYPING
                                                                          : w->state;
}

// CheckLine follows so that marks, tip and flags of the removed text do not stay behind.
void ClearMessage(ChatWindow* w) {
  if (const FrameId edit = Child(w, GM_CHAT_CHILD_MESSAGE)) CtlEditSetText(edit, u"");
  CheckLine(w, w->tab);
}

// Switches to the whisper tab, empties the message and settles the name: a given name replaces the
// edit's, otherwise the name already there stays, otherwise the last whispered one is filled in.
// The message edit gets the focus once there is a name. Nothing happens when the tab is not
// usable.
void OpenWhisper(ChatWindow* w, const wchar* name) {
  if (!PageUsable(w, kWhisperTab)) return;
  SetState(w, OpenState(w), kWhisperTab);
  ClearMessage(w);
  const FrameId nameEdit = Child(w, GM_CHAT_CHILD_NAME);
  if (!nameEdit) return;
  if (name && *name) {
    wchar copy[GM_CHAT_NAME_CHARS + 1];
    // The size includes the terminator, so GM_CHAT_NAME_CHARS characters fit.
    ChatCopyNameOnly(copy, name, GM_CHAT_NAME_CHARS + 1);
    CtlEditSetText(nameEdit, copy);
    UpdateMessageLimit(w);
  } else if (!CtlEditGetTextLength(nameEdit)) {
    if (const wchar* last = ChatEditGetLastWhisperName()) {
      CtlEditSetText(nameEdit, last);
      UpdateMessageLimit(w);
    } else {
      // With no name to offer, the user has to type one first, so the focus goes to the name and
      // not to the message.
      FrameSetFocus(nameEdit);
      return;
    }
  }
  Focus(w, GM_CHAT_CHILD_MESSAGE);
}

// The path of the hot keys. A disabled tab is ignored without closing or clearing anything, and
// the whisper tab goes through OpenWhisper for its name.
void SelectTab(ChatWindow* w, uint32_t tab) {
  if (!PageUsable(w, tab)) return;
  if (tab == kWhisperTab) {
    OpenWhisper(w, nullptr);
    return;
  }
  SetState(w, OpenState(w), tab);
  ClearMessage(w);
  Focus(w, GM_CHAT_CHILD_MESSAGE);
}

// --- commands

enum : uint32_t { CMD_CHAT_DUMP, CMD_EXAMINE, CMD_TOGGLE_EXAMINE };
// Both command enums start at 0, so a value has a meaning only together with the table it was
// found in.
enum : uint32_t { CMD_WIKI, CMD_REPORT, CMD_HELP };

// The dot is part of the word: ParseCommand removes just the slash, so the user types /.examine.
const TokenDef kGmCommands[] = {
    {u".chatDump", CMD_CHAT_DUMP},
    {u".examine", CMD_EXAMINE},
    {u".toggleexamine", CMD_TOGGLE_EXAMINE},
};
// The help command is listed in several languages and the spellings share one value, so they work
// whatever the interface language is.
const TokenDef kLocalCommands[] = {
    {u"wiki", CMD_WIKI},     {u"report", CMD_REPORT}, {u"help", CMD_HELP},   {u"도움", CMD_HELP},
    {u"도움줘", CMD_HELP},   {u"aide", CMD_HELP},     {u"hilfe", CMD_HELP},  {u"aiuto", CMD_HELP},
    {u"ayuda", CMD_HELP},    {u"幫助", CMD_HELP},     {u"帮助", CMD_HELP},   {u"ヘルプ", CMD_HELP},
    {u"pomoc", CMD_HELP},
};

// Both tables are built together on the first call and kept for the life of the program.
const CTokenTable& Table(bool gm) {
  static CTokenTable s_gm, s_local;
  static bool s_built = false;
  if (!s_built) {
    s_gm.Build(sizeof kGmCommands / sizeof kGmCommands[0], kGmCommands);
    s_local.Build(sizeof kLocalCommands / sizeof kLocalCommands[0], kLocalCommands);
    s_built = true;
  }
  return gm ? s_gm : s_local;
}

// The command of a message beginning with "/": its value and the argument.
bool ParseCommand(const CTokenTable& table, const std::u16string& message, uint32_t* value,
                  std::u16string* rest) {
  // The slash must be the first character; anything else is ordinary chat.
  if (message.empty() || message[0] != u'/') return false;
  const wchar* cursor = message.c_str() + 1;
  wchar token[GM_CHAT_LINE_CHARS];
  // The word ends at a space or a quote, and the spaces after it are skipped: /wiki  iron sword
  // gives the word wiki and the argument iron sword.
  if (!StrTokenize(&cursor, token, GM_CHAT_LINE_CHARS, u" \"")) return false;
  while (*cursor == u' ') ++cursor;
  if (!table.Find(token, value)) return false;
  *rest = cursor;
  return true;
}

// True means the command was carried out. False passes the message on, first to the local commands
// and then to the chat, so a misused command ends up as a sent line.
bool RunGmCommand(const std::u16string& message) {
  if (!MissionCliIsGameMaster()) return false;
  uint32_t value = 0;
  std::u16string rest;
  if (!ParseCommand(Table(true), message, &value, &rest)) return false;
  switch (value) {
    case CMD_CHAT_DUMP:
      ChatLogDump();
      return true;
    case CMD_EXAMINE:
      // Needs a manually chosen target and takes no argument.
      if (!AvSelectGetManualTarget() || !rest.empty()) return false;
      FrameBroadcast(GM_CHAT_NOTICE_EXAMINE, nullptr, nullptr);
      return true;
    case CMD_TOGGLE_EXAMINE:
      FrameBroadcast(GM_CHAT_NOTICE_TOGGLE_EXAMINE, nullptr, nullptr);
      return true;
    default:
      return false;
  }
}

// Follows the same rule as RunGmCommand: false lets SendLine send the message as chat.
bool RunLocalCommand(const ChatWindow* w, const std::u16string& message) {
  uint32_t value = 0;
  std::u16string rest;
  if (!ParseCommand(Table(false), message, &value, &rest)) return false;
  switch (value) {
    case CMD_WIKI: {
      char url[kUrlChars];
      // With an argument a search address is built, without one the fixed address.
      if (!rest.empty())
        UrlGetSearch(rest.c_str(), kUrlChars, url);
      else
        UrlGet(kUrlWiki, kUrlChars, url);
      UiLaunchUrlString(url);
      return true;
    }
    case CMD_REPORT: {
      // A report is about the name in the name edit, so it works on the whisper tab, without an
      // argument and with a name filled in.
      if (!rest.empty() || w->tab != kWhisperTab) return false;
      const std::u16string name = EditText(Child(w, GM_CHAT_CHILD_NAME));
      if (name.empty()) return false;
      // The record points into the local name, which must therefore live until the broadcast
      // returns.
      CharNoticeVoteStart record{name.c_str(), 0};
      FrameBroadcast(GM_CHAT_NOTICE_REPORT, &record, nullptr);
      return true;
    }
    case CMD_HELP: {
      // The receivers get a pointer to a zero and not a null parameter.
      uint32_t zero = 0;
      FrameBroadcast(GM_CHAT_NOTICE_HELP, &zero, nullptr);
      return true;
    }
    default:
      return false;
  }
}

// Takes the message through the game master commands, then the local commands, and sends what
// neither handled. The caller clears the edit and has already refused a line whose check failed.
void SendLine(ChatWindow* w) {
  if (w->tab >= GM_CHAT_TABS) return;
  std::u16string line, message;
  ComposeLine(w, w->tab, &line, &message, nullptr);
  if (message.empty()) return;
  // The first character is a designator or a slash, so the test starts after it: three spaces on
  // tab 0 make an exclamation mark and three spaces, which is not sent, and neither is a lone
  // slash.
  if (std::all_of(line.begin() + 1, line.end(), IsBlank)) return;
  // Saved before the commands are tried, so that commands can be recalled with the arrow keys too.
  ChatEditSaveLine(message.c_str());
  if (!RunGmCommand(message) && !RunLocalCommand(w, message)) {
    // A target goes along with a slash line that was not handled above, and just when one was
    // chosen by hand; other lines carry 0.
    const uint32_t target =
        message[0] == u'/' && AvSelectGetManualTarget() ? AvSelectGetTarget() : 0;
    // Stores the tab once for each window, which covers the first tab that SetState did not store.
    if (!w->sent) {
      PrefSetValue(GM_CHAT_PREF_TAB, w->tab);
      w->sent = true;
    }
    CommCliSendChat(line.c_str(), target);
  }
  // A handled command counts as first use as well. The hint is taken out of the edit directly,
  // because no SetState follows for a window that stays full.
  if (FirstUseHint()) {
    PrefSetFlag(GM_CHAT_PREF_FIRST_USE, 0);
    if (const FrameId edit = Child(w, GM_CHAT_CHILD_MESSAGE)) CtlEditSetDefaultText(edit, nullptr);
  }
}

// Appends text to the message, opening an idle window fully first. Text that does not fit is
// refused whole with a printed message, and what was typed before stays.
void InsertText(ChatWindow* w, const wchar* text) {
  if (!text) return;
  if (w->state == GM_CHAT_STATE_IDLE) SetState(w, GM_CHAT_STATE_FULL, w->tab);
  const FrameId edit = Child(w, GM_CHAT_CHILD_MESSAGE);
  if (!edit || w->tab >= GM_CHAT_TABS) return;
  const std::u16string result = EditText(edit) + text;
  // The whole result must fit the edit as it is now, so that nothing is cut.
  if (result.size() < GM_CHAT_MESSAGE_CHARS && result.size() <= MessageLimit(w, w->tab)) {
    CtlEditSetText(edit, result.c_str());
    UpdateMessageLimit(w);
  } else {
    CommCliPrintMessage(kErrorChannel, TextEncode(GM_CHAT_TEXT_TOO_LONG));
  }
}

// --- keys of the edits

bool OnHotKey(ChatWindow* w, FrameId edit, const FrameMsgKey& key) {
  // Inside an edit a tab key switches tabs only with Shift and while the edit is empty: Shift and
  // key 49 in an empty edit select tab 0, but after a typed letter the key types its character.
  const uint32_t tab = GmChatKeyToTab(key.key);
  if (tab == GM_CHAT_TABS || !(key.modifiers & FRAME_MODIFIER_SHIFT) ||
      CtlEditGetTextLength(edit))
    return false;
  SelectTab(w, tab);
  // The key press is followed by its character. The window captures that, so it does not land in
  // the edit just focused, and releases the capture on FRAME_MSG_CHAR.
  FrameCaptureNextKey(w->id, kCaptureFlags);
  return true;
}

// A window opened for typing closes again, while a full window stays open and merely loses the
// focus.
void LeaveEdit(ChatWindow* w, FrameId edit) {
  if (FrameHasFocus(edit)) FrameSetFocus(0);
  if (w->state == GM_CHAT_STATE_TYPING) SetState(w, GM_CHAT_STATE_IDLE, w->tab);
}

// Returns true for a key that is used up here; GmChatEditTipProc then keeps it from the edit
// control.
bool OnMessageKey(ChatWindow* w, FrameId edit, const FrameMsgKey& key) {
  switch (key.key) {
    case kKeyEnter:
    case kKeyPadEnter:
      // With a failed check the key is used up but nothing is sent or cleared, so the user can
      // correct the text.
      if (w->checkFlags) return true;
      SendLine(w);
      // After sending, Enter ends like Escape: text cleared, history back at its start, edit left.
      [[fallthrough]];
    case kKeyEscape:
      ClearMessage(w);
      ChatEditHistoryReset();
      LeaveEdit(w, edit);
      return true;
    case kKeyTab:
      // Used up even when the name edit is hidden, so the tab key does not reach the edit control.
      if (const FrameId name = Child(w, GM_CHAT_CHILD_NAME); name && FrameIsShown(name))
        FrameSetFocus(name);
      return true;
    case kKeyDown:
    case kKeyUp:
      // At the end of the history the result is null and the text stays as it is.
      if (const wchar* saved = key.key == kKeyUp ? ChatEditHistoryPrev() : ChatEditHistoryNext()) {
        CtlEditSetText(edit, saved);
        CheckLine(w, w->tab);
      }
      return true;
    default:
      return OnHotKey(w, edit, key);
  }
}

// The name edit's counterpart of OnMessageKey. Escape leaves without erasing the name, so it is
// still there for the next whisper.
bool OnNameKey(ChatWindow* w, FrameId edit, const FrameMsgKey& key) {
  switch (key.key) {
    case kKeyEnter:
    case kKeyPadEnter:
      // With a name, Enter moves on to the message; with an empty edit it leaves like Escape.
      if (CtlEditGetTextLength(edit)) {
        Focus(w, GM_CHAT_CHILD_MESSAGE);
        return true;
      }
      [[fallthrough]];
    case kKeyEscape:
      LeaveEdit(w, edit);
      return true;
    case kKeyTab:
      Focus(w, GM_CHAT_CHILD_MESSAGE);
      return true;
    default:
      return OnHotKey(w, edit, key);
  }
}

// --- child notifications

void StoreFragment(FrameId edit, bool message) {
  // Runs while the edit is being destroyed and keeps its text and focus outside the window, where
  // RestoreFragment finds them when the next window is made.
  const std::u16string text = EditText(edit);
  const bool focus = FrameHasFocus(edit);
  if (message)
    ChatEditSetMessageFragment(text.c_str(), focus);
  else
    ChatEditSetWhisperNameFragment(text.c_str(), focus);
}

void OnChildNotify(ChatWindow* w, const FrameNotifyRecord& n) {
  switch (n.childCode) {
    case GM_CHAT_CHILD_STATE_BUTTON:
      // The button toggles between idle and full; pressed in the typing state it closes the
      // window.
      if (n.code == CTL_BTN_NOTIFY_CLICKED)
        SetState(w, w->state == GM_CHAT_STATE_IDLE ? GM_CHAT_STATE_FULL : GM_CHAT_STATE_IDLE,
                 w->tab);
      break;
    case GM_CHAT_CHILD_MESSAGE:
    case GM_CHAT_CHILD_NAME: {
      const bool message = n.childCode == GM_CHAT_CHILD_MESSAGE;
      if (n.code == FRAME_NOTIFY_DESTROYING) {
        StoreFragment(n.childId, message);
      } else if (n.code == CTL_EDIT_NOTIFY_CHANGED) {
        // A changed message needs only the check; a changed name also moves the message's limit,
        // which ends in the same check.
        if (message)
          CheckLine(w, w->tab);
        else
          UpdateMessageLimit(w);
      } else if (n.code == GM_CHAT_EDIT_NOTIFY_COLOR && message && n.value2) {
        // White is the answer while the check fails, and also for a text starting with a slash,
        // since a command does not belong to the tab's channel.
        uint32_t color = 0xFFFFFFFF;
        if (!w->checkFlags && w->tab < GM_CHAT_TABS) {
          const std::u16string text = EditText(n.childId);
          if (text.empty() || text[0] != u'/') color = GmChatTabColor(w->tab);
        }
        *reinterpret_cast<uint32_t*>(n.value2) = color;
      } else if (n.code == GM_CHAT_EDIT_NOTIFY_KEY && n.value1) {
        const auto& key = *reinterpret_cast<const FrameMsgKey*>(n.value1);
        const bool handled = message ? OnMessageKey(w, n.childId, key) : OnNameKey(w, n.childId, key);
        // The answer goes back through the pointer in value2, where GmChatEditTipProc reads it.
        if (n.value2) *reinterpret_cast<uint32_t*>(n.value2) = handled ? 1 : 0;
      }
      break;
    }
    case GM_CHAT_CHILD_LOG:
      if (n.code == GM_CHAT_LOG_NOTIFY_NAME)
        OpenWhisper(w, reinterpret_cast<const wchar*>(n.value1));
      break;
    case GM_CHAT_CHILD_TABS:
      if (n.code == CTL_PAGE_NOTIFY_SELECTED && n.value1 < GM_CHAT_TABS) {
        const auto page = uint32_t(n.value1);
        // A page selected before the first SetState leaves the window idle, as NONE is no state to
        // stay in.
        SetState(w, w->state == GM_CHAT_STATE_NONE ? GM_CHAT_STATE_IDLE : w->state, page);
        const FrameId name = Child(w, GM_CHAT_CHILD_NAME);
        // A whisper needs a name first, so an empty name edit gets the focus before the message.
        if (page == kWhisperTab && name && !CtlEditGetTextLength(name))
          FrameSetFocus(name);
        else
          Focus(w, GM_CHAT_CHILD_MESSAGE);
      }
      break;
    default:
      break;
  }
}

// --- creation

void RestoreFragment(FrameId edit, bool message) {
  TArray<wchar> text;
  bool hadFocus = false;
  if (message)
    ChatEditGetMessageFragment(&text, &hadFocus);
  else
    ChatEditGetWhisperNameFragment(&text, &hadFocus);
  // With nothing saved, the edit and the focus are left alone.
  if (!text.Count() || !text[0]) return;
  // The edit reads up to a terminator, so one is added before the data is handed over.
  text.Add(0);
  CtlEditSetText(edit, text.Data());
  if (hadFocus) FrameSetFocus(edit);
}

// A null list clears the candidates, whatever the unit count says.
void SetNameSuggestions(FrameId nameEdit, const wchar* list, uint32_t units) {
  CtlEditAutoSetCandidates(nameEdit, list ? list : u"", list ? units : 0);
}

// The order matters: the texts are restored before the tab is chosen, because the whisper tab
// needs a name; the strip exists before ChooseTab asks it for usable pages; and the class entry is
// added before SetState swaps its procedure.
void CreateChildren(ChatWindow* w) {
  const FrameId id = w->id;
  // 1. The children 0..4; the strip comes with step 4.
  FrameCreate(id, kStyleButton, GM_CHAT_CHILD_STATE_BUTTON, GmChatBtnProc, 0, u"BtnStateSwitch");
  const FrameId message =
      FrameCreate(id, kStyleMessage, GM_CHAT_CHILD_MESSAGE, UiCtlEditProc, 0, u"EditMessage");
  // This class sits on top of the edit control, so keys and text drawing pass through it before
  // the control sees them.
  FrameAddClass(message, GmChatEditTipProc, 0);
  const FrameId name =
      FrameCreate(id, kStyleName, GM_CHAT_CHILD_NAME, UiCtlEditAutoCompleteProc, 0, u"EditName");
  FrameAddClass(name, GmChatEditTipProc, 0);
  CtlEditSetMaxChars(name, GM_CHAT_NAME_CHARS + 1);
  CtlEditSetDefaultText(name, TextEncode(GM_CHAT_TEXT_NAME_HINT));
  FrameCreate(id, 0, GM_CHAT_CHILD_FILTERS, GmChatFiltersProc, 0, u"Filters");
  const FrameId log = FrameCreate(id, FRAME_STYLE_HIDDEN, GM_CHAT_CHILD_LOG, GmChatLogFrameProc, 0, u"Log");
  FrameSetLayer(log, -1);
  FrameSetForm(id, u"GmChat");
  // 2. and 3. The half-typed texts of the last window.
  RestoreFragment(message, true);
  RestoreFragment(name, false);
  // The last whispered name fills in only where no half-typed name was restored.
  if (!CtlEditGetTextLength(name))
    if (const wchar* last = ChatEditGetLastWhisperName()) CtlEditSetText(name, last);
  // 4.
  RebuildTabs(w);
  // 5. The background below the swapped class entry.
  FrameAddClass(id, UiCtlFrameBorderProc, kBorderParam);
  // An entry without a procedure, kept for its index; SetState fills it a few lines below.
  w->classIndex = FrameAddClass(id, nullptr, 0);
  // 6. and 7. The state and tab of the preferences, through their clamps.
  uint32_t state = PrefGetValue(GM_CHAT_PREF_STATE);
  // A stored value beyond the known states would trip the assert in SetState.
  if (state > GM_CHAT_STATE_TYPING) state = GM_CHAT_STATE_IDLE;
  uint32_t tab = PrefGetValue(GM_CHAT_PREF_TAB);
  // Without a name a whisper could not be sent, so the window starts on tab 0, or on what
  // ChooseTab finds instead.
  if (tab == kWhisperTab && !CtlEditGetTextLength(name)) tab = 0;
  tab = ChooseTab(w, tab);
  // The first-use hint stands in the message edit, which is hidden while idle.
  if (state == GM_CHAT_STATE_IDLE && FirstUseHint()) state = GM_CHAT_STATE_TYPING;
  SetState(w, state, tab);
  // 8.
  UiSetFrameQueueParam(1);
  // 9.
  TArray<wchar> names;
  // The names known so far; later changes arrive with CHAT_NOTICE_NAMES.
  ChatEditGetNameList(&names);
  SetNameSuggestions(name, names.Data(), uint32_t(names.Count()));
  // 10.
  for (const GmChatTab& row : GM_CHAT_TAB_TABLE) FrameRegisterKey(id, row.hotKey, kHotKeyFlags);
  // Works with whatever modifiers are held, unlike the tab keys above, which need Shift.
  FrameRegisterKey(id, kKeyAction, kActionKeyFlags);
  // 11.
  for (uint32_t notice : {uint32_t(CHAT_NOTICE_NAMES), uint32_t(GM_CHAT_NOTICE_GUILD_JOINED),
                          uint32_t(GM_CHAT_NOTICE_GUILD_LEFT), uint32_t(GM_CHAT_NOTICE_PREF),
                          uint32_t(GM_CHAT_NOTICE_INSERT)})
    FrameRegisterMessage(id, notice);
}

// --- the tip text's place

void PlaceTip(FrameId edit) {
  // Does nothing without a tip, so the edit can call it after each layout.
  const FrameId tip = FrameGetChild(edit, GM_CHAT_CHILD_TIP);
  if (!tip) return;
  const Vec2 size = FrameCalcSize(tip, {GM_CHAT_TIP_MAX_WIDTH, FRAME_SIZE_UNLIMITED});
  Vec2 position{}, editSize{}, parentSize{};
  uint32_t flags = 0;
  FrameGetGeometry(edit, &position, &editSize, &parentSize, &flags);
  Vec2 centre{}, rootSize{};
  // The middle of the edit in screen coordinates decides on which side the tip has room.
  FrameMapPoint(&centre, edit, {editSize.x / 2, editSize.y / 2}, 0);
  FrameId root = edit;
  while (FrameGetParent(root)) root = FrameGetParent(root);
  FrameGetGeometry(root, &position, &rootSize, &parentSize, &flags);
  // Diagonally away from the edit, towards the middle of the screen.
  const float x = centre.x < rootSize.x / 2 ? editSize.x : -size.x;
  // The y axis points up. With a screen of 800 x 600, an edit of 200 x 20 centred at (100, 50) and
  // a tip of 150 x 30, the tip goes to (200, 20), right of the edit and above it; in the upper
  // half it would hang below at -30.
  const float y = centre.y > rootSize.y / 2 ? -size.y : editSize.y;
  FrameSetRect(tip, {x, y}, size);
}

}  // namespace

// Searches by the tab field because the rows are not in tab order: tab 2 is in the second row and
// gives channel 9, while tab 1 is in the fifth and gives 0.
uint32_t GmChatTabToChannel(uint32_t tab) {
  for (const GmChatTab& row : GM_CHAT_TAB_TABLE)
    if (row.tab == tab) return row.channel;
  return kNoChannel;
}

// GM_CHAT_TABS means that the key belongs to no tab.
uint32_t GmChatKeyToTab(uint32_t key) {
  for (const GmChatTab& row : GM_CHAT_TAB_TABLE)
    if (row.hotKey == key) return row.tab;
  return GM_CHAT_TABS;
}

// These are the channels of tabs 0, 3 and 4.
bool GmChatIsCheckedChannel(uint32_t channel) { return channel == 3 || channel == 11 || channel == 12; }

// Gives 0 for a channel without a tab, which ComposeLine asserts against.
wchar GmChatChannelDesignator(uint32_t channel) {
  for (const GmChatTab& row : GM_CHAT_TAB_TABLE)
    if (row.channel == channel) return row.designator;
  return 0;
}

// Indexed by tab number and not by table row. Tabs 1 to 4 repeat the message colour of their
// channel, tabs 0 and 5 the channel's own colour, so a change there has to be made here too.
uint32_t GmChatTabColor(uint32_t tab) {
  static constexpr uint32_t kColors[GM_CHAT_TABS] = {0xFFFFFFFF, 0xFFFFC060, 0xFF00FF60,
                                                     0xFF80C0FF, 0xFFFFC0C4, 0xFFE0E0E0};
  return tab < GM_CHAT_TABS ? kColors[tab] : 0xFFFFFFFF;
}

// Owns the ChatWindow and turns frame messages, child notifications and notices into calls of the
// helpers above. Messages it answers return 0; creation, destruction and unknown ones also reach
// FrameDefProc.
uintptr_t GmChatFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  ChatWindow* w = WindowOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      // The slot is filled before the children are made, because their notifications look the
      // window up through it.
      w = new ChatWindow;
      w->id = hdr->frameId;
      *hdr->param = reinterpret_cast<uintptr_t>(w);
      CreateChildren(w);
      break;
    }
    case FRAME_MSG_DESTROY:
      if (w) {
        UiSetFrameQueueParam(0);
        delete w;
        *hdr->param = 0;
      }
      break;
    case FRAME_MSG_CHAR:
      // Ends the capture that OnHotKey began, after swallowing the one character.
      FrameReleaseNextKey(hdr->frameId);
      return 0;
    case FRAME_MSG_KEY_DOWN: {
      if (!w || !param) break;
      const auto& key = *static_cast<const FrameMsgKey*>(param);
      // Opens the line with a slash ready for a command, replacing a half-typed message.
      if (key.key == kKeyAction) {
        SetState(w, OpenState(w), w->tab);
        if (const FrameId edit = Child(w, GM_CHAT_CHILD_MESSAGE)) {
          CtlEditSetText(edit, u"/");
          CheckLine(w, w->tab);
          FrameSetFocus(edit);
        }
      } else if (GmChatKeyToTab(key.key) != GM_CHAT_TABS) {
        SelectTab(w, GmChatKeyToTab(key.key));
      }
      return 0;
    }
    case FRAME_MSG_NOTIFY:
      if (w && param) OnChildNotify(w, *static_cast<const FrameNotifyRecord*>(param));
      return 0;
    case FRAME_MSG_MEASURE: {
      const auto* measure = static_cast<const FrameMsgMeasure*>(param);
      // The window takes the full size it is offered.
      if (measure && measure->result) *measure->result = {measure->width, measure->height};
      return 0;
    }
    case GM_CHAT_MSG_CLOSE:
      // Before the first tab is chosen there is nothing to close, and SetState would assert on the
      // tab.
      if (w && w->tab < GM_CHAT_TABS) SetState(w, GM_CHAT_STATE_IDLE, w->tab);
      return 0;
    case GM_CHAT_MSG_FOCUS:
      if (w) {
        const FrameId name = Child(w, GM_CHAT_CHILD_NAME);
        const FrameId message = Child(w, GM_CHAT_CHILD_MESSAGE);
        // An empty name goes before the message. While idle both edits are hidden, so the focus
        // does not move.
        if (name && FrameIsShown(name) && !CtlEditGetTextLength(name))
          FrameSetFocus(name);
        else if (message && FrameIsShown(message))
          FrameSetFocus(message);
      }
      return 0;
    case GM_CHAT_MSG_IS_CLOSED:
      if (reply) *static_cast<uint32_t*>(reply) = w && w->state == GM_CHAT_STATE_IDLE ? 1 : 0;
      return 0;
    case GM_CHAT_MSG_OPEN_FULL:
    case GM_CHAT_MSG_OPEN_TYPING:
      // Acts on a closed window only, so a full window is not reduced to typing by a second
      // request.
      if (w && w->state == GM_CHAT_STATE_IDLE)
        SetState(w, hdr->msgId == GM_CHAT_MSG_OPEN_FULL ? GM_CHAT_STATE_FULL : GM_CHAT_STATE_TYPING,
                 w->tab);
      return 0;
    case GM_CHAT_MSG_WHISPER:
      if (w) OpenWhisper(w, static_cast<const wchar*>(param));
      return 0;
    case GM_CHAT_MSG_GET_INFO:
      if (w && reply)
        *static_cast<GmChatInfo*>(reply) = {w->state, w->tab, w->checkFlags, w->inGuild ? 1u : 0u,
                                            w->sent ? 1u : 0u};
      return 0;
    case CHAT_NOTICE_NAMES:
      if (w && param)
        if (const FrameId name = Child(w, GM_CHAT_CHILD_NAME)) {
          const auto* names = static_cast<const ChatNoticeNames*>(param);
          SetNameSuggestions(name, names->list, names->units);
        }
      return 0;
    case GM_CHAT_NOTICE_GUILD_JOINED:
    case GM_CHAT_NOTICE_GUILD_LEFT:
      if (w) {
        // Set before the rebuild, which reads it to decide on the guild pages.
        w->inGuild = hdr->msgId == GM_CHAT_NOTICE_GUILD_JOINED;
        RebuildTabs(w);
      }
      return 0;
    case GM_CHAT_NOTICE_PREF:
      if (w && param) {
        const uint32_t pref = static_cast<const GmChatNoticePref*>(param)->pref;
        if (std::find(std::begin(kRebuildPrefs), std::end(kRebuildPrefs), pref) !=
            std::end(kRebuildPrefs))
          RebuildTabs(w);
      }
      return 0;
    case GM_CHAT_NOTICE_INSERT:
      if (w) InsertText(w, static_cast<const wchar*>(param));
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// The class while idle or typing: the window draws no background and answers hit tests with 0, so
// its empty area does not take the mouse.
uintptr_t GmChatPassiveProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
      return 0;
    case FRAME_MSG_HIT_TEST_CLIENT:
    case FRAME_MSG_HIT_TEST:
      if (param)
        if (uint32_t* result = static_cast<const FrameMsgHitTest*>(param)->result) *result = 0;
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

uintptr_t GmChatActiveProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

// Six check buttons, one for each row of GM_CHAT_FILTER_TABLE. A checked button means a shown
// channel, while the preference stores the hidden flag, so the value is inverted both when reading
// and when writing.
uintptr_t GmChatFiltersProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const bool observing = MissionCliIsObserver();
      for (int32_t button = 5; button >= 0; --button) {
        const GmChatFilter& row = GM_CHAT_FILTER_TABLE[button];
        const wchar* caption = TextEncode(observing ? row.observerCaption : row.caption);
        const FrameId check = FrameCreate(id, kStyleFilterButton, button, UiCtlBtnProc,
                                          reinterpret_cast<uintptr_t>(caption), nullptr);
        CtlBtnSetChecked(check, !ChatLogIsChannelHidden(row.channel));
      }
      break;
    }
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n && n->childCode >= 0 && n->childCode < 6 &&
          (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED)) {
        const unsigned pref = ChatLogGetChannelPref(GM_CHAT_FILTER_TABLE[n->childCode].channel);
        // Guards the write below: a channel without a hide preference must not set some unrelated
        // flag.
        ASSERTMSG(pref >= GM_CHAT_PREF_HIDE_FIRST && pref <= GM_CHAT_PREF_HIDE_LAST,
                  "PREF_FLAGS != prefFilterFlag");
        PrefSetFlag(pref, n->code == CTL_BTN_NOTIFY_UNCHECKED ? 1 : 0);
        return 0;
      }
      break;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* layout = static_cast<const FrameMsgRemeasured*>(param);
      if (!layout) break;
      // Six equal columns: a client width of 600 gives 100 for each, and button 2 starts at 200.
      const float width = layout->clientWidth / 6;
      for (int32_t button = 0; button < 6; ++button)
        if (const FrameId check = FrameGetChild(id, button))
          FrameSetRect(check, {width * float(button), 0}, {width, layout->clientHeight});
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// Added on top of both edits. It offers keys to the window before the edit gets them, draws the
// message in the colour the window names, and keeps the tip frame for a failed check.
uintptr_t GmChatEditTipProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN: {
      uint32_t handled = 0;
      FrameNotifyParent(id, GM_CHAT_EDIT_NOTIFY_KEY, reinterpret_cast<uintptr_t>(param),
                        reinterpret_cast<uintptr_t>(&handled));
      // Handling a key may destroy the edit, so its id is tested before the key is passed on to
      // the control.
      if (handled || !FrameIsValid(id)) return 0;
      break;
    }
    case CTL_EDIT_MSG_DRAW_TEXT: {
      // A colour left at 0 means the window gave no answer, as for the name edit, and the control
      // then draws its text itself.
      uint32_t color = 0;
      FrameNotifyParent(id, GM_CHAT_EDIT_NOTIFY_COLOR, 0, reinterpret_cast<uintptr_t>(&color));
      const auto* r = static_cast<const FrameTextRecord*>(param);
      if (!color || !r) break;
      FrameContentAddText(id, r->text, uint32_t(r->length), r->rect, r->layoutFlags,
                          FRAME_TEXT_STYLE_DEFAULT, r->textFlags, color, r->params,
                          static_cast<TArray<HGrModel>*>(r->models), FRAME_LAYER_TEXT);
      return 0;
    }
    case GM_CHAT_EDIT_MSG_REDRAW:
      FrameInvalidate(id);
      return 0;
    case GM_CHAT_EDIT_MSG_TIP: {
      // The parameter is the text id itself and not a pointer.
      const auto textId = uint32_t(reinterpret_cast<uintptr_t>(param));
      FrameId tip = FrameGetChild(id, GM_CHAT_CHILD_TIP);
      if (textId == GM_CHAT_TEXT_NONE) {
        if (tip) FrameDestroy(tip);
        return 0;
      }
      // An existing tip is reused with a new text and placed again, since its size may have
      // changed.
      if (!tip) tip = FrameCreate(id, kStyleTip, GM_CHAT_CHILD_TIP, GmChatTipTextProc, 0, nullptr);
      FrameSendMessage(tip, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<wchar*>(TextEncode(textId)),
                       nullptr);
      PlaceTip(id);
      return 0;
    }
    case FRAME_MSG_REMEASURED: {
      // The default handling goes first, and then the tip is placed against the edit's new
      // geometry.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      PlaceTip(id);
      return result;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t GmChatTipTextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlTextMlProc;
      break;
    case FRAME_MSG_CREATE:
      FrameAddClass(hdr->frameId, UiCtlTipProc, 0);
      break;
    case FRAME_MSG_MEASURE: {
      auto* measure = static_cast<FrameMsgMeasure*>(param);
      if (!measure) break;
      // The limit is applied to a copy, so the caller's record keeps its width. The copy shares
      // the result pointer, which is why the measured width can be capped through the original
      // below.
      FrameMsgMeasure capped = *measure;
      capped.width = std::min(capped.width, GM_CHAT_TIP_MAX_WIDTH);
      const uintptr_t result = FrameDefProc(hdr, &capped, reply);
      if (measure->result) measure->result->x = std::min(measure->result->x, GM_CHAT_TIP_MAX_WIDTH);
      return result;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
