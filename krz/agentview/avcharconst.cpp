// The character model's reads of the constant tables, kept apart from the
// model headers (both name the texture blit count). Server values index
// these tables: an index outside one is refused and logged once per value.

#include <cstring>

#include "base/rtl/log.h"
#include "krz/agentview/avcharview.h"
#include "krz/const/constdata.h"

namespace IAgentView {

namespace {

// Distinct hostile values already logged (a handful; later ones go unlogged).
struct SeenValues {
  uint32_t values[8];
  unsigned count;
};

// True the first time a value is seen.
bool FirstTimeFor(SeenValues* seen, uint32_t value) {
  for (unsigned i = 0; i < seen->count; ++i)
    if (seen->values[i] == value) return false;
  if (seen->count == 8) return false;
  seen->values[seen->count++] = value;
  return true;
}

const uint8_t* s_bundleRows = nullptr;  // a test's rows

}  // namespace

void AvCharBundleSetRowsForTest(const uint8_t* rows) { s_bundleRows = rows; }

bool AvCharBundleFiles(uint32_t bundle, uint32_t files[3]) {
  if (bundle >= CONST_NPC_BANGS) {
    static SeenValues s_seen;
    if (FirstTimeFor(&s_seen, bundle)) LogMsg(2, u"bundle id %u out of range", bundle);
    return false;
  }
  const uint8_t* row =
      s_bundleRows ? s_bundleRows + bundle * CONST_NPC_BANG_BYTES : ConstNpcBangGet(bundle);
  memcpy(files, row, 3 * sizeof(uint32_t));
  return true;
}

uint32_t AvCharEffectModelFile(uint32_t effect) {
  if (effect == CONST_EFFECT_NONE) return 0;
  if (effect > CONST_EFFECT_NONE) {
    static SeenValues s_seen;
    if (FirstTimeFor(&s_seen, effect)) LogMsg(2, u"effect id %u out of range", effect);
    return 0;
  }
  // The main model file everywhere: no map marks territory for the effect's
  // alternate art, so this is the one place that choice would go.
  uint32_t file = 0;
  memcpy(&file, ConstEffectGetData(effect) + 4, sizeof(file));
  return file;
}

}  // namespace IAgentView
