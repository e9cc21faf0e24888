/*
 * Encodes small synthetic images and checks the resulting bytes: decoded again with libjpeg and
 * measured against the source, compared between inputs that must encode alike, and found absent
 * after refused calls. The sink gathers the output in a vector passed as its context. Set-up state
 * lasts for the whole process, so the failed set-up is tried in a child process.
 */
#include "platform/jpeg/jpeg.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Append(void* context, const uint8_t* bytes, size_t count) {
  static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + count);
}

// A smooth XRGB 8888 image with the given fourth byte.
std::vector<uint32_t> Smooth(uint32_t w, uint32_t h, uint8_t x) {
  std::vector<uint32_t> p(size_t(w) * h);
  // Gentle ramps lose little in a lossy coder. At w = 64 the last column's red is 63 * 255 / 64 =
  // 251, so no channel overflows its byte.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t i = 0; i < w; ++i)
      p[y * w + i] = uint32_t(x) << 24 | (i * 255 / w) << 16 | (y * 255 / h) << 8 |
                     ((i + y) * 255 / (w + h));
  return p;
}

// The base must stay first: DecodeExit casts the library's pointer to it back to the whole record.
struct DecodeError {
  jpeg_error_mgr base;
  jmp_buf jump;
};
void DecodeExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<DecodeError*>(cinfo->err)->jump, 1); }

// Decodes to RGB rows; false on a decoder error.
bool Decode(const Bytes& jpeg, uint32_t* w, uint32_t* h, Bytes* rgb) {
  // Static storage keeps both records' values defined after a longjmp.
  static jpeg_decompress_struct cinfo;
  static DecodeError error;
  cinfo.err = jpeg_std_error(&error.base);
  // Set after jpeg_std_error, which fills in every handler, including the one that ends the
  // process.
  error.base.error_exit = DecodeExit;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header picks a default output colour space, so the choice of RGB has to follow it
  // and precede the start.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  *w = cinfo.output_width;
  *h = cinfo.output_height;
  rgb->assign(size_t(*w) * *h * 3, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb->data() + size_t(cinfo.output_scanline) * *w * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

TEST(Jpeg, EncodesSmoothImageFaithfully) {
  std::vector<uint32_t> pixels = Smooth(64, 64, 0);
  Bytes jpeg;
  ASSERT_EQ(JPEG_OK, JpegEncodeXrgb(pixels.data(), 64, 64, 256, 95, Append, &jpeg));
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(0xFF, jpeg[0]);
  EXPECT_EQ(0xD8, jpeg[1]);
  uint32_t w, h;
  Bytes rgb;
  ASSERT_TRUE(Decode(jpeg, &w, &h, &rgb));
  EXPECT_EQ(64u, w);
  EXPECT_EQ(64u, h);
  double se = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint32_t p = pixels[i];
    int want[3] = {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
    for (unsigned c = 0; c < 3; ++c) {
      double d = double(rgb[i * 3 + c]) - want[c];
      se += d * d;
    }
  }
  double mse = se / (pixels.size() * 3.0);
  // 40 dB corresponds to a mean squared error of about 6.5 (65025 / 10000); the 1e-9 avoids
  // dividing by zero on an exact match.
  double psnr = 10 * std::log10(255.0 * 255.0 / (mse > 0 ? mse : 1e-9));
  EXPECT_GT(psnr, 40.0);
  EXPECT_EQ(1u, JpegTestSetUpAttempts());
}

TEST(Jpeg, FourthByteIgnoredAndStrideHonoured) {
  std::vector<uint32_t> a = Smooth(33, 17, 0), b = Smooth(33, 17, 0xA5);
  Bytes ja, jb;
  ASSERT_EQ(JPEG_OK, JpegEncodeXrgb(a.data(), 33, 17, 33 * 4, 95, Append, &ja));
  ASSERT_EQ(JPEG_OK, JpegEncodeXrgb(b.data(), 33, 17, 33 * 4, 95, Append, &jb));
  EXPECT_EQ(ja, jb);
  // The same rows 40 pixels apart.
  std::vector<uint32_t> wide(40 * 17, 0xFFFFFFFF);
  // The padding stays 0xFFFFFFFF, so reading past pixel 33 of a row would change the output.
  for (uint32_t y = 0; y < 17; ++y)
    for (uint32_t x = 0; x < 33; ++x) wide[y * 40 + x] = a[y * 33 + x];
  Bytes jw;
  ASSERT_EQ(JPEG_OK, JpegEncodeXrgb(wide.data(), 33, 17, 40 * 4, 95, Append, &jw));
  EXPECT_EQ(ja, jw);
}

TEST(Jpeg, RefusesAndReportsErrors) {
  uint32_t pixel = 0;
  Bytes out;
  EXPECT_EQ(JPEG_REFUSED, JpegEncodeXrgb(&pixel, 0, 0, 4, 95, Append, &out));
  EXPECT_EQ(JPEG_REFUSED, JpegEncodeXrgb(&pixel, 1, 1, 3, 95, Append, &out));
  EXPECT_EQ(JPEG_REFUSED, JpegEncodeXrgb(&pixel, 1, 1, 4, 0, Append, &out));
  // The stride is sufficient (70000 * 4), so only the width is refused, before the single pixel is
  // read.
  EXPECT_EQ(JPEG_REFUSED, JpegEncodeXrgb(&pixel, 70000, 1, 280000, 95, Append, &out));
  EXPECT_TRUE(out.empty());
}

// The set-up seam runs in a process of its own (the set-up happens once per process).
TEST(JpegDeathTest, FailedSetUpIsNeverRetried) {
  // This style runs the test binary anew, so the child starts with its set-up not yet done.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        JpegTestFailSetUp();
        uint32_t pixel = 0;
        Bytes out;
        bool ok = true;
        for (int i = 0; i < 3; ++i)
          ok &= JpegEncodeXrgb(&pixel, 1, 1, 4, 95, Append, &out) == JPEG_NO_ENCODER;
        ok &= !JpegSetUp() && JpegTestSetUpAttempts() == 1 && out.empty();
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
