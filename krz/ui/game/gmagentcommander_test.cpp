// The hero commander records and the hero commander window on the game view's
// fixture: the records as scripted sessions of the server's party messages
// (joins, leaves, renumbering, the lowest free slot, an eighth hero), the
// window opened by the game view with its title, children and notices, the
// target button's enable and tip table and its requests, the AI-mode buttons'
// requests and look, the layout of a 300 x 100 window and the class-wide image
// lists.
#include "krz/ui/game/gmagentcommander.h"

#include "krz/ui/game/gmagentdoll.h"
#include "krz/ui/game/gmcommander_testutil.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/ui/game/gmskbar.h"

const std::u16string* GmViewTestTitle(FrameId frame);
void GmViewTestKeepTitles(bool keep);

namespace {

using namespace gmcommandertest;
using Lines = std::vector<std::string>;

std::string Line(uint32_t notice, uint32_t value) {
  char line[64];
  std::snprintf(line, sizeof line, "%x %u", notice, value);
  return line;
}

struct Record {
  uint32_t hero, slot, roster;
};
std::vector<Record> Records() {
  std::vector<Record> out;
  for (const GmHeroCommander& entry : GmContextGet()->heroCommanders)
    out.push_back({entry.heroId, entry.slotIndex, entry.rosterIndex});
  return out;
}
bool operator==(const Record& a, const Record& b) {
  return a.hero == b.hero && a.slot == b.slot && a.roster == b.roster;
}
void PrintTo(const Record& r, std::ostream* os) { *os << "{hero " << r.hero << " slot " << r.slot << " roster " << r.roster << "}"; }

class GmAgentCommanderTest : public CommanderTest {
 protected:
  void TearDown() override {
    GmViewTestKeepTitles(false);
    CommanderTest::TearDown();
  }
  // The hero's window opened as the party window's button does it.
  FrameId Open(uint32_t hero) {
    NoticeValue(0x10000198, hero);
    const GmHeroCommander* entry = GmHeroCommanderFind(hero);
    return entry ? Window(entry->slotIndex) : 0;
  }
  static uint32_t Image(FrameId button) {
    return uint32_t(FrameSendMessage(button, AGENT_COMMANDER_MSG_GET_IMAGE, nullptr, nullptr));
  }
  static std::u16string HeroTitle(uint32_t agent, uint32_t number) {
    const std::u16string professions = GmFormatAgentProfessionLevel(agent, GM_FORMAT_NO_LEVEL);
    return TextEncodeParams(AGENT_COMMANDER_TEXT_HERO_TITLE, TEXT_PARAM_NUMBER_1, number, TEXT_PARAM_SEGMENT_1,
                            professions.c_str(), TEXT_PARAM_SEGMENT_1 + 1, CharCliAgentGetName(agent), 0);
  }
};

// ---------------------------------------------------------------- the records

TEST_F(GmAgentCommanderTest, RecordsFollowThePartySession) {
  // Three heroes of the player join, one of another player's between them.
  OwnHero(1, 60);
  HeroData(9);
  HeroActive(9, 69);
  HeroJoins(kOtherPlayer, 69, 9);
  OwnHero(2, 61);
  OwnHero(3, 62);
  EXPECT_EQ(Records(), (std::vector<Record>{{1, 0, 0}, {2, 1, 1}, {3, 2, 2}}));
  EXPECT_EQ(GmContextGet()->heroCommanderSlot[1], 2u);
  // Roster index 1 leaves: only the hero behind it moves up, and its window
  // hears it once.
  Heard().clear();
  HeroLeaves(kPlayer, 61);
  EXPECT_EQ(Records(), (std::vector<Record>{{1, 0, 0}, {3, 2, 1}}));
  EXPECT_EQ(Heard(), Lines{Line(AGENT_COMMANDER_NOTICE_RENUMBERED, 62)});
  EXPECT_EQ(GmContextGet()->heroCommanderSlot[1], 0u);
  // A hero joining again takes the lowest free slot, not the next one unused.
  OwnHero(4, 63);
  EXPECT_EQ(Records(), (std::vector<Record>{{1, 0, 0}, {3, 2, 1}, {4, 1, 2}}));
  // The party announced as a whole: the records stand as they are.
  Server({{0x1b0, 2}, {kParty, 2}, {1, 1}});
  EXPECT_EQ(Records(), (std::vector<Record>{{1, 0, 0}, {3, 2, 1}, {4, 1, 2}}));
  // Another player's hero leaving changes nothing.
  Heard().clear();
  HeroLeaves(kOtherPlayer, 69);
  EXPECT_EQ(Records().size(), 3u);
  EXPECT_TRUE(Heard().empty());
  EXPECT_TRUE(LogLines().empty());
  // The look-ups by slot, in slot order.
  uint32_t slot = 0;
  std::vector<uint32_t> bySlot;
  while (const GmHeroCommander* entry = GmHeroCommanderEnum(&slot)) bySlot.push_back(entry->heroId);
  EXPECT_EQ(bySlot, (std::vector<uint32_t>{1, 4, 3}));
  EXPECT_FALSE(GmHeroCommanderGetBySlot(3));
  EXPECT_FALSE(GmHeroCommanderGetBySlot(7));
  EXPECT_FALSE(GmHeroCommanderGetBySlot(UINT32_MAX));
}

// The server may give the player more heroes than there are commander
// windows, name a hero that is not his, or renumber a hero without an agent:
// each is logged once and left out.
TEST_F(GmAgentCommanderTest, RecordsTheServerMadeInconsistentAreLoggedAndLeftOut) {
  for (uint32_t n = 0; n < 8; ++n) OwnHero(1 + n, kHeroAgent0 + n);
  EXPECT_EQ(Records().size(), 7u);
  EXPECT_FALSE(GmHeroCommanderFind(8));
  EXPECT_EQ(LogLines(), Lines{"GmHeroCommander: hero 8 is hero 8 of the player's, beyond 7"});
  // A sync keeps the first seven.
  Server({{0x1b0, 2}, {kParty, 2}, {1, 1}});
  EXPECT_EQ(Records().size(), 7u);
  EXPECT_EQ(LogLines(), Lines{"GmHeroCommander: 8 heroes of the player in the party, 7 kept"});
  // A hero the add does not find among the player's heroes.
  EXPECT_FALSE(GmHeroCommanderAdd(30));
  EXPECT_EQ(LogLines(), Lines{"GmHeroCommander: hero 30 is not among the player's 8 heroes"});
  EXPECT_EQ(Records().size(), 7u);
}

TEST_F(GmAgentCommanderTest, ARenumberedHeroWithoutAnAgentIsLoggedAndGetsNoNotice) {
  OwnHero(1, 60);
  HeroData(2);  // in the pool, never activated
  HeroJoins(kPlayer, 61, 2);
  OwnHero(3, 62);
  Heard().clear();
  HeroLeaves(kPlayer, 60);
  EXPECT_EQ(Records(), (std::vector<Record>{{2, 1, 0}, {3, 2, 1}}));
  EXPECT_EQ(Heard(), Lines{Line(AGENT_COMMANDER_NOTICE_RENUMBERED, 62)});
  EXPECT_EQ(LogLines(), Lines{"GmHeroCommander: renumbered hero 2 has no agent"});
}

// A sync opens the windows the player left open: their window preferences
// (51 + slot, 91 + slot from slot 3) are marked visible.
TEST_F(GmAgentCommanderTest, SyncOpensTheWindowsLeftOpen) {
  for (uint32_t n = 0; n < 5; ++n) OwnHero(1 + n, kHeroAgent0 + n);
  PrefSetWindowVisible(52, true);
  PrefSetWindowVisible(95, true);
  Heard().clear();
  Server({{0x1b0, 2}, {kParty, 2}, {1, 1}});
  const Lines heard = Heard();
  EXPECT_NE(std::find(heard.begin(), heard.end(), Line(0x10000198, 2)), heard.end());
  EXPECT_NE(std::find(heard.begin(), heard.end(), Line(0x10000198, 5)), heard.end());
  EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [](const std::string& l) { return l.rfind("10000198", 0) == 0; }), 2);
  // The game view opened them, each with its hero.
  ASSERT_TRUE(Window(1));
  ASSERT_TRUE(Window(4));
  EXPECT_FALSE(Window(0));
  EXPECT_NE(std::find(heard.begin(), heard.end(), Line(AGENT_COMMANDER_NOTICE_SHOWN, 61)), heard.end());
  EXPECT_NE(std::find(heard.begin(), heard.end(), Line(AGENT_COMMANDER_NOTICE_SHOWN, 64)), heard.end());
}

// ---------------------------------------------------------------- the window

TEST_F(GmAgentCommanderTest, TheGameViewOpensAndClosesTheRealWindow) {
  OwnHero(1, 60);
  OwnHero(2, 61);
  GmViewTestKeepTitles(true);
  Heard().clear();
  const FrameId window = Open(2);
  ASSERT_TRUE(window);
  EXPECT_TRUE(FrameHasClass(window, GmAgentCommanderProc));
  EXPECT_EQ(FrameGetChildCode(window), 19);
  EXPECT_EQ(Heard(), Lines{Line(AGENT_COMMANDER_NOTICE_SHOWN, 61)});
  ASSERT_TRUE(GmViewTestTitle(window));
  EXPECT_EQ(*GmViewTestTitle(window), HeroTitle(61, 2));
  // The children, with the skill bar's style on a game map.
  const struct {
    int32_t code;
    uint32_t styles;
  } children[] = {{0, 0x100}, {1, 0x100}, {2, 0x100}, {3, 0x2000}, {4, 0x4100},
                  {5, 0x14100}, {6, 0x90100}, {7, 0xa0100}, {8, 0x100}, {9, 0x6100}};
  for (const auto& child : children) {
    SCOPED_TRACE(child.code);
    const FrameId frame = FrameGetChild(window, child.code);
    ASSERT_TRUE(frame);
    EXPECT_EQ(FrameTestStyles(frame, ~0u) & 0xFFFFF, child.styles);
  }
  // The open question is answered for its hero only.
  uint32_t open = 0;
  GmCommanderOpenQuery other{60, &open};
  FrameBroadcast(AGENT_COMMANDER_NOTICE_QUERY_OPEN, &other, nullptr);
  EXPECT_EQ(open, 0u);
  GmCommanderOpenQuery query{61, &open};
  FrameBroadcast(AGENT_COMMANDER_NOTICE_QUERY_OPEN, &query, nullptr);
  EXPECT_EQ(open, 1u);
  // The same agent again: nothing is sent or announced.
  Heard().clear();
  Msg(window, AGENT_COMMANDER_MSG_SET_AGENT, 61);
  EXPECT_TRUE(Heard().empty());
  // The hero's notice closes it.
  NoticeValue(0x10000197, 2);
  EXPECT_FALSE(Window(1));
  // The toggle opens it again and closes it.
  NoticeValue(0x10000199, 2);
  EXPECT_TRUE(Window(1));
  NoticeValue(0x10000199, 2);
  EXPECT_FALSE(Window(1));
  // The player's close: the window says so.
  const FrameId again = Open(2);
  ASSERT_TRUE(again);
  Heard().clear();
  FrameClose(again);
  EXPECT_EQ(Heard(), Lines{Line(AGENT_COMMANDER_NOTICE_CLOSED, 61)});
}

TEST_F(GmAgentCommanderTest, InAnOutpostTheSkillBarOpensTheDeckBuilder) {
  SetMap(0);
  OwnHero(1, 60);
  const FrameId window = Open(1);
  ASSERT_TRUE(window);
  EXPECT_EQ(FrameTestStyles(FrameGetChild(window, AGENT_COMMANDER_CHILD_SKILL_BAR), ~0u) & 0xFFFFF, 0x16100u);
}

TEST_F(GmAgentCommanderTest, TheTitleFollowsTheRosterAndTheAgentsData) {
  OwnHero(1, 60);
  OwnHero(2, 61);
  GmViewTestKeepTitles(true);
  const FrameId window = Open(2);
  ASSERT_TRUE(window);
  // The hero before it leaves: the renumbering notice rebuilds the title.
  HeroLeaves(kPlayer, 60);
  EXPECT_EQ(*GmViewTestTitle(window), HeroTitle(61, 1));
  // Any other agent: text 44155 with professions and name.
  Msg(window, AGENT_COMMANDER_MSG_SET_AGENT, kFriend);
  const std::u16string professions = GmFormatAgentProfessionLevel(kFriend, GM_FORMAT_NO_LEVEL);
  EXPECT_EQ(*GmViewTestTitle(window),
            std::u16string(TextEncodeParams(AGENT_COMMANDER_TEXT_AGENT_TITLE, TEXT_PARAM_SEGMENT_1,
                                            professions.c_str(), TEXT_PARAM_SEGMENT_1 + 1,
                                            CharCliAgentGetName(kFriend), 0)));
}

// ---------------------------------------------------------------- the target button

TEST_F(GmAgentCommanderTest, TargetButtonEnableImageAndTipTable) {
  OwnHero(1, 60);
  const FrameId window = Open(1);
  ASSERT_TRUE(window);
  const FrameId button = FrameGetChild(window, AGENT_COMMANDER_CHILD_TARGET);
  const std::u16string hero = CharCliAgentGetName(60);
  const std::u16string foe = CharCliAgentGetName(kFoe);
  const std::u16string other = CharCliAgentGetName(kOtherFoe);
  auto tip = [&](uint32_t text, const std::u16string* target) {
    return target ? std::u16string(TextEncodeParams(text, TEXT_PARAM_SEGMENT_1, hero.c_str(),
                                                    TEXT_PARAM_SEGMENT_1 + 1, target->c_str(), 0))
                  : std::u16string(TextEncodeParams(text, TEXT_PARAM_SEGMENT_1, hero.c_str(), 0));
  };
  CarryBundle(60, 900);
  const std::u16string bundleName = ItemCliGetName(900, 0, 1);
  const std::u16string noName = TextEncode(AGENT_COMMANDER_TEXT_NO_NAME);
  struct Case {
    const char* what;
    uint32_t map, target, locked;
    uint32_t bundle;  // 900 known, 902 without its details
    bool enabled;
    uint32_t image, text;
    const std::u16string* name;
  };
  const Case cases[] = {
      {"nothing selected", 1, 0, 0, 0, false, 2, AGENT_COMMANDER_TEXT_NO_TARGET, nullptr},
      {"a friend selected", 1, kFriend, 0, 0, false, 2, AGENT_COMMANDER_TEXT_NO_TARGET, nullptr},
      {"a foe selected", 1, kFoe, 0, 0, true, 0, AGENT_COMMANDER_TEXT_HOSTILE, &foe},
      {"locked onto another foe", 1, kFoe, kOtherFoe, 0, true, 1, AGENT_COMMANDER_TEXT_LOCKED, &other},
      {"locked, nothing selected", 1, 0, kOtherFoe, 0, true, 1, AGENT_COMMANDER_TEXT_LOCKED, &other},
      {"a bundle", 1, kFoe, kOtherFoe, 900, true, 3, AGENT_COMMANDER_TEXT_BUNDLE, &bundleName},
      {"a bundle the server sent no details of", 1, 0, 0, 902, true, 3, AGENT_COMMANDER_TEXT_BUNDLE, &noName},
      {"outpost", 0, kFoe, 0, 0, false, 2, AGENT_COMMANDER_TEXT_OUTPOST, nullptr},
      {"outpost with a bundle", 0, kFoe, 0, 900, false, 2, AGENT_COMMANDER_TEXT_BUNDLE, &bundleName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMap(c.map);
    LockedTarget(60, c.locked);
    if (c.bundle)
      CarryBundle(60, c.bundle, c.bundle == 900);
    else
      DropBundle(60);
    Target(c.target);
    EXPECT_EQ(FrameIsEnabled(button), c.enabled);
    EXPECT_EQ(Image(button), c.image);
    EXPECT_EQ(Tip(button), tip(c.text, c.name));
  }
  // Without an active hero the tip goes.
  Msg(button, AGENT_COMMANDER_MSG_SET_AGENT, kFriend);
  EXPECT_EQ(Tip(button), u"");
  EXPECT_FALSE(FrameIsEnabled(button));
}

TEST_F(GmAgentCommanderTest, TargetButtonClicksSendOneRequestEach) {
  OwnHero(1, 60);
  const FrameId window = Open(1);
  ASSERT_TRUE(window);
  const FrameId button = FrameGetChild(window, AGENT_COMMANDER_CHILD_TARGET);
  Sent();
  // A foe selected: the hero locks onto it.
  Target(kFoe);
  Click(button);
  EXPECT_EQ(Sent(), Lines{"20 60 40"});
  // Locked: the click releases, whatever is selected.
  LockedTarget(60, kOtherFoe);
  Click(button);
  EXPECT_EQ(Sent(), Lines{"20 60 0"});
  // A carried bundle is dropped by the hero (21).
  CarryBundle(60, 900);
  Click(button);
  EXPECT_EQ(Sent(), Lines{"21 60"});
  // The controlled character's bundle goes through its own drop (44).
  CarryBundle(kControlled, 901);
  ASSERT_EQ(CharCliAgentGetBundle(kControlled), 901u);
  GmInputFakeEngage(true);
  Msg(button, AGENT_COMMANDER_MSG_SET_AGENT, kControlled);
  Click(button);
  EXPECT_EQ(GmInputFakeTake(), Lines{"send.dropbundle"});
  EXPECT_TRUE(Sent().empty());
  // Not an active hero and no bundle: nothing.
  DropBundle(kControlled);
  Click(button);
  EXPECT_TRUE(Sent().empty());
}

// ---------------------------------------------------------------- the AI-mode buttons

TEST_F(GmAgentCommanderTest, AiButtonsSendTheirModeAndChangeTheirLookOnlyOnTheServersWord) {
  OwnHero(1, 60, 1);
  const FrameId window = Open(1);
  ASSERT_TRUE(window);
  FrameId buttons[3];
  for (int32_t code = 0; code < 3; ++code) buttons[code] = FrameGetChild(window, code);
  auto images = [&] {
    return std::vector<uint32_t>{Image(buttons[0]), Image(buttons[1]), Image(buttons[2])};
  };
  EXPECT_EQ(images(), (std::vector<uint32_t>{0, 3, 4}));
  for (int32_t code = 0; code < 3; ++code)
    EXPECT_EQ(Tip(buttons[code]), std::u16string(TextEncode(AGENT_COMMANDER_TEXT_AI_FIRST + uint32_t(code))));
  Sent();
  Click(buttons[2]);
  EXPECT_EQ(Sent(), Lines{"19 60 2"});
  EXPECT_EQ(images(), (std::vector<uint32_t>{0, 3, 4}));
  AiMode(60, 2);
  EXPECT_EQ(images(), (std::vector<uint32_t>{0, 2, 5}));
  // Not an active hero: the click sends nothing.
  Msg(buttons[0], AGENT_COMMANDER_MSG_SET_AGENT, kFriend);
  Click(buttons[0]);
  EXPECT_TRUE(Sent().empty());
}

// ---------------------------------------------------------------- layout and lists

TEST_F(GmAgentCommanderTest, LayoutOfA300By100Window) {
  OwnHero(1, 60);
  const FrameId window = FrameCreate(Parent("Owner", 0, 0, 800, 600), 0, 18, GmAgentCommanderProc, 0, nullptr);
  FrameSetRect(window, {100, 300}, {300, 100});
  Msg(window, AGENT_COMMANDER_MSG_SET_AGENT, 60);
  Update();
  auto rect = [&](int32_t code) {
    Vec2 pos{}, size{}, parent{};
    uint32_t flags = 0;
    FrameGetGeometry(FrameGetChild(window, code), &pos, &size, &parent, &flags);
    return FrameRect{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  };
  EXPECT_EQ(rect(AGENT_COMMANDER_CHILD_TARGET), (FrameRect{0, 0, 32, 32}));
  const FrameRect bar = rect(AGENT_COMMANDER_CHILD_SKILL_BAR);
  const float s = bar.y1 - bar.y0;
  EXPECT_EQ(bar, (FrameRect{34, 0, 300, s}));
  const float row = std::max(32.0f, s);
  const float side = 100 - (row + 3);
  EXPECT_EQ(rect(AGENT_COMMANDER_CHILD_DOLL), (FrameRect{37, row + 3, 37 + side, 100}));
  const float button = std::max(0.0f, 98 - (row + 5) - 4);
  const float y = row + 5 + (98 - (row + 5) - button) / 2;
  for (int32_t code = 0; code < 3; ++code) {
    SCOPED_TRACE(code);
    const float x = 300 - float(3 - code) * button;
    EXPECT_EQ(rect(code), (FrameRect{x, y, x + button, y + button}));
  }
  const float left = 37 + side + 4, right = 300 - 3 * button - 2;
  const float half = (98 - (row + 5)) / 2;
  EXPECT_EQ(rect(AGENT_COMMANDER_CHILD_HEALTH), (FrameRect{left, 98 - half, right, 98}));
  EXPECT_EQ(rect(AGENT_COMMANDER_CHILD_ENERGY), (FrameRect{left, row + 5, right, 98 - half}));
  // The icon rows hang below the window, the upkeeps first.
  const FrameRect upkeeps = rect(AGENT_COMMANDER_CHILD_UPKEEPS);
  const FrameRect effects = rect(AGENT_COMMANDER_CHILD_EFFECTS);
  EXPECT_EQ(upkeeps.x0, 0);
  EXPECT_EQ(upkeeps.y1, -9);
  EXPECT_EQ(effects.x0, 0);
  EXPECT_EQ(effects.y1, upkeeps.y0 - 3);
}

TEST_F(GmAgentCommanderTest, TheButtonsImageListsGoWithTheLastWindow) {
  OwnHero(1, 60);
  OwnHero(2, 61);
  EXPECT_FALSE(GmAgentCommanderImageListsExistForTest());
  Open(1);
  Open(2);
  EXPECT_TRUE(GmAgentCommanderImageListsExistForTest());
  NoticeValue(0x10000197, 1);
  EXPECT_TRUE(GmAgentCommanderImageListsExistForTest());
  NoticeValue(0x10000197, 2);
  EXPECT_FALSE(GmAgentCommanderImageListsExistForTest());
}

// The hostile rule shared with the pet commander.
TEST_F(GmAgentCommanderTest, HostileCharacters) {
  EXPECT_TRUE(GmAgentIsHostileCharacter(kFoe));
  EXPECT_TRUE(GmIsHostileCharacter(kFoe));
  EXPECT_FALSE(GmAgentIsHostileCharacter(kFriend));
  EXPECT_FALSE(GmAgentIsHostileCharacter(0));
  EXPECT_FALSE(GmAgentIsHostileCharacter(4711));  // no view
}

}  // namespace
