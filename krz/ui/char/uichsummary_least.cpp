// Least form of the summary's reading until the character screens build the
// unpacker: every summary fails to unpack and keeps its defaults. Replace this
// file with the real summary.
#include "krz/ui/char/uichsummary.h"

void UiChSummary::Init() { *this = UiChSummary{}; }

bool UiChSummary::Unpack(unsigned, const uint8_t*, bool* converted) {
  if (converted) *converted = false;
  const UiChSummary old = *this;
  Init();
  for (unsigned i = 0; i < UI_CH_SUMMARY_ITEMS; ++i) items[i] = old.items[i];
  itemCount = old.itemCount;
  return false;
}

bool UiChSummary::GetItem(unsigned index, uint32_t* compositeId, uint32_t* colour,
                          uint32_t* flags) const {
  if (index >= itemCount || index >= UI_CH_SUMMARY_ITEMS) {
    *compositeId = *colour = *flags = 0;
    return false;
  }
  *compositeId = items[index].compositeId;
  *colour = items[index].colour;
  *flags = items[index].flags;
  return true;
}
