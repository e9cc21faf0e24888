/*
 * Sets up and clears the world that the agent view tests run in, and turns what the agent view
 * sends out into text a test can compare. SetUp loads a map with flat ground, registers a bare
 * agent class, makes a frame that listens for global notices and opens a log queue; TearDown takes
 * these down again. A notice reaches RecorderProc, which puts its fields into words through Fields
 * and appends them to one list shared by the process. Notices and Logs hand out what has gathered
 * since they were last called. The AvTestView methods answer from fields a test has set and note
 * some of the calls they get.
 */
#include "krz/agentview/testlib/avtest.h"

#include <cstdio>
#include <ostream>

#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grtex2d.h"
#include "engine/map/mapapi.h"
#include "engine/map/testlib/maptestlib.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avtrigger.h"
#include "krz/char/testlib/charagents.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/pref/prapi.h"

namespace {

// Built at first use and shared by the recorder and the fixture; Listen and StopListening both
// empty it, so one test's notices do not show up in the next.
std::vector<AvTestNotice>& Recorded() {
  static std::vector<AvTestNotice> notices;
  return notices;
}

// Each UTF-16 unit outside printable ASCII becomes one '?', so a surrogate pair gives two. A null
// pointer gives the same result as the text "null".
std::string Text(const wchar* text) {
  if (!text) return "null";
  std::string out;
  for (; *text; ++text) out += *text >= 0x20 && *text < 0x7F ? char(*text) : '?';
  return out;
}

// The space depends on what has gathered so far, not on the part: "7", "", "2" gives "7  2" with
// two spaces, while an empty first part leaves no mark.
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : " ") + part;
  return out;
}

std::string U(uint32_t value) { return std::to_string(value); }
std::string I(int32_t value) { return std::to_string(value); }
// %g keeps six significant digits, so 0.1f reads "0.1" in an expectation although the float is not
// exactly that.
std::string F(float value) {
  char text[32];
  snprintf(text, sizeof(text), "%g", double(value));
  return text;
}

// The id alone decides which record param is taken for, so a case must match what the sender of
// that notice passes. An id without a case prints param itself as a decimal number, which suits
// notices that carry a plain value such as an agent id in the pointer.
std::string Fields(uint32_t id, void* param) {
  switch (id) {
    case AV_NOTICE_OVERLAY_SHOWN:
    case AV_NOTICE_OVERLAY_CHANGED: {
      auto* n = static_cast<const AvNoticeOverlay*>(param);
      return Join({U(n->agent), U(n->prominent), U(n->prominent2), Text(n->text), I(n->style),
                   U(n->color), U(n->extra), U(n->highlighted), Text(n->secondText),
                   U(n->secondColor), U(n->secondExtra)});
    }
    case AV_NOTICE_FLOAT_TEXT:
    case AV_NOTICE_FLOAT_NUMBER:
    case AV_NOTICE_FLOAT_MESSAGE: {
      auto* n = static_cast<const AvNoticeFloat*>(param);
      // The last field goes through a signed cast, so an amount below zero prints with its minus
      // sign.
      return Join({U(n->agent), U(n->param), Text(n->text), U(n->color), U(n->kind), U(n->extra),
                   U(n->skill), U(n->style), U(n->source), I(int32_t(n->value))});
    }
    case AV_NOTICE_TARGETS: {
      auto* n = static_cast<const AvNoticeTargets*>(param);
      return Join({U(n->target), U(n->targetChanged), U(n->autoTarget), U(n->autoChanged),
                   U(n->manualTarget), U(n->manualChanged)});
    }
    case AV_NOTICE_FOCUS_MARKER: {
      auto* n = static_cast<const AvNoticeFocusMarker*>(param);
      return Join({U(n->marker), F(n->x), F(n->y), U(n->plane), U(n->word)});
    }
    case AV_NOTICE_STATUS: {
      auto* n = static_cast<const AvNoticeStatus*>(param);
      return Join({U(n->agent), U(n->status), U(n->changed)});
    }
    case AV_NOTICE_MARKER:
    case AV_NOTICE_LEVEL:
    case AV_NOTICE_DAMAGE:
    case AV_NOTICE_HIDDEN_DAMAGE:
    case AV_NOTICE_SKILL_HIT:
    case AV_NOTICE_SKILL_INTERRUPTED: {
      auto* n = static_cast<const uint32_t*>(param);
      return Join({U(n[0]), U(n[1])});
    }
    case AV_NOTICE_SKILL_STARTED: {
      auto* n = static_cast<const AvNoticeSkillTime*>(param);
      return Join({U(n->agent), U(n->skill), F(n->t1), F(n->t2)});
    }
    case AV_NOTICE_PROFESSIONS: {
      auto* n = static_cast<const AvNoticeProfessions*>(param);
      return Join({U(n->agent), U(n->primary), U(n->secondary)});
    }
    case AV_NOTICE_SHAKE: {
      auto* n = static_cast<const AvNoticeShake*>(param);
      return Join({F(n->strength), F(n->seconds), U(n->agent)});
    }
    case AV_NOTICE_DEATH_SHOWN:
    case AV_NOTICE_RESURRECTED:
      return U(*static_cast<const uint32_t*>(param));
    case AV_NOTICE_ITEM_PICKED_UP:
      return U(static_cast<const AvNoticeItemPickedUp*>(param)->item);
    default:
      return std::to_string(uintptr_t(param));
  }
}

// Messages with ids below 0x10000000 are dropped. The others are turned into text during the call,
// so the list never holds a pointer into the sender's record.
uintptr_t RecorderProc(const FrameMsgHeader* hdr, void* param, void*) {
  if (hdr->msgId >= 0x10000000) Recorded().push_back({hdr->msgId, Fields(hdr->msgId, param)});
  return 0;
}

uint32_t s_root = 0;

// The recorder frame is a child of a root frame made here. A notice has to be in this list to be
// registered for; a new one that carries a record also needs a case in Fields.
void Listen() {
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  s_root = root->msg.m_id;
  const uint32_t frame = FrameCreate(s_root, 0, 0, RecorderProc, 0, nullptr);
  for (uint32_t code :
       {AV_NOTICE_VIEW_CREATED, AV_NOTICE_VIEW_DESTROYED, AV_NOTICE_FLOAT_TEXT,
        AV_NOTICE_FLOAT_NUMBER, AV_NOTICE_FLOAT_MESSAGE, AV_NOTICE_OVERLAY_SHOWN,
        AV_NOTICE_OVERLAY_HIDDEN, AV_NOTICE_OVERLAY_CHANGED, AV_NOTICE_TARGETS,
        AV_NOTICE_FOCUS_AGENT, AV_NOTICE_FOCUS_MARKER, AV_NOTICE_STATUS, AV_NOTICE_MARKER,
        AV_NOTICE_DAMAGE, AV_NOTICE_LEVEL, AV_NOTICE_PROFESSIONS, AV_NOTICE_HIDDEN_DAMAGE,
        AV_NOTICE_SKILL_HIT, AV_NOTICE_SKILL_INTERRUPTED, AV_NOTICE_SHAKE, AV_NOTICE_DEATH_SHOWN,
        AV_NOTICE_RESURRECTED, AV_NOTICE_SKILL_STARTED,
        AV_NOTICE_ITEM_PICKED_UP})
    FrameRegisterMessage(frame, code);
  // Emptied last, so that nothing recorded while the frames were being made reaches the test.
  Recorded().clear();
}

// The check on s_root covers a SetUp that ended at its assertion before Listen ran, since gtest
// still calls TearDown then.
void StopListening() {
  if (s_root) FrameDestroy(s_root);
  FrameReleaseIds();
  s_root = 0;
  Recorded().clear();
}

int g_instance;
void IgnoreNotice(const AgentNotice*) {}
// Gives every test agent the same instance and a callback that does nothing, and leaves the last
// two outputs as the caller had them.
void TestFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance, float*,
                 uint32_t*) {
  *callback = IgnoreNotice;
  *instance = &g_instance;
}

}  // namespace

// gtest finds this by argument-dependent lookup and uses it to print notices in failure messages;
// the id is in hex.
void PrintTo(const AvTestNotice& notice, std::ostream* os) {
  char id[16];
  snprintf(id, sizeof(id), "%x", notice.id);
  *os << "{" << id << " " << notice.fields << "}";
}

uint32_t AvTestView::GetMarkerStyle(uint32_t, IAgentView::MarkerStyle* out) {
  *out = marker;
  return 0;
}

// The line is optional for the caller, but the plate is written without a check.
void AvTestView::GetOverlayInfo(AvOverlayPlate* plateOut, AvOverlayLine* lineOut) {
  *plateOut = plate;
  if (lineOut) *lineOut = line;
}

// The models are appended and the result is true even for a culled call; the culled flag is only
// recorded.
bool AvTestView::Render(bool culled, float, TArray<HandleRec*>* models) {
  renders.push_back(culled);
  for (HandleRec* model : renderModels) models->Add(model);
  return !renderModels.empty();
}

// The penalty is written whether or not the filter passes. With filterBits 4, mask 6 passes and
// mask 3 does not; the default of 0 passes no mask.
bool AvTestView::TestFilter(uint32_t mask, uint32_t* penaltyOut) {
  if (penaltyOut) *penaltyOut = penalty;
  return (mask & filterBits) != 0;
}

// The value is recorded before the callback runs, so the callback already finds it in the list.
void AvTestView::OnTrigger(IAgentView::CTrigger* trigger) {
  triggered.push_back(trigger->value);
  if (onTrigger) onTrigger(trigger);
}

void AvTest::SetUp() {
  MapTestFixture::SetUp();
  MapTestSetTerrainHeight([](float, float) { return AV_TEST_GROUND; });
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  AgentDefRegister(AV_TEST_AGENTDEF, TestFactory);
  float rect[4];
  // The agents' world takes its bounds from the loaded map, so this has to follow MapLoad.
  MapGetRect(rect);
  AgentSetWorldRect(rect);
  SetMap(AV_MAP_GAME, 0);
  Listen();
  m_log = LogQueueCreate(0);
  PrefInitialize();  // the shadows read the enum preference ShadowQuality
  AvResetForMap();
}

// The agent view shuts down first, while the agents and the map it works on still exist; the map
// fixture goes last.
void AvTest::TearDown() {
  AvShutdown();
  CharTestFreeContextAndAgents();
  LogQueueDestroy(m_log);
  StopListening();
  // A texture copied from art whose file never arrived (a cursor, a skill
  // icon's overlays) leaves that art to the end of the next frame's texture
  // step: without one it would stay a pending load, and later tests that wait
  // for every load (the texel reads of the controls' fixture) would wait out
  // their bound.
  GrTextureModFrameStep();
  MapTestFixture::TearDown();
}

void AvTest::AddAgent(uint32_t agent, float x, float y, uint32_t teamToken) {
  CharTestCreateAgent(agent, AV_TEST_AGENTDEF, 0, teamToken, x, y);
}

// The agent must already exist in the local world, as the result of the lookup is used directly.
void AvTest::PlaceAgent(uint32_t agent, float x, float y, uint32_t plane) {
  AgentFind(WORLD_LOCAL, agent)->SetPosition({x, y, plane, 0});
}

void AvTest::FaceAgent(uint32_t agent, float dx, float dy) {
  AgentFind(WORLD_LOCAL, agent)->SetFacing({dx, dy}, 1);
}

// An agent that already exists stays where it is, and x and y are then ignored. The bounds are
// filled in before the manager receives the view, and the fixture does not delete the view itself.
AvTestView* AvTest::AddView(uint32_t agent, float x, float y, uint32_t type) {
  if (!AgentIsValid(agent)) AddAgent(agent, x, y);
  auto* view = new AvTestView(agent, type);
  view->m_bounds[1][0] = AV_TEST_RADIUS;
  view->m_bounds[1][1] = AV_TEST_HEIGHT;
  EXPECT_TRUE(ManagerAddView(view));
  return view;
}

// AvMapInit runs again after the change, so a test can switch maps midway through this call.
void AvTest::SetMap(uint32_t kind, uint32_t mapId) {
  MissionCliContext* mission = MissionCliGetContext();
  mission->map = kind;
  mission->mapId = mapId;
  AvMapInit();
}

void AvTest::SetPlayer(uint32_t playerId) { MissionCliGetContext()->playerId = playerId; }

// The swap leaves the shared list empty, so each call returns only the notices since the one
// before.
std::vector<AvTestNotice> AvTest::Notices() {
  std::vector<AvTestNotice> out;
  out.swap(Recorded());
  return out;
}

// Reads the queue until it gives null, which uses the lines up; the severity is not kept.
std::vector<std::string> AvTest::Logs() {
  std::vector<std::string> out;
  int severity;
  while (const wchar* text = LogQueueNext(m_log, &severity)) out.push_back(Text(text));
  return out;
}
