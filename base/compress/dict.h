// The dictionary coder: a block becomes literal bytes and copies, coded in
// blocks of symbols that each carry their own code tables.
//
// Plain stream (after the 4 mode bits): 4 bits m - 1 (minimum copy length),
// then blocks until the output is full. Delta stream: 4 bits mW - 1 (window
// copies), 4 bits mO - 1 (old-data copies), then blocks. A block holds table A
// (literals 0-255, window length codes 256-284, in delta mode old-data length
// codes 285-313), table B (32 distance codes), in delta mode table C (124
// offset codes), 4 bits k, then at most (k + 1) * 4096 symbols; every block but
// the last holds exactly that many.
//
// A window copy repeats bytes from up to 32768 bytes back in the output. An
// old-data copy takes bytes from the older version at G = P + offset, where P
// follows the output through the old data: it advances with every byte, and
// jumps to the end of an old-data copy that starts within mO + 255 bytes of
// the previous one's start Q.
#pragma once

#include <cstdint>

#include "base/compress/bitio.h"

constexpr unsigned CMP_LITERALS = 256;
constexpr unsigned CMP_LENGTH_CODES = 29;
constexpr unsigned CMP_PLAIN_SYMBOLS = CMP_LITERALS + CMP_LENGTH_CODES;       // 285
constexpr unsigned CMP_DELTA_SYMBOLS = CMP_PLAIN_SYMBOLS + CMP_LENGTH_CODES;  // 314
constexpr unsigned CMP_DIST_CODES = 32;     // 30 and 31 never occur
constexpr unsigned CMP_OFFSET_CODES = 124;  // 62 magnitude classes, each with a sign
constexpr unsigned CMP_BLOCK_UNIT = 4096;
constexpr unsigned CMP_BLOCK_MAX = 65536;
constexpr unsigned CMP_WINDOW = 32768;

// Copy length = minimum + base + extra bits.
inline constexpr uint16_t kCmpLengthBase[CMP_LENGTH_CODES] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20, 24,
    28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
inline constexpr uint8_t kCmpLengthExtra[CMP_LENGTH_CODES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Offset magnitude classes 0..61: classes below 4 are their own magnitude;
// above, base = ((class & 1) + 2) << (class / 2 - 1) with class / 2 - 1 extra
// bits. Classes 0..29 are also the distance codes (distance - 1 = base +
// extra); 30 and 31 complete the distance alphabet but never occur.
constexpr unsigned CMP_OFFSET_CLASSES = 62;
constexpr uint32_t CmpClassBase(unsigned c) { return c < 4 ? c : ((c & 1) + 2u) << ((c >> 1) - 1); }
constexpr unsigned CmpClassExtra(unsigned c) { return c < 4 ? 0 : (c >> 1) - 1; }

// Decoders: true when the output was filled, false for corrupt data.
bool CmpDictDecode(uint8_t* output, uint32_t outputBytes, CmpBitReader& reader);
bool CmpDictDecodeDelta(uint8_t* output, uint32_t outputBytes, CmpBitReader& reader,
                        const uint8_t* oldSource, uint32_t oldBytes);

// Encoders: write the stream after the mode bits. They stop early once the
// writer overflows (the caller then stores the block instead).
void CmpDictEncode(CmpBitWriter& writer, const uint8_t* source, uint32_t sourceBytes);
void CmpDictEncodeDelta(CmpBitWriter& writer, const uint8_t* source, uint32_t sourceBytes,
                        const uint8_t* oldSource, uint32_t oldBytes);
