// Band layout, page layout and quad geometry of text.
#include "engine/gr/fnt/fntband.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"

namespace {

// Rounds up to a power of two by doubling; v = 0 gives 1 before the floor of least applies. v must
// not exceed 2^31, or p wraps to 0 and the loop never ends.
uint32_t Pow2AtLeast(uint32_t v, uint32_t least) {
  uint32_t p = 1;
  while (p < v) p <<= 1;
  return std::max(p, least);
}

uint32_t Log2(uint32_t pow2) {
  uint32_t l = 0;
  while ((1u << l) < pow2) ++l;
  return l;
}

}  // namespace

// Maps the clip rectangle back into text pixels to find the visible part, then sizes one band
// buffer for it. s is the height on screen and the width d follows from the aspect: s = 20 with
// 200 x 40 pixels gives d = 100, so 10 units cut off at the left drop 20 columns.
CFontBand::CFontBand(float s, float posX, float posY, const FontScreenRect& clip, uint32_t w,
                     uint32_t h) {
  float d = h ? s * float(w) / float(h) : 0.0f;
  if (w && h && s > 0.0f && d > 0.0f) {
    // Each cut is decided before taking its floor: a text far outside the
    // clip gives arguments beyond what the floor takes, and a cut that
    // removes everything leaves an empty rectangle.
    bool empty = false;
    uint32_t x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (posX < clip.x0) {
      float cut = (clip.x0 - posX) * float(w) / d;
      if (!(cut < float(w)))  // also a NaN from non-finite input
        empty = true;
      else
        x0 = MathFloorUnsigned(cut);
    }
    if (!empty && d + posX > clip.x1) {
      // A text starting right of the clip keeps 0 columns, which fails the x0 < x1 test below.
      // Rounding up retains a partly visible last column.
      float keep = float(w) * std::max(0.0f, clip.x1 - posX) / d;
      x1 = MathCeilUnsigned(std::min(keep, float(w)));
    }
    // Screen y grows upwards while rows count downwards, so the bottom edge of the clip removes
    // the last rows and the top edge the first.
    if (!empty && posY < clip.y0) {
      float cut = (clip.y0 - posY) * float(h) / s;
      if (!(cut < float(h)))
        empty = true;
      else
        y1 = h - MathFloorUnsigned(cut);
    }
    if (!empty && clip.y1 < s + posY) {
      float cut = (s + posY - clip.y1) * float(h) / s;
      if (!(cut < float(h)))
        empty = true;
      else
        y0 = MathFloorUnsigned(cut);
    }
    if (!empty && x0 < x1 && y0 < y1) {
      m_x0 = x0;
      m_y0 = y0;
      m_x1 = x1;
      m_y1 = y1;
    }
  }
  // The two extra columns leave one spare on each side of the text, the extra row one below it.
  // 300 x 20 visible pixels give a 256 x 32 band with 9 levels.
  m_bandDims.x = Pow2AtLeast(std::min(m_x1 - m_x0 + 2, 256u), 4);
  m_bandDims.y = Pow2AtLeast(std::min(m_y1 - m_y0 + 1, 256u), 4);
  m_levelCount = std::max(Log2(m_bandDims.x), Log2(m_bandDims.y)) + 1;
  size_t bytes = 0;
  for (uint32_t l = 0; l < m_levelCount; ++l)
    bytes += size_t(std::max(m_bandDims.x >> l, 1u)) * std::max(m_bandDims.y >> l, 1u);
  m_buffer = std::make_unique<uint8_t[]>(bytes);
  m_levels = std::make_unique<uint8_t*[]>(m_levelCount);
  uint8_t* at = m_buffer.get();
  // The levels lie back to back in m_buffer, which owns them; this walk must use the same sizes as
  // the sum above.
  for (uint32_t l = 0; l < m_levelCount; ++l) {
    m_levels[l] = at;
    at += size_t(std::max(m_bandDims.x >> l, 1u)) * std::max(m_bandDims.y >> l, 1u);
  }
}

// Bands advance by one column less than their width, so neighbours share a column. With m_x0 = 0,
// m_x1 = 300 and width 256, band 0 covers columns -1 to 255 and band 1 covers 254 to 301, its 47
// columns narrowed to a width of 64; index 2 returns 0. The end is exclusive.
uint32_t CFontBand::GetBand(uint32_t index, FontDims* bandDims, FontBandClip* bandClip,
                            int32_t* nextClipLeft) const {
  ASSERT(bandDims || bandClip || nextClipLeft);
  const int64_t w = m_bandDims.x;
  const int64_t c = int64_t(m_x0) + int64_t(index) * (w - 1);
  const int64_t x1 = m_x1;
  if (c >= x1 + 1) return 0;
  FontDims dims = m_bandDims;
  int64_t end;
  if (c + w - 3 < x1) {
    end = c + w - 1;
  } else {
    end = x1 + 1;
    dims.x = Pow2AtLeast(uint32_t(x1 - c + 2), 4);
  }
  if (bandDims) *bandDims = dims;
  if (bandClip) *bandClip = {int32_t(c - 1), int32_t(m_y0), int32_t(end), int32_t(m_y1)};
  if (nextClipLeft) *nextClipLeft = int32_t(end - 1);
  return 1;
}

void CFontBand::GetPlace(uint32_t index, uint32_t* page, FontDims* position) const {
  uint32_t perPage = std::max(FONT_MAX_CY / m_bandDims.y, 1u);
  if (page) *page = index / perPage;
  if (position) *position = {0, (index % perPage) * m_bandDims.y};
}

// The 255 is the step of a 256-wide band; a narrower band means v is at most 254, hence one band.
// The counts must agree with GetBand.
uint32_t CFontBand::GetPages(uint32_t* pageCount, FontDims* fullDims, FontDims* lastDims,
                             uint32_t* fullLevels, uint32_t* lastLevels) const {
  const uint32_t bandsPerPage = std::max(FONT_MAX_CY / m_bandDims.y, 1u);
  ASSERT(bandsPerPage * m_bandDims.y == FONT_MAX_CY);
  const uint32_t v = m_x1 - m_x0;
  const uint32_t bands = 1 + v / 255;
  const uint32_t pages = (bands + bandsPerPage - 1) / bandsPerPage;
  const uint32_t lastBands = (bands - 1) % bandsPerPage + 1;
  // Columns used by the last band: v = 300 gives 45 + 2 = 47.
  const uint32_t e = v + 2 > 256 ? v % 255 + 2 : v + 2;
  FontDims last;
  if (lastBands >= 2) {
    last = {256, Pow2AtLeast(lastBands * m_bandDims.y, 4)};
  } else {
    // A lone band needs only its own width, though never less than its height; the loop below then
    // limits width to eight times the height.
    last = {std::max(Pow2AtLeast(e, 4), m_bandDims.y), m_bandDims.y};
  }
  while (Log2(last.x) > Log2(last.y) + 3) last.y *= 2;
  const uint32_t lastLevelCount = std::min(m_levelCount, std::max(Log2(last.x), Log2(last.y)) + 1);
  if (pageCount) *pageCount = pages;
  if (lastDims) *lastDims = last;
  if (fullDims) *fullDims = pages >= 2 ? FontDims{256, 256} : last;
  if (lastLevels) *lastLevels = lastLevelCount;
  if (fullLevels) *fullLevels = pages >= 2 ? m_levelCount : lastLevelCount;
  return lastLevelCount;
}

// Clears level 0 only, at full band width even when GetBand reports a narrower last band.
void CFontBand::ClearBand() { std::memset(m_levels[0], 0, size_t(m_bandDims.x) * m_bandDims.y); }

void FontGeoBuild(float s, float posX, float posY, float posZ, const FontScreenRect& clip,
                  uint32_t w, uint32_t h, const CFontBand& band, uint32_t bandCount,
                  TArray<FontVertex>* vertices, TArray<uint16_t>* indices,
                  TArray<uint32_t>* pageStarts) {
  (void)w;
  uint32_t pageCount = 0;
  FontDims fullDims, lastDims;
  band.GetPages(&pageCount, &fullDims, &lastDims, nullptr, nullptr);
  vertices->SetCount(4 * bandCount);
  indices->SetCount(6 * bandCount);
  pageStarts->SetCount(pageCount + 1);
  (*pageStarts)[0] = 0;
  const float k = h ? s / float(h) : 0.0f;
  // x is the running left edge, moved to each quad's right edge in turn; y is the common bottom
  // edge.
  float x = std::max(posX, clip.x0);
  const float y = std::max(posY, clip.y0);
  uint32_t lastPage = 0, firstOfPage = 0;
  for (uint32_t i = 0; i < bandCount; ++i) {
    FontBandClip c;
    ASSERT(band.GetBand(i, nullptr, &c, nullptr));
    const float dw = float(c.x1 - c.x0), dh = float(c.y1 - c.y0);
    uint32_t page = 0;
    FontDims pos;
    band.GetPlace(i, &page, &pos);
    ASSERT(page >= lastPage);
    if (page != lastPage || i == 0) firstOfPage = i;
    lastPage = page;
    const FontDims pageDims = page + 1 == pageCount ? lastDims : fullDims;
    const float pw = float(pageDims.x), ph = float(pageDims.y);
    // One column less than the texture span, matching the column shared with the next band.
    const float right = x + k * (dw - 1), top = y + k * dh;
    const float u0 = float(pos.x) / pw, u1 = (float(pos.x) + dw) / pw;
    const float v0 = float(pos.y) / ph, v1 = (float(pos.y) + dh) / ph;
    FontVertex* q = vertices->Data() + 4 * i;
    q[0] = {x, top, posZ, u0, v0};
    q[1] = {right, top, posZ, u1, v0};
    q[2] = {x, y, posZ, u0, v1};
    q[3] = {right, y, posZ, u1, v1};
    // Indices restart at 0 on each page, so a page is drawn relative to its entry in pageStarts;
    // its third band starts at 8.
    const uint16_t m = uint16_t(4 * (i - firstOfPage));
    const uint16_t quad[6] = {
        m, uint16_t(m + 1), uint16_t(m + 2), uint16_t(m + 2), uint16_t(m + 1), uint16_t(m + 3)};
    std::copy(quad, quad + 6, indices->Data() + 6 * i);
    // Each band overwrites the entry, so the page's last one leaves the end of its vertices, which
    // is where the next page starts.
    if (page + 1 < pageStarts->Count()) (*pageStarts)[page + 1] = 4 * (i + 1);
    x = right;
  }
}
