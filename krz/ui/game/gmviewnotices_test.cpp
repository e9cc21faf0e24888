// The game view's notices as scripted sessions on the game view's fixture: a
// table of (notice, record) broadcast in order, each step followed by what it
// did: the calls of the camera, the effects, the selection and the character
// client (recorded by wrappers of those symbols, see CMakeLists.txt), the chat
// lines and notices broadcast, the frames made and destroyed under the game
// view and in its queues, and the changes of the hide reasons. The agents,
// players and the party the notices name are the wrappers' fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frameint.h"
#include "engine/text/text.h"
#include "krz/account/acctcli.h"
#include "krz/agentview/avnotice.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclibuff.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/char/cli/charclihero.h"
#include "krz/cinematic/cinematiccli.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/param/param.h"
#include "krz/party/partycli.h"
#include "krz/friend/friendcli.h"
#include "krz/guild/guildcli.h"
#include "krz/ui/game/gmwindows_least.h"
#include "krz/ui/game/testlib/gminputfakes.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/agenttext/atfloat.h"
#include "krz/ui/game/agenttext/atmodelnumber.h"
#include "krz/ui/game/agenttext/atmodeltext.h"
#include "krz/ui/game/agenttext/atmonolog.h"
#include "krz/ui/game/agenttext/atname.h"
#include "krz/ui/game/agenttext/atparty.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmnoticeprocs.h"
#include "krz/ui/game/gmperson.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiframequeue.h"

// ---------------------------------------------------------------- fakes

namespace {

// An agent can be unknown in two ways: no entry in g_agents, or an entry with valid set to false.
// Both fail AvValidate, but the invalid entry still answers for its flags, player, allegiance and
// position. The member order matters, because the tests fill this struct positionally:
// FakeAgent{true, 0, 7} is a valid agent of player 7 with allegiance 1 at the origin.
struct FakeAgent {
  bool valid = true;
  uint32_t flags = 0;       // character flags
  uint32_t player = 0;      // its player, 0 for none
  uint32_t allegiance = 1;
  Vec3 pos{0, 0, 0};
};

// While g_fake is set the wrappers answer for the agents, players and the
// party below (anything else goes to the real functions) and record the calls.
bool g_fake = false;
// These globals outlive a single test, so SetUp empties them again. The map is ordered by agent
// id, which makes the search from player to agent below repeatable.
std::map<uint32_t, FakeAgent> g_agents;
uint32_t g_controlled = 0, g_focus = 0, g_partyId = 0;
bool g_gameMaster = false;
std::set<uint32_t> g_partyPlayers, g_henchmen, g_heroes;
// No test here puts an entry in, so while g_fake is set each search id is unknown to the view. The
// refusal test relies on that with id 77.
std::map<uint32_t, PartySearchEntry> g_searches;
std::vector<std::string> g_calls;

// Does nothing while g_fake is off, so the wrappers can call it without a condition and the calls
// made while a view is created or destroyed leave no lines.
void Rec(const std::string& line) {
  if (g_fake) g_calls.push_back(line);
}
std::string Num(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
// Gives null both for an unknown agent and while the fakes are off. The answering wrappers
// therefore test g_fake first, and treat null as "no such agent" after that.
const FakeAgent* Agent(uint32_t agent) {
  if (!g_fake) return nullptr;
  const auto it = g_agents.find(agent);
  return it == g_agents.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" {
// Answers.
bool __real__Z10AvValidatej(uint32_t);
// The __wrap_ and __real_ prefixes are the GNU linker's --wrap convention, and the rest is the
// mangled C++ name, which encodes the parameter types ("j" is unsigned int, "fff" three floats).
// If a wrapped function's parameters change, both names here and the linker option must change
// too. The linker does not check the return type, so that has to be kept equal by hand.
bool __wrap__Z10AvValidatej(uint32_t agent) {
  if (g_fake) return Agent(agent) && Agent(agent)->valid;
  return __real__Z10AvValidatej(agent);
}
uint32_t __real__Z14AvGetCharFlagsj(uint32_t);
uint32_t __wrap__Z14AvGetCharFlagsj(uint32_t agent) {
  if (g_fake) return Agent(agent) ? Agent(agent)->flags : 0;
  return __real__Z14AvGetCharFlagsj(agent);
}
uint32_t __real__Z17AvGetCharPlayerIdj(uint32_t);
uint32_t __wrap__Z17AvGetCharPlayerIdj(uint32_t agent) {
  if (g_fake) return Agent(agent) ? Agent(agent)->player : 0;
  return __real__Z17AvGetCharPlayerIdj(agent);
}
bool __real__Z14AvIsPlayerCharj(uint32_t);
bool __wrap__Z14AvIsPlayerCharj(uint32_t agent) {
  if (g_fake) return Agent(agent) && Agent(agent)->player;
  return __real__Z14AvIsPlayerCharj(agent);
}
uint32_t __real__Z19AvGetCharAllegiancej(uint32_t);
// An agent without an entry answers 7, a value that no fake agent in these tests uses, so it
// cannot be mistaken for the friendly 1 or the hostile 3.
uint32_t __wrap__Z19AvGetCharAllegiancej(uint32_t agent) {
  if (g_fake) return Agent(agent) ? Agent(agent)->allegiance : 7;
  return __real__Z19AvGetCharAllegiancej(agent);
}
void __real__Z13AvGetAgentPosP4Vec3j(Vec3*, uint32_t);
// An unknown agent is placed at the origin, which is also where the camera test puts the
// controlled agent. A distance of 0 would be the nearest possible, so silence for an agent that is
// gone cannot come from its position.
void __wrap__Z13AvGetAgentPosP4Vec3j(Vec3* out, uint32_t agent) {
  if (!g_fake) return __real__Z13AvGetAgentPosP4Vec3j(out, agent);
  *out = Agent(agent) ? Agent(agent)->pos : Vec3{0, 0, 0};
}
uint32_t __real__Z15AvGetFocusAgentv();
uint32_t __wrap__Z15AvGetFocusAgentv() { return g_fake ? g_focus : __real__Z15AvGetFocusAgentv(); }
uint32_t __real__Z21CharCliPlayerGetAgentj(uint32_t);
// The inverse of the player id answer above, found by walking all the fake agents. Player 0 means
// "none" and matches nobody, although many fake agents carry it. If two agents shared a player,
// the lower agent id would win.
uint32_t __wrap__Z21CharCliPlayerGetAgentj(uint32_t player) {
  if (!g_fake) return __real__Z21CharCliPlayerGetAgentj(player);
  for (const auto& [id, agent] : g_agents)
    if (agent.player == player && player) return id;
  return 0;
}
uint32_t __real__Z25CharCliAgentGetControlledv();
uint32_t __wrap__Z25CharCliAgentGetControlledv() {
  return g_fake ? g_controlled : __real__Z25CharCliAgentGetControlledv();
}
uint32_t __real__Z18PartyCliGetPartyIdv();
uint32_t __wrap__Z18PartyCliGetPartyIdv() { return g_fake ? g_partyId : __real__Z18PartyCliGetPartyIdv(); }
bool __real__Z18PartyCliFindPlayerjjPj(uint32_t, uint32_t, unsigned*);
// Answers membership and leaves *position unwritten while faking. Party id 0 means no party, so it
// is refused even when g_partyId is 0 as well; without that test a player listed in g_partyPlayers
// would count as a member of no party.
bool __wrap__Z18PartyCliFindPlayerjjPj(uint32_t party, uint32_t player, unsigned* position) {
  if (!g_fake) return __real__Z18PartyCliFindPlayerjjPj(party, player, position);
  return party && party == g_partyId && g_partyPlayers.count(player);
}
bool __real__Z20PartyCliFindHenchmanjjPj(uint32_t, uint32_t, unsigned*);
bool __wrap__Z20PartyCliFindHenchmanjjPj(uint32_t party, uint32_t agent, unsigned* position) {
  if (!g_fake) return __real__Z20PartyCliFindHenchmanjjPj(party, agent, position);
  return party && party == g_partyId && g_henchmen.count(agent);
}
bool __real__Z21PartyCliFindHeroOwnerjjPj(uint32_t, uint32_t, uint32_t*);
// Like the two lookups above, this answers yes or no from a set of agent ids and does not fill in
// *owner while faking.
bool __wrap__Z21PartyCliFindHeroOwnerjjPj(uint32_t party, uint32_t agent, uint32_t* owner) {
  if (!g_fake) return __real__Z21PartyCliFindHeroOwnerjjPj(party, agent, owner);
  return party && party == g_partyId && g_heroes.count(agent);
}
const PartySearchEntry* __real__Z22PartyCliSearchGetPartyj(uint32_t);
const PartySearchEntry* __wrap__Z22PartyCliSearchGetPartyj(uint32_t id) {
  if (!g_fake) return __real__Z22PartyCliSearchGetPartyj(id);
  const auto it = g_searches.find(id);
  return it == g_searches.end() ? nullptr : &it->second;
}
bool __real__Z22MissionCliIsGameMasterv();
bool __wrap__Z22MissionCliIsGameMasterv() { return g_fake ? g_gameMaster : __real__Z22MissionCliIsGameMasterv(); }

// Recorders (they call the real functions).
void __real__Z10GmCamShakefff(float, float, float);
// Each recorder writes its line before it calls the real function. If that function leads to other
// wrapped calls, their lines follow it, so g_calls reads in the order in which the calls were
// entered.
void __wrap__Z10GmCamShakefff(float a, float b, float c) {
  Rec("cam.shake " + Num(a) + " " + Num(b) + " " + Num(c));
  __real__Z10GmCamShakefff(a, b, c);
}
void __real__Z11GmCamJitterff(float, float);
void __wrap__Z11GmCamJitterff(float a, float b) {
  Rec("cam.jitter " + Num(a) + " " + Num(b));
  __real__Z11GmCamJitterff(a, b);
}
void __real__Z12GmCamSetModejj(uint32_t, uint32_t);
void __wrap__Z12GmCamSetModejj(uint32_t mode, uint32_t on) {
  Rec("cam.mode " + std::to_string(mode) + " " + std::to_string(on));
  __real__Z12GmCamSetModejj(mode, on);
}
void __real__Z14GmCamSetMarkerj(uint32_t);
void __wrap__Z14GmCamSetMarkerj(uint32_t marker) {
  Rec("cam.marker " + std::to_string(marker));
  __real__Z14GmCamSetMarkerj(marker);
}
void __real__Z15GmCamSetSubjectj(uint32_t);
void __wrap__Z15GmCamSetSubjectj(uint32_t agent) {
  Rec("cam.subject " + std::to_string(agent));
  __real__Z15GmCamSetSubjectj(agent);
}
void __real__Z16GmCamOnAgentGonej(uint32_t);
void __wrap__Z16GmCamOnAgentGonej(uint32_t agent) {
  Rec("cam.gone " + std::to_string(agent));
  __real__Z16GmCamOnAgentGonej(agent);
}
void __real__Z16GmCamOnBuffAddedRK9GmCamBuff(const GmCamBuff&);
// The three numbers are the skill, the buff's second word and the buff id. The removal below gets
// the buff id alone, so an added buff 901 is matched by "cam.buff- 901".
void __wrap__Z16GmCamOnBuffAddedRK9GmCamBuff(const GmCamBuff& buff) {
  Rec("cam.buff+ " + std::to_string(buff.skillId) + " " + std::to_string(buff.second) + " " +
      std::to_string(buff.buffId));
  __real__Z16GmCamOnBuffAddedRK9GmCamBuff(buff);
}
void __real__Z18GmCamOnBuffRemovedj(uint32_t);
void __wrap__Z18GmCamOnBuffRemovedj(uint32_t buff) {
  Rec("cam.buff- " + std::to_string(buff));
  __real__Z18GmCamOnBuffRemovedj(buff);
}
void __real__Z17GmCamToggleTargetj(uint32_t);
void __wrap__Z17GmCamToggleTargetj(uint32_t agent) {
  Rec("cam.target " + std::to_string(agent));
  __real__Z17GmCamToggleTargetj(agent);
}
void __real__Z18GmCamNoteSelectionv();
void __wrap__Z18GmCamNoteSelectionv() {
  Rec("cam.selection");
  __real__Z18GmCamNoteSelectionv();
}
HSound __real__Z11UiPlaySoundjb(uint32_t, bool);
// Only the file id is recorded; the loop flag is passed on but does not appear in the expected
// lines.
HSound __wrap__Z11UiPlaySoundjb(uint32_t file, bool loop) {
  Rec("sound " + std::to_string(file));
  return __real__Z11UiPlaySoundjb(file, loop);
}
void __real__Z22PostProcEffectsFadeOutf(float);
void __wrap__Z22PostProcEffectsFadeOutf(float seconds) {
  Rec("effects.out " + Num(seconds));
  __real__Z22PostProcEffectsFadeOutf(seconds);
}
void __real__Z22GmViewApplyDeathEffectv();
void __wrap__Z22GmViewApplyDeathEffectv() {
  Rec("effects.death");
  __real__Z22GmViewApplyDeathEffectv();
}
void __real__Z23GmViewApplyScreenEffectjf(uint32_t, float);
void __wrap__Z23GmViewApplyScreenEffectjf(uint32_t preset, float strength) {
  Rec("effects.preset " + std::to_string(preset) + " " + Num(strength));
  __real__Z23GmViewApplyScreenEffectjf(preset, strength);
}
void __real__Z14AvHideOverlaysv();
void __wrap__Z14AvHideOverlaysv() {
  Rec("overlays.hide");
  __real__Z14AvHideOverlaysv();
}
void __real__Z14AvShowOverlaysv();
void __wrap__Z14AvShowOverlaysv() {
  Rec("overlays.show");
  __real__Z14AvShowOverlaysv();
}
void __real__Z17GmWalkStopAutoRunv();
void __wrap__Z17GmWalkStopAutoRunv() {
  Rec("walk.stop");
  __real__Z17GmWalkStopAutoRunv();
}
void __real__Z15GmWalkSetPlayerj(uint32_t);
void __wrap__Z15GmWalkSetPlayerj(uint32_t player) {
  Rec("walk.player " + std::to_string(player));
  __real__Z15GmWalkSetPlayerj(player);
}
void __real__Z14GmLabelHideAllv();
void __wrap__Z14GmLabelHideAllv() {
  Rec("label.hideall");
  __real__Z14GmLabelHideAllv();
}
void __real__Z11GmLabelShowjiPKv(FrameId, int32_t, const void*);
void __wrap__Z11GmLabelShowjiPKv(FrameId parent, int32_t code, const void* payload) {
  Rec("label.show " + std::to_string(code));
  __real__Z11GmLabelShowjiPKv(parent, code, payload);
}
void __real__Z18GmLabelShowMapNamej(FrameId);
void __wrap__Z18GmLabelShowMapNamej(FrameId parent) {
  Rec("label.mapname");
  __real__Z18GmLabelShowMapNamej(parent);
}
void __real__Z13GmMatchCreatej(FrameId);
void __wrap__Z13GmMatchCreatej(FrameId view) {
  Rec("match");
  __real__Z13GmMatchCreatej(view);
}
void __real__Z17AvSelectSetTargetj(uint32_t);
// Recorded in place of the real call while faking, because the agents of a session exist only in
// g_agents. The real selection keeps its state, and a step sees just the order "select 40".
void __wrap__Z17AvSelectSetTargetj(uint32_t agent) {
  Rec("select " + std::to_string(agent));
  if (!g_fake) __real__Z17AvSelectSetTargetj(agent);
}
void __real__Z16AvSelectSetHoverj(uint32_t);
void __wrap__Z16AvSelectSetHoverj(uint32_t agent) {
  Rec("hover " + std::to_string(agent));
  if (!g_fake) __real__Z16AvSelectSetHoverj(agent);
}
void __real__Z20CharCliSendRequest64j(uint32_t);
// This request and the next one are recorded and not sent during a session. This one carries an
// agent id, the next a player id, so the two line names show which kind of report the view chose.
void __wrap__Z20CharCliSendRequest64j(uint32_t agent) {
  Rec("report.agent " + std::to_string(agent));
  if (!g_fake) __real__Z20CharCliSendRequest64j(agent);
}
void __real__Z20CharCliSendRequest66j(uint32_t);
void __wrap__Z20CharCliSendRequest66j(uint32_t player) {
  Rec("report.player " + std::to_string(player));
  if (!g_fake) __real__Z20CharCliSendRequest66j(player);
}
}  // extern "C"

namespace {

// ---------------------------------------------------------------- the session

// Notices the game view broadcasts, as recorded lines.
uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void*) {
  if (!param) return 0;
  switch (hdr->msgId) {
    case COMM_NOTICE_PRINT:
      Rec("print " + std::to_string(static_cast<const CommNoticePrint*>(param)->channel));
      break;
    // The line holds the channel, the speaking agent and the record's last word. A step that
    // broadcasts this notice itself gets the line too, as the listener hears both the test's
    // broadcasts and the view's.
    case 0x1000007F: {
      const auto* line = static_cast<const CharNoticeTextAgent*>(param);
      Rec("chat.agent " + std::to_string(line->value) + " " + std::to_string(line->agent) + " " +
          std::to_string(line->zero));
      break;
    }
    case 0x100000A0:
      Rec("notify");
      break;
    default:
      break;
  }
  return 0;
}

// Pairs a frame procedure with the name written in the expected lines. An entry placed after a
// base class of its own procedure would never be reached, because the lookup stops at the first
// match.
struct ProcName {
  FrameProc proc;
  const char* name;
};
// The more derived procedures first (FrameHasClass sees the whole chain).
const ProcName kProcs[] = {
    {AtModelNumberFrameProc, "AtModelNumber"}, {AtModelTextFrameProc, "AtModelText"},
    {AtMonologFrameProc, "AtMonolog"},         {AtNameFrameProc, "AtName"},
    {AtPartyFrameProc, "AtParty"},             {AtFloatFrameProc, "AtFloat"},
    {GmOverlayProc, "GmOverlay"},              {GmNotifyTextProc, "GmNotifyText"},
    {GmAgentDialogueProc, "GmAgentDialogue"},  {GmHintProc, "GmHint"},
    {GmUnlockBlurbProc, "GmUnlockBlurb"},      {UiFrameQueueProc, "UiFrameQueue"},
    {CtlTextProc, "CtlText"},
};
// A frame whose procedure is not in the table reads "?". That shows up in a comparison only when
// such a frame is made or destroyed during a step, since frames that stay are dropped from the
// result.
std::string ProcOf(FrameId frame) {
  for (const ProcName& p : kProcs)
    if (FrameHasClass(frame, p.proc)) return p.name;
  return "?";
}
// Child codes are easiest to read in hexadecimal: the code of a frame over an agent is the base of
// its range plus the agent id. Agent 40 is 0x28, so its floating text is 1000028, its speech
// 2000028, its name 3000028 and its party marker 4000028.
std::string Hex(int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(code));
  return text;
}

// Frames inside these containers are grandchildren of the view, so Snapshot has to look into each
// one separately. Queue codes are printed in decimal in the "in" lines but in hexadecimal when the
// queue itself is made, so code 97 appears as both "in 97" and "made 61".
constexpr int32_t kQueues[] = {GMVIEW_CODE_NPC_DIALOGUE1, GMVIEW_CODE_NPC_DIALOGUE2, GMVIEW_CODE_HINT,
                               GMVIEW_CODE_NOTIFY_TEXT, GMVIEW_CODE_UNLOCK_BLURB};

// One notice of a session and the lines it must produce: calls and broadcasts
// in order, then "made", "gone", "queued" and "dequeued" frames, then the hide
// reasons that changed ("hide 10-133 +2": bit 1 set on those codes).
struct NoticeStep {
  const char* what;
  uint32_t id;
  void* param;
  std::vector<std::string> expect;
};

uintptr_t AsParam(uint32_t value) { return value; }
// Some notices carry an id in the parameter itself instead of a pointer to a record. The value is
// first widened to pointer size so that the cast fits on a 64-bit build. V(0) is therefore a null
// parameter, which the "hover released" step uses on purpose.
void* V(uint32_t value) { return reinterpret_cast<void*>(AsParam(value)); }

class GmViewNoticesTest : public UiCtlFixture {
 protected:
  static constexpr uint32_t kLocal = 9;
  void SetUp() override {
    UiCtlFixture::SetUp();
    // Refusals are logged once per 10 s of the clock, and the clock starts
    // alike in every test: forget what the tests before this one logged.
    LogMsgOnceForgetForTest();
    // A zeroed client table for all maps, so no map flag is set until SetMapFlags patches a row.
    // The override is given this buffer's address, so m_maps must not be resized afterwards, and
    // TearDown removes the override before the vector is destroyed.
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    m_game = Parent("Game", 0, 0, 1024, 768);
    const FrameId holder = FrameCreate(0, FRAME_STYLE_HIDDEN, 76, ListenerProc, 0, u"Forms");
    // The same forms as the game view's own tests: a form name is registered
    // once per process (the first registration holds), so each places the
    // damage monitor at its own x here too (GmView 10, GmView-Popup 20, full
    // screen 30, windowed 40).
    int32_t x = 10;
    for (const wchar* form : {u"GmView", u"GmView-Popup", u"GmView-FullScreen", u"GmView-Windowed"}) {
      const FrameFormControl control{GMVIEW_CODE_DAMAGE_MONITOR, x, 10, 50, 20,
                                     FRAME_FORM_LEFT | FRAME_FORM_BOTTOM, 0, 0};
      FrameRegisterForm(holder, form, 1024, 768, 1, &control);
      x += 10;
    }
    FrameDestroy(holder);
    // Created outside the game view's tree, so it does not appear in the snapshots. It is
    // registered for just the three notices whose broadcasts the sessions check.
    m_listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 77, ListenerProc, 0, u"Listener");
    for (uint32_t id : {COMM_NOTICE_PRINT, 0x1000007Fu, 0x100000A0u}) FrameRegisterMessage(m_listener, id);
    ParamSetFlag(PARAM_FLAG_PERF, 0);
    SetMap(0, 10);
    MissionCliGetContext()->playerId = kLocal;
    g_agents.clear();
    g_partyPlayers.clear();
    g_henchmen.clear();
    g_heroes.clear();
    g_searches.clear();
    g_controlled = g_focus = g_partyId = 0;
    g_gameMaster = false;
    g_calls.clear();
    // The chat sends of the sessions, recorded without their target.
    GmInputFakeState().chatHook = [](const std::u16string& text, uint32_t) {
      if (!g_fake) return false;
      std::string ascii;
      for (const char16_t c : text) ascii += static_cast<char>(c);
      Rec("chat.send " + ascii);
      return true;
    };
    m_log = LogQueueCreate(0);
  }
  void TearDown() override {
    // The fakes go off first, so that what the view calls while it is being destroyed reaches the
    // real functions and is not answered from a finished session.
    g_fake = false;
    GmInputFakeReset();
    LogQueueDestroy(m_log);
    // Several tests destroy their view themselves and leave its id in m_view, so the id is checked
    // before it is used again. The view goes before the camera is reset and the game context is
    // destroyed.
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    if (FrameIsValid(m_listener)) FrameDestroy(m_listener);
    MissionCliContext* mission = MissionCliGetContext();
    mission->playerFlags = 0;
    mission->playerId = 0;
    GmCamReset();
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }
  // Sets the kind and both map ids together. SetUp uses map 10, and SetMapFlags writes to row 10,
  // so a test that needs map flags has to stay on that map.
  static void SetMap(uint32_t kind, uint32_t mapId) {
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = kind;
    mission->mapId = mapId;
    mission->ownMapId = mapId;
  }
  // Replaces the whole flag word instead of a single bit, so calling it with false also clears all
  // other player flags.
  static void SetObserver(bool on) {
    MissionCliGetContext()->playerFlags = on ? uint32_t{MISSION_PLAYER_OBSERVER} : 0u;
  }
  // Writes the flags word at byte 16 of row 10 of the table. memcpy is used because the table is a
  // plain byte vector, in which a 32-bit write through a cast pointer would break the aliasing
  // rules.
  void SetMapFlags(uint32_t flags) {
    std::memcpy(&m_maps[10 * CONST_MISSION_CLIENT_BYTES + 16], &flags, 4);
  }
  // The fakes are off while the view is built, so its construction works against the real
  // functions. They are switched on and the record is cleared before a step runs. The flags go to
  // the view's procedure as its creation parameter; 1 opens it with a cinematic pending. A test
  // that creates a second view must first turn g_fake off and destroy the old one.
  FrameId Create(uintptr_t flags = 0) {
    g_fake = false;
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, flags, nullptr);
    FrameSetLayer(m_view, -1);
    g_fake = true;
    g_calls.clear();
    return m_view;
  }

  // What exists under the game view and in its queues, by frame.
  std::map<FrameId, std::string> Snapshot() const {
    std::map<FrameId, std::string> frames;
    for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c)) {
      const int32_t code = FrameGetChildCode(c);
      std::string line = Hex(code) + " " + ProcOf(c);
      if (code >= int32_t{GMVIEW_RANGE_FLOATING_TEXT} || code == GMVIEW_CODE_OVERLAY)
        line += " layer " + std::to_string(FrameLookup(c)->relation.m_layer);
      frames[c] = line;
    }
    for (int32_t queue : kQueues) {
      const FrameId q = FrameGetChild(m_view, queue);
      // A queue may not exist: observing has no dialogue or hint queue, and the unlock blurb queue
      // is first made when something needs it.
      if (!q) continue;
      for (FrameId c = FrameGetRelative(q, FRAME_REL_FIRST_CHILD, 0); c;
           c = FrameGetRelative(q, FRAME_REL_NEXT_SIBLING, c))
        frames[c] = "in " + std::to_string(queue) + " " + Hex(FrameGetChildCode(c)) + " " + ProcOf(c);
    }
    return frames;
  }

  // Compares two copies of the hide bytes and joins neighbouring codes with the same change into
  // one line. The numbers after + and - are masks, not bit positions. With before[112] = 1 and
  // after[112] = 0, set is 0 and cleared is 1, which gives "hide 112 -1".
  static std::vector<std::string> HideChanges(const uint8_t* before, const uint8_t* after) {
    std::vector<std::string> lines;
    int32_t code = 0;
    while (code < GMVIEW_CODE_DIRECT_TERM) {
      const uint8_t set = after[code] & ~before[code], cleared = before[code] & ~after[code];
      if (!set && !cleared) {
        ++code;
        continue;
      }
      int32_t last = code;
      // A run ends where either mask differs. If one code between 10 and 133 had already had bit 1
      // set, "+2" would come out as two lines with that code left out, so the single line "hide
      // 10-133 +2" also proves that the whole range changed.
      while (last + 1 < GMVIEW_CODE_DIRECT_TERM &&
             (after[last + 1] & ~before[last + 1]) == set && (before[last + 1] & ~after[last + 1]) == cleared)
        ++last;
      std::string line = "hide " + std::to_string(code);
      if (last != code) line += "-" + std::to_string(last);
      if (set) line += " +" + std::to_string(set);
      if (cleared) line += " -" + std::to_string(cleared);
      lines.push_back(line);
      code = last + 1;
    }
    return lines;
  }

  // Broadcasts each step's notice and compares what it did.
  void Run(const std::vector<NoticeStep>& steps) {
    for (const NoticeStep& step : steps) {
      SCOPED_TRACE(step.what);
      const std::map<FrameId, std::string> before = Snapshot();
      uint8_t hideBefore[GMVIEW_CODE_DIRECT_TERM];
      // The bytes are copied because GmViewGetState gives the live state, which the broadcast is
      // about to change.
      std::memcpy(hideBefore, GmViewGetState().hide, sizeof hideBefore);
      g_calls.clear();
      uintptr_t reply = 0;
      FrameBroadcast(step.id, step.param, &reply);
      std::vector<std::string> got = g_calls;
      const std::map<FrameId, std::string> after = Snapshot();
      // Frames made and gone, each sorted (frame ids are reused).
      std::vector<std::string> made, gone;
      // Frames are matched by id alone. One that is updated in place gives no line, which is why a
      // name update expects an empty list, while a replaced speech bubble gives both a "made" and
      // a "gone" line with the same text. Looking for "in " at position 0 is a starts-with test
      // that picks out the frames inside queues.
      for (const auto& [frame, line] : after)
        if (!before.count(frame)) made.push_back((line.rfind("in ", 0) == 0 ? "queued " : "made ") + line);
      for (const auto& [frame, line] : before)
        if (!after.count(frame)) gone.push_back((line.rfind("in ", 0) == 0 ? "dequeued " : "gone ") + line);
      // Sorting works on the whole line, so the result does not depend on the order in which ids
      // were handed out. It also puts "made 61 UiFrameQueue" before "queued in 97 0
      // GmUnlockBlurb", as "m" sorts before "q".
      std::sort(made.begin(), made.end());
      std::sort(gone.begin(), gone.end());
      got.insert(got.end(), made.begin(), made.end());
      got.insert(got.end(), gone.begin(), gone.end());
      for (const std::string& line : HideChanges(hideBefore, GmViewGetState().hide)) got.push_back(line);
      EXPECT_EQ(got, step.expect);
    }
  }

  // The log lines of the refusals since the last call.
  std::vector<std::string> Refusals() {
    std::vector<std::string> lines;
    int severity = 0;
    while (const wchar* text = LogQueueNext(m_log, &severity)) {
      std::string ascii;
      for (const wchar* c = text; *c; ++c) ascii += static_cast<char>(*c);
      if (ascii.find("GmView: notice") != std::string::npos)
        lines.push_back(std::to_string(severity) + " " + ascii);
    }
    return lines;
  }

  std::vector<uint8_t> m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
  FrameId m_listener = 0;
  LogQueue* m_log = nullptr;
};

// ---------------------------------------------------------------- agents

TEST_F(GmViewNoticesTest, FramesOverAgents) {
  Create();
  AvNoticeFloat floatText{40, 0, u"hit", 0xFFFFFFFF, 0, 0, 0, 0, 0, 0};
  // No text and a value of 12 in the last field, sent as 0x1000000F: the view answers with an
  // AtModelNumber frame. It lands on the same code 1000028 as the text before it, and the removal
  // step for agent 40 has to take both while agent 41's text stays.
  AvNoticeFloat floatNumber{40, 0, nullptr, 0, 0, 0, 0, 0, 0, 12};
  AvNoticeFloat floatMessage{41, 0, u"msg", 0xFFFFFFFF, 0, 0, 0, 0, 0, 0};
  AvNoticeOverlay overlay{40, 0, 0, u"Name", AV_OVERLAY_STYLE_PLAIN, 0xFFFFFFFF, 0, 0, nullptr, 0, 0};
  CharNoticeText17 speech{41, u"hello"};
  // Bit 31 in both words marks flags meant for the name frame. Both flag steps expect no lines,
  // because neither may make or destroy a frame.
  AvNoticeStatus statusName{40, 0x80000000u, 0x80000000u};
  AvNoticeStatus statusOther{40, 0x10, 0x10};
  AvNoticeHiddenDamage overlayColour{0xFFFF0000u, 1};
  Run({
      {"floating text", 0x1000000D, &floatText, {"made 1000028 AtFloat layer -7"}},
      {"floating number", 0x1000000F, &floatNumber, {"made 1000028 AtModelNumber layer -7"}},
      {"floating model text", 0x10000011, &floatMessage, {"made 1000029 AtModelText layer -7"}},
      {"every floating text of agent 40 goes", 0x1000000E, V(40),
       {"gone 1000028 AtFloat layer -7", "gone 1000028 AtModelNumber layer -7"}},
      {"0x10000010 for another agent", 0x10000010, V(41), {"gone 1000029 AtModelText layer -7"}},
      {"0x10000012 with none left", 0x10000012, V(41), {}},
      {"speech", 0x10000017, &speech, {"made 2000029 AtMonolog layer -7"}},
      {"speech again replaces the bubble", 0x10000017, &speech,
       {"made 2000029 AtMonolog layer -7", "gone 2000029 AtMonolog layer -7"}},
      {"speech removed", 0x10000018, V(41), {"gone 2000029 AtMonolog layer -7"}},
      {"name", 0x10000019, &overlay, {"made 3000028 AtName layer -6"}},
      {"name update", 0x1000001B, &overlay, {}},
      {"flags without bit 31 stay with the view", 0x10000009, &statusOther, {}},
      {"flags with bit 31 go to the name", 0x10000009, &statusName, {}},
      {"name removed", 0x1000001A, V(40), {"gone 3000028 AtName layer -6"}},
      {"screen overlay", 0x1000001F, &overlayColour, {"made 9 GmOverlay layer 1"}},
  });
  // The overlay fades from half opacity to nothing and goes.
  const FrameId overlayFrame = FrameGetChild(m_view, GMVIEW_CODE_OVERLAY);
  ASSERT_TRUE(overlayFrame);
  // The opacity is read straight after the broadcast, so the fade has hardly begun. The tolerance
  // of 0.01 allows for the little that may have passed.
  EXPECT_NEAR(FrameGetOpacity(overlayFrame), 0.5f, 0.01f);
}

// The party marker follows the player's agent (0x10000007 by agent, 0x10000048
// by player).
TEST_F(GmViewNoticesTest, PartyMarkerByAgentOrPlayer) {
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  // The wrappers fake the link between player 7 and agent 40 but not the player's group, so the
  // player is also entered in the real character client. That client outlives the test, hence the
  // removal at the end.
  CharCliPlayerSet(7, 40, data, u"Ann");
  CharCliPlayerSetGroup(7, 7);
  CharCliPlayerSetGroupValue(7, 1);
  Create();
  g_agents[40] = FakeAgent{true, 0, 7};
  Run({
      {"a view without a player", 0x10000007, V(41), {}},
      {"the view of player 7's agent", 0x10000007, V(40), {"made 4000028 AtParty layer -7"}},
      {"player 7's party changed", 0x10000048, V(7),
       {"made 4000028 AtParty layer -7", "gone 4000028 AtParty layer -7"}},
  });
  CharCliPlayerRemove(7);
}

// ---------------------------------------------------------------- camera

TEST_F(GmViewNoticesTest, Camera) {
  Create();
  g_controlled = 50;
  g_focus = 50;
  g_agents[50] = FakeAgent{true, 0, 0, 1, {0, 0, 0}};
  g_agents[51] = FakeAgent{true, 0, 0, 1, {300, 400, 0}};      // 500 away
  g_agents[52] = FakeAgent{true, 0, 0, 1, {3000, 4000, 0}};    // 5000 away
  // The first three words are the ones the camera line shows: skill 77, second word 3, buff id
  // 901. The same buff is sent for two agents, and only the one on g_controlled, agent 50, may
  // reach the camera.
  const CharBuffTarget buff{77, 3, 901, 0, 0, 0};
  CharNoticeBuffTarget buffOwn{50, &buff}, buffOther{51, &buff};
  Vec3 eye{}, target{};
  float fov = 0;
  // The infinities stand for "not written". The camera step records no call, so the comparisons
  // after Run are what prove that the view stored its placement through these pointers.
  float eyeOut[3] = {INFINITY, INFINITY, INFINITY}, lookOut[3] = {INFINITY, INFINITY, INFINITY};
  float fovOut = INFINITY;
  CinematicCameraRecord camera{eyeOut, lookOut, &fovOut};
  AvNoticeFocusMarker marker{33, 0, 0, 0, 0};
  CinematicNoticeFade fade{2.5f, 0.5f};
  CinematicNoticeEffect effect{3, 0.25f, 1.5f};
  // Strength falls with distance while the duration passes unchanged. At 500 units both expected
  // results lose 1.6: 4 becomes 2.4 for this agent, and 2 becomes 0.4 for the point below. At 5000
  // units nothing is left, and the camera is not called at all.
  AvNoticeShake nearShake{4.0f, 0.5f, 51};
  AvNoticeShake farShake{4.0f, 0.5f, 52};
  AvNoticeShake goneShake{4.0f, 0.5f, 53};
  CharNoticePointRecord point{2.0f, 0.75f, {300, 400, 0, 0}};
  Run({
      {"agent gone", 0x10000008, V(51), {"cam.gone 51"}},
      {"subject", 0x10000022, V(52), {"cam.subject 52"}},
      {"buff on the controlled agent", 0x10000055, &buffOwn, {"cam.buff+ 77 3 901"}},
      {"buff on another agent", 0x10000055, &buffOther, {}},
      {"buff removed", 0x10000057, V(901), {"cam.buff- 901"}},
      {"marker", 0x1000006F, &marker, {"cam.marker 33"}},
      {"jitter", 0x10000070, &fade, {"cam.jitter 2.5 0.5"}},
      {"shake", 0x10000071, &effect, {"cam.shake 3 0.25 1.5"}},
      {"shake by a near agent", 0x10000072, &nearShake, {"cam.jitter 2.4 0.5"}},
      {"a far agent shakes nothing", 0x10000072, &farShake, {}},
      {"an agent that is gone shakes nothing", 0x10000072, &goneShake, {}},
      {"shake by a point 500 away", 0x10000073, &point, {"cam.jitter 0.4 0.75"}},
      {"the cinematic asks for the placement", 0x1000006E, &camera, {}},
  });
  GmCamGetPlacement(&eye, &target, &fov);
  EXPECT_EQ(eyeOut[0], eye.x);
  EXPECT_EQ(eyeOut[2], eye.z);
  EXPECT_EQ(lookOut[1], target.y);
  EXPECT_EQ(fovOut, fov);
}

// ---------------------------------------------------------------- cinematics

// A map opened with a cinematic: the HUD is hidden until the cinematic ends,
// speech is ignored while it runs, the match window is made once and the
// map-name label waits for the end.
TEST_F(GmViewNoticesTest, CinematicMapStartAndEnd) {
  // With creation flag 1 the HUD is already hidden, so bit 1 is set on codes 10 to 133 before the
  // first step. The first start therefore shows no hide line and its end shows "-2"; the second
  // start has to set the bit again and shows "+2".
  Create(1);
  EXPECT_TRUE(GmViewGetState().flags & GMVIEW_STATE_CINEMATIC_PENDING);
  CharNoticeText17 speech{41, u"hello"};
  Run({
      {"the cinematic starts", 0x10000075, nullptr,
       {"cam.mode 0 1", "walk.stop", "overlays.hide", "label.hideall"}},
      {"speech while it runs is ignored", 0x10000017, &speech, {}},
      {"it ends", 0x10000079, nullptr,
       {"cam.mode 0 0", "match", "overlays.show", "label.mapname", "hide 10-133 -2"}},
      {"speech afterwards", 0x10000017, &speech, {"made 2000029 AtMonolog layer -7"}},
      {"a second cinematic", 0x10000075, nullptr,
       {"cam.mode 0 1", "walk.stop", "overlays.hide", "label.hideall", "hide 10-133 +2"}},
      {"its end makes no second match window", 0x10000079, nullptr,
       {"cam.mode 0 0", "overlays.show", "hide 10-133 -2"}},
  });
  EXPECT_FALSE(GmViewGetState().flags & GMVIEW_STATE_CINEMATIC_PENDING);
}

TEST_F(GmViewNoticesTest, DeathAndRising) {
  for (const bool observing : {false, true}) {
    SCOPED_TRACE(observing ? "observing" : "playing");
    // Set before the view is created, so that both its construction and the notices see the same
    // observer state.
    SetObserver(observing);
    Create();
    CharNoticeValueFloat preset{2, 0.5f};
    // These two notices carry a pointer to the agent id, not the id itself, so V() cannot be used
    // here. The const_cast only satisfies the void* parameter.
    const uint32_t agent = 50;
    if (!observing)
      Run({
          {"death", 0x1000008B, const_cast<uint32_t*>(&agent),
           {"cam.mode 1 1", "effects.death", "sound 265625"}},
          {"rising", 0x1000008C, const_cast<uint32_t*>(&agent),
           {"cam.mode 1 0", "walk.stop", "effects.out 1", "sound 265626"}},
          {"screen effect", 0x10000034, &preset, {"effects.preset 2 0.5"}},
      });
    else
      Run({
          {"death", 0x1000008B, const_cast<uint32_t*>(&agent), {"cam.mode 1 1"}},
          {"rising", 0x1000008C, const_cast<uint32_t*>(&agent), {"cam.mode 1 0", "walk.stop"}},
      });
    // Turned off so that the destruction is neither faked nor recorded; Create turns it on again
    // for the second pass.
    g_fake = false;
    FrameDestroy(m_view);
  }
}

// ---------------------------------------------------------------- chat and speech

TEST_F(GmViewNoticesTest, ChatAndSpeech) {
  Create();
  g_agents[40] = FakeAgent{true, 0, 7};
  // The chat lines are coded texts, as the clients send them: the HUD's chat
  // log lays them out too.
  const std::u16string coded = TextEncode(1);
  const wchar* line = coded.c_str();
  CommNoticePrint error{7, line}, system{10, line};
  // The fields used are the channel, the text, the speaking agent and the last word. Three records
  // differ in channel or last word, and just the one with channel 1 and a last word of 0 makes a
  // bubble. The "chat.agent" line comes from the listener in all three cases.
  CharNoticeTextAgent npc{1, line, nullptr, 41, 0};
  CharNoticeTextAgent npcQuiet{11, line, nullptr, 41, 1};
  CharNoticeTextAgent npcOther{4, line, nullptr, 41, 0};
  // This record names a player, so the view has to find the agent first: player 7 leads to agent
  // 40 and a bubble at 2000028. Player 8 has no fake agent, the lookup gives 0, and no bubble is
  // made.
  CharNoticeTextAbout player{3, line, 7};
  CharNoticeTextAbout playerGuild{9, line, 7};
  CharNoticeTextAbout nobody{3, line, 8};
  MissionNoticeAnnounce label{u"title", nullptr, 0, -1.0f, 0xFFFFFFFF};
  MissionNoticeText notify{u"note"};
  Run({
      {"channel 7 is also the error text", 0x1000007E, &error, {"print 7", "sound 230194", "made 4 CtlText"}},
      {"another channel is only a line", 0x1000007E, &system, {"print 10"}},
      {"an NPC line on channel 1 speaks", 0x1000007F, &npc,
       {"chat.agent 1 41 0", "made 2000029 AtMonolog layer -7"}},
      {"word 4 set: no speech", 0x1000007F, &npcQuiet, {"chat.agent 11 41 1"}},
      {"channel 4: no speech", 0x1000007F, &npcOther, {"chat.agent 4 41 0"}},
      {"a player's line over its agent", 0x10000081, &player, {"made 2000028 AtMonolog layer -7"}},
      {"a channel without speech", 0x10000081, &playerGuild, {}},
      {"a player without an agent", 0x10000081, &nobody, {}},
      {"a label", 0x10000029, &label, {"label.show 0"}},
      {"a notification is queued", 0x100000A0, &notify, {"notify", "queued in 96 0 GmNotifyText"}},
  });
  // On a game map of flag bit 18 nobody speaks over a head.
  g_fake = false;
  FrameDestroy(m_view);
  SetMap(1, 10);
  // 0x40000 is bit 18. The map is set up before the new view is made, and the new view also starts
  // without the bubbles of the first session.
  SetMapFlags(0x40000);
  Create();
  Run({
      {"no speech on this map", 0x1000007F, &npc, {"chat.agent 1 41 0"}},
      {"nor for players", 0x10000081, &player, {}},
  });
}

TEST_F(GmViewNoticesTest, NpcDialogueQueueOrChat) {
  Create();
  // Coded texts, as the character client sends them: the HUD's chat log
  // lays out the line that goes to the chat.
  const std::u16string text = TextEncode(1), text2 = TextEncode(1);
  // The last field is the kind that selects the queue: 0 goes to queue 93, the 1 of the next
  // record to queue 92. Inside the queue the frame's child code is the speaker's agent id, so 41
  // reads as 29 and 42 as 2a.
  CharNotice0C first{41, text.c_str(), text2.c_str(), 0, 0};
  CharNotice0C second{42, text.c_str(), text2.c_str(), 0, 1};
  Run({
      {"kind 0 to NpcDialogue2", 0x1000000C, &first, {"queued in 93 29 GmAgentDialogue"}},
      {"another kind to NpcDialogue1", 0x1000000C, &second, {"queued in 92 2a GmAgentDialogue"}},
  });
  EXPECT_EQ(FrameTestStyles(FrameGetChild(FrameGetChild(m_view, 93), 41), 0x1000), 0x1000u);
  // Hidden by the customization: the line goes to the chat (text 2 first) on
  // channel 11, which the game view shows over the speaker too.
  GmViewSetControlShown(m_view, GMVIEW_CODE_NPC_DIALOGUE2, false, GMVIEW_SHOW_CUSTOMIZE);
  // The one notice leads to a chain: the view broadcasts an agent chat line, the listener records
  // it as "chat.agent 11 41 0", and the view receives its own broadcast and makes the bubble over
  // agent 41.
  Run({{"hidden queue", 0x1000000C, &first, {"chat.agent 11 41 0", "made 2000029 AtMonolog layer -7"}}});
}

TEST_F(GmViewNoticesTest, HintsQueuedOncePerId) {
  Create();
  // The id 7 is also the child code of the hint inside queue 95. The second identical notice
  // expects no line, so the hint is neither doubled nor replaced, and the close notice needs just
  // the id.
  CharNoticeHint hint{7, u"data", 0, 15500, 0};
  CharNoticeId close{7};
  Run({
      {"a hint", 0x100000DF, &hint, {"queued in 95 7 GmHint"}},
      {"the same hint again", 0x100000DF, &hint, {}},
      {"closed", 0x100000E0, &close, {"dequeued in 95 7 GmHint"}},
  });
  GmViewSetControlShown(m_view, GMVIEW_CODE_HINT, false, GMVIEW_SHOW_CUSTOMIZE);
  Run({{"hidden: nothing", 0x100000DF, &hint, {}}});
}

TEST_F(GmViewNoticesTest, HeroAiModeLineAndQuestName) {
  Create();
  CharHeroActive hero{};
  hero.hero = 3;
  hero.agent = 60;
  // Modes 0 to 2 each have a text and give one line on channel 11. Mode 3 is the first without one
  // and is covered by the refusal test.
  for (uint32_t mode = 0; mode < 3; ++mode) {
    hero.aiMode = mode;
    Run({{"a mode with a text", 0x1000003A, &hero, {"print 11"}}});
  }
  CharNoticeChallenge unknown{};
  unknown.id = 999;
  Run({{"a quest the character client does not know", 0x10000149, &unknown, {}}});
}

// ---------------------------------------------------------------- selection

TEST_F(GmViewNoticesTest, SelectionFlagsAndReports) {
  Create();
  g_controlled = 50;
  // The flag 0x10 on the controlled character is needed here: without it the party tests fail for
  // others while playing, and neither report would be sent.
  g_agents[50] = FakeAgent{true, 0x10, kLocal};
  g_agents[40] = FakeAgent{true, 0, 7};     // a party member's character
  g_agents[41] = FakeAgent{true, 0, 8};     // a stranger
  g_agents[42] = FakeAgent{true, 0, 0};     // a henchman
  g_agents[43] = FakeAgent{false, 0, 0};    // gone
  g_partyId = 5;
  g_partyPlayers = {kLocal, 7};
  g_henchmen = {42};
  // The first word holds the flags and the second the agent, or the player for notice 0x100000B2.
  // The click flag adds "cam.selection". The report depends on party membership instead: player 7
  // is reported by player id, henchman 42 by agent id, and the stranger not at all.
  UiMsgGameSelect click{FLAG_DUE_TO_CLICK, 40}, dbl{FLAG_DBL_CLICK | FLAG_DUE_TO_CLICK, 41};
  UiMsgGameSelect quiet{FLAG_NO_INTERACT, 42}, gone{0, 43}, byPlayer{FLAG_DUE_TO_CLICK, 7};
  UiMsgGameSelect byUnknownPlayer{0, 12};
  Run({
      {"a party member by a click", 0x100000B1, &click, {"select 40", "report.player 7", "cam.selection"}},
      {"a stranger by a double click", 0x100000B1, &dbl, {"select 41", "cam.selection"}},
      {"a henchman, not by a click", 0x100000B1, &quiet, {"select 42", "report.agent 42"}},
      {"a gone agent is not selected", 0x100000B1, &gone, {}},
      {"by player id", 0x100000B2, &byPlayer, {"select 40", "report.player 7", "cam.selection"}},
      {"a player without an agent", 0x100000B2, &byUnknownPlayer, {}},
  });
  // Key action 208 held: selected, not reported.
  GmViewGetState().flags |= GMVIEW_STATE_HOLD_208;
  uint32_t held = 0;
  FrameBroadcast(0x1000019B, nullptr, &held);
  EXPECT_EQ(held, 1u);
  Run({{"held", 0x100000B1, &click, {"select 40", "cam.selection"}}});
}

// The party tests as a truth table over observing, the controlled character's
// flag 0x10 and party membership.
TEST_F(GmViewNoticesTest, PartyTestsTruthTable) {
  // The eight combinations use the same ids. While playing with the flag set but without
  // membership, for example, agents 40, 42 and 44 must all fail; while observing they pass even
  // with the flag clear and nobody in the party.
  for (const bool observing : {false, true}) {
    SetObserver(observing);
    Create();
    g_controlled = 50;
    g_partyId = 5;
    for (const bool flag : {false, true}) {
      for (const bool member : {false, true}) {
        SCOPED_TRACE(std::string(observing ? "observing" : "playing") + (flag ? " flag" : "") +
                     (member ? " member" : ""));
        g_agents.clear();
        g_agents[50] = FakeAgent{true, flag ? 0x10u : 0u, kLocal};
        g_agents[40] = FakeAgent{true, 0, 7};
        // Agents 42 and 44 have no player, so while playing they can be accepted only through the
        // henchman and hero lookups. Agent 40 goes through player 7.
        g_agents[42] = FakeAgent{true, 0, 0};
        g_agents[44] = FakeAgent{true, 0, 0};
        g_partyPlayers = member ? std::set<uint32_t>{kLocal, 7} : std::set<uint32_t>{kLocal};
        g_henchmen = member ? std::set<uint32_t>{42} : std::set<uint32_t>{};
        g_heroes = member ? std::set<uint32_t>{44} : std::set<uint32_t>{};
        const bool expected = observing || (flag && member);
        // Id 0 is refused and the own player and character are accepted in all eight combinations,
        // so these four checks do not use the expected value.
        EXPECT_FALSE(GmViewIsPartyPlayer(0));
        EXPECT_FALSE(GmViewIsPartyAgent(0));
        EXPECT_TRUE(GmViewIsPartyPlayer(kLocal));
        EXPECT_EQ(GmViewIsPartyAgent(50), true);
        EXPECT_EQ(GmViewIsPartyPlayer(7), expected);
        EXPECT_EQ(GmViewIsPartyAgent(40), expected);
        EXPECT_EQ(GmViewIsPartyAgent(42), expected);
        EXPECT_EQ(GmViewIsPartyAgent(44), expected);
      }
    }
    g_fake = false;
    FrameDestroy(m_view);
  }
}

TEST_F(GmViewNoticesTest, TargetsTradeButtonHoverAndCamera) {
  Create();
  g_agents[40] = FakeAgent{true, 0, 7, 1};   // another player, friendly
  g_agents[41] = FakeAgent{true, 0, 8, 3};   // another player, hostile
  g_agents[50] = FakeAgent{true, 0, kLocal, 1};
  g_agents[42] = FakeAgent{true, 0, 0, 1};   // an NPC
  // The first field is the target. A 1 in the second field goes with the "hover" line and a 1 in
  // the last field with "cam.target 0". The trade button is code 112 and starts hidden, so the
  // friendly player clears bit 0. After the hostile one has set it again, the own character and
  // the NPC change nothing and give no hide line.
  AvNoticeTargets friendly{40, 0, 0, 0, 0, 0}, hostile{41, 1, 0, 0, 0, 0};
  AvNoticeTargets own{50, 0, 0, 0, 0, 1}, npc{42, 0, 0, 0, 0, 0};
  Run({
      {"a friendly player shows the trade button", 0x10000020, &friendly, {"hide 112 -1"}},
      {"a hostile one hides it; hover", 0x10000020, &hostile, {"hover 41", "hide 112 +1"}},
      {"the own character; camera target cleared", 0x10000020, &own, {"cam.target 0"}},
      {"an NPC", 0x10000020, &npc, {}},
  });
}

// ---------------------------------------------------------------- map, labels and HUD

TEST_F(GmViewNoticesTest, MapLabelsAndHud) {
  Create();
  // The bit arms the map-name label: the first guild notice uses it up, and the next one finds
  // nothing to do.
  GmViewGetState().flags |= GMVIEW_STATE_GUILD_LABEL;
  g_agents[40] = FakeAgent{};
  // Both records name map 10, and only the second word differs. The blurb queue is made by the
  // account flag before them, so this step and the skill step add frames to an existing queue. All
  // three blurbs have child code 0 and are told apart by frame id.
  CharNoticeMapExtra extraOff{10, 0}, extraOn{10, 1};
  AccountNoticeFlag flag{1, 1, 0, 0};
  AccountNoticeSkill skill{5, 0};
  Run({
      {"the local player changed", 0x10000021, V(12), {"walk.player 12"}},
      {"hover held", 0x10000185, V(40), {"hover 40"}},
      {"hover released", 0x10000185, V(0), {}},
      {"an agent without a view is no hover agent", 0x10000185, V(41), {}},
      {"guild data shows the map name once", 0x100000C9, nullptr, {"label.mapname"}},
      {"again: nothing", 0x100000CA, nullptr, {}},
      {"an account flag's blurb makes the queue", 0x100000BC, &flag,
       {"made 61 UiFrameQueue", "queued in 97 0 GmUnlockBlurb"}},
      {"a map extra without word 1", 0x100000C0, &extraOff, {}},
      {"a map extra with it", 0x100000C0, &extraOn, {"queued in 97 0 GmUnlockBlurb"}},
      {"a skill", 0x100000C1, &skill, {"queued in 97 0 GmUnlockBlurb"}},
      {"a gadget's text is nothing to the view", 0x100000A2, nullptr, {}},
  });
  // The release cleared the bit, and the later notice for agent 41, which has no entry in
  // g_agents, must not have set it again.
  EXPECT_FALSE(GmViewGetState().flags & GMVIEW_STATE_HOVER_HELD);
}

TEST_F(GmViewNoticesTest, GameMasterExamineMode) {
  Create();
  // The notice is a toggle that works for a game master only, so this step must leave the mode
  // off; otherwise the next one would switch it off instead of on.
  Run({{"not a game master", 0x10000192, nullptr, {}}});
  g_gameMaster = true;
  AvNoticeTargets target{40, 0, 0, 0, 0, 0};
  Run({
      {"examine mode on", 0x10000192, nullptr, {"print 10"}},
      {"a target change examines", 0x10000020, &target, {"chat.send /.examine 0"}},
      {"examine the target", 0x10000191, nullptr, {"chat.send /.examine 0"}},
      {"off", 0x10000192, nullptr, {"print 10"}},
  });
  // The toggle above has ended with the mode off, so the bit is set by hand. Notice 0x1000008A
  // must clear it once the player is no longer a game master.
  GmViewGetState().flags |= GMVIEW_STATE_GM_EXAMINE;
  g_gameMaster = false;
  FrameBroadcast(0x1000008A, nullptr, nullptr);
  EXPECT_FALSE(GmViewGetState().flags & GMVIEW_STATE_GM_EXAMINE);
}

TEST_F(GmViewNoticesTest, GuildInvitationsAndGameMasterSkillLines) {
  Create();
  GuildInvitation invitation{};
  // sizeof a u"" literal counts bytes and includes the terminator, so five letters copy 12 bytes
  // and the name ends properly.
  std::memcpy(invitation.guildName, u"Guild", sizeof u"Guild");
  std::memcpy(invitation.name, u"Inviter", sizeof u"Inviter");
  // The notice holds a pointer to the invitation, so changing its kind inside the loop changes
  // what the next broadcast carries. Kinds 0 to 2 print a line on channel 10, and 3 prints
  // nothing.
  GuildNoticeInvitation notice{&invitation};
  for (uint32_t kind = 0; kind < 4; ++kind) {
    invitation.kind = kind;
    Run({{"an invitation", 0x100000D3, &notice, kind < 3 ? std::vector<std::string>{"print 10"}
                                                         : std::vector<std::string>{}}});
  }
  // The skill-use notices reach a game master's view once key action 76
  // subscribes them. Each goes with its whole record (0x10000027 carries the
  // activation times after the skill, which the skill monitor reads).
  AvNoticeSkillTime use{40, 1, 0, 0};
  for (uint32_t id = 0x10000023; id <= 0x10000027; ++id) FrameRegisterMessage(m_view, id);
  for (uint32_t id = 0x10000023; id <= 0x10000027; ++id)
    Run({{"a skill line", id, &use, {"print 5"}}});
  // Valid skill ids run from 0 to CONST_SKILLS - 1, so this is the first value past the end. It
  // must print nothing and leave one refusal in the log.
  AvNoticeSkill unknown{40, CONST_SKILLS};
  Run({{"a skill the game does not have", 0x10000024, &unknown, {}}});
  EXPECT_EQ(Refusals(), std::vector<std::string>{"2 GmView: notice 0x10000024 ignored: skill id out of range"});
}

// A friend of the friends category going offline or coming online joins the
// person notices; other categories and changes do not.
TEST_F(GmViewNoticesTest, FriendStatusToPersonNotices) {
  Create();
  FriendRecord record{};
  std::memcpy(record.friendName, u"Pal", sizeof u"Pal");
  std::memcpy(record.characterName, u"Pal Char", sizeof u"Pal Char");
  struct Case {
    uint32_t category, oldStatus, newStatus;
    int type;  // the notice made: GM_PERSON_OFFLINE or _ONLINE; -1 none
  };
  // In the friends category, 2 to 0 is going offline and 0 to 1 is coming online. A change between
  // two non-zero statuses (1 to 2), a change from 0 to 4 and an unchanged 0 make no notice, and
  // neither does category 2.
  const Case cases[] = {
      {1, 2, 0, GM_PERSON_OFFLINE}, {1, 0, 1, GM_PERSON_ONLINE}, {1, 0, 4, -1}, {1, 1, 2, -1},
      {2, 2, 0, -1},                {1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    // The pending notices are kept outside the view, so they are cleared for each case; otherwise
    // an earlier entry would spoil the counts of 0 and 1.
    GmPersonClear();
    record.category = c.category;
    record.status = c.newStatus;
    FriendNoticeChanged changed{&record, c.category, c.oldStatus};
    FrameBroadcast(0x10000089, &changed, nullptr);
    GmPersonPending pending{};
    if (c.type < 0) {
      EXPECT_EQ(GmPersonGetPendingCount(), 0u) << c.category << " " << c.oldStatus << " -> " << c.newStatus;
      continue;
    }
    ASSERT_EQ(GmPersonGetPendingCount(), 1u) << c.category << " " << c.oldStatus << " -> " << c.newStatus;
    ASSERT_TRUE(GmPersonGetPending(0, &pending));
    EXPECT_EQ(pending.type, uint32_t(c.type));
    EXPECT_EQ(std::u16string(pending.friendName), u"Pal");
    EXPECT_EQ(std::u16string(pending.characterName), u"Pal Char");
    EXPECT_EQ(std::u16string(pending.guildMemberName), u"");
  }
}

// ---------------------------------------------------------------- refusals

// Values from the server that would break the game view's invariants: each is
// logged once at severity 2 and the notice changes nothing.
TEST_F(GmViewNoticesTest, RefusedValuesChangeNothing) {
  Create();
  // The ranges of child codes are 0x1000000 apart, so an id this large would give a floating text
  // a code in the speech range. Player 7 is tied to this agent so that a player's line reaches the
  // same limit through the lookup.
  g_agents[0x1000001] = FakeAgent{true, 0, 7};
  AvNoticeFloat farFloat{0x1000001, 0, u"x", 0, 0, 0, 0, 0, 0, 0};
  CharNoticeText17 farSpeech{0x1000002, u"x"};
  AvNoticeOverlay farName{0x1000003, 0, 0, u"x", 0, 0, 0, 0, nullptr, 0, 0};
  AvNoticeStatus farStatus{0x1000004, 0x80000000u, 0x80000000u};
  const std::u16string coded = TextEncode(1);  // chat lines are coded texts
  // Agent 0x1000005 is 16777221 in decimal. The line is still expected in the record because the
  // listener hears the test's own broadcast; the view adds no bubble to it.
  CharNoticeTextAgent farLine{1, coded.c_str(), nullptr, 0x1000005, 0};
  CharNoticeTextAbout farPlayer{1, coded.c_str(), 7};
  AccountNoticeUnlock feature{132, 3, 1};
  uint32_t unknownSearch = 77;
  CharHeroActive hero{};
  hero.agent = 60;
  hero.aiMode = 3;
  Run({
      {"a floating text past the range", 0x1000000D, &farFloat, {}},
      {"its removal", 0x1000000E, V(0x1000001), {}},
      {"speech past the range", 0x10000017, &farSpeech, {}},
      {"a name past the range", 0x10000019, &farName, {}},
      {"its update", 0x1000001B, &farName, {}},
      {"its flags", 0x10000009, &farStatus, {}},
      {"an NPC line past the range", 0x1000007F, &farLine, {"chat.agent 1 16777221 0"}},
      {"a player's line past the range", 0x10000081, &farPlayer, {}},
      {"an unknown account feature", 0x10000001, &feature, {}},
      {"an unknown party search", 0x10000135, &unknownSearch, {}},
      {"a hero AI mode without a text", 0x1000003A, &hero, {}},
  });
  const std::vector<std::string> expected = {
      "2 GmView: notice 0x1000000d ignored: agent id out of range",
      "2 GmView: notice 0x1000000e ignored: agent id out of range",
      "2 GmView: notice 0x10000017 ignored: agent id out of range",
      "2 GmView: notice 0x10000019 ignored: agent id out of range",
      "2 GmView: notice 0x1000001b ignored: agent id out of range",
      "2 GmView: notice 0x10000009 ignored: agent id out of range",
      "2 GmView: notice 0x1000007f ignored: agent id out of range",
      "2 GmView: notice 0x10000081 ignored: agent id out of range",
      "2 GmView: notice 0x10000001 ignored: msg.feature < ACCOUNT_FEATURES",
      "2 GmView: notice 0x10000135 ignored: searchParty",
      "2 GmView: notice 0x1000003a ignored: hero AI mode out of range",
  };
  EXPECT_EQ(Refusals(), expected);
  // Once: the same refusal again logs nothing more.
  Run({{"again", 0x1000000D, &farFloat, {}}});
  // The first call to Refusals emptied the queue, so an empty result here means that the repeated
  // notice logged nothing.
  EXPECT_TRUE(Refusals().empty());
}

// Observing, the player HUD's queues are not made: a dialogue line goes to the
// chat and a hint is dropped, each logged once.
TEST_F(GmViewNoticesTest, ObservingWithoutQueues) {
  SetObserver(true);
  Create();
  ASSERT_FALSE(FrameGetChild(m_view, GMVIEW_CODE_NPC_DIALOGUE1));
  ASSERT_FALSE(FrameGetChild(m_view, GMVIEW_CODE_HINT));
  const std::u16string text = TextEncode(1), text2 = TextEncode(1);  // coded, as sent
  CharNotice0C line{41, text.c_str(), text2.c_str(), 0, 1};
  CharNoticeHint hint{7, u"data", 0, 15500, 0};
  CharNoticeId close{7};
  // The dialogue falls back to the chat and from there to a bubble, just as it does with a hidden
  // queue. The close of a hint has nothing to act on and is passed over without a log line, so two
  // refusals are expected for three notices.
  Run({
      {"a dialogue line", 0x1000000C, &line, {"chat.agent 11 41 0", "made 2000029 AtMonolog layer -7"}},
      {"a hint", 0x100000DF, &hint, {}},
      {"a hint's close", 0x100000E0, &close, {}},
  });
  const std::vector<std::string> expected = {
      "2 GmView: notice 0x1000000c ignored: dialogueFrame",
      "2 GmView: notice 0x100000df ignored: hintQueueFrame",
  };
  EXPECT_EQ(Refusals(), expected);
}

}  // namespace

// ---- For the other tests of this executable (gmviewinput_test.cpp): the
// agents the wrappers fake, the controlled character and the calls recorded.
void GmViewNoticeFakesEngage(bool on) {
  g_fake = on;
  g_agents.clear();
  g_controlled = 0;
  g_calls.clear();
}
// The agent is valid, stands at the origin and has no player, so it does not count as a player's
// character. A second call with the same id replaces the first.
void GmViewNoticeFakeAgent(uint32_t agent, uint32_t flags, uint32_t allegiance) {
  FakeAgent fake;
  fake.flags = flags;
  fake.allegiance = allegiance;
  g_agents[agent] = fake;
}
void GmViewNoticeFakeControlled(uint32_t agent) { g_controlled = agent; }
// The swap hands over the record and leaves it empty, so each call gives just the lines recorded
// since the one before.
std::vector<std::string> GmViewNoticeFakeTake() {
  std::vector<std::string> calls;
  calls.swap(g_calls);
  return calls;
}
