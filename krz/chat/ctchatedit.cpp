// The chat edit state: saved lines with the browse marker, recent whisper
// names, the whisper name list and the two fragments.
#include "krz/chat/ctchatedit.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/list.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/chat/ctapi.h"
#include "krz/chat/ctchatlog.h"
#include "krz/friend/friendcli.h"
#include "krz/guild/guildcli.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/modcli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/party/partycli.h"

namespace {

// A saved line; the browse marker is a line without text.
struct SavedLine {
  TLink<SavedLine> link;
  wchar* text = nullptr;
};

struct WhisperName {
  TLink<WhisperName> link;
  TArray<wchar> text{128};
};

// A fragment holds the empty text from the start, so that a chat window made
// before the first ChatStart restores nothing rather than failing.
struct Fragment {
  Fragment() { text.Add(0); }
  TArray<wchar> text{128};
  bool hadFocus = false;
};

// While the player browses, the marker sits in the same list as the saved lines, so code that
// walks the list must expect a node whose text is null. lineCount leaves the marker out. current
// is set by ChatEditSaveLine alone and decides where the next browse starts.
struct EditState {
  LIST_DECLARE(SavedLine, link) lines;
  unsigned lineCount = 0;
  SavedLine marker;
  SavedLine* current = nullptr;
  LIST_DECLARE(WhisperName, link) names;
  unsigned nameCount = 0;
  bool namesEnabled = false;
  TArray<wchar> nameList{128};
  Fragment message;
  Fragment whisperName;
};

EditState& S() {
  static EditState s_state;
  return s_state;
}

bool MarkerIn(EditState& s) { return s.marker.link.IsLinked(); }

// The terminator is stored too, so the array's count is at least 1 afterwards, even for an empty
// text.
void SetText(TArray<wchar>* array, const wchar* text) {
  array->Clear();
  for (const wchar* c = text; *c; ++c) array->Add(*c);
  array->Add(0);
}

void EmptyLines(EditState& s) {
  // The marker is a member of EditState and was not allocated on its own, so it must leave the
  // list before the loop below deletes each node it pops.
  if (MarkerIn(s)) s.lines.Unlink(&s.marker);
  while (SavedLine* line = s.lines.PopHead()) {
    FREE(line->text);
    delete line;
  }
  s.lineCount = 0;
  s.current = nullptr;
}

void EmptyNames(EditState& s) {
  while (WhisperName* name = s.names.PopHead()) delete name;
  s.nameCount = 0;
}

// The line before (or after) the marker, skipping nothing: the marker is the
// only node without text.
SavedLine* Before(EditState& s) { return s.lines.Prev(&s.marker); }
SavedLine* After(EditState& s) { return s.lines.Next(&s.marker); }

// The terminator is added before the loop ends, so entries lie back to back, each closed by its
// own zero.
void AppendName(TArray<wchar>* list, const wchar* name) {
  const wchar* coded = TextEncodeParams(CHAT_NAME_STRING, TEXT_PARAM_LITERAL_1, name, 0);
  for (const wchar* c = coded;; ++c) {
    list->Add(*c);
    if (!*c) break;
  }
}

// Collects the names in a fixed order: recent whisper names, party, friends, guild. A name found
// in two sources is entered twice. While names are disabled it returns at once and the stored list
// stays as it was.
void Rebuild() {
  EditState& s = S();
  if (!s.namesEnabled) return;
  const wchar* own = GuildCliGetPlayerName();
  if (!own) own = u"";
  TArray<wchar> list{128};
  for (WhisperName* n = s.names.Head(); n; n = s.names.Next(n))
    if (StrCmp(n->text.Data(), own)) AppendName(&list, n->text.Data());
  uint32_t localPlayer = MissionCliGetPlayerId();
  unsigned players = PartyCliGetPlayerCount(0);
  for (unsigned i = 0; i < players; ++i) {
    const PartyPlayerEntry* player = PartyCliGetPlayer(0, i);
    // The local player is left out by id here, while the other sources are compared with the
    // player's own name.
    if (!player || !(player->flags & 1) || player->playerId == localPlayer) continue;
    const wchar* name = CharCliPlayerGetName(player->playerId);
    if (!name) continue;
    wchar cut[CHAT_NAME_CHARS];
    ChatCopyNameOnly(cut, name, CHAT_NAME_CHARS);
    AppendName(&list, cut);
  }
  uint32_t cursor = 0;
  while (const FriendRecord* f = FriendGetNext(&cursor))
    if (f->status && StrCmp(f->characterName, own)) AppendName(&list, f->characterName);
  // The friend loop has moved the cursor, so the guild enumeration needs it back at zero.
  cursor = 0;
  while (const GuildMember* m = GuildCliEnumMembers(&cursor))
    if (m->onlineValue && StrCmp(m->displayName, own)) AppendName(&list, m->displayName);
  // Counts are compared first, so memcmp runs only on lists of equal, nonzero length. Two empty
  // lists count as unchanged.
  bool changed = (s.nameList.Count() || list.Count()) &&
                 (s.nameList.Count() != list.Count() ||
                  (s.nameList.Count() && memcmp(s.nameList.Data(), list.Data(), list.Bytes())));
  // The new list is stored before the notice goes out, because the notice points into s.nameList
  // and a receiver that calls ChatEditGetNameList must get the same names. The pointer holds only
  // until a later rebuild replaces the array.
  s.nameList = std::move(list);
  if (!changed) return;
  ChatNoticeNames notice = {s.nameList.Data(), s.nameList.Count()};
  ModCliNotify(CHAT_NOTICE_NAMES, &notice);
}

void OnPosted(const EventInfo* info, const void* data) {
  uint32_t code = 0, bytes = 0;
  const uint8_t* payload = nullptr;
  if (ModCliReadPosted(info, data, &code, &payload, &bytes)) ChatEditOnPosted(code);
}

// A null text is stored as the empty text, which keeps the terminator that GetFragment asserts on.
void SetFragment(Fragment* fragment, const wchar* text, bool hadFocus) {
  SetText(&fragment->text, text ? text : u"");
  fragment->hadFocus = hadFocus;
}

// The copy includes the terminator, so the caller's array can be used as a string directly.
// countText is only the assertion's message.
void GetFragment(const Fragment& fragment, TArray<wchar>* text, bool* hadFocus,
                 const char* countText) {
  ASSERTMSG(text, "text");
  ASSERTMSG(hadFocus, "hadFocus");
  ASSERTMSG(fragment.text.Count(), countText);
  text->Clear();
  for (wchar c : fragment.text) text->Add(c);
  *hadFocus = fragment.hadFocus;
}

}  // namespace

void ChatEditOnPosted(uint32_t code) {
  if (code == GC_RESULT_CODE_ADD_FRIEND || code == GC_NOTICE_CODE44) Rebuild();
}

void ChatStart() {
  EditState& s = S();
  ChatLogCreate();
  // The recent names go before Rebuild runs, otherwise the new list would still offer those of the
  // previous session.
  EmptyNames(s);
  EmptyLines(s);
  Rebuild();
  // Taking the handler out first keeps a repeated ChatStart from registering it twice.
  EventHandlerUnregister(EVENT_POSTED, OnPosted);
  EventHandlerRegister(EVENT_POSTED, OnPosted, 0);
  SetFragment(&s.message, u"", false);
  SetFragment(&s.whisperName, u"", false);
}

void ChatLogClear() {
  EditState& s = S();
  ChatLogDestroy();
  EmptyNames(s);
  EmptyLines(s);
  Rebuild();
  EventHandlerUnregister(EVENT_POSTED, OnPosted);
}

void ChatEditEnableNames() {
  S().namesEnabled = true;
  Rebuild();
}

// The recent names are kept, but ChatEditAddWhisperName ignores new ones until names are enabled
// again.
void ChatEditDisableNames() { S().namesEnabled = false; }

void ChatEditRefreshNames() { Rebuild(); }

void ChatEditOnGameViewCreated() { ChatEditEnableNames(); }
void ChatEditOnGameViewDestroyed() { ChatEditDisableNames(); }

// Stores a copy at the tail and makes it the current line. If the marker is in, it stays in place,
// and ChatEditHistoryReset has to take it out before a new browse can start from the current line.
void ChatEditSaveLine(const wchar* text) {
  ASSERTMSG(text && text[0], "length");
  EditState& s = S();
  if (MarkerIn(s)) {
    SavedLine* before = Before(s);
    // The line just before the marker is the one last recalled. Sending it unchanged makes it
    // current instead of adding a copy, so after a reset the next browse starts at its old place.
    if (before && !StrCmp(before->text, text)) {
      s.current = before;
      return;
    }
  }
  auto* line = new SavedLine;
  line->text = StrDup(text);
  s.lines.InsertTail(line);
  // The new line is already linked, so with 50 lines saved the list briefly holds 51, then the
  // oldest goes and lineCount stays at 50.
  if (s.lineCount == CHAT_SAVED_LINES) {
    SavedLine* oldest = s.lines.Head();
    // Dropping the line in front of the marker can leave the marker at the head. It carries no
    // text and must not be deleted, so the line after it is the oldest one.
    if (oldest == &s.marker) oldest = s.lines.Next(oldest);
    s.lines.Unlink(oldest);
    if (s.current == oldest) s.current = nullptr;
    FREE(oldest->text);
    delete oldest;
  } else {
    ++s.lineCount;
  }
  s.current = line;
}

namespace {

// Puts the marker in when it is out: just after the current line, or after
// the newest line. True when it was put in now.
bool PutMarker(EditState& s) {
  if (MarkerIn(s)) return false;
  // With lines A, B, C and B current, the marker goes between B and C: the older direction then
  // gives B first and the newer direction gives C.
  if (s.current)
    s.lines.InsertAfter(&s.marker, s.current);
  else
    s.lines.InsertTail(&s.marker);
  return true;
}

}  // namespace

// The marker stays just after the line last returned. With A, B, C and C current, the first call
// puts it after C and returns C, the second moves it before C and returns B, the third returns A,
// and further calls return A again without moving it.
const wchar* ChatEditHistoryPrev() {
  EditState& s = S();
  if (!s.lineCount) return nullptr;
  if (PutMarker(s)) {
    SavedLine* before = Before(s);
    return before ? before->text : nullptr;
  }
  SavedLine* before = Before(s);
  if (!before) return nullptr;
  SavedLine* older = s.lines.Prev(before);
  if (!older) return before->text;
  s.lines.Unlink(&s.marker);
  s.lines.InsertBefore(&s.marker, before);
  return older->text;
}

const wchar* ChatEditHistoryNext() {
  EditState& s = S();
  if (!s.lineCount) return nullptr;
  PutMarker(s);
  SavedLine* after = After(s);
  if (!after) return nullptr;
  s.lines.Unlink(&s.marker);
  // Stepping over the returned line keeps the marker just after it, as ChatEditHistoryPrev
  // expects.
  s.lines.InsertAfter(&s.marker, after);
  return after->text;
}

// The current line is kept, so the next browse starts there and not where this one stopped.
void ChatEditHistoryReset() {
  EditState& s = S();
  if (MarkerIn(s)) s.lines.Unlink(&s.marker);
}

void ChatEditAddWhisperName(const wchar* name) {
  EditState& s = S();
  if (!name || !s.namesEnabled) return;
  for (WhisperName* n = s.names.Head(); n; n = s.names.Next(n)) {
    // A known name only moves to the front. Its stored text stays and no rebuild runs, so the
    // offered list keeps its order until something else rebuilds it.
    if (StrCmp(n->text.Data(), name, CHAT_WHISPER_NAME_COMPARE)) continue;
    s.names.Unlink(n);
    s.names.InsertHead(n);
    return;
  }
  if (s.nameCount < CHAT_WHISPER_NAMES) {
    auto* n = new WhisperName;
    s.names.InsertHead(n);
    ++s.nameCount;
    SetText(&n->text, name);
    Rebuild();
    return;
  }
  // With all 8 entries in use, the least recently used one at the tail is overwritten and moved to
  // the front, so nameCount does not change.
  WhisperName* last = s.names.Tail();
  SetText(&last->text, name);
  Rebuild();
  s.names.Unlink(last);
  s.names.InsertHead(last);
}

// The pointer belongs to the entry, so it must not be kept past a call that adds or empties names.
const wchar* ChatEditGetLastWhisperName() {
  WhisperName* n = S().names.Head();
  return n ? n->text.Data() : nullptr;
}

void ChatEditGetNameList(TArray<wchar>* packedEncodedTextSet) {
  ASSERTMSG(packedEncodedTextSet, "packedEncodedTextSet");
  packedEncodedTextSet->Clear();
  for (wchar c : S().nameList) packedEncodedTextSet->Add(c);
}

void ChatEditSetMessageFragment(const wchar* text, bool hadFocus) {
  SetFragment(&S().message, text, hadFocus);
}

void ChatEditSetWhisperNameFragment(const wchar* text, bool hadFocus) {
  SetFragment(&S().whisperName, text, hadFocus);
}

void ChatEditGetMessageFragment(TArray<wchar>* text, bool* hadFocus) {
  GetFragment(S().message, text, hadFocus, "s_fragmentMessage.Count()");
}

void ChatEditGetWhisperNameFragment(TArray<wchar>* text, bool* hadFocus) {
  GetFragment(S().whisperName, text, hadFocus, "s_fragmentWhisperName.Count()");
}
