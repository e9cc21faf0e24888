// Network addresses (IPv4 with a port) and their text form.
#pragma once

#include "base/rtl/types.h"

// 24 bytes: family 2, the port and the IPv4 address in network order, then 16
// zero bytes. The first 16 bytes are the system's IPv4 socket address.
struct NetAddress {
  uint16_t family;
  uint16_t port;     // network order
  uint32_t address;  // network order
  uint8_t zero[16];
};
static_assert(sizeof(NetAddress) == 24);

constexpr uint16_t NET_FAMILY_IPV4 = 2;

// Dotted IPv4 text with an optional ":port". Leading white space is skipped; up
// to four numbers, most significant byte first, each starting with a decimal
// digit and read with a base prefix (0x hexadecimal, a leading 0 octal), each at
// most 255; missing lower bytes are 0 ("10.1" is 10.1.0.0). 0.0.0.0 is refused;
// the port (":" and a number, else defaultPort) must be 1..65535. True on success.
bool AddrFromString(NetAddress* address, const wchar* text, unsigned defaultPort);

enum : unsigned {
  ADDR_FORMAT_HOST = 0,       // "%S": the dotted address
  ADDR_FORMAT_HOST_PORT = 1,  // "%S:%u": the address and the port
};
// Writes the text into out (chars characters, always terminated).
void AddrFormat(const NetAddress* address, wchar* out, size_t chars, unsigned format);

// -1, 0, 1: by the stored 32-bit address value, then by the stored ports.
int AddrCompare(const NetAddress* a, const NetAddress* b);
// True when the IPv4 addresses are equal (ports are not compared).
bool AddrEqualHost(const NetAddress* a, const NetAddress* b);
unsigned AddrGetPort(const NetAddress* address);  // host order
void AddrSetPort(unsigned port, NetAddress* address);

// Reads an unsigned number with a base prefix (0x hexadecimal, a leading 0
// octal, else decimal) as the 32-bit C runtime does, saturating at 0xFFFFFFFF.
// Returns the character after it; *value is 0 when no digit was read.
const wchar* AddrReadNumber(const wchar* text, uint32_t* value);
