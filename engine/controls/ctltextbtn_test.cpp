// The text button and the selectable text: clicks by mouse and keys, hover
// notifications and colours, texts, the selection with its list, the number
// column, the selection background, and the natural comparison that sorts
// lists of selectable texts.
#include "engine/controls/ctltextbtn.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmodel.h"
#include "engine/frame/frmodel_testutil.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

uint32_t SubmodelColor(HGrModel model) { return GrModelFromHandle(model)->m_submodel[0].color; }


// Each channel within the tolerance: 2 for the block-compressed colour
// rectangles, one 4-bit step for text.
bool Near(uint32_t a, uint32_t b, int tolerance = 2) {
  for (int shift = 0; shift < 32; shift += 8) {
    int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d < -tolerance || d > tolerance) return false;
  }
  return true;
}
bool NearText(uint32_t a, uint32_t b) { return Near(a, b, 17); }

Vec2 Measure(FrameId id, float w, float h) {
  Vec2 size{-1, -1};
  FrameMsgMeasure msg{w, h, &size};
  FrameLookup(id)->msg.Send(FRAME_MSG_MEASURE, &msg, nullptr);
  return size;
}

class CtlTextBtn : public CtlViewFixture {
 protected:
  // A text button at {10, 10} sized 100 x 30, with a literal text.
  FrameId Btn(uint32_t styles = 0, int32_t code = 3) {
    FrameId b = Ctl("b", CtlTextBtnProc, styles, 0, 10, 10, 100, 30, 0, code);
    CtlTextBtnSetLiteralText(b, u"link", 100);
    return b;
  }
  static std::string Text(FrameId b) {
    wchar buffer[32];
    CtlTextBtnGetText(b, buffer, 32);
    return Narrow(buffer);
  }
};

TEST_F(CtlTextBtn, MouseClicksOnReleaseOverItOrOnPressWithTheStyle) {
  FrameId b = Btn();
  // Press inside, release outside: nothing.
  Feed({MoveRec(50, 20), DownRec(0, 50, 20, 1), MoveRec(300, 200, 1), UpRec(0, 300, 200, 0)});
  Lines notes = Notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "6 3 0"), 0);
  // Press and release inside: one click.
  Feed({MoveRec(50, 20), DownRec(0, 50, 20, 1), UpRec(0, 50, 20, 0)});
  notes = Notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "6 3 0"), 1);
  FrameDestroy(b);
  // With the style: the press clicks, the release does not.
  FrameId p = Btn(CTL_TEXTBTN_STYLE_CLICK_ON_PRESS, 4);
  Feed({MoveRec(50, 20)});
  Notes();
  Feed({DownRec(0, 50, 20, 1)});
  EXPECT_EQ(Notes(), Lines{"6 4 0"});
  Feed({UpRec(0, 50, 20, 0)});
  EXPECT_EQ(Notes(), Lines{});
  (void)p;
}

TEST_F(CtlTextBtn, EnterDownThenUpClicksOnce) {
  for (uint32_t key : {20u, 21u, 105u}) {
    FrameId b = Btn();
    FrameSetFocus(b);
    Notes();
    Feed({KeyDownRec(key)});
    EXPECT_EQ(Notes(), Lines{});
    Feed({KeyUpRec(key)});
    EXPECT_EQ(Notes(), Lines{"6 3 0"}) << key;
    // Another key does nothing.
    Feed({KeyDownRec('A'), KeyUpRec('A')});
    EXPECT_EQ(Notes(), Lines{});
    FrameDestroy(b);
  }
  // With the style the key-down clicks and the key-up does not.
  FrameId p = Btn(CTL_TEXTBTN_STYLE_CLICK_ON_PRESS);
  FrameSetFocus(p);
  Notes();
  Feed({KeyDownRec(20)});
  EXPECT_EQ(Notes(), Lines{"6 3 0"});
  Feed({KeyUpRec(20)});
  EXPECT_EQ(Notes(), Lines{});
}

TEST_F(CtlTextBtn, HoverNotifiesAndDrawsInTheHoverColour) {
  FrameId b = Btn();
  // The link cursor is the button's own.
  EXPECT_NE(FrameLookup(b)->cursor.slot, nullptr);
  Step();
  ASSERT_GT(LayerCount(b, 6), 0u);
  EXPECT_TRUE(NearText(CtlTextColor(LayerModel(b, 6, 0)), CTL_TEXTBTN_COLOR));
  Notes();
  Feed({MoveRec(50, 20)});
  EXPECT_EQ(Notes(), Lines{"7 3 1"});
  Step();
  EXPECT_TRUE(NearText(CtlTextColor(LayerModel(b, 6, 0)), CTL_TEXTBTN_HOVER_COLOR));
  Feed({MoveRec(300, 200)});
  EXPECT_EQ(Notes(), Lines{"7 3 0"});
  Step();
  EXPECT_TRUE(NearText(CtlTextColor(LayerModel(b, 6, 0)), CTL_TEXTBTN_COLOR));
  // The colours are set and read through the messages.
  CtlTextBtnSetColor(b, 0xFF102030);
  CtlTextBtnSetHoverColor(b, 0xFF405060);
  EXPECT_EQ(CtlTextBtnGetColor(b), 0xFF102030u);
  EXPECT_EQ(CtlTextBtnGetHoverColor(b), 0xFF405060u);
  Step();
  EXPECT_TRUE(NearText(CtlTextColor(LayerModel(b, 6, 0)), 0xFF102030u));
  // Without the underline flag nothing is drawn for the blank glyphs.
  CtlTextBtnSetTextFlags(b, 0);
  Step();
  EXPECT_EQ(CtlTextColor(LayerModel(b, 6, 0)), 0u);
}

TEST_F(CtlTextBtn, TextsLiteralCutAndCoded) {
  FrameId b = Btn();
  EXPECT_EQ(Text(b), "link");
  EXPECT_EQ(CtlTextBtnGetTextLength(b), 4u);
  // The literal text keeps at most the given count and does not invalidate.
  Step();
  CtlTextBtnSetLiteralText(b, u"abcdef", 3);
  EXPECT_EQ(Text(b), "abc");
  EXPECT_EQ(FrameLookup(b)->content.invalid & (1u << 6), 0u);
  // A small buffer gets a cut copy.
  wchar small[3];
  CtlTextBtnGetText(b, small, 3);
  EXPECT_EQ(Narrow(small), "ab");
  // A coded text: empty until decoded (its file comes later), then 8 with the key.
  std::u16string coded = Id(5);
  CtlTextBtnSetText(b, coded.c_str());
  Pump();
  EXPECT_EQ(Text(b), "");
  EXPECT_EQ(CtlTextBtnGetTextLength(b), 0u);
  WriteLateFile();
  ASSERT_TRUE(PumpUntil([&] { return Noted(); }));
  EXPECT_EQ(Notes(), Lines{"8 3 0"});
  EXPECT_EQ(Text(b), "five");
  // A create parameter is a coded text.
  std::u16string one = Id(1);
  FrameId c = Ctl("c", CtlTextBtnProc, 0, reinterpret_cast<uintptr_t>(one.c_str()), 10, 50, 100,
                  30, 0, 5);
  ASSERT_TRUE(PumpUntil([&] { return Noted(); }));
  EXPECT_EQ(Notes(), Lines{"8 5 0"});
  EXPECT_EQ(Text(c), "one");
  // Measure: the text with its flags, nothing without one.
  Vec2 want = FrameMeasureText(c, u"one", 0xFFFFFFFF, {0, 0, 200, 100}, FRAME_TEXT_VCENTER,
                               FRAME_TEXT_STYLE_DEFAULT, CTL_TEXTBTN_TEXT_FLAGS, nullptr);
  EXPECT_EQ(Measure(c, 200, 100).x, want.x);
  EXPECT_EQ(Measure(c, 200, 100).y, want.y);
  FrameId empty = Ctl("e", CtlTextBtnProc, 0, 0, 10, 90, 100, 30);
  EXPECT_EQ(Measure(empty, 200, 100).x, 0);
  EXPECT_EQ(Measure(empty, 200, 100).y, 0);
}

TEST_F(CtlTextBtn, TheModelStyleRecoloursTheKeptModels) {
  FrameId b = Btn(CTL_TEXTBTN_STYLE_MODEL);
  Step();
  ASSERT_GT(LayerCount(b, 6), 0u);
  HGrModel model = LayerModel(b, 6, 0);
  // Until a model colour is set the models are not tinted.
  EXPECT_EQ(SubmodelColor(model), 0xFFFFFFFFu);
  CtlTextBtnSetModelColor(b, 0xFF00FF00);
  EXPECT_EQ(SubmodelColor(model), 0xFF00FF00u);
  FrameInvalidateLayers(b, 1u << 6);
  Step();
  EXPECT_EQ(SubmodelColor(LayerModel(b, 6, 0)), 0xFF00FF00u);
  // A click by program, while not pressed.
  Notes();
  CtlTextBtnClick(b);
  EXPECT_EQ(Notes(), Lines{"6 3 0"});
}

TEST_F(CtlTextBtn, SendersAssertTheirArguments) {
  FrameId b = Btn();
  EXPECT_ASSERTS(CtlTextBtnSetText(b, nullptr), "codedText");
  EXPECT_ASSERTS(CtlTextBtnSetLiteralText(b, nullptr, 4), "text");
  EXPECT_ASSERTS(CtlTextBtnGetText(b, nullptr, 4), "text");
  EXPECT_ASSERTS(FrameSendMessage(b, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, nullptr, nullptr),
                 "textLen");
  EXPECT_ASSERTS(StrCmpNatural(nullptr, u"a"), "str1");
  EXPECT_ASSERTS(StrCmpNatural(u"a", nullptr), "str2");
}

// ---------------------------------------------------------------------------
// Selectable text

class CtlTextSelectable : public CtlViewFixture {
 protected:
  // A selectable list 200 x 100 (code 50) with literal items; items stack
  // from the top, each 18 high (one line of 16 and the insets).
  FrameId List(uint32_t listStyles = 0) {
    return Ctl("list", CtlFrameListSelectionProc, listStyles, 0, 0, 0, 200, 100, 0, 50);
  }
  static FrameId Item(FrameId list, int32_t code, const wchar* text, uint32_t styles = 0) {
    FrameId item = CtlFrameListAddItem(list, styles, code, CtlTextSelectableProc, 0);
    CtlTextSelectableSetText(item, text);
    return item;
  }
  static std::string Text(FrameId item) {
    TArray<wchar> text;
    CtlTextSelectableGetText(item, &text);
    return Narrow(text.Data());
  }
  static int32_t Selected(FrameId list) {
    int32_t code = 0;
    return CtlFrameListGetSelection(list, &code) ? code : -1;
  }
};

TEST_F(CtlTextSelectable, AClickSelectsAndActivates) {
  FrameId list = List();
  FrameId a = Item(list, 1, u"alpha");
  FrameId b = Item(list, 2, u"beta", CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE);
  Step();
  EXPECT_EQ(FrameGetInsets(a).left, 1);
  EXPECT_EQ(FrameGetInsets(a).bottom, 0);
  EXPECT_EQ(FrameGetInsets(a).right, 1);
  EXPECT_EQ(FrameGetInsets(a).top, 2);
  Notes();
  // On the first item (82..100): selected at once, activated on the press.
  Feed({MoveRec(50, 90), DownRec(0, 50, 90, 1)});
  EXPECT_TRUE(CtlTextSelectableIsSelected(a));
  Lines notes = Notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], "8 50 1");
  EXPECT_EQ(notes[1].substr(0, 5), "6 50 ");  // the activation, forwarded
  Feed({UpRec(0, 50, 90, 0)});
  EXPECT_EQ(Notes(), Lines{});
  // The second item activates on the release over it.
  Feed({MoveRec(50, 70), DownRec(0, 50, 70, 1)});
  EXPECT_EQ(Notes(), (Lines{"7 50 1", "8 50 2"}));
  EXPECT_FALSE(CtlTextSelectableIsSelected(a));
  EXPECT_TRUE(CtlTextSelectableIsSelected(b));
  Feed({UpRec(0, 50, 70, 0)});
  notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].substr(0, 5), "6 50 ");
}

TEST_F(CtlTextSelectable, HoveringSelectsWithTheStyle) {
  FrameId list = List();
  Item(list, 1, u"plain");
  FrameId hover = Item(list, 2, u"hover", CTL_TEXTSELECTABLE_STYLE_SELECT_ON_HOVER);
  Step();
  Notes();
  Feed({MoveRec(50, 90)});
  EXPECT_EQ(Selected(list), -1);
  Feed({MoveRec(50, 70)});
  EXPECT_EQ(Selected(list), 2);
  EXPECT_TRUE(CtlTextSelectableIsSelected(hover));
  EXPECT_EQ(Notes(), Lines{"8 50 2"});
}

TEST_F(CtlTextSelectable, AnItemThatCannotStaySelectedAsksItsListToDropIt) {
  for (bool disable : {false, true}) {
    SCOPED_TRACE(disable);
    FrameId list = List();
    FrameId a = Item(list, 1, u"a");
    CtlFrameListSelectItem(list, 1);
    EXPECT_TRUE(CtlTextSelectableIsSelected(a));
    Notes();
    if (disable)
      FrameEnable(a, 0);
    else
      CtlTextSelectableSetSelectable(a, false);
    EXPECT_EQ(Notes(), Lines{"7 50 1"});
    EXPECT_EQ(Selected(list), -1);
    EXPECT_FALSE(CtlTextSelectableIsSelected(a));
    EXPECT_EQ(CtlTextSelectableIsSelectable(a), disable);
    FrameDestroy(list);
  }
}

TEST_F(CtlTextSelectable, AListMovingItsSelectionOnPassesItemsThatCannotTakeIt) {
  // How the selected item goes: made unselectable, disabled, or removed.
  enum How { UNSELECTABLE, DISABLED, REMOVED };
  struct Case {
    const char* name;
    How how;
    int32_t selected;
    std::vector<int32_t> unselectable;  // made unselectable beforehand
    std::vector<int32_t> disabled;      // disabled beforehand
    int32_t want;                       // -1: cleared
  } cases[] = {
      {"next unselectable, to the one after", UNSELECTABLE, 1, {2}, {}, 3},
      {"next disabled, to the one after", REMOVED, 1, {}, {2}, 3},
      {"all after unselectable, to the previous", DISABLED, 2, {3}, {}, 1},
      {"previous unselectable, to the one before", REMOVED, 3, {2}, {}, 1},
      {"none left, cleared", UNSELECTABLE, 2, {1, 3}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameId list = List(CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR);
    FrameId items[4] = {0, Item(list, 1, u"a"), Item(list, 2, u"b"), Item(list, 3, u"c")};
    for (int32_t code : c.unselectable) CtlTextSelectableSetSelectable(items[code], false);
    for (int32_t code : c.disabled) FrameEnable(items[code], 0);
    CtlFrameListSelectItem(list, c.selected);
    if (c.how == UNSELECTABLE)
      CtlTextSelectableSetSelectable(items[c.selected], false);
    else if (c.how == DISABLED)
      FrameEnable(items[c.selected], 0);
    else
      CtlFrameListRemoveItem(list, c.selected);
    EXPECT_EQ(Selected(list), c.want);
    for (int32_t code = 1; code <= 3; ++code) {
      if (code != c.selected || c.how != REMOVED) {
        EXPECT_EQ(CtlTextSelectableIsSelected(items[code]), code == c.want) << code;
      }
    }
    FrameDestroy(list);
  }
}

TEST_F(CtlTextSelectable, TheNumberColumnAndTheSelectionBackground) {
  static std::vector<std::pair<uint32_t, std::string>> draws;
  static std::vector<FrameRect> rects;
  draws.clear();
  rects.clear();
  for (uint32_t msg : {CTL_TEXTSELECTABLE_MSG_DRAW_TEXT, CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER}) {
    g_skin[msg] = [](const FrameMsgHeader* hdr, void* param, void* reply) {
      auto* r = static_cast<FrameTextRecord*>(param);
      draws.push_back({hdr->msgId, Narrow(r->text)});
      rects.push_back(r->rect);
      return FrameDefProc(hdr, param, reply);
    };
  }
  FrameId list = List();
  FrameId a = Item(list, 1, u"abc", CTL_TEXTSELECTABLE_STYLE_SINGLE_LINE);
  FrameAddClass(a, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
  CtlTextSelectableSetNumber(a, 42, 30);
  EXPECT_EQ(CtlTextSelectableGetNumber(a).number, 42);
  EXPECT_EQ(CtlTextSelectableGetNumber(a).width, 30);
  Step();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0], (std::pair<uint32_t, std::string>{81, "42"}));
  EXPECT_EQ(draws[1], (std::pair<uint32_t, std::string>{80, "abc"}));
  EXPECT_EQ(rects[0].x0, 0);
  EXPECT_EQ(rects[0].x1, 30);
  EXPECT_EQ(rects[1].x0, 30);
  EXPECT_EQ(rects[1].x1, 198);  // the client width within the insets
  // The measure adds the column to the text, within the limits.
  Vec2 text = FrameMeasureText(a, u"abc", 0xFFFFFFFF, {0, 0, 170, 100}, FRAME_TEXT_SINGLE_LINE,
                               FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
  EXPECT_EQ(Measure(a, 200, 100).x, text.x + 30);
  EXPECT_EQ(Measure(a, 200, 100).y, FrameTextStyleGetHeight(0));
  EXPECT_EQ(Measure(a, 20, 100).x, 20);
  // Without a text: one font height with the single-line style.
  CtlTextSelectableSetNumber(a, -1, 0);
  CtlTextSelectableSetText(a, nullptr);
  EXPECT_EQ(Text(a), "");
  EXPECT_EQ(Measure(a, 200, 100).x, 0);
  EXPECT_EQ(Measure(a, 200, 100).y, FrameTextStyleGetHeight(0));
  CtlTextSelectableSetText(a, u"abc");
  // The background: nothing, hovered, selected, selected and hovered.
  FrameId b = Item(list, 2, u"b");
  Step();
  EXPECT_EQ(LayerCount(a, 0), 0u);
  Feed({MoveRec(50, 90)});
  Step();
  ASSERT_EQ(LayerCount(a, 0), 1u);
  EXPECT_TRUE(Near(ModelColor(LayerModel(a, 0, 0)), CTL_TEXTSELECTABLE_COLOR_HOVER));
  CtlFrameListSelectItem(list, 1);
  Step();
  ASSERT_EQ(LayerCount(a, 0), 1u);
  EXPECT_TRUE(Near(ModelColor(LayerModel(a, 0, 0)), CTL_TEXTSELECTABLE_COLOR_SELECTED_HOVER));
  Feed({MoveRec(300, 200)});
  Step();
  ASSERT_EQ(LayerCount(a, 0), 1u);
  EXPECT_TRUE(Near(ModelColor(LayerModel(a, 0, 0)), CTL_TEXTSELECTABLE_COLOR_SELECTED));
  EXPECT_EQ(LayerCount(b, 0), 0u);
}

TEST_F(CtlTextSelectable, CodedTextsDecodeOnceAndNotify) {
  FrameId list = List();
  std::u16string coded = Id(6);  // its file comes later
  FrameId a = CtlFrameListAddItem(list, 0, 1, CtlTextSelectableProc,
                                  reinterpret_cast<uintptr_t>(coded.c_str()));
  Pump();
  EXPECT_EQ(Text(a), "");
  WriteLateFile();
  ASSERT_TRUE(PumpUntil([&] { return Noted(); }));
  Lines notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].substr(0, 5), "6 50 ");  // 9 forwarded by the list
  EXPECT_EQ(Text(a), "six");
  // The same coded text again is not asked again.
  CtlTextSelectableSetCodedText(a, coded.c_str());
  for (int i = 0; i < 20; ++i) Pump();
  EXPECT_EQ(Text(a), "six");
  EXPECT_EQ(Notes(), Lines{});
  std::u16string other = Id(1);
  CtlTextSelectableSetCodedText(a, other.c_str());
  ASSERT_TRUE(PumpUntil([&] { return Text(a) == "one"; }));
}

TEST_F(CtlTextSelectable, MisuseIsFatal) {
  FrameId list = List();
  FrameId a = Item(list, 1, u"a");
  EXPECT_ASSERTS(FrameSendMessage(a, CTL_TEXTSELECTABLE_MSG_DESELECT, nullptr, nullptr),
                 "m_selected");
  CtlFrameListSelectItem(list, 1);
  EXPECT_ASSERTS(FrameSendMessage(a, CTL_TEXTSELECTABLE_MSG_SELECT, nullptr, nullptr),
                 "!m_selected");
  CtlFrameListClearSelection(list);
  CtlTextSelectableSetSelectable(a, false);
  EXPECT_ASSERTS(FrameSendMessage(a, CTL_TEXTSELECTABLE_MSG_SELECT, nullptr, nullptr),
                 "m_selectable");
}

// ---------------------------------------------------------------------------
// Natural order

TEST(StrCmpNatural, Table) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int want;
  } cases[] = {
      {u"item2", u"item10", -1},  // the numbers at the end decide
      {u"a10b", u"a9c", -1},      // the characters after the numbers decide first
      {u"010", u"8", 0},          // a leading 0 is octal
      {u"0x1A", u"26", 0},        // 0x is hexadecimal
      {u"Zeta", u"alpha", -1},    // code units, no case folding
      {u"", u"a", -1},
      {u"same", u"same", 0},
      {u"x7y", u"x7y", 0},
      {u"0xg", u"0xg", 0},  // "0x" with no hex digit: the 0, then "xg"
      {u"0x", u"0x", 0},
      {u"a0xg", u"a0xh", -1},
      {u"0xg", u"1xg", -1},
      {u"v2.10", u"v2.9", 1},
      {u"9", u"", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrCmpNatural(c.a, c.b), c.want) << Narrow(c.a) << " / " << Narrow(c.b);
    EXPECT_EQ(StrCmpNatural(c.b, c.a), -c.want) << Narrow(c.b) << " / " << Narrow(c.a);
  }
}

TEST_F(CtlTextSelectable, AListOfTextsSortsInNaturalOrder) {
  FrameId list = List();
  const char16_t* names[] = {u"item10", u"Item3", u"item2", u"0xg", u"item02", u"0x"};
  for (int32_t i = 0; i < 6; ++i) Item(list, i, names[i]);
  auto order = [&] {
    std::vector<std::string> out;
    for (FrameId f = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); f;
         f = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, f))
      out.push_back(Text(f));
    return out;
  };
  CtlFrameListSetSortFunc(list, CtlTextSelectableCompare);
  EXPECT_EQ(order(), (std::vector<std::string>{"0x", "0xg", "Item3", "item2", "item02", "item10"}));
  // Texts fetched for one sort are not taken for the next.
  CtlTextSelectableSetText(CtlFrameListGetItemFrameId(list, 0), u"item1");
  CtlTextSelectableSetText(CtlFrameListGetItemFrameId(list, 3), u"zz");
  CtlFrameListSort(list);
  EXPECT_EQ(order(), (std::vector<std::string>{"0x", "Item3", "item1", "item2", "item02", "zz"}));
  // An item added without a text goes first; sorted again alone once it has one.
  Item(list, 7, u"item9");
  EXPECT_EQ(order().front(), "item9");
  CtlFrameListSortItem(list, 7);
  EXPECT_EQ(order(),
            (std::vector<std::string>{"0x", "Item3", "item1", "item2", "item02", "item9", "zz"}));
  CtlTextSelectableSetText(CtlFrameListGetItemFrameId(list, 7), u"a");
  CtlFrameListSortItem(list, 7);
  EXPECT_EQ(order(),
            (std::vector<std::string>{"0x", "Item3", "a", "item1", "item2", "item02", "zz"}));
  // Outside a sort the comparison fetches both texts each time.
  FrameId a = CtlFrameListGetItemFrameId(list, 7), z = CtlFrameListGetItemFrameId(list, 3);
  EXPECT_FALSE(CtlTextSelectableCompare(a, z));
  CtlTextSelectableSetText(a, u"zzz");
  EXPECT_TRUE(CtlTextSelectableCompare(a, z));
}

TEST_F(CtlTextSelectable, ALongListSortsAsAStableSortOfItsTexts) {
  // Enough items that the texts kept for a sort outgrow their first table.
  FrameId list = List();
  std::vector<std::u16string> names;
  uint32_t seed = 7;
  for (int32_t i = 0; i < 300; ++i) {
    seed = seed * 1664525u + 1013904223u;
    std::string name = std::string((seed >> 9) & 1 ? "Item" : "item") +
                       std::to_string((seed >> 12) % 40) + ((seed >> 10) & 1 ? "b" : "");
    names.emplace_back(name.begin(), name.end());
    Item(list, i + 1, names.back().c_str());
  }
  CtlFrameListSetSortFunc(list, CtlTextSelectableCompare);
  std::vector<std::u16string> want = names;
  std::stable_sort(want.begin(), want.end(), [](const std::u16string& a, const std::u16string& b) {
    return StrCmpNatural(a.c_str(), b.c_str()) < 0;
  });
  std::vector<std::u16string> got;
  for (FrameId f = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); f;
       f = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, f)) {
    TArray<wchar> text;
    CtlTextSelectableGetText(f, &text);
    got.emplace_back(text.Data());
  }
  EXPECT_EQ(got, want);
}

}  // namespace
