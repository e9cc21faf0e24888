// The models' developer step: no effect in this build (see mdldebugstep.h).
#include "engine/model/mdldebugstep.h"

void ModelDebugToggle() {}
