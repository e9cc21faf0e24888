// The mission client's context: slots per thread context, defaults, chapter
// masks, configuration values, game types, names and the server time.
#include <gtest/gtest.h>

#include <bit>
#include <thread>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missioncli.h"
#include "testing/modcli/modclitest.h"

namespace {

// Drives the mission context through a ModCliSession: messages go in with Recv, and the getters
// are called inside Run, where the session's context is the current one. The fixture makes a new
// session for each test, so each starts from the defaults. The slot test builds its own property
// contexts instead and switches between them, and the game-type test needs no context at all.
uintptr_t W(const char16_t* text) { return reinterpret_cast<uintptr_t>(text); }

class MissionApiTest : public testing::Test {
 protected:
  void SetUp() override { s = std::make_unique<ModCliSession>(); }
  void TearDown() override { s.reset(); }
  std::unique_ptr<ModCliSession> s;
};

}  // namespace

TEST(MissionSlots, EachThreadContextHoldsItsOwnRecord) {
  PropContext* a = PropContextCreate(0);
  PropContext* b = PropContextCreate(0);
  PropContextSet(a);
  MissionCliContext* recordA = MissionCliGetContext();
  MissionCliSetCharacterName(u"Anna");
  PropContextSet(b);
  EXPECT_NE(MissionCliGetContext(), recordA);
  EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"");
  // Written while b is current, so the name read back from a below also shows that the two records
  // share no storage.
  MissionCliSetCharacterName(u"Bert");
  PropContextSet(a);
  EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Anna");
  // The slot is cleared before the contexts go, so the thread is not left with a destroyed context
  // as its current one.
  PropContextSet(nullptr);
  PropContextDestroy(a);
  PropContextDestroy(b);
}

TEST_F(MissionApiTest, AMessageHandledInOneContextChangesNothingInAnother) {
  s->Recv({0x1ae, 42});  // the district number, on the session's context
  uint32_t sessionDistrict = 0;
  s->Run([&] { sessionDistrict = uint32_t(MissionCliGetDistrictNumber()); });
  EXPECT_EQ(sessionDistrict, 42u);
  int32_t other = 0;
  // The second thread sets up a context of its own, away from the session's. The join comes before
  // the check, so reading the result needs no lock.
  std::thread([&] {
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    other = MissionCliGetDistrictNumber();
    PropContextSet(nullptr);
    PropContextDestroy(context);
  }).join();
  // The default of a new context, not the 42 that the session received.
  EXPECT_EQ(other, -1);
}

TEST_F(MissionApiTest, DefaultsBeforeAnyMessage) {
  s->Run([] {
    EXPECT_EQ(MissionCliGetMapId(), 877u);
    EXPECT_EQ(MissionCliGetOwnMapId(), 877u);
    EXPECT_EQ(MissionCliGetMap(), 2u);
    EXPECT_EQ(MissionCliGetDistrictNumber(), -1);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 18u);
    EXPECT_FALSE(MissionCliIsObserver());
    EXPECT_FALSE(MissionCliIsConnected());
    EXPECT_EQ(MissionCliGetPlayerId(), 0u);
    EXPECT_EQ(MissionCliGetSummaryValue(), 0u);
    EXPECT_EQ(MissionCliGetMapFlags(), 0u);  // no current map: no record words
  });
}

TEST_F(MissionApiTest, ChapterMasksReadAllChaptersUntilAllFourArrive) {
  s->Run([] {
    EXPECT_EQ(MissionCliGetChapterMask(), 0x3fu);
    EXPECT_EQ(MissionCliGetPvpChapterMask(), 0x3fu);
    EXPECT_EQ(MissionCliGetBaseChapterMask(), 0x3fu);
  });
  // The four masks arrive in index order. The last, 0x10, appears in none of the results below,
  // but it has to arrive before the others count.
  s->Recv({0x17b, 0x03, 0x05, 0x08, 0x10});
  s->Run([] {
    EXPECT_EQ(MissionCliGetChapterMask(), 0x0bu);  // A | C
    EXPECT_EQ(MissionCliGetBaseChapterMask(), 0x03u);
    EXPECT_EQ(MissionCliGetPvpChapterMask(), 0x05u);
    // Back to unset, so the next query reads as all chapters again.
    MissionCliResetChapterMasks();
    EXPECT_EQ(MissionCliGetChapterMask(), 0x3fu);
  });
}

TEST_F(MissionApiTest, ConfigValuesComeFromTheSecondIntegerTableOnly) {
  auto value = [&] {
    uint32_t v = 0;
    // The default 16 differs from every value sent below, so a result of 16 means that the name
    // was not found.
    s->Run([&] { v = MissionCliGetConfigValue("MsgQueueFlushMs", 16); });
    return v;
  };
  EXPECT_EQ(value(), 16u);
  s->Recv({0x184, W(u"MsgQueueFlushMs"), 40});
  EXPECT_EQ(value(), 40u);
  s->Recv({0x184, W(u"MsgQueueFlushMs"), 25});  // replaced in place
  EXPECT_EQ(value(), 25u);
  s->Recv({0x182, W(u"MsgQueueFlushMs"), 99});  // the other table
  s->Recv({0x183, W(u"MsgQueueFlushMs"), W(u"7")});
  EXPECT_EQ(value(), 25u);
  s->Run([] {
    const MissionCliContext* context = MissionCliGetContext();
    EXPECT_EQ(context->config[0].Count(), 1u);
    EXPECT_EQ(context->config[1].Count(), 1u);
    // Still one entry after two messages with the same name, which shows that the second replaced
    // the first.
    EXPECT_EQ(context->config[2].Count(), 1u);
    EXPECT_EQ(MissionCliGetConfigValue("CostumeRefreshFix", 1), 1u);
  });
}

TEST_F(MissionApiTest, AFullConfigTableRefusesNewNamesAndKeepsReplacing) {
  std::vector<std::u16string> names;
  // Runs one past the limit on purpose: the last name is the one that finds the table full.
  for (unsigned n = 0; n <= MISSION_CONFIG_MAX_ENTRIES; ++n) {
    std::string name = "n" + std::to_string(n);
    names.emplace_back(name.begin(), name.end());
  }
  s->Run([&] {
    // The table is filled by direct calls, each of which must succeed, so that only the two
    // messages below meet the full table.
    for (unsigned n = 0; n < MISSION_CONFIG_MAX_ENTRIES; ++n) {
      std::string name = "n" + std::to_string(n);
      EXPECT_TRUE(MissionCliConfigSet(2, name.c_str(), n, nullptr));
    }
  });
  // Drops the lines logged so far, so that the count below covers only the two messages.
  s->Logs();
  s->Recv({0x184, W(names.back().c_str()), 5});
  s->Recv({0x184, W(u"n3"), 33});
  std::vector<std::string> logs = s->Logs();
  // Two messages but one line: the new name is refused, while the value for n3 is replaced without
  // a word.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "MissionCli: message 0x184 ignored (configuration table full)");
  s->Run([] {
    EXPECT_EQ(MissionCliGetConfigValue("n3", 0), 33u);
    // The refused message carried 5, so a 0 here is the default and the name was not stored. The
    // literal name fits a limit of 1024 and has to change with it.
    EXPECT_EQ(MissionCliGetConfigValue("n1024", 0), 0u);
  });
}

TEST(MissionGameTypes, TheListedRowsAndNoneForOthers) {
  struct Row {
    bool flag;
    uint32_t mapType, gameType;
  };
  // The expected rows are written out a second time, so that a changed table fails here until this
  // list is changed too.
  const Row rows[] = {
      {false, 1, 5},  {false, 0, 5},  {false, 6, 5},  {false, 7, 5},  {false, 15, 5},
      {false, 19, 15}, {false, 13, 0}, {false, 5, 3},  {false, 8, 3},  {false, 9, 3},
      {false, 10, 3}, {false, 11, 3}, {false, 4, 2},  {false, 12, 7}, {true, 20, 16},
      {true, 16, 6},  {true, 1, 6},   {true, 0, 6},   {true, 6, 6},   {true, 7, 6},
      {true, 5, 4},   {true, 8, 4},   {true, 9, 4},   {true, 11, 4},  {true, 2, 1},
      {true, 14, 1},  {true, 18, 1},  {true, 3, 10},  {true, 12, 8},
  };
  for (const Row& row : rows)
    EXPECT_EQ(MissionCliGetGameType(row.flag, row.mapType), row.gameType)
        << row.flag << " " << row.mapType;
  // Map type 2 has a row only with the flag, map type 10 only without it, and 21 has none, so each
  // gives the "no game type" value.
  EXPECT_EQ(MissionCliGetGameType(false, 2), 17u);
  EXPECT_EQ(MissionCliGetGameType(true, 10), 17u);
  EXPECT_EQ(MissionCliGetGameType(false, 21), 17u);
  // The id for "no map" must be stopped before the lookup; read as map type 0 with the flag set it
  // would give 6.
  EXPECT_EQ(MissionCliGetMapGameType(877, true), 17u);
}

TEST_F(MissionApiTest, ServerTimeOffsetFromTheMapLoadBytes) {
  uint64_t local = 0;
  s->Run([&] { local = TimeGetFileTime(); });
  // About 12.3 seconds ahead, in units of 100 ns.
  const uint64_t server = local + 123456789ull;
  uint8_t bytes[8];
  // Lowest byte first: byte 0 holds bits 0 to 7 and byte 7 holds bits 56 to 63.
  for (int n = 0; n < 8; ++n) bytes[n] = uint8_t(server >> (8 * n));
  s->Recv({0x193, 3, 0, 0, 0, 0, 0, reinterpret_cast<uintptr_t>(bytes)});
  // The context's clock runs between the message and the check: within a second.
  s->Run([&] {
    // The unsigned difference is made signed before it becomes a double, so a server time behind
    // the local one would show as a small negative number and not as a huge one.
    EXPECT_NEAR(double(int64_t(MissionCliGetServerTime() - TimeGetFileTime())), 123456789.0,
                10000000.0);
  });
}

TEST_F(MissionApiTest, NamesAreBoundedAndTerminated) {
  s->Run([] {
    // Of the 25 characters 19 remain, the last place being the terminator's. The account name
    // below is cut from 80 to 63 in the same way.
    MissionCliSetCharacterName(u"ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"ABCDEFGHIJKLMNOPQRS");
    std::u16string account(80, u'a');
    MissionCliSetAccountName(account.c_str());
    EXPECT_EQ(std::u16string(MissionCliGetAccountName()), std::u16string(63, u'a'));
    MissionCliContextReset();  // the account name survives, the character name not
    EXPECT_EQ(std::u16string(MissionCliGetAccountName()).size(), 63u);
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"");
  });
}
