// The guild client's context (module slot 15) and the calls between its files;
// private to the client.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/pool.h"
#include "krz/guild/guildcli.h"

constexpr const char* GUILD_CLIENT = "GuildCli";
// Roster, invitation and history tables grow by 64 entries.
constexpr unsigned GUILD_TABLE_CHUNK = 64;

struct GuildAllianceEntry {
  uint32_t guildIndex;  // 0 until the guild's record is known
  uint32_t value;
  uint32_t rank;
  uint8_t guid[16];
  TLink<GuildAllianceEntry> link;
  THashLink<GuildAllianceEntry> hashLink;
};

// A guild record with its link in the guid hash.
struct GuildNode {
  GuildClient::Guild guild;
  THashLink<GuildNode> hashLink;
};

struct GuildMemberNode {
  GuildMember member;
  THashLink<GuildMemberNode> hashLink;  // keyed by StrHash of the name
};

// At most one, built by 0x128, 0x12a, 0x12b, 0x12c and applied by 0x129.
enum : uint32_t {
  GUILD_UPDATE_DISPLAY_NAME = 1,
  GUILD_UPDATE_NOTE = 2,
  GUILD_UPDATE_STATUS = 4,
  GUILD_UPDATE_RANK = 8,
};
struct GuildMemberUpdate {
  uint32_t flags;
  wchar displayName[GUILD_PLAYER_CHARS];
  wchar note[GUILD_NOTE_CHARS];
  uint32_t statusValue;
  uint32_t rank;
  uint32_t onlineValue;
};

struct GuildCliContext {
  GuildAllianceEntry* ownEntry = nullptr;
  LIST_DECLARE(GuildAllianceEntry, link) alliance;
  HASH_DECLARE(GuildAllianceEntry, hashLink) allianceHash;
  wchar playerName[GUILD_PLAYER_CHARS] = {};
  uint32_t markerFlag = 0;
  uint32_t playerGuild = 0;
  uint8_t playerGuid[16] = {};
  uint32_t guildHall = GUILD_MAP_NONE;
  wchar announcement[GUILD_ANNOUNCEMENT_CHARS] = {};
  wchar author[GUILD_PLAYER_CHARS] = {};
  uint32_t playerRank = 0;
  uint32_t connectValue = 0;

  // Map owners, sorted by map id once complete.
  TArray<GuildMapOwner> mapOwners{2};
  uint32_t mapOwnerValue = 0;
  bool mapOwnersComplete = true;

  // History in arrival order.
  TArray<GuildEvent*> events{GUILD_TABLE_CHUNK};

  // Guild table.
  uint32_t flaggedGuild = 0;
  CBlockPool guildPool;
  TArray<GuildNode*> guilds{GUILD_TABLE_CHUNK};
  HASH_DECLARE(GuildNode, hashLink) guildHash;

  // Invitations (slot 0 reserved).
  TArray<GuildInvitation*> invitations{GUILD_TABLE_CHUNK};
  uint32_t inviteCounts[GUILD_INVITE_KINDS] = {};
  TArray<uint32_t> freeInviteSlots{GUILD_TABLE_CHUNK};

  // Roster (slot 0 reserved).
  TArray<GuildMemberNode*> members{GUILD_TABLE_CHUNK};
  uint32_t memberCount = 0;
  uint32_t rankCounts[GUILD_RANKS] = {};
  TArray<uint32_t> freeMemberSlots{GUILD_TABLE_CHUNK};
  HASH_DECLARE(GuildMemberNode, hashLink) memberHash;
  GuildMemberUpdate* memberUpdate = nullptr;
};

// Slot reuse of the roster and the invitations: the most recently freed slot,
// else a new one at the end; slot 0 stays empty. The caller fills the slot.
template <typename T>
uint32_t GuildCliTakeSlot(TArray<T*>& table, TArray<uint32_t>& freeSlots) {
  if (table.Empty()) table.Add(nullptr);
  if (!freeSlots.Empty()) return freeSlots.Pop();
  table.Add(nullptr);
  return table.Count() - 1;
}

GuildCliContext* GuildCliCreate();
void GuildCliDestroy(GuildCliContext* context);
// The current thread's context (asserts that the slot is filled).
GuildCliContext* GuildCliGetContext();

// --- guclicontext: the guild table
// The record of a guild index (0: the player's guild), or null.
GuildClient::Guild* GuildCliLookup(GuildCliContext* context, uint32_t guildIndex);
GuildNode* GuildCliFindNode(GuildCliContext* context, const uint8_t guid[16]);
void GuildCliClearTable(GuildCliContext* context);
// Guild info 0x11f (isLong false) and 0x120; the fields as the wire gives them.
struct GuildInfo {
  uint32_t guildIndex;
  const uint8_t* guid;
  const wchar* name;
  const wchar* tag;
  uint32_t state, territory;
  const uint32_t* cape;
  uint32_t faction, factionPoints;
  uint32_t statistic1, statistic2, statistic3;
  uint32_t infoFlags;
};
void GuildCliOnInfo(const GuildInfo& info, bool isLong);
// Clears everything (refresh and slot destruction); notices of the alliance
// emptying only.
void GuildCliClearAll(GuildCliContext* context);

// --- guclialliance
void GuildCliAllianceAdd(uint32_t guildIndex, const uint8_t guid[16], uint32_t rank,
                         uint32_t value);
void GuildCliAllianceRemove(const uint8_t guid[16]);
// Destroys every list entry; notifyEmptied broadcasts 0x100000c8.
void GuildCliAllianceEmpty(GuildCliContext* context, bool notifyEmptied);
void GuildCliAllianceDestroyAll(GuildCliContext* context);
// After guild info: entries of this guid take the record's index.
bool GuildCliAllianceAdopt(GuildCliContext* context, const uint8_t guid[16], uint32_t guildIndex);
void GuildCliSetOwnEntry(GuildCliContext* context, uint32_t guildIndex, const uint8_t guid[16]);

// --- guclimember
void GuildCliMemberAdd(const wchar* name, const wchar* displayName, const wchar* secondName,
                       const wchar* note, const uint32_t numbers[4], uint32_t rank);
void GuildCliMemberRemove(const wchar* name);
GuildMemberUpdate* GuildCliMemberUpdate(GuildCliContext* context);
// False when there is no pending update (the caller refuses the message).
bool GuildCliMemberApply(const wchar* name);
void GuildCliRosterClear(GuildCliContext* context);

// --- gucliinvite
void GuildCliInviteAdd(const uint8_t guid[16], const wchar* guildName, const wchar* tag,
                       const wchar* name, uint32_t valueA, uint32_t valueB, uint32_t kind);
void GuildCliInviteRemove(const uint8_t guid[16], uint32_t kind);
// Removes every invitation of a kind, each with 0x100000d4 when notify.
void GuildCliInviteRemoveKind(GuildCliContext* context, uint32_t kind, bool notify);
void GuildCliInviteClear(GuildCliContext* context);

// --- guclievent
void GuildCliEventAdd(uint32_t value, const wchar* text);
void GuildCliEventClear(GuildCliContext* context);

// --- gucliapi: map owners and the channel
void GuildCliMapOwnerAdd(const GuildMapOwner& owner);
void GuildCliMapOwnersComplete(uint32_t valueByte);
void GuildCliRegisterMessages();
