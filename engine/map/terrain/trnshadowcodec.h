// The shadow run-length code: each bitmap row coded separately as bytes. A row
// starts with the value 0; a byte b below 255 stands for b bits of the current
// value followed by a flip of the value, 255 for 254 bits without a flip. A row
// starting with a 1 bit begins with the byte 0. A row is good only when its
// runs add up to its width exactly.
#pragma once

#include <cstddef>
#include <cstdint>

struct TrnBitReader;

constexpr unsigned SHADOW_SIDE = 272;          // bits per row and rows of a chunk's image
constexpr unsigned SHADOW_STRIDE = SHADOW_SIDE / 8;  // bytes per row

// Writes one run (1 or more bits), output past the limit dropped.
void ShadowRunPut(uint32_t run, uint8_t** cursor, uint8_t* limit);
// Codes rowBits bits read from reader.
void ShadowEncodeRow(unsigned rowBits, TrnBitReader* reader, uint8_t** cursor, uint8_t* limit);

// Codes rows of width bits (stride bytes apart) into out. True when every byte
// fitted in maxBytes; *outCount receives the bytes written.
bool ShadowRowsEncode(const uint8_t* image, unsigned width, size_t stride, unsigned rows,
                      size_t maxBytes, uint8_t* out, size_t* outCount);
// Decodes one row from [*cursor, end) into ceil(width / 8) bytes at row (the
// bits past the width 0), advancing *cursor past the bytes it took. False when
// the runs do not add up to the width exactly (too many or too few).
bool ShadowRowDecode(const uint8_t** cursor, const uint8_t* end, unsigned width, uint8_t* row);
// Decodes rows coded one after the other; false with the first bad row.
bool ShadowRowsDecode(const uint8_t* coded, size_t codedBytes, unsigned width, size_t stride,
                      unsigned rows, uint8_t* image);
