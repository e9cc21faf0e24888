/*
 * Tests the formatters against a recorder that defines TextEncode and TextEncodeParamsV in place
 * of the text service. Each encoder call appends a Coded record to s_coded and returns a disguised
 * pointer to it, which the tests turn back with AsCoded to compare ids, slots and nested records.
 * Records are not cleared between tests, so earlier pointers stay valid. The date and time tests
 * depend on the fixture's time zone, and the key test swaps the global character source and
 * restores it at its end.
 */
#include "krz/const/constfmt.h"

#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/os/ostime.h"
#include "krz/const/constdata.h"
#include "testing/testdir.h"

// --- A recording fake of the text system's two encoders.
//
// Every coded string it returns is one record: the string id and the (slot,
// value) pairs, with literal texts copied and nested strings resolved to their
// records. The pointers handed out are the records' addresses.
namespace {

// The vectors keep pairs in the order they were passed, so the comparisons below check slot order
// as well as values.
struct Coded {
  uint32_t id;
  std::vector<std::pair<unsigned, uintptr_t>> numbers;      // slots 1..6
  std::vector<std::pair<unsigned, std::u16string>> texts;  // slots 7..9
  std::vector<std::pair<unsigned, const Coded*>> nested;   // slots 10..12
};
// A deque, because push_back leaves existing elements where they are. A vector could move its
// records while growing and break the returned and nested pointers.
std::deque<Coded> s_coded;

// Valid only for pointers that came from the two fakes; they point at records, so they must not be
// read as characters.
const Coded* AsCoded(const wchar* text) { return reinterpret_cast<const Coded*>(text); }

}  // namespace

const wchar* TextEncode(uint32_t stringId) {
  s_coded.push_back({stringId, {}, {}, {}});
  return reinterpret_cast<const wchar*>(&s_coded.back());
}

// Sorts each pair by its slot kind. Literal texts have to be copied here, since the formatters
// pass stack buffers that are gone once they return.
const wchar* TextEncodeParamsV(uint32_t stringId, unsigned count, const uintptr_t* slots) {
  Coded c{stringId, {}, {}, {}};
  unsigned i = 0;
  // Stops at a kind of 0 or when no full pair is left. Two pairs arrive with a count of 5, so the
  // loop ends at i = 4 and i + 1 equals the count; a 0 kind earlier in the list ends it sooner and
  // fails the check below.
  for (; i + 1 < count && slots[i]; i += 2) {
    unsigned kind = unsigned(slots[i]);
    uintptr_t value = slots[i + 1];
    if (kind <= 6)
      c.numbers.emplace_back(kind, value);
    else if (kind <= 9)
      c.texts.emplace_back(kind, reinterpret_cast<const wchar*>(value));
    else
      c.nested.emplace_back(kind, AsCoded(reinterpret_cast<const wchar*>(value)));
  }
  EXPECT_EQ(i + 1, count) << "the slot list ends with kind 0";
  s_coded.push_back(std::move(c));
  return reinterpret_cast<const wchar*>(&s_coded.back());
}

namespace {

using Numbers = std::vector<std::pair<unsigned, uintptr_t>>;
using Texts = std::vector<std::pair<unsigned, std::u16string>>;

// Fields not given, such as the seconds, stay zero from the empty initializer.
uint64_t FileTime(int year, int month, int day, int hour, int minute) {
  OsTimeDesc d{};
  d.year = year;
  d.month = month;
  d.day = day;
  d.hour = hour;
  d.minute = minute;
  return OsDescToFileTime(d);
}

class ConstFmt : public testing::Test {
 protected:
  // Most formatters break times down in local time, so the zone is pinned to UTC for the hours put
  // in to come out again. The C library picks up the changed variable through tzset.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// The rows cover midnight and noon, which both show 12 but differ in the half, and the 24-hour
// forms, which still carry the nested half. The row with no flags shows a 12-hour number under the
// id without am/pm.
TEST_F(ConstFmt, Clock) {
  const struct {
    int hour, minute;
    unsigned flags;
    uint32_t id;
    const char16_t* hourText;
    const char16_t* minuteText;
    uint32_t half;
  } cases[] = {
      {0, 5, CONST_CLOCK_AM_PM, 1634, u"12", u"05", 1632},
      {12, 0, CONST_CLOCK_AM_PM, 1634, u"12", u"00", 1633},
      {13, 7, CONST_CLOCK_AM_PM | CONST_CLOCK_TWO_DIGIT_HOUR, 1634, u"01", u"07", 1633},
      {13, 7, CONST_CLOCK_24_HOUR, 100275, u"13", u"07", 1633},
      {9, 30, CONST_CLOCK_24_HOUR | CONST_CLOCK_TWO_DIGIT_HOUR, 100275, u"09", u"30", 1632},
      {23, 59, 0, 100275, u"11", u"59", 1633},
  };
  for (auto& c : cases) {
    const Coded* got = AsCoded(ConstTimeFormatClock(FileTime(2026, 3, 4, c.hour, c.minute), c.flags));
    EXPECT_EQ(got->id, c.id);
    EXPECT_EQ(got->texts, (Texts{{7, c.hourText}, {8, c.minuteText}})) << c.hour << ":" << c.minute;
    // Asserted rather than expected, so that the test stops before indexing an empty list.
    ASSERT_EQ(got->nested.size(), 1u);
    EXPECT_EQ(got->nested[0].first, 12u);
    EXPECT_EQ(got->nested[0].second->id, c.half);
  }
  // Universal time under flag 0x8, here the same as local time.
  EXPECT_EQ(AsCoded(ConstTimeFormatClock(FileTime(2026, 3, 4, 0, 5),
                                         CONST_CLOCK_UNIVERSAL | CONST_CLOCK_24_HOUR))
                ->texts,
            (Texts{{7, u"0"}, {8, u"05"}}));
}

// Slot 10 of the long date is checked for its place only, not for which weekday string it holds.
TEST_F(ConstFmt, Dates) {
  // 2026-03-04 is a Wednesday.
  const Coded* got = AsCoded(ConstTimeFormatDateLong(FileTime(2026, 3, 4, 10, 0)));
  EXPECT_EQ(got->id, 1631u);
  EXPECT_EQ(got->numbers, (Numbers{{2, 4}, {4, 2026}}));
  ASSERT_EQ(got->nested.size(), 2u);
  EXPECT_EQ(got->nested[0].first, 10u);
  EXPECT_EQ(got->nested[1].first, 12u);
  EXPECT_EQ(got->nested[1].second->id, 1608u);
  got = AsCoded(ConstTimeFormatDateShort(FileTime(2026, 12, 31, 10, 0), true));
  EXPECT_EQ(got->id, 1630u);
  EXPECT_EQ(got->numbers, (Numbers{{2, 31}, {3, 12}, {4, 2026}}));
  EXPECT_EQ(AsCoded(ConstTimeFormatDateShort(FileTime(2026, 12, 31, 10, 0), false))->id, 61774u);
  // January and December check the two ends of the month tables, one in the long and one in the
  // short form.
  EXPECT_EQ(AsCoded(ConstTimeGetMonthText(1, false))->id, 1606u);
  EXPECT_EQ(AsCoded(ConstTimeGetMonthText(12, true))->id, 1629u);
}

TEST_F(ConstFmt, DurationsAndElapsed) {
  // 3547 seconds is below an hour, so no slot 7 appears.
  const Coded* got = AsCoded(ConstTimeFormatDuration(59 * 60 + 7));
  EXPECT_EQ(got->id, 31896u);
  EXPECT_EQ(got->texts, (Texts{{8, u"59"}, {9, u"07"}}));
  got = AsCoded(ConstTimeFormatDuration(3600 * 2 + 60 + 1));
  EXPECT_EQ(got->id, 31895u);
  EXPECT_EQ(got->texts, (Texts{{7, u"02"}, {8, u"01"}, {9, u"01"}}));
  // The 59 odd seconds must vanish and not round the minutes up to 26.
  got = AsCoded(ConstTimeFormatHoursMinutes(3 * 3600 + 25 * 60 + 59));
  EXPECT_EQ(got->id, 59835u);
  EXPECT_EQ(got->numbers, (Numbers{{1, 3}, {2, 25}}));
  ASSERT_EQ(got->nested.size(), 2u);
  EXPECT_EQ(got->nested[0].second->id, 1638u);
  EXPECT_EQ(got->nested[1].second->id, 1637u);

  // The values sit at unit borders: 60 turns into one minute, while 86399, one second short of a
  // day, stays at 23 hours.
  const struct {
    uint32_t seconds, count, unitString;
  } elapsed[] = {{59, 59, 1636}, {60, 1, 1637}, {86399, 23, 1638}, {31556926, 1, 1642}};
  for (auto& e : elapsed) {
    got = AsCoded(ConstTimeFormatElapsed(e.seconds));
    EXPECT_EQ(got->id, 1635u);
    EXPECT_EQ(got->numbers, (Numbers{{1, e.count}})) << e.seconds;
    ASSERT_EQ(got->nested.size(), 1u);
    EXPECT_EQ(got->nested[0].second->id, e.unitString) << e.seconds;
  }
}

// The default of 0 stands for no character, which sends keys such as 32 and 107 to their numbered
// names.
uint32_t FakeKeyChar(uint32_t key) {
  switch (key) {
    case 60: return 'a';
    case 61: return 0x20AC;  // a euro sign
    case 62: return 32;      // a blank is not printable
    case 63: return 127;
    // If the lookup did run for this key, its name would become string 8 with a literal text and
    // the number 0 expected below would be absent.
    case 95: return '0';     // inside 91..106: never asked
    default: return 0;
  }
}

TEST(ConstKeyNames, CharactersAndNumbering) {
  ConstKeySetCharSource(FakeKeyChar);
  const Coded* got = AsCoded(ConstKeyGetName(60));
  EXPECT_EQ(got->id, 8u);
  EXPECT_EQ(got->texts, (Texts{{7, u"a"}}));
  EXPECT_EQ(AsCoded(ConstKeyGetName(61))->texts, (Texts{{7, u"\u20AC"}}));
  // Keys without a printable character use their own string.
  for (unsigned key : {62u, 63u, 64u}) {
    got = AsCoded(ConstKeyGetName(key));
    EXPECT_EQ(got->id, ConstKeyNameGet(key));
    EXPECT_TRUE(got->texts.empty() && got->numbers.empty()) << key;
  }
  // Picks the ends of numbered ranges and neighbours such as 112, 133, 253 and 294, which must get
  // no number. Key 95 has the number 0, which is different from having none.
  const struct {
    unsigned key;
    Numbers numbers;
  } cases[] = {
      {32, {{1, 1}}},  {43, {{1, 12}}}, {95, {{1, 0}}},   {104, {{1, 9}}},  {107, {{1, 1}}},
      {111, {{1, 5}}}, {112, {}},       {128, {}},        {129, {{1, 1}}},  {132, {{1, 4}}},
      {133, {}},       {150, {{1, 1}}}, {157, {{1, 8}}},  {164, {{1, 1}}},  {171, {{1, 8}}},
      {180, {{1, 1}}}, {181, {{1, 2}}}, {198, {{1, 9}}},  {201, {{1, 12}}},
      {229, {{1, 1}, {2, 1}}},          {236, {{1, 8}, {2, 1}}},            {237, {{1, 1}, {2, 2}}},
      {252, {{1, 8}, {2, 3}}},          {253, {}},        {262, {{1, 1}, {2, 4}}},
      {277, {{1, 8}, {2, 5}}},          {278, {{1, 1}, {2, 6}}},            {293, {{1, 8}, {2, 7}}},
      {294, {}},       {297, {}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(AsCoded(ConstKeyGetName(c.key))->numbers, c.numbers) << c.key;
    // Short names and descriptions assert a key of at least CONST_KEY_FIRST, so lower keys are
    // tested by full name alone.
    if (c.key >= CONST_KEY_FIRST) {
      got = AsCoded(ConstKeyGetShortName(c.key));
      EXPECT_EQ(got->id, ConstKeyInfoGet(c.key, 1));
      EXPECT_EQ(got->numbers, c.numbers) << c.key;
      // A command's description is its second text, numbered alike.
      got = AsCoded(ConstKeyGetDescription(c.key));
      EXPECT_EQ(got->id, ConstKeyInfoGet(c.key, 1));
      EXPECT_EQ(got->numbers, c.numbers) << c.key;
    }
  }
  // Null brings back the default source, so later tests in the same process do not see the fake.
  ConstKeySetCharSource(nullptr);
}

TEST(ConstObserve, MatchText) {
  // Kinds 5 and 6 lie past the table and must both give the fallback id.
  const uint32_t ids[] = {73504, 73499, 73500, 73501, 73497, 73496, 73496};
  for (unsigned kind = 0; kind < 7; ++kind) {
    const Coded* got = AsCoded(ConstObserveGetMatchText(kind, 3, 9));
    EXPECT_EQ(got->id, ids[kind]);
    EXPECT_EQ(got->numbers, (Numbers{{1, 3}, {2, 9}}));
  }
}

// The expected strings repeat the asserted expressions, so renaming a variable inside one of those
// asserts means changing it here too.
TEST(ConstFmtDeath, Misuse) {
  EXPECT_ASSERTS(ConstTimeFormatClock(FileTime(2026, 1, 1, 0, 0),
                                      CONST_CLOCK_24_HOUR | CONST_CLOCK_AM_PM),
                 "!showAmPm || !use24");
  EXPECT_ASSERTS(ConstTimeFormatElapsedDesc(7, 1),
                 "simpleElapsedDesc.timeUnit < arrsize(s_unitStrs)");
  EXPECT_ASSERTS(ConstTimeGetMonthText(13, false), "month < arrsize(s_monthStr)");
  // ConstKeyGetName has no range check of its own; the assert expected here belongs to the
  // key-info lookup it calls.
  EXPECT_ASSERTS(ConstKeyGetName(298), "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
  EXPECT_ASSERTS(ConstKeyGetShortName(127), "key >= CONST_KEY_FIRST");
  EXPECT_ASSERTS(ConstKeyGetDescription(127), "command >= CONST_KEY_FIRST");
  EXPECT_ASSERTS(ConstKeyGetDescription(298), "command < CONST_KEY_TERM");
}

}  // namespace
