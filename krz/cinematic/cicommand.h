// The cinematic script's statement table: 95 statement ids, 49 of them defined,
// each a list of fields {target, encoding} in stream order. All statements but
// 8 and 9 begin with the id, the sequence (only when the script's flag byte is
// set), the track and the time in milliseconds.
#pragma once

#include <cstdint>

constexpr unsigned CINE_STATEMENTS = 95;

// Field encodings: bytes on the stream, 0 a NUL-terminated UTF-16 string.
enum : uint8_t { CINE_ENC_STRING = 0, CINE_ENC_U8 = 1, CINE_ENC_U16 = 2, CINE_ENC_U32 = 4 };

// Targets: where a field's value goes in the decoded event and how it is
// converted (CINE_TARGET_END ends a definition).
enum : uint8_t {
  CINE_TARGET_KIND = 0,
  CINE_TARGET_TRACK = 1,
  CINE_TARGET_TIME = 2,       // milliseconds to seconds
  CINE_TARGET_A_FLOAT = 7,    // signed integer to float
  CINE_TARGET_B_DEGREES = 8,  // signed 16-bit degrees to radians
  CINE_TARGET_C_DEGREES = 9,  // signed 8-bit degrees to radians
  CINE_TARGET_D = 10,
  CINE_TARGET_A_DEGREES = 11,  // signed 8-bit degrees to radians
  CINE_TARGET_B = 12,
  CINE_TARGET_B_STRING = 13,
  CINE_TARGET_A = 14,
  CINE_TARGET_C = 15,
  CINE_TARGET_A_STRING = 16,
  CINE_TARGET_B2 = 17,
  CINE_TARGET_C_STRING = 18,
  CINE_TARGET_A2 = 19,
  CINE_TARGET_B_FLOAT = 20,
  CINE_TARGET_C_FLOAT = 21,
  CINE_TARGET_D_FLOAT = 22,
  CINE_TARGET_SEQUENCE = 23,  // read only when the flag byte is set
  CINE_TARGET_END = 24,
};

struct CineField {
  uint8_t target;
  uint8_t encoding;
};

// The definition of a statement id (ended by CINE_TARGET_END), or null for an
// id without one (every id of CINE_STATEMENTS or more included).
const CineField* CineGetStatement(unsigned id);

// Degrees as radians, reduced modulo 2 pi and wrapped into -pi..pi.
float CineDegreesToRadians(int32_t degrees);
