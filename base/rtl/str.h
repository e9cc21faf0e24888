// The string library. Text is 16-bit ("wide", `wchar`) by default; the functions
// ending in A take narrow 8-bit text. Every function that writes into a caller's
// buffer takes the buffer size in characters (bytes for narrow text), never
// writes beyond it, terminates the result whenever the size is not zero and
// reports truncation through its result. All functions are reentrant.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/rtl/types.h"

template <class T>
class TArray;

// "No bound" for the functions that take a character limit.
constexpr unsigned STR_UNBOUNDED = unsigned(-1);

// --- Length and size
unsigned StrLen(const wchar* s);
unsigned StrLenA(const char* s);
// Bytes including the terminator.
inline unsigned StrBytes(const wchar* s) { return 2 * StrLen(s) + 2; }
inline unsigned StrBytesA(const char* s) { return StrLenA(s) + 1; }

// --- Search
// First ch within `chars` characters (the terminator is examined too), or null.
const wchar* StrChr(const wchar* s, wchar ch, unsigned chars = STR_UNBOUNDED);
const char* StrChrA(const char* s, char ch, unsigned chars = STR_UNBOUNDED);
// Last ch before the terminator, or null.
const wchar* StrRChr(const wchar* s, wchar ch);
const char* StrRChrA(const char* s, char ch);
// First occurrence of pattern (an empty pattern matches at the start), or null.
// The I forms treat A-Z and a-z as equal.
const wchar* StrStr(const wchar* s, const wchar* pattern);
const char* StrStrA(const char* s, const char* pattern);
const wchar* StrStrI(const wchar* s, const wchar* pattern);
const char* StrStrIA(const char* s, const char* pattern);

inline wchar* StrChr(wchar* s, wchar ch, unsigned chars = STR_UNBOUNDED) {
  return const_cast<wchar*>(StrChr(static_cast<const wchar*>(s), ch, chars));
}
inline char* StrChrA(char* s, char ch, unsigned chars = STR_UNBOUNDED) {
  return const_cast<char*>(StrChrA(static_cast<const char*>(s), ch, chars));
}
inline wchar* StrRChr(wchar* s, wchar ch) {
  return const_cast<wchar*>(StrRChr(static_cast<const wchar*>(s), ch));
}
inline char* StrRChrA(char* s, char ch) {
  return const_cast<char*>(StrRChrA(static_cast<const char*>(s), ch));
}
inline wchar* StrStr(wchar* s, const wchar* pattern) {
  return const_cast<wchar*>(StrStr(static_cast<const wchar*>(s), pattern));
}
inline char* StrStrA(char* s, const char* pattern) {
  return const_cast<char*>(StrStrA(static_cast<const char*>(s), pattern));
}

// --- Comparison: -1, 0 or 1 from the first differing units, compared as
// unsigned 16-bit values (wide) or as signed bytes (narrow: 0x80..0xFF sort
// before 0x00..0x7F). Stops after a common terminator or after `chars`
// characters. The I forms fold A-Z to a-z on both sides first.
int StrCmp(const wchar* a, const wchar* b, unsigned chars = STR_UNBOUNDED);
int StrCmpA(const char* a, const char* b, unsigned chars = STR_UNBOUNDED);
int StrCmpI(const wchar* a, const wchar* b, unsigned chars = STR_UNBOUNDED);
int StrCmpIA(const char* a, const char* b, unsigned chars = STR_UNBOUNDED);

// --- Copying and case
// Copies at most chars - 1 characters and terminates (nothing when chars is 0).
void StrCopy(wchar* dst, const wchar* src, unsigned chars);
void StrCopyA(char* dst, const char* src, unsigned bytes);
// The same, returning the number of characters copied.
unsigned StrCopyLen(wchar* dst, const wchar* src, unsigned chars);
unsigned StrCopyLenA(char* dst, const char* src, unsigned bytes);
// Appends src to dst within the buffer of `chars`; a dst without a terminator in
// its first chars - 1 characters is cut there.
void StrCat(wchar* dst, const wchar* src, unsigned chars);
void StrCatA(char* dst, const char* src, unsigned bytes);
// Heap copies through MemAlloc; release with FREE.
wchar* StrDup(const wchar* s);
char* StrDupA(const char* s);
// Folds A-Z to a-z in place, at most chars - 1 characters.
void StrLower(wchar* s, unsigned chars = STR_UNBOUNDED);
// Bounded copy folding A-Z to a-z; returns the address of the terminator
// written (dst when chars is 0).
wchar* StrCopyLower(wchar* dst, const wchar* src, unsigned chars);
// Lower-case form of one character: A-Z and U+00C0..U+00DD except U+00D7 and
// U+00D8 are raised by 32; every other character is returned unchanged.
wchar StrCharLower(wchar ch);
// The character of "0123456789ABCDEF" selected by the low four bits.
wchar StrHexDigit(unsigned value);

// --- Formatting
// The C printf syntax of the Windows runtime, done by our own formatter (never
// the C library's, whose wide form is 32-bit and whose %s/%S differ):
//  - conversions d i u o x X c C s S p f F e E g G and %%; flags - + space # 0;
//    width and precision, each also as * from the arguments;
//  - in a wide format %s takes a wide string and %S a narrow one, in a narrow
//    format the reverse; %hs/%hc are always narrow, %ls/%ws/%lc/%wc always wide;
//    narrow text is the OS's "ANSI" text (UTF-8) and is converted to and from
//    wide text as the OS layer does;
//  - sizes: none, h and hh as in C; l is 32 bits (Windows long); ll, I64 and q
//    64 bits; I, z, t and j pointer-sized; L accepted for long double;
//  - %p is 16 upper-case hex digits without "0x"; a null string prints "(null)";
//  - %f %e %g digits come from std::to_chars: the decimal point is always '.'.
// An unknown conversion (and %n) is copied to the output as written.
// Result: 0 with nothing written for a size of 0; the length when the output
// fits; otherwise the first size - 1 characters, terminated, and size - 1.
unsigned StrPrintf(wchar* buf, unsigned chars, const wchar* format, ...);
unsigned StrPrintfA(char* buf, unsigned bytes, const char* format, ...);
unsigned StrPrintfArgs(wchar* buf, unsigned chars, const wchar* format, va_list args);
unsigned StrPrintfArgsA(char* buf, unsigned bytes, const char* format, va_list args);

// The formatter itself: writes what fits (terminated when size > 0) and returns
// the full length of the output, as C's vsnprintf does.
size_t StrFormat(wchar* buf, size_t chars, const wchar* format, va_list args);
size_t StrFormatA(char* buf, size_t bytes, const char* format, va_list args);

// Growable strings: a TArray of characters whose last element is the
// terminator (an empty growable string has count 0). The append forms add the
// formatted text before the terminator, growing the array by its policy, and
// return the number of characters added.
unsigned StrAppendPrintf(TArray<wchar>* array, const wchar* format, ...);
unsigned StrAppendPrintfA(TArray<char>* array, const char* format, ...);
unsigned StrAppendPrintfArgs(TArray<wchar>* array, const wchar* format, va_list args);
unsigned StrAppendPrintfArgsA(TArray<char>* array, const char* format, va_list args);

// --- Hashing: equal strings give equal values; StrHashI matches StrCmpI
// equality, StrHashA takes each byte sign-extended.
uint32_t StrHash(const wchar* s, unsigned chars = STR_UNBOUNDED);
uint32_t StrHashA(const char* s, unsigned chars = STR_UNBOUNDED);
uint32_t StrHashI(const wchar* s, unsigned chars = STR_UNBOUNDED);

// --- Numbers: the 32-bit conversions of the Windows C runtime. Leading white
// space (tab..carriage return, blank) is skipped, then an optional sign; base 0
// reads 0x.. as hexadecimal, 0.. as octal, else decimal; base 16 accepts the 0x
// prefix. Results saturate at 0x7FFFFFFF / 0x80000000 (signed) and 0xFFFFFFFF
// (unsigned); a '-' before an unsigned negates it. `end` receives the end of the
// number, or the start of the text when there are no digits.
int32_t StrToInt(const wchar* s, const wchar** end, int base);
int32_t StrToIntA(const char* s, const char** end, int base);
uint32_t StrToUnsigned(const wchar* s, const wchar** end, int base);
uint32_t StrToUnsignedA(const char* s, const char** end, int base);
// A double narrowed to float; the decimal point is always '.', whatever the locale.
float StrToFloat(const wchar* s, const wchar** end);
float StrToFloatA(const char* s, const char** end);

// --- Tokens
// Skips leading separators and copies the next token (at most chars - 1
// characters; the rest of the token is consumed) into dst. When '"' is one of the
// separators, a token that starts with it runs to the next '"', separators
// included, and the quotes are dropped. The separator that ended an unquoted
// token stays at the cursor. True when a token was found (an empty quoted token
// counts); false when only separators remained.
bool StrTokenize(const wchar** cursor, wchar* dst, unsigned chars, const wchar* separators);
// The same into an empty growable string, without a length limit.
bool StrTokenizeArray(const wchar** cursor, TArray<wchar>* array, const wchar* separators);

// --- UTF-8 of the system's wire form: each 16-bit unit on its own (UCS-2; a
// surrogate is encoded as a 3-byte sequence of its own).
// Whole characters only, terminated when room remains; returns the bytes written.
unsigned StrToUtf8(char* dst, const wchar* src, unsigned bytes);
// Bytes StrToUtf8 needs for at most `chars` characters of src, terminator included.
unsigned StrUtf8Bytes(const wchar* src, unsigned chars = STR_UNBOUNDED);
// Decodes into at most chars - 1 characters and terminates; returns the
// characters written. Stray bytes are skipped, a sequence cut by the end of the
// text still yields its character.
unsigned StrFromUtf8(wchar* dst, const char* src, unsigned chars);
