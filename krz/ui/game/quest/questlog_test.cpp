// The quest log: its groups and their order, the collapse kept for the
// program, the task lines of a detail pane, the abandon button and its
// question, the choice of the active quest and the quest ids it leaves out.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frtip.h"
#include "engine/frame/frtip_test_seams.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charwire.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlgroupheader.h"
#include "krz/ui/game/gmwindowprocs.h"
#include "krz/ui/game/quest/quest_internal.h"
#include "krz/ui/uitip.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

// Quest names and group names (string ids of the test file).
enum : uint32_t { kAlpha = 1130, kBeta, kGamma, kDelta, kRegionA = 1150, kRegionB };

// The mark in a string where a numbered parameter is put in.
std::u16string Slot(unsigned slot) { return kSlotTag[slot]; }

// The quest log's texts and the test's names.
std::map<uint32_t, std::u16string> Texts() {
  // Ids missing from this map still get a record in UseTexts, but an empty one. Slot 7 takes the
  // first parameter and slot 8 the second, as in the line with both giver and map.
  return {{QUEST_TEXT_LITERAL, Slot(7)},
          {QUEST_TEXT_YES, u"Yes"},
          {QUEST_TEXT_NO, u"No"},
          {QUEST_TEXT_ABANDON, u"Abandon"},
          {QUEST_TEXT_ABANDON_QUESTION, u"Abandon this quest?"},
          {QUEST_TEXT_ABANDON_OUTSIDE_OUTPOST, u"Only in outposts"},
          {QUEST_TEXT_LABEL_QUESTS, u"Quests"},
          {QUEST_TEXT_MARKED_NAME, u"* " + Slot(7)},
          {QUEST_TEXT_MISSION_ENTRY, u"Primary objectives"},
          {QUEST_TEXT_GROUP_MISSION, u"Mission " + Slot(7)},
          {QUEST_TEXT_GROUP_1, u"Main quests"},
          {QUEST_TEXT_GROUP_OTHER, u"Region " + Slot(7)},
          {QUEST_TEXT_GIVER_OR_MAP, u"From " + Slot(7)},
          {QUEST_TEXT_GIVER_AND_MAP, Slot(7) + u" in " + Slot(8)},
          {QUEST_TEXT_LABEL_DETAILS, u"Details"},
          {kAlpha, u"Alpha"},
          {kBeta, u"Beta"},
          {kGamma, u"Gamma"},
          {kDelta, u"Delta"},
          {kRegionA, u"Ascalon"},
          {kRegionB, u"Kryta"},
          {QUEST_TEXT_GROUP_2, u"Side " + Slot(7)},
          {QUEST_TEXT_CANNOT_ABANDON, u"Cannot be abandoned"}};
}

// The character's requests as lines: "15 <id>", "16 <id>", "17", "18 <id> <flag>".
Lines Decode(const std::vector<uint8_t>& bytes) {
  // Turns the raw request bytes into readable lines. The bytes 0F 00 0A 00 00 00 are id 15 with
  // the value 10 and give "15 10".
  Lines out;
  size_t at = 0;
  const auto u32 = [&](size_t p) {
    // Lowest byte first. The top byte is made unsigned before its shift, because a value of 0x80
    // or more shifted by 24 would not fit a signed int.
    return uint32_t(bytes[p] | bytes[p + 1] << 8 | bytes[p + 2] << 16 | uint32_t(bytes[p + 3]) << 24);
  };
  while (at + 2 <= bytes.size()) {
    const uint32_t id = bytes[at] | bytes[at + 1] << 8;
    at += 2;
    // The length is checked as well, so a request cut short ends up in the last branch and shows
    // as "? 15" instead of reading past the end.
    if ((id == 15 || id == 16) && at + 4 <= bytes.size()) {
      out.push_back(std::to_string(id) + " " + std::to_string(u32(at)));
      at += 4;
    } else if (id == 17) {
      out.push_back("17");
    } else if (id == 18 && at + 5 <= bytes.size()) {
      out.push_back("18 " + std::to_string(u32(at)) + " " + std::to_string(bytes[at + 4]));
      at += 5;
    } else {
      // The length of an unknown request is not known, so the next one cannot be found and
      // decoding ends with this line. A test that compares lines then fails with the id in view.
      out.push_back("? " + std::to_string(id));
      break;
    }
  }
  return out;
}

std::u16string Literal(const char16_t* text) {
  // Wraps plain text as the parameter of a coded string, the form in which task texts arrive and
  // in which the task lines hold their pieces.
  return TextEncodeParams(QUEST_TEXT_LITERAL, TEXT_PARAM_LITERAL_1, text, 0);
}

class QuestLogTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // The quest log's strings have to be installed before a window asks for any of them.
    UseTexts(Texts());
    m_parent = Parent("owner", 0, 0, 1024, 768);
    // The quest table and the collapsed flags belong to the program, not to a window, so each test
    // starts by emptying both.
    CharCliChallengeReset(CharCliGetContext());
    QuestGroupResetForTest();
    SetMap(MISSION_MAP_GATHER);
    wire = std::make_unique<CharWire>();
  }
  void TearDown() override {
    // Some tests destroy the window themselves and leave the id behind, so it is checked before it
    // is used.
    if (m_log && FrameIsValid(m_log)) FrameDestroy(m_log);
    wire.reset();
    CharCliChallengeReset(CharCliGetContext());
    QuestGroupResetForTest();
    UiCtlFixture::TearDown();
  }
  // Installs a whole string file, in which a record's position is its id. Every id from 0 to the
  // highest one therefore needs a record, or all later texts would move down.
  static void UseTexts(const std::map<uint32_t, std::u16string>& texts) {
    const uint32_t count = texts.rbegin()->first + 1;
    std::string records;
    for (uint32_t id = 0; id < count; ++id) {
      const auto it = texts.find(id);
      records += RecordUtf16(it == texts.end() ? u"" : it->second);
    }
    // In place of the fixture's own files (a language registers its files once).
    TextCacheDestroy(TextGetContext());
    const std::string dir = TestMakeDir("questlog_strings");
    TestWriteFile(dir + "/0.dat", records);
    // The download function does nothing: all texts come from the one file written here.
    TextSetDownloadFunc([](uint32_t) {}, count);
    const std::u16string path = TestWidePath(dir + "/0.dat");
    const wchar* paths[] = {path.c_str()};
    TextSetLanguageFiles(0, 1, paths);
    TextUpdate(61000);
    TextUpdate(61000);
  }
  static void SetMap(uint32_t kind) {
    MissionCliGetContext()->map = kind;
    // The map id stays 0 for every kind of map, so the mission group's caption is the same in all
    // tests.
    MissionCliGetContext()->mapId = 0;
  }
  // A quest as the server adds it to the table (not tracked).
  static void Quest(uint32_t id, uint32_t flags, uint32_t name = kAlpha, uint32_t region = kRegionA) {
    // The giver is always kGamma, and without a map the giver line uses the form with one
    // parameter.
    CharCliChallengeAddInfo(id, flags, TextEncode(name), TextEncode(region), TextEncode(kGamma),
                            CHAR_CHALLENGE_MAP_NONE);
  }
  FrameId Open() {
    // Replaces m_log without destroying an earlier window, so a test that opens twice has to
    // destroy the first one itself.
    m_log = FrameCreate(m_parent, 0, 5, QuestFrameProc, 0, nullptr);
    FrameSetRect(m_log, {0, 0}, {400, 600});
    Settle();
    return m_log;
  }
  void Settle() {
    // Decoded captions can change the order of groups and entries, so tests compare the list only
    // after the texts have settled and one more step has run.
    TextPumpUntilSettled([this] { Step(0); });
    Step(0);
  }
  // The page inside the view, where QuestListProc runs. The window's own child with this code is
  // the view around it.
  FrameId List() const { return CtlViewGetPageFrame(FrameGetChild(m_log, QUEST_LOG_CHILD_LIST)); }
  // The list's frame list of groups.
  FrameId Groups() const { return FrameGetChild(List(), 0); }
  FrameId Details() const {
    return CtlViewGetPageFrame(FrameGetChild(m_log, QUEST_LOG_CHILD_DETAILS));
  }
  // Returns the children in sibling order, which Layout takes as the display order.
  static std::vector<FrameId> Children(FrameId parent) {
    std::vector<FrameId> out;
    for (FrameId c = FrameGetRelative(parent, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(parent, FRAME_REL_NEXT_SIBLING, c))
      out.push_back(c);
    return out;
  }
  static QuestTag TagOf(FrameId entry) {
    // Starts at QUEST_TAG_NONE, so a frame that does not answer the message gives no quest.
    QuestTag tag = QUEST_TAG_NONE;
    FrameSendMessage(entry, QUEST_ENTRY_MSG_GET_TAG, nullptr, &tag);
    return tag;
  }
  static std::string Name(const QuestTag& tag) {
    // The objectives entry has no quest id worth showing, so it appears as "M".
    return tag.questType == QUEST_TYPE_MISSION ? "M" : std::to_string(tag.id);
  }
  // The list as "<sort code>:<decoded caption>[<entry> ...]" in display order.
  std::string Layout() const {
    // One quest in a region group gives "3:Region Ascalon[10] ". Each group ends with a space, the
    // last one too, so the expected strings do as well.
    std::string out;
    for (FrameId group : Children(Groups())) {
      uint32_t sort = 0;
      FrameSendMessage(group, QUEST_GROUP_MSG_GET_SORT_CODE, nullptr, &sort);
      std::u16string caption;
      FrameSendMessage(group, QUEST_GROUP_MSG_GET_CAPTION, nullptr, &caption);
      // Copying the caption character by character works because the test's captions are plain
      // ASCII.
      out += std::to_string(sort) + ":" + std::string(caption.begin(), caption.end()) + "[";
      const FrameId entries = FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES);
      std::string items;
      for (FrameId entry : Children(entries)) items += (items.empty() ? "" : " ") + Name(TagOf(entry));
      out += items + "] ";
    }
    return out;
  }
  QuestTag Selected() const {
    QuestTag tag = QUEST_TAG_NONE;
    // Asks the list, not the window, so it shows which entry is marked and not merely what the
    // details hold.
    FrameSendMessage(List(), QUEST_LIST_MSG_GET_SELECTED, nullptr, &tag);
    return tag;
  }
  // Looks in every group, since the caller need not know which one holds the quest. It returns 0
  // if none does.
  FrameId Entry(const QuestTag& tag) const {
    for (FrameId group : Children(Groups()))
      if (const FrameId e = CtlFrameListGetItemFrameId(FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES),
                                                       QuestTagItemCode(tag)))
        return e;
    return 0;
  }
  // A click of the left button in the middle of the entry.
  void Press(const QuestTag& tag) {
    // A failed assertion here leaves only Press; the test that called it goes on.
    const FrameId entry = Entry(tag);
    ASSERT_TRUE(entry) << Name(tag);
    FrameRect r{};
    // The entry's parent is its group's frame list, which knows the rectangle under the entry's
    // item code.
    CtlFrameListGetItemRect(FrameGetParent(entry), QuestTagItemCode(tag), &r);
    const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    // Real mouse input instead of a message, so the click takes the whole way through entry, group
    // and list to the window.
    Feed({MoveRec(x, y), DownRec(0, x, y, 1), UpRec(0, x, y, 0)});
    Settle();
  }
  FrameId Button() const { return FrameGetChild(m_log, QUEST_LOG_CHILD_ABANDON); }
  // Taking the bytes also empties the wire, so each call returns only what was sent since the one
  // before.
  Lines Sent() { return Decode(wire->Take()); }
  static std::u16string Coded(FrameId textMl) {
    TArray<wchar> text;
    CtlTextMlGetCodedText(textMl, &text);
    // An empty array has no terminated string to read, so it is turned into an empty result
    // without touching its data.
    return text.Count() ? std::u16string(text.Data()) : std::u16string();
  }

  // The opaque colour of the first text model the control draws.
  uint32_t TextRgb(FrameId text) {
    // Drawn afresh first, so the colour is that of the present state. A result of 0 means no layer
    // held coloured text; a real colour always has its top byte set.
    Repaint(text);
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
      for (HGrModel model : Layer(text, layer))
        if (const uint32_t rgb = CtlTextRgb(model)) return rgb | 0xFF000000u;
    return 0;
  }
  static bool BulletOn(FrameId line) {
    // The bullet shows image 0 when on (its message 74), which it answers
    // through its image index.
    return CtlImageListGetImageIndex(FrameGetChild(line, QUEST_TASK_CHILD_BULLET)) == 0;
  }
  // The coded text of the frame's text tip, empty when it has none.
  static std::u16string Tip(FrameId frame) {
    FrTipForTest tip{};
    // The parameter can be read as coded text only if the tip uses UiTipTextProc, so the procedure
    // is compared before the cast.
    if (!FrTipGetForTest(frame, &tip) || tip.proc != UiTipTextProc) return {};
    return static_cast<const wchar*>(tip.param);
  }

  FrameId m_log = 0;
  std::unique_ptr<CharWire> wire;
};

TEST(QuestTaskSplit, CutsBeforeEveryBraceAndReadsTheTokens) {
  // Each case lists the expected pieces as text and completed flag. Tokens are read without regard
  // to case and are cut from the text: "{S}A{SC}B{Sc}C" gives A open, then B and C completed.
  struct Case {
    std::u16string text;
    std::vector<std::pair<std::u16string, bool>> pieces;
  } cases[] = {
      {u"", {}},
      {u"Talk to the guard.", {{u"Talk to the guard.", false}}},
      {u"{s}Go north.{sc}Kill the wolf.{s}Return.",
       {{u"Go north.", false}, {u"Kill the wolf.", true}, {u"Return.", false}}},
      {u"{S}A{SC}B{Sc}C", {{u"A", false}, {u"B", true}, {u"C", true}}},
      // The first character never starts a new piece; a brace that is no token
      // starts an open piece kept whole.
      {u"{{s}x", {{u"{", false}, {u"x", false}}},
      {u"a{b}c{", {{u"a", false}, {u"{b}c", false}, {u"{", false}}},
      {u"{sc}", {{u"", true}}},
      {u"{s", {{u"{s", false}}},
  };
  for (const Case& c : cases) {
    const std::vector<QuestTaskPiece> pieces = QuestTaskSplit(c.text.c_str(), c.text.size());
    // The sizes have to agree before the loop, which uses the same index for both lists.
    ASSERT_EQ(pieces.size(), c.pieces.size()) << std::string(c.text.begin(), c.text.end());
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].text, c.pieces[i].first);
      EXPECT_EQ(pieces[i].completed, c.pieces[i].second);
    }
  }
}

TEST_F(QuestLogTest, GroupsBySortCodeAndCaptionWithGuideQuestsFirst) {
  // Objectives and quest 13 share the group with code 0. Quest 17 carries both group flags and
  // goes to group 1, where Alpha stands before Gamma. In the Ascalon group the guide quest 16
  // comes first although Gamma sorts after Beta, then 15 (Beta) and 10 (Delta).
  CharCliMissionLogAdd(3, 1, TextEncode(kDelta));
  Quest(10, 0, kDelta, kRegionA);
  Quest(11, QUEST_FLAG_GROUP_2, kBeta, kRegionA);  // same region, group 2
  Quest(12, QUEST_FLAG_GROUP_1, kGamma);
  Quest(13, QUEST_FLAG_MISSION_GROUP, kAlpha);
  Quest(14, 0, kAlpha, kRegionB);
  Quest(15, 0, kBeta, kRegionA);
  Quest(16, QUEST_FLAG_GUIDE, kGamma, kRegionA);
  Quest(17, QUEST_FLAG_GROUP_1 | QUEST_FLAG_GROUP_2, kAlpha);  // group 1 wins
  Open();
  // The mission group's caption holds map 0's name, which the test file leaves empty.
  EXPECT_EQ(Layout(),
            "0:Mission [13 M] 1:Main quests[17 12] 2:Side Ascalon[11] "
            "3:Region Ascalon[16 15 10] 3:Region Kryta[14] ");
}

TEST_F(QuestLogTest, RemovingTheLastEntryRemovesItsGroup) {
  // Two regions give two groups with one quest each, so removing quest 11 empties its whole group.
  Quest(10, 0, kAlpha, kRegionA);
  Quest(11, 0, kBeta, kRegionB);
  Open();
  CharCliChallengeRemove(11);
  Settle();
  EXPECT_EQ(Layout(), "3:Region Ascalon[10] ");
  // Added while the window is open, so it arrives by notice. The new group is sorted in ahead of
  // the region by its code 1, and the new quest becomes the selected one.
  Quest(12, QUEST_FLAG_GROUP_1, kGamma);
  Settle();
  EXPECT_EQ(Layout(), "1:Main quests[12] 3:Region Ascalon[10] ");
  EXPECT_EQ(Selected(), (QuestTag{QUEST_TYPE_CHALLENGE, 12}));
}

TEST_F(QuestLogTest, ACollapsedGroupStaysCollapsedWhenTheWindowOpensAgain) {
  Quest(10, 0, kAlpha, kRegionA);
  Quest(11, 0, kBeta, kRegionB);
  Open();
  // Two steps up: from the entry to its group's frame list, and from there to the group.
  FrameId group = FrameGetParent(FrameGetParent(Entry({QUEST_TYPE_CHALLENGE, 10})));
  const FrameId header = FrameGetChild(group, QUEST_GROUP_CHILD_HEADER);
  // Stands in for a click on the header by sending the notification the group would get from it.
  FrameNotifyParent(header, UI_CTL_GROUPHEADER_NOTIFY_TOGGLED, 0, 0);
  Settle();
  // The frame list itself is hidden, while the entry is only invisible because its parent is. That
  // is why two different checks are used.
  EXPECT_FALSE(FrameIsShown(FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES)));
  EXPECT_FALSE(FrameIsVisible(Entry({QUEST_TYPE_CHALLENGE, 10})));
  EXPECT_TRUE(FrameIsVisible(Entry({QUEST_TYPE_CHALLENGE, 11})));
  FrameDestroy(m_log);
  Open();
  // Frame ids went with the old window, so the group has to be looked up again.
  group = FrameGetParent(FrameGetParent(Entry({QUEST_TYPE_CHALLENGE, 10})));
  EXPECT_FALSE(FrameIsShown(FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES)));
  EXPECT_FALSE(UiCtlGroupHeaderIsOpen(FrameGetChild(group, QUEST_GROUP_CHILD_HEADER)));
  EXPECT_TRUE(FrameIsVisible(Entry({QUEST_TYPE_CHALLENGE, 11})));
  // The test hook forgets the flags: a new window shows the group open.
  FrameDestroy(m_log);
  QuestGroupResetForTest();
  Open();
  EXPECT_TRUE(FrameIsVisible(Entry({QUEST_TYPE_CHALLENGE, 10})));
}

TEST_F(QuestLogTest, TaskTextGivesOneLinePerPieceCompletedOnesGrey) {
  Quest(10, 0);
  // Quest 10 is active without a marker. As there are no objectives, it is still the first
  // selection, so its detail pane is the one on view.
  CharCliChallengeSetActivePosition(10, {INFINITY, INFINITY, 0, 0}, 877);
  for (const char16_t* task : {u"{s}Go north.{sc}Kill the wolf.{s}Return.",
                               u"{s}Go north.{SC}Kill the wolf.{S}Return."}) {
    // In the first round the details are set before the window opens, in the second while it is
    // open. That covers both the first filling of the pane and its update, and tokens in both
    // cases.
    CharCliChallengeSetDetails(10, TextEncode(kBeta), Literal(task).c_str());
    if (!m_log) Open();
    Settle();
    const FrameId tasks = FrameGetChild(Details(), QUEST_CHALLENGE_CHILD_TASKS);
    const std::vector<FrameId> lines = Children(tasks);
    // The lines are indexed below, so the test stops here if their number is wrong.
    ASSERT_EQ(lines.size(), 3u);
    const char16_t* texts[] = {u"Go north.", u"Kill the wolf.", u"Return."};
    for (size_t i = 0; i < 3; ++i) {
      const FrameId text = FrameGetChild(lines[i], QUEST_TASK_CHILD_TEXT);
      // Each piece is coded again as a literal of its own, without its token.
      EXPECT_EQ(Coded(text), Literal(texts[i]));
      TArray<wchar> decoded;
      // The decoded text is checked too, since a correct code could still fail to decode.
      CtlTextMlGetDecodedText(text, &decoded);
      EXPECT_EQ(std::u16string(decoded.Data()), texts[i]);
    }
    // The grey line: its text colour, the completed layout option and the bullet on.
    EXPECT_TRUE(NearColor(TextRgb(FrameGetChild(lines[1], QUEST_TASK_CHILD_TEXT)),
                          QUEST_TASK_COLOR_COMPLETED, 17));
    EXPECT_TRUE(NearColor(TextRgb(FrameGetChild(lines[0], QUEST_TASK_CHILD_TEXT)),
                          QUEST_TASK_COLOR_OPEN, 17));
    EXPECT_TRUE(BulletOn(lines[1]));
    EXPECT_FALSE(BulletOn(lines[0]));
  }
  // The description and the giver line (no map: text 1126 with the giver).
  EXPECT_EQ(Coded(FrameGetChild(Details(), QUEST_CHALLENGE_CHILD_DESCRIPTION)),
            std::u16string(TextEncode(kBeta)));
  EXPECT_EQ(Coded(FrameGetChild(Details(), QUEST_CHALLENGE_CHILD_GIVER)),
            std::u16string(TextEncodeParams(QUEST_TEXT_GIVER_OR_MAP, TEXT_PARAM_SEGMENT_1,
                                            TextEncode(kGamma), 0)));
}

TEST_F(QuestLogTest, DetailsAreAskedForAndAnEmptyTaskTextGivesNoLines) {
  Quest(10, 0);
  CharCliChallengeSetActivePosition(10, {1, 2, 0, 0}, 877);
  // Drops whatever making the quest active has sent, so that only the window's own requests are
  // left to compare.
  wire->Take();
  LogCapture log;
  Open();
  // Building the detail pane for a quest without details sends one request for them, and opening
  // the window sends nothing else.
  EXPECT_EQ(Sent(), Lines{"16 10"});
  EXPECT_TRUE(Children(FrameGetChild(Details(), QUEST_CHALLENGE_CHILD_TASKS)).empty());
  // The server's details with no description and no task text.
  CharCliChallengeSetDetails(10, nullptr, nullptr);
  Settle();
  EXPECT_TRUE(Children(FrameGetChild(Details(), QUEST_CHALLENGE_CHILD_TASKS)).empty());
  EXPECT_EQ(Coded(FrameGetChild(Details(), QUEST_CHALLENGE_CHILD_DESCRIPTION)),
            std::u16string(TextEncode(QUEST_TEXT_EMPTY)));
  EXPECT_EQ(log.Count(u"No description text found for challenge 10"), 1u);
}

TEST_F(QuestLogTest, AbandonButtonFollowsTheQuestFlagsAndTheMap) {
  // The four ways the button can look, by quest flags and map. For a hidden button the enabled
  // state and the tip are not compared, because the window leaves the enabled state alone then.
  struct Case {
    uint32_t flags;
    uint32_t map;
    bool shown, enabled;
    uint32_t tip;  // 0: none
  } cases[] = {
      {QUEST_FLAG_MISSION_GROUP, MISSION_MAP_GATHER, false, false, 0},
      {QUEST_FLAG_NO_ABANDON, MISSION_MAP_GATHER, true, false, QUEST_TEXT_CANNOT_ABANDON},
      {0, MISSION_MAP_GAME, true, false, QUEST_TEXT_ABANDON_OUTSIDE_OUTPOST},
      {0, MISSION_MAP_GATHER, true, true, 0},
  };
  for (const Case& c : cases) {
    // Every case reuses quest 10 with other flags, so the table is emptied first.
    CharCliChallengeReset(CharCliGetContext());
    SetMap(c.map);
    Quest(10, c.flags);
    // Without an active quest the window would open with nothing selected, and the button would be
    // hidden in every case.
    CharCliChallengeSetActivePosition(10, {1, 2, 0, 0}, 877);
    Open();
    EXPECT_EQ(FrameIsShown(Button()), c.shown) << c.flags;
    if (c.shown) {
      EXPECT_EQ(FrameIsEnabled(Button()), c.enabled) << c.flags;
      EXPECT_EQ(Tip(Button()), c.tip ? std::u16string(TextEncode(c.tip)) : u"") << c.flags;
    }
    FrameDestroy(m_log);
    m_log = 0;
  }
}

TEST_F(QuestLogTest, AbandonAsksThenSendsAndTheRemovalClosesTheQuestion) {
  Quest(10, 0);
  Quest(11, 0, kBeta);
  CharCliChallengeSetActivePosition(10, {1, 2, 0, 0}, 877);
  Open();
  wire->Take();
  // Clicks the control directly, without mouse input.
  CtlBtnClick(Button());
  FrameId question = FrameGetChild(m_log, QUEST_LOG_CHILD_QUESTION);
  ASSERT_TRUE(question);
  EXPECT_TRUE(FrameHasClass(question, QuestLogDlgProc));
  EXPECT_EQ(FrameTestStyles(question, QUEST_LOG_QUESTION_STYLES), QUEST_LOG_QUESTION_STYLES);
  // Asking alone must not send anything; only the answer does.
  EXPECT_EQ(Sent(), Lines{});
  DlgMsgNotify(question, DLG_MSG_NOTIFY_BTN5, 0);
  EXPECT_FALSE(FrameIsValid(question));
  // The request names quest 10, but the quest stays in the client's table until the server removes
  // it. That is why the button can be clicked again below.
  EXPECT_EQ(Sent(), Lines{"15 10"});
  // A question about a quest the server removes goes with it; another stays.
  CtlBtnClick(Button());
  question = FrameGetChild(m_log, QUEST_LOG_CHILD_QUESTION);
  // Quest 11 is not the one the question is about, so the question has to survive its removal.
  CharCliChallengeRemove(11);
  EXPECT_TRUE(FrameIsValid(question));
  CharCliChallengeRemove(10);
  EXPECT_FALSE(FrameIsValid(question));
  // A removal that comes from the server must not be answered with an abandon request.
  EXPECT_EQ(Sent(), Lines{});
}

// The server removes the quest the log shows: the details and the abandon
// button let it go, and a later language change, map change or click asks
// the character client nothing about it.
TEST_F(QuestLogTest, TheShownQuestRemovedLeavesNothingAskingAfterIt) {
  Quest(10, 0);
  Quest(11, 0, kBeta);
  CharCliChallengeSetActivePosition(10, {1, 2, 0, 0}, 877);
  // Gives the pane a description and a task line, so there is text on view that could ask for the
  // quest again later.
  CharCliChallengeSetDetails(10, TextEncode(kBeta), Literal(u"{s}Go.").c_str());
  Open();
  ASSERT_EQ(Selected(), (QuestTag{QUEST_TYPE_CHALLENGE, 10}));
  CharCliChallengeRemove(10);
  Settle();
  FrameMsgLanguage language{0, 0};
  // Sent to every listener, so a pane left over from the removed quest would take part and ask for
  // its texts.
  CMsg::Broadcast(FRAME_MSG_LANGUAGE, &language, nullptr);
  SetMap(MISSION_MAP_GAME);
  // Neither condition for a question holds now: the map is no outpost and the selection is no
  // longer a quest.
  CtlBtnClick(Button());
  Settle();
  EXPECT_NE(Selected(), (QuestTag{QUEST_TYPE_CHALLENGE, 10}));
  EXPECT_FALSE(FrameGetChild(m_log, QUEST_LOG_CHILD_QUESTION));
}

TEST_F(QuestLogTest, AClickAfterTheMapChangedAsksNothing) {
  Quest(10, 0);
  CharCliChallengeSetActivePosition(10, {1, 2, 0, 0}, 877);
  Open();
  ASSERT_TRUE(FrameIsEnabled(Button()));
  // The server moved the character to a game map; the click still arrives.
  SetMap(MISSION_MAP_GAME);
  CtlBtnClick(Button());
  EXPECT_FALSE(FrameGetChild(m_log, QUEST_LOG_CHILD_QUESTION));
  // The refused click has also brought the button up to date: disabled, with the tip for being
  // outside an outpost.
  EXPECT_FALSE(FrameIsEnabled(Button()));
  EXPECT_EQ(Tip(Button()), std::u16string(TextEncode(QUEST_TEXT_ABANDON_OUTSIDE_OUTPOST)));
}

TEST_F(QuestLogTest, AMapIdOutsideTheMapTableShowsNoMap) {
  // The map id 5000 lies outside the map table, so the giver line has to fall back to the form
  // that names only the giver.
  CharCliChallengeAddInfo(10, 0, TextEncode(kAlpha), TextEncode(kRegionA), TextEncode(kGamma), 5000);
  CharCliChallengeSetActivePosition(10, {1, 2, 0, 0}, 877);
  CharCliChallengeSetDetails(10, TextEncode(kBeta), Literal(u"{s}Go.").c_str());
  Open();
  EXPECT_EQ(Coded(FrameGetChild(Details(), QUEST_CHALLENGE_CHILD_GIVER)),
            std::u16string(TextEncodeParams(QUEST_TEXT_GIVER_OR_MAP, TEXT_PARAM_SEGMENT_1,
                                            TextEncode(kGamma), 0)));
}

TEST_F(QuestLogTest, SelectingSetsTheActiveQuestOnlyWhenItChanges) {
  // Objectives and an active quest are both present. The quest has a marker, so it wins the first
  // selection.
  CharCliMissionLogAdd(3, 1, TextEncode(kDelta));
  Quest(10, 0);
  Quest(11, 0, kBeta);
  CharCliChallengeSetActivePosition(10, {1, 2, 0, 0}, 877);
  Open();
  EXPECT_EQ(Selected(), (QuestTag{QUEST_TYPE_CHALLENGE, 10}));
  wire->Take();
  // Quest 10 is already active and its details were asked for when the window opened, so this
  // click has nothing to send.
  Press({QUEST_TYPE_CHALLENGE, 10});
  EXPECT_EQ(Sent(), Lines{});
  // Its detail pane asks for the details it does not have yet.
  Press({QUEST_TYPE_CHALLENGE, 11});
  EXPECT_EQ(Sent(), (Lines{"16 11", "18 11 1"}));
  EXPECT_EQ(Selected(), (QuestTag{QUEST_TYPE_CHALLENGE, 11}));
  EXPECT_TRUE(FrameHasClass(Details(), QuestChallengeDetailProc));
  // Selecting the objectives means that no quest is active, which is sent as request 17.
  Press(QUEST_TAG_MISSION);
  EXPECT_EQ(Sent(), Lines{"17"});
  EXPECT_FALSE(CharCliChallengeGetActive(nullptr, nullptr, nullptr));
  EXPECT_TRUE(FrameHasClass(Details(), QuestMissionDetailProc));
  EXPECT_FALSE(FrameIsShown(Button()));
  // The objectives' lines follow the mission log.
  const FrameId tasks = FrameGetChild(Details(), QUEST_MISSION_CHILD_TASKS);
  // Objective 3 was there before, 4 is new and 3 is marked. The lines carry the objective ids as
  // item codes, and of these two only 3 has a bullet.
  CharCliMissionLogAdd(4, 0, TextEncode(kAlpha));
  CharCliMissionLogMark(3);
  // An objective the server sends without text gets no line.
  CharCliMissionLogAdd(5, 1, nullptr);
  Settle();
  // Objectives 3 and 4 have lines; 5 came without text and has none.
  ASSERT_EQ(Children(tasks).size(), 2u);
  EXPECT_TRUE(FrameGetChild(CtlFrameListGetItemFrameId(tasks, 3), QUEST_TASK_CHILD_BULLET));
  EXPECT_FALSE(FrameGetChild(CtlFrameListGetItemFrameId(tasks, 4), QUEST_TASK_CHILD_BULLET));
}

TEST_F(QuestLogTest, FirstSelectionFollowsTheActiveQuestAndTheObjectives) {
  // The second case is the telling one: the quest is active but has no marker, so the objectives
  // are preferred. The third has the same quest without objectives, and there the quest is chosen
  // after all.
  struct Case {
    bool active, marker, objectives;
    QuestTag selected;
  } cases[] = {
      {true, true, true, {QUEST_TYPE_CHALLENGE, 10}},
      {true, false, true, QUEST_TAG_MISSION},
      {true, false, false, {QUEST_TYPE_CHALLENGE, 10}},
      {false, false, true, QUEST_TAG_MISSION},
      {false, false, false, QUEST_TAG_NONE},
  };
  for (const Case& c : cases) {
    CharCliChallengeReset(CharCliGetContext());
    Quest(10, 0);
    // The marker matters only together with an active quest, so cases without one leave the
    // position unset altogether.
    if (c.active)
      CharCliChallengeSetActivePosition(10, c.marker ? CharMapPosition{1, 2, 0, 0}
                                                     : CharMapPosition{INFINITY, INFINITY, 0, 0}, 877);
    if (c.objectives) CharCliMissionLogAdd(3, 1, TextEncode(kDelta));
    Open();
    EXPECT_EQ(Selected(), c.selected) << c.active << c.marker << c.objectives;
    FrameDestroy(m_log);
    // Cleared so that TearDown does not look at a window that is already gone.
    m_log = 0;
  }
}

TEST_F(QuestLogTest, QuestIdsBeyondTheItemCodesAreLeftOutWithALogLine) {
  LogCapture log;
  // This id is 2147483647, the largest value of a signed 32-bit integer, and has no item code of
  // its own. Quest 10 next to it shows that the rest of the list is not affected.
  Quest(0x7FFFFFFF, 0);
  Quest(10, 0);
  Open();
  EXPECT_EQ(Layout(), "3:Region Ascalon[10] ");
  // Captured from before the quest is added, so a second line for the same quest would be counted
  // as well.
  EXPECT_EQ(log.Count(u"quest 2147483647 is beyond the list's item codes"), 1u);
  // Selecting it (the server's notice) shows nothing.
  CharCliChallengeSetActivePosition(0x7FFFFFFF, {1, 2, 0, 0}, 877);
  EXPECT_EQ(Selected(), QUEST_TAG_NONE);
  EXPECT_FALSE(Details());
}

}  // namespace
