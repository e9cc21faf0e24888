// The edit's input-method support: opening and closing with the focus, the
// text store, composition updates and the records they must refuse, completing
// before local edits, the language record, the windows and the caret rectangle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlime.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grddi.h"

namespace {

std::vector<std::string> g_store;

std::string N(const wchar* text, unsigned count) {
  std::string out;
  for (unsigned i = 0; i < count; ++i) out += text[i] ? char(text[i]) : '0';
  return out;
}
void StoreText(const wchar* text, unsigned count) { g_store.push_back("text " + N(text, count)); }
void StoreSelection(unsigned cursor, unsigned start, unsigned end) {
  g_store.push_back("sel " + std::to_string(cursor) + " " + std::to_string(start) + " " +
                    std::to_string(end));
}
void StoreRect(int32_t l, int32_t t, int32_t r, int32_t b) {
  g_store.push_back("rect " + std::to_string(l) + " " + std::to_string(t) + " " +
                    std::to_string(r) + " " + std::to_string(b));
}
const CtlImeStore kStore{StoreText, StoreSelection, StoreRect};

using Commands = std::vector<uint32_t>;

// The clause records of message 29: {min, max, attribute}, 12 bytes.
struct CtlImeTestClause {
  uint32_t min, max;
  int32_t attribute;
};
static_assert(sizeof(CtlImeTestClause) == 12);

class CtlEditIme : public CtlFixture {
 protected:
  void SetUp() override {
    CtlFixture::SetUp();
    CtlImeSetStoreForTest(&kStore);
    g_store.clear();
    g_notifications.clear();
    m_parent = Parent("p", 100, 100, 400, 300);
  }
  void TearDown() override {
    CtlImeSetStoreForTest(nullptr);
    g_skin.clear();
    CtlFixture::TearDown();
  }
  FrameId Edit(uint32_t styles = CTL_EDIT_STYLE_ENABLE_IME, FrameId parent = 0, int32_t code = 5) {
    FrameId e = FrameCreate(parent ? parent : m_parent, styles, code, CtlEditProc, 0, nullptr);
    FrameSetRect(e, {10, 10}, {208, 24});
    Update();
    return e;
  }
  // The input-method commands sent since the last call.
  Commands Cmds() {
    Commands out;
    for (const GrRecord& r : m_gr.Records())
      if (r.type == DDI_CMD_IME) out.push_back(r.words[0]);
    m_gr.Clear();
    return out;
  }
  static std::vector<std::string> Notes() { return TakeNotifications(6); }
  static void Send(FrameId e, uint32_t msgId, void* param) {
    FrameLookup(e)->msg.Send(msgId, param, nullptr);
  }
  static void Mode(FrameId e, uint32_t state, uint32_t kind) {
    FrameMsgImeMode msg{state, kind};
    Send(e, FRAME_MSG_IME_MODE, &msg);
  }
  // A composition of text (with its 0 unless count says otherwise).
  static void Compose(FrameId e, std::u16string text, uint32_t cursor, uint32_t selection,
                      bool composing, std::vector<CtlImeTestClause> clauses = {},
                      int32_t count = -1) {
    FrameMsgImeComposition msg{};
    msg.words[0] = cursor;
    msg.words[1] = selection;
    msg.words[3] = composing;
    text.push_back(0);
    msg.text = text.data();
    msg.length = count < 0 ? uint32_t(text.size()) : uint32_t(count);
    msg.clauses = clauses.empty() ? nullptr : clauses.data();
    msg.clauseCount = uint32_t(clauses.size());
    Send(e, FRAME_MSG_IME_COMPOSITION, &msg);
  }
  static std::u16string Text(FrameId e) {
    wchar buffer[256];
    CtlEditGetText(e, buffer, 256);
    return buffer;
  }
  static void Char(FrameId e, wchar ch) {
    FrameMsgChar msg{ch, 0, 0};
    Send(e, FRAME_MSG_CHAR, &msg);
  }
  // Focuses an input-method edit with language kind 3 active and a
  // composition of "ab" running.
  FrameId Composing() {
    FrameId e = Edit();
    FrameSetFocus(e);
    Mode(e, 1, 3);
    Compose(e, u"ab", 2, 2, true);
    Cmds();
    g_store.clear();
    Notes();
    return e;
  }

  FrameId m_parent = 0;
};


TEST_F(CtlEditIme, FocusGainOpensTheInputMethodAndFillsTheStore) {
  FrameId e = Edit();
  CtlEditSetText(e, u"hi");
  Cmds();
  g_store.clear();
  FrameSetFocus(e);
  EXPECT_EQ(Cmds(), Commands{CTL_IME_CMD_ON});
  EXPECT_EQ(EventGetImeFlags(), 5u);
  EXPECT_EQ(g_store, (std::vector<std::string>{"text hi0", "sel 2 2 0"}));
  // Without the style nothing reaches the input method.
  FrameId plain = Edit(0, 0, 6);
  g_store.clear();
  FrameSetFocus(plain);  // closes the first one's input method
  EXPECT_EQ(Cmds(), Commands{CTL_IME_CMD_OFF});
  EXPECT_TRUE(g_store.empty());
  EXPECT_EQ(EventGetImeFlags(), 0u);
}

TEST_F(CtlEditIme, FocusLossMidCompositionWithCandidatesCancelsAndCloses) {
  FrameId e = Composing();
  uint32_t words[8] = {0, 3, 1, 0, 0, 3, 3, 0};
  FrameMsgImeCandidates cand{};
  std::copy(words, words + 8, cand.words);
  Send(e, FRAME_MSG_IME_CANDIDATES_OPENED, &cand);
  ASSERT_NE(FrameGetChild(e, CTL_EDIT_CHILD_IME_CAND), 0u);
  Cmds();
  FrameSetFocus(0);
  EXPECT_EQ(Cmds(), (Commands{CTL_IME_CMD_CANCEL, CTL_IME_CMD_CLOSE_CANDIDATES, CTL_IME_CMD_OFF}));
  EXPECT_EQ(FrameGetChild(e, CTL_EDIT_CHILD_IME_CAND), 0u);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"6 5 0", "8 5 0"}));
}

TEST_F(CtlEditIme, CompositionsReplaceTextAndClausesAndAreCutAtTheMaximum) {
  FrameId e = Composing();
  EXPECT_EQ(Text(e), u"ab");
  Compose(e, u"abcdefgh", 8, 8, true, {{0, 3, 1}, {3, 8, 2}});
  EXPECT_EQ(Text(e), u"abcdefgh");
  EXPECT_EQ(Notes(), (std::vector<std::string>{"6 5 0"}));
  EXPECT_TRUE(g_store.empty());  // the store's own change is not handed back
  CtlEditSetMaxChars(e, 6);
  Cmds();
  g_store.clear();
  // The composed selection does not count against the maximum...
  Compose(e, u"abcdefgh", 5, 8, true);
  EXPECT_EQ(Text(e), u"abcdefgh");
  // ...but one past the maximum is cut, and the cut text goes to the store.
  Compose(e, u"abcdefg", 7, 7, true);
  EXPECT_EQ(Text(e), u"abcde");
  EXPECT_EQ(g_store, (std::vector<std::string>{"text abcde0", "sel 5 5 5"}));
}

TEST_F(CtlEditIme, CompositionRecordsThatAreRefused) {
  FrameId e = Composing();
  // No terminator within the count, and a count of 0.
  Compose(e, u"xyz", 0, 0, true, {}, 3);
  Compose(e, u"xyz", 0, 0, true, {}, 0);
  EXPECT_EQ(Text(e), u"ab");
  // Language kind 0.
  Mode(e, 1, 0);
  Compose(e, u"kind", 0, 0, true);
  EXPECT_EQ(Text(e), u"ab");
  Mode(e, 1, 3);
  // Read-only.
  CtlEditSetReadOnly(e, true);
  Compose(e, u"ro", 0, 0, true);
  EXPECT_EQ(Text(e), u"ab");
  CtlEditSetReadOnly(e, false);
  // An edit without the style that has the focus now.
  FrameId plain = Edit(0, 0, 6);
  FrameSetFocus(plain);
  Mode(plain, 1, 3);
  Compose(plain, u"stray", 0, 0, true);
  EXPECT_EQ(Text(plain), u"");
  // Indexes past the text are clamped; clauses are clamped and ordered.
  FrameSetFocus(e);  // closing took the language kind back to 0
  Mode(e, 1, 3);
  Compose(e, u"cd", 90, 70, false, {{9, 1, 1}});
  EXPECT_EQ(Text(e), u"cd");
  Char(e, u'#');
  EXPECT_EQ(Text(e), u"cd#");
}

TEST_F(CtlEditIme, LocalEditsWhileComposingCompleteTheCompositionFirst) {
  FrameId e = Composing();
  Char(e, u'x');
  EXPECT_EQ(Cmds().at(0), CTL_IME_CMD_COMPLETE);
  Compose(e, u"ab", 2, 2, true);
  Cmds();
  CtlEditSetText(e, u"new");
  EXPECT_EQ(Cmds().at(0), CTL_IME_CMD_COMPLETE);
  Compose(e, u"ab", 2, 2, true);
  Cmds();
  FrameMsgKey paste{86, 0, FRAME_MODIFIER_CTRL};
  Send(e, FRAME_MSG_KEY_DOWN, &paste);
  EXPECT_EQ(Cmds().at(0), CTL_IME_CMD_COMPLETE);
  Compose(e, u"ab", 2, 2, true);
  Cmds();
  CtlEditSetReadOnly(e, true);
  EXPECT_EQ(Cmds(), Commands{CTL_IME_CMD_COMPLETE});
  CtlEditSetReadOnly(e, false);
  Compose(e, u"ab", 1, 1, true);
  Cmds();
  FrameMsgMouse click{0, 0, 1, 1, 1, 1, 0};
  Send(e, FRAME_MSG_MOUSE_DOWN, &click);
  EXPECT_EQ(Cmds(), Commands{CTL_IME_CMD_COMPLETE});
}

TEST_F(CtlEditIme, UnchangedLanguageDoesNotRedraw) {
  FrameId e = Edit();
  FrameSetFocus(e);
  unsigned paints = 0;
  FrameAddClass(e, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
  g_skin[FRAME_MSG_PAINT] = [&](const FrameMsgHeader* hdr, void* param, void* reply) {
    ++paints;
    return FrameDefProc(hdr, param, reply);
  };
  Update();
  paints = 0;
  Mode(e, 1, 3);
  Update();
  EXPECT_EQ(paints, 1u);
  Mode(e, 1, 3);
  Update();
  EXPECT_EQ(paints, 1u);
}

TEST_F(CtlEditIme, CaretRectangleLiesUnderTheCaretInWindowPixels) {
  ASSERT_EQ(FrameGetPixelSize(), 1.0f);
  // A top-level edit at (100, 50), 200 x 20, with insets 4: its client area
  // starts at (104, 54). With an input language the text starts at the margin
  // 1.2 x 16 = 19.2, so after "abcd" the caret x is 19.2 + 16 = 35.2.
  FrameId e = FrameCreate(0, CTL_EDIT_STYLE_ENABLE_IME, 0, CtlEditProc, 0, nullptr);
  FrameSetRect(e, {100, 50}, {200, 20});
  FrameSetFocus(e);
  CtlEditSetText(e, u"abcd");
  Mode(e, 1, 3);
  g_store.clear();
  Update();
  // left: 104 + 35.2; top: 768 - (54 + 16), the edit's top edge; right: the
  // edit's right edge 104 + 196; bottom: 768 - 54 + 0.5, the caret line's
  // lower edge.
  ASSERT_FALSE(g_store.empty());
  EXPECT_EQ(g_store.back(), "rect 139 698 300 714");
  FrameDestroy(e);
}

TEST_F(CtlEditIme, WindowsComeAndGoWithTheirMessages) {
  FrameId e = Composing();
  std::u16string reading = u"ka";
  reading.push_back(0);
  FrameMsgImeReading rec{{0, 1, 0, uint32_t(reading.size() * 2)}, reading.data()};
  Send(e, FRAME_MSG_IME_READING, &rec);
  FrameId window = FrameGetChild(e, CTL_EDIT_CHILD_IME_READING);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(FrameHasClass(window, CtlImeReadingProc));
  Send(e, FRAME_MSG_IME_READING_CLOSED, nullptr);
  EXPECT_EQ(FrameGetChild(e, CTL_EDIT_CHILD_IME_READING), 0u);
  // Candidates for a missing window are ignored; 24 makes it.
  FrameMsgImeCandidates cand{{0, 2, 1, 0, 0, 2, 2, 0}, nullptr};
  Send(e, FRAME_MSG_IME_CANDIDATES, &cand);
  EXPECT_EQ(FrameGetChild(e, CTL_EDIT_CHILD_IME_CAND), 0u);
  Send(e, FRAME_MSG_IME_CANDIDATES_OPENED, &cand);
  EXPECT_NE(FrameGetChild(e, CTL_EDIT_CHILD_IME_CAND), 0u);
  Send(e, FRAME_MSG_IME_CANDIDATES_CLOSED, nullptr);
  EXPECT_EQ(FrameGetChild(e, CTL_EDIT_CHILD_IME_CAND), 0u);
  // The store's selection: end, or start when end is the active end.
  FrameMsgImeNotice notice{{1, 0, 1}};
  Send(e, FRAME_MSG_IME_NOTICE, &notice);
  Char(e, u'#');  // completes, then replaces the selection [0, 1)
  EXPECT_EQ(Text(e), u"#b");
}

}  // namespace
