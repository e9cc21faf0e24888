/*
 * Runs outgoing IPv4 TCP connections on one thread that waits in epoll and reports to each
 * connection's notify procedure. SocketConnect gives the object a key and a table row and starts
 * the connect; the thread finds the object by key, for epoll events and posted messages alike, and
 * holds a reference while it notifies. Sends go straight out when nothing is buffered, else they
 * wait until the socket is writable. Where both locks are needed, the table's is taken before the
 * object's, and notifications run under neither.
 */
#include "base/os/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "base/os/event.h"
#include "base/os/exe/mem.h"
#include "base/os/socket_internal.h"
#include "base/os/thread.h"
#include "base/rtl/assert.h"
#include "base/rtl/list.h"
#include "base/rtl/prop.h"

namespace {

// The bits are added on the socket thread and stay set: a finished connection carries both, so
// IsConnected still holds after the end.
enum : uint32_t { SOCK_CONNECTED = 1, SOCK_DISCONNECTED = 2 };
enum : unsigned { COMMAND_CONNECT = 0, COMMAND_SEND_NOTIFY = 1 };

struct SocketCommand {
  TLink<SocketCommand> link;
  unsigned code;
  uintptr_t userValue;
  const uint8_t* data;  // send-with-notify: the caller's data
  uint32_t bytes;       // the connect command keeps the first byte of the initial data here
};

// Messages to the socket thread, handled in post order.
enum class Message { CONNECT_CHECK, PENDING_COMMANDS, CLOSE, STOP };
// Names the connection by key, not by pointer, so a message that outlives its object finds no row
// and is dropped.
struct Posted {
  Message message;
  uint32_t key;
};

}  // namespace

// One connection, shared by its owner's threads and the socket thread. The receive buffer and held
// are used by the socket thread alone and therefore need no lock.
struct ExeSocket {
  CritSect lock;  // over the commands, the send buffer and the event interest
  LIST_DECLARE(SocketCommand, link) commands;
  std::vector<uint8_t> sendBuffer;
  // Moving the offset saves shifting the rest after each partial send: with 100 bytes in the
  // buffer and 60 sent, Buffered() is 40.
  size_t sendOffset = 0;  // bytes at the front already sent
  ExeSocketNotifyProc notify;
  uint32_t key;
  int fd;
  std::atomic<uint32_t> flags{0};
  int connectError = 0;  // a connect that failed at once
  uint32_t interest = 0;  // the epoll events asked for, 0 while not in the set
  // Set by Destroy, which may run inside a notification while the caller still holds a reference.
  // Code that goes on after a notification checks it first.
  std::atomic<bool> deleted{false};
  std::atomic<int> refs{1};  // the layer's, and one per notification in progress
  // Bytes at the start of receive that the owner has not consumed; the next read appends behind
  // them.
  uint32_t held = 0;
  uint8_t receive[SOCKET_RECEIVE_BUFFER];
  // Its address goes to each notification, so the owner can keep a value of its own here; the
  // layer doesn't read it.
  uintptr_t userWord = 0;

  bool IsConnected() const { return flags.load() & SOCK_CONNECTED; }
  bool IsDisconnected() const { return flags.load() & SOCK_DISCONNECTED; }
  size_t Buffered() const { return sendBuffer.size() - sendOffset; }
};

namespace {

struct Row {
  uint32_t key;
  int fd;
  ExeSocket* object;
  // Repeated from the object so that SocketAbortConnect can match rows by the table alone.
  ExeSocketNotifyProc notify;
};

// Used by the exit handler while threads still run: never destroyed.
struct SocketState {
  CritSect tableLock;  // the table, the thread's start and stop
  std::vector<Row> table;
  // Both descriptors outlive the thread: SocketThreadStop leaves them open and the next start uses
  // them again.
  int epollFd = -1;
  int wakeFd = -1;  // eventfd: posted messages are waiting
  ThreadHandle* thread = nullptr;
  uint32_t lastKey = 0;
  std::mutex postLock;
  std::deque<Posted> posted;
  std::atomic<uint64_t> bufferedBytes{0};
};
SocketState& State() {
  static SocketState* s_state = new SocketState;
  return *s_state;
}

// Queues first and wakes second, so the thread finds the message when it wakes. StartThread must
// have created wakeFd before; callers get here with a connection or a thread already made.
void Post(Message message, uint32_t key) {
  SocketState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.postLock);
    state.posted.push_back({message, key});
  }
  uint64_t one = 1;
  while (write(state.wakeFd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

// fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
// Closing the descriptor no earlier keeps its number from being reused while another thread still
// works with it.
void Release(ExeSocket* socket) {
  if (socket->refs.fetch_sub(1) != 1) return;
  if (socket->fd >= 0) close(socket->fd);
  delete socket;
}

// The object of a connection, with a reference, or null when its row is gone.
ExeSocket* Acquire(uint32_t key) {
  SocketState& state = State();
  CritSectLock lock(&state.tableLock);
  for (const Row& row : state.table) {
    if (row.key != key) continue;
    // Taken under the table lock. Destroy removes the row before it drops the layer's reference,
    // so an object found here can't reach zero in between.
    row.object->refs.fetch_add(1);
    return row.object;
  }
  return nullptr;
}

// Runs at the disconnect and again from Destroy; the second time there is no row and interest is
// 0, so nothing happens.
void RemoveRow(ExeSocket* socket) {
  SocketState& state = State();
  {
    CritSectLock lock(&state.tableLock);
    for (size_t i = 0; i < state.table.size(); ++i) {
      if (state.table[i].object != socket) continue;
      // Row order has no meaning, so the last row fills the gap.
      state.table[i] = state.table.back();
      state.table.pop_back();
      break;
    }
  }
  CritSectLock lock(&socket->lock);
  if (socket->interest) {
    epoll_ctl(state.epollFd, EPOLL_CTL_DEL, socket->fd, nullptr);
    socket->interest = 0;
  }
}

// Asks for writability only while bytes wait or the connect is pending. The
// caller holds the object lock; a socket outside the set stays outside.
void UpdateInterest(ExeSocket* socket) {
  if (!socket->interest) return;
  uint32_t wanted = EPOLLIN | EPOLLRDHUP;
  // epoll reports a writable socket again on each wait, so asking for EPOLLOUT with nothing to
  // send would keep the thread spinning.
  if (!socket->IsConnected() || socket->Buffered()) wanted |= EPOLLOUT;
  if (wanted == socket->interest) return;
  epoll_event event{};
  event.events = wanted;
  event.data.u64 = socket->key;
  epoll_ctl(State().epollFd, EPOLL_CTL_MOD, socket->fd, &event);
  socket->interest = wanted;
}

// Sends what the system takes; the rest stays buffered. The caller holds the
// object lock. Returns false on an error other than would-block.
bool FlushSendBuffer(ExeSocket* socket) {
  while (socket->Buffered()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that could end the process.
    ssize_t sent = send(socket->fd, socket->sendBuffer.data() + socket->sendOffset,
                        socket->Buffered(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    socket->sendOffset += size_t(sent);
  }
  if (!socket->Buffered()) {
    socket->sendBuffer.clear();
    socket->sendOffset = 0;
  }
  return true;
}

// Drops the commands without notifying, so their user values aren't reported.
void FreeCommands(ExeSocket* socket) {
  while (SocketCommand* command = socket->commands.PopHead()) delete command;
}

// Removes the row, frees what the object holds and drops the layer's reference;
// the descriptor is closed with the last reference.
void Destroy(ExeSocket* socket) {
  // The row goes first, so no new reference can be acquired while the rest is taken down.
  RemoveRow(socket);
  {
    CritSectLock lock(&socket->lock);
    FreeCommands(socket);
    socket->sendBuffer = {};
    socket->sendOffset = 0;
    socket->deleted = true;
  }
  Release(socket);
}

// Ends both directions but keeps the descriptor open. For a socket in the epoll set this brings a
// hang-up event, which leads the socket thread to the close handling.
void ShutdownBoth(ExeSocket* socket) {
  if (socket->fd >= 0) shutdown(socket->fd, SHUT_RDWR);
}

void ToNetAddress(const sockaddr_in& in, NetAddress* out) {
  memset(out, 0, sizeof(*out));
  out->family = NET_FAMILY_IPV4;
  // Port and address are copied as they are, in network byte order.
  out->port = in.sin_port;
  out->address = in.sin_addr.s_addr;
}

// The connect check: reports the outcome of a pending connect once.
void ConnectCheck(ExeSocket* socket) {
  if (socket->IsConnected() || socket->deleted) return;
  SocketCommand* command;
  {
    CritSectLock lock(&socket->lock);
    command = socket->commands.Head();
    if (!command || command->code != COMMAND_CONNECT) return;
    // Taking the command out is what makes the report happen once: a later check finds no connect
    // command and returns.
    socket->commands.Unlink(command);
  }
  int error = socket->connectError;
  if (!error) {
    socklen_t length = sizeof(error);
    // For a connect that ran in the background, SO_ERROR holds its result. It is 0 as well while
    // the connect is still pending, which is why the peer's name is asked for next.
    if (getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  }
  ExeSocketConnectRecord record{};
  record.userValue = command->userValue;
  record.firstByte = command->bytes;
  if (!error) {
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    if (getpeername(socket->fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
      ToNetAddress(peer, &record.peer);
    else
      error = errno;  // not connected yet: a forced check fails the connection
  }
  delete command;
  if (error) {
    // The owner gets a null socket and so has nothing to delete; the layer destroys the object
    // itself.
    socket->notify(nullptr, SOCKET_NOTIFY_FAILED, &record, &socket->userWord);
    Destroy(socket);
    return;
  }
  uint32_t result = socket->notify(socket, SOCKET_NOTIFY_CONNECTED, &record, &socket->userWord);
  // Set after the notification, so data the owner sends from within it is appended to the buffer
  // behind the initial data and can't overtake it.
  socket->flags.fetch_or(SOCK_CONNECTED);
  {
    CritSectLock lock(&socket->lock);
    UpdateInterest(socket);
  }
  // A result of 0 turns the connection down. It already counts as connected, so the end is
  // reported by the posted CLOSE.
  if (!result) {
    ShutdownBoth(socket);
    Post(Message::CLOSE, socket->key);
  }
}

// Notifies the queued send-with-notify commands in order.
void PendingCommands(ExeSocket* socket) {
  for (;;) {
    SocketCommand* command;
    {
      CritSectLock lock(&socket->lock);
      // Checked in each round, as the notification before may have deleted the socket. The lock is
      // released before notifying, so the owner can send from the callback.
      if (socket->deleted) return;
      command = socket->commands.PopHead();
      if (!command) return;
    }
    // The connect command can't turn up here: owners first get the object in the connected
    // notification, after that command was unlinked.
    ASSERTMSG(command->code == COMMAND_SEND_NOTIFY,
              "No valid case for switch variable 'command->code'");
    ExeSocketDataRecord record{};
    record.userValue = command->userValue;
    record.data = command->data;
    record.bytes = command->bytes;
    uint32_t result = socket->notify(socket, SOCKET_NOTIFY_SENT, &record, &socket->userWord);
    delete command;
    // The loop goes on after the shutdown, so commands still queued get their notification too.
    if (!result) ShutdownBoth(socket);
  }
}

// The connection is over: pending notifications, then code 2, once.
void Disconnected(ExeSocket* socket) {
  // An end before the connection was made is the outcome of the connect and is reported as such,
  // not as a disconnect.
  if (!socket->IsConnected()) {
    ConnectCheck(socket);
    return;
  }
  if (socket->IsDisconnected() || socket->deleted) return;
  // Goes before the disconnect notification, so the owner hears about its queued sends first.
  PendingCommands(socket);
  RemoveRow(socket);
  // Set before notifying, so that the owner may call SocketDelete from this very notification
  // without failing its assertion.
  socket->flags.fetch_or(SOCK_DISCONNECTED);
  socket->notify(socket, SOCKET_NOTIFY_DISCONNECTED, nullptr, &socket->userWord);
}

void EndConnection(ExeSocket* socket) {
  ShutdownBoth(socket);
  Post(Message::CLOSE, socket->key);
  // Removes the row, so the CLOSE posted above finds no connection when the thread gets to it.
  Disconnected(socket);
}

void ReadEvent(ExeSocket* socket) {
  while (!socket->deleted && !socket->IsDisconnected()) {
    // With a full buffer the length is 0 and recv returns 0, which ends the connection like the
    // peer's close does.
    ssize_t got = recv(socket->fd, socket->receive + socket->held,
                       SOCKET_RECEIVE_BUFFER - socket->held, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      // An error, the peer's end, or a full buffer its owner does not drain.
      EndConnection(socket);
      return;
    }
    socket->held += uint32_t(got);
    ExeSocketDataRecord record{};
    record.data = socket->receive;
    record.bytes = socket->held;
    uint32_t result = socket->notify(socket, SOCKET_NOTIFY_RECEIVED, &record, &socket->userWord);
    // The owner sees everything held, not just the new part, and says how much it used. With 10
    // bytes held and 5 read it gets 15; if it consumes 12, the last 3 move to the front and the
    // next read writes behind them. Consuming 0 keeps the whole block for the next call.
    if (record.consumed >= socket->held) {
      socket->held = 0;
    } else if (record.consumed) {
      memmove(socket->receive, socket->receive + record.consumed, socket->held - record.consumed);
      socket->held -= record.consumed;
    }
    if (!result) {
      // The shutdown makes epoll report a hang-up, through which the disconnect is then notified.
      ShutdownBoth(socket);
      return;
    }
  }
}

void WriteEvent(ExeSocket* socket) {
  if (!socket->IsConnected() || socket->IsDisconnected() || socket->deleted) return;
  // Carried out of the locked block because EndConnection notifies the owner, who may need the
  // lock to send.
  bool failed;
  {
    CritSectLock lock(&socket->lock);
    failed = !FlushSendBuffer(socket);
    UpdateInterest(socket);
  }
  if (failed) EndConnection(socket);
}

void SocketEvent(ExeSocket* socket, uint32_t events) {
  if (!socket->IsConnected()) {
    // A pending connect is over when the socket turns writable or fails.
    if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) return;
    ConnectCheck(socket);
    // A failed connect has destroyed the object, which lives on just through the caller's
    // reference, so there is nothing more to do with it.
    if (socket->deleted || !socket->IsConnected()) return;
    WriteEvent(socket);  // buffered initial data goes out
  } else if (events & EPOLLOUT) {
    WriteEvent(socket);
  }
  // Reads are drained before the close handling.
  if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) ReadEvent(socket);
  // Reached also when the peer closed just its sending side. ReadEvent may have reported the end
  // already; the flag in Disconnected keeps it to one notification.
  if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !socket->deleted) Disconnected(socket);
}

void HandlePosted(const Posted& posted) {
  // The reference keeps the object alive even if the notification deletes it.
  ExeSocket* socket = Acquire(posted.key);
  if (!socket) return;
  switch (posted.message) {
    case Message::CONNECT_CHECK:
      ConnectCheck(socket);
      break;
    case Message::PENDING_COMMANDS:
      PendingCommands(socket);
      break;
    case Message::CLOSE:
      Disconnected(socket);
      break;
    // Listed to complete the switch; the thread returns on STOP before it would call this
    // function.
    case Message::STOP:
      break;
  }
  Release(socket);
}

uint32_t SocketThreadProc(uintptr_t) {
  SocketState& state = State();
  epoll_event events[64];
  for (;;) {
    // Waits without a time limit; stopping relies on a posted message that makes wakeFd readable.
    int count = epoll_wait(state.epollFd, events, int(arrsize(events)), -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      ASSERTMSG(false, "epoll_wait");
    }
    for (int i = 0; i < count; ++i) {
      // Notifications run with no module context current; each owner sets its own.
      PropContextSet(nullptr);
      // Key 0 marks wakeFd. Other keys are looked up afresh, because an earlier event of the same
      // batch may have destroyed the connection; its row is then gone and the event is skipped.
      uint32_t key = uint32_t(events[i].data.u64);
      if (key) {
        if (ExeSocket* socket = Acquire(key)) {
          SocketEvent(socket, events[i].events);
          Release(socket);
        }
        continue;
      }
      uint64_t value;
      // Clears the eventfd's count before the queue is emptied. A message posted after the last
      // look at the queue raises the count again and wakes the next wait; clearing afterwards
      // could lose that wake.
      while (read(state.wakeFd, &value, sizeof(value)) < 0 && errno == EINTR) {
      }
      for (;;) {
        // The lock covers just the removal, so notifications can post further messages, which this
        // same loop then picks up.
        Posted posted;
        {
          std::lock_guard<std::mutex> lock(state.postLock);
          if (state.posted.empty()) break;
          posted = state.posted.front();
          state.posted.pop_front();
        }
        if (posted.message == Message::STOP) return 0;
        HandlePosted(posted);
        PropContextSet(nullptr);
      }
    }
  }
}

// Starts the socket thread on first use. The caller holds the table lock.
void StartThread() {
  SocketState& state = State();
  if (state.thread) return;
  // Runs once per process; a thread started after a stop finds the descriptors ready.
  if (state.epollFd < 0) {
    state.epollFd = epoll_create1(EPOLL_CLOEXEC);
    state.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERTMSG(state.epollFd >= 0 && state.wakeFd >= 0, "epoll_create1");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = 0;
    epoll_ctl(state.epollFd, EPOLL_CTL_ADD, state.wakeFd, &event);
  }
  state.thread = ThreadCreate(SocketThreadProc, 0, u"W9xSock");
}

// Returns 0 just when the connection has ended, otherwise 1. A return of 1 means the data was
// taken over, by the system or the buffer, not that it has arrived; errors show up later as a
// disconnect.
unsigned SocketSend(ExeSocket* socket, const void* data, unsigned bytes) {
  ASSERT(socket);
  if (socket->IsDisconnected()) return 0;
  const uint8_t* from = static_cast<const uint8_t*>(data);
  CritSectLock lock(&socket->lock);
  // Sending directly while older bytes wait would put the new ones ahead of them. Before the
  // connection is reported, everything is buffered.
  if (socket->IsConnected() && !socket->Buffered()) {
    while (bytes) {
      ssize_t sent = send(socket->fd, from, bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return 1;  // the data is dropped; the socket's close event follows
      }
      from += sent;
      bytes -= unsigned(sent);
    }
  }
  if (bytes) {
    // Drops the sent front once it is at least as long as the rest, so a move never copies more
    // than was already sent: with 100 bytes and 60 sent, 40 are moved; with 30 sent, the buffer is
    // left as it is.
    if (socket->sendOffset && socket->sendOffset >= socket->Buffered()) {
      socket->sendBuffer.erase(socket->sendBuffer.begin(),
                               socket->sendBuffer.begin() + ptrdiff_t(socket->sendOffset));
      socket->sendOffset = 0;
    }
    socket->sendBuffer.insert(socket->sendBuffer.end(), from, from + bytes);
    // Adds up what was ever buffered; sending doesn't lower it.
    State().bufferedBytes.fetch_add(bytes);
    // Bytes now wait, so writability has to be asked for, or nothing would flush them.
    UpdateInterest(socket);
  }
  return 1;
}

unsigned SocketSendNotify(ExeSocket* socket, const void* data, unsigned bytes,
                          uintptr_t userValue) {
  unsigned result = SocketSend(socket, data, bytes);
  if (!result) return 0;
  SocketCommand* command = new SocketCommand{};
  command->code = COMMAND_SEND_NOTIFY;
  command->userValue = userValue;
  // Keeps the caller's pointer without copying; it is handed back in the notification so the owner
  // can tell which block is done.
  command->data = static_cast<const uint8_t*>(data);
  command->bytes = bytes;
  {
    CritSectLock lock(&socket->lock);
    socket->commands.InsertTail(command);
  }
  // The notification comes from the socket thread once the data was accepted; part of it may still
  // wait in sendBuffer.
  Post(Message::PENDING_COMMANDS, socket->key);
  return 1;
}

unsigned SocketConnect(uint32_t* key, const NetAddress* address, ExeSocketNotifyProc notify,
                       uintptr_t, uintptr_t userValue, const void* data, unsigned bytes,
                       uintptr_t, uintptr_t, unsigned sendBufferSize,
                       unsigned receiveBufferSize) {
  ASSERT(key);
  ASSERT(address);
  ASSERT(notify);
  SocketState& state = State();
  // Held to the end of the function. The socket thread needs this lock to look the connection up,
  // so no notification runs before the key is written and the object is complete.
  CritSectLock lock(&state.tableLock);
  StartThread();

  ExeSocket* socket = new ExeSocket;
  socket->notify = notify;
  socket->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket->fd < 0) {
    // The connect goes on without a descriptor: the error is kept and reported by the connect
    // check like any other failure.
    socket->connectError = errno;
  } else {
    int size = int(sendBufferSize);
    // A size of 0 leaves the system's default in place.
    if (size) setsockopt(socket->fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    size = int(receiveBufferSize);
    if (size) setsockopt(socket->fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  }
  // Skips 0 when the counter wraps, because 0 stands for wakeFd in epoll and for any connection in
  // SocketAbortConnect.
  if (++state.lastKey == 0) ++state.lastKey;
  socket->key = *key = state.lastKey;
  state.table.push_back({socket->key, socket->fd, socket, notify});

  ASSERT(!socket->IsConnected() && !socket->IsDisconnected());
  SocketCommand* command = new SocketCommand{};
  command->code = COMMAND_CONNECT;
  command->userValue = userValue;
  // data is read just when bytes isn't 0, so it may be null for a connect without initial data.
  command->bytes = bytes ? static_cast<const uint8_t*>(data)[0] : 0;
  socket->commands.InsertTail(command);
  // Not connected yet, so this puts the data into the buffer; the first write event after the
  // connect sends it.
  if (bytes) SocketSend(socket, data, bytes);

  unsigned result = 0;
  if (socket->fd >= 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = address->port;
    to.sin_addr.s_addr = address->address;
    int rc;
    do {
      rc = connect(socket->fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    } while (rc < 0 && errno == EINTR);
    // A connect retried after an interruption reports that it is under way.
    if (rc < 0 && errno != EINPROGRESS && errno != EALREADY) socket->connectError = errno;
    // 0 for a connect that finished at once, the translated error for one that failed, would-block
    // for one under way. In each case the outcome is also notified from the socket thread.
    result = rc == 0 ? 0
             : socket->connectError ? ExeSocketErrorFromErrno(socket->connectError)
                                    : unsigned(SOCKET_ERROR_WOULD_BLOCK);
  } else {
    result = ExeSocketErrorFromErrno(socket->connectError);
  }
  if (socket->connectError) {
    // The outcome still arrives once, as code 0, from the socket thread.
    Post(Message::CONNECT_CHECK, socket->key);
    return result;
  }
  // Only now: a socket that has not started connecting reports a hang-up.
  CritSectLock objectLock(&socket->lock);
  epoll_event event{};
  event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
  event.data.u64 = socket->key;
  epoll_ctl(state.epollFd, EPOLL_CTL_ADD, socket->fd, &event);
  // Records what was registered; a nonzero value also tells UpdateInterest and RemoveRow that the
  // socket is in the epoll set.
  socket->interest = event.events;
  return result;
}

// Forces a connect check on the matching connections, or on each one with this notify procedure
// when key is 0. One still pending has no peer yet and fails; one already reported as connected
// ignores the check.
void SocketAbortConnect(ExeSocketNotifyProc notify, uint32_t key) {
  SocketState& state = State();
  CritSectLock lock(&state.tableLock);
  for (const Row& row : state.table)
    if (row.notify == notify && (!key || row.key == key)) Post(Message::CONNECT_CHECK, row.key);
}

// Shuts the connection down and leaves the object to its owner. With postClose the end is also
// posted as a message, so it doesn't depend on an epoll event.
void SocketDisconnect(ExeSocket* socket, unsigned postClose) {
  ASSERT(socket);
  ShutdownBoth(socket);
  if (postClose) Post(Message::CLOSE, socket->key);
}

void SocketDelete(ExeSocket* socket) {
  ASSERT(socket);
  // A live connection must be disconnected and reported first. Commands still queued are freed
  // without a notification.
  ASSERT(socket->IsDisconnected() || !socket->IsConnected());
  Destroy(socket);
}

void SocketSetDelay(ExeSocket* socket, unsigned on) {
  ASSERT(socket);
  // The option is the inverse of the argument: delaying on means TCP_NODELAY off.
  int noDelay = on ? 0 : 1;
  setsockopt(socket->fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
}

}  // namespace

// Translates errno values to the numbers this layer returns to its callers. Some share a result,
// such as EACCES and EPERM with 10013, and an unlisted value gives 10022, the same as EINVAL, so
// the translation can't be reversed.
unsigned ExeSocketErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case EINTR:
      return 10004;
    case EBADF:
      return 10009;
    case EACCES:
    case EPERM:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
    case ENFILE:
      return 10024;
    case EAGAIN:
    case EINPROGRESS:
      return SOCKET_ERROR_WOULD_BLOCK;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EMSGSIZE:
      return 10040;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
    case EPIPE:
      return 10054;
    case ENOBUFS:
    case ENOMEM:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return SOCKET_ERROR_NOT_CONNECTED;
    case ESHUTDOWN:
      return 10058;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return 10061;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    default:
      return 10022;
  }
}

void SocketThreadStop() {
  SocketState& state = State();
  ThreadHandle* thread;
  {
    CritSectLock lock(&state.tableLock);
    thread = state.thread;
    if (!thread) return;
    // Cleared under the table lock, so a second stop returns early and a later connect starts a
    // new thread.
    state.thread = nullptr;
    Post(Message::STOP, 0);
  }
  // Waits without the table lock: the thread may still be handling messages queued ahead of STOP
  // and needs that lock to find their connections.
  ThreadWaitClose(thread);
  std::lock_guard<std::mutex> lock(state.postLock);
  // Messages queued behind STOP were not handled; clearing them keeps them from a thread started
  // later.
  state.posted.clear();
}

// A running total for tests: two sends that buffer 10 and 20 bytes give 30, even after both have
// gone out.
uint64_t ExeSocketTestBufferedBytes() { return State().bufferedBytes.load(); }

// The socket module's slots of the operations table.
unsigned ExeOpSocketConnect(uint32_t* key, const NetAddress* address, ExeSocketNotifyProc notify,
                            uintptr_t reserved1, uintptr_t userValue, const void* data,
                            unsigned bytes, uintptr_t reserved2, uintptr_t reserved3,
                            unsigned sendBufferSize, unsigned receiveBufferSize) {
  return SocketConnect(key, address, notify, reserved1, userValue, data, bytes, reserved2,
                       reserved3, sendBufferSize, receiveBufferSize);
}
void ExeOpSocketAbortConnect(ExeSocketNotifyProc notify, uint32_t key) {
  SocketAbortConnect(notify, key);
}
unsigned ExeOpSocketSend(ExeSocket* socket, const void* data, unsigned bytes) {
  return SocketSend(socket, data, bytes);
}
unsigned ExeOpSocketSendNotify(ExeSocket* socket, const void* data, unsigned bytes,
                               uintptr_t userValue) {
  return SocketSendNotify(socket, data, bytes, userValue);
}
void ExeOpSocketDisconnect(ExeSocket* socket, unsigned postClose) {
  SocketDisconnect(socket, postClose);
}
void ExeOpSocketDelete(ExeSocket* socket) { SocketDelete(socket); }
void ExeOpSocketSetDelay(ExeSocket* socket, unsigned on) { SocketSetDelay(socket, on); }
