// The trade client (module slot 22). So far only the call the mission client
// makes, with an empty body in cli/trdcliapi.cpp that the trade client's issue
// fills.
#pragma once

// Ends the trade after a lost connection.
void TradeCliReset();
