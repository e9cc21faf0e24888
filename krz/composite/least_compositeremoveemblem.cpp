// Least form, replaced when the player composite is built (marked for
// replacement): no emblem to remove.
#include "krz/composite/composite.h"

void CompositeRemoveEmblem(HComposite) {}
