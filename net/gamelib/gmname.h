// Names that players choose: per writing system the characters a name may
// hold, where they may stand, and how long it may be.
//
// Names are UTF-16; destination sizes are in characters including the
// terminator. A check copies the name into its destination with "#" in place
// of every rejected character, so the interface can show what is wrong.
#pragma once

#include "base/rtl/types.h"
#include "net/gamelib/gmresult.h"

// Writing systems of names.
constexpr unsigned NAME_MODE_CHS = 0;  // Simplified Chinese
constexpr unsigned NAME_MODE_CHT = 1;  // Traditional Chinese
constexpr unsigned NAME_MODE_ENGLISH = 2;
constexpr unsigned NAME_MODE_JPN = 3;
constexpr unsigned NAME_MODE_KOR = 4;
constexpr unsigned NAME_MODES = 5;

// Rule bits: the rules of a mode, and the same bits reported as failed.
constexpr unsigned NAME_RULE_FLAG_MAXIMUM_CHARS = 0x01;
constexpr unsigned NAME_RULE_FLAG_MINIMUM_CHARS = 0x02;
constexpr unsigned NAME_RULE_FLAG_NATIVE_CHARS = 0x04;  // a character of the mode's script
// Set in the English rules; reported for an empty English name or one without
// the space a two-word name needs.
constexpr unsigned NAME_RULE_FLAG_ENGLISH_WORDS = 0x08;
constexpr unsigned NAME_RULE_FLAG_NO_FOREIGN_CHARS = 0x10;  // also misplaced characters
constexpr unsigned NAME_RULE_FLAG_NO_DIGITS = 0x20;
constexpr unsigned NAME_RULE_FLAG_NO_SPACES = 0x40;

// The rules every check of a mode requires.
constexpr unsigned NAME_RULE_FLAGS_ENGLISH_FORCE = 0x33;
constexpr unsigned NAME_RULE_FLAGS_CHS_FORCE = 0x73;
constexpr unsigned NAME_RULE_FLAGS_CHT_FORCE = 0x73;
constexpr unsigned NAME_RULE_FLAGS_JPN_FORCE = 0x73;
constexpr unsigned NAME_RULE_FLAGS_KOR_ANY = 0x13;  // at least one of these

// What a name is for: creator types 0 and 1 (A and B: character names, B
// allowing longer English and Korean names) and 2 (C: short names).
constexpr unsigned NAME_CREATOR_TYPES = 3;

// Drops leading and trailing white space, collapses inner runs into one space
// and writes each word capitalised (ASCII letters). GM_RESULT_INCOMPLETE when
// fewer than 2 characters remain, else GM_RESULT_OK.
int GmNameNormalize(wchar* name);

// The rules of creator types 0 and 1 (0 for an unknown mode), and of type 2.
unsigned GmNameGetRules(unsigned mode);
unsigned GmNameGetRulesC(unsigned mode);

// The name modes a territory offers to creator types 0/1 and to type 2; the
// first is the territory's own.
const unsigned* GmNameGetModes(unsigned territory, unsigned* outCount);
const unsigned* GmNameGetModesC(unsigned territory, unsigned* outCount);

// Minimum and maximum counted characters of a mode for creator type 0, 1, 2
// (0 and 0 for an unknown mode).
void GmNameGetLimitsA(unsigned mode, unsigned* outMin, unsigned* outMax);
void GmNameGetLimitsB(unsigned mode, unsigned* outMin, unsigned* outMax);
void GmNameGetLimitsC(unsigned mode, unsigned* outMin, unsigned* outMax);

// Copies src into dst (dstChars > 1) and checks it with the creator type's
// rules and limits: *outFailedRuleFlags gets the failed rule bits (0 when the
// name is acceptable), *outVacantCount the counted characters still free.
void GmNameValidateA(wchar* dst, const wchar* src, unsigned dstChars, unsigned mode,
                     unsigned* outFailedRuleFlags, unsigned* outVacantCount);
void GmNameValidateB(wchar* dst, const wchar* src, unsigned dstChars, unsigned mode,
                     unsigned* outFailedRuleFlags, unsigned* outVacantCount);
void GmNameValidateC(wchar* dst, const wchar* src, unsigned dstChars, unsigned mode,
                     unsigned* outFailedRuleFlags, unsigned* outVacantCount);
