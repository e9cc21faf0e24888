// Address text comes from the command line and settings: any text must parse or
// be refused without harm, and an accepted address must print back to text that
// parses to the same address.
#include <cstring>
#include <vector>

#include "base/os/addr.h"
#include "base/rtl/assert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  unsigned defaultPort = data[0] | unsigned(data[1]) << 8;
  std::vector<wchar> text;
  for (size_t i = 2; i + 1 < size; i += 2) text.push_back(wchar(data[i] | data[i + 1] << 8));
  text.push_back(0);
  NetAddress address;
  if (!AddrFromString(&address, text.data(), defaultPort)) return 0;
  ASSERT(address.family == NET_FAMILY_IPV4 && address.address != 0);
  ASSERT(AddrGetPort(&address) >= 1 && AddrGetPort(&address) <= 65535);
  wchar printed[32];
  AddrFormat(&address, printed, 32, ADDR_FORMAT_HOST_PORT);
  NetAddress again;
  ASSERT(AddrFromString(&again, printed, 1));
  ASSERT(memcmp(&address, &again, sizeof(address)) == 0);
  return 0;
}
