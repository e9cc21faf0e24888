// The lists of the module clients that the server grows one entry per message
// until a closing message, which a hostile server need never send: each keeps
// at most MODCLI_LIST_LIMIT entries and refuses one more with one log line,
// the list kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "krz/guild/cli/guclipriv.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/modcli.h"
#include "krz/trade/cli/trdclipriv.h"
#include "testing/modcli/modclitest.h"

namespace {

// Each growing list is described by one ModCliListCase: a direct add of entry n, the words of the
// message that would add the same entry, a count of the list and the log line expected for a
// refusal. One test hands these cases in turn to ModCliCheckListCap over a single session, with
// the clients reset before each, and reports every fault that comes back. The other test composes
// a message from known bytes and checks how many of them each kind of field takes.
uintptr_t W(const char16_t* text) { return reinterpret_cast<uintptr_t>(text); }

// The values of a round party. The message form of that case carries the same 15 zeros as words,
// followed by a zero status.
const uint32_t kZeros[15] = {};
const uint32_t kNoBytes[3] = {};

MissionCliTables& Tables() { return MissionCliGetContext()->tables; }

// A feat entry: group (n & 0xffff, subgroup n >> 16) for the group row, group
// n >> 8 and index n & 0xff for the entry row.
void AddFeat(uint32_t group, uint32_t subgroup, uint32_t index) {
  // The arguments follow the order of the words in message 0x190, so the add and the message of a
  // feat case name the same entry as long as both split n in the same way.
  MissionFeatAdd(group, 0, subgroup, index, 0, u"Feat", 0, nullptr);
}

// In each case the add and the message must build the same entry from n, and different n must give
// different entries. Otherwise an add could hit an existing entry and the count would fall behind
// n.
std::vector<ModCliListCase> Lists() {
  return {
      {"pending quotes",
       [](uint32_t n) { ItemCliQuoteAdd(n, 1, 2, 0); },
       [](uint32_t n) { return std::vector<uintptr_t>{0x156, n, 1, 2, 0}; },
       [] { return size_t(ItemCliGetContext()->pendingQuotes.Count()); },
       "ItemCli: message 0x156 ignored (list full)"},
      {"trade partner's offer",
       [](uint32_t n) { TradeCliGetContext()->partner.items.Add({n, 1}); },
       [](uint32_t n) { return std::vector<uintptr_t>{TRADE_RECV_PARTNER_ITEM, n, 1}; },
       [] { return size_t(TradeCliGetContext()->partner.items.Count()); },
       "TradeCli: message 0x4 ignored (list full)"},
      {"guild history",
       [](uint32_t n) { GuildCliEventAdd(n, u"Event"); },
       [](uint32_t n) { return std::vector<uintptr_t>{0x11e, n, W(u"Event")}; },
       [] { return size_t(GuildCliGetEventCount()); },
       "GuildCli: message 0x11e ignored (list full)"},
      {"guild map owners",
       [](uint32_t n) {
         GuildMapOwner owner = {};
         owner.mapId = n;
         GuildCliMapOwnerAdd(owner);
       },
       [](uint32_t n) {
         // The message carries the map id in 16 bits, so it names the same map as the direct add
         // for n up to 65535.
         return std::vector<uintptr_t>{0x119, n & 0xffff, 1, 2, 3, W(u"Guild"), W(u"TG"),
                                       1, 2, 3, 4, 5, 6, 7};
       },
       [] { return size_t(GuildCliGetContext()->mapOwners.Count()); },
       "GuildCli: message 0x119 ignored (list full)"},
      {"tournament registrations",
       [](uint32_t n) { MissionRegistrationAdd(n, 1, 0, u"Entry"); },
       [](uint32_t n) { return std::vector<uintptr_t>{0x174, n, 1, 0, W(u"Entry")}; },
       [] { return Tables().tournaments.registrations.size(); },
       "MissionCli: message 0x174 ignored (list full)"},
      {"round parties",
       [](uint32_t n) { MissionTournamentQueueParty(n, u"Party", u"PT", 0xffff, kZeros, 0); },
       [](uint32_t n) {
         // Five words are written out and 16 zero words appended, 21 in all, which matches the
         // zeros that the direct add passes.
         std::vector<uintptr_t> message = {0x177, n & 0xffff, W(u"Party"), W(u"PT"), 0xffff};
         message.resize(message.size() + 16);  // the values and the status
         return message;
       },
       [] { return Tables().tournaments.pendingParties.size(); },
       "MissionCli: message 0x177 ignored (list full)"},
      {"pending observed games",
       [](uint32_t n) { MissionObserveQueue(n, 5, 12, kNoBytes, 0, nullptr); },
       [](uint32_t n) { return std::vector<uintptr_t>{0x19b, n, 5, 12, 0, 0, 0, 0}; },
       [] { return Tables().observe.pending.size(); },
       "MissionCli: message 0x19b ignored (list full)"},
      {"feat groups",
       [](uint32_t n) { AddFeat(n & 0xffff, n >> 16, 0); },
       [](uint32_t n) {
         // For example, n = 0x10002 gives group 2 with subgroup 1, a different group row from n =
         // 2, which has subgroup 0.
         return std::vector<uintptr_t>{0x190, n & 0xffff, 0, n >> 16, 0, 0, W(u"Feat"), 0};
       },
       [] { return Tables().feats.groups.size(); },
       "MissionCli: message 0x190 ignored (list full)"},
      {"feat entries",
       [](uint32_t n) { AddFeat(n >> 8, 0, n & 0xff); },
       [](uint32_t n) {
         // For example, n = 0x305 gives group 3, index 5. As 256 entries share a group, the
         // entries reach their limit long before the groups do.
         return std::vector<uintptr_t>{0x190, n >> 8, 0, 0, n & 0xff, 0, W(u"Feat"), 0};
       },
       [] {
         // A group's slots can be null, so its size would count too many. Only the slots that hold
         // an entry are added up.
         size_t entries = 0;
         for (const auto& [key, group] : Tables().feats.groups)
           for (const auto& entry : group.entries) entries += entry != nullptr;
         return entries;
       },
       "MissionCli: message 0x190 ignored (list full)"},
  };
}

// The two feat cases fill the same table, so without a reset between them the second would start
// with the entries of the first.
void ResetClients() {
  MissionCliModuleReset();
  GuildCliRefresh();
}

// The fuzz targets' message composer gives every fixed-size field its wire
// size: a word and a 1-vector 4 bytes, a 2-vector 8 and a 3-vector 12 (their
// descriptors carry no count), an integer its count.
constexpr uint32_t kComposeProtocol = 0x7d;
// The first word is the message id. It comes back as the two bytes 0x10, 0 at the head of the
// expected stream.
const uint32_t kComposeDef[] = {0x10,
                                MsgFieldMake(MSG_FIELD_DWORD, 0),
                                MsgFieldMake(MSG_FIELD_VEC1, 0),
                                MsgFieldMake(MSG_FIELD_VEC2, 0),
                                MsgFieldMake(MSG_FIELD_VEC3, 0),
                                MODCLI_U16};
TEST(ModCliCompose, FixedFieldsTakeTheirWireSizes) {
  static const MsgRecvRow rows[] = {
      ModCliRow(kComposeDef, [](const void*, uintptr_t) -> uint32_t { return 1; })};
  MsgChannelRegister(kComposeProtocol, nullptr, nullptr, 0, rows, 1);
  MsgChannel* channel = MsgChannelAcquire(kComposeProtocol, nullptr, nullptr);
  ASSERT_NE(channel, nullptr);
  const uint32_t ids[] = {0x10};
  // Each byte equals its own index, so a field that takes too few or too many bytes shifts the
  // values after it and the comparison fails. Byte 0 does not show up in the stream: the fields
  // start with byte 1.
  std::vector<uint8_t> bytes(31);
  for (size_t n = 0; n < bytes.size(); ++n) bytes[n] = uint8_t(n);
  const std::vector<uint8_t> wire = ModCliComposeStream(channel, ids, 1, bytes);
  MsgChannelRelease(channel);
  MsgChannelUnregister(kComposeProtocol, nullptr);
  // The id, then bytes 1..30 in order: 4 + 4 + 8 + 12 + 2.
  std::vector<uint8_t> expected = {0x10, 0};
  for (uint8_t n = 1; n <= 30; ++n) expected.push_back(n);
  EXPECT_EQ(wire, expected);
}

TEST(ModCliLists, EachListStopsAtTheLimitAndKeepsItsEntries) {
  ModCliSession session;
  for (const ModCliListCase& list : Lists()) {
    session.Run(ResetClients);
    // ADD_FAILURE does not end the test, so one bad list does not hide the results of the lists
    // after it.
    for (const std::string& fault : ModCliCheckListCap(session, list)) ADD_FAILURE() << fault;
  }
  session.Run(ResetClients);
}

}  // namespace
