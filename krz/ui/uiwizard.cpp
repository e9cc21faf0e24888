// The shared wizard buttons and the store panes.
#include "krz/ui/uiwizard.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/uiapi.h"

namespace {

// A coded caption made once into a buffer of its own: the class record keeps
// the pointer for the life of the process.
constexpr unsigned CAPTION_WORDS = 16;
struct Caption {
  wchar words[CAPTION_WORDS] = {};
};
// A zero first word marks a buffer that is still unfilled, so the text is coded on the first call
// and later calls return the same pointer.
const wchar* Encode(Caption* caption, uint32_t textId) {
  if (!caption->words[0]) {
    const wchar* coded = TextEncode(textId);
    const unsigned length = StrLen(coded);
    // The limit leaves room for the terminator: a coded text of 15 words fills the 16-word buffer
    // exactly, and one of 16 fails here.
    ASSERTMSG(length < CAPTION_WORDS, "length < CAPTION_WORDS");
    for (unsigned i = 0; i <= length; ++i) caption->words[i] = coded[i];
  }
  return caption->words;
}

// Answers class information through the pointers in the record, so param must be a FrameClassInfo
// and callers check the message id first. Styles are merged into the bits already there, while
// base class and create parameter are replaced. FrameDefProc then sees the filled record.
uintptr_t ClassInfo(const FrameMsgHeader* hdr, void* param, void* reply, uint32_t styles,
                    FrameProc base, const wchar* createParam) {
  auto* info = static_cast<FrameClassInfo*>(param);
  *info->styles |= styles;
  *info->baseProc = base;
  *info->baseParam = reinterpret_cast<uintptr_t>(createParam);
  return FrameDefProc(hdr, param, reply);
}

// Each pair of text and style is its own instantiation with its own static caption. Cancel and
// Prev share the style bit 0x2000, but texts 24 and 27 keep their buffers apart.
template <uint32_t TEXT, uint32_t STYLE>
uintptr_t ButtonProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    static Caption s_caption;
    return ClassInfo(hdr, param, reply, STORE_BTN_STYLE | STYLE, UiCtlBtnProc,
                     Encode(&s_caption, TEXT));
  }
  return FrameDefProc(hdr, param, reply);
}

// The path lives inside the object, so art.path is valid only while the ArtPath is in scope; the
// painters hold it in a local across the FrameContentAddArt call.
struct ArtPath {
  explicit ArtPath(uint32_t fileId) { FileIdToPath(fileId, path); }
  wchar path[FILE_ID_MAX_PATH];
};

}  // namespace

uintptr_t StoreBtnCancelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ButtonProc<STORE_BTN_CANCEL_TEXT, STORE_BTN_CANCEL_STYLE>(hdr, param, reply);
}
uintptr_t StoreBtnNextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ButtonProc<STORE_BTN_NEXT_TEXT, STORE_BTN_NEXT_STYLE>(hdr, param, reply);
}
uintptr_t StoreBtnPrevProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ButtonProc<STORE_BTN_PREV_TEXT, STORE_BTN_PREV_STYLE>(hdr, param, reply);
}
uintptr_t StoreBtnCheckoutNextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ButtonProc<STORE_BTN_CHECKOUT_NEXT_TEXT, STORE_BTN_CHECKOUT_NEXT_STYLE>(hdr, param,
                                                                                  reply);
}

// The pane keeps no state of its own: the caption made on create is found again as child 0 when
// the size changes. Messages go on to FrameDefProc, except after a click that destroyed the pane.
uintptr_t StorePaneLogo(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      const ArtPath art(STORE_PANE_LOGO_ART);
      FrameContentAddArt(hdr->frameId, paint->clientRect, art.path, {512, 128}, {0, 0}, {512, 128},
                         7, 18, 1, nullptr);
      break;
    }
    case FRAME_MSG_CREATE: {
      const FrameId text = FrameCreate(hdr->frameId, 0x4300, 0, CtlTextProc,
                                       reinterpret_cast<uintptr_t>(TextEncode(STORE_PANE_LOGO_TEXT)),
                                       nullptr);
      FrameSetTextStyle(text, 7);
      const uint32_t white = 0xFFFFFFFF;
      CtlTextSetColor(text, &white);
      CtlTextSetEffectFlags(text, 64);
      break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (mouse->button == 0) {
        // The id is copied before the parent is told, so the validity check afterwards need not go
        // back to hdr.
        const FrameId id = hdr->frameId;
        // The sound follows the notification but comes before the validity check, so it plays even
        // when the parent has destroyed the pane.
        FrameNotifyParent(id, STORE_PANE_NOTIFY_LEAVE, 0, 0);
        UiPlaySound(UI_SOUND_SELECT);
        // The parent may have destroyed the pane.
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      if (FrameId text = FrameGetChild(hdr->frameId, 0)) {
        // The rectangle starts at 0, 0 and takes the new client size, so the caption spans the
        // whole pane.
        FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
        FrameSetMargins(text, 3, &r, nullptr);
      }
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t StorePaneTopBar(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT) {
    const auto* paint = static_cast<const FrameMsgPaint*>(param);
    const ArtPath art(STORE_PANE_TOP_BAR_ART);
    FrameContentAddArt(hdr->frameId, {0, 0, paint->clientWidth, paint->clientHeight}, art.path,
                       {256, 8}, {0, 0}, {256, 8}, 7, 18, 0, nullptr);
  }
  return FrameDefProc(hdr, param, reply);
}

// With CtlTextProc as base class the pane needs no painting code. The style argument 0 leaves the
// record's style bits as they were.
uintptr_t StorePaneWarning(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    static Caption s_text;
    return ClassInfo(hdr, param, reply, 0, CtlTextProc, Encode(&s_text, STORE_PANE_WARNING_TEXT));
  }
  return FrameDefProc(hdr, param, reply);
}
