#include "base/rtl/crc32.h"

#include <array>

#include "base/rtl/assert.h"

namespace {

// Slicing-by-8 tables: table[0] is the classic byte table, table[k][b] the CRC
// of byte b followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][b] = c;
  }
  for (uint32_t b = 0; b < 256; ++b)
    for (size_t k = 1; k < 8; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}

constexpr CrcTables s_tables = MakeTables();

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t bytes) {
  ASSERT(data || !bytes);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  while (bytes >= 8) {
    uint32_t lo = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                       uint32_t(p[3]) << 24);
    c = s_tables[7][lo & 0xFF] ^ s_tables[6][(lo >> 8) & 0xFF] ^
        s_tables[5][(lo >> 16) & 0xFF] ^ s_tables[4][lo >> 24] ^ s_tables[3][p[4]] ^
        s_tables[2][p[5]] ^ s_tables[1][p[6]] ^ s_tables[0][p[7]];
    p += 8;
    bytes -= 8;
  }
  while (bytes--) c = (c >> 8) ^ s_tables[0][(c ^ *p++) & 0xFF];
  return ~c;
}
