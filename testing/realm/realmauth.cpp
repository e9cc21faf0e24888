// The realm's authentication server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "base/compress/compress.h"
#include "base/rtl/crc32.h"
#include "krz/net/cli/gcapi.h"
#include "testing/peers/fakeauthsrv.h"
#include "testing/peers/msgpeer.h"
#include "testing/realm/realm.h"

namespace {

// The code of every refusal: the client shows its general failure text.
constexpr uint32_t kRefused = 3;
// Account feature 1 counts the character slots beyond the first two.
constexpr uint8_t kFeatures[4] = {1, 0, RealmAccount::MAX_CHARACTERS - 2, 0};
// The account type of the login data.
constexpr uint32_t kAccountType = 0x40;
// The most file bytes one news message carries. A 5000 byte file goes out as 4096 bytes, then 904,
// then the empty chunk.
constexpr size_t kNewsChunk = 4096;

// Copies the four bytes out, so a record field need not be aligned. The value is taken in the
// host's byte order, and the caller must know that the record reaches offset + 4.
uint32_t Word(const uint8_t* record, size_t offset) {
  uint32_t value;
  memcpy(&value, record + offset, 4);
  return value;
}

// A string field of capacity chars at offset (cut at its terminator).
std::u16string Text(const uint8_t* record, size_t offset, size_t chars) {
  std::u16string out;
  for (size_t i = 0; i < chars; ++i) {
    char16_t c;
    // Stepping two bytes per character and stopping at chars keeps a field without a terminator
    // inside its own space: 20 characters at offset 8 read no further than byte 47.
    memcpy(&c, record + offset + 2 * i, 2);
    if (!c) break;
    out.push_back(c);
  }
  return out;
}

// Message arguments travel as a list of integers, so buffers are passed as their addresses. The
// buffer must live at least until the send call returns.
template <typename T>
uintptr_t Ptr(const T* p) {
  return reinterpret_cast<uintptr_t>(p);
}

// The news as the server data file: a UTF-16 profile with one section.
std::vector<uint8_t> NewsProfile(const std::u16string& news) {
  std::u16string text = u"\xFEFF[News]\r\nheader=";
  text += u"Local realm\r\ntext=";
  text += news;
  text += u"\r\n";
  // Each UTF-16 unit is written low byte first whatever the host's order, so the leading mark
  // 0xFEFF becomes the bytes FF FE and N becomes 4E 00.
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(uint8_t(c));
    bytes.push_back(uint8_t(c >> 8));
  }
  return bytes;
}

}  // namespace

// One client connection, on its own thread.
struct RealmAuthServer::Client : PeerSink {
  RealmAuthServer* server = nullptr;
  int fd = -1;
  // Set by Serve once the opening succeeds, and destroyed there before this object goes out of
  // scope, because the write procedure holds a pointer to the object.
  MsgConn* conn = nullptr;
  bool greeted = false;
  bool loggedIn = false;
  // Why a handler returned false. Serve logs it when the receive fails, and an empty text there
  // means the failure did not come from Refuse.
  std::string refusal;
  // The upload state: message 33 sets the total and the transaction, message 32 appends to the
  // bytes until they reach that total.
  std::vector<uint8_t> upload;
  uint32_t uploadTotal = 0;
  uint32_t uploadTrans = 0;
  bool uploading = false;

  static void Write(void* context, const void* data, uint32_t bytes) {
    SendAll(static_cast<Client*>(context)->fd, data, bytes);
  }
  void Send(std::initializer_list<uintptr_t> args) {
    MsgConnSendArgs(conn, args.begin(), uint32_t(args.size()));
  }
  // Closes a request: trans is the number the client sent with it, code is 0 for success or
  // kRefused.
  void Done(uint32_t trans, uint32_t code) { Send({3, trans, code}); }
  // For a message that must end the connection. It returns false so that a handler can store the
  // reason and leave in one statement; a request that merely fails gets Done with kRefused and
  // keeps the connection.
  bool Refuse(const std::string& what) {
    refusal = what;
    return false;
  }
  void Note(const std::string& line) { server->m_record->Add(line); }
  bool OnPeerRecord(const uint8_t* record) override;
  void SendLogin(uint32_t trans);
  void SendNews(uint32_t clientCrc);
};

// The checksum compared is that of the uncompressed profile, while the bytes sent are the packed
// file with its 8 byte header. A client whose copy matches gets just the closing empty chunk.
void RealmAuthServer::Client::SendNews(uint32_t clientCrc) {
  // The file only when the client's copy differs; the empty chunk ends it.
  if (clientCrc != server->m_newsCrc) {
    const std::vector<uint8_t>& file = server->m_newsFile;
    for (size_t at = 0; at < file.size(); at += kNewsChunk) {
      const size_t n = std::min(kNewsChunk, file.size() - at);
      Send({23, n, Ptr(file.data() + at)});
    }
  }
  Send({23, 0, Ptr(server->m_newsFile.data())});
}

// Answers a successful login in a fixed sequence under one transaction: the account data, one
// message per character, the account's details and last the message that ends the answer.
void RealmAuthServer::Client::SendLogin(uint32_t trans) {
  RealmAccount& account = *server->m_account;
  Send({20, trans, 0});
  const std::vector<uint8_t> data = account.Data();
  Send({22, trans, data.size(), Ptr(data.data())});
  for (const RealmCharacter& c : account.Characters()) {
    // The zero-filled buffer takes at most 19 of its 20 characters, which leaves a terminator
    // after even the longest name.
    char16_t name[20] = {};
    memcpy(name, c.name.data(), 2 * std::min<size_t>(c.name.size(), 19));
    Send({7, trans, Ptr(c.id), 0, Ptr(name), c.summary.size(), Ptr(c.summary.data())});
  }
  const uint8_t blank[16] = {};
  uint8_t block[16] = {0x52, 0x45, 0x41, 0x4C, 0x4D};
  Send({17, trans, server->m_options.territory, 0, Ptr(blank), Ptr(blank), Ptr(block), Ptr(blank),
        kAccountType, sizeof(kFeatures), Ptr(kFeatures), account.Agreement() & 0xFF, 0});
  Send({27, trans, 0, 0, 0});
}

// Dispatches in two stages: the first switch serves messages allowed at any time, and the rest are
// reached only while loggedIn is set. Returning true keeps the connection, even after a refused
// request; returning false makes Serve close it.
bool RealmAuthServer::Client::OnPeerRecord(const uint8_t* r) {
  RealmAccount& account = *server->m_account;
  const uint32_t id = Word(r, 0);
  // Messages that need no login.
  switch (id) {
    case 0:   // keep-alive
    case 1:   // user and computer names
    case 14:  // friend status
    case 15:  // system information
    case 22:  // language
      return true;
    case 2:  // build and machine: the greeting answers
      // A repeated message 2 is accepted but gets no second greeting.
      if (!greeted) {
        greeted = true;
        Send({1, 0x5EA1u, server->m_options.territory, 0, 0});
      }
      return true;
    case 35:
      SendNews(Word(r, 4));
      return true;
    case 56: {  // the portal login
      const uint32_t trans = Word(r, 4);
      uint8_t userId[16], token[16];
      RealmAccountUserId(account.Name(), userId);
      RealmAccountToken(account.Name(), account.Password(), token);
      // Both 16 byte values, the user id at offset 8 and the token at 24, must equal those
      // computed from the account's name and password. A mismatch leaves the connection open, so
      // the client can try again.
      if (memcmp(r + 8, userId, 16) || memcmp(r + 24, token, 16)) {
        Note("login-refused");
        Done(trans, kRefused);
        return true;
      }
      loggedIn = true;
      Note("login account=" + RealmField(account.Name()));
      SendLogin(trans);
      return true;
    }
    case 23:  // validation
      Done(Word(r, 4), 0);
      return true;
    case 13:  // log-out (also sent by a client that was never logged in)
      if (loggedIn) Note("logout");
      loggedIn = false;
      return true;
    default:
      break;
  }
  if (!loggedIn) return Refuse("message " + std::to_string(id) + " before the login");
  switch (id) {
    case 38: {
      // Just the low byte counts as the version. If the account cannot store it, the failure goes
      // to the log; the client gets no answer in either case.
      const uint32_t version = Word(r, 4) & 0xFF;
      std::string why;
      if (!account.SetAgreement(version, &why)) server->m_log("auth server: " + why);
      Note("agreement version=" + std::to_string(version));
      return true;
    }
    case 9: {  // create: name, summary
      const uint32_t trans = Word(r, 4);
      const std::u16string name = Text(r, 8, 20);
      // The name fills bytes 8 to 47 (20 characters of two bytes), so the summary's length sits at
      // 48 and its bytes start at 52.
      const uint32_t bytes = Word(r, 48);
      // The length comes from the client, so it has to be checked before the vector below copies
      // that many bytes out of the record.
      if (bytes > RealmAccount::SUMMARY_BYTES) return Refuse("a summary of " + std::to_string(bytes) + " bytes");
      const std::vector<uint8_t> summary(r + 52, r + 52 + bytes);
      const std::string why = account.Create(name, summary);
      Note("create name=" + RealmField(RealmU8(name)) + " summary=" + RealmHex(summary.data(), bytes) +
           (why.empty() ? "" : " refused=" + RealmField(why)));
      Done(trans, why.empty() ? 0 : kRefused);
      return true;
    }
    case 7: {  // delete
      const uint32_t trans = Word(r, 4);
      const std::u16string name = Text(r, 8, 20);
      const std::string why = account.Delete(name);
      Note("delete name=" + RealmField(RealmU8(name)) + (why.empty() ? "" : " refused=" + RealmField(why)));
      Done(trans, why.empty() ? 0 : kRefused);
      return true;
    }
    case 42:
    case 55: {  // rename (free, paid)
      const uint32_t trans = Word(r, 4);
      // The two names lie back to back: the old one at 8, the new one 40 bytes later at 48.
      const std::u16string from = Text(r, 8, 20), to = Text(r, 48, 20);
      const std::string why = account.Rename(from, to);
      Note("rename from=" + RealmField(RealmU8(from)) + " to=" + RealmField(RealmU8(to)) +
           (why.empty() ? "" : " refused=" + RealmField(why)));
      Done(trans, why.empty() ? 0 : kRefused);
      return true;
    }
    case 10: {  // play: the character's id, then the game server's address
      const uint32_t trans = Word(r, 4);
      const std::u16string name = Text(r, 8, 20);
      RealmCharacter c;
      const NetAddress& game = server->m_options.game;
      // A zero port means that no game server is configured. The reason recorded below depends on
      // the port alone, so a missing character without a game server is noted as the missing
      // server.
      if (!account.Find(name, &c) || !game.port) {
        Note("play name=" + RealmField(RealmU8(name)) + " refused=" +
             (game.port ? "no\\x20such\\x20character" : "no\\x20game\\x20server"));
        Done(trans, kRefused);
        return true;
      }
      Note("play name=" + RealmField(RealmU8(name)));
      const uint8_t blank[16] = {};
      uint8_t block[16] = {0x52, 0x45, 0x41, 0x4C, 0x4D};
      // Same message as at login, but with the played character's id in the place that is blank
      // there. It goes out before the address that lets the client connect.
      Send({17, trans, server->m_options.territory, 0, Ptr(blank), Ptr(blank), Ptr(block), Ptr(c.id),
            kAccountType, sizeof(kFeatures), Ptr(kFeatures), account.Agreement() & 0xFF, 0});
      Send({8, trans, server->m_options.territory, Ptr(&game), 0});
      return true;
    }
    case 37:
    case 41: {  // the game server of a map: the realm's for either of its maps
      const uint32_t trans = Word(r, 4);
      // An unknown map id falls back to the outpost, and the answer names the map chosen here, not
      // the one asked for.
      const RealmMap& map = RealmMapOrOutpost(Word(r, 12));
      const NetAddress& game = server->m_options.game;
      if (!game.port) {
        Note("game-server map=" + std::to_string(map.id) + " refused=no\\x20game\\x20server");
        Done(trans, kRefused);
        return true;
      }
      Note("game-server map=" + std::to_string(map.id));
      Send({9, trans, Word(r, 8), map.id, Ptr(&game), 0});
      return true;
    }
    case 33: {  // account data upload: the total
      const uint32_t total = Word(r, 8);
      if (total > RealmAccount::DATA_BYTES) return Refuse("account data of " + std::to_string(total) + " bytes");
      // A new total drops whatever an unfinished upload had gathered.
      uploading = true;
      uploadTrans = Word(r, 4);
      uploadTotal = total;
      upload.clear();
      if (!total) return true;  // its one empty chunk follows
      return true;
    }
    case 32: {  // account data upload: a chunk
      const uint32_t count = Word(r, 8);
      // A chunk needs an open upload, the same transaction and room left under the announced
      // total. A total of 1200 arrives for example as 512, 512 and 176 bytes.
      if (!uploading || Word(r, 4) != uploadTrans || count > 512 ||
          upload.size() + count > uploadTotal)
        return Refuse("an account data chunk out of place");
      upload.insert(upload.end(), r + 12, r + 12 + count);
      // The account sees the data only once it is complete, and the client gets a single answer
      // for the whole upload. With a total of 0 the empty chunk meets this test at once.
      if (upload.size() == uploadTotal) {
        uploading = false;
        std::string why;
        const bool stored = account.SetData(upload, &why);
        if (!stored) server->m_log("auth server: " + why);
        Note("account-data bytes=" + std::to_string(uploadTotal));
        Done(uploadTrans, stored ? 0 : kRefused);
      }
      return true;
    }
    default: {
      // Requests the realm does not serve end with the refusal code; other
      // messages are noted and ignored.
      Note("unserved message=" + std::to_string(id));
      // The ids whose sender gets an answer, with the transaction read at offset 4. Ids outside
      // the list get none.
      static const uint32_t kRequests[] = {4,  5,  6,  8,  11, 12, 16, 18, 20, 24, 25, 26, 27, 29,
                                           31, 34, 36, 39, 40, 43, 44, 45, 48, 49, 50,
                                           51, 52, 53, 54};
      for (uint32_t request : kRequests)
        if (request == id) Done(Word(r, 4), kRefused);
      return true;
    }
  }
}

RealmAuthServer::RealmAuthServer(RealmAccount* account, RealmRecord* record, Options options,
                                 std::function<void(const std::string&)> log)
    : m_account(account),
      m_record(record),
      m_options(std::move(options)),
      m_log(std::move(log)),
      m_listener(INADDR_LOOPBACK, m_options.port) {
  // Calling an empty std::function throws, so a missing log becomes one that does nothing and
  // callers need no test.
  if (!m_log) m_log = [](const std::string&) {};
  FakeAuthRegister();
  const std::vector<uint8_t> profile = NewsProfile(m_options.news);
  std::vector<uint8_t> packed(profile.size());
  unsigned packedBytes = 0;
  CmpCompress(packed.data(), &packedBytes, profile.data(), unsigned(profile.size()), nullptr, 0, 0);
  packed.resize(packedBytes);
  // Taken over the profile before packing, because this is the value SendNews compares with the
  // client's.
  m_newsCrc = Crc32(0, profile.data(), profile.size());
  // The header before the packed bytes: the unpacked size in the first four bytes, the checksum in
  // the next four.
  m_newsFile.resize(8);
  const uint32_t size = uint32_t(profile.size());
  memcpy(m_newsFile.data(), &size, 4);
  memcpy(m_newsFile.data() + 4, &m_newsCrc, 4);
  m_newsFile.insert(m_newsFile.end(), packed.begin(), packed.end());

  // Started last, since Serve reads the news file and its checksum as soon as a client connects.
  m_listener.Start([this](int fd) { Serve(fd); });
}

RealmAuthServer::~RealmAuthServer() { m_listener.Stop(); }

// Runs one connection from opening to close. A failed opening or a refused message adds to
// m_refusals; a client that simply disconnects does not.
void RealmAuthServer::Serve(int fd) {
  Client client;
  client.server = this;
  client.fd = fd;
  PeerOpening opening;
  opening.timeoutMs = 5000;
  std::vector<uint8_t> connect;
  client.conn = PeerOpen(fd, FAKE_AUTH_PROTOCOL, 16, opening, &connect);
  if (!client.conn) {
    ++m_refusals;
    m_log("auth server: a client's opening was short or malformed; connection closed");
    return;
  }
  MsgConnSetWriteProc(client.conn, Client::Write, &client);
  uint8_t buffer[8192];
  while (!m_listener.Stopping()) {
    pollfd p{fd, POLLIN, 0};
    // The 20 ms limit brings an idle connection back to the Stopping() test, so the server can
    // shut down without waiting for the client to send.
    if (poll(&p, 1, 20) != 1) continue;
    const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    // Zero is the client's orderly close and a negative value an error; both end the session
    // without a log line.
    if (got <= 0) break;
    const bool kept = MsgConnReceive(client.conn, buffer, uint32_t(got), client.Param()) != 0;
    // Flushed before the result is tested, so answers to messages handled ahead of a refused one
    // in the same read are pushed out before the close.
    MsgConnFlush(client.conn);
    if (!kept) {
      ++m_refusals;
      m_log("auth server: " +
            (client.refusal.empty() ? std::string("a malformed or oversized message")
                                    : client.refusal) +
            "; connection closed");
      break;
    }
  }
  MsgConnDestroy(client.conn, 0, 0);
}
