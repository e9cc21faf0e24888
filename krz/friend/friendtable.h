// The friend list's process-wide table: records by id with a stack of free ids,
// one counter per category and three hash tables (friend name, character name,
// guid). Private to the friend list.
#pragma once

#include "krz/friend/friendcli.h"

// Adds a record (a friend of the same friend name goes first): names cut to 19
// characters, an empty character name takes the friend name, map id 0. The
// category must be below FRIEND_CATEGORIES.
FriendRecord* FriendTableAdd(uint32_t category, uint32_t status, const uint8_t guid[16],
                             const wchar* friendName, const wchar* characterName);
void FriendTableRemove(FriendRecord* record);
void FriendTableSetCategory(FriendRecord* record, uint32_t category);
// An empty name keeps the old one.
void FriendTableSetCharacterName(FriendRecord* record, const wchar* characterName);
void FriendTableSetFriendName(FriendRecord* record, const wchar* friendName);
// A zero guid keeps the old one.
void FriendTableSetGuid(FriendRecord* record, const uint8_t guid[16]);
// Frees every record; the ids start again at 1.
void FriendTableClear();
// The clean-up's checks: no record, every id free, empty hashes, zero counters.
void FriendTableCheckEmpty();
bool FriendGuidIsZero(const uint8_t guid[16]);

void FriendTableSetPlayerStatus(uint32_t status);

// --- friendapi: the body of the posted-result handler (code, payload and its
// byte count); other codes are ignored.
void FriendOnPosted(uint32_t code, const void* data, uint32_t bytes);
