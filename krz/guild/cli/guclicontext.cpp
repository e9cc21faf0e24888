// The guild client's context for module slot 15, the guild table (records by
// guild index from a block pool, hashed by guid) with the two forms of guild
// info, and the life cycle: reset after a lost connection, connect, refresh.
#include <cstring>
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/bytehash.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "krz/guild/cli/guclipriv.h"
#include "krz/mission/modcli.h"

// Keeps the guild client's state in one heap block, where each guild record is owned by its index
// slot and also linked into a hash by guid. Incoming guild info creates or updates a record,
// relinks it if its guid changed, ties it to the alliance and then sends a notice. Full clearing
// empties the alliance, events, invites and roster along with the table, while a reset drops the
// table but keeps alliance entries with their indices zeroed.
GuildCliContext* GuildCliCreate() {
  return new (ALLOCZERO(sizeof(GuildCliContext))) GuildCliContext();
}

void GuildCliDestroy(GuildCliContext* context) {
  if (!context) return;
  // Clearing comes first because it still uses the context's pool and containers, which the
  // explicit destructor call then ends.
  GuildCliClearAll(context);
  GuildCliAllianceDestroyAll(context);
  context->~GuildCliContext();
  FREE(context);
}

GuildCliContext* GuildCliGetContext() {
  auto* context = static_cast<GuildCliContext*>(PropGet(PROP_SLOT_GUILD));
  ASSERTMSG(context, "GuildCliContext");
  return context;
}

// ---------------------------------------------------------------- guild table

namespace {

uint32_t GuidHash(const uint8_t guid[16]) { return ByteHash(guid, 16); }

}  // namespace

GuildClient::Guild* GuildCliLookup(GuildCliContext* context, uint32_t guildIndex) {
  // Index 0 stands for the player's own guild. An index past the table or an empty slot gives
  // null, so callers must check the result.
  if (!guildIndex) guildIndex = context->playerGuild;
  if (guildIndex >= context->guilds.Count()) return nullptr;
  GuildNode* node = context->guilds[guildIndex];
  return node ? &node->guild : nullptr;
}

GuildNode* GuildCliFindNode(GuildCliContext* context, const uint8_t guid[16]) {
  uint32_t hash = GuidHash(guid);
  // Different guids can share a 32-bit hash, so the full 16 bytes decide the match.
  for (GuildNode* node = context->guildHash.FindFirst(hash); node;
       node = context->guildHash.FindNext(node))
    if (!memcmp(node->guild.guid, guid, 16)) return node;
  return nullptr;
}

void GuildCliClearTable(GuildCliContext* context) {
  // Iterating by reference lets the loop null the slot itself. Nodes were built by placement new
  // in pool memory, so each is destroyed by hand before its block goes back.
  for (GuildNode*& node : context->guilds) {
    if (!node) continue;
    node->~GuildNode();
    context->guildPool.Free(node);
    node = nullptr;
  }
  context->guilds.Clear();
  context->guildHash.Clear();
  context->flaggedGuild = 0;
}

void GuildCliOnInfo(const GuildInfo& info, bool isLong) {
  GuildCliContext* context = GuildCliGetContext();
  TArray<GuildNode*>& guilds = context->guilds;
  if (info.guildIndex >= guilds.Count()) {
    unsigned old = guilds.Count();
    guilds.GrowSetCount(info.guildIndex + 1, info.guildIndex + 1);
    // New slots are nulled because null marks an empty slot. With 3 slots and index 7, the table
    // grows to 8 and slots 3 to 7 are cleared.
    for (unsigned n = old; n < guilds.Count(); ++n) guilds[n] = nullptr;
  }
  GuildNode* node = guilds[info.guildIndex];
  bool fresh = !node;
  if (fresh) {
    node = new (context->guildPool.Alloc(sizeof(GuildNode), __FILE__)) GuildNode();
    memset(&node->guild, 0, sizeof(node->guild));
    guilds[info.guildIndex] = node;
  }
  GuildClient::Guild& guild = node->guild;
  // This must be worked out before the new guid is copied in below; a fresh node always counts as
  // changed.
  bool guidChanged = fresh || memcmp(guild.guid, info.guid, 16) != 0;
  if (isLong) {
    // Plain assignment drops all earlier flags; those that still apply are added again below.
    guild.flags = GUILD_FLAG_LONG_INFO;
    guild.territory = info.territory;
    guild.statistic1 = info.statistic1;
    guild.statistic2 = info.statistic2;
    guild.statistic3 = info.statistic3;
  } else {
    // Short info for an unchanged guid keeps the flags, territory and first two statistics from
    // earlier long info. A new guid means another guild now has this index, so they are reset.
    if (guidChanged) {
      guild.flags = 0;
      guild.statistic1 = 0;
      guild.statistic2 = 0;
      guild.territory = GUILD_TERRITORY_NONE;
    }
    guild.statistic3 = 0;
  }
  // A record moves in the guid hash only when its guid changed: linking a
  // linked node a second time would corrupt the table.
  if (guidChanged && node->hashLink.IsLinked()) context->guildHash.Remove(node);
  memcpy(guild.guid, info.guid, 16);
  guild.guildIndex = info.guildIndex;
  guild.state = info.state;
  guild.faction = info.faction;
  guild.factionPoints = info.factionPoints;
  memcpy(guild.cape, info.cape, sizeof(guild.cape));
  StrCopy(guild.name, info.name, GUILD_NAME_CHARS);
  StrCopy(guild.tag, info.tag, GUILD_TAG_KEPT + 1);
  if (info.infoFlags & 1) guild.flags |= GUILD_FLAG_INFO_0;
  if (info.infoFlags & 2) guild.flags |= GUILD_FLAG_INFO_1;
  if (!node->hashLink.IsLinked()) context->guildHash.Add(node, GuidHash(guild.guid));
  // This tests the record's flag, not the message, so a bit kept from earlier info also counts.
  if (guild.flags & GUILD_FLAG_INFO_1) context->flaggedGuild = info.guildIndex;
  // Runs before the notice so that its receivers see the alliance flag.
  if (GuildCliAllianceAdopt(context, guild.guid, info.guildIndex))
    guild.flags |= GUILD_FLAG_ALLIANCE;
  GuildNoticeInfo notice = {info.guildIndex, &guild};
  ModCliNotify(isLong ? GUILD_NOTICE_LONG_INFO : GUILD_NOTICE_SHORT_INFO, &notice);
}

// ---------------------------------------------------------------- life cycle

void GuildCliClearAll(GuildCliContext* context) {
  context->playerName[0] = 0;
  context->markerFlag = 0;
  context->playerGuild = 0;
  context->connectValue = 0;
  context->playerRank = 0;
  context->guildHall = GUILD_MAP_NONE;
  context->announcement[0] = 0;
  context->author[0] = 0;
  memset(context->playerGuid, 0, sizeof(context->playerGuid));
  GuildCliAllianceEmpty(context, false);
  GuildCliEventClear(context);
  GuildCliClearTable(context);
  GuildCliInviteClear(context);
  GuildCliRosterClear(context);
}

void GuildCliReset() {
  GuildCliContext* context = GuildCliGetContext();
  context->playerGuild = 0;
  context->playerRank = 0;
  // Entries survive the reset, but their indices refer to records about to be freed.
  for (GuildAllianceEntry* entry = context->alliance.Head(); entry;
       entry = context->alliance.Next(entry))
    entry->guildIndex = 0;
  if (context->ownEntry) context->ownEntry->guildIndex = 0;
  GuildCliClearTable(context);
}

void GuildCliOnConnect() {
  GuildCliContext* context = GuildCliGetContext();
  context->playerGuild = 0;
  context->playerRank = 0;
}

void GuildCliRefresh() {
  // Clearing precedes both notices, so handlers find the state already emptied.
  GuildCliClearAll(GuildCliGetContext());
  ModCliNotify(GUILD_NOTICE_ALLIANCE_EMPTIED, nullptr);
  ModCliNotify(GUILD_NOTICE_LEFT, nullptr);
}

uint32_t GuildCliGetConnectValue() { return GuildCliGetContext()->connectValue; }
