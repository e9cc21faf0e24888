// Compression of whole blocks: the program's own LZ77 coder with canonical
// prefix codes, plain or as a delta against an older version of the same data.
//
// A compressed block of C bytes that expands to N bytes is stored (the data
// itself) when C = N, and otherwise is a bit stream in C / 4 little-endian
// 32-bit words. Sizes are recorded by the callers.
//
// Both functions are safe to call on any number of threads at once: all coder
// state lives in the call.
#pragma once

#include <cstdint>

// Compresses sourceBytes bytes into output, which has room for sourceBytes
// bytes, and stores the result's size in outBytes. With an old version of the
// data whose size is within a factor of two of the source, the result is a
// delta that needs the same old data to expand. A result that would not save at
// least 4 bytes is stored instead (outBytes = sourceBytes, output = the source).
// flags must be 0; output must not overlap the source or the old data.
void CmpCompress(void* output, unsigned* outBytes, const void* source, unsigned sourceBytes,
                 const void* oldSource, unsigned oldBytes, unsigned flags);

// Expands compressedBytes bytes into exactly outputBytes bytes of output; a
// delta needs the old data the compressor was given. Returns false, after
// logging "CmpDecompress(): corrupt data", for data that cannot be expanded
// (output is then partly written). Corruption that keeps within every bound may
// expand to wrong bytes: callers check their data's CRC.
bool CmpDecompress(void* output, unsigned outputBytes, const void* compressed,
                   unsigned compressedBytes, const void* oldSource, unsigned oldBytes);
