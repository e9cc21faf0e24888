// The friend list: the table and its requests, and the answers of the
// authentication server posted through the harness (event 35) with the notices
// they raise.
#include <gtest/gtest.h>

#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "krz/comm/commcli.h"
#include "krz/friend/friendcli.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcresults.h"
#include "testing/modcli/modclitest.h"

namespace {

// The guids differ in their first byte because Describe prints only that one: a record with kGuid
// ends in g1, one with kGuid2 in g9, and one with kZero has no g part at all.
const uint8_t kGuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kGuid2[16] = {9, 9, 9};
const uint8_t kZero[16] = {};

// Builds a name field as it lies on the wire: 20 UTF-16 units, 40 bytes, padded with zeros. A text
// of 20 or more characters fills the field and leaves no terminator, which the tests use to check
// how the list cuts names.
std::vector<uint8_t> Name(const char16_t* text) {
  char16_t name[20] = {};
  for (unsigned n = 0; n < 20 && text[n]; ++n) name[n] = text[n];
  return ModCliBytes().Raw(name, sizeof(name)).bytes;
}
// Joins the fields in the order given with no padding between them, so the callers must list them
// in the order of the wire record.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
std::vector<uint8_t> U32(uint32_t v) { return ModCliBytes().U32(v).bytes; }
std::vector<uint8_t> Guid(const uint8_t guid[16]) { return ModCliBytes().Raw(guid, 16).bytes; }

// 38 {error, category, guid, character name, friend name}.
ModCliStep Post38(uint32_t error, uint32_t category, const uint8_t guid[16],
                  const char16_t* character, const char16_t* friendName,
                  std::vector<std::string> notices = {}) {
  // A full record is 4 + 4 + 16 + 40 + 40 = 104 bytes. The character name comes before the friend
  // name here, while code 44 has them the other way round.
  return ModCliPost(GC_RESULT_CODE_ADD_FRIEND,
                    Cat({U32(error), U32(category), Guid(guid), Name(character), Name(friendName)}),
                    {}, std::move(notices));
}
// 39 {error, guid, new friend name}.
ModCliStep Post39(uint32_t error, const uint8_t guid[16], const char16_t* name,
                  std::vector<std::string> notices = {}) {
  // A full record is 4 + 16 + 40 = 60 bytes. The friend is named by guid only, so a test must
  // first have given the friend that guid.
  return ModCliPost(GC_RESULT_CODE_UPDATE_FRIEND, Cat({U32(error), Guid(guid), Name(name)}), {},
                    std::move(notices));
}
// 40 {friend name, map id, three more words}.
ModCliStep Post40(const char16_t* name, uint32_t mapId, std::vector<std::string> notices = {}) {
  return ModCliPost(GC_NOTICE_CODE40, Cat({Name(name), U32(mapId), ModCliBytes().Zeros(12).bytes}),
                    {}, std::move(notices));
}
// 44 {guid, friend name, character name, status}.
ModCliStep Post44(const uint8_t guid[16], const char16_t* name, const char16_t* character,
                  uint32_t status, std::vector<std::string> notices = {}) {
  return ModCliPost(GC_NOTICE_CODE44, Cat({Guid(guid), Name(name), Name(character), U32(status)}),
                    {}, std::move(notices));
}

// The one text form of a record, shared by the expected notices and List. A friend from the server
// reads "#1 'dan' 'Dan' c1 s4 m0 g1": id, friend name, character name, category, status, map and
// the first guid byte. The last part is left out for an all-zero guid.
std::string Describe(const FriendRecord* r) {
  return "#" + std::to_string(r->id) + " '" + ModCliAscii(r->friendName) + "' '" +
         ModCliAscii(r->characterName) + "' c" + std::to_string(r->category) + " s" +
         std::to_string(r->status) + " m" + std::to_string(r->mapId) +
         (memcmp(r->guid, kZero, 16) ? " g" + std::to_string(r->guid[0]) : "");
}

// Each notice's parameter is a struct on the sender's stack, so a listener turns it into text at
// once and keeps no pointer. The text follows the notice's number in the expected strings.
void ListenFriends(ModCliSession& s) {
  s.Listen(FRIEND_NOTICE_ADDED, [](const void* p) {
    return Describe(static_cast<const FriendNoticeRecord*>(p)->record);
  });
  // This notice is sent with a null parameter, so the listener must not read it; the expected
  // string is the bare number.
  s.Listen(FRIEND_NOTICE_ERROR, [](const void*) { return std::string(); });
  s.Listen(FRIEND_NOTICE_REMOVED, [](const void* p) {
    return std::to_string(static_cast<const FriendNoticeId*>(p)->id);
  });
  s.Listen(FRIEND_NOTICE_RENAMED, [](const void* p) {
    const auto* r = static_cast<const FriendNoticeRenamed*>(p);
    return "'" + ModCliAscii(r->newName) + "' " + std::to_string(r->error);
  });
  s.Listen(FRIEND_NOTICE_CHANGED, [](const void* p) {
    const auto* r = static_cast<const FriendNoticeChanged*>(p);
    return Describe(r->record) + " was c" + std::to_string(r->category) + " s" +
           std::to_string(r->status);
  });
}

class FriendTest : public testing::Test {
 protected:
  // The listeners are in place before the list starts, and all calls to the list go through Run,
  // which puts them on the session's event context.
  void SetUp() override {
    s = std::make_unique<ModCliSession>();
    ListenFriends(*s);
    ModCliListenComm(*s);
    s->Run([] { FriendListStart(); });
  }
  void TearDown() override {
    // The list is stopped while the session still exists, because stopping unregisters the handler
    // from the session's event context.
    s->Run([] { FriendListStop(); });
    s.reset();
  }
  void Expect(const std::vector<ModCliStep>& steps) {
    // Each mismatch is a non-fatal failure, so one run reports all faults of a table and the
    // checks after it still run.
    for (const std::string& fault : s->RunTable(steps)) ADD_FAILURE() << fault;
  }
  // Every friend in id order, then the five counters.
  std::string List() {
    // The counters are written as five digits without separators, category 0 first: "00011" is one
    // friend in category 3 and one in category 4. That stays readable only while each count is
    // below ten.
    std::string text;
    s->Run([&] {
      uint32_t cursor = 0;
      while (const FriendRecord* r = FriendGetNext(&cursor)) text += Describe(r) + "; ";
      for (uint32_t c = 0; c < FRIEND_CATEGORIES; ++c)
        text += std::to_string(FriendGetCategoryCount(c));
    });
    return text;
  }
  std::unique_ptr<ModCliSession> s;
};

}  // namespace

TEST_F(FriendTest, LocalFriendsAreAddedOnceAndIdsAreReused) {
  Expect({
      ModCliCall([] { ASSERT_NE(FriendAdd(u"Ann", u"ann", 3), nullptr); }, {},
                 {"0x10000085 #1 'ann' 'Ann' c3 s1 m0"}),
      ModCliCall(
          [] {
            FriendRecord* first = FriendFindByName(u"ann");
            // The look-up is by friend name alone, so the different character name and category
            // are dropped. The step expects no notice, since nothing was added.
            EXPECT_EQ(FriendAdd(u"Other", u"ann", 4), first);  // the existing one, unchanged
          },
          {}, {}),
      ModCliCall([] { FriendAdd(u"Bob", u"bob", 4); }, {}, {"0x10000085 #2 'bob' 'Bob' c4 s1 m0"}),
      // A long name is kept as its first 19 characters, and found so again.
      ModCliCall([] { FriendAdd(u"Long", u"abcdefghijklmnopqrstu", 3); }, {},
                 {"0x10000085 #3 'abcdefghijklmnopqrs' 'Long' c3 s1 m0"}),
      ModCliCall([] { FriendAdd(u"Long", u"abcdefghijklmnopqrstuvw", 3); }),
      ModCliCall([] { FriendRemove(3); }, {}, {"0x10000087 3"}),
      ModCliCall([] { FriendRemove(2); }, {}, {"0x10000087 2"}),
      ModCliCall([] { FriendAdd(u"Cy", u"cy", 4); }, {}, {"0x10000085 #2 'cy' 'Cy' c4 s1 m0"}),
  });
  // Ids 3 and 2 were freed in that order and the next friend got 2. The result is the same whether
  // the table takes the lowest free id or the one freed last.
  EXPECT_EQ(List(), "#1 'ann' 'Ann' c3 s1 m0; #2 'cy' 'Cy' c4 s1 m0; 00011");
  s->Run([] {
    EXPECT_EQ(FriendFindByCharacter(u"Cy"), FriendGet(2));
    EXPECT_EQ(FriendFindByGuid(kZero), nullptr);  // local friends have no guid
    EXPECT_EQ(FriendRename(1, u"new"), 3u);       // local: no request
    // A local friend moved to another category leaves the list at once.
    FriendSetCategory(1, 1);
  });
  EXPECT_EQ(List(), "#2 'cy' 'Cy' c4 s1 m0; 00001");
}

TEST_F(FriendTest, AnswersAddMoveAndRemove) {
  // The result is dropped on purpose: lines logged before this point must not count in the check
  // of exactly one line further down.
  s->Logs();
  Expect({
      Post38(0, 0, kGuid, u"Dan", u"dan"),  // unknown and category 0: nothing
      Post38(0, 1, kGuid, u"Dan", u"dan", {"0x10000085 #1 'dan' 'Dan' c1 s4 m0 g1"}),
      // An empty character name keeps the old one; the guid changes.
      Post38(0, 2, kGuid2, u"", u"dan", {"0x10000089 #1 'dan' 'Dan' c2 s4 m0 g9 was c1 s4"}),
      // Above category 2: an unknown friend is refused, a listed one keeps its place.
      Post38(0, 3, kZero, u"Eve", u"eve"),
      Post38(0, 3, kGuid, u"Dana", u"dan", {"0x10000089 #1 'dan' 'Dana' c2 s4 m0 g1 was c2 s4"}),
  });
  EXPECT_EQ(List(), "#1 'dan' 'Dana' c2 s4 m0 g1; 00100");
  std::vector<std::string> logs = s->Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "Friend: answer 38 for an unknown friend in category 3 ignored");
  // Every key was changed by the posts, so these look-ups check both sides of each change: the new
  // guid and character name find the friend, and the former ones no longer do.
  s->Run([] {
    EXPECT_TRUE(FriendIsIgnored(u"Dana"));
    EXPECT_FALSE(FriendIsIgnored(u"Dan"));
    EXPECT_EQ(FriendFindByGuid(kGuid), FriendGet(1));
    EXPECT_EQ(FriendFindByGuid(kGuid2), nullptr);
    EXPECT_EQ(FriendFindByCharacter(u"Dan"), nullptr);
  });
  // The friend is found by name only: the zero guid and the empty character name do not keep
  // category 0 from removing it.
  Expect({Post38(0, 0, kZero, u"", u"dan", {"0x10000087 1"})});
  EXPECT_EQ(List(), "00000");
  // Names of the wire without a terminator keep 19 characters.
  Expect({Post38(0, 1, kZero, u"ABCDEFGHIJKLMNOPQRST", u"abcdefghijklmnopqrst",
                 {"0x10000085 #1 'abcdefghijklmnopqrs' 'ABCDEFGHIJKLMNOPQRS' c1 s4 m0"})});
  s->Run([] { EXPECT_NE(FriendFindByName(u"abcdefghijklmnopqrs"), nullptr); });
}

TEST_F(FriendTest, AnErrorIsPrintedOnChannel7) {
  std::string expected = "0x1000007e 7";
  // The expected text is built with the same two calls as the handler's, so the test does not
  // depend on the wording of result 36. The 7 passed here stands where the handler passes
  // TEXT_PARAM_LITERAL_1; the chat channel is the 7 in the string above.
  s->Run([&] {
    const char16_t* coded = TextEncodeParams(CommCliGetResultText(36), 7, u"zed", 0);
    for (; *coded; ++coded) {
      // A space, at most four hex digits and the terminator take 6 of the 8 characters; the z of
      // the name, for instance, becomes " 7a".
      char word[8];
      snprintf(word, sizeof(word), " %x", unsigned(*coded));
      expected += word;
    }
  });
  // The chat line comes before the error notice, and category 1 in the post adds nobody because
  // the error is looked at first.
  Expect({Post38(36, 1, kGuid, u"Zed", u"zed", {expected, "0x10000086"})});
  EXPECT_EQ(List(), "00000");
}

TEST_F(FriendTest, RenameMapAndStatusAnswers) {
  // A rename that finds its friend raises two notices, the change first; with an error or an
  // unknown guid only the rename notice comes. In the code 44 posts a zero guid leaves g1 in
  // place, an empty character name keeps Fay2, and status 9 is stored as 4.
  Expect({
      Post38(0, 1, kGuid, u"Fay", u"fay", {"0x10000085 #1 'fay' 'Fay' c1 s4 m0 g1"}),
      Post39(0, kGuid, u"faye",
             {"0x10000089 #1 'faye' 'Fay' c1 s4 m0 g1 was c1 s4", "0x10000088 'faye' 0"}),
      Post39(5, kGuid, u"x", {"0x10000088 'x' 5"}),
      Post39(0, kGuid2, u"y", {"0x10000088 'y' 0"}),
      Post40(u"faye", 12, {"0x10000089 #1 'faye' 'Fay' c1 s4 m12 g1 was c1 s4"}),
      Post40(u"nobody", 3),
      Post44(kZero, u"faye", u"Fay2", 2, {"0x10000089 #1 'faye' 'Fay2' c1 s2 m12 g1 was c1 s4"}),
      Post44(kGuid2, u"faye", u"", 9, {"0x10000089 #1 'faye' 'Fay2' c1 s4 m12 g9 was c1 s2"}),
      Post44(kGuid2, u"nobody", u"", 1),
  });
  s->Run([] {
    EXPECT_EQ(FriendFindByName(u"fay"), nullptr);
    // Moving to the ignored category clears the map at once; the category
    // follows the server's answer.
    FriendSetCategory(1, 2);
    // The map was 12 since the code 40 post, so the 0 can only come from the call above.
    EXPECT_EQ(FriendGet(1)->mapId, 0u);
    EXPECT_EQ(FriendGet(1)->category, 1u);
  });
}

TEST_F(FriendTest, ShortPostsAndPostsAfterTheStopAreIgnored) {
  std::vector<uint8_t> full =
      Cat({U32(0), U32(1), Guid(kGuid), Name(u"Gil"), Name(u"gil")});
  // The first four posts are each one byte short of their record: 103 of 104, 99 of 100, 55 of 56
  // and 59 of 60. The same add with its last byte then goes through.
  Expect({
      ModCliPost(GC_RESULT_CODE_ADD_FRIEND, std::vector<uint8_t>(full.begin(), full.end() - 1)),
      ModCliPost(GC_NOTICE_CODE44, ModCliBytes().Zeros(99).bytes),
      ModCliPost(GC_NOTICE_CODE40, ModCliBytes().Zeros(55).bytes),
      ModCliPost(GC_RESULT_CODE_UPDATE_FRIEND, ModCliBytes().Zeros(59).bytes),
      ModCliPost(GC_RESULT_CODE_ADD_FRIEND, full, {}, {"0x10000085 #1 'gil' 'Gil' c1 s4 m0 g1"}),
      ModCliCall([] {
        FriendSetPlayerStatus(3);
        EXPECT_EQ(FriendGetPlayerStatus(), 3u);
        FriendListStop();
        // Stopping sends status 0 to the server, but the reset at its end leaves the stored status
        // at none.
        EXPECT_EQ(FriendGetPlayerStatus(), FRIEND_STATUS_NONE);
      }),
      ModCliPost(GC_RESULT_CODE_ADD_FRIEND, full),
  });
  EXPECT_EQ(List(), "00000");
  // TearDown stops the list once more, so it is started again here to keep starts and stops in
  // pairs.
  s->Run([] { FriendListStart(); });
}

// The requests reach the authentication server through the connection API,
// and its answer comes back into the list. The connection API starts once per
// process: the test runs in a child process.
TEST(TestHelper, DISABLED_FriendRequestsReachTheAuthenticationServer) {
  FakeAuthUseTestKeys();
  GcAuthCmdResetForTest();
  UseLookupProbe();
  FakeAuthServer server;
  ModCliSession s("modcli_friend", false);
  ASSERT_TRUE(ModCliConnectAuth(s, server));
  ListenFriends(s);
  s.Run([] {
    FriendListStart();
    FriendSetPlayerStatus(2);
  });
  FakeMsg msg;
  // The second argument counts messages of this number: 1 waits for the first, and the 2 near the
  // end waits for the one sent by the stop.
  ASSERT_TRUE(server.WaitFor(14, 1, &msg));
  EXPECT_EQ(msg.U32(4), 2u);
  // Drops the notices gathered so far, so that the later comparison sees only those of the add.
  s.Notices();
  s.Run([] { EXPECT_EQ(FriendAdd(u"Kay", u"kay", 1), nullptr); });
  ASSERT_TRUE(server.WaitFor(26, 1, &msg));
  EXPECT_EQ(msg.U32(8), 1u);  // the category
  // The answers below must carry the number of this request.
  uint32_t transId = msg.U32(4);
  server.Send({4, transId, reinterpret_cast<uintptr_t>(u"Kay2")});
  server.Send({3, transId, 0});
  // The answer arrives on its own time, so the list is polled. The request said kay and the answer
  // says Kay2, so finding Kay2 shows that the name came from the server.
  ASSERT_TRUE(WaitUntil([&] {
    bool found = false;
    s.Run([&] { found = FriendFindByName(u"Kay2") != nullptr; });
    return found;
  }));
  EXPECT_EQ(s.Notices(), std::vector<std::string>{"0x10000085 #1 'Kay2' 'Kay' c1 s4 m0"});
  s.Run([] { FriendListStop(); });
  ASSERT_TRUE(server.WaitFor(14, 2, &msg));
  EXPECT_EQ(msg.U32(4), 0u);
  RestoreLookup();
}

TEST(FriendRequests, ReachTheAuthenticationServer) {
  // The DISABLED_ prefix keeps the helper out of ordinary runs; it is started by its full name,
  // and exit code 0 means that it passed.
  EXPECT_EQ(ModCliRunHelper("modcli_test",
                            "TestHelper.DISABLED_FriendRequestsReachTheAuthenticationServer"),
            0);
}
