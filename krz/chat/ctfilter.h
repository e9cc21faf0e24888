// The chat filter: cleans a chat text in place before it is shown. It applies
// the built-in word table of the player's filter level, then the player's own
// word lists from "ChatFilter.ini" in the user data folder (re-read when the
// file changes, looked at no more than once a second), and, at a filter level
// above 0, the server's word lists (content file 10 of the local archive,
// loaded once when the authentication layer has stored it). A list entry
// either suppresses the whole text (left empty) or censors the matched phrase
// with hyphens. The lists are process-wide state of the interactive thread.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/types.h"

// The section of the filter files; each key is a phrase whose values are the
// action ("Censor", the default, or "Suppress") and the match ("Word": whole
// words; anything else: anywhere).
constexpr const wchar* CHAT_FILTER_SECTION = u"ChatFilter";
constexpr const wchar* CHAT_FILTER_FILE = u"ChatFilter.ini";
// The server's lists: content file 10 of the local archive.
constexpr uint32_t CHAT_FILTER_SERVER_FILE = 10;
// The local file is looked at again only when more than this passed (ms).
constexpr int32_t CHAT_FILTER_CHECK_MS = 999;

// Filters the zero-terminated text in place at chat filter level 0..3. A text
// that a suppress entry matched is left empty (callers recognise suppression
// by the empty text); otherwise the text keeps its length.
void ChatFilterApply(wchar* text, unsigned level);

// The lists' packed form: entries {mode unit 'w' (whole word) or 'a'
// (anywhere), the phrase, 0}, closed by one more 0.
constexpr wchar CHAT_FILTER_WORD = u'w';
constexpr wchar CHAT_FILTER_ANYWHERE = u'a';

// Tests and fuzz targets: replaces the local lists with those of a profile and
// counts them as loaded (the file check still runs when due; a missing file
// leaves them).
void ChatFilterSetLocalListsForTest(HandleRec* profile);
// Tests: forgets every list, the check time and the file time.
void ChatFilterResetForTest();
