// The alliance of the player's guild: the own entry (made by 0x117 with rank
// 3), the list of the other guilds (the leading guild first) hashed by guid,
// adding (0x115) and removing (0x116) entries with their notices, and the
// alliance queries.
#include <cstring>
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/bytehash.h"
#include "krz/guild/cli/guclipriv.h"
#include "krz/mission/modcli.h"

namespace {

// Holds the alliance as heap entries that sit both in an ordered list and in a hash by guid, while
// the own entry stays outside both. Adding replaces an entry of the same guid, and adding and
// removing send notices on the way; a listener may run other code, so the context is fetched again
// after a notice before it is used further. When a leading guild enters the list the own entry is
// announced as removed, and when that guild leaves the own entry is announced as added again. The
// queries look at the list first and fall back to the own entry.
uint32_t GuidHash(const uint8_t guid[16]) { return ByteHash(guid, 16); }

GuildAllianceEntry* NewEntry(uint32_t guildIndex, uint32_t value, uint32_t rank,
                             const uint8_t guid[16]) {
  // Placement new on a zeroed block means the entry must be released with DestroyEntry and not
  // with delete. Linking it into the list and the hash is left to the caller.
  auto* entry = new (ALLOCZERO(sizeof(GuildAllianceEntry))) GuildAllianceEntry();
  entry->guildIndex = guildIndex;
  entry->value = value;
  entry->rank = rank;
  memcpy(entry->guid, guid, 16);
  return entry;
}

void DestroyEntry(GuildAllianceEntry* entry) {
  entry->~GuildAllianceEntry();  // the links unlink themselves
  FREE(entry);
}

GuildAllianceEntry* FindListEntry(GuildCliContext* context, const uint8_t guid[16]) {
  uint32_t hash = GuidHash(guid);
  // Different guids can share a hash, so each candidate's 16 bytes are compared. The own entry is
  // not in the hash and is not found here.
  for (GuildAllianceEntry* entry = context->allianceHash.FindFirst(hash); entry;
       entry = context->allianceHash.FindNext(entry))
    if (!memcmp(entry->guid, guid, 16)) return entry;
  return nullptr;
}

void NotifyEntry(const GuildAllianceEntry* entry) {
  GuildNoticeEntry notice = {entry};
  ModCliNotify(GUILD_NOTICE_ALLIANCE_ADDED, &notice);
}

void NotifyRemoved(uint32_t guildIndex) {
  GuildNoticeValue notice = {guildIndex};
  ModCliNotify(GUILD_NOTICE_ALLIANCE_REMOVED, &notice);
}

// The entry of a guild index: the list first, then the own entry.
const GuildAllianceEntry* FindByIndex(GuildCliContext* context, uint32_t guildIndex) {
  // Index 0 asks for the player's own guild.
  if (!guildIndex) guildIndex = context->playerGuild;
  for (GuildAllianceEntry* entry = context->alliance.Head(); entry;
       entry = context->alliance.Next(entry))
    if (entry->guildIndex == guildIndex) return entry;
  if (context->ownEntry && context->ownEntry->guildIndex == guildIndex) return context->ownEntry;
  return nullptr;
}

}  // namespace

void GuildCliAllianceAdd(uint32_t guildIndex, const uint8_t guid[16], uint32_t rank,
                         uint32_t value) {
  GuildCliContext* context = GuildCliGetContext();
  if (GuildAllianceEntry* old = FindListEntry(context, guid)) {
    // Both values are copied first, since the notices need them after the entry is freed.
    uint32_t oldIndex = old->guildIndex, oldRank = old->rank;
    DestroyEntry(old);
    NotifyRemoved(oldIndex);
    context = GuildCliGetContext();
    // If the new entry leads as well, listeners get four notices in order: old leader removed, own
    // entry added, own entry removed, new leader added.
    if (oldRank == GUILD_ALLIANCE_LEADER && context->ownEntry) NotifyEntry(context->ownEntry);
  }
  context = GuildCliGetContext();
  GuildAllianceEntry* entry = NewEntry(guildIndex, value, rank, guid);
  if (rank == GUILD_ALLIANCE_LEADER) {
    if (context->ownEntry) NotifyRemoved(context->ownEntry->guildIndex);
    context = GuildCliGetContext();
    // The head position is what lets GuildCliGetAllianceLeader test only the first entry.
    context->alliance.InsertHead(entry);
  } else {
    context->alliance.InsertTail(entry);
  }
  // The entry is in the list and the hash before its notice goes out, so a listener's query
  // already finds it.
  context->allianceHash.Add(entry, GuidHash(guid));
  NotifyEntry(entry);
}

void GuildCliAllianceRemove(const uint8_t guid[16]) {
  GuildCliContext* context = GuildCliGetContext();
  GuildAllianceEntry* entry = FindListEntry(context, guid);
  if (!entry && context->ownEntry && !memcmp(context->ownEntry->guid, guid, 16))
    entry = context->ownEntry;
  if (!entry) return;
  // When the player's guild itself leaves, the whole list goes, not just one entry.
  if (entry->guildIndex == context->playerGuild) {
    GuildCliAllianceEmpty(context, true);
    return;
  }
  if (entry == context->ownEntry) return;  // the own entry leaves only with the guild
  uint32_t index = entry->guildIndex, rank = entry->rank;
  DestroyEntry(entry);
  NotifyRemoved(index);
  context = GuildCliGetContext();
  if (rank == GUILD_ALLIANCE_LEADER && context->ownEntry) NotifyEntry(context->ownEntry);
}

// The loop takes the head each time and ends only because DestroyEntry unlinks it. The own entry
// survives, and with notifyEmptied it is announced after the emptied notice, so listeners that
// cleared their view show it again.
void GuildCliAllianceEmpty(GuildCliContext* context, bool notifyEmptied) {
  while (GuildAllianceEntry* entry = context->alliance.Head()) DestroyEntry(entry);
  context->allianceHash.Clear();
  if (!notifyEmptied) return;
  ModCliNotify(GUILD_NOTICE_ALLIANCE_EMPTIED, nullptr);
  context = GuildCliGetContext();
  if (context->ownEntry) NotifyEntry(context->ownEntry);
}

// Sends no notices; LeaveGuild sends them once its state is cleared.
void GuildCliAllianceDestroyAll(GuildCliContext* context) {
  GuildCliAllianceEmpty(context, false);
  if (context->ownEntry) DestroyEntry(context->ownEntry);
  context->ownEntry = nullptr;
}

// Gives entries already held for this guid a new guild index and tells whether there were any. The
// hash is keyed by guid, so the entries keep their place in it.
bool GuildCliAllianceAdopt(GuildCliContext* context, const uint8_t guid[16], uint32_t guildIndex) {
  bool adopted = false;
  for (GuildAllianceEntry* entry = context->alliance.Head(); entry;
       entry = context->alliance.Next(entry)) {
    if (memcmp(entry->guid, guid, 16)) continue;
    entry->guildIndex = guildIndex;
    adopted = true;
  }
  if (context->ownEntry && !memcmp(context->ownEntry->guid, guid, 16)) {
    context->ownEntry->guildIndex = guildIndex;
    adopted = true;
  }
  return adopted;
}

void GuildCliSetOwnEntry(GuildCliContext* context, uint32_t guildIndex, const uint8_t guid[16]) {
  if (context->ownEntry) DestroyEntry(context->ownEntry);
  // The entry starts with the leader rank and value 0, joins neither list nor hash, and causes no
  // notice here.
  context->ownEntry = NewEntry(guildIndex, 0, GUILD_ALLIANCE_LEADER, guid);
}

// ---------------------------------------------------------------- queries

uint32_t GuildCliGetAllianceLeader() {
  GuildCliContext* context = GuildCliGetContext();
  const GuildAllianceEntry* first = context->alliance.Head();
  if (first && first->rank == GUILD_ALLIANCE_LEADER) return first->guildIndex;
  return context->ownEntry ? context->ownEntry->guildIndex : 0;
}

bool GuildCliIsAllianceLeader() {
  GuildCliContext* context = GuildCliGetContext();
  // Without a guild the leader query can answer 0, which would equal playerGuild, hence the first
  // test. The rank must be the highest one.
  return context->playerGuild && context->playerRank == GUILD_RANKS - 1 &&
         GuildCliGetAllianceLeader() == context->playerGuild;
}

uint32_t GuildCliGetAllianceRank(uint32_t guildIndex) {
  const GuildAllianceEntry* entry = FindByIndex(GuildCliGetContext(), guildIndex);
  return entry ? entry->rank : 0;
}

const uint8_t* GuildCliGetAllianceGuid(uint32_t guildIndex) {
  const GuildAllianceEntry* entry = FindByIndex(GuildCliGetContext(), guildIndex);
  return entry ? entry->guid : nullptr;
}

const GuildAllianceEntry* GuildCliEnumAllianceGuilds(const GuildAllianceEntry* previous) {
  GuildCliContext* context = GuildCliGetContext();
  // With an empty list the own entry is the whole enumeration: null yields it, and passing it back
  // ends the walk.
  if (context->alliance.Empty()) return previous ? nullptr : context->ownEntry;
  if (!previous) return context->alliance.Head();
  // The own entry is not a list member, so Next must not be asked about it if the list filled
  // during the walk.
  if (previous == context->ownEntry) return nullptr;
  return context->alliance.Next(previous);
}

uint32_t GuildCliGetAllianceEntryGuild(const GuildAllianceEntry* entry) {
  return entry ? entry->guildIndex : 0;
}
uint32_t GuildCliGetAllianceEntryRank(const GuildAllianceEntry* entry) {
  return entry ? entry->rank : 0;
}
uint32_t GuildCliGetAllianceEntryValue(const GuildAllianceEntry* entry) {
  return entry ? entry->value : 0;
}

// The head of the list sets the faction, and points are summed over entries of rank 2 or more in
// that faction. If the head has rank 3 and 500 points, a rank 2 guild of the same faction 300 and
// a rank 1 guild 200, the result is 800. With an empty list the own guild's values are used;
// without a record the answer is GUILD_FACTION_NONE and 0.
void GuildCliGetAllianceFaction(uint32_t* outFaction, uint32_t* outPoints) {
  GuildCliContext* context = GuildCliGetContext();
  uint32_t faction = GUILD_FACTION_NONE, points = 0;
  if (context->alliance.Empty()) {
    const GuildClient::Guild* guild =
        context->ownEntry && context->ownEntry->guildIndex
            ? GuildCliLookup(context, context->ownEntry->guildIndex)
            : nullptr;
    if (guild) {
      faction = guild->faction;
      points = guild->factionPoints;
    }
  } else {
    const GuildAllianceEntry* first = context->alliance.Head();
    const GuildClient::Guild* leader =
        first->guildIndex ? GuildCliLookup(context, first->guildIndex) : nullptr;
    if (leader) {
      faction = leader->faction;
      for (GuildAllianceEntry* entry = context->alliance.Head(); entry;
           entry = context->alliance.Next(entry)) {
        if (entry->rank <= 1 || !entry->guildIndex) continue;
        const GuildClient::Guild* guild = GuildCliLookup(context, entry->guildIndex);
        if (guild && guild->faction == faction) points += guild->factionPoints;
      }
    }
  }
  if (outFaction) *outFaction = faction;
  if (outPoints) *outPoints = points;
}

const wchar* GuildCliEnumRelatedGuildNames(unsigned* index) {
  (void)index;
  return nullptr;
}
