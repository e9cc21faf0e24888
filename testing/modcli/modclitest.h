// Test support of the game module clients (tests and fuzz targets only; no
// test framework here): a session on the connection API harness's context, a
// socket-free keyed channel-0 pair through the real parser and dispatch, posts
// that wait until they are handled, a notice recorder with a formatter per
// code, and a table runner.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/peers/fakeauthsrv.h"
#include "net/msg/msgconn.h"

// One step of a scripted session.
struct ModCliStep {
  enum Kind { RECEIVE, POST, CALL, ADVANCE } kind = RECEIVE;
  std::vector<uintptr_t> args;        // RECEIVE: message id and field slots
  uint32_t code = 0;                  // POST: the posted code
  std::vector<uint8_t> payload;       // POST: its payload
  std::function<void()> call;         // CALL: run on the context's thread
  uint32_t ms = 0;                    // ADVANCE: context clock milliseconds
  std::vector<std::string> sends;     // the client messages it sends (ModCliSession::Format)
  std::vector<std::string> notices;   // the notices it raises (the recorder's lines)
  std::string what;                   // for failure messages
};
ModCliStep ModCliRecv(std::initializer_list<uintptr_t> args, std::vector<std::string> sends = {},
                      std::vector<std::string> notices = {});
ModCliStep ModCliPost(uint32_t code, std::vector<uint8_t> payload,
                      std::vector<std::string> sends = {}, std::vector<std::string> notices = {});
ModCliStep ModCliCall(std::function<void()> call, std::vector<std::string> sends = {},
                      std::vector<std::string> notices = {});
ModCliStep ModCliAdvance(uint32_t ms, std::vector<std::string> sends = {},
                         std::vector<std::string> notices = {});

// One posted event 35: its code and payload.
struct ModCliPosted {
  uint32_t code;
  std::vector<uint8_t> payload;
};

// Formats a notice's parameter into the text after the code.
using ModCliFormatter = std::function<std::string(const void* param)>;

class ModCliSession {
 public:
  // Starts the harness's context and, on it, the context clock, the keyed
  // pair as the game connection, the
  // notice recorder and the post counter. archiveFolder names a fresh folder
  // for the default archive (empty: none is made).
  // startPair false leaves the pair to StartPair (a test that initialises the
  // connection API first: registering channel-0 rows is refused while a
  // connection holds the channel).
  explicit ModCliSession(const std::string& archiveFolder = "modcli", bool startPair = true);
  ~ModCliSession();
  ModCliSession(const ModCliSession&) = delete;
  ModCliSession& operator=(const ModCliSession&) = delete;

  void StartPair();
  // Runs fn on the context's thread and waits for it (woken as soon as it
  // has run).
  void Run(const std::function<void()>& fn);
  // The server sends a message (slot 0 the id); the bytes pass the client's
  // real parser and dispatch on the context's thread. Returns the receive
  // result (0 ended the connection).
  uint32_t Recv(std::initializer_list<uintptr_t> args);
  uint32_t Recv(const std::vector<uintptr_t>& args);
  // Plain server bytes (a message stream) into the client, enciphered with a
  // mirror of the server's cipher of its own: a session uses either Recv or
  // RecvBytes, not both.
  uint32_t RecvBytes(const std::vector<uint8_t>& plain);
  // Flushes the client and returns the messages the server side received
  // since the last call, in order.
  std::vector<FakeMsg> Sent();
  // The same as lines: "0x<id>" then each 32-bit word of the record after it.
  std::vector<std::string> SentLines();
  static std::string Format(const FakeMsg& msg);
  // EventPost(code, payload) on the context, waiting until it was handled.
  void Post(uint32_t code, const std::vector<uint8_t>& payload);
  // Every post in order from one task on the context, waiting until all were
  // handled (one round trip for a fuzz input's posts).
  void PostAll(const std::vector<ModCliPosted>& posts);
  // Advances the context clock and lets one step run its due timers.
  void Advance(uint32_t ms);

  // The notice recorder: codes to listen to (each with a formatter; the
  // default prints the parameter as a number) and the lines since the last call.
  void Listen(uint32_t code, ModCliFormatter formatter = nullptr);
  std::vector<std::string> Notices();
  // The log lines written since the last call (UTF-16 narrowed).
  std::vector<std::string> Logs();
  // Keeps no more log lines (Logs reads none): a fuzz session's lines would
  // pile up for the whole run.
  void DropLogs();

  // Runs the steps in order; returns one line per mismatch (empty: all held).
  std::vector<std::string> RunTable(const std::vector<ModCliStep>& steps);

  ApiHarness& Harness() { return *m_harness; }

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::unique_ptr<ApiHarness> m_harness;
};

// A list the server grows by one entry per message, for ModCliCheckListCap:
// add puts entry n in directly and count reads the list's entries (both on the
// session's thread), message is the server message that adds entry n, refusal
// the log line of an entry refused.
struct ModCliListCase {
  std::string name;
  std::function<void(uint32_t n)> add;
  std::function<std::vector<uintptr_t>(uint32_t n)> message;
  std::function<size_t()> count;
  std::string refusal;
};
// Fills the list to one entry below MODCLI_LIST_LIMIT with add, then receives
// the messages of the last entry (taken, no log line) and of one more
// (refused with the refusal line, the list kept). One line per fault.
std::vector<std::string> ModCliCheckListCap(ModCliSession& session, const ModCliListCase& list);

// In a session made without its pair: the connection API initialised on the
// session's context with the authentication fake as its only server, the
// fake's greeting awaited, then the pair started. False when a step failed.
// The caller set the tests' keys and the lookup probe (FakeAuthUseTestKeys,
// GcAuthCmdResetForTest, UseLookupProbe) before making the server.
bool ModCliConnectAuth(ModCliSession& session, FakeAuthServer& server);

// Runs one disabled test of this executable (TestHelper.DISABLED_...) in a
// child process; its exit status (0: passed), -1 when it did not exit.
int ModCliRunHelper(const char* program, const char* testName);

// Little-endian byte builders for posts and files.
struct ModCliBytes {
  std::vector<uint8_t> bytes;
  ModCliBytes& U8(uint32_t v);
  ModCliBytes& U32(uint32_t v);
  ModCliBytes& Raw(const void* data, size_t count);
  ModCliBytes& Zeros(size_t count);
};

// Fuzz targets: a fresh channel-0 connection keyed with key receives the plain
// stream (enciphered first with a mirror of the server's cipher) on the
// calling thread, and is destroyed. Returns the receive result.
uint32_t ModCliReceivePlainStream(const uint8_t key[20], const uint8_t* data, size_t size);

// UTF-16 to ASCII ('?' beyond).
std::string ModCliAscii(const char16_t* text);
// The first count 32-bit words of a record as decimal numbers, one space apart
// (notice formatters).
std::string ModCliWords(const void* record, unsigned count);

// A little-endian number of count bytes at `at` (missing bytes read as 0):
// the numbers fuzz targets take from a step's bytes.
uint32_t ModCliNumber(const std::vector<uint8_t>& bytes, size_t at, size_t count);

// The one session of a fuzz target (made on first use, without its pair and
// keeping no log lines; deleted before the process's own exit handlers run).
ModCliSession& ModCliFuzzSession(const char* archiveFolder);

// The notice formatters of the mission and comm clients: every notice code of
// missionclinotice.h and commcli.h, the records' words in order (texts as
// 'ascii', pointers to records expanded).
void ModCliListenMission(ModCliSession& session);
// A coded string's words in hex, '.' between them ("null" for none).
std::string ModCliCodedWords(const char16_t* coded);
void ModCliListenComm(ModCliSession& session);

// Fuzz inputs as steps {selector, length, length bytes}, the last cut to what
// is left: fn gets each step's selector and bytes.
void ModCliForEachStep(const uint8_t* data, size_t size,
                       const std::function<void(uint8_t selector, std::vector<uint8_t>& bytes)>& fn);

// A keyed channel-0 client connection without a socket that takes plain server
// streams: each piece is enciphered with a mirror of the server's cipher and
// passes the real parser and dispatch. Made and used on the session's context.
class ModCliPlainConn {
 public:
  explicit ModCliPlainConn(uint8_t keyFirst);
  ~ModCliPlainConn();
  ModCliPlainConn(const ModCliPlainConn&) = delete;
  ModCliPlainConn& operator=(const ModCliPlainConn&) = delete;
  // The receive result (0: the connection ended; later pieces are dropped).
  uint32_t Feed(std::vector<uint8_t> plain);

 private:
  MsgConn* m_conn;
  MsgCipher m_cipher;
  bool m_open = true;
};

// The item client's notice formatters: every notice code of itemnotice.h, its
// words in order.
void ModCliListenItem(ModCliSession& session);

// A recording fake of the agent view's item commands and the composite calls
// the item client makes (linked instead of their least forms where a test
// calls ModCliItemFake), of the book files, and of the download layer's calls
// of the item client's file table (installed by ModCliItemFakeDownloads).
struct ModCliItemFakes {
  std::vector<std::string> calls;                            // "AvCreateItem 5 7", ...
  std::map<uint32_t, std::vector<uint32_t>> manifests;       // composite id -> files
  std::map<uint32_t, std::vector<uint32_t>> books;           // book -> page and book files
  bool downloadBusy = false;  // completion callbacks wait for ModCliItemFakeFinishDownloads
};
ModCliItemFakes& ModCliItemFake();
// The calls since the last take.
std::vector<std::string> ModCliItemFakeCalls();
// On the session's thread: the file table's download calls go to the fake
// (requests recorded as "DownloadRequest <flags hex> <ids>").
void ModCliItemFakeDownloads();
// On the session's thread: runs the completion callbacks that wait.
void ModCliItemFakeFinishDownloads();

// A recording file client under the download layer (krz/download/dninternal.h),
// installed on the session's thread by ModCliFakeFileClientInstall (which also
// resets the layer): requests are kept as lines "request <options> <ids>",
// cancels as "cancel <sequence>"; ModCliFakeFileClientFinish settles every
// request and polls, so the layer runs its due completion callbacks.
std::vector<std::string>& ModCliFakeFileClientLines();
void ModCliFakeFileClientInstall();
void ModCliFakeFileClientFinish();

// Fuzz inputs as messages of a channel's receive rows: the wire bytes of the
// messages the bytes describe, each {id byte, taken modulo the id count into
// ids, then its fields: integers and blocks from the bytes, a text or variable
// block a length below its bound then its content, a list an item count within
// its bound then the items; zeros where the bytes end}.
class MsgChannel;
std::vector<uint8_t> ModCliComposeStream(MsgChannel* channel, const uint32_t* ids, unsigned idCount,
                                         const std::vector<uint8_t>& bytes);
