// Least form, replaced when the item client is built.
#include "krz/item/itemcli.h"

void ItemCliReset() {}
