// The team table of a competitive game map (mission client, private): the
// parties the server names with their team token, colour and team, and what it
// knows of their account or guild. Filled by messages 0x1aa-0x1ac, read by the
// team queries of missioncli.h, emptied by the mission client's reset.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "krz/mission/missionclinotice.h"

// Party flags of message 0x1ab.
enum : uint32_t {
  TEAM_PARTY_FLAG_ACCOUNT = 0x1,  // account info comes with 0x1aa
  TEAM_PARTY_FLAG_GUILD = 0x2,    // guild info comes with 0x1ac
  TEAM_PARTY_FLAG_CAPE = 0x4,     // the guild info carries a cape
};
constexpr unsigned TEAM_NAME_CHARS = 20;
constexpr unsigned TEAM_GUILD_NAME_CHARS = 32;
constexpr unsigned TEAM_GUILD_TAG_CHARS = 6;  // at most 5 characters
constexpr unsigned TEAM_CAPE_WORDS = 7;
// Party ids are 16-bit on the wire.
constexpr uint32_t TEAM_PARTY_IDS = 0x10000;
// A party without a record belongs to this team.
constexpr uint32_t TEAM_NONE = 7;

struct MissionTeamAccountInfo {
  uint32_t value;
  uint32_t value2;
  wchar name[TEAM_NAME_CHARS];
};

struct MissionTeamGuildInfo {
  uint32_t value;
  uint32_t value2;
  uint32_t cape[TEAM_CAPE_WORDS];  // the five bytes, the u16 and the byte of 0x1ac
  wchar name[TEAM_GUILD_NAME_CHARS];
  wchar tag[TEAM_GUILD_TAG_CHARS];
};

struct MissionTeamParty {
  uint32_t token;
  uint32_t partyId;
  uint32_t flags;
  uint32_t colorId;
  uint32_t team;
  wchar name[TEAM_NAME_CHARS];
  MissionTeamAccountInfo* accountInfo;  // null: none yet
  MissionTeamGuildInfo* guildInfo;      // null: none yet
};

// Records in arrival order and by party id. Party ids are 16-bit on the wire,
// so neither array grows past 65536 entries.
struct MissionTeamTable {
  TArray<MissionTeamParty*> list;
  TArray<MissionTeamParty*> byPartyId;  // null: no record
};

// Frees every record with its infos and empties the table.
void MissionTeamFree(MissionTeamTable* table);
// The record of a party id, or null.
MissionTeamParty* MissionTeamFind(MissionTeamTable* table, uint32_t partyId);

// The message bodies: null when taken, else the reason of the refusal (the
// table unchanged).
const char* MissionTeamAddParty(MissionTeamTable* table, uint32_t partyId, uint32_t token,
                                uint32_t flags, uint32_t colorId, uint32_t team,
                                const wchar* name);  // 0x1ab
const char* MissionTeamSetAccount(MissionTeamTable* table, uint32_t partyId, uint32_t value,
                                  uint32_t value2, const wchar* name);  // 0x1aa
const char* MissionTeamSetGuild(MissionTeamTable* table, uint32_t partyId,
                                const uint32_t cape[TEAM_CAPE_WORDS], uint32_t value,
                                uint32_t value2, const wchar* name, const wchar* tag);  // 0x1ac
// Who sees an announcement: the own party id (0: none), whether the player
// observes, the current map's type and the announcement number of 0x185.
struct MissionTeamViewer {
  uint32_t ownPartyId;
  bool observer;
  uint32_t mapType;
  uint32_t number;
};
// The announcement of a kind for a team token (0: no party) as the record of
// notice 0x10000029 (its texts in the text scratch buffers); false for an
// unknown token or a kind without a text for this viewer.
bool MissionTeamAnnouncement(MissionTeamTable* table, const MissionTeamViewer& viewer,
                             uint32_t kind, uint32_t token, MissionNoticeAnnounce* notice);
// 0x18e: the announcement for the current viewer, broadcast when it has a text.
void MissionTeamAnnounce(MissionTeamTable* table, uint32_t kind, uint32_t token);
