#include "engine/frame/idmgr.h"

#include "base/rtl/array.h"
#include "engine/frame/frame.h"

namespace {

struct IdTable {
  TArray<IFrame*> refs;
  TArray<uint32_t> pending;  // destroyed since the last release, in order
  TArray<uint32_t> free;     // reusable, last released last

  IdTable() {
    refs.Push(nullptr);  // entry 0: never a frame
    Publish();
  }
  // Refreshes the inline look-up's view after the array changed length.
  void Publish() { g_idMgrView = {refs.Data(), refs.Count()}; }
};

// Made on first use, so entry 0 exists before any frame, whatever the order of
// static initialisers; never destroyed, so frames alive at exit stay valid.
IdTable& Table() {
  static IdTable* table = new IdTable;
  return *table;
}

// Made before main, so that the table exists before anything else.
[[maybe_unused]] const bool s_tableMade = (Table(), true);

}  // namespace

// Zero until the table is made: every look-up finds nothing.
IdMgrView g_idMgrView = {nullptr, 0};

uint32_t IdMgrAlloc(IFrame* record) {
  ASSERT(record && record != IDMGR_DESTROYED);
  IdTable& table = Table();
  if (!table.free.Empty()) {
    uint32_t index = table.free.Pop();
    table.refs[index] = record;
    return index;
  }
  const uint32_t index = table.refs.Push(record);
  table.Publish();
  return index;
}

void IdMgrRetire(uint32_t index) {
  IdTable& table = Table();
  ASSERT(index && index < table.refs.Count());
  ASSERT(table.refs[index] && table.refs[index] != IDMGR_DESTROYED);
  table.refs[index] = IDMGR_DESTROYED;
  table.pending.Push(index);
}

IFrame* IdMgrGetRef(uint32_t index) {
  IdTable& table = Table();
  ASSERT(index < table.refs.Count());
  ASSERT(!index || table.refs[index]);
  return table.refs[index];
}

bool IdMgrValidate(uint32_t index) { return IdMgrFindInline(index) != nullptr; }

IFrame* IdMgrFind(uint32_t index) { return IdMgrFindInline(index); }

uint32_t IdMgrCount() { return Table().refs.Count(); }

void FrameReleaseIds() {
  IdTable& table = Table();
  for (uint32_t index : table.pending) {
    ASSERTMSG(table.refs[index], "m_refArray[index]");
    table.refs[index] = nullptr;
    table.free.Push(index);
  }
  table.pending.Clear();
}
