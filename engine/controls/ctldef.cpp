/*
 * Moves the keyboard focus through the frame tree and supplies the fallback message handling for
 * controls and dialogs. Tab, dialog activation, a press on a dialog and a dialog that receives the
 * focus lead to CtlDefNavigate with CtlDefTakeFocus as the acceptor. CtlDefNavigate climbs and
 * steps between siblings, and leaves the subtrees to the recursive Search, whose SearchResult says
 * whether to go on. Nothing is kept between calls: the settings of a walk travel in a Walk, while
 * the tree and the focus belong to the frame system.
 */
#include "engine/controls/ctldef.h"

#include "base/rtl/assert.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"

namespace {

// The outcome of a subtree search.
enum SearchResult : int32_t {
  SEARCH_NONE = 0,
  SEARCH_ACCEPTED = 1,
  // Kept apart from SEARCH_ACCEPTED because CtlDefNavigate returns false for it, while
  // CtlDefSearchSubtree reports 1 for both.
  SEARCH_MET_STOP = 2,
};

// Both relations follow the same flag and must be used together: starting at the last child and
// stepping to the next sibling would end after one child.
struct Walk {
  uint32_t flags;
  CtlNavAcceptProc accept;
  uintptr_t user;
  uint32_t ChildRelation() const {
    return (flags & CTL_NAV_BACKWARD) ? FRAME_REL_LAST_CHILD : FRAME_REL_FIRST_CHILD;
  }
  uint32_t SiblingRelation() const {
    return (flags & CTL_NAV_BACKWARD) ? FRAME_REL_PREV_SIBLING : FRAME_REL_NEXT_SIBLING;
  }
};

bool IsDialog(FrameId frameId) { return FrameHasClass(frameId, CtlDefDlgProc); }

// Tested for a single frame only. Search still descends into a frame that fails, so a plain
// container's controls are offered although the container is not.
bool IsCandidate(FrameId frameId) {
  return FrameHasClass(frameId, CtlDefProc) && FrameIsEnabledInTree(frameId) &&
         FrameIsVisible(frameId);
}

bool Offer(const Walk& walk, FrameId frameId) {
  return IsCandidate(frameId) && walk.accept(frameId, walk.user) != 0;
}

SearchResult Search(const Walk& walk, FrameId frameId, FrameId stop) {
  // Tested before the children, so nothing inside the stop frame is offered. A stop of 0 equals no
  // real frame and means that there is none.
  if (frameId == stop) return SEARCH_MET_STOP;
  for (FrameId child = FrameGetRelative(frameId, walk.ChildRelation(), 0); child;
       child = FrameGetRelative(frameId, walk.SiblingRelation(), child)) {
    SearchResult result = Search(walk, child, stop);
    if (result != SEARCH_NONE) return result;
  }
  return Offer(walk, frameId) ? SEARCH_ACCEPTED : SEARCH_NONE;
}

// The first focusable control of a dialog gets the focus: a forward walk from
// the dialog's first child, that child's subtree included.
void FocusFirst(FrameId dialog) {
  FrameId first = FrameGetRelative(dialog, FRAME_REL_FIRST_CHILD, 0);
  // A dialog without children is left alone, since CtlDefNavigate asserts a non-zero start.
  if (first) CtlDefNavigate(first, 0, CtlDefTakeFocus, 0);
}

// The focus is neither the dialog nor inside it.
bool FocusOutside(FrameId dialog) {
  FrameId focus = FrameGetFocus();
  return !focus || !FrameIsAncestor(dialog, focus);
}

}  // namespace

bool CtlDefHasDialogAncestor(FrameId frameId) {
  for (FrameId parent = FrameGetParent(frameId); parent; parent = FrameGetParent(parent))
    if (IsDialog(parent)) return true;
  return false;
}

int32_t CtlDefSearchSubtree(FrameId frameId, FrameId stop, uint32_t flags,
                            CtlNavAcceptProc accept, uintptr_t user) {
  ASSERTMSG(accept, "accept");
  return Search({flags, accept, user}, frameId, stop) != SEARCH_NONE ? 1 : 0;
}

// With children t1, box (holding e) and t2 in a dialog, a forward walk from e that skips the start
// climbs out of box, offers t2, wraps to offer t1, then enters box, meets e and returns false.
bool CtlDefNavigate(FrameId start, uint32_t flags, CtlNavAcceptProc accept, uintptr_t user) {
  ASSERTMSG(start, "frameId");
  ASSERTMSG(accept, "accept");
  const Walk walk{flags, accept, user};
  if (!(flags & CTL_NAV_SKIP_START) && Search(walk, start, 0) == SEARCH_ACCEPTED) return true;
  FrameId current = start;
  for (;;) {
    FrameId parent = FrameGetParent(current);
    if (!parent) return false;  // the root was reached without a dialog
    FrameId sibling = FrameGetRelative(parent, walk.SiblingRelation(), current);
    if (!sibling) {
      // A container that encloses the start is climbed through without being offered; coming round
      // again, the walk meets the start before it gets to offer it.
      if (!IsDialog(parent)) {
        current = parent;
        continue;
      }
      // Wrap round at the dialog's end; the walk came from one of its children.
      sibling = FrameGetRelative(parent, walk.ChildRelation(), 0);
      ASSERTMSG(sibling, "frameId");
    }
    if (sibling == start) return false;  // once round the dialog
    for (FrameId child = FrameGetRelative(sibling, walk.ChildRelation(), 0); child;
         child = FrameGetRelative(sibling, walk.SiblingRelation(), child)) {
      SearchResult result = Search(walk, child, start);
      if (result == SEARCH_ACCEPTED) return true;
      if (result == SEARCH_MET_STOP) return false;
    }
    if (Offer(walk, sibling)) return true;
    current = sibling;
  }
}

int32_t CtlDefTakeFocus(FrameId frameId, uintptr_t user) {
  (void)user;
  // Returning 0 sends the walk on to the next candidate, so controls without the style are passed
  // over.
  if (!FrameTestStyles(frameId, CTL_STYLE_TABSTOP)) return 0;
  FrameSetFocus(frameId);
  return 1;
}

void CtlDefEnableChildren(FrameId frameId, int32_t enabled) {
  for (FrameId child = FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0); child;) {
    // Enabling may run a child's procedures, which may change the tree: take
    // the next sibling first, and stop when this frame is gone.
    FrameId next = FrameGetRelative(frameId, FRAME_REL_NEXT_SIBLING, child);
    if (!FrameTestStyles(child, FRAME_STYLE_POPUP)) {
      FrameEnable(child, enabled);
      if (FrameIsValid(child)) CtlDefEnableChildren(child, enabled);
    }
    // If the saved sibling is gone there is no place to resume from, so the remaining children are
    // left as they are.
    if (!FrameIsValid(frameId) || (next && !FrameIsValid(next))) return;
    child = next;
  }
}

uintptr_t CtlDefProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_DRAW_ELEMENT:
      // The frame background: a control draws none.
      if (static_cast<const FrameDrawElementRecord*>(param)->element == 0) return 0;
      break;
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = FrameBaseProc;
      return 0;
    case FRAME_MSG_CREATE:
      ASSERTMSG(FrameHasClass(hdr->frameId, CtlDefProc), "FrameHasClass(frameId, CtlDefProc)");
      break;
    case FRAME_MSG_KEY_DOWN: {
      const auto* key = static_cast<const FrameMsgKey*>(param);
      if (key->key != CTL_KEY_TAB || !CtlDefHasDialogAncestor(hdr->frameId)) break;
      // The modifiers are compared as a whole, so Ctrl+Tab or Ctrl+Shift+Tab moves nothing.
      if (key->modifiers == 0)
        CtlDefNavigate(hdr->frameId, CTL_NAV_SKIP_START, CtlDefTakeFocus, 0);
      else if (key->modifiers == FRAME_MODIFIER_SHIFT)
        CtlDefNavigate(hdr->frameId, CTL_NAV_SKIP_START | CTL_NAV_BACKWARD, CtlDefTakeFocus, 0);
      break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (mouse->button == 0 && (hdr->styles & CTL_STYLE_TABSTOP)) FrameSetFocus(hdr->frameId);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t CtlDefDlgProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return 0;  // no base
    case FRAME_MSG_ACTIVATE:
      if (param && FocusOutside(hdr->frameId)) FocusFirst(hdr->frameId);
      break;
    case FRAME_MSG_MOUSE_DOWN:
      // Any button counts here, whereas CtlDefProc reacts to button 0 only.
      if (FocusOutside(hdr->frameId)) FocusFirst(hdr->frameId);
      break;
    case FRAME_MSG_CREATE:
      ASSERTMSG(FrameHasClass(hdr->frameId, CtlDefDlgProc),
                "FrameHasClass(frameId, CtlDefDlgProc)");
      break;
    case FRAME_MSG_ENABLE:
      CtlDefEnableChildren(hdr->frameId, int32_t(reinterpret_cast<intptr_t>(param)));
      break;
    case FRAME_MSG_FOCUS:
      if (param) {
        FocusFirst(hdr->frameId);
        // The dialog still has the focus when no tab stop took it; the focus is then cleared. That
        // sends a null param at most, which does not enter this branch again.
        if (FrameIsValid(hdr->frameId) && FrameGetFocus() == hdr->frameId) FrameSetFocus(0);
      }
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
