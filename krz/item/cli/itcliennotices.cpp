// ItemCliEnableFileNotices in an object file of its own, so that the mission
// client's tests can link a recording fake in its place.
#include "krz/item/cli/itclipriv.h"

void ItemCliEnableFileNotices() { ItemCliFileEnableNotices(ItemCliGetContext()); }
