// Screenshots written from a real device (the Direct3D 9 back end on the
// offscreen driver): a frame of large flat-colour areas, read back from the
// JPEG (decoded with libjpeg-turbo here) and from the BMP of option "bmp".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/grdevice.h"
#include "engine/gr/img/imgfmt.h"
#include "krz/param/param.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiscreen.h"
#include "testing/testdir.h"

// Last: the library's header defines names the graphics headers use.
#include <jpeglib.h>

namespace {

// Checks UiScreenshotWrite from the drawn frame to the finished file. The fixture draws four flat
// quadrants and reads them back as the reference; each test then has the frame written, ends it,
// and decodes the file with the readers here. Both readers fill Rgb in the same form, so either
// result can be compared with the ARGB reference pixel by pixel. JPEG is lossy and gets a small
// tolerance, while the BMP must match exactly.
struct Rgb {
  std::vector<uint8_t> bytes;  // top row first, 3 bytes per pixel (r, g, b)
  uint32_t width = 0, height = 0;
};

bool DecodeJpeg(const std::string& file, Rgb* out) {
  const std::string data = TestReadFile(file);
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  // The library reads straight from this memory and makes no copy, so data has to live until
  // decoding is finished.
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  // Set between the two calls because jpeg_read_header fills in a default output format and
  // jpeg_start_decompress fixes the one in use.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out->width = info.output_width;
  out->height = info.output_height;
  out->bytes.resize(size_t(out->width) * out->height * 3);
  while (info.output_scanline < info.output_height) {
    // The library advances output_scanline as it delivers rows, so it serves as both loop counter
    // and target row.
    JSAMPROW row = &out->bytes[size_t(info.output_scanline) * out->width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// Reads a little-endian number by starting at its highest byte: the bytes 36 00 00 00 (hex) give
// 0x36, which is 54. The caller makes sure that the range lies inside d.
uint32_t Le(const std::string& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uint8_t(d[at + size_t(i)]);
  return v;
}

// A 24-bit BMP (bottom-up or top-down rows, padded to 4 bytes).
bool DecodeBmp(const std::string& file, Rgb* out) {
  const std::string d = TestReadFile(file);
  // 54 bytes are the 14-byte file header plus the 40-byte info header, which covers every fixed
  // offset read below.
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
  const uint32_t offset = Le(d, 10, 4);
  const int32_t width = int32_t(Le(d, 18, 4));
  const int32_t height = int32_t(Le(d, 22, 4));
  if (Le(d, 28, 2) != 24 || width <= 0 || height == 0) return false;
  out->width = uint32_t(width);
  // A negative height marks rows stored from the top down; its size is still the row count.
  out->height = uint32_t(height < 0 ? -height : height);
  // Rounds a row up to a multiple of 4: 5 pixels take 15 bytes and a stride of 16.
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  if (d.size() < offset + stride * out->height) return false;
  out->bytes.resize(size_t(out->width) * out->height * 3);
  for (uint32_t y = 0; y < out->height; ++y) {
    // Bottom-up files store the last row first: with a height of 4, output row 0 comes from stored
    // row 3.
    const uint32_t src = height < 0 ? y : out->height - 1 - y;
    for (uint32_t x = 0; x < out->width; ++x) {
      const size_t s = offset + src * stride + x * 3;
      uint8_t* p = &out->bytes[(size_t(y) * out->width + x) * 3];
      // BMP keeps blue first, so the outer two bytes trade places.
      p[0] = uint8_t(d[s + 2]);
      p[1] = uint8_t(d[s + 1]);
      p[2] = uint8_t(d[s]);
    }
  }
  return true;
}

class UiScreenPixel : public UiPixelFixture {
 protected:
  // Four flat quadrants; returns the frame as read back (top row first, as
  // the device reads it), before the frame ends.
  std::vector<uint32_t> DrawQuadrants() {
    // Four different colours with unequal channels, so that swapped channels or flipped rows show
    // up as large differences.
    const uint32_t colours[4] = {0xFFC03020, 0xFF20C040, 0xFF3050D0, 0xFFF0E0A0};
    const float rects[4][4] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}, {0, 0.5f, 0.5f, 1},
                               {0.5f, 0.5f, 1, 1}};
    for (int i = 0; i < 4; ++i) {
      // The viewport limits the clear that follows, which turns each clear into one filled
      // quadrant.
      GrDeviceSetViewport(m_device, rects[i]);
      GrDeviceClear(m_device, GR_CLEAR_COLOR, &colours[i]);
    }
    const float whole[4] = {0, 0, 1, 1};
    GrDeviceSetViewport(m_device, whole);
    std::vector<uint32_t> argb(size_t(kWidth) * kHeight);
    const uint32_t dims[2] = {kWidth, kHeight};
    EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
    return argb;
  }
  // The largest channel difference away from the quadrants' edges (8 pixels).
  static int MaxDifference(const std::vector<uint32_t>& argb, const Rgb& image) {
    int worst = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        // JPEG compresses in blocks, which can blend colours across an edge, so a band around both
        // middle lines is left out. With a middle of 100, x from 93 to 107 is skipped. Adding 8 on
        // the left side avoids an unsigned subtraction.
        const bool nearEdge = (x + 8 > kWidth / 2 && x < kWidth / 2 + 8) ||
                              (y + 8 > kHeight / 2 && y < kHeight / 2 + 8);
        if (nearEdge) continue;
        const uint32_t c = argb[size_t(y) * kWidth + x];
        const uint8_t* p = &image.bytes[(size_t(y) * kWidth + x) * 3];
        const int d[3] = {int(p[0]) - int((c >> 16) & 255), int(p[1]) - int((c >> 8) & 255),
                          int(p[2]) - int(c & 255)};
        for (int v : d) worst = std::max(worst, std::abs(v));
      }
    return worst;
  }
};

}  // namespace

TEST_F(UiScreenPixel, TheJpegHoldsTheFrame) {
  ParamSetFlag(PARAM_FLAG_BMP, 0);
  const std::vector<uint32_t> frame = DrawQuadrants();
  const std::string file = TestMakeDir("screens_jpg") + "/krz001.jpg";
  std::u16string path = TestWidePath(file);
  // Gives the write a full 260-character buffer that it may change in place; the zero fill
  // terminates the text.
  path.resize(260, 0);
  ASSERT_TRUE(UiScreenshotWrite(260, path.data()));
  GrDeviceEndFrame(m_device);
  // An unchanged name shows that the JPEG itself was saved and the BMP fallback did not run.
  EXPECT_EQ(std::u16string(path.c_str()), TestWidePath(file));
  Rgb image;
  ASSERT_TRUE(DecodeJpeg(file, &image));
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  EXPECT_LE(MaxDifference(frame, image), 3);
}

TEST_F(UiScreenPixel, WithBmpTheBitmapEqualsTheFrame) {
  ParamSetFlag(PARAM_FLAG_BMP, 1);
  const std::vector<uint32_t> frame = DrawQuadrants();
  const std::string dir = TestMakeDir("screens_bmp");
  const std::string file = dir + "/krz002.jpg";
  std::u16string path = TestWidePath(file);
  path.resize(260, 0);
  ASSERT_TRUE(UiScreenshotWrite(260, path.data()));
  GrDeviceEndFrame(m_device);
  // Cleared before the checks below, so that a failing ASSERT there does not leave the option set
  // for later tests.
  ParamSetFlag(PARAM_FLAG_BMP, 0);
  const std::string bmp = dir + "/krz002.bmp";
  EXPECT_EQ(std::u16string(path.c_str()), TestWidePath(bmp));
  Rgb image;
  ASSERT_TRUE(DecodeBmp(bmp, &image));
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  size_t different = 0;
  for (size_t i = 0; i < frame.size(); ++i) {
    const uint8_t* p = &image.bytes[i * 3];
    const uint32_t rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    // The mask drops the frame's alpha, which a 24-bit file cannot hold.
    if (rgb != (frame[i] & 0xFFFFFF)) ++different;
  }
  EXPECT_EQ(different, 0u);
}
