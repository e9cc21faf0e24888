// Stand-in for the texture shutdown until the materials module lands.
#include "engine/model/mdlmodel.h"

void MdlTexShutdown() {}
