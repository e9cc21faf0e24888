// Fuzz target: the agent view commands as the character client and the other
// module clients drive them from server values. The input is a script of
// steps; each step is an operation byte, then an agent byte and the
// operation's values. Agents: 0 (the hidden shared view's record), 1..3
// character views of monster classes (the run has no player assets), 4 an
// agent without a view, 5 an agent id at the agents' limit, 6 and 7 item
// views (an item the item client knows, and one it does not), 8 and 9 gadget
// views (a kind with a model of active, idle and launch sequences, and a kind
// without a model file), or a raw 32-bit id. Views of every type may be made
// again for any agent, and removed. Values are small ones that reach the
// commands' cases or raw 32-bit words; floats come from a table of specials
// (0, +-1, NaN, the infinities, huge values) or are raw bits. Between steps
// the views update and render (frame times from a table of real ones), on
// the recording device with the sound fake.
// Nothing may assert or read outside an array.
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/agent/agent.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/testlib/grrecorder.h"
#include "engine/map/mapapi.h"
#include "engine/map/testlib/maptestlib.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcinematic.h"
#include "krz/agentview/avitem.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avserver.h"
#include "krz/char/charcli.h"
#include "krz/const/constdata.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlpose.h"
#include "engine/model/testlib/mdltestlib.h"
#include "krz/char/testlib/charagents.h"
#include "krz/gadget/cli/gdcliapi.h"
#include "krz/gadget/cli/gdclipriv.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/pref/prapi.h"

namespace {

constexpr uint32_t kAgentDef = 8;
constexpr uint32_t kLimitAgent = 0x10000;
// The item and gadget views' agents, items, kinds and model files.
constexpr uint32_t kItemAgent = 6, kUnknownItemAgent = 7, kGadgetAgent = 8, kBareGadgetAgent = 9;
constexpr uint32_t kItem = 50, kUnknownItem = 51;
constexpr uint32_t kKind = 2, kBareKind = 3;
constexpr uint32_t kItemFile = 0x7100, kGadgetFile = 0x7B0;
constexpr uint32_t kGlintFile = 23098, kDropEffectFile = 84584;
constexpr uint32_t kSeqActive = 0x35E6AE29, kSeqIdle = 0x36F05E31, kSeqLaunch = 0x6EBF21C4;
constexpr uint32_t kLaunchPoint = 34894, kDropPoint = 36543;

// A model file of the sequences {id, length in s} (sorted by id) with event 1
// at 0.3 s into each, and action points of the keys on its one bone.
std::vector<uint8_t> ModelFile(std::vector<std::pair<uint32_t, float>> sequences,
                               std::vector<uint32_t> points) {
  MdlTestExpandedSkeleton s;
  s.bones.resize(1);
  s.finalPops = 1;
  int32_t at = 0;
  for (const auto& [id, seconds] : sequences) {
    MdlTestSequence q;
    q.id = id;
    q.start = at;
    q.end = at + int32_t(seconds * 100000);
    q.firstEvent = uint8_t(s.events.size());
    s.events.push_back({uint32_t(at + 30000), 1});
    q.endEvent = uint8_t(s.events.size());
    at = q.end + 1000;
    s.sequences.push_back(q);
  }
  if (s.sequences.empty()) s.sequences.resize(1);
  s.bones[0].flags |= uint32_t(points.size()) << MDL_BONE_ACTION_POINT_SHIFT;
  for (uint32_t key : points) {
    std::array<uint8_t, 24> point = {};
    memcpy(point.data(), &key, 4);
    s.actionPoints.push_back(point);
  }
  MdlTestExpandedGeometry g;
  MdlTestGeoset geoset;
  for (auto& level : geoset.indices) level = {0, 1, 2};
  geoset.vertices.assign(3 * MdlFvfGetVertexSize(geoset.fvf), 0);
  g.geosets.push_back(geoset);
  MdlChunkLayout layout;
  const MdlBytes geometry = MdlTestBuildGeometry(g, &layout);
  const MdlBytes skeleton = MdlTestBuildSkeleton(s, &layout);
  const MdlBytes bytes = MdlTestBuildRiff(
      MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, geometry}, {MDL_CHUNK_SKELETON, skeleton}});
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void WriteFile(uint32_t fileId, const std::vector<uint8_t>& bytes) {
  HFile file = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
  if (!file) abort();
  FileWrite(file, bytes.data(), unsigned(bytes.size()));
  HandleClose(file);
}

int g_instance;
void IgnoreNotice(const AgentNotice*) {}
void Factory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance, float*,
             uint32_t*) {
  *callback = IgnoreNotice;
  *instance = &g_instance;
}

// The process-wide state: the content archive, the recording device, the flat
// ground and the preferences. The map, the agents and the module contexts are
// made for every input.
struct World {
  CGrRecorder recorder;
  HGrDevice device = nullptr;
  PropContext* context = nullptr;  // the set-up's own
  World() {
    // The content archive the models and preferences read, in a folder of
    // the run's own.
    char dir[] = "/tmp/av_command_fuzzXXXXXX";
    if (mkdtemp(dir)) {
      std::u16string path;
      for (const char* c = dir; *c; ++c) path.push_back(char16_t(*c));
      path += u"/content.dat";
      unsigned error = 0;
      FileArchiveSetDefault(FileArchiveOpen(path.c_str(), FILE_OPEN_WRITE, &error));
    }
    context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
    device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    GrDeviceValidate(device);
    GrDeviceSetCurrent(device);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    MapTestSetTerrainHeight([](float, float) { return -100.0f; });
    PrefInitialize();
    // The item's model, its glint and drop effect, and the gadget kind's model.
    WriteFile(kItemFile, ModelFile({{0x303E5306, 1.0f}}, {}));
    WriteFile(kGlintFile, ModelFile({{1, 1.0f}}, {}));
    WriteFile(kDropEffectFile, ModelFile({{1, 0.5f}}, {kDropPoint}));
    WriteFile(kGadgetFile,
              ModelFile({{kSeqActive, 1.0f}, {kSeqIdle, 1.0f}, {kSeqLaunch, 1.0f}}, {kLaunchPoint}));
    // Every input makes its own context; the set-up's goes, so nothing of it
    // outlives the run.
    PropContextDestroy(context);
    PropContextSet(nullptr);
    context = nullptr;
  }
};

struct Script {
  CharFuzzReader in;
  bool raw = false;

  uint32_t Agent() {
    const uint32_t pick = in.U8();
    if (pick & 0x80) return in.U32();
    switch (pick % 10) {
      case 5: return kLimitAgent;
      default: return pick % 10;  // 0..4, the item and gadget views 6..9
    }
  }
  uint32_t Small(uint32_t range) { return raw ? in.U32() : in.U8() % range; }
  float Float() {
    static constexpr float kSpecials[] = {0.0f, 1.0f, -1.0f, 0.5f, -0.25f, 2.5f, 1e30f, -1e30f,
                                          std::numeric_limits<float>::quiet_NaN(),
                                          std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(), 1e-30f};
    const uint32_t pick = in.U8();
    if (pick & 0x80) return in.F32();
    return kSpecials[pick % (sizeof(kSpecials) / sizeof(kSpecials[0]))];
  }
  MapPoint Point() { return {Float(), Float(), Small(3), 0}; }
};

// The character client's entries: every one the agent view maps, or a raw
// id.
uint32_t Entry(Script& s) {
  const uint32_t* entries = nullptr;
  const unsigned count = AvCharEventEntries(&entries);
  const uint32_t pick = s.in.U8();
  if (pick & 0x80) return s.in.U32();
  return entries[pick % count];
}

// An entry's integer argument: small values, agent ids and indexes at and
// past their limits (the agents' id limit, 64 mannequins, the skill table,
// level 255), or raw words.
uint32_t EntryWord(Script& s) {
  static constexpr uint32_t kWords[] = {0,  1,   2,   3,   5,          kLimitAgent,
                                        63, 64,  255, 256, CONST_SKILLS, 0xFFFFFFFFu};
  if (s.raw) return s.in.U32();
  return kWords[s.in.U8() % (sizeof(kWords) / sizeof(kWords[0]))];
}

// An agent that goes (its view with it) and comes back with a view of another
// type, as the agent module and the clients replace them; or goes for good.
// Agent 0 (the hidden shared view's) never goes; views are only made for
// agents the agent module holds.
void MakeView(uint32_t agent, uint32_t kind) {
  if (!agent) return;
  if (IAgentView::CView* view = ManagerFindAgent(agent)) {
    if (view->Type() == IAgentView::VIEW_TYPE_GADGET && (kind & 0x40)) AvDestroyGadget(agent);
    else AvDestroyAgent(agent);
  }
  if (agent < kLimitAgent && !AgentIsValid(agent))
    CharTestCreateAgent(agent, kAgentDef, 0, 0, 100.0f * float(agent % 64), 0);
  // Views are made for agents that exist.
  if (!AgentIsValid(agent)) return;
  switch (kind % 6) {
    case 0: AvCreateChar(agent, CHAR_CLASS_MONSTER_BASE + 1 + kind / 6 % 2); break;
    case 1: AvCreateItem(agent, kItem); break;
    case 2: AvCreateItem(agent, kind); break;
    case 3: AvCreateGadget(agent, kKind); break;
    case 4: AvCreateGadget(agent, kind); break;
    default: break;
  }
}

void Step(Script& s) {
  const uint32_t op = s.in.U8() % 27;
  s.raw = (s.in.U8() & 1) != 0;
  const uint32_t agent = s.Agent();
  switch (op) {
    case 0:
      if (s.in.U8() & 1) AvCharSetStatus(agent, s.in.U32());
      else AvCharSyncStatus(agent, s.in.U32());
      break;
    case 1:
      AvCharBarChange(agent, s.Agent(), s.Small(3), s.Float(), s.Float(), s.Small(4));
      break;
    case 2:
      AvCharHealthChange(agent, s.Agent(), s.Float(), s.Float(), s.Small(8));
      break;
    case 3:
      switch (s.in.U8() % 5) {
        case 0: AvCharBarSet(agent, s.Small(3), s.Float(), s.Float()); break;
        case 1: AvCharBarMax(agent, s.Small(3), s.raw ? s.in.U32() : s.in.U16()); break;
        case 2: AvCharBarRate(agent, s.Small(3), s.Float()); break;
        case 3: AvCharEnergyDelta(agent, s.Small(2), s.Float()); break;
        default: AvCharSetBarPending(agent, s.Small(3), s.Float()); break;
      }
      break;
    case 4:
      switch (s.in.U8() % 3) {
        case 0: AvCharSetLevel(agent, s.Small(300)); break;
        case 1: AvCharLevelEffect(agent, s.Small(300)); break;
        default: AvCharSetProfessions(agent, s.Small(12), s.Small(12)); break;
      }
      break;
    case 5:
      switch (s.in.U8() % 3) {
        case 0: AvCharEquip(agent, s.Small(12), s.Small(40)); break;
        case 1: AvCharUnequip(agent, s.Small(12)); break;
        default: AvCharCinematicAction(agent, s.in.U8() & 1); break;
      }
      break;
    case 6:
      switch (s.in.U8() % 3) {
        case 0: AvCharAura(agent, s.Small(50), s.Small(2)); break;
        case 1: AvCharModelEffect(agent, s.Agent(), s.Small(2100)); break;
        default: AvCharSetGlow(agent, s.Small(14)); break;
      }
      break;
    case 7:
      switch (s.in.U8() % 8) {
        case 0: AvCharAttack(agent, s.Agent(), s.Small(4)); break;
        case 1: AvCharSkillAttack(agent, s.Agent(), s.Small(3000)); break;
        case 2: AvCharSkillActivate(agent, s.Agent(), s.Small(3000)); break;
        case 3: AvCharAttackHit(agent); break;
        case 4: AvCharAttackHitLate(agent); break;
        case 5: AvCharSkillEnd(agent); break;
        case 6: AvCharMarkSource(agent); break;
        default: AvCharAttackStop(agent); break;
      }
      break;
    case 8:
      switch (s.in.U8() % 4) {
        case 0: AvCharEmote(agent, s.in.U32(), s.Small(4), s.Small(4)); break;
        case 1: AvCharEmoteProfession(agent, s.Small(4), s.Small(4)); break;
        case 2: AvCharEmoteTiered(agent, s.in.U32(), s.Small(8)); break;
        default: AvCharEmoteCounted(agent, s.in.U32(), s.Small(16)); break;
      }
      break;
    case 9:
      switch (s.in.U8() % 3) {
        case 0:
          AvCharLaunchProjectile(agent, s.Point(), s.Float(), s.Small(2100), s.Small(8));
          break;
        case 1: AvCharProjectileImpact(agent, s.Small(8), s.Small(4)); break;
        default:
          AvGroundEffect(s.Point(), s.Small(400), s.Small(4), s.Small(2100), s.Small(16));
          break;
      }
      break;
    case 10:
      switch (s.in.U8() % 4) {
        case 0: AvCharSetSkillTime(agent, s.Float()); break;
        case 1: AvCharTimedAnimation(agent, s.Float()); break;
        case 2: AvSetAgentAlpha(agent, s.Float(), s.Small(3000)); break;
        default: AvCharSetAttackTiming(agent, s.Float(), s.Float()); break;
      }
      break;
    case 11:
      switch (s.in.U8() % 3) {
        case 0: AvCharSetBundle(agent, s.Small(12)); break;
        case 1: AvCharClearBundle(agent); break;
        default: AvCharDropCarried(agent, s.Small(4)); break;
      }
      break;
    case 12:
      switch (s.in.U8() % 5) {
        case 0: AvCharAnimate(agent, s.in.U32(), s.in.U8() & 1, s.Small(4)); break;
        case 1: AvCharStopAnimation(agent); break;
        case 2: AvModelPlaySequence(agent, s.in.U32(), s.in.U8() & 1); break;
        case 3: AvModelStopSequence(agent, s.in.U32()); break;
        default: AvModelSetSequenceParam(agent, s.in.U32(), s.Float()); break;
      }
      break;
    case 13: {
      AvCharEventArgs event = {};
      event.entry = Entry(s);
      event.agent = agent;
      event.argCount = s.in.U8() % (AV_CHAR_EVENT_MAX_ARGS + 1);
      for (unsigned n = 0; n < event.argCount; ++n) {
        if (s.in.U8() & 1) event.args[n].f = s.Float();
        else event.args[n].u = EntryWord(s);
      }
      AvCharEvent(event);
      break;
    }
    case 14:
      AvSetServerValue(s.Small(30));
      break;
    case 15:
      switch (s.in.U8() % 5) {
        case 0: AvCharSetTeamColor(agent, s.Small(16)); break;
        case 1: AvCharSetIdleVariant(agent, s.Small(8)); break;
        case 2: AvCharSetGuild(agent, s.Small(8)); break;
        case 3: AvCharSetGuildRefresh(agent, s.Small(8)); break;
        default: AvCharShowCape(agent, s.in.U8() & 1); break;
      }
      break;
    case 16:
      switch (s.in.U8() % 4) {
        case 0: AvCharSetModelVariant(agent, s.Small(4)); break;
        case 1: AvCharRebuildModel(agent); break;
        case 2: AvCharReapplyItems(agent, s.Small(4)); break;
        default: {
          HandleRec* model = nullptr;
          HandleRec* composite = nullptr;
          AvCharCreateModelCopy(agent, &model, &composite);
          HandleCloseSafe(model);
          HandleCloseSafe(composite);
          break;
        }
      }
      break;
    case 17:
      switch (s.in.U8() % 6) {
        case 0: AvCharFloatNumber(agent, s.in.U32()); break;
        case 1: AvCharFloatColoured(agent, s.in.U32(), s.Small(6)); break;
        case 2: AvCharBaseNumber(agent, s.in.U32(), s.in.U32()); break;
        case 3: AvCharSetMarker(agent, s.Small(4)); break;
        case 4: AvCharShake(agent); break;
        default: AvCharDefence(agent, s.Agent(), s.Small(7)); break;
      }
      break;
    case 18:
      switch (s.in.U8() % 4) {
        case 0: AvCharSkillHit(agent); break;
        case 1: AvCharSkillHitLate(agent); break;
        case 2: AvCharSkillInterrupt(agent); break;
        default: AvCharSkillCancel(agent); break;
      }
      break;
    case 19: {
      // The readers the HUD and windows use (the asserted getters only for
      // agents with a character view).
      AvCharBarRecord bar;
      AvGetCharStats(agent, &bar);
      AvGetCharEnergyStats(agent, &bar);
      uint32_t a, b;
      AvGetCharProfessions(agent, &a, &b);
      (void)AvGetCharLevel(agent);
      (void)AvGetCharFlags(agent);
      (void)AvIsCharClassFlagged(agent);
      (void)AvItemGetItemId(agent);
      if (AvFindCharView(agent)) {
        (void)AvGetCharColor(agent, s.in.U8() & 1);
        (void)AvCharGetMarker(agent);
        (void)AvGetCharTeamColor(agent);
      }
      break;
    }
    case 20:
      AvCharRefreshAlly(agent);
      AvRefreshAllAllies();
      AvCharRefreshComposite(agent);
      break;
    case 21:
      switch (s.in.U8() % 9) {
        case 0: AvGadgetActivate(agent, s.Small(16)); break;
        case 1: AvGadgetDeactivate(agent, s.Small(16)); break;
        case 2: AvGadgetLaunch(agent); break;
        case 3:
          AvGadgetQueueProjectile(agent, s.Point(), s.Float(), s.Small(2100), s.Small(8));
          break;
        case 4: AvGadgetQueueImpact(agent, s.Small(8), s.Small(300)); break;
        case 5: AvGadgetSetColor(agent, s.Small(16)); break;
        case 6: AvGadgetSetTeam(agent, s.Small(8)); break;
        case 7: AvGadgetSetHidden(agent, s.in.U8() & 1); break;
        default: (void)AvGadgetGetKindFlags(agent); break;
      }
      break;
    case 22:
      switch (s.in.U8() % 6) {
        case 0: AvItemRemove(agent); break;
        case 1: AvItemSetAssigned(agent, s.Agent()); break;
        case 2: AvItemRefresh(agent); break;
        case 3: AvItemPickUp(agent, s.Agent()); break;
        case 4: AvAgentItemAction(agent, s.Agent()); break;
        default: (void)AvItemGetItemId(agent); break;
      }
      break;
    case 23:
      MakeView(agent, s.Small(200));
      break;
    default: {
      // Frame times come from the program's own clock: a few real ones.
      static constexpr float kFrames[] = {1.0f / 60, 1.0f / 30, 0.25f, 1.0f, 0.001f, 5.0f};
      const float dt = kFrames[s.in.U8() % (sizeof(kFrames) / sizeof(kFrames[0]))];
      AvUpdate(dt);
      TArray<HandleRec*> models;
      unsigned first = 0, count = 0;
      AvRender(dt, &models, &first, &count);
      models.Free();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;  // lives for the run
  (void)world;
  // The module contexts (the character and mission clients') are fresh for
  // every input.
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
  if (!MapLoad(u"(null)", 0, nullptr, nullptr)) abort();
  AgentDefRegister(kAgentDef, Factory);
  float rect[4];
  MapGetRect(rect);
  AgentSetWorldRect(rect);
  MissionCliGetContext()->map = AV_MAP_GAME;
  AvMapInit();
  const uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 7};
  const uint32_t henchman[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0x10, 0, 0, 9};
  CharCliClassSetData(1, plain, u"plain");
  CharCliClassSetData(2, henchman, u"henchman");
  AvResetForMap();
  // The item client's items and the gadget client's kinds.
  ItemCliGeneral({kItem, kItemFile, 2, 0, 0, 0, 0, 0, 0});
  GadgetCliContext* gadgets = GadgetCliGetContext();
  if (!gadgets || !GadgetCliGrowKinds(gadgets, kBareKind)) abort();
  gadgets->kinds[kKind] = {kGadgetFile, 6, 100, true, u"Chest"};
  gadgets->kinds[kBareKind] = {0, 6, 250, false, u""};
  for (uint32_t agent = 1; agent <= kBareGadgetAgent; ++agent)
    if (agent != kLimitAgent) CharTestCreateAgent(agent, kAgentDef, 0, 0, 100.0f * agent, 0);
  AvCreateChar(1, CHAR_CLASS_MONSTER_BASE + 1);
  AvCreateChar(2, CHAR_CLASS_MONSTER_BASE + 2);
  AvCreateChar(3, CHAR_CLASS_MONSTER_BASE + 1);
  AvCreateItem(kItemAgent, kItem);
  AvCreateItem(kUnknownItemAgent, kUnknownItem);
  AvCreateGadget(kGadgetAgent, kKind);
  AvCreateGadget(kBareGadgetAgent, kBareKind);
  Script script{CharFuzzReader{data, size}};
  for (unsigned steps = 0; script.in.More() && steps < 512; ++steps) Step(script);
  AvShutdown();
  ItemCliReset();
  CharTestFreeContextAndAgents();
  MapDestroy();
  PropContextDestroy(context);
  PropContextSet(nullptr);
  return 0;
}
