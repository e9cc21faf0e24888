// The delete-character dialog.
#include "krz/ui/char/uichdelete.h"

#include <algorithm>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "net/gamelib/gmname.h"

namespace {

// Runs a dialog that lets a character be deleted only after its name has been typed. Creation
// copies the name into state kept in the frame's parameter slot, then builds the prompt, edit box
// and two buttons. Each edit notification compares the typed text with that copy and enables or
// disables the delete button. Either button tells the parent the outcome and then closes the
// dialog, which frees the state. Measuring and layout follow the same column of rows, so a change
// to one needs the matching change in the other.
constexpr uint32_t kStyleText = 768, kStyleEdit = 0x2C300, kStyleDelete = 0x24300,
                   kStyleCancel = 0x22300;
constexpr int32_t kTextStyle = 8;
// The minimum width is exactly the two buttons side by side, 2 x 120 = 240.
constexpr float kButtonWidth = 120, kMinWidth = 240, kMeasureWidth = 300;

struct DeleteDlg {
  std::vector<wchar> name;  // the owned copy, terminated
};

// Null when the frame has no slot, before creation has filled it, and after destruction has
// cleared it.
DeleteDlg* StateOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<DeleteDlg*>(*hdr->param) : nullptr;
}

FrameId Child(FrameId id, int32_t code) { return FrameGetChild(id, code); }

void Create(FrameId id, const wchar* name) {
  FrameSetTextStyle(id, kTextStyle);
  FrameCreate(id, kStyleText, UI_CH_DELETE_CHILD_TEXT, CtlTextProc,
              uintptr_t(TextEncodeParams(UI_CH_DELETE_TEXT_PROMPT, TEXT_PARAM_LITERAL_1, name, 0)),
              nullptr);
  const FrameId edit =
      FrameCreate(id, kStyleEdit, UI_CH_DELETE_CHILD_EDIT, UiCtlEditProc, 0, nullptr);
  const FrameId remove = FrameCreate(id, kStyleDelete, UI_CH_DELETE_CHILD_DELETE, UiCtlBtnProc,
                                     uintptr_t(TextEncode(UI_CH_DELETE_TEXT_DELETE)), nullptr);
  // Nothing has been typed yet, so deletion starts out blocked until a notification from the edit
  // box finds a match.
  FrameEnable(remove, 0);
  FrameCreate(id, kStyleCancel, UI_CH_DELETE_CHILD_CANCEL, UiCtlBtnProc,
              uintptr_t(TextEncode(UI_CH_DELETE_TEXT_CANCEL)), nullptr);
  FrameSetFocus(edit);
}

// Works down one shrinking rectangle: prompt, a gap of one font height, edit box, another gap,
// then the buttons. The first two advance it downwards, while the buttons advance it sideways and
// so share a row, delete on the left.
void Layout(FrameId id, const FrameMsgRemeasured& msg) {
  FrameRect r{0, 0, msg.clientWidth, msg.clientHeight};
  const float f = FrameGetFontHeight(id);
  constexpr uint32_t kRow = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y;
  FrameSetMargins(Child(id, UI_CH_DELETE_CHILD_TEXT), kRow, &r, nullptr);
  FrameMarginsShrink(f, FRAME_MARGINS_TOP, &r);
  FrameSetMargins(Child(id, UI_CH_DELETE_CHILD_EDIT), kRow, &r, nullptr);
  FrameMarginsShrink(f, FRAME_MARGINS_TOP, &r);
  FrameMarginsParams params{};
  params.inputMask = FrameMarginsParams::INPUT_WIDTH;
  params.width = kButtonWidth;
  for (int32_t code : {UI_CH_DELETE_CHILD_DELETE, UI_CH_DELETE_CHILD_CANCEL})
    FrameSetMargins(Child(id, code), FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_X,
                    &r, &params);
}

}  // namespace

void UiChDeleteOnNotify(FrameId dialog, const wchar* name, const FrameNotifyRecord* rec) {
  // The edit box and both buttons are handled under this same code; childCode tells them apart.
  if (rec->code != 6) return;
  switch (rec->childCode) {
    case UI_CH_DELETE_CHILD_EDIT: {
      const FrameId edit = Child(dialog, UI_CH_DELETE_CHILD_EDIT);
      const uint32_t length = CtlEditGetTextLength(edit);
      // One extra element holds the terminator, so an empty box still yields a valid empty string.
      std::vector<wchar> typed(length + 1, 0);
      CtlEditGetText(edit, typed.data(), length + 1);
      // Only the typed text is normalized. The name is compared as it was handed over, so it must
      // already be in that form to match.
      GmNameNormalize(typed.data());
      // Runs on each such notification, so editing a correct name again disables the button.
      FrameEnable(Child(dialog, UI_CH_DELETE_CHILD_DELETE), StrCmp(typed.data(), name) == 0);
      break;
    }
    case UI_CH_DELETE_CHILD_DELETE:
    case UI_CH_DELETE_CHILD_CANCEL:
      // The parent is told before the dialog goes. The name it receives is the dialog's own
      // buffer, so a parent that needs it for longer must copy it while handling the notification.
      if (rec->childCode == UI_CH_DELETE_CHILD_DELETE)
        FrameNotifyParent(dialog, UI_CH_DELETE_NOTIFY_CONFIRMED, uintptr_t(name), 0);
      else
        FrameNotifyParent(dialog, UI_CH_DELETE_NOTIFY_CANCELLED, 0, 0);
      // The parent may already have destroyed the dialog in response, so the id is checked first.
      if (FrameIsValid(dialog)) FrameDestroy(dialog);
      break;
    default:
      break;
  }
}

// With a prompt of 200 x 32, an edit box of 180 x 20, a font height of 16 and buttons 24 high, the
// result is 240 wide and 32 + 16 + 20 + 16 + 24 = 108 high.
void UiChDeleteMeasure(FrameId dialog, const FrameMsgMeasure* msg) {
  if (!msg->result) return;
  const Vec2 text = FrameCalcSize(Child(dialog, UI_CH_DELETE_CHILD_TEXT),
                                  {kMeasureWidth, FRAME_SIZE_UNLIMITED});
  const Vec2 edit = FrameCalcSize(Child(dialog, UI_CH_DELETE_CHILD_EDIT),
                                  {kMeasureWidth, FRAME_SIZE_UNLIMITED});
  float buttons = 0;
  for (int32_t code : {UI_CH_DELETE_CHILD_DELETE, UI_CH_DELETE_CHILD_CANCEL})
    buttons = std::max(buttons,
                       FrameCalcSize(Child(dialog, code), {kButtonWidth, FRAME_SIZE_UNLIMITED}).y);
  const float f = FrameGetFontHeight(dialog);
  *msg->result = {std::max({kMinWidth, text.x, edit.x}), text.y + f + edit.y + f + buttons};
}

uintptr_t UiChDeleteProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  DeleteDlg* s = StateOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefDlgProc;
      break;
    case FRAME_MSG_CREATE: {
      ASSERTMSG(hdr->param && !*hdr->param, "!*hdr.param");
      // The parameter points to a value that itself holds the address of the name.
      const auto* name = reinterpret_cast<const wchar*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(name, "name");
      s = new DeleteDlg;
      // The copy includes the terminator and frees the dialog from the lifetime of the caller's
      // string.
      s->name.assign(name, name + StrLen(name) + 1);
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      Create(id, s->name.data());
      break;
    }
    case FRAME_MSG_DESTROY:
      delete s;
      // Clearing the slot makes StateOf return null for any later message, so the freed state is
      // not reached again.
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_NOTIFY:
      if (s) {
        UiChDeleteOnNotify(id, s->name.data(), static_cast<const FrameNotifyRecord*>(param));
        // Returns at once because a button press may have destroyed the dialog, and s with it.
        return 0;
      }
      break;
    case FRAME_MSG_REMEASURED:
      Layout(id, *static_cast<const FrameMsgRemeasured*>(param));
      return 0;
    case FRAME_MSG_MEASURE:
      UiChDeleteMeasure(id, static_cast<const FrameMsgMeasure*>(param));
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
