// The formatter of the printf family, for 16-bit and narrow text, with the
// Windows runtime's meaning of the conversions (see str.h). Floating-point
// digits come from std::to_chars, so the output never depends on the locale.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/os/osstrcodec.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/str.h"

namespace {

// The output: writes what fits before `limit` and counts everything.
template <typename C>
struct Out {
  // p never passes limit, while total keeps counting, so total greater than the units written
  // means the text was cut. Format places limit one unit before the end of the buffer, which
  // leaves room for the terminator at p.
  C* p;
  C* limit;
  size_t total;

  void Put(C c) {
    if (p < limit) *p++ = c;
    ++total;
  }
  void Put(const C* s, size_t n) {
    size_t room = size_t(limit - p);
    size_t k = n < room ? n : room;
    // With a null buffer p and limit are both null and the room is 0. Skipping the copy then keeps
    // null pointers away from memcpy, which does not allow them even for zero bytes.
    if (k) {
      memcpy(p, s, k * sizeof(C));
      p += k;
    }
    total += n;
  }
  // ASCII text (digits, signs) into either kind of output.
  void PutAscii(const char* s, size_t n) {
    if constexpr (sizeof(C) == 1) {
      Put(s, n);
    } else {
      size_t room = size_t(limit - p);
      size_t k = n < room ? n : room;
      for (size_t i = 0; i < k; ++i) p[i] = C(static_cast<unsigned char>(s[i]));
      p += k;
      total += n;
    }
  }
  // The loop is bounded by the room left, not by n. A width of two billion into an 8-unit buffer
  // writes 7 blanks at most and adds the rest to total arithmetically.
  void Fill(C c, size_t n) {
    size_t room = size_t(limit - p);
    size_t k = n < room ? n : room;
    for (size_t i = 0; i < k; ++i) p[i] = c;
    p += k;
    total += n;
  }
};

// Integers treat Long like Default and read 32 bits; only Long64 and Pointer read more. For
// characters and strings, Short means narrow and Long or Wide means wide, overriding the case of
// the conversion letter.
enum class Size { Default, Char, Short, Long, Long64, Pointer, LongDouble, Wide };

// Everything parsed between the percent sign and the conversion letter. Format builds a fresh one
// for each conversion, so no flag carries over to the next.
struct Conversion {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  size_t width = 0;
  long precision = -1;  // -1: none
  Size size = Size::Default;
};

// Width and precision digits are clamped to this after each digit, so a long run of digits stops
// here instead of growing further.
constexpr size_t kMaxWidth = 0x7FFFFFFF;

// PadLeft goes before the text and PadRight after it, both with the same length in output units.
// They test conv.left in opposite ways, so at most one of them writes blanks.
template <typename C>
inline void PadLeft(Out<C>& out, const Conversion& conv, size_t length) {
  if (!conv.left && conv.width > length) out.Fill(C(' '), conv.width - length);
}
template <typename C>
inline void PadRight(Out<C>& out, const Conversion& conv, size_t length) {
  if (conv.left && conv.width > length) out.Fill(C(' '), conv.width - length);
}

// --- Integers

template <typename C>
void PutInteger(Out<C>& out, const Conversion& conv, uint64_t magnitude, bool negative, bool isSigned,
                unsigned base, bool upper) {
  // The longest digit string is octal: 22 digits for a 64-bit value. Zeros asked for by precision
  // or width are never stored here but written by Fill, so they cannot overrun the array.
  char digits[24];
  char* end = digits + sizeof(digits);
  char* d = end;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Zero with an explicit precision of 0 yields no digits at all. In other cases the do loops
  // below produce at least one digit, so a plain zero prints as "0".
  if (magnitude || conv.precision != 0) {
    uint64_t v = magnitude;
    if (base == 10) {
      do {
        *--d = char('0' + v % 10);
        v /= 10;
      } while (v);
    } else {
      // Bases 16 and 8 are powers of two, so masking with base - 1 takes the lowest digit and a
      // shift by 4 or 3 bits drops it.
      unsigned shift = base == 16 ? 4 : 3;
      do {
        *--d = set[v & (base - 1)];
        v >>= shift;
      } while (v);
    }
  }
  size_t count = size_t(end - d);
  // The precision is a minimum digit count: 7 with "%.3d" has count 1 and gets 2 zeros, giving
  // "007".
  size_t zeros = conv.precision > long(count) ? size_t(conv.precision) - count : 0;
  // For octal, # guarantees a leading zero but adds none if one is already there. 8 becomes "010",
  // and 0 with "%#.0o", which has no digits, still prints "0".
  if (conv.alt && base == 8 && !zeros && (!count || *d != '0')) zeros = 1;
  char prefix[3];
  size_t prefixLength = 0;
  // The plus and space flags matter only for signed conversions, so "%+u" prints no sign. Plus
  // wins over space when both are given.
  if (isSigned) {
    if (negative) prefix[prefixLength++] = '-';
    else if (conv.plus) prefix[prefixLength++] = '+';
    else if (conv.space) prefix[prefixLength++] = ' ';
  }
  // Zero gets no 0x prefix even with #.
  if (conv.alt && base == 16 && magnitude) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = upper ? 'X' : 'x';
  }
  size_t length = prefixLength + zeros + count;
  // The 0 flag yields to left alignment and to an explicit precision. The padding becomes zeros
  // between prefix and digits, so 42 with "%+05d" gives "+0042"; raising length to the width then
  // makes PadLeft do nothing.
  if (!conv.left && conv.zero && conv.precision < 0 && conv.width > length) {
    zeros += conv.width - length;
    length = conv.width;
  }
  PadLeft(out, conv, length);
  out.PutAscii(prefix, prefixLength);
  out.Fill(C('0'), zeros);
  out.PutAscii(d, count);
  PadRight(out, conv, length);
}

// --- Floating point

constexpr int kMaxPrecision = 1100;  // beyond this every digit of a double is 0

// Digits of |value| in fixed or scientific form with the given precision, into
// buf; digits past kMaxPrecision (all zeros) are counted in extraZeros.
size_t FloatDigits(char* buf, size_t bufSize, double value, bool scientific, long precision,
                   size_t& extraZeros) {
  // The precision must already be non-negative. 1200 becomes p = 1100 with extraZeros = 100, and
  // the caller writes those zeros itself, which keeps the size of buf bounded.
  int p = precision > kMaxPrecision ? kMaxPrecision : int(precision);
  extraZeros = size_t(precision - p);
  auto r = std::to_chars(buf, buf + bufSize, value,
                         scientific ? std::chars_format::scientific : std::chars_format::fixed, p);
  return size_t(r.ptr - buf);
}

template <typename C>
void PutFloat(Out<C>& out, const Conversion& conv, double value, C conversion) {
  // The sign is taken from the sign bit rather than by comparing with 0, so -0.0 and a negative
  // NaN keep their minus. All later digit work uses the magnitude only.
  bool negative = std::signbit(value);
  double magnitude = std::fabs(value);
  bool upper = conversion == 'F' || conversion == 'E' || conversion == 'G';
  char sign = negative ? '-' : conv.plus ? '+' : conv.space ? ' ' : 0;
  // Infinity and NaN are padded with blanks even under the 0 flag, since zeros in front of "inf"
  // would make no sense. The precision is ignored as well.
  if (!std::isfinite(magnitude)) {
    const char* text = std::isnan(magnitude) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    size_t length = 3 + (sign ? 1 : 0);
    PadLeft(out, conv, length);
    if (sign) out.Put(C(sign));
    out.PutAscii(text, 3);
    PadRight(out, conv, length);
    return;
  }
  long precision = conv.precision < 0 ? 6 : conv.precision;
  // The largest double has 309 digits before the point; with the point and kMaxPrecision decimals
  // that makes 1410 characters, so the longest fixed form fits.
  char buf[1600];
  size_t extraZeros = 0;
  size_t n;
  C lower = C(conversion | 0x20);
  bool stripZeros = false;
  if (lower == 'f') {
    n = FloatDigits(buf, sizeof(buf), magnitude, false, precision, extraZeros);
  } else if (lower == 'e') {
    n = FloatDigits(buf, sizeof(buf), magnitude, true, precision, extraZeros);
  } else {
    // %g: the exponent X of the value rounded to P significant digits picks the
    // form: fixed with P - 1 - X decimals when P > X >= -4, else scientific.
    long significant = precision ? precision : 1;
    // The exponent is read from the already rounded text, because rounding can raise it. 999999.5
    // with 6 digits becomes 1.00000e+06, so X is 6 and the scientific form stays.
    n = FloatDigits(buf, sizeof(buf), magnitude, true, significant - 1, extraZeros);
    const char* e = static_cast<const char*>(memchr(buf, 'e', n));
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a plus is stepped over first.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), buf + n, exponent);
    if (significant > exponent && exponent >= -4) {
      // This second pass overwrites buf and extraZeros. For 0.0001234 with P = 6, X is -4 and 9
      // decimals are asked for: 0.000123400, which loses its trailing zeros below unless # is set.
      n = FloatDigits(buf, sizeof(buf), magnitude, false, significant - 1 - exponent, extraZeros);
    }
    stripZeros = !conv.alt;
  }
  // The mantissa is buf[0, mantissa); the exponent part, if any, follows it.
  size_t mantissa = n;
  if (const void* e = memchr(buf, 'e', n)) mantissa = size_t(static_cast<const char*>(e) - buf);
  bool hasDot = memchr(buf, '.', mantissa) != nullptr;
  if (stripZeros) {
    // The counted zeros are trailing zeros too, so they go along with the ones in buf. Without a
    // point the zeros belong to the integer, as in "100000", and must stay.
    extraZeros = 0;
    if (hasDot) {
      // The scan stops at the point at the latest, so it needs no lower bound. "1.00000e+06" is
      // cut to "1", and the exponent is then moved down behind it to give "1e+06".
      size_t cut = mantissa;
      while (buf[cut - 1] == '0') --cut;
      if (buf[cut - 1] == '.') {
        --cut;
        hasDot = false;
      }
      memmove(buf + cut, buf + mantissa, n - mantissa);
      n -= mantissa - cut;
      mantissa = cut;
    }
  }
  // With # the point is kept even when no decimals follow: "%#.0f" of 1 gives "1." and "%#.0e"
  // gives "1.e+00". The exponent moves up one place to make room.
  if (conv.alt && !hasDot) {
    memmove(buf + mantissa + 1, buf + mantissa, n - mantissa);
    buf[mantissa] = '.';
    ++mantissa;
    ++n;
  }
  if (upper && mantissa < n) buf[mantissa] = 'E';
  size_t length = n + extraZeros + (sign ? 1 : 0);
  size_t zeros = 0;
  // Unlike for integers, an explicit precision does not switch the 0 flag off here. The zeros go
  // after the sign, so -1.5 with "%010.3f" gives "-00001.500".
  if (!conv.left && conv.zero && conv.width > length) {
    zeros = conv.width - length;
    length = conv.width;
  }
  PadLeft(out, conv, length);
  if (sign) out.Put(C(sign));
  out.Fill(C('0'), zeros);
  out.PutAscii(buf, mantissa);
  // The counted zeros belong to the mantissa and so must come before the exponent part, as
  // "%.1200e" needs.
  out.Fill(C('0'), extraZeros);
  out.PutAscii(buf + mantissa, n - mantissa);
  PadRight(out, conv, length);
}

// --- Characters and strings

// Output units of one character of the other kind of text.
inline unsigned Encode(uint32_t cp, wchar* units) { return osstr::Utf16Encode(cp, units); }
// The type of units selects the encoding, so PutForeign and the %c case can call Encode without
// knowing the output kind. Four units are enough for the longest UTF-8 character.
inline unsigned Encode(uint32_t cp, char* units) { return osstr::Utf8Encode(cp, units); }

// A character of the other kind: a narrow byte on its own is its Windows-1252
// character, a wide unit on its own (a lone surrogate) U+FFFD.
inline uint32_t ForeignChar(unsigned value, bool narrowArgument) {
  if (narrowArgument) return osstr::Cp1252Char(static_cast<unsigned char>(value));
  wchar w = wchar(value);
  return w >= 0xD800 && w < 0xE000 ? 0xFFFD : w;
}

// The bound is tested before the unit is read, so with a precision of 3 the string needs no
// terminator within its first three units.
template <typename S>
inline size_t BoundedLength(const S* s, long precision) {
  size_t n = 0;
  if (precision < 0) {
    while (s[n]) ++n;
  } else {
    while (n < size_t(precision) && s[n]) ++n;
  }
  return n;
}

// Moves s past one whole character and returns its code point; the overload is chosen by the kind
// of the source text.
inline uint32_t DecodeForeign(const char*& s) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  uint32_t cp = osstr::AnsiDecode(u);
  s = reinterpret_cast<const char*>(u);
  return cp;
}
inline uint32_t DecodeForeign(const wchar*& s) { return osstr::WideDecode(s); }

// Converts text of the other kind; the precision bounds the output units and no
// character is cut. With out null only counts.
template <typename C, typename S>
size_t PutForeign(Out<C>* out, const S* s, long precision) {
  size_t total = 0;
  size_t bound = precision < 0 ? SIZE_MAX : size_t(precision);
  while (*s && total < bound) {
    const S* next = s;
    uint32_t cp = DecodeForeign(next);
    C units[4];
    unsigned n = Encode(cp, units);
    // A character that would pass the bound ends the output, even if shorter ones follow. With a
    // bound of 4 bytes, U+00E9 takes 2 and U+20AC would need 3 more, so 2 is returned.
    if (total + n > bound) break;
    if (out) out->Put(units, n);
    total += n;
    s = next;
  }
  return total;
}

template <typename C, typename S>
void PutString(Out<C>& out, const Conversion& conv, const S* s) {
  // The replacement has the argument's own character type, so it passes through the same
  // precision, conversion and padding as any other string.
  if (!s) {
    static const S kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    s = kNull;
  }
  if constexpr (sizeof(C) == sizeof(S)) {
    size_t length = BoundedLength(s, conv.precision);
    PadLeft(out, conv, length);
    out.Put(reinterpret_cast<const C*>(s), length);
    PadRight(out, conv, length);
  } else {
    // Blanks on the left must be written before the text, so its converted length is measured
    // first. Otherwise PadLeft has nothing to do, and the length comes from the single writing
    // pass below.
    size_t length = conv.width && !conv.left ? PutForeign<C, S>(nullptr, s, conv.precision) : 0;
    PadLeft(out, conv, length);
    length = PutForeign(&out, s, conv.precision);
    PadRight(out, conv, length);
  }
}

// The core shared by the bounded and the growing functions. It returns the length of the full text
// without the terminator, even when the text was cut, so callers detect truncation by comparing it
// with size. It consumes args; a caller that wants to format twice must copy the list first.
template <typename C>
size_t Format(C* buf, size_t size, const C* format, va_list args) {
  ASSERT(format && (buf || !size));
  Out<C> out{buf, buf ? buf + (size ? size - 1 : 0) : nullptr, 0};
  const C* f = format;
  for (;;) {
    const C* run = f;
    while (*f && *f != '%') ++f;
    if (f != run) out.Put(run, size_t(f - run));
    if (!*f) break;
    // Keeps the position of the percent sign, so an unknown or unfinished conversion can be copied
    // out exactly as written.
    const C* start = f++;
    Conversion conv;
    for (;; ++f) {
      if (*f == '-') conv.left = true;
      else if (*f == '+') conv.plus = true;
      else if (*f == ' ') conv.space = true;
      else if (*f == '#') conv.alt = true;
      else if (*f == '0') conv.zero = true;
      else break;
    }
    if (*f == '*') {
      ++f;
      int w = va_arg(args, int);
      if (w < 0) {
        conv.left = true;
        // Negated in 64 bits because -INT_MIN does not fit an int. A width argument of -8 means
        // left-aligned in 8.
        conv.width = size_t(-int64_t(w));
      } else {
        conv.width = size_t(w);
      }
    } else {
      for (; *f >= '0' && *f <= '9'; ++f) {
        conv.width = conv.width * 10 + size_t(*f - '0');
        if (conv.width > kMaxWidth) conv.width = kMaxWidth;
      }
    }
    if (*f == '.') {
      ++f;
      // A point without digits means precision 0, not the default. A negative precision argument
      // counts as none given.
      conv.precision = 0;
      if (*f == '*') {
        ++f;
        int p = va_arg(args, int);
        conv.precision = p < 0 ? -1 : p;
      } else {
        for (; *f >= '0' && *f <= '9'; ++f) {
          conv.precision = conv.precision * 10 + (*f - '0');
          if (conv.precision > long(kMaxWidth)) conv.precision = long(kMaxWidth);
        }
      }
    }
    switch (*f) {
      case 'h':
        if (f[1] == 'h') {
          conv.size = Size::Char;
          f += 2;
        } else {
          conv.size = Size::Short;
          ++f;
        }
        break;
      case 'l':
        if (f[1] == 'l') {
          conv.size = Size::Long64;
          f += 2;
        } else {
          conv.size = Size::Long;
          ++f;
        }
        break;
      case 'w':
        conv.size = Size::Wide;
        ++f;
        break;
      case 'q':
      case 'j':
        conv.size = Size::Long64;
        ++f;
        break;
      case 'z':
      case 't':
        conv.size = Size::Pointer;
        ++f;
        break;
      case 'L':
        conv.size = Size::LongDouble;
        ++f;
        break;
      case 'I':
        if (f[1] == '6' && f[2] == '4') {
          conv.size = Size::Long64;
          f += 3;
        } else if (f[1] == '3' && f[2] == '2') {
          conv.size = Size::Long;
          f += 3;
        } else {
          conv.size = Size::Pointer;
          ++f;
        }
        break;
      default:
        break;
    }
    C conversion = *f;
    if (!conversion) {
      out.Put(start, size_t(f - start));  // an incomplete conversion ends the format
      break;
    }
    // Moving past the letter here lets the default case below copy the conversion with its letter
    // included.
    ++f;
    switch (conversion) {
      case 'd':
      case 'i': {
        int64_t v;
        switch (conv.size) {
          // Small integers arrive promoted to int, so an int is read and then narrowed: 300 with
          // "%hhd" prints 44, and 70000 with "%hd" prints 4464.
          case Size::Char: v = static_cast<signed char>(va_arg(args, int)); break;
          case Size::Short: v = static_cast<short>(va_arg(args, int)); break;
          case Size::Long64: v = va_arg(args, long long); break;
          case Size::Pointer: v = va_arg(args, intptr_t); break;
          default: v = va_arg(args, int); break;
        }
        // Subtracting in unsigned arithmetic gives the right magnitude even for INT64_MIN, whose
        // negation would overflow as a signed value.
        bool negative = v < 0;
        PutInteger(out, conv, negative ? 0 - uint64_t(v) : uint64_t(v), negative, true, 10,
                   false);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uint64_t v;
        switch (conv.size) {
          case Size::Char: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
          case Size::Short: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
          case Size::Long64: v = va_arg(args, unsigned long long); break;
          case Size::Pointer: v = va_arg(args, uintptr_t); break;
          default: v = va_arg(args, unsigned); break;
        }
        unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
        PutInteger(out, conv, v, false, false, base, conversion == 'X');
        break;
      }
      case 'p': {
        uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        char digits[16];
        // All 16 digits are filled from the right, so leading zeros are kept. Only width and left
        // alignment have an effect on %p.
        for (int i = 15; i >= 0; --i, v >>= 4) digits[i] = "0123456789ABCDEF"[v & 15];
        PadLeft(out, conv, 16);
        out.PutAscii(digits, 16);
        PadRight(out, conv, 16);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        double v = conv.size == Size::LongDouble ? double(va_arg(args, long double))
                                                 : va_arg(args, double);
        PutFloat(out, conv, v, conversion);
        break;
      }
      case 'c':
      case 'C': {
        // Native unless %C, %hc (narrow) or %lc/%wc (wide) says otherwise.
        bool wideArgument = sizeof(C) == 2;
        if (conv.size == Size::Short) wideArgument = false;
        else if (conv.size == Size::Long || conv.size == Size::Wide) wideArgument = true;
        else if (conversion == 'C') wideArgument = !wideArgument;
        unsigned value = va_arg(args, unsigned);
        C units[4];
        unsigned n;
        // A unit of the output's own kind is copied unchanged, even a 0, which is counted like any
        // other character. Only the other kind goes through decoding and encoding.
        if (wideArgument == (sizeof(C) == 2)) {
          units[0] = C(value);
          n = 1;
        } else {
          n = Encode(ForeignChar(value, !wideArgument), units);
        }
        PadLeft(out, conv, n);
        out.Put(units, n);
        PadRight(out, conv, n);
        break;
      }
      case 's':
      // The argument kind follows the same rule as for characters: a size prefix decides first,
      // then the capital letter switches to the other kind.
      case 'S': {
        bool wideArgument = sizeof(C) == 2;
        if (conv.size == Size::Short) wideArgument = false;
        else if (conv.size == Size::Long || conv.size == Size::Wide) wideArgument = true;
        else if (conversion == 'S') wideArgument = !wideArgument;
        if (wideArgument) PutString(out, conv, va_arg(args, const wchar*));
        else PutString(out, conv, va_arg(args, const char*));
        break;
      }
      case '%':
        out.Put(C('%'));
        break;
      // No argument is consumed here, so in "%y|%d" the %d reads the first argument.
      default:
        // Unknown conversions, and %n, which would write through an argument.
        out.Put(start, size_t(f - start));
        break;
    }
  }
  if (size) *out.p = 0;
  return out.total;
}

// Turns Format's full length into the number of units stored: a text of 6 in a buffer of 5 returns
// 4. A size of 0 returns before buf is looked at, so a null buffer is allowed then.
template <typename C>
unsigned Printf(C* buf, unsigned size, const C* format, va_list args) {
  if (!size) return 0;
  ASSERT(buf);
  size_t length = Format(buf, size, format, args);
  unsigned result = length < size ? unsigned(length) : size - 1;
  ASSERTMSG(result <= size, "result <= (int)count");
  return result;
}

// Appends formatted text before the growable string's terminator.
template <typename C>
unsigned AppendPrintf(TArray<C>* array, const C* format, va_list args) {
  ASSERT(array && format);
  unsigned count = array->Count();
  // An existing terminator is dropped so the new text overwrites it. An array whose last element
  // is not 0 keeps all its elements.
  if (count && !array->Data()[count - 1]) --count;
  size_t free = 128;
  size_t length;
  for (;;) {
    ASSERT(count + free < 0x7FFFFFFF);
    array->GrowSetCount(unsigned(count + free), count);
    va_list attempt;
    va_copy(attempt, args);  // every attempt starts at the first argument
    length = Format(array->Data() + count, free, format, attempt);
    va_end(attempt);
    // The text fits only if length is below free, because Format uses one unit of free for the
    // terminator.
    if (length < free) break;
    // The failed attempt has reported the full length, so the next one has room for it. A text of
    // 1008 units fails at 128 and is retried with 1009, the larger of 256 and 1009.
    free = free * 2 > length + 1 ? free * 2 : length + 1;
  }
  // Drops the unused part of the last growth, so the count covers the old text, the new text and
  // one terminator. The returned length covers only the new text.
  unsigned newCount = count + unsigned(length) + 1;
  array->SetCount(newCount);
  ASSERTMSG(!array->Data()[newCount - 1], "!*dest->Top()");
  return unsigned(length);
}

}  // namespace

// The arguments are read through copies, so the caller's list is not advanced.
unsigned StrAppendPrintfArgs(TArray<wchar>* array, const wchar* format, va_list args) {
  return AppendPrintf(array, format, args);
}
unsigned StrAppendPrintfArgsA(TArray<char>* array, const char* format, va_list args) {
  return AppendPrintf(array, format, args);
}
unsigned StrAppendPrintf(TArray<wchar>* array, const wchar* format, ...) {
  va_list args;
  va_start(args, format);
  unsigned result = AppendPrintf(array, format, args);
  va_end(args);
  return result;
}
unsigned StrAppendPrintfA(TArray<char>* array, const char* format, ...) {
  va_list args;
  va_start(args, format);
  unsigned result = AppendPrintf(array, format, args);
  va_end(args);
  return result;
}

// Returns the full length even when the text was cut, unlike StrPrintfArgs, which returns what was
// stored. A null buffer with size 0 just measures. args is consumed by the call.
size_t StrFormat(wchar* buf, size_t chars, const wchar* format, va_list args) {
  return Format(buf, chars, format, args);
}
size_t StrFormatA(char* buf, size_t bytes, const char* format, va_list args) {
  return Format(buf, bytes, format, args);
}

unsigned StrPrintfArgs(wchar* buf, unsigned chars, const wchar* format, va_list args) {
  return Printf(buf, chars, format, args);
}
unsigned StrPrintfArgsA(char* buf, unsigned bytes, const char* format, va_list args) {
  return Printf(buf, bytes, format, args);
}

unsigned StrPrintf(wchar* buf, unsigned chars, const wchar* format, ...) {
  va_list args;
  va_start(args, format);
  unsigned result = Printf(buf, chars, format, args);
  va_end(args);
  return result;
}
unsigned StrPrintfA(char* buf, unsigned bytes, const char* format, ...) {
  va_list args;
  va_start(args, format);
  unsigned result = Printf(buf, bytes, format, args);
  va_end(args);
  return result;
}
