// The dependency list: parsing, errors and the expansion order.
#include "net/filecli/fcdep.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "base/rtl/endian.h"
#include "base/rtl/random.h"
#include "net/filecli/filecli.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Builds dependency lists as bytes in memory, loads them into the process-wide table and compares
// error codes, entry counts and expansion order with expected values. Entries pass through List
// and Words to become file bytes, Load hands those to FcDepLoad, and Expand then walks whatever
// the latest Load left in the table. That shared table is why a test must load before it expands.
// Besides fixed cases, a randomized test compares the expansion with a simpler walk kept here.
struct Entry {
  uint32_t fileId;
  uint32_t baseId;
  std::vector<uint32_t> deps;
};

// The result is a whole number of 4-byte words, so a case that needs a trailing part word has to
// append bytes itself.
std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) StoreU32(out.data() + 4 * i, words[i]);
  return out;
}

// Adds the leading 0 and the 0 that closes each entry. For example, {0x2001, 0x2000, {}} and
// {0x2005, 0x2004, {0x2000}} become 0, 0x2001, 0x2000, 0, 0x2005, 0x2004, 0x2000, 0. A dependency
// of 0 would end its entry early.
std::vector<uint8_t> List(const std::vector<Entry>& entries) {
  std::vector<uint32_t> w{0};
  for (const Entry& e : entries) {
    w.push_back(e.fileId);
    w.push_back(e.baseId);
    for (uint32_t d : e.deps) w.push_back(d);
    w.push_back(0);
  }
  return Words(w);
}

// An empty vector may give a null pointer here; the parser rejects fewer than 4 bytes before it
// reads any.
unsigned Load(const std::vector<uint8_t>& bytes) {
  return FcDepLoad(unsigned(bytes.size()), bytes.data());
}

// Expands base ids; returns the base ids of the output in order.
std::vector<uint32_t> Expand(const std::vector<uint32_t>& baseIds, unsigned noExpand = 0) {
  TArray<FcPair> pairs;
  for (uint32_t b : baseIds) pairs.Push({0, b});
  // Starting from null gives each call its own state, so no marks carry over between calls; reuse
  // is tested separately.
  FcDepState* state = nullptr;
  FcDepExpand(&pairs, &state, noExpand);
  FcDepFreeState(state);
  std::vector<uint32_t> out;
  for (const FcPair& p : pairs) out.push_back(p.baseId);
  return out;
}

// Emptying the table after each test matters to ParsePairsReportsErrorsByLine, which loads nothing
// and expects a count of 0.
struct FcDep : testing::Test {
  void TearDown() override { FcDepFreeAll(); }
};

TEST_F(FcDep, LoadReportsEachErrorAndKeepsTheEntriesBeforeIt) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    unsigned error;
    unsigned entries;
  };
  // These 17 bytes hold four whole words, so the entry is stored first and the leftover byte is
  // refused only after the loop, giving one entry together with the error.
  std::vector<uint8_t> shortTail = Words({0, 0x2001, 0x2000, 0});
  shortTail.push_back(7);
  const Case cases[] = {
      {"4 zero bytes", Words({0}), FCDEP_OK, 0},
      {"two entries", Words({0, 0x2001, 0x2000, 0, 0x2003, 0x2002, 0x2000, 0}), FCDEP_OK, 2},
      {"empty", {}, FCDEP_ERR_SHORT, 0},
      {"3 bytes", {0, 0, 0}, FCDEP_ERR_SHORT, 0},
      {"an entry of one word", Words({0, 0x2001, 0x2000, 0, 0x2003}), FCDEP_ERR_SHORT, 1},
      {"a part word at the end", shortTail, FCDEP_ERR_SHORT, 1},
      {"first word", Words({1, 0x2001, 0x2000, 0}), FCDEP_ERR_HEADER, 0},
      {"file id 0", Words({0, 0x2001, 0x2000, 0, 0, 0x2002, 0}), FCDEP_ERR_FILE_ID, 1},
      {"file id bit 31", Words({0, 0x80002001, 0x2000, 0}), FCDEP_ERR_FILE_ID, 0},
      {"base id 0", Words({0, 0x2001, 0x2000, 0, 0x2003, 0, 0}), FCDEP_ERR_BASE_ID, 1},
      {"base id bit 31", Words({0, 0x2001, 0x80002000, 0}), FCDEP_ERR_BASE_ID, 0},
      {"no end word", Words({0, 0x2001, 0x2000, 0, 0x2003, 0x2002, 0x2000}), FCDEP_ERR_UNTERMINATED,
       1},
      {"no end word, no deps", Words({0, 0x2003, 0x2002}), FCDEP_ERR_UNTERMINATED, 0},
      {"base id twice", Words({0, 0x2001, 0x2000, 0, 0x2003, 0x2000, 0}), FCDEP_ERR_DUPLICATE, 1},
      {"file id of the client's preferences", Words({0, 0x2001, 0x2000, 0, 3, 0x2002, 0}),
       FCDEP_ERR_LOCAL_ID, 1},
      {"base id of the client's port profile", Words({0, 0x2001, FC_FILE_ID_PROFILE, 0}),
       FCDEP_ERR_LOCAL_ID, 0},
  };
  // The cases share one table without clearing it in between. "empty" follows a load of two
  // entries and expects 0, so a failed load must also discard the previous contents.
  for (const Case& c : cases) {
    EXPECT_EQ(c.error, Load(c.bytes)) << c.what;
    EXPECT_EQ(c.entries, FcDepCount()) << c.what;
    // FcDepParsePairsChecked agrees, except that it does not look for duplicates.
    TArray<FcPair> pairs;
    unsigned checked = FcDepParsePairsChecked(unsigned(c.bytes.size()), c.bytes.data(), &pairs);
    // The checked parse only appends pairs and keeps no index of base ids, so it returns FCDEP_OK
    // for the duplicate case.
    if (c.error != FCDEP_ERR_DUPLICATE) {
      EXPECT_EQ(c.error, checked) << c.what;
    }
  }
}

TEST_F(FcDep, ParsePairsReportsErrorsByLine) {
  // The file id is valid and the base id word is 0, so the parse stops with FCDEP_ERR_BASE_ID.
  std::vector<uint8_t> bad = Words({0, 0x2001, 0, 0});
  EXPECT_ASSERTS(
      {
        TArray<FcPair> out;
        FcDepParsePairs(unsigned(bad.size()), bad.data(), &out);
      },
      "FcDep2");
  std::vector<uint8_t> good = List({{0x2001, 0x2000, {}}, {0x2005, 0x2004, {0x2000}}});
  TArray<FcPair> out;
  FcDepParsePairs(unsigned(good.size()), good.data(), &out);
  ASSERT_EQ(2u, out.Count());
  EXPECT_EQ(0x2005u, out[1].fileId);
  EXPECT_EQ(0x2004u, out[1].baseId);
  EXPECT_EQ(0u, FcDepCount());  // the table is untouched
}

TEST_F(FcDep, ExpansionIsPostOrderLastListedFirstEachOnce) {
  // A -> {B, C}, C -> {B}; D -> {E, F}; F alone; E -> {F}.
  enum : uint32_t { A = 0x3000, B, C, D, E, F };
  ASSERT_EQ(0u, Load(List({{A + 0x100, A, {B, C}},
                           {B + 0x100, B, {}},
                           {C + 0x100, C, {B}},
                           {D + 0x100, D, {E, F}},
                           {E + 0x100, E, {F}},
                           {F + 0x100, F, {}}})));
  // A's marked item goes on the stack, then B and C. C is popped first and pushes B again, so B is
  // emitted, then C; the older B item is skipped as already emitted, and A comes last.
  EXPECT_EQ((std::vector<uint32_t>{B, C, A}), Expand({A}));
  EXPECT_EQ((std::vector<uint32_t>{F, E, D}), Expand({D}));
  // Requested twice, or reached twice: once, at its first emission.
  EXPECT_EQ((std::vector<uint32_t>{B, C, A, F, E, D}), Expand({A, D, B, A}));
  // Unknown base ids produce nothing.
  EXPECT_EQ((std::vector<uint32_t>{B}), Expand({0x9999, B}));
  // No expansion: the requested ids that have entries, in request order.
  EXPECT_EQ((std::vector<uint32_t>{D, A, B}), Expand({D, 0x9999, A, B, D}, 1));
  // The output pairs carry each entry's file id.
  TArray<FcPair> pairs;
  pairs.Push({0, C});
  FcDepState* state = nullptr;
  FcDepExpand(&pairs, &state, 0);
  FcDepExpand(&pairs, &state, 0);  // the state is reusable; pairs in give their base ids
  FcDepFreeState(state);
  // The second call takes B and C as its request and returns the same two pairs. Its new
  // generation makes the first call's marks stale, so B does not count as already emitted.
  ASSERT_EQ(2u, pairs.Count());
  EXPECT_EQ(B + 0x100, pairs[0].fileId);
  EXPECT_EQ(C + 0x100, pairs[1].fileId);
}

TEST_F(FcDep, MissingDependencyIsSkippedAndLoggedOnce) {
  // The capture must exist before Load, because missing ids are logged while dependencies are
  // resolved, not during expansion.
  TestLogCapture log;
  ASSERT_EQ(0u, Load(List({{0x4001, 0x4000, {0x7777, 0x4002}},
                           {0x4003, 0x4002, {0x7777}},
                           {0x4005, 0x4004, {}}})));
  EXPECT_EQ((std::vector<uint32_t>{0x4002, 0x4000}), Expand({0x4000}));
  unsigned lines = 0;
  for (const std::u16string& m : log.Messages())
    if (m.find(u"0x7777") != std::u16string::npos) ++lines;
  EXPECT_EQ(1u, lines);
}

TEST_F(FcDep, CycleIsBrokenWithALogLine) {
  TestLogCapture log;
  // Expanding 0x5000 reaches 0x5002, then 0x5004, whose edge back finds 0x5000 still expanding and
  // is dropped. The marked items then unwind as 0x5004, 0x5002, 0x5000. The last entry depends on
  // itself.
  ASSERT_EQ(0u, Load(List({{0x5001, 0x5000, {0x5002}},
                           {0x5003, 0x5002, {0x5004}},
                           {0x5005, 0x5004, {0x5000}},
                           {0x5007, 0x5006, {0x5006}}})));
  EXPECT_EQ((std::vector<uint32_t>{0x5004, 0x5002, 0x5000}), Expand({0x5000}));
  EXPECT_EQ((std::vector<uint32_t>{0x5006}), Expand({0x5006}));
  EXPECT_TRUE(log.Contains(u"cycle"));
}

// The expansion as the walk reads literally: re-expanding whatever it reaches.
std::vector<uint32_t> LiteralWalk(const std::map<uint32_t, std::vector<uint32_t>>& deps,
                                  const std::vector<uint32_t>& request) {
  std::vector<std::pair<uint32_t, bool>> stack;
  // Pushed in reverse so that the first requested id is popped first.
  for (auto it = request.rbegin(); it != request.rend(); ++it)
    if (deps.count(*it)) stack.push_back({*it, false});
  // Consulted only on emission, so shared dependencies are walked again each time they are
  // reached, and a cycle would keep the loop running forever.
  std::set<uint32_t> seen;
  std::vector<uint32_t> out;
  auto emit = [&](uint32_t b) {
    if (seen.insert(b).second) out.push_back(b);
  };
  while (!stack.empty()) {
    auto [b, marked] = stack.back();
    stack.pop_back();
    // at() throws for an unknown key, so each dependency in the map needs an entry of its own.
    const std::vector<uint32_t>& d = deps.at(b);
    if (marked || d.empty()) {
      emit(b);
      continue;
    }
    stack.push_back({b, true});
    for (uint32_t x : d) stack.push_back({x, false});
  }
  return out;
}

// The two walks agree because an entry is emitted only after its dependencies: expanding it again,
// as LiteralWalk does, adds nothing to the output.
TEST_F(FcDep, EveryAcyclicListExpandsAsTheLiteralWalk) {
  CRandom random(12345);
  for (int round = 0; round < 40; ++round) {
    unsigned n = 2 + random.GetRange(0, 14);
    std::map<uint32_t, std::vector<uint32_t>> deps;
    std::vector<Entry> entries;
    for (unsigned i = 0; i < n; ++i) {
      Entry e{0x10000 + i, 0x8000 + i, {}};
      // Dependencies only on earlier entries: no cycle.
      unsigned k = i ? random.GetRange(0, std::min(i, 3u)) : 0;
      // k is 0 for the first entry, so i - 1 cannot wrap below zero here. The same dependency may
      // be drawn twice.
      for (unsigned j = 0; j < k; ++j) e.deps.push_back(0x8000 + random.GetRange(0, i - 1));
      // Entries without dependencies are stored too, since LiteralWalk looks up each id it pops.
      deps[e.baseId] = e.deps;
      entries.push_back(e);
    }
    // Entries in shuffled order: load order must not matter.
    for (unsigned i = n; i > 1; --i) std::swap(entries[i - 1], entries[random.GetRange(0, i - 1)]);
    ASSERT_EQ(0u, Load(List(entries)));
    std::vector<uint32_t> request;
    for (unsigned j = 0, k = 1 + random.GetRange(0, 3); j < k; ++j)
      request.push_back(0x8000 + random.GetRange(0, n));  // may name no entry
    EXPECT_EQ(LiteralWalk(deps, request), Expand(request)) << "round " << round;
  }
}

TEST_F(FcDep, AllListsEveryEntryInLoadOrder) {
  // The higher base id comes first, which tells load order apart from sorted order.
  ASSERT_EQ(0u, Load(List({{0x6003, 0x6002, {}}, {0x6001, 0x6000, {0x6002}}})));
  TArray<FcPair> all;
  FcDepAll(&all);
  ASSERT_EQ(2u, all.Count());
  EXPECT_EQ(0x6002u, all[0].baseId);
  EXPECT_EQ(0x6001u, all[1].fileId);
  // A new load replaces the table.
  ASSERT_EQ(0u, Load(List({{0x6005, 0x6004, {}}})));
  EXPECT_EQ(1u, FcDepCount());
}

}  // namespace
