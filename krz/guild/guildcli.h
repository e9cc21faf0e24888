// The guild client (module slot 15): the player's own guild, index, guid and
// rank, every guild the server described (by guild index and by guid), the
// alliance of the player's guild, the guild hall and announcement, and the
// tables of the guild windows: the roster, the invitations, the history and
// the map owners. The server fills it with the channel-0 messages
// 0x115..0x133; the guild windows send the requests 0xb1..0xbd through it.
// Every change reaches the windows as a notice (global frame messages
// 0x100000c6..0x100000de). Thread of the interactive event context only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Ranks 0..5; 5 is the highest.
constexpr uint32_t GUILD_RANKS = 6;
// Invitation kinds: 0 a guild into an alliance, 1 the editor's character
// kind, 2 a character into a guild.
constexpr uint32_t GUILD_INVITE_KINDS = 3;
constexpr uint32_t GUILD_CAPE_WORDS = 7;
constexpr uint32_t GUILD_NAME_CHARS = 32;    // 31 kept
constexpr uint32_t GUILD_TAG_CHARS = 6;      // 4 kept
constexpr uint32_t GUILD_TAG_KEPT = 4;
constexpr uint32_t GUILD_PLAYER_CHARS = 20;  // character names
constexpr uint32_t GUILD_NOTE_CHARS = 64;
constexpr uint32_t GUILD_ANNOUNCEMENT_CHARS = 256;
constexpr uint32_t GUILD_MAP_NONE = 877;
constexpr uint32_t GUILD_FACTION_NONE = 4;
constexpr uint32_t GUILD_TERRITORY_NONE = 7;
// Guild states: the cape is defined from 20, the guild hall known from 40.
constexpr uint32_t GUILD_STATE_CAPE = 20;
constexpr uint32_t GUILD_STATE_HALL = 40;
// The alliance rank of the leading guild.
constexpr uint32_t GUILD_ALLIANCE_LEADER = 3;
// Results of 0x100000dd for refused requests.
constexpr uint32_t GUILD_RESULT_NO_INVITATION = 17;
constexpr uint32_t GUILD_RESULT_RANK = 25;

// Guild record flags.
enum : uint32_t {
  GUILD_FLAG_ALLIANCE = 1,   // in the player's alliance
  GUILD_FLAG_LONG_INFO = 2,  // a long guild info arrived
  GUILD_FLAG_INFO_0 = 4,     // info flag bit 0
  GUILD_FLAG_INFO_1 = 8,     // info flag bit 1: the table's flagged guild
};

namespace GuildClient {

struct Guild {
  uint8_t guid[16];
  uint32_t guildIndex;
  uint32_t statistic1;
  uint32_t state;
  wchar name[GUILD_NAME_CHARS];
  uint32_t statistic2;
  uint32_t faction;
  uint32_t factionPoints;
  uint32_t statistic3;
  wchar tag[GUILD_TAG_CHARS];
  uint32_t flags;
  uint32_t cape[GUILD_CAPE_WORDS];
  uint32_t territory;
};

}  // namespace GuildClient

struct GuildAllianceEntry;  // opaque: read through the alliance queries

struct GuildMember {
  wchar name[GUILD_PLAYER_CHARS];
  wchar displayName[GUILD_PLAYER_CHARS];
  wchar secondName[GUILD_PLAYER_CHARS];
  wchar note[GUILD_NOTE_CHARS];
  uint32_t statusValue;
  uint32_t statusTime;  // TimeGetMs when the status was last set
  uint32_t valueV;
  uint32_t rank;         // below GUILD_RANKS
  uint32_t onlineValue;  // non-zero: online
  uint32_t slot;
};

struct GuildInvitation {
  wchar guildName[GUILD_NAME_CHARS];
  wchar tag[GUILD_TAG_KEPT + 1];
  wchar name[GUILD_NAME_CHARS];
  uint32_t valueB;
  uint32_t timeReceived;
  uint32_t valueA;
  uint32_t slot;
  uint32_t kind;
  uint8_t guid[16];
};

struct GuildEvent {
  uint32_t value;
  wchar text[GUILD_NOTE_CHARS];
  uint32_t sequence;  // its position in the history
};

struct GuildMapOwner {
  uint32_t valueA;
  uint32_t kind;
  uint32_t valueB;
  wchar guildName[GUILD_NAME_CHARS];
  wchar tag[GUILD_TAG_KEPT + 1];
  uint32_t cape[GUILD_CAPE_WORDS];
  uint32_t mapId;
};

// UI notices; the parameter is the address of the record named.
enum : uint32_t {
  GUILD_NOTICE_ALLIANCE_ADDED = 0x100000c6,    // GuildNoticeEntry
  GUILD_NOTICE_ALLIANCE_REMOVED = 0x100000c7,  // GuildNoticeValue: guild index
  GUILD_NOTICE_ALLIANCE_EMPTIED = 0x100000c8,  // none
  GUILD_NOTICE_JOINED = 0x100000c9,            // GuildNoticeJoined
  GUILD_NOTICE_LEFT = 0x100000ca,              // none
  GUILD_NOTICE_MAP_OWNERS = 0x100000cb,        // none
  GUILD_NOTICE_MARKER = 0x100000cc,            // none
  GUILD_NOTICE_RANK = 0x100000cd,              // GuildNoticeValue
  GUILD_NOTICE_LONG_INFO = 0x100000ce,         // GuildNoticeInfo
  GUILD_NOTICE_SHORT_INFO = 0x100000cf,        // GuildNoticeInfo
  GUILD_NOTICE_STATISTIC3 = 0x100000d0,        // GuildNoticeValue
  GUILD_NOTICE_EVENT = 0x100000d1,             // GuildNoticeEvent
  GUILD_NOTICE_FACTION = 0x100000d2,           // GuildNoticePair: faction, points
  GUILD_NOTICE_INVITE_ADDED = 0x100000d3,      // GuildNoticeInvitation
  GUILD_NOTICE_INVITE_REMOVED = 0x100000d4,    // GuildNoticeValue: slot
  GUILD_NOTICE_STATE = 0x100000d5,             // GuildNoticePair: guild index, state
  GUILD_NOTICE_MEMBER_ADDED = 0x100000d6,      // GuildNoticeName
  GUILD_NOTICE_MEMBER_REMOVED = 0x100000d7,    // GuildNoticeValue: slot
  GUILD_NOTICE_MEMBER_UPDATED = 0x100000d8,    // GuildNoticeMemberUpdated
  GUILD_NOTICE_HALL = 0x100000d9,              // GuildNoticeValue: map id
  GUILD_NOTICE_ANNOUNCEMENT = 0x100000da,      // GuildNoticeAnnouncement
  GUILD_NOTICE_STATISTIC1 = 0x100000db,        // GuildNoticeValue
  GUILD_NOTICE_RESULT = 0x100000dd,            // GuildNoticePair: cookie, result
  GUILD_NOTICE_STATISTIC2 = 0x100000dc,        // GuildNoticeValue
  GUILD_NOTICE_133 = 0x100000de,               // none
};
struct GuildNoticeValue {
  uint32_t value;
};
struct GuildNoticePair {
  uint32_t first, second;
};
struct GuildNoticeEntry {
  const GuildAllianceEntry* entry;
};
struct GuildNoticeJoined {
  const wchar* name;
  const wchar* tag;
  uint32_t cape[GUILD_CAPE_WORDS];
};
struct GuildNoticeInfo {
  uint32_t guildIndex;
  const GuildClient::Guild* guild;
};
struct GuildNoticeEvent {
  const GuildEvent* event;
};
struct GuildNoticeInvitation {
  const GuildInvitation* invitation;
};
struct GuildNoticeName {
  const wchar* name;
};
struct GuildNoticeMemberUpdated {
  const wchar* name;
  uint32_t previousStatusTime;
  uint32_t previousOnlineValue;
};
struct GuildNoticeAnnouncement {
  const wchar* announcement;
  const wchar* author;  // the empty announcement while the announcement is empty
};

// ---------------------------------------------------------------- life cycle
// Empties the guild table and the player's guild after a lost connection; the
// alliance entries keep their guids and lose their guild indexes.
void GuildCliReset();
// The game connection came up: no player guild, rank 0.
void GuildCliOnConnect();
// Clears everything (before a reconnect) and broadcasts 0x100000ca.
void GuildCliRefresh();
// The highest non-zero value of message 0x132 since it was last cleared.
uint32_t GuildCliGetConnectValue();

// ---------------------------------------------------------------- queries
// Guild-index arguments of 0 mean the player's guild; an index beyond the
// table or an empty slot gives the empty answer.
uint32_t GuildCliGetPlayerGuild();
const uint8_t* GuildCliGetPlayerGuildGuid();  // 16 bytes
uint32_t GuildCliGetPlayerRank();
const wchar* GuildCliGetPlayerName();  // null while empty
uint32_t GuildCliGetFlaggedGuild();
const GuildClient::Guild* GuildCliGetGuild(uint32_t guildIndex);
const GuildClient::Guild* GuildCliFindGuildByGuid(const uint8_t guid[16]);
const wchar* GuildCliGetGuildName(uint32_t guildIndex);
const wchar* GuildCliGetGuildTag(uint32_t guildIndex);
uint32_t GuildCliGetGuildState(uint32_t guildIndex);
// Faction 4 and 0 points without a record.
void GuildCliGetGuildFaction(uint32_t guildIndex, uint32_t* outFaction, uint32_t* outPoints);
uint32_t GuildCliGetGuildStatistic1(uint32_t guildIndex);
uint32_t GuildCliGetGuildStatistic2(uint32_t guildIndex);
uint32_t GuildCliGetGuildStatistic3(uint32_t guildIndex);
uint32_t GuildCliGetGuildTerritory(uint32_t guildIndex);  // 7 without a record
// The seven cape words while the guild's state is at least 20, else null.
const uint32_t* GuildCliGetGuildCape(uint32_t guildIndex);
bool GuildCliIsAllianceGuild(uint32_t guildIndex);
bool GuildCliGetGuildInfoFlag(uint32_t guildIndex);
// The guild hall while the player's guild has state 40 or more, else 877.
uint32_t GuildCliGetGuildHall();
const wchar* GuildCliGetAnnouncement();
const wchar* GuildCliGetAnnouncementAuthor();
uint32_t GuildCliGetMarkerFlag();

// Alliance.
uint32_t GuildCliGetAllianceLeader();
bool GuildCliIsAllianceLeader();
uint32_t GuildCliGetAllianceRank(uint32_t guildIndex);
const uint8_t* GuildCliGetAllianceGuid(uint32_t guildIndex);
// Iterator: null starts; null at the end. An empty list yields the own entry once.
const GuildAllianceEntry* GuildCliEnumAllianceGuilds(const GuildAllianceEntry* previous);
uint32_t GuildCliGetAllianceEntryGuild(const GuildAllianceEntry* entry);
// The names of guilds related to the player's guild beyond its alliance, from
// the index (0 starts; moved past each answer); null when done. The guild
// client keeps no such names, so the walk ends at once.
const wchar* GuildCliEnumRelatedGuildNames(unsigned* index);
uint32_t GuildCliGetAllianceEntryRank(const GuildAllianceEntry* entry);
uint32_t GuildCliGetAllianceEntryValue(const GuildAllianceEntry* entry);
void GuildCliGetAllianceFaction(uint32_t* outFaction, uint32_t* outPoints);

// Roster, invitations, history, map owners.
const GuildMember* GuildCliGetMember(uint32_t slot);
// Cursor from 0: the next non-empty slot's member, the cursor moved past it.
const GuildMember* GuildCliEnumMembers(uint32_t* cursor);
uint32_t GuildCliGetMemberCount();
uint32_t GuildCliGetRankCount(uint32_t rank);
uint32_t GuildCliGetSeniorCount();
const GuildInvitation* GuildCliGetInvitation(uint32_t slot);
const uint8_t* GuildCliGetInvitationGuid(uint32_t slot);
const GuildInvitation* GuildCliEnumInvitations(uint32_t* cursor);
uint32_t GuildCliGetInviteCount(uint32_t kind);
const GuildEvent* GuildCliGetEvent(uint32_t position);
uint32_t GuildCliGetEventCount();
const GuildMapOwner* GuildCliGetMapOwner(uint32_t mapId);
uint32_t GuildCliGetMapOwnerValue();

// ---------------------------------------------------------------- requests
// Each carries the caller's transaction cookie. A request whose rank
// condition fails is not sent: 0x100000dd {cookie, 25} is broadcast instead.
void GuildCliMemberRequest1(uint32_t cookie, const wchar* name);   // rank > 4
void GuildCliMemberRequest2(uint32_t cookie, const wchar* name);   // rank 5
void GuildCliInviteGuild(uint32_t cookie, const wchar* guildName);  // rank > 4
void GuildCliInviteCharacter(uint32_t cookie, const wchar* name);  // rank > 3
void GuildCliInviteMember(uint32_t cookie, const wchar* name);     // rank > 3
// An empty invitation slot gives 0x100000dd {cookie, 17}.
void GuildCliAcceptInvitation(uint32_t cookie, uint32_t slot);
void GuildCliDeclineInvitation(uint32_t cookie, uint32_t slot);
void GuildCliMemberRequest11(uint32_t cookie, const wchar* name);  // rank > 3
void GuildCliAllianceRequest(uint32_t cookie, uint32_t guildIndex);  // rank > 4
void GuildCliMemberRequest13(uint32_t cookie, const wchar* name);  // rank > 3
void GuildCliOwnRequest(uint32_t cookie);
// Sent only when the alliance leader is not the player's guild (else nothing).
void GuildCliAllianceOwnRequest(uint32_t cookie);
void GuildCliMemberRequest16(uint32_t cookie, const wchar* name);  // rank > 3
void GuildCliSetAnnouncement(uint32_t cookie, const wchar* text);  // rank > 3
// Kind 0 a guild name, 2 a member name; rank > 3.
void GuildCliRemoveByName(uint32_t cookie, uint32_t kind, const wchar* name);
