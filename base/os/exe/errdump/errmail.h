// The crash-report mail: a plain mail dialogue with the deployment's report
// server over a BSD socket of its own (never the platform sockets layer). It runs
// in the reporter process, after the player chose to send.
#pragma once

#include <cstddef>
#include <cstdint>

// The deployment's mail settings (UTF-8, fixed buffers, empty by default).
struct ErrMailSettings {
  char server[128];       // "host:port" (a port with base prefixes) or "host" (port 25)
  char senderDomain[128]; // after "helo"
  char sender[128];       // the anonymous sender address
  char recipients[512];   // addresses separated by ";"
  uint32_t timeoutMs;     // the whole send
};

// One report mail.
struct ErrMailRequest {
  const ErrMailSettings* settings;
  const char* programName;
  const char* kind;        // "Assertion", "Exception"
  const char* sourceFile;  // only its name after the last "/" or "\" is sent
  unsigned line;
  const char* notes;         // "" when none
  const char* replyAddress;  // the player's, or the anonymous sender
  const char* report;        // the report text
};

// The longest reply line kept; longer lines are skipped whole.
constexpr size_t ERR_MAIL_LINE_BYTES = 1460;

// Splits "host:port" at its first ":" (a port number with base prefixes, as
// strtoul with base 0); without ":" the port is 25. False (nothing to connect
// to) for an empty host or a port of 0, above 65535 or not a number.
bool ErrMailSplitServer(const char* server, char* host, size_t hostBytes, uint32_t* port);

// "Error:%s %s (%s:%u)%s": kind, program, the source file's name, line and
// " (notes)" when there are notes. Cut to fit, always terminated.
void ErrMailSubject(const ErrMailRequest& request, char* out, size_t bytes);

// The byte stream under the dialogue (a socket, or a fake one in tests and the
// fuzz target).
class ErrMailTransport {
 public:
  virtual ~ErrMailTransport() = default;
  // Sends all bytes; false when the connection failed.
  virtual bool Send(const char* data, size_t bytes) = 0;
  // Receives some bytes: the count, 0 when the peer closed, -1 on failure or
  // when the time is up.
  virtual long Receive(char* buffer, size_t bytes) = 0;
};

// The reply-driven dialogue after the connection (and its leading byte): helo,
// mail from, one rcpt to per recipient, data, the message with its dots stuffed
// and its line ends made CRLF, then one quit. True only when the server accepted
// the message (a 2xx reply after it); a 4xx or 5xx final reply ends the dialogue
// as a failure.
bool ErrMailConverse(ErrMailTransport* transport, const ErrMailRequest& request);

// The whole send: resolves the host (IPv4 addresses, tried in turn), connects,
// sends the byte 8 when the port is not 25, then the dialogue, all within the
// settings' time-out. False on any failure.
bool ErrMailSend(const ErrMailRequest& request);

// Test seam: connects in place of the socket connect (address in host order,
// the port the server text gave); returns a connected socket or -1. Null
// removes it.
using ErrMailConnectSeam = int (*)(void* context, uint32_t address, uint32_t port);
void ErrMailSetConnectSeamForTest(ErrMailConnectSeam seam, void* context);
