// The string library: lengths, searches, comparisons, copies, case, hashes,
// number conversions, tokens and the wire-form UTF-8. The formatter is in
// strprintf.cpp.
#include "base/rtl/str.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/os/exe/mem.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"

namespace {

// The unit compared by the narrow functions is a signed byte, by the wide ones an
// unsigned 16-bit value.
inline int Unit(char c) { return static_cast<signed char>(c); }
inline int Unit(wchar c) { return c; }

// Folds ASCII letters only; a wide 0xC9 passes through unchanged, unlike in StrCharLower.
template <typename C>
inline C FoldLower(C c) {
  return c >= 'A' && c <= 'Z' ? C(c + ('a' - 'A')) : c;
}

template <typename C>
inline unsigned Len(const C* s) {
  const C* p = s;
  while (*p) ++p;
  return unsigned(p - s);
}

template <typename C>
const C* Chr(const C* s, C ch, unsigned chars) {
  for (; chars; --chars, ++s) {
    // The match is tested before the terminator, so searching for 0 returns the end of the string
    // if it lies within chars.
    if (*s == ch) return s;
    if (!*s) break;
  }
  return nullptr;
}

template <typename C>
const C* RChr(const C* s, C ch) {
  const C* last = nullptr;
  // The loop stops before the terminator, so unlike Chr a search for 0 returns null.
  for (; *s; ++s) {
    if (*s == ch) last = s;
  }
  return last;
}

template <bool Fold, typename C>
const C* Str(const C* s, const C* pattern) {
  // An empty pattern matches at the start, even when s is empty too. The inner loop relies on
  // this, because it tests *b for the end only after advancing.
  if (!*pattern) return s;
  for (; *s; ++s) {
    const C* a = s;
    const C* b = pattern;
    // The *a test stops the scan when the text runs out partway through the pattern.
    while (*a && (Fold ? FoldLower(*a) == FoldLower(*b) : *a == *b)) {
      ++a;
      ++b;
      if (!*b) return s;
    }
  }
  return nullptr;
}

template <bool Fold, typename C>
int Cmp(const C* a, const C* b, unsigned chars) {
  for (; chars; --chars, ++a, ++b) {
    int x = Unit(Fold ? FoldLower(*a) : *a);
    // Folding goes to lower case, which decides where the characters between 'Z' and 'a' sort: '_'
    // (0x5F) comes before 'A' here, but after it in the case-sensitive compare.
    int y = Unit(Fold ? FoldLower(*b) : *b);
    if (x != y) return x < y ? -1 : 1;
    // Both units are equal at this point, so testing one for the terminator covers both strings.
    if (!x) break;
  }
  return 0;
}

// chars is the size of dst including the terminator. Copying "hello" with chars 4 stores "hel" and
// returns 3, the length written and not the length of src.
template <typename C>
unsigned CopyLen(C* dst, const C* src, unsigned chars) {
  if (!chars) return 0;
  C* d = dst;
  C* last = dst + chars - 1;
  while (d < last && *src) *d++ = *src++;
  *d = 0;
  return unsigned(d - dst);
}

// chars is the size of the whole buffer, not the room left in it: appending "cdef" to "ab" with
// chars 5 gives "abcd". If dst has no terminator within chars, its last unit is overwritten with
// one.
template <typename C>
void Cat(C* dst, const C* src, unsigned chars) {
  if (!chars) return;
  C* last = dst + chars - 1;
  C* d = dst;
  while (d < last && *d) ++d;
  while (d < last && *src) *d++ = *src++;
  *d = 0;
}

template <typename C>
C* Dup(const C* s) {
  // The extra unit makes the copy include the terminator. The caller owns the returned block.
  size_t bytes = (size_t(Len(s)) + 1) * sizeof(C);
  return static_cast<C*>(MemAllocCopy(s, bytes, 0, __FILE__, __LINE__));
}

// The hash mixing table.
constexpr uint32_t kHashTable[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D,
    0x726F48ED, 0xCE1C088C, 0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27,
    0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// get supplies unit i and returns false at the end of the text, so chars is only an upper limit.
// Empty input returns the starting value of result unchanged.
template <typename Get>
uint32_t Hash(unsigned chars, Get get) {
  uint32_t h = 0xE2C15C9D;
  uint32_t result = 0x325D1EAE;
  uint32_t acc = 0x2170A28A;
  for (unsigned i = 0; i < chars; ++i) {
    uint32_t c;
    if (!get(i, c)) break;
    // The shift carries earlier units into h, so the order of the text matters. For a first unit
    // of 'A' (0x41) the low four bits are 1 ^ 8, which picks table entry 9.
    h = c ^ (h << 3);
    acc += kHashTable[h & 15];
    result ^= acc + h;
  }
  return result;
}

// --- Numbers

template <typename C>
inline bool IsSpace(C c) {
  return c == ' ' || (c >= 9 && c <= 13);
}

template <typename C>
inline unsigned DigitValue(C c) {
  if (c >= '0' && c <= '9') return unsigned(c - '0');
  if (c >= 'a' && c <= 'z') return unsigned(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return unsigned(c - 'A' + 10);
  // 99 is above the largest base, 36, so any other character, the terminator included, ends the
  // digit loop.
  return 99;
}

// The runtime's strtol/strtoul on 32 bits.
template <typename C>
uint32_t ToInteger(const C* s, const C** end, int base, bool isUnsigned) {
  const C* p = s;
  uint32_t result = 0;
  // Base 0 is let through because it asks for detection from the prefix below.
  if (base < 0 || base == 1 || base > 36) {
    if (end) *end = s;
    return 0;
  }
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // "0x1F" selects base 16, "017" base 8 and "17" base 10. The leading 0 of an octal number is
  // left in place, so a lone "0" still counts as a digit.
  if (base == 0) {
    if (*p != '0') base = 10;
    else if (p[1] == 'x' || p[1] == 'X') base = 16;
    else base = 8;
  }
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  bool digits = false;
  bool overflow = false;
  uint64_t value = 0;
  for (;; ++p) {
    unsigned d = DigitValue(*p);
    if (d >= unsigned(base)) break;
    digits = true;
    // value is at most 0xFFFFFFFF here, so even base 36 cannot overflow 64 bits.
    value = value * unsigned(base) + d;
    if (value > 0xFFFFFFFFu) {
      // The flag is needed besides the clamp, because 0xFFFFFFFF is also a valid result.
      overflow = true;
      value = 0xFFFFFFFFu;  // keeps the product small; the digits are still consumed
    }
  }
  if (!digits) {
    // With no digits, end goes back to the very start, before any skipped spaces or sign.
    if (end) *end = s;
    return 0;
  }
  if (end) *end = p;
  if (isUnsigned) {
    // Overflow is checked before the sign: "-1" gives 0xFFFFFFFF by wrapping, and "-4294967296"
    // gives it by saturating.
    if (overflow) return 0xFFFFFFFFu;
    result = uint32_t(value);
    return negative ? uint32_t(0) - result : result;
  }
  if (negative) {
    // The negative limit is one larger than the positive one, so "-2147483648" converts exactly
    // and anything lower is held there.
    if (overflow || value > 0x80000000u) return 0x80000000u;
    return uint32_t(0) - uint32_t(value);
  }
  if (overflow || value > 0x7FFFFFFFu) return 0x7FFFFFFFu;
  return uint32_t(value);
}

// word must be lower case, since only the text is folded. A text that ends early fails on its
// terminator, so nothing beyond it is read.
template <typename C>
inline bool MatchWordI(const C* p, const char* word) {
  for (; *word; ++word, ++p) {
    if (FoldLower(*p) != C(*word)) return false;
  }
  return true;
}

// strtod with '.' as the decimal point in every locale, narrowed to float.
template <typename C>
float ToFloat(const C* s, const C** end) {
  const C* p = s;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  double value = 0;
  if (MatchWordI(p, "inf") || MatchWordI(p, "nan")) {
    bool inf = FoldLower(*p) == 'i';
    p += 3;
    // p already stands after "inf", so only the rest of "infinity" is matched; "info" ends at the
    // 'o'.
    if (inf && MatchWordI(p, "inity")) p += 5;
    value = inf ? std::numeric_limits<double>::infinity()
                : std::numeric_limits<double>::quiet_NaN();
  } else {
    // The significant digits D (leading zeros dropped, at most kMaxDigits kept)
    // and the scale such that the number is D * 10^scale.
    constexpr int kMaxDigits = 100;
    // The 16 spare bytes take the 'e' and the signed scale appended after the digits.
    char text[kMaxDigits + 16];
    int kept = 0;
    long scale = 0;
    bool anyDigit = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
      anyDigit = true;
      if (!kept && *p == '0') continue;
      // An integer digit beyond the limit is dropped but still multiplies the number by ten, so
      // the scale goes up instead.
      if (kept < kMaxDigits) text[kept++] = char(*p);
      else ++scale;
    }
    // A point needs a digit on at least one side: "5." and ".5" are numbers, a lone "." is not.
    if (*p == '.' && (anyDigit || (p[1] >= '0' && p[1] <= '9'))) {
      for (++p; *p >= '0' && *p <= '9'; ++p) {
        anyDigit = true;
        if (!kept && *p == '0') {
          // Zeros between the point and the first significant digit only move the scale: "0.05"
          // keeps "5" with scale -2.
          --scale;
        } else if (kept < kMaxDigits) {
          text[kept++] = char(*p);
          --scale;
        }
      }
    }
    if (!anyDigit) {
      if (end) *end = s;
      return 0;
    }
    if (*p == 'e' || *p == 'E') {
      // q looks ahead and is taken over only once an exponent digit is found, so "2e+" parses as 2
      // and end points at the 'e'.
      const C* q = p + 1;
      bool expNegative = false;
      if (*q == '-' || *q == '+') expNegative = *q++ == '-';
      if (*q >= '0' && *q <= '9') {
        long exponent = 0;
        for (; *q >= '0' && *q <= '9'; ++q) {
          // Later digits are consumed without growing the exponent, which is already far outside
          // the range of double.
          if (exponent < 1000000) exponent = exponent * 10 + (*q - '0');
        }
        scale += expNegative ? -exponent : exponent;
        p = q;
      }
    }
    // When all digits were zeros nothing was kept, and value stays 0 whatever the exponent says.
    if (kept) {
      char* e = text + kept;
      *e++ = 'e';
      e = std::to_chars(e, text + sizeof(text), scale).ptr;
      auto r = std::from_chars(text, e, value, std::chars_format::general);
      // from_chars leaves value untouched when out of range, so the size of the number picks the
      // result: "1e400" has scale 400 and one digit, giving infinity, while "1e-400" gives 0.
      if (r.ec == std::errc::result_out_of_range) {
        value = scale + kept - 1 > 0 ? std::numeric_limits<double>::infinity() : 0.0;
      }
    }
  }
  if (end) *end = p;
  // IEEE narrowing: rounds to nearest, overflows to infinity.
  float f = float(value);
  return negative ? -f : f;
}

// --- Tokens

template <typename C>
inline bool IsSeparator(C c, const C* separators) {
  // The list's own terminator is never compared, so c == 0 is not a separator.
  for (; *separators; ++separators) {
    if (*separators == c) return true;
  }
  return false;
}

}  // namespace

unsigned StrLen(const wchar* s) { return Len(s); }
unsigned StrLenA(const char* s) { return unsigned(strlen(s)); }

const wchar* StrChr(const wchar* s, wchar ch, unsigned chars) { return Chr(s, ch, chars); }
const char* StrChrA(const char* s, char ch, unsigned chars) { return Chr(s, ch, chars); }
const wchar* StrRChr(const wchar* s, wchar ch) { return RChr(s, ch); }
const char* StrRChrA(const char* s, char ch) { return RChr(s, ch); }
const wchar* StrStr(const wchar* s, const wchar* pattern) { return Str<false>(s, pattern); }
const char* StrStrA(const char* s, const char* pattern) { return Str<false>(s, pattern); }
const wchar* StrStrI(const wchar* s, const wchar* pattern) { return Str<true>(s, pattern); }
const char* StrStrIA(const char* s, const char* pattern) { return Str<true>(s, pattern); }

int StrCmp(const wchar* a, const wchar* b, unsigned chars) { return Cmp<false>(a, b, chars); }
int StrCmpA(const char* a, const char* b, unsigned chars) { return Cmp<false>(a, b, chars); }
int StrCmpI(const wchar* a, const wchar* b, unsigned chars) { return Cmp<true>(a, b, chars); }
int StrCmpIA(const char* a, const char* b, unsigned chars) { return Cmp<true>(a, b, chars); }

void StrCopy(wchar* dst, const wchar* src, unsigned chars) { CopyLen(dst, src, chars); }
void StrCopyA(char* dst, const char* src, unsigned bytes) { CopyLen(dst, src, bytes); }
unsigned StrCopyLen(wchar* dst, const wchar* src, unsigned chars) {
  return CopyLen(dst, src, chars);
}
unsigned StrCopyLenA(char* dst, const char* src, unsigned bytes) {
  return CopyLen(dst, src, bytes);
}
void StrCat(wchar* dst, const wchar* src, unsigned chars) { Cat(dst, src, chars); }
void StrCatA(char* dst, const char* src, unsigned bytes) { Cat(dst, src, bytes); }

wchar* StrDup(const wchar* s) { return Dup(s); }
char* StrDupA(const char* s) { return Dup(s); }

void StrLower(wchar* s, unsigned chars) {
  // chars is the buffer size, terminator included, so at most chars - 1 characters are folded.
  for (; chars > 1 && *s; --chars, ++s) *s = FoldLower(*s);
}

// Returns the position of the terminator written, not the start of dst, so a caller can go on
// appending there.
wchar* StrCopyLower(wchar* dst, const wchar* src, unsigned chars) {
  if (!chars) return dst;
  wchar* last = dst + chars - 1;
  while (dst < last && *src) *dst++ = FoldLower(*src++);
  *dst = 0;
  return dst;
}

wchar StrCharLower(wchar ch) {
  if (ch >= 'A' && ch <= 'Z') return wchar(ch + 32);
  // Covers accented Latin-1 capitals as well as ASCII: 0xC9 becomes 0xE9.
  if (ch >= 0xC0 && ch <= 0xDD && ch != 0xD7 && ch != 0xD8) return wchar(ch + 32);
  return ch;
}

wchar StrHexDigit(unsigned value) { return wchar(u"0123456789ABCDEF"[value & 15]); }

uint32_t StrHash(const wchar* s, unsigned chars) {
  return Hash(chars, [s](unsigned i, uint32_t& c) { return (c = s[i]) != 0; });
}
uint32_t StrHashA(const char* s, unsigned chars) {
  return Hash(chars, [s](unsigned i, uint32_t& c) {
    // The explicit sign extension makes byte 0xE9 hash as 0xFFFFFFE9 whether or not char is
    // signed. ASCII text hashes the same as in StrHash.
    return (c = uint32_t(int32_t(static_cast<signed char>(s[i])))) != 0;
  });
}
uint32_t StrHashI(const wchar* s, unsigned chars) {
  return Hash(chars, [s](unsigned i, uint32_t& c) {
    c = s[i];
    // Folds to upper case, so u"ab" hashes here as u"AB" does in StrHash. The comparisons fold to
    // lower case instead.
    if (c >= 'a' && c <= 'z') c -= 32;
    return c != 0;
  });
}

int32_t StrToInt(const wchar* s, const wchar** end, int base) {
  return int32_t(ToInteger(s, end, base, false));
}
int32_t StrToIntA(const char* s, const char** end, int base) {
  return int32_t(ToInteger(s, end, base, false));
}
uint32_t StrToUnsigned(const wchar* s, const wchar** end, int base) {
  return ToInteger(s, end, base, true);
}
uint32_t StrToUnsignedA(const char* s, const char** end, int base) {
  return ToInteger(s, end, base, true);
}
float StrToFloat(const wchar* s, const wchar** end) { return ToFloat(s, end); }
float StrToFloatA(const char* s, const char** end) { return ToFloat(s, end); }

namespace {

// Finds the next token: [*start, *start + *length) of the text, quotes excluded;
// advances the cursor past it. False when only separators remained.
bool NextToken(const wchar** cursor, const wchar* separators, const wchar** start,
               unsigned* length) {
  ASSERT(cursor && *cursor && separators);
  const wchar* p = *cursor;
  bool quoted = false;
  while (*p && IsSeparator(*p, separators)) {
    // A quote opens a quoted token only if '"' is itself in separators; otherwise it is ordinary
    // text.
    if (*p++ == '"') {
      quoted = true;
      break;
    }
  }
  *start = p;
  for (; *p; ++p) {
    // Inside quotes the separators lose their meaning. With space and quote as separators, the
    // text a "b c" yields a and then b c.
    if (quoted ? *p == '"' : IsSeparator(*p, separators)) break;
  }
  *length = unsigned(p - *start);
  // Steps over the closing quote so that it does not open the next token. A quoted token without
  // one runs to the end of the text.
  if (quoted && *p == '"') ++p;
  *cursor = p;
  // An empty pair of quotes counts as a token of length 0, which tells it apart from reaching the
  // end.
  return *length > 0 || quoted;
}

}  // namespace

bool StrTokenize(const wchar** cursor, wchar* dst, unsigned chars, const wchar* separators) {
  const wchar* start;
  unsigned length;
  bool found = NextToken(cursor, separators, &start, &length);
  // The cursor has already passed the whole token, so a zero chars skips it without writing to
  // dst.
  if (chars) {
    // At most chars - 1 characters are kept; the rest of the token is dropped.
    unsigned offset = length < chars - 1 ? length : chars - 1;
    memcpy(dst, start, offset * sizeof(wchar));
    ASSERTMSG(offset < chars, "offset < chars");
    dst[offset] = 0;
  }
  return found;
}

bool StrTokenizeArray(const wchar** cursor, TArray<wchar>* array, const wchar* separators) {
  ASSERT(array);
  ASSERTMSG(!array->Count(), "!destArray->Count()");
  const wchar* start;
  unsigned length;
  bool found = NextToken(cursor, separators, &start, &length);
  // One extra element holds the terminator. The array ends up with Count 1 even when no token was
  // found, so it must be emptied before the next call.
  array->SetCount(length + 1);
  memcpy(array->Data(), start, length * sizeof(wchar));
  array->Data()[length] = 0;
  return found;
}

unsigned StrToUtf8(char* dst, const wchar* src, unsigned bytes) {
  if (!bytes) return 0;
  unsigned written = 0;
  for (; *src; ++src) {
    unsigned c = *src;
    // Each 16-bit unit is encoded by itself, so a surrogate pair becomes two 3-byte sequences.
    unsigned n = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    // The + 1 reserves the terminator, and stopping here keeps a character from being split: with
    // bytes 4, a 2-byte character followed by a 3-byte one stores only the first.
    if (written + n + 1 > bytes) break;
    if (n == 1) {
      dst[written] = char(c);
    } else if (n == 2) {
      dst[written] = char(0xC0 | (c >> 6));
      dst[written + 1] = char(0x80 | (c & 0x3F));
    } else {
      // For example 0x20AC becomes E2 82 AC.
      dst[written] = char(0xE0 | (c >> 12));
      dst[written + 1] = char(0x80 | ((c >> 6) & 0x3F));
      dst[written + 2] = char(0x80 | (c & 0x3F));
    }
    written += n;
  }
  dst[written] = 0;
  return written;
}

unsigned StrUtf8Bytes(const wchar* src, unsigned chars) {
  // Starts at 1 for the terminator, so the result is a buffer size and not a text length.
  unsigned bytes = 1;
  for (; chars && *src; --chars, ++src) bytes += *src < 0x80 ? 1 : *src < 0x800 ? 2 : 3;
  return bytes;
}

unsigned StrFromUtf8(wchar* dst, const char* src, unsigned chars) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  unsigned written = 0;
  // Written as an addition so that chars 0 fails the test; chars - 1 would wrap to a huge limit.
  while (written + 1 < chars && *s) {
    unsigned b = *s++;
    unsigned more;
    unsigned value;
    if ((b & 0xF0) == 0xE0) {
      value = b & 0x0F;
      more = 2;
    } else if ((b & 0xE0) == 0xC0) {
      value = b & 0x1F;
      more = 1;
    } else if (b < 0x80) {
      value = b;
      more = 0;
    } else {
      continue;  // a stray continuation byte, or a 4-byte lead the wire form never has
    }
    bool ended = false;
    for (; more; --more) {
      unsigned c = *s;
      if (!c) {
        // The terminator is not stepped over, so nothing beyond the text is read. The bits
        // gathered so far are still stored as one character before the loop ends.
        ended = true;
        break;
      }
      ++s;
      if ((c & 0xC0) == 0x80) value = (value << 6) | (c & 0x3F);
    }
    dst[written++] = wchar(value);
    if (ended) break;
  }
  if (chars) dst[written] = 0;
  return written;
}
