// The cinematic script's statement table.
#include "krz/cinematic/cicommand.h"

#include <cmath>
#include <numbers>

namespace {

constexpr uint8_t S = CINE_ENC_STRING, U8 = CINE_ENC_U8, U16 = CINE_ENC_U16, U32 = CINE_ENC_U32;

// The sequence field stands in the head of each definition built from this, but a script with a
// clear flag byte carries no such byte. The head therefore takes 6 or 7 bytes, and statement 10
// with its U16 takes 8 or 9.
#define CINE_HEAD                                                                             \
  {CINE_TARGET_KIND, U8}, {CINE_TARGET_SEQUENCE, U8}, {CINE_TARGET_TRACK, U8},              \
      {CINE_TARGET_TIME, U32}
// __VA_OPT__ adds the comma only when fields follow, so CINE_DEF(28) compiles to the bare head.
// The closing CINE_TARGET_END is what stops a reader, as the arrays carry no length.
#define CINE_DEF(id, ...) \
  constexpr CineField kDef##id[] = {CINE_HEAD __VA_OPT__(, ) __VA_ARGS__, {CINE_TARGET_END, 0}};
#define A_(e) {CINE_TARGET_A, e}
#define B_(e) {CINE_TARGET_B, e}
#define C_(e) {CINE_TARGET_C, e}

CINE_DEF(1, A_(U32))
constexpr CineField kDef8[] = {{CINE_TARGET_KIND, U8},         A_(U8),
                               {CINE_TARGET_B_FLOAT, U32},     {CINE_TARGET_C_FLOAT, U32},
                               {CINE_TARGET_D_FLOAT, U32},     {CINE_TARGET_END, 0}};
// Like statement 8 this has no sequence, track or time, so it can't use CINE_DEF. It is one float
// shorter than 8: the height is not in the stream.
constexpr CineField kDef9[] = {{CINE_TARGET_KIND, U8},     A_(U8), {CINE_TARGET_B_FLOAT, U32},
                               {CINE_TARGET_C_FLOAT, U32}, {CINE_TARGET_END, 0}};
CINE_DEF(10, A_(U16))
CINE_DEF(11, A_(U16))
CINE_DEF(12, A_(U16), B_(U8))
CINE_DEF(13, A_(U8), B_(U8), C_(U16))
CINE_DEF(14, A_(U32), B_(U8))
CINE_DEF(15, A_(U32), B_(U32), C_(U8))
CINE_DEF(16, A_(U32), B_(U8))
CINE_DEF(17, A_(U32), B_(U32), C_(U8))
CINE_DEF(18, A_(U32), B_(U8))
CINE_DEF(19, A_(U32), B_(U32), C_(U8))
CINE_DEF(20, A_(U16), B_(U16), C_(U16))
CINE_DEF(21, A_(U8), B_(U32))
CINE_DEF(22, A_(U8), B_(U8), C_(U32))
CINE_DEF(23, A_(U16), {CINE_TARGET_B_DEGREES, U16}, {CINE_TARGET_C_DEGREES, U8},
         {CINE_TARGET_D, U8})
CINE_DEF(24, {CINE_TARGET_D, U8})
CINE_DEF(25, {CINE_TARGET_A_DEGREES, U8}, B_(U8))
CINE_DEF(26, B_(U8))
CINE_DEF(27, A_(U32))
CINE_DEF(28)
CINE_DEF(29, A_(U8), B_(U8))
CINE_DEF(30, A_(U8), B_(U8))
CINE_DEF(31, A_(U8), B_(U8), C_(U8))
CINE_DEF(32, B_(U8))
CINE_DEF(33, A_(U8))
CINE_DEF(34, {CINE_TARGET_A_STRING, S}, B_(U8))
CINE_DEF(37, A_(U32), B_(U8), C_(U16))
CINE_DEF(40, A_(U32), {CINE_TARGET_B_STRING, S})
CINE_DEF(41, A_(U32), {CINE_TARGET_B_STRING, S}, {CINE_TARGET_C_STRING, S})
CINE_DEF(44, A_(U32), B_(U8))
CINE_DEF(50, A_(U32), B_(U32))
CINE_DEF(51, A_(U32), B_(U32))
CINE_DEF(52, A_(U32), B_(U32), C_(U32))
CINE_DEF(53, A_(U32), B_(U32), C_(U32))
CINE_DEF(54, A_(U32))
CINE_DEF(55, A_(U32), B_(U32))
CINE_DEF(56, A_(U32), B_(U32))
CINE_DEF(57, A_(U32), B_(U32), C_(U8))
CINE_DEF(58, A_(U32), B_(U32))
CINE_DEF(76, {CINE_TARGET_A_STRING, S}, {CINE_TARGET_B_STRING, S}, C_(U16))
CINE_DEF(82, A_(U16))
CINE_DEF(83, A_(U8))
CINE_DEF(84, A_(U8), B_(U8))
CINE_DEF(85, A_(U16))
CINE_DEF(86, A_(U8), B_(U8), C_(U8))
CINE_DEF(89, A_(U8))
CINE_DEF(90, A_(U8))

struct Table {
  // Starts all null, so an id without a row below reads as undefined.
  const CineField* defs[CINE_STATEMENTS] = {};
  constexpr Table() {
// A new statement needs both its CINE_DEF and a row here. A row without a definition does not
// compile, while a definition without a row leaves the id null.
#define CINE_ROW(id) defs[id] = kDef##id;
    CINE_ROW(1) CINE_ROW(8) CINE_ROW(9) CINE_ROW(10) CINE_ROW(11) CINE_ROW(12) CINE_ROW(13)
    CINE_ROW(14) CINE_ROW(15) CINE_ROW(16) CINE_ROW(17) CINE_ROW(18) CINE_ROW(19) CINE_ROW(20)
    CINE_ROW(21) CINE_ROW(22) CINE_ROW(23) CINE_ROW(24) CINE_ROW(25) CINE_ROW(26) CINE_ROW(27)
    CINE_ROW(28) CINE_ROW(29) CINE_ROW(30) CINE_ROW(31) CINE_ROW(32) CINE_ROW(33) CINE_ROW(34)
    CINE_ROW(37) CINE_ROW(40) CINE_ROW(41) CINE_ROW(44) CINE_ROW(50) CINE_ROW(51) CINE_ROW(52)
    CINE_ROW(53) CINE_ROW(54) CINE_ROW(55) CINE_ROW(56) CINE_ROW(57) CINE_ROW(58) CINE_ROW(76)
    CINE_ROW(82) CINE_ROW(83) CINE_ROW(84) CINE_ROW(85) CINE_ROW(86) CINE_ROW(89) CINE_ROW(90)
#undef CINE_ROW
  }
};
constexpr Table kTable;
constexpr unsigned Defined() {
  unsigned n = 0;
  for (const CineField* def : kTable.defs) n += def != nullptr;
  return n;
}
// Catches a row that was lost or added by accident; change the number together with the rows and
// the statement count in the test.
static_assert(Defined() == 49);

}  // namespace

// The bound is checked before the table is read, so ids from a stream can be passed unchecked. The
// result points into static data and is not to be freed.
const CineField* CineGetStatement(unsigned id) {
  return id < CINE_STATEMENTS ? kTable.defs[id] : nullptr;
}

float CineDegreesToRadians(int32_t degrees) {
  constexpr double kPi = std::numbers::pi;
  // fmod keeps the sign of its first operand, so the remainder lies between -2 pi and 2 pi and one
  // correction by a full turn is enough. 270 degrees gives 4.71, above pi, and becomes -1.57; -450
  // gives -7.85, which fmod already reduces to -1.57.
  double radians = std::fmod(double(degrees) * kPi / 180.0, 2.0 * kPi);
  if (radians > kPi) radians -= 2.0 * kPi;
  if (radians < -kPi) radians += 2.0 * kPi;
  return float(radians);
}
