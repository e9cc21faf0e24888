// The name creator over the landed name rules: which rule lines show for each
// creator type and mode, what the summary and the lines say for typed names,
// the marks it gives the edit box, and when it tells its owner.
#include "krz/ui/uinamecreator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uishell_testfakes.h"
#include "net/gamelib/gmname.h"

namespace {

// Holds the marks of the latest CTL_EDIT_MSG_SET_MARKS only, one entry per character of the text;
// SetUp empties it so that no test reads the marks of the one before.
std::vector<uint32_t> s_marks;

// Records the marks the edit box is given, then passes them on.
uintptr_t MarksRecorderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CTL_EDIT_MSG_SET_MARKS) {
    const auto* marks = static_cast<const CtlEditMarks*>(param);
    // Copied and replaced whole: the array is the sender's, and the tests read it long after the
    // message has returned.
    s_marks.assign(marks->values, marks->values + marks->count);
  }
  // Passing the message on keeps the edit box working as it would without the recorder.
  return FrameDefProc(hdr, param, reply);
}

// Builds one creator of a chosen type and territory under a 1024 x 768 parent and drives it
// through its children, by the notifications a player's input would raise. The reading helpers
// return coded texts, image indices and geometry, so the tests compare text ids and not translated
// words.
class UiNameCreatorTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    s_marks.clear();
    TakeNotifications(0);
  }
  void TearDown() override {
    // The territory sits in a global that outlives the test, so it goes back to 0 for the next
    // one.
    g_shell.accountTerritory = 0;
    UiCtlFixture::TearDown();
  }

  // The territory has to be in place before FrameCreate, because the creator offers the modes of
  // that territory from the start. It returns once the texts have settled, so positions can be
  // read at once.
  FrameId Creator(uint32_t type, int32_t territory) {
    g_shell.accountTerritory = territory;  // the account API of this test
    const FrameId parent = Parent("parent", 0, 0, 1024, 768);
    // Child code 4 matters: the notification test recognises this creator by it.
    const FrameId creator = FrameCreate(parent, 0, 4, UiNameCreatorProc, type, u"NameCreator");
    FrameSetRect(creator, {10, 10}, {400, 500});
    // Added after the creation, so the recorder sees only the marks sent from here on.
    FrameAddClass(Edit(creator), MarksRecorderProc, 0);
    // The label's and the hint's texts in (their heights place the list).
    EXPECT_TRUE(TextPumpUntilSettled([this] { Update(); }));
    return creator;
  }
  static FrameId Edit(FrameId creator) {
    return FrameGetChild(creator, UI_NAME_CREATOR_CHILD_EDIT);
  }
  // Chooses the list item as the player does.
  void ChooseMode(FrameId creator, uint32_t mode) {
    const FrameId list = FrameGetChild(creator, UI_NAME_CREATOR_CHILD_MODES);
    // A mode the list does not offer selects nothing and notifies nobody, which leaves the creator
    // in the mode it had.
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
      if (CtlDropListGetItemData(list, i) == mode) {
        // The item is selected before the notification goes out, so the creator finds the list
        // already in its new state when it reacts.
        CtlDropListSelect(list, int32_t(i));
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, i, 0);
      }
    Update();
  }
  // Sets the text and sends the edit's change notification, as typing does.
  void Type(FrameId creator, const std::u16string& text) {
    // The text goes in before the notification, which carries only zeros: the creator has to read
    // the new name from the box.
    CtlEditSetText(Edit(creator), text.c_str());
    FrameNotifyParent(Edit(creator), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    Update();
  }
  // The shown rule lines' checks in child order.
  static std::vector<uint32_t> Lines(FrameId creator) {
    std::vector<uint32_t> checks;
    for (FrameId c = FrameGetRelative(creator, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(c, FRAME_REL_NEXT_SIBLING, c)) {
      const int32_t code = FrameGetChildCode(c);
      // Codes 5 to 10 are the lines of checks 0 to 5, so code 8 gives check 3. Hidden lines are
      // passed over because a mode switch hides the lines it does not need and keeps the frames.
      if (code >= 5 && code <= 10 && FrameIsVisible(c)) checks.push_back(uint32_t(code - 5));
    }
    return checks;
  }
  static std::u16string TextOf(FrameId text) {
    TArray<wchar> coded;
    CtlTextGetCodedText(text, &coded);
    // An array without entries has no terminator to read up to, so it becomes an empty string
    // here.
    return coded.Count() ? std::u16string(coded.Data()) : u"";
  }
  static std::u16string Summary(FrameId creator) {
    TArray<wchar> coded;
    CtlTextMlGetCodedText(FrameGetChild(creator, UI_NAME_CREATOR_CHILD_SUMMARY), &coded);
    return coded.Count() ? std::u16string(coded.Data()) : u"";
  }
  static std::u16string LineText(FrameId creator, uint32_t check) {
    return TextOf(FrameGetChild(FrameGetChild(creator, int32_t(5 + check)), UI_NAME_RULE_CHILD_TEXT));
  }
  static uint32_t LineImage(FrameId creator, uint32_t check) {
    return CtlImageListGetImageIndex(
        FrameGetChild(FrameGetChild(creator, int32_t(5 + check)), UI_NAME_RULE_CHILD_IMAGE));
  }
  static uint32_t Valid(FrameId creator) {
    // 9 is neither answer, so a creator that left the reply unwritten would fail the comparison
    // with 0 or 1.
    uint32_t valid = 9;
    FrameSendMessage(creator, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
    return valid;
  }
  // The distance of the child's top edge below the creator's top, and its size.
  static float Top(FrameId child) {
    Vec2 pos, size, parent;
    uint32_t flags = 0;
    FrameGetGeometry(child, &pos, &size, &parent, &flags);
    // Positions count up from the parent's bottom edge. In a parent 500 high, a child 30 high at y
    // 470 has its top at 500 - (470 + 30) = 0, which is flush with the top.
    return parent.y - (pos.y + size.y);
  }
  static Vec2 Size(FrameId child) {
    Vec2 pos, size, parent;
    uint32_t flags = 0;
    FrameGetGeometry(child, &pos, &size, &parent, &flags);
    return size;
  }
  static std::u16string Num(uint32_t id, uint32_t number) {
    return TextEncodeParams(id, TEXT_PARAM_NUMBER_1, number, 0);
  }
};

// In this table the lines start with checks 0 and 1 and end with check 2; only the checks between
// them depend on type and mode. The expected vectors are in child order, so a line in the wrong
// place fails as well as a missing one.
TEST_F(UiNameCreatorTest, ShowsTheRuleLinesOfEachModeInTableOrder) {
  struct Case {
    uint32_t type;
    int32_t territory;
    uint32_t mode;
    std::vector<uint32_t> lines;
  } cases[] = {
      {UI_NAME_CREATOR_CHARACTER, 5, NAME_MODE_CHS, {0, 1, 3, 5, 2}},
      {UI_NAME_CREATOR_CHARACTER, 3, NAME_MODE_CHT, {0, 1, 3, 5, 2}},
      {UI_NAME_CREATOR_GUILD, 4, NAME_MODE_JPN, {0, 1, 3, 5, 2}},
      {UI_NAME_CREATOR_CHARACTER, 1, NAME_MODE_ENGLISH, {0, 1, 4, 2}},
      {UI_NAME_CREATOR_CHARACTER, 1, NAME_MODE_KOR, {0, 1, 3, 2}},
      {UI_NAME_CREATOR_TAG, 1, NAME_MODE_KOR, {0, 1, 5, 2}},
      {UI_NAME_CREATOR_TAG, 0, NAME_MODE_ENGLISH, {0, 1, 5, 2}},
  };
  for (const Case& c : cases) {
    const FrameId creator = Creator(c.type, c.territory);
    ChooseMode(creator, c.mode);
    EXPECT_EQ(Lines(creator), c.lines) << c.type << " " << c.mode;
    // Destroying the parent takes the creator with it, so the next case starts with a fresh one.
    FrameDestroy(FrameGetParent(creator));
  }
}

TEST_F(UiNameCreatorTest, TheTerritoryGivesTheModesTheListAndTheHint) {
  // Territory 0 offers English alone: no list, no label, the edit at the top.
  FrameId creator = Creator(UI_NAME_CREATOR_CHARACTER, 0);
  EXPECT_FALSE(FrameIsVisible(FrameGetChild(creator, UI_NAME_CREATOR_CHILD_MODES)));
  EXPECT_FALSE(FrameIsVisible(FrameGetChild(creator, UI_NAME_CREATOR_CHILD_LABEL)));
  EXPECT_EQ(Top(Edit(creator)), 0);
  // The box is 250 wide although the creator itself is 400 wide.
  EXPECT_EQ(Size(Edit(creator)).x, 250);
  FrameDestroy(FrameGetParent(creator));

  // Territory 1: Korean then English, Korean chosen with its hint.
  creator = Creator(UI_NAME_CREATOR_CHARACTER, 1);
  const FrameId list = FrameGetChild(creator, UI_NAME_CREATOR_CHILD_MODES);
  EXPECT_TRUE(FrameIsVisible(list));
  // Asserted, not just expected, since the next lines read items 0 and 1.
  ASSERT_EQ(CtlDropListGetCount(list), 2u);
  EXPECT_EQ(CtlDropListGetItemData(list, 0), NAME_MODE_KOR);
  EXPECT_EQ(CtlDropListGetItemData(list, 1), NAME_MODE_ENGLISH);
  const FrameId hint = FrameGetChild(creator, UI_NAME_CREATOR_CHILD_HINT);
  EXPECT_TRUE(FrameIsVisible(hint));
  // Hint texts 1175 to 1178 belong to modes 1 to 4, so Korean with 1178 is mode 4, and English
  // with 1176 below is mode 2.
  EXPECT_EQ(TextOf(hint), std::u16string(TextEncode(1178)));
  EXPECT_EQ(Top(FrameGetChild(creator, UI_NAME_CREATOR_CHILD_LABEL)), 0);
  // Top grows downwards, so these two lines fix the order label, list, edit box.
  EXPECT_GT(Top(list), Top(FrameGetChild(creator, UI_NAME_CREATOR_CHILD_LABEL)));
  EXPECT_GT(Top(Edit(creator)), Top(list));
  ChooseMode(creator, NAME_MODE_ENGLISH);
  EXPECT_EQ(TextOf(hint), std::u16string(TextEncode(1176)));
  FrameDestroy(FrameGetParent(creator));

  // A territory past the table counts as 0; a tag never shows a hint.
  creator = Creator(UI_NAME_CREATOR_TAG, 9);
  EXPECT_FALSE(FrameIsVisible(FrameGetChild(creator, UI_NAME_CREATOR_CHILD_HINT)));
  EXPECT_FALSE(FrameIsVisible(FrameGetChild(creator, UI_NAME_CREATOR_CHILD_MODES)));
}

TEST_F(UiNameCreatorTest, SwitchingBackReusesTheSameLinesAtTheEnd) {
  const FrameId creator = Creator(UI_NAME_CREATOR_CHARACTER, 1);
  ChooseMode(creator, NAME_MODE_ENGLISH);
  std::vector<FrameId> before;
  // The order is that of the English lines, which puts the line of check 4 at index 2.
  for (uint32_t check : {0u, 1u, 4u, 2u}) before.push_back(FrameGetChild(creator, int32_t(5 + check)));
  ChooseMode(creator, NAME_MODE_KOR);
  EXPECT_EQ(Lines(creator), (std::vector<uint32_t>{0, 1, 3, 2}));
  // Korean has no use for check 4: its line is hidden but still exists.
  EXPECT_FALSE(FrameIsVisible(before[2]));
  ChooseMode(creator, NAME_MODE_ENGLISH);
  EXPECT_EQ(Lines(creator), (std::vector<uint32_t>{0, 1, 4, 2}));
  std::vector<FrameId> after;
  for (uint32_t check : {0u, 1u, 4u, 2u}) after.push_back(FrameGetChild(creator, int32_t(5 + check)));
  // Equal frame ids prove that the lines were shown again and not created anew.
  EXPECT_EQ(before, after);
  // The shown lines are the last children.
  EXPECT_EQ(FrameGetRelative(creator, FRAME_REL_LAST_CHILD, 0), after.back());
}

TEST_F(UiNameCreatorTest, TypedNamesAgainstTheRules) {
  unsigned minimum = 0, maximum = 0;
  // The expected numbers come from the name rules themselves; only the maximum of 19 is also
  // pinned as a literal further down.
  GmNameGetLimitsA(NAME_MODE_ENGLISH, &minimum, &maximum);
  const FrameId creator = Creator(UI_NAME_CREATOR_CHARACTER, 0);
  struct Case {
    std::u16string name;
    std::vector<uint32_t> failedChecks;
  } cases[] = {
      {u"Ab", {1, 4}},                // too short, one word
      {u"Abcdefghij Klmnopqrs", {0}},  // 20 characters: too long
      {u"John Sm1th", {2}},            // a digit
      {u"John Smith", {}},
      {u"John  Smith", {}},            // the edit box keeps one space
  };
  for (const Case& c : cases) {
    Type(creator, c.name);
    // Only the visible lines are compared, each by its image: 1 when the check passed, 3 when it
    // failed.
    for (uint32_t check : Lines(creator)) {
      const bool passed = std::find(c.failedChecks.begin(), c.failedChecks.end(), check) ==
                          c.failedChecks.end();
      EXPECT_EQ(LineImage(creator, check), passed ? 1u : 3u)
          << Narrow(c.name.c_str()) << " check " << check;
    }
    // A name is acceptable exactly when none of the listed checks fails.
    EXPECT_EQ(Valid(creator), c.failedChecks.empty() ? 1u : 0u) << Narrow(c.name.c_str());
  }
  Type(creator, u"Abcdefghij Klmnopqrs");
  EXPECT_EQ(Summary(creator), std::u16string(TextEncode(1173)));
  // The passed text follows the failed one: 1179 and 1180 for check 0, 1181 and 1182 for check 1.
  // This name has 10 + 1 + 9 = 20 characters, so the length line fails while the minimum line
  // passes.
  EXPECT_EQ(LineText(creator, 0), Num(1179, maximum));
  EXPECT_EQ(maximum, 19u);
  EXPECT_EQ(LineText(creator, 1), Num(1182, minimum));
  // A rule without a number of its own is encoded with -1.
  EXPECT_EQ(LineText(creator, 4), Num(1192, uint32_t(-1)));
  Type(creator, u"Ab");
  EXPECT_EQ(LineText(creator, 1), Num(1181, minimum));
  EXPECT_EQ(LineText(creator, 0), Num(1180, maximum));
  unsigned failed = 0, vacant = 0;
  wchar checked[33];
  // The rules are asked directly for the free characters that the summary has to show; 33 is room
  // for 32 characters and the terminator.
  GmNameValidateA(checked, u"Ab", 33, NAME_MODE_ENGLISH, &failed, &vacant);
  // With 0 left the summary would change to text 1172, and the comparison below would test nothing
  // about the number.
  ASSERT_NE(vacant, 0u);
  EXPECT_EQ(Summary(creator), Num(1171, vacant));
  // 9 + 1 + 9 = 19 characters, exactly the maximum.
  Type(creator, u"Abcdefghi Klmnopqrs");  // no character left
  EXPECT_EQ(Summary(creator), std::u16string(TextEncode(1172)));
  EXPECT_EQ(LineText(creator, 2), Num(1198, uint32_t(-1)));
}

TEST_F(UiNameCreatorTest, MarksRejectedCharactersAndEverythingPast32) {
  const FrameId creator = Creator(UI_NAME_CREATOR_CHARACTER, 0);
  Type(creator, u"Jo1n Smith");
  // One mark per character: of the ten, only the digit at index 2 is rejected.
  std::vector<uint32_t> expected(10, 0);
  expected[2] = 1;
  EXPECT_EQ(s_marks, expected);
  const std::u16string forty(40, u'a');
  Type(creator, forty);
  ASSERT_EQ(s_marks.size(), 40u);
  // Only the eight characters from index 32 on are looked at, since the marks before them depend
  // on the name rules.
  for (size_t i = 32; i < 40; ++i) EXPECT_EQ(s_marks[i], 1u) << i;
  uint32_t length = 0;
  FrameSendMessage(creator, UI_NAME_CREATOR_MSG_GET_TEXT_LENGTH, nullptr, &length);
  // The length counts the whole text in the box, also the part past 32.
  EXPECT_EQ(length, 40u);
  wchar text[8] = {};
  // The capacity travels as the pointer's value, not behind it. Of 8 characters one is the
  // terminator, so 7 letters of the 40 come back.
  FrameSendMessage(creator, UI_NAME_CREATOR_MSG_GET_TEXT, reinterpret_cast<void*>(uintptr_t(8)),
                   text);
  EXPECT_EQ(std::u16string(text), u"A" + std::u16string(6, u'a'));  // the edit capitalises
}

TEST_F(UiNameCreatorTest, TellsTheOwnerOnceForEachChangeButNotAtCreation) {
  const FrameId creator = Creator(UI_NAME_CREATOR_CHARACTER, 1);
  // Counts the notifications since the last call. The prefix stands for notification 6 from child
  // 4, so those of other children are left out.
  const auto heard = [] {
    size_t count = 0;
    for (const std::string& n : TakeNotifications(6))
      if (n.rfind("6 4 ", 0) == 0) ++count;
    return count;
  };
  EXPECT_EQ(heard(), 0u);
  // A verdict exists right after the creation, although the owner was not told of that first
  // check.
  EXPECT_EQ(Valid(creator), 0u);  // the empty name was checked
  Type(creator, u"John Smith");
  EXPECT_EQ(heard(), 1u);
  // The text stays as it was; the change of mode alone has it checked again and reported once.
  ChooseMode(creator, NAME_MODE_ENGLISH);
  EXPECT_EQ(heard(), 1u);
  EXPECT_EQ(Valid(creator), 1u);
}

TEST_F(UiNameCreatorTest, DisablingReachesEveryChildAndTheFocusGoesToTheEdit) {
  const FrameId creator = Creator(UI_NAME_CREATOR_CHARACTER, 1);
  FrameEnable(creator, 0);
  // Codes 5, 6, 8 and 7 are the lines of checks 0, 1, 3 and 2, the ones Korean shows.
  for (int32_t code : {0, 1, 2, 3, 4, 5, 6, 8, 7})
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(creator, code))) << code;
  FrameEnable(creator, 1);
  EXPECT_TRUE(FrameIsEnabled(Edit(creator)));
  FrameSetFocus(creator);
  // Focus given to the creator lands in the edit box, so the player can type without a click.
  EXPECT_EQ(FrameGetFocus(), Edit(creator));
}

}  // namespace
