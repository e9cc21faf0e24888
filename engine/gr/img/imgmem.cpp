/*
 * Builds, resizes and checks image blocks in which level pointers and pixel data share one
 * allocation. The layout calculation and the table writer walk the levels in the same direction
 * with the same rounding, and the validity check repeats that walk, so the three must change
 * together. The slot count of a table is not stored: resizing and checking recover it from the
 * distance between the table and the smallest level. The format versions look up bit count and
 * block size and pass them to the Bits versions, which do the work.
 */
#include "engine/gr/img/imgmem.h"

#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/math.h"

namespace {

// The allocator may report more usable bytes than were requested; a block with up to this much
// excess still counts as matching its layout.
constexpr size_t kSpareBytes = 4096;

size_t RoundUp4(size_t v) { return (v + 3) & ~size_t(3); }

// At least five slots stay spare, so there is always a zero after the last level and some room to
// add levels in place. 3 levels get 12 slots, 9 levels get 14.
unsigned LevelSlotsFor(unsigned levels) { return levels + 5 > 12 ? levels + 5 : 12; }

// 0 and requests beyond the full chain both give the full chain: 9 levels asked of a 4 x 4 image
// become 3.
unsigned ChainLevels(ImgDims dims, unsigned levels) {
  unsigned full = ImgCalcLevelCount(dims);
  return levels && levels < full ? levels : full;
}

// Faces follow each other; each starts with its own level table, so a face
// takes a whole number of pointers (its levels are only 4-byte aligned).
size_t FaceBytes(const ImgMemLayout& layout) {
  // With 8-byte pointers, a 4 x 4 ARGB 8888 face has 96 table bytes and 84 data bytes, 180 in all,
  // rounded up to 184.
  return (layout.tableBytes + layout.dataBytes + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
}

// Checks the level pointers and the zero spare slots of one table whose data
// start at dataOffset from base.
bool TableMatches(void* const* table, const uint8_t* base, unsigned bitCount, ImgDims blockSize,
                  ImgDims dims, unsigned levels, unsigned levelSlots, size_t dataOffset) {
  size_t offset = dataOffset;
  // Goes from the smallest level to level 0, the order in which the data lie, so the offset grows
  // as in ImgMemFillLevelTable.
  for (unsigned i = levels; i-- > 0;) {
    if (table[i] != base + offset) return false;
    offset = RoundUp4(offset + ImgCalcLevelSize(bitCount, blockSize, dims, i));
  }
  for (unsigned i = levels; i < levelSlots; ++i)
    if (table[i]) return false;
  return true;
}

// The slot count a table's smallest level implies: its pointer must lie inside
// the block, past the table start and the palette, on a pointer boundary, and
// leave more slots than levels. 0 when it does not.
unsigned DeriveLevelSlots(const void* smallest, const uint8_t* tableStart, size_t paletteBytes,
                          size_t available, unsigned levels) {
  // Works on integers because the pointer under test may belong to another object, where pointer
  // comparison and subtraction are not defined.
  uintptr_t p = reinterpret_cast<uintptr_t>(smallest);
  uintptr_t start = reinterpret_cast<uintptr_t>(tableStart);
  // The lower bound comes first, since an address before the start would wrap to a huge distance.
  if (p < start || p - start >= available) return 0;
  uintptr_t offset = p - start;
  if (offset < paletteBytes) return 0;
  offset -= paletteBytes;
  if (offset % sizeof(void*)) return 0;
  uintptr_t slots = offset / sizeof(void*);
  // More slots than levels leaves room for the ending zero and also satisfies the assertion in
  // ImgMemCalcLayout, so a bad pointer leads to a false answer there. An offset of 96 bytes with
  // 8-byte pointers gives 12 slots.
  if (slots <= levels || slots > 0xFFFF) return 0;
  return unsigned(slots);
}

}  // namespace

// Sums the levels from smallest to largest, rounding after each one. For 4 x 4 ARGB 8888 the
// running total is 4, then 4 + 16 = 20, then 20 + 64 = 84.
ImgMemLayout ImgMemCalcLayout(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels,
                              unsigned levelSlots, bool palette) {
  // ImgMemReallocLevelsBits counts levels up to the first zero slot, so a completely filled table
  // would make it read on into the data.
  ASSERT(levelSlots > levels);
  ImgMemLayout layout{size_t(levelSlots) * sizeof(void*), palette ? IMG_PALETTE_BYTES : 0, 0};
  for (unsigned i = levels; i-- > 0;)
    layout.dataBytes = RoundUp4(layout.dataBytes + ImgCalcLevelSize(bitCount, blockSize, dims, i));
  return layout;
}

void ImgMemFillLevelTable(void** block, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                          unsigned levels, unsigned levelSlots, size_t firstDataOffset) {
  uint8_t* base = reinterpret_cast<uint8_t*>(block);
  size_t offset = firstDataOffset;
  for (unsigned i = levels; i-- > 0;) {
    block[i] = base + offset;
    offset = RoundUp4(offset + ImgCalcLevelSize(bitCount, blockSize, dims, i));
  }
  // After an in-place shrink these slots still hold old level pointers, which would otherwise be
  // counted as levels.
  for (unsigned i = levels; i < levelSlots; ++i) block[i] = nullptr;
}

void** ImgMemAllocBits(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels,
                       void** palette) {
  ASSERT(MathIsPow2(blockSize.x));
  ASSERT(MathIsPow2(blockSize.y));
  levels = ChainLevels(dims, levels);
  ASSERT(levels);
  unsigned levelSlots = LevelSlotsFor(levels);
  // The palette argument also acts as the request: a non-null pointer reserves the 1024 bytes
  // between the table and the smallest level.
  ImgMemLayout layout = ImgMemCalcLayout(bitCount, blockSize, dims, levels, levelSlots, palette);
  void** block = static_cast<void**>(ALLOC(layout.Total()));
  ImgMemFillLevelTable(block, bitCount, blockSize, dims, levels, levelSlots,
                       layout.tableBytes + layout.paletteBytes);
  if (palette) *palette = reinterpret_cast<uint8_t*>(block) + layout.tableBytes;
  return block;
}

void** ImgMemAlloc(uint32_t format, ImgDims dims, unsigned levels, void** palette) {
  ASSERT(format < GR_FORMATS);
  bool paletted = ImgFmtClassify(format) & IMG_FMT_PALETTED;
  // Clears the caller's pointer here because the call below receives null for such a format and
  // cannot do it.
  if (palette && !paletted) *palette = nullptr;
  return ImgMemAllocBits(ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), dims, levels,
                         paletted ? palette : nullptr);
}

// One level count and one slot count serve all six faces, so the faces are equally large and face
// f starts at head + f * face. For 4 x 4 ARGB 8888 with 8-byte pointers that is 48 + f * 184.
void** ImgMemAllocCubeBits(unsigned bitCount, ImgDims blockSize, ImgDims dims, unsigned levels) {
  ASSERT(MathIsPow2(blockSize.x));
  ASSERT(MathIsPow2(blockSize.y));
  levels = ChainLevels(dims, levels);
  ASSERT(levels);
  unsigned levelSlots = LevelSlotsFor(levels);
  ImgMemLayout layout = ImgMemCalcLayout(bitCount, blockSize, dims, levels, levelSlots, false);
  size_t head = IMG_CUBE_FACES * sizeof(void*);
  size_t face = FaceBytes(layout);
  void** block = static_cast<void**>(ALLOC(head + IMG_CUBE_FACES * face));
  uint8_t* base = reinterpret_cast<uint8_t*>(block);
  for (unsigned f = 0; f < IMG_CUBE_FACES; ++f) {
    void** faceTable = reinterpret_cast<void**>(base + head + f * face);
    block[f] = faceTable;
    // Offsets are relative to the face's own table, not to the block, so the data start right
    // behind that table.
    ImgMemFillLevelTable(faceTable, bitCount, blockSize, dims, levels, levelSlots,
                         layout.tableBytes);
  }
  return block;
}

void** ImgMemAllocCube(uint32_t format, ImgDims dims, unsigned levels) {
  ASSERT(format < GR_FORMATS);
  ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
  return ImgMemAllocCubeBits(ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), dims, levels);
}

void** ImgMemReallocLevelsBits(void** block, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                               unsigned levels) {
  ASSERT(MathIsPow2(blockSize.x));
  ASSERT(MathIsPow2(blockSize.y));
  unsigned newLevels = ChainLevels(dims, levels);
  ASSERT(newLevels);
  // The old level count is not passed in; it is the number of pointers before the first zero.
  unsigned prevLevels = 0;
  while (block[prevLevels]) ++prevLevels;
  ASSERT(prevLevels);
  if (newLevels == prevLevels) return block;

  uintptr_t smallest = reinterpret_cast<uintptr_t>(block[prevLevels - 1]);
  // Without a palette the smallest level starts right behind the table, so the distance between
  // them is the slot count. A palette in between would be counted as slots, which is why the block
  // must not have one.
  unsigned levelSlots =
      unsigned((smallest - reinterpret_cast<uintptr_t>(block)) / sizeof(void*));
  // Keeping the old slot count leaves the shared small levels at their offsets, as the levels that
  // come or go are the large ones at the end. No pixels move; the pointers are just renumbered.
  // The count must exceed the new levels to keep the ending zero.
  if (levelSlots > newLevels) {
    ImgMemLayout layout = ImgMemCalcLayout(bitCount, blockSize, dims, newLevels, levelSlots, false);
    if (MemRealloc(block, layout.Total(), MEM_FLAG_INPLACE, __FILE__, __LINE__)) {
      ImgMemFillLevelTable(block, bitCount, blockSize, dims, newLevels, levelSlots,
                           layout.tableBytes);
      return block;
    }
  }

  // Reached when the table has too few slots or the allocator could not resize in place.
  void** fresh = ImgMemAllocBits(bitCount, blockSize, dims, newLevels, nullptr);
  if (newLevels > prevLevels) {
    unsigned added = newLevels - prevLevels;
    // Old level j has the size of new level added + j, so going from 3 to 4 levels copies old
    // level 0 to new level 1. The new largest levels are left for the caller to fill.
    for (unsigned j = 0; j < prevLevels; ++j)
      memcpy(fresh[added + j], block[j],
             ImgCalcLevelSize(bitCount, blockSize, dims, added + j));
  } else {
    // The largest levels are dropped: with one removed, old level 1 becomes new level 0.
    unsigned removed = prevLevels - newLevels;
    for (unsigned i = 0; i < newLevels; ++i)
      memcpy(fresh[i], block[removed + i], ImgCalcLevelSize(bitCount, blockSize, dims, i));
  }
  // The old block is the source of the copies and can be freed no earlier.
  FREE(block);
  return fresh;
}

void** ImgMemReallocLevels(void** block, uint32_t format, ImgDims dims, unsigned levels) {
  ASSERT(format < GR_FORMATS);
  return ImgMemReallocLevelsBits(block, ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format),
                                 dims, levels);
}

bool ImgMemIsValidBits(void* const* block, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                       unsigned levels, bool palette) {
  if (!block) return false;
  levels = ChainLevels(dims, levels);
  ASSERT(levels);
  size_t size = MemSize(block);
  // The table must fit with its levels and one zero before block[levels - 1] may be read.
  if (size <= (size_t(levels) + 1) * sizeof(void*)) return false;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(block);
  size_t paletteBytes = palette ? IMG_PALETTE_BYTES : 0;
  // Taken from the block itself, because a table resized in place can have a different slot count
  // than LevelSlotsFor would choose for its present levels.
  unsigned levelSlots = DeriveLevelSlots(block[levels - 1], base, paletteBytes, size, levels);
  if (!levelSlots) return false;
  ImgMemLayout layout = ImgMemCalcLayout(bitCount, blockSize, dims, levels, levelSlots, palette);
  size_t required = layout.Total();
  // The upper bound rejects a block that kept a much larger capacity after losing levels.
  if (size < required || size > required + kSpareBytes) return false;
  return TableMatches(block, base, bitCount, blockSize, dims, levels, levelSlots,
                      layout.tableBytes + layout.paletteBytes);
}

bool ImgMemIsValid(void* const* block, uint32_t format, ImgDims dims, unsigned levels,
                   bool palette) {
  ASSERT(format < GR_FORMATS);
  // A palette counts just for a paletted format, the same condition under which ImgMemAlloc
  // reserves one.
  bool paletted = palette && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
  return ImgMemIsValidBits(block, ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), dims,
                           levels, paletted);
}

bool ImgMemIsValidCubeBits(void* const* block, unsigned bitCount, ImgDims blockSize, ImgDims dims,
                           unsigned levels) {
  if (!block) return false;
  levels = ChainLevels(dims, levels);
  ASSERT(levels);
  size_t size = MemSize(block);
  size_t head = IMG_CUBE_FACES * sizeof(void*);
  if (size <= head + (size_t(levels) + 1) * sizeof(void*)) return false;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(block);
  // Face 0 must start right after the face pointers before its table is read.
  if (block[0] != base + head) return false;
  void* const* face0 = reinterpret_cast<void* const*>(base + head);
  // Face 0 supplies the slot count for the whole cube; the loop below then holds the other faces
  // to it.
  unsigned levelSlots = DeriveLevelSlots(face0[levels - 1], base + head, 0, size - head, levels);
  if (!levelSlots) return false;
  ImgMemLayout layout = ImgMemCalcLayout(bitCount, blockSize, dims, levels, levelSlots, false);
  size_t face = FaceBytes(layout);
  size_t required = head + IMG_CUBE_FACES * face;
  if (size < required || size > required + kSpareBytes) return false;
  for (unsigned f = 0; f < IMG_CUBE_FACES; ++f) {
    const uint8_t* faceBase = base + head + f * face;
    if (block[f] != faceBase) return false;
    if (!TableMatches(reinterpret_cast<void* const*>(faceBase), faceBase, bitCount, blockSize, dims,
                      levels, levelSlots, layout.tableBytes))
      return false;
  }
  return true;
}

bool ImgMemIsValidCube(void* const* block, uint32_t format, ImgDims dims, unsigned levels) {
  ASSERT(format < GR_FORMATS);
  return ImgMemIsValidCubeBits(block, ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), dims,
                               levels);
}
