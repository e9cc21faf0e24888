// The connection API: the queue of server requests and the account state. Every
// operation that needs an answer from the authentication server is a request
// (GcTransaction) appended to one queue and served one at a time in creation
// order: the head connects (or waits for the connection), sends its message,
// waits for the reply carrying its transaction id, and completes by posting its
// result (event 35) to the context that initialised the API. Everything here
// runs on that context's thread.
#pragma once

#include "base/os/addr.h"
#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "krz/net/cli/gcconn.h"

struct MsgQueue;

// Kind word bits.
enum : uint32_t {
  GC_KIND_REQUEST = 0x80000000,   // set on every kind
  GC_KIND_GAME = 0x40000000,      // kinds that concern game servers
  GC_KIND_GAME_CONN = 0x20000000, // cancellation masks only: close the game connection
  GC_KIND_LOGIN_NOTICE = 0x10000000,  // set at run time: post code 43 at completion
};

// Request states.
enum : uint32_t {
  GC_STATE_NEW = 0,
  GC_STATE_DONE = 1,
  GC_STATE_CONNECTING = 2,
  GC_STATE_SENT = 3,
};

// Result codes set by the queue.
enum : uint32_t {
  GC_RESULT_OK = 0,
  GC_RESULT_CANCELLED = 1,
  GC_RESULT_GAME_UNREACHED = 5,
  GC_RESULT_LOST = 7,
  GC_RESULT_LIST_OVERFLOW = 10,
  GC_RESULT_PORTAL = 14,
};

// Posted notice codes.
enum : uint32_t {
  GC_NOTICE_GREETING = 10,
  GC_NOTICE_ACCOUNT_KIND = 15,
  GC_NOTICE_FEATURES = 26,
  GC_NOTICE_GAME_CLOSED = 31,  // u32: why a ready game connection ended
  GC_NOTICE_WAITING = 38,
  GC_NOTICE_CODE40 = 40,
  GC_NOTICE_CODE41 = 41,
  GC_NOTICE_LOGIN_STATE = 43,
  GC_NOTICE_CODE44 = 44,
  GC_NOTICE_TEXT = 45,
  GC_NOTICE_MESSAGE = 46,
  GC_NOTICE_FRIEND_UPDATED = 48,
  GC_NOTICE_FRIEND_COUNT = 50,
  GC_NOTICE_DATA_FILE = 51,
  GC_NOTICE_LATENCY = 162,
};

// The base of every request kind.
class GcTransaction {
 public:
  GcTransaction(uint32_t kind, uint32_t protocol);
  // Unlinks the request from the queue.
  virtual ~GcTransaction();
  GcTransaction(const GcTransaction&) = delete;
  GcTransaction& operator=(const GcTransaction&) = delete;

  // Starts or joins the connection; false to stay new and be tried again.
  virtual bool Connect();
  // Sends the kind's message(s), each starting with the transaction id.
  virtual void Send() = 0;
  // Writes the result record (m_error first) and posts the result.
  virtual void Complete() = 0;
  // A text a reply delivers for this request; the base logs it.
  virtual void ReceiveText(const wchar* text);
  // A server address and a value from a reply; the base ignores them.
  virtual void ReceiveAddress(const NetAddress* address, uint32_t value);
  // A kind-specific reply (server message id and its packed record), routed by
  // transaction id, state and kind; the base ignores it.
  virtual void ReceiveReply(uint32_t messageId, const void* record);

  TLink<GcTransaction> m_link;
  uint32_t m_kind;
  uint32_t m_protocol;
  uint32_t m_state = GC_STATE_NEW;
  uint32_t m_error = 0;
  uint32_t m_serial = 0;
  uint32_t m_transId;
};

// ---- Life cycle

// Initialises the API on the active context (port: the servers' TCP port).
bool GcApiInitialize(uint32_t port);
void GcApiShutdown();
bool GcApiIsInitialized();
// Appends a new request at the tail and runs the queue.
void GcApiQueueRequest(GcTransaction* request);
void GcApiRunQueue();
// Cancels the queued requests of a kind number (low 16 bits) and runs the queue.
void GcApiCancelRequests(uint32_t kind);
void GcApiCancelMatching(uint32_t mask);
void GcApiLogout();
// "a.b.c.d[:port]" (default port 6112): the only authentication server.
bool GcApiSetAuthServer(const wchar* text);
void GcApiSetSendInterval(uint32_t ms);
MsgQueue* GcApiGetSendQueue();

// The request in the queue with that transaction id (first match), or null.
GcTransaction* GcApiFindRequest(uint32_t transId);
// Generic reply handling: the request of the id in state 3 is done with code;
// returns whether code was 0 (false also when no such request waits).
bool GcApiDoneWithCode(uint32_t transId, uint32_t code);
// Posts event 35 with source 0 on the API's context.
void GcApiPost(uint32_t code, const void* data, uint32_t bytes);
// Posts code 43 with the login state.
void GcApiPostLoginState();
// Posts code 46 (GcNoticeMessage): two values and two texts, each read up to a
// terminator or `chars` characters (null texts are empty).
void GcApiPostMessageNotice(uint32_t value1, uint32_t value2, const wchar* text1,
                            const wchar* text2, uint32_t chars);
// Transaction ids: the next one (1 after 0xFFFFFFFF; tests set the counter).
uint32_t GcApiNextTransId();
void GcApiSetTransIdCounter(uint32_t last);

// ---- Account state

// The character record of the account's character list.
struct GcCharacter {
  uint32_t status;
  uint32_t summaryBytes;
  uint8_t id[16];
  char16_t name[20];
  uint8_t summary[64];
  uint32_t value;
};
static_assert(sizeof(GcCharacter) == 132);

// A friend record. The time is a 64-bit file time kept as two words.
struct GcFriend {
  uint8_t id[16];
  uint32_t status;
  char16_t name[20];
  char16_t name2[20];
  uint32_t padding;
  uint32_t timeLow;
  uint32_t timeHigh;
  char16_t text[256];
};
static_assert(sizeof(GcFriend) == 624);
static_assert(offsetof(GcFriend, timeLow) == 104);

void GcApiGetAccountName(wchar* buffer, unsigned chars);
void GcApiGetMachineId(uint8_t guid[16]);
bool GcApiGetCharacter(unsigned index, GcCharacter* record);
void GcApiFindCharacter(const wchar* name, GcCharacter* record);
bool GcApiGetFriend(const uint8_t id[16], GcFriend* record);
unsigned GcApiGetFriendCount();
// Adds a friend record, or replaces the one with the same identifier in place.
void GcApiStoreFriend(const GcFriend& record);
uint32_t GcApiGetAccountFlags();
uint32_t GcApiGetRenameCount();
void GcApiAddRename();
int32_t GcApiGetTerritory();
void GcApiSetTerritory(int32_t territory);
int32_t GcApiGetAccountTerritory();
uint16_t GcApiGetAccountFeatureCount(uint16_t feature);
// Replaces the feature list ({u16 feature, u16 count} pairs) and sorts it.
void GcApiSetFeatures(const uint8_t* pairs, uint32_t bytes);
uint32_t GcApiGetGreeting(uint32_t* out);
void GcApiSetGreeting(uint32_t value);
uint32_t GcApiGetDataFileState();
void GcApiSetDataFileState(uint32_t state);
uint32_t GcApiGetAuthState();
bool GcApiIsLoggedIn();
// Whether the friend list can be asked of the authentication server: the
// current authentication connection has logged in (its flag 4).
bool GcApiIsFriendListAvailable();
void GcApiSetLanguage(uint32_t index);
// The latency ring of the game server.
void GcApiGetPing(uint32_t* last, uint32_t* average);
void GcApiAddPing(uint32_t ms);
void GcApiClearPing();
// The game server's context CPU load (0..1), set by the mission client from
// the server's message.
float GcApiGetServerLoad();
void GcApiSetServerLoad(float value);
// The game connection's statistics mode: 1 once its server has sent its
// context CPU load (GcApiSetServerLoad), else 0. A game connect clears it
// and the load (GcApiClearServerStats).
uint32_t GcApiGetStatsMode();
void GcApiClearServerStats();
uint32_t GcApiSendAnswer(uint8_t answer);
uint32_t GcApiSendText(const wchar* text);
void GcApiSetFriendStatus(uint32_t status);
// The current character's name (the login fills it with the request kinds).
void GcApiSetCharacterName(const wchar* name);

// ---- Account state kept for the request kinds

// The current character's name and identifier.
void GcApiGetCharacterName(wchar* buffer, unsigned chars);
void GcApiGetCharacterId(uint8_t id[16]);
void GcApiSetCharacterId(const uint8_t id[16]);
void GcApiClearCurrentCharacter();
// The character record with that name, added (zeroed, with the name) when
// absent. The pointer is valid until the character list changes.
GcCharacter* GcApiEditCharacter(const wchar* name);

// The login's share of the account state: what a new login starts from (the
// current character, the friend and feature lists, the account data pending),
// and the values message 17 brings.
void GcApiResetLoginState();
void GcApiSetAccountTerritory(int32_t territory);
void GcApiSetAccountFlags(uint32_t flags);
// The account's content masks A and B: the two 8-byte account values of the
// login data (message 17) and of a later feature list (message 24), read as
// little-endian 64-bit words; the later message wins, logout clears both. The
// flag is passed on unchanged (no caller asks for an adjusted mask yet).
uint64_t GcApiGetContentMaskA(uint32_t flag);
uint64_t GcApiGetContentMaskB(uint32_t flag);
// Stores both masks from a message record: the value at offsetA is mask A,
// the one at offsetB mask B.
void GcApiStoreContentMasks(const uint8_t* record, unsigned offsetA, unsigned offsetB);
// The 16-byte account block of the login data: the game connect header carries it.
void GcApiGetAccountBlock(uint8_t block[16]);
void GcApiSetAccountBlock(const uint8_t block[16]);
void GcApiSetRenameCount(uint32_t count);

// The account name and the account kind that message 20 reports.
void GcApiSetAccountName(const wchar* name);
uint32_t GcApiGetAccountKind();
void GcApiSetAccountKind(uint32_t kind);

// The account data blob (at most GC_AUTH_DATA_MAX bytes).
constexpr uint32_t GC_AUTH_DATA_MAX = 2048;
// Copies the blob into data; asserts that the server's copy is known.
void GcApiGetAuthData(TArray<uint8_t>* data);
// Uploads a new blob. False while the server's copy is still pending; true
// without sending when it equals the last blob received or sent successfully;
// else queues the upload (result code 21) and keeps data as the local copy. An
// upload that fails leaves the blob marked unsent, so the same data is sent again
// by the next call.
bool GcApiSetAuthData(uint32_t bytes, const void* data);
// The server's copy (message 22 at login): known and sent.
void GcApiStoreAuthData(const void* data, uint32_t bytes);
// The upload's completion (result code of kind 0x07).
void GcApiAuthDataUploaded(uint32_t result);
uint32_t GcApiGetAuthDataError();

// ---- The portal login (gcportal.cpp): results arrive as code 14 (and 205 for a
// secondary authentication).
struct PortalAccountList;
void GcApiLoginPortal(const wchar* account, const wchar* password, const wchar* characterName,
                      const wchar* secondName);
void GcApiPortalChooseAccount(const wchar* name);
void GcApiPortalSecondaryAuth(uint32_t kind, const wchar* code);
bool GcApiGetPortalAccounts(PortalAccountList* out);

// ---- Requests: each queues one kind; its result arrives as the posted event
// of gcresults.h (also on failure, with the fields filled so far).

void GcApiChangeEmail(const wchar* newName, const wchar* password);
void GcApiChangePassword(const wchar* oldPassword, const wchar* newPassword);
void GcApiRequestValidation();
void GcApiRequestPasswordReset(const wchar* accountName);
void GcApiDeleteCharacter(const wchar* name);
void GcApiPlayCharacter(const wchar* name);
void GcApiCreateCharacter(const wchar* name, const uint8_t id[16], uint32_t bytes,
                          const void* summary);
void GcApiRequestDistrictCounts(uint32_t a, uint32_t b, uint32_t c);
// Game types whose low five bits are 2 (and not negative) send the block; the
// territory -3 means the current one.
void GcApiRequestGameServer(int32_t gameType, uint32_t map, uint32_t district, int32_t territory,
                            const wchar* characterName, const uint8_t characterId[16],
                            const uint8_t block[16], uint32_t value);
void GcApiRequestReturnServer();
void GcApiRenameCharacter(const wchar* oldName, const wchar* newName);
void GcApiRenameCharacterPaid(const wchar* oldName, const wchar* newName);
void GcApiAddFriend(const wchar* characterName, const wchar* friendName, uint32_t list);
void GcApiAddFriendById(const uint8_t id[16], const wchar* name, uint32_t list);
void GcApiUpdateFriend(const uint8_t id[16], const wchar* name);
void GcApiSendLoginCode(const wchar* code);
void GcApiStoreOpen(uint32_t value);
void GcApiStoreGetCatalog();
void GcApiStoreGetCatalogAlt();
void GcApiStoreSendAccount(const wchar* text64, const wchar* text16);
void GcApiStoreGetItem(uint32_t a, uint32_t b);
// Sixteen texts of 64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20 and 64
// characters.
void GcApiStoreSendDetails(const uint32_t values[5], const wchar* const texts[16]);
// The cart: up to GC_CART_MAX product ids and quantities.
constexpr uint32_t GC_CART_MAX = 128;
// Fourteen texts of 64, 64, 28, 4, 4, 32 (the card number), 12, 8 (a date), 32,
// 28, 64, 64, 10 and 6 (the card code) characters. The number and the code are
// encrypted at once and their clear copies wiped; only the number's last four
// characters are kept in the clear.
void GcApiStorePurchaseCard(uint32_t count, const uint32_t* ids, const uint32_t* quantities,
                            const uint32_t values[5], const wchar* const texts[14]);
void GcApiStorePurchasePhone(uint32_t a, uint32_t b, uint32_t c, const wchar* text);
void GcApiStorePriceCart(uint32_t count, const uint32_t* ids, const uint32_t* quantities);
void GcApiStoreEnd();
void GcApiStoreGetCount();

// Account creation. The client message that creates an account: the only one
// shaped for an address and a credential digest {id, 0, digest (20 bytes),
// address (64), "" (20), "" (20)}.
constexpr uint32_t GC_AUTH_MSG_CREATE_ACCOUNT = 4;
// True when the password is longer than 6 characters (null: false).
bool GcApiPasswordIsLongEnough(const wchar* password);
// Cancels every pending request, then queues kind 0x80000000 with the address
// (64 characters) and the credential digest of (address, password), made here:
// the request keeps no copy of the password, and the digest is wiped with the
// request and never logged. Completes with the generic reply (message 3) and
// posts GC_RESULT_CODE_CREATE_ACCOUNT with {u32 result}.
void GcApiCreateAccount(const wchar* address, const wchar* password);

// The game connect (result code 30): closes the game connection and cancels the
// game-server kinds first, then connects to the game server at the address (the
// servers' port) once the old connection is gone. The five values go into the
// connect header (first, second, third before the account block and the
// character identifier, fourth and fifth after them).
void GcApiConnectGame(uint32_t value1, uint32_t value2, const NetAddress* address,
                      uint32_t value3, uint32_t value4, uint32_t value5);
