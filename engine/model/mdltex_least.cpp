// Stand-in for the texture shutdown until the materials module lands.
#include "engine/model/mdltexdefaults.h"

void MdlTexShutdown() {}
