/*
 * Handles the frame messages of the dialog. Creation builds the children, then asks the dialog's
 * own classes for skins; later, child notifications are turned into the dialog's codes and sent to
 * the parent, which normally ends the dialog. Layout and measure run the same placement code, so
 * the measured size matches what is later placed. The icon list is process-wide state, read when a
 * dialog is created and held until it is replaced, released or its event context shuts down.
 * Creating a child, sending a message or notifying the parent can run handlers that destroy the
 * dialog, hence the repeated FrameIsValid checks.
 */
#include "engine/dialog/dlgmsg.h"

#include <algorithm>

#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/event/event.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frrect.h"

namespace {

constexpr uint32_t CHILD_FRAME_STYLES = FRAME_STYLE_PARENT_REMEASURE | FRAME_STYLE_PARENT_SIZE;
constexpr uint32_t PUSH_STYLES = CTL_BTN_STYLE_PUSHLIKE | 0x200000;  // width factor 4.5
// A lower bound, not a fixed width: a button whose content needs more may grow.
constexpr float BUTTON_MIN_WIDTH = 120;
constexpr float ICON_SIZE = 56;
constexpr float ICON_GAP = 10;
constexpr float ICON_RIGHT_GAP = 20;
constexpr float TOP_GAP = 10;
constexpr float CHECK_GAP = 10;
constexpr float BOTTOM_GAP_CHECK = 16;
constexpr float BOTTOM_GAP = 14;
constexpr float MIN_WIDTH = 330;
constexpr float MIN_HEIGHT = 130;

// Each button is put at the bottom right and uses up width, so the next one in BUTTON_ORDER lands
// to its left.
constexpr uint32_t PLACE_BUTTON =
    FRAME_MARGINS_ADVANCE_X | FRAME_MARGINS_RIGHT | FRAME_MARGINS_BOTTOM;
constexpr uint32_t PLACE_ICON = FRAME_MARGINS_ADVANCE_X | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;
constexpr uint32_t PLACE_CHECK =
    FRAME_MARGINS_ADVANCE_Y | FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM;
constexpr uint32_t PLACE_VIEW = FRAME_MARGINS_ADVANCE_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;

// The buttons along the bottom edge, right to left.
constexpr int32_t BUTTON_ORDER[] = {DLG_MSG_CHILD_BTN_CANCEL, DLG_MSG_CHILD_BTN_5,
                                    DLG_MSG_CHILD_BTN_4, DLG_MSG_CHILD_BTN_6};

// Holds one reference of its own, or null. Dialogs read it while they are created, so a new list
// does not change the icons of dialogs already open.
HFrameImageList g_imageList = nullptr;
// True while OnShutdown is registered, so that it is unregistered once and not twice.
bool g_releaseRegistered = false;

// Clears the pointer after closing, so a second call finds nothing to close.
void ReleaseImageList() {
  if (g_imageList) HandleClose(g_imageList);
  g_imageList = nullptr;
}

// Event 6 of the context that set the list: the list goes with the context.
void OnShutdown(const EventInfo*, const void*) {
  // The handler also removes itself and clears the flag; otherwise the next DlgMsgSetImageList
  // would try to unregister a handler of a context that has ended.
  ReleaseImageList();
  EventHandlerUnregister(EVENT_SHUTDOWN, OnShutdown);
  g_releaseRegistered = false;
}

// The button starts without a caption; the SET_BTN messages supply it later.
FrameId CreateButton(FrameId dialog, int32_t code, uint32_t btnStyles) {
  return FrameCreate(dialog, CHILD_FRAME_STYLES | PUSH_STYLES | btnStyles, code, CtlBtnProc, 0,
                     nullptr);
}

// Picks the buttons from the style bits. 0x8000 with 0x1000 gives 5 (default) and 2 (cancel), and
// is tested first, so it wins even if the bits for three buttons are set too. 0x10000 with 0x4000
// gives 6 and 4, and 0x1000 adds 2. Other combinations give a single button.
void CreateButtons(FrameId id, uint32_t styles) {
  const uint32_t def = CTL_BTN_STYLE_DEFAULT, cancel = CTL_BTN_STYLE_CANCEL;
  bool pair = styles & DLG_MSG_STYLE_BTN_PAIR;
  bool five = styles & DLG_MSG_STYLE_BTN_DEFAULT5;
  // Both bits are needed: 0x10000 or 0x4000 alone falls through to the single button.
  bool triple = (styles & DLG_MSG_STYLE_BTN_DEFAULT6) && (styles & DLG_MSG_STYLE_BTN_MIDDLE);
  if (five && pair) {
    CreateButton(id, DLG_MSG_CHILD_BTN_5, def);
    if (FrameIsValid(id)) CreateButton(id, DLG_MSG_CHILD_BTN_CANCEL, cancel);
  } else if (triple) {
    CreateButton(id, DLG_MSG_CHILD_BTN_6, def);
    if (!FrameIsValid(id)) return;
    if (pair) {
      CreateButton(id, DLG_MSG_CHILD_BTN_4, 0);
      if (FrameIsValid(id)) CreateButton(id, DLG_MSG_CHILD_BTN_CANCEL, cancel);
    } else {
      // With two buttons there is no button 2, so button 4 takes the cancel role.
      CreateButton(id, DLG_MSG_CHILD_BTN_4, cancel);
    }
  } else {
    // The lone button is both default and cancel, so Enter and Escape both reach it.
    CreateButton(id, five ? DLG_MSG_CHILD_BTN_5 : DLG_MSG_CHILD_BTN_CANCEL, def | cancel);
  }
}

// When several icon bits are set, image 2 wins over 0 and 0 over 1: 0x80000 with 0x40000 gives 0.
// The caller has already checked that at least one bit is set.
uint32_t IconIndex(uint32_t styles) {
  if (styles & DLG_MSG_STYLE_ICON_2) return 2;
  if (styles & DLG_MSG_STYLE_ICON_0) return 0;
  return 1;
}

// Builds the children for the styles, then fills in the text and the icon. It returns as soon as
// the dialog is gone, since the id can no longer take children.
void Create(FrameId id, uint32_t styles, const wchar* coded) {
  FrameId icon = 0;
  if (styles & DLG_MSG_STYLE_ICON) {
    icon = FrameCreate(id, 0, DLG_MSG_CHILD_ICON, CtlImgProc, 0, nullptr);
    if (!FrameIsValid(id)) return;
  }
  // The view creates its page from these parameters. They live on the stack, so they must be used
  // during FrameCreate.
  CtlViewFrameParams page{0, CtlTextMlProc, 0};
  FrameCreate(id, CHILD_FRAME_STYLES | CTL_VIEW_STYLE_SCROLL_ON_RIGHT, DLG_MSG_CHILD_VIEW,
              CtlViewProc, reinterpret_cast<uintptr_t>(&page), nullptr);
  if (!FrameIsValid(id)) return;
  CreateButtons(id, styles);
  if (!FrameIsValid(id)) return;
  if (styles & DLG_MSG_STYLE_BTN_CHECK) {
    FrameCreate(id, CHILD_FRAME_STYLES | CTL_BTN_STYLE_CHECK, DLG_MSG_CHILD_BTN_CHECK, CtlBtnProc,
                0, nullptr);
    if (!FrameIsValid(id)) return;
  }
  // Sent after the view exists, because the message handler looks the view up and drops the text
  // if there is none.
  if (coded) {
    FrameSendMessage(id, DLG_MSG_MSG_SET_TEXT, const_cast<wchar*>(coded), nullptr);
    if (!FrameIsValid(id)) return;
  }
  // Without a list the icon frame stays empty but still takes its 56 x 56 place in the layout.
  if (icon && FrameIsValid(icon) && g_imageList) {
    CtlImgImage image{};
    image.material =
        FrameImageListGetImage(g_imageList, IconIndex(styles), &image.texSize, &image.texPos);
    image.dims = FrameImageListGetDims(g_imageList);
    FrameSendMessage(icon, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
    // The material handle obtained above belongs to this function, so it is closed once the icon
    // has handled the message.
    if (image.material) HandleClose(image.material);
  }
}

// Message 10: the skins of a derived dialog.
void Created(FrameId id) {
  // Zeroed because DlgMsgProc leaves the reply alone; a null skin then means that no class asked
  // for one.
  DlgMsgSkins skins{};
  FrameSendMessage(id, DLG_MSG_MSG_GET_SKINS, nullptr, &skins);
  if (!FrameIsValid(id)) return;
  if (skins.buttonSkin) {
    // Relies on the codes 2 to 6 being consecutive. The check button, code 3, gets the button skin
    // too, and codes without a child are skipped.
    for (int32_t code = DLG_MSG_CHILD_BTN_CANCEL; code <= DLG_MSG_CHILD_BTN_6; ++code)
      if (FrameId btn = FrameGetChild(id, code))
        FrameAddClass(btn, skins.buttonSkin, CLASS_FLAG_DISPATCHABLE);
  }
  if (skins.viewSkin) {
    if (FrameId view = FrameGetChild(id, DLG_MSG_CHILD_VIEW))
      FrameAddClass(view, skins.viewSkin, CLASS_FLAG_DISPATCHABLE);
  }
}

// Translates a child's notification into the dialog's own. Link and push button reports go through
// DlgMsgNotify, which may destroy the dialog; a check change goes straight to the parent and
// leaves it open.
void Notification(FrameId id, const FrameNotifyRecord& rec) {
  switch (rec.childCode) {
    case DLG_MSG_CHILD_VIEW:
      if (rec.code == CTL_TEXTML_NOTIFY_CLICKED) DlgMsgNotify(id, DLG_MSG_NOTIFY_LINK, rec.value1);
      break;
    case DLG_MSG_CHILD_BTN_CHECK:
      if (rec.code == CTL_BTN_NOTIFY_CHECKED)
        FrameNotifyParent(id, DLG_MSG_NOTIFY_CHECK, 1, 0);
      else if (rec.code == CTL_BTN_NOTIFY_UNCHECKED)
        FrameNotifyParent(id, DLG_MSG_NOTIFY_CHECK, 0, 0);
      break;
    case DLG_MSG_CHILD_BTN_CANCEL:
    case DLG_MSG_CHILD_BTN_4:
    case DLG_MSG_CHILD_BTN_5:
    case DLG_MSG_CHILD_BTN_6:
      if (rec.code == CTL_BTN_NOTIFY_CLICKED) {
        // Indexed by child code minus 2: child 4 gives index 2, which is DLG_MSG_NOTIFY_BTN4 (9).
        // The 0 fills the slot of child 3, which has its own case above.
        static constexpr uint32_t CODES[] = {DLG_MSG_NOTIFY_BTN2, 0, DLG_MSG_NOTIFY_BTN4,
                                             DLG_MSG_NOTIFY_BTN5, DLG_MSG_NOTIFY_BTN6};
        DlgMsgNotify(id, CODES[rec.childCode - DLG_MSG_CHILD_BTN_CANCEL], 0);
      }
      break;
    default:
      break;
  }
}

// A caption for a button the styles did not create is ignored, but a null caption is an assertion
// failure.
void SetCaption(FrameId id, int32_t code, const void* caption) {
  ASSERTMSG(caption, "codedText");
  FrameId btn = FrameGetChild(id, code);
  if (!btn) return;
  CtlBtnSetText(btn, static_cast<const wchar*>(caption));
  if (FrameIsValid(id)) FrameInvalidate(id);
}

// The placements of the layout, shared with the measure: with occupied sizes
// given, each group is measured into its own size instead of being placed.
struct Placer {
  // Run walks the children in one fixed order for both modes. Each Vec2 collects the size of its
  // group when measuring and stays zero when placing.
  FrameId id;
  bool measure;
  Vec2 buttons{}, icon{}, check{}, text{};

  void Place(FrameId child, uint32_t flags, FrameRect* m, Vec2* occupied,
             FrameMarginsParams* params) {
    if (measure)
      FrameMarginsMeasure(child, flags, m, occupied, params);
    else
      FrameSetMargins(child, flags, m, params);
  }
  void Gap(float amount, uint32_t flags, FrameRect* m, Vec2* occupied) {
    if (measure)
      FrameMarginsAdvance(amount, flags, m, occupied);
    else
      FrameMarginsShrink(amount, flags, m);
  }

  // Works inwards from the edges: buttons at the bottom, icon at the left, check button above the
  // buttons, and the view last in what remains. The order matters because each step shrinks the
  // rectangle the next one gets.
  void Run(const FrameRect& client) {
    FrameRect m = client;
    float tallest = 0;
    for (int32_t code : BUTTON_ORDER) {
      FrameId btn = FrameGetChild(id, code);
      if (!btn) continue;
      FrameMarginsParams p{};
      p.inputMask = FrameMarginsParams::INPUT_WIDTH_AT_LEAST;
      p.width = BUTTON_MIN_WIDTH;
      Place(btn, PLACE_BUTTON, &m, &buttons, &p);
      // Place writes outHeight, so the tallest button decides how much the row takes.
      tallest = std::max(tallest, p.outHeight);
    }
    // The row used up width from the right; the rest starts again from the full client width, less
    // the height of the row.
    m = client;
    FrameMarginsShrink(tallest, FRAME_MARGINS_BOTTOM, &m);
    FrameId iconFrame = FrameGetChild(id, DLG_MSG_CHILD_ICON);
    if (iconFrame) {
      FrameMarginsParams p{};
      p.inputMask = FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT;
      p.width = p.height = ICON_SIZE;
      Place(iconFrame, PLACE_ICON, &m, &icon, &p);
      Gap(ICON_GAP, FRAME_MARGINS_LEFT, &m, &icon);
    }
    float bottomGap = BOTTOM_GAP;
    if (FrameId checkFrame = FrameGetChild(id, DLG_MSG_CHILD_BTN_CHECK)) {
      Gap(CHECK_GAP, FRAME_MARGINS_BOTTOM, &m, &check);
      Place(checkFrame, PLACE_CHECK, &m, &check, nullptr);
      bottomGap = BOTTOM_GAP_CHECK;
    }
    // Counted in the check group even when there is no check button, so that Measure includes this
    // gap in the height.
    Gap(bottomGap, FRAME_MARGINS_BOTTOM, &m, &check);
    Gap(TOP_GAP, FRAME_MARGINS_TOP, &m, &text);
    // With an icon, 56 + 10 + 20 = 86 units of the width go to the icon and its gaps.
    if (iconFrame) Gap(ICON_RIGHT_GAP, FRAME_MARGINS_RIGHT, &m, &text);
    if (FrameId view = FrameGetChild(id, DLG_MSG_CHILD_VIEW))
      Place(view, PLACE_VIEW, &m, &text, nullptr);
  }
};

void Layout(FrameId id, const FrameMsgRemeasured& msg) {
  Placer placer{id, false};
  placer.Run({0, 0, msg.clientWidth, msg.clientHeight});
}

// Measures against a fixed column instead of the offered width: 360, or 560 when wide, plus 40
// with an icon. A negative offered height is taken as 0.
void Measure(FrameId id, uint32_t styles, const FrameMsgMeasure& msg) {
  float column = (styles & DLG_MSG_STYLE_WIDE) ? 560.0f : 360.0f;
  if (FrameGetChild(id, DLG_MSG_CHILD_ICON)) column += 40;
  Placer placer{id, true};
  placer.Run({0, 0, column, std::max(msg.height, 0.0f)});
  // The icon and text stand side by side, so their widths add up and the taller one counts for the
  // height; the button and check rows are stacked below them.
  float width = std::max({placer.buttons.x, placer.check.x, placer.text.x + placer.icon.x});
  float height = placer.buttons.y + placer.check.y + std::max(placer.icon.y, placer.text.y);
  if (msg.result) *msg.result = {std::max(width, MIN_WIDTH), std::max(height, MIN_HEIGHT)};
}

}  // namespace

// The parent is told first, so its handler can still query the dialog, for instance its check
// state. Callers must test the id afterwards.
void DlgMsgNotify(FrameId dialog, uint32_t code, uintptr_t value) {
  FrameNotifyParent(dialog, code, value, 0);
  if (FrameIsValid(dialog) && !FrameTestStyles(dialog, DLG_MSG_STYLE_STAY_OPEN))
    FrameDestroy(dialog);
}

void DlgMsgSetImageList(HFrameImageList imageList) {
  ASSERTMSG(imageList, "imageList");
  HFrameImageList old = g_imageList;
  // The new reference is taken before the old one is closed, so setting the same list again cannot
  // drop its last reference in between.
  g_imageList = HandleDuplicate(imageList);
  if (old) HandleClose(old);
  // One registration at a time: an earlier one goes first.
  if (g_releaseRegistered) EventHandlerUnregister(EVENT_SHUTDOWN, OnShutdown);
  EventHandlerRegister(EVENT_SHUTDOWN, OnShutdown, 0);
  g_releaseRegistered = true;
}

HFrameImageList DlgMsgGetImageList() { return g_imageList; }

// Both parts are guarded, so calling this with no list set does nothing.
void DlgMsgReleaseImageList() {
  if (g_releaseRegistered) EventHandlerUnregister(EVENT_SHUTDOWN, OnShutdown);
  g_releaseRegistered = false;
  ReleaseImageList();
}

// After its own work a message goes on to FrameDefProc. Creation and notification cases return 0
// instead when the dialog was destroyed on the way, as there is no frame left to pass the message
// to.
uintptr_t DlgMsgProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->baseProc = CtlDefDlgProc;
      *info->styles |= FRAME_STYLE_POPUP | FRAME_STYLE_MODAL;
      break;
    }
    case FRAME_MSG_CREATE:
      // The param points at the create parameter, which is itself the coded message or null.
      Create(id, hdr->styles,
             reinterpret_cast<const wchar*>(*static_cast<const uintptr_t*>(param)));
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_CREATED:
      Created(id);
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_NOTIFY:
      Notification(id, *static_cast<const FrameNotifyRecord*>(param));
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_REMEASURED:
      Layout(id, *static_cast<const FrameMsgRemeasured*>(param));
      break;
    case FRAME_MSG_MEASURE:
      Measure(id, hdr->styles, *static_cast<const FrameMsgMeasure*>(param));
      break;
    case DLG_MSG_MSG_GET_SKINS:
      // The sender zeroed the reply; a derived class above has answered.
      break;
    case DLG_MSG_MSG_GET_CHECKED:
      // The caller must supply the reply and the dialog must have the check style; asking a dialog
      // without one is treated as a programming error.
      ASSERTMSG(reply, "isChecked");
      ASSERTMSG(FrameTestStyles(id, DLG_MSG_STYLE_BTN_CHECK),
                "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
      if (FrameId check = FrameGetChild(id, DLG_MSG_CHILD_BTN_CHECK))
        *static_cast<uint32_t*>(reply) = CtlBtnGetChecked(check) ? 1 : 0;
      else
        *static_cast<uint32_t*>(reply) = 0;
      break;
    case DLG_MSG_MSG_SET_TEXT: {
      ASSERTMSG(param, "codedText");
      if (FrameId view = FrameGetChild(id, DLG_MSG_CHILD_VIEW))
        CtlTextMlSetCodedText(view, static_cast<const wchar*>(param));
      if (FrameIsValid(id)) FrameInvalidate(id);
      break;
    }
    case DLG_MSG_MSG_SET_BTN2_TEXT:
      SetCaption(id, DLG_MSG_CHILD_BTN_CANCEL, param);
      break;
    case DLG_MSG_MSG_SET_CHECKED:
      ASSERTMSG(FrameTestStyles(id, DLG_MSG_STYLE_BTN_CHECK),
                "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
      if (FrameId check = FrameGetChild(id, DLG_MSG_CHILD_BTN_CHECK))
        CtlBtnSetChecked(check, reinterpret_cast<uintptr_t>(param) != 0);
      break;
    case DLG_MSG_MSG_SET_CHECK_TEXT:
      SetCaption(id, DLG_MSG_CHILD_BTN_CHECK, param);
      break;
    case DLG_MSG_MSG_SET_BTN4_TEXT:
      SetCaption(id, DLG_MSG_CHILD_BTN_4, param);
      break;
    case DLG_MSG_MSG_SET_BTN5_TEXT:
      SetCaption(id, DLG_MSG_CHILD_BTN_5, param);
      break;
    case DLG_MSG_MSG_SET_BTN6_TEXT:
      SetCaption(id, DLG_MSG_CHILD_BTN_6, param);
      break;
    case DLG_MSG_MSG_SET_ICON:
      ASSERTMSG(param, "image");
      // Replaces whatever the icon shows; a dialog created without an icon style has no such child
      // and ignores the image.
      if (FrameId icon = FrameGetChild(id, DLG_MSG_CHILD_ICON))
        FrameSendMessage(icon, CTL_IMG_MSG_SET_IMAGE, param, nullptr);
      if (FrameIsValid(id)) FrameInvalidate(id);
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
