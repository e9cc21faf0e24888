// The text and content tool tips (see uitip.h).
#include "krz/ui/uitip.h"

#include "base/rtl/assert.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictltip.h"

namespace {

// The ids a content collects grow by this many entries.
constexpr unsigned kMsgIdChunk = 64;

struct TextTip {
  FrameId frame;
};
// The tip owns its content, which is null when the factory returned none. The tip then shows an
// empty text and forwards nothing.
struct ContentTip {
  FrameId frame;
  UiTipContent* content;
};

// Makes the empty text child; the caller sets its string.
FrameId CreateText(FrameId tip) {
  const FrameId text = FrameCreate(tip, UI_TIP_TEXT_STYLES, UI_TIP_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
  FrameSetMouseFlags(text, 0, ~0u);
  return text;
}

// Message 52: child 0 measured within the style's width limit.
void Measure(const FrameMsgHeader* hdr, const FrameMsgMeasure* m) {
  // The text gets the smaller of the offered width and the style's limit. A narrow tip offered 800
  // measures its text at 200, and one offered 150 keeps 150.
  const float limit = UiTipWidthLimit(hdr->styles);
  const float width = m->width < limit ? m->width : limit;
  if (const FrameId text = FrameGetChild(hdr->frameId, UI_TIP_CHILD_TEXT))
    *m->result = FrameCalcSize(text, {width, m->height});
}

void NameTipSkin(void* param) {
  *static_cast<FrameClassInfo*>(param)->baseProc = UiCtlTipProc;
}

}  // namespace

float UiTipWidthLimit(uint32_t styles) {
  // Narrow is tested first, so a frame with both bits (0x3000) is limited to 200.
  if (styles & UI_TIP_STYLE_NARROW) return UI_TIP_WIDTH_NARROW;
  if (styles & UI_TIP_STYLE_WIDE) return UI_TIP_WIDTH_WIDE;
  return UI_TIP_WIDTH_DEFAULT;
}

uintptr_t UiTipTextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      NameTipSkin(param);
      break;
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!*hdr->param, "!obj");
      *hdr->param = reinterpret_cast<uintptr_t>(new TextTip{hdr->frameId});
      // The message's parameter points to a word that itself holds the pointer given at creation.
      const auto* coded = reinterpret_cast<const wchar*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(coded, "msg.createParam");
      CtlTextMlSetCodedText(CreateText(hdr->frameId), coded);
      break;
    }
    case FRAME_MSG_DESTROY:
      delete reinterpret_cast<TextTip*>(*hdr->param);
      *hdr->param = 0;
      break;
    case FRAME_MSG_MEASURE:
      Measure(hdr, static_cast<const FrameMsgMeasure*>(param));
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiTipContentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Null until the create message has stored the state, and again after destruction, so each use
  // below tests it.
  auto* state = hdr->param ? reinterpret_cast<ContentTip*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      NameTipSkin(param);
      break;
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!state, "!obj");
      state = new ContentTip{hdr->frameId, nullptr};
      *hdr->param = reinterpret_cast<uintptr_t>(state);
      const auto* create =
          reinterpret_cast<const UiTipContentCreate*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create, "msg.createParam");
      ASSERTMSG(create->factory, "createParam.factory");
      // The factory gets the whole create parameter and so can read its data field.
      state->content = create->factory(create);
      const FrameId text = CreateText(hdr->frameId);
      if (state->content) {
        CtlTextMlSetCodedText(text, state->content->GetText());
        // Broadcast notices reach only frames registered for them, so the content names its ids
        // and the tip subscribes on its behalf.
        TArray<uint32_t> ids(kMsgIdChunk);
        state->content->GetMsgIds(&ids);
        for (uint32_t id : ids) FrameRegisterMessage(hdr->frameId, id);
      }
      break;
    }
    case FRAME_MSG_DESTROY:
      if (state) {
        // Flag 1 makes the content free itself. That must happen before the state, which holds the
        // only pointer to it, is deleted.
        if (state->content) state->content->Destroy(1);
        delete state;
        *hdr->param = 0;
      }
      break;
    case FRAME_MSG_MEASURE:
      Measure(hdr, static_cast<const FrameMsgMeasure*>(param));
      break;
    default:
      // The content sees every message without a case of its own above. When it answers non-zero,
      // its text is fetched again and replaces the one shown.
      if (state && state->content && state->content->OnFrameMsg(hdr, param, reply)) {
        if (const FrameId text = FrameGetChild(hdr->frameId, UI_TIP_CHILD_TEXT))
          CtlTextMlSetCodedText(text, state->content->GetText());
      }
      break;
  }
  // The default handling follows in every case, also for messages that the tip or its content has
  // already acted on.
  return FrameDefProc(hdr, param, reply);
}
