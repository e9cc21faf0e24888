// Least form, replaced when the item client is built (one function per
// object file, so a test can link a fake of some and this of the rest).
#include "krz/item/itemcli.h"

bool ItemCliValidate(uint32_t) { return false; }
