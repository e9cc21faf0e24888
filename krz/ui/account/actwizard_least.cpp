// The account wizards' least forms stood here until the wizards were built
// (actcreate.cpp, actedit.cpp). The file is left empty so that the object
// library krz_ui_account_least, which programs and tests list, stays as it is.
#include "krz/ui/account/actwizard.h"
