// Tests of the crash-report mail: a mail sink on 127.0.0.1 of the tests' own.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Where the sink closes the connection.
enum class CloseAt { Never, After354, AfterMessage, AfterQuitReply };

struct SinkScript {
  CloseAt closeAt = CloseAt::AfterQuitReply;
  bool multiLine = false;  // "250-" lines before each final 250
  bool split = false;      // replies sent a byte at a time
  bool silent = false;     // accepts, then never replies
};

// A mail sink on 127.0.0.1 serving one connection on a thread of its own. It
// records every byte received, the commands outside the message and the
// message with its dots un-stuffed. Every wait is bounded.
class Sink {
 public:
  explicit Sink(SinkScript script = {}) : m_script(script) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t size = sizeof(a);
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    EXPECT_EQ(listen(m_listen, 4), 0);
    m_thread = std::thread([this] { Serve(); });
  }
  ~Sink() {
    m_stop = true;
    m_thread.join();
    close(m_listen);
  }
  // Waits until the connection has ended (bounded); false when none came.
  bool WaitDone(int ms = 30000) {
    for (int i = 0; i < ms / 10 && !m_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_done;
  }

  uint16_t port = 0;
  std::atomic<bool> connected{false};
  std::string raw;                    // every byte received
  std::vector<std::string> commands;  // lines outside the message
  std::string message;                // un-stuffed, lines joined by CR LF
  bool messageEnded = false;          // the line "." arrived

 private:
  bool Poll(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
  }
  void Reply(int fd, const std::string& text) {
    std::string all = text;
    if (m_script.multiLine && text.rfind("250 ", 0) == 0) all = "250-sink\r\n250-SIZE 1000000\r\n" + text;
    if (m_script.split) {
      for (char c : all) send(fd, &c, 1, MSG_NOSIGNAL);
    } else {
      send(fd, all.data(), all.size(), MSG_NOSIGNAL);
    }
  }
  // One line (without CR LF) or false when the peer closed or went quiet.
  bool Line(int fd, std::string* line) {
    for (;;) {
      size_t end = m_pending.find("\r\n");
      if (end != std::string::npos) {
        *line = m_pending.substr(0, end);
        m_pending.erase(0, end + 2);
        return true;
      }
      if (!Poll(fd, 20000)) return false;
      char buffer[4096];
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) return false;
      raw.append(buffer, size_t(n));
      m_pending.append(buffer, size_t(n));
      // The report server's leading byte comes before any command.
      if (raw.size() == size_t(n) && m_pending[0] == 8) m_pending.erase(0, 1);
    }
  }
  void Serve() {
    int fd = -1;
    while (!m_stop && fd < 0)
      if (Poll(m_listen, 50)) fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    connected = true;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (m_script.silent) {
      std::string line;
      while (Line(fd, &line)) {
      }
    } else {
      Converse(fd);
    }
    close(fd);
    m_done = true;
  }
  void Converse(int fd) {
    Reply(fd, "220 sink ready\r\n");
    std::string line;
    while (Line(fd, &line)) {
      commands.push_back(line);
      if (line == "data") {
        Reply(fd, "354 go ahead\r\n");
        if (m_script.closeAt == CloseAt::After354) return;
        while (Line(fd, &line) && line != ".") {
          if (line[0] == '.') line.erase(0, 1);
          message += line + "\r\n";
        }
        messageEnded = line == ".";
        if (m_script.closeAt == CloseAt::AfterMessage) return;
        Reply(fd, "250 queued\r\n");
      } else if (line == "quit") {
        Reply(fd, "221 bye\r\n");
        if (m_script.closeAt == CloseAt::AfterQuitReply) return;
      } else {
        Reply(fd, "250 ok\r\n");
      }
    }
  }

  SinkScript m_script;
  int m_listen = -1;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_done{false};
  std::string m_pending;
};
