// The character model's reads of the constant tables, kept apart from the
// model headers (both name the texture blit count). Server values index
// these tables: an index outside one is refused and logged once per value.

#include <cstring>

#include "base/rtl/log.h"
#include "krz/agentview/avcharview.h"
#include "krz/const/constdata.h"

namespace IAgentView {

namespace {

// True the first time a value is seen (up to `count` distinct values).
bool FirstTimeFor(uint32_t* seen, unsigned count, uint32_t value) {
  for (unsigned i = 0; i < count; ++i) {
    if (seen[i] == value + 1) return false;
    if (!seen[i]) {
      seen[i] = value + 1;
      return true;
    }
  }
  return false;
}

const uint8_t* s_bundleRows = nullptr;  // a test's rows

}  // namespace

void AvCharBundleSetRowsForTest(const uint8_t* rows) { s_bundleRows = rows; }

bool AvCharBundleFiles(uint32_t bundle, uint32_t files[3]) {
  if (bundle >= CONST_NPC_BANGS) {
    static uint32_t s_seen[8];
    if (FirstTimeFor(s_seen, 8, bundle)) LogMsg(2, u"bundle id %u out of range", bundle);
    return false;
  }
  const uint8_t* row =
      s_bundleRows ? s_bundleRows + bundle * CONST_NPC_BANG_BYTES : ConstNpcBangGet(bundle);
  memcpy(files, row, 3 * sizeof(uint32_t));
  return true;
}

}  // namespace IAgentView
