// The frame record and the internal interface between the frame system's parts.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "engine/frame/frame.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frdecode.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frlayout.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/frame/idmgr.h"

struct IFrame;

// ---------------------------------------------------------------------------
// Message part (frmsg)

struct FrameClassEntry {
  FrameProc proc;
  uintptr_t param;  // the class's per-frame word
  uint32_t flags;
};
constexpr unsigned FRAME_CLASS_GROWTH = 21;

class CMsg;

// One global-message subscription of one frame: on the id's subscriber list
// and on the frame's subscription list.
struct FrSubscription {
  CMsg* owner;
  uint32_t msgId;
  TLink<FrSubscription> idLink;
  TLink<FrSubscription> frameLink;
};

class CMsg {
 public:
  CMsg() : m_classes(FRAME_CLASS_GROWTH) {}

  // Takes the frame's id from the id table.
  void Init(IFrame* frame, int32_t childCode);
  // Destruction step 12: the id is retired, the subscriptions go, and after the
  // last frame every registered procedure gets message 6.
  void Destroy();

  static bool Validate(FrameId id) { return IdMgrValidate(id); }
  static IFrame* Lookup(FrameId id);

  // The top class that has a procedure and is dispatchable receives the
  // message; 0 when there is none. Never 9 or 11.
  uintptr_t Send(uint32_t msgId, void* param, void* reply);
  // Calls the entry at index with a header naming classIndex as its class.
  uintptr_t Dispatch(uint32_t index, uint32_t msgId, void* param, void* reply,
                     uint32_t classIndex);
  uintptr_t Notify(uint32_t code, uintptr_t value1, uintptr_t value2);
  uintptr_t SetClass(uint32_t index, FrameProc proc, uint32_t flags);

  // Creation: builds the chain through messages 4 and 5 and reverses it, base
  // first; createParams receives each entry's create parameter.
  void BuildChain(FrameId parentId, FrameProc proc, uintptr_t createParam,
                  TArray<uintptr_t>* createParams);
  // Creation: each entry becomes dispatchable and gets message 9, base first.
  // False when the frame vanished.
  bool CreateClasses(const TArray<uintptr_t>& createParams);
  // Destruction step 6: message 11 top class first; false when the frame vanished.
  bool DestroyClasses();

  void Register(uint32_t msgId);
  void Unregister(uint32_t msgId);
  static void Broadcast(uint32_t msgId, void* param, void* reply);

  TArray<FrameClassEntry> m_classes;
  int32_t m_childCode = 0;
  FrameId m_id = 0;
  LIST_DECLARE(FrSubscription, frameLink) m_subscriptions;
  IFrame* m_frame = nullptr;
  // Classes that have not yet been sent message 11 by the destruction.
  uint32_t m_destroyTop = 0;
  bool m_destroyStarted = false;
};

// Sends message 5 to proc unless it is registered already, and registers it.
void FrMsgRegisterProc(FrameProc proc);

// ---------------------------------------------------------------------------
// Relation part (frrelation)

// Keys of the code and name tables. The parent is named by its frame id, which
// is unique while the parent lives (its children die before it).
struct FrCodeKey {
  FrameId parentId = 0;
  int32_t code = 0;
  uint32_t GetHash() const;
  bool operator==(const FrCodeKey& other) const {
    return parentId == other.parentId && code == other.code;
  }
};
struct FrNameKey {
  FrameId parentId = 0;
  uint32_t nameHash = 0;
  uint32_t GetHash() const;
  bool operator==(const FrNameKey& other) const {
    return parentId == other.parentId && nameHash == other.nameHash;
  }
};

struct FrPopupNode;

// A frame's place in the tree. A relation part without a frame is a marker:
// iterating code puts one into a frame's lists to keep its place, and every
// query skips it.
struct FrRelation : FrCodeKey, FrNameKey {
  TLink<FrRelation> m_childLink;
  TLink<FrRelation> m_depthLink;
  THashLink<FrRelation> m_codeLink;
  THashLink<FrRelation> m_nameLink;
  FrRelation* m_parent = nullptr;
  IFrame* m_frame = nullptr;  // null for a marker
  LIST_DECLARE(FrRelation, m_childLink) m_childList;
  LIST_DECLARE(FrRelation, m_depthLink) m_depthList;
  int32_t m_layer = 0;
  bool m_named = false;
  FrPopupNode* m_popupNode = nullptr;  // popup or overlay node, while listed
  bool m_leftPopupList = false;

  FrRelation() {
    HashLinkInit(&m_codeLink);
    HashLinkInit(&m_nameLink);
  }
  bool IsMarker() const { return !m_frame; }
  IFrame* GetParent() const { return m_parent ? m_parent->m_frame : nullptr; }
};

// Entering the tree at creation.
void FrRelationEnter(IFrame* frame, IFrame* parent, int32_t code, const wchar* name);
// Creation hook: popup or overlay registration, with the activation of a popup.
void FrRelationRegisterPopup(IFrame* frame);
// Destruction step 5: leaves the popup or overlay list; a front popup hands
// the activation to the popup behind it. False when the frame vanished.
bool FrRelationRemovePopup(IFrame* frame);
// Destruction step 9: leaves the parent's lists and the tables.
void FrRelationLeave(IFrame* frame);
// The root frame, or null before it exists.
IFrame* FrRelationGetRoot();
// FrameGetRelative on records; reference is required for relations 2, 4, 5, 6.
IFrame* FrRelationGetRelative(IFrame* frame, uint32_t relation, IFrame* reference);
// The relative counted from marker (a marker in the relation's list, or for
// relations 0, 1, 3 and 7 anywhere or nowhere); the marker moves just after
// the found frame (relations 0, 1, 2, 5) or just before it (3, 4, 6, 7). With
// no frame found the marker stays.
IFrame* FrRelationGetRelativeMarker(IFrame* frame, uint32_t relation, FrRelation* marker);
// The relative of sibling; *layerChanged tells whether its layer differs from
// the sibling's.
IFrame* FrRelationGetRelativeLayer(IFrame* frame, uint32_t relation, IFrame* sibling,
                                   bool* layerChanged);
// The earliest named child of parent with this name hash, or null.
IFrame* FrRelationFindNamed(IFrame* parent, uint32_t nameHash);
// Appends every popup (back to front) or overlay (in creation order).
void FrRelationEnumPopups(TArray<IFrame*>* array);
void FrRelationEnumOverlays(TArray<IFrame*>* array);

// ---------------------------------------------------------------------------
// Timer part (frtimer)

struct FrTimerNode {
  uint32_t code;
  float period;
  float elapsed;
  uint32_t bornWalk;      // the walk during which the timer was set, 0 outside walks
  uint32_t advancedWalk;  // the last walk that advanced it
  bool marker;
  TLink<FrTimerNode> link;
};

// A frame's timers and its place in the list of frames with timers. A part
// without a frame is a walk's marker.
struct FrTimerPart {
  TLink<FrTimerPart> globalLink;
  LIST_DECLARE(FrTimerNode, link) m_timers;
  IFrame* m_frame = nullptr;
  unsigned m_count = 0;  // timers, markers not counted
};

// Advances every timer by seconds and sends message 55 for each due one.
void FrTimerAdvance(float seconds);
// Tests: the tick smoothing back to its start, with a usable screen size.
void FrStartupTestReset();
// Tests: the tick smoothing and the render's carried time back to their
// start (each test's first frame as in a fresh process), the screen size as
// it is.
void FrTimingTestReset();
// The handlers of events 5 (cursor show), 19 (input-method mode) and 35
// (posted data) that FrameInitialize registers.
void FrOnCursorShowEvent(const EventInfo* info, const void* data);
void FrOnImeModeEvent(const EventInfo* info, const void* data);
void FrOnPostedEvent(const EventInfo* info, const void* data);
// Destruction step 8: frees the frame's timers.
void FrTimerDestroy(IFrame* frame);

// ---------------------------------------------------------------------------
// The frame record

struct IFrame {
  using CTimer = FrTimerPart;

  FrCacheNode cache;
  FrContent content;
  FrCursorPart cursor;
  FrFormLink form;
  FrKeyPart key;
  FrLayoutAnchors anchors;
  FrMousePart mouse;
  CMsg msg;
  FrNonClientRef nonClient;
  FrRectPart rect;
  FrRelation relation;
  uint32_t state = FRAME_STATE_INITIAL;
  uint32_t styles = 0;
  int32_t textStyle = 0;
  CTimer timers;
  FrTipRef tip;
  uintptr_t userData = 0;
};

IFrame* FrameCreateInternal(IFrame* parent, uint32_t styles, int32_t childCode, FrameProc proc,
                            uintptr_t createParam, const wchar* name);
// True when the frame was destroyed (or vanished), false when the close was refused.
bool FrameCloseInternal(IFrame* frame);
void FrameDestroyInternal(IFrame* frame);
// new = (set | (old & ~clear)) ^ toggle; then the parts' state hooks.
void FrameStateChange(IFrame* frame, uint32_t set, uint32_t clear, uint32_t toggle);
// FrameLookup's checks and their assertions, for an id that is not live.
IFrame* FrameLookupChecked(FrameId frameId);
// The record of a live id (asserts "frameId" and validity). Inline: a live
// id costs one bound check and one load of the id table.
inline IFrame* FrameLookup(FrameId frameId) {
  IFrame* frame = IdMgrFindInline(frameId);
  if (!frame) [[unlikely]]
    return FrameLookupChecked(frameId);
  return frame;
}
// Record forms of FrameIsVisible and FrameIsEnabledInTree; whether frame is
// ancestor or ancestor's descendant.
bool FrIsVisible(const IFrame* frame);
bool FrIsEnabledInTree(const IFrame* frame);
bool FrIsDescendantOrSelf(const IFrame* ancestor, const IFrame* frame);
