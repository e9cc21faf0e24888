/*
 * Drives GmChatTextValidate through a table of single characters by territory, then through cut
 * and exactly fitting lines, and finally from two threads at once. Each table row places its
 * character between two accepted letters, so the expected flags and the "#" can come from that
 * character alone. The thread test aims at the validator's per-thread memory of the last character
 * looked up.
 */
#include "net/gamelib/gmchattext.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/services/namecjk.h"

namespace {

struct ChatCase {
  unsigned territory;
  bool allowAll;
  char16_t ch;
  unsigned failures;  // for the one character between "a" and "b"
};

constexpr char16_t kHangul = 0xAC00;     // block 12
constexpr char16_t kHiragana = 0x3042;   // block 7
constexpr char16_t kCommon = 0x4E00;     // ideograph of class 0x55
constexpr char16_t kRare = 0x4E02;       // ideograph of class 0x80
constexpr char16_t kCyrillic = 0x0416;   // block 3
constexpr char16_t kFullwidth = 0xFF21;  // block 14
constexpr unsigned kNo = GM_CHAT_FAILURE_NOT_ALLOWED;
constexpr unsigned kCtl = GM_CHAT_FAILURE_CONTROL;

// An ideograph passes when its class shares a bit with the territory's mask: kCommon in territory
// 4 gives 0x55 & 0x0C = 0x04 and passes, while kRare gives 0x80 & 0x0C = 0 and becomes "#". Other
// characters test one bit of the block mask.
const ChatCase kChatCases[] = {
    {2, false, kHangul, kNo},    {1, false, kHangul, 0},
    {0, false, kHangul, kNo},    {3, false, kHangul, kNo},
    {4, false, kHangul, kNo},    {5, false, kHangul, kNo},
    {7, false, kHangul, 0},      {6, false, kFullwidth, 0},
    {8, false, kHangul, kNo},  // past the table: territory 0
    {2, true, kHangul, 0},       {0, false, u'x', 0},
    {0, false, u'\u00e9', 0},    {0, false, kCyrillic, 0},
    {0, false, kHiragana, kNo},  {4, false, kHiragana, 0},
    {0, false, kFullwidth, kNo}, {1, false, kFullwidth, 0},
    {0, false, kCommon, kNo},    {1, false, kCommon, 0},
    {3, false, kCommon, 0},      {4, false, kCommon, 0},
    {1, false, kRare, kNo},      {3, false, kRare, kNo},
    {4, false, kRare, kNo},      {5, false, kRare, 0},
    {0, true, kRare, 0},         {0, false, u'\t', kCtl},
    {0, false, u'\x1f', kCtl},   {0, false, u'\x7f', kCtl},
    {0, true, u'\n', kCtl},      {7, false, 0xE000, kCtl},  // in no block
    {0, false, 0xD7A4, kCtl},
};

}  // namespace

TEST(GmChatText, Table) {
  // The ideograph rows hold only for these two classes, so a changed class table stops the test
  // here.
  ASSERT_EQ(NameCjkCharClass(kCommon), 0x55);
  ASSERT_EQ(NameCjkCharClass(kRare), 0x80);
  for (const ChatCase& c : kChatCases) {
    const char16_t src[] = {u'a', c.ch, u'b', 0};
    const char16_t want[] = {u'a', c.failures ? u'#' : c.ch, u'b', 0};
    wchar dst[8];
    // No row expects 99, so a call that left the flags unwritten would fail.
    unsigned failures = 99;
    int result = GmChatTextValidate(dst, src, 8, c.territory, c.allowAll, &failures);
    SCOPED_TRACE(testing::Message() << "territory " << c.territory << " all " << c.allowAll
                                    << " char " << std::hex << unsigned(c.ch));
    EXPECT_EQ(failures, c.failures);
    EXPECT_EQ(result, c.failures ? GM_RESULT_CHAT_REJECTED : GM_RESULT_OK);
    EXPECT_EQ(std::u16string(dst), std::u16string(want));
  }
}

// With room for 5, the loop writes "ab#cd", then the terminator replaces the "d". Both flags are
// reported, and dst[5] lies outside the stated size, so it must keep its fill.
TEST(GmChatText, TooLongIsCutAndFailuresCombine) {
  wchar dst[6];
  std::fill(std::begin(dst), std::end(dst), u'?');
  unsigned failures = 0;
  EXPECT_EQ(GmChatTextValidate(dst, u"ab\tcdefgh", 5, 0, false, &failures),
            GM_RESULT_CHAT_REJECTED);
  EXPECT_EQ(failures, GM_CHAT_FAILURE_TOO_LONG | GM_CHAT_FAILURE_CONTROL);
  EXPECT_EQ(std::u16string(dst), u"ab#c");
  EXPECT_EQ(dst[5], u'?');

  // Exactly fitting with its terminator.
  EXPECT_EQ(GmChatTextValidate(dst, u"abcd", 5, 0, false, &failures), GM_RESULT_OK);
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(std::u16string(dst), u"abcd");
  EXPECT_EQ(GmChatTextValidate(dst, u"", 1, 0, false, &failures), GM_RESULT_OK);
  EXPECT_EQ(dst[0], 0);
}

TEST(GmChatText, RepeatedCharactersAcrossThreads) {
  // Each thread checks runs of one character, so a shared last-character cache
  // would hand the other thread's block to a repeated character.
  auto run = [](char16_t ch, unsigned territory, unsigned expected, bool* ok) {
    // 40 characters and a terminator fill the 41 exactly, keeping the too-long flag out of the
    // result.
    std::u16string text(40, ch);
    wchar dst[41];
    // Each flag is written by one thread and read by the main thread only after the joins, so it
    // needs no atomic.
    for (int i = 0; i < 2000 && *ok; ++i) {
      unsigned failures = 0;
      GmChatTextValidate(dst, text.c_str(), 41, territory, false, &failures);
      if (failures != expected) *ok = false;
    }
  };
  bool ok1 = true, ok2 = true;
  std::thread t1(run, u'x', 2, 0u, &ok1);
  std::thread t2(run, kHangul, 2, unsigned(GM_CHAT_FAILURE_NOT_ALLOWED), &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}
