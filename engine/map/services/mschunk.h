// Tagged sections inside map chunk payloads. Raw and Bloated payloads carry
// a byte tag and a u32 length (5 bytes) before each section, Stripped ones the
// byte tag only. The readers work on a cursor and the payload's end; they never
// read outside [cursor, end) and never move the cursor past end. A false result
// means the payload is corrupt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/array.h"

// Map stages: the same map as the editor keeps it, as published, as expanded.
enum : int {
  MAP_STAGE_RAW = 0,
  MAP_STAGE_STRIP = 1,
  MAP_STAGE_BLOAT = 2,
  MAP_STAGES = 3,
};

// A header with the expected tag (below 256); lengthOut receives the length in
// the Raw and Bloated stages and must be null in the Stripped stage. In the
// Raw and Bloated stages the result also says whether the section fits.
bool MsChunkReadTag(int stage, const uint8_t** cursor, const uint8_t* end, unsigned tag,
                    uint32_t* lengthOut);
// The next header whatever its tag; tagOut is written whenever the header could
// be read, lengthOut (optional) in the Raw and Bloated stages.
bool MsChunkReadAnyTag(int stage, const uint8_t** cursor, const uint8_t* end, unsigned* tagOut,
                       uint32_t* lengthOut);
// Steps over a whole section (not in the Stripped stage). A section that runs
// past end leaves the cursor at end and fails.
bool MsChunkSkipTag(int stage, const uint8_t** cursor, const uint8_t* end);
// Appends a header; lengthOffsetOut (optional) receives where its length
// field stands, for MsChunkEndTag.
void MsChunkWriteTag(int stage, unsigned tag, uint32_t length, size_t* lengthOffsetOut,
                     TArray<uint8_t>* buffer);
// Stores the number of bytes appended after the length field (not in the
// Stripped stage).
void MsChunkEndTag(int stage, size_t lengthOffset, TArray<uint8_t>* buffer);
