// The item client's notice that an item's data changed (an object file of its
// own, so module client tests can link a fake of it beside the rest).
#include "base/rtl/assert.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpsbase.h"

void CompositeItemDataChanged(uint32_t item) {
  ASSERTMSG(item, "item");
  for (CIComposite* composite = CompositeFirst(); composite; composite = CompositeNext(composite))
    composite->ItemDataChanged(item);
}
