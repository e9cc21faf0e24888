// The walking controls as scripted timelines of key, mouse, steer and tick
// events on the agent view fixture: a controlled player character at (1000,
// 1000) on flat ground, the game connection's written messages (59 direction
// move, 60 move to a point, 62 heading, 69 position), the path data's walks
// (the character's local moves) and the camera's mode requests.
#include "krz/ui/game/gmwalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/time.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/event/eventinput.h"
#include "engine/event/eventpriv.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avselect.h"
#include "krz/agentview/testlib/avtest.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/char/testlib/charagents.h"
#include "krz/char/testlib/charwire.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcamstate.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kPlayer = 4;
constexpr uint32_t kAgent = 7;
constexpr float kX = 1000, kY = 1000;
// The physical keys the test binds to the movement actions.
constexpr uint32_t kKeyBase = 40;
const uint32_t kActions[] = {145, 146, 162, 163, 172, 173};

std::string Fmt(const char* format, double a, double b, double c = 0, double d = 0,
                double e = 0, double f = 0) {
  char text[160];
  snprintf(text, sizeof(text), format, a, b, c, d, e, f);
  return text;
}

float F32(const uint8_t* p) {
  float v;
  memcpy(&v, p, 4);
  return v;
}
uint32_t U32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// The messages as lines: "59 <from x> <from y> <plane> step <x> <y> code <c>",
// "60 <x> <y> <plane>", "62 <angle> <ratio>", "69 <x> <y> <plane>".
Lines Decode(const std::vector<uint8_t>& bytes) {
  Lines out;
  size_t at = 0;
  while (at + 2 <= bytes.size()) {
    const uint32_t id = bytes[at] | bytes[at + 1] << 8;
    const uint8_t* p = bytes.data() + at + 2;
    const size_t left = bytes.size() - at - 2;
    size_t size = 0;
    if (id == 59 && left >= 24) {
      out.push_back(Fmt("59 %.0f %.0f %.0f step %.1f %.1f code %.0f", F32(p), F32(p + 4),
                        U32(p + 8), F32(p + 12), F32(p + 16), U32(p + 20)));
      size = 24;
    } else if ((id == 60 || id == 69) && left >= 12) {
      out.push_back(Fmt("%.0f %.1f %.1f %.0f", id, F32(p), F32(p + 4), U32(p + 8)));
      size = 12;
    } else if (id == 62 && left >= 8) {
      out.push_back(Fmt("62 %g %g", F32(p), F32(p + 4)));
      size = 8;
    } else {
      out.push_back("? " + std::to_string(id));
      break;
    }
    at += 2 + size;
  }
  return out;
}

class GmWalkTest : public AvTest {
 protected:
  void SetUp() override {
    AvTest::SetUp();
    TimeUseContextClock();  // the fixture's module context has its clock set
    TimeAdvance(5000);
    GrTransformResetForTest();
    EventInputResetForTest();
    GmCamReset();
    GmCamTestInitState();
    GmWalkTestInitState();
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_remap);
    uint32_t table[FRAME_KEY_REMAP_COUNT];
    memcpy(table, m_remap, sizeof(table));
    for (uint32_t& entry : table)
      for (uint32_t action : kActions)
        if (entry == action) entry = 0;  // only the test's keys hold an action
    for (unsigned i = 0; i < std::size(kActions); ++i) table[kKeyBase + i] = kActions[i];
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);

    AgentDefRegister(KRZ_AGENTDEF_CHAR, CharCliCharacterCreate);
    CharCliGetContext()->localPlayerId = kPlayer;
    LoadPlayerComposites();
    CharTestCreateAgent(kAgent, KRZ_AGENTDEF_CHAR, CHAR_CLASS_PLAYER_BASE + kPlayer, 0, kX, kY);
    me = CharCliAgentGetChar(kAgent);
    ASSERT_TRUE(me);
    ASSERT_EQ(CharCliGetContext()->playerControlledChar, me);
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kAgent, data, u"Walker");
    ASSERT_EQ(CharCliPlayerGetAgent(kPlayer), kAgent);
    ASSERT_TRUE(AvValidate(kAgent));
    FaceAgent(kAgent, 1, 0);
    CharCliSetMoveDirection(1, 0);
    GmCamSetSubject(kAgent);
    Camera();
    wire = std::make_unique<CharWire>();
    path = std::make_unique<CharPathScript>();
    path->walk = {{kX + 100, kY, 0, 0}};
    path->find = {{kX + 100, kY, 0, 0}};
    // The view over the character from the south (-y), 500 above the ground:
    // the screen centre looks at the character's feet.
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.3f, 20000, 1.0f, GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {kX, kY - 500, AV_TEST_GROUND - 500},
                      {kX, kY, AV_TEST_GROUND}, {0, 0, -1});
    GmWalkSetPlayer(kPlayer);
  }
  void TearDown() override {
    GmWalkDetach();
    GmWalkTestInitState();
    AgentNotifyDeliver();
    path.reset();
    wire.reset();
    EventInputResetForTest();
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_remap);
    GrTransformResetForTest();
    GmCamReset();
    TimeUseOsClock();
    AvTest::TearDown();
    CompositeDataFree();
  }
  void LoadPlayerComposites() {
    constexpr uint32_t kSkeleton = 0x7200, kParts = 0x7210;
    std::vector<uint32_t> files = CpsTestPlayerPartFiles(kParts);
    files.push_back(kSkeleton);
    for (uint32_t file : files)
      WriteStream(file, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
    const std::vector<uint8_t> bytes = CpsTestBuild(CpsTestPlayerData(kSkeleton, kParts));
    ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
  }
  // The camera's placement for the present subject and modes.
  void Camera() {
    Vec3 eye, target;
    float fov;
    GmCamUpdate(0, &eye, &target, &fov);
  }
  Vec2 Heading() {
    const Vec3 v = GmCamGetViewVector(0);
    Vec2 h = {v.x, v.y};
    MathVec2NormalizeFast(&h);
    return h;
  }
  // A key action pressed or released: the physical key's state first (as the
  // input layer applies it before the frame system dispatches the action).
  uint32_t Press(uint32_t action) {
    Physical(action, true);
    uint32_t handled = 9;
    GmWalkKeyDown(action, &handled);
    return handled;
  }
  uint32_t Release(uint32_t action) {
    Physical(action, false);
    uint32_t handled = 9;
    GmWalkKeyUp(action, &handled);
    return handled;
  }
  void Physical(uint32_t action, bool down) {
    for (unsigned i = 0; i < std::size(kActions); ++i) {
      if (kActions[i] != action) continue;
      const uint32_t words[3] = {kKeyBase + i, 0, 0};
      EventInputApply(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, 12, words);
    }
  }
  // A tick after ms of the context clock.
  void Tick(uint32_t ms) {
    TimeAdvance(ms);
    GmWalkUpdate(float(ms) / 1000);
  }
  Lines Sent() { return Decode(wire->Take()); }
  // The local walks started since the last call.
  unsigned Walks() {
    unsigned n = 0;
    for (const std::string& call : path->calls) n += call.rfind("WalkDir", 0) == 0;
    path->calls.clear();
    return n;
  }
  // The message of a direction move from (x, y) along d (any length, as the
  // controls scale it) over distance.
  static std::string Move(Vec2 d, uint32_t code, float distance = 768, float x = kX,
                          float y = kY) {
    float scale = d.x * d.x + d.y * d.y;
    MathInvSqrt(scale);
    return Fmt("59 %.0f %.0f 0 step %.1f %.1f code %.0f", x, y, d.x * scale * distance,
               d.y * scale * distance, code);
  }
  static std::string Stop(float x = kX, float y = kY) { return Fmt("69 %.1f %.1f 0", x, y); }
  // The direction code of the only message sent, or -1.
  int Code() {
    const Lines sent = Sent();
    if (sent.size() != 1 || sent[0].rfind("59 ", 0) != 0) {
      for (const std::string& line : sent) ADD_FAILURE() << line;
      return -1;
    }
    return std::stoi(sent[0].substr(sent[0].rfind(' ') + 1));
  }
  // Where the pick ray through the normalised screen point meets the ground.
  static MapPoint Hit(Vec2 point) {
    Vec3 nearPoint, farPoint, ray, hit;
    GrTransformScreenToWorld(&nearPoint, point.x, point.y, 0);
    GrTransformScreenToWorld(&farPoint, point.x, point.y, 1);
    MathVec3Sub(&ray, farPoint, nearPoint);
    MathVec3Normalize(&ray);
    uint32_t plane = 0;
    EXPECT_TRUE(MapQueryRayHit(nearPoint, ray, &hit, &plane));
    return {hit.x, hit.y, plane, 0};
  }
  void Expire(uint32_t slot) {
    const EventTimerInfo timer = {slot, 0.2f, 200};
    GmWalkDoubleTapExpired(nullptr, &timer);
  }

  uint32_t m_remap[FRAME_KEY_REMAP_COUNT] = {};
  CCharacter* me = nullptr;
  std::unique_ptr<CharWire> wire;
  std::unique_ptr<CharPathScript> path;
};

}  // namespace

TEST_F(GmWalkTest, KeyActionsAreHandledAndRegisteredInOrder) {
  for (uint32_t action : {145u, 146u, 162u, 163u, 172u, 177u, 173u, 183u}) {
    uint32_t handled = 0;
    GmWalkKeyDown(action, &handled);
    EXPECT_EQ(handled, 1u) << action;
  }
  uint32_t handled = 9;
  GmWalkKeyDown(176, &handled);  // the camera's free look
  EXPECT_EQ(handled, 0u);
  GmWalkKeyUp(177, &handled);
  EXPECT_EQ(handled, 0u);
  GmWalkKeyUp(173, &handled);
  EXPECT_EQ(handled, 1u);

  const FrameId view = FrameCreate(FrRelationGetRoot()->msg.m_id, 0, 0, FrameBaseProc, 0, nullptr);
  GmWalkRegisterKeys(view);
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  IFrame* frame = FrameLookup(view);
  for (FrKeyRegistration* reg = frame->key.m_registerList.Head(); reg;
       reg = frame->key.m_registerList.Next(reg))
    keys.emplace_back(reg->key, reg->flags);
  const uint32_t flags = GMWALK_KEY_FLAGS | FRAME_KEY_FLAG_REGISTERED;
  EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, uint32_t>>{{145, flags}, {146, flags},
                                                              {162, flags}, {163, flags},
                                                              {172, flags}, {177, flags},
                                                              {173, flags}, {183, flags}}));
  FrameDestroy(view);
}

TEST_F(GmWalkTest, DoubleTapTimerOfAnUnknownSlotAsserts) {
  EXPECT_ASSERTS(Expire(GMWALK_KEYSTATES), "evt.code < KEYSTATES");
}

// The later press of a pair wins, and releasing it gives the direction back
// to the other key while it is still down. F = 0 comes from the buttons'
// forward against the backward key, L = 0 from a strafe key against a turn
// key that strafes while the right button is held.
TEST_F(GmWalkTest, OpposedInputsCancelAndBothButtonsWalkForward) {
  Press(173);
  Press(172);
  Tick(20);
  EXPECT_EQ(Code(), 4);  // backward
  Release(172);          // forward still down
  Tick(20);
  EXPECT_EQ(Code(), 1);
  Release(173);
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{Stop()}));
  Press(145);
  Press(146);
  Tick(20);
  EXPECT_EQ(Code(), 8);  // strafe right
  Release(145);          // not the held one: right stays
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{}));
  Release(146);
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{Stop()}));

  // Right button, then the left with it: forward along the camera heading.
  GmWalkButtonsChanged(GMWALK_BUTTON_RIGHT, true);
  GmWalkCancelClick();
  GmWalkButtonsChanged(GMWALK_BUTTON_LEFT | GMWALK_BUTTON_RIGHT, true);
  const Vec2 h = Heading();
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{Move(h, 1)}));
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 1u);
  Press(172);  // backward against the buttons' forward: F = 0
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{Stop()}));
  Release(172);
  Tick(20);
  EXPECT_EQ(Code(), 1);
  Press(162);  // turn left with the right button: strafe left, no turn
  Tick(20);
  EXPECT_EQ(Code(), 2);
  EXPECT_EQ(me->m_turnRate, 0.0f);
  Press(146);  // strafe right against the turn key's strafe left: L = 0
  Tick(20);
  EXPECT_EQ(Code(), 1);
  // Releasing the right button ends the strafing turn keys: a turn.
  GmWalkButtonsChanged(0, false);
  GmWalkLeftReleased();
  Release(146);
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{Stop()}));
  EXPECT_EQ(me->m_turnRate, 1.0f);  // on the spot: full rate
}

TEST_F(GmWalkTest, ReleasingStrafeLeftResumesTheHeldRight) {
  Press(146);
  Press(145);
  Tick(20);
  EXPECT_EQ(Code(), 7);  // left
  Release(145);          // right still physically down: no new press needed
  Tick(20);
  EXPECT_EQ(Code(), 8);
  EXPECT_EQ(GmWalkGetState().strafeRight, 1u);
}

TEST_F(GmWalkTest, DoubleTapStartsAutoRunAndTurnsAround) {
  GmWalkSetDoubleTap(true);
  Press(173);
  Release(173);
  EXPECT_EQ(GmWalkGetState().doubleTap[GMWALK_SLOT_FORWARD], 1u);
  Press(173);  // within 0.2 s: auto-run, forward unset
  Release(173);
  EXPECT_EQ(GmWalkGetState().autoRun, 1u);
  EXPECT_EQ(GmWalkGetState().forward, 0u);
  Tick(20);
  EXPECT_EQ(Code(), 1);  // runs without a key
  Press(173);            // a third: the timer again, auto-run off
  EXPECT_EQ(GmWalkGetState().autoRun, 0u);
  EXPECT_EQ(GmWalkGetState().forward, 1u);
  EXPECT_EQ(GmWalkGetState().doubleTap[GMWALK_SLOT_FORWARD], 1u);
  Release(173);
  Expire(GMWALK_SLOT_FORWARD);  // 0.2 s later
  EXPECT_EQ(GmWalkGetState().doubleTap[GMWALK_SLOT_FORWARD], 0u);
  Press(173);  // a fresh first press
  EXPECT_EQ(GmWalkGetState().autoRun, 0u);
  Release(173);
  Expire(GMWALK_SLOT_FORWARD);
  Tick(20);
  Sent();

  // Backward twice: the second press turns around and sets nothing else.
  Press(172);
  Release(172);
  EXPECT_EQ(GmWalkGetState().doubleTap[GMWALK_SLOT_BACKWARD], 1u);
  Press(172);
  EXPECT_EQ(GmWalkGetState().doubleTap[GMWALK_SLOT_BACKWARD], 0u);
  EXPECT_EQ(GmWalkGetState().turnAroundPending, 1u);
  EXPECT_EQ(GmWalkGetState().backward, 0u);
  Release(172);

  // Off: the slots are cleared and a press is a plain press.
  GmWalkSetDoubleTap(false);
  Press(173);
  Release(173);
  Press(173);
  EXPECT_EQ(GmWalkGetState().autoRun, 0u);
  EXPECT_EQ(GmWalkGetState().doubleTap[GMWALK_SLOT_FORWARD], 0u);
  // The auto-run key toggles it; a cinematic's start stops it.
  Press(183);
  EXPECT_EQ(GmWalkGetState().autoRun, 1u);
  EXPECT_EQ(GmWalkGetState().forward, 0u);
  GmWalkStopAutoRun();
  EXPECT_EQ(GmWalkGetState().autoRun, 0u);
}

TEST_F(GmWalkTest, TurnAroundStepsTowardTheReversedHeading) {
  // A button held: ignored.
  GmWalkButtonsChanged(GMWALK_BUTTON_RIGHT, true);
  EXPECT_EQ(Press(177), 1u);
  EXPECT_EQ(GmWalkGetState().turnAroundPending, 0u);
  GmWalkButtonsChanged(0, false);
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{}));

  const Vec2 h = Heading();
  Press(177);
  Release(177);
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{Move({-h.x, -h.y}, 1, 2.0f)}));
  const Vec2 facing = CharCliGetControlledDirection();
  EXPECT_NEAR(facing.x, -h.x, 1e-6);
  EXPECT_NEAR(facing.y, -h.y, 1e-6);
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 1u);
  // Ticks without input end before the walk camera: it stays requested.
  Tick(600);
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 1u);
  // Within 500 ms of the turn-around a movement update keeps it requested
  // even with nothing moving.
  Press(177);
  Tick(20);
  Sent();
  const Vec2 f = CharCliGetControlledDirection();
  Press(145);  // strafe left: the facing's left side
  Tick(20);
  Release(145);
  Tick(400);
  EXPECT_EQ(Sent(), (Lines{Move({-f.y, f.x}, 7), Stop()}));
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 1u);
  Press(145);
  Tick(100);  // past 500 ms
  Release(145);
  Tick(20);
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 0u);
  EXPECT_EQ(GmWalkGetState().turnAroundTime, 0u);
}

TEST_F(GmWalkTest, TurningOnTheSpotAndTheRampWhileMoving) {
  Press(162);
  Tick(50);
  EXPECT_EQ(me->m_turnRate, 1.0f);  // full rate from the first frame
  EXPECT_TRUE(std::isinf(GmWalkGetState().turnTime));
  const Lines heading = Sent();  // standing: the heading goes to the server
  ASSERT_EQ(heading.size(), 1u);
  EXPECT_EQ(heading[0].substr(0, 3), "62 ");
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 1u);
  Release(162);
  Tick(50);
  EXPECT_EQ(me->m_turnRate, 0.0f);
  Sent();

  // Moving: 0.425 below 0.5 s, 0.565 below 0.75, 0.752 below 1.0, then 1;
  // each step is a new rate with a new move.
  Press(173);
  Tick(50);
  Sent();
  Press(162);
  std::vector<float> rates;
  for (int frame = 0; frame < 24; ++frame) {
    Tick(50);
    const Lines sent = Sent();
    if (rates.empty() || rates.back() != me->m_turnRate) {
      rates.push_back(me->m_turnRate);
      EXPECT_EQ(sent.size(), 1u) << frame;  // the move with the new rate
    }
  }
  EXPECT_EQ(rates, (std::vector<float>{0.425f, 0.565f, 0.752f, 1.0f}));
}

TEST_F(GmWalkTest, StraightWalkResendsOnlyNearTheTargetOrOnDrift) {
  Press(173);
  Tick(20);
  const Vec2 h = Heading();
  EXPECT_EQ(Sent(), (Lines{Move(h, 1)}));
  Walks();
  for (int frame = 0; frame < 20; ++frame) Tick(50);
  EXPECT_EQ(Sent(), (Lines{}));  // straight on: the target is 768 ahead
  EXPECT_EQ(Walks(), 0u);
  // Within 256 of the target: sent again from the new position.
  PlaceAgent(kAgent, kX + 600 * h.x, kY + 600 * h.y);
  Tick(20);
  EXPECT_EQ(Sent().size(), 1u);

  // A small drift (2 degrees): local updates after 50 ms, sent after 500.
  auto turn = [&](float degrees) {
    const Vec2 d = CharCliGetControlledDirection();
    const float a = std::atan2(d.y, d.x) + degrees * 3.14159265f / 180;
    CharCliSetMoveDirection(std::cos(a), std::sin(a));
  };
  turn(2);
  Walks();
  Tick(40);
  EXPECT_EQ(Walks(), 0u);  // within 50 ms of the last send
  Tick(20);
  EXPECT_EQ(Walks(), 1u);  // the local move alone
  EXPECT_EQ(Sent(), (Lines{}));
  Tick(400);  // 460 ms
  EXPECT_EQ(Sent(), (Lines{}));
  Tick(40);  // 500 ms
  EXPECT_EQ(Sent().size(), 1u);

  // A large drift (40 degrees): sent from 250 ms on.
  turn(40);
  Tick(240);
  EXPECT_EQ(Sent(), (Lines{}));
  Tick(10);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(GmWalkTest, SteeringResendsAtMostEvery16Ms) {
  const Vec3 view = GmCamGetViewVector(0);
  const float yaw = std::atan2(view.y, view.x);
  GmWalkSetSteerVector({0, 1});  // straight ahead of the camera
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{Move({std::cos(yaw), std::sin(yaw)}, 1)}));
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_STEER), 1u);
  GmWalkSetSteerVector({1, 0});  // to the right
  Tick(10);
  EXPECT_EQ(Sent(), (Lines{}));  // 10 ms: not yet
  Tick(6);
  const float right = std::atan2(0.0f, 1.0f) - 1.5707964f + yaw;
  EXPECT_EQ(Sent(), (Lines{Move({std::cos(right), std::sin(right)}, 1)}));
  // A zero vector ends it: facing the camera heading and a stop.
  GmWalkSetSteerVector({0, 0});
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{Stop()}));
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_STEER), 0u);
  const Vec2 h = Heading(), facing = CharCliGetControlledDirection();
  EXPECT_NEAR(facing.x, h.x, 1e-6);
  EXPECT_NEAR(facing.y, h.y, 1e-6);
}

TEST_F(GmWalkTest, ClickWalksToTheHitAndHoldingWalksTowardTheCursor) {
  const Vec2 point = {0.5f, 0.25f};
  const MapPoint hit = Hit(point);
  ASSERT_GT(hit.x, kX + 10);
  GmWalkClickGround(point);
  GmWalkButtonsChanged(GMWALK_BUTTON_LEFT, true);
  EXPECT_EQ(Sent(), (Lines{Fmt("60 %.1f %.1f 0", hit.x, hit.y)}));
  EXPECT_TRUE(AvSelectGetTargetCursor());
  Tick(749);
  EXPECT_EQ(Sent(), (Lines{}));
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_WALKTO), 0u);
  Tick(1);  // 750 ms: toward the cursor
  EXPECT_EQ(Sent(), (Lines{Move({hit.x - kX, hit.y - kY}, 1)}));
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_WALKTO), 1u);
  // Re-aimed every 100 ms at the cursor's new point.
  const Vec2 moved = {-0.5f, 0.25f};
  const MapPoint hit2 = Hit(moved);
  GmWalkMouseMove(moved);
  Tick(99);
  EXPECT_EQ(Sent(), (Lines{}));
  Tick(1);
  EXPECT_EQ(Sent(), (Lines{Move({hit2.x - kX, hit2.y - kY}, 1)}));
  // The release ends it facing the camera heading, with a stop.
  GmWalkLeftReleased();
  GmWalkButtonsChanged(0, false);
  EXPECT_EQ(Sent(), (Lines{Stop()}));
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_WALKTO), 0u);
  const Vec2 h = Heading(), facing = CharCliGetControlledDirection();
  EXPECT_NEAR(facing.x, h.x, 1e-6);
  EXPECT_NEAR(facing.y, h.y, 1e-6);

  // Another button pressed while walking toward the cursor ends it as well.
  GmWalkClickGround(point);
  Tick(800);
  Sent();
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_WALKTO), 1u);
  GmWalkButtonsChanged(GMWALK_BUTTON_RIGHT, true);
  EXPECT_EQ(Sent(), (Lines{Stop()}));
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_WALKTO), 0u);
}

// The cursor's ray hitting the character's own position gives no direction:
// nothing moves and nothing is sent (not a move of zero length).
TEST_F(GmWalkTest, HoldingOnTheOwnPositionSendsNothing) {
  const Vec2 point = {0.1f, -0.2f};
  const MapPoint hit = Hit(point);
  PlaceAgent(kAgent, hit.x, hit.y);
  GmWalkClickGround(point);
  Sent();
  Walks();
  Tick(800);
  EXPECT_EQ(Sent(), (Lines{}));
  EXPECT_EQ(Walks(), 0u);
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_WALKTO), 1u);  // still walking toward the cursor
}

// An order stands until a key press, a steer vector or a mouse press: until
// then the keys are recorded but no keyboard movement is sent.
TEST_F(GmWalkTest, AnOrderStopsKeyboardSendsUntilInputClearsIt) {
  const std::function<void()> clearers[] = {
      [this] { Press(145), Release(145); },
      [] { GmWalkSetSteerVector({0, 0}); },
      [] { GmWalkButtonsChanged(GMWALK_BUTTON_MIDDLE, true), GmWalkButtonsChanged(0, false); },
  };
  int round = 0;
  for (const auto& clear : clearers) {
    SCOPED_TRACE(round++);
    Press(173);
    Tick(20);
    Sent();
    GmWalkGoToPoint({kX, kY + 500, 0, 0});
    EXPECT_EQ(Sent(), (Lines{Fmt("60 %.1f %.1f 0", kX, kY + 500)}));
    EXPECT_EQ(GmWalkGetState().options & GMWALK_OPTION_ORDER, GMWALK_OPTION_ORDER);
    Release(173);  // a release does not end the order
    Press(173);
    GmWalkBeginOrder();
    // The order turned the character toward the point; it is turned back, far
    // from the order's target: every keyboard update would resend.
    CharCliSetMoveDirection(1, 0);
    for (int frame = 0; frame < 10; ++frame) Tick(100);
    EXPECT_EQ(Sent(), (Lines{}));
    clear();
    Tick(20);
    Tick(300);
    const Lines sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().substr(0, 3), "59 ");
    Release(173);
    Tick(20);
    Sent();
  }
}

// A click on a prop walks to the hit with the prop's path layer.
TEST_F(GmWalkTest, ClickOnAPropKeepsItsPathLayer) {
  path.reset();
  MapDestroy();
  LoadWithPath(GroundAndPropPlane());
  AddLayeredProp(-200);
  path = std::make_unique<CharPathScript>();
  GrTransformResetForTest();
  GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.3f, 20000, 1.0f, GR_PERSPECTIVE_HORIZONTAL);
  GrTransformLookAt(GR_TRANSFORM_VIEW, {0, -300, -500}, {0, 0, -200}, {0, 0, -1});
  const MapPoint hit = Hit({0, 0});
  EXPECT_EQ(hit.plane, 1u);
  GmWalkClickGround({0, 0});
  EXPECT_EQ(Sent(), (Lines{Fmt("60 %.1f %.1f 1", hit.x, hit.y)}));
}

// Detaching releases the camera's walking requests and forgets the input;
// detached, nothing moves.
TEST_F(GmWalkTest, DetachReleasesTheCameraAndStopsEverything) {
  GmWalkSetDoubleTap(true);
  Press(173);
  GmWalkSetSteerVector({0, 1});
  Tick(20);
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_STEER), 1u);
  GmWalkSetSteerVector({0, 0});
  Tick(20);
  Tick(20);
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 1u);
  Sent();
  GmWalkDetach();
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 0u);
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_STEER), 0u);
  EXPECT_EQ(GmWalkGetState().options, 0u);
  EXPECT_EQ(GmWalkGetState().forward, 0u);
  Press(173);
  Tick(20);
  GmWalkClickGround({0.5f, 0.25f});
  GmWalkGoToPoint({kX, kY + 500, 0, 0});
  EXPECT_EQ(Sent(), (Lines{}));
  // Attached again (the controlled player named): the last values sent
  // survived, so the first update stops the walk; the held key counts only
  // from its next press.
  GmWalkSetPlayer(kPlayer);
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{Stop()}));
  Press(173);
  Tick(20);
  EXPECT_EQ(Code(), 1);
}

// The game master's moves: to the ground under a screen point, and to the
// map's start points of type 1.
TEST_F(GmWalkTest, GameMasterMovesGoThroughTheCharacterClient) {
  TArray<MapMissionStart>& starts = MapGetCurrent()->mission.starts[1];
  starts.Clear();
  starts.Add(MapMissionStart{1200, 900, 0, 0});
  starts.Add(MapMissionStart{-50, 700, 0, 0});
  Logs();
  const MapPoint hit = Hit({0.5f, 0.25f});
  GmWalkGmGoToScreenPoint({0.5f, 0.25f});
  GmWalkGmGoToMapPoint(1);
  GmWalkGmGoToMapPoint(2);  // past the last: nothing
  std::vector<std::string> lines;
  for (const std::string& line : Logs())
    if (line.find("Gm: go to") != std::string::npos) lines.push_back(line);
  char first[64];
  snprintf(first, sizeof(first), "Gm: go to (%.0f, %.0f, 0)", hit.x, hit.y);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(first), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Gm: go to (-50, 700, 0)"), std::string::npos) << lines[1];
  EXPECT_EQ(Sent(), (Lines{}));
  GmWalkDetach();
  GmWalkGmGoToMapPoint(0);
  EXPECT_TRUE(Logs().empty());
}

// Turn keys alone do not turn a character that is held, or one that walks on
// its own (to a clicked point).
TEST_F(GmWalkTest, NoTurnOnTheSpotWhileHeldOrMoving) {
  me->m_flags |= CCharacter::FLAG_HELD;
  Press(162);
  Tick(50);
  EXPECT_EQ(Sent(), (Lines{}));
  EXPECT_EQ(GmWalkGetState().lastTurnRate, 0.0f);
  Release(162);
  me->m_flags &= ~CCharacter::FLAG_HELD;

  path->find = {{kX + 100, kY, 0, 0}, {kX + 200, kY, 0, 0}};
  GmWalkClickGround({0.5f, 0.25f});
  GmWalkLeftReleased();
  GmWalkButtonsChanged(0, false);
  Sent();
  AvUpdate(0.1f);  // the view follows its agent's motion
  Vec3 velocity;
  AvGetAgentVelocity(&velocity, kAgent);
  ASSERT_NE(velocity.x, 0.0f);
  Press(163);
  Tick(20);
  EXPECT_EQ(GmWalkGetState().lastTurnRate, 0.0f);
  EXPECT_EQ(Sent(), (Lines{}));
}

// In the camera's free look the right button's turn keys turn again, and a
// walk keeps the character's own facing instead of the camera heading.
TEST_F(GmWalkTest, FreeLookKeepsTurnKeysAndTheFacing) {
  CharCliSetMoveDirection(0, 1);
  GmCamSetFreeLook(true);
  GmWalkButtonsChanged(GMWALK_BUTTON_RIGHT, true);
  Press(173);
  Tick(20);
  EXPECT_EQ(Sent(), (Lines{Move({0, 1}, 1)}));
  Press(162);
  Tick(20);
  EXPECT_EQ(Code(), 1);  // forward, turning: not a strafe
  EXPECT_EQ(me->m_turnRate, 0.425f);
  GmCamSetFreeLook(false);
  Tick(20);
  EXPECT_EQ(Code(), 2);  // the turn key strafes again
  EXPECT_EQ(me->m_turnRate, 0.0f);
}
