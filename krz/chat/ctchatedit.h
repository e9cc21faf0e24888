// The chat edit state: what the chat input line remembers between uses. The
// lines the player sent (at most 50, for recalling them), the recent whisper
// partners (at most 8), the list of names offered for a whisper target
// (recent partners, connected party players, online friends and online guild
// members) and the two half-typed fragments. Process-wide state of the
// interactive thread; ChatStart and ChatLogClear bracket it with the chat log.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr unsigned CHAT_SAVED_LINES = 50;
constexpr unsigned CHAT_WHISPER_NAMES = 8;
// Recent whisper names are equal when their first 20 characters are.
constexpr unsigned CHAT_WHISPER_NAME_COMPARE = 20;
// The string a name list entry is coded with (literal parameter 7 = the name).
constexpr uint32_t CHAT_NAME_STRING = 8;

// Notice 0x1000007D: the name list changed. The list is a packed sequence of
// zero-terminated coded strings.
constexpr uint32_t CHAT_NOTICE_NAMES = 0x1000007D;
struct ChatNoticeNames {
  const wchar* list;
  uint32_t units;
};

// Creates the chat log when none exists, empties the recent names and saved
// lines, rebuilds the name list, follows the friend list's results (codes 38
// and 44) and empties both fragments.
void ChatStart();
// Destroys the chat log, empties the recent names and saved lines, rebuilds
// the name list and stops following the friend list's results.
void ChatLogClear();

// The chat-edit handler's body (event 35 while started): the friend list's
// results 38 and 44 rebuild the name list; other codes are ignored.
void ChatEditOnPosted(uint32_t code);

void ChatEditEnableNames();
void ChatEditDisableNames();
void ChatEditRefreshNames();

// The game view's hooks: whisper names are offered only while a game view
// exists. Creation enables the names and rebuilds the list at once (the party,
// friends and guild members present by then); destruction disables them, and
// the list stays as last built until the next game view.
void ChatEditOnGameViewCreated();
void ChatEditOnGameViewDestroyed();

// Saves a sent line (non-empty); re-sending the line last recalled stores
// nothing.
void ChatEditSaveLine(const wchar* text);
// Browsing: the next older line (at the oldest, that line again; null with no
// line), the next newer line (null at the end), and leaving the browse.
const wchar* ChatEditHistoryPrev();
const wchar* ChatEditHistoryNext();
void ChatEditHistoryReset();

void ChatEditAddWhisperName(const wchar* name);
const wchar* ChatEditGetLastWhisperName();
// The array receives a copy of the name list.
void ChatEditGetNameList(TArray<wchar>* packedEncodedTextSet);

void ChatEditSetMessageFragment(const wchar* text, bool hadFocus);
void ChatEditSetWhisperNameFragment(const wchar* text, bool hadFocus);
void ChatEditGetMessageFragment(TArray<wchar>* text, bool* hadFocus);
void ChatEditGetWhisperNameFragment(TArray<wchar>* text, bool* hadFocus);
