// The server's side of an encrypted message connection (net/msg) for loopback
// peers: the opening after the client's connect bytes, keyed with the tests'
// parameter block (MsgTestServerParams), whose server half the peers hold.
// Used by the tests' authentication and game servers (fakeauthsrv.h) and by
// the local realm's servers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/msg/msgconn.h"

// Where a peer's mirrored channel delivers the client's messages: the receive
// rows of the peers' channels (fakeauthsrv.h) call OnPeerRecord of the sink
// passed to MsgConnReceive as its param (Param()). Returning false refuses the
// message, which ends the connection (MsgConnReceive returns 0).
class PeerSink {
 public:
  virtual ~PeerSink() = default;
  // record: the packed record, its id in the first 4 bytes.
  virtual bool OnPeerRecord(const uint8_t* record) = 0;
  uintptr_t Param() { return reinterpret_cast<uintptr_t>(this); }
  // The receive rows' handler.
  static uint32_t Dispatch(const void* record, uintptr_t param);
};

struct PeerOpening {
  // Runs after the client's key-agreement record was read and before it is
  // answered (null: nothing).
  std::function<void()> beforeKey;
  // Non-zero: the key-agreement record is answered with this status instead of
  // a key (the client then ends the connection) and no connection is made.
  uint32_t refuseStatus = 0;
  // Bounds each wait for the client's bytes.
  int timeoutMs = 10000;
};

// Reads connectSize connect bytes (into *connectBytes when given) and the
// client's key-agreement record from fd, answers it and returns the keyed
// server connection of the protocol, writing to fd. Null when the client's
// bytes were short or malformed, or the opening was refused (*refused then
// set). The caller feeds the connection what fd delivers with MsgConnReceive
// and destroys it with MsgConnDestroy; fd stays the caller's.
MsgConn* PeerOpen(int fd, uint32_t protocol, size_t connectSize, const PeerOpening& opening,
                  std::vector<uint8_t>* connectBytes, bool* refused = nullptr);

// The client settings that make the client use the peers' key block: the
// "KeyParams" and "FoldConstants" values of the "Keys" section of Krz.ini.
std::string PeerKeyParamsText();
std::string PeerFoldConstantsText();
