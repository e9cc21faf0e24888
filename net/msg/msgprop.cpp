// Module slot 9: the context's table of message connections by player id. The
// system only ever clears entries; the factory keeps the slot numbering.
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "net/msg/msgconn.h"

namespace {

struct MsgProp {
  TArray<MsgConn*> msgConns{64};
};

void* MsgPropCreate() { return new MsgProp; }
void MsgPropDestroy(void* object) { delete static_cast<MsgProp*>(object); }

// Runs during static initialization, so the slot has its create and destroy procedures without an
// explicit setup call.
[[maybe_unused]] const bool s_registered = [] {
  PropSetCreateProc(PROP_SLOT_MSGCONN, &MsgPropCreate);
  PropSetDestroyProc(PROP_SLOT_MSGCONN, &MsgPropDestroy);
  return true;
}();

}  // namespace

// The pointer check keeps one connection from clearing an entry that now belongs to another. The
// table keeps its length, so the other ids stay valid.
void MsgPropRemoveConn(MsgConn* msgConn, uint32_t playerId) {
  auto* prop = static_cast<MsgProp*>(PropGet(PROP_SLOT_MSGCONN));
  ASSERTMSG(prop, "prop");
  ASSERTMSG(playerId < prop->msgConns.Count(), "index < m_count");
  ASSERTMSG(prop->msgConns[playerId] == msgConn, "prop->msgConns[playerId] == msgConn");
  prop->msgConns[playerId] = nullptr;
}

void MsgPropSetConn(MsgConn* msgConn, uint32_t playerId) {
  auto* prop = static_cast<MsgProp*>(PropGet(PROP_SLOT_MSGCONN));
  ASSERTMSG(prop, "prop");
  if (playerId >= prop->msgConns.Count()) {
    unsigned old = prop->msgConns.Count();
    prop->msgConns.SetCount(playerId + 1);
    // Skipped ids must read as null: growing from a count of 2 for player 5 clears slots 2 to 5,
    // then slot 5 is set.
    for (unsigned n = old; n <= playerId; ++n) prop->msgConns[n] = nullptr;
  }
  prop->msgConns[playerId] = msgConn;
}

// A context without a table, or an id past its end, gives null here instead of an assert.
MsgConn* MsgPropGetConn(uint32_t playerId) {
  auto* prop = static_cast<MsgProp*>(PropGet(PROP_SLOT_MSGCONN));
  if (!prop || playerId >= prop->msgConns.Count()) return nullptr;
  return prop->msgConns[playerId];
}
