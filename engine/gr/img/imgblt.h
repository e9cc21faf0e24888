// The blitter registry and the image blit. A blitter converts a rectangle of
// pixels for exactly one (destination format, source format, blit flags)
// combination; every blitter is a static object that registers itself. The
// entry points find the blitter, or chain two through ARGB 8888 when no direct
// one exists, and walk the mip levels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/hash.h"
#include "engine/gr/img/imgfmt.h"

enum : uint32_t {
  GR_BLT_BLEND = 1,                // blend the source over the destination by its alpha
  GR_BLT_PRESERVE_DEST_ALPHA = 2,  // keep the destination alpha
  GR_BLT_PRESERVE_DEST_RGB = 4,    // keep the destination colour
};

// A blit handles fewer levels than this. A full chain of a 16384-pixel side has
// 15 levels.
constexpr unsigned MAX_LEVEL_COUNT = 16;

struct ImgPoint {
  uint32_t x, y;
};
// x1 and y1 are exclusive.
struct ImgRect {
  uint32_t x0, y0, x1, y1;
  bool operator==(const ImgRect&) const = default;
};

class CImgBlitter {
 public:
  CImgBlitter(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags);
  virtual ~CImgBlitter();
  CImgBlitter(const CImgBlitter&) = delete;
  CImgBlitter& operator=(const CImgBlitter&) = delete;

  // Converts dims.x by dims.y pixels. The bits point to the rectangle's first
  // pixel (or 4 x 4 block); the pitches are the bytes between rows of pixels
  // (or of blocks). destPalette and destInverse are null unless the destination
  // is paletted, sourcePalette unless the source is. Block formats work in whole
  // blocks: a side below 4 still processes one block.
  virtual void Blt(void* destBits, const uint32_t* destPalette, const uint8_t* destInverse,
                   size_t destPitch, const void* sourceBits, const uint32_t* sourcePalette,
                   size_t sourcePitch, const ImgDims& dims) const = 0;

  uint32_t m_destFormat;
  uint32_t m_sourceFormat;
  uint32_t m_flags;
  THashLink<CImgBlitter> m_link;
};

// ((source << 3 | destination) << 3 | flags): the fields overlap, so look-ups
// compare all three.
constexpr uint32_t ImgBltKey(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags) {
  return ((sourceFormat << 3 | destFormat) << 3) | flags;
}

THash<CImgBlitter>& ImgBltRegistry();

const CImgBlitter* ImgBltFind(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags);
// Whether ImgBlt can blit between the formats (without palettes) with the
// flags: a blitter or two through ARGB 8888, and a destination that has the
// colour or alpha the flags keep. Formats of downloaded images are asked here
// before a blit, since a missing blitter is fatal in ImgBlt.
bool ImgBltIsSupported(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags);
// One blitter (passTwo null) or two through ARGB 8888: the source unpacked
// without flags, then the flags applied by the second pass. palettesEqual is
// false only for a paletted format onto itself with two different palettes.
void ImgBltSelect(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags, bool palettesEqual,
                  const CImgBlitter** passOne, const CImgBlitter** passTwo);
// The pitch of each level of an image whose level 0 is width pixels wide.
void ImgBltCalcPitches(uint32_t format, uint32_t width, unsigned levels, size_t* pitches);

// Converts `levels` levels of two images of the same level-0 dims. Pitch
// arrays may be null (tight rows). passes, when given, receives 1 (direct) or
// 2 (through ARGB 8888).
void ImgBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
            const size_t* destPitches, const void* const* sourceBits,
            const uint32_t* sourcePalette, uint32_t sourceFormat, const size_t* sourcePitches,
            ImgDims dims, unsigned levels, uint32_t flags, unsigned* passes);

// Copies sourceRect (level-0 pixels) of the source to destPos of the
// destination over `levels` levels, clipped to the destination. Lower levels
// are blitted directly while both rectangles stay in the same sub-pixel phase;
// what the source cannot supply is regenerated from the destination's level
// above by mip filtering.
void ImgBltRect(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                ImgPoint destPos, ImgDims destDims, const size_t* destPitches,
                const void* const* sourceBits, const uint32_t* sourcePalette,
                uint32_t sourceFormat, const ImgRect& sourceRect, ImgDims sourceDims,
                const size_t* sourcePitches, unsigned levels, uint32_t flags, unsigned* passes);

// Recomputes rect (in blocks of `level`) of level `level` from level - 1.
void ImgBltRegenerateRect(void* const* destBits, uint32_t format, ImgDims destDims,
                          const size_t* destPitches, ImgDims blockSize, unsigned blockBytes,
                          const ImgRect& rect, unsigned level);

// Test seam: observes each direct blit of ImgBltRect (level, destination and
// source start in blocks, dims in pixels) and each regeneration (level,
// rectangle in blocks). Null turns it off.
struct ImgBltTrace {
  void* context;
  void (*blit)(void* context, unsigned level, ImgPoint dest, ImgPoint source, ImgDims dims);
  void (*regenerate)(void* context, unsigned level, const ImgRect& rect);
};
void ImgBltSetTrace(const ImgBltTrace* trace);
