// The least form of the event dispatch of the sequence advance until the
// model effects module exists: sequence events start nothing.
#include "engine/model/mdlseq.h"

void MdlEffectsSoundEvents(CModel*, const MdlSequence*, int64_t, int64_t) {}
void MdlEffectsAttachmentEvents(CModel*, const MdlSequence*, int64_t, int64_t) {}
