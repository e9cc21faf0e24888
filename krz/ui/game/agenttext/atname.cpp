/*
 * Runs the frame that shows an agent's name with an optional description. The create message makes
 * an AtName, stores its pointer in the frame's parameter and fills two text children from the
 * overlay record; later messages find the object through that parameter. Updates pass through the
 * same Apply as creation, so both share the text, layer and flag code. Measure and Layout use the
 * same margin, gap and width limits and must stay in agreement. The fade is driven by the tick
 * message, which is registered only while the preference allows fading.
 */
#include "krz/ui/game/agenttext/atname.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/img/imgfmt.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avnotice.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmcam.h"

namespace {

constexpr uint32_t kChildStyles = 0x300;
// The control's layout option gets this bit besides the record's.
constexpr uint32_t kNameLayoutBit = 0x10;
// A layer of -2 or more draws the darker background.
constexpr int32_t kDarkLayer = -2;
// The widest name line, the frame's margin and the gap above a description.
constexpr float kMaxLineWidth = 400;
constexpr float kMargin = 1;
constexpr float kDescGap = 5;
constexpr ImgDims kArt{32, 32};
constexpr uint32_t kArtTexOp = 7;
// Tested in the character flags at creation and in the status message afterwards, so both readings
// depend on the same bit.
constexpr uint32_t kMarkedBit = 0x80000000u;
const wchar kEmpty[] = u"";

// Only the top byte counts: 0x00FFFFFF is no colour here, 0x01000000 is one.
bool HasAlpha(uint32_t argb) { return (argb >> 24) != 0; }

// The overlay texts come from the agent view's records of server data; a
// missing name shows as an empty line instead of ending the client.
const wchar* NameOf(const AvNoticeOverlay& record) {
  if (record.text) return record.text;
  LOG_MSG_ONCE(2, u"AtName: name record of agent %u without a name", record.agent);
  return kEmpty;
}

void SetLine(FrameId child, const wchar* coded, uint32_t hover, int32_t style) {
  CtlTextMlSetCodedText(child, coded);
  if (HasAlpha(hover)) CtlTextMlSetHoverColor(child, &hover);
  FrameSetTextStyle(child, style);
}

FrameId CreateLine(FrameId parent, int32_t code) {
  const FrameId child = FrameCreate(parent, kChildStyles, code, CtlTextMlProc, 0, nullptr);
  FrameSetMouseFlags(child, 0, ~0u);
  return child;
}

// The cast is unchecked and relies on the create message storing nothing but an AtName; a null
// pointer stays null.
AtName* NameFromHeader(const FrameMsgHeader* hdr) { return static_cast<AtName*>(AtBaseFromHeader(hdr)); }

// Both lines must exist whenever the frame is measured or laid out.
bool ChildrenPresent(FrameId frame, FrameId name, FrameId desc) {
  if (name && desc) return true;
  LogMsg(2, u"AtName with no name or desc; child codes:");
  for (FrameId child = FrameGetRelative(frame, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(frame, FRAME_REL_NEXT_SIBLING, child))
    LogMsg(2, u"%u", uint32_t(FrameGetChildCode(child)));
  ASSERTMSG(name, "name");
  ASSERTMSG(desc, "desc");
  return false;
}

// The width is the wider line plus both margins; the height is both lines, the margins and, with a
// description, the gap. A 100 x 20 name with a 150 x 30 description gives 152 x 57; with the
// description hidden it gives 102 x 22.
void Measure(const FrameMsgHeader* hdr, const FrameMsgMeasure* m) {
  const FrameId name = FrameGetChild(hdr->frameId, AT_NAME_CHILD_NAME);
  const FrameId desc = FrameGetChild(hdr->frameId, AT_NAME_CHILD_DESC);
  // On this path the caller's result is left unwritten.
  if (!ChildrenPresent(hdr->frameId, name, desc)) return;
  const Vec2 limits{m->width < kMaxLineWidth ? m->width : kMaxLineWidth, m->height};
  const Vec2 nameSize = FrameCalcSize(name, limits);
  const Vec2 descSize = FrameIsShown(desc) ? FrameCalcSize(desc, limits) : Vec2{0, 0};
  const float width = nameSize.x > descSize.x ? nameSize.x : descSize.x;
  float height = nameSize.y + descSize.y + 2 * kMargin;
  if (descSize.y != 0) height += kDescGap;
  *m->result = {width + 2 * kMargin, height};
}

// y runs up from the bottom edge, so the name is placed down from h and the description starts at
// the margin. In a frame 57 high, a name 20 high goes to y = 36 and the description gets 31 from y
// = 1.
void Layout(const FrameMsgHeader* hdr, const FrameMsgRemeasured* m) {
  const FrameId name = FrameGetChild(hdr->frameId, AT_NAME_CHILD_NAME);
  const FrameId desc = FrameGetChild(hdr->frameId, AT_NAME_CHILD_DESC);
  if (!ChildrenPresent(hdr->frameId, name, desc)) return;
  const float w = m->clientWidth, h = m->clientHeight;
  // Measure adds the margins after the cap, so here they come off before it: a frame 152 wide
  // gives 150, one 500 wide gives 400.
  const float lineWidth = w - 2 * kMargin < kMaxLineWidth ? w - 2 * kMargin : kMaxLineWidth;
  const Vec2 nameSize = FrameCalcSize(name, {lineWidth, h - kMargin});
  FrameSetRect(name, {kMargin, h - nameSize.y - kMargin}, nameSize);
  if (FrameIsShown(desc))
    FrameSetRect(desc, {kMargin, kMargin},
                 {w - 2 * kMargin, h - nameSize.y - kMargin - kDescGap});
}

void Paint(const FrameMsgHeader* hdr, void* param, void* reply, AtName* text) {
  const auto* paint = static_cast<const FrameMsgPaint*>(param);
  const FrameRect& r = paint->frameRect;
  wchar path[FILE_ID_MAX_PATH];
  // The invalid mask has one bit per content layer, and art is added only for a layer whose bit is
  // set.
  if ((text->flags & AT_FLAG_SUBCLASS) && (paint->invalid & 1u << AT_NAME_LAYER_MARKER)) {
    // The marker is a square at the frame's right end, 10 larger than the frame is high: 2 + 8 +
    // height across and 3 + 7 + height down. A frame 22 high gets a 32 x 32 marker.
    FileIdToPath(AT_NAME_ART_MARKER, path);
    FrameContentAddArt(hdr->frameId, {r.x1 - 2, r.y0 - 3, r.x1 + 8 + (r.y1 - r.y0), r.y1 + 7},
                       path, kArt, {0, 0}, kArt, kArtTexOp, 0, AT_NAME_LAYER_MARKER, nullptr);
  }
  if (!(text->flags & AT_FLAG_BACKGROUND)) return;
  const FrameId desc = FrameGetChild(hdr->frameId, AT_NAME_CHILD_DESC);
  // The base procedure paints the one-line form; the border art is used only when a description is
  // shown.
  if (!desc || !FrameIsShown(desc)) {
    AtBaseFrameProc(hdr, param, reply);
  } else if (paint->invalid & 1u << AT_NAME_LAYER_BORDER) {
    FileIdToPath(AT_NAME_ART_BORDER, path);
    FrameContentAddArtBorderThirds(hdr->frameId, {r.x0 - 7, r.y0 - 9, r.x1 + 7, r.y1 + 9}, path,
                                   kArt, kArtTexOp, 0, AT_NAME_LAYER_BORDER, nullptr);
  }
}

}  // namespace

void AtName::Apply(const AvNoticeOverlay& record, bool create) {
  FrameId name = FrameGetChild(frame, AT_NAME_CHILD_NAME);
  FrameId desc = FrameGetChild(frame, AT_NAME_CHILD_DESC);
  // The agent is taken only at creation, so an update cannot move the frame to another agent,
  // whatever its record says.
  if (create) {
    agent = record.agent;
    name = CreateLine(frame, AT_NAME_CHILD_NAME);
    desc = CreateLine(frame, AT_NAME_CHILD_DESC);
  }
  SetLine(name, NameOf(record), record.color, int32_t(record.extra));
  // The sum equals a bitwise or as long as highlighted does not contain 0x10 itself: 1 gives 0x11.
  CtlTextMlSetTextEffects(name, record.highlighted + kNameLayoutBit);
  const bool hasDesc = record.secondText && record.secondText[0];
  // An update without a description leaves the old text in the child and only hides it, which is
  // enough because Measure and Layout skip a hidden description.
  if (hasDesc || create)
    SetLine(desc, hasDesc ? record.secondText : kEmpty, record.secondColor,
            int32_t(record.secondExtra));
  FrameShow(desc, hasDesc ? 1 : 0);
  FrameSetLayer(frame, record.style);
  // Changes one bit and keeps the rest, so the hidden flag survives an update.
  const auto set = [this](uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; };
  set(AT_FLAG_DARK, record.style >= kDarkLayer);
  set(AT_FLAG_BACKGROUND, record.prominent != 0);
  set(AT_FLAG_SELECTABLE, record.prominent2 != 0);
  // The character flags are read just once, here; later changes arrive through AT_NAME_MSG_FLAGS.
  if (create) {
    set(AT_FLAG_SUBCLASS, (AvGetCharFlags(agent) & kMarkedBit) != 0);
    // Stays hidden until the anchor step shows it, so it does not appear before it has a position.
    Hide();
  } else {
    // The description may have come or gone, which switches this layer between background and
    // border.
    FrameInvalidateLayers(frame, 1u << AT_NAME_LAYER_BORDER |
                                     ((flags & AT_FLAG_SUBCLASS) ? 1u << AT_NAME_LAYER_MARKER : 0));
  }
}

void AtName::ApplyFade() {
  Vec3 eye, target;
  float fov = 0;
  GmCamGetPlacement(&eye, &target, &fov);
  Vec3 position{0, 0, 0};
  // The position is asked for only once AvValidate accepts the agent.
  if (AvValidate(agent)) AvGetAgentPos(&position, agent);
  const float dx = position.x - eye.x, dy = position.y - eye.y, dz = position.z - eye.z;
  FrameSetOpacity(frame, AtNameDistanceOpacity(dx * dx + dy * dy + dz * dz));
}

// Stopping the tick and setting full opacity belong together, since the next tick would fade the
// name again. Switching the fade on applies it at once instead of waiting for a tick.
void AtName::SetFadeOff(bool off) {
  if (off) {
    FrameUnregisterMessage(frame, FRAME_MSG_TICK);
    FrameSetOpacity(frame, 1);
  } else {
    FrameRegisterMessage(frame, FRAME_MSG_TICK);
    ApplyFade();
  }
}

// The fade is linear in the squared distance, which spares the caller a square root. At 2000
// units, (4000000 - 1000000) / 8000000 = 0.375, and 0.55 + 0.45 * 0.625 = 0.83125.
float AtNameDistanceOpacity(float distanceSquared) {
  float f = (distanceSquared - 1000000.0f) / 8000000.0f;
  if (!(f > 0)) f = 0;  // a distance that is not a number fades nothing
  if (f > 1) f = 1;
  return 0.55f + 0.45f * (1 - f);
}

uintptr_t AtNameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  AtName* text = NameFromHeader(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* record =
          reinterpret_cast<const AvNoticeOverlay*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(record, "create");
      // The pointer is stored before Apply makes the children, so a message sent here meanwhile
      // already finds the object.
      auto* name = new AtName(hdr->frameId);
      *hdr->param = reinterpret_cast<uintptr_t>(name);
      name->Apply(*record, true);
      // Must follow Apply, because the fade reads the agent that Apply stores.
      name->SetFadeOff(PrefGetFlag(AT_NAME_PREF_NO_FADE) != 0);
      FrameRegisterMessage(hdr->frameId, PREF_MSG_FLAG);
      return 0;
    }
    case FRAME_MSG_DESTROY:
      delete text;
      *hdr->param = 0;
      return 0;
    default:
      break;
  }
  // Create and destroy are handled above because they work without an object; the cases below
  // dereference it.
  if (!text) return 0;
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
      Paint(hdr, param, reply, text);
      return 0;
    case FRAME_MSG_NOTIFY: {
      const auto* notify = static_cast<const FrameNotifyRecord*>(param);
      if (notify->code == FRAME_NOTIFY_DESTROYING)
        ASSERTMSG(FrameIsDestroying(hdr->frameId), "FrameIsDestroying(hdr.frameId)");
      return 0;
    }
    case FRAME_MSG_REMEASURED:
      Layout(hdr, static_cast<const FrameMsgRemeasured*>(param));
      return 0;
    case FRAME_MSG_MEASURE:
      Measure(hdr, static_cast<const FrameMsgMeasure*>(param));
      return 0;
    case FRAME_MSG_TICK:
      text->ApplyFade();
      return 0;
    case AT_NAME_MSG_FLAGS: {
      const auto* status = static_cast<const AvNoticeStatus*>(param);
      ASSERTMSG(status->agent == text->agent, "msg.agentId == m_agent");
      text->flags = (status->status & kMarkedBit) ? text->flags | AT_FLAG_SUBCLASS
                                                   : text->flags & ~AT_FLAG_SUBCLASS;
      // Invalidated whether the bit was set or cleared, so that the icon also disappears.
      FrameInvalidateLayers(hdr->frameId, 1u << AT_NAME_LAYER_MARKER);
      return 0;
    }
    case AT_NAME_MSG_UPDATE:
      text->Apply(*static_cast<const AvNoticeOverlay*>(param), false);
      return 0;
    case PREF_MSG_FLAG: {
      const auto* notice = static_cast<const PrefNotice*>(param);
      // The message also reports other flag preferences, which must not touch the fade.
      if (notice->pref == AT_NAME_PREF_NO_FADE) text->SetFadeOff(notice->value != 0);
      return 0;
    }
    default:
      return AtBaseFrameProc(hdr, param, reply);
  }
}
