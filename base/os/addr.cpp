/*
 * Turns IPv4 address text into a 24-byte NetAddress and back. Parsing collects the numbers in a
 * host-order integer and stores them in network order only after the last check, so a refused text
 * leaves the output all zero. Formatting swaps back, builds narrow text and widens it into the
 * caller's buffer.
 */
#include "base/os/addr.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "base/rtl/assert.h"

namespace {

bool IsSpace(wchar c) { return c == ' ' || (c >= 9 && c <= 13); }
bool IsDigit(wchar c) { return c >= '0' && c <= '9'; }

int DigitValue(wchar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

const char* const s_fmts[] = {"%s", "%s:%u"};

}  // namespace

const wchar* AddrReadNumber(const wchar* text, uint32_t* value) {
  unsigned base = 10;
  // The prefix counts only when a hexadecimal digit follows it: "0x" alone is read as an octal 0,
  // stopping at the x.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && DigitValue(text[2]) < 16) {
    base = 16;
    text += 2;
  } else if (text[0] == '0') {
    base = 8;
  }
  uint64_t result = 0;
  for (; DigitValue(*text) < int(base); ++text) {
    result = result * base + unsigned(DigitValue(*text));
    // Pinned at 2^32, the value is at least 8 times that after the next digit, so it is pinned
    // again and 64 bits cannot wrap.
    if (result > 0xFFFFFFFF) result = 0x100000000;  // saturates, keeps reading
  }
  *value = result > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(result);
  return text;
}

bool AddrFromString(NetAddress* address, const wchar* text, unsigned defaultPort) {
  ASSERTMSG(address, "addr");
  ASSERTMSG(text, "str");
  memset(address, 0, sizeof(*address));
  while (IsSpace(*text)) ++text;
  uint32_t host = 0;
  for (int i = 0;; ++i) {
    if (!IsDigit(*text)) return false;
    uint32_t number;
    text = AddrReadNumber(text, &number);
    if (number > 255) return false;
    // For "10.1" the 10 shifts by 24 and the 1 by 16: 0x0A010000.
    host |= number << (24 - 8 * i);
    if (!*text || *text == ':' || IsSpace(*text)) break;
    if (i == 3 || *text != '.') return false;
    ++text;
  }
  if (!host) return false;
  uint32_t port = defaultPort;
  if (*text == ':') {
    ++text;
    if (!IsDigit(*text)) return false;
    text = AddrReadNumber(text, &port);
    if (*text && !IsSpace(*text)) return false;
  }
  // Covers defaultPort too. A huge number arrives saturated, so it cannot wrap into the valid
  // range.
  if (port < 1 || port > 65535) return false;
  address->family = NET_FAMILY_IPV4;
  address->port = htons(uint16_t(port));
  address->address = htonl(host);
  return true;
}

void AddrFormat(const NetAddress* address, wchar* out, size_t chars, unsigned format) {
  ASSERT(address);
  ASSERT(out);
  ASSERT(format < arrsize(s_fmts));
  if (!chars) return;
  uint32_t host = ntohl(address->address);
  char dotted[16];
  snprintf(dotted, sizeof(dotted), "%u.%u.%u.%u", host >> 24, (host >> 16) & 255,
           (host >> 8) & 255, host & 255);
  char text[32];
  snprintf(text, sizeof(text), s_fmts[format], dotted, AddrGetPort(address));
  size_t i = 0;
  for (; text[i] && i + 1 < chars; ++i) out[i] = wchar(text[i]);
  out[i] = 0;
}

int AddrCompare(const NetAddress* a, const NetAddress* b) {
  if (a->address != b->address) return a->address < b->address ? -1 : 1;
  int difference = int(a->port) - int(b->port);
  return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

bool AddrEqualHost(const NetAddress* a, const NetAddress* b) { return a->address == b->address; }

unsigned AddrGetPort(const NetAddress* address) { return ntohs(address->port); }

void AddrSetPort(unsigned port, NetAddress* address) { address->port = htons(uint16_t(port)); }
