// Path utilities over the OS path layer's split and make (base/os/ospath.h), and
// the raw memory operations.
//
// Every path function writes a terminated result cut to dstChars (not 0); dst may
// be the same buffer as any input. Results use "\" as the separator.
#pragma once

#include <cstring>

#include "base/rtl/types.h"

// dir joined with name (the name keeps its extension): "data" + "file.txt" and
// "data\" + "\file.txt" both give "data\file.txt".
void PathCombine(wchar* dst, const wchar* dir, const wchar* name, unsigned dstChars);
// src with its extension replaced by ext ("ini" or ".ini"); dst must not be ext.
void PathSetExt(wchar* dst, const wchar* src, const wchar* ext, unsigned dstChars);
// src unchanged when it has an extension, else src with ext; dst must not be ext.
void PathSetDefaultExt(wchar* dst, const wchar* src, const wchar* ext, unsigned dstChars);
// Drive, folder and name of src, without the extension.
void PathRemoveExt(wchar* dst, const wchar* src, unsigned dstChars);
// Drive and folder of src (ending with "\"; empty when src has no folder).
void PathGetDirectory(wchar* dst, const wchar* src, unsigned dstChars);
// File name and extension of src.
void PathGetFileName(wchar* dst, const wchar* src, unsigned dstChars);
// Drive and folder of the program's executable.
void PathGetProgramDir(wchar* dst, unsigned dstChars);
// Whether a name that downloaded data gives may name a file: an encoded
// archive file id, or a relative path with no ".." component, no leading
// separator, no drive or device prefix (no ":" anywhere) and no control
// characters. Empty and null names are refused.
bool PathIsSafeDataName(const wchar* name);

// -1, 0 or 1 from the first differing byte, compared unsigned.
inline int MemCmp(const void* a, const void* b, size_t bytes) {
  if (!bytes) return 0;
  int r = memcmp(a, b, bytes);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}
// Copy of non-overlapping buffers.
inline void MemCopy(void* dst, const void* src, size_t bytes) {
  if (bytes) memcpy(dst, src, bytes);
}
// Copy that allows overlap.
inline void MemMove(void* dst, const void* src, size_t bytes) {
  if (bytes) memmove(dst, src, bytes);
}
inline void MemSet(void* dst, int value, size_t bytes) {
  if (bytes) memset(dst, value, bytes);
}
inline void MemZero(void* dst, size_t bytes) {
  if (bytes) memset(dst, 0, bytes);
}
