#include "krz/param/param.h"

#include <gtest/gtest.h>

TEST(Param, NothingGivenReadsAsNotGiven) {
  for (unsigned id = 0; id < PARAM_NUM_FLAGS; ++id) EXPECT_EQ(ParamGetFlag(id), 0u);
  EXPECT_EQ(ParamGetString(PARAM_STRING_PORTAL)[0], 0);
  EXPECT_EQ(ParamGetValue(52), 0u);
}

TEST(Param, SetFlagIsRead) {
  EXPECT_TRUE(ParamSetFlag(PARAM_FLAG_FQDN, 1));
  EXPECT_EQ(ParamGetFlag(PARAM_FLAG_FQDN), 1u);
  ParamSetFlag(PARAM_FLAG_FQDN, 0);
}

TEST(ParamDeath, IdsOutOfRangeAssert) {
  EXPECT_EXIT(ParamGetFlag(39), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ParamGetString(51), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ParamGetValue(55), testing::ExitedWithCode(1), "");
}
