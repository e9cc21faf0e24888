/*
 * Draws a progress bar with optional text and can advance its own value over time. Setters change
 * the ProgressData and invalidate layers; the next paint packs the values into a record and sends
 * the control a draw message, which Draw answers here by filling the bar and sending the text on
 * in a further message. The text is either formatted from the values at each paint or decoded from
 * a caller's coded string, and the two exclude each other. A nonzero rate makes ticks move the
 * value until it reaches an end, when the parent is notified.
 */
#include "engine/controls/ctlprogress.h"

#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctldef.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr uint32_t LAYER_BAR = 4;
constexpr uint32_t LAYER_TEXT = 6;
// One bit per layer, the form in which the paint message reports invalid layers and
// FrameInvalidateLayers takes them.
constexpr uint32_t MASK_BAR = 1u << LAYER_BAR;
constexpr uint32_t MASK_TEXT = 1u << LAYER_TEXT;
constexpr uint32_t DRAW_FILL = 1;
constexpr uint32_t TEXT_LAYOUT_FLAGS = 21;
constexpr uint32_t TEXT_FLAGS = 16;

struct ProgressData {
  FrameId frame = 0;
  uint32_t current = 0;
  uint32_t maximum = 100;
  float rate = 0;         // increments per second; the sign gives the direction
  float accumulator = 0;  // seconds not yet turned into increments
  CtlCodedText coded;     // the caller's coded text (empty: none)
  TArray<wchar> display{CTL_PROGRESS_TEXT_CHARS};  // the text shown, with its 0
};

ProgressData* State(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ProgressData*>(*hdr->param) : nullptr;
}

// Stores a copy with its terminator; null gives the empty string. The count is thus at least 1,
// and HasDisplay tests for more than 1. The array is resized before the copy, so text must not
// point into it.
void SetDisplay(ProgressData* s, const wchar* text) {
  unsigned n = text ? StrLen(text) : 0;
  s->display.SetCount(n + 1);
  for (unsigned i = 0; i < n; ++i) s->display[i] = text[i];
  s->display[n] = 0;
}

bool HasDisplay(const ProgressData* s) { return s->display.Count() > 1; }

// Automatic text shows the value, so it must be redrawn with the bar. Coded text does not depend
// on the value and is left alone.
uint32_t BarParts(FrameId frameId) {
  return FrameTestStyles(frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)
             ? CTL_PROGRESS_PART_BACK | CTL_PROGRESS_PART_FILL | CTL_PROGRESS_PART_TEXT
             : CTL_PROGRESS_PART_BACK | CTL_PROGRESS_PART_FILL;
}

void Redraw(FrameId frameId) { CtlProgressInvalidate(frameId, BarParts(frameId)); }

// The automatic text. The products are taken in 64 bits: current x 100
// overflows 32 bits from about 42.9 million. A percent bar with maximum 0
// shows 0%.
void FormatAuto(ProgressData* s, uint32_t styles) {
  wchar buf[CTL_PROGRESS_TEXT_CHARS];
  if (styles & CTL_PROGRESS_STYLE_PERCENT) {
    // Rounds down, so 2 of 3 shows 66%. A value above the maximum is not limited here: 150 of 100
    // shows 150%, though the bar is merely full.
    uint64_t percent = s->maximum ? uint64_t(s->current) * 100 / s->maximum : 0;
    StrPrintf(buf, CTL_PROGRESS_TEXT_CHARS, u"%llu%%", static_cast<unsigned long long>(percent));
  } else {
    StrPrintf(buf, CTL_PROGRESS_TEXT_CHARS, u"%u / %u", s->current, s->maximum);
  }
  SetDisplay(s, buf);
}

// Automatic text is formatted here, so setters need only invalidate. The record points into the
// display buffer and lives on the stack, so a handler must not keep it after the send.
void Paint(const FrameMsgHeader* hdr, ProgressData* s, const FrameMsgPaint& paint) {
  if (hdr->styles & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK) FormatAuto(s, hdr->styles);
  CtlProgressDrawRecord record{paint, s->current, s->maximum,
                               HasDisplay(s) ? s->display.Data() : nullptr};
  CtlSendPtr(hdr->frameId, CTL_PROGRESS_MSG_DRAW, &record);
}

// The default drawing of message 78.
void Draw(FrameId frameId, const CtlProgressDrawRecord& record) {
  const FrameRect& client = record.paint.clientRect;
  bool vertical = CtlProgressRectIsVertical(client);
  if (record.paint.invalid & MASK_BAR) {
    // A current value above the maximum fills the bar and no more.
    float fraction = record.maximum ? float(double(record.current) / record.maximum) : 0.0f;
    if (fraction > 1) fraction = 1;
    FrameRect rect = client;
    if (vertical) CtlProgressRotateRect(&rect);
    rect.x1 = rect.x0 + (rect.x1 - rect.x0) * fraction;
    HGrModel model = nullptr;
    FrameDrawElement(frameId, DRAW_FILL, 0, rect, LAYER_BAR, &model);
    if (model) {
      if (vertical) CtlProgressRotateModels(1, &model);
      // The handle is closed here once the model has been placed; a null model means there was
      // nothing to turn or close.
      HandleClose(model);
    }
  }
  // Text is left out on vertical bars and on bars too low for it: with a font height of 20, the
  // bar must be at least 17 high.
  if ((record.paint.invalid & MASK_TEXT) && record.text && !vertical &&
      client.y1 - client.y0 >= 0.85f * FrameGetFontHeight(frameId)) {
    FrameTextRecord text{record.text, -1, client, TEXT_LAYOUT_FLAGS, TEXT_FLAGS, 0, nullptr,
                         nullptr};
    CtlSendPtr(frameId, CTL_PROGRESS_MSG_DRAW_TEXT, &text);
  }
}

// One tick of a run (elapsed seconds).
void Run(const FrameMsgHeader* hdr, ProgressData* s, float elapsed) {
  FrameId id = hdr->frameId;
  if (s->rate == 0) return;
  if (s->current <= s->maximum) {
    s->accumulator += elapsed;
    double speed = std::fabs(double(s->rate));
    // Taken in double and limited to the distance left before it becomes an
    // integer: a long stall or a large rate would pass 32 bits.
    double steps = std::floor(double(s->accumulator) * speed);
    if (steps < 1) return;
    // The distance to the end the run is heading for. Limiting the step to it keeps the unsigned
    // value from passing the maximum or wrapping below 0.
    uint32_t left = s->rate > 0 ? s->maximum - s->current : s->current;
    uint32_t d = steps > double(left) ? left : uint32_t(steps);
    s->accumulator = float(double(s->accumulator) - steps / speed);
    if (s->rate > 0)
      s->current += d;
    else
      s->current -= d;
    Redraw(id);
    // The redraw sends a message, and a handler could destroy the frame and with it s, so this
    // must be checked before s is read again.
    if (!FrameIsValid(id)) return;
    if (s->current > 0 && s->current < s->maximum) return;
  }
  // Cleared before the notification, so a parent that starts a new run from its handler keeps the
  // new rate. Nothing touches s afterwards.
  s->rate = 0;
  FrameNotifyParent(id, CTL_PROGRESS_NOTIFY_RUN_DONE, 0, 0);
}

// When OnDecoded returns false, the text on display stays as it is.
void Decoded(FrameId frameId, ProgressData* s, const FrameMsgDecodedText* msg) {
  if (!s->coded.OnDecoded(msg)) return;
  SetDisplay(s, s->coded.Decoded());
  CtlProgressInvalidate(frameId, CTL_PROGRESS_PART_TEXT);
}

// Null clears the text at once. Otherwise the text shown changes only when Decoded receives the
// answer.
void SetCoded(const FrameMsgHeader* hdr, ProgressData* s, const wchar* coded) {
  FrameId id = hdr->frameId;
  // With an automatic text style, each paint would overwrite the decoded text.
  ASSERTMSG(!FrameTestStyles(id, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK),
            "!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
  if (!coded) {
    s->coded.Clear();
    SetDisplay(s, nullptr);
    CtlProgressInvalidate(id, CTL_PROGRESS_PART_TEXT);
    return;
  }
  // The same coded text is not requested again while it is held, unless it is a literal.
  if (!s->coded.IsEmpty() && !s->coded.IsLiteral() && StrCmp(s->coded.Coded(), coded) == 0) return;
  // The answer may arrive inside the request.
  s->coded.SetCoded(id, coded, 0);
}

}  // namespace

bool CtlProgressRectIsVertical(const FrameRect& rect) {
  ASSERTMSG(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "MathRectIsValid(rect)");
  // A square counts as horizontal.
  return rect.y1 - rect.y0 > rect.x1 - rect.x0;
}

// Turns a tall rectangle into a wide one: (0, 0)-(20, 100) becomes (0, -20)-(100, 0). Swapping and
// negating x0 and x1 keeps the smaller edge first.
void CtlProgressRotateRect(FrameRect* rect) {
  ASSERTMSG(rect, "rect");
  ASSERTMSG(CtlProgressRectIsVertical(*rect), "CtlProgressRectIsVertical(*rect)");
  *rect = FrameRect{rect->y0, -rect->x1, rect->y1, -rect->x0};
}

// Undoes that turn for the drawn models. A quarter fill (0, -20)-(25, 0) lands on (0, 0)-(20, 25),
// so a vertical bar grows from y0 towards y1.
void CtlProgressRotateModels(unsigned count, const HGrModel* models) {
  // The quarter turn back from a turned rectangle: a point (x, y) goes to
  // (-y, x), so the x axis lands on y and the y axis on -x.
  static const float kRows[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
  // Push and pop leave the caller's world transform unchanged; the identity makes the quarter turn
  // the only transform the models receive.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformMultiply(GR_TRANSFORM_WORLD, kRows[0], kRows[1], kRows[2]);
  for (unsigned i = 0; i < count; ++i) GrModelSetWorldTransform(models[i], 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

uintptr_t CtlProgressProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  ProgressData* s = State(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      return 0;
    case FRAME_MSG_PAINT:
      if (s) Paint(hdr, s, *static_cast<const FrameMsgPaint*>(param));
      return 0;
    case FRAME_MSG_CREATE:
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      s = new ProgressData{};
      s->frame = id;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      FrameSetMouseFlags(id, 0, ~0u);
      FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
      return 0;
    case FRAME_MSG_DESTROY:
      delete s;
      // Clearing the slot makes State return null for later messages instead of a freed pointer.
      if (hdr->param) *hdr->param = 0;
      return 0;
    case FRAME_MSG_MEASURE: {
      const auto& m = *static_cast<const FrameMsgMeasure*>(param);
      // Takes the width offered and asks for one and a half font heights: 30 for a font height of
      // 20.
      if (m.result) *m.result = Vec2{m.width, 1.5f * FrameGetFontHeight(id)};
      return 0;
    }
    case FRAME_MSG_TEXT_STYLE:
      Redraw(id);
      // Redraw includes the text only with an automatic style, so coded text needs its own
      // request. The size is updated too, since it follows the font height.
      CtlProgressInvalidate(id, CTL_PROGRESS_PART_TEXT);
      FrameUpdateSize(id);
      return 0;
    case FRAME_MSG_DECODED_TEXT:
      if (s) Decoded(id, s, static_cast<const FrameMsgDecodedText*>(param));
      return 0;
    case FRAME_MSG_TICK:
      if (s) Run(hdr, s, static_cast<const FrameMsgTick*>(param)->smoothed);
      return 0;
    case FRAME_MSG_LANGUAGE:
      if (s) s->coded.OnLanguageMessage(id, static_cast<const FrameMsgLanguage*>(param));
      return 0;
    case CTL_PROGRESS_MSG_GET_POS:
      ASSERTMSG(reply, "curr");
      *static_cast<uint32_t*>(reply) = s ? s->current : 0;
      return 0;
    case CTL_PROGRESS_MSG_GET_MAX:
      ASSERTMSG(reply, "max");
      *static_cast<uint32_t*>(reply) = s ? s->maximum : 0;
      return 0;
    case CTL_PROGRESS_MSG_SET_POS:
    case CTL_PROGRESS_MSG_SET_MAX:
    case CTL_PROGRESS_MSG_SET_PERCENT: {
      if (!s) return 0;
      auto value = uint32_t(reinterpret_cast<uintptr_t>(param));
      // The three setters share one path; percent and position both write current. Neither is
      // limited to the maximum.
      uint32_t* field = hdr->msgId == CTL_PROGRESS_MSG_SET_MAX ? &s->maximum : &s->current;
      if (hdr->msgId == CTL_PROGRESS_MSG_SET_PERCENT)  // in 64 bits: no overflow
        value = uint32_t(uint64_t(value) * s->maximum / 100);
      if (value != *field) {
        *field = value;
        Redraw(id);
      }
      return 0;
    }
    case CTL_PROGRESS_MSG_SET_RATE: {
      ASSERTMSG(param, "incrementsPerSecond");
      float rate = *static_cast<const float*>(param);
      // Setting the same rate again keeps the time gathered so far. A new rate drops it, so time
      // from the old speed is not counted at the new one.
      if (s && rate != s->rate) {
        s->rate = rate;
        s->accumulator = 0;
        FrameRegisterMessage(id, FRAME_MSG_TICK);
      }
      return 0;
    }
    case CTL_PROGRESS_MSG_SET_CODED_TEXT:
      if (s) SetCoded(hdr, s, static_cast<const wchar*>(param));
      return 0;
    case CTL_PROGRESS_MSG_DRAW_TEXT:
      FrameContentAddTextRecord(id, static_cast<const FrameTextRecord*>(param));
      return 0;
    case CTL_PROGRESS_MSG_DRAW:
      Draw(id, *static_cast<const CtlProgressDrawRecord*>(param));
      return 0;
    case CTL_PROGRESS_MSG_INVALIDATE: {
      auto parts = uint32_t(reinterpret_cast<uintptr_t>(param));
      uint32_t mask = 0;
      // Back and fill share a layer, so either one redraws both.
      if (parts & (CTL_PROGRESS_PART_BACK | CTL_PROGRESS_PART_FILL)) mask |= MASK_BAR;
      if (parts & CTL_PROGRESS_PART_TEXT) mask |= MASK_TEXT;
      if (mask) FrameInvalidateLayers(id, mask);
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
