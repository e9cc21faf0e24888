/*
 * Formats printf-style text into a caller's buffer. ErrFormatV walks the format once, gathers
 * flags, width, precision and length modifier into a Conversion, and passes the fetched argument
 * to PutInteger, PutNarrow or PutWide. These write through one shared Out, which drops bytes that
 * do not fit, so the conversions need no room checks and the terminator is stored last.
 */
#include "base/os/exe/errdump/errfmt.h"

#include <cstdint>

namespace {

// pos counts stored bytes, not the length of the uncut text. With size 8 it stops at 7, which
// leaves buffer[pos] free for the terminator.
struct Out {
  char* buffer;
  size_t size;
  size_t pos;
  // Stores one byte while room for the terminator remains.
  void Put(char c) {
    if (pos + 1 < size) buffer[pos++] = c;
  }
  void Repeat(char c, int count) {
    for (int i = 0; i < count; ++i) Put(c);
  }
};

struct Conversion {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // -1: not given
};

void PutInteger(Out& out, uint64_t magnitude, bool negative, bool isSigned, const Conversion& conv,
                unsigned base, bool upper) {
  const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Digits are gathered lowest first and written out backwards. The longest case, a 64-bit value
  // in octal, takes 22.
  char digits[24];
  int count = 0;
  // Zero with an explicit precision of 0 has no digits, so "%.0d" prints nothing.
  if (!(magnitude == 0 && conv.precision == 0)) {
    do {
      digits[count++] = digitSet[magnitude % base];
      magnitude /= base;
    } while (magnitude);
  }
  char prefix[3];
  int prefixLength = 0;
  if (isSigned) {
    if (negative)
      prefix[prefixLength++] = '-';
    else if (conv.plus)
      prefix[prefixLength++] = '+';
    else if (conv.space)
      prefix[prefixLength++] = ' ';
  }
  // "%#x" of 0 prints a plain "0", without the prefix.
  bool nonZero = count > 0 && !(count == 1 && digits[0] == '0');
  if (conv.alt && base == 16 && nonZero) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = upper ? 'X' : 'x';
  }
  int zeros = conv.precision > count ? conv.precision - count : 0;
  // The octal "#" form adds a zero only if none leads already: 8 gives "010", while 0 stays "0".
  if (conv.alt && base == 8 && zeros == 0 && (count == 0 || digits[count - 1] != '0')) zeros = 1;
  int total = prefixLength + zeros + count;
  // Zero padding goes between sign and digits, and gives way to "-" or a precision. "%05d" of -42
  // has a total of 3, so two zeros make it "-0042".
  if (conv.zero && !conv.left && conv.precision < 0 && conv.width > total) {
    zeros += conv.width - total;
    total = conv.width;
  }
  int pad = conv.width > total ? conv.width - total : 0;
  if (!conv.left) out.Repeat(' ', pad);
  for (int i = 0; i < prefixLength; ++i) out.Put(prefix[i]);
  out.Repeat('0', zeros);
  while (count) out.Put(digits[--count]);
  if (conv.left) out.Repeat(' ', pad);
}

void PutNarrow(Out& out, const char* text, const Conversion& conv) {
  if (!text) text = "(null)";
  int length = 0;
  while (text[length] && (conv.precision < 0 || length < conv.precision)) ++length;
  int pad = conv.width > length ? conv.width - length : 0;
  if (!conv.left) out.Repeat(' ', pad);
  for (int i = 0; i < length; ++i) out.Put(text[i]);
  if (conv.left) out.Repeat(' ', pad);
}

void PutWide(Out& out, const wchar* text, const Conversion& conv) {
  if (!text) {
    PutNarrow(out, "(null)", conv);
    return;
  }
  // The text is encoded twice, first to measure it for left padding and then to write it, so no
  // temporary buffer is needed. Width and precision count UTF-8 bytes, not characters.
  int length = 0;
  ErrForEachUtf8Byte(text, [&](char) {
    if (conv.precision >= 0 && length >= conv.precision) return false;
    ++length;
    return true;
  });
  int pad = conv.width > length ? conv.width - length : 0;
  if (!conv.left) out.Repeat(' ', pad);
  int left = length;
  ErrForEachUtf8Byte(text, [&](char c) {
    if (left-- <= 0) return false;
    out.Put(c);
    return true;
  });
  if (conv.left) out.Repeat(' ', pad);
}

}  // namespace

size_t ErrFormatV(char* buffer, size_t size, const char* format, va_list args) {
  Out out{buffer, size, 0};
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      out.Put(*f);
      continue;
    }
    // Kept so that an unknown conversion can be copied from its percent sign.
    const char* start = f++;
    Conversion conv;
    for (;; ++f) {
      if (*f == '-')
        conv.left = true;
      else if (*f == '+')
        conv.plus = true;
      else if (*f == ' ')
        conv.space = true;
      else if (*f == '#')
        conv.alt = true;
      else if (*f == '0')
        conv.zero = true;
      else
        break;
    }
    if (*f == '*') {
      conv.width = va_arg(args, int);
      // A negative "*" width means left-aligned: -4 acts like "-" with width 4.
      if (conv.width < 0) {
        conv.left = true;
        conv.width = -conv.width;
      }
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') conv.width = conv.width * 10 + (*f++ - '0');
    }
    if (*f == '.') {
      ++f;
      conv.precision = 0;
      if (*f == '*') {
        conv.precision = va_arg(args, int);
        // A negative "*" precision counts as not given.
        if (conv.precision < 0) conv.precision = -1;
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') conv.precision = conv.precision * 10 + (*f++ - '0');
      }
    }
    // The length modifiers mean what they mean to the string library's
    // formatter (StrPrintf): "l" and "I32" are 32 bits, "ll", "q", "j" and "I64"
    // are 64 bits, "z", "t" and "I" are the pointer size (64 bits here).
    int longs = 0;  // -2 hh, -1 h, 0 32 bits, 2 64 bits
    if (*f == 'h') {
      longs = f[1] == 'h' ? -2 : -1;
      f += f[1] == 'h' ? 2 : 1;
    } else if (*f == 'l') {
      longs = f[1] == 'l' ? 2 : 0;
      f += f[1] == 'l' ? 2 : 1;
    } else if (*f == 'q' || *f == 'j' || *f == 'z' || *f == 't') {
      longs = 2;
      ++f;
    } else if (*f == 'I') {
      if (f[1] == '6' && f[2] == '4') {
        longs = 2;
        f += 3;
      } else if (f[1] == '3' && f[2] == '2') {
        f += 3;
      } else {
        longs = 2;
        ++f;
      }
    }
    switch (*f) {
      case 'd':
      case 'i': {
        int64_t value;
        if (longs >= 1)
          value = int64_t(va_arg(args, long long));
        else
          value = va_arg(args, int);
        // Types narrower than int arrive promoted to int, so they are read as int and cut here.
        if (longs == -1) value = int16_t(value);
        if (longs <= -2) value = int8_t(value);
        bool negative = value < 0;
        // Negating as unsigned keeps the lowest 64-bit value defined; its magnitude, 2^63, does
        // not fit int64_t.
        uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
        PutInteger(out, magnitude, negative, true, conv, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        uint64_t value;
        if (longs >= 1)
          value = uint64_t(va_arg(args, unsigned long long));
        else
          value = va_arg(args, unsigned);
        if (longs == -1) value = uint16_t(value);
        if (longs <= -2) value = uint8_t(value);
        unsigned base = *f == 'u' ? 10 : *f == 'o' ? 8 : 16;
        PutInteger(out, value, false, false, conv, base, *f == 'X');
        break;
      }
      case 'p': {
        // Only width and alignment carry over from the format. The fixed precision of 16 supplies
        // the leading zeros, so null prints as sixteen zeros.
        Conversion pointer;
        pointer.precision = 16;
        pointer.width = conv.width;
        pointer.left = conv.left;
        PutInteger(out, uint64_t(uintptr_t(va_arg(args, void*))), false, false, pointer, 16, true);
        break;
      }
      case 'c': {
        char c[2] = {char(va_arg(args, int)), 0};
        Conversion one = conv;
        one.precision = 1;
        // PutNarrow would take a zero character for an empty string and store nothing.
        if (c[0] == 0) {
          // A zero character is stored as it is.
          int pad = conv.width > 1 ? conv.width - 1 : 0;
          if (!conv.left) out.Repeat(' ', pad);
          out.Put(0);
          if (conv.left) out.Repeat(' ', pad);
        } else {
          PutNarrow(out, c, one);
        }
        break;
      }
      case 's':
        PutNarrow(out, va_arg(args, const char*), conv);
        break;
      case 'S':
        PutWide(out, va_arg(args, const wchar*), conv);
        break;
      case '%':
        out.Put('%');
        break;
      default:
        // An unknown conversion is copied as it stands.
        for (const char* p = start; p <= f && *p; ++p) out.Put(*p);
        // The format ended inside the conversion. Stepping back lets the loop's ++f land on the
        // terminator again instead of beyond it.
        if (!*f) --f;
        break;
    }
  }
  // With size 0 nothing may be written, not even the terminator.
  if (size) buffer[out.pos] = 0;
  return out.pos;
}

size_t ErrFormat(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = ErrFormatV(buffer, size, format, args);
  va_end(args);
  return n;
}
