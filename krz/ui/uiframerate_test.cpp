// The frame-rate cap: the request, the fps option, the "FpsLimit" preference,
// the clamp and vertical sync.
#include <gtest/gtest.h>

#include "krz/ui/uiapi.h"

namespace {

TEST(UiFrameRate, Table) {
  struct Case {
    uint32_t request, fps;
    int32_t limit;
    bool device;
    uint32_t refresh;
    bool vsync;
    uint32_t want;
  } cases[] = {
      {20, 0, 1, false, 0, false, 20},    // under the 30 cap
      {5, 0, 1, false, 0, false, 15},     // the lower clamp still holds
      {0, 0, 1, false, 0, false, 30},
      {0, 0, 2, false, 0, false, 60},
      {0, 1000, 0, false, 0, false, 400}, // the option caps, the clamp keeps 400
      {0, 30, 3, false, 0, false, 30},    // the option wins over the preference
      {0, 0, 0, false, 0, false, 400},
      {1000, 0, 0, false, 0, false, 400},
      {0, 0, 3, true, 144, true, 0},      // vertical sync paces the frames
      {60, 0, 3, true, 144, true, 60},
      {0, 0, 3, true, 144, false, 144},
      {0, 0, 3, false, 0, true, 60},      // no device: refresh 60 and no sync rule
      {0, 0, 3, true, 0, false, 60},      // a device without a refresh reads 60
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.request << " fps " << c.fps << " limit " << c.limit
                                    << " refresh " << c.refresh << " vsync " << c.vsync);
    EXPECT_EQ(UiComputeFrameRateLimit(c.request, c.fps, c.limit, c.device, c.refresh, c.vsync),
              c.want);
  }
}

}  // namespace
