// Test helpers of the server connections: a loopback authentication server
// (fake_authsrv) speaking channel 3 from the server's side, a harness that runs
// API calls on an interactive context's thread and records every posted event,
// a request kind of the tests, and lookup seams. No test framework here: the
// fuzz target uses the harness too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os/addr.h"
#include "krz/net/cli/gcapi.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgtest_socket.h"
#include "testing/peers/msgpeer.h"

// The server's side of channel 3: the client's definitions with send and
// receive swapped, under a protocol id of its own with bit 7 set.
constexpr uint32_t FAKE_AUTH_PROTOCOL = 0x83;
void FakeAuthRegister();
// The server's side of channel 0 (fake_gamesrv): the handshake rows 8-14 and
// every other row channel 0 holds when it is first called, mirrored the same way.
constexpr uint32_t FAKE_GAME_PROTOCOL = 0x80;
void FakeGameRegister();

// The parameter block and fold constants of the tests, set for the client.
void FakeAuthUseTestKeys();

struct FakeMsg {
  uint32_t id = 0;
  std::vector<uint8_t> record;  // the packed record
  uint32_t U32(size_t offset) const;
};

// Waits up to 10 s for a condition (polling); true when it held.
bool WaitUntil(const std::function<bool()>& done, unsigned ms = 10000);

// A loopback server of one protocol: it listens on 127.0.0.1 (an ephemeral
// port), accepts a client, reads its connect bytes and runs the server's side of
// the handshake; the client's messages are then collected on a thread.
class FakeServer : public PeerSink {
 public:
  // recordBytes: the packed size of each client message by id (256 entries).
  FakeServer(uint32_t protocol, size_t connectBytes, const uint32_t* recordBytes);
  virtual ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  const NetAddress& Address() const { return m_listener.address; }
  // "127.0.0.1:port".
  std::u16string AddressText() const;
  // The port in host order.
  uint32_t Port() const;
  // Accepts one client (ending a connection accepted before and forgetting its
  // messages), reads its connect bytes and runs the server's side of the
  // handshake. timeoutMs bounds the wait for the client.
  bool Accept(int timeoutMs = 10000);
  // The connect bytes the client sent.
  std::vector<uint8_t> ConnectBytes() const { return m_connectBytes; }
  // Waits until at least count messages of the id arrived; the last one in *out.
  bool WaitFor(uint32_t id, size_t count = 1, FakeMsg* out = nullptr);
  std::vector<FakeMsg> Received();
  std::vector<FakeMsg> Received(uint32_t id);
  // Sends one server message from argument slots (slot 0 the id) and flushes.
  void Send(std::initializer_list<uintptr_t> args);
  // Ends the connection from the server's side.
  void Drop();
  // Whether the client closed the connection.
  bool WaitClientClosed();
  // Runs on the accepting thread after the client's key-agreement record was
  // read and before the key record is answered (null: nothing).
  std::function<void()> m_beforeKey;
  // Non-zero: Accept answers the key-agreement record with this status instead
  // of a key (the client then ends the connection) and returns after sending it.
  uint32_t m_refuseStatus = 0;

  // Records the message (the receive rows call it through PeerSink::Dispatch).
  bool OnPeerRecord(const uint8_t* record) override;

 private:
  static void Write(void* context, const void* data, uint32_t bytes);
  void ReadLoop();
  void EndConnection();

  uint32_t m_protocol;
  size_t m_connectSize;
  const uint32_t* m_recordBytes;
  Listener m_listener;
  int m_fd = -1;
  MsgConn* m_conn = nullptr;
  std::vector<uint8_t> m_connectBytes;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<FakeMsg> m_received;
  std::atomic<bool> m_stop{false};
  bool m_closed = false;
  std::thread m_reader;
};

// fake_authsrv: channel 3, 16 connect bytes.
class FakeAuthServer : public FakeServer {
 public:
  FakeAuthServer();
};

// fake_gamesrv: channel 0, the 64-byte connect header. Bind it before
// GcApiInitialize and pass its port there: game addresses get the servers' port.
class FakeGameServer : public FakeServer {
 public:
  FakeGameServer();
};

// One posted event as the harness saw it.
struct HarnessPost {
  uint32_t code;
  uint32_t source;
  std::vector<uint8_t> data;
  uint32_t U32(size_t offset) const;
};

// An interactive context whose render step runs the tests' tasks; a handler of
// event 35 above the dispatcher records every post; its shutdown handler shuts
// the API down when it is initialised.
class ApiHarness {
 public:
  ApiHarness();
  ~ApiHarness();  // shuts the context down and waits for it
  ApiHarness(const ApiHarness&) = delete;
  ApiHarness& operator=(const ApiHarness&) = delete;

  // Runs fn on the context's thread and waits for it.
  void Run(const std::function<void()>& fn);
  // Queues fn without waiting.
  void Post(const std::function<void()>& fn);
  std::vector<HarnessPost> Posts();
  std::vector<HarnessPost> Posts(uint32_t code);
  bool WaitPosts(uint32_t code, size_t count = 1, unsigned ms = 10000);
  // Shuts the context down (once) and waits until it is gone.
  bool Shutdown();
  bool IsGone();

  static ApiHarness* s_current;
  std::mutex m_lock;
  std::vector<std::function<void()>> m_tasks;
  std::vector<HarnessPost> m_posts;
  std::atomic<bool> m_gone{false};
  bool m_shutdownAsked = false;
};

// A request kind of the tests: sends message 23 with its id, and completes by
// posting code 1000 + kind number with {m_error, m_transId}.
constexpr uint32_t TEST_RESULT_BASE = 1000;
class TestRequest : public GcTransaction {
 public:
  explicit TestRequest(uint32_t kindNumber, uint32_t extraBits = 0)
      : GcTransaction(GC_KIND_REQUEST | extraBits | kindNumber, GC_PROTOCOL_AUTH) {}
  void Send() override;
  void Complete() override;
  void ReceiveReply(uint32_t messageId, const void* record) override;
  static std::atomic<unsigned> s_replies;
};
// Creates and queues one; returns its transaction id.
uint32_t QueueTestRequest(uint32_t kindNumber);

// Lookup seams: one that records the name and answers later when told to (or
// with no addresses when cancelled).
struct LookupProbe {
  std::mutex lock;
  std::vector<std::u16string> names;
  AddrLookupProc proc = nullptr;
  uintptr_t parameter = 0;
  bool pending = false;
  // Answers the pending lookup (from another thread, as the lookup thread would).
  void Answer(const std::vector<NetAddress>& addresses);
};
LookupProbe& TheLookupProbe();
void UseLookupProbe();  // installs the seam and clears the probe
void RestoreLookup();

// A socket seam whose connects stay pending until the test fails them.
struct ConnectProbe {
  struct Pending {
    ExeSocketNotifyProc notify;
    uintptr_t userValue;
    uint32_t key;
  };
  std::mutex lock;
  std::vector<Pending> pending;
  unsigned connects = 0;
  unsigned aborts = 0;
  uint32_t lastKey = 0;
  // Fails the oldest pending connect (as the socket thread would) and waits for
  // its notification to return; false when none is pending.
  bool FailNext();
  unsigned Connects();
  unsigned Aborts();
};
ConnectProbe& TheConnectProbe();
void UseConnectProbe();
void RestoreConnect();  // fails what is still pending, then removes the seam

// An address on 127.0.0.1 where nothing listens.
NetAddress RefusingAddress();
