// Least form, replaced when the composite base is built (marked for
// replacement): the NPC geometry stays as the model file has it.
#include "krz/composite/composite.h"

void CompositeBuildNpcGeometry(HComposite, uint32_t) {}
