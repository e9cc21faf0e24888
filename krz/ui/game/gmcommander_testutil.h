// The hero and pet commanders' test fixture (ui_game_test): the game view on
// the controls' fixture over a world of characters (a foe, a friend, the
// heroes and a pet), the game UI context, and the test connection. The
// server's records (the own party and its heroes, the hero pool and the active
// heroes, pets, AI modes, locked targets, equipment) arrive as plain server
// bytes through the module clients' receive rows; the requests the windows
// make are read back from the same connection. A listener records the
// commanders' notices and answers the pet number question.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/types.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip_test_seams.h"
#include "engine/map/mapapi.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charagents.h"
#include "krz/char/testlib/charwire.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/param/param.h"
#include "krz/party/cli/pyclipriv.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmagentcommander.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmherocommander.h"
#include "krz/ui/game/gmpetcommander.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/testlib/gminputfakes.h"
#include "krz/ui/game/testlib/gmwindowfakes.h"
#include "krz/ui/uitip.h"

namespace gmcommandertest {

// The commanders' notices heard, as "notice value" lines (hex notice id), and
// the pet number the listener answers (0: no answer).
inline std::vector<std::string>& Heard() {
  static std::vector<std::string> heard;
  return heard;
}
inline uint32_t& PetNumber() {
  static uint32_t number = 0;
  return number;
}
inline uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case AGENT_COMMANDER_NOTICE_CLOSED:
    case AGENT_COMMANDER_NOTICE_SHOWN:
    case AGENT_COMMANDER_NOTICE_RENUMBERED:
    case 0x10000198:
    case PET_COMMANDER_NOTICE_CLOSED:
    case PET_COMMANDER_NOTICE_OPENED: {
      char line[64];
      std::snprintf(line, sizeof line, "%x %u", hdr->msgId, unsigned(reinterpret_cast<uintptr_t>(param)));
      Heard().push_back(line);
      return 0;
    }
    case PET_COMMANDER_NOTICE_QUERY_NUMBER: {
      const auto* query = static_cast<const GmPetNumberQuery*>(param);
      if (PetNumber() && query && query->number) *query->number = PetNumber();
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

inline void IgnoreAgentNotice(const AgentNotice*) {}

// The world: a foe and a friend, the heroes' agents 60..67, the pet 70, the
// controlled character 42 of the local player 3 (player 8 is another one).
constexpr uint32_t kFoe = 40, kFriend = 41, kControlled = 42, kOtherFoe = 43;
constexpr uint32_t kHeroAgent0 = 60, kPet = 70;
constexpr uint32_t kPlayer = 3, kOtherPlayer = 8;
constexpr uint32_t kParty = 5;
constexpr uint32_t kMapId = 7;
constexpr uint32_t kFoeTeam = MakeTag("foe1");

class CommanderTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    SetMap(1);
    ParamSetFlag(PARAM_FLAG_PERF, 0);
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    AgentDefRegister(KRZ_AGENTDEF_CHAR, CharCliCharacterCreate);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldRect(rect);
    AvResetForMap();
    const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
    ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
    const uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 5};
    CharCliClassSetData(1, plain, u"plain");
    MissionCliGetContext()->playerId = kPlayer;
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kControlled, data, u"Me");
    std::vector<uint32_t> agents = {kFoe, kFriend, kControlled, kOtherFoe, kPet};
    for (uint32_t n = 0; n < 8; ++n) agents.push_back(kHeroAgent0 + n);
    for (uint32_t agent : agents) {
      const bool foe = agent == kFoe || agent == kOtherFoe;
      // The foes are of another team; everybody else is of the player's.
      CharTestCreateAgent(agent, KRZ_AGENTDEF_CHAR, CHAR_CLASS_MONSTER_BASE + 1, foe ? kFoeTeam : 0,
                          10.0f * float(agent), 0);
    }
    AgentNotifyDeliver();
    for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row)
      if (s_floatingDialogs[row].windowPref < GMVIEW_DLG_NO_PREF)
        PrefSetWindowVisible(s_floatingDialogs[row].windowPref, false);
    GmContextCreate();
    m_wire = std::make_unique<CharWire>();
    m_game = Parent("Game", 0, 0, 1024, 768);
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
    m_listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 93, ListenerProc, 0, u"CommanderListener");
    for (uint32_t notice : {uint32_t(AGENT_COMMANDER_NOTICE_CLOSED), uint32_t(AGENT_COMMANDER_NOTICE_SHOWN),
                            uint32_t(AGENT_COMMANDER_NOTICE_RENUMBERED), 0x10000198u,
                            uint32_t(PET_COMMANDER_NOTICE_CLOSED), uint32_t(PET_COMMANDER_NOTICE_OPENED),
                            uint32_t(PET_COMMANDER_NOTICE_QUERY_NUMBER)})
      FrameRegisterMessage(m_listener, notice);
    Heard().clear();
    PetNumber() = 0;
    GmInputFakeReset();
    GmWindowFakeClear();
    m_log = LogQueueCreate(0);
    // The own party, made and made the own one by the server.
    Server({{0x1d0, 2}, {kParty, 2}});
    Server({{0x1d1, 2}, {kParty, 2}});
    Server({{0x1b0, 2}, {kParty, 2}, {1, 1}});
    m_wire->Take();
  }
  void TearDown() override {
    LogQueueDestroy(m_log);
    GmInputFakeReset();
    GmWindowFakeClear();
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    if (m_listener && FrameIsValid(m_listener)) FrameDestroy(m_listener);
    m_wire.reset();
    HeroStoreClear(CharCliGetContext());
    PetStoreClear(CharCliGetContext());
    PartyCliGetContext()->state.own = nullptr;
    AvSelectSetTarget(0);
    AvShutdown();
    AgentNotifyDeliver();
    for (AgentNotifyEntry& entry : AgentGetContext()->noticeRegistry)
      if (entry.callback) entry.callback = IgnoreAgentNotice;
    AgentRemoveAll(1);
    MapDestroy();
    CompositeDataFree();
    ItemCliReset();
    CharCliPlayerRemove(kPlayer);
    MissionCliContext* mission = MissionCliGetContext();
    mission->playerFlags = 0;
    mission->playerId = 0;
    GmCamReset();
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }

  void SetMap(uint32_t kind) {
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = kind;
    mission->mapId = mission->ownMapId = kMapId;
  }
  // Plain server bytes, each value little-endian in the given byte count.
  void Server(const std::vector<std::pair<uint32_t, unsigned>>& fields) {
    std::vector<uint8_t> plain;
    for (const auto& [value, bytes] : fields)
      for (unsigned i = 0; i < bytes; ++i) plain.push_back(uint8_t(value >> (8 * i)));
    ASSERT_NE(m_wire->Deliver(plain), 0u);
  }
  // The server's hero records: the pool entry (0x72) and its agent (0x71).
  void HeroData(uint32_t hero, uint32_t level = 20) {
    Server({{0x72, 2}, {hero, 2}, {level, 1}, {0, 1}, {0, 1}, {0, 4}, {0, 4}, {0, 1}, {0, 1}});
  }
  void HeroActive(uint32_t hero, uint32_t agent, uint32_t mode = 0) {
    Server({{0x71, 2}, {hero, 2}, {agent, 4}, {0, 4}, {mode, 4}});
  }
  // A hero of the owner joined / left the own party (0x1c0 / 0x1c1).
  void HeroJoins(uint32_t owner, uint32_t agent, uint32_t hero) {
    Server({{0x1c0, 2}, {kParty, 2}, {owner, 2}, {agent, 2}, {hero, 1}, {0, 1}});
  }
  void HeroLeaves(uint32_t owner, uint32_t agent) {
    Server({{0x1c1, 2}, {kParty, 2}, {owner, 2}, {agent, 2}});
  }
  // The local player's hero, known, active and in the party.
  void OwnHero(uint32_t hero, uint32_t agent, uint32_t mode = 0) {
    HeroData(hero);
    HeroActive(hero, agent, mode);
    HeroJoins(kPlayer, agent, hero);
  }
  void AiMode(uint32_t agent, uint32_t mode) { Server({{0x61, 2}, {agent, 4}, {mode, 4}}); }
  void LockedTarget(uint32_t agent, uint32_t target) { Server({{0x62, 2}, {agent, 4}, {target, 4}}); }
  void PetAdded(uint32_t pet, uint32_t owner, const std::u16string& name, uint32_t mode) {
    std::vector<std::pair<uint32_t, unsigned>> fields = {{0xb1, 2}, {pet, 4}, {owner, 4}, {uint32_t(name.size()), 2}};
    for (char16_t c : name) fields.push_back({c, 2});
    for (uint32_t v : {0u, 0u, mode}) fields.push_back({v, 4});
    Server(fields);
  }
  // The agent carries a bundle: an item of type 6 in its weapon slot (0x6e),
  // with or without the item's details.
  void CarryBundle(uint32_t agent, uint32_t item, bool detail = true) {
    ItemCliGeneral({item, 0x7100, 6, 0, 0, 0, 0, 0, 0});
    if (detail) {
      const std::u16string name = TextEncode(37000);
      ItemCliDetail(ItemCliFindItem(item), 0, 1, name.c_str(), 0, nullptr);
    }
    Server({{0x6e, 2}, {agent, 4}, {0, 4}, {item, 4}});
  }
  void DropBundle(uint32_t agent) { Server({{0x6e, 2}, {agent, 4}, {0, 4}, {0, 4}}); }
  // The selection's current target, announced as the agent view does.
  static void Target(uint32_t agent) {
    AvSelectSetTarget(agent);
    AvNoticeTargets n{agent, 1, 0, 0, agent, 1};
    FrameBroadcast(AV_NOTICE_TARGETS, &n, nullptr);
  }

  uintptr_t NoticeValue(uint32_t id, uintptr_t value) {
    return FrameSendMessage(m_view, id, reinterpret_cast<void*>(value), nullptr);
  }
  FrameId Window(uint32_t row) const { return FrameGetChild(m_view, int32_t(18 + row)); }
  static void Msg(FrameId frame, uint32_t msg, uintptr_t value) {
    FrameSendMessage(frame, msg, reinterpret_cast<void*>(value), nullptr);
  }
  static void Click(FrameId frame) {
    FrameMsgMouse mouse{FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
    FrameLookup(frame)->msg.Send(FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
  }
  // The frame's text tip as its coded text, empty without one.
  static std::u16string Tip(FrameId frame) {
    FrTipForTest tip{};
    if (!FrTipGetForTest(frame, &tip) || tip.proc != UiTipTextProc || !tip.param) return {};
    return static_cast<const wchar*>(tip.param);
  }
  // The character requests sent since the last call, as "id word ...".
  std::vector<std::string> Sent() {
    const std::vector<uint8_t> bytes = m_wire->Take();
    struct Shape {
      uint32_t id;
      unsigned words;
    };
    // The commanders' requests, and the selection's 191 that target changes
    // send, left out.
    const Shape shapes[] = {{19, 2}, {20, 2}, {21, 1}, {44, 0}, {191, 2}};
    std::vector<std::string> out;
    size_t at = 0;
    while (at + 2 <= bytes.size()) {
      const uint32_t id = bytes[at] | bytes[at + 1] << 8;
      at += 2;
      const Shape* shape = nullptr;
      for (const Shape& s : shapes)
        if (s.id == id) shape = &s;
      if (!shape) {
        out.push_back("? " + std::to_string(id));
        break;
      }
      std::string line = std::to_string(id);
      for (unsigned w = 0; w < shape->words; ++w, at += 4) {
        uint32_t v = 0;
        for (unsigned b = 0; b < 4 && at + b < bytes.size(); ++b) v |= uint32_t(bytes[at + b]) << (8 * b);
        line += " " + std::to_string(v);
      }
      if (id != 191) out.push_back(line);
    }
    return out;
  }
  // The severity-2 log lines since the last call that start with the prefix.
  std::vector<std::string> LogLines(const char* prefix = "GmHeroCommander: ") {
    std::vector<std::string> lines;
    int severity = 0;
    while (const wchar* text = LogQueueNext(m_log, &severity)) {
      if (severity != 2) continue;
      std::string line;
      for (const wchar* p = text; *p; ++p) line += char(*p < 128 ? *p : '?');
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  std::vector<uint8_t> m_maps;
  std::unique_ptr<CharWire> m_wire;
  FrameId m_game = 0, m_view = 0, m_listener = 0;
  LogQueue* m_log = nullptr;
};

}  // namespace gmcommandertest
