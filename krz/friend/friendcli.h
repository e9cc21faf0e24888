// The friend list: the player's friends in five categories with their online
// status, current character name and map, and the player's own status. Friends
// live on the authentication server: changes are requested through the
// connection API and its answers arrive as posted results (event 35), which
// the list follows while it runs (FriendListStart .. FriendListStop).
// Categories 3 and 4 are local and never sent. The list is one process-wide
// table used on the thread of the interactive event context only.
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"
#include "base/rtl/types.h"

constexpr uint32_t FRIEND_CATEGORIES = 5;
enum : uint32_t {
  FRIEND_CATEGORY_NONE = 0,
  FRIEND_CATEGORY_FRIEND = 1,
  FRIEND_CATEGORY_IGNORED = 2,  // the character client drops their chat
  FRIEND_CATEGORY_LOCAL_3 = 3,  // local: never sent to the server
  FRIEND_CATEGORY_LOCAL_4 = 4,
};
// Online statuses 0..3; 4 reads as none.
constexpr uint32_t FRIEND_STATUSES = 4;
constexpr uint32_t FRIEND_STATUS_NONE = 4;
// Names: at most 19 characters and the terminator.
constexpr unsigned FRIEND_NAME_CHARS = 20;

struct FriendRecord {
  uint32_t category;  // 0..4
  uint32_t status;    // 0..3, 4 none
  uint8_t guid[16];   // the friend's account id; all zero for local friends
  wchar friendName[FRIEND_NAME_CHARS];
  wchar characterName[FRIEND_NAME_CHARS];  // the friend name when none is known
  uint32_t id;                             // index in the table
  uint32_t mapId;                          // the friend's current map; 0 at creation
  THashLink<FriendRecord> linkFriend;      // keyed by the friend name
  THashLink<FriendRecord> linkGuid;        // keyed by the guid (only when not zero)
  THashLink<FriendRecord> linkCharacter;   // keyed by the character name
};

// UI notices (global frame messages); the parameter is the record's address.
enum : uint32_t {
  FRIEND_NOTICE_ADDED = 0x10000085,    // FriendNoticeRecord
  FRIEND_NOTICE_ERROR = 0x10000086,    // none: an add or update failed (printed on channel 7)
  FRIEND_NOTICE_REMOVED = 0x10000087,  // FriendNoticeId
  FRIEND_NOTICE_RENAMED = 0x10000088,  // FriendNoticeRenamed
  FRIEND_NOTICE_CHANGED = 0x10000089,  // FriendNoticeChanged
};
struct FriendNoticeRecord {
  const FriendRecord* record;
};
struct FriendNoticeId {
  uint32_t id;
};
struct FriendNoticeRenamed {
  const wchar* newName;
  uint32_t error;
};
// The record and its category and status before the change.
struct FriendNoticeChanged {
  const FriendRecord* record;
  uint32_t category;
  uint32_t status;
};

// The chat channel of the list's error lines.
constexpr uint32_t FRIEND_CHAT_CHANNEL = 7;

// Resets the table and follows the posted results on the active event context.
void FriendListStart();
// Player status 0 (also sent), stops following the results, resets the table.
void FriendListStop();
// Removes every friend; player status 4.
void FriendListReset();

// Both names non-empty. Categories 0..2 (any other as 3) go to the server and
// return null; a local category (3, 4) returns the friend of that friend name
// when there is one, else adds it (notice 0x10000085).
FriendRecord* FriendAdd(const wchar* characterName, const wchar* friendName, uint32_t category);
// A local friend goes at once (notice 0x10000087); others are asked of the server.
void FriendRemove(uint32_t friendId);
// Categories 1 and 2 ask the server to rename; returns the friend's category.
uint32_t FriendRename(uint32_t friendId, const wchar* newName);
void FriendSetCategory(uint32_t friendId, uint32_t category);
// status < FRIEND_STATUSES; stored and sent.
void FriendSetPlayerStatus(uint32_t status);
uint32_t FriendGetPlayerStatus();

// The friend of an existing id.
FriendRecord* FriendGet(uint32_t friendId);
// From the cursor on, the next friend (the cursor moves past it); null at the end.
FriendRecord* FriendGetNext(uint32_t* cursor);
FriendRecord* FriendFindByName(const wchar* friendName);
FriendRecord* FriendFindByCharacter(const wchar* characterName);
FriendRecord* FriendFindByGuid(const uint8_t guid[16]);
uint32_t FriendGetCategoryCount(uint32_t category);
// Whether a friend with this character name is in the ignored category.
bool FriendIsIgnored(const wchar* characterName);
