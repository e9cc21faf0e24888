// The icon caches (see uiicon.h).
#include "krz/ui/uiicon.h"
