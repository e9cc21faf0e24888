// The engine control instance is a header-only base with its window-procedure
// template; this unit checks that the header stands alone.
#include "engine/controls/ctlinstance.h"
