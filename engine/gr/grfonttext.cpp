// Text models: one line of a font rasterised into bands of glyph coverage,
// converted into ARGB 4444 pages, packed into the shared sheets and drawn as
// one quad per band; and the per-frame upkeep of the pages.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "engine/gr/fnt/fntband.h"
#include "engine/gr/fnt/fntcolor.h"
#include "engine/gr/fnt/fntconv.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grfont_internal.h"
#include "engine/gr/grfont_test_seams.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexsheet.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"

namespace {

// The page images are cleared at 2 bytes a texel, so a format of another size also needs that
// memset changed.
constexpr uint32_t kPageFormat = GR_FORMAT_ARGB4444;
constexpr uint32_t kSheetSide = 256;
constexpr uint32_t kSheetFlags = 32;
constexpr uint32_t kTextLayer = 6;
constexpr uint32_t kBusyCalls = 50;
constexpr uint32_t kReportTotal = 800;
// Half a texel of a 256-wide sheet: 0.5 / 256. It has to change together with kSheetSide.
constexpr float kHalfTexel = 0.001953125f;

// Interactive thread only.
uint32_t s_buildCalls = 0;
// Goes up by one on a frame with more than kBusyCalls builds and down by one, to 0 at the lowest,
// on any other frame.
uint32_t s_busyFrames = 0;
uint32_t s_runningTotal = 0;
uint32_t s_frameTime = 0;
bool s_haveFrameTime = false;
GrFontReportHook s_reportHook = nullptr;

uint32_t PackPixel(uint32_t format, uint32_t argb) {
  return ImgFmtConvertPixel(format, GR_FORMAT_ARGB8888, argb);
}

// Where a band's layout starts: the character, its placement and the layout
// state before it.
struct Restart {
  // FillBand rewrites these while it walks one band, so the next band resumes near its own left
  // edge instead of laying out the text from the start.
  uint32_t index = 0;
  uint32_t pen = 0;
  bool afterMarker = false;
};

// Rasterises band `index` of the text into the band buffer; false past the
// last band.
bool FillBand(CGrFont* font, CFontBand* band, uint32_t index, const wchar* text,
              const wchar* end, uint32_t flags, Restart* restart, uint32_t* firstRow,
              uint32_t* endRow, FontDims* bandDims) {
  // The clip is in text columns and cell rows. Buffer column 0 stands for column clip.x0, which
  // can be negative, and buffer row 0 for row clip.y0, hence the signed 64-bit arithmetic on
  // columns.
  FontBandClip clip;
  int32_t nextLeft = 0;
  if (!band->GetBand(index, bandDims, &clip, &nextLeft)) return false;
  band->ClearBand();
  uint8_t* buffer = band->GetLevels()[0];
  const int64_t pitch = bandDims->x;
  const int64_t left = clip.x0, right = clip.x1;
  const uint32_t firstVisible = uint32_t(clip.y0);
  const uint32_t rowsUsed = std::min(uint32_t(clip.y1), font->m_cellHeight);

  GrFontLayoutState state;
  state.pen.Reset(restart->pen);
  state.afterMarker = restart->afterMarker;
  const Restart start = *restart;
  bool haveSpan = false;
  int64_t spanStart = 0, spanEnd = 0;
  // The walk ends at `end` or at a zero character, whichever comes first.
  for (uint32_t i = start.index; text + i < end && text[i]; ++i) {
    const bool markerBefore = state.afterMarker;
    GrFontLayoutStep step = font->Step(&state, text[i], flags);
    if (step.kind == GrFontLayoutStep::MARKER) continue;
    const int64_t place = step.placement;
    if (place >= right) break;
    // The cell width stands in for the glyph's own width, so a glyph is skipped only if its whole
    // cell lies left of the band. With a cell of 18, a band from 100 draws a glyph placed at 90,
    // as 18 + 90 - 100 = 8.
    if (step.kind == GrFontLayoutStep::GLYPH &&
        int64_t(font->m_cellWidth) + place - left > 0 && rowsUsed > firstVisible) {
      // Glyph column gx is band column place + gx - left.
      FontRect cell;
      // Skips the glyph columns that belong to the previous band. With left 255 and place 250, x0
      // is 5 and drawing starts at buffer column 250 + 5 - 255 = 0. The subtraction for x1 stays
      // positive because the loop has already stopped at place >= right.
      cell.x0 = uint32_t(std::max<int64_t>(0, left - place));
      cell.x1 = uint32_t(right - place);
      cell.y0 = firstVisible;
      cell.y1 = rowsUsed;
      step.glyph->Draw(step.data, buffer + (place + cell.x0 - left), size_t(pitch), cell);
    }
    // Only the first marked glyph of the band gets the mnemonic underline. The span may begin left
    // of the band or end right of it; fillRow clips it.
    if (step.kind == GrFontLayoutStep::GLYPH && step.marked && !haveSpan) {
      uint32_t w = 0, h = 0;
      step.glyph->GetSize(step.data, &w, &h);
      haveSpan = true;
      spanStart = place - left;
      spanEnd = spanStart + w;
    }
    // The last character placed at or before the next band's left edge wins, since it may reach
    // into that band. Stepping back onto the marker lets the next walk set afterMarker again, so
    // it is saved as false.
    if (place <= nextLeft) {
      // Restart the next band at the marker when this character follows one.
      restart->index = markerBefore ? i - 1 : i;
      restart->pen = step.placement;
      restart->afterMarker = false;
    }
  }

  // Takes a cell row and band columns, and drops or clips whatever is outside the visible part, so
  // callers may pass negative or oversized spans.
  auto fillRow = [&](uint32_t row, int64_t from, int64_t to) {
    if (row < firstVisible || row >= rowsUsed) return;
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, pitch);
    if (from >= to) return;
    std::memset(buffer + (row - firstVisible) * pitch + from, 255, size_t(to - from));
  };
  // With no rows in use, rowsUsed - 1 would wrap.
  if (rowsUsed) {
    if (flags & GR_FONT_UNDERLINE) fillRow(rowsUsed - 1, 0, pitch);
    else if (haveSpan) fillRow(rowsUsed - 1, spanStart, spanEnd);
  }
  // The line runs through the middle of the visible rows, not of the cell: rows 5 to 20 give 5 +
  // (21 - 5) / 2 = 13.
  if (flags & GR_FONT_STRIKE) {
    const uint32_t mid = rowsUsed >= firstVisible ? (rowsUsed - firstVisible) / 2 : 0;
    fillRow(firstVisible + mid, 0, pitch);
  }
  *firstRow = std::min(*firstRow, firstVisible);
  *endRow = std::max(*endRow, rowsUsed);
  return true;
}

// First fit in pool order, so earlier sheets fill up before later ones are used; a new sheet joins
// the pool only when no other has room. `size` is the area to reserve, `pageDims` the layout of
// the source image, and `rect` receives the position in the sheet. The caller must release the
// returned reference.
CGrTextureRef* AllocPage(ImgDims size, void** bits, ImgDims pageDims, uint32_t rect[4]) {
  TArray<CIGrTextureSheet*>& sheets = GrFontPoolSheets();
  for (CIGrTextureSheet* sheet : sheets) {
    if (CGrTextureRef* ref =
            IGrTextureSheetAlloc(sheet, size, bits, kPageFormat, pageDims, 1, rect))
      return ref;
  }
  CIGrTextureSheet* sheet =
      IGrTextureSheetCreate({kSheetSide, kSheetSide}, kPageFormat, kSheetFlags);
  sheets.Add(sheet);
  CGrTextureRef* ref = IGrTextureSheetAlloc(sheet, size, bits, kPageFormat, pageDims, 1, rect);
  ASSERTMSG(ref, "pageTexture");
  return ref;
}

}  // namespace

// The time taken by the last GrFontUpdate, so it stays the same between two updates; 0 before the
// first.
uint32_t GrFontFrameTime() { return s_frameTime; }
void GrFontCountBuild() { ++s_buildCalls; }

// Measures the text, plans bands and pages, rasterises each band into its page image, places the
// pages in shared sheets and makes one submodel per page. Font, text and color must be valid and
// height positive. The caller closes the returned handle, which gives the page rectangles back to
// the sheets.
HGrModel GrFontBuildModel(HGrFont font, const wchar* text, uint32_t count, float height,
                          const float pos[3], const float clip[4], const uint32_t* color,
                          uint32_t flags) {
  CGrFont* fontPtr = GrFontFromHandle(font);
  ASSERTMSG(fontPtr, "fontPtr");
  ASSERTMSG(text, "text");
  ASSERTMSG(height > 0, "height > 0");
  GrFontCountBuild();
  const wchar* end = text + count;

  // 1-2. The layout without a limit, and the band plan of its image.
  const uint32_t width = fontPtr->MeasureText(text, end, UINT64_MAX, flags, nullptr);
  const uint32_t cellHeight = fontPtr->m_cellHeight;
  const FontScreenRect clipRect = {clip[0], clip[1], clip[2], clip[3]};
  CFontBand band(height, pos[0], pos[1], clipRect, width, cellHeight);
  uint32_t pageCount = 0;
  FontDims fullDims, lastDims;
  band.GetPages(&pageCount, &fullDims, &lastDims, nullptr, nullptr);
  // Only the last page can differ in size; the rest share the full dimensions.
  auto pageDims = [&](uint32_t page) {
    const FontDims d = page + 1 == pageCount ? lastDims : fullDims;
    return ImgDims{d.x, d.y};
  };

  // 3. The page images.
  TArray<void**> images(4);
  images.SetCount(pageCount);
  for (uint32_t p = 0; p < pageCount; ++p) {
    const ImgDims dims = pageDims(p);
    images[p] = ImgMemAlloc(kPageFormat, dims, 1, nullptr);
    // Texels that no band writes must stay transparent.
    std::memset(images[p][0], 0, size_t(dims.x) * dims.y * 2);
  }

  // 4. The colour ramp.
  FontColorSetPacker(PackPixel);
  // Read only after MeasureText: laying out text loads font ranges, and a newly loaded range can
  // change the levels of an automatic font.
  const uint8_t t01[2] = {fontPtr->m_levels[0], fontPtr->m_levels[1]};
  const uint8_t t23[2] = {fontPtr->m_levels[2], fontPtr->m_levels[3]};
  const uint32_t* ramp = FontColorGetRamp(2, *color, t01, t23);

  // 5. The bands into the pages.
  Restart restart;
  // Start values for a running minimum and maximum over the bands. If no band is filled they stay
  // as they are, which the page height step below relies on.
  uint32_t firstRow = 256, endRow = 0;
  uint32_t bandCount = 0;
  FontDims bandDims;
  while (FillBand(fontPtr, &band, bandCount, text, end, flags, &restart, &firstRow, &endRow,
                  &bandDims)) {
    uint32_t page = 0;
    FontDims place;
    band.GetPlace(bandCount, &page, &place);
    FontConvert(images[page], place.x, place.y, pageDims(page).x, band.GetLevels(), bandDims.x,
                bandDims.y, 1, flags & FONT_EFFECT_KEY_MASK, ramp, 2);
    ++bandCount;
  }

  // 6. The pages into the sheets.
  TArray<CGrTextureRef*> textures(4);
  TArray<uint32_t> rects(16);
  textures.SetCount(pageCount);
  rects.SetCount(4 * pageCount);
  for (uint32_t p = 0; p < pageCount; ++p) {
    const ImgDims dims = pageDims(p);
    ImgDims size = dims;
    // Trimming applies only to a single band, as further bands occupy other parts of the page.
    // Rows 0 to 21 give (21 + 4) & ~3 = 24, while 24 rows give 28 before the cap at the page
    // height.
    if (bandCount < 2) {
      // The rows in use, in whole multiples of 4; with no band filled the
      // unsigned difference wraps and the page height is taken.
      uint32_t h = (endRow - firstRow + 4) & ~3u;
      if (h <= 4) h = 4;
      if (h > dims.y) h = dims.y;
      size.y = h;
    }
    textures[p] = AllocPage(size, images[p], dims, &rects[4 * p]);
    GrImageFree(images[p]);
  }
  images.Free();

  // 7-8. The quads, their texture coordinates moved into the sheets.
  TArray<FontVertex> vertices(64);
  TArray<uint16_t> indices(64);
  TArray<uint32_t> pageStarts(4);
  FontGeoBuild(height, pos[0], pos[1], pos[2], clipRect, width, cellHeight, band, bandCount,
               &vertices, &indices, &pageStarts);
  for (uint32_t p = 0; p < pageCount; ++p) {
    const ImgDims dims = pageDims(p);
    const float rx = float(rects[4 * p]), ry = float(rects[4 * p + 1]);
    // FontGeoBuild's coordinates span the whole page, so they scale by the page size even if a
    // shorter rectangle was reserved. A page 128 wide at column 64 maps u = 1 to (128 + 64) / 256
    // = 0.75. Even vertices are on the left edge and odd ones on the right, so u moves inwards at
    // both.
    for (uint32_t v = pageStarts[p]; v < pageStarts[p + 1]; ++v) {
      FontVertex& vertex = vertices[v];
      vertex.u = (vertex.u * float(dims.x) + rx) / float(kSheetSide);
      vertex.v = (vertex.v * float(dims.y) + ry) / float(kSheetSide);
      vertex.u += (v % 2 == 0) ? kHalfTexel : -kHalfTexel;
      vertex.v += kHalfTexel;
    }
  }

  // 9-10. Per page a material and a geoset.
  TArray<CGrMaterial*> materials(4);
  TArray<CGrIdObject*> geosets(4);
  materials.SetCount(pageCount);
  geosets.SetCount(pageCount);
  for (uint32_t p = 0; p < pageCount; ++p) {
    // The layer blends by the page's alpha (operation 7); its flags modulate
    // by the constant colour and set the sampler (0x19A).
    HGrTexture texture = GrTextureRefCreateHandle(textures[p]);
    const uint32_t texOp = 7, texFlags = 0x19A;
    materials[p] =
        GrMaterialCreateStages(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    // Four vertices go with six indices, so a page starting at vertex 32 has its indices from 48.
    // Index values count from 0 within each page, which is why the vertex pointer is moved as
    // well.
    const uint32_t first = pageStarts[p];
    const uint32_t vertexCount = pageStarts[p + 1] - first;
    geosets[p] = GrGeosetCreateObject(vertexCount, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1),
                                      vertices.Data() + first, vertexCount * 3 / 2,
                                      indices.Data() + first * 3 / 2, 0);
  }

  // 11-12. The model; the builder's own references go.
  CGrModel* model =
      GrModelCreateObject(pageCount, geosets.Data(), materials.Data(), nullptr, nullptr);
  GrModelObjectSetLayer(model, kTextLayer);
  if (pageCount) GrModelObjectResetWorldTransform(model, 0);
  for (uint32_t p = 0; p < pageCount; ++p) {
    textures[p]->Release();
    GrMaterialRelease(materials[p]);
    geosets[p]->Release();
  }
  return GrModelCreateHandle(model);
}

// Meant to run once per frame: it closes the count of builds since the last call and renews the
// time that GrFontFrameTime returns.
void GrFontUpdate() {
  const uint32_t sheetCount = GrFontPoolSheets().Count();
  GrPerfAddEngineCounter(3, sheetCount);

  const uint32_t calls = s_buildCalls;
  // A busy frame adds its calls only if busyFrames is already above 0, so a lone burst is ignored.
  // At 51 builds a frame the first adds nothing and each later one a net 50, and the 16th of those
  // reaches 750 + 51 = 801 and reports.
  if (calls <= kBusyCalls) {
    if (s_busyFrames) --s_busyFrames;
    s_runningTotal += calls;
  } else {
    if (s_busyFrames) s_runningTotal += calls;
    ++s_busyFrames;
  }
  s_buildCalls = 0;

  const uint32_t now = TimeGetMs();
  if (s_runningTotal >= kReportTotal) {
    char text[96];
    std::snprintf(text, sizeof(text),
                  "GrFontBuildModel(): Extremely frequent calls. %u pages allocated.",
                  unsigned(sheetCount));
    // The report goes to the debug-report hook, which does nothing in this
    // program; tests watch it through the seam.
    if (s_reportHook) s_reportHook(text);
    // One of three outcomes per frame: a report clears the total, a gap above 100 ms clears it
    // too, including the calls just added, and otherwise it decays by one. Ten builds leave 9
    // after a gap of exactly 100 ms and 0 after 101.
    s_runningTotal = 0;
  } else if (s_haveFrameTime && TimeDiff(now, s_frameTime) > 100) {
    s_runningTotal = 0;
  } else if (s_runningTotal) {
    --s_runningTotal;
  }
  s_frameTime = now;
  s_haveFrameTime = true;
}

// Null turns the report off. The text passed to the hook lives in a local buffer of GrFontUpdate,
// so a hook must copy what it wants to keep.
void GrFontSetReportHookForTest(GrFontReportHook hook) { s_reportHook = hook; }

void GrFontResetCountersForTest() {
  s_buildCalls = 0;
  s_busyFrames = 0;
  s_runningTotal = 0;
  // Keeps the next update from measuring a gap against the old time; s_frameTime itself is left
  // unchanged.
  s_haveFrameTime = false;
}

uint32_t GrFontGetRunningTotalForTest() { return s_runningTotal; }
