// The report server's replies are outside data: any byte stream, split at any
// points, must end the mail dialogue without harm, send "quit" at most once,
// and count as sent only after the message was sent and a 2xx followed it.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/os/exe/errdump/errmail.h"
#include "base/rtl/assert.h"

namespace {

class FakeTransport : public ErrMailTransport {
 public:
  FakeTransport(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Send(const char* data, size_t bytes) override {
    sent.append(data, bytes);
    return true;
  }
  long Receive(char* buffer, size_t bytes) override {
    if (m_at >= m_size) return 0;
    // The first byte of each piece sets its length (1..64).
    size_t piece = size_t(m_data[m_at++] % 64) + 1;
    piece = std::min({piece, bytes, m_size - m_at});
    if (!piece) return 0;
    memcpy(buffer, m_data + m_at, piece);
    m_at += piece;
    return long(piece);
  }
  std::string sent;

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ErrMailSettings settings{};
  strcpy(settings.server, "report.example:6112");
  strcpy(settings.senderDomain, "example");
  strcpy(settings.sender, "crash@example");
  strcpy(settings.recipients, "a@example; b@example");
  settings.timeoutMs = 1000;
  ErrMailRequest request{&settings, "Krz", "Assertion", "src/file.cpp", 12, "notes\n.",
                         "reply@example", "report\r\n.\r\nmore\n.\n"};
  FakeTransport transport(data, size);
  bool sent = ErrMailConverse(&transport, request);
  ASSERT(Count(transport.sent, "quit\r\n") <= 1);
  // The report's own "." lines are stuffed: the message ends once at most.
  ASSERT(Count(transport.sent, "\r\n.\r\n") <= 1);
  if (sent) ASSERT(Count(transport.sent, "\r\n.\r\nquit\r\n") == 1);
  return 0;
}
