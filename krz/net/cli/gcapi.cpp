// The connection API: the request queue, its notices and the account state.
#include "krz/net/cli/gcapi.h"

#include <cstring>

#include "base/os/socket.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcgamecmd.h"
#include "krz/net/cli/gcportal.h"
#include "krz/net/cli/gcrequests.h"
#include "krz/net/cli/gcresults.h"
#include "krz/net/cli/gcsrv.h"
#include "krz/param/param.h"
#include "net/msg/msgconn.h"

namespace {

using RequestList = LIST_DECLARE(GcTransaction, m_link);

struct Feature {
  uint16_t feature;
  uint16_t count;
};

// One instance holds the queue and the account data for the whole API. The requests in the queue
// are owned by it until Finish or GcApiShutdown deletes them.
struct ApiState {
  bool initialized = false;
  EventContext* context = nullptr;
  MsgQueue* sendQueue = nullptr;
  RequestList queue;
  uint32_t lastTransId = 0;
  bool running = false;  // the queue is being served (no nested runs)
  // Set when a run is asked for during a run, and makes the outer one go round again.
  bool rerun = false;

  // Account state.
  wchar accountName[64] = {};
  wchar characterName[20] = {};
  uint8_t characterId[16] = {};
  uint8_t accountBlock[16] = {};
  uint32_t accountFlags = 0;
  uint32_t accountKind = 0;
  int32_t territory = 0;
  int32_t accountTerritory = 0;
  // Kept sorted by feature id, as the binary search in GcApiGetAccountFeatureCount needs.
  TArray<Feature> features;
  TArray<GcCharacter> characters;
  TArray<GcFriend> friends;
  // NET_PENDING until the data has arrived. GcApiSetAuthData refuses to store before that, and
  // GcApiGetAuthData asserts.
  uint32_t authDataError = NET_PENDING;
  TArray<uint8_t> authData;
  // The last upload failed, so the local data is not what the server holds and must be sent again
  // even if unchanged.
  bool authDataUnsent = false;
  uint32_t greeting = NET_PENDING;
  uint32_t dataFileState = NET_PENDING;
  uint32_t renameCount = 0;
  uint64_t contentMaskA = 0, contentMaskB = 0;
  float serverLoad = 0;
  uint32_t statsMode = 0;
  // The newest value comes first, and a zero marks the end of the filled part.
  uint32_t ping[10] = {};
};
// Created at first use and never deleted, so the setters work before GcApiInitialize and the state
// outlives all static destructors.
ApiState& S() {
  static ApiState* state = new ApiState;
  return *state;
}

constexpr uint32_t kDefaultAuthPort = 6112;

[[noreturn]] void BadProtocol() {
  ErrAssert("No valid case for switch variable 'protocol'", __FILE__, __LINE__);
}

// The connection state for a request's protocol (the game connection has no
// serial: there is one at a time).
uint32_t ConnState(const GcTransaction* request, uint32_t* serial) {
  switch (request->m_protocol) {
    case GC_PROTOCOL_AUTH: return GcAuthCmdGetState(serial);
    case GC_PROTOCOL_GAME: *serial = 0; return GcGameCmdGetState();
    default: BadProtocol();
  }
}

// Complete runs while the request is still linked and alive. The delete then unlinks it through
// the destructor, which brings the next request to the head. The login state is posted after
// Complete, so it includes what the completion changed.
void Finish(GcTransaction* request) {
  request->Complete();
  if (request->m_error == GC_RESULT_PORTAL || (request->m_kind & GC_KIND_LOGIN_NOTICE))
    GcApiPostLoginState();
  delete request;
}

// Serves the head request once; returns when it must wait or has finished.
void Serve(GcTransaction* request) {
  for (;;) {
    // Checked first on each pass, so a cancelled request finishes without being connected or sent,
    // and an error set below ends the request on the next pass.
    if (request->m_error || request->m_state == GC_STATE_DONE) {
      Finish(request);
      return;
    }
    uint32_t oldState = request->m_state;
    switch (request->m_state) {
      case GC_STATE_NEW:
        // A request that can't connect yet stays new, and Connect is called again on the next run
        // of the queue.
        if (!request->Connect()) return;
        request->m_state = GC_STATE_CONNECTING;
        break;
      case GC_STATE_CONNECTING: {
        uint32_t serial = 0;
        uint32_t state = ConnState(request, &serial);
        // Still connecting: the request stays at the head and holds up those behind it until a
        // later run finds the connection ready. If it is ready at once, a single call goes from
        // new through connecting to sent, then returns to wait for the answer.
        if (state == NET_PENDING) return;
        if (state) {
          request->m_error = state;
        } else {
          // Remembers which connection carries the request. If a reconnect happens, the serial
          // differs and the sent state knows that no answer will come.
          request->m_serial = serial;
          request->Send();
          request->m_state = GC_STATE_SENT;
        }
        break;
      }
      case GC_STATE_SENT: {
        uint32_t serial = 0;
        uint32_t state = ConnState(request, &serial);
        if (state == 0 && serial == request->m_serial) return;
        // Sent on a connection that is gone: whatever the new one's state (a
        // reconnect under way, or 58 when it failed), the answer is lost. The
        // game connection's state is the reason it ended and is kept.
        if (request->m_protocol == GC_PROTOCOL_AUTH || state == 0 || state == NET_PENDING)
          request->m_error = GC_RESULT_LOST;
        else
          request->m_error = state;
        break;
      }
      default:
        ErrAssert("No valid case for switch variable 'm_state'", __FILE__, __LINE__);
    }
    // Each pass must set an error or move to another state, otherwise the loop would spin forever.
    // Waiting is done by returning.
    ASSERTMSG(request->m_error || request->m_state != oldState,
              "m_error || (m_state != oldState)");
  }
}

// The send queue goes out once its interval has passed, checked every frame.
void OnRender(const EventInfo*, const void*) {
  ApiState& s = S();
  if (s.sendQueue && MsgQueueGetFlushDelay(s.sendQueue) <= 0) MsgQueueFlush(s.sendQueue);
}

// Used at logout. The account name, the kind, the territories, the rename count and the pings are
// kept.
void ClearAccountState() {
  ApiState& s = S();
  s.characterName[0] = 0;
  memset(s.characterId, 0, sizeof(s.characterId));
  s.characters.Free();
  s.friends.Free();
  s.features.Free();
  s.authDataError = NET_PENDING;
  s.authData.Free();
  s.authDataUnsent = false;
  s.accountFlags = 0;
  memset(s.accountBlock, 0, sizeof(s.accountBlock));
  s.contentMaskA = s.contentMaskB = 0;
}

}  // namespace

// ---------------------------------------------------------------- requests

GcTransaction::GcTransaction(uint32_t kind, uint32_t protocol)
    : m_kind(kind), m_protocol(protocol), m_transId(GcApiNextTransId()) {
  // The top bit is set in each request's kind, so a cancel mask containing that bit matches the
  // whole queue.
  ASSERTMSG(kind & GC_KIND_REQUEST, "kind & 0x80000000");
  m_link.Init();
}

// A request may be deleted wherever it stands in the queue, since it takes itself out.
GcTransaction::~GcTransaction() { m_link.Unlink(); }

// Only starts the authentication connection and doesn't wait for it; Serve polls the state
// afterwards. A request for another protocol must override this.
bool GcTransaction::Connect() {
  if (m_protocol != GC_PROTOCOL_AUTH) BadProtocol();
  GcAuthCmdConnect(1);
  return true;
}

void GcTransaction::ReceiveText(const wchar* text) {
  // One UTF-16 unit takes at most three bytes in UTF-8, so 2048 units and the terminator fit.
  char narrow[2048 * 3 + 1];
  StrToUtf8(narrow, text, sizeof(narrow));
  LogMsgA(1, "GcApi: %#x received '%s'", m_kind, narrow);
}

void GcTransaction::ReceiveAddress(const NetAddress*, uint32_t) {}
void GcTransaction::ReceiveReply(uint32_t, const void*) {}

uint32_t GcApiNextTransId() {
  ApiState& s = S();
  // Zero is skipped when the counter wraps: after 0xFFFFFFFF comes 1.
  if (++s.lastTransId == 0) s.lastTransId = 1;
  return s.lastTransId;
}

// The next request gets the number after this one, so setting 41 makes the next id 42.
void GcApiSetTransIdCounter(uint32_t last) { S().lastTransId = last; }

// ---------------------------------------------------------------- life cycle

bool GcApiInitialize(uint32_t port) {
  ApiState& s = S();
  ASSERTMSG(!s.initialized, "!s_initialized");
  // Notices are posted to the context that is active during this call, so it must be the one that
  // handles them.
  s.context = EventContextGetActive();
  s.sendQueue = MsgQueueCreate(16);
  ParamSetFlag(PARAM_FLAG_FQDN, 1);
  // The name form is on by default, and the flag that forbids it wins when set.
  if (ParamGetFlag(PARAM_FLAG_NOFQDN)) ParamSetFlag(PARAM_FLAG_FQDN, 0);
  GcAuthCmdRegisterChannel();
  GcGameCmdRegisterChannel();
  GcConnInit(port);
  GcSrvSetHandler(GC_PROTOCOL_AUTH, GcAuthCmdOnConnEvent);
  GcSrvSetHandler(GC_PROTOCOL_GAME, GcGameCmdOnConnEvent);
  GcSrvRegister();
  EventHandlerRegister(EVENT_RENDER, OnRender, 0);
  s.greeting = NET_PENDING;
  s.dataFileState = NET_PENDING;
  // GcApiRunQueue does nothing until this is set, so it comes before the portal and the first
  // connection are started.
  s.initialized = true;
  GcPortalStart();
  GcAuthCmdConnect(0);
  return true;
}

bool GcApiIsInitialized() { return S().initialized; }

void GcApiShutdown() {
  ApiState& s = S();
  if (!s.initialized) return;
  // Cleared first, so that a queue run asked for during the teardown returns at once. The requests
  // left are deleted without Complete being called, and each delete moves the head on.
  s.initialized = false;
  GcPortalShutdown();
  while (GcTransaction* request = s.queue.Head()) delete request;
  // Sends what is still queued, which must happen before the connections are closed.
  MsgQueueFlush(s.sendQueue);
  GcSrvDisconnectAll();
  GcConnStop();
  GcSrvDestroyAll();
  // Connected events posted but never dispatched (the context quit first) still
  // hold their record.
  GcConnDropUndispatched();
  GcConnWait();
  GcGameCmdReset();
  GcAuthCmdUnregisterChannel();
  GcGameCmdUnregisterChannel();
  EventHandlerUnregister(EVENT_POSTED, GcSrvOnEvent);
  EventHandlerUnregister(EVENT_RENDER, OnRender);
  // Destroyed only after OnRender, which reads the queue every frame, is unregistered.
  MsgQueueDestroy(s.sendQueue);
  s.sendQueue = nullptr;
  s.context = nullptr;
}

// Takes ownership. The request may be finished and deleted before this returns, so a caller that
// needs its id must read it beforehand. When called from a completion, the new request only joins
// the tail and the outer run serves it.
void GcApiQueueRequest(GcTransaction* request) {
  ASSERT(request);
  S().queue.InsertTail(request);
  GcApiRunQueue();
}

void GcApiRunQueue() {
  ApiState& s = S();
  if (!s.initialized) return;
  // A completion may post, send or cancel; a run asked for meanwhile repeats.
  if (s.running) {
    s.rerun = true;
    return;
  }
  s.running = true;
  do {
    s.rerun = false;
    while (GcTransaction* head = s.queue.Head()) {
      Serve(head);
      // An unchanged head means that Serve is waiting, so the run stops here. Otherwise the
      // request is finished and the pointer is only compared, never followed.
      if (s.queue.Head() == head) break;
    }
  } while (s.rerun);
  s.running = false;
}

// Cancels a request if it shares a flag in the upper 16 bits with the mask, or if the lower 16
// bits are equal. With kind 0x80000003, the mask 0x00000003 matches by number and 0x80000000 by
// flag. Requests are only marked here, and the caller must run the queue to finish them.
void GcApiCancelMatching(uint32_t mask) {
  ApiState& s = S();
  for (GcTransaction* r = s.queue.Head(); r; r = s.queue.Next(r))
    if ((r->m_kind & mask & 0xFFFF0000) || (r->m_kind & 0xFFFF) == (mask & 0xFFFF))
      r->m_error = GC_RESULT_CANCELLED;
  if (mask & GC_KIND_GAME_CONN) GcGameCmdClose();
}

// Compares only the lower 16 bits. A marked request finishes when it reaches the head, so one
// behind a request that is still waiting stays in the queue until then.
void GcApiCancelRequests(uint32_t kind) {
  ApiState& s = S();
  for (GcTransaction* r = s.queue.Head(); r; r = s.queue.Next(r))
    if ((r->m_kind & 0xFFFF) == (kind & 0xFFFF)) r->m_error = GC_RESULT_CANCELLED;
  if ((kind & 0xFFFF) == 1) GcPortalCancel();
  GcApiRunQueue();
}

void GcApiLogout() {
  // The order matters. The requests are cancelled and completed while the account state still
  // exists, the logout is then flushed out, and the state is cleared before the notice, so that
  // the notice reports 0.
  GcApiCancelMatching(0xFFFFFFFF);
  GcApiRunQueue();
  GcAuthCmdLogout(0);
  // Before initialisation (the UI tests' fake account) there is no queue.
  if (S().sendQueue) MsgQueueFlush(S().sendQueue);
  ClearAccountState();
  GcApiPostLoginState();
}

// Returns false for a null or unreadable address and leaves the server as it was.
bool GcApiSetAuthServer(const wchar* text) {
  NetAddress address;
  if (!text || !AddrFromString(&address, text, kDefaultAuthPort)) return false;
  char narrow[260];
  StrToUtf8(narrow, text, sizeof(narrow));
  LogMsgA(1, "AuthSrv (%s)", narrow);
  GcConnSetAuthServer(&address);
  return true;
}

void GcApiSetSendInterval(uint32_t ms) {
  ApiState& s = S();
  if (!s.sendQueue) return;
  MsgQueueSetInterval(s.sendQueue, ms);
  // A shorter interval may already have passed, so the queue goes out now and not at the next
  // frame.
  if (MsgQueueGetFlushDelay(s.sendQueue) <= 0) MsgQueueFlush(s.sendQueue);
}

MsgQueue* GcApiGetSendQueue() { return S().sendQueue; }

GcTransaction* GcApiFindRequest(uint32_t transId) {
  ApiState& s = S();
  for (GcTransaction* r = s.queue.Head(); r; r = s.queue.Next(r))
    if (r->m_transId == transId) return r;
  return nullptr;
}

// Only a sent request can be answered. False means either that none was waiting under this id or
// that the code is an error, so it doesn't tell the two apart. The request is completed by the
// next GcApiRunQueue, not here.
bool GcApiDoneWithCode(uint32_t transId, uint32_t code) {
  GcTransaction* request = GcApiFindRequest(transId);
  if (!request || request->m_state != GC_STATE_SENT) return false;
  request->m_state = GC_STATE_DONE;
  request->m_error = code;
  return code == 0;
}

void GcApiPost(uint32_t code, const void* data, uint32_t bytes) {
  ApiState& s = S();
  // Without a context, before initialisation or after shutdown, the notice is dropped.
  if (s.context) EventPost(s.context, 0, code, data, bytes);
}

void GcApiPostMessageNotice(uint32_t value1, uint32_t value2, const wchar* text1,
                            const wchar* text2, uint32_t chars) {
  auto* notice = new GcNoticeMessage{};
  notice->value1 = value1;
  notice->value2 = value2;
  auto copy = [chars](char16_t* to, const wchar* from) {
    // Stops at the terminator, at chars units or at 511, whichever comes first. The record starts
    // zeroed, so the text stays terminated, and a null source leaves it empty.
    for (uint32_t n = 0; from && n < chars && n + 1 < 512 && from[n]; ++n) to[n] = from[n];
  };
  copy(notice->text1, text1);
  copy(notice->text2, text2);
  GcApiPost(GC_NOTICE_MESSAGE, notice, sizeof(*notice));
  delete notice;
}

void GcApiPostLoginState() {
  uint32_t state = GcApiIsLoggedIn() ? 1 : 0;
  GcApiPost(GC_NOTICE_LOGIN_STATE, &state, 4);
}

// ---------------------------------------------------------------- account state

void GcApiGetAccountName(wchar* buffer, unsigned chars) {
  ASSERTMSG(buffer, "buffer");
  StrCopy(buffer, S().accountName, chars);
}

void GcApiGetMachineId(uint8_t guid[16]) {
  ASSERTMSG(guid, "guid");
  memcpy(guid, GcAuthCmdGetMachineId(), 16);
}

// An index past the end gives a zeroed record and false.
bool GcApiGetCharacter(unsigned index, GcCharacter* record) {
  ASSERT(record);
  ApiState& s = S();
  if (index >= s.characters.Count()) {
    memset(record, 0, sizeof(*record));
    return false;
  }
  *record = s.characters[index];
  return true;
}

void GcApiFindCharacter(const wchar* name, GcCharacter* record) {
  ASSERT(record);
  memset(record, 0, sizeof(*record));
  ApiState& s = S();
  // A null name asks for the current character. If none matches, the record stays zeroed, which is
  // the only sign of a miss.
  if (!name) name = s.characterName;
  for (const GcCharacter& c : s.characters) {
    // One unit longer than a 20-unit name and zeroed, so a name without a terminator can still be
    // compared.
    wchar own[21] = {};
    memcpy(own, c.name, sizeof(c.name));
    if (!StrCmp(own, name)) {
      *record = c;
      return;
    }
  }
}

// Unlike GcApiGetCharacter, a miss leaves the record untouched, so the caller must check the
// result.
bool GcApiGetFriend(const uint8_t id[16], GcFriend* record) {
  ASSERTMSG(record, "info");
  for (const GcFriend& f : S().friends) {
    if (!memcmp(f.id, id, 16)) {
      *record = f;
      return true;
    }
  }
  return false;
}

unsigned GcApiGetFriendCount() { return S().friends.Count(); }

// The 16-byte id is the key: a known friend is overwritten in place and a new one is added at the
// end.
void GcApiStoreFriend(const GcFriend& record) {
  ApiState& s = S();
  for (GcFriend& f : s.friends) {
    if (!memcmp(f.id, record.id, 16)) {
      f = record;
      return;
    }
  }
  s.friends.Add(record);
}

uint32_t GcApiGetAccountFlags() { return S().accountFlags; }
uint32_t GcApiGetRenameCount() { return S().renameCount; }
void GcApiAddRename() { ++S().renameCount; }
int32_t GcApiGetTerritory() { return S().territory; }
void GcApiSetTerritory(int32_t territory) {
  // The value -3 is ignored, and the earlier territory stays.
  if (territory != -3) S().territory = territory;
}
int32_t GcApiGetAccountTerritory() { return S().accountTerritory; }

uint16_t GcApiGetAccountFeatureCount(uint16_t feature) {
  const TArray<Feature>& list = S().features;
  // Searches the half-open range from low to high. With the ids 2, 5 and 9, a search for 9 looks
  // at 5 first, moves low to 2 and finds it. An unknown id empties the range and gives 0.
  unsigned low = 0, high = list.Count();
  while (low < high) {
    unsigned mid = (low + high) / 2;
    if (list[mid].feature == feature) return list[mid].count;
    if (list[mid].feature < feature)
      low = mid + 1;
    else
      high = mid;
  }
  return 0;
}

void GcApiSetFeatures(const uint8_t* pairs, uint32_t bytes) {
  TArray<Feature>& list = S().features;
  list.Clear();
  // Each entry is two 16-bit values, id and count. An incomplete entry at the end is ignored. Each
  // one is inserted after the entries with smaller or equal ids, so 5, 2, 9 is stored as 2, 5, 9.
  for (uint32_t n = 0; n + 4 <= bytes; n += 4) {
    Feature f;
    memcpy(&f.feature, pairs + n, 2);
    memcpy(&f.count, pairs + n + 2, 2);
    unsigned at = list.Count();
    while (at && list[at - 1].feature > f.feature) --at;
    list.InsertAt(at, f);
  }
}

// A connection that isn't ready is reported first, with the output set to NET_PENDING. Once it is
// ready, the result stays NET_PENDING until the greeting has come.
uint32_t GcApiGetGreeting(uint32_t* out) {
  ASSERT(out);
  uint32_t state = GcAuthCmdGetState(nullptr);
  if (state) {
    *out = NET_PENDING;
    return state;
  }
  *out = S().greeting;
  return S().greeting == NET_PENDING ? NET_PENDING : 0;
}

void GcApiSetGreeting(uint32_t value) { S().greeting = value; }
uint32_t GcApiGetDataFileState() { return S().dataFileState; }
void GcApiSetDataFileState(uint32_t state) { S().dataFileState = state; }
uint32_t GcApiGetAuthState() { return GcAuthCmdGetState(nullptr); }

bool GcApiIsFriendListAvailable() { return GcAuthCmdIsLoggedIn(); }

// Needs both a current character and an authenticated connection, so clearing the name alone is
// enough to count as logged out.
bool GcApiIsLoggedIn() { return S().characterName[0] && GcAuthCmdIsLoggedIn(); }

void GcApiSetCharacterName(const wchar* name) {
  StrCopy(S().characterName, name ? name : u"", 20);
}

void GcApiSetLanguage(uint32_t index) {
  // Indices above 10 and the current language change nothing. Otherwise the choice is stored even
  // while offline, and sent at once only if the connection is ready.
  if (index > 10 || index == GcAuthCmdGetLanguage()) return;
  GcAuthCmdSetLanguage(index);
  if (GcAuthCmdGetState(nullptr) == 0) GcAuthCmdSendLanguage(index);
}

void GcApiGetPing(uint32_t* last, uint32_t* average) {
  const uint32_t* ring = S().ping;
  if (last) *last = ring[0];
  // Only the filled entries count: 40, 60 and then zeros give an average of 50. With no entries
  // the average is 0, so nothing is divided by zero.
  uint64_t sum = 0;
  unsigned n = 0;
  while (n < 10 && ring[n]) sum += ring[n++];
  if (average) *average = n ? uint32_t(sum / n) : 0;
}

void GcApiAddPing(uint32_t ms) {
  // Values above 5000 are left out, so a single stall doesn't distort the average.
  if (ms > 5000) return;
  uint32_t* ring = S().ping;
  memmove(ring + 1, ring, 9 * sizeof(uint32_t));
  ring[0] = ms;
}

void GcApiClearPing() { memset(S().ping, 0, sizeof(S().ping)); }
float GcApiGetServerLoad() { return S().serverLoad; }

// No message names the statistics mode. The program's reading: a server that
// sends its load is in mode 1 for the rest of the connection.
void GcApiSetServerLoad(float value) {
  S().serverLoad = value;
  S().statsMode = 1;
}

uint32_t GcApiGetStatsMode() { return S().statsMode; }

void GcApiClearServerStats() {
  S().serverLoad = 0;
  S().statsMode = 0;
}

// Returns the connection state, where 0 means that the answer was handed over. With any other
// state nothing is sent or kept for later. GcApiSendText works the same way.
uint32_t GcApiSendAnswer(uint8_t answer) {
  uint32_t state = GcAuthCmdGetState(nullptr);
  if (!state) GcAuthCmdSendAnswer(answer);
  return state;
}

uint32_t GcApiSendText(const wchar* text) {
  uint32_t state = GcAuthCmdGetState(nullptr);
  if (!state) GcAuthCmdSendText(text);
  return state;
}

void GcApiSetFriendStatus(uint32_t status) {
  if (!GcAuthCmdGetState(nullptr)) GcAuthCmdSendFriendStatus(status);
}

// ---------------------------------------------------------------- request state

void GcApiGetCharacterName(wchar* buffer, unsigned chars) {
  ASSERT(buffer);
  StrCopy(buffer, S().characterName, chars);
}

void GcApiGetCharacterId(uint8_t id[16]) { memcpy(id, S().characterId, 16); }
void GcApiSetCharacterId(const uint8_t id[16]) { memcpy(S().characterId, id, 16); }

void GcApiClearCurrentCharacter() {
  ApiState& s = S();
  s.characterName[0] = 0;
  memset(s.characterId, 0, sizeof(s.characterId));
}

// Finds the character or adds a zeroed one with this name. The pointer goes into the array, so it
// must not be kept after another character is added or the list is freed.
GcCharacter* GcApiEditCharacter(const wchar* name) {
  ApiState& s = S();
  for (GcCharacter& c : s.characters) {
    wchar own[21] = {};
    memcpy(own, c.name, sizeof(c.name));
    if (!StrCmp(own, name)) return &c;
  }
  GcCharacter* c = s.characters.New();
  memset(c, 0, sizeof(*c));
  StrCopy(c->name, name, 20);
  return c;
}

void GcApiGetAuthData(TArray<uint8_t>* data) {
  ASSERTMSG(data, "data");
  ApiState& s = S();
  ASSERTMSG(s.authDataError != NET_PENDING, "s_authDataError != NET_PENDING");
  data->SetCount(s.authData.Count());
  if (s.authData.Count()) memcpy(data->Data(), s.authData.Data(), s.authData.Count());
}

void GcApiStoreAuthData(const void* data, uint32_t bytes) {
  ApiState& s = S();
  // Longer data from the server is cut to the maximum, whereas GcApiSetAuthData asserts on it.
  if (bytes > GC_AUTH_DATA_MAX) bytes = GC_AUTH_DATA_MAX;
  s.authData.SetCount(bytes);
  if (bytes) memcpy(s.authData.Data(), data, bytes);
  s.authDataError = 0;
  s.authDataUnsent = false;
}

void GcApiAuthDataUploaded(uint32_t result) {
  ApiState& s = S();
  if (result == 0)
    s.authDataError = 0;
  else
    s.authDataUnsent = true;  // the server still holds the old blob
}

uint32_t GcApiGetAuthDataError() { return S().authDataError; }

bool GcApiSetAuthData(uint32_t bytes, const void* data) {
  ASSERTMSG(bytes <= GC_AUTH_DATA_MAX, "bytes <= sizeof(trans->m_authData)");
  ApiState& s = S();
  // Until the server's data is known there is nothing to compare with, and the change is refused.
  if (s.authDataError == NET_PENDING) return false;
  // Equal data needs no request, unless the last upload failed. In that case the same bytes are
  // sent again.
  if (!s.authDataUnsent && s.authData.Count() == bytes &&
      (!bytes || !memcmp(s.authData.Data(), data, bytes)))
    return true;
  GcTransaction* request = GcRequestNewAuthData(bytes, data);
  s.authData.SetCount(bytes);
  if (bytes) memcpy(s.authData.Data(), data, bytes);
  // Cleared before queueing, because the request may fail within that call and set the flag again.
  // The new data is already stored locally by then, without waiting for the server.
  s.authDataUnsent = false;
  GcApiQueueRequest(request);
  return true;
}

void GcApiSetAccountName(const wchar* name) { StrCopy(S().accountName, name ? name : u"", 64); }
uint32_t GcApiGetAccountKind() { return S().accountKind; }
void GcApiSetAccountKind(uint32_t kind) { S().accountKind = kind; }

// Narrower than ClearAccountState: the character list, the flags, the block and the content masks
// stay. The bytes of the authentication data stay too, but can't be read until the error leaves
// NET_PENDING.
void GcApiResetLoginState() {
  ApiState& s = S();
  s.characterName[0] = 0;
  memset(s.characterId, 0, sizeof(s.characterId));
  s.friends.Free();
  s.features.Free();
  s.authDataError = NET_PENDING;
  s.authDataUnsent = false;
}

uint64_t GcApiGetContentMaskA(uint32_t flag) {
  (void)flag;
  return S().contentMaskA;
}
uint64_t GcApiGetContentMaskB(uint32_t flag) {
  (void)flag;
  return S().contentMaskB;
}
void GcApiStoreContentMasks(const uint8_t* record, unsigned offsetA, unsigned offsetB) {
  auto read = [record](unsigned offset) {
    uint64_t value = 0;
    // The lowest byte comes first whatever the machine's byte order: 01 02 followed by zeros gives
    // 0x0201. The record must hold eight bytes from each offset.
    for (unsigned k = 0; k < 8; ++k) value |= uint64_t(record[offset + k]) << (8 * k);
    return value;
  };
  S().contentMaskA = read(offsetA);
  S().contentMaskB = read(offsetB);
}

void GcApiGetAccountBlock(uint8_t block[16]) { memcpy(block, S().accountBlock, 16); }
void GcApiSetAccountBlock(const uint8_t block[16]) { memcpy(S().accountBlock, block, 16); }
void GcApiSetAccountTerritory(int32_t territory) { S().accountTerritory = territory; }
void GcApiSetAccountFlags(uint32_t flags) { S().accountFlags = flags; }
void GcApiSetRenameCount(uint32_t count) { S().renameCount = count; }
