/*
 * Most tests here run the socket layer against a plain kernel socket over loopback. A test passes
 * its Collector's address as the connect's user value; Notify, called on the socket thread, finds
 * the Collector again, stores a Note under its lock and wakes the test thread, which waits with a
 * time limit. The Collector lives on the test's stack, so a test has to see the connection's final
 * notification, code 0 or code 2, before it returns. A connected socket is deleted only after code
 * 2; a failed connect leaves no socket to delete.
 */
#include "base/os/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os/thread.h"

namespace {

// Holds copies of the bytes and the thread name, so a test can check them later on its own thread,
// when the notification's record is no longer valid.
struct Note {
  unsigned code;
  ExeSocket* socket;
  std::string data;  // received bytes as offered (code 4)
  uint32_t firstByte;
  NetAddress peer;
  std::u16string thread;
};

// Collects the notifications of one connection. Reached through the connect
// record's user value (codes 0, 1) and the socket's user word (later codes).
struct Collector {
  // Guards the fields that Notify writes on the socket thread. Tests set consume and connectResult
  // without it, which works only because they do so before Connect, when no notification can
  // arrive yet.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Note> notes;
  // Filled in by code 1, so it stays null when the connect fails.
  ExeSocket* socket = nullptr;
  // What Notify returns for code 1; 0 refuses the connection.
  uint32_t connectResult = 1;
  // Bytes to consume per code-4 call, in order; all once the list is used up.
  std::vector<int> consume;
  size_t consumeCalls = 0;

  // The caller must hold the lock. Taking it here would deadlock, since WaitFor evaluates its
  // predicate with the non-recursive mutex already held.
  size_t Count(unsigned code) {
    size_t n = 0;
    for (const Note& note : notes) n += note.code == code;
    return n;
  }
  // Waits (bounded) until the predicate holds, under the lock.
  template <typename F>
  bool WaitFor(F predicate) {
    std::unique_lock<std::mutex> guard(lock);
    // The predicate is tested before the first sleep and after each wake, so a notification that
    // came earlier is not missed. False means ten seconds passed without it holding.
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return predicate(); });
  }
  // Succeeds on at least count notes, so it cannot prove that there were no more. Tests that need
  // an exact number pause and then count again.
  bool WaitCount(unsigned code, size_t count) {
    return WaitFor([&] { return Count(code) >= count; });
  }
};

uint32_t Notify(ExeSocket* socket, unsigned code, void* record, uintptr_t* userWord) {
  Collector* collector;
  // The name is null on a thread that ThreadCreate did not start, and a string must not be built
  // from null, hence the empty fallback.
  Note note{code, socket, {}, 0, {}, ThreadGetName() ? ThreadGetName() : u""};
  if (code == SOCKET_NOTIFY_FAILED || code == SOCKET_NOTIFY_CONNECTED) {
    auto* connect = static_cast<ExeSocketConnectRecord*>(record);
    collector = reinterpret_cast<Collector*>(connect->userValue);
    note.firstByte = connect->firstByte;
    note.peer = connect->peer;
    // Later codes depend on this word: code 2 has no record, and the user value in a data record
    // is not the collector.
    if (code == SOCKET_NOTIFY_CONNECTED) *userWord = connect->userValue;
  } else {
    collector = reinterpret_cast<Collector*>(*userWord);
  }
  std::lock_guard<std::mutex> guard(collector->lock);
  uint32_t result = 1;
  if (code == SOCKET_NOTIFY_CONNECTED) {
    collector->socket = socket;
    result = collector->connectResult;
  }
  if (code == SOCKET_NOTIFY_RECEIVED) {
    auto* data = static_cast<ExeSocketDataRecord*>(record);
    note.data.assign(reinterpret_cast<const char*>(data->data), data->bytes);
    size_t call = collector->consumeCalls++;
    // With consume = {3}, call 0 takes 3 bytes; call 1 is past the end of the list and takes
    // everything offered.
    data->consumed = call < collector->consume.size() ? uint32_t(collector->consume[call])
                                                       : data->bytes;
  }
  collector->notes.push_back(note);
  // Signalled with the lock still held, so the waiting test cannot go on and destroy the collector
  // while the condition variable is in use.
  collector->changed.notify_all();
  return result;
}

// A listening socket on 127.0.0.1 with a system-chosen port.
struct Listener {
  int fd = -1;
  NetAddress address{};
  explicit Listener(int backlog = 8) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    socklen_t length = sizeof(in);
    // The port was left 0 for bind, so the one the system chose has to be read back. It is stored
    // as it comes, in network byte order.
    getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    address.family = NET_FAMILY_IPV4;
    address.port = in.sin_port;
    address.address = in.sin_addr.s_addr;
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  // Polls first, so a connection that never arrives gives -1 after ten seconds instead of blocking
  // the test run.
  int Accept() {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// Reads exactly n bytes (bounded wait).
std::string ReadExactly(int fd, size_t n) {
  std::string out;
  char buffer[65536];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) break;
    // Never asks for more than is still missing, so bytes beyond n stay in the kernel for the next
    // read.
    ssize_t got = recv(fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
    // A close, an error or a timeout gives a short string, which the caller's comparison then
    // reports.
    if (got <= 0) break;
    out.append(buffer, size_t(got));
  }
  return out;
}

void SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the other side has ended would raise SIGPIPE
    // and kill the test process.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += size_t(n);
  }
}

uint32_t Connect(Collector* collector, const NetAddress& to, const std::string& initial = "",
                 unsigned sendBuffer = 65535) {
  uint32_t key = 0;
  unsigned result =
      ExeSocketConnect(&key, &to, Notify, 0, reinterpret_cast<uintptr_t>(collector),
                       initial.empty() ? nullptr : initial.data(), unsigned(initial.size()), 0, 0,
                       sendBuffer, 65535);
  EXPECT_NE(key, 0u);
  EXPECT_TRUE(result == 0 || result == SOCKET_ERROR_WOULD_BLOCK) << result;
  return key;
}

// Ends a connected socket: disconnect with close handling, code 2, delete.
void Finish(Collector* collector) {
  ExeSocket* socket;
  {
    // Held only for the copy: Notify needs this lock to record code 2, and WaitCount takes it as
    // well, so keeping it would deadlock.
    std::lock_guard<std::mutex> guard(collector->lock);
    socket = collector->socket;
  }
  ExeSocketDisconnect(socket, 1);
  // A failed ASSERT leaves this helper only, so the socket is then not deleted and the calling
  // test carries on.
  ASSERT_TRUE(collector->WaitCount(SOCKET_NOTIFY_DISCONNECTED, 1));
  EXPECT_EQ(ExeSocketSend(socket, "x", 1), 0u);  // disconnected already
  ExeSocketDelete(socket);
}

}  // namespace

TEST(Socket, RefusedPortGivesOneCodeZeroAndNothingElse) {
  NetAddress closed;
  {
    Listener listener;
    // Taking the port of a listener that is then closed gives an address where a refusal can be
    // expected.
    closed = listener.address;
  }  // closed: nothing listens there now
  Collector collector;
  uint32_t key = 0;
  unsigned result = ExeSocketConnect(&key, &closed, Notify, 0,
                                     reinterpret_cast<uintptr_t>(&collector), "abc", 3, 0, 0,
                                     65535, 65535);
  // Refused at once or later: either way the outcome arrives once, as code 0.
  EXPECT_TRUE(result == SOCKET_ERROR_WOULD_BLOCK || result == 10061) << result;
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_FAILED, 1));
  // Leaves time for a wrong second notification to show up before the exact count below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard<std::mutex> guard(collector.lock);
  ASSERT_EQ(collector.notes.size(), 1u);
  EXPECT_EQ(collector.notes[0].socket, nullptr);
  EXPECT_EQ(collector.notes[0].firstByte, uint32_t('a'));
  EXPECT_EQ(collector.notes[0].thread, u"W9xSock");
}

TEST(Socket, ConnectsSendsInitialDataAndReceives) {
  Listener listener;
  Collector collector;
  Connect(&collector, listener.address, "hello");
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  EXPECT_EQ(ReadExactly(peer, 5), "hello");  // buffered until connected
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_CONNECTED, 1));
  {
    std::lock_guard<std::mutex> guard(collector.lock);
    const Note& note = collector.notes[0];
    EXPECT_EQ(note.firstByte, uint32_t('h'));
    EXPECT_EQ(note.peer.family, NET_FAMILY_IPV4);
    EXPECT_EQ(note.peer.port, listener.address.port);
    EXPECT_EQ(note.peer.address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(note.thread, u"W9xSock");
  }
  SendAll(peer, "reply");
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_RECEIVED, 1));
  {
    std::lock_guard<std::mutex> guard(collector.lock);
    EXPECT_EQ(collector.notes.back().data, "reply");
  }
  // Read without the lock: the pointer is written once, at code 1, and WaitCount has taken the
  // lock since then.
  ExeSocketSetDelay(collector.socket, 0);
  EXPECT_EQ(ExeSocketSend(collector.socket, "more", 4), 1u);
  EXPECT_EQ(ReadExactly(peer, 4), "more");
  Finish(&collector);
  close(peer);
}

TEST(Socket, ManyMegabytesArriveWholeAndInOrderThroughTheSendBuffer) {
  Listener listener;
  Collector collector;
  // The small send buffer, with a peer that is not reading yet, makes most of the block wait in
  // the layer's own buffer.
  Connect(&collector, listener.address, "", 4096);
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_CONNECTED, 1));
  std::string data(3 << 20, 0);
  // i * 7 alone repeats every 256 bytes and would hide swapped blocks. The second term shifts each
  // 4096-byte block: index 0 gives 0, index 4096 gives 1.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 7 + i / 4096) & 255);
  uint64_t bufferedBefore = ExeSocketTestBufferedBytes();
  // The whole block at once; the peer reads only after the call returned.
  EXPECT_EQ(ExeSocketSend(collector.socket, data.data(), unsigned(data.size())), 1u);
  // The counter is a running total that earlier tests may have raised, so only its growth counts.
  EXPECT_GT(ExeSocketTestBufferedBytes(), bufferedBefore);
  std::string got = ReadExactly(peer, data.size());
  EXPECT_EQ(got.size(), data.size());
  // Compared as a bool so that a failure does not print megabytes of data.
  EXPECT_TRUE(got == data);
  Finish(&collector);
  close(peer);
}

TEST(Socket, UnconsumedBytesStayAtTheFront) {
  Listener listener;
  Collector collector;
  collector.consume = {3};  // 3 of the first 10, then everything
  Connect(&collector, listener.address);
  int peer = listener.Accept();
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_CONNECTED, 1));
  SendAll(peer, "0123456789");
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_RECEIVED, 1));
  // Sent only after the first offer was handled, so the two batches cannot merge. The 7 bytes left
  // over plus these 5 make the second offer of 12.
  SendAll(peer, "ABCDE");
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_RECEIVED, 2));
  {
    std::lock_guard<std::mutex> guard(collector.lock);
    std::vector<std::string> received;
    for (const Note& note : collector.notes)
      if (note.code == SOCKET_NOTIFY_RECEIVED) received.push_back(note.data);
    EXPECT_EQ(received[0], "0123456789");
    EXPECT_EQ(received[1], "3456789ABCDE");
  }
  Finish(&collector);
  close(peer);
}

TEST(Socket, AFullBufferTheOwnerDoesNotDrainEndsTheConnection) {
  Listener listener;
  Collector collector;
  collector.consume.assign(1000, 0);  // never consumes
  Connect(&collector, listener.address);
  int peer = listener.Accept();
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_CONNECTED, 1));
  // 5000 bytes exceed the 2920 of the receive buffer, so with nothing consumed it must fill up.
  SendAll(peer, std::string(5000, 'z'));
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_DISCONNECTED, 1));
  std::lock_guard<std::mutex> guard(collector.lock);
  size_t largest = 0;
  for (const Note& note : collector.notes) largest = std::max(largest, note.data.size());
  EXPECT_EQ(largest, size_t(SOCKET_RECEIVE_BUFFER));
  EXPECT_EQ(collector.Count(SOCKET_NOTIFY_DISCONNECTED), 1u);
  ExeSocketDelete(collector.socket);
  close(peer);
}

TEST(Socket, RefusingTheConnectionLeadsToCodeTwo) {
  Listener listener;
  Collector collector;
  collector.connectResult = 0;
  Connect(&collector, listener.address);
  int peer = listener.Accept();
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_DISCONNECTED, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::lock_guard<std::mutex> guard(collector.lock);
  EXPECT_EQ(collector.Count(SOCKET_NOTIFY_DISCONNECTED), 1u);
  ExeSocketDelete(collector.socket);
  close(peer);
}

TEST(Socket, PeerCloseGivesCodeTwoOnceAfterTheLastBytes) {
  Listener listener;
  Collector collector;
  Connect(&collector, listener.address);
  int peer = listener.Accept();
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_CONNECTED, 1));
  SendAll(peer, "last words");
  close(peer);
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_DISCONNECTED, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::lock_guard<std::mutex> guard(collector.lock);
  std::string received;
  for (const Note& note : collector.notes) received += note.data;
  // The bytes may arrive in several pieces, so they are joined; notes of other codes have empty
  // data and add nothing.
  EXPECT_EQ(received, "last words");
  EXPECT_EQ(collector.notes.back().code, unsigned(SOCKET_NOTIFY_DISCONNECTED));
  EXPECT_EQ(collector.Count(SOCKET_NOTIFY_DISCONNECTED), 1u);
  EXPECT_EQ(ExeSocketSend(collector.socket, "x", 1), 0u);
  ExeSocketDelete(collector.socket);
}

TEST(Socket, AbortFailsEveryPendingConnectOfItsProcedure) {
  // A backlog of 0 holds one queued connection; later connects stay pending.
  Listener listener(0);
  int queued = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = listener.address.port;
  to.sin_addr.s_addr = listener.address.address;
  // The kernel completes this connect without an accept, which takes up the listener's only queue
  // place.
  ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
  Collector first, second, third;
  uint32_t firstKey = Connect(&first, listener.address);
  Connect(&second, listener.address);
  Connect(&third, listener.address);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    // Holding three locks at once cannot deadlock with Notify, which takes just one.
    std::lock_guard<std::mutex> a(first.lock), b(second.lock), c(third.lock);
    // Checks the precondition: if a connect had already finished, the aborts below would prove
    // nothing.
    ASSERT_EQ(first.notes.size() + second.notes.size() + third.notes.size(), 0u)
        << "the connects did not stay pending";
  }
  ExeSocketAbortConnect(Notify, firstKey);  // that connection only
  ASSERT_TRUE(first.WaitCount(SOCKET_NOTIFY_FAILED, 1));
  ExeSocketAbortConnect(Notify, 0);  // every other one of the procedure
  ASSERT_TRUE(second.WaitCount(SOCKET_NOTIFY_FAILED, 1));
  ASSERT_TRUE(third.WaitCount(SOCKET_NOTIFY_FAILED, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::lock_guard<std::mutex> a(first.lock), b(second.lock), c(third.lock);
  EXPECT_EQ(first.notes.size(), 1u);
  EXPECT_EQ(second.notes.size(), 1u);
  EXPECT_EQ(third.notes.size(), 1u);
  close(queued);
}

TEST(Socket, SendWithNotifyReportsAfterTheDataWentOut) {
  Listener listener;
  Collector collector;
  Connect(&collector, listener.address);
  int peer = listener.Accept();
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_CONNECTED, 1));
  // 99 is this send's own user value; Notify still finds the collector through the socket's user
  // word.
  EXPECT_EQ(ExeGetOps().socketSendNotify(collector.socket, "note", 4, 99), 1u);
  ASSERT_TRUE(collector.WaitCount(SOCKET_NOTIFY_SENT, 1));
  EXPECT_EQ(ReadExactly(peer, 4), "note");
  Finish(&collector);
  close(peer);
}

TEST(Socket, ErrnoMapsToSocketErrors) {
  struct Case {
    int error;
    unsigned code;
  } cases[] = {{0, 0},
               {EINPROGRESS, 10035},
               {EAGAIN, 10035},
               {ENOTCONN, 10057},
               {ECONNREFUSED, 10061},
               {ECONNRESET, 10054},
               {ETIMEDOUT, 10060},
               {EHOSTUNREACH, 10065},
               {ENETUNREACH, 10051}};
  for (const Case& c : cases) EXPECT_EQ(ExeSocketErrorFromErrno(c.error), c.code) << c.error;
}
