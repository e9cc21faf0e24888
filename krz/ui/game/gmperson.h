// The person notices (friends and guild members coming online or going
// offline), gathered for a short while so that the reports about one character
// make one notice.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// The notice types: the person went offline, came online.
enum : uint32_t { GM_PERSON_OFFLINE = 0, GM_PERSON_ONLINE = 1, GM_PERSON_TYPES = 2 };

// The context lives between GmPersonInit and GmPersonShutdown (the game UI
// context makes and frees it); every other call needs it.

void GmPersonInit();
void GmPersonShutdown();
void GmPersonClear();
// Advances every notice by the elapsed seconds; a notice whose time is 0 or
// less is dispatched and dropped. A notice waits 2 seconds from its first
// report.
void GmPersonTick(float seconds);

// A friend or guild member came online or went offline: its name joins the
// came-online (went-offline) notice of that character (names compared
// ignoring case; a notice is made for the first report). The character name
// comes from the servers: an empty one is logged once and the report dropped.
void GmPersonFriendOnline(const wchar* friendName, const wchar* characterName);
void GmPersonFriendOffline(const wchar* friendName, const wchar* characterName);
void GmPersonGuildMemberOnline(const wchar* memberName, const wchar* characterName);
void GmPersonGuildMemberOffline(const wchar* memberName, const wchar* characterName);

// The pending notices in the order they were made (for the tests and the
// debugger): the record's texts live until the next call of this module.
struct GmPersonPending {
  uint32_t type;
  float secondsUntilDispatch;
  const wchar* characterName;
  const wchar* friendName;       // empty when not reported
  const wchar* guildMemberName;  // empty when not reported
};
unsigned GmPersonGetPendingCount();
bool GmPersonGetPending(unsigned index, GmPersonPending* out);
