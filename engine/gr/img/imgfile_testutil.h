// Helpers of the image file tests: levels as byte vectors, conversions
// through ImgBlt, files decoded into image memory as the image service does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgmem.h"

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// The palette belongs to the source level, so a paletted format needs it passed; other formats can
// leave it null.
inline std::vector<uint32_t> ToArgb(const void* level, uint32_t format, ImgDims dims,
                                    const uint32_t* palette = nullptr) {
  std::vector<uint32_t> out(size_t(dims.x) * dims.y);
  void* const dest[1] = {out.data()};
  const void* const source[1] = {level};
  ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, palette, format, nullptr, dims, 1, 0,
         nullptr);
  return out;
}
inline Bytes FromArgb(const std::vector<uint32_t>& pixels, uint32_t format, ImgDims dims) {
  // Sized by format rather than by pixel count, because block formats store whole blocks: a 2 x 2
  // DXT5 image still takes 16 bytes.
  Bytes out(ImgCalcFormatLevelSize(format, dims, 0));
  void* const dest[1] = {out.data()};
  const void* const source[1] = {pixels.data()};
  ImgBlt(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, 1, 0,
         nullptr);
  return out;
}

inline Bytes ToBytes(const TArray<uint8_t>& a) { return Bytes(a.Data(), a.Data() + a.Count()); }

// A file decoded through one reader pair into an image memory block.
struct Decoded {
  bool ok = false;
  uint32_t format = GR_FORMATS;
  ImgDims dims{0, 0};
  unsigned levels = 0;
  // Owned by this object and freed in the destructor; copying is deleted so that two objects
  // cannot free the same block.
  void** block = nullptr;
  uint32_t* palette = nullptr;
  Decoded() = default;
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  ~Decoded() {
    if (block) MemFree(block);
  }
  // Needs block to be set, as it is read here unchecked; dims are those of level 0, and the size
  // call scales them to level i.
  Bytes Level(unsigned i) const {
    const uint8_t* p = static_cast<const uint8_t*>(block[i]);
    return Bytes(p, p + ImgCalcFormatLevelSize(format, dims, i));
  }
};

// Expects a fresh d, because block is overwritten without freeing an earlier one. A failed sniff
// leaves block null; after a failed decode ok is false but block stays allocated until d is
// destroyed.
inline void DecodeWith(Decoded* d, ImgFileSniffFn sniff, ImgFileDecodeFn decode, const Bytes& file) {
  if (!sniff(file.data(), file.size(), &d->format, &d->dims, &d->levels)) return;
  void* palette = nullptr;
  bool paletted = ImgFmtClassify(d->format) & IMG_FMT_PALETTED;
  d->block = ImgMemAlloc(d->format, d->dims, d->levels, paletted ? &palette : nullptr);
  d->palette = static_cast<uint32_t*>(palette);
  d->ok = decode(file.data(), file.size(), d->format, d->dims, d->levels, d->block, d->palette);
}

}  // namespace imgtest
