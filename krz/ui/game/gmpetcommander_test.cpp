// The pet commander on the game view's fixture: the window the game view opens
// for a pet (the player's and a hero's), its answers, its title, the press
// protocol of its buttons as a table, the server's mode and target notices
// while a target is locked, the mode-0 button's enable rule, the pet's
// disappearance and the class-wide image lists.
#include "krz/ui/game/gmpetcommander.h"

#include "krz/ui/game/gmcommander_testutil.h"

const std::u16string* GmViewTestTitle(FrameId frame);
void GmViewTestKeepTitles(bool keep);

namespace {

using namespace gmcommandertest;
using Lines = std::vector<std::string>;

constexpr uint32_t kRowPlayerPet = 30, kRowHeroPet0 = 31;

class GmPetCommanderTest : public CommanderTest {
 protected:
  void TearDown() override {
    GmViewTestKeepTitles(false);
    CommanderTest::TearDown();
  }
  // The player's pet with the mode, its window opened by the game view.
  FrameId OpenPlayerPet(uint32_t mode = 1) {
    PetAdded(kPet, kControlled, Name(), mode);
    NoticeValue(0x100001AD, kPet);
    return Window(kRowPlayerPet);
  }
  // The pet's name as the server sends it: a coded text.
  static std::u16string Name() { return TextEncode(37001); }
  FrameId Button(FrameId window, uint32_t mode) const {
    return FrameGetChild(window, PET_COMMANDER_CHILD_BUTTON_FIRST + int32_t(mode));
  }
  static uintptr_t Ask(FrameId button, uint32_t code, uintptr_t value = 0) {
    return FrameNotifyParent(button, code, value, 0);
  }
};

TEST_F(GmPetCommanderTest, TheGameViewOpensItAndItAnswersForItsPet) {
  GmViewTestKeepTitles(true);
  PetNumber() = 2;
  const FrameId window = OpenPlayerPet();
  ASSERT_TRUE(window);
  EXPECT_TRUE(FrameHasClass(window, GmPetCommanderProc));
  EXPECT_EQ(Heard(), Lines{"100001ae 70"});
  ASSERT_TRUE(GmViewTestTitle(window));
  EXPECT_EQ(*GmViewTestTitle(window),
            std::u16string(TextEncodeParams(PET_COMMANDER_TEXT_TITLE, TEXT_PARAM_NUMBER_1, 2u,
                                            TEXT_PARAM_SEGMENT_1, Name().c_str(), 0)));
  // Children and their styles.
  const struct {
    int32_t code;
    uint32_t styles;
  } children[] = {{0, 0x100}, {1, 0x100}, {2, 0x100}, {4, 0x2000}, {5, 0x4100}, {6, 0xa0100}, {7, 0x6100}};
  for (const auto& child : children) {
    SCOPED_TRACE(child.code);
    const FrameId frame = FrameGetChild(window, child.code);
    ASSERT_TRUE(frame);
    EXPECT_EQ(FrameTestStyles(frame, ~0u) & 0xFFFFF, child.styles);
  }
  // Message 70 and the open question.
  uint32_t shown = 0;
  FrameSendMessage(window, PET_COMMANDER_MSG_QUERY, nullptr, &shown);
  EXPECT_EQ(shown, kPet);
  uint32_t open = 0;
  GmCommanderOpenQuery other{kPet + 1, &open};
  FrameBroadcast(PET_COMMANDER_NOTICE_QUERY_OPEN, &other, nullptr);
  EXPECT_EQ(open, 0u);
  GmCommanderOpenQuery query{kPet, &open};
  FrameBroadcast(PET_COMMANDER_NOTICE_QUERY_OPEN, &query, nullptr);
  EXPECT_EQ(open, 1u);
  // The toggle asks that question and closes the window; it says so.
  Heard().clear();
  NoticeValue(0x100001AF, kPet);
  EXPECT_FALSE(Window(kRowPlayerPet));
  EXPECT_EQ(Heard(), Lines{"100001ab 70"});
  // Toggled again, it opens; the close notice of another pet leaves it.
  NoticeValue(0x100001AF, kPet);
  EXPECT_TRUE(Window(kRowPlayerPet));
  NoticeValue(0x100001AA, kPet + 1);
  EXPECT_TRUE(Window(kRowPlayerPet));
  NoticeValue(0x100001AA, kPet);
  EXPECT_FALSE(Window(kRowPlayerPet));
}

TEST_F(GmPetCommanderTest, AHerosPetOpensInTheRowOfItsHerosSlot) {
  OwnHero(1, 60);
  OwnHero(2, 61);
  PetAdded(kPet, 61, Name(), 0);
  NoticeValue(0x100001AD, kPet);
  EXPECT_FALSE(Window(kRowHeroPet0));
  EXPECT_TRUE(Window(kRowHeroPet0 + 1));
}

TEST_F(GmPetCommanderTest, TitleWithoutAnAnswerAndWithABrokenName) {
  GmViewTestKeepTitles(true);
  const FrameId window = OpenPlayerPet();
  ASSERT_TRUE(window);
  EXPECT_EQ(*GmViewTestTitle(window),
            std::u16string(TextEncodeParams(PET_COMMANDER_TEXT_TITLE, TEXT_PARAM_NUMBER_1, 0u,
                                            TEXT_PARAM_SEGMENT_1, Name().c_str(), 0)));
  // A name that is no coded text (a broken server) shows as none.
  Server({{0xb3, 2}, {kPet, 4}, {3, 2}, {u'R', 2}, {u'e', 2}, {u'x', 2}});
  EXPECT_EQ(*GmViewTestTitle(window),
            std::u16string(TextEncodeParams(PET_COMMANDER_TEXT_TITLE, TEXT_PARAM_NUMBER_1, 0u,
                                            TEXT_PARAM_SEGMENT_1, TextEncode(704), 0)));
  EXPECT_EQ(LogLines(), Lines{"GmHeroCommander: pet 70 name is not a coded text"});
}

// The press protocol: (button, current target, locked target, stored mode) ->
// the requests 20 {pet, t} and 19 {pet, mode}, and the locked target after.
TEST_F(GmPetCommanderTest, PressProtocol) {
  struct Case {
    const char* what;
    uint32_t button, target, locked, stored;
    Lines sent;
    uint32_t lockedAfter;
  };
  const Case cases[] = {
      {"mode 0 locks the selected foe", 0, kFoe, 0, 1, {"20 70 40", "19 70 0"}, kFoe},
      {"mode 0 on the locked foe releases, keeping the mode", 0, kFoe, kFoe, 2, {"20 70 0", "19 70 2"}, 0},
      {"mode 0 with nothing selected releases", 0, 0, kFoe, 1, {"20 70 0", "19 70 1"}, 0},
      {"mode 0 on another foe locks it", 0, kOtherFoe, kFoe, 1, {"20 70 43", "19 70 0"}, kOtherFoe},
      {"mode 2 while locked clears the lock", 2, kFoe, kFoe, 1, {"20 70 0", "19 70 2"}, 0},
      {"mode 1 with a foe selected", 1, kFoe, 0, 0, {"20 70 0", "19 70 1"}, 0},
  };
  const FrameId window = OpenPlayerPet();
  ASSERT_TRUE(window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stored mode comes from the server while nothing is locked.
    Ask(Button(window, 0), PET_COMMANDER_NOTIFY_SET_LOCKED, 0);
    AiMode(kPet, c.stored);
    Ask(Button(window, 0), PET_COMMANDER_NOTIFY_SET_LOCKED, c.locked);
    Target(c.target);
    Sent();
    Click(Button(window, c.button));
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Ask(Button(window, 0), PET_COMMANDER_NOTIFY_LOCKED), c.lockedAfter);
  }
  // Message 70 presses the button as a click does.
  Target(kFoe);
  Ask(Button(window, 0), PET_COMMANDER_NOTIFY_SET_LOCKED, 0);
  Sent();
  Msg(Button(window, 1), PET_COMMANDER_BUTTON_MSG_PRESS, 0);
  EXPECT_EQ(Sent(), (Lines{"20 70 0", "19 70 1"}));
}

TEST_F(GmPetCommanderTest, ModeNoticesWhileLockedAndModesTheServerCannotHaveSent) {
  const FrameId window = OpenPlayerPet(1);
  ASSERT_TRUE(window);
  const FrameId button0 = Button(window, 0);
  EXPECT_EQ(Ask(button0, PET_COMMANDER_NOTIFY_MODE, 0), 1u);
  // The server locks the pet onto a foe: the target is held, the shown mode
  // is 0, and mode notices leave the stored mode alone.
  LockedTarget(kPet, kFoe);
  EXPECT_EQ(Ask(button0, PET_COMMANDER_NOTIFY_LOCKED), kFoe);
  EXPECT_EQ(Ask(button0, PET_COMMANDER_NOTIFY_MODE, 1), 0u);
  AiMode(kPet, 2);
  EXPECT_EQ(Ask(button0, PET_COMMANDER_NOTIFY_MODE, 0), 1u);
  // Released, the notices are stored again; a mode of 3 or more is not.
  LockedTarget(kPet, 0);
  AiMode(kPet, 2);
  EXPECT_EQ(Ask(button0, PET_COMMANDER_NOTIFY_MODE, 0), 2u);
  AiMode(kPet, 3);
  EXPECT_EQ(Ask(button0, PET_COMMANDER_NOTIFY_MODE, 0), 2u);
  EXPECT_EQ(LogLines(), Lines{"GmHeroCommander: pet 70 AI mode 3 ignored"});
  // A press after it sends the stored mode, never the refused one.
  Target(0);
  Sent();
  Click(button0);
  EXPECT_EQ(Sent(), (Lines{"20 70 0", "19 70 2"}));
}

TEST_F(GmPetCommanderTest, ModeZeroButtonEnableRuleAndTip) {
  const FrameId window = OpenPlayerPet();
  ASSERT_TRUE(window);
  const FrameId button = Button(window, 0);
  const std::u16string pet = CharCliAgentGetName(kPet);
  const std::u16string foe = CharCliAgentGetName(kFoe);
  const std::u16string other = CharCliAgentGetName(kOtherFoe);
  struct Case {
    const char* what;
    uint32_t target, recordTarget;
    bool enabled;
    uint32_t text;
    const std::u16string* name;
  };
  const Case cases[] = {
      {"nothing selected", 0, 0, false, 56287, nullptr},
      {"a friend selected", kFriend, 0, false, 56287, nullptr},
      {"a foe selected", kFoe, 0, true, 56285, &foe},
      {"the pet has a target", 0, kOtherFoe, true, 56286, &other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockedTarget(kPet, c.recordTarget);
    Target(c.target);
    EXPECT_EQ(FrameIsEnabled(button), c.enabled);
    const std::u16string want =
        c.name ? std::u16string(TextEncodeParams(c.text, TEXT_PARAM_SEGMENT_1, pet.c_str(),
                                                 TEXT_PARAM_SEGMENT_1 + 1, c.name->c_str(), 0))
               : std::u16string(TextEncodeParams(c.text, TEXT_PARAM_SEGMENT_1, pet.c_str(), 0));
    EXPECT_EQ(Tip(button), want);
  }
  // The other buttons keep their mode texts.
  EXPECT_EQ(Tip(Button(window, 1)), std::u16string(TextEncode(58775)));
  EXPECT_EQ(Tip(Button(window, 2)), std::u16string(TextEncode(58776)));
  // Its measure.
  Vec2 size{};
  FrameMsgMeasure measure{100, 100, &size};
  FrameLookup(button)->msg.Send(FRAME_MSG_MEASURE, &measure, nullptr);
  EXPECT_EQ(size.x, 32);
  EXPECT_EQ(size.y, 32);
}

TEST_F(GmPetCommanderTest, ThePetsDisappearanceDestroysTheWindowAndItsLists) {
  EXPECT_FALSE(GmPetCommanderImageListsExistForTest());
  const FrameId window = OpenPlayerPet();
  ASSERT_TRUE(window);
  EXPECT_TRUE(GmPetCommanderImageListsExistForTest());
  FrameBroadcast(CHAR_NOTICE_PET_REMOVED, reinterpret_cast<void*>(uintptr_t{kPet + 1}), nullptr);
  EXPECT_TRUE(FrameIsValid(window));
  FrameBroadcast(CHAR_NOTICE_PET_REMOVED, reinterpret_cast<void*>(uintptr_t{kPet}), nullptr);
  EXPECT_FALSE(FrameIsValid(window));
  EXPECT_FALSE(Window(kRowPlayerPet));
  EXPECT_FALSE(GmPetCommanderImageListsExistForTest());
}

TEST_F(GmPetCommanderTest, Layout) {
  PetAdded(kPet, kControlled, Name(), 0);
  const FrameId window = FrameCreate(Parent("Owner", 0, 0, 800, 600), 0, 48, GmPetCommanderProc, kPet, nullptr);
  FrameSetRect(window, {100, 300}, {300, 100});
  Update();
  auto rect = [&](int32_t code) {
    Vec2 pos{}, size{}, parent{};
    uint32_t flags = 0;
    FrameGetGeometry(FrameGetChild(window, code), &pos, &size, &parent, &flags);
    return FrameRect{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  };
  EXPECT_EQ(rect(PET_COMMANDER_CHILD_DOLL), (FrameRect{3, 0, 103, 100}));
  const float side = 96 - 16 - 4;
  for (int32_t code = 0; code < 3; ++code) {
    SCOPED_TRACE(code);
    const float x = 103 + float(code) * side;
    EXPECT_EQ(rect(code), (FrameRect{x, 98 - side, x + side, 98}));
  }
  const FrameRect health = rect(PET_COMMANDER_CHILD_HEALTH);
  EXPECT_EQ(health.x0, 103);
  EXPECT_EQ(health.x1, 300);
  EXPECT_EQ(health.y1, 98 - side - 2);
  const FrameRect upkeeps = rect(PET_COMMANDER_CHILD_UPKEEPS);
  EXPECT_EQ(upkeeps.y1, -9);
  EXPECT_EQ(rect(PET_COMMANDER_CHILD_EFFECTS).y1, upkeeps.y0 - 3);
}

}  // namespace
