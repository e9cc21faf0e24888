// The download windows' control kinds, on the drawn dialogs' control base
// (krz/alert/alertctl.h). Each copies its data; the value kinds (sweep, bars)
// read a 32-bit little-endian value that DownloadDialogSetValue replaces.
//
//   kind            data                 draws
//   CDnButton       its text             a bevelled button; flags style | 0x11
//                                        (a tab stop, not hover-tracked)
//   CDnFill         -                    the colour over the rectangle
//   CDnFrame        -                    a 2-pixel ring inside the rectangle
//   CDnSweep        position             a diagonal highlight band, 128 wide
//   CDnProgressBar  value 0..4096        a fill from the left edge
//   CDnPercentBar   value 0..100         a framed bar and "%u%%" centred
//   CDnText         its text             text with text-layout flags
//   CDnLink         its text             flags style | 0x19; focus colour while
//                                        focused, underlined while hovered
//   CDnImage        the decompressed art the art tiled in 4 x 4 blocks, wrapping
//                                        at its size; transparent texels skipped
//   CDnShade        the decompressed art the same tiling, multiplying the pixels
//   CDnPattern      colours (32-bit)     each row: pixel x takes colour x mod count
#pragma once

#include <cstdint>
#include <vector>

#include "krz/alert/alertctl.h"
#include "krz/download/dnart.h"

class CDnButton : public CDrawnControl {
 public:
  CDnButton(unsigned id, const WinRect& rect, uint32_t face, uint32_t textColour, uint32_t style,
            const char* text);
  void Draw(CDrawnDialog* dialog) override;
};

class CDnFill : public CDrawnControl {
 public:
  CDnFill(unsigned id, const WinRect& rect, uint32_t colour);
  void Draw(CDrawnDialog* dialog) override;
};

class CDnFrame : public CDrawnControl {
 public:
  CDnFrame(unsigned id, const WinRect& rect, uint32_t colour);
  void Draw(CDrawnDialog* dialog) override;
};

// Nothing while the position is 0. Otherwise, with entry k of a 64-entry ramp
// being k x (colour 1 - colour 2) / 63 per channel, every pixel at (x, y) from
// the rectangle's top left with position - 128 < x + y < position whose three
// channels each lie between those of colour 3 and colour 2 (inclusive) gets
// entry 63 - min(|x + y - (position - 64)|, 63) added, each channel clamped to
// 0..255.
// With a mask art, only pixels under its opaque texels (tiled from the
// rectangle's top left as CDnImage tiles) are touched: the band lights the
// image drawn there with its alpha, never the background around it.
class CDnSweep : public CDrawnControl {
 public:
  CDnSweep(unsigned id, const WinRect& rect, uint32_t colour1, uint32_t colour2, uint32_t colour3,
           const DownloadArt* mask = nullptr);
  void Draw(CDrawnDialog* dialog) override;

 private:
  std::vector<bool> m_mask;  // opaque texels, row by row (empty: no mask)
  uint32_t m_maskWidth = 0, m_maskHeight = 0;
};

class CDnProgressBar : public CDrawnControl {
 public:
  CDnProgressBar(unsigned id, const WinRect& rect, uint32_t colour);
  void Draw(CDrawnDialog* dialog) override;
};

class CDnPercentBar : public CDrawnControl {
 public:
  CDnPercentBar(unsigned id, const WinRect& rect, uint32_t barColour, uint32_t textColour);
  void Draw(CDrawnDialog* dialog) override;
};

class CDnText : public CDrawnControl {
 public:
  CDnText(unsigned id, const WinRect& rect, uint32_t colour, uint32_t textFlags, const char* text);
  void Draw(CDrawnDialog* dialog) override;
};

// A status line of two texts on one row: this control's own (left) and the
// text of the partner control (right-aligned; the partner draws nothing
// itself). At least one blank stays between them: when the two do not fit in
// the given weight they are drawn plain, and when they still do not fit the
// partner's text follows the own one after one blank.
class CDnStatusLine : public CDrawnControl {
 public:
  CDnStatusLine(unsigned id, const WinRect& rect, uint32_t colour, uint32_t textFlags,
                const char* text, unsigned partnerId);
  void Draw(CDrawnDialog* dialog) override;
};

// The partner of a CDnStatusLine: holds the right-hand text.
class CDnStatusPart : public CDrawnControl {
 public:
  CDnStatusPart(unsigned id, const WinRect& rect, const char* text);
  void Draw(CDrawnDialog*) override {}
};

class CDnLink : public CDrawnControl {
 public:
  CDnLink(unsigned id, const WinRect& rect, uint32_t colour, uint32_t focusColour,
          uint32_t textFlags, uint32_t style, const char* text);
  void Draw(CDrawnDialog* dialog) override;
};

class CDnImage : public CDrawnControl {
 public:
  // Decompresses the art now (a record that fails to expand draws nothing,
  // with a log line).
  CDnImage(unsigned id, const WinRect& rect, const DownloadArt* art);
  void Draw(CDrawnDialog* dialog) override;

 protected:
  // Calls texel(x, y, argb) for every opaque texel inside the rectangle and the
  // bitmap, the art tiled from the rectangle's top left.
  template <class Texel>
  void Tile(CDrawnDialog* dialog, Texel texel);
  uint32_t m_artWidth, m_artHeight;
};

class CDnShade : public CDnImage {
 public:
  CDnShade(unsigned id, const WinRect& rect, const DownloadArt* art);
  void Draw(CDrawnDialog* dialog) override;
};

class CDnPattern : public CDrawnControl {
 public:
  // count colours (at least one, asserted "patternCount" when drawn).
  CDnPattern(unsigned id, const WinRect& rect, unsigned count, const uint32_t* colours);
  void Draw(CDrawnDialog* dialog) override;
};

// Decodes one DXT1 block into 16 ARGB texels (row by row): RGB565 endpoints
// widened by repeating their top bits; with the first endpoint greater, four
// opaque colours (the endpoints and the thirds, (2a + b + 1) / 3); otherwise
// three (the endpoints and (a + b + 1) / 2) and transparent (0) for index 3.
void DnDecodeDxt1Block(const uint8_t block[8], uint32_t texels[16]);
