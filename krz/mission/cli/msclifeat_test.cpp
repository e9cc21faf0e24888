// Feat lists and observable games through the real channel-0 dispatch, on the
// context clock.
#include "krz/mission/cli/msclitest.h"

namespace {

using FeatTest = MissionTablesTest;
using ObserveTest = MissionTablesTest;

// Sends an entry with a text of 63 characters and eight items of 19, then reads it back after the
// list is marked complete.
TEST_F(FeatTest, AFullEntryIsStoredWhole) {
  std::u16string text(63, u'm');
  std::vector<std::u16string> items;
  for (char16_t c = u'a'; c < u'a' + 8; ++c) items.push_back(std::u16string(19, c));
  // The value comes between group and subgroup, as in MissionFeatAdd: group 7, value 1, subgroup
  // 2, index 3, value2 99.
  std::vector<uintptr_t> message = {0x190, 7, 1, 2, 3, 99, W(text.c_str()), 8};
  for (const std::u16string& item : items) message.push_back(W(item.c_str()));
  s->Recv(message);
  Expect({ModCliRecv({0x191, 7, 2}, {}, {"0x10000084 7 2"})});
  s->Run([&] {
    // Index 3 grows the list to four slots, so 0 is an empty slot and 4 lies past the end.
    // Subgroup 1 makes a different key, so its lookup finds no group.
    EXPECT_EQ(MissionCliGetFeat(7, 2, 0), nullptr);
    EXPECT_EQ(MissionCliGetFeat(7, 2, 4), nullptr);
    EXPECT_EQ(MissionCliGetFeat(7, 1, 3), nullptr);
    const MissionFeat* feat = MissionCliGetFeat(7, 2, 3);
    ASSERT_NE(feat, nullptr);
    EXPECT_EQ(feat->value, 1u);
    EXPECT_EQ(feat->value2, 99u);
    EXPECT_EQ(feat->itemCount, 8u);
    EXPECT_EQ(std::u16string(feat->text), text);
    for (unsigned n = 0; n < 8; ++n) EXPECT_EQ(std::u16string(feat->items[n]), items[n]) << n;
  });
}

// A second completion with no entry in between empties the list but still notifies and restarts
// the minute. After 59000 ms a request is answered from the stored list; at exactly 60000 ms it is
// sent as 0x8b.
TEST_F(FeatTest, CompletionEmptiesAndRequestsWaitAMinute) {
  Expect({
      ModCliRecv({0x191, 9, 1}),  // never received: nothing
      ModCliRecv({0x190, 7, 0, 2, 0, 0, W(u"First"), 1, W(u"item")}),
      ModCliRecv({0x191, 7, 2}, {}, {"0x10000084 7 2"}),
      ModCliRecv({0x191, 7, 2}, {}, {"0x10000084 7 2"}),
      ModCliCall([] { EXPECT_EQ(MissionCliGetFeat(7, 2, 0), nullptr); }),
      ModCliCall([] { MissionCliRequestFeats(7, 2); }, {}, {"0x10000084 7 2"}),
      ModCliAdvance(59000),
      ModCliCall([] { MissionCliRequestFeats(7, 2); }, {}, {"0x10000084 7 2"}),
      ModCliAdvance(1000),
      ModCliCall([] { MissionCliRequestFeats(7, 2); }, {"0x8b 7 2"}),
      ModCliCall([] { MissionCliRequestFeats(8, 1); }, {"0x8b 8 1"}),
      // A new entry starts the list again, incomplete.
      ModCliRecv({0x191, 7, 2}, {}, {"0x10000084 7 2"}),
      ModCliRecv({0x190, 7, 0, 2, 1, 0, W(u"Again"), 0}),
      ModCliCall([] { MissionCliRequestFeats(7, 2); }, {"0x8b 7 2"}),
      ModCliCall([] {
        // The entry came with no items, so its first item pointer stays null.
        ASSERT_NE(MissionCliGetFeat(7, 2, 1), nullptr);
        EXPECT_EQ(MissionCliGetFeat(7, 2, 1)->items[0], nullptr);
      }),
  });
}

// Games from 0x19b stay out of sight until 0x19c commits them. In a team's fields the first number
// carries two flags: 3 sets flag and capeFlag, 2 sets capeFlag alone. The colour, seven cape
// values and the name follow.
TEST_F(ObserveTest, ACommitReplacesTheListAndOneTeamLeavesZeros) {
  Expect({
      ModCliRecv({0x19b, 11, 5, 12, 1, 2, 3, 2,
                  3, 4, 1, 2, 3, 4, 5, 0x1234, 6, W(u"Red"),
                  0, 2, 0, 0, 0, 0, 0, 0, 0, W(u"Blue")}),
      ModCliRecv({0x19b, 12, 6, 1, 0, 0, 0, 1, 2, 9, 0, 0, 0, 0, 0, 0, 0, W(u"Solo")}),
      ModCliCall([] { EXPECT_EQ(MissionCliGetObservedGameCount(), 0u); }),
      ModCliRecv({0x19c}, {}, {"0x1000010d"}),
  });
  // With two games committed, index 2 is just past the end and gives null. A lookup by index and
  // one by id must return the same object.
  s->Run([] {
    ASSERT_EQ(MissionCliGetObservedGameCount(), 2u);
    EXPECT_EQ(MissionCliGetObservedGame(2), nullptr);
    const MissionObservedGame* game = MissionCliGetObservedGame(0);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game, MissionCliFindObservedGame(11));
    EXPECT_EQ(game->mapId, 5u);
    EXPECT_EQ(game->minutes, 12u);
    EXPECT_EQ(game->bytes[2], 3u);
    EXPECT_EQ(game->teamCount, 2u);
    const MissionObservedTeam& red = game->teams[0];
    EXPECT_EQ(red.colorId, 4u);
    EXPECT_EQ(red.flag, 1u);
    EXPECT_EQ(red.capeFlag, 1u);
    const uint32_t cape[7] = {1, 2, 3, 4, 5, 0x1234, 6};
    EXPECT_EQ(memcmp(red.cape, cape, sizeof(cape)), 0);
    EXPECT_EQ(ModCliAscii(red.name), "Red");
    EXPECT_EQ(ModCliAscii(game->teams[1].name), "Blue");
    const MissionObservedGame* solo = MissionCliFindObservedGame(12);
    ASSERT_NE(solo, nullptr);
    EXPECT_EQ(solo->teamCount, 1u);
    EXPECT_EQ(solo->teams[0].flag, 0u);
    EXPECT_EQ(solo->teams[0].capeFlag, 1u);
    // A message with one team must leave the second team's slot all zero, not filled from an
    // earlier game.
    MissionObservedTeam zero = {};
    EXPECT_EQ(memcmp(&solo->teams[1], &zero, sizeof(zero)), 0);
  });
  // No game arrived since the last commit, so this one replaces the list with an empty one.
  Expect({ModCliRecv({0x19c}, {}, {"0x1000010d"})});
  s->Run([] {
    EXPECT_EQ(MissionCliGetObservedGameCount(), 0u);
    EXPECT_EQ(MissionCliFindObservedGame(11), nullptr);
  });
}

// A request 14900 ms after the first is answered with the notice alone; at 14900 + 100 = 15000 ms
// it is sent again as 0x8d. Observing game 11, which is listed, sends 0x8c.
TEST_F(ObserveTest, RequestsWaitFifteenSecondsAndOnlyListedGamesAreObserved) {
  Expect({
      ModCliCall([] { MissionCliRequestObservedGames(); }, {"0x8d"}),
      ModCliAdvance(14900),
      ModCliCall([] { MissionCliRequestObservedGames(); }, {}, {"0x1000010d"}),
      ModCliAdvance(100),
      ModCliCall([] { MissionCliRequestObservedGames(); }, {"0x8d"}),
      ModCliRecv({0x19b, 11, 5, 12, 1, 2, 3, 0}),
      ModCliRecv({0x19c}, {}, {"0x1000010d"}),
      ModCliCall([] { MissionCliObserveGame(11); }, {"0x8c 11"}),
      ModCliCall([] { MissionCliObserveGame(12); }),
  });
  // Observing the unlisted game 12 sends nothing and leaves this one log line.
  EXPECT_EQ(s->Logs(), (Lines{"MissionCli: game 12 to observe is no longer listed"}));
}

}  // namespace
