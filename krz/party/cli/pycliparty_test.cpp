// The party client as scripted sessions through the real parser and dispatch:
// member lists, called targets, battles, result texts, the request guards,
// the entry state's membership lock, the refusals and the search list.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/text/text.h"
#include "base/rtl/str.h"
#include "krz/comm/commcli.h"
#include "krz/party/cli/pyclipriv.h"
#include "krz/party/partynotice.h"
#include "net/msg/msgchannel.h"
#include "testing/modcli/modclitest.h"

namespace {

uintptr_t W(const char16_t* text) { return reinterpret_cast<uintptr_t>(text); }
std::string N(uint32_t v) { return std::to_string(v); }
// Joins the first count 32-bit words of a notice with spaces, so {5, 1} read with count 2 gives "5
// 1". The notice must hold at least 4 * count bytes. memcpy reads each word without assuming a
// type for the payload.
std::string Words(const void* p, unsigned count) {
  std::string line;
  for (unsigned n = 0; n < count; ++n) {
    uint32_t word;
    memcpy(&word, static_cast<const uint8_t*>(p) + 4 * n, 4);
    line += (n ? " " : "") + N(word);
  }
  return line;
}
// Views a notice payload as T with no check, so each listener has to pair its code with the struct
// that is broadcast under that code.
template <typename T>
const T& Rec(const void* p) {
  return *static_cast<const T*>(p);
}

using Lines = std::vector<std::string>;

class PartyTest : public testing::Test {
 protected:
  // Each listener turns one notice into text, and the expected lines in the tests are the code in
  // hex followed by that text. Changing a format here changes the expected lines of every test
  // that sees that code.
  void SetUp() override {
    s = std::make_unique<ModCliSession>();
    // An empty rendering leaves the bare code as the line, as with "0x10000114" after a battle
    // message.
    for (uint32_t code : {PARTY_NOTICE_BATTLES, PARTY_NOTICE_LEADER, PARTY_NOTICE_OBSERVE_READY,
                          PARTY_NOTICE_REDIRECT})
      s->Listen(code, [](const void*) { return std::string(); });
    for (uint32_t code : {PARTY_NOTICE_LOCKED, PARTY_NOTICE_MODE, PARTY_NOTICE_HENCHMEN_CLEARED,
                          PARTY_NOTICE_INVITATION_IN, PARTY_NOTICE_INVITATION_OUT,
                          PARTY_NOTICE_MEMBERSHIP_LOCK, PARTY_NOTICE_ENTRY_STATE,
                          PARTY_NOTICE_SEARCH_OWN, PARTY_NOTICE_SEARCH_REMOVED,
                          PARTY_NOTICE_SEARCH_REQUEST_END})
      s->Listen(code, [](const void* p) { return Words(p, 1); });
    for (uint32_t code : {PARTY_NOTICE_PARTY, PARTY_NOTICE_HENCHMAN_REMOVED,
                          PARTY_NOTICE_PLAYER_REMOVED, PARTY_NOTICE_INVITATION_UNLINKED,
                          PARTY_NOTICE_PARTY_VALUE, PARTY_NOTICE_SEARCH_REQUEST_IN,
                          PARTY_NOTICE_SEARCH_REQUEST_OUT, PARTY_NOTICE_AGENT_REMOVED})
      s->Listen(code, [](const void* p) { return Words(p, 2); });
    s->Listen(PARTY_NOTICE_CALLED_TARGET, [](const void* p) { return Words(p, 3); });
    s->Listen(PARTY_NOTICE_HERO_REMOVED, [](const void* p) { return Words(p, 4); });
    // These lines show the result code alone; a test cannot tell two of these notices apart by
    // their other fields.
    for (uint32_t code : {PARTY_NOTICE_LOCK_RESULT, PARTY_NOTICE_REQUEST_RESULT,
                          PARTY_NOTICE_CANCEL_RESULT, PARTY_NOTICE_ENTRY_INDEX})
      s->Listen(code, [](const void* p) { return N(Rec<PartyNoticeResult>(p).code); });
    s->Listen(PARTY_NOTICE_ENTRY_RESULT, [](const void* p) {
      const auto& r = Rec<PartyNoticeEntryResult>(p);
      return N(r.code) + " " + N(r.detail);
    });
    s->Listen(PARTY_NOTICE_ENTRY_TEXT, [](const void* p) {
      const auto& r = Rec<PartyNoticeEntryText>(p);
      return ModCliAscii(r.text) + " " + N(r.flag) + " " + N(r.value);
    });
    // The player is reached through a pointer in the notice. Its id and flags become text inside
    // the callback, so a later change to the entry does not alter a recorded line.
    for (uint32_t code : {PARTY_NOTICE_PLAYER_ADDED, PARTY_NOTICE_PLAYER_CONNECTED,
                          PARTY_NOTICE_PLAYER_BIT2_CLEARED, PARTY_NOTICE_PLAYER_DISCONNECTED,
                          PARTY_NOTICE_PLAYER_BIT2_SET, PARTY_NOTICE_PLAYER_TOGGLE})
      s->Listen(code, [](const void* p) {
        const auto& r = Rec<PartyNoticePlayer>(p);
        return N(r.party) + " " + N(r.player->playerId) + " " + N(r.player->flags);
      });
    s->Listen(PARTY_NOTICE_HENCHMAN_ADDED, [](const void* p) {
      const auto& r = Rec<PartyNoticeHenchman>(p);
      return N(r.party) + " " + N(r.henchman->agentId);
    });
    s->Listen(PARTY_NOTICE_HERO_ADDED, [](const void* p) {
      const auto& r = Rec<PartyNoticeHero>(p);
      return N(r.party) + " " + N(r.hero->agentId);
    });
    s->Listen(PARTY_NOTICE_AGENT_ADDED, [](const void* p) {
      const auto& r = Rec<PartyNoticeAgent>(p);
      return N(r.party) + " " + N(*r.agent);
    });
    // Prints the two counts, not the values or triples themselves.
    s->Listen(PARTY_NOTICE_PLACEMENT, [](const void* p) {
      const auto& r = Rec<PartyNoticePlacement>(p);
      return N(r.valueCount) + " " + N(r.tripleCount);
    });
    // The second number is the change mask: 1 for counts, 2 for flags, 4 for type, and 0 when a
    // whole entry was stored.
    for (uint32_t code : {PARTY_NOTICE_SEARCH_ADDED, PARTY_NOTICE_SEARCH_CHANGED})
      s->Listen(code, [](const void* p) {
        const auto& r = Rec<PartyNoticeSearch>(p);
        return N(r.entry->searchId) + " " + N(r.mask);
      });
    // Prints the channel; the wording of a refusal is covered by ResultTexts instead.
    s->Listen(COMM_NOTICE_PRINT, [](const void* p) { return N(Rec<CommNoticePrint>(p).channel); });
    // Starts from a reset client, then reads the log once to discard what the setup wrote. Tests
    // that count log lines rely on starting at zero.
    s->Run([] { PartyCliReset(); });
    s->Logs();
  }
  void TearDown() override {
    // The reset needs the session's module context, so it has to run before the session is
    // destroyed.
    s->Run([] { PartyCliReset(); });
    s.reset();
  }
  // Each mismatch is a non-fatal failure, so the rest of the test still runs. The failure is
  // reported at this line, which leaves the fault text to tell which step went wrong.
  void Expect(const std::vector<ModCliStep>& steps) {
    for (const std::string& fault : s->RunTable(steps)) ADD_FAILURE() << fault;
  }
  // Own party 5 with players 10 (connected) and 11, a hero of 11, a hero of
  // an absent player 99 and a henchman, assembled silently; the player leads.
  void MakeOwnParty() {
    // 0x1d0 opens the assembly of party 5 and 0x1d1 closes it; the additions between them are
    // expected to raise no notice. 0x1b0 with 1 then makes the client the leader, which gives the
    // two notices of the last step. Later notices report this party as 0.
    Expect({
        ModCliRecv({0x1d0, 5}),
        ModCliRecv({0x1c9, 5, 10, 1}),
        ModCliRecv({0x1c9, 5, 11, 0}),
        ModCliRecv({0x1c0, 5, 11, 100, 1, 0}),
        ModCliRecv({0x1c0, 5, 99, 101, 2, 0}),
        ModCliRecv({0x1bd, 5, 200, W(u"Hench"), 1, 2}),
        ModCliRecv({0x1d1, 5}),
        ModCliRecv({0x1b0, 5, 1}, {}, {"0x10000112 5 1", "0x10000120"}),
    });
  }
  // The context belongs to the current thread, so the flags are read inside Run and copied out.
  uint32_t Flags() {
    uint32_t flags = 0;
    s->Run([&] { flags = PartyCliGetContext()->state.flags; });
    return flags;
  }
  std::unique_ptr<ModCliSession> s;
};

}  // namespace

// The rows are registered during static initialization, so this test needs no session and does
// without the fixture.
TEST(PartyMessages, EveryIdHasARow) {
  MsgChannel* channel = MsgChannelAcquire(0, nullptr, nullptr);
  ASSERT_NE(channel, nullptr);
  // Covers 52 receive ids and, on the next line, 27 send ids, both ranges inclusive. A missing row
  // is reported with its id in decimal.
  for (uint32_t id = 0x1b0; id <= 0x1e3; ++id) EXPECT_NE(MsgChannelGetRecvRow(channel, id), nullptr) << id;
  for (uint32_t id = 0x96; id <= 0xb0; ++id) EXPECT_NE(MsgChannelFindSendRow(channel, id), nullptr) << id;
  MsgChannelRelease(channel);
}

TEST_F(PartyTest, MemberListInOrderWithLookups) {
  MakeOwnParty();
  Expect({
      ModCliCall([] { PartyCliAddAgent(300, 5); }, {}, {"0x10000139 0 300"}),
      ModCliCall([] { PartyCliAddAgent(300, 5); }),  // twice: nothing
      ModCliRecv({0x1bd, 5, 200, W(u"Hench"), 1, 2}),  // a henchman twice: nothing
      ModCliRecv({0x1c0, 5, 11, 102, 3, 0}, {}, {"0x1000011c 0 102"}),  // a hero twice keeps both
  });
  s->Run([] {
    EXPECT_EQ(PartyCliGetPartyId(), 5u);
    // Heroes 100, 101 and 102. The count takes in 101 although its owner, player 99, is not in the
    // party.
    EXPECT_EQ(PartyCliGetHeroCount(0), 3u);
    EXPECT_EQ(PartyCliGetHenchmanCount(5), 1u);
    std::string list;
    // A null member marks the end of the list, so the loop needs no count.
    for (unsigned n = 0; const PartyMemberEntry* m = PartyCliGetMember(0, n); ++n)
      list += N(m->position) + ":" + N(m->kind) + ":" + N(m->id) + " ";
    // Players, each followed by its heroes; the hero of absent player 99 is
    // counted but not listed; then henchmen, then team agents.
    EXPECT_EQ(list, "0:0:10 1:0:11 2:1:100 3:1:102 4:1:200 5:1:300 ");
    // Players 10 and 11 take positions 0 and 1, so the first hero of player 11 is at position 2.
    const PartyMemberEntry* hero = PartyCliFindMemberByAgent(0, 100);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->position, 2u);
    // Lookup by agent works on the listed members, and 101 is not listed because its owner is
    // absent.
    EXPECT_EQ(PartyCliFindMemberByAgent(5, 101), nullptr);
    const PartyMemberEntry* player = PartyCliFindMemberByPlayer(0, 11);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->position, 1u);
    EXPECT_EQ(PartyCliFindMemberByPlayer(0, 12), nullptr);
    uint32_t owner = 0;
    // The owner lookup still finds 101, so it does not depend on the member list the way the agent
    // lookup does.
    EXPECT_TRUE(PartyCliFindHeroOwner(0, 101, &owner));
    EXPECT_EQ(owner, 99u);
    // An unknown party answers true, whereas player 10 of the own party, whose toggle is not set,
    // answers false.
    EXPECT_TRUE(PartyCliIsPlayerToggled(77, 1));  // no such party
    EXPECT_FALSE(PartyCliIsPlayerToggled(0, 10));
  });
  // A player twice keeps both entries.
  Expect({ModCliRecv({0x1c9, 5, 10, 2}, {}, {"0x10000121 0 10 2"})});
  // The entries are 10, 11 and 10 again; a repeated join adds a player, unlike a repeated henchman
  // or agent.
  s->Run([] { EXPECT_EQ(PartyCliGetPlayerCount(0), 3u); });
}

TEST_F(PartyTest, CalledTargetsFollowRemovals) {
  MakeOwnParty();
  // The words of a called target notice are the newest caller, its target and, after a clear, the
  // player who cleared. Index 0 of PartyCliGetCalledTarget is the newest call.
  Expect({
      ModCliCall([] { PartyCliSetCalledTarget(10, 500); }, {}, {"0x10000113 10 500 0"}),
      ModCliCall([] { PartyCliSetCalledTarget(11, 501); }, {}, {"0x10000113 11 501 0"}),
      ModCliCall([] { EXPECT_EQ(PartyCliGetCalledTarget(0)->playerId, 11u); }),
      // Clearing the newest reports the earlier caller as the newest.
      ModCliCall([] { PartyCliSetCalledTarget(11, 0); }, {}, {"0x10000113 10 500 11"}),
      ModCliCall([] { PartyCliSetCalledTarget(11, 502); }, {}, {"0x10000113 11 502 0"}),
      // The first caller leaves: the later positions shift down.
      ModCliRecv({0x1ce, 5, 10}, {}, {"0x10000126 0 10"}),
      ModCliCall([] {
        // Player 11 moved from position 1 to 0 when player 10 left. The called order stores
        // positions, so without the shift it would point past the one remaining player.
        const PartyPlayerEntry* caller = PartyCliGetCalledTarget(0);
        ASSERT_NE(caller, nullptr);
        EXPECT_EQ(caller->playerId, 11u);
        // The call of player 10 went away with the player, which leaves a single caller.
        EXPECT_EQ(PartyCliGetCalledTarget(1), nullptr);
      }),
      ModCliCall([] { PartyCliSetCalledTarget(11, 0); }, {}, {"0x10000113 0 0 11"}),
  });
}

TEST_F(PartyTest, BattlesAndTheirVisibleList) {
  Expect({
      ModCliRecv({0x1b1, 1, 6, W(u"Six"), 0, 0, 0}),  // type 6: silent
      ModCliRecv({0x1b3, 2, 1, W(u"Quiet"), 0, 0, 0}),  // always silent
      ModCliRecv({0x1b1, 3, 1, W(u"Keyed"), 0, 0, 77}, {}, {"0x10000114"}),
      ModCliRecv({0x1b1, 4, 7, W(u"Seven"), 0, 0, 0}, {}, {"0x10000114"}),
      ModCliRecv({0x1b1, 5, 2, W(u"Open"), 9, 1, 0}, {}, {"0x10000114"}),
  });
  s->Run([] {
    std::string seen;
    // The enumerator moves the cursor past each battle it returns, so it has to start at 0 and be
    // kept between calls.
    uint32_t cursor = 0;
    while (const PartyBattleEntry* battle = PartyCliEnumBattles(&cursor)) seen += N(battle->index) + " ";
    // Without tournaments: type 6, 7 and the keyed battle are hidden.
    EXPECT_EQ(seen, "2 5 ");
    EXPECT_EQ(ModCliAscii(PartyCliGetBattle(5)->name), "Open");
  });
  // 0x1b5 names battle 5 alone, so the absence of battle 2 checked below comes from 0x1b2, which
  // drops the whole list.
  Expect({ModCliRecv({0x1b5, 5}, {}, {"0x10000114"}), ModCliRecv({0x1b2}, {}, {"0x10000114"})});
  s->Run([] { EXPECT_EQ(PartyCliGetBattle(2), nullptr); });
}

TEST_F(PartyTest, ResultTexts) {
  s->Run([] {
    // Compares the coded strings by content, since two calls need not return the same pointer.
    auto same = [](const wchar* a, const wchar* b) { return StrCmp(a, b) == 0; };
    // Codes 2, 80 and 200 share text 2599, while 3 has a text of its own.
    EXPECT_TRUE(same(PartyCliResultText(2), TextEncode(2599)));
    EXPECT_TRUE(same(PartyCliResultText(200), TextEncode(2599)));
    EXPECT_TRUE(same(PartyCliResultText(80), TextEncode(2599)));
    EXPECT_TRUE(same(PartyCliResultText(3), TextEncode(2582)));
    // Without a current map the parameters of 46 are 0.
    EXPECT_TRUE(same(PartyCliResultText(46),
                     TextEncodeParams(2601u, TEXT_PARAM_NUMBER_1, 0u, TEXT_PARAM_NUMBER_1 + 1, 0u, 0)));
    // Code 70 nests one coded text in another: 82779 is encoded first and passed as segment 1 of
    // 82876.
    EXPECT_TRUE(same(PartyCliResultText(70),
                     TextEncodeParams(82876u, TEXT_PARAM_SEGMENT_1, TextEncode(82779), 0)));
  });
}

// The request guards: (leader, locked, pending, entry state, battle) -> code;
// only 80 sends.
TEST_F(PartyTest, RequestGuardTruthTable) {
  MakeOwnParty();
  // Battle 3 has to exist for the accepted battle row; battle 9 is left out so that its row is
  // refused as unknown.
  Expect({ModCliRecv({0x1b1, 3, 1, W(u"B"), 0, 0, 0}, {}, {"0x10000114"})});
  // One request with the state it runs in. A row with code 80 and empty sends is compared by the
  // start of its message instead of the full line.
  struct Row {
    const char* what;
    uint32_t flags, entryState;
    std::function<uint32_t()> request;
    uint32_t code;
    Lines sends;
  };
  const uint32_t L = PARTY_FLAG_LEADER, K = PARTY_FLAG_LOCKED;
  // Rows that break two rules at once fix the order of the guards. "lock pending, not leading"
  // gives 2 and not 55, so pending is tested before leadership; "map pending" with entry state 1
  // gives 2 and not 42, so pending also comes before the entry state.
  const std::vector<Row> rows = {
      {"lock as leader", L, 0, [] { return PartyCliRequestLock(); }, 80, {"0x96"}},
      {"lock not leading", 0, 0, [] { return PartyCliRequestLock(); }, 55, {}},
      {"lock while locked", L | K, 0, [] { return PartyCliRequestLock(); }, 42, {}},
      {"lock pending, not leading", PARTY_FLAG_ENTRY_PENDING, 0, [] { return PartyCliRequestLock(); }, 2, {}},
      {"unlock unlocked", L, 0, [] { return PartyCliRequestUnlock(); }, 42, {}},
      {"unlock locked", L | K, 0, [] { return PartyCliRequestUnlock(); }, 80, {"0x97"}},
      {"cancel", 0, 0, [] { return PartyCliCancelEntry(); }, 80, {"0xa1"}},
      {"cancel pending", PARTY_FLAG_CANCEL_PENDING, 0, [] { return PartyCliCancelEntry(); }, 42, {}},
      {"battle", L | K, 0, [] { return PartyCliEnterBattle(3, u"x"); }, 80, {}},
      {"battle 0", L | K, 0, [] { return PartyCliEnterBattle(0, u"x"); }, 42, {}},
      {"battle unknown", L | K, 0, [] { return PartyCliEnterBattle(9, u"x"); }, 42, {}},
      {"battle unlocked", L, 0, [] { return PartyCliEnterBattle(3, u"x"); }, 42, {}},
      {"battle entry active", L | K, 3, [] { return PartyCliEnterBattle(3, u"x"); }, 42, {}},
      {"battle not leading", K, 0, [] { return PartyCliEnterBattle(3, u"x"); }, 55, {}},
      {"battle pending", L | K | PARTY_FLAG_LOCK_PENDING, 0, [] { return PartyCliEnterBattle(3, u"x"); }, 2, {}},
      {"map", L, 0, [] { return PartyCliRequestEnterMap(4); }, 80, {"0xa3 4"}},
      {"map with", L, 0, [] { return PartyCliRequestEnterMapWith(12, 7, 1); }, 80, {"0xa4 12 7 1"}},
      {"map with none", L, 0, [] { return PartyCliRequestEnterMapWith(877, 7, 1); }, 80, {"0xa3 1"}},
      {"map entry active", L, 1, [] { return PartyCliRequestEnterMap(4); }, 42, {}},
      {"map not leading", 0, 0, [] { return PartyCliRequestEnterMap(4); }, 55, {}},
      {"map pending", PARTY_FLAG_CANCEL_PENDING, 1, [] { return PartyCliRequestEnterMap(4); }, 2, {}},
  };
  for (const Row& row : rows) {
    s->Run([&] {
      // Flags and entry state are overwritten for each row, so a pending bit set by one accepted
      // request cannot make the next row fail with 2.
      PartyCliGetContext()->state.flags = row.flags;
      PartyCliGetContext()->state.entryState = row.entryState;
      EXPECT_EQ(row.request(), row.code) << row.what;
    });
    Lines sent = s->SentLines();
    // The battle message carries more after the battle index, so just its first six characters,
    // "0xa2 3", are compared. The size is asserted first because sent[0] needs an element.
    if (row.code == 80 && row.sends.empty()) {
      ASSERT_EQ(sent.size(), 1u) << row.what;
      EXPECT_EQ(sent[0].substr(0, 6), "0xa2 3") << row.what;
    } else {
      EXPECT_EQ(sent, row.sends) << row.what;
    }
    Lines notices = s->Notices();
    // The kind of refusal is chosen by the first three letters of the row's name. A new entry
    // request row must start with "bat" or "map", or it is checked against the wrong notices.
    bool entry = std::string(row.what).substr(0, 3) == "bat" || std::string(row.what).substr(0, 3) == "map";
    if (row.code == 80) {
      EXPECT_EQ(notices, Lines{}) << row.what;
    } else if (entry) {
      // A refused entry request reports its code with detail 8, one past the server's result
      // indexes 0 to 7.
      EXPECT_EQ(notices, Lines{"0x10000138 " + N(row.code) + " 8"}) << row.what;
      // A refused request must not leave the entry marked as pending, or later requests would be
      // refused with 2.
      EXPECT_FALSE(Flags() & PARTY_FLAG_ENTRY_PENDING) << row.what;
    } else {
      // Lock, unlock and cancel refusals print to channel 10 first and then broadcast the result
      // code.
      EXPECT_EQ(notices, (Lines{"0x1000007e 10", "0x10000117 " + N(row.code)})) << row.what;
    }
  }
}

TEST_F(PartyTest, EntryStateHoldsOneMembershipLock) {
  // The lock count in steps: state 0 to 3 takes it to 1 and broadcasts 0x10000128 1, and 3 to 2
  // leaves it alone. 0x1b7 raises it to 2 without that broadcast, and the return to state 0 lowers
  // it to 1, again silently. 0x1b8 brings it to 0 and broadcasts 0x10000128 0.
  Expect({
      ModCliRecv({0x1d7, 0, 1, W(u"")}),
      ModCliRecv({0x1d7, 3, 1, W(u"go")}, {},
                 {"0x10000128 1", "0x1000012e 1", "0x1000012b go 1 0"}),
      ModCliRecv({0x1d7, 3, 0, W(u"")}),  // same state: only flags
      ModCliCall([] { EXPECT_TRUE(PartyCliIsEntryBusy()); }),
      ModCliRecv({0x1d7, 2, 0, W(u"")}),  // between two non-zero states: nothing
      ModCliRecv({0x1b7}, {}, {"0x10000116 1"}),
      ModCliRecv({0x1d7, 0, 0, W(u"")}, {}, {"0x1000012e 0"}),
      ModCliRecv({0x1b8}, {}, {"0x10000114", "0x10000116 0", "0x10000128 0"}),
  });
  s->Run([] { EXPECT_FALSE(PartyCliIsMembershipLocked()); });
  // A release at 0 is refused with a log line.
  s->Logs();
  // 0x10000128 is missing from the expected notices because the count stays at 0 instead of
  // wrapping below it.
  Expect({ModCliRecv({0x1b8}, {}, {"0x10000114", "0x10000116 0"})});
  EXPECT_EQ(s->Logs().size(), 1u);
}

TEST_F(PartyTest, AssemblyMergesOverTheExistingRecord) {
  MakeOwnParty();
  const PartyPlayerEntry* before = nullptr;
  s->Run([&] { before = PartyCliGetPlayer(0, 0); });
  // A second assembly under the id of a party that already exists. Its contents take the place of
  // the old ones when 0x1d1 closes it.
  Expect({
      ModCliRecv({0x1d0, 5}),
      ModCliRecv({0x1c9, 5, 40, 0}),
      ModCliRecv({0x1d1, 5}),
      ModCliRecv({0x1cc, 5, 40}, {}, {"0x10000122 0 40 1"}),  // own party reported as 0
      ModCliRecv({0x1d8, 5, 9}, {}, {"0x10000130 0 9"}),
  });
  s->Run([] {
    // Player 40 alone remains: players 10 and 11 and all three member kinds from the first
    // assembly are not carried over.
    EXPECT_EQ(PartyCliGetPlayerCount(0), 1u);
    EXPECT_EQ(PartyCliGetHeroCount(0), 0u);
    EXPECT_EQ(PartyCliGetPartyValue(5), 9u);
    // Position 0 shows that the derived member list was rebuilt for the new players.
    EXPECT_EQ(PartyCliFindMemberByPlayer(0, 40)->position, 0u);
  });
  (void)before;
}

TEST_F(PartyTest, InvitationsAndPlacement) {
  MakeOwnParty();
  // The message carries a pointer to these values and their count, so the array has to outlive the
  // step that sends it.
  static const uint16_t values[2] = {7, 1};
  // Party 8 is not the own party, so its notices carry the real id. PartyCliRequestPlacement
  // repeats the stored counts, 2 and 1, without a message being sent.
  Expect({
      ModCliCall([] { PartyCliAddAgent(1, 8); }, {}, {"0x10000139 8 1"}),  // makes party 8
      ModCliRecv({0x1c3, 8}, {}, {"0x1000011e 8"}),
      ModCliCall([] { PartyCliAcceptInvitation(8); }, {"0x9a 8"}),
      ModCliCall([] { PartyCliCancelInvitation(8); }),  // not in the invitations out
      ModCliRecv({0x1c6, 8}, {}, {"0x1000012f 8 2"}),
      ModCliRecv({0x1d5, 2, reinterpret_cast<uintptr_t>(values), 1, 1, 2, 3}, {}, {"0x1000012c 2 1"}),
      ModCliCall([] { PartyCliRequestPlacement(); }, {}, {"0x1000012c 2 1"}),
      ModCliRecv({0x1d5, 0, reinterpret_cast<uintptr_t>(values), 0}, {}, {"0x1000012c 0 0"}),
  });
  // A placement message with zero counts empties what the earlier one stored.
  s->Run([] { EXPECT_EQ(PartyCliGetContext()->placementTriples.Count(), 0u); });
}

// Every refused row logs one line and changes nothing.
TEST_F(PartyTest, RefusedMessagesLogAndChangeNothing) {
  MakeOwnParty();
  Expect({ModCliRecv({0x1b1, 3, 1, W(u"B"), 0, 0, 0}, {}, {"0x10000114"})});
  // Party 9 and player 77 do not exist, 0x1d1 comes with no assembly open, 300 lies beyond the
  // search table, and 9 is beyond the eight entry results.
  const std::vector<std::vector<uintptr_t>> rows = {
      {0x1b0, 9, 1},       {0x1c9, 9, 1, 0},    {0x1ca, 9, 10},     {0x1ca, 5, 77},
      {0x1cb, 5, 77},      {0x1cc, 9, 10},      {0x1cf, 5, 77, 1},  {0x1cd, 5, 77},
      {0x1ce, 5, 77},      {0x1d1, 5},          {0x1c4, 5},         {0x1c5, 9},
      {0x1b5, 200},        {0x1dd, 300},        {0x1dd, 0},         {0x1de, 300, 1, 1},
      {0x1df, 300, 1, 1},  {0x1e3, 9},
  };
  uint32_t flags = Flags();
  for (const auto& row : rows) {
    s->Recv(row);
    // Reading the log also empties it, so each row has to produce exactly one line of its own.
    EXPECT_EQ(s->Logs().size(), 1u) << std::hex << row[0];
    EXPECT_EQ(s->Notices(), Lines{}) << std::hex << row[0];
    EXPECT_EQ(Flags(), flags);
  }
  // 0x1d0 while an assembly is open, and 0x1d1 of another id.
  s->Recv({0x1d0, 6});
  // The assembly of 6 is still open, so opening 7 is refused and so is closing 7. That makes two
  // log lines; opening 6 logs none.
  s->Recv({0x1d0, 7});
  s->Recv({0x1d1, 7});
  EXPECT_EQ(s->Logs().size(), 2u);
  // 0x1e2 beyond the table still clears the entry request, without a notice.
  s->Run([] { PartyCliGetContext()->state.flags |= PARTY_FLAG_ENTRY_PENDING; });
  // 8 is the first index beyond the table of 0 to 7. The pending flag was set just before so that
  // its clearing can be seen.
  s->Recv({0x1e2, 8});
  EXPECT_EQ(s->Logs().size(), 1u);
  EXPECT_EQ(s->Notices(), Lines{});
  EXPECT_FALSE(Flags() & PARTY_FLAG_ENTRY_PENDING);
  // The own party and the stored battle have come through all the refusals unchanged.
  s->Run([] {
    EXPECT_EQ(PartyCliGetPlayerCount(0), 2u);
    EXPECT_NE(PartyCliGetBattle(3), nullptr);
  });
}

TEST_F(PartyTest, SearchList) {
  // Builds a 0x1db message in which id, type and flags vary and the remaining fields are fixed, so
  // a repeated id differs just in what the test changes.
  auto entry = [](uint32_t id, uint32_t type, uint32_t flags) {
    return std::vector<uintptr_t>{0x1db, id, 3, 1, 4, 5, type, flags, W(u"desc"), W(u"Lead"),
                                  1, 2, 3, 99};
  };
  s->Recv(entry(2, 1, 0));
  s->Recv(entry(4, 1, 0));
  EXPECT_EQ(s->Notices(), (Lines{"0x10000131 2 0", "0x10000131 4 0"}));
  // Kept to check below that an update reuses the stored entry instead of allocating a new one.
  const PartySearchEntry* first = nullptr;
  s->Run([&] { first = PartyCliSearchGetParty(2); });
  s->Recv(entry(2, 1, 1));
  // The mask is 0 although the flags went from 0 to 1, because a whole entry is stored without
  // comparing fields.
  EXPECT_EQ(s->Notices(), Lines{"0x10000134 2 0"});
  // With own id 2, a request from 2 to 4 is outgoing and one from 4 to 2 incoming; naming the own
  // id again forgets both directions. 0x1df then changes type 1 to 2 and flags 0 to 1, giving mask
  // 4 | 2 = 6, and its repeat gives mask 0 and no notice. Removing entry 4 ends its open request
  // before it reports the removal.
  Expect({
      ModCliCall([&] { EXPECT_EQ(PartyCliSearchGetParty(2), first); }),
      ModCliRecv({0x1dc, 2}, {}, {"0x10000132 2"}),
      ModCliRecv({0x1d9, 2, 3}),  // no entry 3: nothing
      ModCliRecv({0x1d9, 2, 4}, {}, {"0x10000137 4 4"}),
      ModCliCall([] { EXPECT_TRUE(PartyCliSearchIsRequestTo(4)); }),
      ModCliRecv({0x1dc, 2}, {}, {"0x10000132 2"}),
      ModCliCall([] { EXPECT_FALSE(PartyCliSearchIsRequestTo(4)); }),
      ModCliRecv({0x1d9, 4, 2}, {}, {"0x10000135 4 2"}),
      ModCliRecv({0x1df, 4, 2, 1}, {}, {"0x10000134 4 6"}),
      ModCliRecv({0x1df, 4, 2, 1}),
      ModCliRecv({0x1de, 4, 7, 8}, {}, {"0x10000134 4 1"}),
      ModCliRecv({0x1dd, 4}, {}, {"0x10000136 4", "0x10000133 4"}),
      ModCliCall([] {
        // The first call skips the empty slots 0 and 1 and returns entry 2; the second passes slot
        // 3 and the freed slot 4 and reaches the end.
        uint32_t cursor = 0;
        EXPECT_EQ(PartyCliSearchEnum(&cursor)->searchId, 2u);
        EXPECT_EQ(PartyCliSearchEnum(&cursor), nullptr);
      }),
  });
}
