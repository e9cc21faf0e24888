/*
 * Compares the shared pixel tables, entry by entry, with formulas written out by hand. A static
 * initialiser runs both checks once while the program starts. The rules and the sub-tables are
 * paired by index alone, so the two lists must keep the same order.
 */
#include "engine/gr/img/imgprec.h"

#include "base/rtl/assert.h"

void ImgAlphaTableCheck() {
  for (uint32_t alpha = 0; alpha < 8; ++alpha)
    for (uint32_t value = 0; value < 256; ++value) {
      ASSERT(g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf);
      // Rows 8 to 15 are covered here. For value 200, row 5 holds 1008 / 15 = 67 and row 10 the
      // remaining 133.
      ASSERT(g_alphaBlendTable[0xf - alpha][value] == value - g_alphaBlendTable[alpha][value]);
    }
  // Multiplying by 0x11 repeats the four bits: 0xA gives 0xAA in the top byte.
  for (uint32_t alpha = 0; alpha < 16; ++alpha) ASSERT(g_alphaExpandTable[alpha] == 0x11000000 * alpha);
}

namespace {

// Each sub-table's closed form, written independently of the general rules the
// table is built from.
struct PrecRule {
  const char* text;
  uint32_t (*rule)(uint32_t a);
};
// For 31, EQ_UP(8, 5) gives 248 + 7 = 255, and EQ_DN(5, 8) takes 255 back to (255 - 7 + 4) >> 3 =
// 31.
const PrecRule kPrecRules[12] = {
    {"g_imgPrecTable[offset] == EQ_UP(5, 4, a)", [](uint32_t a) { return 2 * a + a / 8; }},
    {"g_imgPrecTable[offset] == EQ_UP(6, 4, a)", [](uint32_t a) { return 4 * a + a / 4; }},
    {"g_imgPrecTable[offset] == EQ_UP(8, 4, a)", [](uint32_t a) { return 17 * a; }},
    {"g_imgPrecTable[offset] == EQ_DN(4, 5, a)", [](uint32_t a) { return (a - a / 16 + 1) >> 1; }},
    {"g_imgPrecTable[offset] == EQ_UP(6, 5, a)", [](uint32_t a) { return 2 * a + a / 16; }},
    {"g_imgPrecTable[offset] == EQ_UP(8, 5, a)", [](uint32_t a) { return 8 * a + a / 4; }},
    {"g_imgPrecTable[offset] == EQ_DN(4, 6, a)", [](uint32_t a) { return (a - a / 16 + 2) >> 2; }},
    {"g_imgPrecTable[offset] == EQ_DN(5, 6, a)", [](uint32_t a) { return (a - a / 32 + 1) >> 1; }},
    {"g_imgPrecTable[offset] == EQ_UP(8, 6, a)", [](uint32_t a) { return 4 * a + a / 16; }},
    {"g_imgPrecTable[offset] == EQ_DN(4, 8, a)", [](uint32_t a) { return (a - a / 16 + 8) >> 4; }},
    {"g_imgPrecTable[offset] == EQ_DN(5, 8, a)", [](uint32_t a) { return (a - a / 32 + 4) >> 3; }},
    {"g_imgPrecTable[offset] == EQ_DN(6, 8, a)", [](uint32_t a) { return (a - a / 64 + 2) >> 2; }},
};

// The tables are constant data, so the checks may run before any registration.
[[maybe_unused]] const bool s_tablesChecked = [] {
  ImgAlphaTableCheck();
  ImgPrecTableCheck();
  return true;
}();

}  // namespace

void ImgPrecTableCheck() {
  for (unsigned i = 0; i < 12; ++i) {
    const ImgPrecSubTable& sub = kImgPrecSubTables[i];
    for (uint32_t a = 0; a < sub.count; ++a)
      ASSERTMSG(g_imgPrecTable[sub.offset + a] == kPrecRules[i].rule(a), kPrecRules[i].text);
  }
}
