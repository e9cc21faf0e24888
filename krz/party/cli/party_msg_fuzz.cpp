// Fuzzes the party client's channel-0 rows (party, search and entry messages)
// and the mission client's team rows (0x18e, 0x1aa-0x1ac) with the windows'
// requests made between pieces of the stream. The input is a sequence of steps
// {selector, length, length bytes}: an even selector turns the bytes into
// messages ({id byte, taken modulo 56: 0..51 from 0x1b0, 52..55 the team rows,
// then the message's wire fields from the bytes, zeros where they end}) and feeds
// them as the next piece of the plain stream of a keyed channel-0 connection
// (so they pass the real parser and dispatch); an odd one makes a request
// chosen by selector / 2, its numbers taken from the bytes. After every step
// the party client must be in a state it can reach; nothing may crash or
// assert. Every input starts from a fresh connection and a reset client.
#include <cstdlib>
#include <vector>

#include "base/rtl/assert.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/party/cli/pyclipriv.h"
#include "testing/modcli/modclitest.h"

namespace {

// Field codes of the composer: 1, 2, 4 integer bytes; kText122.. strings of
// that capacity; kValues the 16-bit value list; kTriples the triple list.
enum : int { kValues = 1000, kTriples = 1001 };
constexpr int T(int chars) { return -chars; }

const std::vector<int> kLayouts[52] = {
    {2, 1},                                      // 0x1b0
    {1, 1, T(32), 4, 1, 4},                      // 0x1b1
    {},                                          // 0x1b2
    {1, 1, T(32), 4, 1, 4},                      // 0x1b3
    {},  {1}, {1}, {}, {},                       // 0x1b4..0x1b8
    {2, 1, T(122)},                              // 0x1b9
    {1}, {4}, {1},                               // 0x1ba..0x1bc
    {2, 2, T(20), 1, 1},                         // 0x1bd
    {2, 2}, {2},                                 // 0x1be, 0x1bf
    {2, 2, 2, 1, 1},                             // 0x1c0
    {2, 2, 2},                                   // 0x1c1
    {2}, {2}, {2}, {2}, {2}, {2},                // 0x1c2..0x1c7
    {1},                                         // 0x1c8
    {2, 2, 1},                                   // 0x1c9
    {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2},      // 0x1ca..0x1ce
    {2, 2, 1},                                   // 0x1cf
    {2}, {2},                                    // 0x1d0, 0x1d1
    {T(122)},                                    // 0x1d2
    {}, {1},                                     // 0x1d3, 0x1d4
    {kValues, kTriples},                         // 0x1d5
    {},                                          // 0x1d6
    {1, 1, T(122)},                              // 0x1d7
    {2, 1},                                      // 0x1d8
    {2, 2}, {2, 2},                              // 0x1d9, 0x1da
    {2, 2, 1, 1, 1, 1, 1, T(32), T(20), 1, 1, 1, 4},  // 0x1db
    {2}, {2},                                    // 0x1dc, 0x1dd
    {2, 1, 1}, {2, 1, 1},                        // 0x1de, 0x1df
    {1}, {T(122)}, {1}, {1},                     // 0x1e0..0x1e3
};
// The team rows after them.
constexpr uint32_t kTeamIds[4] = {0x18e, 0x1aa, 0x1ab, 0x1ac};
const std::vector<int> kTeamLayouts[4] = {
    {1, 4},                                           // 0x18e
    {2, 4, 4, T(20)},                                 // 0x1aa
    {2, 4, 1, 1, 1, T(20)},                           // 0x1ab
    {2, 1, 1, 1, 1, 1, 2, 1, 4, 4, T(32), T(6)},      // 0x1ac
};

struct Source {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  uint8_t Next() { return at < bytes.size() ? bytes[at++] : 0; }
};

void Put(std::vector<uint8_t>& wire, uint32_t value, unsigned width) {
  for (unsigned n = 0; n < width; ++n) wire.push_back(uint8_t(value >> (8 * n)));
}

std::vector<uint8_t> PartyStream(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> wire;
  Source src{bytes};
  while (src.at < bytes.size()) {
    uint32_t index = src.Next() % 56;
    Put(wire, index < 52 ? 0x1b0 + index : kTeamIds[index - 52], 2);
    for (int field : index < 52 ? kLayouts[index] : kTeamLayouts[index - 52]) {
      if (field > 0 && field <= 4) {
        for (int n = 0; n < field; ++n) wire.push_back(src.Next());
      } else if (field < 0) {
        uint32_t chars = src.Next() % uint32_t(-field);  // below the capacity
        Put(wire, chars, 2);
        for (uint32_t n = 0; n < chars; ++n) {
          wire.push_back(uint8_t(src.Next() | 1));  // no terminator inside
          wire.push_back(0);
        }
      } else if (field == kValues) {
        uint32_t count = src.Next() % 17;
        Put(wire, count, 2);
        for (uint32_t n = 0; n < 2 * count; ++n) wire.push_back(src.Next());
      } else {
        uint32_t count = src.Next() % 17;
        Put(wire, count, 1);
        for (uint32_t n = 0; n < 12 * count; ++n) wire.push_back(src.Next());
      }
    }
  }
  return wire;
}

uint32_t Number(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t n = 0; n < count && at + n < bytes.size(); ++n) value |= uint32_t(bytes[at + n]) << (8 * n);
  return value;
}

void Request(uint32_t kind, const std::vector<uint8_t>& bytes) {
  uint32_t a = Number(bytes, 0, 2), b = Number(bytes, 2, 2), c = Number(bytes, 4, 1);
  switch (kind % 26) {
    case 0: PartyCliRequestLock(); break;
    case 1: PartyCliRequestUnlock(); break;
    case 2: PartyCliRequestPlacement(); break;
    case 3: PartyCliSetModeFlag(a & 1); break;
    case 4: PartyCliAcceptInvitation(a); break;
    case 5: PartyCliCancelInvitation(a); break;
    case 6: PartyCliDeclineInvitation(a); break;
    case 7: PartyCliLeave(); break;
    case 8: PartyCliCancelEntry(); break;
    case 9: PartyCliEnterBattle(a & 0xff, u"x"); break;
    case 10: PartyCliRequestEnterMapWith(a, b, c); break;
    case 11: PartyCliAcceptRedirect(); break;
    case 12: PartyCliSearchPublish(c, u"d", a); break;
    case 13: PartyCliSearchRequestJoin(a); break;
    case 14: PartyCliSetCalledTarget(a, b); break;
    case 15: PartyCliAddAgent(a, b); break;
    case 16: PartyCliRemoveAgent(a, b); break;
    case 17: PartyCliFindMemberByAgent(b, a); break;
    case 18: PartyCliGetMember(b, a); break;
    case 19: PartyCliGetCalledTarget(a & 7); break;
    case 20: {
      uint32_t cursor = 0;
      while (PartyCliEnumBattles(&cursor)) {}
      break;
    }
    case 21: PartyCliResultText(c); break;
    case 22: PartyCliIsPlayerToggled(b, a); break;
    case 23: {
      TArray<uint32_t> tokens;
      MissionCliGetTeams(&tokens);
      uint32_t token = tokens.Count() ? tokens[b % tokens.Count()] : b;
      MissionCliGetTeamPartyId(token, c);
      MissionCliValidateTeam(token);
      MissionCliGetPartyName(a);
      MissionCliGetPartyInfoValue(a);
      MissionCliGetPartyInfoValue2(a);
      MissionCliGetPartyGuildCape(a);
      MissionCliGetPartyTeam(a);
      MissionCliGetPartyTeamColor(a);
      break;
    }
    case 24: MissionTeamFree(&MissionCliGetContext()->team); break;
    default: PartyCliReset(); break;
  }
}

// What the requests and rows can leave behind.
void Check() {
  const PartyCliContext* context = PartyCliGetContext();
  const PartyCliState& state = context->state;
  ASSERT(state.flags <= 0x1ff);
  unsigned players = state.own ? state.own->players.Count() : 0;
  for (uint32_t position : state.calledOrder) ASSERT(position < players);
  ASSERT(state.parties.Count() <= 0x10000 && !(state.parties.Count() && state.parties.Data()[0]));
  ASSERT(state.battles.Count() <= 256);
  ASSERT(context->search.entries.Count() <= 0x10000);
  ASSERT(context->placementValues.Count() <= PARTY_PLACEMENT_MAX);
  // Every team record is listed once and found by its party id.
  MissionTeamTable& team = MissionCliGetContext()->team;
  ASSERT(team.byPartyId.Count() <= 0x10000);
  unsigned slots = 0;
  for (MissionTeamParty* party : team.byPartyId) slots += party != nullptr;
  ASSERT(slots == team.list.Count());
  for (MissionTeamParty* party : team.list) ASSERT(MissionTeamFind(&team, party->partyId) == party);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ModCliSession* session = [] {
    auto* s = new ModCliSession("party_msg_fuzz", false);
    atexit([] { delete session; });
    return s;
  }();
  session->Run([&] {
    ModCliPlainConn conn(0x50);
    ModCliForEachStep(data, size, [&](uint8_t selector, std::vector<uint8_t>& bytes) {
      if (selector & 1)
        Request(selector >> 1, bytes);
      else
        conn.Feed(PartyStream(bytes));
      Check();
    });
    PartyCliReset();
    MissionTeamFree(&MissionCliGetContext()->team);
  });
  return 0;
}
