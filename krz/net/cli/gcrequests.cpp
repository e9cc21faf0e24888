// The request kinds of the authentication server: each keeps copies of its
// inputs, sends its message when the connection is ready, keeps the reply fields
// routed to it, and posts its result record (gcresults.h) when it ends, on
// failure too with the fields filled so far.
#include "krz/net/cli/gcrequests.h"

#include <cstring>
#include <initializer_list>

#include "base/crypt/crypt.h"
#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcgamecmd.h"
#include "krz/net/cli/gcresults.h"
#include "net/gamelib/gmcrypt.h"
#include "net/services/vlkencrypt/vlkencrypt.h"

namespace {

// Turns the public GcApi calls into request objects and hands them to GcApiQueueRequest, which
// takes over the pointer. A constructor copies the caller's input, mostly straight into the result
// record m_rec, so that Send can pass pointers into the object long after the caller's buffers are
// gone. Replies then fill m_rec through ReceiveReply, ReceiveText or ReceiveAddress, and Complete
// runs OnSuccess if there was no error and posts the record. Arguments travel as an array of
// uintptr_t that starts with the message id and, for the authentication server, the transaction
// id.
template <typename T>
uintptr_t Ptr(const T* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// The array behind the initializer list lives only until this call returns, and several callers
// wipe the buffers they point to right afterwards, so the arguments must be consumed during the
// call.
void SendArgs(std::initializer_list<uintptr_t> args) {
  GcAuthCmdSendArgs(args.begin(), uint32_t(args.size()));
}

void CopyText(char16_t* dst, const wchar* src, unsigned chars) {
  // A null source becomes an empty text, so callers may leave out optional texts. The size counts
  // characters, not bytes.
  StrCopy(dst, src ? src : u"", chars);
}

// A received record's fields: the message id, the transaction id, then these.
uint32_t Word(const void* record, unsigned index) {
  uint32_t value;
  // Copied bytewise because a record need not be aligned for uint32_t. Index 0 is the message id
  // and 1 the transaction id, so the first field of a message is index 2, at byte 8.
  memcpy(&value, static_cast<const uint8_t*>(record) + 4 * index, 4);
  return value;
}

// A kind whose result record is R, posted with the given code.
template <typename R>
class Kind : public GcTransaction {
 public:
  Kind(uint32_t kindNumber, uint32_t code, uint32_t protocol = GC_PROTOCOL_AUTH)
      : GcTransaction(GC_KIND_REQUEST | kindNumber, protocol), m_code(code) {}
  // Runs on success and on failure. An override that needs more work must still call this one, or
  // no result is posted.
  void Complete() override {
    m_rec.result = m_error;
    // Comes before the post, so the cached account and character state is already updated when the
    // result goes out.
    if (!m_error) OnSuccess();
    GcApiPost(m_code, &m_rec, sizeof(m_rec));
  }
  virtual void OnSuccess() {}

  // Zeroed at the start, so fields that no reply filled are posted as zero after a failure.
  R m_rec{};
  uint32_t m_code;
};

// ---- Kinds that send one message with their id only (validation, store end,
// store count) or with one value (store open).

class IdOnlyRequest : public Kind<GcResultCode> {
 public:
  IdOnlyRequest(uint32_t kindNumber, uint32_t code, uint32_t messageId)
      : Kind(kindNumber, code), m_messageId(messageId) {}
  void Send() override { SendArgs({m_messageId, m_transId}); }
  uint32_t m_messageId;
};

class StoreOpenRequest : public Kind<GcResultCode> {
 public:
  // The same result code is posted by StoreAccountRequest and StoreDetailsRequest, so the code
  // alone does not tell which of the store steps has ended.
  explicit StoreOpenRequest(uint32_t value) : Kind(0x1C, GC_RESULT_CODE_STORE), m_value(value) {}
  void Send() override { SendArgs({29, m_transId, m_value}); }
  uint32_t m_value;
};

class StoreCountRequest : public Kind<GcResultValue> {
 public:
  StoreCountRequest() : Kind(0x25, GC_RESULT_CODE_STORE_COUNT) {}
  void Send() override { SendArgs({53, m_transId}); }
  void ReceiveReply(uint32_t messageId, const void* record) override {
    // Without message 38 the posted count stays 0, so result has to be looked at first.
    if (messageId == 38) m_rec.value = Word(record, 2);
  }
};

class LoginCodeRequest : public Kind<GcResultCode> {
 public:
  explicit LoginCodeRequest(const wchar* code) : Kind(0x26, GC_RESULT_CODE_LOGIN_CODE) {
    CopyText(m_text, code, 10);
  }
  void Send() override { SendArgs({50, m_transId, Ptr(m_text)}); }
  char16_t m_text[10];
};

class PasswordResetRequest : public Kind<GcResultAccount> {
 public:
  explicit PasswordResetRequest(const wchar* name) : Kind(0x04, GC_RESULT_CODE_PASSWORD_RESET) {
    // Stored in the result record itself, which serves both as the buffer Send points to and as
    // the name reported back.
    CopyText(m_rec.accountName, name, 64);
  }
  void Send() override { SendArgs({24, m_transId, Ptr(m_rec.accountName)}); }
};

// ---- Account name and password. The password stays in the request until it is
// sent, because the proof is made then with the account name current then; it
// is wiped when the request is destroyed, whatever its end.

class ChangeEmailRequest : public Kind<GcResultChangeEmail> {
 public:
  ChangeEmailRequest(const wchar* newName, const wchar* password)
      : Kind(0x02, GC_RESULT_CODE_CHANGE_EMAIL) {
    CopyText(m_rec.newName, newName, 64);
    CopyText(m_password, password, 256);
  }
  ~ChangeEmailRequest() override { CryptWipe(m_password, sizeof(m_password)); }
  void Send() override {
    // Read at sending and not in the constructor, because the digest below must be made with the
    // name that is current at that moment.
    GcApiGetAccountName(m_rec.accountName, 64);
    uint32_t salt = 0;
    GmRandom32(&salt);
    uint8_t current[GM_DIGEST_BYTES], proof[GM_DIGEST_BYTES], next[GM_DIGEST_BYTES];
    GmCredentialDigest(m_rec.accountName, m_password, current);
    // Mixes a fresh random salt and the connection's challenge into the current digest, so the
    // proof differs from one send to the next. The salt is sent along because the other side needs
    // it to repeat the calculation.
    GmChallengeDigest(salt, GcAuthCmdGetChallenge(), current, proof);
    // The credential digest depends on the account name as well as the password, so a new name
    // needs a new digest even though the password stays the same.
    GmCredentialDigest(m_rec.newName, m_password, next);
    // StrCmp gives 0 for equal texts, so an unchanged name is sent as an empty text.
    const wchar* name = StrCmp(m_rec.newName, m_rec.accountName) ? m_rec.newName : u"";
    SendArgs({5, m_transId, salt, Ptr(proof), Ptr(next), Ptr(name)});
    // These stack buffers are password-derived. They are wiped only after SendArgs, which was
    // given pointers to them.
    CryptWipe(current, sizeof(current));
    CryptWipe(proof, sizeof(proof));
    CryptWipe(next, sizeof(next));
  }
  void OnSuccess() override {
    uint32_t kind = GcApiGetAccountKind();
    // Later digests read the account name through GcApiGetAccountName, so for account kinds 2 and
    // 3 it must follow the change. For other kinds the stored name stays as it was.
    if (kind == 2 || kind == 3) GcApiSetAccountName(m_rec.newName);
  }
  wchar m_password[256];
};

class ChangePasswordRequest : public Kind<GcResultAccount> {
 public:
  ChangePasswordRequest(const wchar* oldPassword, const wchar* newPassword)
      : Kind(0x05, GC_RESULT_CODE_CHANGE_PASSWORD) {
    CopyText(m_old, oldPassword, 256);
    CopyText(m_new, newPassword, 256);
  }
  ~ChangePasswordRequest() override {
    CryptWipe(m_old, sizeof(m_old));
    CryptWipe(m_new, sizeof(m_new));
  }
  void Send() override {
    GcApiGetAccountName(m_rec.accountName, 64);
    uint32_t salt = 0;
    GmRandom32(&salt);
    uint8_t oldDigest[GM_DIGEST_BYTES], proof[GM_DIGEST_BYTES], newDigest[GM_DIGEST_BYTES];
    GmCredentialDigest(m_rec.accountName, m_old, oldDigest);
    GmChallengeDigest(salt, GcAuthCmdGetChallenge(), oldDigest, proof);
    // Both digests use the same account name; only the password differs. The old one is sent just
    // as a proof, the new one as the digest itself.
    GmCredentialDigest(m_rec.accountName, m_new, newDigest);
    SendArgs({25, m_transId, salt, Ptr(proof), Ptr(newDigest)});
    CryptWipe(oldDigest, sizeof(oldDigest));
    CryptWipe(proof, sizeof(proof));
    CryptWipe(newDigest, sizeof(newDigest));
  }
  wchar m_old[256];
  wchar m_new[256];
};

class CreateAccountRequest : public Kind<GcResultCode> {
 public:
  CreateAccountRequest(const wchar* address, const wchar* password)
      : Kind(0x00, GC_RESULT_CODE_CREATE_ACCOUNT) {
    CopyText(m_address, address, 64);
    // Made at once, unlike in the change requests, because it needs neither the challenge nor the
    // current account name; the password itself is therefore not kept. It uses the copied
    // m_address, so the digest matches the address that is sent even if the copy was shortened.
    GmCredentialDigest(m_address, password ? password : u"", m_digest);
  }
  ~CreateAccountRequest() override { CryptWipe(m_digest, sizeof(m_digest)); }
  void Send() override {
    SendArgs({GC_AUTH_MSG_CREATE_ACCOUNT, m_transId, 0, Ptr(m_digest), Ptr(m_address), Ptr(u""),
              Ptr(u"")});
  }
  char16_t m_address[64];
  uint8_t m_digest[GM_DIGEST_BYTES];
};

// ---- The account data upload.

class AuthDataRequest : public Kind<GcResultCode> {
 public:
  AuthDataRequest(uint32_t bytes, const void* data) : Kind(0x07, GC_RESULT_CODE_AUTH_DATA) {
    // The caller must keep bytes within GC_AUTH_DATA_MAX, the size of the buffer that the memcpy
    // below fills.
    ASSERTMSG(bytes <= sizeof(m_data), "bytes <= sizeof(trans->m_authData)");
    m_bytes = bytes;
    if (bytes) memcpy(m_data, data, bytes);
  }
  void Send() override {
    // Announces the total size before the pieces follow.
    SendArgs({33, m_transId, m_bytes});
    uint32_t sent = 0;
    // Sends pieces of at most 512 bytes: 1200 bytes go as 512, 512 and 176. The test stands at the
    // end, so an empty upload still sends one piece of length 0.
    do {
      uint32_t chunk = m_bytes - sent < 512 ? m_bytes - sent : 512;
      SendArgs({32, m_transId, chunk, Ptr(m_data + sent)});
      sent += chunk;
    } while (sent < m_bytes);
  }
  void Complete() override {
    // Told about failures too, and before the result is posted.
    GcApiAuthDataUploaded(m_error);
    Kind::Complete();
  }
  uint32_t m_bytes;
  uint8_t m_data[GC_AUTH_DATA_MAX];
};

// ---- Characters.

class DeleteCharacterRequest : public Kind<GcResultDeleteCharacter> {
 public:
  explicit DeleteCharacterRequest(const wchar* name)
      : Kind(0x0C, GC_RESULT_CODE_DELETE_CHARACTER) {
    CopyText(m_rec.name, name, 20);
  }
  void Send() override {
    SendArgs({7, m_transId, Ptr(m_rec.name)});
    wchar current[20];
    GcApiGetCharacterName(current, 20);
    // When the deleted character is the current one, the selection is cleared as soon as the
    // message is sent, without waiting for the reply. A failed deletion does not bring it back.
    if (!StrCmp(current, m_rec.name)) {
      GcApiClearCurrentCharacter();
      m_kind |= GC_KIND_LOGIN_NOTICE;
    }
  }
  void OnSuccess() override { GcApiEditCharacter(m_rec.name)->status = 3600; }
};

class RenameRequest : public Kind<GcResultRename> {
 public:
  // The paid flag picks both the message (55 or 42) and the posted result code; the rest of the
  // request is the same.
  RenameRequest(const wchar* oldName, const wchar* newName, bool paid)
      : Kind(0x13, paid ? GC_RESULT_CODE_RENAME_PAID : GC_RESULT_CODE_RENAME),
        m_messageId(paid ? 55 : 42) {
    CopyText(m_rec.oldName, oldName, 20);
    CopyText(m_rec.newName, newName, 20);
  }
  void Send() override {
    SendArgs({m_messageId, m_transId, Ptr(m_rec.oldName), Ptr(m_rec.newName)});
  }
  void OnSuccess() override {
    // Looked up under the old name, which is what the stored entry still carries until the next
    // line replaces it.
    GcCharacter* c = GcApiEditCharacter(m_rec.oldName);
    StrCopy(c->name, m_rec.newName, 20);
    c->value = 0;
  }
  uint32_t m_messageId;
};

class PlayCharacterRequest : public Kind<GcResultPlayCharacter> {
 public:
  explicit PlayCharacterRequest(const wchar* name) : Kind(0x11, GC_RESULT_CODE_PLAY_CHARACTER) {
    CopyText(m_rec.name, name, 20);
  }
  void Send() override {
    SendArgs({10, m_transId, Ptr(m_rec.name)});
    // The old selection is dropped at sending; the identifier from message 17 is stored only in
    // OnSuccess. After a failure no current character is left.
    GcApiClearCurrentCharacter();
    m_kind |= GC_KIND_LOGIN_NOTICE;
  }
  // Message 17: id, transaction id, two values, two 8-byte values, the account
  // block, then the character identifier.
  void ReceiveReply(uint32_t messageId, const void* record) override {
    // The offset follows from the layout above: 8 bytes of ids, 8 of values, 16 for the two 8-byte
    // values and 16 for the account block make 48.
    if (messageId == 17) memcpy(m_rec.characterId, static_cast<const uint8_t*>(record) + 48, 16);
  }
  void ReceiveAddress(const NetAddress* address, uint32_t value) override {
    // Copies the size of the record's address type from a NetAddress; the static_assert further
    // down keeps the two sizes equal.
    memcpy(&m_rec.address, address, sizeof(m_rec.address));
    m_rec.value = value;
  }
  void OnSuccess() override { GcApiSetCharacterId(m_rec.characterId); }
};

class CreateCharacterRequest : public Kind<GcResultCreateCharacter> {
 public:
  CreateCharacterRequest(const wchar* name, const uint8_t id[16], uint32_t bytes,
                         const void* summary)
      : Kind(0x12, GC_RESULT_CODE_CREATE_CHARACTER) {
    // The summary must fit the record's array, since the copy below takes the given size as it is.
    ASSERTMSG(bytes <= sizeof(m_rec.summary),
              "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)");
    CopyText(m_rec.name, name, 20);
    memcpy(m_id, id, 16);
    m_rec.summaryBytes = bytes;
    if (bytes) memcpy(m_rec.summary, summary, bytes);
  }
  void Send() override {
    SendArgs({9, m_transId, Ptr(m_rec.name), m_rec.summaryBytes, Ptr(m_rec.summary)});
  }
  void OnSuccess() override {
    GcCharacter* c = GcApiEditCharacter(m_rec.name);
    memcpy(c->id, m_id, 16);
    c->status = 0;
    // Copies the whole array, not just summaryBytes. The record started zeroed, so the bytes
    // behind a short summary overwrite older content with zeros.
    memcpy(c->summary, m_rec.summary, sizeof(c->summary));
    c->summaryBytes = m_rec.summaryBytes;
  }
  // Not part of the message: the identifier is held here until OnSuccess can store it in the
  // character's entry.
  uint8_t m_id[16];
};

// ---- Districts and game servers.

class DistrictCountsRequest : public Kind<GcResultDistrictCounts> {
 public:
  // GC_KIND_GAME in the kind makes this request one of those that a later
  // GcApiCancelMatching(GC_KIND_GAME) addresses.
  DistrictCountsRequest(uint32_t a, uint32_t b, uint32_t c)
      : Kind(0x0E | GC_KIND_GAME, GC_RESULT_CODE_DISTRICT_COUNTS) {
    m_rec.values[0] = a;
    m_rec.values[1] = b;
    m_rec.values[2] = c;
  }
  void Send() override {
    SendArgs({11, m_transId, m_rec.values[0], m_rec.values[1], m_rec.values[2]});
  }
  // Message 26: id, transaction id, pair count, then {index, count} pairs.
  void ReceiveReply(uint32_t messageId, const void* record) override {
    if (messageId != 26) return;
    uint32_t pairs = Word(record, 2);
    // Bounds the loop whatever count the message states; counts has 11 places.
    if (pairs > 11) pairs = 11;
    for (uint32_t n = 0; n < pairs; ++n) {
      // Pair n starts at word 3 + 2n, after the two ids and the pair count: pair 0 is words 3 and
      // 4, pair 1 words 5 and 6.
      uint32_t index = Word(record, 3 + 2 * n), count = Word(record, 4 + 2 * n);
      // An index outside the array is not stored, but its count still enters the total: pairs {3,
      // 40} and {12, 5} give counts[3] = 40 and a total of 45.
      if (index < 11) m_rec.counts[index] = count;
      m_rec.total += count;
    }
  }
};

class GameServerRequest : public Kind<GcResultGameServer> {
 public:
  GameServerRequest() : Kind(0x0F | GC_KIND_GAME, GC_RESULT_CODE_GAME_SERVER) {}
  void Send() override {
    int32_t type = int32_t(m_rec.gameType);
    // Looks at the low five bits of a non-negative type: 2 and 34 (34 & 31 = 2) send message 37
    // with the 16-byte block, while 11 or a negative type sends message 41 with the plain value.
    if (type >= 0 && (type & 0x1F) == 2)
      SendArgs({37, m_transId, m_rec.gameType, m_rec.map, m_rec.district, m_rec.territory,
                Ptr(m_rec.block)});
    else
      SendArgs({41, m_transId, m_rec.gameType, m_rec.map, m_rec.district, m_rec.territory,
                m_rec.value});
  }
  // Message 8: the territory value; the address is message 9's.
  void ReceiveAddress(const NetAddress* address, uint32_t value) override {
    memcpy(&m_rec.address, address, sizeof(m_rec.address));
    // Replaces the territory that was asked for; Complete stores it as the current one.
    m_rec.territory = value;
  }
  // Message 9: id, transaction id, two values, the address, a value.
  void ReceiveReply(uint32_t messageId, const void* record) override {
    if (messageId != 9) return;
    m_rec.gameType = Word(record, 2);
    m_rec.map = Word(record, 3);
    // The address takes bytes 16 to 39, so the value after it is word 10, at byte 40.
    memcpy(&m_rec.address, static_cast<const uint8_t*>(record) + 16, 24);
    m_rec.lastValue = Word(record, 10);
  }
  void Complete() override {
    // The territory is updated before the post, so whoever handles the result already finds the
    // new one. On failure the old one stays.
    if (!m_error) GcApiSetTerritory(int32_t(m_rec.territory));
    Kind::Complete();
    // Bit 28 after the post: the login state follows the result.
    m_kind |= GC_KIND_LOGIN_NOTICE;
  }
};

void QueueGameServer(int32_t gameType, uint32_t map, uint32_t district, int32_t territory,
                     const uint8_t characterId[16], const uint8_t block[16], uint32_t value) {
  // Must precede the queueing: the new request has GC_KIND_GAME in its own kind and would match
  // the cancel too.
  GcApiCancelMatching(GC_KIND_GAME);
  auto* request = new GameServerRequest;
  request->m_rec.gameType = uint32_t(gameType);
  request->m_rec.map = map;
  request->m_rec.district = district;
  // A territory of -3 stands for the current one and is resolved here, at queueing time; other
  // values pass through unchanged.
  request->m_rec.territory = uint32_t(territory == -3 ? GcApiGetTerritory() : territory);
  request->m_rec.value = value;
  // Both blocks are optional. When one is null, its field keeps the zeros from the record's
  // initialization.
  if (characterId) memcpy(request->m_rec.characterId, characterId, 16);
  if (block) memcpy(request->m_rec.block, block, 16);
  GcApiQueueRequest(request);
}

// ---- The game connect (protocol 0): it waits while an older game connection
// still exists, then connects with the header made from the account state of
// that moment; the handshake's end (or game message 10) completes it.

class ConnectGameRequest : public Kind<GcResultConnectGame> {
 public:
  ConnectGameRequest() : Kind(0x10 | GC_KIND_GAME, GC_RESULT_CODE_CONNECT_GAME, GC_PROTOCOL_GAME) {}
  bool Connect() override {
    // Returning false leaves everything untouched, so the attempt can be repeated later. The ping
    // and server statistics are cleared only once the old connection is gone.
    if (GcGameCmdIsBusy()) return false;
    GcApiClearPing();
    GcApiClearServerStats();
    // Flattens the two groups of the record into the header's order: value1 and value2 first, then
    // value3 to value5 of GcApiConnectGame.
    uint32_t values[5] = {m_rec.values1[0], m_rec.values1[1], m_rec.values2[0], m_rec.values2[1],
                          m_rec.values2[2]};
    uint8_t block[16], character[16], header[GC_GAME_HEADER_BYTES];
    // Account block and character identifier are read now and not when the request was queued,
    // because earlier requests may have changed them in between.
    GcApiGetAccountBlock(block);
    GcApiGetCharacterId(character);
    GcGameCmdBuildHeader(header, values, block, character);
    NetAddress address;
    memcpy(&address, &m_rec.address, sizeof(address));
    GcGameCmdConnect(m_transId, &address, sizeof(header), header);
    return true;
  }
  // Nothing to send: the header handed over in Connect already carries the request's data.
  void Send() override {}
};
// Addresses are copied with memcpy in both directions between the two types, with the size taken
// from either side, so a difference in size would read or write past an end.
static_assert(sizeof(NetAddress) == sizeof(GcResultAddress));

// ---- Friends.

class AddFriendRequest : public Kind<GcResultAddFriend> {
 public:
  // The flag decides which fields must be filled before queueing: the id for message 12, or both
  // names for message 26.
  AddFriendRequest(uint32_t list, bool byId) : Kind(0x16, GC_RESULT_CODE_ADD_FRIEND), m_byId(byId) {
    m_rec.list = list;
  }
  void Send() override {
    if (m_byId)
      SendArgs({12, m_transId, m_rec.list, Ptr(m_rec.id)});
    else
      SendArgs({26, m_transId, m_rec.list, Ptr(m_rec.characterName), Ptr(m_rec.friendName)});
  }
  // The server names the friend it found.
  void ReceiveText(const wchar* text) override {
    // A missing or empty text keeps the name the caller gave.
    if (text && text[0]) CopyText(m_rec.friendName, text, 20);
  }
  bool m_byId;
};

class UpdateFriendRequest : public Kind<GcResultUpdateFriend> {
 public:
  UpdateFriendRequest(const uint8_t id[16], const wchar* name)
      : Kind(0x18, GC_RESULT_CODE_UPDATE_FRIEND) {
    memcpy(m_rec.id, id, 16);
    CopyText(m_rec.name, name, 20);
  }
  void Send() override { SendArgs({27, m_transId, Ptr(m_rec.id), Ptr(m_rec.name)}); }
  // Unlike in AddFriendRequest, an empty or missing text replaces the name, which is then posted
  // empty.
  void ReceiveText(const wchar* text) override { CopyText(m_rec.name, text, 20); }
};

// ---- The store.

class StoreAccountRequest : public Kind<GcResultValue> {
 public:
  StoreAccountRequest(const wchar* text64, const wchar* text16) : Kind(0x1F, GC_RESULT_CODE_STORE) {
    CopyText(m_text64, text64, 64);
    CopyText(m_text16, text16, 16);
  }
  void Send() override { SendArgs({36, m_transId, Ptr(m_text64), Ptr(m_text16)}); }
  void ReceiveReply(uint32_t messageId, const void* record) override {
    if (messageId == 28) m_rec.value = Word(record, 2);
  }
  char16_t m_text64[64];
  char16_t m_text16[16];
};

class StoreItemRequest : public Kind<GcResultStoreItem> {
 public:
  StoreItemRequest(uint32_t a, uint32_t b) : Kind(0x22, GC_RESULT_CODE_STORE_ITEM), m_a(a), m_b(b) {}
  void Send() override { SendArgs({52, m_transId, m_a, m_b}); }
  // Message 36: id, transaction id, value, float, texts of 4, 20 and 16.
  void ReceiveReply(uint32_t messageId, const void* record) override {
    if (messageId != 36) return;
    const auto* bytes = static_cast<const uint8_t*>(record);
    m_rec.value = Word(record, 2);
    memcpy(&m_rec.amount, bytes + 12, 4);
    // The texts have fixed widths of two bytes a character: 4 take 8 bytes from 16 to 23, 20 take
    // 40 bytes from 24 to 63, and the last starts at 64.
    CopyBounded(m_rec.text4, bytes + 16, 4);
    CopyBounded(m_rec.text20, bytes + 24, 20);
    CopyBounded(m_rec.text16, bytes + 64, 16);
  }
  static void CopyBounded(char16_t* dst, const uint8_t* src, unsigned chars) {
    memcpy(dst, src, 2 * chars);
    // The last place is overwritten with a terminator in case the received text fills its field,
    // so a field of 4 keeps at most 3 characters.
    dst[chars - 1] = 0;
  }
  uint32_t m_a, m_b;
};

class CatalogRequest : public Kind<GcResultCatalog> {
 public:
  explicit CatalogRequest(bool alt) : Kind(0x1D, GC_RESULT_CODE_CATALOG), m_messageId(alt ? 48 : 39) {}
  void Send() override { SendArgs({m_messageId, m_transId}); }
  void ReceiveReply(uint32_t messageId, const void* record) override {
    const auto* bytes = static_cast<const uint8_t*>(record);
    if (messageId == 29) {
      m_rec.third = Word(record, 3);
      m_rec.second = Word(record, 2);
      // Message 29 closes the catalog: the entries come one by one in messages 35, and only this
      // one marks the request as done.
      m_state = GC_STATE_DONE;
    } else if (messageId == 35) {
      // id, transaction id, value, three vectors of four floats, 16-character name.
      if (m_rec.count >= GC_CATALOG_ENTRIES) {
        // One entry more than the arrays hold turns into an error; the entries stored before it
        // remain in the record and are posted with it.
        m_error = GC_RESULT_LIST_OVERFLOW;
        return;
      }
      uint32_t n = m_rec.count++;
      m_rec.values[n] = Word(record, 2);
      // The vectors are stored by component first and entry second, so k runs through the twelve
      // floats and n stays fixed. Float k = 4, the first of the second vector, comes from byte 28.
      for (unsigned k = 0; k < 12; ++k) memcpy(&m_rec.vectors[k][n], bytes + 12 + 4 * k, 4);
      memcpy(m_rec.names[n], bytes + 60, 32);
      m_rec.names[n][15] = 0;
    }
  }
  uint32_t m_messageId;
};

// Message 30: id, transaction id, three values, five floats. The third float is
// kept with its sign inverted.
void KeepPrices(const void* record, float prices[5]) {
  for (unsigned n = 0; n < 5; ++n) {
    uint32_t bits = Word(record, 5 + n);
    // Flips the sign bit of the float without arithmetic: 1.5 is 0x3FC00000 and becomes
    // 0xBFC00000, which is -1.5.
    if (n == 2) bits ^= 0x80000000u;
    memcpy(&prices[n], &bits, 4);
  }
}

class StoreDetailsRequest : public Kind<GcResultValue> {
 public:
  // Room for each text in characters. m_chars is declared with the sum of these numbers, 680, and
  // both must be changed together.
  static constexpr unsigned kChars[16] = {64, 16, 256, 32, 28, 28, 32, 32,
                                          28, 4,  32,  4,  28, 12, 20, 64};
  StoreDetailsRequest(const uint32_t values[5], const wchar* const texts[16])
      : Kind(0x1E, GC_RESULT_CODE_STORE) {
    memcpy(m_values, values, sizeof(m_values));
    unsigned at = 0;
    for (unsigned n = 0; n < 16; ++n) {
      // The texts lie end to end in m_chars: text 0 at 0, text 1 at 64, text 2 at 80, text 3 at
      // 336. The pointers lead into this same object, so it must not be copied bytewise.
      m_text[n] = m_chars + at;
      CopyText(m_chars + at, texts[n], kChars[n]);
      at += kChars[n];
    }
  }
  // Wipes the texts in one go, as they share one buffer.
  ~StoreDetailsRequest() override { CryptWipe(m_chars, sizeof(m_chars)); }
  void Send() override {
    uintptr_t args[2 + 5 + 16] = {31, m_transId};
    for (unsigned n = 0; n < 5; ++n) args[2 + n] = m_values[n];
    for (unsigned n = 0; n < 16; ++n) args[7 + n] = Ptr(m_text[n]);
    // 23 is 2 ids, 5 values and 16 texts, the size of args above.
    GcAuthCmdSendArgs(args, 23);
  }
  void ReceiveReply(uint32_t messageId, const void* record) override {
    if (messageId == 28) m_rec.value = Word(record, 2);
  }
  uint32_t m_values[5];
  char16_t m_chars[64 + 16 + 256 + 32 + 28 + 28 + 32 + 32 + 28 + 4 + 32 + 4 + 28 + 12 + 20 + 64];
  char16_t* m_text[16];
};

class PurchaseCardRequest : public Kind<GcResultPurchase> {
 public:
  // Texts of the input; 5 is the number, 7 the date and 13 the code, which are
  // not kept as given.
  static constexpr unsigned kChars[14] = {64, 64, 28, 4, 4, 32, 12, 8, 32, 28, 64, 64, 10, 6};
  PurchaseCardRequest(uint32_t count, const uint32_t* ids, const uint32_t* quantities,
                      const uint32_t values[5], const wchar* const texts[14])
      : Kind(0x20, GC_RESULT_CODE_PURCHASE_CARD) {
    // The cart arrays hold GC_CART_MAX entries, and both copies below use this count.
    ASSERTMSG(count <= GC_CART_MAX, "itemCount <= arrsize(trans->m_productIds)");
    m_count = count;
    if (count) {
      memcpy(m_ids, ids, 4 * count);
      memcpy(m_quantities, quantities, 4 * count);
    }
    memcpy(m_values, values, sizeof(m_values));
    unsigned at = 0;
    for (unsigned n = 0; n < 14; ++n) {
      m_text[n] = m_chars + at;
      // The number and the code are left out here. Place 5 later receives the tail of the number,
      // while place 13 is neither written nor sent.
      if (n != 5 && n != 13) CopyText(m_chars + at, texts[n], kChars[n]);
      at += kChars[n];
    }
    // The number and the code go only into the encrypted block.
    char16_t number[32], code[6];
    CopyText(number, texts[5], 32);
    CopyText(code, texts[13], 6);
    VlkEncrypt(sizeof(m_block), m_block, number, code);
    unsigned length = StrLen(number);
    // Keeps the last four characters: of 16 the copy starts at 12, and a number of four or fewer
    // is kept whole.
    CopyText(m_text[5], number + (length > 4 ? length - 4 : 0), 32);
    // The plain texts are needed only for the block and the tail, so they are wiped before the
    // constructor ends.
    CryptWipe(number, sizeof(number));
    CryptWipe(code, sizeof(code));
    // A date like "1/25" is sent as "01/25".
    char16_t* date = m_text[7];
    // Testing the first character first handles an empty date. "12/25" has a digit in second place
    // and stays as it is.
    if (date[0] && date[1] == u'/') {
      char16_t padded[8];
      padded[0] = u'0';
      // Built in a second buffer because the text moves one place to the right over itself; 7 is
      // what is left of the 8 places after the zero.
      StrCopy(padded + 1, date, 7);
      StrCopy(date, padded, 8);
    }
  }
  ~PurchaseCardRequest() override {
    CryptWipe(m_block, sizeof(m_block));
    CryptWipe(m_chars, sizeof(m_chars));
  }
  void Send() override {
    // id, five values, block, tail, texts 0-4 and 6, date, texts 8-12, lists.
    uintptr_t args[] = {54, m_transId, m_values[0], m_values[1], m_values[2], m_values[3],
                        m_values[4], Ptr(m_block), Ptr(m_text[5]), Ptr(m_text[0]),
                        Ptr(m_text[1]), Ptr(m_text[2]), Ptr(m_text[3]), Ptr(m_text[4]),
                        Ptr(m_text[6]), Ptr(m_text[7]), Ptr(m_text[8]), Ptr(m_text[9]),
                        Ptr(m_text[10]), Ptr(m_text[11]), Ptr(m_text[12]), m_count, Ptr(m_ids),
                        m_count, Ptr(m_quantities)};
    GcAuthCmdSendArgs(args, uint32_t(sizeof(args) / sizeof(args[0])));
  }
  void ReceiveReply(uint32_t messageId, const void* record) override {
    // Message 28 brings a single value, so second, third and the prices keep their zeros unless
    // message 30 arrives.
    if (messageId == 28) {
      m_rec.first = Word(record, 2);
    } else if (messageId == 30) {
      m_rec.first = Word(record, 2);
      m_rec.second = Word(record, 3);
      m_rec.third = Word(record, 4);
      KeepPrices(record, m_rec.prices);
    }
  }
  uint32_t m_count;
  uint32_t m_ids[GC_CART_MAX];
  uint32_t m_quantities[GC_CART_MAX];
  uint32_t m_values[5];
  uint8_t m_block[VLK_KEY_BYTES];
  char16_t m_chars[64 + 64 + 28 + 4 + 4 + 32 + 12 + 8 + 32 + 28 + 64 + 64 + 10 + 6];
  char16_t* m_text[14];
};

class PurchasePhoneRequest : public Kind<GcResultPurchase> {
 public:
  PurchasePhoneRequest(uint32_t a, uint32_t b, uint32_t c, const wchar* text)
      : Kind(0x21, GC_RESULT_CODE_PURCHASE_PHONE), m_a(a), m_b(b), m_c(c) {
    CopyText(m_text, text, 18);
  }
  void Send() override { SendArgs({51, m_transId, m_a, m_b, m_c, Ptr(m_text)}); }
  void ReceiveReply(uint32_t messageId, const void* record) override {
    // Only message 30 is kept here, with the same fields as in PurchaseCardRequest.
    if (messageId != 30) return;
    m_rec.first = Word(record, 2);
    m_rec.second = Word(record, 3);
    m_rec.third = Word(record, 4);
    KeepPrices(record, m_rec.prices);
  }
  uint32_t m_a, m_b, m_c;
  char16_t m_text[18];
};

class PriceCartRequest : public Kind<GcResultPriceCart> {
 public:
  PriceCartRequest(uint32_t count, const uint32_t* ids, const uint32_t* quantities)
      : Kind(0x23, GC_RESULT_CODE_PRICE_CART) {
    ASSERTMSG(count <= GC_CART_MAX, "itemCount <= arrsize(trans->m_productIds)");
    m_count = count;
    if (count) {
      memcpy(m_ids, ids, 4 * count);
      memcpy(m_quantities, quantities, 4 * count);
    }
  }
  void Send() override {
    SendArgs({43, m_transId, m_count, Ptr(m_ids), m_count, Ptr(m_quantities)});
  }
  // Message 30 keeps only its first and third values; message 31 (lists of equal
  // length, checked by its handler) the count and both lists.
  void ReceiveReply(uint32_t messageId, const void* record) override {
    const auto* bytes = static_cast<const uint8_t*>(record);
    if (messageId == 30) {
      m_rec.first = Word(record, 2);
      m_rec.third = Word(record, 4);
      KeepPrices(record, m_rec.prices);
    } else if (messageId == 31) {
      uint32_t count = Word(record, 2);
      // Limits the copies to the size of the record's lists, whatever count the message states.
      if (count > GC_PRICE_LIST_MAX) count = GC_PRICE_LIST_MAX;
      m_rec.listCount = count;
      memcpy(m_rec.firstList, bytes + 12, 4 * count);
      // The first list takes its full GC_PRICE_LIST_MAX places in the message however few are
      // used, and the second list's own count follows in 4 bytes. Even with a count of 2, the
      // second list therefore starts at 16 + 4 * GC_PRICE_LIST_MAX.
      memcpy(m_rec.secondList, bytes + 12 + 4 * GC_PRICE_LIST_MAX + 4, 4 * count);
    }
  }
  uint32_t m_count;
  uint32_t m_ids[GC_CART_MAX];
  uint32_t m_quantities[GC_CART_MAX];
};

}  // namespace

void GcApiStoreSendDetails(const uint32_t values[5], const wchar* const texts[16]) {
  GcApiQueueRequest(new StoreDetailsRequest(values, texts));
}
void GcApiStorePurchaseCard(uint32_t count, const uint32_t* ids, const uint32_t* quantities,
                            const uint32_t values[5], const wchar* const texts[14]) {
  GcApiQueueRequest(new PurchaseCardRequest(count, ids, quantities, values, texts));
}
void GcApiStorePurchasePhone(uint32_t a, uint32_t b, uint32_t c, const wchar* text) {
  GcApiQueueRequest(new PurchasePhoneRequest(a, b, c, text));
}
void GcApiStorePriceCart(uint32_t count, const uint32_t* ids, const uint32_t* quantities) {
  GcApiQueueRequest(new PriceCartRequest(count, ids, quantities));
}

// Only builds the request and does not queue it; the caller receives the pointer and has to pass
// it on.
GcTransaction* GcRequestNewAuthData(uint32_t bytes, const void* data) {
  return new AuthDataRequest(bytes, data);
}

bool GcApiPasswordIsLongEnough(const wchar* password) {
  // Needs at least seven characters: six are refused, and so is a null password.
  return password && StrLen(password) > 6;
}
void GcApiCreateAccount(const wchar* address, const wchar* password) {
  // Earlier requests are cancelled before the new one is queued, because GC_KIND_REQUEST is set in
  // each Kind and the new one would match as well.
  GcApiCancelMatching(GC_KIND_REQUEST);
  GcApiQueueRequest(new CreateAccountRequest(address, password));
}
void GcApiChangeEmail(const wchar* newName, const wchar* password) {
  GcApiQueueRequest(new ChangeEmailRequest(newName, password));
}
void GcApiChangePassword(const wchar* oldPassword, const wchar* newPassword) {
  GcApiQueueRequest(new ChangePasswordRequest(oldPassword, newPassword));
}
void GcApiPlayCharacter(const wchar* name) { GcApiQueueRequest(new PlayCharacterRequest(name)); }
void GcApiCreateCharacter(const wchar* name, const uint8_t id[16], uint32_t bytes,
                          const void* summary) {
  GcApiQueueRequest(new CreateCharacterRequest(name, id, bytes, summary));
}
void GcApiRequestDistrictCounts(uint32_t a, uint32_t b, uint32_t c) {
  GcApiQueueRequest(new DistrictCountsRequest(a, b, c));
}
void GcApiRequestGameServer(int32_t gameType, uint32_t map, uint32_t district, int32_t territory,
                            const wchar* characterName, const uint8_t characterId[16],
                            const uint8_t block[16], uint32_t value) {
  // The chosen character becomes the current one at once, before the server answers. A null
  // identifier leaves the stored one in place.
  GcApiSetCharacterName(characterName);
  if (characterId) GcApiSetCharacterId(characterId);
  QueueGameServer(gameType, map, district, territory, characterId, block, value);
}
void GcApiRequestReturnServer() {
  uint8_t id[16];
  GcApiGetCharacterId(id);
  // Asks with type 11, which takes the message 41 branch in GameServerRequest::Send, so no block
  // is needed.
  QueueGameServer(11, 0, 0, GcApiGetTerritory(), id, nullptr, 0);
}
void GcApiRequestValidation() { GcApiQueueRequest(new IdOnlyRequest(0x03, GC_RESULT_CODE_VALIDATION, 23)); }
void GcApiRequestPasswordReset(const wchar* name) { GcApiQueueRequest(new PasswordResetRequest(name)); }
void GcApiDeleteCharacter(const wchar* name) { GcApiQueueRequest(new DeleteCharacterRequest(name)); }
void GcApiRenameCharacter(const wchar* oldName, const wchar* newName) {
  GcApiQueueRequest(new RenameRequest(oldName, newName, false));
}
void GcApiRenameCharacterPaid(const wchar* oldName, const wchar* newName) {
  GcApiQueueRequest(new RenameRequest(oldName, newName, true));
}
void GcApiAddFriend(const wchar* characterName, const wchar* friendName, uint32_t list) {
  // The names are filled in after construction, which works because the object is not queued until
  // the end.
  auto* request = new AddFriendRequest(list, false);
  CopyText(request->m_rec.characterName, characterName, 20);
  CopyText(request->m_rec.friendName, friendName, 20);
  GcApiQueueRequest(request);
}
void GcApiAddFriendById(const uint8_t id[16], const wchar* name, uint32_t list) {
  auto* request = new AddFriendRequest(list, true);
  memcpy(request->m_rec.id, id, 16);
  // The name is not sent with message 12; it goes into the posted result unless the server's text
  // replaces it.
  CopyText(request->m_rec.friendName, name, 20);
  GcApiQueueRequest(request);
}
void GcApiUpdateFriend(const uint8_t id[16], const wchar* name) {
  GcApiQueueRequest(new UpdateFriendRequest(id, name));
}
void GcApiSendLoginCode(const wchar* code) { GcApiQueueRequest(new LoginCodeRequest(code)); }
void GcApiStoreOpen(uint32_t value) { GcApiQueueRequest(new StoreOpenRequest(value)); }
void GcApiStoreGetCatalog() { GcApiQueueRequest(new CatalogRequest(false)); }
void GcApiStoreGetCatalogAlt() { GcApiQueueRequest(new CatalogRequest(true)); }
void GcApiStoreSendAccount(const wchar* text64, const wchar* text16) {
  GcApiQueueRequest(new StoreAccountRequest(text64, text16));
}
void GcApiStoreGetItem(uint32_t a, uint32_t b) { GcApiQueueRequest(new StoreItemRequest(a, b)); }
void GcApiStoreEnd() { GcApiQueueRequest(new IdOnlyRequest(0x24, GC_RESULT_CODE_STORE_END, 45)); }
void GcApiStoreGetCount() { GcApiQueueRequest(new StoreCountRequest()); }

void GcApiConnectGame(uint32_t value1, uint32_t value2, const NetAddress* address,
                      uint32_t value3, uint32_t value4, uint32_t value5) {
  ASSERT(address);
  // Cancels waiting game requests and game connections alike before the new one is queued, which
  // itself has GC_KIND_GAME set.
  GcApiCancelMatching(GC_KIND_GAME | GC_KIND_GAME_CONN);
  auto* request = new ConnectGameRequest;
  request->m_rec.values1[0] = value1;
  request->m_rec.values1[1] = value2;
  memcpy(&request->m_rec.address, address, sizeof(*address));
  request->m_rec.values2[0] = value3;
  request->m_rec.values2[1] = value4;
  request->m_rec.values2[2] = value5;
  GcApiQueueRequest(request);
}
