// The crash-report mail: the reply-driven dialogue and its socket.
#include "base/os/exe/errdump/errmail.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/os/exe/errdump/errfmt.h"
#include "base/os/ostime.h"
#include "base/rtl/time.h"

namespace {

std::atomic<ErrMailConnectSeam> s_connectSeam{nullptr};
std::atomic<void*> s_connectContext{nullptr};

// --- reading reply lines

// Keeps a partial line across reads; a line longer than ERR_MAIL_LINE_BYTES is
// skipped whole (up to its line feed).
class LineReader {
 public:
  explicit LineReader(ErrMailTransport* transport) : m_transport(transport) {}

  // 1 and the line (without its CR LF), 0 when the peer closed, -1 on failure.
  int Next(const char** line, size_t* length) {
    for (;;) {
      while (m_at < m_have) {
        char c = m_input[m_at++];
        if (c == '\n') {
          bool skipped = m_skipping;
          m_skipping = false;
          size_t n = m_used;
          m_used = 0;
          if (skipped) continue;
          if (n && m_line[n - 1] == '\r') --n;
          *line = m_line;
          *length = n;
          return 1;
        }
        if (m_skipping) continue;
        if (m_used == ERR_MAIL_LINE_BYTES) {
          m_skipping = true;
          m_used = 0;
          continue;
        }
        m_line[m_used++] = c;
      }
      long n = m_transport->Receive(m_input, sizeof(m_input));
      if (n <= 0) return n == 0 ? 0 : -1;
      m_have = size_t(n);
      m_at = 0;
    }
  }

 private:
  ErrMailTransport* m_transport;
  char m_input[4096];
  size_t m_have = 0, m_at = 0;
  char m_line[ERR_MAIL_LINE_BYTES];
  size_t m_used = 0;
  bool m_skipping = false;
};

// Whether the line begins with the pattern ("?" matches any character).
bool Matches(const char* line, size_t length, const char* pattern) {
  size_t n = strlen(pattern);
  if (length < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (pattern[i] != '?' && pattern[i] != line[i]) return false;
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A final reply line with a 4xx or 5xx code: the server refused the step.
bool IsRefusal(const char* line, size_t length) {
  return length >= 4 && (line[0] == '4' || line[0] == '5') && IsDigit(line[1]) &&
         IsDigit(line[2]) && line[3] == ' ';
}

// --- writing

// Collects output into chunks for the transport. The message text goes through
// Data(): every bare CR and bare LF becomes CR LF and a "." that starts a line
// is doubled, so that no text of the report can end the mail early.
class Writer {
 public:
  explicit Writer(ErrMailTransport* transport) : m_transport(transport) {}

  void Raw(const char* text) { Raw(text, strlen(text)); }
  void Raw(const char* text, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) Put(text[i]);
  }
  void Data(const char* text) {
    for (const char* p = text; *p; ++p) {
      char c = *p;
      if (m_afterCr) {
        m_afterCr = false;
        Put('\n');
        m_lineStart = true;
        if (c == '\n') continue;
      }
      if (c == '\r') {
        Put('\r');
        m_afterCr = true;
        continue;
      }
      if (c == '\n') {
        Put('\r');
        Put('\n');
        m_lineStart = true;
        continue;
      }
      if (m_lineStart && c == '.') Put('.');
      Put(c);
      m_lineStart = false;
    }
  }
  // Ends the message data: its line is ended, then the line holding ".".
  void EndData() {
    if (m_afterCr) {
      Put('\n');
      m_afterCr = false;
      m_lineStart = true;
    }
    if (!m_lineStart) Raw("\r\n");
    Raw(".\r\n");
    m_lineStart = true;
  }
  bool Flush() {
    bool ok = m_ok && (m_used == 0 || m_transport->Send(m_buffer, m_used));
    m_used = 0;
    m_ok = ok;
    return ok;
  }

 private:
  void Put(char c) {
    if (m_used == sizeof(m_buffer)) Flush();
    m_buffer[m_used++] = c;
  }
  ErrMailTransport* m_transport;
  char m_buffer[4096];
  size_t m_used = 0;
  bool m_ok = true;
  bool m_lineStart = true;
  bool m_afterCr = false;
};

// The recipients: leading blanks skipped, each up to the next ";" (trailing
// blanks dropped, empty entries left out).
struct Recipient {
  const char* text;
  size_t length;
};
const char* NextRecipient(const char* list, Recipient* out) {
  while (list && *list) {
    while (*list == ' ') ++list;
    const char* end = strchr(list, ';');
    size_t length = end ? size_t(end - list) : strlen(list);
    const char* next = end ? end + 1 : list + length;
    while (length && list[length - 1] == ' ') --length;
    if (length) {
      *out = {list, length};
      return next;
    }
    list = next;
  }
  return nullptr;
}

// --- the socket

class SocketTransport : public ErrMailTransport {
 public:
  SocketTransport(int fd, uint32_t deadline) : m_fd(fd), m_deadline(deadline) {}
  bool Send(const char* data, size_t bytes) override {
    while (bytes) {
      if (!Wait(POLLOUT)) return false;
      ssize_t n = send(m_fd, data, bytes, MSG_NOSIGNAL);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      data += n;
      bytes -= size_t(n);
    }
    return true;
  }
  long Receive(char* buffer, size_t bytes) override {
    for (;;) {
      if (!Wait(POLLIN)) return -1;
      ssize_t n = recv(m_fd, buffer, bytes, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return n < 0 ? -1 : long(n);
    }
  }
  // Waits until the socket is ready, within the deadline.
  bool Wait(short events) {
    for (;;) {
      int32_t left = TimeDiff(m_deadline, ExeTimeGetMs());
      if (left <= 0) return false;
      pollfd p{m_fd, events, 0};
      int r = poll(&p, 1, int(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      return true;  // readable, writable, or an error the next call reports
    }
  }

 private:
  int m_fd;
  uint32_t m_deadline;
};

// Connects to one address within the deadline; the socket or -1. *fatal is set
// when no socket can be made at all.
int Connect(uint32_t address, uint32_t port, uint32_t deadline, bool* fatal) {
  if (ErrMailConnectSeam seam = s_connectSeam.load()) {
    int fd = seam(s_connectContext.load(), address, port);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *fatal = true;
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = htonl(address);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0) return fd;
  if (errno == EINPROGRESS) {
    SocketTransport waiter(fd, deadline);
    int error = 0;
    socklen_t size = sizeof(error);
    if (waiter.Wait(POLLOUT) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
        error == 0)
      return fd;
  }
  close(fd);
  return -1;
}

}  // namespace

bool ErrMailSplitServer(const char* server, char* host, size_t hostBytes, uint32_t* port) {
  if (!hostBytes) return false;
  host[0] = 0;
  *port = 0;
  const char* colon = strchr(server, ':');
  size_t length = colon ? size_t(colon - server) : strlen(server);
  if (length == 0 || length >= hostBytes) return false;
  memcpy(host, server, length);
  host[length] = 0;
  if (!colon) {
    *port = 25;
    return true;
  }
  const char* digits = colon + 1;
  while (*digits == ' ') ++digits;
  if (!IsDigit(*digits)) return false;
  errno = 0;
  unsigned long value = strtoul(digits, nullptr, 0);
  // A port outside 1..65535 would be cut to 16 bits: refuse it.
  if (errno || value == 0 || value > 65535) return false;
  *port = uint32_t(value);
  return true;
}

void ErrMailSubject(const ErrMailRequest& r, char* out, size_t bytes) {
  const char* source = r.sourceFile ? r.sourceFile : "";
  for (const char* p = source; *p; ++p)
    if (*p == '/' || *p == '\\') source = p + 1;
  bool notes = r.notes && r.notes[0];
  ErrFormat(out, bytes, "Error:%s %s (%s:%u)%s", r.kind ? r.kind : "",
            r.programName ? r.programName : "", source, r.line, notes ? " (notes)" : "");
}

bool ErrMailConverse(ErrMailTransport* transport, const ErrMailRequest& r) {
  const ErrMailSettings& settings = *r.settings;
  Recipient recipient{};
  const char* next = NextRecipient(settings.recipients, &recipient);
  if (!next) return false;

  enum State { GREETING, HELO, MAIL, RCPT, DATA, MESSAGE, QUIT };
  State state = GREETING;
  bool accepted = false;
  LineReader reader(transport);
  Writer out(transport);
  for (;;) {
    const char* line;
    size_t length;
    int got = reader.Next(&line, &length);
    if (got <= 0) return accepted;  // closed or failed: the verdict stands
    if (state == QUIT) {
      if (Matches(line, length, "??? ")) return accepted;
      continue;
    }
    if (IsRefusal(line, length)) {
      out.Raw("quit\r\n");
      if (!out.Flush()) return false;
      state = QUIT;
      continue;
    }
    const char* pattern = state == DATA ? "354 " : "2?? ";
    if (!Matches(line, length, pattern)) continue;
    switch (state) {
      case GREETING:
        out.Raw("helo ");
        out.Raw(settings.senderDomain);
        out.Raw("\r\n");
        state = HELO;
        break;
      case HELO:
        out.Raw("mail from:<");
        out.Raw(settings.sender);
        out.Raw(">\r\n");
        state = MAIL;
        break;
      case MAIL:
      case RCPT:
        if (state == RCPT && !next) {
          out.Raw("data\r\n");
          state = DATA;
          break;
        }
        out.Raw("rcpt to:<");
        out.Raw(recipient.text, recipient.length);
        out.Raw(">\r\n");
        next = NextRecipient(next, &recipient);
        state = RCPT;
        break;
      case DATA: {
        char subject[512];
        ErrMailSubject(r, subject, sizeof(subject));
        out.Data("From: ");
        out.Data(settings.sender);
        out.Data(" <");
        out.Data(settings.sender);
        out.Data(">\r\nTo: ");
        out.Data(settings.recipients);
        out.Data("\r\nSubject: ");
        out.Data(subject);
        out.Data("\r\nContent-Type: text/plain; charset=\"utf-8\"");
        out.Data("\r\n\r\n");
        out.Data(r.report ? r.report : "");
        out.Data("\r\n*--> Email from <--*\r\n");
        out.Data(r.replyAddress ? r.replyAddress : "");
        out.Data("\r\n\r\n");
        if (r.notes && r.notes[0]) {
          out.Data("User notes:\r\n");
          out.Data(r.notes);
          out.Data("\r\n");
        }
        out.Data("\r\n");
        out.EndData();
        state = MESSAGE;
        break;
      }
      case MESSAGE:
        // The server took the message: only now is the report delivered.
        accepted = true;
        out.Raw("quit\r\n");
        state = QUIT;
        break;
      case QUIT:
        break;
    }
    if (!out.Flush()) return false;
  }
}

bool ErrMailSend(const ErrMailRequest& r) {
  const ErrMailSettings& settings = *r.settings;
  uint32_t deadline = ExeTimeGetMs() + settings.timeoutMs;
  char host[128];
  uint32_t port;
  if (!ErrMailSplitServer(settings.server, host, sizeof(host), &port)) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  int fd = -1;
  bool fatal = false;
  for (addrinfo* a = found; a && fd < 0 && !fatal; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in address;
    memcpy(&address, a->ai_addr, sizeof(address));
    fd = Connect(ntohl(address.sin_addr.s_addr), port, deadline, &fatal);
  }
  freeaddrinfo(found);
  if (fd < 0) return false;
  SocketTransport transport(fd, deadline);
  bool sent = true;
  // The report server expects this byte before its greeting on its own port.
  if (port != 25) {
    const char eight = 8;
    sent = transport.Send(&eight, 1);
  }
  if (sent) sent = ErrMailConverse(&transport, r);
  close(fd);
  return sent;
}

void ErrMailSetConnectSeamForTest(ErrMailConnectSeam seam, void* context) {
  s_connectContext.store(context);
  s_connectSeam.store(seam);
}
