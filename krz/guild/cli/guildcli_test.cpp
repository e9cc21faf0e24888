// The guild client as scripted sessions: server messages through the real
// parser and dispatch, requests with the messages they send, and the notices
// each raises.
#include <gtest/gtest.h>

#include "krz/guild/cli/guclipriv.h"
#include "krz/mission/missioncli.h"
#include "net/msg/msgchannel.h"
#include "testing/modcli/modclitest.h"

namespace {

// Steps hold their fields as plain words, so texts and guids are passed as addresses and must
// outlive the step; literals and the constants below do.
uintptr_t W(const char16_t* text) { return reinterpret_cast<uintptr_t>(text); }
uintptr_t G(const uint8_t* guid) { return reinterpret_cast<uintptr_t>(guid); }

// A and B differ only in the first byte, so a lookup that skipped it would mix up the two guilds.
const uint8_t kGuidA[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kGuidB[16] = {0xb0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kGuidC[16] = {0xc0};
const uint8_t kGuidD[16] = {0xd0};

// A null text prints as '' just like an empty one, so notices can be compared either way.
std::string Quote(const wchar* text) { return "'" + (text ? ModCliAscii(text) : "") + "'"; }

// The words a text of `chars` units takes in a sent record.
std::string TextWords(const char16_t* text, unsigned chars) {
  // Starts as zeros, so whatever follows a short text is expected to be sent as zeros too.
  std::vector<char16_t> units(chars, 0);
  // Stops one unit early to leave room for the terminator, so a text that is too long is cut.
  for (unsigned n = 0; n + 1 < chars && text[n]; ++n) units[n] = text[n];
  std::string line;
  // Two units make one word, the first in the low half: "Bo" gives 66 + 111 * 65536 = 7274562.
  // chars must be even, because units[n + 1] is read.
  for (unsigned n = 0; n < chars; n += 2)
    line += " " + std::to_string(uint32_t(units[n]) | uint32_t(units[n + 1]) << 16);
  return line;
}

// Short guild info 0x11f: index, guid, name, tag, state, cape, faction, points, flags.
ModCliStep ShortInfo(uint32_t index, const uint8_t* guid, const char16_t* name,
                     const char16_t* tag, uint32_t state, uint32_t faction = 1,
                     uint32_t points = 0, uint32_t infoFlags = 0,
                     std::vector<std::string> notices = {}) {
  // An empty list stands for the usual notice, so this helper can't express a step that should
  // raise none.
  if (notices.empty())
    notices = {"0x100000cf " + std::to_string(index) + " '" + ModCliAscii(name) + "'"};
  // The words 1, 2, 3, 4, 5, 600, 7 are the cape; 600 stands out and is the one checked later as
  // cape[5].
  return ModCliRecv({0x11f, index, G(guid), W(name), W(tag), state, 1, 2, 3, 4, 5, 600, 7, faction,
                     points, infoFlags},
                    {}, std::move(notices));
}

// The statistics are passed in wire order, 3 before 2 before 1, and the tag is fixed to "TG".
ModCliStep LongInfo(uint32_t index, const uint8_t* guid, const char16_t* name, uint32_t state,
                    uint32_t territory, uint32_t stat3, uint32_t stat2, uint32_t stat1,
                    uint32_t faction = 1, uint32_t points = 0) {
  return ModCliRecv({0x120, index, G(guid), W(name), W(u"TG"), state, territory, 1, 2, 3, 4, 5,
                     600, 7, faction, points, stat3, stat2, stat1, 0},
                    {}, {"0x100000ce " + std::to_string(index) + " '" + ModCliAscii(name) + "'"});
}

// Each test gets its own session. SetUp turns every notice the tests look at into a text line, and
// the step tables compare those lines, in order, with the ones they list. State is then read
// through queries made inside the session.
class GuildTest : public testing::Test {
 protected:
  void SetUp() override {
    s = std::make_unique<ModCliSession>();
    // Notices whose data isn't looked at: the line is the code alone, such as "0x100000c8".
    for (uint32_t code : {GUILD_NOTICE_ALLIANCE_EMPTIED, GUILD_NOTICE_LEFT,
                          GUILD_NOTICE_MAP_OWNERS, GUILD_NOTICE_MARKER, GUILD_NOTICE_133})
      s->Listen(code, [](const void*) { return std::string(); });
    // One number follows the code: a removed member in slot 1 reads "0x100000d7 1".
    for (uint32_t code :
         {GUILD_NOTICE_ALLIANCE_REMOVED, GUILD_NOTICE_RANK, GUILD_NOTICE_STATISTIC3,
          GUILD_NOTICE_INVITE_REMOVED, GUILD_NOTICE_MEMBER_REMOVED, GUILD_NOTICE_HALL,
          GUILD_NOTICE_STATISTIC1, GUILD_NOTICE_STATISTIC2})
      s->Listen(code, [](const void* p) { return ModCliWords(p, 1); });
    // Two numbers follow the code: a request result reads "0x100000dd 8 3".
    for (uint32_t code : {GUILD_NOTICE_FACTION, GUILD_NOTICE_STATE, GUILD_NOTICE_RESULT})
      s->Listen(code, [](const void* p) { return ModCliWords(p, 2); });
    // Asks the client about the entry while the notice is being sent, so the entry must already be
    // usable by then: "6 r3" is guild 6 at rank 3.
    s->Listen(GUILD_NOTICE_ALLIANCE_ADDED, [](const void* p) {
      const GuildAllianceEntry* entry = static_cast<const GuildNoticeEntry*>(p)->entry;
      return std::to_string(GuildCliGetAllianceEntryGuild(entry)) + " r" +
             std::to_string(GuildCliGetAllianceEntryRank(entry));
    });
    for (uint32_t code : {GUILD_NOTICE_LONG_INFO, GUILD_NOTICE_SHORT_INFO})
      s->Listen(code, [](const void* p) {
        const auto* notice = static_cast<const GuildNoticeInfo*>(p);
        return std::to_string(notice->guildIndex) + " " + Quote(notice->guild->name);
      });
    s->Listen(GUILD_NOTICE_JOINED, [](const void* p) {
      const auto* notice = static_cast<const GuildNoticeJoined*>(p);
      return Quote(notice->name) + " " + Quote(notice->tag) + " " + ModCliWords(notice->cape, 7);
    });
    s->Listen(GUILD_NOTICE_EVENT, [](const void* p) {
      const GuildEvent* event = static_cast<const GuildNoticeEvent*>(p)->event;
      return std::to_string(event->sequence) + " " + Quote(event->text);
    });
    s->Listen(GUILD_NOTICE_INVITE_ADDED, [](const void* p) {
      const GuildInvitation* in = static_cast<const GuildNoticeInvitation*>(p)->invitation;
      return std::to_string(in->slot) + " k" + std::to_string(in->kind) + " " +
             Quote(in->guildName) + " " + Quote(in->tag);
    });
    s->Listen(GUILD_NOTICE_MEMBER_ADDED, [](const void* p) {
      return Quote(static_cast<const GuildNoticeName*>(p)->name);
    });
    // Prints the online value from before the update, not the one now in the record.
    s->Listen(GUILD_NOTICE_MEMBER_UPDATED, [](const void* p) {
      const auto* notice = static_cast<const GuildNoticeMemberUpdated*>(p);
      return Quote(notice->name) + " " + std::to_string(notice->previousOnlineValue);
    });
    s->Listen(GUILD_NOTICE_ANNOUNCEMENT, [](const void* p) {
      const auto* notice = static_cast<const GuildNoticeAnnouncement*>(p);
      return Quote(notice->announcement) + " " + Quote(notice->author);
    });
    // The refresh gives each test an empty guild client. The name is set on the mission client,
    // from which joining a guild takes it.
    s->Run([] {
      GuildCliRefresh();
      MissionCliSetCharacterName(u"Nia");
    });
    // Reading the notices and logs drops what the setup itself raised, so the first step of a test
    // is compared with its own output only.
    s->Notices();
    s->Logs();
  }
  void TearDown() override { s.reset(); }
  // Each mismatch is a non-fatal failure, so one run reports every fault in the table and the test
  // goes on to its queries.
  void Expect(const std::vector<ModCliStep>& steps) {
    for (const std::string& fault : s->RunTable(steps)) ADD_FAILURE() << fault;
  }
  // The query has to run inside the session to reach its context; the result is carried out
  // through value.
  template <typename T>
  T Get(const std::function<T()>& fn) {
    T value{};
    s->Run([&] { value = fn(); });
    return value;
  }
  // The player joins guild 5 (guid A) at a rank.
  void Join(uint32_t rank, uint32_t state = 20) {
    // The info has to come first, because 0x117 is refused while index 5 has no record.
    Expect({ShortInfo(5, kGuidA, u"Alpha", u"AL", state),
            ModCliRecv({0x117, 5, G(kGuidA), rank}, {},
                       {"0x100000c9 'Alpha' 'AL' 1 2 3 4 5 600 7"})});
  }
  std::unique_ptr<ModCliSession> s;
};

}  // namespace

// Covers the 31 message ids received, 0x115 to 0x133, and the 13 sent, 0xb1 to 0xbd. A gap here
// would make the scripted steps below fail in less obvious ways.
TEST(GuildMessages, EveryIdHasARow) {
  MsgChannel* channel = MsgChannelAcquire(0, nullptr, nullptr);
  ASSERT_NE(channel, nullptr);
  for (uint32_t id = 0x115; id <= 0x133; ++id)
    EXPECT_NE(MsgChannelGetRecvRow(channel, id), nullptr) << id;
  for (uint32_t id = 0xb1; id <= 0xbd; ++id)
    EXPECT_NE(MsgChannelFindSendRow(channel, id), nullptr) << id;
  MsgChannelRelease(channel);
}

// Whether a short info updates or resets depends on the guid: the same guid at index 5 keeps what
// only the long info gave, another guid starts the record afresh.
TEST_F(GuildTest, ShortInfoKeepsTheRecordOfTheSameGuildAndResetsAnother) {
  Expect({
      LongInfo(5, kGuidA, u"Alpha", 10, 3, 33, 22, 11),
      ShortInfo(5, kGuidA, u"Alpha", u"AL", 10, 1, 0, 0, {"0x100000cf 5 'Alpha'"}),
  });
  s->Run([] {
    const GuildClient::Guild* guild = GuildCliGetGuild(5);
    ASSERT_NE(guild, nullptr);
    EXPECT_EQ(guild->flags, uint32_t(GUILD_FLAG_LONG_INFO));
    EXPECT_EQ(guild->statistic1, 11u);
    EXPECT_EQ(guild->statistic2, 22u);
    EXPECT_EQ(guild->statistic3, 0u);  // a short info has none
    EXPECT_EQ(guild->territory, 3u);
  });
  // Guid B takes over index 5 with info flag 1. Statistics, territory and the long-info flag of
  // guild A must all be gone.
  Expect({ShortInfo(5, kGuidB, u"Beta", u"BE", 10, 1, 0, 1)});
  s->Run([] {
    const GuildClient::Guild* guild = GuildCliGetGuild(5);
    EXPECT_EQ(guild->flags, uint32_t(GUILD_FLAG_INFO_0));
    EXPECT_EQ(GuildCliGetGuildStatistic1(5), 0u);
    EXPECT_EQ(GuildCliGetGuildStatistic2(5), 0u);
    EXPECT_EQ(GuildCliGetGuildTerritory(5), GUILD_TERRITORY_NONE);
    EXPECT_TRUE(GuildCliGetGuildInfoFlag(5));
    EXPECT_EQ(ModCliAscii(GuildCliGetGuildName(5)), "Beta");
  });
}

// A second info for one index leaves one entry in the guid hash; after a guid
// change the old guid finds nothing.
TEST_F(GuildTest, RepeatedInfoLinksTheRecordOnce) {
  Expect({
      ShortInfo(5, kGuidA, u"Alpha", u"AL", 10),
      ShortInfo(5, kGuidA, u"Alpha", u"AL", 10),
      LongInfo(5, kGuidA, u"Alpha", 10, 3, 0, 0, 0),
  });
  s->Run([] {
    EXPECT_EQ(GuildCliGetContext()->guildHash.Count(), 1u);
    EXPECT_NE(GuildCliFindGuildByGuid(kGuidA), nullptr);
  });
  // Index 5 changes guid and index 6 is new, so the hash must hold two entries; a third would be
  // the stale link of guid A.
  Expect({ShortInfo(5, kGuidB, u"Beta", u"BE", 10), ShortInfo(6, kGuidC, u"Gamma", u"GA", 10)});
  s->Run([] {
    EXPECT_EQ(GuildCliGetContext()->guildHash.Count(), 2u);
    EXPECT_EQ(GuildCliFindGuildByGuid(kGuidA), nullptr);
    ASSERT_NE(GuildCliFindGuildByGuid(kGuidB), nullptr);
    EXPECT_EQ(GuildCliFindGuildByGuid(kGuidB)->guildIndex, 5u);
    EXPECT_EQ(GuildCliFindGuildByGuid(kGuidC)->guildIndex, 6u);
  });
}

// A lower value is ignored, so 9 then 5 leaves 9; only 0 brings it down.
TEST_F(GuildTest, ConnectValueKeepsTheHighestUntilZero) {
  Expect({ModCliRecv({0x132, 9}), ModCliRecv({0x132, 5})});
  EXPECT_EQ(Get<uint32_t>(GuildCliGetConnectValue), 9u);
  Expect({ModCliRecv({0x132, 0})});
  EXPECT_EQ(Get<uint32_t>(GuildCliGetConnectValue), 0u);
}

// Info flag 2 makes guild 7 the flagged guild. Queries for indexes without a record, 8 and the far
// larger 70000, must give the "none" values instead of reading past the table.
TEST_F(GuildTest, InfoFieldsAndTheFlaggedGuild) {
  // The wire carries at most 5 tag characters; 4 are kept.
  Expect({ShortInfo(7, kGuidA, u"Alpha", u"ABCDE", 19, 2, 300, 2)});
  s->Run([] {
    EXPECT_EQ(ModCliAscii(GuildCliGetGuildTag(7)), "ABCD");
    EXPECT_EQ(GuildCliGetFlaggedGuild(), 7u);
    EXPECT_EQ(GuildCliGetGuildCape(7), nullptr);  // state below 20
    uint32_t faction = 0, points = 0;
    GuildCliGetGuildFaction(7, &faction, &points);
    EXPECT_EQ(faction, 2u);
    EXPECT_EQ(points, 300u);
    GuildCliGetGuildFaction(8, &faction, &points);
    EXPECT_EQ(faction, GUILD_FACTION_NONE);
    EXPECT_EQ(points, 0u);
    EXPECT_EQ(GuildCliGetGuildTerritory(70000), GUILD_TERRITORY_NONE);
  });
  // The cape was kept all along and only hidden by state 19: a state change to 20 is enough to
  // show it, with no new guild info.
  Expect({ModCliRecv({0x125, 7, 20}, {}, {"0x100000d5 7 20"})});
  s->Run([] {
    const uint32_t* cape = GuildCliGetGuildCape(7);
    ASSERT_NE(cape, nullptr);
    EXPECT_EQ(cape[5], 600u);
  });
}

// Follows one guild from joining to leaving. The hall is stored and announced as soon as 0x12d
// arrives, yet the query hides it until the guild's state reaches 40.
TEST_F(GuildTest, JoiningCopiesTheNameAndAnnouncesTheGuild) {
  Expect({
      ShortInfo(5, kGuidA, u"Alpha", u"AL", 39),
      ModCliRecv({0x122, G(kGuidB), W(u"Beta"), W(u"BE"), W(u"Bo"), 1, 2, 2}, {},
                 {"0x100000d3 1 k2 'Beta' 'BE'"}),
      ModCliRecv({0x117, 5, G(kGuidA), 4}, {}, {"0x100000c9 'Alpha' 'AL' 1 2 3 4 5 600 7"}),
      ModCliRecv({0x12d, 100}, {}, {"0x100000d9 100"}),
  });
  s->Run([] {
    EXPECT_EQ(ModCliAscii(GuildCliGetPlayerName()), "Nia");
    EXPECT_EQ(GuildCliGetPlayerGuild(), 5u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 4u);
    EXPECT_EQ(GuildCliGetInviteCount(2), 0u);  // removed without notices
    EXPECT_EQ(GuildCliGetInvitation(1), nullptr);
    EXPECT_EQ(GuildCliGetGuildHall(), GUILD_MAP_NONE);  // state 39
    EXPECT_EQ(GuildCliGetAllianceLeader(), 5u);         // the own entry
    EXPECT_EQ(GuildCliGetGuildStatistic3(0), 0u);
  });
  // State 40 reveals the hall, 100, received earlier. Statistic 3 is then read through index 0,
  // which means the player's own guild.
  Expect({ModCliRecv({0x125, 5, 40}, {}, {"0x100000d5 5 40"}),
          ModCliRecv({0x11d, 5, 12}, {}, {"0x100000d0 12"}),
          ModCliRecv({0x11d, 9, 12})});  // no record: refused
  s->Run([] {
    EXPECT_EQ(GuildCliGetGuildHall(), 100u);
    EXPECT_EQ(GuildCliGetGuildStatistic3(0), 12u);
  });
  // The alliance is emptied before the leave notice, so a window reacting to the latter finds no
  // alliance.
  Expect({ModCliRecv({0x118}, {}, {"0x100000c8", "0x100000ca"})});
  s->Run([] {
    EXPECT_EQ(GuildCliGetPlayerGuild(), 0u);
    EXPECT_EQ(GuildCliGetGuildHall(), GUILD_MAP_NONE);
  });
}

TEST_F(GuildTest, AllianceEntriesComeAndGo) {
  // Without a guild there is no own entry, so the leader index is 0.
  s->Run([] { EXPECT_EQ(GuildCliGetAllianceLeader(), 0u); });
  // At first the own entry stands in for the alliance: guild 5 counts as its leader until another
  // leading guild is added.
  Join(5);
  Expect({
      ShortInfo(6, kGuidB, u"Beta", u"BE", 20, 2, 100),
      ShortInfo(7, kGuidC, u"Gamma", u"GA", 20, 2, 40),
      ShortInfo(8, kGuidD, u"Delta", u"DE", 20, 3, 1000),
      ModCliRecv({0x115, 9, G(kGuidD), 1, 0}),  // no record for 9: logged only
      // A leading guild goes first, after the removal of the own entry's lead.
      ModCliRecv({0x115, 6, G(kGuidB), 3, 0}, {}, {"0x100000c7 5", "0x100000c6 6 r3"}),
      ModCliRecv({0x115, 7, G(kGuidC), 2, 0}, {}, {"0x100000c6 7 r2"}),
      ModCliRecv({0x115, 8, G(kGuidD), 2, 0}, {}, {"0x100000c6 8 r2"}),
  });
  std::vector<std::string> logs = s->Logs();
  // Fatal on purpose: logs[0] is read next and must exist.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "Guild: 9 Rank: 1");
  s->Run([] {
    EXPECT_EQ(GuildCliGetAllianceLeader(), 6u);
    EXPECT_FALSE(GuildCliIsAllianceLeader());
    EXPECT_TRUE(GuildCliIsAllianceGuild(7));
    EXPECT_EQ(GuildCliGetAllianceRank(7), 2u);
    EXPECT_EQ(GuildCliGetAllianceRank(0), 3u);  // the own entry
    uint32_t faction = 0, points = 0;
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 2u);  // the leader's faction
    EXPECT_EQ(points, 140u);  // rank above 1 and the same faction: 6 and 7
    // Guild 6 comes first as the leader. Guild 5 isn't listed, because its entry left the list
    // when 6 took the lead.
    std::vector<uint32_t> order;
    for (const GuildAllianceEntry* e = GuildCliEnumAllianceGuilds(nullptr); e;
         e = GuildCliEnumAllianceGuilds(e))
      order.push_back(GuildCliGetAllianceEntryGuild(e));
    EXPECT_EQ(order, (std::vector<uint32_t>{6, 7, 8}));
    // Alliance guilds are not related names: that walk ends at once, and
    // leaves the index where it was.
    unsigned index = 0;
    EXPECT_EQ(GuildCliEnumRelatedGuildNames(&index), nullptr);
    EXPECT_EQ(index, 0u);
  });
  // Removing the leader puts the own entry back, announced like any added guild at rank 3.
  // Repeating the message finds no entry and raises nothing.
  Expect({
      // The leading guild leaves: the own entry is the visible leader again.
      ModCliRecv({0x116, G(kGuidB)}, {}, {"0x100000c7 6", "0x100000c6 5 r3"}),
      ModCliRecv({0x116, G(kGuidB)}),  // gone already
  });
  s->Run([] {
    EXPECT_FALSE(GuildCliIsAllianceGuild(6));
    EXPECT_EQ(GuildCliGetAllianceLeader(), 5u);
    EXPECT_TRUE(GuildCliIsAllianceLeader());
  });
  // Taking the player's own guild out ends the whole alliance: 7 and 8 go with one emptied notice,
  // and only the own entry returns.
  Expect({ModCliRecv({0x116, G(kGuidA)}, {}, {"0x100000c8", "0x100000c6 5 r3"})});
  s->Run([] {
    std::vector<uint32_t> order;
    for (const GuildAllianceEntry* e = GuildCliEnumAllianceGuilds(nullptr); e;
         e = GuildCliEnumAllianceGuilds(e))
      order.push_back(GuildCliGetAllianceEntryGuild(e));
    EXPECT_EQ(order, (std::vector<uint32_t>{5}));
    // With 5 alone in the list, the alliance faction is that of the player's guild.
    uint32_t faction = 0, points = 0;
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 1u);
  });
}

TEST_F(GuildTest, LeavingOrDroppedTheOldGuildIsNoAllianceEntry) {
  // Both ways out of a guild, 0x118 and 0x130, must leave the same empty alliance behind.
  for (uint32_t leave : {0x118u, 0x130u}) {
    SCOPED_TRACE(leave);
    Join(5);
    Expect({ShortInfo(6, kGuidB, u"Beta", u"BE", 20),
            ModCliRecv({0x115, 6, G(kGuidB), 2, 0}, {}, {"0x100000c6 6 r2"}),
            ModCliRecv({leave}, {}, {"0x100000c8", "0x100000ca"})});
    s->Run([] {
      // The alliance window lists nothing, and the old guild's name plates
      // lose the alliance colour (rank 0).
      EXPECT_EQ(GuildCliEnumAllianceGuilds(nullptr), nullptr);
      EXPECT_EQ(GuildCliGetAllianceLeader(), 0u);
      EXPECT_EQ(GuildCliGetAllianceRank(5), 0u);
      EXPECT_EQ(GuildCliGetAllianceGuid(5), nullptr);
    });
    // Puts the client back to empty for the second pass, whose Join expects the same notices as
    // the first; those of the refresh are dropped.
    s->Run(GuildCliRefresh);
    s->Notices();
  }
}

// A reset forgets guild indexes but not alliance guids. When guid B comes back as guild 9 instead
// of 6, its entry takes the new index and still has rank 2.
TEST_F(GuildTest, ResetKeepsAllianceGuidsAndInfoRestoresTheirIndexes) {
  Join(5);
  Expect({ShortInfo(6, kGuidB, u"Beta", u"BE", 20),
          ModCliRecv({0x115, 6, G(kGuidB), 2, 0}, {}, {"0x100000c6 6 r2"})});
  s->Run(GuildCliReset);
  s->Run([] {
    EXPECT_EQ(GuildCliGetPlayerGuild(), 0u);
    EXPECT_EQ(GuildCliGetGuild(6), nullptr);
    EXPECT_EQ(GuildCliGetAllianceRank(6), 0u);
  });
  Expect({ShortInfo(9, kGuidB, u"Beta", u"BE", 20)});
  s->Run([] {
    EXPECT_EQ(GuildCliGetAllianceRank(9), 2u);
    EXPECT_TRUE(GuildCliIsAllianceGuild(9));
  });
}

// A refused request sends no message and raises 0x100000dd with the request's first argument and a
// code: 25 where the rank is too low, 17 where the invitation slot is empty. The same calls are
// repeated as the rank rises from 3 to 4 to 5, to show which of them each rank opens.
TEST_F(GuildTest, RequestsFollowTheRank) {
  // The same kind of text takes a different width per message: 20 units fill 10 words, 32 units
  // fill 16.
  const std::string name = TextWords(u"Bo", 20);
  const std::string guild = TextWords(u"Beta", 32);
  Join(3);
  // Rank 4 opens character invitations and MemberRequest13, while MemberRequest1 is still refused;
  // the rest are tried again at rank 5. Guild and character invitations share message 0xb3 and
  // differ in its last word, 0 or 1. Accepting works once slot 1 is filled, and the message
  // carries the stored guid rather than the slot.
  Expect({
      ModCliCall([] { GuildCliMemberRequest1(1, u"Bo"); }, {}, {"0x100000dd 1 25"}),
      ModCliCall([] { GuildCliMemberRequest2(2, u"Bo"); }, {}, {"0x100000dd 2 25"}),
      ModCliCall([] { GuildCliInviteGuild(6, u"Beta"); }, {}, {"0x100000dd 6 25"}),
      ModCliCall([] { GuildCliInviteCharacter(9, u"Bo"); }, {}, {"0x100000dd 9 25"}),
      ModCliCall([] { GuildCliMemberRequest11(11, u"Bo"); }, {}, {"0x100000dd 11 25"}),
      ModCliCall([] { GuildCliAllianceRequest(12, 6); }, {}, {"0x100000dd 12 25"}),
      ModCliCall([] { GuildCliSetAnnouncement(3, u"Hi"); }, {}, {"0x100000dd 3 25"}),
      ModCliCall([] { GuildCliRemoveByName(17, 0, u"Beta"); }, {}, {"0x100000dd 17 25"}),
      ModCliCall([] { GuildCliOwnRequest(15); }, {"0xb9 15"}),
      // The player's guild leads its alliance (the own entry): nothing at all.
      ModCliCall([] { GuildCliAllianceOwnRequest(14); }),
      ModCliCall([] { GuildCliAcceptInvitation(4, 1); }, {}, {"0x100000dd 4 17"}),
      ModCliCall([] { GuildCliDeclineInvitation(7, 0); }, {}, {"0x100000dd 7 17"}),
      ModCliRecv({0x11c, 4}, {}, {"0x100000cd 4"}),
      ModCliCall([] { GuildCliInviteCharacter(9, u"Bo"); }, {"0xb3 9" + guild.substr(0, 0) +
                                                                 TextWords(u"Bo", 32) + " 1"}),
      ModCliCall([] { GuildCliMemberRequest13(13, u"Bo"); }, {"0xb8 13" + name}),
      ModCliCall([] { GuildCliMemberRequest1(1, u"Bo"); }, {}, {"0x100000dd 1 25"}),
      ModCliRecv({0x11c, 5}, {}, {"0x100000cd 5"}),
      ModCliCall([] { GuildCliMemberRequest2(2, u"Bo"); }, {"0xb2 2" + name}),
      ModCliCall([] { GuildCliInviteGuild(6, u"Beta"); }, {"0xb3 6" + guild + " 0"}),
      ModCliCall([] { GuildCliAllianceRequest(12, 6); }, {"0xb7 12 6"}),
      ModCliCall([] { GuildCliRemoveByName(18, 2, u"Beta"); }, {"0xbd 18 2" + guild}),
      ModCliRecv({0x122, G(kGuidB), W(u"Beta"), W(u"BE"), W(u"Bo"), 1, 2, 0}, {},
                 {"0x100000d3 1 k0 'Beta' 'BE'"}),
      ModCliCall([] { GuildCliAcceptInvitation(4, 1); },
                 {"0xb4 4 " + ModCliWords(kGuidB, 4) + " 0"}),
  });
}

// An empty announcement also clears its author, so the second 0x12e gives two empty texts although
// "Bo" was sent. Events are numbered from 0 in order of arrival.
TEST_F(GuildTest, AnnouncementHistoryAndResults) {
  Expect({
      ModCliRecv({0x12e, W(u"Meet at noon"), W(u"Bo")}, {},
                 {"0x100000da 'Meet at noon' 'Bo'"}),
      ModCliRecv({0x12e, W(u""), W(u"Bo")}, {}, {"0x100000da '' ''"}),
      ModCliRecv({0x11e, 4, W(u"Founded")}, {}, {"0x100000d1 0 'Founded'"}),
      ModCliRecv({0x11e, 5, W(u"Grew")}, {}, {"0x100000d1 1 'Grew'"}),
      ModCliRecv({0x131, 8, 3}, {}, {"0x100000dd 8 3"}),
      ModCliRecv({0x133}, {}, {"0x100000de"}),
      ModCliRecv({0x11b}, {}, {"0x100000cc"}),
  });
  s->Run([] {
    EXPECT_EQ(ModCliAscii(GuildCliGetEvent(1)->text), "Grew");
    // Two events fill positions 0 and 1, so 2 is the first position past the end.
    EXPECT_EQ(GuildCliGetEvent(2), nullptr);
    EXPECT_EQ(GuildCliGetMarkerFlag(), 1u);
  });
}

TEST_F(GuildTest, MapOwnersAreSortedAndStartOverAfterCompletion) {
  // Only the map id varies; the other fields are filler. A single owner raises no notice, as the
  // list is announced once by 0x11a.
  auto owner = [](uint32_t mapId) {
    return ModCliRecv({0x119, mapId, 1, 2, 3, W(u"Own"), W(u"OW"), 1, 2, 3, 4, 5, 6, 7});
  };
  std::vector<ModCliStep> steps;
  // Out of order and with map 10 twice, so that the sort has work to do and meets a duplicate.
  for (uint32_t mapId : {50u, 10u, 30u, 20u, 40u, 10u, 60u, 5u}) steps.push_back(owner(mapId));
  steps.push_back(ModCliRecv({0x11a, 0, 9}, {}, {"0x100000cb"}));
  Expect(steps);
  s->Run([] {
    const TArray<GuildMapOwner>& owners = GuildCliGetContext()->mapOwners;
    // Less-or-equal, because both entries for map 10 are kept.
    for (unsigned n = 1; n < owners.Count(); ++n) EXPECT_LE(owners[n - 1].mapId, owners[n].mapId);
    EXPECT_NE(GuildCliGetMapOwner(30), nullptr);
    EXPECT_EQ(GuildCliGetMapOwner(31), nullptr);
    EXPECT_EQ(GuildCliGetMapOwnerValue(), 9u);
  });
  // The first owner after a completed list begins a new one, so map 30 is gone and 70 is found
  // even before the next 0x11a.
  Expect({owner(70)});
  s->Run([] {
    EXPECT_EQ(GuildCliGetMapOwner(30), nullptr);
    EXPECT_NE(GuildCliGetMapOwner(70), nullptr);
  });
}

// ---------------------------------------------------------------- roster

ModCliStep Member(const char16_t* name, uint32_t rank, uint32_t online = 1,
                  std::vector<std::string> notices = {}) {
  // As in ShortInfo, an empty list means the usual added notice, not silence.
  if (notices.empty()) notices = {"0x100000d6 '" + ModCliAscii(name) + "'"};
  // The display name is sent empty, so the member shows under its plain name. The four numbers are
  // 0, 1, 2 and online; the last word is the rank.
  return ModCliRecv({0x126, W(name), W(u""), W(u"Second"), W(u"Note"), 0, 1, 2, online, rank}, {},
                    std::move(notices));
}

// The second "Ann" removes the first from slot 1 before it is added, and the removal is announced
// before the addition.
TEST_F(GuildTest, ARepeatedMemberReplacesTheOldSlot) {
  Expect({
      Member(u"Ann", 5, 1, {"0x100000d6 'Ann'"}),
      Member(u"Bo", 3, 1, {"0x100000d6 'Bo'"}),
      Member(u"Ann", 5, 1, {"0x100000d7 1", "0x100000d6 'Ann'"}),
  });
  s->Run([] {
    // Two members, not three: the old Ann must have left the total and the count of rank 5. Ann at
    // 5 and Bo at 3 both count as senior.
    EXPECT_EQ(GuildCliGetMemberCount(), 2u);
    EXPECT_EQ(GuildCliGetRankCount(5), 1u);
    EXPECT_EQ(GuildCliGetSeniorCount(), 2u);
    EXPECT_EQ(GuildCliGetMember(0), nullptr);
    ASSERT_NE(GuildCliGetMember(1), nullptr);  // the freed slot again
    EXPECT_EQ(ModCliAscii(GuildCliGetMember(1)->displayName), "Ann");
  });
}

// A to D take slots 1 to 4. B frees 2, then D frees 4, so E gets 4 and F gets 2; with the free
// list empty, G gets the new slot 5. Removing the unknown "Zed" changes nothing.
TEST_F(GuildTest, FreedSlotsAreReusedLastFirst) {
  Expect({
      Member(u"A", 0), Member(u"B", 0), Member(u"C", 0), Member(u"D", 0),
      ModCliRecv({0x127, W(u"B")}, {}, {"0x100000d7 2"}),
      ModCliRecv({0x127, W(u"D")}, {}, {"0x100000d7 4"}),
      ModCliRecv({0x127, W(u"Zed")}),
      Member(u"E", 0), Member(u"F", 0), Member(u"G", 0),
  });
  s->Run([] {
    EXPECT_EQ(ModCliAscii(GuildCliGetMember(4)->name), "E");
    EXPECT_EQ(ModCliAscii(GuildCliGetMember(2)->name), "F");
    EXPECT_EQ(ModCliAscii(GuildCliGetMember(5)->name), "G");
    uint32_t cursor = 0, count = 0;
    while (GuildCliEnumMembers(&cursor)) ++count;
    // A, C, E, F and G; the reserved slot 0 is skipped.
    EXPECT_EQ(count, 5u);
  });
}

// Four messages fill a single update in turn: display name, note, status and rank. Naming an
// unknown member must not use it up. The notice for Ann shows 7, her online value before the
// update set it to 0.
TEST_F(GuildTest, APendingUpdateWaitsForAKnownName) {
  Expect({
      Member(u"Ann", 2, 7),
      ModCliRecv({0x128, W(u"Annie")}),
      ModCliRecv({0x12a, 0, W(u"New note")}),
      ModCliRecv({0x12b, 4, 0}),
      ModCliRecv({0x12c, 4}),
      ModCliRecv({0x129, W(u"Nobody")}),  // stays pending
      ModCliRecv({0x129, W(u"Ann")}, {}, {"0x100000d8 'Ann' 7"}),
  });
  s->Run([] {
    const GuildMember* member = GuildCliGetMember(1);
    EXPECT_EQ(ModCliAscii(member->displayName), "Annie");
    EXPECT_EQ(ModCliAscii(member->note), "New note");
    EXPECT_EQ(member->onlineValue, 0u);
    EXPECT_EQ(member->rank, 4u);
    // The rank change must move Ann from one count to the other, and the applied update must be
    // gone.
    EXPECT_EQ(GuildCliGetRankCount(2), 0u);
    EXPECT_EQ(GuildCliGetRankCount(4), 1u);
    EXPECT_EQ(GuildCliGetContext()->memberUpdate, nullptr);
  });
}

// A removal has to match guid and kind together, so kind 2 leaves Beta's invitation of kind 0
// alone. Once Beta's slot 1 is free, Delta takes it.
TEST_F(GuildTest, InvitationsAreRemovedByGuidAndKind) {
  Expect({
      ModCliRecv({0x122, G(kGuidB), W(u"Beta"), W(u"BE"), W(u"Bo"), 1, 2, 0}, {},
                 {"0x100000d3 1 k0 'Beta' 'BE'"}),
      ModCliRecv({0x122, G(kGuidC), W(u"Gamma"), W(u"GA"), W(u"Bo"), 1, 2, 2}, {},
                 {"0x100000d3 2 k2 'Gamma' 'GA'"}),
      ModCliRecv({0x123, G(kGuidB), 2}),  // another kind: nothing
      ModCliRecv({0x123, G(kGuidB), 0}, {}, {"0x100000d4 1"}),
      ModCliRecv({0x122, G(kGuidD), W(u"Delta"), W(u"DE"), W(u"Bo"), 1, 2, 0}, {},
                 {"0x100000d3 1 k0 'Delta' 'DE'"}),
  });
  // Joining silently removes Gamma's invitation, which is of kind 2. Delta's, of kind 0, stays, so
  // the next step raises a removal notice for slot 1 only.
  Join(4);
  // Alliance rank 2 removes every invitation of kind 0.
  Expect({ShortInfo(6, kGuidB, u"Beta", u"BE", 20),
          ModCliRecv({0x115, 6, G(kGuidB), 2, 0}, {}, {"0x100000d4 1", "0x100000c6 6 r2"})});
  s->Run([] { EXPECT_EQ(GuildCliGetInviteCount(0), 0u); });
}

// Server data that would index past a table or needs a missing record is
// refused with one log line and changes nothing.
TEST_F(GuildTest, OutOfRangeServerDataIsRefused) {
  // Rank 6 is the first past the six ranks, 0 to 5. 0x129 is refused because no update is pending,
  // which is checked before the name. The last five rows name guild 4, for which no info has
  // arrived.
  Expect({
      ModCliRecv({0x122, G(kGuidB), W(u"Beta"), W(u"BE"), W(u"Bo"), 1, 2, 3}),
      ModCliRecv({0x126, W(u"Ann"), W(u""), W(u""), W(u""), 0, 1, 2, 1, 6}),
      ModCliRecv({0x129, W(u"Ann")}),
      ModCliRecv({0x12c, 200}),
      ModCliRecv({0x117, 4, G(kGuidA), 5}),
      ModCliRecv({0x121, 4, 1, 1}),
      ModCliRecv({0x124, 4, 1}),
      ModCliRecv({0x125, 4, 1}),
      ModCliRecv({0x12f, 4, 1}),
  });
  // One line per refused message, in the order sent; the text in brackets tells which check caught
  // it.
  EXPECT_EQ(s->Logs(), (std::vector<std::string>{
                           "GuildCli: message 0x122 ignored (invitation kind)",
                           "GuildCli: message 0x126 ignored (rank)",
                           "GuildCli: message 0x129 ignored (no pending member update)",
                           "GuildCli: message 0x12c ignored (rank)",
                           "GuildCli: message 0x117 ignored (no guild record)",
                           "GuildCli: message 0x121 ignored (no guild record)",
                           "GuildCli: message 0x124 ignored (no guild record)",
                           "GuildCli: message 0x125 ignored (no guild record)",
                           "GuildCli: message 0x12f ignored (no guild record)",
                       }));
  // Being refused must also mean being without effect: no invitation counted, no member added, no
  // guild joined.
  s->Run([] {
    EXPECT_EQ(GuildCliGetInviteCount(0), 0u);
    EXPECT_EQ(GuildCliGetMemberCount(), 0u);
    EXPECT_EQ(GuildCliGetPlayerGuild(), 0u);
  });
}

// The roster and invitations go without a notice for each one; only the emptied alliance and the
// leaving are announced.
TEST_F(GuildTest, DroppedFromTheGuildClearsInvitationsAndTheConnectValue) {
  Join(4);
  Expect({
      ModCliRecv({0x132, 9}),
      Member(u"Ann", 2),
      ModCliRecv({0x122, G(kGuidB), W(u"Beta"), W(u"BE"), W(u"Bo"), 1, 2, 0}, {},
                 {"0x100000d3 1 k0 'Beta' 'BE'"}),
      ModCliRecv({0x130}, {}, {"0x100000c8", "0x100000ca"}),
  });
  s->Run([] {
    EXPECT_EQ(GuildCliGetConnectValue(), 0u);
    EXPECT_EQ(GuildCliGetInviteCount(0), 0u);
    EXPECT_EQ(GuildCliGetMemberCount(), 0u);
    EXPECT_EQ(ModCliAscii(GuildCliGetPlayerName()), "Nia");  // not copied again, not cleared
  });
  // Unlike 0x130, a refresh also clears the player's name, and the query then gives null instead
  // of an empty text. Both notices are raised even though the player has no guild by now.
  Expect({ModCliCall(GuildCliRefresh, {}, {"0x100000c8", "0x100000ca"})});
  s->Run([] { EXPECT_EQ(GuildCliGetPlayerName(), nullptr); });
}
