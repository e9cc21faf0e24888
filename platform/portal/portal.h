/* The portal login library: the entry points a provider exports (looked up by
 * these names) and the records they exchange. A C header: providers may be
 * written in any language with a C interface. Texts are UTF-16 (account,
 * password, game account, code) or narrow ASCII (product and language codes).
 * Every call may be made from any thread; the notification callback may be
 * called on any thread, also from inside a provider call. */
#ifndef KRZ_PLATFORM_PORTAL_H
#define KRZ_PLATFORM_PORTAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t PortalChar; /* one UTF-16 unit */

enum {
  PORTAL_NOTIFY_LOGIN = 0,            /* PortalLogin finished */
  PORTAL_NOTIFY_SECONDARY_AUTH = 1,   /* PortalLoginSecondaryAuth finished: value */
  PORTAL_NOTIFY_GAME_TOKEN = 2,       /* PortalRequestGameToken finished: token */
  PORTAL_NOTIFY_GAME_ACCOUNTS = 4,    /* PortalListGameAccounts finished: count, first name */
  PORTAL_NOTIFY_MIGRATE_ACCOUNT = 5,
  PORTAL_NOTIFY_IGNORED = 6,
  PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE = 7,
  PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE = 8,
  PORTAL_NOTIFY_AUTH_PORTAL_ID = 9,
  PORTAL_NOTIFY_REGISTER_PHONE = 10,
  PORTAL_NOTIFY_AUTHZ_REQUEST = 11,
  PORTAL_NOTIFY_GRANT_AUTHZ = 12,
  PORTAL_NOTIFY_DENY_AUTHZ = 13,
  PORTAL_NOTIFY_WHITELIST_IP = 14,
  PORTAL_NOTIFY_PRESENCE_WHISPER = 15,
  PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK = 16
};

#define PORTAL_ACCOUNT_NAME_CHARS 64

/* A notification. status[0] is the error (0: success). */
typedef struct PortalNotification {
  uint16_t status[4];
  uint32_t value;                  /* notification 1 */
  uint8_t token[16];               /* notification 2: the game token */
  uint32_t accountCount;           /* notification 4 */
  const PortalChar* firstAccount;  /* notification 4: the first name (64 units), or null */
} PortalNotification;

/* The game-account list: a count and the names, 64 units each. */
typedef struct PortalAccountList {
  uint32_t count;
  const PortalChar* names;
} PortalAccountList;

/* A socket address as the client keeps it (24 bytes). */
typedef struct PortalAddress {
  uint8_t bytes[24];
} PortalAddress;

typedef void (*PortalNotifyProc)(uint32_t code, const PortalNotification* notification,
                                 uintptr_t context);

typedef int32_t (*PortalInitializeProc)(uint32_t port);
typedef int32_t (*PortalInitializeWithParamsProc)(uint32_t programId, uint32_t reserved,
                                                  const PortalAddress* server, uint32_t port,
                                                  const char* product);
typedef void (*PortalStartCleanupProc)(void);
typedef void (*PortalDestroyProc)(void);
typedef void (*PortalRegisterNotifyProc)(PortalNotifyProc proc, uintptr_t context);
typedef int32_t (*PortalLoginProc)(const PortalChar* account, const PortalChar* password,
                                   const char* language);
typedef int32_t (*PortalLoginSecondaryAuthProc)(uint32_t kind, const PortalChar* code);
typedef const uint8_t* (*PortalGetUserIdProc)(void);
typedef int32_t (*PortalListGameAccountsProc)(const char* product);
typedef int32_t (*PortalRequestGameTokenProc)(const char* product, const PortalChar* gameAccount);
typedef void (*PortalCancelLoginProc)(void);
typedef int32_t (*PortalGetGameAccountListProc)(PortalAccountList* out);

/* The entry points in lookup order. */
typedef struct PortalProvider {
  PortalInitializeProc Initialize;
  PortalInitializeWithParamsProc InitializeWithParams;
  PortalStartCleanupProc StartCleanup;
  PortalDestroyProc Destroy;
  PortalRegisterNotifyProc RegisterNotify;
  PortalLoginProc Login;
  PortalLoginSecondaryAuthProc LoginSecondaryAuth;
  PortalGetUserIdProc GetUserId;
  PortalListGameAccountsProc ListGameAccounts;
  PortalRequestGameTokenProc RequestGameToken;
  PortalCancelLoginProc CancelLogin;
  PortalGetGameAccountListProc GetGameAccountList;
} PortalProvider;

#define PORTAL_ENTRY_POINTS                                                              \
  "PortalInitialize", "PortalInitializeWithParams", "PortalStartCleanup", "PortalDestroy", \
      "PortalRegisterNotify", "PortalLogin", "PortalLoginSecondaryAuth", "PortalGetUserId",  \
      "PortalListGameAccounts", "PortalRequestGameToken", "PortalCancelLogin",               \
      "PortalGetGameAccountList"

#ifdef __cplusplus
}
#endif

#endif
