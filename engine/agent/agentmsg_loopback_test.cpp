// The agent messages end to end: a loopback server of the test's own on
// 127.0.0.1 speaks channel 0's server side (the key record, then the connection
// cipher) and sends a scripted stream of agent messages over a real socket; the
// client's socket notifications feed them through the message connection into
// the handlers, and the stall and resume messages the client sends when the
// server's clock stops and comes again are read back by the server.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/os/socket.h"
#include "engine/agent/agenttest.h"
#include "net/msg/msgtest.h"
#include "net/msg/msgtest_socket.h"

namespace {

// Wire bytes of the agent messages (ids 2 bytes, integers and floats as their
// own widths, little-endian).
struct AgentWire : MsgWire {
  AgentWire& F(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    U32(bits);
    return *this;
  }
  AgentWire& Advance(uint32_t ms) { U16(AGENT_MSG_ADVANCE).U32(ms); return *this; }
  AgentWire& Reset(uint32_t ms) { U16(AGENT_MSG_RESET).U32(ms); return *this; }
  AgentWire& Remove(uint32_t agent) { U16(AGENT_MSG_REMOVE).U32(agent); return *this; }
  AgentWire& MaxSpeed(uint32_t agent, float speed) {
    U16(AGENT_MSG_MAX_SPEED).U32(agent);
    return F(speed);
  }
  AgentWire& MoveTo(uint32_t agent, float x, float y) {
    U16(AGENT_MSG_MOVE_TO).U32(agent);
    F(x).F(y);
    U16(0).U16(0);  // target plane, plane
    return *this;
  }
  // A standing agent of class 1 at (x, y), speed 200, radius 10.
  AgentWire& Create(uint32_t agent, float x, float y) {
    U16(AGENT_MSG_CREATE).U32(agent).U32(7).U8(1).U8(AGENT_FLAG_COLLIDE);
    F(x).F(y);
    U16(0);
    F(1).F(0);
    U8(1);
    F(200).F(1).F(10);
    U32(0);     // team token
    F(0);       // team radius
    U32(0).U32(0).U32(0).U32(0);  // stop times, reference time, detours
    F(0).F(0);  // velocity
    F(AGENT_INFINITY).F(AGENT_INFINITY);
    U16(0);
    U32(0);
    F(AGENT_INFINITY).F(AGENT_INFINITY);
    U16(0);
    return *this;
  }
};

// The client: socket notifications drive the message connection, in the agent
// module's context, under the lock the test thread takes to run frames.
struct Client {
  std::mutex lock;
  std::condition_variable changed;
  PropContext* context = nullptr;
  MsgConn* mc = nullptr;
  ExeSocket* socket = nullptr;
  bool disconnected = false;
  std::vector<uint32_t> codes;

  static uint32_t OnCode(uintptr_t param, uint32_t code) {
    reinterpret_cast<Client*>(param)->codes.push_back(code);
    return 1;
  }
  static uint32_t Notify(ExeSocket* socket, unsigned code, void* record, uintptr_t* userWord) {
    Client* client;
    if (code == SOCKET_NOTIFY_FAILED || code == SOCKET_NOTIFY_CONNECTED)
      client = reinterpret_cast<Client*>(static_cast<ExeSocketConnectRecord*>(record)->userValue);
    else
      client = reinterpret_cast<Client*>(*userWord);
    std::lock_guard<std::mutex> guard(client->lock);
    PropContext* saved = PropContextGet();
    PropContextSet(client->context);
    uint32_t result = 1;
    if (code == SOCKET_NOTIFY_CONNECTED) {
      *userWord = reinterpret_cast<uintptr_t>(client);
      client->socket = socket;
      client->mc = MsgConnCreate(socket, 0, OnCode, MSG_KEY_PARAM_BYTES,
                                 MsgTestServerParams().params, 0, nullptr);
      AgentSetConnection(client->mc);
    } else if (code == SOCKET_NOTIFY_RECEIVED) {
      auto* data = static_cast<ExeSocketDataRecord*>(record);
      data->consumed = data->bytes;
      result = MsgConnReceive(client->mc, data->data, data->bytes, reinterpret_cast<uintptr_t>(client));
    } else if (code == SOCKET_NOTIFY_DISCONNECTED || code == SOCKET_NOTIFY_FAILED) {
      client->disconnected = true;
    }
    PropContextSet(saved);
    client->changed.notify_all();
    return result;
  }
  template <typename F>
  bool WaitFor(std::unique_lock<std::mutex>& guard, F predicate) {
    return changed.wait_for(guard, std::chrono::seconds(10), predicate);
  }
};

// The server's side of one connection: key agreement, then enciphered writes
// and deciphered reads.
struct ServerSide {
  int fd = -1;
  MsgCipher out, in;
  bool Handshake(int accepted) {
    fd = accepted;
    if (fd < 0) return false;
    std::vector<uint8_t> header = ReadExactly(fd, 2);
    if (header.size() != 2 || header[0] != MSGCONN_RECORD_PUBLIC || header[1] <= 2) return false;
    std::vector<uint8_t> clientPublic = ReadExactly(fd, header[1] - 2u);
    uint8_t nonce[20], key[20];
    for (int k = 0; k < 20; ++k) nonce[k] = uint8_t(k * 29 + 3);
    MsgTestServerKey(clientPublic.data(), uint32_t(clientPublic.size()), nonce, key);
    MsgCipherInit(&out, 20, key);
    in = out;
    std::vector<uint8_t> reply = {MSGCONN_RECORD_KEY, 22};
    reply.insert(reply.end(), nonce, nonce + 20);
    SendAll(fd, reply);
    return true;
  }
  void Send(const MsgWire& wire) {
    std::vector<uint8_t> bytes(wire.bytes.size());
    MsgCipherProcess(&out, uint32_t(bytes.size()), wire.bytes.data(), bytes.data());
    SendAll(fd, bytes);
  }
  std::vector<uint8_t> Read(size_t n) {
    std::vector<uint8_t> bytes = ReadExactly(fd, n);
    MsgCipherProcess(&in, uint32_t(bytes.size()), bytes.data(), bytes.data());
    return bytes;
  }
};

class AgentMsgLoopback : public AgentTest {};

TEST_F(AgentMsgLoopback, AScriptedServerStreamDrivesBothWorldsAndTheClientReportsTheStall) {
  Listener listener;
  Client client;
  client.context = m_context;
  const std::vector<uint8_t> stall = {AGENT_MSG_STALL, 0}, resume = {AGENT_MSG_RESUME, 0};
  std::vector<uint8_t> firstRead, secondRead, tail;
  bool keyed = false;

  std::thread server([&] {
    ServerSide side;
    keyed = side.Handshake(listener.Accept());
    if (!keyed) return;
    // Creations, clock advances, a move, a speed change and a removal, in
    // several writes so the client sees them in several reads.
    side.Send(AgentWire().Reset(0).Create(2, 3000, 3000).Create(3, 5000, 5000).MaxSpeed(2, 150));
    side.Send(AgentWire().Advance(100));
    side.Send(AgentWire().MoveTo(2, 3500, 3000).Advance(1000));
    side.Send(AgentWire().Remove(3).Advance(3000));
    // The stream stops sending advances: the client reports the stall once ...
    firstRead = side.Read(2);
    // ... and the resume after the next advance.
    side.Send(AgentWire().Advance(100));
    secondRead = side.Read(2);
    side.Send(AgentWire().Remove(2).Advance(100));
    // Nothing more comes before the client ends the connection.
    tail = side.Read(64);
    close(side.fd);
  });

  uint32_t key = 0;
  ExeSocketConnect(&key, &listener.address, &Client::Notify, 0, reinterpret_cast<uintptr_t>(&client),
                   nullptr, 0, 0, 0, 65535, 65535);
  std::unique_lock<std::mutex> guard(client.lock);
  auto frame = [&] {
    AgentAdvanceLocalTime(32);
    MsgConnFlushIfPending(client.mc);
  };

  // The first three writes: agent 3 is gone from both worlds, agent 2 moved.
  bool arrived = client.WaitFor(guard, [&] { return AgentGetSyncTime() == 4100; });
  EXPECT_TRUE(arrived);
  // No early return below while the server thread runs: every check is EXPECT.
  EXPECT_TRUE(Sync(2) && Local(2));
  if (arrived && Sync(2) && Local(2)) {
    EXPECT_EQ(client.codes, std::vector<uint32_t>{0});
    EXPECT_FALSE(Sync(3));
    EXPECT_FALSE(Local(3));
    EXPECT_EQ(Sync(2)->m_maxSpeed, 150.0f);
    EXPECT_EQ(Local(2)->m_maxSpeed, 150.0f);
    EXPECT_NEAR(Sync(2)->m_point.x, 3500, 0.5f);
    EXPECT_NEAR(Sync(2)->m_point.y, 3000, 0.5f);
    // The local twin follows the server's movement within a few frames.
    for (int n = 0; n < 8 && std::fabs(Local(2)->m_point.x - 3500) > 0.5f; ++n) frame();
    EXPECT_NEAR(Local(2)->m_point.x, 3500, 0.5f);
    EXPECT_NEAR(Local(2)->m_point.y, 3000, 0.5f);
    EXPECT_EQ(CountNotices(AGENT_NOTICE_REMOVED, 3), 1u);

    // Frames without advances from the server: more than 1250 ms of them, fewer
    // than the 3250 ms at which the local clock stops.
    for (int n = 0; n < 60; ++n) frame();
    uint32_t before = AgentGetSyncTime();
    EXPECT_TRUE(client.WaitFor(guard, [&] { return AgentGetSyncTime() != before; }));
    frame();
    frame();
    EXPECT_TRUE(client.WaitFor(guard, [&] { return !Sync(2) && !Local(2); }));
  }
  if (client.socket) ExeSocketDisconnect(client.socket, 1);
  EXPECT_TRUE(client.WaitFor(guard, [&] { return client.disconnected; }));
  AgentSetConnection(nullptr);
  guard.unlock();
  server.join();
  EXPECT_TRUE(keyed);
  EXPECT_EQ(firstRead, stall);
  EXPECT_EQ(secondRead, resume);
  EXPECT_TRUE(tail.empty());
  if (client.socket) ExeSocketDelete(client.socket);
  if (client.mc) MsgConnDestroy(client.mc, 0, 0);
}

}  // namespace
