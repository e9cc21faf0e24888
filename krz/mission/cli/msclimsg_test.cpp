// The mission client's messages as scripted sessions: each step's sends and
// notices, through the real parser and dispatch.
#include <gtest/gtest.h>

#include "engine/map/mapapi.h"
#include "krz/mission/cli/msclifakes.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "net/msg/msgchannel.h"
#include "testing/modcli/modclitest.h"

namespace {

// Message words are integers, so a text travels as its address; the characters must stay alive
// until the receiving call has run.
uintptr_t W(const char16_t* text) { return reinterpret_cast<uintptr_t>(text); }

class MissionMsgTest : public testing::Test {
 protected:
  void SetUp() override {
    MissionFakeCalls();
    // The fake is shared between tests, and a failed ASSERT in the path check test returns while
    // this is still false, so it is set again for each test.
    MissionFake().pathValid = true;
    s = std::make_unique<ModCliSession>();
    ModCliListenMission(*s);
    s->Run([] { MissionCliRegisterConnectHandler(); });
  }
  void TearDown() override {
    // Both calls need the session's own thread state, so they run inside it, before the reset
    // below destroys it.
    s->Run([] {
      MapDestroy();
      MissionCliDisconnect();
    });
    s.reset();
  }
  // Each fault becomes a non-fatal failure, so one wrong step does not hide the others or stop the
  // test.
  void Expect(const std::vector<ModCliStep>& steps) {
    for (const std::string& fault : s->RunTable(steps)) ADD_FAILURE() << fault;
  }
  // The context belongs to the current thread's module slot, so it is read inside Run and only the
  // number is carried out.
  uint32_t PlayerFlags() {
    uint32_t flags = 0;
    s->Run([&] { flags = MissionCliGetContext()->playerFlags; });
    return flags;
  }
  std::unique_ptr<ModCliSession> s;
};

// Payload for posted code 30: one zero word and 44 zero bytes, 48 in all.
const std::vector<uint8_t> kConnected = ModCliBytes().U32(0).Zeros(44).bytes;

}  // namespace

// Both ranges include their last id: 67 received and 15 sent. EXPECT lets the loops go on, so a
// single run names every missing row in hex.
TEST(MissionMessages, EveryIdOfTheRangeHasARow) {
  unsigned send = 0, recv = 0;
  ASSERT_TRUE(MsgChannelGetTableSizes(0, nullptr, &send, &recv));
  MsgChannel* channel = MsgChannelAcquire(0, nullptr, nullptr);
  ASSERT_NE(channel, nullptr);
  for (uint32_t id = 0x16d; id <= 0x1af; ++id)
    EXPECT_NE(MsgChannelGetRecvRow(channel, id), nullptr) << std::hex << id;
  for (uint32_t id = 0x86; id <= 0x94; ++id)
    EXPECT_NE(MsgChannelFindSendRow(channel, id), nullptr) << std::hex << id;
  MsgChannelRelease(channel);
}

// The bits of 0x16d are not the stored flags. Observing and connecting give 0x10 | 0x02 = 0x12;
// message value 7 then adds 0x01, 0x04 and 0x08, making 0x1f. Value 0 takes those three away and
// leaves 0x12.
TEST_F(MissionMsgTest, PlayerFlagsKeepConnectedAndObserver) {
  Expect({
      ModCliRecv({0x197, 4, 5, 1, 2, 3, 1}),  // observing
      ModCliPost(30, kConnected, {"0x8f 0 0"}, {"0x10000110 0 0 0"}),
      ModCliRecv({0x16d, 0x07}, {}, {"0x1000008a"}),
  });
  EXPECT_EQ(PlayerFlags(), 0x1fu);
  Expect({ModCliRecv({0x16d, 0}, {}, {"0x1000008a"})});
  EXPECT_EQ(PlayerFlags(), 0x12u);
  s->Run([] {
    EXPECT_TRUE(MissionCliIsConnected());
    EXPECT_TRUE(MissionCliIsObserver());
    EXPECT_FALSE(MissionCliIsDeveloper());
    EXPECT_FALSE(MissionCliIsGameMaster());
  });
}

TEST_F(MissionMsgTest, ThePathCheckRunsOnlyWithACurrentMap) {
  MissionFake().pathValid = false;
  s->Logs();
  s->Recv({0x16d, 1});
  EXPECT_TRUE(s->Logs().empty());
  s->Run([] { ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr)); });
  // Logs() hands over the lines so far and empties the list, so whatever the map load logged is
  // not counted below.
  s->Logs();
  s->Recv({0x16d, 1});
  std::vector<std::string> logs = s->Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "Client pathing data out of sync with server.  You may observe your "
                     "character 'warping' during movement.");
  MissionFake().pathValid = true;
  s->Recv({0x16d, 1});
  EXPECT_TRUE(s->Logs().empty());
}

// The empty text from 0x17a shows that 0x179 used up the assembled characters; without that, 'bad'
// would arrive joined to the earlier greeting. The word of 0x179 selects the colour: 1 gives
// ff00ff00, 0 gives ffff0000.
TEST_F(MissionMsgTest, AssembledTexts) {
  Expect({
      ModCliRecv({0x1ad, W(u"Hello, ")}),
      ModCliRecv({0x1ad, W(u"world")}),
      ModCliRecv({0x179, 1}, {}, {"0x10000029 'Hello, world' null 0 -1 ff00ff00"}),
      ModCliRecv({0x17a}, {}, {"0x100000a0 ''"}),
      ModCliRecv({0x1ad, W(u"bad")}),
      ModCliRecv({0x179, 0}, {}, {"0x10000029 'bad' null 0 -1 ffff0000"}),
  });
}

// 121 does not divide the limit: 541 parts make 65461 characters, so part 542 has room for 75 and
// must be cut, not refused whole. The loop sends 544 parts, and the last two must neither add
// characters nor log again.
TEST_F(MissionMsgTest, TheAssembledTextIsBounded) {
  std::u16string part(121, u'x');
  s->Logs();
  for (unsigned n = 0; n < MISSION_TEXT_MAX_CHARS / 121 + 3; ++n) s->Recv({0x1ad, W(part.c_str())});
  std::vector<std::string> logs = s->Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "MissionCli: assembled text above 65536 characters, the rest dropped");
  s->Run([] { EXPECT_EQ(MissionCliGetContext()->text.Count(), MISSION_TEXT_MAX_CHARS); });
  // 0x17a empties the full text, after which new parts are accepted again.
  s->Recv({0x17a});
  s->Recv({0x1ad, W(u"ab")});
  s->Run([] { EXPECT_EQ(MissionCliGetContext()->text.Count(), 2u); });
}

TEST_F(MissionMsgTest, RequestsAndPassOns) {
  // The message carries only the addresses of these arrays, so they must outlive the Expect call.
  uint8_t guid[16] = {7, 0, 0, 0, 1};
  uint8_t summary[3] = {1, 2, 3};
  Expect({
      ModCliRecv({0x188}, {"0x88"}, {"0x10000093"}),
      ModCliRecv({0x189, 31}, {}, {"0x10000095 31"}),
      ModCliRecv({0x18a, 3}, {}, {"0x10000097 3"}),
      ModCliRecv({0x192, 2}, {}, {"0x10000098 0 1"}),
      ModCliRecv({0x192, 5}, {}, {"0x10000098 0 0"}),
      ModCliRecv({0x1af, 12, 3, 70000}, {}, {"0x10000099 12 3 70000"}),
      ModCliRecv({0x19a, W(u"Notice")}, {}, {"0x100000a8 'Notice'"}),
      ModCliRecv({0x186, reinterpret_cast<uintptr_t>(guid), W(u"Nia"), 9, 3,
                  reinterpret_cast<uintptr_t>(summary)},
                 {}, {"0x10000094 7 'Nia' 9 3"}),
      ModCliRecv({0x18b, 4}),
      ModCliRecv({0x1ae, 7}, {}, {"0x100000c3 7"}),
  });
  s->Run([] { EXPECT_EQ(MissionCliGetDistrictNumber(), 7); });
}

// The first three messages arrive without a map and must leave no call behind. With a map loaded,
// 0x1a8 acts on 1 (start) and 2 (stop) but ignores 3, and the fade's 1500 milliseconds reach the
// map as 1.5 seconds.
TEST_F(MissionMsgTest, FireworksAndFadesNeedACurrentMap) {
  s->Recv({0x1a8, 0});
  s->Recv({0x1a8, 2});
  s->Recv({0x18d, 1, 2, 1500});
  EXPECT_TRUE(MissionFakeCalls().empty());
  s->Run([] { ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr)); });
  s->Recv({0x1a8, 3});
  s->Recv({0x18b, 1});
  EXPECT_TRUE(MissionFakeCalls().empty());
  s->Recv({0x1a8, 1});
  s->Recv({0x1a8, 2});
  s->Recv({0x18d, 1, 2, 1500});
  EXPECT_EQ(MissionFakeCalls(), (std::vector<std::string>{"MapFireworksStart 1 silent",
                                                          "MapFireworksStop",
                                                          "MapEnvFade 1 2 1.5"}));
}

TEST_F(MissionMsgTest, SummaryValueMusicAndServerLoad) {
  s->Recv({0x1a9, 77});
  s->Recv({0x199, 12});
  s->Recv({0x185, 4});
  EXPECT_EQ(MissionFakeCalls(),
            (std::vector<std::string>{"ItemCliEnableFileNotices", "AvSetServerValue 12"}));
  s->Run([] {
    EXPECT_EQ(MissionCliGetSummaryValue(), 77u);
    EXPECT_EQ(MissionCliGetAnnouncementNumber(), 4u);
  });
}

// Map records exist for ids below 877, so 877 tests the first id past the end and 900 one well
// beyond it. Map kind 3 is refused even with the valid id 5.
TEST_F(MissionMsgTest, MapDescriptionsTheTablesDoNotKnowAreRefused) {
  s->Logs();
  Expect({
      ModCliRecv({0x197, 4, 900, 1, 2, 3, 0}),
      ModCliRecv({0x197, 4, 5, 3, 2, 3, 0}),
      ModCliRecv({0x1a2, 4, 877, 1, 2, 3, 0, 9, 0, 0, 0, 0, 0, W(u"N"),
                  reinterpret_cast<uintptr_t>("\0\0\0\0\0\0\0")}),
  });
  EXPECT_EQ(s->Logs(), (std::vector<std::string>{
                           "MissionCli: message 0x197 ignored (map id)",
                           "MissionCli: message 0x197 ignored (map kind)",
                           "MissionCli: message 0x1a2 ignored (map id)"}));
  s->Run([] { EXPECT_EQ(MissionCliGetMapId(), 877u); });
  // Language 40 is stored as 18, while the 3 sent further down is kept as it is.
  s->Recv({0x197, 4, 5, 1, 2, 40, 0});
  s->Run([] {
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 18u);
    EXPECT_EQ(MissionCliGetMapId(), 5u);
    EXPECT_EQ(MissionCliGetOwnMapId(), 5u);
    EXPECT_EQ(MissionCliGetMap(), 1u);
    EXPECT_EQ(MissionCliGetPlayerId(), 4u);
  });
  // With the observe word set, the current map id moves to 6 but the player's own map id stays 5.
  s->Recv({0x197, 4, 6, 0, 2, 3, 1});  // observing another game
  s->Run([] {
    EXPECT_EQ(MissionCliGetMapId(), 6u);
    EXPECT_EQ(MissionCliGetOwnMapId(), 5u);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 3u);
  });
}

TEST_F(MissionMsgTest, AMapFileOfZeroIsAMapNoWindowLoaded) {
  s->Logs();
  // The load is ignored, yet 0x8a still goes out and no notice is raised. Seven escapes plus the
  // literal's terminator supply the eight server time bytes.
  Expect({ModCliRecv({0x193, 0, 0, 0, 0, 0, 0, reinterpret_cast<uintptr_t>("\0\0\0\0\0\0\0")},
                     {"0x8a"}, {})});
  EXPECT_EQ(s->Logs(),
            (std::vector<std::string>{"MissionCli: message 0x193 ignored (map file)"}));
}

TEST_F(MissionMsgTest, CreateCharacterSendsTheNameAndEightBytes) {
  s->Run([] {
    const uint8_t bytes[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    MissionCliCreateCharacter(u"A name that is far too long", bytes);
  });
  std::vector<FakeMsg> sent = s->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, 0x89u);
  // The name field starts at byte 4 and holds 20 two-byte units: 19 characters and a terminator,
  // which this constructor relies on to stop. 4 + 40 = 44 is where the eight bytes follow, read as
  // two little-endian words.
  std::u16string name(reinterpret_cast<const char16_t*>(sent[0].record.data() + 4));
  EXPECT_EQ(name, u"A name that is far ");
  EXPECT_EQ(sent[0].U32(44), 1u);
  EXPECT_EQ(sent[0].U32(48), 2u);
}
