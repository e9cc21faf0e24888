#include "base/os/ostime.h"

#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/os/osstr.h"
#include "base/rtl/assert.h"

namespace {

constexpr uint64_t kNsPerSecond = 1000000000ull;
constexpr uint64_t kFileTimePerSecond = 10000000ull;
// Seconds from 1601-01-01 (file time 0) to 1970-01-01 (Unix time 0).
constexpr int64_t kFileTimeToUnixSeconds = 11644473600ll;
// The calendar form covers the years 1601..30827 (the signed 64-bit file times
// end in September 30828).
constexpr int32_t kMaxYear = 30827;

// 0 until fixed; odd once fixed. Written once (a race at first use stores a value
// of the same kind from an almost equal reading).
std::atomic<uint32_t> s_clockOffset{0};

uint64_t MonotonicNs() {
  timespec ts;
  int result = clock_gettime(CLOCK_MONOTONIC, &ts);
  ASSERTMSG(result == 0, "result");
  return uint64_t(ts.tv_sec) * kNsPerSecond + uint64_t(ts.tv_nsec);
}

// The raw millisecond timer (the monotonic clock, wrapping at 2^32 ms).
uint32_t RawMs() { return uint32_t(MonotonicNs() / 1000000u); }

// The static set-up fixes the clock offset before main, so every thread sees one
// clock from the start.
struct ClockSetup {
  ClockSetup() { ExeTimeGetMs(); }
} s_clockSetup;

// Calendar arithmetic on the proleptic Gregorian calendar, days counted from
// 1970-01-01 (negative before).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* year, unsigned* month, unsigned* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = int64_t(yoe) + era * 400 + (*month <= 2);
}

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t DaysInMonth(int32_t y, int32_t m) {
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

void ClearDesc(OsTimeDesc* desc) { *desc = OsTimeDesc{}; }

// Bounded appending for the time-format picture.
struct Out {
  char* dst;
  size_t chars;
  size_t used = 0;
  void Put(char c) {
    if (used + 1 < chars) dst[used++] = c;
  }
  void Put(const char* s) {
    while (*s) Put(*s++);
  }
};

// The conversions of a time format: hours, minutes, seconds and the marker, with
// their pictures when zero-padded and when not ('0' pads, '-' and '_' do not).
struct TimeField {
  char code;
  bool paddedByDefault;
  const char* padded;
  const char* unpadded;
};
constexpr TimeField kTimeFields[] = {
    {'H', true, "HH", "H"},  {'k', false, "HH", "H"}, {'I', true, "hh", "h"},
    {'l', false, "hh", "h"}, {'M', true, "mm", "mm"}, {'S', true, "ss", "ss"},
    {'p', true, "tt", "tt"}, {'P', true, "tt", "tt"},
};
// Conversions that stand for a sequence of others.
constexpr struct {
  char code;
  const char* expansion;
} kTimeCompounds[] = {{'T', "%H:%M:%S"}, {'R', "%H:%M"}, {'r', "%I:%M:%S %p"}};

const TimeField* FindField(char code) {
  for (const TimeField& f : kTimeFields)
    if (f.code == code) return &f;
  return nullptr;
}

const char* FindCompound(char code) {
  for (const auto& c : kTimeCompounds)
    if (c.code == code) return c.expansion;
  return nullptr;
}

void ConvertTimeFormat(const char* format, Out* out, int depth) {
  bool inQuote = false;
  auto literal = [&](char c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter && !inQuote) {
      out->Put('\'');
      inQuote = true;
    } else if (!letter && inQuote) {
      out->Put('\'');
      inQuote = false;
    }
    if (c == '\'') out->Put('\'');  // a quote inside literal text is doubled
    out->Put(c);
  };
  auto endQuote = [&] {
    if (inQuote) out->Put('\'');
    inQuote = false;
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      literal(*p);
      continue;
    }
    // %[flags][E|O]conversion; the flags '-' and '_' drop the zero padding, '0' adds it.
    char pad = 0;
    ++p;
    while (*p && strchr("-_0^#", *p)) pad = *p++;
    if (*p == 'E' || *p == 'O') ++p;
    if (!*p) break;
    if (*p == '%' || *p == 'n' || *p == 't') {
      literal(*p == '%' ? '%' : ' ');
      continue;
    }
    if (const TimeField* field = FindField(*p)) {
      bool padded = pad == '0' || (pad != '-' && pad != '_' && field->paddedByDefault);
      endQuote();
      out->Put(padded ? field->padded : field->unpadded);
    } else if (const char* expansion = FindCompound(*p); expansion && depth == 0) {
      endQuote();
      ConvertTimeFormat(expansion, out, depth + 1);
    }
    // Anything else (dates, zones) has no place in a time picture.
  }
  endQuote();
}

}  // namespace

uint32_t ExeTimeCalcOffset(uint32_t firstReading) {
  uint32_t start = 0x7FFF0000u | (firstReading & 0xFFFFu);
  if (!(firstReading & 0x80u)) start += 0x80000000u;
  return (start - firstReading) | 1u;
}

uint32_t ExeTimeGetOffset() {
  uint32_t offset = s_clockOffset.load(std::memory_order_relaxed);
  if (!offset) {
    uint32_t fixed = ExeTimeCalcOffset(RawMs());
    // The first store wins; a racing thread adopts it.
    if (s_clockOffset.compare_exchange_strong(offset, fixed, std::memory_order_relaxed))
      offset = fixed;
  }
  return offset;
}

uint32_t ExeTimeGetMs() {
  uint32_t offset = ExeTimeGetOffset();
  return RawMs() + offset;
}

uint64_t ExeTimeGetFileTime() {
  timespec ts;
  int result = clock_gettime(CLOCK_REALTIME, &ts);
  ASSERTMSG(result == 0, "result");
  return uint64_t(int64_t(ts.tv_sec) + kFileTimeToUnixSeconds) * kFileTimePerSecond +
         uint64_t(ts.tv_nsec) / 100u;
}

uint64_t OsPerfCounter() { return MonotonicNs(); }

uint64_t OsPerfFrequency() { return kNsPerSecond; }

uint32_t OsPerfToMilliseconds(uint64_t count) {
  return uint32_t((unsigned __int128)count * 1000u / OsPerfFrequency());
}

uint32_t OsPerfToMicroseconds(uint64_t count) {
  return uint32_t((unsigned __int128)count * 1000000u / OsPerfFrequency());
}

void ExePreciseClockInit(ExePreciseClock* clock) {
  ASSERT(clock);
  clock->frequency = OsPerfFrequency();
  clock->baseCount = OsPerfCounter();
  clock->baseMs = ExeTimeGetMs();
  clock->lastMs = clock->baseMs;
}

uint32_t ExePreciseClockRead(ExePreciseClock* clock) {
  uint64_t counter = OsPerfCounter();
  uint32_t coarse = ExeTimeGetMs();
  return ExePreciseClockUpdate(clock, counter, coarse);
}

uint32_t ExePreciseClockUpdate(ExePreciseClock* clock, uint64_t counter, uint32_t coarseMs) {
  ASSERT(clock);
  uint32_t precise =
      uint32_t((unsigned __int128)(counter - clock->baseCount) * 1000u / clock->frequency);
  uint32_t coarse = coarseMs - clock->baseMs;
  uint32_t result;
  if (precise - coarse <= 100u || coarse - precise <= 100u) {
    result = clock->baseMs + precise;
    clock->lastMs = result;
    // Move the base by whole seconds, so the division stays exact and small.
    if (precise > 1000u && coarse > 1000u) {
      clock->baseMs += 1000u;
      clock->baseCount += clock->frequency;
    }
  } else {
    // The clocks disagree: follow the millisecond clock, but never go back.
    result = coarseMs;
    if (clock->lastMs - coarseMs < 0x7FFFFFFFu) result = clock->lastMs;
    clock->baseCount = counter;
    clock->baseMs = result;
    clock->lastMs = result;
  }
  return result;
}

bool OsFileTimeToDesc(uint64_t fileTime, OsTimeDesc* desc) {
  ASSERT(desc);
  if (fileTime > uint64_t(INT64_MAX)) {
    ClearDesc(desc);
    return false;
  }
  int64_t seconds = int64_t(fileTime / kFileTimePerSecond) - kFileTimeToUnixSeconds;
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t inDay = seconds - days * 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  if (year > kMaxYear) {
    ClearDesc(desc);
    return false;
  }
  desc->year = int32_t(year);
  desc->month = int32_t(month);
  desc->day = int32_t(day);
  desc->dayOfWeek = int32_t(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  desc->hour = int32_t(inDay / 3600);
  desc->minute = int32_t(inDay / 60 % 60);
  desc->second = int32_t(inDay % 60);
  return true;
}

bool OsFileTimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc) {
  ASSERT(desc);
  if (fileTime > uint64_t(INT64_MAX)) {
    ClearDesc(desc);
    return false;
  }
  time_t seconds = time_t(int64_t(fileTime / kFileTimePerSecond) - kFileTimeToUnixSeconds);
  tm local;
  if (!localtime_r(&seconds, &local) || local.tm_year + 1900 < 1601 ||
      local.tm_year + 1900 > kMaxYear) {
    ClearDesc(desc);
    return false;
  }
  desc->year = local.tm_year + 1900;
  desc->month = local.tm_mon + 1;
  desc->day = local.tm_mday;
  desc->dayOfWeek = local.tm_wday;
  desc->hour = local.tm_hour;
  desc->minute = local.tm_min;
  desc->second = local.tm_sec;
  return true;
}

uint64_t OsDescToFileTime(const OsTimeDesc& desc) {
  // Validate before converting: a calendar conversion would quietly normalise
  // month 13 into January of the next year.
  if (desc.year < 1601 || desc.year > kMaxYear) return 0;
  if (desc.month < 1 || desc.month > 12) return 0;
  if (desc.day < 1 || desc.day > DaysInMonth(desc.year, desc.month)) return 0;
  if (desc.hour < 0 || desc.hour > 23 || desc.minute < 0 || desc.minute > 59 || desc.second < 0 ||
      desc.second > 59)
    return 0;
  int64_t days = DaysFromCivil(desc.year, unsigned(desc.month), unsigned(desc.day));
  int64_t seconds = days * 86400 + desc.hour * 3600 + desc.minute * 60 + desc.second;
  return uint64_t(seconds + kFileTimeToUnixSeconds) * kFileTimePerSecond;
}

void OsTimeFormatToPicture(const char* format, char* picture, size_t chars) {
  ASSERT(format);
  ASSERT(picture || !chars);
  Out out{picture, chars};
  ConvertTimeFormat(format, &out, 0);
  if (chars) picture[out.used] = 0;
}

unsigned OsTimeFormatFlagsFromPicture(const char* picture) {
  bool twoDigit = false, upperH = false, marker = false, inQuote = false;
  for (const char* p = picture; *p; ++p) {
    if (*p == '\'') {
      inQuote = !inQuote;
      continue;
    }
    if (inQuote) continue;
    if ((p[0] == 'h' || p[0] == 'H') && (p[1] == 'h' || p[1] == 'H')) twoDigit = true;
    if (*p == 'H') upperH = true;
    if (*p == 't') marker = true;
  }
  unsigned flags = twoDigit ? OS_TIME_FORMAT_TWO_DIGIT : 0;
  if (upperH)
    flags |= OS_TIME_FORMAT_24HOUR;
  else if (marker)
    flags |= OS_TIME_FORMAT_AMPM;
  return flags;
}

unsigned OsTimeFormatFlagsFromPosix(const char* format) {
  char picture[80];
  OsTimeFormatToPicture(format, picture, sizeof(picture));
  return OsTimeFormatFlagsFromPicture(picture);
}

unsigned OsGetTimeFormatFlags() {
  // The user's LC_TIME from the environment, without touching the process locale.
  locale_t user = newlocale(LC_TIME_MASK, "", locale_t(0));
  if (!user) return OsTimeFormatFlagsFromPosix(nl_langinfo(T_FMT));
  unsigned flags = OsTimeFormatFlagsFromPosix(nl_langinfo_l(T_FMT, user));
  freelocale(user);
  return flags;
}

unsigned OsCreateGuid(uint8_t guid[16]) {
  ASSERT(guid);
  size_t got = 0;
  while (got < 16) {
    ssize_t n = getrandom(guid + got, 16 - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      memset(guid, 0, 16);
      return 0;
    }
    got += size_t(n);
  }
  // Version 4 in the high nibble of the third field (stored little-endian, so
  // byte 7), the variant 10xx in the top bits of byte 8.
  guid[7] = uint8_t((guid[7] & 0x0F) | 0x40);
  guid[8] = uint8_t((guid[8] & 0x3F) | 0x80);
  return 1;
}

namespace {

// Converts at most maxBytes bytes of the OS's ANSI text (UTF-8), cut back to a
// whole character.
void CopyOsName(const char* name, size_t maxBytes, size_t chars, wchar* dst) {
  if (!chars) return;
  char cut[260];
  size_t len = strnlen(name, maxBytes < sizeof(cut) - 1 ? maxBytes : sizeof(cut) - 1);
  memcpy(cut, name, len);
  // Never keep the first bytes of a character whose last bytes were cut off.
  while (len && (uint8_t(name[len]) & 0xC0) == 0x80) --len;
  cut[len] = 0;
  StrAnsiToWide(dst, cut, unsigned(chars < 0x7FFFFFFF ? chars : 0x7FFFFFFF));
}

}  // namespace

void OsGetComputerName(size_t chars, wchar* dst) {
  ASSERT(dst || !chars);
  char host[256];
  if (gethostname(host, sizeof(host)) != 0) {
    if (chars) dst[0] = 0;
    return;
  }
  host[sizeof(host) - 1] = 0;
  if (char* dot = strchr(host, '.')) *dot = 0;
  CopyOsName(host, 15, chars, dst);
}

void OsGetUserName(size_t chars, wchar* dst) {
  ASSERT(dst || !chars);
  char buffer[4096];
  passwd entry;
  passwd* found = nullptr;
  const char* name = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found)
    name = found->pw_name;
  if (!name || !*name) name = getenv("USER");
  if (!name) name = "";
  CopyOsName(name, 256, chars, dst);
}

void OsSetFileEveryoneAccess(const wchar* path) {
  // Deliberately nothing: the Windows form gave the file an access list open to
  // every user; the equivalent here would be a world-writable file.
  (void)path;
}

void OsCivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  CivilFromDays(days, year, month, day);
}
