/*
 * Runs a text control as one message procedure over a state object that stays in the frame's param
 * slot from FRAME_MSG_CREATE to FRAME_MSG_DESTROY. A coded string shows nothing until its decoded
 * form arrives by message; a literal needs no such answer. Setters change the state and mark the
 * text layer, and the next paint of that layer builds the content. Requests and parent notices may
 * end the frame, so a FrameIsValid test follows them before the state is used again.
 */
#include "engine/controls/ctltext.h"

#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmodel.h"

namespace {

constexpr uint32_t LAYER_TEXT = 6;
constexpr uint32_t MASK_TEXT = 1u << LAYER_TEXT;

// The state without CTLTEXT_STYLE_MODEL.
struct TextData {
  // The state is deleted through a TextData pointer, so the virtual destructor is what lets
  // TextModelData close its handles.
  virtual ~TextData() = default;
  virtual void Paint(FrameId frameId, uint32_t styles, const FrameMsgPaint& paint);

  // The text to draw and measure, null while there is none.
  const wchar* Shown() const {
    return (text.IsAwaited() || text.IsEmpty()) ? nullptr : text.Decoded();
  }

  CtlCodedText text;
  uint32_t color = 0;  // 0: the text style's colour
  uint32_t effectFlags = 0;
};

// With CTLTEXT_STYLE_MODEL: the models of the last rebuild of the text layer,
// a reference of the control's own on each.
struct TextModelData : TextData {
  ~TextModelData() override { Release(); }
  void Paint(FrameId frameId, uint32_t styles, const FrameMsgPaint& paint) override;
  // Emptying the array keeps each handle from being closed twice when a later paint or the
  // destructor calls this again.
  void Release() {
    for (HGrModel model : models) HandleClose(model);
    models.SetCount(0);
  }

  TArray<HGrModel> models{64};
  uint32_t modelColor = 0xFFFFFFFF;
};

void TextData::Paint(FrameId frameId, uint32_t styles, const FrameMsgPaint& paint) {
  const wchar* shown = Shown();
  if (!(paint.invalid & MASK_TEXT) || !shown) return;
  FrameContentAddText(frameId, shown, 0xFFFFFFFF, {0, 0, paint.clientWidth, paint.clientHeight},
                      CtlTextLayoutFlags(styles), FRAME_TEXT_STYLE_DEFAULT, effectFlags, color,
                      nullptr, nullptr, LAYER_TEXT);
}

// The kept models are those on the text layer: they go only when the layer is
// rebuilt, so a colour change after a paint of other layers still reaches the
// models on screen.
void TextModelData::Paint(FrameId frameId, uint32_t styles, const FrameMsgPaint& paint) {
  if (!(paint.invalid & MASK_TEXT)) return;
  // The old models go before the text is looked at, so a rebuild without text leaves none behind.
  Release();
  const wchar* shown = Shown();
  if (!shown) return;
  FrameContentAddText(frameId, shown, 0xFFFFFFFF, {0, 0, paint.clientWidth, paint.clientHeight},
                      CtlTextLayoutFlags(styles), FRAME_TEXT_STYLE_DEFAULT, effectFlags, color,
                      nullptr, &models, LAYER_TEXT);
  // New models do not know the colour set by message, so each rebuild gives it to them again.
  for (HGrModel model : models) GrModelSetColor(model, modelColor);
}

TextData* State(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<TextData*>(*hdr->param) : nullptr;
}

// The count includes the ending 0: "ab" gives 3 elements, an empty string 1.
void CopyOut(TArray<wchar>* out, const wchar* text) {
  unsigned n = StrLen(text) + 1;
  out->SetCount(n);
  for (unsigned i = 0; i < n; ++i) (*out)[i] = text[i];
}

// For changes that alter the measured size as well as the drawing; a colour change marks the layer
// alone.
void Changed(FrameId frameId) {
  FrameInvalidateLayers(frameId, MASK_TEXT);
  FrameUpdateSize(frameId);
}

void Measure(const FrameMsgHeader* hdr, const TextData* s, const FrameMsgMeasure& m) {
  Vec2 size{};
  const wchar* shown = s->Shown();
  if (!shown) {
    // Without text a single-line control still asks for one row, with width 0; otherwise the size
    // stays 0 by 0.
    if (hdr->styles & CTLTEXT_STYLE_SINGLE_LINE) size = {0, FrameGetFontHeight(hdr->frameId)};
  } else {
    // Layout and effect flags must match those of Paint, or the frame gets a size the drawn text
    // does not fit.
    size = FrameMeasureText(hdr->frameId, shown, 0xFFFFFFFF, {0, 0, m.width, m.height},
                            CtlTextLayoutFlags(hdr->styles), FRAME_TEXT_STYLE_DEFAULT,
                            s->effectFlags, nullptr);
  }
  if (m.result) *m.result = size;
}

}  // namespace

// Each style bit maps on its own and opposing ones are not resolved: HCENTER with RIGHT passes
// both flags on. CTLTEXT_STYLE_MODEL adds none, being no matter of layout.
uint32_t CtlTextLayoutFlags(uint32_t styles) {
  uint32_t flags = 0;
  if (styles & CTLTEXT_STYLE_HCENTER) flags |= FRAME_TEXT_CENTER;
  if (styles & CTLTEXT_STYLE_RIGHT) flags |= FRAME_TEXT_RIGHT;
  if (styles & CTLTEXT_STYLE_BOTTOM) flags |= FRAME_TEXT_BOTTOM;
  if (styles & CTLTEXT_STYLE_VCENTER) flags |= FRAME_TEXT_VCENTER;
  if (styles & CTLTEXT_STYLE_SINGLE_LINE) flags |= FRAME_TEXT_SINGLE_LINE;
  return flags;
}

uintptr_t CtlTextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  TextData* s = State(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      break;
    case FRAME_MSG_PAINT:
      if (s) s->Paint(id, hdr->styles, *static_cast<FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_CREATE: {
      const auto* coded = reinterpret_cast<const wchar*>(*static_cast<uintptr_t*>(param));
      // The style at creation fixes the type of the state; the cast in CTLTEXT_MSG_SET_MODEL_COLOR
      // relies on it.
      s = (hdr->styles & CTLTEXT_STYLE_MODEL) ? new TextModelData{} : new TextData{};
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      FrameSetMouseFlags(id, 0, ~0u);
      FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
      // The answer may arrive inside the request: the state is reachable now.
      if (coded) s->text.SetCoded(id, coded, 0);
      if (!FrameIsValid(id)) return 0;
      break;
    }
    case FRAME_MSG_DESTROY:
      // Clearing the slot makes State return null for messages that still come after the delete.
      delete s;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_MEASURE:
      if (s) Measure(hdr, s, *static_cast<FrameMsgMeasure*>(param));
      break;
    case FRAME_MSG_TEXT_STYLE:
      FrameInvalidate(id);
      FrameUpdateSize(id);
      break;
    case FRAME_MSG_DECODED_TEXT: {
      auto* msg = static_cast<FrameMsgDecodedText*>(param);
      // An answer that is not taken changes and reports nothing. The parent is told last, because
      // it may destroy the frame in response.
      if (s && s->text.OnDecoded(msg)) {
        Changed(id);
        FrameNotifyParent(id, CTLTEXT_NOTIFY_DECODED, msg->key, 0);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_LANGUAGE: {
      auto* msg = static_cast<FrameMsgLanguage*>(param);
      if (s && s->text.OnLanguage(id, uint32_t(msg->flag))) {
        // The new request may be answered inside OnLanguage, so the parent may already have been
        // told, and the frame ended, before Changed.
        if (!FrameIsValid(id)) return 0;
        Changed(id);
      }
      break;
    }
    case CTLTEXT_MSG_GET_CODED_TEXT:
      ASSERTMSG(reply, "codedText");
      CopyOut(static_cast<TArray<wchar>*>(reply), s ? s->text.Coded() : u"");
      break;
    case CTLTEXT_MSG_GET_COLOR:
      ASSERTMSG(reply, "color");
      *static_cast<uint32_t*>(reply) = s ? s->color : 0;
      break;
    case CTLTEXT_MSG_GET_DECODED_TEXT: {
      ASSERTMSG(reply, "text");
      const wchar* shown = s ? s->Shown() : nullptr;
      CopyOut(static_cast<TArray<wchar>*>(reply), shown ? shown : u"");
      break;
    }
    case CTLTEXT_MSG_SET_MODEL_COLOR: {
      ASSERTMSG(FrameTestStyles(id, CTLTEXT_STYLE_MODEL),
                "FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)");
      ASSERTMSG(param, "color");
      auto* m = static_cast<TextModelData*>(s);
      uint32_t argb = *static_cast<const uint32_t*>(param);
      if (m && argb != m->modelColor) {
        m->modelColor = argb;
        // Recolouring in place needs no invalidation; the kept value serves the next rebuild.
        for (HGrModel model : m->models) GrModelSetColor(model, argb);
      }
      break;
    }
    case CTLTEXT_MSG_SET_COLOR: {
      ASSERTMSG(param, "color");
      uint32_t argb = *static_cast<const uint32_t*>(param);
      if (s && argb != s->color) {
        s->color = argb;
        FrameInvalidateLayers(id, MASK_TEXT);
      }
      break;
    }
    case CTLTEXT_MSG_SET_EFFECT_FLAGS: {
      // The flags travel in the pointer itself, so null is the value 0 and not a missing argument.
      auto flags = uint32_t(reinterpret_cast<uintptr_t>(param));
      if (s && flags != s->effectFlags) {
        s->effectFlags = flags;
        Changed(id);
      }
      break;
    }
    case CTLTEXT_MSG_SET_CODED_TEXT:
      ASSERTMSG(param, "codedText");
      if (s) {
        // The text shown so far goes with its string.
        Changed(id);
        s->text.SetCoded(id, static_cast<const wchar*>(param), 0);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    case CTLTEXT_MSG_SET_TEXT:
      ASSERTMSG(param, "text");
      if (s) {
        s->text.SetLiteral(static_cast<const wchar*>(param));
        Changed(id);
      }
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
