/*
 * Builds the heading line of a collapsible group from an expand button and a text button that
 * holds the name. The expand button's checked state is the only record of whether the group is
 * open. A left press on the name clicks that button, and the button's own notification is what
 * becomes the toggle notice to the parent. Callers read and set the open state and the name
 * through a short range of messages, answered from the two children.
 */
#include "krz/ui/controls/uictlgroupheader.h"

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "krz/ui/controls/uictlbtnexpand.h"
#include "krz/ui/controls/uictlinstance.h"

namespace {

constexpr uint32_t NAME_STYLES = 0xa0000;
constexpr uint32_t NAME_TEXT_FLAGS = 16;
constexpr int32_t NAME_TEXT_STYLE = 8;
constexpr uint32_t NAME_LENGTH_MAX = 256;
constexpr const wchar* FORM = u"UiCtlGroupHeader";
// The layout used when no form file brought one: the button at the left,
// centred on the 20-high line, the name in the rest.
constexpr FrameFormControl FORM_CONTROLS[] = {
    {UI_CTL_GROUPHEADER_CHILD_EXPAND, 0, 2, 16, 16, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    {UI_CTL_GROUPHEADER_CHILD_NAME, 20, 0, 180, 20,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
};
// The name starts at 20 and is 180 wide, which fills the 200.
constexpr int32_t FORM_WIDTH = 200;
constexpr int32_t FORM_HEIGHT = 20;

class GroupHeader : public UiCtlInstance {
 public:
  // The children are looked up at each use and no ids are stored, so callers must test for 0.
  FrameId Expand() const { return FrameGetChild(m_frameId, UI_CTL_GROUPHEADER_CHILD_EXPAND); }
  FrameId Name() const { return FrameGetChild(m_frameId, UI_CTL_GROUPHEADER_CHILD_NAME); }

  void OnCreate(const uintptr_t* createParam) override {
    const FrameId id = m_frameId;
    const uint32_t styles = FrameTestStyles(id, ~0u);
    FrameCreate(id, 0, UI_CTL_GROUPHEADER_CHILD_EXPAND, UiCtlBtnExpandProc, 0, u"CheckOpen");
    if (!FrameIsValid(id)) return;
    // The header's own create parameter goes on to the name button uninterpreted.
    const FrameId name = FrameCreate(id, NAME_STYLES, UI_CTL_GROUPHEADER_CHILD_NAME,
                                     CtlTextBtnProc, createParam ? *createParam : 0, u"TxtName");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(name)) {
      CtlTextBtnSetColor(name, UI_CTL_GROUPHEADER_NAME_COLOR);
      CtlTextBtnSetHoverColor(name, UI_CTL_GROUPHEADER_LINK_COLOR);
      CtlTextBtnSetTextFlags(name, NAME_TEXT_FLAGS);
      FrameSetTextStyle(name, NAME_TEXT_STYLE);
      // With its mouse flags cleared the name no longer toggles the group; the expand button still
      // does.
      if (styles & UI_CTL_GROUPHEADER_STYLE_NAME_MUTE) FrameSetMouseFlags(name, 0, ~0u);
    }
    FrameRegisterForm(id, FORM, FORM_WIDTH, FORM_HEIGHT, 2, FORM_CONTROLS);
    FrameSetForm(id, FORM);
    // A fixed header hides the button but does not destroy it, so the open state can still be read
    // and set by message.
    if (styles & UI_CTL_GROUPHEADER_STYLE_FIXED) {
      if (const FrameId expand = Expand()) FrameShow(expand, 0);
      if (FrameIsValid(name)) FrameEnable(name, 0);
    }
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    const FrameId id = m_frameId;
    if (rec->childCode == UI_CTL_GROUPHEADER_CHILD_EXPAND) {
      if (rec->code == CTL_BTN_NOTIFY_CHECKED || rec->code == CTL_BTN_NOTIFY_UNCHECKED)
        FrameNotifyParent(id, UI_CTL_GROUPHEADER_NOTIFY_TOGGLED,
                          rec->code == CTL_BTN_NOTIFY_CHECKED ? 1 : 0, 0);
    } else if (rec->childCode == UI_CTL_GROUPHEADER_CHILD_NAME) {
      // The frame system's press notice carries the press record second.
      const auto* press = reinterpret_cast<const FrameMsgMouse*>(rec->value2);
      // The code is tested before press is read, since value2 need not be a pointer in other
      // notifications.
      if (rec->code == FRAME_NOTIFY_MOUSE_DOWN && press && press->button == FRAME_MOUSE_BUTTON_LEFT) {
        if (const FrameId expand = Expand()) CtlBtnClick(expand);
      } else if (rec->code == CTL_TEXTBTN_NOTIFY_DECODED) {
        FrameNotifyParent(id, UI_CTL_GROUPHEADER_NOTIFY_DECODED, rec->value1, 0);
      }
    }
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply,
                         uintptr_t* result);
};

bool GroupHeader::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  if (hdr->msgId < UI_CTL_GROUPHEADER_MSG_IS_OPEN || hdr->msgId > UI_CTL_GROUPHEADER_MSG_SET_NAME)
    return false;
  *result = 0;
  // With no instance behind the frame the message still counts as handled, but param is left as
  // the caller set it.
  if (!hdr->param || !*hdr->param) return true;
  const GroupHeader* self = UiCtlInstanceGet<GroupHeader>(hdr);
  const FrameId expand = self->Expand(), name = self->Name();
  switch (hdr->msgId) {
    case UI_CTL_GROUPHEADER_MSG_IS_OPEN:
      ASSERTMSG(param, "isOpen");
      *static_cast<uint32_t*>(param) = expand && CtlBtnGetChecked(expand) ? 1 : 0;
      break;
    case UI_CTL_GROUPHEADER_MSG_GET_NAME: {
      ASSERTMSG(param, "decodedName");
      auto* out = static_cast<TArray<wchar>*>(param);
      wchar buffer[NAME_LENGTH_MAX] = {};
      if (name) CtlTextBtnGetText(name, buffer, NAME_LENGTH_MAX);
      out->SetCount(0);
      // The terminator is copied before the loop ends: a name "Ab" gives three elements, and a
      // missing name child gives one, the terminator alone.
      for (const wchar* c = buffer;; ++c) {
        out->Add(*c);
        if (!*c) break;
      }
      break;
    }
    case UI_CTL_GROUPHEADER_MSG_SET_OPEN:
      // The pointer itself is the flag and is not read through: null closes, any other value
      // opens.
      if (expand) CtlBtnSetChecked(expand, param != nullptr);
      break;
    case UI_CTL_GROUPHEADER_MSG_SET_NAME:
      ASSERTMSG(param, "codedName");
      if (name) CtlTextBtnSetText(name, static_cast<const wchar*>(param));
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

uintptr_t UiCtlGroupHeaderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<GroupHeader>(hdr, param, reply);
}
