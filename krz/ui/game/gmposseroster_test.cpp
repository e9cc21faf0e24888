// The posse roster: its dolls and empty places, the shared selection, heroes
// joining and leaving, and the row's layout.
#include "krz/ui/game/gmposseroster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/char/charcli.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/party/cli/pyclipriv.h"
#include "krz/party/partynotice.h"
#include "krz/ui/game/agenttext/attexttest.h"
#include "krz/ui/game/gmagentdoll.h"

namespace {

constexpr uint32_t kPlayer = 4, kAgent = 7;

std::vector<std::string> g_notes;
uintptr_t HolderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    g_notes.push_back(std::to_string(n->code) + " " + std::to_string(n->value1));
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class GmPosseRosterTest : public AtTextTest {
 protected:
  void SetUp() override {
    AtTextTest::SetUp();
    // The composite data of the test player: each doll makes its player's
    // composite from it (the part files are never written: nothing draws).
    const std::vector<uint8_t> bytes = CpsTestBuild(CpsTestPlayerData(0x7300, 0x7310));
    ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
    g_notes.clear();
    // The controlled character: the local player 4's agent 7.
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kAgent, data, u"Me");
    MissionCliGetContext()->playerId = kPlayer;
    ASSERT_EQ(CharCliAgentGetControlled(), kAgent);
    PartyCliState& state = PartyCliGetContext()->state;
    state.own = PartyCliNewParty(1);
  }
  void TearDown() override {
    for (FrameId f : m_rosters)
      if (FrameIsValid(f)) FrameDestroy(f);
    PartyCliState& state = PartyCliGetContext()->state;
    PartyCliFreeParty(state.own);
    state.own = nullptr;
    MissionCliGetContext()->playerId = 0;
    AtTextTest::TearDown();
    CompositeDataFree();
  }
  FrameId Make(float width = 400, float height = 100) {
    const FrameId holder = FrameCreate(m_view, 0, int32_t(m_rosters.size() + 100), HolderProc, 0,
                                       nullptr);
    FrameSetRect(holder, {0, 0}, {width, height});
    const FrameId roster = FrameCreate(holder, 0, 1, GmPosseRosterProc, 0, nullptr);
    FrameSetRect(roster, {0, 0}, {width, height});
    FrRectLayoutPass();
    m_rosters.push_back(holder);
    return roster;
  }
  static uint32_t Selected(FrameId roster) {
    uint32_t agent = 0;
    FrameSendMessage(roster, GM_POSSE_ROSTER_MSG_GET_SELECTED, nullptr, &agent);
    return agent;
  }
  static void Select(FrameId roster, uint32_t agent) {
    FrameSendMessage(roster, GM_POSSE_ROSTER_MSG_SELECT, reinterpret_cast<void*>(uintptr_t{agent}),
                     nullptr);
  }
  // The agents with dolls and the empty places, as "a<agent>" and "p<place>".
  static std::vector<std::string> Children(FrameId roster) {
    std::vector<std::string> out;
    for (FrameId c = FrameGetRelative(roster, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(roster, FRAME_REL_NEXT_SIBLING, c)) {
      const int32_t code = FrameGetChildCode(c);
      out.push_back(code >= GM_POSSE_ROSTER_CHILD_DOLL_FIRST
                        ? "a" + std::to_string(code - GM_POSSE_ROSTER_CHILD_DOLL_FIRST)
                        : "p" + std::to_string(code));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> Expect(std::vector<uint32_t> agents, unsigned places) {
    std::vector<std::string> out;
    for (uint32_t a : agents) out.push_back("a" + std::to_string(a));
    for (unsigned p = 0; p < places; ++p) out.push_back("p" + std::to_string(p));
    std::sort(out.begin(), out.end());
    return out;
  }
  static void HeroJoins(uint32_t agent, uint32_t owner = kPlayer) {
    PartyClient::Party* own = PartyCliGetContext()->state.own;
    PartyHeroEntry* hero = own->heroes.New();
    *hero = {agent, owner, 5, {0, 0}, 0};
    own->dirty = true;
    PartyNoticeHero notice{0, hero};
    FrameBroadcast(PARTY_NOTICE_HERO_ADDED, &notice, nullptr);
  }
  static void HeroLeaves(uint32_t agent, uint32_t owner = kPlayer) {
    PartyClient::Party* own = PartyCliGetContext()->state.own;
    for (unsigned n = 0; n < own->heroes.Count(); ++n)
      if (own->heroes[n].agentId == agent) {
        own->heroes.RemoveAt(n);
        break;
      }
    own->dirty = true;
    PartyNoticeHeroRemoved notice{0, agent, owner, 5};
    FrameBroadcast(PARTY_NOTICE_HERO_REMOVED, &notice, nullptr);
  }

  std::vector<FrameId> m_rosters;
};

TEST_F(GmPosseRosterTest, PlayerWithoutHeroesShowsOneDollAndSevenPlaces) {
  const FrameId roster = Make();
  EXPECT_EQ(Children(roster), Expect({kAgent}, 7));
  EXPECT_EQ(Selected(roster), kAgent);
  EXPECT_EQ(GmPosseRosterGetSharedSelection(), kAgent);
  // The player's doll shows the player; the places show no one.
  EXPECT_TRUE(FrameIsShown(FrameGetChild(
      FrameGetChild(roster, GM_POSSE_ROSTER_CHILD_DOLL_FIRST + int32_t(kAgent)), GM_AGENT_DOLL_CHILD_DOLL)));
  EXPECT_FALSE(FrameIsShown(FrameGetChild(FrameGetChild(roster, 0), GM_AGENT_DOLL_CHILD_DOLL)));
}

TEST_F(GmPosseRosterTest, HeroesJoinAndTheSelectionIsSharedBetweenRosters) {
  const FrameId a = Make();
  const FrameId b = Make();
  HeroJoins(20);
  HeroJoins(21);
  // Another player's hero is not ours.
  HeroJoins(22, kPlayer + 1);
  EXPECT_EQ(Children(a), Expect({kAgent, 20, 21}, 5));
  EXPECT_EQ(Children(b), Expect({kAgent, 20, 21}, 5));
  g_notes.clear();
  Select(a, 20);
  EXPECT_EQ(Selected(a), 20u);
  EXPECT_EQ(Selected(b), 20u);
  EXPECT_EQ(GmPosseRosterGetSharedSelection(), 20u);
  // Each roster tells its own parent.
  EXPECT_EQ(g_notes, (std::vector<std::string>{"6 20", "6 20"}));
  // A click on a doll (its notification 8 with value 0) selects its agent.
  FrameNotifyParent(FrameGetChild(b, GM_POSSE_ROSTER_CHILD_DOLL_FIRST + 21), GM_AGENT_DOLL_NOTIFY_MOUSE_DOWN,
                    0, 0);
  EXPECT_EQ(Selected(a), 21u);
  EXPECT_EQ(Selected(b), 21u);
}

TEST_F(GmPosseRosterTest, WhenTheSelectedHeroLeavesTheControlledCharacterIsSelected) {
  const FrameId roster = Make();
  HeroJoins(20);
  Select(roster, 20);
  HeroLeaves(20);
  EXPECT_EQ(Selected(roster), kAgent);
  EXPECT_EQ(Children(roster), Expect({kAgent}, 7));
}

// The server's notices may name a hero the roster holds no doll of, or an
// agent id no child code can hold: neither ends the client.
TEST_F(GmPosseRosterTest, HeroLeavingWithoutADollOnlyPadsTheRow) {
  const FrameId roster = Make();
  HeroJoins(20);
  HeroLeaves(30);
  EXPECT_EQ(Children(roster), Expect({kAgent, 20}, 6));
  EXPECT_EQ(Selected(roster), kAgent);
  HeroJoins(0x1000000);
  HeroJoins(0xFFFFFFFF);
  EXPECT_EQ(Children(roster), Expect({kAgent, 20}, 6));
  HeroLeaves(0x1000000);
  // The same hero twice keeps one doll.
  HeroJoins(20);
  EXPECT_EQ(Children(roster), Expect({kAgent, 20}, 6));
  // A hero whose agent the server left 0 gets no doll, on its own notice and
  // when the party's notice rebuilds the row.
  HeroJoins(0);
  EXPECT_EQ(Children(roster), Expect({kAgent, 20}, 6));
  FrameBroadcast(PARTY_NOTICE_PARTY, nullptr, nullptr);
  EXPECT_EQ(Children(roster), Expect({kAgent, 20}, 6));
}

TEST_F(GmPosseRosterTest, DollSizeFollowsTheWidthUpTo45) {
  struct Case {
    float width, size;
  } cases[] = {{200, 25}, {400, 45}, {320, 40}};
  for (const Case& c : cases) {
    const FrameId roster = Make(c.width, 100);
    Vec2 need = FrameCalcSize(roster, {c.width, 100});
    EXPECT_FLOAT_EQ(need.x, 8 * c.size) << c.width;
    EXPECT_FLOAT_EQ(need.y, 1.5f * c.size) << c.width;
    float x = 0;
    std::vector<float> xs;
    for (FrameId child = FrameGetRelative(roster, FRAME_REL_FIRST_CHILD, 0); child;
         child = FrameGetRelative(roster, FRAME_REL_NEXT_SIBLING, child)) {
      Vec2 pos{}, size{}, parent{};
      uint32_t flags = 0;
      FrameGetGeometry(child, &pos, &size, &parent, &flags);
      EXPECT_FLOAT_EQ(size.x, c.size) << c.width;
      EXPECT_FLOAT_EQ(size.y, 1.5f * c.size) << c.width;
      xs.push_back(pos.x);
    }
    std::sort(xs.begin(), xs.end());
    ASSERT_EQ(xs.size(), 8u);
    for (float got : xs) {
      EXPECT_FLOAT_EQ(got, x) << c.width;
      x += c.size;
    }
    FrameDestroy(m_rosters.back());
    m_rosters.pop_back();
  }
}

}  // namespace
