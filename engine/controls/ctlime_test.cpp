// The input-method candidate and reading windows: numbering, picks and page
// keys reaching the input method, the page text, the vertical list's scroll
// bar, records out of bounds, and the reading window's measure.
#include "engine/controls/ctlime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grddi.h"
#include "testing/ime/imefake.h"

namespace {

// A candidate record with its strings (each followed by a 0).
struct CandRecord {
  // The value-initialised message starts with all words zero, so a test changes just the words it
  // wants wrong after construction.
  FrameMsgImeCandidates msg{};
  std::u16string strings;
  // The page size and the current page size are separate arguments so that a test can make them
  // disagree, as the hidden selection test does.
  CandRecord(uint32_t vertical, uint32_t count, uint32_t first, uint32_t selection,
             uint32_t pageStart, uint32_t pageSize, uint32_t curPageSize,
             const std::vector<std::u16string>& texts) {
    for (const auto& t : texts) {
      strings += t;
      strings.push_back(0);
    }
    msg.words[0] = vertical;
    msg.words[1] = count;
    msg.words[2] = first;
    msg.words[3] = selection;
    msg.words[4] = pageStart;
    msg.words[5] = pageSize;
    msg.words[6] = curPageSize;
    // The count is in bytes and takes in each string's closing 0: nine texts of two letters give 9
    // * 3 * 2 = 54.
    msg.words[7] = uint32_t(strings.size() * 2);
    // The pointer is taken after the last append, because growing the string can move its buffer.
    // A copy of the record would still point into the original's buffer, so records are passed by
    // reference.
    msg.data = strings.data();
  }
};

// Makes distinct two-letter strings "ca", "cb", "cc" and so on, so that a text read back tells
// which string reached an item. The letters stay within a to z up to n = 26.
std::vector<std::u16string> Texts(unsigned n) {
  std::vector<std::u16string> out;
  for (unsigned i = 0; i < n; ++i) out.push_back(u"c" + std::u16string(1, char16_t(u'a' + i)));
  return out;
}

// Puts a candidate window under a plain parent. Tests send it records by message, then read the
// outcome back from its child frames or, for commands to the input method, from the recorded
// graphics stream.
class CtlIme : public CtlFixture {
 protected:
  void SetUp() override {
    CtlFixture::SetUp();
    m_parent = Parent("p", 100, 100, 400, 300);
    m_cand = FrameCreate(m_parent, 0, 1, CtlImeCandProc, 0, nullptr);
    // Drops whatever creation recorded, so that Commands() starts from an empty stream.
    m_gr.Clear();
  }
  void Feed(CandRecord& rec) { FrameSendMessage(m_cand, CTL_IME_MSG_UPDATE, &rec.msg, nullptr); }
  FrameId Item(uint32_t i) const {
    // Candidate items have consecutive child codes, so item i is found by adding i to the first
    // one.
    return FrameGetChild(m_cand, int32_t(CTL_IME_CAND_CHILD_CANDIDATE_FIRST + i));
  }
  std::string ItemText(uint32_t i) const {
    TArray<wchar> text;
    CtlTextSelectableGetText(Item(i), &text);
    return Narrow(text.Data());
  }
  std::string PageText() const {
    TArray<wchar> text;
    CtlTextGetDecodedText(FrameGetChild(m_cand, CTL_IME_CAND_CHILD_PAGE_TEXT), &text);
    // An empty array yields an empty string here without its data pointer being read.
    return text.Count() ? Narrow(text.Data()) : std::string();
  }
  bool Shown(int32_t code) const { return FrameIsShown(FrameGetChild(m_cand, code)); }
  // Picks the input-method commands out of the graphics records in the order they were issued. The
  // tests compare whole lists, so an extra or swapped command fails too.
  std::vector<std::vector<uint32_t>> Commands() const {
    std::vector<std::vector<uint32_t>> out;
    for (const GrRecord& r : m_gr.Records())
      if (r.type == DDI_CMD_IME) out.push_back(r.words);
    return out;
  }

  FrameId m_parent = 0;
  FrameId m_cand = 0;
};

TEST_F(CtlIme, ChildrenAndTheirDefaultClasses) {
  for (int32_t code = 0; code <= CTL_IME_CAND_CHILD_PAGE_TEXT; ++code)
    if (code != CTL_IME_CAND_CHILD_CANDIDATE_TERM) {
      // The code is printed on failure, since the loop would otherwise not tell which child is
      // absent.
      EXPECT_NE(FrameGetChild(m_cand, code), 0u) << code;
    }
  FrameId next = FrameGetChild(m_cand, CTL_IME_CAND_CHILD_NEXT);
  EXPECT_TRUE(FrameHasClass(next, CtlImeCandNextPageProc));
  EXPECT_TRUE(FrameHasClass(FrameGetChild(m_cand, CTL_IME_CAND_CHILD_PREV), CtlImeCandPrevPageProc));
  EXPECT_TRUE(FrameHasClass(Item(0), CtlImeCandItemProc));
  // An item answers to both classes, which is why the selectable text getters can be used on items
  // throughout these tests.
  EXPECT_TRUE(FrameHasClass(Item(0), CtlTextSelectableProc));
  EXPECT_TRUE(FrameHasClass(FrameGetChild(m_cand, CTL_IME_CAND_CHILD_SCROLL), CtlScrollProc));
}

TEST_F(CtlIme, NumbersOneToNineThenZero) {
  CandRecord rec(0, 10, 1, 0, 0, 10, 10, Texts(10));
  Feed(rec);
  for (uint32_t i = 0; i < 10; ++i) {
    // Item 0 shows 1 and item 8 shows 9; item 9 gives 10 % 10 = 0.
    EXPECT_EQ(CtlTextSelectableGetNumber(Item(i)).number, int32_t((i + 1) % 10)) << i;
    EXPECT_EQ(CtlTextSelectableGetNumber(Item(i)).width, 16.0f);
    EXPECT_EQ(ItemText(i), "c" + std::string(1, char('a' + i)));
  }
  EXPECT_TRUE(CtlTextSelectableIsSelected(Item(0)));
  // With a selection the text is the selected candidate's place in the whole list, counted from
  // one: selection 0 of 10 gives "1/10".
  EXPECT_EQ(PageText(), "1/10");
}

TEST_F(CtlIme, PickingTheThirdCandidateSelectsItAndClosesTheList) {
  // The page starts at candidate 18 and holds nine, so item 2 on it is candidate 18 + 2 = 20 of
  // the whole list. The select command must carry that number, not the item's.
  CandRecord rec(0, 30, 1, 18, 18, 9, 9, Texts(9));
  Feed(rec);
  m_gr.Clear();
  FrameNotifyParent(Item(2), CTL_TEXTSELECTABLE_NOTIFY_ACTIVATED, 0, 0);
  EXPECT_EQ(Commands(), (std::vector<std::vector<uint32_t>>{{CTL_IME_CMD_SELECT, 0, 20},
                                                            {CTL_IME_CMD_CLOSE_CANDIDATES, 0, 0}}));
}

TEST_F(CtlIme, HorizontalPageWithoutSelection) {
  // The selection word 0xFFFFFFFF means that nothing is selected. The text then counts pages
  // instead of candidates: 25 candidates at nine a page make three pages.
  CandRecord rec(0, 25, 1, 0xFFFFFFFFu, 0, 9, 9, Texts(9));
  Feed(rec);
  EXPECT_EQ(PageText(), "1/3");
  EXPECT_TRUE(Shown(CTL_IME_CAND_CHILD_PAGE_TEXT));
  EXPECT_FALSE(Shown(CTL_IME_CAND_CHILD_NEXT));
  EXPECT_FALSE(Shown(CTL_IME_CAND_CHILD_PREV));
  EXPECT_FALSE(Shown(CTL_IME_CAND_CHILD_SCROLL));
  EXPECT_FALSE(CtlTextSelectableIsSelectable(Item(0)));
}

TEST_F(CtlIme, PageButtonsReachThePlatform) {
  FakeImeSystem fake;
  fake.Install();
  // The page covers candidates 9 to 17 of 25, so there are candidates on both sides of it and both
  // buttons must be enabled. Selection 12 reads as "13/25".
  CandRecord rec(0, 25, 1, 12, 9, 9, 9, Texts(9));
  Feed(rec);
  ASSERT_TRUE(Shown(CTL_IME_CAND_CHILD_NEXT));
  EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_cand, CTL_IME_CAND_CHILD_NEXT)));
  EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_cand, CTL_IME_CAND_CHILD_PREV)));
  EXPECT_EQ(PageText(), "13/25");
  FrameNotifyParent(FrameGetChild(m_cand, CTL_IME_CAND_CHILD_NEXT), 6, 0, 0);
  FrameNotifyParent(FrameGetChild(m_cand, CTL_IME_CAND_CHILD_PREV), 6, 0, 0);
  EXPECT_EQ(fake.sentKeys, (std::vector<uint32_t>{0x22, 0x21}));  // Page Down, Page Up
  fake.Uninstall();
}

TEST_F(CtlIme, VerticalListScrollBarShowsThePage) {
  CandRecord rec(1, 40, 1, 3, 0, 5, 5, Texts(5));
  Feed(rec);
  FrameId bar = FrameGetChild(m_cand, CTL_IME_CAND_CHILD_SCROLL);
  ASSERT_TRUE(Shown(CTL_IME_CAND_CHILD_SCROLL));
  EXPECT_FALSE(Shown(CTL_IME_CAND_CHILD_PAGE_TEXT));
  EXPECT_FALSE(Shown(CTL_IME_CAND_CHILD_NEXT));
  // The bar's range runs over candidate indices, so 40 candidates end at 39.
  EXPECT_EQ(CtlScrollGetRange(bar).max, 39);
  EXPECT_EQ(CtlScrollGetPageSize(bar), 5u);
  EXPECT_EQ(CtlTextSelectableGetNumber(Item(0)).width, 24.0f);
  m_gr.Clear();
  FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_NEXT, 0, 0);  // page start + page size - 1
  FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_SET_POS, uintptr_t(90), 0);  // clamped by the bar
  // The page step gives 0 + 5 - 1 = 4. Position 90 is held to 40 - 5 = 35, the last start that
  // still fills a page of five.
  EXPECT_EQ(Commands(), (std::vector<std::vector<uint32_t>>{{CTL_IME_CMD_SHOW_PAGE, 0, 4},
                                                            {CTL_IME_CMD_SHOW_PAGE, 0, 35}}));
}

TEST_F(CtlIme, RecordsOutOfBoundsAreTakenSafely) {
  // A page of 11 shows ten; strings past the byte count are empty.
  CandRecord big(0, 30, 1, 0, 0, 11, 11, Texts(11));
  // The buffer really holds eleven strings; only the count shrinks, to 18 bytes. The fourth string
  // starts exactly there, so items 3 to 9 must read as empty although their text exists in memory.
  big.msg.words[7] = 3 * 3 * 2;  // three strings of "cX\0"
  Feed(big);
  EXPECT_EQ(ItemText(2), "cc");
  EXPECT_EQ(ItemText(3), "");
  EXPECT_EQ(ItemText(9), "");
  // An item whose text is missing is still shown, because the page size decides which items show.
  EXPECT_TRUE(FrameIsShown(Item(9)));
  // A string cut off by the byte count is empty too.
  CandRecord cut(0, 30, 1, 0, 0, 2, 2, {u"abc", u"def"});
  // Five characters cover "abc", its 0 and the "d" of the second string. No 0 follows within the
  // count, so the second string is dropped whole, not cut to "d".
  cut.msg.words[7] = 5 * 2;
  Feed(cut);
  EXPECT_EQ(ItemText(0), "abc");
  EXPECT_EQ(ItemText(1), "");
  EXPECT_FALSE(FrameIsShown(Item(2)));
  // A page size of 0 without a selection has no page count: the text hides.
  CandRecord none(0, 30, 1, 0xFFFFFFFFu, 0, 0, 0, {});
  Feed(none);
  EXPECT_FALSE(Shown(CTL_IME_CAND_CHILD_PAGE_TEXT));
  EXPECT_FALSE(FrameIsShown(Item(0)));
}

TEST_F(CtlIme, ASelectionOnAHiddenItemHighlightsNothing) {
  // Without a selection the shown items are made unselectable.
  CandRecord none(0, 30, 1, 0xFFFFFFFFu, 0, 5, 5, Texts(5));
  // This record comes first to leave item 3 unselectable, the state the next record has to cope
  // with.
  Feed(none);
  EXPECT_FALSE(CtlTextSelectableIsSelectable(Item(3)));
  // A current page longer than the page puts the selection on item 3, which
  // this record hides (and so leaves unselectable): nothing is highlighted.
  CandRecord longer(0, 30, 1, 3, 0, 2, 5, Texts(5));
  Feed(longer);
  EXPECT_FALSE(FrameIsShown(Item(3)));
  for (uint32_t i = 0; i < 5; ++i) EXPECT_FALSE(CtlTextSelectableIsSelected(Item(i))) << i;
  // Once the page shows it, the item is highlighted.
  CandRecord shown(0, 30, 1, 3, 0, 5, 5, Texts(5));
  Feed(shown);
  EXPECT_TRUE(CtlTextSelectableIsSelected(Item(3)));
}

TEST_F(CtlIme, ItemNumberIsLaidOutWithFlagOneOnACopy) {
  uint32_t seen = 0;
  // The handler notes the flags at the time of the call. It holds a reference to the local
  // variable above, so it must not outlive this test.
  g_skin[CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER] = [&](const FrameMsgHeader*, void* param, void*) {
    seen = static_cast<FrameTextRecord*>(param)->layoutFlags;
    return uintptr_t(0);
  };
  // A class below the item's own sees what the item passes on.
  FrameId item = FrameCreate(m_parent, 0, 50, CtlSkinProc, 0, nullptr);
  // The item class is added over the skin class, so the message passes through the item class
  // before it reaches the handler.
  FrameAddClass(item, CtlImeCandItemProc, 0);
  FrameTextRecord rec{u"1", -1, {0, 0, 10, 10}, 0x10, 0, 0, nullptr, nullptr};
  FrameSendMessage(item, CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER, &rec, nullptr);
  EXPECT_EQ(seen, 0x11u);
  EXPECT_EQ(rec.layoutFlags, 0x10u);
  // The table is shared beyond this test, and its handler refers to a local that is about to go.
  g_skin.clear();
}

TEST_F(CtlIme, VerticalReadingWindowIsFourLinesHigh) {
  FrameId reading = FrameCreate(m_parent, 0, 2, CtlImeReadingProc, 0, nullptr);
  std::u16string strings = u"ab";
  strings.push_back(0);
  FrameMsgImeReading rec{{0, 1, 0, uint32_t(strings.size() * 2)}, strings.data()};
  FrameSendMessage(reading, CTL_IME_MSG_UPDATE, &rec, nullptr);
  Vec2 size{};
  // The limit of 1000 is far above either expected size, so it does not shape the result. Both
  // measurements write to the same size variable.
  FrameMsgMeasure msg{1000, 1000, &size};
  FrameLookup(reading)->msg.Send(FRAME_MSG_MEASURE, &msg, nullptr);
  // One string is enough for the full height of four lines and three gaps: 64 + 6 = 70.
  EXPECT_EQ(size.y, 4 * 16.0f + 3 * 2.0f);
  EXPECT_EQ(size.x, 16.0f);  // at least a font height wide
  // Across: the widths and the gaps.
  std::u16string two = u"ab";
  two.push_back(0);
  two += u"cde";
  two.push_back(0);
  FrameMsgImeReading across{{1, 2, 0, uint32_t(two.size() * 2)}, two.data()};
  FrameSendMessage(reading, CTL_IME_MSG_UPDATE, &across, nullptr);
  FrameLookup(reading)->msg.Send(FRAME_MSG_MEASURE, &msg, nullptr);
  // Five characters of 4 and one gap of 3 between the two strings give 23.
  EXPECT_EQ(size.x, 5 * 4.0f + 3.0f);
  EXPECT_EQ(size.y, 16.0f);
  FrameMsgInsets insets = FrameGetInsets(reading);
  EXPECT_EQ(insets.left, 3.0f);
  EXPECT_EQ(insets.bottom, 2.0f);
}

TEST_F(CtlIme, VerticalReadingWindowDrawsTheSelectedLine) {
  FrameId reading = FrameCreate(m_parent, 0, 2, CtlImeReadingProc, 0, nullptr);
  FrameSetRect(reading, {10, 10}, {60, 80});
  std::u16string strings = u"ab";
  strings.push_back(0);
  strings += u"cd";
  strings.push_back(0);
  FrameMsgImeReading rec{{0, 2, 1, uint32_t(strings.size() * 2)}, strings.data()};
  FrameSendMessage(reading, CTL_IME_MSG_UPDATE, &rec, nullptr);
  Update();
  // Two strings are shown but just one highlight is drawn.
  ASSERT_EQ(LayerCount(reading, 4), 1u);
  // Block compression keeps each channel within 2.
  const uint32_t color = ModelColor(Layer(reading, 4)[0]);
  // Compares the four 8-bit channels one by one, since a difference between packed colours would
  // mix them.
  for (int shift = 0; shift < 32; shift += 8)
    EXPECT_NEAR(int(color >> shift & 0xFF), int(CTL_IME_READING_SELECTED >> shift & 0xFF), 2);
  EXPECT_EQ(LayerCount(reading, 6), 2u);  // one text model a string
}

}  // namespace
