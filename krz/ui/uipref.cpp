/*
 * Forwards a preference's mapping lookup to the game UI API; whatever that leaves unset stays null
 * and 0.
 */
#include "krz/ui/uipref.h"

#include "krz/ui/game/gmapi.h"

void UiGetPrefValues(unsigned pref, const PrefValueMapping** table, unsigned* count) {
  *table = nullptr;
  *count = 0;
  GmApiGetPrefValues(pref, table, count);
}
