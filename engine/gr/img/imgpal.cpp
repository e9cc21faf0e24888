#include "engine/gr/img/imgpal.h"

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "engine/gr/img/imgprec.h"

// The colour cube is cut per channel into 15 overlapping cells 32 values wide
// (cell k covers 16k .. 16k + 31). Every candidate is listed in each cell that
// contains it; a colour is looked up in the cell whose centre is nearest, so
// the search only compares the few candidates near it.
namespace {

constexpr unsigned kCells = 15;
constexpr unsigned kCellCount = kCells * kCells * kCells;

unsigned FirstCell(uint32_t v) { return v / 16 - (v > 15 ? 1 : 0); }
unsigned LastCell(uint32_t v) { return v / 16 - (v >= 240 ? 1 : 0); }
unsigned NearestCell(uint32_t v) { return ((v + 8) >> 4) - (v > 247 ? 1 : 0) - (v > 7 ? 1 : 0); }

uint32_t Channel(uint32_t word, unsigned shift) { return (word >> shift) & 0xff; }
uint32_t Sq(int32_t d) { return uint32_t(d * d); }
uint32_t DistSq(uint32_t word, uint32_t r, uint32_t g, uint32_t b) {
  return Sq(int32_t(Channel(word, 16)) - int32_t(r)) + Sq(int32_t(Channel(word, 8)) - int32_t(g)) +
         Sq(int32_t(Channel(word, 0)) - int32_t(b));
}

struct CellLists {
  uint16_t start[kCellCount + 1];  // first entry of each cell in the item array
};

}  // namespace

uint8_t* ImgPalCreateInverse(const uint32_t* palette) {
  ASSERT(palette);
  uint8_t* inverse = static_cast<uint8_t*>(ALLOC(IMG_INVERSE_BYTES));

  unsigned transparent = 0;
  for (unsigned i = 1; i < 256; ++i)
    if ((palette[i] >> 24) < (palette[transparent] >> 24)) transparent = i;
  inverse[IMG_INVERSE_TRANSPARENT] = uint8_t(transparent);

  unsigned candidates = 0;
  for (unsigned i = 0; i < 256; ++i)
    if ((palette[i] >> 24) >= 128) ++candidates;
  if (!candidates) {
    for (uint32_t c = 0; c < 65536; ++c) inverse[c] = uint8_t(transparent);
    return inverse;
  }

  // Counting pass, then the lists in index order.
  CellLists* lists = static_cast<CellLists*>(ALLOCZERO(sizeof(CellLists)));
  uint16_t* count = static_cast<uint16_t*>(ALLOCZERO(sizeof(uint16_t) * kCellCount));
  auto forCells = [&](uint32_t word, auto&& fn) {
    uint32_t r = Channel(word, 16), g = Channel(word, 8), b = Channel(word, 0);
    for (unsigned cr = FirstCell(r); cr <= LastCell(r); ++cr)
      for (unsigned cg = FirstCell(g); cg <= LastCell(g); ++cg)
        for (unsigned cb = FirstCell(b); cb <= LastCell(b); ++cb)
          fn((cr * kCells + cg) * kCells + cb);
  };
  for (unsigned i = 0; i < 256; ++i)
    if ((palette[i] >> 24) >= 128) forCells(palette[i], [&](unsigned cell) { ++count[cell]; });
  // A cell that lists nothing gets the candidate nearest its centre (ties to the
  // higher index).
  uint8_t fallback[kCellCount];
  for (unsigned cell = 0; cell < kCellCount; ++cell) {
    if (count[cell]) continue;
    uint32_t cr = 16 * (cell / (kCells * kCells)) + 16;
    uint32_t cg = 16 * (cell / kCells % kCells) + 16;
    uint32_t cb = 16 * (cell % kCells) + 16;
    uint32_t best = UINT32_MAX;
    for (unsigned i = 0; i < 256; ++i) {
      if ((palette[i] >> 24) < 128) continue;
      uint32_t d = DistSq(palette[i], cr, cg, cb);
      if (d <= best) {
        best = d;
        fallback[cell] = uint8_t(i);
      }
    }
    count[cell] = 1;
  }
  lists->start[0] = 0;
  for (unsigned cell = 0; cell < kCellCount; ++cell)
    lists->start[cell + 1] = uint16_t(lists->start[cell] + count[cell]);
  // The lists need up to 8 entries per candidate plus one per empty cell.
  uint8_t* items = static_cast<uint8_t*>(ALLOC(lists->start[kCellCount]));
  for (unsigned cell = 0; cell < kCellCount; ++cell) count[cell] = 0;
  for (unsigned i = 0; i < 256; ++i)
    if ((palette[i] >> 24) >= 128)
      forCells(palette[i], [&](unsigned cell) {
        items[lists->start[cell] + count[cell]++] = uint8_t(i);
      });
  for (unsigned cell = 0; cell < kCellCount; ++cell)
    if (!count[cell]) items[lists->start[cell]] = fallback[cell];

  for (uint32_t c = 0; c < 65536; ++c) {
    uint32_t r = EQ_UP(8, 5, c >> 11), g = EQ_UP(8, 6, (c >> 5) & 63), b = EQ_UP(8, 5, c & 31);
    unsigned cell = (NearestCell(r) * kCells + NearestCell(g)) * kCells + NearestCell(b);
    uint32_t best = UINT32_MAX;
    uint8_t index = 0;
    for (unsigned k = lists->start[cell]; k < lists->start[cell + 1]; ++k) {
      uint32_t d = DistSq(palette[items[k]], r, g, b);
      if (d < best) {  // lists are in index order: ties keep the lower index
        best = d;
        index = items[k];
      }
    }
    inverse[c] = index;
  }
  FREE(items);
  FREE(count);
  FREE(lists);
  return inverse;
}

void ImgPalFreeInverse(uint8_t* inverse) {
  ASSERT(inverse);
  FREE(inverse);
}

bool ImgPalHasAlpha(const uint32_t* palette) {
  for (unsigned i = 0; i < 256; ++i)
    if ((palette[i] >> 24) != 0xff) return true;
  return false;
}
