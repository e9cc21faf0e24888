// CRC-32 of ISO 3309 / IEEE 802.3 (reflected, polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

// Continues a CRC over more data: Crc32(0, data, n) is the ordinary CRC-32 of the
// data, and passing a previous result continues it. data may be null only when
// bytes is 0.
uint32_t Crc32(uint32_t crc, const void* data, size_t bytes);
