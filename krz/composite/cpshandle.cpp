// The composite API's operations on a composite handle.
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpsbase.h"

// The caller receives its own handle and closes it; the composite keeps its reference. The result
// is null while the composite has no model.
HModel CompositeGetModel(HComposite composite) {
  HModel model = CompositeFromHandle(composite)->Model();
  return model ? HandleDuplicate(model) : nullptr;
}

HModel CompositeGetSlotLinkModel(HComposite composite, unsigned equipSlot) {
  CIComposite* object = CompositeFromHandle(composite);
  ASSERTMSG(equipSlot < COMPOSITE_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
  // Repeats the asserted condition, so that a slot out of range gives null and does not reach the
  // object even where the assertion lets execution continue.
  if (equipSlot >= COMPOSITE_EQUIP_SLOTS) return nullptr;
  return object->GetSlotLinkModel(equipSlot);
}

uint32_t CompositeGetSlotItemId(HComposite composite, unsigned slot) {
  return CompositeFromHandle(composite)->GetSlotItemId(slot);
}

uint32_t CompositeGetItemClassFlags(HComposite composite, unsigned equipSlot) {
  CIComposite* object = CompositeFromHandle(composite);
  ASSERTMSG(equipSlot < COMPOSITE_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
  // Out of range answers 0, the same as no flags.
  if (equipSlot >= COMPOSITE_EQUIP_SLOTS) return 0;
  return object->GetItemClassFlags(equipSlot);
}
