// Input-method support in classic mode, driven by the scripted input-method
// system: blocks byte for byte, paging, the filter, private records, hot keys,
// the simplified-Chinese character check, identifiers and the mode switch.
#include "base/os/ime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/os/osinput.h"
#include "testing/ime/imefake.h"

namespace {

// The value is just a non-null key: the fake records context associations under it, and it is
// compared but never dereferenced here. A reinterpret_cast is no constant expression, so this is
// const and not constexpr.
HWindow const kWin = reinterpret_cast<HWindow>(uintptr_t(0x5000));

// An owned copy of one engine message, so its block can still be checked after Drain has freed the
// original. An empty block means the message had no data, because BlockBytes returns at least 16
// otherwise.
struct Got {
  int32_t type;
  int32_t x;
  uint32_t code, flags;
  std::vector<uint8_t> block;
};

// Reads one header word by copying, so the offset needs no alignment. There is no bounds check:
// offset + 4 must lie inside the block, so check the record count first and never call this on an
// empty block.
uint32_t W(const std::vector<uint8_t>& b, size_t offset) {
  uint32_t v = 0;
  memcpy(&v, b.data() + offset, 4);
  return v;
}

// The message carries no block length, so it is worked out from the block's own header. A
// two-clause composition with four characters gives 32 + 8 + 24 = 64. A type not named here is
// measured as a reading, so a test that brings in another block type must add it.
size_t BlockBytes(int32_t type, const uint8_t* p) {
  uint32_t w[8];
  // A reading header is 16 bytes and the whole block can be shorter than 32 (two characters make
  // 24), so copying eight words would read past its end.
  memcpy(w, p, type == 9 ? 16 : 32);
  if (type == 12) return 32 + size_t(w[6]) + w[7];
  if (type == 4 || type == 5) return IME_CANDIDATE_BLOCK_BYTES;
  return 16 + size_t(w[3]);  // reading
}

// Empties the queue through the consumer's path and takes over its duty to free: each block is
// copied, then released with MemFree.
std::vector<Got> Drain() {
  std::vector<Got> out;
  OsMsg m{};
  while (OsInputGetMsg(&m)) {
    Got g{m.type, m.x, m.code, m.flags, {}};
    if (m.data) {
      auto* p = static_cast<const uint8_t*>(m.data);
      g.block.assign(p, p + BlockBytes(m.type, p));
      MemFree(m.data);
    }
    out.push_back(g);
    // Cleared before the next fetch so that a data pointer already freed cannot be seen again.
    m = OsMsg{};
  }
  return out;
}

void PutW(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
// Goes by the string's length, not by a terminator, so embedded zeros are written too. The
// expected candidate and reading texts depend on that.
void PutText(std::vector<uint8_t>* b, const std::u16string& s) {
  for (char16_t c : s) {
    b->push_back(uint8_t(c));
    b->push_back(uint8_t(c >> 8));
  }
}

// Gives each test an empty queue and its own scripted system. A test sets the fake's fields, calls
// Start, posts messages, then compares what Drain returns.
class ImeClassic : public ::testing::Test {
 protected:
  void SetUp() override {
    OsInputResetForTest();
    fake.Install();
  }
  // Order matters: waiting blocks are freed first, and the fake is removed last because
  // ImeShutdown still calls into it to put the window's context back. Some tests have already shut
  // down by then, so ImeShutdown must bear a second call.
  void TearDown() override {
    Drain();
    ImeShutdown(kWin);
    OsInputResetForTest();
    fake.Uninstall();
  }
  // The layout must be in place before ImeInit, since the mechanism and language state depend on
  // it. Fields that make up the identifier are likewise set before this call.
  void Start(uint32_t layout) {
    fake.layout = layout;
    ImeInit();
    ImeAttachWindow(kWin);
    ImeEnable(kWin);
  }
  void Text(const std::u16string& text, unsigned cursor, unsigned start, unsigned end) {
    ImeSetText(text.data(), unsigned(text.size()));
    ImeSetSelection(cursor, start, end);
  }
  // Returns the filter's verdict: 1 when the message was consumed, 0 when it went on to the queue.
  // A consumed message can still leave engine records behind.
  uint32_t Post(uint32_t message, uint32_t wParam, int32_t lParam) {
    return OsInputPostMsg(kWin, message, wParam, lParam);
  }
  FakeImeSystem fake;
};

TEST_F(ImeClassic, JapaneseCompositionBlockIsByteExact) {
  Start(0x04110411);
  Text(u"xy", 1, 1, 1);
  fake.compStr = u"\u304B\u306A";
  fake.cursor = 1;
  fake.clauses = {0, 1, 2};
  fake.attrs = {1, 0};
  EXPECT_EQ(Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS), 1u);
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 12);
  std::vector<uint8_t> want;
  // Two characters inserted at caret 1 of "xy" span 1 to 3, and the composition cursor 1 becomes 1
  // + 1 = 2. The text is 4 characters or 8 bytes, and two clauses take 2 * 12 = 24 bytes.
  for (uint32_t v : {1u, 3u, 2u, 1u, 0u, 2u, 8u, 24u}) PutW(&want, v);
  PutText(&want, u"x\u304B\u306Ay");
  // Clause bounds 0, 1, 2 are shifted by the insertion point 1, giving {1, 2} with attribute 1 and
  // {2, 3} with attribute 0.
  for (uint32_t v : {1u, 2u, 1u, 2u, 3u, 0u}) PutW(&want, v);
  EXPECT_EQ(got[0].block, want);

  // The result replaces the composition; the end of the composition resets it.
  fake.resultStr = u"\u4EEE";
  Post(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  Post(WM_IME_ENDCOMPOSITION, 0, 0);
  got = Drain();
  ASSERT_EQ(got.size(), 2u);
  std::vector<uint8_t> done;
  // Start and end both stand just past the one-character result, 1 + 1 = 2. The cursor and
  // composing words are back to 0, and the text is 3 characters or 6 bytes.
  for (uint32_t v : {2u, 2u, 0u, 0u, 0u, 0u, 6u, 0u}) PutW(&done, v);
  PutText(&done, u"x\u4EEEy");
  EXPECT_EQ(got[1].block, done);
}

// The fake offers clauses and a selected candidate on purpose: the Korean state must leave both
// out of its blocks.
TEST_F(ImeClassic, KoreanCompositionHasNoClausesAndCandidatesNoSelection) {
  Start(0x04120412);
  Text(u"", 0, 0, 0);
  fake.compStr = u"\uD55C";
  fake.cursor = 1;
  fake.clauses = {0, 1};
  fake.attrs = {1};
  Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
  fake.hasCandidates = true;
  fake.candCount = 2;
  fake.candSelection = 1;
  fake.candPageSize = 9;
  fake.candStrings = {u"\u97D3", u"\u6F22"};
  EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1), 1u);
  auto got = Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(W(got[0].block, 16), 1u);  // korean
  EXPECT_EQ(W(got[0].block, 20), 0u);  // no clauses
  EXPECT_EQ(got[1].type, 4);
  EXPECT_EQ(W(got[1].block, 0), 0u);           // list style
  EXPECT_EQ(W(got[1].block, 12), 0xFFFFFFFFu);  // no selection
  EXPECT_EQ(W(got[1].block, 24), 2u);
}

TEST_F(ImeClassic, JapanesePaging) {
  struct Case {
    // The page start is the selection rounded down to a multiple of the capped page size: 13 / 9 *
    // 9 = 9, and 25 / 10 * 10 = 20, where an uncapped 12 would give 24. When the selection equals
    // the list's own page start, that start is kept, so 4 stays 4 instead of becoming 0.
    uint32_t selection, pageSize, pageStart, wantStart, wantSize;
  } cases[] = {
      {13, 9, 4, 9, 9},   // the page holding the selection
      {4, 9, 4, 4, 9},    // selection at the page start: the list's start
      {25, 12, 0, 20, 10},  // page size capped at 10
  };
  Start(0x04110411);
  for (const Case& c : cases) {
    fake.hasCandidates = true;
    fake.candCount = 40;
    fake.candSelection = c.selection;
    fake.candPageSize = c.pageSize;
    fake.candPageStart = c.pageStart;
    fake.candStrings.clear();
    // One distinct letter per candidate lets the first text byte show which candidate leads the
    // page: a start of 9 gives 'A' + 9 = 'J'.
    for (int i = 0; i < 40; ++i) fake.candStrings.push_back(std::u16string(1, char16_t(u'A' + i)));
    Post(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1);
    auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 5);
    EXPECT_EQ(W(got[0].block, 12), c.selection);
    EXPECT_EQ(W(got[0].block, 16), c.wantStart) << c.selection;
    EXPECT_EQ(W(got[0].block, 20), c.wantSize);
    EXPECT_EQ(W(got[0].block, 24), c.wantSize);
    EXPECT_EQ(got[0].block[32], uint8_t(u'A' + c.wantStart));
  }
}

TEST_F(ImeClassic, SimplifiedChinesePagingByLengths) {
  fake.fileName = u"MSSCIPYA.IME";
  fake.hasVersion = true;
  fake.major = 5;
  fake.minor = 3;
  Start(0xE0040804);
  // Major 5 and minor 3 fill the two high bytes, and the layout's low word 0x0804 fills the rest.
  ASSERT_EQ(ImeGetId(), 0x05030804u);
  EXPECT_EQ(ImeGetTestState().listStyle, 0u);
  fake.hasCandidates = true;
  fake.candStrings = {u"ab", u"cde", u"fgh", u"ij", u"k"};
  fake.candCount = 5;
  fake.candSelection = 3;
  Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  std::vector<uint8_t> want(IME_CANDIDATE_BLOCK_BYTES, 0);
  std::vector<uint8_t> head;
  // The first three strings make up the page before, so the page holding selection 3 starts at 3
  // with "ij" and "k". With terminators these are 3 + 2 = 5 characters, or 10 bytes. The
  // comparison covers the whole block, so everything after byte 42 must be zero.
  for (uint32_t v : {0u, 5u, 1u, 3u, 3u, 2u, 2u, 10u}) PutW(&head, v);
  PutText(&head, std::u16string(u"ij\0k\0", 5));
  std::copy(head.begin(), head.end(), want.begin());
  EXPECT_EQ(got[0].block, want);

  // Empty candidates never fill a page: the copy stops at the block's end.
  fake.candStrings.assign(4000, u"");
  fake.candCount = 4000;
  fake.candSelection = 0;
  // An empty string costs just its 2-byte terminator, so 5120 / 2 = 2560 strings fit while the
  // page size still says 4000. A reader must therefore go by the count of strings copied, not by
  // the page size.
  Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
  got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(W(got[0].block, 20), 4000u);                              // page size
  EXPECT_EQ(W(got[0].block, 24), (IME_CANDIDATE_BLOCK_BYTES - 32) / 2);  // strings copied
  EXPECT_EQ(W(got[0].block, 28), IME_CANDIDATE_BLOCK_BYTES - 32);
}

TEST_F(ImeClassic, FilterResults) {
  Start(0x04110411);
  // The rows run in order against one state, so openAfter also reflects earlier rows: the list
  // opened in the fourth row stays open until the sixth closes it. Moving or adding a row can
  // change what later rows expect.
  struct Case {
    uint32_t message, wParam;
    int32_t lParam;
    bool candidates;
    uint32_t consumed;
    bool openAfter;
  } cases[] = {
      {WM_IME_STARTCOMPOSITION, 0, 0, false, 1, false},
      {WM_INPUTLANGCHANGE, 0, 0x04110411, false, 1, false},
      {WM_IME_SETCONTEXT, 1, 0, false, 0, false},
      {WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1, false, 0, true},  // no list: no block
      {WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 2, false, 0, true},  // lParam 2: nothing changes
      {WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1, false, 1, false},
      {WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1, true, 1, true},
      {WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0, false, 0, true},
      {WM_IME_NOTIFY, 7, 0, false, 1, true},
      {WM_IME_NOTIFY, 0x10, 0, false, 1, true},
      {WM_IME_NOTIFY, IMN_PRIVATE, 1, false, 0, true},  // no identifier
      {WM_KEYDOWN, 'A', 0, false, 0, true},
  };
  for (const Case& c : cases) {
    fake.hasCandidates = c.candidates;
    fake.candCount = 1;
    fake.candStrings = {u"x"};
    EXPECT_EQ(Post(c.message, c.wParam, c.lParam), c.consumed)
        << std::hex << c.message << " " << c.wParam << " " << c.lParam;
    EXPECT_EQ(ImeGetTestState().candidateOpen, c.openAfter);
    Drain();
  }
}

TEST_F(ImeClassic, PrivateRecordsTranslate) {
  Start(0x04110411);
  struct Case {
    uint32_t message;
    bool block;
    int32_t type;  // -1: nothing
  } cases[] = {
      {0x8002, true, 9},  {0x8002, false, -1}, {0x8005, true, 12}, {0x8005, false, -1},
      {0x8006, true, 5},  {0x8006, false, -1}, {0x8007, true, 4},  {0x8007, false, -1},
      {0x8008, false, 6}, {0x8009, true, 9},   {0x8009, false, -1}, {0x800A, false, 10},
      {0x8004, false, -1},
  };
  for (const Case& c : cases) {
    void* block = nullptr;
    if (c.block) {
      // Drain reads candidate blocks at their full fixed size, so a shorter allocation would be
      // overrun. For the other types a zeroed header declares no further bytes, and 32 is enough.
      uint32_t bytes = c.type == 4 || c.type == 5 ? IME_CANDIDATE_BLOCK_BYTES : 32;
      block = ALLOCZERO(bytes);
    }
    // The block now belongs to the queue. The test does not touch it again, and Drain frees it if
    // it reaches the engine.
    OsInputPostRecord(OsQueuedInput{kWin, c.message, 0, 0, block});
    auto got = Drain();
    if (c.type < 0) {
      EXPECT_TRUE(got.empty()) << std::hex << c.message;
    } else {
      ASSERT_EQ(got.size(), 1u) << std::hex << c.message;
      EXPECT_EQ(got[0].type, c.type);
      EXPECT_EQ(got[0].block.empty(), !c.block);
    }
  }
  // 0x8004 carries a whole in-memory record.
  auto* m = static_cast<OsMsg*>(ALLOCZERO(sizeof(OsMsg)));
  *m = OsMsg{11, 4, 0, 2, 5, nullptr};
  OsInputPostRecord(OsQueuedInput{kWin, 0x8004, 0, 0, m});
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 11);
  EXPECT_EQ(got[0].x, 4);
  EXPECT_EQ(got[0].code, 2u);
  EXPECT_EQ(got[0].flags, 5u);
  EXPECT_EQ(got[0].block.size(), 0u);
}

TEST_F(ImeClassic, HotKeysWithProcessKey) {
  Start(0x04110411);
  struct Case {
    bool ctrl, shift;
    // vk is the real key the input-method system reports, and wParam is what the message carries.
    // A hot key is eaten when the message says VK_PROCESSKEY: F10 also needs Ctrl, with or without
    // Shift, while 0x71 and 0x75 pass without Ctrl.
    uint32_t vk, wParam;
    bool eaten;
  } cases[] = {
      {true, false, VK_F10, VK_PROCESSKEY, true},   {false, true, VK_F10, VK_PROCESSKEY, false},
      {true, true, VK_F10, VK_PROCESSKEY, true},    {false, false, 0x71, VK_PROCESSKEY, true},
      {false, true, 0x75, VK_PROCESSKEY, true},     {true, false, VK_F10, VK_F10, false},
      {false, false, 'A', VK_PROCESSKEY, false},
  };
  for (const Case& c : cases) {
    // The sign bit of a key state means the key is down.
    fake.keyStates[VK_CONTROL] = c.ctrl ? int16_t(0x8000) : 0;
    fake.keyStates[VK_SHIFT] = c.shift ? int16_t(0x8000) : 0;
    fake.virtualKey = c.vk;
    WinPostMessage(nullptr, WM_KEYDOWN, c.wParam, 0);
    WinMsg msg{};
    // Preset to true so that the rows expecting false prove ImeGetMessage writes the flag. It
    // returns true for an eaten message as well.
    bool eaten = true;
    EXPECT_TRUE(ImeGetMessage(&msg, &eaten));
    EXPECT_EQ(eaten, c.eaten) << c.ctrl << c.shift << " " << std::hex << c.vk;
  }
}

TEST_F(ImeClassic, SimplifiedChineseCharacterIsRepostedFirst) {
  Start(0xE0010804);  // a classic method without an identifier
  fake.open = true;
  fake.conversion = 1;
  Post(WM_CHAR, 'a', 0x1E0001);
  auto got = Drain();
  // One posted character yields two records, with the reposted one ahead of the ordinary one.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, OS_INPUT_CHAR_REPOSTED);
  EXPECT_EQ(got[1].type, OS_INPUT_CHAR);
  EXPECT_EQ(got[0].code, uint32_t('a'));
  // Shift down, or conversion mode 0x500, or closed: the character alone.
  fake.keyStates[VK_SHIFT] = int16_t(0x8000);
  Post(WM_CHAR, 'b', 0);
  // Shift is released again so that the conversion mode alone decides the next case. The two posts
  // then give one record each, 2 in all.
  fake.keyStates[VK_SHIFT] = 0;
  fake.conversion = 0x500;
  Post(WM_CHAR, 'c', 0);
  EXPECT_EQ(Drain().size(), 2u);
}

TEST_F(ImeClassic, ImeIdFromFileAndVersion) {
  struct Case {
    // The identifier is major << 24 | minor << 16 | the layout's low word, so 5.1 on 0x0404 gives
    // 0x05010404. File names match regardless of case, and a method offering the reading function
    // is accepted under an unlisted name and version.
    uint32_t layout;
    const char16_t* file;
    uint32_t major, minor;
    bool reading;
    uint32_t want;
  } cases[] = {
      {0xE0080404, u"TINTLGNT.IME", 5, 1, false, 0x05010404},
      {0xE0080404, u"tintlgnt.ime", 4, 2, false, 0x04020404},
      {0xE0080404, u"TINTLGNT.IME", 4, 9, false, 0},  // unknown version
      {0xE0040804, u"MSSCIPYA.IME", 6, 0, false, 0x06000804},
      {0xE0040804, u"MSSCIPYA.IME", 5, 0, false, 0},  // not a simplified version
      {0xE0040804, u"OTHER.IME", 6, 0, false, 0},
      {0xE0040804, u"OTHER.IME", 7, 3, true, 0x07030804},  // with GetReadingString
      {0xE0010411, u"MSIME.IME", 8, 1, true, 0},           // Japanese: none
  };
  for (const Case& c : cases) {
    fake.fileName = c.file;
    fake.hasVersion = true;
    fake.major = c.major;
    fake.minor = c.minor;
    fake.hasReading = c.reading;
    Start(c.layout);
    EXPECT_EQ(ImeGetId(), c.want) << std::hex << c.layout;
    // Shut down within the loop so that the next row's Start sets everything up afresh from its
    // own layout and file.
    ImeShutdown(kWin);
  }
}

TEST_F(ImeClassic, LanguageStates) {
  struct Case {
    // The layout's low word decides. The Chinese rows share the primary language 0x04 and differ
    // in the sublanguage: 0x0404, 0x0C04 and 0x1404 are traditional, 0x0804 and 0x1004 simplified.
    uint32_t layout, lang;
  } cases[] = {{0x04120412, 1}, {0x04040404, 2}, {0x08040804, 3}, {0x0C040C04, 2},
               {0x10041004, 3}, {0x14041404, 2}, {0x04110411, 4}, {0x04090409, 0}};
  for (const Case& c : cases) {
    Start(c.layout);
    EXPECT_EQ(ImeGetTestState().lang, c.lang) << std::hex << c.layout;
    ImeShutdown(kWin);
  }
}

TEST_F(ImeClassic, SelectionPastTheTextIsClamped) {
  Start(0x04110411);
  Text(u"abc", 99, 10, 2);
  fake.compStr = u"X";
  fake.cursor = 7;  // past the composition
  Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  std::vector<uint8_t> want;
  // Selection 10 is cut to the text length 3 and the reversed pair is put in order, so the range 2
  // to 3, the "c", is replaced by "X". The composition cursor 7 is cut to 1, giving 2 + 1 = 3.
  for (uint32_t v : {2u, 3u, 3u, 1u, 0u, 0u, 6u, 0u}) PutW(&want, v);
  PutText(&want, u"abX");
  EXPECT_EQ(got[0].block, want);
}

TEST_F(ImeClassic, OperationsReachTheSystem) {
  Start(0x04110411);
  ImeCompositionCancel();
  ImeCompositionComplete();
  ImeCandidateSelectAndPage(0, 3);
  ImeCandidateClose();
  using N = FakeImeSystem::Notify;
  // The comparison is ordered. ImeCandidateSelectAndPage accounts for two entries, the selection
  // and then the page start, both with index 3.
  std::vector<N> want = {{NI_COMPOSITIONSTR, CPS_CANCEL, 0},  {NI_COMPOSITIONSTR, CPS_COMPLETE, 0},
                         {NI_SELECTCANDIDATESTR, 0, 3},       {NI_SETCANDIDATE_PAGESTART, 0, 3},
                         {NI_CLOSECANDIDATE, 0, 0}};
  EXPECT_EQ(fake.notified, want);
  ImeCandidatePageDown();
  ImeCandidatePageUp();
  // Paging goes out as key presses rather than notifications, so it is checked in a separate list.
  EXPECT_EQ(fake.sentKeys, (std::vector<uint32_t>{VK_NEXT, VK_PRIOR}));
  // Attach detached the window's context; enable and disable switch the own one.
  ASSERT_EQ(fake.created.size(), 1u);
  EXPECT_EQ(fake.associated[kWin], fake.created[0]);
  ImeDisable(kWin);
  // Disabling leaves the window with no context at all. The earlier one comes back at shutdown.
  EXPECT_EQ(fake.associated[kWin], 0u);
  ImeShutdown(kWin);
  EXPECT_EQ(fake.associated[kWin], 1u);  // the earlier context back
  EXPECT_EQ(fake.destroyed, fake.created);
}

TEST_F(ImeClassic, StateRecordOnLanguageChange) {
  Start(0x04120412);
  fake.open = true;
  fake.conversion = 0;  // Korean without the native bit: closed
  Post(WM_INPUTLANGCHANGE, 0, 0x04120412);
  auto got = Drain();
  fake.conversion = 1;
  Post(WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
  for (const Got& g : Drain()) got.push_back(g);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, 8);
  // The system reports open, yet the code is 0 because bit 0 of the conversion mode is clear. Once
  // that bit is set, the next record says 1.
  EXPECT_EQ(got[0].code, 0u);
  EXPECT_EQ(got[0].flags, 1u);
  EXPECT_EQ(got[1].code, 1u);
}

TEST_F(ImeClassic, TraditionalChineseWithoutIdGivesReadings) {
  Start(0xE0080404);
  fake.compStr = u"\u3105\u3106";
  Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
  auto got = Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, 9);
  std::vector<uint8_t> want;
  // Two characters, no error position, and 2 * 4 = 8 bytes of text, since each character is
  // followed by a zero. The same message also yields the composition, queued after the reading.
  for (uint32_t v : {1u, 2u, 0xFFFFFFFFu, 8u}) PutW(&want, v);
  PutText(&want, std::u16string(u"\u3105\0\u3106\0", 4));
  EXPECT_EQ(got[0].block, want);
  EXPECT_EQ(got[1].type, 12);
}

TEST_F(ImeClassic, BlocksDroppedAtFrameEndAreFreed) {
  Start(0x04110411);
  fake.hasCandidates = true;
  fake.candCount = 1;
  fake.candStrings = {u"x"};
  Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
  // This adds a block in a private record to the one the filter attached to the notification, so
  // both ways a block enters the queue are covered. Neither is drained, which leaves the freeing
  // to the queue.
  OsInputPostRecord(OsQueuedInput{kWin, 0x8005, 0, 0, ALLOCZERO(40)});
  int32_t mark;
  uint32_t read, count;
  OsInputQueueState(&mark, &read, &count);
  EXPECT_EQ(count, 2u);
  for (int i = 0; i < 3; ++i) OsInputFrameDone(nullptr);
  OsInputQueueState(&mark, &read, &count);
  EXPECT_EQ(count, 0u);  // dropped unread; LeakSanitizer checks the blocks went
}

}  // namespace
