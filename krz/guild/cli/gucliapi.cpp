// The guild client's API and channel: the queries of the guild table and the
// player's guild, the 13 requests with their rank conditions, the map owners
// (sorted by map id once the list is complete), and the 31 receive rows of the
// guild messages 0x115..0x133 on channel 0.
//
// Server data never asserts: a message that needs a guild record for an index
// without one, 0x129 without a pending update, an invitation kind of 3 or more,
// a rank of 6 or more and a map owner or history event beyond
// MODCLI_LIST_LIMIT are refused with one log line each (ModCliRefuse).
#include <cstring>
#include <iterator>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "krz/comm/commcli.h"
#include "krz/guild/cli/guclipriv.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/modcli.h"

namespace {

// Turns guild messages into changes of the client's state and UI calls into requests. Messages
// with fields are described by a definition array and by an unpacked record, which static_asserts
// tie together in size. A receive handler reads the record, updates the context or the guild table
// and then usually sends a notice, so that listeners query the new state. A request tests the
// player's rank where one is needed, fills a record and sends it. Map owners are collected one by
// one and sorted when the list is complete, which the binary search in GuildCliGetMapOwner depends
// on.
constexpr uint32_t kAnnouncementChannel = 10;
constexpr uint32_t kAnnouncementString = 532;

// ---------------------------------------------------------------- definitions

#define GUILD_CAPE_FIELDS \
  MODCLI_U8, MODCLI_U8, MODCLI_U8, MODCLI_U8, MODCLI_U8, MODCLI_U16, MODCLI_U8
// The string lengths use the same constants as the wchar arrays in the records, so a changed
// constant moves both sides together.
constexpr uint32_t kName = ModCliStr(GUILD_PLAYER_CHARS);
constexpr uint32_t kGuildName = ModCliStr(GUILD_NAME_CHARS);
constexpr uint32_t kTag = ModCliStr(GUILD_TAG_CHARS);
constexpr uint32_t kNote = ModCliStr(GUILD_NOTE_CHARS);
constexpr uint32_t kGuid = ModCliBlk(16);

// Client to server.
constexpr uint32_t kSendB1[] = {0xb1, MODCLI_U32, kName};
constexpr uint32_t kSendB2[] = {0xb2, MODCLI_U32, kName};
// The last byte is the invitation kind, 0, 1 or 2, set by the three invite requests.
constexpr uint32_t kSendB3[] = {0xb3, MODCLI_U32, kGuildName, MODCLI_U8};
// Accepting (0xb4) and declining (0xb5) have the same fields and share RecInvitation; only the
// message id differs.
constexpr uint32_t kSendB4[] = {0xb4, MODCLI_U32, kGuid, MODCLI_U8};
constexpr uint32_t kSendB5[] = {0xb5, MODCLI_U32, kGuid, MODCLI_U8};
constexpr uint32_t kSendB6[] = {0xb6, MODCLI_U32, kName};
constexpr uint32_t kSendB7[] = {0xb7, MODCLI_U32, MODCLI_U16};
constexpr uint32_t kSendB8[] = {0xb8, MODCLI_U32, kName};
constexpr uint32_t kSendB9[] = {0xb9, MODCLI_U32};
constexpr uint32_t kSendBa[] = {0xba, MODCLI_U32};
constexpr uint32_t kSendBb[] = {0xbb, MODCLI_U32, kName};
constexpr uint32_t kSendBc[] = {0xbc, MODCLI_U32, ModCliStr(GUILD_ANNOUNCEMENT_CHARS)};
constexpr uint32_t kSendBd[] = {0xbd, MODCLI_U32, MODCLI_U8, kGuildName};

// Server to client.
constexpr uint32_t kRecv115[] = {0x115, MODCLI_U16, kGuid, MODCLI_U8, MODCLI_U32};
constexpr uint32_t kRecv116[] = {0x116, kGuid};
constexpr uint32_t kRecv117[] = {0x117, MODCLI_U16, kGuid, MODCLI_U8};
constexpr uint32_t kRecv118[] = {0x118};
constexpr uint32_t kRecv119[] = {0x119,      MODCLI_U16, MODCLI_U8, MODCLI_U8, MODCLI_U32,
                                 kGuildName, kTag,       GUILD_CAPE_FIELDS};
constexpr uint32_t kRecv11a[] = {0x11a, MODCLI_U32, MODCLI_U8};
constexpr uint32_t kRecv11b[] = {0x11b};
constexpr uint32_t kRecv11c[] = {0x11c, MODCLI_U8};
constexpr uint32_t kRecv11d[] = {0x11d, MODCLI_U16, MODCLI_U32};
constexpr uint32_t kRecv11e[] = {0x11e, MODCLI_U32, kNote};
// The short form of the guild information has neither the territory nor the three statistics of
// 0x120.
constexpr uint32_t kRecv11f[] = {0x11f,     MODCLI_U16, kGuid,      kGuildName, kTag,
                                 MODCLI_U8, GUILD_CAPE_FIELDS,      MODCLI_U8,  MODCLI_U32,
                                 MODCLI_U8};
constexpr uint32_t kRecv120[] = {0x120,      MODCLI_U16, kGuid,      kGuildName, kTag,
                                 MODCLI_U8,  MODCLI_U8,  GUILD_CAPE_FIELDS,      MODCLI_U8,
                                 MODCLI_U32, MODCLI_U32, MODCLI_U32, MODCLI_U32, MODCLI_U8};
constexpr uint32_t kRecv121[] = {0x121, MODCLI_U16, MODCLI_U8, MODCLI_U32};
constexpr uint32_t kRecv122[] = {0x122, kGuid,      kGuildName, kTag,     kName,
                                 MODCLI_U32, MODCLI_U32, MODCLI_U8};
constexpr uint32_t kRecv123[] = {0x123, kGuid, MODCLI_U8};
constexpr uint32_t kRecv124[] = {0x124, MODCLI_U16, MODCLI_U32};
constexpr uint32_t kRecv125[] = {0x125, MODCLI_U16, MODCLI_U8};
constexpr uint32_t kRecv126[] = {0x126,      kName,      kName,      kName,      kNote,
                                 MODCLI_U32, MODCLI_U32, MODCLI_U32, MODCLI_U32, MODCLI_U8};
constexpr uint32_t kRecv127[] = {0x127, kName};
constexpr uint32_t kRecv128[] = {0x128, kName};
constexpr uint32_t kRecv129[] = {0x129, kName};
constexpr uint32_t kRecv12a[] = {0x12a, MODCLI_U32, kNote};
constexpr uint32_t kRecv12b[] = {0x12b, MODCLI_U32, MODCLI_U32};
constexpr uint32_t kRecv12c[] = {0x12c, MODCLI_U8};
constexpr uint32_t kRecv12d[] = {0x12d, MODCLI_U16};
constexpr uint32_t kRecv12e[] = {0x12e, ModCliStr(GUILD_ANNOUNCEMENT_CHARS), kName};
constexpr uint32_t kRecv12f[] = {0x12f, MODCLI_U16, MODCLI_U32};
constexpr uint32_t kRecv130[] = {0x130};
constexpr uint32_t kRecv131[] = {0x131, MODCLI_U32, MODCLI_U8};
constexpr uint32_t kRecv132[] = {0x132, MODCLI_U32};
constexpr uint32_t kRecv133[] = {0x133};
#undef GUILD_CAPE_FIELDS

// Packed records.
struct RecCookie {
  // In these records every number takes a full uint32_t whatever its width in the message. 0xb7
  // ends in a 16-bit field, yet its record is 4 + 4 + 4 = 12 bytes.
  uint32_t msgId, cookie;
};
struct RecCookieName {
  uint32_t msgId, cookie;
  wchar name[GUILD_PLAYER_CHARS];
};
struct RecInvite {
  uint32_t msgId, cookie;
  wchar name[GUILD_NAME_CHARS];
  uint32_t kind;
};
struct RecInvitation {
  uint32_t msgId, cookie;
  uint8_t guid[16];
  uint32_t kind;
};
struct RecCookieValue {
  uint32_t msgId, cookie, value;
};
struct RecAnnouncementSend {
  uint32_t msgId, cookie;
  wchar text[GUILD_ANNOUNCEMENT_CHARS];
};
struct RecRemoveByName {
  // Here the kind stands before the name, the reverse of RecInvite, because the field order has to
  // follow the definition of 0xbd.
  uint32_t msgId, cookie, kind;
  wchar name[GUILD_NAME_CHARS];
};
struct RecAllianceAdd {
  uint32_t msgId, guildIndex;
  uint8_t guid[16];
  uint32_t rank, value;
};
struct RecGuid {
  uint32_t msgId;
  uint8_t guid[16];
};
struct RecJoined {
  uint32_t msgId, guildIndex;
  uint8_t guid[16];
  uint32_t rank;
};
struct RecId {
  uint32_t msgId;
};
struct RecMapOwner {
  uint32_t msgId, mapId, valueA, kind, valueB;
  wchar guildName[GUILD_NAME_CHARS];
  wchar tag[GUILD_TAG_CHARS];
  // One word for each of the seven cape fields of the definition.
  uint32_t cape[GUILD_CAPE_WORDS];
};
struct RecValue {
  uint32_t msgId, value;
};
struct RecPair {
  // Serves several messages made of two numbers, so the meaning of first and second depends on the
  // handler.
  uint32_t msgId, first, second;
};
struct RecEvent {
  uint32_t msgId, value;
  wchar text[GUILD_NOTE_CHARS];
};
struct RecShortInfo {
  uint32_t msgId, guildIndex;
  uint8_t guid[16];
  wchar name[GUILD_NAME_CHARS];
  wchar tag[GUILD_TAG_CHARS];
  uint32_t state;
  uint32_t cape[GUILD_CAPE_WORDS];
  uint32_t faction, factionPoints, infoFlags;
};
struct RecLongInfo {
  uint32_t msgId, guildIndex;
  uint8_t guid[16];
  wchar name[GUILD_NAME_CHARS];
  wchar tag[GUILD_TAG_CHARS];
  uint32_t state, territory;
  uint32_t cape[GUILD_CAPE_WORDS];
  // The statistics arrive in the order 3, 2, 1, while GuildInfo takes them as 1, 2, 3; On120 does
  // the reordering.
  uint32_t faction, factionPoints, statistic3, statistic2, statistic1, infoFlags;
};
struct RecFaction {
  uint32_t msgId, guildIndex, faction, points;
};
struct RecInvitationRecv {
  uint32_t msgId;
  uint8_t guid[16];
  wchar guildName[GUILD_NAME_CHARS];
  wchar tag[GUILD_TAG_CHARS];
  wchar name[GUILD_PLAYER_CHARS];
  uint32_t valueA, valueB, kind;
};
struct RecInvitationRemove {
  uint32_t msgId;
  uint8_t guid[16];
  uint32_t kind;
};
struct RecMember {
  uint32_t msgId;
  wchar name[GUILD_PLAYER_CHARS];
  wchar displayName[GUILD_PLAYER_CHARS];
  wchar secondName[GUILD_PLAYER_CHARS];
  wchar note[GUILD_NOTE_CHARS];
  uint32_t numbers[4];
  uint32_t rank;
};
struct RecName {
  uint32_t msgId;
  wchar name[GUILD_PLAYER_CHARS];
};
struct RecAnnouncement {
  uint32_t msgId;
  wchar text[GUILD_ANNOUNCEMENT_CHARS];
  wchar author[GUILD_PLAYER_CHARS];
};
// These checks compare sizes only. A field added on one side stops the build, but two swapped
// numbers would pass, so the order has to be checked by hand.
static_assert(MsgDefGetSendBytes(kSendB1) == sizeof(RecCookieName));
static_assert(MsgDefGetSendBytes(kSendB3) == sizeof(RecInvite));
static_assert(MsgDefGetSendBytes(kSendB4) == sizeof(RecInvitation));
static_assert(MsgDefGetSendBytes(kSendB7) == sizeof(RecCookieValue));
static_assert(MsgDefGetSendBytes(kSendB9) == sizeof(RecCookie));
static_assert(MsgDefGetSendBytes(kSendBc) == sizeof(RecAnnouncementSend));
static_assert(MsgDefGetSendBytes(kSendBd) == sizeof(RecRemoveByName));
static_assert(MsgDefGetSendBytes(kRecv115) == sizeof(RecAllianceAdd));
static_assert(MsgDefGetSendBytes(kRecv116) == sizeof(RecGuid));
static_assert(MsgDefGetSendBytes(kRecv117) == sizeof(RecJoined));
static_assert(MsgDefGetSendBytes(kRecv119) == sizeof(RecMapOwner));
static_assert(MsgDefGetSendBytes(kRecv11a) == sizeof(RecPair));
static_assert(MsgDefGetSendBytes(kRecv11c) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kRecv11d) == sizeof(RecPair));
static_assert(MsgDefGetSendBytes(kRecv11e) == sizeof(RecEvent));
static_assert(MsgDefGetSendBytes(kRecv11f) == sizeof(RecShortInfo));
static_assert(MsgDefGetSendBytes(kRecv120) == sizeof(RecLongInfo));
static_assert(MsgDefGetSendBytes(kRecv121) == sizeof(RecFaction));
static_assert(MsgDefGetSendBytes(kRecv122) == sizeof(RecInvitationRecv));
static_assert(MsgDefGetSendBytes(kRecv123) == sizeof(RecInvitationRemove));
static_assert(MsgDefGetSendBytes(kRecv126) == sizeof(RecMember));
static_assert(MsgDefGetSendBytes(kRecv127) == sizeof(RecName));
static_assert(MsgDefGetSendBytes(kRecv12a) == sizeof(RecEvent));
static_assert(MsgDefGetSendBytes(kRecv12b) == sizeof(RecPair));
static_assert(MsgDefGetSendBytes(kRecv12e) == sizeof(RecAnnouncement));
static_assert(MsgDefGetSendBytes(kRecv131) == sizeof(RecPair));

// Hands back ModCliRefuse's value so that a handler can refuse and return in one statement.
uint32_t Refuse(uint32_t msgId, const char* reason) {
  return ModCliRefuse(GUILD_CLIENT, msgId, reason);
}

void NotifyValue(uint32_t code, uint32_t value) {
  // The notice lives in this stack frame, so a listener must copy what it wants to keep.
  GuildNoticeValue notice = {value};
  ModCliNotify(code, &notice);
}

void NotifyPair(uint32_t code, uint32_t first, uint32_t second) {
  GuildNoticePair notice = {first, second};
  ModCliNotify(code, &notice);
}

// ---------------------------------------------------------------- requests

// True when the condition holds; else 0x100000dd {cookie, 25}.
bool RankAllows(uint32_t cookie, bool allowed) {
  // A refusal uses the same notice as the server's result message 0x131, so the caller gets an
  // answer for its cookie although nothing was sent.
  if (!allowed) NotifyPair(GUILD_NOTICE_RESULT, cookie, GUILD_RESULT_RANK);
  return allowed;
}

uint32_t Rank() { return GuildCliGetContext()->playerRank; }

void SendCookieName(uint32_t msgId, uint32_t cookie, const wchar* name) {
  // The record starts zeroed, so a null name is sent as an empty string and no stale stack
  // contents follow a short name.
  RecCookieName record = {msgId, cookie, {}};
  if (name) StrCopy(record.name, name, GUILD_PLAYER_CHARS);
  ModCliSend(&record, sizeof(record));
}

void SendInvite(uint32_t cookie, const wchar* name, uint32_t kind) {
  // The buffer has the guild name length for all kinds, including those that carry a character's
  // name.
  RecInvite record = {0xb3, cookie, {}, kind};
  if (name) StrCopy(record.name, name, GUILD_NAME_CHARS);
  ModCliSend(&record, sizeof(record));
}

void SendInvitation(uint32_t msgId, uint32_t cookie, uint32_t slot) {
  // A slot only has meaning in this client, so it is resolved to the invitation's guid and kind at
  // the moment of sending. An empty slot is answered locally with a result notice and nothing is
  // sent.
  const GuildInvitation* invitation = GuildCliGetInvitation(slot);
  if (!invitation) {
    NotifyPair(GUILD_NOTICE_RESULT, cookie, GUILD_RESULT_NO_INVITATION);
    return;
  }
  RecInvitation record = {msgId, cookie, {}, invitation->kind};
  memcpy(record.guid, invitation->guid, 16);
  ModCliSend(&record, sizeof(record));
}

void SendCookie(uint32_t msgId, uint32_t cookie) {
  RecCookie record = {msgId, cookie};
  ModCliSend(&record, sizeof(record));
}

// ---------------------------------------------------------------- map owners

// In-place quicksort of whole records by map id: middle pivot, an explicit
// range stack, the smaller range first (the stack stays within 2 log2 n).
void SortMapOwners(TArray<GuildMapOwner>& owners) {
  struct Range {
    int low, high;
  };
  // After each push the loop goes on with a range of at most half the size, so the depth stays
  // near log2 n. An int-sized count needs about 31 slots at most.
  Range stack[64];
  unsigned depth = 0;
  // Also keeps Count() - 1 from wrapping around on an empty list.
  if (owners.Count() > 1) stack[depth++] = {0, int(owners.Count()) - 1};
  while (depth) {
    Range range = stack[--depth];
    while (range.low < range.high) {
      // The pivot is a copy of the id, because the swaps below can move the pivot's record.
      uint32_t pivot = owners[unsigned(range.low + (range.high - range.low) / 2)].mapId;
      int i = range.low, j = range.high;
      // Both scans stop at ids equal to the pivot, which keeps them inside the range. For 7, 3, 5,
      // 1 the pivot is 3: 7 and 1 are swapped, then 3 with itself, leaving i = 2 and j = 0. The
      // range 5, 7 is pushed and the single 1 is finished.
      while (i <= j) {
        while (owners[unsigned(i)].mapId < pivot) ++i;
        while (owners[unsigned(j)].mapId > pivot) --j;
        // The scans may have crossed, and swapping then would undo the partition.
        if (i <= j) {
          GuildMapOwner swap = owners[unsigned(i)];
          owners[unsigned(i)] = owners[unsigned(j)];
          owners[unsigned(j)] = swap;
          ++i;
          --j;
        }
      }
      // Push the larger range, go on with the smaller.
      if (j - range.low < range.high - i) {
        // A range of one record is already in order and is not pushed.
        if (i < range.high) stack[depth++] = {i, range.high};
        range.high = j;
      } else {
        if (range.low < j) stack[depth++] = {range.low, j};
        range.low = i;
      }
    }
  }
}

// ---------------------------------------------------------------- receive rows

uint32_t On115(const void* record, uintptr_t) {
  RecAllianceAdd r = ModCliRead<RecAllianceAdd>(record);
  GuildCliContext* context = GuildCliGetContext();
  // Index 0 is turned into "no record" before the lookup, because GuildCliGetGuildHall uses 0 to
  // ask for the player's own guild.
  GuildClient::Guild* guild =
      r.guildIndex ? GuildCliLookup(context, r.guildIndex) : nullptr;
  // This case is only logged and still returns 1; the alliance list stays as it was.
  if (!guild) {
    LogMsgA(2, "Guild: %d Rank: %d", int(r.guildIndex), int(r.rank));
    return 1;
  }
  // Invitations of kind 0, the kind GuildCliInviteGuild sends, are dropped before a guild of rank
  // 2 is added.
  if (r.rank == 2) GuildCliInviteRemoveKind(context, 0, true);
  GuildCliAllianceAdd(r.guildIndex, r.guid, r.rank, r.value);
  // The notices may have changed the table: look the record up again.
  if ((guild = GuildCliLookup(GuildCliGetContext(), r.guildIndex))) guild->flags |= GUILD_FLAG_ALLIANCE;
  return 1;
}

uint32_t On116(const void* record, uintptr_t) {
  RecGuid r = ModCliRead<RecGuid>(record);
  // The flag is cleared before the removal, whose notices may lead listeners to ask
  // GuildCliIsAllianceGuild. The message carries no index, so the record is found by guid, and it
  // may be absent.
  if (GuildNode* node = GuildCliFindNode(GuildCliGetContext(), r.guid))
    node->guild.flags &= ~GUILD_FLAG_ALLIANCE;
  GuildCliAllianceRemove(r.guid);
  return 1;
}

uint32_t On117(const void* record, uintptr_t) {
  RecJoined r = ModCliRead<RecJoined>(record);
  GuildCliContext* context = GuildCliGetContext();
  const GuildClient::Guild* guild =
      r.guildIndex ? GuildCliLookup(context, r.guildIndex) : nullptr;
  // The refusal comes before the first assignment, so the former guild, rank and guid stay
  // untouched.
  if (!guild) return Refuse(0x117, "no guild record");
  context->playerGuild = r.guildIndex;
  memcpy(context->playerGuid, r.guid, 16);
  context->playerRank = r.rank;
  GuildCliInviteRemoveKind(context, 2, false);
  const wchar* name = MissionCliGetCharacterName();
  // A missing character name is stored as an empty string, for which GuildCliGetPlayerName answers
  // null.
  StrCopy(context->playerName, name ? name : u"", GUILD_PLAYER_CHARS);
  // The own entry must exist before the notice, since listeners may query the alliance.
  // GuildCliSetOwnEntry is silent, so joining causes only the one notice below.
  GuildCliSetOwnEntry(context, r.guildIndex, guild->guid);
  // The name and tag are pointers into the guild record, whereas the cape is copied into the
  // notice.
  GuildNoticeJoined notice = {guild->name, guild->tag, {}};
  memcpy(notice.cape, guild->cape, sizeof(notice.cape));
  ModCliNotify(GUILD_NOTICE_JOINED, &notice);
  return 1;
}

// Leaving the guild (0x118) or being dropped from it (0x130).
void LeaveGuild(bool dropped) {
  GuildCliContext* context = GuildCliGetContext();
  // All state is cleared before the two notices at the end, so a listener that queries during them
  // already finds no guild.
  memset(context->playerGuid, 0, sizeof(context->playerGuid));
  context->playerGuild = 0;
  context->playerRank = 0;
  context->guildHall = GUILD_MAP_NONE;
  // Emptying the first character is enough: the announcement then reads as empty, and the author
  // query follows it.
  context->announcement[0] = 0;
  context->author[0] = 0;
  // Only being dropped resets the connect value and the invitations; after an ordinary leave both
  // remain.
  if (dropped) {
    context->connectValue = 0;
    GuildCliInviteClear(context);
  }
  GuildCliEventClear(context);
  GuildCliRosterClear(context);
  // An ordinary leave takes the character's name afresh, while a drop keeps the stored one.
  if (!dropped) {
    const wchar* name = MissionCliGetCharacterName();
    StrCopy(context->playerName, name ? name : u"", GUILD_PLAYER_CHARS);
  }
  // The own entry goes too: the alliance window and the name plates read it.
  GuildCliAllianceDestroyAll(context);
  // Sent here because GuildCliAllianceDestroyAll gives no notice of its own.
  ModCliNotify(GUILD_NOTICE_ALLIANCE_EMPTIED, nullptr);
  ModCliNotify(GUILD_NOTICE_LEFT, nullptr);
}

uint32_t On118(const void*, uintptr_t) {
  LeaveGuild(false);
  return 1;
}

uint32_t On119(const void* record, uintptr_t) {
  RecMapOwner r = ModCliRead<RecMapOwner>(record);
  GuildMapOwner owner = {};
  owner.valueA = r.valueA;
  owner.kind = r.kind;
  owner.valueB = r.valueB;
  StrCopy(owner.guildName, r.guildName, GUILD_NAME_CHARS);
  // The stored tag is cut to GUILD_TAG_KEPT characters, the extra one being the terminator.
  StrCopy(owner.tag, r.tag, GUILD_TAG_KEPT + 1);
  memcpy(owner.cape, r.cape, sizeof(owner.cape));
  owner.mapId = r.mapId;
  GuildCliMapOwnerAdd(owner);
  return 1;
}

uint32_t On11a(const void* record, uintptr_t) {
  // Only the second value is used; the first is ignored.
  GuildCliMapOwnersComplete(ModCliRead<RecPair>(record).second);
  return 1;
}

uint32_t On11b(const void*, uintptr_t) {
  // The authentication layer's guild hook, called the first time, has
  // nothing to do in this client.
  GuildCliGetContext()->markerFlag = 1;
  ModCliNotify(GUILD_NOTICE_MARKER, nullptr);
  return 1;
}

uint32_t On11c(const void* record, uintptr_t) {
  uint32_t rank = ModCliRead<RecValue>(record).value;
  GuildCliGetContext()->playerRank = rank;
  NotifyValue(GUILD_NOTICE_RANK, rank);
  return 1;
}

// 0x11d, 0x124 and 0x12f: a statistic of a guild with a record.
uint32_t OnStatistic(const void* record, uint32_t msgId, uint32_t GuildClient::Guild::*field,
                     uint32_t notice) {
  // The member pointer selects the field to write, so one routine serves three messages. Any guild
  // with a record is updated, but the notice goes out only for the player's guild.
  RecPair r = ModCliRead<RecPair>(record);
  GuildCliContext* context = GuildCliGetContext();
  GuildClient::Guild* guild = r.first ? GuildCliLookup(context, r.first) : nullptr;
  if (!guild) return Refuse(msgId, "no guild record");
  guild->*field = r.second;
  if (r.first == context->playerGuild) NotifyValue(notice, r.second);
  return 1;
}

uint32_t On11d(const void* record, uintptr_t) {
  return OnStatistic(record, 0x11d, &GuildClient::Guild::statistic3, GUILD_NOTICE_STATISTIC3);
}
uint32_t On124(const void* record, uintptr_t) {
  return OnStatistic(record, 0x124, &GuildClient::Guild::statistic1, GUILD_NOTICE_STATISTIC1);
}
uint32_t On12f(const void* record, uintptr_t) {
  return OnStatistic(record, 0x12f, &GuildClient::Guild::statistic2, GUILD_NOTICE_STATISTIC2);
}

uint32_t On11e(const void* record, uintptr_t) {
  RecEvent r = ModCliRead<RecEvent>(record);
  GuildCliEventAdd(r.value, r.text);
  return 1;
}

uint32_t On11f(const void* record, uintptr_t) {
  RecShortInfo r = ModCliRead<RecShortInfo>(record);
  // The short message has no territory or statistics, so GUILD_TERRITORY_NONE and zeros fill their
  // places, and the false below tells GuildCliOnInfo that they were not sent. The pointers refer
  // to the local copy r and end with this call.
  GuildInfo info = {r.guildIndex, r.guid, r.name, r.tag, r.state, GUILD_TERRITORY_NONE,
                    r.cape, r.faction, r.factionPoints, 0, 0, 0, r.infoFlags};
  GuildCliOnInfo(info, false);
  return 1;
}

uint32_t On120(const void* record, uintptr_t) {
  RecLongInfo r = ModCliRead<RecLongInfo>(record);
  // The initialiser is positional, so a field added to GuildInfo has to be placed here and in
  // On11f alike.
  GuildInfo info = {r.guildIndex, r.guid,          r.name,       r.tag,        r.state,
                    r.territory,  r.cape,          r.faction,    r.factionPoints,
                    r.statistic1, r.statistic2,    r.statistic3, r.infoFlags};
  GuildCliOnInfo(info, true);
  return 1;
}

uint32_t On121(const void* record, uintptr_t) {
  RecFaction r = ModCliRead<RecFaction>(record);
  GuildCliContext* context = GuildCliGetContext();
  GuildClient::Guild* guild = r.guildIndex ? GuildCliLookup(context, r.guildIndex) : nullptr;
  if (!guild) return Refuse(0x121, "no guild record");
  guild->faction = r.faction;
  guild->factionPoints = r.points;
  // The record changes for any guild, while the notice is limited to the player's.
  if (r.guildIndex == context->playerGuild)
    NotifyPair(GUILD_NOTICE_FACTION, r.faction, r.points);
  return 1;
}

uint32_t On122(const void* record, uintptr_t) {
  RecInvitationRecv r = ModCliRead<RecInvitationRecv>(record);
  // Checked before the add, so an unknown kind does not reach the invitation table.
  if (r.kind >= GUILD_INVITE_KINDS) return Refuse(0x122, "invitation kind");
  GuildCliInviteAdd(r.guid, r.guildName, r.tag, r.name, r.valueA, r.valueB, r.kind);
  return 1;
}

uint32_t On123(const void* record, uintptr_t) {
  RecInvitationRemove r = ModCliRead<RecInvitationRemove>(record);
  GuildCliInviteRemove(r.guid, r.kind);
  return 1;
}

uint32_t On125(const void* record, uintptr_t) {
  RecPair r = ModCliRead<RecPair>(record);
  GuildClient::Guild* guild = r.first ? GuildCliLookup(GuildCliGetContext(), r.first) : nullptr;
  if (!guild) return Refuse(0x125, "no guild record");
  guild->state = r.second;
  // Unlike the statistics, a state change is announced for every guild with a record, so the
  // notice carries the guild index.
  NotifyPair(GUILD_NOTICE_STATE, r.first, r.second);
  return 1;
}

uint32_t On126(const void* record, uintptr_t) {
  RecMember r = ModCliRead<RecMember>(record);
  // The rank is tested before GuildCliMemberAdd, so a refused message leaves the roster unchanged.
  if (r.rank >= GUILD_RANKS) return Refuse(0x126, "rank");
  GuildCliMemberAdd(r.name, r.displayName, r.secondName, r.note, r.numbers, r.rank);
  return 1;
}

uint32_t On127(const void* record, uintptr_t) {
  RecName r = ModCliRead<RecName>(record);
  GuildCliMemberRemove(r.name);
  return 1;
}

uint32_t On128(const void* record, uintptr_t) {
  RecName r = ModCliRead<RecName>(record);
  // Member changes arrive in pieces: 0x128, 0x12a, 0x12b and 0x12c each fill part of one pending
  // update and set a flag for that part. None of them names the member; 0x129 does so and applies
  // the collected parts, so it has to come last.
  GuildMemberUpdate* update = GuildCliMemberUpdate(GuildCliGetContext());
  StrCopy(update->displayName, r.name, GUILD_PLAYER_CHARS);
  update->flags |= GUILD_UPDATE_DISPLAY_NAME;
  return 1;
}

uint32_t On129(const void* record, uintptr_t) {
  RecName r = ModCliRead<RecName>(record);
  // Without a pending update there is nothing to apply, and the message is refused.
  if (!GuildCliMemberApply(r.name)) return Refuse(0x129, "no pending member update");
  return 1;
}

uint32_t On12a(const void* record, uintptr_t) {
  RecEvent r = ModCliRead<RecEvent>(record);
  // RecEvent is reused because this message has the same layout; only its text is used here, not
  // the leading number.
  GuildMemberUpdate* update = GuildCliMemberUpdate(GuildCliGetContext());
  StrCopy(update->note, r.text, GUILD_NOTE_CHARS);
  update->flags |= GUILD_UPDATE_NOTE;
  return 1;
}

uint32_t On12b(const void* record, uintptr_t) {
  RecPair r = ModCliRead<RecPair>(record);
  GuildMemberUpdate* update = GuildCliMemberUpdate(GuildCliGetContext());
  update->statusValue = r.first;
  update->onlineValue = r.second;
  // One flag covers both values, as they arrive together.
  update->flags |= GUILD_UPDATE_STATUS;
  return 1;
}

uint32_t On12c(const void* record, uintptr_t) {
  uint32_t rank = ModCliRead<RecValue>(record).value;
  // Tested before the pending update is touched, so a bad rank leaves the parts gathered so far as
  // they are.
  if (rank >= GUILD_RANKS) return Refuse(0x12c, "rank");
  GuildMemberUpdate* update = GuildCliMemberUpdate(GuildCliGetContext());
  update->rank = rank;
  update->flags |= GUILD_UPDATE_RANK;
  return 1;
}

uint32_t On12d(const void* record, uintptr_t) {
  uint32_t mapId = ModCliRead<RecValue>(record).value;
  // Stored whatever the guild's state; GuildCliGetGuildHall decides whether the value is shown.
  GuildCliGetContext()->guildHall = mapId;
  NotifyValue(GUILD_NOTICE_HALL, mapId);
  return 1;
}

uint32_t On12e(const void* record, uintptr_t) {
  // This record is read in place instead of through a local copy, so both strings are stored in
  // the context before anything else is called.
  const auto* r = static_cast<const RecAnnouncement*>(record);
  GuildCliContext* context = GuildCliGetContext();
  StrCopy(context->announcement, r->text, GUILD_ANNOUNCEMENT_CHARS);
  StrCopy(context->author, r->author, GUILD_PLAYER_CHARS);
  // An empty announcement prints no chat line, but the notice below still goes out so that
  // listeners can clear their text.
  if (context->announcement[0]) {
    // The author fills the first literal parameter and the announcement the next one; the final 0
    // ends the argument list.
    const wchar* coded = TextEncodeParams(kAnnouncementString, TEXT_PARAM_LITERAL_1,
                                          context->author, TEXT_PARAM_LITERAL_1 + 1,
                                          context->announcement, 0);
    CommCliPrintMessage(kAnnouncementChannel, coded);
    // Printing may run other code, so the context is fetched again before its text goes into the
    // notice.
    context = GuildCliGetContext();
  }
  // The getter gives an empty author when the announcement is empty, even if the message named
  // one.
  GuildNoticeAnnouncement notice = {context->announcement, GuildCliGetAnnouncementAuthor()};
  ModCliNotify(GUILD_NOTICE_ANNOUNCEMENT, &notice);
  return 1;
}

uint32_t On130(const void*, uintptr_t) {
  LeaveGuild(true);
  return 1;
}

uint32_t On131(const void* record, uintptr_t) {
  RecPair r = ModCliRead<RecPair>(record);
  NotifyPair(GUILD_NOTICE_RESULT, r.first, r.second);
  return 1;
}

uint32_t On132(const void* record, uintptr_t) {
  uint32_t value = ModCliRead<RecValue>(record).value;
  GuildCliContext* context = GuildCliGetContext();
  // Keeps the largest value seen, and 0 resets it: receiving 5, 3, 8, 0 leaves 5, 5, 8, 0.
  context->connectValue = value ? (value > context->connectValue ? value : context->connectValue) : 0;
  return 1;
}

uint32_t On133(const void*, uintptr_t) {
  ModCliNotify(GUILD_NOTICE_133, nullptr);
  return 1;
}

const MsgSendRow kSendRows[] = {
    ModCliSendRow(kSendB1), ModCliSendRow(kSendB2), ModCliSendRow(kSendB3),
    ModCliSendRow(kSendB4), ModCliSendRow(kSendB5), ModCliSendRow(kSendB6),
    ModCliSendRow(kSendB7), ModCliSendRow(kSendB8), ModCliSendRow(kSendB9),
    ModCliSendRow(kSendBa), ModCliSendRow(kSendBb), ModCliSendRow(kSendBc),
    ModCliSendRow(kSendBd),
};
// Each row pairs a definition with the handler that reads its record, so the two must agree on the
// layout.
const MsgRecvRow kRecvRows[] = {
    ModCliRow(kRecv115, On115), ModCliRow(kRecv116, On116), ModCliRow(kRecv117, On117),
    ModCliRow(kRecv118, On118), ModCliRow(kRecv119, On119), ModCliRow(kRecv11a, On11a),
    ModCliRow(kRecv11b, On11b), ModCliRow(kRecv11c, On11c), ModCliRow(kRecv11d, On11d),
    ModCliRow(kRecv11e, On11e), ModCliRow(kRecv11f, On11f), ModCliRow(kRecv120, On120),
    ModCliRow(kRecv121, On121), ModCliRow(kRecv122, On122), ModCliRow(kRecv123, On123),
    ModCliRow(kRecv124, On124), ModCliRow(kRecv125, On125), ModCliRow(kRecv126, On126),
    ModCliRow(kRecv127, On127), ModCliRow(kRecv128, On128), ModCliRow(kRecv129, On129),
    ModCliRow(kRecv12a, On12a), ModCliRow(kRecv12b, On12b), ModCliRow(kRecv12c, On12c),
    ModCliRow(kRecv12d, On12d), ModCliRow(kRecv12e, On12e), ModCliRow(kRecv12f, On12f),
    ModCliRow(kRecv130, On130), ModCliRow(kRecv131, On131), ModCliRow(kRecv132, On132),
    ModCliRow(kRecv133, On133),
};
// Stops the build when a message is defined but its row is forgotten, or when a row is added
// without changing the count.
static_assert(std::size(kSendRows) == 13 && std::size(kRecvRows) == 31);

}  // namespace

void GuildCliRegisterMessages() {
  // The row tables have static storage, so they stay valid after registration.
  MsgChannelRegister(0, nullptr, kSendRows, unsigned(std::size(kSendRows)), kRecvRows,
                     unsigned(std::size(kRecvRows)));
}

// ---------------------------------------------------------------- map owners

void GuildCliMapOwnerAdd(const GuildMapOwner& owner) {
  GuildCliContext* context = GuildCliGetContext();
  // The first owner after a completed list starts a new one. Until then the old list stays
  // available for lookups.
  if (context->mapOwnersComplete) {
    context->mapOwners.Clear();
    context->mapOwnersComplete = false;
  }
  // An owner beyond the list limit is left out, and the list stays as it is.
  if (ModCliListHasRoom(GUILD_CLIENT, 0x119, context->mapOwners.Count()))
    context->mapOwners.Add(owner);
}

void GuildCliMapOwnersComplete(uint32_t valueByte) {
  GuildCliContext* context = GuildCliGetContext();
  context->mapOwnersComplete = true;
  context->mapOwnerValue = valueByte;
  // Sorting comes before the notice, because a listener may call GuildCliGetMapOwner at once.
  SortMapOwners(context->mapOwners);
  ModCliNotify(GUILD_NOTICE_MAP_OWNERS, nullptr);
}

const GuildMapOwner* GuildCliGetMapOwner(uint32_t mapId) {
  // Binary search for the first owner whose id is not below mapId. With ids 10, 20, 30 and mapId
  // 20, mid = 1 sets high to 1, then mid = 0 sets low to 1, which is the match. It needs the
  // sorted list, so a result counts only once GuildCliMapOwnersComplete has run. The pointer
  // refers into the array and must not be kept when a new list starts.
  const TArray<GuildMapOwner>& owners = GuildCliGetContext()->mapOwners;
  unsigned low = 0, high = owners.Count();
  while (low < high) {
    unsigned mid = low + (high - low) / 2;
    if (owners[mid].mapId < mapId)
      low = mid + 1;
    else
      high = mid;
  }
  // If every id is smaller, low equals the count, so the bound is tested before the element is
  // read.
  return low < owners.Count() && owners[low].mapId == mapId ? &owners[low] : nullptr;
}

uint32_t GuildCliGetMapOwnerValue() { return GuildCliGetContext()->mapOwnerValue; }

// ---------------------------------------------------------------- queries

uint32_t GuildCliGetPlayerGuild() { return GuildCliGetContext()->playerGuild; }
const uint8_t* GuildCliGetPlayerGuildGuid() { return GuildCliGetContext()->playerGuid; }
uint32_t GuildCliGetPlayerRank() { return GuildCliGetContext()->playerRank; }
const wchar* GuildCliGetPlayerName() {
  const GuildCliContext* context = GuildCliGetContext();
  // No name is reported as null instead of as an empty string.
  return context->playerName[0] ? context->playerName : nullptr;
}
uint32_t GuildCliGetFlaggedGuild() { return GuildCliGetContext()->flaggedGuild; }

const GuildClient::Guild* GuildCliGetGuild(uint32_t guildIndex) {
  return GuildCliLookup(GuildCliGetContext(), guildIndex);
}

namespace {

// A number of a guild's record, or `none` without one.
uint32_t GuildField(uint32_t guildIndex, uint32_t GuildClient::Guild::*field, uint32_t none) {
  // The caller picks the fallback, because 0 is not the "none" value of every field; the territory
  // has its own.
  const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
  return guild ? guild->*field : none;
}

}  // namespace

const GuildClient::Guild* GuildCliFindGuildByGuid(const uint8_t guid[16]) {
  GuildNode* node = GuildCliFindNode(GuildCliGetContext(), guid);
  return node ? &node->guild : nullptr;
}

const wchar* GuildCliGetGuildName(uint32_t guildIndex) {
  const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
  return guild ? guild->name : nullptr;
}
const wchar* GuildCliGetGuildTag(uint32_t guildIndex) {
  const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
  return guild ? guild->tag : nullptr;
}
uint32_t GuildCliGetGuildState(uint32_t guildIndex) {
  return GuildField(guildIndex, &GuildClient::Guild::state, 0);
}
void GuildCliGetGuildFaction(uint32_t guildIndex, uint32_t* outFaction, uint32_t* outPoints) {
  const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
  // Either output pointer may be null. Without a record the answer is GUILD_FACTION_NONE and 0
  // points.
  if (outFaction) *outFaction = guild ? guild->faction : GUILD_FACTION_NONE;
  if (outPoints) *outPoints = guild ? guild->factionPoints : 0;
}
uint32_t GuildCliGetGuildStatistic1(uint32_t guildIndex) {
  return GuildField(guildIndex, &GuildClient::Guild::statistic1, 0);
}
uint32_t GuildCliGetGuildStatistic2(uint32_t guildIndex) {
  return GuildField(guildIndex, &GuildClient::Guild::statistic2, 0);
}
uint32_t GuildCliGetGuildStatistic3(uint32_t guildIndex) {
  return GuildField(guildIndex, &GuildClient::Guild::statistic3, 0);
}
uint32_t GuildCliGetGuildTerritory(uint32_t guildIndex) {
  return GuildField(guildIndex, &GuildClient::Guild::territory, GUILD_TERRITORY_NONE);
}
const uint32_t* GuildCliGetGuildCape(uint32_t guildIndex) {
  const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
  // The cape is withheld below GUILD_STATE_CAPE although the record may hold one, so callers must
  // expect null for a known guild.
  return guild && guild->state >= GUILD_STATE_CAPE ? guild->cape : nullptr;
}
bool GuildCliIsAllianceGuild(uint32_t guildIndex) {
  const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
  return guild && (guild->flags & GUILD_FLAG_ALLIANCE);
}
bool GuildCliGetGuildInfoFlag(uint32_t guildIndex) {
  const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
  return guild && (guild->flags & GUILD_FLAG_INFO_0);
}
uint32_t GuildCliGetGuildHall() {
  const GuildCliContext* context = GuildCliGetContext();
  // Index 0 stands for the player's guild here and is looked up only once playerGuild is set. The
  // stored hall is answered only from GUILD_STATE_HALL on; otherwise the result is GUILD_MAP_NONE.
  const GuildClient::Guild* guild = context->playerGuild ? GuildCliGetGuild(0) : nullptr;
  return guild && guild->state >= GUILD_STATE_HALL ? context->guildHall : GUILD_MAP_NONE;
}
const wchar* GuildCliGetAnnouncement() { return GuildCliGetContext()->announcement; }
const wchar* GuildCliGetAnnouncementAuthor() {
  const GuildCliContext* context = GuildCliGetContext();
  // With no announcement this returns the empty announcement itself, so the result is an empty
  // string and not null.
  return context->announcement[0] ? context->author : context->announcement;
}
uint32_t GuildCliGetMarkerFlag() { return GuildCliGetContext()->markerFlag; }

// ---------------------------------------------------------------- requests

void GuildCliMemberRequest1(uint32_t cookie, const wchar* name) {
  // For ranks 0 to 5 this is the same condition as the == 5 in GuildCliMemberRequest2.
  if (RankAllows(cookie, Rank() > 4)) SendCookieName(0xb1, cookie, name);
}
void GuildCliMemberRequest2(uint32_t cookie, const wchar* name) {
  if (RankAllows(cookie, Rank() == 5)) SendCookieName(0xb2, cookie, name);
}
void GuildCliInviteGuild(uint32_t cookie, const wchar* guildName) {
  // Inviting a whole guild (kind 0) takes rank 5, while kinds 1 and 2 below need only rank 4.
  if (RankAllows(cookie, Rank() > 4)) SendInvite(cookie, guildName, 0);
}
void GuildCliInviteCharacter(uint32_t cookie, const wchar* name) {
  if (RankAllows(cookie, Rank() > 3)) SendInvite(cookie, name, 1);
}
void GuildCliInviteMember(uint32_t cookie, const wchar* name) {
  if (RankAllows(cookie, Rank() > 3)) SendInvite(cookie, name, 2);
}
void GuildCliAcceptInvitation(uint32_t cookie, uint32_t slot) {
  // Accepting and declining have no rank test, since a player without a guild must be able to
  // answer an invitation.
  SendInvitation(0xb4, cookie, slot);
}
void GuildCliDeclineInvitation(uint32_t cookie, uint32_t slot) {
  SendInvitation(0xb5, cookie, slot);
}
void GuildCliMemberRequest11(uint32_t cookie, const wchar* name) {
  if (RankAllows(cookie, Rank() > 3)) SendCookieName(0xb6, cookie, name);
}
void GuildCliAllianceRequest(uint32_t cookie, uint32_t guildIndex) {
  if (!RankAllows(cookie, Rank() > 4)) return;
  // The message field has 16 bits, so higher bits are cut off: 0x12345 is sent as 0x2345.
  RecCookieValue record = {0xb7, cookie, guildIndex & 0xFFFF};
  ModCliSend(&record, sizeof(record));
}
void GuildCliMemberRequest13(uint32_t cookie, const wchar* name) {
  if (RankAllows(cookie, Rank() > 3)) SendCookieName(0xb8, cookie, name);
}
void GuildCliOwnRequest(uint32_t cookie) { SendCookie(0xb9, cookie); }
void GuildCliAllianceOwnRequest(uint32_t cookie) {
  // When the player's guild leads, nothing is sent and no result notice is given. The same holds
  // without a guild or alliance entries, as both sides are then 0.
  if (GuildCliGetAllianceLeader() != GuildCliGetContext()->playerGuild) SendCookie(0xba, cookie);
}
void GuildCliMemberRequest16(uint32_t cookie, const wchar* name) {
  if (RankAllows(cookie, Rank() > 3)) SendCookieName(0xbb, cookie, name);
}
void GuildCliSetAnnouncement(uint32_t cookie, const wchar* text) {
  if (!RankAllows(cookie, Rank() > 3)) return;
  // A null text goes out as an empty announcement.
  RecAnnouncementSend record = {0xbc, cookie, {}};
  if (text) StrCopy(record.text, text, GUILD_ANNOUNCEMENT_CHARS);
  ModCliSend(&record, sizeof(record));
}
void GuildCliRemoveByName(uint32_t cookie, uint32_t kind, const wchar* name) {
  if (!RankAllows(cookie, Rank() > 3)) return;
  // The kind travels as one byte, so 0x1FF is sent as 0xFF.
  RecRemoveByName record = {0xbd, cookie, kind & 0xFF, {}};
  if (name) StrCopy(record.name, name, GUILD_NAME_CHARS);
  ModCliSend(&record, sizeof(record));
}
