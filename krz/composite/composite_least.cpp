// The least form of the composite module until it exists: loads and frees
// nothing.
#include "krz/composite/composite.h"

void CompositeInitialize() {}
void CompositeShutdown() {}
void CompositeUpdate() {}
