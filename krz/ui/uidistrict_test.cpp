// The district population counts: requests, answers from the server's bytes,
// freshness and expiry.
#include "krz/ui/uidistrict.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/time.h"
#include "engine/frame/frame.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uigame_testfakes.h"

namespace {

// Drives the district counts through their public calls, with a faked game and a clock that the
// tests advance by hand. A hidden frame listens for the notice, and CountsListener writes each one
// into s_counts as text, while the fakes log outgoing calls in g_game.calls. Answer builds a
// server result as bytes and Post hands it straight to DistrictCountsOnPosted, so the event
// handler is not involved. SetUp resets the fakes and the notices before each test.
std::vector<std::string> s_counts;

uintptr_t CountsListener(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMessage(hdr->frameId, UI_MSG_DISTRICT_COUNTS);
  if (hdr->msgId == UI_MSG_DISTRICT_COUNTS) {
    const auto* w = static_cast<const uintptr_t*>(param);
    s_counts.push_back(std::to_string(w[0]) + " " + std::to_string(w[1]));
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class UiDistrict : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    GameFakesReset();
    s_counts.clear();
    FrameCreate(0, FRAME_STYLE_HIDDEN, 79, CountsListener, 0, u"Counts");
    DistrictCountsCreate();
  }
  void TearDown() override {
    DistrictCountsDestroy();
    UiCtlFixture::TearDown();
  }
  // An answer's bytes: {result, {game type, map, territory}, total, counts}.
  static std::vector<uint8_t> Answer(uint32_t result, uint32_t map, uint32_t territory, uint32_t first) {
    GcResultDistrictCounts r{};
    r.result = result;
    r.values[0] = 1;
    r.values[1] = map;
    r.values[2] = territory;
    // Consecutive values make a wrong language index visible: with first = 100, language 10 holds
    // 110.
    for (uint32_t i = 0; i < 11; ++i) r.counts[i] = first + i;
    std::vector<uint8_t> bytes(sizeof(r));
    std::memcpy(bytes.data(), &r, sizeof(r));
    return bytes;
  }
  static void Post(const std::vector<uint8_t>& bytes, uint32_t code = GC_RESULT_CODE_DISTRICT_COUNTS) {
    DistrictCountsOnPosted(code, bytes.data(), uint32_t(bytes.size()));
  }
  static size_t Requests() {
    size_t n = 0;
    // rfind from position 0 can match only at the start, so this tests a prefix and adds 0 or 1.
    for (const std::string& c : g_game.calls) n += c.rfind("GcApiRequestDistrictCounts", 0) == 0;
    return n;
  }
};

}  // namespace

TEST_F(UiDistrict, OneRequestUntilAnsweredAndFreshForThirtyOneSeconds) {
  EXPECT_EQ(DistrictCountsIsQueried(40, 2), DISTRICT_COUNTS_NONE);
  DistrictCountsRequest(40, 2);
  // The logged 400 is the game type that the faked mission client gives for map 40.
  EXPECT_EQ(g_game.calls, (std::vector<std::string>{"GcApiRequestDistrictCounts 400 40 2"}));
  EXPECT_EQ(DistrictCountsIsQueried(40, 2), DISTRICT_COUNTS_FRESH);
  DistrictCountsRequest(40, 2);  // pending
  EXPECT_EQ(Requests(), 1u);
  Post(Answer(0, 40, 2, 100));
  EXPECT_EQ(s_counts, (std::vector<std::string>{"40 2"}));
  EXPECT_EQ(DistrictCountsGetCount(40, 2, 0), 100u);
  EXPECT_EQ(DistrictCountsGetCount(40, 2, 10), 110u);
  // 30999 ms is the last fresh age; the single millisecond added below makes the record old.
  TimeAdvance(30999);
  DistrictCountsRequest(40, 2);
  EXPECT_EQ(Requests(), 1u);
  EXPECT_EQ(DistrictCountsIsQueried(40, 2), DISTRICT_COUNTS_FRESH);
  TimeAdvance(1);
  EXPECT_EQ(DistrictCountsIsQueried(40, 2), DISTRICT_COUNTS_OLD);
  // When logged out, the login call is logged before the second request, hence its place at index
  // 1.
  g_game.loggedIn = false;
  DistrictCountsRequest(40, 2);
  EXPECT_EQ(Requests(), 2u);
  EXPECT_EQ(g_game.calls[1], "GcApiLoginPortal kept");
}

TEST_F(UiDistrict, AnswersFromTheServerNeverCrashAndOnlyMatchingOnesCount) {
  DistrictCountsRequest(40, 2);
  std::vector<uint8_t> bytes = Answer(0, 40, 2, 7);
  // Short, failed, of another code, or of a key nobody asked for: ignored.
  Post(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
  // Any result other than 0 is a failure and leaves the counts alone.
  Post(Answer(3, 40, 2, 7));
  Post(bytes, GC_RESULT_CODE_PLAY_CHARACTER);
  Post(Answer(0, 41, 2, 7));
  Post(Answer(0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
  DistrictCountsOnPosted(GC_RESULT_CODE_DISTRICT_COUNTS, nullptr, 64);
  EXPECT_TRUE(s_counts.empty());
  // The record exists from the request but has no answer, so its count is still the initial 0.
  EXPECT_EQ(DistrictCountsGetCount(40, 2, 0), 0u);
  // A longer payload is fine.
  bytes.resize(bytes.size() + 9, 0xEE);
  Post(bytes);
  // Language 3 of an answer starting at 7 is 7 + 3 = 10.
  EXPECT_EQ(DistrictCountsGetCount(40, 2, 3), 10u);
}

TEST_F(UiDistrict, ExpiryDropsOldAndUnansweredRecordsAndResetDropsAll) {
  DistrictCountsRequest(40, 2);
  DistrictCountsRequest(41, 2);
  Post(Answer(0, 40, 2, 1));
  // Expiry drops the record of map 41 although its request is still out.
  DistrictCountsExpire();  // 41 was never answered
  EXPECT_EQ(DistrictCountsIsQueried(40, 2), DISTRICT_COUNTS_FRESH);
  EXPECT_EQ(DistrictCountsIsQueried(41, 2), DISTRICT_COUNTS_NONE);
  // An answer for the expired key arrives: dropped without a notice.
  s_counts.clear();
  Post(Answer(0, 41, 2, 1));
  EXPECT_TRUE(s_counts.empty());
  // The limit is inclusive too: at 300999 ms the record survives as old, and one millisecond later
  // it goes.
  TimeAdvance(300999);
  DistrictCountsExpire();
  EXPECT_EQ(DistrictCountsIsQueried(40, 2), DISTRICT_COUNTS_OLD);
  TimeAdvance(1);
  DistrictCountsExpire();
  EXPECT_EQ(DistrictCountsIsQueried(40, 2), DISTRICT_COUNTS_NONE);
  DistrictCountsRequest(40, 2);
  DistrictCountsReset();
  EXPECT_EQ(DistrictCountsIsQueried(40, 2), DISTRICT_COUNTS_NONE);
}
