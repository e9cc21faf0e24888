// Least form, replaced when the composite models are built (one function per
// object file, so a test can link a fake of some and this of the rest).
#include "krz/composite/composite.h"

void CompositeItemDataChanged(uint32_t) {}
