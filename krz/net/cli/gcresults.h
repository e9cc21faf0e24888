// The result records the connection API posts (event 35) when a request ends,
// shared with the UI subsystems that read them. Each record starts with the
// result word (0 on success, else the failure code) and is posted whole, also on
// failure, with the fields filled so far. Texts are UTF-16 with the terminator
// inside the stated width.
#pragma once

#include <cstddef>
#include <cstdint>

// Posted codes of the request results.
enum : uint32_t {
  GC_RESULT_CODE_PORTAL = 14,
  GC_RESULT_CODE_CHANGE_EMAIL = 16,
  GC_RESULT_CODE_VALIDATION = 17,
  GC_RESULT_CODE_CHANGE_PASSWORD = 19,
  GC_RESULT_CODE_DISTRICT_COUNTS = 27,
  GC_RESULT_CODE_GAME_SERVER = 29,
  GC_RESULT_CODE_CONNECT_GAME = 30,
  GC_RESULT_CODE_PLAY_CHARACTER = 35,
  GC_RESULT_CODE_CREATE_CHARACTER = 36,
  GC_RESULT_CODE_PASSWORD_RESET = 18,
  GC_RESULT_CODE_AUTH_DATA = 21,
  GC_RESULT_CODE_DELETE_CHARACTER = 33,
  GC_RESULT_CODE_RENAME = 37,
  GC_RESULT_CODE_ADD_FRIEND = 38,
  GC_RESULT_CODE_UPDATE_FRIEND = 39,
  GC_RESULT_CODE_STORE = 55,
  GC_RESULT_CODE_CATALOG = 56,
  GC_RESULT_CODE_PURCHASE_CARD = 59,
  GC_RESULT_CODE_PRICE_CART = 60,
  GC_RESULT_CODE_STORE_END = 62,
  GC_RESULT_CODE_STORE_ITEM = 190,
  GC_RESULT_CODE_LOGIN_CODE = 191,
  GC_RESULT_CODE_STORE_COUNT = 193,
  GC_RESULT_CODE_PURCHASE_PHONE = 201,
  GC_RESULT_CODE_PORTAL_SECONDARY = 205,
  GC_RESULT_CODE_RENAME_PAID = 203,
  // Account creation (GcResultCode: 0 created, 1 cancelled, else the server's code).
  GC_RESULT_CODE_CREATE_ACCOUNT = 13,
};

// Notice code 46: a server message (authentication message 13, game message 14)
// or a friend list value (message 19, texts empty).
struct GcNoticeMessage {
  uint32_t value1, value2;
  char16_t text1[512], text2[512];
};
static_assert(sizeof(GcNoticeMessage) == 2056);

// Codes 13, 17, 21, 55 (store open), 62, 191.
struct GcResultCode {
  uint32_t result;
};
static_assert(sizeof(GcResultCode) == 4);

// Code 18 (password reset).
struct GcResultAccount {
  uint32_t result;
  char16_t accountName[64];
};
static_assert(sizeof(GcResultAccount) == 132);

// Code 16.
struct GcResultChangeEmail {
  uint32_t result;
  char16_t accountName[64];
  char16_t newName[64];
};
static_assert(sizeof(GcResultChangeEmail) == 260);

// A game server address as the records carry it (24 bytes, the socket address).
struct GcResultAddress {
  uint8_t bytes[24];
};
static_assert(sizeof(GcResultAddress) == 24);

// Code 30: the game connect. The header's five values and the address.
struct GcResultConnectGame {
  uint32_t result;
  uint32_t values1[2];  // the first and second value
  GcResultAddress address;
  uint32_t values2[3];  // the third, fourth and fifth value
};
static_assert(sizeof(GcResultConnectGame) == 48);
static_assert(offsetof(GcResultConnectGame, address) == 12);

// Code 35.
struct GcResultPlayCharacter {
  uint32_t result;
  char16_t name[20];
  uint8_t characterId[16];
  GcResultAddress address;
  uint32_t value;
};
static_assert(sizeof(GcResultPlayCharacter) == 88);
static_assert(offsetof(GcResultPlayCharacter, address) == 60);

// Code 36.
struct GcResultCreateCharacter {
  uint32_t result;
  uint32_t summaryBytes;
  char16_t name[20];
  uint8_t summary[64];
};
static_assert(sizeof(GcResultCreateCharacter) == 112);

// Code 27.
struct GcResultDistrictCounts {
  uint32_t result;
  uint32_t values[3];
  uint32_t total;
  uint32_t counts[11];
};
static_assert(sizeof(GcResultDistrictCounts) == 64);

// Code 29.
struct GcResultGameServer {
  uint32_t result;
  uint32_t gameType;  // replaced by message 9's first value
  uint32_t map;       // replaced by message 9's second value
  uint32_t district;
  uint32_t territory;  // replaced by message 8's value
  uint32_t value;
  uint8_t characterId[16];
  uint8_t block[16];
  GcResultAddress address;
  uint32_t lastValue;  // message 9's last value
};
static_assert(sizeof(GcResultGameServer) == 84);
static_assert(offsetof(GcResultGameServer, address) == 56);

// Code 33.
struct GcResultDeleteCharacter {
  uint32_t result;
  char16_t name[20];
};
static_assert(sizeof(GcResultDeleteCharacter) == 44);

// Codes 37 and 203.
struct GcResultRename {
  uint32_t result;
  char16_t newName[20];
  char16_t oldName[20];
};
static_assert(sizeof(GcResultRename) == 84);
static_assert(offsetof(GcResultRename, oldName) == 44);

// Code 38.
struct GcResultAddFriend {
  uint32_t result;
  uint32_t list;
  uint8_t id[16];
  char16_t characterName[20];
  char16_t friendName[20];
};
static_assert(sizeof(GcResultAddFriend) == 104);
static_assert(offsetof(GcResultAddFriend, friendName) == 64);

// Code 39.
struct GcResultUpdateFriend {
  uint32_t result;
  uint8_t id[16];
  char16_t name[20];
};
static_assert(sizeof(GcResultUpdateFriend) == 60);

// Notice code 40: a friend's current map (authentication message 32).
struct GcNoticeFriendMap {
  char16_t name[20];  // the friend name
  uint32_t mapId;
  uint32_t first8, second8, value16;
};
static_assert(sizeof(GcNoticeFriendMap) == 56);
static_assert(offsetof(GcNoticeFriendMap, mapId) == 40);

// Notice code 44: a friend's status and current character.
struct GcNoticeFriendStatus {
  uint8_t id[16];
  char16_t friendName[20];
  char16_t characterName[20];
  uint32_t status;
};
static_assert(sizeof(GcNoticeFriendStatus) == 100);
static_assert(offsetof(GcNoticeFriendStatus, status) == 96);

// Codes 55 (details and account of the store) and 193.
struct GcResultValue {
  uint32_t result;
  uint32_t value;
};
static_assert(sizeof(GcResultValue) == 8);

// Code 190.
struct GcResultStoreItem {
  uint32_t result;
  uint32_t value;
  float amount;
  char16_t text4[4];
  char16_t text20[20];
  char16_t text16[16];
};
static_assert(sizeof(GcResultStoreItem) == 92);

// Code 56: the catalogue as a structure of arrays.
constexpr uint32_t GC_CATALOG_ENTRIES = 128;
struct GcResultCatalog {
  uint32_t result;
  uint32_t third;   // message 29's third field
  uint32_t second;  // message 29's second field
  uint32_t count;
  uint32_t values[GC_CATALOG_ENTRIES];
  float vectors[12][GC_CATALOG_ENTRIES];  // vector v component c at [4 * v + c]
  char16_t names[GC_CATALOG_ENTRIES][16];
};
static_assert(sizeof(GcResultCatalog) == 10768);
static_assert(offsetof(GcResultCatalog, values) == 16);
static_assert(offsetof(GcResultCatalog, names) == 16 + 512 + 12 * 512);

// Codes 59 and 201: the prices of message 30.
struct GcResultPurchase {
  uint32_t result;
  uint32_t first;
  uint32_t third;
  uint32_t second;
  float prices[5];  // the third with its sign inverted
};
static_assert(sizeof(GcResultPurchase) == 36);

// Code 60.
constexpr uint32_t GC_PRICE_LIST_MAX = 16;
struct GcResultPriceCart {
  uint32_t result;
  uint32_t first;
  uint32_t third;
  uint32_t zero;
  float prices[5];
  uint32_t listCount;
  uint32_t secondList[GC_PRICE_LIST_MAX];
  uint32_t firstList[GC_PRICE_LIST_MAX];
};
static_assert(sizeof(GcResultPriceCart) == 168);
static_assert(offsetof(GcResultPriceCart, listCount) == 36);

// Code 14: the portal login. Its fields fill 340 bytes; it is posted with 344,
// the last 4 zero.
struct GcResultPortal {
  uint32_t result;
  char16_t accountName[64];
  char16_t characterName[20];
  char16_t secondName[20];
  GcResultAddress address;
  uint32_t territory;
  uint16_t status[4];  // the portal library's status values (its failures only)
  uint32_t accountKind;
  uint32_t loginValue;  // message 17's second value
  uint32_t accountType;
  uint8_t accountBlock[16];
  uint8_t characterId[16];
  uint8_t accountValues[2][8];
  uint32_t value8;  // message 17's 8-bit value
  uint32_t renameCount;
  uint32_t values27[2];
  uint32_t has34;
  uint8_t data34[12];
  uint32_t zero;
};
static_assert(sizeof(GcResultPortal) == 344);
static_assert(offsetof(GcResultPortal, status) == 240);
static_assert(offsetof(GcResultPortal, data34) == 328);

// Portal results of code 14 besides the server's codes.
enum : uint32_t {
  GC_PORTAL_NO_ACCOUNT = 244,
  GC_PORTAL_NO_ACCOUNT_STATUS = 249,
  GC_PORTAL_TOO_MANY_ACCOUNTS = 245,
  GC_PORTAL_ERROR_42 = 242,
  GC_PORTAL_UNKNOWN_NOTIFY = 243,
  GC_PORTAL_NOT_LOADED = 248,
};

// The private code under which the portal library's notifications reach the
// connection API on its context (event 35, source 0). The connection API's own
// handler takes them; no other poster uses this code.
constexpr uint32_t GC_EVENT_PORTAL_NOTIFY = 0x7A50524Eu;
