// The markup engine of the multi-line text control: the tag, parameter,
// alignment and colour tables, the parameter converters, the style kept from
// the stack of open tags, and CtlTextMl::Markup, which walks a string once and
// drives the caller's callbacks for runs of text and for images.
//
// Markup reaches the engine from other players (chat, mail, notes): every error
// of the language is a log line (severity 2) and the engine goes on after the
// offending tag or value. The engine and its process-wide state (the tag stack,
// the current style, the bullet) are used on the interactive thread only and
// are not re-entrant: a callback must not start another run.
//
// Coordinates are frame units with y upward: a rect is {x0 left, y0 bottom,
// x1 right, y1 top} and the text flows from its top left corner.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"

struct HandleRec;
using HGrMaterial = HandleRec*;

constexpr unsigned CTL_TEXTML_TEXT_CHARS = 128;  // link text, with its terminator

// The parameters of one tag; a parameter's bit (1 << number) in
// specifiedParams says it was given.
enum : uint32_t {
  CTL_TEXTML_PARAM_HALIGN = 1u << 0,
  CTL_TEXTML_PARAM_ART_SIZE = 1u << 1,
  CTL_TEXTML_PARAM_CONSUME_V = 1u << 2,
  CTL_TEXTML_PARAM_FILE_ID = 1u << 3,
  CTL_TEXTML_PARAM_COLOR = 1u << 4,
  CTL_TEXTML_PARAM_SIZE = 1u << 5,
  CTL_TEXTML_PARAM_HOVER_COLOR = 1u << 6,
  CTL_TEXTML_PARAM_TEXT_FLOW = 1u << 7,
  CTL_TEXTML_PARAM_VIEW_POS = 1u << 8,
  CTL_TEXTML_PARAM_VIEW_SIZE = 1u << 9,
  CTL_TEXTML_PARAM_VALUE = 1u << 10,
  CTL_TEXTML_PARAM_TEXT = 1u << 11,
};
// Image alignments ("halign=").
enum : uint32_t {
  CTL_TEXTML_ALIGN_CENTER = 1,
  CTL_TEXTML_ALIGN_LEFT = 2,
  CTL_TEXTML_ALIGN_RIGHT = 3,
};
// Text effect flags a style ORs in for "<b", "<s" and "<u".
enum : uint32_t {
  CTL_TEXTML_EFFECT_BOLD = 0x1,
  CTL_TEXTML_EFFECT_STRIKE = 0x80,
  CTL_TEXTML_EFFECT_UNDERLINE = 0x100,
};

struct CtlTextMlTagParams {
  uint32_t specifiedParams;
  float artSize[2];
  uint32_t align;
  uint32_t consumeV;
  uint32_t fileId;
  uint32_t textFlow;
  uint32_t color;  // ARGB
  float size[2];
  uint32_t hoverColor;  // ARGB
  float viewPos[2];
  float viewSize[2];
  uint32_t value;  // the "=" parameter
  wchar text[CTL_TEXTML_TEXT_CHARS];
};

// The style a run is drawn with.
struct CtlTextMlStyle {
  int32_t linkId;                         // the innermost link's "=" value, -1 without one
  uint32_t linkColor;                     // ARGB of link text
  uint32_t linkTextFlags;                 // handed to link text buttons
  uint32_t linkHoverColor;                // ARGB of link text under the mouse
  uint32_t textColor;                     // ARGB, 0 = the text style's colour
  uint32_t textEffectFlags;               // CTL_TEXTML_EFFECT_* ORed into the base flags
  int32_t textStyle;                      // frame text style, -1 = the frame's
  uint32_t indentDepth;                   // open "<indent" and "<li" tags
  uint32_t inLink;                        // nonzero inside a link
  wchar linkText[CTL_TEXTML_TEXT_CHARS];  // the innermost link's "text=", terminated
};

namespace CtlTextMl {

// A run of text: lay out as many of *charCount characters of text as fit in
// rect, starting at *pen (an offset from the rect's top left corner, y 0 or
// negative); move *pen behind them (to following lines when the run wraps);
// write the bounds of what was laid out into *bounds (frame units, the
// engine sets them empty at the pen first); answer in *charCount the count laid
// out, never more than asked. text is not terminated after the run. A run
// whose last character laid out is a line feed leaves the pen on that line:
// the engine ends the line itself.
using RunProc = void (*)(const CtlTextMlStyle* style, const FrameRect* rect, Vec2* pen,
                         FrameRect* bounds, unsigned* charCount, const wchar* text, void* user);
// An image or list bullet: material (a reference the callee duplicates if it
// keeps it), position (lower left corner) and size in frame units, and the art
// size, view position and view size in texture units.
using ImageProc = void (*)(const CtlTextMlStyle* style, HGrMaterial material, const Vec2* position,
                           const Vec2* size, const Vec2* artSize, const Vec2* viewPos,
                           const Vec2* viewSize, void* user);

// Lays the terminated text out in rect from its top left corner with the base
// style and font height F (the frame's): calls runProc for every run of text and
// imageProc (null: images and bullets are skipped) for every image and bullet.
// images[0 .. imageCount) are the materials "<img=n" names. outBounds, when
// given, receives the union of the laid-out items' bounds. Asserts that no run
// is in progress.
void Markup(const CtlTextMlStyle* baseStyle, float fontHeight, const FrameRect* rect,
            FrameRect* outBounds, const wchar* text, const HGrMaterial* images, unsigned imageCount,
            ImageProc imageProc, RunProc runProc, void* user);

// The parameter series after a tag name, up to '>' or the end: returns the text
// there (at '>' or the terminator). params is cleared first.
const wchar* ConvertParamSeries(const wchar* text, CtlTextMlTagParams* params);
// An unsigned value ("#RRGGBB", "@colour", "$style", "0x..", decimal): the text
// after it, or null with *value -1 (some forms) on failure.
const wchar* ConvertParamUnsigned(const wchar* text, uint32_t* value, bool warnSeparators);
// "(a, b ...)" of dimensions unsigned components, each at most 65535: the text
// after it, or null (values zeroed when too few were found).
const wchar* ConvertParamCoordinateFloat(const wchar* text, unsigned dimensions, float* values);

// True when the item lies wholly below or wholly right of the caller's rect
// (y up), that is nothing of it can be seen. Callbacks ignore such runs (they
// report nothing laid out) and images (no model, no child).
inline bool IsBelowOrRight(const FrameRect& caller, float left, float top) {
  return top <= caller.y0 || left >= caller.x1;
}
// A run by the left edge of its rect (a pen at the right edge wraps to the
// next line, so it tells nothing) and the top of the pen's line.
inline bool RunIsBelowOrRight(const FrameRect& caller, const FrameRect& runRect, const Vec2& pen) {
  return IsBelowOrRight(caller, runRect.x0, runRect.y1 + pen.y);
}
inline bool ImageIsBelowOrRight(const FrameRect& caller, const Vec2& position, const Vec2& size) {
  return IsBelowOrRight(caller, position.x, position.y + size.y);
}

// An image file as a one-layer material (2D texture flags 48, texture
// operation 7, material flags 992) with the given layer value: 410 for markup
// images, 18 for the bullet. The texture reference is released once the
// material holds it. Null when the texture or the material cannot be made.
HGrMaterial MaterialFromFile(const wchar* path, uint32_t layerValue);

// The archive "fileId=" images are looked up in (the UI shell sets it; null,
// the start value, makes every file id missing, an error of the markup).
void SetImageArchive(HandleRec* archive);

// Whether a run is in progress (tests).
bool IsRunning();
// Tests: the bullet's material (a duplicate is kept; null clears it).
void SetBulletMaterialForTest(HGrMaterial material);

}  // namespace CtlTextMl

// The list bullet: art file (null only releases the current one), art size,
// view position and view size in texture units, offset in frame units (the UI
// shell uses 16 x 16, (0, 0), 16 x 16 and (0, 3)). The sizes are read only with
// a file.
void CtlTextMlSetBullet(const wchar* artFile, const Vec2* artSize, const Vec2* viewPos,
                        const Vec2* viewSize, const Vec2* offset);
