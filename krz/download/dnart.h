// The download windows' art: five DXT1 images (4-bit texels in 8-byte blocks of
// 4 x 4, row by row) compressed with CmpCompress. The generator
// tool/dnartgen.cpp draws them (gradients and simple shapes) at build time; a
// record whose compression would not shrink it is stored (compressed bytes =
// bytes, which CmpDecompress copies).
#pragma once

#include <cstdint>

struct DownloadArt {
  uint32_t width, height;       // multiples of 4
  uint32_t compressedBytes;
  const uint8_t* data;          // compressedBytes bytes
  uint32_t bytes;               // after decompression: width x height / 2
};

enum : unsigned {
  DOWNLOAD_ART_BANNER = 0,  // 460 x 136, the page banner
  DOWNLOAD_ART_FULL = 1,    // 512 x 360, the banner of the traditional Chinese locale
  DOWNLOAD_ART_SHADE = 2,   // 512 x 84, a grey multiplier band
  DOWNLOAD_ART_FOLDER = 3,  // 16 x 16 folder icon (transparent edges)
  DOWNLOAD_ART_EMBLEM = 4,  // 80 x 64 emblem (transparent edges)
  DOWNLOAD_ARTS = 5,
};

// The generated records, by DOWNLOAD_ART_*.
extern const DownloadArt g_downloadArts[DOWNLOAD_ARTS];

const DownloadArt* DownloadArtGet(unsigned art);
// The page banner of the locale: the full-window art for code-page class 3
// with user language 6 (traditional Chinese), else the banner.
const DownloadArt* DownloadArtPageBanner(unsigned codePageClass, uint32_t userLanguage);
