// The constant tables every pixel converter of the image library shares: the
// channel-width conversions between 4, 5, 6 and 8 bits (g_imgPrecTable), the
// 16-level alpha blend table, the alpha expansion table and the luminance
// weights. All are built at compile time; a start-up self-check compares each
// entry with its closed form once more.
#pragma once

#include <cstdint>

// EQ_UP(to, from, a) widens a (from bits) to `to` bits by replicating its top
// bits into the new low bits; EQ_DN(to, from, a) narrows so that narrowing a
// widened value gives it back.
constexpr uint32_t ImgPrecUp(unsigned to, unsigned from, uint32_t a) {
  return (a << (to - from)) | (a >> (2 * from - to));
}
constexpr uint32_t ImgPrecDn(unsigned to, unsigned from, uint32_t a) {
  unsigned s = from - to;
  return (a - (a >> to) + (1u << (s - 1))) >> s;
}

// Offsets of the twelve sub-tables in g_imgPrecTable, in table order.
enum : unsigned {
  IMG_PREC_UP_5_4 = 0,
  IMG_PREC_UP_6_4 = 16,
  IMG_PREC_UP_8_4 = 32,
  IMG_PREC_DN_4_5 = 48,
  IMG_PREC_UP_6_5 = 80,
  IMG_PREC_UP_8_5 = 112,
  IMG_PREC_DN_4_6 = 144,
  IMG_PREC_DN_5_6 = 208,
  IMG_PREC_UP_8_6 = 272,
  IMG_PREC_DN_4_8 = 336,
  IMG_PREC_DN_5_8 = 592,
  IMG_PREC_DN_6_8 = 848,
  IMG_PREC_TABLE_SIZE = 1104,
};

struct ImgPrecSubTable {
  unsigned offset;
  unsigned count;
  bool up;
  unsigned to, from;
};
// The twelve sub-tables in table order.
inline constexpr ImgPrecSubTable kImgPrecSubTables[12] = {
    {IMG_PREC_UP_5_4, 16, true, 5, 4},   {IMG_PREC_UP_6_4, 16, true, 6, 4},
    {IMG_PREC_UP_8_4, 16, true, 8, 4},   {IMG_PREC_DN_4_5, 32, false, 4, 5},
    {IMG_PREC_UP_6_5, 32, true, 6, 5},   {IMG_PREC_UP_8_5, 32, true, 8, 5},
    {IMG_PREC_DN_4_6, 64, false, 4, 6},  {IMG_PREC_DN_5_6, 64, false, 5, 6},
    {IMG_PREC_UP_8_6, 64, true, 8, 6},   {IMG_PREC_DN_4_8, 256, false, 4, 8},
    {IMG_PREC_DN_5_8, 256, false, 5, 8}, {IMG_PREC_DN_6_8, 256, false, 6, 8},
};

struct ImgPrecTableData {
  uint32_t entries[IMG_PREC_TABLE_SIZE];
};
constexpr ImgPrecTableData ImgPrecTableBuild() {
  ImgPrecTableData t{};
  for (const ImgPrecSubTable& sub : kImgPrecSubTables)
    for (uint32_t a = 0; a < sub.count; ++a)
      t.entries[sub.offset + a] = sub.up ? ImgPrecUp(sub.to, sub.from, a)
                                         : ImgPrecDn(sub.to, sub.from, a);
  return t;
}
inline constexpr ImgPrecTableData kImgPrecTableData = ImgPrecTableBuild();
inline constexpr const uint32_t* g_imgPrecTable = kImgPrecTableData.entries;

// Table look-ups by the names of the sub-tables, e.g. EQ_UP(8, 5, a).
#define EQ_UP(to, from, a) (g_imgPrecTable[IMG_PREC_UP_##to##_##from + (a)])
#define EQ_DN(to, from, a) (g_imgPrecTable[IMG_PREC_DN_##to##_##from + (a)])

// g_alphaBlendTable[a][v]: the share of an 8-bit value v at the 4-bit opacity a.
// Rows 0..7 are (v * a + 8) / 15; row 15 - a is v minus row a, so the two
// shares of a blend always add up to v.
struct ImgAlphaBlendData {
  uint32_t rows[16][256];
};
constexpr ImgAlphaBlendData ImgAlphaBlendBuild() {
  ImgAlphaBlendData t{};
  for (uint32_t a = 0; a < 8; ++a)
    for (uint32_t v = 0; v < 256; ++v) {
      t.rows[a][v] = (v * a + 8) / 15;
      t.rows[15 - a][v] = v - t.rows[a][v];
    }
  return t;
}
inline constexpr ImgAlphaBlendData kImgAlphaBlendData = ImgAlphaBlendBuild();
inline constexpr const uint32_t (*g_alphaBlendTable)[256] = kImgAlphaBlendData.rows;

// g_alphaExpandTable[a]: the 4-bit alpha a widened to 8 bits in bits 24-31.
struct ImgAlphaExpandData {
  uint32_t entries[16];
};
constexpr ImgAlphaExpandData ImgAlphaExpandBuild() {
  ImgAlphaExpandData t{};
  for (uint32_t a = 0; a < 16; ++a) t.entries[a] = 0x11000000u * a;
  return t;
}
inline constexpr ImgAlphaExpandData kImgAlphaExpandData = ImgAlphaExpandBuild();
inline constexpr const uint32_t* g_alphaExpandTable = kImgAlphaExpandData.entries;

// The weighted luminance of a colour; the weights add up to 65793, so a grey
// (v, v, v) keeps v.
constexpr uint32_t ImgLuminance(uint32_t r, uint32_t g, uint32_t b) {
  return (14443u * r + 46649u * g + 4701u * b) >> 16;
}
// The blend opacity level 0..15 of an 8-bit alpha.
constexpr uint32_t ImgAlphaLevel(uint32_t alpha) { return (15 * alpha + 128) / 255; }

// The start-up self-checks (run once by a static initialiser, alpha tables
// first); each mismatch is a fatal assertion naming its rule.
void ImgAlphaTableCheck();
void ImgPrecTableCheck();
