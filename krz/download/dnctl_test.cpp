/*
 * Checks the download controls by painting them into a small dialog and comparing exact pixels. A
 * typical test adds controls to a TestDialog, sets a value by control id, calls Paint and reads
 * the result with Rgb; values set after a paint need another one to show. The fixture prepares the
 * window layer for tests that paint, while the block decoder and the art records are tested
 * without a dialog. Expected colours follow the drawing code's integer rounding, so a change there
 * shows up as a difference of one.
 */
#include "krz/download/dnctl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/compress/compress.h"
#include "krz/download/dndlg.h"
#include "platform/window/desktop.h"
#include "testing/testdir.h"

namespace {

class TestDialog : public CDownloadDialog {
 public:
  TestDialog(unsigned width, unsigned height) : CDownloadDialog(u"Test", width, height, true) {}
  // Packs the buffer's blue, green, red bytes as 0xRRGGBB with no alpha, so expected values must
  // leave their top byte clear.
  uint32_t Rgb(int32_t x, int32_t y) const {
    const uint8_t* p = GetPixels() + (size_t(y) * GetWidth() + size_t(x)) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  // Paints within the call, without a message loop. SetDirty comes first so that a second Paint
  // draws again after a flag has changed.
  void Paint() {
    SetDirty();
    OnIdle();
  }
};

class DnControlTest : public testing::Test {
 protected:
  void SetUp() override {
    WinSoftReset();
    OsWindowSetHeadlessForTest(0);
    OsWindowSetLanguageForTest(1, 0);
  }
  void TearDown() override {
    OsWindowSetHeadlessForTest(-1);
    OsWindowSetLanguageForTest(0, 0);
    WinSoftReset();
  }
};

// The grey 240 of a pixel no control has drawn on. The tests read it as "untouched", and the sweep
// and shade tests also calculate from it.
constexpr uint32_t kFace = 0xF0F0F0;

TEST(DnDecodeDxt1Block, HandMadeBlocks) {
  struct Case {
    const char* name;
    // The index byte 0xE4 is 11 10 01 00 in binary, which read from the low end gives the indices
    // 0, 1, 2, 3.
    uint8_t block[8];
    uint32_t texels[4];  // indices 0, 1, 2, 3 at texels 0..3
  } cases[] = {
      // c0 > c1: four opaque colours, the thirds rounded.
      {"four colours", {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0},
       {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
      // c0 < c1: three colours, the rounded mean, transparent 3.
      {"three colours", {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0},
       {0xFF0000FF, 0xFFFF0000, 0xFF800080, 0x00000000}},
      // c0 = c1: one colour, and still transparent 3.
      {"one colour", {0xE0, 0x07, 0xE0, 0x07, 0xE4, 0, 0, 0},
       {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0x00000000}},
      // Widening repeats the top bits: 5-bit 16 is 132, 6-bit 32 is 130.
      {"widening", {0x10, 0x84, 0x00, 0x00, 0x00, 0, 0, 0},
       {0xFF848284, 0xFF848284, 0xFF848284, 0xFF848284}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t texels[16];
    DnDecodeDxt1Block(c.block, texels);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(texels[i], c.texels[i]) << i;
    for (int i = 4; i < 16; ++i) EXPECT_EQ(texels[i], c.texels[0]) << i;  // index 0
  }
  // Indices run least significant first, row by row.
  uint8_t rows[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x40};
  uint32_t texels[16];
  DnDecodeDxt1Block(rows, texels);
  EXPECT_EQ(texels[15], 0xFF0000FFu);
  EXPECT_EQ(texels[14], 0xFFFF0000u);
}

TEST(DownloadArt, EveryRecordExpandsToHalfAByteATexel) {
  for (unsigned i = 0; i < DOWNLOAD_ARTS; ++i) {
    SCOPED_TRACE(i);
    const DownloadArt* art = DownloadArtGet(i);
    EXPECT_EQ(art->width % 4, 0u);
    EXPECT_EQ(art->height % 4, 0u);
    // A block of 16 texels takes 8 bytes, so the 16 x 16 icon has 128.
    EXPECT_EQ(art->bytes, art->width * art->height / 2);
    EXPECT_LE(art->compressedBytes, art->bytes);
    std::vector<uint8_t> out(art->bytes);
    EXPECT_TRUE(CmpDecompress(out.data(), art->bytes, art->data, art->compressedBytes, nullptr, 0));
  }
  struct {
    unsigned art, width, height;
  } sizes[] = {{DOWNLOAD_ART_BANNER, 460, 136}, {DOWNLOAD_ART_FULL, 512, 360},
               {DOWNLOAD_ART_SHADE, 512, 84},   {DOWNLOAD_ART_FOLDER, 16, 16},
               {DOWNLOAD_ART_EMBLEM, 80, 64}};
  for (auto& s : sizes) {
    EXPECT_EQ(DownloadArtGet(s.art)->width, s.width);
    EXPECT_EQ(DownloadArtGet(s.art)->height, s.height);
  }
  // The icon and the emblem have transparent corners.
  for (unsigned i : {DOWNLOAD_ART_FOLDER, DOWNLOAD_ART_EMBLEM}) {
    const DownloadArt* art = DownloadArtGet(i);
    std::vector<uint8_t> out(art->bytes);
    ASSERT_TRUE(CmpDecompress(out.data(), art->bytes, art->data, art->compressedBytes, nullptr, 0));
    // Block 0 holds the art's top left corner as its texel 0, and that is the corner checked.
    uint32_t texels[16];
    DnDecodeDxt1Block(out.data(), texels);
    EXPECT_EQ(texels[0] >> 24, 0u) << i;
  }
  // Compares pointers: the page banner must be the very record DownloadArtGet returns.
  EXPECT_EQ(DownloadArtPageBanner(1, 0), DownloadArtGet(DOWNLOAD_ART_BANNER));
  EXPECT_EQ(DownloadArtPageBanner(3, 6), DownloadArtGet(DOWNLOAD_ART_FULL));
  EXPECT_EQ(DownloadArtPageBanner(3, 7), DownloadArtGet(DOWNLOAD_ART_BANNER));
}

TEST_F(DnControlTest, SweepBandIs128WideAndBrightestInTheMiddle) {
  // The face (240) lies between colour 3 (255) and colour 2 (128); the ramp
  // adds up to colour 1 - colour 2 = 15. Row 9 is black: outside the range.
  const uint32_t c1 = 0xFF8F8F8F, c2 = 0xFF808080, c3 = 0xFFFFFFFF;
  // At position 64 the middle of the band is x = 0, which gets the full 15 and reaches 255. x = 1
  // gets 62 x 15 / 63 = 14, x = 63 gets entry 0, and x = 64 is outside the band.
  struct Case {
    uint32_t position;
    std::vector<std::pair<int32_t, uint32_t>> row0;  // x, grey value at row 0
  } cases[] = {
      {0, {{0, 240}, {10, 240}, {100, 240}}},
      {64, {{0, 255}, {1, 240 + 62 * 15 / 63}, {30, 240 + 33 * 15 / 63}, {63, 240}, {64, 240}}},
      {200,
       {{72, 240}, {73, 240}, {100, 240 + 27 * 15 / 63}, {136, 255}, {137, 240 + 62 * 15 / 63},
        {199, 240}, {200, 240}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    TestDialog d(200, 10);
    // The black fill comes before the sweep, so row 9 is already black when the sweep tests its
    // pixels.
    d.AddControls({new CDnFill(0, {0, 9, 200, 10}, 0xFF000000), new CDnSweep(5, {0, 0, 200, 10}, c1, c2, c3)});
    DownloadDialogSetValue(&d, 5, c.position);
    d.Paint();
    for (auto& [x, grey] : c.row0)
      EXPECT_EQ(d.Rgb(x, 0), grey * 0x010101u) << x;
    if (c.position == 200) {
      EXPECT_EQ(d.Rgb(131, 5), 0xFFFFFFu);  // x + y = 136
    }
    for (int32_t x = 0; x < 200; ++x) EXPECT_EQ(d.Rgb(x, 9), 0u) << x;
  }
  // A ramp that would carry a channel past 255 stops there.
  TestDialog d(200, 10);
  // Colour 1 now gives a difference of 127. At x = 20 entry 43 adds 43 x 127 / 63 = 86, and 240 +
  // 86 would be 326.
  d.AddControls({new CDnSweep(5, {0, 0, 200, 10}, 0xFFFFFFFF, c2, c3)});
  DownloadDialogSetValue(&d, 5, 64);
  d.Paint();
  EXPECT_EQ(d.Rgb(0, 0), 0xFFFFFFu);
  EXPECT_EQ(d.Rgb(20, 0), 0xFFFFFFu);
}

TEST_F(DnControlTest, ProgressBarWidths) {
  struct {
    uint32_t value;
    int32_t filled;
  } cases[] = {{0, 0}, {2048, 50}, {4096, 100}, {5000, 100}};
  // The bar is 100 pixels wide, so 2048 of 4096 fills 50, and 5000 is held at the full width.
  for (auto& c : cases) {
    SCOPED_TRACE(c.value);
    TestDialog d(120, 8);
    d.AddControls({new CDnProgressBar(5, {10, 2, 110, 6}, 0xFF464646)});
    DownloadDialogSetValue(&d, 5, c.value);
    d.Paint();
    int32_t filled = 0;
    // Counts over the whole row, not just the rectangle, so a fill that ran past the bar would be
    // noticed as well.
    for (int32_t x = 0; x < 120; ++x) filled += d.Rgb(x, 3) == 0x464646;
    EXPECT_EQ(filled, c.filled);
    if (c.filled) {
      EXPECT_EQ(d.Rgb(10, 3), 0x464646u);
    }
    EXPECT_EQ(d.Rgb(10, 1), kFace);
  }
}

TEST_F(DnControlTest, PercentBarIsAFramedFillWithItsText) {
  // The bar equals a 2-pixel frame, the fill inside it up to the percentage
  // and the value's text, bold and centred.
  const WinRect rect = {4, 4, 108, 28};
  struct {
    uint32_t value;
    // The inside starts at 6 and is 100 wide, so the edge is 6 + the percentage, held at 106 for
    // 150.
    int32_t right;  // of the fill
    const char* text;
  } cases[] = {{0, 6, "0%"}, {50, 56, "50%"}, {100, 106, "100%"}, {150, 106, "150%"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.value);
    TestDialog bar(112, 32), parts(112, 32);
    bar.AddControls({new CDnPercentBar(2, rect, 0xFF464646, 0xFFE0E0E0)});
    DownloadDialogSetValue(&bar, 2, c.value);
    bar.Paint();
    // Built in the order the percent bar draws. The text flags must equal those in
    // CDnPercentBar::Draw, or the pixels differ.
    parts.AddControls({new CDnFrame(0, rect, 0xFF464646),
                       new CDnFill(0, {6, 6, c.right, 26}, 0xFF464646),
                       new CDnText(0, rect, 0xFFE0E0E0, 0x25, c.text)});
    parts.Paint();
    EXPECT_EQ(0, memcmp(bar.GetPixels(), parts.GetPixels(), size_t(112) * 32 * 3));
    // The fill's right edge is exclusive: the pixel there is still the face until 100 percent,
    // where the frame begins.
    EXPECT_EQ(bar.Rgb(c.right, 8), c.value >= 100 ? 0x464646u : kFace);  // the frame at 106
  }
}

TEST_F(DnControlTest, PatternRepeatsAcrossEachRow) {
  const uint32_t colours[3] = {0xFF112233, 0x00445566, 0x80778899};  // alpha is not used
  TestDialog d(16, 4);
  d.AddControls({new CDnPattern(0, {3, 1, 13, 3}, 3, colours)});
  d.Paint();
  // The pattern starts at the rectangle's left edge, not at the bitmap's: x = 3 takes colour 0 and
  // so does x = 6.
  for (int32_t x = 3; x < 13; ++x) EXPECT_EQ(d.Rgb(x, 2), colours[(x - 3) % 3] & 0xFFFFFF) << x;
  EXPECT_EQ(d.Rgb(13, 2), kFace);
  EXPECT_EQ(d.Rgb(3, 0), kFace);
}

TEST_F(DnControlTest, PatternWithoutAColourAsserts) {
  const uint32_t colour = 0xFF112233;
  // The control starts with one valid colour. Replacing its data with three bytes leaves 3 / 4 = 0
  // colours, so the assertion comes from the paint, not the constructor.
  EXPECT_ASSERTS(
      {
        TestDialog d(16, 4);
        d.AddControls({new CDnPattern(4, {0, 0, 16, 4}, 1, &colour)});
        DownloadDialogSetData(&d, 4, &colour, 3);
        d.Paint();
      },
      "patternCount");
}

// Art of two blocks (8 x 4), stored: red, then green with a transparent first
// texel.
const uint8_t kTwoBlocks[16] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0,
                                0xE0, 0x07, 0xFF, 0xFF, 0x03, 0, 0, 0};
// 8 x 4 texels at half a byte make the 16 bytes. In the second block the first endpoint is
// smaller, which makes index 3 transparent, and the index byte 0x03 gives it to texel 0 alone.
const DownloadArt kTwoBlockArt = {8, 4, 16, kTwoBlocks, 16};

TEST_F(DnControlTest, ImagesTileWrapAndSkipTransparentTexels) {
  TestDialog d(24, 12);
  // From x = 2 the art repeats every 8 pixels: red at 2 to 5, green at 6 to 9, red again at 10. It
  // repeats every 4 rows too, so the transparent texel of (6, 1) comes back at (14, 1) and (6, 5).
  d.AddControls({new CDnImage(0, {2, 1, 22, 10}, &kTwoBlockArt)});
  d.Paint();
  struct {
    int32_t x, y;
    uint32_t rgb;
  } cases[] = {
      {2, 1, 0xFF0000},  {5, 4, 0xFF0000}, {6, 1, kFace},    {7, 1, 0x00FF00},  {6, 2, 0x00FF00},
      {10, 1, 0xFF0000}, {14, 1, kFace},   {15, 1, 0x00FF00}, {2, 5, 0xFF0000}, {6, 5, kFace},
      {18, 9, 0xFF0000}, {21, 9, 0xFF0000}, {22, 1, kFace},   {2, 10, kFace},    {1, 1, kFace},
  };
  for (auto& c : cases) EXPECT_EQ(d.Rgb(c.x, c.y), c.rgb) << c.x << "," << c.y;

  // Partly outside the bitmap: clipped, starting mid-art. (0, 0) is texel 0
  // of the second block (transparent).
  TestDialog e(8, 8);
  // Bitmap pixel (0, 0) is 4 pixels into the rectangle both ways, so block column 1 comes first.
  // At x = 4 column 2 wraps to the red block.
  e.AddControls({new CDnImage(0, {-4, -4, 10, 10}, &kTwoBlockArt)});
  e.Paint();
  EXPECT_EQ(e.Rgb(0, 0), kFace);
  EXPECT_EQ(e.Rgb(1, 0), 0x00FF00u);
  EXPECT_EQ(e.Rgb(0, 1), 0x00FF00u);
  EXPECT_EQ(e.Rgb(4, 0), 0xFF0000u);
  EXPECT_EQ(e.Rgb(7, 7), 0xFF0000u);
}

TEST_F(DnControlTest, ShadeMultipliesEachChannel) {
  // One grey block: 565 (16, 32, 16) widens to (132, 130, 132).
  const uint8_t grey[8] = {0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
  const DownloadArt art = {4, 4, 8, grey, 8};
  TestDialog d(8, 8);
  // The rectangle is larger than the 4 x 4 art, so (5, 5) checks a repeated tile and (6, 0) the
  // first pixel past the edge.
  d.AddControls({new CDnShade(0, {0, 0, 6, 6}, &art)});
  d.Paint();
  // (texel x 240 + 128) / 255: 124 for 132, 122 for 130.
  EXPECT_EQ(d.Rgb(0, 0), 0x7C7A7Cu);
  EXPECT_EQ(d.Rgb(5, 5), 0x7C7A7Cu);
  EXPECT_EQ(d.Rgb(6, 0), kFace);
}

TEST_F(DnControlTest, LinksAndButtonsKeepTheirOwnFlags) {
  TestDialog d(200, 40);
  auto* button = new CDnButton(1, {0, 0, 60, 20}, 0xFFD4D0C8, 0xFF000000, 4, "OK");
  auto* link = new CDnLink(2, {70, 0, 190, 20}, 0xFF464646, 0xFFE0E0E0, 0, 0, "link");
  d.AddControls({button, link});
  // The style 4 is joined with the button's own 0x11, giving 0x15; the link's style 0 leaves its
  // 0x19.
  EXPECT_EQ(button->GetFlags() & 0x1F, 0x15u);  // not hover-tracked
  EXPECT_EQ(link->GetFlags() & 0x1F, 0x19u);
  // The link draws in its focus colour while focused, underlined only while
  // hovered.
  link->SetFlags(DRAWN_FOCUSED, DRAWN_FOCUSED | DRAWN_HOVERED);
  button->SetFlags(0, DRAWN_FOCUSED);
  d.Paint();
  // Counts inside the link's rectangle only, so the button's pixels cannot add to it.
  auto count = [&d](uint32_t rgb) {
    unsigned n = 0;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 70; x < 190; ++x) n += d.Rgb(x, y) == rgb;
    return n;
  };
  unsigned plain = count(0xE0E0E0);
  EXPECT_GT(plain, 0u);
  EXPECT_EQ(count(0x464646), 0u);
  // The mask names both bits, so this call clears the focus while it sets the hover.
  link->SetFlags(DRAWN_HOVERED, DRAWN_FOCUSED | DRAWN_HOVERED);
  d.Paint();
  EXPECT_EQ(count(0xE0E0E0), 0u);
  EXPECT_GT(count(0x464646), plain);  // the underline adds a row
}

}  // namespace
