// The character messages received (ids 0x30 .. 0xFC on channel 0): 201 receive
// rows of exact wire widths, each with a handler that rebuilds its operation's
// arguments from the unpacked record and calls it. Registered on channel 0
// together with the send rows by the slot's static set-up.
#pragma once

#include <cstdint>

#include "net/msg/msgchannel.h"

constexpr unsigned CHAR_RECV_ROWS = 201;

// The receive rows (tests, the fuzz target and the benchmark's copy).
const MsgRecvRow* CharRecvRows();

// Registers the send and the receive rows on channel 0 (once, at start-up).
void CharChannelRegister();
