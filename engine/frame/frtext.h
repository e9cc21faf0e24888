// Frame text: the text styles, the frame's text layout (fitting words to the
// width, the Latin and East Asian line-break rules, alignment and pixel
// snapping) and the text models it builds, one graphics model per line.
// Interactive thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/frame/frame.h"

struct HandleRec;
using HGrModel = HandleRec*;

// The frame's own text style, in the operations taking a style.
constexpr int32_t FRAME_TEXT_STYLE_DEFAULT = -1;

// Layout flags.
enum : uint32_t {
  FRAME_TEXT_CENTER = 0x01,   // centre each line horizontally
  FRAME_TEXT_RIGHT = 0x02,    // align each line to the right edge
  FRAME_TEXT_VCENTER = 0x04,  // centre the block vertically
  FRAME_TEXT_BOTTOM = 0x08,   // align the block to the y0 edge
  FRAME_TEXT_SINGLE_LINE = 0x10,
};

// One laid-out line: where it starts in the text, how many characters it
// draws and consumes (a broken space or line feed is consumed, not drawn),
// and its box after pixel snapping.
struct FrameTextLine {
  const wchar* start;
  uint32_t drawn;
  uint32_t consumed;
  float left, lower, right, upper;
};

// What the caller wants back from a layout; a set flag needs its pointer.
enum : uint32_t {
  FRAME_TEXT_PARAM_BOUNDS = 0x1,
  FRAME_TEXT_PARAM_CHARS = 0x2,
  FRAME_TEXT_PARAM_LINES = 0x4,
  FRAME_TEXT_PARAM_PEN = 0x8,  // the pen is read (indent, first line) and written
};
struct FrameTextParams {
  uint32_t flags = 0;
  FrameRect* bounds = nullptr;  // the union of the line boxes
  uint32_t* chars = nullptr;    // characters consumed by all lines
  TArray<FrameTextLine>* lineData = nullptr;  // lines appended
  Vec2* pen = nullptr;
};

// A text style: font size index, text flags added to every text, default
// colour (ARGB, never alpha 0) and the markup name (may be null).
struct FrameTextStyle {
  uint32_t font = 0;
  uint32_t flags = 0;
  uint32_t color = 0xFFFFFFFF;
  const wchar* name = nullptr;
};

// Stores a style, growing the table; slots skipped over read as {0, 0,
// 0xFFFFFFFF, no name}. The name is copied.
void FrameTextStyleSet(int32_t style, uint32_t font, uint32_t flags, const uint32_t* color,
                       const wchar* name);
// The style (the built-in one while the table is empty, the last one for an
// index beyond it).
FrameTextStyle FrameTextStyleGet(int32_t style);
// The first style whose markup name equals name ignoring case, or -1.
int32_t FrameTextStyleFind(const wchar* name);

// Lays the text out in rect (the frame's content space, y up): length
// characters, or up to the text's 0. color 0 (alpha 0) takes the style's.
// Appends one model per line to models when given, and fills what params
// asks for. Either may be null, not both.
void FrameTextLayout(FrameId frameId, const wchar* text, uint32_t length, const FrameRect& rect,
                     uint32_t layoutFlags, int32_t style, uint32_t textFlags, uint32_t color,
                     FrameTextParams* params, TArray<HGrModel>* models);

// Lays out and adds the line models to the frame's content layer (which must
// be being rebuilt). Without a caller array the layer takes the models over;
// with one the layer takes its own references and the caller keeps its.
void FrameContentAddText(FrameId frameId, const wchar* text, uint32_t length,
                         const FrameRect& rect, uint32_t layoutFlags, int32_t style,
                         uint32_t textFlags, uint32_t color, FrameTextParams* params,
                         TArray<HGrModel>* models, uint32_t layer);
// As FrameContentAddText with the frame's style and colour, into layer 6.
// record->models, when set, is a TArray<HGrModel>.
void FrameContentAddTextRecord(FrameId frameId, const FrameTextRecord* record);
// Lays out only: the models go to the caller.
void FrameCreateTextModels(FrameId frameId, const wchar* text, uint32_t length,
                           const FrameRect& rect, uint32_t layoutFlags, int32_t style,
                           uint32_t textFlags, uint32_t color, FrameTextParams* params,
                           TArray<HGrModel>* models);
// The size of the laid-out lines' bounds, {0, 0} without a line.
Vec2 FrameMeasureText(FrameId frameId, const wchar* text, uint32_t length, const FrameRect& rect,
                      uint32_t layoutFlags, int32_t style, uint32_t textFlags,
                      FrameTextParams* params);
// The line height of the frame's style's font, and of a style's font.
float FrameGetFontHeight(FrameId frameId);
float FrameTextStyleGetHeight(int32_t style);

// Tests: forgets every style.
void FrTextTestReset();
