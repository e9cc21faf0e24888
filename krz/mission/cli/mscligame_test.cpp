// The map connection: the reconnect record, the refresh, the posted results,
// the module reset, the ready check, the map load and the redirects.
#include <gtest/gtest.h>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "krz/mission/cli/msclifakes.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "testing/modcli/modclitest.h"

namespace {

// The recorder tables below append to this shared log. SetUp clears it, and a test clears it again
// just before a step whose call order it compares.
std::vector<std::string> s_calls;
void Record(const char* name) { s_calls.push_back(name); }
// Lambdas without captures convert to plain function pointers, so they fit the reset table. A
// recorder's position in the table must match its name's position in kResetOrder.
const MissionCliResetProc kResetRecorders[MISSION_RESETS] = {
    [] { Record("account"); }, [] { Record("cinematic"); }, [] { Record("comm"); },
    [] { Record("party"); },   [] { Record("character"); }, [] { Record("item"); },
    [] { Record("guild"); },   [] { Record("trade"); },
};
const MissionCliResetProc kHookRecorders[MISSION_CONNECT_HOOKS] = {
    [] { Record("account connect"); }, [] { Record("guild connect"); }};
const std::vector<std::string> kResetOrder = {"account", "cinematic", "comm",  "party",
                                              "character", "item",    "guild", "trade"};

// The bitwise CRC-32 (reflected 0xEDB88320), independent of the library's.
uint32_t BitCrc(const uint8_t* p, size_t n) {
  // The register starts as all ones and is inverted on return, as the standard CRC-32 requires.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::vector<uint8_t> GameServerResult(uint32_t result, uint32_t value, uint32_t map,
                                      uint8_t targetByte, uint32_t lastValue) {
  // The struct is posted as raw bytes, so zeroing it first gives the fields not set here a known
  // value.
  GcResultGameServer r = {};
  r.result = result;
  r.gameType = value;
  r.map = map;
  r.address.bytes[0] = targetByte;
  r.lastValue = lastValue;
  return ModCliBytes().Raw(&r, sizeof(r)).bytes;
}
std::vector<uint8_t> ConnectResult(uint32_t result, uint8_t targetByte = 0) {
  GcResultConnectGame r = {};
  r.result = result;
  r.address.bytes[0] = targetByte;
  return ModCliBytes().Raw(&r, sizeof(r)).bytes;
}
std::vector<uint8_t> Closed(uint32_t result) { return ModCliBytes().U32(result).bytes; }

// Message fields travel as one list of integers, so pointers are cast to fit. The data behind them
// must still exist when the message is handled.
uintptr_t P(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// Only the first eight bytes are given and the other sixteen are zero. The reconnect test compares
// all 24.
const uint8_t kTarget[24] = {2, 0, 0x17, 0xf0, 127, 0, 0, 1};
const uint8_t kTime[8] = {};

class MissionGameTest : public testing::Test {
 protected:
  // The recorders are installed before the session exists, so no module reset or connect hook runs
  // unrecorded. A record left in the archive by an earlier test is deleted, since several tests
  // begin by relying on its absence. The character guid is A1 A2 followed by zeros, and the
  // reconnect test repeats it to find its record.
  void SetUp() override {
    s_calls.clear();
    MissionFakeCalls();
    MissionCliSetResetTableForTest(kResetRecorders);
    MissionCliSetConnectHooksForTest(kHookRecorders);
    s = std::make_unique<ModCliSession>();
    ModCliListenMission(*s);
    s->Run([] {
      MissionCliRegisterConnectHandler();
      MissionCliDeleteReconnectRecord();
      const uint8_t guid[16] = {0xA1, 0xA2};
      MissionCliSetCharacterGuid(guid);
    });
  }
  // The disconnect runs while the session and the recorder tables are still in place. The tables
  // are set to null only once the session is gone.
  void TearDown() override {
    s->Run([] { MissionCliDisconnect(); });
    s.reset();
    MissionCliSetResetTableForTest(nullptr);
    MissionCliSetConnectHooksForTest(nullptr);
  }
  // Each fault becomes a non-fatal failure, so one run reports all the mismatches of a table.
  void Expect(const std::vector<ModCliStep>& steps) {
    for (const std::string& fault : s->RunTable(steps)) ADD_FAILURE() << fault;
  }
  // The context is read inside Run, like the other context accesses of these tests, and the flags
  // are copied out for checking.
  uint32_t Flags() {
    uint32_t flags = 0;
    s->Run([&] { flags = MissionCliGetContext()->stateFlags; });
    return flags;
  }
  bool HasRecord() {
    bool has = false;
    s->Run([&] { has = FileArchiveHasFile(nullptr, MISSION_RECONNECT_FILE, 0); });
    return has;
  }
  // Returns the decoded record and reports through valid whether it could be used. A missing file
  // gives valid false and a record of zeros. The decode happens while the file data is locked,
  // because the pointer belongs to the lock.
  MissionReconnectRecord ReadRecord(bool* valid) {
    MissionReconnectRecord record = {};
    s->Run([&] {
      unsigned error = 0;
      HFile file = FileOpenId(MISSION_RECONNECT_FILE, FILE_OPEN_READ, &error);
      *valid = false;
      if (!file) return;
      unsigned bytes = 0;
      const void* data = FileLock(file, &bytes);
      *valid = MissionReconnectDecode(static_cast<const uint8_t*>(data), bytes, &record);
      FileUnlock(file, data);
      HandleClose(file);
    });
    return record;
  }
  // A map connection of a gathering map (flag set) in progress.
  void StartConnection(uint32_t mapId = 9, uint32_t flag = 1) {
    // The values after the target are recognisable on purpose: 55 returns as the record's value
    // and 66 as its value1. The -3 is masked to one byte, so it travels as 253.
    s->Recv({0x1a3, P(kTarget), 55, uint32_t(-3) & 0xff, mapId, flag, 66});
  }
  std::unique_ptr<ModCliSession> s;
};

}  // namespace

TEST_F(MissionGameTest, TheRecordIsSeventyThreeLittleEndianBytes) {
  // The fields get distinct byte patterns, so a swapped field or a wrong byte order changes the
  // encoded image.
  MissionReconnectRecord record = {};
  record.build = BuildGetNumber();
  record.value = 0x04030201;
  record.mapId = 0x1f5;
  record.flag = 1;
  for (int n = 0; n < 24; ++n) record.target[n] = uint8_t(0x80 + n);
  record.value1 = 0x11223344;
  record.value2 = 0x55667788;
  for (int n = 0; n < 16; ++n) record.guid[n] = uint8_t(0xC0 + n);
  record.minutes = 0x01020304;
  uint8_t bytes[MISSION_RECONNECT_BYTES];
  MissionReconnectEncode(record, bytes);
  // The leading 1 is followed by four little-endian words: the build FC 90 00 00, the value 01 02
  // 03 04, the map id F5 01 00 00 and the flag 01 00 00 00. That makes 17 bytes.
  std::vector<uint8_t> expected = {1, 0xFC, 0x90, 0, 0, 1, 2, 3, 4, 0xF5, 1, 0, 0, 1, 0, 0, 0};
  // The build number stands as literal bytes in the expected image, so a new build number needs
  // both places changed.
  ASSERT_EQ(BuildGetNumber(), 37116u);  // 0x90FC
  for (int n = 0; n < 24; ++n) expected.push_back(uint8_t(0x80 + n));
  for (uint8_t b : {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}) expected.push_back(b);
  for (int n = 0; n < 16; ++n) expected.push_back(uint8_t(0xC0 + n));
  for (uint8_t b : {4, 3, 2, 1}) expected.push_back(b);
  // The checksum covers everything before it: 17 + 24 + 8 + 16 + 4 = 69 bytes. Its own four bytes
  // follow, low byte first, which gives 73.
  uint32_t crc = BitCrc(expected.data(), 69);
  for (int n = 0; n < 4; ++n) expected.push_back(uint8_t(crc >> (8 * n)));
  ASSERT_EQ(expected.size(), 73u);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 73), expected);
}

TEST_F(MissionGameTest, TheRecordIsValidForTenMinutesOnly) {
  s->Run([] {
    MissionReconnectRecord record = {}, out;
    record.build = BuildGetNumber();
    record.mapId = 12;
    // Ten minutes is the oldest age still accepted; the case table below shows eleven being
    // refused.
    record.minutes = TimeGetMinutes() - 10;
    // The spare byte lets the decode be called with a length of 74 without passing the end of the
    // array.
    uint8_t bytes[MISSION_RECONNECT_BYTES + 1] = {};
    MissionReconnectEncode(record, bytes);
    EXPECT_TRUE(MissionReconnectDecode(bytes, 73, &out));
    EXPECT_EQ(out.mapId, 12u);
    EXPECT_FALSE(MissionReconnectDecode(bytes, 72, &out));
    EXPECT_FALSE(MissionReconnectDecode(bytes, 74, &out));
    EXPECT_EQ(out.mapId, 0u);  // an invalid record reads as zeros
    struct Case {
      const char* what;
      void (*change)(MissionReconnectRecord&);
    };
    // Each case changes one field of a valid record and encodes it again. The checksum is
    // therefore correct, and the refusal has to come from the check of that field.
    const Case cases[] = {
        {"11 minutes", [](MissionReconnectRecord& r) { r.minutes = TimeGetMinutes() - 11; }},
        {"future", [](MissionReconnectRecord& r) { r.minutes = TimeGetMinutes() + 1; }},
        {"build", [](MissionReconnectRecord& r) { r.build = BuildGetNumber() + 1; }},
        {"map id", [](MissionReconnectRecord& r) { r.mapId = 877; }},
    };
    for (const Case& c : cases) {
      MissionReconnectRecord changed = record;
      c.change(changed);
      MissionReconnectEncode(changed, bytes);
      EXPECT_FALSE(MissionReconnectDecode(bytes, 73, &out)) << c.what;
    }
    MissionReconnectEncode(record, bytes);
    for (unsigned n = 0; n < 73; ++n) {
      // One bit is flipped in each byte in turn, the checksum's own bytes included, and the second
      // XOR restores it. A CRC detects every single-bit error, so no position may pass.
      bytes[n] ^= 0x10;
      EXPECT_FALSE(MissionReconnectDecode(bytes, 73, &out)) << n;
      bytes[n] ^= 0x10;
    }
  });
}

TEST_F(MissionGameTest, TheRefreshRewritesTheRecordAndPvpModeDeletesIt) {
  StartConnection();
  // Starting a connection does not write the record by itself; it appears after message 0x18c.
  EXPECT_FALSE(HasRecord());
  s->Recv({0x18c});
  bool valid = false;
  MissionReconnectRecord first = ReadRecord(&valid);
  ASSERT_TRUE(valid);
  EXPECT_EQ(first.mapId, 9u);
  EXPECT_EQ(first.value, 55u);
  EXPECT_EQ(first.value1, 66u);
  EXPECT_EQ(first.guid[0], 0xA1);
  EXPECT_EQ(first.target[3], 0xf0);
  // With the first record deleted, finding one after the next minute proves that the refresh wrote
  // it anew.
  s->Run([] { MissionCliDeleteReconnectRecord(); });
  s->Advance(60000);
  MissionReconnectRecord second = ReadRecord(&valid);
  ASSERT_TRUE(valid);
  EXPECT_GE(second.minutes, first.minutes + 1);  // the clock also runs on its own
  EXPECT_LE(second.minutes, first.minutes + 2);
  s->Recv({0x187});  // PvP mode
  s->Advance(60000);
  EXPECT_FALSE(HasRecord());
  // The target starts non-zero and has starts true, so the checks below pass only if the calls
  // really change them.
  uint8_t target[24] = {1};
  bool has = true;
  s->Run([&] {
    MissionCliGetReconnectTarget(target);
    has = MissionCliHasReconnectRecord(MissionCliGetContext()->characterGuid);
  });
  EXPECT_EQ(target[0], 0);
  EXPECT_FALSE(has);
}

TEST_F(MissionGameTest, ARecordStartsTheConnectionItHolds) {
  StartConnection(14);
  s->Recv({0x18c});
  s->Post(30, ConnectResult(0));
  s->Post(31, Closed(7));  // lost while refreshing: the record stays
  EXPECT_TRUE(HasRecord());
  // Reading the notices also empties the list, so the later comparison sees only what the
  // reconnect raises.
  s->Notices();
  bool reconnected = false, has = false;
  s->Run([&] {
    const uint8_t guid[16] = {0xA1, 0xA2};
    has = MissionCliHasReconnectRecord(guid);
    reconnected = MissionCliReconnect();
  });
  EXPECT_TRUE(has);
  EXPECT_TRUE(reconnected);
  // Map 14 comes from the record, not from an argument. The last number is 0 here, while a
  // connection started by a posted result or a deferred connect shows 1.
  EXPECT_EQ(s->Notices(), (std::vector<std::string>{"0x1000010f 14 0 0"}));
  uint8_t target[24] = {};
  s->Run([&] { MissionCliGetConnectTarget(target); });
  EXPECT_EQ(std::vector<uint8_t>(target, target + 24), std::vector<uint8_t>(kTarget, kTarget + 24));
}

TEST_F(MissionGameTest, ResultRows) {
  struct Row {
    uint32_t kind, code;
    std::vector<std::string> notices;
    bool redirect;
  };
  // Code 20 redirects for request kind 2 but is reported as a failure for kind 1. Code 0 starts
  // the map connection and code 1 ends the request without a notice. A failure notice carries the
  // code, the target byte 5 and the last value 8.
  const Row rows[] = {
      {1, 0, {"0x1000010f 9 0 1"}, false},
      {2, 20, {}, true},
      {1, 20, {"0x10000110 20 5 8"}, false},
      {3, 5, {"0x10000110 5 5 8"}, false},
      {1, 1, {}, false},
      {2, 1, {}, false},
  };
  for (const Row& row : rows) {
    s->Run([&] {
      MissionCliContext* context = MissionCliGetContext();
      // The request is cleared for each row, so a redirect made by an earlier row cannot satisfy a
      // later one. Assigning the flags also drops the connecting flag that the first row leaves.
      context->lastRequest = {};
      context->lastRequest.kind = row.kind;
      context->stateFlags = MISSION_STATE_REQUEST;
    });
    Expect({ModCliPost(29, GameServerResult(row.code, 3, 9, 5, 8), {}, row.notices)});
    MissionConnectRequest last = {};
    uint32_t flags = Flags();
    s->Run([&] { last = MissionCliGetContext()->lastRequest; });
    if (row.redirect) {
      // The redirect replaces the last request with a new one of kind 3, so the request flag stays
      // set although the old request has ended.
      EXPECT_EQ(last.kind, 3u);
      EXPECT_EQ(last.gameType, 1u);
      EXPECT_EQ(last.mapId, 0u);
      EXPECT_EQ(last.territory, -3);
      EXPECT_EQ(last.districtNumber, 0u);
      EXPECT_EQ(last.language, -1);
      EXPECT_TRUE(flags & MISSION_STATE_REQUEST);
    } else {
      // Without a redirect the last request keeps its kind and the request flag is cleared, on
      // success as well as on failure.
      EXPECT_EQ(last.kind, row.kind) << row.kind << "/" << row.code;
      EXPECT_FALSE(flags & MISSION_STATE_REQUEST) << row.kind << "/" << row.code;
    }
    EXPECT_EQ(bool(flags & MISSION_STATE_CONNECTING), row.code == 0) << row.kind << "/" << row.code;
  }
}

TEST_F(MissionGameTest, ShortPostsAndUnknownMapsChangeNothing) {
  s->Run([] { MissionCliGetContext()->stateFlags = MISSION_STATE_REQUEST; });
  s->Logs();
  // The first three payloads are too short; the last of them has 3 bytes where Closed builds 4.
  // The fourth has its full size but names map 877, one past the last valid id.
  Expect({
      ModCliPost(29, std::vector<uint8_t>(83, 0)),
      ModCliPost(30, std::vector<uint8_t>(47, 0)),
      ModCliPost(31, std::vector<uint8_t>(3, 0)),
      ModCliPost(29, GameServerResult(0, 3, 877, 5, 8)),
  });
  EXPECT_EQ(Flags(), uint32_t(MISSION_STATE_REQUEST));
  // Only the bad map id is logged, as 0x1d, which is 29. The short posts are dropped without a
  // line.
  EXPECT_EQ(s->Logs(), (std::vector<std::string>{"MissionCli: message 0x1d ignored (map id)"}));
}

TEST_F(MissionGameTest, AConnectionCompletesOnceAndDefersTheNextMap) {
  StartConnection();
  Expect({
      ModCliPost(30, ConnectResult(0, 4), {}, {"0x10000110 0 4 0"}),
  });
  // The log was last cleared in SetUp, so equality also shows that completing a connection runs no
  // module reset.
  EXPECT_EQ(s_calls, (std::vector<std::string>{"account connect", "guild connect"}));
  uint32_t flags = Flags();
  EXPECT_TRUE(flags & MISSION_STATE_CONNECTED);
  EXPECT_FALSE(flags & MISSION_STATE_CONNECTING);
  s->Run([] { EXPECT_TRUE(MissionCliIsConnected()); });
  // A second completion while connected is logged, not asserted.
  s->Logs();
  s->Post(30, ConnectResult(0));
  EXPECT_EQ(s->Logs(), (std::vector<std::string>{
                           "MissionCli: map connection completed while already connected"}));
  // A connect to another map during a connection waits for its end.
  s->Run([] { MissionCliGetContext()->stateFlags = 0; });
  StartConnection(20);
  s->Notices();
  // The second connect raises no notice while map 20 is still connecting; it only sets the
  // deferred flag.
  StartConnection(21);
  EXPECT_TRUE(s->Notices().empty());
  EXPECT_TRUE(Flags() & MISSION_STATE_DEFERRED);
  // Result 3 ends the connection to map 20. Its failure notice comes first, then the deferred
  // connection to map 21 starts within the same step.
  Expect({ModCliPost(30, ConnectResult(3), {}, {"0x10000110 3 0 0", "0x1000010f 21 0 1"})});
  flags = Flags();
  EXPECT_FALSE(flags & MISSION_STATE_DEFERRED);
  EXPECT_FALSE(flags & MISSION_STATE_CONNECTED);  // the deferred one started first
  EXPECT_TRUE(flags & MISSION_STATE_CONNECTING);
}

TEST_F(MissionGameTest, ALostConnectionResetsTheModulesInOrder) {
  StartConnection();
  s->Recv({0x18c});
  s->Post(30, ConnectResult(0));
  // Deleting the record here makes its presence after the loss proof that the loss itself wrote
  // it.
  s->Run([] { MissionCliDeleteReconnectRecord(); });
  s_calls.clear();
  Expect({ModCliPost(31, Closed(7), {}, {"0x1000010e 7"})});
  EXPECT_EQ(s_calls, kResetOrder);
  EXPECT_TRUE(HasRecord());  // written once more
  s->Run([] {
    EXPECT_FALSE(MissionCliIsConnected());
    // 877 is the map id reported when there is no map.
    EXPECT_EQ(MissionCliGetMapId(), 877u);
  });
  // Again, ending with 5: the record goes.
  StartConnection();
  s->Post(30, ConnectResult(0));
  s_calls.clear();
  Expect({ModCliPost(31, Closed(5), {}, {"0x1000010e 5"})});
  EXPECT_EQ(s_calls, kResetOrder);
  EXPECT_FALSE(HasRecord());
  // Not connected: no reset.
  s_calls.clear();
  // The connection has already ended, so a second close must leave the modules alone.
  s->Post(31, Closed(5));
  EXPECT_TRUE(s_calls.empty());
}

TEST(MissionReady, LanguagesTheServerIsToldOf) {
  struct Row {
    uint32_t language, audio, outLanguage, outAudio;
  };
  // The two limits differ: 7 is replaced by 0 as a text language but kept as an audio language,
  // while audio 6 becomes 0. Values above the known ones, such as 11 and 12, also become 0.
  const Row rows[] = {{7, 7, 0, 7}, {3, 6, 3, 0}, {11, 12, 0, 0}, {10, 5, 10, 5}, {0, 0, 0, 0}};
  for (const Row& row : rows) {
    // 99 is not an expected result, so an output left unwritten would show.
    uint32_t language = 99, audio = 99;
    MissionCliReadyLanguages(row.language, row.audio, &language, &audio);
    EXPECT_EQ(language, row.outLanguage) << row.language;
    EXPECT_EQ(audio, row.outAudio) << row.audio;
  }
}

TEST_F(MissionGameTest, TheReadyCheckNeedsTheConnectionAndTheDescription) {
  StartConnection();
  Expect({
      ModCliRecv({0x197, 4, 9, 0, 1, 2, 0}),
      ModCliPost(30, ConnectResult(0), {"0x8f 0 0"}, {"0x10000110 0 0 0"}),
  });
  // Assigning only the connected flag drops the description. Message 0x187 is then answered with
  // 0x87 alone, without the 0x8f that the complete state produced above.
  s->Run([] { MissionCliGetContext()->stateFlags = MISSION_STATE_CONNECTED; });
  Expect({ModCliRecv({0x187}, {"0x87"}, {})});
}

TEST_F(MissionGameTest, MapLoads) {
  const uint32_t file = 0x4321;
  s->Run([&] {
    wchar path[FILE_ID_MAX_PATH];
    // Each stream of the file id has its own path, so three separate files are written and their
    // survival can be checked one by one.
    for (uint8_t stream : {0, 1, 2}) {
      FileIdToStreamPath(file, stream, path);
      unsigned error = 0;
      HFile f = FileOpen(path, FILE_OPEN_WRITE, &error);
      ASSERT_NE(f, nullptr);
      FileWrite(f, "map", 3);
      HandleClose(f);
    }
    const uint8_t block[16] = {9, 8, 7, 6};
    GcApiSetAccountBlock(block);
  });
  // Nobody answers the load notice here, so 0x8a is sent. The angle byte 255 arrives as 6.28319, a
  // full turn, so the byte is scaled by 255 and not by 256.
  Expect({ModCliRecv({0x193, file, 0, 0, 0, 255, 1, P(kTime)}, {"0x8a"},
                     {"0x10000096 877 2 0 0 6.28319 1"})});
  s->Run([&] {
    // Stream 0 is still in the archive after the load, while streams 1 and 2 are gone.
    EXPECT_TRUE(FileArchiveHasFile(nullptr, file, 0));
    EXPECT_FALSE(FileArchiveHasFile(nullptr, file, 1));
    EXPECT_FALSE(FileArchiveHasFile(nullptr, file, 2));
  });
  // A window that loads the map answers through the record's result word.
  s->Listen(MISSION_NOTICE_MAP_LOAD, [](const void* p) {
    *static_cast<const MissionNoticeMapLoad*>(p)->result = 1;
    return std::string("answered");
  });
  // An answered load sends 0x8e with the account block as little-endian words. The bytes 9, 8, 7,
  // 6 make 0x06070809, which is 101124105.
  Expect({ModCliRecv({0x193, file, 0, 0, 0, 0, 0, P(kTime)}, {"0x8e 101124105 0 0 0"},
                     {"0x10000096 answered"})});
  // The map message of 0x1a2 loads with the flag false: nothing is sent.
  Expect({ModCliRecv({0x1a2, 4, 7, 1, 2, 3, 0, file, 0, 0, 0, 0, 0, P(u"Nia"), P(kTime)}, {},
                     {"0x10000096 answered"})});
  // The name and map 7 from the message are stored, but the described flag is not set by it.
  s->Run([] {
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Nia");
    EXPECT_EQ(MissionCliGetMapId(), 7u);
    EXPECT_FALSE(MissionCliGetContext()->stateFlags & MISSION_STATE_DESCRIBED);
  });
}

TEST_F(MissionGameTest, ErrorRedirects) {
  // The first map whose type has a game type is redirected (every map of the
  // table has one).
  uint32_t withType = 877;
  s->Run([&] {
    // 877 serves both as the end of the table and as "not found yet", so the loop stops at the
    // first match.
    for (uint32_t map = 0; map < 877 && withType == 877; ++map) {
      uint32_t type = MissionCliMapWord(map, 3);
      // A game type of 17 or more means the map type has none.
      if (MissionCliGetGameType(MissionCliMapTypeFlag(type), type) < 17) withType = map;
    }
  });
  ASSERT_LT(withType, 877u);
  s->Recv({0x18f, withType});
  MissionConnectRequest last = {};
  s->Run([&] { last = MissionCliGetContext()->lastRequest; });
  EXPECT_EQ(last.kind, 3u);
  // This redirect keeps the map id, unlike the one in ResultRows, which asks for map 0.
  EXPECT_EQ(last.mapId, withType);
  EXPECT_EQ(last.territory, -3);
  EXPECT_EQ(last.language, -1);
  // A map type without a game type is logged and redirects nowhere (a
  // redirect would fail its game-type assertion).
  s->Run([] { MissionCliGetContext()->lastRequest = {}; });
  s->Logs();
  s->Run([] {
    // Type 17 has no game type, so this call may only log. The last request checked below must
    // come from the second call, with map 13.
    MissionCliRedirectMapType(12, 17);
    MissionCliRedirectMapType(13, 14);  // flag true: game type 1
  });
  s->Run([&] { last = MissionCliGetContext()->lastRequest; });
  EXPECT_EQ(last.kind, 3u);
  EXPECT_EQ(last.mapId, 13u);
  EXPECT_EQ(last.gameType, 1u);
  EXPECT_EQ(s->Logs(), (std::vector<std::string>{"OnErrorRedirect: ms12 mp0"}));
  s->Recv({0x18f, 900});
  EXPECT_EQ(s->Logs(), (std::vector<std::string>{"MissionCli: message 0x18f ignored (map id)"}));
}

TEST_F(MissionGameTest, CancelConnectCancelsTheMapServerRequestOnce) {
  // With the counter at 5000 the next request gets id 5001, which lets the test look it up.
  s->Run([] { GcApiSetTransIdCounter(5000); });
  StartConnection();
  GcTransaction* first = nullptr;
  s->Run([&] {
    first = GcApiFindRequest(5001);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_kind & 0xFFFF, 16u);
    MissionCliCancelConnect();
    EXPECT_EQ(first->m_error, GC_RESULT_CANCELLED);
    // Clearing the error shows that the second cancel does nothing: had it acted, the cancelled
    // result would be back.
    first->m_error = 0;
    MissionCliCancelConnect();
    EXPECT_EQ(first->m_error, 0u);
    EXPECT_TRUE(MissionCliGetContext()->stateFlags & MISSION_STATE_CANCEL_16);
  });
  // The connection's result clears the cancel flag, so the flag does not carry over to the next
  // connection.
  s->Post(30, ConnectResult(5));
  s->Run([] { EXPECT_FALSE(MissionCliGetContext()->stateFlags & MISSION_STATE_CANCEL_16); });
}

// The connection API starts once per process here (its shutdown drops channel
// 0's rows): the test runs in a child process.
TEST(TestHelper, DISABLED_ConnectReachesTheAuthenticationServer) {
  FakeAuthUseTestKeys();
  GcAuthCmdResetForTest();
  UseLookupProbe();
  FakeAuthServer server;
  ModCliSession s("modcli_connect", false);
  ASSERT_TRUE(ModCliConnectAuth(s, server));
  int32_t territory = 0;
  s.Run([&] {
    // The territory is read before connecting, because the request the server receives must carry
    // the same value.
    territory = GcApiGetTerritory();
    MissionCliConnect(true);
    EXPECT_TRUE(MissionCliIsConnecting());
  });
  FakeMsg msg;
  ASSERT_TRUE(server.WaitFor(41, 1, &msg));
  EXPECT_EQ(msg.U32(8), 11u);   // game type
  EXPECT_EQ(msg.U32(12), 0u);   // map
  EXPECT_EQ(int32_t(msg.U32(20)), territory);
  RestoreLookup();
}

TEST(MissionConnect, ConnectReachesTheAuthenticationServer) {
  // The DISABLED_ prefix keeps the helper out of ordinary runs, so it executes only in this child
  // process. An exit code of 0 means it passed.
  EXPECT_EQ(ModCliRunHelper("modcli_test",
                            "TestHelper.DISABLED_ConnectReachesTheAuthenticationServer"),
            0);
}
