// Registers the trade client's context for module slot 22 (every thread with a
// module context gets one) and its channel-0 rows.
#include "base/rtl/prop.h"
#include "krz/trade/cli/trdclipriv.h"

namespace {

void* TradeCliSlotCreate() { return TradeCliCreate(); }
void TradeCliSlotDestroy(void* object) { TradeCliDestroy(static_cast<TradeCliContext*>(object)); }

[[maybe_unused]] const bool s_registered = [] {
  PropSetCreateProc(PROP_SLOT_TRADE, &TradeCliSlotCreate);
  PropSetDestroyProc(PROP_SLOT_TRADE, &TradeCliSlotDestroy);
  TradeCliRegisterMessages();
  return true;
}();

}  // namespace
