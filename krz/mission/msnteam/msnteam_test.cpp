// The team table through the real channel-0 dispatch: records, their infos,
// the queries, the refusals and the announcements of 0x18e.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "base/rtl/array.h"
#include "engine/map/mapapi.h"
#include "engine/text/text.h"
#include "krz/const/constcolor.h"
#include "krz/mission/cli/msclifakes.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/party/partycli.h"
#include "testing/modcli/modclitest.h"

namespace {

uintptr_t W(const char16_t* text) { return reinterpret_cast<uintptr_t>(text); }

// A coded string as its words in hex ("null" for none).
std::string Words(const wchar* text) {
  // A null text gives "null" and an empty one gives "", so the tests can tell a missing second
  // text from an empty one. Each unit becomes hex and a dot: u"Red" gives "52.65.64.".
  if (!text) return "null";
  std::string out;
  // A 16-bit unit needs at most four hex digits, the dot and the terminator, six bytes in all.
  char word[8];
  for (; *text; ++text) {
    snprintf(word, sizeof(word), "%x.", unsigned(*text));
    out += word;
  }
  return out;
}

// Builds the string that the listener in SetUp makes from a notice, with the zero field fixed at 0
// and the seconds at -1. A comparison therefore also checks those two fields when the notice came
// through the listener. The format here and the one in SetUp must change together.
std::string Announce(const wchar* text, const wchar* text2, uint32_t color) {
  char rest[32];
  snprintf(rest, sizeof(rest), " 0 %g %08x", -1.0, color);
  return Words(text) + " " + Words(text2) + rest;
}

constexpr uint32_t kGreen = 0xff00ff00, kRed = 0xffff0000, kWhite = 0xffffffff;
constexpr uint32_t kTokenA = 0x41414141, kTokenB = 0x42424242;

class TeamTest : public testing::Test {
 protected:
  void SetUp() override {
    MissionFakeCalls();
    MissionFake().pathValid = true;
    s = std::make_unique<ModCliSession>();
    // The notice is turned into text while its pointers are at hand, so the tests compare plain
    // strings from Notices() later.
    s->Listen(MISSION_NOTICE_ANNOUNCE, [](const void* p) {
      const auto& r = *static_cast<const MissionNoticeAnnounce*>(p);
      char rest[32];
      snprintf(rest, sizeof(rest), " %u %g %08x", r.zero, double(r.seconds), r.color);
      return Words(r.text) + " " + Words(r.text2) + rest;
    });
    s->Run([] {
      PartyCliReset();
      MissionCliContextReset();
    });
    // Drops what the set-up itself logged. MakeTable expects an empty log and the refusal test
    // counts exactly one line per message.
    s->Logs();
  }
  void TearDown() override {
    // The same resets as in SetUp, plus the map, run while the session still exists. They must
    // come before s.reset(), because Run needs the session.
    s->Run([] {
      PartyCliReset();
      MissionCliContextReset();
      MapDestroy();
    });
    s.reset();
  }
  // Party 5 (token A, colour 2, team 1, account info), 6 (token A, guild info
  // with a cape), 7 (token B, colour 3, no info) and 8 (token B, flagged for
  // account info that never comes).
  void MakeTable() {
    // The fields after the message number are party id, token, info flags, colour, team and name.
    // Flag 0x1 announces account info, and 0x2 | 0x4 guild info with a cape.
    s->Recv({0x1ab, 5, kTokenA, 0x1, 2, 1, W(u"Red")});
    s->Recv({0x1ab, 6, kTokenA, 0x2 | 0x4, 2, 1, W(u"Guilded")});
    s->Recv({0x1ab, 7, kTokenB, 0, 3, 2, W(u"Blue")});
    s->Recv({0x1ab, 8, kTokenB, 0x1, 3, 2, W(u"Late")});
    // The infos must follow the 0x1ab records, since an info for an unknown party is refused.
    // Party 5 gets the values 11 and 12 and the name.
    s->Recv({0x1aa, 5, 11, 12, W(u"Acct")});
    // After the party id come the seven cape words, then the values 21 and 22, the guild name and
    // the tag.
    s->Recv({0x1ac, 6, 1, 2, 3, 4, 5, 0x1234, 6, 21, 22, W(u"Guild"), W(u"TAG")});
    EXPECT_TRUE(s->Logs().empty());
  }
  // The player's own party: party id 5, assembled and then named as own.
  void OwnParty(uint32_t party) {
    s->Recv({0x1d0, party});
    s->Recv({0x1d1, party});
    s->Recv({0x1b0, party, 1});
    s->Run([party] { ASSERT_EQ(PartyCliGetPartyId(), party); });
  }
  std::unique_ptr<ModCliSession> s;
};

}  // namespace

TEST_F(TeamTest, QueriesAnswerFromTheRecords) {
  MakeTable();
  s->Run([] {
    EXPECT_EQ(MissionCliGetTeamCount(), 4u);
    TArray<uint32_t> tokens;
    // An entry put in beforehand shows that MissionCliGetTeams appends: one old entry and four
    // records make five. Tokens repeat, one for each party, so A is at index 1 and B at index 4.
    tokens.Add(99);
    MissionCliGetTeams(&tokens);
    ASSERT_EQ(tokens.Count(), 5u);
    EXPECT_EQ(tokens[1], kTokenA);
    EXPECT_EQ(tokens[4], kTokenB);
    // Two parties of one token, by index; then the end of the walk.
    EXPECT_EQ(MissionCliGetTeamPartyId(kTokenA, 0), 5u);
    EXPECT_EQ(MissionCliGetTeamPartyId(kTokenA, 1), 6u);
    // Token A has two parties, so index 2 is past the end and answers 0, as does a token that has
    // no party.
    EXPECT_EQ(MissionCliGetTeamPartyId(kTokenA, 2), 0u);
    EXPECT_EQ(MissionCliGetTeamPartyId(kTokenB, 1), 8u);
    EXPECT_EQ(MissionCliGetTeamPartyId(0x999, 0), 0u);
    EXPECT_TRUE(MissionCliValidateTeam(kTokenB));
    EXPECT_FALSE(MissionCliValidateTeam(0x999));
    EXPECT_EQ(MissionCliGetPartyTeamColor(7), 3u);
    EXPECT_EQ(MissionCliGetPartyTeamColor(9), 0u);
    EXPECT_EQ(MissionCliGetPartyTeam(7), 2u);
    // An unknown party answers team 7 but colour 0, so a caller can't test both for the same
    // value. The id 70000 does not fit in 16 bits and is treated as unknown too.
    EXPECT_EQ(MissionCliGetPartyTeam(9), 7u);
    EXPECT_EQ(MissionCliGetPartyTeam(70000), 7u);

    struct Row {
      uint32_t party, value, value2;
    } rows[] = {{5, 11, 12}, {6, 21, 22}, {7, 0, 0}, {8, 0, 0}, {9, 0, 0}};
    // Party 8 is flagged for account info but never got it, so it answers 0 like party 7, which
    // has none, and party 9, which doesn't exist.
    for (const Row& row : rows) {
      EXPECT_EQ(MissionCliGetPartyInfoValue(row.party), row.value) << row.party;
      EXPECT_EQ(MissionCliGetPartyInfoValue2(row.party), row.value2) << row.party;
    }

    const uint32_t* cape = MissionCliGetPartyGuildCape(6);
    ASSERT_NE(cape, nullptr);
    const uint32_t wantCape[7] = {1, 2, 3, 4, 5, 0x1234, 6};
    for (unsigned n = 0; n < 7; ++n) EXPECT_EQ(cape[n], wantCape[n]) << n;
    EXPECT_EQ(MissionCliGetPartyGuildCape(5), nullptr);
    EXPECT_EQ(MissionCliGetPartyGuildCape(9), nullptr);

    // An info that has arrived wins over the name in the record: party 5 shows "Acct" and not
    // "Red", party 6 its guild and tag. Parties 7 and 8 fall back on the record's name, and the
    // unknown party 9 gets text 3.
    struct NameRow {
      uint32_t party;
      std::string want;
    } names[] = {
        {5, Words(TextEncodeParams(8, TEXT_PARAM_LITERAL_1, u"Acct", 0))},
        {6, Words(TextEncodeParams(2654, TEXT_PARAM_LITERAL_1, u"Guild", TEXT_PARAM_LITERAL_1 + 1,
                                   u"TAG", 0))},
        {7, Words(TextEncodeParams(2656, TEXT_PARAM_LITERAL_1, u"Blue", 0))},
        {8, Words(TextEncodeParams(2656, TEXT_PARAM_LITERAL_1, u"Late", 0))},
        {9, Words(TextEncode(3))},
    };
    for (const NameRow& row : names)
      EXPECT_EQ(Words(MissionCliGetPartyName(row.party)), row.want) << row.party;
  });
}

TEST_F(TeamTest, TheResetEmptiesTheTable) {
  MakeTable();
  s->Run([] {
    // The reset must empty both ways into the table, the walk by token and the lookup by party id.
    MissionCliContextReset();
    EXPECT_EQ(MissionCliGetTeamCount(), 0u);
    EXPECT_EQ(MissionCliGetTeamPartyId(kTokenA, 0), 0u);
    EXPECT_EQ(MissionCliGetPartyTeam(5), 7u);
  });
  // The ids are free again.
  s->Recv({0x1ab, 5, kTokenB, 0, 1, 0, W(u"Again")});
  s->Run([] { EXPECT_EQ(MissionCliGetTeamPartyId(kTokenB, 0), 5u); });
  EXPECT_TRUE(s->Logs().empty());
}

TEST_F(TeamTest, BrokenMessagesAreRefusedWithoutChange) {
  MakeTable();
  // Each row breaks one rule: an id already in use, an info for a party without a record, or an
  // info of a kind that the party's flags did not announce.
  struct Row {
    std::vector<uintptr_t> msg;
    const char* log;
  } rows[] = {
      {{0x1ab, 5, kTokenB, 0, 1, 3, W(u"Twice")}, "MissionCli: message 0x1ab ignored (party id taken)"},
      {{0x1aa, 9, 1, 2, W(u"Nobody")}, "MissionCli: message 0x1aa ignored (no such party)"},
      {{0x1aa, 6, 1, 2, W(u"Nope")},
       "MissionCli: message 0x1aa ignored (party without account info)"},
      {{0x1ac, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, W(u"G"), W(u"T")},
       "MissionCli: message 0x1ac ignored (no such party)"},
      {{0x1ac, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, W(u"G"), W(u"T")},
       "MissionCli: message 0x1ac ignored (party without guild info)"},
  };
  for (const Row& row : rows) {
    s->Recv(row.msg);
    std::vector<std::string> logs = s->Logs();
    // Exactly one line per message: a refusal must be logged, and logged once.
    ASSERT_EQ(logs.size(), 1u) << row.log;
    EXPECT_NE(logs[0].find(row.log), std::string::npos) << logs[0];
  }
  s->Run([] {
    // Ids beyond 16 bits never size the table by party id.
    EXPECT_STREQ(MissionTeamAddParty(&MissionCliGetContext()->team, TEAM_PARTY_IDS, 1, 0, 1, 0,
                                     u"Wide"),
                 "party id");
    // The highest id is 8, so the index holds entries 0 to 8. Neither the messages for party 9 nor
    // the wide id may have made it grow.
    EXPECT_EQ(MissionCliGetContext()->team.byPartyId.Count(), 9u);
    EXPECT_EQ(MissionCliGetTeamCount(), 4u);
    // Party 5 keeps team 1, although the refused duplicate carried team 3. Its info value stays
    // 11, and party 6 keeps 21.
    EXPECT_EQ(MissionCliGetPartyTeam(5), 1u);
    EXPECT_EQ(MissionCliGetPartyInfoValue(5), 11u);
    EXPECT_EQ(MissionCliGetPartyInfoValue(6), 21u);
    EXPECT_EQ(MissionCliGetPartyInfoValue(9), 0u);
  });
}

// The announcements as rows (kind, player or observer, token) -> notice, for
// a viewer in party 5 (token A) on a map type that shows the announcement
// number 77.
TEST_F(TeamTest, AnnouncementsByKindTeamAndViewer) {
  MakeTable();
  struct Row {
    uint32_t kind;
    bool observer;
    uint32_t token;
    std::function<std::string()> want;  // empty: no notice
  };
  auto text = [](uint32_t id, uint32_t color) {
    return [id, color] { return Announce(TextEncode(id), nullptr, color); };
  };
  // A colour id of 0 stands for no team, and the name is then text 3 instead of a team's name.
  auto named = [](uint32_t id, uint32_t colorId, uint32_t color) {
    return [id, colorId, color] {
      const wchar* name = TextEncode(colorId ? ConstColorGetTeamNameId(colorId) : 3);
      return Announce(TextEncodeParams(id, TEXT_PARAM_SEGMENT_1, name, 0), nullptr, color);
    };
  };
  auto number = [](uint32_t id) {
    return [id] {
      return Announce(TextEncode(id), TextEncodeParams(2652, TEXT_PARAM_NUMBER_1, 77u, 0), kGreen);
    };
  };
  // Fetched before the rows are built, because named() captures the colour by value.
  uint32_t blue2 = 0;
  s->Run([&] { blue2 = ConstColorGetTeamColor2(3); });
  // The same kind can differ by viewer. Kind 4 for token B is red for a player and in the team's
  // second colour for an observer. Token 0 counts as another team, while an unknown token gives no
  // notice.
  const std::vector<Row> rows = {
      // A player.
      {2, false, kTokenA, text(2630, kGreen)},
      {2, false, kTokenB, text(2631, kRed)},
      {0, false, kTokenA, text(2628, kRed)},
      {0, false, kTokenB, nullptr},
      {3, false, kTokenB, text(54519, kRed)},
      {4, false, kTokenB, named(2638, 3, kRed)},
      {6, false, kTokenB, nullptr},
      {7, false, kTokenB, text(2641, kWhite)},
      {11, false, kTokenA, text(54746, kRed)},
      {11, false, kTokenB, text(54745, kGreen)},
      {14, false, kTokenB, [] { return Announce(TextEncode(2646), TextEncode(2653), kWhite); }},
      {16, false, kTokenA, number(2648)},
      {17, false, kTokenA, number(2650)},
      {16, false, kTokenB, nullptr},
      {13, false, kTokenA, nullptr},
      {18, false, kTokenA, nullptr},
      {255, false, kTokenA, nullptr},
      {2, false, 0x999, nullptr},       // an unknown token
      {2, false, 0, text(2631, kRed)},  // no party
      // An observer (still counted in party 5).
      {2, true, kTokenB, named(2632, 3, blue2)},
      {2, true, 0, named(2632, 0, kGreen)},
      {4, true, kTokenA, text(2636, kGreen)},
      {4, true, kTokenB, named(2638, 3, blue2)},
      {11, true, kTokenA, named(54747, 2, kRed)},
      {11, true, kTokenB, named(54747, 3, kWhite)},
      {12, true, kTokenB, text(58608, kWhite)},
      {16, true, kTokenB, named(2649, 3, blue2)},
      {16, true, kTokenA, named(2649, 2, kGreen)},  // no number for an observer
      {0, true, kTokenB, nullptr},
  };
  for (const Row& row : rows) {
    s->Run([&] {
      // The viewer is in party 5, on map type 1, with the number 77.
      MissionTeamViewer viewer = {5, row.observer, 1, 77};
      MissionNoticeAnnounce notice = {};
      bool shown = MissionTeamAnnouncement(&MissionCliGetContext()->team, viewer, row.kind,
                                           row.token, &notice);
      EXPECT_EQ(shown, bool(row.want))
          << "kind " << row.kind << " observer " << row.observer << " token " << row.token;
      // Both must hold before the texts are compared: calling an empty want would throw, and a
      // notice that wasn't shown has nothing to compare. The check above has already reported a
      // mismatch.
      if (shown && row.want) {
        EXPECT_EQ(Announce(notice.text, notice.text2, notice.color), row.want())
            << "kind " << row.kind << " observer " << row.observer << " token " << row.token;
      }
    });
  }
}

// The announcement number shows only on map types other than 0, 3 and 16.
TEST_F(TeamTest, TheAnnouncementNumberDependsOnTheMapType) {
  MakeTable();
  // 0, 3 and 16 hide the number. 1 and 17 are neighbours of hidden types, so a range check in
  // place of the exact values would fail here.
  for (uint32_t type : {0u, 3u, 16u, 1u, 17u}) {
    s->Run([&] {
      MissionTeamViewer viewer = {5, false, type, 77};
      MissionNoticeAnnounce notice = {};
      // The announcement itself appears on each of these types, and only its second text depends
      // on the type.
      ASSERT_TRUE(MissionTeamAnnouncement(&MissionCliGetContext()->team, viewer, 17, kTokenA,
                                          &notice));
      bool shown = type == 1 || type == 17;
      EXPECT_EQ(notice.text2 != nullptr, shown) << type;
    });
  }
}

// Message 0x18e for the current viewer: own party, observer flag, map type and
// the number of 0x185 come from the clients.
TEST_F(TeamTest, AnnouncementMessagesReachTheNotice) {
  MakeTable();
  OwnParty(5);
  s->Recv({0x185, 77});
  s->Recv({0x18e, 2, kTokenA});
  s->Recv({0x18e, 2, kTokenB});
  // An unknown token yields no notice, so these four messages leave three.
  s->Recv({0x18e, 2, 0x999});
  s->Recv({0x18e, 16, kTokenA});  // no current map: type 0, no number
  std::vector<std::string> want;
  s->Run([&] {
    want.push_back("0x10000029 " + Announce(TextEncode(2630), nullptr, kGreen));
    want.push_back("0x10000029 " + Announce(TextEncode(2631), nullptr, kRed));
    want.push_back("0x10000029 " + Announce(TextEncode(2648), nullptr, kGreen));
  });
  EXPECT_EQ(s->Notices(), want);
  s->Recv({0x197, 4, 12, 1, 2, 3, 1});  // now observing
  s->Recv({0x18e, 2, kTokenB});
  // The earlier notices were taken by the comparison above, so only the one sent while observing
  // is expected.
  want.clear();
  s->Run([&] {
    const wchar* name = TextEncode(ConstColorGetTeamNameId(3));
    want.push_back("0x10000029 " + Announce(TextEncodeParams(2632, TEXT_PARAM_SEGMENT_1, name, 0),
                                            nullptr, ConstColorGetTeamColor2(3)));
  });
  EXPECT_EQ(s->Notices(), want);
}
