// The game-server connection.
#include "krz/net/cli/gcgamecmd.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/event/event.h"
#include "engine/gr/grperf.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcconn.h"
#include "krz/net/cli/gcsrv.h"
#include "net/msg/msgconn.h"

namespace {

// ---------------------------------------------------------------- definitions

constexpr uint32_t I32 = 0x404, S256 = 0x10017;

// Each definition begins with the message id, which is also the first word of the record. I32 adds
// 4 bytes and S256 a text of 256 two-byte units, so message 14 takes 12 + 2 * 512 = 1036 bytes.
constexpr uint32_t kS8[] = {GC_GAME_MSG_GOODBYE};
constexpr uint32_t kS9[] = {GC_GAME_MSG_FRAME_RATE, I32};
constexpr uint32_t kR10[] = {GC_GAME_MSG_DONE, I32, I32};
constexpr uint32_t kR11[] = {GC_GAME_MSG_REFUSED, I32};
constexpr uint32_t kR12[] = {GC_GAME_MSG_ASK_RATE};
constexpr uint32_t kR13[] = {GC_GAME_MSG_LATENCY, I32};
constexpr uint32_t kR14[] = {GC_GAME_MSG_NOTICE, I32, I32, S256, S256};

// The record structs mirror the definitions above field by field. The assertions compare sizes
// only, so two swapped fields of the same size would still compile.
struct RecDone {
  uint32_t id, transId, code;
};
static_assert(MsgDefGetSendBytes(kR10) == sizeof(RecDone));
struct RecValue {
  uint32_t id, value;
};
static_assert(MsgDefGetSendBytes(kR11) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kR13) == sizeof(RecValue));
struct RecNotice {
  uint32_t id, value1, value2;
  char16_t text1[256], text2[256];
};
static_assert(MsgDefGetSendBytes(kR14) == sizeof(RecNotice));

// The answer to message 12 when no frame was counted in the last second.
constexpr uint32_t kDefaultFrameRate = 40;
constexpr float kCloseDelaySeconds = 4.0f;

// What the dispatcher's per-connection slot holds: connections this module did
// not take (refused ones) must never touch the live connection's state.
enum : uintptr_t {
  SLOT_FOREIGN = 0,
  SLOT_LIVE = 1,
  SLOT_REFUSED_ATTEMPT = 2,  // the cancelled connect's own record: its end ends the attempt
};

struct GameState {
  MsgConn* conn = nullptr;
  // 0 while nothing has ended the connection, else the first reason. It outlives the connection
  // and is cleared by the next connect.
  uint32_t state = 0;
  uint32_t recordId = 0;
  // Nonzero from the connect until the attempt fails or its record is destroyed, thus also after
  // the request has completed.
  uint32_t transId = 0;
  // Set by a successful handshake and kept through a close, so that the end of the connection is
  // still announced.
  bool ready = false;
  // A goodbye may still be sent. The first close clears it.
  bool open = false;
  bool closeTimerPending = false;
  float closeDelay = -1;
  uint32_t closeTimersStarted = 0;
};
GameState& S() {
  static GameState* state = new GameState;
  return *state;
}

// The first reason wins: after a client close stored 1, the disconnect that follows cannot turn it
// into 7.
void SetStateOnce(uint32_t state) {
  GameState& s = S();
  if (!s.state) s.state = state;
}

void Send(std::initializer_list<uintptr_t> args) {
  if (MsgConn* mc = S().conn) MsgConnSendArgs(mc, args.begin(), uint32_t(args.size()));
}

// Writes the low byte first whatever the host's byte order or the target's alignment: 0x000C0500
// becomes 00 05 0C 00.
void StoreU32(uint8_t* to, uint32_t value) {
  for (int k = 0; k < 4; ++k) to[k] = uint8_t(value >> (8 * k));
}

// ---------------------------------------------------------------- handlers

uint32_t OnDone(const void* record, uintptr_t) {
  RecDone r;
  memcpy(&r, record, sizeof(r));
  // The id comes from the server and may name any waiting request, not just the game connect.
  GcApiDoneWithCode(r.transId, r.code);
  return 1;
}

uint32_t OnRefused(const void* record, uintptr_t) {
  RecValue r;
  memcpy(&r, record, sizeof(r));
  LogMsgA(1, "Game server refused the connection (code %u)", r.value);
  SetStateOnce(r.value);
  // Zero makes the receive fail, which ends the connection. The disconnect event then announces
  // the code stored here.
  return 0;
}

uint32_t OnAskRate(const void*, uintptr_t) {
  uint32_t frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND);
  // The value sent is milliseconds per frame, rounded down: 30 frames give 33. The default also
  // avoids a division by zero.
  Send({GC_GAME_MSG_FRAME_RATE, frames ? 1000 / frames : kDefaultFrameRate});
  return 1;
}

uint32_t OnLatency(const void* record, uintptr_t) {
  RecValue r;
  memcpy(&r, record, sizeof(r));
  GcApiAddPing(r.value);  // stores values up to 5000 ms (negative ones are huge)
  // Posted without data even when the value was too large to be stored; a listener reads the
  // stored latency through the API.
  GcApiPost(GC_NOTICE_LATENCY, nullptr, 0);
  return 1;
}

uint32_t OnNotice(const void* record, uintptr_t) {
  const auto* r = static_cast<const RecNotice*>(record);
  GcApiPostMessageNotice(r->value1, r->value2, r->text1, r->text2, 256);
  return 1;
}

// The rows follow the message ids without a gap, from 8 here and from 10 below. The array sizes
// come from the header, so a new row needs its constant raised too.
const MsgSendRow kSendRows[GC_GAME_SEND_ROWS] = {
    {kS8, uint32_t(std::size(kS8))},
    {kS9, uint32_t(std::size(kS9))},
};
const MsgRecvRow kRecvRows[GC_GAME_RECV_ROWS] = {
    {kR10, uint32_t(std::size(kR10)), OnDone},
    {kR11, uint32_t(std::size(kR11)), OnRefused},
    {kR12, uint32_t(std::size(kR12)), OnAskRate},
    {kR13, uint32_t(std::size(kR13)), OnLatency},
    {kR14, uint32_t(std::size(kR14)), OnNotice},
};

// ---------------------------------------------------------------- closing

void OnCloseTimer(const EventInfo*, const EventTimerInfo*) {
  // Cleared first, since a timer that has fired needs no cancelling. The rest of the state is
  // reset when the record's destroyed event arrives.
  S().closeTimerPending = false;
  GcConnCloseProtocol(GC_PROTOCOL_GAME);
}

// Needed when the server ends the connection before the delay is over: a timer left running would
// close the records of the next game connection.
void CancelCloseTimer() {
  GameState& s = S();
  if (!s.closeTimerPending) return;
  s.closeTimerPending = false;
  EventTimerCancel(OnCloseTimer, 0);
}

}  // namespace

// ---------------------------------------------------------------- interface

void GcGameCmdBuildHeader(uint8_t header[GC_GAME_HEADER_BYTES], const uint32_t values[5],
                          const uint8_t accountBlock[16], const uint8_t characterId[16]) {
  // The offsets add up to the 64 bytes: six words to 24, two 16-byte blocks to 56, two words to
  // 64.
  StoreU32(header + 0, GC_GAME_CONNECT_WORD);
  StoreU32(header + 4, BuildGetNumber());
  StoreU32(header + 8, StubReturnOne());  // the program id
  StoreU32(header + 12, values[0]);
  StoreU32(header + 16, values[1]);
  StoreU32(header + 20, values[2]);
  memcpy(header + 24, accountBlock, 16);
  memcpy(header + 40, characterId, 16);
  StoreU32(header + 56, values[3]);
  StoreU32(header + 60, values[4]);
}

void GcGameCmdRegisterChannel() {
  MsgChannelRegister(GC_PROTOCOL_GAME, nullptr, kSendRows, GC_GAME_SEND_ROWS, kRecvRows,
                     GC_GAME_RECV_ROWS);
}

// Channel 0 goes as a whole, with the rows the other modules added to it.
void GcGameCmdUnregisterChannel() { MsgChannelUnregister(GC_PROTOCOL_GAME, nullptr); }

void GcGameCmdGetRows(const MsgSendRow** sendRows, const MsgRecvRow** recvRows) {
  *sendRows = kSendRows;
  *recvRows = kRecvRows;
}

void GcGameCmdConnect(uint32_t transId, const NetAddress* address, uint32_t headerBytes,
                      const void* header) {
  GameState& s = S();
  // Callers check GcGameCmdIsBusy first: a second connect would overwrite the id of the request
  // under way.
  ASSERTMSG(!s.transId, "!s_transId");
  ASSERT(headerBytes == GC_GAME_HEADER_BYTES);
  s.transId = transId;
  s.state = 0;
  GcConnConnectGame(GC_PROTOCOL_GAME, address, header, headerBytes);
}

bool GcGameCmdIsBusy() { return S().transId != 0; }
uint32_t GcGameCmdGetState() { return S().state; }
MsgConn* GcGameCmdGetConnection() { return S().conn; }

void GcGameCmdClose() {
  GameState& s = S();
  // Also matters before the connection exists: a connected event that arrives with a nonzero state
  // is turned away.
  SetStateOnce(GC_RESULT_CANCELLED);
  if (s.open) {
    s.open = false;
    Send({GC_GAME_MSG_GOODBYE});
    // Sends the goodbye now, before the timer can cut the connection.
    MsgConnFlush(s.conn);
  }
  if (!s.conn) {
    // A pending connect is aborted here, and its failure event then frees transId.
    GcConnCloseProtocol(GC_PROTOCOL_GAME);
    return;
  }
  // A repeated close neither extends the delay nor adds a timer.
  if (s.closeTimerPending) return;
  s.closeTimerPending = true;
  ++s.closeTimersStarted;
  EventTimerAdd(s.closeDelay >= 0 ? s.closeDelay : kCloseDelaySeconds, OnCloseTimer, 0);
}

// The slot links a record's later events to what was decided when it connected. Only the live
// record may change the connection's state; the result is true when a connection is taken over or
// its data was accepted.
bool GcGameCmdOnConnEvent(uint32_t code, ExeSocket* socket, uint32_t bytes, const void* data,
                          uintptr_t* slot) {
  GameState& s = S();
  switch (code) {
    case GC_CONN_FAILED:
      SetStateOnce(GC_RESULT_GAME_UNREACHED);
      // A failed connect has no record that could be destroyed later, so the attempt ends here.
      s.transId = 0;
      return false;
    case GC_CONN_CONNECTED: {
      *slot = SLOT_FOREIGN;
      if (s.conn) return false;  // one connection at a time
      if (s.state) {
        // The connect was closed or cancelled while it was made: this record
        // ends the attempt when it is destroyed.
        *slot = SLOT_REFUSED_ATTEMPT;
        return false;
      }
      GcConnectedEvent event;
      if (bytes < sizeof(event)) return false;
      memcpy(&event, data, sizeof(event));
      const MsgKeyParamBlock params = MsgGetKeyParams();
      MsgConn* mc = MsgConnCreate(socket, GC_PROTOCOL_GAME, GcGameCmdOnHandshakeDone, params.bytes,
                                  params.data, sizeof(event.secret), event.secret);
      if (!mc) {
        *slot = SLOT_REFUSED_ATTEMPT;
        SetStateOnce(GC_RESULT_GAME_UNREACHED);
        return false;
      }
      s.conn = mc;
      s.recordId = event.recordId;
      *slot = SLOT_LIVE;
      return true;
    }
    case GC_CONN_DISCONNECTED:
      if (*slot != SLOT_LIVE) return false;
      SetStateOnce(GC_RESULT_LOST);
      // The state is nonzero by now. Before the handshake is done nothing is posted, because the
      // connect request itself reports the failure.
      if (s.ready) GcApiPost(GC_NOTICE_GAME_CLOSED, &s.state, 4);
      return false;
    case GC_CONN_DESTROYED:
      if (*slot == SLOT_REFUSED_ATTEMPT && !s.conn) s.transId = 0;
      if (*slot != SLOT_LIVE) return false;
      *slot = SLOT_FOREIGN;
      if (s.conn) MsgConnDestroy(s.conn, 0, 0);
      s.conn = nullptr;
      s.recordId = 0;
      s.transId = 0;
      s.ready = s.open = false;
      // The state is left alone, so the reason can still be read afterwards.
      CancelCloseTimer();
      AgentSetConnection(nullptr);
      return false;
    case GC_CONN_DATA:
      if (*slot != SLOT_LIVE || !s.conn) return false;
      return MsgConnReceive(s.conn, data, bytes, 0) != 0;
    default:
      ErrAssert("No valid case for switch variable 'code'", __FILE__, __LINE__);
  }
}

uint32_t GcGameCmdOnHandshakeDone(uintptr_t, uint32_t code) {
  GameState& s = S();
  // Closed while the handshake ran: the request ends with the close's state,
  // never as a success on a connection that is going away.
  if (!code && s.state) code = s.state;
  // A false result stops here with ready and open still unset: no goodbye, no closed notice, and
  // the agents never see the connection.
  if (!GcApiDoneWithCode(s.transId, code)) return 0;
  MsgConnSetNagle(s.conn, 0);
  MsgConnSetQueue(s.conn, GcApiGetSendQueue());
  s.ready = s.open = true;
  // Comes last, so the agents get a connection whose queue and Nagle setting are already in place.
  AgentSetConnection(s.conn);
  return 1;
}

void GcGameCmdReset() {
  GameState& s = S();
  CancelCloseTimer();
  s.transId = 0;
  s.ready = s.open = false;
}

// Changes nothing but the pointer: the module does not count as busy, and a close sends no
// goodbye.
void GcGameCmdSetConnectionForTest(MsgConn* conn) { S().conn = conn; }
void GcGameCmdSetCloseDelayForTest(float seconds) { S().closeDelay = seconds; }
uint32_t GcGameCmdCloseTimersStarted() { return S().closeTimersStarted; }
