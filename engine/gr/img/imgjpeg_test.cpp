/*
 * Checks which inputs the JPEG writer accepts, the frame of the stream it produces, and its answer
 * when the encoder cannot be set up.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/gr/img/imgfile.h"
#include "platform/jpeg/jpeg.h"

namespace {

TEST(ImgJpeg, WritesXrgbOnly) {
  std::vector<uint32_t> pixels(8 * 8, 0xFF336699);
  // Two valid level pointers, so the two-level call is refused for its count alone.
  const void* bits[2] = {pixels.data(), pixels.data()};
  TArray<uint8_t> out;
  EXPECT_EQ(0, ImgJpegEncode(bits, nullptr, GR_FORMAT_ARGB8888, {8, 8}, 1, &out));
  EXPECT_EQ(0, ImgJpegEncode(bits, nullptr, GR_FORMAT_XRGB8888, {8, 8}, 2, &out));
  EXPECT_EQ(0, ImgJpegEncode(bits, nullptr, GR_FORMAT_XRGB8888, {0, 0}, 1, &out));
  // Refused calls must leave the output array untouched.
  EXPECT_EQ(0u, out.Count());
  ASSERT_EQ(1, ImgJpegEncode(bits, nullptr, GR_FORMAT_XRGB8888, {8, 8}, 1, &out));
  ASSERT_GT(out.Count(), 4u);
  // A JPEG stream opens with the marker FF D8 and closes with FF D9.
  EXPECT_EQ(0xFF, out[0]);
  EXPECT_EQ(0xD8, out[1]);
  EXPECT_EQ(0xFF, out[out.Count() - 2]);
  EXPECT_EQ(0xD9, out[out.Count() - 1]);
}

// Without an encoder (the set-up seam, in a process of its own) every write gives 0.
TEST(ImgJpegDeathTest, NoEncoder) {
  // This style runs the statement in a freshly started process, where no earlier test has set up
  // the encoder.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two writes but one set-up attempt: a failed set-up is remembered, not retried.
  EXPECT_EXIT(
      {
        JpegTestFailSetUp();
        std::vector<uint32_t> pixels(4, 0);
        const void* bits[1] = {pixels.data()};
        TArray<uint8_t> out;
        bool ok = ImgJpegEncode(bits, nullptr, GR_FORMAT_XRGB8888, {2, 2}, 1, &out) == 0 &&
                  ImgJpegEncode(bits, nullptr, GR_FORMAT_XRGB8888, {2, 2}, 1, &out) == 0 &&
                  JpegTestSetUpAttempts() == 1;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
