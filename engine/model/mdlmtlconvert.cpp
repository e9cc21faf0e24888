/*
 * Spreads the bits of one flag byte over two flag words with shifts, masks and one combined test.
 */
#include "engine/model/mdlmtlconvert.h"

void MdlConvertMaterialFlags(uint8_t f, uint32_t* flags, uint32_t* flags2) {
  uint32_t v = ((uint32_t(f) >> 2) << 19) & 0xFFFFF;
  v |= ((uint32_t(f) >> 1) & 1) << 17;
  if ((f & 0x6) == 0x6) v |= 1u << 18;
  v |= (uint32_t(f) & 1) << 7;
  if (f & 0x8) v |= 64;
  *flags = v;
  *flags2 = ((uint32_t(f) >> 2) & 0xC) | (uint32_t(f) & 2);
}
