// Request kinds of the connection API that gcapi.cpp creates itself.
#pragma once

#include <cstdint>

class GcTransaction;

// The account data upload (kind 0x07): message 33 with the total, then message 32
// in chunks of at most 512 bytes (one empty chunk for an empty blob).
GcTransaction* GcRequestNewAuthData(uint32_t bytes, const void* data);
