// The composite summary, in an object file of its own so that tests of the
// character client can link a fake of it.
#include "base/rtl/assert.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpsplayer.h"

bool CompositeGetSummary(HComposite composite, CompositeSummary* summary) {
  ASSERT(summary);
  if (!summary) return false;
  *summary = CompositeSummary{};
  CICompositePlayer* player = composite ? CompositePlayerFromHandle(composite) : CompositeControlledPlayerObject();
  if (!player) return false;
  player->GetSummary(summary);
  return true;
}

