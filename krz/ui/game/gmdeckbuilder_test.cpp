// The deck builder on the commanders' fixture (the game view over a world of
// the controlled character and his heroes): the window opened by the game
// view's notice and its announcements, the skill list's contents as a table
// over agent and map, the profession list, the view toggle and the notes, the
// scroll words kept per agent in the game UI context, drags from a bar slot,
// and the bound on the sealed deck's count. Skills, professions and heroes
// come in through the module clients' receive rows and records; the list is
// read back through the skill list's accessor.
#include "krz/ui/game/gmdeckbuilder.h"

#include <algorithm>

#include "base/rtl/endian.h"
#include "engine/controls/ctldroplist.h"
#include "krz/account/cli/acctclipriv.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/const/constdata.h"
#include "krz/const/construles.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/controls/skillimage.h"
#include "krz/ui/game/controls/skilllist.h"
#include "engine/controls/ctlview.h"
#include "krz/ui/game/gmcommander_testutil.h"
#include "krz/ui/game/gmskbar.h"
#include "krz/ui/game/gmskhelpers.h"
#include "krz/ui/game/gmwindowprocs.h"

const std::u16string* GmViewTestTitle(FrameId frame);
void GmViewTestKeepTitles(bool keep);

namespace {

using namespace gmcommandertest;

constexpr uint32_t kHero = 1, kHeroAgent = kHeroAgent0;
// Skills of the table: plain skills of no profession, of the primary (1), of
// the secondary (2), of another profession (3); an elite of the secondary; a
// title-track skill; a skill of flag 0x80000; a linked skill pair.
constexpr uint32_t kCommon = 100, kPrimary = 101, kSecondary = 102, kOther = 103, kEliteSecondary = 104,
                   kTitle = 105, kLimited = 106, kLinkedFrom = 107, kLinkedTo = 108, kLinkedKept = 109;

std::vector<uint32_t> g_deckAgents;  // 0x1000018B as heard
uintptr_t DeckListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == GM_SKBAR_NOTICE_DECK_AGENT) {
    g_deckAgents.push_back(param ? *static_cast<const uint32_t*>(param) : ~0u);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class GmDeckBuilderTest : public CommanderTest {
 protected:
  void SetUp() override {
    CommanderTest::SetUp();
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    for (uint32_t s = 0; s < CONST_SKILLS; ++s) {
      Rec(s)[CONST_SKILL_TITLE_BYTE] = CONST_SKILL_TITLE_NONE;
      Rec(s)[CONST_SKILL_ATTRIBUTE_BYTE] = CONST_SKILL_ATTRIBUTE_NONE;
      StoreU32(Rec(s) + CONST_SKILL_LINKED_BYTE, CONST_SKILL_LINKED_NONE);
      StoreU32(Rec(s) + CONST_SKILL_NAME_BYTE, 50000 + s);
    }
    Rec(kPrimary)[CONST_SKILL_PROFESSION_BYTE] = 1;
    Rec(kSecondary)[CONST_SKILL_PROFESSION_BYTE] = 2;
    Rec(kOther)[CONST_SKILL_PROFESSION_BYTE] = 3;
    Rec(kEliteSecondary)[CONST_SKILL_PROFESSION_BYTE] = 2;
    StoreU32(Rec(kEliteSecondary) + CONST_SKILL_FLAGS_BYTE, SKILLFLAG_ELITE);
    Rec(kTitle)[CONST_SKILL_TITLE_BYTE] = 40;
    StoreU32(Rec(kLimited) + CONST_SKILL_FLAGS_BYTE, SKILLFLAG_PVP_LIMITED);
    StoreU32(Rec(kLinkedFrom) + CONST_SKILL_LINKED_BYTE, kLinkedTo);
    StoreU32(Rec(kLinkedKept) + CONST_SKILL_LINKED_BYTE, kLinkedTo);
    StoreU32(Rec(kLinkedKept) + CONST_SKILL_FLAGS_BYTE, SKILLFLAG_USE_LINKED);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    CharSkillStoreClear(CharCliGetContext());
    g_deckAgents.clear();
    m_deckListener = FrameCreate(0, FRAME_STYLE_HIDDEN, 94, DeckListenerProc, 0, u"DeckListener");
    FrameRegisterMessage(m_deckListener, GM_SKBAR_NOTICE_DECK_AGENT);
    // The player: warrior 1 with secondary 2, open to 2, 3 and 4.
    Professions(kControlled, 1, 2, (1u << 2) | (1u << 3) | (1u << 4));
    SetMap(0);
  }
  void TearDown() override {
    GmViewTestKeepTitles(false);
    if (FrameIsValid(m_deckListener)) FrameDestroy(m_deckListener);
    if (Window(10)) FrameDestroy(Window(10));
    CharSkillStoreClear(CharCliGetContext());
    AccountCliGetContext()->skillUnlocks.Free();
    PrefSetValue(34, 0);
    ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
    CommanderTest::TearDown();
  }
  uint8_t* Rec(uint32_t skill) { return &m_skills[size_t(skill) * CONST_SKILL_BYTES]; }
  uint8_t* Map() { return &m_maps[size_t(kMapId) * CONST_MISSION_CLIENT_BYTES]; }

  // The server's profession rows: 0xb6 {agent, primary, secondary, pvp} and
  // 0xb5 {agent, secondary bits}.
  void Professions(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t bits) {
    Server({{0xb6, 2}, {agent, 4}, {primary, 1}, {secondary, 1}, {0, 1}});
    Server({{0xb5, 2}, {agent, 4}, {bits, 4}});
  }
  static void Own(const std::vector<uint32_t>& skills) {
    uint32_t words[8] = {};
    for (uint32_t s : skills) words[s / 32] |= 1u << (s % 32);
    CharCliSkillInventorySetOwned(8, words);
  }
  static void Unlock(const std::vector<uint32_t>& skills) {
    for (uint32_t s : skills) AccountCliGetContext()->skillUnlocks.SetBit(s);
  }
  static void LoadBar(uint32_t agent, std::vector<uint32_t> skills) {
    skills.resize(CHAR_SKILL_HOTKEYS, 0);
    const std::vector<uint32_t> copies(CHAR_SKILL_HOTKEYS, 0);
    HotKeyLoad(agent, CHAR_SKILL_HOTKEYS, skills.data(), copies.data(), 1);
  }
  // The builder opened as a skill bar's button does it.
  FrameId Open(uint32_t agent) {
    FrameSendMessage(m_view, GM_SKBAR_NOTICE_TOGGLE_DECK, &agent, nullptr);
    return Window(10);
  }
  FrameId Deck() const { return FrameGetChild(Window(10), DECK_CHILD_DECK); }
  FrameId List() const { return FrameGetChild(Deck(), DECK_PANEL_CHILD_LIST); }
  std::vector<uint32_t> Listed() const {
    SkillListState state;
    EXPECT_TRUE(SkillListGetStateForTest(List(), &state));
    std::vector<uint32_t> out;
    for (const SkillListEntry& e : state.entries) out.push_back(e.skill);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<uint32_t> Professions() const {
    const FrameId list = FrameGetChild(Window(10), DECK_CHILD_PROFESSIONS);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) out.push_back(CtlDropListGetItemData(list, i));
    return out;
  }

  std::vector<uint8_t> m_skills;
  FrameId m_deckListener = 0;
};

// Opening announces the agent, the window answers the query with it, and
// closing announces 0; the skill bar's slots read the same answer.
TEST_F(GmDeckBuilderTest, OpeningAndClosingAnnounceTheAgent) {
  const FrameId window = Open(kControlled);
  ASSERT_TRUE(window);
  EXPECT_TRUE(FrameHasClass(window, GmDeckBuilderProc));
  EXPECT_EQ(GmDeckBuilderGetAgent(window), kControlled);
  uint32_t answer = 0;
  FrameBroadcast(GM_SKBAR_NOTICE_QUERY_DECK, nullptr, &answer);
  EXPECT_EQ(answer, kControlled);
  EXPECT_EQ(g_deckAgents, std::vector<uint32_t>{kControlled});
  // The same notice closes it.
  Open(kControlled);
  EXPECT_FALSE(Window(10));
  EXPECT_EQ(g_deckAgents, (std::vector<uint32_t>{kControlled, 0}));
  answer = 7;
  FrameBroadcast(GM_SKBAR_NOTICE_QUERY_DECK, nullptr, &answer);
  EXPECT_EQ(answer, 7u);
}

// The list's contents by agent and map.
TEST_F(GmDeckBuilderTest, ListContentsByAgentAndMap) {
  OwnHero(kHero, kHeroAgent);
  Professions(kHeroAgent, 1, 2, 0);
  Own({kCommon, kPrimary, kOther, kLinkedFrom, kLinkedKept});
  Unlock({kCommon, kPrimary, kSecondary, kOther, kEliteSecondary, kTitle, kLimited});
  LoadBar(kControlled, {kPrimary, kCommon});
  struct Case {
    const char* name;
    uint32_t agent;
    uint32_t mapFlags, mapType;
    std::vector<uint32_t> listed;
  };
  const Case cases[] = {
      // Every owned skill, whatever its profession.
      {"player", kControlled, 0, 0, {kCommon, kPrimary, kOther, kLinkedFrom, kLinkedKept}},
      // Linked skills stand for their skill unless it keeps itself.
      {"player, linked by flag", kControlled, 0x40000, 0, {kCommon, kPrimary, kOther, kLinkedTo, kLinkedKept}},
      {"player, linked by type", kControlled, 0, 4, {kCommon, kPrimary, kOther, kLinkedTo, kLinkedKept}},
      // The unlocked skills of no profession, the primary and the secondary,
      // without title-track and flagged skills.
      {"hero", kHeroAgent, 0, 0, {kCommon, kPrimary, kSecondary, kEliteSecondary}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreU32(Map() + CONST_MISSION_FLAGS_BYTE, c.mapFlags);
    StoreU32(Map() + CONST_MISSION_TYPE_BYTE, c.mapType);
    ASSERT_TRUE(Open(c.agent));
    EXPECT_EQ(GmDeckBuilderGetAgent(Window(10)), c.agent);
    EXPECT_EQ(Listed(), c.listed);
    FrameDestroy(Window(10));
  }
}

// On a chapter-5 map only the deck panel shows, listing the bar's skills.
TEST_F(GmDeckBuilderTest, ChapterFiveMapListsTheBar) {
  StoreU32(Map() + CONST_MISSION_CHAPTER_BYTE, 5);
  ASSERT_TRUE(MissionCliIsChapterFiveMap());
  Own({kCommon, kOther});
  LoadBar(kControlled, {kPrimary, kCommon});
  ASSERT_TRUE(Open(kControlled));
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{kCommon, kPrimary}));
  for (int32_t code : {0, 1, 2, 3, 4, 6}) EXPECT_FALSE(FrameIsVisible(FrameGetChild(Window(10), code))) << code;
}

// The title: the picker's agent named in text 51772 around 35886; on a
// chapter-5 map (the picker hidden) text 78942 alone.
TEST_F(GmDeckBuilderTest, TitleByMapAndPicker) {
  GmViewTestKeepTitles(true);
  ASSERT_TRUE(Open(kControlled));
  ASSERT_TRUE(GmViewTestTitle(Window(10)));
  const std::u16string plain = TextEncode(DECK_TEXT_TITLE);
  EXPECT_EQ(*GmViewTestTitle(Window(10)), std::u16string(TextEncodeParams(DECK_TEXT_TITLE_AGENT, 10, plain.c_str(),
                                                                         11, CharCliAgentGetName(kControlled), 0)));
  FrameDestroy(Window(10));
  StoreU32(Map() + CONST_MISSION_CHAPTER_BYTE, 5);
  ASSERT_TRUE(Open(kControlled));
  ASSERT_TRUE(GmViewTestTitle(Window(10)));
  EXPECT_EQ(*GmViewTestTitle(Window(10)), std::u16string(TextEncode(DECK_TEXT_TITLE_CHAPTER5)));
}

// The secondary professions offered: the current one, then every other open
// one but the primary; a hero has all eleven open; enabled in an outpost with
// more than one entry.
TEST_F(GmDeckBuilderTest, ProfessionListPerAgent) {
  ASSERT_TRUE(Open(kControlled));
  EXPECT_EQ(Professions(), (std::vector<uint32_t>{2, 3, 4}));
  const FrameId list = FrameGetChild(Window(10), DECK_CHILD_PROFESSIONS);
  EXPECT_EQ(CtlDropListGetSelection(list), 0);
  EXPECT_TRUE(FrameIsEnabled(list));
  FrameDestroy(Window(10));
  // A game map disables it.
  SetMap(1);
  ASSERT_TRUE(Open(kControlled));
  EXPECT_FALSE(FrameIsEnabled(FrameGetChild(Window(10), DECK_CHILD_PROFESSIONS)));
  FrameDestroy(Window(10));
  SetMap(0);
  // A hero: all but its primary (and 0 only as its current secondary).
  OwnHero(kHero, kHeroAgent);
  Professions(kHeroAgent, 1, 0, 0);
  ASSERT_TRUE(Open(kHeroAgent));
  EXPECT_EQ(Professions(), (std::vector<uint32_t>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  FrameDestroy(Window(10));
  // Only one entry: disabled.
  Professions(kControlled, 1, 0, 0);
  ASSERT_TRUE(Open(kControlled));
  EXPECT_EQ(Professions(), std::vector<uint32_t>{0});
  EXPECT_FALSE(FrameIsEnabled(FrameGetChild(Window(10), DECK_CHILD_PROFESSIONS)));
}

// Flag 12 picks the view: the list view shows the bar, the list (or the
// empty note) and the map note; the description view only its scroll view.
TEST_F(GmDeckBuilderTest, ViewToggleAndNotes) {
  PrefSetFlag(DECK_PREF_LIST_VIEW, 0);
  ASSERT_TRUE(Open(kControlled));  // owns nothing: the empty note
  const FrameId deck = Deck();
  auto shown = [&](int32_t code) {
    const FrameId child = FrameGetChild(deck, code);
    return child && FrameIsVisible(child);
  };
  EXPECT_TRUE(shown(DECK_PANEL_CHILD_VIEW));
  EXPECT_FALSE(shown(DECK_PANEL_CHILD_BAR));
  EXPECT_FALSE(shown(DECK_PANEL_CHILD_LIST));
  EXPECT_TRUE(FrameGetChild(deck, DECK_PANEL_CHILD_NOTE_EMPTY));
  EXPECT_FALSE(FrameGetChild(deck, DECK_PANEL_CHILD_NOTE_MAP));  // an outpost
  PrefSetFlag(DECK_PREF_LIST_VIEW, 1);
  EXPECT_FALSE(shown(DECK_PANEL_CHILD_VIEW));
  EXPECT_TRUE(shown(DECK_PANEL_CHILD_BAR));
  EXPECT_TRUE(shown(DECK_PANEL_CHILD_NOTE_EMPTY));
  EXPECT_FALSE(shown(DECK_PANEL_CHILD_LIST));
  // A skill gained fills the list: the note goes and the list shows.
  Own({kCommon});
  CharNoticeSkillCopyAdded added{kCommon, 0, -1};
  FrameBroadcast(0x10000051, &added, nullptr);
  EXPECT_FALSE(FrameGetChild(deck, DECK_PANEL_CHILD_NOTE_EMPTY));
  EXPECT_TRUE(shown(DECK_PANEL_CHILD_LIST));
  // The toggle flips the flag back.
  Click(FrameGetChild(deck, DECK_PANEL_CHILD_TOGGLE));
  EXPECT_EQ(PrefGetFlag(DECK_PREF_LIST_VIEW), 0u);
  EXPECT_TRUE(shown(DECK_PANEL_CHILD_VIEW));
  EXPECT_TRUE(shown(DECK_PANEL_CHILD_TOGGLE));
  FrameDestroy(Window(10));
  // Outside outposts the map note: 43669 on a game map.
  SetMap(1);
  ASSERT_TRUE(Open(kControlled));
  EXPECT_TRUE(FrameGetChild(Deck(), DECK_PANEL_CHILD_NOTE_MAP));
}

// Choosing a profession in the list asks the server for it (request 63
// {agent, profession}); the panel's header toggles the attribute list
// through flag preference 11.
TEST_F(GmDeckBuilderTest, ProfessionChoiceSendsTheRequestAndTheHeaderTogglesTheList) {
  ASSERT_TRUE(Open(kControlled));
  m_wire->Take();
  const FrameId list = FrameGetChild(Window(10), DECK_CHILD_PROFESSIONS);
  CtlDropListSelect(list, 2);  // profession 4
  FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, 2, 0);
  EXPECT_EQ(m_wire->Take(), (std::vector<uint8_t>{63, 0, kControlled, 0, 0, 0, 4}));
  const FrameId panel = FrameGetChild(Window(10), DECK_CHILD_ATTRIBUTES);
  const FrameId attributes = FrameGetChild(panel, DECK_ATTRIB_CHILD_LIST);
  const FrameId header = FrameGetChild(panel, DECK_ATTRIB_CHILD_HEADER);
  for (uint32_t open : {1u, 0u, 1u}) {
    FrameNotifyParent(header, 6, open, 0);
    EXPECT_EQ(PrefGetFlag(DECK_PREF_ATTRIBUTES_OPEN), open);
    EXPECT_EQ(FrameIsVisible(attributes), open == 1);
  }
}

// The description panel gives each slot's image the agent and the bar's
// skill; a click on a slot's text switches to the list view.
TEST_F(GmDeckBuilderTest, DescriptionPanelFollowsTheBar) {
  PrefSetFlag(DECK_PREF_LIST_VIEW, 0);
  LoadBar(kControlled, {kCommon, 0, kPrimary});
  ASSERT_TRUE(Open(kControlled));
  FrameId page = 0;
  FrameSendMessage(FrameGetChild(Deck(), DECK_PANEL_CHILD_VIEW), CTL_VIEW_MSG_GET_PAGE_FRAME, nullptr, &page);
  ASSERT_TRUE(page);
  const uint32_t expected[CHAR_SKILL_BAR_SLOTS] = {kCommon, 0, kPrimary, 0, 0, 0, 0, 0};
  for (int32_t slot = 0; slot < int32_t(CHAR_SKILL_BAR_SLOTS); ++slot) {
    SkillImageState image;
    ASSERT_TRUE(SkillImageGetStateForTest(FrameGetChild(page, DECK_SLOTS_CHILD_IMAGE_FIRST + slot), &image));
    EXPECT_EQ(image.agent, kControlled) << slot;
    EXPECT_EQ(image.skill, expected[slot]) << slot;
  }
  // A text's notification 7 with 1 opens the list view; other values do not.
  const FrameId text = FrameGetChild(page, DECK_SLOTS_CHILD_TEXT_FIRST + 2);
  FrameNotifyParent(text, 7, 0, 0);
  EXPECT_EQ(PrefGetFlag(DECK_PREF_LIST_VIEW), 0u);
  FrameNotifyParent(text, 7, 1, 0);
  EXPECT_EQ(PrefGetFlag(DECK_PREF_LIST_VIEW), 1u);
}

// The list's scroll word is saved per agent when the agent changes or the
// window closes, and restored when the agent comes back.
TEST_F(GmDeckBuilderTest, ScrollWordSavedAndRestoredPerAgent) {
  OwnHero(kHero, kHeroAgent);
  Professions(kHeroAgent, 1, 2, 0);
  ASSERT_TRUE(Open(kControlled));
  FrameSendMessage(List(), SKILL_LIST_MSG_RESTORE, reinterpret_cast<void*>(uintptr_t(33)), nullptr);
  FrameSendMessage(Deck(), 70, reinterpret_cast<void*>(uintptr_t(kHeroAgent)), nullptr);
  EXPECT_EQ(GmContextGet()->deckBuilder[0], 33u);
  FrameSendMessage(List(), SKILL_LIST_MSG_RESTORE, reinterpret_cast<void*>(uintptr_t(44)), nullptr);
  FrameDestroy(Window(10));
  EXPECT_EQ(GmContextGet()->deckBuilder[1], 44u);
  ASSERT_TRUE(Open(kControlled));
  SkillListState state;
  ASSERT_TRUE(SkillListGetStateForTest(List(), &state));
  EXPECT_EQ(state.scroll, 33u);
  FrameSendMessage(Deck(), 70, reinterpret_cast<void*>(uintptr_t(kHeroAgent)), nullptr);
  ASSERT_TRUE(SkillListGetStateForTest(List(), &state));
  EXPECT_EQ(state.scroll, 44u);
}

// A skill dragged from a bar slot answers "take off the bar" in an outpost
// only; a skill from the list is not offered to the window.
TEST_F(GmDeckBuilderTest, DragFromABarSlotAnswersRemoveInAnOutpostOnly) {
  struct Case {
    uint32_t map, hotKey;
    int32_t effect;
  };
  for (const Case& c : {Case{0, 2, SKILL_DROP_REMOVE}, Case{1, 2, -1}, Case{0, CHAR_SKILL_BAR_SLOTS, -1}}) {
    SetMap(c.map);
    ASSERT_TRUE(Open(kControlled));
    SkillDragData data{kCommon, kControlled, c.hotKey};
    int32_t effect = -1;
    FrameMsgDrag drag{0, 0, MOUSE_OP_DRAG_SKILL, &data, 0, &effect, 0, 0};
    FrameLookup(Window(10))->msg.Send(FRAME_MSG_DRAG_OVER, &drag, nullptr);
    EXPECT_EQ(effect, c.effect) << c.map << " " << c.hotKey;
    // The list's drag question: yes in an outpost.
    EXPECT_EQ(SkillListNotifyForTest(List(), SKILL_LIST_NOTIFY_DRAG_ASK, 0, 0), c.map == 0 ? 1u : 0u);
    FrameDestroy(Window(10));
  }
}

// The sealed deck's count from the local preference file is bounded by the
// number of skill ids; its seed prints the sealed-deck line.
TEST_F(GmDeckBuilderTest, SealedDeckCountIsBounded) {
  constexpr uint32_t kSealedMap = 796;
  ASSERT_TRUE(ConstSealedDeckIsMap(kSealedMap));
  MissionCliGetContext()->mapId = kSealedMap;
  PrefSetValue(34, 77);
  PrefSetValue(35, 0xFFFFFFFF);
  for (unsigned pref = 73; pref <= 77; ++pref) PrefSetFlag(pref, 1);
  ASSERT_TRUE(Open(kControlled));
  GmDeckSealed sealed{};
  ASSERT_TRUE(GmDeckBuilderGetSealedForTest(Deck(), &sealed));
  EXPECT_EQ(sealed.seed, 77u);
  EXPECT_EQ(sealed.count, DECK_SEALED_COUNT_MAX);
  EXPECT_LE(Listed().size(), size_t(DECK_SEALED_COUNT_MAX));
  MissionCliGetContext()->mapId = kMapId;
  // The server's record is bounded alike.
  GmDeckSealed record{5, 0xFFFFFFFF, {1, 1, 1, 1, 1}, 1};
  FrameBroadcast(DECK_NOTICE_SEALED_SET, &record, nullptr);
  ASSERT_TRUE(GmDeckBuilderGetSealedForTest(Deck(), &sealed));
  EXPECT_EQ(sealed.count, DECK_SEALED_COUNT_MAX);
  EXPECT_EQ(sealed.showAll, 1u);
  EXPECT_EQ(DECK_SEALED_COUNT_MAX, CONST_SKILLS - 1);
}

}  // namespace
