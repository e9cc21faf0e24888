// Least form of the key remapping until the frame system's key handling is
// built: it keeps the table and nothing reads it yet.
#include <cstring>

#include "base/rtl/assert.h"
#include "engine/frame/frkeyremap.h"

namespace {
uint32_t s_keyRemap[FRAME_KEY_REMAP_COUNT];
}

void FrameSetKeyRemapTable(unsigned count, const uint32_t* table) {
  ASSERT(count == FRAME_KEY_REMAP_COUNT);
  std::memcpy(s_keyRemap, table, sizeof(s_keyRemap));
}

void FrameGetKeyRemapTable(unsigned count, uint32_t* table) {
  ASSERT(count == FRAME_KEY_REMAP_COUNT);
  std::memcpy(table, s_keyRemap, sizeof(s_keyRemap));
}
