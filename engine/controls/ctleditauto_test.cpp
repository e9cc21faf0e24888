// The auto-complete edit on the controls fixture, with coded candidates that
// the text service decodes to names: completion, the keys, the candidate set,
// focus, placement, clicks, and a completion the edit's filter cuts short.
#include "engine/controls/ctleditauto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/controls/ctledit.h"
#include "engine/controls/ctledit_internal.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctlview.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"

namespace {

const CtlEdit* State(FrameId id) {
  for (const FrameClassEntry& e : FrameLookup(id)->msg.m_classes)
    if (e.proc == CtlEditProc) return reinterpret_cast<const CtlEdit*>(e.param);
  return nullptr;
}

constexpr uint32_t KEY_BACKSPACE = 18;
constexpr uint32_t KEY_DOWN = 28;
constexpr uint32_t KEY_UP = 31;

class CtlEditAuto : public CtlViewFixture {
 protected:
  void SetUp() override {
    CtlViewFixture::SetUp();
    // Names 0..3 are string ids 4..7 (the fixture's second file).
    WriteLateStrings({u"alice", u"Albert", u"mcdonald  x", u"bob"});
  }
  // A block of the coded strings of the ids, each with its 0.
  static std::u16string Block(const std::vector<uint32_t>& ids) {
    std::u16string block;
    for (uint32_t id : ids) {
      std::u16string coded = Id(id + 4);
      block += std::u16string(coded.c_str());
      block += u'\0';
    }
    return block;
  }
  static void Set(FrameId e, const std::u16string& block) {
    CtlEditAutoSetCandidates(e, block.data(), uint32_t(block.size()));
  }
  // An auto-complete edit at (10, y), 200 x 24, with child code 5.
  FrameId Edit(uint32_t styles = 0, float y = 200) {
    return Ctl("e", CtlEditAutoCompleteProc, styles, 0, 10, y, 200, 24, 0, 5);
  }
  static FrameId View(FrameId e) { return FrameGetChild(e, CTL_EDITAUTO_CHILD_LIST); }
  static FrameId List(FrameId e) {
    FrameId view = View(e);
    return view ? CtlViewGetPageFrame(view) : 0;
  }
  static std::string ItemText(FrameId item) {
    TArray<wchar> text;
    CtlTextSelectableGetText(item, &text);
    return text.Count() ? Narrow(text.Data()) : "";
  }
  // The shown items' texts in list order ("-" when no list).
  static std::vector<std::string> Shown(FrameId e) {
    FrameId list = List(e);
    if (!list) return {"-"};
    std::vector<std::string> out;
    FrameId item = 0;
    int32_t code = 0;
    CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
    while (item) {
      out.push_back(ItemText(item));
      int32_t sibling = code;
      item = 0;
      CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_NEXT, sibling, &item, &code);
    }
    return out;
  }
  // Every item's text and child code in list order.
  static std::vector<std::string> Items(FrameId e) {
    FrameId list = List(e);
    std::vector<std::string> out;
    if (!list) return out;
    FrameId item = 0;
    int32_t code = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
    while (item) {
      out.push_back(ItemText(item) + ":" + std::to_string(code));
      int32_t sibling = code;
      item = 0;
      CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, sibling, &item, &code);
    }
    return out;
  }
  static std::string Text(FrameId e) {
    wchar buffer[256];
    CtlEditGetText(e, buffer, 256);
    return Narrow(buffer);
  }
  // The selected characters (between cursor and selection end).
  static std::string Selected(FrameId e) {
    const CtlEdit* edit = State(e);
    uint32_t a = std::min(edit->m_cursor, edit->m_selection);
    uint32_t b = std::max(edit->m_cursor, edit->m_selection);
    return Text(e).substr(a, b - a);
  }
  static uint32_t Cursor(FrameId e) { return State(e)->m_cursor; }
  void Type(const std::u16string& text) { Feed(TypingScript(text)); }
  void Press(uint32_t key) { Feed({KeyDownRec(key), KeyUpRec(key)}); }
  // Focuses the edit, then waits until the shown items carry their texts.
  bool Decoded(FrameId e, size_t count) {
    return PumpUntil([&] {
      FrameId list = List(e);
      if (!list) return false;
      size_t n = 0;
      for (const std::string& s : Items(e))
        if (s[0] != ':') ++n;
      return n >= count;
    });
  }
};

}  // namespace

TEST_F(CtlEditAuto, TypingCompletesInCodeUnitOrderAndBackspaceDoesNot) {
  FrameId e = Edit();
  Set(e, Block({0, 1, 3}));
  FrameSetFocus(e);
  EXPECT_EQ(Shown(e), std::vector<std::string>{"-"});  // empty, no list without 0x4000000
  Type(u"a");
  ASSERT_TRUE(Decoded(e, 3));
  // Late decodes re-sorted and filtered the items; type again to complete.
  Press(KEY_BACKSPACE);
  Press(KEY_BACKSPACE);
  Type(u"a");
  EXPECT_EQ(Shown(e), (std::vector<std::string>{"Albert", "alice"}));
  EXPECT_EQ(Text(e), "Albert");
  EXPECT_EQ(Selected(e), "lbert");
  Type(u"l");
  EXPECT_EQ(Text(e), "Albert");
  EXPECT_EQ(Selected(e), "bert");
  // Backspace removes the selection; the shorter text does not complete.
  Press(KEY_BACKSPACE);
  EXPECT_EQ(Text(e), "Al");
  EXPECT_EQ(Selected(e), "");
  int32_t code = 0;
  EXPECT_FALSE(CtlFrameListGetSelection(List(e), &code));
  EXPECT_EQ(Shown(e), (std::vector<std::string>{"Albert", "alice"}));
  // The completion takes the candidate's own letter case.
  Type(u"i");
  EXPECT_EQ(Text(e), "alice");
  EXPECT_EQ(Selected(e), "ce");
  EXPECT_EQ(Shown(e), (std::vector<std::string>{"alice"}));
}

TEST_F(CtlEditAuto, UpAndDownWalkTheShownItems) {
  FrameId e = Edit();
  Set(e, Block({0, 1, 3}));
  FrameSetFocus(e);
  Type(u"a");
  ASSERT_TRUE(Decoded(e, 3));
  Press(KEY_BACKSPACE);
  Press(KEY_BACKSPACE);
  Type(u"a");
  ASSERT_EQ(Shown(e), (std::vector<std::string>{"Albert", "alice"}));
  int32_t code = 0;
  // Up with none selected takes the last shown.
  Press(KEY_UP);
  EXPECT_EQ(Text(e), "alice");
  EXPECT_EQ(Cursor(e), 5u);
  ASSERT_TRUE(CtlFrameListGetSelection(List(e), &code));
  EXPECT_EQ(code, 0);
  Press(KEY_UP);
  EXPECT_EQ(Text(e), "Albert");
  // Down past the last shown restores the typed text and clears the selection.
  Press(KEY_DOWN);
  Press(KEY_DOWN);
  EXPECT_EQ(Text(e), "a");
  EXPECT_FALSE(CtlFrameListGetSelection(List(e), &code));
  Press(KEY_DOWN);
  EXPECT_EQ(Text(e), "Albert");
}

TEST_F(CtlEditAuto, ReplacingTheSetKeepsCodesAcrossCaseAndDropsTheRemoved) {
  FrameId e = Edit(CTL_EDITAUTO_STYLE_SHOW_EMPTY);
  Set(e, Block({0, 1}));
  FrameSetFocus(e);
  ASSERT_TRUE(Decoded(e, 2));
  EXPECT_EQ(Items(e), (std::vector<std::string>{"Albert:1", "alice:0"}));
  // The same coded strings in another letter case are the same candidates.
  std::u16string upper = Block({0, 1});
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  std::u16string lower = Block({0, 1});
  if (upper != lower) {
    Set(e, upper);
    EXPECT_EQ(Items(e), (std::vector<std::string>{"Albert:1", "alice:0"}));
  }
  // A removed candidate's item goes; a new one gets the next index.
  Set(e, Block({1, 3}));
  ASSERT_TRUE(Decoded(e, 2));
  EXPECT_EQ(Items(e), (std::vector<std::string>{"Albert:1", "bob:2"}));
  // A last string without its 0 inside the count is dropped.
  std::u16string cut = Block({1}) + std::u16string(Id(7).c_str());
  Set(e, cut);
  EXPECT_EQ(Items(e), (std::vector<std::string>{"Albert:1"}));
}

TEST_F(CtlEditAuto, EmptyEditShowsTheListOnFocusOnlyWithTheStyle) {
  FrameId plain = Edit();
  Set(plain, Block({0}));
  FrameSetFocus(plain);
  EXPECT_EQ(View(plain), 0u);
  FrameId shows = Edit(CTL_EDITAUTO_STYLE_SHOW_EMPTY, 100);
  Set(shows, Block({0}));
  FrameSetFocus(shows);
  EXPECT_NE(View(shows), 0u);
  EXPECT_TRUE(FrameTestStyles(View(shows), FRAME_STYLE_POPUP));
  // Losing the focus closes the list.
  FrameSetFocus(plain);
  EXPECT_EQ(View(shows), 0u);
  // Clearing the text of the plain edit destroys its list.
  Type(u"z");
  EXPECT_NE(View(plain), 0u);
  Press(KEY_BACKSPACE);
  EXPECT_EQ(View(plain), 0u);
}

TEST_F(CtlEditAuto, ClickOnAnItemTakesItAndClosesTheList) {
  FrameId e = Edit(CTL_EDITAUTO_STYLE_SHOW_EMPTY);
  Set(e, Block({0, 1}));
  FrameSetFocus(e);
  ASSERT_TRUE(Decoded(e, 2));
  Step();
  FrameId list = List(e);
  FrameId view = View(e);
  FrameRect rect;
  CtlFrameListGetItemRect(list, 0, &rect);  // alice, the second item
  float x = (rect.x0 + rect.x1) / 2, y = (rect.y0 + rect.y1) / 2;
  Notes();
  Feed({MoveRec(x, y), DownRec(0, x, y, 1), UpRec(0, x, y, 0)});
  EXPECT_EQ(Text(e), "alice");
  EXPECT_EQ(Selected(e), "alice");
  EXPECT_EQ(Cursor(e), 5u);
  EXPECT_FALSE(FrameIsValid(view));
  EXPECT_FALSE(FrameIsValid(list));
  Step();
}

TEST_F(CtlEditAuto, ListHangsBelowOrOpensAbove) {
  struct Case {
    float y;
    bool below;
  } cases[] = {{200, true}, {10, false}};
  for (const Case& c : cases) {
    FrameId e = Edit(CTL_EDITAUTO_STYLE_SHOW_EMPTY, c.y);
    Set(e, Block({0, 1}));
    FrameSetFocus(e);
    ASSERT_TRUE(Decoded(e, 2));
    Step();
    // The list's rect in the edit's client coordinates against the edit's.
    Vec2 pos{}, size{}, parentSize{}, editPos{}, editSize{}, bottom{};
    uint32_t flags = 0;
    FrameGetGeometry(View(e), &pos, &size, &parentSize, &flags);
    FrameGetGeometry(e, &editPos, &editSize, &parentSize, &flags);
    FrameMapPoint(&bottom, FrameGetParent(e), editPos, e);
    EXPECT_GT(size.y, 0) << c.y;
    EXPECT_EQ(size.x, 200) << c.y;
    if (c.below)
      EXPECT_EQ(pos.y + size.y, bottom.y) << c.y;
    else
      EXPECT_EQ(pos.y, bottom.y + editSize.y) << c.y;
    FrameDestroy(e);
  }
}

TEST_F(CtlEditAuto, FilteredCompletionSelectsWithinTheKeptText) {
  FrameId e = Edit(CTL_EDIT_STYLE_CAPITALIZE | CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA);
  CtlEditSetMaxChars(e, 8);
  Set(e, Block({2}));
  FrameSetFocus(e);
  Type(u"m");
  ASSERT_TRUE(Decoded(e, 1));
  // The names may already be in the text cache (then the first 'm' completed).
  Press(KEY_BACKSPACE);
  Press(KEY_BACKSPACE);
  Type(u"m");
  EXPECT_EQ(Text(e), "Mcdonal");
  EXPECT_EQ(Selected(e), "cdonal");
  EXPECT_EQ(Cursor(e), 7u);
}

TEST_F(CtlEditAuto, CachedDecodesAreShownHiddenAndSorted) {
  // A first edit decodes the names, so the second edit's items answer inside
  // their creation.
  FrameId first = Edit(CTL_EDITAUTO_STYLE_SHOW_EMPTY, 100);
  Set(first, Block({3, 0, 1}));
  FrameSetFocus(first);
  ASSERT_TRUE(Decoded(first, 3));
  FrameId e = Edit();
  Set(e, Block({3, 0, 1}));
  FrameSetFocus(e);
  Type(u"a");
  EXPECT_EQ(Shown(e), (std::vector<std::string>{"Albert", "alice"}));
  EXPECT_EQ(Items(e).size(), 3u);
  EXPECT_EQ(Text(e), "Albert");
  EXPECT_EQ(Selected(e), "lbert");
}
