// The packing codes of downloaded model files: key times as second-order delta
// codes, rotation keys as three delta-coded angle words, unit vectors in 32 bits
// and texture coordinates as 16-bit fractions over run-coded integer bases.
// Every decoder reads through a bounded cursor and writes exactly count values
// into arrays the caller has reserved, never more, also on failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/model/mdlformat.h"

// One signed delta code (1..3 bytes): previous ± delta, modulo 65536. Bit 6 of
// the first byte set subtracts. False (logged with its level) on a parse error.
bool ExpandSignedDeltaVLEToWord(MdlCursor* cursor, uint16_t* value, uint16_t previous);

// count second-order delta codes (1..5 bytes each) into out[0..count): each
// value continues the previous step and adds (bit 6 set) or subtracts the code's
// correction. False on a parse error, or when a value falls below its
// predecessor (logged); a missing first byte fails silently.
bool ExpandUnsignedDeltaDeltaVLEToDword(uint32_t* out, MdlCursor* cursor, size_t count);

// The angle of a packed angle word: w × 9.587526437826455e-05 − π (as f32), in
// double precision rounded to f32.
float MdlAngleFromWord(uint16_t word);

// count rotation keys: the times (as ExpandUnsignedDeltaDeltaVLEToDword) into
// times[0..count), then per key three angle words, each a signed delta code
// against the previous key's word, turned into a unit quaternion (x, y, z, w)
// in quats[4 × i ..]: the first with w ≥ 0, each later one in the hemisphere of
// the one before it.
bool MdlDecodeRotationKeys(MdlCursor* cursor, uint32_t* times, float* quats, size_t count);

// count packed unit vectors (4 bytes each, at any offset) into out[3 × count].
void MdlDecodeUnitVectors(size_t count, const uint8_t* packed, float* out);

// pairCount texture coordinate pairs into out[2 × pairCount]: each pair's u and
// v are a 16-bit fraction (packed {u16 u, u16 v}) plus the signed base of the
// current u and v run. Lengths and bases are file arrays of u16 and i16. False
// when a pair is left after the last run has completed, or pairs exist and a
// component has no run; a run of length 0 is never completed.
bool MdlDecodeTexCoords(size_t pairCount, const uint8_t* fractions, const uint8_t* uLengths,
                        const uint8_t* uBases, size_t uRuns, const uint8_t* vLengths,
                        const uint8_t* vBases, size_t vRuns, float* out);
