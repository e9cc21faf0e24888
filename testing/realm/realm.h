// The local realm (krz-realm): the client's servers on loopback ports, built
// from the tests' peers (testing/peers). Never linked into the program.
//
// - RealmRecord: the line-per-event record of what the realm received.
// - RealmContent: a content folder (files/XXXXXXXX and serve.txt) read into
//   the file server.
// - RealmAccount: the one account, its characters and its accepted agreement,
//   kept in a small file of the state folder.
// - RealmAuthServer: the authentication server over the account.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os/addr.h"
#include "testing/realm/realmkey.h"
#include "testing/peers/peerlistener.h"

class FakeFileServer;

// ---------------------------------------------------------------- the record

// Appends one line per event to a file ("<kind> key=value ..."), flushed at
// once, and echoes it to the echo procedure (null: none). Thread-safe.
class RealmRecord {
 public:
  // path empty: no file.
  explicit RealmRecord(const std::string& path,
                       std::function<void(const std::string&)> echo = nullptr);
  ~RealmRecord();
  RealmRecord(const RealmRecord&) = delete;
  RealmRecord& operator=(const RealmRecord&) = delete;
  bool IsOpen() const { return m_file != nullptr || m_path.empty(); }
  void Add(const std::string& line);
  // The lines added so far by this object.
  std::vector<std::string> Lines();

 private:
  std::string m_path;
  FILE* m_file = nullptr;
  std::function<void(const std::string&)> m_echo;
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

// A field value of a record line: text with spaces, '=', '\\' and control
// characters escaped as \xNN, so that a line splits at spaces.
std::string RealmField(const std::string& text);
std::string RealmHex(const uint8_t* data, size_t bytes);

// ---------------------------------------------------------------- content

// The content folder: "files/XXXXXXXX" (the file id as 8 lowercase hex digits;
// the file's bytes as the client stores them) and "serve.txt" (lines "key
// value": "program <id>", "deplist <id>", optional "third <n>"; numbers decimal
// or hex with 0x; '#' starts a comment). Loads it into the file server; false
// with the reason in *error when serve.txt is missing or malformed or a file
// cannot be read. Names in files/ that are not 8 lowercase hex digits are
// skipped, each with one line to warn.
struct RealmServeInfo {
  uint32_t program = 0;
  uint32_t deplist = 0;
  uint32_t third = 0;
  size_t files = 0;
};
bool RealmLoadContent(const std::string& folder, FakeFileServer* server, RealmServeInfo* info,
                      std::string* error, const std::function<void(const std::string&)>& warn);
// The content folder's "update-key.txt" (the content generator's: the public
// key its portal library is signed with, as the client's "UpdateKey" setting
// takes it: "<hex bytes>, <hex bytes>"), for the client's settings. A missing
// file leaves *key empty and is no error; false with the reason when it
// cannot be read or is not of that form.
bool RealmLoadUpdateKey(const std::string& folder, std::string* key, std::string* error);
// Parses serve.txt's text (the loader's rules).
bool RealmParseServe(const std::string& text, RealmServeInfo* info, std::string* error);

// ---------------------------------------------------------------- the account

// The account's user id and game token: RealmAccountUserId and
// RealmAccountToken (realmkey.h), which the local portal provider computes too.

struct RealmCharacter {
  std::u16string name;         // at most 19 characters
  uint8_t id[16] = {};
  std::vector<uint8_t> summary;  // as the client sent it (at most 64 bytes)
};

// The account's characters, its accepted agreement version and its account
// data, kept in "<state>/characters.txt" (rewritten whole through a temporary
// file on every change). Thread-safe.
class RealmAccount {
 public:
  static constexpr size_t MAX_CHARACTERS = 8;
  static constexpr size_t NAME_CHARS = 19;
  static constexpr size_t SUMMARY_BYTES = 64;
  static constexpr size_t DATA_BYTES = 2048;

  RealmAccount(std::string name, std::string password, std::string stateFolder);
  // Reads the file (a missing file is an empty account); false with the reason
  // when it exists and cannot be read or is malformed.
  bool Load(std::string* error);
  const std::string& Name() const { return m_name; }
  const std::string& Password() const { return m_password; }

  std::vector<RealmCharacter> Characters();
  // Empty on success, else why the request was refused.
  std::string Create(const std::u16string& name, const std::vector<uint8_t>& summary);
  std::string Delete(const std::u16string& name);
  std::string Rename(const std::u16string& from, const std::u16string& to);
  bool Find(const std::u16string& name, RealmCharacter* out);
  bool FindById(const uint8_t id[16], RealmCharacter* out);
  uint32_t Agreement();
  bool SetAgreement(uint32_t version, std::string* error);
  std::vector<uint8_t> Data();
  bool SetData(std::vector<uint8_t> data, std::string* error);

 private:
  std::string TextLocked() const;
  bool Save(std::string* error);
  static std::string CheckName(const std::u16string& name);

  std::string m_name, m_password, m_path;
  std::mutex m_lock;
  std::condition_variable m_saved;
  bool m_writing = false;
  std::vector<RealmCharacter> m_characters;
  uint32_t m_agreement = 0;
  std::vector<uint8_t> m_data;
  uint32_t m_nextId = 1;
};

// ---------------------------------------------------------------- auth server

// The authentication server: the greeting, the news (the server data file),
// the portal login of the one account with its characters, the agreement
// answer, character creation, deletion and rename, play (the game server's
// address), the account data upload and the validation. Each client on a
// thread of its own; a malformed or oversized message, or a request before
// the login that needs one, ends that connection with one line to the log.
class RealmAuthServer {
 public:
  struct Options {
    unsigned port = 0;       // 0: the system picks
    NetAddress game{};       // the game server's address given at play (zero: none)
    uint32_t territory = 0;  // the greeting's and the account's territory
    std::u16string news;     // the news text
  };
  RealmAuthServer(RealmAccount* account, RealmRecord* record, Options options,
                  std::function<void(const std::string&)> log);
  ~RealmAuthServer();
  RealmAuthServer(const RealmAuthServer&) = delete;
  RealmAuthServer& operator=(const RealmAuthServer&) = delete;
  // 0 when the port could not be bound.
  unsigned Port() const { return m_listener.Port(); }
  unsigned Connections() const { return m_listener.Connections(); }
  unsigned Refusals() const { return m_refusals; }

  struct Client;

 private:
  void Serve(int fd);

  RealmAccount* m_account;
  RealmRecord* m_record;
  Options m_options;
  std::function<void(const std::string&)> m_log;
  std::vector<uint8_t> m_newsFile;  // {size, crc, compressed profile}
  uint32_t m_newsCrc = 0;
  std::atomic<unsigned> m_refusals{0};
  // Last: its connections' threads end before the members they use go.
  PeerListener m_listener;

  friend struct Client;
};

// ---------------------------------------------------------------- the maps

// The realm's two maps: the mission map id the client names, the map file the
// content generator makes for it, the kind (0 an outpost, 1 an explorable
// area) and the start points (the first is where a character enters).
struct RealmMap {
  uint32_t id;
  uint32_t fileId;
  uint32_t kind;
  float starts[2][2];
};
constexpr uint32_t REALM_MAP_OUTPOST = 1;
constexpr uint32_t REALM_MAP_EXPLORABLE = 2;
// The map of an id; null for any other id.
const RealmMap* RealmFindMap(uint32_t mapId);
// The map a request names: the map of the id, the outpost for any other.
const RealmMap& RealmMapOrOutpost(uint32_t mapId);

// ---------------------------------------------------------------- game server

// The game server: channel 0 of a game connection for the played character.
// The connect header names the character (by its id) and the map; the world
// entry runs the map description (0x197), waits for the client's ready
// (0x8f), sends the map's manifest (0x196, 0x194, 0x195), waits until the
// client has the map (0x86), sends the map load (0x193), waits for the
// client's loaded (0x8e),
// then places the player's agent under the client's control, an NPC that
// speaks and a monster that wanders, and keeps the server clock going. Moves,
// chat lines, travel and skill use are answered; every event gets a record
// line. A malformed or oversized message, a message of a type channel 0 does
// not hold, or a header naming no character of the account closes that
// connection with one line to the log.
class RealmGameServer {
 public:
  struct Options {
    uint32_t address = 0x7F000002;  // 127.0.0.2, host order
    unsigned port = 0;              // the servers' port (the file server's); 0: the system picks
    uint32_t tickMs = 100;          // the server clock's step
    uint32_t wanderMs = 4000;       // the monster's walk from one point to the other
  };
  RealmGameServer(RealmAccount* account, RealmRecord* record, Options options,
                  std::function<void(const std::string&)> log);
  ~RealmGameServer();
  RealmGameServer(const RealmGameServer&) = delete;
  RealmGameServer& operator=(const RealmGameServer&) = delete;
  // 0 when the address and port could not be bound.
  unsigned Port() const { return m_listener.Port(); }
  // The address the authentication server gives the client (network order).
  NetAddress Address() const;
  unsigned Connections() const { return m_listener.Connections(); }
  unsigned Refusals() const { return m_refusals; }

  struct Session;

 private:
  void Serve(int fd);

  RealmAccount* m_account;
  RealmRecord* m_record;
  Options m_options;
  std::function<void(const std::string&)> m_log;
  std::atomic<unsigned> m_refusals{0};
  // Last: its connections' threads end before the members they use go.
  PeerListener m_listener;

  friend struct Session;
};

// A coded text of one string id with one literal parameter (kind 7) holding
// text, in the client's coded-string grammar: what the realm sends as chat
// lines and speech.
std::u16string RealmCodedLiteral(uint32_t stringId, const std::u16string& text);

// The realm's texts in the client's wire form.
std::u16string RealmU16(const std::string& utf8);
std::string RealmU8(const std::u16string& text);
