// The loading screen (see ldframe.h).
#include "krz/ui/loading/ldframe.h"
