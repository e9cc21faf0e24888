// The trade client's API. An empty body until the trade client is built.
#include "krz/trade/tradecli.h"

void TradeCliReset() {}
