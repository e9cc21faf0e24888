// Graphics fonts and their text models. A font (HGrFont, "grfo") is a set of
// character ranges whose anti-aliased glyphs live in range files of glyph
// records (engine/gr/fnt); a range is read on first use of one of its
// characters and dropped again after five idle minutes. A font derives its
// colour levels and glyph spacing from its glyphs and lays a line out glyph by
// glyph; measuring and model building share that layout. Text models put one
// line into a model: glyph coverage rasterised into bands, converted into ARGB
// 4444 pages through a colour ramp and packed into shared 256 x 256 sheets.
// Interactive thread only; a bad handle or argument is a fatal assertion.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

struct HandleRec;
using HGrFont = HandleRec*;
using HGrModel = HandleRec*;

constexpr uint32_t GR_FONT_TAG = MakeTag("grfo");

// Text flags, shared by measuring and building.
enum : uint32_t {
  GR_FONT_EXTRA_GAP = 0x01,   // one more pixel between glyphs (and an effect bit)
  GR_FONT_MNEMONIC = 0x02,    // an underscore marks (underlines) the next character
  GR_FONT_STRIKE = 0x80,      // a line through the middle
  GR_FONT_UNDERLINE = 0x100,  // the whole text underlined
};

// automaticLevels != 0: colour levels, glyph gap and space width all come from
// the glyphs; 0: levels 0, 255, 255, 255.
HGrFont GrFontCreate(int automaticLevels, uint32_t cellWidth, uint32_t cellHeight);
// A font over the built-in range (33..126, cell 18 x 21).
HGrFont GrFontCreateDefault();
// Adds the range [first, termChar) read from the file at path when first used.
void GrFontAddRange(HGrFont font, uint16_t first, uint16_t termChar, const wchar* path);
// Cell width and height; 0 and 0 for a bad handle.
void GrFontGetMetrics(HGrFont font, uint32_t* cellWidth, uint32_t* cellHeight);
// Lays out up to count characters (ending early at a 0) at the given height and
// reports how many fit into maxWidth and how wide they are. Either output may
// be null, not both. A maxWidth too large to count in font pixels, or below 0,
// sets no limit.
void GrFontMeasure(HGrFont font, const wchar* text, uint32_t count, float maxWidth, float height,
                   uint32_t flags, uint32_t* outCount, float* outWidth);
// Drops the glyph data of ranges not used for more than 300000 ms of frame time.
void GrFontUnloadIdleRanges();

// The model of one line of text: pos is the corner at minimum x and y, clip is
// {min x, min y, max x, max y}, colour one ARGB value. Layer 6, world slot 0
// identity; one submodel per page.
HGrModel GrFontBuildModel(HGrFont font, const wchar* text, uint32_t count, float height,
                          const float pos[3], const float clip[4], const uint32_t* color,
                          uint32_t flags);

// Once per frame and at device destruction: the page statistics, the
// build-frequency watch and the frame time stamp.
void GrFontUpdate();
