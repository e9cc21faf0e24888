// Rules that produce coded strings of the text system: clock times, dates,
// durations and elapsed times, key names, and observed-match titles. The texts
// are string ids with parameter slots: 1..6 numbers, 7..9 literal texts, 10..12
// nested coded strings.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
// The rules use TextEncode and TextEncodeParamsV of the text service; whoever
// links krz_const_text links the text service too (its test links a fake).
#include "engine/text/text.h"

enum : unsigned {
  CONST_CLOCK_24_HOUR = 0x1,
  CONST_CLOCK_AM_PM = 0x2,
  CONST_CLOCK_TWO_DIGIT_HOUR = 0x4,
  CONST_CLOCK_UNIVERSAL = 0x8,
};

// Times are file times, broken down in local time (universal with
// CONST_CLOCK_UNIVERSAL for the clock).
const wchar* ConstTimeFormatClock(uint64_t fileTime, unsigned flags);
const wchar* ConstTimeFormatDateLong(uint64_t fileTime);
const wchar* ConstTimeFormatDateShort(uint64_t fileTime, bool form);
const wchar* ConstTimeGetMonthText(unsigned month, bool shortName);
const wchar* ConstTimeFormatDuration(uint32_t seconds);
const wchar* ConstTimeFormatHoursMinutes(uint32_t seconds);
const wchar* ConstTimeFormatElapsed(uint32_t seconds);
const wchar* ConstTimeFormatElapsedDesc(unsigned unit, uint32_t count);

// Names of engine key codes; ConstKeyGetShortName only for 128..297.
const wchar* ConstKeyGetName(unsigned key);
const wchar* ConstKeyGetShortName(unsigned key);
// What a command 128..297 does, as the key bindings page shows it: the
// command's second text (for now the same as its short name).
const wchar* ConstKeyGetDescription(unsigned command);
// Where key names get a key's character (OsInputKeyToChar by default); for tests.
using ConstKeyCharProc = uint32_t (*)(uint32_t engineKey);
void ConstKeySetCharSource(ConstKeyCharProc proc);

// The title of an observed match by its kind 0..4, with its two numbers.
const wchar* ConstObserveGetMatchText(unsigned kind, uint32_t first, uint32_t second);
