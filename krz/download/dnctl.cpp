/*
 * Draws the download windows' controls, either through the dialog's fill, frame and text calls or
 * straight into its buffer of three bytes a pixel, blue first. Constructors hand colours, flags
 * and data to the control base, and Draw reads them back on each paint. Art is decompressed once,
 * in the constructor: images and shades keep the DXT1 blocks and decode them while tiling, while
 * the sweep keeps only which texels are opaque. Sweep and shade change the pixels they find, so
 * whatever they light or darken must already be drawn.
 */
#include "krz/download/dnctl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/compress/compress.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"

namespace {

// Counts the terminating zero: "OK" gives 3. Null gives 1, the size of the empty string OrEmpty
// puts in its place, so the two must be used together.
unsigned TextBytes(const char* text) { return text ? unsigned(strlen(text)) + 1 : 1; }
const char* OrEmpty(const char* text) { return text ? text : ""; }

// Signed, so that the sweep can subtract channels and get a negative difference.
int32_t Channel(uint32_t colour, int shift) { return int32_t((colour >> shift) & 0xFF); }

// Rows follow each other without padding: in a dialog 200 wide, (5, 2) starts at byte (2 x 200 +
// 5) x 3 = 1215. There is no range check, so callers test Target() and clip to the bitmap first.
uint8_t* PixelAt(CDrawnDialog* dialog, int32_t x, int32_t y) {
  return dialog->Target() + (size_t(y) * dialog->GetWidth() + size_t(x)) * 3;
}

// Widens an RGB565 colour to ARGB (opaque).
uint32_t Widen565(uint32_t v) {
  // The top bits are repeated in the low ones so that full intensity stays full: 5-bit 31 becomes
  // 248 | 7 = 255, where a plain shift would stop at 248.
  uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
  return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// The weights must add up to div. Then a channel is at most (255 x 3 + 1) / 3 = 255 and cannot
// spill into the next one. For 255 and 0 weighted 2 to 1 the result is 511 / 3 = 170.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t c = (((a >> shift) & 0xFF) * wa + ((b >> shift) & 0xFF) * wb + 1) / div;
    out |= c << shift;
  }
  return out;
}

}  // namespace

void DnDecodeDxt1Block(const uint8_t block[8], uint32_t texels[16]) {
  uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
  uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
  uint32_t a = Widen565(c0), b = Widen565(c1);
  uint32_t palette[4] = {a, b, 0, 0};
  // The raw 565 values are compared, not the widened colours. Equal endpoints take the other
  // branch, so index 3 is transparent there as well.
  if (c0 > c1) {
    palette[2] = Mix(a, b, 2, 1, 3);
    palette[3] = Mix(a, b, 1, 2, 3);
  } else {
    palette[2] = Mix(a, b, 1, 1, 2);
    palette[3] = 0;  // transparent
  }
  uint32_t indices = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                     uint32_t(block[7]) << 24;
  // Two bits a texel, lowest first: texel 5 takes bits 10 and 11.
  for (int i = 0; i < 16; ++i) texels[i] = palette[(indices >> (2 * i)) & 3];
}

// --- simple kinds

CDnButton::CDnButton(unsigned id, const WinRect& rect, uint32_t face, uint32_t textColour,
                     uint32_t style, const char* text)
    : CDrawnControl(id, rect, style | 0x11, face, textColour, 0, OrEmpty(text), TextBytes(text)) {}

void CDnButton::Draw(CDrawnDialog* dialog) { dialog->DrawButton(*this, GetText()); }

CDnFill::CDnFill(unsigned id, const WinRect& rect, uint32_t colour)
    : CDrawnControl(id, rect, 0, colour, 0, 0, nullptr, 0) {}

void CDnFill::Draw(CDrawnDialog* dialog) { dialog->DrawFill(m_colour1, m_rect); }

CDnFrame::CDnFrame(unsigned id, const WinRect& rect, uint32_t colour)
    : CDrawnControl(id, rect, 0, colour, 0, 0, nullptr, 0) {}

void CDnFrame::Draw(CDrawnDialog* dialog) { dialog->DrawFrame(m_colour1, m_rect, 2); }

CDnText::CDnText(unsigned id, const WinRect& rect, uint32_t colour, uint32_t textFlags,
                 const char* text)
    : CDrawnControl(id, rect, 0, colour, 0, textFlags, OrEmpty(text), TextBytes(text)) {}

void CDnText::Draw(CDrawnDialog* dialog) { dialog->DrawnText(m_colour1, m_rect, m_word3, GetText()); }

CDnStatusLine::CDnStatusLine(unsigned id, const WinRect& rect, uint32_t colour,
                             uint32_t textFlags, const char* text, unsigned partnerId)
    : CDrawnControl(id, rect, 0, colour, partnerId, textFlags, OrEmpty(text), TextBytes(text)) {}

void CDnStatusLine::Draw(CDrawnDialog* dialog) {
  // For this kind m_colour2 holds the partner's id, not a colour. It is looked up on each draw,
  // and a partner that is not found counts as an empty text.
  const CDrawnControl* partner = dialog->FindById(m_colour2);
  const char* left = GetText();
  const char* right = partner ? partner->GetText() : "";
  // The alignment bits go first, so the own text starts at the left and only the partner's call
  // below adds the right one.
  uint32_t flags = m_word3 & ~uint32_t(DRAWN_TEXT_RIGHT | DRAWN_TEXT_CENTER);
  if (!*right) {
    dialog->DrawnText(m_colour1, m_rect, flags, left);
    return;
  }
  // The sum is made in 64 bits, so long texts cannot overflow it. Both texts and the blank are
  // measured with the same flags they would be drawn with.
  auto fits = [&](uint32_t f) {
    return int64_t(dialog->TextWidth(f, left)) + dialog->TextWidth(f, " ") +
               dialog->TextWidth(f, right) <=
           m_width;
  };
  if (!fits(flags)) flags &= ~uint32_t(DRAWN_TEXT_BOLD);
  if (fits(flags)) {
    dialog->DrawnText(m_colour1, m_rect, flags, left);
    dialog->DrawnText(m_colour1, m_rect, flags | DRAWN_TEXT_RIGHT, right);
    return;
  }
  // Bold is already cleared here, so the joined text is drawn plain.
  const std::string joined = std::string(left) + " " + right;
  dialog->DrawnText(m_colour1, m_rect, flags, joined.c_str());
}

CDnStatusPart::CDnStatusPart(unsigned id, const WinRect& rect, const char* text)
    : CDrawnControl(id, rect, 0, 0, 0, 0, OrEmpty(text), TextBytes(text)) {}

CDnLink::CDnLink(unsigned id, const WinRect& rect, uint32_t colour, uint32_t focusColour,
                 uint32_t textFlags, uint32_t style, const char* text)
    : CDrawnControl(id, rect, style | 0x19, colour, focusColour, textFlags, OrEmpty(text),
                    TextBytes(text)) {}

void CDnLink::Draw(CDrawnDialog* dialog) {
  // Focus picks the colour and hovering adds the underline independently, so a link can show both
  // at once.
  uint32_t colour = (m_flags & DRAWN_FOCUSED) ? m_colour2 : m_colour1;
  uint32_t flags = m_word3 | ((m_flags & DRAWN_HOVERED) ? uint32_t(DRAWN_TEXT_UNDERLINE) : 0u);
  dialog->DrawnText(colour, m_rect, flags, GetText());
}

// --- bars

CDnProgressBar::CDnProgressBar(unsigned id, const WinRect& rect, uint32_t colour)
    : CDrawnControl(id, rect, 0, colour, 0, 0, nullptr, 4) {}

void CDnProgressBar::Draw(CDrawnDialog* dialog) {
  uint32_t value = std::min<uint32_t>(GetValue(), 4096);
  if (m_width <= 0) return;
  // 4096 is the full width, so the shift by 12 divides by it: width 100 at 2048 gives 50. The
  // product is 64-bit because width x 4096 can exceed 32 bits.
  int32_t filled = int32_t((int64_t(m_width) * value) >> 12);
  dialog->DrawFill(m_colour1, {m_rect.left, m_rect.top, m_rect.left + filled, m_rect.bottom});
}

CDnPercentBar::CDnPercentBar(unsigned id, const WinRect& rect, uint32_t barColour,
                             uint32_t textColour)
    : CDrawnControl(id, rect, 0, barColour, textColour, 0, nullptr, 4) {}

void CDnPercentBar::Draw(CDrawnDialog* dialog) {
  uint32_t value = GetValue();
  dialog->DrawFrame(m_colour1, m_rect, 2);
  int32_t left = m_rect.left + 2;
  // The fill runs inside the 2-pixel frame, rounded to the nearest pixel. A width of 104 leaves
  // 100, so 50 percent gives (50 x 100 + 50) / 100 = 50 pixels.
  int32_t right = std::min<int32_t>(
      int32_t(left + (int64_t(std::min<uint32_t>(value, 100)) * (m_width - 4) + 50) / 100),
      m_rect.right - 2);
  // Skips an empty fill at 0 percent, and rectangles too small to have an inside.
  if (right > left && m_rect.bottom - 2 > m_rect.top + 2)
    dialog->DrawFill(m_colour1, {left, m_rect.top + 2, right, m_rect.bottom - 2});
  char text[5];
  // The text shows the value as set, while the fill stops at 100: 150 draws a full bar with
  // "150%".
  snprintf(text, sizeof(text), "%u%%", value);
  dialog->DrawnText(m_colour2, m_rect, DRAWN_TEXT_CENTER | DRAWN_TEXT_VCENTER | DRAWN_TEXT_BOLD,
                    text);
}

// --- the sweep

CDnSweep::CDnSweep(unsigned id, const WinRect& rect, uint32_t colour1, uint32_t colour2,
                   uint32_t colour3, const DownloadArt* mask)
    : CDrawnControl(id, rect, 0, colour1, colour2, colour3, nullptr, 4) {
  // An empty m_mask means no mask to Draw, so the sweep lights the whole rectangle here, and also
  // after the failure below.
  if (!mask) return;
  const uint32_t blocksX = mask->width / 4, blocksY = mask->height / 4;
  std::vector<uint8_t> blocks(mask->bytes);
  // Each 4 x 4 block takes 8 bytes. With the size checked, the loops below cannot read past the
  // end of the blocks.
  if (!blocksX || !blocksY || blocks.size() != size_t(blocksX) * blocksY * 8 ||
      !CmpDecompress(blocks.data(), mask->bytes, mask->data, mask->compressedBytes, nullptr, 0)) {
    LogMsgA(2, "Mask art of %ux%u does not expand", mask->width, mask->height);
    return;
  }
  m_maskWidth = blocksX * 4;
  m_maskHeight = blocksY * 4;
  m_mask.assign(size_t(m_maskWidth) * m_maskHeight, false);
  for (uint32_t by = 0; by < blocksY; ++by)
    for (uint32_t bx = 0; bx < blocksX; ++bx) {
      uint32_t texels[16];
      DnDecodeDxt1Block(blocks.data() + (size_t(by) * blocksX + bx) * 8, texels);
      // Texel t lies in row t / 4 and column t % 4 of its block: t = 6 is row 1, column 2.
      for (uint32_t t = 0; t < 16; ++t)
        m_mask[size_t(by * 4 + t / 4) * m_maskWidth + bx * 4 + t % 4] = (texels[t] >> 24) != 0;
    }
}

void CDnSweep::Draw(CDrawnDialog* dialog) {
  // Held in 64 signed bits, because position - 128 and position - 64 go negative for small
  // positions.
  int64_t position = GetValue();
  if (!position || !dialog->Target()) return;
  // Per channel (blue, green, red as in the buffer).
  int32_t ramp[64][3];
  int32_t low[3], high[3];
  for (int c = 0; c < 3; ++c) {
    int32_t difference = Channel(m_colour1, 8 * c) - Channel(m_colour2, 8 * c);
    for (int k = 0; k < 64; ++k) ramp[k][c] = k * difference / 63;
    // Taking the smaller and larger per channel lets colours 2 and 3 come in either order.
    low[c] = std::min(Channel(m_word3, 8 * c), Channel(m_colour2, 8 * c));
    high[c] = std::max(Channel(m_word3, 8 * c), Channel(m_colour2, 8 * c));
  }
  WinRect clip = dialog->ClipToBitmap(m_rect);
  for (int32_t y = clip.top; y < clip.bottom; ++y)
    for (int32_t x = clip.left; x < clip.right; ++x) {
      int64_t s = int64_t(x - m_rect.left) + (y - m_rect.top);
      // Both ends are open: position 200 touches the sums 73 to 199. Equal sums of x and y form a
      // diagonal, which slants the band.
      if (s <= position - 128 || s >= position) continue;
      if (!m_mask.empty() &&
          !m_mask[size_t(uint32_t(y - m_rect.top) % m_maskHeight) * m_maskWidth +
                  uint32_t(x - m_rect.left) % m_maskWidth])
        continue;
      uint8_t* p = PixelAt(dialog, x, y);
      bool inside = true;
      // All three channels must pass before any is changed, so a pixel is lit as a whole or left
      // alone.
      for (int c = 0; c < 3; ++c) inside = inside && p[c] >= low[c] && p[c] <= high[c];
      if (!inside) continue;
      int64_t distance = s - (position - 64);
      if (distance < 0) distance = -distance;
      // The middle gets entry 63, and a distance of 63 or more gets entry 0, which adds nothing.
      // At position 200 the middle is 136, so a sum of 100 is 36 away and gets entry 27.
      int entry = 63 - int(std::min<int64_t>(distance, 63));
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(p[c] + ramp[entry][c], 0, 255));
    }
}

// --- images

CDnImage::CDnImage(unsigned id, const WinRect& rect, const DownloadArt* art)
    : CDrawnControl(id, rect, 0, 0, 0, 0, nullptr, 0),
      m_artWidth(art ? art->width : 0),
      m_artHeight(art ? art->height : 0) {
  ASSERT(art);
  m_data.resize(art->bytes);
  if (!CmpDecompress(m_data.data(), art->bytes, art->data, art->compressedBytes, nullptr, 0)) {
    LogMsgA(2, "Art of %ux%u does not expand", art->width, art->height);
    // The empty data fails the size check in Tile, which is how art that does not expand draws
    // nothing.
    m_data.clear();
  }
}

template <class Texel>
void CDnImage::Tile(CDrawnDialog* dialog, Texel texel) {
  uint32_t blocksX = m_artWidth / 4, blocksY = m_artHeight / 4;
  if (!dialog->Target() || !blocksX || !blocksY || m_data.size() != size_t(blocksX) * blocksY * 8)
    return;
  WinRect clip = dialog->ClipToBitmap(m_rect);
  if (clip.right <= clip.left || clip.bottom <= clip.top) return;
  // Block rows and columns of the rectangle that meet the clipped area.
  int32_t firstRow = (clip.top - m_rect.top) / 4, firstColumn = (clip.left - m_rect.left) / 4;
  // Starts at the block under the clipped corner instead of the first one: with the rectangle at
  // -4 and the clip at 0, that is row or column 1.
  for (int32_t row = firstRow; m_rect.top + row * 4 < clip.bottom; ++row)
    for (int32_t column = firstColumn; m_rect.left + column * 4 < clip.right; ++column) {
      // The modulo repeats the art: art 8 wide has two blocks a row, so column 3 shows block 1
      // again.
      const uint8_t* block =
          m_data.data() + (size_t(uint32_t(row) % blocksY) * blocksX + uint32_t(column) % blocksX) * 8;
      uint32_t texels[16];
      DnDecodeDxt1Block(block, texels);
      for (int32_t ty = 0; ty < 4; ++ty) {
        int32_t y = m_rect.top + row * 4 + ty;
        // Blocks at the border can reach over the clipped area, so each row and each texel is
        // still tested before PixelAt is used.
        if (y < clip.top || y >= clip.bottom) continue;
        for (int32_t tx = 0; tx < 4; ++tx) {
          int32_t x = m_rect.left + column * 4 + tx;
          uint32_t argb = texels[ty * 4 + tx];
          if (x < clip.left || x >= clip.right || !(argb >> 24)) continue;
          texel(PixelAt(dialog, x, y), argb);
        }
      }
    }
}

void CDnImage::Draw(CDrawnDialog* dialog) {
  Tile(dialog, [](uint8_t* p, uint32_t argb) {
    p[0] = uint8_t(argb);
    p[1] = uint8_t(argb >> 8);
    p[2] = uint8_t(argb >> 16);
  });
}

CDnShade::CDnShade(unsigned id, const WinRect& rect, const DownloadArt* art)
    : CDnImage(id, rect, art) {}

void CDnShade::Draw(CDrawnDialog* dialog) {
  Tile(dialog, [](uint8_t* p, uint32_t argb) {
    // The added 128 rounds and keeps the ends exact: a white texel gives (255 x p + 128) / 255 =
    // p, a black one 0.
    for (int c = 0; c < 3; ++c) p[c] = uint8_t((((argb >> (8 * c)) & 0xFF) * p[c] + 128) / 255);
  });
}

// --- the pattern

CDnPattern::CDnPattern(unsigned id, const WinRect& rect, unsigned count, const uint32_t* colours)
    : CDrawnControl(id, rect, 0, 0, 0, 0, nullptr, 0) {
  ASSERT(colours || !count);
  // Stored lowest byte first, the order of the buffer: 0xFF112233 becomes 33 22 11 FF. Draw copies
  // the first three bytes and ignores the alpha.
  m_data.resize(size_t(count) * 4);
  for (unsigned i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) m_data[i * 4 + b] = uint8_t(colours[i] >> (8 * b));
}

void CDnPattern::Draw(CDrawnDialog* dialog) {
  // Taken from the data at each draw, since the data can be replaced after construction. Fewer
  // than four bytes give 0, and the modulo below would then divide by zero.
  unsigned count = unsigned(m_data.size() / 4);
  ASSERTMSG(count, "patternCount");
  if (!dialog->Target()) return;
  WinRect clip = dialog->ClipToBitmap(m_rect);
  for (int32_t y = clip.top; y < clip.bottom; ++y)
    for (int32_t x = clip.left; x < clip.right; ++x) {
      const uint8_t* colour = m_data.data() + size_t(unsigned(x - m_rect.left) % count) * 4;
      uint8_t* p = PixelAt(dialog, x, y);
      p[0] = colour[0], p[1] = colour[1], p[2] = colour[2];
    }
}
