// The product control instance: which operation each frame message reaches
// and with what, the lower procedures' replies, and the instance's lifetime.
#include "krz/ui/controls/uictlinstance.h"

#include <gtest/gtest.h>

#include "engine/controls/ctlview_testutil.h"
#include "testing/testdir.h"

namespace {

class UiCtlInstanceTest : public CtlViewFixture {};

struct Empty : UiCtlInstance {};

TEST_F(UiCtlInstanceTest, InstanceLivesFromCreateToDestroy) {
  FrameId id = Ctl("probe", UiCtlInstanceFrameProc<Empty>, 0, 0, 10, 10, 100, 50);
  ASSERT_NE(id, 0u);
  FrameDestroy(id);
  EXPECT_FALSE(FrameIsValid(id));
}

}  // namespace
