// The chat log: the ring of printed lines, hidden channels, chat dumps, and
// the chat events (whispers and chat notices) posted by the authentication
// layer. Every payload is read within its posted size: a payload shorter than
// its record is ignored, a whisper's text stops at its terminator or at the
// payload's end, and names and texts from other players and the server enter
// chat lines only as literal parameters.
#include "krz/chat/ctchatlog.h"

#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "base/os/install/install.h"
#include "base/os/ospath.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/event/event.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/chat/ctchatedit.h"
#include "krz/chat/ctfilter.h"
#include "krz/comm/commcli.h"
#include "krz/friend/friendcli.h"
#include "krz/mission/modcli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/party/partycli.h"
#include "krz/pref/prapi.h"
#include "krz/trade/tradecli.h"

namespace {

constexpr unsigned kPathChars = 260;
// Three digits give 0 to 999, and this is also the size of the table of used numbers.
constexpr unsigned kDumpNumbers = 1000;
constexpr uint32_t kStringLineBreak = 2;
constexpr uint32_t kStringDumpWritten = 37650;
constexpr uint32_t kStringDumpFull = 37651;
constexpr uint32_t kStringWhisper = 1645;
constexpr uint32_t kString118 = 1917;
constexpr uint32_t kString47 = 1925;
constexpr uint32_t kStringKey = 1891;
constexpr uint32_t kString49 = 1890;
constexpr uint32_t kString50 = 1892;
constexpr uint32_t kString50High = 1926;
constexpr uint32_t kNoticeCodeWhisperName = 2;
constexpr uint32_t kNoticeCode118 = 118;
constexpr uint32_t kNoticeCodePortal = 123;
constexpr uint32_t kNoticeCode231 = 231;

// The line owns its text, which is freed with FREE before the line itself is deleted.
struct ChatLine {
  uint32_t channel;
  uint64_t time;
  wchar* text;
};

// A sender who whispered lately: the whisper sound plays only for a sender
// without one.
struct Whisperer {
  wchar* name;
  uint32_t time;
  TLink<Whisperer> link;
  THashLink<Whisperer> hashLink;
};

struct Whisper {
  uint32_t value;
  wchar name[CHAT_NAME_CHARS];
  wchar* text;
};

// position is the slot written next, which in a full ring is also the oldest line. Whispers that
// arrive before ready is set wait in pending, which owns them. Each Whisperer is linked in both
// the hash table, for lookup by name, and order, which runs from the longest silent sender to the
// latest.
struct ChatLog {
  uint32_t position = 0;
  bool ready = false;
  ChatLine* lines[CHAT_LOG_LINES] = {};
  HASH_DECLARE(Whisperer, hashLink) whisperers;
  LIST_DECLARE(Whisperer, link) order;
  TArray<Whisper*> pending{16};
};

ChatLog* s_log = nullptr;
// When null, Deliver plays the sound through SndPlay.
ChatSoundPlayFn s_play = nullptr;

void FreeWhisper(Whisper* whisper) {
  FREE(whisper->text);
  delete whisper;
}

// The entry must leave both containers before its memory goes. It reaches them through s_log, so
// the log must still exist.
void DestroyWhisperer(Whisperer* w) {
  s_log->whisperers.Remove(w);
  s_log->order.Unlink(w);
  FREE(w->name);
  delete w;
}

// Different names can share a hash, so each candidate is also compared by its text.
Whisperer* FindWhisperer(const wchar* name) {
  uint32_t hash = StrHash(name);
  for (Whisperer* w = s_log->whisperers.FindFirst(hash); w; w = s_log->whisperers.FindNext(w))
    if (!StrCmp(w->name, name)) return w;
  return nullptr;
}

void Print(uint32_t channel, const wchar* coded) { CommCliPrintMessage(channel, coded); }

// With the preference off every sender passes. With it on, a sender passes as a party member, or
// as a friend list entry of category FRIEND or LOCAL_3, while LOCAL_4 passes only for a current
// trade partner.
bool AcceptedFromStranger(const wchar* name) {
  if (!PrefGetFlag(CHAT_PREF_WHISPER_FRIENDS)) return true;
  uint32_t playerId = CharCliPlayerFindByName(name);
  unsigned position = 0;
  if (playerId && PartyCliFindPlayer(0, playerId, &position)) return true;
  const FriendRecord* f = FriendFindByCharacter(name);
  if (!f) return false;
  return f->category == FRIEND_CATEGORY_FRIEND || f->category == FRIEND_CATEGORY_LOCAL_3 ||
         (f->category == FRIEND_CATEGORY_LOCAL_4 && TradeCliIsPartner(name));
}

void Deliver(const Whisper& whisper) {
  if (!AcceptedFromStranger(whisper.name)) return;
  uint32_t now = TimeGetMs();
  // Senders silent for CHAT_WHISPER_FORGET_MS are dropped before the lookup, so that one of them
  // counts as new again and triggers the sound. The list is ordered by time, so the loop can stop
  // at the first entry that is recent enough.
  while (Whisperer* oldest = s_log->order.Head()) {
    if (TimeDiff(now, oldest->time) < int32_t(CHAT_WHISPER_FORGET_MS)) break;
    DestroyWhisperer(oldest);
  }
  Whisperer* w = FindWhisperer(whisper.name);
  if (!w) {
    // The name is copied because the whisper is freed after delivery while this entry lives on.
    w = new Whisperer{StrDup(whisper.name), now, {}, {}};
    s_log->whisperers.Add(w, StrHash(w->name));
    s_log->order.InsertTail(w);
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(CHAT_WHISPER_SOUND_FILE, path);
    if (s_play)
      s_play(path, CHAT_WHISPER_SOUND_FLAGS);
    else
      SndPlay(path, CHAT_WHISPER_SOUND_FLAGS);
  }
  // Every accepted whisper renews the time and moves the sender to the tail. This keeps the list
  // in time order, and a sender who keeps writing stays silent after the first sound.
  w->time = now;
  s_log->order.Unlink(w);
  s_log->order.InsertTail(w);
  ChatEditAddWhisperName(whisper.name);
  Print(CHAT_CHANNEL_WHISPER,
        TextEncodeParams(kStringWhisper, TEXT_PARAM_LITERAL_1, whisper.name,
                         TEXT_PARAM_LITERAL_1 + 1, whisper.text, 0));
}

// Copies at most chars - 1 units of a field that may lack its terminator.
void CopyField(wchar* dst, const uint8_t* src, unsigned chars) {
  // All chars units are read, even past an early terminator, so the caller must have checked that
  // the source holds the whole field.
  memcpy(dst, src, chars * sizeof(wchar));
  dst[chars - 1] = 0;
}

void OnWhisper(const uint8_t* data, uint32_t bytes) {
  // The payload is a 4-byte value, a name field of fixed size, then the text up to the end.
  constexpr uint32_t kHeader = 4 + CHAT_NAME_CHARS * sizeof(wchar);
  if (bytes < kHeader) return;
  Whisper* whisper = new Whisper{};
  memcpy(&whisper->value, data, 4);
  CopyField(whisper->name, data + 4, CHAT_NAME_CHARS);
  // An odd last byte is dropped: 5 bytes after the header give 2 units. One more unit is allocated
  // for the terminator, so a payload with no text still gives a valid empty string.
  uint32_t units = (bytes - kHeader) / sizeof(wchar);
  whisper->text = static_cast<wchar*>(ALLOC((units + 1) * sizeof(wchar)));
  memcpy(whisper->text, data + kHeader, units * sizeof(wchar));
  whisper->text[units] = 0;
  // The name is only ever suppressed: the filtered copy only decides.
  wchar filtered[CHAT_NAME_CHARS];
  StrCopy(filtered, whisper->name, CHAT_NAME_CHARS);
  unsigned level = PrefGetChatFilterLevel();
  ChatFilterApply(filtered, level);
  ChatFilterApply(whisper->text, level);
  // A whisper is dropped when the filter leaves nothing of its name or text. The text is filtered
  // in place, so what gets printed is the filtered form, while the name is printed as it came.
  if (!filtered[0] || !whisper->text[0]) {
    FreeWhisper(whisper);
    return;
  }
  if (!s_log->ready) {
    // The queue now owns the whisper. ChatLogSetReady delivers and frees it, or ChatLogDestroy
    // frees it undelivered.
    s_log->pending.Add(whisper);
    return;
  }
  Deliver(*whisper);
  FreeWhisper(whisper);
}

void OnNotice(const uint8_t* data, uint32_t bytes) {
  if (bytes < sizeof(GcNoticeMessage)) return;
  auto* notice = new GcNoticeMessage;
  memcpy(notice, data, sizeof(*notice));
  // Both texts are cut at their last unit, because the sender may have filled the fields without a
  // terminator.
  notice->text1[std::size(notice->text1) - 1] = 0;
  notice->text2[std::size(notice->text2) - 1] = 0;
  uint32_t code = notice->value1;
  uint32_t stringId = CommCliGetResultText(code);
  // A code without a result text does nothing at all, not even the special cases below.
  if (stringId) {
    // Code 118 prints two lines, this one and the general one further down, and also records the
    // name as a recent whisper partner.
    if (code == kNoticeCode118)
      Print(CHAT_CHANNEL_SYSTEM,
            TextEncodeParams(kString118, TEXT_PARAM_LITERAL_1, notice->text1, 0));
    if (code == kNoticeCodeWhisperName || code == kNoticeCode118)
      ChatEditAddWhisperName(notice->text1);
    // This code starts a login and prints no line.
    if (code == kNoticeCodePortal) {
      // A fresh game token from the portal library; no password is kept.
      GcApiLoginPortal(nullptr, nullptr, nullptr, nullptr);
    } else {
      if (code == kNoticeCode231) {
        ChatNotice146 n146 = {0, 0, 1};
        ModCliNotify(CHAT_NOTICE_146, &n146);
      }
      Print(CHAT_CHANNEL_SYSTEM,
            TextEncodeParams(stringId, TEXT_PARAM_NUMBER_1, notice->value2, TEXT_PARAM_LITERAL_1,
                             notice->text1, TEXT_PARAM_LITERAL_1 + 1, notice->text2, 0));
    }
  }
  delete notice;
}

// Returns false and leaves the value alone when fewer than 4 bytes were posted. Copying avoids any
// demand on the payload's alignment.
bool ReadU32(const uint8_t* data, uint32_t bytes, uint32_t* value) {
  if (bytes < 4) return false;
  memcpy(value, data, 4);
  return true;
}

void OnEvent47(const uint8_t* data, uint32_t bytes) {
  uint32_t code = 0;
  if (ReadU32(data, bytes, &code) && code) Print(CHAT_CHANNEL_NOTICE, TextEncode(kString47));
}

void OnKey(const uint8_t* data, uint32_t bytes) {
  if (bytes < 16) return;
  uint8_t key[16];
  memcpy(key, data, 16);
  GcFriend record{};
  // A key without a friend record prints nothing.
  if (!GcApiGetFriend(key, &record)) return;
  record.name[CHAT_NAME_CHARS - 1] = 0;
  Print(CHAT_CHANNEL_SYSTEM, TextEncodeParams(kStringKey, TEXT_PARAM_LITERAL_1, record.name, 0));
}

void OnEvent49(const uint8_t* data, uint32_t bytes) {
  uint32_t code = 0;
  if (!ReadU32(data, bytes, &code)) return;
  // Code 0 selects the fixed string, any other code its result text, and a code without one prints
  // nothing.
  uint32_t stringId = code ? CommCliGetResultText(code) : kString49;
  if (!stringId) return;
  wchar name[CHAT_NAME_CHARS] = {};
  // ReadU32 has made sure of 4 bytes, so the subtraction cannot wrap. A payload of exactly 4 bytes
  // gives an empty name.
  uint32_t units = (bytes - 4) / sizeof(wchar);
  // The last unit of the zeroed buffer is never written, which keeps the name terminated.
  if (units > CHAT_NAME_CHARS - 1) units = CHAT_NAME_CHARS - 1;
  memcpy(name, data + 4, units * sizeof(wchar));
  Print(CHAT_CHANNEL_SYSTEM, TextEncodeParams(stringId, TEXT_PARAM_LITERAL_1, name, 0));
}

void OnEvent50(const uint8_t* data, uint32_t bytes) {
  uint32_t code = 0;
  if (!ReadU32(data, bytes, &code)) return;
  Print(CHAT_CHANNEL_SYSTEM, TextEncodeParams(kString50, TEXT_PARAM_NUMBER_1, code, 0));
  // A value of 29 prints one line, 30 prints two.
  if (code >= 30) Print(CHAT_CHANNEL_SYSTEM, TextEncode(kString50High));
}

void OnPosted(const EventInfo* info, const void* data) {
  uint32_t code = 0, bytes = 0;
  const uint8_t* payload = nullptr;
  if (ModCliReadPosted(info, data, &code, &payload, &bytes)) ChatLogOnPosted(code, payload, bytes);
}

void CheckChannel(uint32_t channel) { ASSERTMSG(channel < COMM_TYPES, "commType < COMM_TYPES"); }

// ---------------------------------------------------------------- chat dumps

// The number of a dump file name "krzNNN.txt", or -1 for any other name.
int DumpNumber(const wchar* name) {
  const wchar* ext = PathFindExt(name);
  // A shorter stem would make the loop start before the name.
  if (ext - name < 3) return -1;
  int number = 0;
  for (const wchar* c = ext - 3; c < ext; ++c) {
    if (*c < u'0' || *c > u'9') return -1;
    number = number * 10 + (*c - u'0');
  }
  return number;
}

// The next free number (1..999), or 0 when none is free.
unsigned NextDumpNumber(const wchar* folder) {
  bool used[kDumpNumbers] = {};
  used[0] = true;
  unsigned highest = 0;
  wchar pattern[kPathChars];
  PathCombine(pattern, folder, u"krz???.txt", kPathChars);
  TArray<PathFindRecord> found;
  PathFindFiles(&found, pattern, PATH_FIND_FILES);
  for (const PathFindRecord& record : found) {
    int number = DumpNumber(PathFindFileName(record.path));
    if (number < 0 || unsigned(number) >= kDumpNumbers) continue;
    used[number] = true;
    if (unsigned(number) > highest) highest = unsigned(number);
  }
  if (highest + 1 < kDumpNumbers) return highest + 1;
  for (unsigned n = 1; n < kDumpNumbers; ++n)
    if (!used[n]) return n;
  return 0;
}

// Receives the text that ChatLogDump had decoded and passes it on to be written.
void OnDumpDecoded(uintptr_t, const wchar* text) { ChatLogWriteDump(text); }

}  // namespace

void ChatLogOnPosted(uint32_t code, const void* data, uint32_t bytes) {
  // The handlers below use s_log without testing it.
  if (!s_log) return;
  const auto* payload = static_cast<const uint8_t*>(data);
  switch (code) {
    case CHAT_EVENT_WHISPER: OnWhisper(payload, bytes); return;
    case CHAT_EVENT_NOTICE: OnNotice(payload, bytes); return;
    case CHAT_EVENT_47: OnEvent47(payload, bytes); return;
    case CHAT_EVENT_KEY: OnKey(payload, bytes); return;
    case CHAT_EVENT_49: OnEvent49(payload, bytes); return;
    case CHAT_EVENT_50: OnEvent50(payload, bytes); return;
    default: return;
  }
}

void ChatLogCreate() {
  // An existing log keeps its lines, and the handler is registered only once.
  if (s_log) return;
  s_log = new ChatLog;
  EventHandlerRegister(EVENT_POSTED, OnPosted, 0);
}

// The whisperers must go before the log is deleted, because DestroyWhisperer works through s_log.
// Whispers still pending are freed without being shown.
void ChatLogDestroy() {
  if (!s_log) return;
  for (Whisper* whisper : s_log->pending) FreeWhisper(whisper);
  EventHandlerUnregister(EVENT_POSTED, OnPosted);
  for (ChatLine*& line : s_log->lines) {
    if (!line) continue;
    FREE(line->text);
    delete line;
  }
  while (Whisperer* w = s_log->order.Head()) DestroyWhisperer(w);
  delete s_log;
  s_log = nullptr;
}

bool ChatLogExists() { return s_log != nullptr; }

void ChatLogSetReady() {
  ASSERTMSG(s_log, "s_log");
  // Set before the queue is delivered, so a whisper that arrives meanwhile is delivered directly.
  s_log->ready = true;
  // Delivery may not add to the array (the log is ready now), but keep the
  // array's own copy stable anyway.
  TArray<Whisper*> pending = std::move(s_log->pending);
  s_log->pending = TArray<Whisper*>(16);
  for (Whisper* whisper : pending) {
    // The log is tested on each pass in case a delivery destroyed it. The whisper is freed either
    // way, since the local array owns it by then.
    if (s_log) Deliver(*whisper);
    FreeWhisper(whisper);
  }
}

void ChatLogClearReady() {
  // Whispers queue again from here until the next ChatLogSetReady.
  if (s_log) s_log->ready = false;
}

void ChatLogAdd(const wchar* text, uint32_t channel) {
  ASSERTMSG(text, "text");
  CheckChannel(channel);
  if (!s_log || channel == CHAT_CHANNEL_UNSTORED) return;
  // The slot to be written holds the oldest line once the ring is full, and that line is freed
  // first. A reference is used so the new line lands in the ring itself.
  ChatLine*& slot = s_log->lines[s_log->position];
  if (slot) {
    FREE(slot->text);
    delete slot;
  }
  slot = new ChatLine{channel, TimeGetFileTime(), StrDup(text)};
  s_log->position = (s_log->position + 1) % CHAT_LOG_LINES;
}

// The cursor counts from the oldest slot and starts at 0. With three lines in a new ring, position
// is 3, so the empty slots from 3 on are skipped and the index wraps to slots 0, 1 and 2. The text
// stays owned by the log and is valid until its slot is overwritten. A line added between calls
// moves position and so shifts what the cursor refers to.
const wchar* ChatLogEnum(uint32_t* cursor, uint32_t* outChannel, uint64_t* outTime) {
  ASSERTMSG(cursor, "index");
  ASSERTMSG(outChannel, "type");
  if (!s_log) return nullptr;
  for (uint32_t age = *cursor; age < CHAT_LOG_LINES; ++age) {
    const ChatLine* line = s_log->lines[(s_log->position + age) % CHAT_LOG_LINES];
    if (!line) continue;
    *cursor = age + 1;
    *outChannel = line->channel;
    if (outTime) *outTime = line->time;
    return line->text;
  }
  *cursor = CHAT_LOG_LINES;
  *outChannel = CHAT_CHANNEL_NONE;
  if (outTime) *outTime = 0;
  return nullptr;
}

unsigned ChatLogGetChannelPref(uint32_t channel) {
  CheckChannel(channel);
  switch (channel) {
    case 0: return 4;
    case 1:
    // Channels 1 and 11 share one preference, so they are hidden and shown together.
    case 11: return 9;
    case 3: return 8;
    case 6: return 6;
    case 9: return 7;
    case 12: return 10;
    default: return CHAT_PREF_NONE;
  }
}

bool ChatLogIsChannelHidden(uint32_t channel) {
  unsigned pref = ChatLogGetChannelPref(channel);
  // A set flag means hidden, and a channel without a preference is never hidden.
  return pref != CHAT_PREF_NONE && PrefGetFlag(pref) != 0;
}

// Joins the visible lines from oldest to newest into one coded text and has it decoded. The file
// is written from the callback.
void ChatLogDump() {
  if (!s_log) return;
  TextBuffer buffer;
  for (uint32_t age = 0; age < CHAT_LOG_LINES; ++age) {
    const ChatLine* line = s_log->lines[(s_log->position + age) % CHAT_LOG_LINES];
    // A stored text that is not a valid coded string would not decode.
    if (!line || ChatLogIsChannelHidden(line->channel) || !TextValidateCoded(line->text)) continue;
    TextAppendCodedInto(&buffer, line->text);
    // Two breaks leave an empty line between entries.
    TextAppendInto(&buffer, kStringLineBreak);
    TextAppendInto(&buffer, kStringLineBreak);
  }
  // With nothing visible to write, no file is created.
  if (!buffer.Count()) return;
  TextDecode(buffer.Ptr(), OnDumpDecoded, 0);
}

void ChatLogWriteDump(const wchar* text) {
  ASSERTMSG(text, "text");
  wchar dataPath[kPathChars], folder[kPathChars], path[kPathChars];
  InstallGetUserDataPath(dataPath, kPathChars);
  PathCombine(folder, dataPath, u"ChatDumps", kPathChars);
  if (PathCreateDirectory(folder, PATH_CREATE_PARENTS) != PATH_CREATE_OK) return;
  unsigned number = NextDumpNumber(folder);
  // With all numbers taken, the player is told the folder and no existing dump is overwritten.
  if (!number) {
    Print(CHAT_CHANNEL_SYSTEM, TextEncodeParams(kStringDumpFull, TEXT_PARAM_LITERAL_1, folder, 0));
    return;
  }
  wchar name[16];
  StrPrintf(name, 16, u"krz%03u.txt", number);
  PathCombine(path, folder, name, kPathChars);
  // UTF-16 little-endian units, each line feed as CR LF, then one zero unit.
  std::vector<uint8_t> bytes;
  // Writes the low byte first whatever the machine's own byte order. The text "a", line feed, "b"
  // becomes five units with the CR and the final zero, so 10 bytes.
  auto unit = [&bytes](wchar c) {
    bytes.push_back(uint8_t(c & 0xFF));
    bytes.push_back(uint8_t(c >> 8));
  };
  for (const wchar* c = text; *c; ++c) {
    if (*c == u'\n') unit(u'\r');
    unit(*c);
  }
  unit(0);
  unsigned error = 0;
  HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
  if (!file) return;
  FileWrite(file, bytes.data(), unsigned(bytes.size()));
  // The success line depends on the flush, and the handle is closed before either outcome is
  // reported.
  bool flushed = FileFlush(file, &error);
  HandleClose(file);
  if (!flushed) {
    LogMsgA(1, "ChatLog: the chat dump could not be written (error %u)", error);
    return;
  }
  Print(CHAT_CHANNEL_SYSTEM, TextEncodeParams(kStringDumpWritten, TEXT_PARAM_LITERAL_1, path, 0));
}

// Passing null brings back SndPlay.
void ChatLogSetSoundForTest(ChatSoundPlayFn play) { s_play = play; }
