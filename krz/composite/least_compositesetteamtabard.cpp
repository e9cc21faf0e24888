// Least form, replaced when the player composite is built (marked for
// replacement): no cape is shown.
#include "krz/composite/composite.h"

void CompositeSetTeamTabard(HComposite, uint32_t, uint32_t) {}
