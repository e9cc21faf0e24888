// The relation part of a frame: its parent, child code and name, its children
// in child order and depth order, the code and name tables, and the popup and
// overlay lists.
#include "base/rtl/str.h"
#include "engine/frame/frameint.h"

// A popup or overlay entry. The list runs back to front: its tail is the
// front (active) popup.
struct FrPopupNode : THashKeyVal<uint32_t> {
  // Deleting the entry takes it out of both its table and its order list, so FrRelationRemovePopup
  // unlinks neither by hand.
  THashLink<FrPopupNode> hashLink;
  TLink<FrPopupNode> orderLink;
  // The frame points back through m_popupNode until FrRelationRemovePopup clears that pointer and
  // deletes the entry.
  IFrame* frame;
};

namespace {

using FrCodeTable = HASHTABLE_DECLARE(FrRelation, FrCodeKey, m_codeLink);
using FrNameTable = HASHTABLE_DECLARE(FrRelation, FrNameKey, m_nameLink);
using FrPopupTable = HASHTABLE_DECLARE(FrPopupNode, THashKeyVal<uint32_t>, hashLink);
using FrPopupList = LIST_DECLARE(FrPopupNode, orderLink);

// The process-wide tables; never destroyed, so they outlive every frame.
struct Tables {
  // FrRelationEnter accepts a parentless frame only while this table is empty, which is what lets
  // FrRelationGetRoot read the head.
  FrCodeTable codes;  // its first entry is the root
  // Holds one frame per parent and name hash; later duplicates stay out.
  FrNameTable names;
  FrPopupTable popups;
  FrPopupList popupList;  // back to front
  FrPopupTable overlays;
  FrPopupList overlayList;  // in creation order
};
Tables& T() {
  static auto* tables = new Tables;
  return *tables;
}

// The second word is hashed on top of the first word's hash, so both parts of a key decide its
// slot.
uint32_t HashWords(uint32_t first, uint32_t second) {
  return ByteHashAppend(ByteHash32(first), &second, sizeof(second));
}

using ChildList = LIST_DECLARE(FrRelation, m_childLink);
using DepthList = LIST_DECLARE(FrRelation, m_depthLink);

// The first frame at or after node (forward) or at or before it (backward),
// skipping markers.
template <class L>
FrRelation* SkipForward(const L& list, FrRelation* node) {
  while (node && node->IsMarker()) node = list.Next(node);
  // Null when only markers were left up to the end of the list, or when node was null to begin
  // with.
  return node;
}
template <class L>
FrRelation* SkipBackward(const L& list, FrRelation* node) {
  while (node && node->IsMarker()) node = list.Prev(node);
  return node;
}

// Inserts rel into its parent's depth list before the first sibling of
// greater layer, or at the end.
void DepthInsert(FrRelation* rel) {
  // rel may already be linked here, as when FrameSetLayer calls; the insert then moves it.
  DepthList& list = rel->m_parent->m_depthList;
  FrRelation* before = nullptr;
  for (FrRelation* node = list.Head(); node; node = list.Next(node)) {
    // rel must not be measured against itself while it is being moved, and a marker has no frame
    // whose layer would count.
    if (node == rel || node->IsMarker()) continue;
    // Strictly greater, so rel lands after siblings of its own layer: with layers 0, 0, 5 a new 0
    // goes between the second 0 and the 5.
    if (node->m_layer > rel->m_layer) {
      before = node;
      break;
    }
  }
  if (before)
    list.InsertBefore(rel, before);
  else
    list.InsertTail(rel);
}

// Only a direct child of the root counts; the same code deeper in the tree is an ordinary popup.
bool IsToolTip(const IFrame* frame) {
  const FrRelation& rel = frame->relation;
  return rel.m_parent && !rel.m_parent->m_parent && rel.code == FRAME_CODE_TOOLTIP;
}

bool IsDragFrame(const IFrame* frame) { return FrCursorIsDragFrame(frame); }

FrameId FrameIdOf(const IFrame* frame) { return frame->msg.m_id; }

// The activation of the popup of frame (none: only the front is deactivated).
// With skipFront, a front popup that is the one activated is not deactivated
// first (it has just become the front by the removal of the one before it).
void Activate(IFrame* target, bool skipFront) {
  Tables& t = T();
  // The id is taken before any message goes out, because a handler may destroy the target and
  // leave the pointer dangling.
  FrameId targetId = target ? FrameIdOf(target) : 0;
  if (FrPopupNode* front = t.popupList.Tail()) {
    // Without skipFront, a target that is already the front gets a 0 message and then a 1 message.
    if (!(skipFront && front->frame == target)) {
      front->frame->msg.Send(FRAME_MSG_ACTIVATE, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
      // The handler may have changed the tree: find the target again.
      if (!target) return;
      target = IdMgrFind(targetId);
      if (!target) return;
    }
  }
  if (!target) return;
  FrPopupNode* node = target->relation.m_popupNode;
  // The handler may have begun the target's removal, which clears m_popupNode and sets
  // m_leftPopupList; such a frame must not be put back in order.
  if (!node || !node->orderLink.IsLinked() || target->relation.m_leftPopupList) return;
  // Overlays have an m_popupNode too, so the style check is what keeps them out of the popup list.
  if (!(target->styles & FRAME_STYLE_POPUP)) return;

  bool changed = false;
  // Read again, since the deactivation handler may have reordered the list.
  FrPopupNode* front = t.popupList.Tail();
  if (IsToolTip(target)) {
    if (front != node) {
      t.popupList.InsertTail(node);
      changed = true;
    }
  } else if (IsDragFrame(target)) {
    // For the drag frame it is the entry behind the front that moves to the tail: p2, p1, drag
    // becomes p2, drag, p1. Nothing moves if that entry is the drag frame itself or there is none.
    FrPopupNode* behind = front ? t.popupList.Prev(front) : nullptr;
    if (behind && behind != node) {
      t.popupList.InsertTail(behind);
      changed = true;
    }
  } else {
    // Finds the foremost other ordinary popup and puts node right in front of it, leaving the
    // skipped entries where they are. Activating p1 in p1, p2, tip passes over tip, stops at p2
    // and gives p2, p1, tip.
    for (FrPopupNode* other = front; other; other = t.popupList.Prev(other)) {
      if (other == node || IsToolTip(other->frame) || IsDragFrame(other->frame)) continue;
      // A node already in that place is not moved, so the cached order stays valid.
      if (t.popupList.Next(other) != node) {
        t.popupList.InsertAfter(node, other);
        changed = true;
      }
      break;
    }
  }
  // Sent once the list has its new order, so the handler sees it. The target is not touched
  // afterwards, as its handler may destroy it.
  target->msg.Send(FRAME_MSG_ACTIVATE, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
  if (changed) FrCacheInvalidateOrder();
}

}  // namespace

uint32_t FrCodeKey::GetHash() const { return HashWords(parentId, uint32_t(code)); }
uint32_t FrNameKey::GetHash() const { return HashWords(parentId, nameHash); }

IFrame* FrRelationGetRoot() {
  FrRelation* root = T().codes.Head();
  return root ? root->m_frame : nullptr;
}

// Links the frame into its parent's lists and the tables. The keys must be filled in before the
// tables are touched, because they are hashed from them.
void FrRelationEnter(IFrame* frame, IFrame* parent, int32_t code, const wchar* name) {
  Tables& t = T();
  FrRelation& rel = frame->relation;
  rel.m_frame = frame;
  rel.m_parent = parent ? &parent->relation : nullptr;
  ASSERTMSG(rel.m_parent || !t.codes.Head(), "m_keyCode.m_parent || !s_codeTable.Head()");
  FrameId parentId = parent ? FrameIdOf(parent) : 0;
  // The code key and the name key are separate bases, each with its own parentId, so both copies
  // must be set.
  rel.FrCodeKey::parentId = parentId;
  rel.code = code;
  rel.FrNameKey::parentId = parentId;
  // The hash ignores case, so "Name" and "NAME" under one parent are duplicates.
  rel.nameHash = name ? StrHashI(name) : 0;
  if (rel.m_parent) {
    rel.m_parent->m_childList.InsertTail(&rel);
    DepthInsert(&rel);
  }
  // Siblings may share a code; all are entered, and FrameGetChild finds the earliest one still
  // present.
  t.codes.Add(&rel);
  // The first holder of a name keeps it. A duplicate is not entered later either, so once the
  // first leaves, the name finds nothing.
  if (name && !t.names.Find(static_cast<const FrNameKey&>(rel))) {
    t.names.Add(&rel);
    rel.m_named = true;
  }
}

// The frame's id must already be found by IdMgrFind, since Activate looks the frame up again after
// its first message.
void FrRelationRegisterPopup(IFrame* frame) {
  uint32_t kinds = frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY);
  if (!kinds) return;
  // A frame has a single m_popupNode, so it can be in only one of the two lists.
  ASSERTMSG(kinds != (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY),
            "A frame cannot be both a popup and an overlay.");
  Tables& t = T();
  FrPopupNode* node = new FrPopupNode;
  node->m_value = FrameIdOf(frame);
  node->frame = frame;
  HashLinkInit(&node->hashLink);
  frame->relation.m_popupNode = node;
  if (kinds == FRAME_STYLE_OVERLAY) {
    t.overlays.Add(node);
    t.overlayList.InsertTail(node);
    return;
  }
  t.popups.Add(node);
  t.popupList.InsertTail(node);
  // Moves the new tail behind a showing tool tip: p1, tip, p2 becomes p1, p2, tip.
  Activate(frame, false);
}

// Returns false if a message handler destroyed the frame meanwhile; the caller must then not use
// the pointer again.
bool FrRelationRemovePopup(IFrame* frame) {
  FrRelation& rel = frame->relation;
  if (!(frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) || rel.m_leftPopupList)
    return true;
  // Set before any message is sent, so a nested call returns at once and Activate refuses this
  // frame.
  rel.m_leftPopupList = true;
  FrPopupNode* node = rel.m_popupNode;
  ASSERTMSG(node, "thisNode");
  rel.m_popupNode = nullptr;
  Tables& t = T();
  // The place in the list and the neighbour behind must be read before the entry is deleted.
  bool front = (frame->styles & FRAME_STYLE_POPUP) && t.popupList.Tail() == node;
  FrPopupNode* behind = front ? t.popupList.Prev(node) : nullptr;
  // Kept as an id because the deactivation handler may destroy that popup too.
  FrameId behindId = behind ? FrameIdOf(behind->frame) : 0;
  delete node;  // leaves its table and list
  if (!front) return true;
  // The leaving front popup is deactivated, then the one behind it activated.
  FrameId id = FrameIdOf(frame);
  frame->msg.Send(FRAME_MSG_ACTIVATE, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
  if (!CMsg::Validate(id)) return false;
  // The popup behind is normally the tail by now, and skipFront spares it a 0 message just before
  // its 1.
  if (IFrame* next = IdMgrFind(behindId)) Activate(next, true);
  return CMsg::Validate(id);
}

// FrRelationRemovePopup must have run first, as the popup entry has to be gone by now.
void FrRelationLeave(IFrame* frame) {
  FrRelation& rel = frame->relation;
  ASSERTMSG(!rel.m_parent || rel.m_childLink.IsLinked(),
            "!m_keyCode.m_parent || m_keyCode.m_parent->m_childList.IsLinked(this)");
  ASSERTMSG(!rel.m_parent || rel.m_depthLink.IsLinked(),
            "!m_keyCode.m_parent || m_keyCode.m_parent->m_depthList.IsLinked(this)");
  ASSERTMSG(!rel.m_popupNode, "!s_popupTable.Find(this)");
  rel.m_childLink.Unlink();
  rel.m_depthLink.Unlink();
  rel.m_codeLink.Unlink();
  // Unnamed frames and duplicate names were never linked here, so this may act on an unlinked
  // link.
  rel.m_nameLink.Unlink();
  // Markers that iterating code left in the lists are not frames: let them go.
  rel.m_childList.UnlinkAll();
  rel.m_depthList.UnlinkAll();
}

// frame is the parent whose lists are walked, and reference is the child to step from. The first
// and last relations ignore reference; null means there is no such child.
IFrame* FrRelationGetRelative(IFrame* frame, uint32_t relation, IFrame* reference) {
  FrRelation& rel = frame->relation;
  FrRelation* ref = reference ? &reference->relation : nullptr;
  FrRelation* found = nullptr;
  switch (relation) {
    case FRAME_REL_FIRST_DEPTH:
      found = SkipForward(rel.m_depthList, rel.m_depthList.Head());
      break;
    case FRAME_REL_FIRST_CHILD:
      found = SkipForward(rel.m_childList, rel.m_childList.Head());
      break;
    case FRAME_REL_NEXT_DEPTH:
      ASSERTMSG(ref, "node");
      found = SkipForward(rel.m_depthList, rel.m_depthList.Next(ref));
      break;
    case FRAME_REL_LAST_CHILD:
      found = SkipBackward(rel.m_childList, rel.m_childList.Tail());
      break;
    case FRAME_REL_PREV_DEPTH:
      ASSERTMSG(ref, "node");
      found = SkipBackward(rel.m_depthList, rel.m_depthList.Prev(ref));
      break;
    case FRAME_REL_NEXT_SIBLING:
      ASSERTMSG(ref, "node");
      found = SkipForward(rel.m_childList, rel.m_childList.Next(ref));
      break;
    case FRAME_REL_PREV_SIBLING:
      ASSERTMSG(ref, "node");
      found = SkipBackward(rel.m_childList, rel.m_childList.Prev(ref));
      break;
    case FRAME_REL_LAST_DEPTH:
      found = SkipBackward(rel.m_depthList, rel.m_depthList.Tail());
      break;
    default:
      ErrAssert("No valid case for switch variable 'relation'", __FILE__, __LINE__);
  }
  return found ? found->m_frame : nullptr;
}

// Parks the marker just past the frame it returns, so the next step starts from the marker and
// survives that frame's destruction. Walking c1, c2, c3 forward leaves c1, marker, c2, c3; if c2
// is then destroyed, the next call returns c3.
IFrame* FrRelationGetRelativeMarker(IFrame* frame, uint32_t relation, FrRelation* marker) {
  ASSERTMSG(marker, "marker");
  ASSERT(marker->IsMarker());
  FrRelation& rel = frame->relation;
  bool depth = relation == FRAME_REL_FIRST_DEPTH || relation == FRAME_REL_NEXT_DEPTH ||
               relation == FRAME_REL_PREV_DEPTH || relation == FRAME_REL_LAST_DEPTH;
  FrRelation* found = nullptr;
  switch (relation) {
    case FRAME_REL_FIRST_DEPTH:
    case FRAME_REL_FIRST_CHILD:
    case FRAME_REL_LAST_CHILD:
    case FRAME_REL_LAST_DEPTH:
      // First and last start from the list's end wherever the marker is, so one marker can begin a
      // new walk.
      if (IFrame* f = FrRelationGetRelative(frame, relation, nullptr)) found = &f->relation;
      break;
    case FRAME_REL_NEXT_DEPTH:
      found = SkipForward(rel.m_depthList, rel.m_depthList.Next(marker));
      break;
    case FRAME_REL_PREV_DEPTH:
      found = SkipBackward(rel.m_depthList, rel.m_depthList.Prev(marker));
      break;
    case FRAME_REL_NEXT_SIBLING:
      found = SkipForward(rel.m_childList, rel.m_childList.Next(marker));
      break;
    case FRAME_REL_PREV_SIBLING:
      found = SkipBackward(rel.m_childList, rel.m_childList.Prev(marker));
      break;
    default:
      ErrAssert("No valid case for switch variable 'relation'", __FILE__, __LINE__);
  }
  // At the end of a walk the marker stays linked where it was.
  if (!found) return nullptr;
  // The marker goes on the far side of the found frame in the walking direction; on the near side,
  // the next step would find the same frame again.
  bool after = relation == FRAME_REL_FIRST_DEPTH || relation == FRAME_REL_FIRST_CHILD ||
               relation == FRAME_REL_NEXT_DEPTH || relation == FRAME_REL_NEXT_SIBLING;
  if (depth) {
    if (after)
      rel.m_depthList.InsertAfter(marker, found);
    else
      rel.m_depthList.InsertBefore(marker, found);
  } else {
    if (after)
      rel.m_childList.InsertAfter(marker, found);
    else
      rel.m_childList.InsertBefore(marker, found);
  }
  return found->m_frame;
}

// With layers a 0, b 0, c 3, stepping from a gives b and false, and from b gives c and true.
// Running off the end gives null and false.
IFrame* FrRelationGetRelativeLayer(IFrame* frame, uint32_t relation, IFrame* sibling,
                                   bool* layerChanged) {
  ASSERTMSG(sibling, "sibling");
  ASSERTMSG(layerChanged, "layerChanged");
  IFrame* found = FrRelationGetRelative(frame, relation, sibling);
  *layerChanged = found && found->relation.m_layer != sibling->relation.m_layer;
  return found;
}

// nameHash must come from StrHashI, as in FrRelationEnter; only hashes are compared, not the names
// themselves.
IFrame* FrRelationFindNamed(IFrame* parent, uint32_t nameHash) {
  FrNameKey key;
  key.parentId = FrameIdOf(parent);
  key.nameHash = nameHash;
  FrRelation* rel = T().names.Find(key);
  return rel ? rel->m_frame : nullptr;
}

// Appends back to front, so the active popup comes last.
void FrRelationEnumPopups(TArray<IFrame*>* array) {
  ASSERTMSG(array, "array");
  for (FrPopupNode* node = T().popupList.Head(); node; node = T().popupList.Next(node))
    array->Push(node->frame);
}

void FrRelationEnumOverlays(TArray<IFrame*>* array) {
  ASSERTMSG(array, "array");
  for (FrPopupNode* node = T().overlayList.Head(); node; node = T().overlayList.Next(node))
    array->Push(node->frame);
}

// --- the relation interface

FrameId FrameGetChild(FrameId parent, int32_t childCode) {
  // Parent 0 stands for the root, so the search covers the root's children and not the root
  // itself.
  IFrame* parentFrame = parent ? FrameLookup(parent) : FrRelationGetRoot();
  ASSERTMSG(parentFrame, "root");
  FrCodeKey key;
  key.parentId = FrameIdOf(parentFrame);
  key.code = childCode;
  // Slot lists keep insertion order: the earliest created child of the code.
  FrRelation* rel = T().codes.Find(key);
  return rel ? FrameIdOf(rel->m_frame) : 0;
}

FrameId FrameGetRelative(FrameId frameId, uint32_t relation, FrameId reference) {
  IFrame* frame = FrameLookup(frameId);
  IFrame* ref = reference ? FrameLookup(reference) : nullptr;
  IFrame* found = FrRelationGetRelative(frame, relation, ref);
  return found ? FrameIdOf(found) : 0;
}

int32_t FrameGetChildCode(FrameId frameId) { return FrameLookup(frameId)->msg.m_childCode; }

FrameId FrameGetParent(FrameId frameId) {
  IFrame* parent = FrameLookup(frameId)->relation.GetParent();
  return parent ? FrameIdOf(parent) : 0;
}

// A frame counts as its own ancestor.
bool FrameIsAncestor(FrameId ancestor, FrameId frameId) {
  if (!frameId) return false;
  for (IFrame* frame = FrameLookup(frameId); frame; frame = frame->relation.GetParent())
    if (FrameIdOf(frame) == ancestor) return true;
  return false;
}

void FrameSetLayer(FrameId frameId, int32_t layer) {
  FrRelation& rel = FrameLookup(frameId)->relation;
  if (rel.m_layer == layer) return;
  rel.m_layer = layer;
  // Moves the frame behind siblings already on the new layer: with 1 and 3 on layer 0 and 2 on
  // layer 5, setting 1 to 5 gives 3, 2, 1. The root has no siblings to be sorted among.
  if (rel.m_parent) DepthInsert(&rel);
  FrCacheInvalidateOrder();
}

// Placement 0 puts the frame after sibling, or first without one; 1 puts it before sibling, or
// last without one; other values change nothing. Depth order is unaffected.
void FrameSetChildOrder(FrameId frameId, uint32_t placement, FrameId sibling) {
  FrRelation& rel = FrameLookup(frameId)->relation;
  FrRelation* parent = rel.m_parent;
  ASSERTMSG(parent, "parent");
  FrRelation* sib = sibling ? &FrameLookup(sibling)->relation : nullptr;
  ASSERTMSG(!sib || sib->m_parent == parent, "!sibling || sibling->relation.GetParent() == parent");
  // A frame cannot be placed relative to itself.
  if (sib == &rel) return;
  if (placement == 0) {
    if (sib)
      parent->m_childList.InsertAfter(&rel, sib);
    else
      parent->m_childList.InsertHead(&rel);
  } else if (placement == 1) {
    if (sib)
      parent->m_childList.InsertBefore(&rel, sib);
    else
      parent->m_childList.InsertTail(&rel);
  }
}

void FrameActivate(FrameId frameId) {
  IFrame* frame = FrameLookup(frameId);
  while (frame && !(frame->styles & FRAME_STYLE_POPUP)) frame = frame->relation.GetParent();
  // The nearest popup at or above the frame is activated. With none, or one whose entry is already
  // gone, the null target only deactivates the front.
  Activate(frame && frame->relation.m_popupNode ? frame : nullptr, false);
}
