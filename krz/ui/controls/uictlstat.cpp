/*
 * Builds a stat line from two text children, and defines the framed value box, a small plus button
 * and a titled panel. The line creates its children on create, places or measures them through one
 * shared routine that starts from the right, and passes name, text and number messages on to the
 * child concerned. The value box is a text control with a second procedure added for the panel
 * look. Messages that a class does not answer itself go on to FrameDefProc, which also carries the
 * base procedures named in the class info.
 */
#include "krz/ui/controls/uictlstat.h"

#include "base/rtl/assert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictlskin.h"

namespace {

constexpr uint32_t NAME_STYLES = 0x80300;
constexpr uint32_t VALUE_STYLES = 0x300;
constexpr uint32_t ALL_MOUSE_FLAGS = 0xffffffff;
constexpr uint32_t VALUE_PLACEMENT =
    FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER | FRAME_MARGINS_ADVANCE_X;  // 0x8A
constexpr uint32_t NAME_PLACEMENT =
    FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_ADVANCE_X;  // 0x86
// The order is left, bottom, right, top, so 2 units are kept below and above the children.
constexpr FrameMsgInsets STAT_INSETS{0, 2, 0, 2};
constexpr uint32_t VALUE_ADDED_STYLES = 0xa4000;
constexpr uint32_t VALUE_TEXT_EFFECTS = 64;
constexpr float VALUE_BOTTOM_LESS = 2;
constexpr uint32_t PLUS_ADDED_STYLES = CTL_BTN_STYLE_PUSHLIKE;
constexpr uint32_t PLUS_STRING = 8;

// The stat line's record in its class word.
struct Stat {
  FrameId frameId;
};

FrameId Child(FrameId id, int32_t code) { return FrameGetChild(id, code); }

void StatCreate(const FrameMsgHeader* hdr) {
  // The class word must be zero on create: it takes ownership of the Stat allocated here, which
  // the destroy case deletes.
  ASSERTMSG(!*hdr->param, "!*hdr.param");
  *hdr->param = reinterpret_cast<uintptr_t>(new Stat{hdr->frameId});
  const FrameId id = hdr->frameId;
  const FrameId name = FrameCreate(id, NAME_STYLES, UI_CTL_STAT_CHILD_NAME, CtlTextProc, 0, nullptr);
  // The line is checked again after its first child is created, so no second child is made under a
  // line that has gone meanwhile.
  if (!FrameIsValid(id)) return;
  if (FrameIsValid(name)) {
    const uint32_t color = UI_CTL_STAT_NAME_COLOR;
    CtlTextSetColor(name, &color);
    FrameSetMouseFlags(name, 0, ALL_MOUSE_FLAGS);
  }
  const FrameId value =
      FrameCreate(id, VALUE_STYLES, UI_CTL_STAT_CHILD_VALUE, UiCtlStatValueProc, 0, nullptr);
  if (FrameIsValid(value)) FrameSetMouseFlags(value, 0, ALL_MOUSE_FLAGS);
}

// Places (or, with measured, only measures) the value box at the right and
// the name at the left of {0, 0, width, height}; returns the space taken.
Vec2 StatPlace(FrameId id, float width, float height, bool measure) {
  // r is the space still free. The value takes its part from the right first and the name gets
  // what remains, so the order of the two calls matters in both branches.
  FrameRect r{0, 0, width, height};
  Vec2 occupied{};
  const FrameId value = Child(id, UI_CTL_STAT_CHILD_VALUE);
  const FrameId name = Child(id, UI_CTL_STAT_CHILD_NAME);
  if (measure) {
    if (value) FrameMarginsMeasure(value, VALUE_PLACEMENT, &r, &occupied, nullptr);
    // The gap counts only when both children exist: a value 35 wide and a name 60 wide measure 35
    // + 5 + 60 = 100. Placing adds no gap of its own; the 5 units come from the measured width.
    if (value && name) FrameMarginsAdvance(UI_CTL_STAT_GAP, VALUE_PLACEMENT, &r, &occupied);
    if (name) FrameMarginsMeasure(name, NAME_PLACEMENT, &r, &occupied, nullptr);
  } else {
    if (value) FrameSetMargins(value, VALUE_PLACEMENT, &r, nullptr);
    if (name) FrameSetMargins(name, NAME_PLACEMENT, &r, nullptr);
  }
  return occupied;
}

void StatSetNumber(FrameId id, int32_t number) {
  const FrameId value = Child(id, UI_CTL_STAT_CHILD_VALUE);
  if (!value) return;
  // The magnitude in unsigned 32 bits: -2147483648 has one.
  const bool negative = number < 0;
  // Subtracting as uint32_t wraps where negating the int32_t could overflow. For -3 the conversion
  // gives 4294967293, and 0 minus that is 3; for -2147483648 it gives 2147483648, which negates to
  // itself.
  const uint32_t magnitude = negative ? 0u - uint32_t(number) : uint32_t(number);
  CtlTextSetCodedText(value, TextEncodeParams(negative ? UI_CTL_STAT_STRING_NEGATIVE
                                                       : UI_CTL_STAT_STRING_NUMBER,
                                              uint32_t(TEXT_PARAM_NUMBER_1), magnitude, 0u));
}

// The value box's frame: the plain panel with a bottom inset 2 smaller.
uintptr_t ValueBoxProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The panel answers first, so its insets are already in reply when the bottom one is reduced,
  // for example from 4 to 2.
  const uintptr_t result = UiCtlPanelProc(hdr, param, reply);
  if (hdr->msgId == FRAME_MSG_INSETS && reply)
    static_cast<FrameMsgInsets*>(reply)->bottom -= VALUE_BOTTOM_LESS;
  return result;
}

}  // namespace

uintptr_t UiCtlStatProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      StatCreate(hdr);
      break;
    case FRAME_MSG_DESTROY:
      if (hdr->param) {
        // The word is zeroed along with the delete, so no pointer to the freed record stays behind
        // while the message goes on to FrameDefProc.
        delete reinterpret_cast<Stat*>(*hdr->param);
        *hdr->param = 0;
      }
      break;
    case FRAME_MSG_INSETS:
      ASSERTMSG(reply, "clientBorder");
      *static_cast<FrameMsgInsets*>(reply) = STAT_INSETS;
      return 0;
    case FRAME_MSG_REMEASURED: {
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      StatPlace(id, msg->clientWidth, msg->clientHeight, false);
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      const auto* msg = static_cast<const FrameMsgMeasure*>(param);
      // Measuring runs the same value-then-name order as placing but moves no child; the size is
      // written only if the sender gave a place for it.
      const Vec2 size = StatPlace(id, msg->width, msg->height, true);
      if (msg->result) *msg->result = size;
      return 0;
    }
    case UI_CTL_STAT_MSG_SET_NAME: {
      ASSERTMSG(param, "codedName");
      const FrameId name = Child(id, UI_CTL_STAT_CHILD_NAME);
      // A name sent when the child does not exist is dropped without an error; the value's text
      // and number are treated the same way.
      if (name) CtlTextSetCodedText(name, static_cast<const wchar*>(param));
      return 0;
    }
    case UI_CTL_STAT_MSG_SET_TEXT: {
      ASSERTMSG(param, "codedText");
      const FrameId value = Child(id, UI_CTL_STAT_CHILD_VALUE);
      if (value) CtlTextSetCodedText(value, static_cast<const wchar*>(param));
      return 0;
    }
    case UI_CTL_STAT_MSG_SET_NUMBER:
      // The number travels inside the pointer. -3 arrives as 0xFFFFFFFD; the cast to uint32_t
      // drops any upper half of a 64-bit pointer and the one to int32_t brings the sign back.
      StatSetNumber(id, int32_t(uint32_t(reinterpret_cast<uintptr_t>(param))));
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlStatValueProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      // The styles are added with OR, so those the creator asked for stay set.
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->styles |= VALUE_ADDED_STYLES;
      UiCtlSkinSetBase(param, CtlTextProc);
      break;
    }
    case FRAME_MSG_CREATE: {
      // The text class handles create before its colour and effects are set. The frame is checked
      // for validity afterwards, since the calls below need a live frame.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      const FrameId id = hdr->frameId;
      if (!FrameIsValid(id)) return result;
      const uint32_t color = UI_CTL_STAT_VALUE_COLOR;
      CtlTextSetColor(id, &color);
      CtlTextSetEffectFlags(id, VALUE_TEXT_EFFECTS);
      // The box procedure joins the same frame as a further class, which is how a text control
      // gets the panel's look and insets without a child of its own.
      if (FrameIsValid(id)) FrameAddClass(id, ValueBoxProc, 0);
      return result;
    }
    case FRAME_MSG_MEASURE: {
      // The text's own size must be known before the minimum is applied: a width of 8 becomes 23,
      // while 40 stays. The minimum is for the content without insets, so with 6 units at each
      // side the frame is 35 wide. The height is left as measured.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      const auto* msg = static_cast<const FrameMsgMeasure*>(param);
      if (msg && msg->result && msg->result->x < UI_CTL_STAT_VALUE_MIN_WIDTH)
        msg->result->x = UI_CTL_STAT_VALUE_MIN_WIDTH;
      return result;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlPlusBtnProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    auto* info = static_cast<FrameClassInfo*>(param);
    *info->styles |= PLUS_ADDED_STYLES;
    *info->baseFlags = UI_CTL_BTN_FLAG_SMALL;
    // The default caption is set only when the creator passed no parameter, so a caption of the
    // creator's own reaches the button unchanged.
    if (!info->createParam)
      *info->baseParam = reinterpret_cast<uintptr_t>(
          TextEncodeParams(PLUS_STRING, uint32_t(TEXT_PARAM_LITERAL_1), u"+", 0u));
    UiCtlSkinSetBase(param, UiCtlBtnProc);
  }
  return FrameDefProc(hdr, param, reply);
}

namespace {

// The 20 units are at the top. They match the part of the title strip that reaches down into the
// frame: the strip is 32 high and 12 of that lies above the frame's edge.
constexpr FrameMsgInsets TITLED_INSETS{0, 0, 0, 20};
constexpr ImgDims TITLE_ART{128, 32};
constexpr float TITLE_STRIP_HEIGHT = 32;
constexpr float TITLE_STRIP_SIDE = 8;
constexpr float TITLE_TEXT_SIDE = 32;
constexpr float TITLE_TEXT_HEIGHT = 20;
constexpr uint32_t TITLE_LAYOUT_FLAGS = 0x14;
constexpr int32_t TITLE_TEXT_STYLE = 1;
constexpr uint32_t TITLE_TEXT_FLAGS = 0x40;
constexpr uint32_t STRIP_LAYER = 0;
constexpr uint32_t TITLE_LAYER = 3;

void TitledPaint(FrameId id, const FrameMsgPaint& paint) {
  const FrameRect& f = paint.frameRect;
  // y grows upwards, so y1 is the top edge. For a frame {0, 0, 200, 100} r is {-3, -5, 203, 112},
  // the strip {5, 80, 195, 112} and the title text {29, 92, 171, 112}.
  const FrameRect r{f.x0 - 3, f.y0 - 5, f.x1 + 3, f.y1 + 12};
  // The shift binds tighter than the &, so this tests bit 0 and the title's check below tests bit
  // 3. A layer gets new content only when its own bit is set.
  if (paint.invalid & 1u << STRIP_LAYER)
    UiCtlAddArtBorder(id,
                      {r.x0 + TITLE_STRIP_SIDE, r.y1 - TITLE_STRIP_HEIGHT, r.x1 - TITLE_STRIP_SIDE,
                       r.y1},
                      UI_CTL_TITLED_PANEL_ART_TITLE, TITLE_ART, STRIP_LAYER);
  if (paint.invalid & 1u << TITLE_LAYER) {
    const wchar* title = FrameGetTitle(id);
    // A null or empty title leaves the strip without text.
    if (title && *title)
      FrameContentAddText(id, title, uint32_t(-1),
                          {r.x0 + TITLE_TEXT_SIDE, r.y1 - TITLE_TEXT_HEIGHT, r.x1 - TITLE_TEXT_SIDE,
                           r.y1},
                          TITLE_LAYOUT_FLAGS, TITLE_TEXT_STYLE, TITLE_TEXT_FLAGS,
                          UI_CTL_TITLED_PANEL_TITLE_COLOR, nullptr, nullptr, TITLE_LAYER);
  }
}

}  // namespace

uintptr_t UiCtlTitledPanelProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
      TitledPaint(hdr->frameId, *static_cast<const FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_INSETS:
      // The insets are answered here in full and do not reach FrameDefProc, unlike painting, which
      // goes on to it after the strip and title are added.
      return UiCtlSkinReply(reply, TITLED_INSETS);
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
