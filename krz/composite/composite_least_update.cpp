// Least form of the composite models' per-frame step until the composite base
// (its dirty list) lands: nothing to update.
#include "krz/composite/composite.h"

void CompositeUpdate() {}
