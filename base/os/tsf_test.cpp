// The text store and the framework's sinks against the scripted framework, and
// the switch between the framework and the classic system.
#include "base/os/tsf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/os/ime.h"
#include "testing/ime/imefake.h"

namespace {

// An arbitrary non-null value, not a real window. It also serves as the key under which the tests
// look up the associated context in the classic fake.
HWindow const kWin = reinterpret_cast<HWindow>(uintptr_t(0x6000));

// One drained input record. The payload is copied into block, so a test can compare it after the
// record's own memory has been freed.
struct Got {
  int32_t type;
  int32_t x;
  uint32_t code, flags;
  std::vector<uint8_t> block;
};

// Reads a 32-bit word at a byte offset, not a word index. The copy avoids any alignment demand;
// the caller must make sure that offset + 4 lies within the block.
uint32_t W(const std::vector<uint8_t>& b, size_t offset) {
  uint32_t v = 0;
  memcpy(&v, b.data() + offset, 4);
  return v;
}

// Empties the input queue and returns its records in posting order. Tests also call it just to
// discard what a setup step posted, so that later counts cover only the step under test.
std::vector<Got> Drain() {
  std::vector<Got> out;
  OsMsg m{};
  while (OsInputGetMsg(&m)) {
    Got g{m.type, m.x, m.code, m.flags, {}};
    if (m.data) {
      auto* p = static_cast<const uint8_t*>(m.data);
      // Only the fixed header is read first, because the total size depends on it. Type 9 has a
      // header of 16 bytes, the others 32; for type 9 the upper half of w stays unset and must not
      // be used.
      uint32_t w[8];
      memcpy(w, p, m.type == 9 ? 16 : 32);
      // For type 12, words 6 and 7 are the byte sizes of the two parts behind the header: sizes of
      // 14 and 24 give 32 + 14 + 24 = 70 bytes. Type 9 keeps its one size in word 3. Any other
      // record with data is taken to be a candidate block of fixed size.
      size_t bytes = m.type == 12 ? 32 + size_t(w[6]) + w[7]
                     : m.type == 9 ? 16 + size_t(w[3])
                                   : IME_CANDIDATE_BLOCK_BYTES;
      g.block.assign(p, p + bytes);
      // The receiver of a record owns its data, so it is freed here, after the copy.
      MemFree(m.data);
    }
    out.push_back(g);
    // Clears the record so that the pointer just freed cannot be mistaken for the data of the next
    // one.
    m = OsMsg{};
  }
  return out;
}

std::vector<int32_t> Types(const std::vector<Got>& got) {
  std::vector<int32_t> t;
  for (const Got& g : got) t.push_back(g.type);
  return t;
}

class Tsf : public ::testing::Test {
 protected:
  // The fakes and their initial values must be in place before ImeInit, which chooses between the
  // framework and the classic path. The last Drain removes what attaching and enabling posted, so
  // each test starts with an empty queue.
  void SetUp() override {
    OsInputResetForTest();
    ime.layout = 0x04110411;
    ime.Install();
    tsf.compartments[FakeTsf::Key(TSF_COMPARTMENT_OPENCLOSE)] = {TsfVariant::I4, 1};
    tsf.Install();
    ImeInit();
    ImeAttachWindow(kWin);
    ImeEnable(kWin);
    Drain();
  }
  // The shutdown needs both fakes still installed, so they are removed last. A test that shuts
  // down by itself has to call ImeInit again before it ends.
  void TearDown() override {
    ImeShutdown(kWin);
    Drain();
    OsInputResetForTest();
    tsf.Uninstall();
    ime.Uninstall();
  }
  // The control's text through a write lock of the framework.
  void Insert(const std::u16string& text) {
    // An ASSERT in the lambda leaves only the lambda; the calling test goes on after a failed
    // insert.
    tsf.Lock(TSF_LF_READWRITE, [&](uint32_t) {
      int32_t a, b;
      TsfChange change;
      ASSERT_EQ(tsf.store->InsertTextAtSelection(0, text.data(), uint32_t(text.size()), &a, &b,
                                                 &change),
                TSF_OK);
    });
  }
  FakeImeSystem ime;
  FakeTsf tsf;
};

TEST_F(Tsf, StartsInFrameworkModeAndHoldsTheStore) {
  EXPECT_TRUE(ImeGetTestState().tsfMode);
  ASSERT_NE(tsf.store, nullptr);
  EXPECT_EQ(tsf.attachFlags, 4u);
  EXPECT_TRUE(tsf.focused);
  EXPECT_EQ(tsf.advised.size(), 2u);  // both compartments watched
  // The store keeps the sink and its reference.
  EXPECT_GT(tsf.SinkRefs(), 1u);
}

// An asynchronous upgrade asked for under a read lock is put off and granted once that lock is
// released, while a synchronous request cannot wait and is refused.
TEST_F(Tsf, ReadWriteLockDuringReadLockIsGrantedAfterRelease) {
  uint32_t inner = 0, sync = 0;
  uint32_t r = tsf.Lock(TSF_LF_READ, [&](uint32_t granted) {
    // The nested requests belong to the read grant only; the deferred read-write grant must not
    // issue them again.
    if (granted != TSF_LF_READ) return;
    ASSERT_EQ(tsf.store->RequestLock(TSF_LF_READWRITE, &inner), TSF_OK);
    ASSERT_EQ(tsf.store->RequestLock(TSF_LF_READ | TSF_LF_SYNC, &sync), TSF_OK);
    EXPECT_TRUE(TsfFailed(tsf.store->RequestLock(TSF_LF_READ, &sync)) ||
                sync == TSF_E_SYNCHRONOUS);
  });
  EXPECT_EQ(r, TSF_OK);
  EXPECT_EQ(inner, TSF_S_ASYNC);
  EXPECT_EQ(sync, TSF_E_SYNCHRONOUS);
  EXPECT_EQ(tsf.grants, (std::vector<uint32_t>{TSF_LF_READ, TSF_LF_READWRITE}));
}

// An end of -1 means the end of the text. A start equal to the length succeeds with no text, while
// a start beyond it, a negative start or an end before the start is an invalid position.
TEST_F(Tsf, GetTextPositions) {
  ImeSetText(u"hello", 5);
  struct Case {
    int32_t start, end;
    uint32_t result;
    std::u16string text;
  } cases[] = {
      {5, -1, TSF_OK, u""},          {2, -1, TSF_OK, u"llo"},
      {0, 5, TSF_OK, u"hello"},      {1, 99, TSF_OK, u"ello"},  // past the text: to its end
      {3, 2, TSF_E_INVALIDPOS, u""}, {6, -1, TSF_E_INVALIDPOS, u""},
      {-1, 2, TSF_E_INVALIDPOS, u""},
  };
  for (const Case& c : cases) {
    tsf.Lock(TSF_LF_READ, [&](uint32_t) {
      wchar buf[16] = {};
      // The outputs start with values that no good case yields, so one the store leaves unwritten
      // fails the checks.
      uint32_t copied = 99, runs = 99;
      TsfRun run;
      int32_t next = -5;
      uint32_t r = tsf.store->GetText(c.start, c.end, buf, 16, &copied, &run, 1, &runs, &next);
      EXPECT_EQ(r, c.result) << c.start << " " << c.end;
      if (r != TSF_OK) return;
      EXPECT_EQ(std::u16string(buf, copied), c.text);
      // One run covers all the text copied, and the next position follows it: for {2, -1} on
      // "hello", three characters are copied and next is 5.
      EXPECT_EQ(run.length, copied);
      EXPECT_EQ(next, c.start + int32_t(copied));
    });
  }
  // Without a lock nothing is read.
  wchar buf[4];
  uint32_t copied, runs;
  int32_t next;
  EXPECT_EQ(tsf.store->GetText(0, -1, buf, 4, &copied, nullptr, 0, &runs, &next), TSF_E_NOLOCK);
}

// A query-only insert reports the range that a real insert would replace, here the selection 1 to
// 2, without touching the text or causing a layout change.
TEST_F(Tsf, QueryOnlyInsertChangesNothing) {
  ImeSetText(u"abc", 3);
  ImeSetSelection(1, 1, 2);
  tsf.Lock(TSF_LF_READWRITE, [&](uint32_t) {
    int32_t a = -1, b = -1;
    EXPECT_EQ(tsf.store->InsertTextAtSelection(TSF_IAS_QUERYONLY, u"zz", 2, &a, &b, nullptr),
              TSF_OK);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // The two flags contradict each other, one asking for nothing but the range and the other
    // declining it, so the pair is refused.
    EXPECT_EQ(tsf.store->InsertTextAtSelection(TSF_IAS_QUERYONLY | TSF_IAS_NOQUERY, u"zz", 2, &a,
                                               &b, nullptr),
              TSF_E_INVALIDARG);
    int32_t end = 0;
    tsf.store->GetEndACP(&end);
    EXPECT_EQ(end, 3);
  });
  EXPECT_EQ(tsf.layoutChanges, 0u);
  // A real insert replaces the selection and reports a layout change at release.
  Insert(u"XY");
  EXPECT_EQ(tsf.layoutChanges, 1u);
  tsf.Lock(TSF_LF_READ, [&](uint32_t) {
    wchar buf[8];
    uint32_t copied, runs;
    int32_t next;
    tsf.store->GetText(0, -1, buf, 8, &copied, nullptr, 0, &runs, &next);
    // The selection 1 to 2 covered "b", so "abc" becomes "a" + "XY" + "c".
    EXPECT_EQ(std::u16string(buf, copied), u"aXYc");
  });
}

// The caret sits at the active end of the selection. An interim selection puts it at the end and
// reads back with no active end. For {9, 2} on six characters, 9 is clamped to 6 and the pair
// swapped to 2 to 6, which leaves the caret at 6.
TEST_F(Tsf, SetSelectionCaretRule) {
  ImeSetText(u"abcdef", 6);
  struct Case {
    TsfSelection in;
    int32_t caret;
    uint32_t activeEnd;
    int32_t start, end;
  } cases[] = {
      {{1, 4, TSF_AE_START, false}, 1, TSF_AE_START, 1, 4},
      {{1, 4, TSF_AE_END, false}, 4, TSF_AE_END, 1, 4},
      {{1, 4, TSF_AE_START, true}, 4, TSF_AE_NONE, 1, 4},  // interim: the end
      {{9, 2, TSF_AE_END, false}, 6, TSF_AE_END, 2, 6},    // clamped, then ordered
  };
  for (const Case& c : cases) {
    tsf.Lock(TSF_LF_READWRITE, [&](uint32_t) {
      ASSERT_EQ(tsf.store->SetSelection(1, &c.in), TSF_OK);
      TsfSelection out;
      uint32_t fetched = 0;
      ASSERT_EQ(tsf.store->GetSelection(TSF_DEFAULT_SELECTION, 1, &out, &fetched), TSF_OK);
      EXPECT_EQ(out.activeEnd, c.activeEnd);
      EXPECT_EQ(out.start, c.start);
      EXPECT_EQ(out.end, c.end);
    });
    // Each change yields exactly one record of type 11, with the caret in x, the start in code and
    // the end in flags. Draining after the release leaves open whether it is posted during the
    // lock or at its end.
    auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 11);
    EXPECT_EQ(got[0].x, c.caret);
    EXPECT_EQ(got[0].code, uint32_t(c.start));
    EXPECT_EQ(got[0].flags, uint32_t(c.end));
  }
  // The array may stay uninitialised because both calls are expected to fail, on the count and on
  // the missing lock.
  TsfSelection two[2];
  tsf.Lock(TSF_LF_READWRITE,
           [&](uint32_t) { EXPECT_EQ(tsf.store->SetSelection(2, two), TSF_E_INVALIDARG); });
  EXPECT_EQ(tsf.store->SetSelection(1, two), TSF_E_NOLOCK);
}

// A second sink that only counts its references and never deletes itself, so it can live on the
// stack and show whether the store returned every reference. The count starts at 1 for the test's
// own.
class OtherSink final : public ITsfTextStoreSink {
 public:
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  void* QueryInterface(const TsfGuid& iid) override {
    // With full false the object still answers for the base interface but not for the sink
    // interface. A refusal takes no reference.
    if (!(iid == TSF_IID_UNKNOWN) && !(iid == TSF_IID_TEXTSTORE_SINK && full)) return nullptr;
    AddRef();
    return static_cast<ITsfTextStoreSink*>(this);
  }
  uint32_t OnLockGranted(uint32_t) override { return TSF_OK; }
  uint32_t OnLayoutChange(uint32_t, uint32_t) override { return TSF_OK; }
  uint32_t refs = 1;
  bool full = true;
};

// The steps depend on one another: the store starts with the framework's sink, holds one sink at a
// time, and must be without one before another can be advised.
TEST_F(Tsf, AdviseRules) {
  OtherSink other;
  ITsfTextStore* s = tsf.store;
  EXPECT_EQ(s->AdviseSink(TSF_IID_TEXTSTORE_SINK, &other, 1), TSF_E_NOLOCK);  // advise limit
  EXPECT_EQ(s->AdviseSink(TSF_IID_TEXTSTORE_SINK, tsf.Sink(), 3), TSF_OK);     // same: mask only
  // Unadvising a sink that the store does not hold is refused and must not release a reference on
  // it.
  EXPECT_EQ(s->UnadviseSink(&other), TSF_E_INVALIDPOS);
  EXPECT_EQ(other.refs, 1u);
  uint32_t before = tsf.SinkRefs();
  EXPECT_EQ(s->UnadviseSink(tsf.Sink()), TSF_OK);
  EXPECT_LT(tsf.SinkRefs(), before);
  uint32_t session;
  EXPECT_EQ(s->RequestLock(TSF_LF_READ, &session), TSF_E_UNEXPECTED);  // no sink
  other.full = false;
  // The store must give back whatever reference it took before it found the sink interface
  // missing, hence the count of 1 afterwards.
  EXPECT_EQ(s->AdviseSink(TSF_IID_TEXTSTORE_SINK, &other, 1), TSF_E_INVALIDARG);
  EXPECT_EQ(other.refs, 1u);
  other.full = true;
  EXPECT_EQ(s->AdviseSink(TSF_IID_TEXTSTORE_SINK, &other, 1), TSF_OK);
  EXPECT_EQ(s->UnadviseSink(&other), TSF_OK);
  EXPECT_EQ(other.refs, 1u);
  // Puts the framework's sink back, so that TearDown shuts down from the state SetUp left.
  EXPECT_EQ(s->AdviseSink(TSF_IID_TEXTSTORE_SINK, tsf.Sink(), 7), TSF_OK);
}

TEST_F(Tsf, EditSessionPostsCompositionWithClauses) {
  ImeSetText(u"<>", 2);
  // The caret goes between the brackets, so the insert makes "<abcd>" and the composition covers
  // positions 1 to 5.
  ImeSetSelection(1, 1, 1);
  Drain();
  Insert(u"abcd");
  ITsfCompositionSink* sink =
      static_cast<ITsfCompositionSink*>(tsf.store->QueryInterface(TSF_IID_COMPOSITION_SINK));
  ASSERT_NE(sink, nullptr);
  bool ok = false;
  sink->OnStartComposition(1, 5, &ok);
  EXPECT_TRUE(ok);
  sink->OnUpdateComposition(1, 5);
  // Each run is a start, an end and an attribute. The third lies outside the composition and must
  // not appear in the record.
  tsf.runs = {{1, 3, 1}, {3, 5, 0}, {5, 9, 2}};
  // The end of the edit is what posts. The insert and the composition calls before it add no
  // record, so exactly one is expected.
  tsf.events->OnEndEdit();
  sink->Release();
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 12);
  std::vector<uint8_t> want;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) want.push_back(uint8_t(v >> (8 * i)));
  };
  // The last two words are the byte sizes of the parts that follow: 14 is seven UTF-16 units,
  // terminator included, and 24 is two clauses of three 4-byte words.
  for (uint32_t v : {1u, 5u, 0u, 1u, 0u, 2u, 14u, 24u}) put(v);
  // The explicit length of 7 keeps the terminator in the string; without it the string would end
  // before the zero.
  for (char16_t c : std::u16string(u"<abcd>\0", 7)) {
    want.push_back(uint8_t(c));
    want.push_back(uint8_t(c >> 8));
  }
  for (uint32_t v : {1u, 3u, 1u, 3u, 5u, 0u}) put(v);
  EXPECT_EQ(got[0].block, want);
}

// OnUiBegin alone posts nothing. The first update posts the opening record, type 5, later updates
// post type 4, and the end posts type 6.
TEST_F(Tsf, CandidateElementsPostOpenUpdateAndClose) {
  FakeTsf::Element e;
  e.kind = TsfUiKind::Candidates;
  for (int i = 0; i < 12; ++i) e.strings.push_back(std::u16string(1, char16_t(u'a' + i)));
  e.selection = 2;
  tsf.elements[7] = e;
  bool show = true;
  tsf.events->OnUiBegin(7, &show);
  // Clearing show tells the framework not to draw its own list, since the program gets the
  // candidates through its records.
  EXPECT_FALSE(show);
  tsf.events->OnUiUpdate(7);
  tsf.events->OnUiUpdate(7);
  tsf.events->OnUiEnd(7);
  auto got = Drain();
  EXPECT_EQ(Types(got), (std::vector<int32_t>{5, 4, 6}));
  ASSERT_GE(got.size(), 1u);
  // One page of 12: re-paged in tens.
  EXPECT_EQ(tsf.elements[7].starts, (std::vector<uint32_t>{0, 10}));
  std::vector<uint8_t> head(got[0].block.begin(), got[0].block.begin() + 32);
  std::vector<uint32_t> words;
  for (int i = 0; i < 8; ++i) words.push_back(W(head, size_t(i) * 4));
  EXPECT_EQ(words, (std::vector<uint32_t>{1, 12, 1, 2, 0, 10, 10, 40}));
  // Pages all below ten: re-paged in nines; a short page still says 9.
  e.starts = {0, 5, 10};
  e.changed = true;
  e.page = 1;
  tsf.elements[8] = e;
  tsf.events->OnUiBegin(8, &show);
  tsf.events->OnUiUpdate(8);
  got = Drain();
  EXPECT_EQ(tsf.elements[8].starts, (std::vector<uint32_t>{0, 9}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(W(got[0].block, 16), 9u);  // page 1 starts at 9
  EXPECT_EQ(W(got[0].block, 20), 9u);
  // Twelve strings less the nine on page 0 leave three on page 1.
  EXPECT_EQ(W(got[0].block, 24), 3u);
  tsf.events->OnUiEnd(8);
  Drain();
  ImeCandidateSelect(0, 3);
  EXPECT_TRUE(tsf.selected.empty());  // no list open any more
}

TEST_F(Tsf, DisablingWhileCandidatesShowPostsNoMoreCandidates) {
  FakeTsf::Element e;
  e.strings = {u"x", u"y"};
  tsf.elements[3] = e;
  bool show;
  tsf.events->OnUiBegin(3, &show);
  tsf.events->OnUiUpdate(3);
  // Disabling closes the open list by itself, so the framework's late updates and its end must add
  // neither another list nor a second close.
  ImeDisable(kWin);
  tsf.events->OnUiUpdate(3);
  tsf.events->OnUiUpdate(3);
  tsf.events->OnUiEnd(3);
  auto got = Drain();
  EXPECT_EQ(Types(got), (std::vector<int32_t>{5, 6}));  // the list, then its close at disable
  EXPECT_FALSE(tsf.focused);
}

TEST_F(Tsf, NothingIsPostedOnceShutdownStarts) {
  FakeTsf::Element e;
  e.strings = {u"x"};
  tsf.elements[3] = e;
  FakeTsf::Element r;
  r.kind = TsfUiKind::Reading;
  r.reading = u"ab";
  tsf.elements[4] = r;
  bool show;
  tsf.events->OnUiBegin(3, &show);
  tsf.events->OnUiBegin(4, &show);
  tsf.events->OnUiUpdate(4);
  // Only the reading element was updated, so only its record, type 9, is there; the candidate list
  // has merely begun.
  EXPECT_EQ(Types(Drain()), (std::vector<int32_t>{9}));
  // Copied beforehand because the callbacks below run in the middle of the shutdown, and the
  // fake's store pointer is null after it.
  ITsfEvents* events = tsf.events;
  ITsfTextStore* store = tsf.store;
  // Calls back into the sinks and the store while the shutdown is under way, using calls that post
  // records in normal operation.
  tsf.onShutdown = [&] {
    events->OnUiUpdate(3);
    events->OnUiEnd(3);
    events->OnUiEnd(4);
    events->OnEndEdit();
    TsfReportState(0x0411);
    tsf.Lock(TSF_LF_READWRITE, [&](uint32_t) {
      TsfSelection sel{0, 0, TSF_AE_END, false};
      store->SetSelection(1, &sel);
    });
  };
  ImeShutdown(kWin);
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(tsf.store, nullptr);
  EXPECT_EQ(tsf.SinkRefs(), 1u);  // every reference the store took is back
  ImeInit();  // for TearDown's shutdown
}

// Conversion decides the state for Korean, open/close for the other languages. Each case gives the
// two compartments opposite values, so reading the wrong one yields the wrong code: Korean with
// open 1 and conversion 0 must report 0.
TEST_F(Tsf, StateReportsAndCompartments) {
  struct Case {
    uint16_t language;
    int32_t open, conversion;
    uint32_t code, flags;
  } cases[] = {
      {0x0411, 1, 0, 1, 4},  {0x0411, 0, 1, 0, 4}, {0x0412, 1, 0, 0, 1},
      {0x0412, 0, 1, 1, 1},  {0x0804, 1, 0, 1, 3}, {0x0404, 1, 0, 1, 2},
  };
  for (const Case& c : cases) {
    tsf.language = c.language;
    tsf.compartments[FakeTsf::Key(TSF_COMPARTMENT_OPENCLOSE)] = {TsfVariant::I4, c.open};
    tsf.compartments[FakeTsf::Key(TSF_COMPARTMENT_CONVERSION)] = {TsfVariant::I4, c.conversion};
    bool korean = c.language == 0x0412;
    tsf.events->OnCompartmentChange(korean ? TSF_COMPARTMENT_OPENCLOSE : TSF_COMPARTMENT_CONVERSION);
    EXPECT_TRUE(Drain().empty());  // not the compartment that decides
    tsf.events->OnCompartmentChange(korean ? TSF_COMPARTMENT_CONVERSION : TSF_COMPARTMENT_OPENCLOSE);
    auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 8);
    // x is 1 in a report from the framework and 0 in one from the classic path.
    EXPECT_EQ(got[0].x, 1);
    EXPECT_EQ(got[0].code, c.code) << std::hex << c.language;
    EXPECT_EQ(got[0].flags, c.flags);
  }
  // A value of another type counts as closed.
  tsf.language = 0x0411;
  tsf.compartments[FakeTsf::Key(TSF_COMPARTMENT_OPENCLOSE)] = {TsfVariant::BOOL, 1};
  tsf.events->OnCompartmentChange(TSF_COMPARTMENT_OPENCLOSE);
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 0u);
  // Profile activation: the list flag and a report for the language.
  tsf.compartments[FakeTsf::Key(TSF_COMPARTMENT_OPENCLOSE)] = {TsfVariant::I4, 1};
  // The fake's current language is still 0x0411, so flags of 2 show that the report follows the
  // language passed to the callback.
  tsf.events->OnProfileActivated(TSF_CATEGORY_KEYBOARD, true, 0x0404, TSF_PROFILE_NOLISTFLAG, true);
  got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].flags, 2u);
  // The activation must not leave additional watches behind: there are still just the two
  // compartments.
  EXPECT_EQ(tsf.advised.size(), 2u);
}

TEST_F(Tsf, SwitchBetweenModesAtLanguageChange) {
  ASSERT_TRUE(ImeGetTestState().tsfMode);
  EXPECT_TRUE(ime.created.empty());
  // To a classic input method: classic mode, own context associated, state reported.
  ime.open = true;
  // The low word, the language, stays 0x0411; only the high word changes, and its leading E marks
  // an input-method layout. So the layout, not the language, drives the switch.
  OsInputPostMsg(kWin, WM_INPUTLANGCHANGE, 0, int32_t(0xE0010411));
  auto got = Drain();
  EXPECT_FALSE(ImeGetTestState().tsfMode);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 8);
  EXPECT_EQ(got[0].x, 0);
  ASSERT_EQ(ime.created.size(), 1u);
  EXPECT_EQ(ime.associated[kWin], ime.created[0]);
  // Classic composition now runs through the filter.
  ime.compStr = u"a";
  // A result of 1 means the classic path consumed the message. In framework mode the same message
  // gives 0 and is left alone.
  EXPECT_EQ(OsInputPostMsg(kWin, WM_IME_COMPOSITION, 0, GCS_COMPSTR), 1u);
  EXPECT_EQ(Types(Drain()), (std::vector<int32_t>{12}));
  // Back to a plain layout: framework mode, nothing yielded, contexts undone.
  OsInputPostMsg(kWin, WM_INPUTLANGCHANGE, 0, 0x04110411);
  got = Drain();
  ASSERT_EQ(got.size(), 1u);  // only the framework's state report of the focused document
  EXPECT_EQ(got[0].type, 8);
  EXPECT_EQ(got[0].x, 1);
  EXPECT_TRUE(ImeGetTestState().tsfMode);
  EXPECT_EQ(ime.associated[kWin], 1u);
  EXPECT_EQ(ime.destroyed, ime.created);
  EXPECT_EQ(OsInputPostMsg(kWin, WM_IME_COMPOSITION, 0, GCS_COMPSTR), 0u);
}

TEST_F(Tsf, KeystrokeManagerEatsItsKeys) {
  tsf.eatKeys = {'K'};
  WinPostMessage(nullptr, WM_KEYDOWN, 'K', 0);
  WinPostMessage(nullptr, WM_KEYDOWN, 'J', 0);
  WinMsg msg;
  bool eaten = false;
  // Peeking does not take the message off the queue: the next call still returns the 'K'.
  ASSERT_TRUE(ImePeekMessage(&msg));
  // An eaten key is still returned as a message with a true result, so the caller has to check
  // eaten before using it.
  EXPECT_TRUE(ImeGetMessage(&msg, &eaten));
  EXPECT_TRUE(eaten);
  EXPECT_TRUE(ImeGetMessage(&msg, &eaten));
  EXPECT_FALSE(eaten);
}

// Does without the fixture because attachOk must be cleared before the window is attached. ImeInit
// still chooses the framework; the failed attach then switches to the classic path, which creates
// its own context.
TEST(TsfAttachFails, TheClassicSystemServesTheWindow) {
  OsInputResetForTest();
  FakeImeSystem ime;
  ime.layout = 0x04110411;
  ime.Install();
  FakeTsf tsf;
  tsf.attachOk = false;
  tsf.Install();
  ImeInit();
  EXPECT_TRUE(ImeGetTestState().tsfMode);
  ImeAttachWindow(kWin);
  EXPECT_FALSE(ImeGetTestState().tsfMode);
  ASSERT_EQ(ime.created.size(), 1u);
  ImeEnable(kWin);
  EXPECT_EQ(ime.associated[kWin], ime.created[0]);
  ime.compStr = u"a";
  EXPECT_EQ(OsInputPostMsg(kWin, WM_IME_COMPOSITION, 0, GCS_COMPSTR), 1u);
  EXPECT_EQ(Types(Drain()), (std::vector<int32_t>{12}));
  ImeShutdown(kWin);
  // The framework did start, so it must be shut down once even though the classic path took over.
  EXPECT_EQ(tsf.shutdowns, 1u);
  tsf.Uninstall();
  ime.Uninstall();
}

// With no provider, TsfInit returns 0 and ImeInit goes straight to the classic path. No window was
// attached, hence the null passed to ImeShutdown.
TEST(TsfNone, WithoutProviderTheClassicPathRuns) {
  FakeImeSystem ime;
  ime.Install();
  TsfFrameworkSet(nullptr);
  EXPECT_EQ(TsfInit(), 0);
  ImeInit();
  EXPECT_FALSE(ImeGetTestState().tsfMode);
  EXPECT_TRUE(ime.textFrameDisabled);
  ImeShutdown(nullptr);
  ime.Uninstall();
}

}  // namespace
