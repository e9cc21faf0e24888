// Least form until composites exist: no composite has a summary.
#include "krz/composite/composite.h"

bool CompositeGetSummary(HComposite, CompositeSummary* summary) {
  *summary = CompositeSummary{};
  return false;
}
