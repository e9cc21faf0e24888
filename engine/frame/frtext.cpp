// Frame text: styles, the line layout and the text models.
#include "engine/frame/frtext.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grfont.h"

namespace {

// Holds the table of text styles and turns text into placed lines, measurements and models.
// LayoutLines does the work for the public layout and measuring calls: it resolves style, font and
// flags, has Layout::FitLine cut the text into pending lines, then places and snaps them. Fitting
// is finished before placing starts, because bottom and centred blocks need the number of lines.
// Results go out through the caller's params and model array, and FrameContentAddText also passes
// the models to the frame's content. The style table is shared by all calls, and changing it
// affects only later layouts.
struct StyleSlot {
  uint32_t font = 0;
  uint32_t flags = 0;
  // Opaque by default, so slots skipped over when the table grows still pass the alpha check in
  // StyleAt.
  uint32_t color = 0xFFFFFFFF;
  std::u16string name;
  // Whether a name was given: the getter answers null and the search skips the slot when it was
  // not.
  bool named = false;
};
std::vector<StyleSlot> s_styleData;

// Characters no line may begin with, and none may end with (sorted).
constexpr uint16_t kNoBegin[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D,
    0x007D, 0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027,
    0x2032, 0x2033, 0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E,
    0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1,
    0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC,
    0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61,
    0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0};
constexpr uint16_t kNoEnd[] = {0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C,
                               0x2035, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x301D,
                               0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6};
// Catches a lost or added entry, but not a wrong order; InSet searches by halves, so both tables
// must stay sorted.
static_assert(std::size(kNoBegin) == 71 && std::size(kNoEnd) == 23);

// Wide characters: a line may break before or after them without a space.
struct WideRange {
  uint16_t first, last;
};
// Must stay sorted and free of overlaps, as IsWide checks a single range.
constexpr WideRange kWide[] = {{0x3000, 0x9FAF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFF00, 0xFFDC}};

template <size_t N>
bool InSet(const uint16_t (&set)[N], wchar c) {
  return std::binary_search(set, set + N, uint16_t(c));
}

bool IsWide(wchar c) {
  // Finds the first range that starts after c, so only the one before it can hold c. 0xAC01 lands
  // on 0xF900 and matches the range before; 0xA000 lands on 0xAC00 and fails against 0x9FAF; a
  // Latin letter lands on the first range, which has none before it.
  const WideRange* r = std::upper_bound(std::begin(kWide), std::end(kWide), uint16_t(c),
                                        [](uint16_t v, const WideRange& w) { return v < w.first; });
  return r != std::begin(kWide) && uint16_t(c) <= r[-1].last;
}

// Also true for tabs, line feeds and the terminating 0.
bool IsBlank(wchar c) { return c <= 32; }

// Whether a line may break before p (the line starting at s).
bool BreakAllowed(const wchar* s, const wchar* p) {
  // At the start of the line there is no p[-1] to look at, so only a leading blank counts as a
  // break.
  if (p == s) return IsBlank(*p);
  if (!IsBlank(*p) && !IsWide(*p) && !IsWide(p[-1])) return false;
  // Holds at blanks too: a space after an opening bracket gives no break, since the bracket may
  // not end a line.
  return !InSet(kNoBegin, *p) && !InSet(kNoEnd, p[-1]);
}

const StyleSlot kBuiltinStyle{};

const StyleSlot& StyleAt(int32_t style) {
  if (s_styleData.empty()) return kBuiltinStyle;
  // An index past the end takes the last slot. A negative style turns into a huge index and ends
  // there as well.
  size_t index = std::min(size_t(uint32_t(style)), s_styleData.size() - 1);
  const StyleSlot& slot = s_styleData[index];
  ASSERTMSG(slot.color >> 24, "s_styleData[style].color.a != 0");
  return slot;
}

int32_t FrameStyle(FrameId frameId) {
  IFrame* frame = FrameLookup(frameId);
  ASSERTMSG(frame, "frame");
  return frame->textStyle;
}

// One layout: the font and the line height for the chosen style.
struct Layout {
  HGrFont font = nullptr;
  float h = 0;
  uint32_t flags = 0;

  struct Fit {
    uint32_t drawn = 0;
    float width = 0;
    const wchar* next = nullptr;
  };

  // Fits one line of at most remaining characters from cursor into width,
  // less the indent of a first line after a pen.
  Fit FitLine(const wchar* cursor, uint32_t remaining, float width, float indent,
              uint32_t layoutFlags) const {
    Fit out;
    uint32_t fit = 0;
    // fit is how many characters the width left after the indent can hold. The steps below can
    // shorten what is drawn but not extend it.
    GrFontMeasure(font, cursor, remaining, width - indent, h, flags, &fit, &out.width);
    if (layoutFlags & FRAME_TEXT_SINGLE_LINE) {
      out.drawn = fit;
      out.next = cursor + fit;
      return out;
    }
    const wchar* end = cursor;
    while (end < cursor + fit && *end != u'\n') ++end;
    // The rest of the text fits, so no break is looked for and trailing blanks stay drawn.
    if (*end == 0 || uint32_t(end - cursor) == remaining) {
      out.drawn = uint32_t(end - cursor);
      out.next = end;
      return out;
    }
    // Walks back from the fit to the nearest allowed break. For "aaa bbb ccc" at 4 units a
    // character and width 30, seven characters fit and p already stands on the second space.
    const wchar* p = end;
    while (p > cursor && !BreakAllowed(cursor, p)) --p;
    const wchar* drawnEnd;
    // The walk also stops at cursor without finding a break, so the test is repeated to tell the
    // two cases apart.
    if (BreakAllowed(cursor, p)) {
      // One blank is consumed at the break, while a break beside a wide character consumes nothing
      // extra. "aa   bbbbb" with five characters fitting breaks at index 4: 5 are consumed, and
      // the blanks before the break are trimmed to leave 2 drawn.
      out.next = IsBlank(*p) ? p + 1 : p;
      drawnEnd = p;
      while (drawnEnd > cursor && IsBlank(drawnEnd[-1])) --drawnEnd;
    } else if (indent != 0) {
      // This line is empty and consumes nothing. LayoutLines still moves on, because later lines
      // have no indent and cannot come here.
      out.next = drawnEnd = cursor;  // the whole word moves to the next line
    } else {
      out.next = drawnEnd = end;  // the word is cut at the fit
    }
    out.drawn = uint32_t(drawnEnd - cursor);
    // The first measure covered the whole fit. Without a second one, right and centred lines would
    // be placed by the width of characters they do not draw.
    if (out.drawn < fit) {
      GrFontMeasure(font, cursor, out.drawn, width, h, flags, &out.drawn, &out.width);
    }
    return out;
  }
};

// A fitted line waiting to be placed; start points into the caller's text.
struct PendingLine {
  const wchar* start;
  uint32_t drawn;
  uint32_t consumed;
  float width;
};

}  // namespace

void FrameTextStyleSet(int32_t style, uint32_t font, uint32_t flags, const uint32_t* color,
                       const wchar* name) {
  ASSERTMSG(style >= 0, "style >= 0");
  // A style's alpha may not be 0, because a text colour with alpha 0 means "take the style's" in
  // LayoutLines.
  ASSERTMSG(color && (*color >> 24), "color.a != 0");
  // Growing may move every slot, which ends references and name pointers taken earlier. It also
  // changes which slot is last, and so what an index beyond the table reads.
  if (size_t(style) >= s_styleData.size()) s_styleData.resize(size_t(style) + 1);
  StyleSlot& slot = s_styleData[size_t(style)];
  slot.font = font;
  slot.flags = flags;
  slot.color = *color;
  slot.named = name != nullptr;
  slot.name = name ? std::u16string(name) : std::u16string();
}

FrameTextStyle FrameTextStyleGet(int32_t style) {
  const StyleSlot& slot = StyleAt(style);
  // The name is borrowed from the slot: it holds until that style is set again, the table grows or
  // it is cleared.
  return {slot.font, slot.flags, slot.color, slot.named ? slot.name.c_str() : nullptr};
}

int32_t FrameTextStyleFind(const wchar* name) {
  ASSERTMSG(name, "textMlFontTag");
  for (size_t i = 0; i < s_styleData.size(); ++i) {
    const StyleSlot& slot = s_styleData[i];
    if (slot.named && !StrCmpI(slot.name.c_str(), name)) return int32_t(i);
  }
  return -1;
}

namespace {

// The layout; answers the number of lines.
uint32_t LayoutLines(FrameId frameId, const wchar* text, uint32_t length, const FrameRect& rectIn,
                     uint32_t layoutFlags, int32_t style, uint32_t textFlags, uint32_t color,
                     FrameTextParams* params, TArray<HGrModel>* models) {
  ASSERTMSG(text, "text");
  ASSERTMSG(params || models, "params || models");
  // Resolved before StyleAt, which would otherwise clamp -1 to the last slot.
  if (style == FRAME_TEXT_STYLE_DEFAULT) style = FrameStyle(frameId);
  FrameTextParams none;
  if (!params) params = &none;
  ASSERTMSG(!(params->flags & FRAME_TEXT_PARAM_BOUNDS) || params->bounds, "params->bounds");
  ASSERTMSG(!(params->flags & FRAME_TEXT_PARAM_CHARS) || params->chars, "params->chars");
  ASSERTMSG(!(params->flags & FRAME_TEXT_PARAM_LINES) || params->lineData, "params->lineData");
  ASSERTMSG(!(params->flags & FRAME_TEXT_PARAM_PEN) || params->pen, "params->pen");
  // A pen pointer without its flag is ignored.
  Vec2* pen = (params->flags & FRAME_TEXT_PARAM_PEN) ? params->pen : nullptr;

  const StyleSlot& slot = StyleAt(style);
  Layout layout;
  uint32_t fontFlags = 0;
  // The font handle taken here is closed at the end of the function, after the last model is
  // built; an early return in between would leak it.
  FrameGetFont(slot.font, &layout.font, &layout.h, &fontFlags);
  const float h = layout.h;
  ASSERTMSG(h != 0, "fontHeight");
  uint32_t flags = textFlags | slot.flags | fontFlags;
  if (!(color >> 24)) color = slot.color;
  ASSERTMSG(color >> 24, "color.a");
  // At most one effect: extra gap, else 0x08, else 0x40, else 0x10.
  constexpr uint32_t kEffects[] = {0x01, 0x08, 0x40, 0x10};
  uint32_t effect = 0;
  for (uint32_t e : kEffects) {
    if (flags & e) {
      effect = e;
      break;
    }
  }
  // Clears all four bits and puts the winner back: 0x109 becomes 0x101. This must precede the
  // fitting, so that lines are measured with the same flags the models are built with.
  flags = (flags & ~(0x01u | 0x08u | 0x10u | 0x40u)) | effect;
  layout.flags = flags;

  FrameRect rect = rectIn;
  // The pen's y is 0 or negative after earlier lines, so it lowers the top edge: 100 with a pen at
  // -30 gives 70. The clamp keeps the rect from turning over.
  if (pen) rect.y1 = std::max(rect.y0, rect.y1 + pen->y);
  float width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
  // An inverted rect counts as empty but still gets one line, since the limit below is at least 1.
  if (rect.x1 < rect.x0 || rect.y1 < rect.y0) width = height = 0;

  // n lines take n * h plus n - 1 gaps of 2, so adding 2 on both sides gives the quotient: height
  // 34 with h 16 is 36 / 18 = 2 lines.
  uint32_t limit;
  if (layoutFlags & FRAME_TEXT_SINGLE_LINE)
    limit = 1;
  else if (height > 4194303.0f)
    limit = 1000;
  else
    limit = std::max(1u, MathRoundUnsigned((height + 2) / (h + 2)));

  // Fit the lines.
  std::vector<PendingLine> lines;
  const wchar* cursor = text;
  uint32_t remaining = length;
  // The limit also ends the loop when a line consumes nothing, as when no character fits.
  while (lines.size() < limit && remaining && *cursor) {
    const float indent = lines.empty() && pen ? pen->x : 0.0f;
    Layout::Fit fit = layout.FitLine(cursor, remaining, width, indent, layoutFlags);
    const uint32_t consumed = uint32_t(fit.next - cursor);
    lines.push_back({cursor, fit.drawn, consumed, fit.width});
    cursor = fit.next;
    // Stays at 0 or above provided the measure answers at most remaining: FitLine takes a blank
    // beyond its end only after finding that end short of remaining.
    remaining -= consumed;
  }

  const uint32_t n = uint32_t(lines.size());
  if (params->flags & FRAME_TEXT_PARAM_LINES) params->lineData->ReserveExtra(n);
  // Counts the blanks and line feeds eaten at breaks too, so text + chars is where the next layout
  // would resume.
  if (params->flags & FRAME_TEXT_PARAM_CHARS) *params->chars = uint32_t(cursor - text);
  // Starts inside out so that each line box can only widen it. Without a line it stays inverted,
  // which is why FrameMeasureText checks the line count.
  FrameRect bounds{rect.x1, rect.y1, rect.x0, rect.y0};

  // The lower edge of the first line; the others follow downwards. With two lines of h 16 in a
  // rect from 0 to 100, bottom gives 18, centred 51 and top 84.
  float lower;
  if (layoutFlags & FRAME_TEXT_BOTTOM)
    lower = rect.y0 + float(n - 1) * (h + 2);
  else if (layoutFlags & FRAME_TEXT_VCENTER)
    lower = (rect.y1 + rect.y0) / 2 + (float(n) * (h + 2) - 2) / 2 - h;
  else
    lower = rect.y1 - h;
  lower = std::min(lower, rect.y1);

  const float p = FrameGetPixelSize();
  for (uint32_t i = 0; i < n; ++i) {
    const PendingLine& line = lines[i];
    float left;
    if (layoutFlags & FRAME_TEXT_RIGHT)
      left = rect.x1 - line.width;
    else if (layoutFlags & FRAME_TEXT_CENTER)
      left = (rect.x0 + rect.x1) / 2 - line.width / 2;
    else
      left = rect.x0;
    if (pen) {
      if (i == 0) {
        // Taken before the indent is added, so the bounds cover the space the pen skips.
        bounds.x0 = left;
        left += (layoutFlags & FRAME_TEXT_CENTER) ? pen->x / 2 : pen->x;
      } else {
        // Moves down only from the second line on, so a following text shares the last line: two
        // lines of h 16 with 1-unit pixels leave y at -18.
        pen->y -= h + 2 * p;
      }
      // Relative to rect.x0, ready to serve as the next text's indent.
      pen->x = left + line.width - rect.x0;
    }
    // Only the box is snapped. left and lower keep their exact values, so rounding does not add up
    // from line to line. The right and upper edges follow from the width and height and may lie
    // off the grid.
    const float snappedLeft = MathRoundFloat(left / p) * p;
    const float snappedLower = MathRoundFloat(lower / p) * p;
    const FrameRect box{snappedLeft, snappedLower, snappedLeft + line.width, snappedLower + h};
    bounds.x0 = std::min(bounds.x0, box.x0);
    bounds.y0 = std::min(bounds.y0, box.y0);
    bounds.x1 = std::max(bounds.x1, box.x1);
    bounds.y1 = std::max(bounds.y1, box.y1);
    if (params->flags & FRAME_TEXT_PARAM_LINES) {
      // start still points into the caller's text, so the line data is good only as long as that
      // text is.
      params->lineData->Add(
          {line.start, line.drawn, line.consumed, box.x0, box.y0, box.x1, box.y1});
    }
    if (models && h != 0) {
      const float pos[3] = {box.x0, box.y0, 0};
      const float clip[4] = {box.x0, box.y0, box.x1, box.y1};
      // Empty lines get an entry too, so the models added here pair up one to one with the lines.
      models->Add(GrFontBuildModel(layout.font, line.start, line.drawn, h, pos, clip, &color,
                                   flags));
    }
    lower -= h + 2 * p;
  }
  if (params->flags & FRAME_TEXT_PARAM_BOUNDS) *params->bounds = bounds;
  HandleClose(layout.font);
  return n;
}

}  // namespace

void FrameTextLayout(FrameId frameId, const wchar* text, uint32_t length, const FrameRect& rect,
                     uint32_t layoutFlags, int32_t style, uint32_t textFlags, uint32_t color,
                     FrameTextParams* params, TArray<HGrModel>* models) {
  LayoutLines(frameId, text, length, rect, layoutFlags, style, textFlags, color, params, models);
}

void FrameContentAddText(FrameId frameId, const wchar* text, uint32_t length,
                         const FrameRect& rect, uint32_t layoutFlags, int32_t style,
                         uint32_t textFlags, uint32_t color, FrameTextParams* params,
                         TArray<HGrModel>* models, uint32_t layer) {
  ASSERTMSG(frameId, "frameId");
  ASSERTMSG(text, "text");
  IFrame* frame = FrameLookup(frameId);
  ASSERTMSG(frame, "frame");
  if (models) {
    // The caller keeps its models; the layer takes its own references.
    const unsigned first = models->Count();
    LayoutLines(frameId, text, length, rect, layoutFlags, style, textFlags, color, params, models);
    // The array may hold models from earlier calls; only those from first on are added. Data() is
    // read after the layout because appending can move the storage.
    if (models->Count() > first)
      FrContentAddModels(frame, models->Count() - first, models->Data() + first, layer, false);
    return;
  }
  TArray<HGrModel> own;
  LayoutLines(frameId, text, length, rect, layoutFlags, style, textFlags, color, params, &own);
  // The layer takes these handles over. HGrModel is a plain pointer, so own closes nothing when it
  // goes out of scope.
  if (own.Count()) FrContentAddModels(frame, own.Count(), own.Data(), layer, true);
}

void FrameContentAddTextRecord(FrameId frameId, const FrameTextRecord* record) {
  ASSERTMSG(record, "record");
  // Colour 0 selects the style's colour. A length of -1 becomes 0xFFFFFFFF here, which lets the
  // text run to its 0.
  FrameContentAddText(frameId, record->text, uint32_t(record->length), record->rect,
                      record->layoutFlags, FRAME_TEXT_STYLE_DEFAULT, record->textFlags, 0,
                      record->params, static_cast<TArray<HGrModel>*>(record->models),
                      FRAME_LAYER_TEXT);
}

void FrameCreateTextModels(FrameId frameId, const wchar* text, uint32_t length,
                           const FrameRect& rect, uint32_t layoutFlags, int32_t style,
                           uint32_t textFlags, uint32_t color, FrameTextParams* params,
                           TArray<HGrModel>* models) {
  ASSERTMSG(frameId, "frameId");
  ASSERTMSG(text, "text");
  FrameTextLayout(frameId, text, length, rect, layoutFlags, style, textFlags, color, params,
                  models);
}

Vec2 FrameMeasureText(FrameId frameId, const wchar* text, uint32_t length, const FrameRect& rect,
                      uint32_t layoutFlags, int32_t style, uint32_t textFlags,
                      FrameTextParams* params) {
  ASSERTMSG(frameId, "frameId");
  ASSERTMSG(text, "text");
  // The bounds are always wanted here, whatever the caller's params ask.
  FrameRect bounds{};
  // A copy, so the caller's flags and bounds pointer stay as they were. The other pointers are
  // shared, which means that measuring with a pen moves the caller's pen.
  FrameTextParams own = params ? *params : FrameTextParams{};
  own.flags |= FRAME_TEXT_PARAM_BOUNDS;
  own.bounds = &bounds;
  const uint32_t lines =
      LayoutLines(frameId, text, length, rect, layoutFlags, style, textFlags, 0, &own, nullptr);
  // The layout wrote to the local bounds, so a caller who asked for them gets a copy, inverted if
  // there was no line.
  if (params && (params->flags & FRAME_TEXT_PARAM_BOUNDS)) *params->bounds = bounds;
  if (!lines) return {0, 0};
  // With a pen, the width includes the first line's indent.
  return {bounds.x1 - bounds.x0, bounds.y1 - bounds.y0};
}

float FrameGetFontHeight(FrameId frameId) {
  ASSERTMSG(frameId, "frameId");
  float h = 0;
  // Asks for the height alone; with no font handle taken, there is none to close.
  FrameGetFont(StyleAt(FrameStyle(frameId)).font, nullptr, &h, nullptr);
  return h;
}

float FrameTextStyleGetHeight(int32_t style) {
  // There is no frame here whose style could be used instead.
  ASSERTMSG(style != FRAME_TEXT_STYLE_DEFAULT, "style != FRAME_TEXT_STYLE_DEFAULT");
  float h = 0;
  FrameGetFont(StyleAt(style).font, nullptr, &h, nullptr);
  return h;
}

// Until the next set, lookups answer the built-in style. Name pointers handed out earlier end with
// the slots.
void FrTextTestReset() { s_styleData.clear(); }
