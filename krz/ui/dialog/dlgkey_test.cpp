// The Keys page: binding, removing, restoring and undoing against the stored
// key table (every stored table recorded through the preferences' remap
// service), the capture box's key rules and the texts the page shows.
#include "krz/ui/dialog/dlgkey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/const/constfmt.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/dialog/dlgoptions_testutil.h"
#include "krz/ui/uishell_testfakes.h"
#include "testing/testdir.h"

namespace {

using Table = std::vector<uint32_t>;

std::vector<Table> g_stored;  // every table the preferences handed on
void RecordKeys(unsigned count, const uint32_t* table) { g_stored.emplace_back(table, table + count); }
uint32_t NoChar(uint32_t) { return 0; }

std::u16string Coded(const wchar* text) { return text ? std::u16string(text) : u""; }

bool IsCommandOf(const Table& table, uint32_t key) {
  return table[key] >= CONST_KEY_FIRST && table[key] < CONST_KEY_TERM;
}

Table Defaults() { return Table(ConstKeyGetDefaults(), ConstKeyGetDefaults() + DLG_KEY_COUNT); }

class DlgKey : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    DlgOptTestReset();
    DlgOptTestUseStrings();
    ConstKeySetCharSource(NoChar);
    PrefServices* services = PrefGetServices();
    m_savedRemap = services->setKeyRemapTable;
    services->setKeyRemapTable = RecordKeys;
    m_host = Parent("host", 0, 0, 1024, 768);
  }
  void TearDown() override {
    FrameDestroy(m_host);
    PrefGetServices()->setKeyRemapTable = m_savedRemap;
    ConstKeySetCharSource(nullptr);
    g_stored.clear();
    UiCtlFixture::TearDown();
  }
  // The stored table, then the page over it.
  FrameId Create(const Table& start) {
    PrefSetKeys(DLG_KEY_COUNT, start.data());
    g_stored.clear();
    m_page = FrameCreate(m_host, 0, 0, DlgKeyProc, 0, nullptr);
    FrameSetRect(m_page, {0, 0}, {560, 420});
    Step(0);
    return m_page;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
  FrameId Commands() const { return CtlViewGetPageFrame(Child(DLG_KEY_COMMANDS)); }
  void Select(uint32_t command) {
    CtlFrameListSelectItem(Commands(), int32_t(command));
    Step(0);
  }
  int32_t Selected() const {
    int32_t code = 0;
    CtlFrameListGetSelection(Commands(), &code);
    return code;
  }
  // The capture box's way: the name shown, then notification 12.
  void Capture(uint32_t key) {
    FrameSetFocus(Child(DLG_KEY_CAPTURE));
    Feed({KeyDownRec(key), KeyUpRec(key)});
    Step(0);
  }
  void Click(int32_t code) { CtlBtnClick(Child(code)); }
  // The key codes of list 5's rows, in row order.
  std::vector<int32_t> Rows() const {
    const FrameId list = Child(DLG_KEY_BOUND);
    std::vector<int32_t> keys;
    for (uint32_t row = 0; row < CtlListGetRowCount(list); ++row) {
      CtlListItem item{};
      item.fieldMask = CtlListItem::FIELD_VALUE;
      item.index = row;
      CtlListGetItem(list, &item);
      keys.push_back(item.value);
    }
    return keys;
  }
  // The list's own way on a click: the selection, then notification 17.
  void SelectRow(uint32_t row) {
    CtlListSelect(Child(DLG_KEY_BOUND), row);
    FrameNotifyParent(Child(DLG_KEY_BOUND), CTL_LIST_NOTIFY_SELECTED, row, 0);
    Step(0);
  }
  Table Keys() const { return Table(PrefGetKeys(), PrefGetKeys() + DLG_KEY_COUNT); }
  std::u16string CodedText(int32_t code) const {
    TArray<wchar> text;
    CtlTextGetCodedText(Child(code), &text);
    return text.Count() ? std::u16string(text.Data()) : u"";
  }
  // Buttons 9..12 enabled, as a string of four 0/1.
  std::string Buttons() const {
    std::string s;
    for (int32_t code = DLG_KEY_BIND; code <= DLG_KEY_UNDO; ++code)
      s += FrameIsEnabled(Child(code)) ? '1' : '0';
    return s;
  }
  uint32_t EditLength() const { return CtlEditGetTextLength(Child(DLG_KEY_CAPTURE)); }
  // Empties a box that shows a name (key 18).
  void Clear() {
    if (EditLength()) Capture(18);
  }

  void (*m_savedRemap)(unsigned, const uint32_t*) = nullptr;
  FrameId m_host = 0;
  FrameId m_page = 0;
};

// A start table: the defaults with keys 60 and 61 bound to commands 140 and
// 141, and key 62 free.
Table Start() {
  Table t = Defaults();
  t[60] = 140;
  t[61] = 141;
  t[62] = 62;
  return t;
}

TEST_F(DlgKey, CreationShowsCommand128AndTheControls) {
  Create(Start());
  EXPECT_EQ(Selected(), 128);
  const FrameId list = Commands();
  for (uint32_t command = CONST_KEY_FIRST; command < CONST_KEY_TERM; ++command)
    ASSERT_TRUE(CtlFrameListGetItemFrameId(list, int32_t(command))) << command;
  // Text 3: the command's second text.
  EXPECT_EQ(CodedText(DLG_KEY_DESCRIPTION), Coded(ConstKeyGetShortName(128)));
  EXPECT_EQ(CodedText(DLG_KEY_CAPTURE_INFO), Coded(TextEncode(1)));
  EXPECT_TRUE(FrameTestStyles(Child(DLG_KEY_BIND), 0x224102));
  EXPECT_TRUE(FrameTestStyles(Child(DLG_KEY_REMOVE), 0x220102));
  // Nothing captured, no row selected, the table differs from the defaults,
  // nothing changed yet; nothing stored.
  EXPECT_EQ(Buttons(), "0010");
  EXPECT_TRUE(g_stored.empty());
  // The rows: every key bound to 128, in key order.
  std::vector<int32_t> expected;
  for (uint32_t key = 0; key < DLG_KEY_COUNT; ++key)
    if (Start()[key] == 128) expected.push_back(int32_t(key));
  EXPECT_EQ(Rows(), expected);
}

TEST_F(DlgKey, BindingTable) {
  const struct {
    const char* name;
    uint32_t command;
    uint32_t key;
  } cases[] = {
      {"free key", 150, 62},
      {"key of another command moves", 150, 60},
      {"second key of a command", 141, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Table start = Start();
    Create(start);
    Select(c.command);
    Capture(c.key);
    EXPECT_EQ(Buttons()[0], '1');
    Click(DLG_KEY_BIND);
    Table expected = start;
    expected[c.key] = c.command;
    EXPECT_EQ(Keys(), expected);
    ASSERT_EQ(g_stored.size(), 1u);
    EXPECT_EQ(g_stored.back(), expected);
    // The key is among the command's rows and the box is empty again.
    const std::vector<int32_t> rows = Rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), int32_t(c.key)), rows.end());
    EXPECT_EQ(EditLength(), 0u);
    EXPECT_EQ(CodedText(DLG_KEY_CAPTURE_INFO), Coded(TextEncode(1)));
    EXPECT_EQ(Buttons().substr(0, 2), "00");
    EXPECT_EQ(Buttons()[3], '1');
    // The command it had before no longer lists it.
    if (IsCommandOf(start, c.key) && start[c.key] != c.command) {
      Select(start[c.key]);
      const std::vector<int32_t> other = Rows();
      EXPECT_EQ(std::find(other.begin(), other.end(), int32_t(c.key)), other.end());
    }
    FrameDestroy(m_page);
  }
}

TEST_F(DlgKey, KeyAlreadyBoundToTheCommandCannotBeBoundAgain) {
  Create(Start());
  Select(140);
  Capture(60);
  EXPECT_EQ(Buttons()[0], '0');
  // The text names what the key does now: the command's name.
  EXPECT_EQ(CodedText(DLG_KEY_CAPTURE_INFO),
            Coded(TextEncodeParams(164, TEXT_PARAM_SEGMENT_1, ConstKeyGetName(140), 0)));
  // A free key: text 165 nested.
  Clear();
  Capture(62);
  EXPECT_EQ(CodedText(DLG_KEY_CAPTURE_INFO),
            Coded(TextEncodeParams(164, TEXT_PARAM_SEGMENT_1, TextEncode(165), 0)));
  EXPECT_EQ(Buttons()[0], '1');
}

TEST_F(DlgKey, ReservedKeyIsNeverCaptured) {
  Create(Start());
  Capture(DLG_KEY_RESERVED);
  EXPECT_EQ(EditLength(), 0u);
  EXPECT_EQ(Buttons()[0], '0');
  EXPECT_EQ(CodedText(DLG_KEY_CAPTURE_INFO), Coded(TextEncode(1)));
}

TEST_F(DlgKey, RemoveFreesTheKey) {
  Create(Start());
  Select(141);
  ASSERT_EQ(Rows(), (std::vector<int32_t>{61}));
  EXPECT_EQ(Buttons()[1], '0');
  SelectRow(0);
  EXPECT_EQ(Buttons()[1], '1');
  Click(DLG_KEY_REMOVE);
  Table expected = Start();
  expected[61] = 61;
  EXPECT_EQ(Keys(), expected);
  ASSERT_EQ(g_stored.size(), 1u);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Buttons(), "0011");
}

TEST_F(DlgKey, RestoreAndUndo) {
  Create(Start());
  Select(140);
  Click(DLG_KEY_RESTORE);
  EXPECT_EQ(Keys(), Defaults());
  EXPECT_EQ(Buttons(), "0001");
  std::vector<int32_t> expected;
  for (uint32_t key = 0; key < DLG_KEY_COUNT; ++key)
    if (Defaults()[key] == 140) expected.push_back(int32_t(key));
  EXPECT_EQ(Rows(), expected);
  Click(DLG_KEY_UNDO);
  EXPECT_EQ(Keys(), Start());
  EXPECT_EQ(Rows(), (std::vector<int32_t>{60}));
  EXPECT_EQ(Buttons(), "0010");
  EXPECT_EQ(g_stored.size(), 2u);
  // A bind, then undo: back to the table at opening.
  Capture(62);
  Click(DLG_KEY_BIND);
  EXPECT_EQ(Buttons(), "0011");
  Click(DLG_KEY_UNDO);
  EXPECT_EQ(Keys(), Start());
  EXPECT_EQ(Buttons(), "0010");
}

TEST_F(DlgKey, SelectionAloneStoresNothing) {
  Create(Start());
  for (uint32_t command : {129u, 140u, 297u}) Select(command);
  Capture(62);
  Select(141);
  EXPECT_TRUE(g_stored.empty());
  // The captured key survives the selection; button 9 follows the command.
  EXPECT_EQ(Buttons()[0], '1');
  Capture(61);
  EXPECT_EQ(Buttons()[0], '0');
}

TEST_F(DlgKey, StoredEntryOutsideTheCommandsShowsAsFree) {
  // An entry naming neither a command nor its own key (say, another key's
  // code or a number past the commands) reaches no assertion.
  Table start = Start();
  start[62] = 5;
  start[63] = 5000;
  Create(start);
  for (uint32_t key : {62u, 63u}) {
    Clear();
    Capture(key);
    EXPECT_EQ(CodedText(DLG_KEY_CAPTURE_INFO),
              Coded(TextEncodeParams(164, TEXT_PARAM_SEGMENT_1, TextEncode(165), 0)))
        << key;
  }
}

TEST_F(DlgKey, SecondPageIsFatal) {
  Create(Start());
  EXPECT_ASSERTS(FrameCreate(m_host, 0, 1, DlgKeyProc, 0, nullptr), "!s_instance++");
}

// The capture box alone under a logging parent.
class DlgKeyCapture : public DlgKey {
 protected:
  FrameId Box() {
    if (!m_box) m_box = FrameCreate(m_host, 0x100, 8, DlgKeyCaptureProc, 0, u"EditKey");
    return m_box;
  }
  // A captured key's name is decoded: waits for it.
  void Press(uint32_t key) {
    FrameSetFocus(Box());
    const size_t before = g_notifications.size();
    Feed({KeyDownRec(key), KeyUpRec(key)});
    const bool captured = g_notifications.size() > before &&
                          g_notifications.back() == "12 8 " + std::to_string(key);
    if (captured) {
      ASSERT_TRUE(PumpUntil([&] { return !Text().empty(); }));
    }
    Step(0);
  }
  std::u16string Text() {
    wchar text[64] = {};
    CtlEditGetText(Box(), text, 64);
    return text;
  }
  FrameId m_box = 0;
};

TEST_F(DlgKeyCapture, MoveOnKeysAreCapturedOnlyInAnEmptyBox) {
  for (uint32_t key : {9u, 20u, 22u}) {
    SCOPED_TRACE(key);
    m_box = 0;
    TakeNotifications(0);
    Press(key);
    EXPECT_EQ(TakeNotifications(12), (std::vector<std::string>{"12 8 " + std::to_string(key)}));
    EXPECT_NE(Text(), u"");
    const std::u16string shown = Text();
    // Now it shows a name: the key is handed on, the name stays.
    Press(key);
    EXPECT_TRUE(TakeNotifications(12).empty());
    EXPECT_EQ(Text(), shown);
    FrameDestroy(m_box);
    Step(0);
  }
}

TEST_F(DlgKeyCapture, ClearKeyCapturesThenClears) {
  TakeNotifications(0);
  Press(18);
  EXPECT_EQ(TakeNotifications(12), (std::vector<std::string>{"12 8 18"}));
  EXPECT_NE(Text(), u"");
  Press(18);
  EXPECT_EQ(TakeNotifications(12),
            (std::vector<std::string>{"12 8 " + std::to_string(uintptr_t(intptr_t(-1)))}));
  EXPECT_EQ(Text(), u"");
  // Other keys replace the name; 116 changes nothing.
  Press(50);
  const std::u16string shown = Text();
  EXPECT_NE(shown, u"");
  TakeNotifications(0);
  Press(DLG_KEY_RESERVED);
  EXPECT_TRUE(TakeNotifications(12).empty());
  EXPECT_EQ(Text(), shown);
}

TEST_F(DlgKeyCapture, HoldsTabAndTheFunctionKeysWhileFocused) {
  const auto registrations = [&] {
    std::vector<std::string> regs;
    for (const FrKeyRegistration* r = FrameLookup(Box())->key.m_registerList.Head(); r;
         r = FrameLookup(Box())->key.m_registerList.Next(r))
      regs.push_back(std::to_string(r->key) + ":" + std::to_string(r->flags & ~FRAME_KEY_FLAG_REGISTERED));
    return regs;
  };
  std::vector<std::string> expected{"9:" + std::to_string(FRAME_KEY_FLAG_PRIORITY)};
  for (uint32_t key = 32; key <= 43; ++key)
    expected.push_back(std::to_string(key) + ":" + std::to_string(FRAME_KEY_FLAG_ANY_MODIFIERS));
  EXPECT_TRUE(registrations().empty());
  FrameSetFocus(Box());
  EXPECT_EQ(registrations(), expected);
  FrameSetFocus(0);
  EXPECT_TRUE(registrations().empty());
}

TEST_F(DlgKeyCapture, TypingIsSwallowed) {
  FrameSetFocus(Box());
  Feed(TypingScript(u"ab"));
  Step(0);
  // The key the characters came with is captured; the characters are not.
  EXPECT_EQ(Text().find_first_of(u"ab"), std::u16string::npos);
}

}  // namespace

namespace {

// The commands in list order.
std::vector<int32_t> ListOrder(FrameId list) {
  std::vector<int32_t> codes;
  FrameId item = 0;
  int32_t code = 0;
  CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
  while (item) {
    codes.push_back(code);
    FrameId next = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, code, &next, &code);
    item = next;
  }
  return codes;
}

TEST_F(DlgKey, CommandsStaySortedWhenTheirTextsAreAlreadyAtHand) {
  struct KeyNames {
    KeyNames() { DlgOptTestUseKeyNames(true); }
    ~KeyNames() { DlgOptTestUseKeyNames(false); }
  } names;
  const auto arrived = [&] {
    for (uint32_t command = CONST_KEY_FIRST; command < CONST_KEY_TERM; ++command) {
      TArray<wchar> text;
      CtlTextSelectableGetText(CtlFrameListGetItemFrameId(Commands(), int32_t(command)), &text);
      if (text.Count() < 2) return false;
    }
    return true;
  };
  // The first page brings every command's text into the text cache.
  Create(Start());
  ASSERT_TRUE(TextPumpUntil(arrived));
  FrameDestroy(m_page);
  // The second one gets them at once: "Command 128" .. "Command 297" in order.
  Create(Start());
  ASSERT_TRUE(TextPumpUntil(arrived));
  std::vector<int32_t> expected;
  for (uint32_t command = CONST_KEY_FIRST; command < CONST_KEY_TERM; ++command)
    expected.push_back(int32_t(command));
  EXPECT_EQ(ListOrder(Commands()), expected);
}

}  // namespace
