// The edit control: the filter and typing, the keys, the clipboard, focus and
// mouse, the default text, the caps-lock warning, and the single-line drawing
// read back as the draw elements and text records it asks its class chain
// for.
#include "engine/controls/ctledit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/os/osclip.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctledit_internal.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "platform/window/desktop.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t CTRL = FRAME_MODIFIER_CTRL;
constexpr uint32_t SHIFT = FRAME_MODIFIER_SHIFT;

// The test font lays every character out 4 units wide.
constexpr float CHAR_W = 4;

// A draw element the edit asked for.
struct Element {
  uint32_t kind;
  FrameRect rect;
  uint32_t layer;
};
std::vector<Element> g_elements;
std::vector<std::string> g_drawn;      // message 79's texts
std::vector<FrameRect> g_drawnRects;   // and rects
std::vector<uint32_t> g_drawnFlags;    // and layout flags

CtlEdit* State(FrameId id) {
  for (const FrameClassEntry& e : FrameLookup(id)->msg.m_classes)
    if (e.proc == CtlEditProc) return reinterpret_cast<CtlEdit*>(e.param);
  return nullptr;
}

// Each channel within 2 (the colour rectangles are block-compressed).
bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d < -2 || d > 2) return false;
  }
  return true;
}

std::string Clip() {
  TArray<wchar> text(64);
  OsClipboardGetText(1000, &text);
  return Narrow(text.Data());
}

class CtlEditTest : public CtlViewFixture {
 protected:
  void SetUp() override {
    CtlViewFixture::SetUp();
    g_elements.clear();
    g_drawn.clear();
    g_drawnRects.clear();
    g_drawnFlags.clear();
    OsClipboardSetText(u"");
  }
  // An edit at {10, 10} sized w x 24 (client w - 8 by 16) with child code 5.
  FrameId Edit(uint32_t styles = 0, float w = 200, FrameId parent = 0) {
    return Ctl("e", CtlEditProc, styles, 0, 10, 10, w, 24, parent, 5);
  }
  // A skin that records the draw elements and text records and answers them.
  static void Record(FrameId e) {
    FrameAddClass(e, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
    g_skin[FRAME_MSG_DRAW_ELEMENT] = [](const FrameMsgHeader*, void* param, void*) -> uintptr_t {
      const auto* r = static_cast<const FrameDrawElementRecord*>(param);
      g_elements.push_back({r->element, r->rect, r->layer});
      return 1;
    };
    g_skin[CTL_EDIT_MSG_DRAW_TEXT] = [](const FrameMsgHeader*, void* param, void*) -> uintptr_t {
      const auto* r = static_cast<const FrameTextRecord*>(param);
      g_drawn.push_back(Narrow(r->text));
      g_drawnRects.push_back(r->rect);
      g_drawnFlags.push_back(r->layoutFlags);
      return 1;
    };
  }
  // Paints the edit afresh and returns the elements of the paint.
  std::vector<Element> Draw(FrameId e) {
    g_elements.clear();
    g_drawn.clear();
    g_drawnRects.clear();
    FrameInvalidate(e);
    Step();
    return g_elements;
  }
  static std::vector<Element> Kind(const std::vector<Element>& all, uint32_t kind) {
    std::vector<Element> out;
    for (const Element& e : all)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  static std::string Text(FrameId e) {
    wchar buffer[256];
    CtlEditGetText(e, buffer, 256);
    return Narrow(buffer);
  }
  void Type(const std::u16string& text) { Feed(TypingScript(text)); }
  void Press(uint32_t key, uint32_t mods = 0) { Feed({KeyDownRec(key, 0, mods), KeyUpRec(key, mods)}); }
  static uint32_t Cursor(FrameId e) { return State(e)->m_cursor; }
  static uint32_t Selection(FrameId e) { return State(e)->m_selection; }
  // A focused edit with no notifications pending.
  FrameId Focused(uint32_t styles = 0, float w = 200) {
    FrameId e = Edit(styles, w);
    FrameSetFocus(e);
    Notes();
    return e;
  }
};

// ---------------------------------------------------------------------------
// Filter and typing

struct TypingCase {
  const char* name;
  uint32_t styles;
  uint32_t maxChars;
  const char16_t* set;    // text set first (78), or null
  uint32_t selCursor, selTerm;  // selection after setting
  const char16_t* typed;  // typed characters, or null
  const char16_t* pasted; // pasted through the clipboard, or null
  const char* text;       // result
  uint32_t cursor;
  size_t changes;         // notifications 6
};

TEST_F(CtlEditTest, FilterAndTyping) {
  const TypingCase cases[] = {
      {"max 1 takes nothing", 0, 1, nullptr, 0, 0, u"abc", nullptr, "", 0, 0},
      {"max 16 takes 15", 0, 16, nullptr, 0, 0, u"abcdefghijklmnopq", nullptr, "abcdefghijklmno",
       15, 15},
      {"selection in a full edit", 0, 6, u"abcde", 1, 4, u"X", nullptr, "aXe", 2, 1},
      {"multiword alpha", CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, 65535, nullptr, 0, 0,
       u"  ab  cd ", nullptr, "ab cd", 6, 6},
      {"capitalize", CTL_EDIT_STYLE_CAPITALIZE, 65535, nullptr, 0, 0, u"hELLO wORLD", nullptr,
       "Hello World", 11, 11},
      {"lowercase", CTL_EDIT_STYLE_LOWERCASE, 65535, nullptr, 0, 0, u"AbC", nullptr, "abc", 3, 3},
      {"uppercase", CTL_EDIT_STYLE_UPPERCASE, 65535, nullptr, 0, 0, u"aBc", nullptr, "ABC", 3, 3},
      {"numeric refuses letters and spaces", CTL_EDIT_STYLE_NUMERIC, 65535, nullptr, 0, 0,
       u"1a 2", nullptr, "12", 2, 2},
      {"numeric paste", CTL_EDIT_STYLE_NUMERIC, 65535, nullptr, 0, 0, nullptr, u"12a3", "123", 3, 1},
      {"tab becomes a space", 0, 65535, nullptr, 0, 0, u"a\tb", nullptr, "a b", 3, 3},
      {"no whitespace", CTL_EDIT_STYLE_NO_WHITESPACE, 65535, nullptr, 0, 0, u"a b\t", nullptr, "ab",
       2, 2},
      {"single-line paste of lines", 0, 65535, nullptr, 0, 0, nullptr, u"a\nb", "a b", 3, 1},
      {"paste keeps the room", 0, 5, u"a", 1, 1, nullptr, u"bcdefg", "abcd", 4, 1},
      {"paste replaces the selection", 0, 65535, u"abcd", 1, 3, nullptr, u"XY", "aXYd", 3, 1},
  };
  for (const TypingCase& c : cases) {
    FrameId e = Focused(c.styles);
    CtlEditSetMaxChars(e, c.maxChars);
    if (c.set) {
      CtlEditSetText(e, c.set);
      CtlEditSetSelection(e, c.selCursor, c.selTerm);
    }
    Notes();
    if (c.typed) Type(c.typed);
    if (c.pasted) {
      OsClipboardSetText(reinterpret_cast<const wchar*>(c.pasted));
      Press('V', CTRL);
    }
    EXPECT_EQ(Text(e), c.text) << c.name;
    EXPECT_EQ(Cursor(e), c.cursor) << c.name;
    Lines notes = Notes();
    EXPECT_EQ(size_t(std::count(notes.begin(), notes.end(), "6 5 0")), c.changes) << c.name;
    FrameDestroy(e);
  }
}

TEST_F(CtlEditTest, MultiwordKeepsOneTrailingSpaceThatTheGettersLeaveOut) {
  FrameId e = Focused(CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA);
  Type(u"  ab  cd ");
  EXPECT_EQ(State(e)->Length(), 6u);  // "ab cd "
  EXPECT_EQ(Text(e), "ab cd");
  EXPECT_EQ(CtlEditGetTextLength(e), 5u);
  // A space typed directly before a space is refused.
  CtlEditSetSelection(e, 2, 2);
  Type(u" ");
  EXPECT_EQ(State(e)->Length(), 6u);
}

TEST_F(CtlEditTest, LineFeedsStayInAMultiLineEdit) {
  FrameId e = Focused(CTL_EDIT_STYLE_MULTILINE);
  OsClipboardSetText(u"one\ntwo");
  Press('V', CTRL);
  EXPECT_EQ(Text(e), "one\ntwo");
}

TEST_F(CtlEditTest, RoomIsSignedWhileTheTextExceedsTheMaximum) {
  FrameId e = Focused();
  CtlEditSetText(e, u"abcdef");
  CtlEdit* s = State(e);
  // A composition may leave more text than the maximum (its selection is not
  // counted): typing must not take that for a huge room.
  s->m_maxCharCount = 4;
  EXPECT_LT(s->Room(), 0);
  Type(u"x");
  EXPECT_EQ(Text(e), "abcdef");
}

TEST_F(CtlEditTest, SetTextPutsTheCursorAtTheEndWithoutNotifying) {
  FrameId e = Focused(CTL_EDIT_STYLE_UPPERCASE);
  CtlEditSetText(e, u"hello");
  EXPECT_EQ(Text(e), "HELLO");
  EXPECT_EQ(Cursor(e), 5u);
  EXPECT_EQ(Selection(e), 5u);
  EXPECT_EQ(Notes(), Lines{});
  // Setting a shorter maximum cuts the text.
  CtlEditSetMaxChars(e, 3);
  EXPECT_EQ(Text(e), "HE");
  EXPECT_EQ(Cursor(e), 2u);
  EXPECT_ASSERTS(CtlEditSetMaxChars(e, 0), "charCount >= 1");
  EXPECT_ASSERTS(CtlEditSetSelection(e, 3, 0), "selection.cursorIndex < m_text.Count()");
}

TEST_F(CtlEditTest, BrokenStyleCombinationsAreFatal) {
  EXPECT_ASSERTS(Edit(CTL_EDIT_STYLE_ENABLE_IME | CTL_EDIT_STYLE_PASSWORD),
                 "CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD");
  EXPECT_ASSERTS(Edit(CTL_EDIT_STYLE_MULTIWORD), "!(*msg.styles & (CTL_EDIT_STYLE_ALPHA");
  EXPECT_ASSERTS(Edit(CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA |
                      CTL_EDIT_STYLE_NO_WHITESPACE),
                 "CTL_EDIT_STYLE_NO_WHITESPACE) )");
  FrameId e = Edit();
  EXPECT_TRUE(FrameTestStyles(e, CTL_STYLE_TABSTOP));
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(CtlEditTest, BackspaceAtTheStartAndDeleteAtTheEndStillNotify) {
  FrameId e = Focused();
  CtlEditSetText(e, u"ab");
  CtlEditSetSelection(e, 0, 0);
  Press(18);
  EXPECT_EQ(Text(e), "ab");
  CtlEditSetSelection(e, 2, 2);
  Press(19);
  EXPECT_EQ(Text(e), "ab");
  EXPECT_EQ(Notes(), (Lines{"6 5 0", "6 5 0"}));
  Press(18);
  Press(19);
  EXPECT_EQ(Text(e), "a");
  CtlEditSetSelection(e, 0, 0);
  Press(19);
  EXPECT_EQ(Text(e), "");
  // A read-only edit neither deletes nor notifies.
  CtlEditSetText(e, u"xy");
  CtlEditSetReadOnly(e, true);
  EXPECT_TRUE(CtlEditIsReadOnly(e));
  Notes();
  Press(18);
  Type(u"z");
  EXPECT_EQ(Text(e), "xy");
  EXPECT_EQ(Notes(), Lines{});
}

TEST_F(CtlEditTest, NavigationKeys) {
  FrameId e = Focused();
  CtlEditSetText(e, u"one two  three");
  struct Step {
    uint32_t key, mods;
    uint32_t cursor, selection;
  } steps[] = {
      {24, 0, 0, 0},            // Home
      {30, CTRL, 4, 4},         // Ctrl+Right: over "one" and the space
      {30, CTRL, 9, 9},         // over "two" and both spaces
      {30, CTRL, 14, 14},       // to the end
      {29, CTRL, 9, 9},         // Ctrl+Left: start of "three"
      {29, CTRL, 4, 4},         // spaces skipped, start of "two"
      {29, SHIFT, 3, 4},        // Shift+Left extends
      {29, SHIFT, 2, 4},
      {30, 0, 4, 4},            // Right with a selection: its upper end
      {23, SHIFT, 14, 4},       // Shift+End
      {29, 0, 4, 4},            // Left with a selection: its lower end
      {65, CTRL, 14, 0},        // Ctrl+A
      {24, 0, 0, 0},
      {29, 0, 0, 0},            // not below 0
      {23, 0, 14, 14},
      {30, 0, 14, 14},          // not past the end
      {24, 1 /*Alt*/, 14, 14},  // Alt: ignored
  };
  for (const Step& s : steps) {
    Press(s.key, s.mods);
    EXPECT_EQ(Cursor(e), s.cursor) << s.key << " " << s.mods;
    EXPECT_EQ(Selection(e), s.selection) << s.key << " " << s.mods;
  }
  // Ctrl+Right just before a space jumps over the space and the next word.
  CtlEditSetSelection(e, 3, 3);
  Press(30, CTRL);
  EXPECT_EQ(Cursor(e), 9u);
}

TEST_F(CtlEditTest, ClipboardKeys) {
  FrameId e = Focused();
  CtlEditSetText(e, u"hello world");
  CtlEditSetSelection(e, 5, 0);
  Press('C', CTRL);
  EXPECT_EQ(Clip(), "hello");
  EXPECT_EQ(Notes(), Lines{});
  Press('X', CTRL);
  EXPECT_EQ(Text(e), " world");
  EXPECT_EQ(Notes(), Lines{"6 5 0"});
  CtlEditSetSelection(e, 6, 6);
  Press('V', CTRL);
  EXPECT_EQ(Text(e), " worldhello");
  EXPECT_EQ(Notes(), Lines{"6 5 0"});
  // An empty clipboard is no refusal: the selection goes and 6 is sent.
  OsClipboardSetText(u"");
  CtlEditSetSelection(e, 0, 6);
  Press('V', CTRL);
  EXPECT_EQ(Text(e), "hello");
  EXPECT_EQ(Notes(), Lines{"6 5 0"});
  // Without Ctrl nothing reaches the clipboard.
  CtlEditSetSelection(e, 0, 5);
  Press('C');
  EXPECT_EQ(Clip(), "");
  // No paste with the style.
  FrameId n = Focused(CTL_EDIT_STYLE_NO_PASTE);
  OsClipboardSetText(u"abc");
  Press('V', CTRL);
  EXPECT_EQ(Text(n), "");
  EXPECT_EQ(Notes(), Lines{});
}

TEST_F(CtlEditTest, PasswordCopiesAndCutsNothing) {
  FrameId e = Focused(CTL_EDIT_STYLE_PASSWORD);
  Type(u"secret");
  OsClipboardSetText(u"before");
  Notes();
  Press('A', CTRL);
  Press('C', CTRL);
  Press('X', CTRL);
  EXPECT_EQ(Clip(), "before");
  EXPECT_EQ(Text(e), "secret");
  EXPECT_EQ(Notes(), Lines{});
}

// The unused part of the text buffer holds no character of the password.
bool TailIsWiped(const CtlEdit* s) {
  const TArray<wchar>& t = s->m_text;
  for (unsigned i = t.Count(); i < t.Alloc(); ++i)
    if (t.Data()[i] != 0) return false;
  return true;
}

TEST_F(CtlEditTest, PasswordTextLeavesNoCopyBehind) {
  FrameId e = Focused(CTL_EDIT_STYLE_PASSWORD);
  CtlEdit* s = State(e);
  // Typing past the first block grows the buffer by copy and wipe.
  Type(u"abcdefghijklmnopqrstuvwxyz0123456789");
  EXPECT_EQ(State(e)->Length(), 36u);
  EXPECT_TRUE(TailIsWiped(s));
  Press(18);
  Press(18);
  EXPECT_TRUE(TailIsWiped(s));
  CtlEditSetSelection(e, 3, 20);
  Press(19);
  EXPECT_TRUE(TailIsWiped(s));
  CtlEditSetText(e, u"x");
  EXPECT_TRUE(TailIsWiped(s));
  // What is drawn and measured holds asterisks only.
  uint32_t count = 0;
  EXPECT_EQ(Narrow(s->DisplayText(&count)), "*");
}

TEST_F(CtlEditTest, EscapeEnterAndTabNotifyAndTabMovesTheFocus) {
  FrameId dlg = Ctl("dlg", CtlDefDlgProc, 0, 0, 0, 0, 600, 200, m_parent, 1);
  FrameId a = Ctl("a", CtlEditProc, 0, 0, 10, 10, 100, 24, dlg, 5);
  FrameId b = Ctl("b", CtlEditProc, 0, 0, 200, 10, 100, 24, dlg, 6);
  // The dialog logs its children's notifications.
  FrameAddClass(dlg, CtlParentProc, CLASS_FLAG_DISPATCHABLE);
  FrameSetFocus(a);
  g_notifications.clear();
  Press(9);
  Press(20);
  Press(105);
  EXPECT_EQ(g_notifications, (Lines{"10 5 0", "9 5 0", "9 5 0"}));
  g_notifications.clear();
  Press(22);
  ASSERT_FALSE(g_notifications.empty());
  EXPECT_EQ(g_notifications.front(), "11 5 0");
  EXPECT_EQ(FrameGetFocus(), b);
}

// A parent that destroys the edit on notification 9.
uintptr_t DestroyOnEnter(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->code == CTL_EDIT_NOTIFY_ENTER || n->code == CTL_EDIT_NOTIFY_CHANGED)
      FrameDestroy(n->childId);
  }
  return FrameDefProc(hdr, param, reply);
}

TEST_F(CtlEditTest, AParentDestroyingTheEditEndsTheKey) {
  for (uint32_t key : {20u, 18u, 19u}) {
    FrameId p = Placed("p", 0, 0, 400, 100, 0, 0, DestroyOnEnter);
    FrameId e = Ctl("e", CtlEditProc, 0, 0, 10, 10, 100, 24, p, 5);
    FrameSetFocus(e);
    Press(key);
    EXPECT_FALSE(FrameIsValid(e)) << key;
    FrameDestroy(p);
  }
  FrameId p = Placed("p", 0, 0, 400, 100, 0, 0, DestroyOnEnter);
  FrameId e = Ctl("e", CtlEditProc, 0, 0, 10, 10, 100, 24, p, 5);
  FrameSetFocus(e);
  Type(u"a");
  EXPECT_FALSE(FrameIsValid(e));
}

// ---------------------------------------------------------------------------
// Focus, default text and mouse

TEST_F(CtlEditTest, FocusSelectsAllAndLosingItCollapses) {
  FrameId e = Edit();
  CtlEditSetText(e, u"abc");
  CtlEditSetSelection(e, 1, 1);
  Notes();
  FrameSetFocus(e);
  EXPECT_EQ(CtlEditFocusedId(), e);
  EXPECT_EQ(Cursor(e), 3u);
  EXPECT_EQ(Selection(e), 0u);
  EXPECT_EQ(Notes(), Lines{"7 5 0"});
  FrameSetFocus(0);
  EXPECT_EQ(CtlEditFocusedId(), 0u);
  EXPECT_EQ(Selection(e), 3u);
  EXPECT_EQ(Notes(), Lines{"8 5 0"});
  // Neither with the keep-selection style nor read-only.
  for (bool readOnly : {false, true}) {
    FrameId k = Edit(readOnly ? 0u : uint32_t(CTL_EDIT_STYLE_KEEP_SELECTION));
    CtlEditSetText(k, u"abc");
    CtlEditSetSelection(k, 1, 2);
    if (readOnly) CtlEditSetReadOnly(k, true);
    FrameSetFocus(k);
    EXPECT_EQ(Cursor(k), 1u);
    EXPECT_EQ(Selection(k), 2u);
    FrameSetFocus(0);
    EXPECT_EQ(Selection(k), readOnly ? 1u : 2u);
    FrameDestroy(k);
  }
}

TEST_F(CtlEditTest, DefaultTextShowsSelectedCopiesAndGivesWayToTyping) {
  // The fixture's string 0 decodes to "zero".
  FrameId e = Edit();
  Record(e);
  CtlEditSetDefaultText(e, Id(0).c_str());
  ASSERT_TRUE(PumpUntil([&] { return State(e)->ShowsDefaultText(); }));
  FrameSetFocus(e);
  std::vector<Element> all = Draw(e);
  ASSERT_EQ(g_drawn, Lines{"zero"});
  std::vector<Element> sel = Kind(all, CTL_EDIT_ELEMENT_SELECTION);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_FLOAT_EQ(sel[0].rect.x0, 0);
  EXPECT_FLOAT_EQ(sel[0].rect.x1, 4 * CHAR_W);
  Press('C', CTRL);
  EXPECT_EQ(Clip(), "zero");
  Type(u"x");
  EXPECT_EQ(Text(e), "x");
  Draw(e);
  EXPECT_EQ(g_drawn, Lines{"x"});
  // Unfocused and empty: the default text without a selection.
  Press(18);
  FrameSetFocus(0);
  all = Draw(e);
  EXPECT_EQ(g_drawn, Lines{"zero"});
  EXPECT_TRUE(Kind(all, CTL_EDIT_ELEMENT_SELECTION).empty());
  // An empty string takes it away.
  CtlEditSetDefaultText(e, nullptr);
  Draw(e);
  EXPECT_EQ(g_drawn, Lines{""});
}

TEST_F(CtlEditTest, ClicksDoubleClicksAndDrags) {
  FrameId e = Focused();
  CtlEditSetText(e, u"ab cd  ef");
  Step();
  // The client starts at x 14; characters are 4 wide.
  const float x0 = 14, y = 20;
  struct Click {
    float x;
    uint32_t cursor;
  } clicks[] = {{x0 + 5, 1}, {x0 + 7, 2}, {x0 + 6, 1}, {x0 - 1, 0}, {x0 + 150, 9}, {x0 + 300, 9}};
  for (const Click& c : clicks) {
    Feed({MoveRec(c.x, y), DownRec(0, c.x, y, 1), UpRec(0, c.x, y, 0)});
    EXPECT_EQ(Cursor(e), c.cursor) << c.x;
    EXPECT_EQ(Selection(e), c.cursor) << c.x;
  }
  // A double click on "cd" selects it and its trailing spaces.
  float x = x0 + 4 * CHAR_W + 1;
  Feed({MoveRec(x, y), DownRec(0, x, y, 1), UpRec(0, x, y, 0), DownRec(0, x, y, 1, 1),
        UpRec(0, x, y, 0)});
  EXPECT_EQ(Selection(e), 3u);
  EXPECT_EQ(Cursor(e), 7u);
  // A drag from 1 to 4 extends the selection.
  Feed({MoveRec(x0 + 4, y), DownRec(0, x0 + 4, y, 1), MoveRec(x0 + 16, y, 1),
        UpRec(0, x0 + 16, y, 0)});
  EXPECT_EQ(Selection(e), 1u);
  EXPECT_EQ(Cursor(e), 4u);
  // Shift+click extends.
  Feed({MoveRec(x0 + 32, y), DownRec(0, x0 + 32, y, 1, 0, SHIFT), UpRec(0, x0 + 32, y, 0)});
  EXPECT_EQ(Selection(e), 1u);
  EXPECT_EQ(Cursor(e), 8u);
}

TEST_F(CtlEditTest, HitTestBisectsOverPrefixWidths) {
  FrameId e = Edit();
  CtlEdit* s = State(e);
  std::u16string text(1000, u'w');
  for (uint32_t i : {0u, 1u, 499u, 999u, 1000u}) {
    float x = float(i) * CHAR_W;
    EXPECT_EQ(s->HitIndex(reinterpret_cast<const wchar*>(text.c_str()), 1000, x + 1.9f), i);
    if (i < 1000) {
      EXPECT_EQ(s->HitIndex(reinterpret_cast<const wchar*>(text.c_str()), 1000, x + 2.1f), i + 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Caps-lock warning

TEST_F(CtlEditTest, CapsLockWarningOfAFocusedPassword) {
  static std::u16string s_coded;
  s_coded = Id(0);
  // Caps Lock on through the window layer's key state.
  WinSoftReset();
  WinCreateInfo info;
  info.width = 64;
  info.height = 64;
  info.proc = [](HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
    return WinDefWindowProc(w, m, wp, lp);
  };
  HWindow window = WinCreate(info);
  ASSERT_TRUE(window);
  auto pump = [] {
    WinMsg m;
    while (WinPeekMessage(nullptr) && WinGetMessage(&m)) {
      WinTranslateMessage(&m);
      WinDispatchMessage(&m);
    }
  };
  WinInputKey(window, 0x3A, false, 0, true, false);
  WinInputKey(window, 0x3A, false, 0, false, false);
  pump();
  ASSERT_TRUE(FrameGetKeyToggle(5));

  // Away from the screen's corner, which a popup does not leave.
  FrameId e = Ctl("e", CtlEditProc, CTL_EDIT_STYLE_PASSWORD, 0, 200, 200, 200, 24, 0, 5);
  FrameAddClass(e, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
  g_skin[CTL_EDIT_MSG_QUERY_CAPS_WARNING] = [](const FrameMsgHeader*, void*, void* reply) -> uintptr_t {
    auto* r = static_cast<CtlEditCapsWarning*>(reply);
    EXPECT_EQ(r->codedText, nullptr);
    EXPECT_EQ(r->proc, nullptr);
    r->codedText = reinterpret_cast<const wchar*>(s_coded.c_str());
    return 1;
  };
  FrameSetFocus(e);
  FrameId w = FrameGetChild(e, CTL_EDIT_CHILD_CAPS_WARNING);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(FrameTestStyles(w, 0xFFFF), 0x120u & 0xFFFF);
  EXPECT_FLOAT_EQ(FrameGetOpacity(w), 0);
  // Faded in, with its text decoded and laid out (the decode is the text
  // service's and may come after the fade on a loaded machine).
  Vec2 pos{}, size{};
  ASSERT_TRUE(PumpUntil([&] {
    Step(0.05f);
    FrameGetGeometry(w, &pos, &size, nullptr, nullptr);
    return FrameGetOpacity(w) == 1 && size.x > 0;
  }));
  // It sits left of and below the edit's client area.
  EXPECT_FLOAT_EQ(pos.x, -4 - size.x - 16);
  EXPECT_FLOAT_EQ(pos.y, -4 - size.y);
  // Typing fades it out; typing again does not bring it back.
  Type(u"a");
  Step(0.2f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(w), 0);
  Type(u"b");
  Step(0.01f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(w), 0);
  // Caps Lock off, then the key: stays out.
  WinInputKey(window, 0x3A, false, 0, true, false);
  WinInputKey(window, 0x3A, false, 0, false, false);
  pump();
  ASSERT_FALSE(FrameGetKeyToggle(5));
  Press(5);
  Step(0.2f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(w), 0);
  WinDestroy(window);
  WinSoftReset();
  EXPECT_ASSERTS(FrameGetKeyToggle(117), "key < OS_KEYS");
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(CtlEditTest, PasswordDrawsAsterisksAndTheirCaretPositions) {
  FrameId e = Focused(CTL_EDIT_STYLE_PASSWORD);
  Record(e);
  Type(u"abcde");
  std::vector<Element> all = Draw(e);
  EXPECT_EQ(g_drawn, Lines{"*****"});
  ASSERT_EQ(g_drawnFlags.back(), 20u);
  std::vector<Element> caret = Kind(all, CTL_EDIT_ELEMENT_CARET);
  ASSERT_EQ(caret.size(), 1u);
  float px = FrameGetPixelSize();
  EXPECT_FLOAT_EQ(caret[0].rect.x0, 5 * CHAR_W - px);
  EXPECT_FLOAT_EQ(caret[0].rect.x1, 5 * CHAR_W + px);
  EXPECT_EQ(caret[0].layer, 7u);
  CtlEditSetSelection(e, 2, 2);
  caret = Kind(Draw(e), CTL_EDIT_ELEMENT_CARET);
  EXPECT_FLOAT_EQ(caret[0].rect.x0, 2 * CHAR_W - px);
  // Measured as five asterisks.
  Vec2 size{};
  FrameMsgMeasure m{1000, 1000, &size};
  State(e)->Measure(m);
  EXPECT_FLOAT_EQ(size.x, 5 * CHAR_W);
}

TEST_F(CtlEditTest, ScrollsInStepsOf80AndHomeComesBack) {
  // Client 92 wide: 23 characters fit.
  FrameId e = Focused(0, 100);
  Record(e);
  Type(std::u16string(30, u'x'));
  Draw(e);
  ASSERT_EQ(g_drawnRects.size(), 1u);
  float origin = g_drawnRects[0].x0;
  // The caret at 120 lies 28 past 92: one step.
  EXPECT_FLOAT_EQ(origin, -28);
  Type(std::u16string(30, u'x'));
  Draw(e);
  // Caret at 240 from -28: 240 - 28 = 212, 120 past: two steps to -188, at
  // least 92 - 240 = -148.
  EXPECT_FLOAT_EQ(g_drawnRects[0].x0, -148);
  Press(24);
  Draw(e);
  EXPECT_FLOAT_EQ(g_drawnRects[0].x0, 0);
  // A narrow text stays at the margin.
  CtlEditSetText(e, u"ab");
  Draw(e);
  EXPECT_FLOAT_EQ(g_drawnRects[0].x0, 0);
  EXPECT_FLOAT_EQ(g_drawnRects[0].x1, 92);
}

TEST_F(CtlEditTest, ScrollStepsAreWholeMultiplesOf80) {
  FrameId e = Focused(0, 100);
  Record(e);
  Type(std::u16string(200, u'x'));  // 800 wide
  Draw(e);
  float origin = g_drawnRects[0].x0;
  EXPECT_FLOAT_EQ(origin, -708);  // 92 - 800
  // Left by 100 characters: the caret at 400 - 708 < 0 moves the origin right by
  // ceil(308 / 80) * 80 = 320.
  CtlEditSetSelection(e, 100, 100);
  Draw(e);
  EXPECT_FLOAT_EQ(g_drawnRects[0].x0, -388);
  EXPECT_EQ(std::fmod(g_drawnRects[0].x0 - origin, 80.0f), 0);
}

TEST_F(CtlEditTest, CaretStaysInsideTheClip) {
  FrameId e = Focused();
  Record(e);
  float px = FrameGetPixelSize();
  std::vector<Element> caret = Kind(Draw(e), CTL_EDIT_ELEMENT_CARET);
  ASSERT_EQ(caret.size(), 1u);
  EXPECT_FLOAT_EQ(caret[0].rect.x0, 0);
  EXPECT_FLOAT_EQ(caret[0].rect.x1, 2 * px);
  EXPECT_FLOAT_EQ(caret[0].rect.y0, 0);
  EXPECT_FLOAT_EQ(caret[0].rect.y1, 16);
  // 48 characters fill the 192 client: the caret at the right edge moves in.
  Type(std::u16string(48, u'x'));
  caret = Kind(Draw(e), CTL_EDIT_ELEMENT_CARET);
  ASSERT_EQ(caret.size(), 1u);
  EXPECT_FLOAT_EQ(caret[0].rect.x1, 192);
  EXPECT_FLOAT_EQ(caret[0].rect.x0, 192 - 2 * px);
  // A selection hides it and draws element 13 on layer 8.
  Press('A', CTRL);
  std::vector<Element> all = Draw(e);
  EXPECT_TRUE(Kind(all, CTL_EDIT_ELEMENT_CARET).empty());
  std::vector<Element> sel = Kind(all, CTL_EDIT_ELEMENT_SELECTION);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].layer, 8u);
  EXPECT_FLOAT_EQ(sel[0].rect.x0, 0);
  EXPECT_FLOAT_EQ(sel[0].rect.x1, 192);
}

TEST_F(CtlEditTest, MarkRunsAndClauses) {
  FrameId e = Focused();
  Record(e);
  CtlEditSetText(e, u"abcdefgh");
  const uint32_t marks[] = {0, 1, 1, 0, 2, 1};
  CtlEditSetMarks(e, 6, marks);
  std::vector<Element> all = Draw(e);
  std::vector<Element> m1 = Kind(all, 3), m2 = Kind(all, 4);
  ASSERT_EQ(m1.size(), 2u);
  EXPECT_FLOAT_EQ(m1[0].rect.x0, 1 * CHAR_W);
  EXPECT_FLOAT_EQ(m1[0].rect.x1, 3 * CHAR_W);
  EXPECT_FLOAT_EQ(m1[0].rect.y0, -1);
  EXPECT_FLOAT_EQ(m1[0].rect.y1, 17);
  EXPECT_EQ(m1[0].layer, 4u);
  EXPECT_FLOAT_EQ(m1[1].rect.x0, 5 * CHAR_W);
  EXPECT_FLOAT_EQ(m1[1].rect.x1, 6 * CHAR_W);
  // Mark 2 at 4, then the characters past the array (6, 7) count as 2.
  ASSERT_EQ(m2.size(), 2u);
  EXPECT_FLOAT_EQ(m2[0].rect.x0, 4 * CHAR_W);
  EXPECT_FLOAT_EQ(m2[1].rect.x0, 6 * CHAR_W);
  EXPECT_FLOAT_EQ(m2[1].rect.x1, 8 * CHAR_W);
  // Clauses are narrowed by one unit at each end.
  CtlEditSetMarks(e, 0, nullptr);
  CtlEdit* s = State(e);
  s->m_clauses.Add({1, 3, 0});
  s->m_clauses.Add({3, 8, 1});
  s->m_clauses.Add({8, 9, 2});  // begins at the end: nothing
  all = Draw(e);
  std::vector<Element> c0 = Kind(all, 5), c1 = Kind(all, 6);
  ASSERT_EQ(c0.size(), 1u);
  ASSERT_EQ(c1.size(), 1u);
  EXPECT_FLOAT_EQ(c0[0].rect.x0, 1 * CHAR_W + 1);
  EXPECT_FLOAT_EQ(c0[0].rect.x1, 3 * CHAR_W - 1);
  EXPECT_FLOAT_EQ(c1[0].rect.x0, 3 * CHAR_W + 1);
  EXPECT_FLOAT_EQ(c1[0].rect.x1, 8 * CHAR_W - 1);
  EXPECT_TRUE(Kind(all, 7).empty());
  s->m_clauses.SetCount(0);
}

TEST_F(CtlEditTest, IndicatorInTheMarginWhileAnInputLanguageIsActive) {
  FrameId e = Focused();
  Record(e);
  CtlEditSetText(e, u"ab");
  State(e)->m_langKind = 1;
  std::vector<Element> all = Draw(e);
  float margin = 1.2f * 16;
  EXPECT_FLOAT_EQ(g_drawnRects[0].x0, margin);
  std::vector<Element> ind = Kind(all, CTL_EDIT_ELEMENT_INDICATOR);
  ASSERT_EQ(ind.size(), 1u);
  EXPECT_EQ(ind[0].layer, 9u);
  float side = std::max(16 * FrameGetPixelSize(), 16.0f);
  EXPECT_FLOAT_EQ(ind[0].rect.x0, -4 + 1);
  EXPECT_FLOAT_EQ(ind[0].rect.x1 - ind[0].rect.x0, side);
  EXPECT_FLOAT_EQ((ind[0].rect.y0 + ind[0].rect.y1) / 2, 8);
  EXPECT_FLOAT_EQ(State(e)->m_caretX, margin + 2 * CHAR_W);
  State(e)->m_langKind = 0;
}

TEST_F(CtlEditTest, DefaultElementColours) {
  // Without a skin the edit answers its elements with flat colours.
  FrameId e = Focused();
  CtlEditSetText(e, u"abcd");
  CtlEditSetSelection(e, 1, 1);
  FrameInvalidate(e);
  Step();
  ASSERT_EQ(LayerCount(e, 7), 1u);
  EXPECT_TRUE(Near(ModelColor(Layer(e, 7)[0]), 0xFFF0F0F0u));
  ASSERT_GE(LayerCount(e, 0), 1u);
  EXPECT_TRUE(Near(ModelColor(Layer(e, 0)[0]), 0xFF555555u));
  CtlEditSetSelection(e, 1, 3);
  FrameInvalidate(e);
  Step();
  EXPECT_EQ(LayerCount(e, 7), 0u);
  EXPECT_EQ(LayerCount(e, 8), 1u);
  // Unfocused: the darker background.
  FrameSetFocus(0);
  FrameInvalidate(e);
  Step();
  EXPECT_TRUE(Near(ModelColor(Layer(e, 0)[0]), 0xFF464646u));
  EXPECT_ASSERTS(FrameDrawElement(e, CTL_EDIT_ELEMENT_MARK, 0, {0, 0, 1, 1}, 4, nullptr),
                 "msg.element != CTL_EDIT_ELEMENT_MARK");
}

}  // namespace
