// The invitations the player or his guild received: records by slot (slot 0
// reserved, freed slots reused last-freed first) with a count per kind.
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "krz/guild/cli/guclipriv.h"
#include "krz/mission/modcli.h"

namespace {

// Empties a slot; returns nothing, the caller notifies.
void Unslot(GuildCliContext* context, uint32_t slot) {
  // The entry is dereferenced unchecked, so callers pass only an occupied slot; its kind is needed
  // for the count before FREE.
  GuildInvitation* invitation = context->invitations[slot];
  --context->inviteCounts[invitation->kind];
  context->invitations[slot] = nullptr;
  // GuildCliTakeSlot pops from the end: after slots 2 and then 4 are freed, the next invitation
  // gets 4.
  context->freeInviteSlots.Add(slot);
  FREE(invitation);
}

// Carries the slot number alone, because the record is already freed when this is sent.
void NotifyRemoved(uint32_t slot) {
  GuildNoticeValue notice = {slot};
  ModCliNotify(GUILD_NOTICE_INVITE_REMOVED, &notice);
}

}  // namespace

// kind indexes inviteCounts unchecked, so the caller must have refused any kind from
// GUILD_INVITE_KINDS up.
void GuildCliInviteAdd(const uint8_t guid[16], const wchar* guildName, const wchar* tag,
                       const wchar* name, uint32_t valueA, uint32_t valueB, uint32_t kind) {
  GuildCliContext* context = GuildCliGetContext();
  // On an empty table this also adds the reserved slot 0, so the first invitation gets slot 1.
  uint32_t slot = GuildCliTakeSlot(context->invitations, context->freeInviteSlots);
  auto* invitation = static_cast<GuildInvitation*>(ALLOCZERO(sizeof(GuildInvitation)));
  StrCopy(invitation->guildName, guildName, GUILD_NAME_CHARS);
  StrCopy(invitation->tag, tag, GUILD_TAG_KEPT + 1);
  StrCopy(invitation->name, name, GUILD_NAME_CHARS);
  invitation->valueA = valueA;
  invitation->valueB = valueB;
  invitation->timeReceived = TimeGetMs();
  invitation->slot = slot;
  invitation->kind = kind;
  memcpy(invitation->guid, guid, 16);
  context->invitations[slot] = invitation;
  ++context->inviteCounts[kind];
  // Sent once table and count agree, since a listener may query both. The notice lends the record,
  // which lives until its slot is emptied.
  GuildNoticeInvitation notice = {invitation};
  ModCliNotify(GUILD_NOTICE_INVITE_ADDED, &notice);
}

// Guid and kind must both match. Only the lowest matching slot is emptied; without a match nothing
// changes and no notice goes out.
void GuildCliInviteRemove(const uint8_t guid[16], uint32_t kind) {
  GuildCliContext* context = GuildCliGetContext();
  for (uint32_t slot = 1; slot < context->invitations.Count(); ++slot) {
    const GuildInvitation* invitation = context->invitations[slot];
    if (!invitation || invitation->kind != kind || memcmp(invitation->guid, guid, 16)) continue;
    Unslot(context, slot);
    NotifyRemoved(slot);
    return;
  }
}

void GuildCliInviteRemoveKind(GuildCliContext* context, uint32_t kind, bool notify) {
  // The table is read again after each notice: a window may change it.
  for (uint32_t slot = 1; slot < context->invitations.Count(); ++slot) {
    const GuildInvitation* invitation = context->invitations[slot];
    if (!invitation || invitation->kind != kind) continue;
    Unslot(context, slot);
    if (!notify) continue;
    NotifyRemoved(slot);
    context = GuildCliGetContext();
  }
  // Done only on the silent path: after notices a window may have added an invitation of this
  // kind, and a reset would lose it from the count.
  if (!notify) context->inviteCounts[kind] = 0;
}

// Sends no notices. The free list must go with the table, or a stale number would later be handed
// out beyond the emptied table's end.
void GuildCliInviteClear(GuildCliContext* context) {
  for (GuildInvitation* invitation : context->invitations) FREE(invitation);
  context->invitations.Clear();
  context->freeInviteSlots.Clear();
  memset(context->inviteCounts, 0, sizeof(context->inviteCounts));
}

// ---------------------------------------------------------------- queries

const GuildInvitation* GuildCliGetInvitation(uint32_t slot) {
  GuildCliContext* context = GuildCliGetContext();
  return slot < context->invitations.Count() ? context->invitations[slot] : nullptr;
}

const uint8_t* GuildCliGetInvitationGuid(uint32_t slot) {
  const GuildInvitation* invitation = GuildCliGetInvitation(slot);
  return invitation ? invitation->guid : nullptr;
}

// Start with *cursor at 0. The cursor is moved past each slot read, so the next call continues
// there; reserved and freed slots are skipped.
const GuildInvitation* GuildCliEnumInvitations(uint32_t* cursor) {
  GuildCliContext* context = GuildCliGetContext();
  while (*cursor < context->invitations.Count()) {
    GuildInvitation* invitation = context->invitations[(*cursor)++];
    if (invitation) return invitation;
  }
  return nullptr;
}

uint32_t GuildCliGetInviteCount(uint32_t kind) {
  return kind < GUILD_INVITE_KINDS ? GuildCliGetContext()->inviteCounts[kind] : 0;
}
