/*
 * Exercises the handle table: which record a new handle gets, the key check, the lifetime of a
 * shared object, use from several threads, and the messages of fatal misuse. The tests put a
 * counted object behind one or more handles and compare the live, chunk and reference counts as
 * handles are opened, duplicated and closed. Set-up and tear-down both demand a table without live
 * handles, so a test that leaves one open fails.
 */
#include "base/rtl/handle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/testdir.h"

namespace {


// Set to zero before each test and raised by the Thing destructor, so it shows when the last
// reference went.
int s_destroyed = 0;

struct Thing : CHandleObject {
  explicit Thing(int v) : value(v) {}
  ~Thing() override { ++s_destroyed; }
  int value;
};

constexpr uint32_t kFile = MakeTag("file");
constexpr uint32_t kCmd = 0x636D64;  // 'cmd': a three-letter tag has a zero high byte

// Points to a vector owned by the running test; it must be set before a handle with these
// callbacks is duplicated or closed.
std::vector<std::string>* s_events;
void OnRelease(HandleRec* h) {
  // The record is already free of its object, but its type and procedures stay.
  s_events->push_back(std::string("release ") + h->typeName + (h->object ? " live" : " freed"));
}
void OnDuplicate(HandleRec* from, HandleRec* to) {
  s_events->push_back(std::string("duplicate ") + (from->object == to->object ? "same" : "other"));
}

// Every test starts and ends with no live handle in the process.
class Handles : public testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in set-up makes gtest skip the test body, so no test counts on top of a
    // leftover handle.
    ASSERT_EQ(HandleLiveCount(), 0u);
    s_destroyed = 0;
  }
  void TearDown() override { EXPECT_EQ(HandleLiveCount(), 0u); }
};

}  // namespace

TEST_F(Handles, RecordsComeFromTheTopOfAChunkAndAreReusedLate) {
  // Holds in any test order, because closing the last handle of an earlier test frees its chunks.
  EXPECT_EQ(HandleChunkCount(), 0u);
  Thing* thing = new Thing(1);
  HandleRec* first = HandleCreate(thing, "HThing", 0, nullptr, nullptr);
  EXPECT_EQ(HandleChunkCount(), 1u);
  HandleRec* second = HandleCreate(thing, "HThing", 0, nullptr, nullptr);
  EXPECT_EQ(second, first + 255) << "the chunk's last record is on top of the free list";
  HandleRec* third = HandleCreate(thing, "HThing", 0, nullptr, nullptr);
  EXPECT_EQ(third, first + 254);

  // A closed record is not handed out while the serving list still has records.
  HandleClose(second);
  // The second record is left out because it is closed; it enters the vector later as reused.
  std::vector<HandleRec*> live = {first, third};
  // These 253 handles join first and third, which makes 255 live and leaves the closed record as
  // the only free one in the chunk.
  for (unsigned i = 253; i >= 1; --i) {
    HandleRec* h = HandleCreate(thing, "HThing", 0, nullptr, nullptr);
    ASSERT_EQ(h, first + i);
    live.push_back(h);
  }
  // The serving list is empty: the lists swap and the closed record comes back.
  HandleRec* reused = HandleCreate(thing, "HThing", 0, nullptr, nullptr);
  EXPECT_EQ(reused, second);
  live.push_back(reused);
  EXPECT_EQ(HandleChunkCount(), 1u);
  EXPECT_EQ(HandleLiveCount(), 256u);

  // Every record is live: a second chunk.
  HandleRec* more = HandleCreate(thing, "HThing", 0, nullptr, nullptr);
  EXPECT_EQ(HandleChunkCount(), 2u);
  live.push_back(more);
  // One reference per open handle: 256 in the full chunk and one in the new chunk.
  EXPECT_EQ(thing->RefCount(), 257);

  for (HandleRec* h : live) HandleClose(h);
  EXPECT_EQ(s_destroyed, 1);
  EXPECT_EQ(HandleChunkCount(), 0u) << "closing the last handle frees every chunk";

  // And the next handle starts as at the beginning.
  Thing* again = new Thing(2);
  HandleRec* a = HandleCreate(again, "HThing", 0, nullptr, nullptr);
  HandleRec* b = HandleCreate(again, "HThing", 0, nullptr, nullptr);
  EXPECT_EQ(HandleChunkCount(), 1u);
  EXPECT_EQ(b, a + 255);
  HandleClose(a);
  HandleClose(b);
}

TEST_F(Handles, KeysAreCheckedUnlessZero) {
  Thing* thing = new Thing(7);
  HandleRec* any = HandleCreate(thing, "HRiff", 0, nullptr, nullptr);
  HandleRec* file = HandleCreate(thing, "HFile", kFile, nullptr, nullptr);
  // The 0 is the key stored in the record, not one passed by the caller, so both lookups succeed
  // with different keys.
  EXPECT_EQ(HandleGetObject(any, kFile), thing);
  EXPECT_EQ(HandleGetObject(any, kCmd), thing);
  EXPECT_EQ(HandleGet<Thing>(file, kFile)->value, 7);
  EXPECT_EQ(HandleGetObject(nullptr, kFile), nullptr);
  // The first letter lands in the highest byte: 0x66 is 'f' and the lowest byte, 0x65, is 'e'.
  EXPECT_EQ(file->accessKey, 0x66696C65u);
  HandleClose(any);
  HandleClose(file);
}

TEST_F(Handles, ObjectLivesWhileAnyHandleDoes) {
  std::vector<std::string> events;
  s_events = &events;
  Thing* thing = new Thing(3);
  HandleRec* a = HandleCreate(thing, "HThing", kFile, OnRelease, OnDuplicate);
  HandleRec* b = HandleDuplicate(a);
  EXPECT_NE(a, b);
  EXPECT_EQ(b->object, thing);
  EXPECT_STREQ(b->typeName, "HThing");
  EXPECT_EQ(b->accessKey, kFile);
  EXPECT_EQ(thing->RefCount(), 2);
  // Takes the count from 2 to 1, so the Thing survives and b still reaches it.
  HandleClose(a);
  EXPECT_EQ(s_destroyed, 0);
  EXPECT_EQ(HandleGet<Thing>(b, kFile)->value, 3);
  HandleCloseSafe(b);
  EXPECT_EQ(s_destroyed, 1);
  HandleCloseSafe(nullptr);
  // The vector is local to this test, so the pointer must not outlive it.
  s_events = nullptr;
  // Creating a handle logs nothing. Both releases report "freed" although the Thing outlives the
  // first one: the callback sees the cleared pointer in the record, not the state of the object.
  std::vector<std::string> expected = {"duplicate same", "release HThing freed",
                                       "release HThing freed"};
  EXPECT_EQ(events, expected);
}

// The root handle stays open until all threads have joined, so each duplicate is made from a live
// record. Every thread closes 667 of its 2000 handles at once (i = 0, 3, ... 1998) and holds the
// other 1333, which mixes reuse of records with growth past one chunk.
TEST_F(Handles, ManyThreadsShareObjects) {
  Thing* thing = new Thing(4);
  HandleRec* root = HandleCreate(thing, "HThing", kFile, nullptr, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([root] {
      std::vector<HandleRec*> mine;
      for (int i = 0; i < 2000; ++i) {
        mine.push_back(HandleDuplicate(root));
        if (i % 3 == 0) {
          HandleClose(mine.back());
          mine.pop_back();
        }
      }
      for (HandleRec* h : mine) EXPECT_EQ(HandleGet<Thing>(h, kFile)->value, 4);
      for (HandleRec* h : mine) HandleClose(h);
    });
  }
  // The counts below are exact only after the joins; RefCount is a relaxed load and orders nothing
  // by itself.
  for (auto& t : threads) t.join();
  EXPECT_EQ(thing->RefCount(), 1);
  EXPECT_EQ(HandleLiveCount(), 1u);
  HandleClose(root);
  EXPECT_EQ(s_destroyed, 1);
}

TEST_F(Handles, WrongKeyIsFatalWithTheThreeValues) {
  // The child process has its own handle table; it tells the parent where its
  // object lives before it fails.
  std::string where = TestDataDir() + "/wrong_key_object";
  // The log may already hold text, so only what is appended after this length is searched.
  size_t before = TestReadCrashLog().size();
  // The empty pattern accepts any stderr output; the message itself is looked for in the crash
  // log.
  EXPECT_EXIT(
      {
        Thing* thing = new Thing(5);
        HandleRec* h = HandleCreate(thing, "HFile", kFile, nullptr, nullptr);
        std::ofstream(where) << std::hex << uint32_t(uintptr_t(thing));
        HandleGetObject(h, kCmd);
      },
      testing::ExitedWithCode(1), "");
  std::string object;
  // The address comes back as hex text without a 0x prefix, cut to 32 bits when it was written;
  // the expected message adds the prefix.
  std::ifstream(where) >> object;
  ASSERT_FALSE(object.empty());
  std::string added = TestReadCrashLog().substr(before);
  // The key passed by the caller comes first, the key stored in the record second.
  std::string text =
      "Assertion: accessKey (0x636d64) != rec->accessKey (0x66696c65),  recObject (0x" + object +
      ")\r\n";
  EXPECT_NE(added.find(text), std::string::npos) << added;
  // Matching stops at the parenthesis, so the test does not depend on a position within that file.
  EXPECT_NE(added.find("base/rtl/handle.cpp("), std::string::npos) << added;
}

TEST_F(Handles, MisuseIsFatal) {
  // A closed handle fails while another handle keeps the chunk allocated, so the
  // record is still there to be checked.
  EXPECT_ASSERTS(
      {
        HandleRec* keep = HandleCreate(new Thing(1), "HThing", 0, nullptr, nullptr);
        HandleRec* h = HandleCreate(new Thing(2), "HThing", 0, nullptr, nullptr);
        HandleClose(h);
        HandleGetObject(h, 0);
        HandleClose(keep);
      },
      "Assertion: rec->object\r\n");
  // The second close fails on the same check as a lookup, because the record no longer names an
  // object.
  EXPECT_ASSERTS(
      {
        HandleRec* keep = HandleCreate(new Thing(1), "HThing", 0, nullptr, nullptr);
        HandleRec* h = HandleCreate(new Thing(2), "HThing", 0, nullptr, nullptr);
        HandleClose(h);
        HandleClose(h);
        HandleClose(keep);
      },
      "Assertion: rec->object\r\n");
  EXPECT_ASSERTS(HandleCreate(nullptr, "HThing", 0, nullptr, nullptr), "Assertion: object\r\n");
  EXPECT_ASSERTS(HandleClose(nullptr), "Assertion: handle\r\n");
  EXPECT_ASSERTS(HandleDuplicate(nullptr), "Assertion: handle\r\n");
  // Deleting the object directly leaves the handle's reference in place, so the destructor finds a
  // count of 1.
  EXPECT_ASSERTS(
      delete (Thing*)HandleGetObject(HandleCreate(new Thing(1), "HThing", 0, nullptr, nullptr), 0),
      "Assertion: !m_refCount\r\n");
  // A new object starts at 0, so fetch_sub returns 0 as the previous count.
  EXPECT_ASSERTS((new Thing(1))->Release(), "Assertion: prevCount\r\n");
}
