// Compiled into every test executable with the module-context slots its
// libraries register (KRZ_EXPECTED_SLOTS, from krz_test's SLOTS): a module whose
// registration the linker dropped shows up here rather than as a null module
// state far away.
#include <gtest/gtest.h>

#include "base/rtl/prop.h"

TEST(ModuleSlots, EveryExpectedSlotHasItsFactory) {
  const unsigned expected[] = {KRZ_EXPECTED_SLOTS};
  for (unsigned slot : expected) {
    ASSERT_LT(slot, PROP_NUM_SLOTS);
    EXPECT_TRUE(PropHasCreateProc(slot)) << "slot " << slot << " has no factory";
  }
}
