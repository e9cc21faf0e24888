// Server texts, hints, accumulated lists and plain notices. Every value here
// comes from the server: coded texts are checked before any window decodes
// them, the lists are capped, and the preconditions the server could break
// are logged instead of asserted.
#include "krz/char/cli/charclitext.h"

#include <algorithm>
#include <bit>

#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/char/chardata.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/download/dnapi.h"
#include "krz/friend/friendcli.h"
#include "krz/party/partycli.h"
#include "krz/pref/prapi.h"
#include "krz/pref/prdata.h"

namespace {

// The last caster and whether it was set since the last event notice. Shared
// by every context of the process and touched only on the interactive thread.
uint32_t s_casterAgent = 0;
// Goes to 1 with a new caster and back to 0 after an event is broadcast. The agent itself is not
// cleared, so later events still name the last caster, but with 0 here.
uint32_t s_casterSet = 0;

// The initializers follow the field order of CharTextServices. setValue and setFlag have the same
// signature, so swapping them would still compile.
const CharTextServices kServices = {&DownloadRequest, &PrefSetValue, &PrefSetFlag,
                                    &PrefApplyCharacterData};
const CharTextServices* s_services = &kServices;

constexpr uint32_t kStringSexMale = 10;  // + (1 - sex): 11 for sex 0

CharTextStore& Store() { return CharCliGetContext()->text; }

// Appends count values unless the list would pass the cap (then logged).
template <class T>
bool AppendCapped(TArray<T>* list, unsigned count, const T* values, const char* op) {
  // The room left is computed instead of the new size, because Count() + count could wrap around
  // for a huge count and pass the test. The min keeps the subtraction from going below 0. With
  // 65530 entries the room is 6, so 7 values are dropped as a whole, never in part.
  if (count > CHAR_ACCUM_LIMIT - std::min(list->Count(), CHAR_ACCUM_LIMIT)) {
    LogMsgA(2, "%s (count %u): List full at %u entries; dropped", op, count, list->Count());
    return false;
  }
  for (unsigned n = 0; n < count; ++n) list->Add(values[n]);
  return true;
}

// Keeps the list either empty or ending in exactly one terminator, so Data() can be read as a
// string whenever Count() is not 0.
void TextAppendTo(TArray<wchar>* text, const wchar* piece, const char* op) {
  if (!piece) return;
  unsigned length = 0;
  while (piece[length]) ++length;
  // With "ab" stored, Count() is 3 and old is 2; appending "cd" then leaves 5 entries.
  unsigned old = text->Count() ? text->Count() - 1 : 0;  // without the terminator
  // The terminator counts toward the limit: with old at 65530 there is room for 5 more characters
  // and the closing 0.
  if (length + 1 > CHAR_ACCUM_LIMIT - std::min(old, CHAR_ACCUM_LIMIT)) {
    LogMsgA(2, "%s (length %u): Text full at %u characters; dropped", op, length, old);
    return;
  }
  // Cuts off the old terminator; left in place, it would end the text before the new piece.
  text->SetCount(old);
  for (unsigned n = 0; n < length; ++n) text->Add(piece[n]);
  text->Add(0);
}

// The pending text, or null when empty; a present text the text service
// refuses is logged and taken as absent with *valid false.
const wchar* TextTake(TArray<wchar>* text, bool* valid) {
  *valid = true;
  // A count of 1 is a lone terminator, left by appending an empty piece. Absent text is still
  // valid, so the callers send their notice with a null text.
  if (text->Count() <= 1) return nullptr;
  // The result points into the pending list, so a caller must finish its broadcast before it
  // clears that list.
  if (TextValidateCoded(text->Data())) return text->Data();
  LogMsgA(2, "Invalid coded string received from server");
  *valid = false;
  return nullptr;
}

// A coded string may name any 32-bit value as a player id: one with base
// bits has no name, and the parameter becomes an empty literal.
const wchar* EncodedName(uint32_t playerId) {
  if (playerId & CHAR_CLASS_BASE_MASK) return nullptr;
  return CharCliPlayerGetEncodedName(playerId);
}

const wchar* Substitute(const wchar* text) {
  return text ? TextSubstituteParams(text, 13, 15, &EncodedName) : nullptr;
}

// Id 0 stands for no player and is never ignored. A player whose name is not known cannot be
// looked up and counts as not ignored.
bool PlayerIgnored(uint32_t playerId) {
  if (!playerId) return false;
  const wchar* name = CharCliPlayerGetName(playerId);
  return name && FriendIsIgnored(name);
}

// A text argument of a notice: null when empty.
const wchar* OrNull(const wchar* text) { return text && *text ? text : nullptr; }

// Copies the caster words as they are now, so the head has to be built before EventBroadcast
// resets the flag.
CharNoticeEvent EventHead(uint32_t kind, uint32_t third) {
  return CharNoticeEvent{kind, s_casterAgent, third, s_casterSet};
}
void EventBroadcast(void* payload) {
  FrameBroadcast(CHAR_NOTICE_EVENT, payload, nullptr);
  // Reset only after the broadcast, so that just the first event after CharCliSkillSetCaster
  // carries a 1.
  s_casterSet = 0;
}

// The words are taken by value, so the payload is this function's own copy and is gone once the
// broadcast returns.
void Broadcast(uint32_t code, CharNoticeWords words) { FrameBroadcast(code, &words, nullptr); }

// 0x10000150/0x10000151: {4, a, c, b}; no block when all three are 0.
void NotifyBlock(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
  // The last two arguments change places: a = 1, b = 2, c = 3 goes out as {4, {1, 3, 2}}.
  CharNoticeBlockData data = {4, {a, c, b}};
  bool present = a || b || c;
  CharNoticeBlock notice = {0, present ? 1u : 0u, present ? &data : nullptr};
  FrameBroadcast(code, &notice, nullptr);
}

}  // namespace

// word7C keeps its value here, and so do the caster words, which belong to the process and not to
// a context.
void CharTextStoreClear(CharCliContext* context) {
  CharTextStore& store = context->text;
  for (auto& text : store.text) text.Free();
  for (auto& list : store.accum) list.Free();
  store.quads.Free();
  store.preload.Free();
  store.scoreList.Free();
  store.word6F = 0;
  store.word7B = 0;
}

// --- coded texts

void CharCliTextAppend(const wchar* piece) { TextAppendTo(&Store().text[0], piece, "CharCliTextAppend"); }

void CharCliText2Append(const wchar* piece) {
  TextAppendTo(&Store().text[1], piece, "CharCliText2Append");
}

// Completes the text gathered by CharCliTextAppend. A refused text or an ignored player stops the
// notice, but the pending text is dropped either way, so the next message starts empty.
void CharCliTextMessagePlayer(uint32_t playerId, uint32_t value) {
  CharCliContext* context = CharCliGetContext();
  TArray<wchar>* pending = &context->text.text[0];
  bool valid;
  const wchar* text = TextTake(pending, &valid);
  if (valid && !PlayerIgnored(playerId)) {
    text = Substitute(text);
    // Id 0 means the local player here, but only for choosing the closing text; the ignore check
    // above has already let 0 pass.
    uint32_t id = playerId ? playerId : context->localPlayerId;
    // The id comes from the server and indexes the player array, so it is checked against the
    // count first. An unknown player just gets no closing text.
    if (text && id && id < context->players.Count()) {
      uint32_t sex = CharDataAppearanceDecode(6, context->players[id].data[CHAR_CLASS_WORD_LOOK]);
      // Sex 0 appends string 11 and sex 1 appends string 10.
      text = TextAppend(text, kStringSexMale + (1 - sex));
    }
    CharNoticeTextPlayer notice = {value, text};
    FrameBroadcast(CHAR_NOTICE_TEXT_PLAYER, &notice, nullptr);
  }
  // Comes after the broadcast, since the notice may still point into this list.
  pending->Clear();
}

// There is no ignore check for an agent; only a refused text holds the notice back.
void CharCliTextMessageAgent(uint32_t agent, const wchar* data, uint32_t value) {
  TArray<wchar>* pending = &Store().text[0];
  bool valid;
  const wchar* text = TextTake(pending, &valid);
  if (valid) {
    CharNoticeTextAgent notice = {value, Substitute(text), data, agent, 0};
    FrameBroadcast(CHAR_NOTICE_TEXT_AGENT, &notice, nullptr);
  }
  pending->Clear();
}

void CharCliTextMessageNamed(const wchar* sender, const wchar* data, uint32_t value) {
  TArray<wchar>* pending = &Store().text[0];
  bool valid;
  const wchar* text = TextTake(pending, &valid);
  // The sender is already a name, so it goes to the ignore list directly. A null or empty sender
  // skips the lookup and the text is shown.
  if (valid && !(sender && *sender && FriendIsIgnored(sender))) {
    CharNoticeTextNamed notice = {value, Substitute(text), sender, data};
    FrameBroadcast(CHAR_NOTICE_TEXT_NAMED, &notice, nullptr);
  }
  pending->Clear();
}

// Applies the same ignore check as CharCliTextMessagePlayer, but adds no closing text and puts the
// player id into the notice.
void CharCliTextMessageAbout(uint32_t playerId, uint32_t value) {
  TArray<wchar>* pending = &Store().text[0];
  bool valid;
  const wchar* text = TextTake(pending, &valid);
  if (valid && !PlayerIgnored(playerId)) {
    CharNoticeTextAbout notice = {value, Substitute(text), playerId};
    FrameBroadcast(CHAR_NOTICE_TEXT_ABOUT, &notice, nullptr);
  }
  pending->Clear();
}

// The second text is coded like the first: a refused one goes on as null, so
// that no window decodes it.
void CharCliText2Complete(uint32_t agent) {
  CharCliContext* context = CharCliGetContext();
  // The character turns before the notice goes out; with no controlled character there is nothing
  // to turn.
  if (context->playerControlledChar) CharCliTurnToward(context->playerControlledChar, agent);
  TArray<wchar>* pending = &context->text.text[1];
  bool valid;
  // valid is not consulted here: unlike the first text, this notice is sent even when its text was
  // refused.
  CharNoticeText2 notice = {1, agent, TextTake(pending, &valid)};
  FrameBroadcast(CHAR_NOTICE_TEXT2, &notice, nullptr);
  pending->Clear();
}

// --- hints

void CharCliHintShow(uint32_t hintId, const wchar* data, uint32_t seconds, uint32_t value,
                     uint32_t value2) {
  // Bit 0x10000000 marks the hints the client raises itself.
  if (hintId & 0x10000000) {
    LogMsgA(2, "CharCliHintShow (hint 0x%x): Hint id with the client bit", hintId);
    return;
  }
  // The duration gets an extra 500 on top of the thousandfold seconds: 3 seconds become 3500.
  CharNoticeHint notice = {hintId, data, value, seconds * 1000 + 500, value2};
  FrameBroadcast(CHAR_NOTICE_HINT_SHOW, &notice, nullptr);
}

void CharCliHintClose(uint32_t value) {
  CharNoticeId notice = {value};
  FrameBroadcast(CHAR_NOTICE_HINT_CLOSE, &notice, nullptr);
}

// --- accumulated lists

void CharCliAccumIntAdd(unsigned count, const uint32_t* values) {
  // List 0 feeds the notices B6, B7, 52 and B8 as well as the list, float and pair events.
  // Whichever of them completes takes what has been gathered and empties it, so the values must
  // arrive directly before the message that uses them.
  AppendCapped(&Store().accum[0], count, values, "CharCliAccumIntAdd");
}

void CharCliAccumIntAdd1b(unsigned count, const uint32_t* values) {
  AppendCapped(&Store().accum[1], count, values, "CharCliAccumIntAdd1b");
}

void CharCliAccumIntAddTo(bool list1, unsigned count, const uint32_t* values) {
  AppendCapped(&Store().accum[list1 ? 1 : 0], count, values, "CharCliAccumIntAddTo");
}

// Uses and empties list 0 only; whatever is in list 1 stays for a later message.
void CharCliAccumIntNotifyB6(uint32_t value) {
  TArray<uint32_t>& list = Store().accum[0];
  CharNoticeAccumB6 notice = {value, list.Count(), list.Data()};
  FrameBroadcast(CHAR_NOTICE_ACCUM_B6, &notice, nullptr);
  list.Clear();
}

void CharCliAccumIntNotifyB7(uint32_t value) {
  CharTextStore& store = Store();
  // The notice has one count for both arrays, so lists of 3 and 2 values would make a reader run
  // past the shorter one. Such a pair is logged and not sent.
  if (store.accum[0].Count() != store.accum[1].Count()) {
    LogMsgA(2, "CharCliAccumIntNotifyB7 (value %u): Lists of %u and %u values", value,
            store.accum[0].Count(), store.accum[1].Count());
  } else {
    CharNoticeAccumB7 notice = {value, store.accum[0].Count(), store.accum[0].Data(),
                                store.accum[1].Data()};
    FrameBroadcast(CHAR_NOTICE_ACCUM_B7, &notice, nullptr);
  }
  // Both lists are emptied after a mismatch too, so that leftovers do not put the next pair out of
  // step.
  store.accum[0].Clear();
  store.accum[1].Clear();
}

void CharCliAccumIntNotify52() {
  CharTextStore& store = Store();
  // List 1 comes first here, the reverse of B8. Each list has its own count, so the lengths may
  // differ.
  CharNoticeAccum52 notice = {store.accum[1].Count(), store.accum[1].Data(),
                              store.accum[0].Count(), store.accum[0].Data()};
  FrameBroadcast(CHAR_NOTICE_ACCUM_52, &notice, nullptr);
  store.accum[0].Clear();
  store.accum[1].Clear();
}

void CharCliAccumIntNotifyB8(uint32_t value) {
  CharTextStore& store = Store();
  CharNoticeAccumB8 notice = {value, store.accum[0].Count(), store.accum[0].Data(),
                              store.accum[1].Count(), store.accum[1].Data()};
  FrameBroadcast(CHAR_NOTICE_ACCUM_B8, &notice, nullptr);
  store.accum[0].Clear();
  store.accum[1].Clear();
}

void CharCliQuadsAdd(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  CharQuad quad = {a, b, c, d};
  AppendCapped(&Store().quads, 1, &quad, "CharCliQuadsAdd");
}

// An empty list is announced too, with a count of 0.
void CharCliQuadsNotify(uint32_t value, const wchar* data) {
  TArray<CharQuad>& quads = Store().quads;
  CharNoticeQuads notice = {data, quads.Count(), quads.Data(), value};
  FrameBroadcast(CHAR_NOTICE_QUADS, &notice, nullptr);
  quads.Free();
}

// --- event notices

uint32_t CharCliGetCasterAgent() { return s_casterAgent; }
uint32_t CharCliGetCasterSet() { return s_casterSet; }

// Sends nothing itself: it stores the caster for the next event notice, after turning the
// controlled character toward the agent.
void CharCliSkillSetCaster(uint32_t agent) {
  CharCliContext* context = CharCliGetContext();
  if (context->playerControlledChar) CharCliTurnToward(context->playerControlledChar, agent);
  s_casterAgent = agent;
  s_casterSet = 1;
}

// The value travels in the head itself; the forms with a value array, a float or a list leave that
// word 0.
void CharCliSkillNotify(uint32_t kind, uint32_t value) {
  CharNoticeEvent notice = EventHead(kind, value);
  EventBroadcast(&notice);
}

void CharCliSkillNotifyList(uint32_t kind, const wchar* data) {
  TArray<uint32_t>& list = Store().accum[0];
  // Without this check Count() - 1 would wrap to 4294967295 and list[0] would not exist. Returning
  // before the broadcast also leaves the caster flag set for the next event.
  if (list.Empty()) {
    LogMsgA(2, "CharCliSkillNotifyList (kind %u): List 0 is empty", kind);
    return;
  }
  // The first entry is a word of its own and the rest is the list: {7, 8, 9} goes out as a count
  // of 2, a pointer to {8, 9} and a final 7.
  CharNoticeEventList notice = {EventHead(kind, 0), 1.0f, list.Count() - 1, list.Data() + 1, data,
                                list[0]};
  EventBroadcast(&notice);
  list.Clear();
}

void CharCliSkillNotify2(uint32_t kind, uint32_t value, unsigned count, const uint32_t* words) {
  CharNoticeEventWords notice = {EventHead(kind, value), count, words};
  EventBroadcast(&notice);
}

void CharCliSkillNotify3(uint32_t kind, uint32_t value, uint32_t value2) {
  CharNoticeEventValues notice = {EventHead(kind, 0), {value, value2, 0}};
  EventBroadcast(&notice);
}

void CharCliSkillNotify4(uint32_t kind, uint32_t value) {
  CharNoticeEventValues notice = {EventHead(kind, 0), {value, 0, 0}};
  EventBroadcast(&notice);
}

void CharCliSkillNotifyFloat(uint32_t kind, float value) {
  TArray<uint32_t>& list = Store().accum[0];
  // Unlike CharCliSkillNotifyList, this sends the whole list, first entry included, and an empty
  // list is allowed.
  CharNoticeEventFloat notice = {EventHead(kind, 0), value, list.Count(), list.Data()};
  EventBroadcast(&notice);
  list.Clear();
}

void CharCliSkillNotifyPairs(uint32_t kind) {
  TArray<uint32_t>& list = Store().accum[0];
  // Only kind 10 produces a notice; for other kinds the gathered list is simply dropped below.
  if (kind == 10) {
    TArray<CharEventPair> pairs(64);
    pairs.SetCount(list.Count());
    // Splits each word into its low 31 bits and its top bit: 0x80000005 becomes {5, 1}.
    for (unsigned n = 0; n < list.Count(); ++n) pairs[n] = {list[n] & 0x7FFFFFFF, list[n] >> 31};
    CharNoticeEventPairs notice = {EventHead(10, 0), pairs.Count(), pairs.Data()};
    EventBroadcast(&notice);
    pairs.Free();
  }
  list.Clear();
}

void CharCliSkillNotifyTyped(uint32_t kind, uint32_t value1, uint32_t value2, uint32_t value3) {
  // Other kinds are ignored without a log line, and the caster flag stays as it was.
  if (kind != 12 && kind != 13) return;
  // Kind 13 does not use value3 and sends 0 in its place.
  CharNoticeEventValues notice = {EventHead(kind, 0), {value1, value2, kind == 12 ? value3 : 0}};
  EventBroadcast(&notice);
}

// --- other messages

void CharCliNotifyText28(const wchar* text) {
  // The text pointer is the payload itself, not a field of a notice struct. The cast is needed
  // because the broadcast takes a non-const pointer; it does not permit a listener to write to the
  // text.
  FrameBroadcast(CHAR_NOTICE_TEXT_28, const_cast<wchar*>(text), nullptr);
}

void CharCliPartyUpdate(uint32_t playerId, uint32_t value) { PartyCliSetCalledTarget(playerId, value); }

void CharCliNotifyText29(const wchar* text1, const wchar* text2, uint32_t value1, uint32_t value2) {
  // Empty texts go out as null, so a listener has a single form of absence to test for.
  CharNoticeText29 notice = {OrNull(text1), OrNull(text2), value1, -1.0f, value2};
  FrameBroadcast(CHAR_NOTICE_TEXT_29, &notice, nullptr);
}

void CharCliNotify70(float x, float y) {
  CharNoticePoint notice = {x, y};
  FrameBroadcast(CHAR_NOTICE_70, &notice, nullptr);
}

void CharCliNotify72(float x, float y, uint32_t value) {
  CharNoticePointValue notice = {x, y, value};
  FrameBroadcast(CHAR_NOTICE_72, &notice, nullptr);
}

void CharCliNotify73(float x, float y, const CharMapPosition& point) {
  CharNoticePointRecord notice = {x, y, point};
  FrameBroadcast(CHAR_NOTICE_73, &notice, nullptr);
}

void CharCliNotify150(uint32_t a, uint32_t b, uint32_t c) { NotifyBlock(CHAR_NOTICE_150, a, b, c); }
void CharCliNotify151(uint32_t a, uint32_t b, uint32_t c) { NotifyBlock(CHAR_NOTICE_151, a, b, c); }

void CharCliNotify34(uint32_t a, uint32_t b) {
  // The arguments change places, and a is converted before the division so that the fraction
  // survives: a = 7 gives 1.4, not 1.
  CharNoticeValueFloat notice = {b, float(a) / 5};
  FrameBroadcast(CHAR_NOTICE_34, &notice, nullptr);
}

void CharCliSetWord35(uint32_t value) {
  // Stored before the broadcast, so a listener calling CharCliGetWord35 already reads the new
  // value.
  Store().word6F = value;
  CharNoticeId notice = {value};
  FrameBroadcast(CHAR_NOTICE_WORD_35, &notice, nullptr);
}
uint32_t CharCliGetWord35() { return Store().word6F; }

void CharCliSetTextServicesForTest(const CharTextServices* services) {
  s_services = services ? services : &kServices;
}

void CharCliUnlockAdd(uint32_t fileId) {
  TArray<uint32_t>& list = Store().preload;
  // Finds the first entry not below fileId, which relies on the list being sorted. Adding 5 to {3,
  // 9} finds the 9, and inserting at index 1 gives {3, 5, 9}.
  uint32_t* at = std::lower_bound(list.begin(), list.end(), fileId);
  // A known file is not requested again. This test comes before the limit, so a repeat causes no
  // log line even when the list is full.
  if (at != list.end() && *at == fileId) return;
  if (list.Count() >= CHAR_ACCUM_LIMIT) {
    LogMsgA(2, "CharCliUnlockAdd (file %u): List full at %u entries; dropped", fileId, list.Count());
    return;
  }
  list.InsertAt(unsigned(at - list.begin()), fileId);
  // Reached only by a file that was newly stored, so a dropped one is not downloaded.
  s_services->download(1, &fileId, 20);
}

void CharCliNotifyB5(uint32_t value, unsigned count, const uint32_t* records) {
  CharNoticeB5 notice = {value, count, records};
  FrameBroadcast(CHAR_NOTICE_B5, &notice, nullptr);
}

void CharCliSetWord7B(uint32_t value) { Store().word7B = value; }
uint32_t CharCliGetWord7B() { return Store().word7B; }
void CharCliSetWord7C(uint32_t value) { Store().word7C = value; }

void CharCliNotifyA1(const CharNoticeA1& record) {
  // The broadcast needs a non-const payload; the copy keeps listeners away from the caller's
  // record.
  CharNoticeA1 notice = record;
  FrameBroadcast(CHAR_NOTICE_A1, &notice, nullptr);
}

void CharCliNotifySkillOwned(uint32_t value, uint32_t skill) {
  const CBitArray& owned = CharCliGetContext()->skills.owned;
  uint32_t has = owned.TestBit(skill) ? 1 : 0;
  // The skill goes first in the notice although it is the second argument, followed by the value
  // and 1 or 0 for whether the skill is owned at this moment.
  Broadcast(CHAR_NOTICE_SKILL_OWNED, {{skill, value, has}});
}

void CharCliNotifyEvent40(uint32_t kind, uint32_t value, uint32_t flags) {
  switch (kind) {
    // The second flag keeps its bit position: flags 3 goes out as 1 and 2, so a listener should
    // test it for nonzero, not for 1.
    case 0: Broadcast(CHAR_NOTICE_EVENT_40, {{value, flags & 1, flags & 2}}); break;
    case 1: Broadcast(CHAR_NOTICE_EVENT_41, {{value, 0, 0}}); break;
    case 2: Broadcast(CHAR_NOTICE_EVENT_42, {{value, flags, 0}}); break;
    // Relies on the three notice codes being consecutive: kind 3 gives EVENT_43, kind 4 the next
    // code and kind 5 the one after.
    case 3: case 4: case 5: FrameBroadcast(CHAR_NOTICE_EVENT_43 + kind - 3, nullptr, nullptr); break;
    default: break;
  }
}

void CharCliNotify9C(uint32_t value1, uint32_t value2, unsigned count, const int32_t (*knots)[2]) {
  CharNotice9C notice = {value1, value2, count, knots};
  FrameBroadcast(CHAR_NOTICE_9C, &notice, nullptr);
}

void CharCliNotify9D(const int32_t halves[2], uint32_t value) {
  CharNotice9D notice = {{halves[0], halves[1]}, value};
  FrameBroadcast(CHAR_NOTICE_9D, &notice, nullptr);
}

void CharCliNotify153(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  CharNoticeBlockData data = {4, {c, e, d}};
  // Only c and e decide whether a block is sent; d travels along but does not call for one by
  // itself.
  bool present = c || e;
  // Only the low two bits of b and a are passed on, b first: a = 6 goes out as 2.
  CharNoticeBlock153 notice = {{0, present ? 1u : 0u, present ? &data : nullptr}, b & 3, a & 3};
  FrameBroadcast(CHAR_NOTICE_153, &notice, nullptr);
}

void CharCliNotify0C(uint32_t value, const wchar* text, const wchar* text2, uint32_t value2) {
  CharNotice0C notice = {value, text, text2, 0, value2};
  FrameBroadcast(CHAR_NOTICE_0C, &notice, nullptr);
}

void CharCliNotify17(uint32_t value, const wchar* data) {
  CharNoticeText17 notice = {value, data};
  FrameBroadcast(CHAR_NOTICE_17, &notice, nullptr);
}

// An empty block is no block: the preferences take a null address with 0.
void CharCliPrefsReceive(unsigned bytes, const uint8_t* data) {
  s_services->applyCharacterData(bytes, bytes ? data : nullptr);
}

void CharCliNotify158(uint32_t value1, const wchar* text1, uint32_t value2, const wchar* text2,
                      uint32_t value3) {
  CharNotice158 notice = {value1, text1, value2, text2, value3};
  FrameBroadcast(CHAR_NOTICE_158, &notice, nullptr);
}

void CharCliNotifyB4(uint32_t value, uint32_t value2) { Broadcast(CHAR_NOTICE_B4, {{value, value2, 0}}); }

void CharCliNotifyB9(uint32_t value) {
  CharNoticeId notice = {value};
  FrameBroadcast(CHAR_NOTICE_B9, &notice, nullptr);
}

void CharCliNotifyBA(uint32_t value, uint32_t value2) { Broadcast(CHAR_NOTICE_BA, {{15, value, value2}}); }

void CharCliNotify53() { FrameBroadcast(CHAR_NOTICE_53, nullptr, nullptr); }

// The hot-key bar notice carries the whole-bar form ({agent, 8, 0, 0}), so a
// window reading the bar's payload never reads past it.
void CharCliSetPrefs(uint32_t agent, uint32_t value) {
  // The preferences are written before either notice goes out, so a listener that reads them back
  // finds the new values.
  s_services->setValue(34, value);
  s_services->setValue(35, 20);
  for (unsigned flag = 73; flag <= 77; ++flag) s_services->setFlag(flag, 1);
  // The payload pointer is the number itself, not an address: listeners must cast it back and
  // never dereference it. A value of 0 arrives as a null pointer.
  FrameBroadcast(CHAR_NOTICE_PREFS_SET, reinterpret_cast<void*>(uintptr_t(value)), nullptr);
  CharNoticeHotKey notice = {agent, CHAR_SKILL_HOTKEYS, 0, 0};
  FrameBroadcast(CHAR_NOTICE_HOTKEY, &notice, nullptr);
}

void CharCliNotifyBB(uint32_t value, uint32_t value2) { Broadcast(CHAR_NOTICE_BB, {{value, value2, 0}}); }
