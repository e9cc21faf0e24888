// The roster of the player's guild: members by slot (slot 0 reserved, freed
// slots reused last-freed first) hashed by name, the member count and the six
// rank counts, and the one pending member update that 0x129 applies.
#include <cstring>
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "krz/guild/cli/guclipriv.h"
#include "krz/mission/modcli.h"

namespace {

// The hash only narrows the search: different names can share one, so StrCmp decides. Returns null
// for an unknown name.
GuildMemberNode* FindMember(GuildCliContext* context, const wchar* name) {
  uint32_t hash = StrHash(name);
  for (GuildMemberNode* node = context->memberHash.FindFirst(hash); node;
       node = context->memberHash.FindNext(node))
    if (!StrCmp(node->member.name, name)) return node;
  return nullptr;
}

// The node was built with placement new in ALLOCZERO memory, so the destructor is called by hand
// before FREE. It also has to take the node out of memberHash, as no caller unlinks it.
void DestroyMember(GuildMemberNode* node) {
  node->~GuildMemberNode();
  FREE(node);
}

// Takes a member out of its slot and the counts; returns its slot.
uint32_t Unslot(GuildCliContext* context, GuildMemberNode* node) {
  // Slot and rank are read from the node before DestroyMember frees it.
  uint32_t slot = node->member.slot;
  context->members[slot] = nullptr;
  context->freeMemberSlots.Add(slot);
  --context->memberCount;
  --context->rankCounts[node->member.rank];
  DestroyMember(node);
  return slot;
}

void NotifyRemoved(uint32_t slot) {
  GuildNoticeValue notice = {slot};
  ModCliNotify(GUILD_NOTICE_MEMBER_REMOVED, &notice);
}

}  // namespace

// rank indexes rankCounts unchecked, so the caller must have refused ranks from GUILD_RANKS up.
void GuildCliMemberAdd(const wchar* name, const wchar* displayName, const wchar* secondName,
                       const wchar* note, const uint32_t numbers[4], uint32_t rank) {
  GuildCliContext* context = GuildCliGetContext();
  // A name is kept once: the old record goes first, with its own notice. Its slot is then on top
  // of the free list, so the new record normally takes the same one.
  if (GuildMemberNode* old = FindMember(context, name)) {
    NotifyRemoved(Unslot(context, old));
    // Listeners ran during the notice, so the context is fetched again before use.
    context = GuildCliGetContext();
  }
  uint32_t slot = GuildCliTakeSlot(context->members, context->freeMemberSlots);
  auto* node = new (ALLOCZERO(sizeof(GuildMemberNode))) GuildMemberNode();
  GuildMember& member = node->member;
  StrCopy(member.name, name, GUILD_PLAYER_CHARS);
  // An empty display name falls back to the name, so "Ann" sent with "" shows as "Ann".
  StrCopy(member.displayName, displayName[0] ? displayName : name, GUILD_PLAYER_CHARS);
  StrCopy(member.secondName, secondName, GUILD_PLAYER_CHARS);
  StrCopy(member.note, note, GUILD_NOTE_CHARS);
  // numbers[0] is not kept; the other three go to statusValue, valueV and onlineValue.
  member.statusValue = numbers[1];
  member.statusTime = TimeGetMs();
  member.valueV = numbers[2];
  member.onlineValue = numbers[3];
  member.rank = rank;
  member.slot = slot;
  context->members[slot] = node;
  // Hashed from the stored copy, the same text FindMember compares.
  context->memberHash.Add(node, StrHash(member.name));
  ++context->memberCount;
  ++context->rankCounts[rank];
  GuildNoticeName notice = {member.name};
  ModCliNotify(GUILD_NOTICE_MEMBER_ADDED, &notice);
}

void GuildCliMemberRemove(const wchar* name) {
  GuildCliContext* context = GuildCliGetContext();
  if (GuildMemberNode* node = FindMember(context, name)) NotifyRemoved(Unslot(context, node));
}

// Created zeroed on first use, so flags start empty; later calls return the same update and add to
// it until it is applied or the roster is cleared.
GuildMemberUpdate* GuildCliMemberUpdate(GuildCliContext* context) {
  if (!context->memberUpdate)
    context->memberUpdate = static_cast<GuildMemberUpdate*>(ALLOCZERO(sizeof(GuildMemberUpdate)));
  return context->memberUpdate;
}

// False means only that nothing is pending. An unknown name gives true and leaves the update for a
// later call.
bool GuildCliMemberApply(const wchar* name) {
  GuildCliContext* context = GuildCliGetContext();
  GuildMemberUpdate* update = context->memberUpdate;
  if (!update) return false;
  GuildMemberNode* node = FindMember(context, name);
  if (!node) return true;  // the update stays pending
  GuildMember& member = node->member;
  // Filled before the fields change, so listeners get the previous status time and online value.
  // The name points into the record, which stays in place.
  GuildNoticeMemberUpdated notice = {member.name, member.statusTime, member.onlineValue};
  if (update->flags & GUILD_UPDATE_DISPLAY_NAME)
    StrCopy(member.displayName, update->displayName, GUILD_PLAYER_CHARS);
  if (update->flags & GUILD_UPDATE_NOTE) StrCopy(member.note, update->note, GUILD_NOTE_CHARS);
  if (update->flags & GUILD_UPDATE_STATUS) {
    member.statusValue = update->statusValue;
    member.onlineValue = update->onlineValue;
    member.statusTime = TimeGetMs();
  }
  if (update->flags & GUILD_UPDATE_RANK) {
    // The member moves from one count to the other: going from rank 2 to 4 lowers rankCounts[2]
    // and raises rankCounts[4]. The new rank must be below GUILD_RANKS.
    --context->rankCounts[member.rank];
    member.rank = update->rank;
    ++context->rankCounts[member.rank];
  }
  // Released and cleared before the notice, so a listener finds no pending update and the same one
  // can't be applied twice.
  FREE(update);
  context->memberUpdate = nullptr;
  ModCliNotify(GUILD_NOTICE_MEMBER_UPDATED, &notice);
  return true;
}

// Sends no notices. It also drops a pending update, which would otherwise reach a member of the
// next roster.
void GuildCliRosterClear(GuildCliContext* context) {
  for (GuildMemberNode* node : context->members)
    if (node) DestroyMember(node);
  context->members.Clear();
  context->freeMemberSlots.Clear();
  context->memberHash.Clear();
  context->memberCount = 0;
  memset(context->rankCounts, 0, sizeof(context->rankCounts));
  FREE(context->memberUpdate);
  context->memberUpdate = nullptr;
}

// ---------------------------------------------------------------- queries

const GuildMember* GuildCliGetMember(uint32_t slot) {
  GuildCliContext* context = GuildCliGetContext();
  if (slot >= context->members.Count() || !context->members[slot]) return nullptr;
  return &context->members[slot]->member;
}

// Start with *cursor at 0; it is left after the returned slot. Null means the end, as empty slots
// are skipped.
const GuildMember* GuildCliEnumMembers(uint32_t* cursor) {
  GuildCliContext* context = GuildCliGetContext();
  while (*cursor < context->members.Count()) {
    GuildMemberNode* node = context->members[(*cursor)++];
    if (node) return &node->member;
  }
  return nullptr;
}

uint32_t GuildCliGetMemberCount() { return GuildCliGetContext()->memberCount; }

uint32_t GuildCliGetRankCount(uint32_t rank) {
  return rank < GUILD_RANKS ? GuildCliGetContext()->rankCounts[rank] : 0;
}

// Adds the three highest ranks, 3 to 5: one member of rank 5 and one of rank 3 give 2.
uint32_t GuildCliGetSeniorCount() {
  const uint32_t* counts = GuildCliGetContext()->rankCounts;
  return counts[3] + counts[4] + counts[5];
}
