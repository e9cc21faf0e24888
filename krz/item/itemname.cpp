// Least form of the name composer, replaced when it is built: both names are
// the base name and there is no description.
#include "krz/item/itemname.h"

#include "base/rtl/str.h"

void ItemNameCompose(const wchar* baseName, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                     uint32_t, uint32_t, unsigned, const uint32_t*, wchar** outName,
                     wchar** outSingleName, wchar** outDescription) {
  if (outName) *outName = StrDup(baseName ? baseName : u"");
  if (outSingleName) *outSingleName = StrDup(baseName ? baseName : u"");
  if (outDescription) *outDescription = nullptr;
}
