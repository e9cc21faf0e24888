// The authentication-server protocol.
#include "krz/net/cli/gcauthcmd.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "base/compress/compress.h"
#include "base/os/exe/mem.h"
#include "base/os/ossysinfo.h"
#include "base/os/ostime.h"
#include "base/os/socket.h"
#include "base/rtl/assert.h"
#include "base/rtl/crc32.h"
#include "base/rtl/file.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/event/event.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcconn.h"
#include "krz/net/cli/gcresults.h"
#include "krz/net/cli/gcsrv.h"
#include "net/msg/msgconn.h"

namespace {

// ---------------------------------------------------------------- definitions

constexpr uint32_t I32 = 0x404, I16 = 0x204, I8 = 0x104, VAR = 0x6;
// The low byte of a field code is its type and the bits above it are its size, so D16 = 0x1005 is
// 0x10 = 16 bytes of type 5, and I32 = 0x404 is 4 bytes of type 4.
constexpr uint32_t D8 = 0x805, D12 = 0xC05, D16 = 0x1005, D24 = 0x1805, D256 = 0x10005;
constexpr uint32_t P20 = 0x1409;  // data 20, alternate type
// For text fields the size counts UTF-16 units including the terminator: S20 = 0x1417 gives 0x14 =
// 20 units, or 40 bytes in a record.
constexpr uint32_t S4 = 0x417, S10 = 0xA17, S12 = 0xC17, S16 = 0x1017, S18 = 0x1217,
                   S20 = 0x1417, S28 = 0x1C17, S32 = 0x2017, S64 = 0x4017, S104 = 0x6817,
                   S256 = 0x10017, S2048 = 0x80017, S8 = 0x817, S6 = 0x617;

// Client messages.
constexpr uint32_t kS0[] = {0, I32};
// The first entry of a definition is the message id, which takes 4 bytes at the start of the
// record. The entries after it are the fields in order, and senders must pass their arguments in
// that same order.
constexpr uint32_t kS1[] = {1, S32, S32};
constexpr uint32_t kS2[] = {2, I32, D16};
constexpr uint32_t kS4[] = {4, I32, I32, P20, S64, S20, S20};
constexpr uint32_t kS5[] = {5, I32, I32, P20, P20, S64};
constexpr uint32_t kS6[] = {6, I32, I32};
constexpr uint32_t kS7[] = {7, I32, S20};
constexpr uint32_t kS8[] = {8, I32, S20};
// A size entry of type 0x0B followed by VAR describes a counted byte block, passed as a count and
// then a pointer. The size entry gives the room, here 0x40 = 64 bytes.
constexpr uint32_t kS9[] = {9, I32, S20, 0x400B, VAR};
constexpr uint32_t kS10[] = {10, I32, S20};
constexpr uint32_t kS11[] = {11, I32, I32, I32, I32};
constexpr uint32_t kS12[] = {12, I32, I32, D16};
constexpr uint32_t kS13[] = {13, I32};
constexpr uint32_t kS14[] = {14, I32};
// 0x5C is 92 bytes, the room for the system information block that OnLoginData sends, followed by
// the 16-byte machine id.
constexpr uint32_t kS15[] = {15, 0x5C0B, VAR, D16};
constexpr uint32_t kS16[] = {16, I32};
constexpr uint32_t kS17[] = {17, S256};
constexpr uint32_t kS18[] = {18, I32, I32, P20, S64, S104, S20, S20};
constexpr uint32_t kS20[] = {20, I32, I32, S64, S64, S256};
constexpr uint32_t kS22[] = {22, I32};
constexpr uint32_t kS23[] = {23, I32};
constexpr uint32_t kS24[] = {24, I32, S64};
constexpr uint32_t kS25[] = {25, I32, I32, P20, P20};
constexpr uint32_t kS26[] = {26, I32, I32, S20, S20};
constexpr uint32_t kS27[] = {27, I32, D16, S20};
constexpr uint32_t kS29[] = {29, I32, I32};
constexpr uint32_t kS31[] = {31,  I32, I32, I32, I32, I32, I32, S64, S16, S256, S32, S28,
                             S28, S32, S32, S28, S4,  S32, S4,  S28, S12, S20, S64};
constexpr uint32_t kS32[] = {32, I32, 0x2000B, VAR};
constexpr uint32_t kS33[] = {33, I32, I32};
constexpr uint32_t kS34[] = {34, I32};
constexpr uint32_t kS35[] = {35, I32};
constexpr uint32_t kS36[] = {36, I32, S64, S16};
constexpr uint32_t kS37[] = {37, I32, I32, I32, I32, I32, D16};
constexpr uint32_t kS38[] = {38, I8};
constexpr uint32_t kS39[] = {39, I32};
constexpr uint32_t kS40[] = {40, I32, S28, S28, S32, S32, S12, S28, S28};
constexpr uint32_t kS41[] = {41, I32, I32, I32, I32, I32, I32};
constexpr uint32_t kS42[] = {42, I32, S20, S20};
// Type 0x2B counts 4-byte elements rather than bytes, so each of these two lists has room for 0x80
// = 128 values.
constexpr uint32_t kS43[] = {43, I32, 0x802B, VAR, 0x802B, VAR};
constexpr uint32_t kS44[] = {44,  I32, I32, I32, I32, I32, I32, S32, S64, S64, S28, S4, S4,
                             S12, S8,  S32, S28, S64, S64, S10, S6, 0x802B, VAR, 0x802B, VAR};
constexpr uint32_t kS45[] = {45, I32};
constexpr uint32_t kS46[] = {46};
constexpr uint32_t kS48[] = {48, I32};
constexpr uint32_t kS49[] = {49, I32};
constexpr uint32_t kS50[] = {50, I32, S10};
constexpr uint32_t kS51[] = {51, I32, I32, I32, I32, S18};
constexpr uint32_t kS52[] = {52, I32, I32, I32};
constexpr uint32_t kS53[] = {53, I32};
constexpr uint32_t kS54[] = {54,  I32, I32, I32, I32, I32, I32, D256, S32, S64, S64, S28, S4,
                             S4,  S12, S8,  S32, S28, S64, S64, S10, 0x802B, VAR, 0x802B, VAR};
constexpr uint32_t kS55[] = {55, I32, S20, S20};
constexpr uint32_t kS56[] = {56, I32, D16, D16, S20, S20};

// The argument must be the array itself, because a pointer would make the sizeof division wrong.
// The count includes the id entry, so kS1 gives 3 and kS46 gives 1.
#define ROW(def) {def, uint32_t(sizeof(def) / sizeof(def[0]))}
// Ids have gaps, so a row's index is not its message id: index 3 holds message 4. Change
// GC_AUTH_SEND_ROWS together with this list, since a larger constant would leave zeroed rows at
// the end.
const MsgSendRow kSendRows[GC_AUTH_SEND_ROWS] = {
    ROW(kS0),  ROW(kS1),  ROW(kS2),  ROW(kS4),  ROW(kS5),  ROW(kS6),  ROW(kS7),  ROW(kS8),
    ROW(kS9),  ROW(kS10), ROW(kS11), ROW(kS12), ROW(kS13), ROW(kS14), ROW(kS15), ROW(kS16),
    ROW(kS17), ROW(kS18), ROW(kS20), ROW(kS22), ROW(kS23), ROW(kS24), ROW(kS25), ROW(kS26),
    ROW(kS27), ROW(kS29), ROW(kS31), ROW(kS32), ROW(kS33), ROW(kS34), ROW(kS35), ROW(kS36),
    ROW(kS37), ROW(kS38), ROW(kS39), ROW(kS40), ROW(kS41), ROW(kS42), ROW(kS43), ROW(kS44),
    ROW(kS45), ROW(kS46), ROW(kS48), ROW(kS49), ROW(kS50), ROW(kS51), ROW(kS52), ROW(kS53),
    ROW(kS54), ROW(kS55), ROW(kS56),
};

// Server messages.
constexpr uint32_t kR0[] = {0, I32};
constexpr uint32_t kR1[] = {1, I32, I32, I32, I32};
constexpr uint32_t kR2[] = {2, I32, I32};
constexpr uint32_t kR3[] = {3, I32, I32};
constexpr uint32_t kR4[] = {4, I32, S2048};
constexpr uint32_t kR7[] = {7, I32, D16, I32, S20, 0x400B, VAR};
constexpr uint32_t kR8[] = {8, I32, I32, D24, I32};
constexpr uint32_t kR9[] = {9, I32, I32, I32, D24, I32};
constexpr uint32_t kR10[] = {10, I32, I32, D16, S20};
constexpr uint32_t kR11[] = {11, I32, D16, S20, S20};
constexpr uint32_t kR12[] = {12, I32, S20, S256};
constexpr uint32_t kR13[] = {13, I32, I32, S256, S256};
constexpr uint32_t kR16[] = {16, I32, I32, D16, S20, S20, S256};
// The I8 field takes a full 4 bytes in the received record, which is why RecLogin declares its
// flag as uint32_t. The 0xC80B block reserves 200 bytes even when the count is smaller.
constexpr uint32_t kR17[] = {17, I32, I32, I32, D8, D8, D16, D16, I32, 0xC80B, VAR, I8, I32};
constexpr uint32_t kR18[] = {18, I32, I32, D16, S20, S20, S256};
constexpr uint32_t kR19[] = {19, I32};
constexpr uint32_t kR20[] = {20, I32, I32};
constexpr uint32_t kR22[] = {22, I32, 0x8000B, VAR};
constexpr uint32_t kR23[] = {23, 0x10000B, VAR};
constexpr uint32_t kR24[] = {24, I32, D8, D8, 0xC80B, VAR};
constexpr uint32_t kR26[] = {26, I32, 0xB0C, I8, I8};
constexpr uint32_t kR27[] = {27, I32, I32, I32, I32};
constexpr uint32_t kR28[] = {28, I32, I32};
constexpr uint32_t kR29[] = {29, I32, I32, I32};
constexpr uint32_t kR30[] = {30, I32, I32, I32, I32, I32, I32, I32, I32, I32};
constexpr uint32_t kR31[] = {31, I32, 0x102B, VAR, 0x102B, VAR};
constexpr uint32_t kR32[] = {32, I32, I16, I8, I8, S20};
constexpr uint32_t kR33[] = {33, I32, I16, I8, I8, S20};
constexpr uint32_t kR34[] = {34, I32, D12};
constexpr uint32_t kR35[] = {35, I32, I32, D16, D16, D16, S16};
constexpr uint32_t kR36[] = {36, I32, I32, I32, S4, S20, S16};
constexpr uint32_t kR38[] = {38, I32, I32};

// ---------------------------------------------------------------- packed records

struct RecGreeting {
  uint32_t id, challenge, value, unused1, unused2;
};
// These checks tie each struct to its field list by total size, here 5 * 4 = 20 bytes. They do not
// see the order, so swapping two fields of equal size would still compile.
static_assert(MsgDefGetSendBytes(kR1) == sizeof(RecGreeting));
struct RecIdCode {
  uint32_t id, transId, code;
};
static_assert(MsgDefGetSendBytes(kR3) == sizeof(RecIdCode));
struct RecText {
  uint32_t id, transId;
  char16_t text[2048];
};
static_assert(MsgDefGetSendBytes(kR4) == sizeof(RecText));
struct RecAddress {
  uint32_t id, transId, value;
  NetAddress address;
  uint32_t code;
};
// The sum is 12 + 24 + 4 = 40, so this also fixes NetAddress at 24 bytes without padding.
static_assert(MsgDefGetSendBytes(kR8) == sizeof(RecAddress));
struct RecWaiting {
  uint32_t id, transId, value;
  uint8_t ident[16];
  char16_t name[20];
};
static_assert(MsgDefGetSendBytes(kR10) == sizeof(RecWaiting));
struct RecPerson {
  uint32_t id, value;
  uint8_t ident[16];
  char16_t name[20], name2[20];
};
static_assert(MsgDefGetSendBytes(kR11) == sizeof(RecPerson));
struct RecNamedText {
  uint32_t id, value;
  char16_t name[20];
  char16_t text[256];
};
static_assert(MsgDefGetSendBytes(kR12) == sizeof(RecNamedText));
struct RecTwoTexts {
  uint32_t id, value1, value2;
  char16_t text1[256], text2[256];
};
static_assert(MsgDefGetSendBytes(kR13) == sizeof(RecTwoTexts));
struct RecFriend {
  uint32_t id, status, date;
  uint8_t ident[16];
  char16_t name[20], name2[20];
  char16_t text[256];
};
static_assert(MsgDefGetSendBytes(kR16) == sizeof(RecFriend));
static_assert(MsgDefGetSendBytes(kR18) == sizeof(RecFriend));
struct RecLogin {
  uint32_t id, transId, value1, value2;
  uint8_t block1[8], block2[8], block3[16], block4[16];
  uint32_t value3;
  // The count says how much of the list is filled. The list keeps its full 200 bytes, so flag and
  // value4 stay at fixed offsets.
  uint32_t count;
  uint8_t list[200];
  uint32_t flag;
  uint32_t value4;
};
static_assert(MsgDefGetSendBytes(kR17) == sizeof(RecLogin));
struct RecValue {
  uint32_t id, value;
};
static_assert(MsgDefGetSendBytes(kR19) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kR0) == sizeof(RecValue));
struct RecIdValue {
  uint32_t id, transId, value;
};
static_assert(MsgDefGetSendBytes(kR20) == sizeof(RecIdValue));
struct RecChunk {
  uint32_t id, count;
  uint8_t data[4096];
};
static_assert(MsgDefGetSendBytes(kR23) == sizeof(RecChunk));
struct RecFeatures {
  uint32_t id, value;
  uint8_t account1[8], account2[8];
  uint32_t count;
  uint8_t list[200];
};
static_assert(MsgDefGetSendBytes(kR24) == sizeof(RecFeatures));
// Where the two content masks stand in the login data and the feature list.
constexpr unsigned kLoginMaskAOffset = offsetof(RecLogin, block1);
// Both offsets are passed to GcApiStoreContentMasks along with the raw record, so moving a field
// ahead of the masks changes where they are read.
constexpr unsigned kLoginMaskBOffset = offsetof(RecLogin, block2);
constexpr unsigned kFeaturesMaskAOffset = offsetof(RecFeatures, account1);
constexpr unsigned kFeaturesMaskBOffset = offsetof(RecFeatures, account2);
// Four 32-bit values come before the login masks, giving 16 and 24. In the feature list only two
// do, giving 8 and 16.
static_assert(kLoginMaskAOffset == 16 && kLoginMaskBOffset == 24);
static_assert(kFeaturesMaskAOffset == 8 && kFeaturesMaskBOffset == 16);
struct RecValues {
  uint32_t id, transId, value1, value2, code;
};
static_assert(MsgDefGetSendBytes(kR27) == sizeof(RecValues));
struct RecStanding {
  uint32_t id, value, value16, first8, second8;
  char16_t name[20];
};
// Messages 32 and 33 share this layout, and OnStanding tells them apart by id. The 16-bit and
// 8-bit fields are widened to 32 bits, so the size is 5 * 4 + 40 = 60.
static_assert(MsgDefGetSendBytes(kR32) == sizeof(RecStanding));
static_assert(MsgDefGetSendBytes(kR33) == sizeof(RecStanding));

// Client records built by this module.
struct SendSysInfo {
  uint32_t id, count;
  uint8_t block[92];
  uint8_t machineId[16];
};
static_assert(MsgDefGetSendBytes(kS15) == sizeof(SendSysInfo));

// ---------------------------------------------------------------- state

enum : uint32_t {
  // Set exactly while the connection is counted in AuthState::pending. Clear the flag and lower
  // the count together, or GcAuthCmdGetState reports a wrong pending state.
  FLAG_PENDING = 1,
  // Keeps message 15 to one per connection, even when login data arrives again.
  FLAG_SYSINFO_SENT = 2,
  // Set by login data and cleared by logout or disconnect. It decides whether a lost connection is
  // reported.
  FLAG_LOGGED_IN = 4,
};

constexpr uint32_t kChunk = 256;
// The 8 extra bytes are the size and CRC header that StoreDataFile reads before the compressed
// data.
constexpr uint32_t kFileBufferMax = 8 + GC_AUTH_DATA_FILE_MAX;

struct AuthConn {
  TLink<AuthConn> link;
  // Serves as the keep-alive timer's parameter, so a timer can be matched to its connection
  // without holding a pointer to it.
  uint32_t recordId = 0;
  ExeSocket* socket = nullptr;
  MsgConn* msgConn = nullptr;
  uint32_t challenge = 0;
  uint32_t flags = 0;
  // Collects the chunks of message 23 until an empty chunk ends the transfer.
  uint8_t* file = nullptr;
  uint32_t fileBytes = 0;
  uint32_t fileCapacity = 0;
  // Once set, further chunks are dropped until the empty end chunk resets the buffer, so a
  // truncated file is not stored.
  bool fileOverflow = false;
};
using AuthConnList = LIST_DECLARE(AuthConn, link);

struct AuthState {
  AuthConnList conns;
  // Points to an entry of conns without owning it. It is null until a greeting arrives, so being
  // connected at socket level is not enough for sends that go through CurrentConn.
  AuthConn* current = nullptr;
  uint32_t pending = 0;
  // Open only between channel registration and the first greeting that makes a connection current.
  // That greeting computes the CRC and closes the handle.
  HFile dataFile = nullptr;
  uint32_t dataFileCrc = 0;
  // A zero version means the block has not been filled yet.
  OsSystemInfo sysInfo{};
  bool machineKnown = false;
  uint8_t machineId[16] = {};
  // True once lastAddress holds the answer, even when that answer is the zero address, so the
  // stream is not read again.
  bool addressKnown = false;
  NetAddress lastAddress{};
  uint32_t language = 0;
  uint64_t (*clock)() = nullptr;
};
// The state is created on first use and not deleted, so it stays valid for calls made during
// static destruction.
AuthState& S() {
  static AuthState* state = new AuthState;
  return *state;
}

uint64_t NowSeconds() { return S().clock ? S().clock() : TimeGetSeconds(); }

// The bits are those of the next float above 120, so the interval is a hair over two minutes.
float KeepAliveSeconds() { return std::bit_cast<float>(0x42F00001u); }

// Declared ahead because the callback and SendKeepAlive refer to each other, and the timer is
// added and cancelled by this function.
void KeepAlive(const EventInfo*, const EventTimerInfo* timer);

// The first argument is the message id and the rest follow its definition, with pointers cast to
// integers. Without a connection the message is silently dropped.
void Send(MsgConn* mc, std::initializer_list<uintptr_t> args) {
  if (mc) MsgConnSendArgs(mc, args.begin(), uint32_t(args.size()));
}

MsgConn* CurrentConn() { return S().current ? S().current->msgConn : nullptr; }

// The function and parameter must be the same pair that SendKeepAlive used when adding the timer.
void StopKeepAlive(AuthConn* c) { EventTimerCancel(KeepAlive, c->recordId); }

void SendKeepAlive(AuthConn* c) {
  // The lowest bit is forced on, so the value is never zero: a time of 1000 is sent as 1001.
  Send(c->msgConn, {0, uintptr_t(ExeTimeGetMs() | 1)});
  MsgConnFlush(c->msgConn);
  // Each send arms the timer for the next one, which keeps the chain going while the connection
  // stays current.
  EventTimerAdd(KeepAliveSeconds(), KeepAlive, c->recordId);
}

void KeepAlive(const EventInfo*, const EventTimerInfo* timer) {
  AuthConn* c = S().current;
  // The id check stops a timer left from an earlier connection from starting a second chain on the
  // present one.
  if (c && c->recordId == timer->param) SendKeepAlive(c);
}

// The disconnect steps: they may run several times for one connection.
void DisconnectSteps(AuthConn* c, bool lost) {
  AuthState& s = S();
  // Each step first tests its own flag or pointer and then clears it, so a second run changes
  // nothing. Without this, pending would be lowered twice and wrap around.
  if (c->flags & FLAG_PENDING) {
    c->flags &= ~FLAG_PENDING;
    --s.pending;
  }
  if (s.current == c) {
    s.current = nullptr;
    StopKeepAlive(c);
  }
  if (c->flags & FLAG_LOGGED_IN) {
    c->flags &= ~FLAG_LOGGED_IN;
    // A disconnect reports the loss once. The destroy event that follows finds the flag already
    // clear, and a destroy without a prior disconnect clears it quietly.
    if (lost) {
      LogMsgA(0, "Login server connection lost");
      GcApiPostLoginState();
    }
  }
}

void FreeFileBuffer(AuthConn* c) {
  // All four fields are reset together, since a stale capacity or overflow mark would spoil the
  // next transfer.
  FREE(c->file);
  c->file = nullptr;
  c->fileBytes = c->fileCapacity = 0;
  c->fileOverflow = false;
}

template <size_t N>
void CopyText(char16_t (&to)[N], const char16_t* from, size_t capacity) {
  // Copies at most N - 1 units, so the result is terminated even when the source fills its field:
  // 20 units without a terminator become 19 and a zero. The rest of the target is zeroed, which
  // keeps stale memory out of posted notices.
  size_t n = 0;
  while (n + 1 < N && n < capacity && from[n]) {
    to[n] = from[n];
    ++n;
  }
  while (n < N) to[n++] = 0;
}

// Reply routing: the first request with the id, in state 3 unless anyState, of
// one of the kind numbers (none: any kind).
GcTransaction* Route(uint32_t transId, bool anyState, std::initializer_list<uint32_t> kinds) {
  GcTransaction* request = GcApiFindRequest(transId);
  if (!request) return nullptr;
  // A reply that comes before the request was sent or after it finished is ignored, unless the
  // caller accepts any state.
  if (!anyState && request->m_state != GC_STATE_SENT) return nullptr;
  if (kinds.size()) {
    bool match = false;
    // Only the low 16 bits of the kind count, so a request kind of 0x10001 would match 0x01.
    for (uint32_t k : kinds) match |= (request->m_kind & 0xFFFF) == k;
    if (!match) return nullptr;
  }
  return request;
}

// ---------------------------------------------------------------- handlers

uint32_t OnIgnore(const void*, uintptr_t) { return 1; }

uint32_t OnGreeting(const void* record, uintptr_t param) {
  AuthState& s = S();
  // The parameter is the AuthConn that GcAuthCmdOnConnEvent hands to MsgConnReceive.
  auto* c = reinterpret_cast<AuthConn*>(param);
  RecGreeting r;
  memcpy(&r, record, sizeof(r));
  c->challenge = r.challenge;
  // The first connection to be greeted becomes current. Others that were pending at the same time
  // only record their challenge and stay pending until they disconnect.
  if (!s.current) {
    s.current = c;
    SendKeepAlive(c);
    // The CRC is taken once and the handle closed here, before any later message 23 makes
    // StoreDataFile open the same file for writing.
    if (s.dataFile) {
      unsigned bytes = 0;
      const void* data = FileLock(s.dataFile, &bytes);
      s.dataFileCrc = Crc32(0, data, bytes);
      FileUnlock(s.dataFile, data);
      HandleClose(s.dataFile);
      s.dataFile = nullptr;
    }
    // Tells the server which data file the client holds. The CRC stays 0 when no file could be
    // opened.
    Send(c->msgConn, {35, s.dataFileCrc});
    if (c->flags & FLAG_PENDING) {
      c->flags &= ~FLAG_PENDING;
      --s.pending;
    }
  }
  GcApiSetGreeting(r.value);
  GcApiPost(GC_NOTICE_GREETING, &r.value, 4);
  return 1;
}

uint32_t OnDone(const void* record, uintptr_t) {
  RecIdCode r;
  memcpy(&r, record, sizeof(r));
  // Completes the request by id alone, without the state and kind checks of Route.
  GcApiDoneWithCode(r.transId, r.code);
  return 1;
}

uint32_t OnText(const void* record, uintptr_t) {
  const auto* r = static_cast<const RecText*>(record);
  if (GcTransaction* request = Route(r->transId, false, {})) {
    char16_t text[2048];
    // The wire text need not be terminated, so the request gets a copy that is, with at most 2047
    // characters.
    CopyText(text, r->text, 2048);
    request->ReceiveText(text);
  }
  return 1;
}

uint32_t OnAddress(const void* record, uintptr_t) {
  RecAddress r;
  memcpy(&r, record, sizeof(r));
  if (GcTransaction* request = Route(r.transId, false, {})) {
    // The address is delivered first, while the request is still in its sent state, and only then
    // is the request completed with the code.
    request->ReceiveAddress(&r.address, r.value);
    GcApiDoneWithCode(r.transId, r.code);
  }
  return 1;
}

uint32_t OnWaiting(const void* record, uintptr_t) {
  const auto* r = static_cast<const RecWaiting*>(record);
  // The request only acts as a filter here: the notice goes out while it is waiting for replies,
  // and the request itself is not changed.
  if (!Route(r->transId, false, {})) return 1;
  struct {
    uint32_t zero, value;
    uint8_t ident[16];
    char16_t empty[20], name[20];
  } notice{};
  // The posted layout is 4 + 4 + 16 + 40 + 40 = 104 bytes, and the empty name between ident and
  // name must stay to keep the offsets.
  static_assert(sizeof(notice) == 104);
  notice.value = r->value;
  memcpy(notice.ident, r->ident, 16);
  CopyText(notice.name, r->name, 20);
  GcApiPost(GC_NOTICE_WAITING, &notice, sizeof(notice));
  return 1;
}

uint32_t OnPerson(const void* record, uintptr_t) {
  const auto* r = static_cast<const RecPerson*>(record);
  GcNoticeFriendStatus notice{};
  memcpy(notice.id, r->ident, 16);
  CopyText(notice.friendName, r->name, 20);
  CopyText(notice.characterName, r->name2, 20);
  notice.status = r->value;
  GcApiPost(GC_NOTICE_CODE44, &notice, sizeof(notice));
  return 1;
}

uint32_t OnNamedText(const void* record, uintptr_t) {
  const auto* r = static_cast<const RecNamedText*>(record);
  // value, name, the text with its terminator, then 2 zero bytes.
  uint8_t notice[4 + 40 + 2 * 256 + 2] = {};
  memcpy(notice, &r->value, 4);
  char16_t name[20];
  CopyText(name, r->name, 20);
  memcpy(notice + 4, name, 40);
  char16_t text[256];
  CopyText(text, r->text, 256);
  uint32_t length = 0;
  while (text[length]) ++length;
  // The text starts at 44, after the 4-byte value and the 40-byte name. The terminator and the 2
  // further zero bytes come from the zeroed buffer.
  memcpy(notice + 44, text, 2 * length);
  // 48 is 44 plus the terminator and the 2 zero bytes. With the longest text of 255 characters
  // this gives 48 + 510 = 558, exactly the size of the buffer.
  GcApiPost(GC_NOTICE_TEXT, notice, 48 + 2 * length);
  return 1;
}

uint32_t OnTwoTexts(const void* record, uintptr_t) {
  const auto* r = static_cast<const RecTwoTexts*>(record);
  GcApiPostMessageNotice(r->value1, r->value2, r->text1, r->text2, 256);
  return 1;
}

uint32_t OnFriend(const void* record, uintptr_t) {
  const auto* r = static_cast<const RecFriend*>(record);
  GcFriend f{};
  memcpy(f.id, r->ident, 16);
  f.status = r->status;
  CopyText(f.name, r->name, 20);
  CopyText(f.name2, r->name2, 20);
  uint64_t time = OsTimeFromDayMinute(r->date);
  f.timeLow = uint32_t(time);
  f.timeHigh = uint32_t(time >> 32);
  CopyText(f.text, r->text, 256);
  GcApiStoreFriend(f);
  // Messages 16 and 18 both store the friend, but only 18 posts a notice, so entries sent as 16
  // are stored quietly.
  if (r->id == 18) GcApiPost(GC_NOTICE_FRIEND_UPDATED, f.id, 16);
  return 1;
}

uint32_t OnFriendValue(const void* record, uintptr_t) {
  RecValue r;
  memcpy(&r, record, sizeof(r));
  // A nonzero value is posted as a message notice. Zero instead reports how many friends are
  // stored, and nothing is posted when there are none.
  if (r.value) {
    GcApiPostMessageNotice(r.value, 0, nullptr, nullptr, 0);
  } else if (uint32_t count = GcApiGetFriendCount()) {
    GcApiPost(GC_NOTICE_FRIEND_COUNT, &count, 4);
  }
  return 1;
}

uint32_t OnLoginData(const void* record, uintptr_t param) {
  auto* c = reinterpret_cast<AuthConn*>(param);
  AuthState& s = S();
  const auto* r = static_cast<const RecLogin*>(record);
  GcApiStoreContentMasks(static_cast<const uint8_t*>(record), kLoginMaskAOffset, kLoginMaskBOffset);
  // Only requests of kind 0x01 or 0x11 take the reply. The steps after it run even when no request
  // matches.
  if (GcTransaction* request = Route(r->transId, false, {0x01, 0x11}))
    request->ReceiveReply(17, record);
  if (!(c->flags & FLAG_SYSINFO_SENT)) {
    if (!s.sysInfo.version) OsGetSystemInfo(&s.sysInfo);
    // The arguments follow kS15: byte count, block pointer, then the machine id pointer.
    Send(c->msgConn, {15, sizeof(s.sysInfo), reinterpret_cast<uintptr_t>(&s.sysInfo),
                      reinterpret_cast<uintptr_t>(GcAuthCmdGetMachineId())});
    c->flags |= FLAG_SYSINFO_SENT;
  }
  c->flags |= FLAG_LOGGED_IN;
  return 1;
}

uint32_t OnAccountKind(const void* record, uintptr_t) {
  RecIdValue r;
  memcpy(&r, record, sizeof(r));
  if (GcTransaction* request = Route(r.transId, false, {0x01})) {
    request->ReceiveReply(20, record);
    GcApiPost(GC_NOTICE_ACCOUNT_KIND, &r.value, 4);
  }
  return 1;
}

void StoreDataFile(AuthConn* c) {
  AuthState& s = S();
  // Anything shorter than the header, or cut off by the size limit, is dropped without touching
  // the stored file.
  if (c->fileOverflow || c->fileBytes < 8) return;
  uint32_t size, crc;
  memcpy(&size, c->file, 4);
  memcpy(&crc, c->file + 4, 4);
  // The size comes from the message, so it is bounded before it decides the allocation.
  if (size > GC_AUTH_DATA_FILE_MAX) return;
  // The extra byte keeps the allocation nonzero when the size is 0.
  uint8_t* out = static_cast<uint8_t*>(ALLOC(size + 1));
  // Size 0 means an empty file and is accepted only when nothing follows the header, that is, when
  // exactly 8 bytes arrived.
  bool ok = size ? CmpDecompress(out, size, c->file + 8, c->fileBytes - 8, nullptr, 0)
                 : c->fileBytes == 8;
  // The CRC covers the expanded bytes, so it also catches data that decompresses to the wrong
  // content.
  if (ok && Crc32(0, out, size) == crc) {
    if (size) {
      unsigned error = 0;
      if (HFile file = FileOpenId(GC_AUTH_DATA_FILE, FILE_OPEN_WRITE, &error)) {
        FileWrite(file, out, size);
        HandleClose(file);
      } else {
        LogMsgA(1, "Server data file not stored (error %u)", error);
      }
    } else {
      // An accepted empty file removes the stored one.
      FileArchiveDelete(nullptr, GC_AUTH_DATA_FILE);
    }
    // The handle is closed by now, so later greetings report this remembered CRC instead of
    // reading the file again.
    s.dataFileCrc = crc;
  } else {
    LogMsgA(1, "Server data file rejected");
  }
  FREE(out);
}

uint32_t OnDataChunk(const void* record, uintptr_t param) {
  auto* c = reinterpret_cast<AuthConn*>(param);
  const auto* r = static_cast<const RecChunk*>(record);
  // The count is limited to the 4096 bytes the record really holds.
  uint32_t bytes = r->count < sizeof(r->data) ? r->count : uint32_t(sizeof(r->data));
  if (bytes) {
    if (c->fileOverflow) return 1;
    if (c->fileBytes + bytes > kFileBufferMax) {
      c->fileOverflow = true;
      LogMsgA(1, "Server data file larger than %u bytes: not stored", GC_AUTH_DATA_FILE_MAX);
      return 1;
    }
    if (c->fileBytes + bytes > c->fileCapacity) {
      // Capacity is rounded up to a multiple of 256: 300 bytes need (300 + 255) / 256 = 2 chunks,
      // or 512 bytes.
      uint32_t capacity = (c->fileBytes + bytes + kChunk - 1) / kChunk * kChunk;
      c->file = static_cast<uint8_t*>(REALLOC(c->file, capacity));
      c->fileCapacity = capacity;
    }
    memcpy(c->file + c->fileBytes, r->data, bytes);
    c->fileBytes += bytes;
    return 1;
  }
  // An empty chunk ends the transfer. The buffer is stored before it is freed, and the state
  // change and notice follow whether or not the file was accepted.
  StoreDataFile(c);
  FreeFileBuffer(c);
  GcApiSetDataFileState(0);
  GcApiPost(GC_NOTICE_DATA_FILE, nullptr, 0);
  return 1;
}

uint32_t OnFeatures(const void* record, uintptr_t) {
  const auto* r = static_cast<const RecFeatures*>(record);
  // Limits the count to the 200 bytes of the list before passing it on.
  uint32_t bytes = r->count < sizeof(r->list) ? r->count : uint32_t(sizeof(r->list));
  GcApiSetFeatures(r->list, bytes);
  GcApiStoreContentMasks(static_cast<const uint8_t*>(record), kFeaturesMaskAOffset,
                         kFeaturesMaskBOffset);
  GcApiPost(GC_NOTICE_FEATURES, nullptr, 0);
  return 1;
}

uint32_t OnValues(const void* record, uintptr_t) {
  RecValues r;
  memcpy(&r, record, sizeof(r));
  if (GcTransaction* request = Route(r.transId, false, {})) {
    // Any kind of request may receive these values, and they are handed over before the code
    // completes it.
    request->ReceiveReply(27, record);
    GcApiDoneWithCode(r.transId, r.code);
  }
  return 1;
}

uint32_t OnStanding(const void* record, uintptr_t) {
  const auto* r = static_cast<const RecStanding*>(record);
  GcNoticeFriendMap notice{};
  CopyText(notice.name, r->name, 20);
  notice.mapId = r->value;
  notice.first8 = r->first8;
  notice.second8 = r->second8;
  notice.value16 = r->value16;
  // Both messages carry the same notice, and only the notice code tells the receiver which one
  // arrived.
  GcApiPost(r->id == 32 ? GC_NOTICE_CODE40 : GC_NOTICE_CODE41, &notice, sizeof(notice));
  return 1;
}

// Kind-specific replies: handed to the request through ReceiveReply.
template <uint32_t Id, bool AnyState, bool Ends, uint32_t... Kinds>
uint32_t OnKindReply(const void* record, uintptr_t) {
  uint32_t transId;
  // The transaction id follows the 4-byte message id in the records routed here.
  memcpy(&transId, static_cast<const uint8_t*>(record) + 4, 4);
  if (GcTransaction* request = Route(transId, AnyState, {Kinds...})) {
    request->ReceiveReply(Id, record);
    // Replies 9 and 26 set the request to done directly, without a result code, and they are also
    // the ones accepted in any state.
    if (Ends) request->m_state = GC_STATE_DONE;
  }
  return 1;
}

// Message 31: the price lists must have the same length; a message that breaks
// this is refused, which ends the connection.
uint32_t OnPriceLists(const void* record, uintptr_t param) {
  uint32_t first, second;
  // The first count follows the id and transaction id at offset 8. Its list takes 16 * 4 = 64
  // bytes from offset 12, so the second count is at 76.
  memcpy(&first, static_cast<const uint8_t*>(record) + 8, 4);
  memcpy(&second, static_cast<const uint8_t*>(record) + 12 + 64, 4);
  if (first != second) {
    LogMsgA(1, "GcAuthCmd: price lists of unequal length (%u, %u)", first, second);
    return 0;
  }
  return OnKindReply<31, false, false, 0x23>(record, param);
}

// Each row pairs a field list with its handler. The id in an OnKindReply instance must match the
// row's definition, because it tells ReceiveReply how to read the record.
const MsgRecvRow kRecvRows[GC_AUTH_RECV_ROWS] = {
    {kR0, uint32_t(sizeof(kR0) / sizeof(kR0[0])), OnIgnore},
    {kR1, uint32_t(sizeof(kR1) / sizeof(kR1[0])), OnGreeting},
    {kR2, uint32_t(sizeof(kR2) / sizeof(kR2[0])), OnIgnore},
    {kR3, uint32_t(sizeof(kR3) / sizeof(kR3[0])), OnDone},
    {kR4, uint32_t(sizeof(kR4) / sizeof(kR4[0])), OnText},
    {kR7, uint32_t(sizeof(kR7) / sizeof(kR7[0])), OnKindReply<7, false, false, 0x01>},
    {kR8, uint32_t(sizeof(kR8) / sizeof(kR8[0])), OnAddress},
    {kR9, uint32_t(sizeof(kR9) / sizeof(kR9[0])), OnKindReply<9, true, true, 0x0F>},
    {kR10, uint32_t(sizeof(kR10) / sizeof(kR10[0])), OnWaiting},
    {kR11, uint32_t(sizeof(kR11) / sizeof(kR11[0])), OnPerson},
    {kR12, uint32_t(sizeof(kR12) / sizeof(kR12[0])), OnNamedText},
    {kR13, uint32_t(sizeof(kR13) / sizeof(kR13[0])), OnTwoTexts},
    {kR16, uint32_t(sizeof(kR16) / sizeof(kR16[0])), OnFriend},
    {kR17, uint32_t(sizeof(kR17) / sizeof(kR17[0])), OnLoginData},
    {kR18, uint32_t(sizeof(kR18) / sizeof(kR18[0])), OnFriend},
    {kR19, uint32_t(sizeof(kR19) / sizeof(kR19[0])), OnFriendValue},
    {kR20, uint32_t(sizeof(kR20) / sizeof(kR20[0])), OnAccountKind},
    {kR22, uint32_t(sizeof(kR22) / sizeof(kR22[0])), OnKindReply<22, false, false, 0x01>},
    {kR23, uint32_t(sizeof(kR23) / sizeof(kR23[0])), OnDataChunk},
    {kR24, uint32_t(sizeof(kR24) / sizeof(kR24[0])), OnFeatures},
    {kR26, uint32_t(sizeof(kR26) / sizeof(kR26[0])), OnKindReply<26, true, true, 0x0E>},
    {kR27, uint32_t(sizeof(kR27) / sizeof(kR27[0])), OnValues},
    {kR28, uint32_t(sizeof(kR28) / sizeof(kR28[0])), OnKindReply<28, false, false, 0x1E, 0x1F, 0x20>},
    {kR29, uint32_t(sizeof(kR29) / sizeof(kR29[0])), OnKindReply<29, false, false, 0x1D>},
    {kR30, uint32_t(sizeof(kR30) / sizeof(kR30[0])), OnKindReply<30, false, false, 0x20, 0x21, 0x23>},
    {kR31, uint32_t(sizeof(kR31) / sizeof(kR31[0])), OnPriceLists},
    {kR32, uint32_t(sizeof(kR32) / sizeof(kR32[0])), OnStanding},
    {kR33, uint32_t(sizeof(kR33) / sizeof(kR33[0])), OnStanding},
    {kR34, uint32_t(sizeof(kR34) / sizeof(kR34[0])), OnKindReply<34, false, false, 0x01>},
    {kR35, uint32_t(sizeof(kR35) / sizeof(kR35[0])), OnKindReply<35, false, false, 0x1D>},
    {kR36, uint32_t(sizeof(kR36) / sizeof(kR36[0])), OnKindReply<36, false, false, 0x22>},
    {kR38, uint32_t(sizeof(kR38) / sizeof(kR38[0])), OnKindReply<38, false, false, 0x25>},
};
#undef ROW

void StreamPath(uint8_t stream, wchar path[FILE_ID_MAX_PATH]) {
  FileIdToStreamPath(GC_AUTH_STATE_FILE, stream, path);
}

// The stream's bytes when it holds exactly `bytes`.
bool ReadStream(uint8_t stream, void* out, unsigned bytes) {
  wchar path[FILE_ID_MAX_PATH];
  StreamPath(stream, path);
  unsigned error = 0;
  HFile file = FileOpen(path, FILE_OPEN_READ, &error);
  if (!file) return false;
  unsigned size = 0;
  const void* data = FileLock(file, &size);
  // A stream of any other size counts as absent, so changing a stored struct's size makes old data
  // be ignored instead of misread.
  bool ok = size == bytes;
  if (ok) memcpy(out, data, bytes);
  FileUnlock(file, data);
  HandleClose(file);
  return ok;
}

void WriteStream(uint8_t stream, const void* data, unsigned bytes) {
  wchar path[FILE_ID_MAX_PATH];
  StreamPath(stream, path);
  unsigned error = 0;
  HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
  // A failed write is only logged. The callers still keep the value in memory for this run.
  if (!file) {
    LogMsgA(1, "GcAuthCmd: stream %u not written (error %u)", stream, error);
    return;
  }
  FileWrite(file, data, bytes);
  HandleClose(file);
}

}  // namespace

// ---------------------------------------------------------------- interface

void GcAuthCmdRegisterChannel() {
  MsgChannelRegister(GC_PROTOCOL_AUTH, nullptr, kSendRows, GC_AUTH_SEND_ROWS, kRecvRows,
                     GC_AUTH_RECV_ROWS);
  AuthState& s = S();
  unsigned error = 0;
  // The check keeps a repeated registration from losing an open handle. If the file cannot be
  // opened, the handle stays null and no CRC is computed.
  if (!s.dataFile) s.dataFile = FileOpenId(GC_AUTH_DATA_FILE, FILE_OPEN_READ, &error);
}

void GcAuthCmdUnregisterChannel() {
  MsgChannelUnregister(GC_PROTOCOL_AUTH, nullptr);
  AuthState& s = S();
  // The handle is still open here when no greeting has arrived since registration.
  if (s.dataFile) HandleClose(s.dataFile);
  s.dataFile = nullptr;
}

void GcAuthCmdGetRows(const MsgSendRow** sendRows, const MsgRecvRow** recvRows) {
  *sendRows = kSendRows;
  *recvRows = kRecvRows;
}

bool GcAuthCmdOnConnEvent(uint32_t code, ExeSocket* socket, uint32_t bytes, const void* data,
                          uintptr_t* slot) {
  AuthState& s = S();
  // The slot carries the AuthConn from one event to the next. It is filled on connect and cleared
  // on destroy.
  auto* c = reinterpret_cast<AuthConn*>(*slot);
  switch (code) {
    case GC_CONN_FAILED: {
      NetAddress zero{};
      // A failure replaces the remembered address with zeros, so the next GcAuthCmdConnect no
      // longer passes on the old one.
      GcAuthCmdSaveLastAddress(zero);
      return false;
    }
    case GC_CONN_CONNECTED: {
      // Only one connection can be current, so a late one is refused once another has been
      // greeted.
      if (s.current) return false;
      GcConnectedEvent event;
      if (bytes < sizeof(event)) return false;
      memcpy(&event, data, sizeof(event));
      const MsgKeyParamBlock params = MsgGetKeyParams();
      MsgConn* mc = MsgConnCreate(socket, GC_PROTOCOL_AUTH, GcAuthCmdOnConnected, params.bytes,
                                  params.data, sizeof(event.secret), event.secret);
      // Nothing has been counted or listed yet, so returning here leaves no state to undo.
      if (!mc) return false;
      c = new AuthConn;
      c->recordId = event.recordId;
      c->socket = socket;
      c->msgConn = mc;
      c->flags = FLAG_PENDING;
      ++s.pending;
      s.conns.InsertTail(c);
      *slot = reinterpret_cast<uintptr_t>(c);
      GcAuthCmdSaveLastAddress(event.address);
      return true;
    }
    case GC_CONN_DATA:
      if (!c) return false;
      // The connection travels as the parameter and reaches the handlers as their second argument.
      // A false result means the stream cannot continue, and the connection is treated as lost.
      if (MsgConnReceive(c->msgConn, data, bytes, reinterpret_cast<uintptr_t>(c))) return true;
      DisconnectSteps(c, true);
      return false;
    case GC_CONN_DISCONNECTED:
      if (c) DisconnectSteps(c, true);
      return false;
    case GC_CONN_DESTROYED:
      if (!c) return false;
      // This must come before the deletion, because it cancels the timer and clears current, which
      // would otherwise point to freed memory.
      DisconnectSteps(c, false);
      MsgConnDestroy(c->msgConn, 0, 0);
      FreeFileBuffer(c);
      s.conns.Unlink(c);
      delete c;
      *slot = 0;
      return false;
    default:
      ErrAssert("No valid case for switch variable 'code'", __FILE__, __LINE__);
  }
}

uint32_t GcAuthCmdOnConnected(uintptr_t param, uint32_t code) {
  if (code) return 0;
  auto* c = reinterpret_cast<AuthConn*>(param);
  wchar user[33] = {}, computer[33] = {};
  OsGetUserName(33, user);
  OsGetComputerName(33, computer);
  user[32] = computer[32] = 0;
  // The S32 fields hold 31 characters and a terminator, so a 32-character name loses its last one.
  if (StrLen(user) > 31) user[31] = 0;
  if (StrLen(computer) > 31) computer[31] = 0;
  Send(c->msgConn, {1, reinterpret_cast<uintptr_t>(user), reinterpret_cast<uintptr_t>(computer)});
  Send(c->msgConn,
       {2, GC_BUILD_NUMBER, reinterpret_cast<uintptr_t>(GcAuthCmdGetMachineId())});
  // Index 0 means that no language was set, and then message 22 is not sent.
  if (uint32_t language = S().language) Send(c->msgConn, {22, language});
  // The opening messages are flushed together before the Nagle setting and the send queue are
  // changed.
  MsgConnFlush(c->msgConn);
  MsgConnSetNagle(c->msgConn, 0);
  MsgConnSetQueue(c->msgConn, GcApiGetSendQueue());
  return 1;
}

uint32_t GcAuthCmdGetState(uint32_t* serial) {
  AuthState& s = S();
  // A current connection wins over pending ones and returns 0 with its record id. Otherwise the
  // serial is 0 and the result is NET_PENDING or the state kept by the connection layer.
  if (s.current) {
    if (serial) *serial = s.current->recordId;
    return 0;
  }
  if (serial) *serial = 0;
  if (s.pending) return NET_PENDING;
  return GcConnGetAuthState();
}

bool GcAuthCmdIsLoggedIn() { return S().current && (S().current->flags & FLAG_LOGGED_IN); }

void GcAuthCmdConnect(uint32_t generation) {
  NetAddress last = GcAuthCmdGetLastAddress();
  if (GcConnConnectAuth(generation, &last)) {
    AuthState& s = S();
    // Once a new attempt has started, the old connection stops being current, so sends no longer
    // reach it. Its AuthConn stays in the list until its own destroy event frees it.
    if (s.current) {
      StopKeepAlive(s.current);
      s.current = nullptr;
    }
  }
}

NetAddress GcAuthCmdGetLastAddress() {
  AuthState& s = S();
  if (s.addressKnown) return s.lastAddress;
  struct {
    NetAddress address;
    uint32_t time;
  } stored{};
  static_assert(sizeof(stored) == 28);
  NetAddress result{};
  if (ReadStream(GC_AUTH_STREAM_ADDRESS, &stored, sizeof(stored))) {
    uint64_t now = NowSeconds();
    // The first test covers a clock that was set back, where the unsigned subtraction would give a
    // huge age. An address from the future or past the age limit yields the zero address.
    if (now >= stored.time && now - stored.time <= GC_AUTH_ADDRESS_MAX_AGE) result = stored.address;
  }
  s.lastAddress = result;
  s.addressKnown = true;
  return result;
}

void GcAuthCmdSaveLastAddress(const NetAddress& address) {
  AuthState& s = S();
  // Saving the known address again writes nothing.
  if (s.addressKnown && !memcmp(&s.lastAddress, &address, sizeof(address))) return;
  struct {
    NetAddress address;
    uint32_t time;
  } stored{address, uint32_t(NowSeconds())};
  WriteStream(GC_AUTH_STREAM_ADDRESS, &stored, sizeof(stored));
  s.lastAddress = address;
  s.addressKnown = true;
}

const uint8_t* GcAuthCmdGetMachineId() {
  AuthState& s = S();
  if (s.machineKnown) return s.machineId;
  // Marked as known before the work, so a failed read or GUID creation is not retried on later
  // calls.
  s.machineKnown = true;
  wchar computer[257] = {};
  OsGetComputerName(257, computer);
  uint32_t hash = StrHashI(computer);
  struct {
    uint8_t id[16];
    uint32_t count;
    uint32_t hash;
  } stored{};
  static_assert(sizeof(stored) == 24);
  bool have = ReadStream(GC_AUTH_STREAM_MACHINE, &stored, sizeof(stored));
  // The stored id is kept while the computer name hashes the same. A changed name creates a new id
  // and raises the count, so ids are made at counts 1, 2 and 3, and from then on the id stays
  // whatever the name.
  if (have && (stored.hash == hash || stored.count > 2)) {
    memcpy(s.machineId, stored.id, 16);
    return s.machineId;
  }
  uint8_t guid[16];
  if (OsCreateGuid(guid)) {
    memcpy(stored.id, guid, 16);
    stored.count = have ? stored.count + 1 : 1;
    stored.hash = hash;
    WriteStream(GC_AUTH_STREAM_MACHINE, &stored, sizeof(stored));
    memcpy(s.machineId, guid, 16);
  } else {
    // Without a GUID the id is all zeros for this run and nothing is written, so the next run
    // tries again.
    memset(s.machineId, 0, 16);
  }
  return s.machineId;
}

uint32_t GcAuthCmdGetLanguage() { return S().language; }
void GcAuthCmdSetLanguage(uint32_t index) { S().language = index; }
// Returns 0 when no connection is current, so 0 alone does not prove that a greeting carried it.
uint32_t GcAuthCmdGetChallenge() { return S().current ? S().current->challenge : 0; }
uint32_t GcAuthCmdPendingCount() { return S().pending; }

// The first element must be the message id. With no current connection the call does nothing.
void GcAuthCmdSendArgs(const uintptr_t* args, uint32_t count) {
  if (MsgConn* mc = CurrentConn()) MsgConnSendArgs(mc, args, count);
}

void GcAuthCmdLogout(uint32_t value) {
  AuthConn* c = S().current;
  if (!c) return;
  Send(c->msgConn, {13, value});
  // The connection stays current and its keep-alive goes on, but a later loss is no longer
  // reported as a lost login.
  c->flags &= ~FLAG_LOGGED_IN;
}

void GcAuthCmdSendFriendStatus(uint32_t status) { Send(CurrentConn(), {14, status}); }
void GcAuthCmdSendText(const wchar* text) {
  wchar cut[256];
  StrCopy(cut, text ? text : u"", 256);  // the field holds 255 characters
  Send(CurrentConn(), {17, reinterpret_cast<uintptr_t>(cut)});
}
void GcAuthCmdSendLanguage(uint32_t index) { Send(CurrentConn(), {22, index}); }
void GcAuthCmdSendAnswer(uint8_t answer) { Send(CurrentConn(), {38, answer}); }
void GcAuthCmdSendValidation(uint32_t transId) { Send(CurrentConn(), {23, transId}); }

// Passing null returns to the system time. The clock affects only the time stored with the last
// address and the check of its age.
void GcAuthCmdSetClock(uint64_t (*seconds)()) { S().clock = seconds; }

void GcAuthCmdResetForTest() {
  AuthState& s = S();
  // Clearing the two marks makes the next calls read the streams again. The streams themselves,
  // the connections and the pending count are left as they are.
  s.machineKnown = false;
  s.addressKnown = false;
  s.dataFileCrc = 0;
  memset(&s.sysInfo, 0, sizeof(s.sysInfo));
}

// Searches by id because the rows have gaps. Message 3 gives 12 bytes, and an id without a row,
// such as 5, gives 0.
uint32_t GcAuthCmdRecvRecordBytes(uint32_t messageId) {
  for (const MsgRecvRow& row : kRecvRows)
    if (row.def[0] == messageId) return MsgDefGetSendBytes(row.def, row.count);
  return 0;
}
