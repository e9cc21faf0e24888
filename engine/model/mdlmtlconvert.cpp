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

uint32_t MdlConvertTexOp(uint32_t stored) {
  static const uint8_t kOps[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
  return stored < 13 ? kOps[stored] : 0;
}

uint32_t MdlConvertLayerFlags(uint32_t stored) {
  static const uint32_t kMap[17][2] = {
      {0x1, 0x1},       {0x2, 0x2},       {0x4, 0x8},       {0x8, 0x20},     {0x10, 0x200000},
      {0x20, 0x40000},  {0x40, 0x800},    {0x80, 0x80},     {0x100, 0x100},  {0x200, 0x200},
      {0x400, 0x400},   {0x800, 0x10},    {0x1000, 0x40},   {0x2000, 0x4000}, {0x4000, 0x8000},
      {0x8000, 0x20000}, {0x10000, 0x80000}};
  uint32_t v = 0;
  for (const auto& m : kMap)
    if (stored & m[0]) v |= m[1];
  if ((v & 0x3) == 0x3) v &= ~0x3u;
  if ((v & 0x28) == 0x28) v &= ~0x28u;
  if ((v & 0x50) == 0x50) v &= ~0x50u;
  if (!(v & 0x3)) v &= ~0x78u;
  if (!(v & 0x78)) v &= ~0x3u;
  return v;
}
