// Mip-level generation: each new level is the level above halved with a 2 x 2
// box filter (2 x 1 or 1 x 2 once a side has reached 1), by a filter set chosen
// by pixel format. Formats with alpha weight colour by alpha; one-bit alpha
// keeps the bit by majority.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/hash.h"
#include "engine/gr/img/imgfmt.h"

// A filter set. Each routine writes the whole destination level; a pitch of 0
// means tight rows (for block formats: the blocks across, at least one, times
// the block bytes).
class CImgMipFilter {
 public:
  explicit CImgMipFilter(uint32_t format);
  virtual ~CImgMipFilter();
  CImgMipFilter(const CImgMipFilter&) = delete;
  CImgMipFilter& operator=(const CImgMipFilter&) = delete;

  // Both sides halve: destination (x, y) from source (2x..2x+1, 2y..2y+1).
  virtual void ShrinkXY(void* dest, size_t destPitch, const ImgDims& destDims,
                        const void* source, size_t sourcePitch) const = 0;
  // The width halves: (x, y) from (2x, y) and (2x + 1, y).
  virtual void ShrinkX(void* dest, size_t destPitch, const ImgDims& destDims, const void* source,
                       size_t sourcePitch) const = 0;
  // The height halves: (x, y) from (x, 2y) and (x, 2y + 1).
  virtual void ShrinkY(void* dest, size_t destPitch, const ImgDims& destDims, const void* source,
                       size_t sourcePitch) const = 0;

  uint32_t m_format;
  THashLink<CImgMipFilter> m_link;
};

THash<CImgMipFilter>& ImgMipRegistry();
// The filter set of a format, or null.
const CImgMipFilter* ImgMipFind(uint32_t format);

// Writes levels levelsProvided .. levelsRequested - 1 of an image from the
// levels above them. dims are those of level 0; pitches, when given, hold one
// row pitch per level.
void ImgMipGenerate(void* const* levels, uint32_t format, ImgDims dims, const size_t* pitches,
                    unsigned levelsProvided, unsigned levelsRequested);

// The alpha-weighted rule on ARGB 8888 values: equal alphas give the rounded
// mean; otherwise each colour is sum(c * a) / sum(a) and the alpha the mean.
uint32_t ImgMipAverage4(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3);
uint32_t ImgMipAverage2(uint32_t p0, uint32_t p1);
// A premultiplied ARGB 8888 value turned back: each colour min(255, c * 255 / a);
// alpha 0 is returned unchanged.
uint32_t ImgMipUnpremultiply(uint32_t value);
