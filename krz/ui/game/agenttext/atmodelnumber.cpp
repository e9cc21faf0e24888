#include "krz/ui/game/agenttext/atmodelnumber.h"

uint32_t AtNumberCharacters(int32_t value, uint8_t cells[AT_NUMBER_MAX_CHARACTERS]) {
  if (value == 0) {
    cells[0] = 0;
    return 1;
  }
  int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
  uint32_t digits = 0;
  for (int64_t rest = magnitude; rest; rest /= 10) ++digits;
  uint32_t n = 1 + digits;
  if (n > AT_NUMBER_MAX_CHARACTERS) n = AT_NUMBER_MAX_CHARACTERS;
  cells[0] = value < 0 ? AT_CELL_MINUS : AT_CELL_PLUS;
  for (uint32_t k = n - 1; k >= 1; --k) {
    cells[k] = uint8_t(magnitude % 10);
    magnitude /= 10;
  }
  return n;
}

uint32_t AtNumberMaterialIndex(uint32_t kind, int32_t value, bool friendly) {
  if (kind == 0) {
    if (value > 0) return 0;
    return friendly ? 4 : 3;
  }
  return kind == 2 ? 1 : 2;
}
