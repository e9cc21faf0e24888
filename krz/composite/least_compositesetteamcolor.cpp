// Least form, replaced when the player composite is built (marked for
// replacement): no team colour is shown.
#include "krz/composite/composite.h"

void CompositeSetTeamColor(HComposite, uint32_t) {}
