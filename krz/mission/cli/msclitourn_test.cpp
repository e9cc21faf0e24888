// Tournaments through the real channel-0 dispatch: the batch tables, rounds
// and their requests, registrations and the reminder, on the context clock.
#include "base/rtl/time.h"
#include "engine/text/text.h"
#include "krz/const/constfmt.h"
#include "krz/mission/cli/msclitest.h"

namespace {

// A received message from a built argument list.
ModCliStep RecvArgs(std::vector<uintptr_t> args, std::vector<std::string> notices = {}) {
  ModCliStep step = ModCliRecv({}, {}, std::move(notices));
  // The arguments are moved in afterwards because their number is known only at run time.
  step.args = std::move(args);
  return step;
}

class TournamentTest : public MissionTablesTest {
 protected:
  void SetUp() override {
    // The base creates the session that the next lines use.
    MissionTablesTest::SetUp();
    s->Run([this] { now = TimeGetSeconds(); });
    // The reminder's seconds count from a tournament's arrival to the
    // reading, which may fall on either side of a second boundary: the lines
    // show them rounded up to even, so E and E - 1 read alike for an even E.
    s->Listen(MISSION_NOTICE_TOURNAMENT_REMINDER, [](const void* p) {
      const auto& r = *static_cast<const MissionNoticeReminder*>(p);
      // The rounding in numbers: 300 gives 301 / 2 = 150 and so 300, and 299 gives 300 / 2 = 150
      // and so 300 too.
      return ModCliCodedWords(r.text) + " " + std::to_string(r.kind) + " " +
             std::to_string(r.tournament) + " " + std::to_string((r.seconds + 1) / 2 * 2);
    });
  }
  // Message 0x170 (or 0x173) for a tournament: sent now, counting down to
  // `in` seconds from now; match kind 2 with the numbers 3 and 5.
  std::vector<uintptr_t> Tournament(uint32_t id, uint32_t type = 0, uint32_t period = 0,
                                    uint32_t in = 0, uint32_t msgId = 0x170) {
    // Word 0 is the message id, so word n is the client's fields[n - 1]: word 5 is the sending
    // time, word 8 is times[2], which the reminder counts down to, and words 11 to 13 are
    // values[2] to values[4], the 3, 2 and 5 of the match text.
    return {msgId, id, type, 100 + id, 100298, uintptr_t(now), 1, 2, uintptr_t(now + in),
            9, 10, 3, 2, 5, 14, 15, 16, 17, 18, 19, 20, 21, 22, period};
  }
  uint32_t Request(uint32_t tournament, uint32_t round) {
    uint32_t result = 0;
    s->Run([&] { result = MissionCliRequestTournamentRound(tournament, round); });
    return result;
  }
  // Asks through the API, which reads the shown table, so a tournament in an unfinished batch
  // counts as not shown.
  bool Shown(uint32_t id) {
    bool shown = false;
    s->Run([&] { shown = MissionCliGetTournament(id) != nullptr; });
    return shown;
  }
  void TearDown() override {
    // The override is a static of the client's source and not part of the context, so the base's
    // reset would leave it for the next test. It has to come first, as the base then drops the
    // session.
    s->Run([] { MissionTournamentSetMapTypeForTest(UINT32_MAX); });
    MissionTablesTest::TearDown();
  }
  // The reminder's map type (the placeholder map table has type 0 everywhere).
  void EnterMapOfType(uint32_t type) {
    s->Run([type] { MissionTournamentSetMapTypeForTest(type); });
  }
  uint64_t now = 0;
};

TEST_F(TournamentTest, RecordsKeepTheirFields) {
  // An id near the top of the range checks that ids are taken as full 32-bit values.
  std::vector<uintptr_t> message = Tournament(0xFFFFFFF0, 1, 3, 500);
  message[5] = uintptr_t(now - 1000);  // sent 1000 s ago by the server's clock
  s->Recv(message);
  s->Run([] {
    const MissionTournament* t = MissionCliGetTournament(0xFFFFFFF0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, 1u);
    // The sum wraps in 32 bits, here to 84, just as it does when Tournament() builds the message.
    EXPECT_EQ(t->nameText, 100u + 0xFFFFFFF0);
    EXPECT_EQ(t->descriptionText, 100298u);
    EXPECT_EQ(t->times[0], 1u);
    // values[0], [3] and [10] are words 9, 12 and 19 of the message; together they pin both ends
    // of the copied range.
    EXPECT_EQ(t->values[0], 9u);
    EXPECT_EQ(t->values[3], 2u);
    EXPECT_EQ(t->values[10], 19u);
    EXPECT_EQ(t->ticketType, 20u);
    EXPECT_EQ(t->ticketCount, 21u);
    EXPECT_EQ(t->value22, 22u);
    EXPECT_EQ(t->period, 3u);
    // The arrival may fall a second later than the test's reading.
    EXPECT_GE(t->clockOffset, 1000);
    EXPECT_LE(t->clockOffset, 1001);
  });
}

TEST_F(TournamentTest, ABatchShowsNothingUntilItEnds) {
  // Tournament 5 and its registration arrive outside a batch and are announced at once.
  // Tournaments 6 and 7 go to the filling table without a notice, and removing 7 works on that
  // table too.
  Expect({RecvArgs(Tournament(5), {"0x1000015b"}),
          ModCliRecv({0x174, 5, 1, 1, W(u"Mine")}, {}, {"0x10000114"}),
          ModCliRecv({0x16e}),
          RecvArgs(Tournament(6)),
          RecvArgs(Tournament(7)),
          ModCliRecv({0x171, 7})});
  EXPECT_TRUE(Shown(5));
  EXPECT_FALSE(Shown(6));
  s->Run([] { EXPECT_EQ(MissionCliGetTournamentEntryType(5), 0u); });  // a batch frees them
  // The end announces the registrations before the tournaments, though none are left: the begin
  // had dropped them silently.
  Expect({ModCliRecv({0x16f}, {}, {"0x10000114", "0x1000015b"})});
  EXPECT_FALSE(Shown(5));
  EXPECT_TRUE(Shown(6));
  // Tournament 7 was removed before the switch and so never reached the shown table.
  EXPECT_FALSE(Shown(7));
  EXPECT_TRUE(s->Logs().empty());
}

TEST_F(TournamentTest, BrokenAlternationAndAbsentTournamentsAreLogged) {
  // An end without a batch changes nothing. The second begin discards tournament 1, so only 2 is
  // there when the batch ends. For the absent 9, a removal and a clearing are refused, while a
  // replacement adds it.
  Expect({
      ModCliRecv({0x16f}),
      ModCliRecv({0x16e}),
      RecvArgs(Tournament(1)),
      ModCliRecv({0x16e}),  // restarts the filling table
      RecvArgs(Tournament(2)),
      ModCliRecv({0x16f}, {}, {"0x10000114", "0x1000015b"}),
      ModCliRecv({0x171, 9}),
      ModCliRecv({0x172, 9}),
      RecvArgs(Tournament(9, 0, 0, 0, 0x173), {"0x1000015b"}),
  });
  EXPECT_FALSE(Shown(1));
  EXPECT_TRUE(Shown(2));
  EXPECT_TRUE(Shown(9));
  EXPECT_EQ(s->Logs(),
            (Lines{"MissionCli: message 0x16f ignored (no batch)",
                   "MissionCli: tournament batch begun twice, the filling table restarted",
                   "MissionCli: message 0x171 ignored (no tournament)",
                   "MissionCli: message 0x172 ignored (no tournament)",
                   "MissionCli: message 0x173 for absent tournament 9, added"}));
}

TEST_F(TournamentTest, TheWalkGoesUpwardByIdAndEnds) {
  // The ids arrive out of order and include both ends of the 32-bit range, so the upward order has
  // to come from the table.
  for (uint32_t id : {0xFFFFFFFFu, 7u, 0u, 300000u}) s->Recv(Tournament(id));
  s->Recv({0x171, 7});
  s->Run([] {
    EXPECT_EQ(MissionCliGetTournamentCount(), 3u);
    std::vector<uint32_t> ids;
    uint64_t cursor = 0;
    while (const MissionTournament* t = MissionCliNextTournament(&cursor)) ids.push_back(t->id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 300000, 0xFFFFFFFF}));
    // After id 0xFFFFFFFF the cursor stands past the range and stays there, so a further call
    // gives null again.
    EXPECT_EQ(MissionCliNextTournament(&cursor), nullptr);
    // No record has id 1, and 7 was removed, so the walk takes the next one up, 300000, and leaves
    // the cursor one past it.
    cursor = 1;
    EXPECT_EQ(MissionCliNextTournament(&cursor)->id, 300000u);
    EXPECT_EQ(cursor, 300001u);
  });
}

TEST_F(TournamentTest, RoundsTakeTheQueuedPartiesAndAreAskedForSparingly) {
  std::u16string longName(63, u'n');
  // The message holds the id, name, tag and opponent, then 15 values and the status; party[1] and
  // party[4] below are thus the id and the opponent.
  std::vector<uintptr_t> party = {0x177, 21, W(longName.c_str()), W(u"TAGGY"), 0xffff};
  for (uint32_t n = 0; n < 15; ++n) party.push_back(n);
  party.push_back(3);
  s->Recv(Tournament(5));
  s->Recv(party);
  party[1] = 22;
  // 0 is an opponent like any other; only 0xffff means none.
  party[4] = 0;
  s->Recv(party);
  // Round 2 with value 9 takes both waiting parties.
  Expect({ModCliRecv({0x178, 5, 2, 9}, {}, {"0x1000015c 5 2"})});
  s->Run([&] {
    EXPECT_EQ(MissionCliGetTournamentPartyCount(5, 2), 2u);
    EXPECT_EQ(MissionCliGetTournamentPartyCount(5, 3), 0u);
    EXPECT_EQ(MissionCliGetTournamentParty(5, 2, 2), nullptr);
    const MissionTournamentParty* first = MissionCliGetTournamentParty(5, 2, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 21u);
    EXPECT_EQ(first->number, 1u);
    EXPECT_EQ(first->opponent, -1);
    // The name of 63 characters is cut to the 32 that are kept.
    EXPECT_EQ(std::u16string(first->name), longName.substr(0, 32));
    EXPECT_EQ(std::u16string(first->tag), u"TAGGY");
    EXPECT_EQ(first->values[14], 14u);
    EXPECT_EQ(first->status, 3u);
    EXPECT_EQ(MissionCliGetTournamentParty(5, 2, 1)->number, 2u);
    EXPECT_EQ(MissionCliGetTournamentParty(5, 2, 1)->opponent, 0);
  });
  uint32_t mark = Now();
  // 1500 ms after the arrival is still under the 2000 ms limit, so the call returns the elapsed
  // time and sends nothing.
  s->Advance(1500);
  uint32_t since = Request(5, 2);
  ExpectReading(since, 1500, mark, true);
  EXPECT_TRUE(s->SentLines().empty());
  // Brings the age to at least 60001 ms since the arrival. The round is stale and is asked for
  // with value 0 instead of 9.
  s->Advance(60001 - 1500);
  EXPECT_EQ(Request(5, 2), 0u);
  EXPECT_EQ(s->SentLines(), Lines{"0x94 5 2 0"});
  // Counted from the request just made, not from the arrival, so the round is old enough to ask
  // for again but no longer stale, and its stored 9 goes out. Round 3 has no record and sends 0.
  s->Advance(2000);
  EXPECT_EQ(Request(5, 2), 0u);
  EXPECT_EQ(Request(5, 3), 0u);
  EXPECT_EQ(Request(6, 1), MISSION_TOURNAMENT_ABSENT);
  EXPECT_EQ(s->SentLines(), (Lines{"0x94 5 2 9", "0x94 5 3 0"}));
  // A round of an absent tournament drops the queued parties.
  s->Recv(party);
  // Round 4 of tournament 5 would show one party if the message for the absent 6 had left the
  // queue as it was.
  Expect({ModCliRecv({0x178, 6, 1, 1}), ModCliRecv({0x178, 5, 4, 1}, {}, {"0x1000015c 5 4"})});
  s->Run([] { EXPECT_EQ(MissionCliGetTournamentPartyCount(5, 4), 0u); });
  // Clearing drops the rounds.
  s->Recv({0x172, 5});
  s->Run([] { EXPECT_EQ(MissionCliGetTournamentPartyCount(5, 2), 0u); });
}

TEST_F(TournamentTest, RegistrationsByKeyAndType) {
  // Both entries have key 5; the type given in the removal picks the second, so type 3 is left.
  Expect({ModCliRecv({0x174, 5, 3, 1, W(u"A")}, {}, {"0x10000114"}),
          ModCliRecv({0x174, 5, 4, 1, W(u"B")}, {}, {"0x10000114"}),
          ModCliRecv({0x175, 5, 4}, {}, {"0x10000114"})});
  s->Run([] { EXPECT_EQ(MissionCliGetTournamentEntryType(5), 3u); });
  // The update turns the remaining entry into type 8. Type 0 in the removal matches whatever type
  // is there.
  Expect({ModCliRecv({0x176, 5, 8, 2, W(u"C")}, {}, {"0x10000114"}),
          ModCliRecv({0x175, 5, 0}, {}, {"0x10000114"})});
  s->Run([] { EXPECT_EQ(MissionCliGetTournamentEntryType(5), 0u); });
}

TEST_F(TournamentTest, TheReminderNamesTheNextRegisteredTournament) {
  EnterMapOfType(15);
  s->Recv(Tournament(10, 0, 1, 100));
  s->Recv(Tournament(11, 1, 1, 50));   // type 1: only on maps of type 4
  s->Recv(Tournament(12, 2, 3, 200));
  s->Recv(Tournament(13, 2, 2, 300));
  std::string soon, match, tickets, waiting, entry;
  s->Run([&] {
    // Match kind 2 with the numbers 3 and 5, as Tournament() puts them into each message.
    const wchar* match35 = ConstObserveGetMatchText(2, 3, 5);
    // Name texts are 100 plus the id, so 110 is tournament 10.
    soon = ModCliCodedWords(TextEncodeParams(59884, TEXT_PARAM_SEGMENT_1, TextEncode(110), 0));
    match = ModCliCodedWords(TextEncodeParams(59901, TEXT_PARAM_SEGMENT_1, TextEncode(112),
                                              TEXT_PARAM_SEGMENT_1 + 1, match35,
                                              TEXT_PARAM_NUMBER_1, 3, TEXT_PARAM_NUMBER_1 + 1, 5,
                                              0));
    auto period2 = [&](uint32_t id) {
      return ModCliCodedWords(TextEncodeParams(
          id, TEXT_PARAM_NUMBER_1, 3, TEXT_PARAM_NUMBER_1 + 1, 5, TEXT_PARAM_SEGMENT_1,
          TextEncode(113), TEXT_PARAM_LITERAL_1 + 1, u"Team", TEXT_PARAM_SEGMENT_1 + 2, match35,
          0));
    };
    tickets = period2(63053);
    waiting = period2(61782);
    entry = period2(59885);
  });
  s->Notices();
  // Tournament 11 is the soonest, but its type keeps it out on this map. Number 10 at 100 s then
  // stays ahead of 12 at 200 s until its registration goes. Value 2 withdraws the reminder, so
  // removing 12 afterwards sends no second empty notice. For 13, value 1 gives the tickets text,
  // and value 6 with no entry under way gives the waiting text and kind 5.
  Expect({
      ModCliRecv({0x174, 11, 1, 1, W(u"Team")}, {}, {"0x10000114"}),
      ModCliRecv({0x174, 10, 1, 1, W(u"Team")}, {},
                 {"0x10000114", "0x1000013b " + soon + " 4 10 100"}),
      ModCliRecv({0x174, 12, 1, 4, W(u"Team")}, {},
                 {"0x10000114", "0x1000013b " + soon + " 4 10 100"}),
      ModCliRecv({0x175, 10, 0}, {}, {"0x10000114", "0x1000013b " + match + " 4 12 200"}),
      // An entry value outside the reminded ones.
      ModCliRecv({0x176, 12, 1, 2, W(u"Team")}, {}, {"0x10000114", "0x1000013b null 0 0 0"}),
      ModCliRecv({0x175, 12, 0}, {}, {"0x10000114"}),
      ModCliRecv({0x174, 13, 1, 1, W(u"Team")}, {},
                 {"0x10000114", "0x1000013b " + tickets + " 4 13 300"}),
      ModCliRecv({0x176, 13, 1, 6, W(u"Team")}, {},
                 {"0x10000114", "0x1000013b " + waiting + " 5 13 300"}),
  });
  // Entering a tournament with the party (not as its leader).
  s->Recv({0x1d7, 3, 1, W(u"go")});
  s->Notices();
  // Nothing in the registration changed, only the party's state, so the reminder is run by hand.
  // Kind stays 4, as 6 needs the party's leader.
  Expect({ModCliCall([] { MissionCliUpdateTournamentReminder(); }, {},
                     {"0x1000013b " + entry + " 4 13 300"}),
          ModCliAdvance(2000),
          ModCliCall([] { MissionCliUpdateTournamentReminder(); }, {},
                     {"0x1000013b " + entry + " 4 13 298"}),
          // Removing the last reminded registration clears the reminder once.
          ModCliRecv({0x171, 13}, {}, {"0x10000114", "0x1000013b null 0 0 0", "0x1000015b"}),
          ModCliCall([] { MissionCliUpdateTournamentReminder(); })});
}

TEST_F(TournamentTest, OnAMapOfTypeFourTypeZeroWaits) {
  EnterMapOfType(4);
  // Type 0 counts only on maps of type 15, so registering for 10 brings no reminder here.
  s->Recv(Tournament(10, 0, 1, 100));
  // Its time is already reached. The remainder is held at 0 even if a second passes before the
  // reading, and a due tournament is still reminded.
  s->Recv(Tournament(11, 1, 1, 0));  // due: 0 seconds left
  s->Notices();
  std::string soon;
  s->Run([&] {
    soon = ModCliCodedWords(TextEncodeParams(59884, TEXT_PARAM_SEGMENT_1, TextEncode(111), 0));
  });
  Expect({ModCliRecv({0x174, 10, 1, 1, W(u"Team")}, {}, {"0x10000114"}),
          ModCliRecv({0x174, 11, 1, 1, W(u"Team")}, {},
                     {"0x10000114", "0x1000013b " + soon + " 4 11 0"})});
}

}  // namespace
