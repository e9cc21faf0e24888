/*
 * Copies or blends images, whole mip chains or rectangles of them, between formats, using blitters
 * that enter themselves in a registry when constructed. If no blitter matches the exact formats
 * and flags, the pixels go through an ARGB 8888 scratch image in two passes. CBltCall carries one
 * call's palettes, choice and buffers, and must be used in the order Select, Prepare, Convert.
 * ImgBltRect blits from the source's levels while both sides stay in phase, and fills edges and
 * remaining levels from the destination's own level above.
 */
#include "engine/gr/img/imgblt.h"

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgpal.h"

namespace {

// Shared by all calls and not owned; the pointer is kept, so the struct must stay alive while it
// is set. Its hooks are tested one by one and may be null.
const ImgBltTrace* s_trace = nullptr;

// The palettes a call works with, its blitters and its per-call buffers.
class CBltCall {
 public:
  // A paletted format must come with a palette, and a palette passed for any other format is
  // dropped. Two unpaletted formats thus both hold null and count as having equal palettes in
  // Select, whatever the caller passed.
  CBltCall(const uint32_t* destPalette, uint32_t destFormat, const uint32_t* sourcePalette,
           uint32_t sourceFormat) {
    if (ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)
      ASSERT(destPalette);
    else
      destPalette = nullptr;
    if (ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)
      ASSERT(sourcePalette);
    else
      sourcePalette = nullptr;
    m_destPalette = destPalette;
    m_sourcePalette = sourcePalette;
  }
  // Both buffers stay null when Prepare had no need for them.
  ~CBltCall() {
    if (m_inverse) ImgPalFreeInverse(m_inverse);
    if (m_scratch) FREE(m_scratch);
  }
  // The object owns its buffers, so a copy would free them twice.
  CBltCall(const CBltCall&) = delete;
  CBltCall& operator=(const CBltCall&) = delete;

  void Select(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags) {
    // Palettes are compared by address: two tables with the same contents still count as
    // different.
    ImgBltSelect(destFormat, sourceFormat, flags, m_destPalette == m_sourcePalette, &m_passOne,
                 &m_passTwo);
  }
  // The scratch buffer of the two-pass route, sized for the largest level.
  void Prepare(size_t scratchPixels) {
    // Must follow Select, which sets m_passTwo. Zero pixels allocate nothing, so Convert must then
    // not be called on the two-pass route.
    if (m_passTwo && scratchPixels) m_scratch = static_cast<uint8_t*>(ALLOC(scratchPixels * 4));
    if (m_destPalette) m_inverse = ImgPalCreateInverse(m_destPalette);
  }
  void Convert(void* dest, size_t destPitch, const void* source, size_t sourcePitch,
               const ImgDims& dims) const {
    if (!m_passTwo) {
      m_passOne->Blt(dest, m_destPalette, m_inverse, destPitch, source, m_sourcePalette,
                     sourcePitch, dims);
      return;
    }
    // The scratch rows are packed to the width of this level, so any level of no more pixels than
    // Prepare was given fits.
    size_t scratchPitch = size_t(dims.x) * 4;
    // The scratch image is ARGB 8888, so it has no palette as a destination here nor as a source
    // in the second pass.
    m_passOne->Blt(m_scratch, nullptr, nullptr, scratchPitch, source, m_sourcePalette, sourcePitch,
                   dims);
    m_passTwo->Blt(dest, m_destPalette, m_inverse, destPitch, m_scratch, nullptr, scratchPitch,
                   dims);
  }
  unsigned Passes() const { return m_passTwo ? 2 : 1; }

 private:
  const uint32_t* m_destPalette = nullptr;
  const uint32_t* m_sourcePalette = nullptr;
  const CImgBlitter* m_passOne = nullptr;
  const CImgBlitter* m_passTwo = nullptr;
  uint8_t* m_scratch = nullptr;
  uint8_t* m_inverse = nullptr;
};

// A block position with its exact fraction: value = i + f / d.
struct Start {
  // The fraction stays below one: f < d.
  uint32_t i;
  uint64_t f, d;

  // Halves the value without rounding. An odd i leaves a half behind, which joins the fraction: 5
  // becomes 2 + 1/2, and that becomes 1 + 1/4. A zero fraction with even i leaves d alone, so the
  // denominator grows only when needed.
  void Halve() {
    if (i & 1) {
      f += d;
      d *= 2;
    } else if (f) {
      d *= 2;
    }
    i >>= 1;
  }
  // The first whole block at or after the value, and the part missing up to it.
  uint32_t Inner() const { return i + (f ? 1 : 0); }
  // A numerator over d: for 2 + 1/4, Inner is 3 and Rest is 3, meaning 3/4 of a block.
  uint64_t Rest() const { return f ? d - f : 0; }
};

// Moves the start on the side with the smaller blocks so both fall on the same
// pixel (kd, ks: destination and source block shifts on this axis).
void AlignStarts(uint32_t* destStart, uint32_t* sourceStart, const Start& dest,
                 const Start& source, unsigned kd, unsigned ks) {
  // Both rests are brought to the common denominator m and expressed in the smaller blocks. With
  // 4-pixel destination blocks, one-pixel source blocks, a destination at 0 + 1/2 and a source at
  // 2, the destination moves to block 1 and the source by ((1 * 1 << 2) - 0) / 2 = 2, to pixel 4.
  // Starts with fractions must have passed SamePhase first, or the difference may not be a whole
  // count.
  uint64_t rd = dest.Rest(), rs = source.Rest();
  uint64_t m = source.d * dest.d;
  if (kd > ks)
    *sourceStart += uint32_t((((rd * source.d) << (kd - ks)) - rs * dest.d) / m);
  else if (kd < ks)
    *destStart += uint32_t((((rs * dest.d) << (ks - kd)) - rd * source.d) / m);
}

// Whether both starts have the same sub-pixel phase, and, with blocks wider
// than a pixel, the same phase within a block.
bool SamePhase(const Start& dest, const Start& source, unsigned kd, unsigned ks) {
  uint64_t m = source.d * dest.d;
  // Fractions of a pixel, cross-multiplied so that nothing is rounded: a destination at 1/2 and a
  // source at 0 differ.
  if (((source.f << ks) * dest.d) % m != ((dest.f << kd) * source.d) % m) return false;
  if (kd || ks) {
    // Now the fractions in units of the smaller block. With 4-pixel blocks on both sides, 1/4
    // against 0 is a whole pixel and passes the first test, yet the blocks do not line up, and 1
    // against 0 modulo 4 fails here.
    uint64_t s = (source.f * dest.d) << (ks > kd ? ks - kd : 0);
    uint64_t d = (dest.f * source.d) << (kd > ks ? kd - ks : 0);
    if (s % m != d % m) return false;
  }
  return true;
}

}  // namespace

THash<CImgBlitter>& ImgBltRegistry() {
  // A function-local static is built on first use, so blitters that are globals in other files can
  // register whatever the initialisation order. It is also complete before the first blitter is,
  // and so is destroyed after it.
  static HASH_DECLARE(CImgBlitter, m_link) s_registry;
  return s_registry;
}

CImgBlitter::CImgBlitter(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags)
    : m_destFormat(destFormat), m_sourceFormat(sourceFormat), m_flags(flags) {
  // The link must be initialised before Add uses it. The registry refers to this very object, and
  // the destructor takes it out again.
  HashLinkInit(&m_link);
  ImgBltRegistry().Add(this, ImgBltKey(destFormat, sourceFormat, flags));
}

CImgBlitter::~CImgBlitter() { m_link.Unlink(); }

const CImgBlitter* ImgBltFind(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags) {
  const THash<CImgBlitter>& registry = ImgBltRegistry();
  uint32_t key = ImgBltKey(destFormat, sourceFormat, flags);
  // Different triples may share a key, so the three values are compared as well and the search
  // goes on after a mismatch.
  for (const CImgBlitter* b = registry.FindFirst(key); b; b = registry.FindNext(b))
    if (b->m_destFormat == destFormat && b->m_sourceFormat == sourceFormat && b->m_flags == flags)
      return b;
  return nullptr;
}

bool ImgBltIsSupported(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags) {
  const uint32_t classes = ImgFmtClassify(destFormat);
  // Keeping colour and alpha together would leave nothing to write, and neither can be kept in a
  // format that lacks it.
  if ((flags & GR_BLT_PRESERVE_DEST_RGB) &&
      ((flags & GR_BLT_PRESERVE_DEST_ALPHA) || !(classes & IMG_FMT_COLOR)))
    return false;
  if ((flags & GR_BLT_PRESERVE_DEST_ALPHA) && !(classes & IMG_FMT_ALPHA)) return false;
  // As ImgBltSelect with equal (absent) palettes.
  if (ImgBltFind(destFormat, sourceFormat, flags)) return true;
  // The first pass is a plain conversion; the flags apply where the real destination is written.
  return ImgBltFind(GR_FORMAT_ARGB8888, sourceFormat, 0) &&
         ImgBltFind(destFormat, GR_FORMAT_ARGB8888, flags);
}

void ImgBltSelect(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags, bool palettesEqual,
                  const CImgBlitter** passOne, const CImgBlitter** passTwo) {
  *passTwo = nullptr;
  // Equal formats do not suffice for a plain copy: indices from one palette mean other colours in
  // another. P 8 to P 8 with different palettes and no blend therefore goes through ARGB 8888.
  if (destFormat != sourceFormat || (flags & GR_BLT_BLEND) || palettesEqual) {
    *passOne = ImgBltFind(destFormat, sourceFormat, flags);
    if (*passOne) return;
  }
  *passOne = ImgBltFind(GR_FORMAT_ARGB8888, sourceFormat, 0);
  *passTwo = ImgBltFind(destFormat, GR_FORMAT_ARGB8888, flags);
  // An unsupported combination ends here, so ask ImgBltIsSupported beforehand.
  ASSERT(*passOne);
  ASSERT(*passTwo);
}

void ImgBltCalcPitches(uint32_t format, uint32_t width, unsigned levels, size_t* pitches) {
  ImgDims block = ImgFmtGetBlockSize(format);
  ASSERT(MathIsPow2(block.x));
  size_t bits = ImgFmtGetBitCount(format);
  for (unsigned level = 0; level < levels; ++level) {
    // Rounds up to whole blocks, which needs a power-of-two block width. The pitch covers a row of
    // blocks: width 6 in DXT1 rounds to 8, and 8 * 4 * 4 / 8 is 16 bytes, two blocks.
    size_t rounded = (size_t(width) + block.x - 1) & ~size_t(block.x - 1);
    pitches[level] = rounded * block.y * bits / 8;
    width = width / 2 ? width / 2 : 1;
  }
}

void ImgBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
            const size_t* destPitches, const void* const* sourceBits,
            const uint32_t* sourcePalette, uint32_t sourceFormat, const size_t* sourcePitches,
            ImgDims dims, unsigned levels, uint32_t flags, unsigned* passes) {
  CBltCall call(destPalette, destFormat, sourcePalette, sourceFormat);
  ASSERT(levels < MAX_LEVEL_COUNT);
  size_t destOwn[MAX_LEVEL_COUNT], sourceOwn[MAX_LEVEL_COUNT];
  // Null pitches mean tightly packed levels, computed for the chain that starts at the given
  // width.
  if (!destPitches) {
    ImgBltCalcPitches(destFormat, dims.x, levels, destOwn);
    destPitches = destOwn;
  }
  if (!sourcePitches) {
    ImgBltCalcPitches(sourceFormat, dims.x, levels, sourceOwn);
    sourcePitches = sourceOwn;
  }
  call.Select(destFormat, sourceFormat, flags);
  // Level 0 is the largest, so its pixel count covers the scratch needs of the levels below.
  call.Prepare(size_t(dims.x) * dims.y);
  // An image without pixels has none at any level either (halving would
  // otherwise make its lower levels 1 x 1, with no scratch buffer for them).
  if (!dims.x || !dims.y) levels = 0;
  ImgDims size = dims;
  for (unsigned level = 0; level < levels; ++level) {
    ASSERT(destBits[level]);
    ASSERT(sourceBits[level]);
    call.Convert(destBits[level], destPitches[level], sourceBits[level], sourcePitches[level],
                 size);
    size = {size.x / 2 ? size.x / 2 : 1, size.y / 2 ? size.y / 2 : 1};
  }
  if (passes) *passes = call.Passes();
}

// The rectangle is in blocks of the given level, destDims is the size of level 0, and the level
// above must already be finished, as it is the source.
void ImgBltRegenerateRect(void* const* destBits, uint32_t format, ImgDims destDims,
                          const size_t* destPitches, ImgDims blockSize, unsigned blockBytes,
                          const ImgRect& rect, unsigned level) {
  ASSERT(MathIsPow2(destDims.x));
  ASSERT(MathIsPow2(destDims.y));
  ASSERT(rect.x1 > rect.x0);
  ASSERT(rect.y1 > rect.y0);
  ASSERT(level);
  if (s_trace && s_trace->regenerate) s_trace->regenerate(s_trace->context, level, rect);
  // Entry 0 is the level above, entry 1 the level to fill, matching regions.
  const size_t* pitches = destPitches + (level - 1);
  void* regions[2] = {
      static_cast<uint8_t*>(destBits[level - 1]) +
          2 * (size_t(rect.y0) * pitches[0] + size_t(rect.x0) * blockBytes),
      static_cast<uint8_t*>(destBits[level]) + size_t(rect.y0) * pitches[1] +
          size_t(rect.x0) * blockBytes,
  };
  // A region wider than what is left of the level (a block format's level
  // smaller than a block) is measured by the level itself.
  auto measure = [level](uint32_t blocks, uint32_t block, uint32_t full) -> uint32_t {
    // The extent is measured in pixels of the level above, where the rectangle is twice as large.
    // With 4-pixel blocks, a full size of 8 and level 3, one block gives 8, but that level is 8 >>
    // 2 = 2 wide, so 2 is returned.
    uint64_t m = 2 * uint64_t(blocks) * block;
    if ((m << (level - 1)) > full) {
      uint32_t side = full >> (level - 1);
      return side ? side : 1;
    }
    return uint32_t(m);
  };
  ImgDims dims = {measure(rect.x1 - rect.x0, blockSize.x, destDims.x),
                  measure(rect.y1 - rect.y0, blockSize.y, destDims.y)};
  ImgMipGenerate(regions, format, dims, pitches, 1, 2);
}

void ImgBltRect(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                ImgPoint destPos, ImgDims destDims, const size_t* destPitches,
                const void* const* sourceBits, const uint32_t* sourcePalette,
                uint32_t sourceFormat, const ImgRect& sourceRect, ImgDims sourceDims,
                const size_t* sourcePitches, unsigned levels, uint32_t flags, unsigned* passes) {
  uint32_t bltFlags = flags;
  CBltCall call(destPalette, destFormat, sourcePalette, sourceFormat);
  ASSERT(MathIsPow2(destDims.x));
  ASSERT(MathIsPow2(destDims.y));
  ASSERT(MathIsPow2(sourceDims.x));
  ASSERT(MathIsPow2(sourceDims.y));
  ASSERT(destPos.x <= destDims.x);
  ASSERT(destPos.y <= destDims.y);
  ASSERT(sourceRect.x0 <= sourceDims.x);
  ASSERT(sourceRect.y0 <= sourceDims.y);
  ASSERT(sourceRect.x1 >= sourceRect.x0);
  ASSERT(sourceRect.y1 >= sourceRect.y0);
  // The same rules as in ImgBltIsSupported, enforced here.
  ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA));
  ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR));
  ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) ||
         (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA));

  // 1. Block geometry of both sides.
  ImgDims destBlock = ImgFmtGetBlockSize(destFormat);
  ImgDims sourceBlock = ImgFmtGetBlockSize(sourceFormat);
  // Block sizes as shifts, so pixels turn into blocks with >>. DXT1 has 4 bits a pixel: 4 << (2 +
  // 2) is 64 bits, an 8-byte block.
  unsigned kx = MathHighBitPos(destBlock.x), ky = MathHighBitPos(destBlock.y);
  unsigned skx = MathHighBitPos(sourceBlock.x), sky = MathHighBitPos(sourceBlock.y);
  unsigned destBlockBytes = (ImgFmtGetBitCount(destFormat) << (kx + ky)) / 8;
  unsigned sourceBlockBytes = (ImgFmtGetBitCount(sourceFormat) << (skx + sky)) / 8;
  uint32_t destBlockMaskX = destBlock.x - 1, destBlockMaskY = destBlock.y - 1;
  uint32_t sourceBlockMaskX = sourceBlock.x - 1, sourceBlockMaskY = sourceBlock.y - 1;
  ASSERT(!(destDims.x & destBlockMaskX));
  ASSERT(!(destDims.y & destBlockMaskY));
  ASSERT(!(sourceDims.x & sourceBlockMaskX));
  ASSERT(!(sourceDims.y & sourceBlockMaskY));

  // 2. Clip to the destination; the source origin stays.
  uint32_t w = sourceRect.x1 - sourceRect.x0, h = sourceRect.y1 - sourceRect.y0;
  // The subtraction cannot wrap, since destPos was asserted to lie within the destination.
  if (w > destDims.x - destPos.x) w = destDims.x - destPos.x;
  if (h > destDims.y - destPos.y) h = destDims.y - destPos.y;
  ImgRect destRect = {destPos.x, destPos.y, destPos.x + w, destPos.y + h};

  // 3.
  ASSERT(levels);
  ASSERT(!(destRect.x0 & destBlockMaskX));
  ASSERT(!(destRect.y0 & destBlockMaskY));
  ASSERT(!(destRect.x1 & destBlockMaskX));
  ASSERT(!(destRect.y1 & destBlockMaskY));
  ASSERT(!(sourceRect.x0 & sourceBlockMaskX));
  ASSERT(!(sourceRect.y0 & sourceBlockMaskY));
  ASSERT(!(sourceRect.x1 & sourceBlockMaskX));
  ASSERT(!(sourceRect.y1 & sourceBlockMaskY));

  // 4.
  call.Select(destFormat, sourceFormat, bltFlags);
  ASSERT(levels < MAX_LEVEL_COUNT);
  size_t destOwn[MAX_LEVEL_COUNT], sourceOwn[MAX_LEVEL_COUNT];
  if (!destPitches) {
    ImgBltCalcPitches(destFormat, destDims.x, levels, destOwn);
    destPitches = destOwn;
  }
  if (!sourcePitches) {
    ImgBltCalcPitches(sourceFormat, sourceDims.x, levels, sourceOwn);
    sourcePitches = sourceOwn;
  }
  // Sized from the clipped rectangle, which no later blit exceeds.
  call.Prepare(size_t(w) * h);

  // 5. Starts with exact fractions; ends inner (rounded down) and outer (up).
  Start dx = {destRect.x0 >> kx, 0, 1}, dy = {destRect.y0 >> ky, 0, 1};
  Start sx = {sourceRect.x0 >> skx, 0, 1}, sy = {sourceRect.y0 >> sky, 0, 1};
  // An inner end counts blocks fully inside the rectangle, an outer end also those partly inside:
  // an end at 5 halves to inner 2 and outer 3.
  uint32_t innerX1 = destRect.x1 >> kx, innerY1 = destRect.y1 >> ky;
  uint32_t outerX1 = innerX1, outerY1 = innerY1;
  auto halve = [&] {
    dx.Halve();
    dy.Halve();
    sx.Halve();
    sy.Halve();
    innerX1 >>= 1;
    innerY1 >>= 1;
    outerX1 = (outerX1 + 1) / 2;
    outerY1 = (outerY1 + 1) / 2;
  };
  auto regenerate = [&](unsigned level, const ImgRect& rect) {
    ImgBltRegenerateRect(destBits, destFormat, destDims, destPitches, destBlock, destBlockBytes,
                         rect, level);
  };

  // 6. The direct phase.
  unsigned level = 0;
  for (;;) {
    uint32_t ax0 = dx.Inner(), ay0 = dy.Inner(), asx0 = sx.Inner(), asy0 = sy.Inner();
    AlignStarts(&ax0, &asx0, dx, sx, kx, skx);
    AlignStarts(&ay0, &asy0, dy, sy, ky, sky);
    // No whole block is left to blit. At level 0 that means an empty rectangle, which is not
    // allowed; at a lower level phase 7 takes over.
    if (ax0 >= innerX1 || ay0 >= innerY1) {
      ASSERT(level);
      break;
    }
    ASSERT(destBits[level]);
    ASSERT(sourceBits[level]);
    // Sizes are in pixels and shared by both sides, while the offsets below are in each side's own
    // blocks.
    ImgDims dims = {(innerX1 - ax0) * destBlock.x, (innerY1 - ay0) * destBlock.y};
    if (s_trace && s_trace->blit)
      s_trace->blit(s_trace->context, level, {ax0, ay0}, {asx0, asy0}, dims);
    call.Convert(static_cast<uint8_t*>(destBits[level]) + size_t(ax0) * destBlockBytes +
                     size_t(ay0) * destPitches[level],
                 destPitches[level],
                 static_cast<const uint8_t*>(sourceBits[level]) +
                     size_t(asy0) * sourcePitches[level] + size_t(asx0) * sourceBlockBytes,
                 sourcePitches[level], dims);
    // What the blit did not cover of this level's rectangle.
    uint32_t x = dx.i, y = dy.i;
    // Four strips around the blit: top and bottom at full width, left and right between them. For
    // x from 5 to 11 with one-pixel blocks on both sides in phase, level 1 blits columns 3 and 4
    // and regenerates 2 and 5. Level 0 has no fractions and so no strips.
    if (ay0 > y) regenerate(level, {x, y, outerX1, ay0});
    if (outerY1 > innerY1) regenerate(level, {x, innerY1, outerX1, outerY1});
    if (ax0 > x && innerY1 > ay0) regenerate(level, {x, ay0, ax0, innerY1});
    if (outerX1 > innerX1 && innerY1 > ay0) regenerate(level, {innerX1, ay0, outerX1, innerY1});

    if (++level == levels) break;
    // Halving comes before the exits below, so the positions already belong to the new level when
    // phase 7 starts.
    halve();
    if (innerX1 <= dx.i || innerY1 <= dy.i) break;
    // Once out of phase, the source's pixels straddle the destination's: starts at 0 and 1 become
    // 0 and 1/2 at level 1, so the source's levels can no longer be copied.
    if (!SamePhase(dx, sx, kx, skx) || !SamePhase(dy, sy, ky, sky)) break;
  }

  // 7. The rest of the levels come from the destination's own level above.
  for (; level < levels; ++level) {
    // The outer ends are used, so a level where the rectangle covers just part of a block is
    // refreshed too.
    regenerate(level, {dx.i, dy.i, outerX1, outerY1});
    if (level + 1 < levels) halve();
  }
  if (passes) *passes = call.Passes();
}

// Null turns tracing off.
void ImgBltSetTrace(const ImgBltTrace* trace) { s_trace = trace; }
