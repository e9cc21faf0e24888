// The placement container (see uiplacementcontainer.h).
#include "krz/ui/uiplacementcontainer.h"

#include "base/rtl/assert.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/uiapi.h"

namespace {

// Added to whatever styles the caller asks for, so items cannot opt out of them.
constexpr uint32_t kItemStyles = FRAME_STYLE_PARENT_REMEASURE | FRAME_STYLE_PARENT_SIZE;

// Children are placed independently of each other: two of them with the same anchor overlap.
void LayOut(FrameId id, uint32_t anchor, float w, float h) {
  for (FrameId child = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(id, FRAME_REL_NEXT_SIBLING, child)) {
    const Vec2 size = FrameCalcSize(child, {w, h});
    // Centred first, then overridden per axis. With w 400 and a child 100 wide, x is 150, or 0 on
    // the left, or 300 on the right. If both flags of an axis were set, the first one tested would
    // win.
    float x = (w - size.x) / 2, y = (h - size.y) / 2;
    if (anchor & UI_ANCHOR_LEFT)
      x = 0;
    else if (anchor & UI_ANCHOR_RIGHT)
      x = w - size.x;
    if (anchor & UI_ANCHOR_NEAR_Y)
      y = 0;
    else if (anchor & UI_ANCHOR_FAR_Y)
      y = h - size.y;
    FrameSetRect(child, {x, y}, size);
  }
}

// The child code is the value of the pointer itself. A code without a child is the caller's error
// and asserts.
FrameId ChildOf(FrameId id, void* param, const char* what) {
  const FrameId child = FrameGetChild(id, int32_t(reinterpret_cast<intptr_t>(param)));
  ASSERTMSG(child, what);
  return child;
}

}  // namespace

uintptr_t UiPlacementContainerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    // The frame's own word holds the anchor flags: the create parameter serves until the first
    // geometry message replaces it.
    case FRAME_MSG_CREATE:
      *hdr->param = *static_cast<const uintptr_t*>(param);
      FrameSetMouseFlags(id, 0, ~0u);
      break;
    case FRAME_MSG_GEOMETRY: {
      const auto* g = static_cast<const FrameMsgGeometry*>(param);
      const float pos[2] = {g->x, g->y}, size[2] = {g->width, g->height};
      const float parent[2] = {g->parentWidth, g->parentHeight};
      const uint32_t anchor = UiCalcAnchorFlags(pos, size, parent, false);
      // Laying out again is only worth it when the nearest edge has changed; a move that keeps the
      // anchor leaves the children where they are.
      if (anchor != uint32_t(*hdr->param)) {
        *hdr->param = anchor;
        FrameUpdateLayout(id);
      }
      break;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      LayOut(id, uint32_t(*hdr->param), m->clientWidth, m->clientHeight);
      break;
    }
    // Answers with the whole offered size and skips the default handling, which makes the
    // container fill its space whatever its children need.
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      *m->result = {m->width, m->height};
      return 0;
    }
    case UI_PLACEMENT_MSG_ADD: {
      const auto* item = static_cast<const UiPlacementItemCreate*>(param);
      const FrameId child = FrameCreate(id, item->styles | kItemStyles, item->childCode,
                                        item->proc, item->createParam, nullptr);
      // The reply is optional here, unlike in UI_PLACEMENT_MSG_GET, which asserts it.
      if (reply) *static_cast<FrameId*>(reply) = child;
      return child;
    }
    case UI_PLACEMENT_MSG_REMOVE:
      FrameDestroy(ChildOf(id, param, "itemFrame"));
      return 0;
    case UI_PLACEMENT_MSG_GET: {
      const FrameId child = ChildOf(id, param, "itemFrame");
      ASSERTMSG(reply, "itemFrame");
      *static_cast<FrameId*>(reply) = child;
      return child;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

FrameId UiPlacementContainerAddItem(FrameId container, uint32_t styles, int32_t childCode,
                                    FrameProc proc, uintptr_t createParam) {
  UiPlacementItemCreate item{styles, childCode, proc, createParam};
  FrameId child = 0;
  FrameSendMessage(container, UI_PLACEMENT_MSG_ADD, &item, &child);
  return child;
}

FrameId UiPlacementContainerGetItem(FrameId container, int32_t childCode) {
  FrameId child = 0;
  // The cast through intptr_t mirrors the one in ChildOf, so negative codes survive the trip.
  FrameSendMessage(container, UI_PLACEMENT_MSG_GET,
                   reinterpret_cast<void*>(intptr_t(childCode)), &child);
  return child;
}
