// The fixed tables of MPEG audio Layer III, generated from the standard's
// values by mp3tables_gen.py (mp3tables_data.cpp). Mp3Startup derives the
// decoder's working tables (trees, lookups, powers, windows) from them.
#pragma once

#include <cstdint>

// Rows of the band tables: 0..2 MPEG-1 (44100, 48000, 32000 Hz), 3..5 MPEG-2
// (22050, 24000, 16000 Hz), 6..8 MPEG 2.5 (11025, 12000, 8000 Hz).
constexpr int MP3_RATE_ROWS = 9;
constexpr int MP3_LONG_BOUNDS = 23;
constexpr int MP3_SHORT_BOUNDS = 14;
constexpr int MP3_HUFF_SLOTS = 34;       // 0..31 big values, 32 and 33 quadruples A and B
constexpr int MP3_HUFF_END = 100;        // x of the record that ends a code list

// Bit rates in kbit/s by bit-rate index 0..14: row 0 MPEG-1, row 1 MPEG-2 and 2.5.
extern const uint16_t kMp3BitRateKbps[2][15];

// One code table slot: its list of 5-byte records {x, y, length, code low,
// code high} ending with x = MP3_HUFF_END (null for slot 0), and its linbits
// (-1 for the quadruple slots). The code's first transmitted bit is its least
// significant bit; codes of 17 to 19 bits leave their leading zeros implicit.
struct Mp3HuffSlot {
  const uint8_t* codes;
  int linbits;
};
extern const Mp3HuffSlot kMp3HuffSlots[MP3_HUFF_SLOTS];

extern const uint16_t kMp3SfbLong[MP3_RATE_ROWS][MP3_LONG_BOUNDS];
extern const uint16_t kMp3SfbShort[MP3_RATE_ROWS][MP3_SHORT_BOUNDS];
extern const uint8_t kMp3Slen[16][2];
extern const uint8_t kMp3NrOfSfb[6][3][4];
extern const uint8_t kMp3Pretab[22];
extern const double kMp3AliasC[8];
// The synthesis window D times 65536 (every value an integer), D[0] first.
extern const int32_t kMp3SynthD65536[512];
