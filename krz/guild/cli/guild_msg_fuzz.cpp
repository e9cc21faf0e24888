// Fuzzes the guild client's channel-0 rows with the guild windows' requests
// made between pieces of the stream. The input is a sequence of steps
// {selector, length, length bytes}: an even selector turns the bytes into guild
// messages ({id byte, taken modulo 31 from 0x115, then the message's fields as
// its receive row defines them: integers and blocks from the bytes, each text
// a length below its capacity then its units; zeros where the bytes end}) and
// feeds them as the next piece of the plain message stream of a keyed channel-0
// connection (so they pass the real parser and dispatch); an odd one makes a
// request or query chosen by selector / 2, its numbers taken from the bytes.
// Only guild ids are composed: the other rows of channel 0 have fuzz targets of
// their own. After every step the tables must hold what the client can reach;
// nothing may crash or assert. Every input starts from a fresh connection and a
// refreshed guild client.
#include <vector>

#include "base/rtl/assert.h"
#include "krz/guild/cli/guclipriv.h"
#include "krz/mission/modcli.h"
#include "net/msg/msgchannel.h"
#include "testing/modcli/modclitest.h"

namespace {

constexpr uint32_t kFirstId = 0x115;
constexpr uint32_t kIds = 31;

void Request(uint32_t kind, const std::vector<uint8_t>& bytes) {
  uint32_t a = ModCliNumber(bytes, 0, 2), b = ModCliNumber(bytes, 2, 2);
  switch (kind % 24) {
    case 0: GuildCliMemberRequest1(a, u"Bo"); break;
    case 1: GuildCliMemberRequest2(a, u"Bo"); break;
    case 2: GuildCliInviteGuild(a, u"Guild"); break;
    case 3: GuildCliInviteCharacter(a, u"Bo"); break;
    case 4: GuildCliInviteMember(a, u"Bo"); break;
    case 5: GuildCliAcceptInvitation(a, b); break;
    case 6: GuildCliDeclineInvitation(a, b); break;
    case 7: GuildCliAllianceRequest(a, b); break;
    case 8: GuildCliAllianceOwnRequest(a); break;
    case 9: GuildCliSetAnnouncement(a, u"Text"); break;
    case 10: GuildCliRemoveByName(a, b, u"Bo"); break;
    case 11: GuildCliReset(); break;
    case 12: GuildCliOnConnect(); break;
    case 13: GuildCliRefresh(); break;
    case 14: {
      uint32_t faction, points;
      GuildCliGetAllianceFaction(&faction, &points);
      GuildCliGetGuildFaction(a, &faction, &points);
      break;
    }
    case 15:
      for (const GuildAllianceEntry* e = GuildCliEnumAllianceGuilds(nullptr); e;
           e = GuildCliEnumAllianceGuilds(e))
        GuildCliGetAllianceEntryGuild(e);
      GuildCliGetAllianceRank(a);
      GuildCliIsAllianceLeader();
      break;
    case 16: GuildCliGetMapOwner(a); break;
    case 17: {
      uint32_t cursor = 0;
      while (GuildCliEnumMembers(&cursor)) {}
      cursor = 0;
      while (GuildCliEnumInvitations(&cursor)) {}
      break;
    }
    case 18: GuildCliGetGuildCape(a); GuildCliGetGuildHall(); break;
    case 19: GuildCliGetEvent(a); GuildCliGetInvitationGuid(b); break;
    default: GuildCliGetGuildName(a); GuildCliGetGuildTerritory(b); break;
  }
}

// The wire bytes of the guild messages the bytes describe.
std::vector<uint8_t> GuildStream(MsgChannel* channel, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> wire;
  size_t at = 0;
  auto next = [&] { return at < bytes.size() ? bytes[at++] : uint8_t(0); };
  while (at < bytes.size()) {
    uint32_t id = kFirstId + next() % kIds;
    const MsgRecvRow* row = MsgChannelGetRecvRow(channel, id);
    ASSERT(row);
    wire.push_back(uint8_t(id));
    wire.push_back(uint8_t(id >> 8));
    for (uint32_t n = 1; n < row->count; ++n) {
      uint32_t field = row->def[n], count = MSG_FIELD_COUNT_GET(field);
      switch (MSG_FIELD_TYPE_GET(field)) {
        case MSG_FIELD_STRING: {
          uint32_t len = next() % count;
          wire.push_back(uint8_t(len));
          wire.push_back(uint8_t(len >> 8));
          for (uint32_t u = 0; u < 2 * len; ++u) wire.push_back(next());
          break;
        }
        default:
          for (uint32_t u = 0; u < count; ++u) wire.push_back(next());
          break;
      }
    }
  }
  return wire;
}

// What the rows and requests can leave behind.
void Check() {
  const GuildCliContext* context = GuildCliGetContext();
  uint32_t members = 0, ranks[GUILD_RANKS] = {};
  for (unsigned slot = 0; slot < context->members.Count(); ++slot) {
    const GuildMemberNode* node = context->members[slot];
    if (!node) continue;
    ASSERT(slot && node->member.slot == slot && node->member.rank < GUILD_RANKS);
    ++members;
    ++ranks[node->member.rank];
  }
  ASSERT(members == context->memberCount);
  for (uint32_t rank = 0; rank < GUILD_RANKS; ++rank) ASSERT(ranks[rank] == context->rankCounts[rank]);
  ASSERT(context->memberHash.Count() == members);
  uint32_t kinds[GUILD_INVITE_KINDS] = {};
  for (unsigned slot = 0; slot < context->invitations.Count(); ++slot) {
    const GuildInvitation* invitation = context->invitations[slot];
    if (!invitation) continue;
    ASSERT(slot && invitation->slot == slot && invitation->kind < GUILD_INVITE_KINDS);
    ++kinds[invitation->kind];
  }
  for (uint32_t kind = 0; kind < GUILD_INVITE_KINDS; ++kind) ASSERT(kinds[kind] == context->inviteCounts[kind]);
  uint32_t guilds = 0;
  for (unsigned index = 0; index < context->guilds.Count(); ++index) {
    const GuildNode* node = context->guilds[index];
    if (!node) continue;
    ASSERT(node->guild.guildIndex == index && node->hashLink.IsLinked());
    ++guilds;
  }
  ASSERT(context->guildHash.Count() == guilds);
  ASSERT(context->mapOwners.Count() <= MODCLI_LIST_LIMIT);
  ASSERT(context->events.Count() <= MODCLI_LIST_LIMIT);
  if (context->mapOwnersComplete)
    for (unsigned n = 1; n < context->mapOwners.Count(); ++n)
      ASSERT(context->mapOwners[n - 1].mapId <= context->mapOwners[n].mapId);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ModCliFuzzSession("guild_msg_fuzz").Run([&] {
    MsgChannel* channel = MsgChannelAcquire(0, nullptr, nullptr);
    ModCliPlainConn conn(0x4f);
    ModCliForEachStep(data, size, [&](uint8_t selector, std::vector<uint8_t>& bytes) {
      if (selector & 1)
        Request(selector >> 1, bytes);
      else
        conn.Feed(GuildStream(channel, bytes));
      Check();
    });
    GuildCliRefresh();
    MsgChannelRelease(channel);
  });
  return 0;
}
