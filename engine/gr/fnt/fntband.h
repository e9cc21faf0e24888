// Glyph pages: a text image is cut into vertical bands of at most 256
// columns, each rendered into an 8-bit coverage buffer with mip levels and
// placed one above the other on 256-row pages; FontGeoBuild makes one quad per
// band.
#pragma once

#include <cstdint>
#include <memory>

#include "base/rtl/array.h"

constexpr uint32_t FONT_MAX_CY = 256;

struct FontDims {
  uint32_t x, y;
};
// A rectangle on screen (screen y grows upwards).
struct FontScreenRect {
  float x0, y0, x1, y1;
};
// A band's clip rectangle in texel columns and rows; columns are signed (the
// first band starts one column left of the visible rectangle).
struct FontBandClip {
  int32_t x0, y0, x1, y1;
};

class CFontBand {
 public:
  // s: text height on screen; (posX, posY): its bottom-left corner on screen;
  // clip: the screen clip rectangle; (w, h): the text image in texels.
  CFontBand(float s, float posX, float posY, const FontScreenRect& clip, uint32_t w, uint32_t h);
  CFontBand(const CFontBand&) = delete;
  CFontBand& operator=(const CFontBand&) = delete;

  // Band index's dims, clip rectangle and the next band's clip left; 0 when
  // the band lies beyond the text.
  uint32_t GetBand(uint32_t index, FontDims* bandDims, FontBandClip* bandClip,
                   int32_t* nextClipLeft) const;
  // The page of a band and its position in the page.
  void GetPlace(uint32_t index, uint32_t* page, FontDims* position) const;
  // Page count, full-page and last-page dims and levels; returns the last page's levels.
  uint32_t GetPages(uint32_t* pageCount, FontDims* fullDims, FontDims* lastDims,
                    uint32_t* fullLevels, uint32_t* lastLevels) const;
  // The coverage levels: level l is max(W >> l, 1) x max(H >> l, 1) bytes.
  uint8_t* const* GetLevels() const { return m_levels.get(); }
  uint32_t LevelCount() const { return m_levelCount; }
  // Zeroes level 0.
  void ClearBand();

  FontDims m_bandDims = {4, 4};
  // The visible rectangle of the text image (x1, y1 exclusive; all 0 when empty).
  uint32_t m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;

 private:
  uint32_t m_levelCount = 0;
  std::unique_ptr<uint8_t[]> m_buffer;
  std::unique_ptr<uint8_t*[]> m_levels;
};

struct FontVertex {
  float x, y, z, u, v;
};

// One quad per band: 4 vertices and 6 indices each, indices restarting at 0
// on every page; pageStarts[p] is the first vertex of page p (pageCount + 1
// entries).
void FontGeoBuild(float s, float posX, float posY, float posZ, const FontScreenRect& clip,
                  uint32_t w, uint32_t h, const CFontBand& band, uint32_t bandCount,
                  TArray<FontVertex>* vertices, TArray<uint16_t>* indices,
                  TArray<uint32_t>* pageStarts);
