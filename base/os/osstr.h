// The OS text layer: conversion between the system's UTF-16 text and the OS's
// "ANSI" text, and the OS's own texts (error messages, code page class).
//
// On Linux the ANSI code page is the locale's character set, UTF-8 (see
// osstrcodec.h): surrogate pairs become one 4-byte sequence, a lone surrogate
// U+FFFD; a byte that is not valid UTF-8 decodes as its Windows-1252 character,
// so no text is lost. A bound never cuts a character: the output stops after the
// last whole character that fits with its terminator.
#pragma once

#include "base/rtl/types.h"

// Wide to ANSI into dstBytes bytes; returns the bytes written, without the
// terminator. 0 and nothing written for a size of 0.
unsigned StrWideToAnsi(char* dst, const wchar* src, unsigned dstBytes);
// ANSI to wide into dstChars characters; returns the characters written.
unsigned StrAnsiToWide(wchar* dst, const char* src, unsigned dstChars);
// Sizes the full conversions need, without the terminator.
unsigned StrWideToAnsiLen(const wchar* src);
unsigned StrAnsiToWideLen(const char* src);

// The class of the OS's code page, which picks the localised built-in texts.
enum : unsigned {
  OS_CODE_PAGE_WESTERN = 1,
};
// Always Western on Linux: the OS text is UTF-8 and carries every language.
unsigned OsGetCodePageClass();

// The system's message text for an error number (errno), line breaks turned into
// blanks, as wide text in dst (chars characters, not 0).
void OsFormatError(int error, unsigned chars, wchar* dst);
