// The chat filter: the built-in table, then the local and the server word
// lists, each a suppress list matched before its censor list.
#include "krz/chat/ctfilter.h"

#include "base/os/install/install.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/services/profile.h"
#include "krz/net/cli/gcapi.h"
#include "net/const/constfilterchat.h"

namespace {

constexpr unsigned kPathChars = 260;

struct FilterLists {
  TArray<wchar> censor{64};
  TArray<wchar> suppress{64};
};

struct FilterState {
  FilterLists local;
  FilterLists server;
  bool localLoaded = false;
  bool localChecked = false;
  uint32_t localCheck = 0;
  uint64_t localTime = 0;
  bool serverLoaded = false;
};

FilterState& S() {
  static FilterState s_state;
  return s_state;
}

void Append(TArray<wchar>* list, wchar mode, const wchar* phrase) {
  list->Add(mode);
  for (const wchar* c = phrase; *c; ++c) list->Add(*c);
  list->Add(0);
}

void Close(TArray<wchar>* list) { list->Add(0); }

// Fills both lists (emptied first, closed last) from the profile's section;
// a null profile leaves them empty.
void LoadLists(HProfile profile, FilterLists* lists) {
  lists->censor.Clear();
  lists->suppress.Clear();
  if (profile) {
    HProfKeyEnum keys = ProfileEnumKeys(profile, CHAT_FILTER_SECTION);
    if (keys) {
      while (const wchar* key = ProfileKeyEnumNext(keys)) {
        const wchar* action = ProfileGetString(profile, CHAT_FILTER_SECTION, key, u"Censor", 0);
        const wchar* match = ProfileGetString(profile, CHAT_FILTER_SECTION, key, u"", 1);
        TArray<wchar>* list = nullptr;
        if (!StrCmpI(action, u"Censor"))
          list = &lists->censor;
        else if (!StrCmpI(action, u"Suppress"))
          list = &lists->suppress;
        if (!list) continue;
        Append(list, StrCmpI(match, u"Word") ? CHAT_FILTER_ANYWHERE : CHAT_FILTER_WORD, key);
      }
      HandleClose(keys);
    }
  }
  Close(&lists->censor);
  Close(&lists->suppress);
}

// Loads a profile file into the lists; false when it does not open.
bool LoadFile(const wchar* path, FilterLists* lists) {
  HProfile profile = ProfileCreate();
  bool opened = ProfileAddFile(profile, path) != 0;
  LoadLists(opened ? profile : nullptr, lists);
  HandleClose(profile);
  return opened;
}

wchar FoldAscii(wchar c) { return c >= u'A' && c <= u'Z' ? wchar(c - u'A' + u'a') : c; }

bool IsSeparator(wchar c) {
  switch (c) {
    case 0:
    case u' ':
    case u'"':
    case u',':
    case u'-':
    case u'.':
    case u':':
    case u';':
    case u'<':
    case u'>': return true;
    default: return false;
  }
}

// The first occurrence of the phrase (A-Z folded), or null; an empty phrase
// matches at the start.
wchar* Find(wchar* text, const wchar* phrase) {
  for (wchar* start = text;; ++start) {
    unsigned n = 0;
    while (phrase[n] && start[n] && FoldAscii(start[n]) == FoldAscii(phrase[n])) ++n;
    if (!phrase[n]) return start;
    if (!*start) return nullptr;
  }
}

// Matches one list; true when a suppress list emptied the text.
bool MatchList(const TArray<wchar>& list, wchar* text, bool suppress) {
  ASSERTMSG(list.Count() != 0, "matches.Count() != 0");
  const wchar* entry = list.Data();
  const wchar* end = entry + list.Count();
  while (entry < end && *entry) {
    wchar mode = entry[0];
    const wchar* phrase = entry + 1;
    unsigned length = 0;
    while (phrase + length < end && phrase[length]) ++length;
    entry = phrase + length + 1;
    if (phrase + length >= end) break;  // an unterminated entry (never built)
    wchar* found = Find(text, phrase);
    if (!found) continue;
    if (mode == CHAT_FILTER_WORD &&
        ((found != text && !IsSeparator(found[-1])) || !IsSeparator(found[length])))
      continue;
    if (suppress) {
      text[0] = 0;
      return true;
    }
    for (unsigned i = 0; i < length; ++i) found[i] = u'-';
  }
  return false;
}

// The suppress list, then the censor list unless it suppressed.
void MatchLists(const FilterLists& lists, wchar* text) {
  if (!MatchList(lists.suppress, text, true)) MatchList(lists.censor, text, false);
}

void CheckLocalFile(FilterState& s) {
  uint32_t now = TimeGetMs();
  // At most once a second, also while no file was ever loaded: a player
  // without the file would otherwise have it looked for with every text.
  if (s.localChecked && TimeDiff(now, s.localCheck) <= CHAT_FILTER_CHECK_MS) return;
  s.localChecked = true;
  s.localCheck = now;
  wchar folder[kPathChars], path[kPathChars];
  InstallGetUserDataPath(folder, kPathChars);
  PathCombine(path, folder, CHAT_FILTER_FILE, kPathChars);
  unsigned error = 0;
  HFile file = FileOpen(path, FILE_OPEN_SHARED_READ, &error);
  if (!file) return;
  uint64_t time = FileGetTime(file);
  HandleClose(file);
  if (s.localLoaded && time <= s.localTime) return;
  s.localTime = time;
  LoadFile(path, &s.local);
  s.localLoaded = true;
}

void LoadServerLists(FilterState& s) {
  if (s.serverLoaded || GcApiGetDataFileState() != 0) return;
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(CHAT_FILTER_SERVER_FILE, path);
  if (!path[0]) return;
  if (!LoadFile(path, &s.server)) LogMsgA(1, "Failed to load message of the day file.");
  s.serverLoaded = true;
}

}  // namespace

void ChatFilterApply(wchar* text, unsigned level) {
  ASSERTMSG(text, "text");
  ConstChatFilterApply(text, level);
  FilterState& s = S();
  CheckLocalFile(s);
  if (s.localLoaded) MatchLists(s.local, text);
  if (!level) return;
  LoadServerLists(s);
  if (s.serverLoaded) MatchLists(s.server, text);
}

void ChatFilterSetLocalListsForTest(HandleRec* profile) {
  FilterState& s = S();
  LoadLists(profile, &s.local);
  s.localLoaded = true;
}

void ChatFilterResetForTest() {
  FilterState& s = S();
  s.local.censor.Free();
  s.local.suppress.Free();
  s.server.censor.Free();
  s.server.suppress.Free();
  s.localLoaded = false;
  s.localChecked = false;
  s.localCheck = 0;
  s.localTime = 0;
  s.serverLoaded = false;
}
