// The file table and its notices, and the quote lists.
#include "base/rtl/time.h"
#include "krz/item/cli/itclitest.h"

using namespace ItemClient;

namespace {

// Fixture for the file table and the quote lists. Its helpers read the counters straight from the
// client context, so a test can check what is still waiting as well as which notices and requests
// went out.
class ItemFileTest : public ItemCliTest {
 protected:
  // ItemCliFileEnter queues an item for its notice only while this flag is set. ItemCliFileReset
  // clears the flag, so a test that resets the client runs without notices afterwards unless it
  // calls this again.
  void EnableNotices() {
    s->Run([] { ItemCliFileEnableNotices(ItemCliGetContext()); });
  }
  // Counts the items waiting for notice 0x10000105. Zero means either that nothing was queued or
  // that OnFilesDone has already taken the array.
  unsigned Pending() {
    unsigned count = 0;
    On([&](ItemCliContext* context) { count = context->fileTable.pending.Count(); });
    return count;
  }
  // Returns the field a of each quote in list order. A list that was not created yields an empty
  // vector, just as an empty one does.
  std::vector<uint32_t> Quotes(uint32_t list) {
    std::vector<uint32_t> firsts;
    On([&](ItemCliContext* context) {
      if (const QuoteList* quotes = context->quoteLists[list])
        for (const Quote& quote : quotes->quotes) firsts.push_back(quote.a);
    });
    return firsts;
  }
};

}  // namespace

// Item 6 names file 77, which item 5 already entered. ItemCliFileEnter then finds nothing to add
// and returns before the request and before the queue, so item 6 gets no notice of its own.
TEST_F(ItemFileTest, KnownFilesAreNotRequestedAgain) {
  EnableNotices();
  s->Recv({0x13a, 5, 77});
  // Takes the calls made for item 5 off the record, so that the check below sees those of item 6
  // alone.
  ModCliItemFakeCalls();
  s->Notices();
  Expect({ModCliRecv({0x13a, 6, 77}, {}, {})});
  EXPECT_TRUE(ModCliItemFakeCalls().empty());
  EXPECT_EQ(Pending(), 0u);
}

// Requests do not depend on the notice flag; the queue and the done callback do. The 0x14 is
// kEnterFlags, the high priority bit 0x10 together with the dependency mark 0x4.
TEST_F(ItemFileTest, WithoutNoticesRequestsGoOutAndNoNoticeComes) {
  Expect({ModCliRecv({0x13a, 5, 77}, {}, {}), ModCliRecv({0x13a, 6, 78}, {}, {})});
  EXPECT_EQ(ModCliItemFakeCalls(),
            (std::vector<std::string>{"DownloadRequest 0x14 77", "DownloadRequest 0x14 78"}));
  EXPECT_EQ(Pending(), 0u);
}

// With the downloads held busy, both items queue behind a single done callback: the registered
// flag keeps item 6 from adding a second one. OnFilesDone then walks the queue in the order of
// entry.
TEST_F(ItemFileTest, CompletionNotifiesEachPendingItemInOrder) {
  EnableNotices();
  ModCliItemFake().downloadBusy = true;
  Expect({ModCliRecv({0x13a, 5, 77}, {}, {}), ModCliRecv({0x13a, 6, 78}, {}, {})});
  EXPECT_EQ(ModCliItemFakeCalls(),
            (std::vector<std::string>{"DownloadRequest 0x14 77", "DownloadAddDoneCallback",
                                      "DownloadRequest 0x14 78"}));
  Expect({ModCliCall([] { ModCliItemFakeFinishDownloads(); }, {},
                     {"0x10000105 5", "0x10000105 6"})});
  On([](ItemCliContext* context) {
    EXPECT_FALSE(context->fileTable.registered);
    for (FileDef* def = context->fileTable.defs.Head(); def; def = context->fileTable.defs.Next(def))
      EXPECT_EQ(def->done, 1u);
  });
}

// OnFilesDone lowers the registered flag when it runs, so item 8 has to register anew; were the
// flag left up, item 8 would wait without a callback.
TEST_F(ItemFileTest, CompletionAtOnceInsideEnter) {
  EnableNotices();
  // Nothing downloading: the callback runs inside the request, every time.
  Expect({ModCliRecv({0x13a, 7, 79}, {}, {"0x10000105 7"}),
          ModCliRecv({0x13a, 8, 80}, {}, {"0x10000105 8"})});
  EXPECT_EQ(Pending(), 0u);
  On([](ItemCliContext* context) { EXPECT_FALSE(context->fileTable.registered); });
}

// The reset forgets file 77 as well, so the same message requests it once more. With notices off,
// that second request adds no callback and leads to no notice.
TEST_F(ItemFileTest, TheResetDropsTheCallbackAndTheNotices) {
  EnableNotices();
  ModCliItemFake().downloadBusy = true;
  s->Recv({0x13a, 5, 77});
  ModCliItemFakeCalls();
  s->Run([] { ItemCliReset(); });
  EXPECT_EQ(ModCliItemFakeCalls(), std::vector<std::string>{"DownloadRemoveDoneCallback"});
  ModCliItemFake().downloadBusy = false;
  Expect({ModCliRecv({0x13a, 5, 77}, {}, {})});
  EXPECT_EQ(ModCliItemFakeCalls(), std::vector<std::string>{"DownloadRequest 0x14 77"});
}

// Message 0x156 collects a pending quote and 0x157 commits what is pending to the list it names.
// The second commit has nothing pending, yet still replaces the list's content, stores its value 9
// and sends the notice.
TEST_F(ItemFileTest, QuoteCommitWithoutPendingQuotesEmptiesTheList) {
  Quiet({{0x156, 5, 1, 2, 0}});
  Expect({ModCliRecv({0x157, 2, 0}, {}, {"0x100000f3 2"}),
          ModCliRecv({0x157, 2, 9}, {}, {"0x100000f3 2"})});
  EXPECT_TRUE(Quotes(2).empty());
  On([](ItemCliContext* context) { EXPECT_EQ(context->quoteLists[2]->value, 9u); });
}

TEST_F(ItemFileTest, QuotesKeepTheirTimeAndListSixIsIgnored) {
  uint32_t before = 0;
  s->Run([&] { before = uint32_t(TimeGetSeconds()); });
  Quiet({{0x156, 5, 1, 2, 30}});
  // The commit to list 6 leaves the pending quote alone: the commit to list 0 that follows still
  // receives it.
  Expect({ModCliRecv({0x157, 6, 1}, {}, {}), ModCliRecv({0x157, 0, 1}, {}, {"0x100000f3 0"})});
  On([&](ItemCliContext* context) {
    const Quote& quote = context->quoteLists[0]->quotes[0];
    EXPECT_EQ(quote.b, 1u);
    EXPECT_EQ(quote.c, 2u);
    // The quote arrived 30 seconds old, so its time should be before - 30, plus at most five
    // seconds of test run. Exactly on time gives 5, three seconds late gives 2; six late or one
    // early falls outside, since the unsigned difference wraps or exceeds 5.
    EXPECT_LE(uint32_t(before - 30 - quote.time + 5), 5u);
    EXPECT_EQ(context->quoteLists[0]->value, 1u);
  });
}

// The commits leave quotes of items 5, 6, 5 in list 0, of 5 in list 1 and of 6 in list 2. The
// reset form of item 5 takes one quote from each of the first two; list 2 does not change and so
// sends no notice.
TEST_F(ItemFileTest, TheResetFormRemovesTheFirstQuoteOfTheItemFromEachList) {
  Do({General(5, 300, 2), {0x156, 5, 1, 0, 0}, {0x156, 6, 2, 0, 0}, {0x156, 5, 3, 0, 0},
      {0x157, 0, 0}, {0x156, 5, 4, 0, 0}, {0x157, 1, 0}, {0x156, 6, 5, 0, 0}, {0x157, 2, 0}});
  Expect({Msg(General(5, 300, 2, 0, 0x15e), {"0x100000f3 0", "0x100000f3 1"})});
  // One quote of item 5 remains, and it stands before that of item 6.
  EXPECT_EQ(Quotes(0), (std::vector<uint32_t>{5, 6}));
  EXPECT_TRUE(Quotes(1).empty());
  EXPECT_EQ(Quotes(2), std::vector<uint32_t>{6});
  // The client reset frees each list with its notice.
  Expect({ModCliCall([] { ItemCliReset(); }, {},
                     {"0x100000f3 0", "0x100000f3 1", "0x100000f3 2"})});
}
