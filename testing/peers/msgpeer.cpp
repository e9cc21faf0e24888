// The server's side of a message connection's opening.
#include "testing/peers/msgpeer.h"

#include <cstdio>

#include "net/msg/msgtest.h"
#include "net/msg/msgtest_socket.h"

namespace {

uint32_t OnHandshake(uintptr_t, uint32_t) { return 1; }

// Up to n bytes within timeoutMs per wait: fewer when the client ends or stalls.
std::vector<uint8_t> ReadBounded(int fd, size_t n, int timeoutMs) {
  std::vector<uint8_t> out;
  uint8_t buffer[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) break;
    // Asking for no more than is missing leaves later bytes in the socket for the next reader:
    // with n = 6000, a full first read of 4096 is followed by one of at most 1904.
    ssize_t got = recv(fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
    if (got <= 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

}  // namespace

uint32_t PeerSink::Dispatch(const void* record, uintptr_t param) {
  auto* sink = reinterpret_cast<PeerSink*>(param);
  // A zero param gives a null sink, and the message is then refused with 0.
  return sink && sink->OnPeerRecord(static_cast<const uint8_t*>(record)) ? 1 : 0;
}

MsgConn* PeerOpen(int fd, uint32_t protocol, size_t connectSize, const PeerOpening& opening,
                  std::vector<uint8_t>* connectBytes, bool* refused) {
  if (refused) *refused = false;
  std::vector<uint8_t> connect = ReadBounded(fd, connectSize, opening.timeoutMs);
  if (connectBytes) *connectBytes = connect;
  if (connect.size() != connectSize) return nullptr;
  std::vector<uint8_t> header = ReadBounded(fd, 2, opening.timeoutMs);
  // The second byte counts the whole record, header included: 66 means 64 bytes of public value
  // follow, and 2 or less would leave none.
  if (header.size() != 2 || header[0] != MSGCONN_RECORD_PUBLIC || header[1] <= 2) return nullptr;
  std::vector<uint8_t> clientPublic = ReadBounded(fd, header[1] - 2u, opening.timeoutMs);
  if (clientPublic.size() != header[1] - 2u) return nullptr;
  if (opening.beforeKey) opening.beforeKey();
  if (opening.refuseStatus) {
    // Type, total length, then the status low byte first: 0x12345678 goes out as 78 56 34 12.
    std::vector<uint8_t> status = {MSGCONN_RECORD_STATUS, 6};
    for (int k = 0; k < 4; ++k) status.push_back(uint8_t(opening.refuseStatus >> (8 * k)));
    SendAll(fd, status);
    if (refused) *refused = true;
    return nullptr;
  }
  uint8_t nonce[20], key[20], secret[20];
  for (int k = 0; k < 20; ++k) {
    nonce[k] = uint8_t(k * 7 + 3);
    secret[k] = uint8_t(200 - k);
  }
  // The key is worked out from the client's public value and the nonce; the client is sent the
  // nonce alone, in a record of 2 + 20 = 22 bytes.
  MsgTestServerKey(clientPublic.data(), uint32_t(clientPublic.size()), nonce, key);
  std::vector<uint8_t> reply = {MSGCONN_RECORD_KEY, 22};
  reply.insert(reply.end(), nonce, nonce + 20);
  SendAll(fd, reply);
  MsgConn* conn = MsgConnCreate(nullptr, protocol, OnHandshake, MSG_KEY_PARAM_BYTES,
                                MsgTestServerParams().params, 20, secret);
  if (!conn) return nullptr;
  // The connection takes its key as a received record, so one is built here and fed in before the
  // caller passes on any client bytes. If it is turned down, conn must be destroyed here, as the
  // caller gets null.
  std::vector<uint8_t> keyRecord = MsgTestKeyRecord(secret, key);
  if (!MsgConnReceive(conn, keyRecord.data(), uint32_t(keyRecord.size()), 0)) {
    MsgConnDestroy(conn, 0, 0);
    return nullptr;
  }
  return conn;
}

std::string PeerKeyParamsText() {
  std::string text;
  char digits[3];
  for (uint8_t b : MsgTestServerParams().params) {
    snprintf(digits, sizeof(digits), "%02X", b);
    text += digits;
  }
  return text;
}

std::string PeerFoldConstantsText() {
  const MsgFoldConstants fold = MsgTestFold();
  std::string text;
  char word[16];
  for (uint32_t k : fold.k) {
    // Empty text marks the first word, which gets no separator. The longest piece is 2 + 8
    // characters and the terminator.
    snprintf(word, sizeof(word), "%s%X", text.empty() ? "" : ", ", k);
    text += word;
  }
  for (uint32_t m : fold.m) {
    snprintf(word, sizeof(word), ", %X", m);
    text += word;
  }
  return text;
}
