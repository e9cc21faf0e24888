// Tool tips: the tip records, tracking the frame under the mouse and showing
// the active frame's tip.
#include "engine/frame/frtip.h"
#include "engine/frame/frtip_test_seams.h"

#include <cstring>
#include <new>

#include "base/rtl/assert.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"

// The tip record; the copied create data follows it.
struct FrTipRecord {
  uint32_t styles = 0;
  // Null means that there is no tip to show, even though the record exists: it may hold only a
  // placement, or have been cleared.
  FrameProc proc = nullptr;
  // Points at Data() of this same record when bytes is not 0, so it must be set again whenever the
  // record is replaced.
  const void* param = nullptr;
  uint32_t bytes = 0;  // size of the copied data (0: param is the caller's pointer)
  uint32_t capacity = 0;  // bytes of copied data the allocation holds
  uint32_t ownerFlags = FRAME_TIP_OWNER_DEFAULT;
  uint32_t tipFlags = FRAME_TIP_TIP_DEFAULT;
  Vec2 offset{0, 0};

  // The bytes directly behind the record, in the same allocation. Only capacity of them may be
  // written.
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

namespace {

// The owner whose tip is shown (its tip part), or none.
IFrame* s_active = nullptr;

// The tip is found by this code among the root's children each time and its id is not stored, so
// no stale id is left when the tip is destroyed.
constexpr int32_t kTipChildCode = -1;

// Only the placement is taken over from keep. Styles, procedure and parameter start empty and are
// the caller's to fill.
FrTipRecord* NewRecord(uint32_t capacity, const FrTipRecord* keep) {
  void* block = ::operator new(sizeof(FrTipRecord) + capacity);
  auto* record = new (block) FrTipRecord;
  if (keep) {
    record->ownerFlags = keep->ownerFlags;
    record->tipFlags = keep->tipFlags;
    record->offset = keep->offset;
  }
  record->capacity = capacity;
  return record;
}

// The record was built by placement new in raw memory, so the destructor and the release are
// separate steps.
void FreeRecord(FrTipRecord* record) {
  if (!record) return;
  record->~FrTipRecord();
  ::operator delete(record);
}

FrameId TipFrame() {
  IFrame* root = FrRelationGetRoot();
  return root ? FrameGetChild(root->msg.m_id, kTipChildCode) : 0;
}

void DestroyTipFrame() {
  if (FrameId tip = TipFrame()) FrameDestroy(tip);
}

// Creates and places the tip frame of the active owner.
void ShowActive(IFrame* owner) {
  // The caller sets s_active first. An owner without a tip becomes active too, which lets a later
  // FrameSetTip show its tip at once.
  ASSERTMSG(owner == s_active, "this == s_active");
  FrTipRecord* record = owner->tip.record;
  if (!record || !record->proc) return;
  IFrame* root = FrRelationGetRoot();
  FrameId tip = FrameCreate(root ? root->msg.m_id : 0, record->styles | FRAME_STYLE_POPUP,
                            kTipChildCode, record->proc, uintptr_t(record->param), nullptr);
  ASSERTMSG(tip, "frame");
  // Without mouse flags the tip cannot take the mouse from an owner it covers, as it does when
  // placed centre on centre.
  FrameSetMouseFlags(tip, 0, ~0u);
  const Vec2 size = FrameCalcSize(tip, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  const FrameRect& r = owner->rect.frame;
  Vec2 at;
  // The point on the owner. Left wins when both left and right are set, and bottom wins over top;
  // y grows upward, so y0 is the bottom edge.
  at.x = (record->ownerFlags & FRAME_TIP_LEFT)    ? r.x0
         : (record->ownerFlags & FRAME_TIP_RIGHT) ? r.x1
                                                  : (r.x0 + r.x1) / 2;
  at.y = (record->ownerFlags & FRAME_TIP_BOTTOM) ? r.y0
         : (record->ownerFlags & FRAME_TIP_TOP)  ? r.y1
                                                 : (r.y0 + r.y1) / 2;
  Vec2 pos;
  // The tip's lower left corner, moved back so that the tip's chosen point lands on the owner's.
  // For an owner at x 210..260 and a tip 100 wide, owner left with tip right gives 210 - 100 =
  // 110.
  pos.x = (record->tipFlags & FRAME_TIP_LEFT)    ? at.x
          : (record->tipFlags & FRAME_TIP_RIGHT) ? at.x - size.x
                                                 : at.x - size.x / 2;
  pos.y = (record->tipFlags & FRAME_TIP_BOTTOM) ? at.y
          : (record->tipFlags & FRAME_TIP_TOP)  ? at.y - size.y
                                                : at.y - size.y / 2;
  FrameSetOrigin(tip, {pos.x + record->offset.x, pos.y + record->offset.y});
}

// Makes the active tip again after its record changed.
void Remake(IFrame* owner) {
  // For any other owner the changed record just waits until the mouse comes over it.
  if (owner != s_active) return;
  DestroyTipFrame();
  ShowActive(owner);
}

}  // namespace

void FrameSetTip(FrameId frameId, uint32_t styles, FrameProc frameProc, const void* createParam,
                 uint32_t createBytes) {
  ASSERTMSG(frameId, "frameId");
  ASSERTMSG(frameProc, "frameProc");
  ASSERTMSG(!createBytes || createParam, "!createBytes || createParam");
  IFrame* frame = FrameLookup(frameId);
  ASSERTMSG(frame, "frame");
  FrTipRecord*& record = frame->tip.record;
  // The allocation only grows: 9 bytes followed by 18 make a new record, while a later smaller
  // size reuses it.
  if (!record || record->capacity < createBytes) {
    // The new record is made before the old one is freed, because the placement is read from the
    // old one.
    FrTipRecord* grown = NewRecord(createBytes, record);
    FreeRecord(record);
    record = grown;
  }
  record->styles = styles;
  record->proc = frameProc;
  record->bytes = createBytes;
  if (createBytes) {
    std::memcpy(record->Data(), createParam, createBytes);
    record->param = record->Data();
  } else {
    record->param = createParam;
  }
  // Comes last, since showing the tip reads the finished record.
  Remake(frame);
}

void FrameSetTipPlacement(FrameId frameId, uint32_t ownerFlags, uint32_t tipFlags,
                          const Vec2& offset) {
  IFrame* frame = FrameLookup(frameId);
  ASSERTMSG(frame, "frame");
  FrTipRecord*& record = frame->tip.record;
  // A placement may be set before there is a tip. This record has no procedure, so it shows
  // nothing yet.
  if (!record) record = NewRecord(0, nullptr);
  record->ownerFlags = ownerFlags;
  record->tipFlags = tipFlags;
  record->offset = offset;
  Remake(frame);
}

void FrameClearTip(FrameId frameId) {
  IFrame* frame = FrameLookup(frameId);
  ASSERTMSG(frame, "frame");
  if (FrTipRecord* record = frame->tip.record) {
    record->styles = 0;
    record->proc = nullptr;
    record->param = nullptr;
    record->bytes = 0;
  }
  // The owner stays active, so setting a tip again shows it without the mouse having to leave and
  // return.
  if (frame == s_active) DestroyTipFrame();
}

void FrTipTrack(IFrame* frame) {
  if (frame == s_active) return;
  // Read before the old tip is destroyed, so that the later check need not touch a frame that may
  // be gone.
  const FrameId id = frame ? frame->msg.m_id : 0;
  const FrameId tip = TipFrame();
  // Over the tip or a frame inside it, the owner stays active and the tip stays up.
  if (tip && id && (id == tip || FrameIsAncestor(tip, id))) return;
  // The tip frame's handlers may destroy the new owner: it is checked by id.
  if (tip) FrameDestroy(tip);
  s_active = frame;
  if (!frame) return;
  ASSERTMSG(CMsg::Validate(id), "CMsg::Validate(id)");
  ShowActive(frame);
}

bool FrTipIsTipFrame(IFrame* frame) {
  // Both tests are needed: a child of another parent may bear the same code.
  return frame && frame->relation.GetParent() == FrRelationGetRoot() &&
         FrameGetChildCode(frame->msg.m_id) == kTipChildCode;
}

void FrTipDestroy(IFrame* frame) {
  if (frame == s_active) {
    // The tip goes before the record is freed, since its create parameter may point into the
    // copied data.
    DestroyTipFrame();
    s_active = nullptr;
  }
  FreeRecord(frame->tip.record);
  frame->tip.record = nullptr;
}

bool FrTipGetForTest(FrameId frameId, FrTipForTest* out) {
  const FrTipRecord* record = FrameLookup(frameId)->tip.record;
  // A record with only a placement, or a cleared one, counts as no tip.
  if (!record || !record->proc) return false;
  *out = {record->styles, record->proc, record->param, record->bytes};
  return true;
}
