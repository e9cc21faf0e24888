/*
 * Copies a name while judging it character by character, and reports the failed rule bits and the
 * counted room left. The A, B and C entry points differ just in the creator type they give
 * Validate, which picks rules, limits and call flags and hands them to NameCheck. NameCheck asks
 * Classify about each character, carries the previous character's class along to judge placement,
 * and settles the whole-name rules once the terminator is found. Normalising and the lookups of
 * rules, modes and limits work apart from the check.
 */
#include "net/gamelib/gmname.h"

#include <cstdint>

#include "base/rtl/assert.h"
#include "base/services/namecjk.h"
#include "base/services/tokentable.h"

namespace {

// Creator types' rules and limits by mode.
constexpr unsigned kRules[NAME_MODES] = {0x77, 0x77, 0x3B, 0x77, 0x17};
// Holds neither the native-script bit 0x04 nor the word bit 0x08, so Latin letters alone pass in
// every mode. Bits 0x20 and 0x40 make digits and spaces fail even in Korean, whose own rules 0x17
// allow them.
constexpr unsigned kRulesC = 0x73;
// Indexed by NAME_MODE and measured in counted characters, where a wide character is 2. Two
// ideographs reach the 4 of Simplified Chinese; one ideograph and one letter reach the 3 of
// Traditional Chinese.
constexpr unsigned kMinA[NAME_MODES] = {4, 3, 3, 4, 3};
constexpr unsigned kMaxA[NAME_MODES] = {16, 16, 19, 16, 19};
constexpr unsigned kMaxB[NAME_MODES] = {16, 16, 31, 16, 31};
constexpr unsigned kMinC = 2;
constexpr unsigned kMaxC = 4;

// Call flags of a check.
constexpr unsigned kCallNoSpaceRequired = 1;  // English: one word will do
constexpr unsigned kCallRelaxedCase = 2;      // any letter may start, capitals may follow letters
constexpr unsigned kCallWideCountOnce = 4;    // ideographs and kana count 1, not 2
constexpr unsigned kCallFlagsC = kCallRelaxedCase | kCallWideCountOnce;

// Modes by territory; territories past the table use the first.
constexpr unsigned kModesEnglish[] = {NAME_MODE_ENGLISH};
constexpr unsigned kModesKor[] = {NAME_MODE_KOR, NAME_MODE_ENGLISH};
constexpr unsigned kModesCht[] = {NAME_MODE_CHT, NAME_MODE_ENGLISH};
constexpr unsigned kModesJpn[] = {NAME_MODE_JPN, NAME_MODE_ENGLISH};
constexpr unsigned kModesChs[] = {NAME_MODE_CHS, NAME_MODE_ENGLISH};
struct ModeList {
  const unsigned* modes;
  unsigned count;
};
// Indexed by territory. Each list must start with the territory's own mode, because
// GmNameGetModesC returns the same pointer with a count of 1.
constexpr ModeList kModes[] = {
    {kModesEnglish, 1}, {kModesKor, 2}, {kModesEnglish, 1}, {kModesCht, 2},
    {kModesJpn, 2},     {kModesChs, 2}, {kModesChs, 2},
};
// Type 2 offers only each territory's own mode: the first of the list above.

// Character classes (bits), and the "after" sets of classes that may precede
// a character. At the start the previous class is OTHER with the relaxed call
// flag, else SPACE.
constexpr uint16_t kOther = 0x001;
constexpr uint16_t kSpace = 0x002;
constexpr uint16_t kSmall = 0x004;
constexpr uint16_t kCapital = 0x008;
constexpr uint16_t kDigit = 0x010;
constexpr uint16_t kSyllable = 0x020;
constexpr uint16_t kIdeograph = 0x040;
constexpr uint16_t kKana = 0x080;
constexpr uint16_t kMiddleDot = 0x100;
constexpr uint16_t kLongVowel = 0x200;
constexpr uint16_t kAnything = 0xFFFF;
constexpr wchar kReplacement = u'#';
constexpr wchar kMiddleDotChar = 0x30FB;
constexpr wchar kLongVowelChar = 0x30FC;

// The verdict on one character. It is in place when after shares a bit with the previous
// character's cls; replaced is independent of that, so a character can be rejected without being
// misplaced.
struct CharClass {
  uint16_t cls;
  uint16_t after;
  bool replaced;  // always written as "#"
  bool wide;      // counts twice unless the wide-count-once call flag is set
};

bool IsIdeograph(wchar ch) { return ch >= NAME_CJK_FIRST && ch <= NAME_CJK_LAST; }
bool IsSyllable(wchar ch) { return ch >= 0xAC00 && ch <= 0xD7A3; }

// The ideograph class bit each mode's names may use.
uint8_t IdeographBit(unsigned mode) {
  switch (mode) {
    case NAME_MODE_CHS:
      return 0x40;
    case NAME_MODE_CHT:
      return 0x10;
    case NAME_MODE_JPN:
      return 0x04;
    default:
      return 0;
  }
}

// Letters are settled first, then the mode's own characters; what remains goes to the ideograph
// test that Chinese and Japanese share. Strict case lets a capital stand only at the start or
// after a space or foreign character: in "AbC" the C follows a small letter and is misplaced.
CharClass Classify(unsigned mode, unsigned rules, bool relaxed, wchar ch) {
  constexpr CharClass kRejected = {kOther, kAnything, true, false};
  // Latin letters are allowed in every mode; which classes a capital or a
  // small letter may follow widens with the mode's own script.
  uint16_t script = mode == NAME_MODE_KOR       ? kSyllable
                    : mode == NAME_MODE_JPN     ? uint16_t(kIdeograph | kKana)
                    : mode == NAME_MODE_ENGLISH ? 0
                                                : kIdeograph;
  if (ch >= u'A' && ch <= u'Z') {
    uint16_t after = relaxed ? uint16_t(kOther | kSpace | kSmall | kCapital | script)
                             : uint16_t(kOther | kSpace);
    return {kCapital, after, false, false};
  }
  if (ch >= u'a' && ch <= u'z') {
    uint16_t after = kOther | kSmall | kCapital | script;
    if (mode == NAME_MODE_KOR) after |= kDigit;
    return {kSmall, after, false, false};
  }

  switch (mode) {
    case NAME_MODE_ENGLISH:
      // A space may follow anything but a space, so of two in a row the second is marked, as is
      // one at a strict start.
      if (ch == u' ')
        return {kSpace, uint16_t(~kSpace), (rules & NAME_RULE_FLAG_NO_SPACES) != 0, false};
      if (ch >= u'0' && ch <= u'9') return {kDigit, kAnything, true, false};
      return kRejected;

    case NAME_MODE_KOR:
      if (IsSyllable(ch)) return {kSyllable, kAnything, false, false};
      if (ch >= u'0' && ch <= u'9')
        return {kDigit, kAnything, (rules & NAME_RULE_FLAG_NO_DIGITS) != 0, false};
      if (ch == u' ')
        return {kSpace, uint16_t(~kSpace), (rules & NAME_RULE_FLAG_NO_SPACES) != 0, false};
      return kRejected;

    case NAME_MODE_JPN:
      // Neither mark is in its own set or the other's, so of two marks in a row the second becomes
      // "#". A mark at the start fails as well.
      if (ch == kMiddleDotChar)
        return {kMiddleDot, kSmall | kCapital | kDigit | kSyllable | kIdeograph | kKana, false,
                true};
      if (ch == kLongVowelChar) return {kLongVowel, kIdeograph | kKana, false, true};
      if ((ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch <= 0x30FA))
        return {kKana, kAnything, false, true};
      break;

    default:
      break;
  }
  // Chinese and Japanese: ideographs of the mode's class; spaces, digits and
  // everything else are rejected.
  if (IsIdeograph(ch) && (NameCjkCharClass(ch) & IdeographBit(mode)))
    return {kIdeograph, kAnything, false, true};
  if (ch == u' ') return {kSpace, kAnything, true, false};
  if (ch >= u'0' && ch <= u'9') return {kDigit, kAnything, true, false};
  return kRejected;
}

struct NameLimits {
  unsigned rules;
  unsigned minimum;
  unsigned maximum;
  unsigned callFlags;
};

// Works in two passes. The first copies and classifies up to dstChars characters and gathers what
// was seen; the second runs just when the name is too long, cuts the copy and marks the excess.
// dst must not overlap src, because later steps read src again after dst has been altered.
void NameCheck(wchar* dst, const wchar* src, unsigned dstChars, unsigned mode,
               const NameLimits& limits, unsigned* outFailed, unsigned* outVacant) {
  const unsigned rules = limits.rules;
  const unsigned flags = limits.callFlags;
  const bool relaxed = (flags & kCallRelaxedCase) != 0;
  const bool english = mode == NAME_MODE_ENGLISH;
  const bool korean = mode == NAME_MODE_KOR;
  const bool japanese = mode == NAME_MODE_JPN;
  switch (mode) {
    case NAME_MODE_ENGLISH:
      ASSERT((rules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE);
      break;
    case NAME_MODE_KOR:
      ASSERT(rules & NAME_RULE_FLAGS_KOR_ANY);
      break;
    default:
      ASSERT((rules & NAME_RULE_FLAGS_CHS_FORCE) == NAME_RULE_FLAGS_CHS_FORCE);
      break;
  }
  ASSERTMSG(dstChars > 1, "cchMaxDst");
  ASSERT(limits.maximum > 1);

  auto countOf = [flags](const CharClass& c) {
    return c.wide && !(flags & kCallWideCountOnce) ? 2u : 1u;
  };

  unsigned failed = 0;
  unsigned counted = 0;
  // The start acts as a virtual character. In strict case it is a space, which a capital may
  // follow but a small letter or another space may not; in relaxed case it is OTHER, which both
  // kinds of letter may follow.
  unsigned previous = relaxed ? kOther : kSpace;
  unsigned seen = 0;
  bool misplaced = false;
  bool terminated = false;
  unsigned n = 0;
  for (; n < dstChars; ++n) {
    wchar ch = src[n];
    if (!ch) {
      dst[n] = 0;
      terminated = true;
      break;
    }
    CharClass c = Classify(mode, rules, relaxed, ch);
    wchar out = ch;
    // Only the copy changes; the class carried forward is that of the source character. After the
    // misplaced second space in "Abc  Def" the D is therefore still accepted.
    if (!(c.after & previous)) {
      out = kReplacement;
      misplaced = true;
    }
    if (c.replaced) out = kReplacement;
    dst[n] = out;
    counted += countOf(c);
    // In English a digit stands for any other character to its successor.
    previous = english && c.cls == kDigit ? kOther : c.cls;
    seen |= c.cls;
  }

  // Without a terminator in the first dstChars characters only MAXIMUM_CHARS is reported, since
  // the other rules would judge a mere part of the name.
  if (terminated) {
    if (counted < limits.minimum) failed |= NAME_RULE_FLAG_MINIMUM_CHARS;
    // Every minimum is at least 2, so an empty name fails MINIMUM_CHARS too: 0x0A in English, 0x06
    // elsewhere. These bits are set even when the given rules do not hold them.
    if (n == 0) {
      failed |= english ? NAME_RULE_FLAG_ENGLISH_WORDS : NAME_RULE_FLAG_NATIVE_CHARS;
    } else {
      if (counted > limits.maximum) failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
      if ((seen & kOther) || misplaced) failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
      if ((seen & kDigit) && (!korean || (rules & NAME_RULE_FLAG_NO_DIGITS)))
        failed |= NAME_RULE_FLAG_NO_DIGITS;
      bool spacesRule = (english || korean) ? (rules & NAME_RULE_FLAG_NO_SPACES) != 0 : true;
      if ((seen & kSpace) && spacesRule) failed |= NAME_RULE_FLAG_NO_SPACES;
      wchar lastChar = src[n - 1];
      if ((english || korean) && !spacesRule) {
        // A trailing space passed the placement test, which looks only backwards, so it is caught
        // here. src is consulted because dst may already hold "#".
        if (lastChar == u' ') {
          dst[n - 1] = kReplacement;
          failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
        }
        // Reached only when spaces are allowed, so creator type 2, whose rules forbid them, is
        // never asked for two words.
        if (english && !(seen & kSpace) && !(flags & kCallNoSpaceRequired))
          failed |= NAME_RULE_FLAG_ENGLISH_WORDS;
      }
      if (japanese && (lastChar == u' ' || lastChar == kMiddleDotChar)) {
        dst[n - 1] = kReplacement;
        failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
      }
      if (rules & NAME_RULE_FLAG_NATIVE_CHARS) {
        unsigned script = english    ? kSmall | kCapital
                          : korean   ? kSyllable
                          : japanese ? kIdeograph | kKana
                                     : kIdeograph;
        if (!(seen & script)) failed |= NAME_RULE_FLAG_NATIVE_CHARS;
      }
    }
  } else {
    failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
  }

  if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS) {
    // Cut the copy and mark what lies beyond the maximum.
    unsigned cut = n < dstChars - 1 ? n : dstChars - 1;
    dst[cut] = 0;
    unsigned position = 0;
    for (unsigned i = 0; i < cut; ++i) {
      // position is the count before this character. Eight ideographs put the ninth character at
      // 16, so with a maximum of 16 it is marked.
      if (position >= limits.maximum) dst[i] = kReplacement;
      position += countOf(Classify(mode, rules, relaxed, src[i]));
    }
  }

  *outFailed = failed;
  *outVacant = counted < limits.maximum ? limits.maximum - counted : 0;
}

void Validate(wchar* dst, const wchar* src, unsigned dstChars, unsigned mode, unsigned* outFailed,
              unsigned* outVacant, unsigned creatorType) {
  ASSERTMSG(dst, "dst");
  ASSERTMSG(src, "src");
  ASSERTMSG(dstChars, "cchMaxDst");
  ASSERTMSG(outFailed, "failedRuleFlags");
  ASSERTMSG(outVacant, "vacantEnglishCount");
  ASSERTMSG(mode < NAME_MODES, "(unsigned)nameMode < NAME_MODES");
  NameLimits limits;
  switch (creatorType) {
    case 0:
      limits = {kRules[mode], kMinA[mode], kMaxA[mode], 0};
      break;
    case 1:
      limits = {kRules[mode], kMinA[mode], kMaxB[mode], 0};
      break;
    default:
      limits = {kRulesC, kMinC, kMaxC, kCallFlagsC};
      break;
  }
  NameCheck(dst, src, dstChars, mode, limits, outFailed, outVacant);
}

void GetLimits(unsigned mode, unsigned* outMin, unsigned* outMax, unsigned min, unsigned max) {
  ASSERTMSG(outMin, "cchMin");
  ASSERTMSG(outMax, "cchMax");
  bool known = mode < NAME_MODES;
  *outMin = known ? min : 0;
  *outMax = known ? max : 0;
}

bool IsWhiteSpace(wchar ch) { return ch == u' ' || (ch >= 0x09 && ch <= 0x0D); }

}  // namespace

// Rewrites in place. The write position never passes the read position, because a space is written
// only after at least one white-space character was dropped. Spaces do not count towards the 2
// characters needed: "a" is incomplete, while "a b" holds two and is accepted.
int GmNameNormalize(wchar* name) {
  ASSERT(name);
  wchar* out = name;
  unsigned letters = 0;
  bool gap = false;
  bool wordStart = true;
  for (const wchar* in = name; *in; ++in) {
    wchar ch = *in;
    if (IsWhiteSpace(ch)) {
      gap = out != name;  // leading white space is dropped
      wordStart = true;
      continue;
    }
    if (gap) {
      *out++ = u' ';
      gap = false;
    }
    *out++ = wordStart ? CharUpperAscii(ch) : CharLowerAscii(ch);
    wordStart = false;
    ++letters;
  }
  *out = 0;  // trailing white space is dropped with the pending gap
  return letters < 2 ? GM_RESULT_INCOMPLETE : GM_RESULT_OK;
}

unsigned GmNameGetRules(unsigned mode) { return mode < NAME_MODES ? kRules[mode] : 0; }
unsigned GmNameGetRulesC(unsigned) { return kRulesC; }

const unsigned* GmNameGetModes(unsigned territory, unsigned* outCount) {
  ASSERTMSG(outCount, "nameModeCount");
  const ModeList& list = kModes[territory < arrsize(kModes) ? territory : 0];
  *outCount = list.count;
  return list.modes;
}

const unsigned* GmNameGetModesC(unsigned territory, unsigned* outCount) {
  ASSERTMSG(outCount, "nameModeCount");
  const ModeList& list = kModes[territory < arrsize(kModes) ? territory : 0];
  *outCount = 1;
  return list.modes;
}

// The mode is tested here too, since the arguments are evaluated before GetLimits can turn an
// unknown mode into 0.
void GmNameGetLimitsA(unsigned mode, unsigned* outMin, unsigned* outMax) {
  GetLimits(mode, outMin, outMax, mode < NAME_MODES ? kMinA[mode] : 0,
            mode < NAME_MODES ? kMaxA[mode] : 0);
}
void GmNameGetLimitsB(unsigned mode, unsigned* outMin, unsigned* outMax) {
  GetLimits(mode, outMin, outMax, mode < NAME_MODES ? kMinA[mode] : 0,
            mode < NAME_MODES ? kMaxB[mode] : 0);
}
void GmNameGetLimitsC(unsigned mode, unsigned* outMin, unsigned* outMax) {
  GetLimits(mode, outMin, outMax, kMinC, kMaxC);
}

void GmNameValidateA(wchar* dst, const wchar* src, unsigned dstChars, unsigned mode,
                     unsigned* outFailedRuleFlags, unsigned* outVacantCount) {
  Validate(dst, src, dstChars, mode, outFailedRuleFlags, outVacantCount, 0);
}
void GmNameValidateB(wchar* dst, const wchar* src, unsigned dstChars, unsigned mode,
                     unsigned* outFailedRuleFlags, unsigned* outVacantCount) {
  Validate(dst, src, dstChars, mode, outFailedRuleFlags, outVacantCount, 1);
}
void GmNameValidateC(wchar* dst, const wchar* src, unsigned dstChars, unsigned mode,
                     unsigned* outFailedRuleFlags, unsigned* outVacantCount) {
  Validate(dst, src, dstChars, mode, outFailedRuleFlags, outVacantCount, 2);
}
