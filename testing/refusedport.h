// A loopback TCP port where nothing listens, for tests of refused connections.
// Header only, so that test peers built into fuzz targets can use it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket bound to 127.0.0.1 on a port of the system's choice and closed
// again: a connection to that port is refused. Host byte order; 0 when no
// socket could be bound.
inline unsigned TestRefusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(in);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) == 0;
  close(fd);
  return ok ? ntohs(in.sin_port) : 0;
}
