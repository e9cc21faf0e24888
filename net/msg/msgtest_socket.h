// A loopback server's plumbing for tests: a listening socket on 127.0.0.1 and
// bounded reads and writes of a peer's side (every wait ends after 10 s).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/os/addr.h"

struct Listener {
  int fd = -1;
  NetAddress address{};
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in));
    listen(fd, 4);
    socklen_t length = sizeof(in);
    getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    address.family = NET_FAMILY_IPV4;
    address.port = in.sin_port;
    address.address = in.sin_addr.s_addr;
  }
  ~Listener() { close(fd); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int Accept(int timeoutMs = 10000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// Up to n bytes: fewer when the peer ends or 10 s pass without data.
inline std::vector<uint8_t> ReadExactly(int fd, size_t n) {
  std::vector<uint8_t> out;
  uint8_t buffer[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) break;
    ssize_t got = recv(fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
    if (got <= 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

inline void SendAll(int fd, const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t sent = 0;
  while (sent < bytes) {
    ssize_t n = send(fd, p + sent, bytes - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += size_t(n);
  }
}
inline void SendAll(int fd, const std::vector<uint8_t>& data) {
  SendAll(fd, data.data(), data.size());
}
