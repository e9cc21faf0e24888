/*
 * Plays a file server over loopback TCP for tests of a downloading client, and adds a second
 * server that accepts connections but never answers. Serve checks the client's opening, sends an
 * info message and then alternates between ReadMessages, which queues file requests, and SendFile,
 * which sends compressed data no faster than the client acknowledges it. Tests supply the files
 * and a script of faults, guarded by m_lock. Take consumes a fault where it applies, and only from
 * the front of the script, so faults occur in the order they were scripted.
 */
#include "testing/peers/fcfakeserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/compress/compress.h"
#include "base/rtl/crc32.h"
#include "base/rtl/endian.h"

namespace {

constexpr unsigned MAX_BODY = 6000;  // data messages above 1460 bytes, below 32768
constexpr unsigned MAX_PAIRS = 16;    // file requests in one message
constexpr unsigned MAX_WAITING = 4096;  // requests asked for and not yet sent

// send may take part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed by the
// client into a false result instead of a SIGPIPE.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

uint32_t FakeFileCrc(uint32_t fileId, const std::vector<uint8_t>& data) {
  uint8_t id[4];
  StoreU32(id, fileId);
  // The checksum runs on from the data into the file id, so equal contents under two ids have
  // different checksums.
  return Crc32(Crc32(0, data.data(), data.size()), id, 4);
}

FakeFileServer::FakeFileServer(unsigned port) : m_listener(INADDR_LOOPBACK, port) {
  m_files[UNREQUESTED_ID] = {1, 2, 3, 4, 5, 6, 7, 8};
  m_listener.Start(
      [this](int fd) {
        Conn c;
        c.fd = fd;
        Serve(c);
      },
      [this] {
        m_silent = false;
        m_stalled = false;
      });
}

FakeFileServer::~FakeFileServer() {
  // Set before Stop so that the serving loops, which test it between short waits, come to an end.
  m_stop = true;
  m_listener.Stop();
}

void FakeFileServer::SetFile(uint32_t fileId, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> g(m_lock);
  m_files[fileId] = std::move(data);
}

void FakeFileServer::SetInfo(uint32_t programFileId, uint32_t depListFileId, uint32_t third) {
  std::lock_guard<std::mutex> g(m_lock);
  m_programFileId = programFileId;
  m_depFileId = depListFileId;
  m_third = third;
}

void FakeFileServer::Script(Misbehave what) {
  std::lock_guard<std::mutex> g(m_lock);
  m_script.push_back(what);
}

std::vector<std::pair<uint32_t, uint32_t>> FakeFileServer::Requests() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_requests;
}

std::vector<uint32_t> FakeFileServer::ChunkSizes() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_chunkSizes;
}

void FakeFileServer::HoldFiles(bool hold) { m_hold = hold; }

FakeFileServer::Misbehave FakeFileServer::Take(Misbehave what) {
  std::lock_guard<std::mutex> g(m_lock);
  // A later entry waits for its turn: with BAD_FILE then TWICE scripted, the first file gets the
  // bad checksum and the second is sent twice.
  if (!m_script.empty() && m_script.front() == what) {
    m_script.erase(m_script.begin());
    return what;
  }
  return NONE;
}

bool FakeFileServer::Refuse(Conn& c, const std::string& what) {
  // Marks the connection so that Serve does not count it as a drop too. The callers release m_lock
  // before this, so the log callback runs without it.
  c.refused = true;
  ++m_refusals;
  if (m_log) m_log("file server: " + what + "; connection closed");
  return false;
}

bool FakeFileServer::SendMsg(Conn& c, uint8_t type, const std::vector<uint8_t>& body, uint8_t seq) {
  if (Take(SEQ_PLUS_2)) seq = uint8_t(seq + 2);
  std::vector<uint8_t> m(4);
  m[0] = seq;
  m[1] = type;
  m.insert(m.end(), body.begin(), body.end());
  // The length includes the 4-byte header, so a 28-byte body is announced as 32.
  StoreU16(m.data() + 2, uint16_t(m.size()));
  return WriteAll(c.fd, m.data(), m.size());
}

// Reads what the client sent (waiting up to 20 ms when wait is set) and acts on
// each whole message; false when the client closed the connection or sent a
// message the protocol does not allow (refused).
bool FakeFileServer::ReadMessages(Conn& c, bool wait) {
  pollfd p{c.fd, POLLIN, 0};
  int ready = poll(&p, 1, wait ? 20 : 0);
  if (ready > 0) {
    uint8_t buf[4096];
    ssize_t got = recv(c.fd, buf, sizeof(buf), 0);
    if (got <= 0) return false;
    c.in.insert(c.in.end(), buf, buf + got);
  }
  while (c.in.size() >= 4) {
    unsigned len = LoadU16(c.in.data() + 2);
    // A length below 4 would make bodyBytes wrap around, and a length of 0 would never advance the
    // loop.
    if (len < 4) return Refuse(c, "a message of length " + std::to_string(len));
    // An incomplete message stays in c.in until a later read brings the rest.
    if (c.in.size() < len) break;
    uint8_t seq = c.in[0];
    uint8_t type = c.in[1];
    const uint8_t* body = c.in.data() + 4;
    const unsigned bodyBytes = len - 4;
    // Later messages to the client carry this number.
    c.lastSeq = seq;
    std::unique_lock<std::mutex> g(m_lock);
    switch (type) {
      case 3:
        if (!bodyBytes || bodyBytes % 8) {
          g.unlock();
          return Refuse(c, "a request of " + std::to_string(bodyBytes) + " bytes");
        }
        if (bodyBytes / 8 > MAX_PAIRS || c.queue.size() + bodyBytes / 8 > MAX_WAITING) {
          g.unlock();
          return Refuse(c, "too many file requests");
        }
        // Each 8 bytes are a file id and the id of its delta base, so a 24-byte body queues three
        // files.
        for (unsigned i = 0; i + 8 <= bodyBytes; i += 8) {
          Queued q{LoadU32(body + i), LoadU32(body + i + 4)};
          m_requests.push_back({q.fileId, q.deltaBase});
          c.queue.push_back(q);
        }
        m_maxBatch = std::max(m_maxBatch.load(), bodyBytes / 8);
        // The file being sent (if any) was asked for too.
        m_maxQueued = std::max(m_maxQueued.load(), unsigned(c.queue.size()) + (c.sending ? 1 : 0));
        break;
      case 7:
      case 8:
      case 15:
      case 16: {
        const unsigned expected = type == 7 ? 4 : type == 16 ? 8 : 0;
        if (bodyBytes != expected) {
          g.unlock();
          return Refuse(c, "message type " + std::to_string(type) + " with " +
                               std::to_string(bodyBytes) + " bytes");
        }
        if (type == 7) {
          // The clamp keeps the unsigned count from wrapping: acknowledging 150 with 100
          // outstanding leaves 0.
          c.unacked -= std::min(c.unacked, LoadU32(body));
        } else if (type == 8) {
          ++m_keepAlives;
        } else if (type == 15) {
          ++m_cancels;
          // Only waiting requests are dropped. A file already being sent continues, and Serve
          // answers the cancel after it.
          c.queue.clear();
          c.cancelAnswer = true;
        } else {
          c.chunk = LoadU32(body + 4);
          m_chunkSizes.push_back(c.chunk);
        }
        break;
      }
      default:
        g.unlock();
        return Refuse(c, "an unknown message type " + std::to_string(type));
    }
    g.unlock();
    // Erased last, because body points into c.in.
    c.in.erase(c.in.begin(), c.in.begin() + len);
  }
  return true;
}

bool FakeFileServer::SendFile(Conn& c, const Queued& q) {
  std::vector<uint8_t> data, old;
  {
    std::unique_lock<std::mutex> g(m_lock);
    auto it = m_files.find(q.fileId);
    if (it == m_files.end()) {
      // Nothing to send: the client waits.
      g.unlock();
      char line[64];
      snprintf(line, sizeof(line), "file server: file %08x is not served", q.fileId);
      if (m_log) m_log(line);
      return true;
    }
    // Copies are taken so that compressing and sending run without the lock while a test may
    // replace the file.
    data = it->second;
    auto o = m_files.find(q.deltaBase);
    // A base of 0, or one that is not served, leaves old empty, and the file is compressed without
    // a base.
    if (q.deltaBase && o != m_files.end()) old = o->second;
  }
  std::vector<uint8_t> packed(data.size());
  unsigned packedBytes = 0;
  CmpCompress(packed.data(), &packedBytes, data.data(), unsigned(data.size()),
              old.empty() ? nullptr : old.data(), unsigned(old.size()), 0);
  packed.resize(packedBytes);
  uint32_t crc = FakeFileCrc(q.fileId, data);
  // BAD_DELTA is taken only if there is a base, so it stays scripted until a delta is sent.
  // Flipping one bit guarantees a mismatch.
  if ((!old.empty() && Take(BAD_DELTA)) || Take(BAD_FILE)) crc ^= 1;
  uint32_t outBytes = uint32_t(data.size());
  if (Take(SIZE_ZERO)) outBytes = 0;
  if (Take(SIZE_HUGE)) outBytes = 66060289;
  std::vector<uint8_t> header(16);
  StoreU32(header.data(), q.fileId);
  StoreU32(header.data() + 4, outBytes);
  StoreU32(header.data() + 8, uint32_t(packed.size()));
  StoreU32(header.data() + 12, crc);
  if (!SendMsg(c, 5, header, c.lastSeq)) return false;
  bool closeMid = Take(CLOSE_MID_FILE);
  bool stallMid = Take(STALL_MID_FILE);
  size_t at = 0;
  while (at < packed.size()) {
    if (m_stop) return false;
    // The window is full or files are held: acknowledgements are read until sending may go on,
    // with m_stop tested on each pass.
    if (m_hold || c.unacked >= c.chunk) {
      if (!ReadMessages(c, true)) return false;
      continue;
    }
    if (closeMid && at >= packed.size() / 2) {
      c.closed = true;
      return false;
    }
    if (stallMid && at >= packed.size() / 2) {
      m_stalled = true;
      // Keeps reading without advancing, so the stall ends when the client closes the connection
      // or the server stops.
      if (!ReadMessages(c, true)) return false;
      continue;
    }
    // With a chunk of 10000, 7000 bytes unacknowledged and 9000 left, the next piece is 3000
    // bytes.
    size_t n = std::min<size_t>({packed.size() - at, MAX_BODY, c.chunk - c.unacked});
    // Cuts the piece so that it ends exactly at the half: for 9000 packed bytes the first is 4500,
    // not 6000, and the checks above then fire.
    if (closeMid || stallMid) n = std::min(n, std::max<size_t>(1, packed.size() / 2 - at));
    std::vector<uint8_t> body(packed.begin() + long(at), packed.begin() + long(at + n));
    if (!SendMsg(c, 6, body, c.lastSeq)) return false;
    at += n;
    c.unacked += uint32_t(n);
  }
  c.lastFile = q.fileId;
  ++m_filesSent;
  return true;
}

void FakeFileServer::Serve(Conn& c) {
  // The opening: 21 bytes.
  std::vector<uint8_t> opening;
  for (int i = 0; i < 500 && opening.size() < 21 && !m_stop; ++i) {
    pollfd p{c.fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    uint8_t buf[21];
    // Asks just for the missing bytes, so messages that follow the opening remain in the socket
    // for ReadMessages.
    ssize_t got = recv(c.fd, buf, 21 - opening.size(), 0);
    if (got <= 0) return;
    opening.insert(opening.end(), buf, buf + got);
  }
  static const uint8_t expected[21] = {1, 0, 0, 0, 0, 0xF1, 0, 0x10, 0, 1, 0,
                                       0, 0, 0, 0, 0, 0,    0, 0,    0, 0};
  if (opening.size() != 21 || memcmp(opening.data(), expected, 21) != 0) {
    ++m_badOpenings;
    if (m_log) m_log("file server: a wrong opening; connection closed");
    return;
  }
  std::vector<uint8_t> info(28, 0);
  {
    std::lock_guard<std::mutex> g(m_lock);
    StoreU32(info.data(), m_third);
    StoreU32(info.data() + 4, m_depFileId);
    StoreU32(info.data() + 8, m_programFileId);
  }
  // Outside the block above because Take locks m_lock itself.
  if (Take(PROGRAM_ID_ZERO)) StoreU32(info.data() + 8, 0);
  if (!SendMsg(c, 2, info, c.lastSeq)) return;
  bool silent = false;
  while (!m_stop) {
    // Waits for the client only when there is nothing to send: a wait per file
    // made every transfer of many small files take 20 ms a file.
    const bool idle = silent || c.queue.empty() || m_hold;
    if (!ReadMessages(c, idle)) {
      if (!c.refused) ++m_drops;
      return;
    }
    // Handled before the test for an empty queue, since the cancel has just emptied it.
    if (c.cancelAnswer) {
      c.cancelAnswer = false;
      std::vector<uint8_t> body(4);
      StoreU32(body.data(), c.lastFile);
      if (!SendMsg(c, 15, body, c.lastSeq)) return;
    }
    if (silent || c.queue.empty() || m_hold) continue;
    Queued q = c.queue.front();
    c.queue.erase(c.queue.begin());
    if (Take(SILENCE)) {
      // The request has been removed and gets no answer, but the loop goes on reading to notice
      // when the client leaves.
      silent = true;
      m_silent = true;
      continue;
    }
    if (Take(UNREQUESTED)) {
      if (!SendFile(c, {UNREQUESTED_ID, 0})) return;
    }
    bool twice = Take(TWICE);
    // The file has left the queue, so this flag lets ReadMessages count it: three waiting plus
    // this one make four.
    c.sending = true;
    bool sent = SendFile(c, q);
    c.sending = false;
    if (!sent) {
      // A close made by the script or a refusal is not counted as the client dropping the
      // connection.
      if (!c.closed && !c.refused) ++m_drops;
      return;
    }
    if (twice && !SendFile(c, q)) return;
  }
}

SilentFileServer::SilentFileServer() {
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is 0 here, so the system picks a free one, which getsockname then reports.
  bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  listen(m_listen, 16);
  socklen_t len = sizeof(a);
  getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
  m_port = ntohs(a.sin_port);
  m_thread = std::thread([this] { Run(); });
}

SilentFileServer::~SilentFileServer() {
  m_stop = true;
  // Run polls and accepts on m_listen, so it must have ended before the socket is closed.
  m_thread.join();
  close(m_listen);
}

void SilentFileServer::Run() {
  std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
  while (!m_stop) {
    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
    // Entry 0 is the listener and is skipped. Going backwards lets an erase leave the entries
    // still to be visited in place.
    for (size_t i = fds.size(); i-- > 1;) {
      if (!fds[i].revents) continue;
      uint8_t buf[512];
      if (recv(fds[i].fd, buf, sizeof(buf), 0) > 0) continue;
      close(fds[i].fd);
      fds.erase(fds.begin() + long(i));
      ++m_closed;
    }
    if (fds[0].revents & POLLIN) {
      int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        fds.push_back({fd, POLLIN, 0});
        ++m_accepted;
      }
    }
  }
  // Clients still connected at the stop are closed here without adding to m_closed.
  for (size_t i = 1; i < fds.size(); ++i) close(fds[i].fd);
}
