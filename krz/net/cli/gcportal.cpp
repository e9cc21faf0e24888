// The portal login library and the portal login request.
#include "krz/net/cli/gcportal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/crypt/codeverify.h"
#include "base/crypt/crypt.h"
#include "base/os/addr.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcconn.h"
#include "krz/net/cli/gcresults.h"
#include "krz/param/param.h"

namespace {

// A notification as posted to the context.
struct NotifyPost {
  uint32_t serial;
  uint32_t code;
  uint16_t status[4];
  uint32_t value;
  uint8_t token[16];
  uint32_t accountCount;
  char16_t firstAccount[PORTAL_ACCOUNT_NAME_CHARS];
};

// The state that joins the API entries to the provider. A login records its names here and calls
// the provider; the provider answers through GcPortalNotify, which posts a copy to the context,
// and OnPosted hands it to HandleNotify for the next step. Only the fields in the first group are
// touched from provider threads.
struct PortalState {
  // The callback's view, under the lock: the context to post to (null after
  // shutdown) and the serial of the current login.
  std::mutex lock;
  EventContext* context = nullptr;
  // Raised by a new login and by a cancel. GcPortalNotify stamps each post with the value of the
  // moment, and OnPosted drops a post whose stamp no longer matches.
  std::atomic<uint32_t> serial{1};

  // The context's thread only.
  bool loaded = false;
  // A table of function pointers, filled by GcPortalStart and zeroed by GcPortalShutdown. It may
  // be called through only while loaded is true.
  PortalProvider provider{};
  const PortalProvider* testProvider = nullptr;
  void* library = nullptr;
  // The sealed file the library was mapped from, or -1 when there is none, as with a test
  // provider. It stays open until the library is unloaded.
  int memfd = -1;
  bool handlerRegistered = false;
  char16_t accountName[64] = {};
  char16_t characterName[20] = {};
  char16_t secondName[20] = {};
  // Outlives a single login: a later login without account and password asks for a token for this
  // name.
  char16_t gameAccount[PORTAL_ACCOUNT_NAME_CHARS] = {};
  bool noCharacterName = false;
};
PortalState& S() {
  // Allocated once and never deleted, so the mutex still exists if a provider thread calls back
  // while the process is exiting.
  static PortalState* state = new PortalState;
  return *state;
}

const char* kProduct = "krz1";

const char* LanguageCode(uint32_t index) {
  static const char* const kCodes[] = {"en", "ko", "fr", "de", "it", "es",
                                       "zh-Hant", "zh-Hans", "ja", "pl", "ru"};
  // Index 2 gives "fr"; an index of 11 or more gives null, which is passed on to the provider's
  // Login as it is.
  return index < sizeof(kCodes) / sizeof(kCodes[0]) ? kCodes[index] : nullptr;
}

template <typename T>
uintptr_t Ptr(const T* p) {
  // Numbers and pointers share one argument array in Send, so pointers are widened to the array's
  // element type.
  return reinterpret_cast<uintptr_t>(p);
}

uint32_t Word(const void* record, unsigned index) {
  // The index counts 32-bit words from the start of the record, message id included: index 17
  // reads bytes 68 to 71. The copy avoids an unaligned read. There is no length check here, so the
  // record must reach that far.
  uint32_t value;
  memcpy(&value, static_cast<const uint8_t*>(record) + 4 * index, 4);
  return value;
}

void PostPortalResult(uint32_t result, const uint16_t* status) {
  // Reports a login that ended before a PortalLoginRequest was queued. The record starts as zeros,
  // so with a null status the status words stay 0.
  GcResultPortal rec{};
  rec.result = result;
  StrCopy(rec.accountName, S().accountName, 64);
  if (status) memcpy(rec.status, status, sizeof(rec.status));
  GcApiPost(GC_RESULT_CODE_PORTAL, &rec, sizeof(rec));
}

// ---- The portal login request (kind 0x01).

class PortalLoginRequest : public GcTransaction {
 public:
  PortalLoginRequest() : GcTransaction(GC_KIND_REQUEST | 0x01, GC_PROTOCOL_AUTH) {}
  // The token is wiped here so that this happens however the request ends: completed, failed or
  // cancelled.
  ~PortalLoginRequest() override { CryptWipe(m_token, sizeof(m_token)); }
  bool Connect() override {
    GcAuthCmdConnect(0);
    return true;
  }
  void Send() override {
    // The transaction id travels in the message and comes back as the second word of the replies.
    // The remaining four arguments are the pointers to the user id, the token and the two names.
    uintptr_t args[] = {56, m_transId, Ptr(m_userId), Ptr(m_token), Ptr(m_rec.characterName),
                        Ptr(m_rec.secondName)};
    GcAuthCmdSendArgs(args, 6);
    GcApiResetLoginState();
    m_kind |= GC_KIND_LOGIN_NOTICE;
  }
  // One login draws several replies. Most values are gathered in m_rec until Complete; account
  // kind, data block and characters go to the API at once. The payload starts at byte 8, after the
  // message id and the transaction id.
  void ReceiveReply(uint32_t messageId, const void* record) override {
    const auto* bytes = static_cast<const uint8_t*>(record);
    switch (messageId) {
      case 20:
        m_rec.accountKind = Word(record, 2);
        GcApiSetAccountKind(m_rec.accountKind);
        break;
      case 22: {  // id, transaction id, count, up to 2048 bytes
        uint32_t count = Word(record, 2);
        // The length comes from the message, so it is limited before it is used to read the
        // record.
        if (count > GC_AUTH_DATA_MAX) count = GC_AUTH_DATA_MAX;
        GcApiStoreAuthData(bytes + 12, count);
        break;
      }
      case 7: {  // id, transaction id, identifier, value, name, summary count and bytes
        char16_t name[20];
        // The identifier fills bytes 8 to 23, the value 24 to 27, the name 28 to 67 and the count
        // 68 to 71, which puts the summary at byte 72.
        memcpy(name, bytes + 28, sizeof(name));
        // Ends the name even if all 20 characters on the wire are in use.
        name[19] = 0;
        GcCharacter* c = GcApiEditCharacter(name);
        c->status = 0;
        memcpy(c->id, bytes + 8, 16);
        c->value = Word(record, 6);
        uint32_t count = Word(record, 17);
        if (count > sizeof(c->summary)) count = sizeof(c->summary);
        // Cleared first, so a summary shorter than the previous one leaves no old bytes behind it.
        memset(c->summary, 0, sizeof(c->summary));
        memcpy(c->summary, bytes + 72, count);
        c->summaryBytes = count;
        break;
      }
      case 34:
        m_rec.has34 = 1;
        memcpy(m_rec.data34, bytes + 8, sizeof(m_rec.data34));
        break;
      case 17:  // id, transaction id, territory, value, two 8-byte values, block,
                // character identifier, account type, features, 8-bit value, renames
        m_rec.territory = Word(record, 2);
        m_rec.loginValue = Word(record, 3);
        memcpy(m_rec.accountValues, bytes + 16, 16);
        memcpy(m_rec.accountBlock, bytes + 32, 16);
        memcpy(m_rec.characterId, bytes + 48, 16);
        m_rec.accountType = Word(record, 16);
        m_featureBytes = Word(record, 17);
        // The feature block has a fixed room of 200 bytes whatever its count says. It spans bytes
        // 72 to 271, which is why the next value is word 68, at byte 272.
        if (m_featureBytes > sizeof(m_features)) m_featureBytes = sizeof(m_features);
        memcpy(m_features, bytes + 72, m_featureBytes);
        m_rec.value8 = Word(record, 68);
        m_rec.renameCount = Word(record, 69);
        // Tells Complete that the features were really received, so a login that ends without
        // message 17 does not replace the account's features with nothing.
        m_got17 = true;
        break;
      case 27:
        m_rec.values27[0] = Word(record, 2);
        m_rec.values27[1] = Word(record, 3);
        break;
      default:
        break;
    }
  }
  void ReceiveAddress(const NetAddress* address, uint32_t value) override {
    memcpy(&m_rec.address, address, sizeof(m_rec.address));
    // Message 17 sets the same field, so the value that arrives last is the one Complete uses.
    m_rec.territory = value;
  }
  // Publishes the gathered values to the API first and posts the record last, so whoever handles a
  // successful result finds the account state already in place. A failed login changes none of
  // that state but still posts its record.
  void Complete() override {
    m_rec.result = m_error;
    if (m_error == GC_RESULT_CANCELLED) GcConnCloseProtocol(GC_PROTOCOL_AUTH);
    if (!m_error) {
      GcApiSetAccountTerritory(int32_t(m_rec.territory));
      GcApiSetTerritory(int32_t(m_rec.territory));
      GcApiSetCharacterId(m_rec.characterId);
      GcApiSetAccountBlock(m_rec.accountBlock);
      GcApiSetAccountFlags(m_rec.accountType);
      GcApiSetRenameCount(m_rec.renameCount);
      if (m_got17) GcApiSetFeatures(m_features, m_featureBytes);
      GcApiSetAccountName(m_rec.accountName);
      GcCharacter first;
      // When no name was given or remembered, the first known character is taken. Message 7 has
      // stored the characters by then, since it arrives before completion.
      if (!m_rec.characterName[0] && GcApiGetCharacter(0, &first))
        StrCopy(m_rec.characterName, first.name, 20);
      GcApiSetCharacterName(m_rec.characterName);
      if (m_noCharacterName && GcAuthCmdGetState(nullptr) == 0) GcAuthCmdSendFriendStatus(1);
    }
    GcApiPost(GC_RESULT_CODE_PORTAL, &m_rec, sizeof(m_rec));
  }

  GcResultPortal m_rec{};
  uint8_t m_userId[16] = {};
  uint8_t m_token[16] = {};
  bool m_noCharacterName = false;
  bool m_got17 = false;
  uint8_t m_features[200] = {};
  uint32_t m_featureBytes = 0;
};

// ---- Notifications, on the context's thread.

void HandleNotify(const NotifyPost& n) {
  // The steps of a login are chained through here: a good login asks for the account list, a
  // single account asks for a game token, and the token queues the PortalLoginRequest. Any other
  // outcome posts one result and stops, apart from ignored codes, which post nothing.
  PortalState& s = S();
  // The function pointers are valid only while a provider is loaded.
  if (!s.loaded) return;
  // Handled ahead of the general status check, because here a status merely selects between the
  // two results for an empty list; with one or more accounts it is not looked at.
  if (n.code == PORTAL_NOTIFY_GAME_ACCOUNTS) {
    if (n.accountCount == 0) {
      LogMsgA(1, "No Krz1 account associated with this portal account");
      PostPortalResult(n.status[0] ? GC_PORTAL_NO_ACCOUNT_STATUS : GC_PORTAL_NO_ACCOUNT, nullptr);
    } else if (n.accountCount > 1) {
      LogMsgA(1, "Too many Krz1 accounts associated with this portal account (n=%u)",
              n.accountCount);
      PostPortalResult(GC_PORTAL_TOO_MANY_ACCOUNTS, nullptr);
    } else {
      // The name is kept in the state rather than used from the post, so that a later login
      // without credentials can ask for it again.
      StrCopy(s.gameAccount, n.firstAccount, PORTAL_ACCOUNT_NAME_CHARS);
      s.provider.RequestGameToken(kProduct, reinterpret_cast<const PortalChar*>(s.gameAccount));
    }
    return;
  }
  // Placed before the status check, so this code stays silent even when it carries an error.
  if (n.code == PORTAL_NOTIFY_IGNORED) return;
  if (n.status[0]) {
    if (n.code == PORTAL_NOTIFY_GAME_TOKEN) LogMsgA(2, "Portal login failure");
    // Status 42 is translated to its own result code; any other status becomes the result
    // unchanged, so 17 posts 17. The raw status words go along in the record in both cases.
    PostPortalResult(n.status[0] == 42 ? uint32_t(GC_PORTAL_ERROR_42) : n.status[0], n.status);
    return;
  }
  switch (n.code) {
    case PORTAL_NOTIFY_LOGIN:
      s.provider.ListGameAccounts(kProduct);
      return;
    case PORTAL_NOTIFY_SECONDARY_AUTH:
      // Passes on just the 4-byte value; the login chain does not continue from this step.
      GcApiPost(GC_RESULT_CODE_PORTAL_SECONDARY, &n.value, 4);
      return;
    case PORTAL_NOTIFY_GAME_TOKEN: {
      auto* request = new PortalLoginRequest;
      // A null user id leaves the request's 16 bytes at zero.
      if (const uint8_t* user = s.provider.GetUserId()) memcpy(request->m_userId, user, 16);
      memcpy(request->m_token, n.token, 16);
      // The names are copied into the request because the state may be overwritten by another
      // login while this request is still queued.
      request->m_noCharacterName = s.noCharacterName;
      StrCopy(request->m_rec.characterName, s.characterName, 20);
      StrCopy(request->m_rec.accountName, s.accountName, 64);
      StrCopy(request->m_rec.secondName, s.secondName, 20);
      GcApiQueueRequest(request);
      return;
    }
    default: {
      static const char* const kNames[] = {
          "PORTAL_NOTIFY_MIGRATE_ACCOUNT", "PORTAL_NOTIFY_IGNORED",
          "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE", "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
          "PORTAL_NOTIFY_AUTH_PORTAL_ID", "PORTAL_NOTIFY_REGISTER_PHONE",
          "PORTAL_NOTIFY_AUTHZ_REQUEST", "PORTAL_NOTIFY_GRANT_AUTHZ", "PORTAL_NOTIFY_DENY_AUTHZ",
          "PORTAL_NOTIFY_WHITELIST_IP", "PORTAL_NOTIFY_PRESENCE_WHISPER",
          "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK"};
      // The table begins at code 5: code 7 takes entry 2, PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE,
      // while code 3 falls outside and is logged as unknown.
      const char* name = n.code >= 5 && n.code <= 16 ? kNames[n.code - 5]
                                                      : "PORTAL_NOTIFY_UNKNOWN_CODE";
      LogMsgA(1, "Unknown PortalNotify code = %s", name);
      PostPortalResult(GC_PORTAL_UNKNOWN_NOTIFY, nullptr);
      return;
    }
  }
}

void OnPosted(const EventInfo* info, const void* data) {
  PostedEvent posted;
  // The size is checked before anything is read, since this handler also sees posts of other
  // kinds, which can be shorter.
  if (info->bytes < sizeof(posted) + sizeof(NotifyPost)) return;
  memcpy(&posted, data, sizeof(posted));
  if (posted.code != GC_EVENT_PORTAL_NOTIFY || posted.source != 0) return;
  NotifyPost n;
  memcpy(&n, static_cast<const uint8_t*>(data) + sizeof(posted), sizeof(n));
  // A notification of an earlier login (cancelled, or replaced by a new one).
  if (n.serial != S().serial.load()) return;
  HandleNotify(n);
}

// ---- Loading.

bool LoadEntryPoints(void* library, PortalProvider* out) {
  // The order of these names must match the order of the fields in PortalProvider, because the
  // addresses are copied over the struct as one block.
  static const char* const kNames[] = {PORTAL_ENTRY_POINTS};
  void* slots[12];
  for (unsigned n = 0; n < 12; ++n) {
    slots[n] = dlsym(library, kNames[n]);
    // One missing function rejects the whole library. The output is written only after all twelve
    // are found, so it is unchanged on failure.
    if (!slots[n]) {
      LogMsgA(2, "Portal function %s not found in DLL", kNames[n]);
      return false;
    }
  }
  // Catches a function added to the struct without room for it in slots. It cannot catch a changed
  // order.
  static_assert(sizeof(PortalProvider) == sizeof(slots));
  memcpy(out, slots, sizeof(slots));
  return true;
}

// The library from the archive: signed code for the portal role, put into a
// sealed anonymous file (no file on disk to swap between check and load).
void* LoadFromArchive() {
  PortalState& s = S();
  unsigned error = 0;
  HFile file = FileOpenId(GC_PORTAL_FILE_ID, FILE_OPEN_READ, &error);
  // A missing file is not logged, because the library is optional.
  if (!file) return nullptr;
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  unsigned payload = 0;
  // The check and the copy below work on the same locked bytes. It also yields the payload length,
  // and just that many bytes are staged.
  bool ok = data && CodeVerify(CODE_ROLE_PORTAL, data, bytes, &payload);
  int fd = -1;
  if (ok) {
    // Sealing has to be allowed at creation, or adding the seals below would fail.
    fd = memfd_create("krz-portal", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    unsigned done = 0;
    // A write may take fewer bytes than asked for, so the loop goes on from where it stopped. An
    // error leaves done short of payload, which the next test notices.
    while (fd >= 0 && done < payload) {
      ssize_t n = write(fd, p + done, payload - done);
      if (n <= 0) break;
      done += unsigned(n);
    }
    // The seals forbid writing, growing, shrinking and any further change of seals. They are set
    // before dlopen, so the contents are fixed from then on.
    if (fd < 0 || done != payload ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
      LogMsgA(2, "Portal library not staged (errno %d)", errno);
      if (fd >= 0) close(fd);
      fd = -1;
    }
  } else {
    LogMsgA(2, "Portal library not loaded: its signature is not valid");
  }
  if (data) FileUnlock(file, data);
  HandleClose(file);
  if (fd < 0) return nullptr;
  char path[64];
  // dlopen wants a path; this one names the open descriptor, for example /proc/self/fd/7 for
  // descriptor 7.
  snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL keeps
  // the library's symbols from being used to resolve those of libraries loaded later.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    int code = errno;
    const char* why = dlerror();
    LogMsgA(2, "Failed to load Portal .dll '%s' err=%u (%s)", path, unsigned(code),
            why ? why : "");
    close(fd);
    return nullptr;
  }
  s.memfd = fd;
  return library;
}

}  // namespace

void GcPortalNotify(uint32_t code, const PortalNotification* notification, uintptr_t) {
  PortalState& s = S();
  // Starts as zeros, so a null notification is posted as its code alone, with no status, token or
  // accounts.
  NotifyPost n{};
  n.code = code;
  if (notification) {
    memcpy(n.status, notification->status, sizeof(n.status));
    n.value = notification->value;
    memcpy(n.token, notification->token, sizeof(n.token));
    n.accountCount = notification->accountCount;
    // Copies at most one character less than the array holds; the zeroed array supplies the
    // terminator.
    if (notification->firstAccount)
      for (unsigned i = 0; i + 1 < PORTAL_ACCOUNT_NAME_CHARS && notification->firstAccount[i]; ++i)
        n.firstAccount[i] = notification->firstAccount[i];
  }
  // The lock is held over both the test and the post. Shutdown clears the context under the same
  // lock, so no post can reach the context once that is done.
  std::lock_guard<std::mutex> guard(s.lock);
  n.serial = s.serial.load();
  if (s.context) EventPost(s.context, 0, GC_EVENT_PORTAL_NOTIFY, &n, sizeof(n));
  // The local copy holds the login token, so it is cleared before the stack is reused.
  CryptWipe(&n, sizeof(n));
}

// Only the pointer is stored; GcPortalStart copies the table, so the provider must still exist at
// that time.
void GcPortalSetProviderForTest(const PortalProvider* provider) { S().testProvider = provider; }

void GcPortalStart() {
  PortalState& s = S();
  {
    // Set before the provider is initialised, so a notification raised during initialisation
    // already has a context to go to.
    std::lock_guard<std::mutex> guard(s.lock);
    s.context = EventContextGetActive();
  }
  // A repeated start must not register the handler a second time, or each post would be handled
  // twice.
  if (!s.handlerRegistered) {
    EventHandlerRegister(EVENT_POSTED, OnPosted, 1);
    s.handlerRegistered = true;
  }
  // Stays false on the early returns below, which leaves the API usable but without a portal.
  s.loaded = false;
  if (s.testProvider) {
    s.provider = *s.testProvider;
  } else {
    void* library = LoadFromArchive();
    if (!library) return;
    if (!LoadEntryPoints(library, &s.provider)) {
      dlclose(library);
      close(s.memfd);
      s.memfd = -1;
      return;
    }
    s.library = library;
  }
  const wchar* option = ParamGetString(PARAM_STRING_PORTAL);
  if (option && option[0]) {
    NetAddress address{};
    AddrFromString(&address, option, 6600);
    PortalAddress server;
    memcpy(server.bytes, &address, sizeof(server.bytes));
    char narrow[260];
    StrToUtf8(narrow, option, sizeof(narrow));
    LogMsgA(1, "Using Portal DLL %s with %u, %u, %s", "portal", 1u, 0u, narrow);
    s.provider.InitializeWithParams(1, 0, &server, 6600, kProduct);
  } else {
    s.provider.Initialize(6112);
  }
  s.loaded = true;
}

void GcPortalShutdown() {
  PortalState& s = S();
  {
    // Done before the provider is cleaned up, so whatever it reports while stopping is dropped.
    std::lock_guard<std::mutex> guard(s.lock);
    s.context = nullptr;
  }
  if (s.handlerRegistered) {
    EventHandlerUnregister(EVENT_POSTED, OnPosted);
    s.handlerRegistered = false;
  }
  if (!s.loaded) return;
  s.loaded = false;
  // Both calls run code inside the library, so they must come before dlclose.
  s.provider.StartCleanup();
  s.provider.Destroy();
  if (s.library) {
    if (dlclose(s.library) != 0) {
      const char* why = dlerror();
      LogMsgA(2, "Failed to unload Portal .dll err=%s", why ? why : "");
    }
    s.library = nullptr;
  }
  if (s.memfd >= 0) close(s.memfd);
  s.memfd = -1;
  // The pointers would otherwise still lead into the unloaded library.
  s.provider = PortalProvider{};
}

bool GcPortalIsLoaded() { return S().loaded; }

void GcPortalCancel() {
  PortalState& s = S();
  // Raised even without a provider, and before CancelLogin, so notifications already waiting in
  // the context are out of date whatever the provider does next.
  s.serial.fetch_add(1);
  if (s.loaded) s.provider.CancelLogin();
}

// ---------------------------------------------------------------- API entries

void GcApiLoginPortal(const wchar* account, const wchar* password, const wchar* characterName,
                      const wchar* secondName) {
  PortalState& s = S();
  // Earlier requests are cancelled and the queue is run before the new login overwrites the names
  // in the state.
  GcApiCancelMatching(0xDFFFFFFF);
  GcApiRunQueue();
  if (!s.loaded) {
    PostPortalResult(GC_PORTAL_NOT_LOADED, nullptr);
    return;
  }
  s.serial.fetch_add(1);
  // Null and empty count the same: the API's current name is used instead, and the request later
  // sends the friend status.
  s.noCharacterName = !characterName || !characterName[0];
  if (s.noCharacterName)
    GcApiGetCharacterName(s.characterName, 20);
  else
    StrCopy(s.characterName, characterName, 20);
  if (account && password) {
    StrCopy(s.accountName, account, 64);
    GcApiSetCharacterName(s.characterName);
    StrCopy(s.secondName, secondName ? secondName : u"", 20);
    // Registered before Login, because the provider may answer from inside that call.
    s.provider.RegisterNotify(GcPortalNotify, 0);
    s.provider.Login(reinterpret_cast<const PortalChar*>(account),
                     reinterpret_cast<const PortalChar*>(password),
                     LanguageCode(GcAuthCmdGetLanguage()));
  } else {
    // Reached if either credential is null. Login and account list are skipped, and the token is
    // requested for the game account kept from before.
    s.provider.RequestGameToken(kProduct, reinterpret_cast<const PortalChar*>(s.gameAccount));
  }
}

void GcApiPortalChooseAccount(const wchar* name) {
  PortalState& s = S();
  // Stored even when no provider is loaded. The token that follows takes the usual way through
  // HandleNotify to the server login.
  StrCopy(s.gameAccount, name ? name : u"", PORTAL_ACCOUNT_NAME_CHARS);
  if (s.loaded)
    s.provider.RequestGameToken(kProduct, reinterpret_cast<const PortalChar*>(s.gameAccount));
}

void GcApiPortalSecondaryAuth(uint32_t kind, const wchar* code) {
  PortalState& s = S();
  if (s.loaded) s.provider.LoginSecondaryAuth(kind, reinterpret_cast<const PortalChar*>(code));
}

bool GcApiGetPortalAccounts(PortalAccountList* out) {
  ASSERT(out);
  PortalState& s = S();
  *out = PortalAccountList{};
  // The list was emptied above, so without a provider the caller gets false and no stale entries.
  // The provider signals success with 0.
  return s.loaded && s.provider.GetGameAccountList(out) == 0;
}
