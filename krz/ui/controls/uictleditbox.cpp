/*
 * Skins the engine's edit control by answering its draw and query messages, and builds a labelled
 * variant from two child frames. UiCtlEditProc names CtlEditProc as its base and pushes
 * UiCtlEditBoxProc at create; the skin handles the messages it wants and hands the others to
 * FrameDefProc. Drawing reads shared handles that exist only between class register and
 * unregister, while focus, read-only and input-method state are asked for at draw time. The
 * labelled box sends edit messages to its edit child, relays that child's notifications upward and
 * places both children when it is remeasured.
 */
#include "krz/ui/controls/uictleditbox.h"

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltextml.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grbuild.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlimecand.h"
#include "krz/ui/controls/uictlskin.h"
#include "krz/ui/controls/uictltip.h"

namespace {

constexpr ImgDims BACKGROUND_ART{32, 16};
constexpr ImgDims INDICATOR_ART{128, 128};
// A 128-pixel side holds 7 whole cells of 17 (119 pixels), so the art gives 7 x 7 = 49 images, the
// bound in UI_CTL_EDIT_INDICATOR_IMAGES.
constexpr ImgDims INDICATOR_IMAGE{17, 17};
constexpr uint32_t TEXT_LAYER = 6;
constexpr FrameMsgInsets INSETS{6, 3, 6, 3};
// The input method's kinds (EventGetImeFlags).
constexpr uint32_t IME_KIND_CHT = 2;
constexpr uint32_t IME_KIND_CHS = 3;
constexpr uint32_t IME_KIND_OPEN = 5;
constexpr uint32_t CHT_IMAGE_BASE = 4;
constexpr uint32_t CHS_IMAGE_BASE = 15;

HGrMaterial s_editCaretMaterial = nullptr;
HGrMaterial s_compositionMaterial = nullptr;
HFrameImageList s_indicatorImageList = nullptr;

// One log line per kind of bad input-method state for the process.
bool s_loggedModeKind = false;
bool s_loggedModeImage = false;
// The indicator is worked out at each draw, so a lasting bad state would otherwise log at each
// repaint. Each fault has its own flag, so one does not silence the other.
void LogOnce(bool* logged, const wchar* text) {
  if (*logged) return;
  *logged = true;
  LogMsg(2, u"%s", text);
}

// Rectangle, layer and model come from the engine's record and pass through unchanged; only the
// art or material is chosen here.
void DrawElement(const FrameMsgHeader* hdr, const FrameDrawElementRecord& r) {
  const FrameId id = hdr->frameId;
  switch (r.element) {
    case CTL_EDIT_ELEMENT_BACKGROUND:
      UiCtlAddArtBorder(id, r.rect, UiCtlEditBackgroundArt(FrameHasFocus(id), CtlEditIsReadOnly(id)),
                        BACKGROUND_ART, r.layer, r.model);
      break;
    case CTL_EDIT_ELEMENT_CARET:
    case CTL_EDIT_ELEMENT_SELECTION: {
      // Selected text is filled with the composition material, whose alpha of 0x60 lets what is
      // behind it show. A null material draws nothing.
      HGrMaterial material =
          r.element == CTL_EDIT_ELEMENT_CARET ? s_editCaretMaterial : s_compositionMaterial;
      if (material) FrameContentAddMaterial(id, r.rect, material, {0, 0}, {1, 1}, r.layer, r.model);
      break;
    }
    case CTL_EDIT_ELEMENT_INDICATOR: {
      const int32_t image =
          UiCtlEditIndicatorImage(FrameHasFocus(id), EventGetImeFlags(), EventGetImeMode());
      // The sign is tested before the cast: -1 as a uint32_t would be 4294967295, far past the
      // list.
      if (image >= 0 && s_indicatorImageList)
        FrameContentAddImage(id, r.rect, s_indicatorImageList, uint32_t(image), r.layer, r.model);
      break;
    }
    default:
      break;
  }
}

// The layer is fixed here, while layout, flags and models come from the engine's record. The
// colour follows the enabled state at the time of drawing.
void DrawText(const FrameMsgHeader* hdr, const FrameTextRecord& r) {
  const FrameId id = hdr->frameId;
  FrameContentAddText(id, r.text, uint32_t(r.length), r.rect, r.layoutFlags,
                      FRAME_TEXT_STYLE_DEFAULT, r.textFlags,
                      FrameIsEnabled(id) ? UI_CTL_EDIT_TEXT_COLOR : UI_CTL_EDIT_TEXT_COLOR_DISABLED,
                      r.params, static_cast<TArray<HGrModel>*>(r.models), TEXT_LAYER);
}

}  // namespace

uint32_t UiCtlEditBackgroundArt(bool focused, bool readOnly) {
  return focused && !readOnly ? UI_CTL_EDIT_ART_BACKGROUND_FOCUSED : UI_CTL_EDIT_ART_BACKGROUND;
}

int32_t UiCtlEditIndicatorImage(bool focused, uint32_t kind, uint32_t mode) {
  if (!focused || kind == 0 || kind == IME_KIND_OPEN) return -1;
  uint32_t image = 0;
  // Without a high word only zero or non-zero matters: kind 4 with mode 8 gives image 4, with mode
  // 0 image 0. The kind is not bounded here, so kind 49 gives 49 and falls to the range check
  // below.
  if (mode < 0x10000) {
    image = mode ? kind : 0;
  } else if (kind == IME_KIND_CHT || kind == IME_KIND_CHS) {
    // For mode 0x30001 the high word is 3, giving image 7 for kind 2 and 18 for kind 3. The high
    // word is at most 65535, so the sum cannot wrap past the range check.
    image = (mode >> 16) + (kind == IME_KIND_CHT ? CHT_IMAGE_BASE : CHS_IMAGE_BASE);
  } else {
    LogOnce(&s_loggedModeKind, u"input method: a conversion mode for a language without modes is ignored");
    return -1;
  }
  // Kind 3 with high word 33 gives 48, the last image; 34 gives 49 and is refused.
  if (image >= UI_CTL_EDIT_INDICATOR_IMAGES) {
    LogOnce(&s_loggedModeImage, u"input method: an indicator past the image list is ignored");
    return -1;
  }
  return int32_t(image);
}

uintptr_t UiCtlEditProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlEditProc);
      break;
    // The skin is pushed before the message goes on to FrameDefProc below.
    case FRAME_MSG_CREATE:
      FrameAddClass(hdr->frameId, UiCtlEditBoxProc, 0);
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlEditBoxProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_REGISTER: {
      // A second register without an unregister between would overwrite live handles.
      ASSERTMSG(!s_editCaretMaterial, "!s_editCaretMaterial");
      const uint32_t caret = UI_CTL_EDIT_CARET_COLOR, composition = UI_CTL_EDIT_COMPOSITION_COLOR;
      s_editCaretMaterial = GrBuildColorMaterial(&caret, 0, 0);
      s_compositionMaterial = GrBuildColorMaterial(&composition, 0, 0);
      s_indicatorImageList =
          UiCtlImageListFromArt(UI_CTL_EDIT_ART_INDICATOR, INDICATOR_IMAGE, INDICATOR_ART);
      break;
    }
    case FRAME_MSG_CLASS_UNREGISTER:
      // Clearing each handle after closing it lets a later register pass its assertion and keeps
      // DrawElement from using a closed one.
      for (HandleRec** h : {&s_editCaretMaterial, &s_compositionMaterial, &s_indicatorImageList}) {
        HandleCloseSafe(*h);
        *h = nullptr;
      }
      break;
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* r = static_cast<const FrameDrawElementRecord*>(param);
      // Marks and clause runs keep the engine's colours.
      if (r->element != CTL_EDIT_ELEMENT_BACKGROUND && r->element != CTL_EDIT_ELEMENT_CARET &&
          r->element != CTL_EDIT_ELEMENT_SELECTION && r->element != CTL_EDIT_ELEMENT_INDICATOR)
        break;
      // Returning here, without FrameDefProc, keeps the classes below from drawing the same
      // element as well.
      DrawElement(hdr, *r);
      return 0;
    }
    case FRAME_MSG_ENABLE:
      // The text colour depends on the enabled state, so a change shows only after a repaint.
      FrameInvalidate(hdr->frameId);
      break;
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, INSETS);
    case CTL_EDIT_MSG_DRAW_TEXT:
      DrawText(hdr, *static_cast<const FrameTextRecord*>(param));
      return 0;
    case CTL_EDIT_MSG_QUERY_CAPS_WARNING:
      ASSERTMSG(reply, "reply");
      *static_cast<CtlEditCapsWarning*>(reply) = {TextEncode(UI_CTL_EDIT_CAPS_WARNING_TEXT),
                                                  UiCtlTipProc};
      break;
    case CTL_EDIT_MSG_QUERY_PROCS:
      ASSERTMSG(reply, "param");
      *static_cast<CtlEditProcs*>(reply) = {UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// ---------------------------------------------------------------------------
// The labelled edit box

namespace {

constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t LABEL_TEXT_EFFECTS = 16;
constexpr uint32_t LABEL_PLACEMENT = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_X;
constexpr uint32_t EDIT_PLACEMENT = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH;
constexpr uint32_t ALL_MOUSE_FLAGS = 0xffffffff;
// Codes outside this range stay inside the labelled box; the edit's code 12, for one, is not
// relayed.
constexpr uint32_t FIRST_PASSED_NOTE = CTL_EDIT_NOTIFY_CHANGED;
constexpr uint32_t LAST_PASSED_NOTE = CTL_EDIT_NOTIFY_TAB;
constexpr uint32_t FIRST_EDIT_MSG = 70;
// The labelled box's own messages start at 82, just past this range, so they reach the switch in
// OnMessage and not the edit.
constexpr uint32_t LAST_EDIT_MSG = 81;

class LabeledEdit : public CtlInstance {
 public:
  // A null create parameter is allowed: the edit then gets only CHILD_STYLES and the label no
  // text.
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    const auto* create = reinterpret_cast<const UiCtlLabeledEditCreate*>(createParam);
    const uint32_t editStyles = (create ? create->editStyles : 0) | CHILD_STYLES;
    const FrameId id = hdr->frameId;
    FrameCreate(id, editStyles, UI_CTL_LABELED_EDIT_CHILD_EDIT, UiCtlEditProc, 0, nullptr);
    // The frame is tested again after its first child is made, before it serves as parent to the
    // second.
    if (!FrameIsValid(id)) return;
    const FrameId label =
        FrameCreate(id, CHILD_STYLES, UI_CTL_LABELED_EDIT_CHILD_LABEL, CtlTextMlProc, 0, nullptr);
    if (!FrameIsValid(label)) return;
    if (create && create->codedLabel) CtlTextMlSetCodedText(label, create->codedLabel);
    CtlTextMlSetTextEffects(label, LABEL_TEXT_EFFECTS);
    FrameSetMouseFlags(label, 0, ALL_MOUSE_FLAGS);
  }

  // Returns true when the message is answered, with the answer in result; false leaves result
  // untouched. The children are looked up for each message and may be absent, so each use tests
  // them.
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    const FrameId id = hdr->frameId;
    const FrameId edit = FrameGetChild(id, UI_CTL_LABELED_EDIT_CHILD_EDIT);
    const FrameId label = FrameGetChild(id, UI_CTL_LABELED_EDIT_CHILD_LABEL);
    const uint32_t msgId = hdr->msgId;
    // Forwarding lets callers use the CtlEdit functions on the labelled box's id as if it were the
    // edit itself.
    if (msgId >= FIRST_EDIT_MSG && msgId <= LAST_EDIT_MSG) {
      *result = edit ? FrameSendMessage(edit, msgId, param, reply) : 0;
      return true;
    }
    switch (msgId) {
      case FRAME_MSG_ENABLE:
        // The pointer itself carries the new state here, null meaning disabled, and is not read
        // through.
        if (edit) FrameEnable(edit, reinterpret_cast<uintptr_t>(param) != 0);
        return false;
      case FRAME_MSG_NOTIFY: {
        const auto* note = static_cast<const FrameNotifyRecord*>(param);
        // The sender is checked so that a label notification with a code in the range is not taken
        // for the edit's. Notifying from id makes the labelled box the sender its parent sees.
        if (edit && note->childId == edit && note->code >= FIRST_PASSED_NOTE &&
            note->code <= LAST_PASSED_NOTE)
          FrameNotifyParent(id, note->code, note->value1, note->value2);
        return false;
      }
      case FRAME_MSG_REMEASURED:
        Place(id, edit, label, *static_cast<const FrameMsgRemeasured*>(param));
        *result = 0;
        return true;
      case FRAME_MSG_MEASURE: {
        const auto* msg = static_cast<const FrameMsgMeasure*>(param);
        // Both children are measured against the full width, and the box takes that width with the
        // taller height: an edit 24 high and a label 16 high in a width of 300 give 300 x 24.
        const Vec2 e = edit ? FrameCalcSize(edit, {msg->width, 0}) : Vec2{};
        const Vec2 l = label ? FrameCalcSize(label, {msg->width, 0}) : Vec2{};
        if (msg->result) *msg->result = {msg->width, e.y > l.y ? e.y : l.y};
        *result = 0;
        return true;
      }
      case UI_CTL_LABELED_EDIT_MSG_LABEL_SIZE:
        ASSERTMSG(reply, "reply");
        *static_cast<Vec2*>(reply) = label ? FrameCalcSize(label, {0, 0}) : Vec2{};
        *result = 0;
        return true;
      case UI_CTL_LABELED_EDIT_MSG_HOVER_COLOR:
        if (label && param) CtlTextMlSetHoverColor(label, static_cast<const uint32_t*>(param));
        *result = 0;
        return true;
      default:
        return false;
    }
  }

 private:
  // Places the label first, then gives the edit what remains. Both hang from the top, which is y1,
  // so centring means lowering the label's top by half the height difference. With a client height
  // of 30, an edit of 24 and a label of 16, the shift is 4: the label spans 10 to 26 and the edit
  // 6 to 30, both centred on 18. A label taller than the edit gets no shift.
  static void Place(FrameId id, FrameId edit, FrameId label, const FrameMsgRemeasured& msg) {
    if (!edit || !label) return;
    const float w = msg.clientWidth, h = msg.clientHeight;
    const Vec2 labelSize = FrameCalcSize(label, {0, 0});
    const Vec2 editSize = FrameCalcSize(edit, {w, 0});
    // Measuring the children runs their procedures, so the frame is tested again before its layout
    // is touched.
    if (!FrameIsValid(id)) return;
    // The label keeps its height, centred on the edit's (both against the top).
    FrameRect r{0, 0, w, h};
    const float shift = (editSize.y - labelSize.y) / 2;
    if (shift > 0) r.y1 -= shift;
    // FRAME_MARGINS_ADVANCE_X moves r.x0 past the label, so this call must come before rest is
    // computed. A label 50 wide and a font height of 16 start the edit at 58.
    FrameSetMargins(label, LABEL_PLACEMENT, &r, nullptr);
    FrameRect rest{r.x0 + FrameGetFontHeight(id) / 2, 0, w, h};
    // In a box too narrow for label and gap, the edit gets an empty width and not an inverted
    // rectangle.
    if (rest.x0 > w) rest.x0 = w;
    FrameSetMargins(edit, EDIT_PLACEMENT, &rest, nullptr);
  }
};

}  // namespace

uintptr_t UiCtlLabeledEditProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<LabeledEdit>(hdr, param, reply);
}
