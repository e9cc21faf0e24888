// Clocks and OS time: the process's millisecond clock, the precise clock of the
// worker threads, the performance counter, file times and their calendar form,
// the user's time format, GUIDs, and the computer and user names.
#pragma once

#include "base/rtl/types.h"

// The millisecond clock: unsigned 32-bit, compared by signed difference. It runs
// over the monotonic clock plus a per-process offset chosen so that it starts less
// than 65.5 seconds before a 2^31 or a 2^32 wrap: every run meets the wrap soon
// after start, so code that compares times wrongly fails early and everywhere.
uint32_t ExeTimeGetMs();
// The offset for a first raw reading t: the start value is 0x7FFF0000 | (t & 0xFFFF),
// plus 0x80000000 when bit 7 of t is clear; the offset is (start - t) | 1 (odd, so
// never 0, which means "not fixed yet").
uint32_t ExeTimeCalcOffset(uint32_t firstReading);
// The offset in use (fixed by the static set-up, or on first use).
uint32_t ExeTimeGetOffset();

// The current system time as a file time: 100 ns units since 1601-01-01 UTC.
uint64_t ExeTimeGetFileTime();

// The performance counter: nanoseconds of the monotonic clock.
uint64_t OsPerfCounter();
uint64_t OsPerfFrequency();  // counts per second
// count * 1000 / frequency and the low 32 bits of count * 1000000 / frequency,
// computed without overflow for any count.
uint32_t OsPerfToMilliseconds(uint64_t count);
uint32_t OsPerfToMicroseconds(uint64_t count);

// A clock on the millisecond clock's scale that follows the performance counter,
// never strays more than 100 ms from ExeTimeGetMs and never runs backwards. One
// per thread.
struct ExePreciseClock {
  uint64_t frequency;
  uint64_t baseCount;
  uint32_t baseMs;
  uint32_t lastMs;
};
void ExePreciseClockInit(ExePreciseClock* clock);
uint32_t ExePreciseClockRead(ExePreciseClock* clock);
// One step of ExePreciseClockRead on readings taken by the caller (tests inject them).
uint32_t ExePreciseClockUpdate(ExePreciseClock* clock, uint64_t counter, uint32_t coarseMs);

// A calendar description of a file time.
struct OsTimeDesc {
  int32_t year;
  int32_t month;      // 1..12
  int32_t day;        // 1..31
  int32_t dayOfWeek;  // 0 = Sunday
  int32_t hour;
  int32_t minute;
  int32_t second;
};
// UTC fields of a file time; false (and all fields 0) for a file time after the
// year 30827, which has no calendar form.
bool OsFileTimeToDesc(uint64_t fileTime, OsTimeDesc* desc);
// The same after conversion to the user's local time.
bool OsFileTimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc);
// The file time of a UTC description (milliseconds 0), or 0 when a field is out
// of range (years 1601..30827, a day that exists in its month, 0..23:0..59:0..59).
// The day of week is not read.
uint64_t OsDescToFileTime(const OsTimeDesc& desc);

constexpr unsigned OS_TIME_FORMAT_24HOUR = 1;     // the time format uses a 24-hour clock
constexpr unsigned OS_TIME_FORMAT_AMPM = 2;       // it shows an AM/PM marker (only without 24-hour)
constexpr unsigned OS_TIME_FORMAT_TWO_DIGIT = 4;  // hours are written with two digits
// Flags of the user's locale time format (LC_TIME of the environment).
unsigned OsGetTimeFormatFlags();
// The same for a POSIX time format (as nl_langinfo(T_FMT) gives it): the format is
// rewritten into the picture form (HH, H, hh, h, mm, ss, tt; literal text quoted)
// and the flags are read from the picture.
unsigned OsTimeFormatFlagsFromPosix(const char* format);
// The picture form of a POSIX time format, at most chars - 1 characters.
void OsTimeFormatToPicture(const char* format, char* picture, size_t chars);
// Flags of a picture-form format: 4 when it holds "hh" in any case, then 1 when it
// holds "H", else 2 when it holds "t". Quoted literal text is not read.
unsigned OsTimeFormatFlagsFromPicture(const char* picture);

// 16 new GUID bytes in memory order {u32, u16, u16, 8 bytes}, random with the
// version-4 and variant bits set. Returns 1, or 0 with 16 zero bytes when the
// system has no random bytes to give.
unsigned OsCreateGuid(uint8_t guid[16]);

// The computer name (the host name up to its first dot, at most 15 bytes) and the
// user name (at most 256 bytes), converted to wide. Empty on failure.
void OsGetComputerName(size_t chars, wchar* dst);
void OsGetUserName(size_t chars, wchar* dst);

// Giving a file an access list that lets everyone write it has no safe equivalent
// here: files keep the permissions of their creation (the user's umask). Does
// nothing.
void OsSetFileEveryoneAccess(const wchar* path);

// The proleptic Gregorian date of a day counted from 1970-01-01 (negative
// before). Pure arithmetic: usable from a signal handler.
void OsCivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day);
