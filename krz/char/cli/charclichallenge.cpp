// Challenges, the tracked challenge, the completed set, the mission log and
// the text list.
#include "krz/char/cli/charclichallenge.h"

#include <cmath>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclisend.h"

namespace {

// Infinity in both coordinates stands for a challenge without a marker; choosing the active
// challenge tests for it.
constexpr CharMapPosition kNoMarker = {INFINITY, INFINITY, 0, 0};

CharChallengeStore& Store() { return CharCliGetContext()->challenges; }

// Notices and queries pass texts through here, so readers get an empty string where the stored
// pointer is null.
const wchar* Text(const wchar* text) { return text ? text : u""; }

// The slot takes ownership of the new text. Callers make the copy as an argument, so it is
// complete before the old text is freed.
void Replace(wchar** slot, wchar* text) {
  FREE(*slot);
  *slot = text;
}

wchar* Keep(const wchar* coded, const char* op, uint32_t id) {
  return CharCliKeepCoded(coded, op, "challenge", id);
}

// Frees the five texts but not the slot in the array; the caller must remove the slot or free the
// array, or the pointers dangle.
void ChallengeFree(CharChallenge* record) {
  FREE(record->name);
  FREE(record->description);
  FREE(record->third);
  FREE(record->objective1);
  FREE(record->objective2);
}

// On a miss the index is where the id belongs in the sorted array, which lets an insertion reuse
// the search.
CharChallenge* Find(CharChallengeStore& store, uint32_t id, unsigned* index = nullptr) {
  unsigned position;
  CharChallenge key = {};
  key.id = id;
  CharChallenge* record = store.challengeSortArray.Find(key, &position);
  if (index) *index = position;
  return record;
}

// The record a server message names; null (logged) when there is none.
CharChallenge* FindForServer(CharChallengeStore& store, const char* op, uint32_t id) {
  CharChallenge* record = Find(store, id);
  if (!record) LogMsgA(2, "%s (challenge %u): No such challenge", op, id);
  return record;
}

// The flags are used for a new record alone; an existing one comes back unchanged. The pointer
// leads into the array, so it must not be kept across another insertion or removal.
CharChallenge* FindOrInsert(CharChallengeStore& store, uint32_t id, uint32_t flags) {
  unsigned index;
  if (CharChallenge* record = Find(store, id, &index)) return record;
  CharChallenge record = {};
  record.id = id;
  record.flags = flags;
  record.marker = kNoMarker;
  record.map = CHAR_CHALLENGE_MAP_NONE;
  store.challengeSortArray.InsertAt(index, record);
  return &store.challengeSortArray[index];
}

// The name, description and third text, kept when the text service accepts them.
void SetTexts(CharChallenge* record, const char* op, const wchar* name, const wchar* description,
              const wchar* third) {
  uint32_t id = record->id;
  Replace(&record->name, Keep(name, op, id));
  Replace(&record->description, Keep(description, op, id));
  Replace(&record->third, Keep(third, op, id));
}

// Takes the flags separately from the record because an add reports those of the message, which
// may differ from the stored ones.
void Notify(uint32_t code, const CharChallenge& record, uint32_t flags) {
  CharNoticeChallenge notice = {record.id, record.marker, record.map, flags};
  FrameBroadcast(code, &notice, nullptr);
}

CharMissionLogEntry* LogFind(CharChallengeStore& store, uint32_t id, unsigned* index) {
  CharMissionLogEntry key = {id, nullptr, 0};
  return store.missionLog.Find(key, index);
}

void TextListFree(CharChallengeStore& store) {
  // Entries own their texts, so these go before the array that holds the pointers.
  for (CharTextListEntry& entry : store.textList) FREE(entry.text);
  store.textList.Free();
}

void MissionLogFree(CharChallengeStore& store) {
  for (CharMissionLogEntry& entry : store.missionLog) FREE(entry.name);
  store.missionLog.Free();
}

void NotifyId(uint32_t code, uint32_t id) {
  CharNoticeId notice = {id};
  FrameBroadcast(code, &notice, nullptr);
}

}  // namespace

// Clears the challenges, the tracked id and both text stores, but leaves the completed set in
// place. The full release below builds on this and frees that set as well.
void CharCliChallengeReset(CharCliContext* context) {
  CharChallengeStore& store = context->challenges;
  for (CharChallenge& record : store.challengeSortArray) ChallengeFree(&record);
  store.challengeSortArray.Free();
  store.tracked = 0;
  TextListFree(store);
  MissionLogFree(store);
}

void CharCliChallengeFree(CharCliContext* context) {
  CharCliChallengeReset(context);
  context->challenges.completed.Free();
}

void CharCliMissionLogFree(CharCliContext* context) { MissionLogFree(context->challenges); }

// --- server messages

void CharCliChallengeAdd(uint32_t id, const CharMapPosition& marker, uint32_t map, uint32_t flags,
                         const wchar* name, const wchar* description, const wchar* third,
                         uint32_t value) {
  CharChallengeStore& store = Store();
  // A repeated add replaces texts, marker, map and value but not the stored flags, so objectives
  // that were already filled in remain readable.
  CharChallenge* record = FindOrInsert(store, id, flags);
  SetTexts(record, "CharCliChallengeAdd", name, description, third);
  record->marker = marker;
  record->map = map;
  record->value = value;
  // Each challenge added this way becomes the tracked one, replacing the one before. It is set
  // before the notice so that listeners asking for the active challenge get this one.
  store.tracked = id;
  // The record keeps its own flags; the windows hear the message's.
  Notify(CHAR_NOTICE_CHALLENGE_ADD, *record, flags);
}

void CharCliChallengeAddInfo(uint32_t id, uint32_t flags, const wchar* name,
                             const wchar* description, const wchar* third, uint32_t value) {
  CharChallengeStore& store = Store();
  const char* op = "CharCliChallengeAddInfo";
  // That flag promises stored objectives, and this message brings none. Accepting it would let the
  // details query succeed on texts that were not delivered, so the message is refused before a
  // record is created.
  if (flags & CHAR_CHALLENGE_FLAG_DESC_FILLED) {
    LogMsgA(2, "%s (challenge %u, flags 0x%x): Objectives come only with their texts", op, id,
            flags);
    return;
  }
  CharChallenge* record = FindOrInsert(store, id, flags);
  // Here the flags of an existing record are overwritten too. If its objectives were filled in,
  // the details query returns false again until they are sent anew.
  record->flags = flags;
  SetTexts(record, op, name, description, third);
  record->value = value;
  // This message has no position, so an older marker is dropped. The tracked challenge stays as it
  // is.
  record->marker = kNoMarker;
  record->map = CHAR_CHALLENGE_MAP_NONE;
  Notify(CHAR_NOTICE_CHALLENGE_ADD, *record, flags);
}

void CharCliChallengeSetDetails(uint32_t id, const wchar* objective1, const wchar* objective2) {
  const char* op = "CharCliChallengeSetDetails";
  CharChallenge* record = FindForServer(Store(), op, id);
  if (!record) return;
  // From here on the details query succeeds and the second objective can be replaced on its own.
  record->flags |= CHAR_CHALLENGE_FLAG_DESC_FILLED;
  Replace(&record->objective1, Keep(objective1, op, id));
  Replace(&record->objective2, Keep(objective2, op, id));
  Notify(CHAR_NOTICE_CHALLENGE_DETAILS, *record, record->flags);
}

void CharCliChallengeSetText2(uint32_t id, const wchar* text) {
  const char* op = "CharCliChallengeSetText2";
  CharChallenge* record = FindForServer(Store(), op, id);
  // An unknown challenge is logged, but one whose objectives are not filled in yet is skipped
  // silently. The flag is tested second because the record may be null.
  if (!record || !(record->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)) return;
  Replace(&record->objective2, Keep(text, op, id));
  Notify(CHAR_NOTICE_CHALLENGE_DETAILS, *record, record->flags);
}

// The record a marker message names, its marker and map set; null (logged)
// when there is none.
static CharChallenge* PlaceMarker(CharChallengeStore& store, const char* op, uint32_t id,
                                  const CharMapPosition& marker, uint32_t map) {
  // The common part of the three marker messages. They differ in what follows: setting a flag,
  // telling listeners about the tracked challenge alone, or changing which one is tracked.
  CharChallenge* record = FindForServer(store, op, id);
  if (!record) return nullptr;
  record->marker = marker;
  record->map = map;
  return record;
}

void CharCliChallengeSetMarker(uint32_t id, const CharMapPosition& marker, uint32_t map) {
  CharChallenge* record = PlaceMarker(Store(), "CharCliChallengeSetMarker", id, marker, map);
  if (!record) return;
  // Of the three marker messages this one alone records the marker flag, and it leaves the tracked
  // id untouched.
  record->flags |= CHAR_CHALLENGE_FLAG_MARKER;
  Notify(CHAR_NOTICE_CHALLENGE_MARKER, *record, record->flags);
}

void CharCliChallengeSetPosition(uint32_t id, const CharMapPosition& marker, uint32_t map) {
  CharChallengeStore& store = Store();
  CharChallenge* record = PlaceMarker(store, "CharCliChallengeSetPosition", id, marker, map);
  if (!record) return;
  // The new place is stored for each known challenge but announced just for the tracked one.
  // Others show it when they are next queried.
  if (store.tracked == id) Notify(CHAR_NOTICE_CHALLENGE_POSITION, *record, record->flags);
}

void CharCliChallengeSetActivePosition(uint32_t id, const CharMapPosition& marker, uint32_t map) {
  CharChallengeStore& store = Store();
  CharChallenge* record = PlaceMarker(store, "CharCliChallengeSetActivePosition", id, marker, map);
  if (!record) return;
  // An unknown id has already returned above, so this message cannot make a missing challenge the
  // tracked one.
  store.tracked = id;
  Notify(CHAR_NOTICE_CHALLENGE_ACTIVE, *record, record->flags);
}

// The notice goes out even when the id was not in the list. The tracked id is cleared before it,
// so listeners do not see a challenge that is gone.
void CharCliChallengeRemove(uint32_t id) {
  CharChallengeStore& store = Store();
  unsigned index;
  if (CharChallenge* record = Find(store, id, &index)) {
    // The texts are freed while the record is still in its slot; after the removal the pointer no
    // longer refers to it.
    ChallengeFree(record);
    store.challengeSortArray.RemoveAt(index);
    if (store.tracked == id) store.tracked = 0;
  }
  NotifyId(CHAR_NOTICE_CHALLENGE_REMOVE, id);
}

void CharCliChallengeComplete(uint32_t id) {
  // An id at or above the limit is logged and not recorded, yet the challenge is still removed
  // from the list.
  if (id < CHAR_CHALLENGE_COMPLETED_LIMIT)
    Store().completed.SetBit(id);
  else
    LogMsgA(2, "CharCliChallengeComplete (challenge %u): Challenge id out of range", id);
  CharCliChallengeRemove(id);
}

void CharCliChallengeSetCompleted(unsigned byteCount, const uint8_t* bytes) {
  CBitArray& completed = Store().completed;
  // Clearing first makes the message replace the whole set: challenges completed earlier but
  // absent from these bytes do not stay marked.
  completed.Clear();
  completed.SetBytes(bytes, byteCount);
}

void CharCliMissionLogAdd(uint32_t id, uint32_t flags, const wchar* name) {
  CharChallengeStore& store = Store();
  unsigned index;
  // A repeated id is ignored without a log line and does not update the entry; a new name has its
  // own message.
  if (LogFind(store, id, &index)) return;
  wchar* copy = CharCliKeepCoded(name, "CharCliMissionLogAdd", "entry", id);
  // The entry owns the copy from here on, and the notice merely borrows it for the broadcast.
  store.missionLog.InsertAt(index, {id, copy, flags});
  CharNoticeMissionLog notice = {id, Text(copy), flags};
  FrameBroadcast(CHAR_NOTICE_MISSION_LOG_ADD, &notice, nullptr);
}

void CharCliMissionLogMark(uint32_t id) {
  unsigned index;
  CharMissionLogEntry* entry = LogFind(Store(), id, &index);
  if (!entry) return;
  // Sets one bit and leaves the others. Marking twice changes nothing more, but the notice is sent
  // again.
  entry->flags |= 2;
  NotifyId(CHAR_NOTICE_MISSION_LOG_MARK, id);
}

void CharCliMissionLogSetText(uint32_t id, const wchar* name) {
  unsigned index;
  CharMissionLogEntry* entry = LogFind(Store(), id, &index);
  if (!entry) return;
  // The notice carries the id alone, so a listener has to query the entry for its new text.
  Replace(&entry->name, CharCliKeepCoded(name, "CharCliMissionLogSetText", "entry", id));
  NotifyId(CHAR_NOTICE_MISSION_LOG_TEXT, id);
}

void CharCliTextListAdd(const wchar* text, uint32_t value) {
  CharChallengeStore& store = Store();
  wchar* copy = CharCliKeepCoded(text, "CharCliTextListAdd", "value", value);
  // This list is appended to in order of arrival and not searched, so the same value can appear
  // more than once.
  store.textList.Add({value, copy});
  CharNoticeText notice = {Text(copy), value};
  FrameBroadcast(CHAR_NOTICE_TEXT_LIST_ADD, &notice, nullptr);
}

void CharCliTextListReset() {
  TextListFree(Store());
  FrameBroadcast(CHAR_NOTICE_TEXT_LIST_RESET, nullptr, nullptr);
}

// Empties the text list and the mission log and resets the sent position, but keeps the challenges
// and the tracked id. One notice stands for all of it; the one for resetting the text list is not
// sent.
void CharCliLogClear() {
  CharCliContext* context = CharCliGetContext();
  TextListFree(context->challenges);
  MissionLogFree(context->challenges);
  CharCliResetSentPosition(context);
  FrameBroadcast(CHAR_NOTICE_CONTROL_LOST_LOG, nullptr, nullptr);
}

// --- queries and requests

uint32_t CharCliChallengeEnum(unsigned* index) {
  TSortedArray<CharChallenge>& list = Store().challengeSortArray;
  // The caller starts the index at 0 and calls until the none value comes back. Removing a
  // challenge during the walk shifts the later ones down, so one would be skipped.
  return *index < list.Count() ? list[(*index)++].id : CHAR_CHALLENGE_NONE;
}

// The id must be known, or the assertion fires. The returned texts still belong to the record and
// last until it is changed or removed.
CharChallengeInfo CharCliChallengeGetInfo(uint32_t id) {
  CharChallenge* record = Find(Store(), id);
  ASSERTMSG(record, "ptr");
  return {Text(record->name), Text(record->description), record->flags};
}

bool CharCliChallengeGetDetails(uint32_t id, CharChallengeDetails* out) {
  CharChallenge* record = Find(Store(), id);
  ASSERTMSG(record, "ptr");
  // Returns false with the output untouched while the objectives have not arrived; a caller can
  // then request them.
  if (!(record->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)) return false;
  *out = {Text(record->objective1), Text(record->objective2), Text(record->third), record->value};
  return true;
}

bool CharCliChallengeGetActive(uint32_t* outId, CharMapPosition* outMarker, uint32_t* outMap) {
  CharChallengeStore& store = Store();
  // The tracked id may have no record, for example after a reset. The outputs then get the
  // no-challenge values and the result is false. Each output pointer may be null.
  CharChallenge* record = Find(store, store.tracked);
  if (outId) *outId = record ? record->id : 0;
  if (outMarker) *outMarker = record ? record->marker : kNoMarker;
  if (outMap) *outMap = record ? record->map : CHAR_CHALLENGE_MAP_NONE;
  return record != nullptr;
}

const CBitArray* CharCliGetCompletedChallenges() { return &Store().completed; }

// Just sends the request. The record stays until a removal from the server takes it away, so it
// can still be queried meanwhile.
void CharCliChallengeAbandon(uint32_t id) {
  ASSERTMSG(Find(Store(), id), "context->challengeSortArray.Find(challenge)");
  CharSend15(id);
}

void CharCliChallengeRequestInfo(uint32_t id) {
  ASSERTMSG(Find(Store(), id), "context->challengeSortArray.Find(challenge)");
  CharSend16(id);
}

void CharCliChallengeSetActive(uint32_t id) {
  CharChallengeStore& store = Store();
  CharChallenge* record = Find(store, id);
  ASSERTMSG(record, "ptr");
  // Tracked locally at once, without waiting for an answer from the server.
  store.tracked = id;
  // One finite coordinate is enough to count as a marker; both are infinite when none is set. With
  // a marker the position is announced and 0 is sent, without one no notice goes out and 1 is
  // sent.
  if (record->marker.x != INFINITY || record->marker.y != INFINITY) {
    Notify(CHAR_NOTICE_CHALLENGE_POSITION, *record, record->flags);
    CharSend18(id, 0);
  } else {
    CharSend18(id, 1);
  }
}

void CharCliChallengeClearActive() {
  Store().tracked = CHAR_CHALLENGE_NONE;
  FrameBroadcast(CHAR_NOTICE_CHALLENGE_CLEARED, nullptr, nullptr);
  CharSend17();
}

uint32_t CharCliMissionLogEnum(unsigned* index) {
  TSortedArray<CharMissionLogEntry>& list = Store().missionLog;
  return *index < list.Count() ? list[(*index)++].id : CHAR_CHALLENGE_NONE;
}

// The id must come from the log, for instance from the enumeration above, as an unknown one
// asserts. The name is borrowed from the entry.
CharMissionLogInfo CharCliMissionLogGet(uint32_t id) {
  unsigned index;
  CharMissionLogEntry* entry = LogFind(Store(), id, &index);
  ASSERTMSG(entry, "ptr");
  return {Text(entry->name), entry->flags};
}

bool CharCliTextListEnum(unsigned* index, const wchar** outText, uint32_t* outValue) {
  TArray<CharTextListEntry>& list = Store().textList;
  // At the end both outputs are still written, so a caller that ignores the result reads an empty
  // string and 0. Unlike in the active challenge query, neither pointer may be null.
  if (*index >= list.Count()) {
    *outText = u"";
    *outValue = 0;
    return false;
  }
  // The text returned belongs to the list and is valid until the list is reset or the log cleared.
  const CharTextListEntry& entry = list[(*index)++];
  *outText = Text(entry.text);
  *outValue = entry.value;
  return true;
}
