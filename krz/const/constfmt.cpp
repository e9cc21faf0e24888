/*
 * Turns file times, second counts, engine key codes and match kinds into coded strings by choosing
 * a string id and filling numbered parameter slots. Formatters with parameters end in Encode,
 * which flattens slot and value pairs into the array TextEncodeParamsV takes; texts without
 * parameters go straight to TextEncode. Nested strings are encoded first and passed by pointer,
 * and literal texts are passed as pointers to stack buffers, so the text service has to finish
 * reading those before it returns. The one piece of state that changes between calls is the
 * character source for key names.
 */
#include "krz/const/constfmt.h"

#include <atomic>
#include <initializer_list>

#include "base/os/osinput.h"
#include "base/os/ostime.h"
#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "krz/const/constdata.h"

namespace {

// Parameter slots by kind.
enum : uintptr_t { NUM1 = 1, NUM2 = 2, NUM3 = 3, NUM4 = 4, LIT7 = 7, LIT8 = 8, LIT9 = 9 };
enum : uintptr_t { NEST10 = 10, NEST11 = 11, NEST12 = 12 };

// The list may hold at most 15 values, since the closing 0 needs the last slot. The longest one
// here is the long date with four pairs, which gives a count of 9: the count passed on includes
// the closing 0.
const wchar* Encode(uint32_t stringId, std::initializer_list<uintptr_t> pairs) {
  uintptr_t slots[16];
  unsigned n = 0;
  for (uintptr_t v : pairs) slots[n++] = v;
  slots[n++] = 0;
  return TextEncodeParamsV(stringId, n, slots);
}
uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

constexpr uint32_t STRING_AM = 1632, STRING_PM = 1633;
// Entry 0 is filler so that months 1..12 index directly; callers assert that the month is not 0.
constexpr uint32_t s_monthStr[13] = {0,    1606, 1607, 1608, 1609, 1610, 1611,
                                     1612, 1613, 1614, 1615, 1616, 1617};
constexpr uint32_t s_monthShortStr[13] = {0,    1618, 1619, 1620, 1621, 1622, 1623,
                                          1624, 1625, 1626, 1627, 1628, 1629};
// Weekday name string ids (Sunday first): game data of the language string
// files, the empty string until supplied.
constexpr uint32_t s_dayStr[7] = {CONST_STRING_NONE, CONST_STRING_NONE, CONST_STRING_NONE,
                                  CONST_STRING_NONE, CONST_STRING_NONE, CONST_STRING_NONE,
                                  CONST_STRING_NONE};
// Indexed by the unit TimeSplitInterval reports, or by a caller's own unit 0..6.
constexpr uint32_t s_unitStrs[7] = {1636, 1637, 1638, 1639, 1640, 1641, 1642};

// The broken-down time, or false when the file time cannot be described.
bool Describe(uint64_t fileTime, bool universal, OsTimeDesc* desc) {
  return universal ? OsFileTimeToDesc(fileTime, desc) : OsFileTimeToLocalDesc(fileTime, desc);
}

// Atomic so that the source can be swapped while another thread looks up a name. It never holds
// null, because the setter replaces null with the default.
std::atomic<ConstKeyCharProc> s_keyChar{OsInputKeyToChar};

// The numbering of an engine input from 128: number 0 for none.
struct KeyNumber {
  uint32_t number;
  uint32_t group;
};
// Both ends of a range are inclusive and the number is key - base, so 129 gives 1. The range from
// 198 starts at 9 (198 - 189) and runs to 12. Groups 1..7 hold eight keys each, so 237 is number 1
// of group 2.
KeyNumber NumberInput(unsigned key) {
  struct Range {
    unsigned first, last, base, group;
  };
  static constexpr Range s_ranges[] = {
      {129, 132, 128, 0}, {150, 157, 149, 0}, {164, 171, 163, 0}, {180, 181, 179, 0},
      {198, 201, 189, 0}, {229, 236, 228, 1}, {237, 244, 236, 2}, {245, 252, 244, 3},
      {262, 269, 261, 4}, {270, 277, 269, 5}, {278, 285, 277, 6}, {286, 293, 285, 7},
  };
  for (const Range& r : s_ranges)
    if (key >= r.first && key <= r.last) return {key - r.base, r.group};
  return {0, 0};
}

// A key with a group also has a number, so the group is tested first; a key outside the ranges
// gets its string without parameters.
const wchar* EncodeInput(uint32_t stringId, unsigned key) {
  KeyNumber n = NumberInput(key);
  if (n.group) return Encode(stringId, {NUM1, n.number, NUM2, n.group});
  if (n.number) return Encode(stringId, {NUM1, n.number});
  return TextEncode(stringId);
}

}  // namespace

const wchar* ConstTimeFormatClock(uint64_t fileTime, unsigned flags) {
  bool use24 = flags & CONST_CLOCK_24_HOUR;
  bool showAmPm = flags & CONST_CLOCK_AM_PM;
  ASSERT(!showAmPm || !use24);
  OsTimeDesc t;
  if (!Describe(fileTime, flags & CONST_CLOCK_UNIVERSAL, &t)) return TextEncode(0);
  // On the 12-hour clock both 0 and 12 leave remainder 0 and show as 12, while 13 shows as 1.
  unsigned hour = use24 ? unsigned(t.hour) : (unsigned(t.hour) % 12 ? unsigned(t.hour) % 12 : 12);
  wchar hourText[16], minuteText[16];
  StrPrintf(hourText, arrsize(hourText), (flags & CONST_CLOCK_TWO_DIGIT_HOUR) ? u"%02u" : u"%u",
            hour);
  StrPrintf(minuteText, arrsize(minuteText), u"%02u", unsigned(t.minute));
  const wchar* half = TextEncode(t.hour >= 12 ? STRING_PM : STRING_AM);
  // The half-day text fills slot 12 under both ids, even when the am/pm flag is not set.
  return Encode(showAmPm ? 1634 : 100275,
                {LIT7, Ptr(hourText), LIT8, Ptr(minuteText), NEST12, Ptr(half)});
}

const wchar* ConstTimeFormatDateLong(uint64_t fileTime) {
  OsTimeDesc t;
  if (!Describe(fileTime, false, &t)) return TextEncode(0);
  unsigned month = unsigned(t.month), dayOfWeek = unsigned(t.dayOfWeek);
  ASSERT(month);
  ASSERT(month < arrsize(s_monthStr));
  ASSERT(dayOfWeek < arrsize(s_dayStr));
  const wchar* day = TextEncode(s_dayStr[dayOfWeek]);
  const wchar* monthText = TextEncode(s_monthStr[month]);
  // Narrowing the year to 32 bits first keeps the upper half of a 64-bit slot zero.
  return Encode(1631, {NEST10, Ptr(day), NUM2, uintptr_t(t.day), NEST12, Ptr(monthText), NUM4,
                       uintptr_t(uint32_t(t.year))});
}

const wchar* ConstTimeFormatDateShort(uint64_t fileTime, bool form) {
  OsTimeDesc t;
  if (!Describe(fileTime, false, &t)) return TextEncode(0);
  return Encode(form ? 1630 : 61774, {NUM2, uintptr_t(t.day), NUM3, uintptr_t(t.month), NUM4,
                                      uintptr_t(uint32_t(t.year))});
}

const wchar* ConstTimeGetMonthText(unsigned month, bool shortName) {
  ASSERT(month);
  ASSERT(month < arrsize(s_monthStr));
  return TextEncode(shortName ? s_monthShortStr[month] : s_monthStr[month]);
}

// Hours are not wrapped at 24. For 7261 seconds, 7261 % 3600 is 61, giving minutes 01 and seconds
// 01, with hours 02. Below one hour slot 7 is left out and another id is used.
const wchar* ConstTimeFormatDuration(uint32_t seconds) {
  wchar hours[16], minutes[16], secs[16];
  StrPrintf(minutes, arrsize(minutes), u"%02u", seconds % 3600 / 60);
  StrPrintf(secs, arrsize(secs), u"%02u", seconds % 60);
  if (seconds / 3600 == 0) return Encode(31896, {LIT8, Ptr(minutes), LIT9, Ptr(secs)});
  StrPrintf(hours, arrsize(hours), u"%02u", seconds / 3600);
  return Encode(31895, {LIT7, Ptr(hours), LIT8, Ptr(minutes), LIT9, Ptr(secs)});
}

// Leftover seconds are dropped, not rounded: 12359 gives 3 hours and 25 minutes.
const wchar* ConstTimeFormatHoursMinutes(uint32_t seconds) {
  const wchar* hoursUnit = TextEncode(1638);
  const wchar* minutesUnit = TextEncode(1637);
  return Encode(59835, {NUM1, seconds / 3600, NEST10, Ptr(hoursUnit), NUM2, seconds % 3600 / 60,
                        NEST11, Ptr(minutesUnit)});
}

const wchar* ConstTimeFormatElapsedDesc(unsigned unit, uint32_t count) {
  ASSERTMSG(unit < arrsize(s_unitStrs), "simpleElapsedDesc.timeUnit < arrsize(s_unitStrs)");
  const wchar* unitText = TextEncode(s_unitStrs[unit]);
  return Encode(1635, {NUM1, count, NEST10, Ptr(unitText)});
}

const wchar* ConstTimeFormatElapsed(uint32_t seconds) {
  TimeInterval interval;
  TimeSplitInterval(seconds, &interval);
  return ConstTimeFormatElapsedDesc(interval.unit, interval.count);
}

void ConstKeySetCharSource(ConstKeyCharProc proc) { s_keyChar = proc ? proc : OsInputKeyToChar; }

const wchar* ConstKeyGetName(unsigned key) {
  if (key < CONST_KEY_DEFAULTS) {
    // Keys 91..106 skip the character lookup, so 95..104 keep their numbered names even if the
    // source would return a digit.
    if (key < 91 || key > 106) {
      uint32_t ch = s_keyChar.load()(key);
      // Rejects 0 (no character), control codes, the blank and 127; such keys fall through to
      // their own string.
      if (ch > 32 && ch != 127) {
        wchar text[3] = {};
        if (ch >= 0x10000) {
          // Characters above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
          // splits into 0xD83D and 0xDE00. The third, zeroed unit ends the text.
          text[0] = wchar(0xD800 + ((ch - 0x10000) >> 10));
          text[1] = wchar(0xDC00 + ((ch - 0x10000) & 0x3FF));
        } else {
          text[0] = wchar(ch);
        }
        return Encode(8, {LIT7, Ptr(text)});
      }
    }
    uint32_t own = ConstKeyNameGet(key);
    // The offsets number these runs 1..12 for keys 32..43, 0..9 for 95..104 and 1..5 for 107..111.
    if (key >= 32 && key <= 43) return Encode(own, {NUM1, key - 31});
    if (key >= 95 && key <= 104) return Encode(own, {NUM1, key - 95});
    if (key >= 107 && key <= 111) return Encode(own, {NUM1, key - 106});
    return TextEncode(own);
  }
  return EncodeInput(ConstKeyInfoGet(key, 0), key);
}

const wchar* ConstKeyGetShortName(unsigned key) {
  ASSERT(key >= CONST_KEY_FIRST);
  ASSERT(key < CONST_KEY_TERM);
  return EncodeInput(ConstKeyInfoGet(key, 1), key);
}

const wchar* ConstKeyGetDescription(unsigned command) {
  ASSERT(command >= CONST_KEY_FIRST);
  ASSERT(command < CONST_KEY_TERM);
  return EncodeInput(ConstKeyInfoGet(command, 1), command);
}

const wchar* ConstObserveGetMatchText(unsigned kind, uint32_t first, uint32_t second) {
  static constexpr uint32_t s_matchStr[5] = {73504, 73499, 73500, 73501, 73497};
  // Kinds of 5 and above share one fallback id instead of asserting.
  uint32_t id = kind < 5 ? s_matchStr[kind] : 73496;
  return Encode(id, {NUM1, first, NUM2, second});
}
