/*
 * Checks the clocks, the calendar conversions, the time-format rewriting and the system queries
 * against fixed values, C library results or limits. Live clock readings are bracketed between two
 * independent ones or held to a tolerance, while the clock arithmetic is fed hand-made readings,
 * so wraps and jumps need no waiting. Live 32-bit times are compared by difference, because the
 * clock starts close to a wrap. Tests that depend on the time zone or locale change an environment
 * variable through a scoped object; that is process-wide state, so no other thread may use the
 * environment meanwhile.
 */
#include "base/os/ostime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/os/osutf.h"
#include "testing/testdir.h"

namespace {

// Kept in 64 bits; callers cut it to 32 bits themselves, so it wraps at the same point as the raw
// timer under test.
uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// 2001-01-01 00:00 UTC, exactly one 400-year Gregorian cycle after file time 0: 146097 days *
// 86400 s * 10000000 ticks.
constexpr uint64_t kFileTime2001 = 126227808000000000ull;

// Restores an environment variable (and the time-zone state) when the test ends.
class ScopedEnv {
 public:
  // Keeps the name as a bare pointer, so the string must outlive the object; the string literals
  // passed here do.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = getenv(name);
    // Remembers "unset" apart from "set but empty", so the destructor can remove a variable that
    // did not exist before.
    m_had = old != nullptr;
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (old) m_old = old;
    setenv(name, value, 1);
    // localtime_r need not look at TZ again by itself, so the C library is told to reread it here
    // and once more after restoring.
    tzset();
  }
  ~ScopedEnv() {
    if (m_had)
      setenv(m_name, m_old.c_str(), 1);
    else
      unsetenv(m_name);
    tzset();
  }

 private:
  const char* m_name;
  bool m_had;
  std::string m_old;
};

}  // namespace

TEST(OsClock, OffsetStartsJustBeforeAWrapChosenByBit7) {
  struct Case {
    uint32_t reading;
    uint32_t wrapHigh;  // high half of the start value: 0xFFFF before 2^32, 0x7FFF before 2^31
  } cases[] = {
      {0x00000000, 0xFFFF}, {0x0000007F, 0xFFFF}, {0x00000080, 0x7FFF}, {0x12345605, 0xFFFF},
      {0x12345685, 0x7FFF}, {0xFFFFFF7F, 0xFFFF}, {0xFFFFFFFF, 0x7FFF}, {0x8000FF00, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading);
    // For 0x12345605 bit 7 is clear, so the start aims at 0xFFFF5605. The difference 0xEDCB0000
    // becomes 0xEDCB0001 to stay odd, and the clock starts at 0xFFFF5606, 43514 ms before the 2^32
    // wrap.
    uint32_t offset = ExeTimeCalcOffset(c.reading);
    EXPECT_EQ(offset & 1u, 1u);
    uint32_t start = c.reading + offset;
    uint32_t expected = (c.wrapHigh << 16) | (c.reading & 0xFFFF);
    // The low 16 bits are those of the reading, or one more where the odd offset adds it.
    EXPECT_TRUE(start == expected || start == expected + 1) << std::hex << start;
    uint32_t wrap = c.wrapHigh == 0xFFFF ? 0u : 0x80000000u;
    // Unsigned subtraction also covers the extreme case: reading 0xFFFFFFFF starts at 0x80000000,
    // exactly on its wrap, at distance 0.
    EXPECT_LE(wrap - start, 0x10000u) << "less than 65.5 s before the wrap";
  }
}

TEST(OsClock, MillisecondClockIsTheMonotonicClockPlusTheFixedOffset) {
  uint32_t offset = ExeTimeGetOffset();
  EXPECT_NE(offset, 0u);
  EXPECT_EQ(offset & 1u, 1u);
  EXPECT_EQ(ExeTimeGetOffset(), offset) << "fixed once";
  uint32_t before = uint32_t(MonotonicMs());
  // Taking the offset off again recovers the raw timer value, which must lie between the two
  // direct readings.
  uint32_t ms = ExeTimeGetMs() - offset;
  uint32_t after = uint32_t(MonotonicMs());
  // Comparing distances from the first reading, not the values themselves, stays correct if the
  // raw timer wraps during the test.
  EXPECT_LE(ms - before, after - before);
}

TEST(OsClock, FileTimeIsRealTimeSince1601) {
  // time() may read the coarse clock, a tick behind the precise one the file
  // time comes from: compare with the same clock.
  auto now = [] {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec);
  };
  uint64_t before = now();
  uint64_t ft = ExeTimeGetFileTime();
  uint64_t after = now();
  uint64_t seconds = ft / 10000000u - 11644473600u;
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_GT(ft, kFileTime2001);
}

// Both conversions multiply in 128 bits and then keep the low 32 bits of the quotient. Ten hours
// are 36000000000 microseconds, so the expected result is 1640261632.
TEST(OsClock, PerfConversionsDoNotOverflow) {
  EXPECT_EQ(OsPerfFrequency(), 1000000000u);
  struct Case {
    uint64_t count;
    uint32_t ms;
    uint32_t us;
  } cases[] = {
      {0, 0, 0},
      {999999, 0, 999},
      {1500000000ull, 1500, 1500000},
      // 10 hours: count * 1000000 needs more than 64 bits.
      {36000000000000ull, 36000000, uint32_t(36000000000ull)},
      {~0ull, uint32_t(18446744073709ull), uint32_t(18446744073709551ull)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OsPerfToMilliseconds(c.count), c.ms) << c.count;
    EXPECT_EQ(OsPerfToMicroseconds(c.count), c.us) << c.count;
  }
}

TEST(OsClock, PreciseClockFollowsTheCounterWhileTheClocksAgree) {
  // A counter of 3 MHz, the millisecond clock just before the 2^32 wrap.
  ExePreciseClock clock{3000000, 7000, 0xFFFFFF00u, 0xFFFFFF00u};
  // 750000 counts at 3 MHz are 250 ms against 260 ms on the coarse clock. The gap of 10 is within
  // the 100 ms tolerance, so the counter's value is returned.
  EXPECT_EQ(ExePreciseClockUpdate(&clock, 7000 + 750000, 0xFFFFFF00u + 260), 0xFFFFFF00u + 250);
  EXPECT_EQ(clock.baseMs, 0xFFFFFF00u) << "the base stays within the first second";
  // Past a second on both clocks the base moves by exactly one second.
  EXPECT_EQ(ExePreciseClockUpdate(&clock, 7000 + 4500000, 0xFFFFFF00u + 1460), 0xFFFFFF00u + 1500);
  EXPECT_EQ(clock.baseMs, 0xFFFFFF00u + 1000);
  EXPECT_EQ(clock.baseCount, 7000u + 3000000u);
  EXPECT_EQ(clock.lastMs, 0xFFFFFF00u + 1500);
  // Measured from the moved base: 1800000 counts are 600 ms, the coarse clock says 590, and 1000 +
  // 600 gives 1600. Moving only one of baseMs and baseCount would make the result jump by a
  // second.
  EXPECT_EQ(ExePreciseClockUpdate(&clock, 7000 + 4800000, 0xFFFFFF00u + 1590), 0xFFFFFF00u + 1600);
}

TEST(OsClock, PreciseClockFallsBackToTheMillisecondClockAndNeverGoesBack) {
  ExePreciseClock clock{1000000000, 0, 1000, 1000};
  // 90 ms ahead of the millisecond clock: still trusted.
  EXPECT_EQ(ExePreciseClockUpdate(&clock, 590000000, 1500), 1590u);
  // The counter jumps 5 s ahead: the result follows the millisecond clock, but
  // never falls behind the 1590 returned before.
  EXPECT_EQ(ExePreciseClockUpdate(&clock, 5600000000ull, 1510), 1590u);
  // The fallback restarts both bases at the returned value. The next call then sees 4399 ms on the
  // counter against 110 on the coarse clock, disagrees again and takes 1700.
  EXPECT_EQ(clock.baseMs, 1590u);
  EXPECT_EQ(clock.baseCount, 5600000000ull);
  // Once the millisecond clock has passed it, that is the result.
  EXPECT_EQ(ExePreciseClockUpdate(&clock, 9999000000ull, 1700), 1700u);
  // And from the new base the counter is followed again.
  EXPECT_EQ(ExePreciseClockUpdate(&clock, 9999000000ull + 40000000, 1745), 1740u);
}

TEST(OsClock, PreciseClockReadStaysNearTheMillisecondClock) {
  ExePreciseClock clock;
  ExePreciseClockInit(&clock);
  // Starting from the value set by the initialisation checks the first read for going backwards
  // too.
  uint32_t last = clock.lastMs;
  for (int i = 0; i < 50; ++i) {
    uint32_t now = ExePreciseClockRead(&clock);
    EXPECT_GE(int32_t(now - last), 0);
    int32_t apart = int32_t(now - ExeTimeGetMs());
    EXPECT_LE(apart < 0 ? -apart : apart, 100);
    last = now;
  }
}

TEST(OsTime, FileTimeToDescKnownDates) {
  struct Case {
    uint64_t fileTime;
    OsTimeDesc desc;
  } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0}},
      {kFileTime2001, {2001, 1, 1, 1, 0, 0, 0}},
      {kFileTime2001 + 86400ull * 10000000u, {2001, 1, 2, 2, 0, 0, 0}},
      {116444736000000000ull, {1970, 1, 1, 4, 0, 0, 0}},
      // 2000-02-29 23:59:59, a leap day in a century year.
      {125963423990000000ull, {2000, 2, 29, 2, 23, 59, 59}},
      // 1900-03-01 12:34:56 (1900 has no leap day).
      {94406276960000000ull, {1900, 3, 1, 4, 12, 34, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileTime);
    OsTimeDesc d;
    // Adding 9999999 ticks reaches the last instant of the same second, so no field may change.
    ASSERT_TRUE(OsFileTimeToDesc(c.fileTime + 9999999, &d)) << "fractions are dropped";
    EXPECT_EQ(d.year, c.desc.year);
    EXPECT_EQ(d.month, c.desc.month);
    EXPECT_EQ(d.day, c.desc.day);
    EXPECT_EQ(d.dayOfWeek, c.desc.dayOfWeek);
    EXPECT_EQ(d.hour, c.desc.hour);
    EXPECT_EQ(d.minute, c.desc.minute);
    EXPECT_EQ(d.second, c.desc.second);
    EXPECT_EQ(OsDescToFileTime(c.desc), c.fileTime);
  }
  OsTimeDesc d;
  // The last tick of the year 30827; one more tick begins 30828, which is refused although it
  // still fits a signed 64-bit file time.
  uint64_t last = OsDescToFileTime({30827, 12, 31, 0, 23, 59, 59}) + 9999999;
  ASSERT_TRUE(OsFileTimeToDesc(last, &d));
  EXPECT_EQ(d.year, 30827);
  EXPECT_EQ(d.second, 59);
  // For the UTC conversion the first two values fail on the year and the last two on the signed
  // 64-bit limit, which is tested before any calendar arithmetic.
  for (uint64_t beyond : {last + 1, uint64_t(INT64_MAX), uint64_t(INT64_MAX) + 1, ~uint64_t(0)}) {
    EXPECT_FALSE(OsFileTimeToDesc(beyond, &d)) << beyond;
    EXPECT_EQ(d.year, 0);
    EXPECT_FALSE(OsFileTimeToLocalDesc(beyond, &d)) << beyond;
  }
}

// The step is 11 days and 49603 seconds, so the time of day shifts along with the date. Negative
// times check that days round down: -1 must give day -1 at 23:59:59, not day 0.
TEST(OsTime, DescAgreesWithTheCLibraryAndRoundTrips) {
  // Every 1,000,003 seconds from 1902 to 2037, against gmtime_r.
  for (int64_t t = -2100000000; t < 2100000000; t += 1000003) {
    time_t tt = time_t(t);
    tm g;
    ASSERT_TRUE(gmtime_r(&tt, &g));
    uint64_t ft = uint64_t(t + 11644473600ll) * 10000000u;
    OsTimeDesc d;
    ASSERT_TRUE(OsFileTimeToDesc(ft, &d));
    ASSERT_EQ(d.year, g.tm_year + 1900) << t;
    ASSERT_EQ(d.month, g.tm_mon + 1) << t;
    ASSERT_EQ(d.day, g.tm_mday) << t;
    ASSERT_EQ(d.dayOfWeek, g.tm_wday) << t;
    ASSERT_EQ(d.hour * 3600 + d.minute * 60 + d.second, g.tm_hour * 3600 + g.tm_min * 60 + g.tm_sec)
        << t;
    ASSERT_EQ(OsDescToFileTime(d), ft) << t;
  }
}

// Each entry breaks a single rule, so a dropped range check shows up by itself. 1900 is divisible
// by 100 but not by 400, hence has no 29 February.
TEST(OsTime, InvalidDescriptionsGiveZero) {
  const OsTimeDesc bad[] = {
      {2005, 13, 1, 0, 0, 0, 0}, {2005, 0, 1, 0, 0, 0, 0},   {2005, 4, 31, 0, 0, 0, 0},
      {2005, 1, 0, 0, 0, 0, 0},  {1900, 2, 29, 0, 0, 0, 0},  {2001, 2, 29, 0, 0, 0, 0},
      {2005, 1, 1, 0, 24, 0, 0}, {2005, 1, 1, 0, 0, 60, 0},  {2005, 1, 1, 0, 0, 0, 60},
      {2005, 1, 1, 0, -1, 0, 0}, {1600, 12, 31, 0, 0, 0, 0}, {30828, 1, 1, 0, 0, 0, 0},
  };
  for (const OsTimeDesc& d : bad) {
    EXPECT_EQ(OsDescToFileTime(d), 0u) << d.year << "-" << d.month << "-" << d.day << " " << d.hour
                                       << ":" << d.minute << ":" << d.second;
  }
  // The day of week is not read; the last valid day of the range converts.
  EXPECT_NE(OsDescToFileTime({2000, 2, 29, 6, 0, 0, 0}), 0u);
  EXPECT_NE(OsDescToFileTime({30827, 12, 31, 0, 23, 59, 59}), 0u);
}

TEST(OsTime, LocalDescFollowsTheTimeZone) {
  uint64_t ft = kFileTime2001 + 3600ull * 10000000u;  // 2001-01-01 01:00 UTC
  OsTimeDesc d;
  {
    // The inner braces end this object's life, restoring TZ before the next zone is set.
    ScopedEnv tz("TZ", "UTC0");
    ASSERT_TRUE(OsFileTimeToLocalDesc(ft, &d));
    EXPECT_EQ(d.hour, 1);
    EXPECT_EQ(d.day, 1);
  }
  {
    ScopedEnv tz("TZ", "XYZ+5");  // five hours west of UTC: the day before
    ASSERT_TRUE(OsFileTimeToLocalDesc(ft, &d));
    EXPECT_EQ(d.year, 2000);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(d.dayOfWeek, 0);
    EXPECT_EQ(d.hour, 20);
  }
}

// The flags add up: 4 for a two-digit hour plus 1 for 24-hour or 2 for a marker, so "HH:mm:ss"
// gives 5 and "hh:mm:ss tt" gives 6. In "%l:%M at night" the quoted t's are skipped and the single
// h sets nothing, leaving 0.
TEST(OsTime, TimeFormatPictureAndFlags) {
  struct Case {
    const char* posix;
    const char* picture;
    unsigned flags;
  } cases[] = {
      {"%H:%M:%S", "HH:mm:ss", 5},
      {"%T", "HH:mm:ss", 5},
      {"%R", "HH:mm", 5},
      {"%k:%M", "H:mm", 1},
      {"%-H:%M", "H:mm", 1},
      // The POSIX meaning of %r: zero-padded 12-hour time with the marker.
      {"%r", "hh:mm:ss tt", 6},
      {"%I:%M:%S %p", "hh:mm:ss tt", 6},
      {"%l:%M:%S %p", "h:mm:ss tt", 2},
      {"%-I.%M %P", "h.mm tt", 2},
      {"%0l:%M", "hh:mm", 4},
      // Literal letters are quoted, so they cannot read as hours or markers.
      {"%H h %M", "HH 'h' mm", 5},
      {"%l:%M at night", "h:mm 'at' 'night'", 0},
      {"%OH:%EM %Z", "HH:mm ", 5},
      {"%%%H", "%HH", 5},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    char picture[80];
    OsTimeFormatToPicture(c.posix, picture, sizeof(picture));
    EXPECT_STREQ(picture, c.picture) << c.posix;
    EXPECT_EQ(OsTimeFormatFlagsFromPosix(c.posix), c.flags) << c.posix;
  }
  EXPECT_EQ(OsTimeFormatFlagsFromPicture("h:mm:ss tt"), 2u);
  EXPECT_EQ(OsTimeFormatFlagsFromPicture("HH:mm:ss"), 5u);
  EXPECT_EQ(OsTimeFormatFlagsFromPicture("hh:mm:ss"), 4u);
  // Room for four characters and the terminator, so the picture is cut in the middle of the
  // minutes field.
  char small[5];
  OsTimeFormatToPicture("%H:%M:%S", small, sizeof(small));
  EXPECT_STREQ(small, "HH:m");
}

TEST(OsTime, CLocaleTimeFormatGivesFive) {
  // LC_ALL takes precedence over LC_TIME and LANG, so the result does not depend on the
  // environment the test is started in.
  ScopedEnv all("LC_ALL", "C");
  EXPECT_EQ(OsGetTimeFormatFlags(), 5u);
}

TEST(OsSystem, GuidsAreRandomVersion4) {
  uint8_t a[16], b[16];
  ASSERT_EQ(OsCreateGuid(a), 1u);
  ASSERT_EQ(OsCreateGuid(b), 1u);
  EXPECT_NE(memcmp(a, b, 16), 0);
  for (const uint8_t* g : {a, b}) {
    // The third field is stored little-endian in bytes 6 and 7, which puts its high nibble in byte
    // 7; a random 0xAB there becomes 0x4B.
    EXPECT_EQ(g[7] >> 4, 4) << "version 4 in the third field's high nibble";
    EXPECT_EQ(g[8] & 0xC0, 0x80) << "variant bits 10";
  }
}

TEST(OsSystem, ComputerAndUserNames) {
  wchar name[64];
  OsGetComputerName(arrsize(name), name);
  std::u16string computer(name);
  // gethostname may leave a truncated name without a terminator; the zeroed array and the size
  // reduced by one guarantee one.
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  std::string shortHost(host, strcspn(host, "."));
  EXPECT_LE(computer.size(), 15u);
  EXPECT_EQ(computer.size(), std::min<size_t>(shortHost.size(), 15));
  EXPECT_EQ(computer.find(u'.'), std::u16string::npos);

  // Prefilled with x so that a zero found later must have been written by the call. A longer name
  // is expected to be cut to three characters plus the terminator.
  wchar tiny[4] = {u'x', u'x', u'x', u'x'};
  OsGetComputerName(arrsize(tiny), tiny);
  EXPECT_EQ(tiny[std::min<size_t>(shortHost.size(), 3)], 0);

  OsGetUserName(arrsize(name), name);
  EXPECT_GT(std::u16string(name).size(), 0u);
}

TEST(OsSystem, EveryoneAccessLeavesPermissionsAlone) {
  std::string path = TestMakeDir("everyone") + "/file";
  // The mode takes effect only when open creates the file; a leftover file with other permissions
  // would fail the final check.
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  wchar widePath[4096];
  OsUtf8ToUtf16(widePath, arrsize(widePath), path.c_str());
  OsSetFileEveryoneAccess(widePath);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
