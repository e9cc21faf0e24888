// The frame id table: maps frame ids to frame records. Entry 0 is never given
// out. An entry is empty, a record, or the destroyed marker from the frame's
// destruction until the next FrameReleaseIds; released ids are reused most
// recently released first. Unlike the graphics id managers this table defers
// reuse to the tick and takes no lock: it lives on the interactive thread.
#pragma once

#include "base/rtl/types.h"

struct IFrame;

// The entry of a destroyed frame until its id is released.
inline IFrame* const IDMGR_DESTROYED = reinterpret_cast<IFrame*>(~uintptr_t(0));

// Takes an id for record: the most recently released one, else a new one.
uint32_t IdMgrAlloc(IFrame* record);
// The entry becomes the destroyed marker; the id waits for the next release.
void IdMgrRetire(uint32_t index);
// The entry as stored (a record or the destroyed marker); asserts that index
// is in the table and, other than 0, not empty.
IFrame* IdMgrGetRef(uint32_t index);
// True when index names a live record.
bool IdMgrValidate(uint32_t index);
// The record of a live id, or null.
IFrame* IdMgrFind(uint32_t index);
// The table's length (the next new id).
uint32_t IdMgrCount();

// The table's entries as the inline look-up below reads them. The table
// refreshes the view whenever its array grows (the array may move), so the
// view never names storage the table has let go.
struct IdMgrView {
  IFrame* const* refs;
  uint32_t count;
};
extern IdMgrView g_idMgrView;

// The record of a live id, or null: IdMgrFind without the call, for look-ups
// made once per frame and label (one bound check and one load).
inline IFrame* IdMgrFindInline(uint32_t index) {
  const IdMgrView view = g_idMgrView;
  if (index >= view.count) return nullptr;
  IFrame* ref = view.refs[index];
  return ref == IDMGR_DESTROYED ? nullptr : ref;
}
