// The cinematic client: scripts from bytes of a small writer, and the client's
// messages as scripted sessions, with the map, agent view, sound, screen
// effect and download calls recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include "base/rtl/handle.h"
#include "krz/cinematic/cicommand.h"
#include "krz/cinematic/cinematiccli.h"
#include "krz/cinematic/cli/ciclicalls.h"
#include "krz/cinematic/cli/ciclifake.h"
#include "krz/cinematic/cli/ciclipriv.h"
#include "krz/cinematic/cli/cicliscript.h"
#include "testing/modcli/modclitest.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// A reference to the one recorder that the fake calls write to. SetUp resets it by assignment, so
// the reference stays valid from test to test.
CinematicFake& g = CinematicFakeState();

std::string Num(double v) {
  char text[32];
  snprintf(text, sizeof(text), "%g", v);
  return text;
}

// Taking the calls also empties the record. A bare Calls() in a test therefore drops what the
// setup caused, and the next one returns only what came later.
std::vector<std::string> Calls() { return CinematicFakeTakeCalls(); }
// Compares whole lines, so the numbers must be spelled exactly as the recorder prints them, such
// as 0.5 or 1.
bool Has(const std::vector<std::string>& calls, const std::string& line) {
  return std::find(calls.begin(), calls.end(), line) != calls.end();
}
// Only the lines that begin with prefix.
std::vector<std::string> Only(const std::vector<std::string>& calls, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : calls)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// ---------------------------------------------------------------- the script writer

struct Writer {
  // The flag byte goes first and rules every statement after it, so it is fixed when the writer is
  // made.
  explicit Writer(bool sequenced) : seq(sequenced) { bytes.push_back(sequenced ? 1 : 0); }
  // A statement's head: id, (sequence), track, time in ms.
  Writer& S(uint8_t id, uint8_t track, uint32_t ms, uint8_t sequence = 0) {
    // In an unsequenced script the sequence argument is dropped without a word, which lets one
    // test body write both forms.
    bytes.push_back(id);
    if (seq) bytes.push_back(sequence);
    bytes.push_back(track);
    return U32(ms);
  }
  // Keeps only the low byte. The wider writers build on this and so come out little-endian:
  // U16(300) writes 0x2C 0x01, and a negative number passed as uint16_t(-90) writes 0xA6 0xFF.
  Writer& U8(uint32_t v) {
    bytes.push_back(uint8_t(v));
    return *this;
  }
  Writer& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  Writer& U32(uint32_t v) { return U16(v).U16(v >> 16); }
  // Passing false for terminated leaves out the zero unit, for scripts that break off inside a
  // string.
  Writer& Str(const char16_t* text, bool terminated = true) {
    for (; *text; ++text) U16(*text);
    return terminated ? U16(0) : *this;
  }
  bool seq;
  std::vector<uint8_t> bytes;
};

class CinematicTest : public testing::Test {
 protected:
  // The fake calls replace the real ones before any message is sent, so no test reaches the real
  // map, sound or agent view. The game camera listener also fills in the record it is given,
  // because the client asks for the camera while it starts a cinematic.
  void SetUp() override {
    g = CinematicFake();
    s = std::make_unique<ModCliSession>();
    CinematicCliSetCallsForTest(CinematicFakeCalls());
    s->Listen(CINEMATIC_NOTICE_GAME_CAMERA, [](const void* param) {
      CinematicFakeAnswerCamera(param);
      return std::string();
    });
    // These codes carry a plain number or nothing. Without a formatter their lines show the
    // parameter as a number, as in "0x10000075 1".
    for (uint32_t code : {CINEMATIC_NOTICE_STARTED, CINEMATIC_NOTICE_ENDED,
                          CINEMATIC_NOTICE_NO_SKIP})
      s->Listen(code);
    s->Listen(CINEMATIC_NOTICE_SKIP_COUNT,
              [](const void* p) { return ModCliWords(p, 2); });
    s->Listen(CINEMATIC_NOTICE_LETTERBOX, [](const void* p) {
      return Num(static_cast<const CinematicNoticeSeconds*>(p)->seconds);
    });
    s->Listen(CINEMATIC_NOTICE_TEXT, [](const void* p) {
      const auto* n = static_cast<const CinematicNoticeText*>(p);
      return ModCliAscii(n->text) + " " + std::to_string(n->ms);
    });
  }
  // The order matters: ending a cinematic that still runs makes calls, so the reset comes while
  // the fake is installed, and the session goes last because the reset runs on its thread.
  void TearDown() override {
    s->Run([] { CinematicCliReset(); });
    CinematicCliSetCallsForTest(nullptr);
    s.reset();
  }
  // Each fault becomes a failure of its own that does not stop the test, so one run shows all the
  // steps that went wrong.
  void Expect(const std::vector<ModCliStep>& steps) {
    for (const std::string& fault : s->RunTable(steps)) ADD_FAILURE() << fault;
  }
  std::vector<std::string> NoticesWithout(uint32_t code) {
    std::vector<std::string> lines, out = s->Notices();
    char prefix[16];
    snprintf(prefix, sizeof(prefix), "0x%x", code);
    for (const std::string& line : out)
      if (line.rfind(prefix, 0) != 0) lines.push_back(line);
    return lines;
  }
  // A script object of the bytes, on the session's thread.
  void WithScript(const std::vector<uint8_t>& bytes, const std::function<void(CineScript&)>& fn) {
    // The script lives only inside this call and is destroyed before Run returns. Calls() taken
    // after WithScript therefore includes what the destructor did; to leave out the earlier calls,
    // empty the record at the end of fn.
    s->Run([&] {
      CineScript script(bytes.data(), unsigned(bytes.size()));
      fn(script);
    });
  }
  std::unique_ptr<ModCliSession> s;
};

// Messages carry pointers as plain words. The bytes behind them must outlive the Recv call, so the
// tests keep them in local variables.
uintptr_t P(const void* data) { return reinterpret_cast<uintptr_t>(data); }

}  // namespace

// ---------------------------------------------------------------- decoding

TEST(CinematicStatements, FortyNineOfNinetyFiveIdsAreDefined) {
  // Runs past the table's end on purpose, so that ids of 95 and more are shown to give null and
  // not to read beyond the array.
  unsigned defined = 0;
  for (unsigned id = 0; id < 200; ++id) defined += CineGetStatement(id) != nullptr;
  EXPECT_EQ(defined, 49u);
  EXPECT_EQ(CineGetStatement(95), nullptr);
}

TEST(CinematicStatements, DegreesWrapIntoPlusMinusPi) {
  EXPECT_FLOAT_EQ(CineDegreesToRadians(-90), -kPi / 2);
  EXPECT_FLOAT_EQ(CineDegreesToRadians(30), kPi / 6);
  EXPECT_NEAR(CineDegreesToRadians(270), -kPi / 2, 1e-6);
  EXPECT_NEAR(CineDegreesToRadians(-450), -kPi / 2, 1e-6);
}

TEST_F(CinematicTest, StatementTenReadsEightOrNineBytes) {
  for (bool sequenced : {false, true}) {
    Writer w(sequenced);
    w.S(10, 0, 5, 3).U16(1500).S(10, 0, 6, 3).U16(2500);
    // The flag byte and two statements: 17 bytes without the sequence, 19 with it. The second
    // event below proves that the first one consumed exactly its own bytes.
    EXPECT_EQ(w.bytes.size(), 1u + 2 * (sequenced ? 9 : 8));
    WithScript(w.bytes, [&](CineScript& script) {
      ASSERT_EQ(script.Events().size(), 2u);
      EXPECT_EQ(script.Events()[1].a, 2500u);
      EXPECT_FLOAT_EQ(script.Events()[1].time, 0.006f);
      EXPECT_EQ(script.Events()[1].sequence, sequenced ? 3u : 0u);
    });
  }
}

// The event keeps converted angles as float bits in its integer fields, hence the bit_cast. A and
// D have no conversion and compare as integers.
TEST_F(CinematicTest, AngleStatementTakesDegreesAsRadians) {
  Writer w(false);
  w.S(23, 1, 0).U16(300).U16(uint16_t(-90)).U8(30).U8(1);
  WithScript(w.bytes, [](CineScript& script) {
    ASSERT_EQ(script.Events().size(), 1u);
    const CineEvent& e = script.Events()[0];
    EXPECT_EQ(e.a, 300u);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(e.b), -kPi / 2);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(e.c), kPi / 6);
    EXPECT_EQ(e.d, 1u);
  });
}

// Each case begins with one good statement 10, the single event that must survive, and then breaks
// in its own way.
TEST_F(CinematicTest, BrokenStatementsEndDecodingKeepingWhatCameBefore) {
  struct Case {
    const char* what;
    Writer w;
  } cases[] = {
      {"undefined id", [] {
         // Id 2 has no definition, so its length is unknown and the decoder can't step over it.
         // The good statement written after it must not be decoded.
         Writer w(false);
         w.S(10, 0, 0).U16(1).U8(2).U8(0).U32(0);
         w.S(10, 0, 0).U16(1);
         return w;
       }()},
      {"id 95 and up", [] {
         Writer w(false);
         w.S(10, 0, 0).U16(1).U8(200);
         return w;
       }()},
      {"string without a terminator", [] {
         Writer w(false);
         w.S(10, 0, 0).U16(1).S(34, 0, 0).Str(u"abc", false);
         return w;
       }()},
      {"field past the end", [] {
         // Statement 10 needs two bytes for A and finds one; the half-read statement must not
         // leave an event behind.
         Writer w(false);
         w.S(10, 0, 0).U16(1).S(10, 0, 0).U8(1);
         return w;
       }()},
  };
  for (const Case& c : cases) {
    s->Logs();
    WithScript(c.w.bytes, [&](CineScript& script) { EXPECT_EQ(script.Events().size(), 1u) << c.what; });
    std::vector<std::string> logs = s->Logs();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "Invalid cinematic script received"), 1)
        << c.what;
  }
}

// Token 1 takes its height from the fake terrain, 7; token 2 lies outside and gets 0; token 3
// brings its own z. The terrain must thus be asked exactly once, for token 1.
TEST_F(CinematicTest, PositionTokensTakeTheTerrainOnlyInsideTheMap) {
  g.map = true;
  Writer w(false);
  w.U8(9).U8(1).U32(50).U32(uint32_t(-100));   // on the edge: the terrain
  w.U8(9).U8(2).U32(150).U32(0);              // outside: z = 0
  w.U8(8).U8(3).U32(1).U32(2).U32(uint32_t(-3));
  s->Logs();
  WithScript(w.bytes, [](CineScript& script) {
    float p[3];
    ASSERT_TRUE(script.PositionToken(1, p));
    EXPECT_EQ(p[2], 7.0f);
    ASSERT_TRUE(script.PositionToken(2, p));
    EXPECT_EQ(p[2], 0.0f);
    ASSERT_TRUE(script.PositionToken(3, p));
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[2], -3.0f);
  });
  EXPECT_EQ(Only(Calls(), "MapGetTerrainAltitude"),
            std::vector<std::string>{"MapGetTerrainAltitude 50 -100"});
  EXPECT_EQ(s->Logs().size(), 1u);
}

// ---------------------------------------------------------------- keys and camera

TEST_F(CinematicTest, YawTurnsTheShorterWayRound) {
  // From 170 to -170 degrees the short way is 20 degrees through 180. Halfway the yaw is 180,
  // where plain averaging would give 0, and at three quarters it is 170 + 15 = 185, so the yaw in
  // between may exceed pi.
  Writer w(false);
  w.S(23, 1, 0).U16(100).U16(170).U8(0).U8(0);
  w.S(23, 1, 1000).U16(100).U16(uint16_t(-170)).U8(0).U8(1);
  WithScript(w.bytes, [](CineScript& script) {
    script.Begin();
    script.PlayTrack(1);
    script.Advance(0.0f);
    EXPECT_NEAR(script.Angle().yaw, 170 * kPi / 180, 1e-4);
    script.Advance(0.5f);
    EXPECT_NEAR(std::fabs(script.Angle().yaw), kPi, 1e-4);  // 180 degrees, not 0
    script.Advance(0.25f);
    EXPECT_NEAR(script.Angle().yaw, 185 * kPi / 180, 1e-4);
  });
}

// Bind ties the script's character 1 to agent 7, and statement 33 makes the look-at follow that
// character. The expected z is 3 - 30 because smaller z is higher up.
TEST_F(CinematicTest, AFollowingLookAtTracksItsCharacter) {
  g.valid = {7};
  g.pos[7] = {1, 2, 3};
  g.height = 40;
  Writer w(false);
  w.S(33, 1, 0).U8(1);
  w.S(30, 1, 1000).U8(9).U8(1);  // a later key that would interpolate
  w.U8(8).U8(9).U32(100).U32(100).U32(100);
  WithScript(w.bytes, [](CineScript& script) {
    script.Bind(1, 7, u"Mhenlo");
    script.Begin();
    script.PlayTrack(1);
    script.Advance(0.1f);
    EXPECT_EQ(script.LookAt()[0], 1.0f);
    EXPECT_EQ(script.LookAt()[2], 3.0f - 30.0f);
    // The agent moves between two updates and the look-at must jump to the new place, not drift
    // towards the key at 100, 100, 100.
    g.pos[7] = {5, 6, 7};
    script.Advance(0.4f);
    EXPECT_EQ(script.LookAt()[0], 5.0f);
    EXPECT_EQ(script.LookAt()[1], 6.0f);
  });
}

// Distance 10, yaw 90 and pitch 30 around the origin put the camera at y = 10 cos 30 = 8.66 and z
// = -10 sin 30 = -5. Fields of view of 30 and 100 degrees are taken and 29 falls back to the
// default. 136 does not fit a signed byte, is read as -120 and falls back too.
TEST_F(CinematicTest, TheCameraStandsAtItsAngleAroundTheLookAt) {
  struct Case {
    int fovDegrees;
    float fov;
  } cases[] = {{29, CINE_DEFAULT_FOV}, {30, 30 * kPi / 180}, {100, 100 * kPi / 180},
               {136, CINE_DEFAULT_FOV}};
  for (const Case& c : cases) {
    Writer w(false);
    w.S(23, 1, 0).U16(10).U16(90).U8(30).U8(0);
    w.S(25, 1, 0).U8(uint8_t(c.fovDegrees)).U8(0);
    w.S(28, 1, 0);
    WithScript(w.bytes, [&](CineScript& script) {
      script.Begin();
      script.PlayTrack(1);
      script.Advance(0.0f);
      float position[3], lookAt[3], fov = 0;
      ASSERT_TRUE(script.GetCamera(position, lookAt, &fov));
      EXPECT_NEAR(position[0], 0.0f, 1e-4);
      EXPECT_NEAR(position[1], 10 * std::cos(kPi / 6), 1e-4);
      EXPECT_NEAR(position[2], -5.0f, 1e-4);
      EXPECT_NEAR(fov, c.fov, 1e-5) << c.fovDegrees;
    });
  }
}

// Turns the camera's place relative to its look-at point into distance, yaw and pitch. Straight
// above, the yaw has no direction of its own and is expected as 0; without an answer the distance
// is 1 and both angles are 0.
TEST_F(CinematicTest, TheGameCameraGivesTheStartAngle) {
  struct Case {
    const char* what;
    bool answered;
    float camera[3];
    CineAngle angle;
  } cases[] = {
      {"behind", true, {10, 0, 0}, {10, 0, 0, 0}},
      {"above", true, {0, 0, -5}, {5, 0, kPi / 2, 0}},
      {"no answer", false, {}, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    g.gameCamera = c.answered;
    std::copy_n(c.camera, 3, g.camera);
    s->Run([&] {
      CineAngle angle;
      float lookAt[3];
      CinematicCliGetGameCamera(&angle, lookAt);
      EXPECT_NEAR(angle.distance, c.angle.distance, 1e-5) << c.what;
      EXPECT_NEAR(angle.yaw, c.angle.yaw, 1e-5) << c.what;
      EXPECT_NEAR(angle.pitch, c.angle.pitch, 1e-5) << c.what;
    });
  }
}

// ---------------------------------------------------------------- commands

TEST_F(CinematicTest, ARepeatRunsItsSequenceAgain) {
  // Sequence 5 runs once and is repeated 3 times, which makes 4 letterbox notices of 1 second
  // (1000 ms). Sequence 6 shares the track but not the repeat, so its 2 second notice comes once.
  Writer w(true);
  w.S(10, 1, 0, 5).U16(1000);
  w.S(90, 1, 100, 5).U8(3);
  w.S(10, 1, 0, 6).U16(2000);  // another sequence: once
  s->Notices();
  WithScript(w.bytes, [](CineScript& script) {
    script.Begin();
    script.PlayTrack(1);
    // The limit of 20 steps keeps a repeat that never finishes from hanging the test.
    for (int n = 0; n < 20 && script.CommandsPending(); ++n) script.Advance(0.1f);
    EXPECT_FALSE(script.CommandsPending());
  });
  std::vector<std::string> letterbox = Only(s->Notices(), "0x1000007b");
  EXPECT_EQ(std::count(letterbox.begin(), letterbox.end(), "0x1000007b 1"), 4);
  EXPECT_EQ(std::count(letterbox.begin(), letterbox.end(), "0x1000007b 2"), 1);
}

// Both repeats stand at time 0 of sequence 5, so replaying the sequence for one runs into the
// other within the same Advance. The cap has to end this in a single update, with one log line and
// no commands left pending.
TEST_F(CinematicTest, TwoRepeatsInOneSequenceStopAtTheCap) {
  Writer w(true);
  w.S(90, 1, 0, 5).U8(255);
  w.S(90, 1, 0, 5).U8(255);
  s->Logs();
  WithScript(w.bytes, [](CineScript& script) {
    script.Begin();
    script.PlayTrack(1);
    script.Advance(1.0f);
    EXPECT_FALSE(script.CommandsPending());
  });
  std::vector<std::string> logs = s->Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("repeats past 65536"), std::string::npos);
}

// Percentages become fractions, and what happens past 100 depends on the statement: 150, 101, 250
// and 120 are cut to 1 in statements 83, 86, 37 and 57, 84 passes 200 on as 2, and 13 skips its
// command altogether at volume 101.
TEST_F(CinematicTest, CommandsReachTheirReceiversWithinRange) {
  g.map = true;
  g.valid = {7};
  Writer w(false);
  w.S(83, 1, 0).U8(150);
  w.S(84, 1, 0).U8(50).U8(200);
  w.S(86, 1, 0).U8(101).U8(20).U8(3);
  w.S(37, 1, 0).U32(1).U8(250).U16(300);
  w.S(37, 1, 0).U32(2).U8(50).U16(300);  // unbound: nothing
  w.S(13, 1, 0).U8(4).U8(50).U16(100);   // category 4: skipped
  w.S(13, 1, 0).U8(2).U8(101).U16(100);  // volume 101: skipped
  w.S(13, 1, 0).U8(2).U8(50).U16(100);
  w.S(89, 1, 0).U8(1);
  w.S(20, 1, 0).U16(3).U16(4).U16(1500);
  w.S(52, 1, 0).U32(1).U32(77).U32(0);
  w.S(57, 1, 0).U32(1).U32(5).U8(120);
  w.S(19, 1, 0).U32(1).U32(0x1234).U8(50);
  WithScript(w.bytes, [](CineScript& script) {
    script.Bind(1, 7, u"Mhenlo");
    script.Begin();
    // Drops the calls that Bind and Begin made, so the checks below see only the commands and the
    // script's end.
    Calls();
    script.PlayTrack(1);
    script.Advance(0.0f);
  });
  std::vector<std::string> calls = Calls();
  for (const char* line :
       {"PostProcSetStrength 1", "PostProcSetZoomBlend 0.5 2",
        "PostProcSetColorFilter 1 0x23288cff 0.2", "AvSetAgentAlpha 7 1 300", "SndFadeType 3 0.5 100",
        "MapEnableTerrainUpdates 0", "MapEnvFade 3 4 1.5", "AvCharAnimate 7 77 0 0",
        "AvModelSetSequenceParam 7 5 1", "SndPlay3d 0x12004 0 0 0", "SndSetSoundVolume 0.5",
        "AvCharAttachSound 7"})
    EXPECT_TRUE(Has(calls, line)) << line;
  EXPECT_EQ(Only(calls, "AvSetAgentAlpha 7 1 300").size(), 1u);
  EXPECT_EQ(Only(calls, "SndFadeType 3").size(), 1u + 1u);  // the script's own and destroy's
}

// The whole list is compared, so the order counts as well: the character's sounds are detached
// before the sounds are stopped and closed, and the five sound types return to full volume last,
// over 250 ms.
TEST_F(CinematicTest, DestroyGivesTheSoundsAndCharactersBack) {
  g.valid = {7};
  Writer w(false);
  w.S(14, 1, 0).U32(0x1234).U8(100);
  w.S(19, 1, 0).U32(1).U32(0x1235).U8(100);
  WithScript(w.bytes, [](CineScript& script) {
    script.Bind(1, 7, u"Mhenlo");
    script.Begin();
    script.PlayTrack(1);
    script.Advance(0.0f);
    Calls();
  });
  std::vector<std::string> calls = Calls();
  std::vector<std::string> expected = {
      "AvCharDetachSounds 7", "SndStop 500", "SndClose", "SndStop 500", "SndClose",
      "SndSetParam 0x302fd00d 0", "SndUnregisterFile 0x9f04894d", "AvSetAgentAlpha 7 1 0",
      "PostProcEffectsFadeOut 0"};
  for (unsigned type = 0; type < 5; ++type)
    expected.push_back("SndFadeType " + std::to_string(type) + " 1 250");
  EXPECT_EQ(calls, expected);
}

// ---------------------------------------------------------------- the client

namespace {

// A script of 2058 bytes: the sequenced flag byte and 187 statements 1.
std::vector<uint8_t> LongScript() {
  // Each statement takes 11 bytes (a 7-byte head and a U32), so 187 of them and the flag byte make
  // 2058.
  Writer w(true);
  for (int n = 0; n < 187; ++n) w.S(1, 1, uint32_t(n)).U32(uint32_t(n));
  return w.bytes;
}

}  // namespace

TEST_F(CinematicTest, ChunksBuildOneScriptThatWaitsForItsStart) {
  std::vector<uint8_t> bytes = LongScript();
  ASSERT_EQ(bytes.size(), 2058u);
  s->Recv({0x103, 1024, P(bytes.data())});
  s->Recv({0x103, 1024, P(bytes.data() + 1024)});
  // The chunk border at 2048 falls one byte into the last statement, so the script decodes fully
  // only if the chunks are joined first.
  s->Recv({0x103, 10, P(bytes.data() + 2048)});
  s->Run([] { EXPECT_FALSE(CinematicCliIsRunning()); });
  // An empty chunk marks the end of the script. Only now is it built, and it then waits without
  // playing.
  s->Recv({0x103, 0, P(bytes.data())});
  s->Run([] {
    ASSERT_TRUE(CinematicCliIsRunning());
    EXPECT_EQ(CinematicCliGetContext()->script->Events().size(), 187u);
    EXPECT_FALSE(CinematicCliGetContext()->script->Flags() & CINE_FLAG_PLAYING);
  });
  EXPECT_TRUE(s->Notices().empty());
  EXPECT_TRUE(Only(Calls(), "DownloadSuspend").empty());
  // The same skip count message is sent twice: before the start it gives no notice, after 0x102 it
  // does. The start asks for the game camera first and then announces itself with 1.
  Expect({ModCliRecv({0xfe, 2, 9}),
          ModCliRecv({0x102}, {}, {"0x1000006e", "0x10000075 1"}),
          ModCliRecv({0xfe, 2, 9}, {}, {"0x10000074 2 9"})});
  std::vector<std::string> calls = Calls();
  EXPECT_TRUE(Has(calls, "DownloadSuspend 1"));
  EXPECT_TRUE(Has(calls, "AvCinematicBegin"));
  EXPECT_FALSE(Has(calls, "MapCinematicBegin"));  // no map
}

// The buffer is filled to 100 bytes below its limit, so the first chunk overflows it. The second
// chunk must neither log again nor begin a fresh script, and the closing empty chunk must build
// nothing.
TEST_F(CinematicTest, AScriptPastOneMebibyteIsDropped) {
  std::vector<uint8_t> chunk(1024, 0);
  s->Logs();
  s->Run([] { CinematicCliGetContext()->buffer.resize(CINEMATIC_BUFFER_MAX - 100); });
  s->Recv({0x103, 1024, P(chunk.data())});
  s->Recv({0x103, 1024, P(chunk.data())});
  s->Recv({0x103, 0, P(chunk.data())});
  s->Run([] { EXPECT_FALSE(CinematicCliIsRunning()); });
  EXPECT_EQ(s->Logs().size(), 1u);
}

TEST_F(CinematicTest, ANewCinematicEndsTheRunningOne) {
  s->Recv({0x100, 0});
  s->Notices();
  s->Logs();
  // The old cinematic's end is announced before the new one asks for the camera and starts, so
  // listeners never see two at once. The argument 1 also brings the notice that disables skipping;
  // 0 does not.
  Expect({ModCliRecv({0x100, 1}, {}, {"0x10000079 0", "0x1000006e", "0x10000075 0", "0x1000007a 0"})});
  std::vector<std::string> logs = s->Logs();
  EXPECT_TRUE(Has(logs, "Cinematic already running (map #0)"));
}

// Without a cinematic the call returns 0 and no message goes out. While one runs, the step expects
// the request 0x61 to the server.
TEST_F(CinematicTest, SkipIsSentOnlyWhileACinematicRuns) {
  Expect({ModCliCall([] { EXPECT_EQ(CinematicCliSkip(), 0u); }),
          ModCliRecv({0x100, 0}, {}, {"0x1000006e", "0x10000075 0"}),
          ModCliCall([] { CinematicCliSkip(); }, {"0x61"})});
}

// None of the five messages may touch the map, sound or agent view when no script exists; four of
// them leave a log line.
TEST_F(CinematicTest, MessagesWithoutAScriptAreIgnored) {
  s->Logs();
  const char16_t name[] = u"Nia";
  Expect({ModCliRecv({0xff, 1}), ModCliRecv({0x101, 1, 7, P(name)}), ModCliRecv({0x102}),
          ModCliRecv({0x104}), ModCliRecv({0xfd})});
  EXPECT_EQ(s->Logs().size(), 4u);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(CinematicTest, EveryEndGivesTheCameraSoundMixAndDownloadsBack) {
  // The script turns effects down and has a command pending for 5 s.
  Writer w(false);
  w.S(13, 1, 0).U8(1).U8(20).U16(100);
  w.S(10, 1, 5000).U16(1);
  // Advances the client by one step and returns the flags. Bit 0x1 tells that the cinematic ended
  // with this update.
  auto update = [this](float seconds) {
    float position[3], lookAt[3], fov;
    uint32_t flags = 0;
    s->Run([&] { CinematicCliUpdate(seconds, position, lookAt, &fov, &flags); });
    return flags;
  };
  struct Case {
    const char* what;
    std::function<void()> end;
    bool notice;
    bool playingAfter = false;  // the new cinematic plays at once
  } cases[] = {
      {"asked to end", [&] {
         // Message 0x104 lets pending commands finish first. The setup and the next update add up
         // to 0.2 s, short of the command at 5 s; the step of 5.0 s passes it and ends the
         // cinematic.
         s->Recv({0x104});
         EXPECT_EQ(update(0.1f) & 1, 0u);  // the command is still pending
         EXPECT_EQ(update(5.0f) & 1, 1u);
       }, true},
      {"stopped", [&] {
         // Unlike 0x104, message 0xfd does not wait for the command at 5 s, so the very next
         // update reports the end.
         s->Recv({0xfd});
         EXPECT_EQ(update(0.1f) & 1, 1u);
       }, true},
      {"a new cinematic", [&] { s->Recv({0x100, 0}); }, true, true},
      {"a new script", [&] { s->Recv({0x103, 1, P(w.bytes.data())}); }, true},
      {"a lost connection", [&] { s->Run([] { CinematicCliReset(); }); }, false},
  };
  for (const Case& c : cases) {
    // Clears what the case before left behind, such as a playing cinematic or a script chunk still
    // in the buffer.
    s->Run([] { CinematicCliReset(); });
    s->Recv({0x103, w.bytes.size(), P(w.bytes.data())});
    s->Recv({0x103, 0, P(w.bytes.data())});
    s->Recv({0x102});
    // Starts track 1, and the update after it runs the command at time 0 that turns a sound type
    // down. Without both there would be no changed volume to give back.
    s->Recv({0xff, 1});
    update(0.1f);
    Calls();
    s->Notices();
    c.end();
    std::vector<std::string> calls = Calls();
    for (unsigned type = 0; type < 5; ++type)
      EXPECT_TRUE(Has(calls, "SndSetVolume " + std::to_string(type) + " " + Num(g.volumes[type])))
          << c.what;
    EXPECT_TRUE(Has(calls, "AvCinematicEnd")) << c.what;
    EXPECT_TRUE(Has(calls, "SndFadeType 1 1 250")) << c.what;
    EXPECT_TRUE(Has(calls, "DownloadSuspend 0")) << c.what;
    // Every way of ending restores the same things, but only the lost connection does so without
    // telling listeners.
    EXPECT_EQ(Has(s->Notices(), "0x10000079 0"), c.notice) << c.what;
    s->Run([&] {
      const CineScript* script = CinematicCliGetContext()->script;
      EXPECT_EQ(script && (script->Flags() & CINE_FLAG_PLAYING), c.playingAfter) << c.what;
    });
  }
}

TEST_F(CinematicTest, AResetWhilePlayingEndsWithoutTheNotice) {
  s->Recv({0x100, 0});
  s->Notices();
  Calls();
  s->Run([] { CinematicCliReset(); });
  EXPECT_TRUE(s->Notices().empty());
  std::vector<std::string> calls = Calls();
  EXPECT_TRUE(Has(calls, "AvCinematicEnd"));
  // Downloads resume as the very last step, after the camera and the sounds have been given back.
  EXPECT_EQ(calls.back(), "DownloadSuspend 0");
  s->Run([] { EXPECT_FALSE(CinematicCliIsRunning()); });
}
