// The registries of the per-format image routines that later modules fill:
// flips, colour adjustment and alpha unpacking. Each entry is a static object
// that adds itself under its key fields when constructed and unlinks itself
// when destroyed; a look-up compares the key and every field. The registries
// are built on first use, so registrations in any file and any order work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/hash.h"
#include "engine/gr/img/imgfmt.h"

// Flips one level in place. kind: the bit count of a plain format, or the
// block kind of a DXT format (0 DXT1; 1 DXT2, DXT3; 2 DXT4, DXT5, DXTL, DXTN;
// 3 DXTA).
class CImgFlipper {
 public:
  CImgFlipper(uint32_t kind, uint32_t horizontal, uint32_t vertical);
  virtual ~CImgFlipper();
  CImgFlipper(const CImgFlipper&) = delete;
  CImgFlipper& operator=(const CImgFlipper&) = delete;

  virtual void Flip(void* bits, const ImgDims& dims, size_t pitch) const = 0;

  uint32_t m_kind;
  uint32_t m_horizontal;
  uint32_t m_vertical;
  THashLink<CImgFlipper> m_link;
};
// (horizontal + vertical) XOR (kind << 2) XOR (log2 kind for kinds of 8 and more).
uint32_t ImgFlipKey(uint32_t kind, uint32_t horizontal, uint32_t vertical);
THash<CImgFlipper>& ImgFlipRegistry();
const CImgFlipper* ImgFlipFind(uint32_t kind, uint32_t horizontal, uint32_t vertical);

// Applies a colour matrix (12 signed 16.16 fixed-point numbers: rows for blue,
// green and red, each with coefficients on blue, green, red and an offset) to
// one level of its format in place.
class CImgAdjuster {
 public:
  explicit CImgAdjuster(uint32_t format);
  virtual ~CImgAdjuster();
  CImgAdjuster(const CImgAdjuster&) = delete;
  CImgAdjuster& operator=(const CImgAdjuster&) = delete;

  virtual void Adjust(void* bits, const ImgDims& dims, const int32_t* matrix) const = 0;

  uint32_t m_format;
  THashLink<CImgAdjuster> m_link;
};
THash<CImgAdjuster>& ImgAdjRegistry();
const CImgAdjuster* ImgAdjFind(uint32_t format);

// Stretches one half of the alpha range over the whole range, in place.
class CImgUnpacker {
 public:
  CImgUnpacker(uint32_t format, uint32_t kind);
  virtual ~CImgUnpacker();
  CImgUnpacker(const CImgUnpacker&) = delete;
  CImgUnpacker& operator=(const CImgUnpacker&) = delete;

  virtual void Unpack(void* bits, const ImgDims& dims) const = 0;

  uint32_t m_format;
  uint32_t m_kind;
  THashLink<CImgUnpacker> m_link;
};
// format << 1 when kind is not 0, else format.
constexpr uint32_t ImgUnpackKey(uint32_t format, uint32_t kind) { return format << (kind ? 1 : 0); }
THash<CImgUnpacker>& ImgUnpackRegistry();
const CImgUnpacker* ImgUnpackFind(uint32_t format, uint32_t kind);
