// The friend list's table: records by id (entry 0 reserved and always empty),
// a stack of free ids, the category counters, three hash tables and the
// player's status; the queries over them.
#include <cstring>
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/bytehash.h"
#include "base/rtl/str.h"
#include "krz/friend/friendtable.h"

namespace {

// Keeps friend records reachable by id, friend name, character name and guid, with a running count
// per category. FriendTableAdd fills an id slot, raises a counter and links the record into the
// hash tables; FriendTableRemove undoes all of that. The links live inside the records, so a
// hashed field must not change while its record is linked: the setters take the record out, write
// the field and add it again. Every function works on the one table that T() makes on first use.
struct FriendTable {
  TArray<FriendRecord*> records;
  TArray<uint32_t> freeIds;
  uint32_t categoryCount[FRIEND_CATEGORIES] = {};
  HASH_DECLARE(FriendRecord, linkCharacter) characterTable;
  HASH_DECLARE(FriendRecord, linkFriend) friendTable;
  HASH_DECLARE(FriendRecord, linkGuid) guidTable;
  uint32_t playerStatus = FRIEND_STATUS_NONE;

  FriendTable() { records.Add(nullptr); }
};

// Process-wide and never destroyed: nothing runs after the program's end.
FriendTable& T() {
  static FriendTable* table = new FriendTable;
  return *table;
}

uint32_t GuidHash(const uint8_t guid[16]) { return ByteHash(guid, 16); }

// The hash only narrows the search. Different names can share one, so the text compare of the key
// decides, and a null name finds nothing.
template <class Table>
FriendRecord* FindName(const Table& table, const wchar* name,
                       const wchar* (*key)(const FriendRecord*)) {
  if (!name) return nullptr;
  for (FriendRecord* record = table.FindFirst(StrHash(name)); record;
       record = table.FindNext(record))
    if (!StrCmp(key(record), name)) return record;
  return nullptr;
}

const wchar* FriendKey(const FriendRecord* record) { return record->friendName; }
const wchar* CharacterKey(const FriendRecord* record) { return record->characterName; }

}  // namespace

bool FriendGuidIsZero(const uint8_t guid[16]) {
  for (unsigned n = 0; n < 16; ++n)
    if (guid[n]) return false;
  return true;
}

FriendRecord* FriendTableAdd(uint32_t category, uint32_t status, const uint8_t guid[16],
                             const wchar* friendName, const wchar* characterName) {
  ASSERT(category < FRIEND_CATEGORIES);
  ASSERTMSG(friendName, "friendName");
  // The replaced record's id lands on top of the free stack and is popped again below, so
  // replacing the friend with id 3 gives the new record id 3.
  if (FriendRecord* old = FriendFindByName(friendName)) FriendTableRemove(old);
  FriendTable& t = T();
  auto* record = new (ALLOCZERO(sizeof(FriendRecord))) FriendRecord();
  record->category = category;
  record->status = status;
  memcpy(record->guid, guid, 16);
  StrCopy(record->friendName, friendName, FRIEND_NAME_CHARS);
  StrCopy(record->characterName, characterName && *characterName ? characterName : friendName,
          FRIEND_NAME_CHARS);
  record->mapId = 0;
  if (!t.freeIds.Empty()) {
    record->id = t.freeIds.Pop();
  } else {
    // With only the reserved slot present the count is 1, so the first record gets id 1; the slot
    // is appended before it is written.
    record->id = t.records.Count();
    t.records.Add(nullptr);
  }
  t.records[record->id] = record;
  ++t.categoryCount[category];
  t.friendTable.Add(record, StrHash(record->friendName));
  t.characterTable.Add(record, StrHash(record->characterName));
  // A zero guid means none and is not linked. FriendTableSetGuid relies on this when it decides
  // whether there is a link to remove.
  if (!FriendGuidIsZero(record->guid)) t.guidTable.Add(record, GuidHash(record->guid));
  return record;
}

void FriendTableRemove(FriendRecord* record) {
  FriendTable& t = T();
  // The id and category must be read before the record is destroyed and freed.
  t.freeIds.Push(record->id);
  t.records[record->id] = nullptr;
  --t.categoryCount[record->category];
  record->~FriendRecord();  // the links leave their tables
  FREE(record);
}

void FriendTableSetCategory(FriendRecord* record, uint32_t category) {
  ASSERT(category < FRIEND_CATEGORIES);
  FriendTable& t = T();
  --t.categoryCount[record->category];
  record->category = category;
  ++t.categoryCount[category];
}

void FriendTableSetCharacterName(FriendRecord* record, const wchar* characterName) {
  ASSERTMSG(characterName, "characterName");
  if (!*characterName) return;
  wchar name[FRIEND_NAME_CHARS];
  // The name is cut before the compare, so a longer name that shortens to the stored one counts as
  // no change and leaves the hash table alone.
  StrCopy(name, characterName, FRIEND_NAME_CHARS);
  if (!StrCmp(record->characterName, name)) return;
  T().characterTable.Remove(record);
  StrCopy(record->characterName, name, FRIEND_NAME_CHARS);
  T().characterTable.Add(record, StrHash(record->characterName));
}

void FriendTableSetFriendName(FriendRecord* record, const wchar* friendName) {
  ASSERTMSG(friendName, "friendName");
  wchar name[FRIEND_NAME_CHARS];
  StrCopy(name, friendName, FRIEND_NAME_CHARS);
  if (!StrCmp(record->friendName, name)) return;
  T().friendTable.Remove(record);
  StrCopy(record->friendName, name, FRIEND_NAME_CHARS);
  T().friendTable.Add(record, StrHash(record->friendName));
}

void FriendTableSetGuid(FriendRecord* record, const uint8_t guid[16]) {
  if (FriendGuidIsZero(guid) || !memcmp(record->guid, guid, 16)) return;
  // Only a record with a non-zero guid sits in the guid table, and it must leave before its key is
  // overwritten.
  if (!FriendGuidIsZero(record->guid)) T().guidTable.Remove(record);
  memcpy(record->guid, guid, 16);
  T().guidTable.Add(record, GuidHash(record->guid));
}

void FriendTableClear() {
  FriendTable& t = T();
  // Removal only nulls the slot and pushes the id. The array keeps its length, so the loop stays
  // valid.
  for (FriendRecord* record : t.records)
    if (record) FriendTableRemove(record);
  t.records.SetCount(1);
  // The ids pushed by the loop lie beyond the shortened array and must not be handed out again.
  t.freeIds.Clear();
}

void FriendTableCheckEmpty() {
  FriendTable& t = T();
  // After three records are added and removed, the array holds 4 slots and the stack 3 ids.
  ASSERT(t.records.Count() == (1 + t.freeIds.Count()));
  ASSERT(t.friendTable.Empty() && t.characterTable.Empty() && t.guidTable.Empty());
  for (uint32_t count : t.categoryCount) ASSERT(count == 0);
}

void FriendTableSetPlayerStatus(uint32_t status) { T().playerStatus = status; }

// ---------------------------------------------------------------- queries

uint32_t FriendGetPlayerStatus() { return T().playerStatus; }

FriendRecord* FriendGet(uint32_t friendId) {
  FriendTable& t = T();
  ASSERT(friendId < t.records.Count());
  FriendRecord* record = t.records[friendId];
  ASSERTMSG(record, "data");
  return record;
}

// Start with a cursor of 0. It moves past the returned id before the return, so the caller may
// remove that record and go on.
FriendRecord* FriendGetNext(uint32_t* cursor) {
  FriendTable& t = T();
  for (uint32_t id = *cursor; id < t.records.Count(); ++id) {
    if (!t.records[id]) continue;
    *cursor = id + 1;
    return t.records[id];
  }
  *cursor = t.records.Count();
  return nullptr;
}

FriendRecord* FriendFindByName(const wchar* friendName) {
  return FindName(T().friendTable, friendName, FriendKey);
}

FriendRecord* FriendFindByCharacter(const wchar* characterName) {
  return FindName(T().characterTable, characterName, CharacterKey);
}

FriendRecord* FriendFindByGuid(const uint8_t guid[16]) {
  if (!guid) return nullptr;
  const auto& table = T().guidTable;
  for (FriendRecord* record = table.FindFirst(GuidHash(guid)); record;
       record = table.FindNext(record))
    if (!memcmp(record->guid, guid, 16)) return record;
  return nullptr;
}

uint32_t FriendGetCategoryCount(uint32_t category) {
  ASSERT(category < FRIEND_CATEGORIES);
  return T().categoryCount[category];
}

bool FriendIsIgnored(const wchar* characterName) {
  const FriendRecord* record = FriendFindByCharacter(characterName);
  return record && record->category == FRIEND_CATEGORY_IGNORED;
}
