// The matrix-card dialog: the grid's headers and requested cells (a cell index
// from the server beyond the card is logged and marks nothing), the keypad's
// rules and shuffled layout, and the answer sent to the owner.
#include "krz/ui/account/actmatrixcard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/rtl/random.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/ui/account/actlogin_testfakes.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "testing/logcapture.h"

namespace {

// Drives the dialog, and in one test its keypad alone, by clicking child buttons and reading back
// cells, text and rectangles. The fixture puts a parent frame above the dialog whose procedure
// stores what the dialog tells its owner in g_told, and the tests compare that list with the keys
// they pressed. Geometry is settled by Update(), so a rectangle is read after it. The shuffle
// draws on the shared random generator, which the layout test seeds itself.
constexpr int32_t kDlgCode = 12;
struct Told {
  uint32_t code;
  std::u16string answer;
};
// Filled by RecordingParentProc and emptied in SetUp, so a test sees just its own notifications.
std::vector<Told> g_told;

// Records the dialog's own notifications, whose codes start at 6, and skips lower ones. Every
// message still goes on to FrameDefProc.
uintptr_t RecordingParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->childCode == kDlgCode && n->code >= 6) {
      const auto* answer = reinterpret_cast<const wchar*>(n->value1);
      // The text is copied here because the answer pointer is valid during the notification only;
      // a null parameter is stored as an empty string.
      g_told.push_back({n->code, answer ? std::u16string(answer) : u""});
    }
  }
  return FrameDefProc(hdr, param, reply);
}

// A frame's rect in its parent's client space.
FrameRect RectOf(FrameId frame) {
  Vec2 pos{}, size{}, parent{};
  uint32_t flags = 0;
  FrameGetGeometry(frame, &pos, &size, &parent, &flags);
  return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
}

class ActMatrixCardTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LoginFakesReset();
    g_told.clear();
    m_parent = FrameCreate(0, 0, 1, RecordingParentProc, 0, u"LoginFrame");
    FrameSetRect(m_parent, {0, 0}, {1024, 768});
  }
  // Replaces the dialog of an earlier call, so one test can run several sets of cells. Update()
  // lays the new one out before anything is measured.
  void Make(const uint32_t* cells) {
    if (m_dlg) FrameDestroy(m_dlg);
    m_dlg = FrameCreate(m_parent, 0, kDlgCode, ActMatrixCardProc, uintptr_t(cells), u"MatrixCard");
    Update();
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_dlg, code); }
  FrameId Keypad() const { return Child(ACT_MATRIX_CHILD_KEYPAD); }
  ActMatrixCellInfo Cell(unsigned item) const {
    // 99 is no cell type, so a missing cell or an unanswered message fails the comparison instead
    // of passing as plain (0).
    ActMatrixCellInfo info{99, 0};
    const FrameId grid = Child(ACT_MATRIX_CHILD_GRID);
    if (const FrameId cell = CtlFrameListGetItemFrameId(grid, int32_t(item)))
      FrameSendMessage(cell, ACT_MATRIX_CELL_MSG_GET_INFO, nullptr, &info);
    return info;
  }
  // Finds the key by child code, not by position, so the shuffle has no effect on which digit is
  // pressed.
  void Key(int32_t code) { CtlBtnClick(FrameGetChild(Keypad(), code)); }
  std::u16string Answer() const {
    // Twice the answer limit, so an answer that grew past 31 characters would show up at its full
    // length.
    wchar text[64] = {};
    CtlEditGetText(Child(ACT_MATRIX_CHILD_EDIT), text, 64);
    return text;
  }
  bool SendEnabled() const { return FrameIsEnabled(Child(ACT_MATRIX_CHILD_SEND)); }
  // Where each key of the keypad sits, by child code.
  std::map<int32_t, FrameRect> KeyRects() const {
    std::map<int32_t, FrameRect> rects;
    for (int32_t code = 0; code <= ACT_MATRIX_KEYPAD_CHILD_CLEAR; ++code)
      rects[code] = RectOf(FrameGetChild(Keypad(), code));
    return rects;
  }

  FrameId m_parent = 0, m_dlg = 0;
};

TEST_F(ActMatrixCardTest, TheGridMarksHeadersAndTheRequestedCells) {
  // The first, middle and last cell. Cell 40 is column 40 % 9 = 4 and row 40 / 9 = 4, so its item
  // is 4 + 4 * 10 + 11 = 55.
  const uint32_t cells[3] = {0, 40, 80};
  Make(cells);
  for (int32_t code = 0; code <= 6; ++code) EXPECT_TRUE(Child(code)) << code;
  EXPECT_FALSE(SendEnabled());
  std::map<unsigned, ActMatrixCellInfo> expected;
  for (unsigned i = 0; i < 9; ++i) {
    expected[1 + i] = {1, wchar(u'A' + i)};
    expected[10 * (i + 1)] = {1, wchar(u'1' + i)};
  }
  expected[11] = {2, u'1'};  // A1
  expected[55] = {2, u'2'};  // E5
  expected[99] = {2, u'3'};  // I9
  for (unsigned item = 0; item < ACT_MATRIX_GRID_ITEMS; ++item) {
    // The count() test keeps operator[] from inserting entries. The corner, item 0, is in neither
    // header run and must be plain.
    const ActMatrixCellInfo want = expected.count(item) ? expected[item] : ActMatrixCellInfo{0, 0};
    const ActMatrixCellInfo got = Cell(item);
    EXPECT_EQ(got.type, want.type) << item;
    EXPECT_EQ(got.character, want.character) << item;
  }
  // Row 0 at the top, column 0 at the left.
  const FrameRect a = RectOf(CtlFrameListGetItemFrameId(Child(ACT_MATRIX_CHILD_GRID), 1));
  const FrameRect one = RectOf(CtlFrameListGetItemFrameId(Child(ACT_MATRIX_CHILD_GRID), 10));
  EXPECT_GT(a.x0, one.x0);
  // y grows upward, so the item of row 0 has the larger y0.
  EXPECT_GT(a.y0, one.y0);
  EXPECT_NEAR(a.x1 - a.x0, ACT_MATRIX_GRID_SIZE / 10, 1.0f);
}

TEST_F(ActMatrixCardTest, ACellIndexBeyondTheCardIsLoggedAndMarksNothing) {
  // 81 is the first index past the card; 0xFFFFFFFF and 100 lie further out. The valid cells
  // beside them must still be marked.
  const struct {
    uint32_t cells[3];
    std::vector<unsigned> marked;
  } cases[] = {
      {{0, 40, 81}, {11, 55}},
      {{0xFFFFFFFFu, 80, 100}, {99}},
  };
  for (const auto& c : cases) {
    // Capturing starts before Make, because the line is logged while the dialog is created.
    TestLogCapture log;
    Make(c.cells);
    std::vector<unsigned> marked;
    for (unsigned item = 0; item < ACT_MATRIX_GRID_ITEMS; ++item)
      if (Cell(item).type == 2) marked.push_back(item);
    EXPECT_EQ(marked, c.marked);
    unsigned lines = 0;
    for (const std::u16string& line : log.Messages()) lines += line.find(u"beyond the card") != std::u16string::npos;
    // The second case holds two bad indexes and still expects one line: the log is per dialog, not
    // per index.
    EXPECT_EQ(lines, 1u);
  }
}

TEST_F(ActMatrixCardTest, TheKeypadBuildsTheAnswer) {
  const uint32_t cells[3] = {1, 2, 3};
  Make(cells);
  struct Step {
    int32_t key;  // 0..9 a digit, 10 clear
    const char16_t* answer;
    bool send;
  };
  // The 7 after the clear key shows that the answer starts afresh and that Send is enabled again.
  const Step steps[] = {
      {4, u"4", true}, {0, u"40", true}, {9, u"409", true},
      {ACT_MATRIX_KEYPAD_CHILD_CLEAR, u"", false}, {7, u"7", true},
  };
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(Answer(), s.answer) << s.key;
    EXPECT_EQ(SendEnabled(), s.send) << s.key;
  }
  // 31 characters at most: the 32nd digit is not appended.
  Key(ACT_MATRIX_KEYPAD_CHILD_CLEAR);
  // A digit is appended while length + 1 < 32: at length 30 it still fits, at 31 it does not, so
  // 40 presses leave 31 characters.
  for (int i = 0; i < 40; ++i) Key(i % 10);
  EXPECT_EQ(Answer().size(), ACT_MATRIX_ANSWER_CHARS - 1);
}

TEST_F(ActMatrixCardTest, SendTellsTheAnswerAndClearsItCancelTellsSix) {
  const uint32_t cells[3] = {1, 2, 3};
  Make(cells);
  TestLogCapture log;
  for (int32_t key : {3, 1, 4, 1, 5, 9}) Key(key);
  CtlBtnClick(Child(ACT_MATRIX_CHILD_SEND));
  // An ASSERT, since the next lines index g_told[0].
  ASSERT_EQ(g_told.size(), 1u);
  EXPECT_EQ(g_told[0].code, ACT_MATRIX_NOTIFY_SEND);
  EXPECT_EQ(g_told[0].answer, u"314159");
  EXPECT_EQ(Answer(), u"");
  EXPECT_FALSE(SendEnabled());
  CtlBtnClick(Child(ACT_MATRIX_CHILD_CANCEL));
  ASSERT_EQ(g_told.size(), 2u);
  EXPECT_EQ(g_told[1].code, ACT_MATRIX_NOTIFY_CANCEL);
  // The answer is a secret.
  for (const std::u16string& line : log.Messages()) EXPECT_EQ(line.find(u"314159"), std::u16string::npos);
}

TEST_F(ActMatrixCardTest, EveryLayoutShufflesTheDigitsButNotTheClearKey) {
  // The keypad alone, sized by the test.
  RandomSeed(1, 2);
  const FrameId pad = FrameCreate(m_parent, 768, 3, ActMatrixKeypadProc, 0, nullptr);
  FrameSetRect(pad, {0, 0}, {140, 200});
  Update();
  auto rects = [pad] {
    std::map<int32_t, FrameRect> r;
    for (int32_t code = 0; code <= ACT_MATRIX_KEYPAD_CHILD_CLEAR; ++code)
      r[code] = RectOf(FrameGetChild(pad, code));
    return r;
  };
  const auto first = rects();
  // Every key has its own slot.
  for (int32_t a = 0; a < 10; ++a)
    for (int32_t b = a + 1; b <= ACT_MATRIX_KEYPAD_CHILD_CLEAR; ++b)
      EXPECT_FALSE(first.at(a) == first.at(b)) << a << " " << b;
  RandomSeed(7, 9);
  // The keys are shuffled on a size change, so one unit more width is enough to bring a new
  // layout.
  FrameSetRect(pad, {0, 0}, {141, 200});
  Update();
  const auto second = rects();
  int moved = 0;
  for (int32_t d = 0; d < 10; ++d) moved += !(first.at(d) == second.at(d));
  // A shuffle may leave single digits where they were, so the test asks for at least one move, not
  // ten.
  EXPECT_GT(moved, 0);
  // The clear key: column 1 of the fourth row from the top, 32 x 32.
  const float slot = ACT_MATRIX_KEY_SIZE + FrameGetFontHeight(pad) / 2;
  for (const auto* keys : {&first, &second}) {
    const FrameRect clear = keys->at(ACT_MATRIX_KEYPAD_CHILD_CLEAR);
    // With a font height of 16 a slot is 40: the key starts at x = 40, and its top edge is 3 * 40
    // = 120 below the keypad's top.
    EXPECT_EQ(clear.x0, slot);
    EXPECT_EQ(200 - clear.y1, 3 * slot);
    EXPECT_EQ(clear.x1 - clear.x0, ACT_MATRIX_KEY_SIZE);
    EXPECT_EQ(clear.y1 - clear.y0, ACT_MATRIX_KEY_SIZE);
  }
  // Measured (96 + f) x (128 + 1.5 f).
  const float f = FrameGetFontHeight(pad);
  // Three keys and two gaps of f / 2 across give 96 + f; four keys and three gaps down give 128 +
  // 1.5 f. No gap follows the last key.
  const Vec2 size = FrameCalcSize(pad, {0, 0});
  EXPECT_FLOAT_EQ(size.x, 96 + f);
  EXPECT_FLOAT_EQ(size.y, 128 + 1.5f * f);
  FrameDestroy(pad);
}

TEST_F(ActMatrixCardTest, TypingLeavesTheKeysInPlace) {
  const uint32_t cells[3] = {1, 2, 3};
  Make(cells);
  const auto before = KeyRects();
  for (int32_t key : {5, 6, ACT_MATRIX_KEYPAD_CHILD_CLEAR, 1}) {
    Key(key);
    // Without this a layout caused by the key press would still be pending, and the comparison
    // below would miss the moved keys.
    Update();
  }
  EXPECT_TRUE(KeyRects() == before);
}

}  // namespace
